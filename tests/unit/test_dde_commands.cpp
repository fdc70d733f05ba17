// The Program Manager command texts and the readers of its replies.
#include "common/DDEInt.h"
#include "common/Exceptions.h"

#include <gtest/gtest.h>

TEST(ProgmanCommands, SimpleCommandsQuoteTheirArgument) {
    EXPECT_EQ(MakeCreateGroupCommand("My Group"), "[CreateGroup(\"My Group\")]");
    EXPECT_EQ(MakeShowGroupCommand("My Group"), "[ShowGroup(\"My Group\",5)]");
    EXPECT_EQ(MakeReplaceItemCommand("Read Me"), "[ReplaceItem(\"Read Me\")]");
    EXPECT_EQ(MakeDeleteItemCommand("Read Me"), "[DeleteItem(\"Read Me\")]");
    EXPECT_EQ(MakeDeleteGroupCommand("组"), "[DeleteGroup(\"组\")]");
}

TEST(ProgmanCommands, AddItemJoinsItsPieces) {
    struct TCase {
        TProgmanItem Item;
        const char *Expected;
    };
    const TCase cases[] = {
        {{"App", "C:\\app\\app.exe", "", "", 0, "", false},
         "[CreateGroup(\"G\")][AddItem(C:\\app\\app.exe,\"App\",,,,,)]"},
        // A target with a space is quoted; parameters follow it after one space.
        {{"App", " C:\\My App\\app.exe ", "/x \"y z\"", "", 0, "", false},
         "[CreateGroup(\"G\")][AddItem(\"C:\\My App\\app.exe\" /x \"y z\",\"App\",,,,,)]"},
        {{"App", "C:\\app\\app.exe", "", "C:\\app\\icons.dll", 3, "", false},
         "[CreateGroup(\"G\")][AddItem(C:\\app\\app.exe,\"App\",\"C:\\app\\icons.dll\",3,,,)]"},
        {{"App", "C:\\app\\app.exe", "", "", 0, "C:\\work dir", true},
         "[CreateGroup(\"G\")][AddItem(C:\\app\\app.exe,\"App\",,,,,\"C:\\work dir\",,1)]"},
        {{"App", "C:\\app\\app.exe", "-p", "C:\\i.ico", -1, "C:\\w", true},
         "[CreateGroup(\"G\")][AddItem(C:\\app\\app.exe -p,\"App\",\"C:\\i.ico\",-1,,,\"C:\\w\",,1)]"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(MakeAddItemCommand("G", c.Item), c.Expected) << c.Item.Target;
}

// The command must fit a 2048-byte buffer with its terminating zero: 2047 characters pass whole,
// one more is refused with an error naming the item rather than sent cut.
TEST(ProgmanCommands, AddItemLongerThanTheBufferIsRefused) {
    const std::string fixed = MakeAddItemCommand("G", {"T", "x", "", "", 0, "", false});
    TProgmanItem item{"T", "x", "", "", 0, "", false};
    item.Parameters = std::string(2047 - fixed.size() - 1, 'p');
    EXPECT_EQ(MakeAddItemCommand("G", item).size(), 2047u);

    item.Parameters += 'p';
    try {
        MakeAddItemCommand("G", item);
        FAIL() << "a 2048-character command was accepted";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message.rfind("DDE: ", 0), 0u) << e.Message;
        EXPECT_NE(e.Message.find("\"T\""), std::string::npos) << e.Message;
        EXPECT_NE(e.Message.find("2048"), std::string::npos) << e.Message;
    }
}

TEST(ProgmanReplies, GroupsReplyListsOneNamePerLine) {
    EXPECT_EQ(ParseGroupsReply("Accessories\r\nMain\r\n我的程序\r\n"),
              (std::vector<std::string>{"Accessories", "Main", "我的程序"}));
    EXPECT_EQ(ParseGroupsReply("Games"), (std::vector<std::string>{"Games"}));
    EXPECT_TRUE(ParseGroupsReply("").empty());
}

TEST(ProgmanReplies, GroupReplyTellsWhetherTheGroupIsEmpty) {
    struct TCase {
        const char *Reply;
        bool Parsed;
        bool Empty;
    };
    const TCase cases[] = {
        {"\"G\",C:\\WINDOWS\\G.GRP,0,1\r\n", true, true},
        {"\"G\",C:\\WINDOWS\\G.GRP,3,1\r\n\"Item\",\"x.exe\"\r\n", true, false},
        {"\"G\",C:\\WINDOWS\\G.GRP,10", true, false}, // only the first digit counts
        {"\"G\",C:\\WINDOWS\\G.GRP,", true, false},   // nothing after the second comma
        {"\"G\",C:\\WINDOWS\\G.GRP", false, false},   // a comma missing
        {"\"G,x,0", false, false},                    // the closing quote missing
        {"", false, false},
    };
    for (const TCase &c : cases) {
        bool empty = !c.Empty;
        EXPECT_EQ(ParseGroupReply(c.Reply, empty), c.Parsed) << c.Reply;
        if (c.Parsed) {
            EXPECT_EQ(empty, c.Empty) << c.Reply;
        }
    }
}
