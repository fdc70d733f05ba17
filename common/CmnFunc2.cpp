/*
 * Implements the path, existence, INI, environment, command-line, directory, registry and platform
 * helpers on the ANSI Win32 calls. Two private loops do most of the buffer handling. FillBuffer
 * retries a fill-and-return-length call with a larger string until the answer fits, and EnumName
 * doubles a name buffer for the registry enumerations. NewParamCount and NewParamStr both rescan
 * the command line from the start through GetCmdTail and GetNextParam. Registry keys, the service
 * manager handle, shell item lists and system-allocated buffers are released by scope objects on
 * every return path.
 */
#include "common/CmnFunc2.h"

#include <shlobj.h>

#include "common/Handles.h"

namespace {

// Set once when the program starts: the shell and registry branches choose by it.
const bool WindowsVersion4 = LOBYTE(LOWORD(GetVersion())) >= 4;

// The byte is compared as unsigned, so bytes 0x80 and above, which include the bytes of
// double-byte characters, are never taken for blanks. As a signed char they would be negative and
// pass the test.
bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// Strips only from the two ends: "  a b\r\n" gives "a b", and a text of nothing but blanks gives
// "".
std::string Trim(const std::string &s) {
    size_t first = 0, last = s.size();
    while (first < last && IsBlankOrControl(s[first]))
        ++first;
    while (last > first && IsBlankOrControl(s[last - 1]))
        --last;
    return s.substr(first, last - first);
}

// Calls a system function that fills a buffer and returns the length it wrote, or the size it needs
// (terminating zero included) when the buffer is too small; grows the buffer until the answer fits.
template <typename F> std::string FillBuffer(size_t initial, F call) {
    // The system writes its terminating zero into the slot std::string keeps after size(). That is
    // why size()+1 is offered as the buffer length.
    std::string buffer(initial, '\0');
    for (;;) {
        const DWORD n = call(buffer.data(), static_cast<DWORD>(buffer.size() + 1));
        // Zero covers both failure and an empty answer (an unset variable, for instance), and both
        // give "".
        if (n == 0)
            return {};
        // Trace for GetEnv, which starts with 255 bytes, on a 300-byte value: the first call
        // returns 301, the needed size with the zero. The string grows to 301, the next call
        // offers 302 and returns 300, and the string is cut to 300.
        if (n <= buffer.size()) {
            buffer.resize(n);
            return buffer;
        }
        buffer.resize(n);
    }
}

// The system's name-length answers count characters, while a GBK name takes two bytes for each of
// its Chinese characters: the name buffers grow until the name fits. Key names have at most 255
// characters and value names 16383, so the growth ends.
template <typename F> LONG EnumName(F call, std::string &name) {
    // Doubling runs 256, 512, and so on up to 65536. After that, an ERROR_MORE_DATA goes back to
    // the caller unchanged.
    constexpr size_t Limit = 65536;
    std::string buffer(256, '\0');
    for (;;) {
        // length goes in as the buffer's size and, on success, comes back as the name's length
        // without its zero.
        DWORD length = static_cast<DWORD>(buffer.size());
        const LONG rc = call(buffer.data(), &length);
        if (rc == ERROR_MORE_DATA && buffer.size() < Limit) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // On any failure the caller's name is left as it was.
        if (rc == ERROR_SUCCESS)
            name.assign(buffer.data(), length);
        return rc;
    }
}

// Lets TUniqueHandle close service manager handles with CloseServiceHandle. Null marks "no
// handle".
struct TServiceHandleTraits {
    using Type = SC_HANDLE;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { CloseServiceHandle(h); }
};
using TServiceHandle = TUniqueHandle<TServiceHandleTraits>;

} // namespace

// "C:" gives "C:\", and "C:\dir\" is returned unchanged.
std::string AddBackslash(const std::string &path) {
    if (!path.empty() && path.back() != '\\')
        return path + '\\';
    return path;
}

// Only one backslash is removed: "a\\" gives "a\".
std::string RemoveBackslash(const std::string &path) {
    if (!path.empty() && path.back() == '\\')
        return path.substr(0, path.size() - 1);
    return path;
}

std::string ExtractFilePath(const std::string &path) {
    // The colon counts as a separator, so "C:file" gives "C:" and a bare "file" gives "".
    const size_t slash = path.find_last_of("\\:");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExtractFileExt(const std::string &path) {
    // The last dot, backslash or colon decides. "a.b.c" gives ".c", while "C:\dir.x\file" ends on
    // the backslash and gives "".
    const size_t dot = path.find_last_of(".\\:");
    return dot != std::string::npos && path[dot] == '.' ? path.substr(dot) : std::string();
}

std::string RemoveBackslashUnlessRoot(const std::string &path) {
    // "C:\" keeps its backslash so it still names the root, "\" is kept by the length test, and
    // "C:\dir\" gives "C:\dir".
    if (path.size() < 2 || path[path.size() - 2] == ':')
        return path;
    return RemoveBackslash(path);
}

std::string AddQuotes(const std::string &text) {
    // Trimmed before the space test, so "ab " gives "ab", and "a b" gives "\"a b\"".
    std::string s = Trim(text);
    if (s.find(' ') != std::string::npos && !(s.front() == '"' && s.back() == '"'))
        return '"' + s + '"';
    return s;
}

void StringChange(std::string &text, const std::string &find, const std::string &replace) {
    // An empty search text would match at every position, so the call returns at once.
    if (find.empty())
        return;
    size_t pos = 0;
    while (text.size() - pos >= find.size()) {
        if (text.compare(pos, find.size(), find) == 0) {
            text.replace(pos, find.size(), replace);
            // Skipping past the inserted text keeps it from being searched again. Replacing "a"
            // with "aa" in "a" gives "aa" instead of looping forever. Trace with "aa" to "b" in
            // "aaa": the match at 0 gives "ba", pos becomes 1, and only one byte remains, so the
            // result is "ba".
            pos += replace.size();
        } else {
            ++pos;
        }
    }
}

std::string GetShortName(const std::string &path) {
    // Starts at MAX_PATH. When the system gives no short name, FillBuffer returns "" and the input
    // comes back.
    std::string result = FillBuffer(
        MAX_PATH, [&](char *buf, DWORD size) { return GetShortPathNameA(path.c_str(), buf, size); });
    return result.empty() ? path : result;
}

int GetPathAttributes(const std::string &path) {
    // A drive root keeps its backslash because "C:" alone would name the current directory on that
    // drive. Any other trailing backslash is dropped before the query.
    const bool root = path.size() >= 2 && path.compare(path.size() - 2, 2, ":\\") == 0;
    const std::string query = root ? path : RemoveBackslash(path);
    // No "drive not ready" box for an empty floppy or CD drive: the answer is just "not there".
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS);
    // Puts the caller's error mode back on every path out of the function.
    TScopeExit restore([oldMode] { SetErrorMode(oldMode); });
    const DWORD attributes = GetFileAttributesA(query.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES ? -1 : static_cast<int>(attributes);
}

bool DirExists(const std::string &path) {
    const int attributes = GetPathAttributes(path);
    return attributes != -1 && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileExists(const std::string &path) {
    const int attributes = GetPathAttributes(path);
    return attributes != -1 && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool FileOrDirExists(const std::string &path) {
    return GetPathAttributes(path) != -1;
}

bool IniKeyExists(const std::string &section, const std::string &key, const std::string &fileName) {
    // Only a few characters are needed to tell a stored value from the default; a second default
    // catches a value that happens to equal the first.
    auto read = [&](const char *fallback) {
        // Each default of six characters plus its zero fits in 8 bytes. A longer stored value is
        // cut to 7 bytes, which is still enough to differ from the default.
        char buf[8];
        if (fileName.empty())
            GetProfileStringA(section.c_str(), key.c_str(), fallback, buf, sizeof buf);
        else
            GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback, buf, sizeof buf,
                                     fileName.c_str());
        return std::string(buf);
    };
    // A missing key returns the default both times and gives false. A key holding "x1234x" fails
    // the first comparison but passes the second.
    return read("x1234x") != "x1234x" || read("x5678x") != "x5678x";
}

bool SetIniString(const std::string &section, const std::string &key, const std::string &value,
                  const std::string &fileName) {
    if (fileName.empty())
        return WriteProfileStringA(section.c_str(), key.c_str(), value.c_str()) != FALSE;
    return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), fileName.c_str()) != FALSE;
}

std::string GetEnv(const std::string &name) {
    // An unset variable makes GetEnvironmentVariableA return 0, which FillBuffer turns into "".
    return FillBuffer(
        255, [&](char *buf, DWORD size) { return GetEnvironmentVariableA(name.c_str(), buf, size); });
}

std::string GetCmdTail() {
    // The program name can be quoted and hold spaces: for "\"C:\Program Files\a.exe\" /x" the scan
    // stops at the space after the closing quote.
    const char *p = GetCommandLineA();
    bool inQuotes = false;
    while (*p && (inQuotes || *p != ' ')) {
        if (*p == '"')
            inQuotes = !inQuotes;
        ++p;
    }
    // Skips the separating spaces, so the tail starts at the first parameter or is "".
    while (*p == ' ')
        ++p;
    return p;
}

std::string GetNextParam(const char *&p) {
    constexpr size_t MaxParam = 4096;
    // Compares as unsigned so high bytes count as text, not separators.
    auto above = [](char c, unsigned limit) { return static_cast<unsigned char>(c) > limit; };
    for (;;) {
        // Leading blanks and empty "" pairs are skipped together. For "\"\" a" the result is "a",
        // and an empty quoted argument does not end NewParamCount's count early.
        while (*p && !above(*p, ' '))
            ++p;
        if (p[0] == '"' && p[1] == '"')
            p += 2;
        else
            break;
    }
    std::string param;
    // Quotes only switch where spaces count, and they are dropped: "a\"b c\"d e" gives "ab cd" and
    // leaves p at " e".
    while (above(*p, ' ') && param.size() < MaxParam) {
        if (*p != '"') {
            param += *p++;
            continue;
        }
        ++p;
        // Spaces inside quotes are kept. A quote that is never closed runs to the end of the text
        // or to the 4096-character cap.
        while (*p && *p != '"' && param.size() < MaxParam)
            param += *p++;
        if (*p == '"')
            ++p;
    }
    return param;
}

int NewParamCount() {
    // Counting stops at the first empty result, which only the end of the text produces.
    const std::string tail = GetCmdTail();
    const char *p = tail.c_str();
    int count = 0;
    while (!GetNextParam(p).empty())
        ++count;
    return count;
}

std::string NewParamStr(int index) {
    if (index == 0)
        return FillBuffer(MAX_PATH, [](char *buf, DWORD size) {
            // Reports a cut name as the full buffer; ask again with more room then.
            const DWORD n = GetModuleFileNameA(nullptr, buf, size);
            // Trace: with 261 bytes offered and the name cut, the call reports 261, and the lambda
            // answers 521. FillBuffer grows the string to 521 and asks again with 522.
            return n >= size ? size + MAX_PATH : n;
        });
    const std::string tail = GetCmdTail();
    const char *p = tail.c_str();
    std::string param;
    // Walks parameters one by one and stops early at the end, so any index past the last, or below
    // 1, yields "".
    for (int i = 0; i < index; ++i) {
        param = GetNextParam(p);
        if (param.empty())
            break;
    }
    return param;
}

std::string GetWinDir() {
    return FillBuffer(MAX_PATH, [](char *buf, DWORD size) { return GetWindowsDirectoryA(buf, size); });
}

std::string GetSystemDir() {
    return FillBuffer(MAX_PATH, [](char *buf, DWORD size) { return GetSystemDirectoryA(buf, size); });
}

std::string GetTempDir() {
    // Tries TMP, then TEMP, then the Windows directory. Each candidate must exist as a directory
    // to be taken.
    std::string dir = GetEnv("TMP");
    if (dir.empty() || !DirExists(dir)) {
        dir = GetEnv("TEMP");
        if (dir.empty() || !DirExists(dir))
            dir = GetWinDir();
    }
    // GetFullPathNameA takes the size before the buffer, hence the reordered lambda. A relative
    // TMP is resolved against the current directory, and if that call fails the unresolved text is
    // kept.
    const std::string full = FillBuffer(
        MAX_PATH, [&](char *buf, DWORD size) { return GetFullPathNameA(dir.c_str(), size, buf, nullptr); });
    return AddBackslash(full.empty() ? dir : full);
}

std::string GetShellFolderPath(int csidl) {
    if (!UsingWindows4())
        return {};
    TComPtr<IMalloc> malloc;
    // A failed shell allocator is cleared so the cleanup below frees with CoTaskMemFree instead.
    if (FAILED(SHGetMalloc(malloc.Put())))
        malloc.Reset();
    LPITEMIDLIST pidl = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &pidl)) || !pidl)
        return {};
    // Frees the item list on every return after this point, including the failure of
    // SHGetPathFromIDListA.
    TScopeExit freePidl([&] {
        if (malloc)
            malloc->Free(pidl);
        else
            CoTaskMemFree(pidl);
    });
    char buf[MAX_PATH + 1] = "";
    // Fails for a folder that has no file-system path, which gives "".
    if (!SHGetPathFromIDListA(pidl, buf))
        return {};
    return buf;
}

std::string GetCurrentVersionDir(const std::string &valueName) {
    if (!UsingWindows4())
        return {};
    TRegKey key;
    // Opened for reading values only; TRegKey closes it when the function returns.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_QUERY_VALUE,
                      key.Put()) != ERROR_SUCCESS)
        return {};
    std::string value;
    if (!RegQueryStringValue(key.Get(), valueName, value))
        return {};
    return value;
}

std::string GetProgramFilesPath() {
    return GetCurrentVersionDir("ProgramFilesDir");
}

std::string GetCommonFilesPath() {
    return GetCurrentVersionDir("CommonFilesDir");
}

bool RegQueryStringValue(HKEY key, const std::string &name, std::string &value) {
    // The first query asks only for type and size. A missing value or a non-string type returns
    // false and leaves value untouched.
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    // A size of 0 or 1 holds at most the terminating zero, so the value is "".
    if (size < 2) {
        value.clear();
        return true;
    }
    std::string data(size, '\0');
    // Loops in case the value grew between the two queries. ERROR_MORE_DATA reports the new size
    // and the buffer is enlarged to it.
    for (;;) {
        size = static_cast<DWORD>(data.size());
        const LONG rc =
            RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE *>(data.data()), &size);
        if (rc == ERROR_MORE_DATA) {
            data.resize(size);
            continue;
        }
        if (rc != ERROR_SUCCESS) {
            value.clear();
            return false;
        }
        break;
    }
    // size now holds the bytes actually written: "abc" stored with its zero gives 4, and the zero
    // is then dropped.
    data.resize(size);
    // A value written without its terminating zero keeps its last character.
    if (!data.empty() && data.back() == '\0')
        data.pop_back();
    value = data;
    return true;
}

bool RegValueExists(HKEY key, const std::string &name) {
    // Asks with no data or type buffers, only whether the query succeeds.
    if (RegQueryValueExA(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    if (!name.empty())
        return true;
    // Some systems answer the query for the unnamed value even when it was never set: only a value
    // with an empty name in the enumeration proves it.
    std::string found;
    // Enumerates every value of the key and looks for one whose name is empty.
    for (DWORD index = 0; RegEnumValueName(key, index, found) == ERROR_SUCCESS; ++index)
        if (found.empty())
            return true;
    return false;
}

LONG RegEnumKeyName(HKEY key, DWORD index, std::string &name) {
    return EnumName(
        [&](char *buf, DWORD *length) {
            return RegEnumKeyExA(key, index, buf, length, nullptr, nullptr, nullptr, nullptr);
        },
        name);
}

LONG RegEnumValueName(HKEY key, DWORD index, std::string &name) {
    return EnumName(
        [&](char *buf, DWORD *length) {
            return RegEnumValueA(key, index, buf, length, nullptr, nullptr, nullptr, nullptr);
        },
        name);
}

bool RegDeleteKeyIncludingSubkeys(HKEY key, const std::string &subKey) {
    // NT's RegDeleteKey refuses a key with subkeys, so the children go first.
    if (UsingWinNT()) {
        TRegKey sub;
        if (RegOpenKeyExA(key, subKey.c_str(), 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, sub.Put()) !=
            ERROR_SUCCESS)
            return false;
        std::string name;
        // Trace with children A and B: A is deleted, B moves to index 0, and if B fails the index
        // becomes 1, the enumeration reports no more items and the loop ends.
        for (DWORD index = 0; RegEnumKeyName(sub.Get(), index, name) == ERROR_SUCCESS;) {
            // A deleted child lets the next one move into the same index.
            if (!RegDeleteKeyIncludingSubkeys(sub.Get(), name))
                ++index;
        }
    }
    // Other platforms skip the loop above and come straight to this single call.
    return RegDeleteKeyA(key, subKey.c_str()) == ERROR_SUCCESS;
}

bool UsingWinNT() {
    // Asked on every call, unlike UsingWindows4, which is fixed at start.
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

bool UsingWindows4() {
    return WindowsVersion4;
}

bool IsAdminLoggedOn() {
    // On platforms other than NT every user counts as an administrator.
    if (!UsingWinNT())
        return true;
    // Read, write and execute on the service manager together: only an administrator gets that.
    TServiceHandle manager(OpenSCManagerA(nullptr, nullptr, GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE));
    // Only whether the open succeeded matters. The handle is closed when it leaves scope.
    return manager.Valid();
}

std::string SysErrorMessage(DWORD errorCode) {
    char *buffer = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, which is why it is
    // released with LocalFree. Language 0 lets the system choose, and n is the length without the
    // zero.
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, errorCode, 0, reinterpret_cast<char *>(&buffer), 0, nullptr);
    TScopeExit freeBuffer([&] { LocalFree(buffer); });
    // A failed lookup leaves buffer null, and the text is "".
    std::string text(buffer ? buffer : "", buffer ? n : 0);
    // The displays add their own full stop; the Chinese texts end in an ideographic one ("。").
    static const std::string IdeographicStop = "。";
    for (;;) {
        // Trailing blanks, line breaks and full stops are removed one byte at a time until none
        // remains.
        if (!text.empty() && (IsBlankOrControl(text.back()) || text.back() == '.')) {
            text.pop_back();
            continue;
        }
        // CharPrevA finds the start of the last character in the ANSI code page, so a two-byte
        // character is compared whole rather than by its trail byte. Trace: "拒绝访问。\r\n" loses
        // "\r\n" and then "。", leaving "拒绝访问".
        const char *last = CharPrevA(text.c_str(), text.c_str() + text.size());
        if (text.size() >= 2 && text.compare(last - text.c_str(), std::string::npos, IdeographicStop) == 0) {
            text.resize(text.size() - IdeographicStop.size());
            continue;
        }
        return text;
    }
}

EInOutError InOutError(DWORD errorCode) {
    std::string text = SysErrorMessage(errorCode);
    // A code the system has no text for still gives a message, for example "I/O error 5".
    if (text.empty())
        text = FormatText("I/O error %lu", errorCode);
    return EInOutError(text, static_cast<int>(errorCode));
}

void RaiseLastInOutError() {
    // GetLastError is read here, so this must be called straight after the failed call, before
    // anything else can reset the code.
    throw InOutError(GetLastError());
}
