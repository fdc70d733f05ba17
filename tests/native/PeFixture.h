#pragma once
// A small Windows program file made byte by byte, for the builder's tests: DOS and PE headers
// (32- or 64-bit), one section .rsrc holding a version resource (type 16, name 1, language 0x0804),
// and optionally a COFF symbol table with its texts after the section, as linkers leave it.
#include "startup/Struct.h"

#include <cstring>
#include <string>

namespace PeFixture {

inline constexpr size_t PeOffset = 0x40;
inline constexpr size_t OptionalOffset = PeOffset + 24;
inline constexpr size_t ResourceRaw = 0x200;
inline constexpr uint32_t ResourceRva = 0x1000;
inline constexpr size_t VersionRecordAt = ResourceRaw + 0x58; // the VS_VERSIONINFO record
inline constexpr size_t ImageSize = 0x400;                    // headers and the section
inline constexpr size_t SymbolsSize = 2 * 18 + 4 + 5;         // two symbols, then the texts

struct TOptions {
    bool Is64 = true;
    uint32_t VersionMS = 0x00020003;
    uint32_t VersionLS = 0x00040005;
    bool Symbols = false;
};

inline size_t OptionalSize(bool is64) {
    return is64 ? 240 : 224;
}
inline size_t DirectoriesOffset(bool is64) {
    return OptionalOffset + (is64 ? 112 : 96);
}
inline size_t SectionTableOffset(bool is64) {
    return OptionalOffset + OptionalSize(is64);
}

inline std::string Make(const TOptions &options = {}) {
    std::string bytes(ImageSize, '\0');
    auto *p = reinterpret_cast<uint8_t *>(bytes.data());
    p[0] = 'M';
    p[1] = 'Z';
    PutLE32(p + 0x3C, PeOffset);
    std::memcpy(p + PeOffset, "PE\0\0", 4);
    uint8_t *coff = p + PeOffset + 4;
    PutLE16(coff, options.Is64 ? 0x8664 : 0x014C);
    PutLE16(coff + 2, 1);
    PutLE16(coff + 16, static_cast<uint16_t>(OptionalSize(options.Is64)));
    PutLE16(coff + 18, 0x0102);
    uint8_t *optional = p + OptionalOffset;
    PutLE16(optional, options.Is64 ? 0x20B : 0x10B);
    PutLE32(optional + 32, 0x1000); // section alignment
    PutLE32(optional + 36, 0x200);  // file alignment
    PutLE32(optional + 56, 0x2000); // image size
    PutLE32(optional + 60, 0x200);  // headers size
    PutLE32(optional + (options.Is64 ? 108 : 92), 16);

    // The resource tree: three one-entry directories, the data entry, the version record.
    uint8_t *r = p + ResourceRaw;
    const auto directory = [&](size_t at, uint32_t id, uint32_t target) {
        PutLE16(r + at + 14, 1);
        PutLE32(r + at + 16, id);
        PutLE32(r + at + 20, target);
    };
    directory(0x00, 16, 0x80000018);
    directory(0x18, 1, 0x80000030);
    directory(0x30, 0x0804, 0x48);
    const uint32_t recordSize = 92;
    PutLE32(r + 0x48, ResourceRva + 0x58);
    PutLE32(r + 0x4C, recordSize);
    uint8_t *record = p + VersionRecordAt;
    PutLE16(record, recordSize);
    PutLE16(record + 2, 52);
    const char key[] = "VS_VERSION_INFO";
    for (size_t i = 0; i < sizeof key; ++i)
        PutLE16(record + 6 + 2 * i, static_cast<uint8_t>(key[i]));
    PutLE32(record + 40, 0xFEEF04BD);
    PutLE32(record + 44, 0x00010000);
    PutLE32(record + 48, options.VersionMS);
    PutLE32(record + 52, options.VersionLS);
    const uint32_t resourceSize = 0x58 + recordSize;
    PutLE32(p + DirectoriesOffset(options.Is64) + 2 * 8, ResourceRva);
    PutLE32(p + DirectoriesOffset(options.Is64) + 2 * 8 + 4, resourceSize);

    uint8_t *section = p + SectionTableOffset(options.Is64);
    std::memcpy(section, ".rsrc", 5);
    PutLE32(section + 8, resourceSize);
    PutLE32(section + 12, ResourceRva);
    PutLE32(section + 16, 0x200);
    PutLE32(section + 20, ResourceRaw);

    if (options.Symbols) {
        PutLE32(coff + 8, ImageSize);
        PutLE32(coff + 12, 2);
        std::string symbols(SymbolsSize, '\0');
        PutLE32(reinterpret_cast<uint8_t *>(symbols.data()) + 36, 9);
        symbols.replace(40, 5, "abcde");
        bytes += symbols;
    }
    return bytes;
}

// Puts a certificate table of size bytes at the end, as a signing tool does: zero bytes up to an
// 8-byte boundary first, then the table, recorded in the security directory.
inline std::string Sign(std::string bytes, size_t size = 24, bool is64 = true) {
    bytes.resize((bytes.size() + 7) / 8 * 8, '\0');
    auto *directory = reinterpret_cast<uint8_t *>(bytes.data()) + DirectoriesOffset(is64) + 4 * 8;
    PutLE32(directory, static_cast<uint32_t>(bytes.size()));
    PutLE32(directory + 4, static_cast<uint32_t>(size));
    return bytes + std::string(size, '\x5A');
}

} // namespace PeFixture
