// Setup.exe started as a user would, on setups made by the builder: what it shows when it refuses
// to run, how it ends, and that it never leaves its temporary directory behind.
#include "Driver.h"
#include "StartupKit.h"
#include "TestSupport.h"

#include "common/CmnFunc2.h"
#include "common/Exceptions.h"
#include "startup/Struct.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <zlib.h>

namespace {

enum TDamage {
    dmNone,
    dmNoSetupData,   // no SETUP.0 beside Setup.exe
    dmSignature,     // first byte of the signature changed
    dmShortFile,     // SETUP.0 shorter than the signature
    dmHeaderStream,  // last byte of the header's zlib stream (its adler32) changed
    dmEntryChecksum, // BlockChecksum of the first directory entry changed
    dmDataChecksum,  // DataChecksum of the first file entry changed, its framing checksum made to match
    dmTruncated,     // the file ends inside the framing of the first directory entry
    dmCutShort,      // PackedSize of the first file entry 4 short: its stream lacks the adler32 trailer
};

std::string Manifest(const char *minVersion, const char *limitVersion) {
    return FormatText(R"({
  "Header": {"AppName": "Demo", "AppDisplayName": "Demo 1.0", "DefaultDir": "{pf}\\Demo", "DefaultGroup": "Demo",
             "MinVersion": "%s", "LimitVersion": "%s", "Options": ["Uninstallable", "HasAppDir"]},
  "LicenseText": "Licence",
  "DirEntries": [{"DirName": "{app}\\data", "MinVersion": "0x04000400"}],
  "FileEntries": [{"DestName": "{app}\\readme.txt", "SourceText": "hello, world", "MinVersion": "0x04000400"}],
  "IconEntries": [{"IconName": "Demo", "TargetFile": "{app}\\readme.txt", "MinVersion": "0x04000400"}]
})",
                      minVersion, limitVersion);
}

void Damage(const std::string &setupFile, TDamage damage) {
    std::string bytes = ReadWholeFile(setupFile);
    const std::vector<TBlockPlace> blocks = SetupBlocks(bytes);
    // Blocks: the header, the licence text, the directory entry, the file entry, ...
    ASSERT_GE(blocks.size(), 4u);
    switch (damage) {
    case dmSignature:
        bytes[0] ^= 0x20;
        break;
    case dmShortFile:
        bytes.resize(7);
        break;
    case dmHeaderStream:
        bytes[blocks[0].Offset + blocks[0].Size - 1] ^= 0x55;
        break;
    case dmEntryChecksum:
        bytes[blocks[2].Offset] ^= 0x01;
        break;
    case dmDataChecksum: {
        auto *framing = reinterpret_cast<uint8_t *>(bytes.data() + blocks[3].Offset);
        framing[12] ^= 0x01;
        PutLE32(framing, static_cast<uint32_t>(adler32(1, framing + 4, 12)));
        break;
    }
    case dmCutShort: {
        auto *framing = reinterpret_cast<uint8_t *>(bytes.data() + blocks[3].Offset);
        PutLE32(framing + 4, GetLE32(framing + 4) - 4);
        PutLE32(framing, static_cast<uint32_t>(adler32(1, framing + 4, 12)));
        break;
    }
    case dmTruncated:
        bytes.resize(blocks[2].Offset + 8);
        break;
    default:
        break;
    }
    WriteWholeFile(setupFile, bytes);
}

// One start of Setup.exe in a folder of its own, with its own temporary folder.
class TSetupRun {
public:
    explicit TSetupRun(const char *version) : Version("Setup.exe", version), Temp(Scratch.Sub("temp\\")) {
        Dir = Scratch.Sub("app\\");
        CopyTestProgram("Setup.exe", Dir);
    }
    TScratchFolder Scratch;
    TWineVersionOverride Version;
    std::string Dir;
    TTempDirOverride Temp;

    std::string TempDir() const { return Scratch.Sub("temp"); }
    std::string CommandLine(const std::string &args) const { return "\"" + Dir + "\\Setup.exe\" " + args; }
};

void SaveFailureScreenshot(const std::string &name) {
    const std::string file = TestBinDir() + "\\startup-failure-" + name + ".bmp";
    if (SaveScreenshot(file))
        ADD_FAILURE() << "screenshot of the failure: " << file;
}

struct TRefusalCase {
    const char *Name;
    const char *Version; // Wine's name of the Windows version Setup.exe sees; "" for the prefix's own
    const char *MinVersion;
    const char *LimitVersion;
    TDamage Damage;
    const char *Args; // after the program name; %s stands for the setup folder
    const char *Caption;
    std::string Text;
    DWORD ExitCode;
};

TEST(StartupMessages, EachRefusalShowsItsOneMessageAndLeavesNothingBehind) {
    const TRefusalCase cases[] = {
        {"missing", "", "0x04000400", "0", dmNoSetupData, "", "Error",
         "安装目录缺少 SETUP.0文件。请纠正错误或索取一个新的程序拷贝。", 1619},
        {"lower-case-sl", "", "0x04000400", "0", dmNoSetupData, "/sl \"%s\\SETUP.0\" 0 0", "Error",
         "安装目录缺少 SETUP.0文件。请纠正错误或索取一个新的程序拷贝。", 1619},
        {"signature", "", "0x04000400", "0", dmSignature, "", "Error",
         "安装程序文件已经破损，或与这个安装版本不兼容。请纠正错误或索取一个新的程序拷贝。", 1620},
        {"short", "", "0x04000400", "0", dmShortFile, "", "Error",
         "安装程序文件已经破损，或与这个安装版本不兼容。请纠正错误或索取一个新的程序拷贝。", 1620},
        {"header-stream", "", "0x04000400", "0", dmHeaderStream, "", "Error",
         "安装程序文件已经破损。请索取一个新的程序拷贝。", 1620},
        {"entry-checksum", "", "0x04000400", "0", dmEntryChecksum, "", "Error",
         "安装程序文件已经破损。请索取一个新的程序拷贝。", 1620},
        {"data-checksum", "", "0x04000400", "0", dmDataChecksum, "", "Error",
         "安装程序文件已经破损。请索取一个新的程序拷贝。", 1620},
        {"truncated", "", "0x04000400", "0", dmTruncated, "", "错误", "Read beyond end of file.", 1620},
        {"cut-short", "", "0x04000400", "0", dmCutShort, "", "错误", "zlib: Internal error. Code -5.", 1620},
        {"sl-missing-file", "", "0x04000400", "0", dmNoSetupData, "/SL \"%s\\nosuch.bin\" 0 0", "错误",
         SysErrorMessage(ERROR_FILE_NOT_FOUND) + ".", 1619},
        {"sl-not-integer", "", "0x04000400", "0", dmNoSetupData, "/SL \"%s\\SETUP.0\" 1x0 0", "错误",
         "'1x0' is not a valid integer value.", 1639},
        {"not-for-nt", "win10", "0x00000400", "0", dmNone, "", "Error", "这个程序不能运行于Windows NT.",
         1633},
        {"only-nt", "win95", "0x04000000", "0", dmNone, "", "Error", "这个程序必须运行于Windows NT.", 1633},
        {"nt-too-old", "nt351", "0x04000400", "0", dmNone, "", "Error",
         "这个程序要求Windows NT版本4.0或更新。", 1633},
        {"windows-too-old", "win95", "0x0400040A", "0", dmNone, "", "Error",
         "这个程序要求Windows版本4.1或更新。", 1633},
        {"nt-too-new", "nt40", "0x04000400", "0x04000000", dmNone, "", "Error",
         "这个程序不能安装到比Windows NT 4.0更新的版本中。", 1633},
        // Windows 10 is told as 10.0 only to programs whose manifest lists it.
        {"windows-10-too-new", "win10", "0x04000400", "0x0A000000", dmNone, "", "Error",
         "这个程序不能安装到比Windows NT 10.0更新的版本中。", 1633},
        {"windows-too-new", "win95", "0x04000400", "0x00000400", dmNone, "", "Error",
         "这个程序不能安装到比Windows 4.0更新的版本中。", 1633},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TSetupRun run(c.Version);
        MakeSetup(Manifest(c.MinVersion, c.LimitVersion), run.Dir);
        if (c.Damage == dmNoSetupData)
            ASSERT_TRUE(DeleteFileA((run.Dir + "\\SETUP.0").c_str()));
        else
            Damage(run.Dir + "\\SETUP.0", c.Damage);

        TProcess setup(run.CommandLine(FormatText(c.Args, run.Dir.c_str())));
        TMessageBoxView box;
        if (!WaitForMessageBox(setup.Id(), 20000, box)) {
            SaveFailureScreenshot(c.Name);
            ADD_FAILURE() << "no message box";
            continue;
        }
        EXPECT_EQ(box.Caption, c.Caption);
        EXPECT_EQ(box.Text, c.Text);
        EXPECT_EQ(box.Buttons, std::vector<int>{IDOK});
        ASSERT_TRUE(AnswerMessageBox(box, IDOK));
        DWORD exitCode = 0;
        ASSERT_TRUE(setup.Wait(10000, exitCode)) << "Setup.exe did not end after the message";
        EXPECT_EQ(exitCode, c.ExitCode);
        EXPECT_EQ(FolderEntries(run.TempDir()), std::vector<std::string>{});
    }
}

struct TSuccessCase {
    const char *Name;
    const char *Version;
    const char *MinVersion;
    const char *LimitVersion;
    bool SlForm;
};

// A start that succeeds opens the wizard; leaving it through Cancel and the exit question ends the
// run and removes the temporary directory.
TEST(StartupMessages, AStartThatSucceedsOpensTheWizardAndLeavesNothingBehindOnExit) {
    const TSuccessCase cases[] = {
        {"beside", "", "0x04000400", "0", false},
        {"windows-95", "win95", "0x00000400", "0", false}, // a 95-only setup on Windows 4.0
        {"below-limit", "nt40", "0x04000400", "0x04010401", false},
        {"sl-form", "", "0x04000400", "0", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TSetupRun run(c.Version);
        std::string args;
        if (c.SlForm) {
            // The data sits at offset 100 of a file elsewhere; nothing lies beside Setup.exe.
            const std::string slFile = run.Scratch.Sub("data\\product.bin");
            MakeSetup(Manifest(c.MinVersion, c.LimitVersion), run.Scratch.Sub("data"),
                      "--sl \"" + slFile + "\" --setup-offset 100 --file-offset 0");
            args = "/SL \"" + slFile + "\" 100 0";
        } else {
            MakeSetup(Manifest(c.MinVersion, c.LimitVersion), run.Dir);
        }
        TProcess setup(run.CommandLine(args));
        const HWND wizard = WaitForWindow("TSetupForm", "欢迎", setup.Id(), 20000);
        if (!wizard) {
            TMessageBoxView box;
            if (WaitForMessageBox(setup.Id(), 0, box))
                ADD_FAILURE() << "Setup.exe shows: " << box.Caption << ": " << box.Text;
            SaveFailureScreenshot(c.Name);
            ADD_FAILURE() << "no wizard";
            continue;
        }
        ClickButton(FindChild(wizard, "Button", "取消"));
        TMessageBoxView box;
        ASSERT_TRUE(WaitForMessageBox(setup.Id(), 20000, box));
        EXPECT_EQ(box.Caption, "退出安装");
        EXPECT_EQ(box.Buttons, (std::vector<int>{IDYES, IDNO}));
        ASSERT_TRUE(AnswerMessageBox(box, IDYES));
        DWORD exitCode = 0;
        ASSERT_TRUE(setup.Wait(20000, exitCode)) << "Setup.exe did not end";
        EXPECT_EQ(exitCode, 1602u) << "cancelled by the user";
        EXPECT_EQ(FolderEntries(run.TempDir()), std::vector<std::string>{});
    }
}

TEST(StartupMessages, ATemporaryDirectoryThatCannotBeMadeIsAnErrorNamingIt) {
    TSetupRun run("");
    MakeSetup(Manifest("0x04000400", "0"), run.Dir);
    // The host's /proc: an existing folder in which nobody, not even root, can make a directory.
    TTempDirOverride unwritableTemp("Z:\\proc");
    TProcess setup(run.CommandLine(""));
    TMessageBoxView box;
    ASSERT_TRUE(WaitForMessageBox(setup.Id(), 20000, box));
    EXPECT_EQ(box.Caption, "错误");
    // The text ends in a quote, so no full stop is added.
    const std::string prefix = "安装程序不能建立目录\"Z:\\proc\\is-";
    EXPECT_EQ(box.Text.substr(0, prefix.size()), prefix) << box.Text;
    EXPECT_EQ(box.Text.substr(box.Text.size() - 5), ".tmp\"") << box.Text;
    ASSERT_TRUE(AnswerMessageBox(box, IDOK));
    DWORD exitCode = 0;
    ASSERT_TRUE(setup.Wait(10000, exitCode));
    EXPECT_EQ(exitCode, 1603u);
}

} // namespace
