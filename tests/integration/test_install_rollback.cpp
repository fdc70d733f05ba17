// A whole installation taken back: cancelled at every point where it looks for a cancel, and ended at
// every kind of question or error a step can raise. After each, the machine (the files, the registry,
// the INI files, the shared count, the registered server) must be as it was before.
#include "InstallStepsSupport.h"
#include "InstallSupport.h"
#include "ScriptedAnswers.h"
#include "StartupKit.h"
#include "TestSupport.h"
#include "UndoSupport.h"

#include "common/CmnFunc2.h"
#include "common/Exceptions.h"
#include "common/Handles.h"
#include "common/InstFunc.h"
#include "install/InstFnc2.h"
#include "startup/Main.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace {

using namespace InstallTest;

const char *const RegKey = "Software\\RbTest";
const char *const ServerKey = "Software\\FilesTestServer";
const char *const UninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\RbTest 1.0_is1";
const char *const SharedDllsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

// Every step has work to do: deletions, directories, files over three slices (one of them a shared,
// self-registering server), a link, INI and registry entries, the Uninstall key and the log. The INI
// file is installed before its entries are written: the entries alone take back only what they wrote,
// so a file they created would stay. The parent key comes first, so that the replay, newest first,
// finds it empty.
const char *const Manifest = R"({
  "Header": {"AppName": "RbTest", "AppDisplayName": "RbTest 1.0", "DefaultDir": "x", "DefaultGroup": "g",
             "Options": ["HasAppDir", "Uninstallable"]},
  "DirEntries": [{"DirName": "{app}\\data"}, {"DirName": "{app}\\logs", "Options": ["UninstallAlways"]}],
  "FileEntries": [
    {"DestName": "{app}\\a.txt", "Source": "a.txt"},
    {"DestName": "{app}\\data\\b.bin", "Source": "b.bin"},
    {"DestName": "{app}\\server.dll", "Source": "server.dll", "Options": ["RegisterServer", "SharedFile"]},
    {"DestName": "{app}\\rb.ini", "SourceText": "[s]\r\n"}
  ],
  "IconEntries": [{"IconName": "{group}\\A", "TargetFile": "{app}\\a.txt", "WorkingDir": "{app}"}],
  "IniEntries": [{"IniFile": "{app}\\rb.ini", "Section": "s", "Key": "k", "Value": "{app}",
                  "Options": ["HasValue", "UninstallDeleteSection"]}],
  "RegistryEntries": [
    {"RootKey": "HKEY_CURRENT_USER", "Subkey": "Software\\RbTest", "ValueType": "None",
     "Options": ["UninstallDeleteKeyIfEmpty"]},
    {"RootKey": "HKEY_CURRENT_USER", "Subkey": "Software\\RbTest\\1.0", "ValueName": "dir", "ValueType": "String",
     "ValueData": "{app}", "Options": ["UninstallDeleteKey"]}
  ],
  "InstallDeleteEntries": [{"DeletePath": "{app}\\*.tmp", "DeleteKind": "DeleteFiles"}],
  "UninstallDeleteEntries": [{"DeletePath": "{app}\\logs", "DeleteKind": "DeleteFilesAndSubdirs"}]
})";

// A progress sink that lets the test act as each step begins.
class TStepWatch : public TRecordingProgress {
public:
    void SetStatus(const std::string &text) override {
        TRecordingProgress::SetStatus(text);
        if (OnStatus)
            OnStatus(text);
    }
    std::function<void(const std::string &)> OnStatus;
};

class InstallRollback : public InstallStepTest {
protected:
    InstallRollback() : Source(Scratch / "source") {
        CommonTest::MakeDir(Source);
        WriteWholeFile(Source + "\\a.txt", std::string(3000, 'a'));
        WriteWholeFile(Source + "\\b.bin", CommonTest::NoiseBytes(9000));
        CopyFileA((TestBinDir() + "\\files_server_dll.dll").c_str(), (Source + "\\server.dll").c_str(),
                  FALSE);
        IsAdmin = true;
    }
    ~InstallRollback() override {
        RegDeleteKeyIncludingSubkeys(HKEY_CURRENT_USER, RegKey);
        RegDeleteKeyIncludingSubkeys(HKEY_CURRENT_USER, ServerKey);
        RegDeleteKeyIncludingSubkeys(HKEY_LOCAL_MACHINE, UninstallKey);
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, SharedDllsKey, Dll().c_str());
    }

    std::string Dll() const { return AppDir + "\\server.dll"; }

    // The slices are small, so that b.bin spans three of them.
    void Build() {
        MakeSetup(Manifest, Source, "--slice-size 4000");
        LoadTestSetup(Source, AppDir);
    }

    // What an installation of this setup can change, as text lines.
    std::string Machine() const {
        std::ostringstream out;
        for (const auto &[name, content] : SnapshotDir(Scratch.Path()))
            if (name.rfind("source\\", 0) != 0)
                out << name << " " << content.size() << " bytes\n";
        DWORD type = 0;
        std::string count;
        out << SnapshotKey(HKEY_CURRENT_USER, RegKey) << SnapshotKey(HKEY_CURRENT_USER, ServerKey)
            << SnapshotKey(HKEY_LOCAL_MACHINE, UninstallKey) << "shared count: "
            << (UndoTest::ReadRegValue(HKEY_LOCAL_MACHINE, SharedDllsKey, Dll(), type, count) ? count
                                                                                              : "none")
            << "\n";
        return out.str();
    }

    // Takes a finished installation off again through its saved log.
    void Uninstall() {
        TUndoChanges log;
        ASSERT_TRUE(UndoTest::ReadUndoLogFile(AppDir + "\\unins000.dat", log));
        TScriptedAnswers answers{{"server.dll", IDYES}};
        EXPECT_TRUE(log.PerformUndo(umUninstall));
        DeleteFileA((AppDir + "\\unins000.dat").c_str());
        RemoveDirectoryA(AppDir.c_str());
    }

    std::string Source;
};

TEST_F(InstallRollback, ACancelAtEveryPointLeavesTheMachineAsItWas) {
    Build();
    const std::string before = Machine();
    int reached = 0;
    for (int point = 1;; ++point) {
        SCOPED_TRACE(FormatText("cancel at point %d", point));
        TRecordingProgress progress;
        TInstaller installer(progress);
        installer.OnProcessEvents = [&](int n) {
            reached = std::max(reached, n);
            if (n == point)
                installer.CancelRequested = true;
        };
        TScriptedAnswers nothingAsked;
        if (installer.Run()) {
            // Past the last point: the installation ran to its end, and the log takes it back.
            EXPECT_EQ(point, reached + 1);
            EXPECT_NE(Machine(), before);
            Uninstall();
            EXPECT_EQ(Machine(), before);
            break;
        }
        EXPECT_EQ(Machine(), before);
        ASSERT_LT(point, 1000) << "the installation never ends";
    }
    // The points between the steps, and the ones inside the file step (one per piece of data read).
    EXPECT_GT(reached, 10);
}

// A question answered with Abort, a failed step, the disk prompt cancelled: each ends the installation
// at the place it arises, and the rollback takes back everything done until then.
TEST_F(InstallRollback, EachWayOfFailingLeavesTheMachineAsItWas) {
    Build();
    const std::string before = Machine();
    const std::string instruction = "单击“重试”再尝试，“忽略”放弃这个项目，或“中止”取消安装。";
    struct TCase {
        const char *Name;
        const char *AtStatus; // the step as it begins, when the fault is set up ("": before the run)
        std::function<void()> Provoke, Mend;
        std::vector<TExpectedBox> Boxes;
        bool CancelsDiskPrompt = false; // the disk dialog comes up, and is cancelled
    };
    const std::string slice2 = Source + "\\SETUP.2", away = Source + "\\SETUP.2.away";
    const std::string ini = AppDir + "\\rb.ini";
    TFileHandle held; // the INI file, held open with no sharing
    const TCase cases[] = {
        {"the server refuses to register",
         "",
         [] { UndoTest::WriteRegValue(HKEY_CURRENT_USER, ServerKey, "Fail", REG_SZ, std::string(1, '\0')); },
         [] { RegDeleteKeyIncludingSubkeys(HKEY_CURRENT_USER, ServerKey); },
         {{"不能注册 DLL/OCX. (DllRegisterServer failed", IDABORT}}},
        {"a slice is corrupt",
         "",
         [&] {
             std::string bytes = ReadWholeFile(slice2);
             bytes[bytes.size() / 2] ^= 0x55;
             WriteWholeFile(slice2, bytes);
         },
         [&] { Build(); },
         {{"源文件已破损", IDABORT}}},
        {"the INI file cannot be written",
         "正在建立 INI 文件...",
         [&] {
             held.Reset(CreateFileA(ini.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
             ASSERT_TRUE(held);
         },
         [&] { held.Reset(); },
         {{"在文件 " + ini + " 建立 INI 项目出错\r\n\r\n" + instruction, IDABORT}}},
        {"the registry key cannot be made",
         "正在建立注册表项目...",
         [] {
             TRegKey key;
             RegCreateKeyExA(HKEY_CURRENT_USER, RegKey, 0, nullptr, REG_OPTION_VOLATILE, KEY_WRITE, nullptr,
                             key.Put(), nullptr);
         },
         [] { RegDeleteKeyIncludingSubkeys(HKEY_CURRENT_USER, RegKey); },
         {{"建立注册表键 HKEY_CURRENT_USER\\Software\\RbTest\\1.0 出错.", IDABORT}}},
        {"a directory cannot be made",
         "正在建立目录...",
         [&] {
             CommonTest::MakeDir(AppDir);
             WriteWholeFile(AppDir + "\\data", "a file in the way");
         },
         [&] {
             DeleteFileA((AppDir + "\\data").c_str());
             RemoveDirectoryA(AppDir.c_str());
         },
         {{AppDir + "\\data", IDOK}, {"安装程序不能完成", IDOK}}},
        {"the disk prompt is cancelled",
         "",
         [&] { MoveFileA(slice2.c_str(), away.c_str()); },
         [&] { MoveFileA(away.c_str(), slice2.c_str()); },
         {{"退出安装?", IDYES}},
         true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedAnswers answers;
        for (const TExpectedBox &box : c.Boxes)
            answers.Expect(box.TextFragment, box.Answer);
        answers.OnShow = [&](const TShownBox &) { held.Reset(); }; // so that the rollback can delete it
        std::vector<TDiskDialogUser::TStep> steps;
        if (c.CancelsDiskPrompt)
            steps.emplace_back([](HWND dialog) { TDiskDialogUser::Press(dialog, "取消"); });
        TDiskDialogUser user(std::move(steps));
        TStepWatch progress;
        TInstaller installer(progress);
        if (*c.AtStatus == '\0')
            c.Provoke();
        else
            progress.OnStatus = [&](const std::string &status) {
                if (status == c.AtStatus)
                    c.Provoke();
            };
        EXPECT_FALSE(installer.Run());
        c.Mend();
        EXPECT_EQ(Machine(), before);
    }
}

} // namespace

namespace {

// A drive that fills up half-way through a file: S: is a 2 MB drive of its own (scripts/wine-env.sh).
TEST_F(InstallRollback, AFullDiskIsAskedAboutAndAbortTakesEverythingBack) {
    ULARGE_INTEGER free{}, total{};
    ASSERT_TRUE(GetDiskFreeSpaceExA("S:\\", &free, &total, nullptr))
        << "the test environment has no drive S:";
    ASSERT_LT(total.QuadPart, 8u << 20) << "S: is not the small drive";
    WriteWholeFile(Source + "\\big.bin", CommonTest::NoiseBytes(4 << 20));
    MakeSetup(
        R"({"Header": {"AppName": "Full", "DefaultDir": "x", "DefaultGroup": "g", "Options": ["HasAppDir"]},
                  "FileEntries": [{"DestName": "{app}\\small.txt", "SourceText": "small"},
                                  {"DestName": "{app}\\big.bin", "Source": "big.bin"}]})",
        Source);
    LoadTestSetup(Source, "S:\\app");
    int asked = 0;
    TScriptedAnswers answers{{"S:\\app\\big.bin", IDRETRY}, {"S:\\app\\big.bin", IDABORT}};
    answers.OnShow = [&](const TShownBox &box) {
        ++asked;
        EXPECT_NE(box.Text.find(SysErrorMessage(ERROR_DISK_FULL)), std::string::npos) << box.Text;
        EXPECT_EQ(box.Flags & MB_TYPEMASK, unsigned(MB_ABORTRETRYIGNORE));
        // While the question is up the partly written file is already gone: the disk is free again.
        EXPECT_EQ(TempFilesIn("S:\\app"), std::vector<std::string>{});
    };
    TRecordingProgress progress;
    TInstaller installer(progress);
    EXPECT_FALSE(installer.Run());
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(GetFileAttributesA("S:\\app"), INVALID_FILE_ATTRIBUTES) << "the rollback removes what was made";
}

} // namespace
