// The replay of Program Manager records: against the stand-in Program Manager, whose received
// commands are compared byte for byte, and against Wine's own.
#include "undo/Undo.h"

#include "common/CmnFunc2.h"
#include "common/DDEInt.h"
#include "common/InstFunc.h"

#include "ProgmanStandin.h"
#include "ScriptedAnswers.h"

#include <gtest/gtest.h>
#include <shlobj.h>

namespace {

// What an installation records when it creates the group "Mine" with two items and adds one item to
// the existing group "Kept".
void RecordGroups(TUndoChanges &log) {
    log.Add(undoGroupItem, 0, {"Mine", ""});
    log.Add(undoGroupItem, 0, {"Mine", "A"});
    log.Add(undoGroupItem, 0, {"Mine", "B"});
    log.Add(undoGroupItem, 0, {"Kept", ""});
    log.Add(undoGroupItem, 0, {"Kept", "C"});
}

} // namespace

// Items go before their group; a group is deleted only when it is empty afterwards, so the one that
// still holds another installation's items stays.
TEST(UndoProgman, ItemsAndEmptyGroupsAreDeleted) {
    TProgmanStandin standin({{{"Mine", 2}, {"Kept", 3}}, "", false});
    TUndoChanges log;
    RecordGroups(log);
    TScriptedAnswers noQuestions;
    EXPECT_TRUE(log.PerformUndo(umRollback));
    using namespace std::string_literals;
    EXPECT_EQ(standin.Commands(), (std::vector<std::string>{
                                      "[ShowGroup(\"Kept\",5)][DeleteItem(\"C\")]\0"s,
                                      "[ShowGroup(\"Mine\",5)][DeleteItem(\"B\")]\0"s,
                                      "[ShowGroup(\"Mine\",5)][DeleteItem(\"A\")]\0"s,
                                      "[DeleteGroup(\"Mine\")]\0"s,
                                  }));
}

// Program Manager is reached only for group records: a replay without them opens no conversation.
TEST(UndoProgman, OnlyGroupRecordsReachProgramManager) {
    TProgmanStandin standin({{{"Mine", 2}}, "", false});
    TUndoChanges log;
    TScriptedAnswers noQuestions;
    EXPECT_TRUE(log.PerformUndo(umRollback));
    log.Add(undoIniKey, 0, {"undo-progman-test.ini", "s", "k"});
    log.Add(undoRegValue, 0x80000001, {"Software\\UndoProgmanTest", "v"});
    EXPECT_TRUE(log.PerformUndo(umRollback));
    EXPECT_EQ(standin.Connections(), 0u);
    log.Add(undoGroupItem, 0, {"Mine", "A"});
    EXPECT_TRUE(log.PerformUndo(umRollback));
    EXPECT_EQ(standin.Connections(), 1u);
}

// Program Manager refusing a command changes nothing for the replay: no message, a true answer.
TEST(UndoProgman, RefusalsAreToleratedSilently) {
    TProgmanStandin standin({{{"Mine", 2}, {"Kept", 3}}, "[DeleteItem(", false});
    TUndoChanges log;
    RecordGroups(log);
    TScriptedAnswers noQuestions;
    EXPECT_TRUE(log.PerformUndo(umRollback));
    EXPECT_EQ(standin.Commands().size(), 3u) << "no group became empty";
}

// Wine's Program Manager deletes the items; it cannot answer a group's request, so its groups stay.
TEST(UndoProgman, WinesProgramManagerLosesTheItems) {
    char programs[MAX_PATH];
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, programs, CSIDL_PROGRAMS, FALSE));
    const std::string group = "Undo Progman Test";
    const std::string folder = std::string(programs) + "\\" + group;
    {
        TDDE dde;
        TDDEString service(dde, ProgmanService);
        TDDEConversation conversation(dde, service.Get(), service.Get());
        for (const char *item : {"A", "B"})
            dde.Execute(
                conversation.Get(),
                MakeAddItemCommand(group, {item, GetSystemDir() + "\\notepad.exe", "", "", 0, "", false}),
                false);
    }
    ASSERT_TRUE(FileOrDirExists(folder + "\\A.lnk"));
    TUndoChanges log;
    log.Add(undoGroupItem, 0, {group, ""});
    log.Add(undoGroupItem, 0, {group, "A"});
    log.Add(undoGroupItem, 0, {group, "B"});
    TScriptedAnswers noQuestions;
    EXPECT_TRUE(log.PerformUndo(umRollback));
    EXPECT_FALSE(FileOrDirExists(folder + "\\A.lnk"));
    EXPECT_FALSE(FileOrDirExists(folder + "\\B.lnk"));
    DelTree(folder, true, true, nullptr, {}, true);
}
