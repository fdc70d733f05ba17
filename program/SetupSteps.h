#pragma once
// The step machine's view of the wizard and the installation, as the program puts them together.
// An unattended run (RunMode) keeps the wizard hidden: its choices come from the command line and
// the setup data, checked as its pages check them, and the finished page is passed by.
#include <memory>

#include "startup/MainForm.h"

class TInstallForm;
class TWizardForm;

class TSetupRun final : public TSetupSteps {
public:
    TSetupRun();
    ~TSetupRun() override;

    void ShowWizard() override;
    void TakeWizardChoices() override;
    void RunInstallation() override;
    bool InstallationWindowPresent() override { return Installation != nullptr; }
    void CloseInstallationWindow() override;
    void FreeInstallation() override;
    void ShowFinishedPage(bool needsRestart, bool readme) override;
    bool RestartChecked() override;
    bool ShowReadmeChecked() override;

    // The program's exit code for how the run ended.
    int ExitCode() const;

private:
    bool Installed = false;
    std::unique_ptr<TWizardForm> Wizard;
    std::unique_ptr<TInstallForm> Installation;
};
