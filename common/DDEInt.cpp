/*
 * Wraps one client-only DDEML instance in TDDE and builds the Program Manager command texts sent
 * through it. A caller creates string handles for service and topic, connects, executes commands
 * or requests data, and then frees the handles and disconnects through the same object, because
 * every call works on its instance. Request leaves the returned data accessed until UnaccessData
 * is called. TDDEDataAccess turns such data into a text, and the parse helpers read group replies.
 * Each failure becomes an Exception that carries the DDEML error code where one exists.
 */
#include "common/DDEInt.h"

#include "common/CmnFunc2.h"
#include "common/Exceptions.h"

#include <cstring>

namespace {

// A client-only instance asks for nothing; DDEML still wants a callback.
HDDEDATA CALLBACK IgnoreCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
    return nullptr;
}

} // namespace

TDDE::TDDE() {
    // Inst must be 0 on entry for a new instance and receives the instance id on success.
    const UINT code = DdeInitializeA(&Inst, IgnoreCallback, APPCMD_CLIENTONLY, 0);
    if (code != DMLERR_NO_ERROR) {
        Inst = 0;
        throw Exception(FormatText("DDE: 不能初始化 DDE (代码: %u)", code));
    }
}

TDDE::~TDDE() {
    // Guards against uninitializing an instance that was never set up.
    if (Inst != 0) {
        DdeUninitialize(Inst);
        Inst = 0;
    }
}

HSZ TDDE::CreateStringHandle(const std::string &text) {
    // The handle belongs to this instance and must be released through FreeStringHandle on the
    // same object.
    const HSZ handle = DdeCreateStringHandleA(Inst, text.c_str(), 0);
    if (!handle)
        throw Exception("DDE: 不能建立字符串句柄");
    return handle;
}

void TDDE::FreeStringHandle(HSZ &handle) {
    // Sets the caller's variable to null so the released handle is not used again.
    DdeFreeStringHandle(Inst, handle);
    handle = nullptr;
}

HCONV TDDE::Connect(HSZ service, HSZ topic) {
    const HCONV conversation = DdeConnect(Inst, service, topic, nullptr);
    if (!conversation)
        throw Exception(FormatText("DDE: 不能建立 DDE 连接 (代码: %u)", DdeGetLastError(Inst)));
    return conversation;
}

void TDDE::Disconnect(HCONV &conversation) {
    DdeDisconnect(conversation);
    conversation = nullptr;
}

bool TDDE::Execute(HCONV conversation, const char *command, bool ignoreNotProcessed) {
    // The length includes the terminating zero. The transaction's return value is not used;
    // success is judged only by DdeGetLastError afterwards.
    DdeClientTransaction(reinterpret_cast<LPBYTE>(const_cast<char *>(command)),
                         static_cast<DWORD>(std::strlen(command) + 1), conversation, nullptr, 0, XTYP_EXECUTE,
                         DdeTimeout, nullptr);
    const UINT code = DdeGetLastError(Inst);
    if (code == DMLERR_NO_ERROR)
        return true;
    // NOTPROCESSED means the server refused the command. With ignoreNotProcessed the caller gets
    // false instead of an exception.
    if (code == DMLERR_NOTPROCESSED) {
        if (ignoreNotProcessed)
            return false;
        throw Exception("DDE: 命令不能成功");
    }
    throw Exception(FormatText("DDE: 执行处理事务期间出错 (代码: %u)", code));
}

bool TDDE::Execute(HCONV conversation, const std::string &command, bool ignoreNotProcessed) {
    return Execute(conversation, command.c_str(), ignoreNotProcessed);
}

void TDDE::Request(HCONV conversation, HSZ item, UINT format, DWORD &dataSize, const char *&dataPointer,
                   HDDEDATA &dataHandle) {
    dataHandle =
        DdeClientTransaction(nullptr, 0, conversation, item, format, XTYP_REQUEST, DdeTimeout, nullptr);
    if (!dataHandle)
        throw Exception(FormatText("DDE: 请求处理事务期间出错 (代码: %u)", DdeGetLastError(Inst)));
    DWORD size = 0;
    // Locks the data. dataPointer stays valid only until UnaccessData is called with the same
    // handle.
    const LPBYTE data = DdeAccessData(dataHandle, &size);
    if (!data)
        throw Exception(FormatText("DDE: 访问数据出错 (代码: %u)", DdeGetLastError(Inst)));
    dataPointer = reinterpret_cast<const char *>(data);
    dataSize = size;
}

void TDDE::UnaccessData(HDDEDATA dataHandle) {
    DdeUnaccessData(dataHandle);
}

std::string TDDEDataAccess::Text() const {
    // Stops at the first zero or at Size when there is none: 5 bytes "ab\0cd" give "ab".
    const void *end = std::memchr(Data, 0, Size);
    return std::string(Data, end ? static_cast<const char *>(end) - Data : Size);
}

std::string MakeCreateGroupCommand(const std::string &group) {
    return "[CreateGroup(\"" + group + "\")]";
}

std::string MakeShowGroupCommand(const std::string &group) {
    return "[ShowGroup(\"" + group + "\",5)]";
}

std::string MakeReplaceItemCommand(const std::string &title) {
    return "[ReplaceItem(\"" + title + "\")]";
}

std::string MakeDeleteItemCommand(const std::string &title) {
    return "[DeleteItem(\"" + title + "\")]";
}

std::string MakeDeleteGroupCommand(const std::string &group) {
    return "[DeleteGroup(\"" + group + "\")]";
}

std::string MakeAddItemCommand(const std::string &group, const TProgmanItem &item) {
    // The CreateGroup prefix makes the one command text carry the group the item is added to.
    std::string command = MakeCreateGroupCommand(group);
    // A target with a space is quoted by AddQuotes, and the parameters follow outside the quotes.
    command += "[AddItem(" + AddQuotes(item.Target);
    if (!item.Parameters.empty())
        command += " " + item.Parameters;
    command += ",\"" + item.Title + "\"";
    // Both branches add five commas, so the working directory always lands in the same field. For
    // group "G", target "C:\Program Files\a.exe", parameters "-x", title "A" and no icon, the text
    // is [CreateGroup("G")][AddItem("C:\Program Files\a.exe" -x,"A",,,,,)].
    if (!item.IconFile.empty())
        command += FormatText(",\"%s\",%d,,,", item.IconFile.c_str(), item.IconIndex);
    else
        command += ",,,,,";
    if (!item.WorkingDir.empty())
        command += "\"" + item.WorkingDir + "\"";
    // Leaves the field before it blank and sets the last one to 1.
    if (item.RunMinimized)
        command += ",,1";
    command += ")]";
    // Program Manager's command buffer is this size; a cut command could create a wrong item, so
    // refuse it whole and let the caller report which item it was.
    if (command.size() >= ProgmanCommandBufferSize)
        throw Exception(FormatText("DDE: 项目 \"%s\" 的命令长达 %u 个字符，超过了 %u 个字符的限制",
                                   item.Title.c_str(), static_cast<unsigned>(command.size()),
                                   static_cast<unsigned>(ProgmanCommandBufferSize - 1)));
    return command;
}

std::vector<std::string> ParseGroupsReply(const std::string &reply) {
    std::vector<std::string> groups;
    size_t start = 0;
    // Trace: "Main\r\n\r\nGames\r\n" gives "Main" and "Games". Empty lines are skipped, and the
    // final line break moves start past the end.
    while (start < reply.size()) {
        size_t end = reply.find("\r\n", start);
        if (end == std::string::npos)
            end = reply.size();
        if (end > start)
            groups.push_back(reply.substr(start, end - start));
        start = end + 2;
    }
    return groups;
}

bool ParseGroupReply(const std::string &reply, bool &isEmpty) {
    size_t pos = 0;
    // Steps past two quotes and two commas in order. For "\"Main\",C:\X.GRP,0,..." pos ends on the
    // "0", and isEmpty becomes true.
    for (const char wanted : {'"', '"', ',', ','}) {
        pos = reply.find(wanted, pos);
        if (pos == std::string::npos)
            return false;
        ++pos;
    }
    // Only a '0' directly after the second comma counts as empty. A reply missing any of the four
    // marks returns false and leaves isEmpty unchanged.
    isEmpty = pos < reply.size() && reply[pos] == '0';
    return true;
}
