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
    // True for a host that answers by rule, with nobody at the screen.
    virtual bool Unattended() const { return false; }
};

TUserHost &UserHost();
// Installs a host (nullptr: the built-in one) and returns the one it replaces.
TUserHost *SetUserHost(TUserHost *host);

// Whether questions are answered by rule (an unattended run).
inline bool RunningUnattended() {
    return UserHost().Unattended();
}

// The host of an unattended run: it shows nothing and answers every question with the button the
// box would have as its default, which for Abort/Retry/Ignore is Abort; where that is not the safe
// answer, the asking code names the answer with TUnattendedAnswer. Questions with their answers and
// errors go to the install log. Pending messages are handled by the host it replaces, so that the
// windows a passive run shows stay alive. Installs itself for its lifetime.
class TUnattendedHost final : public TUserHost {
public:
    TUnattendedHost();
    TUnattendedHost(const TUnattendedHost &) = delete;
    TUnattendedHost &operator=(const TUnattendedHost &) = delete;
    ~TUnattendedHost() override;

    void ProcessMessages() override { Inner.ProcessMessages(); }
    int Ask(HWND owner, const std::string &text, const std::string &caption, unsigned flags) override;
    void ReportError(const std::exception &error) override;
    bool Unattended() const override { return true; }

private:
    TUserHost &Inner;
    TUserHost *Replaced;
};

// The answer an unattended run gives to the questions asked while the object lives.
class TUnattendedAnswer {
public:
    explicit TUnattendedAnswer(int answer);
    TUnattendedAnswer(const TUnattendedAnswer &) = delete;
    TUnattendedAnswer &operator=(const TUnattendedAnswer &) = delete;
    ~TUnattendedAnswer();

private:
    int Previous;
};

// "是", "否", "中止" ... for the log.
std::string AnswerName(int answer);

// The text as the error displays show it: "." appended when the last byte sorts after "." (unsigned),
// so a text ending in a letter, a digit or a double-byte character gets a full stop and one ending in
// ".", "!", a quote or a blank does not.
std::string AddFullStop(const std::string &text);
