// Steps not built yet: each raises, so that a run reaching one fails and rolls back.
#include "common/Exceptions.h"
#include "install/Install.h"

namespace {
// Raises an Exception that names the step, for example "CreateIcons: not built yet".
[[noreturn]] void NotBuilt(const char *step) { throw Exception(FormatText("%s: not built yet", step)); }
} // namespace

void TInstaller::ProcessInstallDeleteEntries() { NotBuilt("ProcessInstallDeleteEntries"); }
void TInstaller::RecordUninstallDeleteEntries() { NotBuilt("RecordUninstallDeleteEntries"); }
void TInstaller::CreateDirectories() { NotBuilt("CreateDirectories"); }
void TInstaller::ChooseUninstallerFilenames() { NotBuilt("ChooseUninstallerFilenames"); }
// NotBuilt is [[noreturn]], so this bool step needs no return statement and its caller never
// receives a value.
bool TInstaller::CreateUninstallRegKey() { NotBuilt("CreateUninstallRegKey"); }
void TInstaller::CreateIcons() { NotBuilt("CreateIcons"); }
void TInstaller::CreateIniEntries() { NotBuilt("CreateIniEntries"); }
void TInstaller::CreateRegistryEntries() { NotBuilt("CreateRegistryEntries"); }
void TInstaller::RecordUninstallRunEntries() { NotBuilt("RecordUninstallRunEntries"); }
