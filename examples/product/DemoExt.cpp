// The demo product's extension: a DLL that registers itself as a COM class, so that the setup has a
// real self-registering server to install, count as shared and take back. It serves no objects.
#include <windows.h>
#include <objbase.h>
#include <olectl.h>

namespace {

// These are the two trees that DllRegisterServer fills and DllUnregisterServer removes. The inproc
// and progIdClass texts there repeat these names and must stay in step with them.
const char *const ClassKey = "CLSID\\{D5BD9E24-0CF7-43AE-B4C1-562C6A4D9E22}";
const char *const ProgIdKey = "DemoSoft.Extension";

// Set once on process attach, so that DllRegisterServer can ask for this DLL's own path rather
// than the host program's.
HMODULE Self;

// Creates or opens subKey under HKEY_CLASSES_ROOT and writes a string. A null name writes the
// key's default value, and the length counts the terminating null.
bool SetDefault(const char *subKey, const char *name, const char *value) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, subKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const LONG result = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value),
                                       static_cast<DWORD>(lstrlenA(value) + 1));
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

// Deletes a key with its subkeys (RegDeleteKey takes only a key without subkeys on NT).
LONG DeleteTree(HKEY root, const char *subKey) {
    HKEY key;
    LONG result = RegOpenKeyExA(root, subKey, 0, KEY_READ | KEY_WRITE, &key);
    if (result != ERROR_SUCCESS)
        return result;
    char name[256];
    // Always enumerates index 0, since each deleted child moves the next one to the front. The
    // loop ends when none is left or a child cannot be deleted, and the result is then whatever
    // RegDeleteKeyA reports.
    for (;;) {
        DWORD size = sizeof name;
        if (RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        if (DeleteTree(key, name) != ERROR_SUCCESS)
            break;
    }
    RegCloseKey(key);
    return RegDeleteKeyA(root, subKey);
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        Self = instance;
    return TRUE;
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllRegisterServer() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(Self, path, MAX_PATH);
    // A result equal to MAX_PATH means the path was cut short, so nothing is registered with it.
    if (n == 0 || n >= MAX_PATH)
        return E_UNEXPECTED;
    const char *const inproc = "CLSID\\{D5BD9E24-0CF7-43AE-B4C1-562C6A4D9E22}\\InprocServer32";
    const char *const progIdClass = "DemoSoft.Extension\\CLSID";
    // Stops at the first failed write; values written before it stay in the registry.
    const bool ok = SetDefault(ClassKey, nullptr, "演示软件扩展") && SetDefault(inproc, nullptr, path) &&
                    SetDefault(inproc, "ThreadingModel", "Apartment") &&
                    SetDefault(ProgIdKey, nullptr, "演示软件扩展") &&
                    SetDefault(progIdClass, nullptr, "{D5BD9E24-0CF7-43AE-B4C1-562C6A4D9E22}");
    return ok ? S_OK : SELFREG_E_CLASS;
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer() {
    const LONG a = DeleteTree(HKEY_CLASSES_ROOT, ClassKey);
    const LONG b = DeleteTree(HKEY_CLASSES_ROOT, ProgIdKey);
    // A key that is already missing counts as removed, so unregistering twice still succeeds.
    const auto gone = [](LONG result) { return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND; };
    return gone(a) && gone(b) ? S_OK : SELFREG_E_CLASS;
}

// Serves no objects, so every request gets no class factory.
extern "C" __declspec(dllexport) HRESULT __stdcall DllGetClassObject(REFCLSID, REFIID, void **object) {
    *object = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllCanUnloadNow() {
    return S_OK;
}
