// One-file setups: Setup.exe with the setup data and the file data appended. The start-up finds them
// in its own file (seen through the start-up probe), refuses any damage to them with the damaged-data
// message, and Setup.exe installs from them as from SETUP.0 and its slices, also once signed.
// The signed files come from tests/gui/sign_one_file.sh (openssl and osslsigncode on the host), which
// CTest runs before this program.
#include "Driver.h"
#include "StartupKit.h"
#include "TestSupport.h"

#include "common/CmnFunc2.h"
#include "common/Exceptions.h"
#include "common/InstFunc.h"
#include "startup/PeFile.h"
#include "startup/Struct.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <memory>

namespace {

const char DamagedText[] = "安装程序文件已经破损。请索取一个新的程序拷贝。";

const char ProbeManifest[] = R"({
  "Header": {"AppName": "One File", "AppDisplayName": "One File 1.0"},
  "LicenseText": "licence",
  "FileEntries": [{"DestName": "{app}\\a.txt", "SourceText": "first"},
                  {"DestName": "{app}\\b.txt", "SourceText": "second"}]
})";

struct TProbeRun {
    DWORD ExitCode;
    std::map<std::string, std::string> Values; // the last value of each name
    std::string Output;
};

// Runs a one-file setup made from the start-up probe; it prints what start-up made of its file.
TProbeRun RunProbe(const TScratchFolder &scratch, const std::string &exe, const std::string &args = "") {
    TTempDirOverride temp(scratch.Sub("temp\\"));
    TProbeRun run;
    run.ExitCode = RunProgram("\"" + exe + "\" " + args, run.Output);
    size_t start = 0;
    for (size_t end; (end = run.Output.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = run.Output.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            run.Values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return run;
}

TEST(OneFile, StartUpReadsTheSetupAppendedToItsOwnFile) {
    TScratchFolder scratch;
    const std::string dir = scratch.Sub("one\\");
    const std::string exe = dir + "\\probe-setup.exe";
    MakeOneFileSetup(ProbeManifest, scratch.Path(), TestBinDir() + "\\startup_probe.exe", exe);
    const std::string bytes = ReadWholeFile(exe);
    const std::string program = ReadWholeFile(TestBinDir() + "\\startup_probe.exe");

    const TProbeRun run = RunProbe(scratch, exe, "/DIR=C:\\Chosen");
    ASSERT_EQ(run.ExitCode, 0u) << run.Output;
    EXPECT_EQ(run.Values.at("SlFileName"), exe);
    EXPECT_EQ(run.Values.at("SourceDir"), RemoveBackslash(dir));
    EXPECT_EQ(run.Values.at("SetupDataOffset"), std::to_string(program.size()));
    EXPECT_EQ(bytes.substr(program.size(), sizeof SetupSignature), std::string(SetupSignature, 8));
    EXPECT_GT(std::stoul(run.Values.at("FileDataOffset")), program.size());
    EXPECT_EQ(run.Values.at("AppName"), "One File");
    EXPECT_EQ(run.Values.at("LicenseText"), "licence");
    EXPECT_EQ(run.Values.at("InitialDir"), "C:\\Chosen");

    // /SL on the command line still names the setup data itself.
    const std::string other = scratch.Sub("other\\");
    MakeSetup(R"({"Header": {"AppName": "Other"}})", other);
    const TProbeRun sl = RunProbe(scratch, exe, "/SL \"" + other + "\\SETUP.0\" 0 0");
    ASSERT_EQ(sl.ExitCode, 0u) << sl.Output;
    EXPECT_EQ(sl.Values.at("AppName"), "Other");
    EXPECT_EQ(sl.Values.at("FileDataOffset"), "0");
}

TEST(OneFile, DamagedOrCutOneFileSetupsAreRefusedWithTheDamagedDataMessage) {
    TScratchFolder scratch;
    const std::string good = scratch.Sub("probe-setup.exe");
    MakeOneFileSetup(ProbeManifest, scratch.Path(), TestBinDir() + "\\startup_probe.exe", good);
    const std::string bytes = ReadWholeFile(good);
    const size_t programSize = ReadWholeFile(TestBinDir() + "\\startup_probe.exe").size();
    TMemoryInputStream in(bytes);
    TOneFileTrailer trailer;
    ASSERT_EQ(FindOneFileData(in, trailer), ofFound);

    const auto flipped = [&](size_t at) {
        std::string copy = bytes;
        copy[at] ^= 0x08;
        return copy;
    };
    const struct {
        const char *Name;
        std::string Bytes;
        const char *Text;
    } cases[] = {
        {"a byte of the setup data", flipped(trailer.SetupDataOffset + 20), DamagedText},
        {"a byte of the file data", flipped(trailer.FileDataOffset + 6), DamagedText},
        {"a byte of the trailer", flipped(bytes.size() - 10), DamagedText},
        {"cut by one byte", bytes.substr(0, bytes.size() - 1), DamagedText},
        {"cut inside the file data", bytes.substr(0, trailer.FileDataOffset + 3), DamagedText},
        {"bytes appended", bytes + "more", DamagedText},
        // Cut back to the program alone it is a plain program, which wants SETUP.0 beside it.
        {"cut to the program", bytes.substr(0, programSize),
         "安装目录缺少 SETUP.0文件。请纠正错误或索取一个新的程序拷贝。"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string exe = scratch.Sub("damaged\\setup.exe");
        WriteWholeFile(exe, c.Bytes);
        const TProbeRun run = RunProbe(scratch, exe);
        EXPECT_EQ(run.ExitCode, 1u) << run.Output;
        EXPECT_EQ(run.Values.count("box") ? run.Values.at("box") : "", std::string("Error|") + c.Text)
            << run.Output;
        EXPECT_EQ(run.Values.count("AppName"), 0u);
    }
}

const char InstallManifest[] = R"({
  "Header": {"AppName": "One File Demo", "AppDisplayName": "One File Demo 1.0", "DefaultDir": "{pf}\\One File Demo",
             "Options": ["HasAppDir"]},
  "FileEntries": [{"DestName": "{app}\\readme.txt", "SourceText": "hello from one file"},
                  {"DestName": "{app}\\data\\big.bin", "SourceText": "%s"}]
})";

// Setup.exe started on its own, walked through the wizard with the directory given on the command
// line; returns its exit code.
DWORD WalkInstall(const std::string &exe, const std::string &appDir, const std::string &tempDir) {
    TTempDirOverride temp(tempDir);
    TProcess setup("\"" + exe + "\" \"/DIR=" + appDir + "\"");
    const struct {
        const char *Caption;
        const char *Button;
    } pages[] = {
        {"欢迎", "下一步>>"},
        {"选择目标路径", "下一步>>"},
        {"准备开始安装", "安装"},
        {"安装完成", "完成"},
    };
    for (const auto &page : pages) {
        const HWND wizard = WaitForWindow("TSetupForm", page.Caption, setup.Id(), 20000);
        if (!wizard) {
            SaveScreenshot(TestBinDir() + "\\one-file-failure.bmp");
            ADD_FAILURE() << "no wizard page " << page.Caption << " (screenshot one-file-failure.bmp)";
            setup.Kill();
            return ~0u;
        }
        const HWND button = FindChild(wizard, "Button", page.Button);
        EXPECT_TRUE(button) << page.Button;
        ClickButton(button);
    }
    DWORD exitCode = ~0u;
    EXPECT_TRUE(setup.Wait(20000, exitCode));
    return exitCode;
}

std::string LargeText() {
    std::string text;
    for (int i = 0; text.size() < 200000; ++i)
        text += std::to_string(i * 7919 % 100003) + ' ';
    return text;
}

TEST(OneFile, SetupInstallsFromItsOwnFile) {
    TScratchFolder scratch;
    const std::string exe = scratch.Sub("download\\product-setup.exe");
    const std::string large = LargeText();
    MakeOneFileSetup(FormatText(InstallManifest, large.c_str()), scratch.Path(), TestBinDir() + "\\Setup.exe",
                     exe);
    const std::string app = scratch.Sub("installed") + "\\One File Demo";
    ASSERT_EQ(WalkInstall(exe, app, scratch.Sub("temp\\")), 0u);
    EXPECT_EQ(ReadWholeFile(app + "\\readme.txt"), "hello from one file");
    EXPECT_EQ(ReadWholeFile(app + "\\data\\big.bin"), large);
    // Nothing was needed beside the one file, and nothing was left there.
    EXPECT_EQ(FolderEntries(scratch.Sub("download")), std::vector<std::string>{"product-setup.exe"});
    EXPECT_EQ(FolderEntries(scratch.Sub("temp")), std::vector<std::string>{});
}

// The files sign_one_file.sh leaves beside the test programs.
std::string SignedDir() {
    return TestBinDir() + "\\..\\one-file-signed";
}

TEST(OneFile, SignedSetupStartsAndInstallsAndRefusesAChangeAfterSigning) {
    const std::string signedExe = SignedDir() + "\\signed.exe";
    const std::string changedExe = SignedDir() + "\\changed.exe";
    ASSERT_TRUE(FileExists(signedExe)) << "sign_one_file.sh did not run";
    ASSERT_TRUE(FileExists(changedExe));
    // The signature sits behind the trailer, inside the file, and the trailer is still found.
    const std::string bytes = ReadWholeFile(signedExe);
    TMemoryInputStream in(bytes);
    const std::optional<TPeLayout> layout = ReadPeLayout(in);
    ASSERT_TRUE(layout);
    EXPECT_NE(layout->CertificateSize, 0u);
    EXPECT_EQ(layout->CertificateOffset + layout->CertificateSize, bytes.size());
    TOneFileTrailer trailer;
    ASSERT_EQ(FindOneFileData(in, trailer), ofFound);
    EXPECT_EQ(trailer.TrailerOffset + OneFileTrailerSize, layout->CertificateOffset);

    TScratchFolder scratch;
    const std::string exe = scratch.Sub("download\\signed-setup.exe");
    ASSERT_TRUE(CopyFileA(signedExe.c_str(), exe.c_str(), FALSE));
    const std::string app = scratch.Sub("installed") + "\\Signed";
    ASSERT_EQ(WalkInstall(exe, app, scratch.Sub("temp\\")), 0u);
    EXPECT_EQ(ReadWholeFile(app + "\\signed.txt"), "signed and sealed");

    // One byte of the file data changed after signing: the damaged-data message, nothing installed.
    const std::string changed = scratch.Sub("download\\changed-setup.exe");
    ASSERT_TRUE(CopyFileA(changedExe.c_str(), changed.c_str(), FALSE));
    const std::string app2 = scratch.Sub("installed2") + "\\Signed";
    TTempDirOverride temp(scratch.Sub("temp2\\"));
    TProcess setup("\"" + changed + "\" \"/DIR=" + app2 + "\"");
    TMessageBoxView box;
    ASSERT_TRUE(WaitForMessageBox(setup.Id(), 20000, box));
    EXPECT_EQ(box.Text, DamagedText);
    ASSERT_TRUE(AnswerMessageBox(box, IDOK));
    DWORD exitCode = 0;
    ASSERT_TRUE(setup.Wait(20000, exitCode));
    EXPECT_EQ(exitCode, 1620u) << "damaged setup data";
    EXPECT_FALSE(DirExists(app2));
    EXPECT_EQ(FolderEntries(scratch.Sub("temp2")), std::vector<std::string>{});
}

} // namespace
