#pragma once
// The dialog that asks for the next disk when a slice file is not found: the user inserts the disk
// or names the folder that holds the file.
#include <windows.h>

#include <memory>
#include <string>

#include "common/Handles.h"
#include "ui/Controls.h"
#include "ui/Form.h"

class TNewDiskForm : public TForm {
public:
    TNewDiskForm();

    // The file that must exist in the chosen folder before OK closes the dialog.
    std::string SliceFilename;

    std::unique_ptr<TPaintBox> DiskPaintBox;
    std::unique_ptr<TLabel> SelectDiskLabel;
    std::unique_ptr<TLabel> PathLabel;
    std::unique_ptr<TEdit> PathEdit;
    std::unique_ptr<TButton> BrowseButton;
    std::unique_ptr<TButton> CancelButton;
    std::unique_ptr<TButton> OKButton;

protected:
    bool CloseQuery() override;

private:
    void DiskPaintBoxPaint(HDC dc, const RECT &rect);
    void BrowseButtonClick();
    void OKButtonClick();
    // Whether the dialog may end with that result.
    bool FormCloseQuery(TModalResult result);

    TGdiObject DiskBitmap;
    TGdiObject PathLabelFont;
};

// The folder word of the disk texts: "目录" on Windows 4 and later, "路径" before.
std::string DiskFolderWord();

// Asks for disk diskNumber, whose slice file is fileName, starting with path; true and the folder
// (with a trailing backslash) in path when the user confirmed one that holds the file.
bool SelectDisk(int diskNumber, const std::string &fileName, std::string &path);

// Copies bitmap onto dc at rect (source and destination the same size), leaving the pixels of the
// transparent colour as they were on dc.
void DrawTransparentBitmap(HDC dc, HBITMAP bitmap, const RECT &rect, COLORREF transparent);
