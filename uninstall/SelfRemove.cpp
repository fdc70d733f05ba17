/*
 * Runs the hand-over from the uninstaller to a copy of itself and the removal work the copy does
 * afterwards. StartHelperCopy passes the copy its command line; ParseHelperArgs reads that line
 * back inside the copy. The handle numbers on that line are valid in the copy only because the
 * copy inherits them. ReportToOriginal sends the exit code back over the pipe that StartHelperCopy
 * reads. The removal helpers share one TRemovalReport: files must go through it before
 * directories, because a directory is scheduled only when everything in it is already listed in
 * AtRestart.
 */
#include "uninstall/SelfRemove.h"

#include "common/CmnFunc2.h"
#include "common/Exceptions.h"
#include "common/Handles.h"
#include "common/InstFunc.h"
#include "common/RunSwitches.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

namespace {

const char *const HelperSwitch = "/HELPER";

std::string FileNameOf(const std::string &path) {
    const size_t slash = path.find_last_of("\\:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

HANDLE ParseHandle(const std::string &text) {
    char *end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    // Only a text made entirely of decimal digits yields a handle: "123" gives 123, while "12x"
    // and "" give null. The 0 written for a copy that is not waited for also comes back as null.
    return text.empty() || *end ? nullptr : reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
}

HANDLE Inheritable(HANDLE handle, DWORD access, DWORD options) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, access, TRUE, options))
        throw Exception(FormatText("DuplicateHandle failed; code %lu", GetLastError()));
    return copy;
}

bool SameText(const std::string &a, const std::string &b) {
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

} // namespace

bool ParseHelperArgs(THelperArgs &args) {
    // Needs at least five parameters, the first exactly "/HELPER"; the comparison is
    // case-sensitive.
    if (NewParamCount() < 5 || NewParamStr(1) != HelperSwitch)
        return false;
    args.Original = NewParamStr(2);
    args.OriginalProcess = ParseHandle(NewParamStr(3));
    args.Mutex = ParseHandle(NewParamStr(4));
    args.Outcome = ParseHandle(NewParamStr(5));
    args.FirstSwitch = 6;
    return !args.Original.empty();
}

void ReportToOriginal(THelperArgs &args, int exitCode) {
    if (!args.Outcome)
        return;
    // The stored handle is cleared before the write, so a second call returns at once; the result
    // of the write is not checked.
    const TKernelHandle pipe(std::exchange(args.Outcome, nullptr));
    DWORD written = 0;
    WriteFile(pipe.Get(), &exitCode, sizeof exitCode, &written, nullptr);
}

int StartHelperCopy(const std::string &exeFile, HANDLE mutex, const std::string &switches,
                    bool waitForOutcome) {
    // An elevated uninstaller's copy must be out of reach of the same user's unelevated programs,
    // which may write to the temporary folder.
    std::optional<TPrivateAccess> access;
    if (UsingWinNT())
        access.emplace();
    std::string dir;
    // Attempts 0 to 100, so at most 101 names are tried; any error other than a name already in
    // use ends the loop at once.
    for (int attempt = 0;; ++attempt) {
        dir = GenerateUniqueName(GetTempDir(), ".tmp");
        if (CreateDirectoryA(dir.c_str(), access ? access->Get() : nullptr))
            break;
        if (GetLastError() != ERROR_ALREADY_EXISTS || attempt == 100)
            throw Exception(FormatText("反安装程序不能建立目录\"%s\"", dir.c_str()));
    }
    const std::string copy = dir + "\\" + FileNameOf(exeFile);
    // With TRUE the copy fails rather than overwrite an existing file; the new folder is removed
    // again before raising.
    if (!CopyFileA(exeFile.c_str(), copy.c_str(), TRUE)) {
        const DWORD error = GetLastError();
        RemoveDirectoryA(dir.c_str());
        throw Exception(
            FormatText("反安装程序不能建立文件\"%s\": %s", copy.c_str(), SysErrorMessage(error).c_str()));
    }
    // Only these handles are inheritable, and only for as long as the start takes.
    const TKernelHandle self(Inheritable(GetCurrentProcess(), SYNCHRONIZE, 0));
    const TKernelHandle mutexCopy(Inheritable(mutex, 0, DUPLICATE_SAME_ACCESS));
    // The exit code comes back through a pipe: its write end goes to the copy alone, so reading ends
    // with the code or, should the copy end without one, with a broken pipe.
    TKernelHandle outcomeRead, outcomeWrite;
    if (waitForOutcome) {
        HANDLE read = nullptr, write = nullptr;
        if (!CreatePipe(&read, &write, nullptr, sizeof(int)))
            throw Exception(FormatText("CreatePipe failed; code %lu", GetLastError()));
        outcomeRead.Reset(read);
        // Holds the original, non-inheritable write end only until the end of the block, so that
        // only the inheritable duplicate is left.
        const TKernelHandle writeOwn(write);
        outcomeWrite.Reset(Inheritable(write, 0, DUPLICATE_SAME_ACCESS));
    }
    const auto number = [](HANDLE handle) {
        return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle));
    };
    std::string commandLine = FormatText("%s %s %s %llu %llu %llu", AddQuotes(copy).c_str(), HelperSwitch,
                                         AddQuotes(exeFile).c_str(), number(self.Get()),
                                         number(mutexCopy.Get()), number(outcomeWrite.Get())) +
                              switches;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Started in its own folder: a current directory inside the application folder would keep it.
    if (!CreateProcessA(copy.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(),
                        &startup, &info)) {
        const DWORD error = GetLastError();
        DeleteFileA(copy.c_str());
        RemoveDirectoryA(dir.c_str());
        throw Exception(
            FormatText("反安装程序不能启动\"%s\": %s", copy.c_str(), SysErrorMessage(error).c_str()));
    }
    const TKernelHandle process(info.hProcess), thread(info.hThread);
    if (!waitForOutcome)
        return ecSuccess;
    // The parent drops its own write end here; otherwise the read could never see a broken pipe if
    // the copy ended without writing.
    outcomeWrite.Reset();
    int exitCode = 0;
    DWORD read = 0;
    // A partial read or a broken pipe both count as the copy failing.
    if (!ReadFile(outcomeRead.Get(), &exitCode, sizeof exitCode, &read, nullptr) || read != sizeof exitCode)
        return ecFailed;
    return exitCode;
}

void RemoveFilesNowOrAtRestart(const std::vector<std::string> &files, TRemovalReport &report) {
    for (const std::string &file : files) {
        // A file that could not be deleted but no longer exists counts as gone.
        if (DeleteFileA(file.c_str()) || !FileOrDirExists(file))
            continue;
        try {
            RestartReplace(file, "");
            report.AtRestart.push_back(file);
        } catch (const std::exception &) {
            report.Left.push_back(file);
        }
    }
}

void RemoveDirsNowOrAtRestart(const std::vector<std::string> &dirs, TRemovalReport &report) {
    std::vector<std::string> done;
    for (const std::string &dir : dirs) {
        // Duplicates are skipped case-insensitively, so a directory listed twice is handled only
        // once.
        if (std::any_of(done.begin(), done.end(), [&](const std::string &d) { return SameText(d, dir); }))
            continue;
        done.push_back(dir);
        if (!DirExists(dir) || RemoveDirectoryA(dir.c_str()))
            continue;
        bool onlyScheduled = true;
        WIN32_FIND_DATAA found;
        TFindHandle search(FindFirstFileA((dir + "\\*").c_str(), &found));
        if (search.Valid()) {
            do {
                const std::string name = found.cFileName;
                if (name == "." || name == "..")
                    continue;
                const std::string path = dir + "\\" + name;
                // Each entry must match, case-insensitively, a path already in AtRestart. A parent
                // holding only a subdirectory is therefore scheduled only when that subdirectory
                // came earlier in the list. If the search finds nothing, the directory still
                // counts as holding only scheduled items.
                onlyScheduled =
                    onlyScheduled && std::any_of(report.AtRestart.begin(), report.AtRestart.end(),
                                                 [&](const std::string &s) { return SameText(s, path); });
            } while (FindNextFileA(search.Get(), &found));
        }
        if (onlyScheduled && UsingWinNT()) {
            try {
                RestartReplace(dir, "");
                report.AtRestart.push_back(dir);
                continue;
            } catch (const std::exception &) {
            }
        }
        report.Left.push_back(dir);
    }
}

void ScheduleOwnRemoval() {
    // Parameter 0 is this program's own path.
    const std::string self = NewParamStr(0);
    try {
        // The folder is scheduled after the file it holds; if scheduling the file raises, the
        // folder is not tried.
        RestartReplace(self, "");
        if (UsingWinNT())
            RestartReplace(RemoveBackslashUnlessRoot(ExtractFilePath(self)), "");
    } catch (const std::exception &) {
        // Without the right to schedule it, the copy stays in the temporary folder, which is the
        // place for such leftovers.
    }
}
