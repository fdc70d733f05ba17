#pragma once
// Reading an uninstall log file back: the whole file is checked before any of it is used, so that a
// damaged or foreign file is refused as a whole and nothing is undone from half a log. Needs no
// Win32, so that it can be fuzzed on its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "undo/Undo.h"

// What was wrong with a log file, in the order the reader meets the faults.
enum TUndoLogFault : uint8_t {
    ulfNone,
    ulfShortHeader,    // shorter than the header
    ulfSignature,      // not an uninstall log at all
    ulfAppName,        // the product name's length byte is out of range
    ulfAppDir,         // the application directory is not terminated within its field
    ulfAdminFlag,      // the administrative flag is neither 0 nor 1
    ulfShortRecord,    // a record's head or data runs past the end of the file
    ulfMissingRecords, // the file ends before the count of records is reached
    ulfRecordTooLong,  // a record's data length is above what a log ever holds
    ulfUnknownType,    // a record type this program does not know
    ulfTrailingBytes,  // bytes after the last counted record
};

struct TUndoLogCheck {
    TUndoLogFault Fault = ulfNone;
    uint32_t Record = 0; // the record concerned, from 1
    uint64_t Value = 0;  // the offending number (a length, a type, a count of bytes)
    uint64_t Found = 0;  // ulfMissingRecords: how many records the file holds
};

// The contents of a log file.
struct TUndoLogImage {
    std::string AppName;
    std::string AppDir;
    uint8_t AdminInstall = 0;
    std::vector<TUndoRecord> Records; // oldest first
};

// Checks the whole image and, only when it is sound, fills image; otherwise image stays empty.
TUndoLogCheck ReadUndoLog(const void *data, size_t size, TUndoLogImage &image);
// The fault as one sentence of the program's language.
std::string UndoLogFaultText(const TUndoLogCheck &check);
