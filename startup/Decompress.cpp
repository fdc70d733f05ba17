#include "startup/Decompress.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#ifdef _WIN32
#include "common/CmnFunc2.h"
#endif

namespace {

constexpr size_t StreamBufferSize = 65536;
constexpr uint32_t StoredBlock = 0xFFFFFFFF;
constexpr size_t BlockFrameSize = 16;
// The fewest data bytes a block can have: a zlib stream's header and adler32 around one deflate block.
constexpr size_t MinBlockData = 8;
// Deflate cannot expand one input byte to more than 1032 output bytes (a 258-byte match in two bits).
constexpr uint64_t MaxInflateRatio = 1032;

// zlib takes its memory from us; a failure goes back to it as a null result.
voidpf ZAlloc(voidpf, uInt items, uInt size) {
    if (size != 0 && items > SIZE_MAX / size)
        return nullptr;
    return std::malloc(static_cast<size_t>(items) * size);
}

void ZFree(voidpf, voidpf address) {
    std::free(address);
}

void CheckZlibResult(int result) {
    switch (result) {
    case Z_OK:
    case Z_STREAM_END:
        return;
    case Z_MEM_ERROR:
        throw std::bad_alloc();
    case Z_DATA_ERROR:
        throw EZlibDataError();
    default:
        throw EZlibInternalError(result);
    }
}

struct TInflateEnd {
    void operator()(z_stream *z) const {
        inflateEnd(z);
        delete z;
    }
};
using TInflatePtr = std::unique_ptr<z_stream, TInflateEnd>;

// The inflate stream of one DecompressStream call. On every path out of the call it is reset and kept
// for the next call on the same thread (or ended, when one is kept already): the setup data holds one
// zlib stream per block, and zlib's state and window would otherwise cost two allocations each time.
class TInflateStream {
public:
    TInflateStream() {
        if (Spare) {
            Z = std::move(Spare);
            Z->next_in = nullptr;
            Z->avail_in = 0;
            return;
        }
        Z.reset(new z_stream{});
        Z->zalloc = ZAlloc;
        Z->zfree = ZFree;
        Z->opaque = nullptr;
        // The version string only has to agree with the library in its major number.
        CheckZlibResult(inflateInit_(Z.get(), "1.1.3", static_cast<int>(sizeof(z_stream))));
    }
    TInflateStream(const TInflateStream &) = delete;
    TInflateStream &operator=(const TInflateStream &) = delete;
    ~TInflateStream() {
        if (!Spare && inflateReset(Z.get()) == Z_OK)
            Spare = std::move(Z);
    }
    z_stream &Stream() const { return *Z; }

private:
    static thread_local TInflatePtr Spare;
    TInflatePtr Z;
};

thread_local TInflatePtr TInflateStream::Spare;

// The two 64 KB buffers of one DecompressStream call. Released buffers are kept for the next call
// on the same thread: reading the setup data runs the decompressor once per block, and fresh 64 KB
// allocations each time cost more than inflating a small record.
class TStreamBuffers {
public:
    TStreamBuffers() {
        if (!Spare.empty()) {
            Pair = std::move(Spare.back());
            Spare.pop_back();
        } else {
            Pair.reset(new uint8_t[2 * StreamBufferSize]);
        }
    }
    TStreamBuffers(const TStreamBuffers &) = delete;
    TStreamBuffers &operator=(const TStreamBuffers &) = delete;
    ~TStreamBuffers() {
        if (Spare.size() < MaxSpare)
            Spare.push_back(std::move(Pair));
    }
    uint8_t *In() const { return Pair.get(); }
    uint8_t *Out() const { return Pair.get() + StreamBufferSize; }

private:
    static constexpr size_t MaxSpare = 2;
    static thread_local std::vector<std::unique_ptr<uint8_t[]>> Spare;
    std::unique_ptr<uint8_t[]> Pair;
};

thread_local std::vector<std::unique_ptr<uint8_t[]>> TStreamBuffers::Spare;

uint32_t Adler32(uint32_t start, const void *data, size_t size) {
    uLong sum = start;
    const Bytef *p = static_cast<const Bytef *>(data);
    while (size > 0) {
        const uInt chunk = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
        sum = adler32(sum, p, chunk);
        p += chunk;
        size -= chunk;
    }
    return static_cast<uint32_t>(sum);
}

struct TBlockFrame {
    uint32_t PackedSize;
    uint32_t UnpackedSize;
    uint32_t DataChecksum;
};

// Reads and checks the 16 framing bytes. Besides the checksum, the sizes must be possible for the
// setup data that can still follow, so that a damaged size never turns into a huge allocation.
TBlockFrame ReadBlockFrame(TInputStream &f) {
    uint8_t bytes[BlockFrameSize];
    f.ReadExact(bytes, sizeof bytes);
    const TBlockFrame frame{GetLE32(bytes + 4), GetLE32(bytes + 8), GetLE32(bytes + 12)};
    if (Adler32(1, bytes + 4, 12) != GetLE32(bytes))
        throw EZlibDataError();
    const uint64_t end = f.DataEnd(), position = f.Position();
    const uint64_t left = end > position ? end - position : 0;
    if (frame.PackedSize == StoredBlock) {
        if (frame.UnpackedSize > left)
            throw EZlibDataError();
    } else if (frame.UnpackedSize >
               std::min<uint64_t>(frame.PackedSize, left) * MaxInflateRatio + MaxInflateRatio) {
        throw EZlibDataError();
    }
    return frame;
}

// Reads the data of a block whose framing was just read, into exactly size bytes.
void ReadBlockData(TInputStream &f, const TBlockFrame &frame, uint8_t *buffer, uint32_t size) {
    uint32_t checksum;
    if (frame.PackedSize == StoredBlock) {
        f.ReadExact(buffer, size);
        checksum = Adler32(1, buffer, size);
    } else {
        // One small state for both callbacks keeps them within std::function's inline storage.
        struct TBlockState {
            TInputStream &File;
            uint8_t *Buffer;
            uint32_t Size;
            uint32_t PackedLeft;
            uint32_t Filled;
        } state{f, buffer, size, frame.PackedSize, 0};
        TBlockState *st = &state;
        const TDecompressResult result = DecompressStream(
            [st](uint8_t *in, size_t capacity) {
                const size_t n = std::min<size_t>(capacity, st->PackedLeft);
                st->File.ReadExact(in, n);
                st->PackedLeft -= static_cast<uint32_t>(n);
                return n;
            },
            [st](const uint8_t *out, size_t count) {
                const size_t n = std::min<size_t>(count, st->Size - st->Filled);
                std::memcpy(st->Buffer + st->Filled, out, n);
                st->Filled += static_cast<uint32_t>(n);
                return n;
            });
        const uint32_t packedLeft = state.PackedLeft, filled = state.Filled;
        // A stream that ends early would leave part of the record unwritten.
        if (!result.Completed || filled != size)
            throw EZlibDataError();
        checksum = result.Checksum;
        // Bytes after the end of the stream still belong to this block.
        if (packedLeft != 0)
            f.Seek(f.Position() + packedLeft);
    }
    if (checksum != frame.DataChecksum)
        throw EZlibDataError();
}

// Room for count entries, but for no more than the rest of the setup data can hold (each takes its
// framing and a few data bytes at least), so a damaged count reserves no more than real entries would
// fill. Under Wine, growing a list of thousands of entries step by step costs more than reading them.
template <typename TRecord> void ReserveEntries(TInputStream &f, uint32_t count, std::vector<TRecord> &list) {
    const uint64_t end = f.DataEnd(), position = f.Position();
    const uint64_t fit = end > position ? (end - position) / (BlockFrameSize + MinBlockData) : 0;
    list.reserve(static_cast<size_t>(std::min<uint64_t>(count, fit)));
}

template <typename TRecord>
void ReadList(TInputStream &f, uint32_t count, std::vector<TRecord> &list, const TVersionFilter &keep) {
    list.clear();
    ReserveEntries(f, count, list);
    for (uint32_t i = 0; i < count; ++i) {
        TRecord entry;
        ReadEntry(f, entry);
        if (keep(entry.MinVersion, entry.LimitVersion))
            list.push_back(std::move(entry));
        else
            FreeEntry(entry);
    }
}

} // namespace

size_t TMemoryInputStream::Read(void *buffer, size_t count) {
    if (Pos >= DataSize)
        return 0;
    const size_t n = std::min<uint64_t>(count, DataSize - Pos);
    std::memcpy(buffer, Data + Pos, n);
    Pos += n;
    return n;
}

TDecompressResult DecompressStream(const TDecompressReadProc &readProc,
                                   const TDecompressWriteProc &writeProc) {
    const TStreamBuffers buffers;
    const TInflateStream inflater;
    z_stream &z = inflater.Stream();
    bool inputEnded = false;
    for (;;) {
        if (z.avail_in == 0 && !inputEnded) {
            const size_t n = readProc(buffers.In(), StreamBufferSize);
            // A count beyond the buffer would make inflate read memory that is not ours.
            if (n > StreamBufferSize)
                throw EZlibInternalError(Z_STREAM_ERROR);
            if (n == 0) {
                inputEnded = true;
            } else {
                z.next_in = buffers.In();
                z.avail_in = static_cast<uInt>(n);
            }
        }
        z.next_out = buffers.Out();
        z.avail_out = StreamBufferSize;
        const int result = inflate(&z, inputEnded ? Z_FINISH : Z_NO_FLUSH);
        CheckZlibResult(result);
        const size_t produced = StreamBufferSize - z.avail_out;
        if (produced != 0 && writeProc(buffers.Out(), produced) < produced)
            return {false, static_cast<uint32_t>(z.adler)};
        if (result == Z_STREAM_END)
            break;
    }
    // inflate keeps the adler32 (from 1) of all output so far in z.adler; every byte of it has been
    // accepted by the output function, so it is the checksum of what was passed on.
    return {true, static_cast<uint32_t>(z.adler)};
}

void ReadBlock(TInputStream &f, void *buffer, uint32_t expectedSize) {
    const TBlockFrame frame = ReadBlockFrame(f);
    if (frame.UnpackedSize != expectedSize)
        throw EZlibDataError();
    ReadBlockData(f, frame, static_cast<uint8_t *>(buffer), expectedSize);
}

std::string ReadBlock(TInputStream &f, uint32_t expectedSize) {
    const TBlockFrame frame = ReadBlockFrame(f);
    if (frame.UnpackedSize != expectedSize)
        throw EZlibDataError();
    std::string data(expectedSize, '\0');
    ReadBlockData(f, frame, reinterpret_cast<uint8_t *>(data.data()), expectedSize);
    return data;
}

void ReadEntry(TInputStream &f, std::string *const *texts, int textCount, uint8_t *fixed, size_t fixedSize) {
    const TBlockFrame frame = ReadBlockFrame(f);
    const size_t size = frame.UnpackedSize;
    // Records are small; only a large one needs memory of its own.
    uint8_t local[1024];
    std::unique_ptr<uint8_t[]> heap;
    uint8_t *const buffer = size <= sizeof local ? local : (heap.reset(new uint8_t[size]), heap.get());
    ReadBlockData(f, frame, buffer, frame.UnpackedSize);
    size_t pos = 0;
    for (int i = 0; i < textCount; ++i) {
        if (size - pos < 4)
            throw EZlibDataError();
        const uint32_t length = GetLE32(buffer + pos);
        pos += 4;
        if (length > size - pos)
            throw EZlibDataError();
        texts[i]->assign(reinterpret_cast<const char *>(buffer + pos), length);
        pos += length;
    }
    if (size - pos != fixedSize)
        throw EZlibDataError();
    std::memcpy(fixed, buffer + pos, fixedSize);
}

uint64_t SetupDataEnd(uint64_t fileSize, uint32_t setupDataOffset, uint32_t fileDataOffset) {
    // File data that follows the setup data ends it; otherwise the setup data runs to the end of the file.
    return fileDataOffset > setupDataOffset ? std::min<uint64_t>(fileSize, fileDataOffset) : fileSize;
}

bool CheckSetupSignature(TInputStream &f) {
    char signature[sizeof SetupSignature];
    f.ReadExact(signature, sizeof signature);
    return std::memcmp(signature, SetupSignature, sizeof signature) == 0;
}

void ReadSetupDataAfterHeader(TInputStream &f, TSetupData &data, const TVersionFilter &keep) {
    const TSetupHeader &h = data.Header;
    data.LicenseText = h.LicenseTextSize != 0 ? ReadBlock(f, h.LicenseTextSize) : std::string();
    data.InfoBeforeText = h.InfoBeforeTextSize != 0 ? ReadBlock(f, h.InfoBeforeTextSize) : std::string();
    data.InfoAfterText = h.InfoAfterTextSize != 0 ? ReadBlock(f, h.InfoAfterTextSize) : std::string();

    ReadList(f, h.DirEntryCount, data.DirEntries, keep);

    // All file entries and all locations first; the version test then drops file and location together.
    const TVersionFilter keepAll = [](uint32_t, uint32_t) { return true; };
    ReadList(f, h.FileEntryCount, data.FileEntries, keepAll);
    data.FileLocationEntries.clear();
    ReserveEntries(f, h.FileEntryCount, data.FileLocationEntries);
    for (uint32_t i = 0; i < h.FileEntryCount; ++i) {
        uint8_t fixed[TSetupFileLocationEntry::FixedSize];
        ReadBlock(f, fixed, sizeof fixed);
        data.FileLocationEntries.emplace_back().DecodeFixed(fixed);
    }
    size_t kept = 0;
    for (size_t i = 0; i < data.FileEntries.size(); ++i) {
        TSetupFileEntry &entry = data.FileEntries[i];
        if (!keep(entry.MinVersion, entry.LimitVersion)) {
            FreeEntry(entry);
            continue;
        }
        if (kept != i) {
            data.FileEntries[kept] = std::move(entry);
            data.FileLocationEntries[kept] = data.FileLocationEntries[i];
        }
        ++kept;
    }
    data.FileEntries.resize(kept);
    data.FileLocationEntries.resize(kept);

    ReadList(f, h.IconEntryCount, data.IconEntries, keep);
    ReadList(f, h.IniEntryCount, data.IniEntries, keep);
    ReadList(f, h.RegistryEntryCount, data.RegistryEntries, keep);
    ReadList(f, h.InstallDeleteEntryCount, data.InstallDeleteEntries, keep);
    ReadList(f, h.UninstallDeleteEntryCount, data.UninstallDeleteEntries, keep);
    ReadList(f, h.RunEntryCount, data.RunEntries, keep);
    ReadList(f, h.UninstallRunEntryCount, data.UninstallRunEntries, keep);
}

TSetupData ReadSetupData(TInputStream &f) {
    if (!CheckSetupSignature(f))
        throw Exception("The data does not begin with the setup data signature");
    TSetupData data;
    ReadEntry(f, data.Header);
    ReadSetupDataAfterHeader(f, data, [](uint32_t, uint32_t) { return true; });
    return data;
}

#ifdef _WIN32

namespace {
constexpr size_t FileBufferSize = 65536;
}

TFileInputStream::TFileInputStream(const std::string &fileName)
    : File(CreateFileA(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (!File)
        RaiseLastInOutError();
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(File.Get(), &size))
        RaiseLastInOutError();
    FileSize = static_cast<uint64_t>(size.QuadPart);
    Buffer.reset(new uint8_t[FileBufferSize]);
}

size_t TFileInputStream::Read(void *buffer, size_t count) {
    auto *out = static_cast<uint8_t *>(buffer);
    size_t total = 0;
    while (total < count) {
        if (Pos >= BufferStart && Pos - BufferStart < BufferFill) {
            const auto offset = static_cast<size_t>(Pos - BufferStart);
            const size_t n = std::min(count - total, BufferFill - offset);
            std::memcpy(out + total, Buffer.get() + offset, n);
            Pos += n;
            total += n;
            continue;
        }
        const size_t want = count - total;
        size_t got = 0;
        if (want < FileBufferSize) {
            BufferStart = Pos;
            BufferFill = 0;
            if (ReadAt(Pos, Buffer.get(), FileBufferSize, got)) {
                BufferFill = got;
                if (got == 0)
                    break;
                continue;
            }
            // The bytes beyond those asked for may be unreadable when these are not (a region another
            // process has locked): only a failure to read what was asked for is an error.
        }
        if (!ReadAt(Pos, out + total, want, got))
            RaiseLastInOutError();
        Pos += got;
        total += got;
        break;
    }
    return total;
}

bool TFileInputStream::ReadAt(uint64_t offset, uint8_t *buffer, size_t count, size_t &got) {
    got = 0;
    // Reading on from where the file pointer stands is much cheaper under Wine than a read that names
    // its offset, and the reader reads front to back: the pointer moves only when the reader skips.
    if (offset != FilePointer) {
        LARGE_INTEGER to{};
        to.QuadPart = static_cast<LONGLONG>(offset);
        FilePointer = UINT64_MAX; // unknown until the move succeeds
        if (!SetFilePointerEx(File.Get(), to, nullptr, FILE_BEGIN))
            return false;
        FilePointer = offset;
    }
    // Nobody can write the file while it is open, so nothing lies past the size it had then.
    while (got < count && FilePointer < FileSize) {
        const auto want =
            static_cast<DWORD>(std::min<uint64_t>({count - got, FileSize - FilePointer, 1u << 30}));
        DWORD n = 0;
        if (!ReadFile(File.Get(), buffer + got, want, &n, nullptr)) {
            FilePointer = UINT64_MAX;
            return false;
        }
        FilePointer += n;
        if (n == 0)
            break;
        got += n;
    }
    return true;
}

#endif
