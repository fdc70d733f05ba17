#pragma once
// The application object: its title, the forms it knows, the message loop and the standard error
// display. One instance for the whole program: Application.
#include <windows.h>

#include <exception>
#include <string>
#include <vector>

class TForm;

// The text as the error displays show it: "." appended when the last byte sorts after "." (unsigned),
// so a text ending in a letter, a digit or a double-byte character gets a full stop and one ending in
// ".", "!", a quote or a blank does not. Also used by the program entry's own error box.
std::string AddFullStop(const std::string &text);

class TApplication {
public:
    TApplication() = default;
    TApplication(const TApplication &) = delete;
    TApplication &operator=(const TApplication &) = delete;

    std::string Title;

    // Every form registers itself when created and leaves when destroyed; order of creation.
    const std::vector<TForm *> &Forms() const { return FormList; }
    void AddForm(TForm *form);
    void RemoveForm(TForm *form);

    // Runs the message loop until Terminate (or WM_QUIT).
    void Run();
    // Handles every pending message of this thread, then returns. Stops early after Terminate.
    void ProcessMessages();
    // Asks the message loop to end (posts WM_QUIT); Run returns once the current message is handled.
    void Terminate();
    // True once the quit message has been taken from the queue (by Run or ProcessMessages).
    bool Terminated() const { return TerminateRequested; }

    // The standard error display: the message (AddFullStop) in an error box captioned with Title,
    // with the forms disabled while it is up. The silent abort (EAbort) is never shown.
    void ShowException(const std::exception &error);
    // For catch (...) blocks: shows whatever is in flight (an unknown exception as a generic text).
    void HandleException(std::exception_ptr error);

private:
    bool ProcessMessage(MSG &msg);

    std::vector<TForm *> FormList;
    bool TerminateRequested = false;
};

extern TApplication Application;

// Disables every enabled form of the application and takes visible stay-on-top forms out of the
// topmost band for its lifetime; afterwards puts back exactly what it changed and gives the keyboard
// focus back to the control that had it. Forms that were disabled before stay disabled.
class TModalScope {
public:
    TModalScope();
    TModalScope(const TModalScope &) = delete;
    TModalScope &operator=(const TModalScope &) = delete;
    ~TModalScope();

private:
    std::vector<HWND> Disabled;
    std::vector<HWND> Untopped;
    HWND Focused = nullptr;
};
