// Directory constants, the wizard's placeholders and the needed-space text, against a run-wide state
// set up by the test (every folder a distinct value, so a wrong column or row shows).
#include "startup/Main.h"

#include "common/Exceptions.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

// SetUp runs before each test here, so cleared folders or a changed AppDir never carry over;
// TearDown deletes the variable again, as a null value passed to SetEnvironmentVariableA removes
// it.
class ConstantsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SourceDir = "D:\\src";
        TempDir = "C:\\Temp\\is-ABCDE.tmp";
        AppDir = "C:\\Programs\\X";
        WinDir = "C:\\WINDOWS";
        SystemDir = "C:\\WINDOWS\\SYSTEM";
        SystemDrive = "C:";
        ProgramFilesDir = "C:\\Program Files";
        CommonFilesDir = "C:\\Program Files\\Common Files";
        GroupName = "Group";
        // Each position is the folder of one sf index; the expected texts below assume, for
        // example, that {userprograms} reads the entry given as U:\progs.
        const char *const user[sfCount] = {"U:\\desk",    "U:\\start",  "U:\\progs",
                                           "U:\\startup", "U:\\sendto", "U:\\fonts"};
        const char *const common[sfCount] = {"K:\\desk",    "K:\\start",  "K:\\progs",
                                             "K:\\startup", "K:\\sendto", "K:\\fonts"};
        for (int i = 0; i < sfCount; ++i) {
            UserShellFolders[i] = user[i];
            CommonShellFolders[i] = common[i];
        }
        // {fonts} reads FontsDir, not the table, which is why the second test can clear the table
        // and still expand it.
        FontsDir = UserShellFolders[sfFonts];
        SetEnvironmentVariableA("SETUP_TEST_VAR", "V:\\env\\");
    }
    void TearDown() override { SetEnvironmentVariableA("SETUP_TEST_VAR", nullptr); }
};

struct TExpandCase {
    const char *AppDir;
    const char *GroupName;
    const char *Text;
    const char *Expected;
};

TEST_F(ConstantsTest, ExpandsEveryConstantWithTheBackslashRule) {
    // Traced on the second case: {app} gives C:\, which ends in a backslash, so the backslash
    // after the constant is dropped and bin follows directly. Unknown names, other letter cases
    // and an unclosed brace stay as written, and {{ gives one literal brace.
    const TExpandCase cases[] = {
        {"C:\\Programs\\X", "Group", "{app}\\data", "C:\\Programs\\X\\data"},
        {"C:\\", "Group", "{app}\\bin", "C:\\bin"}, // the value's backslash swallows the next
        {"C:\\", "Group", "{app}", "C:\\"},
        {"C:\\", "Group", "{app}\\\\x", "C:\\\\x"},              // only one following backslash goes
        {"C:\\", "G\\", "{groupname}\\x", "G\\\\x"},             // no rule for the group name
        {"C:\\", "Group", "{\\}\\", "\\\\"},                     // nor for the backslash constant
        {"C:\\", "Group", "{%SETUP_TEST_VAR}\\x", "V:\\env\\x"}, // the rule holds for variables
        {"A", "Group", "{%NO_SUCH_SETUP_VAR}|", "|"},
        {"A", "Group", "{{app}", "{app}"},
        {"A", "Group", "{app}}", "A}"},
        {"A", "Group", "{ab{cd}", "{abcd}"},
        {"A", "Group", "{APP}{App}{nosuch}{}", "{APP}{App}{nosuch}{}"},
        {"A", "Group", "x{app", "x{app"},
        {"A", "Group", "", ""},
        {"C:\\{win}", "Group", "{app}", "C:\\{win}"}, // a value is never expanded again
        {"A", "Group", "{src}|{tmp}|{win}|{sys}|{sd}|{pf}|{cf}",
         "D:\\src|C:\\Temp\\is-ABCDE.tmp|C:\\WINDOWS|C:\\WINDOWS\\SYSTEM|C:|C:\\Program Files|"
         "C:\\Program Files\\Common Files"},
        {"A", "My Group", "{group}\\a.lnk", "K:\\progs\\My Group\\a.lnk"},
        {"A", "Group", "{userdesktop}|{userstartmenu}|{userprograms}|{userstartup}|{sendto}|{fonts}",
         "U:\\desk|U:\\start|U:\\progs|U:\\startup|U:\\sendto|U:\\fonts"},
        {"A", "Group", "{commondesktop}|{commonstartmenu}|{commonprograms}|{commonstartup}",
         "K:\\desk|K:\\start|K:\\progs|K:\\startup"},
    };
    // Only AppDir and GroupName change per case, and both are set every time, so the cases do not
    // depend on their order.
    for (const auto &c : cases) {
        AppDir = c.AppDir;
        GroupName = c.GroupName;
        EXPECT_EQ(ExpandConstants(c.Text), c.Expected) << "text: " << c.Text << ", app: " << c.AppDir;
    }
}

// {group} fails too, being built on the common programs folder, as K:\progs\My Group\a.lnk above
// shows.
TEST_F(ConstantsTest, EmptyShellFoldersAreAnInternalErrorExceptFonts) {
    for (auto &folder : UserShellFolders)
        folder.clear();
    for (auto &folder : CommonShellFolders)
        folder.clear();
    FontsDir = SystemDir;
    EXPECT_EQ(ExpandConstants("{fonts}\\a.ttf"), "C:\\WINDOWS\\SYSTEM\\a.ttf");
    for (const char *text :
         {"{group}", "{userdesktop}", "{userprograms}", "{sendto}", "{commonstartup}", "x{commondesktop}x"}) {
        // ADD_FAILURE, unlike FAIL, keeps the loop going so every text is checked.
        try {
            ExpandConstants(text);
            ADD_FAILURE() << text << " expanded without its folder";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message, "内部错误 C100") << text;
        }
    }
    // Constants that need no shell folder still work.
    EXPECT_EQ(ExpandConstants("{groupname}"), "Group");
}

// Traced for [name]: it becomes My [name/ver], the [name/ver] pass gives My App 1.0 [mb] and the
// [mb] pass gives My App 1.0 1.5, so the passes run in that order; 1572864 bytes is 1.5 × 1048576.
TEST_F(ConstantsTest, SubstitutesNamesInTurn) {
    SetupData.Header.AppName = "My [name/ver]";
    SetupData.Header.AppDisplayName = "App 1.0 [mb]";
    TotalBytes = 1572864;
    const struct {
        const char *Text;
        const char *Expected;
    } cases[] = {
        {"[name] and [name]",
         "My App 1.0 1.5 and My App 1.0 1.5"}, // later passes also fill the inserted name
        {"[name/ver] needs [mb] MB", "App 1.0 1.5 needs 1.5 MB"},
        {"[NAME] [name/VER] [MB] [name", "[NAME] [name/VER] [MB] [name"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SubstituteNames(c.Text), c.Expected) << c.Text;
}

// Any part of a tenth (104857.6 bytes) counts as a whole tenth: 1 byte gives 0.1, 1048577 gives
// 1.1 and 2147483647 rounds up to 2048.0; totals past 32 bits are counted in full.
TEST(MegabytesTextTest, RoundsTenthsUpAndShowsLargeTotals) {
    const struct {
        int64_t Bytes;
        const char *Expected;
    } cases[] = {
        {0, "0.0"},
        {1, "0.1"},
        {1048575, "1.0"},
        {1048576, "1.0"},
        {1048577, "1.1"},
        {1572864, "1.5"},
        {2097151, "2.0"},
        {2147483647, "2048.0"},
        {2147483648LL, "2048.0"}, // past the signed 32-bit range
        {5LL * 1073741824 + 1, "5120.1"},
        {20LL * 4294967295LL, "81920.0"}, // twenty files of the largest size
    };
    for (const auto &c : cases)
        EXPECT_EQ(MegabytesText(c.Bytes), c.Expected) << c.Bytes;
}

} // namespace
