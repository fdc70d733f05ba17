#include "ui/Form.h"

#include "common/Exceptions.h"
#include "ui/Application.h"

namespace {

const char *const FormClassName = "TSetupForm";

} // namespace

void TForm::RegisterFormClass() {
    static const bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &TForm::StdWndProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = FormClassName;
        return RegisterClassA(&wc) != 0;
    }();
    if (!registered)
        throw Exception(FormatText("Cannot register the window class %s", FormClassName));
}

TForm::TForm() { Application.AddForm(this); }

TForm::~TForm() {
    if (Wnd) {
        // No message of the destruction may reach a half-destroyed object.
        SetWindowLongPtrA(Wnd, GWLP_USERDATA, 0);
        DestroyWindow(Wnd);
    }
    Application.RemoveForm(this);
}

void TForm::CreateHandle() {
    if (Wnd)
        return;
    RegisterFormClass();
    const HWND wnd = CreateWindowExA(StayOnTop ? WS_EX_TOPMOST : 0, FormClassName, Caption.c_str(),
                                     WS_OVERLAPPEDWINDOW, Bounds.left, Bounds.top, Bounds.right - Bounds.left,
                                     Bounds.bottom - Bounds.top, nullptr, nullptr, GetModuleHandleA(nullptr),
                                     this);
    if (!wnd) {
        Wnd = nullptr;
        throw Exception(FormatText("Cannot create the window \"%s\"; code %lu", Caption.c_str(), GetLastError()));
    }
}

void TForm::Show() {
    CreateHandle();
    ShowWindow(Wnd, SW_SHOW);
}

void TForm::Hide() {
    if (Wnd)
        ShowWindow(Wnd, SW_HIDE);
}

bool TForm::Visible() const { return Wnd && IsWindowVisible(Wnd); }

bool TForm::Enabled() const { return Wnd && IsWindowEnabled(Wnd); }

void TForm::SetEnabled(bool enabled) {
    CreateHandle();
    EnableWindow(Wnd, enabled);
}

LRESULT TForm::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(Wnd, msg, wParam, lParam);
}

LRESULT CALLBACK TForm::StdWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        // The form binds itself to its window before any other message arrives.
        auto *creating = static_cast<TForm *>(reinterpret_cast<CREATESTRUCTA *>(lParam)->lpCreateParams);
        creating->Wnd = wnd;
        SetWindowLongPtrA(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creating));
    }
    auto *form = reinterpret_cast<TForm *>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
    if (!form)
        return DefWindowProcA(wnd, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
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
