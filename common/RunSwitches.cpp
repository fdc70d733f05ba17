/*
 * Walks the command-line parameters from the given index to the last one, matches each against the
 * known switches case-insensitively and skips any other. A problem is recorded in error without
 * stopping the walk, so every switch still takes effect.
 */
#include "common/RunSwitches.h"

#include "common/CmnFunc2.h"

#include <string.h>

namespace {

bool IsSwitch(const std::string &param, const char *name) {
    return _stricmp(param.c_str(), name) == 0;
}

} // namespace

bool ReadRunSwitches(int first, TRunSwitches &switches, std::string &error) {
    bool quiet = false, passive = false;
    error.clear();
    for (int i = first; i <= NewParamCount(); ++i) {
        const std::string param = NewParamStr(i);
        if (IsSwitch(param, "/quiet")) {
            quiet = true;
        } else if (IsSwitch(param, "/passive")) {
            passive = true;
        } else if (IsSwitch(param, "/norestart")) {
            switches.NoRestart = true;
        } else if (IsSwitch(param, "/?")) {
            switches.Usage = true;
        } else if (_strnicmp(param.c_str(), "/log=", 5) == 0) {
            switches.LogFile = param.substr(5);
            if (switches.LogFile.empty())
                error = "/log= 需要一个文件名。";
        }
    }
    // With both /quiet and /passive, quiet is kept as the mode and the pair is still reported as
    // an error.
    switches.Mode = quiet ? rmQuiet : passive ? rmPassive : rmNormal;
    if (quiet && passive)
        error = "/quiet 和 /passive 不能同时使用。";
    return error.empty();
}
