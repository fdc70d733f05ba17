#pragma once
// The records of the setup data file SETUP.0 and the signatures of the files that carry it.
// Every record is stored as its texts (a 4-byte length and the bytes each) followed by a packed
// fixed part; each record type knows its text count, its fixed-part size and how to move its fixed
// fields to and from those bytes (little-endian, no alignment gaps).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// First 8 bytes of the setup data (at offset 0 of SETUP.0, or at the setup-data offset of the /SL file).
inline constexpr char SetupSignature[8] = {'i', '1', '1', '1', '-', '3', '2', '\x1A'};
// First 8 bytes of every disk slice file SETUP.1, SETUP.2, ...; a 32-bit file size follows.
inline constexpr char SliceSignature[8] = {'i', 'd', 's', 'k', 'a', '3', '2', '\x1A'};
inline constexpr uint32_t SliceHeaderSize = 12;
// Marks the start of one file's data in a slice; a bare zlib stream follows.
inline constexpr char ZlibBlockMarker[4] = {'z', 'l', 'b', '\x1A'};

// TSetupHeader.Options
enum : uint16_t {
    hoUninstallable = 0x0002,
    hoHasAppDir = 0x0004,
    hoDisableDirPage = 0x0008,
    hoNoDirExistsWarning = 0x0010,
    hoDisableGroupPage = 0x0020,
    hoAllowNoIcons = 0x0040,
    hoRestartAlways = 0x0080,
    hoSolidBackground = 0x0100,
    hoAlwaysUninstallIcon = 0x0200,
    hoReplaceUninstallKey = 0x0400,
};

// TSetupDirEntry.Options
enum : uint8_t {
    doNeverUninstall = 0x01,
    doDeleteAfterInstall = 0x02,
    doUninstallAlways = 0x04,
};

// TSetupFileEntry.CopyMode
enum : uint8_t {
    cmCopyNormal = 0,
    cmCopyIfAbsent = 1,
    cmCopyAlways = 2,
    cmCopyKeepNewer = 3,
};

// TSetupFileEntry.Options
enum : uint16_t {
    foConfirmOverwrite = 0x0001,
    foNeverUninstall = 0x0002,
    foReplaceOnRestart = 0x0004,
    foDeleteAfterInstall = 0x0008,
    foRegisterServer = 0x0010,
    foSharedFile = 0x0020,
    foIsReadme = 0x0040,
    foIsUninstaller = 0x0080,
    foCompareTimestamps = 0x0100,
    foHasVersionInfo = 0x0400,
};

// TSetupIconEntry.Options
enum : uint8_t {
    ioNeverUninstall = 0x01,
    ioRunMinimized = 0x02,
    ioOnlyIfTargetExists = 0x04,
};

// TSetupIniEntry.Options
enum : uint8_t {
    inoCreateKeyIfAbsent = 0x01,
    inoUninstallDeleteKey = 0x02,
    inoUninstallDeleteSection = 0x04,
    inoUninstallDeleteSectionIfEmpty = 0x08,
    inoHasValue = 0x10,
};

// TSetupRegistryEntry.ValueType
enum : uint8_t {
    vtNone = 0,
    vtString = 1,
    vtExpandString = 2,
    vtDWord = 3,
    vtBinary = 4,
};

// TSetupRegistryEntry.Options
enum : uint8_t {
    roCreateValueIfAbsent = 0x01,
    roUninstallDeleteValue = 0x02,
    roUninstallClearValue = 0x04,
    roUninstallDeleteKey = 0x08,
    roUninstallDeleteKeyIfEmpty = 0x10,
};

// TSetupDeleteEntry.DeleteKind
enum : uint8_t {
    dkDeleteFiles = 0,
    dkDeleteFilesAndSubdirs = 1,
    dkDeleteDirIfEmpty = 2,
};

// TSetupRunEntry.Options
enum : uint8_t {
    rnNoWait = 0x01,
};

struct TSetupHeader {
    static constexpr int TextCount = 6;
    static constexpr size_t FixedSize = 62;

    std::string AppName;
    std::string AppDisplayName;
    std::string CornerText;
    std::string DefaultDir;
    std::string DefaultGroup;
    std::string UninstallIconTitle;

    uint32_t DirEntryCount = 0;
    uint32_t FileEntryCount = 0;
    uint32_t IconEntryCount = 0;
    uint32_t IniEntryCount = 0;
    uint32_t RegistryEntryCount = 0;
    uint32_t InstallDeleteEntryCount = 0;
    uint32_t UninstallDeleteEntryCount = 0;
    uint32_t RunEntryCount = 0;
    uint32_t UninstallRunEntryCount = 0;
    uint32_t LicenseTextSize = 0;
    uint32_t InfoBeforeTextSize = 0;
    uint32_t InfoAfterTextSize = 0;
    uint32_t MinVersion = 0;
    uint32_t LimitVersion = 0;
    uint32_t BackgroundColor = 0;
    uint16_t Options = 0;

    std::array<std::string *, TextCount> Texts() {
        return {&AppName, &AppDisplayName, &CornerText, &DefaultDir, &DefaultGroup, &UninstallIconTitle};
    }
    std::array<const std::string *, TextCount> Texts() const {
        return {&AppName, &AppDisplayName, &CornerText, &DefaultDir, &DefaultGroup, &UninstallIconTitle};
    }
    void DecodeFixed(const uint8_t *p);
    void EncodeFixed(uint8_t *p) const;
};

struct TSetupDirEntry {
    static constexpr int TextCount = 1;
    static constexpr size_t FixedSize = 9;

    std::string DirName;
    uint32_t MinVersion = 0;
    uint32_t LimitVersion = 0;
    uint8_t Options = 0;

    std::array<std::string *, TextCount> Texts() { return {&DirName}; }
    std::array<const std::string *, TextCount> Texts() const { return {&DirName}; }
    void DecodeFixed(const uint8_t *p);
    void EncodeFixed(uint8_t *p) const;
};

struct TSetupFileEntry {
    static constexpr int TextCount = 2;
    static constexpr size_t FixedSize = 43;

    std::string DestName;
    std::string FontName;
    uint32_t MinVersion = 0;
    uint32_t LimitVersion = 0;
    uint64_t Timestamp = 0; // a FILETIME in local time (100 ns units since 1601), low half first in the file
    uint32_t FileVersionMS = 0;
    uint32_t FileVersionLS = 0;
    uint32_t ExpandedSize = 0;
    uint32_t CompressedSize = 0;
    uint32_t ContentChecksum = 0;
    uint32_t Attributes = 0;
    uint8_t CopyMode = cmCopyNormal;
    uint16_t Options = 0;

    std::array<std::string *, TextCount> Texts() { return {&DestName, &FontName}; }
    std::array<const std::string *, TextCount> Texts() const { return {&DestName, &FontName}; }
    void DecodeFixed(const uint8_t *p);
    void EncodeFixed(uint8_t *p) const;
};

struct TSetupFileLocationEntry {
    static constexpr int TextCount = 0;
    static constexpr size_t FixedSize = 12;

    uint32_t FirstDisk = 0;
    uint32_t LastDisk = 0;
    uint32_t StartOffset = 0;

    std::array<std::string *, TextCount> Texts() { return {}; }
    std::array<const std::string *, TextCount> Texts() const { return {}; }
    void DecodeFixed(const uint8_t *p);
    void EncodeFixed(uint8_t *p) const;
};

struct TSetupIconEntry {
    static constexpr int TextCount = 5;
    static constexpr size_t FixedSize = 13;

    std::string IconName;
    std::string TargetFile;
    std::string Parameters;
    std::string WorkingDir;
    std::string IconFile;
    uint32_t MinVersion = 0;
    uint32_t LimitVersion = 0;
    int32_t IconIndex = 0;
    uint8_t Options = 0;

    std::array<std::string *, TextCount> Texts() {
        return {&IconName, &TargetFile, &Parameters, &WorkingDir, &IconFile};
    }
    std::array<const std::string *, TextCount> Texts() const {
        return {&IconName, &TargetFile, &Parameters, &WorkingDir, &IconFile};
    }
    void DecodeFixed(const uint8_t *p);
    void EncodeFixed(uint8_t *p) const;
};

struct TSetupIniEntry {
    static constexpr int TextCount = 4;
    static constexpr size_t FixedSize = 9;

    std::string IniFile;
    std::string Section;
    std::string Key;
    std::string Value;
    uint32_t MinVersion = 0;
    uint32_t LimitVersion = 0;
    uint8_t Options = 0;

    std::array<std::string *, TextCount> Texts() { return {&IniFile, &Section, &Key, &Value}; }
    std::array<const std::string *, TextCount> Texts() const { return {&IniFile, &Section, &Key, &Value}; }
    void DecodeFixed(const uint8_t *p);
    void EncodeFixed(uint8_t *p) const;
};

struct TSetupRegistryEntry {
    static constexpr int TextCount = 3;
    static constexpr size_t FixedSize = 14;

    std::string Subkey;
    std::string ValueName;
    std::string
        ValueData; // text for vtString/vtExpandString; raw bytes for vtDWord (4, little-endian) and vtBinary
    uint32_t MinVersion = 0;
    uint32_t LimitVersion = 0;
    uint32_t RootKey =
        0; // 0x80000000 HKEY_CLASSES_ROOT, 0x80000001 HKEY_CURRENT_USER, 0x80000002 HKEY_LOCAL_MACHINE
    uint8_t ValueType = vtNone;
    uint8_t Options = 0;

    std::array<std::string *, TextCount> Texts() { return {&Subkey, &ValueName, &ValueData}; }
    std::array<const std::string *, TextCount> Texts() const { return {&Subkey, &ValueName, &ValueData}; }
    void DecodeFixed(const uint8_t *p);
    void EncodeFixed(uint8_t *p) const;
};

// Used by both deletion lists (at install time and at uninstall time).
struct TSetupDeleteEntry {
    static constexpr int TextCount = 1;
    static constexpr size_t FixedSize = 9;

    std::string DeletePath;
    uint32_t MinVersion = 0;
    uint32_t LimitVersion = 0;
    uint8_t DeleteKind = dkDeleteFiles;

    std::array<std::string *, TextCount> Texts() { return {&DeletePath}; }
    std::array<const std::string *, TextCount> Texts() const { return {&DeletePath}; }
    void DecodeFixed(const uint8_t *p);
    void EncodeFixed(uint8_t *p) const;
};

// Used by both run lists (after installation and at uninstall).
struct TSetupRunEntry {
    static constexpr int TextCount = 3;
    static constexpr size_t FixedSize = 9;

    std::string Filename;
    std::string Parameters;
    std::string WorkingDir;
    uint32_t MinVersion = 0;
    uint32_t LimitVersion = 0;
    uint8_t Options = 0;

    std::array<std::string *, TextCount> Texts() { return {&Filename, &Parameters, &WorkingDir}; }
    std::array<const std::string *, TextCount> Texts() const { return {&Filename, &Parameters, &WorkingDir}; }
    void DecodeFixed(const uint8_t *p);
    void EncodeFixed(uint8_t *p) const;
};

// Everything SETUP.0 holds, as the reader produces it. The three texts are empty when their size in
// the header is 0 (a text block is never read then). FileLocationEntries[i] belongs to FileEntries[i].
struct TSetupData {
    TSetupHeader Header;
    std::string LicenseText;
    std::string InfoBeforeText;
    std::string InfoAfterText;
    std::vector<TSetupDirEntry> DirEntries;
    std::vector<TSetupFileEntry> FileEntries;
    std::vector<TSetupFileLocationEntry> FileLocationEntries;
    std::vector<TSetupIconEntry> IconEntries;
    std::vector<TSetupIniEntry> IniEntries;
    std::vector<TSetupRegistryEntry> RegistryEntries;
    std::vector<TSetupDeleteEntry> InstallDeleteEntries;
    std::vector<TSetupDeleteEntry> UninstallDeleteEntries;
    std::vector<TSetupRunEntry> RunEntries;
    std::vector<TSetupRunEntry> UninstallRunEntries;
};

// Little-endian access to packed fields.
inline uint16_t GetLE16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t GetLE32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t GetLE64(const uint8_t *p) {
    return GetLE32(p) | static_cast<uint64_t>(GetLE32(p + 4)) << 32;
}
inline void PutLE16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLE32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutLE64(uint8_t *p, uint64_t v) {
    PutLE32(p, static_cast<uint32_t>(v));
    PutLE32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Encodes one record (texts, then fixed part) as the bytes of its block; the builder's side.
template <typename TRecord> std::string EncodeRecord(const TRecord &record) {
    std::string bytes;
    for (const std::string *text : record.Texts()) {
        uint8_t length[4];
        PutLE32(length, static_cast<uint32_t>(text->size()));
        bytes.append(reinterpret_cast<const char *>(length), 4);
        bytes += *text;
    }
    uint8_t fixed[TRecord::FixedSize];
    record.EncodeFixed(fixed);
    bytes.append(reinterpret_cast<const char *>(fixed), sizeof fixed);
    return bytes;
}
