// The builder adds the uninstaller program to uninstallable setups: from the command line's program,
// or the one the manifest names; never twice, never to a setup without an uninstaller.
#include "MkSetup.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using json = nlohmann::json;

// Each case builds a setup from a small manifest and checks the number of file entries. When an
// entry is expected to be added, it also checks that entry's fields. A last build checks that
// naming an uninstaller for a setup that is not uninstallable throws.
TEST(MkSetupUninstaller, AddedToUninstallableSetupsOnly) {
    const TScratchDir dir("mksetup-uninstaller");
    // Two programs with different contents, so the size and checksum of the added entry tell which
    // one the builder took.
    const fs::path program = dir.Path / "Uninstall.exe", other = dir.Path / "Other.exe";
    std::ofstream(program, std::ios::binary) << "MZ the uninstaller";
    std::ofstream(other, std::ios::binary) << "MZ another one";
    // An ordinary entry whose content comes from text, so it needs no file on disk.
    const json file = {{"DestName", "{app}\\a.txt"}, {"SourceText", "a"}};
    // An entry that already carries IsUninstaller; with it in the manifest, the builder must add
    // nothing even when --uninstaller is given.
    const json own = {{"Source", other.string()}, {"Options", {"IsUninstaller"}}};
    // The empty array keeps an Options key in both forms of the header, so the cases differ only
    // by the Uninstallable option.
    const auto header = [](bool uninstallable) {
        return json{{"AppName", "A"}, {"Options", uninstallable ? json{"Uninstallable"} : json::array()}};
    };
    struct TCase {
        const char *Name;
        json Manifest;
        bool Option;       // --uninstaller given
        std::string Added; // contents of the added last entry; "" when none is added
    };
    const TCase cases[] = {
        {"uninstallable", {{"Header", header(true)}, {"FileEntries", {file}}}, true, "MZ the uninstaller"},
        {"no other files", {{"Header", header(true)}}, true, "MZ the uninstaller"},
        {"not uninstallable", {{"Header", header(false)}, {"FileEntries", {file}}}, true, ""},
        {"no program given", {{"Header", header(true)}, {"FileEntries", {file}}}, false, ""},
        {"the manifest names another",
         {{"Header", header(true)}, {"FileEntries", {file}}, {"Uninstaller", other.string()}},
         false,
         "MZ another one"},
        {"the manifest has its own entry",
         {{"Header", header(true)}, {"FileEntries", {file, own}}},
         true,
         ""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TBuildOptions options;
        if (c.Option)
            options.Uninstaller = program;
        const TBuiltSetup setup = BuildSetup(c.Manifest, fs::temp_directory_path(), options);
        // The expected count is the manifest's entries plus one when Added is non-empty. For
        // example, "uninstallable" gives 1, so 2 entries; "no other files" has no FileEntries key,
        // so 0 given and 1 entry.
        const size_t given = c.Manifest.contains("FileEntries") ? c.Manifest["FileEntries"].size() : 0;
        const auto &entries = setup.Data.FileEntries;
        // An ASSERT, so a wrong count ends this case before back() is read.
        ASSERT_EQ(entries.size(), given + (c.Added.empty() ? 0 : 1));
        if (c.Added.empty())
            continue;
        // The added entry has exactly foIsUninstaller and no destination name. Its size and
        // Adler-32 checksum must match the expected program's contents.
        EXPECT_EQ(entries.back().Options, static_cast<uint32_t>(foIsUninstaller));
        EXPECT_EQ(entries.back().DestName, "");
        EXPECT_EQ(entries.back().ExpandedSize, c.Added.size());
        EXPECT_EQ(entries.back().ContentChecksum, Adler32Of(c.Added));
    }
    EXPECT_THROW(
        BuildSetup({{"Header", header(false)}, {"Uninstaller", other.string()}}, fs::temp_directory_path()),
        Exception)
        << "an uninstaller for a setup without one";
}
