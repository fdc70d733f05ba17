#include "program/SetupSteps.h"

#include "startup/Main.h"
#include "wizard/Wizard.h"

TSetupRun::TSetupRun() = default;

TSetupRun::~TSetupRun() = default;

void TSetupRun::ShowWizard() {
    Wizard = std::make_unique<TWizardForm>();
    Wizard->Show();
}

void TSetupRun::TakeWizardChoices() {
    AppDir = Wizard->DirEdit->Text();
    GroupName = Wizard->GroupEdit->Text();
    NoIcons = Wizard->NoIconsCheck->Checked();
}

void TSetupRun::RunInstallation() {
    // The installation itself comes with the engine; until then the run goes straight on to the
    // finished page.
    PostMessageA(MainForm->Handle(), WM_SETUPSTEP, 0, 0);
}

void TSetupRun::ShowFinishedPage(bool needsRestart, bool readme) {
    if (needsRestart) {
        Wizard->FinishedLabel->SetText(SubstituteNames(
            "要完成 [name] 的安装，安装程序必须重新启动您的计算机。您是否愿意现在立即重新启动呢?"));
        Wizard->YesRadio->SetVisible(true);
        Wizard->NoRadio->SetVisible(true);
    } else if (readme) {
        Wizard->ShowReadmeCheck->SetVisible(true);
    }
    Wizard->CurPage = SetupData.InfoAfterText.empty() ? 7 : 6;
    Wizard->ShowPage();
    Wizard->KeepHidden = false;
    Wizard->Show();
}

bool TSetupRun::RestartChecked() {
    return Wizard->YesRadio->Checked();
}

bool TSetupRun::ShowReadmeChecked() {
    return Wizard->ShowReadmeCheck->Checked();
}
