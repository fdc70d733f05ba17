// The setup data file read through its buffered file stream, against the same bytes in memory: the
// same records, the same error wherever the file is cut, the same bytes for any read and seek.
#include "StartupKit.h"
#include "TestSupport.h"

#include "common/CmnFunc2.h"
#include "common/Exceptions.h"
#include "startup/Decompress.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <set>

namespace {

// A licence text larger than the stream's buffer, and enough small records that blocks straddle
// every buffer boundary.
std::string Manifest(bool stored) {
    std::string text, files;
    uint32_t x = 1;
    while (text.size() < 400000) {
        x = x * 1103515245u + 12345u;
        text += std::to_string(x % 100000) + (x % 7 == 0 ? "\\r\\n" : " ");
    }
    for (int i = 0; i < 300; ++i)
        files += FormatText(R"(%s{"DestName": "{app}\\dir%d\\file%d.dat", "SourceText": "%d"})",
                            i == 0 ? "" : ",", i % 9, i, i);
    return FormatText(R"({"Header": {"AppName": "Stream"}, "StoreBlocks": %s, "LicenseText": "%s",
                          "DirEntries": [{"DirName": "{app}"}], "FileEntries": [%s]})",
                      stored ? "true" : "false", text.c_str(), files.c_str());
}

// Reads the whole setup data; returns what the reader raised, or "" and the data.
std::string ReadMessage(TInputStream &in, TSetupData *data = nullptr) {
    try {
        TSetupData read = ReadSetupData(in);
        if (data)
            *data = std::move(read);
        return "";
    } catch (const Exception &e) {
        return e.Message;
    }
}

} // namespace

TEST(FileInputStream, ReadsTheSetupDataAsMemoryDoesAndFailsAlikeWhereverTheFileIsCut) {
    for (const bool stored : {false, true}) {
        TScratchFolder folder;
        MakeSetup(Manifest(stored), folder.Path());
        const std::string fileName = folder.Sub("SETUP.0");
        const std::string bytes = ReadWholeFile(fileName);
        ASSERT_GT(bytes.size(), 3u * 65536) << stored;

        TFileInputStream file(fileName);
        TSetupData fromFile;
        ASSERT_EQ(ReadMessage(file, &fromFile), "") << stored;
        TMemoryInputStream memory(bytes);
        TSetupData fromMemory;
        ASSERT_EQ(ReadMessage(memory, &fromMemory), "") << stored;
        EXPECT_EQ(fromFile.LicenseText, fromMemory.LicenseText) << stored;
        ASSERT_EQ(fromFile.FileEntries.size(), 300u) << stored;
        EXPECT_EQ(fromFile.FileEntries[299].DestName, "{app}\\dir2\\file299.dat") << stored;
        EXPECT_EQ(fromFile.FileLocationEntries[299].StartOffset,
                  fromMemory.FileLocationEntries[299].StartOffset);
        EXPECT_EQ(file.Position(), memory.Position()) << stored;

        // Cuts inside and at the edges of framings and data: at the buffer's boundaries, in the large
        // text, and in every 25th block.
        std::set<size_t> cuts = {bytes.size() - 1};
        for (size_t boundary = 65536; boundary < bytes.size(); boundary += 65536)
            for (const size_t d : {boundary - 17, boundary - 16, boundary - 1, boundary, boundary + 1})
                cuts.insert(d);
        const std::vector<TBlockPlace> blocks = SetupBlocks(bytes);
        for (size_t i = 0; i < blocks.size(); ++i) {
            const TBlockPlace &b = blocks[i];
            if (i % 25 == 0 || b.Size > 65536)
                for (const size_t d : {size_t{0}, size_t{10}, size_t{16}, size_t{17}, b.Size / 2, b.Size - 1})
                    cuts.insert(b.Offset + d);
        }
        const std::string cutName = folder.Sub("cut.0");
        for (const size_t cut : cuts) {
            const std::string prefix = bytes.substr(0, cut);
            WriteWholeFile(cutName, prefix);
            TFileInputStream cutFile(cutName);
            TMemoryInputStream cutMemory(prefix);
            const std::string expected = ReadMessage(cutMemory);
            ASSERT_NE(expected, "") << "a cut at " << cut << " must not read";
            EXPECT_EQ(ReadMessage(cutFile), expected) << "cut at " << cut << (stored ? ", stored" : "");
        }
    }
}

TEST(FileInputStream, EveryReadAndSeekGivesTheBytesMemoryGives) {
    TScratchFolder folder;
    std::string bytes(200000, '\0');
    uint32_t x = 7;
    for (char &c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    const std::string fileName = folder.Sub("bytes.bin");
    WriteWholeFile(fileName, bytes);
    TFileInputStream file(fileName);
    TMemoryInputStream memory(bytes);
    EXPECT_EQ(file.Size(), bytes.size());

    struct TStep {
        uint64_t Seek; // ~0: read on from where the last step ended
        size_t Count;
    };
    const uint64_t on = ~uint64_t{0}, size = bytes.size();
    // Small reads, a large one, small ones again; across the buffer's edge and back into it; the
    // last bytes, past the end, everything and more; nothing at all.
    const std::vector<TStep> steps = {
        {0, 16},     {on, 100},   {on, 70000},    {on, 3},    {65530, 12},    {10, 5},
        {131071, 2}, {on, 65536}, {size - 5, 10}, {on, 4},    {size + 10, 4}, {0, size + 1},
        {100000, 0}, {on, 1},     {199999, 1},    {3, 65535},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const TStep &step = steps[i];
        if (step.Seek != on) {
            file.Seek(step.Seek);
            memory.Seek(step.Seek);
        }
        std::string fromFile(step.Count, '\x55'), fromMemory(step.Count, '\x55');
        const size_t gotFile = file.Read(fromFile.data(), step.Count);
        const size_t gotMemory = memory.Read(fromMemory.data(), step.Count);
        EXPECT_EQ(gotFile, gotMemory) << "step " << i;
        EXPECT_TRUE(fromFile == fromMemory) << "step " << i;
        EXPECT_EQ(file.Position(), memory.Position()) << "step " << i;
    }
}
