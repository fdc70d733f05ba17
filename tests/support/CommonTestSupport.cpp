/*
 * Windows and Wine helpers for the common helpers' tests, covering scratch folders, registry keys
 * under HKCU that delete themselves, small file helpers, symbolic links, access lists, running a
 * child with captured output, and the pending file rename list. TScratchDir relies on RemoveTree
 * and MakeDir. MakeLink and RemoveLink go through HostPath and RunHostShell whenever a Wine host
 * path exists. AccessText's result feeds AccessEntries, and PendingRenames' strings feed
 * RemovePendingRenames. Function-local counters in TScratchDir and RunHostShell keep the names
 * that one process makes distinct.
 */
#include "CommonTestSupport.h"

#include <gtest/gtest.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

namespace CommonTest {

TScratchDir::TScratchDir() {
    // Atomic, so that scratch folders built on different threads still get different numbers.
    static std::atomic<int> counter{0};
    char temp[MAX_PATH];
    // The returned length excludes the terminating zero, and the temporary path ends in a
    // backslash, so the folder name can be appended directly.
    const DWORD n = GetTempPathA(MAX_PATH, temp);
    Dir = std::string(temp, n) + "cmntest-" + std::to_string(GetCurrentProcessId()) + "-" +
          std::to_string(counter++);
    // Clears anything already left under this exact name, so that each test starts with an empty
    // folder.
    RemoveTree(Dir);
    MakeDir(Dir);
}

TScratchDir::~TScratchDir() {
    RemoveTree(Dir);
}

// Works depth first: each entry found with path\* is removed (subfolders by recursion), and then
// the folder itself. Every failure is ignored.
void RemoveTree(const std::string &path) {
    WIN32_FIND_DATAA found;
    // When the folder cannot be listed (for example, it does not exist), the loop is skipped and
    // only the final removal is tried.
    TFindHandle search(FindFirstFileA((path + "\\*").c_str(), &found));
    if (search) {
        do {
            const std::string name = found.cFileName;
            if (name == "." || name == "..")
                continue;
            const std::string full = path + "\\" + name;
            // A link is left to the test that made it: removing it or what is inside could reach
            // what it leads to.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                continue;
            // Clears the read-only flag, since DeleteFileA and RemoveDirectoryA refuse read-only
            // entries.
            SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(full);
            else
                DeleteFileA(full.c_str());
        } while (FindNextFileA(search.Get(), &found));
    }
    // Closes the find handle before the folder itself is removed, so that this function holds no
    // handle on it.
    search.Reset();
    // Drops the folder's own read-only flag, for the same reason as for its entries.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_DIRECTORY);
    RemoveDirectoryA(path.c_str());
}

void WriteFileText(const std::string &path, const std::string &text) {
    // CREATE_ALWAYS empties an existing file, and share mode 0 keeps other openers out while
    // writing. Any failure to open or write throws.
    TFileHandle file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!file || !WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
        throw std::runtime_error("cannot write " + path);
}

// Escapes only backslash and quote; newlines and other control characters pass through unchanged.
// Example: a\b"c becomes a\\b\"c.
std::string JsonText(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

// A 32-bit xorshift started at 1, so every call yields the same bytes. Each step stores four bytes
// in host byte order, and the size % 4 trailing bytes stay zero; for size 10, bytes 8 and 9 are
// zero.
std::string NoiseBytes(size_t size) {
    std::string bytes(size, '\0');
    uint32_t x = 1;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        std::memcpy(&bytes[i], &x, 4);
    }
    return bytes;
}

std::string ReadFileText(const std::string &path) {
    // Sharing both read and write lets a file that another process still holds open be read. A
    // missing file gives "", the same as an empty file.
    TFileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return {};
    std::string text;
    char buf[4096];
    DWORD read = 0;
    // Reads in 4096-byte pieces until ReadFile fails or reports zero bytes at the end of the file.
    while (ReadFile(file.Get(), buf, sizeof buf, &read, nullptr) && read > 0)
        text.append(buf, read);
    return text;
}

void MakeDir(const std::string &path) {
    // An entry that already exists under this name is accepted; any other failure throws.
    if (!CreateDirectoryA(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        throw std::runtime_error("cannot create " + path);
}

TTestRegKey::TTestRegKey(const std::string &name) : Path("Software\\CommonTest\\" + name) {
    // Deletes any leftover tree first, so the key is created empty. Key.Put() receives the opened
    // handle.
    RegDeleteTreeA(HKEY_CURRENT_USER, Path.c_str());
    if (RegCreateKeyExA(HKEY_CURRENT_USER, Path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, Key.Put(),
                        nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot create HKCU\\" + Path);
}

TTestRegKey::~TTestRegKey() {
    // The handle is closed before the tree under it is deleted.
    Key.Reset();
    RegDeleteTreeA(HKEY_CURRENT_USER, Path.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\CommonTest"); // only once it is empty
}

TAppVersion::TAppVersion(const std::string &exeName, const std::string &version) {
    // Path stays empty here, which is what makes the destructor do nothing.
    if (version.empty())
        return;
    Path = "Software\\Wine\\AppDefaults\\" + exeName;
    TRegKey key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, Path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Put(),
                        nullptr) != ERROR_SUCCESS ||
        RegSetValueExA(key.Get(), "Version", 0, REG_SZ, reinterpret_cast<const BYTE *>(version.c_str()),
                       static_cast<DWORD>(version.size() + 1)) != ERROR_SUCCESS)
        throw std::runtime_error("cannot set the Windows version of " + exeName);
}

TAppVersion::~TAppVersion() {
    // Removes the program's whole AppDefaults key, subkeys included.
    if (!Path.empty())
        RegDeleteTreeA(HKEY_CURRENT_USER, Path.c_str());
}

namespace {

// The host's name for a path under Wine (which need not exist); empty on Windows.
std::string HostPath(const std::string &path) {
    using TGetUnixFileName = char *(CDECL *)(const wchar_t *);
    // The Wine export is looked up at run time. On Windows it is absent, so the empty result tells
    // callers they are not under Wine.
    const auto getUnixFileName = reinterpret_cast<TGetUnixFileName>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!getUnixFileName)
        return {};
    // One ANSI byte never yields more than one UTF-16 unit, so size + 1 is always room enough. The
    // resize keeps the returned count, which includes the zero, and a failed conversion leaves the
    // string empty.
    std::wstring wide(path.size() + 1, L'\0');
    wide.resize(MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), static_cast<int>(wide.size())));
    char *unixName = getUnixFileName(wide.c_str());
    if (!unixName) {
        // A path below a missing folder: the folder's host name and the rest.
        const size_t slash = path.find_last_of('\\');
        if (slash == std::string::npos || slash < 3)
            throw std::runtime_error("no host name for " + path);
        return HostPath(path.substr(0, slash)) + "/" + path.substr(slash + 1);
    }
    std::string result = unixName;
    // The Wine call returns a buffer from the process heap, and this frees it.
    HeapFree(GetProcessHeap(), 0, unixName);
    return result;
}

std::string Quoted(const std::string &s) {
    // Single quotes make sh take a path with spaces as one word.
    return "'" + s + "'";
}

// Runs a shell command of the host and waits until it has succeeded. Under Wine a Windows program
// can start a host program, but gets no process handle to wait on and no exit code: the command
// leaves a mark when it succeeds.
void RunHostShell(const std::string &command) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // A plain static counter that names each mark within this process.
    static int counter = 0;
    const std::string mark =
        std::string(temp) + "host-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
    // ": >mark" creates an empty file, and "&&" runs it only when the command succeeded. sh gets
    // the mark's host path, while the wait below checks its Windows path.
    std::string line = "sh -c \"" + command + " && : >" + Quoted(HostPath(mark)) + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Z: is Wine's drive for the host's root, so this starts the host's sh.
    if (!CreateProcessA("Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
        throw std::runtime_error("cannot start " + line);
    // The handles are held only so they get closed.
    TKernelHandle process(info.hProcess), thread(info.hThread);
    // Polls up to 200 times, 50 ms apart, which is about ten seconds.
    for (int i = 0; i < 200 && GetFileAttributesA(mark.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(50);
    // Deleting the mark both cleans up and tests it: the delete fails when the mark never
    // appeared, whether the command failed or was too slow.
    if (!DeleteFileA(mark.c_str()))
        throw std::runtime_error("the host command failed: " + line);
}

} // namespace

void MakeLink(const std::string &linkPath, const std::string &target, bool directory) {
    const std::string hostLink = HostPath(linkPath);
    // An empty host path means Windows. There, the unprivileged flag allows creating the link
    // without administrator rights where the system permits it.
    if (hostLink.empty()) {
        if (!CreateSymbolicLinkA(linkPath.c_str(), target.c_str(),
                                 (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) |
                                     SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
            throw std::runtime_error("cannot make the link " + linkPath);
        return;
    }
    // Under Wine the target is turned into a host path, so the host link resolves on the host. The
    // directory flag plays no part there.
    RunHostShell("ln -s " + Quoted(HostPath(target)) + " " + Quoted(hostLink));
}

void RemoveLink(const std::string &linkPath) {
    const std::string hostLink = HostPath(linkPath);
    if (hostLink.empty()) {
        // A directory link goes with RemoveDirectoryA, a file link with DeleteFileA; failures are
        // ignored.
        if (!RemoveDirectoryA(linkPath.c_str()))
            DeleteFileA(linkPath.c_str());
        return;
    }
    // rm -f removes the link and not what it leads to. It also succeeds when the link is already
    // gone, so the mark is still made.
    RunHostShell("rm -f " + Quoted(hostLink));
}

std::string AccessText(const std::string &path) {
    DWORD size = 0;
    // A first call with no buffer only reports the needed size, and a size of 0 means the
    // descriptor could not be read.
    GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    std::string descriptor(size, '\0');
    char *text = nullptr;
    if (size == 0 ||
        !GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), size, &size) ||
        !ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor.data(), SDDL_REVISION_1,
                                                              DACL_SECURITY_INFORMATION, &text, nullptr))
        return "<none>";
    const std::string result = text;
    // The SDDL text is allocated by the system and is freed with LocalFree.
    LocalFree(text);
    return result;
}

std::vector<std::vector<std::string>> AccessEntries(const std::string &accessText) {
    std::vector<std::vector<std::string>> entries;
    // Each parenthesised group becomes one entry, and text outside the parentheses, such as "D:P",
    // is skipped. A "(" with no ")" after it ends the scan. Each search continues from the
    // previous ")".
    for (size_t open = accessText.find('('); open != std::string::npos; open = accessText.find('(', open)) {
        const size_t close = accessText.find(')', open);
        if (close == std::string::npos)
            break;
        std::vector<std::string> fields;
        for (size_t start = open + 1;;) {
            // Capping at close keeps a ";" that belongs to a later entry from being used. A group
            // with no ";" gives a single field, and "(A;;FA;;;SY)" gives {"A", "", "FA", "", "",
            // "SY"}.
            const size_t end = std::min(accessText.find(';', start), close);
            fields.push_back(accessText.substr(start, end - start));
            if (end == close)
                break;
            start = end + 1;
        }
        entries.push_back(fields);
        open = close;
    }
    return entries;
}

TRunResult RunCaptured(const std::string &application, const std::string &commandLine, DWORD timeoutMs) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    TKernelHandle readEnd, writeEnd;
    if (!CreatePipe(readEnd.Put(), writeEnd.Put(), &inherit, 0))
        throw std::runtime_error("CreatePipe failed");
    // Only the write end may be inherited, so the child never holds the read end. Standard output
    // and error share that write end.
    SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd.Get();
    startup.hStdError = writeEnd.Get();
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION info{};
    // A writable copy, because CreateProcessA may change the command-line buffer. An empty
    // application passes nullptr, so the program is taken from the command line.
    std::string cmd = commandLine;
    if (!CreateProcessA(application.empty() ? nullptr : application.c_str(), cmd.data(), nullptr, nullptr,
                        TRUE, 0, nullptr, nullptr, &startup, &info))
        throw std::runtime_error("cannot start " + commandLine + ": code " + std::to_string(GetLastError()));
    TKernelHandle process(info.hProcess), thread(info.hThread);
    // Closing the parent's write end lets ReadFile report the end once the child and anything that
    // inherited the handle have closed theirs.
    writeEnd.Reset();
    TRunResult result{0, {}};
    char buf[4096];
    DWORD read = 0;
    // Reading happens before waiting, on this thread, so the time-out only starts counting after
    // the pipe has closed.
    while (ReadFile(readEnd.Get(), buf, sizeof buf, &read, nullptr) && read > 0)
        result.Output.append(buf, read);
    // On a time-out the test is marked failed, the child is terminated with code 1, and that code
    // is then read.
    if (WaitForSingleObject(process.Get(), timeoutMs) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "time-out running " << commandLine;
        TerminateProcess(process.Get(), 1);
    }
    GetExitCodeProcess(process.Get(), &result.ExitCode);
    return result;
}

std::vector<std::string> PendingRenames() {
    TRegKey key;
    // A missing key or value gives an empty list. The first query only fetches the size.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ,
                      key.Put()) != ERROR_SUCCESS)
        return {};
    DWORD size = 0;
    if (RegQueryValueExA(key.Get(), "PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) !=
        ERROR_SUCCESS)
        return {};
    std::string data(size, '\0');
    RegQueryValueExA(key.Get(), "PendingFileRenameOperations", nullptr, nullptr,
                     reinterpret_cast<BYTE *>(data.data()), &size);
    // Keeps only the size the second read actually filled.
    data.resize(size);
    // Each string ends in a zero byte and one more ends the list; an empty destination (a deletion)
    // is a real entry, so only that last byte is dropped.
    if (data.size() >= 2 && data.compare(data.size() - 2, 2, std::string(2, '\0')) == 0)
        data.pop_back();
    std::vector<std::string> strings;
    // Splits at each zero. Example: "x\0\0\0" (source x, deletion) loses its last zero and gives
    // {"x", ""}.
    for (size_t pos = 0; pos < data.size();) {
        size_t end = data.find('\0', pos);
        if (end == std::string::npos)
            end = data.size();
        strings.push_back(data.substr(pos, end - pos));
        pos = end + 1;
    }
    return strings;
}

void RemovePendingRenames(const std::string &sourceFragment) {
    std::vector<std::string> strings = PendingRenames(), kept;
    // Walks the list in pairs, and a trailing unpaired string is dropped. Pairs whose source does
    // not contain the fragment are kept.
    for (size_t i = 0; i + 1 < strings.size(); i += 2)
        if (strings[i].find(sourceFragment) == std::string::npos) {
            kept.push_back(strings[i]);
            kept.push_back(strings[i + 1]);
        }
    TRegKey key;
    RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0,
                  KEY_ALL_ACCESS, key.Put());
    // Deletes the value when no pair remains, instead of writing an empty list.
    if (kept.empty()) {
        RegDeleteValueA(key.Get(), "PendingFileRenameOperations");
        return;
    }
    std::string data;
    // Rebuilds REG_MULTI_SZ data: each string ends in a zero, and one more zero ends the list, so
    // an empty destination stays a real entry.
    for (const std::string &s : kept)
        data += s + '\0';
    data += '\0';
    RegSetValueExA(key.Get(), "PendingFileRenameOperations", 0, REG_MULTI_SZ,
                   reinterpret_cast<const BYTE *>(data.data()), static_cast<DWORD>(data.size()));
}

} // namespace CommonTest
