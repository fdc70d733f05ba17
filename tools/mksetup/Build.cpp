/*
 * Turns a JSON manifest into the bytes of a setup: the header and each entry list become records,
 * and each source file is read, compressed and given its size, checksum, time and version. The
 * file data is laid out across numbered slices or as one embedded region, and TSetupWriter then
 * writes the setup data as a signature followed by one checksummed block per record. The layout
 * must come first, since the location records are among those blocks. An /SL file or a one-file
 * setup appended to a program may follow, and WriteSetup puts the result on disk.
 */
#include "Fields.h"

#include "startup/PeFile.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Applies on Windows 4.0 and on NT 3.51 and later unless the manifest says otherwise.
constexpr uint32_t DefaultMinVersion = 0x03330400;
// Written as the packed size of a block whose payload is the data itself, uncompressed; see
// EncodeBlock.
constexpr uint32_t StoredBlock = 0xFFFFFFFF;
// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t UnixEpochAsFileTime = 116444736000000000ull;

// Looks a field name up in the list of fields the manifest set, as returned by ParseRecord.
bool Given(const std::vector<std::string> &given, const char *name) {
    return std::find(given.begin(), given.end(), name) != given.end();
}

// Builds the path from char8_t so the manifest's UTF-8 text is taken as UTF-8 on every platform,
// not in the narrow code page; PathText turns a path back into UTF-8 for messages.
fs::path Utf8Path(const std::string &text) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t *>(text.data()), text.size()));
}

std::string PathText(const fs::path &path) {
    const std::u8string u8 = path.u8string();
    return std::string(reinterpret_cast<const char *>(u8.data()), u8.size());
}

#ifdef _WIN32
uint64_t FileTimeValue(const FILETIME &ft) {
    return static_cast<uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
}

// Turns a UTC FILETIME value into local time; if Windows cannot convert it, the UTC value is kept.
uint64_t LocalFromUtc(uint64_t utc) {
    const FILETIME ft{static_cast<DWORD>(utc), static_cast<DWORD>(utc >> 32)};
    FILETIME local;
    if (!FileTimeToLocalFileTime(&ft, &local))
        return utc;
    return FileTimeValue(local);
}

// The last-write time in UTC, in FILETIME units; a file that cannot be examined stops the build.
uint64_t FileUtcTime(const fs::path &file) {
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!GetFileAttributesExW(file.wstring().c_str(), GetFileExInfoStandard, &info))
        throw Exception("Cannot read the time of " + PathText(file));
    return FileTimeValue(info.ftLastWriteTime);
}

uint64_t NowUtc() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return FileTimeValue(now);
}
#else
// Seconds become 100 ns units and the epoch offset is added: 0 seconds and 0 ns give
// UnixEpochAsFileTime.
uint64_t UnixToFileTime(int64_t seconds, long nanoseconds) {
    return static_cast<uint64_t>(seconds * 10000000 + nanoseconds / 100) + UnixEpochAsFileTime;
}

// Finds the zone offset in force at that instant with localtime_r and adds it in 100 ns units; at
// UTC+8, for example, 8 × 3600 × 10000000 = 288000000000 is added.
uint64_t LocalFromUtc(uint64_t utc) {
    const time_t seconds = static_cast<time_t>(
        (static_cast<int64_t>(utc) - static_cast<int64_t>(UnixEpochAsFileTime)) / 10000000);
    tm local{};
    localtime_r(&seconds, &local);
    return utc + static_cast<uint64_t>(static_cast<int64_t>(local.tm_gmtoff) * 10000000);
}

uint64_t FileUtcTime(const fs::path &file) {
    struct stat info;
    if (stat(file.c_str(), &info) != 0)
        throw Exception("Cannot read the time of " + PathText(file));
    return UnixToFileTime(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
}

uint64_t NowUtc() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return UnixToFileTime(now.tv_sec, now.tv_nsec);
}
#endif

// SOURCE_DATE_EPOCH, as a FILETIME, when set: reproducible builds fix the build's time with it.
std::optional<uint64_t> SourceDateEpoch() {
    const char *value = std::getenv("SOURCE_DATE_EPOCH");
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    uint64_t seconds = 0;
    // Each character must be a digit, so a sign, a blank or a fraction is refused; the size check
    // runs before each digit is added and rejects the value once it has passed 10^12.
    for (const char *p = value; *p != '\0'; ++p) {
        // Up to the year 30000 or so; a FILETIME runs out long after.
        if (*p < '0' || *p > '9' || seconds > 1000000000000ull)
            throw Exception(std::string("SOURCE_DATE_EPOCH must be a number of seconds, not \"") + value +
                            "\"");
        seconds = seconds * 10 + static_cast<uint64_t>(*p - '0');
    }
    // Seconds become 100 ns units on the FILETIME scale, the same scale as the file times.
    return seconds * 10000000 + UnixEpochAsFileTime;
}

// The time a source file's entry gets: its last-write time in local time. With SOURCE_DATE_EPOCH
// set, no later than that, and taken as it is (UTC), so that neither the checkout's file times nor
// the build machine's time zone change the result.
uint64_t SourceTimestamp(const fs::path &file) {
    const uint64_t utc = FileUtcTime(file);
    // The earlier of the file time and the epoch, both UTC; a file written after the fixed build
    // time gets that time instead.
    if (const std::optional<uint64_t> epoch = SourceDateEpoch())
        return std::min(utc, *epoch);
    return LocalFromUtc(utc);
}

// The time of the build, for contents that come from the manifest itself.
uint64_t NowTimestamp() {
    if (const std::optional<uint64_t> epoch = SourceDateEpoch())
        return *epoch;
    return LocalFromUtc(NowUtc());
}

// A text from the manifest, inline or from a UTF-8 file beside it.
std::string ManifestText(const json &manifest, const char *textKey, const char *fileKey,
                         const fs::path &baseDir) {
    // Giving both keys is an error; giving neither yields an empty text, which in BuildSetup gets
    // no block and a size of zero.
    if (manifest.contains(textKey) && manifest.contains(fileKey))
        throw Exception(std::string("Give ") + textKey + " or " + fileKey + ", not both");
    if (manifest.contains(textKey)) {
        if (!manifest[textKey].is_string())
            throw Exception(std::string(textKey) + ": expected a text");
        // Stored texts are in code page 936, so the header's text sizes count the converted bytes.
        return Utf8ToCodePage936(manifest[textKey].get<std::string>());
    }
    if (manifest.contains(fileKey)) {
        if (!manifest[fileKey].is_string())
            throw Exception(std::string(fileKey) + ": expected a file name");
        std::string text = ReadFileBytes(baseDir / Utf8Path(manifest[fileKey].get<std::string>()));
        if (text.starts_with("\xEF\xBB\xBF"))
            text.erase(0, 3);
        return Utf8ToCodePage936(text);
    }
    return {};
}

bool StoredSwitch(const json &object, const std::string &where) {
    // Without the key a record is compressed, unless StoreBlocks asks for every block to be
    // stored.
    if (!object.contains("Stored"))
        return false;
    if (!object["Stored"].is_boolean())
        throw Exception(where + ".Stored: expected true or false");
    return object["Stored"].get<bool>();
}

// Called before ParseRecord, so a MinVersion in the manifest replaces this default.
template <typename T> void SetDefaultVersions(T &record) {
    record.MinVersion = DefaultMinVersion;
}

// Reads one entry list; stored grows in step with list, one switch per record, and
// TSetupWriter::AddList relies on matching indices. Stored is passed to ParseRecord as an extra
// key and read here by StoredSwitch; an absent list leaves both vectors untouched.
template <typename T>
void ParseList(const json &manifest, const char *name, std::vector<T> &list, std::vector<bool> &stored) {
    if (!manifest.contains(name))
        return;
    const json &items = manifest[name];
    if (!items.is_array())
        throw Exception(std::string(name) + ": expected an array");
    static constexpr const char *extra[] = {"Stored"};
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string where = Indexed(name, i);
        T record;
        SetDefaultVersions(record);
        ParseRecord(items[i], record, where, extra);
        list.push_back(std::move(record));
        stored.push_back(StoredSwitch(items[i], where));
    }
}

// One file's contents ready for the slices.
struct TFileData {
    std::string Stream; // the zlib stream
    // Names of the location fields the manifest gave for this file; their values wait in
    // LocationOverride until BuildSetup applies them over the laid-out locations.
    std::vector<std::string> GivenLocation;
    TSetupFileLocationEntry LocationOverride;
};

// Data and Stored hold one element per file entry, in the order of FileEntries.
struct TManifestFiles {
    std::vector<TFileData> Data;
    std::vector<bool> Stored;
};

TManifestFiles ParseFiles(const json &manifest, const fs::path &baseDir, std::vector<TSetupFileEntry> &list) {
    TManifestFiles files;
    if (!manifest.contains("FileEntries"))
        return files;
    const json &items = manifest["FileEntries"];
    if (!items.is_array())
        throw Exception("FileEntries: expected an array");
    static constexpr const char *extra[] = {"Stored",    "Source",   "SourceText", "ConvertToCodePage936",
                                            "FirstDisk", "LastDisk", "StartOffset"};
    for (size_t i = 0; i < items.size(); ++i) {
        const json &item = items[i];
        const std::string where = Indexed("FileEntries", i);
        TSetupFileEntry entry;
        SetDefaultVersions(entry);
        const std::vector<std::string> given = ParseRecord(item, entry, where, extra);

        std::string contents;
        uint64_t timestamp;
        // Equal answers mean both keys or neither, and exactly one is needed.
        if (item.contains("Source") == item.contains("SourceText"))
            throw Exception(where + ": give Source (a file) or SourceText (the contents)");
        if (item.contains("Source")) {
            if (!item["Source"].is_string())
                throw Exception(where + ".Source: expected a file name");
            const fs::path source = baseDir / Utf8Path(item["Source"].get<std::string>());
            contents = ReadFileBytes(source);
            timestamp = SourceTimestamp(source);
        } else {
            if (!item["SourceText"].is_string())
                throw Exception(where + ".SourceText: expected a text");
            contents = item["SourceText"].get<std::string>();
            timestamp = NowTimestamp();
        }
        // Conversion comes before compression, size and checksum, so all of these describe the
        // converted bytes.
        if (item.contains("ConvertToCodePage936")) {
            if (!item["ConvertToCodePage936"].is_boolean())
                throw Exception(where + ".ConvertToCodePage936: expected true or false");
            if (item["ConvertToCodePage936"].get<bool>())
                contents = Utf8ToCodePage936(contents);
        }
        if (contents.size() > std::numeric_limits<uint32_t>::max())
            throw Exception(where + ": the source is larger than 4 GB");

        TFileData data;
        data.Stream = CompressZlib(contents);
        // Each computed field is set only when the manifest left it out, so a given value is kept
        // even if it does not match the contents.
        if (!Given(given, "Timestamp"))
            entry.Timestamp = timestamp;
        // Programs and libraries carry their version: reading it lets the installer compare versions
        // without the publisher typing them. Versions given in the manifest replace it.
        if (!Given(given, "FileVersionMS") && !Given(given, "FileVersionLS")) {
            TMemoryInputStream in(contents);
            // Contents that are not a program with version data leave the version fields and
            // foHasVersionInfo as the manifest or the defaults had them.
            if (const std::optional<TPeFileVersion> version = ReadPeFileVersion(in)) {
                entry.FileVersionMS = version->MS;
                entry.FileVersionLS = version->LS;
                entry.Options |= foHasVersionInfo;
            }
        }
        if (!Given(given, "ExpandedSize"))
            entry.ExpandedSize = static_cast<uint32_t>(contents.size());
        if (!Given(given, "CompressedSize"))
            entry.CompressedSize = static_cast<uint32_t>(data.Stream.size());
        if (!Given(given, "ContentChecksum"))
            entry.ContentChecksum = Adler32Of(contents);
        // Location fields are checked and kept aside here, because the layout in BuildSetup fills
        // every location and would otherwise overwrite them; the conditional expression picks the
        // field that matches the key.
        for (const char *key : {"FirstDisk", "LastDisk", "StartOffset"}) {
            if (!item.contains(key))
                continue;
            const uint64_t v = ParseNumber(item[key], where + "." + key);
            if (v > std::numeric_limits<uint32_t>::max())
                throw Exception(where + "." + key + ": value out of range");
            data.GivenLocation.push_back(key);
            (std::string(key) == "FirstDisk"  ? data.LocationOverride.FirstDisk
             : std::string(key) == "LastDisk" ? data.LocationOverride.LastDisk
                                              : data.LocationOverride.StartOffset) = static_cast<uint32_t>(v);
        }
        list.push_back(std::move(entry));
        files.Data.push_back(std::move(data));
        files.Stored.push_back(StoredSwitch(item, where));
    }
    return files;
}

// The slice signature followed by the 32-bit size; LayOutSlices passes the slice's full size,
// header included.
std::string SliceHeader(uint32_t size) {
    std::string header(SliceSignature, sizeof SliceSignature);
    uint8_t sizeBytes[4];
    PutLE32(sizeBytes, size);
    header.append(reinterpret_cast<const char *>(sizeBytes), 4);
    return header;
}

// Lays the file data out in slices no larger than sliceSize. The 4-byte marker always lies whole in
// the slice where the file begins (it is read with one plain read); the stream may continue in the
// following slices right after their headers.
std::vector<std::string> LayOutSlices(const std::vector<TFileData> &files, uint32_t sliceSize,
                                      std::vector<TSetupFileLocationEntry> &locations) {
    // A slice size of 0 means the 32-bit maximum; any limit must leave room for the header, a
    // whole marker and at least one stream byte.
    const uint64_t limit = sliceSize != 0 ? sliceSize : std::numeric_limits<uint32_t>::max();
    if (limit < SliceHeaderSize + sizeof ZlibBlockMarker + 1)
        throw Exception(FormatText("A slice size of %u cannot hold any file data", sliceSize));
    std::vector<std::string> slices;
    const auto newSlice = [&] { slices.emplace_back(SliceHeaderSize, '\0'); };
    for (const TFileData &file : files) {
        // A file starts in a new slice when its marker would not fit whole in the current one:
        // with a limit of 100, a slice already at 97 bytes and a 4-byte marker, 97 + 4 > 100 opens
        // a new slice.
        if (slices.empty() || slices.back().size() + sizeof ZlibBlockMarker > limit)
            newSlice();
        TSetupFileLocationEntry location;
        // Slices are numbered from 1, matching the SETUP.1 onward that WriteSetup writes, and the
        // offset counts from the slice's first byte, its header included.
        location.FirstDisk = static_cast<uint32_t>(slices.size());
        location.StartOffset = static_cast<uint32_t>(slices.back().size());
        slices.back().append(ZlibBlockMarker, sizeof ZlibBlockMarker);
        // The stream fills each slice up to the limit exactly and goes on after the next header;
        // an empty stream adds nothing after the marker, so LastDisk equals FirstDisk.
        for (size_t done = 0; done < file.Stream.size();) {
            if (slices.back().size() == limit)
                newSlice();
            const size_t n = std::min<size_t>(file.Stream.size() - done, limit - slices.back().size());
            slices.back().append(file.Stream, done, n);
            done += n;
        }
        location.LastDisk = static_cast<uint32_t>(slices.size());
        locations.push_back(location);
    }
    for (std::string &slice : slices)
        slice.replace(0, SliceHeaderSize, SliceHeader(static_cast<uint32_t>(slice.size())));
    return slices;
}

// The file data of the /SL form: one run of markers and streams, offsets counted from its start.
std::string LayOutEmbedded(const std::vector<TFileData> &files,
                           std::vector<TSetupFileLocationEntry> &locations) {
    // Every file is on disk 1 and its offset counts from the start of this region; the size check
    // after each file keeps every later StartOffset within 32 bits.
    std::string region;
    for (const TFileData &file : files) {
        TSetupFileLocationEntry location;
        location.FirstDisk = 1;
        location.LastDisk = 1;
        location.StartOffset = static_cast<uint32_t>(region.size());
        region.append(ZlibBlockMarker, sizeof ZlibBlockMarker);
        region += file.Stream;
        locations.push_back(location);
        if (region.size() > std::numeric_limits<uint32_t>::max())
            throw Exception("The file data is larger than 4 GB");
    }
    return region;
}

// Appends each record as a block to the setup data, which it starts with the setup signature, and
// notes each block's name, offset and length in Blocks; StoreAll forces every block to be stored
// uncompressed.
class TSetupWriter {
public:
    TSetupWriter(TBuiltSetup &setup, bool storeAll) : Setup(setup), StoreAll(storeAll) {
        Setup.SetupData.assign(SetupSignature, sizeof SetupSignature);
    }
    void Add(const std::string &name, const std::string &data, bool stored) {
        const size_t offset = Setup.SetupData.size();
        Setup.SetupData += EncodeBlock(data, stored || StoreAll);
        Setup.Blocks.push_back({name, offset, Setup.SetupData.size() - offset});
    }
    template <typename T>
    void AddList(const char *name, const std::vector<T> &list, const std::vector<bool> &stored) {
        // stored needs one switch per element of list, at the same index; each block is named with
        // Indexed from the list name and position.
        for (size_t i = 0; i < list.size(); ++i)
            Add(Indexed(name, i), EncodeRecord(list[i]), stored[i]);
    }

private:
    TBuiltSetup &Setup;
    bool StoreAll;
};

} // namespace

uint32_t Adler32Of(const std::string &data) {
    // zlib's adler32 takes a uInt length, so the data is fed in pieces of at most 2^30 bytes; the
    // first call, with no buffer, yields the starting value.
    uLong sum = adler32(0, nullptr, 0);
    for (size_t done = 0; done < data.size();) {
        const uInt n = static_cast<uInt>(std::min<size_t>(data.size() - done, 1u << 30));
        sum = adler32(sum, reinterpret_cast<const Bytef *>(data.data() + done), n);
        done += n;
    }
    return static_cast<uint32_t>(sum);
}

// One deflate call with Z_FINISH into a buffer of deflateBound's size finishes the stream, so
// anything but Z_STREAM_END is a failure; deflateEnd runs before that check, so the stream is
// released on failure too. Window bits of 15 give the zlib format, header and Adler-32 trailer
// included.
std::string CompressZlib(const std::string &data) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Exception("zlib cannot start compressing");
    std::string out;
    out.resize(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    const uLong produced = z.total_out;
    deflateEnd(&z);
    if (result != Z_STREAM_END)
        throw Exception(FormatText("zlib failed to compress (code %d)", result));
    out.resize(produced);
    return out;
}

// A 16-byte frame: packed size, unpacked size and data checksum at 4, 8 and 12, and at 0 an
// Adler-32 over those 12 bytes alone; the payload follows.
std::string EncodeBlockRaw(uint32_t packedSize, uint32_t unpackedSize, uint32_t dataChecksum,
                           const std::string &payload) {
    uint8_t frame[16];
    PutLE32(frame + 4, packedSize);
    PutLE32(frame + 8, unpackedSize);
    PutLE32(frame + 12, dataChecksum);
    PutLE32(frame, static_cast<uint32_t>(adler32(1, frame + 4, 12)));
    return std::string(reinterpret_cast<const char *>(frame), sizeof frame) + payload;
}

std::string EncodeBlock(const std::string &data, bool stored) {
    const auto size = static_cast<uint32_t>(data.size());
    // The data checksum is always over the uncompressed data; StoredBlock in place of the packed
    // size marks a payload kept as is.
    if (stored)
        return EncodeBlockRaw(StoredBlock, size, Adler32Of(data), data);
    const std::string stream = CompressZlib(data);
    return EncodeBlockRaw(static_cast<uint32_t>(stream.size()), size, Adler32Of(data), stream);
}

std::string ReadFileBytes(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw Exception("Cannot open " + PathText(file));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Only a read error (badbit) fails here; an empty file gives an empty text.
    if (in.bad())
        throw Exception("Cannot read " + PathText(file));
    return std::move(bytes).str();
}

namespace {

// The one-file setup: the program, the setup data right after its image, the file data, zero bytes up
// to an 8-byte boundary less the trailer, and the trailer. The boundary matters for signing: a
// signature's certificate table starts on one, and padding put in front of it by the signing tool
// would stand between the trailer and the table.
void AppendToProgram(TBuiltSetup &setup, const std::string &program, const std::string &fileData) {
    // The program must be a PE image with nothing after its image and no signature, since the
    // setup data is placed right at its image end.
    TMemoryInputStream in(program);
    const std::optional<TPeLayout> layout = ReadPeLayout(in);
    if (!layout)
        throw Exception("The setup program is not a Windows program file");
    if (layout->CertificateSize != 0)
        throw Exception("The setup program is signed already; sign the one-file setup instead");
    if (layout->ImageEnd != program.size())
        throw Exception("The setup program has data appended to it already");
    const uint64_t dataEnd = program.size() + setup.SetupData.size() + fileData.size();
    // Rounds the end of the trailer up to a multiple of 8 and puts the trailer just before it: if
    // data plus trailer would come to 1005 bytes, the file ends at 1008 and three zero bytes
    // precede the trailer.
    const uint64_t trailerOffset = (dataEnd + OneFileTrailerSize + 7) / 8 * 8 - OneFileTrailerSize;
    if (trailerOffset + OneFileTrailerSize > std::numeric_limits<uint32_t>::max())
        throw Exception("The one-file setup would be larger than 4 GB");
    setup.SetupDataOffset = static_cast<uint32_t>(program.size());
    setup.FileDataOffset = static_cast<uint32_t>(program.size() + setup.SetupData.size());
    setup.SlFile.reserve(static_cast<size_t>(trailerOffset) + OneFileTrailerSize);
    setup.SlFile = program;
    setup.SlFile += setup.SetupData;
    setup.SlFile += fileData;
    setup.SlFile.resize(static_cast<size_t>(trailerOffset), '\0');
    TOneFileTrailer trailer;
    trailer.SetupDataOffset = setup.SetupDataOffset;
    trailer.FileDataOffset = setup.FileDataOffset;
    trailer.TrailerOffset = static_cast<uint32_t>(trailerOffset);
    TMemoryInputStream data(setup.SlFile);
    // The CRC covers everything from the setup data up to the trailer, padding included, but not
    // the program.
    trailer.DataChecksum = Crc32Of(data, trailer.SetupDataOffset, trailerOffset - trailer.SetupDataOffset);
    setup.SlFile += EncodeOneFileTrailer(trailer);
}

} // namespace

TBuiltSetup BuildSetup(const json &manifest, const fs::path &baseDir, const TBuildOptions &options) {
    if (!manifest.is_object())
        throw Exception("The manifest must be a JSON object");
    // Any top-level key not in this list is refused, so a misspelt key fails the build.
    static const char *const topKeys[] = {"Header",          "StoreBlocks",          "LicenseText",
                                          "LicenseFile",     "InfoBeforeText",       "InfoBeforeFile",
                                          "InfoAfterText",   "InfoAfterFile",        "DirEntries",
                                          "FileEntries",     "IconEntries",          "IniEntries",
                                          "RegistryEntries", "InstallDeleteEntries", "UninstallDeleteEntries",
                                          "RunEntries",      "UninstallRunEntries"};
    for (const auto &[key, value] : manifest.items())
        if (std::find_if(std::begin(topKeys), std::end(topKeys), [&](const char *k) { return key == k; }) ==
            std::end(topKeys))
            throw Exception("Unknown manifest key \"" + key + "\"");
    if (manifest.contains("StoreBlocks") && !manifest["StoreBlocks"].is_boolean())
        throw Exception("StoreBlocks: expected true or false");
    const bool storeAll = manifest.value("StoreBlocks", false);

    TBuiltSetup setup;
    TSetupData &d = setup.Data;
    TSetupHeader &h = d.Header;
    SetDefaultVersions(h);
    static constexpr const char *headerExtra[] = {"Stored"};
    // An absent Header still goes through ParseRecord as an empty object, leaving the defaults and
    // the computed counts.
    const json header = manifest.contains("Header") ? manifest["Header"] : json::object();
    const std::vector<std::string> given = ParseRecord(header, h, "Header", headerExtra);
    const bool headerStored = StoredSwitch(header, "Header");

    d.LicenseText = ManifestText(manifest, "LicenseText", "LicenseFile", baseDir);
    d.InfoBeforeText = ManifestText(manifest, "InfoBeforeText", "InfoBeforeFile", baseDir);
    d.InfoAfterText = ManifestText(manifest, "InfoAfterText", "InfoAfterFile", baseDir);

    std::vector<bool> dirStored, iconStored, iniStored, regStored, instDelStored, uninstDelStored, runStored,
        uninstRunStored;
    ParseList(manifest, "DirEntries", d.DirEntries, dirStored);
    TManifestFiles files = ParseFiles(manifest, baseDir, d.FileEntries);
    ParseList(manifest, "IconEntries", d.IconEntries, iconStored);
    ParseList(manifest, "IniEntries", d.IniEntries, iniStored);
    ParseList(manifest, "RegistryEntries", d.RegistryEntries, regStored);
    ParseList(manifest, "InstallDeleteEntries", d.InstallDeleteEntries, instDelStored);
    ParseList(manifest, "UninstallDeleteEntries", d.UninstallDeleteEntries, uninstDelStored);
    ParseList(manifest, "RunEntries", d.RunEntries, runStored);
    ParseList(manifest, "UninstallRunEntries", d.UninstallRunEntries, uninstRunStored);

    // Counts and text sizes come from what was read unless the manifest gave them; a given value
    // is kept as it is.
    const auto count = [&](const char *name, uint32_t &field, size_t n) {
        if (!Given(given, name))
            field = static_cast<uint32_t>(n);
    };
    count("DirEntryCount", h.DirEntryCount, d.DirEntries.size());
    count("FileEntryCount", h.FileEntryCount, d.FileEntries.size());
    count("IconEntryCount", h.IconEntryCount, d.IconEntries.size());
    count("IniEntryCount", h.IniEntryCount, d.IniEntries.size());
    count("RegistryEntryCount", h.RegistryEntryCount, d.RegistryEntries.size());
    count("InstallDeleteEntryCount", h.InstallDeleteEntryCount, d.InstallDeleteEntries.size());
    count("UninstallDeleteEntryCount", h.UninstallDeleteEntryCount, d.UninstallDeleteEntries.size());
    count("RunEntryCount", h.RunEntryCount, d.RunEntries.size());
    count("UninstallRunEntryCount", h.UninstallRunEntryCount, d.UninstallRunEntries.size());
    count("LicenseTextSize", h.LicenseTextSize, d.LicenseText.size());
    count("InfoBeforeTextSize", h.InfoBeforeTextSize, d.InfoBeforeText.size());
    count("InfoAfterTextSize", h.InfoAfterTextSize, d.InfoAfterText.size());

    const bool singleFile = !options.SingleFileStub.empty();
    // The file data is embedded for a one-file setup, or for the /SL form when it has a file data
    // offset; otherwise it goes into slices, the /SL form with offset 0 included.
    const bool embedded = singleFile || (options.SlForm && options.FileDataOffset != 0);
    std::string embeddedFiles;
    if (embedded)
        embeddedFiles = LayOutEmbedded(files.Data, d.FileLocationEntries);
    else
        setup.Slices = LayOutSlices(files.Data, options.SliceSize, d.FileLocationEntries);
    // Both layouts append one location per file in file order, so index i here is file i;
    // overrides from the manifest are applied only now, after the layout.
    for (size_t i = 0; i < files.Data.size(); ++i) {
        const TFileData &file = files.Data[i];
        TSetupFileLocationEntry &location = d.FileLocationEntries[i];
        if (Given(file.GivenLocation, "FirstDisk"))
            location.FirstDisk = file.LocationOverride.FirstDisk;
        if (Given(file.GivenLocation, "LastDisk"))
            location.LastDisk = file.LocationOverride.LastDisk;
        if (Given(file.GivenLocation, "StartOffset"))
            location.StartOffset = file.LocationOverride.StartOffset;
    }

    // Blocks are written in a fixed order, the header first; the header is encoded only now, after
    // its counts were filled. Empty texts get no block, and location records are compressed unless
    // StoreBlocks is set.
    TSetupWriter writer(setup, storeAll);
    writer.Add("Header", EncodeRecord(h), headerStored);
    if (!d.LicenseText.empty())
        writer.Add("LicenseText", d.LicenseText, false);
    if (!d.InfoBeforeText.empty())
        writer.Add("InfoBeforeText", d.InfoBeforeText, false);
    if (!d.InfoAfterText.empty())
        writer.Add("InfoAfterText", d.InfoAfterText, false);
    writer.AddList("DirEntries", d.DirEntries, dirStored);
    writer.AddList("FileEntries", d.FileEntries, files.Stored);
    writer.AddList("FileLocationEntries", d.FileLocationEntries, std::vector<bool>(files.Data.size(), false));
    writer.AddList("IconEntries", d.IconEntries, iconStored);
    writer.AddList("IniEntries", d.IniEntries, iniStored);
    writer.AddList("RegistryEntries", d.RegistryEntries, regStored);
    writer.AddList("InstallDeleteEntries", d.InstallDeleteEntries, instDelStored);
    writer.AddList("UninstallDeleteEntries", d.UninstallDeleteEntries, uninstDelStored);
    writer.AddList("RunEntries", d.RunEntries, runStored);
    writer.AddList("UninstallRunEntries", d.UninstallRunEntries, uninstRunStored);

    if (singleFile) {
        AppendToProgram(setup, options.SingleFileStub, embeddedFiles);
    } else if (options.SlForm) {
        setup.SetupDataOffset = options.SetupDataOffset;
        setup.FileDataOffset = embeddedFiles.empty() ? 0 : options.FileDataOffset;
        const uint64_t setupStart = options.SetupDataOffset, setupEnd = setupStart + setup.SetupData.size();
        const uint64_t filesStart = options.FileDataOffset, filesEnd = filesStart + embeddedFiles.size();
        // The ranges are half-open, so touching ends are allowed: setup data 100 to 300 and file
        // data 300 to 400 do not overlap, but a file data start of 250 does.
        if (!embeddedFiles.empty() && filesStart < setupEnd && setupStart < filesEnd)
            throw Exception("The setup data (offsets " + std::to_string(setupStart) + " to " +
                            std::to_string(setupEnd) + ") and the file data (offsets " +
                            std::to_string(filesStart) + " to " + std::to_string(filesEnd) + ") overlap");
        // A zero-filled file as long as the later range's end, gaps included, with each part
        // copied in at its offset.
        setup.SlFile.assign(std::max(setupEnd, embeddedFiles.empty() ? 0 : filesEnd), '\0');
        setup.SlFile.replace(setupStart, setup.SetupData.size(), setup.SetupData);
        if (!embeddedFiles.empty())
            setup.SlFile.replace(filesStart, embeddedFiles.size(), embeddedFiles);
    }
    return setup;
}

TBuiltSetup BuildSetupFromFile(const fs::path &manifestFile, const TBuildOptions &options) {
    json manifest;
    try {
        // Parse errors are raised again with the manifest's name; relative Source and text files
        // are then looked up beside the manifest.
        manifest = json::parse(ReadFileBytes(manifestFile));
    } catch (const json::exception &e) {
        throw Exception(PathText(manifestFile) + ": " + e.what());
    }
    return BuildSetup(manifest, manifestFile.parent_path(), options);
}

namespace {

void WriteFileBytes(const fs::path &file, const std::string &bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the check makes a failure while flushing count as well.
    out.close();
    if (!out)
        throw Exception("Cannot write " + PathText(file));
}

} // namespace

void WriteSetup(const TBuiltSetup &setup, const fs::path &outDir, const fs::path &slFile) {
    if (outDir.empty() && !setup.Slices.empty())
        throw Exception("No folder for the slices");
    if (!outDir.empty())
        fs::create_directories(outDir);
    // SETUP.0 gets the setup data only when there is no /SL or one-file result; slices go to
    // SETUP.1 onward.
    if (!setup.SlFile.empty()) {
        if (slFile.empty())
            throw Exception("No file name for the /SL form");
        if (slFile.has_parent_path())
            fs::create_directories(slFile.parent_path());
        WriteFileBytes(slFile, setup.SlFile);
    } else {
        WriteFileBytes(outDir / "SETUP.0", setup.SetupData);
    }
    for (size_t i = 0; i < setup.Slices.size(); ++i)
        WriteFileBytes(outDir / ("SETUP." + std::to_string(i + 1)), setup.Slices[i]);
    // Slices left from an earlier, larger build would be taken for this setup's.
    if (outDir.empty())
        return;
    // Removes SETUP.n files past this build's last slice, stopping at the first number that does
    // not exist.
    for (size_t n = setup.Slices.size() + 1; fs::exists(outDir / ("SETUP." + std::to_string(n))); ++n)
        fs::remove(outDir / ("SETUP." + std::to_string(n)));
}
