// The builder's reading of program files against the system's own, on real files: the version
// resource as GetFileVersionInfo sees it, and real programs and libraries (with their symbols, as
// the linker leaves them) count as having nothing appended.
#include "StartupKit.h"
#include "TestSupport.h"

#include "common/CmnFunc2.h"
#include "common/InstFunc.h"
#include "startup/PeFile.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

TEST(PeFile, VersionsAgreeWithTheSystemsOnRealPrograms) {
    const std::string system = GetSystemDir();
    const std::string files[] = {
        TestBinDir() + "\\cmn_report.exe",    // our version record 1.2.3.4
        TestBinDir() + "\\Setup.exe",         // 1.0.0.0
        TestBinDir() + "\\startup_probe.exe", // no version record
        TestBinDir() + "\\planted_dll.dll",   // a library of ours, none either
        system + "\\kernel32.dll",
        system + "\\user32.dll",
        system + "\\shell32.dll",
        system + "\\comctl32.dll",
        system + "\\notepad.exe",
    };
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        const std::string bytes = ReadWholeFile(file);
        TMemoryInputStream in(bytes);
        const std::optional<TPeFileVersion> ours = ReadPeFileVersion(in);
        VS_FIXEDFILEINFO theirs{};
        const bool hasTheirs = GetVersionNumbers(file, theirs);
        ASSERT_EQ(ours.has_value(), hasTheirs);
        if (ours) {
            EXPECT_EQ(ours->MS, theirs.dwFileVersionMS);
            EXPECT_EQ(ours->LS, theirs.dwFileVersionLS);
        }
        const std::optional<TPeLayout> layout = ReadPeLayout(in);
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->Is64, true);
        TOneFileTrailer trailer;
        EXPECT_EQ(FindOneFileData(in, trailer), ofNone);
    }
    const std::string reportBytes = ReadWholeFile(TestBinDir() + "\\cmn_report.exe");
    TMemoryInputStream report(reportBytes);
    const std::optional<TPeFileVersion> version = ReadPeFileVersion(report);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->MS, 0x00010002u);
    EXPECT_EQ(version->LS, 0x00030004u);
}

} // namespace
