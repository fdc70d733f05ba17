/*
 * Registry probes, process launching and a reader of saved uninstall logs that the undo and DDE
 * tests build on. The registry readers report a key or value that cannot be opened as false, while
 * the writer raises. RunAndWait starts a program, optionally under another Windows version held by
 * a TAppVersion for the length of the call, and handles this thread's messages until the program
 * ends or two minutes pass. RunUndoReplay builds the undo_replay.exe command line on top of it.
 * ReadUndoLogFile parses a log's fixed header and then its length-prefixed records in file order.
 */
#include "UndoSupport.h"

#include "common/Handles.h"

#include "TestSupport.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace UndoTest {

// True only for an existing item that is not a folder; a folder at the path or a failed lookup
// both give false.
bool FileExistsNow(const std::string &path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Asks first for the size alone, sizes data to it, then reads the bytes into it; false when the
// key cannot be opened for querying or the value is absent.
bool ReadRegValue(HKEY root, const std::string &subKey, const std::string &name, DWORD &type,
                  std::string &data) {
    TRegKey key;
    if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_QUERY_VALUE, key.Put()) != ERROR_SUCCESS)
        return false;
    DWORD size = 0;
    if (RegQueryValueExA(key.Get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    data.assign(size, '\0');
    return RegQueryValueExA(key.Get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE *>(data.data()),
                            &size) == ERROR_SUCCESS;
}

// Creates the key when needed and writes the bytes of data as they are with no terminator added,
// so a string value holds a terminating zero only if data ends in one.
void WriteRegValue(HKEY root, const std::string &subKey, const std::string &name, DWORD type,
                   const std::string &data) {
    TRegKey key;
    if (RegCreateKeyExA(root, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Put(), nullptr) !=
            ERROR_SUCCESS ||
        RegSetValueExA(key.Get(), name.c_str(), 0, type, reinterpret_cast<const BYTE *>(data.data()),
                       static_cast<DWORD>(data.size())) != ERROR_SUCCESS)
        throw std::runtime_error("cannot write registry value " + subKey + "\\" + name);
}

// Tested by opening with query access, so a key that exists but refuses that right counts as
// missing.
bool RegKeyExists(HKEY root, const std::string &subKey) {
    TRegKey key;
    return RegOpenKeyExA(root, subKey.c_str(), 0, KEY_QUERY_VALUE, key.Put()) == ERROR_SUCCESS;
}

DWORD RunAndWait(const std::string &commandLine, const std::string &exeName, const std::string &version,
                 const char *desktop) {
    // Lives until the call returns, so the version override covers the program's whole run; an
    // empty version overrides nothing.
    std::unique_ptr<CommonTest::TAppVersion> appVersion;
    if (!version.empty())
        appVersion = std::make_unique<CommonTest::TAppVersion>(exeName, version);
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    // A copy, so lpDesktop can point at writable storage that outlives CreateProcessA.
    std::string desktopName = desktop ? desktop : "";
    if (desktop)
        startup.lpDesktop = desktopName.data();
    PROCESS_INFORMATION info{};
    // CreateProcessA may write into its command-line buffer, so it gets a modifiable copy.
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        throw std::runtime_error("cannot start " + commandLine);
    const TKernelHandle process(info.hProcess);
    const TKernelHandle thread(info.hThread);
    // Keeps handling messages meanwhile: a DDE connection broadcasts to every top-level window, also to
    // any that this thread still owns, and waits for the answers.
    const HANDLE waitFor = process.Get();
    // The remaining time is an unsigned difference read as signed, so a GetTickCount wrap still
    // works: deadline 100 after a wrap and now 0xFFFFFFF0 give 116 ms; once past the deadline the
    // timeout becomes 0.
    const DWORD deadline = GetTickCount() + 120000;
    for (;;) {
        const DWORD now = GetTickCount();
        const DWORD result = MsgWaitForMultipleObjects(
            1, &waitFor, FALSE, static_cast<LONG>(deadline - now) > 0 ? deadline - now : 0, QS_ALLINPUT);
        // WAIT_OBJECT_0 means the process ended and WAIT_OBJECT_0 + 1 that messages arrived; a
        // timeout or failure ends the program with exit code 99 and raises.
        if (result == WAIT_OBJECT_0)
            break;
        if (result != WAIT_OBJECT_0 + 1) {
            TerminateProcess(process.Get(), 99);
            WaitForSingleObject(process.Get(), 5000);
            throw std::runtime_error("did not end: " + commandLine);
        }
        MSG msg;
        // Drains every queued message before waiting again, since the wait wakes only for input
        // that arrives after it starts.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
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

bool ReadUndoLogFile(const std::string &fileName, TUndoChanges &log) {
    const TFileHandle file(
        CreateFileA(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file)
        return false;
    // The whole file is read at once; a short read fails the parse.
    std::vector<char> bytes(GetFileSize(file.Get(), nullptr));
    DWORD read = 0;
    if (!ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
        read != bytes.size())
        return false;
    TUndoLogHeader header;
    if (bytes.size() < sizeof(header))
        return false;
    std::memcpy(&header, bytes.data(), sizeof(header));
    // AppNameLength is checked against its field before the name is copied; AppDir is taken up to
    // its first zero or the field's end.
    if (std::memcmp(header.Signature, UndoLogSignature, sizeof(header.Signature)) != 0 ||
        header.AppNameLength > sizeof(header.AppName))
        return false;
    log.AppName.assign(header.AppName, header.AppNameLength);
    log.AppDir.assign(header.AppDir, strnlen(header.AppDir, sizeof(header.AppDir)));
    log.AdminInstall = header.AdminInstall;
    size_t pos = sizeof(header);
    // Each record is a fixed head followed by DataLength bytes, and both are checked against what
    // remains, so a truncated file gives false; on false, log may already hold the header fields
    // and earlier records.
    for (uint32_t i = 0; i < header.RecordCount; ++i) {
        TUndoRecordFileHead head;
        if (bytes.size() - pos < sizeof(head))
            return false;
        std::memcpy(&head, bytes.data() + pos, sizeof(head));
        pos += sizeof(head);
        if (bytes.size() - pos < head.DataLength)
            return false;
        log.AddRaw(head.RecordType, bytes.data() + pos, head.DataLength, head.Param);
        pos += head.DataLength;
    }
    // Bytes left after the last counted record also make the file invalid.
    return pos == bytes.size();
}

} // namespace UndoTest
