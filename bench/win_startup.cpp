// Start-up of Setup.exe up to its wizard's first page on the screen: on the demo setup with 10,000
// file entries added, against the demo itself and against a bare program of ours that starts and
// shows one window, as whole processes started one after the other in the same run. Prints how much
// the entries add to the demo (goal: at most 15%) and the ratio to the bare window (goal: at most
// 1.5).
//
// Usage: win_startup [demo.json [Setup.exe]]; by default the demo the build staged and the
// Setup.exe beside this program.
#include "MkSetup.h"

#include "common/Handles.h"
#include "common/InstFunc.h"

#include <windows.h>

#include "WinClock.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int ExtraFiles = 10000;
constexpr int Rounds = 21;
constexpr DWORD RunTimeoutMs = 60000;

std::string ModulePath() {
    char path[MAX_PATH];
    return std::string(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
}

std::string ModuleDir() {
    const std::string path = ModulePath();
    return path.substr(0, path.find_last_of('\\'));
}

// The demo manifest as the build stages it, beside the programs' folder (build/win/demo-src).
std::filesystem::path DefaultManifest() {
    return std::filesystem::path(ModuleDir()).parent_path() / "demo-src" / "demo.json";
}

struct TWindowSearch {
    DWORD ProcessId;
    const char *Caption;
    bool Found;
};

// Whether the process shows a visible top-level window (Setup.exe: the wizard over the background).
bool ShowsWindow(DWORD processId, const char *caption) {
    TWindowSearch search{processId, caption, false};
    EnumWindows(
        [](HWND wnd, LPARAM param) -> BOOL {
            auto &s = *reinterpret_cast<TWindowSearch *>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(wnd, &owner);
            if (owner != s.ProcessId || !IsWindowVisible(wnd))
                return TRUE;
            char text[256] = "";
            GetWindowTextA(wnd, text, sizeof text);
            if (s.Caption && std::string(text) != s.Caption)
                return TRUE;
            s.Found = true;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

// Starts the command line, waits until it shows its window (caption nullptr: any), ends it and
// returns the seconds up to the window, or -1 when it failed or hung.
double TimedRun(const std::string &commandLine, const char *caption, std::string &failure) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::string line = commandLine;
    const double start = Now();
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
        failure = "cannot start " + commandLine;
        return -1;
    }
    const TKernelHandle process(info.hProcess), thread(info.hThread);
    double seconds = -1;
    while (Now() - start < RunTimeoutMs / 1000.0) {
        if (ShowsWindow(info.dwProcessId, caption)) {
            seconds = Now() - start;
            break;
        }
        if (WaitForSingleObject(process.Get(), 1) == WAIT_OBJECT_0) {
            failure = commandLine + " ended without showing its window";
            return -1;
        }
    }
    TerminateProcess(process.Get(), 0);
    WaitForSingleObject(process.Get(), INFINITE);
    if (seconds < 0)
        failure = commandLine + " showed no window in time";
    return seconds;
}

// The reference: a program of ours that starts, shows one window and waits to be ended.
int BareWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "BareWindow";
    RegisterClassA(&wc);
    const HWND wnd = CreateWindowExA(0, wc.lpszClassName, "bare", WS_OVERLAPPEDWINDOW, 100, 100, 400, 300,
                                     nullptr, nullptr, wc.hInstance, nullptr);
    ShowWindow(wnd, SW_SHOW);
    UpdateWindow(wnd);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    return 0;
}

double Median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// A folder holding a copy of Setup.exe and the setup's SETUP.0 and slices.
std::string MakeSetupFolder(const std::string &root, const std::string &name, const TBuiltSetup &setup,
                            const std::string &program) {
    const std::string dir = root + "\\" + name;
    CreateDirectoryA(dir.c_str(), nullptr);
    WriteSetup(setup, dir);
    if (!CopyFileA(program.c_str(), (dir + "\\Setup.exe").c_str(), FALSE))
        throw Exception("cannot copy " + program);
    return dir;
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::string(argv[1]) == "--bare")
        return BareWindow();
    const std::filesystem::path manifestFile = argc > 1 ? std::filesystem::path(argv[1]) : DefaultManifest();
    const std::string program = argc > 2 ? argv[2] : ModuleDir() + "\\Setup.exe";
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string root = std::string(temp) + "startup-bench-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(root.c_str(), nullptr);

    std::vector<std::string> commands;
    try {
        nlohmann::json manifest = nlohmann::json::parse(ReadFileBytes(manifestFile));
        const TBuiltSetup demo = BuildSetup(manifest, manifestFile.parent_path());
        // The manifest is UTF-8, while this program's literals are compiled to code page 936.
        const std::string dirName = "\xE7\x9B\xAE\xE5\xBD\x95", fileName = "\xE6\x96\x87\xE4\xBB\xB6";
        for (int i = 0; i < ExtraFiles; ++i)
            manifest["FileEntries"].push_back({{"SourceText", "file " + std::to_string(i)},
                                               {"DestName", "{app}\\" + dirName + std::to_string(i % 50) +
                                                                "\\" + fileName + std::to_string(i) + ".dat"},
                                               {"Options", {"CompareTimestamps", "HasVersionInfo"}},
                                               {"FileVersionMS", 0x00010002}});
        const TBuiltSetup large = BuildSetup(manifest, manifestFile.parent_path());
        std::printf("demo SETUP.0: %zu bytes, %zu blocks; with %d more files: %zu bytes, %zu blocks\n",
                    demo.SetupData.size(), demo.Blocks.size(), ExtraFiles, large.SetupData.size(),
                    large.Blocks.size());
        commands = {"\"" + ModulePath() + "\" --bare",
                    "\"" + MakeSetupFolder(root, "demo", demo, program) + "\\Setup.exe\"",
                    "\"" + MakeSetupFolder(root, "large", large, program) + "\\Setup.exe\""};
    } catch (const std::exception &e) {
        std::printf("cannot build the setups: %s\n", e.what());
        DelTree(root, true, true, nullptr, {}, true);
        return 1;
    }

    // The machine is shared: the three alternate, each round in another order, and every round gives
    // its own ratio of the two setups.
    std::vector<double> times[3], ratios, bareRatios;
    std::string failure;
    for (int round = 0; round < Rounds && failure.empty(); ++round) {
        double t[3];
        for (int k = 0; k < 3 && failure.empty(); ++k) {
            const int which = (round + k) % 3;
            t[which] = TimedRun(commands[which], which == 0 ? nullptr : "欢迎", failure);
            times[which].push_back(t[which]);
        }
        if (failure.empty()) {
            ratios.push_back(t[2] / t[1]);
            bareRatios.push_back(t[2] / t[0]);
        }
    }
    DelTree(root, true, true, nullptr, {}, true);
    if (!failure.empty()) {
        std::printf("%s\n", failure.c_str());
        return 1;
    }
    std::printf("whole processes up to their first window, median of %d interleaved runs each:\n", Rounds);
    std::printf("  a bare program showing one window:  %7.1f ms\n", Median(times[0]) * 1000);
    std::printf("  Setup.exe on the demo setup:        %7.1f ms\n", Median(times[1]) * 1000);
    std::printf("  Setup.exe with %d more files:    %7.1f ms\n", ExtraFiles, Median(times[2]) * 1000);
    std::printf("  %d file entries add %.1f%% to the demo's start-up (median of the rounds' ratios; "
                "goal <= 15%%)\n",
                ExtraFiles, (Median(ratios) - 1) * 100);
    std::printf("  Setup.exe with %d more files / the bare window: %.2f (goal <= 1.5)\n", ExtraFiles,
                Median(bareRatios));
    std::fflush(stdout);
    return 0;
}
