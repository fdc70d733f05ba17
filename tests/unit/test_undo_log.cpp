// The undo log in memory and as the uninstall log file, byte for byte.
#include "undo/Undo.h"

#include "common/Exceptions.h"

#include "UndoSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace UndoTest;

namespace {

// Reads four bytes at an offset in host byte order; memcpy avoids an unaligned read, and callers
// check first that the offset lies within b.
uint32_t U32(const std::string &b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

uint16_t U16(const std::string &b, size_t at) {
    uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

// Saves into the scratch folder and reads the file back, so the checks see the bytes on disk; each
// call overwrites the same unins000.dat.
std::string Saved(const TUndoChanges &log, const TScratchDir &dir) {
    const std::string file = dir / "unins000.dat";
    log.SaveToFile(file);
    return ReadFileText(file);
}

} // namespace

// The header is 340 bytes: an 8-byte signature, the record count at 8, a 64-byte name field at 12,
// a 260-byte folder field at 76 and the admin flag at 336. Each record then has a 15-byte head
// (two zero words, the parameter, a type byte and a 16-bit data length) before its strings, each
// ended by a zero byte.
TEST(UndoLog, EveryRecordTypeIsSavedByteForByte) {
    struct TCase {
        TUndoRecordType Type;
        uint32_t Param;
        std::vector<std::string> Strings;
        std::string Data;
    };
    const std::vector<TCase> cases = {
        {undoRunProgram, 1, {"C:\\app\\clean.exe", "/s", ""}, std::string("C:\\app\\clean.exe\0/s\0\0", 21)},
        {undoDeleteTree, 18, {"C:\\app"}, std::string("C:\\app\0", 7)},
        {undoDeleteFile,
         1 | 4 | 8 | 16 | 32,
         {"C:\\f.ttf", "C:\\is-1.tmp", "字体", "f.ttf"},
         std::string("C:\\f.ttf\0C:\\is-1.tmp\0字体\0f.ttf\0", 32)},
        {undoGroupItem, 0, {"My Group", ""}, std::string("My Group\0\0", 10)},
        {undoIniKey, 0, {"", "Section", "Key"}, std::string("\0Section\0Key\0", 13)},
        {undoIniSection, 1, {"C:\\a.ini", "S"}, std::string("C:\\a.ini\0S\0", 11)},
        {undoRegKeyTree, 0x80000000, {"CLSID\\{x}"}, std::string("CLSID\\{x}\0", 10)},
        {undoRegClearValue, 0x80000001, {"Software\\A", "V"}, std::string("Software\\A\0V\0", 13)},
        {undoRegKeyIfEmpty, 0x80000002, {"Software\\A"}, std::string("Software\\A\0", 11)},
        {undoRegValue, 0x80000002, {"Software\\A", ""}, std::string("Software\\A\0\0", 12)},
        {undoIniKey, 0, {"a", ""}, std::string("a\0\0", 3)},
    };
    TUndoChanges log;
    log.AppName = "My Program 1.0";
    log.AppDir = "C:\\Program Files\\My Program";
    log.AdminInstall = 1;
    for (const TCase &c : cases)
        log.Add(c.Type, c.Param, c.Strings);

    TScratchDir dir;
    const std::string b = Saved(log, dir);
    ASSERT_GE(b.size(), 340u);
    EXPECT_EQ(b.substr(0, 8), std::string("u111-32\x1A", 8));
    EXPECT_EQ(U32(b, 8), cases.size());
    // The name field begins with its length byte: 0x0E for the 14 bytes of My Program 1.0, then 64
    // - 15 zero bytes.
    EXPECT_EQ(b.substr(12, 64), std::string("\x0EMy Program 1.0") + std::string(64 - 15, '\0'));
    EXPECT_EQ(b.substr(76, 260), log.AppDir + std::string(260 - log.AppDir.size(), '\0'));
    EXPECT_EQ(b.substr(336, 4), std::string("\1\0\0\0", 4));

    // Steps from head to head by 15 plus the data length; ending exactly at the file's end shows
    // nothing follows the last record.
    size_t at = 340;
    for (const TCase &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Type));
        ASSERT_LE(at + 15, b.size());
        EXPECT_EQ(U32(b, at), 0u);
        EXPECT_EQ(U32(b, at + 4), 0u);
        EXPECT_EQ(U32(b, at + 8), c.Param);
        EXPECT_EQ(static_cast<uint8_t>(b[at + 12]), c.Type);
        EXPECT_EQ(U16(b, at + 13), c.Data.size());
        EXPECT_EQ(b.substr(at + 15, c.Data.size()), c.Data);
        at += 15 + c.Data.size();
    }
    EXPECT_EQ(at, b.size());
}

// Only 64985 data bytes of a longer record reach the file; the next record still starts where the
// head says, and memory keeps every byte for the replay.
TEST(UndoLog, LongRecordIsCutInTheFileOnly) {
    TUndoChanges log;
    std::string big(65000, 'x');
    big.back() = '\0';
    log.AddRaw(undoDeleteTree, big.data(), big.size(), 2);
    log.Add(undoRegValue, 0x80000001, {"Software\\After", "V"});
    // The file length is the in-memory one cut to 64985, which with the 15-byte head makes 65000
    // bytes.
    ASSERT_EQ(log.Records().front().Data.size(), 65000u);
    EXPECT_EQ(log.Records().front().DataLength, 64985u);

    TScratchDir dir;
    const std::string b = Saved(log, dir);
    EXPECT_EQ(U16(b, 340 + 13), 64985u);
    const size_t next = 340 + 15 + 64985;
    // 17 is Software\After (14 bytes), a zero, V and a zero.
    ASSERT_EQ(b.size(), next + 15 + 17);
    EXPECT_EQ(U32(b, next + 8), 0x80000001u);
    EXPECT_EQ(static_cast<uint8_t>(b[next + 12]), undoRegValue);
    EXPECT_EQ(b.substr(next + 15), std::string("Software\\After\0V\0", 17));
}

// The name keeps at most 63 bytes after its length byte and the folder at most 259, so a zero
// always ends it: names of 100 and 63 bytes give the same field, as do folders of 300 and 259;
// empty texts leave both fields zero.
TEST(UndoLog, HeaderTextsAreCutToTheirFields) {
    struct TCase {
        std::string AppName;
        std::string AppDir;
        std::string NameField;
        std::string DirField;
    };
    const TCase cases[] = {
        {std::string(100, 'n'), std::string(300, 'd'), '\x3F' + std::string(63, 'n'),
         std::string(259, 'd') + std::string(1, '\0')},
        {std::string(63, 'n'), std::string(259, 'd'), '\x3F' + std::string(63, 'n'),
         std::string(259, 'd') + std::string(1, '\0')},
        {"", "", std::string(64, '\0'), std::string(260, '\0')},
    };
    TScratchDir dir;
    for (const TCase &c : cases) {
        TUndoChanges log;
        log.AppName = c.AppName;
        log.AppDir = c.AppDir;
        const std::string b = Saved(log, dir);
        ASSERT_EQ(b.size(), 340u) << "a log without records is its header alone";
        EXPECT_EQ(U32(b, 8), 0u);
        EXPECT_EQ(b.substr(12, 64), c.NameField);
        EXPECT_EQ(b.substr(76, 260), c.DirField);
        EXPECT_EQ(b.substr(336, 4), std::string(4, '\0'));
    }
}

// Clear resets the header fields as well as the records.
TEST(UndoLog, ClearEmptiesEverything) {
    TUndoChanges log;
    log.AppName = "A";
    log.AppDir = "C:\\A";
    log.AdminInstall = 1;
    log.Add(undoIniKey, 0, {"", "s", "k"});
    log.Clear();
    EXPECT_EQ(log.Count(), 0u);
    EXPECT_TRUE(log.AppName.empty());
    EXPECT_TRUE(log.AppDir.empty());
    EXPECT_EQ(log.AdminInstall, 0);
}

TEST(UndoLog, SaveFailureRaisesTheInputOutputError) {
    TUndoChanges log;
    log.Add(undoIniKey, 0, {"", "s", "k"});
    TScratchDir dir;
    try {
        // The missing subfolder makes the save fail; EInOutError carries the Windows
        // path-not-found code.
        log.SaveToFile(dir / "missing\\unins000.dat");
        FAIL() << "saved into a missing folder";
    } catch (const EInOutError &e) {
        EXPECT_EQ(e.ErrorCode, ERROR_PATH_NOT_FOUND);
    }
}

// AddIfDoesntExist compares bytes exactly, so c:\A is kept beside C:\a and the empty text is kept
// like any other; Add appends even a duplicate.
TEST(SimpleStringList, KeepsTheOrderAndAddsEachTextOnce) {
    TSimpleStringList list;
    for (const char *s : {"C:\\a", "C:\\b", "C:\\a", "c:\\A", "C:\\目录", "C:\\目录", ""})
        list.AddIfDoesntExist(s);
    // Byte for byte: another case is another text (the shell is told of each directory once).
    EXPECT_EQ(std::vector<std::string>(list.begin(), list.end()),
              (std::vector<std::string>{"C:\\a", "C:\\b", "c:\\A", "C:\\目录", ""}));
    EXPECT_TRUE(list.Contains(""));
    EXPECT_FALSE(list.Contains("C:\\B"));
    list.Add("C:\\a");
    EXPECT_EQ(list.Count(), 6u);
    EXPECT_EQ(list[5], "C:\\a");
    for (int i = 0; i < 1000; ++i)
        list.Add(std::to_string(i));
    // Index 1005 is the six earlier entries plus 999 more: the last one added.
    EXPECT_EQ(list[1005], "999");

    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_FALSE(list.Contains("C:\\a"));
    list.AddIfDoesntExist("C:\\a");
    // After Clear nothing counts as present, so the same text is added again.
    EXPECT_EQ(list.Count(), 1u);
}
