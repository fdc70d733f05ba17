// The path texts of the folder controls: cutting directories off a path until it fits a width, path
// depth and joining; and an item drawn without its picture (a program that carries no pictures).
#include <gtest/gtest.h>

#include <vector>

#include "PaintSupport.h"
#include "ui/Canvas.h"
#include "ui/Form.h"
#include "wizard/NewFCtrl.h"

namespace {

// A character whose GBK trail byte is a backslash: byte scans would split a name inside it.
const std::string TrailBackslash = "\x81\x5C";

TEST(FolderNames, CutFirstDirectory) {
    const struct {
        std::string Input, Expected;
    } cases[] = {
        {"\\Program Files\\Common\\Tool\\", "\\...\\Common\\Tool\\"},
        {"\\...\\Common\\Tool\\", "\\...\\Tool\\"},
        {"\\...\\Tool\\", "\\...\\"},
        {"...\\", ""},
        {"\\", ""},
        {"", ""},
        {"dir\\sub\\", "...\\sub\\"},
        {"dir", ""},
        {"\\x" + TrailBackslash + "\\b\\", "\\...\\b\\"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CutFirstDirectory(c.Input), c.Expected) << "\"" << c.Input << "\"";
}

TEST(FolderNames, DirLevelAndJoinPath) {
    const struct {
        std::string Path;
        int Level;
    } levels[] = {
        {"C:\\", 1},
        {"C:", 1},
        {"C:\\A", 2},
        {"C:\\A\\", 2},
        {"C:\\A\\B", 3},
        {"\\\\server\\share", 1},
        {"\\\\server\\share\\", 1},
        {"\\\\server\\share\\A", 2},
        {"C:\\x" + TrailBackslash + "\\b", 3},
        {"", 0},
    };
    for (const auto &c : levels)
        EXPECT_EQ(DirLevel(c.Path), c.Level) << "\"" << c.Path << "\"";

    const struct {
        std::string Dir, Name, Expected;
    } joins[] = {
        {"C:\\dir", "*.*", "C:\\dir\\*.*"},
        {"C:\\", "a", "C:\\a"},
        {"C:", "a", "C:\\a"},
        {"", "a", "a"},
        {"\\\\server\\share\\", "a", "\\\\server\\share\\a"},
    };
    for (const auto &c : joins)
        EXPECT_EQ(JoinPath(c.Dir, c.Name), c.Expected) << "\"" << c.Dir << "\" + \"" << c.Name << "\"";
}

class MinimizeNameTest : public ::testing::Test {
protected:
    MinimizeNameTest() : Canvas(10, 10, RGB(255, 255, 255)), Font(CreateFontFrom(TFontSpec{})) {
        SelectObject(Canvas.DC(), Font.Get());
    }
    int Width(const std::string &text) { return TextWidth(Canvas.DC(), text); }
    // Each step of a shortening must fit exactly at its own width and just below the step before it.
    void CheckSteps(const std::vector<std::string> &steps) {
        for (size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(MinimizeName(steps[0], Canvas.DC(), Width(steps[i])), steps[i]) << "at its own width";
            if (i > 0) {
                ASSERT_LT(Width(steps[i]), Width(steps[i - 1])) << steps[i];
                EXPECT_EQ(MinimizeName(steps[0], Canvas.DC(), Width(steps[i - 1]) - 1), steps[i])
                    << "one pixel below " << steps[i - 1];
            }
        }
        // Too narrow for anything: the bare name is what is left.
        EXPECT_EQ(MinimizeName(steps[0], Canvas.DC(), 1), steps.back());
        EXPECT_EQ(MinimizeName(steps[0], Canvas.DC(), 0), steps.back());
    }
    TPixelCanvas Canvas;
    TGdiObject Font;
};

TEST_F(MinimizeNameTest, CutsDirectoriesFromTheFrontThenTheDrive) {
    CheckSteps({
        "C:\\Program Files\\Common\\Tool\\app.exe",
        "C:\\...\\Common\\Tool\\app.exe",
        "C:\\...\\Tool\\app.exe",
        "C:\\...\\app.exe",
        "...\\app.exe",
        "app.exe",
    });
}

TEST_F(MinimizeNameTest, ChineseNamesAndPathsWithoutDrive) {
    CheckSteps({"C:\\程序\\工具" + TrailBackslash + "\\安装.exe",
                "C:\\...\\工具" + TrailBackslash + "\\安装.exe", "C:\\...\\安装.exe", "...\\安装.exe",
                "安装.exe"});
    CheckSteps({"\\dir\\sub\\f.txt", "\\...\\sub\\f.txt", "\\...\\f.txt", "...\\f.txt", "f.txt"});
    // A bare name is never shortened; a path that fits is left alone.
    EXPECT_EQ(MinimizeName("a-rather-long-file-name.txt", Canvas.DC(), 5), "a-rather-long-file-name.txt");
    EXPECT_EQ(MinimizeName("C:\\a\\b.txt", Canvas.DC(), 1000), "C:\\a\\b.txt");
}

class TPlainForm : public TForm {
public:
    TPlainForm() { CreateHandle(); }
};

// This program carries no drive or folder pictures: items are drawn without them, the text placed
// as if a 16-pixel picture were there.
TEST(FolderControlsWithoutPictures, TextKeepsThePictureSpace) {
    TPlainForm form;
    TNewDirectoryListBox list(form, form.Handle(), 0, 0, 200, 100);
    list.SetDirectory("C:\\windows");
    ASSERT_GE(list.Count(), 2);
    ASSERT_EQ(list.Item(1), "windows");

    const COLORREF background = GetSysColor(COLOR_WINDOW);
    TPixelCanvas canvas(200, 16, RGB(1, 2, 3));
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_LISTBOX;
    item.itemID = 1;
    item.itemAction = ODA_DRAWENTIRE;
    item.hwndItem = list.Handle();
    item.hDC = canvas.DC();
    item.rcItem = RECT{0, 0, 200, 16};
    ASSERT_TRUE(list.DrawItem(item));
    // Item 1 is indented by 1 * 4 + 4; its text starts 16 + 4 pixels further.
    const int textLeft = 8 + 16 + 4;
    EXPECT_EQ(canvas.Count(RECT{0, 0, textLeft, 16}, background), textLeft * 16) << "nothing but background";
    EXPECT_GT(canvas.Count(RECT{textLeft, 0, 200, 16}, GetSysColor(COLOR_WINDOWTEXT)), 0) << "the text";
    EXPECT_EQ(canvas.Count(RECT{0, 0, 200, 16}, RGB(1, 2, 3)), 0) << "the whole item is filled";
}

} // namespace
