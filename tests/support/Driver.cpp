/*
 * Drives other processes' windows and runs programs for tests. VisibleTopWindows lists top-level
 * windows with their class and text, which WindowClassName and WindowText read. WaitForWindow
 * polls that list through WaitUntil every 50 ms, and WaitForMessageBox builds on WaitForWindow,
 * rereading a dialog until its text and buttons can be seen. TProcess and RunProgram start
 * programs, and SaveScreenshot writes the screen to a BMP file.
 */
#include "Driver.h"

#include "common/Exceptions.h"

#include <cstdio>
#include <cstring>
#include <thread>

namespace {

bool Matches(const std::string &wanted, const std::string &actual) {
    // An empty wanted text matches anything.
    return wanted.empty() || wanted == actual;
}

template <typename Pred> bool WaitUntil(DWORD timeoutMs, Pred pred) {
    // The predicate is tried before the deadline is checked, so a time-out of 0 still tries once.
    // GetTickCount64 does not wrap.
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        if (pred())
            return true;
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(50);
    }
}

} // namespace

std::string WindowClassName(HWND window) {
    char name[256];
    const int n = GetClassNameA(window, name, sizeof(name));
    // A failed call returns 0, which gives an empty name.
    return std::string(name, n > 0 ? n : 0);
}

std::string WindowText(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 1000, &length))
        return "";
    // The ANSI length may count a double-byte character twice; leave room for it.
    std::string text(length * 2 + 1, '\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, 1000, &copied))
        return "";
    // Cuts at the first zero, since the buffer is larger than the text.
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::vector<TWindowInfo> VisibleTopWindows(DWORD processId) {
    struct TContext {
        DWORD ProcessId;
        std::vector<TWindowInfo> Found;
    } context{processId, {}};
    // A lambda without captures converts to the callback type, and the context travels through the
    // LPARAM.
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto &c = *reinterpret_cast<TContext *>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            // A process id of 0 accepts windows of every process.
            if (IsWindowVisible(window) && (c.ProcessId == 0 || owner == c.ProcessId))
                c.Found.push_back({window, owner, WindowClassName(window), WindowText(window)});
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&context));
    return context.Found;
}

HWND WaitForWindow(const std::string &className, const std::string &caption, DWORD processId,
                   DWORD timeoutMs) {
    HWND found = nullptr;
    // The result of WaitUntil is unused: found simply stays nullptr on a time-out.
    WaitUntil(timeoutMs, [&] {
        for (const auto &w : VisibleTopWindows(processId))
            if (Matches(className, w.ClassName) && Matches(caption, w.Caption)) {
                found = w.Handle;
                return true;
            }
        return false;
    });
    return found;
}

HWND FindChild(HWND parent, const std::string &className, const std::string &text) {
    struct TContext {
        const std::string &ClassName;
        const std::string &Text;
        HWND Found;
    } context{className, text, nullptr};
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM param) -> BOOL {
            auto &c = *reinterpret_cast<TContext *>(param);
            if (Matches(c.ClassName, WindowClassName(child)) && Matches(c.Text, WindowText(child))) {
                c.Found = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&context));
    return context.Found;
}

void ClickButton(HWND button) {
    PostMessageA(button, BM_CLICK, 0, 0);
}

bool WaitForMessageBox(DWORD processId, DWORD timeoutMs, TMessageBoxView &box) {
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD spent = GetTickCount() - start;
        // The time left is computed from a single start. Unsigned subtraction copes with
        // GetTickCount wrapping, and once the time is spent, 0 makes WaitForWindow look just once.
        // Example: with a time-out of 5000 and 3000 spent, 2000 remains.
        const HWND dialog = WaitForWindow("#32770", "", processId, spent < timeoutMs ? timeoutMs - spent : 0);
        if (!dialog)
            return false;
        // A box can be seen while it is still being built, or while it goes: read it once it has its
        // text and buttons, or look again.
        for (int tries = 0; tries < 40 && IsWindow(dialog); ++tries) {
            box = TMessageBoxView();
            box.Handle = dialog;
            box.Caption = WindowText(dialog);
            if (HWND text = GetDlgItem(dialog, 0xFFFF))
                box.Text = WindowText(text);
            // The standard ids run from IDOK (1) to IDNO (7).
            for (int id = IDOK; id <= IDNO; ++id)
                if (HWND button = GetDlgItem(dialog, id); button && IsWindowVisible(button))
                    box.Buttons.push_back(id);
            if (!box.Text.empty() && !box.Buttons.empty())
                return true;
            Sleep(50);
        }
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(50);
    }
}

bool AnswerMessageBox(const TMessageBoxView &box, int buttonId) {
    HWND button = GetDlgItem(box.Handle, buttonId);
    if (!button)
        return false;
    // The click is posted, so true means the message was sent off, not that the box has closed.
    ClickButton(button);
    return true;
}

bool SaveScreenshot(const std::string &bmpFile) {
    // The virtual screen spans all monitors, and its origin, used by BitBlt below, can be
    // negative.
    const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    if (width <= 0 || height <= 0)
        return false;
    HDC screen = GetDC(nullptr);
    if (!screen)
        return false;
    TScopeExit releaseScreen([&] { ReleaseDC(nullptr, screen); });
    HDC memory = CreateCompatibleDC(screen);
    if (!memory)
        return false;
    TScopeExit deleteMemory([&] { DeleteDC(memory); });

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height; // bottom-up, as BMP files store it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    TGdiObject bitmap(CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap)
        return false;
    HGDIOBJ old = SelectObject(memory, bitmap.Get());
    BitBlt(memory, 0, 0, width, height, screen, GetSystemMetrics(SM_XVIRTUALSCREEN),
           GetSystemMetrics(SM_YVIRTUALSCREEN), SRCCOPY);
    // The old bitmap is selected back before the bitmap is freed. GdiFlush finishes pending
    // drawing before the bits are read.
    SelectObject(memory, old);
    GdiFlush();

    // Each BMP row is padded to a multiple of 4 bytes; a width of 1366 gives 4098 bytes, rounded
    // to 4100.
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    const DWORD imageSize = stride * static_cast<DWORD>(height);
    BITMAPFILEHEADER fileHeader{};
    fileHeader.bfType = 0x4D42; // "BM"
    // A 24-bit image has no colour table, so the pixels start right after the 14-byte file header
    // and the 40-byte info header.
    fileHeader.bfOffBits = sizeof(fileHeader) + sizeof(info.bmiHeader);
    fileHeader.bfSize = fileHeader.bfOffBits + imageSize;
    TFileHandle file(CreateFileA(bmpFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file)
        return false;
    DWORD written = 0;
    // Stops at the first failed write, but only the pixel write's byte count is checked.
    return WriteFile(file.Get(), &fileHeader, sizeof(fileHeader), &written, nullptr) &&
           WriteFile(file.Get(), &info.bmiHeader, sizeof(info.bmiHeader), &written, nullptr) &&
           WriteFile(file.Get(), bits, imageSize, &written, nullptr) && written == imageSize;
}

TProcess::TProcess(const std::string &commandLine, const std::string &workingDir) {
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        workingDir.empty() ? nullptr : workingDir.c_str(), &startup, &info))
        throw Exception(FormatText("cannot start %s: error %lu", commandLine.c_str(), GetLastError()));
    // The thread handle is closed when the constructor returns, and the process handle is kept for
    // Wait and Kill. Handles are not inherited, and line is a writable copy for CreateProcessA.
    TKernelHandle thread(info.hThread);
    Process.Reset(info.hProcess);
    ProcessId = info.dwProcessId;
}

TProcess::~TProcess() {
    Kill();
}

bool TProcess::Wait(DWORD timeoutMs, DWORD &exitCode) {
    // False both on a time-out and when the process handle cannot be waited on.
    if (WaitForSingleObject(Process.Get(), timeoutMs) != WAIT_OBJECT_0)
        return false;
    return GetExitCodeProcess(Process.Get(), &exitCode) != 0;
}

void TProcess::Kill() {
    // Acts only on a process still running. It is terminated with code 255 and then given up to
    // five seconds to end.
    if (Process && WaitForSingleObject(Process.Get(), 0) == WAIT_TIMEOUT) {
        TerminateProcess(Process.Get(), 255);
        WaitForSingleObject(Process.Get(), 5000);
    }
}

DWORD RunProgram(const std::string &commandLine, std::string &output, DWORD timeoutMs) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    TFileHandle readEnd, writeEnd;
    {
        HANDLE r = nullptr, w = nullptr;
        if (!CreatePipe(&r, &w, &inherit, 0))
            throw Exception("CreatePipe failed");
        readEnd.Reset(r);
        writeEnd.Reset(w);
    }
    SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd.Get();
    startup.hStdError = writeEnd.Get();
    PROCESS_INFORMATION info{};
    std::string line = commandLine;
    // CREATE_NO_WINDOW keeps a console program from opening a console window.
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &info))
        throw Exception(FormatText("cannot start %s: error %lu", commandLine.c_str(), GetLastError()));
    TKernelHandle process(info.hProcess), thread(info.hThread);
    writeEnd.Reset(); // only the child holds the write end now, so the pipe ends with it

    // Read on a thread of our own so that a program printing more than the pipe holds cannot stall.
    output.clear();
    // The thread captures output and readEnd by reference, so it is joined before this function
    // either returns or throws.
    std::thread reader([&] {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(readEnd.Get(), buffer, sizeof(buffer), &got, nullptr) && got > 0)
            output.append(buffer, got);
    });
    // On a time-out the program is terminated with code 255. The reader then ends once every
    // holder of the write end has closed it.
    const bool ended = WaitForSingleObject(process.Get(), timeoutMs) == WAIT_OBJECT_0;
    if (!ended)
        TerminateProcess(process.Get(), 255);
    reader.join();
    if (!ended)
        throw Exception(FormatText("%s did not end within %lu ms", commandLine.c_str(), timeoutMs));
    DWORD exitCode = 0;
    GetExitCodeProcess(process.Get(), &exitCode);
    return exitCode;
}
