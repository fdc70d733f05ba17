/*
 * Helpers for the installation tests: loading a built setup into the run-wide globals, summing
 * compressed sizes for the progress gauge, a scripted user for the disk dialog, and listing
 * leftover temporary files. TDiskDialogUser works through a thread timer. Each instance links
 * itself into a chain through CurrentUser and Previous, the timer callback acts only on the newest
 * instance, and the destructor unlinks it. Steps run in order, each one only after its window is
 * visible, enabled and owned by this process.
 */
#include "InstallSupport.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include "Driver.h"
#include "StartupKit.h"
#include "common/CmnFunc2.h"
#include "startup/Decompress.h"
#include "startup/Main.h"

void LoadTestSetup(const std::string &sourceDir, const std::string &appDir, const std::string &slFile,
                   uint32_t setupOffset, uint32_t fileDataOffset) {
    // Without an /SL file the data is read from SETUP.0 in the source folder; in both cases
    // reading starts at setupOffset.
    TFileInputStream f(slFile.empty() ? sourceDir + "\\SETUP.0" : slFile);
    f.Seek(setupOffset);
    SetupData = ReadSetupData(f);
    SourceDir = sourceDir;
    AppDir = appDir;
    SlFileName = slFile;
    SetupDataOffset = setupOffset;
    FileDataOffset = fileDataOffset;
    IsNT = UsingWinNT();
    // GetVersion's low word holds the major version in its low byte and the minor version in its
    // high byte. Swapping them gives major<<8|minor, so 4.10 becomes 0x040A, which passes the
    // 0x0400 test below.
    WindowsVersion = static_cast<uint16_t>(LOBYTE(LOWORD(GetVersion())) << 8 | HIBYTE(LOWORD(GetVersion())));
    IsWindows4 = WindowsVersion >= 0x0400;
    WinDir = GetWinDir();
    SystemDir = GetSystemDir();
    FontsDir = GetShellFolderPath(CSIDL_FONTS);
    NeedsRestart = false;
}

int64_t CompressedTotal() {
    int64_t total = 0;
    for (const TSetupFileEntry &entry : SetupData.FileEntries)
        total += entry.CompressedSize;
    return total;
}

namespace {

// The innermost live TDiskDialogUser. The static timer callback has no other way to reach its
// object.
TDiskDialogUser *CurrentUser = nullptr;

// A visible, enabled top-level window of this process with that caption.
HWND OurWindow(const std::string &caption) {
    const HWND window = FindWindowA(nullptr, caption.c_str());
    DWORD process = 0;
    if (!window || !IsWindowVisible(window) || !IsWindowEnabled(window))
        return nullptr;
    GetWindowThreadProcessId(window, &process);
    // A window with the same caption that belongs to another process is ignored.
    return process == GetCurrentProcessId() ? window : nullptr;
}

} // namespace

TDiskDialogUser::TDiskDialogUser(std::vector<TStep> steps) : Steps(std::move(steps)), Previous(CurrentUser) {
    CurrentUser = this;
    // A thread timer with no window that fires every 50 ms. Its WM_TIMER message is dispatched by
    // whatever message loop is running, including a modal dialog's own loop.
    Timer = SetTimer(nullptr, 0, 50, &TDiskDialogUser::Tick);
}

TDiskDialogUser::~TDiskDialogUser() {
    KillTimer(nullptr, Timer);
    CurrentUser = Previous;
    // If Next is still short of Steps.size(), some steps never found their window.
    if (Next < Steps.size())
        ADD_FAILURE() << "the dialogs were left before " << Steps.size() - Next << " more step(s)";
}

void CALLBACK TDiskDialogUser::Tick(HWND, UINT, UINT_PTR, DWORD) {
    TDiskDialogUser *user = CurrentUser;
    // Busy stops a re-entered tick: a step that sends a click can run a nested message loop, and
    // that loop dispatches this timer again.
    if (!user || user->Busy)
        return;
    if (user->Next >= user->Steps.size()) {
        if (const HWND dialog = OurWindow(DiskDialogCaption)) {
            ADD_FAILURE() << "unexpected disk dialog: " << LabelText(dialog);
            // Clearing the caption means OurWindow will not find this dialog on later ticks; the
            // quit message then ends its loop.
            SetWindowTextA(dialog, "");
            PostQuitMessage(1);
        }
        return;
    }
    const TStep &step = user->Steps[user->Next];
    const HWND window = OurWindow(step.Caption);
    if (!window)
        return;
    // Next is advanced before the step runs, so a nested tick during the step looks at the
    // following step.
    ++user->Next;
    user->Busy = true;
    step.Do(window);
    user->Busy = false;
}

std::string TDiskDialogUser::LabelText(HWND dialog) {
    for (HWND child = nullptr; (child = FindWindowExA(dialog, child, "Static", nullptr));) {
        const std::string text = WindowText(child);
        // rfind at position 0 is a prefix test, so this returns the first Static control whose
        // text starts with that prefix.
        if (text.rfind("请插入", 0) == 0)
            return text;
    }
    return {};
}

std::string TDiskDialogUser::EditText(HWND window) {
    return WindowText(FindWindowExA(window, nullptr, "Edit", nullptr));
}

void TDiskDialogUser::SetEditText(HWND window, const std::string &text) {
    SetWindowTextA(FindWindowExA(window, nullptr, "Edit", nullptr), text.c_str());
}

void TDiskDialogUser::Press(HWND window, const std::string &caption, bool opensWindow) {
    const HWND button = FindChild(window, "Button", caption);
    ASSERT_TRUE(button) << "no button " << caption;
    // Posting returns at once, so a click that opens a modal window does not block this tick.
    // Sending waits until the click handler has finished.
    if (opensWindow)
        PostMessageA(button, BM_CLICK, 0, 0);
    else
        SendMessageA(button, BM_CLICK, 0, 0);
}

// The "is-" match ignores case and requires at least one character after the prefix.
std::vector<std::string> TempFilesIn(const std::string &dir) {
    std::vector<std::string> found;
    for (const std::string &name : FolderEntries(dir))
        if (name.size() > 3 && _strnicmp(name.c_str(), "is-", 3) == 0)
            found.push_back(name);
    return found;
}
