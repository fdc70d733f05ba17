/*
 * Implements the controls. Each constructor creates its child window through TControl, which
 * subclasses the window so that SubclassProc finds the object through a window property and calls
 * the virtual ControlProc. Windows created without a class name share one window class, registered
 * on first use, and for those the object itself keeps the font. The concrete controls wrap the
 * system messages of their window class and turn notification codes, which the parent hands in
 * through Command, into their On... events. TPanel and TNotebook are parents themselves, so they
 * first route the messages of their children with RouteToControl.
 */
#include "ui/Controls.h"

#include "common/Exceptions.h"
#include "ui/Application.h"

namespace {

const char *const ControlClassName = "TSetupControl";
const char *const ControlProperty = "TSetupControl.Object";

void RegisterControlClass() {
    // The lambda runs once per process, so the class is registered at most once. A failed
    // registration is remembered, and every later call throws again.
    static const bool registered = [] {
        WNDCLASSA wc{};
        wc.style = CS_DBLCLKS;
        // DefWindowProcA is the class procedure. Each window is then subclassed, and ControlProc
        // passes what it does not handle back to this procedure.
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        // There is no class brush, so erasing is left to the ControlProc overrides: TPanel fills
        // with the button face colour, and TCustomControl and TNotebook skip erasing.
        wc.hbrBackground = nullptr;
        wc.lpszClassName = ControlClassName;
        return RegisterClassA(&wc) != 0;
    }();
    if (!registered)
        throw Exception(FormatText("Cannot register the window class %s", ControlClassName));
}

// Texts of list and combo items, which the system keeps.
std::string ItemText(HWND wnd, UINT lengthMsg, UINT textMsg, int index) {
    const LRESULT length = SendMessageA(wnd, lengthMsg, static_cast<WPARAM>(index), 0);
    // A negative length, as for an index out of range, gives an empty text.
    if (length < 0)
        return {};
    // One byte more than the length, for the terminating null the system writes.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    const LRESULT got =
        SendMessageA(wnd, textMsg, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    // The string is cut to the count the copy message returned. An error result gives an empty
    // string.
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

} // namespace

TControl::TControl(TForm &form, HWND parent, const char *className, DWORD style, DWORD exStyle, int left,
                   int top, int width, int height)
    : Owner(form) {
    // OwnClass marks the windows of our own class, so that ControlProc answers WM_SETFONT and
    // WM_GETFONT itself.
    if (!className) {
        RegisterControlClass();
        className = ControlClassName;
        OwnClass = true;
    }
    // The id from the form becomes the child's menu identifier, so it is the control id carried in
    // the window's WM_COMMAND notifications.
    ControlId = form.NextControlId();
    Wnd = CreateWindowExA(exStyle, className, "", style | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, left, top,
                          width, height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlId)),
                          GetModuleHandleA(nullptr), nullptr);
    if (!Wnd)
        throw Exception(FormatText("Cannot create a %s control; code %lu", className, GetLastError()));
    // The property is set before subclassing, so SubclassProc finds the object from the first
    // message it receives.
    SetPropA(Wnd, ControlProperty, this);
    // SetWindowLongPtrA returns the previous procedure. It is kept for DefaultProc and for
    // restoring in the destructor.
    ClassProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(Wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TControl::SubclassProc)));
    // FALSE because nothing needs redrawing yet on a window just created.
    SendMessageA(Wnd, WM_SETFONT, reinterpret_cast<WPARAM>(form.Font()), FALSE);
}

TControl::~TControl() {
    // Wnd is already null when the window went with its parent, because WM_NCDESTROY clears it.
    // Otherwise the property and the class procedure are put back first, so the destroy messages
    // no longer reach an object that is being torn down.
    if (Wnd) {
        RemovePropA(Wnd, ControlProperty);
        SetWindowLongPtrA(Wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ClassProc));
        DestroyWindow(Wnd);
    }
}

TControl *TControl::FromHandle(HWND wnd) {
    // Windows without the property get nullptr, which includes controls not made by TControl.
    return wnd ? static_cast<TControl *>(GetPropA(wnd, ControlProperty)) : nullptr;
}

LRESULT CALLBACK TControl::SubclassProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    TControl *control = FromHandle(wnd);
    // A window without the object's property gets only the default handling.
    if (!control)
        return DefWindowProcA(wnd, msg, wParam, lParam);
    // WM_NCDESTROY is a window's last message. The object forgets its window so the destructor
    // does not destroy it again, and the class procedure, copied first, finishes the destruction.
    if (msg == WM_NCDESTROY) {
        const WNDPROC classProc = control->ClassProc;
        RemovePropA(wnd, ControlProperty);
        control->Wnd = nullptr;
        return CallWindowProcA(classProc, wnd, msg, wParam, lParam);
    }
    // No exception may cross the system's callback. It is shown through the application, and the
    // message then answers 0.
    try {
        return control->ControlProc(msg, wParam, lParam);
    } catch (...) {
        Application.HandleException(std::current_exception());
        return 0;
    }
}

LRESULT TControl::ControlProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // DefWindowProcA keeps no font for our own class, so the object stores it. A nonzero low word
    // of lParam asks for a redraw.
    if (OwnClass && msg == WM_SETFONT) {
        OwnFont = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam))
            Invalidate();
        return 0;
    }
    if (OwnClass && msg == WM_GETFONT)
        return reinterpret_cast<LRESULT>(OwnFont);
    return DefaultProc(msg, wParam, lParam);
}

LRESULT TControl::DefaultProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    return CallWindowProcA(ClassProc, Wnd, msg, wParam, lParam);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    SetWindowPos(Wnd, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT TControl::ClientRect() const {
    RECT rect{0, 0, 0, 0};
    GetClientRect(Wnd, &rect);
    return rect;
}

// Width and Height use the window rectangle, borders included, unlike ClientRect.
int TControl::Width() const {
    RECT rect;
    GetWindowRect(Wnd, &rect);
    return rect.right - rect.left;
}

int TControl::Height() const {
    RECT rect;
    GetWindowRect(Wnd, &rect);
    return rect.bottom - rect.top;
}

std::string TControl::Text() const {
    const int length = GetWindowTextLengthA(Wnd);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    // The string is cut to the count GetWindowTextA actually copied, not to the length asked for
    // first.
    text.resize(static_cast<size_t>(GetWindowTextA(Wnd, text.data(), length + 1)));
    return text;
}

void TControl::SetText(const std::string &text) {
    // Setting the text only on a change avoids a WM_SETTEXT. For an edit that message would raise
    // EN_CHANGE and so OnChange, and for a custom control it would cause a repaint.
    if (Text() != text)
        SetWindowTextA(Wnd, text.c_str());
}

bool TControl::Visible() const {
    // This reads only the window's own WS_VISIBLE style, so a control on a hidden notebook page
    // still counts as visible.
    return (GetWindowLongA(Wnd, GWL_STYLE) & WS_VISIBLE) != 0;
}

void TControl::SetVisible(bool visible) {
    // SW_SHOWNA shows the control without activating it.
    ShowWindow(Wnd, visible ? SW_SHOWNA : SW_HIDE);
}

bool TControl::Enabled() const {
    return IsWindowEnabled(Wnd) != FALSE;
}

void TControl::SetEnabled(bool enabled) {
    EnableWindow(Wnd, enabled);
}

void TControl::SetFocus() {
    // The form records the control as active before the keyboard focus moves to it.
    Owner.SetActiveControl(this);
    ::SetFocus(Wnd);
}

bool TControl::Focused() const {
    return GetFocus() == Wnd;
}

void TControl::SetFont(HFONT font) {
    SendMessageA(Wnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

HFONT TControl::Font() const {
    return reinterpret_cast<HFONT>(SendMessageA(Wnd, WM_GETFONT, 0, 0));
}

void TControl::Invalidate() {
    InvalidateRect(Wnd, nullptr, TRUE);
}

void TControl::Repaint() {
    InvalidateRect(Wnd, nullptr, TRUE);
    UpdateWindow(Wnd);
}

void TControl::SetColor(COLORREF color) {
    BackColor = color;
    // The cached brush is dropped so that CtlColor makes a new one in the new colour.
    BackBrush.Reset();
    Invalidate();
}

HBRUSH TControl::CtlColor(HDC dc) {
    // CLR_INVALID leaves the background to the parent's default handling.
    if (BackColor == CLR_INVALID)
        return nullptr;
    const COLORREF rgb = ColorToRGB(BackColor);
    // A system colour is resolved at each call, but the cached brush keeps the colour it was made
    // with until SetColor drops it.
    if (!BackBrush)
        BackBrush.Reset(CreateSolidBrush(rgb));
    SetBkColor(dc, rgb);
    return static_cast<HBRUSH>(BackBrush.Get());
}

TLabel::TLabel(TForm &form, HWND parent, int left, int top, int width, int height, bool wordWrap)
    : TControl(form, parent, "STATIC", SS_NOPREFIX | (wordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP), 0, left, top,
               width, height) {}

TButton::TButton(TForm &form, HWND parent, int left, int top, int width, int height)
    : TControl(form, parent, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0, left, top, width, height) {}

void TButton::Click() {
    if (OnClick)
        OnClick();
    // The form result is set after OnClick, so a handler can still change the button's ModalResult
    // before it is applied. mrNone leaves the form's result alone.
    if (ModalResult != mrNone)
        Form().ModalResult = ModalResult;
}

void TButton::SetDefault(bool isDefault) {
    // TRUE in lParam redraws the button with its new border.
    SendMessageA(Handle(), BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

bool TButton::Command(WORD code) {
    if (code != BN_CLICKED)
        return false;
    Click();
    return true;
}

TEdit::TEdit(TForm &form, HWND parent, int left, int top, int width, int height)
    : TControl(form, parent, "EDIT", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, left, top, width,
               height) {}

void TEdit::SetMaxLength(int length) {
    SendMessageA(Handle(), EM_LIMITTEXT, static_cast<WPARAM>(length), 0);
}

bool TEdit::Command(WORD code) {
    if (code != EN_CHANGE)
        return false;
    if (OnChange)
        OnChange();
    return true;
}

TMemo::TMemo(TForm &form, HWND parent, int left, int top, int width, int height)
    : TControl(form, parent, "EDIT", ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE,
               left, top, width, height) {}

LRESULT TMemo::ControlProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_GETDLGCODE) {
        // Tab, Enter and Esc stay with the dialog: the text is only read here. The keyboard message
        // itself is not handed on, so the edit cannot act on Esc behind the dialog's back.
        return DefaultProc(msg, wParam, 0) & ~(DLGC_WANTALLKEYS | DLGC_WANTTAB | DLGC_WANTMESSAGE);
    }
    return TControl::ControlProc(msg, wParam, lParam);
}

// Owner drawing adds LBS_HASSTRINGS so that the list still stores the texts Item reads back.
TListBox::TListBox(TForm &form, HWND parent, int left, int top, int width, int height, TStyle style)
    : TControl(form, parent, "LISTBOX",
               LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP |
                   (style == lbSorted ? LBS_SORT : 0) |
                   (style == lbOwnerDrawFixed ? LBS_OWNERDRAWFIXED | LBS_HASSTRINGS : 0),
               WS_EX_CLIENTEDGE, left, top, width, height) {}

int TListBox::Count() const {
    return static_cast<int>(SendMessageA(Handle(), LB_GETCOUNT, 0, 0));
}

std::string TListBox::Item(int index) const {
    return ItemText(Handle(), LB_GETTEXTLEN, LB_GETTEXT, index);
}

int TListBox::AddItem(const std::string &text, LPARAM data) {
    const auto index =
        static_cast<int>(SendMessageA(Handle(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
    if (index < 0)
        throw Exception("Cannot add a list item");
    SendMessageA(Handle(), LB_SETITEMDATA, static_cast<WPARAM>(index), data);
    return index;
}

LPARAM TListBox::ItemData(int index) const {
    return SendMessageA(Handle(), LB_GETITEMDATA, static_cast<WPARAM>(index), 0);
}

void TListBox::Clear() {
    SendMessageA(Handle(), LB_RESETCONTENT, 0, 0);
}

void TListBox::SetItemsText(const std::string &text) {
    // Redraw stays off for the whole refill. EndUpdate turns it back on and invalidates the list
    // once.
    BeginUpdate();
    Clear();
    size_t start = 0;
    // Lines end at CR, LF or CR LF, because one CR and then one LF are skipped. "a\r\n\r\nb" gives
    // "a", "" and "b", and a final line end adds no empty item.
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        AddItem(text.substr(start, end - start));
        start = end;
        if (start < text.size() && text[start] == '\r')
            ++start;
        if (start < text.size() && text[start] == '\n')
            ++start;
    }
    EndUpdate();
}

int TListBox::ItemIndex() const {
    return static_cast<int>(SendMessageA(Handle(), LB_GETCURSEL, 0, 0));
}

void TListBox::SetItemIndex(int index) {
    SendMessageA(Handle(), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void TListBox::SetItemHeight(int height) {
    // MAKELPARAM puts the height in the low word, where the message takes the height of a fixed
    // item.
    SendMessageA(Handle(), LB_SETITEMHEIGHT, 0, MAKELPARAM(height, 0));
}

void TListBox::BeginUpdate() {
    SendMessageA(Handle(), WM_SETREDRAW, FALSE, 0);
}

void TListBox::EndUpdate() {
    SendMessageA(Handle(), WM_SETREDRAW, TRUE, 0);
    InvalidateRect(Handle(), nullptr, TRUE);
}

bool TListBox::Command(WORD code) {
    // An event without a handler reports the code as unhandled.
    if (code == LBN_SELCHANGE && OnClick) {
        OnClick();
        return true;
    }
    if (code == LBN_DBLCLK && OnDblClick) {
        OnDblClick();
        return true;
    }
    return false;
}

// The drop-down height is eight times the field: a height of 21 gives the window 168 pixels, most
// of it for the list below the selection field.
TComboBox::TComboBox(TForm &form, HWND parent, int left, int top, int width, int height, bool ownerDraw)
    : TControl(form, parent, "COMBOBOX",
               CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP |
                   (ownerDraw ? CBS_OWNERDRAWFIXED | CBS_HASSTRINGS : 0),
               0, left, top, width,
               // The height given to the system includes the dropped-down list.
               height * 8) {}

int TComboBox::Count() const {
    return static_cast<int>(SendMessageA(Handle(), CB_GETCOUNT, 0, 0));
}

std::string TComboBox::Item(int index) const {
    return ItemText(Handle(), CB_GETLBTEXTLEN, CB_GETLBTEXT, index);
}

int TComboBox::AddItem(const std::string &text, LPARAM data) {
    const auto index =
        static_cast<int>(SendMessageA(Handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
    if (index < 0)
        throw Exception("Cannot add a list item");
    SendMessageA(Handle(), CB_SETITEMDATA, static_cast<WPARAM>(index), data);
    return index;
}

LPARAM TComboBox::ItemData(int index) const {
    return SendMessageA(Handle(), CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
}

void TComboBox::Clear() {
    SendMessageA(Handle(), CB_RESETCONTENT, 0, 0);
}

int TComboBox::ItemIndex() const {
    return static_cast<int>(SendMessageA(Handle(), CB_GETCURSEL, 0, 0));
}

void TComboBox::SetItemIndex(int index) {
    SendMessageA(Handle(), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void TComboBox::SetItemHeight(int height) {
    // Both the selection field (-1) and the items.
    SendMessageA(Handle(), CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), height);
    // Index 0 sets the item height, which every item of a fixed owner-drawn list shares.
    SendMessageA(Handle(), CB_SETITEMHEIGHT, 0, height);
}

bool TComboBox::Command(WORD code) {
    // A selection change is reported as handled only when OnClick is set.
    if (code != CBN_SELCHANGE || !OnClick)
        return false;
    OnClick();
    return true;
}

TCheckBox::TCheckBox(TForm &form, HWND parent, int left, int top, int width, int height)
    : TControl(form, parent, "BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, 0, left, top, width, height) {}

bool TCheckBox::Checked() const {
    return SendMessageA(Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TCheckBox::SetChecked(bool checked) {
    SendMessageA(Handle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool TCheckBox::Command(WORD code) {
    if (code != BN_CLICKED)
        return false;
    if (OnClick)
        OnClick();
    return true;
}

// Only the first button of a group gets WS_GROUP and WS_TABSTOP. Tab then stops once per group,
// and the auto style unchecks the other buttons of the group.
TRadioButton::TRadioButton(TForm &form, HWND parent, int left, int top, int width, int height,
                           bool firstOfGroup)
    : TControl(form, parent, "BUTTON", BS_AUTORADIOBUTTON | (firstOfGroup ? WS_GROUP | WS_TABSTOP : 0), 0,
               left, top, width, height) {}

bool TRadioButton::Checked() const {
    return SendMessageA(Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TRadioButton::SetChecked(bool checked) {
    SendMessageA(Handle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool TRadioButton::Command(WORD code) {
    if (code != BN_CLICKED)
        return false;
    if (OnClick)
        OnClick();
    return true;
}

LRESULT TCustomControl::ControlProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    // Erasing is skipped because PaintTo covers the whole client area, so an erase first would
    // only flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        TPaintScope paint(Handle());
        PaintTo(paint.DC);
        return 0;
    }
    // WM_PRINTCLIENT draws the same picture into the given context, without BeginPaint.
    case WM_PRINTCLIENT:
        PaintTo(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_SETTEXT:
    case WM_ENABLE:
    // These messages change what is drawn. The default handling applies the change first, and then
    // the window is invalidated.
    case WM_SIZE: {
        const LRESULT result = TControl::ControlProc(msg, wParam, lParam);
        Invalidate();
        return result;
    }
    default:
        return TControl::ControlProc(msg, wParam, lParam);
    }
}

TPaintBox::TPaintBox(TForm &form, HWND parent, int left, int top, int width, int height)
    : TCustomControl(form, parent, 0, 0, left, top, width, height) {}

void TPaintBox::PaintTo(HDC dc) {
    const RECT rect = ClientRect();
    // Without a colour set, the background is the button face colour.
    FillSolid(dc, rect, Color() == CLR_INVALID ? SysColor(COLOR_BTNFACE) : Color());
    // The fill comes first, outside the saved state. TSavedDC then undoes the font selection and
    // the transparent mode when PaintTo returns, so OnPaint may change the context freely.
    TSavedDC saved(dc);
    SelectObject(dc, Form().Font());
    SetBkMode(dc, TRANSPARENT);
    if (OnPaint)
        OnPaint(dc, rect);
}

TBevel::TBevel(TForm &form, HWND parent, int left, int top, int width, int height)
    : TCustomControl(form, parent, 0, 0, left, top, width, height) {}

void TBevel::PaintTo(HDC dc) {
    RECT rect = ClientRect();
    FillSolid(dc, rect, SysColor(COLOR_BTNFACE));
    // Only the top edge of the etched frame is drawn, which gives a single line.
    DrawEdge(dc, &rect, EDGE_ETCHED, BF_TOP);
}

TPanel::TPanel(TForm &form, HWND parent, int left, int top, int width, int height)
    : TControl(form, parent, nullptr, WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, left, top, width, height) {}

LRESULT TPanel::ControlProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT routed = 0;
    // The messages about children (commands, owner drawing, colours) go first to the child's
    // object, and only what it leaves reaches the panel's own handling.
    if (RouteToControl(msg, wParam, lParam, routed))
        return routed;
    switch (msg) {
    case WM_ERASEBKGND: {
        RECT rect = ClientRect();
        FillSolid(reinterpret_cast<HDC>(wParam), rect, SysColor(COLOR_BTNFACE));
        return 1;
    }
    case WM_CLOSE:
        // A control asking its parent to close means the form.
        PostMessageA(Form().Handle(), WM_CLOSE, 0, 0);
        return 0;
    case WM_COMMAND:
    case DM_GETDEFID:
        // What a page's controls do not handle is for the form (Enter, Esc, the default button).
        return SendMessageA(Form().Handle(), msg, wParam, lParam);
    default:
        return TControl::ControlProc(msg, wParam, lParam);
    }
}

TNotebook::TNotebook(TForm &form, HWND parent, int left, int top, int width, int height, int pageCount)
    : TControl(form, parent, nullptr, WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, left, top, width, height) {
    for (int i = 0; i < pageCount; ++i) {
        // Each page fills the notebook and starts hidden. Current is -1 until SetPageIndex(0)
        // shows the first page.
        Pages.push_back(std::make_unique<TPanel>(form, Handle(), 0, 0, width, height));
        Pages.back()->SetVisible(false);
    }
    SetPageIndex(0);
}

void TNotebook::SetPageIndex(int index) {
    // The current page and indices out of range are ignored, so a notebook with no pages keeps
    // Current at -1.
    if (index == Current || index < 0 || index >= PageCount())
        return;
    // The page that comes shows before the one that goes hides, so nothing flickers through.
    Pages[static_cast<size_t>(index)]->SetVisible(true);
    if (Current >= 0)
        Pages[static_cast<size_t>(Current)]->SetVisible(false);
    Current = index;
}

LRESULT TNotebook::ControlProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT routed = 0;
    if (RouteToControl(msg, wParam, lParam, routed))
        return routed;
    // The pages cover the notebook, so its own background is never erased.
    if (msg == WM_ERASEBKGND)
        return 1;
    return TControl::ControlProc(msg, wParam, lParam);
}
