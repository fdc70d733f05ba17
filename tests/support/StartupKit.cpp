/*
 * Shared file and process helpers for the startup tests. They provide a scratch folder whose tree
 * is removed when it goes, and whole-file reads and writes that throw on failure. Setups are built
 * by running mksetup.exe from the test binaries folder, and setup data can be split into blocks.
 * Other helpers override TMP and TEMP for an object's lifetime, list a folder, and read a UTF-8
 * file as code page 936 text. Failures are raised as Exception, with the file name or the tool's
 * output in the message.
 */
#include "StartupKit.h"

#include "Driver.h"
#include "TestSupport.h"

#include "common/CmnFunc2.h"
#include "common/Exceptions.h"
#include "common/Handles.h"
#include "common/InstFunc.h"
#include "startup/Struct.h"

#include <windows.h>

TScratchFolder::TScratchFolder() {
    // A unique name under the temp folder; if the folder cannot be created, the constructor
    // throws.
    Dir = RemoveBackslash(GenerateUniqueName(GetTempDir(), ".dir"));
    if (!CreateDirectoryA(Dir.c_str(), nullptr))
        throw Exception("cannot create the scratch folder " + Dir);
}

TScratchFolder::~TScratchFolder() {
    DelTree(Dir, true, true, nullptr, {}, true);
}

// Every backslash-separated part before the last is created as a folder, and one that already
// exists is ignored; the part after the last backslash is only appended. Example: "setup\\"
// creates Dir\setup and returns it, while "a\b.txt" creates Dir\a and returns Dir\a\b.txt.
std::string TScratchFolder::Sub(const std::string &relative) const {
    std::string path = Dir;
    size_t start = 0;
    for (size_t slash; (slash = relative.find('\\', start)) != std::string::npos; start = slash + 1) {
        path += "\\" + relative.substr(start, slash - start);
        CreateDirectoryA(path.c_str(), nullptr);
    }
    const std::string last = relative.substr(start);
    return last.empty() ? path : path + "\\" + last;
}

std::string ReadWholeFile(const std::string &fileName) {
    TFileHandle file(
        CreateFileA(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file)
        throw Exception("cannot open " + fileName);
    // The buffer is sized from the 32-bit file size, and a short read throws.
    std::string bytes(GetFileSize(file.Get(), nullptr), '\0');
    DWORD got = 0;
    if (!ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) ||
        got != bytes.size())
        throw Exception("cannot read " + fileName);
    return bytes;
}

void WriteWholeFile(const std::string &fileName, const std::string &bytes) {
    // CREATE_ALWAYS replaces an existing file, and a failed open throws in the same way as a
    // failed write.
    TFileHandle file(CreateFileA(fileName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    if (!file || !WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size())
        throw Exception("cannot write " + fileName);
}

void CopyTestProgram(const std::string &exeName, const std::string &destDir) {
    const std::string source = TestBinDir() + "\\" + exeName;
    // FALSE lets CopyFileA overwrite a copy that is already in the destination.
    if (!CopyFileA(source.c_str(), (destDir + "\\" + exeName).c_str(), FALSE))
        throw Exception("cannot copy " + source);
}

void MakeSetup(const std::string &manifest, const std::string &outDir, const std::string &options) {
    const std::string manifestFile = outDir + "\\manifest.json";
    WriteWholeFile(manifestFile, manifest);
    BuildSetup(manifestFile, outDir, options);
}

void BuildSetup(const std::string &manifestFile, const std::string &outDir, const std::string &options) {
    std::string output;
    // mksetup's output is kept only so it can go into the exception message when the exit code is
    // nonzero.
    const DWORD code = RunProgram("\"" + TestBinDir() + "\\mksetup.exe\" build \"" + manifestFile + "\" \"" +
                                      outDir + "\" " + options,
                                  output);
    if (code != 0)
        throw Exception("mksetup failed: " + output);
}

void MakeOneFileSetup(const std::string &manifest, const std::string &workDir, const std::string &program,
                      const std::string &outFile) {
    const std::string manifestFile = workDir + "\\manifest.json";
    WriteWholeFile(manifestFile, manifest);
    std::string output;
    const DWORD code = RunProgram("\"" + TestBinDir() + "\\mksetup.exe\" build \"" + manifestFile +
                                      "\" --single-file \"" + outFile + "\" --setup-exe \"" + program + "\"",
                                  output);
    if (code != 0)
        throw Exception("mksetup failed: " + output);
}

std::string DemoManifestFile() {
    const std::string bin = TestBinDir();
    // demo-src sits beside the test binaries folder, inside the part of the path before its last
    // backslash.
    return bin.substr(0, bin.find_last_of('\\')) + "\\demo-src\\demo.json";
}

std::vector<TBlockPlace> SetupBlocks(const std::string &setupData, size_t start) {
    std::vector<TBlockPlace> blocks;
    // Blocks start right after the signature. Each has a 16-byte header whose second LE32 word is
    // its payload size, or 0xFFFFFFFF to take the size from the third word; e.g. a word of 100
    // gives a 116-byte block. The walk stops when fewer than 16 bytes remain or a block would run
    // past the end.
    for (size_t offset = start + sizeof(SetupSignature); offset + 16 <= setupData.size();) {
        const auto *p = reinterpret_cast<const uint8_t *>(setupData.data() + offset);
        const uint32_t packed = GetLE32(p + 4);
        const size_t size = 16 + (packed == 0xFFFFFFFF ? GetLE32(p + 8) : packed);
        if (offset + size > setupData.size())
            break;
        blocks.push_back({offset, size});
        offset += size;
    }
    return blocks;
}

TTempDirOverride::TTempDirOverride(const std::string &dir) {
    // An empty value counts as unset, so the destructor then deletes the variable instead of
    // restoring an empty one.
    HadTmp = !(OldTmp = GetEnv("TMP")).empty();
    HadTemp = !(OldTemp = GetEnv("TEMP")).empty();
    SetEnvironmentVariableA("TMP", dir.c_str());
    SetEnvironmentVariableA("TEMP", dir.c_str());
}

TTempDirOverride::~TTempDirOverride() {
    SetEnvironmentVariableA("TMP", HadTmp ? OldTmp.c_str() : nullptr);
    SetEnvironmentVariableA("TEMP", HadTemp ? OldTemp.c_str() : nullptr);
}

std::vector<std::string> FolderEntries(const std::string &dir) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    TFindHandle find(FindFirstFileA((dir + "\\*").c_str(), &data));
    if (!find)
        return names;
    do {
        const std::string name = data.cFileName;
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileA(find.Get(), &data));
    return names;
}

std::string ReadUtf8File(const std::string &fileName) {
    // A missing file and an empty file both give an empty string; bytes that are not valid UTF-8
    // give "<not UTF-8>".
    if (GetFileAttributesA(fileName.c_str()) == INVALID_FILE_ATTRIBUTES)
        return "";
    const std::string utf8 = ReadWholeFile(fileName);
    if (utf8.empty())
        return "";
    const int wideLength = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                               static_cast<int>(utf8.size()), nullptr, 0);
    if (wideLength <= 0)
        return "<not UTF-8>";
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), wideLength);
    // The output buffer allows two bytes per UTF-16 unit. The string is then cut to the length
    // WideCharToMultiByte reports, which is empty if the conversion returns 0.
    std::string text(wide.size() * 2, '\0');
    text.resize(WideCharToMultiByte(936, 0, wide.data(), wideLength, text.data(),
                                    static_cast<int>(text.size()), nullptr, nullptr));
    return text;
}
