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

// Plays the user at the disk dialog while the code under test shows it: each action runs, on this
// thread, when the dialog is up (from a timer the dialog's message loop dispatches). The actions
// get the dialog's window. Unused actions when the object goes fail the test; so does a dialog
// that comes up after the last action (or with none given), which is then ended with a quit message
// so that the test goes on.
class TDiskDialogUser {
  public:
    using TAction = std::function<void(HWND dialog)>;
    explicit TDiskDialogUser(std::vector<TAction> actions = {});
    TDiskDialogUser(const TDiskDialogUser &) = delete;
    TDiskDialogUser &operator=(const TDiskDialogUser &) = delete;
    ~TDiskDialogUser();

    // Helpers for the actions.
    static std::string LabelText(HWND dialog); // the disk text
    static std::string PathText(HWND dialog);  // the path edit
    static void SetPath(HWND dialog, const std::string &path);
    static void Press(HWND dialog, const std::string &caption); // "确认", "取消", "浏览..."

  private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
    std::vector<TAction> Actions;
    size_t Next = 0;
    TDiskDialogUser *Previous;
    UINT_PTR Timer = 0;
    bool Busy = false;
};

// The names in dir that begin with "is-" (temporary files left behind).
std::vector<std::string> TempFilesIn(const std::string &dir);
