// Uninstall.exe as the user meets it: installed as unins000.exe by a setup the builder made, started
// from the application folder, confirmed, and run to its closing message. The installation itself
// runs in this test program (the same engine Setup.exe runs); the uninstaller is the real program,
// with its helper copy in the temporary folder.
#include "Driver.h"
#include "InstallStepsSupport.h"
#include "InstallSupport.h"
#include "ScriptedAnswers.h"
#include "StartupKit.h"
#include "TestSupport.h"
#include "UndoSupport.h"

#include "common/CmnFunc2.h"
#include "common/Exceptions.h"
#include "common/InstFunc.h"
#include "startup/Main.h"
#include "undo/Undo.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <functional>
#include <optional>

using namespace InstallTest;

namespace {

const char *const UninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char *const SharedDlls = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
const char *const TestKey = "Software\\UninstallTest";

bool Contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// Clicks a box's button and waits until the box has gone, so that the next wait finds the next box.
void Answer(const TMessageBoxView &box, int button) {
    ASSERT_TRUE(AnswerMessageBox(box, button)) << box.Text;
    for (int i = 0; i < 200 && IsWindow(box.Handle) && IsWindowVisible(box.Handle); ++i)
        Sleep(50);
}

// What one run of the uninstaller showed and how its two processes ended.
struct TUninstallRun {
    std::vector<TMessageBoxView> Boxes; // in order: the confirmation first
    DWORD FirstExit = STILL_ACTIVE;
    DWORD HelperExit = STILL_ACTIVE;
    std::string HelperExe; // the copy in the temporary folder
    bool ProgressSeen = false;
    std::string Final() const { return Boxes.empty() ? std::string() : Boxes.back().Text; }
};

// Starts exeFile as the user would and answers: the confirmation with Yes, each shared-file question
// with the next of sharedAnswers, the closing message with OK. Waits for both processes to end.
TUninstallRun RunUninstaller(const std::string &exeFile, std::vector<int> sharedAnswers = {}) {
    TUninstallRun run;
    TProcess first("\"" + exeFile + "\"");
    TMessageBoxView box;
    if (!WaitForMessageBox(first.Id(), 30000, box)) {
        ADD_FAILURE() << "no confirmation from " << exeFile;
        return run;
    }
    run.Boxes.push_back(box);
    Answer(box, IDYES);
    EXPECT_TRUE(first.Wait(30000, run.FirstExit));

    TKernelHandle helper;
    for (;;) {
        if (!WaitForMessageBox(0, 60000, box)) {
            ADD_FAILURE() << "no closing message";
            SaveScreenshot(TestBinDir() + "\\uninstall-failure.bmp");
            break;
        }
        DWORD pid = 0;
        GetWindowThreadProcessId(box.Handle, &pid);
        if (!helper) {
            helper.Reset(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
            char image[MAX_PATH];
            DWORD size = MAX_PATH;
            if (helper && QueryFullProcessImageNameA(helper.Get(), 0, image, &size))
                run.HelperExe.assign(image, size);
        }
        // The progress window stays up while the replay waits for an answer.
        for (const TWindowInfo &window : VisibleTopWindows(pid))
            run.ProgressSeen =
                run.ProgressSeen || (window.ClassName != "#32770" && window.Caption == "反安装");
        run.Boxes.push_back(box);
        if (box.Caption == "清除共享的文件吗?") {
            EXPECT_FALSE(sharedAnswers.empty()) << "unexpected question: " << box.Text;
            const int answer = sharedAnswers.empty() ? IDNO : sharedAnswers.front();
            if (!sharedAnswers.empty())
                sharedAnswers.erase(sharedAnswers.begin());
            Answer(box, answer);
            continue;
        }
        Answer(box, IDOK);
        break;
    }
    EXPECT_TRUE(sharedAnswers.empty()) << sharedAnswers.size() << " shared-file questions not asked";
    if (helper) {
        EXPECT_EQ(WaitForSingleObject(helper.Get(), 30000), WAIT_OBJECT_0) << "the helper copy still runs";
        GetExitCodeProcess(helper.Get(), &run.HelperExit);
    }
    return run;
}

// The helper copy is left for the next restart: it must be scheduled for deletion. The test then
// takes it away itself and drops it from the list, so that the prefix's next start does not act on it.
void ExpectHelperScheduledAndForget(const std::string &helperExe) {
    ASSERT_FALSE(helperExe.empty());
    const std::string dir = ExtractFilePath(helperExe);
    const std::vector<std::string> pending = CommonTest::PendingRenames();
    bool scheduled = false;
    for (size_t i = 0; i + 1 < pending.size(); i += 2)
        scheduled = scheduled || (Contains(pending[i], helperExe) && pending[i + 1].empty());
    EXPECT_TRUE(scheduled) << helperExe << " is not scheduled for deletion";
    CommonTest::RemovePendingRenames(RemoveBackslash(dir));
    for (int i = 0; i < 50 && !DeleteFileA(helperExe.c_str()) && FileOrDirExists(helperExe); ++i)
        Sleep(100);
    RemoveDirectoryA(dir.c_str());
}

// The machine as the tests look at it: the scratch folder (application folders, the group, INI files),
// the test's registry key, the Uninstall keys and the shared-file counts.
struct TMachineState {
    std::map<std::string, std::string> Files;
    std::string Registry, Uninstall, Shared;
    bool operator==(const TMachineState &) const = default;
};

std::ostream &operator<<(std::ostream &out, const TMachineState &state) {
    for (const auto &[name, contents] : state.Files)
        out << "\n  " << name << " = " << contents.substr(0, 40);
    return out << "\n" << state.Registry << state.Uninstall << state.Shared;
}

class Uninstall : public InstallStepTest {
protected:
    Uninstall() : Temp(Scratch / "temp") {
        CommonTest::MakeDir(Scratch / "temp");
        IsAdmin = IsAdminLoggedOn();
    }
    ~Uninstall() override {
        RegDeleteKeyIncludingSubkeys(HKEY_CURRENT_USER, TestKey);
        NeedGroup = SavedNeedGroup;
    }

    // The scratch folder without the temporary folder, where the uninstaller's copy goes.
    TMachineState State() {
        TMachineState state;
        for (const auto &[name, contents] : SnapshotDir(Scratch.Path()))
            if (name.rfind("temp", 0) != 0)
                state.Files[name] = contents;
        state.Registry = SnapshotKey(HKEY_CURRENT_USER, TestKey);
        state.Uninstall =
            SnapshotKey(HKEY_LOCAL_MACHINE, UninstallKey) + SnapshotKey(HKEY_CURRENT_USER, UninstallKey);
        state.Shared = SnapshotKey(HKEY_LOCAL_MACHINE, SharedDlls);
        return state;
    }

    // Builds the setup with the uninstaller and installs it into appDir here, as Setup.exe would.
    void Install(const std::string &manifest, const std::string &name, const std::string &appDir) {
        const std::string source = Scratch / ("setup-" + name);
        CommonTest::MakeDir(source);
        MakeSetup(manifest, source, "--uninstaller \"" + TestBinDir() + "\\Uninstall.exe\"");
        LoadTestSetup(source, appDir);
        NeedGroup = !SetupData.IconEntries.empty();
        TRecordingProgress progress;
        TInstaller installer(progress);
        TScriptedAnswers noQuestions;
        ASSERT_TRUE(installer.Run());
        ASSERT_TRUE(FileExists(appDir + "\\unins000.exe"));
        ASSERT_TRUE(FileExists(appDir + "\\unins000.dat"));
        CommonTest::RemoveTree(source);
    }

    TTempDirOverride Temp;
    bool SavedNeedGroup = NeedGroup;
    // Shell links need COM.
    TCoInitScope Com;
};

// Everything an installation changes, taken back by the uninstaller from the Uninstall key's command;
// what the rules keep stays: a never-uninstall file and the folders that still hold something.
// (Manifests are UTF-8: the Chinese names are written as JSON escapes, as this file's texts are compiled
// to the program's code page.)
std::string FullManifest(const std::string &scratch) {
    return R"({
  "Header": {"AppName": "\u5378\u8f7d\u6d4b\u8bd5", "AppDisplayName": "\u5378\u8f7d\u6d4b\u8bd5 1.0", "Options": ["Uninstallable", "HasAppDir"]},
  "DirEntries": [{"DirName": "{app}\\\u6570\u636e\\\u7a7a"}, {"DirName": "{app}\\keep", "Options": ["NeverUninstall"]}],
  "FileEntries": [
    {"DestName": "{app}\\\u7a0b\u5e8f.txt", "SourceText": "app"},
    {"DestName": "{app}\\\u6570\u636e\\d.txt", "SourceText": "data", "Attributes": 1},
    {"DestName": "{app}\\keep\\never.txt", "SourceText": "kept", "Options": ["NeverUninstall"]}],
  "IconEntries": [{"IconName": "{group}\\\u7a0b\u5e8f", "TargetFile": "{app}\\\u7a0b\u5e8f.txt"}],
  "IniEntries": [
    {"IniFile": ")" +
           CommonTest::JsonText(scratch) +
           R"(\\test.ini", "Section": "\u5378\u8f7d", "Key": "\u76ee\u5f55", "Value": "{app}",
     "Options": ["HasValue", "UninstallDeleteKey", "UninstallDeleteSectionIfEmpty"]}],
  "RegistryEntries": [
    {"RootKey": "HKCU", "Subkey": "Software\\UninstallTest", "ValueType": "None", "Options": ["UninstallDeleteKeyIfEmpty"]},
    {"RootKey": "HKCU", "Subkey": "Software\\UninstallTest\\1.0", "ValueName": "\u76ee\u5f55", "ValueType": "String",
     "ValueData": "{app}", "Options": ["UninstallDeleteKey"]}]
})";
}

TEST_F(Uninstall, TakesTheInstallationBackFromTheUninstallKeysCommand) {
    // Nothing left of an earlier run that failed half-way; nothing left by this one.
    const auto removeKeys = [] {
        for (int n = 1; n <= 3; ++n)
            for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
                RegDeleteKeyIncludingSubkeys(root, std::string(UninstallKey) + "\\卸载测试 1.0_is" +
                                                       std::to_string(n));
    };
    removeKeys();
    TScopeExit cleanUp(removeKeys);
    CommonTest::WriteFileText(Scratch / "test.ini", "[其他]\r\n键=值\r\n");
    const TMachineState before = State();
    const std::string app = Scratch / "app";
    Install(FullManifest(Scratch.Path()), "full", app);
    ASSERT_TRUE(FileExists(Programs + "\\" + GroupName + "\\程序.lnk"));

    // The command the Uninstall key gives is the one the user's control panel runs.
    std::string command;
    {
        TRegKey key;
        ASSERT_EQ(RegOpenKeyExA(IsAdmin ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                                (std::string(UninstallKey) + "\\卸载测试 1.0_is1").c_str(), 0, KEY_READ,
                                key.Put()),
                  ERROR_SUCCESS);
        ASSERT_TRUE(RegQueryStringValue(key.Get(), "UninstallString", command));
    }
    if (command.size() > 1 && command.front() == '"')
        command = command.substr(1, command.size() - 2);
    ASSERT_EQ(command, app + "\\unins000.exe");

    const TUninstallRun run = RunUninstaller(command);
    ASSERT_GE(run.Boxes.size(), 2u);
    EXPECT_EQ(run.Boxes[0].Caption, "反安装");
    EXPECT_EQ(run.Boxes[0].Text, "您确定要从您的计算机中完全删除 卸载测试 及其所有组件吗?");
    EXPECT_EQ(run.Boxes[0].Buttons, (std::vector<int>{IDYES, IDNO}));
    EXPECT_EQ(run.FirstExit, 0u);
    EXPECT_EQ(run.HelperExit, 0u) << "what the rules keep is no failure";
    // The never-uninstall file keeps its folders, and the message names them.
    EXPECT_TRUE(Contains(run.Final(), "卸载测试 已从您的计算机中删除，但留下了以下项目。")) << run.Final();
    EXPECT_TRUE(Contains(run.Final(), "\r\n" + app)) << run.Final();
    EXPECT_FALSE(Contains(run.Final(), "重新启动")) << run.Final();

    TMachineState expected = before;
    expected.Files["app"] = "<dir>";
    expected.Files["app\\keep"] = "<dir>";
    expected.Files["app\\keep\\never.txt"] = "kept";
    EXPECT_EQ(State(), expected);
    EXPECT_EQ(CommonTest::ReadFileText(Scratch / "test.ini"), "[其他]\r\n键=值\r\n");
    ExpectHelperScheduledAndForget(run.HelperExe);
}

// The same in the NT 3.51 world: the group and its items through Wine's own Program Manager, no
// Uninstall key (the uninstall icon in the group stands in), and the uninstaller told the same
// Windows version. Wine's Program Manager cannot say what a group holds, so the emptied group's
// folder stays; its items go.
TEST_F(Uninstall, TakesTheInstallationBackInTheNT351World) {
    if (!IsRerun()) {
        EXPECT_EQ(RunThisTestUnder("nt351"), 0u);
        return;
    }
    ASSERT_FALSE(UsingWindows4());
    char programs[MAX_PATH];
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, programs, CSIDL_PROGRAMS, FALSE));
    const std::string group = std::string(programs) + "\\" + GroupName;
    // Program Manager opens a folder window for each group it makes or shows; they are closed again.
    TScopeExit cleanUp([&] {
        for (const TWindowInfo &window : VisibleTopWindows())
            if (window.Caption == GroupName)
                PostMessageA(window.Handle, WM_CLOSE, 0, 0);
        CommonTest::RemoveTree(group);
    });
    const TMachineState before = State();
    const std::string app = Scratch / "app";
    Install(R"({"Header": {"AppName": "Old", "AppDisplayName": "Old 1.0", "MinVersion": "0x03330400",
                           "Options": ["Uninstallable", "HasAppDir"]},
                "DirEntries": [{"DirName": "{app}\\data"}],
                "FileEntries": [{"DestName": "{app}\\old.txt", "SourceText": "old"}],
                "IconEntries": [{"IconName": "{group}\\Old", "TargetFile": "{app}\\old.txt"}],
                "RegistryEntries": [{"RootKey": "HKCU", "Subkey": "Software\\UninstallTest", "ValueName": "v",
                                     "ValueType": "String", "ValueData": "x", "Options": ["UninstallDeleteKey"]}]})",
            "old", app);
    EXPECT_EQ(SnapshotKey(HKEY_LOCAL_MACHINE, std::string(UninstallKey) + "\\Old 1.0_is1"), "");
    EXPECT_TRUE(FileOrDirExists(group + "\\Old.lnk")) << "made through Program Manager";
    const CommonTest::TAppVersion version("unins000.exe", "nt351");
    const TUninstallRun run = RunUninstaller(app + "\\unins000.exe");
    EXPECT_EQ(run.Final(), "Old 已顺利地从您的计算机中删除。");
    EXPECT_EQ(State(), before);
    EXPECT_EQ(FolderEntries(group), std::vector<std::string>{});
    ExpectHelperScheduledAndForget(run.HelperExe);
}

// Self-removal: once both processes have ended, neither the uninstaller nor its log nor the emptied
// application folder remains, and the copy that did the work waits for the next restart.
TEST_F(Uninstall, RemovesItselfItsLogAndTheEmptyApplicationFolder) {
    const std::string app = Scratch / "Program\\Sub";
    Install(
        R"({"Header": {"AppName": "Self", "AppDisplayName": "Self", "Options": ["Uninstallable", "HasAppDir"]},
                "FileEntries": [{"DestName": "{app}\\a.txt", "SourceText": "a"}]})",
        "self", app);
    const TUninstallRun run = RunUninstaller(app + "\\unins000.exe");
    ASSERT_EQ(run.Boxes.size(), 2u);
    EXPECT_EQ(run.Final(), "Self 已顺利地从您的计算机中删除。");
    EXPECT_EQ(run.HelperExit, 0u);
    EXPECT_FALSE(FileOrDirExists(Scratch / "Program")) << "the folders the installation made";
    // The copy ran from a folder of its own in the temporary folder, under the original's name.
    EXPECT_EQ(RemoveBackslash(ExtractFilePath(RemoveBackslash(ExtractFilePath(run.HelperExe)))),
              Scratch / "temp");
    EXPECT_EQ(run.HelperExe.substr(run.HelperExe.size() - 13), "\\unins000.exe");
    ExpectHelperScheduledAndForget(run.HelperExe);
    EXPECT_EQ(FolderEntries(Scratch / "temp"), std::vector<std::string>{});
}

// Two products with one shared DLL: the first uninstaller only counts down; the second asks and,
// on Yes, removes the DLL and its count.
TEST_F(Uninstall, ASharedDllGoesWithItsLastProduct) {
    const std::string shared = Scratch / "shared\\common.dll";
    const auto manifest = [&](const char *name) {
        return std::string(R"({"Header": {"AppName": ")") + name + R"(", "AppDisplayName": ")" + name +
               R"(", "Options": ["Uninstallable", "HasAppDir"]},
                "FileEntries": [{"DestName": ")" +
               CommonTest::JsonText(shared) + R"(", "SourceText": "dll", "Options": ["SharedFile"]},
                                {"DestName": "{app}\\own.txt", "SourceText": ")" +
               name + R"("}]})";
    };
    Install(manifest("First"), "first", Scratch / "first");
    Install(manifest("Second"), "second", Scratch / "second");
    DWORD type = 0;
    std::string count;
    ASSERT_TRUE(UndoTest::ReadRegValue(HKEY_LOCAL_MACHINE, SharedDlls, shared, type, count));
    EXPECT_EQ(count, UndoTest::DwordBytes(2));

    const TUninstallRun first = RunUninstaller(Scratch / "first\\unins000.exe");
    EXPECT_EQ(first.Final(), "First 已顺利地从您的计算机中删除。");
    EXPECT_EQ(CommonTest::ReadFileText(shared), "dll");
    ASSERT_TRUE(UndoTest::ReadRegValue(HKEY_LOCAL_MACHINE, SharedDlls, shared, type, count));
    EXPECT_EQ(count, UndoTest::DwordBytes(1));
    EXPECT_FALSE(FileOrDirExists(Scratch / "first"));
    ExpectHelperScheduledAndForget(first.HelperExe);

    const TUninstallRun second = RunUninstaller(Scratch / "second\\unins000.exe", {IDYES});
    ASSERT_EQ(second.Boxes.size(), 3u);
    EXPECT_TRUE(Contains(second.Boxes[1].Text, shared)) << second.Boxes[1].Text;
    EXPECT_TRUE(second.ProgressSeen) << "the progress window while the question is up";
    EXPECT_EQ(second.Final(), "Second 已顺利地从您的计算机中删除。");
    EXPECT_FALSE(FileOrDirExists(shared));
    EXPECT_FALSE(UndoTest::ReadRegValue(HKEY_LOCAL_MACHINE, SharedDlls, shared, type, count));
    EXPECT_FALSE(FileOrDirExists(Scratch / "second"));
    ExpectHelperScheduledAndForget(second.HelperExe);
}

// A shared file the user keeps is named in the closing message.
TEST_F(Uninstall, AKeptSharedFileIsNamed) {
    const std::string shared = Scratch / "kept.dll";
    Install(
        R"({"Header": {"AppName": "Keep", "AppDisplayName": "Keep", "Options": ["Uninstallable", "HasAppDir"]},
                "FileEntries": [{"DestName": ")" +
            CommonTest::JsonText(shared) + R"(", "SourceText": "dll", "Options": ["SharedFile"]}]})",
        "keep", Scratch / "keep");
    const TUninstallRun run = RunUninstaller(Scratch / "keep\\unins000.exe", {IDNO});
    EXPECT_TRUE(Contains(run.Final(), "按您的选择保留的共享文件:\r\n" + shared)) << run.Final();
    EXPECT_EQ(run.HelperExit, 0u);
    EXPECT_TRUE(FileExists(shared));
    EXPECT_FALSE(FileOrDirExists(Scratch / "keep"));
    ExpectHelperScheduledAndForget(run.HelperExe);
}

// A file in use cannot go at once: it and its folder are scheduled for the next restart, and the
// closing message names them and asks for the restart.
TEST_F(Uninstall, AFileInUseWaitsForTheRestart) {
    const std::string app = Scratch / "busy";
    Install(
        R"({"Header": {"AppName": "Busy", "AppDisplayName": "Busy", "Options": ["Uninstallable", "HasAppDir"]},
                "FileEntries": [{"DestName": "{app}\\busy.txt", "SourceText": "busy"}]})",
        "busy", app);
    const std::string busy = app + "\\busy.txt";
    std::optional<TUninstallRun> run;
    {
        const TFileHandle held(
            CreateFileA(busy.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held.Valid());
        run = RunUninstaller(app + "\\unins000.exe");
    }
    EXPECT_EQ(run->HelperExit, 3010u);
    EXPECT_TRUE(Contains(run->Final(), "正在使用、将在重新启动计算机后删除的项目:\r\n" + busy + "\r\n" + app))
        << run->Final();
    EXPECT_TRUE(Contains(run->Final(), "要完成反安装，必须重新启动您的计算机。")) << run->Final();
    EXPECT_FALSE(FileOrDirExists(app + "\\unins000.exe"));
    EXPECT_FALSE(FileOrDirExists(app + "\\unins000.dat"));
    const std::vector<std::string> pending = CommonTest::PendingRenames();
    for (const std::string &item : {busy, app}) {
        bool scheduled = false;
        for (size_t i = 0; i + 1 < pending.size(); i += 2)
            scheduled =
                scheduled || (pending[i].size() >= item.size() && pending[i + 1].empty() &&
                              pending[i].compare(pending[i].size() - item.size(), item.size(), item) == 0);
        EXPECT_TRUE(scheduled) << item;
    }
    CommonTest::RemovePendingRenames(app);
    ExpectHelperScheduledAndForget(run->HelperExe);
}

// On the 95 family the copy that did the work is listed in WININIT.INI for the next start.
TEST_F(Uninstall, OnThe95FamilyTheCopyIsListedInWininit) {
    const std::string app = Scratch / "app95";
    Install(
        R"({"Header": {"AppName": "Ninety", "AppDisplayName": "Ninety", "Options": ["Uninstallable", "HasAppDir"]},
                "FileEntries": [{"DestName": "{app}\\a.txt", "SourceText": "a"}]})",
        "ninety", app);
    const std::string wininit = GetWinDir() + "\\WININIT.INI";
    const bool hadList = FileExists(wininit);
    const std::string saved = CommonTest::ReadFileText(wininit);
    TScopeExit restore([&] {
        if (hadList)
            CommonTest::WriteFileText(wininit, saved);
        else
            DeleteFileA(wininit.c_str());
    });
    std::optional<TUninstallRun> run;
    {
        const CommonTest::TAppVersion version("unins000.exe", "win95");
        run = RunUninstaller(app + "\\unins000.exe");
    }
    EXPECT_EQ(run->Final(), "Ninety 已顺利地从您的计算机中删除。");
    EXPECT_FALSE(FileOrDirExists(app));
    ASSERT_FALSE(run->HelperExe.empty());
    const std::string list = CommonTest::ReadFileText(wininit);
    EXPECT_TRUE(Contains(list, "[rename]\r\n")) << list;
    EXPECT_TRUE(Contains(list, "NUL=" + GetShortName(run->HelperExe) + "\r\n")) << list;
    for (const std::string &item : CommonTest::PendingRenames())
        EXPECT_FALSE(Contains(item, run->HelperExe)) << "listed for NT as well";
    DeleteFileA(run->HelperExe.c_str());
    RemoveDirectoryA(ExtractFilePath(run->HelperExe).c_str());
}

// The uninstall-run programs run first, in their list order; then the uninstall deletions, in theirs:
// the folder can only go when its files went before it.
TEST_F(Uninstall, UninstallRunAndDeleteEntriesInListOrder) {
    const std::string order = Scratch / "order.txt";
    const std::string cmd = CommonTest::JsonText(GetSystemDir() + "\\cmd.exe");
    Install(
        R"({"Header": {"AppName": "Order", "AppDisplayName": "Order", "Options": ["Uninstallable", "HasAppDir"]},
                "FileEntries": [{"DestName": "{app}\\a.txt", "SourceText": "a"}],
                "UninstallRunEntries": [
                  {"Filename": ")" +
            cmd + R"(", "Parameters": "/c echo one>>\")" + CommonTest::JsonText(order) + R"(\""},
                  {"Filename": ")" +
            cmd + R"(", "Parameters": "/c mkdir \"{app}\\logs\" && echo x>\"{app}\\logs\\run.log\""},
                  {"Filename": ")" +
            cmd + R"(", "Parameters": "/c echo two>>\")" + CommonTest::JsonText(order) + R"(\""}],
                "UninstallDeleteEntries": [
                  {"DeletePath": "{app}\\logs\\*.log", "DeleteKind": "DeleteFiles"},
                  {"DeletePath": "{app}\\logs", "DeleteKind": "DeleteDirIfEmpty"}]})",
        "order", Scratch / "order");
    const TUninstallRun run = RunUninstaller(Scratch / "order\\unins000.exe");
    EXPECT_EQ(run.Final(), "Order 已顺利地从您的计算机中删除。");
    EXPECT_EQ(CommonTest::ReadFileText(order), "one\r\ntwo\r\n");
    EXPECT_FALSE(FileOrDirExists(Scratch / "order"));
    ExpectHelperScheduledAndForget(run.HelperExe);
}

// A log that cannot be trusted as a whole changes nothing: a missing, damaged or foreign file gives a
// message naming the file and what is wrong, and the program ends without a copy or a question. A
// quiet run shows nothing, ends with the same code and writes the message to its log.
TEST_F(Uninstall, ADamagedLogChangesNothing) {
    const std::string app = Scratch / "app";
    CommonTest::MakeDir(app);
    ASSERT_TRUE(
        CopyFileA((TestBinDir() + "\\Uninstall.exe").c_str(), (app + "\\unins000.exe").c_str(), FALSE));
    CommonTest::WriteFileText(app + "\\victim.txt", "stays");
    TUndoChanges log;
    log.AppName = "Damaged";
    log.Add(undoDeleteTree, udtIsDir, {app});
    log.Add(undoDeleteFile, 0, {app + "\\victim.txt", "", "", ""});
    log.Add(undoRegKeyTree, 0x80000001, {TestKey});
    const std::string logFile = app + "\\unins000.dat";
    log.SaveToFile(logFile);
    const std::string sound = CommonTest::ReadFileText(logFile);

    const struct {
        const char *Name;
        std::function<std::string(std::string)> Damage; // the file's new contents; "<none>": no file
        const char *Fault;
        DWORD ExitCode;
    } cases[] = {
        {"missing", [](std::string) { return std::string("<none>"); }, "找不到反安装日志文件", 1619},
        {"bad signature", [](std::string b) { return b.replace(0, 1, "x"); }, "不是反安装日志文件", 1620},
        {"truncated header", [](std::string b) { return b.substr(0, 200); }, "比日志头（340 字节）还短",
         1620},
        {"truncated record", [](std::string b) { return b.substr(0, b.size() - 3); }, "第 3 条记录不完整",
         1620},
        {"count larger than the records", [](std::string b) { return b.replace(8, 1, "\x07"); },
         "日志头说有 7 条记录，但文件只有 3 条", 1620},
        {"unknown record type", [](std::string b) { return b.replace(340 + 12, 1, "\x0C"); },
         "第 1 条记录的类型 12 未知", 1620},
        {"foreign file", [](std::string) { return std::string("[Setup]\r\nThis is an INI file.\r\n"); },
         "不是反安装日志文件", 1620},
    };
    // Named "temp...", the install log stays out of the snapshots.
    const std::string installLog = Scratch / "temp.log";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string damaged = c.Damage(sound);
        DeleteFileA(logFile.c_str());
        if (damaged != "<none>")
            CommonTest::WriteFileText(logFile, damaged);
        const TMachineState before = State();
        TProcess uninstaller("\"" + app + "\\unins000.exe\"");
        TMessageBoxView box;
        ASSERT_TRUE(WaitForMessageBox(uninstaller.Id(), 30000, box));
        EXPECT_EQ(box.Caption, "反安装");
        EXPECT_TRUE(Contains(box.Text, logFile)) << box.Text;
        EXPECT_TRUE(Contains(box.Text, c.Fault)) << box.Text;
        EXPECT_TRUE(Contains(box.Text, "您的计算机没有被更改。")) << box.Text;
        Answer(box, IDOK);
        DWORD exitCode = 0;
        ASSERT_TRUE(uninstaller.Wait(30000, exitCode));
        EXPECT_EQ(exitCode, c.ExitCode);

        TProcess quiet("\"" + app + "\\unins000.exe\" /quiet \"/log=" + installLog + "\"");
        ASSERT_TRUE(quiet.Wait(30000, exitCode)) << "a quiet run that waits for someone";
        EXPECT_EQ(exitCode, c.ExitCode);
        const std::string logText = ReadUtf8File(installLog);
        EXPECT_TRUE(Contains(logText, c.Fault)) << logText;
        EXPECT_TRUE(Contains(logText, FormatText("结束, 退出代码 %lu", c.ExitCode))) << logText;
        EXPECT_EQ(State(), before);
        EXPECT_EQ(FolderEntries(Scratch / "temp"), std::vector<std::string>{}) << "no copy was made";
    }
}

// An access list that lets everyone change the file.
void LetEveryoneChange(const std::string &path) {
    BYTE everyone[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof everyone;
    ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size));
    BYTE buffer[256];
    const auto acl = reinterpret_cast<PACL>(buffer);
    SECURITY_DESCRIPTOR descriptor;
    ASSERT_TRUE(InitializeAcl(acl, sizeof buffer, ACL_REVISION) &&
                AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, everyone) &&
                InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
                SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE));
    ASSERT_TRUE(SetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, &descriptor));
}

// An administrator's uninstaller refuses a log that others may change; the same log, protected as an
// administrative installation leaves it, is accepted (and No to the question changes nothing). A second
// uninstaller of the same log, started while the first is asking, says that one is running, or, quiet,
// ends with the code for it.
TEST_F(Uninstall, AWritableLogIsRefusedAndOneUninstallerRunsAtATime) {
    if (!IsAdminLoggedOn())
        GTEST_SKIP() << "needs administrative rights";
    const std::string app = Scratch / "app";
    CommonTest::MakeDir(app);
    ASSERT_TRUE(
        CopyFileA((TestBinDir() + "\\Uninstall.exe").c_str(), (app + "\\unins000.exe").c_str(), FALSE));
    CommonTest::WriteFileText(app + "\\victim.txt", "stays");
    TUndoChanges log;
    log.AppName = "Guarded";
    log.AdminInstall = 1;
    log.Add(undoDeleteFile, 0, {app + "\\victim.txt", "", "", ""});
    const std::string logFile = app + "\\unins000.dat";
    log.SaveToFile(logFile);
    LetEveryoneChange(logFile);
    const TMachineState before = State();

    {
        TProcess uninstaller("\"" + app + "\\unins000.exe\"");
        TMessageBoxView box;
        ASSERT_TRUE(WaitForMessageBox(uninstaller.Id(), 30000, box));
        EXPECT_TRUE(Contains(box.Text, "除管理员以外的用户也可以更改反安装日志文件")) << box.Text;
        EXPECT_TRUE(Contains(box.Text, logFile)) << box.Text;
        Answer(box, IDOK);
        DWORD exitCode = 0;
        ASSERT_TRUE(uninstaller.Wait(30000, exitCode));
        EXPECT_EQ(exitCode, 1603u);
    }
    EXPECT_EQ(State(), before);

    ProtectForAdministrators(logFile);
    TProcess first("\"" + app + "\\unins000.exe\"");
    TMessageBoxView question;
    ASSERT_TRUE(WaitForMessageBox(first.Id(), 30000, question));
    EXPECT_TRUE(Contains(question.Text, "完全删除 Guarded")) << question.Text;
    {
        TProcess second("\"" + app + "\\unins000.exe\"");
        TMessageBoxView box;
        ASSERT_TRUE(WaitForMessageBox(second.Id(), 30000, box));
        EXPECT_EQ(box.Text, "这个程序的反安装程序已经在运行中。");
        Answer(box, IDOK);
        DWORD exitCode = 0;
        ASSERT_TRUE(second.Wait(30000, exitCode));
        EXPECT_EQ(exitCode, 1618u);
    }
    {
        TProcess quiet("\"" + app + "\\unins000.exe\" /quiet");
        DWORD exitCode = 0;
        ASSERT_TRUE(quiet.Wait(30000, exitCode)) << "a quiet run that waits for someone";
        EXPECT_EQ(exitCode, 1618u);
    }
    Answer(question, IDNO);
    DWORD exitCode = 0;
    ASSERT_TRUE(first.Wait(30000, exitCode));
    EXPECT_EQ(exitCode, 1602u);
    EXPECT_EQ(State(), before);
    EXPECT_EQ(FolderEntries(Scratch / "temp"), std::vector<std::string>{});
}

// What an administrative installation leaves for its uninstaller: no one but administrators and SYSTEM
// may change the program and its log (under Wine, which keeps no access lists of its own on files,
// the installing user stays the owner); a file that everyone may change is told apart.
TEST_F(Uninstall, AnAdministrativeInstallationProtectsTheUninstallerAndItsLog) {
    if (!IsAdminLoggedOn())
        GTEST_SKIP() << "needs administrative rights";
    const std::string app = Scratch / "app";
    Install(
        R"({"Header": {"AppName": "Acl", "AppDisplayName": "Acl", "Options": ["Uninstallable", "HasAppDir"]}})",
        "acl", app);
    for (const char *name : {"unins000.exe", "unins000.dat"}) {
        SCOPED_TRACE(name);
        const TFileHandle file(CreateFileA((app + "\\" + name).c_str(), READ_CONTROL, FILE_SHARE_READ,
                                           nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file.Valid());
        EXPECT_FALSE(OthersMayChange(file.Get())) << CommonTest::AccessText(app + "\\" + name);
    }
    const std::string open = app + "\\open.txt";
    CommonTest::WriteFileText(open, "x");
    LetEveryoneChange(open);
    const TFileHandle file(
        CreateFileA(open.c_str(), READ_CONTROL, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(OthersMayChange(file.Get())) << CommonTest::AccessText(open);
}

} // namespace
