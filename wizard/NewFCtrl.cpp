/*
 * Provides owner-drawn drive and folder pickers, the bitmap list that paints their pictures, a
 * label that shortens a path to its width, and the path helpers they share. The drive combo box
 * and the directory list box point at each other through List and DriveCombo. Choosing a drive in
 * the combo calls the list's DriveChange. Opening a folder in the list moves the combo's drive
 * first, then enters the folder. Both work on the process's current directory: paths are resolved
 * by changing into them and reading the result back, so Dir always holds the system's spelling of
 * where the list stands.
 */
#include "wizard/NewFCtrl.h"

#include <algorithm>

#include "common/CmnFunc2.h"
#include "common/SysDll.h"

#include <winnetwk.h>
#include "startup/Main.h"
#include "ui/Canvas.h"

namespace {

// Each item's stored kind is used as the index into the images loaded from these names, so the
// order follows the dk kinds; the folder names below follow the fk kinds in the same way.
const char *const DriveImageNames[] = {"NFC_FLOPPY", "NFC_HARD", "NFC_NETWORK", "NFC_CDROM", "NFC_RAM"};
const char *const FolderImageNames[] = {"NFC_CLOSEDFOLDER", "NFC_OPENFOLDER", "NFC_CURRENTFOLDER"};

// Path texts are ANSI: a separator is a backslash (or colon) byte that is not the trail byte of a
// double-byte character.
size_t NextCharPos(const std::string &s, size_t i) {
    // A lead byte that is the string's last byte counts as a character of one byte, so the scan
    // never steps past size().
    if (IsDBCSLeadByte(static_cast<BYTE>(s[i])) && i + 1 < s.size())
        return i + 2;
    return i + 1;
}

size_t FindSeparator(const std::string &s, size_t from = 0) {
    // from has to fall on a character start; a start inside a double-byte character could take its
    // trail byte for a backslash.
    for (size_t i = from; i < s.size(); i = NextCharPos(s, i))
        if (s[i] == '\\')
            return i;
    return std::string::npos;
}

// Position just after the last backslash or colon; 0 when there is none.
size_t NameStart(const std::string &path) {
    size_t start = 0;
    // For "C:\a\b.txt" the last backslash is at 4, so the name starts at 5; for "C:x" it starts at
    // 2, after the colon.
    for (size_t i = 0; i < path.size(); i = NextCharPos(path, i))
        if (path[i] == '\\' || path[i] == ':')
            start = i + 1;
    return start;
}

bool EndsWithBackslash(const std::string &s) {
    return !s.empty() && s.back() == '\\';
}

// "C:" for a drive path, "\\server\share" for a network path, "" otherwise.
std::string DrivePart(const std::string &path) {
    if (path.size() >= 2 && path[1] == ':')
        return path.substr(0, 2);
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        // For "\\srv\share\dir" the server's backslash is at 5 and the share's at 11, giving
        // "\\srv\share"; with no backslash after the share, substr(0, npos) keeps the whole path.
        const size_t server = FindSeparator(path, 2);
        // "\\srv" with nothing after the server is its own drive part.
        if (server == std::string::npos)
            return path;
        const size_t share = FindSeparator(path, server + 1);
        return path.substr(0, share);
    }
    return {};
}

std::string CurrentDir() {
    std::string dir(MAX_PATH, '\0');
    for (;;) {
        // A buffer that is too small gets back the size needed, terminator included, so the loop
        // grows it and asks again; a success answers the length without the terminator, which is
        // always below the buffer's size.
        const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(dir.size()), dir.data());
        // A failure gives an empty string, which the callers read as no drive letter.
        if (length == 0)
            return {};
        if (length < dir.size()) {
            dir.resize(length);
            return dir;
        }
        dir.resize(length + 1);
    }
}

// Switches the system's "drive not ready" box off: a failure here reaches the caller as an error.
class TNoCriticalErrorBoxes {
public:
    // SetErrorMode answers the mode it replaces, which is kept to put back.
    TNoCriticalErrorBoxes() : Old(SetErrorMode(SEM_FAILCRITICALERRORS)) {}
    TNoCriticalErrorBoxes(const TNoCriticalErrorBoxes &) = delete;
    TNoCriticalErrorBoxes &operator=(const TNoCriticalErrorBoxes &) = delete;
    // The previous mode comes back on every exit from the scope, also when the guarded call
    // throws.
    ~TNoCriticalErrorBoxes() { SetErrorMode(Old); }

private:
    UINT Old;
};

void ChangeDir(const std::string &dir) {
    TNoCriticalErrorBoxes noBoxes;
    // A failed change throws with the system's error instead of answering, so SetDirectory and
    // DriveChange stop before Dir or the list change.
    if (!SetCurrentDirectoryA(dir.c_str()))
        RaiseLastInOutError();
}

std::string LowerCase(std::string s) {
    if (!s.empty())
        CharLowerBuffA(s.data(), static_cast<DWORD>(s.size()));
    return s;
}

std::string UpperCase(std::string s) {
    if (!s.empty())
        CharUpperBuffA(s.data(), static_cast<DWORD>(s.size()));
    return s;
}

// A name read for a drive shows in the case of the drive's letter.
std::string InLetterCase(const std::string &text, char letter) {
    // Bytes above 96 count as lower case: drive 'c' shows its label in lower case, 'C' in upper
    // case.
    return static_cast<unsigned char>(letter) > 96 ? LowerCase(text) : UpperCase(text);
}

char UpCase(char c) {
    // Only ASCII letters change here, which is all a drive letter needs, unlike the system
    // conversion of UpperCase.
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char LowCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

int FontCharHeight(HFONT font) {
    // The height of "0" in the control's font, or in the stock GUI font when none is set, measured
    // on a screen DC.
    const HDC dc = GetDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
    SIZE size{};
    GetTextExtentPoint32A(dc, "0", 1, &size);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return size.cy;
}

COLORREF BackgroundOf(const TControl &control) {
    // CLR_INVALID stands for no colour of its own; the list then draws on the system's window
    // colour.
    return control.Color() == CLR_INVALID ? GetSysColor(COLOR_WINDOW) : ColorToRGB(control.Color());
}

// One item of the drive or directory list: the background of its state, the picture at imageLeft
// (vertically centred) and the text 4 pixels after the picture, or after 16 pixels when it has none.
void PaintListItem(const DRAWITEMSTRUCT &item, HFONT font, COLORREF background, TNewImageList &images,
                   int kind, int imageLeft, const std::string &text) {
    const HDC dc = item.hDC;
    TSavedDC saved(dc);
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    // Prepare recolours the pictures only when one of the two colours differs from its last call.
    images.Prepare(background, GetSysColor(COLOR_HIGHLIGHT));
    RECT rect = item.rcItem;
    FillSolid(dc, rect, selected ? GetSysColor(COLOR_HIGHLIGHT) : background);
    // itemID -1 is an empty list drawn for its focus: only the background and the focus rectangle
    // are painted.
    if (item.itemID != static_cast<UINT>(-1)) {
        // Without a picture the text still starts as if one 16 pixels wide were there, so texts
        // with and without pictures line up.
        int imageWidth = 16;
        if (images.Exists(kind)) {
            imageWidth = images.Width(kind);
            images.Draw(dc, kind, selected, rect.left + imageLeft,
                        (rect.top + rect.bottom - images.Height(kind)) / 2);
        }
        // With imageLeft 4 and a 16-pixel picture the text starts 24 pixels from the item's left
        // edge.
        RECT textRect{rect.left + imageLeft + imageWidth + 4, rect.top, rect.right, rect.bottom};
        if (font)
            SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor((item.itemState & ODS_DISABLED) ? COLOR_GRAYTEXT
                                     : selected                      ? COLOR_HIGHLIGHTTEXT
                                                                     : COLOR_WINDOWTEXT));
        DrawTextIn(dc, text, textRect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    if (item.itemState & ODS_FOCUS)
        DrawFocusRect(dc, &rect);
}

// mpr.dll is not one of the DLLs the loader always takes from the system directory, so it is loaded
// from there by its full path, once, and only when a network drive is listed.
decltype(&WNetGetConnectionA) WNetGetConnectionFunc() {
    static const TSysDll mpr("mpr.dll");
    // func stays null when the DLL or the function cannot be found; NetworkName checks for that
    // and falls back.
    static const auto func = mpr.Find<decltype(WNetGetConnectionA)>("WNetGetConnectionA");
    return func;
}

} // namespace

// ---------------------------------------------------------------------------------------------------

TNewImageList::TNewImageList(const char *const *names, int count) : Images(static_cast<size_t>(count)) {
    // The pictures come from the program's own resources; on IsWindows4 each name gets "95"
    // appended, as "NFC_HARD95".
    const HMODULE module = GetModuleHandleA(nullptr);
    const HDC screen = GetDC(nullptr);
    for (int i = 0; i < count; ++i) {
        const std::string name = std::string(names[i]) + (IsWindows4 ? "95" : "");
        TGdiObject bitmap(LoadImageA(module, name.c_str(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
        BITMAP info{};
        // A missing or empty bitmap leaves its slot without pixels, which Exists reports as no
        // picture; the other images still load.
        if (!bitmap || !GetObjectA(bitmap.Get(), sizeof info, &info) || info.bmWidth <= 0 ||
            info.bmHeight <= 0)
            continue;
        TImage &image = Images[static_cast<size_t>(i)];
        BITMAPINFO format{};
        format.bmiHeader.biSize = sizeof format.bmiHeader;
        format.bmiHeader.biWidth = info.bmWidth;
        // A negative height asks for the rows top-down, so Pixels[0] is the top-left pixel, and 32
        // bits give one uint32_t per pixel.
        format.bmiHeader.biHeight = -info.bmHeight;
        format.bmiHeader.biPlanes = 1;
        format.bmiHeader.biBitCount = 32;
        format.bmiHeader.biCompression = BI_RGB;
        image.Pixels.resize(static_cast<size_t>(info.bmWidth) * static_cast<size_t>(info.bmHeight));
        // GetDIBits answers the number of rows copied; anything short of all rows drops the image.
        if (GetDIBits(screen, static_cast<HBITMAP>(bitmap.Get()), 0, static_cast<UINT>(info.bmHeight),
                      image.Pixels.data(), &format, DIB_RGB_COLORS) != info.bmHeight) {
            image.Pixels.clear();
            continue;
        }
        image.Width = info.bmWidth;
        image.Height = info.bmHeight;
    }
    ReleaseDC(nullptr, screen);
}

bool TNewImageList::Exists(int kind) const {
    return kind >= 0 && kind < static_cast<int>(Images.size()) &&
           !Images[static_cast<size_t>(kind)].Pixels.empty();
}

int TNewImageList::Width(int kind) const {
    return Exists(kind) ? Images[static_cast<size_t>(kind)].Width : 0;
}

int TNewImageList::Height(int kind) const {
    return Exists(kind) ? Images[static_cast<size_t>(kind)].Height : 0;
}

void TNewImageList::Prepare(COLORREF normal, COLORREF selected) {
    // This runs on every item's paint, so a call with the same two colours returns at once instead
    // of rebuilding every bitmap.
    if (normal == NormalColor && selected == SelectedColor)
        return;
    NormalColor = normal;
    SelectedColor = selected;
    // The bottom-left pixel's colour is the picture's transparent colour: it becomes the colour the
    // picture is drawn on.
    const auto recolour = [](const TImage &image, COLORREF color) {
        BITMAPINFO format{};
        format.bmiHeader.biSize = sizeof format.bmiHeader;
        format.bmiHeader.biWidth = image.Width;
        format.bmiHeader.biHeight = -image.Height;
        format.bmiHeader.biPlanes = 1;
        format.bmiHeader.biBitCount = 32;
        format.bmiHeader.biCompression = BI_RGB;
        void *bits = nullptr;
        TGdiObject bitmap(CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0));
        if (!bitmap || !bits)
            return TGdiObject();
        // Rows are top-down, so index (Height - 1) * Width is the first pixel of the bottom row;
        // the top byte is masked off on both sides of the comparison.
        const uint32_t transparent =
            image.Pixels[static_cast<size_t>(image.Height - 1) * image.Width] & 0xFFFFFF;
        // COLORREF keeps red in its low byte and a 32-bit DIB pixel keeps blue there, so the bytes
        // are swapped: RGB(255, 0, 0) becomes 0xFF0000.
        const uint32_t replacement = (static_cast<uint32_t>(GetRValue(color)) << 16) |
                                     (static_cast<uint32_t>(GetGValue(color)) << 8) | GetBValue(color);
        auto *out = static_cast<uint32_t *>(bits);
        for (size_t i = 0; i < image.Pixels.size(); ++i)
            out[i] = (image.Pixels[i] & 0xFFFFFF) == transparent ? replacement : image.Pixels[i];
        GdiFlush();
        return bitmap;
    };
    for (TImage &image : Images) {
        if (image.Pixels.empty())
            continue;
        image.Normal = recolour(image, normal);
        // Each picture keeps one copy for the normal and one for the selected background, so Draw
        // needs no colour work.
        image.Selected = recolour(image, selected);
    }
}

void TNewImageList::Draw(HDC dc, int kind, bool selected, int x, int y) const {
    if (!Exists(kind))
        return;
    const TImage &image = Images[static_cast<size_t>(kind)];
    // Before the first Prepare both copies are empty, and nothing is drawn.
    const HGDIOBJ bitmap = (selected ? image.Selected : image.Normal).Get();
    if (!bitmap)
        return;
    const HDC memory = CreateCompatibleDC(dc);
    if (!memory)
        return;
    const HGDIOBJ old = SelectObject(memory, bitmap);
    // SRCCOPY copies the whole rectangle: the picture looks transparent only because Prepare
    // painted its key colour in the background's colour.
    BitBlt(dc, x, y, image.Width, image.Height, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
}

// ---------------------------------------------------------------------------------------------------

TNewDriveComboBox::TNewDriveComboBox(TForm &form, HWND parent, int left, int top, int width, int height)
    : TComboBox(form, parent, left, top, width, height, true), Images(DriveImageNames, 5) {
    const std::string current = CurrentDir();
    // The starting drive is the current directory's; when the current directory is a network path,
    // DriveLetter is 0 and no item is chosen.
    DriveLetter = current.size() >= 2 && current[1] == ':' ? current[0] : 0;
    UpdateItemHeight();
    BuildList();
    SetDrive(DriveLetter);
}

TNewDriveComboBox::~TNewDriveComboBox() {
    // The linked list keeps a pointer back to this combo; clearing it stops the list from calling
    // a destroyed object.
    if (List)
        List->DriveCombo = nullptr;
}

void TNewDriveComboBox::UpdateItemHeight() {
    // Items are never lower than 16 pixels, whatever the font.
    SetItemHeight(std::max(16, FontCharHeight(Font())));
}

void TNewDriveComboBox::BuildList() {
    Clear();
    const DWORD drives = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        // Bit 0 of the mask stands for A and bit 25 for Z.
        if (!(drives & (1u << i)))
            continue;
        char letter = static_cast<char>('a' + i);
        const char root[] = {letter, ':', '\\', '\0'};
        const UINT type = GetDriveTypeA(root);
        // The letter stays lower case unless Case asks for upper, and each label is cased after it
        // by InLetterCase.
        if (Case == tcUpperCase)
            letter = UpCase(letter);
        const std::string prefix = std::string(1, letter) + ": ";
        switch (type) {
        case DRIVE_REMOVABLE:
            // No label is read: that would touch the floppy drive.
            AddItem(std::string(1, letter) + ":", dkRemovable);
            break;
        case DRIVE_REMOTE:
            // The network name is shown, or the volume label when there is none.
            AddItem(prefix + NetworkName(letter), dkNetwork);
            break;
        case DRIVE_CDROM:
            AddItem(prefix + VolumeLabel(letter), dkCDROM);
            break;
        case DRIVE_RAMDISK:
            AddItem(prefix + VolumeLabel(letter), dkRAM);
            break;
        default:
            // Fixed disks and every other type, unknown ones and those without a root included,
            // show as hard disks.
            AddItem(prefix + VolumeLabel(letter), dkFixed);
            break;
        }
    }
}

void TNewDriveComboBox::SetDrive(char letter) {
    // With an item chosen and the same letter, ignoring case, nothing changes and OnChange does
    // not fire; with no item chosen the letter is set again, which is how the constructor selects
    // its first drive.
    if (ItemIndex() >= 0 && UpCase(letter) == UpCase(DriveLetter))
        return;
    const char old = DriveLetter;
    try {
        if (letter) {
            // tcLowerCase stores the letter in lower case and every other case in upper case: 'D'
            // becomes 'd' under tcLowerCase.
            DriveLetter = Case == tcLowerCase ? LowCase(UpCase(letter)) : UpCase(letter);
            int found = -1;
            // The first item whose text starts with the letter and a colon is chosen; found stays
            // -1 when the drive is no longer listed.
            for (int i = 0, count = Count(); i < count && found < 0; ++i) {
                const std::string text = Item(i);
                if (text.size() >= 2 && UpCase(text[0]) == UpCase(DriveLetter) && text[1] == ':')
                    found = i;
            }
            SetItemIndex(found);
        } else {
            DriveLetter = 0;
            SetItemIndex(-1);
        }
        // The linked list enters the new drive and may throw when it cannot; OnChange then does
        // not fire.
        if (List)
            List->DriveChange(DriveLetter);
        if (OnChange)
            OnChange();
    } catch (...) {
        // Only the letter is put back; the item index already set stays as it is.
        DriveLetter = old;
        throw;
    }
}

void TNewDriveComboBox::SetTextCase(TNewTextCase textCase) {
    if (textCase == Case)
        return;
    Case = textCase;
    // Rebuilding puts every letter and label in the new case and leaves no item chosen, so
    // SetDrive selects the same drive again in that case.
    BuildList();
    SetDrive(DriveLetter);
}

void TNewDriveComboBox::SetDirList(TNewDirectoryListBox *list) {
    if (list == List)
        return;
    // Links stay one to one: the old list is released, and a list already tied to another combo is
    // taken from it.
    if (List)
        List->DriveCombo = nullptr;
    if (list && list->DriveCombo)
        list->DriveCombo->List = nullptr;
    List = list;
    if (List)
        List->DriveCombo = this;
}

bool TNewDriveComboBox::Command(WORD code) {
    if (code != CBN_SELCHANGE)
        return TComboBox::Command(code);
    // OnClick fires on every selection change, before the drive is switched, even when the switch
    // then fails.
    if (OnClick)
        OnClick();
    const int index = ItemIndex();
    if (index >= 0) {
        const std::string text = Item(index);
        try {
            // An empty item text passes 0, which clears the drive.
            SetDrive(text.empty() ? '\0' : text[0]);
        } catch (...) {
            // The drive could not be entered: nothing is shown as chosen, and the error goes on to
            // the window procedure's error display.
            SetItemIndex(-1);
            throw;
        }
    }
    return true;
}

bool TNewDriveComboBox::DrawItem(const DRAWITEMSTRUCT &item) {
    const bool isItem = item.itemID != static_cast<UINT>(-1);
    const int kind = isItem ? static_cast<int>(ItemData(static_cast<int>(item.itemID))) : -1;
    // Drive pictures all start 4 pixels from the left; the kind is -1 when there is no item, which
    // draws no picture.
    PaintListItem(item, Font(), BackgroundOf(*this), Images, kind, 4,
                  isItem ? Item(static_cast<int>(item.itemID)) : std::string());
    return true;
}

LRESULT TNewDriveComboBox::ControlProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_SETFONT) {
        // The base procedure takes the font first; only after that does Font() report it, so the
        // item height follows the new font.
        const LRESULT result = TComboBox::ControlProc(msg, wParam, lParam);
        UpdateItemHeight();
        return result;
    }
    return TComboBox::ControlProc(msg, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------------

TNewDirectoryListBox::TNewDirectoryListBox(TForm &form, HWND parent, int left, int top, int width, int height)
    : TListBox(form, parent, left, top, width, height, lbOwnerDrawFixed), Dir(CurrentDir()),
      Images(FolderImageNames, 3) {
    // Dir starts as the process's current directory.
    UpdateItemHeight();
    BuildList();
}

TNewDirectoryListBox::~TNewDirectoryListBox() {
    if (DriveCombo)
        DriveCombo->List = nullptr;
}

void TNewDirectoryListBox::UpdateItemHeight() {
    // Folder items are never lower than 15 pixels.
    SetItemHeight(std::max(15, FontCharHeight(Font())));
}

void TNewDirectoryListBox::BuildList() {
    BeginUpdate();
    // EndUpdate runs however the build ends, also on the early return below, which leaves the list
    // empty.
    TScopeExit endUpdate([this] { EndUpdate(); });
    Clear();
    const std::string root = DrivePart(Dir) + "\\";
    DWORD flags = 0;
    {
        TNoCriticalErrorBoxes noBoxes;
        // A volume that cannot be read, such as a drive with no disk, leaves the list empty
        // without a system error box.
        if (!GetVolumeInformationA(root.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0))
            return;
    }
    // A case-sensitive volume counts as keeping the case too.
    PreserveCase = (flags & (FILE_CASE_PRESERVED_NAMES | FILE_CASE_SENSITIVE_SEARCH)) != 0;
    CaseSensitive = (flags & FILE_CASE_SENSITIVE_SEARCH) != 0;

    std::string rest;
    int level = 0;
    // For "\\srv\share\a\b" the root item is "\\srv\share\" and rest is "a\b", so the folder parts
    // start at level 1; with an empty rest the root itself is the current item.
    if (root.size() >= 2 && root[0] == '\\' && root[1] == '\\') {
        rest = Dir.size() > root.size() ? Dir.substr(root.size()) : std::string();
        AddItem(root, rest.empty() ? fkCurrent : fkOpen);
        level = 1;
    } else {
        rest = Dir;
    }
    if (!rest.empty()) {
        // A rest ending in a backslash is a root such as "C:\" and goes in whole as the current
        // item.
        if (!EndsWithBackslash(rest)) {
            // For "C:\Win\Sys" this adds "C:\" and "Win" as open folders, and then "Sys" as the
            // current one.
            for (size_t sep; (sep = FindSeparator(rest)) != std::string::npos;) {
                // The first part of a drive path becomes the root, "X:\".
                std::string part = rest.substr(0, sep) + (level == 0 ? "\\" : "");
                rest.erase(0, sep + 1);
                AddItem(part, fkOpen);
                ++level;
            }
        }
        AddItem(rest, fkCurrent);
    }
    // The current folder is the last of the path's items; the subfolders come after it, and it is
    // selected once they are in.
    const int current = Count() - 1;

    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    TFindHandle find(FindFirstFileA(JoinPath(Dir, "*.*").c_str(), &found));
    if (find) {
        do {
            const std::string name = found.cFileName;
            // Every entry of Dir is read; only directories other than "." and ".." are kept.
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != "." && name != "..")
                names.push_back(name);
        } while (FindNextFileA(find.Get(), &found));
    }
    // Sorted by the user's locale, ignoring case; names equal but for case have no fixed order
    // among themselves.
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) ==
               CSTR_LESS_THAN;
    });
    for (const std::string &name : names)
        AddItem(name, fkClosed);
    // Drawing is resumed before the current item is selected.
    endUpdate.Release();
    EndUpdate();
    // Before the window exists there is nothing to select.
    if (Handle())
        SetItemIndex(current);
}

std::string TNewDirectoryListBox::DisplayCase(const std::string &text) const {
    // Short upper-case names from volumes that do not keep the case show in lower case.
    if (PreserveCase && (EndsWithBackslash(text) || text != UpperCase(text)))
        return text;
    return CaseSensitive ? text : LowerCase(text);
}

std::string TNewDirectoryListBox::GetItemPath(int index) const {
    if (index < 0 || index >= Count())
        return {};
    const std::string drive = DrivePart(Dir);
    // Item 0 is always the root, of a drive or of a network share.
    if (index == 0)
        return drive + "\\";
    switch (ItemData(index)) {
    case fkClosed:
        return JoinPath(Dir, Item(index));
    case fkCurrent:
        return Dir;
    default: {
        // An ancestor: the path up to the (index + 1)-th backslash after the drive part.
        const std::string rest = Dir.substr(drive.size());
        size_t end = std::string::npos;
        // For "C:\Win\Sys\Drv" and index 1, rest is "\Win\Sys\Drv", its second backslash is at 4,
        // and the path is "C:\Win".
        for (int n = 0, from = 0; n <= index; ++n) {
            end = FindSeparator(rest, static_cast<size_t>(from));
            if (end == std::string::npos)
                break;
            from = static_cast<int>(end) + 1;
        }
        return drive + rest.substr(0, end);
    }
    }
}

void TNewDirectoryListBox::SetDirectory(const std::string &path) {
    if (path.empty())
        return;
    // A path equal to Dir, ignoring case unless the volume is case sensitive, changes nothing and
    // fires no OnChange.
    if (CaseSensitive ? path == Dir : lstrcmpiA(path.c_str(), Dir.c_str()) == 0)
        return;
    char drive = 0;
    std::string dir, file;
    // ProcessPath resolves the path against the current directory, which it puts back, into a
    // drive letter, a directory without that letter, and a file part.
    ProcessPath(path, drive, dir, file);
    if (Dir.empty() || Dir[0] != drive) {
        // The drive moves first; this list is rebuilt once, below, and not for the drive's change.
        InSetDir = true;
        TScopeExit clear([this] { InSetDir = false; });
        if (DriveCombo)
            DriveCombo->SetDrive(drive);
        else
            DriveChange(drive);
    }
    // dir has no drive letter, as "\Win", and the system takes it on the current drive; entering
    // Dir first puts the right drive in place.
    SetCurrentDirectoryA(Dir.c_str());
    ChangeDir(dir);
    // Dir is read back from the system rather than taken from the text given.
    Dir = CurrentDir();
    BuildList();
    // The label shows the new Dir and OnChange fires.
    Change();
}

void TNewDirectoryListBox::DriveChange(char letter) {
    // Same drive, ignoring case: nothing to do. With a network Dir its first byte is a backslash,
    // so any letter counts as a change.
    if (UpCase(Dir.empty() ? '\0' : Dir[0]) == UpCase(letter))
        return;
    if (letter) {
        // Some systems keep the letter's case in the current directory; the lists show it as "C:".
        ChangeDir(std::string(1, UpCase(letter)) + ":");
        Dir = CurrentDir();
    }
    if (!InSetDir) {
        BuildList();
        Change();
    }
}

void TNewDirectoryListBox::OpenCurrent() {
    // With no item selected GetItemPath gives "", which SetDirectory ignores.
    SetDirectory(GetItemPath(ItemIndex()));
}

void TNewDirectoryListBox::Change() {
    if (DirLabel)
        DirLabel->SetText(Dir);
    if (OnChange)
        OnChange();
}

bool TNewDirectoryListBox::Command(WORD code) {
    // The base handles every notification first; a double-click then opens the selected item.
    const bool handled = TListBox::Command(code);
    if (code != LBN_DBLCLK)
        return handled;
    OpenCurrent();
    return true;
}

bool TNewDirectoryListBox::DrawItem(const DRAWITEMSTRUCT &item) {
    const bool isItem = item.itemID != static_cast<UINT>(-1);
    const int index = static_cast<int>(item.itemID);
    const int kind = isItem ? static_cast<int>(ItemData(index)) : -1;
    // Subdirectories sit one step deeper than the current directory.
    const int indent = kind == fkClosed ? DirLevel(Dir) * 4 + 4 : index * 4 + 4;
    PaintListItem(item, Font(), BackgroundOf(*this), Images, kind, indent,
                  isItem ? DisplayCase(Item(index)) : std::string());
    return true;
}

LRESULT TNewDirectoryListBox::ControlProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_GETDLGCODE: {
        // Enter opens the selected directory instead of pressing the dialog's default button.
        const LRESULT code = TListBox::ControlProc(msg, wParam, lParam);
        // lParam is the message being asked about, and may be null.
        const auto *keyMsg = reinterpret_cast<const MSG *>(lParam);
        if (keyMsg && (keyMsg->message == WM_KEYDOWN || keyMsg->message == WM_CHAR) &&
            keyMsg->wParam == VK_RETURN)
            return code | DLGC_WANTMESSAGE;
        return code;
    }
    case WM_CHAR:
        // The Enter key the list asked for above opens the selected item.
        if (wParam == VK_RETURN) {
            OpenCurrent();
            return 0;
        }
        break;
    case WM_SETFONT: {
        // As for the drive combo, the item height follows only once the base has taken the font.
        const LRESULT result = TListBox::ControlProc(msg, wParam, lParam);
        UpdateItemHeight();
        return result;
    }
    default:
        break;
    }
    return TListBox::ControlProc(msg, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------------

TNewPathLabel::TNewPathLabel(TForm &form, HWND parent, int left, int top, int width, int height)
    : TCustomControl(form, parent, 0, 0, left, top, width, height) {}

void TNewPathLabel::PaintTo(HDC dc) {
    TSavedDC saved(dc);
    // The label's own font, or the form's when it has none.
    SelectObject(dc, Font() ? Font() : Form().Font());
    RECT rect = ClientRect();
    // Measured in the font it is drawn with.
    const std::string text = MinimizeName(Text(), dc, rect.right - rect.left);
    // With no colour of its own the label draws on the button-face colour.
    FillSolid(dc, rect, Color() == CLR_INVALID ? SysColor(COLOR_BTNFACE) : Color());
    SetBkMode(dc, TRANSPARENT);
    UINT format = DT_EXPANDTABS | DT_NOPREFIX | (WordWrap ? DT_WORDBREAK : 0);
    format |= Alignment == taRightJustify ? DT_RIGHT : Alignment == taCenter ? DT_CENTER : DT_LEFT;
    if (Enabled()) {
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        DrawTextIn(dc, text, rect, format);
    } else {
        // Disabled text is drawn twice, in highlight one pixel down and right under the
        // shadow-coloured text, for an etched look.
        RECT shifted = rect;
        OffsetRect(&shifted, 1, 1);
        SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
        DrawTextIn(dc, text, shifted, format);
        SetTextColor(dc, GetSysColor(COLOR_BTNSHADOW));
        DrawTextIn(dc, text, rect, format);
    }
}

// ---------------------------------------------------------------------------------------------------

std::string MinimizeName(const std::string &path, HDC dc, int width) {
    std::string result = path;
    const size_t nameStart = NameStart(path);
    std::string dir = path.substr(0, nameStart);
    const std::string name = path.substr(nameStart);
    std::string drv;
    // A drive letter is kept apart so it can be dropped once the directories are used up.
    if (dir.size() >= 2 && dir[1] == ':') {
        drv = dir.substr(0, 2);
        dir.erase(0, 2);
    }
    // For "C:\Program Files\App\setup.exe" the steps are "C:\...\App\setup.exe", then
    // "C:\...\setup.exe", then "...\setup.exe", and last "setup.exe"; the name itself is never
    // cut, even when it is still too wide.
    while ((!dir.empty() || !drv.empty()) && TextWidth(dc, result) > width) {
        if (dir == "\\...\\") {
            drv.clear();
            dir = "...\\";
        } else if (dir.empty()) {
            drv.clear();
        } else {
            dir = CutFirstDirectory(dir);
        }
        result = drv + dir + name;
    }
    return result;
}

std::string CutFirstDirectory(const std::string &s) {
    // The root alone has nothing left to cut.
    if (s == "\\")
        return {};
    std::string rest = s;
    const bool root = !rest.empty() && rest[0] == '\\';
    if (root)
        rest.erase(0, 1);
    // What an earlier cut left in front: "...\".
    if (!rest.empty() && rest[0] == '.')
        rest.erase(0, std::min<size_t>(4, rest.size()));
    const size_t sep = FindSeparator(rest);
    // "\a\b\" becomes "\...\b\"; with no further backslash the whole rest goes.
    rest = sep == std::string::npos ? std::string() : "...\\" + rest.substr(sep + 1);
    return root ? "\\" + rest : rest;
}

std::string VolumeLabel(char letter) {
    const char root[] = {letter, ':', '\\', '\0'};
    char name[MAX_PATH + 1] = "";
    TNoCriticalErrorBoxes noBoxes;
    // No disk or no access gives an empty label, without a system error box.
    if (!GetVolumeInformationA(root, name, MAX_PATH, nullptr, nullptr, nullptr, nullptr, 0))
        return {};
    return InLetterCase(name, letter);
}

std::string NetworkName(char letter) {
    // The local name is always the upper-case letter and a colon, as "D:".
    const char local[] = {UpCase(letter), ':', '\0'};
    const auto getConnection = WNetGetConnectionFunc();
    if (getConnection) {
        std::string remote(MAX_PATH, '\0');
        for (;;) {
            auto length = static_cast<DWORD>(remote.size());
            const DWORD rc = getConnection(local, remote.data(), &length);
            // ERROR_MORE_DATA sets length to the size needed; the buffer grows to it and the call
            // is repeated.
            if (rc == ERROR_MORE_DATA && length > remote.size()) {
                remote.resize(length);
                continue;
            }
            if (rc != NO_ERROR)
                break;
            // The answer ends with a null byte inside the buffer; the string is cut there.
            remote.resize(strnlen(remote.data(), remote.size()));
            return InLetterCase(remote, letter);
        }
    }
    // Without the mpr.dll function, or on any error, the volume label is shown instead.
    return VolumeLabel(letter);
}

void ProcessPath(const std::string &text, char &drive, std::string &dir, std::string &file) {
    // Paths are resolved by really changing the current directory; the caller's directory is put
    // back by the guard below, also when a change throws.
    const std::string save = CurrentDir();
    drive = save.empty() ? '\0' : save[0];
    dir = text;
    std::string root;
    // Text in brackets is taken as it stands, and the drive stays the current one's.
    if (text.size() > 1 && text.front() == '[' && text.back() == ']') {
        dir = text.substr(1, text.size() - 2);
    } else {
        // A path without a drive part falls on the current directory's drive.
        root = DrivePart(text);
        if (root.empty())
            root = DrivePart(save);
        else
            dir.erase(0, root.size());
        // A network root gives drive 0; dir gets that root put back in front at the end.
        drive = root.size() >= 2 && root[1] == ':' ? root[0] : '\0';
    }
    TScopeExit restore([&save] { SetCurrentDirectoryA(save.c_str()); });
    if (!root.empty()) {
        TNoCriticalErrorBoxes noBoxes;
        // Entering "C:" goes to that drive's remembered directory, against which a relative dir
        // such as "Win" resolves.
        SetCurrentDirectoryA(root.c_str());
    }
    // For "C:\Win\Sys", dir is "\Win\Sys" once the drive is taken off, file is "Sys", and dir
    // becomes "\Win".
    file = dir.substr(NameStart(dir));
    // assign(1, ...) rather than = "\\": GCC 12 misreads the literal's copy here as an overlap.
    if (dir.size() == file.size() + 1) {
        dir.assign(1, '\\');
    } else if (dir.size() > file.size()) {
        dir.resize(dir.size() - file.size() - 1);
    } else {
        // A path with no backslash, as "Sys" while in "C:\Win", is taken relative to the current
        // directory: dir becomes "\Win".
        dir = CurrentDir();
        dir.erase(0, DrivePart(dir).size());
        if (dir.empty())
            dir.assign(1, '\\');
    }
    if (!dir.empty())
        ChangeDir(dir);
    // A last part that is no file (and no pattern) is one more directory.
    if (!file.empty() && file.find_first_of("*?") == std::string::npos && !FileExists(file)) {
        ChangeDir(file);
        // "\" and "Sys" give "\Sys", and "\Win" and "Sys" give "\Win\Sys", without a doubled
        // backslash.
        dir += dir == "\\" ? file : "\\" + file;
        file.clear();
    }
    if (!drive)
        dir = root + dir;
}

int DirLevel(const std::string &path) {
    const std::string s = AddBackslash(path);
    // After a backslash is added the backslashes are counted: "C:\Win" gives 2, and a network path
    // takes off 3 for its leading and server backslashes, so "\\srv\share\a" gives 2 as well.
    int level = s.size() >= 2 && s[0] == '\\' && s[1] == '\\' ? -3 : 0;
    for (size_t i = 0; i < s.size(); i = NextCharPos(s, i))
        if (s[i] == '\\')
            ++level;
    return level;
}

std::string JoinPath(const std::string &dir, const std::string &name) {
    // An empty dir, or one ending in a backslash such as "C:\", takes the name directly: "C:\" and
    // "Win" give "C:\Win".
    if (dir.empty() || EndsWithBackslash(dir))
        return dir + name;
    return dir + "\\" + name;
}
