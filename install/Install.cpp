#include "install/Install.h"

#include "common/CmnFunc.h"
#include "common/Exceptions.h"
#include "common/UserHost.h"
#include "startup/Main.h"

TInstaller::TInstaller(TInstallProgress &progress) : Progress(progress) {
    UndoLog.AppName = SetupData.Header.AppName;
    UndoLog.AdminInstall = IsAdmin ? 1 : 0;
}

int64_t TInstaller::ProgressMaximum() {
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
    if (CancelRequested)
        throw EAbort();
    UserHost().ProcessMessages();
    if (CancelRequested)
        throw EAbort();
}

void TInstaller::RunSteps() {
    const bool uninstallable = (SetupData.Header.Options & hoUninstallable) != 0;
    ProcessInstallDeleteEntries();
    ProcessEvents();
    RecordUninstallDeleteEntries();
    ProcessEvents();
    Progress.SetStatus("正在建立目录...");
    CreateDirectories();
    ProcessEvents();
    if (uninstallable) {
        ChooseUninstallerFilenames();
        State.UninstallRegKeyCreated = CreateUninstallRegKey();
    }
    Progress.SetStatus("正在文件解压...");
    CopyFiles();
    Progress.SetFilename("");
    ProcessEvents();
    if (!NoIcons && NeedGroup) {
        Progress.SetStatus("正在建立程序图标...");
        CreateIcons();
    }
    ProcessEvents();
    if (SetupData.Header.IniEntryCount != 0) {
        Progress.SetStatus("正在建立 INI 文件...");
        CreateIniEntries();
        ProcessEvents();
    }
    if (SetupData.Header.RegistryEntryCount != 0) {
        Progress.SetStatus("正在建立注册表项目...");
        CreateRegistryEntries();
        ProcessEvents();
    }
    if (uninstallable) {
        Progress.SetStatus("正在保存反安装信息...");
        RecordUninstallRunEntries();
        if (SetupData.Header.Options & hoHasAppDir)
            UndoLog.AppDir = AppDir;
        UndoLog.SaveToFile(State.UninstallDataFilename);
    }
    State.InstallCompleted = true;
    UndoLog.Clear();
}

bool TInstaller::Run() {
    State = TInstallState{};
    Progress.SetProgressMax(ProgressMaximum());
    try {
        RunSteps();
        return true;
    } catch (const Exception &error) {
        if (!dynamic_cast<const EAbort *>(&error)) {
            UserHost().ReportError(error);
            MsgBox("安装程序不能完成。\r\n\r\n请纠正错误然后再运行安装程序。", "", mkCriticalError, MB_OK);
        }
    } catch (const std::bad_alloc &error) {
        // Out of memory is an error like any other here: the machine must still be put back.
        UserHost().ReportError(error);
    }
    if (!State.InstallCompleted) {
        if (State.UninstallExeCreated)
            DeleteFileA(State.UninstallExeFilename.c_str());
        if (State.UninstallDataCreated)
            DeleteFileA(State.UninstallDataFilename.c_str());
        UndoLog.PerformUndo(umRollback);
    }
    return false;
}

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
