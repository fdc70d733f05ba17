#pragma once
// The wizard: the dialog the user walks through before the installation (welcome, licence,
// information, destination directory, program group, ready) and after it (information, finished).
// Modeless and owned by the main window; Install and Finish hand control back to the main window's
// step machine.
//
// The constructor builds the whole window (hidden); Show() shows it, and its first showing fills the
// directory and group pages from the setup data and the command line.
#include <cstdint>
#include <memory>
#include <string>

#include "common/Handles.h"
#include "ui/Controls.h"
#include "wizard/ChildFrm.h"
#include "wizard/NewFCtrl.h"

class TWizardForm : public TSetupChildForm {
public:
    TWizardForm();
    ~TWizardForm() override;

    // The page shown: 0 welcome, 1 licence, 2 information before, 3 directory, 4 group, 5 ready,
    // 6 information after, 7 finished.
    uint8_t CurPage = 0;
    // Puts the window in the state CurPage says: notebook pages, buttons, caption, focus.
    void ShowPage();
    bool PageSkipped(int page) const;

    void NextButtonClick();
    void BackButtonClick();
    void CancelButtonClick();

    // Fills the directory and group pages from the setup data and the command line, as the first
    // showing does; an unattended run calls it in place of showing the wizard.
    void PresetChoices();
    // The entry checks of the directory and group pages: each normalises its edit box, shows its
    // refusal or question and answers whether the page may be left.
    bool CheckDirectory();
    bool CheckGroupName();
    // Adds the existing program groups to GroupList; any failure leaves the list as far as it got.
    void FillGroupList();

    // Outer notebook: 0 the pages with the picture, 1 licence, 2 information before, 3 information
    // after. Inner notebook (on outer page 0): 0 welcome, 1 directory, 2 group, 3 ready, 4 finished.
    std::unique_ptr<TNotebook> Notebook1;
    std::unique_ptr<TPaintBox> PicturePaintBox;
    std::unique_ptr<TLabel> ClickLabel;
    std::unique_ptr<TBevel> Bevel;
    std::unique_ptr<TNotebook> Notebook2;
    std::unique_ptr<TPaintBox> WelcomeBox;
    std::unique_ptr<TLabel> SelectFolderLabel;
    std::unique_ptr<TEdit> DirEdit;
    std::unique_ptr<TNewDirectoryListBox> DirList;
    std::unique_ptr<TNewDriveComboBox> DriveList;
    std::unique_ptr<TLabel> DiskSpaceLabel;
    std::unique_ptr<TLabel> IconsLabel;
    std::unique_ptr<TEdit> GroupEdit;
    std::unique_ptr<TListBox> GroupList;
    std::unique_ptr<TCheckBox> NoIconsCheck;
    std::unique_ptr<TLabel> ReadyLabel;
    std::unique_ptr<TLabel> FinishedLabel;
    std::unique_ptr<TCheckBox> ShowReadmeCheck;
    std::unique_ptr<TRadioButton> YesRadio;
    std::unique_ptr<TRadioButton> NoRadio;
    std::unique_ptr<TPaintBox> LicenseIcon;
    std::unique_ptr<TLabel> LicenseLabel1;
    std::unique_ptr<TMemo> LicenseMemo;
    std::unique_ptr<TLabel> LicenseLabel2;
    std::unique_ptr<TPaintBox> ReadmeBeforeIcon;
    std::unique_ptr<TLabel> InfoBeforeLabel;
    std::unique_ptr<TMemo> InfoBeforeMemo;
    std::unique_ptr<TLabel> InfoBeforeClickLabel;
    std::unique_ptr<TPaintBox> ReadmeAfterIcon;
    std::unique_ptr<TLabel> InfoAfterLabel;
    std::unique_ptr<TMemo> InfoAfterMemo;
    std::unique_ptr<TLabel> InfoAfterClickLabel;
    std::unique_ptr<TButton> BackButton;
    std::unique_ptr<TButton> NextButton;
    std::unique_ptr<TButton> CancelButton;

protected:
    bool CloseQuery() override;
    void FormShow() override;

private:
    void CreateControls();
    void SetTexts();
    void PresetDirectory();
    void DirListChange();
    void GroupEditChange();
    void GroupListClick();
    void NoIconsCheckClick();
    void PicturePaintBoxPaint(HDC dc, const RECT &rect);
    void WelcomeBoxPaint(HDC dc, const RECT &rect);
    void SetupIconPaint(HDC dc);

    // While set, a close is granted without asking the main window.
    bool CloseWithoutAsking = false;
    bool ShownOnce = false;
    TGdiObject WizardBitmap;
};

extern TWizardForm *WizardForm;

// Where the three buttons go for a client width and a screen resolution: they keep their size in
// inches, Cancel keeps its margin to the right edge, Next a gap to Cancel, and Back touches Next.
struct TWizardButtonLayout {
    int Width;
    int BackLeft;
    int NextLeft;
    int CancelLeft;
};
TWizardButtonLayout WizardButtonLayout(int clientWidth, int pixelsPerInch);

// The characters of a set separated by single blanks, for the messages of the checks.
std::string CharListText(const std::string &set);
// Free bytes on the drive of that letter; false when the drive cannot be queried.
bool FreeDiskSpace(char letter, uint64_t &freeBytes);
