// The replay of the undo log against real files, directories, INI files and the registry of the
// Wine prefix: state prepared as an installation would leave it, the log replayed, the state compared.
#include "undo/Undo.h"

#include "common/CmnFunc2.h"
#include "common/Handles.h"
#include "common/InstFunc.h"

#include "ScriptedAnswers.h"
#include "TestSupport.h"
#include "UndoSupport.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <optional>
#include <utility>

using namespace UndoTest;

namespace {

const uint32_t HKCR = 0x80000000;
const uint32_t HKCU = 0x80000001;
const uint32_t HKLM = 0x80000002;
const char *const SharedDlls = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
const char *const TestKey = "Software\\UndoRollbackTest";

class UndoRollback : public testing::Test {
protected:
    void TearDown() override {
        RegDeleteKeyIncludingSubkeys(HKEY_CURRENT_USER, TestKey);
        RegDeleteKeyIncludingSubkeys(HKEY_LOCAL_MACHINE, TestKey);
    }
    // Creates the directory and records it as the installation's directory step does.
    std::string NewDir(const std::string &relative, uint32_t param = udtIsDir) {
        const std::string path = Dir / relative;
        EXPECT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path;
        Log.Add(undoDeleteTree, param, {path});
        return path;
    }
    std::string NewFile(const std::string &relative, uint32_t param = 0) {
        const std::string path = Dir / relative;
        WriteFileText(path, "new " + relative);
        Log.Add(undoDeleteFile, param, {path, "", "", ""});
        return path;
    }

    TScratchDir Dir;
    TUndoChanges Log;
    TScriptedAnswers NoQuestions; // any message box fails the test
};

} // namespace

TEST_F(UndoRollback, FilesAndDirectoriesGoWhatWasThereBeforeStays) {
    // A tree of three new directories, each with a new file: all of it goes, children first.
    NewDir("t1");
    NewDir("t1\\b", udtIsDir | udtNotifyShell);
    NewDir("t1\\b\\c");
    NewFile("t1\\n1.txt");
    NewFile("t1\\b\\n2.txt", udfNotifyShell);
    NewFile("t1\\b\\c\\n3.txt");
    // Made read-only by the installation (an entry's attributes): it goes all the same.
    SetFileAttributesA(NewFile("t1\\b\\c\\readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    // A new directory inside one that holds a file of someone else's: the inner goes, the outer stays.
    NewDir("t2");
    NewDir("t2\\x");
    NewFile("t2\\x\\n4.txt");
    WriteFileText(Dir / "t2\\other.txt", "not ours");
    // Files that existed: an overwritten one stays as it is, a copy waiting for the restart goes.
    WriteFileText(Dir / "old.txt", "overwritten");
    Log.Add(undoDeleteFile, udfExistedBefore, {Dir / "old.txt", "", "", ""});
    WriteFileText(Dir / "old2.txt", "in use");
    WriteFileText(Dir / "is-ABCDE.tmp", "waiting");
    Log.Add(undoDeleteFile, udfExistedBefore, {Dir / "old2.txt", Dir / "is-ABCDE.tmp", "", ""});
    // A help file takes its companions along, whatever the case of its extension.
    for (const char *companion : {"help.GID", "help.FTS"})
        WriteFileText(Dir / companion, "");
    NewFile("help.hlp");
    // Records the rollback passes over: uninstall-only deletion, a program to run, an unknown type.
    CreateDirectoryA((Dir / "data").c_str(), nullptr);
    WriteFileText(Dir / "data\\user.dat", "keep");
    Log.Add(undoDeleteTree, udtUninstallOnly | udtDeleteFiles | udtDeleteSubdirs, {Dir / "data\\*"});
    Log.Add(undoRunProgram, 0, {GetSystemDir() + "\\cmd.exe", "/c echo ran>" + Dir / "ran.txt", ""});
    Log.AddRaw(10, "x", 2, 0);

    EXPECT_TRUE(Log.PerformUndo(umRollback));

    EXPECT_EQ(Log.Count(), 0u);
    for (const char *gone : {"t1", "t2\\x", "is-ABCDE.tmp", "help.hlp", "help.GID", "help.FTS"})
        EXPECT_FALSE(FileOrDirExists(Dir / gone)) << gone;
    EXPECT_TRUE(DirExists(Dir / "t2"));
    EXPECT_EQ(ReadFileText(Dir / "t2\\other.txt"), "not ours");
    EXPECT_EQ(ReadFileText(Dir / "old.txt"), "overwritten");
    EXPECT_EQ(ReadFileText(Dir / "old2.txt"), "in use");
    EXPECT_EQ(ReadFileText(Dir / "data\\user.dat"), "keep");
    EXPECT_FALSE(FileOrDirExists(Dir / "ran.txt"));
}

// A file in use cannot be deleted: the answer becomes false, the file keeps its attributes, its
// directory stays, and the replay goes on with the older records, silently.
TEST_F(UndoRollback, AFileInUseDoesNotStopTheReplay) {
    for (const char *kind : {"locked", "loaded"}) {
        SCOPED_TRACE(kind);
        WriteRegValue(HKEY_CURRENT_USER, TestKey, "Older", REG_SZ, std::string("v", 2));
        Log.Add(undoRegValue, HKCU, {TestKey, "Older"});
        const std::string dir = NewDir(kind);
        const std::string blocked = dir + "\\blocked.dll";
        ASSERT_TRUE(CopyFileA((TestBinDir() + "\\undo_server_dll.dll").c_str(), blocked.c_str(), FALSE));
        SetFileAttributesA(blocked.c_str(), FILE_ATTRIBUTE_READONLY);
        Log.Add(undoDeleteFile, 0, {blocked, "", "", ""});
        const std::string deletable = NewFile(std::string(kind) + "\\free.txt");
        TFileHandle lock;
        TModule loaded;
        if (std::string(kind) == "locked")
            lock.Reset(CreateFileA(blocked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        else
            loaded.Reset(LoadLibraryA(blocked.c_str()));
        ASSERT_TRUE(lock || loaded);
        const DWORD attributes = GetFileAttributesA(blocked.c_str());
        ASSERT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);

        EXPECT_FALSE(Log.PerformUndo(umRollback));

        EXPECT_EQ(GetFileAttributesA(blocked.c_str()), attributes);
        EXPECT_TRUE(DirExists(dir));
        EXPECT_FALSE(FileExistsNow(deletable));
        DWORD type;
        std::string data;
        EXPECT_FALSE(ReadRegValue(HKEY_CURRENT_USER, TestKey, "Older", type, data));
        lock.Reset();
        loaded.Reset();
        SetFileAttributesA(blocked.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

TEST_F(UndoRollback, SharedCountsGoDownInTheirKind) {
    struct TCase {
        const char *File;
        DWORD Type; // 0: no value at all
        std::string Count;
        uint32_t Param;
        bool FileStays;
        DWORD TypeAfter; // 0: the value is gone
        std::string CountAfter;
    };
    const TCase cases[] = {
        {"new.dll", REG_DWORD, DwordBytes(1), udfSharedFile, false, 0, ""},
        {"three.dll", REG_DWORD, DwordBytes(4), udfSharedFile, true, REG_DWORD, DwordBytes(3)},
        {"text.dll", REG_SZ, std::string("7", 2), udfSharedFile, true, REG_SZ, std::string("6", 2)},
        {"text1.dll", REG_SZ, std::string("1", 2), udfSharedFile, false, 0, ""},
        {"binary.dll", REG_BINARY, std::string("\x05\x00", 2), udfSharedFile, true, REG_BINARY,
         DwordBytes(4)},
        // Counts that cannot be read are taken as 2 and written back as a REG_DWORD 1.
        {"letters.dll", REG_SZ, std::string("abc", 4), udfSharedFile, true, REG_DWORD, DwordBytes(1)},
        {"wide.dll", REG_BINARY, std::string("\x01\x00\x00\x00\x00", 5), udfSharedFile, true, REG_DWORD,
         DwordBytes(1)},
        // The value vanished meanwhile: the file is in somebody else's hands.
        {"vanished.dll", 0, "", udfSharedFile, true, 0, ""},
        // A file that existed keeps its place, its count goes down all the same.
        {"existed.dll", REG_DWORD, DwordBytes(2), udfSharedFile | udfExistedBefore, true, REG_DWORD,
         DwordBytes(1)},
    };
    for (const TCase &c : cases) {
        const std::string file = Dir / c.File;
        WriteFileText(file, "dll");
        if (c.Type)
            WriteRegValue(HKEY_LOCAL_MACHINE, SharedDlls, file, c.Type, c.Count);
        Log.Add(undoDeleteFile, c.Param, {file, "", "", ""});
    }

    EXPECT_TRUE(Log.PerformUndo(umRollback));

    for (const TCase &c : cases) {
        SCOPED_TRACE(c.File);
        const std::string file = Dir / c.File;
        EXPECT_EQ(FileExistsNow(file), c.FileStays);
        DWORD type = 0;
        std::string count;
        const bool present = ReadRegValue(HKEY_LOCAL_MACHINE, SharedDlls, file, type, count);
        EXPECT_EQ(present, c.TypeAfter != 0);
        if (present) {
            EXPECT_EQ(type, c.TypeAfter);
            EXPECT_EQ(count, c.CountAfter);
        }
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, SharedDlls, file.c_str());
    }
}

TEST_F(UndoRollback, RegisteredServersAreUnregisteredBeforeTheyGo) {
    const std::string marker = "Software\\UndoTestServer";
    const std::string server = Dir / "server.dll";
    ASSERT_TRUE(CopyFileA((TestBinDir() + "\\undo_server_dll.dll").c_str(), server.c_str(), FALSE));
    WriteRegValue(HKEY_CURRENT_USER, marker, "", REG_SZ, std::string(1, '\0'));
    Log.Add(undoDeleteFile, udfRegisteredServer, {server, "", "", ""});
    EXPECT_TRUE(Log.PerformUndo(umRollback));
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, marker)) << "DllUnregisterServer was not called";
    EXPECT_FALSE(FileExistsNow(server)) << "the library was not released";

    // What cannot be loaded as a library cannot be unregistered; the file still goes.
    NewFile("fake.dll", udfRegisteredServer);
    EXPECT_FALSE(Log.PerformUndo(umRollback));
    EXPECT_FALSE(FileExistsNow(Dir / "fake.dll"));
}

TEST_F(UndoRollback, IniKeysAndSections) {
    const std::string ini = Dir / "app.ini";
    WriteFileText(ini, "[Keys]\r\nmine=1\r\nother=2\r\n"
                       "[Whole]\r\na=1\r\nb=2\r\n"
                       "[Shared]\r\nmine=1\r\nforeign=1\r\n"
                       "[Alone]\r\nmine=1\r\n");
    Log.Add(undoIniKey, 0, {ini, "Keys", "mine"});
    Log.Add(undoIniSection, 0, {ini, "Whole"});
    // Per entry: section-if-empty first, then the key, so the replay removes the key first.
    Log.Add(undoIniSection, uisOnlyIfEmpty, {ini, "Shared"});
    Log.Add(undoIniKey, 0, {ini, "Shared", "mine"});
    Log.Add(undoIniSection, uisOnlyIfEmpty, {ini, "Alone"});
    Log.Add(undoIniKey, 0, {ini, "Alone", "mine"});
    // The same in WIN.INI, named by an empty file name.
    WriteProfileStringA("UndoRollbackTest", "mine", "1");
    WriteProfileStringA("UndoRollbackTest", "foreign", "1");
    Log.Add(undoIniSection, uisOnlyIfEmpty, {"", "UndoRollbackTest"});
    Log.Add(undoIniKey, 0, {"", "UndoRollbackTest", "mine"});

    EXPECT_TRUE(Log.PerformUndo(umRollback));

    const struct {
        const char *Section;
        std::string Keys; // the key names left, each followed by a zero byte
    } expected[] = {{"Keys", std::string("other\0", 6)},
                    {"Whole", ""},
                    {"Shared", std::string("foreign\0", 8)},
                    {"Alone", ""}};
    for (const auto &e : expected) {
        char keys[256] = {};
        const DWORD n = GetPrivateProfileStringA(e.Section, nullptr, "", keys, sizeof(keys), ini.c_str());
        EXPECT_EQ(std::string(keys, n), e.Keys) << e.Section;
    }
    EXPECT_EQ(ReadFileText(ini).find("[Alone]"), std::string::npos);
    EXPECT_EQ(ReadFileText(ini).find("[Whole]"), std::string::npos);
    char keys[256] = {};
    const DWORD n = GetProfileStringA("UndoRollbackTest", nullptr, "", keys, sizeof(keys));
    EXPECT_EQ(std::string(keys, n), std::string("foreign\0", 8));
    WriteProfileStringA("UndoRollbackTest", nullptr, nullptr);
}

TEST_F(UndoRollback, RegistryKeysAndValues) {
    const std::string k = TestKey;
    WriteRegValue(HKEY_CURRENT_USER, k + "\\Tree\\Sub\\Deeper", "v", REG_SZ, std::string("1", 2));
    WriteRegValue(HKEY_CURRENT_USER, k + "\\Values", "mine", REG_SZ, std::string("1", 2));
    WriteRegValue(HKEY_CURRENT_USER, k + "\\Values", "cleared", REG_DWORD, DwordBytes(5));
    WriteRegValue(HKEY_CURRENT_USER, k + "\\Values", "", REG_SZ, std::string("default", 8));
    WriteRegValue(HKEY_CURRENT_USER, k + "\\Full", "foreign", REG_SZ, std::string("1", 2));
    WriteRegValue(HKEY_LOCAL_MACHINE, k + "\\Machine", "v", REG_SZ, std::string("1", 2));
    WriteRegValue(HKEY_CLASSES_ROOT, ".undorollbacktest", "", REG_SZ, std::string("x", 2));
    {
        TRegKey empty;
        RegCreateKeyExA(HKEY_CURRENT_USER, (k + "\\Empty").c_str(), 0, nullptr, 0, KEY_READ, nullptr,
                        empty.Put(), nullptr);
    }
    // For one entry the records come as tree, if-empty, value, clear.
    Log.Add(undoRegKeyTree, HKCU, {k + "\\Tree"});
    Log.Add(undoRegKeyTree, HKCU, {k + "\\NeverThere"});
    Log.Add(undoRegKeyTree, HKLM, {k + "\\Machine"});
    Log.Add(undoRegKeyTree, HKCR, {".undorollbacktest"});
    Log.Add(undoRegKeyIfEmpty, HKCU, {k + "\\Empty"});
    Log.Add(undoRegKeyIfEmpty, HKCU, {k + "\\Full"});
    Log.Add(undoRegKeyIfEmpty, HKCU, {k + "\\NeverThere"});
    Log.Add(undoRegValue, HKCU, {k + "\\Values", "mine"});
    Log.Add(undoRegValue, HKCU, {k + "\\Values", ""});
    Log.Add(undoRegValue, HKCU, {k + "\\Values", "NeverThere"});
    Log.Add(undoRegClearValue, HKCU, {k + "\\Values", "cleared"});
    Log.Add(undoRegClearValue, HKCU, {k + "\\NeverThere", "v"});

    EXPECT_TRUE(Log.PerformUndo(umRollback));

    for (const char *gone : {"\\Tree", "\\Empty", "\\NeverThere"})
        EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, k + gone)) << gone;
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, k + "\\Machine"));
    EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, ".undorollbacktest"));
    EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, k + "\\Full"));
    DWORD type;
    std::string data;
    EXPECT_FALSE(ReadRegValue(HKEY_CURRENT_USER, k + "\\Values", "mine", type, data));
    EXPECT_FALSE(ReadRegValue(HKEY_CURRENT_USER, k + "\\Values", "", type, data));
    ASSERT_TRUE(ReadRegValue(HKEY_CURRENT_USER, k + "\\Values", "cleared", type, data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(data, std::string(1, '\0'));
}

// The same records for keys and values named in Chinese (two bytes per character in GBK, more than
// the system's character counts promise), with subkeys and values below the recorded keys.
TEST_F(UndoRollback, RegistryRecordsWithChineseNames) {
    const std::string k = std::string(TestKey) + "\\中文";
    std::string longName;
    for (int i = 0; i < 150; ++i)
        longName += "键";
    WriteRegValue(HKEY_CURRENT_USER, k + "\\树\\子键\\" + longName, "值", REG_SZ, std::string("1", 2));
    WriteRegValue(HKEY_CURRENT_USER, k + "\\树\\其他", longName, REG_SZ, std::string("1", 2));
    WriteRegValue(HKEY_CURRENT_USER, k + "\\值", "我的", REG_SZ, std::string("1", 2));
    WriteRegValue(HKEY_CURRENT_USER, k + "\\值", "清空", REG_SZ, std::string("满", 3));
    WriteRegValue(HKEY_CURRENT_USER, k + "\\值", longName, REG_SZ, std::string("foreign", 8));
    {
        TRegKey empty;
        RegCreateKeyExA(HKEY_CURRENT_USER, (k + "\\空键").c_str(), 0, nullptr, 0, KEY_READ, nullptr,
                        empty.Put(), nullptr);
    }
    Log.Add(undoRegKeyTree, HKCU, {k + "\\树"});
    Log.Add(undoRegKeyIfEmpty, HKCU, {k + "\\空键"});
    Log.Add(undoRegKeyIfEmpty, HKCU, {k + "\\值"});
    Log.Add(undoRegValue, HKCU, {k + "\\值", "我的"});
    Log.Add(undoRegClearValue, HKCU, {k + "\\值", "清空"});

    EXPECT_TRUE(Log.PerformUndo(umRollback));

    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, k + "\\树"));
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, k + "\\空键"));
    DWORD type;
    std::string data;
    EXPECT_FALSE(ReadRegValue(HKEY_CURRENT_USER, k + "\\值", "我的", type, data));
    ASSERT_TRUE(ReadRegValue(HKEY_CURRENT_USER, k + "\\值", "清空", type, data));
    EXPECT_EQ(data, std::string(1, '\0'));
    ASSERT_TRUE(ReadRegValue(HKEY_CURRENT_USER, k + "\\值", longName, type, data));
    EXPECT_EQ(data, std::string("foreign", 8));
}

// Installation counts up and the replay counts down by the same reading of a count: whatever one
// takes for the number n, the other does too, and what neither can read counts as absent going up
// and as 2 going down.
TEST_F(UndoRollback, SharedCountsReadAlikeUpAndDown) {
    struct TCase {
        std::string Text;
        std::optional<int32_t> Count;
    };
    const TCase cases[] = {
        {"7", 7},
        {"007", 7},
        {" 7", 7},
        {"\t7", 7},
        {"+7", 7},
        {"-4", -4},
        {"2147483646", 2147483646},
        {"7 ", std::nullopt},
        {"7x", std::nullopt},
        {"0x10", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"+-7", std::nullopt},
        {"99999999999", std::nullopt},
        {"七", std::nullopt},
    };
    const std::string file = Dir / "shared.dll";
    for (const TCase &c : cases) {
        SCOPED_TRACE("\"" + c.Text + "\"");
        WriteRegValue(HKEY_LOCAL_MACHINE, SharedDlls, file, REG_SZ, c.Text + '\0');
        IncrementSharedCount(file, false);
        DWORD type = 0;
        std::string up;
        ASSERT_TRUE(ReadRegValue(HKEY_LOCAL_MACHINE, SharedDlls, file, type, up));
        if (c.Count) {
            EXPECT_EQ(type, DWORD(REG_SZ));
            EXPECT_EQ(up, std::to_string(std::max(*c.Count, 0) + 1) + '\0');
        } else {
            EXPECT_EQ(type, DWORD(REG_DWORD));
            EXPECT_EQ(up, DwordBytes(1));
        }

        // The file is gone, so the replay's count going down is all that the record does.
        WriteRegValue(HKEY_LOCAL_MACHINE, SharedDlls, file, REG_SZ, c.Text + '\0');
        Log.Add(undoDeleteFile, udfSharedFile, {file, "", "", ""});
        EXPECT_TRUE(Log.PerformUndo(umRollback));
        std::string down;
        ASSERT_EQ(ReadRegValue(HKEY_LOCAL_MACHINE, SharedDlls, file, type, down), !c.Count || *c.Count != 1);
        if (c.Count) {
            EXPECT_EQ(type, DWORD(REG_SZ));
            EXPECT_EQ(down, std::to_string(*c.Count - 1) + '\0');
        } else {
            EXPECT_EQ(type, DWORD(REG_DWORD));
            EXPECT_EQ(down, DwordBytes(1));
        }
    }
    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, SharedDlls, file.c_str());
}

namespace {

// A TrueType font of a family nobody else has: Wine's Webdings under another name.
bool MakeUniqueFont(const std::string &path, const std::string &family) {
    std::string bytes = ReadFileText("Z:\\usr\\share\\wine\\fonts\\webdings.ttf");
    const auto utf16be = [](const std::string &s) {
        std::string w;
        for (char ch : s)
            w += std::string(1, '\0') + ch;
        return w;
    };
    int replaced = 0;
    for (const auto &[from, to] :
         {std::pair(std::string("Webdings"), family), std::pair(utf16be("Webdings"), utf16be(family))})
        for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1), ++replaced)
            bytes.replace(at, from.size(), to);
    WriteFileText(path, bytes);
    return replaced > 0;
}

bool FontFamilyLoaded(const std::string &family) {
    LOGFONTA font{};
    font.lfCharSet = DEFAULT_CHARSET;
    family.copy(font.lfFaceName, LF_FACESIZE - 1);
    const HDC dc = GetDC(nullptr);
    TScopeExit release([dc] { ReleaseDC(nullptr, dc); });
    bool found = false;
    EnumFontFamiliesExA(
        dc, &font,
        [](const LOGFONTA *, const TEXTMETRICA *, DWORD, LPARAM found) -> int {
            *reinterpret_cast<bool *>(found) = true;
            return 0;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    return found;
}

} // namespace

// Fonts are registered in the Fonts registry key on the 95 family and in WIN.INI [Fonts] on NT. The
// replay of the 95 family runs in a helper program that sees that Windows version.
TEST_F(UndoRollback, FontsAreUnregisteredWhereTheirPlatformKeepsThem) {
    const char *const fontsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Fonts";
    const std::string family = "UndoFont";
    const std::string fontName = family + " (TrueType)";
    const struct {
        const char *Version; // "": this program, an NT version
        bool RegistryEntryStays;
        bool IniEntryStays;
    } cases[] = {{"", true, false}, {"win95", false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Version);
        const std::string font = Dir / "undofont.ttf";
        ASSERT_TRUE(MakeUniqueFont(font, family));
        WriteRegValue(HKEY_LOCAL_MACHINE, fontsKey, fontName, REG_SZ, font + '\0');
        WriteProfileStringA("Fonts", fontName.c_str(), font.c_str());
        TUndoChanges log;
        log.Add(undoDeleteFile, udfFont, {font, "", fontName, font});

        if (*c.Version) {
            log.SaveToFile(Dir / "fonts.dat");
            EXPECT_EQ(RunUndoReplay(Dir / "fonts.dat", umRollback, c.Version), 0u);
        } else {
            ASSERT_EQ(AddFontResourceA(font.c_str()), 1);
            ASSERT_TRUE(FontFamilyLoaded(family));
            EXPECT_TRUE(log.PerformUndo(umRollback));
            EXPECT_FALSE(FontFamilyLoaded(family)) << "the font resource is still loaded";
        }

        DWORD type;
        std::string data;
        EXPECT_EQ(ReadRegValue(HKEY_LOCAL_MACHINE, fontsKey, fontName, type, data), c.RegistryEntryStays);
        char value[MAX_PATH] = {};
        GetProfileStringA("Fonts", fontName.c_str(), "", value, sizeof(value));
        EXPECT_EQ(value[0] != '\0', c.IniEntryStays);
        EXPECT_FALSE(FileExistsNow(font));
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, fontsKey, fontName.c_str());
        WriteProfileStringA("Fonts", fontName.c_str(), nullptr);
    }
}

TEST_F(UndoRollback, AnEmptyLogAnswersTrue) {
    EXPECT_TRUE(Log.PerformUndo(umRollback));
}

namespace {

// Collects the shell's change notifications that reach this process: "DELETE path", "RMDIR path",
// "UPDATEDIR path" ... in the order they arrive.
class TShellEvents {
public:
    TShellEvents() {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = WindowProc;
        windowClass.lpszClassName = "UndoTestShellEvents";
        RegisterClassA(&windowClass);
        Window = CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 nullptr, nullptr);
        Events.clear();
        SHChangeNotifyEntry entry{nullptr, TRUE};
        Registration = SHChangeNotifyRegister(Window, SHCNRF_ShellLevel | SHCNRF_InterruptLevel,
                                              SHCNE_ALLEVENTS, WM_APP, 1, &entry);
    }
    ~TShellEvents() {
        SHChangeNotifyDeregister(Registration);
        DestroyWindow(Window);
    }
    std::vector<std::string> Take() {
        MSG msg;
        while (PeekMessageA(&msg, Window, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        return std::exchange(Events, {});
    }
    HWND Window;
    ULONG Registration;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message != WM_APP)
            return DefWindowProcA(window, message, wParam, lParam);
        const auto pidls = reinterpret_cast<PIDLIST_ABSOLUTE *>(wParam);
        char path[MAX_PATH] = {};
        if (pidls && pidls[0])
            SHGetPathFromIDListA(pidls[0], path);
        const char *name = lParam == SHCNE_DELETE      ? "DELETE"
                           : lParam == SHCNE_RMDIR     ? "RMDIR"
                           : lParam == SHCNE_UPDATEDIR ? "UPDATEDIR"
                                                       : "OTHER";
        Events.push_back(std::string(name) + " " + path);
        return 0;
    }
    static inline std::vector<std::string> Events;
};

} // namespace

TEST_F(UndoRollback, TheShellHearsOfEachChangeAndOnceOfEachDirectory) {
    TShellEvents shell;
    ASSERT_NE(shell.Registration, 0u);
    const std::string sub = NewDir("group", udtIsDir | udtNotifyShell);
    NewFile("group\\a.lnk", udfNotifyShell);
    NewFile("group\\b.lnk", udfNotifyShell);
    NewFile("x.pif", udfNotifyShell);
    NewFile("quiet.txt");
    EXPECT_TRUE(Log.PerformUndo(umRollback));
    EXPECT_EQ(shell.Take(), (std::vector<std::string>{"DELETE " + Dir / "x.pif", "DELETE " + sub + "\\b.lnk",
                                                      "DELETE " + sub + "\\a.lnk", "RMDIR " + sub,
                                                      "UPDATEDIR " + Dir.Path()}));
}
