#pragma once
// The one way the program's own code shows a message: MsgBox asks through the user host, which (with
// the windows up) disables the application's forms while the box is up and restores them exactly
// afterwards. Every message box of the program, including those that do not go through MsgBox (the
// error displays, the rollback's questions), reaches the system through ShowMessageBox, where a test
// can answer in the user's place.
#include <windows.h>

#include "common/Exceptions.h"

#include <functional>
#include <string>

enum TMsgBoxKind : unsigned char { mkInformation, mkConfirmation, mkError, mkCriticalError };

// text, caption (empty: the kind's default caption), kind (adds its icon), flags (MB_* buttons and
// default button; 0 is a single OK). Returns the button pressed (IDOK, IDCANCEL, ... IDNO).
int MsgBox(const std::string &text, const std::string &caption, TMsgBoxKind kind, unsigned flags);
// As MsgBox with printf-style formatting of the text. The arguments come last so the compiler can
// check them against the format (the C99 formats of mingw's own printf, %zu included).
int MsgBoxFmt(const std::string &caption, TMsgBoxKind kind, unsigned flags, const char *format, ...)
    SETUP_PRINTF_FORMAT(4, 5);

// Shows a system message box (MessageBoxA), or asks the installed hook instead. It does nothing to the
// forms: callers that need them disabled (MsgBox, the application's error display) do that first.
int ShowMessageBox(HWND owner, const std::string &text, const std::string &caption, unsigned flags);

// Answers in the user's place: receives what MessageBoxA would have shown and returns the button id.
using TMessageBoxHook =
    std::function<int(HWND owner, const std::string &text, const std::string &caption, unsigned flags)>;
// Installs a hook (an empty one restores MessageBoxA) and returns the one it replaces.
TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook);
