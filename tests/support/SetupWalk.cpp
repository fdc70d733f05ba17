/*
 * Drives Setup.exe through its wizard in a child process. The constructor copies the program into
 * a scratch folder, lets the test build the setup there and starts it, with TEMP and TMP pointed
 * at a scratch temp folder for the object's lifetime. Page waits for a page by caption and stores
 * it in Wizard, which Press, ShowsEdit and WalkToTheEnd's readme lookup then search, so Page must
 * succeed before any of them.
 */
#include "SetupWalk.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

TSetupWalk::TSetupWalk(const std::function<void(const std::string &dir)> &makeSetup, const std::string &args)
    : Dir(Scratch.Sub("setup\\")), Temp(Scratch.Sub("temp\\")) {
    CopyTestProgram("Setup.exe", Dir);
    makeSetup(Dir);
    // Started last, once the folder holds both the program and the setup data.
    Setup = std::make_unique<TProcess>("\"" + Dir + "\\Setup.exe\" " + args);
}

HWND TSetupWalk::Page(const std::string &caption) {
    // Waits up to 30 s, and only for windows of class TSetupForm that belong to this Setup
    // process.
    const HWND wnd = WaitForWindow("TSetupForm", caption, Setup->Id(), 30000);
    if (!wnd) {
        SaveScreenshot(TestBinDir() + "\\wizard-failure.bmp");
        ADD_FAILURE() << "no wizard page " << caption << " (screenshot wizard-failure.bmp)";
        return nullptr;
    }
    Wizard = wnd;
    return wnd;
}

void TSetupWalk::Press(const std::string &button) {
    const HWND wnd = FindChild(Wizard, "Button", button);
    ASSERT_TRUE(wnd) << "no button " << button;
    ClickButton(wnd);
}

bool TSetupWalk::ShowsEdit(const std::string &text) const {
    return FindChild(Wizard, "Edit", text) != nullptr;
}

void TSetupWalk::Shot(const std::string &name) {
    Sleep(300); // the page is drawn by the time the caption is read, but give the paint a moment
    SaveScreenshot(TestBinDir() + "\\wizard-" + name + ".bmp");
}

void TSetupWalk::WalkToInstall() {
    const struct {
        const char *Caption;
        const char *Button;
    } pages[] = {
        {"欢迎", "下一步>>"},         {"授权协议书", "是(&Y)"},   {"产品信息", "下一步>>"},
        {"选择目标路径", "下一步>>"}, {"选择程序组", "下一步>>"}, {"准备开始安装", "安装"},
    };
    for (const auto &page : pages) {
        // ASSERT_TRUE returns from the walk at the first page that does not appear.
        ASSERT_TRUE(Page(page.Caption));
        Press(page.Button);
    }
}

DWORD TSetupWalk::WalkToTheEnd(bool hasInfoAfter, bool showReadme) {
    if (hasInfoAfter) {
        if (!Page("产品信息"))
            return ~0u;
        Press("下一步>>");
    }
    if (!Page("安装完成"))
        return ~0u;
    const HWND readme = FindChild(Wizard, "Button", ShowReadmeText);
    // A click toggles the box, so it is clicked only when the box is there and the test wants it
    // unchecked.
    if (readme && !showReadme)
        ClickButton(readme); // checked by default
    Press("完成");
    DWORD exitCode = ~0u;
    if (!Setup->Wait(30000, exitCode))
        ADD_FAILURE() << "Setup.exe did not end after Finish";
    return exitCode;
}
