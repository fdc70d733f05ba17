// Reading an uninstall log back: a sound file gives back what was saved; every kind of damage is
// found before anything is used, named with the record concerned, and leaves nothing read.
#include "undo/UndoLog.h"

#include "UndoSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace UndoTest;

namespace {

// The scratch folder goes away when this returns, so the bytes are handed back in memory.
std::string SavedBytes(const TUndoChanges &log) {
    TScratchDir dir;
    log.SaveToFile(dir / "unins000.dat");
    return ReadFileText(dir / "unins000.dat");
}

// Three records: 1 at offset 340 (data 7 bytes), 2 at 362 (data 12), 3 at 389 (data 3); 407 bytes.
std::string ThreeRecords() {
    TUndoChanges log;
    log.AppName = "Demo";
    log.AppDir = "C:\\Demo";
    log.AdminInstall = 1;
    log.Add(undoDeleteTree, udtIsDir, {"C:\\app"});
    log.Add(undoRegValue, 0x80000001, {"Software\\A", ""});
    log.Add(undoIniKey, 0, {"a", ""});
    return SavedBytes(log);
}

// Writes in host byte order with no bounds check; the damage cases pass offsets inside the 407
// sound bytes.
void Put32(std::string &bytes, size_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

void Put16(std::string &bytes, size_t at, uint16_t value) {
    std::memcpy(bytes.data() + at, &value, 2);
}

} // namespace

// The non-ASCII name and folder check that such text comes back from the header fields unchanged.
TEST(UndoLogRead, ASavedLogComesBackAsSaved) {
    TUndoChanges log;
    log.AppName = "演示软件 1.0";
    log.AppDir = "C:\\Program Files\\演示";
    log.AdminInstall = 1;
    log.Add(undoRunProgram, urpNoWait, {"C:\\app\\clean.exe", "/s", ""});
    log.Add(undoDeleteFile, udfSharedFile | udfRegisteredServer, {"C:\\f.dll", "", "", ""});
    log.Add(undoGroupItem, 0, {"Group", ""});
    log.Add(undoIniSection, uisOnlyIfEmpty, {"", "S"});
    log.Add(undoRegKeyTree, 0x80000002, {"Software\\Demo"});
    // A record with no data at all must read back with a zero DataLength and empty Data.
    log.AddRaw(undoRegClearValue, "", 0, 0x80000001); // no data at all
    const std::string bytes = SavedBytes(log);

    TUndoLogImage image;
    // ReadUndoLog reports through the returned check, whose Fault and Record name what failed;
    // UndoLogFaultText turns it into the message.
    const TUndoLogCheck check = ReadUndoLog(bytes.data(), bytes.size(), image);
    ASSERT_EQ(check.Fault, ulfNone) << UndoLogFaultText(check);
    EXPECT_EQ(image.AppName, log.AppName);
    EXPECT_EQ(image.AppDir, log.AppDir);
    EXPECT_EQ(image.AdminInstall, 1);
    ASSERT_EQ(image.Records.size(), log.Count());
    for (size_t i = 0; i < log.Count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(image.Records[i].RecordType, log.Records()[i].RecordType);
        EXPECT_EQ(image.Records[i].Param, log.Records()[i].Param);
        EXPECT_EQ(image.Records[i].DataLength, log.Records()[i].DataLength);
        EXPECT_EQ(image.Records[i].Data, log.Records()[i].Data);
    }

    // Loaded into a log, the records replay as the saved ones would.
    TUndoChanges loaded;
    // Load takes the image by move, so image is not used after it.
    loaded.Load(std::move(image));
    EXPECT_EQ(loaded.AppName, log.AppName);
    ASSERT_EQ(loaded.Count(), log.Count());
    // String counts from 1 here: String(1) of the second record, the delete-file one, is its first
    // string.
    EXPECT_EQ(loaded.Records()[1].String(1), "C:\\f.dll");
}

// A log with no records saves as the 340-byte header alone and still reads as sound.
TEST(UndoLogRead, AnEmptyLogIsSound) {
    TUndoChanges log;
    const std::string bytes = SavedBytes(log);
    TUndoLogImage image;
    EXPECT_EQ(ReadUndoLog(bytes.data(), bytes.size(), image).Fault, ulfNone);
    EXPECT_TRUE(image.Records.empty());
}

// Offsets follow the layout of ThreeRecords: record 2's type byte is at 362 + 12 and its length at
// 362 + 13. A length of 40 there runs its data from 377 to 417, past the 407-byte file, so record
// 2 is short; cutting to 389 + 10 leaves record 3 ten of its fifteen head bytes. A count of 5
// fails at record 4, the first missing one, and a count of 2 leaves record 3's 15 + 3 = 18 bytes
// over.
TEST(UndoLogRead, EveryKindOfDamageIsFoundAndNamed) {
    const std::string sound = ThreeRecords();
    ASSERT_EQ(sound.size(), 407u);
    struct TCase {
        const char *Name;
        std::function<void(std::string &)> Damage;
        TUndoLogFault Fault;
        uint32_t Record;
        const char *Text; // a fragment of the message
    };
    const TCase cases[] = {
        {"bad signature", [](std::string &b) { b[3] = '2'; }, ulfSignature, 0, "不是反安装日志文件"},
        {"foreign file", [](std::string &b) { b = "MZ\x90\x00 this is a program, not a log"; }, ulfSignature,
         0, "不是反安装日志文件"},
        {"empty file", [](std::string &b) { b.clear(); }, ulfSignature, 0, "不是反安装日志文件"},
        {"truncated header", [](std::string &b) { b.resize(100); }, ulfShortHeader, 0, "只有 100 字节"},
        {"name length", [](std::string &b) { b[12] = 64; }, ulfAppName, 0, "长度 64"},
        {"unterminated folder", [](std::string &b) { std::memset(b.data() + 76, 'x', 260); }, ulfAppDir, 0,
         "没有结束符"},
        {"admin flag", [](std::string &b) { b[336] = 2; }, ulfAdminFlag, 0, "管理员标志 2"},
        {"truncated record head", [](std::string &b) { b.resize(389 + 10); }, ulfShortRecord, 3,
         "第 3 条记录不完整"},
        {"truncated record data", [](std::string &b) { b.pop_back(); }, ulfShortRecord, 3,
         "第 3 条记录不完整"},
        {"count larger than the records", [](std::string &b) { Put32(b, 8, 5); }, ulfMissingRecords, 4,
         "有 5 条记录，但文件只有 3 条"},
        {"count far beyond the file", [](std::string &b) { Put32(b, 8, 0xFFFFFFFF); }, ulfMissingRecords, 4,
         "4294967295"},
        {"unknown record type", [](std::string &b) { b[362 + 12] = 10; }, ulfUnknownType, 2,
         "第 2 条记录的类型 10"},
        {"record longer than any", [](std::string &b) { Put16(b, 340 + 13, 65000); }, ulfRecordTooLong, 1,
         "65000"},
        {"a length that overruns the next record", [](std::string &b) { Put16(b, 362 + 13, 40); },
         ulfShortRecord, 2, "第 2 条记录"},
        {"bytes after the last record", [](std::string &b) { b += "xy"; }, ulfTrailingBytes, 3, "2 字节多余"},
        {"count smaller than the records", [](std::string &b) { Put32(b, 8, 2); }, ulfTrailingBytes, 2,
         "18 字节多余"},
    };
    // Each case damages a fresh copy of the sound bytes, so the cases stay independent.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        std::string bytes = sound;
        c.Damage(bytes);
        TUndoLogImage image;
        // A stale name is set first to show that a failed read leaves the image empty rather than
        // half filled.
        image.AppName = "stale";
        const TUndoLogCheck check = ReadUndoLog(bytes.data(), bytes.size(), image);
        EXPECT_EQ(check.Fault, c.Fault);
        EXPECT_EQ(check.Record, c.Record);
        EXPECT_NE(UndoLogFaultText(check).find(c.Text), std::string::npos) << UndoLogFaultText(check);
        EXPECT_TRUE(image.Records.empty());
        EXPECT_EQ(image.AppName, "");
    }
}
