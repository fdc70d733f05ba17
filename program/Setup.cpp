// The program entry of Setup.exe.
#include "common/Exceptions.h"
#include "common/InstFunc.h"
#include "common/SysDll.h"
#include "install/InstFnc2.h"
#include "program/SetupSteps.h"
#include "startup/Main.h"
#include "startup/MainForm.h"
#include "ui/Application.h"

#include <windows.h>

#include <exception>

namespace {

// Runs an action and shows what escapes it in the top-level error box; false when it failed.
template <typename F> bool RunShowingErrors(F action) {
    try {
        action();
        return true;
    } catch (const EAbort &) {
        // Refusals have already shown their own message.
    } catch (const Exception &e) {
        ShowErrorMessage(e.Message);
    } catch (const std::exception &e) {
        ShowErrorMessage(e.what());
    }
    return false;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Setup programs are often started from a downloads folder: never load a DLL from there. Static
    // imports are Known DLLs only, so nothing has been taken from there before this point.
    RestrictDllSearch();

    Application.Title = "安装";
    if (!RunShowingErrors(StartUp))
        return 1;
    bool ran = RunShowingErrors([] {
        // Shell links need COM for the whole run.
        TComInitialization com;
        TSetupRun run;
        TMainForm mainForm(run);
        Application.Run();
    });
    ran = RunShowingErrors(ExitCleanup) && ran;
    return ran ? 0 : 1;
}
