#pragma once
// What the start-up tests need around the program under test: scratch folders, setups made with the
// builder (mksetup.exe, built beside the tests), damaged copies of them, and Wine's per-program
// Windows version.
#include "CommonTestSupport.h"

#include <cstdint>
#include <string>
#include <vector>

// A folder of its own under the system's temporary folder; removed with everything in it at the end.
class TScratchFolder {
public:
    TScratchFolder();
    TScratchFolder(const TScratchFolder &) = delete;
    TScratchFolder &operator=(const TScratchFolder &) = delete;
    ~TScratchFolder();

    const std::string &Path() const { return Dir; }
    // Path of an item inside; sub folders named on the way are created.
    std::string Sub(const std::string &relative) const;

private:
    std::string Dir;
};

std::string ReadWholeFile(const std::string &fileName);
// A UTF-8 text file (an install log) in code page 936, as the tests' own texts are compiled;
// "" when there is no such file, "<not UTF-8>" when it is not valid UTF-8.
std::string ReadUtf8File(const std::string &fileName);
void WriteWholeFile(const std::string &fileName, const std::string &bytes);
void CopyTestProgram(const std::string &exeName, const std::string &destDir);

// Writes the manifest (JSON, ASCII) into outDir and builds the setup there with mksetup.exe;
// options are appended to the command line (e.g. "--sl FILE --setup-offset 100 --file-offset 0").
// Raises with the builder's output when it fails.
void MakeSetup(const std::string &manifest, const std::string &outDir, const std::string &options = "");
// The same from a manifest file, whose relative sources are found beside it.
void BuildSetup(const std::string &manifestFile, const std::string &outDir, const std::string &options = "");
// The demo product's manifest as the build staged it, with its programs beside it (demo-src\demo.json).
std::string DemoManifestFile();
// Writes the manifest into workDir and builds a one-file setup outFile there from the program
// (Setup.exe, or a probe of the start-up) with mksetup.exe.
void MakeOneFileSetup(const std::string &manifest, const std::string &workDir, const std::string &program,
                      const std::string &outFile);

// Where each framed block of the setup data lies (signature at start), in file order.
struct TBlockPlace {
    size_t Offset;
    size_t Size; // framing included
};
std::vector<TBlockPlace> SetupBlocks(const std::string &setupData, size_t start = 0);

// Makes Wine report the given Windows version to programs of that file name started while the object
// lives; an empty version changes nothing.
using TWineVersionOverride = CommonTest::TAppVersion;

// Points TMP and TEMP of this process, and so of the programs it starts, at a folder while the
// object lives.
class TTempDirOverride {
public:
    explicit TTempDirOverride(const std::string &dir);
    TTempDirOverride(const TTempDirOverride &) = delete;
    TTempDirOverride &operator=(const TTempDirOverride &) = delete;
    ~TTempDirOverride();

private:
    std::string OldTmp, OldTemp;
    bool HadTmp, HadTemp;
};

// Names of the entries in a folder ("." and ".." left out).
std::vector<std::string> FolderEntries(const std::string &dir);
