// Setup.exe without anyone at the screen: /quiet and /passive runs judged by their exit code and their
// install log, one table of cases from success to each start-up refusal.
#include "Driver.h"
#include "SetupWalk.h"
#include "StartupKit.h"
#include "TestSupport.h"

#include "common/CmnFunc2.h"
#include "common/Handles.h"
#include "common/InstFunc.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <functional>
#include <optional>

namespace {

std::string Manifest(bool large) {
    // With large set, the entry for busy.txt is closed and large.bin, read from a source file
    // beside the setup, is appended as the last file entry. Otherwise the file list ends at
    // busy.txt.
    return std::string(R"({
  "Header": {"AppName": "Quiet Demo", "AppDisplayName": "Quiet Demo 1.0", "DefaultDir": "{pf}\\Quiet Demo",
             "DefaultGroup": "Quiet Demo", "Options": ["HasAppDir", "Uninstallable"],
             "MinVersion": "0x04000400"},
  "LicenseText": "Licence.",
  "FileEntries": [{"DestName": "{app}\\small.txt", "SourceText": "small"},
                  {"DestName": "{app}\\locked.dll", "SourceText": "new library", "Options": ["ReplaceOnRestart"]},
                  {"DestName": "{app}\\busy.txt", "SourceText": "busy")") +
           (large ? R"(},
                  {"DestName": "{app}\\large.bin", "Source": "large.bin"}],)"
                  : "}],") +
           R"(
  "IconEntries": [{"IconName": "{group}\\Small", "TargetFile": "{app}\\small.txt"}],
  "RegistryEntries": [{"RootKey": "HKEY_CURRENT_USER", "Subkey": "Software\\Quiet Demo", "ValueName": "v",
                       "ValueType": "String", "ValueData": "{app}", "Options": ["UninstallDeleteKey"]}]
})";
}

std::string SpecialFolder(int csidl) {
    char path[MAX_PATH];
    // Returns "" when the folder cannot be found, and the paths built from it then start at the
    // root.
    return SHGetSpecialFolderPathA(nullptr, path, csidl, FALSE) ? path : "";
}

bool Exists(const std::string &path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool KeyExists(const char *subKey) {
    TRegKey key;
    return RegOpenKeyExA(HKEY_CURRENT_USER, subKey, 0, KEY_READ, key.Put()) == ERROR_SUCCESS;
}

// A file replaced at the next restart leaves its rename in the registry, where Wine would carry it
// out at the prefix's next start: put back what was there.
class TPendingRenamesGuard {
public:
    // Saves the value at construction, so whatever a run adds to it can be undone in the
    // destructor.
    TPendingRenamesGuard() { Had = Read(Saved); }
    // Writes back the saved bytes with their original size if the value existed, and deletes it
    // otherwise. If the key cannot be opened, nothing is changed.
    ~TPendingRenamesGuard() {
        TRegKey key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, Path, 0, KEY_SET_VALUE, key.Put()) != ERROR_SUCCESS)
            return;
        if (Had)
            RegSetValueExA(key.Get(), Name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE *>(Saved.data()),
                           static_cast<DWORD>(Saved.size()));
        else
            RegDeleteValueA(key.Get(), Name);
    }
    // First asks only for the value's size, then reads into a buffer of that size. It returns
    // false when the key or the value is absent.
    static bool Read(std::string &data) {
        TRegKey key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, Path, 0, KEY_QUERY_VALUE, key.Put()) != ERROR_SUCCESS)
            return false;
        DWORD size = 0;
        if (RegQueryValueExA(key.Get(), Name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
            return false;
        data.resize(size);
        return RegQueryValueExA(key.Get(), Name, nullptr, nullptr, reinterpret_cast<BYTE *>(data.data()),
                                &size) == ERROR_SUCCESS;
    }

private:
    static constexpr const char *Path = "System\\CurrentControlSet\\Control\\Session Manager";
    static constexpr const char *Name = "PendingFileRenameOperations";
    std::string Saved;
    bool Had = false;
};

struct TPlaces {
    // Both paths are computed when a TPlaces is made. They follow the manifest's DefaultDir under
    // Program Files and DefaultGroup under the common Programs folder.
    std::string App = SpecialFolder(CSIDL_PROGRAM_FILES) + "\\Quiet Demo";
    std::string Group = SpecialFolder(CSIDL_COMMON_PROGRAMS) + "\\Quiet Demo";
};

void RemoveLeftovers(const TPlaces &at) {
    // The read-only case leaves small.txt read-only. Its attribute is cleared first so that the
    // tree can be deleted.
    SetFileAttributesA((at.App + "\\small.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    DelTree(at.App, true, true, nullptr, {}, true);
    DelTree(at.Group, true, true, nullptr, {}, true);
    RegDeleteKeyIncludingSubkeys(HKEY_CURRENT_USER, "Software\\Quiet Demo");
    // The Uninstall key a run registers for "Quiet Demo 1.0"; it must go too, or the next case
    // would find the product already installed.
    RegDeleteKeyIncludingSubkeys(
        HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quiet Demo 1.0_is1");
}

// What a case does to the machine or the setup before Setup.exe starts; what it holds open stays
// open until the run has ended.
struct TPrepared {
    // A file handle kept open through the run. The test resets it only after Setup.exe has ended.
    std::optional<TFileHandle> Held;
};

// ocInstalled expects small.txt and the registry key to exist. ocNothingLeft expects neither, and
// no group folder. ocNotStarted expects neither file nor key, and the group folder is not checked.
enum TOutcome { ocInstalled, ocNothingLeft, ocNotStarted };

struct TCase {
    const char *Name;
    const char *Args; // %s stands for the log file
    // Runs after the setup is built and before Setup.exe starts, and may change the setup folder,
    // the target places or the held handle.
    std::function<void(const std::string &setupDir, const TPlaces &, TPrepared &)> Prepare;
    DWORD ExitCode;
    TOutcome Outcome;
    std::vector<std::string> InLog; // fragments the log must hold, in the program's code page
    // When set, the test waits for the progress window and clicks Cancel there.
    bool PressCancel = false;
    int LargeMegabytes = 0;          // a large file as the last entry
    const char *SmallText = "small"; // what an installed run leaves in small.txt
};

void HoldOpen(const std::string &fileName, TPrepared &prepared) {
    CreateDirectoryA(RemoveBackslash(ExtractFilePath(fileName)).c_str(), nullptr);
    WriteWholeFile(fileName, "old");
    // Share mode 0 lets no other open of the file succeed while the handle is held, so Setup.exe
    // cannot replace it.
    prepared.Held.emplace(CreateFileA(fileName.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    // ASSERT inside a helper returns only from the helper; the caller checks HasFatalFailure
    // afterwards.
    ASSERT_TRUE(prepared.Held->Valid());
}

TEST(Unattended, EachWayARunEndsHasItsExitCodeAndItsLog) {
    const TPlaces at;
    const auto none = [](const std::string &, const TPlaces &, TPrepared &) {};
    // Each case gets a fresh scratch folder, a fresh setup and a cleaned machine, so the cases can
    // run in any order. Exit code 1639 goes with a bad command line, which the loop also requires
    // to leave an empty log.
    const TCase cases[] = {
        {"quiet",
         "/quiet /log=%s",
         none,
         0,
         ocInstalled,
         {"命令行: ", "代码页 936", "安装来源: ", "选择: 目录 \"" + at.App + "\"", "步骤: 正在文件解压...",
          "文件: " + at.App + "\\small.txt <- ", "\\SETUP.1: 已安装",
          "建立快捷方式: " + at.Group + "\\Small.lnk",
          "注册表: 值 HKEY_CURRENT_USER\\Software\\Quiet Demo \"v\"", "结束, 退出代码 0"}},
        {"switches in any case", "/QUIET /Log=%s /NoRestart", none, 0, ocInstalled, {"结束, 退出代码 0"}},
        // The existing directory is used; the file in use waits for the restart, which is left to
        // whoever started the run.
        {"restart needed",
         "/quiet /norestart /log=%s",
         [](const std::string &, const TPlaces &places, TPrepared &prepared) {
             // The existing locked.dll keeps the app folder in place, hence the unattended Yes to
             // the "path exists" question, and defers the replacement to the restart.
             HoldOpen(places.App + "\\locked.dll", prepared);
         },
         3010,
         ocInstalled,
         {"问题 [路径已经存在]", "-> 是 (无人值守的回答)", "locked.dll <- ", "重新启动时替换",
          "结束, 退出代码 3010"}},
        {"read-only file kept",
         "/quiet /log=%s",
         [](const std::string &, const TPlaces &places, TPrepared &) {
             // An existing read-only small.txt holding "old". The unattended answer ignores it, so
             // "old" is what the run leaves.
             CreateDirectoryA(places.App.c_str(), nullptr);
             WriteWholeFile(places.App + "\\small.txt", "old");
             ASSERT_TRUE(SetFileAttributesA((places.App + "\\small.txt").c_str(), FILE_ATTRIBUTE_READONLY));
         },
         0,
         ocInstalled,
         {"已存在的文件被标记为只读", "-> 忽略 (无人值守的回答)", "small.txt: 保留 (只读)"},
         false,
         0,
         "old"},
        {"cancelled in the progress window",
         "/passive /log=%s",
         none,
         1602,
         ocNothingLeft,
         {"用户取消了安装", "回滚: ", "结束, 退出代码 1602"},
         true,
         64},
        // The test environment's drive S: holds 2 MB.
        {"too little free space",
         "/quiet /log=%s \"/DIR=S:\\Quiet Demo\"",
         none,
         1603,
         ocNothingLeft,
         {"问题 [没有足够的磁盘空间]", "-> 否 (无人值守的回答)", "没有安装任何内容", "结束, 退出代码 1603"},
         false,
         4},
        // The file in use cannot be replaced: the error with its system code, Abort, and the
        // rollback of everything made before it, newest first.
        {"failed",
         "/quiet /log=%s",
         [](const std::string &, const TPlaces &places, TPrepared &prepared) {
             HoldOpen(places.App + "\\busy.txt", prepared);
         },
         1603,
         ocNothingLeft,
         {"错误: " + at.App + "\\busy.txt", "(系统错误 32: ", "-> 中止 (无人值守的回答)",
          "回滚: 删除文件 (0) " + at.App + "\\locked.dll", "回滚: 删除文件 (0) " + at.App + "\\small.txt",
          "回滚: 删除注册表键 (2147483650) "
          "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quiet Demo 1.0_is1",
          "回滚结束", "结束, 退出代码 1603"}},
        {"corrupt slice",
         "/quiet /log=%s",
         [](const std::string &dir, const TPlaces &, TPrepared &) {
             std::string slice = ReadWholeFile(dir + "\\SETUP.1");
             // Changes one byte three from the end of SETUP.1; the slice must be at least three
             // bytes long.
             slice[slice.size() - 3] ^= 0x55;
             WriteWholeFile(dir + "\\SETUP.1", slice);
         },
         1603,
         ocNothingLeft,
         {"-> 中止 (无人值守的回答)", "回滚: 删除文件", "结束, 退出代码 1603"}},
        {"missing slice",
         "/quiet /log=%s",
         [](const std::string &dir, const TPlaces &, TPrepared &) {
             ASSERT_TRUE(DeleteFileA((dir + "\\SETUP.1").c_str()));
         },
         1603,
         ocNothingLeft,
         {"找不到磁盘 1 的文件 SETUP.1", "结束, 退出代码 1603"}},
        // Not being able to write the log stops nothing.
        {"log cannot be written", "/quiet /log=C:\\no\\such\\folder\\setup.log", none, 0, ocInstalled, {}},
        {"quiet and passive", "/passive /log=%s /quiet", none, 1639, ocNotStarted, {}},
        {"log without a file", "/quiet /log=", none, 1639, ocNotStarted, {}},
        {"setup data missing",
         "/quiet /log=%s",
         [](const std::string &dir, const TPlaces &, TPrepared &) {
             ASSERT_TRUE(DeleteFileA((dir + "\\SETUP.0").c_str()));
         },
         1619,
         ocNotStarted,
         {"安装目录缺少 SETUP.0文件", "结束, 退出代码 1619"}},
        {"setup data damaged",
         "/quiet /log=%s",
         [](const std::string &dir, const TPlaces &, TPrepared &) {
             std::string data = ReadWholeFile(dir + "\\SETUP.0");
             // Flipping the lowest bit of the first byte of SETUP.0 is enough to make Setup.exe
             // refuse to start with 1620.
             data[0] ^= 1;
             WriteWholeFile(dir + "\\SETUP.0", data);
         },
         1620,
         ocNotStarted,
         {"结束, 退出代码 1620"}},
        {"windows out of range",
         "/quiet /log=%s",
         [](const std::string &dir, const TPlaces &, TPrepared &) {
             // Replaces SETUP.0 with a header whose MinVersion the running Windows does not meet,
             // as the expected log text shows.
             MakeSetup(R"({"Header": {"AppName": "Quiet Demo", "MinVersion": "0x0B000B00"}})", dir);
         },
         1633,
         ocNotStarted,
         {"这个程序要求Windows NT版本11.0或更新", "结束, 退出代码 1633"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Cleanup runs before each case as well as after the last, so a failed case cannot spoil
        // the next one.
        RemoveLeftovers(at);
        // Declared inside the loop, so each case's pending renames are undone when its iteration
        // ends.
        const TPendingRenamesGuard renames;
        TScratchFolder scratch;
        const std::string dir = scratch.Sub("setup\\");
        const std::string logFile = scratch.Sub("setup.log");
        TTempDirOverride temp(scratch.Sub("temp\\"));
        CopyTestProgram("Setup.exe", dir);
        // The large file is written before MakeSetup, because the manifest then refers to
        // large.bin. 64 << 20 is 67108864 bytes; 4 MB is more than drive S: holds.
        if (c.LargeMegabytes)
            WriteWholeFile(dir + "\\large.bin",
                           CommonTest::NoiseBytes(static_cast<size_t>(c.LargeMegabytes) << 20));
        MakeSetup(Manifest(c.LargeMegabytes != 0), dir);
        TPrepared prepared;
        c.Prepare(dir, at, prepared);
        // Stops this case if Prepare hit a fatal assertion, which only ended the lambda.
        ASSERT_FALSE(testing::Test::HasFatalFailure());

        // The log path fills the %s in Args. Cases without %s, such as the unwritable log path,
        // pass their arguments unchanged.
        TProcess setup("\"" + dir + "\\Setup.exe\" " + FormatText(c.Args, logFile.c_str()));
        if (c.PressCancel) {
            // Waits up to 30 seconds for the wizard form with this caption belonging to this
            // process.
            const HWND progress = WaitForWindow("TSetupForm", "安装", setup.Id(), 30000);
            ASSERT_TRUE(progress) << "no progress window";
            ClickButton(FindChild(progress, "Button", "取消"));
        }
        DWORD exitCode = 0;
        // Waits up to 60 seconds. On a timeout the case is reported with any open message box and
        // a screenshot, then skipped.
        if (!setup.Wait(60000, exitCode)) {
            // A box that nobody answers is the likeliest cause.
            TMessageBoxView box;
            if (WaitForMessageBox(setup.Id(), 0, box))
                ADD_FAILURE() << "Setup.exe shows: " << box.Caption << ": " << box.Text;
            SaveScreenshot(TestBinDir() + "\\unattended-failure.bmp");
            ADD_FAILURE() << "Setup.exe did not end (screenshot unattended-failure.bmp)";
            continue;
        }
        // The held file is released only now that Setup.exe has ended.
        prepared.Held.reset();
        EXPECT_EQ(exitCode, c.ExitCode);

        EXPECT_EQ(Exists(at.App + "\\small.txt"), c.Outcome == ocInstalled);
        EXPECT_EQ(KeyExists("Software\\Quiet Demo"), c.Outcome == ocInstalled);
        if (c.Outcome == ocInstalled) {
            EXPECT_EQ(ReadWholeFile(at.App + "\\small.txt"), c.SmallText);
        }
        if (c.Outcome == ocNothingLeft) {
            EXPECT_FALSE(Exists(at.Group));
        }
        // Read as UTF-8, while the fragments are compared as they are in the source.
        const std::string log = ReadUtf8File(logFile);
        for (const std::string &fragment : c.InLog)
            EXPECT_NE(log.find(fragment), std::string::npos) << "no \"" << fragment << "\" in the log:\n"
                                                             << log;
        if (c.ExitCode == 1639) {
            EXPECT_EQ(log, "") << "a bad command line starts nothing";
        }
        // Setup.exe must remove everything it put in its temporary folder, whatever the outcome.
        EXPECT_EQ(FolderEntries(scratch.Sub("temp")), std::vector<std::string>{});
    }
    RemoveLeftovers(at);
}

// A quiet install, then a quiet uninstall from the command the Uninstall key gives: both end with 0,
// the machine is as it was, and the uninstall log names what went. The uninstaller's copy in the
// temporary folder ends on its own once it has removed the original.
TEST(Unattended, AQuietUninstallTakesAQuietInstallBack) {
    const TPlaces at;
    RemoveLeftovers(at);
    const TPendingRenamesGuard renames;
    TScratchFolder scratch;
    const std::string dir = scratch.Sub("setup\\");
    const std::string temp = scratch.Sub("temp\\");
    // Setup.exe and the uninstaller's copy both use this folder, which the test later checks for
    // that copy.
    const TTempDirOverride tempOverride(temp + "\\");
    CopyTestProgram("Setup.exe", dir);
    // Builds the setup with Uninstall.exe as its uninstaller, so the install registers an
    // UninstallString.
    MakeSetup(Manifest(false), dir, "--uninstaller \"" + TestBinDir() + "\\Uninstall.exe\"");
    DWORD exitCode = 1;
    {
        // The inner scope ends the TProcess before the install's result is checked.
        TProcess setup("\"" + dir + "\\Setup.exe\" /quiet");
        ASSERT_TRUE(setup.Wait(60000, exitCode));
    }
    ASSERT_EQ(exitCode, 0u);
    ASSERT_TRUE(Exists(at.App + "\\small.txt"));
    std::string command;
    {
        TRegKey key;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                                "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quiet Demo 1.0_is1",
                                0, KEY_READ, key.Put()),
                  ERROR_SUCCESS);
        // The registered command is run as it stands, with only the quiet and log switches added.
        ASSERT_TRUE(RegQueryStringValue(key.Get(), "UninstallString", command));
    }

    const std::string logFile = scratch.Sub("uninstall.log");
    TProcess uninstaller(command + " /quiet \"/log=" + logFile + "\"");
    if (!uninstaller.Wait(60000, exitCode)) {
        SaveScreenshot(TestBinDir() + "\\unattended-failure.bmp");
        FAIL() << "the quiet uninstaller did not end (screenshot unattended-failure.bmp)";
    }
    EXPECT_EQ(exitCode, 0u);
    // The copy is gone once its file can be deleted; it leaves its folder and file for the restart.
    std::vector<std::string> copies = FolderEntries(temp);
    // The only entry left in the temporary folder must be the folder of the uninstaller's copy.
    ASSERT_EQ(copies.size(), 1u);
    const std::string copy = temp + "\\" + copies[0] + "\\unins000.exe";
    // Deleting fails while the copy still runs. The loop tries every 100 ms for up to 300 tries,
    // about 30 seconds, and stops as soon as the delete succeeds or the file has gone on its own.
    for (int i = 0; i < 300 && !DeleteFileA(copy.c_str()) && Exists(copy); ++i)
        Sleep(100);
    EXPECT_FALSE(Exists(copy)) << "the copy still runs";
    RemoveDirectoryA((temp + "\\" + copies[0]).c_str());

    EXPECT_FALSE(Exists(at.App));
    EXPECT_FALSE(Exists(at.Group));
    EXPECT_FALSE(KeyExists("Software\\Quiet Demo"));
    TRegKey key;
    EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                            "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quiet Demo 1.0_is1", 0,
                            KEY_READ, key.Put()),
              ERROR_SUCCESS);
    const std::string log = ReadUtf8File(logFile);
    // The log must name the command line as run, the product, and each file and shortcut removed.
    for (const std::string &fragment :
         {"命令行: " + command, std::string("产品: Quiet Demo"), std::string("反安装: 删除文件"),
          at.App + "\\small.txt", at.App + "\\locked.dll", at.Group + "\\Small.lnk",
          std::string("结束, 退出代码 0")})
        EXPECT_NE(log.find(fragment), std::string::npos) << "no \"" << fragment << "\" in the log:\n" << log;
    RemoveLeftovers(at);
}

// Someone at the screen gets the same code: /norestart holds back the restart a file in use needs, and
// the finished page offers none.
TEST(Unattended, AnInteractiveRunEndsWithTheSameCodes) {
    const TPlaces at;
    RemoveLeftovers(at);
    const TPendingRenamesGuard renames;
    TPrepared prepared;
    // The setup folder is prepared before Setup.exe starts. It holds locked.dll open so that its
    // replacement waits for a restart, and it passes "/norestart" on the command line.
    TSetupWalk walk(
        [&](const std::string &dir) {
            MakeSetup(Manifest(false), dir);
            HoldOpen(at.App + "\\locked.dll", prepared);
        },
        "/norestart");
    ASSERT_TRUE(walk.Page("欢迎"));
    walk.Press("下一步>>");
    ASSERT_TRUE(walk.Page("授权协议书"));
    walk.Press("是(&Y)");
    ASSERT_TRUE(walk.Page("选择目标路径"));
    walk.Press("下一步>>");
    TMessageBoxView box;
    // The held file created the app folder, so choosing the directory asks whether to use the
    // existing path. Answering Yes goes on to the group page.
    ASSERT_TRUE(WaitForMessageBox(walk.Setup->Id(), 20000, box));
    EXPECT_EQ(box.Caption, "路径已经存在");
    ASSERT_TRUE(AnswerMessageBox(box, IDYES));
    ASSERT_TRUE(walk.Page("选择程序组"));
    walk.Press("下一步>>");
    ASSERT_TRUE(walk.Page("准备开始安装"));
    walk.Press("安装");
    ASSERT_TRUE(walk.Page("安装完成"));
    const HWND restartNow = FindChild(walk.Wizard, "Button", "是的, 现在立即重新启动计算机");
    // The restart choice must exist on the finished page but be hidden.
    EXPECT_TRUE(restartNow && !IsWindowVisible(restartNow)) << "the page offers a restart";
    walk.Press("完成");
    DWORD exitCode = 0;
    ASSERT_TRUE(walk.Setup->Wait(20000, exitCode));
    // Same code the unattended "restart needed" case gets: 3010.
    EXPECT_EQ(exitCode, 3010u);
    // Released only after the exit; small.txt must still be installed with its new text.
    prepared.Held.reset();
    EXPECT_EQ(ReadWholeFile(at.App + "\\small.txt"), "small");
    RemoveLeftovers(at);
}

} // namespace
