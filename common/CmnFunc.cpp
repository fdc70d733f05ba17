/*
 * Every message box of the program passes through ShowMessageBox, which hands the question to the
 * installed hook if there is one, or otherwise to MessageBoxA, and then logs the answer. MsgBox
 * picks the icon and default caption from the kind, adds the icon to the caller's flags and asks
 * through the user host, owned by the active window. MsgBoxFmt formats its text first and then
 * calls MsgBox. The hook lives in one function-local static that ShowMessageBox reads and
 * SetMessageBoxHook swaps.
 */
#include "common/CmnFunc.h"

#include <cstdarg>
#include <cstdio>

#include "common/Exceptions.h"
#include "common/InstallLog.h"
#include "common/UserHost.h"

namespace {

// A function-local static is built on first use, so a hook can be set or read from other static
// initializers without depending on the order of translation units.
TMessageBoxHook &Hook() {
    static TMessageBoxHook hook;
    return hook;
}

struct TKindInfo {
    unsigned Icon;
    const char *Caption;
};
// Indexed directly by TMsgBoxKind, so the rows must stay in the enum's order: information,
// confirmation, error, critical error.
constexpr TKindInfo KindInfo[] = {
    {MB_ICONINFORMATION, "Information"},
    {MB_ICONQUESTION, "Confirm"},
    {MB_ICONEXCLAMATION, "Error"},
    {MB_ICONHAND, "Error"},
};

} // namespace

int ShowMessageBox(HWND owner, const std::string &text, const std::string &caption, unsigned flags) {
    // An empty std::function tests false, so installing an empty hook sends the question back to
    // MessageBoxA.
    const int answer = Hook() ? Hook()(owner, text, caption, flags)
                              : MessageBoxA(owner, text.c_str(), caption.c_str(), flags);
    // The log line is only formatted when logging is on, and it is written after the box closes so
    // it can carry the answer.
    if (Logging())
        Log(FormatText("问题 [%s] %s -> %s", caption.c_str(), text.c_str(), AnswerName(answer).c_str()));
    return answer;
}

TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook) {
    return std::exchange(Hook(), std::move(hook));
}

int MsgBox(const std::string &text, const std::string &caption, TMsgBoxKind kind, unsigned flags) {
    // A kind value past mkCriticalError is clamped to the last row instead of reading beyond the
    // table.
    const TKindInfo &info = KindInfo[kind <= mkCriticalError ? kind : mkCriticalError];
    // The box belongs to the window the user was working in, so it cannot end up behind it.
    return UserHost().Ask(GetActiveWindow(), text, caption.empty() ? info.Caption : caption,
                          flags | info.Icon);
}

int MsgBoxFmt(const std::string &caption, TMsgBoxKind kind, unsigned flags, const char *format, ...) {
    va_list args;
    va_start(args, format);
    // The argument list is fully consumed by FormatTextV before va_end, and MsgBox only ever
    // receives the finished text.
    const std::string text = FormatTextV(format, args);
    va_end(args);
    return MsgBox(text, caption, kind, flags);
}
