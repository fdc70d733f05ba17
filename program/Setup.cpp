// The program entry of Setup.exe.
#include "common/Exceptions.h"
#include "common/InstFunc.h"
#include "common/SysDll.h"
#include "startup/Main.h"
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
    // There is no main window yet, so the run ends right after start-up, with the exit clean-up's
    // removal of the private temporary directory.
    const bool cleanedUp = RunShowingErrors([] {
        if (!TempDir.empty())
            DelTree(TempDir, true, true, nullptr, {}, true);
    });
    return cleanedUp ? 0 : 1;
}
