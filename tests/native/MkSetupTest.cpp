// The builder: manifests to setups and back through the reader, slices, the /SL layout, verify,
// and the command-line program.
#include "MkSetup.h"
#include "PeFixture.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Opening the stream truncates any existing file, so writing a patched copy back over a slice
// replaces it whole; binary mode keeps "\r\n" and other bytes exactly as given.
void WriteFile(const fs::path &file, const std::string &bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

// Parses setup data from an in-memory copy of the bytes, starting at the given offset. The offset
// lets the /SL tests read setup data that sits after loader bytes inside one file, while plain
// setup data starts at 0.
TSetupData ReadBack(const std::string &bytes, uint64_t offset = 0) {
    TMemoryInputStream in(bytes);
    in.Seek(offset);
    return ReadSetupData(in);
}

// Pseudo-random bytes that do not compress, so a file's data spans several small slices.
std::string Noise(size_t size, unsigned seed) {
    // A fixed seed makes the same size and seed always give the same bytes, so a test can
    // recompute a file's expected checksum, as the wrong-checksum case does with Noise(100, 0).
    // Each random() call gives 32 bits; the cast keeps only the low byte.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char &c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// File i gets seed i and the destination {app}\fi, with its contents inline. For example, sizes
// {150, 10} give {app}\f0 holding 150 bytes and {app}\f1 holding 10 bytes, the names the verify
// messages quote.
json FilesManifest(const std::vector<size_t> &sizes) {
    json files = json::array();
    for (size_t i = 0; i < sizes.size(); ++i)
        files.push_back({{"SourceText", Noise(sizes[i], static_cast<unsigned>(i))},
                         {"DestName", "{app}\\f" + std::to_string(i)}});
    return {{"FileEntries", files}};
}

// Only the slice directory is filled; the other fields keep their defaults. The /SL test builds
// its source with the loader file and offsets instead.
TVerifySource SlicesIn(const fs::path &dir) {
    TVerifySource source;
    source.Dir = dir;
    return source;
}

// Turns VerifySetup's outcome into one string so tests can compare it with EXPECT_EQ: empty when
// verification passes, otherwise the Exception's message. Any other exception type escapes and
// fails the test.
std::string VerifyMessage(const TVerifySource &source) {
    try {
        VerifySetup(source);
        return "";
    } catch (const Exception &e) {
        return e.Message;
    }
}

} // namespace

// Chinese text makes every string pass through the UTF-8 to code page 936 conversion and back. The
// bare numbers in the Options lists, 1 and 512, are bits with no name; they must also come back
// unchanged.
TEST(MkSetup, EveryFieldAndOptionRoundTripsByName) {
    // Every field of every record, every option name, in the order the dump shows them.
    const json manifest = json::parse(R"({
      "Header": { "AppName": "演示软件", "AppDisplayName": "演示软件 1.0", "CornerText": "角落",
        "DefaultDir": "{pf}\\演示", "DefaultGroup": "演示组", "UninstallIconTitle": "反安装",
        "MinVersion": "0x04000400", "LimitVersion": "0x05000500", "BackgroundColor": "0x80000001",
        "Options": ["Uninstallable", "HasAppDir", "DisableDirPage", "NoDirExistsWarning", "DisableGroupPage",
          "AllowNoIcons", "RestartAlways", "SolidBackground", "AlwaysUninstallIcon", "ReplaceUninstallKey", 1] },
      "LicenseText": "许可", "InfoBeforeText": "之前", "InfoAfterText": "之后",
      "DirEntries": [ { "DirName": "{app}\\目录", "MinVersion": "0x00000400", "LimitVersion": "0x00000000",
        "Options": ["NeverUninstall", "DeleteAfterInstall", "UninstallAlways"] } ],
      "FileEntries": [ { "SourceText": "内容", "DestName": "{app}\\文件", "FontName": "字体",
        "MinVersion": "0x04000000", "LimitVersion": "0x00000001", "Timestamp": 130000000000000000,
        "FileVersionMS": "0x00010002", "FileVersionLS": "0x00030004", "Attributes": "0x00000021",
        "CopyMode": "CopyKeepNewer",
        "Options": ["ConfirmOverwrite", "NeverUninstall", "ReplaceOnRestart", "DeleteAfterInstall",
          "RegisterServer", "SharedFile", "IsReadme", "IsUninstaller", "CompareTimestamps", "HasVersionInfo", 512] } ],
      "IconEntries": [ { "IconName": "{group}\\图标", "TargetFile": "{app}\\a.exe", "Parameters": "/参数",
        "WorkingDir": "{app}", "IconFile": "{app}\\i.ico", "IconIndex": -3,
        "Options": ["NeverUninstall", "RunMinimized", "OnlyIfTargetExists"] } ],
      "IniEntries": [ { "IniFile": "{app}\\a.ini", "Section": "节", "Key": "键", "Value": "值",
        "Options": ["CreateKeyIfAbsent", "UninstallDeleteKey", "UninstallDeleteSection",
          "UninstallDeleteSectionIfEmpty", "HasValue"] } ],
      "RegistryEntries": [
        { "Subkey": "Software\\演示", "ValueName": "名", "ValueData": "{app}", "RootKey": "HKEY_LOCAL_MACHINE",
          "ValueType": "ExpandString", "Options": ["CreateValueIfAbsent", "UninstallDeleteValue",
            "UninstallClearValue", "UninstallDeleteKey", "UninstallDeleteKeyIfEmpty"] },
        { "Subkey": "S", "ValueDataHex": "00ff10", "RootKey": "HKEY_CLASSES_ROOT", "ValueType": "Binary" },
        { "Subkey": "S", "ValueData": 305419896, "RootKey": "HKEY_CURRENT_USER", "ValueType": "DWord" },
        { "Subkey": "S", "RootKey": 2147483653, "ValueType": 9 } ],
      "InstallDeleteEntries": [ { "DeletePath": "{app}\\*.tmp", "DeleteKind": "DeleteFiles" },
        { "DeletePath": "{app}\\old", "DeleteKind": "DeleteFilesAndSubdirs" } ],
      "UninstallDeleteEntries": [ { "DeletePath": "{app}\\日志", "DeleteKind": "DeleteDirIfEmpty" },
        { "DeletePath": "x", "DeleteKind": 7 } ],
      "RunEntries": [ { "Filename": "{app}\\a.exe", "Parameters": "/s", "WorkingDir": "{app}", "Options": ["NoWait"] } ],
      "UninstallRunEntries": [ { "Filename": "{app}\\b.exe", "Options": [] } ]
    })");
    // Every file here uses SourceText, so nothing is read from the "." base directory.
    const TBuiltSetup setup = BuildSetup(manifest, ".");
    // The dump is ordered_json so it keeps the dump's key order; values are converted to plain
    // json before they are compared.
    const nlohmann::ordered_json dump = DumpSetupData(ReadBack(setup.SetupData));

    // Every key the manifest gives comes back under the same name with the same value.
    const auto sameGiven = [](const json &given, const nlohmann::ordered_json &shown,
                              const std::string &where) {
        // SourceText is skipped; the file's contents are checked below through ExpandedSize and
        // ContentChecksum instead.
        for (const auto &[key, value] : given.items()) {
            if (key == "SourceText")
                continue;
            // A DWORD given as a number shows as its four bytes.
            const json expected = key == "ValueData" && value.is_number() ? json("78563412") : value;
            const std::string shownKey = key == "ValueData" && value.is_number() ? "ValueDataHex" : key;
            ASSERT_TRUE(shown.contains(shownKey)) << where << "." << key;
            // Dumping and parsing again turns the ordered_json value into plain json, so EXPECT_EQ
            // compares values of one type.
            EXPECT_EQ(json::parse(shown[shownKey].dump()), expected) << where << "." << key;
        }
    };
    sameGiven(manifest["Header"], dump["Header"], "Header");
    for (const char *text : {"LicenseText", "InfoBeforeText", "InfoAfterText"})
        EXPECT_EQ(dump[text], manifest[text]) << text;
    // The sizes are asserted equal first, so the indexing into dump[list] below stays inside the
    // dumped array.
    for (const char *list :
         {"DirEntries", "FileEntries", "IconEntries", "IniEntries", "RegistryEntries", "InstallDeleteEntries",
          "UninstallDeleteEntries", "RunEntries", "UninstallRunEntries"}) {
        ASSERT_EQ(dump[list].size(), manifest[list].size()) << list;
        for (size_t i = 0; i < manifest[list].size(); ++i)
            sameGiven(manifest[list][i], dump[list][i], std::string(list) + "[" + std::to_string(i) + "]");
    }
    // The computed fields.
    EXPECT_EQ(dump["Header"]["RegistryEntryCount"], 4);
    EXPECT_EQ(dump["Header"]["LicenseTextSize"], 4); // two characters in code page 936
    // File contents keep their UTF-8 bytes: 内容 is two characters of three bytes each, 6 in all.
    // The texts above are converted instead, which is why LicenseTextSize is 4.
    EXPECT_EQ(dump["FileEntries"][0]["ExpandedSize"], 6);
    // The checksum is Adler-32 over the same six UTF-8 bytes, formatted as 0x plus eight hex
    // digits as the dump shows it.
    EXPECT_EQ(dump["FileEntries"][0]["ContentChecksum"], FormatText("0x%08x", Adler32Of("内容")));
    // setup.Data holds the already converted bytes; only the dump turns them back into UTF-8.
    EXPECT_EQ(setup.Data.Header.AppName, "\xD1\xDD\xCA\xBE\xC8\xED\xBC\xFE"); // 演示软件 in code page 936
}

// Each case builds a manifest with one record carrying one name. The test reads the decoded field
// back, so every name is checked alone against exactly one bit or value.
TEST(MkSetup, NamesMeanTheFormatsValues) {
    // Parsing and dumping share one table, so a name bound to the wrong bit would round-trip
    // unnoticed; here every name is checked against the value the format gives it.
    struct TCase {
        // List is the manifest key (or Header), Field is the field inside the record, Name is the
        // symbolic value, and Value is what the reader must decode.
        const char *List, *Field, *Name;
        uint32_t Value;
    };
    // HKLM appears as a second spelling that must give the same root key as HKEY_LOCAL_MACHINE.
    // Exact equality on Options also shows that the builder adds no other bits to a record that
    // names one option.
    const TCase cases[] = {
        {"Header", "Options", "Uninstallable", 0x0002},
        {"Header", "Options", "HasAppDir", 0x0004},
        {"Header", "Options", "DisableDirPage", 0x0008},
        {"Header", "Options", "NoDirExistsWarning", 0x0010},
        {"Header", "Options", "DisableGroupPage", 0x0020},
        {"Header", "Options", "AllowNoIcons", 0x0040},
        {"Header", "Options", "RestartAlways", 0x0080},
        {"Header", "Options", "SolidBackground", 0x0100},
        {"Header", "Options", "AlwaysUninstallIcon", 0x0200},
        {"Header", "Options", "ReplaceUninstallKey", 0x0400},
        {"DirEntries", "Options", "NeverUninstall", 1},
        {"DirEntries", "Options", "DeleteAfterInstall", 2},
        {"DirEntries", "Options", "UninstallAlways", 4},
        {"FileEntries", "CopyMode", "CopyNormal", 0},
        {"FileEntries", "CopyMode", "CopyIfAbsent", 1},
        {"FileEntries", "CopyMode", "CopyAlways", 2},
        {"FileEntries", "CopyMode", "CopyKeepNewer", 3},
        {"FileEntries", "Options", "ConfirmOverwrite", 0x0001},
        {"FileEntries", "Options", "NeverUninstall", 0x0002},
        {"FileEntries", "Options", "ReplaceOnRestart", 0x0004},
        {"FileEntries", "Options", "DeleteAfterInstall", 0x0008},
        {"FileEntries", "Options", "RegisterServer", 0x0010},
        {"FileEntries", "Options", "SharedFile", 0x0020},
        {"FileEntries", "Options", "IsReadme", 0x0040},
        {"FileEntries", "Options", "IsUninstaller", 0x0080},
        {"FileEntries", "Options", "CompareTimestamps", 0x0100},
        {"FileEntries", "Options", "HasVersionInfo", 0x0400},
        {"IconEntries", "Options", "NeverUninstall", 1},
        {"IconEntries", "Options", "RunMinimized", 2},
        {"IconEntries", "Options", "OnlyIfTargetExists", 4},
        {"IniEntries", "Options", "CreateKeyIfAbsent", 1},
        {"IniEntries", "Options", "UninstallDeleteKey", 2},
        {"IniEntries", "Options", "UninstallDeleteSection", 4},
        {"IniEntries", "Options", "UninstallDeleteSectionIfEmpty", 8},
        {"IniEntries", "Options", "HasValue", 0x10},
        {"RegistryEntries", "RootKey", "HKEY_CLASSES_ROOT", 0x80000000},
        {"RegistryEntries", "RootKey", "HKEY_CURRENT_USER", 0x80000001},
        {"RegistryEntries", "RootKey", "HKEY_LOCAL_MACHINE", 0x80000002},
        {"RegistryEntries", "RootKey", "HKLM", 0x80000002},
        {"RegistryEntries", "ValueType", "None", 0},
        {"RegistryEntries", "ValueType", "String", 1},
        {"RegistryEntries", "ValueType", "ExpandString", 2},
        {"RegistryEntries", "ValueType", "DWord", 3},
        {"RegistryEntries", "ValueType", "Binary", 4},
        {"RegistryEntries", "Options", "CreateValueIfAbsent", 1},
        {"RegistryEntries", "Options", "UninstallDeleteValue", 2},
        {"RegistryEntries", "Options", "UninstallClearValue", 4},
        {"RegistryEntries", "Options", "UninstallDeleteKey", 8},
        {"RegistryEntries", "Options", "UninstallDeleteKeyIfEmpty", 0x10},
        {"InstallDeleteEntries", "DeleteKind", "DeleteFiles", 0},
        {"InstallDeleteEntries", "DeleteKind", "DeleteFilesAndSubdirs", 1},
        {"UninstallDeleteEntries", "DeleteKind", "DeleteDirIfEmpty", 2},
        {"RunEntries", "Options", "NoWait", 1},
        {"UninstallRunEntries", "Options", "NoWait", 1},
    };
    // The value as the reader decodes it from the fixed part.
    const auto raw = [](const TSetupData &d, const std::string &list, const std::string &field) -> uint32_t {
        // Record 0 is always read because each built manifest has one record. The final return
        // covers UninstallRunEntries, the only list not matched by an earlier branch.
        if (list == "Header")
            return d.Header.Options;
        if (list == "DirEntries")
            return d.DirEntries[0].Options;
        if (list == "FileEntries")
            return field == "CopyMode" ? d.FileEntries[0].CopyMode : d.FileEntries[0].Options;
        if (list == "IconEntries")
            return d.IconEntries[0].Options;
        if (list == "IniEntries")
            return d.IniEntries[0].Options;
        if (list == "RegistryEntries") {
            const TSetupRegistryEntry &r = d.RegistryEntries[0];
            return field == "RootKey" ? r.RootKey : field == "ValueType" ? r.ValueType : r.Options;
        }
        if (list == "InstallDeleteEntries")
            return d.InstallDeleteEntries[0].DeleteKind;
        if (list == "UninstallDeleteEntries")
            return d.UninstallDeleteEntries[0].DeleteKind;
        if (list == "RunEntries")
            return d.RunEntries[0].Options;
        return d.UninstallRunEntries[0].Options;
    };
    for (const TCase &c : cases) {
        const std::string list = c.List;
        // Options takes a list of names, while the other fields take one name. For example,
        // {"FileEntries","CopyMode","CopyAlways",2} becomes {"CopyMode": "CopyAlways"}, and
        // CopyMode must read back as 2.
        json record = {{c.Field, std::string(c.Field) == "Options" ? json::array({c.Name}) : json(c.Name)}};
        // A file entry needs a source; without Source or SourceText the builder refuses it, as the
        // error cases in the next test show.
        if (list == "FileEntries")
            record["SourceText"] = "x";
        // Header is a single object, while every other list is an array holding the one record.
        const json manifest = list == "Header" ? json{{"Header", record}} : json{{list, {record}}};
        EXPECT_EQ(raw(ReadBack(BuildSetup(manifest, ".").SetupData), list, c.Field), c.Value)
            << list << " " << c.Name;
    }
}

// The first entry has all its fields computed from a.txt; the second gives ContentChecksum,
// ExpandedSize and Timestamp itself, and those must survive unchanged.
TEST(MkSetup, ComputesFileFieldsButKeepsWhatTheManifestGives) {
    TScratchDir dir;
    WriteFile(dir.Path / "a.txt", "hello, world\r\n");
    // A known modification time thirty days back lets the expected timestamp be derived from it
    // below.
    const fs::file_time_type mtime = fs::file_time_type::clock::now() - std::chrono::hours(30 * 24);
    fs::last_write_time(dir.Path / "a.txt", mtime);
    const json manifest = json::parse(R"({
        "Header": { "FileEntryCount": 1, "MinVersion": "0x00000000", "LimitVersion": "0x0400ffff" },
        "FileEntries": [
            { "Source": "a.txt", "DestName": "a" },
            { "Source": "a.txt", "DestName": "b", "ContentChecksum": 1, "ExpandedSize": 99, "Timestamp": 7 }
        ]
    })");
    const TBuiltSetup setup = BuildSetup(manifest, dir.Path);
    const TSetupHeader &h = setup.Data.Header;
    // The given count of 1 is kept even though the manifest lists two entries.
    EXPECT_EQ(h.FileEntryCount, 1u);
    EXPECT_EQ(h.MinVersion, 0u);
    EXPECT_EQ(h.LimitVersion, 0x0400FFFFu);
    const TSetupFileEntry &a = setup.Data.FileEntries[0], &b = setup.Data.FileEntries[1];
    // "hello, world\r\n" is 14 bytes.
    EXPECT_EQ(a.ExpandedSize, 14u);
    EXPECT_EQ(a.ContentChecksum, Adler32Of("hello, world\r\n"));
    // Equality here means the builder compresses with the same settings as CompressZlib.
    EXPECT_EQ(a.CompressedSize, CompressZlib("hello, world\r\n").size());
    EXPECT_EQ(a.MinVersion, 0x03330400u)
        << "entries apply on Windows 4.0 and NT 3.51 unless the manifest says otherwise";
    // The timestamp is the file's time as local time: 100 ns units since 1601.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::file_clock::to_sys(mtime).time_since_epoch())
                             .count();
    // The seconds since the Unix epoch, taken through file_clock::to_sys, are converted to time_t
    // so localtime_r can find the zone offset that applied at that moment.
    time_t t = static_cast<time_t>(seconds);
    tm local{};
    localtime_r(&t, &local);
    // tm_gmtoff is the local offset in seconds (28800 for UTC+8), so the sum is local time.
    // 11644473600 is the number of seconds from 1601 to 1970. Dividing the 100 ns timestamp by
    // 10^7 drops the sub-second part so the two sides compare in whole seconds.
    EXPECT_EQ(a.Timestamp / 10000000, static_cast<uint64_t>(seconds + local.tm_gmtoff) + 11644473600ull);
    EXPECT_EQ(b.ContentChecksum, 1u);
    EXPECT_EQ(b.ExpandedSize, 99u);
    EXPECT_EQ(b.Timestamp, 7u);

    // A manifest that misspells a field or an option is refused, naming the place.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {R"({"DirEntries": [{"DirNmae": "x"}]})", "DirEntries[0]: unknown field \"DirNmae\""},
        {R"({"DirEntries": [{"Options": ["NeverUninstal"]}]})",
         "DirEntries[0].Options: unknown name \"NeverUninstal\""},
        {R"({"IconEntries": [{"IconIndex": 3000000000}]})", "IconEntries[0].IconIndex: value out of range"},
        {R"({"FileEntries": [{"DestName": "x"}]})",
         "FileEntries[0]: give Source (a file) or SourceText (the contents)"},
        {R"({"Header": {"AppName": "😀"}})", "Text cannot be written in code page 936: \"😀\""},
    };
    // ADD_FAILURE runs only if BuildSetup returns without throwing; it does not stop the loop, so
    // every bad manifest is tried.
    for (const auto &[text, message] : bad) {
        try {
            BuildSetup(json::parse(text), dir.Path);
            ADD_FAILURE() << text;
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message, message);
        }
    }
}

// Five files of 0, 1, 40, 150 and 7 bytes are built at every slice size from 17 to 120. Each
// file's data must start with the zlib marker inside its first slice. The two flags record that at
// least one size made a file span slices and at least one slice was filled exactly.
TEST(MkSetup, SlicesOfEverySmallSizeVerify) {
    // Each slice size moves the slice boundaries to other places inside markers and streams.
    const TBuildOptions defaults;
    const json manifest = FilesManifest({0, 1, 40, 150, 7});
    TScratchDir dir;
    bool spanned = false, endedAtSliceEnd = false;
    for (uint32_t sliceSize = 17; sliceSize <= 120; ++sliceSize) {
        TBuildOptions options;
        options.SliceSize = sliceSize;
        const TBuiltSetup setup = BuildSetup(manifest, dir.Path, options);
        // Each build overwrites the previous slices in the same directory, which is what the
        // stale-slice check at the end depends on.
        WriteSetup(setup, dir.Path);
        for (const std::string &slice : setup.Slices)
            ASSERT_LE(slice.size(), sliceSize);
        for (size_t i = 0; i < setup.Data.FileLocationEntries.size(); ++i) {
            const TSetupFileLocationEntry &loc = setup.Data.FileLocationEntries[i];
            // FirstDisk counts from 1 while Slices is indexed from 0.
            const std::string &first = setup.Slices[loc.FirstDisk - 1];
            ASSERT_EQ(first.substr(loc.StartOffset, 4), std::string(ZlibBlockMarker, 4)) << sliceSize;
            // The flags accumulate over all sizes; one size that hits the case is enough.
            spanned |= loc.LastDisk > loc.FirstDisk;
        }
        for (const std::string &slice : setup.Slices)
            endedAtSliceEnd |= slice.size() == sliceSize;
        // Verification reads back the files WriteSetup just wrote, not the in-memory slices.
        EXPECT_EQ(VerifyMessage(SlicesIn(dir.Path)), "") << "slice size " << sliceSize;
    }
    EXPECT_TRUE(spanned);
    EXPECT_TRUE(endedAtSliceEnd);

    // A smaller build afterwards leaves no stale slice behind.
    WriteSetup(BuildSetup(FilesManifest({5}), dir.Path, defaults), dir.Path);
    EXPECT_TRUE(fs::exists(dir.Path / "SETUP.1"));
    EXPECT_FALSE(fs::exists(dir.Path / "SETUP.2"));
}

// Each case starts from a fresh directory holding files of 150 and 10 bytes in 64-byte slices. It
// confirms that verification passes, applies one piece of damage, and verifies again.
TEST(MkSetup, VerifyFindsDamagedSlices) {
    struct TCase {
        const char *Name;
        std::function<void(const fs::path &)> Damage;
        std::string Expected;
    };
    // Reads the whole file, replaces one byte, and writes it back; the offset must lie inside the
    // file.
    const auto patch = [](const fs::path &file, size_t offset, char value) {
        std::string bytes = ReadFileBytes(file);
        bytes[offset] = value;
        WriteFile(file, bytes);
    };
    // The expected messages name the first file, {app}\f0, and the slice or disk involved. The
    // content case leaves Expected empty, so any non-empty complaint is accepted.
    const std::vector<TCase> cases = {
        {"size field one too large", [&](const fs::path &d) { patch(d / "SETUP.1", 8, 64 + 1); },
         "FileEntries[0] {app}\\f0: SETUP.1: the header gives the size 65, the file has 64 bytes"},
        {"signature", [&](const fs::path &d) { patch(d / "SETUP.2", 0, 'I'); },
         "FileEntries[0] {app}\\f0: SETUP.2: not a disk slice file (wrong signature)"},
        {"marker", [&](const fs::path &d) { patch(d / "SETUP.1", 12, 'Z'); },
         "FileEntries[0] {app}\\f0: no file data marker at offset 12 of disk 1"},
        {"missing slice", [](const fs::path &d) { fs::remove(d / "SETUP.3"); },
         "FileEntries[0] {app}\\f0: Cannot open " + std::string("DIR/SETUP.3")},
        {"content", [&](const fs::path &d) { patch(d / "SETUP.2", 40, 0); }, ""},
    };
    for (const TCase &c : cases) {
        TScratchDir dir;
        TBuildOptions options;
        options.SliceSize = 64;
        WriteSetup(BuildSetup(FilesManifest({150, 10}), dir.Path, options), dir.Path);
        ASSERT_EQ(VerifyMessage(SlicesIn(dir.Path)), "");
        c.Damage(dir.Path);
        std::string message = VerifyMessage(SlicesIn(dir.Path));
        // The scratch directory differs on every run, so its path is replaced by "DIR" before
        // comparing. Only the first occurrence is replaced.
        const std::string dirText = dir.Path.string();
        if (const size_t at = message.find(dirText); at != std::string::npos)
            message.replace(at, dirText.size(), "DIR");
        if (c.Expected.empty())
            EXPECT_NE(message, "") << c.Name; // damaged deflate data or a checksum: any clear complaint
        else
            EXPECT_EQ(message, c.Expected) << c.Name;
    }

    // Fields the manifest set wrongly are caught by reading the data.
    json manifest = FilesManifest({100});
    manifest["FileEntries"][0]["ContentChecksum"] = 1;
    TScratchDir dir;
    WriteSetup(BuildSetup(manifest, dir.Path), dir.Path);
    EXPECT_EQ(VerifyMessage(SlicesIn(dir.Path)),
              FormatText("FileEntries[0] {app}\\f0: checksum 0x%08x, but ContentChecksum is 0x00000001",
                         Adler32Of(Noise(100, 0))));
}

// Three layouts: setup data before file data, file data before setup data, and file-data offset 0,
// where the file data goes to slices instead of the one file.
TEST(MkSetup, SlFormPlacesSetupDataAndFileDataAtTheirOffsets) {
    struct TCase {
        uint32_t SetupOffset, FileOffset;
    };
    for (const TCase c : {TCase{100, 5000}, TCase{3000, 10}, TCase{64, 0}}) {
        TScratchDir dir;
        TBuildOptions options;
        options.SlForm = true;
        options.SetupDataOffset = c.SetupOffset;
        options.FileDataOffset = c.FileOffset;
        const TBuiltSetup setup = BuildSetup(FilesManifest({300, 20}), dir.Path, options);
        // The setup data must appear byte for byte at its offset inside the one file.
        ASSERT_EQ(setup.SlFile.substr(c.SetupOffset, setup.SetupData.size()), setup.SetupData);
        if (c.FileOffset != 0) {
            EXPECT_TRUE(setup.Slices.empty());
            // StartOffset counts from FileDataOffset. In the {100, 5000} case, for example, the
            // second file's marker lies at 5000 + StartOffset.
            const TSetupFileLocationEntry &second = setup.Data.FileLocationEntries[1];
            EXPECT_EQ(setup.SlFile.substr(c.FileOffset + second.StartOffset, 4),
                      std::string(ZlibBlockMarker, 4));
        } else {
            EXPECT_EQ(setup.Slices.size(), 1u) << "file-data offset 0: the file data goes to the slices";
        }
        // With a loader path given, no SETUP.0 may be written; the setup data is read back from
        // the loader file at SetupOffset.
        WriteSetup(setup, dir.Path, dir.Path / "loader.bin");
        EXPECT_FALSE(fs::exists(dir.Path / "SETUP.0"));
        EXPECT_EQ(ReadBack(ReadFileBytes(dir.Path / "loader.bin"), c.SetupOffset).FileEntries.size(), 2u);
        // The source is filled in member order: the directory, the loader file, the two offsets,
        // and an empty last member.
        EXPECT_EQ(VerifyMessage({dir.Path, dir.Path / "loader.bin", c.SetupOffset, c.FileOffset, {}}), "")
            << c.SetupOffset << " " << c.FileOffset;
    }

    // Setup data at 100 and file data at 120 leave only 20 bytes for the setup data, so the areas
    // overlap and building must throw with a message containing "overlap".
    TBuildOptions overlapping;
    overlapping.SlForm = true;
    overlapping.SetupDataOffset = 100;
    overlapping.FileDataOffset = 120;
    try {
        BuildSetup(FilesManifest({10}), ".", overlapping);
        FAIL() << "overlapping areas must be refused";
    } catch (const Exception &e) {
        EXPECT_NE(e.Message.find("overlap"), std::string::npos) << e.Message;
    }
}

TEST(MkSetup, CodePageTextsConvertBothWays) {
    // Each Chinese character takes two bytes, the space stays one, and € becomes the single byte
    // 0x80.
    EXPECT_EQ(Utf8ToCodePage936("安装 €"), "\xB0\xB2\xD7\xB0 \x80");
    EXPECT_EQ(CodePage936ToUtf8("\xB0\xB2\xD7\xB0 \x80"), "安装 €");
    // Damaged texts still show, with the bytes that are no character escaped.
    EXPECT_EQ(CodePage936ToUtf8("a\xFF"
                                "b\xB0\xB2"),
              "a\\xFFb安");
}

// Runs the mksetup program through the shell, sending stdout and stderr to files. The expectations
// use exit code 0 for success, 1 for damaged input and 2 for a wrong command line.
TEST(MkSetup, CommandLineBuildsVerifiesAndDumps) {
    // /proc/self/exe links to the running test binary, and mksetup is expected beside it.
    const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "mksetup";
    TScratchDir dir;
    // The demo manifest with stand-ins for the two programs that only the Windows build makes.
    const fs::path examples = fs::path(__FILE__).parent_path().parent_path().parent_path() / "examples";
    fs::copy(examples, dir.Path / "examples", fs::copy_options::recursive);
    WriteFile(dir.Path / "examples" / "product" / "DemoApp.exe", "MZ program");
    WriteFile(dir.Path / "examples" / "product" / "DemoExt.dll", "MZ library");
    const fs::path demo = dir.Path / "examples" / "demo.json";
    const auto run = [&](const std::string &args, std::string *err = nullptr) {
        const std::string command = program.string() + " " + args + " >" + (dir.Path / "out").string() +
                                    " 2>" + (dir.Path / "err").string();
        const int status = std::system(command.c_str());
        if (err)
            *err = ReadFileBytes(dir.Path / "err");
        // std::system returns a wait status; WEXITSTATUS extracts the exit code, and -1 stands for
        // a process that did not exit normally.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const std::string out = (dir.Path / "out-demo").string();
    // Builds into a directory with 300-byte slices, verifies that directory, then dumps SETUP.0 as
    // JSON into the out file.
    ASSERT_EQ(run("build " + demo.string() + " " + out + " --slice-size 300"), 0);
    ASSERT_EQ(run("verify " + out), 0);
    ASSERT_EQ(run("dump " + out + "/SETUP.0"), 0);
    const json dump = json::parse(ReadFileBytes(dir.Path / "out"));
    EXPECT_EQ(dump["Header"]["AppName"], "演示软件");
    EXPECT_GT(ReadFileBytes(fs::path(out) / "SETUP.0").size(), 0u);
    EXPECT_TRUE(fs::exists(fs::path(out) / "SETUP.2")) << "300-byte slices cannot hold the demo in one";

    std::string setup0 = ReadFileBytes(fs::path(out) / "SETUP.0");
    // After this change, dump must fail with exit code 1 and zlib's own message on stderr.
    setup0[8 + 20] ^= 0x55; // inside the header block's data
    WriteFile(fs::path(out) / "SETUP.0", setup0);
    std::string err;
    EXPECT_EQ(run("dump " + out + "/SETUP.0", &err), 1);
    EXPECT_EQ(err, "zlib: Compressed data is corrupted\n");
    // --sl given with only --setup-offset is a command-line error, exit code 2.
    EXPECT_EQ(run("build " + demo.string() + " " + out + " --sl x --setup-offset 1"), 2)
        << "--sl needs both offsets";

    // The one-file form: no OUTDIR, the program to append to, then verify and dump find it by itself.
    const std::string stub = (dir.Path / "Setup.exe").string(),
                      one = (dir.Path / "one" / "demo.exe").string();
    // PeFixture::Make supplies a stub program. The output must begin with the stub's exact bytes
    // and carry the owner's execute bit.
    WriteFile(stub, PeFixture::Make());
    ASSERT_EQ(run("build " + demo.string() + " --single-file " + one + " --setup-exe " + stub, &err), 0)
        << err;
    EXPECT_EQ(ReadFileBytes(one).substr(0, ReadFileBytes(stub).size()), ReadFileBytes(stub));
    EXPECT_NE(fs::status(one).permissions() & fs::perms::owner_exec, fs::perms::none);
    ASSERT_EQ(run("verify --single-file " + one, &err), 0) << err;
    ASSERT_EQ(run("dump --single-file " + one, &err), 0) << err;
    EXPECT_EQ(json::parse(ReadFileBytes(dir.Path / "out"))["Header"]["AppName"], "演示软件");
    std::string oneBytes = ReadFileBytes(one);
    // Flips one bit near the end of the appended data; verification must then exit with 1 and
    // mention "damaged".
    oneBytes[oneBytes.size() - 40] ^= 1;
    WriteFile(one, oneBytes);
    EXPECT_EQ(run("verify --single-file " + one, &err), 1);
    EXPECT_NE(err.find("damaged"), std::string::npos) << err;
    // Each of these is a command-line error with exit code 2: --single-file together with an
    // output directory, --single-file without --setup-exe, --setup-exe without --single-file, and
    // --single-file with --slice-size.
    for (const std::string &wrong :
         {"build " + demo.string() + " " + out + " --single-file " + one + " --setup-exe " + stub,
          "build " + demo.string() + " --single-file " + one,
          "build " + demo.string() + " " + out + " --setup-exe " + stub,
          "build " + demo.string() + " --single-file " + one + " --setup-exe " + stub + " --slice-size 1000"})
        EXPECT_EQ(run(wrong), 2) << wrong;
}

namespace {

// The first timespec sets the access time and the second the modification time, both to whole
// seconds. The ASSERT leaves only this helper on failure, not the calling test.
void SetFileTime(const fs::path &file, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Sets an environment variable for the scope, and puts back what was there.
class TEnvironment {
public:
    // The old value is copied into a std::string because the pointer getenv returns may not stay
    // valid after setenv. tzset makes a TZ change take effect for localtime at once.
    TEnvironment(const char *name, const char *value) : Name(name) {
        const char *old = std::getenv(name);
        Had = old != nullptr;
        if (Had)
            Old = old;
        setenv(name, value, 1);
        tzset();
    }
    TEnvironment(const TEnvironment &) = delete;
    TEnvironment &operator=(const TEnvironment &) = delete;
    // Name is kept as a pointer, not copied, so the name must outlive the object; string literals
    // do.
    ~TEnvironment() {
        if (Had)
            setenv(Name, Old.c_str(), 1);
        else
            unsetenv(Name);
        tzset();
    }

private:
    const char *Name;
    bool Had;
    std::string Old;
};

} // namespace

// Two checkouts with different file times are built, the second under another time zone. With
// SOURCE_DATE_EPOCH set, the setup data, the slices and the single-file output must all match byte
// for byte.
TEST(MkSetup, SameSourcesGiveTheSameBytesWhateverTheirFileTimesAndTheTimeZone) {
    const json manifest = json::parse(R"({
        "Header": {"AppName": "Same"}, "LicenseFile": "licence.txt",
        "FileEntries": [
            {"Source": "old.txt", "DestName": "{app}\\old.txt"},
            {"Source": "noise.bin", "DestName": "{app}\\noise.bin"},
            {"Source": "program.exe", "DestName": "{app}\\program.exe"},
            {"SourceText": "from the manifest", "DestName": "{app}\\text.txt"}]
    })");
    // old lies before epoch, so old.txt keeps its own time, while both checkout times lie after it
    // and are clamped.
    constexpr time_t epoch = 1700000000, old = 1600000000;
    // The gap from 1601 to 1970 in 100 ns units, the same offset written in seconds in the earlier
    // test.
    constexpr uint64_t unixEpochAsFileTime = 116444736000000000ull;
    TScratchDir dir;
    const fs::path stub = dir.Path / "Setup.exe";
    WriteFile(stub, PeFixture::Make({false, 1, 2, true}));
    // Two checkouts of the same sources, made at different times; the old file predates the epoch.
    const auto checkout = [&](const std::string &name, time_t now) {
        const fs::path d = dir.Path / name;
        fs::create_directories(d);
        WriteFile(d / "licence.txt", "licence\r\n");
        WriteFile(d / "old.txt", "old file");
        WriteFile(d / "noise.bin", Noise(3000, 1));
        WriteFile(d / "program.exe", PeFixture::Make());
        for (const char *file : {"licence.txt", "noise.bin", "program.exe"})
            SetFileTime(d / file, now);
        SetFileTime(d / "old.txt", old);
        return d;
    };
    // Both checkout times are later than the epoch, so both clamp to it and the checkouts agree
    // despite their different times.
    const fs::path first = checkout("first", epoch + 1000), second = checkout("second", epoch + 99999);
    TBuildOptions sliced, single;
    sliced.SliceSize = 1000;
    single.SingleFileStub = ReadFileBytes(stub);

    // This object lives to the end of the test. badDate later sets the variable again, and the
    // destructors run in reverse order, so the original value is restored last.
    TEnvironment sourceDate("SOURCE_DATE_EPOCH", std::to_string(epoch).c_str());
    const TBuiltSetup a = BuildSetup(manifest, first, sliced), aOne = BuildSetup(manifest, first, single);
    TBuiltSetup b, bOne;
    {
        TEnvironment zone("TZ", "Asia/Shanghai");
        b = BuildSetup(manifest, second, sliced);
        bOne = BuildSetup(manifest, second, single);
    }
    EXPECT_EQ(a.SetupData, b.SetupData);
    // With 1000-byte slices this build yields four slices.
    ASSERT_EQ(a.Slices.size(), 4u);
    EXPECT_EQ(a.Slices, b.Slices);
    EXPECT_EQ(aOne.SlFile, bOne.SlFile);
    // Times later than the epoch become the epoch; earlier ones stay, both as they are, without a
    // time zone.
    const auto fileTime = [&](time_t seconds) {
        // For example, fileTime(0) gives 116444736000000000, the Unix epoch as a 1601-based count.
        return static_cast<uint64_t>(seconds) * 10000000 + unixEpochAsFileTime;
    };
    const std::vector<TSetupFileEntry> &files = a.Data.FileEntries;
    // files[0] is old.txt and keeps its own time. The SourceText entry, files[3], has no file on
    // disk and also gets the epoch.
    EXPECT_EQ(files[0].Timestamp, fileTime(old));
    EXPECT_EQ(files[1].Timestamp, fileTime(epoch));
    EXPECT_EQ(files[2].Timestamp, fileTime(epoch));
    EXPECT_EQ(files[3].Timestamp, fileTime(epoch));

    TEnvironment badDate("SOURCE_DATE_EPOCH", "yesterday");
    try {
        // Built with default options; the invalid SOURCE_DATE_EPOCH must be refused before any
        // output is produced.
        BuildSetup(manifest, first);
        ADD_FAILURE() << "built";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message, "SOURCE_DATE_EPOCH must be a number of seconds, not \"yesterday\"");
    }
}
