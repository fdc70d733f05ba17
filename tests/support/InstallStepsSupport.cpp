/*
 * Gives installation-step tests a fixture that saves the run-wide globals a step reads, points
 * them into a scratch folder and restores them in its destructor. It also turns an undo log into
 * comparable records, and snapshots folders and registry keys as plain maps and strings that tests
 * compare with == to check what a rollback restores. RunThisTestUnder starts the current gtest
 * again in a child process under another Windows version; it sets an environment variable that
 * IsRerun looks for and removes it when it returns.
 */
#include "InstallStepsSupport.h"
#include "UndoSupport.h"

#include "common/Handles.h"
#include "startup/Main.h"
#include "startup/MainForm.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace InstallTest {

// Every global that the constructor body overwrites is captured first in the member initializers,
// so the destructor puts the run back as it was. The shell folder arrays are copied as vectors of
// sfCount entries.
InstallStepTest::InstallStepTest()
    : SavedSetupData(SetupData), SavedAppDir(AppDir), SavedGroupName(GroupName), SavedNoIcons(NoIcons),
      SavedIsAdmin(IsAdmin), SavedUserFolders(UserShellFolders, UserShellFolders + sfCount),
      SavedCommonFolders(CommonShellFolders, CommonShellFolders + sfCount),
      SavedDirsToRemove(DirsToRemoveAtExit) {
    SetupData = TSetupData{};
    SetupData.Header.AppName = "HsTest";
    SetupData.Header.AppDisplayName = "HsTest App";
    // Copied after SetupData is reassigned, so the log takes the test's app name rather than the
    // saved one.
    Installer.UndoLog.AppName = SetupData.Header.AppName;
    AppDir = Scratch / "app";
    GroupName = "HsTest Group";
    NoIcons = false;
    Programs = Scratch / "Programs";
    CommonTest::MakeDir(Programs);
    // The per-user and the common programs folder both point to the same scratch folder, so
    // {group} resolves inside Scratch whichever of the two is used.
    UserShellFolders[sfPrograms] = CommonShellFolders[sfPrograms] = Programs;
    // Emptied so that directories queued during this test are kept apart from earlier ones; the
    // saved list comes back in the destructor.
    DirsToRemoveAtExit.clear();
}

// The folder arrays are fixed-size, so they are restored by copying the saved vectors back into
// them element by element.
InstallStepTest::~InstallStepTest() {
    SetupData = SavedSetupData;
    AppDir = SavedAppDir;
    GroupName = SavedGroupName;
    NoIcons = SavedNoIcons;
    IsAdmin = SavedIsAdmin;
    std::copy(SavedUserFolders.begin(), SavedUserFolders.end(), UserShellFolders);
    std::copy(SavedCommonFolders.begin(), SavedCommonFolders.end(), CommonShellFolders);
    DirsToRemoveAtExit = SavedDirsToRemove;
}

std::ostream &operator<<(std::ostream &out, const TRecord &record) {
    // Printed as {type, 0xparam, "s1", ...}. std::dec is set again so that later output on the
    // stream is not left in hex.
    out << "{" << int(record.Type) << ", 0x" << std::hex << record.Param << std::dec;
    for (const std::string &s : record.Strings)
        out << ", \"" << s << "\"";
    return out << "}";
}

std::vector<TRecord> Records(const TUndoChanges &log) {
    // How many strings each record type carries, indexed by type; any type of 10 or above gets
    // none.
    static const int stringCount[] = {3, 1, 4, 2, 3, 2, 1, 2, 1, 2};
    std::vector<TRecord> records;
    for (const TUndoRecord &r : log.Records()) {
        TRecord record{r.RecordType, r.Param, {}};
        // A type outside the table gives zero strings, so the record keeps only its type and
        // param. Example: type 2 reads strings 1 to 4.
        const int count = r.RecordType < 10 ? stringCount[r.RecordType] : 0;
        // String indexes start at 1, not 0.
        for (int i = 1; i <= count; ++i)
            record.Strings.push_back(r.String(i));
        records.push_back(record);
    }
    return records;
}

namespace {

// Recursive walk in which each entry is keyed by its path relative to the top, e.g.
// "sub\file.txt", because prefix grows by one folder per level. Directories map to "<dir>" and
// files to their whole contents; a folder that cannot be opened adds nothing.
void SnapshotInto(const std::string &dir, const std::string &prefix,
                  std::map<std::string, std::string> &result) {
    WIN32_FIND_DATAA found;
    TFindHandle search(FindFirstFileA((dir + "\\*").c_str(), &found));
    if (!search)
        return;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..")
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            result[prefix + name] = "<dir>";
            SnapshotInto(dir + "\\" + name, prefix + name + "\\", result);
        } else {
            result[prefix + name] = CommonTest::ReadFileText(dir + "\\" + name);
        }
    } while (FindNextFileA(search.Get(), &found));
}

// Writes the key's path line, then one line per value, then recurses into each subkey. Subkey
// names are all collected before any subkey is opened, so the enumeration indexes always refer to
// this key. Each enumeration loop stops at the first index that does not return ERROR_SUCCESS.
void SnapshotKeyInto(HKEY key, const std::string &path, std::string &out) {
    out += path + "\n";
    for (DWORD i = 0;; ++i) {
        char name[16384];
        DWORD nameLength = sizeof name;
        DWORD type = 0;
        BYTE data[4096];
        DWORD size = sizeof data;
        if (RegEnumValueA(key, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS)
            break;
        // Example: a value "A" of type 4 holding the bytes 01 00 00 00 becomes
        // "path|A|4|01000000". The name is cut to the length that was returned.
        out += path + "|" + std::string(name, nameLength) + "|" + std::to_string(type) + "|";
        for (DWORD j = 0; j < size; ++j) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", data[j]);
            out += hex;
        }
        out += "\n";
    }
    std::vector<std::string> subKeys;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD nameLength = sizeof name;
        if (RegEnumKeyExA(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        subKeys.emplace_back(name, nameLength);
    }
    for (const std::string &sub : subKeys) {
        TRegKey child;
        if (RegOpenKeyExA(key, sub.c_str(), 0, KEY_READ, child.Put()) == ERROR_SUCCESS)
            SnapshotKeyInto(child.Get(), path + "\\" + sub, out);
    }
}

// Only its presence in the environment matters: IsRerun checks whether it exists, not what it
// holds.
const char *const RerunVariable = "INSTALL_TEST_RERUN";

} // namespace

std::map<std::string, std::string> SnapshotDir(const std::string &dir) {
    std::map<std::string, std::string> result;
    SnapshotInto(dir, "", result);
    return result;
}

// A key that cannot be opened for reading gives an empty string, just as a missing key does.
std::string SnapshotKey(HKEY root, const std::string &subKey) {
    TRegKey key;
    if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ, key.Put()) != ERROR_SUCCESS)
        return {};
    std::string out;
    SnapshotKeyInto(key.Get(), subKey, out);
    return out;
}

bool IsRerun() {
    // Called with a null buffer and size 0, this returns the buffer size needed when the variable
    // exists and 0 when it does not.
    return GetEnvironmentVariableA(RerunVariable, nullptr, 0) != 0;
}

DWORD RunThisTestUnder(const std::string &version, bool ownWindowStation) {
    char self[MAX_PATH];
    // n is the length of the path that was written; exe is built from exactly that many
    // characters.
    const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    const std::string exe(self, n);
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    // --gtest_filter Suite.Name makes the child run this one test only.
    std::string command = "\"" + exe + "\" --gtest_filter=" + test->test_suite_name() + "." + test->name();
    // appVersion lives until the function returns, so it spans the child's whole run. It is given
    // the executable's bare file name, the text after the last backslash.
    const CommonTest::TAppVersion appVersion(exe.substr(exe.find_last_of('\\') + 1), version);
    // Set before the child is started. TScopeExit deletes it again (by setting a null value) on
    // every way out of the function.
    SetEnvironmentVariableA(RerunVariable, "1");
    TScopeExit unset([] { SetEnvironmentVariableA(RerunVariable, nullptr); });

    // A window station of its own has its own desktop, where nobody answers a DDE connection.
    return UndoTest::RunAndWait(command, "", "", ownWindowStation ? "InstallTestStation\\Default" : nullptr);
}

} // namespace InstallTest
