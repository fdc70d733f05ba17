/*
 * Builds the uninstaller's progress window, a status line naming the product above a gauge, and
 * moves the gauge by record counts scaled into its 32-bit range.
 */
#include "uninstall/UninstallForm.h"

#include "common/Exceptions.h"

#include <algorithm>
#include <climits>

TUninstallForm::TUninstallForm(const std::string &appName) {
    Caption = "反安装";
    Position = poScreenCenter;
    SetClientSize(313, 81);
    // The window handle has to exist first, as the label and gauge below are created with it as
    // their parent.
    CreateHandle();
    StatusLabel = std::make_unique<TLabel>(*this, Handle(), 8, 8, 297, 32, true);
    StatusLabel->SetText(FormatText("正在从您的计算机中删除 %s，请稍候...", appName.c_str()));
    ProgressGauge = std::make_unique<TNewGauge>(*this, Handle(), 8, 50, 297, 21);
    GaugeFont = CreateFontFrom(TFontSpec{"MS Sans Serif", -11, DEFAULT_CHARSET, true, false});
    ProgressGauge->SetFont(static_cast<HFONT>(GaugeFont.Get()));
}

void TUninstallForm::ShowProgress(size_t done, size_t total) {
    // The gauge takes 32-bit values, so a larger total is scaled: done 3e9 of total 6e9 shows as
    // 1073741823 of INT32_MAX.
    const size_t max = std::min<size_t>(total, INT32_MAX);
    ProgressGauge->SetMaxValue(static_cast<int32_t>(max));
    ProgressGauge->SetProgress(static_cast<int32_t>(
        total <= max ? done : static_cast<size_t>(static_cast<double>(done) * max / total)));
}
