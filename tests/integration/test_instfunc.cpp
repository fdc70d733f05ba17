// The file-system helpers against Wine's real files, registry and processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "CommonTestSupport.h"
#include "TestSupport.h"
#include "common/CmnFunc2.h"
#include "common/InstFunc.h"

using namespace CommonTest;

namespace {

bool Exists(const std::string &path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// On failure GetShortPathNameA returns 0 and the long path comes back unchanged; on success n is
// the length without the terminator, so the string holds exactly the short name.
std::string ShortName(const std::string &path) {
    char buf[MAX_PATH];
    const DWORD n = GetShortPathNameA(path.c_str(), buf, MAX_PATH);
    return n ? std::string(buf, n) : path;
}

// Each case sets the counter the generator continues from; the expected names show that the number
// after Start is tried first, that a file and a directory both block a name, and that the search
// wraps round past the top value.
TEST(InstFunc, GenerateUniqueName) {
    TScratchDir scratch;
    WriteFileText(scratch / "is-00001.tmp", "");
    MakeDir(scratch / "is-00003.tmp");
    WriteFileText(scratch / "is-VVVVV.tmp", "");
    struct TCase {
        uint32_t Start;
        const char *Expected;
    };
    const TCase cases[] = {
        {0, "is-00002.tmp"},        // is-00001 is a file
        {2, "is-00004.tmp"},        // is-00003 is a directory
        {33554431, "is-00000.tmp"}, // the wrap
        {33554430, "is-00000.tmp"}, // VVVVV taken, then the wrap
        {5, "is-00006.tmp"},        // the start number itself is never tried
    };
    // Every case uses the same directory, and only the three planted entries block names in it.
    for (const TCase &c : cases) {
        SetNextUniqueNameStart(c.Start);
        EXPECT_EQ(GenerateUniqueName(scratch.Path(), ".tmp"), scratch / c.Expected) << c.Start;
    }
    // Without a start number: a free name of the right form, in the directory given with a backslash.
    Randomize();
    // The directory is given with a trailing backslash here, and the length check below shows it
    // is not doubled.
    const std::string name = GenerateUniqueName(scratch.Path() + "\\", ".dat");
    // The name is the directory, one separator and 12 characters: "is-" (3), five characters (5)
    // and ".dat" (4).
    ASSERT_EQ(name.size(), scratch.Path().size() + 1 + 12);
    EXPECT_EQ(name.substr(0, scratch.Path().size() + 4), scratch.Path() + "\\is-");
    EXPECT_EQ(name.substr(name.size() - 4), ".dat");
    // The name is only produced; nothing is created under it.
    EXPECT_FALSE(Exists(name));
}

// Values under HKLM SharedDLLs named after files that do not exist; removed again at the end.
class TSharedDllValues {
public:
    TSharedDllValues() {
        // Full access to the HKLM key is needed because the test writes, reads and deletes values
        // under it.
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                                  "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, Key.Put(), nullptr),
                  ERROR_SUCCESS);
    }
    ~TSharedDllValues() {
        // Only values this object handed out are deleted, so shared counts already on the machine
        // stay.
        for (const std::string &name : Names)
            RegDeleteValueA(Key.Get(), name.c_str());
    }
    // Any leftover value of that name is deleted first, so a case starts from "no value" unless it
    // writes one. The name is kept for clean-up whether or not the case writes it.
    std::string Name(size_t i) {
        const std::string name = "C:\\cmntest\\shared " + std::to_string(i) + ".dll";
        RegDeleteValueA(Key.Get(), name.c_str());
        Names.push_back(name);
        return name;
    }
    TRegKey Key;
    std::vector<std::string> Names;
};

// The table pins how a count is read from each value type and how ExistedBefore raises a missing
// or low count. For example, REG_SZ "0" with ExistedBefore gives "2", and a missing value with
// ExistedBefore gives two as a DWORD. Readable strings and short binaries keep their type;
// anything unreadable becomes a REG_DWORD.
TEST(InstFunc, IncrementSharedCount) {
    using TBytes = std::string;
    struct TCase {
        // For REG_SZ the data holds its terminator, so "7" is two bytes.
        std::optional<DWORD> Type; // none: no value yet
        TBytes Data;
        bool ExistedBefore;
        DWORD ExpectedType;
        TBytes ExpectedData;
    };
    // These are the little-endian images of 1 and 2 as four-byte values.
    const TBytes one("\1\0\0\0", 4), two("\2\0\0\0", 4);
    // Short binaries are read little-endian. "\xFF\1" is 0x01FF, so the next count, 0x0200, is
    // written as 0,2,0,0 and widened to four bytes.
    const TCase cases[] = {
        {std::nullopt, "", false, REG_DWORD, one},
        {std::nullopt, "", true, REG_DWORD, two},
        {REG_SZ, TBytes("7", 2), false, REG_SZ, TBytes("8", 2)},
        {REG_SZ, TBytes("7", 2), true, REG_SZ, TBytes("8", 2)},
        {REG_SZ, TBytes("0", 2), true, REG_SZ, TBytes("2", 2)},
        {REG_SZ, TBytes("-4", 3), false, REG_SZ, TBytes("1", 2)},
        {REG_SZ, TBytes("abc", 4), false, REG_DWORD, one},
        {REG_SZ, TBytes("abc", 4), true, REG_DWORD, two},
        {REG_SZ, TBytes("", 1), false, REG_DWORD, one},
        {REG_BINARY, TBytes("\5", 1), false, REG_BINARY, TBytes("\6\0\0\0", 4)},
        {REG_BINARY, TBytes("\xFF\1", 2), false, REG_BINARY, TBytes("\0\2\0\0", 4)},
        {REG_BINARY, TBytes("\3\0\0\0", 4), true, REG_BINARY, TBytes("\4\0\0\0", 4)},
        {REG_BINARY, TBytes("\3\0\0\0\0", 5), false, REG_DWORD, one}, // too long to be a count
        {REG_DWORD, TBytes("\3\0\0\0", 4), false, REG_DWORD, TBytes("\4\0\0\0", 4)},
        {REG_DWORD, TBytes("\xFF\xFF\xFF\xFF", 4), true, REG_DWORD, two}, // negative counts as none
        {REG_DWORD, TBytes("\xFF\xFF\xFF\x7F", 4), false, REG_DWORD, TBytes("\0\0\0\x80", 4)},
        {REG_MULTI_SZ, TBytes("5\0", 3), false, REG_DWORD, one},
    };
    TSharedDllValues values;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TCase &c = cases[i];
        // The case index doubles as the value name's suffix, so the cases never share a value.
        const std::string name = values.Name(i);
        if (c.Type)
            RegSetValueExA(values.Key.Get(), name.c_str(), 0, *c.Type,
                           reinterpret_cast<const BYTE *>(c.Data.data()), static_cast<DWORD>(c.Data.size()));
        IncrementSharedCount(name, c.ExistedBefore);
        // size goes in as the buffer's capacity and comes back as the byte count stored, so the
        // comparison below also checks the length, including a string's terminator.
        DWORD type = 0, size = 64;
        char data[64];
        ASSERT_EQ(RegQueryValueExA(values.Key.Get(), name.c_str(), nullptr, &type,
                                   reinterpret_cast<BYTE *>(data), &size),
                  ERROR_SUCCESS)
            << "case " << i;
        EXPECT_EQ(type, c.ExpectedType) << "case " << i;
        EXPECT_EQ(TBytes(data, size), c.ExpectedData) << "case " << i;
    }
}

TEST(InstFunc, RestartReplaceOnNT) {
    TScratchDir scratch;
    const std::string temp = scratch / "is-NEW01.tmp", temp2 = scratch / "is-NEW02.tmp";
    const std::string dest = scratch / "in use.dll";
    WriteFileText(temp, "new");
    WriteFileText(temp2, "gone");
    WriteFileText(dest, "old");
    // The queued entries under the scratch folder are removed whether or not the expectations
    // hold.
    TScopeExit cleanUp([&] { RemovePendingRenames(scratch.Path()); });
    RestartReplace(temp, dest);
    // An empty destination queues a deletion of the file rather than a rename.
    RestartReplace(temp2, "");
    const std::vector<std::string> pending = PendingRenames();
    auto pairOf = [&](const std::string &source) -> std::optional<std::string> {
        for (size_t i = 0; i + 1 < pending.size(); i += 2)
            if (_stricmp(pending[i].c_str(), ("\\??\\" + source).c_str()) == 0)
                return pending[i + 1];
        return std::nullopt;
    };
    ASSERT_TRUE(pairOf(temp)) << "no entry for " << temp;
    // The destination carries a leading "!" before its prefix.
    EXPECT_EQ(_stricmp(pairOf(temp)->c_str(), ("!\\??\\" + dest).c_str()), 0) << *pairOf(temp);
    ASSERT_TRUE(pairOf(temp2));
    // A queued deletion has an empty destination.
    EXPECT_EQ(*pairOf(temp2), "");
    EXPECT_TRUE(Exists(temp)) << "nothing moves before the restart";

    try {
        // An empty source is rejected when the rename is queued, with an exception whose text
        // names the failing call and the system code.
        RestartReplace("", dest);
        ADD_FAILURE() << "no error for an empty source";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message, "MoveFileEx failed; code 3");
    }
}

// Runs the 95-family helper on one WININIT.INI state and returns the file it leaves behind.
class TWininit {
public:
    // Whether the list file existed, and its text, are taken before any case runs, so the
    // destructor can put the machine back.
    TWininit() : Path(GetWinDir() + "\\WININIT.INI"), HadFile(Exists(Path)), Saved(ReadFileText(Path)) {}
    ~TWininit() {
        // One test turns the path into a directory, so the path is first removed as a directory,
        // then restored or deleted as a file.
        RemoveDirectoryA(Path.c_str());
        if (HadFile)
            WriteFileText(Path, Saved);
        else
            DeleteFileA(Path.c_str());
    }
    std::string Run(const std::optional<std::string> &before, const std::string &temp,
                    const std::string &dest) {
        // Each run starts from a known state: either no list file, or exactly the given text.
        DeleteFileA(Path.c_str());
        if (before)
            WriteFileText(Path, *before);
        EXPECT_EQ(RunHelper(temp, dest), "ok");
        return ReadFileText(Path);
    }
    // The helper's outcome: "ok" or "error: " and the message.
    std::string RunHelper(const std::string &temp, const std::string &dest,
                          const std::string &nameStart = "") {
        const std::string exe = TestBinDir() + "\\cmn_restart95.exe";
        const TRunResult run =
            RunCaptured(exe, "cmn_restart95.exe \"" + temp + "\" \"" + dest + "\" " + nameStart);
        EXPECT_EQ(run.Output.rfind("nt=0\r\n", 0), 0u) << "not run as a Windows 95 program: " << run.Output;
        // If the output had no newline, npos + 1 wraps to 0 and the whole output is taken as the
        // outcome.
        std::string outcome = run.Output.substr(run.Output.find('\n') + 1);
        while (!outcome.empty() && (outcome.back() == '\n' || outcome.back() == '\r'))
            outcome.pop_back();
        return outcome;
    }
    const std::string Path;

private:
    const bool HadFile;
    const std::string Saved;
    TAppVersion Win95{"cmn_restart95.exe", "win95"};
};

TEST(InstFunc, RestartReplaceOnThe95Family) {
    TScratchDir scratch;
    MakeDir(scratch / "long directory name");
    const std::string temp = scratch / "is-TEMP1.tmp";
    const std::string dest = scratch / "long directory name\\destination file.dll";
    WriteFileText(temp, "new");
    WriteFileText(dest, "old");
    // A list line reads destination=source in short names; the assertion below checks that it has
    // no spaces, which the long names would add.
    const std::string line = ShortName(dest) + "=" + ShortName(temp) + "\r\n";
    ASSERT_EQ(line.find(' '), std::string::npos) << line;
    ASSERT_NE(ShortName(dest), dest);

    struct TCase {
        const char *Name;
        std::optional<std::string> Before;
        std::string Dest;
        std::string After;
    };
    // The cases show the rules. A new line goes at the end of an existing rename section, matched
    // without regard to case and before the next section even when that one is indented. LF-only
    // text is rewritten with CRLF, and a missing section is appended. A deletion uses NUL as its
    // destination.
    const TCase cases[] = {
        {"no file", std::nullopt, dest, "[rename]\r\n" + line},
        {"sections around [rename]",
         "[boot]\r\na=1\r\n[Rename]\r\nNUL=C:\\OLD.TMP\r\n\r\n  [later]\r\nb=2\r\n", dest,
         "[boot]\r\na=1\r\n[Rename]\r\nNUL=C:\\OLD.TMP\r\n\r\n" + line + "  [later]\r\nb=2\r\n"},
        {"no [rename] yet, LF line ends", "[boot]\na=1", dest, "[boot]\r\na=1\r\n[rename]\r\n" + line},
        {"[rename] last", "[x]\r\n[rename]\r\nC:\\A=C:\\B\r\n", dest,
         "[x]\r\n[rename]\r\nC:\\A=C:\\B\r\n" + line},
        {"deletion", std::nullopt, "", "[rename]\r\nNUL=" + ShortName(temp) + "\r\n"},
    };
    TWininit wininit;
    for (const TCase &c : cases)
        EXPECT_EQ(wininit.Run(c.Before, temp, c.Dest), c.After) << c.Name;

    // A list file that cannot be read: the input/output error, and the list left as it was.
    DeleteFileA(wininit.Path.c_str());
    // A directory in the list's place makes reading it fail.
    ASSERT_TRUE(CreateDirectoryA(wininit.Path.c_str(), nullptr));
    EXPECT_EQ(wininit.RunHelper(temp, dest).rfind("error: ", 0), 0u);
    // The failed run leaves that directory as it was.
    EXPECT_TRUE(DirExists(wininit.Path));

    // The rewritten copy replaced the list file: no "is-" file is left in the Windows directory.
    WIN32_FIND_DATAA found;
    // FindFirstFileA gives an invalid handle when nothing matches.
    TFindHandle leftover(FindFirstFileA((GetWinDir() + "\\is-*.tmp").c_str(), &found));
    EXPECT_FALSE(leftover.Valid()) << found.cFileName;
}

// The new list is written beside the old one and takes its place in one step. When it cannot (another
// program holds the old list open), the old list stays as it was and the copy is deleted. A name for
// the copy that is taken by something the existence test cannot see (a host link leading nowhere) is
// never opened.
TEST(InstFunc, RestartReplaceOnThe95FamilyNeverLosesTheList) {
    TScratchDir scratch;
    const std::string temp = scratch / "is-TEMP1.tmp";
    const std::string dest = scratch / "dest.dll";
    WriteFileText(temp, "new");
    WriteFileText(dest, "old");
    const std::string before = "[rename]\r\nNUL=C:\\OLD.TMP\r\n";
    const std::string after = before + ShortName(dest) + "=" + ShortName(temp) + "\r\n";
    // This returns the first leftover copy's name, or "" when there is none.
    auto copiesLeft = [] {
        WIN32_FIND_DATAA found;
        TFindHandle leftover(FindFirstFileA((GetWinDir() + "\\is-*.tmp").c_str(), &found));
        return leftover.Valid() ? std::string(found.cFileName) : std::string();
    };
    TWininit wininit;

    struct TCase {
        const char *Name;
        DWORD Share; // of the other program's handle
    };
    const TCase cases[] = {
        {"held open by another program", FILE_SHARE_READ | FILE_SHARE_WRITE},
        {"held open, deleting allowed", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFileText(wininit.Path, before);
        // Another handle holds the list open with the given sharing; it is released right after
        // the helper runs, so the list can be read and restored.
        TFileHandle other(
            CreateFileA(wininit.Path.c_str(), GENERIC_READ, c.Share, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(other.Valid());
        const std::string outcome = wininit.RunHelper(temp, dest);
        other.Reset();
        // Windows may replace a file that is open with deleting allowed; Wine refuses.
        if (outcome == "ok") {
            EXPECT_EQ(ReadFileText(wininit.Path), after);
        } else {
            EXPECT_EQ(outcome.rfind("error: ", 0), 0u) << outcome;
            EXPECT_EQ(ReadFileText(wininit.Path), before);
        }
        EXPECT_EQ(copiesLeft(), "");
    }

    // The copy's first name is taken by a link to a folder that does not exist: the name is passed over.
    const std::string planted = GetWinDir() + "\\is-00001.tmp";
    const std::string target = scratch / "missing\\planted.txt";
    // The helper is started with "0" below; as the unique-name test shows, the start number itself
    // is never tried, so the first candidate is the planted name is-00001.
    MakeLink(planted, target, false);
    TScopeExit removeLink([&] { RemoveLink(planted); });
    WriteFileText(wininit.Path, before);
    EXPECT_EQ(wininit.RunHelper(temp, dest, "0"), "ok");
    EXPECT_EQ(ReadFileText(wininit.Path), after);
    // Nothing was created through the link: it was passed over, not opened.
    EXPECT_FALSE(Exists(scratch / "missing"));
    EXPECT_EQ(copiesLeft(), "");
}

TEST(InstFunc, CreateUniqueFileNeverOpensWhatIsThere) {
    TScratchDir scratch;
    WriteFileText(scratch / "is-00001.tmp", "someone else's");
    // Invisible to an existence test: a link to a file that does not exist.
    MakeLink(scratch / "is-00002.tmp", scratch / "planted.txt", false);
    CommonTest::MakeDir(scratch / "is-00003.tmp");
    // With a start of 0, the candidates 00001 (a file), 00002 (a link leading nowhere) and 00003
    // (a directory) are all taken, so 00004 is expected.
    SetNextUniqueNameStart(0);
    std::string name;
    {
        TFileHandle file = CreateUniqueFile(scratch.Path(), ".tmp", name);
        ASSERT_TRUE(file.Valid());
        WriteAllBytes(file.Get(), "mine", 4);
    }
    EXPECT_NE(name, scratch / "is-00001.tmp");
    EXPECT_NE(name, scratch / "is-00002.tmp");
    EXPECT_EQ(name, scratch / "is-00004.tmp") << "a folder's name is taken too";
    EXPECT_EQ(name.rfind(scratch / "is-", 0), 0u) << name;
    EXPECT_EQ(ReadFileText(name), "mine");
    EXPECT_EQ(ReadFileText(scratch / "is-00001.tmp"), "someone else's");
    EXPECT_FALSE(Exists(scratch / "planted.txt"));
    RemoveLink(scratch / "is-00002.tmp");

    try {
        // A missing folder ends in an error of its own rather than a search through further names.
        CreateUniqueFile(scratch / "missing", ".tmp", name);
        ADD_FAILURE() << "created in a missing folder";
    } catch (const EInOutError &e) {
        EXPECT_EQ(e.ErrorCode, ERROR_PATH_NOT_FOUND);
    }
}

// The descriptor an elevated run creates its private folders with. (Wine keeps no access lists of
// its own on files; what it makes of this one is tested with start-up's temporary directory.)
TEST(InstFunc, PrivateAccessListsTheUserSystemAndAdministratorsOnly) {
    TPrivateAccess access;
    SECURITY_ATTRIBUTES *attributes = access.Get();
    ASSERT_EQ(attributes->nLength, sizeof(SECURITY_ATTRIBUTES));
    EXPECT_FALSE(attributes->bInheritHandle);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(attributes->lpSecurityDescriptor, &control, &revision));
    // SE_DACL_PROTECTED keeps inheritable entries from the parent folder out of this list.
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "merged with the parent's access list";
    BOOL present = FALSE, defaulted = TRUE;
    PACL acl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(attributes->lpSecurityDescriptor, &present, &acl, &defaulted));
    ASSERT_TRUE(present && acl);
    EXPECT_FALSE(defaulted);

    TKernelHandle token;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Put()));
    // The buffer holds a TOKEN_USER followed by the SID it points to.
    BYTE user[256];
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token.Get(), TokenUser, user, sizeof user, &size));
    BYTE system[SECURITY_MAX_SID_SIZE], admins[SECURITY_MAX_SID_SIZE];
    DWORD systemSize = sizeof system, adminsSize = sizeof admins;
    ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize));
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &adminsSize));
    // The entries are compared by index, so the order user, system, administrators is part of what
    // is tested.
    const PSID expected[] = {reinterpret_cast<TOKEN_USER *>(user)->User.Sid, system, admins};

    ASSERT_EQ(acl->AceCount, 3u);
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        SCOPED_TRACE(i);
        void *entry = nullptr;
        ASSERT_TRUE(GetAce(acl, i, &entry));
        const auto ace = static_cast<ACCESS_ALLOWED_ACE *>(entry);
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        // These flags pass each entry on to files and subfolders made inside the folder.
        EXPECT_EQ(ace->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
        EXPECT_EQ(ace->Mask, DWORD(FILE_ALL_ACCESS));
        // SidStart is the first part of the SID stored inside the entry, so its address is the SID
        // itself.
        EXPECT_TRUE(EqualSid(&ace->SidStart, expected[i]));
    }

    // The system takes it as it is.
    TScratchDir scratch;
    EXPECT_TRUE(CreateDirectoryA((scratch / "private").c_str(), attributes));
}

TEST(InstFunc, DelTree) {
    TScratchDir scratch;
    // Read-only files and a read-only directory are in the tree, so every case also shows whether
    // the read-only attribute stops a deletion.
    auto makeTree = [&](const std::string &root) {
        MakeDir(root);
        MakeDir(root + "\\sub");
        MakeDir(root + "\\sub\\deeper");
        WriteFileText(root + "\\a.log", "a");
        WriteFileText(root + "\\b.txt", "b");
        WriteFileText(root + "\\sub\\c.log", "c");
        WriteFileText(root + "\\sub\\deeper\\d.txt", "d");
        SetFileAttributesA((root + "\\b.txt").c_str(), FILE_ATTRIBUTE_READONLY);
        SetFileAttributesA((root + "\\sub\\deeper\\d.txt").c_str(), FILE_ATTRIBUTE_READONLY);
        SetFileAttributesA((root + "\\sub\\deeper").c_str(), FILE_ATTRIBUTE_READONLY);
    };
    struct TCase {
        const char *Name;
        std::string Pattern; // relative to the tree; "" for the tree itself
        bool IsDir, DeleteFiles, DeleteSubdirs;
        bool Expected;
        std::vector<std::string> Remaining; // what is left of the tree (relative names)
    };
    const std::vector<std::string> all = {
        "", "a.log", "b.txt", "sub", "sub\\c.log", "sub\\deeper", "sub\\deeper\\d.txt"};
    // Files without subdirectories: the top-level files go, "sub" stays, so the directory cannot
    // go and the result is false. A pattern works in the top level only unless subdirectories are
    // allowed; "s*" then takes "sub" whole. A pattern matching nothing succeeds, and a missing
    // directory fails.
    const TCase cases[] = {
        {"everything", "", true, true, true, true, {}},
        {"non-empty directory alone", "", true, false, false, false, all},
        {"files but not subdirectories",
         "",
         true,
         true,
         false,
         false,
         {"", "sub", "sub\\c.log", "sub\\deeper", "sub\\deeper\\d.txt"}},
        {"pattern",
         "*.log",
         false,
         true,
         false,
         true,
         {"", "b.txt", "sub", "sub\\c.log", "sub\\deeper", "sub\\deeper\\d.txt"}},
        {"pattern with subdirectories", "s*", false, true, true, true, {"", "a.log", "b.txt"}},
        {"pattern matching nothing", "*.none", false, true, true, true, all},
        {"missing directory", "missing", true, true, true, false, all},
    };
    int n = 0;
    for (const TCase &c : cases) {
        // Each case gets a fresh tree of its own.
        const std::string root = scratch / ("tree" + std::to_string(n++));
        makeTree(root);
        const std::string path = c.Pattern.empty() ? root : root + "\\" + c.Pattern;
        EXPECT_EQ(DelTree(path, c.IsDir, c.DeleteFiles, nullptr, nullptr, c.DeleteSubdirs), c.Expected)
            << c.Name;
        std::vector<std::string> remaining;
        // The remaining names are gathered in the order of all, to match the expected lists.
        for (const std::string &name : all)
            if (Exists(name.empty() ? root : root + "\\" + name))
                remaining.push_back(name);
        EXPECT_EQ(remaining, c.Remaining) << c.Name;
    }

    // The removal step gets every directory, children first, and the list it was given: the rollback
    // keeps there the directories it could not remove yet.
    const std::string root = scratch / "stepped";
    makeTree(root);
    TDelTreeList list{"kept before"};
    std::vector<std::string> removals;
    // The callback gets each directory children first, together with the list. Here it refuses
    // "deeper", so "sub" and the root are not empty and fail in turn. Each failure is appended
    // after the entry already in the list.
    const bool result = DelTree(
        root, true, true, &list,
        [&](const std::string &dir, TDelTreeList *kept) {
            removals.push_back(dir);
            // The step refuses "deeper", which then makes the parents fail too.
            if (dir.find("deeper") == std::string::npos && RemoveDirectoryA(dir.c_str()))
                return true;
            kept->push_back(dir);
            return false;
        },
        true);
    EXPECT_FALSE(result);
    EXPECT_EQ(removals, (std::vector<std::string>{root + "\\sub\\deeper", root + "\\sub", root}));
    EXPECT_EQ(list, (TDelTreeList{"kept before", root + "\\sub\\deeper", root + "\\sub", root}));
    EXPECT_TRUE(Exists(root + "\\sub\\deeper"));
    // The files inside a refused directory are still deleted.
    EXPECT_FALSE(Exists(root + "\\sub\\deeper\\d.txt"));

    // A file in use is passed over; the directory that holds it then stays.
    const std::string locked = scratch / "locked";
    makeTree(locked);
    // With no sharing the file cannot be deleted. DelTree passes over it and reports false, while
    // its siblings and the other subtree still go.
    TFileHandle inUse(
        CreateFileA((locked + "\\sub\\c.log").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(inUse.Valid());
    EXPECT_FALSE(DelTree(locked, true, true, nullptr, nullptr, true));
    EXPECT_TRUE(Exists(locked + "\\sub\\c.log"));
    EXPECT_FALSE(Exists(locked + "\\a.log"));
    EXPECT_FALSE(Exists(locked + "\\sub\\deeper"));
}

// Links inside a tree, or the tree's path itself a link: what they lead to lies outside the tree and
// stays whole. Windows removes the links themselves; under Wine, which opens a host link as its target
// whatever is asked, they stay, and so does the directory that holds them.
TEST(InstFunc, DelTreeNeverFollowsALink) {
    TScratchDir scratch;
    // Everything outside the trees is the links' targets, and it must be left whole; the read-only
    // file also keeps its attribute.
    const std::string outside = scratch / "outside";
    MakeDir(outside);
    MakeDir(outside + "\\inner");
    MakeDir(scratch / "outside empty");
    WriteFileText(outside + "\\keep.txt", "keep");
    WriteFileText(outside + "\\inner\\deep.txt", "deep");
    WriteFileText(scratch / "outside.txt", "file");
    SetFileAttributesA((scratch / "outside.txt").c_str(), FILE_ATTRIBUTE_READONLY);

    using TNames = std::vector<std::string>;
    const TNames allLinks = {"dirlink", "emptylink", "filelink", "sub\\dirlink"};
    struct TCase {
        const char *Name;
        std::string Path; // relative to the tree; "" for the tree itself
        bool IsDir;
        TNames Links;       // the links the deletion reaches
        TNames LeftWithout; // what stays of the tree's own entries when those links could be removed
        TNames LeftWith;    // ... and when they stay (Wine)
    };
    // In the third case only the link itself is reached; the tree's own entries stay, whether or
    // not the link can be removed.
    const TCase cases[] = {
        {"the whole tree", "", true, allLinks, {}, {"", "sub"}},
        {"a pattern with subdirectories", "*", false, allLinks, {""}, {"", "sub"}},
        {"the tree's path is a link",
         "dirlink",
         true,
         {"dirlink"},
         {"", "own.txt", "sub", "sub\\own.txt"},
         {"", "own.txt", "sub", "sub\\own.txt"}},
    };
    int n = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string tree = scratch / ("tree" + std::to_string(n++));
        MakeDir(tree);
        MakeDir(tree + "\\sub");
        WriteFileText(tree + "\\own.txt", "own");
        WriteFileText(tree + "\\sub\\own.txt", "own");
        MakeLink(tree + "\\dirlink", outside, true);
        MakeLink(tree + "\\emptylink", scratch / "outside empty", true);
        MakeLink(tree + "\\filelink", scratch / "outside.txt", false);
        MakeLink(tree + "\\sub\\dirlink", outside, true);
        // The links are checked to work before the deletion, so a later intact target is not just
        // an unreachable one.
        ASSERT_EQ(ReadFileText(tree + "\\dirlink\\keep.txt"), "keep");
        ASSERT_EQ(ReadFileText(tree + "\\sub\\dirlink\\keep.txt"), "keep");
        ASSERT_EQ(ReadFileText(tree + "\\filelink"), "file");

        const std::string path = c.Path.empty() ? tree : tree + "\\" + c.Path;
        const bool result = DelTree(path, c.IsDir, true, nullptr, nullptr, true);

        EXPECT_EQ(ReadFileText(outside + "\\keep.txt"), "keep");
        EXPECT_EQ(ReadFileText(outside + "\\inner\\deep.txt"), "deep");
        EXPECT_TRUE(DirExists(scratch / "outside empty"));
        EXPECT_EQ(ReadFileText(scratch / "outside.txt"), "file");
        EXPECT_TRUE(GetFileAttributesA((scratch / "outside.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
        TNames linksLeft, ownLeft;
        for (const std::string &link : c.Links)
            if (Exists(tree + "\\" + link))
                linksLeft.push_back(link);
        for (const std::string own : {"", "own.txt", "sub", "sub\\own.txt"})
            if (Exists(own.empty() ? tree : tree + "\\" + own))
                ownLeft.push_back(own);
        // Links go all together or stay all together.
        EXPECT_TRUE(linksLeft.empty() || linksLeft == c.Links) << "some links went, others stayed";
        // Which list of the tree's own entries applies depends on whether the links could be
        // removed.
        EXPECT_EQ(ownLeft, linksLeft.empty() ? c.LeftWithout : c.LeftWith);
        if (c.IsDir) {
            // For a directory deletion, the result says whether the path is gone.
            EXPECT_EQ(result, c.Path.empty() ? !Exists(tree) : !Exists(path));
        }
        // Links left behind are removed before the next case builds its tree.
        for (const std::string &link : allLinks)
            if (Exists(tree + "\\" + link))
                RemoveLink(tree + "\\" + link);
    }
}

TEST(InstFunc, InstExec) {
    TScratchDir scratch;
    MakeDir(scratch / "dir with spaces");
    MakeDir(scratch / "plain");
    const std::string spaced = scratch / "dir with spaces\\cmn report.exe";
    const std::string plain = scratch / "plain\\rep.exe";
    ASSERT_TRUE(CopyFileA((TestBinDir() + "\\cmn_report.exe").c_str(), spaced.c_str(), FALSE));
    ASSERT_TRUE(CopyFileA((TestBinDir() + "\\cmn_report.exe").c_str(), plain.c_str(), FALSE));
    const std::string report = scratch / "report.txt";
    // The child inherits this variable and writes its command line and current directory to that
    // file.
    SetEnvironmentVariableA("CMN_REPORT", report.c_str());

    struct TCase {
        std::string File, Params, WorkingDir;
        std::string CommandLine, CurrentDir;
    };
    // A path with spaces is quoted; the parameters follow after one space, even when empty (the
    // trailing space in the first case). An empty working directory means the program's own
    // folder.
    const TCase cases[] = {
        {spaced, "", "", "\"" + spaced + "\" ", scratch / "dir with spaces"},
        {spaced, "a \"b c\"", scratch.Path(), "\"" + spaced + "\" a \"b c\"", scratch.Path()},
        {plain, "x", "", plain + " x", scratch / "plain"},
    };
    for (const TCase &c : cases) {
        DeleteFileA(report.c_str());
        int steps = 0;
        // A thread timer keeps messages arriving every 30 ms while InstExec waits, and the
        // callback dispatches them.
        const UINT_PTR timer = SetTimer(nullptr, 0, 30, nullptr);
        // The preset shows whether the exit code was written at all.
        DWORD code = 12345;
        const bool started = InstExec(
            c.File, c.Params, c.WorkingDir, true,
            [&] {
                ++steps;
                MSG msg;
                while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessageA(&msg);
            },
            code);
        KillTimer(nullptr, timer);
        ASSERT_TRUE(started) << c.File << " code " << code;
        // The report is written just before the program ends: it must be complete already.
        EXPECT_EQ(ReadFileText(report), c.CommandLine + "\n" + c.CurrentDir + "\n");
        EXPECT_GT(steps, 2) << "messages were not processed while waiting";
    }

    DeleteFileA(report.c_str());
    DWORD code = 0;
    // Without waiting, the call returns before the child writes its report; the loop then polls up
    // to 200 times 50 ms for it.
    EXPECT_TRUE(InstExec(plain, "", "", false, nullptr, code));
    EXPECT_FALSE(Exists(report)) << "waited although told not to";
    for (int i = 0; i < 200 && ReadFileText(report).empty(); ++i)
        Sleep(50);
    EXPECT_FALSE(ReadFileText(report).empty());

    bool stepped = false;
    // A program that cannot be started returns false with the system error in code, and the
    // callback is never called.
    EXPECT_FALSE(InstExec(
        scratch / "missing.exe", "", "", true, [&] { stepped = true; }, code));
    EXPECT_EQ(code, DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(stepped);
    SetEnvironmentVariableA("CMN_REPORT", nullptr);
}

TEST(InstFunc, VersionAndTime) {
    TScratchDir scratch;
    VS_FIXEDFILEINFO info{};
    ASSERT_TRUE(GetVersionNumbers(TestBinDir() + "\\cmn_report.exe", info));
    // This value is the fixed signature of the version structure.
    EXPECT_EQ(info.dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(info.dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(info.dwFileVersionLS, 0x00030004u);
    EXPECT_EQ(info.dwProductVersionMS, 0x00050006u);
    EXPECT_EQ(info.dwProductVersionLS, 0x00070008u);
    const std::string text = scratch / "plain.txt";
    WriteFileText(text, "no version here");
    // A file without a version resource, and a missing file, both give false.
    EXPECT_FALSE(GetVersionNumbers(text, info));
    EXPECT_FALSE(GetVersionNumbers(scratch / "missing.dll", info));

    FILETIME stamp{0x12345678, 0x01D00000};
    {
        TFileHandle file(CreateFileA(text.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(SetFileTime(file.Get(), nullptr, nullptr, &stamp));
    }
    struct TCase {
        std::string Path;
        bool Expected;
        FILETIME Time;
    };
    const TCase cases[] = {
        {text, true, stamp},
        {scratch.Path(), false, {}},
        {scratch / "missing.txt", false, {}},
    };
    for (const TCase &c : cases) {
        // The output starts as {1,1}, and the failing cases expect zeros, so a failure clears it.
        FILETIME time{1, 1};
        EXPECT_EQ(GetFileDateTime(c.Path, time), c.Expected) << c.Path;
        EXPECT_EQ(time.dwLowDateTime, c.Time.dwLowDateTime) << c.Path;
        EXPECT_EQ(time.dwHighDateTime, c.Time.dwHighDateTime) << c.Path;
    }

    EXPECT_EQ(RootKeyNames(HKEY_CLASSES_ROOT), "HKEY_CLASSES_ROOT");
    EXPECT_EQ(RootKeyNames(HKEY_CURRENT_USER), "HKEY_CURRENT_USER");
    EXPECT_EQ(RootKeyNames(HKEY_LOCAL_MACHINE), "HKEY_LOCAL_MACHINE");
    // A root key without a name in this mapping gives an empty string.
    EXPECT_EQ(RootKeyNames(HKEY_USERS), "");
}

} // namespace
