#include "program/SetupSteps.h"

#include "install/InstallForm.h"
#include "startup/Main.h"
#include "ui/Application.h"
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
    Installation = std::make_unique<TInstallForm>();
    Installation->Show();
    if (!Installation->StartInstalling()) {
        // The error has been shown and every change taken back.
        Application.Terminate();
        return;
    }
    Installation->Close();
    PostMessageA(MainForm->Handle(), WM_SETUPSTEP, 0, 0);
}

void TSetupRun::CloseInstallationWindow() {
    if (Installation)
        Installation->Close();
}

void TSetupRun::FreeInstallation() {
    Installation.reset();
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
