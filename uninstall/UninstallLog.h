#pragma once
// The uninstaller's log: found beside the program, opened and checked as a whole before anything is
// changed, and guarded by a named mutex so that one uninstaller at a time works on it.
#include <string>

#include "common/Handles.h"
#include "undo/Undo.h"

// unins000.exe -> unins000.dat: the same folder and base name.
std::string LogFileFor(const std::string &exeFile);

// Holds the log's mutex. Create answers false when another uninstaller of the same log holds it.
class TLogMutex {
public:
    bool Create(const std::string &logFile);
    // An inherited handle of the first process, kept so that the mutex outlives it.
    void Adopt(HANDLE handle) { Mutex.Reset(handle); }
    HANDLE Get() const { return Mutex.Get(); }

private:
    TKernelHandle Mutex;
};

// Reads and checks the log into log. On any fault it shows its message (naming the file and what is
// wrong) and answers false, with nothing on the machine changed: a missing, unreadable, damaged or
// foreign file; a log of an administrative installation without administrative rights now; a log
// that others may change while this program runs with administrative rights.
bool LoadCheckedLog(const std::string &logFile, TUndoChanges &log);
