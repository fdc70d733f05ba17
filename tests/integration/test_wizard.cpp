// The wizard in a real window above a real main window whose step machine runs it: walking the pages
// for setups of every shape, the texts, the entry checks with their messages, leaving setup, the
// group list from the programs folder and from a Program Manager, and the pictures on screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <windows.h>
#include <shlobj.h>

#include "ProgmanStandin.h"
#include "ScriptedAnswers.h"
#include "StartupKit.h"
#include "common/CmnFunc2.h"
#include "common/Handles.h"
#include "common/Exceptions.h"
#include "startup/Main.h"
#include "startup/MainForm.h"
#include "ui/Application.h"
#include "wizard/Wizard.h"

namespace {

// Indexed by CurPage from 0 to 7: welcome, licence, info before, directory, group, ready, info
// after, finished. Pages 2 and 6 share one caption. ExpectPage uses the same index for this array
// and for its focus and shown arrays, so all three must keep this order.
const char *const PageCaptions[8] = {"欢迎",       "授权协议书",   "产品信息", "选择目标路径",
                                     "选择程序组", "准备开始安装", "产品信息", "安装完成"};
// ExpectPage expects this hint under every page except 0, 5 and 7, where the label must be empty.
const char *const ClickText = "单击“下一步”继续，或者单击“取消”退出安装。";
// The leave question that TScriptedAnswers must match whenever a test expects one in
// LeavingAsksTheMainWindowFirst.
const char *const ExitQuestion = "安装尚未完成，如果你现在退出, 程序将不会被安装。";

// Runs the pending messages once. After a click that posts WM_SETUPSTEP, the main window's step
// machine only moves on when a test calls this.
void Pump() {
    Application.ProcessMessages();
}

// The step machine's partner, as the program entry provides it, with the installation left out.
class TTestSteps : public TSetupSteps {
public:
    // When false, ShowWizard creates the form but leaves it hidden, so its first show and the
    // group list that show fills never happen.
    bool ShowOnCreate = true;
    // Owned here, not by the main window. Start polls until it is set, and TearDown frees it
    // before the main window.
    std::unique_ptr<TWizardForm> Wizard;
    // Records the name of each override in call order, so a test can compare the whole sequence
    // the step machine ran.
    std::vector<std::string> Calls;

    void ShowWizard() override {
        Calls.push_back("ShowWizard");
        Wizard = std::make_unique<TWizardForm>();
        if (ShowOnCreate)
            Wizard->Show();
    }
    // Copies the wizard's edits and check box into the run-wide globals. The walking test reads
    // AppDir and GroupName from these after Install.
    void TakeWizardChoices() override {
        Calls.push_back("TakeWizardChoices");
        AppDir = Wizard->DirEdit->Text();
        GroupName = Wizard->GroupEdit->Text();
        NoIcons = Wizard->NoIconsCheck->Checked();
    }
    // Installs nothing and only posts the next step to the main window, so the step machine goes
    // on to FreeInstallation and ShowFinishedPage at the next Pump.
    void RunInstallation() override {
        Calls.push_back("RunInstallation");
        PostMessageA(MainForm->Handle(), WM_SETUPSTEP, 0, 0);
    }
    // Without an installation window there is nothing to close, so the main window's close path
    // skips that part.
    bool InstallationWindowPresent() override { return false; }
    void CloseInstallationWindow() override {}
    void FreeInstallation() override { Calls.push_back("FreeInstallation"); }
    // Picks page 6 when the setup has text to show after installing, otherwise page 7. It clears
    // KeepHidden before Show because the Install click left it set.
    void ShowFinishedPage(bool, bool) override {
        Calls.push_back("ShowFinishedPage");
        Wizard->CurPage = SetupData.InfoAfterText.empty() ? 7 : 6;
        Wizard->ShowPage();
        Wizard->KeepHidden = false;
        Wizard->Show();
    }
    // The finished page's choices are read straight from its controls when the main window asks.
    bool RestartChecked() override { return Wizard->YesRadio->Checked(); }
    bool ShowReadmeChecked() override { return Wizard->ShowReadmeCheck->Checked(); }
};

// The shape of a setup, as far as the wizard cares.
struct TSetupShape {
    bool License = false;
    bool InfoBefore = false;
    bool InfoAfter = false;
    // By default a setup has an application directory and no other option.
    uint16_t Options = hoHasAppDir;
    bool NeedGroup = true;
    // Copied to IsWindows4, which chooses between the two sets of label texts and the stricter
    // character rules of the directory and group checks.
    bool Windows4 = true;
    // The directory test expects {pf} to come out as ProgramFilesDir followed by the rest of this
    // path.
    std::string DefaultDir = "{pf}\\示例\\App";
    // The command line's /DIR= and /GROUP=.
    std::string InitialDir;
    std::string InitialGroup;
    // Whether this shell has a programs folder to make groups in.
    bool ProgramsFolder = true;
};

// Builds a shape from positional flags for the case tables. The fields it does not take keep the
// struct's defaults.
TSetupShape Shape(bool license, bool infoBefore, bool infoAfter, uint16_t options = hoHasAppDir,
                  bool needGroup = true) {
    TSetupShape shape;
    shape.License = license;
    shape.InfoBefore = infoBefore;
    shape.InfoAfter = infoAfter;
    shape.Options = options;
    shape.NeedGroup = needGroup;
    return shape;
}

// Case-insensitive and nothing more: slashes and trailing backslashes are not normalised, so
// "C:\A\" and "C:\A" differ.
bool SamePath(const std::string &a, const std::string &b) {
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

class Wizard : public testing::Test {
protected:
    // A box that no test expects fails the test instead of waiting for a user.
    TScriptedAnswers NobodyAsked;
    // Holds the fake Program Files and programs folders, so no test touches the real ones.
    TScratchFolder Scratch;
    TTestSteps Steps;
    std::unique_ptr<TMainForm> Main;
    std::string ProgramsMenu;

    // Sets the run-wide state for a setup of that shape, in a machine whose Program Files and Start
    // menu programs folder lie in the scratch folder; then starts the main window, which shows the wizard.
    void Start(const TSetupShape &shape) {
        // Each Start begins from a default TSetupData, because the looping tests call Start again
        // after TearDown and every field must be set afresh.
        SetupData = TSetupData{};
        SetupData.Header.AppName = "示例程序";
        SetupData.Header.AppDisplayName = "示例程序 2.0";
        SetupData.Header.DefaultDir = shape.DefaultDir;
        // Kept unexpanded: the tests expect "[name] 组" in the group edit and in GroupName after
        // Install.
        SetupData.Header.DefaultGroup = "[name] 组";
        SetupData.Header.BackgroundColor = RGB(0, 0, 128);
        SetupData.Header.Options = shape.Options;
        // An empty text means the wizard leaves that page out, as the Forward lists of the walking
        // test show.
        SetupData.LicenseText = shape.License ? "授权条款\r\n第二行" : "";
        SetupData.InfoBeforeText = shape.InfoBefore ? "安装前须知" : "";
        SetupData.InfoAfterText = shape.InfoAfter ? "安装后须知" : "";
        IsWindows4 = shape.Windows4;
        NeedGroup = shape.NeedGroup;
        NeedsRestart = false;
        // 1536 × 1024 = 1,572,864 bytes, which the wizard shows as "1.5 MB" in DiskSpaceLabel.
        TotalBytes = 1536 * 1024;
        WinDir = GetWinDir();
        SystemDrive = "C:";
        ProgramFilesDir = Scratch.Sub("Programs\\");
        ProgramsMenu = Scratch.Sub("Menu\\");
        // Existing groups: folders, a hidden and system one among them, and a file that is no group.
        Scratch.Sub("Menu\\Games\\");
        Scratch.Sub("Menu\\附件\\");
        // Sub creates the folder and returns its path, so the attributes are applied to a folder
        // that already exists.
        SetFileAttributesA(Scratch.Sub("Menu\\隐藏\\").c_str(),
                           FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        WriteWholeFile(Scratch.Sub("Menu\\Read me.lnk"), "");
        // An empty programs path stands for a shell without a programs folder, and then the group
        // list stays empty.
        CommonShellFolders[sfPrograms] = shape.ProgramsFolder ? ProgramsMenu : "";
        InitialDir = shape.InitialDir;
        InitialGroup = shape.InitialGroup;
        AppDir.clear();
        GroupName.clear();
        NoIcons = false;

        // The wizard comes from the main window's first activation, not from the constructor. The
        // loop therefore pumps for up to 5 s, every 10 ms. The unsigned tick difference stays
        // right across a tick-count wrap.
        Main = std::make_unique<TMainForm>(Steps);
        for (DWORD start = GetTickCount(); !Steps.Wizard && GetTickCount() - start < 5000; Sleep(10))
            Pump();
        ASSERT_TRUE(Steps.Wizard) << "the main window's first activation shows the wizard";
        // One more round, so what the wizard's first show posted is handled before the test starts
        // pressing buttons.
        Pump();
    }

    // Tests also call this inside their loops, and gtest calls it again at the end. Resetting an
    // empty pointer does nothing, so a second call is harmless. The wizard goes before the main
    // window that owns it.
    void TearDown() override {
        Steps.Wizard.reset();
        Main.reset();
        // What closing the main window or leaving the wizard left in the queue stays with this test.
        MSG msg;
        // Loops until both kinds are gone. A stale step or quit message would otherwise reach the
        // next Start or make QuitPosted report true.
        while (PeekMessageA(&msg, nullptr, WM_SETUPSTEP, WM_SETUPSTEP, PM_REMOVE) ||
               PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        // The folder list moved the process into the scratch folder, which must go now.
        SetCurrentDirectoryA(WinDir.c_str());
    }

    TWizardForm &W() { return *Steps.Wizard; }

    // Presses a button as a user would: only a visible, enabled one reacts.
    static void Click(TControl &button) {
        EXPECT_TRUE(button.Visible() && button.Enabled()) << "pressing a button the user cannot press";
        SendMessageA(button.Handle(), BM_CLICK, 0, 0);
    }

    // Only peeks (PM_NOREMOVE), so the quit message stays for TearDown to drain.
    bool QuitPosted() {
        MSG msg;
        return PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
    }

    // Everything a page shows around its own controls: caption, buttons, the hint below, the focus.
    void ExpectPage(int page) {
        TWizardForm &w = W();
        SCOPED_TRACE("page " + std::to_string(page));
        // The ASSERT leaves only this helper. The rest of its checks index the arrays by page, so
        // they must not run for a wrong page.
        ASSERT_EQ(w.CurPage, page);
        EXPECT_EQ(w.Caption, PageCaptions[page]);
        // Checks the real window title as well as the Caption property, so both must follow the
        // page.
        char title[64] = "";
        GetWindowTextA(w.Handle(), title, sizeof(title));
        EXPECT_STREQ(title, PageCaptions[page]);
        // Next reads Yes on the licence page, Install on the ready page and Finish on the finished
        // page.
        EXPECT_EQ(w.NextButton->Text(), page == 1   ? "是(&Y)"
                                        : page == 5 ? "安装"
                                        : page == 7 ? "完成"
                                                    : "下一步>>");
        EXPECT_EQ(w.CancelButton->Text(), page == 1 ? "否(&N)" : "取消");
        // Cancel is offered only before installing, on pages 0 to 5.
        EXPECT_EQ(w.CancelButton->Visible(), page <= 5);
        // On the finished page, Back shows only when an info-after page 6 exists to go back to.
        EXPECT_EQ(w.BackButton->Visible(),
                  (page >= 1 && page <= 5) || (page == 7 && !SetupData.InfoAfterText.empty()));
        EXPECT_EQ(w.BackButton->Text(), "<<返回");
        EXPECT_EQ(w.ClickLabel->Text(), page == 0 || page == 5 || page == 7 ? "" : ClickText);
        // Where each page puts the focus. Pages 0, 5 and 7 have no input control, so the Next
        // button takes it.
        const TControl *focus[8] = {w.NextButton.get(),    w.LicenseMemo.get(), w.InfoBeforeMemo.get(),
                                    w.DirEdit.get(),       w.GroupEdit.get(),   w.NextButton.get(),
                                    w.InfoAfterMemo.get(), w.NextButton.get()};
        EXPECT_EQ(GetFocus(), focus[page]->Handle());
        // The page's own controls are the ones on screen.
        const TControl *shown[8] = {w.WelcomeBox.get(),    w.LicenseMemo.get(),  w.InfoBeforeMemo.get(),
                                    w.DirEdit.get(),       w.GroupEdit.get(),    w.ReadyLabel.get(),
                                    w.InfoAfterMemo.get(), w.FinishedLabel.get()};
        // Exactly one page's own control may be on screen: the one of the current page.
        for (int other = 0; other < 8; ++other)
            EXPECT_EQ(IsWindowVisible(shown[other]->Handle()) != FALSE, other == page)
                << "control of page " << other;
    }
};

} // namespace

TEST_F(Wizard, WalksForwardAndBackSkippingWhatTheSetupLeavesOut) {
    const struct {
        const char *Name;
        TSetupShape Shape;
        // Each list starts at 0 and ends at 5. Back must visit the same pages in reverse.
        std::vector<int> Forward; // the pages Next visits from the welcome page to the ready page
        // Selects the shorter ready text, which lacks the sentence about pressing Back to review
        // settings.
        bool ShortReady;
    } cases[] = {
        {"bare", Shape(false, false, false), {0, 3, 4, 5}, false},
        {"every text", Shape(true, true, true, hoHasAppDir | hoAllowNoIcons), {0, 1, 2, 3, 4, 5}, false},
        {"no directory page", Shape(true, false, false, hoHasAppDir | hoDisableDirPage), {0, 1, 4, 5}, false},
        {"neither page",
         Shape(false, false, true, hoHasAppDir | hoDisableDirPage | hoDisableGroupPage),
         {0, 5},
         true},
        {"no directory page, no group",
         Shape(false, false, false, hoHasAppDir | hoDisableDirPage, false),
         {0, 5},
         true},
        {"no application directory", Shape(false, true, false, 0), {0, 2, 4, 5}, false},
        {"no application directory, no group", Shape(false, false, false, 0, false), {0, 5}, false},
    };
    // Every case builds a fresh setup with Start and ends with TearDown, because the fixture's
    // Main and Steps persist across loop iterations.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Start(c.Shape);
        TWizardForm &w = W();
        EXPECT_EQ(w.NoIconsCheck->Visible(), (c.Shape.Options & hoAllowNoIcons) != 0);
        // Without hoHasAppDir the directory edit holds the Windows directory instead of the
        // expanded default.
        const std::string expectedDir =
            (c.Shape.Options & hoHasAppDir) ? ProgramFilesDir + "\\示例\\App" : WinDir;
        EXPECT_TRUE(SamePath(w.DirEdit->Text(), expectedDir)) << w.DirEdit->Text();
        EXPECT_EQ(w.ReadyLabel->Text(),
                  std::string("安装程序现在准备开始安装 示例程序 到您的计算机.\r\n\r\n") +
                      (c.ShortReady
                           ? "单击“安装”以继续安装程序。"
                           : "单击“安装”以继续安装程序，如果您想复查或改变某些设置，请单击“返回”。"));

        ExpectPage(0);
        for (size_t i = 1; i < c.Forward.size(); ++i) {
            Click(*w.NextButton);
            ExpectPage(c.Forward[i]);
        }
        // Walks back from the last entry. At i the expected page is Forward[i - 1], so the loop
        // ends on page 0. Every Forward list has at least two entries, so the unsigned index never
        // wraps.
        for (size_t i = c.Forward.size() - 1; i > 0; --i) {
            Click(*w.BackButton);
            ExpectPage(c.Forward[i - 1]);
        }
        // Walks forward again without checks, to reach the ready page for the Install click.
        for (size_t i = 1; i < c.Forward.size(); ++i)
            Click(*w.NextButton);
        ASSERT_EQ(w.CurPage, 5);

        // Install: the wizard steps aside and the main window's step machine takes its choices.
        Click(*w.NextButton);
        EXPECT_FALSE(w.Visible());
        EXPECT_TRUE(w.KeepHidden);
        EXPECT_EQ(w.CurPage, 5);
        Pump();
        // The whole hand-over in one round of messages, from taking the choices through to showing
        // the finished page.
        EXPECT_EQ(Steps.Calls, (std::vector<std::string>{"ShowWizard", "TakeWizardChoices", "RunInstallation",
                                                         "FreeInstallation", "ShowFinishedPage"}));
        EXPECT_TRUE(SamePath(AppDir, expectedDir)) << AppDir;
        EXPECT_EQ(GroupName, "[name] 组");
        EXPECT_TRUE(w.Visible());
        // With text after installing, the finished page is reached through page 6, and Back on
        // page 7 returns there.
        if (c.Shape.InfoAfter) {
            ExpectPage(6);
            Click(*w.NextButton);
            ExpectPage(7);
            Click(*w.BackButton);
            ExpectPage(6);
            Click(*w.NextButton);
        }
        ExpectPage(7);

        // Finish hands over once more, and the main window closes without a question.
        Click(*w.NextButton);
        EXPECT_FALSE(w.Visible());
        EXPECT_TRUE(w.KeepHidden);
        Pump();
        EXPECT_EQ(Main->CurStep, 4);
        EXPECT_TRUE(Main->Closing);
        // Steps.Calls is cleared by hand because Steps is not rebuilt between cases.
        TearDown();
        Steps.Calls.clear();
    }
}

TEST_F(Wizard, ShowsItsTextsForEachWindowsWorld) {
    for (const bool windows4 : {true, false}) {
        SCOPED_TRACE(windows4 ? "4.0" : "3.51");
        TSetupShape shape;
        shape.License = true;
        shape.Windows4 = windows4;
        // The shape follows the Windows world, so the group page is only needed in the 4.0 case.
        shape.NeedGroup = windows4;
        // Shown later, so that the first show does not ask a Program Manager.
        Steps.ShowOnCreate = false;
        Start(shape);
        TWizardForm &w = W();
        EXPECT_EQ(w.LicenseMemo->Text(), "授权条款\r\n第二行");
        EXPECT_EQ(w.InfoBeforeMemo->Text(), "");
        EXPECT_EQ(w.LicenseLabel1->Text(),
                  "请认真阅读以下授权协议书。使用滚动条或按翻页键以浏览协议书的其余部分。");
        EXPECT_EQ(w.LicenseLabel2->Text(),
                  "您接受上述授权协议书的所有条款吗?如果您选择“否”，安装程序将会关闭。"
                  "要安装 示例程序，您必须接受这份协议书。");
        EXPECT_EQ(w.InfoBeforeLabel->Text(), "请在继续之前阅读以下重要信息。");
        EXPECT_EQ(w.InfoAfterLabel->Text(), "请在继续之前阅读以下重要信息。");
        EXPECT_EQ(w.InfoBeforeClickLabel->Text(), "当您准备好继续安装,请击“下一步”。");
        EXPECT_EQ(w.InfoAfterClickLabel->Text(), "当您准备好继续安装,请击“下一步”。");
        // The figure comes from TotalBytes set by Start.
        EXPECT_EQ(w.DiskSpaceLabel->Text(), "这个程序要求至少 1.5 MB 的磁盘空间。");
        EXPECT_EQ(w.NoIconsCheck->Text(), "不建立任何图标");
        EXPECT_EQ(w.ShowReadmeCheck->Text(), "是的，我想现在就浏览 Readme 文件");
        EXPECT_EQ(w.YesRadio->Text(), "是的, 现在立即重新启动计算机");
        EXPECT_EQ(w.NoRadio->Text(), "不, 稍侯我自己重新启动计算机");
        // The two worlds name the target differently, 目录 on 4.0 and 路径 before it. The same split
        // holds for the icon group and the finished text below.
        EXPECT_EQ(w.SelectFolderLabel->Text(), windows4 ? "选择您愿意安装程序把 示例程序 安装到的目录:"
                                                        : "选择您愿意安装程序把 示例程序 安装到的路径:");
        EXPECT_EQ(w.IconsLabel->Text(), windows4 ? "安装程序会加入程序的图标到以下 开始菜单 组。"
                                                 : "安装程序会加入程序的图标到以下 Program Manager 组。");
        EXPECT_EQ(w.FinishedLabel->Text(), windows4 ? "安装程序已经完成把 示例程序 安装到您的计算机上。 "
                                                      "您可以通过开始菜单来运行。\r\n\r\n单击“完成”退出安装。"
                                                    : "安装程序已经完成把 示例程序 安装到您的计算机上。"
                                                      "\r\n\r\n单击“完成”退出安装。");
        // The finished page's choices wait hidden until the main window asks for one of them.
        EXPECT_TRUE(w.ShowReadmeCheck->Checked() && !w.ShowReadmeCheck->Visible());
        EXPECT_TRUE(w.YesRadio->Checked() && !w.YesRadio->Visible());
        EXPECT_TRUE(!w.NoRadio->Checked() && !w.NoRadio->Visible());

        // The window: its client size, centred over the main window, the buttons placed for this screen.
        EXPECT_EQ(w.ClientWidth(), 409);
        EXPECT_EQ(w.ClientHeight(), 289);
        RECT main, window;
        GetClientRect(Main->Handle(), &main);
        GetWindowRect(w.Handle(), &window);
        // The wizard's screen rectangle is compared with half of the main window's client size
        // alone, so the wizard sits centred on that area.
        EXPECT_EQ(window.left, main.right / 2 - (window.right - window.left) / 2);
        EXPECT_EQ(window.top, main.bottom / 2 - (window.bottom - window.top) / 2);
        EXPECT_EQ(GetWindow(w.Handle(), GW_OWNER), Main->Handle());
        // The horizontal places come from the layout function for width 409 at the screen's DPI.
        // Top 257 and height 23 put the buttons' bottom at 280, inside the 289-pixel client.
        const TWizardButtonLayout layout = WizardButtonLayout(409, ScreenPixelsPerInch());
        const struct {
            TButton *Button;
            int Left;
        } buttons[] = {{w.BackButton.get(), layout.BackLeft},
                       {w.NextButton.get(), layout.NextLeft},
                       {w.CancelButton.get(), layout.CancelLeft}};
        for (const auto &b : buttons) {
            RECT r;
            GetWindowRect(b.Button->Handle(), &r);
            // Two POINTs make up the RECT, so both corners move from screen to wizard client
            // coordinates.
            MapWindowPoints(nullptr, w.Handle(), reinterpret_cast<POINT *>(&r), 2);
            EXPECT_EQ(r.left, b.Left);
            EXPECT_EQ(r.top, 257);
            EXPECT_EQ(r.right - r.left, layout.Width);
            EXPECT_EQ(r.bottom - r.top, 23);
        }
        TearDown();
    }
}

// The first show puts the directory list near the default directory and fills both edit boxes from
// the setup data, or from the command line where the page will be shown.
TEST_F(Wizard, FirstShowPresetsDirectoryAndGroup) {
    // Without the trailing backslash, so the case table can append its own parts.
    const std::string other = RemoveBackslash(Scratch.Sub("Other\\"));
    const std::string programs = RemoveBackslash(Scratch.Sub("Programs\\"));
    // Edit is what the directory edit holds, List is where the directory list stands, and Group is
    // what the group edit holds after the first show.
    const struct {
        const char *Name;
        uint16_t Options;
        std::string DefaultDir, InitialDir, InitialGroup;
        std::string Edit, List, Group;
    } cases[] = {
        {"defaults", hoHasAppDir, "{pf}\\示例\\App", "", "", programs + "\\示例\\App", programs, "[name] 组"},
        {"missing drive", hoHasAppDir, "Q:\\A\\B", "", "", "Q:\\A\\B", "C:\\", "[name] 组"},
        {"command line", hoHasAppDir, "{pf}\\示例\\App", other + "\\Sub", "我的组", other + "\\Sub", other,
         "我的组"},
        {"command line unexpanded", hoHasAppDir, "{pf}\\示例\\App", "{pf}\\Mine", "", "{pf}\\Mine", programs,
         "[name] 组"},
        {"command line for hidden pages", hoHasAppDir | hoDisableDirPage | hoDisableGroupPage,
         "{pf}\\示例\\App", other, "我的组", programs + "\\示例\\App", programs, "[name] 组"},
        {"no application directory", 0, "{pf}\\示例\\App", other, "我的组", WinDir, "", "我的组"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TSetupShape shape;
        shape.Options = c.Options;
        shape.DefaultDir = c.DefaultDir;
        shape.InitialDir = c.InitialDir;
        shape.InitialGroup = c.InitialGroup;
        Start(shape);
        EXPECT_TRUE(SamePath(W().DirEdit->Text(), c.Edit)) << W().DirEdit->Text();
        // An empty List skips that check. The case without an application directory does not
        // expect the list anywhere in particular.
        if (!c.List.empty()) {
            EXPECT_TRUE(SamePath(W().DirList->Directory(), c.List)) << W().DirList->Directory();
        }
        EXPECT_EQ(W().GroupEdit->Text(), c.Group);
        TearDown();
    }
}

TEST_F(Wizard, DirectoryCheckNormalisesRefusesAndAsks) {
    Start({});
    const std::string existing = RemoveBackslash(Scratch.Sub("Existing\\"));
    const std::string fresh = RemoveBackslash(Scratch.Path()) + "\\New";
    // Free space of C: is measured before the checks run. The space message is later compared
    // against this figure.
    ULARGE_INTEGER freeC{};
    ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", &freeC, nullptr, nullptr));
    // Larger than the drive by more than 4 GB, so that no 32-bit figure could pass it.
    const int64_t tooMuch = static_cast<int64_t>(freeC.QuadPart) + (int64_t{8} << 30);
    // Above 4 GB on most machines, yet it fits.
    const int64_t fits = static_cast<int64_t>(freeC.QuadPart / 2);
    const char *const unc =
        "安装程序不能安装到通用命名标准(UNC)目录。如果您正在尝试安装到一个网络，您需要映射这个网络驱动器。";
    const char *const fullPath = "您必须输入包括盘符在内的完整路径；例如：\r\nC:\\APP";
    const std::string chars = "目录名在冒号后面不能包括任何的以下字符:\r\n\r\n";
    const char *const noDrive = "您选择的驱动器不存在，请改选其它。";
    // Only the part before the free figure. The figure itself and the tail are checked separately,
    // because free space changes while the test runs.
    const std::string space =
        FormatText("安装程序需要至少 %" PRId64 " KB 可用控件以安装, 但选择的驱动器只有 ", tooMuch / 1024);
    const std::string exists = "目录 " + existing + " 已经存在.\r\n\r\n您要坚持安装到该目录吗?";
    const unsigned refusal = MB_OK | MB_ICONEXCLAMATION;
    const unsigned spaceFlags = MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION;
    const unsigned existsFlags = MB_YESNO | MB_ICONQUESTION;

    const struct {
        const char *Name;
        std::string Input;
        bool Windows4;
        int64_t Total;
        uint16_t Options;
        std::string Text, Caption; // the box shown; none when empty
        unsigned Flags;
        int Answer;
        bool Result;
        std::string EditAfter;
    } cases[] = {
        {"trimmed", "  " + fresh + "\\ \t", true, 0, 0, "", "", 0, 0, true, fresh},
        {"lower-case drive", "c:\\Fine New", true, 0, 0, "", "", 0, 0, true, "c:\\Fine New"},
        {"server and share", "\\\\server\\share\\app", true, 0, 0, unc, "Error", refusal, IDOK, false,
         "\\\\server\\share\\app"},
        {"doubled inside", " C:\\a\\\\b ", true, 0, 0, unc, "Error", refusal, IDOK, false, "C:\\a\\\\b"},
        {"drive root", "C:\\", true, 0, 0, fullPath, "Error", refusal, IDOK, false, "C:\\"},
        {"no backslash", "C:/Apps", true, 0, 0, fullPath, "Error", refusal, IDOK, false, "C:/Apps"},
        {"relative", "Apps", true, 0, 0, fullPath, "Error", refusal, IDOK, false, "Apps"},
        {"parentheses on 4.0", "C:\\My App (1)", true, 0, 0, "", "", 0, 0, true, "C:\\My App (1)"},
        {"parentheses before 4.0", "C:\\My App (1)", false, 0, 0, chars + "/ : * ? \" < > | , ( ) [ ]",
         "Error", refusal, IDOK, false, "C:\\My App (1)"},
        {"colon after the drive", "C:\\a:b", true, 0, 0, chars + "/ : * ? \" < > |", "Error", refusal, IDOK,
         false, "C:\\a:b"},
        {"no letter", "1:\\App", true, 0, 0, noDrive, "Error", refusal, IDOK, false, "1:\\App"},
        {"missing drive", "Q:\\App\\", true, 0, 0, noDrive, "Error", refusal, IDOK, false, "Q:\\App\\"},
        {"too little space, stay", fresh, true, tooMuch, 0, space, "没有足够的磁盘空间", spaceFlags, IDNO,
         false, fresh},
        {"too little space, go on", fresh + "\\", true, tooMuch, 0, space, "没有足够的磁盘空间", spaceFlags,
         IDYES, true, fresh},
        {"much free space", fresh, true, fits, 0, "", "", 0, 0, true, fresh},
        {"existing, install there", existing + "\\", true, 0, 0, exists, "路径已经存在", existsFlags, IDYES,
         true, existing},
        {"existing, choose again", existing, true, 0, 0, exists, "路径已经存在", existsFlags, IDNO, false,
         existing},
        {"existing without warning", existing, true, 0, hoNoDirExistsWarning, "", "", 0, 0, true, existing},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case sets the globals the check reads directly, with no new Start. hoHasAppDir is
        // always kept, so only the case's extra options vary.
        IsWindows4 = c.Windows4;
        TotalBytes = c.Total;
        SetupData.Header.Options = static_cast<uint16_t>(hoHasAppDir | c.Options);
        W().DirEdit->SetText(c.Input);
        // A fresh script per case. A box the case does not expect fails the test instead of
        // waiting for a user.
        TScriptedAnswers answers;
        if (!c.Text.empty())
            answers.Expect(c.Text, c.Answer);
        EXPECT_EQ(W().CheckDirectory(), c.Result);
        EXPECT_EQ(W().DirEdit->Text(), c.EditAfter);
        // The text, caption and flags are only compared when exactly one box was shown. The script
        // itself reports a wrong count.
        if (!c.Text.empty() && answers.Shown().size() == 1) {
            const TShownBox &box = answers.Shown()[0];
            EXPECT_EQ(box.Caption, c.Caption);
            EXPECT_EQ(box.Flags, c.Flags);
            if (c.Text == space) {
                // The drive's figure moves with whatever else writes to it meanwhile; roughly is enough.
                uint64_t shownFree = 0;
                // Reads the KB figure that follows the prefix. For example "…只有 52428800 KB 空间可用…"
                // yields 52428800.
                ASSERT_EQ(sscanf(box.Text.c_str() + space.size(), "%" SCNu64, &shownFree), 1) << box.Text;
                const uint64_t measured = freeC.QuadPart / 1024;
                // Allows 2% of the measured KB plus 1024 KB. With 100,000,000 KB measured, figures
                // within 2,001,024 KB pass.
                EXPECT_LT((shownFree > measured ? shownFree - measured : measured - shownFree),
                          measured / 50 + 1024)
                    << box.Text;
                EXPECT_NE(box.Text.find(" KB 空间可用。\r\n\r\n您要坚持继续吗?"), std::string::npos)
                    << box.Text;
            } else {
                EXPECT_EQ(box.Text, c.Text);
            }
        }
    }
}

TEST_F(Wizard, GroupCheckNormalisesAndRefuses) {
    Start({});
    const std::string chars = "组名不能包括任何以下字符:\r\n\r\n";
    const char *const empty = "您必须输入一个组名。";
    const struct {
        const char *Name;
        std::string Input;
        bool Windows4;
        bool NoIcons;
        std::string Message; // none when empty
        bool Result;
        std::string EditAfter;
    } cases[] = {
        {"subfolder on 4.0", " \\Accessories\\\\\\Tools\\ ", true, false, "", true, "Accessories\\Tools"},
        {"subfolder before 4.0", " \\Accessories\\\\Tools\\ ", false, false, chars + "\\ / : * ? \" < > | ,",
         false, "Accessories\\Tools"},
        {"blanks only", "   ", true, false, empty, false, ""},
        {"backslashes only", "\\\\\\", true, false, empty, false, ""},
        {"comma on 4.0", "a,b", true, false, chars + "/ : * ? \" < > | ,", false, "a,b"},
        {"Chinese name", "  我的 程序  ", true, false, "", true, "我的 程序"},
        {"no icons", "  a|b ", true, true, "", true, "  a|b "},
        {"no icons, empty", "", false, true, "", true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        IsWindows4 = c.Windows4;
        W().NoIconsCheck->SetChecked(c.NoIcons);
        W().GroupEdit->SetText(c.Input);
        TScriptedAnswers answers;
        if (!c.Message.empty())
            answers.Expect(c.Message, IDOK);
        EXPECT_EQ(W().CheckGroupName(), c.Result);
        EXPECT_EQ(W().GroupEdit->Text(), c.EditAfter);
        for (const TShownBox &box : answers.Shown()) {
            EXPECT_EQ(box.Text, c.Message);
            EXPECT_EQ(box.Caption, "Error");
            EXPECT_EQ(box.Flags, unsigned(MB_OK | MB_ICONEXCLAMATION));
        }
    }
}

// Every way out of the wizard before the installation asks whether to leave setup; only Yes leaves.
TEST_F(Wizard, LeavingAsksTheMainWindowFirst) {
    enum TWay { wayCancel, wayEsc, wayCloseBox };
    const struct {
        const char *Name;
        int Page;
        TWay Way;
        int Answer; // 0: no question expected
    } cases[] = {
        {"Cancel on the welcome page, stay", 0, wayCancel, IDNO},
        {"declining the licence, leave", 1, wayCancel, IDYES},
        {"Esc on the directory page, stay", 3, wayEsc, IDNO},
        {"Esc on the ready page, leave", 5, wayEsc, IDYES},
        {"close box on the group page, leave", 4, wayCloseBox, IDYES},
        {"close box on the finished page", 7, wayCloseBox, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Start(Shape(true, true, false));
        TWizardForm &w = W();
        // The finished page is reached through Install and a Pump. This shape has no info-after
        // text, so the step machine lands on page 7.
        if (c.Page == 7) {
            while (w.CurPage < 5)
                Click(*w.NextButton);
            Click(*w.NextButton);
            Pump();
        } else {
            while (w.CurPage < c.Page)
                Click(*w.NextButton);
        }
        ASSERT_EQ(w.CurPage, c.Page);
        TScriptedAnswers answers;
        if (c.Answer)
            answers.Expect(ExitQuestion, c.Answer);
        switch (c.Way) {
        case wayCancel:
            Click(*w.CancelButton);
            break;
        case wayEsc:
            // As the keyboard delivers it, to the control with the focus.
            PostMessageA(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0x00010001);
            PostMessageA(GetFocus(), WM_KEYUP, VK_ESCAPE, 0xC0010001);
            // Only the keys: a quit message that leaving posts stays in the queue to be seen (the
            // system hands it out whatever the filter says, so it goes back).
            for (MSG msg; PeekMessageA(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE);) {
                if (msg.message == WM_QUIT) {
                    PostQuitMessage(static_cast<int>(msg.wParam));
                    break;
                }
                Application.Dispatch(msg);
            }
            break;
        case wayCloseBox:
            // Sent, not posted, so the close is handled before the checks below.
            SendMessageA(w.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        }
        // Answer 0 also counts as leaving: on the finished page the close box leaves without any
        // question.
        const bool leave = c.Answer != IDNO;
        EXPECT_EQ(w.Visible(), !leave);
        EXPECT_EQ(Main->Closing, leave);
        EXPECT_EQ(QuitPosted(), leave);
        EXPECT_EQ(w.CurPage, c.Page);
        for (const TShownBox &box : answers.Shown()) {
            EXPECT_EQ(box.Caption, "退出安装");
            EXPECT_EQ(box.Flags, unsigned(MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION));
        }
        if (!leave) {
            // Still usable: the page goes on.
            Click(*w.NextButton);
            EXPECT_GT(w.CurPage, c.Page);
        }
        TearDown();
    }
}

TEST_F(Wizard, GroupListFromTheProgramsFolder) {
    Start({});
    std::vector<std::string> items;
    for (int i = 0; i < W().GroupList->Count(); ++i)
        items.push_back(W().GroupList->Item(i));
    // Sorted because the test does not rely on the list's order.
    std::vector<std::string> sorted = items;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"Games", "附件", "隐藏"}));
    TearDown();

    // A shell without a programs folder: nothing to list, and nothing said about it.
    TSetupShape shape;
    shape.ProgramsFolder = false;
    Start(shape);
    EXPECT_EQ(W().GroupList->Count(), 0);
}

TEST_F(Wizard, GroupListFromProgramManager) {
    TProgmanStandin standin({{{"Main", 4}, {"附件", 0}, {"启动", 1}}, "", false});
    TSetupShape shape;
    shape.Windows4 = false;
    Start(shape);
    std::set<std::string> items;
    for (int i = 0; i < W().GroupList->Count(); ++i)
        items.insert(W().GroupList->Item(i));
    EXPECT_EQ(items, (std::set<std::string>{"Main", "附件", "启动"}));
    EXPECT_EQ(standin.Connections(), 1u);
    EXPECT_TRUE(standin.Commands().empty());
}

// Wine's own Program Manager answers with the groups of the user's programs folder.
TEST_F(Wizard, GroupListFromWinesProgramManager) {
    char programs[MAX_PATH];
    // Uses the user's real programs folder. A scope guard removes the new group again, and only
    // its presence is checked because other groups may exist.
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, programs, CSIDL_PROGRAMS, FALSE));
    const std::string folder = std::string(programs) + "\\向导测试组";
    CreateDirectoryA(folder.c_str(), nullptr);
    TScopeExit remove([&] { RemoveDirectoryA(folder.c_str()); });
    TSetupShape shape;
    shape.Windows4 = false;
    Start(shape);
    std::set<std::string> items;
    for (int i = 0; i < W().GroupList->Count(); ++i)
        items.insert(W().GroupList->Item(i));
    EXPECT_TRUE(items.count("向导测试组")) << W().GroupList->Count() << " groups";
}

// The edit box and the list of groups follow each other; choosing no icons switches both off.
TEST_F(Wizard, GroupEditListAndNoIcons) {
    TSetupShape shape;
    shape.Options = hoHasAppDir | hoAllowNoIcons;
    Start(shape);
    TWizardForm &w = W();
    // Two Next clicks reach the group page, because this shape has no licence or info text.
    Click(*w.NextButton);
    Click(*w.NextButton);
    ASSERT_EQ(w.CurPage, 4);
    // Gives -2 for a missing name, so it can never match an ItemIndex of -1 by chance.
    const auto indexOf = [&](const std::string &name) {
        for (int i = 0; i < w.GroupList->Count(); ++i)
            if (w.GroupList->Item(i) == name)
                return i;
        return -2;
    };

    // Typing selects a list item whose name matches regardless of case.
    w.GroupEdit->SetText("GAMES");
    EXPECT_EQ(w.GroupList->ItemIndex(), indexOf("Games"));
    EXPECT_EQ(w.GroupEdit->Text(), "GAMES") << "a match in another case keeps what was typed";
    w.GroupEdit->SetText("Gam");
    EXPECT_EQ(w.GroupList->ItemIndex(), -1);

    // A click on an item, as the mouse makes it.
    RECT item;
    // The item's rectangle gives a point 5 pixels in from its left edge at mid-height. The
    // button-down and button-up messages there act as a real click.
    SendMessageA(w.GroupList->Handle(), LB_GETITEMRECT, static_cast<WPARAM>(indexOf("附件")),
                 reinterpret_cast<LPARAM>(&item));
    const LPARAM point = MAKELPARAM(item.left + 5, (item.top + item.bottom) / 2);
    SendMessageA(w.GroupList->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, point);
    SendMessageA(w.GroupList->Handle(), WM_LBUTTONUP, 0, point);
    EXPECT_EQ(w.GroupEdit->Text(), "附件");
    EXPECT_EQ(w.GroupList->ItemIndex(), indexOf("附件"));

    // Choosing no icons disables both the edit and the list, greys them to the button face colour
    // and clears the selection.
    Click(*w.NoIconsCheck);
    EXPECT_TRUE(w.NoIconsCheck->Checked());
    EXPECT_FALSE(w.GroupEdit->Enabled());
    EXPECT_FALSE(w.GroupList->Enabled());
    EXPECT_EQ(w.GroupList->ItemIndex(), -1);
    EXPECT_EQ(w.GroupEdit->Color(), SysColor(COLOR_BTNFACE));
    EXPECT_EQ(w.GroupList->Color(), SysColor(COLOR_BTNFACE));
    // Coming back to the page, the check box has the focus.
    Click(*w.BackButton);
    Click(*w.NextButton);
    EXPECT_EQ(GetFocus(), w.NoIconsCheck->Handle());
    // An empty group passes because no icons are wanted.
    w.GroupEdit->SetText("");
    Click(*w.NextButton);
    EXPECT_EQ(w.CurPage, 5) << "no group is needed without icons";

    Click(*w.BackButton);
    // Unchecking restores both controls and the window colour, and the focus stays on the check
    // box.
    Click(*w.NoIconsCheck);
    EXPECT_TRUE(w.GroupEdit->Enabled());
    EXPECT_TRUE(w.GroupList->Enabled());
    EXPECT_EQ(w.GroupEdit->Color(), SysColor(COLOR_WINDOW));
    EXPECT_EQ(w.GroupList->Color(), SysColor(COLOR_WINDOW));
    EXPECT_EQ(GetFocus(), w.NoIconsCheck->Handle());
}

TEST_F(Wizard, MovingTheDirectoryListRewritesTheEdit) {
    const std::string target = RemoveBackslash(Scratch.Sub("D\\Apps\\"));
    Start({});
    // The edit becomes the chosen folder plus the last part of the default directory, App.
    W().DirList->SetDirectory(target);
    EXPECT_TRUE(SamePath(W().DirEdit->Text(), target + "\\App")) << W().DirEdit->Text();
    // From a drive root no backslash is doubled.
    W().DirList->SetDirectory("C:\\");
    EXPECT_TRUE(SamePath(W().DirEdit->Text(), "C:\\App")) << W().DirEdit->Text();
}

TEST_F(Wizard, FinishedPageFocusesTheChoiceOnShow) {
    Start({});
    TWizardForm &w = W();
    const struct {
        const char *Name;
        bool Readme, Restart, NoChecked;
        TControl *Focus;
    } cases[] = {
        {"plain", false, false, false, w.NextButton.get()},
        {"readme", true, false, false, w.ShowReadmeCheck.get()},
        {"restart", false, true, false, w.YesRadio.get()},
        {"restart later", false, true, true, w.NoRadio.get()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        w.ShowReadmeCheck->SetVisible(c.Readme);
        w.YesRadio->SetVisible(c.Restart);
        w.NoRadio->SetVisible(c.Restart);
        w.YesRadio->SetChecked(!c.NoChecked);
        w.NoRadio->SetChecked(c.NoChecked);
        // The test jumps to page 7 directly and back to page 0 afterwards, so each case enters the
        // finished page anew.
        w.CurPage = 7;
        w.ShowPage();
        EXPECT_EQ(GetFocus(), c.Focus->Handle());
        w.CurPage = 0;
        w.ShowPage();
    }
}

// What is on screen: the picture in its sunken frame on teal, and the program's icon on the licence page.
TEST_F(Wizard, DrawsThePictureAndTheIcon) {
    Start(Shape(true, false, false));
    TWizardForm &w = W();
    const HMODULE self = GetModuleHandleA(nullptr);
    // The picture from the test program's own resources, as the reference for the painted pixels.
    const TGdiObject bitmap(LoadBitmapA(self, "WIZARDIMAGE"));
    ASSERT_TRUE(bitmap);
    BITMAP info{};
    GetObjectA(bitmap.Get(), sizeof(info), &info);
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    const TGdiObject canvas(CreateCompatibleBitmap(screen, 32, 32));
    ReleaseDC(nullptr, screen);
    TScopeExit freeMemory([&] { DeleteDC(memory); });

    // RDW_UPDATENOW paints synchronously, so the pixels read below are already drawn.
    RedrawWindow(w.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    {
        const HWND box = w.PicturePaintBox->Handle();
        const RECT r = w.PicturePaintBox->ClientRect();
        ASSERT_EQ(r.right, 119);
        const HDC dc = GetDC(box);
        TScopeExit release([&] { ReleaseDC(box, dc); });
        // A darker top-left edge and a lighter bottom-right edge make the frame look sunken.
        // Inside it the background is teal.
        EXPECT_EQ(GetPixel(dc, 0, 0), GetSysColor(COLOR_BTNSHADOW));
        EXPECT_EQ(GetPixel(dc, r.right - 1, r.bottom - 1), GetSysColor(COLOR_BTNHIGHLIGHT));
        EXPECT_EQ(GetPixel(dc, 1, 1), RGB(0, 128, 128));
        EXPECT_EQ(GetPixel(dc, r.right - 2, r.bottom - 2), RGB(0, 128, 128));
        const HGDIOBJ old = SelectObject(memory, bitmap.Get());
        // Centred in a 119 × 233 box. For example, a picture 100 pixels wide starts at 59 − 50 =
        // 9.
        const int left = 119 / 2 - info.bmWidth / 2;
        const int top = 233 / 2 - info.bmHeight / 2;
        int differing = 0;
        // Samples every third pixel in both directions. Any difference counts.
        for (int y = 0; y < info.bmHeight; y += 3)
            for (int x = 0; x < info.bmWidth; x += 3)
                differing += GetPixel(dc, left + x, top + y) != GetPixel(memory, x, y);
        EXPECT_EQ(differing, 0) << "the picture sits centred in the box";
        SelectObject(memory, old);
    }

    Click(*w.NextButton);
    ASSERT_EQ(w.CurPage, 1);
    RedrawWindow(w.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    {
        const HGDIOBJ old = SelectObject(memory, canvas.Get());
        const RECT all{0, 0, 32, 32};
        // The reference is the icon drawn at 0,0 on the button face colour. All 32 × 32 pixels of
        // the licence page's icon control must match it.
        FillSolid(memory, all, SysColor(COLOR_BTNFACE));
        DrawIcon(memory, 0, 0, LoadIconA(self, "MAINICON"));
        const HWND box = w.LicenseIcon->Handle();
        const HDC dc = GetDC(box);
        int differing = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                differing += GetPixel(dc, x, y) != GetPixel(memory, x, y);
        ReleaseDC(box, dc);
        SelectObject(memory, old);
        EXPECT_EQ(differing, 0) << "the program's icon at the top left";
    }
}
