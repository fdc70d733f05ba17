#include "UndoSupport.h"

#include "common/Handles.h"
#include "common/InstFunc.h"

#include "TestSupport.h"

#include <stdexcept>

TScratchDir::TScratchDir() {
    static int instance = 0;
    Path = "C:\\undo-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++instance);
    if (!CreateDirectoryA(Path.c_str(), nullptr))
        throw std::runtime_error("cannot create " + Path);
}

TScratchDir::~TScratchDir() {
    DelTree(Path, true, true, nullptr, {}, true);
}

void WriteFileText(const std::string &path, const std::string &content) {
    const TFileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    if (!file || !WriteFile(file.Get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr))
        throw std::runtime_error("cannot write " + path);
}

std::string ReadFileBytes(const std::string &path) {
    const TFileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, 0, nullptr));
    std::string bytes;
    if (!file)
        return bytes;
    char buffer[65536];
    DWORD read;
    while (ReadFile(file.Get(), buffer, sizeof(buffer), &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    return bytes;
}

bool FileExistsNow(const std::string &path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ReadRegValue(HKEY root, const std::string &subKey, const std::string &name, DWORD &type, std::string &data) {
    TRegKey key;
    if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_QUERY_VALUE, key.Put()) != ERROR_SUCCESS)
        return false;
    DWORD size = 0;
    if (RegQueryValueExA(key.Get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    data.assign(size, '\0');
    return RegQueryValueExA(key.Get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE *>(data.data()), &size) ==
           ERROR_SUCCESS;
}

void WriteRegValue(HKEY root, const std::string &subKey, const std::string &name, DWORD type, const std::string &data) {
    TRegKey key;
    if (RegCreateKeyExA(root, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Put(), nullptr) !=
            ERROR_SUCCESS ||
        RegSetValueExA(key.Get(), name.c_str(), 0, type, reinterpret_cast<const BYTE *>(data.data()),
            static_cast<DWORD>(data.size())) != ERROR_SUCCESS)
        throw std::runtime_error("cannot write registry value " + subKey + "\\" + name);
}

bool RegKeyExists(HKEY root, const std::string &subKey) {
    TRegKey key;
    return RegOpenKeyExA(root, subKey.c_str(), 0, KEY_QUERY_VALUE, key.Put()) == ERROR_SUCCESS;
}

DWORD RunAndWait(const std::string &commandLine, const std::string &exeName, const std::string &version) {
    const std::string appDefaults = "Software\\Wine\\AppDefaults\\" + exeName;
    if (!version.empty())
        WriteRegValue(HKEY_CURRENT_USER, appDefaults, "Version", REG_SZ, version + '\0');
    TScopeExit restore([&] {
        if (!version.empty())
            RegDeleteKeyA(HKEY_CURRENT_USER, appDefaults.c_str());
    });
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        throw std::runtime_error("cannot start " + commandLine);
    const TKernelHandle process(info.hProcess);
    const TKernelHandle thread(info.hThread);
    if (WaitForSingleObject(process.Get(), 60000) != WAIT_OBJECT_0) {
        TerminateProcess(process.Get(), 99);
        throw std::runtime_error("did not end: " + commandLine);
    }
    DWORD code = 0;
    GetExitCodeProcess(process.Get(), &code);
    return code;
}

DWORD RunUndoReplay(const std::string &logFile, TUndoMode mode, const std::string &version) {
    std::string command = "\"" + TestBinDir();
    command += "\\undo_replay.exe\" \"";
    command += logFile;
    command += mode == umUninstall ? "\" uninstall" : "\" rollback";
    return RunAndWait(command, "undo_replay.exe", version);
}
