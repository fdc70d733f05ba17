#pragma once
// How the code below the windows (the helpers, the replay, the installation steps) reaches the user:
// it processes pending window messages, asks questions and reports errors through the current host.
// The window layer installs itself as the host; tests script it, and a program without windows of
// ours gets the built-in host, which shows plain system message boxes.
#include <windows.h>

#include <exception>
#include <string>

class TUserHost {
public:
    virtual ~TUserHost() = default;
    // Handles the pending window messages, so that windows repaint and a Cancel press is seen.
    virtual void ProcessMessages() = 0;
    // Shows one message box (MB_* buttons, default button and icon) and returns the button pressed.
    virtual int Ask(HWND owner, const std::string &text, const std::string &caption, unsigned flags) = 0;
    // Shows an error that ended an operation. The silent abort is never shown.
    virtual void ReportError(const std::exception &error) = 0;
};

TUserHost &UserHost();
// Installs a host (nullptr: the built-in one) and returns the one it replaces.
TUserHost *SetUserHost(TUserHost *host);

// The text as the error displays show it: "." appended when the last byte sorts after "." (unsigned),
// so a text ending in a letter, a digit or a double-byte character gets a full stop and one ending in
// ".", "!", a quote or a blank does not.
std::string AddFullStop(const std::string &text);
