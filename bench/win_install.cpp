// The file step of the installation against a floor measured in the same run:
//   - one 200 MB file: the engine's speed as a share of the floor's (goal: at least 0.9);
//   - 5,000 small files in 100 directories: the engine's time per file over the floor's (goal: at
//     most 1.25);
//   - the rollback of those 5,000 files against deleting them plainly (goal: at most 1.5);
//   - the engine's peak working set while it installs the 200 MB file (goal: at most 12 MB).
// The floor is a bare loop of ours: read the file's zlib stream from the slice, inflate it and write
// it with WriteFile. Every measurement runs in a fresh process of this program (engine, floor and
// deletion interleaved, several rounds; the median is printed), so that the builder's memory and the
// file cache of one do not favour the other; the rollback and the plain deletion each follow an
// installation in the same process.
//
// Usage: win_install [ROUNDS]; the children are started as win_install --engine|--floor ...
#include "MkSetup.h"

#include "common/CmnFunc2.h"
#include "common/Handles.h"
#include "common/InstFunc.h"
#include "install/Install.h"
#include "startup/Decompress.h"
#include "startup/Main.h"

#include <windows.h>
#include <psapi.h>
#include <zlib.h>

#include "WinClock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

class TNoProgress : public TInstallProgress {
public:
    void SetStatus(const std::string &) override {}
    void SetFilename(const std::string &) override {}
    void SetProgressMax(int64_t) override {}
    void AddProgress(int64_t) override {}
};

std::string ModulePath() {
    char path[MAX_PATH];
    return std::string(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
}

void LoadSetup(const std::string &sourceDir, const std::string &appDir) {
    TFileInputStream f(sourceDir + "\\SETUP.0");
    SetupData = ReadSetupData(f);
    SourceDir = sourceDir;
    AppDir = appDir;
    IsNT = UsingWinNT();
    WindowsVersion = 0x0A00;
    IsWindows4 = true;
}

size_t PeakWorkingSet() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakWorkingSetSize;
}

void DeleteTree(const std::string &appDir);

// The child that installs: the file step, and then (timed apart) its rollback or a plain deletion of
// the same files, so that both start from a tree the same process has just written.
int RunEngine(const std::string &sourceDir, const std::string &appDir, const std::string &then) {
    LoadSetup(sourceDir, appDir);
    TNoProgress progress;
    TInstaller installer(progress);
    const double start = Now();
    installer.CreateDirTree(appDir, cdNoUninstall);
    installer.CopyFiles();
    const double installed = Now();
    if (then == "rollback")
        installer.UndoLog.PerformUndo(umRollback);
    else if (then == "delete")
        DeleteTree(appDir);
    const double rolledBack = Now();
    std::printf("%.6f %.6f %zu\n", installed - start, rolledBack - installed, PeakWorkingSet());
    std::fflush(stdout);
    return 0;
}

// The floor: each file's stream inflated from the one slice and written, nothing else.
int RunFloor(const std::string &sourceDir, const std::string &appDir) {
    LoadSetup(sourceDir, appDir);
    const double start = Now();
    const TFileHandle slice(CreateFileA((sourceDir + "\\SETUP.1").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    std::vector<unsigned char> in(64 * 1024), out(64 * 1024);
    std::string made;
    for (size_t i = 0; i < SetupData.FileEntries.size(); ++i) {
        const TSetupFileEntry &entry = SetupData.FileEntries[i];
        std::string dest = appDir + entry.DestName.substr(5); // "{app}"
        const std::string dir = dest.substr(0, dest.find_last_of('\\'));
        if (dir != made) {
            CreateDirectoryA(dir.c_str(), nullptr);
            made = dir;
        }
        const TFileHandle file(CreateFileA(dest.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
        LARGE_INTEGER at;
        at.QuadPart = SetupData.FileLocationEntries[i].StartOffset + 4; // after the "zlb" marker
        SetFilePointerEx(slice.Get(), at, nullptr, FILE_BEGIN);
        z_stream z{};
        inflateInit(&z);
        uint64_t left = entry.CompressedSize;
        int result = Z_OK;
        while (result != Z_STREAM_END && left > 0) {
            DWORD got = 0;
            ReadFile(slice.Get(), in.data(), static_cast<DWORD>(std::min<uint64_t>(in.size(), left)), &got,
                     nullptr);
            if (got == 0)
                break;
            left -= got;
            z.next_in = in.data();
            z.avail_in = got;
            do {
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
                result = inflate(&z, Z_NO_FLUSH);
                DWORD written = 0;
                WriteFile(file.Get(), out.data(), static_cast<DWORD>(out.size() - z.avail_out), &written,
                          nullptr);
            } while (z.avail_in > 0 && result == Z_OK);
        }
        inflateEnd(&z);
    }
    std::printf("%.6f 0 %zu\n", Now() - start, PeakWorkingSet());
    std::fflush(stdout);
    return 0;
}

// Plain deletion of the small files, as the rollback deletes them (their folders were made for them
// without a record, so the rollback leaves them; so does this).
void DeleteTree(const std::string &appDir) {
    for (int d = 0; d < 100; ++d) {
        const std::string dir = appDir + "\\dir" + std::to_string(d);
        for (int f = 0; f < 50; ++f)
            DeleteFileA((dir + "\\file" + std::to_string(f) + ".txt").c_str());
    }
}

struct TRun {
    double Seconds = 0, Second = 0;
    size_t Peak = 0;
};

// Runs this program as a child with the arguments and reads its one line of figures.
TRun Child(const std::string &args) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd, writeEnd;
    CreatePipe(&readEnd, &writeEnd, &inherit, 0);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    std::string command = ModulePath();
    command.insert(0, 1, '"');
    command.append("\" ").append(args);
    TRun run;
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(writeEnd);
        std::string text;
        char buffer[256];
        DWORD got = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
            text.append(buffer, got);
        WaitForSingleObject(pi.hProcess, INFINITE);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        std::sscanf(text.c_str(), "%lf %lf %zu", &run.Seconds, &run.Second, &run.Peak);
    } else {
        CloseHandle(writeEnd);
    }
    CloseHandle(readEnd);
    return run;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    uint32_t x = 7;
    for (char &c : bytes) {
        x = x * 1103515245 + 12345;
        c = static_cast<char>('a' + ((x >> 24) & 15)); // compresses to about half
    }
    return bytes;
}

void Build(const std::string &dir, const nlohmann::json &manifest) {
    CreateDirectoryA(dir.c_str(), nullptr);
    WriteSetup(BuildSetup(manifest, dir), dir);
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--engine") == 0)
        return RunEngine(argv[2], argv[3], argc >= 5 ? argv[4] : "");
    if (argc >= 4 && std::strcmp(argv[1], "--floor") == 0)
        return RunFloor(argv[2], argv[3]);
    const int rounds = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 5;

    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string root = std::string(temp) + "win_install_bench";
    DelTree(root, true, true, nullptr, {}, true);
    CreateDirectoryA(root.c_str(), nullptr);
    const std::string large = root + "\\large", small = root + "\\small", app = root + "\\app";

    std::printf("building the setups...\n");
    std::fflush(stdout);
    {
        CreateDirectoryA(large.c_str(), nullptr);
        {
            const std::string bytes = Pattern(200u << 20);
            const TFileHandle f(CreateFileA((large + "\\big.bin").c_str(), GENERIC_WRITE, 0, nullptr,
                                            CREATE_ALWAYS, 0, nullptr));
            DWORD written = 0;
            WriteFile(f.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        }
        Build(large, {{"Header", {{"AppName", "Bench"}}},
                      {"FileEntries", {{{"DestName", "{app}\\big.bin"}, {"Source", "big.bin"}}}}});
        DeleteFileA((large + "\\big.bin").c_str());
        nlohmann::json files = nlohmann::json::array();
        for (int d = 0; d < 100; ++d)
            for (int f = 0; f < 50; ++f)
                files.push_back(
                    {{"DestName", "{app}\\dir" + std::to_string(d) + "\\file" + std::to_string(f) + ".txt"},
                     {"SourceText", Pattern(2000 + 37 * f)}});
        Build(small, {{"Header", {{"AppName", "Bench"}}}, {"FileEntries", files}});
    }

    std::vector<double> engineLarge, floorLarge, engineSmall, floorSmall, rollback, deletion;
    size_t peak = 0, floorPeak = 0;
    for (int round = 0; round < rounds; ++round) {
        const TRun e = Child("--engine \"" + large + "\" \"" + app + "\"");
        engineLarge.push_back(e.Seconds);
        peak = std::max(peak, e.Peak);
        DelTree(app, true, true, nullptr, {}, true);
        const TRun f = Child("--floor \"" + large + "\" \"" + app + "\"");
        floorLarge.push_back(f.Seconds);
        floorPeak = std::max(floorPeak, f.Peak);
        DelTree(app, true, true, nullptr, {}, true);

        const TRun s = Child("--engine \"" + small + "\" \"" + app + "\" rollback");
        engineSmall.push_back(s.Seconds);
        rollback.push_back(s.Second);
        DelTree(app, true, true, nullptr, {}, true);
        floorSmall.push_back(Child("--floor \"" + small + "\" \"" + app + "\"").Seconds);
        DelTree(app, true, true, nullptr, {}, true);
        deletion.push_back(Child("--engine \"" + small + "\" \"" + app + "\" delete").Second);
        DelTree(app, true, true, nullptr, {}, true);
        std::printf("round %d of %d done\n", round + 1, rounds);
        std::fflush(stdout);
    }
    DelTree(root, true, true, nullptr, {}, true);

    const double el = Median(engineLarge), fl = Median(floorLarge), es = Median(engineSmall),
                 fs = Median(floorSmall), rb = Median(rollback), dl = Median(deletion);
    std::printf("one 200 MB file: engine %.3f s, floor %.3f s: speed %.2f of the floor (goal >= 0.9)\n", el,
                fl, fl / el);
    std::printf("5,000 small files: engine %.3f s, floor %.3f s: %.2f x the floor per file (goal <= 1.25)\n",
                es, fs, es / fs);
    std::printf("their rollback %.3f s, plain deletion %.3f s: %.2f x (goal <= 1.5)\n", rb, dl, rb / dl);
    std::printf(
        "peak working set while installing 200 MB: %.1f MB (goal <= 12); the floor's process: %.1f MB\n",
        peak / 1048576.0, floorPeak / 1048576.0);
    return 0;
}
