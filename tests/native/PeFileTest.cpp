// Program files as the builder and Setup.exe read them: the layout and the version resource of 32- and
// 64-bit files, damaged files, and one-file setups with their trailer, signed and unsigned.
#include "MkSetup.h"
#include "PeFixture.h"
#include "ScratchDir.h"

#include "startup/PeFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>
#include <unistd.h>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Wraps the bytes in an in-memory stream, so each reader sees exactly the string given and nothing
// beyond it.
std::optional<TPeFileVersion> VersionOf(const std::string &bytes) {
    TMemoryInputStream in(bytes);
    return ReadPeFileVersion(in);
}

std::optional<TPeLayout> LayoutOf(const std::string &bytes) {
    TMemoryInputStream in(bytes);
    return ReadPeLayout(in);
}

// The trailer is copied out whatever the state returned, so callers use it only after seeing
// ofFound.
TOneFileState StateOf(const std::string &bytes, TOneFileTrailer *trailer = nullptr) {
    TMemoryInputStream in(bytes);
    TOneFileTrailer found;
    const TOneFileState state = FindOneFileData(in, found);
    if (trailer)
        *trailer = found;
    return state;
}

// The offset plus the value's width must lie inside the string; the damage cases keep their writes
// inside the fixture's headers.
void Put32(std::string &bytes, size_t at, uint32_t value) {
    PutLE32(reinterpret_cast<uint8_t *>(bytes.data()) + at, value);
}
void Put16(std::string &bytes, size_t at, uint16_t value) {
    PutLE16(reinterpret_cast<uint8_t *>(bytes.data()) + at, value);
}

// Two text-sourced files of different lengths give two file locations; the one-file test reads the
// second one's start.
const json SmallProduct = json::parse(R"({
  "Header": {"AppName": "One", "AppDisplayName": "One 1.0", "DefaultDir": "{pf}\\One"},
  "LicenseText": "licence",
  "FileEntries": [
    {"SourceText": "first file", "DestName": "{app}\\a.txt", "Timestamp": 1},
    {"SourceText": "second file, a little longer than the first", "DestName": "{app}\\b.txt", "Timestamp": 2}]
})");

// Relative sources resolve against the current directory, but SmallProduct's files are all text,
// so no file on disk is read.
TBuiltSetup OneFile(const std::string &program, const json &manifest = SmallProduct) {
    TBuildOptions options;
    options.SingleFileStub = program;
    return BuildSetup(manifest, ".", options);
}

} // namespace

// For all four combinations of bitness and symbols, the unsigned image must read as a plain
// program with no certificate and nothing appended. The signed copy must have its table found
// without being taken for appended data.
TEST(PeFile, ReadsLayoutAndVersionOf32And64BitPrograms) {
    for (const bool is64 : {false, true})
        for (const bool symbols : {false, true}) {
            SCOPED_TRACE(std::string(is64 ? "64-bit" : "32-bit") + (symbols ? " with symbols" : ""));
            // The second and third values are the ones expected back as the version's MS and LS.
            const std::string bytes = PeFixture::Make({is64, 0x00070008, 0x0009000A, symbols});
            const std::optional<TPeLayout> layout = LayoutOf(bytes);
            ASSERT_TRUE(layout);
            EXPECT_EQ(layout->Is64, is64);
            // The symbols belong to the image: a program linked with them has nothing appended.
            EXPECT_EQ(layout->ImageEnd, bytes.size());
            EXPECT_EQ(layout->CertificateOffset, 0u);
            const std::optional<TPeFileVersion> version = VersionOf(bytes);
            ASSERT_TRUE(version);
            EXPECT_EQ(version->MS, 0x00070008u);
            EXPECT_EQ(version->LS, 0x0009000Au);
            EXPECT_EQ(StateOf(bytes), ofNone);

            // Signing here yields a file whose certificate table is its last 40 bytes, as the next
            // two checks require.
            const std::string signedBytes = PeFixture::Sign(bytes, 40, is64);
            const std::optional<TPeLayout> signedLayout = LayoutOf(signedBytes);
            ASSERT_TRUE(signedLayout);
            EXPECT_EQ(signedLayout->CertificateOffset, signedBytes.size() - 40);
            EXPECT_EQ(signedLayout->CertificateSize, 40u);
            // The signing tool's zero padding in front of the table is no appended data.
            EXPECT_EQ(StateOf(signedBytes), ofNone);
        }
}

// Each case changes one field of a good fixture and must leave no readable version. HasLayout says
// whether the layout is still read: it is true for every case that touches only data directories
// or the resource tree, so the layout does not depend on them.
TEST(PeFile, DamagedProgramsGiveNoVersionAndNoReadOutsideTheFile) {
    const std::string good = PeFixture::Make();
    ASSERT_TRUE(VersionOf(good));
    // Offsets into the good fixture that the cases write relative to. In the cases, dirs + 16 and
    // dirs + 20 hold the resource directory's address and size, and record is the version record
    // inside the raw resources.
    const size_t dirs = PeFixture::DirectoriesOffset(true);
    const size_t section = PeFixture::SectionTableOffset(true);
    const size_t rsrc = PeFixture::ResourceRaw;
    const size_t record = PeFixture::VersionRecordAt;
    const struct {
        const char *Name;
        std::function<void(std::string &)> Damage;
        bool HasLayout; // the headers still describe a file that fits
    } cases[] = {
        {"no MZ", [](std::string &b) { b[1] = 'X'; }, false},
        {"PE header beyond the end", [](std::string &b) { Put32(b, 0x3C, 0xFFFFFFF0); }, false},
        {"no PE signature", [](std::string &b) { b[PeFixture::PeOffset + 1] = 'X'; }, false},
        {"unknown optional header", [](std::string &b) { Put16(b, PeFixture::OptionalOffset, 0x107); },
         false},
        {"optional header too short", [](std::string &b) { Put16(b, PeFixture::PeOffset + 20, 60); }, false},
        {"optional header beyond the end", [](std::string &b) { Put16(b, PeFixture::PeOffset + 20, 0xFFFF); },
         false},
        {"no data directories", [](std::string &b) { Put32(b, PeFixture::OptionalOffset + 108, 0); }, true},
        {"section table beyond the end", [](std::string &b) { Put16(b, PeFixture::PeOffset + 6, 0xFFFF); },
         false},
        {"section data beyond the end", [&](std::string &b) { Put32(b, section + 16, 0x400); }, false},
        {"section offset wraps", [&](std::string &b) { Put32(b, section + 20, 0xFFFFFF00); }, false},
        {"symbols beyond the end", [](std::string &b) { Put32(b, PeFixture::PeOffset + 12, 0x10000); },
         false},
        {"symbol count wraps",
         [](std::string &b) {
             // With the symbol pointer at 0x300 and a count of 0xFFFFFFFF, the table's end passes
             // 32 bits. The reader must reject this rather than let the end wrap to a small value
             // that seems to fit.
             Put32(b, PeFixture::PeOffset + 12, 0x300);
             Put32(b, PeFixture::PeOffset + 16, 0xFFFFFFFF);
         },
         false},
        {"resources outside every section", [&](std::string &b) { Put32(b, dirs + 16, 0x5000); }, true},
        {"resources larger than their section", [&](std::string &b) { Put32(b, dirs + 20, 0x201); }, true},
        {"resource size wraps", [&](std::string &b) { Put32(b, dirs + 20, 0xFFFFFFFF); }, true},
        {"root lists more entries than fit", [&](std::string &b) { Put16(b, rsrc + 12, 0xFFFF); }, true},
        {"no version type", [&](std::string &b) { Put32(b, rsrc + 16, 3); }, true},
        {"version type is a leaf", [&](std::string &b) { Put32(b, rsrc + 20, 0x48); }, true},
        {"name directory outside", [&](std::string &b) { Put32(b, rsrc + 20, 0x8000FFF0); }, true},
        {"name directory is the root", [&](std::string &b) { Put32(b, rsrc + 20, 0x80000000); }, true},
        {"language entry is a directory", [&](std::string &b) { Put32(b, rsrc + 0x44, 0x80000000); }, true},
        {"data entry outside", [&](std::string &b) { Put32(b, rsrc + 0x44, 0x7FFFFFF8); }, true},
        {"data outside every section", [&](std::string &b) { Put32(b, rsrc + 0x48, 0x9000); }, true},
        {"data runs past its section", [&](std::string &b) { Put32(b, rsrc + 0x48, 0x1000 + 0x1F0); }, true},
        {"data too short", [&](std::string &b) { Put32(b, rsrc + 0x4C, 91); }, true},
        {"record length too short", [&](std::string &b) { Put16(b, record, 60); }, true},
        {"no fixed part", [&](std::string &b) { Put16(b, record + 2, 0); }, true},
        {"wrong key", [&](std::string &b) { b[record + 6] = 'X'; }, true},
        {"wrong fixed signature", [&](std::string &b) { b[record + 40] ^= 1; }, true},
    };
    // Every case starts from a fresh copy of the good bytes, so each one tests a single change.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        std::string bytes = good;
        c.Damage(bytes);
        EXPECT_FALSE(VersionOf(bytes));
        EXPECT_EQ(LayoutOf(bytes).has_value(), c.HasLayout);
    }
    // Every shorter file: the section no longer fits.
    for (size_t size = 0; size < good.size(); ++size) {
        // The loop starts at size zero, so an empty stream must also give no version, no layout
        // and no one-file data.
        const std::string cut = good.substr(0, size);
        EXPECT_FALSE(VersionOf(cut)) << size;
        EXPECT_FALSE(LayoutOf(cut)) << size;
        EXPECT_EQ(StateOf(cut), ofNone) << size;
    }
    // Random damage to the headers and the resources must never read outside the bytes given (the
    // fuzz target checks this under AddressSanitizer; here it must at least not crash or hang).
    std::mt19937 random(7);
    // The fixed seed makes the rounds repeatable. Each round overwrites three bytes within the
    // first 0x2C0, and the results are ignored because only finishing without a crash or hang is
    // checked.
    for (int round = 0; round < 20000; ++round) {
        std::string bytes = good;
        for (int n = 0; n < 3; ++n)
            bytes[random() % 0x2C0] = static_cast<char>(random());
        VersionOf(bytes);
        TOneFileTrailer trailer;
        TMemoryInputStream in(bytes);
        FindOneFileData(in, trailer);
    }
}

// For both bitnesses, the one-file setup is the program unchanged, then the setup data, the file
// data and a trailer. The trailer's offsets must match the builder's, and the written file must
// verify alone.
TEST(PeFile, OneFileSetupHoldsTheSetupDataTheFileDataAndATrailer) {
    for (const bool is64 : {false, true}) {
        SCOPED_TRACE(is64 ? "64-bit" : "32-bit");
        const std::string program = PeFixture::Make({is64, 1, 2, true});
        const TBuiltSetup setup = OneFile(program);
        const std::string &bytes = setup.SlFile;
        EXPECT_EQ(bytes.substr(0, program.size()), program);
        EXPECT_EQ(setup.SetupDataOffset, program.size());
        // The file data follows the setup data with no gap. For example, a 1000-byte program and
        // 300 bytes of setup data put the file data at 1300.
        EXPECT_EQ(setup.FileDataOffset, program.size() + setup.SetupData.size());
        EXPECT_EQ(bytes.substr(setup.SetupDataOffset, setup.SetupData.size()), setup.SetupData);
        // The file ends on an 8-byte boundary, so a signature's table follows the trailer directly.
        EXPECT_EQ(bytes.size() % 8, 0u);
        TOneFileTrailer trailer;
        ASSERT_EQ(StateOf(bytes, &trailer), ofFound);
        EXPECT_EQ(trailer.SetupDataOffset, setup.SetupDataOffset);
        EXPECT_EQ(trailer.FileDataOffset, setup.FileDataOffset);
        // Unsigned, the trailer is the file's last OneFileTrailerSize bytes.
        EXPECT_EQ(trailer.TrailerOffset, bytes.size() - OneFileTrailerSize);
        // Locations count from the file data, as in the /SL form.
        const TSetupFileLocationEntry &second = setup.Data.FileLocationEntries[1];
        EXPECT_EQ(second.FirstDisk, 1u);
        // The zlib block marker found at FileDataOffset plus StartOffset shows that StartOffset
        // counts from the file data, not from the start of the file.
        EXPECT_EQ(bytes.substr(setup.FileDataOffset + second.StartOffset, 4),
                  std::string(ZlibBlockMarker, 4));

        TScratchDir dir;
        WriteSetup(setup, {}, dir.Path / "one.exe");
        TVerifySource source;
        source.SingleFile = dir.Path / "one.exe";
        // One result per file in SmallProduct.
        EXPECT_EQ(VerifySetup(source).size(), 2u);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path), {}), 1); // nothing but the file itself
    }
}

// Flipping any appended bit, cutting the file short or extending it must each give ofDamaged. Only
// the program alone, with nothing appended, gives ofNone.
TEST(PeFile, AnyChangeToAOneFileSetupIsDamage) {
    const std::string program = PeFixture::Make({true, 1, 2, true});
    const std::string good = OneFile(program).SlFile;
    ASSERT_EQ(StateOf(good), ofFound);
    // Every byte after the program, changed.
    for (size_t at = program.size(); at < good.size(); ++at) {
        std::string bytes = good;
        bytes[at] ^= 0x01;
        ASSERT_EQ(StateOf(bytes), ofDamaged) << at;
    }
    // Every shorter file that still has something appended.
    for (size_t size = program.size() + 1; size < good.size(); ++size)
        ASSERT_EQ(StateOf(good.substr(0, size)), ofDamaged) << size;
    // Cut back to the program alone, it is a plain program again, which looks for SETUP.0.
    EXPECT_EQ(StateOf(program), ofNone);
    EXPECT_EQ(StateOf(good + "x"), ofDamaged);
    // Zero bytes after the trailer are not taken as padding, unlike the zeros a signing tool puts
    // in front of its table.
    EXPECT_EQ(StateOf(good + std::string(32, '\0')), ofDamaged);
    // A trailer that is right in itself but moved or pointing elsewhere.
    const auto withTrailer = [&](const std::function<void(TOneFileTrailer &)> &change) {
        TOneFileTrailer trailer;
        StateOf(good, &trailer);
        change(trailer);
        return good.substr(0, good.size() - OneFileTrailerSize) + EncodeOneFileTrailer(trailer);
    };
    EXPECT_EQ(StateOf(withTrailer([](TOneFileTrailer &) {})), ofFound);
    // In turn: the setup data moved by 8, empty setup data, file data starting past the trailer,
    // the trailer moved back by 8, and a changed checksum. Each must be ofDamaged.
    EXPECT_EQ(StateOf(withTrailer([](TOneFileTrailer &t) { t.SetupDataOffset += 8; })), ofDamaged);
    EXPECT_EQ(StateOf(withTrailer([](TOneFileTrailer &t) { t.FileDataOffset = t.SetupDataOffset; })),
              ofDamaged);
    EXPECT_EQ(StateOf(withTrailer([](TOneFileTrailer &t) { t.FileDataOffset = t.TrailerOffset + 1; })),
              ofDamaged);
    EXPECT_EQ(StateOf(withTrailer([](TOneFileTrailer &t) { t.TrailerOffset -= 8; })), ofDamaged);
    EXPECT_EQ(StateOf(withTrailer([](TOneFileTrailer &t) { t.DataChecksum ^= 1; })), ofDamaged);
}

// A signed one-file setup is found through its certificate table: the trailer sits just before the
// table rather than at the file's end.
TEST(PeFile, SignedOneFileSetupEndsAtItsCertificateTable) {
    const std::string good = OneFile(PeFixture::Make()).SlFile;
    const std::string signedBytes = PeFixture::Sign(good, 64);
    // No padding: the table starts right after the trailer.
    EXPECT_EQ(signedBytes.size(), good.size() + 64);
    TOneFileTrailer trailer;
    ASSERT_EQ(StateOf(signedBytes, &trailer), ofFound);
    EXPECT_EQ(trailer.TrailerOffset, good.size() - OneFileTrailerSize);
    // A changed certificate is the signature check's business, not ours.
    std::string otherCertificate = signedBytes;
    otherCertificate.back() ^= 1;
    // The last byte lies in the certificate itself, which the one-file check leaves out.
    EXPECT_EQ(StateOf(otherCertificate), ofFound);
    // Bytes behind the table lie outside the signature; a table that runs past the end is cut off.
    EXPECT_EQ(StateOf(signedBytes + "appended"), ofDamaged);
    // Dropping one byte leaves a table whose stated size runs past the end of the file.
    EXPECT_EQ(StateOf(signedBytes.substr(0, signedBytes.size() - 1)), ofDamaged);
    // Data changed under the signature.
    std::string changed = signedBytes;
    // The changed byte lies in the file data, two bytes past its start and before the table, so it
    // must be detected.
    changed[trailer.FileDataOffset + 2] ^= 0x40;
    EXPECT_EQ(StateOf(changed), ofDamaged);
}

// Each unusable stub must make the build throw an Exception whose message contains the given text.
// A stub that is itself a one-file setup is refused because of its appended data.
TEST(PeFile, BuilderTakesOnlyAPlainProgramForAOneFileSetup) {
    const std::string program = PeFixture::Make();
    const struct {
        const char *Name;
        std::string Program;
        const char *Message;
    } cases[] = {
        {"not a program", "MZ not really", "not a Windows program file"},
        {"signed", PeFixture::Sign(program), "signed already"},
        {"appended data", program + "extra", "data appended"},
        {"a one-file setup", OneFile(program).SlFile, "data appended"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            OneFile(c.Program);
            // Reached only if the build returned instead of throwing.
            ADD_FAILURE() << "built";
        } catch (const Exception &e) {
            EXPECT_NE(e.Message.find(c.Message), std::string::npos) << e.Message;
        }
    }
}

// Version numbers come from a program only when the manifest gives neither number. Files that are
// not programs, or that have no version resource, get zeros without failing the build.
TEST(PeFile, BuilderTakesFileVersionsFromProgramsUnlessTheManifestGivesThem) {
    TScratchDir dir;
    std::ofstream(dir.Path / "app64.exe", std::ios::binary)
        << PeFixture::Make({true, 0x00050006, 0x00070008});
    std::ofstream(dir.Path / "lib32.dll", std::ios::binary)
        << PeFixture::Make({false, 0x00010002, 0x00030004});
    std::string noVersion = PeFixture::Make();
    // A resource directory size of zero, written at the same offset as in the damage cases, leaves
    // a program with no version resource.
    Put32(noVersion, PeFixture::DirectoriesOffset(true) + 20, 0);
    std::ofstream(dir.Path / "plain.exe", std::ios::binary) << noVersion;
    // Starts with MZ but is no program, so no version is read and the build must not fail.
    std::ofstream(dir.Path / "text.txt", std::ios::binary) << "MZ but no program";
    const json manifest = json::parse(R"({"FileEntries": [
      {"Source": "app64.exe", "DestName": "a", "Options": ["SharedFile"]},
      {"Source": "lib32.dll", "DestName": "b"},
      {"Source": "app64.exe", "DestName": "c", "FileVersionMS": 9, "FileVersionLS": 10},
      {"Source": "app64.exe", "DestName": "d", "FileVersionLS": 0},
      {"Source": "plain.exe", "DestName": "e"},
      {"Source": "text.txt", "DestName": "f"}]})");
    const std::vector<TSetupFileEntry> files = BuildSetup(manifest, dir.Path).Data.FileEntries;
    // foHasVersionInfo appears only where the builder read the version itself. Entry c gives both
    // numbers and keeps 9 and 10 with no flag. Entry d gives only LS, yet gets 0 and 0 with no
    // flag, so giving either number stops the program from being read.
    const struct {
        uint32_t MS, LS;
        uint16_t Options;
    } expected[] = {
        {0x00050006, 0x00070008, foSharedFile | foHasVersionInfo},
        {0x00010002, 0x00030004, foHasVersionInfo},
        {9, 10, 0}, // the manifest's numbers, and its options
        {0, 0, 0},
        {0, 0, 0},
        {0, 0, 0},
    };
    // An ASSERT, so a wrong count stops the test before files and expected are indexed together.
    ASSERT_EQ(files.size(), std::size(expected));
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(files[i].FileVersionMS, expected[i].MS);
        EXPECT_EQ(files[i].FileVersionLS, expected[i].LS);
        EXPECT_EQ(files[i].Options, expected[i].Options);
    }
}
