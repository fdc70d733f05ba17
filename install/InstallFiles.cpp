#include "install/InstallFiles.h"

#include <vector>

#include "common/CmnFunc.h"
#include "common/CmnFunc2.h"
#include "common/Exceptions.h"
#include "common/Handles.h"
#include "common/InstFunc.h"
#include "common/InstallLog.h"
#include "common/UserHost.h"
#include "common/SysDll.h"
#include "install/Install.h"
#include "install/InstallSource.h"
#include "startup/Main.h"
#include "startup/MainForm.h"

namespace {

const char *const FontsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Fonts";

const char *const NewerQuestion = "已存在的文件比将要安装的文件版本更新，建议您保持已存在的文件。\r\n\r\n"
                                  "您想保持已存在的文件吗?";
const char *const OverwriteQuestion = "%s\r\n文件已存在。\r\n\r\n您希望安装程序覆盖它吗?";
const char *const ReadOnlyQuestion =
    "已存在的文件被标记为只读。\r\n\r\n"
    "单击“重试”尝试清除只读设置然后再尝试，“忽略”放弃这个文件，或“中止”取消安装。";
const char *const FileInstruction = "单击“重试”再尝试，“忽略”放弃这个文件(不推荐), 或“中止”取消安装。";

uint64_t FileTimeValue(const FILETIME &time) {
    return static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

FILETIME ToFileTime(uint64_t value) {
    return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

// The temporary file's name and whether it still has to be deleted. Deletes it when the attempt
// ends by any path that has not handed it on (to the destination name or to the restart).
class TTempFile {
public:
    TTempFile() = default;
    TTempFile(const TTempFile &) = delete;
    TTempFile &operator=(const TTempFile &) = delete;
    ~TTempFile() { Delete(); }
    void Delete() {
        if (Exists)
            DeleteFileA(Name.c_str());
        Exists = false;
        Name.clear();
    }
    std::string Name;
    bool Exists = false;
};

// One entry of the file step: its working values, reset by every attempt.
class TFileCopy {
public:
    TFileCopy(TInstaller &installer, const TSetupFileEntry &entry, const TSetupFileLocationEntry &location)
        : Installer(installer), Entry(entry), Location(location) {}

    // Attempts until one succeeds or the user gives the file up.
    void Run();
    // Gauge units the extraction of the last attempt added; 0 when it did not get that far.
    int64_t Progressed = 0;

private:
    void Attempt();
    bool KeepExisting();
    enum TComparison { cmpReplace, cmpSame, cmpExistingNewer };
    TComparison CompareWithExisting() const;
    void Extract();
    void Replace();
    void RecordPlaced();
    void FinishPlacedOrKept();
    bool Has(uint16_t option) const { return (Entry.Options & option) != 0; }

    TInstaller &Installer;
    const TSetupFileEntry &Entry;
    const TSetupFileLocationEntry &Location;

    std::string Dest;
    bool Existed = false;
    TTempFile Temp;
    bool PendingRestart = false;
    uint32_t RecordParam = 0;
    std::string FontFile;
    std::string ErrorContext;
    std::string Source;
    const char *KeptBecause = "";
};

void TFileCopy::Run() {
    for (;;) {
        std::string errorText;
        try {
            Attempt();
            return;
        } catch (const EAbort &) {
            throw;
        } catch (const Exception &error) {
            errorText = error.Message;
            LogError(Dest + (ErrorContext.empty() ? "" : " " + ErrorContext), error);
        }
        Temp.Delete();
        if (errorText.empty())
            return;
        // A file that was extracted and then failed starts again with the gauge where it stood
        // before it, so that Retry does not count it twice.
        Installer.Progress.AddProgress(-Progressed);
        Progressed = 0;
        const std::string context = ErrorContext.empty() ? std::string() : ErrorContext + "\r\n\r\n";
        if (AbortRetryIgnoreMsgBox(Dest + "\r\n\r\n" + context + errorText, FileInstruction))
            return;
    }
}

void TFileCopy::Attempt() {
    ErrorContext.clear();
    RecordParam = 0;
    Progressed = 0;
    PendingRestart = false;
    FontFile.clear();
    Temp.Delete();
    Dest = Has(foIsUninstaller) ? Installer.State.UninstallExeFilename : ExpandConstants(Entry.DestName);
    Existed = FileExists(Dest);
    Installer.Progress.SetFilename(Dest);

    if (!Existed || !KeepExisting()) {
        Extract();
        Replace();
        RecordPlaced();
        LogFmt("文件: %s <- %s: %s", Dest.c_str(), Source.c_str(),
               PendingRestart ? "重新启动时替换"
               : Existed      ? "已替换"
                              : "已安装");
    } else {
        LogFmt("文件: %s: %s", Dest.c_str(), KeptBecause);
    }
    FinishPlacedOrKept();
}

// Whether an existing destination stays: by copy mode, version, time stamp, the user's answers and
// its read-only attribute.
bool TFileCopy::KeepExisting() {
    KeptBecause = "保留 (只在不存在时安装)";
    if (Entry.CopyMode == cmCopyIfAbsent)
        return true;
    ErrorContext = "当尝试读取已存在的文件时发生错误。";
    switch (CompareWithExisting()) {
    case cmpSame:
        KeptBecause = "保留 (版本相同)";
        return true;
    case cmpExistingNewer:
        KeptBecause = "保留 (已存在的文件更新)";
        if (Entry.CopyMode == cmCopyKeepNewer)
            return true;
        if (MsgBox(Dest + "\r\n\r\n" + NewerQuestion, "", mkError, MB_YESNO) == IDYES)
            return true;
        break;
    case cmpReplace:
        break;
    }
    KeptBecause = "保留 (不覆盖)";
    if (Has(foConfirmOverwrite)) {
        // Unattended, a file the publisher wants confirmed before it is overwritten stays as it is.
        const TUnattendedAnswer keep(IDNO);
        if (MsgBoxFmt("", mkConfirmation, MB_YESNO, OverwriteQuestion, Dest.c_str()) != IDYES)
            return true;
    }
    KeptBecause = "保留 (只读)";
    for (;;) {
        const DWORD attributes = GetFileAttributesA(Dest.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY))
            return false;
        // Unattended, a read-only file is given up rather than the installation.
        const TUnattendedAnswer keep(IDIGNORE);
        if (AbortRetryIgnoreMsgBox(Dest, ReadOnlyQuestion))
            return true;
        ErrorContext = "尝试更改已存在文件的属性时发生错误。";
        SetFileAttributesA(Dest.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
}

// The entry's version against the existing file's, and for equal versions the time stamps. Without
// both versions (or with CopyAlways) nothing is compared.
TFileCopy::TComparison TFileCopy::CompareWithExisting() const {
    VS_FIXEDFILEINFO info;
    if (Entry.CopyMode == cmCopyAlways || !Has(foHasVersionInfo) || !GetVersionNumbers(Dest, info))
        return cmpReplace;
    const uint64_t existing = static_cast<uint64_t>(info.dwFileVersionMS) << 32 | info.dwFileVersionLS;
    const uint64_t ours = static_cast<uint64_t>(Entry.FileVersionMS) << 32 | Entry.FileVersionLS;
    if (existing != ours)
        return existing > ours ? cmpExistingNewer : cmpReplace;
    if (!Has(foCompareTimestamps))
        return cmpSame;
    FILETIME utc, local;
    if (!GetFileDateTime(Dest, utc) || !FileTimeToLocalFileTime(&utc, &local))
        return cmpReplace;
    const uint64_t time = FileTimeValue(local);
    if (time == Entry.Timestamp)
        return cmpSame;
    return time > Entry.Timestamp ? cmpExistingNewer : cmpReplace;
}

// Extracts the data into an "is-" temporary file beside the destination.
void TFileCopy::Extract() {
    const std::string sourceFile = FileDataOffset != 0 ? SlFileName : FindSliceFilename(Location.FirstDisk);
    Source = sourceFile;
    ErrorContext = "尝试在目标目录建立文件时发生错误。";
    const std::string dir = ExtractFilePath(ExpandFileName(Dest));
    // Folders made for the temporary file are not recorded: they are not what was asked for.
    Installer.CreateDirTree(dir, cdNoUninstall);
    const TFileHandle file = CreateUniqueFile(dir, ".tmp", Temp.Name);
    Temp.Exists = true;

    ErrorContext = "当尝试读取源文件时发生错。";
    TFileSource source(sourceFile, Installer.OpenSlice);
    ErrorContext = "当尝试拷贝文件时发生错误。";
    source.Extract(Installer, Entry, Location, file.Get(), Progressed);

    const FILETIME local = ToFileTime(Entry.Timestamp);
    FILETIME utc;
    if (LocalFileTimeToFileTime(&local, &utc))
        SetFileTime(file.Get(), &utc, nullptr, &utc);
}

// Puts the temporary file in the destination's place, or queues that for the next restart when the
// existing file is in use.
void TFileCopy::Replace() {
    if (Existed) {
        ErrorContext = "尝试删除已存在文件时发生错误。";
        if (!DeleteFileA(Dest.c_str())) {
            const DWORD error = GetLastError();
            if (!Has(foReplaceOnRestart) ||
                (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION))
                throw InOutError(error);
            LogFmt("文件正在使用: %s (系统错误 %lu)", Dest.c_str(), error);
            ErrorContext = "重启替换失败。";
            NeedsRestart = true;
            RestartReplace(Temp.Name, Dest);
            PendingRestart = true;
            Temp.Exists = false; // it waits for the restart under its own name
        }
    }
    if (Entry.Attributes != 0) {
        const DWORD attributes = GetFileAttributesA(Temp.Name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES)
            SetFileAttributesA(Temp.Name.c_str(), attributes | Entry.Attributes);
    }
    if (!PendingRestart) {
        ErrorContext = "尝试更改目的目录的一个文件名时发生错误。";
        if (!MoveFileA(Temp.Name.c_str(), Dest.c_str()))
            RaiseLastInOutError();
        Temp.Exists = false;
        Temp.Name.clear();
        if (Has(foDeleteAfterInstall))
            FilesToDeleteAtExit.push_back(Dest);
    }
}

void TFileCopy::RecordPlaced() {
    if (!Entry.FontName.empty()) {
        InstallFont(Dest, Entry.FontName, FontFile, !PendingRestart);
        RecordParam |= udfFont;
    }
    ErrorContext.clear();
    if (Has(foIsUninstaller)) {
        // No record: the failure path deletes the uninstaller itself.
        Installer.State.UninstallExeCreated = true;
        if (IsNT && Installer.UndoLog.AdminInstall)
            ProtectForAdministrators(Dest);
    } else if (!Has(foNeverUninstall) && !Has(foSharedFile)) {
        if (Existed)
            RecordParam |= udfExistedBefore;
        if (Has(foRegisterServer))
            RecordParam |= udfRegisteredServer;
        Installer.UndoLog.Add(undoDeleteFile, RecordParam, {Dest, Temp.Name, Entry.FontName, FontFile});
    }
}

void TFileCopy::FinishPlacedOrKept() {
    // A shared file is counted and recorded before its registration, as any other file is recorded
    // before it: an Abort at the registration must take the file and its count back too.
    if (Has(foSharedFile) && UsingWindows4()) {
        ErrorContext.clear();
        IncrementSharedCount(Dest, Existed);
        RecordParam |= udfSharedFile;
        if (Has(foRegisterServer))
            RecordParam |= udfRegisteredServer;
        Installer.UndoLog.Add(undoDeleteFile, RecordParam, {Dest, Temp.Name, Entry.FontName, FontFile});
    }
    if (Has(foRegisterServer) && !PendingRestart) {
        ErrorContext.clear();
        RegisterServerDll(Dest);
    }
}

} // namespace

void TInstaller::CopyFiles() {
    CurSourceDir = SourceDir;
    const TScopeExit closeSlice([this] { OpenSlice.Close(); });
    for (size_t i = 0; i < SetupData.FileEntries.size(); ++i) {
        const TSetupFileEntry &entry = SetupData.FileEntries[i];
        // Without an uninstaller name (a setup that is not uninstallable) the uninstaller has no place.
        if ((entry.Options & foIsUninstaller) && State.UninstallExeFilename.empty()) {
            Progress.AddProgress(entry.CompressedSize);
            ProcessEvents();
            continue;
        }
        TFileCopy copy(*this, entry, SetupData.FileLocationEntries.at(i));
        copy.Run();
        // Every entry moves the gauge by exactly its compressed size.
        if (copy.Progressed == 0)
            Progress.AddProgress(entry.CompressedSize);
        ProcessEvents();
    }
}

std::string ExpandFileName(const std::string &path) {
    std::vector<char> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD length =
            GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (length == 0)
            return path;
        if (length < buffer.size())
            return std::string(buffer.data(), length);
        buffer.resize(length + 1);
    }
}

void InstallFont(const std::string &fileName, const std::string &fontName, std::string &fontFile, bool load) {
    fontFile = ExtractFilePath(fileName) == AddBackslash(FontsDir)
                   ? fileName.substr(ExtractFilePath(fileName).size())
                   : fileName;
    if (IsNT) {
        SetIniString("Fonts", fontName, fontFile, "");
    } else {
        TRegKey key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, FontsKey, 0, KEY_SET_VALUE, key.Put()) == ERROR_SUCCESS)
            RegSetValueExA(key.Get(), fontName.c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE *>(fontFile.c_str()),
                           static_cast<DWORD>(fontFile.size() + 1));
    }
    if (!load)
        return;
    while (AddFontResourceA(fontFile.c_str()) == 0) {
        if (AbortRetryIgnoreMsgBox(FormatText("%s failed; code %lu", "AddFontResource", GetLastError()),
                                   "单击“重试”再尝试，“忽略”放弃这个项目，或“中止”取消安装。"))
            return;
    }
    SendNotifyMessageA(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
}

void RegisterServerDll(const std::string &fileName) {
    for (;;) {
        int stage = 0;
        DWORD systemError = 0;
        HRESULT resultCode = 0;
        try {
            const TModule library = LoadDllByFullPath(fileName);
            if (!library) {
                systemError = GetLastError();
            } else {
                stage = 1;
                using TRegister = HRESULT(STDAPICALLTYPE *)();
                const auto registerServer = reinterpret_cast<TRegister>(
                    reinterpret_cast<void *>(GetProcAddress(library.Get(), "DllRegisterServer")));
                if (registerServer) {
                    stage = 2;
                    resultCode = registerServer();
                    if (SUCCEEDED(resultCode))
                        stage = 3;
                }
            }
        } catch (...) {
            // A C++ exception out of the library's code leaves the stage where it got to.
        }
        if (stage == 3)
            return;
        std::string detail;
        if (stage == 0)
            detail = FormatText("%s failed; code %lu", "LoadLibrary", systemError);
        else if (stage == 1)
            detail = "Dll注册服务出口找不到";
        else
            detail = FormatText("%s failed; code %ld", "DllRegisterServer", static_cast<long>(resultCode));
        if (AbortRetryIgnoreMsgBox(
                FormatText("%s\r\n不能注册 DLL/OCX. (%s)", fileName.c_str(), detail.c_str()),
                "单击“重试”再尝试，“忽略”坚持继续下去(不推荐), 或“中止”取消安装。"))
            return;
    }
}
