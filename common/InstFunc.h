#pragma once
// File-system operations the installation needs beyond the toolbox: unused names, replacing a file
// in use at the next restart, deleting trees, shared-use counts, version and time of a file, and
// starting a program. Unlike the toolbox, some of these raise (Exception / EInOutError).
#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Handles.h"

// Exactly 5 base-32 digits ("0".."9", "A".."V") of the low 25 bits, most significant first.
std::string IntToBase32(uint32_t number);
// Seeds the generator behind GenerateUniqueName from the clock; start-up calls it once.
void Randomize();
// Test seam: the start number that the next GenerateUniqueName call uses instead of a random one
// (applies to that one call only).
void SetNextUniqueNameStart(uint32_t start);
// directory + "is-" + 5 base-32 digits + extension (with its dot) that exists neither as a file nor
// as a directory. Raises Exception when every name is taken.
std::string GenerateUniqueName(const std::string &directory, const std::string &extension);

// Creates a new file under a name of GenerateUniqueName's form, open for reading and writing, and
// gives its name. A name that exists by then is never opened: the next one is tried. Raises
// EInOutError when the file cannot be created.
TFileHandle CreateUniqueFile(const std::string &directory, const std::string &extension, std::string &name);

// Writes all the bytes or raises EInOutError (a write that stops short: ERROR_DISK_FULL).
void WriteAllBytes(HANDLE file, const void *data, size_t length);

// An access list that lets in only the current user, SYSTEM and the Administrators group (full
// control, passed on to everything created inside) and takes nothing from the parent: for the
// folders of an elevated run, which the same user's unelevated programs must not plant files in.
class TPrivateAccess {
public:
    // Raises Exception when the current user cannot be determined.
    TPrivateAccess();
    TPrivateAccess(const TPrivateAccess &) = delete;
    TPrivateAccess &operator=(const TPrivateAccess &) = delete;
    // For CreateDirectoryA and CreateFileA.
    SECURITY_ATTRIBUTES *Get() { return &Attributes; }

private:
    std::vector<BYTE> UserSid;
    BYTE SystemSid[SECURITY_MAX_SID_SIZE];
    BYTE AdminsSid[SECURITY_MAX_SID_SIZE];
    std::vector<BYTE> Acl;
    SECURITY_DESCRIPTOR Descriptor;
    SECURITY_ATTRIBUTES Attributes;
};

// For the files an installation with administrative rights leaves for its uninstaller, which an
// administrator later runs: owned by the Administrators group, changed only by it and SYSTEM, read and
// run by the users, nothing taken from the parent. Raises Exception naming the file.
void ProtectForAdministrators(const std::string &path);
// True when someone other than the Administrators group, SYSTEM and the user running this program may
// change the open file (it needs READ_CONTROL): another owner, no access list, or an entry that lets
// another write, delete or change its access. Such a file must not steer an administrator's program.
bool OthersMayChange(HANDLE file);

// Schedules moving tempFile over destFile at the next start of Windows (destFile empty: deleting
// tempFile). NT: MoveFileEx, raising Exception "MoveFileEx failed; code %d". 95 family: the
// [rename] section of WININIT.INI, written to a new copy that then takes the old list's place in one
// step; on a failure the old list stays as it was, the copy is deleted and EInOutError raised.
void RestartReplace(const std::string &tempFile, const std::string &destFile);

// The list handed through DelTree to its directory-removal step untouched (the rollback keeps the
// directories it could not remove yet in it). May be null.
using TDelTreeList = std::vector<std::string>;
// Removes one directory; answers success. Empty: RemoveDirectoryA.
using TDelTreeRemoveDir = std::function<bool(const std::string &dir, TDelTreeList *list)>;
// isDir: path is a directory (its contents searched with "*", then the directory removed);
// otherwise path is a search pattern (wildcards allowed) and only matching entries go.
// deleteFiles: delete what the search finds; deleteSubdirs: recurse into found directories.
// True when everything that had to be removed was removed; a file that cannot be deleted is passed
// over silently (the directory removal that follows then fails).
// A link (junction, symbolic link), found inside or named as the path itself, is never descended
// into: the link itself is removed, what it leads to stays. Under Wine, which cannot remove a host
// link without removing its target, the link stays, and with it the directory that holds it.
bool DelTree(const std::string &path, bool isDir, bool deleteFiles, TDelTreeList *list,
             const TDelTreeRemoveDir &removeDir, bool deleteSubdirs);

// The file's fixed version information; false when it has none, or when the system's version.dll
// cannot be loaded.
bool GetVersionNumbers(const std::string &fileName, VS_FIXEDFILEINFO &info);

// Shared-use counts: one value per file under HKLM ...\CurrentVersion\SharedDLLs, named by the file's
// full path. A count is a REG_SZ number (StrToSharedCount), 1 to 4 little-endian bytes as REG_BINARY,
// or a REG_DWORD; a count is written back in the kind it was read in, any other value as a REG_DWORD.
// Both raise Exception "打开注册表键 %s 出错" when the key cannot be opened.
// Adds one: a count that cannot be read, or a negative one, counts as 0, and 0 as 1 when the file
// existed before; a new count is a REG_DWORD of 1, or 2 when the file existed before.
void IncrementSharedCount(const std::string &fileName, bool existedBefore);
// Takes one off; a count that cannot be read counts as 2. True when it reached zero and the value
// was removed; false also when there is no value.
bool DecrementSharedCount(const std::string &fileName);
// Leading blanks, an optional sign and decimal digits within 32 bits, nothing after them.
std::optional<int32_t> StrToSharedCount(const std::string &text);

// The file's last-write time (UTC); false and a zero time when missing or a directory.
bool GetFileDateTime(const std::string &path, FILETIME &time);

// Starts "file" params (the file quoted when it holds a space; the space is there also when params is
// empty) in workingDir (empty: the file's own directory). When wait is set, returns only after the
// program has ended, calling processMessages (may be empty) whenever messages arrive meanwhile.
// False and the system's error code when the program could not be started.
bool InstExec(const std::string &fileName, const std::string &params, const std::string &workingDir,
              bool wait, const std::function<void()> &processMessages, DWORD &errorCode);

// "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE" for those root keys; "" otherwise.
// Registry error messages name a key as RootKeyNames(root) + "\" + sub key.
std::string RootKeyNames(HKEY rootKey);
