#pragma once
// mksetup: writes setup data (SETUP.0) and disk slices (SETUP.1, SETUP.2, ...) from a JSON manifest,
// shows what a setup data file holds, and checks a built setup. The command-line program is a thin
// shell over these functions, so tests can build setups in memory and damage chosen bytes.
#include "startup/Decompress.h"
#include "startup/Struct.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Texts: the manifest is UTF-8, the setup data holds code page 936.
std::string Utf8ToCodePage936(const std::string &text);
// Bytes that are not valid code page 936 come out as \xNN, so a damaged text can still be shown.
std::string CodePage936ToUtf8(const std::string &text);

// One block of SETUP.0: the 16 framing bytes and the data (a zlib stream, or the raw data when stored).
std::string EncodeBlock(const std::string &data, bool stored);
// A block with framing fields of the caller's choice around any payload; BlockChecksum is computed
// from them. Tests use it to make damaged blocks.
std::string EncodeBlockRaw(uint32_t packedSize, uint32_t unpackedSize, uint32_t dataChecksum,
                           const std::string &payload);
// A zlib-format stream (32 KB window, best compression) of data.
std::string CompressZlib(const std::string &data);
uint32_t Adler32Of(const std::string &data);

struct TBuildOptions {
    uint32_t SliceSize = 0; // largest slice file in bytes, header included; 0 = no limit
    bool SlForm = false;    // one file holding the setup data and (unless FileDataOffset is 0) the file data
    uint32_t SetupDataOffset = 0;
    uint32_t FileDataOffset = 0; // 0: the file data goes to the disk slices
    // The one-file form: the bytes of Setup.exe, to which the setup data, the file data and a trailer
    // are appended (SlForm and the offsets are then not used).
    std::string SingleFileStub;
};

// Where one block lies inside the setup data, for tests that damage it.
struct TBlockSpan {
    std::string Name; // "Header", "LicenseText", "DirEntries[0]", "FileLocationEntries[2]", ...
    size_t Offset;    // from the signature
    size_t Size;      // framing included
};

struct TBuiltSetup {
    TSetupData Data;                 // exactly what was encoded
    std::string SetupData;           // signature and blocks: the contents of SETUP.0
    std::vector<TBlockSpan> Blocks;  // in file order
    std::vector<std::string> Slices; // contents of SETUP.1, SETUP.2, ...
    std::string SlFile;              // the /SL form or the one-file setup: the whole file
    uint32_t SetupDataOffset = 0;    // where the setup data lies in SlFile
    uint32_t FileDataOffset = 0;     // where the file data begins in SlFile (0: in the slices)
};

// Builds from a parsed manifest; source file names are relative to baseDir.
TBuiltSetup BuildSetup(const nlohmann::json &manifest, const std::filesystem::path &baseDir,
                       const TBuildOptions &options = {});
// Reads the manifest file (UTF-8 JSON) and builds from it.
TBuiltSetup BuildSetupFromFile(const std::filesystem::path &manifestFile, const TBuildOptions &options = {});
// Writes SETUP.0 and the slices into outDir (removing stale slices of an earlier build), or in the
// /SL form the file slFile (and the slices into outDir when the file data goes to slices). A one-file
// setup is written to slFile alone; outDir may then be empty.
void WriteSetup(const TBuiltSetup &setup, const std::filesystem::path &outDir,
                const std::filesystem::path &slFile = {});

// The setup data as JSON with the format's field names, texts in UTF-8.
nlohmann::ordered_json DumpSetupData(const TSetupData &data);

// Where verify finds the setup data and the file data.
struct TVerifySource {
    std::filesystem::path Dir;    // holds SETUP.0 (unless SlFile is set) and the slices
    std::filesystem::path SlFile; // the /SL form
    uint32_t SetupDataOffset = 0;
    uint32_t FileDataOffset = 0;
    std::filesystem::path SingleFile; // a one-file setup: the offsets come from its trailer
};
// Reads the setup data and every file's data from the slices, checking slice headers, markers, sizes
// and checksums. Raises Exception naming the first fault; returns one line per file on success.
std::vector<std::string> VerifySetup(const TVerifySource &source);

// Reads a whole file into memory; raises Exception naming the file when that fails.
std::string ReadFileBytes(const std::filesystem::path &file);
