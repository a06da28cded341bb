// Quad extraction on generated parametrised meshes of about 100k triangles: whole-run time and, per
// stage (charts, iso-line graph, quads), the time and the peak heap memory held during it.
#include "quadex/ZpQuadExtractor.h"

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
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct ParamMesh {
    std::vector<double> vertices;
    std::vector<uint32_t> triangles;
    std::vector<double> uv;
    zp::ZpQuadexTriMesh record() const
    {
        zp::ZpQuadexTriMesh r;
        r.vertexCount = uint32_t(vertices.size() / 3);
        r.triangleCount = uint32_t(triangles.size() / 3);
        r.vertices = vertices.data();
        r.triangles = triangles.data();
        r.uvTriangles = uv.data();
        return r;
    }
};

// Torus of meshU x meshV cells (2 triangles each) under a gridU x gridV grid; with `scramble` every
// triangle gets its own chart, so that every edge is a seam with a rotation and a translation.
ParamMesh makeTorus(int meshU, int meshV, int gridU, int gridV, bool scramble)
{
    ParamMesh m;
    for (int i = 0; i < meshU; ++i) {
        for (int j = 0; j < meshV; ++j) {
            double t = 2 * kPi * i / meshU, p = 2 * kPi * j / meshV;
            m.vertices.insert(m.vertices.end(), {(2.0 + 0.7 * std::cos(p)) * std::cos(t), (2.0 + 0.7 * std::cos(p)) * std::sin(t),
                                                 0.7 * std::sin(p)});
        }
    }
    std::mt19937 random(1);
    std::uniform_int_distribution<int> turns(0, 3), shift(-3, 3);
    for (int i = 0; i < meshU; ++i) {
        for (int j = 0; j < meshV; ++j) {
            const int tri[2][3][2] = {{{i, j}, {i + 1, j}, {i + 1, j + 1}}, {{i, j}, {i + 1, j + 1}, {i, j + 1}}};
            for (const auto& t : tri) {
                int r = scramble ? turns(random) : 0;
                double tu = scramble ? shift(random) : 0, tv = scramble ? shift(random) : 0;
                for (const auto& c : t) {
                    m.triangles.push_back(uint32_t((c[0] % meshU) * meshV + c[1] % meshV));
                    double u = double(c[0]) * gridU / meshU, v = double(c[1]) * gridV / meshV;
                    for (int k = 0; k < r; ++k) {
                        double x = u;
                        u = -v;
                        v = x;
                    }
                    m.uv.insert(m.uv.end(), {u + tu, v + tv});
                }
            }
        }
    }
    return m;
}

// Unit sphere projected from a cube, meshN x meshN cells per face, gridN x gridN grid cells per face.
ParamMesh makeCubeSphere(int meshN, int gridN)
{
    ParamMesh m;
    struct Frame {
        std::array<double, 3> o, a, b;
    };
    const Frame frames[6] = {{{-1, -1, 1}, {2, 0, 0}, {0, 2, 0}}, {{-1, -1, -1}, {0, 2, 0}, {2, 0, 0}},
                             {{1, -1, -1}, {0, 2, 0}, {0, 0, 2}}, {{-1, -1, -1}, {0, 0, 2}, {0, 2, 0}},
                             {{-1, 1, -1}, {0, 0, 2}, {2, 0, 0}}, {{-1, -1, -1}, {2, 0, 0}, {0, 0, 2}}};
    std::map<std::array<long, 3>, uint32_t> lattice;
    auto vertex = [&](const Frame& f, int i, int j) {
        double p[3];
        for (int k = 0; k < 3; ++k) {
            p[k] = f.o[k] + f.a[k] * i / meshN + f.b[k] * j / meshN;
        }
        std::array<long, 3> key{std::lround(p[0] * meshN), std::lround(p[1] * meshN), std::lround(p[2] * meshN)};
        auto it = lattice.find(key);
        if (it != lattice.end()) {
            return it->second;
        }
        double len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        uint32_t index = uint32_t(m.vertices.size() / 3);
        m.vertices.insert(m.vertices.end(), {p[0] / len, p[1] / len, p[2] / len});
        lattice.emplace(key, index);
        return index;
    };
    const double scale = double(gridN) / meshN;
    for (const Frame& f : frames) {
        for (int i = 0; i < meshN; ++i) {
            for (int j = 0; j < meshN; ++j) {
                const int tri[2][3][2] = {{{i, j}, {i + 1, j}, {i + 1, j + 1}}, {{i, j}, {i + 1, j + 1}, {i, j + 1}}};
                for (const auto& t : tri) {
                    for (const auto& c : t) {
                        m.triangles.push_back(vertex(f, c[0], c[1]));
                        m.uv.insert(m.uv.end(), {c[0] * scale, c[1] * scale});
                    }
                }
            }
        }
    }
    return m;
}

// Shakes the (u, v) of every vertex of the torus (all its corners alike) by up to `amount` cells.
void shake(ParamMesh& m, double amount)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> d(-amount, amount);
    std::vector<double> du(m.vertices.size() / 3), dv(m.vertices.size() / 3);
    for (size_t v = 0; v < du.size(); ++v) {
        du[v] = d(random);
        dv[v] = d(random);
    }
    for (size_t c = 0; c < m.triangles.size(); ++c) {
        m.uv[2 * c] += du[m.triangles[c]];
        m.uv[2 * c + 1] += dv[m.triangles[c]];
    }
}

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
    static const ParamMesh mesh = makeTorus(250, 200, 200, 100, true); // 100k triangles, 20k quads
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
        ParamMesh m = makeTorus(250, 200, 200, 100, false);
        shake(m, 0.25); // a quarter cell: about a third of a mesh cell, thousands of fold-overs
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
