#pragma once
// The switches of a run without anyone at the screen, read alike by Setup.exe and the uninstaller,
// and the exit codes both programs end with.
#include <string>

// How a run ends, in the codes deployment tools already know.
enum : int {
    ecSuccess = 0,
    ecCancelled = 1602,        // the user cancelled, or said No; everything was taken back
    ecFailed = 1603,           // the run failed; everything was taken back
    ecAlreadyRunning = 1618,   // refusal: another uninstaller of the same installation is running
    ecSetupDataMissing = 1619, // refusal: no setup data, or no uninstall log
    ecSetupDataDamaged = 1620, // refusal: damaged or incompatible setup data or uninstall log
    ecWrongWindows = 1633,     // refusal: this Windows is outside the range the setup allows
    ecBadCommandLine = 1639,
    ecRestartNeeded = 3010, // success; the computer must restart to finish
};

// /quiet shows nothing, /passive only the progress (and Setup.exe's background); neither asks anything.
enum TRunMode { rmNormal, rmPassive, rmQuiet };

struct TRunSwitches {
    TRunMode Mode = rmNormal;
    bool NoRestart = false; // /norestart: never restart the computer
    bool Usage = false;     // "/?"
    std::string LogFile;    // /log=FILE
};

// Reads the switches (case-insensitive) from command-line parameter first on; other parameters are
// the caller's. False, with what is wrong, for a bad command line. All of it is read first, so that
// a quiet run stays quiet even about its own bad command line.
bool ReadRunSwitches(int first, TRunSwitches &switches, std::string &error);
