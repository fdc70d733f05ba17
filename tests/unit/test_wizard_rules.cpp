// The wizard's pure rules: where its buttons go at each screen resolution, and how a set of
// forbidden characters is listed in a message.
#include <gtest/gtest.h>

#include "wizard/Wizard.h"

TEST(WizardButtons, KeepTheirSizeInInchesAndTheirGaps) {
    const struct {
        int Ppi;
        TWizardButtonLayout Expected; // width, Back, Next, Cancel
    } cases[] = {
        {96, {75, 166, 241, 326}},
        // 93.75 -> 94, 12.5 -> 13: halves round away from zero.
        {120, {94, 104, 198, 305}},
        // 112.5 -> 113, 7.5 -> 8 at 72: the same rounding on both sides of 96.
        {144, {113, 43, 156, 284}},
        {72, {56, 227, 283, 347}},
    };
    for (const auto &c : cases) {
        const TWizardButtonLayout got = WizardButtonLayout(409, c.Ppi);
        EXPECT_EQ(got.Width, c.Expected.Width) << c.Ppi;
        EXPECT_EQ(got.BackLeft, c.Expected.BackLeft) << c.Ppi;
        EXPECT_EQ(got.NextLeft, c.Expected.NextLeft) << c.Ppi;
        EXPECT_EQ(got.CancelLeft, c.Expected.CancelLeft) << c.Ppi;
    }
}

TEST(CharListText, SeparatesTheCharactersWithSingleBlanks) {
    const struct {
        const char *Set;
        const char *Expected;
    } cases[] = {
        {"/:*?\"<>|", "/ : * ? \" < > |"},
        {"\\/:*?\"<>|,", "\\ / : * ? \" < > | ,"},
        {"/:*?\"<>|,()[]", "/ : * ? \" < > | , ( ) [ ]"},
        {" a  b ", "a b"},
        {"x", "x"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CharListText(c.Set), c.Expected) << '"' << c.Set << '"';
}
