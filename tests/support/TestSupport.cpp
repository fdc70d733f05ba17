/*
 * Gives the test program's folder: its module path up to the last backslash.
 */
#include "TestSupport.h"

#include <windows.h>

std::string TestBinDir() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    return s.substr(0, s.find_last_of('\\'));
}
