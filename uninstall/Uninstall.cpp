// The program entry of Uninstall.exe, installed as unins###.exe beside its log unins###.dat. Started
// by the user, it checks the log, asks, and hands over to a copy of itself in the temporary folder
// (see SelfRemove.h), which takes the installation back, removes the uninstaller and says what
// happened.
#include "common/CmnFunc.h"
#include "common/CmnFunc2.h"
#include "common/Exceptions.h"
#include "common/Handles.h"
#include "common/InstFunc.h"
#include "common/SysDll.h"
#include "ui/Application.h"
#include "undo/Undo.h"
#include "uninstall/SelfRemove.h"
#include "uninstall/UninstallForm.h"
#include "uninstall/UninstallLog.h"

#include <windows.h>

#include <exception>

namespace {

const char *const Caption = "反安装";

enum : int { ExitRemoved = 0, ExitRefused = 1, ExitItemsLeft = 2 };

void AlreadyRunning() {
    MsgBox("这个程序的反安装程序已经在运行中。", Caption, mkError, MB_OK);
}

std::string List(const std::vector<std::string> &items) {
    std::string text;
    for (const std::string &item : items)
        text += "\r\n" + item;
    return text;
}

// The closing message: removed completely, or what was left and why, and whether to restart.
int ReportOutcome(const std::string &appName, const TUndoLeftovers &leftovers,
                  const TRemovalReport &removal) {
    const bool complete =
        leftovers.KeptSharedFiles.empty() && removal.Left.empty() && removal.AtRestart.empty();
    if (complete) {
        MsgBox(FormatText("%s 已顺利地从您的计算机中删除。", appName.c_str()), Caption, mkInformation, MB_OK);
        return ExitRemoved;
    }
    std::string text = FormatText("%s 已从您的计算机中删除，但留下了以下项目。", appName.c_str());
    if (!leftovers.KeptSharedFiles.empty())
        text += "\r\n\r\n按您的选择保留的共享文件:" + List(leftovers.KeptSharedFiles);
    if (!removal.Left.empty())
        text +=
            "\r\n\r\n未能删除的项目（正在使用，或目录不是空的），您可以手动删除它们:" + List(removal.Left);
    if (!removal.AtRestart.empty())
        text += "\r\n\r\n正在使用、将在重新启动计算机后删除的项目:" + List(removal.AtRestart) +
                "\r\n\r\n要完成反安装，必须重新启动您的计算机。";
    MsgBox(text, Caption, removal.Left.empty() ? mkInformation : mkError, MB_OK);
    return ExitItemsLeft;
}

// The user's start: everything is checked and confirmed before anything changes.
int FirstPhase() {
    const std::string exeFile = NewParamStr(0);
    const std::string logFile = LogFileFor(exeFile);
    TLogMutex mutex;
    if (!mutex.Create(logFile)) {
        AlreadyRunning();
        return ExitRefused;
    }
    TUndoChanges log;
    if (!LoadCheckedLog(logFile, log))
        return ExitRefused;
    if (MsgBox(FormatText("您确定要从您的计算机中完全删除 %s 及其所有组件吗?", log.AppName.c_str()), Caption,
               mkConfirmation, MB_YESNO) != IDYES)
        return ExitRefused;
    StartHelperCopy(exeFile, mutex.Get());
    return ExitRemoved;
}

// The copy in the temporary folder: waits for the original, then does the work.
int SecondPhase(const THelperArgs &args) {
    TLogMutex mutex;
    if (args.Mutex)
        mutex.Adopt(args.Mutex);
    if (args.OriginalProcess) {
        const TKernelHandle original(args.OriginalProcess);
        WaitForSingleObject(original.Get(), 30000);
    }
    const std::string logFile = LogFileFor(args.Original);
    // Started by hand, without the original's mutex.
    if (!args.Mutex && !mutex.Create(logFile)) {
        AlreadyRunning();
        return ExitRefused;
    }
    // Read again: this process is the one that acts on it.
    TUndoChanges log;
    if (!LoadCheckedLog(logFile, log))
        return ExitRefused;

    TUninstallForm form(log.AppName);
    form.Show();
    Application.ProcessMessages();
    log.OnRecordDone = [&](size_t done, size_t total) {
        form.ShowProgress(done, total);
        Application.ProcessMessages();
    };
    form.ShowProgress(0, log.Count());
    log.PerformUndo(umUninstall);

    TRemovalReport removal;
    std::vector<std::string> files = log.Leftovers.FilesInUse;
    files.push_back(args.Original);
    files.push_back(logFile);
    RemoveFilesNowOrAtRestart(files, removal);
    // The folders the replay could not remove yet: the application's own held the uninstaller.
    RemoveDirsNowOrAtRestart(log.Leftovers.Dirs, removal);
    // Other recorded folders stay when they still hold something that is meant to stay (a shared file
    // still counted, a file never to be uninstalled); only the application's own folder is worth
    // naming, as it may hold the user's files.
    const std::string appDir = RemoveBackslashUnlessRoot(ExtractFilePath(args.Original));
    std::erase_if(removal.Left, [&](const std::string &item) {
        return DirExists(item) && lstrcmpiA(item.c_str(), appDir.c_str()) != 0;
    });
    form.Hide();
    const int outcome = ReportOutcome(log.AppName, log.Leftovers, removal);
    ScheduleOwnRemoval();
    return outcome;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Never load a DLL from the application folder or the temporary folder.
    RestrictDllSearch();
    Application.Title = Caption;
    // The copy's folder name must not be foreseeable.
    Randomize();
    try {
        // Shell notifications and the COM servers' unregistering need COM.
        TCoInitScope com;
        THelperArgs args;
        return ParseHelperArgs(args) ? SecondPhase(args) : FirstPhase();
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        Application.ShowException(e);
    }
    return ExitRefused;
}
