// Start-up: the platform checks, the command line, reading the setup data and the standard directories.
#include "startup/Main.h"

#include "common/CmnFunc.h"
#include "common/CmnFunc2.h"
#include "common/Exceptions.h"
#include "common/Handles.h"
#include "common/InstFunc.h"
#include "startup/Decompress.h"
#include "startup/PeFile.h"
#include "common/UserHost.h"

#include <shlobj.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

uint16_t RunningWindowsVersion() {
    // GetVersion's low byte is the major version and the next byte the minor one.
    const DWORD v = GetVersion();
    return static_cast<uint16_t>(((v & 0xFF) << 8) | ((v >> 8) & 0xFF));
}

bool RunningOnWin32s() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32s;
#pragma GCC diagnostic pop
}

} // namespace

bool IsNT = UsingWinNT();
uint16_t WindowsVersion = RunningWindowsVersion();
bool IsWindows4 = WindowsVersion >= 0x0400;
bool IsAdmin = false;
bool (*AdminTest)() = IsAdminLoggedOn;

std::string SlFileName;
uint32_t SetupDataOffset = 0;
uint32_t FileDataOffset = 0;
std::string InitialDir;
std::string InitialGroup;
std::string SourceDir;

TRunMode RunMode = rmNormal;
bool NoRestart = false;
bool UsageRequested = false;
std::string LogFileName;
int StartUpExitCode = ecFailed;

TSetupData SetupData;

bool NeedsRestart = false;
bool NeedGroup = false;
int64_t TotalBytes = 0;

std::string WinDir;
std::string SystemDir;
std::string SystemDrive;
std::string ProgramFilesDir;
std::string CommonFilesDir;
std::string UserShellFolders[sfCount];
std::string CommonShellFolders[sfCount];
std::string FontsDir;
std::string TempDir;

std::string AppDir;
std::string GroupName;
bool NoIcons = false;

int CheckVersionRange(uint32_t minVersion, uint32_t limitVersion) {
    const int shift = IsNT ? 16 : 0;
    const uint16_t min = static_cast<uint16_t>(minVersion >> shift);
    const uint16_t limit = static_cast<uint16_t>(limitVersion >> shift);
    if (min == 0)
        return 1;
    if (min > WindowsVersion)
        return 2;
    // The limit is the first version no longer accepted.
    if (limit != 0 && limit <= WindowsVersion)
        return 3;
    return 0;
}

std::string FormatVersion(uint16_t version) {
    const int major = version >> 8;
    const int minor = version & 0xFF;
    // 4.10 is written 4.1, but 4.03 keeps its two digits.
    if (minor % 10 == 0)
        return FormatText("%d.%.*d", major, 1, minor / 10);
    return FormatText("%d.%.*d", major, 2, minor);
}

void AbortWithMessage(const std::string &text, int exitCode) {
    StartUpExitCode = exitCode;
    MsgBox(text, "", mkCriticalError, 0);
    throw EAbort();
}

void ShowErrorMessage(const std::string &text) {
    ShowMessageBox(nullptr, AddFullStop(text), "错误", MB_OK | MB_ICONERROR);
}

namespace {

// A command-line offset: an optional sign and decimal digits within the signed 32-bit range, as the
// run-time's integer conversion accepts them; anything else is its conversion error.
uint32_t OffsetParam(const std::string &text) {
    const auto invalid = [&] {
        return EConvertError(FormatText("'%s' is not a valid integer value", text.c_str()));
    };
    size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (i == text.size())
        throw invalid();
    for (size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9')
            throw invalid();
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX)
        throw invalid();
    return static_cast<uint32_t>(static_cast<int32_t>(value));
}

// "C:" of "C:\WINDOWS", "\\server\share" of a UNC path, "" otherwise.
std::string DriveOf(const std::string &path) {
    if (path.size() >= 2 && path[1] == ':')
        return path.substr(0, 2);
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        const size_t server = path.find('\\', 2);
        if (server == std::string::npos)
            return path;
        const size_t share = path.find('\\', server + 1);
        return share == std::string::npos ? path : path.substr(0, share);
    }
    return "";
}

// The first parameter after the /SL form's four.
int FirstOwnParam() {
    return NewParamCount() >= 4 && NewParamStr(1) == "/SL" ? 5 : 1;
}

// A one-file setup carries its setup data and file data after its own image: it then runs as the /SL
// form on its own file. Whatever is appended must be complete and unaltered, checked as a whole
// before anything is read from it.
void FindAppendedSetupData() {
    const std::string self = NewParamStr(0);
    TOneFileTrailer trailer;
    TOneFileState state;
    {
        TFileInputStream file(self);
        state = FindOneFileData(file, trailer);
    }
    if (state == ofDamaged)
        AbortWithMessage("安装程序文件已经破损。请索取一个新的程序拷贝。", ecSetupDataDamaged);
    if (state == ofFound) {
        SlFileName = self;
        SetupDataOffset = trailer.SetupDataOffset;
        FileDataOffset = trailer.FileDataOffset;
    }
}

void ReadCommandLine() {
    const int count = NewParamCount();
    int first = 1;
    if (FirstOwnParam() == 5) {
        SlFileName = NewParamStr(2);
        SourceDir = ExtractFilePath(SlFileName);
        SetupDataOffset = OffsetParam(NewParamStr(3));
        FileDataOffset = OffsetParam(NewParamStr(4));
        first = 5;
    } else {
        SourceDir = ExtractFilePath(NewParamStr(0));
        FindAppendedSetupData();
    }
    SourceDir = RemoveBackslashUnlessRoot(SourceDir);
    for (int i = first; i <= count; ++i) {
        const std::string param = NewParamStr(i);
        if (_strnicmp(param.c_str(), "/DIR=", 5) == 0)
            InitialDir = param.substr(5);
        else if (_strnicmp(param.c_str(), "/GROUP=", 7) == 0)
            InitialGroup = param.substr(7);
    }
}

} // namespace

bool ReadSwitches(std::string &error) {
    TRunSwitches switches;
    const bool read = ReadRunSwitches(FirstOwnParam(), switches, error);
    RunMode = switches.Mode;
    NoRestart = switches.NoRestart;
    UsageRequested = switches.Usage;
    LogFileName = switches.LogFile;
    return read;
}

std::string UsageText() {
    return "Setup [/quiet | /passive] [/norestart] [/log=文件] [/DIR=目录] [/GROUP=程序组]\r\n\r\n"
           "/quiet\t不显示任何窗口，不提问\r\n"
           "/passive\t只显示背景和进度窗口，不提问\r\n"
           "/norestart\t从不重新启动计算机\r\n"
           "/log=文件\t把安装日志写入文件\r\n"
           "/DIR=目录\t安装目录\r\n"
           "/GROUP=程序组\t程序组\r\n\r\n"
           "退出代码: 0 成功, 3010 成功但需要重新启动, 1602 用户取消, 1603 失败, "
           "1619 缺少安装数据, 1620 安装数据已破损, 1633 不支持这个Windows版本, 1639 命令行无效";
}

namespace {

void CheckHeaderVersion() {
    const TSetupHeader &h = SetupData.Header;
    const uint16_t minHalf = static_cast<uint16_t>(IsNT ? h.MinVersion >> 16 : h.MinVersion);
    const uint16_t limitHalf = static_cast<uint16_t>(IsNT ? h.LimitVersion >> 16 : h.LimitVersion);
    switch (CheckVersionRange(h.MinVersion, h.LimitVersion)) {
    case 1:
        AbortWithMessage(IsNT ? "这个程序不能运行于Windows NT." : "这个程序必须运行于Windows NT.",
                         ecWrongWindows);
    case 2:
        AbortWithMessage(
            FormatText(IsNT ? "这个程序要求Windows NT版本%s或更新。" : "这个程序要求Windows版本%s或更新。",
                       FormatVersion(minHalf).c_str()),
            ecWrongWindows);
    case 3:
        AbortWithMessage(FormatText(IsNT ? "这个程序不能安装到比Windows NT %s更新的版本中。"
                                         : "这个程序不能安装到比Windows %s更新的版本中。",
                                    FormatVersion(limitHalf).c_str()),
                         ecWrongWindows);
    }
}

// Reads the header and everything after it, keeping only the entries meant for this Windows.
void ReadSetupData() {
    std::string fileName = SlFileName;
    if (fileName.empty()) {
        fileName = AddBackslash(SourceDir) + "SETUP.0";
        if (!FileExists(fileName))
            AbortWithMessage("安装目录缺少 SETUP.0文件。请纠正错误或索取一个新的程序拷贝。",
                             ecSetupDataMissing);
    }
    StartUpExitCode = ecSetupDataMissing;
    TFileInputStream file(fileName);
    StartUpExitCode = ecSetupDataDamaged;
    file.SetDataEnd(SetupDataEnd(file.Size(), SetupDataOffset, FileDataOffset));
    file.Seek(SetupDataOffset);
    // A file too short to hold the signature is as unusable as one with a wrong signature.
    char signature[sizeof(SetupSignature)] = {};
    const size_t got = file.Read(signature, sizeof(signature));
    if (got != sizeof(signature) || std::memcmp(signature, SetupSignature, sizeof(signature)) != 0)
        AbortWithMessage("安装程序文件已经破损，或与这个安装版本不兼容。请纠正错误或索取一个新的程序拷贝。",
                         ecSetupDataDamaged);
    try {
        ReadEntry(file, SetupData.Header);
        CheckHeaderVersion();
        NeedsRestart = (SetupData.Header.Options & hoRestartAlways) != 0;
        ReadSetupDataAfterHeader(file, SetupData, [](uint32_t minVersion, uint32_t limitVersion) {
            return CheckVersionRange(minVersion, limitVersion) == 0;
        });
        NeedGroup = !SetupData.IconEntries.empty() ||
                    ((SetupData.Header.Options & hoUninstallable) &&
                     ((SetupData.Header.Options & hoAlwaysUninstallIcon) || !UsingWindows4()));
    } catch (const EZlibDataError &) {
        AbortWithMessage("安装程序文件已经破损。请索取一个新的程序拷贝。", ecSetupDataDamaged);
    }
}

// A system directory outside the Windows directory may be a read-only network share; the installer
// then puts system files in the Windows directory instead.
bool SystemDirWritable() {
    try {
        std::string probe;
        CreateUniqueFile(SystemDir, ".tmp", probe).Reset();
        return DeleteFileA(probe.c_str()) != 0;
    } catch (const Exception &) {
        return false;
    }
}

void FindStandardDirectories() {
    WinDir = GetWinDir();
    SystemDir = GetSystemDir();
    if (SystemDir.compare(0, WinDir.size(), WinDir) != 0 && !SystemDirWritable())
        SystemDir = WinDir;

    if (IsNT)
        SystemDrive = GetEnv("SystemDrive");
    if (SystemDrive.empty())
        SystemDrive = DriveOf(WinDir);
    if (SystemDrive.empty())
        SystemDrive = "C:";

    ProgramFilesDir = GetProgramFilesPath();
    if (ProgramFilesDir.empty())
        ProgramFilesDir = SystemDrive + "\\Program Files";
    CommonFilesDir = GetCommonFilesPath();
    if (CommonFilesDir.empty())
        CommonFilesDir = AddBackslash(ProgramFilesDir) + "Common Files";

    if (UsingWindows4()) {
        static const int userIds[sfCount] = {CSIDL_DESKTOPDIRECTORY, CSIDL_STARTMENU, CSIDL_PROGRAMS,
                                             CSIDL_STARTUP,          CSIDL_SENDTO,    CSIDL_FONTS};
        static const int commonIds[sfCount] = {
            CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_COMMON_STARTMENU, CSIDL_COMMON_PROGRAMS,
            CSIDL_COMMON_STARTUP,          CSIDL_SENDTO,           CSIDL_FONTS};
        for (int col = 0; col < sfCount; ++col) {
            UserShellFolders[col] = RemoveBackslashUnlessRoot(GetShellFolderPath(userIds[col]));
            std::string common = IsAdmin ? GetShellFolderPath(commonIds[col]) : std::string();
            if (common.empty())
                common = GetShellFolderPath(userIds[col]);
            CommonShellFolders[col] = RemoveBackslashUnlessRoot(common);
        }
    }
    FontsDir = UserShellFolders[sfFonts].empty() ? SystemDir : UserShellFolders[sfFonts];
}

void CreateTempDir() {
    // An elevated run's files must not be reachable for the same user's unelevated programs, which
    // may write to the user's temporary folder and so to whatever inherits its access rights.
    std::optional<TPrivateAccess> access;
    if (IsNT && IsAdmin)
        access.emplace();
    for (int attempt = 0;; ++attempt) {
        const std::string dir = GenerateUniqueName(GetTempDir(), ".tmp");
        if (CreateDirectoryA(dir.c_str(), access ? access->Get() : nullptr)) {
            TempDir = dir;
            return;
        }
        // Taken since the name was chosen (by a link the existence test cannot see, say): the next.
        if (GetLastError() != ERROR_ALREADY_EXISTS || attempt == 100)
            throw Exception(FormatText("安装程序不能建立目录\"%s\"", dir.c_str()));
    }
}

} // namespace

void StartUp() {
    if (RunningOnWin32s())
        AbortWithMessage("这个程序不能运行于Win32s.", ecWrongWindows);
    IsAdmin = AdminTest();
    Randomize();
    // An error that escapes a phase ends the program with the phase's code.
    StartUpExitCode = ecBadCommandLine;
    ReadCommandLine();
    ReadSetupData();
    StartUpExitCode = ecFailed;
    TotalBytes = 0;
    for (const auto &file : SetupData.FileEntries)
        TotalBytes += file.ExpandedSize;
    FindStandardDirectories();
    CreateTempDir();
}
