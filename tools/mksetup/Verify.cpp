/*
 * Turns decoded setup data into JSON for the dump command, and checks a built setup by reading it
 * back the way the installer does. VerifySetup finds the setup data in SETUP.0, in an /SL file at
 * the given offsets, or in a one-file setup whose trailer gives the offsets. It decodes that data
 * with ReadSetupData and passes each file entry, with its location entry, to VerifyFile.
 * VerifyFile takes compressed bytes from the embedded file data or from slice files. It reads the
 * slices through a TSliceSet, which checks each SETUP.n once and caches it, so a slice shared by
 * several files is read a single time.
 */
#include "Fields.h"

#include "startup/PeFile.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace fs = std::filesystem;
using json = nlohmann::json;

// Keys go in the order of the setup data blocks, and ordered_json keeps that order in the output.
// Texts pass through CodePage936ToUtf8, so damaged bytes show as \xNN and the dump does not fail.
nlohmann::ordered_json DumpSetupData(const TSetupData &data) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["Header"] = DumpRecord(data.Header);
    out["LicenseText"] = CodePage936ToUtf8(data.LicenseText);
    out["InfoBeforeText"] = CodePage936ToUtf8(data.InfoBeforeText);
    out["InfoAfterText"] = CodePage936ToUtf8(data.InfoAfterText);
    // DumpRecord is a template chosen by the element type, so this one generic lambda serves all
    // ten entry lists.
    const auto list = [&](const char *name, const auto &records) {
        nlohmann::ordered_json items = nlohmann::ordered_json::array();
        for (const auto &record : records)
            items.push_back(DumpRecord(record));
        out[name] = std::move(items);
    };
    list("DirEntries", data.DirEntries);
    list("FileEntries", data.FileEntries);
    list("FileLocationEntries", data.FileLocationEntries);
    list("IconEntries", data.IconEntries);
    list("IniEntries", data.IniEntries);
    list("RegistryEntries", data.RegistryEntries);
    list("InstallDeleteEntries", data.InstallDeleteEntries);
    list("UninstallDeleteEntries", data.UninstallDeleteEntries);
    list("RunEntries", data.RunEntries);
    list("UninstallRunEntries", data.UninstallRunEntries);
    return out;
}

namespace {

// The slice files of one setup, each read and checked once.
class TSliceSet {
public:
    explicit TSliceSet(fs::path dir) : Dir(std::move(dir)) {}
    // Returns a reference into the map. std::map never moves its elements on insertion, so a
    // reference handed out earlier stays valid while later slices load; VerifyFile relies on this
    // when it keeps one in source across disk changes.
    const std::string &Slice(uint32_t disk) {
        auto found = Slices.find(disk);
        if (found != Slices.end())
            return found->second;
        const std::string name = "SETUP." + std::to_string(disk);
        std::string bytes = ReadFileBytes(Dir / name);
        // A file shorter than SliceHeaderSize is rejected here, before the size field at byte 8 is
        // read.
        if (bytes.size() < SliceHeaderSize ||
            std::memcmp(bytes.data(), SliceSignature, sizeof SliceSignature) != 0)
            throw Exception(name + ": not a disk slice file (wrong signature)");
        // The recorded size must equal the file length. A truncated or extended slice is therefore
        // caught here, not as a short read later.
        const uint32_t recorded = GetLE32(reinterpret_cast<const uint8_t *>(bytes.data()) + 8);
        if (recorded != bytes.size())
            throw Exception(
                FormatText("%s: the header gives the size %u, the file has ", name.c_str(), recorded) +
                std::to_string(bytes.size()) + " bytes");
        // Only a slice that passes both checks is cached. One that fails throws, and it is read
        // again if it is asked for again.
        return Slices.emplace(disk, std::move(bytes)).first->second;
    }

private:
    fs::path Dir;
    std::map<uint32_t, std::string> Slices;
};

// Reads one file's data the way the installer does: from its start offset, across the following
// slices after a short read, never past its last disk.
void VerifyFile(const TSetupFileEntry &entry, const TSetupFileLocationEntry &location, TSliceSet &slices,
                const std::string *embedded, uint32_t fileDataOffset) {
    // In the embedded case everything comes from the one /SL or one-file image, and offsets count
    // from fileDataOffset. Otherwise StartOffset counts from the start of the FirstDisk slice
    // file, header included.
    const std::string *source = embedded ? embedded : &slices.Slice(location.FirstDisk);
    // Widened to 64 bits so the sum cannot wrap before the bounds test. For example, 0xFFFFFF00 +
    // 0x200 gives 0x100000100, which fails the size test instead of becoming 0x100.
    uint64_t pos = static_cast<uint64_t>(embedded ? fileDataOffset : 0) + location.StartOffset;
    if (pos + sizeof ZlibBlockMarker > source->size() ||
        std::memcmp(source->data() + pos, ZlibBlockMarker, sizeof ZlibBlockMarker) != 0)
        throw Exception("no file data marker at offset " + std::to_string(pos) + " of disk " +
                        std::to_string(location.FirstDisk));
    pos += sizeof ZlibBlockMarker;
    uint32_t disk = location.FirstDisk;
    // bytesLeft caps the input the reader hands to the decompressor at CompressedSize bytes in
    // total.
    uint32_t bytesLeft = entry.CompressedSize;
    uint32_t written = 0;
    const TDecompressResult result = DecompressStream(
        [&](uint8_t *buffer, size_t requested) {
            // count is what this call reports as read. The loop below either supplies all count
            // bytes or throws.
            const size_t count = std::min<size_t>(requested, bytesLeft);
            size_t want = count;
            while (want > 0) {
                // n is 0 when pos is at or past the end of the current source, and the loop then
                // moves to the next disk. Example: a 1000-byte slice, pos 990 and want 30 copy 10
                // bytes, then 20 bytes from the next slice, starting at SliceHeaderSize.
                const size_t n = pos < source->size() ? std::min<uint64_t>(want, source->size() - pos) : 0;
                std::memcpy(buffer, source->data() + pos, n);
                buffer += n;
                pos += n;
                want -= n;
                bytesLeft -= static_cast<uint32_t>(n);
                if (want == 0)
                    break;
                // Data that would need a disk beyond LastDisk is a fault, because the installer
                // would not read there.
                if (disk >= location.LastDisk)
                    throw Exception(FormatText("the data runs past its last disk %u", location.LastDisk));
                ++disk;
                source = &slices.Slice(disk);
                pos = SliceHeaderSize;
            }
            return count;
        },
        [&](const uint8_t *, size_t count) {
            if (static_cast<uint64_t>(written) + count > entry.ExpandedSize)
                throw Exception(
                    FormatText("the data is longer than its ExpandedSize %u", entry.ExpandedSize));
            written += static_cast<uint32_t>(count);
            return count;
        });
    // The checks go in this order: the stream ended properly, then its length is exact, then its
    // checksum matches.
    if (!result.Completed)
        throw Exception("the data stream is incomplete");
    if (written != entry.ExpandedSize)
        throw Exception(FormatText("%u bytes, but ExpandedSize is %u", written, entry.ExpandedSize));
    if (result.Checksum != entry.ContentChecksum)
        throw Exception(FormatText("checksum 0x%08x, but ContentChecksum is 0x%08x", result.Checksum,
                                   entry.ContentChecksum));
}

} // namespace

std::vector<std::string> VerifySetup(const TVerifySource &source) {
    // A one-file setup is handled as the /SL form once its trailer has supplied the two offsets.
    const bool single = !source.SingleFile.empty();
    const bool sl = single || !source.SlFile.empty();
    const std::string setupBytes = ReadFileBytes(single ? source.SingleFile
                                                 : sl   ? source.SlFile
                                                        : source.Dir / "SETUP.0");
    TMemoryInputStream in(setupBytes);
    uint32_t setupDataOffset = source.SetupDataOffset, fileDataOffset = source.FileDataOffset;
    if (single) {
        TOneFileTrailer trailer;
        const TOneFileState state = FindOneFileData(in, trailer);
        // ofNone and ofDamaged get separate messages, so a plain Setup.exe is not reported as
        // damaged.
        if (state == ofNone)
            throw Exception("no setup data is appended to this program");
        if (state == ofDamaged)
            throw Exception(
                "the appended setup data is damaged: its trailer, its place or its checksum is wrong");
        setupDataOffset = trailer.SetupDataOffset;
        fileDataOffset = trailer.FileDataOffset;
    }
    // SetDataEnd bounds the stream, so decoding the setup data cannot run into the file data or
    // past the end of the file.
    if (sl)
        in.SetDataEnd(SetupDataEnd(setupBytes.size(), setupDataOffset, fileDataOffset));
    in.Seek(sl ? setupDataOffset : 0);
    const TSetupData data = ReadSetupData(in);

    // In the /SL form, a FileDataOffset of 0 puts the file data in the slices in source.Dir, as in
    // the plain form.
    const bool embedded = sl && fileDataOffset != 0;
    // Slice files are read only when first asked for. An embedded setup whose data stays inside
    // its image reads none.
    TSliceSet slices(source.Dir);
    std::vector<std::string> report;
    for (size_t i = 0; i < data.FileEntries.size(); ++i) {
        const TSetupFileEntry &entry = data.FileEntries[i];
        const TSetupFileLocationEntry &location = data.FileLocationEntries[i];
        const std::string name = CodePage936ToUtf8(entry.DestName);
        try {
            VerifyFile(entry, location, slices, embedded ? &setupBytes : nullptr, fileDataOffset);
        } catch (const Exception &e) {
            throw Exception(Indexed("FileEntries", i) + " " + name + ": " + e.Message);
        }
        report.push_back(Indexed("FileEntries", i) + FormatText(" %s: %u bytes, disks %u-%u, ok",
                                                                name.c_str(), entry.ExpandedSize,
                                                                location.FirstDisk, location.LastDisk));
    }
    return report;
}
