#pragma once
// Picking a folder: the shell's folder-browse dialog on Windows 4.0 and later, and before that a small
// dialog of our own with a directory list and a drive list.
#include <windows.h>

#include <memory>
#include <string>

#include "ui/Controls.h"
#include "ui/Form.h"
#include "wizard/NewFCtrl.h"

class TSelDirForm : public TForm {
public:
    TSelDirForm();
    ~TSelDirForm() override;

    std::unique_ptr<TLabel> SelectDirectoryLabel;
    std::unique_ptr<TEdit> DirEdit;
    std::unique_ptr<TNewDirectoryListBox> DirList;
    std::unique_ptr<TNewDriveComboBox> DriveList;
    std::unique_ptr<TButton> OKButton;
    std::unique_ptr<TButton> CancelButton;

private:
    void FormCreate();
    void DirListChange();
};

// Lets the user pick a folder; true and path replaced when one was chosen. Before Windows 4.0 the
// dialog starts in path; the shell's dialog starts at its own default place.
bool BrowseForDirectory(std::string &path, HWND owner);
