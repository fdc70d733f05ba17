// Started by the tests of InstExec: waits a moment, then writes its command line and its current
// directory to the file named by CMN_REPORT, so that a complete report proves the program has ended.
#include <windows.h>

#include <cstdio>

int main() {
    Sleep(700);
    char report[MAX_PATH] = "";
    if (!GetEnvironmentVariableA("CMN_REPORT", report, MAX_PATH))
        return 2;
    char dir[MAX_PATH] = "";
    GetCurrentDirectoryA(MAX_PATH, dir);
    FILE *f = std::fopen(report, "wb");
    if (!f)
        return 3;
    std::fprintf(f, "%s\n%s\n", GetCommandLineA(), dir);
    std::fclose(f);
    return 0;
}
