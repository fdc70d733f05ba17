// The program entry of Uninstall.exe, installed as unins###.exe beside its log unins###.dat. Started
// by the user, it checks the log, asks, and hands over to a copy of itself in the temporary folder
// (see SelfRemove.h), which takes the installation back, removes the uninstaller and says what
// happened. /quiet and /passive (common/RunSwitches.h) ask nothing and show no message; the original
// then waits for the copy's exit code and ends with it. /log=FILE writes the install log, the
// original's lines first, then the copy's.
#include "common/CmnFunc.h"
#include "common/CmnFunc2.h"
#include "common/Exceptions.h"
#include "common/Handles.h"
#include "common/InstFunc.h"
#include "common/InstallLog.h"
#include "common/RunSwitches.h"
#include "common/SysDll.h"
#include "common/UserHost.h"
#include "ui/Application.h"
#include "undo/Undo.h"
#include "uninstall/SelfRemove.h"
#include "uninstall/UninstallForm.h"
#include "uninstall/UninstallLog.h"

#include <windows.h>

#include <exception>
#include <optional>

namespace {

const char *const Caption = "反安装";

void AlreadyRunning() {
    MsgBox("这个程序的反安装程序已经在运行中。", Caption, mkError, MB_OK);
}

std::string List(const std::vector<std::string> &items) {
    std::string text;
    for (const std::string &item : items)
        text += "\r\n" + item;
    return text;
}

void LogEach(const char *what, const std::vector<std::string> &items) {
    for (const std::string &item : items)
        LogFmt("%s: %s", what, item.c_str());
}

// What was left, in the log and, with someone at the screen, in the closing message: removed
// completely, or what was left and why, and whether to restart.
int ReportOutcome(const std::string &appName, const TUndoLeftovers &leftovers,
                  const TRemovalReport &removal) {
    LogEach("按选择保留的共享文件", leftovers.KeptSharedFiles);
    LogEach("未能删除", removal.Left);
    LogEach("重新启动后删除", removal.AtRestart);
    const int exitCode = removal.AtRestart.empty() ? ecSuccess : ecRestartNeeded;
    if (RunningUnattended())
        return exitCode;
    const bool complete =
        leftovers.KeptSharedFiles.empty() && removal.Left.empty() && removal.AtRestart.empty();
    if (complete) {
        MsgBox(FormatText("%s 已顺利地从您的计算机中删除。", appName.c_str()), Caption, mkInformation, MB_OK);
        return exitCode;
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
    return exitCode;
}

void LogStartUpFacts(const std::string &logFile) {
    LogFmt("命令行: %s", GetCommandLineA());
    const DWORD version = GetVersion();
    LogFmt("Windows %lu.%lu (%s), 代码页 %u, %s", version & 0xFFu, (version >> 8) & 0xFFu,
           UsingWinNT() ? "NT" : "95", GetACP(), IsAdminLoggedOn() ? "管理员权限" : "没有管理员权限");
    LogFmt("反安装日志: %s", logFile.c_str());
}

// The switches for the copy, each a parameter of its own; the log's name made absolute, as the copy
// runs in another folder.
std::string SwitchesForCopy(const TRunSwitches &switches) {
    std::string text;
    if (switches.Mode == rmQuiet)
        text += " /quiet";
    else if (switches.Mode == rmPassive)
        text += " /passive";
    if (!switches.LogFile.empty()) {
        char full[MAX_PATH];
        const DWORD length = GetFullPathNameA(switches.LogFile.c_str(), MAX_PATH, full, nullptr);
        std::string param = "/log=";
        param.append(length && length < MAX_PATH ? full : switches.LogFile.c_str());
        text.append(1, ' ').append(AddQuotes(param));
    }
    return text;
}

// The user's start: everything is checked and confirmed before anything changes. The install log is
// closed before the copy starts, which writes on in the same file.
int FirstPhase(const TRunSwitches &switches, std::optional<TInstallLogFile> &installLog) {
    const std::string exeFile = NewParamStr(0);
    const std::string logFile = LogFileFor(exeFile);
    LogStartUpFacts(logFile);
    TLogMutex mutex;
    if (!mutex.Create(logFile)) {
        AlreadyRunning();
        return ecAlreadyRunning;
    }
    TUndoChanges log;
    if (const int refused = LoadCheckedLog(logFile, log))
        return refused;
    LogFmt("产品: %s", log.AppName.c_str());
    // An unattended run was asked for by whoever started it.
    if (!RunningUnattended() &&
        MsgBox(FormatText("您确定要从您的计算机中完全删除 %s 及其所有组件吗?", log.AppName.c_str()), Caption,
               mkConfirmation, MB_YESNO) != IDYES)
        return ecCancelled;
    installLog.reset();
    return StartHelperCopy(exeFile, mutex.Get(), SwitchesForCopy(switches), RunningUnattended());
}

// The copy in the temporary folder: does the work, then, once the original has ended, removes it.
int SecondPhase(THelperArgs &args, const TRunSwitches &switches) {
    TLogMutex mutex;
    if (args.Mutex)
        mutex.Adopt(args.Mutex);
    const std::string logFile = LogFileFor(args.Original);
    // Started by hand, without the original's mutex.
    if (!args.Mutex && !mutex.Create(logFile)) {
        AlreadyRunning();
        return ecAlreadyRunning;
    }
    // Read again: this process is the one that acts on it.
    TUndoChanges log;
    if (const int refused = LoadCheckedLog(logFile, log))
        return refused;

    std::optional<TUninstallForm> form;
    if (switches.Mode != rmQuiet) {
        form.emplace(log.AppName);
        form->Show();
        Application.ProcessMessages();
        log.OnRecordDone = [&](size_t done, size_t total) {
            form->ShowProgress(done, total);
            Application.ProcessMessages();
        };
        form->ShowProgress(0, log.Count());
    }
    log.PerformUndo(umUninstall);

    TRemovalReport removal;
    std::vector<std::string> files = log.Leftovers.FilesInUse;
    files.push_back(logFile);
    RemoveFilesNowOrAtRestart(files, removal);
    // The original's own file can only go once it has ended; a waiting original ends on this code.
    ReportToOriginal(args, removal.AtRestart.empty() ? ecSuccess : ecRestartNeeded);
    if (args.OriginalProcess) {
        const TKernelHandle original(args.OriginalProcess);
        WaitForSingleObject(original.Get(), 30000);
    }
    RemoveFilesNowOrAtRestart({args.Original}, removal);
    // The folders the replay could not remove yet: the application's own held the uninstaller.
    RemoveDirsNowOrAtRestart(log.Leftovers.Dirs, removal);
    // Other recorded folders stay when they still hold something that is meant to stay (a shared file
    // still counted, a file never to be uninstalled); only the application's own folder is worth
    // naming, as it may hold the user's files.
    const std::string appDir = RemoveBackslashUnlessRoot(ExtractFilePath(args.Original));
    std::erase_if(removal.Left, [&](const std::string &item) {
        return DirExists(item) && lstrcmpiA(item.c_str(), appDir.c_str()) != 0;
    });
    if (form)
        form->Hide();
    const int outcome = ReportOutcome(log.AppName, log.Leftovers, removal);
    ScheduleOwnRemoval();
    return outcome;
}

std::string UsageText() {
    return "unins000 [/quiet | /passive] [/log=文件]\r\n\r\n"
           "/quiet\t不显示任何窗口，不提问\r\n"
           "/passive\t只显示进度窗口，不提问\r\n"
           "/log=文件\t把反安装日志写入文件\r\n\r\n"
           "退出代码: 0 成功, 3010 成功但需要重新启动, 1602 用户取消, 1603 失败, "
           "1618 反安装程序已经在运行, 1619 缺少反安装日志文件, 1620 反安装日志文件已损坏, 1639 命令行无效";
}

int Run() {
    THelperArgs args;
    const bool helper = ParseHelperArgs(args);
    TRunSwitches switches;
    std::string badCommandLine;
    const bool switchesRead = ReadRunSwitches(helper ? args.FirstSwitch : 1, switches, badCommandLine);
    if (!switchesRead || switches.Usage) {
        if (switches.Mode != rmQuiet)
            ShowMessageBox(nullptr, switchesRead ? UsageText() : badCommandLine + "\r\n\r\n" + UsageText(),
                           Caption, MB_OK | (switchesRead ? MB_ICONINFORMATION : MB_ICONERROR));
        return switchesRead ? ecSuccess : ecBadCommandLine;
    }
    std::optional<TUnattendedHost> unattended;
    if (switches.Mode != rmNormal)
        unattended.emplace();
    std::optional<TInstallLogFile> installLog;
    if (!switches.LogFile.empty())
        installLog.emplace(switches.LogFile, helper);
    int exitCode = ecFailed;
    try {
        // Shell notifications and the COM servers' unregistering need COM.
        TCoInitScope com;
        exitCode = helper ? SecondPhase(args, switches) : FirstPhase(switches, installLog);
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        // A failed start of the copy comes after the original closed its log.
        if (!installLog && !switches.LogFile.empty())
            installLog.emplace(switches.LogFile, true);
        LogError("", e);
        if (!RunningUnattended())
            Application.ShowException(e);
    }
    if (helper)
        ReportToOriginal(args, exitCode);
    LogFmt("结束, 退出代码 %d", exitCode);
    return exitCode;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Never load a DLL from the application folder or the temporary folder.
    RestrictDllSearch();
    Application.Title = Caption;
    // The copy's folder name must not be foreseeable.
    Randomize();
    return Run();
}
