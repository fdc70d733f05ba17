// The Windows-version test of the header and every entry, and how versions are written in messages.
#include "startup/Main.h"

#include <gtest/gtest.h>

namespace {

TEST(CheckVersionRangeTest, TakesThePlatformsHalfAndRefusesTheLimitItself) {
    const struct {
        bool NT;
        uint16_t Running;
        uint32_t Min, Limit;
        int Expected;
    } cases[] = {
        {false, 0x0400, 0x00000400, 0, 0},          // Windows 4.0 accepted by a 95-only setup
        {true, 0x0400, 0x00000400, 0, 1},           // the same setup on NT 4.0: no NT half
        {false, 0x0400, 0x04000000, 0, 1},          // an NT-only setup on Windows 95
        {false, 0x0400, 0x0000040A, 0, 2},          // needs Windows 4.10
        {true, 0x0333, 0x04000400, 0, 2},           // NT 3.51 where 4.0 is needed
        {true, 0x0400, 0x04000400, 0x04000000, 3},  // the limit equals the running version
        {true, 0x0400, 0x03330400, 0x04010000, 0},  // below the limit
        {false, 0x0400, 0x03330400, 0x04000000, 0}, // the NT limit does not apply to Windows 95
        {false, 0x040A, 0x00000400, 0x00000400, 3}, {true, 0x0A00, 0x04000000, 0x0A000000, 3},
        {true, 0xFF00, 0x00010001, 0xFFFF0000, 0}, // halves compare unsigned
        {true, 0x0400, 0xFFFF0001, 0, 2},
    };
    const bool savedNT = IsNT;
    const uint16_t savedVersion = WindowsVersion;
    for (const auto &c : cases) {
        IsNT = c.NT;
        WindowsVersion = c.Running;
        EXPECT_EQ(CheckVersionRange(c.Min, c.Limit), c.Expected)
            << std::hex << "NT " << c.NT << " running " << c.Running << " min " << c.Min << " limit "
            << c.Limit;
    }
    IsNT = savedNT;
    WindowsVersion = savedVersion;
}

TEST(FormatVersionTest, WritesTheMinorWithOneDigitWhenItIsAMultipleOfTen) {
    const struct {
        uint16_t Version;
        const char *Expected;
    } cases[] = {
        {0x0400, "4.0"},  {0x040A, "4.1"}, {0x0333, "3.51"},  {0x0403, "4.03"},
        {0x0A00, "10.0"}, {0x0314, "3.2"}, {0x03FF, "3.255"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatVersion(c.Version), c.Expected) << std::hex << c.Version;
}

} // namespace
