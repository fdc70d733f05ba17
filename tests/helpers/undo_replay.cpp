// Reads an uninstall log file and replays it: undo_replay LOGFILE [rollback|uninstall]. Exits with 0
// when the replay's answer is true, 1 when it is false, 2 when the file cannot be read. Lets a test run
// a replay under another Windows version (HKCU\Software\Wine\AppDefaults\undo_replay.exe "Version").
#include "common/Handles.h"
#include "undo/Undo.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool ReadLog(const char *fileName, TUndoChanges &log) {
    const TFileHandle file(
        CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file)
        return false;
    std::vector<char> bytes(GetFileSize(file.Get(), nullptr));
    DWORD read = 0;
    if (!ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
        read != bytes.size())
        return false;
    TUndoLogHeader header;
    if (bytes.size() < sizeof(header))
        return false;
    std::memcpy(&header, bytes.data(), sizeof(header));
    if (std::memcmp(header.Signature, UndoLogSignature, sizeof(header.Signature)) != 0)
        return false;
    size_t pos = sizeof(header);
    for (uint32_t i = 0; i < header.RecordCount; ++i) {
        TUndoRecordFileHead head;
        if (bytes.size() - pos < sizeof(head))
            return false;
        std::memcpy(&head, bytes.data() + pos, sizeof(head));
        pos += sizeof(head);
        if (bytes.size() - pos < head.DataLength)
            return false;
        log.AddRaw(head.RecordType, bytes.data() + pos, head.DataLength, head.Param);
        pos += head.DataLength;
    }
    return pos == bytes.size();
}

} // namespace

int main(int argc, char **argv) {
    TUndoChanges log;
    if (argc < 2 || !ReadLog(argv[1], log)) {
        std::fprintf(stderr, "undo_replay: cannot read the log\n");
        return 2;
    }
    const bool uninstall = argc > 2 && std::strcmp(argv[2], "uninstall") == 0;
    return log.PerformUndo(uninstall ? umUninstall : umRollback) ? 0 : 1;
}
