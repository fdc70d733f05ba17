// Replaying a log that deletes 5,000 files in 100 directories, against deleting the same files and
// directories plainly, in the same run. Prints both times and their ratio (goal: at most 1.5).
#include "common/Handles.h"
#include "common/InstFunc.h"
#include "undo/Undo.h"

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

// Creates the tree as an installation would, and its log in the same order.
TTree MakeTree(const std::string &root, TUndoChanges &log) {
    TTree tree;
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
    return tree;
}

} // namespace

int main() {
    const std::string root = "C:\\undo-bench-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(root.c_str(), nullptr);
    double best[2] = {1e9, 1e9};
    bool allGone = true;
    // Each way goes first once, so that neither profits from the other's warm-up.
    for (int round = 0; round < 2; ++round) {
        for (int way = 0; way < 2; ++way) {
            const bool replay = (way + round) % 2 == 1;
            TUndoChanges log;
            const TTree tree = MakeTree(root, log);
            const double start = Now();
            if (replay) {
                allGone &= log.PerformUndo(umRollback);
            } else {
                for (auto file = tree.Files.rbegin(); file != tree.Files.rend(); ++file)
                    DeleteFileA(file->c_str());
                for (auto dir = tree.Dirs.rbegin(); dir != tree.Dirs.rend(); ++dir)
                    RemoveDirectoryA(dir->c_str());
            }
            double &time = best[replay ? 1 : 0];
            time = std::min(time, Now() - start);
            std::printf("  round %d %s: %.1f ms\n", round, replay ? "replay" : "plain",
                        (Now() - start) * 1000);
        }
    }
    DelTree(root, true, true, nullptr, {}, true);
    std::printf("delete %d files in %d directories (best of 2)\n", DirCount * FilesPerDir, DirCount);
    std::printf("  plain DeleteFile/RemoveDirectory: %8.1f ms\n", best[0] * 1000);
    std::printf("  PerformUndo of the log:          %8.1f ms\n", best[1] * 1000);
    std::printf("  ratio: %.2f (goal <= 1.5)%s\n", best[1] / best[0],
                allGone ? "" : "  [replay answered false]");
    std::fflush(stdout);
    return allGone ? 0 : 1;
}
