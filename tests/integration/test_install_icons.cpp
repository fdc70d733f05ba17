// The icon step: shell links read back through the shell's link object on Windows 10, Program
// Manager groups over DDE on NT 3.51 against the stand-in, and Program Manager absent; each rolled
// back through the undo log afterwards.
#include "install/Install.h"

#include "common/CmnFunc2.h"
#include "common/DDEInt.h"
#include "common/Handles.h"
#include "install/InstFnc2.h"
#include "startup/Main.h"

#include "InstallStepsSupport.h"
#include "ProgmanStandin.h"
#include "ScriptedAnswers.h"
#include "UndoSupport.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>

using namespace InstallTest;
using CommonTest::MakeDir;
using CommonTest::WriteFileText;

namespace {

struct TLink {
    std::string Target, Arguments, WorkingDir, IconFile, Description;
    int IconIndex = 0;
    int ShowCmd = SW_SHOWNORMAL;
    bool operator==(const TLink &) const = default;
};

std::ostream &operator<<(std::ostream &out, const TLink &l) {
    return out << "{" << l.Target << " | " << l.Arguments << " | " << l.WorkingDir << " | " << l.IconFile
               << "," << l.IconIndex << " | " << l.Description << " | show " << l.ShowCmd << "}";
}

TLink ReadLink(const std::string &file) {
    TComPtr<IShellLinkA> link;
    TComPtr<IPersistFile> persist;
    TLink result;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                link.PutVoid())) ||
        FAILED(link->QueryInterface(IID_IPersistFile, persist.PutVoid()))) {
        ADD_FAILURE() << "no shell link object";
        return result;
    }
    std::wstring wide(MAX_PATH * 2, L'\0');
    wide.resize(MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, wide.data(), static_cast<int>(wide.size())));
    if (FAILED(persist->Load(wide.c_str(), STGM_READ))) {
        ADD_FAILURE() << "cannot load " << file;
        return result;
    }
    char text[MAX_PATH * 2];
    link->GetPath(text, sizeof text, nullptr, SLGP_RAWPATH);
    result.Target = text;
    link->GetArguments(text, sizeof text);
    result.Arguments = text;
    link->GetWorkingDirectory(text, sizeof text);
    result.WorkingDir = text;
    link->GetIconLocation(text, sizeof text, &result.IconIndex);
    result.IconFile = text;
    link->GetDescription(text, sizeof text);
    result.Description = text;
    // Wine's link object does not load the show command back: the file's header holds it at offset 60.
    const std::string bytes = CommonTest::ReadFileText(file);
    if (bytes.size() >= 64)
        std::memcpy(&result.ShowCmd, bytes.data() + 60, 4);
    return result;
}

class InstallIcons : public InstallStepTest {
protected:
    InstallIcons() {
        MakeDir(AppDir);
        WriteFileText(AppDir + "\\app.exe", "MZ");
        SetupData.Header.Options = hoUninstallable;
        Installer.State.UninstallExeFilename = AppDir + "\\unins000.exe";
    }
    TComInitialization Com;
};

} // namespace

// Each link as its entry says, the uninstall icon beside them; the group folder is recorded with
// every link, so the rollback removes it once it is empty. A link never uninstalled stays.
TEST_F(InstallIcons, ShellLinksCarryEveryFieldAndGoAtRollback) {
    const std::string app = AppDir + "\\app.exe";
    SetupData.IconEntries = {
        {"{group}\\应用程序", "{app}\\app.exe", "/x \"{app}\"", "{app}", "{app}\\app.exe", 0, 0, 2,
         ioRunMinimized},
        {"{group}\\Docs\\Plain", "{app}\\app.exe", "", "", "", 0, 0, 0, ioOnlyIfTargetExists},
        {"{group}\\Missing", "{app}\\missing.exe", "", "", "", 0, 0, 0, ioOnlyIfTargetExists},
        {"{group}\\Never", "{app}\\app.exe", "", "", "", 0, 0, -1, ioNeverUninstall},
    };
    const auto before = SnapshotDir(Scratch.Path());
    TScriptedAnswers noQuestions;
    Installer.CreateIcons();

    const std::string group = Programs + "\\HsTest Group";
    const struct {
        const char *Name;
        TLink Expected;
    } links[] = {
        {"应用程序", {app, "/x \"" + AppDir + "\"", AppDir, app, "应用程序", 2, SW_SHOWMINNOACTIVE}},
        {"Docs\\Plain", {app, "", "", "", "Plain", 0, SW_SHOWNORMAL}},
        {"Never", {app, "", "", "", "Never", 0, SW_SHOWNORMAL}},
        {"反安装 HsTest", {AppDir + "\\unins000.exe", "", "", "", "反安装 HsTest", 0, SW_SHOWNORMAL}},
    };
    for (const auto &l : links)
        EXPECT_EQ(ReadLink(group + "\\" + l.Name + ".lnk"), l.Expected) << l.Name;
    EXPECT_FALSE(FileOrDirExists(group + "\\Missing.lnk"));
    EXPECT_EQ(Progress.Position, 4000) << "the skipped icon moves nothing";

    const auto icon = [&](const std::string &name) {
        return std::vector<TRecord>{
            {undoDeleteFile, udfNotifyShell, {group + "\\" + name + ".lnk", "", "", ""}},
            {undoDeleteFile, udfNotifyShell, {group + "\\" + name + ".pif", "", "", ""}}};
    };
    const TRecord groupDir{undoDeleteTree, udtIsDir | udtNotifyShell, {group}};
    std::vector<TRecord> expected = {groupDir};
    for (const TRecord &r : icon("应用程序"))
        expected.push_back(r);
    // The group folder is there by now: a new subfolder is recorded, the group itself is not.
    expected.push_back({undoDeleteTree, udtIsDir | udtNotifyShell, {group + "\\Docs"}});
    for (const TRecord &r : icon("Docs\\Plain"))
        expected.push_back(r);
    expected.push_back(groupDir);
    for (const TRecord &r : icon("反安装 HsTest"))
        expected.push_back(r);
    EXPECT_EQ(Records(Installer.UndoLog), expected);

    EXPECT_TRUE(Installer.UndoLog.PerformUndo(umRollback));
    auto after = before;
    after["Programs\\HsTest Group"] = "<dir>";
    after["Programs\\HsTest Group\\Never.lnk"] = CommonTest::ReadFileText(group + "\\Never.lnk");
    EXPECT_EQ(SnapshotDir(Scratch.Path()), after);
}

// The uninstall icon: only for an uninstallable setup, and then when it is always wanted or when
// there is no Uninstall key to start the uninstaller from.
TEST_F(InstallIcons, UninstallIconOnlyWithoutUninstallKeyUnlessAlways) {
    const struct {
        uint16_t Options;
        bool KeyCreated;
        const char *Title;
        bool Made;
    } cases[] = {
        {hoUninstallable, false, "", true},
        {hoUninstallable, true, "", false},
        {hoUninstallable | hoAlwaysUninstallIcon, true, "Remove HsTest", true},
        {hoAlwaysUninstallIcon, false, "", false},
    };
    TScriptedAnswers noQuestions;
    for (const auto &c : cases) {
        SetupData.Header.Options = c.Options;
        SetupData.Header.UninstallIconTitle = c.Title;
        Installer.State.UninstallRegKeyCreated = c.KeyCreated;
        Installer.CreateIcons();
        const std::string link =
            Programs + "\\HsTest Group\\" + (*c.Title ? c.Title : "反安装 HsTest") + ".lnk";
        EXPECT_EQ(FileOrDirExists(link), c.Made) << c.Options << " " << c.KeyCreated;
        EXPECT_EQ(Installer.UndoLog.Count(), c.Made ? 3u : 0u);
        EXPECT_TRUE(Installer.UndoLog.PerformUndo(umRollback));
        EXPECT_FALSE(FileOrDirExists(Programs + "\\HsTest Group"));
    }
}

// An icon that fails is shown and ends the loop: the icons before it stay, those after it are not
// made, the uninstall icon still is, and the step returns normally.
TEST_F(InstallIcons, AFailingIconEndsTheLoopNotTheStep) {
    const std::string group = Programs + "\\HsTest Group";
    MakeDir(group);
    WriteFileText(group + "\\Blocked", "a file where a folder should go");
    SetupData.IconEntries = {
        {"{group}\\One", "{app}\\app.exe", "", "", "", 0, 0, 0, 0},
        {"{group}\\Blocked\\Two", "{app}\\app.exe", "", "", "", 0, 0, 0, 0},
        {"{group}\\Three", "{app}\\app.exe", "", "", "", 0, 0, 0, 0},
    };
    TScriptedAnswers answers{{"安装程序不能建立目录\"" + group + "\\Blocked\"", IDOK}};
    Installer.CreateIcons();
    EXPECT_TRUE(FileOrDirExists(group + "\\One.lnk"));
    EXPECT_FALSE(FileOrDirExists(group + "\\Three.lnk"));
    EXPECT_TRUE(FileOrDirExists(group + "\\反安装 HsTest.lnk"));
    EXPECT_EQ(Progress.Position, 2000);
    ASSERT_EQ(answers.Shown().size(), 1u);
    EXPECT_EQ(answers.Shown()[0].Flags & MB_ICONMASK, unsigned(MB_ICONHAND));
}

// A link the shell cannot save is an error of that link, naming it.
TEST_F(InstallIcons, ALinkThatCannotBeSavedNamesItself) {
    const std::string link = Scratch / "missing folder\\x.lnk";
    try {
        CreateShellLink(link, "x", AppDir + "\\app.exe", "", "", "", 0, false);
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message.rfind("建立快捷方式 " + link + " 出错: IPersistFile::Save", 0), 0u) << e.Message;
    }
}

namespace {

const std::string Target = "C:\\HsTest\\app.exe";

void SetIconEntries() {
    SetupData.IconEntries = {
        {"{group}\\App", Target, "/x", "C:\\HsTest", "C:\\HsTest\\app.ico", 0, 0, 3, ioRunMinimized},
        {"Sub{group}\\Odd", Target, "", "", "", 0, 0, 0, 0}, // the prefix counts only at the start
        {"{group}\\Missing", "C:\\HsTest\\missing.exe", "", "", "", 0, 0, 0, ioOnlyIfTargetExists},
    };
    SetupData.Header.Options = hoUninstallable;
}

} // namespace

// Before Windows 4 the group and its items are made in Program Manager: create-group and show-group
// once, also for a group that exists, then replace-item and add-item for each icon; the rollback
// deletes the items, and the group when nothing else is left in it.
TEST_F(InstallIcons, ProgramManagerGroupsOnNT351) {
    if (IsRerun()) {
        ASSERT_FALSE(UsingWindows4());
        SetIconEntries();
        Installer.State.UninstallExeFilename = "C:\\HsTest\\unins000.exe";
        EXPECT_FALSE(Installer.CreateUninstallRegKey()) << "no Uninstall key before Windows 4";
        TScriptedAnswers noQuestions;
        Installer.CreateIcons();
        EXPECT_EQ(Records(Installer.UndoLog), (std::vector<TRecord>{
                                                  {undoGroupItem, 0, {GroupName, ""}},
                                                  {undoGroupItem, 0, {GroupName, "App"}},
                                                  {undoGroupItem, 0, {GroupName, "Sub{group}\\Odd"}},
                                                  {undoGroupItem, 0, {GroupName, "反安装 HsTest"}},
                                              }));
        EXPECT_EQ(Progress.Position, 3000);
        EXPECT_TRUE(Installer.UndoLog.PerformUndo(umRollback));
        return;
    }
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "existing group" : "new group");
        TProgmanStandinOptions options;
        if (existing)
            options.Groups = {{GroupName, 1}};
        TProgmanStandin standin(options);
        EXPECT_EQ(RunThisTestUnder("nt351"), 0u);

        std::vector<std::string> expected = {MakeCreateGroupCommand(GroupName),
                                             MakeShowGroupCommand(GroupName)};
        const auto item = [&](const TProgmanItem &item) {
            expected.push_back(MakeReplaceItemCommand(item.Title));
            expected.push_back(MakeAddItemCommand(GroupName, item));
        };
        item({"App", Target, "/x", "C:\\HsTest\\app.ico", 3, "C:\\HsTest", true});
        item({"Sub{group}\\Odd", Target, "", "", 0, "", false});
        item({"反安装 HsTest", "C:\\HsTest\\unins000.exe", "", "", 0, "", false});
        for (const char *title : {"反安装 HsTest", "Sub{group}\\Odd", "App"})
            expected.push_back(MakeShowGroupCommand(GroupName) + MakeDeleteItemCommand(title));
        if (!existing)
            expected.push_back(MakeDeleteGroupCommand(GroupName));
        for (std::string &command : expected)
            command += '\0';
        EXPECT_EQ(standin.Commands(), expected);
    }
}

// Without Program Manager the step shows why and ends; the installation goes on, nothing recorded.
TEST_F(InstallIcons, ProgramManagerAbsent) {
    if (!IsRerun()) {
        EXPECT_EQ(RunThisTestUnder("nt351", true), 0u);
        return;
    }
    ASSERT_FALSE(UsingWindows4());
    SetIconEntries();
    TScriptedAnswers answers{
        {FormatText("DDE: 不能建立 DDE 连接 (代码: %d)", DMLERR_NO_CONV_ESTABLISHED), IDOK}};
    Installer.CreateIcons();
    EXPECT_EQ(Installer.UndoLog.Count(), 0u);
    EXPECT_EQ(Progress.Position, 0);
}
