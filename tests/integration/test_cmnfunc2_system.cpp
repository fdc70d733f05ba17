// The helpers that ask the system: command line, environment, INI files, registry, directories.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <map>

#include "CommonTestSupport.h"
#include "TestSupport.h"
#include "common/CmnFunc2.h"

using namespace CommonTest;

namespace {

// NewParamStr(i) for every i the helper printed, and its command tail.
std::map<std::string, std::string> ParseParams(const std::string &output) {
    // Reads the helper's output as "name=value" lines. A trailing '\r' is dropped, so CRLF output
    // parses the same as LF. Lines with no '=' are skipped. If a name appears twice, the later
    // value wins.
    std::map<std::string, std::string> values;
    size_t pos = 0;
    while (pos < output.size()) {
        size_t end = output.find('\n', pos);
        // The last line may have no '\n'. Then end is output.size(), pos becomes size + 1 and the
        // loop ends.
        if (end == std::string::npos)
            end = output.size();
        std::string line = output.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t eq = line.find('=');
        if (eq != std::string::npos) {
            std::string value = line.substr(eq + 1);
            // One pair of enclosing brackets is removed, so the helper can make an empty value or
            // edge spaces visible. For example, "1=[ab cd]" gives values["1"] == "ab cd" and
            // "count=[]" gives "".
            if (value.size() >= 2 && value.front() == '[' && value.back() == ']')
                value = value.substr(1, value.size() - 2);
            values[line.substr(0, eq)] = value;
        }
        pos = end + 1;
    }
    return values;
}

TEST(CmnFunc2System, ParametersOfARealCommandLine) {
    const std::string exe = TestBinDir() + "\\cmn_params.exe";
    struct TCase {
        std::string CommandLine;
        std::string Tail;
        std::vector<std::string> Params;
    };
    // The cases cover a bare program name with no parameters, and runs of spaces skipped before
    // the tail. Quotes inside a parameter are removed while the tail keeps them. A quoted empty
    // argument ("") is expected in the tail but not as a parameter. Quotes in mid-word join "a\"b
    // c\"d" into "ab cd". The tail keeps a trailing space, and a quoted path with Chinese text
    // stays one parameter.
    const TCase cases[] = {
        {"cmn_params", "", {}},
        {"\"" + exe + "\"   /DIR=\"C:\\Program Files\\x\" /GROUP=My",
         "/DIR=\"C:\\Program Files\\x\" /GROUP=My",
         {"/DIR=C:\\Program Files\\x", "/GROUP=My"}},
        {"\"C:\\odd dir\\any name.exe\" \"\" x", "\"\" x", {"x"}},
        {"cmn_params a\"b c\"d  e ", "a\"b c\"d  e ", {"ab cd", "e"}},
        {"cmn_params /SL \"C:\\中文 目录\\s.exe\" 100 0",
         "/SL \"C:\\中文 目录\\s.exe\" 100 0",
         {"/SL", "C:\\中文 目录\\s.exe", "100", "0"}},
    };
    for (const TCase &c : cases) {
        // The program is named separately, so its own name comes from the system, not argv[0].
        const TRunResult run = RunCaptured(exe, c.CommandLine);
        auto values = ParseParams(run.Output);
        SCOPED_TRACE(c.CommandLine);
        EXPECT_EQ(values["tail"], c.Tail);
        EXPECT_EQ(values["count"], std::to_string(c.Params.size()));
        // Compared without regard to letter case, so only the path itself has to match.
        EXPECT_TRUE(_stricmp(values["0"].c_str(), exe.c_str()) == 0) << values["0"];
        for (size_t i = 0; i < c.Params.size(); ++i)
            EXPECT_EQ(values[std::to_string(i + 1)], c.Params[i]) << "parameter " << i + 1;
        // The helper must print one index past the last parameter, and that value must be empty:
        // an index out of range yields "".
        ASSERT_TRUE(values.count(std::to_string(c.Params.size() + 1)));
        EXPECT_EQ(values[std::to_string(c.Params.size() + 1)], "") << "past the last parameter";
    }
}

// Sets an environment variable for the scope and puts the old value back afterwards.
class TEnvVar {
public:
    // GetEnvironmentVariableA answers 0 both for a missing variable and for an empty one. Only the
    // last error tells them apart, so an existing empty variable is restored as empty rather than
    // deleted. The buffer of 32768 bytes is the largest size an environment variable can have.
    TEnvVar(const char *name, const char *value) : Name(name) {
        char buf[32768];
        const DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
        Had = n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
        // With n == 0 this leaves Old empty.
        Old.assign(buf, n);
        // A null value removes the variable for the scope.
        SetEnvironmentVariableA(name, value);
    }
    // Only the pointer to the name is kept, so the name must outlive the object; here it is always
    // a string literal.
    ~TEnvVar() { SetEnvironmentVariableA(Name, Had ? Old.c_str() : nullptr); }

private:
    const char *Name;
    bool Had;
    std::string Old;
};

// The cases expect TMP to be tried first, then TEMP, then the Windows directory. A candidate
// counts only if it exists, and the answer always ends in a backslash. For example, TMP=missing
// with TEMP unset gives winDir, while TMP="" with TEMP=sub gives sub plus "\".
TEST(CmnFunc2System, GetTempDirFallbacks) {
    TScratchDir scratch;
    MakeDir(scratch / "sub");
    const std::string missing = scratch / "missing";
    const std::string winDir = AddBackslash(GetWinDir());
    struct TCase {
        const char *Tmp;  // nullptr: unset
        const char *Temp; // nullptr: unset
        std::string Expected;
    };
    const std::string sub = scratch / "sub";
    const std::string subSlash = sub + "\\";
    const TCase cases[] = {
        {sub.c_str(), missing.c_str(), subSlash},
        {subSlash.c_str(), nullptr, subSlash},
        {missing.c_str(), nullptr, winDir},
        {"", sub.c_str(), subSlash},
        {nullptr, sub.c_str(), subSlash},
        {missing.c_str(), missing.c_str(), winDir},
        {"sub", nullptr, subSlash}, // relative to the current directory
    };
    // The current directory belongs to the whole process. It is moved into the scratch directory
    // so that the relative "sub" case resolves there, and it is put back afterwards so later tests
    // are unaffected.
    char oldDir[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, oldDir);
    SetCurrentDirectoryA(scratch.Path().c_str());
    for (const TCase &c : cases) {
        // Both variables are set anew for each case and restored at the end of the iteration, so
        // no case sees another's values.
        TEnvVar tmp("TMP", c.Tmp), temp("TEMP", c.Temp);
        EXPECT_EQ(GetTempDir(), c.Expected)
            << "TMP=" << (c.Tmp ? c.Tmp : "(unset)") << " TEMP=" << (c.Temp ? c.Temp : "(unset)");
    }
    SetCurrentDirectoryA(oldDir);
    TEnvVar unset("CMN_NOT_SET", nullptr);
    // An unset variable reads as "", the same as an empty one.
    EXPECT_EQ(GetEnv("CMN_NOT_SET"), "");
    const std::string longValue(1000, 'v'); // more than the first buffer holds
    TEnvVar set("CMN_LONG", longValue.c_str());
    EXPECT_EQ(GetEnv("CMN_LONG"), longValue);
}

TEST(CmnFunc2System, IniKeyExists) {
    TScratchDir scratch;
    const std::string ini = scratch / "test.ini";
    // The [t] section holds a key "k", so the case for "k" in [s] shows that a key is looked for
    // only in the section asked for.
    WriteFileText(ini, "[s]\r\nsentinel=x1234x\r\nempty=\r\nlong=a value much longer than eight\r\n"
                       "other=x5678x\r\n[t]\r\nk=1\r\n");
    struct TCase {
        const char *Section, *Key;
        std::string File;
        bool Expected;
    };
    // The expected results: a key with an empty value still exists, section and key names match
    // regardless of case, and a missing file means no key.
    const TCase cases[] = {
        {"s", "sentinel", ini, true},
        {"s", "empty", ini, true},
        {"s", "long", ini, true},
        {"s", "other", ini, true},
        {"S", "SENTINEL", ini, true},
        {"s", "missing", ini, false},
        {"s", "k", ini, false},
        {"none", "k", ini, false},
        {"s", "empty", scratch / "nofile.ini", false},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(IniKeyExists(c.Section, c.Key, c.File), c.Expected)
            << c.Section << "/" << c.Key << " " << c.File;

    // SetIniString answers true after a write, and the written key is then found.
    EXPECT_TRUE(SetIniString("u", "new", "x1234x", ini));
    EXPECT_TRUE(IniKeyExists("u", "new", ini));
    // The directory does not exist, so the write fails and the answer is false.
    EXPECT_FALSE(SetIniString("u", "new", "v", scratch / "no such dir\\x.ini"));

    // An empty file name is WIN.INI.
    EXPECT_FALSE(IniKeyExists("CmnTestSection", "key", ""));
    // The value is written empty on purpose: IniKeyExists must still see the key even though its
    // value is "".
    EXPECT_TRUE(SetIniString("CmnTestSection", "key", "", ""));
    EXPECT_TRUE(IniKeyExists("CmnTestSection", "key", ""));
    char winIni[64] = "";
    // The default "missing" would show up if the key were absent, so the empty result proves that
    // the key exists with an empty value.
    GetPrivateProfileStringA("CmnTestSection", "key", "missing", winIni, sizeof winIni, "win.ini");
    EXPECT_STREQ(winIni, "");
    // Passing a null key and null value removes the whole section, which leaves WIN.INI as it was
    // before the test.
    WriteProfileStringA("CmnTestSection", nullptr, nullptr);
}

TEST(CmnFunc2System, RegistryValues) {
    TTestRegKey key("Values");
    auto setString = [&](const char *name, DWORD type, const std::string &data) {
        // Writes size + 1 bytes, so each stored string includes its terminating zero.
        RegSetValueExA(key.Get(), name, 0, type, reinterpret_cast<const BYTE *>(data.c_str()),
                       static_cast<DWORD>(data.size() + 1));
    };
    setString("sz", REG_SZ, "hello");
    setString("expand", REG_EXPAND_SZ, "%WINDIR%\\x");
    setString("empty", REG_SZ, "");
    setString("chinese", REG_SZ, "安装");
    const DWORD number = 5;
    RegSetValueExA(key.Get(), "dword", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&number), sizeof number);
    const std::string longText(3000, 'L');
    setString("long", REG_SZ, longText);

    struct TCase {
        const char *Name;
        bool Result;
        std::string Value; // what the receiving text holds afterwards (it starts as "keep")
    };
    // Both REG_SZ and REG_EXPAND_SZ are read as their stored text, without expansion. A REG_DWORD
    // or a missing value gives false and leaves the receiving text untouched. The 3000-character
    // value must come back whole.
    const TCase cases[] = {
        {"sz", true, "hello"},     {"expand", true, "%WINDIR%\\x"}, {"empty", true, ""},
        {"chinese", true, "安装"}, {"dword", false, "keep"},        {"missing", false, "keep"},
        {"long", true, longText},
    };
    for (const TCase &c : cases) {
        std::string value = "keep";
        EXPECT_EQ(RegQueryStringValue(key.Get(), c.Name, value), c.Result) << c.Name;
        EXPECT_EQ(value, c.Value) << c.Name;
    }

    // Only named values: the unnamed one does not exist, whatever a query of it answers.
    EXPECT_FALSE(RegValueExists(key.Get(), ""));
    EXPECT_TRUE(RegValueExists(key.Get(), "sz"));
    EXPECT_TRUE(RegValueExists(key.Get(), "empty"));
    EXPECT_FALSE(RegValueExists(key.Get(), "missing"));
    // A null name writes the key's unnamed (default) value. After that write, RegValueExists for
    // "" answers true.
    setString(nullptr, REG_SZ, "default");
    EXPECT_TRUE(RegValueExists(key.Get(), ""));
}

TEST(CmnFunc2System, RegDeleteKeyIncludingSubkeys) {
    TTestRegKey key("Tree");
    // The tree below "t" goes up to four levels deep, and every key holds a value. Its sibling
    // "keep" must survive the deletion.
    const char *const paths[] = {"t\\a\\b\\c", "t\\a\\d", "t\\e", "t\\f\\g\\h\\i", "keep\\x"};
    for (const char *path : paths) {
        TRegKey sub;
        ASSERT_EQ(
            RegCreateKeyExA(key.Get(), path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, sub.Put(), nullptr),
            ERROR_SUCCESS);
        RegSetValueExA(sub.Get(), "v", 0, REG_SZ, reinterpret_cast<const BYTE *>("1"), 2);
    }
    auto exists = [&](const char *path) {
        TRegKey sub;
        return RegOpenKeyExA(key.Get(), path, 0, KEY_READ, sub.Put()) == ERROR_SUCCESS;
    };
    EXPECT_TRUE(RegDeleteKeyIncludingSubkeys(key.Get(), "t"));
    EXPECT_FALSE(exists("t"));
    EXPECT_TRUE(exists("keep\\x"));
    // Once "t" is gone, a second deletion answers false, the same as for a key that never existed.
    EXPECT_FALSE(RegDeleteKeyIncludingSubkeys(key.Get(), "t"));
    EXPECT_FALSE(RegDeleteKeyIncludingSubkeys(key.Get(), "missing"));
    EXPECT_TRUE(exists("keep\\x"));
    // Through a root key and a path, as the rollback calls it.
    EXPECT_TRUE(RegDeleteKeyIncludingSubkeys(HKEY_CURRENT_USER, key.SubKey() + "\\keep"));
    EXPECT_FALSE(exists("keep"));
}

// GBK names take two bytes per Chinese character, while the system's length answers count
// characters: trees and values named in Chinese, some longer than any first guess of a buffer.
TEST(CmnFunc2System, RegistryNamesInChinese) {
    // Each "键" is two bytes in GBK, so 200 of them make the 400-byte name that the later checks
    // read back.
    TTestRegKey key("中文");
    std::string longName;
    for (int i = 0; i < 200; ++i)
        longName += "键";
    const std::string paths[] = {"树\\中文\\子键", "树\\" + longName + "\\更深", "树\\e", "留下\\中文"};
    for (const std::string &path : paths) {
        TRegKey sub;
        ASSERT_EQ(RegCreateKeyExA(key.Get(), path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, sub.Put(),
                                  nullptr),
                  ERROR_SUCCESS)
            << path;
        RegSetValueExA(sub.Get(), "值", 0, REG_SZ, reinterpret_cast<const BYTE *>("1"), 2);
    }
    auto exists = [&](const std::string &path) {
        TRegKey sub;
        return RegOpenKeyExA(key.Get(), path.c_str(), 0, KEY_READ, sub.Put()) == ERROR_SUCCESS;
    };

    // The names come back whole, also the one of 400 bytes.
    TRegKey tree;
    ASSERT_EQ(RegOpenKeyExA(key.Get(), "树", 0, KEY_READ, tree.Put()), ERROR_SUCCESS);
    std::vector<std::string> names;
    std::string name;
    // The loop stops at the first answer other than success, which is normally ERROR_NO_MORE_ITEMS
    // at the end of the list.
    for (DWORD index = 0; RegEnumKeyName(tree.Get(), index, name) == ERROR_SUCCESS; ++index)
        names.push_back(name);
    // Both lists are sorted because the enumeration order is not what the test checks.
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {"e", "中文", longName};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    // Closes our handle to "树" before that tree is deleted.
    tree.Reset();

    EXPECT_TRUE(RegDeleteKeyIncludingSubkeys(key.Get(), "树"));
    EXPECT_FALSE(exists("树"));
    EXPECT_TRUE(exists("留下\\中文"));
    EXPECT_TRUE(RegDeleteKeyIncludingSubkeys(HKEY_CURRENT_USER, key.SubKey() + "\\留下"));
    EXPECT_FALSE(exists("留下"));

    // Values: the unnamed one is told apart from long Chinese names, and texts read back whole.
    const std::string longValue = longName + "值";
    const std::string text = "安装程序" + longName;
    RegSetValueExA(key.Get(), longValue.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    EXPECT_FALSE(RegValueExists(key.Get(), ""));
    EXPECT_TRUE(RegValueExists(key.Get(), longValue));
    std::string value;
    EXPECT_TRUE(RegQueryStringValue(key.Get(), longValue, value));
    EXPECT_EQ(value, text);
    // The values named "值" sit on subkeys that are already deleted, so this long name is now the
    // key's only value. Index 0 is that value and index 1 is past the end.
    ASSERT_EQ(RegEnumValueName(key.Get(), 0, name), ERROR_SUCCESS);
    EXPECT_EQ(name, longValue);
    EXPECT_EQ(RegEnumValueName(key.Get(), 1, name), ERROR_NO_MORE_ITEMS);
    // The data is 8 bytes: "default" plus its terminating zero.
    RegSetValueExA(key.Get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>("default"), 8);
    EXPECT_TRUE(RegValueExists(key.Get(), ""));
}

TEST(CmnFunc2System, PathsAndDirectories) {
    TScratchDir scratch;
    const std::string file = scratch / "a long file name.txt";
    WriteFileText(file, "x");
    struct TCase {
        std::string Path;
        int Expected; // -1, or the directory bit expected
    };
    // A path to a file with a trailing backslash is still expected to report attributes, with the
    // directory bit clear and not -1. A missing path or a missing drive gives -1.
    const TCase cases[] = {
        {"C:\\", FILE_ATTRIBUTE_DIRECTORY},
        {scratch.Path() + "\\", FILE_ATTRIBUTE_DIRECTORY},
        {scratch.Path(), FILE_ATTRIBUTE_DIRECTORY},
        {file, 0},
        {file + "\\", 0},
        {scratch / "missing", -1},
        {"A:\\", -1}, // no such drive here; never a system box
    };
    for (const TCase &c : cases) {
        const int attributes = GetPathAttributes(c.Path);
        if (c.Expected == -1)
            EXPECT_EQ(attributes, -1) << c.Path;
        else
            EXPECT_EQ(attributes == -1 ? -1 : attributes & FILE_ATTRIBUTE_DIRECTORY, c.Expected) << c.Path;
        EXPECT_EQ(DirExists(c.Path), c.Expected == FILE_ATTRIBUTE_DIRECTORY) << c.Path;
        EXPECT_EQ(FileOrDirExists(c.Path), c.Expected != -1) << c.Path;
    }

    // A file name with spaces must get a different short name with no spaces, and that short name
    // must still lead to the file.
    const std::string shortName = GetShortName(file);
    EXPECT_NE(shortName, file);
    EXPECT_EQ(shortName.find(' '), std::string::npos) << shortName;
    EXPECT_TRUE(FileOrDirExists(shortName));
    // For a path that does not exist, the input comes back unchanged.
    EXPECT_EQ(GetShortName(scratch / "missing file name"), scratch / "missing file name");

    // These are the fixed paths of the test machine's Windows layout.
    EXPECT_EQ(GetWinDir(), "C:\\windows");
    EXPECT_EQ(GetSystemDir(), "C:\\windows\\system32");
    EXPECT_EQ(GetProgramFilesPath(), "C:\\Program Files");
    EXPECT_EQ(GetCommonFilesPath(), "C:\\Program Files\\Common Files");
    // A value name or folder id that is not known gives "", not an error.
    EXPECT_EQ(GetCurrentVersionDir("NoSuchValue"), "");
    EXPECT_EQ(GetShellFolderPath(CSIDL_FONTS), "C:\\windows\\Fonts");
    EXPECT_TRUE(DirExists(GetShellFolderPath(CSIDL_PROGRAMS)));
    EXPECT_EQ(GetShellFolderPath(0x7777), "");
    EXPECT_TRUE(UsingWinNT());
    EXPECT_TRUE(UsingWindows4());
    EXPECT_TRUE(IsAdminLoggedOn());
}

TEST(CmnFunc2System, PlatformTestsByWindowsVersion) {
    struct TCase {
        const char *Version;
        std::string Expected;
    };
    const std::string shellFolders = "programs=[" + GetShellFolderPath(CSIDL_PROGRAMS) +
                                     "]\r\nprogramfiles=[" + GetProgramFilesPath() + "]\r\n";
    // Under win95 the helper expects not-NT but version 4. Under nt351 it expects NT without
    // version 4, and both shell folder paths empty. For every version 4 or later case, the folder
    // paths must equal this process's own.
    const TCase cases[] = {
        {"win95", "nt=0 w4=1 admin=1\r\n" + shellFolders},
        {"nt351", "nt=1 w4=0 admin=1\r\nprograms=[]\r\nprogramfiles=[]\r\n"}, // no shell folders before 4.0
        {"nt40", "nt=1 w4=1 admin=1\r\n" + shellFolders},
        {"win10", "nt=1 w4=1 admin=1\r\n" + shellFolders},
    };
    for (const TCase &c : cases) {
        // TAppVersion sets the Windows version that cmn_platform.exe is run under, for its scope
        // only, so each case gets its own version.
        TAppVersion version("cmn_platform.exe", c.Version);
        EXPECT_EQ(RunCaptured(TestBinDir() + "\\cmn_platform.exe", "cmn_platform").Output, c.Expected)
            << c.Version;
    }
}

TEST(CmnFunc2System, InOutErrorCarriesTheSystemText) {
    // The system text is expected without a trailing period, newline or full-width "。". That
    // character takes two bytes, so it is checked as a two-byte suffix.
    EXPECT_EQ(SysErrorMessage(ERROR_FILE_NOT_FOUND).empty(), false);
    const std::string text = SysErrorMessage(ERROR_ACCESS_DENIED);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '.');
    EXPECT_NE(text.back(), '\n');
    EXPECT_FALSE(text.size() >= 2 && text.substr(text.size() - 2) == "。") << text;
    SetLastError(ERROR_ACCESS_DENIED);
    try {
        // RaiseLastInOutError takes its code from GetLastError, and its message must equal
        // SysErrorMessage for that code.
        RaiseLastInOutError();
        FAIL() << "no exception";
    } catch (const EInOutError &e) {
        EXPECT_EQ(e.ErrorCode, ERROR_ACCESS_DENIED);
        EXPECT_EQ(e.Message, text);
    }
    // A code with no system text falls back to "I/O error " plus the decimal code: 0x2FFFFFFF is
    // 805306367.
    EXPECT_EQ(InOutError(0x2FFFFFFF).Message, "I/O error 805306367");
}

} // namespace
