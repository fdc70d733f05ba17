// A DLL someone planted beside a program, copied under the name of a system DLL that is not a Known
// DLL (version.dll, mpr.dll, ...). It exports what a program would take from those and leaves a mark,
// the file "<its own path>.loaded", when it serves the program itself: when the program's import table
// was bound to it, or when it was loaded while the program ran (by the program or by a system DLL).
//
// A load for the import of some other system DLL leaves no mark: Wine's own user32.dll imports
// version.dll, which Windows' does not, so with Windows' search order every windowed program under
// Wine loads a version.dll that lies beside it.
//
// Only the base headers are included, so that the exports below can carry the system's names.
#include <windef.h>
// winbase.h needs windef.h before it.
#include <winbase.h>

namespace {

const BYTE *ImageEnd(HMODULE module) {
    const auto *base = reinterpret_cast<const BYTE *>(module);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    return base + nt->OptionalHeader.SizeOfImage;
}

// Whether an import address slot of the program's own executable points into this DLL.
bool ProgramImportsFrom(HMODULE self) {
    const auto *program = reinterpret_cast<const BYTE *>(GetModuleHandleA(nullptr));
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(program);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(program + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0)
        return false;
    const auto begin = reinterpret_cast<ULONG_PTR>(self);
    const auto end = reinterpret_cast<ULONG_PTR>(ImageEnd(self));
    for (auto *d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(program + imports.VirtualAddress);
         d->Name; ++d)
        for (auto *slot = reinterpret_cast<const ULONG_PTR *>(program + d->FirstThunk); *slot; ++slot)
            if (*slot >= begin && *slot < end)
                return true;
    return false;
}

void LeaveMark(HMODULE self, const char *how) {
    char path[MAX_PATH + 16];
    const DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    lstrcpyA(path + length, ".loaded");
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    char text[MAX_PATH + 64];
    lstrcpyA(text, how);
    const int used = lstrlenA(text);
    GetModuleFileNameA(nullptr, text + used, MAX_PATH);
    DWORD written = 0;
    WriteFile(file, text, lstrlenA(text), &written, nullptr);
    CloseHandle(file);
}

// Fails as the real functions do when they cannot help.
template <typename T> T Refuse(T result) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return result;
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    // The loader passes a null pointer for a load at run time and a non-null one for the program's
    // start-up.
    if (!reserved)
        LeaveMark(instance, "loaded at run time by ");
    else if (ProgramImportsFrom(instance))
        LeaveMark(instance, "imported by ");
    return TRUE;
}

// What a program would take from each of the DLLs this one stands in for.
#define PLANTED extern "C" __declspec(dllexport)

// version.dll (Wine's user32.dll takes the wide forms).
PLANTED DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR, LPDWORD) {
    return Refuse(0);
}
PLANTED BOOL WINAPI GetFileVersionInfoA(LPCSTR, DWORD, DWORD, LPVOID) {
    return Refuse(FALSE);
}
PLANTED BOOL WINAPI VerQueryValueA(LPCVOID, LPCSTR, LPVOID *, PUINT) {
    return Refuse(FALSE);
}
PLANTED DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR, LPDWORD) {
    return Refuse(0);
}
PLANTED BOOL WINAPI GetFileVersionInfoW(LPCWSTR, DWORD, DWORD, LPVOID) {
    return Refuse(FALSE);
}
PLANTED BOOL WINAPI VerQueryValueW(LPCVOID, LPCWSTR, LPVOID *, PUINT) {
    return Refuse(FALSE);
}
// mpr.dll
PLANTED DWORD WINAPI WNetGetConnectionA(LPCSTR, LPSTR, LPDWORD) {
    return Refuse(ERROR_NOT_CONNECTED);
}
// comctl32.dll
PLANTED void WINAPI InitCommonControls() {}
PLANTED BOOL WINAPI InitCommonControlsEx(const void *) {
    return Refuse(FALSE);
}
// uxtheme.dll
PLANTED HRESULT WINAPI SetWindowTheme(HWND, LPCWSTR, LPCWSTR) {
    return Refuse(E_NOTIMPL);
}
PLANTED BOOL WINAPI IsThemeActive() {
    return Refuse(FALSE);
}
// msimg32.dll
PLANTED BOOL WINAPI GradientFill(HDC, void *, ULONG, void *, ULONG, ULONG) {
    return Refuse(FALSE);
}
// dwmapi.dll
PLANTED HRESULT WINAPI DwmIsCompositionEnabled(BOOL *) {
    return Refuse(E_NOTIMPL);
}
// winmm.dll
PLANTED BOOL WINAPI PlaySoundA(LPCSTR, HMODULE, DWORD) {
    return Refuse(FALSE);
}
