#pragma once
// Support for the tests of the installation steps: a fixture that sets the run-wide state a step reads
// and puts it back afterwards, a progress sink that remembers what it was told, snapshots of the state
// a rollback must restore, and running the current test again under another Windows version.
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonTestSupport.h"
#include "InstallSupport.h"
#include "install/Install.h"
#include "startup/Struct.h"

namespace InstallTest {

using ::TRecordingProgress;

// Empty setup data named "HsTest", AppDir = <scratch>\app (not created), GroupName "HsTest Group" and
// the programs folders at <scratch>\Programs (created), so that {group} lies in the scratch folder.
class InstallStepTest : public testing::Test {
protected:
    InstallStepTest();
    ~InstallStepTest() override;

    CommonTest::TScratchDir Scratch;
    TRecordingProgress Progress;
    TInstaller Installer{Progress};
    std::string Programs;

private:
    TSetupData SavedSetupData;
    std::string SavedAppDir, SavedGroupName;
    bool SavedNoIcons, SavedIsAdmin;
    std::vector<std::string> SavedUserFolders, SavedCommonFolders, SavedDirsToRemove;
};

// One undo record as a comparable value.
struct TRecord {
    uint8_t Type;
    uint32_t Param;
    std::vector<std::string> Strings;
    bool operator==(const TRecord &) const = default;
};
std::ostream &operator<<(std::ostream &out, const TRecord &record);
// The log's records, oldest first, with as many strings as each type holds.
std::vector<TRecord> Records(const TUndoChanges &log);

// Every directory (marked "<dir>") and file (its contents) below dir, by relative path.
std::map<std::string, std::string> SnapshotDir(const std::string &dir);
// Every subkey and value below root\subKey as lines "path|name|type|hex data"; empty when it is missing.
std::string SnapshotKey(HKEY root, const std::string &subKey);

// True in the copy of the test program that RunThisTestUnder started.
bool IsRerun();
// Runs the current test again in a new process of this test program that sees the Windows version
// given ("nt351"); with ownWindowStation, in a window station of its own, where no Program Manager
// serves. Handles this thread's messages while it waits; gives the exit code (0: the test passed).
DWORD RunThisTestUnder(const std::string &version, bool ownWindowStation = false);

} // namespace InstallTest
