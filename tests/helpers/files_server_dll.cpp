// A self-registering test server. DllRegisterServer counts its calls in HKCU\Software\FilesTestServer
// "Count", and fails with E_FAIL while that key holds a value "Fail"; DllUnregisterServer deletes
// the key.
#include <windows.h>

namespace {
const char *const Key = "Software\\FilesTestServer";
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllRegisterServer() {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, Key, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return E_UNEXPECTED;
    HRESULT result = E_FAIL;
    if (RegQueryValueExA(key, "Fail", nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        DWORD count = 0, size = sizeof count;
        RegQueryValueExA(key, "Count", nullptr, nullptr, reinterpret_cast<BYTE *>(&count), &size);
        ++count;
        RegSetValueExA(key, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&count), sizeof count);
        result = S_OK;
    }
    RegCloseKey(key);
    return result;
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer() {
    return RegDeleteKeyA(HKEY_CURRENT_USER, Key) == ERROR_SUCCESS ? S_OK : E_FAIL;
}
