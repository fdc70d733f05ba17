#include "common/SysDll.h"

#include "common/CmnFunc2.h"

namespace {

// SetDefaultDllDirectories and the LOAD_LIBRARY_SEARCH_ flags came with the same loader update, so
// one lookup tells whether both are there.
using TSetDefaultDllDirectories = BOOL(WINAPI *)(DWORD);

TSetDefaultDllDirectories SetDefaultDllDirectoriesFunc() {
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    return kernel ? reinterpret_cast<TSetDefaultDllDirectories>(
                        reinterpret_cast<void *>(GetProcAddress(kernel, "SetDefaultDllDirectories")))
                  : nullptr;
}

bool SearchFlagsSupported() {
    static const bool supported = SetDefaultDllDirectoriesFunc() != nullptr;
    return supported;
}

} // namespace

TSysDll::TSysDll(const std::string &fileName) {
    const std::string systemDir = GetSystemDir();
    // Never a bare name: that would be looked for along the search path.
    if (systemDir.empty()) {
        Error = ERROR_PATH_NOT_FOUND;
        return;
    }
    FullPath = AddBackslash(systemDir) + fileName;
    Module = LoadDllByFullPath(FullPath);
    if (!Module)
        Error = GetLastError();
}

bool RestrictDllSearch() {
    if (const auto setDefault = SetDefaultDllDirectoriesFunc())
        if (setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32))
            return true;
    SetDllDirectoryA("");
    return false;
}

TModule LoadDllByFullPath(const std::string &path) {
    // Without the search flags, a full path with LOAD_WITH_ALTERED_SEARCH_PATH puts the DLL's folder
    // where the program's folder would be.
    if (SearchFlagsSupported())
        return TModule(LoadLibraryExA(path.c_str(), nullptr,
                                      LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
    return TModule(LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}
