/*
 * Lets the user pick a folder. On Windows 4.0 and later it uses the shell's folder-browse dialog.
 * Otherwise it builds a fixed-layout dialog whose drive combo box is linked to its directory list,
 * and whose edit box follows the list's directory through OnChange.
 */
#include "wizard/SelDir.h"

#include <shlobj.h>

#include "startup/Main.h"

namespace {

const char *const SelectDirectoryText = "请指定下张盘的位置。";

bool BrowseWithShell(std::string &path, HWND owner) {
    // Keeps COM initialised for the whole call, since the shell dialog and its allocator need it.
    TCoInitScope com;
    char displayName[MAX_PATH] = "";
    BROWSEINFOA info{};
    info.hwndOwner = owner;
    info.pszDisplayName = displayName;
    info.lpszTitle = SelectDirectoryText;
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    // Returns null when the user cancels.
    const PIDLIST_ABSOLUTE list = SHBrowseForFolderA(&info);
    if (!list)
        return false;
    char folder[MAX_PATH] = "";
    // Fails for items that are not file-system folders. The item list is freed through the shell
    // allocator either way before the result is checked.
    const bool found = SHGetPathFromIDListA(list, folder) != FALSE;
    TComPtr<IMalloc> allocator;
    if (SUCCEEDED(SHGetMalloc(allocator.Put())))
        allocator->Free(list);
    if (!found)
        return false;
    path = folder;
    return true;
}

} // namespace

TSelDirForm::TSelDirForm() {
    BorderStyle = bsDialog;
    Position = poScreenCenter;
    SetClientSize(257, 233);
    CreateHandle();
    const HWND wnd = Handle();
    TForm &form = *this;
    SelectDirectoryLabel = std::make_unique<TLabel>(form, wnd, 8, 8, 241, 31);
    DirEdit = std::make_unique<TEdit>(form, wnd, 8, 40, 241, 20);
    DirList = std::make_unique<TNewDirectoryListBox>(form, wnd, 8, 64, 241, 97);
    DirList->SetItemHeight(15);
    // Set before FormCreate runs, so later directory changes reach the edit box.
    DirList->OnChange = [this] { DirListChange(); };
    DriveList = std::make_unique<TNewDriveComboBox>(form, wnd, 8, 168, 241, 22);
    // Linking the two controls makes a drive choice move the directory list to that drive.
    DriveList->SetDirList(DirList.get());
    OKButton = std::make_unique<TButton>(form, wnd, 96, 201, 73, 23);
    OKButton->ModalResult = mrOk;
    OKButton->SetDefault(true);
    DefaultButton = OKButton.get();
    CancelButton = std::make_unique<TButton>(form, wnd, 176, 201, 73, 23);
    CancelButton->ModalResult = mrCancel;
    TForm::CancelButton = CancelButton.get();
    FormCreate();
}

TSelDirForm::~TSelDirForm() = default;

void TSelDirForm::FormCreate() {
    SetCaption("选择目录");
    SelectDirectoryLabel->SetText(SelectDirectoryText);
    OKButton->SetText("确认");
    CancelButton->SetText("取消");
    DirEdit->SetText(DirList->Directory());
}

void TSelDirForm::DirListChange() {
    DirEdit->SetText(DirList->Directory());
}

bool BrowseForDirectory(std::string &path, HWND owner) {
    if (IsWindows4)
        return BrowseWithShell(path, owner);
    TSelDirForm form;
    try {
        form.DirList->SetDirectory(path);
    } catch (const std::exception &) {
        // The dialog then starts where the list already is.
    }
    if (form.ShowModal() != mrOk)
        return false;
    // What the user typed, as typed: the caller checks it.
    path = form.DirEdit->Text();
    return true;
}
