#pragma once
// The file step's helpers beside CopyFiles (a member of TInstaller): fonts, self-registering DLLs
// and full path names.
#include <string>

// The full path of a path as the system resolves it (relative to the current directory, "." and ".."
// removed); the path unchanged when the system cannot resolve it.
std::string ExpandFileName(const std::string &path);

// Registers a font file under fontName (WIN.INI on NT, the registry's Fonts key otherwise) and,
// when load is set, loads it (Abort/Retry/Ignore on failure). fontFile receives the text it was
// registered under: the bare file name for a file in the fonts folder, else the full path.
void InstallFont(const std::string &fileName, const std::string &fontName, std::string &fontFile, bool load);

// Calls the DLL's DllRegisterServer; failures are offered as Abort/Retry/Ignore.
void RegisterServerDll(const std::string &fileName);
