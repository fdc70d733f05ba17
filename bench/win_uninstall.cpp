// Uninstalling 5,000 files in 100 directories as the uninstaller does (the log read back from its file
// and checked as a whole, then replayed in uninstall mode), against deleting the same files and
// directories plainly, in the same run. Prints both times and their ratio (goal: at most 1.5).
#include "UndoTree.h"
#include "undo/UndoLog.h"

namespace {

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
    const int result = UndoBench::CompareWithPlainDeletion(
        root, "uninstall", "log read, checked and replayed:",
        [&](TUndoChanges &log) {
            // Saved as the installation saves it; the uninstaller starts from the file.
            log.AppName = "Bench";
            log.AppDir = root;
            log.SaveToFile(logFile);
        },
        [&](TUndoChanges &) { return Uninstall(logFile); });
    DeleteFileA(logFile.c_str());
    return result;
}
