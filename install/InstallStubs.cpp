// Steps not built yet: each raises, so that a run reaching one fails and rolls back.
#include "common/Exceptions.h"
#include "install/Install.h"

namespace {
[[noreturn]] void NotBuilt(const char *step) { throw Exception(FormatText("%s: not built yet", step)); }
} // namespace

void TInstaller::CopyFiles() { NotBuilt("CopyFiles"); }
