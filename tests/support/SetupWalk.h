#pragma once
// Setup.exe started on a setup of the test's making and walked as a user would: its pages waited
// for by caption, its buttons pressed, screenshots kept beside the test programs.
#include "Driver.h"
#include "StartupKit.h"

#include <functional>
#include <memory>
#include <string>

class TSetupWalk {
public:
    // makeSetup writes the setup data into the folder given (Setup.exe is already there); args are
    // Setup.exe's parameters. Its temporary folder is a folder of the scratch folder's ("temp").
    TSetupWalk(const std::function<void(const std::string &dir)> &makeSetup, const std::string &args = "");
    // Waits for the wizard to show the page with that caption; keeps a screenshot when it does not.
    HWND Page(const std::string &caption);
    void Press(const std::string &button);
    // Whether the current page shows an edit with that text.
    bool ShowsEdit(const std::string &text) const;
    // A screenshot beside the test programs: wizard-NAME.bmp.
    void Shot(const std::string &name);
    // From the welcome page through the ready page to Install, accepting every default.
    void WalkToInstall();
    // From after Install: the information after installing (when the setup has it), the finished page
    // with its readme box set as asked, and Finish; gives Setup.exe's exit code.
    DWORD WalkToTheEnd(bool hasInfoAfter, bool showReadme);

    TScratchFolder Scratch;
    std::string Dir;
    TTempDirOverride Temp;
    std::unique_ptr<TProcess> Setup;
    HWND Wizard = nullptr;
};

// Caption of the readme check box on the finished page.
inline constexpr const char *ShowReadmeText = "是的，我想现在就浏览 Readme 文件";
