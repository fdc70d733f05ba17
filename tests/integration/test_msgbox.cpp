// Message boxes against real windows: the forms disabled and taken out of the topmost band while a
// box is up and restored exactly afterwards, the default captions and icons, the error display and
// the window procedure that hands a handler's exception to it, and the message loop.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "Driver.h"
#include "ScriptedAnswers.h"
#include "StartupKit.h"
#include "TestSupport.h"
#include "common/CmnFunc.h"
#include "common/Exceptions.h"
#include "common/InstallLog.h"
#include "common/UserHost.h"
#include "startup/MainForm.h"
#include "ui/Application.h"
#include "ui/Form.h"

namespace {

// Reads the extended style bit that a stay-on-top form has set.
bool IsTopmost(HWND wnd) {
    return (GetWindowLongA(wnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

class TTestForm : public TForm {
public:
    explicit TTestForm(bool stayOnTop = false) {
        StayOnTop = stayOnTop;
        CreateHandle();
    }
    // Receives only messages from WM_USER up; every other message goes to TForm's own procedure.
    std::function<LRESULT(UINT, WPARAM, LPARAM)> Handler;

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (Handler && msg >= WM_USER)
            return Handler(msg, wParam, lParam);
        return TForm::WndProc(msg, wParam, lParam);
    }
};

TEST(MsgBox, DisablesTheFormsAndRestoresThemExactly) {
    // hidden is never shown but must still be disabled during the box and re-enabled after it;
    // noWindow has no handle, and the box must not create one.
    TTestForm main, disabledBefore, onTop(true), hidden;
    TForm noWindow;
    main.Show();
    disabledBefore.Show();
    disabledBefore.SetEnabled(false);
    onTop.Show();
    // The edit child holds the keyboard focus, which must be back on it once the box closes.
    const HWND edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 10, 10, 100, 20, main.Handle(),
                                      nullptr, nullptr, nullptr);
    ASSERT_TRUE(edit);
    SetForegroundWindow(main.Handle());
    SetFocus(edit);
    ASSERT_EQ(GetFocus(), edit);
    ASSERT_TRUE(IsTopmost(onTop.Handle()));

    // The expected text only has to occur within the shown text, as "继续吗" matches "继续吗?".
    TScriptedAnswers answers{{"继续吗", IDNO}};
    bool checked = false;
    answers.OnShow = [&](const TShownBox &) {
        checked = true;
        EXPECT_FALSE(main.Enabled());
        EXPECT_FALSE(disabledBefore.Enabled());
        EXPECT_FALSE(onTop.Enabled());
        EXPECT_FALSE(IsTopmost(onTop.Handle())) << "a stay-on-top form could cover the box";
        EXPECT_TRUE(onTop.Visible());
        EXPECT_FALSE(hidden.Enabled());
    };
    EXPECT_EQ(MsgBox("继续吗?", "", mkConfirmation, MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_TRUE(checked);

    EXPECT_TRUE(main.Enabled());
    EXPECT_FALSE(disabledBefore.Enabled()) << "a form disabled before the box stays disabled";
    EXPECT_TRUE(onTop.Enabled());
    EXPECT_TRUE(IsTopmost(onTop.Handle()));
    EXPECT_TRUE(hidden.Enabled());
    EXPECT_FALSE(hidden.Visible());
    EXPECT_FALSE(noWindow.HandleAllocated());
    EXPECT_EQ(GetFocus(), edit);
    ASSERT_EQ(answers.Shown().size(), 1u);
    // mkConfirmation adds MB_ICONQUESTION to the flags the caller passed.
    EXPECT_EQ(answers.Shown()[0].Flags, unsigned(MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION));
}

// Disabling a form sends it a message, and its handler may destroy another form: every form that was
// there when the box opened and is still there is disabled all the same.
TEST(MsgBox, AFormDestroyedWhileTheFormsAreDisabledSkipsNoOther) {
    class TClosingForm : public TTestForm {
    public:
        std::function<void()> OnDisable;

    protected:
        LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
            // std::exchange empties OnDisable before calling it, so the handler runs once even if
            // the form is disabled again later.
            if (msg == WM_ENABLE && !wParam && OnDisable)
                std::exchange(OnDisable, nullptr)();
            return TTestForm::WndProc(msg, wParam, lParam);
        }
    };
    auto first = std::make_unique<TTestForm>();
    TClosingForm second;
    TTestForm third;
    for (TForm *form : std::initializer_list<TForm *>{first.get(), &second, &third})
        form->Show();
    // Disabling second destroys first, so the forms must not be walked in a way that loses its
    // place when a form disappears.
    second.OnDisable = [&] { first.reset(); };
    TScriptedAnswers answers{{"继续", IDOK}};
    answers.OnShow = [&](const TShownBox &) {
        EXPECT_EQ(first, nullptr);
        EXPECT_FALSE(second.Enabled());
        EXPECT_FALSE(third.Enabled()) << "a form was skipped";
    };
    MsgBox("继续", "", mkInformation, MB_OK);
    EXPECT_TRUE(second.Enabled());
    EXPECT_TRUE(third.Enabled());
}

// When even the error display fails, the program ends with a fixed message instead of letting the
// exception into the system's code.
TEST(Application, AnErrorDisplayThatFailsEndsTheProgramWithAFixedMessage) {
    // Runs in its own process because this case ends the program; the test waits up to 20000 ms
    // for its box, answers it and expects exit code 1.
    TProcess barrier("\"" + TestBinDir() + "\\ui_barrier.exe\"");
    TMessageBoxView box;
    ASSERT_TRUE(WaitForMessageBox(barrier.Id(), 20000, box));
    EXPECT_EQ(box.Caption, "错误");
    EXPECT_EQ(box.Text, "安装程序发生了无法处理的内部错误，必须退出。");
    AnswerMessageBox(box, IDOK);
    DWORD exitCode = 0;
    ASSERT_TRUE(barrier.Wait(20000, exitCode));
    EXPECT_EQ(exitCode, 1u);
}

TEST(MsgBox, RestoresTheFormsWhenShowingFails) {
    TTestForm main, onTop(true);
    main.Show();
    onTop.Show();
    // The hook throws to stand for a box that cannot be shown; main must already be disabled when
    // it runs, and every form must be restored after the exception leaves MsgBox.
    TMessageBoxHook previous =
        SetMessageBoxHook([&](HWND, const std::string &, const std::string &, unsigned) -> int {
            EXPECT_FALSE(main.Enabled());
            throw Exception("no box");
        });
    EXPECT_THROW(MsgBox("x", "", mkError, MB_OK), Exception);
    // Put back before the checks so a failing check leaves the previous hook in place.
    SetMessageBoxHook(std::move(previous));
    EXPECT_TRUE(main.Enabled());
    EXPECT_TRUE(onTop.Enabled());
    EXPECT_TRUE(IsTopmost(onTop.Handle()));
}

TEST(MsgBox, CaptionsIconsAndFormatting) {
    struct TCase {
        TMsgBoxKind Kind;
        std::string Caption;
        unsigned Flags;
        std::string ShownCaption;
        unsigned ShownFlags;
    };
    // An empty caption takes the kind's default, a given caption is kept, and the kind's icon is
    // added to the caller's buttons; for example mkError with MB_OK, which is 0, shows "Error"
    // with MB_ICONEXCLAMATION alone.
    const TCase cases[] = {
        {mkInformation, "", 0, "Information", MB_ICONINFORMATION},
        {mkConfirmation, "", MB_YESNO, "Confirm", MB_YESNO | MB_ICONQUESTION},
        {mkError, "", MB_OK, "Error", MB_ICONEXCLAMATION},
        {mkCriticalError, "", MB_ABORTRETRYIGNORE, "Error", MB_ABORTRETRYIGNORE | MB_ICONHAND},
        {mkError, "安装", MB_RETRYCANCEL, "安装", MB_RETRYCANCEL | MB_ICONEXCLAMATION},
    };
    for (const TCase &c : cases) {
        TScriptedAnswers answers{{"text", IDRETRY}};
        EXPECT_EQ(MsgBox("some text", c.Caption, c.Kind, c.Flags), IDRETRY);
        ASSERT_EQ(answers.Shown().size(), 1u);
        EXPECT_EQ(answers.Shown()[0].Caption, c.ShownCaption);
        EXPECT_EQ(answers.Shown()[0].Flags, c.ShownFlags) << c.ShownCaption;
    }
    // The script matches on the start of the text; the full formatted text, including ": missing",
    // is checked below.
    TScriptedAnswers answers{{"不能运行可执行文件:\r\nC:\\a.exe\r\n\r\nError #2", IDOK}};
    EXPECT_EQ(MsgBoxFmt("", mkCriticalError, 0, "不能运行可执行文件:\r\n%s\r\n\r\nError #%d: %s", "C:\\a.exe",
                        2, "missing"),
              IDOK);
    ASSERT_EQ(answers.Shown().size(), 1u);
    EXPECT_EQ(answers.Shown()[0].Text, "不能运行可执行文件:\r\nC:\\a.exe\r\n\r\nError #2: missing");
    // "%zu" formats the size_t 3 from "abc".size(), giving "3 files".
    answers.Expect("3 files", IDOK);
    MsgBoxFmt("", mkInformation, 0, "%zu files", std::string("abc").size());
}

TEST(Application, ErrorDisplayAndWindowProcedure) {
    // The title becomes the caption of the error box, checked below.
    Application.Title = "安装";
    TTestForm form;
    form.Show();
    form.Handler = [](UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == WM_USER + 1)
            throw Exception("磁盘已满");
        if (msg == WM_USER + 2)
            throw EAbort();
        // Any thrown value that is not an exception class is shown as "Unknown exception.", while
        // EAbort shows nothing, so three messages give two boxes.
        throw 42; // not even an exception class
    };
    // The form must be disabled while the error box is up and enabled again afterwards.
    TScriptedAnswers answers{{"磁盘已满.", IDOK}, {"Unknown exception.", IDOK}};
    answers.OnShow = [&](const TShownBox &) { EXPECT_FALSE(form.Enabled()); };
    // The handler's exception stops at the window procedure; the sender just gets 0.
    EXPECT_EQ(SendMessageA(form.Handle(), WM_USER + 1, 0, 0), 0);
    EXPECT_EQ(SendMessageA(form.Handle(), WM_USER + 2, 0, 0), 0); // silent
    EXPECT_EQ(SendMessageA(form.Handle(), WM_USER + 3, 0, 0), 0);
    ASSERT_EQ(answers.Shown().size(), 2u);
    EXPECT_EQ(answers.Shown()[0].Caption, "安装");
    // The error display uses OK with the hand icon whatever the exception.
    EXPECT_EQ(answers.Shown()[0].Flags, unsigned(MB_OK | MB_ICONHAND));
    EXPECT_TRUE(form.Enabled());
}

TEST(Application, MessageLoopProcessMessagesAndTerminate) {
    TTestForm form;
    std::vector<int> seen;
    // Records each message's wParam in arrival order; WM_USER + 1 asks the application to
    // terminate.
    form.Handler = [&](UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
        seen.push_back(static_cast<int>(wParam));
        if (msg == WM_USER + 1)
            Application.Terminate();
        return 0;
    };
    PostMessageA(form.Handle(), WM_USER, 1, 0);
    PostMessageA(form.Handle(), WM_USER, 2, 0);
    // Dispatches both queued messages and returns without ending anything, since neither asked to
    // terminate.
    Application.ProcessMessages();
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_FALSE(Application.Terminated());

    PostMessageA(form.Handle(), WM_USER, 3, 0);
    PostMessageA(form.Handle(), WM_USER + 1, 4, 0);
    Application.Run(); // returns once the handler asks to terminate
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(Application.Terminated());
}

// A script with no expectations treats any box as unexpected, reports a failure and answers
// IDABORT for this Abort/Retry/Ignore box.
int AnswerUnexpectedBox() {
    TScriptedAnswers answers;
    return ShowMessageBox(nullptr, "something else", "c", MB_ABORTRETRYIGNORE);
}

// The script's destructor reports the expectation that no box used.
void LeaveBoxUnanswered() {
    TScriptedAnswers answers{{"never shown", IDOK}};
}

TEST(ScriptedAnswers, FailsOnUnexpectedAndUnansweredBoxes) {
    int answer = 0;
    // EXPECT_NONFATAL_FAILURE captures the failure the script reports, so this test passes only
    // when the failure happens.
    EXPECT_NONFATAL_FAILURE(answer = AnswerUnexpectedBox(), "unexpected message box");
    EXPECT_EQ(answer, IDABORT);
    EXPECT_NONFATAL_FAILURE(LeaveBoxUnanswered(), "never shown");
}

// Unattended, nothing reaches the screen: each question gets the box's default button, Abort for
// Abort/Retry/Ignore and never Retry, or the answer the asking code names; each goes to the log.
TEST(MsgBox, AnUnattendedRunAnswersByRuleShowsNothingAndLogsEachAnswer) {
    TScratchFolder scratch;
    const std::string logFile = scratch.Sub("answers.log");
    // Any box that reaches display fails the test, proving unattended answers never get this far.
    TMessageBoxHook previous =
        SetMessageBoxHook([](HWND, const std::string &text, const std::string &, unsigned) {
            ADD_FAILURE() << "shown: " << text;
            return IDCANCEL;
        });
    {
        // Both objects end at the closing brace below; the log is read and RunningUnattended
        // checked only after that.
        const TUnattendedHost unattended;
        const TInstallLogFile log(logFile);
        EXPECT_TRUE(RunningUnattended());
        const struct {
            unsigned Flags;
            int Named; // 0: none
            int Answer;
        } cases[] = {
            {MB_OK, 0, IDOK},
            {MB_YESNO, 0, IDYES},
            {MB_YESNO | MB_DEFBUTTON2, 0, IDNO},
            {MB_OKCANCEL | MB_DEFBUTTON2, 0, IDCANCEL},
            {MB_YESNOCANCEL | MB_DEFBUTTON3, 0, IDCANCEL},
            {MB_ABORTRETRYIGNORE, 0, IDABORT},
            {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, 0, IDABORT},
            {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, 0, IDIGNORE},
            {MB_RETRYCANCEL, 0, IDCANCEL},
            {MB_ABORTRETRYIGNORE, IDIGNORE, IDIGNORE},
            {MB_YESNO, IDNO, IDNO},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.Flags);
            // A named answer lives for one iteration and overrides the default button, as IDIGNORE
            // does for Abort/Retry/Ignore; without one, a Retry default gives IDABORT or IDCANCEL
            // instead.
            std::optional<TUnattendedAnswer> named;
            if (c.Named)
                named.emplace(c.Named);
            // The text carries the flag value, so the log line for MB_ABORTRETRYIGNORE, whose
            // value is 2, reads "question 2".
            EXPECT_EQ(MsgBox(FormatText("question %u", c.Flags), "", mkConfirmation, c.Flags), c.Answer);
        }
        // Leaving an installation is only asked after a deliberate Cancel or close.
        EXPECT_TRUE(ConfirmExit());
    }
    // Restored after the unattended scope so later tests get the previous hook.
    SetMessageBoxHook(std::move(previous));
    EXPECT_FALSE(RunningUnattended());
    const std::string log = ReadUtf8File(logFile);
    // "Confirm" is the default caption of mkConfirmation, and the answer is logged by its button
    // name and marked as unattended.
    EXPECT_NE(log.find("问题 [Confirm] question 2 -> 中止 (无人值守的回答)"), std::string::npos) << log;
    EXPECT_NE(log.find("问题 [退出安装] 安装尚未完成"), std::string::npos) << log;
    EXPECT_NE(log.find("退出安装? -> 是 (无人值守的回答)"), std::string::npos) << log;
}

} // namespace
