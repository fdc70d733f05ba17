// The file step against Wine's real files and registry: setups made by the builder, the slices found
// where they lie (or asked for), each file's fate decided, extracted, put in place and recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <shlobj.h>

#include "CommonTestSupport.h"
#include "InstallSupport.h"
#include "ScriptedAnswers.h"
#include "StartupKit.h"
#include "TestSupport.h"
#include "common/CmnFunc2.h"
#include "common/Exceptions.h"
#include "common/Handles.h"
#include "install/Install.h"
#include "install/InstallSource.h"
#include "install/NewDisk.h"
#include "startup/Main.h"
#include "startup/MainForm.h"

namespace {

// Error text for a damaged source. It is the third part of the messages that AbortRetryIgnoreText
// builds.
const char *const Corrupted = "源文件已破损";
// Closing sentence of the Abort/Retry/Ignore message for a file that cannot be copied.
const char *const FileInstruction = "单击“重试”再尝试，“忽略”放弃这个文件(不推荐), 或“中止”取消安装。";

// Bytes that do not compress, the same every run.
std::string NoiseBytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    for (char &c : bytes) {
        seed = seed * 1103515245 + 12345;
        c = static_cast<char>(seed >> 16);
    }
    return bytes;
}

// One file entry of a manifest: its destination and the rest of its fields as JSON members.
std::string FileEntry(const std::string &dest, const std::string &members) {
    // JsonText escapes the destination for JSON. members must already be valid JSON members.
    return "{\"DestName\": \"" + CommonTest::JsonText(dest) + "\", " + members + "}";
}

// The entries are joined with ",\n" under a fixed header. In the JSON, "{pf}\\\\Files test"
// carries one escaped backslash.
std::string Manifest(const std::vector<std::string> &fileEntries) {
    std::string list;
    for (const std::string &entry : fileEntries)
        list += (list.empty() ? "" : ",\n") + entry;
    return "{\"Header\": {\"AppName\": \"Files test\", \"DefaultDir\": \"{pf}\\\\Files test\"},\n"
           "\"FileEntries\": [" +
           list + "]}";
}

// XOR with 0x55 always changes the byte. at() throws if the offset lies past the file's end.
void Flip(const std::string &file, size_t offset) {
    std::string bytes = ReadWholeFile(file);
    bytes.at(offset) ^= 0x55;
    WriteWholeFile(file, bytes);
}

// The entry's Timestamp is treated as local file time and converted to UTC, which is what the file
// system reports back. The 64-bit value is split into its low and high DWORDs.
FILETIME UtcOf(uint64_t localTime) {
    const FILETIME local{static_cast<DWORD>(localTime), static_cast<DWORD>(localTime >> 32)};
    FILETIME utc{};
    LocalFileTimeToFileTime(&local, &utc);
    return utc;
}

// Joins the two halves again, so times compare as single numbers.
uint64_t Value(const FILETIME &time) {
    return static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

// Layout of the copy error: destination, context, error and instruction, each separated by a blank
// line.
std::string AbortRetryIgnoreText(const std::string &dest, const std::string &context,
                                 const std::string &error) {
    return dest + "\r\n\r\n" + context + "\r\n\r\n" + error + "\r\n\r\n" + FileInstruction;
}

// Owns a scratch folder for each test. TearDown resets the globals that loading a setup and
// copying files fill.
class InstallFiles : public testing::Test {
protected:
    // A fresh folder of the scratch folder.
    std::string Folder(const std::string &name) {
        // The result of CreateDirectoryA is ignored, so a folder that already exists is accepted.
        const std::string path = Scratch.Sub(name);
        CreateDirectoryA(path.c_str(), nullptr);
        return path;
    }
    // Builds the setup into source and loads it, with the application directory app.
    void Build(const std::string &manifest, const std::string &source, const std::string &app,
               const std::string &options = "") {
        // MakeSetup writes the slices into source. LoadTestSetup then fills SetupData from them,
        // with app as the application directory.
        MakeSetup(manifest, source, options);
        LoadTestSetup(source, app);
    }
    void TearDown() override {
        SetupData = TSetupData();
        // Otherwise files queued for deletion at exit in one test would still be listed in the
        // next.
        FilesToDeleteAtExit.clear();
    }

    TScratchFolder Scratch;
    // Kept for the whole test. The missing-slice test builds its own TDiskDialogUser with scripted
    // steps.
    TDiskDialogUser NoDiskDialog; // unless a test expects one
};

TEST_F(InstallFiles, AFileSpanningThreeSlicesComesFromBesideTheSetupFromDiskFoldersOrFromTheLoaderFile) {
    // lyBeside leaves every slice in DISK1. lyDiskFolders moves slices 2 and up into sibling
    // DISK<n> folders. lyLoaderFile puts the setup and its data inside a loader file.
    enum TLayout { lyBeside, lyDiskFolders, lyLoaderFile };
    for (const TLayout layout : {lyBeside, lyDiskFolders, lyLoaderFile}) {
        SCOPED_TRACE(layout);
        // Each layout gets its own layout<n> folder, with DISK1 as the source and its own app
        // folder.
        const std::string top = Folder(FormatText("layout%d", layout));
        const std::string source = Folder(FormatText("layout%d\\DISK1", layout));
        const std::string app = Folder(FormatText("layout%d\\app", layout));
        // 2500 incompressible bytes with a slice size of 1100 must span at least three slices, as
        // asserted below.
        const std::string big = NoiseBytes(2500, 7);
        WriteWholeFile(source + "\\big.bin", big);
        const uint64_t timestamp = 132000000000000000 + 1234567;
        // The first and last files come from inline text. big.bin takes its bytes from the source
        // folder, Attributes 2 and the time stamp, both checked below.
        const std::string manifest = Manifest({
            FileEntry("{app}\\first.txt", "\"SourceText\": \"the first file\""),
            FileEntry("{app}\\big.bin",
                      FormatText("\"Source\": \"big.bin\", \"Attributes\": 2, \"Timestamp\": %llu",
                                 static_cast<unsigned long long>(timestamp))),
            FileEntry("{app}\\last.txt", "\"SourceText\": \"the last file\""),
        });
        if (layout == lyLoaderFile) {
            const std::string loader = top + "\\loader.exe";
            // The same offsets, 512 for the setup and 65536 for the file data, are given to the
            // builder and to the loader.
            MakeSetup(manifest, source, "--sl \"" + loader + "\" --setup-offset 512 --file-offset 65536");
            LoadTestSetup(source, app, loader, 512, 65536);
        } else {
            Build(manifest, source, app, "--slice-size 1100");
            const TSetupFileLocationEntry &location = SetupData.FileLocationEntries[1];
            // FirstDisk and LastDisk of big.bin's location must differ by at least 2, so its data
            // lies in three or more slices.
            ASSERT_GE(location.LastDisk - location.FirstDisk, 2u) << "the file spans three slices";
            // The layout test in the loop condition makes the loop run only for lyDiskFolders. It
            // moves each SETUP.<n> from disk 2 to the last disk into layout<n>\\DISK<n>, and slice
            // 1 stays in DISK1.
            for (uint32_t disk = 2;
                 layout == lyDiskFolders && disk <= SetupData.FileLocationEntries.back().LastDisk; ++disk) {
                const std::string moved =
                    Folder(FormatText("layout%d\\DISK%u", layout, disk)) + FormatText("\\SETUP.%u", disk);
                ASSERT_TRUE(
                    MoveFileA(FormatText("%s\\SETUP.%u", source.c_str(), disk).c_str(), moved.c_str()));
            }
        }

        TScriptedAnswers noQuestions;
        TRecordingProgress progress;
        TInstaller installer(progress);
        installer.CopyFiles();

        EXPECT_EQ(ReadWholeFile(app + "\\first.txt"), "the first file");
        EXPECT_EQ(ReadWholeFile(app + "\\big.bin"), big);
        EXPECT_EQ(ReadWholeFile(app + "\\last.txt"), "the last file");
        // Attributes 2 in the manifest must leave big.bin hidden.
        EXPECT_NE(GetFileAttributesA((app + "\\big.bin").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
        WIN32_FILE_ATTRIBUTE_DATA data{};
        ASSERT_TRUE(GetFileAttributesExA((app + "\\big.bin").c_str(), GetFileExInfoStandard, &data));
        // The write time is the entry's local time stamp converted to UTC.
        EXPECT_EQ(Value(data.ftLastWriteTime), Value(UtcOf(timestamp)));
        // The gauge reaches the total compressed size, whichever layout the slices came from.
        EXPECT_EQ(progress.Position, CompressedTotal());
        EXPECT_EQ(progress.Filenames,
                  (std::vector<std::string>{app + "\\first.txt", app + "\\big.bin", app + "\\last.txt"}));
        EXPECT_TRUE(TempFilesIn(app).empty());
        // One record per installed file, each a deletion with parameter 0 since nothing existed
        // before. The second string is empty; in the restart test it names the waiting temporary
        // copy.
        ASSERT_EQ(installer.UndoLog.Count(), 3u);
        for (const TUndoRecord &record : installer.UndoLog.Records()) {
            EXPECT_EQ(record.RecordType, undoDeleteFile);
            EXPECT_EQ(record.Param, 0u);
            EXPECT_EQ(record.String(1).substr(0, app.size()), app);
            EXPECT_EQ(record.String(2), "");
        }
    }
}

// What the step does with an existing destination: every copy mode against versions, time stamps,
// the user's answers and the read-only attribute. The existing file with a version is a test
// program whose version record says 1.2.3.4.
TEST_F(InstallFiles, AnExistingFileIsKeptOrReplacedByCopyModeVersionTimeAndAnswers) {
    // exVersion writes the versioned test program. exText writes plain text with no version.
    // exReadOnly writes text and marks it read-only.
    enum TExisting { exNone, exText, exVersion, exReadOnly };
    // Indexes into the questions array below, in the same order.
    enum TQuestion { qNewer, qOverwrite, qReadOnly };
    // A case's entry is built from CopyMode, Option and Version. The existing file's time is moved
    // by LaterBy, and Answers lists the questions expected in order.
    struct TCase {
        const char *Name;
        const char *CopyMode;
        const char *Option;  // one option, or ""
        const char *Version; // the entry's version; "" for none
        TExisting Existing;
        int64_t LaterBy; // the existing file's time minus the entry's, in 100 ns
        std::vector<std::pair<TQuestion, int>> Answers;
        bool Replaced;
    };
    // clang-format off
    const TCase cases[] = {
        {"absent",                  "CopyNormal",    "",                  "",                exNone,     0,  {}, true},
        {"if-absent",               "CopyIfAbsent",  "ConfirmOverwrite",  "1.2.3.5",         exText,     0,  {}, false},
        {"newer-major-kept",        "CopyNormal",    "",                  "1.1.65535.65535", exVersion,  0,  {{qNewer, IDYES}}, false},
        {"newer-replaced",          "CopyNormal",    "",                  "1.2.3.3",         exVersion,  0,  {{qNewer, IDNO}}, true},
        {"newer-keep-newer",        "CopyKeepNewer", "",                  "1.2.3.3",         exVersion,  0,  {}, false},
        {"newer-always",            "CopyAlways",    "",                  "1.2.3.3",         exVersion,  0,  {}, true},
        {"same-version",            "CopyNormal",    "",                  "1.2.3.4",         exVersion,  0,  {}, false},
        {"same-time",               "CopyNormal",    "CompareTimestamps", "1.2.3.4",         exVersion,  0,  {}, false},
        {"one-tick-later",          "CopyNormal",    "CompareTimestamps", "1.2.3.4",         exVersion,  1,  {{qNewer, IDNO}}, true},
        {"later-keep-newer",        "CopyKeepNewer", "CompareTimestamps", "1.2.3.4",         exVersion,  1,  {}, false},
        {"earlier",                 "CopyNormal",    "CompareTimestamps", "1.2.3.4",         exVersion,  -1, {}, true},
        {"always-compares-nothing", "CopyAlways",    "CompareTimestamps", "1.2.3.4",         exVersion,  0,  {}, true},
        {"existing-older",          "CopyNormal",    "",                  "1.2.3.5",         exVersion,  0,  {}, true},
        {"existing-has-no-version", "CopyNormal",    "ConfirmOverwrite",  "1.2.3.3",         exText,     0,  {{qOverwrite, IDYES}}, true},
        {"overwrite-no",            "CopyNormal",    "ConfirmOverwrite",  "1.2.3.5",         exVersion,  0,  {{qOverwrite, IDNO}}, false},
        {"always-overwrite-yes",    "CopyAlways",    "ConfirmOverwrite",  "",                exText,     0,  {{qOverwrite, IDYES}}, true},
        {"keep-newer-overwrite-no", "CopyKeepNewer", "ConfirmOverwrite",  "",                exText,     0,  {{qOverwrite, IDNO}}, false},
        {"newer-then-overwrite",    "CopyNormal",    "ConfirmOverwrite",  "1.2.3.3",         exVersion,  0,  {{qNewer, IDNO}, {qOverwrite, IDYES}}, true},
        {"read-only-retry",         "CopyNormal",    "",                  "",                exReadOnly, 0,  {{qReadOnly, IDRETRY}}, true},
        {"read-only-ignore",        "CopyNormal",    "",                  "",                exReadOnly, 0,  {{qReadOnly, IDIGNORE}}, false},
    };
    // clang-format on
    const uint64_t timestamp = 133000000000000000;
    // All cases are built into one setup, and each case installs only its own entry.
    std::vector<std::string> entries;
    for (const TCase &c : cases) {
        // The text "new <name>" tells a replaced file apart from the old contents. Every entry
        // shares the same time stamp.
        std::string members =
            FormatText("\"SourceText\": \"new %s\", \"CopyMode\": \"%s\", \"Timestamp\": %llu", c.Name,
                       c.CopyMode, static_cast<unsigned long long>(timestamp));
        // Holds at most one quoted option, and HasVersionInfo may be appended after it.
        std::string options = *c.Option ? std::string("\"") + c.Option + "\"" : "";
        unsigned v[4] = {};
        if (*c.Version && sscanf(c.Version, "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]) == 4) {
            members += FormatText(", \"FileVersionMS\": %u, \"FileVersionLS\": %u", v[0] << 16 | v[1],
                                  v[2] << 16 | v[3]);
            options += std::string(options.empty() ? "" : ", ") + "\"HasVersionInfo\"";
        }
        entries.push_back(FileEntry(std::string("{app}\\") + c.Name + ".dat",
                                    members + ", \"Options\": [" + options + "]"));
    }
    const std::string app = Folder("app");
    Build(Manifest(entries), Folder("source"), app);
    // A full copy of the loaded setup, from which each case takes its own entry.
    const TSetupData all = SetupData;
    const std::string versioned = ReadWholeFile(TestBinDir() + "\\cmn_report.exe");
    // The three questions, after the destination's name.
    const char *const questions[] = {
        "\r\n\r\n已存在的文件比将要安装的文件版本更新，建议您保持已存在的文件。\r\n\r\n"
        "您想保持已存在的文件吗?",
        "\r\n文件已存在。\r\n\r\n您希望安装程序覆盖它吗?",
        "\r\n\r\n已存在的文件被标记为只读。\r\n\r\n"
        "单击“重试”尝试清除只读设置然后再尝试，“忽略”放弃这个文件，或“中止”取消安装。",
    };

    for (size_t i = 0; i < std::size(cases); ++i) {
        const TCase &c = cases[i];
        SCOPED_TRACE(c.Name);
        const std::string dest = app + "\\" + c.Name + ".dat";
        // The contents expected when the file is kept: the program, old text, or "" when nothing
        // existed.
        const std::string before = c.Existing == exVersion ? versioned
                                   : c.Existing == exNone  ? ""
                                                           : "old contents";
        // The existing file's write time is set to the entry's time plus LaterBy, converted like
        // the entry's, so a difference of one tick is visible.
        if (c.Existing != exNone) {
            WriteWholeFile(dest, before);
            TFileHandle file(CreateFileA(dest.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            FILETIME time = UtcOf(timestamp + c.LaterBy);
            ASSERT_TRUE(SetFileTime(file.Get(), nullptr, nullptr, &time));
        }
        // Read-only is set only after the time stamp, because opening the file for writing would
        // fail once it is read-only.
        if (c.Existing == exReadOnly)
            SetFileAttributesA(dest.c_str(), FILE_ATTRIBUTE_READONLY);
        // Narrows the setup to this case's file entry and its location, both at index i.
        SetupData.FileEntries = {all.FileEntries[i]};
        SetupData.FileLocationEntries = {all.FileLocationEntries[i]};

        TScriptedAnswers answers;
        // Each expected message is the destination's path followed by the question text.
        for (const auto &[question, answer] : c.Answers)
            answers.Expect(dest + questions[question], answer);
        TRecordingProgress progress;
        TInstaller installer(progress);
        installer.CopyFiles();

        // A replaced file holds "new <name>". A kept one holds exactly what was written before.
        EXPECT_EQ(ReadWholeFile(dest), c.Replaced ? std::string("new ") + c.Name : before);
        EXPECT_EQ(progress.Position, CompressedTotal());
        EXPECT_TRUE(TempFilesIn(app).empty());
        // A record exists only when the file was replaced. Its parameter is 1 when a file was
        // already there and 0 otherwise.
        ASSERT_EQ(installer.UndoLog.Count(), c.Replaced ? 1u : 0u);
        if (c.Replaced) {
            EXPECT_EQ(installer.UndoLog.Records()[0].Param, c.Existing != exNone ? 1u : 0u);
        }
        // Retry clears the read-only attribute and replaces the file. Ignore leaves both the
        // attribute and the file.
        if (c.Existing == exReadOnly) {
            EXPECT_EQ((GetFileAttributesA(dest.c_str()) & FILE_ATTRIBUTE_READONLY) != 0, !c.Replaced);
        }
    }
}

TEST_F(InstallFiles, ADestinationInUseIsReplacedAtTheRestartOrItsDeletionOfferedAgain) {
    const std::string app = Folder("app");
    Build(Manifest({
              FileEntry("{app}\\restart.dll",
                        "\"SourceText\": \"new restart\", \"Options\": [\"ReplaceOnRestart\", "
                        "\"RegisterServer\"]"),
              FileEntry("{app}\\plain.txt", "\"SourceText\": \"new plain\""),
          }),
          Folder("source"), app);
    const std::string restart = app + "\\restart.dll", plain = app + "\\plain.txt";
    WriteWholeFile(restart, "old restart");
    WriteWholeFile(plain, "old plain");
    // Share mode 0 holds both files open, so neither can be deleted or replaced while the handles
    // live.
    TFileHandle holdRestart(
        CreateFileA(restart.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    TFileHandle holdPlain(CreateFileA(plain.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holdRestart && holdPlain);
    // Removes the restart renames queued for app, so no pending rename outlives the test.
    TScopeExit cleanUp([&] { CommonTest::RemovePendingRenames(app); });

    // The file without restart replacement: its deletion fails until the other program lets go.
    TScriptedAnswers answers{{plain + "\r\n\r\n尝试删除已存在文件时发生错误。\r\n\r\n", IDRETRY}};
    // Releasing plain.txt when the question appears lets the Retry's deletion succeed.
    answers.OnShow = [&](const TShownBox &) { holdPlain.Reset(); };
    TRecordingProgress progress;
    TInstaller installer(progress);
    installer.CopyFiles();

    // The restart replacement sets NeedsRestart.
    EXPECT_TRUE(NeedsRestart);
    EXPECT_EQ(ReadWholeFile(plain), "new plain");
    // The handle is closed first so the file can be read. The old contents show that it was not
    // replaced.
    holdRestart.Reset();
    EXPECT_EQ(ReadWholeFile(restart), "old restart");
    // The new contents wait in the one temporary file left in app.
    const std::vector<std::string> waiting = TempFilesIn(app);
    ASSERT_EQ(waiting.size(), 1u);
    const std::string temp = app + "\\" + waiting[0];
    EXPECT_EQ(ReadWholeFile(temp), "new restart");
    const std::vector<std::string> pending = CommonTest::PendingRenames();
    bool queued = false;
    for (size_t i = 0; i + 1 < pending.size(); i += 2)
        queued |= _stricmp(pending[i].c_str(), ("\\??\\" + temp).c_str()) == 0 &&
                  _stricmp(pending[i + 1].c_str(), ("!\\??\\" + restart).c_str()) == 0;
    EXPECT_TRUE(queued);
    // No registration now (the text file would not load); the record names the waiting copy.
    ASSERT_EQ(installer.UndoLog.Count(), 2u);
    // The first record is restart.dll. It carries both flags although registration is left for
    // later, and its second string names the waiting copy.
    const TUndoRecord &record = installer.UndoLog.Records()[0];
    EXPECT_EQ(record.Param, udfExistedBefore | udfRegisteredServer);
    EXPECT_EQ(record.String(1), restart);
    EXPECT_EQ(record.String(2), temp);
    EXPECT_EQ(progress.Position, CompressedTotal());
}

// Damaged sources and entries: each file concerned is offered as "源文件已破损" and given up; the
// others are installed, no temporary file stays and the gauge still reaches the total.
TEST_F(InstallFiles, CorruptSourcesAreRefusedFileByFile) {
    const std::string source = Folder("source");
    Build(Manifest({
              FileEntry("{app}\\a.txt", "\"SourceText\": \"first file\""),
              FileEntry("{app}\\b.txt", "\"SourceText\": \"second file, second file, second file\""),
          }),
          source, Folder("app"));
    // Both small files lie in this single slice.
    const std::string slice = source + "\\SETUP.1";
    // Restored before each case so that only one damage applies at a time.
    const std::string pristine = ReadWholeFile(slice);
    const TSetupFileEntry b = SetupData.FileEntries[1];
    // b's entry and its start offset within the slice, used to aim the byte flips.
    const size_t bStart = SetupData.FileLocationEntries[1].StartOffset;
    struct TCase {
        const char *Name;
        std::function<void()> Damage;
        bool AGone, BGone;
    };
    // A flipped byte inside b's data or a changed entry field loses only b. Damage to the slice's
    // signature or size makes both files fail.
    const TCase cases[] = {
        {"stream trailer", [&] { Flip(slice, bStart + 4 + b.CompressedSize - 1); }, false, true},
        {"marker", [&] { Flip(slice, bStart + 1); }, false, true},
        {"slice signature", [&] { Flip(slice, 3); }, true, true},
        {"slice size one more", [&] { WriteWholeFile(slice, ReadWholeFile(slice) + "x"); }, true, true},
        {"slice size one less",
         [&] {
             std::string s = ReadWholeFile(slice);
             s.pop_back();
             WriteWholeFile(slice, s);
         },
         true, true},
        {"checksum", [&] { ++SetupData.FileEntries[1].ContentChecksum; }, false, true},
        {"size too small", [&] { --SetupData.FileEntries[1].ExpandedSize; }, false, true},
        {"size too large", [&] { ++SetupData.FileEntries[1].ExpandedSize; }, false, true},
    };
    // Each case restores the slice, takes a new app folder and reloads the setup before damaging
    // it. The reload would otherwise undo the entry edits.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TCase &c = cases[i];
        SCOPED_TRACE(c.Name);
        WriteWholeFile(slice, pristine);
        const std::string app = Folder(FormatText("app%zu", i));
        LoadTestSetup(source, app);
        c.Damage();
        TScriptedAnswers answers;
        // Each file that is expected to fail is answered with Ignore.
        for (const auto &[name, gone] : {std::pair{"a.txt", c.AGone}, std::pair{"b.txt", c.BGone}})
            if (gone)
                answers.Expect(
                    AbortRetryIgnoreText(app + "\\" + name, "当尝试拷贝文件时发生错误。", Corrupted),
                    IDIGNORE);
        TRecordingProgress progress;
        TInstaller installer(progress);
        installer.CopyFiles();
        EXPECT_EQ(FileExists(app + "\\a.txt"), !c.AGone);
        EXPECT_EQ(FileExists(app + "\\b.txt"), !c.BGone);
        EXPECT_TRUE(TempFilesIn(app).empty());
        EXPECT_EQ(progress.Position, CompressedTotal());
        // Each file that is given up leaves no record.
        EXPECT_EQ(installer.UndoLog.Count(), size_t(!c.AGone) + size_t(!c.BGone));
    }
}

// A damaged file spanning two slices: Retry reads it again from its first slice; Abort, like a cancel
// in the middle of the file, ends the step, and the rollback leaves the folder as it was.
TEST_F(InstallFiles, RetryReadsACorruptFileAgainAbortAndCancelRollBack) {
    const std::string source = Folder("source");
    // 150000 incompressible bytes with a slice size of 100000 span exactly two slices, as
    // asserted.
    const std::string big = NoiseBytes(150000, 11);
    WriteWholeFile(source + "\\big.bin", big);
    Build(Manifest({
              FileEntry("{app}\\a.txt", "\"SourceText\": \"first file\""),
              FileEntry("{app}\\big.bin", "\"Source\": \"big.bin\""),
          }),
          source, Folder("app"), "--slice-size 100000");
    const TSetupFileLocationEntry location = SetupData.FileLocationEntries[1];
    ASSERT_EQ(location.LastDisk, location.FirstDisk + 1);
    const std::string lastSlice = FormatText("%s\\SETUP.%u", source.c_str(), location.LastDisk);
    // The last slice is restored from this copy before each end and again when the question is
    // shown.
    const std::string pristine = ReadWholeFile(lastSlice);

    enum TEnd { endRetry, endAbort, endCancel };
    for (const TEnd end : {endRetry, endAbort, endCancel}) {
        SCOPED_TRACE(end);
        // kept.txt belongs to nobody in the setup, so the rollback must leave it.
        const std::string app = Folder(FormatText("app%d", end));
        const std::string kept = app + "\\kept.txt";
        WriteWholeFile(kept, "someone else's");
        LoadTestSetup(source, app);
        WriteWholeFile(lastSlice, pristine);
        if (end != endCancel)
            Flip(lastSlice, pristine.size() - 1); // the stream's last byte: its checksum

        TScriptedAnswers answers;
        if (end != endCancel)
            answers.Expect(AbortRetryIgnoreText(app + "\\big.bin", "当尝试拷贝文件时发生错误。", Corrupted),
                           end == endRetry ? IDRETRY : IDABORT);
        // Restoring the slice when the question is shown makes the Retry read sound data. For
        // Abort it changes nothing.
        answers.OnShow = [&](const TShownBox &) { WriteWholeFile(lastSlice, pristine); };
        TRecordingProgress progress;
        TInstaller installer(progress);
        // The cancel is requested once, while big.bin is the current file and its temporary file
        // exists, which is in the middle of its extraction.
        bool cancelledWithTemp = false;
        if (end == endCancel)
            installer.OnProcessEvents = [&](int) {
                if (!cancelledWithTemp && progress.Filenames.back() == app + "\\big.bin" &&
                    !TempFilesIn(app).empty()) {
                    cancelledWithTemp = true;
                    installer.CancelRequested = true;
                }
            };
        // Retry re-reads big.bin completely. The gauge still reaches the total, and both files are
        // recorded.
        if (end == endRetry) {
            installer.CopyFiles();
            EXPECT_EQ(ReadWholeFile(app + "\\big.bin"), big);
            EXPECT_EQ(progress.Position, CompressedTotal());
            EXPECT_EQ(installer.UndoLog.Count(), 2u);
            continue;
        }
        // Abort and cancel both end in EAbort. Only a.txt is recorded, no temporary file stays,
        // and the rollback leaves only kept.txt.
        EXPECT_THROW(installer.CopyFiles(), EAbort);
        EXPECT_EQ(end == endCancel, cancelledWithTemp);
        EXPECT_TRUE(TempFilesIn(app).empty());
        EXPECT_EQ(installer.UndoLog.Count(), 1u);
        EXPECT_TRUE(installer.UndoLog.PerformUndo(umRollback));
        EXPECT_EQ(FolderEntries(app), std::vector<std::string>{"kept.txt"});
    }
}

// The second slice is not where the setup looks: the user is asked for the disk. A folder without
// the slice is refused with its name; the right one, typed or picked with Browse, is taken and looked
// in first from then on. Cancelling the dialog (and confirming) ends the installation.
TEST_F(InstallFiles, AMissingSliceIsAskedForAndCancellingTheDialogEndsTheStep) {
    const std::string source = Folder("source");
    // 1500 incompressible bytes with a slice size of 1100 make a second slice, SETUP.2.
    WriteWholeFile(source + "\\noise.bin", NoiseBytes(1500, 3));
    Build(Manifest({
              FileEntry("{app}\\a.txt", "\"SourceText\": \"first file\""),
              FileEntry("{app}\\noise.bin", "\"Source\": \"noise.bin\""),
          }),
          source, Folder("app"), "--slice-size 1100");
    const std::string elsewhere = Folder("elsewhere"), empty = Folder("empty");
    // Moving SETUP.2 out of the source folder makes the step ask for disk 2.
    ASSERT_TRUE(MoveFileA((source + "\\SETUP.2").c_str(), (elsewhere + "\\SETUP.2").c_str()));
    // The folder word: "目录" on Windows 4 and later, "路径" before.
    const auto diskText = [](const std::string &folderWord) {
        // Text of the disk dialog's label. The folder word depends on IsWindows4.
        return "请插入 2 号盘然后单击“确认”。\r\n\r\n如果文件在这张盘上可以在 " + folderWord +
               " 找到，而不是在以下的显示，输入正确的路径或单击“浏览”。";
    };
    const auto notFound = [](const std::string &folder) {
        return "文件 \"SETUP.2\" 在 \"" + folder + "\" 找不到。请插入正确的盘或选择其它 目录。";
    };
    // Asked each time the disk dialog is cancelled.
    const char *const exitQuestion = "退出安装?";
    using TUser = TDiskDialogUser;

    enum TWay { wyTyped, wyBrowsed, wyCancelled };
    for (const TWay way : {wyTyped, wyBrowsed, wyCancelled}) {
        SCOPED_TRACE(way);
        const std::string app = Folder(FormatText("app%d", way));
        // A fresh load for each way, so a source folder chosen in an earlier way is not reused.
        LoadTestSetup(source, app);
        // Before Windows 4.0 Browse opens a folder dialog of our own, which a test can drive.
        IsWindows4 = way != wyBrowsed;
        TScriptedAnswers answers;
        std::vector<TUser::TStep> steps;
        // The first step checks the label and that the edit box starts with the source folder.
        steps.emplace_back([&](HWND dialog) {
            EXPECT_EQ(TUser::LabelText(dialog), diskText(IsWindows4 ? "目录" : "路径"));
            EXPECT_EQ(TUser::EditText(dialog), source);
        });
        // Appends next to the latest step's action. The old action is captured by value, so it
        // runs first and is not replaced.
        const auto then = [&](TUser::TAction next) {
            steps.back().Do = [first = steps.back().Do, next](HWND dialog) {
                first(dialog);
                next(dialog);
            };
        };
        if (way == wyTyped) {
            answers.Expect(notFound(empty), IDOK);
            answers.Expect(notFound("C:\\"), IDOK);
            then([&](HWND dialog) {
                TUser::SetEditText(dialog, "  " + empty + "  ");
                TUser::Press(dialog, "确认");
            });
            steps.emplace_back([](HWND dialog) {
                TUser::SetEditText(dialog, "C:\\");
                TUser::Press(dialog, "确认");
            });
            steps.emplace_back([&](HWND dialog) {
                TUser::SetEditText(dialog, elsewhere);
                TUser::Press(dialog, "确认");
            });
        } else if (way == wyBrowsed) {
            // Browse opens the folder dialog titled "选择目录", where elsewhere is chosen. The disk
            // dialog then shows that folder in its edit box.
            then([](HWND dialog) { TUser::Press(dialog, "浏览...", true); });
            steps.emplace_back(
                [&](HWND folderDialog) {
                    TUser::SetEditText(folderDialog, elsewhere);
                    TUser::Press(folderDialog, "确认");
                },
                "选择目录");
            steps.emplace_back([&](HWND dialog) {
                EXPECT_EQ(TUser::EditText(dialog), elsewhere);
                TUser::Press(dialog, "确认");
            });
        } else {
            // The first cancel is answered No and returns to the dialog. The second is answered
            // Yes and ends the step.
            answers.Expect(exitQuestion, IDNO);
            answers.Expect(exitQuestion, IDYES);
            then([](HWND dialog) { TUser::Press(dialog, "取消"); });
            steps.emplace_back([](HWND dialog) { TUser::Press(dialog, "取消"); });
        }
        TUser user(std::move(steps));
        TRecordingProgress progress;
        TInstaller installer(progress);
        if (way != wyCancelled) {
            installer.CopyFiles();
            EXPECT_EQ(ReadWholeFile(app + "\\noise.bin"), NoiseBytes(1500, 3));
            // The chosen folder becomes the current source, and slice 2 is looked for there from
            // now on.
            EXPECT_EQ(CurSourceDir, elsewhere + "\\");
            EXPECT_EQ(FindSliceFilename(2), elsewhere + "\\SETUP.2");
            continue;
        }
        // The cancelled way leaves no temporary file. After the rollback the app folder is empty.
        EXPECT_THROW(installer.CopyFiles(), EAbort);
        EXPECT_TRUE(TempFilesIn(app).empty());
        EXPECT_TRUE(installer.UndoLog.PerformUndo(umRollback));
        EXPECT_TRUE(FolderEntries(app).empty());
    }
}

// The records of placed files, of a kept and a new shared file, a registered server and the
// uninstaller (none); then the rollback takes back what the installation added.
TEST_F(InstallFiles, UndoRecordsDescribeEachFileAndTheRollbackTakesThemBack) {
    // Shared files' use counts live in this key, with one DWORD value per full path.
    const char *const sharedDlls = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
    // The test server DLL keeps its registration count in this key.
    const char *const serverKey = "Software\\FilesTestServer";
    const std::string source = Folder("source"), app = Folder("app");
    ASSERT_TRUE(CopyFileA((TestBinDir() + "\\files_server_dll.dll").c_str(),
                          (source + "\\server.dll").c_str(), FALSE));
    Build(
        Manifest({
            FileEntry("{app}\\new.txt", "\"SourceText\": \"new\""),
            FileEntry("{app}\\old.txt", "\"SourceText\": \"new old\", \"CopyMode\": \"CopyAlways\""),
            FileEntry("{app}\\never.txt", "\"SourceText\": \"never\", \"Options\": [\"NeverUninstall\"]"),
            FileEntry("{app}\\shared.dll", "\"SourceText\": \"shared\", \"Options\": [\"SharedFile\"]"),
            FileEntry(
                "{app}\\kept.dll",
                "\"SourceText\": \"kept\", \"CopyMode\": \"CopyIfAbsent\", \"Options\": [\"SharedFile\"]"),
            FileEntry("{app}\\server.dll", "\"Source\": \"server.dll\", \"Options\": [\"RegisterServer\"]"),
            FileEntry("{app}\\later.txt", "\"SourceText\": \"later\", \"Options\": [\"DeleteAfterInstall\"]"),
            FileEntry("", "\"SourceText\": \"uninstaller\", \"Options\": [\"IsUninstaller\"]"),
        }),
        source, app);
    WriteWholeFile(app + "\\old.txt", "old");
    WriteWholeFile(app + "\\kept.dll", "kept before");
    // Removes the two shared-file counts and the server's key, whatever the test reached.
    TScopeExit cleanUp([&] {
        TRegKey key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, sharedDlls, 0, KEY_SET_VALUE, key.Put()) == ERROR_SUCCESS)
            for (const char *name : {"shared.dll", "kept.dll"})
                RegDeleteValueA(key.Get(), (app + "\\" + name).c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, serverKey);
    });

    TScriptedAnswers noQuestions;
    TRecordingProgress progress;
    TInstaller installer(progress);
    // The uninstaller entry has no destination of its own. It is written to this name.
    installer.State.UninstallExeFilename = app + "\\unins000.exe";
    installer.CopyFiles();

    // never.txt and the uninstaller get no record. kept.dll is recorded as shared although
    // CopyIfAbsent left its old contents.
    const std::pair<const char *, uint32_t> expected[] = {
        {"new.txt", 0},
        {"old.txt", udfExistedBefore},
        {"shared.dll", udfSharedFile},
        {"kept.dll", udfSharedFile},
        {"server.dll", udfRegisteredServer},
        {"later.txt", 0},
    };
    ASSERT_EQ(installer.UndoLog.Count(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const TUndoRecord &record = installer.UndoLog.Records()[i];
        EXPECT_EQ(record.RecordType, undoDeleteFile);
        EXPECT_EQ(record.String(1), app + "\\" + expected[i].first);
        EXPECT_EQ(record.Param, expected[i].second) << expected[i].first;
    }
    EXPECT_EQ(ReadWholeFile(app + "\\kept.dll"), "kept before");
    EXPECT_TRUE(installer.State.UninstallExeCreated);
    EXPECT_EQ(ReadWholeFile(app + "\\unins000.exe"), "uninstaller");
    EXPECT_EQ(FilesToDeleteAtExit, std::vector<std::string>{app + "\\later.txt"});
    // Returns -1 when the file has no count.
    const auto count = [&](const char *name) {
        DWORD value = 0, size = sizeof value;
        return RegGetValueA(HKEY_LOCAL_MACHINE, sharedDlls, (app + "\\" + name).c_str(), RRF_RT_REG_DWORD,
                            nullptr, &value, &size) == ERROR_SUCCESS
                   ? static_cast<int>(value)
                   : -1;
    };
    // The new shared.dll counts 1. kept.dll, already present, counts 2.
    EXPECT_EQ(count("shared.dll"), 1);
    EXPECT_EQ(count("kept.dll"), 2);
    DWORD registered = 0, size = sizeof registered;
    EXPECT_EQ(
        RegGetValueA(HKEY_CURRENT_USER, serverKey, "Count", RRF_RT_REG_DWORD, nullptr, &registered, &size),
        ERROR_SUCCESS);
    // The server's DllRegisterServer ran once.
    EXPECT_EQ(registered, 1u);

    // As the failure path does: the uninstaller goes first, then the log is replayed.
    DeleteFileA(installer.State.UninstallExeFilename.c_str());
    EXPECT_TRUE(installer.UndoLog.PerformUndo(umRollback));
    std::vector<std::string> left = FolderEntries(app);
    std::sort(left.begin(), left.end());
    // The rollback keeps never.txt, restores nothing to old.txt and leaves kept.dll. It removes
    // shared.dll's count, lowers kept.dll's to 1 and unregisters the server, whose key is gone.
    EXPECT_EQ(left, (std::vector<std::string>{"kept.dll", "never.txt", "old.txt"}));
    EXPECT_EQ(count("shared.dll"), -1);
    EXPECT_EQ(count("kept.dll"), 1);
    TRegKey server;
    EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, serverKey, 0, KEY_READ, server.Put()), ERROR_SUCCESS);
}

// Registration that fails is offered with the stage it reached; Retry calls the server again.
TEST_F(InstallFiles, AServerThatCannotRegisterIsOfferedWithTheStageItReached) {
    const char *const serverKey = "Software\\FilesTestServer";
    const std::string source = Folder("source"), app = Folder("app");
    ASSERT_TRUE(CopyFileA((TestBinDir() + "\\files_server_dll.dll").c_str(),
                          (source + "\\server.dll").c_str(), FALSE));
    // A DLL without the registration export, so the failure happens at a later stage than
    // text.dll's.
    ASSERT_TRUE(CopyFileA((TestBinDir() + "\\undo_server_dll.dll").c_str(),
                          (source + "\\noexport.dll").c_str(), FALSE));
    Build(Manifest({
              FileEntry("{app}\\text.dll",
                        "\"SourceText\": \"not a library\", \"Options\": [\"RegisterServer\"]"),
              FileEntry("{app}\\noexport.dll",
                        "\"Source\": \"noexport.dll\", \"Options\": [\"RegisterServer\"]"),
              FileEntry("{app}\\server.dll", "\"Source\": \"server.dll\", \"Options\": [\"RegisterServer\"]"),
          }),
          source, app);
    TScopeExit cleanUp([&] { RegDeleteKeyA(HKEY_CURRENT_USER, serverKey); });
    // The Fail value makes the test server's registration fail. Its size of 1 is the empty
    // string's terminator.
    HKEY key;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, serverKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    RegSetValueExA(key, "Fail", 0, REG_SZ, reinterpret_cast<const BYTE *>(""), 1);
    RegCloseKey(key);

    // The instruction for registration failures, which differs from the copy errors'.
    const char *const instruction = "单击“重试”再尝试，“忽略”坚持继续下去(不推荐), 或“中止”取消安装。";
    // The first expected text ends before the failure code.
    TScriptedAnswers answers{
        {app + "\\text.dll\r\n不能注册 DLL/OCX. (LoadLibrary failed; code ", IDIGNORE},
        {app + "\\noexport.dll\r\n不能注册 DLL/OCX. (Dll注册服务出口找不到)\r\n\r\n" + instruction, IDIGNORE},
        {app + "\\server.dll\r\n不能注册 DLL/OCX. (DllRegisterServer failed; code -2147467259)\r\n\r\n" +
             instruction,
         IDRETRY},
    };
    // Deleting Fail when server.dll's question appears lets the Retry succeed.
    answers.OnShow = [&](const TShownBox &box) {
        if (box.Text.find("server.dll") != std::string::npos)
            RegDeleteKeyValueA(HKEY_CURRENT_USER, serverKey, "Fail");
    };
    TRecordingProgress progress;
    TInstaller installer(progress);
    installer.CopyFiles();
    DWORD registered = 0, size = sizeof registered;
    EXPECT_EQ(
        RegGetValueA(HKEY_CURRENT_USER, serverKey, "Count", RRF_RT_REG_DWORD, nullptr, &registered, &size),
        ERROR_SUCCESS);
    EXPECT_EQ(registered, 1u);
    // Each file stays in place with one record each. Ignore gave up only its registration.
    EXPECT_EQ(installer.UndoLog.Count(), 3u) << "each file is in place; Ignore gave up only its registration";
}

// A font is registered under its bare name in the fonts folder and under its full path elsewhere,
// loaded, and recorded; a file that will not load is offered; the rollback takes the names back.
TEST_F(InstallFiles, FontsAreRegisteredLoadedAndRecorded) {
    // The shell's fonts folder decides which registered form is expected.
    const std::string fontsDir = GetShellFolderPath(CSIDL_FONTS);
    const std::string sample = fontsDir + "\\marlett.ttf";
    ASSERT_TRUE(FileExists(sample)) << "the test prefix lacks " << sample;
    const std::string source = Folder("source"), app = Folder("app");
    ASSERT_TRUE(CopyFileA(sample.c_str(), (source + "\\font.ttf").c_str(), FALSE));
    // A is copied into app, B into the fonts folder, and C is text that cannot load as a font.
    Build(Manifest({
              FileEntry("{app}\\filesfont.ttf",
                        "\"Source\": \"font.ttf\", \"FontName\": \"Files Test A (TrueType)\""),
              FileEntry(fontsDir + "\\filesfont.ttf",
                        "\"Source\": \"font.ttf\", \"FontName\": \"Files Test B (TrueType)\""),
              FileEntry("{app}\\broken.ttf", "\"SourceText\": \"no font\", \"FontName\": \"Files Test C\""),
          }),
          source, app);
    ASSERT_TRUE(IsNT) << "the registration in WIN.INI is what is checked here";
    // Clears the three [Fonts] names and the copy in the fonts folder, whatever the test reached.
    TScopeExit cleanUp([&] {
        for (const char *name : {"Files Test A (TrueType)", "Files Test B (TrueType)", "Files Test C"})
            WriteProfileStringA("Fonts", name, nullptr);
        DeleteFileA((fontsDir + "\\filesfont.ttf").c_str());
    });
    // C's load failure is answered Ignore. The failure code follows the expected text.
    TScriptedAnswers answers{
        {"AddFontResource failed; code ", IDIGNORE},
    };
    TRecordingProgress progress;
    TInstaller installer(progress);
    installer.CopyFiles();

    const auto registered = [](const char *name) {
        char value[MAX_PATH] = "";
        GetProfileStringA("Fonts", name, "<none>", value, sizeof value);
        return std::string(value);
    };
    const struct {
        const char *Name;
        std::string File;
    } expected[] = {
        {"Files Test A (TrueType)", app + "\\filesfont.ttf"},
        {"Files Test B (TrueType)", "filesfont.ttf"},
        {"Files Test C", app + "\\broken.ttf"},
    };
    // C is recorded too, although it did not load. The third and fourth strings hold the name and
    // the registered file.
    ASSERT_EQ(installer.UndoLog.Count(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(registered(expected[i].Name), expected[i].File);
        const TUndoRecord &record = installer.UndoLog.Records()[i];
        EXPECT_EQ(record.Param, udfFont);
        EXPECT_EQ(record.String(3), expected[i].Name);
        EXPECT_EQ(record.String(4), expected[i].File);
    }
    // The rollback's result is not checked. Only the names, the fonts-folder copy and the app
    // files must be gone.
    installer.UndoLog.PerformUndo(umRollback);
    for (const auto &font : expected)
        EXPECT_EQ(registered(font.Name), "<none>");
    EXPECT_FALSE(FileExists(fontsDir + "\\filesfont.ttf"));
    EXPECT_TRUE(FolderEntries(app).empty());
}

// The disk picture's blue background lets the dialog show through; every other colour is drawn.
TEST(NewDisk, ThePictureIsDrawnWithItsBlueTransparent) {
    // Only the two exact blue pixels are transparent. RGB(0, 0, 254) differs by one and must be
    // drawn.
    const COLORREF picture[] = {RGB(0, 0, 255), RGB(255, 0, 0), RGB(0, 0, 254), RGB(0, 128, 0),
                                RGB(0, 0, 255)};
    const int width = static_cast<int>(std::size(picture));
    // A 32-bit DIB one row high. The negative height makes it top-down, and bits receives its
    // pixel memory.
    const auto bitmapOf = [&](uint32_t *&bits) {
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -1, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        return TGdiObject(
            CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, reinterpret_cast<void **>(&bits), nullptr, 0));
    };
    uint32_t *source = nullptr, *target = nullptr;
    const TGdiObject image = bitmapOf(source), canvas = bitmapOf(target);
    ASSERT_TRUE(image && canvas);
    for (int i = 0; i < width; ++i) {
        // A DIB holds 0x00RRGGBB; COLORREF is 0x00BBGGRR.
        source[i] = GetRValue(picture[i]) << 16 | GetGValue(picture[i]) << 8 | GetBValue(picture[i]);
        // A grey canvas shows which pixels were left undrawn.
        target[i] = 0x00C0C0C0;
    }
    const HDC dc = CreateCompatibleDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, canvas.Get());
    DrawTransparentBitmap(dc, static_cast<HBITMAP>(image.Get()), RECT{0, 0, width, 1}, RGB(0, 0, 255));
    // Finishes the GDI drawing before the pixel memory is read directly.
    GdiFlush();
    SelectObject(dc, old);
    DeleteDC(dc);
    // The blue ends keep the grey. The other pixels appear in the DIB's 0x00RRGGBB order.
    const uint32_t expected[] = {0x00C0C0C0, 0x00FF0000, 0x000000FE, 0x00008000, 0x00C0C0C0};
    for (int i = 0; i < width; ++i)
        EXPECT_EQ(target[i], expected[i]) << "pixel " << i;
}

} // namespace
