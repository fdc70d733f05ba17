// INI entries and registry entries against the Wine prefix's real INI files and registry: what each
// flag and value type writes, the undo records it asks for, what the rollback leaves, and a write that
// fails offered as Abort/Retry/Ignore.
#include "install/Install.h"

#include "common/CmnFunc2.h"
#include "common/Exceptions.h"
#include "common/Handles.h"
#include "startup/Main.h"

#include "InstallStepsSupport.h"
#include "ScriptedAnswers.h"
#include "UndoSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

using namespace InstallTest;
using UndoTest::ReadRegValue;
using UndoTest::RegKeyExists;
using UndoTest::WriteRegValue;

namespace {

// Parent of every key the registry tests write, under both HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE. The fixture gives it a default value so the key exists before each test, and
// deletes it with all its subkeys afterwards.
const char *const TestKey = "Software\\HsStepsTest";
// Closing sentence of every Abort/Retry/Ignore message about an INI or registry entry. The
// expected texts join it to the error after a blank line ("\r\n\r\n").
const char *const Instruction = "单击“重试”再尝试，“忽略”放弃这个项目，或“中止”取消安装。";

// A section's keys and values as "k=v;k2=v2"; "" when it is empty or missing.
std::string SectionText(const std::string &file, const std::string &section) {
    // Zero-filled, so a call that copies nothing still reads as an empty list. 4096 bytes is more
    // than any section these tests write.
    char buf[4096] = {};
    // An empty file name selects WIN.INI through GetProfileSectionA. Any other name reads that INI
    // file. n is the number of characters copied.
    const DWORD n = file.empty() ? GetProfileSectionA(section.c_str(), buf, sizeof buf)
                                 : GetPrivateProfileSectionA(section.c_str(), buf, sizeof buf, file.c_str());
    std::string text;
    // The API returns "key=value" strings, each ending in its own null, with an extra null after
    // the last. Stepping strlen+1 reaches the next string, and an empty string or the count n ends
    // the walk. For example, "a=1\0b=2\0\0" gives "a=1;b=2".
    for (const char *p = buf; p < buf + n && *p; p += std::strlen(p) + 1)
        text += std::string(text.empty() ? "" : ";").append(p);
    return text;
}

// A key's REG_SZ values as "name=text;..." sorted by name; "<none>" when the key is missing.
std::string KeyText(HKEY root, const std::string &subKey) {
    TRegKey key;
    if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ, key.Put()) != ERROR_SUCCESS)
        return "<none>";
    std::vector<std::string> values;
    // Value indexes are enumerated from 0 until RegEnumValueA stops succeeding. No more items and
    // any other failure both end the list.
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD nameLength = sizeof name;
        // data is zeroed and size leaves its last byte unused, so the text below always ends in a
        // null. Appending data as a C string drops a REG_SZ's own terminator.
        char data[256] = {};
        DWORD size = sizeof data - 1;
        if (RegEnumValueA(key.Get(), i, name, &nameLength, nullptr, nullptr, reinterpret_cast<BYTE *>(data),
                          &size) != ERROR_SUCCESS)
            break;
        // nameLength now holds the name's length without its null. The unnamed default value has
        // length 0 and shows as "=text", as in the "default" case's "=new".
        values.push_back(std::string(name, nameLength) + "=" + data);
    }
    // Sorting makes the text independent of the order in which the registry enumerates values.
    std::sort(values.begin(), values.end());
    std::string text;
    for (const std::string &v : values)
        text += std::string(text.empty() ? "" : ";").append(v);
    return text;
}

// Every test starts with an existing application directory and TestKey present under both roots.
// It counts the step's calls to OnProcessEvents in CancelPoints.
class InstallEntries : public InstallStepTest {
protected:
    InstallEntries() {
        CommonTest::MakeDir(AppDir);
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
            WriteRegValue(root, TestKey, "", REG_SZ, "root");
        // One call per cancel point. The INI test expects one per entry and the registry test
        // expects none.
        Installer.OnProcessEvents = [this](int) { ++CancelPoints; };
    }
    // Also removes the HKEY_CLASSES_ROOT key that the registry test writes, in case its rollback
    // did not run.
    ~InstallEntries() override {
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
            RegDeleteKeyIncludingSubkeys(root, TestKey);
        RegDeleteKeyIncludingSubkeys(HKEY_CLASSES_ROOT, "HsStepsTest.ext");
    }
    int CancelPoints = 0;
};

} // namespace

// Each INI flag: what is written, the records in their order (s: section, e: section if empty,
// k: key), and what the rollback leaves.
TEST_F(InstallEntries, IniEntriesByFlag) {
    // Short names for the INI flags, so each table row fits on one line.
    const uint8_t HasValue = inoHasValue, IfAbsent = inoCreateKeyIfAbsent, DelKey = inoUninstallDeleteKey,
                  DelSection = inoUninstallDeleteSection, IfEmpty = inoUninstallDeleteSectionIfEmpty;
    // Before is one "key=value" written to the section first, or "" for nothing. Written and
    // AfterRollback are SectionText results, with <app> standing for the application directory.
    // Records is a string of letters, one undo record each.
    const struct {
        const char *File; // "" is WIN.INI
        const char *Section, *Key, *Value;
        uint8_t Options;
        const char *Before, *Written, *Records, *AfterRollback;
    } cases[] = {
        {"{app}\\a.ini", "plain", "k", "v", HasValue, "", "k=v", "", "k=v"},
        {"{app}\\a.ini", "expanded", "k", "{app}\\x", HasValue | DelKey, "", "k=<app>\\x", "k", ""},
        {"{app}\\a.ini", "present", "k", "v", HasValue | IfAbsent | DelKey, "k=old", "k=old", "k", ""},
        {"{app}\\a.ini", "absent", "k", "v", HasValue | IfAbsent, "other=1", "other=1;k=v", "",
         "other=1;k=v"},
        {"{app}\\a.ini", "novalue", "k", "v", DelSection, "other=1", "other=1", "s", ""},
        {"{app}\\a.ini", "nokey", "", "v", HasValue | DelKey | DelSection | IfEmpty, "other=1", "other=1",
         "se", ""},
        {"{app}\\a.ini", "all", "k", "v", HasValue | DelKey | DelSection | IfEmpty, "", "k=v", "sek", ""},
        {"{app}\\a.ini", "kept", "k", "v", HasValue | DelKey | IfEmpty, "other=1", "other=1;k=v", "ek",
         "other=1"},
        {"", "HsStepsTest", "k", "v", HasValue | IfEmpty | DelKey, "", "k=v", "ek", ""},
    };
    // An empty name stays empty, so SectionText and SetIniString work on WIN.INI. Any other name
    // has {app} expanded.
    const auto fileOf = [&](const char *file) { return *file ? ExpandConstants(file) : std::string(); };
    // Puts AppDir in place of "<app>" in an expected text. For example, "k=<app>\\x" becomes "k="
    // + AppDir + "\\x".
    const auto text = [&](const char *t) {
        std::string s = t;
        StringChange(s, "<app>", AppDir);
        return s;
    };
    // Expected records follow the entries' order and, within an entry, the order of its letters.
    std::vector<TRecord> expected;
    for (const auto &c : cases) {
        const std::string file = fileOf(c.File);
        // The preset pair is split at its first '='. For example, "other=1" writes key "other"
        // with value "1".
        if (*c.Before) {
            const std::string before = c.Before;
            const size_t eq = before.find('=');
            SetIniString(c.Section, before.substr(0, eq), before.substr(eq + 1), file);
        }
        // All entries are added first and run in a single CreateIniEntries call below, so records
        // from different cases interleave in table order.
        SetupData.IniEntries.push_back({c.File, c.Section, c.Key, c.Value, 0, 0, c.Options});
        // 'k' expects an undoIniKey naming file, section and key. 's' expects an undoIniSection
        // with parameter 0, and 'e' the same record with uisOnlyIfEmpty.
        for (const char *r = c.Records; *r; ++r)
            expected.push_back(
                *r == 'k' ? TRecord{undoIniKey, 0, {file, c.Section, c.Key}}
                          : TRecord{undoIniSection, *r == 'e' ? uisOnlyIfEmpty : 0, {file, c.Section}});
    }
    // An empty script: the step is expected to show no message box.
    TScriptedAnswers noQuestions;
    Installer.CreateIniEntries();
    for (const auto &c : cases)
        EXPECT_EQ(SectionText(fileOf(c.File), c.Section), text(c.Written)) << c.Section;
    EXPECT_EQ(Records(Installer.UndoLog), expected);
    // One cancel point per INI entry, nine in all.
    EXPECT_EQ(CancelPoints, int(std::size(cases)));
    // The progress gauge reaches 1000 once every entry has been written.
    EXPECT_EQ(Progress.Position, 1000);

    // The records are replayed. For example, in "kept" the key k is deleted but the section still
    // holds other=1, so the section-if-empty record leaves it.
    EXPECT_TRUE(Installer.UndoLog.PerformUndo(umRollback));
    for (const auto &c : cases)
        EXPECT_EQ(SectionText(fileOf(c.File), c.Section), text(c.AfterRollback)) << c.Section;
}

// An INI file that cannot be written: the question names the file; Retry writes again, Ignore gives
// the key up but keeps its records, Abort cancels the installation.
TEST_F(InstallEntries, AnIniWriteThatFailsIsAskedAbout) {
    // The folder does not exist, so writing b.ini fails until something creates it.
    const std::string folder = AppDir + "\\missing";
    const std::string file = folder + "\\b.ini";
    const struct {
        int Answer;
        const char *Written;
        size_t Records;
    } cases[] = {{IDIGNORE, "", 1}, {IDRETRY, "k=v", 1}, {IDABORT, "", 0}};
    for (const auto &c : cases) {
        SetupData.IniEntries = {
            {"{app}\\missing\\b.ini", "s", "k", "v", 0, 0, inoHasValue | inoUninstallDeleteKey}};
        // The message is the Chinese error naming the file, a blank line, then Instruction.
        TScriptedAnswers answers{{"在文件 " + file + " 建立 INI 项目出错\r\n\r\n" + Instruction, c.Answer}};
        // Runs when the box appears. It checks the button set, and for Retry it creates the folder
        // so that the second write succeeds.
        answers.OnShow = [&](const TShownBox &box) {
            EXPECT_EQ(box.Flags & MB_TYPEMASK, unsigned(MB_ABORTRETRYIGNORE));
            if (c.Answer == IDRETRY)
                CommonTest::MakeDir(folder);
        };
        // Abort must leave through EAbort. Retry and Ignore must return normally.
        try {
            Installer.CreateIniEntries();
            EXPECT_NE(c.Answer, IDABORT);
        } catch (const EAbort &) {
            EXPECT_EQ(c.Answer, IDABORT);
        }
        EXPECT_EQ(SectionText(file, "s"), c.Written) << c.Answer;
        EXPECT_EQ(Installer.UndoLog.Count(), c.Records) << c.Answer;
        // The rollback's result is not checked here. It only clears this case's record before the
        // next one.
        Installer.UndoLog.PerformUndo(umRollback);
        // The folder exists only after Retry. Removing it restores the failing condition for the
        // next case.
        CommonTest::RemoveTree(folder);
    }
}

// Every value type under every root, a value name and key in GBK, and keys with missing parents;
// each key recorded for deletion, so that the rollback leaves the registry as it was.
TEST_F(InstallEntries, RegistryValuesByType) {
    // The roots as numbers in the entries. They match the predefined HKEY values, so rootKey below
    // can turn them back into handles.
    const uint32_t HKCR = 0x80000000, HKCU = 0x80000001, HKLM = 0x80000002;
    // 300 bytes whose char cast wraps: 0 to 255, then 0 to 43. The value holds every byte value,
    // including nulls.
    std::string binary;
    for (int i = 0; i < 300; ++i)
        binary += static_cast<char>(i);
    const std::string sub = std::string(TestKey) + "\\";
    const struct {
        uint32_t Root;
        std::string Subkey, Name;
        uint8_t Type;
        std::string Data;
        uint8_t Options;
        // ExpectedType 0 means the value must not exist. vtNone and the unknown type 9 create the
        // key only, and "none\\deep" shows that missing parents are created.
        DWORD ExpectedType; // 0: no value
        std::string Expected;
    } cases[] = {
        {HKCU, sub + "none\\deep", "v", vtNone, "x", 0, 0, ""},
        {HKCU, sub + "none", "", vtNone, "", roUninstallDeleteKey, 0, ""},
        {HKCU, sub + "string", "s", vtString, "{app}\\x", roUninstallDeleteKey, REG_SZ,
         AppDir + "\\x" + '\0'},
        {HKLM, sub + "expand", "e", vtExpandString, "%PATH%;{app}", roUninstallDeleteKey, REG_EXPAND_SZ,
         "%PATH%;" + AppDir + '\0'},
        {HKCU, sub + "dword", "d", vtDWord, "\x78\x56\x34\x12", roUninstallDeleteKey, REG_DWORD,
         "\x78\x56\x34\x12"},
        {HKLM, sub + "binary", "b", vtBinary, binary, roUninstallDeleteKey, REG_BINARY, binary},
        {HKCU, sub + "键", "数值", vtString, "值", roUninstallDeleteKey, REG_SZ, std::string("值") + '\0'},
        {HKCU, sub + "unknown", "u", 9, "x", roUninstallDeleteKey, 0, ""},
        {HKCR, "HsStepsTest.ext", "", vtString, "HsStepsTest.file", roUninstallDeleteKey, REG_SZ,
         std::string("HsStepsTest.file") + '\0'},
    };
    // Sign-extends through LONG, so on 64-bit builds 0x80000001 becomes the same handle value as
    // HKEY_CURRENT_USER.
    const auto rootKey = [](uint32_t root) {
        return reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(root)));
    };
    std::vector<TRecord> expected;
    for (const auto &c : cases) {
        // The two zeros fill fields between data and root that these tests do not use.
        SetupData.RegistryEntries.push_back({c.Subkey, c.Name, c.Data, 0, 0, c.Root, c.Type, c.Options});
        // Only the first case has no options and so no record. Its key "none\\deep" is still
        // removed by the rollback, as a subkey of "none", which is recorded.
        if (c.Options)
            expected.push_back({undoRegKeyTree, c.Root, {c.Subkey}});
    }
    // Snapshots taken before the step. The rollback must restore them exactly, including the
    // default value the constructor wrote.
    const std::string beforeUser = SnapshotKey(HKEY_CURRENT_USER, TestKey);
    const std::string beforeMachine = SnapshotKey(HKEY_LOCAL_MACHINE, TestKey);
    TScriptedAnswers noQuestions;
    Installer.CreateRegistryEntries();
    for (const auto &c : cases) {
        // Every key must exist after the step, even where no value was written.
        EXPECT_TRUE(RegKeyExists(rootKey(c.Root), c.Subkey)) << c.Subkey;
        DWORD type = 0;
        std::string data;
        const bool present = ReadRegValue(rootKey(c.Root), c.Subkey, c.Name, type, data);
        // A missing value is compared as type 0, matching ExpectedType 0.
        EXPECT_EQ(present ? type : 0, c.ExpectedType) << c.Subkey;
        EXPECT_EQ(data, c.Expected) << c.Subkey;
    }
    EXPECT_EQ(Records(Installer.UndoLog), expected);
    EXPECT_EQ(Progress.Position, 1000);
    EXPECT_EQ(CancelPoints, 0) << "no cancel point between registry entries";

    // Deleting each recorded key tree must leave TestKey under both roots as it was, and remove
    // the HKEY_CLASSES_ROOT key entirely.
    EXPECT_TRUE(Installer.UndoLog.PerformUndo(umRollback));
    EXPECT_EQ(SnapshotKey(HKEY_CURRENT_USER, TestKey), beforeUser);
    EXPECT_EQ(SnapshotKey(HKEY_LOCAL_MACHINE, TestKey), beforeMachine);
    EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, "HsStepsTest.ext"));
}

// Each registry flag: the value after the step, the records in their order (t: key tree, i: key if
// empty, v: value, c: clear value), and what the rollback leaves of the key.
TEST_F(InstallEntries, RegistryEntriesByFlag) {
    // Short names for the registry flags used in the table.
    const uint8_t IfAbsent = roCreateValueIfAbsent, DelValue = roUninstallDeleteValue,
                  Clear = roUninstallClearValue, DelKey = roUninstallDeleteKey,
                  IfEmpty = roUninstallDeleteKeyIfEmpty;
    const struct {
        const char *Key, *Name;
        uint8_t Options;
        const char *Before, *Written, *Records, *AfterRollback;
    } cases[] = {
        {"present", "v", IfAbsent | DelValue, "v=old", "v=old", "v", ""},
        {"default", "", IfAbsent | IfEmpty, "", "=new", "i", "=new"}, // an empty key has no unnamed value
        {"value", "v", DelValue, "keep=1", "keep=1;v=new", "v", "keep=1"},
        {"clear", "v", Clear, "<none>", "v=new", "c", "v="},
        {"empty", "v", DelValue | IfEmpty, "<none>", "v=new", "iv", "<none>"},
        {"notempty", "v", IfEmpty, "keep=1", "keep=1;v=new", "i", "keep=1;v=new"},
        {"all", "v", IfAbsent | DelValue | Clear | DelKey | IfEmpty, "keep=1", "keep=1;v=new", "tivc",
         "<none>"},
    };
    std::vector<TRecord> expected;
    for (const auto &c : cases) {
        const std::string subKey = std::string(TestKey) + "\\" + c.Key;
        const std::string before = c.Before;
        // The key is created even when Before is "", so "default" starts as an existing key with
        // no values.
        if (before != "<none>") {
            TRegKey key;
            RegCreateKeyExA(HKEY_CURRENT_USER, subKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.Put(),
                            nullptr);
            if (!before.empty()) {
                const size_t eq = before.find('=');
                // A null is appended because WriteRegValue stores the bytes as given, and REG_SZ
                // data carries its terminator.
                WriteRegValue(HKEY_CURRENT_USER, subKey, before.substr(0, eq), REG_SZ,
                              before.substr(eq + 1) + '\0');
            }
        }
        // Every entry writes the string "new" under HKEY_CURRENT_USER. Only the key, the value
        // name and the flags differ between cases.
        SetupData.RegistryEntries.push_back({subKey, c.Name, "new", 0, 0, 0x80000001, vtString, c.Options});
        // 't' and 'i' are key-level records carrying only the subkey. 'v' and 'c' also carry the
        // value name.
        for (const char *r = c.Records; *r; ++r) {
            const TUndoRecordType type = *r == 't'   ? undoRegKeyTree
                                         : *r == 'i' ? undoRegKeyIfEmpty
                                         : *r == 'v' ? undoRegValue
                                                     : undoRegClearValue;
            expected.push_back(type == undoRegKeyTree || type == undoRegKeyIfEmpty
                                   ? TRecord{type, 0x80000001, {subKey}}
                                   : TRecord{type, 0x80000001, {subKey, c.Name}});
        }
    }
    TScriptedAnswers noQuestions;
    Installer.CreateRegistryEntries();
    for (const auto &c : cases)
        EXPECT_EQ(KeyText(HKEY_CURRENT_USER, std::string(TestKey) + "\\" + c.Key), c.Written) << c.Key;
    EXPECT_EQ(Records(Installer.UndoLog), expected);
    // For example, in "clear" the record empties v instead of deleting it ("v="). In "notempty"
    // the key-if-empty record leaves the key, values and all.
    EXPECT_TRUE(Installer.UndoLog.PerformUndo(umRollback));
    for (const auto &c : cases)
        EXPECT_EQ(KeyText(HKEY_CURRENT_USER, std::string(TestKey) + "\\" + c.Key), c.AfterRollback) << c.Key;
}

// A key that cannot be created (below a volatile key, which takes no lasting subkeys), a root with no
// name, and a value text whose constants cannot be expanded: each is asked about with the error and a
// full stop. Retry tries again, Ignore keeps the records, Abort cancels the installation.
TEST_F(InstallEntries, ARegistryEntryThatFailsIsAskedAbout) {
    // Windows allows no lasting subkey below a volatile key, so creating child fails while this
    // key exists.
    const std::string volatileKey = std::string(TestKey) + "\\volatile";
    const std::string child = volatileKey + "\\child";
    // Written tells whether value v exists after the step. Records is how many undo records the
    // step left.
    const struct {
        uint32_t Root;
        std::string Subkey, Data, Message;
        int Answer;
        bool Written;
        size_t Records;
    } cases[] = {
        {0x80000001, child, "v", "建立注册表键 HKEY_CURRENT_USER\\" + child + " 出错.", IDIGNORE, false, 1},
        {0x80000001, child, "v", "建立注册表键 HKEY_CURRENT_USER\\" + child + " 出错.", IDRETRY, true, 1},
        {0x80000001, child, "v", "建立注册表键 HKEY_CURRENT_USER\\" + child + " 出错.", IDABORT, false, 0},
        {0x80000010, "x", "v", "建立注册表键 0x80000010\\x 出错.", IDIGNORE, false, 1},
        {0x80000001, std::string(TestKey) + "\\group", "{group}\\x", "内部错误 C100.", IDIGNORE, false, 1},
    };
    // Each case recreates the volatile key, because the previous case deleted it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Message);
        TRegKey key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, volatileKey.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                                  KEY_WRITE, nullptr, key.Put(), nullptr),
                  ERROR_SUCCESS);
        // Only the handle is closed. The volatile key stays until it is deleted.
        key.Reset();
        // With the programs folder empty, {group} cannot be expanded, which gives the
        // internal-error case.
        CommonShellFolders[sfPrograms].clear(); // {group} has nowhere to go
        // Each entry carries roUninstallDeleteKey, so a record for the key is expected even when
        // the write is given up.
        SetupData.RegistryEntries = {{c.Subkey, "v", c.Data, 0, 0, c.Root, vtString, roUninstallDeleteKey}};
        // The message is the error text, a blank line, then Instruction. The root with no name
        // appears as its hex number.
        TScriptedAnswers answers{{c.Message + "\r\n\r\n" + Instruction, c.Answer}};
        // For Retry it deletes the volatile key, so the second attempt creates child as an
        // ordinary key.
        answers.OnShow = [&](const TShownBox &box) {
            EXPECT_EQ(box.Flags & MB_TYPEMASK, unsigned(MB_ABORTRETRYIGNORE));
            if (c.Answer == IDRETRY)
                RegDeleteKeyIncludingSubkeys(HKEY_CURRENT_USER, volatileKey);
        };
        try {
            Installer.CreateRegistryEntries();
            EXPECT_NE(c.Answer, IDABORT);
        } catch (const EAbort &) {
            EXPECT_EQ(c.Answer, IDABORT);
        }
        DWORD type;
        std::string data;
        // Only Retry gets the value written. Ignore keeps the record without a value, and Abort
        // leaves no record.
        EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, c.Subkey, "v", type, data), c.Written);
        EXPECT_EQ(Installer.UndoLog.Count(), c.Records);
        EXPECT_TRUE(Installer.UndoLog.PerformUndo(umRollback));
        // After the rollback no case leaves the subkey behind.
        EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, c.Subkey));
        // Clears the volatile key for the next case. After Retry it has already been deleted.
        RegDeleteKeyIncludingSubkeys(HKEY_CURRENT_USER, volatileKey);
    }
}
