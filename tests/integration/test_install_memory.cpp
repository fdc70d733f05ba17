// A big file goes from its slice to its destination through fixed buffers: the installation's peak
// working set grows by far less than the file's size. A program of its own, so that nothing else has
// raised the peak before.
#include <gtest/gtest.h>

#include <windows.h>
// after windows.h, which it needs
#include <psapi.h>

#include "InstallSupport.h"
#include "ScriptedAnswers.h"
#include "StartupKit.h"
#include "common/CmnFunc2.h"
#include "common/Handles.h"
#include "install/Install.h"
#include "startup/Main.h"

namespace {

PROCESS_MEMORY_COUNTERS Memory() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    EXPECT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters));
    return counters;
}

TEST(InstallMemory, ABigFileIsStreamedNotHeld) {
    constexpr size_t ChunkSize = 1 << 20;
    constexpr size_t FileSize = 64 * ChunkSize;
    TScratchFolder scratch;
    const std::string source = scratch.Sub("source"), app = scratch.Sub("app");
    CreateDirectoryA(source.c_str(), nullptr);
    CreateDirectoryA(app.c_str(), nullptr);
    {
        // Written a chunk at a time: this program must not hold the file either.
        TFileHandle file(
            CreateFileA((source + "\\big.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        ASSERT_TRUE(file);
        std::string chunk(ChunkSize, '\0');
        for (size_t i = 0; i < FileSize / ChunkSize; ++i) {
            for (size_t j = 0; j < chunk.size(); ++j)
                chunk[j] = static_cast<char>((j * 31 + i * 7 + (j >> 12)) & 0xFF);
            DWORD written = 0;
            ASSERT_TRUE(WriteFile(file.Get(), chunk.data(), ChunkSize, &written, nullptr) &&
                        written == ChunkSize);
        }
    }
    MakeSetup("{\"FileEntries\": [{\"DestName\": \"{app}\\\\big.bin\", \"Source\": \"big.bin\"}]}", source,
              "--slice-size 50000");
    LoadTestSetup(source, app);
    ASSERT_GT(SetupData.FileLocationEntries[0].LastDisk, SetupData.FileLocationEntries[0].FirstDisk);

    TScriptedAnswers noQuestions;
    TDiskDialogUser noDiskDialog;
    TRecordingProgress progress;
    TInstaller installer(progress);
    const size_t before = Memory().WorkingSetSize;
    installer.CopyFiles();
    const size_t peak = Memory().PeakWorkingSetSize;

    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExA((app + "\\big.bin").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, FileSize);
    EXPECT_EQ(progress.Position, CompressedTotal());
    EXPECT_LT(peak - std::min(peak, before), 16u << 20) << "peak " << peak << ", before " << before;
}

} // namespace
