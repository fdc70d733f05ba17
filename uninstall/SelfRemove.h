#pragma once
// Removing the uninstaller itself. A running program cannot delete its own file, so the program
// started by the user hands over to a copy of itself in a private folder under the temporary
// directory: the copy waits for the original to end, does the work, deletes the original, its log and
// the emptied folders, and has itself removed at the next restart.
#include <windows.h>

#include <string>
#include <vector>

// The copy's command line: the original's path, the handles it inherits, then the switches the
// original was given.
struct THelperArgs {
    std::string Original;
    HANDLE OriginalProcess = nullptr; // to wait for
    HANDLE Mutex = nullptr;           // the log's mutex, so that it never lapses in between
    HANDLE Outcome = nullptr;         // where the original waits for the exit code, if it waits
    int FirstSwitch = 0;              // the first parameter after these
};
// True when the program was started as the copy.
bool ParseHelperArgs(THelperArgs &args);

// Copies the program into a new private folder under the temporary directory and starts the copy,
// handing it this process, the log's mutex and the switches (quoted as parameters). Raises Exception
// when that fails. With waitForOutcome, it then waits until the copy reports its exit code
// (ReportToOriginal) and answers it; ecFailed when the copy ends without one. Otherwise it answers
// ecSuccess at once.
int StartHelperCopy(const std::string &exeFile, HANDLE mutex, const std::string &switches,
                    bool waitForOutcome);
// The copy's exit code for an original that waits; only the first report counts. The original must end
// before the copy can remove its file, so the code is reported before that last step.
void ReportToOriginal(THelperArgs &args, int exitCode);

// What could not be removed at once.
struct TRemovalReport {
    std::vector<std::string> AtRestart; // scheduled for removal at the next restart
    std::vector<std::string> Left;      // stays: not empty, or not even schedulable
};

// Deletes each file, or schedules it for the next restart when it cannot go now.
void RemoveFilesNowOrAtRestart(const std::vector<std::string> &files, TRemovalReport &report);
// Removes each directory that is empty now. One that holds nothing but items already scheduled is
// scheduled after them (NT only: the 95 family's list cannot remove directories); any other stays.
void RemoveDirsNowOrAtRestart(const std::vector<std::string> &dirs, TRemovalReport &report);
// The copy's own file and folder, at the next restart; a failure leaves them in the temporary folder.
void ScheduleOwnRemoval();
