#pragma once
// Test support of the common helpers' tests: scratch folders and registry keys that clean up after
// themselves, small file helpers, and running a program with its output captured.
#include <windows.h>

#include <string>
#include <vector>

#include "common/Handles.h"

namespace CommonTest {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TScratchDir {
public:
    TScratchDir();
    TScratchDir(const TScratchDir &) = delete;
    TScratchDir &operator=(const TScratchDir &) = delete;
    ~TScratchDir();
    const std::string &Path() const { return Dir; }
    std::string operator/(const std::string &name) const { return Dir + "\\" + name; }

private:
    std::string Dir;
};

// Removes a folder tree (read-only files included) without the code under test, never following a
// link to a directory (a test that makes links removes them itself).
void RemoveTree(const std::string &path);

void WriteFileText(const std::string &path, const std::string &text);
std::string ReadFileText(const std::string &path); // "" when the file cannot be read
void MakeDir(const std::string &path);

// A text as it stands inside a JSON string: backslashes and quotes escaped.
std::string JsonText(const std::string &text);
// Bytes that do not compress (a fixed xorshift sequence): a file of them keeps its size in the setup
// and takes a while to extract.
std::string NoiseBytes(size_t size);

// HKCU\Software\CommonTest\<name>, created empty and deleted with its subkeys at the end.
class TTestRegKey {
public:
    explicit TTestRegKey(const std::string &name);
    TTestRegKey(const TTestRegKey &) = delete;
    TTestRegKey &operator=(const TTestRegKey &) = delete;
    ~TTestRegKey();
    HKEY Get() const { return Key.Get(); }
    const std::string &SubKey() const { return Path; } // relative to HKCU

private:
    std::string Path;
    TRegKey Key;
};

// Makes Wine report another Windows version ("win95", "nt351", ...) to one program, by its file
// name, for the lifetime of the object; takes effect for processes started afterwards. An empty
// version changes nothing.
class TAppVersion {
public:
    TAppVersion(const std::string &exeName, const std::string &version);
    TAppVersion(const TAppVersion &) = delete;
    TAppVersion &operator=(const TAppVersion &) = delete;
    ~TAppVersion();

private:
    std::string Path;
};

// A symbolic link at linkPath leading to target (a file or directory, which need not exist), made as
// a user of the machine would make one: under Wine a link of the host's file system (made with the
// host's ln), which Windows programs see in the prefix; on Windows CreateSymbolicLink. Raises when
// no link could be made. RemoveLink removes the link itself again.
void MakeLink(const std::string &linkPath, const std::string &target, bool directory);
void RemoveLink(const std::string &linkPath);

// A file's or directory's access list as the system reports it, in its text form
// ("D:P(A;OICI;FA;;;SY)..."); "<none>" when it cannot be read.
std::string AccessText(const std::string &path);
// The entries of such a text, each as its six fields: type, flags, rights, object, inherited object,
// trustee ({"A", "OICI", "FA", "", "", "SY"}).
std::vector<std::vector<std::string>> AccessEntries(const std::string &accessText);

struct TRunResult {
    DWORD ExitCode;
    std::string Output;
};
// Runs a program with the given command line (application: the file to start), waits for it and
// returns its exit code and what it wrote to its standard output. Fails the test on a time-out.
TRunResult RunCaptured(const std::string &application, const std::string &commandLine,
                       DWORD timeoutMs = 60000);

// PendingFileRenameOperations as its strings: pairs of source and destination ("" for a deletion).
std::vector<std::string> PendingRenames();
// Takes the pairs whose source holds sourceFragment out of the list again, so that a later start of
// the prefix does not act on them.
void RemovePendingRenames(const std::string &sourceFragment);

} // namespace CommonTest
