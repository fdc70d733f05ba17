// The DDE client against a stand-in Program Manager of our own and against Wine's own one.
#include "common/CmnFunc2.h"
#include "common/DDEInt.h"
#include "common/Exceptions.h"
#include "common/Handles.h"
#include "common/InstFunc.h"

#include "ProgmanStandin.h"
#include "TestSupport.h"
#include "UndoSupport.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <functional>

using namespace UndoTest;

namespace {

// The message of the error that f raises ("" when it raises none).
template <typename F> std::string ErrorOf(F f) {
    // Only errors derived from Exception are caught, and any other kind passes through. An error
    // with an empty message cannot be told apart from no error.
    try {
        f();
    } catch (const Exception &e) {
        return e.Message;
    }
    return "";
}

// The members are built in declaration order. The DDE instance comes first, then the service
// string handle, then a conversation that uses that string as both service and topic. They are
// destroyed in reverse, so the conversation ends before its string and instance are freed.
struct TProgmanClient {
    TDDE DDE;
    TDDEString Service{DDE, ProgmanService};
    TDDEConversation Conversation{DDE, Service.Get(), Service.Get()};
};

} // namespace

TEST(DDE, CommandsReachTheServerByteForByte) {
    TProgmanStandin standin;
    const TProgmanItem item{"Read Me", "C:\\My App\\readme.exe", "/q", "C:\\My App\\app.ico", 2, "C:\\My App",
                            true};
    // The commands include a group name with Chinese text and one execute that sends two commands
    // joined together.
    const std::vector<std::string> sent = {MakeCreateGroupCommand("我的 Group"),
                                           MakeShowGroupCommand("我的 Group"),
                                           MakeReplaceItemCommand("Read Me"),
                                           MakeAddItemCommand("我的 Group", item),
                                           MakeShowGroupCommand("我的 Group") +
                                               MakeDeleteItemCommand("Read Me"),
                                           MakeDeleteGroupCommand("我的 Group")};
    {
        TProgmanClient client;
        for (size_t i = 0; i < sent.size(); ++i) {
            // Both forms of Execute: the text as a string and as a zero-terminated buffer.
            const bool carriedOut =
                i % 2 ? client.DDE.Execute(client.Conversation.Get(), sent[i].c_str(), false)
                      : client.DDE.Execute(client.Conversation.Get(), sent[i], false);
            EXPECT_TRUE(carriedOut) << sent[i];
        }
    }
    std::vector<std::string> expected;
    for (const std::string &s : sent)
        expected.push_back(s + '\0');
    EXPECT_EQ(standin.Commands(), expected);
}

TEST(DDE, RequestsReadTheGroupsAndAGroup) {
    TProgmanStandin standin({{{"Main", 5}, {"空组", 0}}, "", false});
    TProgmanClient client;
    client.DDE.Execute(client.Conversation.Get(),
                       MakeCreateGroupCommand("New") + "[AddItem(x.exe,\"X\",,,,,)]", false);

    // Each request from a client of its own: Wine's DDEML gives an instance only one conversation
    // with a service and topic at a time.
    const auto request = [](const std::string &item) {
        TProgmanClient requester;
        TDDEString name(requester.DDE, item);
        TDDEDataAccess reply(requester.DDE, requester.Conversation.Get(), name.Get());
        EXPECT_EQ(reply.Size, reply.Text().size() + 1) << "the reply's zero byte counts in its size";
        return reply.Text();
    };
    std::vector<std::string> groups = ParseGroupsReply(request(ProgmanGroupsItem));
    std::sort(groups.begin(), groups.end());
    EXPECT_EQ(groups, (std::vector<std::string>{"Main", "New", "空组"}));

    const struct {
        const char *Group;
        bool Empty;
    } cases[] = {{"Main", false}, {"空组", true}, {"New", false}};
    for (const auto &c : cases) {
        // empty starts opposite to the expected answer, so the check shows that ParseGroupReply
        // actually sets it.
        bool empty = !c.Empty;
        EXPECT_TRUE(ParseGroupReply(request(c.Group), empty)) << c.Group;
        EXPECT_EQ(empty, c.Empty) << c.Group;
    }
    EXPECT_EQ(ErrorOf([&] { request("No such group"); }),
              FormatText("DDE: 请求处理事务期间出错 (代码: %d)", DMLERR_NOTPROCESSED));
}

TEST(DDE, ARefusedCommandIsAnErrorUnlessToleratedOnRequest) {
    TProgmanStandin standin({{}, "[ReplaceItem(", false});
    TProgmanClient client;
    const std::string replace = MakeReplaceItemCommand("Gone");
    // With the last argument true, a refusal makes Execute answer false. With false, the same
    // refusal raises an error.
    EXPECT_FALSE(client.DDE.Execute(client.Conversation.Get(), replace, true));
    EXPECT_EQ(ErrorOf([&] { client.DDE.Execute(client.Conversation.Get(), replace, false); }),
              "DDE: 命令不能成功");
    // A refusal leaves nothing behind for the next command.
    EXPECT_TRUE(client.DDE.Execute(client.Conversation.Get(), MakeCreateGroupCommand("G"), false));
    EXPECT_EQ(standin.Commands().size(), 3u);
}

TEST(DDE, AServerThatNeverAnswersTimesOut) {
    const struct {
        const char *Transaction;
        std::function<void(TProgmanClient &)> Run;
        std::string Expected;
    } cases[] = {
        {"execute",
         [](TProgmanClient &c) { c.DDE.Execute(c.Conversation.Get(), MakeCreateGroupCommand("G"), true); },
         FormatText("DDE: 执行处理事务期间出错 (代码: %d)", DMLERR_EXECACKTIMEOUT)},
        {"request",
         [](TProgmanClient &c) {
             TDDEString group(c.DDE, "G");
             TDDEDataAccess reply(c.DDE, c.Conversation.Get(), group.Get());
         },
         FormatText("DDE: 请求处理事务期间出错 (代码: %d)", DMLERR_DATAACKTIMEOUT)},
    };
    for (const auto &c : cases) {
        TProgmanStandin standin({{{"G", 1}}, "", true});
        TProgmanClient client;
        const DWORD start = GetTickCount();
        // A time-out is expected to raise an error even for an execute whose refusal is tolerated.
        EXPECT_EQ(ErrorOf([&] { c.Run(client); }), c.Expected) << c.Transaction;
        const DWORD waited = GetTickCount() - start;
        // The elapsed time must lie between DdeTimeout - 100 ms and DdeTimeout + 2000 ms, which
        // leaves room for the coarse resolution of GetTickCount.
        EXPECT_GE(waited, DdeTimeout - 100) << c.Transaction;
        EXPECT_LT(waited, DdeTimeout + 2000) << c.Transaction;
    }
}

TEST(DDE, AServiceNobodyServesCannotBeConnected) {
    TDDE dde;
    TDDEString service(dde, "NOBODY-SERVES-THIS");
    // No server is registered under this name, so constructing the conversation raises an error.
    EXPECT_EQ(ErrorOf([&] { TDDEConversation conversation(dde, service.Get(), service.Get()); }),
              FormatText("DDE: 不能建立 DDE 连接 (代码: %d)", DMLERR_NO_CONV_ESTABLISHED));
}

// Wine's explorer serves Program Manager's service: the group and item commands really make and
// remove the group folder and its link. Program Manager is what the program uses on NT 3.51, so the
// test program runs this test again under that version.
TEST(DDE, WinesProgramManagerCarriesOutTheCommands) {
    const DWORD version = GetVersion();
    // GetVersion keeps the major version in its low byte and the minor version in the byte above
    // it, so 3.51 reads as 3 and 51.
    if (LOBYTE(version) != 3 || HIBYTE(LOWORD(version)) != 51) {
        // If the variable is already set, this is the rerun, and it is not under 3.51. Failing
        // here stops the test from starting itself again without end.
        ASSERT_EQ(GetEnvironmentVariableA("DDE_TEST_RERUN", nullptr, 0), 0u)
            << "the Version setting did not apply";
        SetEnvironmentVariableA("DDE_TEST_RERUN", "1");
        // Clears the variable on every way out of this branch.
        TScopeExit unset([] { SetEnvironmentVariableA("DDE_TEST_RERUN", nullptr); });
        char self[MAX_PATH];
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        std::string command = std::string(1, '"') + self;
        command += "\" --gtest_filter=DDE.";
        command += testing::UnitTest::GetInstance()->current_test_info()->name();
        // The rerun runs only this test, under the "nt351" version. Its exit code 0 means that
        // test passed.
        EXPECT_EQ(RunAndWait(command, "test_dde.exe", "nt351"), 0u);
        return;
    }
    char programs[MAX_PATH];
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, programs, CSIDL_PROGRAMS, FALSE));
    const std::string group = "DDE Test Group";
    const std::string folder = std::string(programs) + "\\" + group;
    const std::string link = folder + "\\Test Item.lnk";
    const std::string target = GetSystemDir() + "\\notepad.exe";
    // Like the requests in the earlier test, each call opens a client of its own.
    const auto groups = [] {
        TProgmanClient client;
        TDDEString item(client.DDE, ProgmanGroupsItem);
        TDDEDataAccess reply(client.DDE, client.Conversation.Get(), item.Get());
        return ParseGroupsReply(reply.Text());
    };

    TProgmanClient client;
    const HCONV conversation = client.Conversation.Get();
    EXPECT_TRUE(client.DDE.Execute(conversation, MakeCreateGroupCommand(group), false));
    // The group has no item yet, so the refusal is tolerated and Execute answers false.
    EXPECT_FALSE(client.DDE.Execute(conversation, MakeReplaceItemCommand("Test Item"), true))
        << "no item yet";
    EXPECT_TRUE(client.DDE.Execute(
        conversation, MakeAddItemCommand(group, {"Test Item", target, "", "", 0, GetSystemDir(), false}),
        false));
    EXPECT_TRUE(DirExists(folder));
    EXPECT_TRUE(FileOrDirExists(link));
    const std::vector<std::string> listed = groups();
    EXPECT_NE(std::find(listed.begin(), listed.end(), group), listed.end());

    // DeleteItem acts on the group that was shown last, so ShowGroup is sent first.
    EXPECT_TRUE(client.DDE.Execute(conversation,
                                   MakeShowGroupCommand(group) + MakeDeleteItemCommand("Test Item"), false));
    EXPECT_FALSE(FileOrDirExists(link));
    EXPECT_TRUE(client.DDE.Execute(conversation, MakeDeleteGroupCommand(group), false));
    EXPECT_FALSE(DirExists(folder));
    // The group is gone by now, and the refusal is not tolerated, so Execute raises an error.
    EXPECT_EQ(ErrorOf([&] {
                  client.DDE.Execute(
                      conversation, MakeAddItemCommand(group, {"X", "C:\\missing.exe", "", "", 0, "", false}),
                      false);
              }),
              "DDE: 命令不能成功");
    // Removes the group folder in case an expectation above failed and left it in place.
    DelTree(folder, true, true, nullptr, {}, true);
}
