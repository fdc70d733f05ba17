// Replaying a log that deletes 5,000 files in 100 directories, against deleting the same files and
// directories plainly, in the same run. Prints both times and their ratio (goal: at most 1.5).
#include "UndoTree.h"

int main() {
    return UndoBench::CompareWithPlainDeletion(
        "C:\\undo-bench-" + std::to_string(GetCurrentProcessId()), "replay",
        "PerformUndo of the log:", [](TUndoChanges &) {},
        [](TUndoChanges &log) { return log.PerformUndo(umRollback); });
}
