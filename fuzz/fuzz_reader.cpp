// libFuzzer target: the signature check and the whole setup data reader over arbitrary bytes. The
// program's own exceptions are the expected outcome of damaged input; anything else (a crash, a
// sanitizer report, an escaping std::bad_alloc from a huge allocation) is a finding.
//
// Every block carries two adler32 checksums, which random mutations almost never get right, so
// most inputs would stop at the first block. The custom mutator therefore also mutates the data
// inside one block and frames it again with correct checksums, which lets the fuzzer reach the
// record decoding, the texts, the counts and the version filter.
#include "startup/Decompress.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

namespace {

constexpr uint32_t StoredBlock = 0xFFFFFFFF;

struct TBlockPlace {
    size_t Offset;
    size_t Size; // framing included
};

// The blocks after the signature, as far as their framing can be followed.
std::vector<TBlockPlace> FindBlocks(const uint8_t *data, size_t size) {
    std::vector<TBlockPlace> blocks;
    size_t pos = sizeof SetupSignature;
    while (pos + 16 <= size) {
        const uint32_t packed = GetLE32(data + pos + 4), unpacked = GetLE32(data + pos + 8);
        const uint64_t length = 16 + static_cast<uint64_t>(packed == StoredBlock ? unpacked : packed);
        if (pos + length > size)
            break;
        blocks.push_back({pos, static_cast<size_t>(length)});
        pos += length;
    }
    return blocks;
}

std::string BlockData(const uint8_t *block) {
    const uint32_t packed = GetLE32(block + 4), unpacked = GetLE32(block + 8);
    if (packed == StoredBlock)
        return std::string(reinterpret_cast<const char *>(block + 16), unpacked);
    if (unpacked > (1u << 20))
        return {};
    std::string out(unpacked, '\0');
    uLongf outSize = unpacked;
    if (uncompress(reinterpret_cast<Bytef *>(out.data()), &outSize, block + 16, packed) != Z_OK)
        return {};
    out.resize(outSize);
    return out;
}

std::string FrameBlock(const std::string &data, bool compress) {
    std::string payload = data;
    uint32_t packed = StoredBlock;
    if (compress) {
        uLongf size = compressBound(data.size());
        payload.assign(size, '\0');
        compress2(reinterpret_cast<Bytef *>(payload.data()), &size,
                  reinterpret_cast<const Bytef *>(data.data()), data.size(), 6);
        payload.resize(size);
        packed = static_cast<uint32_t>(size);
    }
    uint8_t frame[16];
    PutLE32(frame + 4, packed);
    PutLE32(frame + 8, static_cast<uint32_t>(data.size()));
    PutLE32(frame + 12,
            static_cast<uint32_t>(adler32(1, reinterpret_cast<const Bytef *>(data.data()), data.size())));
    PutLE32(frame, static_cast<uint32_t>(adler32(1, frame + 4, 12)));
    return std::string(reinterpret_cast<const char *>(frame), 16) + payload;
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed) {
    std::minstd_rand random(seed);
    const std::vector<TBlockPlace> blocks = FindBlocks(data, size);
    if (blocks.empty() || random() % 4 == 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    const TBlockPlace block = blocks[random() % blocks.size()];
    std::string inner = BlockData(data + block.Offset);
    const size_t innerSize = inner.size();
    inner.resize(innerSize + 64);
    inner.resize(LLVMFuzzerMutate(reinterpret_cast<uint8_t *>(inner.data()), innerSize, inner.size()));
    const std::string framed = FrameBlock(inner, random() % 2 == 0);
    const size_t newSize = size - block.Size + framed.size();
    if (newSize > maxSize)
        return size;
    std::memmove(data + block.Offset + framed.size(), data + block.Offset + block.Size,
                 size - block.Offset - block.Size);
    std::memcpy(data + block.Offset, framed.data(), framed.size());
    return newSize;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    TMemoryInputStream in(data, size);
    try {
        if (!CheckSetupSignature(in))
            return 0;
        TSetupData setup;
        ReadEntry(in, setup.Header);
        // Drop some entries, as start-up's version test does, so the parallel removal runs too.
        ReadSetupDataAfterHeader(in, setup,
                                 [](uint32_t minVersion, uint32_t) { return (minVersion & 0xFFFF) != 0; });
    } catch (const Exception &) {
    }
    return 0;
}
