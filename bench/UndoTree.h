#pragma once
// What the undo benchmarks share: a tree of 5,000 files in 100 directories made as an installation
// makes it, with its log, and the comparison of taking it away through the log against deleting it
// plainly, each way going first once so that neither profits from the other's warm-up.
#include "common/Handles.h"
#include "common/InstFunc.h"
#include "undo/Undo.h"

#include <windows.h>

#include "WinClock.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace UndoBench {

inline constexpr int DirCount = 100;
inline constexpr int FilesPerDir = 50;

struct TTree {
    std::vector<std::string> Dirs;
    std::vector<std::string> Files;
};

// Creates the tree under root as an installation would, and its log in the same order.
inline TTree MakeTree(const std::string &root, TUndoChanges &log) {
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

// Two rounds of both ways on a fresh tree under root: prepare runs untimed after the tree is made,
// replay is timed against plain deletion. Prints the best times and their ratio (goal: at most 1.5);
// gives the exit code (1 when a replay answered false).
inline int CompareWithPlainDeletion(const std::string &root, const char *replayName, const char *replayLine,
                                    const std::function<void(TUndoChanges &log)> &prepare,
                                    const std::function<bool(TUndoChanges &log)> &replay) {
    CreateDirectoryA(root.c_str(), nullptr);
    double best[2] = {1e9, 1e9};
    bool allGone = true;
    for (int round = 0; round < 2; ++round) {
        for (int way = 0; way < 2; ++way) {
            const bool replaying = (way + round) % 2 == 1;
            TUndoChanges log;
            const TTree tree = MakeTree(root, log);
            prepare(log);
            const double start = Now();
            if (replaying) {
                allGone &= replay(log);
            } else {
                for (auto file = tree.Files.rbegin(); file != tree.Files.rend(); ++file)
                    DeleteFileA(file->c_str());
                for (auto dir = tree.Dirs.rbegin(); dir != tree.Dirs.rend(); ++dir)
                    RemoveDirectoryA(dir->c_str());
            }
            const double time = Now() - start;
            best[replaying ? 1 : 0] = std::min(best[replaying ? 1 : 0], time);
            std::printf("  round %d %s: %.1f ms\n", round, replaying ? replayName : "plain", time * 1000);
        }
    }
    DelTree(root, true, true, nullptr, {}, true);
    std::printf("%d files in %d directories (best of 2)\n", DirCount * FilesPerDir, DirCount);
    std::printf("  plain DeleteFile/RemoveDirectory: %8.1f ms\n", best[0] * 1000);
    std::printf("  %-32s %8.1f ms\n", replayLine, best[1] * 1000);
    std::printf("  ratio: %.2f (goal <= 1.5)%s\n", best[1] / best[0],
                allGone ? "" : "  [replay answered false]");
    std::fflush(stdout);
    return allGone ? 0 : 1;
}

} // namespace UndoBench
