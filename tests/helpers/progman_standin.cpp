// A stand-in Program Manager for the tests: a DDEML server for service and topic "PROGMAN" that
// records every execute transaction byte for byte and answers the "GROUPS" and group requests from a
// state given on its command line and kept up to date from the commands it receives.
//
//   progman_standin --log FILE --ready EVENT --stop EVENT [--group NAME=COUNT]... [--refuse TEXT]
//                   [--hang]
//
// --log: each execute's data, exactly as received (with its terminating zero), is appended to FILE;
// one byte is appended to FILE.connections for every conversation a client opens.
// --ready / --stop: names of events; the first is set once the service is registered, the second ends
// the server. --refuse: an execute whose data contains TEXT is answered "not processed" (and not
// carried out). --hang: every execute and request is answered only after 10 s, past any client's
// time-out.
#include <windows.h>
#include <ddeml.h>

#include "common/Handles.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

struct TNoCase {
    bool operator()(const std::string &a, const std::string &b) const {
        return lstrcmpiA(a.c_str(), b.c_str()) < 0;
    }
};

DWORD Inst = 0;
HSZ Progman = nullptr;
std::string LogFile;
std::string Refuse;
bool Hang = false;
std::map<std::string, int, TNoCase> Groups; // group name -> number of items
std::string CurrentGroup;

void AppendToLog(const BYTE *data, DWORD size, const std::string &suffix = "") {
    const TFileHandle file(CreateFileA((LogFile + suffix).c_str(), FILE_APPEND_DATA,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written;
    if (file)
        WriteFile(file.Get(), data, size, &written, nullptr);
}

// The first argument of a command: the text inside its double quotes, or up to the first comma.
std::string FirstArgument(const std::string &args) {
    if (!args.empty() && args[0] == '"') {
        const size_t close = args.find('"', 1);
        return args.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    return args.substr(0, args.find(','));
}

// Keeps the group list as Program Manager would after these commands: "[Name(args)]..." pieces.
void ApplyCommands(const std::string &text) {
    size_t pos = 0;
    while ((pos = text.find('[', pos)) != std::string::npos) {
        const size_t open = text.find('(', pos);
        const size_t close = text.find(")]", pos);
        if (open == std::string::npos || close == std::string::npos || open > close)
            return;
        const std::string name = text.substr(pos + 1, open - pos - 1);
        const std::string arg = FirstArgument(text.substr(open + 1, close - open - 1));
        if (lstrcmpiA(name.c_str(), "CreateGroup") == 0) {
            Groups.emplace(arg, 0);
            CurrentGroup = arg;
        } else if (lstrcmpiA(name.c_str(), "ShowGroup") == 0) {
            CurrentGroup = arg;
        } else if (lstrcmpiA(name.c_str(), "AddItem") == 0) {
            ++Groups[CurrentGroup];
        } else if (lstrcmpiA(name.c_str(), "DeleteItem") == 0) {
            const auto group = Groups.find(CurrentGroup);
            if (group != Groups.end() && group->second > 0)
                --group->second;
        } else if (lstrcmpiA(name.c_str(), "DeleteGroup") == 0) {
            Groups.erase(arg);
        }
        pos = close + 2;
    }
}

HDDEDATA TextReply(const std::string &text, HSZ item) {
    return DdeCreateDataHandle(Inst, reinterpret_cast<LPBYTE>(const_cast<char *>(text.c_str())),
                               static_cast<DWORD>(text.size() + 1), 0, item, CF_TEXT, 0);
}

HDDEDATA Request(HSZ item, UINT format) {
    if (format != CF_TEXT)
        return nullptr;
    char name[1024] = {};
    DdeQueryStringA(Inst, item, name, sizeof(name), CP_WINANSI);
    if (lstrcmpiA(name, "GROUPS") == 0) {
        std::string text;
        for (const auto &group : Groups)
            text += group.first + "\r\n";
        return TextReply(text, item);
    }
    const auto group = Groups.find(name);
    if (group == Groups.end())
        return nullptr;
    return TextReply("\"" + group->first + "\",C:\\WINDOWS\\" + group->first + ".GRP," +
                         std::to_string(group->second) + ",1\r\n",
                     item);
}

HDDEDATA CALLBACK Callback(UINT type, UINT format, HCONV, HSZ topic, HSZ item, HDDEDATA data, ULONG_PTR,
                           ULONG_PTR) {
    switch (type) {
    case XTYP_CONNECT: {
        const bool accepted = DdeCmpStringHandles(topic, Progman) == 0;
        if (accepted)
            AppendToLog(reinterpret_cast<const BYTE *>("c"), 1, ".connections");
        return reinterpret_cast<HDDEDATA>(static_cast<ULONG_PTR>(accepted));
    }
    case XTYP_EXECUTE: {
        if (Hang)
            Sleep(10000);
        const DWORD size = DdeGetData(data, nullptr, 0, 0);
        std::vector<BYTE> bytes(size);
        DdeGetData(data, bytes.data(), size, 0);
        AppendToLog(bytes.data(), size);
        const std::string text(reinterpret_cast<const char *>(bytes.data()), size);
        if (!Refuse.empty() && text.find(Refuse) != std::string::npos)
            return reinterpret_cast<HDDEDATA>(DDE_FNOTPROCESSED);
        ApplyCommands(text.c_str());
        return reinterpret_cast<HDDEDATA>(DDE_FACK);
    }
    case XTYP_REQUEST:
        if (Hang)
            Sleep(10000);
        return Request(item, format);
    default:
        return nullptr;
    }
}

} // namespace

int main(int argc, char **argv) {
    std::string ready;
    std::string stop;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--hang") {
            Hang = true;
            continue;
        }
        if (i + 1 == argc)
            break;
        const std::string value = argv[++i];
        if (option == "--log")
            LogFile = value;
        else if (option == "--ready")
            ready = value;
        else if (option == "--stop")
            stop = value;
        else if (option == "--refuse")
            Refuse = value;
        else if (option == "--group") {
            const size_t eq = value.rfind('=');
            Groups[value.substr(0, eq)] = eq == std::string::npos ? 0 : std::atoi(value.c_str() + eq + 1);
        }
    }
    const TKernelHandle stopEvent(CreateEventA(nullptr, TRUE, FALSE, stop.c_str()));
    const TKernelHandle readyEvent(CreateEventA(nullptr, TRUE, FALSE, ready.c_str()));
    if (LogFile.empty() || !stopEvent || !readyEvent) {
        std::fprintf(stderr, "usage: progman_standin --log FILE --ready EVENT --stop EVENT ...\n");
        return 2;
    }
    if (DdeInitializeA(&Inst, Callback,
                       APPCLASS_STANDARD | CBF_FAIL_ADVISES | CBF_FAIL_POKES | CBF_SKIP_ALLNOTIFICATIONS,
                       0) != DMLERR_NO_ERROR) {
        std::fprintf(stderr, "progman_standin: DdeInitialize failed\n");
        return 1;
    }
    Progman = DdeCreateStringHandleA(Inst, "PROGMAN", CP_WINANSI);
    if (!DdeNameService(Inst, Progman, nullptr, DNS_REGISTER)) {
        std::fprintf(stderr, "progman_standin: DdeNameService failed (%u)\n", DdeGetLastError(Inst));
        return 1;
    }
    SetEvent(readyEvent.Get());
    const HANDLE waitFor = stopEvent.Get();
    for (;;) {
        if (MsgWaitForMultipleObjects(1, &waitFor, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0)
            break;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    DdeNameService(Inst, Progman, nullptr, DNS_UNREGISTER);
    DdeFreeStringHandle(Inst, Progman);
    DdeUninitialize(Inst);
    return 0;
}
