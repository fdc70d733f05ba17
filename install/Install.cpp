/*
 * Runs the installation and takes it back when it fails. Run resets the shared state, sets the
 * gauge's maximum and runs the steps in their fixed order, with a cancel point after most of them.
 * Any raised error except the silent abort is logged and shown; then the uninstaller's files are
 * deleted and the undo log is replayed in rollback mode. A run that reaches the end marks itself
 * completed and clears the log, so nothing is taken back.
 */
#include "install/Install.h"

#include "common/CmnFunc.h"
#include "common/Exceptions.h"
#include "common/InstallLog.h"
#include "common/UserHost.h"
#include "startup/Main.h"

TInstaller::TInstaller(TInstallProgress &progress) : Progress(progress) {
    // Reads the global setup data and admin flag, so both must be ready before an installer is
    // made.
    UndoLog.AppName = SetupData.Header.AppName;
    UndoLog.AdminInstall = IsAdmin ? 1 : 0;
}

int64_t TInstaller::ProgressMaximum() {
    // For example, two icons, files of 5000 and 3000 compressed bytes and some INI entries give
    // 2000 + 8000 + 1000 = 11000 units.
    int64_t units = 1000 * static_cast<int64_t>(SetupData.IconEntries.size());
    for (const TSetupFileEntry &file : SetupData.FileEntries)
        units += file.CompressedSize;
    if (!SetupData.IniEntries.empty())
        units += 1000;
    if (!SetupData.RegistryEntries.empty())
        units += 1000;
    return units;
}

void TInstaller::ProcessEvents() {
    if (OnProcessEvents)
        OnProcessEvents(++CancelPoints);
    // Messages are handled only while no cancel is pending. The second test catches a cancel set
    // either by the callback or by a message handled here.
    if (!CancelRequested)
        UserHost().ProcessMessages();
    if (CancelRequested) {
        Log("用户取消了安装");
        throw EAbort();
    }
}

void TInstaller::RunSteps() {
    const bool uninstallable = (SetupData.Header.Options & hoUninstallable) != 0;
    Log("步骤: 安装前删除");
    ProcessInstallDeleteEntries();
    ProcessEvents();
    RecordUninstallDeleteEntries();
    ProcessEvents();
    Step("正在建立目录...");
    CreateDirectories();
    ProcessEvents();
    if (uninstallable) {
        ChooseUninstallerFilenames();
        State.UninstallRegKeyCreated = CreateUninstallRegKey();
    }
    Step("正在文件解压...");
    CopyFiles();
    Progress.SetFilename("");
    ProcessEvents();
    if (!NoIcons && NeedGroup) {
        Step("正在建立程序图标...");
        CreateIcons();
    }
    ProcessEvents();
    if (SetupData.Header.IniEntryCount != 0) {
        Step("正在建立 INI 文件...");
        CreateIniEntries();
        ProcessEvents();
    }
    if (SetupData.Header.RegistryEntryCount != 0) {
        Step("正在建立注册表项目...");
        CreateRegistryEntries();
        ProcessEvents();
    }
    if (uninstallable) {
        Step("正在保存反安装信息...");
        RecordUninstallRunEntries();
        if (SetupData.Header.Options & hoHasAppDir)
            UndoLog.AppDir = AppDir;
        UndoLog.SaveToFile(State.UninstallDataFilename);
    }
    // Marked before the log is cleared, because Run skips the rollback only when this flag is set.
    State.InstallCompleted = true;
    UndoLog.Clear();
    Log("安装完成");
}

void TInstaller::Step(const std::string &status) {
    Log("步骤: " + status);
    Progress.SetStatus(status);
}

bool TInstaller::Run() {
    State = TInstallState{};
    Progress.SetProgressMax(ProgressMaximum());
    try {
        RunSteps();
        return true;
    } catch (const Exception &error) {
        // EAbort, the silent abort, is neither logged nor shown; it goes straight to the rollback.
        if (!dynamic_cast<const EAbort *>(&error)) {
            LogError("", error);
            UserHost().ReportError(error);
            MsgBox("安装程序不能完成。\r\n\r\n请纠正错误然后再运行安装程序。", "", mkCriticalError, MB_OK);
        }
    } catch (const std::bad_alloc &error) {
        // Out of memory is an error like any other here: the machine must still be put back.
        LogError("", error);
        UserHost().ReportError(error);
    }
    // The uninstaller's files are deleted according to their own flags, then the undo log takes
    // back every recorded change.
    if (!State.InstallCompleted) {
        Log("回滚: 撤消所有更改");
        if (State.UninstallExeCreated)
            DeleteFileA(State.UninstallExeFilename.c_str());
        if (State.UninstallDataCreated)
            DeleteFileA(State.UninstallDataFilename.c_str());
        UndoLog.PerformUndo(umRollback);
        Log("回滚结束");
    }
    return false;
}

// Any answer other than Retry or Ignore raises the silent abort.
bool AbortRetryIgnoreMsgBox(const std::string &text, const std::string &instruction) {
    switch (MsgBox(text + "\r\n\r\n" + instruction, "", mkError, MB_ABORTRETRYIGNORE)) {
    case IDRETRY:
        return false;
    case IDIGNORE:
        return true;
    default:
        throw EAbort();
    }
}
