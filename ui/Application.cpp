#include "ui/Application.h"

#include <algorithm>

#include "common/CmnFunc.h"
#include "common/Exceptions.h"
#include "ui/Form.h"

TApplication Application;

std::string AddFullStop(const std::string &text) {
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        return text + '.';
    return text;
}

void TApplication::AddForm(TForm *form) { FormList.push_back(form); }

void TApplication::RemoveForm(TForm *form) { std::erase(FormList, form); }

bool TApplication::ProcessMessage(MSG &msg) {
    if (msg.message == WM_QUIT) {
        TerminateRequested = true;
        return false;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    return true;
}

void TApplication::Run() {
    MSG msg;
    while (!TerminateRequested) {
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

void TApplication::Terminate() { PostQuitMessage(0); }

void TApplication::ShowException(const std::exception &error) {
    if (dynamic_cast<const EAbort *>(&error))
        return;
    std::string caption = Title;
    if (caption.empty()) {
        // Untitled: the program's file name without its extension, as a window list would show it.
        char path[MAX_PATH] = "";
        GetModuleFileNameA(nullptr, path, MAX_PATH);
        caption = path;
        caption = caption.substr(caption.find_last_of('\\') + 1);
        caption = caption.substr(0, caption.find_last_of('.'));
    }
    const HWND owner = GetActiveWindow();
    TModalScope modal;
    ShowMessageBox(owner, AddFullStop(error.what()), caption, MB_OK | MB_ICONHAND);
}

void TApplication::HandleException(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        ShowException(e);
    } catch (...) {
        ShowException(Exception("Unknown exception"));
    }
}

TModalScope::TModalScope() {
    Focused = GetFocus();
    for (TForm *form : Application.Forms()) {
        const HWND wnd = form->Handle();
        if (!wnd)
            continue;
        if (IsWindowEnabled(wnd)) {
            EnableWindow(wnd, FALSE);
            Disabled.push_back(wnd);
        }
        // Out of the topmost band, but still above every normal window, so the box is not hidden.
        if (IsWindowVisible(wnd) && form->StayOnTop) {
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
    if (Focused && IsWindow(Focused))
        SetFocus(Focused);
}
