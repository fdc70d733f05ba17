// The steps that prepare an installation, against the real files and registry of the Wine prefix:
// install-time deletions, the uninstall-time records, the directories, the uninstaller's names and
// the Uninstall key, each rolled back through the undo log afterwards.
#include "install/Install.h"

#include "common/CmnFunc2.h"
#include "common/Exceptions.h"
#include "common/Handles.h"
#include "startup/Main.h"
#include "startup/MainForm.h"

#include "InstallStepsSupport.h"
#include "ScriptedAnswers.h"
#include "UndoSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace InstallTest;
using CommonTest::MakeDir;
using CommonTest::WriteFileText;

namespace {

const char *const UninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

class InstallDirs : public InstallStepTest {
protected:
    TScriptedAnswers NoQuestions;
};

} // namespace

// New directories are recorded parents first; an existing one only when asked to; a directory that
// is never uninstalled or removed after installing has no record. The rollback removes what was
// recorded and is empty, children before parents.
TEST_F(InstallDirs, DirectoriesAreRecordedAsTheirOptionsSay) {
    MakeDir(Scratch / "existing");
    MakeDir(Scratch / "always");
    WriteFileText(Scratch / "always\\kept.txt", "not ours");
    AppDir = Scratch / "app\\sub";
    SetupData.DirEntries = {
        {"{app}\\data\\deep", 0, 0, 0},
        {"{app}\\never", 0, 0, doNeverUninstall},
        {Scratch / "existing\\", 0, 0, 0},
        {Scratch / "always\\new", 0, 0, doUninstallAlways}, // its existing parent is not recorded
        {Scratch / "always", 0, 0, doUninstallAlways},
        {"{app}\\later\\x", 0, 0, doDeleteAfterInstall},
        {"C:\\", 0, 0, doUninstallAlways}, // a drive root is left alone
    };
    const auto before = SnapshotDir(Scratch.Path());
    Installer.CreateDirectories();

    EXPECT_EQ(Records(Installer.UndoLog), (std::vector<TRecord>{
                                              {undoDeleteTree, udtIsDir, {Scratch / "app"}},
                                              {undoDeleteTree, udtIsDir, {AppDir}},
                                              {undoDeleteTree, udtIsDir, {AppDir + "\\data"}},
                                              {undoDeleteTree, udtIsDir, {AppDir + "\\data\\deep"}},
                                              {undoDeleteTree, udtIsDir, {Scratch / "always\\new"}},
                                              {undoDeleteTree, udtIsDir, {Scratch / "always"}},
                                          }));
    EXPECT_EQ(DirsToRemoveAtExit, (std::vector<std::string>{AppDir + "\\later", AppDir + "\\later\\x"}));
    for (const char *dir : {"data\\deep", "never", "later\\x"})
        EXPECT_TRUE(DirExists(AppDir + "\\" + dir)) << dir;

    // Directories that are not empty stay without a complaint.
    EXPECT_TRUE(Installer.UndoLog.PerformUndo(umRollback));
    auto expected = before;
    for (const char *dir : {"app", "app\\sub", "app\\sub\\never", "app\\sub\\later", "app\\sub\\later\\x"})
        expected[dir] = "<dir>";
    EXPECT_EQ(SnapshotDir(Scratch.Path()), expected);
}

// The shell hears of new directories, and the record asks for the same at their removal; a relative
// path is recorded in full.
TEST_F(InstallDirs, ShellNotifiedDirectoriesAndRelativePaths) {
    MakeDir(Scratch / "cwd");
    SetCurrentDirectoryA((Scratch / "cwd").c_str());
    Installer.CreateDirTree("rel\\a", cdNotifyShell);
    Installer.CreateDirTree(Scratch / "cwd\\rel\\a", cdNotifyShell | cdRecordExisting);
    SetCurrentDirectoryA(Scratch.Path().c_str());
    EXPECT_EQ(Records(Installer.UndoLog), (std::vector<TRecord>{
                                              {undoDeleteTree, 0x12, {Scratch / "cwd\\rel"}},
                                              {undoDeleteTree, 0x12, {Scratch / "cwd\\rel\\a"}},
                                              {undoDeleteTree, 0x12, {Scratch / "cwd\\rel\\a"}},
                                          }));
    EXPECT_TRUE(Installer.UndoLog.PerformUndo(umRollback));
    EXPECT_FALSE(DirExists(Scratch / "cwd\\rel"));
}

// A file where a directory should go: the error names the directory; what was made before it is
// recorded, so the rollback still takes it back.
TEST_F(InstallDirs, ADirectoryThatCannotBeCreatedNamesItself) {
    MakeDir(AppDir);
    WriteFileText(AppDir + "\\blocker", "");
    SetupData.DirEntries = {{"{app}\\fine", 0, 0, 0}, {"{app}\\blocker\\inner", 0, 0, 0}};
    try {
        Installer.CreateDirectories();
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message, "安装程序不能建立目录\"" + AppDir + "\\blocker\"");
    }
    EXPECT_EQ(Installer.UndoLog.Count(), 1u);
    EXPECT_TRUE(Installer.UndoLog.PerformUndo(umRollback));
    EXPECT_FALSE(DirExists(AppDir + "\\fine"));
}

// Install-time deletions by kind; a failure is never reported and nothing is recorded. The uninstall
// deletions and programs are only recorded, last entry first, and the rollback passes over them.
TEST_F(InstallDirs, DeletionsAtInstallAndRecordsForUninstall) {
    MakeDir(AppDir);
    for (const char *dir : {"old", "old\\sub", "tree", "tree\\sub", "empty", "full"})
        MakeDir(AppDir + "\\" + dir);
    for (const char *file : {"old\\a.tmp", "old\\b.tmp", "old\\keep.txt", "old\\sub\\c.tmp", "tree\\x.txt",
                             "tree\\sub\\y.txt", "full\\z.txt"})
        WriteFileText(AppDir + "\\" + file, file);
    SetupData.InstallDeleteEntries = {
        {"{app}\\old\\*.tmp", 0, 0, dkDeleteFiles}, {"{app}\\tr*", 0, 0, dkDeleteFilesAndSubdirs},
        {"{app}\\empty", 0, 0, dkDeleteDirIfEmpty}, {"{app}\\full", 0, 0, dkDeleteDirIfEmpty},
        {"{app}\\missing\\*", 0, 0, dkDeleteFiles}, {"{app}\\old\\keep.txt", 0, 0, 7},
    };
    SetupData.UninstallDeleteEntries = {
        {"{app}\\*.log", 0, 0, dkDeleteFiles},
        {"{app}\\cache", 0, 0, dkDeleteFilesAndSubdirs},
        {"{app}\\data", 0, 0, dkDeleteDirIfEmpty},
        {"{app}\\unknown", 0, 0, 3},
    };
    SetupData.UninstallRunEntries = {
        {"{app}\\first.exe", "/u {app}", "", 0, 0, 0},
        {"{app}\\second.exe", "", "{app}\\w", 0, 0, rnNoWait},
    };
    Installer.ProcessInstallDeleteEntries();
    EXPECT_EQ(Installer.UndoLog.Count(), 0u);
    EXPECT_EQ(SnapshotDir(AppDir), (std::map<std::string, std::string>{{"old", "<dir>"},
                                                                       {"old\\keep.txt", "old\\keep.txt"},
                                                                       {"old\\sub", "<dir>"},
                                                                       {"old\\sub\\c.tmp", "old\\sub\\c.tmp"},
                                                                       {"full", "<dir>"},
                                                                       {"full\\z.txt", "full\\z.txt"}}));

    Installer.RecordUninstallDeleteEntries();
    Installer.RecordUninstallRunEntries();
    EXPECT_EQ(
        Records(Installer.UndoLog),
        (std::vector<TRecord>{
            {undoDeleteTree, udtUninstallOnly | udtIsDir, {AppDir + "\\data"}},
            {undoDeleteTree, udtUninstallOnly | udtDeleteFiles | udtDeleteSubdirs, {AppDir + "\\cache"}},
            {undoDeleteTree, udtUninstallOnly | udtDeleteFiles, {AppDir + "\\*.log"}},
            {undoRunProgram, urpNoWait, {AppDir + "\\second.exe", "", AppDir + "\\w"}},
            {undoRunProgram, 0, {AppDir + "\\first.exe", "/u " + AppDir, ""}},
        }));
    MakeDir(AppDir + "\\data");
    WriteFileText(AppDir + "\\x.log", "");
    const auto before = SnapshotDir(AppDir);
    EXPECT_TRUE(Installer.UndoLog.PerformUndo(umRollback));
    EXPECT_EQ(SnapshotDir(AppDir), before);
}

// The first number of which nothing exists, whatever its extension or kind; the log file is made
// empty to hold the number.
TEST_F(InstallDirs, UninstallerNamesTakeTheFirstFreeNumber) {
    const struct {
        std::vector<std::string> Files, Dirs;
        const char *Number;
    } cases[] = {
        {{}, {}, "000"},
        {{"unins000.txt"}, {}, "001"},
        {{}, {"unins000.d"}, "001"},
        {{"unins000.exe", "unins001.dat", "unins0020.exe"}, {}, "002"},
    };
    for (const auto &c : cases) {
        const CommonTest::TScratchDir dir;
        AppDir = dir.Path();
        for (const std::string &f : c.Files)
            WriteFileText(dir / f, "x");
        for (const std::string &d : c.Dirs)
            MakeDir(dir / d);
        Installer.State = {};
        Installer.ChooseUninstallerFilenames();
        const std::string base = dir / (std::string("unins") + c.Number);
        EXPECT_EQ(Installer.State.UninstallExeFilename, base + ".exe");
        EXPECT_EQ(Installer.State.UninstallDataFilename, base + ".dat");
        EXPECT_TRUE(Installer.State.UninstallDataCreated);
        EXPECT_TRUE(UndoTest::FileExistsNow(base + ".dat")) << c.Number;
        EXPECT_EQ(CommonTest::ReadFileText(base + ".dat"), "");
        EXPECT_FALSE(UndoTest::FileExistsNow(base + ".exe"));
    }
}

// The Uninstall key: numbered after the keys there are, or replacing them; its two values; under
// HKEY_LOCAL_MACHINE for an administrator, else HKEY_CURRENT_USER; gone again after the rollback.
TEST_F(InstallDirs, UninstallKeyIsNumberedWrittenAndRolledBack) {
    const struct {
        bool Admin, Replace;
        std::vector<int> Existing;
        const char *Exe;
        int Number;
        std::vector<int> Remaining; // of the existing ones
    } cases[] = {
        {true, false, {}, "C:\\App\\unins000.exe", 1, {}},
        {false, false, {1, 2}, "C:\\My App\\unins000.exe", 3, {1, 2}},
        {true, true, {1, 2}, "C:\\App\\unins001.exe", 1, {}},
        {true, false, {1, 3}, "C:\\App\\unins000.exe", 2, {1, 3}}, // after a gap: neither reused nor deleted
        {true, true, {1, 3}, "C:\\App\\unins000.exe", 1, {3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.Number) + (c.Admin ? " admin" : " user"));
        IsAdmin = c.Admin;
        const HKEY root = c.Admin ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        SetupData.Header.Options = c.Replace ? hoReplaceUninstallKey : 0;
        Installer.State.UninstallExeFilename = c.Exe;
        const auto keyPath = [](int n) {
            return std::string(UninstallKey) + "\\HsTest App_is" + std::to_string(n);
        };
        {
            TRegKey parent; // a missing Uninstall key is made and stays: it is not this product's
            RegCreateKeyExA(root, UninstallKey, 0, nullptr, 0, KEY_WRITE, nullptr, parent.Put(), nullptr);
        }
        for (int n : c.Existing)
            UndoTest::WriteRegValue(root, keyPath(n), "DisplayName", REG_SZ, "old");
        const std::string before = SnapshotKey(root, UninstallKey);

        EXPECT_TRUE(Installer.CreateUninstallRegKey());
        EXPECT_EQ(Records(Installer.UndoLog),
                  (std::vector<TRecord>{
                      {undoRegKeyTree, c.Admin ? 0x80000002u : 0x80000001u, {keyPath(c.Number)}}}));
        DWORD type = 0;
        std::string data;
        EXPECT_TRUE(UndoTest::ReadRegValue(root, keyPath(c.Number), "DisplayName", type, data));
        EXPECT_EQ(data, std::string("HsTest App") + '\0');
        EXPECT_TRUE(UndoTest::ReadRegValue(root, keyPath(c.Number), "UninstallString", type, data));
        EXPECT_EQ(type, DWORD(REG_SZ));
        const std::string exe = c.Exe;
        EXPECT_EQ(data, (exe.find(' ') != std::string::npos ? "\"" + exe + "\"" : exe) + '\0');

        EXPECT_TRUE(Installer.UndoLog.PerformUndo(umRollback));
        EXPECT_FALSE(UndoTest::RegKeyExists(root, keyPath(c.Number)));
        for (int n : c.Existing) {
            const bool remains = std::find(c.Remaining.begin(), c.Remaining.end(), n) != c.Remaining.end();
            EXPECT_EQ(UndoTest::RegKeyExists(root, keyPath(n)), remains) << n;
        }
        if (c.Remaining == c.Existing) {
            EXPECT_EQ(SnapshotKey(root, UninstallKey), before);
        }
        for (int n : c.Existing)
            RegDeleteKeyIncludingSubkeys(root, keyPath(n));
    }
}
