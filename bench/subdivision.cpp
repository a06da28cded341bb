// Catmull-Clark subdivision of a closed quad sphere of 6 x 129^2 = 99,846 quads, levels 1 to 3 chained as
// the subdivision feature runs them (a fresh engine given the previous level's result), without UVs
// and with a UV seam along every cube edge. Beside it, OpenSubdiv's uniform Catmark refinement of the same
// cage (topology plus positions; beside the UV run also with the UVs as a face-varying channel, linear on
// its boundaries as ours keeps the UV border). One-thread figures of both are the median of three runs.
// Prints per-level time, faces, vertices and peak resident memory; checks that every vertex has an
// OpenSubdiv counterpart within 1e-5 of the radius, and that the parallel run gives the same bits as the
// one-thread run. ZP_BENCH_DIGEST prints a digest of every level's output.
#include "kernel/ZpFnv.h"
#include "subd/ZpSubD.h"
#include "support/ZpBenchMemory.h"
#include "support/ZpBenchSmoke.h"

#include <benchmark/benchmark.h>
#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A smoke run subdivides a cage of a sixteenth of the quads.
const int kSide = zpBenchSize(129, 32);
constexpr int kLevels = 3;

struct Cage
{
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<float, 2>> uvs;
    std::vector<std::array<unsigned, 4>> quads;
    std::vector<std::array<unsigned, 4>> quadUVs;
};

// A cube of kSide x kSide quads per face, vertices shared along the cube's edges, pushed onto the unit
// sphere. Every cube face has its own UV chart, so the UV layer has a seam on every cube edge.
const Cage& sphere()
{
    static const Cage cage = [] {
        Cage c;
        std::map<std::array<int, 3>, unsigned> index;
        const auto vertex = [&](std::array<int, 3> p) {
            auto it = index.find(p);
            if (it != index.end())
                return it->second;
            const float x = float(p[0]) / kSide * 2.0f - 1.0f, y = float(p[1]) / kSide * 2.0f - 1.0f,
                        z = float(p[2]) / kSide * 2.0f - 1.0f;
            const float r = std::sqrt(x * x + y * y + z * z);
            c.points.push_back({x / r, y / r, z / r});
            const unsigned i = unsigned(c.points.size() - 1);
            index.emplace(p, i);
            return i;
        };
        for (int axis = 0; axis < 3; ++axis)
            for (int side = 0; side < 2; ++side) {
                const unsigned uvBase = unsigned(c.uvs.size());
                for (int j = 0; j <= kSide; ++j)
                    for (int i = 0; i <= kSide; ++i)
                        c.uvs.push_back({float(i) / kSide, float(j) / kSide});
                const auto at = [&](int i, int j) {
                    std::array<int, 3> p;
                    p[axis] = side * kSide;
                    p[(axis + 1) % 3] = side ? i : j;
                    p[(axis + 2) % 3] = side ? j : i;
                    return vertex(p);
                };
                for (int j = 0; j < kSide; ++j)
                    for (int i = 0; i < kSide; ++i) {
                        c.quads.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
                        const auto uv = [&](int a, int b) { return uvBase + unsigned(b * (kSide + 1) + a); };
                        c.quadUVs.push_back({uv(i, j), uv(i + 1, j), uv(i + 1, j + 1), uv(i, j + 1)});
                    }
            }
        return c;
    }();
    return cage;
}

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time of the whole process: on a busy machine the one-thread comparison is fairer in it than
// in wall time, which also counts the time the thread waited for a core.
double cpuNow()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct Level
{
    std::vector<ZpSubDVertex> vertices;
    std::vector<ZpSubDUV> uvs;
    std::vector<ZpSubDFace> faces;
};

struct Run
{
    std::array<double, kLevels> seconds{};
    std::array<double, kLevels> cpuSeconds{};
    std::array<double, kLevels> peakMiB{};
    std::array<Level, kLevels> levels;
};

// Levels 1 to 3, each in a fresh engine, as the feature runs them: the first filled from the cage, each later
// one given the previous level's result and the link its engine left. A copy of each level's result is kept
// for the checks, outside the timed part.
Run runOurs(bool withUV)
{
    const Cage& cage = sphere();
    Run run;
    std::vector<ZpSubDVertex> vertices;
    std::vector<ZpSubDUV> uvs;
    std::vector<ZpSubDFace> faces;
    ZpSubDLevelLink link;
    for (int level = 0; level < kLevels; ++level) {
        zpBenchRestartPeak();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = cpuNow();
        auto engine = std::make_unique<ZpSubD>();
        if (level == 0) {
            engine->reserve(cage.points.size(), cage.uvs.size(), cage.quads.size());
            for (const auto& p : cage.points)
                engine->addVertex(p[0], p[1], p[2], 1);
            if (withUV)
                for (const auto& t : cage.uvs)
                    engine->addUV(t[0], t[1]);
            else
                engine->addUV(0.0f, 0.0f);
            const unsigned zero[4] = {0, 0, 0, 0};
            for (size_t f = 0; f < cage.quads.size(); ++f)
                engine->addFace(4, cage.quads[f].data(), withUV ? cage.quadUVs[f].data() : zero, 1);
        } else {
            engine->fillLevel(std::move(vertices), std::move(uvs), std::move(faces), std::move(link));
        }
        if (level + 1 < kLevels)
            engine->chainNextLevel();
        if (withUV)
            engine->subdiv(1, 0, 1);
        else
            engine->subdivNoUV(0);
        engine->takeLevelLink(link);
        vertices = std::move(engine->vertices);
        uvs = std::move(engine->uvs);
        faces = std::move(engine->childFaces);
        engine.reset();
        run.seconds[size_t(level)] = seconds(start);
        run.cpuSeconds[size_t(level)] = cpuNow() - cpuStart;
        run.peakMiB[size_t(level)] = zpBenchPeakMiB();
        Level& out = run.levels[size_t(level)];
        out.vertices = vertices;
        out.uvs = uvs;
        out.faces = faces;
    }
    return run;
}

struct OsdVertex
{
    float p[3];
    void Clear(void* = nullptr) { p[0] = p[1] = p[2] = 0.0f; }
    void AddWithWeight(const OsdVertex& src, float weight)
    {
        p[0] += weight * src.p[0];
        p[1] += weight * src.p[1];
        p[2] += weight * src.p[2];
    }
};

struct OsdUV
{
    float t[2];
    void Clear(void* = nullptr) { t[0] = t[1] = 0.0f; }
    void AddWithWeight(const OsdUV& src, float weight)
    {
        t[0] += weight * src.t[0];
        t[1] += weight * src.t[1];
    }
};

// Refinement to `level` from the cage: topology, then positions level by level (and with `withUV` the UVs
// as a face-varying channel).
std::vector<OsdVertex> runOpenSubdiv(int level, size_t& faceCount, bool withUV = false)
{
    using namespace OpenSubdiv;
    const Cage& cage = sphere();
    std::vector<int> perFace(cage.quads.size(), 4);
    std::vector<int> indices;
    indices.reserve(cage.quads.size() * 4);
    for (const auto& q : cage.quads)
        for (unsigned i : q)
            indices.push_back(int(i));
    Far::TopologyDescriptor descriptor;
    descriptor.numVertices = int(cage.points.size());
    descriptor.numFaces = int(cage.quads.size());
    descriptor.numVertsPerFace = perFace.data();
    descriptor.vertIndicesPerFace = indices.data();
    std::vector<int> uvIndices;
    Far::TopologyDescriptor::FVarChannel channel;
    if (withUV) {
        uvIndices.reserve(cage.quadUVs.size() * 4);
        for (const auto& q : cage.quadUVs)
            for (unsigned i : q)
                uvIndices.push_back(int(i));
        channel.numValues = int(cage.uvs.size());
        channel.valueIndices = uvIndices.data();
        descriptor.numFVarChannels = 1;
        descriptor.fvarChannels = &channel;
    }
    Sdc::Options options;
    options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
    options.SetFVarLinearInterpolation(Sdc::Options::FVAR_LINEAR_BOUNDARIES);
    using Factory = Far::TopologyRefinerFactory<Far::TopologyDescriptor>;
    std::unique_ptr<Far::TopologyRefiner> refiner(
        Factory::Create(descriptor, Factory::Options(Sdc::SCHEME_CATMARK, options)));
    refiner->RefineUniform(Far::TopologyRefiner::UniformOptions(level));
    std::vector<OsdVertex> all(size_t(refiner->GetNumVerticesTotal()));
    for (size_t i = 0; i < cage.points.size(); ++i)
        std::memcpy(all[i].p, cage.points[i].data(), sizeof(all[i].p));
    Far::PrimvarRefiner primvar(*refiner);
    OsdVertex* source = all.data();
    for (int l = 1; l <= level; ++l) {
        OsdVertex* destination = source + refiner->GetLevel(l - 1).GetNumVertices();
        primvar.Interpolate(l, source, destination);
        source = destination;
    }
    if (withUV) {
        std::vector<OsdUV> uvs(size_t(refiner->GetNumFVarValuesTotal(0)));
        for (size_t i = 0; i < cage.uvs.size(); ++i)
            std::memcpy(uvs[i].t, cage.uvs[i].data(), sizeof(uvs[i].t));
        OsdUV* from = uvs.data();
        for (int l = 1; l <= level; ++l) {
            OsdUV* to = from + refiner->GetLevel(l - 1).GetNumFVarValues(0);
            primvar.InterpolateFaceVarying(l, from, to, 0);
            from = to;
        }
    }
    faceCount = size_t(refiner->GetLevel(level).GetNumFaces());
    const size_t first = size_t(source - all.data());
    return std::vector<OsdVertex>(all.begin() + long(first), all.end());
}

// Every vertex of ours has one of OpenSubdiv's within the tolerance: both sets are bucketed on a grid of
// the tolerance's size and each of ours looks in its 27 neighbouring cells.
bool sameVertexSets(const std::vector<ZpSubDVertex>& ours, const std::vector<OsdVertex>& theirs, double tolerance)
{
    if (ours.size() != theirs.size())
        return false;
    const auto cell = [tolerance](float x) { return int64_t(std::floor(double(x) / tolerance)); };
    const auto key = [](int64_t x, int64_t y, int64_t z) {
        return (uint64_t(x & 0x1fffff) << 42) | (uint64_t(y & 0x1fffff) << 21) | uint64_t(z & 0x1fffff);
    };
    std::vector<std::pair<uint64_t, uint32_t>> buckets(theirs.size());
    for (size_t i = 0; i < theirs.size(); ++i)
        buckets[i] = {key(cell(theirs[i].p[0]), cell(theirs[i].p[1]), cell(theirs[i].p[2])), uint32_t(i)};
    std::sort(buckets.begin(), buckets.end());
    const double t2 = tolerance * tolerance;
    for (const ZpSubDVertex& v : ours) {
        const int64_t cx = cell(v.x), cy = cell(v.y), cz = cell(v.z);
        bool found = false;
        for (int dx = -1; dx <= 1 && !found; ++dx)
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dz = -1; dz <= 1 && !found; ++dz) {
                    const uint64_t k = key(cx + dx, cy + dy, cz + dz);
                    auto it = std::lower_bound(buckets.begin(), buckets.end(), std::make_pair(k, uint32_t(0)));
                    for (; it != buckets.end() && it->first == k && !found; ++it) {
                        const float* p = theirs[it->second].p;
                        const double ex = double(v.x) - p[0], ey = double(v.y) - p[1], ez = double(v.z) - p[2];
                        found = ex * ex + ey * ey + ez * ez <= t2;
                    }
                }
        if (!found)
            return false;
    }
    return true;
}

bool sameBits(const Run& a, const Run& b)
{
    for (int l = 0; l < kLevels; ++l) {
        const Level& x = a.levels[size_t(l)];
        const Level& y = b.levels[size_t(l)];
        if (x.vertices.size() != y.vertices.size() || x.uvs.size() != y.uvs.size() || x.faces.size() != y.faces.size())
            return false;
        if (std::memcmp(x.vertices.data(), y.vertices.data(), x.vertices.size() * sizeof(ZpSubDVertex)) != 0
            || std::memcmp(x.uvs.data(), y.uvs.data(), x.uvs.size() * sizeof(ZpSubDUV)) != 0
            || std::memcmp(x.faces.data(), y.faces.data(), x.faces.size() * sizeof(ZpSubDFace)) != 0)
            return false;
    }
    return true;
}

// With ZP_BENCH_DIGEST set, prints to stderr a hash of every level's records (vertices, UVs and child faces, bit
// for bit), so that two builds can be checked to give the same output.
void printDigests(const Run& run, bool withUV)
{
    if (!std::getenv("ZP_BENCH_DIGEST"))
        return;
    for (int l = 0; l < kLevels; ++l) {
        const Level& out = run.levels[size_t(l)];
        ZpFnv h;
        const auto add = [&h](const void* p, size_t n) { h.add(p, n); };
        add(out.vertices.data(), out.vertices.size() * sizeof(ZpSubDVertex));
        add(out.uvs.data(), out.uvs.size() * sizeof(ZpSubDUV));
        add(out.faces.data(), out.faces.size() * sizeof(ZpSubDFace));
        std::fprintf(stderr, "digest subdivision%s level %d %zu/%zu/%zu %016llx\n", withUV ? " with UVs" : "", l + 1,
                     out.vertices.size(), out.uvs.size(), out.faces.size(), static_cast<unsigned long long>(h.value));
    }
}

void BM_SubdivisionLevels(benchmark::State& state)
{
    const bool withUV = state.range(0) != 0;
    for (auto _ : state) {
        // Every measured run follows an identical warm-up run: the first touch of fresh memory costs more
        // than the subdivision itself on some machines, and the allocator keeps freed memory for the next.
        // On a shared machine single runs move a lot: the one-thread figures are the median of three runs,
        // as the peer's are.
        Run single;
        {
            tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism, 1);
            runOurs(withUV);
            std::array<std::array<double, 3>, kLevels> wall{}, cpu{}, peak{};
            for (int r = 0; r < 3; ++r) {
                Run run = runOurs(withUV);
                for (size_t l = 0; l < size_t(kLevels); ++l) {
                    wall[l][size_t(r)] = run.seconds[l];
                    cpu[l][size_t(r)] = run.cpuSeconds[l];
                    peak[l][size_t(r)] = run.peakMiB[l];
                }
                if (r == 2)
                    single = std::move(run);
            }
            for (size_t l = 0; l < size_t(kLevels); ++l) {
                for (auto* figures : {&wall[l], &cpu[l], &peak[l]})
                    std::sort(figures->begin(), figures->end());
                single.seconds[l] = wall[l][1];
                single.cpuSeconds[l] = cpu[l][1];
                single.peakMiB[l] = peak[l][1];
            }
        }
        runOurs(withUV);
        const Run parallel = runOurs(withUV);
        printDigests(single, withUV);
        // Beside the UV run the positions-only refinement is the figure to beat; the one with the UVs as a
        // face-varying channel is the like-for-like, printed after it.
        std::printf("\n%s, %zu cage quads\n",
                    withUV ? "subdiv with a UV seam (OpenSubdiv: positions only, then with the UVs)" : "subdivNoUV",
                    sphere().quads.size());
        std::printf("level  faces      vertices   ours 1 thread: wall, cpu (cpu cumul.)  ours parallel  peak MiB  "
                    " OpenSubdiv: wall, cpu   cpu ratio%s\n",
                    withUV ? "   OpenSubdiv with UVs: cpu, cpu ratio" : "");
        double cumulative = 0.0;
        bool close = true;
        for (int l = 0; l < kLevels; ++l) {
            cumulative += single.cpuSeconds[size_t(l)];
            size_t osdFaces = 0;
            runOpenSubdiv(l + 1, osdFaces);
            zpBenchRestartPeak();
            // The peer's times move a lot from run to run on a shared machine: the median of three runs.
            std::vector<OsdVertex> osd;
            double osdWall[3], osdCpus[3];
            for (int r = 0; r < 3; ++r) {
                const auto start = std::chrono::steady_clock::now();
                const double cpuStart = cpuNow();
                osd = runOpenSubdiv(l + 1, osdFaces);
                osdWall[r] = seconds(start);
                osdCpus[r] = cpuNow() - cpuStart;
            }
            std::sort(osdWall, osdWall + 3);
            std::sort(osdCpus, osdCpus + 3);
            const double osdSeconds = osdWall[1];
            const double osdCpu = osdCpus[1];
            char withUVFigures[64] = "";
            if (withUV) {
                double uvCpus[3];
                for (double& figure : uvCpus) {
                    size_t faces = 0;
                    const double cpuStart = cpuNow();
                    runOpenSubdiv(l + 1, faces, true);
                    figure = cpuNow() - cpuStart;
                }
                std::sort(uvCpus, uvCpus + 3);
                std::snprintf(withUVFigures, sizeof(withUVFigures), "   %7.3f s, %.2f", uvCpus[1],
                              cumulative / uvCpus[1]);
                state.counters["cpuRatioUV" + std::to_string(l + 1)] = cumulative / uvCpus[1];
            }
            const Level& out = single.levels[size_t(l)];
            const bool match = osdFaces == out.faces.size() && sameVertexSets(out.vertices, osd, 1e-5);
            close = close && match;
            std::printf("%5d  %-9zu  %-9zu  %7.3f s, %7.3f s (%7.3f s)          %7.3f s      %-9.0f  %7.3f s, %7.3f s"
                        "   %.2f%s%s\n",
                        l + 1, out.faces.size(), out.vertices.size(), single.seconds[size_t(l)],
                        single.cpuSeconds[size_t(l)], cumulative, parallel.seconds[size_t(l)],
                        single.peakMiB[size_t(l)], osdSeconds, osdCpu, cumulative / osdCpu, withUVFigures,
                        match ? "" : "  MISMATCH");
            state.counters["level" + std::to_string(l + 1) + "_s"] = single.seconds[size_t(l)];
            state.counters["osd" + std::to_string(l + 1) + "_s"] = osdSeconds;
            state.counters["cpuRatio" + std::to_string(l + 1)] = cumulative / osdCpu;
        }
        const bool identical = sameBits(single, parallel);
        std::printf("parallel output %s the one-thread output; OpenSubdiv positions %s\n",
                    identical ? "bit-identical to" : "DIFFERS from", close ? "matched" : "NOT matched");
        if (!identical || !close)
            state.SkipWithError("subdivision output check failed");
    }
}

} // namespace

BENCHMARK(BM_SubdivisionLevels)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
