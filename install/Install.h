#pragma once
// The installation: the steps in their fixed order, run against the real machine, every change
// recorded in the undo log as it is made, and the rollback through that log when a step fails or the
// user cancels. The engine has no window of its own: it reports its progress through TInstallProgress
// (the progress window implements it; tests record it) and reaches the user through the user host.
#include <cstdint>
#include <functional>
#include <string>

#include "common/DDEInt.h"
#include "install/InstallSource.h"
#include "startup/Struct.h"
#include "undo/Undo.h"

// What the installation shows while it runs.
class TInstallProgress {
public:
    virtual ~TInstallProgress() = default;
    // The step's text ("正在文件解压..."), shown at once.
    virtual void SetStatus(const std::string &text) = 0;
    // The destination of the file being installed; empty when no file is.
    virtual void SetFilename(const std::string &fileName) = 0;
    // The gauge: its maximum, set once before the steps, and advances in its units (one byte of
    // compressed file data; 1000 for an icon, the INI step, the registry step). A file whose
    // extraction failed takes back what its reading added, with a negative advance.
    virtual void SetProgressMax(int64_t units) = 0;
    virtual void AddProgress(int64_t units) = 0;
};

// State shared by the steps of one run.
struct TInstallState {
    std::string UninstallExeFilename;
    std::string UninstallDataFilename;
    bool UninstallDataCreated = false;
    bool UninstallRegKeyCreated = false;
    bool UninstallExeCreated = false;
    bool InstallCompleted = false;
};

// What CreateDirTree records for each directory.
enum : unsigned {
    cdNoUninstall = 1,        // nothing
    cdRecordExisting = 2,     // also a directory that was there already (its parents only when new)
    cdDeleteAfterInstall = 4, // no record: removed, if empty, when the program ends
    cdNotifyShell = 8,        // the shell hears of each new directory, and of its removal
};

class TInstaller {
public:
    explicit TInstaller(TInstallProgress &progress);
    TInstaller(const TInstaller &) = delete;
    TInstaller &operator=(const TInstaller &) = delete;

    // Runs every step. True after success; false after a failure or a cancel, when the error has
    // been shown and every change rolled back.
    bool Run();

    // The cancel point: raises the silent abort when a cancel was requested, also one that arrives
    // while the pending window messages are handled here.
    void ProcessEvents();
    bool CancelRequested = false;
    // Called at every cancel point, before anything else, with its running number (from 1); tests
    // use it to cancel at a chosen point.
    std::function<void(int)> OnProcessEvents;

    // The gauge's maximum for the filtered entry lists.
    static int64_t ProgressMaximum();

    TUndoChanges UndoLog;
    TInstallState State;
    TInstallProgress &Progress;
    // The slice the last file came from, while the file step runs.
    TOpenSlice OpenSlice;

    // The steps, in their order.
    void ProcessInstallDeleteEntries();
    void RecordUninstallDeleteEntries();
    void CreateDirectories();
    void ChooseUninstallerFilenames();
    bool CreateUninstallRegKey();
    void CopyFiles();
    void CreateIcons();
    void CreateIniEntries();
    void CreateRegistryEntries();
    void RecordUninstallRunEntries();

    // Creates dir and its missing parents, each recorded as options say; raises when one cannot be
    // created. Drive roots are left alone.
    void CreateDirTree(const std::string &dir, unsigned options);
    // The Uninstall key's subkey number n of this product: "<AppDisplayName>_is<n>".
    static std::string UninstallKeyName(int n);
    // One icon: a shell link on Windows 4 and later, a Program Manager item before (inside CreateIcons).
    void CreateAnIcon(const std::string &name, const std::string &targetFile, const std::string &parameters,
                      bool neverUninstall, bool runMinimized, int32_t iconIndex, const std::string &iconFile,
                      const std::string &workingDir);

private:
    void RunSteps();
    // Logs the step and shows its text.
    void Step(const std::string &status);
    int CancelPoints = 0;
    // The conversation with Program Manager while CreateIcons runs before Windows 4.
    TDDE *IconDDE = nullptr;
    HCONV IconConversation = nullptr;
};

// Abort/Retry/Ignore about one item: true for Ignore (give the item up), false for Retry (try
// again); Abort raises the silent abort.
bool AbortRetryIgnoreMsgBox(const std::string &text, const std::string &instruction);
