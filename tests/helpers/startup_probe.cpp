// Runs the real start-up with this program's own command line (as Setup.exe would) and prints the
// run-wide state it produced, one "name=value" line each (ANSI texts, as the program holds them):
// the command-line results, the directories, what was kept of every list, and InitialDir put through
// ExpandConstants. Message boxes are not shown but printed as "box=CAPTION|TEXT" and answered OK.
// The private temporary directory's access list is printed in the system's text form, and the
// directory is removed again before the probe ends. With STARTUP_PROBE_NOT_ADMIN set, start-up is told
// that the user is no administrator.
// Exit code: 0 start-up succeeded, 1 it ended silently after a message, 2 it raised an error.
#include "common/CmnFunc.h"
#include "common/CmnFunc2.h"
#include "common/Exceptions.h"
#include "common/InstFunc.h"
#include "startup/Main.h"

#include "CommonTestSupport.h"

#include <cstdio>

namespace {

void Print(const char *name, const std::string &value) {
    std::printf("%s=%s\n", name, value.c_str());
}
void Print(const char *name, long long value) {
    std::printf("%s=%lld\n", name, value);
}

void PrintState() {
    Print("IsNT", IsNT);
    Print("WindowsVersion", WindowsVersion);
    Print("IsAdmin", IsAdmin);
    Print("SlFileName", SlFileName);
    Print("SetupDataOffset", SetupDataOffset);
    Print("FileDataOffset", FileDataOffset);
    Print("InitialDir", InitialDir);
    Print("InitialGroup", InitialGroup);
    Print("SourceDir", SourceDir);
    Print("AppName", SetupData.Header.AppName);
    Print("LicenseText", SetupData.LicenseText);
    Print("InfoBeforeText", SetupData.InfoBeforeText);
    Print("InfoAfterText", SetupData.InfoAfterText);
    Print("NeedsRestart", NeedsRestart);
    Print("NeedGroup", NeedGroup);
    Print("TotalBytes", TotalBytes);
    Print("WinDir", WinDir);
    Print("SystemDir", SystemDir);
    Print("SystemDrive", SystemDrive);
    Print("ProgramFilesDir", ProgramFilesDir);
    Print("CommonFilesDir", CommonFilesDir);
    for (int i = 0; i < sfCount; ++i) {
        std::printf("UserShellFolders[%d]=%s\n", i, UserShellFolders[i].c_str());
        std::printf("CommonShellFolders[%d]=%s\n", i, CommonShellFolders[i].c_str());
    }
    Print("FontsDir", FontsDir);
    Print("TempDir", TempDir);
    Print("TempDirExists", DirExists(TempDir));
    Print("TempDirAccess", CommonTest::AccessText(TempDir));

    const TSetupData &d = SetupData;
    for (const auto &e : d.DirEntries)
        Print("Dir", e.DirName);
    for (size_t i = 0; i < d.FileEntries.size(); ++i) {
        const auto &loc = d.FileLocationEntries[i];
        Print("File", FormatText("%s|%u|%u|%u", d.FileEntries[i].DestName.c_str(), loc.FirstDisk,
                                 loc.LastDisk, loc.StartOffset));
    }
    for (const auto &e : d.IconEntries)
        Print("Icon", e.IconName);
    for (const auto &e : d.IniEntries)
        Print("Ini", e.Key);
    for (const auto &e : d.RegistryEntries)
        Print("Registry", e.ValueName);
    for (const auto &e : d.InstallDeleteEntries)
        Print("InstallDelete", e.DeletePath);
    for (const auto &e : d.UninstallDeleteEntries)
        Print("UninstallDelete", e.DeletePath);
    for (const auto &e : d.RunEntries)
        Print("Run", e.Filename);
    for (const auto &e : d.UninstallRunEntries)
        Print("UninstallRun", e.Filename);

    try {
        Print("ExpandedInitialDir", ExpandConstants(InitialDir));
    } catch (const Exception &e) {
        Print("ExpandedInitialDir", "error: " + e.Message);
    }
}

int Run() {
    if (!GetEnv("STARTUP_PROBE_NOT_ADMIN").empty())
        AdminTest = [] { return false; };
    SetMessageBoxHook([](HWND, const std::string &text, const std::string &caption, unsigned) {
        Print("box", caption + "|" + text);
        return IDOK;
    });
    try {
        StartUp();
    } catch (const EAbort &) {
        return 1;
    } catch (const Exception &e) {
        Print("error", e.Message);
        return 2;
    }
    PrintState();
    DelTree(TempDir, true, true, nullptr, {}, true);
    return 0;
}

} // namespace

int main() {
    const int code = Run();
    // mingw's stdio is fully buffered into a pipe.
    std::fflush(stdout);
    return code;
}
