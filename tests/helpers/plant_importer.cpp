// The program a planted DLL would catch: it imports one function from each system DLL that the DLL
// planting test plants (as a program linked against them would), and loads by name, with the
// system's search order, each DLL named on its command line. Exits with the number of names it could
// not load.
#include <windows.h>

#include <commctrl.h>
#include <dwmapi.h>
#include <uxtheme.h>
#include <winnetwk.h>

#include <cstdio>

// Read at start, so that the linker keeps every import.
const void *const volatile Imported[] = {
    reinterpret_cast<const void *>(&GetFileVersionInfoSizeA),
    reinterpret_cast<const void *>(&WNetGetConnectionA),
    reinterpret_cast<const void *>(&InitCommonControlsEx),
    reinterpret_cast<const void *>(&SetWindowTheme),
    reinterpret_cast<const void *>(&GradientFill),
    reinterpret_cast<const void *>(&DwmIsCompositionEnabled),
};

int main(int argc, char **argv) {
    int failed = 0;
    for (int i = 1; i < argc; ++i)
        if (!LoadLibraryA(argv[i])) {
            std::printf("cannot load %s: %lu\n", argv[i], GetLastError());
            ++failed;
        }
    std::fflush(stdout);
    return failed;
}
