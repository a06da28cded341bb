// Quad extraction on generated parametrised meshes of about 100k triangles: whole-run time and, per
// stage (charts, iso-line graph, quads), the time and the peak heap memory held during it.
#include "ZpQuadexTestMeshes.h"
#include "quadex/ZpQuadExtractor.h"
#include "support/ZpBenchSmoke.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using zp::quadextest::ParamMesh;
using zp::quadextest::makeCubeSphere;
using zp::quadextest::makeTorus;

// Heap bytes held, and the most held since the last reset: every operator new of the program goes
// through the counting allocator below.
std::atomic<size_t> g_heapLive{0};
std::atomic<size_t> g_heapPeak{0};

void resetPeak()
{
    g_heapPeak.store(g_heapLive.load());
}

double peakMiB()
{
    return double(g_heapPeak.load()) / (1024.0 * 1024.0);
}

void runExtraction(benchmark::State& state, const ParamMesh& mesh)
{
    std::map<std::string, double> seconds, peak; // peak heap above what was held before the run
    size_t before = 0;
    auto last = std::chrono::steady_clock::now();
    zp::ZpQuadexOptions options;
    options.onStage = [&](const char* stage) {
        auto now = std::chrono::steady_clock::now();
        seconds[stage] += std::chrono::duration<double>(now - last).count();
        peak[stage] = std::max(peak[stage], peakMiB() - double(before) / (1024.0 * 1024.0));
        resetPeak();
        last = std::chrono::steady_clock::now();
    };
    zp::ZpQuadexReport report;
    uint32_t quads = 0;
    for (auto _ : state) {
        zp::ZpQuadexQuadMesh out;
        before = g_heapLive.load();
        resetPeak();
        last = std::chrono::steady_clock::now();
        if (!zp::extractQuadMesh(mesh.record(), out, &report, options)) {
            state.SkipWithError(report.error.c_str());
            return;
        }
        quads = out.quadCount;
        zp::freeQuadMesh(out);
    }
    zpBenchCheck(state, quads > 0, "the extraction made no quad");
    const double runs = double(state.iterations());
    state.counters["triangles"] = double(mesh.triangles.size() / 3);
    state.counters["quads"] = quads;
    state.counters["flips"] = double(report.flippedTriangles);
    for (const auto& s : seconds) {
        state.counters[s.first + "_ms"] = 1000.0 * s.second / runs;
        state.counters[s.first + "_peakMiB"] = peak[s.first];
    }
}

void BM_ExtractTorusOwnChartPerTriangle(benchmark::State& state)
{
    static const ParamMesh mesh = [] {
        ParamMesh m = makeTorus(250, 200, 200, 100); // 100k triangles, 20k quads
        zp::quadextest::scrambleCharts(m, 1);
        return m;
    }();
    runExtraction(state, mesh);
}

void BM_ExtractCubeSphere(benchmark::State& state)
{
    static const ParamMesh mesh = makeCubeSphere(91, 60); // 99k triangles, 21.6k quads, 8 cones
    runExtraction(state, mesh);
}

void BM_ExtractShakenTorus(benchmark::State& state)
{
    static const ParamMesh mesh = [] {
        ParamMesh m = makeTorus(250, 200, 200, 100);
        // A quarter cell: about a third of a mesh cell, thousands of fold-overs.
        zp::quadextest::shakeVertexUvs(m, 0.25, 7);
        return m;
    }();
    runExtraction(state, mesh);
}

} // namespace

// Counting allocator: a 16-byte header before each block keeps its size.
void* operator new(size_t size)
{
    void* block = std::malloc(size + 16);
    if (!block) {
        throw std::bad_alloc();
    }
    *static_cast<size_t*>(block) = size;
    size_t live = g_heapLive.fetch_add(size) + size;
    size_t peak = g_heapPeak.load();
    while (live > peak && !g_heapPeak.compare_exchange_weak(peak, live)) {
    }
    return static_cast<char*>(block) + 16;
}

void operator delete(void* p) noexcept
{
    if (p) {
        void* block = static_cast<char*>(p) - 16;
        g_heapLive.fetch_sub(*static_cast<size_t*>(block));
        std::free(block);
    }
}

void operator delete(void* p, size_t) noexcept
{
    operator delete(p);
}

BENCHMARK(BM_ExtractTorusOwnChartPerTriangle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractCubeSphere)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractShakenTorus)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
