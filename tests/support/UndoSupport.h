#pragma once
// Support for the undo tests: a scratch folder, file and registry fixtures, and running a helper
// program under another Windows version.
#include <windows.h>

#include <string>

#include "undo/Undo.h"

// A fresh folder C:\undo-test-<pid>-<n>, removed with everything in it when the object goes.
class TScratchDir {
public:
    TScratchDir();
    ~TScratchDir();
    TScratchDir(const TScratchDir &) = delete;
    TScratchDir &operator=(const TScratchDir &) = delete;
    // Path + "\" + relative.
    std::string operator/(const std::string &relative) const { return Path + "\\" + relative; }
    std::string Path;
};

void WriteFileText(const std::string &path, const std::string &content);
// The file's bytes; "" when it cannot be read.
std::string ReadFileBytes(const std::string &path);
bool FileExistsNow(const std::string &path);

// A registry value's type and raw bytes; false when it is missing.
bool ReadRegValue(HKEY root, const std::string &subKey, const std::string &name, DWORD &type, std::string &data);
void WriteRegValue(HKEY root, const std::string &subKey, const std::string &name, DWORD type, const std::string &data);
bool RegKeyExists(HKEY root, const std::string &subKey);

// Runs commandLine and waits for it (at most 60 s); gives its exit code. When version is not empty,
// the program (exeName, e.g. "undo_replay.exe") sees that Windows version ("win95", "nt351" ...).
DWORD RunAndWait(const std::string &commandLine, const std::string &exeName = "", const std::string &version = "");

// Replays a saved log in the helper program undo_replay.exe, which sees the given Windows version;
// gives its exit code: 0 when the replay answered true, 1 when false.
DWORD RunUndoReplay(const std::string &logFile, TUndoMode mode, const std::string &version);
