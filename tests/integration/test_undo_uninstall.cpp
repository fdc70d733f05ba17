// The replay in uninstall mode (programs run, uninstall-only deletions done, files acted on by their
// own name, the shared-file question) and the rollback's error guard.
#include "undo/Undo.h"

#include "common/CmnFunc2.h"
#include "common/Handles.h"
#include "common/UserHost.h"

#include "ScriptedAnswers.h"
#include "TestSupport.h"
#include "UndoSupport.h"

#include <gtest/gtest.h>

using namespace UndoTest;

namespace {

const char *const SharedDlls = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

std::string Cmd() {
    return GetSystemDir() + "\\cmd.exe";
}

} // namespace

TEST(UndoUninstall, RunRecordsStartTheirProgramsAndWait) {
    TScratchDir dir;
    TUndoChanges log;
    // Records come newest first: the missing program fails, the others still run.
    log.Add(undoRunProgram, 0, {Cmd(), "/c cd>\"" + dir / "default dir.txt\"", ""});
    log.Add(undoRunProgram, 0, {Cmd(), "/c cd>\"" + dir / "given dir.txt\"", dir.Path()});
    log.Add(undoRunProgram, 0, {dir / "missing.exe", "", ""});
    TScriptedAnswers noQuestions;
    EXPECT_FALSE(log.PerformUndo(umUninstall));
    EXPECT_EQ(ReadFileText(dir / "default dir.txt"), GetSystemDir() + "\r\n") << "the program's own folder";
    EXPECT_EQ(ReadFileText(dir / "given dir.txt"), dir.Path() + "\r\n");
}

TEST(UndoUninstall, DeletionsForTheUninstallerAreCarriedOut) {
    TScratchDir dir;
    for (const char *sub : {"data", "data\\nested", "logs", "empty"})
        CreateDirectoryA((dir / sub).c_str(), nullptr);
    for (const char *file : {"data\\a.dat", "data\\nested\\b.dat", "logs\\x.log", "logs\\keep.txt"})
        WriteFileText(dir / file, "x");
    TUndoChanges log;
    log.Add(undoDeleteTree, 13, {dir / "data\\*"});
    log.Add(undoDeleteTree, 5, {dir / "logs\\*.log"});
    log.Add(undoDeleteTree, 3, {dir / "empty"});
    TScriptedAnswers noQuestions;
    EXPECT_TRUE(log.PerformUndo(umUninstall));
    EXPECT_TRUE(DirExists(dir / "data"));
    EXPECT_FALSE(FileOrDirExists(dir / "data\\a.dat"));
    EXPECT_FALSE(FileOrDirExists(dir / "data\\nested"));
    EXPECT_FALSE(FileOrDirExists(dir / "logs\\x.log"));
    EXPECT_TRUE(FileExistsNow(dir / "logs\\keep.txt"));
    EXPECT_FALSE(FileOrDirExists(dir / "empty"));
}

// The uninstaller's tree deletions never reach through a link into what it leads to: a tree and a
// pattern, each holding a link to a folder outside.
TEST(UndoUninstall, TreeDeletionsStopAtLinks) {
    TScratchDir dir;
    for (const char *sub : {"outside", "app", "app\\sub", "data"})
        CreateDirectoryA((dir / sub).c_str(), nullptr);
    for (const char *file : {"outside\\keep.txt", "app\\a.dat", "app\\sub\\b.dat", "data\\c.dat"})
        WriteFileText(dir / file, "x");
    const char *const links[] = {"app\\sub\\link", "data\\link"};
    for (const char *link : links)
        CommonTest::MakeLink(dir / link, dir / "outside", true);
    TUndoChanges log;
    log.Add(undoDeleteTree, udtUninstallOnly | udtIsDir | udtDeleteFiles | udtDeleteSubdirs, {dir / "app"});
    log.Add(undoDeleteTree, udtUninstallOnly | udtDeleteFiles | udtDeleteSubdirs, {dir / "data\\*"});
    TScriptedAnswers noQuestions;
    log.PerformUndo(umUninstall);
    EXPECT_EQ(ReadFileText(dir / "outside\\keep.txt"), "x");
    for (const char *gone : {"app\\a.dat", "app\\sub\\b.dat", "data\\c.dat"})
        EXPECT_FALSE(FileOrDirExists(dir / gone)) << gone;
    for (const char *link : links)
        if (FileOrDirExists(dir / link))
            CommonTest::RemoveLink(dir / link);
}

TEST(UndoUninstall, FilesGoByTheirOwnNameAndSharedOnesOnlyWhenTheUserAgrees) {
    TScratchDir dir;
    struct TCase {
        const char *File;
        uint32_t Param;
        uint32_t Count; // 0: no shared count
        int Answer;     // 0: no question expected
        bool FileStays;
    };
    const TCase cases[] = {
        {"existed.txt", udfExistedBefore, 0, 0, false},
        {"still-used.dll", udfSharedFile, 3, 0, true},
        {"yes.dll", udfSharedFile, 1, IDYES, false},
        {"no.dll", udfSharedFile, 1, IDNO, true},
    };
    TUndoChanges log;
    for (const TCase &c : cases) {
        WriteFileText(dir / c.File, "x");
        if (c.Count)
            WriteRegValue(HKEY_LOCAL_MACHINE, SharedDlls, dir / c.File, REG_DWORD, DwordBytes(c.Count));
        log.Add(undoDeleteFile, c.Param, {dir / c.File, "", "", ""});
    }
    // A restart replacement still waiting: the uninstaller removes the file itself, not the copy.
    WriteFileText(dir / "replaced.dll", "x");
    WriteFileText(dir / "is-00001.tmp", "waiting");
    log.Add(undoDeleteFile, udfExistedBefore, {dir / "replaced.dll", dir / "is-00001.tmp", "", ""});

    TScriptedAnswers answers;
    for (auto c = std::rbegin(cases); c != std::rend(cases); ++c)
        if (c->Answer)
            answers.Expect(dir / c->File, c->Answer);
    EXPECT_TRUE(log.PerformUndo(umUninstall));

    for (const TCase &c : cases)
        EXPECT_EQ(FileExistsNow(dir / c.File), c.FileStays) << c.File;
    EXPECT_FALSE(FileExistsNow(dir / "replaced.dll"));
    EXPECT_TRUE(FileExistsNow(dir / "is-00001.tmp"));
    DWORD type;
    std::string count;
    EXPECT_TRUE(ReadRegValue(HKEY_LOCAL_MACHINE, SharedDlls, dir / "still-used.dll", type, count));
    EXPECT_EQ(count, DwordBytes(2));
    EXPECT_FALSE(ReadRegValue(HKEY_LOCAL_MACHINE, SharedDlls, dir / "no.dll", type, count));
    ASSERT_EQ(answers.Shown().size(), 2u);
    for (const TShownBox &box : answers.Shown()) {
        EXPECT_EQ(box.Owner, nullptr);
        EXPECT_EQ(box.Caption, "清除共享的文件吗?");
        EXPECT_EQ(box.Flags, static_cast<unsigned>(MB_YESNO | MB_ICONQUESTION));
        EXPECT_EQ(box.Text.rfind("系统显示以下的共享文件不在被其他任何程序所使用。", 0), 0u);
    }
    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, SharedDlls, (dir / "still-used.dll").c_str());
}

// A directory that the replay removed but that is still there (someone re-created it, or still holds
// it) keeps its parent's removal waiting until it has vanished.
TEST(UndoUninstall, ADirectoryWaitsForItsRemovedSubdirectoryToVanish) {
    TScratchDir dir;
    const std::string parent = dir / "parent";
    const std::string sub = parent + "\\sub";
    CreateDirectoryA(parent.c_str(), nullptr);
    CreateDirectoryA(sub.c_str(), nullptr);
    TUndoChanges log;
    // Newest first: sub goes, comes back at once, is taken away again after 1 s; then parent goes.
    log.Add(undoDeleteTree, udtIsDir, {parent});
    log.Add(undoRunProgram, urpNoWait, {TestBinDir() + "\\undo_slow_rmdir.exe", "\"" + sub + "\" 1000", ""});
    log.Add(undoRunProgram, 0, {Cmd(), "/c mkdir \"" + sub + "\"", ""});
    log.Add(undoDeleteTree, udtIsDir, {sub});
    TScriptedAnswers noQuestions;
    const DWORD start = GetTickCount();
    EXPECT_TRUE(log.PerformUndo(umUninstall));
    const DWORD waited = GetTickCount() - start;
    EXPECT_FALSE(FileOrDirExists(parent));
    EXPECT_GE(waited, 1000u);
    EXPECT_LT(waited, 5000u);
}

namespace {

// Makes the SharedDLLs key impossible to open for its lifetime: the key becomes a registry link to
// a place that cannot exist.
class TBrokenSharedDlls {
public:
    TBrokenSharedDlls() {
        RegDeleteKeyIncludingSubkeys(HKEY_LOCAL_MACHINE, SharedDlls);
        const std::wstring name = L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, name.c_str(), 0, nullptr,
                            REG_OPTION_CREATE_LINK | REG_OPTION_VOLATILE, KEY_ALL_ACCESS | KEY_CREATE_LINK,
                            nullptr, Link.Put(), nullptr) != ERROR_SUCCESS)
            return;
        const std::wstring target = L"\\Registry\\Machine\\Software\\NoSuchParent\\SharedDLLs";
        RegSetValueExW(Link.Get(), L"SymbolicLinkValue", 0, REG_LINK,
                       reinterpret_cast<const BYTE *>(target.data()),
                       static_cast<DWORD>(target.size() * sizeof(wchar_t)));
    }
    ~TBrokenSharedDlls() {
        using TNtDeleteKey = LONG(NTAPI *)(HANDLE);
        const auto ntDeleteKey = reinterpret_cast<TNtDeleteKey>(
            reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtDeleteKey")));
        if (Link && ntDeleteKey)
            ntDeleteKey(Link.Get());
    }
    TRegKey Link;
};

} // namespace

// An error while undoing one record is shown under the caption "反安装", with a full stop, and the
// replay goes on with the next record.
TEST(UndoErrorGuard, AnErrorIsShownAndTheReplayGoesOn) {
    TScratchDir dir;
    const std::string file = dir / "shared.dll";
    WriteFileText(file, "x");
    TUndoChanges log;
    log.Add(undoDeleteFile, 0, {dir / "older.txt", "", "", ""});
    log.Add(undoDeleteFile, udfSharedFile, {file, "", "", ""});
    WriteFileText(dir / "older.txt", "x");
    {
        TBrokenSharedDlls broken;
        ASSERT_TRUE(broken.Link);
        {
            TRegKey probe;
            ASSERT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, SharedDlls, 0, KEY_QUERY_VALUE, probe.Put()),
                      ERROR_SUCCESS)
                << "the key can still be opened; this test would not reach the error";
        }
        TScriptedAnswers answers{
            {"打开注册表键 HKEY_LOCAL_MACHINE\\" + std::string(SharedDlls) + " 出错.", IDOK}};
        EXPECT_FALSE(log.PerformUndo(umRollback));
        ASSERT_EQ(answers.Shown().size(), 1u);
        EXPECT_EQ(answers.Shown()[0].Caption, "反安装");
        EXPECT_EQ(answers.Shown()[0].Owner, nullptr);
        EXPECT_EQ(answers.Shown()[0].Flags, static_cast<unsigned>(MB_OK | MB_ICONERROR));
    }
    EXPECT_TRUE(FileExistsNow(file));
    EXPECT_FALSE(FileExistsNow(dir / "older.txt"));
    EXPECT_EQ(log.Count(), 0u);
}

namespace {

// A user host whose message processing runs what a window handler might do meanwhile.
class TReenteringHost final : public TUserHost {
public:
    explicit TReenteringHost(std::function<void()> handler) : Handler(std::move(handler)) {
        Previous = SetUserHost(this);
    }
    ~TReenteringHost() override { SetUserHost(Previous); }
    void ProcessMessages() override {
        if (Handler)
            std::exchange(Handler, nullptr)();
    }
    int Ask(HWND owner, const std::string &text, const std::string &caption, unsigned flags) override {
        return ShowMessageBox(owner, text, caption, flags);
    }
    void ReportError(const std::exception &) override {}

private:
    std::function<void()> Handler;
    TUserHost *Previous = nullptr;
};

} // namespace

// While a program of the log runs, window messages are handled; what a handler does to the log then
// (a second replay, a new record) must neither run a record twice nor lose one.
TEST(UndoReplay, WindowMessagesDuringTheReplayCannotRunARecordTwice) {
    TScratchDir dir;
    const std::string runs = dir / "runs.txt";
    TUndoChanges log;
    WriteFileText(dir / "older.txt", "x");
    log.Add(undoDeleteFile, 0, {dir / "older.txt", "", "", ""});
    log.Add(undoRunProgram, 0, {Cmd(), "/c echo run>>\"" + runs + "\"", ""});
    bool refused = false;
    TReenteringHost host([&] {
        try {
            log.PerformUndo(umUninstall);
        } catch (const EAbort &) {
            refused = true;
        }
        log.Add(undoDeleteFile, 0, {dir / "added meanwhile.txt", "", "", ""});
    });
    TScriptedAnswers noQuestions;
    EXPECT_TRUE(log.PerformUndo(umUninstall));
    EXPECT_TRUE(refused) << "a second replay of the same log must be refused";
    EXPECT_EQ(ReadFileText(runs), "run\r\n");
    EXPECT_FALSE(FileExistsNow(dir / "older.txt"));
    EXPECT_EQ(log.Count(), 0u);
}
