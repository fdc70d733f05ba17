// The progress window's Cancel, pressed while Setup.exe installs a large file: the exit question,
// No going on, Yes taking everything back before Setup.exe ends. A screenshot of the progress window
// with its question is kept beside the test programs (wizard-progress.bmp).
#include "SetupWalk.h"
#include "TestSupport.h"

#include "common/InstFunc.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

namespace {

const char *const Manifest = R"({
  "Header": {"AppName": "Cancel Demo", "AppDisplayName": "Cancel Demo 1.0", "DefaultDir": "{pf}\\Cancel Demo",
             "DefaultGroup": "Cancel Demo", "Options": ["HasAppDir", "Uninstallable"]},
  "LicenseText": "Licence.",
  "InfoBeforeText": "Before.",
  "FileEntries": [{"DestName": "{app}\\small.txt", "SourceText": "small"},
                  {"DestName": "{app}\\large.bin", "Source": "large.bin"}],
  "IconEntries": [{"IconName": "{group}\\Small", "TargetFile": "{app}\\small.txt"}],
  "RegistryEntries": [{"RootKey": "HKEY_CURRENT_USER", "Subkey": "Software\\Cancel Demo", "ValueName": "v",
                       "ValueType": "String", "ValueData": "{app}", "Options": ["UninstallDeleteKey"]}]
})";

// Incompressible, so that extracting it takes a while.
void MakeLargeSetup(const std::string &dir) {
    WriteWholeFile(dir + "\\large.bin", CommonTest::NoiseBytes(64 << 20));
    MakeSetup(Manifest, dir);
    DeleteFileA((dir + "\\large.bin").c_str());
}

bool Exists(const std::string &path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(InstallCancel, NoGoesOnAndYesTakesEverythingBack) {
    char programFiles[MAX_PATH];
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE));
    const std::string app = std::string(programFiles) + "\\Cancel Demo";
    DelTree(app, true, true, nullptr, {}, true); // what an earlier run that ended half-way left
    ASSERT_FALSE(Exists(app));

    TSetupWalk walk(MakeLargeSetup);
    walk.WalkToInstall();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const HWND progress = WaitForWindow("TSetupForm", "安装", walk.Setup->Id(), 30000);
    ASSERT_TRUE(progress) << "no progress window";
    const HWND cancel = FindChild(progress, "Button", "取消");
    ASSERT_TRUE(cancel);
    SaveScreenshot(TestBinDir() + "\\wizard-progress-running.bmp");

    TMessageBoxView box;
    for (const int answer : {IDNO, IDYES}) {
        ClickButton(cancel);
        ASSERT_TRUE(WaitForMessageBox(walk.Setup->Id(), 20000, box)) << "the installation ended first";
        EXPECT_EQ(box.Caption, "退出安装");
        EXPECT_NE(box.Text.find("退出安装?"), std::string::npos) << box.Text;
        if (answer == IDNO) {
            // The installation waits for the answer, part of the way through.
            EXPECT_TRUE(Exists(app + "\\small.txt"));
            SaveScreenshot(TestBinDir() + "\\wizard-progress.bmp");
        }
        ASSERT_TRUE(AnswerMessageBox(box, answer));
    }
    DWORD exitCode = 0;
    ASSERT_TRUE(walk.Setup->Wait(60000, exitCode));
    EXPECT_EQ(exitCode, 1602u) << "cancelled by the user";
    EXPECT_FALSE(Exists(app)) << "the rollback removes the application directory";
    HKEY key;
    EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Cancel Demo", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(FolderEntries(walk.Scratch.Sub("temp")), std::vector<std::string>{});
}

} // namespace
