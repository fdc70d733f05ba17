/*
 * Computes the gauge's percentage text and bar width from a 32-bit min, max and progress, and
 * paints the gauge. Each setter stores its value and repaints only when the value changes.
 * SetMinValue and SetMaxValue refuse a bound that would cross the other bound and pull Current
 * back into range, and SetProgress clamps. PaintTo draws the bevel, then draws the bar, the
 * background and the text off-screen, and copies the result in.
 */
#include "wizard/NewGauge.h"

#include <climits>

#include "ui/Canvas.h"
#include "wizard/NewBevel.h"

namespace {

// scale * (progress - min) / (max - min), rounded to the nearest; false when the differences do not
// fit 32 bits.
bool ScaledProgress(int scale, int32_t minValue, int32_t maxValue, int32_t progress, int &result) {
    // The differences are taken in 64 bits so they cannot overflow. With min INT32_MIN and max
    // INT32_MAX the range is 4294967295, which is above INT32_MAX, so the function returns false
    // instead of wrapping.
    const int64_t range = static_cast<int64_t>(maxValue) - minValue;
    const int64_t done = static_cast<int64_t>(progress) - minValue;
    if (range <= 0 || range > INT32_MAX || done < 0 || done > INT32_MAX)
        return false;
    // MulDiv rounds to the nearest value: with scale 100 and range 3, done 1 gives 33 and done 2
    // gives 67. MulDiv returns -1 when it fails. The scales passed here are never negative, so -1
    // can only mean that failure.
    result = MulDiv(scale, static_cast<int>(done), static_cast<int>(range));
    return result != -1;
}

// The text is centred in the whole width×height area rather than in part, so both clipped halves
// put it in the same place. DT_NOCLIP lets the clip region set up here be the only limit, and
// TSavedDC restores the clipping afterwards.
void DrawClippedText(HDC dc, const std::string &text, const RECT &part, int width, int height) {
    TSavedDC saved(dc);
    IntersectClipRect(dc, part.left, part.top, part.right, part.bottom);
    RECT whole{0, 0, width, height};
    DrawTextIn(dc, text, whole, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOCLIP | DT_NOPREFIX);
}

} // namespace

std::string GaugeText(int32_t minValue, int32_t maxValue, int32_t progress) {
    // An empty range would make ScaledProgress fail, so it gets its own text instead of "?".
    if (minValue == maxValue)
        return "0 %";
    int percent = 0;
    if (!ScaledProgress(100, minValue, maxValue, progress, percent))
        return "?";
    // Limits the text to five characters, the length of "100 %".
    return FormatText("%d %%", percent).substr(0, 5);
}

int GaugeBarWidth(int width, int32_t minValue, int32_t maxValue, int32_t progress) {
    if (minValue == maxValue)
        return 0;
    int bar = 0;
    return ScaledProgress(width, minValue, maxValue, progress, bar) ? bar : 0;
}

TNewGauge::TNewGauge(TForm &form, HWND parent, int left, int top, int width, int height)
    : TCustomControl(form, parent, 0, 0, left, top, width, height) {}

void TNewGauge::SetShowText(bool value) {
    if (value == ShowTextValue)
        return;
    ShowTextValue = value;
    Repaint();
}

void TNewGauge::SetForeColor(COLORREF value) {
    if (value == ForeColorValue)
        return;
    ForeColorValue = value;
    Repaint();
}

void TNewGauge::SetBackColor(COLORREF value) {
    if (value == BackColorValue)
        return;
    BackColorValue = value;
    Repaint();
}

void TNewGauge::SetMinValue(int32_t value) {
    if (value == Min)
        return;
    if (value > Max)
        throw EInvalidOperation(
            FormatText("Value must be between %d and %lld", -2147483647, static_cast<long long>(Max) - 1));
    Min = value;
    // Raising the minimum drags the progress up with it: Min going from 0 to 50 with Current at 20
    // leaves Current at 50.
    if (Current < value)
        Current = value;
    Repaint();
}

void TNewGauge::SetMaxValue(int32_t value) {
    if (value == Max)
        return;
    if (value < Min)
        throw EInvalidOperation(
            FormatText("Value must be between %lld and %d", static_cast<long long>(Min) + 1, 2147483647));
    Max = value;
    if (Current > value)
        Current = value;
    Repaint();
}

void TNewGauge::SetProgress(int32_t value) {
    // Out-of-range values are clamped first, so with a range of 0..100 a value of 150 becomes 100.
    // It is then compared with the current value, which avoids a repaint when nothing changes.
    value = value < Min ? Min : value > Max ? Max : value;
    if (value == Current)
        return;
    Current = value;
    Repaint();
}

void TNewGauge::PaintTo(HDC dc) {
    const RECT client = ClientRect();
    DrawBevel(dc, client, 1);
    // Leaves a 2-pixel border on each side for the bevel, which matches the copy to (2,2) at the
    // end.
    const int width = client.right - 4;
    const int height = client.bottom - 4;
    if (width < 1 || height < 1)
        return;
    // Drawn off-screen and copied in one piece, so the bar does not flicker while it moves.
    TOffscreen offscreen(dc, width, height);
    const HDC memory = offscreen.DC();
    const std::string text = GaugeText(Min, Max, Current);
    const int bar = GaugeBarWidth(width, Min, Max, Current);
    const RECT left{0, 0, bar, height};
    const RECT right{bar, 0, width, height};
    // Uses the form's font when the control has none of its own.
    SelectObject(memory, Font() ? Font() : Form().Font());
    SetBkMode(memory, TRANSPARENT);
    FillSolid(memory, left, ForeColorValue);
    if (ShowTextValue) {
        // Text over the bar is drawn in the background colour so it stays readable against the
        // bar.
        SetTextColor(memory, ColorToRGB(BackColorValue));
        DrawClippedText(memory, text, left, width, height);
    }
    FillSolid(memory, right, BackColorValue);
    if (ShowTextValue) {
        SetTextColor(memory, ColorToRGB(ForeColorValue));
        DrawClippedText(memory, text, right, width, height);
    }
    BitBlt(dc, 2, 2, width, height, memory, 0, 0, SRCCOPY);
}
