// What the progress gauge shows for a value: the percentage text and the width of the bar.
#include <gtest/gtest.h>

#include <climits>

#include "wizard/NewGauge.h"

namespace {

TEST(GaugeValues, TextAndBarWidth) {
    const struct {
        int32_t Min, Max, Progress;
        int Width;
        std::string Text;
        int Bar;
    } cases[] = {
        {0, 100, 0, 96, "0 %", 0},
        {0, 100, 50, 96, "50 %", 48},
        {0, 100, 100, 96, "100 %", 96},
        // Rounded to the nearest, halves away from zero.
        {0, 3, 1, 96, "33 %", 32},
        {0, 3, 2, 96, "67 %", 64},
        {0, 3, 2, 100, "67 %", 67},
        {0, 200, 1, 96, "1 %", 0},
        {1000, 2000, 1999, 96, "100 %", 96},
        {0, 100, 50, 1, "50 %", 1},
        // An empty range: an empty bar.
        {0, 0, 0, 96, "0 %", 0},
        {7, 7, 7, 96, "0 %", 0},
        {-100, 100, 0, 96, "50 %", 48},
        // Byte counts up to the 32-bit limit do not overflow.
        {0, 2000000000, 1000000000, 96, "50 %", 48},
        {0, INT32_MAX, INT32_MAX, 96, "100 %", 96},
        {0, INT32_MAX, INT32_MAX / 2, 297 - 4, "50 %", 146},
        {0, INT32_MAX, 1, 96, "0 %", 0},
        // A range wider than 32 bits cannot be computed.
        {-2000000000, 2000000000, 0, 96, "?", 0},
        {INT32_MIN, INT32_MAX, INT32_MAX, 96, "?", 0},
        {INT32_MIN, 0, -1, 96, "?", 0},
        {INT32_MIN + 1, 0, -1, 96, "100 %", 96},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(GaugeText(c.Min, c.Max, c.Progress), c.Text)
            << c.Min << ".." << c.Max << " at " << c.Progress;
        EXPECT_EQ(GaugeBarWidth(c.Width, c.Min, c.Max, c.Progress), c.Bar)
            << c.Min << ".." << c.Max << " at " << c.Progress << " in " << c.Width;
    }
}

} // namespace
