// The program entry of Setup.exe.
#include "common/CmnFunc.h"
#include "common/Exceptions.h"
#include "common/InstFunc.h"
#include "common/InstallLog.h"
#include "common/SysDll.h"
#include "common/UserHost.h"
#include "install/InstFnc2.h"
#include "program/SetupSteps.h"
#include "startup/Main.h"
#include "startup/MainForm.h"
#include "ui/Application.h"

#include <windows.h>

#include <exception>
#include <optional>

namespace {

void ShowOrLogError(const std::string &text) {
    Log("错误: " + text);
    if (!RunningUnattended())
        ShowErrorMessage(text);
}

// Runs an action and shows what escapes it in the top-level error box; false when it failed.
template <typename F> bool RunShowingErrors(F action) {
    try {
        action();
        return true;
    } catch (const EAbort &) {
        // Refusals have already shown their own message.
    } catch (const Exception &e) {
        ShowOrLogError(e.Message);
    } catch (const std::exception &e) {
        ShowOrLogError(e.what());
    }
    return false;
}

void LogStartUpFacts() {
    LogFmt("Windows %u.%u (%s), 代码页 %u, %s", WindowsVersion >> 8, WindowsVersion & 0xFFu,
           IsNT ? "NT" : "95", GetACP(), IsAdmin ? "管理员权限" : "没有管理员权限");
    LogFmt("安装来源: %s", SlFileName.empty() ? SourceDir.c_str() : SlFileName.c_str());
    LogFmt("产品: %s", SetupData.Header.AppName.c_str());
}

int Finish(int exitCode) {
    LogFmt("结束, 退出代码 %d", exitCode);
    return exitCode;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Setup programs are often started from a downloads folder: never load a DLL from there. Static
    // imports are Known DLLs only, so nothing has been taken from there before this point.
    RestrictDllSearch();

    Application.Title = "安装";
    std::string badCommandLine;
    const bool switchesRead = ReadSwitches(badCommandLine);
    if (!switchesRead || UsageRequested) {
        if (RunMode != rmQuiet)
            ShowMessageBox(nullptr, switchesRead ? UsageText() : badCommandLine + "\r\n\r\n" + UsageText(),
                           "安装", MB_OK | (switchesRead ? MB_ICONINFORMATION : MB_ICONERROR));
        return switchesRead ? ecSuccess : ecBadCommandLine;
    }
    std::optional<TUnattendedHost> unattended;
    if (RunMode != rmNormal)
        unattended.emplace();
    std::optional<TInstallLogFile> log;
    if (!LogFileName.empty())
        log.emplace(LogFileName);
    LogFmt("命令行: %s", GetCommandLineA());

    if (!RunShowingErrors(StartUp))
        return Finish(StartUpExitCode);
    LogStartUpFacts();
    int exitCode = ecFailed;
    const bool ran = RunShowingErrors([&] {
        // Shell links need COM for the whole run.
        TComInitialization com;
        TSetupRun run;
        TMainForm mainForm(run, RunMode != rmQuiet);
        Application.Run();
        exitCode = run.ExitCode();
    });
    if (!RunShowingErrors(ExitCleanup) || !ran)
        exitCode = ecFailed;
    return Finish(exitCode);
}
