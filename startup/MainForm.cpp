/*
 * Runs the full-screen background window and drives the whole run from it. Each WM_SETUPSTEP makes
 * Step finish the current step and start the next, moving CurStep from 0 through the wizard (1),
 * the installation (2) and the finished page (3) to closing (4). The first activation sends the
 * first step, or a posted message does when the window stays hidden, and the installation posts
 * the next one itself. Unless a solid background is chosen, the window paints a 64-band gradient
 * from a palette built in the constructor. It keeps its owned windows hidden while minimised and
 * guards closing with Busy and ConfirmExit. After the message loop, ExitCleanup deletes what was
 * queued, removes the temporary directory and restarts through the replaceable RestartAction.
 */
#include "startup/MainForm.h"

#include <shellapi.h>

#include "common/CmnFunc.h"
#include "common/CmnFunc2.h"
#include "common/Exceptions.h"
#include "common/InstFunc.h"
#include "common/InstallLog.h"
#include "common/UserHost.h"
#include "startup/Main.h"
#include "ui/Application.h"
#include "ui/Canvas.h"

// Set by the constructor and cleared by the destructor only while it still points to that form;
// FindOwnedWindow reads it.
TMainForm *MainForm = nullptr;
std::vector<std::string> FilesToDeleteAtExit;
std::vector<std::string> DirsToRemoveAtExit;
// Set at step 3 from the wizard's restart choice and read by ExitCleanup.
bool RestartChosen = false;
// Once true it stays true, because ConfirmExit only ORs new answers into it.
bool ExitConfirmed = false;
// The expanded destination of the first readme file entry, filled when step 3 begins and opened
// when it ends.
std::string ReadmeFile;
const char *const AboutWebAddress = "https://setup.tarnwick.example/";

namespace {

// Command ids of the two items appended to the window's system menu.
constexpr UINT AboutSeparatorCommand = 9998;
constexpr UINT AboutCommand = 9999;
// Number of palette entries and of horizontal bands in the gradient background.
constexpr int BandCount = 64;

// Returns whether the reboot was started. On NT the shutdown privilege must first be enabled in
// the process's own token; other systems go straight to ExitWindowsEx. Any failing step returns
// false, so RestartComputer can ask the user to restart by hand.
bool SystemRestart() {
    if (IsNT) {
        TKernelHandle token;
        HANDLE raw = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw))
            return false;
        token.Reset(raw);
        TOKEN_PRIVILEGES privileges{};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (!LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid))
            return false;
        // Cleared first, so a stale error from an earlier call is not read as this call's result.
        SetLastError(0);
        AdjustTokenPrivileges(token.Get(), FALSE, &privileges, 0, nullptr, nullptr);
        // AdjustTokenPrivileges succeeds even when the privilege was not granted; only the error says so.
        if (GetLastError() != 0)
            return false;
    }
    return ExitWindowsEx(EWX_REBOOT, 0) != FALSE;
}

// Called by RestartComputer; SetRestartAction swaps it out.
TRestartAction RestartAction = &SystemRestart;

// Entry i of the gradient: the colour scaled by ((4 * i) xor 255) / 255.
COLORREF BandColor(COLORREF color, int i) {
    // 4 * i never exceeds 252 and has its two low bits clear, so the xor equals 255 - 4 * i. With
    // i = 0 the colour stays at full strength, i = 1 scales it by 251/255 and i = 63 by 3/255, so
    // the gradient darkens towards black.
    const int factor = (4 * i) ^ 255;
    return RGB(GetRValue(color) * factor / 255, GetGValue(color) * factor / 255,
               GetBValue(color) * factor / 255);
}

} // namespace

// Returns the previous action so that a caller can put it back afterwards.
TRestartAction SetRestartAction(TRestartAction action) {
    return std::exchange(RestartAction, action);
}

// Covers the whole screen without a border; the handle is created here because GetSystemMenu below
// needs it.
TMainForm::TMainForm(TSetupSteps &steps, bool showBackground) : Steps(steps) {
    BorderStyle = bsNone;
    FontSpec = TFontSpec{};
    Bounds = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    Caption = FormatText("安装 - %s", SetupData.Header.AppName.c_str());
    CreateHandle();
    MainForm = this;
    Application.MainForm = this;

    const HMENU menu = GetSystemMenu(Handle(), FALSE);
    AppendMenuA(menu, MF_SEPARATOR, AboutSeparatorCommand, nullptr);
    AppendMenuA(menu, MF_STRING, AboutCommand, "关于安装程序(&A)");

    // The palette exists only for a gradient background; with a solid one Palette() stays empty,
    // and FormPaint and the palette message fall back to plain painting.
    if (!(SetupData.Header.Options & hoSolidBackground)) {
        const COLORREF color = ColorToRGB(SetupData.Header.BackgroundColor);
        // Room for the LOGPALETTE header plus BandCount entries, filled in place through the cast
        // below.
        std::vector<BYTE> buffer(sizeof(LOGPALETTE) + BandCount * sizeof(PALETTEENTRY));
        auto *palette = reinterpret_cast<LOGPALETTE *>(buffer.data());
        // 0x300 is the palette version number the system expects.
        palette->palVersion = 0x300;
        palette->palNumEntries = BandCount;
        for (int i = 0; i < BandCount; ++i) {
            const COLORREF band = BandColor(color, i);
            palette->palPalEntry[i] = {GetRValue(band), GetGValue(band), GetBValue(band), 0};
        }
        PaletteHandle.Reset(CreatePalette(palette));
    }
    // Both callbacks capture this, which is why the destructor clears them.
    Application.OnActivate = [this] { AppActivate(); };
    Application.OnRestore = [this] { AppRestore(); };
    // Showing the window activates it, and FormActivate then sends the first step.
    if (showBackground) {
        ShowWindow(Handle(), SW_SHOWMAXIMIZED);
    } else {
        // A hidden window is never activated, which is what starts the run otherwise.
        Activated = true;
        // Posted rather than sent, so the first step runs from the message loop after construction
        // has returned.
        PostMessageA(Handle(), WM_SETUPSTEP, 0, 0);
    }
}

TMainForm::~TMainForm() {
    // The handlers capture this and must not be called after the form is gone.
    Application.OnActivate = nullptr;
    Application.OnRestore = nullptr;
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::AppActivate() {
    // Called from the application's activate event; with a palette the window is repainted, and
    // FormPaint selects and realizes the palette again.
    if (Palette())
        Invalidate();
}

void TMainForm::FormPaint(HDC dc) {
    TSavedDC saved(dc);
    if (Palette()) {
        // The palette is selected and realized before any palette-relative colour below is used.
        SelectPalette(dc, Palette(), FALSE);
        RealizePalette(dc);
    }
    const RECT client = ClientRect();
    const COLORREF color = ColorToRGB(SetupData.Header.BackgroundColor);
    if (!Palette()) {
        FillSolid(dc, client, color);
    } else {
        // Band i runs from client.bottom * i / 63 to client.bottom * (i + 1) / 63; with a client
        // height of 630, band 1 covers rows 10 to 20.
        for (int i = 0; i < BandCount; ++i) {
            const RECT band{0, MulDiv(client.bottom, i, BandCount - 1), client.right,
                            MulDiv(client.bottom, i + 1, BandCount - 1)};
            // Palette-relative, so that a palette display shows the gradient's own colours.
            FillSolid(dc, band, BandColor(color, i) | 0x02000000);
        }
    }

    // Text is drawn without filling its background, so the gradient shows through.
    SetBkMode(dc, TRANSPARENT);
    {
        // The product name at the top left is drawn twice: first in black, shifted 4 pixels down
        // and right as a shadow, then in white on top.
        TFontSpec title{"Arial", 29, DEFAULT_CHARSET, true, true};
        const TGdiObject font = CreateFontFrom(title);
        const HGDIOBJ old = SelectObject(dc, font.Get());
        RECT rect{client.left + 8, client.top + 8, client.right - 8, client.bottom - 8};
        RECT shadow = rect;
        OffsetRect(&shadow, 4, 4);
        SetTextColor(dc, RGB(0, 0, 0));
        DrawTextIn(dc, SetupData.Header.AppName, shadow, DT_WORDBREAK | DT_NOPREFIX);
        SetTextColor(dc, RGB(255, 255, 255));
        DrawTextIn(dc, SetupData.Header.AppName, rect, DT_WORDBREAK | DT_NOPREFIX);
        SelectObject(dc, old);
    }
    {
        TFontSpec corner{"Arial", 12, DEFAULT_CHARSET};
        const TGdiObject font = CreateFontFrom(corner);
        const HGDIOBJ old = SelectObject(dc, font.Get());
        const std::string &text = SetupData.Header.CornerText;
        RECT rect{client.left + 6, client.top + 6, client.right - 6, client.bottom - 6};
        RECT measured = rect;
        // DT_CALCRECT only measures: measured receives the wrapped text's height and nothing is
        // drawn.
        DrawTextIn(dc, text, measured, DT_RIGHT | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
        // Moves the box up so the corner text ends at the bottom margin; with rect.bottom 762 and
        // a measured height of 30, the text starts at 732.
        rect.top = rect.bottom - (measured.bottom - measured.top);
        RECT shadow = rect;
        OffsetRect(&shadow, 1, 1);
        SetTextColor(dc, RGB(0, 0, 0));
        DrawTextIn(dc, text, shadow, DT_RIGHT | DT_WORDBREAK | DT_NOPREFIX);
        SetTextColor(dc, RGB(255, 255, 255));
        DrawTextIn(dc, text, rect, DT_RIGHT | DT_WORDBREAK | DT_NOPREFIX);
        SelectObject(dc, old);
    }
}

void TMainForm::FormResize() {
    // The bands and text positions depend on the client size, so the whole window is repainted.
    Invalidate();
}

void TMainForm::FormActivate() {
    // Only the first activation starts the run; later ones return here.
    if (Activated)
        return;
    Activated = true;
    CurStep = 0;
    // Sent, so Step runs before this returns; it advances CurStep from 0 to 1 and shows the
    // wizard.
    SendMessageA(Handle(), WM_SETUPSTEP, 0, 0);
}

namespace {

// A window callback has the system's calling convention, which a lambda lacks in a 32-bit build.
BOOL CALLBACK FindOwnedWindow(HWND wnd, LPARAM param) {
    // Returns FALSE to stop the enumeration at the first top-level window owned by the main form,
    // and stores its handle through param.
    if (GetWindow(wnd, GW_OWNER) != MainForm->Handle())
        return TRUE;
    *reinterpret_cast<HWND *>(param) = wnd;
    return FALSE;
}

} // namespace

void TMainForm::FormKeyDown(WORD &key) {
    // The key is swallowed, whatever it was.
    key = 0;
    // Typing on the background returns the user to the wizard or the progress window.
    HWND child = nullptr;
    // child stays null when no window is owned by this form, and then nothing is raised.
    EnumWindows(FindOwnedWindow, reinterpret_cast<LPARAM>(&child));
    if (child)
        SetWindowPos(child, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

bool TMainForm::CloseQuery() {
    // No closing while the run list runs.
    if (Busy)
        return false;
    // During the installation the progress window decides whether to cancel, so the background
    // itself stays open.
    if (CurStep == 2 && Steps.InstallationWindowPresent()) {
        Steps.CloseInstallationWindow();
        return false;
    }
    // From the finished page on, the installation is over and no confirmation is asked.
    if (CurStep > 2)
        return true;
    return ConfirmExit();
}

void TMainForm::FormClose() {
    Closing = true;
}

bool ConfirmExit() {
    const TUnattendedAnswer leave(IDYES);
    // MB_DEFBUTTON2 makes No the default button, so pressing Enter keeps the installation going.
    const bool confirmed = MsgBox("安装尚未完成，如果你现在退出, "
                                  "程序将不会被安装。\r\n\r\n你可以在其它时候再次运行安装程序以完成安装。"
                                  "\r\n\r\n退出安装?",
                                  "退出安装", mkConfirmation, MB_YESNO | MB_DEFBUTTON2) == IDYES;
    ExitConfirmed = ExitConfirmed || confirmed;
    return confirmed;
}

void TMainForm::RunRunList() {
    // Set for the whole loop, so CloseQuery refuses and the About command is ignored; it is
    // cleared through notBusy when the function ends.
    Busy = true;
    TScopeExit notBusy([this] { Busy = false; });
    for (const TSetupRunEntry &entry : SetupData.RunEntries) {
        const std::string fileName = ExpandConstants(entry.Filename);
        LogFmt("运行: %s %s", fileName.c_str(), ExpandConstants(entry.Parameters).c_str());
        DWORD errorCode = 0;
        // Waits for the program unless the entry has rnNoWait, and is handed a callback that calls
        // ProcessMessages on the user host.
        if (!InstExec(
                fileName, ExpandConstants(entry.Parameters), ExpandConstants(entry.WorkingDir),
                (entry.Options & rnNoWait) == 0, [] { UserHost().ProcessMessages(); }, errorCode)) {
            // A failure is logged and reported, and the loop goes on with the next entry.
            LogError("不能运行 " + fileName, errorCode);
            MsgBoxFmt("", mkCriticalError, 0, "不能运行可执行文件:\r\n%s\r\n\r\nError #%lu: %s",
                      fileName.c_str(), errorCode, SysErrorMessage(errorCode).c_str());
        }
    }
}

// Each WM_SETUPSTEP first finishes the current step, then increments CurStep and starts the next.
// At 0 it starts the wizard. At 1 it takes the choices and runs the installation. At 2 it frees
// the progress window, runs the run list and shows the finished page. At 3 it acts on the restart
// or readme choice and closes at 4.
void TMainForm::Step() {
    switch (CurStep) {
    case 1:
        Steps.TakeWizardChoices();
        break;
    case 2:
        Steps.FreeInstallation();
        if (!SetupData.RunEntries.empty())
            RunRunList();
        Application.BringToFront();
        break;
    case 3:
        // With a restart pending, the readme choice is not read; the finished page offered only
        // the restart question.
        if (NeedsRestart) {
            RestartChosen = Steps.RestartChecked();
        } else if (!ReadmeFile.empty() && Steps.ShowReadmeChecked()) {
            const auto result = reinterpret_cast<INT_PTR>(
                ShellExecuteA(Handle(), nullptr, ReadmeFile.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
            // ShellExecute reports success with a value above 32; anything else is an error code.
            if (result <= 32)
                MsgBox("试图打开Readme文件时发生错误.", "", mkCriticalError, 0);
        }
        break;
    default:
        break;
    }

    // CurStep is a uint8_t; steps past 4 fall into the default cases and do nothing.
    ++CurStep;
    switch (CurStep) {
    case 1:
        Application.Restore();
        Steps.ShowWizard();
        break;
    case 2:
        Application.Restore();
        UpdateWindow(Handle());
        // The installation runs inside this call, and on success it posts the next WM_SETUPSTEP.
        Steps.RunInstallation();
        break;
    case 3: {
        Application.Restore();
        UpdateWindow(Handle());
        bool readme = false;
        // The readme is offered only without a pending restart; the first file entry marked
        // foIsReadme is taken and later ones are ignored.
        if (!NeedsRestart)
            for (const TSetupFileEntry &file : SetupData.FileEntries)
                if (file.Options & foIsReadme) {
                    readme = true;
                    ReadmeFile = ExpandConstants(file.DestName);
                    break;
                }
        Steps.ShowFinishedPage(NeedsRestart, readme);
        break;
    }
    case 4:
        // Close goes through CloseQuery, which lets CurStep 4 through without asking.
        Close();
        break;
    default:
        break;
    }
}

// The wizard and the progress window follow the application: hidden while it is minimised, shown
// again afterwards unless they have closed themselves meanwhile.
void TMainForm::ShowChildForms(bool show, bool checkMainVisible) {
    // Loops over a copy of the application's form list and touches only windows owned by this one
    // that follow the main window.
    for (TForm *form : std::vector<TForm *>(Application.Forms())) {
        if (form == this || !form->HandleAllocated() || GetWindow(form->Handle(), GW_OWNER) != Handle() ||
            !form->FollowsMainWindow())
            continue;
        // A form is shown only when show is set, the main window is visible where checkMainVisible
        // asks for it, and the form is not kept hidden; SW_SHOWNA shows it without activating it.
        const bool visible = show && (!checkMainVisible || IsWindowVisible(Handle())) && !form->KeptHidden();
        ShowWindow(form->Handle(), visible ? SW_SHOWNA : SW_HIDE);
    }
}

void TMainForm::AppRestore() {
    // Called from the application's restore event; the main window's visibility is not checked
    // here.
    AppMinimized = false;
    ShowChildForms(true, false);
}

LRESULT TMainForm::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_SETUPSTEP:
        Step();
        return 0;
    case WM_WINDOWPOSCHANGED: {
        // Acts only when the minimised state changes, and then still passes the message on to
        // TForm.
        const bool minimized = IsIconic(Handle()) != FALSE;
        if (minimized != AppMinimized) {
            AppMinimized = minimized;
            ShowChildForms(!minimized, true);
        }
        break;
    }
    case WM_ERASEBKGND:
        // Reports the background as erased, since FormPaint fills the whole client area itself.
        return 0;
    case WM_GETDLGCODE:
        // Adds DLGC_WANTTAB so that Tab also arrives as WM_KEYDOWN.
        return TForm::WndProc(msg, wParam, lParam) | DLGC_WANTTAB;
    case WM_SYSKEYDOWN:
    // Key messages never reach TForm::WndProc, so the default handling of system keys does not
    // happen for this window.
    case WM_KEYDOWN: {
        WORD key = static_cast<WORD>(wParam);
        FormKeyDown(key);
        return 0;
    }
    case WM_SYSCOMMAND:
        // While Busy, the command is passed on to TForm like any other system command.
        if ((wParam & 0xFFF0) == AboutCommand && !Busy) {
            MsgBoxFmt("关于安装程序", mkInformation, 0, "%s\r\n%s\r\n\r\n%s\r\n%s",
                      FormatText("Tarnwick安装程序生成器 %s", "1.11g").c_str(), "Tarnwick软件工作组荣誉出品",
                      "TarnwickUrl:", AboutWebAddress);
            return 0;
        }
        break;
    case WM_QUERYNEWPALETTE:
        if (Palette()) {
            // Realizes the palette when the window is about to receive focus. The return value
            // tells the system how many entries changed, and any change triggers a repaint.
            const HDC dc = GetDC(Handle());
            SelectPalette(dc, Palette(), FALSE);
            const UINT changed = RealizePalette(dc);
            ReleaseDC(Handle(), dc);
            if (changed)
                Invalidate();
            return changed;
        }
        break;
    default:
        break;
    }
    return TForm::WndProc(msg, wParam, lParam);
}

void ExitCleanup() {
    if (RestartChosen)
        Log("重新启动计算机");
    // Files are deleted before directories are removed, so directories emptied by the deletions
    // can go too.
    for (const std::string &file : FilesToDeleteAtExit)
        DeleteFileA(file.c_str());
    FilesToDeleteAtExit.clear();
    for (const std::string &dir : DirsToRemoveAtExit)
        RemoveDirectoryA(dir.c_str());
    DirsToRemoveAtExit.clear();
    // The temporary directory is removed as a whole tree, after the single files and directories.
    if (!TempDir.empty())
        DelTree(TempDir, true, true, nullptr, {}, true);
    // Restarting comes last, after all other clean-up.
    if (RestartChosen)
        RestartComputer();
}

void RestartComputer() {
    // When the action fails, the user is told to restart by hand, in a message box with no owner
    // window.
    if (!RestartAction())
        ShowMessageBox(nullptr, "安装程序不能启动重新计算机，请手动启动重新计算机", "错误",
                       MB_OK | MB_ICONWARNING);
}
