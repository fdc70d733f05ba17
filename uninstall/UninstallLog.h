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

// Reads and checks the log into log and answers ecSuccess. On any fault it shows its message (naming
// the file and what is wrong) and answers the exit code, with nothing on the machine changed: a
// missing or unopenable file (ecSetupDataMissing); an unreadable, damaged or foreign one
// (ecSetupDataDamaged); a log of an administrative installation without administrative rights now,
// or one that others may change while this program runs with administrative rights (ecFailed).
int LoadCheckedLog(const std::string &logFile, TUndoChanges &log);
