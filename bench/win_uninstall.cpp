// Uninstalling 5,000 files in 100 directories as the uninstaller does (the log read back from its file
// and checked as a whole, then replayed in uninstall mode), against deleting the same files and
// directories plainly, in the same run. Prints both times and their ratio (goal: at most 1.5).
#include "common/Handles.h"
#include "common/InstFunc.h"
#include "undo/Undo.h"
#include "undo/UndoLog.h"

#include <windows.h>

#include "WinClock.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const int DirCount = 100;
const int FilesPerDir = 50;

struct TTree {
    std::vector<std::string> Dirs;
    std::vector<std::string> Files;
};

// Creates the tree as an installation would, and saves its log as the installation would.
TTree MakeTree(const std::string &root, const std::string &logFile) {
    TTree tree;
    TUndoChanges log;
    log.AppName = "Bench";
    log.AppDir = root;
    for (int d = 0; d < DirCount; ++d) {
        const std::string dir = root + "\\dir" + std::to_string(d);
        CreateDirectoryA(dir.c_str(), nullptr);
        log.Add(undoDeleteTree, udtIsDir, {dir});
        tree.Dirs.push_back(dir);
        for (int f = 0; f < FilesPerDir; ++f) {
            const std::string file = dir + "\\file" + std::to_string(f) + ".dat";
            const TFileHandle handle(
                CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
            DWORD written;
            WriteFile(handle.Get(), "data", 4, &written, nullptr);
            log.Add(undoDeleteFile, 0, {file, "", "", ""});
            tree.Files.push_back(file);
        }
    }
    log.SaveToFile(logFile);
    return tree;
}

// What the uninstaller does with its log: read it whole, check it, replay it.
bool Uninstall(const std::string &logFile) {
    const TFileHandle file(CreateFileA(logFile.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    std::string bytes(GetFileSize(file.Get(), nullptr), '\0');
    DWORD read = 0;
    if (!ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
        read != bytes.size())
        return false;
    TUndoLogImage image;
    if (ReadUndoLog(bytes.data(), bytes.size(), image).Fault != ulfNone)
        return false;
    TUndoChanges log;
    log.Load(std::move(image));
    return log.PerformUndo(umUninstall);
}

} // namespace

int main() {
    const std::string root = "C:\\uninstall-bench-" + std::to_string(GetCurrentProcessId());
    const std::string logFile = root + ".dat";
    CreateDirectoryA(root.c_str(), nullptr);
    double best[2] = {1e9, 1e9};
    bool allGone = true;
    // Each way goes first once, so that neither profits from the other's warm-up.
    for (int round = 0; round < 2; ++round) {
        for (int way = 0; way < 2; ++way) {
            const bool uninstall = (way + round) % 2 == 1;
            const TTree tree = MakeTree(root, logFile);
            const double start = Now();
            if (uninstall) {
                allGone &= Uninstall(logFile);
            } else {
                for (auto file = tree.Files.rbegin(); file != tree.Files.rend(); ++file)
                    DeleteFileA(file->c_str());
                for (auto dir = tree.Dirs.rbegin(); dir != tree.Dirs.rend(); ++dir)
                    RemoveDirectoryA(dir->c_str());
            }
            double &time = best[uninstall ? 1 : 0];
            time = std::min(time, Now() - start);
            std::printf("  round %d %s: %.1f ms\n", round, uninstall ? "uninstall" : "plain",
                        (Now() - start) * 1000);
        }
    }
    DeleteFileA(logFile.c_str());
    DelTree(root, true, true, nullptr, {}, true);
    std::printf("uninstall %d files in %d directories (best of 2)\n", DirCount * FilesPerDir, DirCount);
    std::printf("  plain DeleteFile/RemoveDirectory:      %8.1f ms\n", best[0] * 1000);
    std::printf("  log read, checked and replayed:        %8.1f ms\n", best[1] * 1000);
    std::printf("  ratio: %.2f (goal <= 1.5)%s\n", best[1] / best[0],
                allGone ? "" : "  [replay answered false]");
    std::fflush(stdout);
    return allGone ? 0 : 1;
}
