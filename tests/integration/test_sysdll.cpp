// System DLLs loaded from the system directory, and the DLL search path of the process, against a DLL
// that lies beside this test program (undo_server_dll.dll, built into the same folder; loading it
// does nothing).
#include "TestSupport.h"

#include "common/CmnFunc2.h"
#include "common/SysDll.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

const char BesideName[] = "undo_server_dll.dll";

TEST(SysDll, TakesTheSystemsDllAndNeverOneBesideTheProgram) {
    ASSERT_TRUE(FileOrDirExists(TestBinDir() + "\\" + BesideName));

    const TSysDll beside(BesideName);
    EXPECT_FALSE(beside.Loaded());
    EXPECT_EQ(beside.LoadError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(beside.Path(), GetSystemDir() + "\\" + BesideName);
    EXPECT_EQ(beside.Find<decltype(GetFileVersionInfoSizeA)>("GetFileVersionInfoSizeA"), nullptr);

    const TSysDll version("version.dll");
    ASSERT_TRUE(version.Loaded());
    EXPECT_EQ(version.LoadError(), 0u);
    EXPECT_NE(version.Find<decltype(GetFileVersionInfoSizeA)>("GetFileVersionInfoSizeA"), nullptr);
    EXPECT_EQ(version.Find<decltype(GetFileVersionInfoSizeA)>("NoSuchFunction"), nullptr);
}

// One test, since the restriction holds for the rest of the process.
TEST(SysDll, TheRestrictedSearchPassesOverTheProgramsFolder) {
    const auto findByName = [] { return TModule(LoadLibraryA(BesideName)); };
    ASSERT_TRUE(findByName()) << "the search did not look beside the program to begin with";

    EXPECT_TRUE(RestrictDllSearch());
    EXPECT_FALSE(findByName());
    EXPECT_TRUE(TModule(LoadLibraryA("shell32.dll")));
    // A DLL named by its full path still loads.
    EXPECT_TRUE(LoadDllByFullPath(TestBinDir() + "\\" + BesideName));
}

} // namespace
