// A self-registering test server whose DllUnregisterServer deletes the key HKCU\Software\UndoTestServer
// (and fails when it is not there), so a test sees whether it was called.
#include <windows.h>

extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer() {
    return RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\UndoTestServer") == ERROR_SUCCESS ? S_OK : E_FAIL;
}
