// Reading a builder-made SETUP.0 with 10,000 file entries and their locations, against a bare zlib
// inflate of the same blocks in the same run. Prints the ratio (goal: at most 1.3); never fails on time.
#include "MkSetup.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int FileCount = 10000;
constexpr int Rounds = 41;

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Inflates every block's data with zlib alone into one reused buffer; what any reader must at least do.
size_t BareInflate(const std::string &setup, const std::vector<TBlockSpan> &blocks) {
    static std::unique_ptr<uint8_t[]> buffer(new uint8_t[1 << 20]);
    size_t total = 0;
    for (const TBlockSpan &block : blocks) {
        const auto *frame = reinterpret_cast<const uint8_t *>(setup.data() + block.Offset);
        uLongf size = GetLE32(frame + 8);
        if (uncompress(buffer.get(), &size, frame + 16, GetLE32(frame + 4)) != Z_OK)
            std::abort();
        total += size;
    }
    return total;
}

} // namespace

int main() {
    nlohmann::json files = nlohmann::json::array();
    for (int i = 0; i < FileCount; ++i)
        files.push_back(
            {{"SourceText", "file " + std::to_string(i)},
             {"DestName", "{app}\\目录" + std::to_string(i % 50) + "\\文件" + std::to_string(i) + ".dat"},
             {"Options", {"CompareTimestamps", "HasVersionInfo"}},
             {"FileVersionMS", 0x00010002}});
    const TBuiltSetup setup = BuildSetup({{"Header", {{"AppName", "测试"}}}, {"FileEntries", files}}, ".");
    std::printf("SETUP.0: %zu bytes, %zu blocks\n", setup.SetupData.size(), setup.Blocks.size());

    // The machine is shared: every round times both, and the median of the per-round ratios is shown.
    double bestReader = 1e9, bestBare = 1e9;
    std::vector<double> ratios;
    size_t sink = 0;
    for (int round = 0; round < Rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        {
            TMemoryInputStream in(setup.SetupData);
            const TSetupData data = ReadSetupData(in);
            sink += data.FileEntries.size() + data.FileLocationEntries.size();
        }

        const double reader = Seconds(std::chrono::steady_clock::now() - start);

        start = std::chrono::steady_clock::now();
        sink += BareInflate(setup.SetupData, setup.Blocks);
        const double bare = Seconds(std::chrono::steady_clock::now() - start);
        bestReader = std::min(bestReader, reader);
        bestBare = std::min(bestBare, bare);
        ratios.push_back(reader / bare);
    }
    std::nth_element(ratios.begin(), ratios.begin() + Rounds / 2, ratios.end());
    std::printf("reader %.2f ms, bare inflate %.2f ms (best of %d; %zu)\n", bestReader * 1e3, bestBare * 1e3,
                Rounds, sink);
    std::printf("reader / bare inflate: %.2fx median, %.2fx best against best (goal <= 1.3x)\n",
                ratios[Rounds / 2], bestReader / bestBare);
    return 0;
}
