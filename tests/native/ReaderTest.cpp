// The setup data reader and the stream decompressor against intact and damaged data, made with the
// builder library and then damaged block by block.
#include "MkSetup.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <new>

using json = nlohmann::json;

namespace {

// While a probe is armed, the largest single request to operator new is kept, and requests above
// 256 MB fail as if memory had run out, so that a test showing a huge allocation never makes one.
bool ProbeArmed = false;
// Largest single request since the last probe was armed. The constructor resets it and Largest
// reads it.
size_t ProbeLargest = 0;

// Arms the probe for the lifetime of one object and disarms it in the destructor, so an exception
// leaving the scope still disarms it. Copies are deleted because a copy's destruction would disarm
// the probe early. Two probes alive at once would share the same globals, and the first one
// destroyed would disarm both.
class TAllocationProbe {
public:
    TAllocationProbe() {
        // Reset before arming, so Largest covers only this probe's scope and not requests from an
        // earlier probe.
        ProbeLargest = 0;
        ProbeArmed = true;
    }
    TAllocationProbe(const TAllocationProbe &) = delete;
    TAllocationProbe &operator=(const TAllocationProbe &) = delete;
    ~TAllocationProbe() { ProbeArmed = false; }
    size_t Largest() const { return ProbeLargest; }
};

} // namespace

// Replaces the global operator new for the whole test program, so gtest's allocations and the
// reader's both pass through it; only the armed window records sizes or refuses requests.
void *operator new(size_t size) {
    if (ProbeArmed) {
        ProbeLargest = std::max(ProbeLargest, size);
        // 256 << 20 is 268435456 bytes. Only larger requests fail, so exactly 256 MB still goes to
        // malloc. The size is recorded before the throw, so a refused request still shows in
        // Largest.
        if (size > (size_t{256} << 20))
            throw std::bad_alloc();
    }
    // malloc(0) may return null, so a zero-size new asks for 1 byte to keep the non-null result
    // that new must give.
    if (void *p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// GCC sees the free of a pointer from operator new once these are inlined; here that is the pairing.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void *p) noexcept {
    // Pairs with the malloc in operator new; every block this program allocates through new comes
    // from there.
    std::free(p);
}

// The sized form ignores the size, since free needs none.
void operator delete(void *p, size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

// The text a data error carries; most damage cases below expect it.
const char Corrupted[] = "zlib: Compressed data is corrupted";

// A small setup with a text, a directory, two files and an icon.
json SmallManifest() {
    // The texts are UTF-8 here. The intact read test expects AppName back as code page 936 bytes,
    // so the built data holds the converted text.
    return json::parse(R"({
        "Header": { "AppName": "演示", "DefaultDir": "{pf}\\演示" },
        "LicenseText": "许可协议",
        "DirEntries": [ { "DirName": "{app}\\文档" } ],
        "FileEntries": [
            { "SourceText": "first file", "DestName": "{app}\\a.txt" },
            { "SourceText": "second file, a little longer", "DestName": "{app}\\b.txt" }
        ],
        "IconEntries": [ { "IconName": "{group}\\演示", "TargetFile": "{app}\\a.txt" } ]
    })");
}

// Linear search by block name. A misspelled name throws, so the test fails loudly instead of
// damaging the wrong bytes. The returned reference points into setup.Blocks.
const TBlockSpan &FindBlock(const TBuiltSetup &setup, const std::string &name) {
    for (const TBlockSpan &block : setup.Blocks)
        if (block.Name == name)
            return block;
    throw std::runtime_error("no block " + name);
}

void ReplaceBlock(TBuiltSetup &setup, const std::string &name, const std::string &bytes) {
    const TBlockSpan &block = FindBlock(setup, name);
    // replace shifts every later byte by the difference in size, but the offsets stored in
    // setup.Blocks for later blocks are left as they were. That is why each damage case works on a
    // freshly built setup, and the layout test restores the intact bytes after each damage.
    setup.SetupData.replace(block.Offset, block.Size, bytes);
}

// Runs the reader over the bytes; returns the message of what it raised, or "" when it succeeded.
std::string ReadMessage(const std::string &bytes) {
    TMemoryInputStream in(bytes);
    try {
        ReadSetupData(in);
        return "";
    } catch (const Exception &e) {
        return e.Message;
    }
}

std::string Compressed(const std::string &data) {
    return CompressZlib(data);
}

// A record's bytes with a compressed block around them, framing computed from the data.
std::string Block(const std::string &record) {
    // Builds consistent framing: PackedSize is the stream length, UnpackedSize is the record
    // length, and DataChecksum is the Adler-32 of the record. Damage cases call EncodeBlockRaw
    // directly to get exactly one of these wrong.
    const std::string stream = Compressed(record);
    return EncodeBlockRaw(static_cast<uint32_t>(stream.size()), static_cast<uint32_t>(record.size()),
                          Adler32Of(record), stream);
}

// Little-endian bytes, for example 0x12345678 becomes 78 56 34 12.
std::string Le32(uint32_t v) {
    uint8_t b[4];
    PutLE32(b, v);
    return std::string(reinterpret_cast<const char *>(b), 4);
}

std::string DirRecord(const TBuiltSetup &setup) {
    // Re-encodes the first directory entry from the built data. The damage cases use it as the
    // intact content of block DirEntries[0].
    return EncodeRecord(setup.Data.DirEntries[0]);
}

// Name labels a failure, Damage edits a freshly built setup in place, and Expected is the message
// ReadMessage must return.
struct TDamageCase {
    const char *Name;
    std::function<void(TBuiltSetup &)> Damage;
    std::string Expected;
};

} // namespace

TEST(Reader, IntactSetupReadsBackAsBuilt) {
    // Runs once with compressed blocks and once with stored blocks, so both read paths must give
    // the same data.
    for (const bool stored : {false, true}) {
        json manifest = SmallManifest();
        manifest["StoreBlocks"] = stored;
        const TBuiltSetup setup = BuildSetup(manifest, ".");
        TMemoryInputStream in(setup.SetupData);
        const TSetupData data = ReadSetupData(in);
        EXPECT_EQ(data.Header.AppName, "\xD1\xDD\xCA\xBE"); // 演示 in code page 936
        EXPECT_EQ(data.LicenseText, setup.Data.LicenseText);
        ASSERT_EQ(data.FileEntries.size(), 2u);
        EXPECT_EQ(data.FileEntries[1].DestName, "{app}\\b.txt");
        EXPECT_EQ(data.FileLocationEntries[1].StartOffset, setup.Data.FileLocationEntries[1].StartOffset);
        EXPECT_EQ(data.IconEntries[0].TargetFile, "{app}\\a.txt");
        // Checks that the reader consumed exactly the setup data and did not read ahead past the
        // last block.
        EXPECT_EQ(in.Position(), setup.SetupData.size()) << "the reader must stop right after the last block";
    }
}

TEST(Reader, EveryKindOfDamageIsReportedWithItsOwnText) {
    const std::vector<TDamageCase> cases = {
        {"wrong BlockChecksum", [](TBuiltSetup &s) { s.SetupData[FindBlock(s, "Header").Offset] ^= 1; },
         Corrupted},
        {"wrong DataChecksum",
         [](TBuiltSetup &s) {
             // The framing is consistent except DataChecksum, which is one more than the real
             // Adler-32, so inflation succeeds and only the checksum comparison can catch it.
             const std::string record = DirRecord(s), stream = Compressed(record);
             ReplaceBlock(s, "DirEntries[0]",
                          EncodeBlockRaw(stream.size(), record.size(), Adler32Of(record) + 1, stream));
         },
         Corrupted},
        {"UnpackedSize differs from the size the header gives the text",
         [](TBuiltSetup &s) {
             // The block is consistent in itself but holds one byte more than LicenseTextSize in
             // the header says the text has.
             const std::string text = s.Data.LicenseText + "x";
             ReplaceBlock(s, "LicenseText", Block(text));
         },
         Corrupted},
        {"stream yields more bytes than UnpackedSize",
         [](TBuiltSetup &s) {
             // The stream inflates to the record plus 5 bytes, while UnpackedSize names only the
             // record.
             const std::string record = DirRecord(s), stream = Compressed(record + "extra");
             ReplaceBlock(s, "DirEntries[0]",
                          EncodeBlockRaw(stream.size(), record.size(), Adler32Of(record), stream));
         },
         Corrupted},
        {"stream yields fewer bytes than UnpackedSize",
         [](TBuiltSetup &s) {
             // The checksum matches the shorter data, so only the one-byte shortfall against
             // UnpackedSize can reveal the damage.
             const std::string record = DirRecord(s), shorter = record.substr(0, record.size() - 1);
             const std::string stream = Compressed(shorter);
             ReplaceBlock(s, "DirEntries[0]",
                          EncodeBlockRaw(stream.size(), record.size(), Adler32Of(shorter), stream));
         },
         Corrupted},
        {"stream cut short",
         [](TBuiltSetup &s) {
             const std::string record = DirRecord(s), stream = Compressed(record);
             // Dropping 3 of the 4 bytes of the zlib Adler-32 trailer leaves inflate waiting for
             // input that never comes. zlib reports this as Z_BUF_ERROR (-5), so it surfaces as an
             // internal error rather than as Corrupted.
             ReplaceBlock(s, "DirEntries[0]",
                          EncodeBlockRaw(stream.size() - 3, record.size(), Adler32Of(record),
                                         stream.substr(0, stream.size() - 3)));
         },
         "zlib: Internal error. Code -5"},
        {"stream asks for a preset dictionary",
         [](TBuiltSetup &s) {
             const std::string record = DirRecord(s);
             std::string stream(128, '\0');
             z_stream z{};
             deflateInit(&z, 9);
             // Setting a dictionary makes deflate flag it in the stream header, so inflate stops
             // with Z_NEED_DICT (2) before producing any output.
             deflateSetDictionary(&z, reinterpret_cast<const Bytef *>("dictionary"), 10);
             z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(record.data()));
             z.avail_in = record.size();
             z.next_out = reinterpret_cast<Bytef *>(stream.data());
             z.avail_out = stream.size();
             deflate(&z, Z_FINISH);
             // Trims the fixed 128-byte buffer to what deflate actually wrote.
             stream.resize(z.total_out);
             deflateEnd(&z);
             ReplaceBlock(s, "DirEntries[0]",
                          EncodeBlockRaw(stream.size(), record.size(), Adler32Of(record), stream));
         },
         "zlib: Internal error. Code 2"},
        {"deflate data damaged",
         [](TBuiltSetup &s) {
             const std::string record = DirRecord(s);
             std::string stream = Compressed(record);
             // Byte 2 is the first deflate block header. 0xFF sets BTYPE to 11, a reserved type,
             // which inflate rejects as a data error.
             stream[2] = '\xFF'; // an invalid block type right after the zlib header
             ReplaceBlock(s, "DirEntries[0]",
                          EncodeBlockRaw(stream.size(), record.size(), Adler32Of(record), stream));
         },
         Corrupted},
        {"stored block whose data does not match DataChecksum",
         [](TBuiltSetup &s) {
             std::string record = DirRecord(s);
             const uint32_t sum = Adler32Of(record);
             record[4] ^= 0x20;
             // PackedSize 0xFFFFFFFF marks the record as stored uncompressed. The checksum was
             // taken before bit 0x20 of byte 4 was flipped, so it no longer matches the data.
             ReplaceBlock(s, "DirEntries[0]", EncodeBlockRaw(0xFFFFFFFF, record.size(), sum, record));
         },
         Corrupted},
        {"fixed part one byte short",
         [](TBuiltSetup &s) {
             // The fixed part sits at the end of the record (see fixed in
             // FixedPartsLieAtTheirOffsets), so cutting the last byte shortens it.
             ReplaceBlock(s, "DirEntries[0]", Block(DirRecord(s).substr(0, DirRecord(s).size() - 1)));
         },
         Corrupted},
        {"fixed part one byte long",
         [](TBuiltSetup &s) { ReplaceBlock(s, "DirEntries[0]", Block(DirRecord(s) + '\0')); }, Corrupted},
        {"text length runs past the block",
         [](TBuiltSetup &s) {
             std::string record = DirRecord(s);
             // The first 4 bytes are the first text's length. Setting them to the whole record
             // size cannot fit, since those length bytes and the fixed part also occupy the
             // record.
             record.replace(0, 4, Le32(record.size()));
             ReplaceBlock(s, "DirEntries[0]", Block(record));
         },
         Corrupted},
        {"record too short for its next text length",
         [](TBuiltSetup &s) { ReplaceBlock(s, "FileEntries[0]", Block(Le32(0) + "\1\2")); }, Corrupted},
        {"file ends inside a block's framing",
         [](TBuiltSetup &s) { s.SetupData.resize(FindBlock(s, "IconEntries[0]").Offset + 10); },
         "Read beyond end of file"},
        {"file ends inside a compressed block's data",
         [](TBuiltSetup &s) {
             const TBlockSpan &b = FindBlock(s, "IconEntries[0]");
             // Keeps all of the block except its last 2 bytes, so the framing reads but the data
             // runs out.
             s.SetupData.resize(b.Offset + b.Size - 2);
         },
         "Read beyond end of file"},
        {"header counts more entries than the file holds",
         [](TBuiltSetup &s) {
             TSetupHeader h = s.Data.Header;
             // The data holds one icon block. A count of 2 sends the reader past the end, looking
             // for a block that is not there.
             h.IconEntryCount = 2;
             ReplaceBlock(s, "Header", Block(EncodeRecord(h)));
         },
         "Read beyond end of file"},
        // A damaged size must be refused before anything is allocated for it.
        {"stored block larger than the rest of the file",
         [](TBuiltSetup &s) {
             const std::string record = DirRecord(s);
             // A stored block claiming 0xFFFFFFF0 bytes must be refused by comparing the size with
             // what remains of the input, not by trying to allocate it.
             ReplaceBlock(s, "DirEntries[0]",
                          EncodeBlockRaw(0xFFFFFFFF, 0xFFFFFFF0, Adler32Of(record), record));
         },
         Corrupted},
        {"UnpackedSize beyond what PackedSize can inflate to",
         [](TBuiltSetup &s) {
             const std::string record = DirRecord(s), stream = Compressed(record);
             // A few dozen packed bytes cannot inflate to nearly 4 GB, so the claim must be
             // refused before a buffer of that size is allocated.
             ReplaceBlock(s, "DirEntries[0]",
                          EncodeBlockRaw(stream.size(), 0xFFFFFFF0, Adler32Of(record), stream));
         },
         Corrupted},
        {"text size in the header far beyond the file",
         [](TBuiltSetup &s) {
             TSetupHeader h = s.Data.Header;
             // The header claims a license text of 0xFFFFFFF0 bytes. The reader must refuse the
             // size before reserving room for it.
             h.LicenseTextSize = 0xFFFFFFF0;
             ReplaceBlock(s, "Header", Block(EncodeRecord(h)));
         },
         Corrupted},
        {"wrong signature", [](TBuiltSetup &s) { s.SetupData[3] = '2'; },
         "The data does not begin with the setup data signature"},
    };
    for (const TDamageCase &c : cases) {
        // A fresh setup for each case keeps damage from accumulating and keeps the offsets in
        // Blocks true.
        TBuiltSetup setup = BuildSetup(SmallManifest(), ".");
        c.Damage(setup);
        EXPECT_EQ(ReadMessage(setup.SetupData), c.Expected) << c.Name;
    }
}

TEST(Reader, SizesAndCountsMustFitTheSetupDataNotTheFileDataAfterIt) {
    // Setup data embedded in a larger file, in each layout start-up accepts. The damaged sizes and
    // counts fit in the 16 MB of file data but not in the setup data; they must be refused before the
    // reader allocates for them.
    TBuiltSetup setup = BuildSetup(SmallManifest(), ".");
    // The intact bytes are kept so the shared setup can be restored after each damage.
    const std::string intact = setup.SetupData;
    const std::string record = DirRecord(setup), stream = Compressed(record);
    TSetupHeader manyIcons = setup.Data.Header;
    manyIcons.IconEntryCount = 0xFFFFFFF0;
    struct TDamage {
        const char *Name;
        const char *Block;
        std::string Bytes;
        // Three kinds of outcome are told apart: an exact text, a null pointer that accepts any
        // refusal, and a refusal that must not come from the probe.
        const char *Expected; // nullptr: any refusal but running out of memory
    };
    const std::vector<TDamage> damages = {
        {"stored block of 8 MB", "DirEntries[0]",
         EncodeBlockRaw(0xFFFFFFFF, 8u << 20, Adler32Of(record), record), Corrupted},
        {"12 MB of stream said to inflate to 4 GB", "DirEntries[0]",
         EncodeBlockRaw(12u << 20, 0xFFFFFFF0, Adler32Of(record), stream), Corrupted},
        {"4 billion icons", "Header", Block(EncodeRecord(manyIcons)), nullptr},
    };
    struct TFile {
        std::string Bytes;
        uint32_t SetupDataOffset, FileDataOffset;
    };
    // The stub is 100 bytes, which is why the /SL layouts give 100 as an offset. The file data is
    // 16777216 bytes of 'f'.
    const std::string stub(100, 's'), fileData(16u << 20, 'f');
    const auto at = [](size_t offset) { return static_cast<uint32_t>(offset); };
    // Each layout places the setup data and the file data as start-up may find them. Each one
    // returns the file bytes together with both offsets.
    const std::vector<std::pair<const char *, std::function<TFile(const std::string &)>>> layouts = {
        {"SETUP.0",
         [&](const std::string &data) {
             // SETUP.0 holds the setup data alone at offset 0, and FileDataOffset 0 says no file
             // data follows.
             return TFile{data, 0, 0};
         }},
        {"/SL, file data in the slices",
         [&](const std::string &data) {
             return TFile{stub + data, 100, 0};
         }},
        {"/SL, file data after the setup data",
         [&](const std::string &data) {
             // The setup data starts at 100 and the file data starts right after it, at 100 plus
             // the setup data size.
             return TFile{stub + data + fileData, 100, at(stub.size() + data.size())};
         }},
        {"/SL, file data before the setup data",
         [&](const std::string &data) {
             // The file data starts at 100 and the setup data after it, at 100 + 16777216.
             return TFile{stub + fileData + data, at(stub.size() + fileData.size()), 100};
         }},
    };
    // Reads as start-up does; returns what the reader raised ("" when it succeeded).
    const auto read = [](const TFile &file, size_t &largestAllocation) {
        TMemoryInputStream in(file.Bytes);
        // Limits reads to the end SetupDataEnd computes from the file size and both offsets. In
        // layouts where file data follows, that limit is what must refuse the damaged sizes.
        in.SetDataEnd(SetupDataEnd(file.Bytes.size(), file.SetupDataOffset, file.FileDataOffset));
        in.Seek(file.SetupDataOffset);
        // Armed only after the stream is set up and positioned, so any allocation made for the 16
        // MB file itself does not count against the reader.
        const TAllocationProbe probe;
        std::string message;
        try {
            ReadSetupData(in);
        } catch (const Exception &e) {
            message = e.Message;
        } catch (const std::bad_alloc &) {
            // Comes from the probe refusing a request over 256 MB. The check below counts this as
            // a failure, since the size should have been refused earlier.
            message = "out of memory";
        }
        // Read while the probe is still alive; it disarms when the lambda returns.
        largestAllocation = probe.Largest();
        return message;
    };
    for (const auto &[layout, makeFile] : layouts) {
        size_t largest = 0;
        // Each layout must first read intact, so a failure below can only come from the damage.
        EXPECT_EQ(read(makeFile(intact), largest), "") << layout;
        for (const TDamage &damage : damages) {
            ReplaceBlock(setup, damage.Block, damage.Bytes);
            const std::string message = read(makeFile(setup.SetupData), largest);
            if (damage.Expected)
                EXPECT_EQ(message, damage.Expected) << layout << ": " << damage.Name;
            else
                EXPECT_TRUE(message != "" && message != "out of memory") << layout << ": " << damage.Name;
            // 1u << 20 is 1 MB: no damaged size may lead to an allocation anywhere near its
            // claimed value.
            EXPECT_LT(largest, 1u << 20) << layout << ": " << damage.Name;
            // Restores the intact bytes so the next damage starts from clean data and true block
            // offsets.
            setup.SetupData = intact;
        }
    }
}

TEST(Reader, DamageRaisesDataErrorsAndCutStreamsInternalErrors) {
    // Start-up turns only data errors into its "damaged" message; the class matters, not just the text.
    TBuiltSetup setup = BuildSetup(SmallManifest(), ".");
    // Copied before the header is damaged, so the second half of the test starts from intact data.
    TBuiltSetup cut = setup;
    setup.SetupData[FindBlock(setup, "Header").Offset] ^= 1;
    TMemoryInputStream in(setup.SetupData);
    // Only the exception class is checked here, since start-up treats EZlibDataError differently
    // from internal errors.
    EXPECT_THROW(ReadSetupData(in), EZlibDataError);

    const std::string record = DirRecord(cut), stream = Compressed(record);
    ReplaceBlock(cut, "DirEntries[0]",
                 EncodeBlockRaw(stream.size() - 1, record.size(), Adler32Of(record),
                                stream.substr(0, stream.size() - 1)));
    TMemoryInputStream cutIn(cut.SetupData);
    try {
        ReadSetupData(cutIn);
        // Any exception other than EZlibInternalError escapes the try and fails the test.
        FAIL() << "a cut stream must not read";
    } catch (const EZlibInternalError &e) {
        EXPECT_EQ(e.Code, -5);
    }
}

TEST(Reader, BytesAfterTheStreamInsideABlockAreSkipped) {
    // More trailing bytes than one 64 KB read takes: the decompressor stops before it has read them
    // all, and the next block must still be read from its own start.
    for (const size_t textSize : {100, 300000}) {
        json manifest = SmallManifest();
        std::string text;
        // The number sequence gives text that compresses less than a run of one character would,
        // so 300000 bytes make a real stream.
        for (size_t i = 0; text.size() < textSize; ++i)
            text += std::to_string(i * 2654435761u % 1000003) + " ";
        text.resize(textSize);
        manifest["LicenseText"] = text;
        TBuiltSetup setup = BuildSetup(manifest, ".");
        // The 70000 trailing bytes exceed one 65536-byte read. The decompressor must therefore
        // stop with unread input, and the reader must still seek to the next block's own start.
        const std::string stream = Compressed(text) + std::string(70000, 't');
        ReplaceBlock(setup, "LicenseText",
                     EncodeBlockRaw(stream.size(), text.size(), Adler32Of(text), stream));
        EXPECT_EQ(ReadMessage(setup.SetupData), "") << textSize;
    }
}

TEST(Reader, EmptyTextsAndNoFilesNeedNoBlocks) {
    const json manifest = json::parse(R"({
        "Header": { "AppName": "" },
        "DirEntries": [ { "DirName": "" } ],
        "RunEntries": [ { "Filename": "{app}\\x.exe" } ]
    })");
    const TBuiltSetup setup = BuildSetup(manifest, ".");
    // Three blocks here: the header, one directory and one run entry. The empty texts and the
    // absence of files add none.
    ASSERT_EQ(setup.Blocks.size(), 3u);
    EXPECT_EQ(setup.Blocks[1].Name, "DirEntries[0]") << "no text blocks when the sizes are 0";
    TMemoryInputStream in(setup.SetupData);
    const TSetupData data = ReadSetupData(in);
    ASSERT_EQ(data.DirEntries.size(), 1u);
    EXPECT_EQ(data.DirEntries[0].DirName, "");
    EXPECT_TRUE(data.FileEntries.empty());
    EXPECT_TRUE(data.FileLocationEntries.empty());
    ASSERT_EQ(data.RunEntries.size(), 1u);
    EXPECT_EQ(data.RunEntries[0].Parameters, "");
}

TEST(Reader, VersionFilterDropsFilesTogetherWithTheirLocations) {
    // Files with MinVersion 0 apply nowhere; the others must keep their own locations.
    const json manifest = json::parse(R"({
        "DirEntries": [ { "DirName": "keep" }, { "DirName": "drop", "MinVersion": 0 } ],
        "FileEntries": [
            { "SourceText": "1", "DestName": "drop1", "MinVersion": 0 },
            { "SourceText": "22", "DestName": "keep2" },
            { "SourceText": "333", "DestName": "drop3", "MinVersion": 0 },
            { "SourceText": "4444", "DestName": "drop4", "MinVersion": 0 },
            { "SourceText": "55555", "DestName": "keep5" }
        ],
        "UninstallRunEntries": [ { "Filename": "drop", "MinVersion": 0 }, { "Filename": "keep" } ]
    })");
    const TBuiltSetup setup = BuildSetup(manifest, ".");
    TMemoryInputStream in(setup.SetupData);
    // Replays the reader's steps by hand, in the order it needs: the signature, then the header,
    // then the rest with a version filter. This lets the test supply its own filter.
    ASSERT_TRUE(CheckSetupSignature(in));
    TSetupData data;
    ReadEntry(in, data.Header);
    // Keeps an entry only when its MinVersion is nonzero; the second argument is ignored.
    ReadSetupDataAfterHeader(in, data, [](uint32_t minVersion, uint32_t) { return minVersion != 0; });

    ASSERT_EQ(data.FileEntries.size(), 2u);
    ASSERT_EQ(data.FileLocationEntries.size(), 2u);
    EXPECT_EQ(data.FileEntries[0].DestName, "keep2");
    EXPECT_EQ(data.FileEntries[1].DestName, "keep5");
    // Indices 1 and 4 in the built data are keep2 and keep5. The kept files must carry their own
    // locations, not the first two.
    EXPECT_EQ(data.FileLocationEntries[0].StartOffset, setup.Data.FileLocationEntries[1].StartOffset);
    EXPECT_EQ(data.FileLocationEntries[1].StartOffset, setup.Data.FileLocationEntries[4].StartOffset);
    ASSERT_EQ(data.DirEntries.size(), 1u);
    EXPECT_EQ(data.DirEntries[0].DirName, "keep");
    ASSERT_EQ(data.UninstallRunEntries.size(), 1u);
    EXPECT_EQ(data.UninstallRunEntries[0].Filename, "keep");
}

TEST(Reader, FixedPartsLieAtTheirOffsets) {
    // Round trips cannot see two fields swapped in both directions; the offsets are checked byte by byte.
    TSetupHeader header;
    header.DirEntryCount = 0x01020304;
    header.InfoAfterTextSize = 0x11121314;
    header.BackgroundColor = 0x21222324;
    header.Options = 0x3132;
    TSetupFileEntry file;
    file.Timestamp = 0x0102030405060708ull;
    file.ContentChecksum = 0x41424344;
    file.CopyMode = 0x51;
    file.Options = 0x6162;
    TSetupIconEntry icon;
    icon.IconIndex = -2;
    icon.Options = 0x71;
    TSetupRegistryEntry reg;
    reg.RootKey = 0x80000002;
    reg.ValueType = vtDWord;
    reg.Options = 0x81;

    struct TOffsetCase {
        const char *Name;
        std::string Fixed;
        size_t Offset;
        std::string Bytes;
    };
    // Takes the last FixedSize bytes of the encoded record, which is where the fixed part follows
    // the texts.
    const auto fixed = [](const auto &record) {
        const std::string bytes = EncodeRecord(record);
        return bytes.substr(bytes.size() - std::remove_cvref_t<decltype(record)>::FixedSize);
    };
    const std::vector<TOffsetCase> cases = {
        {"header DirEntryCount", fixed(header), 0, "\x04\x03\x02\x01"},
        {"header InfoAfterTextSize", fixed(header), 44, "\x14\x13\x12\x11"},
        {"header BackgroundColor", fixed(header), 56, "\x24\x23\x22\x21"},
        {"header Options", fixed(header), 60, "\x32\x31"},
        {"file Timestamp, low half first", fixed(file), 8, "\x08\x07\x06\x05\x04\x03\x02\x01"},
        {"file ContentChecksum", fixed(file), 32, "\x44\x43\x42\x41"},
        {"file CopyMode and Options", fixed(file), 40, "\x51\x62\x61"},
        {"icon IconIndex", fixed(icon), 8, "\xFE\xFF\xFF\xFF\x71"},
        {"registry RootKey, ValueType, Options", fixed(reg), 8, std::string("\x02\x00\x00\x80\x03\x81", 6)},
    };
    for (const TOffsetCase &c : cases)
        EXPECT_EQ(c.Fixed.substr(c.Offset, c.Bytes.size()), c.Bytes) << c.Name;
}

TEST(DecompressStream, StreamsThroughSmallReadsAndLargeOutputs) {
    // Output much larger than one 64 KB buffer, input handed over a few bytes at a time.
    std::string data;
    for (int i = 0; data.size() < 300000; ++i)
        data += std::to_string(i * 7919 % 1000) + ",";
    const std::string stream = Compressed(data);
    size_t pos = 0;
    std::string out;
    const TDecompressResult result = DecompressStream(
        [&](uint8_t *buffer, size_t capacity) {
            // Hands over at most 7 bytes per read, fewer near the end, so inflate repeatedly runs
            // out of input in mid-stream.
            const size_t n = std::min<size_t>({capacity, 7, stream.size() - pos});
            std::memcpy(buffer, stream.data() + pos, n);
            pos += n;
            return n;
        },
        [&](const uint8_t *buffer, size_t count) {
            out.append(reinterpret_cast<const char *>(buffer), count);
            return count;
        });
    // Completed and the matching checksum together show the stream ended cleanly and that every
    // byte was passed to the writer.
    EXPECT_TRUE(result.Completed);
    EXPECT_EQ(result.Checksum, Adler32Of(data));
    EXPECT_EQ(out, data);
}

TEST(DecompressStream, ShortWriteEndsIncomplete) {
    const std::string stream = Compressed(std::string(200000, 'a'));
    bool fed = false;
    size_t calls = 0;
    const TDecompressResult result = DecompressStream(
        [&](uint8_t *buffer, size_t) {
            if (fed)
                return size_t{0};
            fed = true;
            // Hands over the whole stream in one read, ignoring the capacity argument. The second
            // call returns 0.
            std::memcpy(buffer, stream.data(), stream.size());
            return stream.size();
        },
        [&](const uint8_t *, size_t count) {
            ++calls;
            // Reports one byte fewer than offered, which must end decompression at once.
            return count - 1;
        });
    EXPECT_FALSE(result.Completed);
    EXPECT_EQ(calls, 1u) << "no output may be offered after a short write";
}

TEST(DecompressStream, AReadCountBeyondTheRoomGivenIsAnError) {
    // The stream fits in the room given, so only the count itself can tell the lie; a larger count
    // would let inflate read past the input buffer.
    const std::string stream = Compressed("short record");
    for (const size_t extra : {size_t{1}, size_t{65536}, size_t{1} << 32}) {
        size_t written = 0;
        try {
            DecompressStream(
                [&](uint8_t *buffer, size_t capacity) {
                    std::memcpy(buffer, stream.data(), stream.size());
                    // Claims more bytes than the room given. The values run from 1 up to 1 << 32,
                    // which on a 64-bit size_t would wrap if it were cut to 32 bits.
                    return capacity + extra;
                },
                [&](const uint8_t *, size_t count) {
                    written += count;
                    return count;
                });
            ADD_FAILURE() << "a count " << extra << " beyond the room must not decompress";
        } catch (const EZlibInternalError &e) {
            // The count is refused before inflate runs, raised with code -2, the value zlib uses
            // for Z_STREAM_ERROR.
            EXPECT_EQ(e.Message, "zlib: Internal error. Code -2") << extra;
        }
        // Nothing may reach the writer from a read whose count was refused.
        EXPECT_EQ(written, 0u) << extra;
    }
}
