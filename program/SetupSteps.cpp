/*
 * Implements the step callbacks the main form's step machine calls: showing the wizard, taking its
 * choices, running the installation window and showing the finished page. A step that has finished
 * its part posts WM_SETUPSTEP to the main form to move the machine on. A step that cannot go on
 * calls Application.Terminate instead. Wizard and Installation are owned here, and Installed
 * records success so that ExitCode can tell how the run ended.
 */
#include "program/SetupSteps.h"

#include "common/InstallLog.h"
#include "install/InstallForm.h"
#include "startup/Main.h"
#include "ui/Application.h"
#include "wizard/Wizard.h"

// Defined here rather than in the header, because the unique_ptr members need TWizardForm and
// TInstallForm to be complete where they are destroyed.
TSetupRun::TSetupRun() = default;

TSetupRun::~TSetupRun() = default;

void TSetupRun::ShowWizard() {
    Wizard = std::make_unique<TWizardForm>();
    if (RunMode == rmNormal) {
        Wizard->Show();
        return;
    }
    // Whoever scripted the run has accepted the licence.
    if (!SetupData.LicenseText.empty())
        Log("授权协议: 由无人值守安装的发起者接受");
    Wizard->PresetChoices();
    // A page's check runs only when that page would be shown. If either check fails, nothing has
    // been installed.
    if ((!Wizard->PageSkipped(3) && !Wizard->CheckDirectory()) ||
        (!Wizard->PageSkipped(4) && !Wizard->CheckGroupName())) {
        Log("安装目录或程序组不能使用; 没有安装任何内容");
        Application.Terminate();
        return;
    }
    PostMessageA(MainForm->Handle(), WM_SETUPSTEP, 0, 0);
}

void TSetupRun::TakeWizardChoices() {
    AppDir = Wizard->DirEdit->Text();
    GroupName = Wizard->GroupEdit->Text();
    NoIcons = Wizard->NoIconsCheck->Checked();
    LogFmt("选择: 目录 \"%s\", 程序组 \"%s\"%s", AppDir.c_str(), GroupName.c_str(),
           NoIcons ? ", 不建立图标" : "");
}

void TSetupRun::RunInstallation() {
    Installation = std::make_unique<TInstallForm>();
    if (RunMode != rmQuiet)
        Installation->Show();
    if (!Installation->StartInstalling()) {
        // The error has been shown and every change taken back.
        Application.Terminate();
        return;
    }
    Installed = true;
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
    // An unattended run shows no finished page and goes straight to the next step.
    if (RunMode != rmNormal) {
        PostMessageA(MainForm->Handle(), WM_SETUPSTEP, 0, 0);
        return;
    }
    if (needsRestart) {
        // With /norestart the page only says that a restart is needed: nothing offers one.
        Wizard->FinishedLabel->SetText(
            SubstituteNames(NoRestart ? "要完成 [name] 的安装，安装程序必须重新启动您的计算机。"
                                      : "要完成 [name] 的安装，安装程序必须重新启动您的计算机。"
                                        "您是否愿意现在立即重新启动呢?"));
        Wizard->YesRadio->SetVisible(!NoRestart);
        Wizard->NoRadio->SetVisible(!NoRestart);
    } else if (readme) {
        Wizard->ShowReadmeCheck->SetVisible(true);
    }
    Wizard->CurPage = SetupData.InfoAfterText.empty() ? 7 : 6;
    Wizard->ShowPage();
    Wizard->KeepHidden = false;
    Wizard->Show();
}

bool TSetupRun::RestartChecked() {
    // /norestart always wins. An unattended run otherwise restarts without asking, and a normal
    // run follows the Yes choice.
    if (NoRestart)
        return false;
    return RunMode != rmNormal || Wizard->YesRadio->Checked();
}

bool TSetupRun::ShowReadmeChecked() {
    return RunMode == rmNormal && Wizard->ShowReadmeCheck->Checked();
}

int TSetupRun::ExitCode() const {
    // An installed run needing a restart gives ecRestartNeeded. A run that was not installed gives
    // ecCancelled only after the user confirmed exit, and ecFailed otherwise.
    if (Installed)
        return NeedsRestart ? ecRestartNeeded : ecSuccess;
    return ExitConfirmed ? ecCancelled : ecFailed;
}
