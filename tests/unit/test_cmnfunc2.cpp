// The text helpers: paths, quoting, replacing, scanning parameters, base-32 names and the full stop.
#include <gtest/gtest.h>

#include <vector>

#include "common/CmnFunc2.h"
#include "common/InstFunc.h"
#include "ui/Application.h"

namespace {

// One row of the path table: the helper under test, its name for the failure message, the input
// and the expected result.
struct TPathCase {
    std::string (*Func)(const std::string &);
    const char *Name;
    std::string Input;
    std::string Expected;
};

TEST(CmnFunc2Text, PathHelpers) {
    // The AddQuotes rows trim spaces, tabs and line ends and quote only text that still holds a
    // space and is not already wrapped in quotes, so a lone leading quote gets wrapped again.
    const TPathCase cases[] = {
        {AddBackslash, "AddBackslash", "", ""},
        {AddBackslash, "AddBackslash", "C:", "C:\\"},
        {AddBackslash, "AddBackslash", "C:\\dir\\", "C:\\dir\\"},
        {AddBackslash, "AddBackslash", "C:\\dir", "C:\\dir\\"},
        // The byte test ignores double-byte characters: a GBK character whose trail byte is 0x5C
        // counts as a trailing backslash.
        {AddBackslash, "AddBackslash", "C:\\\x81\x5C", "C:\\\x81\x5C"},
        {AddBackslash, "AddBackslash", "C:\\安装", "C:\\安装\\"},
        {RemoveBackslash, "RemoveBackslash", "C:\\dir\\", "C:\\dir"},
        {RemoveBackslash, "RemoveBackslash", "C:\\dir\\\\", "C:\\dir\\"},
        {RemoveBackslash, "RemoveBackslash", "C:\\", "C:"},
        {RemoveBackslash, "RemoveBackslash", "", ""},
        {RemoveBackslashUnlessRoot, "RemoveBackslashUnlessRoot", "C:\\", "C:\\"},
        {RemoveBackslashUnlessRoot, "RemoveBackslashUnlessRoot", "C:\\dir\\", "C:\\dir"},
        {RemoveBackslashUnlessRoot, "RemoveBackslashUnlessRoot", "\\", "\\"},
        {RemoveBackslashUnlessRoot, "RemoveBackslashUnlessRoot", "a\\", "a"},
        {RemoveBackslashUnlessRoot, "RemoveBackslashUnlessRoot", "C:\\dir", "C:\\dir"},
        {AddQuotes, "AddQuotes", " \tC:\\Program Files\\a.exe \r\n", "\"C:\\Program Files\\a.exe\""},
        {AddQuotes, "AddQuotes", "\"C:\\Program Files\\a.exe\"", "\"C:\\Program Files\\a.exe\""},
        {AddQuotes, "AddQuotes", "C:\\a.exe", "C:\\a.exe"},
        {AddQuotes, "AddQuotes", "  C:\\a.exe  ", "C:\\a.exe"},
        {AddQuotes, "AddQuotes", "\"C:\\a b\\x.exe", "\"\"C:\\a b\\x.exe\""},
        {AddQuotes, "AddQuotes", "", ""},
    };
    // All helpers share one loop, so each failure names the helper and its input.
    for (const TPathCase &c : cases)
        EXPECT_EQ(c.Func(c.Input), c.Expected) << c.Name << "(\"" << c.Input << "\")";
}

TEST(CmnFunc2Text, StringChange) {
    struct TCase {
        std::string Text, Find, Replace, Expected;
    };
    // An empty Find changes nothing, and matches do not overlap: in abab, aba matches once at 0,
    // leaving the b.
    const TCase cases[] = {
        {"aaa", "a", "aa", "aaaaaa"}, // inserted text is not searched again
        {"aaa", "", "x", "aaa"},      {"C:\\a\\b", "\\", "\\\\", "C:\\\\a\\\\b"},
        {"abcabc", "bc", "", "aa"},   {"abab", "aba", "X", "Xb"},
        {"ab", "abc", "X", "ab"},     {"xyz", "xyz", "", ""},
    };
    for (const TCase &c : cases) {
        std::string text = c.Text;
        StringChange(text, c.Find, c.Replace);
        EXPECT_EQ(text, c.Expected) << c.Text << " / " << c.Find << " -> " << c.Replace;
    }
}

// Stops at the first empty result, which is why the cases expect an empty quoted pair such as ""
// to be skipped rather than returned.
std::vector<std::string> ScanAll(const std::string &text) {
    std::vector<std::string> params;
    const char *p = text.c_str();
    for (std::string param; !(param = GetNextParam(p)).empty();)
        params.push_back(param);
    return params;
}

TEST(CmnFunc2Text, GetNextParam) {
    struct TCase {
        std::string Text;
        std::vector<std::string> Expected;
    };
    // Quotes only group text and are dropped, so a"b c"d joins into the one parameter ab cd;
    // control characters such as 0x01 separate like spaces.
    const TCase cases[] = {
        {"/DIR=\"C:\\Program Files\\x\" /GROUP=My", {"/DIR=C:\\Program Files\\x", "/GROUP=My"}},
        {"\"\" x", {"x"}},
        {"a\"b c\"d  e", {"ab cd", "e"}},
        {"", {}},
        {" \t\r\n ", {}},
        {"\"\"\"\"", {}},
        {"\"unterminated stretch", {"unterminated stretch"}},
        {"one\ttwo\x01three", {"one", "two", "three"}},
        {"安装 \"中文 目录\"", {"安装", "中文 目录"}},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(ScanAll(c.Text), c.Expected) << "[" << c.Text << "]";
}

TEST(CmnFunc2Text, GetNextParamCutsAt4096Characters) {
    // Also inside a quoted stretch: the next call resumes there, no longer inside the quotes, so the
    // closing quote opens a new stretch.
    const std::string text = "\"" + std::string(4096, 'a') + "bc\" d";
    const char *p = text.c_str();
    EXPECT_EQ(GetNextParam(p), std::string(4096, 'a'));
    EXPECT_EQ(GetNextParam(p), "bc d");
    EXPECT_EQ(GetNextParam(p), "");
    // Outside quotes the cut works the same way: 4097 b's give 4096 of them, then the single
    // remaining b.
    const std::string plain = std::string(4097, 'b') + " c";
    p = plain.c_str();
    EXPECT_EQ(GetNextParam(p), std::string(4096, 'b'));
    EXPECT_EQ(GetNextParam(p), "b");
    EXPECT_EQ(GetNextParam(p), "c");
}

TEST(InstFuncText, IntToBase32) {
    // Five base-32 digits, 0-9 then A-V, hold 25 bits, so 33554432 wraps to 00000 and 0xFFFFFFFF
    // shows its low 25 bits as VVVVV; 1234567 = 1*32^4 + 5*32^3 + 21*32^2 + 20*32 + 7 gives 15LK7.
    const std::pair<uint32_t, const char *> cases[] = {
        {0, "00000"},        {31, "0000V"},         {32, "00010"},      {33554431, "VVVVV"},
        {33554432, "00000"}, {0xFFFFFFFF, "VVVVV"}, {1234567, "15LK7"},
    };
    for (const auto &[n, expected] : cases)
        EXPECT_EQ(IntToBase32(n), expected) << n;
}

TEST(ApplicationText, AddFullStop) {
    // A full stop follows letters, digits, Chinese text and a slash, but not an existing full
    // stop, an exclamation mark, a quote, a space, a hyphen or a comma; empty text stays empty.
    const std::pair<std::string, std::string> cases[] = {
        {"Disk full", "Disk full."},
        {"Error 5", "Error 5."},
        {"Done.", "Done."},
        {"Stop!", "Stop!"},
        {"say \"x\"", "say \"x\""},
        {"trailing ", "trailing "},
        {"安装", "安装."},
        {"", ""},
        {"a/", "a/."},
        {"a-", "a-"},
        {"a,", "a,"},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(AddFullStop(text), expected) << "[" << text << "]";
}

} // namespace
