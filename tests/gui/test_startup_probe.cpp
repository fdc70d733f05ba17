// The real start-up, run by startup_probe.exe with a real command line under the Windows version the
// test chooses: what it makes of the command line, which entries it keeps, the directories it finds
// and its temporary directory.
#include "Driver.h"
#include "StartupKit.h"
#include "TestSupport.h"

#include "common/Exceptions.h"
#include "common/Handles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <sddl.h>

#include <map>
#include <optional>

namespace {

using TLines = std::map<std::string, std::vector<std::string>>;

const char BasicManifest[] = R"({
  "Header": {"AppName": "Probe", "AppDisplayName": "Probe 1.0", "MinVersion": "0x04000400"},
  "DirEntries": [{"DirName": "{app}", "MinVersion": "0x04000400"}]
})";

// Holds one probe run: its exit code, its raw output, and each "name=value" output line grouped by
// name, with every value of a name kept in output order.
struct TProbeResult {
    DWORD ExitCode;
    TLines Lines;
    std::string Output;
    // The folder given to the probe as its temporary folder, which RunProbe checks against the
    // reported TempDir.
    std::string TempFolder;

    // Returns the last value printed for the name. It returns "<missing>" when the name never
    // appeared, so an absent line can be told apart from one with an empty value.
    std::string Get(const std::string &name) const {
        const auto it = Lines.find(name);
        return it == Lines.end() || it->second.empty() ? "<missing>" : it->second.back();
    }
    // Returns every value of a repeated line such as "Dir" or "File" in output order, or an empty
    // list when there is none.
    std::vector<std::string> All(const std::string &name) const {
        const auto it = Lines.find(name);
        return it == Lines.end() ? std::vector<std::string>{} : it->second;
    }
};

// Runs the probe copied into dir (beside the SETUP.0 there, if any) with the given parameters and a
// temporary folder of its own, and checks that its temporary directory existed and is gone again.
TProbeResult RunProbe(const TScratchFolder &scratch, const std::string &dir, const std::string &args,
                      const std::string &version = "") {
    // The Windows version override and the temporary-folder override below are both scoped to this
    // call, so each run gets its own settings.
    TWineVersionOverride versionOverride("startup_probe.exe", version);
    TProbeResult result;
    result.TempFolder = scratch.Sub("temp\\");
    TTempDirOverride temp(result.TempFolder);
    CopyTestProgram("startup_probe.exe", dir);
    // The program path is quoted because the scratch folders may contain spaces. Everything the
    // probe writes is collected into Output.
    result.ExitCode = RunProgram("\"" + dir + "\\startup_probe.exe\" " + args, result.Output);
    size_t start = 0;
    // Splits the output at '\n'. A trailing piece with no newline after it is never parsed, and
    // lines without '=' are skipped. The split uses the first '=' only, so a value may itself
    // contain '='.
    for (size_t end; (end = result.Output.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = result.Output.substr(start, end - start);
        // Output may end its lines with "\r\n". Dropping the '\r' keeps values comparable with
        // plain strings.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            result.Lines[line.substr(0, eq)].push_back(line.substr(eq + 1));
    }
    // A refused or failed run may never have made a temporary directory, so the TempDir checks
    // apply only when the exit code is 0.
    if (result.ExitCode == 0) {
        const std::string tempDir = result.Get("TempDir");
        // The directory must sit directly in the given folder, with a name beginning "is-".
        // rfind(..., 0) returning 0 is a starts-with test.
        EXPECT_EQ(tempDir.rfind(result.TempFolder + "\\is-", 0), 0u) << tempDir;
        EXPECT_EQ(tempDir.substr(tempDir.size() - 4), ".tmp");
        EXPECT_EQ(result.Get("TempDirExists"), "1");
    }
    // This check holds for every run, including failed ones: the temporary folder must be left
    // empty.
    EXPECT_EQ(FolderEntries(result.TempFolder), std::vector<std::string>{});
    return result;
}

TEST(StartupProbe, ReadsTheCommandLine) {
    TScratchFolder scratch;
    const std::string app = scratch.Sub("app\\");
    // The plain setup beside the probe; cases without a valid /SL report this folder as SourceDir.
    MakeSetup(BasicManifest, app);
    const std::string slFile = scratch.Sub("data\\product.bin");
    // A second setup is built in "data" with the given --sl options, so that product.bin exists
    // for the /SL cases to point at.
    MakeSetup(BasicManifest, scratch.Sub("data"),
              "--sl \"" + slFile + "\" --setup-offset 100 --file-offset 0");
    // The /SL file at a drive root: SourceDir keeps its backslash there.
    const std::string rootSlFile = "C:\\startup-probe-" + std::to_string(GetCurrentProcessId()) + ".bin";
    // Copies product.bin to the root of C:. The process id in the name keeps parallel test runs
    // from sharing the file, and the scope guard below deletes it on every way out of the test.
    ASSERT_TRUE(CopyFileA(slFile.c_str(), rootSlFile.c_str(), FALSE));
    TScopeExit removeRootFile([&] { DeleteFileA(rootSlFile.c_str()); });

    // Switch names match in any case, and a later /DIR or /GROUP replaces an earlier one, even
    // with an empty value ("/DIR=a /DIR=" gives ""). A bare "/GROUP" and a stray "x" change
    // nothing. A valid /SL sets SourceDir to the folder of its file and accepts "+100" as 100.
    const struct {
        std::string Args;
        std::string InitialDir, InitialGroup, SlFileName, SetupDataOffset, FileDataOffset, SourceDir;
    } cases[] = {
        {"/DIR=\"C:\\My App\" /GROUP=My", "C:\\My App", "My", "", "0", "0", app},
        {"/dir=lower /Group=Mixed /DIR=Later x /GROUP", "Later", "Mixed", "", "0", "0", app},
        {"/DIR=a /DIR=", "", "", "", "0", "0", app},
        {"/SL \"" + slFile + "\" 100 123456 /DIR=d /GROUP=g", "d", "g", slFile, "100", "123456",
         scratch.Sub("data")},
        {"/SL " + rootSlFile + " +100 0", "", "", rootSlFile, "100", "0", "C:\\"},
        {"/DIR=x /SL \"" + slFile + "\" 100 0", "x", "", "", "0", "0", app}, // /SL must come first
        {"/SL \"" + slFile + "\" 100", "", "", "", "0", "0", app},           // and have three values
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Args);
        // Every case reuses the same app folder and scratch temporary folder. This works only
        // because RunProbe requires the temporary folder to be empty after each run.
        const TProbeResult r = RunProbe(scratch, app, c.Args);
        ASSERT_EQ(r.ExitCode, 0u) << r.Output;
        EXPECT_EQ(r.Get("InitialDir"), c.InitialDir);
        EXPECT_EQ(r.Get("InitialGroup"), c.InitialGroup);
        EXPECT_EQ(r.Get("SlFileName"), c.SlFileName);
        EXPECT_EQ(r.Get("SetupDataOffset"), c.SetupDataOffset);
        EXPECT_EQ(r.Get("FileDataOffset"), c.FileDataOffset);
        EXPECT_EQ(r.Get("SourceDir"), c.SourceDir);
        EXPECT_EQ(r.Get("AppName"), "Probe");
    }
}

// Each list has entries that differ only in MinVersion or LimitVersion. The tests below tell, from
// the names printed back, which entries the probe kept for each Windows version.
const char FilterManifest[] = R"({
  "Header": {"AppName": "Filter", "MinVersion": "0x04000400", "Options": ["Uninstallable"]},
  "LicenseText": "licence", "InfoBeforeText": "before", "InfoAfterText": "after",
  "DirEntries": [
    {"DirName": "d95", "MinVersion": "0x00000400"},
    {"DirName": "dnt", "MinVersion": "0x04000000"},
    {"DirName": "dboth", "MinVersion": "0x04000400"},
    {"DirName": "dbefore10", "MinVersion": "0x04000400", "LimitVersion": "0x0A000000"}],
  "FileEntries": [
    {"DestName": "f95", "SourceText": "a", "MinVersion": "0x00000400", "ExpandedSize": 4294967295,
     "FirstDisk": 1, "LastDisk": 1, "StartOffset": 111},
    {"DestName": "fbefore10", "SourceText": "b", "MinVersion": "0x04000400", "LimitVersion": "0x0A000000",
     "ExpandedSize": 5, "FirstDisk": 4, "LastDisk": 4, "StartOffset": 444},
    {"DestName": "fnt", "SourceText": "c", "MinVersion": "0x04000000", "ExpandedSize": 20,
     "FirstDisk": 2, "LastDisk": 2, "StartOffset": 222},
    {"DestName": "fboth", "SourceText": "d", "MinVersion": "0x04000400", "ExpandedSize": 4294967295,
     "FirstDisk": 3, "LastDisk": 3, "StartOffset": 333}],
  "IconEntries": [{"IconName": "i95", "MinVersion": "0x00000400"}, {"IconName": "int", "MinVersion": "0x04000000"}],
  "IniEntries": [{"Key": "k95", "MinVersion": "0x00000400"}, {"Key": "knt", "MinVersion": "0x04000000"}],
  "RegistryEntries": [{"ValueName": "v95", "MinVersion": "0x00000400"}, {"ValueName": "vnt", "MinVersion": "0x04000000"}],
  "InstallDeleteEntries": [{"DeletePath": "x95", "MinVersion": "0x00000400"}, {"DeletePath": "xnt", "MinVersion": "0x04000000"}],
  "UninstallDeleteEntries": [{"DeletePath": "u95", "MinVersion": "0x00000400"}, {"DeletePath": "unt", "MinVersion": "0x04000000"}],
  "RunEntries": [{"Filename": "r95", "MinVersion": "0x00000400"}, {"Filename": "rnt", "MinVersion": "0x04000000"}],
  "UninstallRunEntries": [{"Filename": "ur95", "MinVersion": "0x00000400"}, {"Filename": "urnt", "MinVersion": "0x04000000"}]
})";

using TList = std::vector<std::string>;

TEST(StartupProbe, KeepsOnlyTheEntriesForTheRunningWindowsAndTheirOwnLocations) {
    TScratchFolder scratch;
    const std::string app = scratch.Sub("app\\");
    MakeSetup(FilterManifest, app);
    // For each version, the entries expected in the Dir and File lists keep the manifest's order.
    // A File line reads "DestName|FirstDisk|LastDisk|StartOffset", taken from the manifest entry.
    const struct {
        const char *Version;
        TList Dirs, Files;
        const char *TotalBytes;
        const char *Suffix; // of the one kept entry in each of the other lists
    } cases[] = {
        {"win95",
         {"d95", "dboth", "dbefore10"},
         {"f95|1|1|111", "fbefore10|4|4|444", "fboth|3|3|333"},
         "8589934595",
         "95"},
        {"nt40",
         {"dnt", "dboth", "dbefore10"},
         {"fbefore10|4|4|444", "fnt|2|2|222", "fboth|3|3|333"},
         "4294967320",
         "nt"},
        {"win10", {"dnt", "dboth"}, {"fnt|2|2|222", "fboth|3|3|333"}, "4294967315", "nt"},
    };
    // "win10" drops dbefore10 and fbefore10, which the other two versions keep. The only
    // difference between those entries and dboth/fboth is their LimitVersion.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Version);
        const TProbeResult r = RunProbe(scratch, app, "", c.Version);
        ASSERT_EQ(r.ExitCode, 0u) << r.Output;
        EXPECT_EQ(r.All("Dir"), c.Dirs);
        EXPECT_EQ(r.All("File"), c.Files);
        // TotalBytes is the sum of the kept files' ExpandedSize. For win95 that is 4294967295 + 5
        // + 4294967295 = 8589934595. Two 0xFFFFFFFF sizes exceed 32 bits, so the total must not
        // wrap.
        EXPECT_EQ(r.Get("TotalBytes"), c.TotalBytes);
        const std::string s = c.Suffix;
        EXPECT_EQ(r.All("Icon"), TList{"i" + s});
        EXPECT_EQ(r.All("Ini"), TList{"k" + s});
        EXPECT_EQ(r.All("Registry"), TList{"v" + s});
        EXPECT_EQ(r.All("InstallDelete"), TList{"x" + s});
        EXPECT_EQ(r.All("UninstallDelete"), TList{"u" + s});
        EXPECT_EQ(r.All("Run"), TList{"r" + s});
        EXPECT_EQ(r.All("UninstallRun"), TList{"ur" + s});
        EXPECT_EQ(r.Get("LicenseText") + r.Get("InfoBeforeText") + r.Get("InfoAfterText"),
                  "licencebeforeafter");
        EXPECT_EQ(r.Get("NeedGroup"), "1"); // an icon is kept
    }
}

TEST(StartupProbe, NeedsAGroupForIconsOrAnUninstallIconAndARestartWhenTheHeaderSaysSo) {
    TScratchFolder scratch;
    const std::string app = scratch.Sub("app\\");
    const struct {
        const char *Version;
        const char *Options;
        const char *NeedGroup;
        const char *NeedsRestart;
    } cases[] = {
        {"win10", "[]", "0", "0"},
        {"win10", "[\"Uninstallable\"]", "0", "0"},
        {"win10", "[\"Uninstallable\", \"AlwaysUninstallIcon\"]", "1", "0"},
        {"win10", "[\"AlwaysUninstallIcon\", \"RestartAlways\"]", "0", "1"},
        {"nt351", "[\"Uninstallable\"]", "1", "0"}, // the uninstall icon is the only way back there
        {"nt351", "[]", "0", "0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Version) + " " + c.Options);
        // The setup in the app folder is rebuilt for each case with only the header's Options
        // changed. The probe is copied again beside it by RunProbe.
        MakeSetup(FormatText(R"({"Header": {"AppName": "G", "MinVersion": "0x03330400", "Options": %s}})",
                             c.Options),
                  app);
        const TProbeResult r = RunProbe(scratch, app, "", c.Version);
        ASSERT_EQ(r.ExitCode, 0u) << r.Output;
        EXPECT_EQ(r.Get("NeedGroup"), c.NeedGroup);
        EXPECT_EQ(r.Get("NeedsRestart"), c.NeedsRestart);
    }
}

TEST(StartupProbe, FindsTheStandardDirectoriesAndTheShellFoldersOnlyOnNewerShells) {
    TScratchFolder scratch;
    const std::string app = scratch.Sub("app\\");
    MakeSetup(R"({"Header": {"AppName": "Dirs", "MinVersion": "0x03330400"}})", app);
    // The user's shell folders are expected under USERPROFILE, in the layout the test environment
    // gives them.
    char profile[MAX_PATH] = {};
    GetEnvironmentVariableA("USERPROFILE", profile, MAX_PATH);
    const std::string user = std::string(profile) + "\\AppData\\Roaming\\Microsoft\\Windows\\";
    const std::string commonStart = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu";
    // One /DIR value carrying eight constants separated by '|'. ExpandedInitialDir then shows how
    // each one expanded, in the same order.
    const std::string constants = "/DIR={sd}|{win}|{sys}|{pf}|{cf}|{fonts}|{sendto}|{group}\\g";

    for (const char *version : {"win10", "win95"}) {
        SCOPED_TRACE(version);
        const TProbeResult r = RunProbe(scratch, app, constants, version);
        ASSERT_EQ(r.ExitCode, 0u) << r.Output;
        // The probe reports IsNT from the version the test sets. The shell folder values that
        // follow are the same for "win10" and "win95".
        EXPECT_EQ(r.Get("IsNT"), std::string(version) == "win10" ? "1" : "0");
        // Without TNotAdmin the probe reports an administrator, so {group} expands under the
        // common Programs folder.
        EXPECT_EQ(r.Get("IsAdmin"), "1");
        const TList user6{
            std::string(profile) + "\\Desktop",     user + "Start Menu", user + "Start Menu\\Programs",
            user + "Start Menu\\Programs\\StartUp", user + "SendTo",     "C:\\windows\\Fonts"};
        // The common lists share SendTo and Fonts with the user's lists; the other four are under
        // the public profile and ProgramData.
        const TList common6{"C:\\users\\Public\\Desktop",        commonStart,     commonStart + "\\Programs",
                            commonStart + "\\Programs\\StartUp", user + "SendTo", "C:\\windows\\Fonts"};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(r.Get(FormatText("UserShellFolders[%d]", i)), user6[i]);
            EXPECT_EQ(r.Get(FormatText("CommonShellFolders[%d]", i)), common6[i]);
        }
        EXPECT_EQ(r.Get("FontsDir"), "C:\\windows\\Fonts");
        // {sd} expands to "C:" with no trailing backslash.
        EXPECT_EQ(r.Get("ExpandedInitialDir"),
                  "C:|C:\\windows|C:\\windows\\system32|C:\\Program Files|C:\\Program Files\\Common Files|"
                  "C:\\windows\\Fonts|" +
                      user + "SendTo|" + commonStart + "\\Programs\\g");
    }

    // NT 3.51 has no shell folders: {fonts} falls back to the system directory, the others fail.
    const TProbeResult old = RunProbe(scratch, app, "/DIR={fonts}|{pf}|{cf}", "nt351");
    ASSERT_EQ(old.ExitCode, 0u) << old.Output;
    for (int i = 0; i < 6; ++i) {
        // Every shell folder slot is empty for "nt351", both user and common.
        EXPECT_EQ(old.Get(FormatText("UserShellFolders[%d]", i)), "");
        EXPECT_EQ(old.Get(FormatText("CommonShellFolders[%d]", i)), "");
    }
    // With no Fonts shell folder, {fonts} expands to the system directory.
    EXPECT_EQ(old.Get("FontsDir"), "C:\\windows\\system32");
    EXPECT_EQ(old.Get("ExpandedInitialDir"),
              "C:\\windows\\system32|C:\\Program Files|C:\\Program Files\\Common Files");
    // Each constant that needs a shell folder makes the expansion fail. The probe then prints an
    // internal error message in place of a directory. These runs check no exit code, but RunProbe
    // still checks the temporary folder.
    for (const char *constant : {"{group}", "{userdesktop}", "{sendto}", "{commonprograms}"}) {
        const TProbeResult r = RunProbe(scratch, app, std::string("/DIR=") + constant, "nt351");
        EXPECT_EQ(r.Get("ExpandedInitialDir"), "error: 内部错误 C100") << constant;
    }
}

// Tells the probes started while it lives that their user is no administrator.
class TNotAdmin {
public:
    // Child processes inherit the environment, so only probes started while this object lives see
    // the variable.
    TNotAdmin() { SetEnvironmentVariableA("STARTUP_PROBE_NOT_ADMIN", "1"); }
    // Passing nullptr removes the variable, so later runs count as administrator again.
    ~TNotAdmin() { SetEnvironmentVariableA("STARTUP_PROBE_NOT_ADMIN", nullptr); }
    // Copying is deleted so that only one object ever removes the variable.
    TNotAdmin(const TNotAdmin &) = delete;
    TNotAdmin &operator=(const TNotAdmin &) = delete;
};

TEST(StartupProbe, WithoutAdministrativeRightsTheCommonFoldersAreTheUsersOwn) {
    TScratchFolder scratch;
    const std::string app = scratch.Sub("app\\");
    MakeSetup(R"({"Header": {"AppName": "User", "MinVersion": "0x04000400"}})", app);
    char profile[MAX_PATH] = {};
    GetEnvironmentVariableA("USERPROFILE", profile, MAX_PATH);
    const std::string programs =
        std::string(profile) + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
    for (const char *version : {"win10", "nt40"}) {
        SCOPED_TRACE(version);
        // Made inside the loop, so the variable is set for this version's run and removed before
        // the next one.
        TNotAdmin notAdmin;
        const TProbeResult r = RunProbe(scratch, app, "/DIR={group}\\g", version);
        ASSERT_EQ(r.ExitCode, 0u) << r.Output;
        EXPECT_EQ(r.Get("IsAdmin"), "0");
        for (int i = 0; i < 6; ++i) {
            EXPECT_NE(r.Get(FormatText("UserShellFolders[%d]", i)), "") << i;
            // Without administrative rights each common shell folder equals the user's own. So
            // {group} resolves under the user's Programs folder below.
            EXPECT_EQ(r.Get(FormatText("CommonShellFolders[%d]", i)),
                      r.Get(FormatText("UserShellFolders[%d]", i)))
                << i;
        }
        EXPECT_EQ(r.Get("ExpandedInitialDir"), programs + "\\g");
    }
}

// An elevated run's temporary directory lets in only its user, SYSTEM and the administrators, so that
// the same user's unelevated programs cannot plant files in it; other runs' directories inherit the
// temporary folder's rights, like any folder made there.
TEST(StartupProbe, AnElevatedRunKeepsItsTemporaryDirectoryToItself) {
    TScratchFolder scratch;
    const std::string app = scratch.Sub("app\\");
    MakeSetup(R"({"Header": {"AppName": "Rights", "MinVersion": "0x04000400"}})", app);
    TKernelHandle token;
    // Reads the current user's SID as SDDL text, to compare with the trustees of the temporary
    // directory's access entries.
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Put()));
    BYTE user[256];
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token.Get(), TokenUser, user, sizeof user, &size));
    char *sidText = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER *>(user)->User.Sid, &sidText));
    const std::string userSid = sidText;
    LocalFree(sidText);

    const struct {
        const char *Version;
        bool Admin;
        bool Private;
    } cases[] = {
        {"win10", true, true},
        {"nt40", true, true},
        {"win10", false, false},
        {"win95", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Version) + (c.Admin ? " admin" : " user"));
        // Left empty for administrator cases; emplace sets the variable only for the user case,
        // and it is removed when the iteration ends.
        std::optional<TNotAdmin> notAdmin;
        if (!c.Admin)
            notAdmin.emplace();
        const TProbeResult r = RunProbe(scratch, app, "", c.Version);
        ASSERT_EQ(r.ExitCode, 0u) << r.Output;
        const std::string access = r.Get("TempDirAccess");
        // TempDirAccess is the directory's DACL in SDDL, so it must begin with "D:".
        ASSERT_EQ(access.rfind("D:", 0), 0u) << access;
        if (c.Private) {
            const auto entries = CommonTest::AccessEntries(access);
            EXPECT_FALSE(entries.empty()) << access;
            for (const auto &entry : entries) {
                // An SDDL access entry has six fields: type, flags, rights, object GUID, inherited
                // object GUID, trustee. Here each entry must be an allow entry ("A") granting full
                // file access ("FA") to the user, SYSTEM ("SY") or the built-in administrators
                // ("BA").
                ASSERT_EQ(entry.size(), 6u) << access;
                EXPECT_EQ(entry[0], "A") << access;
                EXPECT_EQ(entry[2], "FA") << access;
                EXPECT_TRUE(entry[5] == userSid || entry[5] == "SY" || entry[5] == "BA") << access;
            }
        } else {
            // A folder made in the same temporary folder with default security shows what
            // inherited rights look like. Its SDDL must match the probe's directory exactly.
            const std::string plain = r.TempFolder + "\\plain";
            ASSERT_TRUE(CreateDirectoryA(plain.c_str(), nullptr));
            EXPECT_EQ(access, CommonTest::AccessText(plain));
            // Removed again so that the next case's RunProbe still finds the temporary folder
            // empty.
            RemoveDirectoryA(plain.c_str());
        }
    }
}

TEST(StartupProbe, ARefusalIsShownOnceAndEndsQuietly) {
    TScratchFolder scratch;
    const std::string app = scratch.Sub("app\\");
    // The LimitVersion lies below the "win10" version the run is given, so start-up refuses to go
    // on.
    MakeSetup(R"({"Header": {"AppName": "Old", "MinVersion": "0x04000400", "LimitVersion": "0x0A000A00"}})",
              app);
    const TProbeResult r = RunProbe(scratch, app, "", "win10");
    // The refusal ends the run with exit code 1. RunProbe therefore skips its TempDir checks but
    // still requires an empty temporary folder.
    EXPECT_EQ(r.ExitCode, 1u);
    // Exactly one message box line, caption and text joined by '|'.
    EXPECT_EQ(r.All("box"), TList{"Error|这个程序不能安装到比Windows NT 10.0更新的版本中。"});
    // The refusal comes before any temporary directory is made, so no TempDir line is printed at
    // all.
    EXPECT_EQ(r.Get("TempDir"), "<missing>");
}

} // namespace
