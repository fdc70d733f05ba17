#pragma once
// Test support of the common helpers' tests: scratch folders and registry keys that clean up after
// themselves, small file helpers, and running a program with its output captured.
#include <windows.h>

#include <string>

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

// Removes a folder tree (read-only files included) without the code under test.
void RemoveTree(const std::string &path);

void WriteFileText(const std::string &path, const std::string &text);
std::string ReadFileText(const std::string &path); // "" when the file cannot be read
void MakeDir(const std::string &path);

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

struct TRunResult {
    DWORD ExitCode;
    std::string Output;
};
// Runs a program with the given command line (application: the file to start), waits for it and
// returns its exit code and what it wrote to its standard output. Fails the test on a time-out.
TRunResult RunCaptured(const std::string &application, const std::string &commandLine,
                       DWORD timeoutMs = 60000);

} // namespace CommonTest
