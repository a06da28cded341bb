// Writing large bake maps (8k and 16k texels a side, 8-bit TGA and TIFF, 32-bit float TIFF at 8k): the
// whole write, the longest time between two of the writer's stop polls (how long Escape waits while a map
// is written), and the tail from the last poll to the end (the final sync). Writes to ZP_BENCH_FOLDER
// (default /tmp); the files are removed.
#include "image/ZpTgaFile.h"
#include "image/ZpTiff.h"
#include "support/ZpBenchSmoke.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string folder()
{
    const char* f = std::getenv("ZP_BENCH_FOLDER");
    return f && *f ? f : "/tmp";
}

enum class Kind { Tga, ByteTiff, FloatTiff };

void BM_MapWrite(benchmark::State& state, Kind kind, int fullSide)
{
    // A smoke run writes a small map: the writers and their polls run alike.
    const int side = zpBenchSize(fullSide, 1024);
    std::vector<uint8_t> bytes;
    std::vector<float> floats;
    if (kind == Kind::FloatTiff)
        floats.assign(size_t(side) * side, 0.5f);
    else
        bytes.assign(size_t(side) * side * 3, 128);
    const std::string path =
        folder() + "/zp_mapwrite_" + std::to_string(side) + (kind == Kind::Tga ? ".tga" : ".tiff");
    double longest = 0.0, tail = 0.0, whole = 0.0;
    for (auto _ : state) {
        auto last = Clock::now();
        const auto start = last;
        longest = 0.0;
        const std::function<bool(float)> poll = [&](float) {
            const auto now = Clock::now();
            longest = std::max(longest, std::chrono::duration<double>(now - last).count());
            last = now;
            return false;
        };
        bool ok = false;
        if (kind == Kind::Tga)
            ok = tgaSave(path.c_str(), int16_t(side), int16_t(side), 24, bytes.data(), poll) == 0;
        else if (kind == Kind::ByteTiff)
            ok = saveByteTiff(path.c_str(), side, side, bytes.data(), 3, poll);
        else
            ok = saveFloatTiff(path.c_str(), side, side, floats.data(), poll);
        const auto end = Clock::now();
        std::error_code error;
        const auto bytesWritten = std::filesystem::file_size(path, error);
        zpBenchCheck(state, ok && !error && bytesWritten >= uintmax_t(side) * uintmax_t(side), "the write failed");
        tail = std::chrono::duration<double>(end - last).count();
        whole = std::chrono::duration<double>(end - start).count();
        std::remove(path.c_str());
    }
    state.counters["whole_s"] = whole;
    state.counters["longest_gap_s"] = longest;
    state.counters["tail_s"] = tail;
}

} // namespace

BENCHMARK_CAPTURE(BM_MapWrite, tga_8k, Kind::Tga, 8192)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MapWrite, tga_16k, Kind::Tga, 16384)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MapWrite, tiff_16k, Kind::ByteTiff, 16384)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MapWrite, float_tiff_8k, Kind::FloatTiff, 8192)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
