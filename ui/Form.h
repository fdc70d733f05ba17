#pragma once
// The base of the program's top-level windows. A form registers itself with the application when it
// is created; its window is made on demand (CreateHandle). Messages reach WndProc; whatever a handler
// throws is caught at the window procedure and shown by the application's error display, so no
// exception ever crosses back into the system.
#include <windows.h>

#include <string>

class TForm {
public:
    TForm();
    TForm(const TForm &) = delete;
    TForm &operator=(const TForm &) = delete;
    virtual ~TForm();

    // Creates the window (hidden) if it does not exist yet; raises Exception on failure.
    void CreateHandle();
    bool HandleAllocated() const { return Wnd != nullptr; }
    HWND Handle() const { return Wnd; }

    // Set before CreateHandle; a stay-on-top form lives in the topmost band (WS_EX_TOPMOST).
    bool StayOnTop = false;
    std::string Caption;
    RECT Bounds{100, 100, 500, 400};

    void Show();
    void Hide();
    bool Visible() const;
    bool Enabled() const;
    void SetEnabled(bool enabled);

protected:
    // Handles a message; the default passes it to DefWindowProc. May throw.
    virtual LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);
    // Called when the window is being destroyed (WM_NCDESTROY); the handle is no longer valid after.
    virtual void DestroyHandle() {}

private:
    static void RegisterFormClass();
    static LRESULT CALLBACK StdWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
    HWND Wnd = nullptr;
};
