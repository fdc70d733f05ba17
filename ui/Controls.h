#pragma once
// The controls the windows are built from: each object owns one child window, made at once in its
// parent at pixel bounds, with the form's font. The parent's window procedure passes the messages
// about a control (commands, owner drawing, colours) back to the control's object (RouteToControl),
// and every control window is subclassed, so that its own messages reach ControlProc; an exception
// thrown there goes to the application's error display.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Handles.h"
#include "ui/Canvas.h"
#include "ui/Form.h"

using TNotifyEvent = std::function<void()>;

class TControl {
public:
    TControl(const TControl &) = delete;
    TControl &operator=(const TControl &) = delete;
    virtual ~TControl();

    HWND Handle() const { return Wnd; }
    TForm &Form() const { return Owner; }
    int Id() const { return ControlId; }

    void SetBounds(int left, int top, int width, int height);
    int Width() const;
    int Height() const;
    RECT ClientRect() const;

    std::string Text() const;
    void SetText(const std::string &text);
    bool Visible() const;
    void SetVisible(bool visible);
    bool Enabled() const;
    void SetEnabled(bool enabled);
    void SetFocus();
    bool Focused() const;
    void SetFont(HFONT font);
    HFONT Font() const;
    void Invalidate();
    void Repaint();

    // Background colour (RGB or SysColor); CLR_INVALID: the system's choice for the kind of control.
    COLORREF Color() const { return BackColor; }
    void SetColor(COLORREF color);

    // The object of a control window of ours; nullptr for any other window.
    static TControl *FromHandle(HWND wnd);

    // Messages a parent routes to its child's object. Each answers whether it handled the message.
    virtual bool Command(WORD) { return false; }
    virtual bool DrawItem(const DRAWITEMSTRUCT &) { return false; }
    virtual bool MeasureItem(MEASUREITEMSTRUCT &) { return false; }
    // WM_CTLCOLOR*: the brush for the background, or nullptr for the default.
    virtual HBRUSH CtlColor(HDC dc);

protected:
    // className nullptr: a window of our own class (painted and handled by ControlProc).
    TControl(TForm &form, HWND parent, const char *className, DWORD style, DWORD exStyle, int left, int top,
             int width, int height);
    // The control's own messages; the default passes them to the window class's procedure.
    virtual LRESULT ControlProc(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT DefaultProc(UINT msg, WPARAM wParam, LPARAM lParam);

private:
    static LRESULT CALLBACK SubclassProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

    TForm &Owner;
    HWND Wnd = nullptr;
    WNDPROC ClassProc = nullptr;
    // A window of our own class keeps no font of its own: the object keeps it (WM_SETFONT, WM_GETFONT).
    bool OwnClass = false;
    HFONT OwnFont = nullptr;
    int ControlId = 0;
    COLORREF BackColor = CLR_INVALID;
    TGdiObject BackBrush;
};

// Static text; word-wrapped unless told otherwise, "&" shown as it is.
class TLabel : public TControl {
public:
    TLabel(TForm &form, HWND parent, int left, int top, int width, int height, bool wordWrap = true);
};

class TButton : public TControl {
public:
    TButton(TForm &form, HWND parent, int left, int top, int width, int height);
    // Presses the button: OnClick, then, on a modal form, the form's result becomes ModalResult.
    void Click();
    TNotifyEvent OnClick;
    TModalResult ModalResult = mrNone;
    // Draws the button as the default one (Enter presses it through its form).
    void SetDefault(bool isDefault);
    bool Command(WORD code) override;
};

class TEdit : public TControl {
public:
    TEdit(TForm &form, HWND parent, int left, int top, int width, int height);
    void SetMaxLength(int length);
    TNotifyEvent OnChange;
    bool Command(WORD code) override;
};

// A read-only text with a vertical scroll bar; Enter and Tab are left to the dialog.
class TMemo : public TControl {
public:
    TMemo(TForm &form, HWND parent, int left, int top, int width, int height);

protected:
    LRESULT ControlProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
};

class TListBox : public TControl {
public:
    enum TStyle { lbStandard, lbSorted, lbOwnerDrawFixed };
    TListBox(TForm &form, HWND parent, int left, int top, int width, int height, TStyle style = lbStandard);
    int Count() const;
    std::string Item(int index) const;
    int AddItem(const std::string &text, LPARAM data = 0);
    LPARAM ItemData(int index) const;
    void Clear();
    // The items from a text with one per line (CR LF separated).
    void SetItemsText(const std::string &text);
    int ItemIndex() const;
    void SetItemIndex(int index);
    void SetItemHeight(int height);
    void BeginUpdate();
    void EndUpdate();
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    bool Command(WORD code) override;
};

// A drop-down list (no edit field), owner-drawn with fixed item height when asked.
class TComboBox : public TControl {
public:
    TComboBox(TForm &form, HWND parent, int left, int top, int width, int height, bool ownerDraw);
    int Count() const;
    std::string Item(int index) const;
    int AddItem(const std::string &text, LPARAM data = 0);
    LPARAM ItemData(int index) const;
    void Clear();
    int ItemIndex() const;
    void SetItemIndex(int index);
    void SetItemHeight(int height);
    // The user picked an item (not sent when the code sets ItemIndex).
    TNotifyEvent OnClick;
    bool Command(WORD code) override;
};

class TCheckBox : public TControl {
public:
    TCheckBox(TForm &form, HWND parent, int left, int top, int width, int height);
    bool Checked() const;
    void SetChecked(bool checked);
    TNotifyEvent OnClick;
    bool Command(WORD code) override;
};

class TRadioButton : public TControl {
public:
    // The first button of a group starts a new group.
    TRadioButton(TForm &form, HWND parent, int left, int top, int width, int height, bool firstOfGroup);
    bool Checked() const;
    void SetChecked(bool checked);
    TNotifyEvent OnClick;
    bool Command(WORD code) override;
};

// A control of our own window class that draws itself: PaintTo draws the whole client area, on the
// screen and into a device context handed over with WM_PRINTCLIENT alike. It is drawn again when its
// size, text or enabled state changes.
class TCustomControl : public TControl {
public:
    virtual void PaintTo(HDC dc) = 0;

protected:
    TCustomControl(TForm &form, HWND parent, DWORD style, DWORD exStyle, int left, int top, int width,
                   int height)
        : TControl(form, parent, nullptr, style, exStyle, left, top, width, height) {}
    LRESULT ControlProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
};

// A window-less-looking area painted by OnPaint (the device context and the client rectangle).
class TPaintBox : public TCustomControl {
public:
    TPaintBox(TForm &form, HWND parent, int left, int top, int width, int height);
    std::function<void(HDC, const RECT &)> OnPaint;
    void PaintTo(HDC dc) override;
};

// A lowered line along the top edge.
class TBevel : public TCustomControl {
public:
    TBevel(TForm &form, HWND parent, int left, int top, int width, int height);
    void PaintTo(HDC dc) override;
};

// A container child window: the parent of the controls on it (a notebook page).
class TPanel : public TControl {
public:
    TPanel(TForm &form, HWND parent, int left, int top, int width, int height);

protected:
    LRESULT ControlProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
};

// Pages on top of each other, one shown at a time; controls are placed on Page(i).
class TNotebook : public TControl {
public:
    TNotebook(TForm &form, HWND parent, int left, int top, int width, int height, int pageCount);
    HWND Page(int index) const { return Pages.at(static_cast<size_t>(index))->Handle(); }
    int PageCount() const { return static_cast<int>(Pages.size()); }
    int PageIndex() const { return Current; }
    void SetPageIndex(int index);

protected:
    LRESULT ControlProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    std::vector<std::unique_ptr<TPanel>> Pages;
    int Current = -1;
};
