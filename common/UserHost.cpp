#include "common/UserHost.h"

#include <utility>

#include "common/CmnFunc.h"
#include "common/Exceptions.h"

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
        if (dynamic_cast<const EAbort *>(&error))
            return;
        ShowMessageBox(nullptr, AddFullStop(error.what()), "错误", MB_OK | MB_ICONHAND);
    }
};

TBuiltInHost BuiltInHost;
constinit TUserHost *CurrentHost = &BuiltInHost;

} // namespace

TUserHost &UserHost() {
    return *CurrentHost;
}

TUserHost *SetUserHost(TUserHost *host) {
    TUserHost *previous = std::exchange(CurrentHost, host ? host : &BuiltInHost);
    return previous == &BuiltInHost ? nullptr : previous;
}

std::string AddFullStop(const std::string &text) {
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        return text + '.';
    return text;
}
