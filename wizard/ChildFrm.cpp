#include "wizard/ChildFrm.h"

#include "startup/MainForm.h"

TSetupChildForm::TSetupChildForm() {
    BorderStyle = bsDialog;
    OwnerWindow = MainForm ? MainForm->Handle() : nullptr;
}

LRESULT TSetupChildForm::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // On palette displays the child windows realise the background's colours, so that the gradient
    // does not change when one of them becomes active.
    if (msg == WM_QUERYNEWPALETTE && MainForm && MainForm->Palette()) {
        const HDC dc = GetDC(Handle());
        const HPALETTE old = SelectPalette(dc, MainForm->Palette(), FALSE);
        const UINT changed = RealizePalette(dc);
        SelectPalette(dc, old, FALSE);
        ReleaseDC(Handle(), dc);
        return changed;
    }
    return TForm::WndProc(msg, wParam, lParam);
}
