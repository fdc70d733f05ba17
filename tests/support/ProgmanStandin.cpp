/*
 * Starts progman_standin.exe as a child process, with named events and a log path that are unique
 * to this process and instance, and waits until it signals ready. Commands and Connections read
 * back what it logged. Stop signals the stop event, waits for the child and terminates it if it
 * lingers; the destructor stops it and deletes both files.
 */
#include "ProgmanStandin.h"

#include "CommonTestSupport.h"
#include "TestSupport.h"

#include <windows.h>

#include <stdexcept>

namespace {

std::string Quote(const std::string &s) {
    return "\"" + s + "\"";
}

} // namespace

TProgmanStandin::TProgmanStandin(const TProgmanStandinOptions &options) {
    static int instance = 0;
    // The process id plus a running count keeps the names apart across test processes and objects,
    // e.g. "1234-2".
    const std::string id = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++instance);
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    LogFile = std::string(temp) + "progman-standin-" + id + ".log";
    // Files left from an earlier run are deleted so that reads see only this server's traffic.
    DeleteFileA(LogFile.c_str());
    DeleteFileA((LogFile + ".connections").c_str());
    const std::string readyName = "progman-standin-ready-" + id;
    const std::string stopName = "progman-standin-stop-" + id;
    const TKernelHandle ready(CreateEventA(nullptr, TRUE, FALSE, readyName.c_str()));
    StopEvent.Reset(CreateEventA(nullptr, TRUE, FALSE, stopName.c_str()));
    if (!ready || !StopEvent)
        throw std::runtime_error("progman stand-in: cannot create its events");

    std::string command = Quote(TestBinDir() + "\\progman_standin.exe") + " --log " + Quote(LogFile) +
                          " --ready " + Quote(readyName) + " --stop " + Quote(stopName);
    // Each group is passed as --group "name=count".
    for (const auto &[group, count] : options.Groups)
        command += " --group " + Quote(group + "=" + std::to_string(count));
    if (!options.Refuse.empty())
        command += " --refuse " + Quote(options.Refuse);
    if (options.Hang)
        command += " --hang";

    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
        throw std::runtime_error("progman stand-in: cannot start " + command);
    // Only the process handle is kept; the thread handle is closed at once.
    CloseHandle(info.hThread);
    Process.Reset(info.hProcess);
    const HANDLE handles[] = {ready.Get(), Process.Get()};
    // Waits on either handle. WAIT_OBJECT_0 means ready was signalled. The child exiting first
    // (WAIT_OBJECT_0+1), the 10 s timeout or a failed wait all stop the child and throw.
    if (WaitForMultipleObjects(2, handles, FALSE, 10000) != WAIT_OBJECT_0) {
        Stop();
        throw std::runtime_error("progman stand-in: did not start serving");
    }
}

TProgmanStandin::~TProgmanStandin() {
    Stop();
    DeleteFileA(LogFile.c_str());
    DeleteFileA((LogFile + ".connections").c_str());
}

void TProgmanStandin::Stop() {
    if (!Process)
        return;
    SetEvent(StopEvent.Get());
    // A hanging server answers only after its 10 s sleep.
    if (WaitForSingleObject(Process.Get(), 15000) != WAIT_OBJECT_0)
        TerminateProcess(Process.Get(), 1);
    // A second wait gives a terminated process time to end before its handle is released.
    WaitForSingleObject(Process.Get(), 5000);
    Process.Reset();
}

size_t TProgmanStandin::Connections() const {
    // The count is the size of the connections file in bytes.
    return CommonTest::ReadFileText(LogFile + ".connections").size();
}

std::vector<std::string> TProgmanStandin::Commands() const {
    const std::string bytes = CommonTest::ReadFileText(LogFile);
    std::vector<std::string> commands;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t zero = bytes.find('\0', start);
        // Each piece ends just after its zero byte, and bytes without a closing zero form one last
        // piece. Example: "a\0bc\0" gives "a\0" and "bc\0".
        const size_t end = zero == std::string::npos ? bytes.size() : zero + 1;
        commands.push_back(bytes.substr(start, end - start));
        start = end;
    }
    return commands;
}
