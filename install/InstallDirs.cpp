// The steps that prepare and close an installation: install-time deletions, the uninstall-time
// records, the directories, the uninstaller's names and the Uninstall key.
#include "install/Install.h"
#include "install/InstallFiles.h"

#include "common/CmnFunc2.h"
#include "common/Exceptions.h"
#include "common/Handles.h"
#include "common/InstFunc.h"
#include "common/InstallLog.h"
#include "startup/Main.h"
#include "startup/MainForm.h"

#include <shlobj.h>
#include <windows.h>

namespace {

const char *const UninstallKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The predefined root handle as a 32-bit number, for the undo record's parameter.
uint32_t RootKeyParam(HKEY root) {
    return static_cast<uint32_t>(reinterpret_cast<ULONG_PTR>(root));
}

// The length counts the terminating null, as REG_SZ data needs.
bool SetStringValue(HKEY key, const char *name, const std::string &value) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

} // namespace

// Each path is expanded before use, and an unknown delete kind is skipped.
void TInstaller::ProcessInstallDeleteEntries() {
    for (const TSetupDeleteEntry &entry : SetupData.InstallDeleteEntries) {
        const std::string path = ExpandConstants(entry.DeletePath);
        LogFmt("删除: %s", path.c_str());
        switch (entry.DeleteKind) {
        case dkDeleteFiles:
            DelTree(path, false, true, nullptr, {}, false);
            break;
        case dkDeleteFilesAndSubdirs:
            DelTree(path, false, true, nullptr, {}, true);
            break;
        case dkDeleteDirIfEmpty:
            DelTree(path, true, false, nullptr, {}, false);
            break;
        default:
            break;
        }
    }
}

void TInstaller::RecordUninstallDeleteEntries() {
    // Newest first at uninstall time, so the uninstaller meets them in list order.
    for (auto entry = SetupData.UninstallDeleteEntries.rbegin();
         entry != SetupData.UninstallDeleteEntries.rend(); ++entry) {
        // Every kind is marked uninstall-only. An unknown kind leaves the switch through continue
        // and is not recorded.
        uint32_t param;
        switch (entry->DeleteKind) {
        case dkDeleteFiles:
            param = udtUninstallOnly | udtDeleteFiles;
            break;
        case dkDeleteFilesAndSubdirs:
            param = udtUninstallOnly | udtDeleteFiles | udtDeleteSubdirs;
            break;
        case dkDeleteDirIfEmpty:
            param = udtUninstallOnly | udtIsDir;
            break;
        default:
            continue;
        }
        UndoLog.Add(undoDeleteTree, param, {ExpandConstants(entry->DeletePath)});
    }
}

// Recursion creates and records the missing parents before dir itself. Since the undo log is
// replayed newest first, a child directory is taken back before its parent. For example, with
// C:\Apps existing, C:\Apps\Demo\Data creates and records Demo, then Data.
void TInstaller::CreateDirTree(const std::string &dir, unsigned options) {
    std::string path = RemoveBackslash(dir);
    // Stops at an empty path, a bare drive such as C: or a path still ending in a backslash, so
    // roots are never created or recorded.
    if (path.empty() || path.back() == ':' || path.back() == '\\')
        return;
    if (DirExists(path)) {
        if (!(options & cdRecordExisting))
            return;
    } else {
        // Parents drop cdRecordExisting, so an existing parent is left unrecorded and only new
        // parents are recorded.
        CreateDirTree(ExtractFilePath(path), options & ~cdRecordExisting);
        // The absolute form is what is created, logged, notified and recorded.
        path = ExpandFileName(path);
        if (!CreateDirectoryA(path.c_str(), nullptr)) {
            LogError("建立目录 " + path, GetLastError());
            throw Exception(FormatText("安装程序不能建立目录\"%s\"", path.c_str()));
        }
        LogFmt("建立目录: %s", path.c_str());
        if (options & cdNotifyShell) {
            // The new directory is announced, then its parent is refreshed with a flush.
            SHChangeNotify(SHCNE_MKDIR, SHCNF_PATHA, path.c_str(), nullptr);
            SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA | SHCNF_FLUSH,
                           RemoveBackslashUnlessRoot(ExtractFilePath(path)).c_str(), nullptr);
        }
    }
    // A directory to remove at exit is never recorded in the undo log, even when this run created
    // it.
    if (options & cdDeleteAfterInstall)
        DirsToRemoveAtExit.push_back(path);
    else if (!(options & cdNoUninstall))
        UndoLog.Add(undoDeleteTree, udtIsDir | (options & cdNotifyShell ? udtNotifyShell : 0), {path});
}

void TInstaller::CreateDirectories() {
    // With no options, AppDir is recorded only when this run creates it.
    CreateDirTree(AppDir, 0);
    for (const TSetupDirEntry &entry : SetupData.DirEntries) {
        unsigned options = 0;
        if (entry.Options & doNeverUninstall)
            options |= cdNoUninstall;
        if (entry.Options & doUninstallAlways)
            options |= cdRecordExisting;
        if (entry.Options & doDeleteAfterInstall)
            options |= cdDeleteAfterInstall;
        CreateDirTree(ExpandConstants(entry.DirName), options);
    }
}

void TInstaller::ChooseUninstallerFilenames() {
    // Tries unins000 to unins999 in AppDir and takes the first number that has no file of its
    // name.
    for (int i = 0; i <= 999; ++i) {
        const std::string base = AddBackslash(AppDir) + FormatText("unins%03d", i);
        State.UninstallExeFilename = base + ".exe";
        State.UninstallDataFilename = base + ".dat";
        // Anything of the name, whatever its extension, keeps the number from being used.
        WIN32_FIND_DATAA found;
        if (TFindHandle(FindFirstFileA((base + ".*").c_str(), &found)))
            continue;
        // Never opens a file that appeared meanwhile: such a number counts as taken as well.
        const TFileHandle file(CreateFileA(State.UninstallDataFilename.c_str(), GENERIC_WRITE, 0, nullptr,
                                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            const DWORD code = GetLastError();
            if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
                continue;
            throw EInOutError(FormatText("安装程序不能建立文件\"%s\": %s",
                                         State.UninstallDataFilename.c_str(), SysErrorMessage(code).c_str()),
                              static_cast<int>(code));
        }
        // The new, empty .dat file is marked so that a rollback deletes it; the handle closes at
        // the end of the scope.
        State.UninstallDataCreated = true;
        // An administrator will replay this log: the same user's unelevated programs must not write it.
        if (IsNT && UndoLog.AdminInstall)
            ProtectForAdministrators(State.UninstallDataFilename);
        LogFmt("反安装程序: %s, 反安装日志: %s", State.UninstallExeFilename.c_str(),
               State.UninstallDataFilename.c_str());
        return;
    }
    // Reached only when all 1000 numbers are taken.
    throw Exception("不能在目标目录建立文件， 因为它包含太多的文件");
}

std::string TInstaller::UninstallKeyName(int n) {
    return FormatText("%s_is%d", SetupData.Header.AppDisplayName.c_str(), n);
}

bool TInstaller::CreateUninstallRegKey() {
    // Before Windows 4 no key is made, and RunSteps records false.
    if (!UsingWindows4())
        return false;
    // An administrator's key goes under HKEY_LOCAL_MACHINE, anyone else's under HKEY_CURRENT_USER.
    const HKEY root = IsAdmin ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    // Without the right to add a subkey there is no Uninstall key, and the uninstall icon stands in.
    TRegKey uninstallKey;
    if (RegCreateKeyExA(root, UninstallKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_QUERY_VALUE | KEY_CREATE_SUB_KEY, nullptr, uninstallKey.Put(),
                        nullptr) != ERROR_SUCCESS)
        return false;
    const bool replace = (SetupData.Header.Options & hoReplaceUninstallKey) != 0;
    // Finds the first free number. Without replace, when _is1 and _is2 are present, the new key is
    // _is3. With replace, each key found is deleted as the loop passes it, and the new key is
    // _is1.
    int n = 1;
    for (;; ++n) {
        TRegKey existing;
        if (RegOpenKeyExA(uninstallKey.Get(), UninstallKeyName(n).c_str(), 0, KEY_QUERY_VALUE,
                          existing.Put()) != ERROR_SUCCESS)
            break;
        // The open handle is closed before the key is deleted.
        existing.Reset();
        if (replace)
            RegDeleteKeyIncludingSubkeys(uninstallKey.Get(), UninstallKeyName(n));
    }
    if (replace)
        n = 1;
    const std::string path = std::string(UninstallKeyPath) + "\\" + UninstallKeyName(n);
    // The full name is used only in the log and in error messages.
    const std::string fullName = RootKeyNames(root) + "\\" + path;
    TRegKey key;
    if (RegCreateKeyExA(uninstallKey.Get(), UninstallKeyName(n).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, key.Put(), nullptr) != ERROR_SUCCESS)
        throw Exception(FormatText("建立注册表键 %s 出错", fullName.c_str()));
    // Recorded before its values are written, so that a key left half-written is still taken back.
    UndoLog.Add(undoRegKeyTree, RootKeyParam(root), {path});
    LogFmt("注册表: 建立键 %s", fullName.c_str());
    // A failed value raises after the key was recorded, so the rollback removes it.
    if (!SetStringValue(key.Get(), "DisplayName", SetupData.Header.AppDisplayName) ||
        !SetStringValue(key.Get(), "UninstallString", AddQuotes(State.UninstallExeFilename)))
        throw Exception(FormatText("写入注册表键 %s 出错", fullName.c_str()));
    return true;
}

// rnNoWait becomes urpNoWait. The file name, parameters and working directory are expanded now,
// with the values of this installation.
void TInstaller::RecordUninstallRunEntries() {
    // Newest first at uninstall time, so the uninstaller runs them in list order.
    for (auto entry = SetupData.UninstallRunEntries.rbegin(); entry != SetupData.UninstallRunEntries.rend();
         ++entry)
        UndoLog.Add(undoRunProgram, entry->Options & rnNoWait ? urpNoWait : 0,
                    {ExpandConstants(entry->Filename), ExpandConstants(entry->Parameters),
                     ExpandConstants(entry->WorkingDir)});
}
