// Directory constants, the wizard's placeholders and the needed-space text.
#include "startup/Main.h"

#include "common/CmnFunc2.h"
#include "common/Exceptions.h"

#include <cinttypes>

namespace {

// User row first: "sendto" and "fonts" repeat in the common row and so always resolve to the user's.
const char *const ShellFolderNames[2][sfCount] = {
    {"userdesktop", "userstartmenu", "userprograms", "userstartup", "sendto", "fonts"},
    {"commondesktop", "commonstartmenu", "commonprograms", "commonstartup", "sendto", "fonts"},
};

[[noreturn]] void InternalErrorC100() {
    throw Exception("内部错误 C100");
}

// Looks a constant's name up; false when it is not one. BackslashRule tells whether a trailing
// backslash of the value swallows a backslash that follows the constant in the text.
bool ConstantValue(const std::string &name, std::string &value, bool &backslashRule) {
    backslashRule = true;
    if (name[0] == '%') {
        value = GetEnv(name.substr(1));
        return true;
    }
    if (name == "\\") {
        value = "\\";
        backslashRule = false;
        return true;
    }
    const struct {
        const char *Name;
        const std::string *Value;
    } plain[] = {{"src", &SourceDir},      {"tmp", &TempDir},      {"app", &AppDir},
                 {"win", &WinDir},         {"sys", &SystemDir},    {"sd", &SystemDrive},
                 {"pf", &ProgramFilesDir}, {"cf", &CommonFilesDir}};
    for (const auto &p : plain)
        if (name == p.Name) {
            value = *p.Value;
            return true;
        }
    if (name == "groupname") {
        value = GroupName;
        backslashRule = false;
        return true;
    }
    if (name == "group") {
        if (CommonShellFolders[sfPrograms].empty())
            InternalErrorC100();
        value = AddBackslash(CommonShellFolders[sfPrograms]) + GroupName;
        return true;
    }
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < sfCount; ++col)
            if (name == ShellFolderNames[row][col]) {
                value = (row == 0 ? UserShellFolders : CommonShellFolders)[col];
                if (value.empty()) {
                    if (col != sfFonts)
                        InternalErrorC100();
                    value = FontsDir;
                }
                return true;
            }
    return false;
}

} // namespace

std::string ExpandConstants(const std::string &text) {
    std::string s = text;
    size_t scan = 0;
    for (;;) {
        const size_t open = s.find('{', scan);
        if (open == std::string::npos)
            return s;
        const size_t close = s.find_first_of("{}", open + 1);
        if (close == std::string::npos) {
            scan = open + 1;
            continue;
        }
        if (s[close] == '{') {
            // "{{" is an escaped brace: the second one goes, the first stays as a plain character.
            s.erase(close, 1);
            scan = close;
            continue;
        }
        const std::string name = s.substr(open + 1, close - open - 1);
        std::string value;
        bool backslashRule = false;
        if (name.empty() || !ConstantValue(name, value, backslashRule)) {
            scan = close + 1;
            continue;
        }
        s.replace(open, close - open + 1, value);
        // The inserted value is never expanded again, even when it contains braces.
        scan = open + value.size();
        if (backslashRule && !value.empty() && value.back() == '\\' && scan < s.size() && s[scan] == '\\')
            s.erase(scan, 1);
    }
}

std::string MegabytesText(int64_t bytes) {
    constexpr int64_t MB = 1048576;
    int64_t whole = bytes / MB;
    const int64_t rest = bytes % MB;
    // Tenths round up, so a byte over a whole megabyte already shows as the next tenth.
    int64_t tenths = rest * 10 / MB + (rest * 10 % MB != 0 ? 1 : 0);
    if (tenths == 10) {
        ++whole;
        tenths = 0;
    }
    return FormatText("%" PRId64 ".%d", whole, static_cast<int>(tenths));
}

// TotalBytes is fixed once start-up has finished, so the text needs no cache.
std::string MegabytesText() {
    return MegabytesText(TotalBytes);
}

std::string SubstituteNames(const std::string &text) {
    std::string s = text;
    StringChange(s, "[name]", SetupData.Header.AppName);
    StringChange(s, "[name/ver]", SetupData.Header.AppDisplayName);
    StringChange(s, "[mb]", MegabytesText());
    return s;
}
