// Reads an uninstall log file and replays it: undo_replay LOGFILE [rollback|uninstall]. Exits with 0
// when the replay's answer is true, 1 when it is false, 2 when the file cannot be read. Lets a test run
// a replay under another Windows version (HKCU\Software\Wine\AppDefaults\undo_replay.exe "Version").
#include "UndoSupport.h"
#include "undo/Undo.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    TUndoChanges log;
    if (argc < 2 || !UndoTest::ReadUndoLogFile(argv[1], log)) {
        std::fprintf(stderr, "undo_replay: cannot read the log\n");
        return 2;
    }
    const bool uninstall = argc > 2 && std::strcmp(argv[2], "uninstall") == 0;
    return log.PerformUndo(uninstall ? umUninstall : umRollback) ? 0 : 1;
}
