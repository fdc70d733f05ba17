#pragma once
// The progress window of the uninstaller, of the installation's look: the product, the gauge counting
// the log's records. It has no Cancel: a half-taken-back installation helps no one.
#include <memory>
#include <string>

#include "common/Handles.h"
#include "ui/Controls.h"
#include "wizard/ChildFrm.h"
#include "wizard/NewGauge.h"

class TUninstallForm : public TSetupChildForm {
public:
    explicit TUninstallForm(const std::string &appName);
    // The replay's progress: done of total records.
    void ShowProgress(size_t done, size_t total);

    std::unique_ptr<TLabel> StatusLabel;
    std::unique_ptr<TNewGauge> ProgressGauge;

protected:
    // Closing is refused while the replay runs; the program closes the form itself.
    bool CloseQuery() override { return false; }

private:
    TGdiObject GaugeFont;
};
