#pragma once
// The application object: its title, the forms it knows, the message loop and the standard error
// display. One instance for the whole program: Application.
#include <windows.h>

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "common/UserHost.h"

class TForm;

// Also the user host of the code below the windows: its questions disable the forms while they are
// up, and its errors go to the standard error display.
class TApplication final : public TUserHost {
public:
    TApplication();
    ~TApplication() override;
    TApplication(const TApplication &) = delete;
    TApplication &operator=(const TApplication &) = delete;

    std::string Title;

    // Every form registers itself when created and leaves when destroyed; order of creation.
    const std::vector<TForm *> &Forms() const { return FormList; }
    void AddForm(TForm *form);
    void RemoveForm(TForm *form);

    // The form whose closing ends the run (Close terminates the application).
    TForm *MainForm = nullptr;
    // Hooks for the application becoming active and for its restore from the minimised state.
    std::function<void()> OnActivate;
    std::function<void()> OnRestore;
    bool Minimized() const;
    // Restores the main form when it is minimised (OnRestore follows).
    void Restore();
    // Brings the active form of the application (the main form when none) to the front.
    void BringToFront();

    // Runs the message loop until Terminate (or WM_QUIT).
    void Run();
    // Handles one message: dialog keys for the form it is meant for, then the usual dispatch.
    void Dispatch(MSG &msg);
    // Handles every pending message of this thread, then returns. Stops early after Terminate.
    void ProcessMessages() override;
    // A message box with the forms disabled while it is up (TModalScope).
    int Ask(HWND owner, const std::string &text, const std::string &caption, unsigned flags) override;
    void ReportError(const std::exception &error) override { ShowException(error); }
    // Asks the message loop to end (posts WM_QUIT); Run returns once the current message is handled.
    void Terminate();
    // True once the quit message has been taken from the queue (by Run or ProcessMessages).
    bool Terminated() const { return TerminateRequested; }

    // The standard error display: the message (AddFullStop) in an error box captioned with Title,
    // with the forms disabled while it is up. The silent abort (EAbort) is never shown.
    void ShowException(const std::exception &error);
    // For the catch (...) blocks at the system's callbacks: shows whatever is in flight (an unknown
    // exception as a generic text). Nothing escapes it: when even the display fails, the program
    // ends through LastResortExit.
    void HandleException(std::exception_ptr error) noexcept;

private:
    bool ProcessMessage(MSG &msg);

    std::vector<TForm *> FormList;
    bool TerminateRequested = false;
};

extern TApplication Application;

// Shows a fixed message in a plain system box and ends the process; for when the error display
// itself has failed, so it allocates nothing and calls nothing of ours.
[[noreturn]] void LastResortExit() noexcept;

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
