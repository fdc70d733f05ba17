/*
 * Builds and runs the setup wizard window: the constructor sizes and centres the form, creates
 * every page's controls on two nested notebooks, fills the memos and fixed texts, and publishes
 * itself in the global WizardForm. The first FormShow presets the directory and group choices and
 * fills the group list. From then on CurPage drives the window: ShowPage turns it into notebook
 * pages, button labels, caption and focus, while NextButtonClick and BackButtonClick step over any
 * page PageSkipped rejects. The directory and group pages must pass CheckDirectory or
 * CheckGroupName before Next moves on. Install and Finish close the wizard without asking and post
 * WM_SETUPSTEP to the main window.
 */
#include "wizard/Wizard.h"

#include <algorithm>
#include <cinttypes>

#include "common/CmnFunc.h"
#include "common/CmnFunc2.h"
#include "common/DDEInt.h"
#include "common/Exceptions.h"
#include "startup/Main.h"
#include "startup/MainForm.h"
#include "ui/Canvas.h"
#include "wizard/NewBevel.h"

// Set only as the constructor's last step, so it stays null if construction throws; the destructor
// clears it only while it still points at that instance.
TWizardForm *WizardForm = nullptr;

namespace {

// One row per wizard page, indexed by CurPage: which outer notebook page to show and, when that is
// outer page 0, which inner page.
struct TPageInfo {
    int OuterPage;
    int InnerPage; // -1: the inner notebook stays where it is
    const char *Caption;
};

// Pages 2 and 6 share a caption; the licence and information pages use -1 because they sit on
// outer pages that do not show the inner notebook.
const TPageInfo Pages[8] = {
    {0, 0, "欢迎"},       {1, -1, "授权协议书"},  {2, -1, "产品信息"}, {0, 1, "选择目标路径"},
    {0, 2, "选择程序组"}, {0, 3, "准备开始安装"}, {3, -1, "产品信息"}, {0, 4, "安装完成"},
};

// The vertical bar is in every set; before 4.0 directory names also lose the characters the old
// file system refuses, and group names the backslash, so that a group cannot name a subfolder.
const char *const DirCharsNew = "/:*?\"<>|";
const char *const DirCharsOld = "/:*?\"<>|,()[]";
const char *const GroupCharsNew = "/:*?\"<>|,";
const char *const GroupCharsOld = "\\/:*?\"<>|,";

// Background of the picture box; PicturePaintBoxPaint fills the area around the bitmap with it
// too.
constexpr COLORREF Teal = RGB(0, 128, 128);

// Trims from both ends every byte up to and including the blank, so tabs, CR and LF go too; an
// all-blank or empty string gives an empty one.
std::string TrimText(const std::string &s) {
    size_t first = 0;
    size_t last = s.size();
    // The unsigned cast keeps bytes of 0x80 and above, such as those of multibyte characters, from
    // reading as negative and so as blanks.
    while (first < last && static_cast<unsigned char>(s[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(s[last - 1]) <= ' ')
        --last;
    return s.substr(first, last - first);
}

bool HasOption(uint16_t option) {
    // Options is a bit set, so several flags may be tested independently; any nonzero overlap
    // counts as set.
    return (SetupData.Header.Options & option) != 0;
}

// Runs f with an event handler detached, so that what f changes does not call it back.
template <typename F> void WithoutHandler(TNotifyEvent &event, F f) {
    // The handler is moved out and then explicitly nulled, because a moved-from handler is not
    // guaranteed to be empty and could still fire.
    TNotifyEvent saved = std::move(event);
    event = nullptr;
    // Restores the handler even when f throws, so the control never stays deaf to its own event.
    TScopeExit restore([&] { event = std::move(saved); });
    f();
}

} // namespace

// At 96 pixels per inch and a client width of 409 the width is 75, the margin 8 and the gap 10,
// giving Cancel at 326, Next at 241 and Back at 166.
TWizardButtonLayout WizardButtonLayout(int clientWidth, int pixelsPerInch) {
    TWizardButtonLayout layout{};
    layout.Width = MulDiv(75, pixelsPerInch, 96);
    const int margin = MulDiv(8, pixelsPerInch, 96);
    const int gap = MulDiv(10, pixelsPerInch, 96);
    layout.CancelLeft = clientWidth - margin - layout.Width;
    layout.NextLeft = layout.CancelLeft - gap - layout.Width;
    layout.BackLeft = layout.NextLeft - layout.Width;
    return layout;
}

// Blanks in the set are dropped, so "/:*" becomes "/ : *" and an empty set gives an empty text.
std::string CharListText(const std::string &set) {
    std::string text;
    for (const char c : set) {
        if (c == ' ')
            continue;
        if (!text.empty())
            text += ' ';
        text += c;
    }
    return text;
}

bool FreeDiskSpace(char letter, uint64_t &freeBytes) {
    const std::string root = std::string(1, letter) + ":\\";
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD totalClusters = 0;
    // A drive without a medium must not bring up the system's "not ready" box.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS);
    // The previous error mode is put back right after the single query, whether or not it
    // succeeds.
    const BOOL ok =
        GetDiskFreeSpaceA(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters);
    SetErrorMode(oldMode);
    if (!ok)
        return false;
    // Widening the first factor makes the whole product 64-bit: 512 bytes times 8 sectors times
    // 2,000,000 clusters is 8,192,000,000, which would wrap in a DWORD.
    freeBytes = uint64_t{bytesPerSector} * sectorsPerCluster * freeClusters;
    return true;
}

TWizardForm::TWizardForm() {
    SetClientSize(409, 289);

    // The bitmap is required because PicturePaintBoxPaint draws it on every page that has the
    // picture; without it the constructor throws and no wizard exists.
    WizardBitmap.Reset(LoadBitmapA(GetModuleHandleA(nullptr), "WIZARDIMAGE"));
    if (!WizardBitmap)
        throw Exception("Cannot load the bitmap resource WIZARDIMAGE");

    // Centred over the main window's client area, but never off the top or left of the screen.
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (MainForm && MainForm->HandleAllocated()) {
        GetClientRect(MainForm->Handle(), &area);
        MapWindowPoints(MainForm->Handle(), nullptr, reinterpret_cast<POINT *>(&area), 2);
    }
    // Bounds already holds the size SetClientSize gave the frame, so only the position is
    // recomputed; for an 800-pixel-wide area and a 417-pixel-wide window the left edge is 400 -
    // 208 = 192.
    const LONG width = Bounds.right - Bounds.left;
    const LONG height = Bounds.bottom - Bounds.top;
    const LONG left = std::max<LONG>(0, (area.left + area.right) / 2 - width / 2);
    const LONG top = std::max<LONG>(0, (area.top + area.bottom) / 2 - height / 2);
    Bounds = {left, top, left + width, top + height};
    Position = poDesigned;
    // The handle must exist before CreateControls, which parents every control to Handle().
    CreateHandle();

    CreateControls();

    // The memos are filled only when there is text; PageSkipped tests the same emptiness to skip
    // the licence and information-before pages.
    if (!SetupData.LicenseText.empty())
        LicenseMemo->SetText(SetupData.LicenseText);
    if (!SetupData.InfoBeforeText.empty())
        InfoBeforeMemo->SetText(SetupData.InfoBeforeText);
    if (!SetupData.InfoAfterText.empty())
        InfoAfterMemo->SetText(SetupData.InfoAfterText);

    // The buttons keep their physical size on screens of other resolutions.
    const TWizardButtonLayout layout = WizardButtonLayout(ClientWidth(), ScreenPixelsPerInch());
    // The three buttons share one top of 257, just below the 257-pixel-high outer notebook.
    BackButton->SetBounds(layout.BackLeft, 257, layout.Width, 23);
    NextButton->SetBounds(layout.NextLeft, 257, layout.Width, 23);
    CancelButton->SetBounds(layout.CancelLeft, 257, layout.Width, 23);

    // The directory edit takes at most 255 characters; the group edit is limited to 63 in
    // CreateControls.
    DirEdit->SetMaxLength(255);
    SetTexts();
    WizardForm = this;
}

TWizardForm::~TWizardForm() {
    if (WizardForm == this)
        WizardForm = nullptr;
}

void TWizardForm::CreateControls() {
    TForm &form = *this;
    // The buttons first: they come first when Tab goes round the window.
    BackButton = std::make_unique<TButton>(form, Handle(), 0, 257, 75, 23);
    BackButton->OnClick = [this] { BackButtonClick(); };
    NextButton = std::make_unique<TButton>(form, Handle(), 0, 257, 75, 23);
    NextButton->OnClick = [this] { NextButtonClick(); };
    NextButton->SetDefault(true);
    DefaultButton = NextButton.get();
    CancelButton = std::make_unique<TButton>(form, Handle(), 0, 257, 75, 23);
    CancelButton->OnClick = [this] { CancelButtonClick(); };
    // Qualified because this class's own CancelButton field hides the form's member of the same
    // name; the form's member is given the cancel button.
    TForm::CancelButton = CancelButton.get();

    // Both notebooks get their page counts here; ShowPage indexes them through the Pages table,
    // which must stay within 4 outer and 5 inner pages.
    Notebook1 = std::make_unique<TNotebook>(form, Handle(), 0, 0, 409, 257, 4);
    const HWND outer0 = Notebook1->Page(0);
    PicturePaintBox = std::make_unique<TPaintBox>(form, outer0, 8, 8, 119, 233);
    PicturePaintBox->SetColor(Teal);
    PicturePaintBox->OnPaint = [this](HDC dc, const RECT &rect) { PicturePaintBoxPaint(dc, rect); };
    ClickLabel = std::make_unique<TLabel>(form, outer0, 136, 228, 265, 13);
    Bevel = std::make_unique<TBevel>(form, outer0, 8, 248, 393, 8);
    Notebook2 = std::make_unique<TNotebook>(form, outer0, 128, 0, 281, 225, 5);

    const HWND welcome = Notebook2->Page(0);
    WelcomeBox = std::make_unique<TPaintBox>(form, welcome, 8, 8, 265, 209);
    WelcomeBox->OnPaint = [this](HDC dc, const RECT &rect) { WelcomeBoxPaint(dc, rect); };

    const HWND directory = Notebook2->Page(1);
    SelectFolderLabel = std::make_unique<TLabel>(form, directory, 8, 8, 265, 29);
    DirEdit = std::make_unique<TEdit>(form, directory, 16, 40, 249, 20);
    // DriveList is linked to DirList below, and each change of DirList rewrites DirEdit through
    // DirListChange.
    DirList = std::make_unique<TNewDirectoryListBox>(form, directory, 16, 64, 249, 105);
    DirList->SetItemHeight(15);
    DirList->OnChange = [this] { DirListChange(); };
    DriveList = std::make_unique<TNewDriveComboBox>(form, directory, 16, 176, 249, 22);
    DriveList->SetDirList(DirList.get());
    DiskSpaceLabel = std::make_unique<TLabel>(form, directory, 8, 206, 265, 13, false);

    const HWND group = Notebook2->Page(2);
    IconsLabel = std::make_unique<TLabel>(form, group, 8, 8, 265, 29);
    GroupEdit = std::make_unique<TEdit>(form, group, 16, 40, 249, 20);
    GroupEdit->SetMaxLength(63);
    GroupEdit->OnChange = [this] { GroupEditChange(); };
    // Kept sorted, so item order does not follow the order in which FillGroupList adds names.
    GroupList = std::make_unique<TListBox>(form, group, 16, 64, 249, 129, TListBox::lbSorted);
    GroupList->SetItemHeight(12);
    GroupList->OnClick = [this] { GroupListClick(); };
    NoIconsCheck = std::make_unique<TCheckBox>(form, group, 8, 200, 265, 17);
    NoIconsCheck->OnClick = [this] { NoIconsCheckClick(); };

    ReadyLabel = std::make_unique<TLabel>(form, Notebook2->Page(3), 8, 8, 265, 209);

    const HWND finished = Notebook2->Page(4);
    FinishedLabel = std::make_unique<TLabel>(form, finished, 8, 8, 265, 52);
    ShowReadmeCheck = std::make_unique<TCheckBox>(form, finished, 8, 64, 257, 17);
    // The readme check and both restart radios start hidden; on the finished page ShowPage focuses
    // whichever of them is visible and checked.
    ShowReadmeCheck->SetChecked(true);
    ShowReadmeCheck->SetVisible(false);
    YesRadio = std::make_unique<TRadioButton>(form, finished, 8, 64, 265, 17, true);
    YesRadio->SetChecked(true);
    YesRadio->SetVisible(false);
    NoRadio = std::make_unique<TRadioButton>(form, finished, 8, 88, 265, 17, false);
    NoRadio->SetVisible(false);

    // One handler serves all three icon boxes; it ignores the rectangle and draws the icon at the
    // box's origin.
    const auto iconPaint = [this](HDC dc, const RECT &) { SetupIconPaint(dc); };
    const HWND licence = Notebook1->Page(1);
    LicenseIcon = std::make_unique<TPaintBox>(form, licence, 8, 8, 32, 32);
    LicenseIcon->OnPaint = iconPaint;
    LicenseLabel1 = std::make_unique<TLabel>(form, licence, 56, 8, 345, 30);
    LicenseMemo = std::make_unique<TMemo>(form, licence, 8, 48, 393, 153);
    LicenseLabel2 = std::make_unique<TLabel>(form, licence, 8, 208, 393, 39);

    const HWND infoBefore = Notebook1->Page(2);
    ReadmeBeforeIcon = std::make_unique<TPaintBox>(form, infoBefore, 8, 8, 32, 32);
    ReadmeBeforeIcon->OnPaint = iconPaint;
    InfoBeforeLabel = std::make_unique<TLabel>(form, infoBefore, 56, 8, 345, 30);
    InfoBeforeMemo = std::make_unique<TMemo>(form, infoBefore, 8, 48, 393, 177);
    InfoBeforeClickLabel = std::make_unique<TLabel>(form, infoBefore, 8, 232, 393, 16);

    const HWND infoAfter = Notebook1->Page(3);
    ReadmeAfterIcon = std::make_unique<TPaintBox>(form, infoAfter, 8, 8, 32, 32);
    ReadmeAfterIcon->OnPaint = iconPaint;
    InfoAfterLabel = std::make_unique<TLabel>(form, infoAfter, 56, 8, 345, 30);
    InfoAfterMemo = std::make_unique<TMemo>(form, infoAfter, 8, 48, 393, 177);
    InfoAfterClickLabel = std::make_unique<TLabel>(form, infoAfter, 8, 232, 393, 16);
}

void TWizardForm::SetTexts() {
    LicenseLabel1->SetText("请认真阅读以下授权协议书。使用滚动条或按翻页键以浏览协议书的其余部分。");
    LicenseLabel2->SetText(
        SubstituteNames("您接受上述授权协议书的所有条款吗?如果您选择“否”，安装程序将会关闭。"
                        "要安装 [name]，您必须接受这份协议书。"));
    InfoBeforeLabel->SetText("请在继续之前阅读以下重要信息。");
    InfoAfterLabel->SetText("请在继续之前阅读以下重要信息。");
    InfoBeforeClickLabel->SetText("当您准备好继续安装,请击“下一步”。");
    InfoAfterClickLabel->SetText("当您准备好继续安装,请击“下一步”。");
    DiskSpaceLabel->SetText(SubstituteNames("这个程序要求至少 [mb] MB 的磁盘空间。"));
    NoIconsCheck->SetText("不建立任何图标");

    // Only the short form when there is nothing to go back to change.
    const bool nothingToReview = HasOption(hoDisableDirPage) && (!NeedGroup || HasOption(hoDisableGroupPage));
    ReadyLabel->SetText(
        SubstituteNames(std::string("安装程序现在准备开始安装 [name] 到您的计算机.") + "\r\n\r\n" +
                        (nothingToReview ? "单击“安装”以继续安装程序。"
                                         : "单击“安装”以继续安装程序，如果您想复查或改变某些设置，"
                                           "请单击“返回”。")));
    std::string finished = "安装程序已经完成把 [name] 安装到您的计算机上。";
    // The Start-menu sentence is added only when a program group is made.
    if (NeedGroup)
        finished += " 您可以通过开始菜单来运行。";
    finished += "\r\n\r\n单击“完成”退出安装。";
    FinishedLabel->SetText(SubstituteNames(finished));
    ShowReadmeCheck->SetText("是的，我想现在就浏览 Readme 文件");
    YesRadio->SetText("是的, 现在立即重新启动计算机");
    NoRadio->SetText("不, 稍侯我自己重新启动计算机");
    SelectFolderLabel->SetText(
        SubstituteNames(FormatText("选择您愿意安装程序把 [name] 安装到的%s:", IsWindows4 ? "目录" : "路径")));
    IconsLabel->SetText(
        FormatText("安装程序会加入程序的图标到以下 %s 组。", IsWindows4 ? "开始菜单" : "Program Manager"));
}

void TWizardForm::FormShow() {
    // Only the first showing presets anything; later showings keep the page and the user's
    // entries.
    if (ShownOnce)
        return;
    PresetChoices();
    CurPage = 0;
    ShowPage();
    // Filled after the first page is shown, so a slow group query happens while the welcome page
    // is already up.
    FillGroupList();
}

void TWizardForm::PresetChoices() {
    // Marking the wizard as shown here also stops a later FormShow from overwriting choices
    // already preset for an unattended run.
    ShownOnce = true;
    // Without an application directory the edit simply holds WinDir, and PageSkipped skips the
    // directory page.
    if (!HasOption(hoHasAppDir))
        DirEdit->SetText(WinDir);
    else
        PresetDirectory();

    // A group from the command line counts only when the user could see the group page; otherwise
    // the setup's default group is used.
    if (!InitialGroup.empty() && !HasOption(hoDisableGroupPage))
        GroupEdit->SetText(InitialGroup);
    else
        GroupEdit->SetText(SetupData.Header.DefaultGroup);

    NoIconsCheck->SetVisible(HasOption(hoAllowNoIcons));
}

// Puts the directory list as close to the default directory as the machine allows; the edit box
// shows the default directory itself, or the command line's choice.
void TWizardForm::PresetDirectory() {
    // Any failure to move the list is swallowed and reported as false, so each attempt just leaves
    // the list where the last success put it.
    const auto trySetDirectory = [this](const std::string &path) {
        try {
            DirList->SetDirectory(path);
            return true;
        } catch (const std::exception &) {
            return false;
        }
    };
    // The root of the current drive and then the system drive's root are tried first, so the list
    // starts on some existing folder.
    trySetDirectory("\\");
    trySetDirectory(SystemDrive + "\\");

    const std::string dir = ExpandConstants(SetupData.Header.DefaultDir);
    std::string t = dir;
    // Walks up from the default directory's parent until a level is accepted: for C:\A\B\C it
    // tries C:\A\B, C:\A and C:\, and stops once the parent no longer changes or is shorter than
    // three characters.
    for (;;) {
        const std::string parent = RemoveBackslashUnlessRoot(ExtractFilePath(t));
        if (parent.size() < 3 || trySetDirectory(parent) || parent == t)
            break;
        t = parent;
    }
    DirEdit->SetText(dir);

    if (!InitialDir.empty() && !HasOption(hoDisableDirPage)) {
        try {
            // The parent is set first so that, if InitialDir itself does not exist, the list still
            // ends as close to it as possible.
            DirList->SetDirectory(ExtractFilePath(InitialDir));
            DirList->SetDirectory(InitialDir);
        } catch (const std::exception &) {
            // The list stays where it got to; the edit box still shows what was asked for.
        }
        DirEdit->SetText(InitialDir);
    }
}

// Only pages 1 to 4 can be skipped, so stepping forward always stops at 5 at the latest, and
// stepping back stops at 0.
bool TWizardForm::PageSkipped(int page) const {
    switch (page) {
    case 1:
        return SetupData.LicenseText.empty();
    case 2:
        return SetupData.InfoBeforeText.empty();
    case 3:
        return HasOption(hoDisableDirPage) || !HasOption(hoHasAppDir);
    case 4:
        return HasOption(hoDisableGroupPage) || !NeedGroup;
    default:
        return false;
    }
}

void TWizardForm::ShowPage() {
    const TPageInfo &info = Pages[CurPage];
    Notebook1->SetPageIndex(info.OuterPage);
    // On the licence and information pages the inner notebook keeps its last page, because it is
    // not visible there.
    if (info.InnerPage >= 0)
        Notebook2->SetPageIndex(info.InnerPage);

    const bool hasInfoAfter = !SetupData.InfoAfterText.empty();
    // Back appears on the finished page only when there is an information-after page to return to;
    // Cancel disappears once the ready page is passed.
    BackButton->SetVisible((CurPage >= 1 && CurPage <= 5) || (CurPage == 7 && hasInfoAfter));
    CancelButton->SetVisible(CurPage <= 5);

    BackButton->SetText("<<返回");
    // The licence page turns Next and Cancel into Yes and No, so declining the licence goes
    // through the same Close path as cancelling.
    if (CurPage == 1) {
        NextButton->SetText("是(&Y)");
        CancelButton->SetText("否(&N)");
    } else {
        CancelButton->SetText("取消");
        NextButton->SetText(CurPage == 5 ? "安装" : CurPage == 7 ? "完成" : "下一步>>");
    }
    SetCaption(info.Caption);
    ClickLabel->SetText(
        CurPage == 0 || CurPage == 5 || CurPage == 7 ? "" : "单击“下一步”继续，或者单击“取消”退出安装。");

    TControl *focus = NextButton.get();
    switch (CurPage) {
    case 1:
        focus = LicenseMemo.get();
        break;
    case 2:
        focus = InfoBeforeMemo.get();
        break;
    case 3:
        focus = DirEdit.get();
        break;
    case 4:
        // The group page focuses the check box when icons are turned off, because the group edit
        // is then disabled.
        focus = NoIconsCheck->Checked() ? static_cast<TControl *>(NoIconsCheck.get()) : GroupEdit.get();
        break;
    case 6:
        focus = InfoAfterMemo.get();
        break;
    case 7:
        // With none of the finished page's choices visible or checked, the focus stays on the
        // Finish button.
        if (ShowReadmeCheck->Visible())
            focus = ShowReadmeCheck.get();
        else if (YesRadio->Visible() && YesRadio->Checked())
            focus = YesRadio.get();
        else if (NoRadio->Visible() && NoRadio->Checked())
            focus = NoRadio.get();
        break;
    default:
        break;
    }
    SetActiveControl(focus);
}

void TWizardForm::NextButtonClick() {
    // These checks may rewrite the edit boxes and show messages; a false answer keeps the user on
    // the page.
    if (CurPage == 3 && !CheckDirectory())
        return;
    if (CurPage == 4 && !CheckGroupName())
        return;
    if (CurPage == 5 || CurPage == 7) {
        // The main window takes over; the wizard stays hidden until it is asked back.
        KeepHidden = true;
        {
            // Set only for the duration of Close so that CloseQuery grants this close without
            // handing it to the main window; the scope guard clears it even if Close throws.
            CloseWithoutAsking = true;
            TScopeExit reset([this] { CloseWithoutAsking = false; });
            Close();
        }
        if (MainForm)
            PostMessageA(MainForm->Handle(), WM_SETUPSTEP, 0, 0);
        return;
    }
    // Page 5 and page 7 never reach this loop, so the increment cannot run past the table.
    do
        ++CurPage;
    while (PageSkipped(CurPage));
    ShowPage();
}

void TWizardForm::BackButtonClick() {
    if (CurPage == 0)
        return;
    // Page 0 is never skipped, so the loop ends there at worst; the guard above keeps CurPage from
    // going below 0.
    do
        --CurPage;
    while (PageSkipped(CurPage));
    ShowPage();
}

void TWizardForm::CancelButtonClick() {
    Close();
}

// Leaving the wizard early means leaving setup: the main window asks the user and, when it agrees to
// close, this window goes with it.
bool TWizardForm::CloseQuery() {
    if (CloseWithoutAsking)
        return true;
    // Set before asking the main window, so that if closing the main window closes this wizard
    // too, that nested CloseQuery returns true at once.
    CloseWithoutAsking = true;
    TScopeExit reset([this] { CloseWithoutAsking = false; });
    if (!MainForm)
        return true;
    MainForm->Close();
    // The main window's own answer decides: the wizard closes only when the main window agreed to
    // close.
    return MainForm->Closing;
}

bool TWizardForm::CheckDirectory() {
    // The trimmed text is written back before any message, so the user sees what was checked.
    std::string d = TrimText(DirEdit->Text());
    DirEdit->SetText(d);

    // Two backslashes anywhere in the path are taken as a network path and refused.
    if (d.find("\\\\") != std::string::npos) {
        MsgBox("安装程序不能安装到通用命名标准(UNC)"
               "目录。如果您正在尝试安装到一个网络，您需要映射这个网络驱动器。",
               "", mkError, 0);
        return false;
    }
    // Requires a drive letter, a colon, a backslash and at least one more character, so "C:\"
    // alone is refused.
    if (d.size() < 4 || d[1] != ':' || d[2] != '\\') {
        MsgBox("您必须输入包括盘符在内的完整路径；例如：\r\nC:\\APP", "", mkError, 0);
        return false;
    }
    const std::string forbidden = IsWindows4 ? DirCharsNew : DirCharsOld;
    // The search starts after "X:\" so that the drive's colon does not count as a forbidden
    // character.
    if (d.find_first_of(forbidden, 3) != std::string::npos) {
        MsgBoxFmt("", mkError, 0, "目录名在冒号后面不能包括任何的以下字符:\r\n\r\n%s",
                  CharListText(forbidden).c_str());
        return false;
    }
    // The uppercased copy serves only for the range test; FreeDiskSpace gets the letter as typed.
    char drive = d[0];
    if (drive >= 'a' && drive <= 'z')
        drive = static_cast<char>(drive - 'a' + 'A');
    uint64_t freeBytes = 0;
    if (drive < 'A' || drive > 'Z' || !FreeDiskSpace(d[0], freeBytes)) {
        MsgBox("您选择的驱动器不存在，请改选其它。", "", mkError, 0);
        return false;
    }
    d = RemoveBackslash(d);
    DirEdit->SetText(d);

    // A nonpositive TotalBytes needs no space. The message shows KB rounded down, so 5,000,000
    // bytes reads as 4882 KB.
    const uint64_t needed = TotalBytes > 0 ? static_cast<uint64_t>(TotalBytes) : 0;
    // No is the default button, so only an explicit Yes continues onto a drive with too little
    // space.
    if (needed > freeBytes &&
        MsgBoxFmt("没有足够的磁盘空间", mkConfirmation, MB_YESNO | MB_DEFBUTTON2,
                  "安装程序需要至少 %" PRIu64 " KB 可用控件以安装, 但选择的驱动器只有 %" PRIu64
                  " KB 空间可用。\r\n\r\n您要坚持继续吗?",
                  needed / 1024, freeBytes / 1024) != IDYES)
        return false;

    // A directory that already exists asks for confirmation unless the setup turned that warning
    // off.
    if (!HasOption(hoNoDirExistsWarning) && DirExists(d))
        return MsgBoxFmt("路径已经存在", mkConfirmation, MB_YESNO,
                         "目录 %s 已经存在.\r\n\r\n您要坚持安装到该目录吗?", d.c_str()) == IDYES;
    return true;
}

bool TWizardForm::CheckGroupName() {
    // With no icons wanted, whatever the group edit holds is accepted unchecked.
    if (NoIconsCheck->Checked())
        return true;
    std::string g = TrimText(GroupEdit->Text());
    // Each pass removes one backslash of a doubled pair, so "A\\\B" becomes "A\\B" and then "A\B".
    for (size_t pos; (pos = g.find("\\\\")) != std::string::npos;)
        g.erase(pos, 1);
    // After the collapse there is at most one leading backslash, and it is removed so the name
    // does not start at the root.
    if (!g.empty() && g[0] == '\\')
        g.erase(0, 1);
    g = RemoveBackslash(g);
    GroupEdit->SetText(g);

    if (g.empty()) {
        MsgBox("您必须输入一个组名。", "", mkError, 0);
        return false;
    }
    const std::string forbidden = IsWindows4 ? GroupCharsNew : GroupCharsOld;
    if (g.find_first_of(forbidden) != std::string::npos) {
        MsgBoxFmt("", mkError, 0, "组名不能包括任何以下字符:\r\n\r\n%s", CharListText(forbidden).c_str());
        return false;
    }
    return true;
}

void TWizardForm::FillGroupList() {
    // The list is only a help for typing a name: whatever goes wrong leaves it as far as it got.
    try {
        // On newer shells groups are folders and are enumerated; otherwise Program Manager is
        // asked over DDE for its group list.
        if (IsWindows4) {
            // The folder in which the group will be made; raises when this shell has none.
            const std::string folder = ExpandConstants("{commonprograms}");
            WIN32_FIND_DATAA data;
            TFindHandle find(FindFirstFileA((AddBackslash(folder) + "*").c_str(), &data));
            // A folder that cannot be listed leaves the list empty without an error.
            if (!find)
                return;
            do {
                const std::string name = data.cFileName;
                // Only subfolders become groups, and the "." and ".." entries are left out.
                if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != "." && name != "..")
                    GroupList->AddItem(name);
            } while (FindNextFileA(find.Get(), &data));
        } else {
            TDDE dde;
            TDDEString service(dde, ProgmanService);
            TDDEString item(dde, ProgmanGroupsItem);
            TDDEConversation conversation(dde, service.Get(), service.Get());
            TDDEDataAccess reply(dde, conversation.Get(), item.Get(), DdeTextFormat);
            // The reply text is handed over whole, and SetItemsText is what splits it into items.
            GroupList->SetItemsText(reply.Text());
        }
    } catch (const std::exception &) {
    }
}

// Keeps the last component of the default directory under whatever folder is picked: a default of
// C:\Program Files\App with D:\Tools chosen gives D:\Tools\App.
void TWizardForm::DirListChange() {
    const std::string &defaultDir = SetupData.Header.DefaultDir;
    DirEdit->SetText(AddBackslash(DirList->Directory()) +
                     defaultDir.substr(ExtractFilePath(defaultDir).size()));
}

void TWizardForm::GroupEditChange() {
    const std::string text = GroupEdit->Text();
    int found = -1;
    // Comparison ignores case under the user's locale, so typing "accessories" selects
    // "Accessories"; with no match the selection is cleared to -1.
    for (int i = 0, count = GroupList->Count(); i < count; ++i) {
        const std::string item = GroupList->Item(i);
        if (CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, item.c_str(), static_cast<int>(item.size()),
                           text.c_str(), static_cast<int>(text.size())) == CSTR_EQUAL) {
            found = i;
            break;
        }
    }
    // The list's click handler is detached so selecting the match does not write the item's
    // spelling back into the edit while the user types.
    if (found != GroupList->ItemIndex())
        WithoutHandler(GroupList->OnClick, [&] { GroupList->SetItemIndex(found); });
}

void TWizardForm::GroupListClick() {
    const int index = GroupList->ItemIndex();
    if (index < 0)
        return;
    // The edit's change handler is detached so this write does not search the list again for the
    // text just taken from it.
    WithoutHandler(GroupEdit->OnChange, [&] { GroupEdit->SetText(GroupList->Item(index)); });
}

void TWizardForm::NoIconsCheckClick() {
    // Turning icons off greys both group controls with the button face colour and clears the
    // list's selection.
    const bool enabled = !NoIconsCheck->Checked();
    const COLORREF color = SysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE);
    GroupEdit->SetEnabled(enabled);
    GroupEdit->SetColor(color);
    GroupList->SetEnabled(enabled);
    GroupList->SetColor(color);
    if (!enabled)
        GroupList->SetItemIndex(-1);
}

void TWizardForm::PicturePaintBoxPaint(HDC dc, const RECT &rect) {
    RECT r = rect;
    // The bevel uses the outer pixel ring, which is why the fill and the bitmap work inside a
    // rectangle shrunk by one.
    DrawBevel(dc, r, 5);
    InflateRect(&r, -1, -1);
    FillSolid(dc, r, Teal);

    // If GetObjectA fails the sizes stay zero and BitBlt draws nothing.
    BITMAP info{};
    GetObjectA(WizardBitmap.Get(), sizeof(info), &info);
    const HDC memory = CreateCompatibleDC(dc);
    if (!memory)
        return;
    const HGDIOBJ old = SelectObject(memory, WizardBitmap.Get());
    // Centres the bitmap in the inner rectangle: for a span of 1 to 118 and a bitmap 100 wide the
    // left edge is 59 - 50 = 9.
    BitBlt(dc, (r.left + r.right) / 2 - info.bmWidth / 2, (r.top + r.bottom) / 2 - info.bmHeight / 2,
           info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
    // The original object is selected back in before DeleteDC, so the bitmap is not left selected
    // into a device context that is deleted.
    SelectObject(memory, old);
    DeleteDC(memory);
}

void TWizardForm::WelcomeBoxPaint(HDC dc, const RECT &rect) {
    RECT r = rect;
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    // DT_NOPREFIX makes an ampersand in a substituted name appear as typed instead of underlining
    // the next letter.
    DrawTextIn(
        dc,
        SubstituteNames("欢迎使用 [name] 安装程序， 本程序会安装 [name/ver] 到你的计算机上。\r\n\r\n"
                        "强烈地建议您在继续前关闭所有正在运行的其它程序，这将有助于避免安装过程中出现冲突。"
                        "\r\n\r\n单击“下一步”继续，或者单击“取消”退出安装。"),
        r, DT_WORDBREAK | DT_NOPREFIX);
}

void TWizardForm::SetupIconPaint(HDC dc) {
    // The icon is drawn only when the executable's MAINICON resource can be loaded; otherwise the
    // box stays blank.
    if (const HICON icon = LoadIconA(GetModuleHandleA(nullptr), "MAINICON"))
        DrawIcon(dc, 0, 0, icon);
}
