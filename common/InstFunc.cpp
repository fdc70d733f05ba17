#include "common/InstFunc.h"

#include <aclapi.h>

#include <charconv>
#include <optional>
#include <random>

#include "common/CmnFunc2.h"
#include "common/Exceptions.h"
#include "common/Handles.h"
#include "common/SysDll.h"

namespace {

constexpr uint32_t UniqueNameMask = 0x1FFFFFF; // 25 bits: five base-32 digits

std::mt19937 &Generator() {
    static std::mt19937 generator;
    return generator;
}

std::optional<uint32_t> &NextStart() {
    static std::optional<uint32_t> start;
    return start;
}

const char *const SharedDllsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

bool SameTextAscii(const std::string &a, const std::string &b) {
    return a.size() == b.size() &&
           CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                          static_cast<int>(b.size())) == CSTR_EQUAL;
}

bool IsSectionLine(const std::string &line) {
    size_t i = 0;
    while (i < line.size() && static_cast<unsigned char>(line[i]) <= ' ')
        ++i;
    return i < line.size() && line[i] == '[';
}

// The lines of a text file, without their line breaks (CR LF, LF or CR alone).
std::vector<std::string> ReadLines(const std::string &fileName) {
    TFileHandle file(CreateFileA(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        RaiseLastInOutError();
    std::string content;
    char buf[4096];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.Get(), buf, sizeof buf, &read, nullptr))
            RaiseLastInOutError();
        if (read == 0)
            break;
        content.append(buf, read);
    }
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < content.size()) {
        const size_t end = content.find_first_of("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(content.substr(pos));
            break;
        }
        lines.push_back(content.substr(pos, end - pos));
        pos = end + (content.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

// The 95 family's list of pending renames: "[rename]" in WININIT.INI, destination=source, short names.
void RestartReplaceWininit(const std::string &tempFile, const std::string &destFile) {
    const std::string winDir = AddBackslash(GetWinDir());
    const std::string listFile = winDir + "WININIT.INI";
    const bool oldExists = FileOrDirExists(listFile);
    std::vector<std::string> oldLines;
    std::string newFile = listFile;
    TFileHandle out;
    if (oldExists) {
        // The profile functions may hold a cached copy of the file; write it out before reading.
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, listFile.c_str());
        oldLines = ReadLines(listFile);
        out = CreateUniqueFile(winDir, ".tmp", newFile);
    } else {
        out.Reset(CreateFileA(newFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
        if (!out)
            RaiseLastInOutError();
    }
    try {
        std::string text;
        size_t next = 0;
        bool inRename = false;
        for (; next < oldLines.size(); ++next) {
            const std::string &line = oldLines[next];
            if (inRename && IsSectionLine(line))
                break; // the section that follows [rename] is written after the new line
            if (SameTextAscii(line, "[rename]"))
                inRename = true;
            text += line + "\r\n";
        }
        if (!inRename)
            text += "[rename]\r\n";
        text += (destFile.empty() ? std::string("NUL") : GetShortName(destFile)) + "=" +
                GetShortName(tempFile) + "\r\n";
        for (; next < oldLines.size(); ++next)
            text += oldLines[next] + "\r\n";
        WriteAllBytes(out.Get(), text.data(), text.size());
        if (!CloseHandle(out.Release()))
            RaiseLastInOutError();
        // One step from the old list to the new: deleting the old one first would lose it when the
        // new one then cannot take its name (another program holding the old one open, say).
        if (oldExists && !MoveFileExA(newFile.c_str(), listFile.c_str(), MOVEFILE_REPLACE_EXISTING))
            RaiseLastInOutError();
    } catch (...) {
        out.Reset();
        if (oldExists)
            DeleteFileA(newFile.c_str());
        throw;
    }
}

TRegKey OpenSharedDllsKey() {
    TRegKey key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, SharedDllsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, key.Put(), nullptr) != ERROR_SUCCESS)
        throw Exception(FormatText("打开注册表键 %s 出错",
                                   (RootKeyNames(HKEY_LOCAL_MACHINE) + "\\" + SharedDllsKey).c_str()));
    return key;
}

struct TSharedCount {
    DWORD Kind = REG_DWORD;       // the kind the count is written back in
    std::optional<int32_t> Count; // none: missing, or not a count that can be read
};

// A count is a REG_SZ number, or 1 to 4 little-endian bytes as REG_BINARY, or a REG_DWORD. A value
// that is none of these is no count, and is written back as a REG_DWORD.
TSharedCount ReadSharedCount(HKEY key, const std::string &fileName) {
    TSharedCount result;
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, fileName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return result;
    if (type == REG_SZ) {
        std::string text;
        if (RegQueryStringValue(key, fileName, text))
            result.Count = StrToSharedCount(text);
        if (result.Count)
            result.Kind = REG_SZ;
    } else if ((type == REG_BINARY && size >= 1 && size <= 4) || (type == REG_DWORD && size == 4)) {
        uint8_t bytes[4] = {};
        DWORD length = size;
        if (RegQueryValueExA(key, fileName.c_str(), nullptr, nullptr, bytes, &length) == ERROR_SUCCESS) {
            result.Count = static_cast<int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                                static_cast<uint32_t>(bytes[3]) << 24);
            result.Kind = type;
        }
    }
    return result;
}

void WriteSharedCount(HKEY key, const std::string &fileName, DWORD kind, int32_t count) {
    if (kind == REG_SZ) {
        const std::string text = std::to_string(count);
        RegSetValueExA(key, fileName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
        return;
    }
    const uint32_t bits = static_cast<uint32_t>(count);
    const uint8_t bytes[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                              static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
    RegSetValueExA(key, fileName.c_str(), 0, kind, bytes, sizeof bytes);
}

// Opens the entry a path names itself: a link as the link, not what it leads to.
TFileHandle OpenEntry(const std::string &path, bool followLink) {
    return TFileHandle(
        CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
}

// Where an open file or directory really is ("\\?\C:\..."); empty when the system cannot say (the
// function is missing before Vista).
std::string FinalPath(HANDLE handle) {
    using TGetFinalPathName = DWORD(WINAPI *)(HANDLE, LPSTR, DWORD, DWORD);
    static const auto getFinalPathName = reinterpret_cast<TGetFinalPathName>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA")));
    if (!getFinalPathName)
        return {};
    std::string buffer(MAX_PATH, '\0');
    for (;;) {
        const DWORD n = getFinalPathName(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
        if (n == 0)
            return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            return buffer;
        }
        buffer.resize(n);
    }
}

std::string FinalDirPath(const std::string &dir) {
    const TFileHandle handle(OpenEntry(dir.empty() ? "." : dir, true));
    return handle ? FinalPath(handle.Get()) : std::string();
}

// Whether a file found in the directory whose final path is realDir is that directory's entry
// itself. Windows deletes a link to a file as the link; Wine shows a host symbolic link to a file as
// a plain file and deletes its target, which lies elsewhere.
bool LeadsToItself(const std::string &realDir, const std::string &full, const std::string &name) {
    if (realDir.empty())
        return true;
    const TFileHandle entry(OpenEntry(full, false));
    if (!entry)
        return false;
    const std::string real = FinalPath(entry.Get());
    const std::string expected = AddBackslash(realDir) + name;
    return real.empty() ||
           CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, real.data(), static_cast<int>(real.size()),
                          expected.data(), static_cast<int>(expected.size())) == CSTR_EQUAL;
}

// Removes a junction or symbolic link itself, never what it leads to. Windows opens a link as the
// link when asked to; Wine opens a host symbolic link's target whatever is asked, and its removal
// functions would remove the target, so there the link stays.
bool RemoveLink(const std::string &path) {
    BY_HANDLE_FILE_INFORMATION info{};
    {
        const TFileHandle link(OpenEntry(path, false));
        if (!link || !GetFileInformationByHandle(link.Get(), &info) ||
            !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return false;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return RemoveDirectoryA(path.c_str()) != FALSE;
    return DeleteFileA(path.c_str()) != FALSE;
}

} // namespace

std::string IntToBase32(uint32_t number) {
    static const char Digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
    std::string result(5, '0');
    for (int i = 4; i >= 0; --i) {
        result[i] = Digits[number & 31];
        number >>= 5;
    }
    return result;
}

void Randomize() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    std::seed_seq seed{static_cast<uint32_t>(counter.LowPart), static_cast<uint32_t>(counter.HighPart),
                       static_cast<uint32_t>(now.dwLowDateTime), static_cast<uint32_t>(now.dwHighDateTime),
                       static_cast<uint32_t>(GetCurrentProcessId())};
    Generator().seed(seed);
}

void SetNextUniqueNameStart(uint32_t start) {
    NextStart() = start & UniqueNameMask;
}

namespace {

// Where the search for a free name begins: the test's choice once, otherwise at random.
uint32_t TakeUniqueNameStart() {
    if (NextStart()) {
        const uint32_t start = *NextStart();
        NextStart().reset();
        return start;
    }
    return std::uniform_int_distribution<uint32_t>(0, UniqueNameMask)(Generator());
}

std::string UniqueNameFor(const std::string &dir, uint32_t candidate, const std::string &extension) {
    return dir + "is-" + IntToBase32(candidate) + extension;
}

} // namespace

std::string GenerateUniqueName(const std::string &directory, const std::string &extension) {
    const std::string dir = AddBackslash(directory);
    const uint32_t start = TakeUniqueNameStart();
    uint32_t candidate = start;
    for (;;) {
        candidate = (candidate + 1) & UniqueNameMask;
        if (candidate == start)
            throw Exception("不能在目标目录建立文件， 因为它包含太多的文件");
        std::string name = UniqueNameFor(dir, candidate, extension);
        if (!FileOrDirExists(name))
            return name;
    }
}

TFileHandle CreateUniqueFile(const std::string &directory, const std::string &extension, std::string &name) {
    // The exclusive creation is the test of a free name: whatever already holds one, also what an
    // existence test cannot see (a link leading nowhere), makes the creation fail instead of being
    // written through, and the next name is tried. (A test before it would cost a second look-up of
    // a missing name, which Wine pays with a scan of the folder.)
    const std::string dir = AddBackslash(directory);
    uint32_t candidate = TakeUniqueNameStart();
    for (int attempt = 0;; ++attempt) {
        candidate = (candidate + 1) & UniqueNameMask;
        name = UniqueNameFor(dir, candidate, extension);
        TFileHandle file(CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file)
            return file;
        const DWORD error = GetLastError();
        // A folder of that name refuses the creation as access denied.
        const bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                           (error == ERROR_ACCESS_DENIED && FileOrDirExists(name));
        if (!taken || attempt == 100)
            throw InOutError(error);
    }
}

void WriteAllBytes(HANDLE file, const void *data, size_t length) {
    DWORD written = 0;
    if (!WriteFile(file, data, static_cast<DWORD>(length), &written, nullptr))
        RaiseLastInOutError();
    // A short write without an error: the medium is full.
    if (written != length)
        throw InOutError(ERROR_DISK_FULL);
}

void RestartReplace(const std::string &tempFile, const std::string &destFile) {
    if (!UsingWinNT()) {
        RestartReplaceWininit(tempFile, destFile);
        return;
    }
    if (!MoveFileExA(tempFile.c_str(), destFile.empty() ? nullptr : destFile.c_str(),
                     MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING))
        throw Exception(FormatText("%s failed; code %lu", "MoveFileEx", GetLastError()));
}

bool DelTree(const std::string &path, bool isDir, bool deleteFiles, TDelTreeList *list,
             const TDelTreeRemoveDir &removeDir, bool deleteSubdirs) {
    if (isDir) {
        const int attributes = GetPathAttributes(path);
        if (attributes != -1 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return RemoveLink(path);
    }
    bool result = true;
    if (deleteFiles) {
        const std::string baseDir = isDir ? AddBackslash(path) : ExtractFilePath(path);
        const std::string pattern = isDir ? baseDir + "*" : path;
        const std::string realDir = FinalDirPath(baseDir);
        WIN32_FIND_DATAA found;
        TFindHandle search(FindFirstFileA(pattern.c_str(), &found));
        if (search) {
            do {
                const std::string name = found.cFileName;
                const std::string full = baseDir + name;
                const DWORD attributes = found.dwFileAttributes;
                if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                    // Never descended into: what a link leads to is no part of the tree.
                    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
                        RemoveLink(full);
                    else if (deleteSubdirs && !RemoveLink(full))
                        result = false;
                } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
                    if (name == "." || name == "..")
                        continue;
                    if (attributes & FILE_ATTRIBUTE_READONLY)
                        SetFileAttributesA(full.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
                    if (deleteSubdirs && !DelTree(full, true, true, list, removeDir, true))
                        result = false;
                } else if (LeadsToItself(realDir, full, name)) {
                    if (attributes & FILE_ATTRIBUTE_READONLY)
                        SetFileAttributesA(full.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
                    // A file that stays makes the directory removal below fail; that is the answer.
                    DeleteFileA(full.c_str());
                }
            } while (FindNextFileA(search.Get(), &found));
        }
    }
    if (!isDir)
        return result;
    const bool removed = removeDir ? removeDir(path, list) : RemoveDirectoryA(path.c_str()) != FALSE;
    return result && removed;
}

TPrivateAccess::TPrivateAccess() {
    TKernelHandle token;
    DWORD size = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Put()))
        throw Exception(FormatText("OpenProcessToken failed; code %lu", GetLastError()));
    GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    if (size == 0 || !GetTokenInformation(token.Get(), TokenUser, user.data(), size, &size))
        throw Exception(FormatText("GetTokenInformation failed; code %lu", GetLastError()));
    const PSID userSid = reinterpret_cast<const TOKEN_USER *>(user.data())->User.Sid;
    UserSid.assign(static_cast<const BYTE *>(userSid),
                   static_cast<const BYTE *>(userSid) + GetLengthSid(userSid));
    DWORD systemSize = sizeof SystemSid, adminsSize = sizeof AdminsSid;
    if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, SystemSid, &systemSize) ||
        !CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, AdminsSid, &adminsSize))
        throw Exception(FormatText("CreateWellKnownSid failed; code %lu", GetLastError()));

    PSID const sids[] = {UserSid.data(), SystemSid, AdminsSid};
    DWORD aclSize = sizeof(ACL);
    for (PSID sid : sids)
        aclSize += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
    Acl.resize(aclSize);
    const auto acl = reinterpret_cast<PACL>(Acl.data());
    bool built = InitializeAcl(acl, aclSize, ACL_REVISION);
    for (PSID sid : sids)
        built = built && AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                                               FILE_ALL_ACCESS, sid);
    built = built && InitializeSecurityDescriptor(&Descriptor, SECURITY_DESCRIPTOR_REVISION) &&
            SetSecurityDescriptorDacl(&Descriptor, TRUE, acl, FALSE) &&
            SetSecurityDescriptorControl(&Descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    if (!built)
        throw Exception(FormatText("InitializeAcl failed; code %lu", GetLastError()));
    Attributes = {sizeof Attributes, &Descriptor, FALSE};
}

namespace {

struct TWellKnownSid {
    explicit TWellKnownSid(WELL_KNOWN_SID_TYPE type) {
        DWORD size = sizeof Sid;
        if (!CreateWellKnownSid(type, nullptr, Sid, &size))
            throw Exception(FormatText("CreateWellKnownSid failed; code %lu", GetLastError()));
    }
    PSID Get() { return Sid; }
    BYTE Sid[SECURITY_MAX_SID_SIZE];
};

} // namespace

void ProtectForAdministrators(const std::string &path) {
    TWellKnownSid system(WinLocalSystemSid), admins(WinBuiltinAdministratorsSid), users(WinBuiltinUsersSid);
    const struct {
        PSID Sid;
        DWORD Rights;
    } entries[] = {{system.Get(), FILE_ALL_ACCESS},
                   {admins.Get(), FILE_ALL_ACCESS},
                   {users.Get(), FILE_GENERIC_READ | FILE_GENERIC_EXECUTE}};
    DWORD aclSize = sizeof(ACL);
    for (const auto &entry : entries)
        aclSize += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(entry.Sid);
    std::vector<BYTE> buffer(aclSize);
    const auto acl = reinterpret_cast<PACL>(buffer.data());
    bool built = InitializeAcl(acl, aclSize, ACL_REVISION);
    for (const auto &entry : entries)
        built = built && AddAccessAllowedAce(acl, ACL_REVISION, entry.Rights, entry.Sid);
    SECURITY_DESCRIPTOR descriptor;
    built = built && InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
            SetSecurityDescriptorOwner(&descriptor, admins.Get(), FALSE) &&
            SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
            SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    if (!built)
        throw Exception(FormatText("InitializeAcl failed; code %lu", GetLastError()));
    if (!SetFileSecurityA(path.c_str(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &descriptor))
        throw Exception(FormatText("不能设置文件\"%s\"的访问权限: %s", path.c_str(),
                                   SysErrorMessage(GetLastError()).c_str()));
}

bool OthersMayChange(HANDLE file) {
    TWellKnownSid system(WinLocalSystemSid), admins(WinBuiltinAdministratorsSid);
    // The user running this program: whatever that user may do, this program may do anyway.
    std::vector<BYTE> user;
    {
        TKernelHandle token;
        DWORD size = 0;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Put()))
            return true;
        GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
        user.resize(size);
        if (size == 0 || !GetTokenInformation(token.Get(), TokenUser, user.data(), size, &size))
            return true;
    }
    const PSID self = reinterpret_cast<const TOKEN_USER *>(user.data())->User.Sid;
    const auto trusted = [&](PSID sid) {
        return sid && (EqualSid(sid, system.Get()) || EqualSid(sid, admins.Get()) || EqualSid(sid, self));
    };
    PSID owner = nullptr;
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                        nullptr, &acl, nullptr, &descriptor) != ERROR_SUCCESS)
        return true;
    TScopeExit freeDescriptor([&] { LocalFree(descriptor); });
    // The owner may always change the access list, whatever it says; no list at all lets in everyone.
    if (!trusted(owner) || !acl)
        return true;
    const DWORD changing = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                           FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void *entry = nullptr;
        if (!GetAce(acl, i, &entry))
            return true;
        const auto header = static_cast<ACE_HEADER *>(entry);
        if ((header->AceFlags & INHERIT_ONLY_ACE) || header->AceType == ACCESS_DENIED_ACE_TYPE)
            continue;
        // Any other kind of allowing entry is more than this check can judge.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            return true;
        const auto allowed = static_cast<ACCESS_ALLOWED_ACE *>(entry);
        if ((allowed->Mask & changing) && !trusted(&allowed->SidStart))
            return true;
    }
    return false;
}

namespace {

// version.dll is not a Known DLL: loaded from the system directory when first needed, kept until the
// program ends.
struct TVersionDll {
    TSysDll Dll{"version.dll"};
    decltype(&GetFileVersionInfoSizeA) GetSize =
        Dll.Find<decltype(GetFileVersionInfoSizeA)>("GetFileVersionInfoSizeA");
    decltype(&GetFileVersionInfoA) GetInfo = Dll.Find<decltype(GetFileVersionInfoA)>("GetFileVersionInfoA");
    decltype(&VerQueryValueA) Query = Dll.Find<decltype(VerQueryValueA)>("VerQueryValueA");

    static const TVersionDll &Get() {
        static const TVersionDll dll;
        return dll;
    }
};

} // namespace

bool GetVersionNumbers(const std::string &fileName, VS_FIXEDFILEINFO &info) {
    const TVersionDll &version = TVersionDll::Get();
    if (!version.GetSize || !version.GetInfo || !version.Query)
        return false;
    DWORD handle = 0;
    const DWORD size = version.GetSize(fileName.c_str(), &handle);
    if (size == 0)
        return false;
    std::vector<char> buffer(size);
    if (!version.GetInfo(fileName.c_str(), handle, size, buffer.data()))
        return false;
    void *fixed = nullptr;
    UINT length = 0;
    if (!version.Query(buffer.data(), "\\", &fixed, &length) || !fixed || length < sizeof info)
        return false;
    info = *static_cast<const VS_FIXEDFILEINFO *>(fixed);
    return true;
}

void IncrementSharedCount(const std::string &fileName, bool existedBefore) {
    const TRegKey key = OpenSharedDllsKey();
    const TSharedCount current = ReadSharedCount(key.Get(), fileName);
    int32_t count = current.Count.value_or(0);
    if (count < 0)
        count = 0;
    if (count == 0 && existedBefore)
        count = 1; // the copy that was there counts as one user
    WriteSharedCount(key.Get(), fileName, current.Kind,
                     static_cast<int32_t>(static_cast<uint32_t>(count) + 1));
}

bool DecrementSharedCount(const std::string &fileName) {
    const TRegKey key = OpenSharedDllsKey();
    if (!RegValueExists(key.Get(), fileName))
        return false;
    // A count that cannot be read is taken as 2, so that it does not reach zero now.
    const TSharedCount current = ReadSharedCount(key.Get(), fileName);
    const int32_t count = static_cast<int32_t>(static_cast<uint32_t>(current.Count.value_or(2)) - 1);
    if (count == 0) {
        RegDeleteValueA(key.Get(), fileName.c_str());
        return true;
    }
    WriteSharedCount(key.Get(), fileName, current.Kind, count);
    return false;
}

std::optional<int32_t> StrToSharedCount(const std::string &text) {
    size_t first = 0;
    while (first < text.size() && static_cast<unsigned char>(text[first]) <= ' ')
        ++first;
    const char *begin = text.data() + first;
    const char *const end = text.data() + text.size();
    // from_chars takes a minus sign but no plus sign.
    if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-')
        ++begin;
    int32_t number = 0;
    const auto [stop, ec] = std::from_chars(begin, end, number);
    if (ec != std::errc() || stop != end)
        return std::nullopt;
    return number;
}

bool GetFileDateTime(const std::string &path, FILETIME &time) {
    time = {};
    WIN32_FIND_DATAA found;
    TFindHandle search(FindFirstFileA(path.c_str(), &found));
    if (!search || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    time = found.ftLastWriteTime;
    return true;
}

bool InstExec(const std::string &fileName, const std::string &params, const std::string &workingDir,
              bool wait, const std::function<void()> &processMessages, DWORD &errorCode) {
    std::string commandLine = AddQuotes(fileName) + " " + params;
    const std::string dir =
        workingDir.empty() ? RemoveBackslashUnlessRoot(ExtractFilePath(fileName)) : workingDir;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        dir.empty() ? nullptr : dir.c_str(), &startup, &info)) {
        errorCode = GetLastError();
        return false;
    }
    errorCode = 0;
    TKernelHandle process(info.hProcess);
    TKernelHandle(info.hThread).Reset();
    if (wait) {
        // Wake for every message so the caller's windows stay responsive while the program runs.
        HANDLE handle = process.Get();
        do {
            if (processMessages)
                processMessages();
        } while (MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1);
    }
    return true;
}

std::string RootKeyNames(HKEY rootKey) {
    if (rootKey == HKEY_CLASSES_ROOT)
        return "HKEY_CLASSES_ROOT";
    if (rootKey == HKEY_CURRENT_USER)
        return "HKEY_CURRENT_USER";
    if (rootKey == HKEY_LOCAL_MACHINE)
        return "HKEY_LOCAL_MACHINE";
    return {};
}
