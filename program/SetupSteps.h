#pragma once
// The step machine's view of the wizard and the installation, as the program puts them together.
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

private:
    std::unique_ptr<TWizardForm> Wizard;
    std::unique_ptr<TInstallForm> Installation;
};
