// The progress gauge as a control: its values kept within their range, the errors of a range that
// turns over, and what it paints (frame, bar, and the percentage inverted over the bar).
#include <gtest/gtest.h>

#include "PaintSupport.h"
#include "ui/Form.h"
#include "wizard/NewGauge.h"

namespace {

class TPlainForm : public TForm {
public:
    TPlainForm() { CreateHandle(); }
};

TEST(GaugeControl, ValuesStayWithinTheRange) {
    TPlainForm form;
    TNewGauge gauge(form, form.Handle(), 0, 0, 100, 20);
    EXPECT_EQ(gauge.MinValue(), 0);
    EXPECT_EQ(gauge.MaxValue(), 100);
    EXPECT_EQ(gauge.Progress(), 0);
    EXPECT_TRUE(gauge.ShowText());

    gauge.SetProgress(150);
    EXPECT_EQ(gauge.Progress(), 100);
    gauge.SetProgress(-5);
    EXPECT_EQ(gauge.Progress(), 0);
    gauge.SetProgress(80);
    gauge.SetMaxValue(40);
    EXPECT_EQ(gauge.Progress(), 40) << "a lower maximum takes the progress down with it";
    gauge.SetMinValue(40);
    EXPECT_EQ(gauge.MinValue(), 40) << "an empty range is allowed";
    gauge.SetMinValue(10);
    gauge.SetProgress(20);
    gauge.SetMinValue(30);
    EXPECT_EQ(gauge.Progress(), 30) << "a higher minimum takes the progress up with it";

    const auto expectError = [](auto set, const char *message) {
        try {
            set();
            ADD_FAILURE() << "no error for " << message;
        } catch (const EInvalidOperation &error) {
            EXPECT_STREQ(error.what(), message);
        }
    };
    expectError([&] { gauge.SetMinValue(41); }, "Value must be between -2147483647 and 39");
    expectError([&] { gauge.SetMaxValue(29); }, "Value must be between 31 and 2147483647");
    EXPECT_EQ(gauge.MinValue(), 30);
    EXPECT_EQ(gauge.MaxValue(), 40);
    EXPECT_EQ(gauge.Progress(), 30);
}

const COLORREF Fore = RGB(200, 0, 0);
const COLORREF Back = RGB(0, 200, 0);
const COLORREF Marker = RGB(1, 2, 3);
bool HasRed(COLORREF c) {
    return GetRValue(c) > 0 && GetBValue(c) == 0;
}
bool HasGreen(COLORREF c) {
    return GetGValue(c) > 0 && GetBValue(c) == 0;
}

class GaugePainting : public ::testing::Test {
protected:
    GaugePainting() : Gauge(Form, Form.Handle(), 0, 0, 100, 20) {
        Gauge.SetForeColor(Fore);
        Gauge.SetBackColor(Back);
    }
    void Paint(TPixelCanvas &canvas) {
        SendMessageA(Gauge.Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.DC()), PRF_CLIENT);
    }
    TPlainForm Form;
    TNewGauge Gauge;
};

TEST_F(GaugePainting, BarAndInvertedText) {
    Gauge.SetProgress(50);
    TPixelCanvas canvas(100, 20, Marker);
    Paint(canvas);
    EXPECT_EQ(canvas.Count(RECT{0, 0, 100, 20}, Marker), 0) << "everything painted";
    EXPECT_EQ(canvas.Pixel(0, 0), GetSysColor(COLOR_BTNSHADOW)) << "a sunken frame";
    EXPECT_EQ(canvas.Pixel(99, 19), GetSysColor(COLOR_BTNHIGHLIGHT)) << "a sunken frame";
    // 96 pixels inside the frame, half of them bar.
    const RECT left{2, 2, 50, 18}, right{50, 2, 98, 18};
    EXPECT_EQ(canvas.Count(RECT{2, 2, 6, 18}, Fore), 4 * 16) << "the bar's start";
    EXPECT_EQ(canvas.Count(RECT{94, 2, 98, 18}, Back), 4 * 16) << "the background's end";
    // The text "50 %" straddles the edge: in the background colour over the bar, in the bar colour
    // beyond it (smoothed text mixes the two, so a text pixel is one that takes some of the other).
    EXPECT_GT(canvas.CountIf(left, HasGreen), 0);
    EXPECT_GT(canvas.CountIf(right, HasRed), 0);
    EXPECT_GT(canvas.Count(left, Fore), 40 * 16) << "mostly bar";
    EXPECT_GT(canvas.Count(right, Back), 40 * 16) << "mostly background";

    Gauge.SetShowText(false);
    TPixelCanvas plain(100, 20, Marker);
    Paint(plain);
    EXPECT_EQ(plain.Count(left, Fore), 48 * 16) << "without text, only the bar";
    EXPECT_EQ(plain.Count(right, Back), 48 * 16) << "without text, only the background";
}

TEST_F(GaugePainting, EmptyRangeAndFrameOnly) {
    Gauge.SetMaxValue(0);
    TPixelCanvas canvas(100, 20, Marker);
    Paint(canvas);
    EXPECT_EQ(canvas.CountIf(RECT{2, 2, 98, 18}, HasRed) + canvas.Count(RECT{2, 2, 98, 18}, Back), 96 * 16);
    EXPECT_EQ(canvas.Count(RECT{2, 2, 6, 18}, Back), 4 * 16) << "no bar";
    EXPECT_GT(canvas.CountIf(RECT{2, 2, 98, 18}, HasRed), 0) << "the text \"0 %\"";

    // Four pixels high: nothing fits inside the frame.
    Gauge.SetBounds(0, 0, 50, 4);
    TPixelCanvas flat(50, 4, Marker);
    Paint(flat);
    EXPECT_EQ(flat.Count(RECT{0, 0, 50, 4}, Fore) + flat.Count(RECT{0, 0, 50, 4}, Back), 0);
    EXPECT_EQ(flat.Pixel(0, 0), GetSysColor(COLOR_BTNSHADOW));
}

} // namespace
