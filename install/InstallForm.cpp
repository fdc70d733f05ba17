/*
 * Shows the installation's progress window, centred on the background window, with a status line,
 * the current file name, a gauge and Cancel. StartInstalling runs the installer inside the call,
 * and the installer reports back through the progress overrides. CloseQuery refuses to close until
 * a run has succeeded; a confirmed Cancel only sets the installer's CancelRequested flag. Progress
 * is kept in 64-bit units and scaled to the gauge's 32-bit range only when it is drawn.
 */
#include "install/InstallForm.h"

#include <algorithm>
#include <climits>

#include "startup/MainForm.h"

TInstallForm::TInstallForm() {
    Caption = "安装";
    SetClientSize(313, 113);
    if (MainForm) {
        // Centred on the background's client area.
        RECT client;
        GetClientRect(MainForm->Handle(), &client);
        // Converts the client rectangle's two corners to screen coordinates.
        MapWindowPoints(MainForm->Handle(), nullptr, reinterpret_cast<POINT *>(&client), 2);
        const int width = Bounds.right - Bounds.left, height = Bounds.bottom - Bounds.top;
        // Clamped at 0 so the form never starts off the top or left edge. For example, a client
        // area from 0 to 800 wide and a form 313 wide give left 400 − 156 = 244.
        const int left = std::max(0L, (client.left + client.right) / 2 - width / 2);
        const int top = std::max(0L, (client.top + client.bottom) / 2 - height / 2);
        Bounds = {left, top, left + width, top + height};
    }
    // The children below are created with this window's handle as their parent, so it has to exist
    // first.
    CreateHandle();
    StatusLabel = std::make_unique<TLabel>(*this, Handle(), 8, 8, 297, 16, false);
    FilenameLabel = std::make_unique<TNewPathLabel>(*this, Handle(), 8, 24, 297, 16);
    ProgressGauge = std::make_unique<TNewGauge>(*this, Handle(), 8, 50, 297, 21);
    GaugeFont = CreateFontFrom(TFontSpec{"MS Sans Serif", -11, DEFAULT_CHARSET, true, false});
    ProgressGauge->SetFont(static_cast<HFONT>(GaugeFont.Get()));
    CancelButton = std::make_unique<TButton>(*this, Handle(), 120, 81, 73, 23);
    CancelButton->SetText("取消");
    CancelButton->ModalResult = mrCancel;
    CancelButton->OnClick = [this] { Close(); };
    TForm::CancelButton = CancelButton.get();
}

TInstallForm::~TInstallForm() = default;

bool TInstallForm::CloseQuery() {
    if (MayClose)
        return true;
    // Always refuses to close while running; a confirmed exit only sets the flag that the running
    // step checks.
    if (ConfirmExit())
        Installer.CancelRequested = true;
    return false;
}

bool TInstallForm::StartInstalling() {
    if (!Installer.Run())
        return false;
    MayClose = true;
    return true;
}

void TInstallForm::SetStatus(const std::string &text) {
    StatusLabel->SetText(text);
    StatusLabel->Repaint();
}

void TInstallForm::SetFilename(const std::string &fileName) {
    FilenameLabel->SetText(fileName);
    FilenameLabel->Repaint();
}

void TInstallForm::SetProgressMax(int64_t units) {
    MaxUnits = units;
    Units = 0;
    // The gauge counts in 32 bits; larger totals are scaled down to fit.
    ProgressGauge->SetMaxValue(static_cast<int32_t>(std::min<int64_t>(units, INT32_MAX)));
    ShowProgress();
}

void TInstallForm::AddProgress(int64_t units) {
    // Clamped so that a negative amount never takes the count below zero or above the total.
    Units = std::clamp<int64_t>(Units + units, 0, MaxUnits);
    ShowProgress();
}

void TInstallForm::ShowProgress() {
    const int64_t max = ProgressGauge->MaxValue();
    // Draws units as they are when the total fits. Otherwise it scales through double so the
    // product cannot overflow: a total of 4,000,000,000 with 2,000,000,000 done draws about
    // 1,073,741,823. A total of 0 takes the first branch, so there is no division by zero.
    ProgressGauge->SetProgress(static_cast<int32_t>(
        MaxUnits <= max ? Units : static_cast<int64_t>(static_cast<double>(Units) * max / MaxUnits)));
}
