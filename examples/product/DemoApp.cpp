// The demo product's program: one window that greets the user in Chinese and shows a line in the
// font the setup installs. It is what the demo setup installs and what its shortcut starts.
#include <windows.h>

namespace {

// Registered by WinMain and named again to CreateWindowExA; the two must match or window creation
// fails.
const char *const ClassName = "DemoSoftMainWindow";

// Runs only for WM_PAINT. BeginPaint and EndPaint bracket all the drawing. Both fonts are made and
// destroyed on every paint, so nothing outlives the call.
void Paint(HWND wnd) {
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(wnd, &ps);
    RECT client;
    GetClientRect(wnd, &client);
    // A system colour index goes into a brush parameter plus one, so this fills the area with the
    // window colour.
    FillRect(dc, &client, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    SetBkMode(dc, TRANSPARENT);

    // A negative height asks for a character height of 24 units rather than a cell height.
    const HFONT chinese =
        CreateFontA(-24, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "宋体");
    const HFONT installed =
        CreateFontA(-28, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Quicksand");
    // Keeps the DC's own font so it can be put back at the end, because the created fonts must not
    // be selected when they are deleted.
    const HGDIOBJ old = SelectObject(dc, chinese);
    // There is a 24-pixel margin on both sides. The first line takes y 24 to 64 and the second
    // takes 80 to 124.
    RECT line = {24, 24, client.right - 24, 64};
    DrawTextA(dc, "欢迎使用演示软件 1.0", -1, &line, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, installed);
    line = {24, 80, client.right - 24, 124};
    DrawTextA(dc, "Quicksand: the quick brown fox", -1, &line, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteObject(chinese);
    DeleteObject(installed);
    EndPaint(wnd, &ps);
}

LRESULT CALLBACK WindowProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        Paint(wnd);
        return 0;
    case WM_DESTROY:
        // Its exit code 0 arrives as WM_QUIT's wParam, which WinMain returns.
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(wnd, message, wParam, lParam);
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, "MAINICON");
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.lpszClassName = ClassName;
    // The class has no background brush, so Paint fills the client area itself.
    if (!RegisterClassA(&wc))
        return 1;
    const HWND wnd = CreateWindowExA(0, ClassName, "演示软件 1.0", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                     CW_USEDEFAULT, 480, 200, nullptr, nullptr, instance, nullptr);
    if (!wnd)
        return 1;
    ShowWindow(wnd, show);
    UpdateWindow(wnd);
    MSG msg;
    // Greater than zero stops the loop on WM_QUIT (0) and on an error (-1) alike.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return static_cast<int>(msg.wParam);
}
