#pragma once
// The wizard: the dialog the user walks through before the installation (welcome, licence,
// information, destination directory, program group, ready) and after it (information, finished).
// Modeless and owned by the main window; Install and Finish hand control back to the main window's
// step machine.
#include <memory>
#include <string>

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
    void ShowPage();
    bool PageSkipped(int page) const;

    // The controls the main window's step machine reads and sets.
    std::unique_ptr<TEdit> DirEdit;
    std::unique_ptr<TEdit> GroupEdit;
    std::unique_ptr<TCheckBox> NoIconsCheck;
    std::unique_ptr<TLabel> FinishedLabel;
    std::unique_ptr<TCheckBox> ShowReadmeCheck;
    std::unique_ptr<TRadioButton> YesRadio;
    std::unique_ptr<TRadioButton> NoRadio;

    // The other controls, by the names the pages are described with (see Wizard.cpp).
    // ...

    bool CheckDirectory();
    bool CheckGroupName();
    void FillGroupList();
};

extern TWizardForm *WizardForm;

// The characters of a set separated by single blanks, for the messages of the checks.
std::string CharListText(const std::string &set);
// Free bytes on the drive of that letter; false when the drive cannot be queried.
bool FreeDiskSpace(char letter, uint64_t &freeBytes);
