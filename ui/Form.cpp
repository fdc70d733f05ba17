/*
 * Wraps a Win32 top-level window in a TForm object: CreateHandle registers the shared window class
 * once and creates the window with the form as creation parameter. StdWndProc binds that window to
 * the form on WM_NCCREATE and routes each later message to the virtual WndProc. WndProc first
 * offers child-control messages to RouteToControl, then turns the remaining ones into the Form*
 * events. ShowModal runs a nested message loop that lasts until Close or a button sets
 * ModalResult. Forms join and leave the Application's form list in their constructor and
 * destructor.
 */
#include "ui/Form.h"

#include <vector>

#include "common/Exceptions.h"
#include "ui/Application.h"
#include "ui/Controls.h"

namespace {

const char *const FormClassName = "TSetupForm";

// Any style not named here, including bsSizeable, gets the ordinary resizable overlapped frame.
DWORD StyleOf(TBorderStyle border) {
    switch (border) {
    case bsDialog:
        return WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    case bsNone:
        return WS_POPUP | WS_CLIPCHILDREN;
    default:
        return WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    }
}

DWORD ExStyleOf(TBorderStyle border, bool stayOnTop) {
    // Controls inside notebooks are reached by Tab only when every container says it holds controls.
    DWORD exStyle = WS_EX_CONTROLPARENT;
    if (border == bsDialog)
        exStyle |= WS_EX_DLGMODALFRAME;
    if (stayOnTop)
        exStyle |= WS_EX_TOPMOST;
    return exStyle;
}

} // namespace

// The static local registers the class once per process; if that fails, the failure is remembered
// and every later call throws again.
void TForm::RegisterFormClass() {
    static const bool registered = [] {
        WNDCLASSA wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &TForm::StdWndProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hIcon = LoadIconA(GetModuleHandleA(nullptr), "MAINICON");
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        // A system colour index plus one stands for that colour's brush, as Win32 expects for a
        // class background.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = FormClassName;
        return RegisterClassA(&wc) != 0;
    }();
    if (!registered)
        throw Exception(FormatText("Cannot register the window class %s", FormClassName));
}

// The form joins the application's list at once, before it has a window, so ShowModal can walk
// every live form.
TForm::TForm() {
    Application.AddForm(this);
}

TForm::~TForm() {
    // If the window was already destroyed, WM_NCDESTROY has cleared Wnd, so this branch is
    // skipped.
    if (Wnd) {
        // No message of the destruction may reach a half-destroyed object.
        SetWindowLongPtrA(Wnd, GWLP_USERDATA, 0);
        DestroyWindow(Wnd);
    }
    Application.RemoveForm(this);
}

// Keeps Bounds.left and Bounds.top and moves only the right and bottom edges. AdjustWindowRectEx
// grows the client rectangle by the frame and caption that the current border style adds.
void TForm::SetClientSize(int width, int height) {
    RECT rect{0, 0, width, height};
    AdjustWindowRectEx(&rect, StyleOf(BorderStyle), FALSE, ExStyleOf(BorderStyle, StayOnTop));
    Bounds.right = Bounds.left + (rect.right - rect.left);
    Bounds.bottom = Bounds.top + (rect.bottom - rect.top);
    if (Wnd)
        SetWindowPos(Wnd, nullptr, 0, 0, Bounds.right - Bounds.left, Bounds.bottom - Bounds.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT TForm::ClientRect() const {
    RECT rect{0, 0, 0, 0};
    if (Wnd)
        GetClientRect(Wnd, &rect);
    return rect;
}

// GetClientRect always starts at 0,0, so right is the width; it is 0 before the window exists.
int TForm::ClientWidth() const {
    return ClientRect().right;
}

int TForm::ClientHeight() const {
    return ClientRect().bottom;
}

void TForm::SetCaption(const std::string &caption) {
    Caption = caption;
    if (Wnd)
        SetWindowTextA(Wnd, Caption.c_str());
}

// The font is made on the first call and cached, so later changes to FontSpec have no effect.
HFONT TForm::Font() {
    if (!FontHandle)
        FontHandle = CreateFontFrom(FontSpec);
    return static_cast<HFONT>(FontHandle.Get());
}

void TForm::CreateHandle() {
    if (Wnd)
        return;
    RegisterFormClass();
    const int width = Bounds.right - Bounds.left;
    const int height = Bounds.bottom - Bounds.top;
    int left = Bounds.left;
    int top = Bounds.top;
    // Example for centring: a 1920-pixel screen and a 400-pixel form give left (1920-400)/2 = 760.
    // A form wider than the screen is clamped to 0.
    if (Position == poDefault) {
        left = CW_USEDEFAULT;
        top = CW_USEDEFAULT;
    } else if (Position == poScreenCenter) {
        left = std::max(0, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
        top = std::max(0, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
    }
    // Passing this lets StdWndProc set Wnd during WM_NCCREATE, before CreateWindowExA returns;
    // GetWindowRect below relies on that.
    const HWND wnd = CreateWindowExA(ExStyleOf(BorderStyle, StayOnTop), FormClassName, Caption.c_str(),
                                     StyleOf(BorderStyle), left, top, width, height, OwnerWindow, nullptr,
                                     GetModuleHandleA(nullptr), this);
    if (!wnd) {
        // WM_NCCREATE may already have stored the handle of the failed window.
        Wnd = nullptr;
        throw Exception(
            FormatText("Cannot create the window \"%s\"; code %lu", Caption.c_str(), GetLastError()));
    }
    RECT actual;
    GetWindowRect(Wnd, &actual);
    Bounds = actual;
    if (BorderStyle == bsDialog) {
        // A dialog shows only the system menu's close item among the frame buttons.
        const HMENU menu = GetSystemMenu(Wnd, FALSE);
        DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
        DeleteMenu(menu, SC_MINIMIZE, MF_BYCOMMAND);
        DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
        DeleteMenu(menu, SC_RESTORE, MF_BYCOMMAND);
    }
}

// BringToFront checks visibility, so it must come after ShowWindow.
void TForm::Show() {
    CreateHandle();
    ShowWindow(Wnd, SW_SHOW);
    BringToFront();
}

void TForm::Hide() {
    if (Wnd)
        ShowWindow(Wnd, SW_HIDE);
}

bool TForm::Visible() const {
    return Wnd && IsWindowVisible(Wnd);
}

bool TForm::Enabled() const {
    return Wnd && IsWindowEnabled(Wnd);
}

// Creates the window first, so the enabled state is kept even when it is set before the form is
// shown.
void TForm::SetEnabled(bool enabled) {
    CreateHandle();
    EnableWindow(Wnd, enabled);
}

void TForm::BringToFront() {
    if (Wnd && IsWindowVisible(Wnd)) {
        SetWindowPos(Wnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetForegroundWindow(Wnd);
    }
}

void TForm::Invalidate() {
    if (Wnd)
        InvalidateRect(Wnd, nullptr, FALSE);
}

// When the form is not active, only the handle is remembered; RestoreFocus gives it the focus on
// the next activation.
void TForm::SetActiveControl(TControl *control) {
    if (!control || !control->Handle())
        return;
    LastFocus = control->Handle();
    if (Wnd && GetActiveWindow() == Wnd)
        SetFocus(LastFocus);
}

void TForm::Close() {
    if (!CloseQuery())
        return;
    FormClose();
    // A modal form stays visible here; setting ModalResult ends ShowModal's loop, whose cleanup
    // hides it. A result that is already set is kept.
    if (InModal) {
        if (ModalResult == mrNone)
            ModalResult = mrCancel;
        return;
    }
    Hide();
    if (Application.MainForm == this)
        Application.Terminate();
}

TModalResult TForm::ShowModal() {
    CreateHandle();
    ModalResult = mrNone;
    // Every other form is disabled while this one runs, and put back as it was afterwards.
    std::vector<HWND> disabled;
    // Only windows that were enabled are disabled and recorded, so forms that were already
    // disabled stay that way after the modal loop.
    for (TForm *form : std::vector<TForm *>(Application.Forms()))
        if (form != this && form->Wnd && IsWindowEnabled(form->Wnd)) {
            EnableWindow(form->Wnd, FALSE);
            disabled.push_back(form->Wnd);
        }
    // Runs on every exit, including exceptions. IsWindow skips forms whose windows were destroyed
    // while the loop ran.
    TScopeExit restore([&] {
        InModal = false;
        for (HWND wnd : disabled)
            if (IsWindow(wnd))
                EnableWindow(wnd, TRUE);
        Hide();
    });
    InModal = true;
    Show();
    MSG msg;
    while (ModalResult == mrNone) {
        const BOOL rc = GetMessageA(&msg, nullptr, 0, 0);
        // GetMessage returns 0 for WM_QUIT. Posting it again lets the outer loop see it too.
        if (rc == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            ModalResult = mrCancel;
            break;
        }
        // On a GetMessage error the loop ends with ModalResult still mrNone, and that is what is
        // returned.
        if (rc == -1)
            break;
        Application.Dispatch(msg);
    }
    return ModalResult;
}

void TForm::SaveFocus() {
    const HWND focus = GetFocus();
    // Only focus that lies inside this form is remembered.
    if (focus && IsChild(Wnd, focus))
        LastFocus = focus;
}

void TForm::RestoreFocus() {
    if (LastFocus && IsWindow(LastFocus) && IsChild(Wnd, LastFocus) && IsWindowVisible(LastFocus) &&
        IsWindowEnabled(LastFocus)) {
        SetFocus(LastFocus);
        return;
    }
    // With no usable remembered control, focus goes to the first tab stop.
    if (const HWND first = GetNextDlgTabItem(Wnd, nullptr, FALSE))
        SetFocus(first);
}

LRESULT TForm::DefaultHandler(UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(Wnd, msg, wParam, lParam);
}

LRESULT TForm::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT routed = 0;
    // Child-control notifications reach the control object before the form's own handling.
    if (RouteToControl(msg, wParam, lParam, routed))
        return routed;
    switch (msg) {
    case WM_CLOSE:
        Close();
        return 0;
    case WM_COMMAND:
        // Enter and Esc, as the dialog manager reports them when no control of ours sent it.
        if (LOWORD(wParam) == IDOK && DefaultButton && DefaultButton->Enabled() && DefaultButton->Visible()) {
            DefaultButton->Click();
            return 0;
        }
        if (LOWORD(wParam) == IDCANCEL && CancelButton && CancelButton->Enabled() &&
            CancelButton->Visible()) {
            CancelButton->Click();
            return 0;
        }
        break;
    case DM_GETDEFID:
        // The high word DC_HASDEFID marks the low word as a valid id; 0 means there is no default
        // button.
        if (DefaultButton && DefaultButton->Handle())
            return MAKELRESULT(DefaultButton->Id(), DC_HASDEFID);
        return 0;
    case WM_SHOWWINDOW:
        if (wParam)
            FormShow();
        break;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            SaveFocus();
        } else {
            RestoreFocus();
            FormActivate();
        }
        // Returning 0 instead of calling DefWindowProc keeps DefWindowProc from moving focus to
        // the frame and undoing RestoreFocus.
        return 0;
    case WM_PAINT: {
        TPaintScope paint(Wnd);
        FormPaint(paint.DC);
        return 0;
    }
    case WM_SIZE:
        // Only the main form tracks minimising. OnRestore fires once, on the first size change
        // after a minimise.
        if (Application.MainForm == this) {
            if (wParam == SIZE_MINIMIZED) {
                WasMinimized = true;
            } else if (WasMinimized) {
                WasMinimized = false;
                if (Application.OnRestore)
                    Application.OnRestore();
            }
        }
        FormResize();
        break;
    case WM_ACTIVATEAPP:
        if (wParam && Application.MainForm == this && Application.OnActivate)
            Application.OnActivate();
        break;
    case WM_KEYDOWN: {
        WORD key = static_cast<WORD>(wParam);
        FormKeyDown(key);
        // A handler that sets key to 0 consumes the keystroke.
        if (key == 0)
            return 0;
        break;
    }
    default:
        break;
    }
    return DefWindowProcA(Wnd, msg, wParam, lParam);
}

LRESULT CALLBACK TForm::StdWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        // The form binds itself to its window before any other message arrives.
        auto *creating = static_cast<TForm *>(reinterpret_cast<CREATESTRUCTA *>(lParam)->lpCreateParams);
        creating->Wnd = wnd;
        SetWindowLongPtrA(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creating));
    }
    // Messages that arrive before WM_NCCREATE, or after the destructor cleared the user data, have
    // no form and go to DefWindowProc.
    auto *form = reinterpret_cast<TForm *>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
    if (!form)
        return DefWindowProcA(wnd, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        // Wnd is cleared before DestroyHandle, so the override sees the form as having no window.
        form->Wnd = nullptr;
        try {
            form->DestroyHandle();
        } catch (...) {
            Application.HandleException(std::current_exception());
        }
        return DefWindowProcA(wnd, msg, wParam, lParam);
    }
    // Exceptions never travel back into the system: the error display shows them here.
    try {
        return form->WndProc(msg, wParam, lParam);
    } catch (...) {
        Application.HandleException(std::current_exception());
        return 0;
    }
}

bool RouteToControl(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result) {
    TControl *control = nullptr;
    switch (msg) {
    case WM_COMMAND:
        // lParam is 0 for menu and accelerator commands, which have no control. HIWORD carries the
        // notification code.
        control = lParam ? TControl::FromHandle(reinterpret_cast<HWND>(lParam)) : nullptr;
        if (control && control->Command(HIWORD(wParam))) {
            result = 0;
            return true;
        }
        return false;
    case WM_DRAWITEM: {
        const auto *item = reinterpret_cast<const DRAWITEMSTRUCT *>(lParam);
        control = TControl::FromHandle(item->hwndItem);
        if (control && control->DrawItem(*item)) {
            // TRUE tells the system the item was drawn.
            result = TRUE;
            return true;
        }
        return false;
    }
    case WM_MEASUREITEM:
        // Sent while the control is still being made: the control sets its item height afterwards.
        return false;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
        control = TControl::FromHandle(reinterpret_cast<HWND>(lParam));
        if (control)
            if (const HBRUSH brush = control->CtlColor(reinterpret_cast<HDC>(wParam))) {
                result = reinterpret_cast<LRESULT>(brush);
                return true;
            }
        return false;
    default:
        return false;
    }
}
