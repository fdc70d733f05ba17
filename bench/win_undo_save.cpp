// SaveToFile of 20,000 records against writing the same bytes with one WriteFile, in the same run.
#include "common/Handles.h"
#include "undo/Undo.h"

#include <windows.h>

#include "WinClock.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Reads the whole file into a string sized from GetFileSize. It serves both as the reference bytes
// and as the check on each written file.
std::string ReadAll(const std::string &path) {
    const TFileHandle file(
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    std::string bytes(GetFileSize(file.Get(), nullptr), '\0');
    DWORD read;
    ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    return bytes;
}

} // namespace

int main() {
    TUndoChanges log;
    log.AppName = "Benchmark Program";
    log.AppDir = "C:\\Program Files\\Benchmark Program";
    // Each path differs by record number, for example i = 1234 gives
    // "...\data\subfolder34\file1234.dat". Every third record passes 1 instead of 0 as the second
    // argument.
    for (int i = 0; i < 20000; ++i)
        log.Add(undoDeleteFile, i % 3 == 0 ? 1 : 0,
                {log.AppDir + "\\data\\subfolder" + std::to_string(i % 100) + "\\file" + std::to_string(i) +
                     ".dat",
                 "", "", ""});
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string saved = std::string(temp) + "undo-bench-save.dat";
    const std::string plain = std::string(temp) + "undo-bench-plain.dat";
    // This first save produces the reference bytes. Every timed SaveToFile afterwards rewrites the
    // same file.
    log.SaveToFile(saved);
    const std::string bytes = ReadAll(saved);

    // Both minima start far above any plausible time, so the first round always replaces them.
    double best[2] = {1e9, 1e9};
    for (int round = 0; round < 20; ++round) {
        double start = Now();
        {
            // The handle closes at the end of this block, before the clock is read, so the plain
            // time includes opening, writing and closing, as a save does.
            const TFileHandle file(
                CreateFileA(plain.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
            DWORD written;
            WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        }
        best[0] = std::min(best[0], Now() - start);
        start = Now();
        log.SaveToFile(saved);
        best[1] = std::min(best[1], Now() - start);
    }
    // Both files must still equal the reference after the last round. A faster but different
    // SaveToFile output is therefore reported rather than counted as a win.
    const bool same = ReadAll(saved) == bytes && ReadAll(plain) == bytes;
    DeleteFileA(saved.c_str());
    DeleteFileA(plain.c_str());
    std::printf("save 20000 records, %u bytes (best of 20)\n", static_cast<unsigned>(bytes.size()));
    std::printf("  one WriteFile of the bytes: %8.2f ms\n", best[0] * 1000);
    std::printf("  SaveToFile:                 %8.2f ms\n", best[1] * 1000);
    std::printf("  ratio: %.2f%s\n", best[1] / best[0], same ? "" : "  [the files differ]");
    std::fflush(stdout);
    // A nonzero exit code signals that the files differed, so a script can tell a wrong result
    // from a slow one.
    return same ? 0 : 1;
}
