// Setup.exe driven as a user would: the painted background, every wizard page forward and back, the
// choices given on the command line, and the run's end through Finish. Screenshots of every page
// are kept beside the test programs (wizard-*.bmp).
#include "SetupWalk.h"
#include "TestSupport.h"

#include "common/Exceptions.h"
#include "common/InstFunc.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <memory>

namespace {

const char *const DemoManifest = R"({
  "Header": {"AppName": "Walk Demo", "AppDisplayName": "Walk Demo 1.0", "CornerText": "Corner",
             "DefaultDir": "{pf}\\Walk Demo", "DefaultGroup": "Walk Demo", "BackgroundColor": "0x00C08040",
             "Options": ["HasAppDir", "AllowNoIcons"]},
  "LicenseText": "The licence.",
  "InfoBeforeText": "Before.",
  "InfoAfterText": "After.",
  "FileEntries": [{"DestName": "{app}\\readme.txt", "SourceText": "hello", "Options": ["IsReadme"]}],
  "IconEntries": [{"IconName": "{group}\\Readme", "TargetFile": "{app}\\readme.txt"}],
  "RunEntries": [{"Filename": "{app}\\missing.exe"},
                 {"Filename": "{sys}\\cmd.exe", "Parameters": "/c echo ran>\"{app}\\ran.txt\"",
                  "WorkingDir": "{app}"}]
})";

// The walk demo's setup in the folder given.
void MakeWalkDemo(const std::string &dir) {
    MakeSetup(DemoManifest, dir);
}

COLORREF ScreenPixel(int x, int y) {
    const HDC screen = GetDC(nullptr);
    const COLORREF color = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return color;
}

TEST(WizardWalk, EveryPageForwardAndBackThenFinish) {
    TSetupWalk run(MakeWalkDemo);
    ASSERT_TRUE(run.Page("欢迎"));
    run.Shot("0-welcome");

    // The background: the gradient's first band in the full colour (0x00C08040 is R 0x40, G 0x80,
    // B 0xC0); the last band lies below the screen, so the bottom row is the next to last one, at
    // (248 xor 255) = 7/255 of it; the product name in white over its black shadow.
    EXPECT_EQ(ScreenPixel(2, 2), RGB(0x40, 0x80, 0xC0));
    const int bottom = GetSystemMetrics(SM_CYSCREEN) - 1;
    EXPECT_EQ(ScreenPixel(2, bottom), RGB(0x40 * 7 / 255, 0x80 * 7 / 255, 0xC0 * 7 / 255));
    bool white = false, black = false;
    for (int y = 8; y < 60 && !(white && black); ++y)
        for (int x = 8; x < 300; ++x) {
            const COLORREF pixel = ScreenPixel(x, y);
            white = white || pixel == RGB(255, 255, 255);
            black = black || pixel == RGB(0, 0, 0);
        }
    EXPECT_TRUE(white && black) << "the product name and its shadow";

    const struct {
        const char *Caption;
        const char *Next;
        const char *Shot;
    } forward[] = {
        {"欢迎", "下一步>>", nullptr},
        {"授权协议书", "是(&Y)", "1-licence"},
        {"产品信息", "下一步>>", "2-info-before"},
        {"选择目标路径", "下一步>>", "3-directory"},
        {"选择程序组", "下一步>>", "4-group"},
    };
    for (const auto &page : forward) {
        ASSERT_TRUE(run.Page(page.Caption));
        if (page.Shot)
            run.Shot(page.Shot);
        run.Press(page.Next);
    }
    ASSERT_TRUE(run.Page("准备开始安装"));
    run.Shot("5-ready");
    // Back walks the same pages in reverse, then forward again.
    for (const char *caption : {"选择程序组", "选择目标路径", "产品信息", "授权协议书", "欢迎"}) {
        run.Press("<<返回");
        ASSERT_TRUE(run.Page(caption));
    }
    for (const auto &page : forward) {
        ASSERT_TRUE(run.Page(page.Caption));
        run.Press(page.Next);
    }
    ASSERT_TRUE(run.Page("准备开始安装"));
    run.Press("安装");
    // The installation runs, then the run list: a program that cannot be started is reported and
    // the next one runs (and is waited for); then the information after installing, then the end.
    TMessageBoxView box;
    ASSERT_TRUE(WaitForMessageBox(run.Setup->Id(), 30000, box));
    EXPECT_EQ(box.Text.rfind("不能运行可执行文件:\r\n", 0), 0u) << box.Text;
    EXPECT_NE(box.Text.find("missing.exe\r\n\r\nError #2: "), std::string::npos) << box.Text;
    AnswerMessageBox(box, IDOK);
    ASSERT_TRUE(run.Page("产品信息"));
    run.Shot("6-info-after");
    run.Press("下一步>>");
    ASSERT_TRUE(run.Page("安装完成"));
    run.Shot("7-finished");
    EXPECT_TRUE(FindChild(run.Wizard, "Button", ShowReadmeText));
    // Checked by default; unchecked, the readme is not opened.
    ClickButton(FindChild(run.Wizard, "Button", ShowReadmeText));
    run.Press("完成");
    DWORD exitCode = 0;
    ASSERT_TRUE(run.Setup->Wait(20000, exitCode));
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(FolderEntries(run.Scratch.Sub("temp")), std::vector<std::string>{});

    // What was installed, then taken away again so that the next run finds the machine as before.
    char programFiles[MAX_PATH], programs[MAX_PATH];
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE));
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, programs, CSIDL_COMMON_PROGRAMS, FALSE));
    const std::string app = std::string(programFiles) + "\\Walk Demo";
    const std::string group = std::string(programs) + "\\Walk Demo";
    EXPECT_EQ(ReadWholeFile(app + "\\readme.txt"), "hello");
    EXPECT_EQ(ReadWholeFile(app + "\\ran.txt"), "ran\r\n") << "the run list's second program ran";
    EXPECT_EQ(FolderEntries(group), std::vector<std::string>{"Readme.lnk"});
    DelTree(app, true, true, nullptr, {}, true);
    DelTree(group, true, true, nullptr, {}, true);
}

TEST(WizardWalk, DirectoryAndGroupFromTheCommandLine) {
    TSetupWalk run(MakeWalkDemo, "/DIR=C:\\Given\\Place \"/GROUP=Given Group\"");
    ASSERT_TRUE(run.Page("欢迎"));
    run.Press("下一步>>");
    ASSERT_TRUE(run.Page("授权协议书"));
    run.Press("是(&Y)");
    ASSERT_TRUE(run.Page("产品信息"));
    run.Press("下一步>>");
    ASSERT_TRUE(run.Page("选择目标路径"));
    EXPECT_TRUE(run.ShowsEdit("C:\\Given\\Place"));
    run.Press("下一步>>");
    ASSERT_TRUE(run.Page("选择程序组"));
    EXPECT_TRUE(run.ShowsEdit("Given Group"));
    run.Press("取消");
    TMessageBoxView box;
    ASSERT_TRUE(WaitForMessageBox(run.Setup->Id(), 20000, box));
    EXPECT_EQ(box.Caption, "退出安装");
    // No keeps the wizard where it was.
    ASSERT_TRUE(AnswerMessageBox(box, IDNO));
    ASSERT_TRUE(run.Page("选择程序组"));
    run.Press("取消");
    ASSERT_TRUE(WaitForMessageBox(run.Setup->Id(), 20000, box));
    ASSERT_TRUE(AnswerMessageBox(box, IDYES));
    DWORD exitCode = 0;
    ASSERT_TRUE(run.Setup->Wait(20000, exitCode));
    EXPECT_EQ(exitCode, 1602u) << "cancelled by the user";
}

} // namespace
