// The demo product (examples/) installed by Setup.exe as a user installs it, in the Windows 10, 95 and
// NT 3.51 worlds: the machine's files, INI and registry entries, links, shared count, COM class, font,
// Uninstall key and uninstall log afterwards; the installed program started through its shortcut; and
// the log replayed as an uninstall, which must leave the machine as it was before.
#include "InstallStepsSupport.h"
#include "InstallSupport.h"
#include "ScriptedAnswers.h"
#include "SetupWalk.h"
#include "TestSupport.h"
#include "UndoSupport.h"

#include "common/CmnFunc2.h"
#include "common/Handles.h"
#include "common/InstFunc.h"
#include "install/InstFnc2.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <sstream>

namespace {

using InstallTest::IsRerun;
using InstallTest::RunThisTestUnder;
using InstallTest::SnapshotDir;
using InstallTest::SnapshotKey;

const char *const ClassKey = "CLSID\\{D5BD9E24-0CF7-43AE-B4C1-562C6A4D9E22}";
const char *const ProgIdKey = "DemoSoft.Extension";
const char *const UninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\演示软件 1.0_is1";
const char *const SharedDllsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
const char *const FontsKey95 = "Software\\Microsoft\\Windows\\CurrentVersion\\Fonts";
const char *const FontName = "Quicksand Regular (TrueType)";
const char *const SettingsKey = "Software\\演示软件";

std::string SpecialFolder(int csidl) {
    char path[MAX_PATH];
    return SHGetSpecialFolderPathA(nullptr, path, csidl, FALSE) ? path : "";
}

// Where the demo goes in the world this process sees.
struct TPlaces {
    std::string App = SpecialFolder(CSIDL_PROGRAM_FILES) + "\\演示软件";
    std::string Common = SpecialFolder(CSIDL_PROGRAM_FILES_COMMON) + "\\演示软件";
    std::string Dll = Common + "\\DemoExt.dll";
    // Without the newer shell there is no fonts folder: fonts go to the system directory. Program
    // Manager keeps its groups in the user's programs folder; the newer shell's links go to the
    // common one (the run has administrative rights).
    std::string Fonts = UsingWindows4() ? SpecialFolder(CSIDL_FONTS) : GetSystemDir();
    std::string Font = Fonts + "\\Quicksand-Regular.ttf";
    std::string Group =
        SpecialFolder(UsingWindows4() ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS) + "\\演示软件";
};

bool DirExists(const std::string &dir) {
    const DWORD attributes = GetFileAttributesA(dir.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ValueText(HKEY root, const std::string &subKey, const std::string &name) {
    DWORD type = 0;
    std::string data;
    if (!UndoTest::ReadRegValue(root, subKey, name, type, data))
        return "<none>";
    if (type == REG_SZ && !data.empty() && data.back() == '\0')
        data.pop_back();
    return std::to_string(type) + ":" + data;
}

std::string WinIniFont() {
    char value[MAX_PATH];
    GetProfileStringA("Fonts", FontName, "<none>", value, sizeof value);
    return value;
}

// Everything of the machine that the demo touches, as lines of text (a difference shows as lines).
std::string Machine(const TPlaces &at) {
    std::ostringstream out;
    for (const std::string &dir : {at.App, at.Common, at.Group})
        out << dir << (DirExists(dir) ? " present\n" : " absent\n");
    for (const std::string &dir : {at.App, at.Common, at.Group})
        for (const auto &[name, content] : SnapshotDir(dir))
            out << dir << "\\" << name << " (" << content.size() << " bytes)\n";
    out << "font file: " << (FileExists(at.Font) ? "present" : "absent") << "\n";
    out << SnapshotKey(HKEY_CURRENT_USER, SettingsKey) << SnapshotKey(HKEY_CLASSES_ROOT, ClassKey)
        << SnapshotKey(HKEY_CLASSES_ROOT, ProgIdKey) << SnapshotKey(HKEY_LOCAL_MACHINE, UninstallKey);
    out << "shared count: " << ValueText(HKEY_LOCAL_MACHINE, SharedDllsKey, at.Dll) << "\n";
    out << "font key: " << ValueText(HKEY_LOCAL_MACHINE, FontsKey95, FontName) << "\n";
    out << "WIN.INI font: " << WinIniFont() << "\n";
    return out.str();
}

// An earlier run that ended half-way may have left the demo behind: the run starts without it.
void RemoveLeftovers(const TPlaces &at) {
    for (const std::string &dir : {at.App, at.Common, at.Group})
        DelTree(dir, true, true, nullptr, {}, true);
    DeleteFileA(at.Font.c_str());
    RegDeleteKeyIncludingSubkeys(HKEY_CURRENT_USER, SettingsKey);
    RegDeleteKeyIncludingSubkeys(HKEY_CLASSES_ROOT, ClassKey);
    RegDeleteKeyIncludingSubkeys(HKEY_CLASSES_ROOT, ProgIdKey);
    RegDeleteKeyIncludingSubkeys(HKEY_LOCAL_MACHINE, UninstallKey);
    for (const auto &[root, key] :
         {std::pair{HKEY_LOCAL_MACHINE, SharedDllsKey}, {HKEY_LOCAL_MACHINE, FontsKey95}}) {
        TRegKey k;
        if (RegOpenKeyExA(root, key, 0, KEY_SET_VALUE, k.Put()) == ERROR_SUCCESS)
            RegDeleteValueA(k.Get(), key == SharedDllsKey ? at.Dll.c_str() : FontName);
    }
    WriteProfileStringA("Fonts", FontName, nullptr);
}

// Program Manager opens a folder window for the group it makes or shows: close it.
void CloseGroupWindows() {
    for (const TWindowInfo &window : VisibleTopWindows())
        if (window.Caption.find("演示软件") != std::string::npos && window.ClassName != "TSetupForm")
            PostMessageA(window.Handle, WM_CLOSE, 0, 0);
}

std::string FileTimeText(const std::string &path) {
    const TFileHandle file(CreateFileA(path.c_str(), 0,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
    FILETIME time{};
    if (!file || !GetFileTime(file.Get(), nullptr, nullptr, &time))
        return "<none>";
    return std::to_string(static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime);
}

// The UTF-8 text as code page 936, as the builder converts texts marked for it.
std::string ToCodePage936(const std::string &utf8) {
    std::wstring wide(utf8.size(), L'\0');
    wide.resize(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                                    static_cast<int>(wide.size())));
    std::string result(wide.size() * 2, '\0');
    result.resize(WideCharToMultiByte(936, 0, wide.data(), static_cast<int>(wide.size()), result.data(),
                                      static_cast<int>(result.size()), nullptr, nullptr));
    return result;
}

struct TLinkView {
    std::string Path, WorkingDir;
};

TLinkView ReadLink(const std::string &lnk) {
    TLinkView view;
    IShellLinkA *link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void **>(&link))))
        return view;
    IPersistFile *file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file)))) {
        std::wstring wide(MAX_PATH, L'\0');
        wide.resize(MultiByteToWideChar(CP_ACP, 0, lnk.c_str(), -1, wide.data(), MAX_PATH));
        char text[MAX_PATH];
        if (SUCCEEDED(file->Load(wide.c_str(), STGM_READ))) {
            if (SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, 0)))
                view.Path = text;
            if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH)))
                view.WorkingDir = text;
        }
        file->Release();
    }
    link->Release();
    return view;
}

// The demo's files: where each goes, its source in the staged examples, and whether the builder
// converted it from UTF-8 to code page 936.
struct TDemoFile {
    std::string Dest;
    const char *Source;
    bool Converted;
};

std::vector<TDemoFile> DemoFiles(const TPlaces &at) {
    return {
        {at.App + "\\DemoApp.exe", "product\\DemoApp.exe", false},
        {at.Dll, "product\\DemoExt.dll", false},
        {at.Font, "product\\fonts\\Quicksand-Regular.ttf", false},
        {at.App + "\\文档\\Quicksand-COPYRIGHT.txt", "product\\fonts\\Quicksand-COPYRIGHT.txt", false},
        {at.App + "\\说明.txt", "files\\readme.txt", true},
        {at.App + "\\readme-en.txt", "files\\readme-en.txt", false},
        {at.App + "\\文档\\版本历史.txt", "files\\history.txt", true},
        {at.App + "\\settings.ini", "files\\settings.ini", false},
    };
}

void CheckInstalledMachine(const TPlaces &at, const std::string &world) {
    const std::string sources = ExtractFilePath(DemoManifestFile());
    for (const TDemoFile &file : DemoFiles(at)) {
        SCOPED_TRACE(file.Dest);
        const std::string source = ReadWholeFile(sources + file.Source);
        if (file.Dest.ends_with("settings.ini"))
            continue; // its entries are checked below
        EXPECT_EQ(ReadWholeFile(file.Dest), file.Converted ? ToCodePage936(source) : source);
        EXPECT_EQ(FileTimeText(file.Dest), FileTimeText(sources + file.Source));
        EXPECT_EQ(GetFileAttributesA(file.Dest.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
                  0u);
    }

    // INI and registry entries.
    const std::string ini = at.App + "\\settings.ini";
    char value[MAX_PATH];
    GetPrivateProfileStringA("安装", "目录", "", value, sizeof value, ini.c_str());
    EXPECT_EQ(std::string(value), at.App);
    GetPrivateProfileStringA("General", "Language", "", value, sizeof value, ini.c_str());
    EXPECT_EQ(std::string(value), "zh_CN");
    EXPECT_EQ(ValueText(HKEY_CURRENT_USER, "Software\\演示软件\\1.0", "安装目录"), "1:" + at.App);
    EXPECT_EQ(ValueText(HKEY_CURRENT_USER, "Software\\演示软件\\1.0", "启动次数"),
              "4:" + std::string(4, '\0'));

    // The shared DLL: counted once and registered as its class.
    EXPECT_EQ(ValueText(HKEY_LOCAL_MACHINE, SharedDllsKey, at.Dll),
              UsingWindows4() ? "4:" + std::string("\1\0\0\0", 4) : "<none>"); // counts came with Windows 4
    EXPECT_EQ(ValueText(HKEY_CLASSES_ROOT, std::string(ClassKey) + "\\InprocServer32", ""), "1:" + at.Dll);

    // The font, registered where this Windows keeps fonts.
    const std::string fontValue =
        !UsingWinNT() ? ValueText(HKEY_LOCAL_MACHINE, FontsKey95, FontName) : "1:" + WinIniFont();
    EXPECT_TRUE(fontValue.ends_with("Quicksand-Regular.ttf")) << fontValue;

    // The links; before Windows 4 Program Manager makes them, with the uninstall icon that stands in
    // for the Uninstall key.
    std::vector<std::string> links = {"English notes.lnk", "演示软件.lnk", "演示软件说明.lnk"};
    if (!UsingWindows4())
        links.push_back("反安装 演示软件.lnk");
    std::vector<std::string> shown = FolderEntries(at.Group);
    std::sort(shown.begin(), shown.end());
    std::sort(links.begin(), links.end());
    EXPECT_EQ(shown, links) << world;
    for (const auto &[lnk, target] :
         {std::pair<std::string, std::string>{"演示软件.lnk", at.App + "\\DemoApp.exe"},
          {"演示软件说明.lnk", at.App + "\\说明.txt"},
          {"English notes.lnk", at.App + "\\readme-en.txt"}}) {
        const TLinkView view = ReadLink(at.Group + "\\" + lnk);
        EXPECT_EQ(view.Path, target) << lnk;
        EXPECT_EQ(view.WorkingDir, at.App) << lnk;
    }

    // The Uninstall key (Windows 4 and later) and the uninstall log.
    if (UsingWindows4()) {
        EXPECT_EQ(ValueText(HKEY_LOCAL_MACHINE, UninstallKey, "DisplayName"), "1:演示软件 1.0");
        EXPECT_EQ(ValueText(HKEY_LOCAL_MACHINE, UninstallKey, "UninstallString"),
                  "1:\"" + at.App + "\\unins000.exe\"");
    } else {
        EXPECT_FALSE(UndoTest::RegKeyExists(HKEY_LOCAL_MACHINE, UninstallKey));
    }
}

// The log's records in a form that names what each takes back.
std::string DescribeLog(const TUndoChanges &log) {
    std::ostringstream out;
    for (const TUndoRecord &record : log.Records()) {
        out << int(record.RecordType) << " " << record.Param;
        for (int n = 1; n <= 4 && !record.String(n).empty(); ++n)
            out << " | " << record.String(n);
        out << "\n";
    }
    return out.str();
}

void CheckLog(const TPlaces &at, const TUndoChanges &log) {
    EXPECT_EQ(log.AppName, "演示软件");
    EXPECT_EQ(log.AppDir, at.App);
    const std::string records = DescribeLog(log);
    // Every installed file is deleted by the replay; the DLL as a shared, registered server, the font
    // with its name, the group and its links, the INI and registry entries, the Uninstall key.
    const std::string root = std::to_string(reinterpret_cast<uintptr_t>(HKEY_CURRENT_USER) & 0xFFFFFFFF);
    for (const std::string &line : {
             std::to_string(undoDeleteFile) + " 0 | " + at.App + "\\DemoApp.exe",
             std::to_string(undoDeleteFile) + " " + std::to_string(udfFont) + " | " + at.Font,
             std::to_string(undoDeleteFile) + " 0 | " + at.App + "\\说明.txt",
             std::to_string(undoIniSection) + " 0 | " + at.App + "\\settings.ini | 安装",
             std::to_string(undoRegKeyTree) + " " + root + " | Software\\演示软件\\1.0",
         })
        EXPECT_NE(records.find(line), std::string::npos) << "no record " << line << " in\n" << records;
    if (UsingWindows4()) {
        // Before Windows 4 a shared file has no count and no record: it stays.
        EXPECT_NE(records.find(std::to_string(undoDeleteFile) + " " +
                               std::to_string(udfSharedFile | udfRegisteredServer) + " | " + at.Dll),
                  std::string::npos)
            << records;
        EXPECT_NE(records.find(std::to_string(undoDeleteFile) + " " + std::to_string(udfNotifyShell) + " | " +
                               at.Group + "\\演示软件.lnk"),
                  std::string::npos)
            << records;
        EXPECT_NE(records.find("Uninstall\\演示软件 1.0_is1"), std::string::npos) << records;
    } else {
        EXPECT_NE(records.find(std::to_string(undoGroupItem) + " 0 | 演示软件 | 演示软件\n"),
                  std::string::npos)
            << records;
    }
}

// Starts the program a link points to, as the shell would, and waits for its window.
void StartThroughLink(const std::string &lnk) {
    const TLinkView view = ReadLink(lnk);
    TProcess program("\"" + view.Path + "\"", view.WorkingDir);
    const HWND window = WaitForWindow("DemoSoftMainWindow", "演示软件 1.0", program.Id(), 20000);
    ASSERT_TRUE(window) << "the installed program shows no window";
    Sleep(300);
    SaveScreenshot(TestBinDir() + "\\demo-program.bmp");
    PostMessageA(window, WM_CLOSE, 0, 0);
    DWORD exitCode = 1;
    EXPECT_TRUE(program.Wait(10000, exitCode));
    EXPECT_EQ(exitCode, 0u);
}

void InstallInteractively(TSetupWalk &walk) {
    walk.WalkToInstall();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    // The installation asks nothing in the newer worlds. Before Windows 4, fonts go to the system
    // directory and the font is loaded by its bare name, as Windows of that age did; Wine looks
    // for bare names in its own fonts folder only, so the load fails and is ignored.
    std::vector<std::string> expected;
    if (!UsingWindows4())
        expected.push_back("AddFontResource failed; code 2");
    std::vector<std::string> questions;
    for (TMessageBoxView box; WaitForMessageBox(walk.Setup->Id(), expected.empty() ? 2000 : 15000, box);) {
        questions.push_back(box.Text.substr(0, box.Text.find("\r\n")));
        CloseGroupWindows();
        const bool ignore = std::find(box.Buttons.begin(), box.Buttons.end(), IDIGNORE) != box.Buttons.end();
        AnswerMessageBox(box, ignore ? IDIGNORE : IDOK);
        for (int i = 0; i < 100 && IsWindow(box.Handle); ++i)
            Sleep(50);
        if (questions.size() == expected.size())
            break;
    }
    EXPECT_EQ(questions, expected);
    EXPECT_EQ(walk.WalkToTheEnd(true, false), 0u);
}

void InstallAndUninstall(const std::string &world, bool quiet = false) {
    const TPlaces at;
    RemoveLeftovers(at);
    const std::string before = Machine(at);
    const CommonTest::TAppVersion version("Setup.exe", world);

    {
        const TScratchFolder logDir;
        const std::string logFile = logDir.Sub("install.log");
        // The demo as a publisher ships it, with the uninstaller.
        TSetupWalk walk(
            [](const std::string &dir) {
                BuildSetup(DemoManifestFile(), dir, "--uninstaller \"" + TestBinDir() + "\\Uninstall.exe\"");
            },
            quiet ? "/quiet \"/log=" + logFile + "\"" : "");
        if (quiet) {
            DWORD exitCode = ~0u;
            ASSERT_TRUE(walk.Setup->Wait(60000, exitCode)) << "Setup.exe did not end";
            EXPECT_EQ(exitCode, 0u);
            const std::string log = ReadUtf8File(logFile);
            for (const TDemoFile &file : DemoFiles(at))
                EXPECT_NE(log.find("文件: " + file.Dest + " <- "), std::string::npos)
                    << file.Dest << " not in the log:\n"
                    << log;
        } else {
            InstallInteractively(walk);
            ASSERT_FALSE(testing::Test::HasFatalFailure());
        }
        EXPECT_EQ(FolderEntries(walk.Scratch.Sub("temp")), std::vector<std::string>{});
    }
    CloseGroupWindows();
    CheckInstalledMachine(at, world);

    TUndoChanges log;
    ASSERT_TRUE(UndoTest::ReadUndoLogFile(at.App + "\\unins000.dat", log));
    CheckLog(at, log);
    StartThroughLink(at.Group + "\\演示软件.lnk");

    // The log replayed as the uninstaller replays it: the DLL's count falls to zero, so the user is
    // asked whether to remove it. The log and the uninstaller itself are the uninstaller's to remove.
    {
        TScriptedAnswers answers;
        if (UsingWindows4())
            answers.Expect("DemoExt.dll", IDYES);
        EXPECT_TRUE(log.PerformUndo(umUninstall));
    }
    CloseGroupWindows();
    if (!UsingWindows4()) {
        // Without shared counts a shared file is never taken away, nor its registration. Wine's
        // Program Manager cannot list a group's items, so an emptied group is not known to be empty
        // and stays.
        EXPECT_TRUE(DirExists(at.Group));
        RemoveDirectoryA(at.Group.c_str());
        EXPECT_TRUE(FileExists(at.Dll));
        EXPECT_TRUE(UndoTest::RegKeyExists(HKEY_CLASSES_ROOT, ClassKey));
        DelTree(at.Common, true, true, nullptr, {}, true);
        RegDeleteKeyIncludingSubkeys(HKEY_CLASSES_ROOT, ClassKey);
        RegDeleteKeyIncludingSubkeys(HKEY_CLASSES_ROOT, ProgIdKey);
    }
    EXPECT_TRUE(DeleteFileA((at.App + "\\unins000.dat").c_str()));
    EXPECT_TRUE(DeleteFileA((at.App + "\\unins000.exe").c_str()));
    EXPECT_TRUE(RemoveDirectoryA(at.App.c_str()));
    EXPECT_EQ(Machine(at), before) << world;
    RemoveLeftovers(at);
}

TEST(DemoInstall, InstallsInEachWorldAndItsLogTakesItAllBack) {
    const TComInitialization com;
    if (IsRerun()) {
        char world[32] = "";
        GetEnvironmentVariableA("DEMO_WORLD", world, sizeof world);
        InstallAndUninstall(world);
        return;
    }
    InstallAndUninstall("");
    for (const char *world : {"win95", "nt351"}) {
        SCOPED_TRACE(world);
        SetEnvironmentVariableA("DEMO_WORLD", world);
        EXPECT_EQ(RunThisTestUnder(world), 0u);
    }
    SetEnvironmentVariableA("DEMO_WORLD", nullptr);
}

// Without anyone at the screen the same product ends up on the machine, and the log names each file.
TEST(DemoInstall, QuietInstallsTheSameAndLogsEachFile) {
    const TComInitialization com;
    InstallAndUninstall("", true);
}

} // namespace
