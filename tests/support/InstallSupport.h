#pragma once
// Support for the installation tests: a progress recorder, the run-wide state set for a setup the
// builder made, and the user's side of the disk dialog.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "install/Install.h"

// Records what the installation shows; Position is the gauge's (never clamped here).
class TRecordingProgress : public TInstallProgress {
public:
    void SetStatus(const std::string &text) override { Statuses.push_back(text); }
    void SetFilename(const std::string &fileName) override { Filenames.push_back(fileName); }
    void SetProgressMax(int64_t units) override { Max = units; }
    void AddProgress(int64_t units) override { Position += units; }
    std::vector<std::string> Statuses;
    std::vector<std::string> Filenames;
    int64_t Max = 0;
    int64_t Position = 0;
};

// Reads the setup data the builder wrote into SetupData (from SETUP.0 in sourceDir, or from the /SL
// file at setupOffset) and points the run-wide state at it: SourceDir, AppDir, the /SL fields, the
// platform flags and the standard folders; NeedsRestart cleared.
void LoadTestSetup(const std::string &sourceDir, const std::string &appDir, const std::string &slFile = "",
                   uint32_t setupOffset = 0, uint32_t fileDataOffset = 0);

// The sum of the compressed sizes of the file entries: the gauge's share of the file step.
int64_t CompressedTotal();

// Plays the user at the disk dialog while the code under test shows it: each step runs, on this
// thread, when its window is up (from a timer the dialogs' message loops dispatch) and gets that
// window. A step is for the disk dialog unless it names another window's caption (the folder
// dialog that Browse opens, say). Unused steps when the object goes fail the test; so does a disk
// dialog that comes up after the last step (or with none given), which is then ended with a quit
// message so that the test goes on.
class TDiskDialogUser {
public:
    using TAction = std::function<void(HWND window)>;
    struct TStep {
        TStep(TAction action, std::string caption = DiskDialogCaption)
            : Do(std::move(action)), Caption(std::move(caption)) {}
        TAction Do;
        std::string Caption;
    };
    static constexpr const char *DiskDialogCaption = "安装程序需要下一张盘";

    explicit TDiskDialogUser(std::vector<TStep> steps = {});
    TDiskDialogUser(const TDiskDialogUser &) = delete;
    TDiskDialogUser &operator=(const TDiskDialogUser &) = delete;
    ~TDiskDialogUser();

    // Helpers for the steps.
    static std::string LabelText(HWND dialog); // the disk text
    static std::string EditText(HWND window);  // the (first) edit field
    static void SetEditText(HWND window, const std::string &text);
    // Presses a button by its caption ("确认", "取消", "浏览..."). Waits for the click to run to its
    // end (its message boxes answered by the script) unless the click opens a window of its own,
    // which later steps then handle.
    static void Press(HWND window, const std::string &caption, bool opensWindow = false);

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
    std::vector<TStep> Steps;
    size_t Next = 0;
    TDiskDialogUser *Previous;
    UINT_PTR Timer = 0;
    bool Busy = false;
};

// The names in dir that begin with "is-" (temporary files left behind).
std::vector<std::string> TempFilesIn(const std::string &dir);
