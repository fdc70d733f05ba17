// The folder controls against a real scratch tree and the prefix's real drives: splitting typed
// paths, the directory list's items and moves, the drive list and its link to the directory list,
// the pictures the items are drawn with, the path label, and picking a folder in either dialog.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <thread>
#include <utility>
#include <vector>

#include "CommonTestSupport.h"
#include "Driver.h"
#include "PaintSupport.h"
#include "common/Exceptions.h"
#include "startup/Main.h"
#include "ui/Application.h"
#include "ui/Canvas.h"
#include "ui/Form.h"
#include "wizard/NewFCtrl.h"
#include "wizard/SelDir.h"

namespace {

using CommonTest::MakeDir;
using CommonTest::TScratchDir;
using CommonTest::WriteFileText;

using TItems = std::vector<std::pair<std::string, int>>;

// Builds the string from the length the call returns, so the terminating null is left out and the
// result compares directly with the scratch paths.
std::string CurrentDir() {
    char dir[MAX_PATH];
    const DWORD n = GetCurrentDirectoryA(MAX_PATH, dir);
    return std::string(dir, n);
}

// Splits at each backslash; "C:\T\S\alpha" gives {"C:", "T", "S", "alpha"}, and a trailing
// backslash would give an empty last part.
std::vector<std::string> SplitPath(const std::string &path) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t sep; (sep = path.find('\\', start)) != std::string::npos; start = sep + 1)
        parts.push_back(path.substr(start, sep - start));
    parts.push_back(path.substr(start));
    return parts;
}

// Gives the form a client area and a window handle as soon as it is constructed, so controls can
// be created on form.Handle() right away.
class TPlainForm : public TForm {
public:
    TPlainForm() {
        SetClientSize(400, 400);
        CreateHandle();
    }
};

// Pairs each item's text with its item data as an int, so expected contents can be written as
// (text, kind) pairs such as {"deep", fkClosed}; it serves both the directory list and the drive
// combo.
template <typename TList> TItems ItemsOf(const TList &list) {
    TItems items;
    for (int i = 0; i < list.Count(); ++i)
        items.emplace_back(list.Item(i), static_cast<int>(list.ItemData(i)));
    return items;
}

// A scratch tree, entered as the current directory, which is put back at the end.
class FolderControls : public ::testing::Test {
protected:
    // Saved is taken in the initializer, before the body changes directory. The folders are made
    // out of order and in mixed case so that the list's sorting is tested, and file.txt gives a
    // file that must not be listed. The destructor's body runs before Scratch is destroyed, so the
    // process has left the tree by then.
    FolderControls() : Saved(CurrentDir()) {
        MakeDir(Scratch / "Gamma");
        MakeDir(Scratch / "alpha");
        MakeDir(Scratch / "Beta");
        MakeDir(Scratch / "alpha\\deep");
        WriteFileText(Scratch / "file.txt", "x");
        SetCurrentDirectoryA(Scratch.Path().c_str());
    }
    ~FolderControls() override { SetCurrentDirectoryA(Saved.c_str()); }
    std::string Saved;
    TScratchDir Scratch;
};

TEST_F(FolderControls, ProcessPathSplitsTypedPaths) {
    // Drops the drive letter and colon, so every case below expects drive 'C' and a directory
    // without it.
    const std::string dir = Scratch.Path().substr(2); // without "C:"
    const struct {
        std::string Text;
        char Drive;
        std::string Dir, File;
    } cases[] = {
        {Scratch / "alpha", 'C', dir + "\\alpha", ""},
        {Scratch / "file.txt", 'C', dir, "file.txt"},
        {Scratch / "*.txt", 'C', dir, "*.txt"},
        {Scratch / "missing.*", 'C', dir, "missing.*"},
        {"alpha", 'C', dir + "\\alpha", ""},
        {"alpha\\deep", 'C', "alpha\\deep", ""},
        {"file.txt", 'C', dir, "file.txt"},
        // A drive alone means that drive's current directory.
        {"C:", 'C', dir, ""},
        {"C:\\", 'C', "\\", ""},
        // A bracketed text is the path inside the brackets, drive included.
        {"[" + Scratch / "alpha" + "]", 'C', Scratch / "alpha", ""},
    };
    // Each case also checks that ProcessPath leaves the current directory where it found it, since
    // it may enter directories to resolve them.
    for (const auto &c : cases) {
        char drive = 0;
        std::string gotDir, gotFile;
        ProcessPath(c.Text, drive, gotDir, gotFile);
        EXPECT_EQ(drive, c.Drive) << c.Text;
        EXPECT_EQ(gotDir, c.Dir) << c.Text;
        EXPECT_EQ(gotFile, c.File) << c.Text;
        EXPECT_EQ(CurrentDir(), Scratch.Path()) << "the current directory is put back after " << c.Text;
    }
    // A missing directory must raise EInOutError whether it is absolute, has a file name after it,
    // or is relative; the current directory is checked afterwards as well.
    for (const std::string &missing :
         {Scratch / "missing", Scratch / "missing\\x.txt", std::string("nowhere\\x")}) {
        char drive = 0;
        std::string gotDir, gotFile;
        EXPECT_THROW(ProcessPath(missing, drive, gotDir, gotFile), EInOutError) << missing;
        EXPECT_EQ(CurrentDir(), Scratch.Path()) << "the current directory is put back after " << missing;
    }
}

TEST_F(FolderControls, DirectoryListShowsThePathAndTheSubdirectories) {
    TPlainForm form;
    // No directory is given, so the list takes the current directory, which the fixture set to the
    // scratch tree.
    TNewDirectoryListBox list(form, form.Handle(), 0, 0, 200, 300);
    TLabel label(form, form.Handle(), 210, 0, 180, 40);
    // With DirLabel set, each change of directory is also written into the label's text.
    list.DirLabel = &label;
    int changes = 0;
    list.OnChange = [&] { ++changes; };
    EXPECT_EQ(list.Directory(), Scratch.Path()) << "starts in the current directory";

    const std::string alpha = Scratch / "alpha";
    // Setting the directory also changes the process's current directory and raises OnChange once.
    list.SetDirectory(alpha);
    EXPECT_EQ(list.Directory(), alpha);
    EXPECT_EQ(CurrentDir(), alpha);
    EXPECT_EQ(label.Text(), alpha);
    EXPECT_EQ(changes, 1);

    // C:\ and each directory down to alpha, then alpha's only subdirectory.
    const std::vector<std::string> parts = SplitPath(alpha);
    TItems expected;
    std::vector<std::string> paths;
    // For alpha = "C:\T\S\alpha" the items are "C:\", "T" and "S" as fkOpen and "alpha" as
    // fkCurrent. The paths are "C:\", "C:\T", "C:\T\S" and "C:\T\S\alpha"; at i == 1 no separator
    // is added because the root already ends in one.
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        expected.emplace_back(i == 0 ? parts[0] + "\\" : parts[i], last ? fkCurrent : fkOpen);
        paths.push_back(i == 0 ? parts[0] + "\\" : paths.back() + (i == 1 ? "" : "\\") + parts[i]);
    }
    expected.emplace_back("deep", fkClosed);
    paths.push_back(alpha + "\\deep");
    ASSERT_EQ(ItemsOf(list), expected);
    for (int i = 0; i < list.Count(); ++i)
        EXPECT_EQ(list.GetItemPath(i), paths[static_cast<size_t>(i)]) << "item " << i;
    // An index one past the last item gives an empty path.
    EXPECT_EQ(list.GetItemPath(list.Count()), "");
    EXPECT_EQ(list.ItemIndex(), static_cast<int>(parts.size()) - 1) << "the current directory is selected";

    // A double-click on an ancestor moves there; the subdirectories come sorted without regard to
    // case, and files are not listed.
    const int scratchIndex = static_cast<int>(parts.size()) - 2;
    list.SetItemIndex(scratchIndex);
    // The double-click acts on the selected item, which was just set, so the click's coordinates
    // do not choose the item.
    SendMessageA(list.Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(list.Directory(), Scratch.Path());
    EXPECT_EQ(changes, 2);
    const TItems items = ItemsOf(list);
    // The items are scratch and its ancestors (scratchIndex + 1 of them) plus the three
    // subdirectories; file.txt adds none.
    ASSERT_EQ(items.size(), static_cast<size_t>(scratchIndex + 4));
    EXPECT_EQ(items[static_cast<size_t>(scratchIndex)],
              std::make_pair(parts[parts.size() - 2], int{fkCurrent}));
    // "alpha" before "Beta" shows that case is ignored, since a plain byte order would put the
    // capitals first.
    EXPECT_EQ(TItems(items.end() - 3, items.end()),
              (TItems{{"alpha", fkClosed}, {"Beta", fkClosed}, {"Gamma", fkClosed}}));
    EXPECT_EQ(list.ItemIndex(), scratchIndex);

    // The same directory again, in other letters, is no move.
    std::string lower = Scratch.Path();
    // Lowers the text in place; Windows paths ignore case, so this names the same directory and
    // raises no OnChange.
    CharLowerBuffA(lower.data(), static_cast<DWORD>(lower.size()));
    list.SetDirectory(lower);
    EXPECT_EQ(changes, 2);

    // A directory that cannot be entered leaves the list as it was.
    EXPECT_THROW(list.SetDirectory(Scratch / "missing"), EInOutError);
    EXPECT_EQ(list.Directory(), Scratch.Path());
    EXPECT_EQ(ItemsOf(list), items);
    EXPECT_EQ(changes, 2);

    // The bracketed form is accepted here as it is by ProcessPath.
    list.SetDirectory("[" + Scratch / "Beta" + "]");
    EXPECT_EQ(list.Directory(), Scratch / "Beta");
}

// Shows the form and focuses the list so that the key goes to the list and not elsewhere.
TEST_F(FolderControls, EnterInTheDirectoryListOpensTheSelectedDirectory) {
    TPlainForm form;
    TButton ok(form, form.Handle(), 300, 350, 80, 24);
    int okClicks = 0;
    ok.OnClick = [&] { ++okClicks; };
    form.DefaultButton = &ok;
    TNewDirectoryListBox list(form, form.Handle(), 0, 0, 200, 300);
    form.Show();
    list.SetFocus();
    ASSERT_TRUE(list.Focused());

    // In the scratch tree the last three items are alpha, Beta and Gamma, so alpha is third from
    // the end.
    const int alphaIndex = list.Count() - 3;
    ASSERT_EQ(list.Item(alphaIndex), "alpha");
    list.SetItemIndex(alphaIndex);
    // Posting the key and pumping messages sends it through the application's message loop as a
    // typed key would, where the form's default button could otherwise take Enter.
    PostMessageA(list.Handle(), WM_KEYDOWN, VK_RETURN, 1);
    Application.ProcessMessages();
    EXPECT_EQ(list.Directory(), Scratch / "alpha");
    EXPECT_EQ(okClicks, 0) << "Enter belongs to the list while it has the focus";
}

TEST_F(FolderControls, DriveListShowsThePrefixDrivesAndMovesTheDirectoryList) {
    TPlainForm form;
    // Held in a unique_ptr so it can be destroyed before the combo at the end, to check that the
    // link is cleared.
    auto list = std::make_unique<TNewDirectoryListBox>(form, form.Handle(), 0, 40, 200, 300);
    TNewDriveComboBox combo(form, form.Handle(), 0, 0, 200, 22);
    // The items show a drive letter, a colon and an empty label, which gives the trailing space in
    // "c: ".
    EXPECT_EQ(combo.Drive(), 'c') << "the current directory's drive, in lower case";
    const TItems items = ItemsOf(combo);
    // A fresh prefix has C: and Z:, both fixed drives without labels.
    EXPECT_NE(std::find(items.begin(), items.end(), std::make_pair(std::string("c: "), int{dkFixed})),
              items.end());
    EXPECT_NE(std::find(items.begin(), items.end(), std::make_pair(std::string("z: "), int{dkFixed})),
              items.end());
    ASSERT_GE(combo.ItemIndex(), 0);
    EXPECT_EQ(combo.Item(combo.ItemIndex()), "c: ");

    // Changing the text case rebuilds the item texts and the Drive() letter in that case; lower
    // case is restored so the checks below match.
    combo.SetTextCase(tcUpperCase);
    EXPECT_EQ(combo.Drive(), 'C');
    ASSERT_EQ(combo.Count(), static_cast<int>(items.size()));
    EXPECT_EQ(combo.Item(combo.ItemIndex()), "C: ");
    EXPECT_EQ(combo.Item(combo.Count() - 1), "Z: ");
    combo.SetTextCase(tcLowerCase);

    int comboChanges = 0;
    combo.OnChange = [&] { ++comboChanges; };
    // Once linked, a move of the list to another drive selects that drive in the combo and raises
    // the combo's OnChange once.
    combo.SetDirList(list.get());
    list->SetDirectory("Z:\\tmp");
    EXPECT_EQ(list->Directory(), "Z:\\tmp");
    EXPECT_EQ(combo.Drive(), 'z');
    EXPECT_EQ(combo.Item(combo.ItemIndex()), "z: ");
    EXPECT_EQ(comboChanges, 1);

    // The user picks drive c: the list moves to that drive's current directory.
    int cIndex = -1;
    for (int i = 0; i < combo.Count(); ++i)
        if (combo.Item(i) == "c: ")
            cIndex = i;
    combo.SetItemIndex(cIndex);
    // Sends the parent the selection-change notification a real pick would produce, with the
    // combo's id and handle.
    SendMessageA(form.Handle(), WM_COMMAND, MAKEWPARAM(combo.Id(), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo.Handle()));
    EXPECT_EQ(combo.Drive(), 'c');
    EXPECT_EQ(comboChanges, 2);
    ASSERT_FALSE(list->Directory().empty());
    // That drive's current directory is not known beforehand, so only its letter, its match with
    // the process's directory and the root item are checked.
    EXPECT_EQ(list->Directory()[0], 'C');
    EXPECT_EQ(CurrentDir(), list->Directory());
    ASSERT_GT(list->Count(), 0);
    EXPECT_EQ(list->GetItemPath(0), "C:\\");

    // Either side's end clears the other's link.
    list.reset();
    EXPECT_EQ(combo.DirList(), nullptr);
}

// The picture of the resource, as the item should show it: its transparent colour (the bottom-left
// pixel's) replaced by the colour it is drawn on.
void ExpectPicture(const TPixelCanvas &canvas, const std::string &resource, int left, int itemHeight,
                   COLORREF background) {
    // The "95" variant of the resource is loaded when IsWindows4 is set.
    const std::string name = resource + (IsWindows4 ? "95" : "");
    TGdiObject bitmap(
        LoadImageA(GetModuleHandleA(nullptr), name.c_str(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_TRUE(bitmap) << name;
    BITMAP info{};
    GetObjectA(bitmap.Get(), sizeof info, &info);
    // The bitmap is copied onto a canvas so that its pixels can be read one by one.
    TPixelCanvas picture(info.bmWidth, info.bmHeight, RGB(0, 0, 0));
    const HDC memory = CreateCompatibleDC(nullptr);
    const HGDIOBJ old = SelectObject(memory, bitmap.Get());
    BitBlt(picture.DC(), 0, 0, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);

    // The bottom-left pixel gives the transparent colour. The picture is centred vertically: a
    // 16-pixel bitmap in a 20-pixel item starts at top 2.
    const COLORREF transparent = picture.Pixel(0, info.bmHeight - 1);
    const int top = (itemHeight - info.bmHeight) / 2;
    int mismatches = 0, transparentPixels = 0;
    for (int y = 0; y < info.bmHeight; ++y)
        for (int x = 0; x < info.bmWidth; ++x) {
            const COLORREF source = picture.Pixel(x, y);
            // The transparent count must be neither zero nor every pixel, or the comparison would
            // not test the replacement of the colour.
            transparentPixels += source == transparent;
            if (canvas.Pixel(left + x, top + y) != (source == transparent ? background : source))
                ++mismatches;
        }
    EXPECT_EQ(mismatches, 0) << name << " at " << left << "," << top;
    EXPECT_GT(transparentPixels, 0);
    EXPECT_LT(transparentPixels, info.bmWidth * info.bmHeight);
    EXPECT_EQ(canvas.Pixel(left - 1, top), background) << "nothing left of the picture";
}

// Fills the record as Windows would for a full redraw of one owner-drawn item, with the item's
// rectangle at the canvas origin.
DRAWITEMSTRUCT ItemToDraw(const TControl &control, HDC dc, int index, int width, int height, bool selected) {
    DRAWITEMSTRUCT item{};
    item.itemID = static_cast<UINT>(index);
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = selected ? ODS_SELECTED : 0;
    item.hwndItem = control.Handle();
    item.hDC = dc;
    item.rcItem = RECT{0, 0, width, height};
    return item;
}

// Each canvas starts in RGB(1, 2, 3), so a pixel the item leaves undrawn cannot pass for the
// window colour.
TEST_F(FolderControls, ItemsAreDrawnWithTheirPictures) {
    TPlainForm form;
    TNewDirectoryListBox list(form, form.Handle(), 0, 40, 200, 300);
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    const int height = 20;
    {
        // A subdirectory sits one step deeper than the current directory.
        const int index = list.Count() - 1;
        ASSERT_EQ(list.Item(index), "Gamma");
        TPixelCanvas canvas(200, height, RGB(1, 2, 3));
        ASSERT_TRUE(list.DrawItem(ItemToDraw(list, canvas.DC(), index, 200, height, false)));
        // The root's picture is at 4 and each level deeper moves it 4 pixels right, so the depth
        // of the current directory gives the subdirectory's left edge.
        ExpectPicture(canvas, "NFC_CLOSEDFOLDER", DirLevel(list.Directory()) * 4 + 4, height, window);
    }
    {
        const int index = list.ItemIndex();
        TPixelCanvas canvas(200, height, RGB(1, 2, 3));
        ASSERT_TRUE(list.DrawItem(ItemToDraw(list, canvas.DC(), index, 200, height, true)));
        ExpectPicture(canvas, "NFC_CURRENTFOLDER", index * 4 + 4, height, highlight);
        // The text starts after the 4-pixel indent, the 16-pixel picture and a 4-pixel gap, and a
        // selected item's text is in the highlight text colour.
        EXPECT_GT(
            canvas.Count(RECT{index * 4 + 4 + 16 + 4, 0, 200, height}, GetSysColor(COLOR_HIGHLIGHTTEXT)), 0)
            << "the selected item's text";
    }
    {
        TPixelCanvas canvas(200, height, RGB(1, 2, 3));
        ASSERT_TRUE(list.DrawItem(ItemToDraw(list, canvas.DC(), 0, 200, height, false)));
        ExpectPicture(canvas, "NFC_OPENFOLDER", 4, height, window);
    }
    {
        // The combo starts on the current drive, c:, a fixed drive, so its item shows the
        // hard-disk picture.
        TNewDriveComboBox combo(form, form.Handle(), 0, 0, 200, 22);
        TPixelCanvas canvas(200, height, RGB(1, 2, 3));
        ASSERT_TRUE(combo.DrawItem(ItemToDraw(combo, canvas.DC(), combo.ItemIndex(), 200, height, false)));
        ExpectPicture(canvas, "NFC_HARD", 4, height, window);
    }
}

TEST_F(FolderControls, PathLabelDrawsTheShortenedPathInItsOwnFont) {
    TPlainForm form;
    TNewPathLabel label(form, form.Handle(), 0, 0, 150, 24);
    TFontSpec spec;
    spec.Height = -20;
    TGdiObject font = CreateFontFrom(spec);
    label.SetFont(static_cast<HFONT>(font.Get()));
    const std::string path = "C:\\Program Files\\Common Files\\Tool\\long name.dll";
    label.SetText(path);
    EXPECT_EQ(label.Text(), path) << "the caption keeps the whole path";

    TPixelCanvas drawn(150, 24, RGB(1, 2, 3));
    // WM_PRINTCLIENT makes the label paint into the given canvas.
    SendMessageA(label.Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(drawn.DC()), PRF_CLIENT);

    // The expected image is drawn by hand: button-face background, window-text colour and the path
    // shortened to 150 pixels in the label's font. The two must match pixel for pixel.
    TPixelCanvas expected(150, 24, GetSysColor(COLOR_BTNFACE));
    SelectObject(expected.DC(), font.Get());
    const std::string shown = MinimizeName(path, expected.DC(), 150);
    // The path must really be shortened, or the test would not show that shortening happens.
    ASSERT_NE(shown, path);
    SetBkMode(expected.DC(), TRANSPARENT);
    SetTextColor(expected.DC(), GetSysColor(COLOR_WINDOWTEXT));
    RECT rect{0, 0, 150, 24};
    DrawTextIn(expected.DC(), shown, rect, DT_EXPANDTABS | DT_NOPREFIX | DT_LEFT);
    int differences = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 150; ++x)
            differences += drawn.Pixel(x, y) != expected.Pixel(x, y);
    EXPECT_EQ(differences, 0) << "shows " << shown;
}

// Runs a dialog on this thread while another thread acts as the user.
template <typename TUser> bool RunWithUser(std::string &path, TUser user) {
    const DWORD dialogThread = GetCurrentThreadId();
    std::thread thread([&] {
        user();
        // A user who could not find the dialog ends it, rather than leaving the test waiting.
        if (::testing::Test::HasFailure())
            PostThreadMessageA(dialogThread, WM_QUIT, 0, 0);
    });
    const bool chosen = BrowseForDirectory(path, nullptr);
    thread.join();
    return chosen;
}

// Sets the global IsWindows4 for the scope and puts the old value back on destruction, even when
// an assertion ends the test early.
class TWindowsVersion {
public:
    explicit TWindowsVersion(bool windows4) : Old(IsWindows4) { IsWindows4 = windows4; }
    ~TWindowsVersion() { IsWindows4 = Old; }

private:
    bool Old;
};

// With IsWindows4 false, BrowseForDirectory shows the form with an edit box, a label and buttons,
// found below by class and caption.
TEST_F(FolderControls, SelectDirectoryFormBeforeWindows4) {
    TWindowsVersion version(false);
    const DWORD self = GetCurrentProcessId();

    std::string path = Scratch / "alpha";
    std::string shown, label;
    bool chosen = RunWithUser(path, [&] {
        const HWND form = WaitForWindow("", "选择目录", self, 10000);
        ASSERT_TRUE(form);
        shown = WindowText(FindChild(form, "Edit", ""));
        label = WindowText(FindChild(form, "Static", ""));
        // The timeout with SMTO_ABORTIFHUNG keeps the user thread from waiting forever if the
        // dialog's thread stops answering.
        SendMessageTimeoutA(FindChild(form, "Edit", ""), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("D:\\typed"),
                            SMTO_ABORTIFHUNG, 2000, nullptr);
        ClickButton(FindChild(form, "Button", "确认"));
    });
    EXPECT_TRUE(chosen);
    EXPECT_EQ(shown, Scratch / "alpha") << "the dialog starts in the given directory";
    EXPECT_EQ(label, "请指定下张盘的位置。");
    // The typed text is returned as it stands, though no D:\typed need exist.
    EXPECT_EQ(path, "D:\\typed") << "the text as typed";

    // A start that cannot be entered opens the dialog where the list is; Cancel keeps the path.
    path = Scratch / "missing";
    // When the start cannot be entered, the dialog shows the list's directory, which is the
    // current directory.
    const std::string where = CurrentDir();
    chosen = RunWithUser(path, [&] {
        const HWND form = WaitForWindow("", "选择目录", self, 10000);
        ASSERT_TRUE(form);
        shown = WindowText(FindChild(form, "Edit", ""));
        ClickButton(FindChild(form, "Button", "取消"));
    });
    EXPECT_FALSE(chosen);
    EXPECT_EQ(shown, where);
    EXPECT_EQ(path, Scratch / "missing");
}

// With IsWindows4 true, the shell's folder dialog appears instead, found by the standard dialog
// class "#32770".
TEST_F(FolderControls, ShellFolderDialogFromWindows4) {
    TWindowsVersion version(true);
    const DWORD self = GetCurrentProcessId();
    std::string path = "unchanged";
    std::string caption;
    bool chosen = RunWithUser(path, [&] {
        const HWND dialog = WaitForWindow("#32770", "", self, 10000);
        ASSERT_TRUE(dialog);
        caption = WindowText(FindChild(dialog, "Static", "请指定下张盘的位置。"));
        // Cancel must return false and leave the path as it was.
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_FALSE(chosen);
    EXPECT_EQ(path, "unchanged");
    EXPECT_EQ(caption, "请指定下张盘的位置。") << "the dialog shows the title";

    chosen = RunWithUser(path, [&] {
        const HWND dialog = WaitForWindow("#32770", "", self, 10000);
        ASSERT_TRUE(dialog);
        // OK is pressed after a pause with no folder picked, so the result is the folder the
        // dialog starts on.
        Sleep(500);
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    char desktop[MAX_PATH] = "";
    // The desktop folder is looked up the same way to give the path expected.
    SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(path, desktop) << "the folder the dialog starts on";
}

} // namespace
