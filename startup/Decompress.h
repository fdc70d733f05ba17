#pragma once
// The zlib wrapper and the setup data reader: framed blocks, records, the streaming decompressor
// shared with file extraction, and the input streams the reader takes.
#include "common/Exceptions.h"
#include "startup/Struct.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include "common/Handles.h"
#endif

class EZlibError : public Exception {
public:
    using Exception::Exception;
};
// Damaged data: any framing, checksum or length mismatch, or a corrupt zlib stream.
class EZlibDataError : public EZlibError {
public:
    EZlibDataError() : EZlibError("zlib: Compressed data is corrupted") {}
};
// Any other zlib failure; the message carries zlib's result code.
class EZlibInternalError : public EZlibError {
public:
    explicit EZlibInternalError(int code)
        : EZlibError(FormatText("zlib: Internal error. Code %d", code)), Code(code) {}
    int Code;
};

// An open file the reader takes bytes from.
class TInputStream {
public:
    virtual ~TInputStream() = default;
    // Reads exactly count bytes; raises ReadBeyondEndOfFile() when the stream ends first.
    void ReadExact(void *buffer, size_t count) {
        if (Read(buffer, count) != count)
            throw ReadBeyondEndOfFile();
    }
    // Reads up to count bytes and returns how many it read (fewer only at the end of the stream).
    virtual size_t Read(void *buffer, size_t count) = 0;
    virtual uint64_t Position() const = 0;
    virtual void Seek(uint64_t position) = 0;
    virtual uint64_t Size() const = 0;

    // Where the setup data ends: the reader refuses a block whose sizes cannot fit before it, before
    // allocating anything for it. The end of the stream unless set lower.
    uint64_t DataEnd() const { return std::min(Size(), DataEndLimit); }
    void SetDataEnd(uint64_t end) { DataEndLimit = end; }

private:
    uint64_t DataEndLimit = UINT64_MAX;
};

// Where the setup data ends in its file of fileSize bytes, for TInputStream::SetDataEnd.
uint64_t SetupDataEnd(uint64_t fileSize, uint32_t setupDataOffset, uint32_t fileDataOffset);

// Bytes in memory (the fuzz target, tests, the builder's in-memory setups). Does not copy the data:
// it must outlive the stream.
class TMemoryInputStream : public TInputStream {
public:
    TMemoryInputStream(const void *data, size_t size)
        : Data(static_cast<const uint8_t *>(data)), DataSize(size) {}
    explicit TMemoryInputStream(const std::string &bytes) : TMemoryInputStream(bytes.data(), bytes.size()) {}
    size_t Read(void *buffer, size_t count) override;
    uint64_t Position() const override { return Pos; }
    void Seek(uint64_t position) override { Pos = position; }
    uint64_t Size() const override { return DataSize; }

private:
    const uint8_t *Data;
    size_t DataSize;
    uint64_t Pos = 0;
};

#ifdef _WIN32
// A file opened for reading while others may read it but not write it, so its size cannot change
// while it is open. Open failures and read failures raise EInOutError with the system's error code.
// Small reads are served from a 64 KB buffer: the reader takes each block's framing and data in
// separate small reads, and a system call for each would cost more than the reading itself.
class TFileInputStream : public TInputStream {
public:
    explicit TFileInputStream(const std::string &fileName);
    size_t Read(void *buffer, size_t count) override;
    uint64_t Position() const override { return Pos; }
    void Seek(uint64_t position) override { Pos = position; }
    uint64_t Size() const override { return FileSize; }

private:
    // Reads up to count bytes at offset from the file itself into buffer; got tells how many (fewer
    // only at the end of the file). False when the system failed; its error code is then the last error.
    bool ReadAt(uint64_t offset, uint8_t *buffer, size_t count, size_t &got);

    TFileHandle File;
    uint64_t FileSize = 0;
    uint64_t Pos = 0;
    uint64_t FilePointer = 0; // where the system's file pointer stands
    std::unique_ptr<uint8_t[]> Buffer;
    uint64_t BufferStart = 0; // file offset of Buffer[0]
    size_t BufferFill = 0;    // bytes of Buffer holding file data
};
#endif

// Result of DecompressStream: Completed is true when the zlib stream ended normally; Checksum is then
// the adler32 (started from 1) of every byte passed to the output function. After a short write
// (Completed false) Checksum means nothing.
struct TDecompressResult {
    bool Completed;
    uint32_t Checksum;
};
// Supplies up to capacity bytes of compressed input; 0 means the input has ended. A count above
// capacity is EZlibInternalError (code -2).
using TDecompressReadProc = std::function<size_t(uint8_t *buffer, size_t capacity)>;
// Takes count bytes of output and returns how many it accepted; fewer ends decompression as incomplete.
using TDecompressWriteProc = std::function<size_t(const uint8_t *buffer, size_t count)>;

// Streams one zlib-format stream from readProc to writeProc through two 64 KB buffers. Raises
// EZlibDataError for a corrupt stream, EZlibInternalError for other zlib failures (a stream cut short
// gives code -5) and std::bad_alloc when zlib runs out of memory.
TDecompressResult DecompressStream(const TDecompressReadProc &readProc,
                                   const TDecompressWriteProc &writeProc);

// Reads one framed block at the stream's position into buffer, which holds exactly expectedSize
// bytes; leaves the position just past the block. Raises EZlibDataError on any mismatch.
void ReadBlock(TInputStream &f, void *buffer, uint32_t expectedSize);
// The same into a new string; the block's framing is checked before anything is allocated.
std::string ReadBlock(TInputStream &f, uint32_t expectedSize);

// Reads one record block whose size comes from the block itself: the texts (a 4-byte length and
// the bytes each) into texts[0..textCount), then exactly fixedSize bytes into fixed. Anything but
// an exact fit is EZlibDataError.
void ReadEntry(TInputStream &f, std::string *const *texts, int textCount, uint8_t *fixed, size_t fixedSize);

template <typename TRecord> void ReadEntry(TInputStream &f, TRecord &record) {
    auto texts = record.Texts();
    uint8_t fixed[TRecord::FixedSize];
    ReadEntry(f, texts.data(), TRecord::TextCount, fixed, sizeof fixed);
    record.DecodeFixed(fixed);
}

// Releases a record's texts; used when the version test drops an entry.
template <typename TRecord> void FreeEntry(TRecord &record) {
    record = TRecord();
}

// Reads 8 bytes and tells whether they are the setup data signature.
bool CheckSetupSignature(TInputStream &f);

// Decides whether an entry applies to the running Windows version.
using TVersionFilter = std::function<bool(uint32_t minVersion, uint32_t limitVersion)>;

// Reads everything that follows the header (data.Header must already be read): the three texts by
// their header sizes, then the ten lists in file order. Every entry but the file entries is kept only
// when keep(MinVersion, LimitVersion) is true; file entries and all their locations are read first,
// then each file entry that is not kept is dropped together with the location at the same index.
void ReadSetupDataAfterHeader(TInputStream &f, TSetupData &data, const TVersionFilter &keep);

// The whole setup data at the stream's position, signature first, with no version filtering (the
// builder's dump and verify, the fuzz target). A wrong signature raises Exception.
TSetupData ReadSetupData(TInputStream &f);
