// Command-line front end to the test driver, for scripts: looks at and answers the windows of
// programs running in the same Wine prefix. Texts are printed as UTF-8; the arguments arrive in the
// ANSI code page already (Wine converts the command line).
//
//   driver windows                        visible top-level windows: handle, process, class, caption
//   driver wait-box [SECONDS]             waits for a message box; prints its caption and text
//   driver answer-box BUTTON [SECONDS]    the same, then presses BUTTON (ok, cancel, abort, retry,
//                                         ignore, yes, no)
//   driver wait-window CLASS CAPTION [SECONDS]   waits for a window ("" matches any)
//   driver click CAPTION BUTTONTEXT [SECONDS]    presses a button of the window with that caption
//   driver close CLASS CAPTION [SECONDS]  waits for a window and asks it to close (WM_CLOSE)
//   driver screenshot FILE.bmp            saves the screen
// Exit code 0 on success, 1 when nothing turned up in time, 2 on a usage error.
#include "Driver.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string AnsiToUtf8(const std::string &text) {
    if (text.empty())
        return text;
    const int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring w(wide, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), w.data(), wide);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string result(bytes, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, result.data(), bytes, nullptr, nullptr);
    return result;
}

DWORD Seconds(int argc, char **argv, int index, DWORD fallback = 10) {
    return (index < argc ? static_cast<DWORD>(std::atoi(argv[index])) : fallback) * 1000;
}

int ButtonId(const std::string &name) {
    const char *const names[] = {"ok", "cancel", "abort", "retry", "ignore", "yes", "no"};
    for (int i = 0; i < 7; ++i)
        if (_stricmp(name.c_str(), names[i]) == 0)
            return IDOK + i;
    return 0;
}

int Usage() {
    std::fprintf(
        stderr,
        "usage: driver windows | wait-box [S] | answer-box BUTTON [S] | wait-window CLASS "
        "CAPTION [S] | click CAPTION BUTTONTEXT [S] | close CLASS CAPTION [S] | screenshot FILE.bmp\n");
    return 2;
}

int Finish(int code) {
    // mingw's stdio is fully buffered into a pipe.
    std::fflush(stdout);
    return code;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2)
        return Usage();
    const std::string command = argv[1];
    if (command == "windows") {
        for (const auto &w : VisibleTopWindows())
            std::printf("%p\t%lu\t%s\t%s\n", static_cast<void *>(w.Handle), w.ProcessId,
                        AnsiToUtf8(w.ClassName).c_str(), AnsiToUtf8(w.Caption).c_str());
        return Finish(0);
    }
    if (command == "wait-box" || command == "answer-box") {
        const bool answer = command == "answer-box";
        const int button = answer && argc > 2 ? ButtonId(argv[2]) : 0;
        if (answer && button == 0)
            return Usage();
        TMessageBoxView box;
        if (!WaitForMessageBox(0, Seconds(argc, argv, answer ? 3 : 2), box)) {
            std::fprintf(stderr, "no message box\n");
            return Finish(1);
        }
        std::printf("caption: %s\ntext: %s\n", AnsiToUtf8(box.Caption).c_str(), AnsiToUtf8(box.Text).c_str());
        if (answer && !AnswerMessageBox(box, button)) {
            std::fprintf(stderr, "the box has no button %s\n", argv[2]);
            return Finish(1);
        }
        return Finish(0);
    }
    if (command == "wait-window" && argc >= 4) {
        HWND w = WaitForWindow(argv[2], argv[3], 0, Seconds(argc, argv, 4));
        if (!w)
            return Finish(1);
        std::printf("%p\n", static_cast<void *>(w));
        return Finish(0);
    }
    if (command == "close" && argc >= 4) {
        HWND w = WaitForWindow(argv[2], argv[3], 0, Seconds(argc, argv, 4));
        if (!w)
            return Finish(1);
        PostMessageA(w, WM_CLOSE, 0, 0);
        return Finish(0);
    }
    if (command == "click" && argc >= 4) {
        HWND w = WaitForWindow("", argv[2], 0, Seconds(argc, argv, 4));
        HWND button = w ? FindChild(w, "Button", argv[3]) : nullptr;
        if (!button) {
            std::fprintf(stderr, "no such window or button\n");
            return Finish(1);
        }
        ClickButton(button);
        return Finish(0);
    }
    if (command == "screenshot" && argc >= 3)
        return Finish(SaveScreenshot(argv[2]) ? 0 : 1);
    return Usage();
}
