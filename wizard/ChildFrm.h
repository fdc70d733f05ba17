#pragma once
// The base of the wizard and of the installation progress window: forms owned by the main background
// window, so that they stay above it and are minimised and restored with it.
#include "ui/Form.h"

class TSetupChildForm : public TForm {
public:
    TSetupChildForm();
    // When set, the form is not shown again when the application is restored from the minimised
    // state (the wizard after Install or Finish has closed it).
    bool KeepHidden = false;
    bool FollowsMainWindow() const override { return true; }
    bool KeptHidden() const override { return KeepHidden; }

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
};
