#pragma once
// A progress bar: a sunken frame, a bar in one colour on a background of another, and the percentage
// in the middle, its colours swapped where the bar lies under it.
#include <windows.h>

#include <cstdint>
#include <string>

#include "common/Exceptions.h"
#include "ui/Controls.h"

// A property set to a value it cannot take.
class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};

// The text the gauge shows: "0 %" for an empty range, "<percent> %" rounded to the nearest, "?" when
// the range does not fit 32-bit arithmetic.
std::string GaugeText(int32_t minValue, int32_t maxValue, int32_t progress);
// The width of the bar within width pixels; 0 for an empty range or when it cannot be computed.
int GaugeBarWidth(int width, int32_t minValue, int32_t maxValue, int32_t progress);

class TNewGauge : public TCustomControl {
public:
    TNewGauge(TForm &form, HWND parent, int left, int top, int width = 100, int height = 100);

    bool ShowText() const { return ShowTextValue; }
    void SetShowText(bool value);
    // Colours as RGB values (or SysColor).
    COLORREF ForeColor() const { return ForeColorValue; }
    void SetForeColor(COLORREF value);
    COLORREF BackColor() const { return BackColorValue; }
    void SetBackColor(COLORREF value);

    // MinValue <= Progress <= MaxValue always holds. Setting MinValue above MaxValue, or MaxValue
    // below MinValue, raises EInvalidOperation and changes nothing; Progress is clamped.
    int32_t MinValue() const { return Min; }
    void SetMinValue(int32_t value);
    int32_t MaxValue() const { return Max; }
    void SetMaxValue(int32_t value);
    int32_t Progress() const { return Current; }
    void SetProgress(int32_t value);

    void PaintTo(HDC dc) override;

private:
    bool ShowTextValue = true;
    COLORREF ForeColorValue = RGB(0, 0, 128);
    COLORREF BackColorValue = RGB(255, 255, 255);
    int32_t Min = 0;
    int32_t Max = 100;
    int32_t Current = 0;
};
