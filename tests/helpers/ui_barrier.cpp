// ui_barrier: a window handler throws, and so does the error display that should show it (its
// message box cannot be shown). The program must end through the fixed last-resort message, never
// by letting the exception into the system's code.
#include <new>

#include "common/CmnFunc.h"
#include "common/Exceptions.h"
#include "ui/Application.h"
#include "ui/Form.h"

namespace {

class TThrowingForm : public TForm {
protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_USER)
            throw Exception("a handler failed");
        return TForm::WndProc(msg, wParam, lParam);
    }
};

} // namespace

int main() {
    SetMessageBoxHook(
        [](HWND, const std::string &, const std::string &, unsigned) -> int { throw std::bad_alloc(); });
    TThrowingForm form;
    form.Show();
    PostMessageA(form.Handle(), WM_USER, 0, 0);
    Application.Run();
    return 0;
}
