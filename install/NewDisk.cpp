#include "install/NewDisk.h"

#include "common/CmnFunc.h"
#include "common/CmnFunc2.h"
#include "common/InstallLog.h"
#include "common/UserHost.h"
#include "install/InstallFiles.h"
#include "startup/Main.h"
#include "startup/MainForm.h"
#include "wizard/SelDir.h"

namespace {

const char *const SelectDiskText =
    "请插入 %d 号盘然后单击“确认”。\r\n\r\n"
    "如果文件在这张盘上可以在 %s 找到，而不是在以下的显示，输入正确的路径或单击“浏览”。";
const char *const NotFoundText = "文件 \"%s\" 在 \"%s\" 找不到。请插入正确的盘或选择其它 %s。";

// The picture's background colour, drawn transparent.
constexpr COLORREF DiskImageBackground = RGB(0, 0, 255);

std::string TrimBlanks(const std::string &text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A memory device context like another, with a bitmap selected into it for its lifetime.
class TSelectedIn {
public:
    TSelectedIn(HDC like, HGDIOBJ bitmap) : DC(CreateCompatibleDC(like)) {
        if (DC && bitmap)
            Old = SelectObject(DC, bitmap);
    }
    TSelectedIn(const TSelectedIn &) = delete;
    TSelectedIn &operator=(const TSelectedIn &) = delete;
    ~TSelectedIn() {
        if (!DC)
            return;
        if (Old)
            SelectObject(DC, Old);
        DeleteDC(DC);
    }
    const HDC DC;

private:
    HGDIOBJ Old = nullptr;
};

} // namespace

std::string DiskFolderWord() {
    return IsWindows4 ? "目录" : "路径";
}

TNewDiskForm::TNewDiskForm() {
    BorderStyle = bsDialog;
    Position = poScreenCenter;
    // Above whatever window of ours asked for the disk.
    const HWND active = GetActiveWindow();
    OwnerWindow = active ? active : (MainForm ? MainForm->Handle() : nullptr);
    SetClientSize(377, 169);
    Caption = "安装程序需要下一张盘";
    CreateHandle();

    TForm &form = *this;
    DiskPaintBox = std::make_unique<TPaintBox>(form, Handle(), 8, 8, 48, 48);
    DiskPaintBox->OnPaint = [this](HDC dc, const RECT &rect) { DiskPaintBoxPaint(dc, rect); };
    SelectDiskLabel = std::make_unique<TLabel>(form, Handle(), 72, 8, 297, 72);
    PathLabel = std::make_unique<TLabel>(form, Handle(), 8, 80, 280, 14, false);
    PathLabelFont = CreateFontFrom(TFontSpec{"MS Sans Serif", -11, DEFAULT_CHARSET});
    PathLabel->SetFont(static_cast<HFONT>(PathLabelFont.Get()));
    PathLabel->SetText("路径:");
    PathEdit = std::make_unique<TEdit>(form, Handle(), 8, 96, 281, 20);
    BrowseButton = std::make_unique<TButton>(form, Handle(), 296, 95, 73, 23);
    BrowseButton->SetText("浏览...");
    BrowseButton->OnClick = [this] { BrowseButtonClick(); };
    // OK before Cancel in the tab order, as the buttons stand.
    OKButton = std::make_unique<TButton>(form, Handle(), 216, 137, 73, 23);
    OKButton->SetText("确认");
    OKButton->OnClick = [this] { OKButtonClick(); };
    OKButton->SetDefault(true);
    DefaultButton = OKButton.get();
    CancelButton = std::make_unique<TButton>(form, Handle(), 296, 137, 73, 23);
    CancelButton->SetText("取消");
    CancelButton->OnClick = [this] { Close(); };
    TForm::CancelButton = CancelButton.get();
    SetActiveControl(PathEdit.get());

    DiskBitmap.Reset(LoadBitmapA(GetModuleHandleA(nullptr), "DISKIMAGE"));
}

void TNewDiskForm::DiskPaintBoxPaint(HDC dc, const RECT &rect) {
    if (DiskBitmap)
        DrawTransparentBitmap(dc, static_cast<HBITMAP>(DiskBitmap.Get()), rect, DiskImageBackground);
}

void TNewDiskForm::BrowseButtonClick() {
    std::string dir = TrimBlanks(PathEdit->Text());
    if (BrowseForDirectory(dir, Handle()))
        PathEdit->SetText(dir);
}

// OK ends the dialog only when the folder holds the file; the check runs before the result is set,
// so a refused OK leaves the dialog running.
void TNewDiskForm::OKButtonClick() {
    if (FormCloseQuery(mrOk))
        ModalResult = mrOk;
}

// Cancel, Esc and the close box come here through Close.
bool TNewDiskForm::CloseQuery() {
    return FormCloseQuery(mrCancel);
}

bool TNewDiskForm::FormCloseQuery(TModalResult result) {
    if (result == mrOk) {
        const std::string full = ExpandFileName(AddBackslash(TrimBlanks(PathEdit->Text())) + SliceFilename);
        const int attributes = GetPathAttributes(full);
        if (attributes != -1 && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return true;
        MsgBoxFmt("", mkError, MB_OK, NotFoundText, SliceFilename.c_str(),
                  RemoveBackslashUnlessRoot(ExtractFilePath(full)).c_str(), DiskFolderWord().c_str());
        return false;
    }
    if (result == mrCancel)
        return ConfirmExit();
    return true;
}

bool SelectDisk(int diskNumber, const std::string &fileName, std::string &path) {
    if (RunningUnattended()) {
        // Nobody can insert a disk: the installation ends and is taken back.
        LogFmt("找不到磁盘 %d 的文件 %s (在 %s); 无人值守的安装结束", diskNumber, fileName.c_str(),
               path.c_str());
        return false;
    }
    TNewDiskForm form;
    form.SliceFilename = fileName;
    form.SelectDiskLabel->SetText(FormatText(SelectDiskText, diskNumber, DiskFolderWord().c_str()));
    form.PathEdit->SetText(path);
    if (form.ShowModal() != mrOk)
        return false;
    // The same folder the dialog checked: surrounding blanks are not part of a folder name.
    path = ExtractFilePath(ExpandFileName(AddBackslash(TrimBlanks(form.PathEdit->Text())) + fileName));
    return true;
}

void DrawTransparentBitmap(HDC dc, HBITMAP bitmap, const RECT &rect, COLORREF transparent) {
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    TGdiObject maskBitmap(CreateBitmap(width, height, 1, 1, nullptr));
    const TSelectedIn image(dc, bitmap);
    const TSelectedIn mask(dc, maskBitmap.Get());
    if (!maskBitmap || !image.DC || !mask.DC)
        return;
    // Monochrome mask: white where the picture has the transparent colour, black elsewhere.
    SetBkColor(image.DC, transparent);
    BitBlt(mask.DC, 0, 0, width, height, image.DC, 0, 0, SRCCOPY);
    // dest xor picture, cleared where the picture is opaque, xor picture again: the background
    // stays under the transparent pixels and the picture replaces it elsewhere.
    TSavedDC saved(dc);
    SetBkColor(dc, RGB(255, 255, 255));
    SetTextColor(dc, RGB(0, 0, 0));
    BitBlt(dc, rect.left, rect.top, width, height, image.DC, 0, 0, SRCINVERT);
    BitBlt(dc, rect.left, rect.top, width, height, mask.DC, 0, 0, SRCAND);
    BitBlt(dc, rect.left, rect.top, width, height, image.DC, 0, 0, SRCINVERT);
}
