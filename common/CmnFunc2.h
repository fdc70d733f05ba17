#pragma once
// The toolbox every unit reaches for: path texts, existence tests, INI and registry access, the
// environment and the command line, the standard directories and the platform tests.
// None of these shows a window or raises: each answers with a value (an empty text, false or -1)
// when the system cannot give what was asked. Texts are ANSI (code page 936) byte strings; every
// trailing-character test looks at single bytes.
#include <windows.h>

#include <string>

#include "common/Exceptions.h"

// Path texts.
std::string AddBackslash(const std::string &path);              // "" stays ""; "C:" -> "C:\"
std::string RemoveBackslash(const std::string &path);           // drops one trailing backslash
std::string RemoveBackslashUnlessRoot(const std::string &path); // keeps "C:\" and texts shorter than 2
// The directory part of a path, up to and including its last backslash or colon; empty when none.
std::string ExtractFilePath(const std::string &path);
// The extension of the path's last component, with its dot; empty when it has none.
std::string ExtractFileExt(const std::string &path);
// Trims blanks and control characters; wraps in double quotes when the text holds a space and is not
// already quoted at both ends.
std::string AddQuotes(const std::string &text);
// Replaces every occurrence of find, left to right; replacement text is never searched again.
void StringChange(std::string &text, const std::string &find, const std::string &replace);
std::string GetShortName(const std::string &path); // the input unchanged when the system gives none

// Existence tests. GetPathAttributes gives -1 when the path does not exist or cannot be reached; the
// system's drive-not-ready box is switched off while it asks.
int GetPathAttributes(const std::string &path);
bool DirExists(const std::string &path);
bool FileExists(const std::string &path); // exists and is not a directory
bool FileOrDirExists(const std::string &path);

// INI files; an empty file name means WIN.INI through the profile (not private-profile) functions.
bool IniKeyExists(const std::string &section, const std::string &key, const std::string &fileName);
bool SetIniString(const std::string &section, const std::string &key, const std::string &value,
                  const std::string &fileName);

// Environment and command line.
std::string GetEnv(const std::string &name); // "" when not set
std::string GetCmdTail();                    // the command line after the program name
// Scans the next parameter from p (a NUL-terminated text) and leaves p just after it; quotes are
// removed, "" pairs are skipped, at most 4096 characters per call. "" at the end of the text.
std::string GetNextParam(const char *&p);
int NewParamCount();
std::string NewParamStr(int index); // 0: the program's own full file name; past the last: ""

// Standard directories (no trailing backslash, except GetTempDir which always has one).
std::string GetWinDir();
std::string GetSystemDir();
std::string GetTempDir();
std::string GetShellFolderPath(int csidl);                      // "" unless UsingWindows4
std::string GetCurrentVersionDir(const std::string &valueName); // HKLM ...\Windows\CurrentVersion
std::string GetProgramFilesPath();
std::string GetCommonFilesPath();

// Registry: each takes an already open (or root) key and never leaves anything open for the caller.
// True and the text for REG_SZ / REG_EXPAND_SZ (not expanded); false and value untouched when the
// value is missing or of another type; false and "" when the data cannot be read.
bool RegQueryStringValue(HKEY key, const std::string &name, std::string &value);
// An empty name is the key's unnamed value, which is proved by enumeration, not by a query.
bool RegValueExists(HKEY key, const std::string &name);
// The name of the subkey or value at index (ERROR_SUCCESS), or the system's answer for why there is
// none (ERROR_NO_MORE_ITEMS past the last one); the buffer grows until the name fits.
LONG RegEnumKeyName(HKEY key, DWORD index, std::string &name);
LONG RegEnumValueName(HKEY key, DWORD index, std::string &name);
// Deletes subKey with everything below it; true when the final deletion of subKey succeeded.
bool RegDeleteKeyIncludingSubkeys(HKEY key, const std::string &subKey);

// Platform tests.
bool UsingWinNT();
bool UsingWindows4(); // major version 4 or later; computed once at program start
bool IsAdminLoggedOn();

// The system's text for an error code, without its trailing line break and full stop.
std::string SysErrorMessage(DWORD errorCode);
// The platform's input/output error for a failed Win32 file call: the system's text and the code.
EInOutError InOutError(DWORD errorCode);
[[noreturn]] void RaiseLastInOutError(); // InOutError(GetLastError())
