#pragma once
// The main window: a full-screen background with the product's name whose private message drives the
// whole run (show the wizard, run the installation, run the programs of the run list and show the
// finished page, act on its choices, close), and the exit clean-up that follows the message loop.
//
// The wizard and the installation lie above this layer; the step machine reaches them through
// TSetupSteps, which the program entry provides.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "common/Handles.h"
#include "ui/Form.h"

// The private message that advances the run by one step; no parameters.
constexpr UINT WM_SETUPSTEP = 4924;

// What the step machine asks of the windows above it.
class TSetupSteps {
public:
    virtual ~TSetupSteps() = default;
    // Step 1: create the wizard and show it (not modal).
    virtual void ShowWizard() = 0;
    // After step 1: the wizard's choices into AppDir, GroupName and NoIcons.
    virtual void TakeWizardChoices() = 0;
    // Step 2: create the progress window and run the installation inside this call. On success it
    // posts WM_SETUPSTEP; on failure it ends the application.
    virtual void RunInstallation() = 0;
    // Whether the progress window exists, and asking it to close (it decides about cancelling).
    virtual bool InstallationWindowPresent() = 0;
    virtual void CloseInstallationWindow() = 0;
    // After step 2: free the progress window.
    virtual void FreeInstallation() = 0;
    // Step 3: show the wizard again on the information-after or finished page; with the restart
    // question when needsRestart, else with the readme check box when readme is set.
    virtual void ShowFinishedPage(bool needsRestart, bool readme) = 0;
    // After step 3: the restart radio button and the readme check box.
    virtual bool RestartChecked() = 0;
    virtual bool ShowReadmeChecked() = 0;
};

class TMainForm : public TForm {
public:
    // Without the background (a quiet run) the window stays hidden and the run starts at once.
    explicit TMainForm(TSetupSteps &steps, bool showBackground = true);
    ~TMainForm() override;

    // The step of the run: 0 before the wizard, 1 wizard, 2 installation, 3 finished page, 4 closing.
    uint8_t CurStep = 0;
    // Set once the window is closing; the wizard's close query reads it.
    bool Closing = false;
    // True while the programs of the run list run.
    bool Busy = false;
    HPALETTE Palette() const { return static_cast<HPALETTE>(PaletteHandle.Get()); }

protected:
    bool CloseQuery() override;
    void FormClose() override;
    void FormActivate() override;
    void FormPaint(HDC dc) override;
    void FormResize() override;
    void FormKeyDown(WORD &key) override;
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void Step();
    void RunRunList();
    void ShowChildForms(bool show, bool checkMainVisible);
    void AppActivate();
    void AppRestore();

    TSetupSteps &Steps;
    TGdiObject PaletteHandle;
    bool Activated = false;
    bool AppMinimized = false;
};

extern TMainForm *MainForm;

// Whether the user agrees to leave an unfinished installation. An unattended run agrees: only a
// deliberate Cancel or close leads here. Once agreed, ExitConfirmed stays set.
bool ConfirmExit();
extern bool ExitConfirmed;

// Filled during the installation, acted on by ExitCleanup.
extern std::vector<std::string> FilesToDeleteAtExit;
extern std::vector<std::string> DirsToRemoveAtExit;
extern bool RestartChosen;
extern std::string ReadmeFile;

// Run after the message loop: deletions after installation, the temporary directory, the restart.
void ExitCleanup();
void RestartComputer();

// Restarting is the one thing a test machine must never do: tests install their own action here.
using TRestartAction = bool (*)();
TRestartAction SetRestartAction(TRestartAction action);

// The web address shown in the About box.
extern const char *const AboutWebAddress;
