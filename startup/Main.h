#pragma once
// Start-up and the run-wide state: what the setup data says, what the command line asks for and
// where the standard directories are on this machine. StartUp fills it once, before any window exists;
// the wizard and the installation steps only read it (except NeedsRestart and the wizard's choices).
#include "common/RunSwitches.h"
#include "startup/Struct.h"

#include <cstdint>
#include <string>

// The state lives in free globals named as the other units refer to them. It is filled by StartUp
// and, for the wizard's choices, by the main window; tests set the fields they need directly.

// Platform, known before StartUp runs.
extern bool IsNT;
extern uint16_t WindowsVersion; // major * 256 + minor
extern bool IsWindows4;         // WindowsVersion >= 0x0400; chooses wording
extern bool IsAdmin;
// How StartUp finds IsAdmin: IsAdminLoggedOn, unless a test puts its own answer here.
extern bool (*AdminTest)();

// Command line. A one-file setup sets the /SL fields from its own file when the command line does not.
extern std::string SlFileName;
extern uint32_t SetupDataOffset;
extern uint32_t FileDataOffset; // 0: file data comes from the disk slices
extern std::string InitialDir;
extern std::string InitialGroup;
extern std::string SourceDir;

// The switches of an unattended run (common/RunSwitches.h), as this run read them.
extern TRunMode RunMode;
extern bool NoRestart;
extern bool UsageRequested; // "/?"
extern std::string LogFileName;

// The code a refusal or error of StartUp ends the program with: a bad /SL offset is a bad command
// line, a setup data file that cannot be opened is missing, one that cannot be read is damaged.
extern int StartUpExitCode;

// Reads the switches above; false, with what is wrong, for a bad command line.
bool ReadSwitches(std::string &error);
// The text of the usage box ("/?").
std::string UsageText();

// The setup data, already filtered by the running Windows version.
extern TSetupData SetupData;

extern bool NeedsRestart;
extern bool NeedGroup;
// Sum of ExpandedSize over the kept files, in 64 bits so that totals of 2 GB and more stay right.
extern int64_t TotalBytes;

// Standard directories.
extern std::string WinDir;
extern std::string SystemDir;
extern std::string SystemDrive;
extern std::string ProgramFilesDir;
extern std::string CommonFilesDir;

// Shell folders, columns as below; empty on shells older than Windows 4.
enum TShellFolder { sfDesktop, sfStartMenu, sfPrograms, sfStartup, sfSendTo, sfFonts, sfCount };
extern std::string UserShellFolders[sfCount];
extern std::string CommonShellFolders[sfCount];
extern std::string FontsDir;

extern std::string TempDir;

// The wizard's choices, set when the wizard closes.
extern std::string AppDir;
extern std::string GroupName;
extern bool NoIcons;

// Fills the state above or raises. Refusals show their message and raise EAbort.
void StartUp();

// 0 accepted, 1 not for this platform, 2 needs a newer version, 3 version too new.
int CheckVersionRange(uint32_t minVersion, uint32_t limitVersion);
// "4.0", "4.1", "3.51", "4.03".
std::string FormatVersion(uint16_t version);
// Shows the text as a critical error and ends the run silently; the program ends with exitCode.
[[noreturn]] void AbortWithMessage(const std::string &text, int exitCode = ecFailed);
// The top-level display of errors that escape start-up: caption "错误", no owner, error icon.
void ShowErrorMessage(const std::string &text);

// Replaces the directory constants ({app}, {sys}, {%VAR} ...) in a path or text.
std::string ExpandConstants(const std::string &text);
// Fills [name], [name/ver] and [mb] into a text shown to the user.
std::string SubstituteNames(const std::string &text);
// The space the installation needs, in megabytes with one decimal rounded up ("12.3").
std::string MegabytesText();
std::string MegabytesText(int64_t bytes);
