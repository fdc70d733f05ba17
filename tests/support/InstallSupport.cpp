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
    TFileInputStream f(slFile.empty() ? sourceDir + "\\SETUP.0" : slFile);
    f.Seek(setupOffset);
    SetupData = ReadSetupData(f);
    SourceDir = sourceDir;
    AppDir = appDir;
    SlFileName = slFile;
    SetupDataOffset = setupOffset;
    FileDataOffset = fileDataOffset;
    IsNT = UsingWinNT();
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
TDiskDialogUser *CurrentUser = nullptr;
const char *const DiskDialogCaption = "安装程序需要下一张盘";
} // namespace

TDiskDialogUser::TDiskDialogUser(std::vector<TAction> actions)
    : Actions(std::move(actions)), Previous(CurrentUser) {
    CurrentUser = this;
    Timer = SetTimer(nullptr, 0, 50, &TDiskDialogUser::Tick);
}

TDiskDialogUser::~TDiskDialogUser() {
    KillTimer(nullptr, Timer);
    CurrentUser = Previous;
    if (Next < Actions.size())
        ADD_FAILURE() << "the disk dialog was left before " << Actions.size() - Next << " more action(s)";
}

void CALLBACK TDiskDialogUser::Tick(HWND, UINT, UINT_PTR, DWORD) {
    TDiskDialogUser *user = CurrentUser;
    if (!user || user->Busy)
        return;
    const HWND dialog = FindWindowA(nullptr, DiskDialogCaption);
    DWORD process = 0;
    if (!dialog || !IsWindowVisible(dialog) || !IsWindowEnabled(dialog) ||
        (GetWindowThreadProcessId(dialog, &process), process != GetCurrentProcessId()))
        return;
    if (user->Next >= user->Actions.size()) {
        ADD_FAILURE() << "unexpected disk dialog: " << LabelText(dialog);
        SetWindowTextA(dialog, "");
        PostQuitMessage(1);
        return;
    }
    user->Busy = true;
    user->Actions[user->Next++](dialog);
    user->Busy = false;
}

std::string TDiskDialogUser::LabelText(HWND dialog) {
    for (HWND child = nullptr; (child = FindWindowExA(dialog, child, "Static", nullptr));) {
        const std::string text = WindowText(child);
        if (text.rfind("请插入", 0) == 0)
            return text;
    }
    return {};
}

std::string TDiskDialogUser::PathText(HWND dialog) {
    return WindowText(FindWindowExA(dialog, nullptr, "Edit", nullptr));
}

void TDiskDialogUser::SetPath(HWND dialog, const std::string &path) {
    SetWindowTextA(FindWindowExA(dialog, nullptr, "Edit", nullptr), path.c_str());
}

// Sent, not posted: the click runs to its end (its message boxes answered by the script) before the
// next action.
void TDiskDialogUser::Press(HWND dialog, const std::string &caption) {
    const HWND button = FindChild(dialog, "Button", caption);
    ASSERT_TRUE(button) << "no button " << caption;
    SendMessageA(button, BM_CLICK, 0, 0);
}

std::vector<std::string> TempFilesIn(const std::string &dir) {
    std::vector<std::string> found;
    for (const std::string &name : FolderEntries(dir))
        if (name.size() > 3 && _strnicmp(name.c_str(), "is-", 3) == 0)
            found.push_back(name);
    return found;
}
