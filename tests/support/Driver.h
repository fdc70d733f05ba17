#pragma once
// Drives another program's windows as a user would: finds them by class and caption, reads their
// texts, clicks their buttons and answers message boxes. Works on programs in the same Wine prefix
// and desktop; texts are ANSI (code page 936), as the program under test shows them.
#include <windows.h>

#include <string>
#include <vector>

#include "common/Handles.h"

struct TWindowInfo {
    HWND Handle;
    DWORD ProcessId;
    std::string ClassName;
    std::string Caption;
};

// The visible top-level windows, of one process (0: of every process).
std::vector<TWindowInfo> VisibleTopWindows(DWORD processId = 0);
// Waits up to timeoutMs for a visible top-level window of that class and caption (an empty text
// matches any) owned by the process (0: any); nullptr on time-out.
HWND WaitForWindow(const std::string &className, const std::string &caption, DWORD processId,
                   DWORD timeoutMs);
// A window's text, read with WM_GETTEXT (never blocks longer than a second on a hung window).
std::string WindowText(HWND window);
std::string WindowClassName(HWND window);
// A child control by its id, or by class and text (empty matches any); nullptr when there is none.
HWND FindChild(HWND parent, const std::string &className, const std::string &text);
// Posts a click: a button that opens a modal box would block a sent message until the box closes.
void ClickButton(HWND button);

// A message box as the user sees it: a "#32770" dialog; its text is the static control 0xFFFF.
struct TMessageBoxView {
    HWND Handle = nullptr;
    std::string Caption;
    std::string Text;
    std::vector<int> Buttons; // the standard ids present (IDOK, IDCANCEL, ... IDNO)
};
// Waits up to timeoutMs for a message box of the process (0: any); false on time-out.
bool WaitForMessageBox(DWORD processId, DWORD timeoutMs, TMessageBoxView &box);
// Presses the box's button with the standard id (IDOK, IDYES ...); false when it has no such button.
bool AnswerMessageBox(const TMessageBoxView &box, int buttonId);

// Saves the whole screen as a 24-bit BMP file (for looking at a failure afterwards).
bool SaveScreenshot(const std::string &bmpFile);

// A program started for a test; killed when the object goes while it is still running.
class TProcess {
public:
    // commandLine holds the quoted program path and its parameters; workingDir may be empty.
    TProcess(const std::string &commandLine, const std::string &workingDir = "");
    TProcess(const TProcess &) = delete;
    TProcess &operator=(const TProcess &) = delete;
    ~TProcess();

    DWORD Id() const { return ProcessId; }
    // Waits up to timeoutMs; true and the exit code when the program ended.
    bool Wait(DWORD timeoutMs, DWORD &exitCode);
    void Kill();

private:
    TKernelHandle Process;
    DWORD ProcessId = 0;
};

// Runs a console program to its end (up to timeoutMs) and gives its exit code and what it printed
// on its standard output and error; raises when it cannot be started or does not end in time.
DWORD RunProgram(const std::string &commandLine, std::string &output, DWORD timeoutMs = 60000);
