#pragma once
// Support for the undo and DDE tests (beside the common helpers' scratch folders and file helpers):
// registry fixtures and running a program, or a saved log's replay, under another Windows version.
#include <windows.h>

#include <cstdint>
#include <string>

#include "CommonTestSupport.h"
#include "undo/Undo.h"

namespace UndoTest {

using CommonTest::ReadFileText;
using CommonTest::TScratchDir;
using CommonTest::WriteFileText;

bool FileExistsNow(const std::string &path);

// The 4 little-endian bytes of a REG_DWORD.
inline std::string DwordBytes(uint32_t value) {
    return std::string(reinterpret_cast<const char *>(&value), 4);
}

// A registry value's type and raw bytes; false when it is missing.
bool ReadRegValue(HKEY root, const std::string &subKey, const std::string &name, DWORD &type,
                  std::string &data);
void WriteRegValue(HKEY root, const std::string &subKey, const std::string &name, DWORD type,
                   const std::string &data);
bool RegKeyExists(HKEY root, const std::string &subKey);

// Runs commandLine and waits for it (at most 120 s), handling this thread's messages meanwhile; gives
// its exit code. When version is not empty, the program (exeName, e.g. "undo_replay.exe") sees that
// Windows version ("win95", "nt351" ...); when desktop is given, the program runs on it.
DWORD RunAndWait(const std::string &commandLine, const std::string &exeName = "",
                 const std::string &version = "", const char *desktop = nullptr);

// Reads a saved uninstall log file (header and records) into log; false when it is not one.
bool ReadUndoLogFile(const std::string &fileName, TUndoChanges &log);

// Replays a saved log in the helper program undo_replay.exe, which sees the given Windows version;
// gives its exit code: 0 when the replay answered true, 1 when false.
DWORD RunUndoReplay(const std::string &logFile, TUndoMode mode, const std::string &version);

} // namespace UndoTest
