// DecompressStream on a 100 MB stream against a bare inflate loop with the same 64 KB buffers in the
// same run. Prints the throughput ratio (goal: at least 0.95); never fails on time.
#include "MkSetup.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

namespace {

// 100 MiB of uncompressed data (104,857,600 bytes), the size both decompressors must reproduce
// exactly.
constexpr size_t DataSize = 100u << 20;
// One chunk size for the input and output buffers of both loops, so neither gains from bigger
// reads or writes.
constexpr size_t Chunk = 65536;
// Each way keeps only its fastest of these rounds.
constexpr int Rounds = 5;

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Text-like data: words drawn from a small vocabulary, so it compresses about as well as program files.
std::string MakeData() {
    static const char *const words[] = {"setup ",   "data ",  "file ",  "安装 ", "目录 ",
                                        "zlib ",    "block ", "\r\n",   "0x1A ", "entry ",
                                        "version ", "程序 ",  "group ", "icon ", "key "};
    // A fixed seed makes the data, and so the stream and the expected checksum, the same on every
    // run.
    std::mt19937 random(1);
    std::string data;
    data.reserve(DataSize + 16);
    while (data.size() < DataSize) {
        data += words[random() % std::size(words)];
        if (random() % 8 == 0)
            data += std::to_string(random() % 100000);
    }
    // The last word or number can run past DataSize; trimming makes the length exactly DataSize,
    // which the written counts are checked against.
    data.resize(DataSize);
    return data;
}

std::string Deflate(const std::string &data) {
    z_stream z{};
    deflateInit(&z, 6);
    // The buffer is sized by deflateBound, so one deflate call with Z_FINISH compresses everything
    // in a single pass; the string is then cut to total_out.
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The plainest streaming inflate: 64 KB in, 64 KB out, output discarded.
size_t BareInflateLoop(const std::string &stream) {
    std::unique_ptr<uint8_t[]> out(new uint8_t[Chunk]);
    z_stream z{};
    inflateInit(&z);
    size_t pos = 0, total = 0;
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        // Input is refilled only once zlib has used up the previous chunk; the last chunk is
        // whatever is left of the stream.
        if (z.avail_in == 0) {
            const size_t n = std::min(Chunk, stream.size() - pos);
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.data() + pos));
            z.avail_in = static_cast<uInt>(n);
            pos += n;
        }
        // The same output buffer is reused on every call, so the output is thrown away and only
        // its length is added up.
        z.next_out = out.get();
        z.avail_out = Chunk;
        result = inflate(&z, Z_NO_FLUSH);
        // Any result other than Z_OK or Z_STREAM_END aborts, so a broken stream is never timed as
        // a result.
        if (result != Z_OK && result != Z_STREAM_END)
            std::abort();
        total += Chunk - z.avail_out;
    }
    inflateEnd(&z);
    return total;
}

} // namespace

int main() {
    const std::string data = MakeData();
    const std::string stream = Deflate(data);
    // Reference checksum of the original data, compared with what DecompressStream reports.
    const uint32_t expected = Adler32Of(data);
    std::printf("stream: %zu MB -> %zu MB\n", data.size() >> 20, stream.size() >> 20);

    double bestOurs = 1e9, bestBare = 1e9;
    for (int round = 0; round < Rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        size_t pos = 0, written = 0;
        const TDecompressResult result = DecompressStream(
            [&](uint8_t *buffer, size_t capacity) {
                const size_t n = std::min(capacity, stream.size() - pos);
                std::memcpy(buffer, stream.data() + pos, n);
                pos += n;
                return n;
            },
            [&](const uint8_t *, size_t count) {
                written += count;
                return count;
            });
        bestOurs = std::min(bestOurs, Seconds(std::chrono::steady_clock::now() - start));
        // The checks run after the clock has stopped, so they are not part of the measured time.
        if (!result.Completed || result.Checksum != expected || written != data.size())
            std::abort();

        start = std::chrono::steady_clock::now();
        if (BareInflateLoop(stream) != data.size())
            std::abort();
        bestBare = std::min(bestBare, Seconds(std::chrono::steady_clock::now() - start));
    }
    const double mb = static_cast<double>(data.size()) / (1 << 20);
    std::printf("DecompressStream %.0f MB/s, bare inflate loop %.0f MB/s (best of %d)\n", mb / bestOurs,
                mb / bestBare, Rounds);
    // Best bare time over best own time equals the ratio of the throughputs: for example, 0.50 s
    // bare against 0.52 s gives 0.96.
    std::printf("throughput ratio: %.3fx (goal >= 0.95x)\n", bestBare / bestOurs);
    return 0;
}
