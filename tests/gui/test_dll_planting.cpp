// Setup.exe started from a folder in which someone planted DLLs named like system DLLs that are not
// Known DLLs, as a downloads folder may hold them: it must take none of them.
#include "Driver.h"
#include "StartupKit.h"
#include "TestSupport.h"

#include "common/Exceptions.h"
#include "common/Handles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

namespace {

// Every system DLL a setup program's windows and steps might use that is not a Known DLL. The planted
// copy exports what a program would take from each.
const char *const PlantedNames[] = {"version.dll", "mpr.dll",    "comctl32.dll", "uxtheme.dll",
                                    "msimg32.dll", "dwmapi.dll", "winmm.dll"};

// Wine prefers its built-in DLLs to a file beside the program; this gives the programs of one file
// name Windows' search order for the planted names while it lives. (WINEDLLOVERRIDES set by this
// process would not reach the programs it starts.)
class TWindowsSearchOrder {
public:
    explicit TWindowsSearchOrder(const std::string &exeName)
        : Path("Software\\Wine\\AppDefaults\\" + exeName + "\\DllOverrides") {
        TRegKey key;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, Path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Put(),
                            nullptr) != ERROR_SUCCESS)
            throw Exception("cannot create HKCU\\" + Path);
        static const char order[] = "native,builtin";
        for (const char *name : PlantedNames)
            if (RegSetValueExA(key.Get(), std::string(name, std::strlen(name) - 4).c_str(), 0, REG_SZ,
                               reinterpret_cast<const BYTE *>(order), sizeof order) != ERROR_SUCCESS)
                throw Exception(std::string("cannot set the load order of ") + name);
    }
    TWindowsSearchOrder(const TWindowsSearchOrder &) = delete;
    TWindowsSearchOrder &operator=(const TWindowsSearchOrder &) = delete;
    ~TWindowsSearchOrder() { RegDeleteTreeA(HKEY_CURRENT_USER, Path.c_str()); }

private:
    std::string Path;
};

// A folder holding a program with the planted DLLs beside it.
class TPlantedFolder {
public:
    explicit TPlantedFolder(const std::string &program)
        : Dir(Scratch.Sub("downloads\\")), SearchOrder(program) {
        CopyTestProgram(program, Dir);
        for (const char *name : PlantedNames)
            if (!CopyFileA((TestBinDir() + "\\planted_dll.dll").c_str(), (Dir + "\\" + name).c_str(), FALSE))
                throw Exception(std::string("cannot plant ") + name);
    }
    TScratchFolder Scratch;
    std::string Dir;
    TWindowsSearchOrder SearchOrder;

    // What each planted DLL wrote when it served the program: "imported by ..." or "loaded at run
    // time by ..."; "" for none.
    std::string Mark(const char *name) const {
        return CommonTest::ReadFileText(Dir + "\\" + name + ".loaded");
    }
};

// Without this, the test below could pass because the planted copies never load at all.
TEST(DllPlanting, APlantedDllMarksAProgramThatImportsItOrLoadsItByName) {
    TPlantedFolder folder("plant_importer.exe");
    // Imported: all but winmm.dll, which the program loads by name once it runs. (Started without
    // a pipe: a program that loads user32.dll may start Wine's desktop process, which would inherit it.)
    TProcess importer("\"" + folder.Dir + "\\plant_importer.exe\" winmm.dll");
    DWORD failedLoads = 0;
    ASSERT_TRUE(importer.Wait(20000, failedLoads));
    EXPECT_EQ(failedLoads, 0u);
    for (const char *name : PlantedNames) {
        const std::string how = std::string(name) == "winmm.dll" ? "loaded at run time by " : "imported by ";
        EXPECT_EQ(folder.Mark(name), how + folder.Dir + "\\plant_importer.exe") << name;
    }
}

struct TSetupCase {
    const char *Name;
    bool WithSetupData;
    DWORD ExitCode;
};

TEST(DllPlanting, SetupExeTakesNoneOfThePlantedDlls) {
    const TSetupCase cases[] = {
        // A start that succeeds opens the wizard, with the controls and their DLLs; the test leaves
        // it through Cancel.
        {"start", true, 1602},
        // Showing its refusal, the system's message box loads DLLs of its own by name as the program
        // runs: only the search path set at start keeps them from coming from the program's folder.
        {"refusal", false, 1619},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TPlantedFolder folder("Setup.exe");
        if (c.WithSetupData)
            MakeSetup(
                R"({"Header": {"AppName": "Demo", "AppDisplayName": "Demo 1.0", "DefaultDir": "{pf}\\Demo",
                                     "MinVersion": "0x04000400"},
                          "DirEntries": [{"DirName": "{app}\\data", "MinVersion": "0x04000400"}]})",
                folder.Dir);
        TTempDirOverride temp(folder.Scratch.Sub("temp\\"));
        TProcess setup("\"" + folder.Dir + "\\Setup.exe\"");
        TMessageBoxView box;
        if (!c.WithSetupData) {
            ASSERT_TRUE(WaitForMessageBox(setup.Id(), 20000, box)) << "no message box";
            EXPECT_EQ(box.Text, "安装目录缺少 SETUP.0文件。请纠正错误或索取一个新的程序拷贝。");
            ASSERT_TRUE(AnswerMessageBox(box, IDOK));
        } else {
            const HWND wizard = WaitForWindow("TSetupForm", "欢迎", setup.Id(), 20000);
            ASSERT_TRUE(wizard) << "no wizard";
            ClickButton(FindChild(wizard, "Button", "取消"));
            ASSERT_TRUE(WaitForMessageBox(setup.Id(), 20000, box)) << "no exit question";
            ASSERT_TRUE(AnswerMessageBox(box, IDYES));
        }
        DWORD exitCode = 0;
        if (!setup.Wait(20000, exitCode)) {
            if (WaitForMessageBox(setup.Id(), 0, box))
                ADD_FAILURE() << "Setup.exe shows: " << box.Caption << ": " << box.Text;
            ADD_FAILURE() << "Setup.exe did not end";
            continue;
        }
        EXPECT_EQ(exitCode, c.ExitCode);
        for (const char *name : PlantedNames)
            EXPECT_EQ(folder.Mark(name), "") << name;
    }
}

} // namespace
