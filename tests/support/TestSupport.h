#pragma once
// Shared helpers of the Windows test programs. Each unit's support code lives in its own
// tests/support/*.cpp and declares what it offers in a header beside this one.
#include <string>

// Folder of the running test program (where Setup.exe, mksetup.exe and the helper programs are built).
std::string TestBinDir();
