#pragma once
// What the builder and Setup.exe need to know of a Windows program file (PE, 32- and 64-bit): where
// its image ends and an appended part begins, where the certificate table of a signature lies, and
// the file version of its version resource. Plain byte reading, no system calls, so the host build
// of the builder reads the same files the same way. Every offset and size in the file is checked
// against the file before it is used: a damaged or hostile file is "no answer", never a wrong read.
//
// One-file setups: Setup.exe with the setup data and the file data appended to its image, followed
// by a trailer. A signature made afterwards puts its certificate table behind the trailer, so the
// trailer is looked for where the certificate table starts, or at the end of an unsigned file.
#include "startup/Decompress.h"

#include <cstdint>
#include <optional>
#include <string>

struct TPeLayout {
    bool Is64 = false;
    // End of everything the image is made of: headers, section data, the COFF symbol table and its
    // texts. Bytes after it (up to the certificate table) are the appended part.
    uint64_t ImageEnd = 0;
    // The certificate table of an Authenticode signature (a file offset, unlike the other data
    // directories); both 0 when the file is not signed.
    uint64_t CertificateOffset = 0;
    uint64_t CertificateSize = 0;
};

// Reads the headers of a PE file; nothing when the file is not one or its headers do not fit it.
std::optional<TPeLayout> ReadPeLayout(TInputStream &f);

// dwFileVersionMS and dwFileVersionLS of the fixed part of the version resource.
struct TPeFileVersion {
    uint32_t MS;
    uint32_t LS;
};
// The file version of a PE file's first version resource; nothing when the file is not a PE file,
// has no version resource, or the resource is damaged.
std::optional<TPeFileVersion> ReadPeFileVersion(TInputStream &f);

// The trailer of a one-file setup: the last bytes before the certificate table or the file's end.
inline constexpr char OneFileSignature[8] = {'i', 'o', 'n', 'e', '-', '3', '2', '\x1A'};
inline constexpr uint32_t OneFileTrailerSize = 32;
struct TOneFileTrailer {
    uint32_t SetupDataOffset = 0; // the setup data's signature; equal to the image's end
    uint32_t FileDataOffset = 0;  // where file locations count from, as with /SL
    uint32_t TrailerOffset = 0;   // where this trailer begins
    uint32_t DataChecksum = 0;    // CRC-32 of every byte from SetupDataOffset up to the trailer
};
// 32 bytes: the signature, the four fields, 4 zero bytes and a CRC-32 of the 28 bytes before it.
std::string EncodeOneFileTrailer(const TOneFileTrailer &trailer);
// False when the signature, the reserved bytes or the trailer's own checksum are wrong.
bool DecodeOneFileTrailer(const uint8_t *bytes, TOneFileTrailer &trailer);

enum TOneFileState {
    ofNone,    // a plain program: nothing appended to its image
    ofFound,   // appended setup data, trailer and checksum right
    ofDamaged, // something is appended, but it is not a complete, unaltered one-file setup
};
// Looks at a program file for appended setup data and checks all of it: the trailer in its place,
// its offsets, and the checksum over the setup data and the file data.
TOneFileState FindOneFileData(TInputStream &f, TOneFileTrailer &trailer);

// CRC-32 (zlib's) of count bytes from offset on; raises ReadBeyondEndOfFile when the file is shorter.
uint32_t Crc32Of(TInputStream &f, uint64_t offset, uint64_t count);
