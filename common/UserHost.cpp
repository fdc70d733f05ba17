/*
 * Keeps the current user host in one pointer that is never null. SetUserHost puts the built-in
 * host back for nullptr and hands it back as nullptr, so saving a host and restoring it returns to
 * the built-in one. TUnattendedHost captures the host it replaces when it is built and reinstalls
 * it when it ends, so such hosts must end in the reverse order of their creation. Its answers come
 * from NamedAnswer, set by TUnattendedAnswer, or else from the box's default button.
 */
#include "common/UserHost.h"

#include <initializer_list>
#include <utility>

#include "common/CmnFunc.h"
#include "common/Exceptions.h"
#include "common/InstallLog.h"

namespace {

class TBuiltInHost final : public TUserHost {
public:
    void ProcessMessages() override {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Whoever runs the message loop must still see it.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }

    int Ask(HWND owner, const std::string &text, const std::string &caption, unsigned flags) override {
        return ShowMessageBox(owner, text, caption, flags);
    }

    void ReportError(const std::exception &error) override {
        // The silent abort (EAbort) is dropped; every other error gets a box, with a full stop
        // added.
        if (dynamic_cast<const EAbort *>(&error))
            return;
        ShowMessageBox(nullptr, AddFullStop(error.what()), "错误", MB_OK | MB_ICONHAND);
    }
};

TBuiltInHost BuiltInHost;
constinit TUserHost *CurrentHost = &BuiltInHost;
int NamedAnswer = 0;

// The box's default button. Retry is never the default answer: with nobody to change anything it
// would ask again for ever.
int DefaultButton(unsigned flags) {
    // MB_DEFBUTTON1 to MB_DEFBUTTON4 sit in bits 8 to 11, so MB_DEFBUTTON2 (0x100) gives index 1;
    // an index past the box's buttons falls back to the first button.
    const unsigned index = (flags & MB_DEFMASK) >> 8;
    auto pick = [index](std::initializer_list<int> buttons) {
        return index < buttons.size() ? buttons.begin()[index] : buttons.begin()[0];
    };
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return pick({IDOK, IDCANCEL});
    case MB_ABORTRETRYIGNORE: {
        const int answer = pick({IDABORT, IDRETRY, IDIGNORE});
        return answer == IDRETRY ? IDABORT : answer;
    }
    case MB_YESNOCANCEL:
        return pick({IDYES, IDNO, IDCANCEL});
    case MB_YESNO:
        return pick({IDYES, IDNO});
    case MB_RETRYCANCEL:
        // Cancel is the only button here that is not Retry.
        return IDCANCEL;
    default:
        return IDOK;
    }
}

} // namespace

TUserHost &UserHost() {
    return *CurrentHost;
}

TUserHost *SetUserHost(TUserHost *host) {
    TUserHost *previous = std::exchange(CurrentHost, host ? host : &BuiltInHost);
    return previous == &BuiltInHost ? nullptr : previous;
}

TUnattendedHost::TUnattendedHost() : Inner(UserHost()), Replaced(SetUserHost(this)) {}

TUnattendedHost::~TUnattendedHost() {
    SetUserHost(Replaced);
}

int TUnattendedHost::Ask(HWND, const std::string &text, const std::string &caption, unsigned flags) {
    // A named answer of 0 means none is set, so the default button is used.
    const int answer = NamedAnswer != 0 ? NamedAnswer : DefaultButton(flags);
    Log(FormatText("问题 [%s] %s -> %s (无人值守的回答)", caption.c_str(), text.c_str(),
                   AnswerName(answer).c_str()));
    return answer;
}

void TUnattendedHost::ReportError(const std::exception &) {
    // Whoever reports an error has logged it where it happened, with what it was doing.
}

// Saves the answer it replaces, so nested objects restore the outer answer when they end.
TUnattendedAnswer::TUnattendedAnswer(int answer) : Previous(std::exchange(NamedAnswer, answer)) {}

TUnattendedAnswer::~TUnattendedAnswer() {
    NamedAnswer = Previous;
}

std::string AnswerName(int answer) {
    switch (answer) {
    case IDOK:
        return "确定";
    case IDCANCEL:
        return "取消";
    case IDABORT:
        return "中止";
    case IDRETRY:
        return "重试";
    case IDIGNORE:
        return "忽略";
    case IDYES:
        return "是";
    case IDNO:
        return "否";
    default:
        // Any other code is logged as its number.
        return FormatText("%d", answer);
    }
}

std::string AddFullStop(const std::string &text) {
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        return text + '.';
    return text;
}
