#pragma once
// The base of the program's top-level windows. A form registers itself with the application when it
// is created; its window is made on demand (CreateHandle) from the settings below. Messages reach
// WndProc; whatever a handler throws is caught at the window procedure and shown by the application's
// error display, so no exception ever crosses back into the system.
//
// A form is also a dialog for the keyboard: Tab and the arrow keys move between its controls, Enter
// presses its default button and Esc its cancel button (TApplication passes its messages through
// IsDialogMessage).
#include <windows.h>

#include <string>

#include "common/Handles.h"
#include "ui/Canvas.h"

class TButton;
class TControl;

enum TBorderStyle : unsigned char {
    bsSizeable, // an ordinary overlapped window
    bsDialog,   // a fixed dialog frame with a title and a system menu
    bsNone,     // a popup without frame (the full-screen background)
};
enum TFormPosition : unsigned char { poDesigned, poDefault, poScreenCenter };

// A modal form's result: the id of the button that ended it (IDOK, IDCANCEL ...), 0 while it runs.
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = IDOK;
constexpr TModalResult mrCancel = IDCANCEL;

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

    // Settings read by CreateHandle.
    bool StayOnTop = false;
    TBorderStyle BorderStyle = bsSizeable;
    TFormPosition Position = poDesigned;
    // The owner window: an owned form stays above its owner and is minimised with it.
    HWND OwnerWindow = nullptr;
    // Window bounds (left, top, right, bottom); SetClientSize derives them from a client size.
    RECT Bounds{100, 100, 500, 400};
    void SetClientSize(int width, int height);
    int ClientWidth() const;
    int ClientHeight() const;
    RECT ClientRect() const;

    std::string Caption;
    void SetCaption(const std::string &caption);
    // The font the controls take unless they are given their own; set before they are made.
    TFontSpec FontSpec;
    HFONT Font();

    void Show();
    void Hide();
    bool Visible() const;
    bool Enabled() const;
    void SetEnabled(bool enabled);
    void BringToFront();
    void Invalidate();

    // Asks the form to close: CloseQuery decides, then FormClose runs and the form hides (a modal form
    // ends with mrCancel). The application's main form ends the message loop instead.
    void Close();
    // Shows the form and runs a message loop of its own until ModalResult is set; the other forms are
    // disabled meanwhile. A WM_QUIT ends it too and is passed on to the outer loop.
    TModalResult ShowModal();
    TModalResult ModalResult = mrNone;

    // Keyboard roles: Enter presses DefaultButton, Esc presses CancelButton.
    TButton *DefaultButton = nullptr;
    TButton *CancelButton = nullptr;
    // The control that gets the focus when the form is activated (after the one it had last).
    void SetActiveControl(TControl *control);

    // Forms that the main window hides while the application is minimised and shows again afterwards,
    // unless they are kept hidden.
    virtual bool FollowsMainWindow() const { return false; }
    virtual bool KeptHidden() const { return false; }

    // A new id for a child control, unique within the form.
    int NextControlId() { return ++LastControlId; }

protected:
    // Events; the defaults do nothing (CloseQuery allows closing).
    virtual bool CloseQuery() { return true; }
    virtual void FormClose() {}
    virtual void FormShow() {}
    virtual void FormActivate() {}
    virtual void FormPaint(HDC) {}
    virtual void FormResize() {}
    virtual void FormKeyDown(WORD &) {}

    // Handles a message; the default handles the events above and passes the rest to DefWindowProc.
    // May throw.
    virtual LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);
    // Called when the window is being destroyed (WM_NCDESTROY); the handle is no longer valid after.
    virtual void DestroyHandle() {}
    LRESULT DefaultHandler(UINT msg, WPARAM wParam, LPARAM lParam);

private:
    static void RegisterFormClass();
    static LRESULT CALLBACK StdWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void SaveFocus();
    void RestoreFocus();

    HWND Wnd = nullptr;
    TGdiObject FontHandle;
    HWND LastFocus = nullptr;
    int LastControlId = 100;
    bool InModal = false;
    bool WasMinimized = false;
};

// Passes the messages that a window sends its parent about a child control (commands, notifications,
// owner drawing, colours) to the control's object; true when the control took it.
bool RouteToControl(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result);
