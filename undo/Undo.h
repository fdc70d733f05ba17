#pragma once
// The undo log: every change the installation makes is recorded as one record, saved as the
// uninstall log file after a successful installation, or replayed newest first to take the changes
// back when the installation fails.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

enum TUndoRecordType : uint8_t {
    undoRunProgram = 0,    // file name, parameters, working directory; Param bit 0: do not wait
    undoDeleteTree = 1,    // path; Param: udt* bits
    undoDeleteFile = 2,    // file, temporary name, font name, font file value; Param: udf* bits
    undoGroupItem = 3,     // Program Manager group, item (empty: the group itself)
    undoIniKey = 4,        // INI file (empty: WIN.INI), section, key
    undoIniSection = 5,    // INI file (empty: WIN.INI), section; Param bit 0: only if empty
    undoRegKeyTree = 6,    // sub key; Param: the root key
    undoRegClearValue = 7, // sub key, value name; Param: the root key
    undoRegKeyIfEmpty = 8, // sub key; Param: the root key
    undoRegValue = 9,      // sub key, value name; Param: the root key
};

// Param bits of undoDeleteTree.
constexpr uint32_t udtUninstallOnly = 1;
constexpr uint32_t udtIsDir = 2;
constexpr uint32_t udtDeleteFiles = 4;
constexpr uint32_t udtDeleteSubdirs = 8;
constexpr uint32_t udtNotifyShell = 16;
// Param bits of undoDeleteFile.
constexpr uint32_t udfExistedBefore = 1;
constexpr uint32_t udfFont = 4;
constexpr uint32_t udfSharedFile = 8;
constexpr uint32_t udfRegisteredServer = 16;
constexpr uint32_t udfNotifyShell = 32;
// Param bit of undoRunProgram and undoIniSection.
constexpr uint32_t urpNoWait = 1;
constexpr uint32_t uisOnlyIfEmpty = 1;

// At most this many data bytes of one record reach the file, so that a record's head and data stay
// within 65000 bytes; all of them are kept in memory.
constexpr uint16_t MaxUndoDataLength = 64985;

// The file's fixed part. Packed: the file has no padding whatever the build.
#pragma pack(push, 1)
struct TUndoLogHeader {
    char Signature[8]; // "u111-32" and 0x1A
    uint32_t RecordCount;
    uint8_t AppNameLength; // AppName as a length-prefixed text of at most 63 bytes
    char AppName[63];
    char AppDir[260]; // zero-terminated, at most 259 bytes
    uint8_t AdminInstall;
    uint8_t Reserved[3];
};
// A record's head in the file; the link words carry no meaning there and are written as zero.
struct TUndoRecordFileHead {
    uint32_t PrevLink;
    uint32_t NextLink;
    uint32_t Param;
    uint8_t RecordType;
    uint16_t DataLength;
};
#pragma pack(pop)
static_assert(sizeof(TUndoLogHeader) == 340);
static_assert(sizeof(TUndoRecordFileHead) == 15);

inline constexpr char UndoLogSignature[8] = {'u', '1', '1', '1', '-', '3', '2', 0x1A};

struct TUndoRecord {
    uint32_t Param = 0;
    uint8_t RecordType = 0;
    uint16_t DataLength = 0; // as saved: the data's length capped at MaxUndoDataLength
    std::vector<char> Data;  // every data byte passed in

    // String n (from 1) of the data: the bytes after the (n-1)th zero byte up to the next one.
    std::string String(int n) const;
};

// A plain list of texts in the order they were added; AddIfDoesntExist compares byte for byte.
class TSimpleStringList {
public:
    void Add(const std::string &s);
    void AddIfDoesntExist(const std::string &s);
    void Clear();
    bool Contains(const std::string &s) const;
    size_t Count() const { return Items.size(); }
    const std::string &operator[](size_t i) const { return Items[i]; }
    auto begin() const { return Items.begin(); }
    auto end() const { return Items.end(); }

private:
    std::vector<std::string> Items;
};

// Rollback takes back a failed installation; uninstall is how the uninstaller replays the same log.
enum TUndoMode { umRollback = 0, umUninstall = 1 };

// What an uninstall replay had to leave on the machine, in the order it met them.
struct TUndoLeftovers {
    std::vector<std::string> FilesInUse;      // could not be deleted
    std::vector<std::string> KeptSharedFiles; // no longer counted, kept at the user's answer
    std::vector<std::string> Dirs;            // recorded for removal, not removed (not empty then)
    bool Empty() const { return FilesInUse.empty() && KeptSharedFiles.empty() && Dirs.empty(); }
};

struct TUndoLogImage;

class TUndoChanges {
public:
    TUndoChanges() = default;
    TUndoChanges(const TUndoChanges &) = delete;
    TUndoChanges &operator=(const TUndoChanges &) = delete;

    // Appends a record whose data is the strings, each followed by one zero byte.
    void Add(TUndoRecordType recordType, uint32_t param, std::initializer_list<std::string> strings);
    void Add(TUndoRecordType recordType, uint32_t param, const std::vector<std::string> &strings);
    void AddRaw(uint8_t recordType, const void *data, size_t length, uint32_t param);
    // Frees every record and empties AppName, AppDir and AdminInstall.
    void Clear();
    // Writes the uninstall log file; a failed file operation raises EInOutError.
    void SaveToFile(const std::string &fileName) const;
    // Replaces the whole log by one read back from a file (ReadUndoLog).
    void Load(TUndoLogImage &&image);
    // Replays the log newest first, consuming every record; false when something could not be
    // taken back. A call made while a replay of this log is running raises the silent abort.
    bool PerformUndo(TUndoMode mode);
    // Called after each record of a replay, with how many are done and how many there were.
    std::function<void(size_t done, size_t total)> OnRecordDone;
    // Filled by an uninstall replay.
    TUndoLeftovers Leftovers;

    // Oldest first.
    const std::vector<TUndoRecord> &Records() const { return RecordList; }
    size_t Count() const { return RecordList.size(); }

    std::string AppName;
    std::string AppDir;
    uint8_t AdminInstall = 0;

private:
    std::vector<TUndoRecord> RecordList;
    bool Replaying = false;
};
