// Prints the platform tests and the folders that depend on the Windows version, for the tests that
// start it as a program of another Windows version.
#include <shlobj.h>

#include <cstdio>

#include "common/CmnFunc2.h"

int main() {
    std::printf("nt=%d w4=%d admin=%d\nprograms=[%s]\nprogramfiles=[%s]\n", UsingWinNT() ? 1 : 0,
                UsingWindows4() ? 1 : 0, IsAdminLoggedOn() ? 1 : 0,
                GetShellFolderPath(CSIDL_PROGRAMS).c_str(), GetProgramFilesPath().c_str());
    std::fflush(stdout);
    return 0;
}
