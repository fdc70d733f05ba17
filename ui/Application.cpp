/*
 * A global TApplication runs the message loop, tracks the live forms and the main form, and shows
 * message boxes and errors. Forms register through AddForm and RemoveForm. Dispatch uses that list
 * to route keyboard messages through IsDialogMessageA for the form holding the focused control.
 * Each message box here is shown inside a TModalScope. For its lifetime the scope disables the
 * enabled forms and moves stay-on-top forms out of the topmost band, then undoes both on
 * destruction. HandleException calls LastResortExit, which ends the process, when showing the
 * error throws too.
 */
#include "ui/Application.h"

#include <algorithm>

#include "common/CmnFunc.h"
#include "common/Exceptions.h"
#include "ui/Form.h"

TApplication Application;

TApplication::TApplication() {
    SetUserHost(this);
}

// The host is cleared only if it is still this object, so a host set later by other code is left
// in place.
TApplication::~TApplication() {
    if (&UserHost() == this)
        SetUserHost(nullptr);
}

int TApplication::Ask(HWND owner, const std::string &text, const std::string &caption, unsigned flags) {
    TModalScope modal;
    return ShowMessageBox(owner, text, caption, flags);
}

void TApplication::AddForm(TForm *form) {
    FormList.push_back(form);
}

// MainForm is cleared with its form, so Minimized, Restore and BringToFront never touch a removed
// form.
void TApplication::RemoveForm(TForm *form) {
    std::erase(FormList, form);
    if (MainForm == form)
        MainForm = nullptr;
}

// Returns false only for WM_QUIT, which also sets TerminateRequested. That stops Run and ends a
// ProcessMessages drain.
bool TApplication::ProcessMessage(MSG &msg) {
    if (msg.message == WM_QUIT) {
        TerminateRequested = true;
        return false;
    }
    Dispatch(msg);
    return true;
}

void TApplication::Dispatch(MSG &msg) {
    // Tab, Enter and Esc belong to the form that holds the control with the focus.
    if (msg.hwnd && msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) {
        const HWND root = GetAncestor(msg.hwnd, GA_ROOT);
        for (TForm *form : FormList)
            if (form->Handle() == root && form->Handle() != msg.hwnd) {
                if (IsDialogMessageA(root, &msg))
                    return;
                break;
            }
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
}

bool TApplication::Minimized() const {
    return MainForm && MainForm->Handle() && IsIconic(MainForm->Handle());
}

void TApplication::Restore() {
    if (Minimized())
        ShowWindow(MainForm->Handle(), SW_RESTORE);
}

void TApplication::BringToFront() {
    const HWND active = GetActiveWindow();
    for (TForm *form : FormList)
        if (form->Handle() && form->Handle() == active) {
            form->BringToFront();
            return;
        }
    if (MainForm)
        MainForm->BringToFront();
}

void TApplication::Run() {
    MSG msg;
    while (!TerminateRequested) {
        // -1 means GetMessageA failed and 0 means WM_QUIT. An error ends the loop without setting
        // TerminateRequested.
        const BOOL rc = GetMessageA(&msg, nullptr, 0, 0);
        if (rc == -1)
            break;
        if (rc == 0) {
            TerminateRequested = true;
            break;
        }
        ProcessMessage(msg);
    }
}

void TApplication::ProcessMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        if (!ProcessMessage(msg))
            break;
}

// Only posts WM_QUIT. The loop stops when Run or ProcessMessages reaches that message, not at
// once.
void TApplication::Terminate() {
    PostQuitMessage(0);
}

void TApplication::ShowException(const std::exception &error) {
    if (dynamic_cast<const EAbort *>(&error))
        return;
    std::string caption = Title;
    if (caption.empty()) {
        // Untitled: the program's file name without its extension, as a window list would show it.
        char path[MAX_PATH] = "";
        GetModuleFileNameA(nullptr, path, MAX_PATH);
        caption = path;
        // find_last_of returns npos when there is no match, and npos + 1 is 0, so a path without
        // '\\' is kept whole. Likewise a name without '.' keeps its full length.
        // "C:\\a\\Setup.exe" becomes "Setup".
        caption = caption.substr(caption.find_last_of('\\') + 1);
        caption = caption.substr(0, caption.find_last_of('.'));
    }
    const HWND owner = GetActiveWindow();
    TModalScope modal;
    ShowMessageBox(owner, AddFullStop(error.what()), caption, MB_OK | MB_ICONHAND);
}

void TApplication::HandleException(std::exception_ptr error) noexcept {
    try {
        // The inner try turns any thrown value into a shown message. The outer one catches a
        // failure while showing it, since this function is noexcept.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            ShowException(e);
        } catch (...) {
            ShowException(Exception("Unknown exception"));
        }
    } catch (...) {
        LastResortExit();
    }
}

void LastResortExit() noexcept {
    MessageBoxA(nullptr, "安装程序发生了无法处理的内部错误，必须退出。", "错误",
                MB_OK | MB_ICONHAND | MB_TASKMODAL | MB_SETFOREGROUND);
    ExitProcess(1);
}

TModalScope::TModalScope() {
    // The focus is saved before any form is disabled, because disabling can move it.
    Focused = GetFocus();
    // A copy: enabling and disabling sends messages whose handlers may create or destroy forms.
    const std::vector<TForm *> forms = Application.Forms();
    for (TForm *form : forms) {
        // Skips forms that the messages sent by earlier EnableWindow calls have already removed.
        if (std::find(Application.Forms().begin(), Application.Forms().end(), form) ==
            Application.Forms().end())
            continue;
        const HWND wnd = form->Handle();
        if (!wnd)
            continue;
        if (IsWindowEnabled(wnd)) {
            EnableWindow(wnd, FALSE);
            Disabled.push_back(wnd);
        }
        // Out of the topmost band, but still above every normal window, so the box is not hidden.
        if (IsWindowVisible(wnd) && form->StayOnTop) {
            // Two calls are needed: HWND_NOTOPMOST leaves the topmost band, and HWND_TOP then
            // raises the window to the top of the normal band.
            SetWindowPos(wnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            SetWindowPos(wnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            Untopped.push_back(wnd);
        }
    }
}

TModalScope::~TModalScope() {
    // Windows destroyed meanwhile are simply skipped.
    for (HWND wnd : Untopped)
        if (IsWindow(wnd))
            SetWindowPos(wnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    for (HWND wnd : Disabled)
        if (IsWindow(wnd))
            EnableWindow(wnd, TRUE);
    // Focus is restored last, after the windows that may hold it are enabled again.
    if (Focused && IsWindow(Focused))
        SetFocus(Focused);
}
