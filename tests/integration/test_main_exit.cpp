// The exit clean-up after the message loop: the deletions after installation, the temporary
// directory, and the restart, which a test replaces so that the machine never restarts.
#include "CommonTestSupport.h"
#include "ScriptedAnswers.h"

#include "common/CmnFunc2.h"
#include "startup/Main.h"
#include "startup/MainForm.h"

#include <gtest/gtest.h>

using CommonTest::TScratchDir;
using CommonTest::WriteFileText;

namespace {

// RestartsAsked counts calls to the restart action installed below, and RestartSucceeds is what
// that action reports, so a case can script a restart that fails.
int RestartsAsked = 0;
bool RestartSucceeds = true;

bool CountedRestart() {
    ++RestartsAsked;
    return RestartSucceeds;
}

} // namespace

TEST(ExitCleanup, DeletesWhatWasMarkedRemovesTheTemporaryDirectoryAndRestartsWhenChosen) {
    TScratchDir dir;
    const std::string file = dir / "after.txt", emptyDir = dir / "empty", fullDir = dir / "full";
    WriteFileText(file, "x");
    CreateDirectoryA(emptyDir.c_str(), nullptr);
    CreateDirectoryA(fullDir.c_str(), nullptr);
    WriteFileText(fullDir + "\\keep.txt", "x");
    const std::string temp = dir / "is-TEST.tmp";
    CreateDirectoryA(temp.c_str(), nullptr);
    WriteFileText(temp + "\\sub.txt", "x");

    // SetRestartAction returns the action it replaces; that action is put back at the end so the
    // real restart is in force again after the test.
    const TRestartAction previous = SetRestartAction(&CountedRestart);
    struct TCase {
        bool Chosen;
        bool Succeeds;
        int Restarts;
        bool Message;
    };
    // Each case gives: restart chosen, restart action succeeds, calls expected, failure box
    // expected. Only a chosen restart calls the action, and only a failed one shows the error box.
    const TCase cases[] = {{false, true, 0, false}, {true, true, 1, false}, {true, false, 1, true}};
    for (const TCase &c : cases) {
        RestartsAsked = 0;
        RestartSucceeds = c.Succeeds;
        RestartChosen = c.Chosen;
        // Clearing TempDir keeps these calls away from the temporary directory prepared for the
        // second half.
        TempDir.clear();
        TScriptedAnswers answers;
        if (c.Message)
            answers.Expect("安装程序不能启动重新计算机，请手动启动重新计算机", IDOK);
        ExitCleanup();
        EXPECT_EQ(RestartsAsked, c.Restarts);
        if (c.Message) {
            ASSERT_EQ(answers.Shown().size(), 1u);
            EXPECT_EQ(answers.Shown()[0].Caption, "错误");
            EXPECT_EQ(answers.Shown()[0].Owner, nullptr);
        }
    }
    // Reset so the clean-up below does not ask for a restart.
    RestartChosen = false;

    FilesToDeleteAtExit = {file};
    DirsToRemoveAtExit = {emptyDir, fullDir};
    TempDir = temp;
    TScriptedAnswers noQuestions;
    ExitCleanup();
    EXPECT_FALSE(FileOrDirExists(file));
    EXPECT_FALSE(FileOrDirExists(emptyDir));
    // fullDir still holds keep.txt, so only emptyDir is removed.
    EXPECT_TRUE(DirExists(fullDir)) << "only empty directories go";
    EXPECT_FALSE(FileOrDirExists(temp));
    EXPECT_TRUE(FilesToDeleteAtExit.empty());
    EXPECT_TRUE(DirsToRemoveAtExit.empty());
    // The directory is gone, so TempDir must not name it for later tests.
    TempDir.clear();
    SetRestartAction(previous);
}
