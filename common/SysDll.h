#pragma once
// System DLLs that are not Known DLLs, and the DLL search path of the process. A program started from
// a downloads folder must not take a DLL from there: the loader looks beside the program first for
// every static import that is not a Known DLL, before any code of ours runs. So Setup.exe imports
// only Known DLLs, and the rest are loaded here, from the system directory by full path.
#include "common/Handles.h"

#include <windows.h>

#include <string>

class TSysDll {
public:
    // Loads the DLL of that file name (e.g. "version.dll") from the system directory, never by its
    // bare name.
    explicit TSysDll(const std::string &fileName);

    bool Loaded() const { return Module.Valid(); }
    const std::string &Path() const { return FullPath; }
    DWORD LoadError() const { return Error; } // the system's error code when not loaded; 0 otherwise

    // The exported function by name, typed as the caller's declaration of it (pass decltype of the
    // system header's function); nullptr when the DLL did not load or lacks it.
    template <typename F> F *Find(const char *name) const {
        if (!Module)
            return nullptr;
        return reinterpret_cast<F *>(reinterpret_cast<void *>(GetProcAddress(Module.Get(), name)));
    }

private:
    std::string FullPath;
    TModule Module;
    DWORD Error = 0;
};

// Limits the DLL search of this process to the system directory; true when that holds. Where the
// system lacks it (Windows 7 without its 2011 loader update) or refuses, takes at least the current
// directory out of the search path.
bool RestrictDllSearch();

// Loads a DLL by its full path (an installed file, say), with its own folder and the system directory
// searched for the DLLs it imports, never the folder Setup.exe was started from.
TModule LoadDllByFullPath(const std::string &path);
