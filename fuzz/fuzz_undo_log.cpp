// libFuzzer target: the uninstall log reader over arbitrary bytes. Whatever the input, the reader
// answers with a fault or with records that lie within the input; a crash, a sanitizer report or an
// escaping exception is a finding. A sound answer is checked against the bytes it came from.
#include "undo/UndoLog.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    TUndoLogImage image;
    const TUndoLogCheck check = ReadUndoLog(data, size, image);
    if (check.Fault != ulfNone) {
        if (!image.Records.empty() || UndoLogFaultText(check).empty())
            std::abort();
        return 0;
    }
    // Header plus every record's head and data must add up to the whole input.
    size_t total = sizeof(TUndoLogHeader);
    for (const TUndoRecord &record : image.Records) {
        if (record.Data.size() != record.DataLength || record.DataLength > MaxUndoDataLength ||
            record.RecordType > undoRegValue)
            std::abort();
        total += sizeof(TUndoRecordFileHead) + record.DataLength;
    }
    if (total != size || image.AppName.size() > 63 || image.AppDir.size() > 259 || image.AdminInstall > 1)
        std::abort();
    return 0;
}
