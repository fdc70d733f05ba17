/*
 * Parses a Windows executable's headers to find where the image ends, where a signature's
 * certificate table lies and where the version resource lies, and checks setup data appended to
 * the image. ReadHeaders reads the DOS, COFF and optional headers and the section table;
 * ReadPeLayout and ReadPeFileVersion build on it, the latter walking the resource tree through
 * RvaToOffset and TResourceTree. FindOneFileData treats the bytes between the image end and the
 * certificate table, or the file end, as appended data. That data must end in a trailer laid out
 * as EncodeOneFileTrailer writes it, and its checksum is verified with Crc32Of. Header reads go
 * through ReadAt's bounds check, so a truncated or inconsistent file yields nullopt or ofDamaged.
 */
#include "startup/PeFile.h"

#include "startup/Struct.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Size of one COFF symbol-table record; the symbol texts follow the last record.
constexpr uint32_t SymbolSize = 18;
constexpr uint32_t SectionHeaderSize = 40;
// Indices into the optional header's data directories: 2 is the resource table and 4 the
// certificate table, whose address is a file offset rather than a relative virtual address.
constexpr uint32_t DirResource = 2;
constexpr uint32_t DirSecurity = 4;
// The resource type id of version information.
constexpr uint32_t ResourceVersion = 16;
// Set in a resource entry's offset word when the entry points to a further directory rather than
// to a data entry.
constexpr uint32_t SubdirectoryBit = 0x80000000;
constexpr uint32_t FixedFileInfoSignature = 0xFEEF04BD;

// Reads exactly count bytes at offset when the file holds them; false otherwise.
bool ReadAt(TInputStream &f, uint64_t offset, void *buffer, size_t count) {
    const uint64_t size = f.Size();
    // Compares against the remaining size instead of adding offset and count, so a huge offset
    // cannot wrap around; a short read also fails.
    if (offset > size || size - offset < count)
        return false;
    f.Seek(offset);
    return f.Read(buffer, count) == count;
}

// The three section-header fields needed to map relative virtual addresses to file offsets.
struct TSection {
    uint32_t VirtualAddress;
    uint32_t RawSize;
    uint32_t RawOffset;
};

// What ReadHeaders gathers: the layout returned by ReadPeLayout, plus the sections and resource
// directory that ReadPeFileVersion needs.
struct TPeHeaders {
    TPeLayout Layout;
    std::vector<TSection> Sections;
    uint32_t ResourceRva = 0;
    uint32_t ResourceSize = 0;
};

std::optional<TPeHeaders> ReadHeaders(TInputStream &f) {
    uint8_t dos[64];
    if (!ReadAt(f, 0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z')
        return std::nullopt;
    // The offset of the "PE" signature sits at 0x3C in the DOS header.
    const uint64_t peOffset = GetLE32(dos + 0x3C);
    // Four signature bytes followed by the 20-byte COFF file header.
    uint8_t coff[24];
    if (!ReadAt(f, peOffset, coff, sizeof coff) || std::memcmp(coff, "PE\0\0", 4) != 0)
        return std::nullopt;
    const uint32_t sectionCount = GetLE16(coff + 6);
    const uint64_t symbolTable = GetLE32(coff + 12);
    const uint64_t symbolCount = GetLE32(coff + 16);
    const uint32_t optionalSize = GetLE16(coff + 20);

    const uint64_t optionalStart = peOffset + sizeof coff;
    std::vector<uint8_t> optional(optionalSize);
    // At least the two-byte magic must be present and readable.
    if (optionalSize < 2 || !ReadAt(f, optionalStart, optional.data(), optional.size()))
        return std::nullopt;
    TPeHeaders pe;
    const uint16_t magic = GetLE16(optional.data());
    if (magic != 0x10B && magic != 0x20B)
        return std::nullopt;
    pe.Layout.Is64 = magic == 0x20B;
    // The two formats differ in the width of a few fields before the data directories.
    const size_t countAt = pe.Layout.Is64 ? 108 : 92;
    // NumberOfRvaAndSizes sits at 92, or at 108 in the 64-bit format, and the directories follow
    // its 4 bytes.
    const size_t directoriesAt = countAt + 4;
    if (optionalSize < directoriesAt)
        return std::nullopt;
    // SizeOfHeaders, at offset 60 in both formats.
    const uint64_t headersSize = GetLE32(&optional[60]);
    // The declared count is capped by what fits in the optional header: a 224-byte 32-bit header
    // leaves room for (224 - 96) / 8 = 16 entries.
    const uint32_t directoryCount = std::min<uint32_t>(
        GetLE32(&optional[countAt]), static_cast<uint32_t>((optionalSize - directoriesAt) / 8));
    // A directory beyond the count reads as address and size zero.
    const auto directory = [&](uint32_t index, uint32_t &address, uint32_t &size) {
        address = size = 0;
        if (index < directoryCount) {
            address = GetLE32(&optional[directoriesAt + 8 * index]);
            size = GetLE32(&optional[directoriesAt + 8 * index + 4]);
        }
    };
    directory(DirResource, pe.ResourceRva, pe.ResourceSize);
    uint32_t certificateOffset, certificateSize;
    directory(DirSecurity, certificateOffset, certificateSize);
    pe.Layout.CertificateOffset = certificateOffset;
    pe.Layout.CertificateSize = certificateSize;

    const uint64_t tableStart = optionalStart + optionalSize;
    std::vector<uint8_t> table(static_cast<size_t>(sectionCount) * SectionHeaderSize);
    if (!ReadAt(f, tableStart, table.data(), table.size()))
        return std::nullopt;
    // The image end starts at the larger of the declared header size and the end of the section
    // table; each section's raw data may push it further.
    uint64_t end = std::max(headersSize, tableStart + table.size());
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const uint8_t *h = &table[i * SectionHeaderSize];
        // VirtualAddress, SizeOfRawData and PointerToRawData of a section header.
        const TSection section{GetLE32(h + 12), GetLE32(h + 16), GetLE32(h + 20)};
        // A section with no raw data occupies no bytes of the file.
        if (section.RawSize != 0)
            end = std::max(end, static_cast<uint64_t>(section.RawOffset) + section.RawSize);
        pe.Sections.push_back(section);
    }
    // Programs linked with symbols carry a COFF symbol table and its texts after the sections.
    if (symbolTable != 0) {
        // With a table at 0x5000 holding 10 symbols, the texts start at 0x5000 + 10 * 18 = 0x50B4.
        const uint64_t textsStart = symbolTable + symbolCount * SymbolSize;
        uint8_t textsSize[4];
        if (!ReadAt(f, textsStart, textsSize, sizeof textsSize))
            return std::nullopt;
        // The texts begin with their own length, which counts those 4 bytes; a smaller value still
        // covers the length word.
        end = std::max(end, textsStart + std::max<uint32_t>(GetLE32(textsSize), sizeof textsSize));
    }
    // An image that claims more bytes than the file has is rejected.
    if (end > f.Size())
        return std::nullopt;
    pe.Layout.ImageEnd = end;
    return pe;
}

// The file offset of length bytes at a relative virtual address, when one section's data holds them.
std::optional<uint64_t> RvaToOffset(const std::vector<TSection> &sections, uint32_t rva, uint32_t length) {
    for (const TSection &s : sections)
        if (rva >= s.VirtualAddress && rva - s.VirtualAddress < s.RawSize) {
            const uint32_t into = rva - s.VirtualAddress;
            if (s.RawSize - into < length)
                return std::nullopt;
            return static_cast<uint64_t>(s.RawOffset) + into;
        }
    return std::nullopt;
}

// The resource tree: every offset in it counts from its start and must stay inside it.
struct TResourceTree {
    TInputStream &F;
    uint64_t Base;
    uint32_t Size;

    // The name-or-id and offset words of the directory's entry with that id, or of its first entry.
    std::optional<std::pair<uint32_t, uint32_t>> Find(uint32_t dir, std::optional<uint32_t> id) const {
        uint8_t head[16];
        // A directory is a 16-byte header followed by 8-byte entries, and its offset must leave
        // room for the header inside the tree.
        if (dir > Size || Size - dir < sizeof head || !ReadAt(F, Base + dir, head, sizeof head))
            return std::nullopt;
        // Named entries and id entries are counted separately in the header, and both are
        // searched.
        const uint32_t count = static_cast<uint32_t>(GetLE16(head + 12)) + GetLE16(head + 14);
        // All entries must fit in the tree before any of them is read.
        if ((Size - dir - sizeof head) / 8 < count)
            return std::nullopt;
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t entry[8];
            if (!ReadAt(F, Base + dir + sizeof head + 8 * i, entry, sizeof entry))
                return std::nullopt;
            const uint32_t name = GetLE32(entry);
            if (!id || name == *id) // a named entry has the top bit set, so it never equals an id
                return std::make_pair(name, GetLE32(entry + 4));
        }
        return std::nullopt;
    }
    // The subdirectory an entry points to.
    static std::optional<uint32_t> Subdirectory(const std::optional<std::pair<uint32_t, uint32_t>> &entry) {
        // An entry that is missing or points to data has no subdirectory.
        if (!entry || !(entry->second & SubdirectoryBit))
            return std::nullopt;
        return entry->second & ~SubdirectoryBit;
    }
};

} // namespace

std::optional<TPeLayout> ReadPeLayout(TInputStream &f) {
    const std::optional<TPeHeaders> pe = ReadHeaders(f);
    if (!pe)
        return std::nullopt;
    return pe->Layout;
}

std::optional<TPeFileVersion> ReadPeFileVersion(TInputStream &f) {
    const std::optional<TPeHeaders> pe = ReadHeaders(f);
    // Without a resource directory there is no version to read.
    if (!pe || pe->ResourceSize == 0)
        return std::nullopt;
    const std::optional<uint64_t> base = RvaToOffset(pe->Sections, pe->ResourceRva, pe->ResourceSize);
    if (!base)
        return std::nullopt;
    // Offsets inside the tree count from base, while the data entry at the leaf holds a relative
    // virtual address again.
    const TResourceTree tree{f, *base, pe->ResourceSize};
    // Type, then name, then language; the first name and the first language are taken.
    const std::optional<uint32_t> names = TResourceTree::Subdirectory(tree.Find(0, ResourceVersion));
    const std::optional<uint32_t> languages =
        names ? TResourceTree::Subdirectory(tree.Find(*names, {})) : names;
    const auto leaf = languages ? tree.Find(*languages, {}) : std::nullopt;
    // The language level must end in a data entry, not in another directory.
    if (!leaf || (leaf->second & SubdirectoryBit))
        return std::nullopt;
    // A data entry holds the data's relative virtual address at 0 and its size at 4.
    uint8_t dataEntry[16];
    if (leaf->second > tree.Size || tree.Size - leaf->second < sizeof dataEntry ||
        !ReadAt(f, tree.Base + leaf->second, dataEntry, sizeof dataEntry))
        return std::nullopt;

    // The version record: its length, the length of its value, its type, the key "VS_VERSION_INFO"
    // in UTF-16 with its terminator, padding to 4 bytes, then the fixed part.
    static constexpr char key[] = "VS_VERSION_INFO";
    // sizeof key is 16 with the terminator, so the key takes 32 bytes from offset 6 up to 38;
    // rounding up gives fixedAt = 40, and the whole read is 40 + 52 = 92 bytes.
    constexpr size_t keyAt = 6, fixedAt = (keyAt + 2 * sizeof key + 3) & ~size_t{3}, fixedSize = 52;
    uint8_t record[fixedAt + fixedSize];
    const uint32_t dataSize = GetLE32(dataEntry + 4);
    const std::optional<uint64_t> at = RvaToOffset(pe->Sections, GetLE32(dataEntry), sizeof record);
    if (dataSize < sizeof record || !at || !ReadAt(f, *at, record, sizeof record))
        return std::nullopt;
    // The record's own length must hold everything read here, and its value length must cover the
    // 52 bytes of the fixed part.
    if (GetLE16(record) < sizeof record || GetLE16(record + 2) < fixedSize)
        return std::nullopt;
    // Each UTF-16 unit is compared with the ASCII character, the terminating zero included.
    for (size_t i = 0; i < sizeof key; ++i)
        if (GetLE16(record + keyAt + 2 * i) != static_cast<uint8_t>(key[i]))
            return std::nullopt;
    const uint8_t *fixed = record + fixedAt;
    if (GetLE32(fixed) != FixedFileInfoSignature)
        return std::nullopt;
    // The 32-bit words at 8 and 12 of the fixed part are the most and least significant halves of
    // the file version.
    return TPeFileVersion{GetLE32(fixed + 8), GetLE32(fixed + 12)};
}

std::string EncodeOneFileTrailer(const TOneFileTrailer &trailer) {
    // Zero-initialized, so the word at 24 stays zero, as DecodeOneFileTrailer requires.
    uint8_t bytes[OneFileTrailerSize] = {};
    std::memcpy(bytes, OneFileSignature, sizeof OneFileSignature);
    PutLE32(bytes + 8, trailer.SetupDataOffset);
    PutLE32(bytes + 12, trailer.FileDataOffset);
    PutLE32(bytes + 16, trailer.TrailerOffset);
    PutLE32(bytes + 20, trailer.DataChecksum);
    // The CRC covers the first 28 bytes, everything before itself.
    PutLE32(bytes + 28, static_cast<uint32_t>(crc32(0, bytes, 28)));
    return std::string(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

bool DecodeOneFileTrailer(const uint8_t *bytes, TOneFileTrailer &trailer) {
    // Rejects a wrong signature, a non-zero word at 24 or a CRC mismatch before any field is
    // taken.
    if (std::memcmp(bytes, OneFileSignature, sizeof OneFileSignature) != 0 || GetLE32(bytes + 24) != 0 ||
        GetLE32(bytes + 28) != static_cast<uint32_t>(crc32(0, bytes, 28)))
        return false;
    trailer.SetupDataOffset = GetLE32(bytes + 8);
    trailer.FileDataOffset = GetLE32(bytes + 12);
    trailer.TrailerOffset = GetLE32(bytes + 16);
    trailer.DataChecksum = GetLE32(bytes + 20);
    return true;
}

uint32_t Crc32Of(TInputStream &f, uint64_t offset, uint64_t count) {
    // The buffer holds at most 1 MiB, so a large range is checksummed in chunks; a zero count
    // skips the loop and returns the CRC of nothing.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(count, 1 << 20)));
    // zlib's starting value for a new CRC.
    uLong crc = crc32(0, nullptr, 0);
    f.Seek(offset);
    for (uint64_t done = 0; done < count;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(count - done, buffer.size()));
        f.ReadExact(buffer.data(), n);
        crc = crc32(crc, buffer.data(), static_cast<uInt>(n));
        done += n;
    }
    return static_cast<uint32_t>(crc);
}

TOneFileState FindOneFileData(TInputStream &f, TOneFileTrailer &trailer) {
    const std::optional<TPeLayout> layout = ReadPeLayout(f);
    if (!layout)
        return ofNone;
    uint64_t end = f.Size();
    // Either field being non-zero means the file is signed.
    if (layout->CertificateOffset != 0 || layout->CertificateSize != 0) {
        // A signature's certificate table is the last thing in the file: bytes behind it are outside
        // what the signature covers.
        if (layout->CertificateOffset > end || end - layout->CertificateOffset != layout->CertificateSize)
            return ofDamaged;
        end = layout->CertificateOffset;
    }
    // An image end beyond the usable end means the certificate table overlaps the image.
    if (end < layout->ImageEnd)
        return ofDamaged;
    // The bytes between the image and the certificate table, or the file end, are the appended
    // data.
    const uint64_t appended = end - layout->ImageEnd;
    if (appended == 0)
        return ofNone;
    if (appended < OneFileTrailerSize) {
        // Signing pads a plain program with up to 7 zero bytes to put the table on an 8-byte boundary.
        uint8_t padding[8] = {};
        const uint8_t zeros[8] = {};
        // Only up to 7 bytes, all of them zero, count as padding; anything else this short is
        // damaged.
        if (appended < 8 && ReadAt(f, layout->ImageEnd, padding, static_cast<size_t>(appended)) &&
            std::memcmp(padding, zeros, static_cast<size_t>(appended)) == 0)
            return ofNone;
        return ofDamaged;
    }
    uint8_t bytes[OneFileTrailerSize];
    // The trailer is the last OneFileTrailerSize bytes of the appended range.
    if (!ReadAt(f, end - OneFileTrailerSize, bytes, sizeof bytes) || !DecodeOneFileTrailer(bytes, trailer))
        return ofDamaged;
    // The trailer must sit where it was read, and the setup data must start right at the image
    // end. The file data must start at least a setup signature later and not past the trailer. For
    // an image ending at 0x10000 and an end of 0x20000, TrailerOffset must be 0x20000 -
    // OneFileTrailerSize.
    if (trailer.TrailerOffset != end - OneFileTrailerSize || trailer.SetupDataOffset != layout->ImageEnd ||
        trailer.FileDataOffset < uint64_t{trailer.SetupDataOffset} + sizeof SetupSignature ||
        trailer.FileDataOffset > trailer.TrailerOffset)
        return ofDamaged;
    // The checksum covers the setup and file data, from the image end up to the trailer.
    if (Crc32Of(f, trailer.SetupDataOffset, trailer.TrailerOffset - trailer.SetupDataOffset) !=
        trailer.DataChecksum)
        return ofDamaged;
    return ofFound;
}
