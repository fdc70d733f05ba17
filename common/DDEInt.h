#pragma once
// A thin DDEML client, used to talk to Program Manager on Windows versions before 4.0, and the
// commands and replies exchanged with it.
#include <windows.h>
#include <ddeml.h>

#include <string>
#include <vector>

// Every transaction waits synchronously at most this long.
constexpr DWORD DdeTimeout = 7500;
// The plain-text clipboard format of the Program Manager requests.
constexpr UINT DdeTextFormat = CF_TEXT;

// Every failure raises Exception with a text starting "DDE: ". Handles made by an instance are
// released by the caller (FreeStringHandle, Disconnect, UnaccessData), or all at once when the
// instance ends; TDDEString, TDDEConversation and TDDEDataAccess below do the former on every path.
class TDDE {
public:
    TDDE();
    ~TDDE();
    TDDE(const TDDE &) = delete;
    TDDE &operator=(const TDDE &) = delete;

    HSZ CreateStringHandle(const std::string &text);
    void FreeStringHandle(HSZ &handle);
    HCONV Connect(HSZ service, HSZ topic);
    void Disconnect(HCONV &conversation);
    // False only for a command the server refused while ignoreNotProcessed is set.
    bool Execute(HCONV conversation, const char *command, bool ignoreNotProcessed);
    bool Execute(HCONV conversation, const std::string &command, bool ignoreNotProcessed);
    void Request(HCONV conversation, HSZ item, UINT format, DWORD &dataSize, const char *&dataPointer,
                 HDDEDATA &dataHandle);
    void UnaccessData(HDDEDATA dataHandle);

    DWORD Inst = 0;
};

// A string handle of an instance, freed when it goes out of scope.
class TDDEString {
public:
    TDDEString(TDDE &dde, const std::string &text) : DDE(dde), Handle(dde.CreateStringHandle(text)) {}
    ~TDDEString() { DDE.FreeStringHandle(Handle); }
    TDDEString(const TDDEString &) = delete;
    TDDEString &operator=(const TDDEString &) = delete;
    HSZ Get() const { return Handle; }

private:
    TDDE &DDE;
    HSZ Handle;
};

// A conversation, ended when it goes out of scope.
class TDDEConversation {
public:
    TDDEConversation(TDDE &dde, HSZ service, HSZ topic) : DDE(dde), Handle(dde.Connect(service, topic)) {}
    ~TDDEConversation() { DDE.Disconnect(Handle); }
    TDDEConversation(const TDDEConversation &) = delete;
    TDDEConversation &operator=(const TDDEConversation &) = delete;
    HCONV Get() const { return Handle; }

private:
    TDDE &DDE;
    HCONV Handle;
};

// The locked data of a request's reply, unlocked when it goes out of scope.
class TDDEDataAccess {
public:
    TDDEDataAccess(TDDE &dde, HCONV conversation, HSZ item, UINT format = DdeTextFormat) : DDE(dde) {
        DDE.Request(conversation, item, format, Size, Data, Handle);
    }
    ~TDDEDataAccess() { DDE.UnaccessData(Handle); }
    TDDEDataAccess(const TDDEDataAccess &) = delete;
    TDDEDataAccess &operator=(const TDDEDataAccess &) = delete;
    // The reply's text: its bytes up to the first zero byte, never past its size.
    std::string Text() const;

    DWORD Size = 0;
    const char *Data = nullptr;

private:
    TDDE &DDE;
    HDDEDATA Handle = nullptr;
};

// Program Manager: service and topic.
inline constexpr const char *ProgmanService = "PROGMAN";
inline constexpr const char *ProgmanGroupsItem = "GROUPS";
// The add-item command must fit a buffer of this many bytes, its terminating zero included.
constexpr size_t ProgmanCommandBufferSize = 2048;

std::string MakeCreateGroupCommand(const std::string &group);
std::string MakeShowGroupCommand(const std::string &group);
std::string MakeReplaceItemCommand(const std::string &title);
std::string MakeDeleteItemCommand(const std::string &title);
std::string MakeDeleteGroupCommand(const std::string &group);

struct TProgmanItem {
    std::string Title;
    std::string Target;
    std::string Parameters;
    std::string IconFile; // empty: no icon given
    int IconIndex = 0;
    std::string WorkingDir;
    bool RunMinimized = false;
};
// Raises Exception naming the item when the command would not fit ProgmanCommandBufferSize.
std::string MakeAddItemCommand(const std::string &group, const TProgmanItem &item);

// The reply to "GROUPS": one group name per CR LF separated line.
std::vector<std::string> ParseGroupsReply(const std::string &reply);
// The reply to a group's request: "name",path,count... Gives false when the reply does not have
// that shape; otherwise isEmpty tells whether the count's first character is the digit 0.
bool ParseGroupReply(const std::string &reply, bool &isEmpty);
