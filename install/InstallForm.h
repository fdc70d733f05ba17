#pragma once
// The progress window of the installation: the step's text, the file being installed, the gauge, and
// Cancel, which asks and then lets the running step stop at its next cancel point.
#include <cstdint>
#include <memory>

#include "install/Install.h"
#include "ui/Controls.h"
#include "wizard/ChildFrm.h"
#include "wizard/NewFCtrl.h"
#include "wizard/NewGauge.h"

class TInstallForm : public TSetupChildForm, public TInstallProgress {
public:
    TInstallForm();
    ~TInstallForm() override;

    // Runs the installation inside this call. True after success (the form may close then).
    bool StartInstalling();

    void SetStatus(const std::string &text) override;
    void SetFilename(const std::string &fileName) override;
    void SetProgressMax(int64_t units) override;
    void AddProgress(int64_t units) override;

    bool MayClose = false;
    std::unique_ptr<TLabel> StatusLabel;
    std::unique_ptr<TNewPathLabel> FilenameLabel;
    std::unique_ptr<TNewGauge> ProgressGauge;
    std::unique_ptr<TButton> CancelButton;
    TInstaller Installer{*this};

protected:
    bool CloseQuery() override;

private:
    void ShowProgress();
    TGdiObject GaugeFont;
    int64_t Units = 0;
    int64_t MaxUnits = 0;
};
