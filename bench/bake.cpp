// Texel tracing: a 100 x 100-quad grid with UVs on [0, 1]^2 baked at 2048^2 (no supersampling, normal and
// software occlusion with 32 samples) over a generated scan of about a million triangles. Prints texels,
// rays and rays per second on 1, 2, 4 and all threads with the speed-up, and every 32nd of the same rays
// (recorded once) cast straight through the reference hierarchy in a parallel loop: the raw throughput
// this design can at most reach. Then the post-processing of the traced maps at edge extent 16 as the bake
// runs it (dilation, remapping, conversion, TGA and float TIFF files), stage by stage, against the trace.
// TBB before the Qt headers: Qt defines emit as a macro.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/task_arena.h>

#include "bake/BkAllocate.h"
#include "bake/BkMapPost.h"
#include "bake/BkSamples.h"
#include "bake/BkTexelTracer.h"
#include "image/ZpTgaFile.h"
#include "image/ZpTiff.h"
#include "objects/referencemesh/ZpBVH.h"
#include "objects/referencemesh/ZpReferenceMeshTypes.h"
#include "support/ZpBenchScan.h"
#include "support/ZpBenchSmoke.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace {

struct Recorded
{
    ZpRay ray;
    bool occlusion = false; // any-hit query; else nearest in line mode
    bool cull = false;
};

class HierarchyCaster : public BkRayCaster
{
public:
    explicit HierarchyCaster(const ZpBVH& hierarchy) : bvh(hierarchy) {}
    const ZpBVH& bvh;
    // Counted per thread: one shared counter would itself limit the speed-up being measured.
    mutable tbb::enumerable_thread_specific<long long> rays{0};
    long long total() const
    {
        long long sum = 0;
        for (long long n : rays)
            sum += n;
        return sum;
    }
    // Every 32nd ray, filled only on a one-thread run (all of them would take gigabytes).
    mutable std::vector<Recorded>* record = nullptr;
    mutable long long seen = 0;
    void keep(const ZpRay& ray, bool occlusion, bool cull) const
    {
        if (record && (seen++ % 32) == 0)
            record->push_back({ray, occlusion, cull});
    }

    bool nearest(const ZpRay& ray, bool line, BkRayHit& hit) const override
    {
        ++rays.local();
        keep(ray, false, false);
        uint32_t triangle = 0;
        return bvh.rayIntersect(ray, triangle, hit.t, hit.u, hit.v, false, line) && ((hit.triangle = triangle), true);
    }
    bool blocked(Targets, const ZpRay& ray, bool cull) const override
    {
        ++rays.local();
        keep(ray, true, cull);
        if (!cull)
            return bvh.rayIntersect(ray);
        uint32_t triangle = 0;
        float t = 0.0f, u = 0.0f, v = 0.0f;
        return bvh.rayIntersect(ray, triangle, t, u, v, true, false);
    }
    void cornerNormals(const BkRayHit&, Vec3 normals[3]) const override
    {
        normals[0] = normals[1] = normals[2] = Vec3(0.0f, 1.0f, 0.0f);
    }
};

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    // A smoke run bakes a coarser scan (see zpBenchScan) and a sixty-fourth of the texels, on one thread and on
    // all.
    const ZpBenchScan scan = zpBenchScan(708, 0.002);
    const auto vertexCount = uint32_t(scan.positions.size() / 3);
    std::vector<float> positions = scan.positions;
    positions.push_back(0.0f);
    std::vector<float> normals;
    normals.reserve(scan.positions.size());
    for (uint32_t i = 0; i < vertexCount; ++i)
        normals.insert(normals.end(), {0.0f, 1.0f, 0.0f});
    std::vector<ZpReferenceTriangle> triangles(scan.triangles.size() / 3);
    ZpBVHAABB box{{-10.0f, -1.0f, -10.0f}, {10.0f, 1.0f, 10.0f}};
    for (size_t i = 0; i < triangles.size(); ++i)
        for (int k = 0; k < 3; ++k)
            triangles[i].v[k] = triangles[i].n[k] = uint32_t(scan.triangles[3 * i + k]);
    std::vector<ZpReferenceMeshGroup*> groups;
    ZpBVH bvh(nullptr, uint32_t(triangles.size()), vertexCount, vertexCount, triangles.data(), positions.data(),
              normals.data(), groups, box);
    bvh.build(ZpBVHProgress());

    // The low grid at height 0, normals up, UVs over the unit square.
    const int quads = 100;
    std::vector<BkRawTriangle> grid;
    auto corner = [&](BkRawTriangle& t, int k, int i, int j) {
        const float u = float(i) / quads, v = float(j) / quads;
        t.position[k] = {-10.0f + 20.0f * u, 0.0f, -10.0f + 20.0f * v};
        t.normal[k] = {0.0f, 1.0f, 0.0f};
        t.tangent[k] = {1.0f, 0.0f, 0.0f};
        t.bitangent[k] = {0.0f, 0.0f, 1.0f};
        t.texCoord[k] = {u, v};
    };
    for (int j = 0; j < quads; ++j)
        for (int i = 0; i < quads; ++i) {
            BkRawTriangle a, b;
            corner(a, 0, i, j), corner(a, 1, i + 1, j), corner(a, 2, i + 1, j + 1);
            corner(b, 0, i, j), corner(b, 1, i + 1, j + 1), corner(b, 2, i, j + 1);
            grid.push_back(a);
            grid.push_back(b);
        }

    BkTraceSettings s;
    s.mapWidth = s.mapHeight = zpBenchSize(2048, 256);
    s.cageDistance = 1.0f;
    s.searchDistance = 2.0f;
    s.generateNormal = true;
    s.generateSoftwareAO = true;
    s.saoSamples = 32;
    s.saoSearchDistance = 5.0f;
    s.surfaceOffset = 0.001f;
    s.seed = 1;
    std::vector<std::vector<Vec3>> directions(kBkDirectionSets);
    std::vector<std::vector<float>> weights(kBkDirectionSets);
    BkRandom setup(1, ~0ull);
    const auto directionsStart = std::chrono::steady_clock::now();
    for (int i = 0; i < kBkDirectionSets; ++i)
        saoGenDirs(32, 90.0f, directions[i], weights[i], setup);
    std::printf("setup %d direction sets of 32: %.3f s\n", kBkDirectionSets, seconds(directionsStart));
    std::vector<Vec2> offsets;
    bkGetSamples(0, offsets);

    const size_t texels = size_t(s.mapWidth) * s.mapHeight;
    std::vector<uint8_t> mask(texels);
    std::vector<float> normalMap(3 * texels), sao(texels);
    BkTraceBuffers buffers;
    buffers.texelMask = mask.data();
    buffers.normalMap = normalMap.data();
    buffers.saoMap = sao.data();

    HierarchyCaster caster(bvh);
    BkTexelTracer tracer(s, buffers, grid, offsets, caster);
    tracer.saoSets = {directions.data(), weights.data()};

    std::vector<Recorded> recorded;
    {
        caster.record = &recorded;
        tbb::task_arena one(1);
        one.execute([&] { tracer.traceAllTriangles(); });
        caster.record = nullptr;
    }
    const int all = tbb::this_task_arena::max_concurrency();
    double traceTime = 0.0;
    double oneThread = 0.0;
    double best = 0.0;
    const std::vector<int> threadCounts = zpBenchSmoke() ? std::vector<int>{1, all} : std::vector<int>{1, 2, 4, all};
    for (int threads : threadCounts) {
        std::fill(mask.begin(), mask.end(), uint8_t(0));
        caster.rays.clear();
        tbb::task_arena arena(threads);
        const auto start = std::chrono::steady_clock::now();
        arena.execute([&] { tracer.traceAllTriangles(); });
        const double time = seconds(start);
        traceTime = time;
        size_t written = 0;
        for (uint8_t m : mask)
            written += m != 0;
        const double rate = double(caster.total()) / time;
        if (threads == 1)
            oneThread = rate;
        best = std::max(best, rate);
        std::printf("bake  threads %2d: %zu texels, %lld rays, %.3f s, %.2f Mrays/s, speed-up %.2f\n", threads,
                    written, caster.total(), time, rate / 1e6, rate / oneThread);
        // The grid lies under the scan everywhere: a bake that wrote no texel or cast no ray did nothing.
        if (written == 0 || caster.total() == 0) {
            std::fprintf(stderr, "the bake on %d threads wrote no texel\n", threads);
            return 1;
        }
    }

    // How soon an abort raised mid-trace is honoured: the time from the raise to the return, and the share of
    // rows reported by then.
    {
        std::fill(mask.begin(), mask.end(), uint8_t(0));
        const double raiseAt = 0.25 * traceTime;
        std::chrono::steady_clock::time_point raised{};
        float share = 0.0f;
        zp::ZpProgress hooks;
        hooks.report = [&](const std::string&, float f) { share = f; };
        const auto start = std::chrono::steady_clock::now();
        hooks.abortCheck = [&]() {
            if (raised == std::chrono::steady_clock::time_point{} && seconds(start) >= raiseAt)
                raised = std::chrono::steady_clock::now();
            return raised != std::chrono::steady_clock::time_point{};
        };
        tracer.traceAllTriangles(hooks);
        const double latency = raised == std::chrono::steady_clock::time_point{} ? -1.0 : seconds(raised);
        std::printf("abort raised at %.3f s: stopped %.3f s later, %.0f %% of rows reported, aborted %d\n", raiseAt,
                    latency, 100.0 * double(share), int(tracer.aborted()));
    }

    // The recorded rays straight through the hierarchy.
    const auto start = std::chrono::steady_clock::now();
    const long long hits = tbb::parallel_reduce(
        tbb::blocked_range<size_t>(0, recorded.size(), 4096), 0LL,
        [&](const tbb::blocked_range<size_t>& range, long long count) {
            for (size_t i = range.begin(); i != range.end(); ++i) {
                const Recorded& r = recorded[i];
                uint32_t triangle = 0;
                float t = 0.0f, u = 0.0f, v = 0.0f;
                const bool hit = r.occlusion ? (r.cull ? bvh.rayIntersect(r.ray, triangle, t, u, v, true, false)
                                                       : bvh.rayIntersect(r.ray))
                                             : bvh.rayIntersect(r.ray, triangle, t, u, v, false, true);
                count += hit;
            }
            return count;
        },
        [](long long a, long long b) { return a + b; });
    const double time = seconds(start);
    const double raw = double(recorded.size()) / time;
    std::printf("raw   threads %2d: %zu rays (%lld hits), %.3f s, %.2f Mrays/s; bake at %.0f%% of raw\n", all,
                recorded.size(), hits, time, raw / 1e6, 100.0 * best / raw);

    // Post-processing of the last (all-thread) trace's buffers, as the bake does it for these two maps.
    const int w = s.mapWidth;
    const int h = s.mapHeight;
    const int extent = 16;
    double post = 0.0;
    auto stage = [&](const char* name, const auto& run) {
        const auto begin = std::chrono::steady_clock::now();
        run();
        const double t = seconds(begin);
        post += t;
        std::printf("post  %-34s %.3f s\n", name, t);
    };
    std::vector<float> scratch(3 * texels, 0.0f);
    float* image = normalMap.data();
    float* other = scratch.data();
    stage("normal: dilation x16", [&] { bkDilate(image, other, mask.data(), w, h, 3, extent); });
    stage("normal: remapping", [&] { bkPrepareNormals(image, w, h, true, false, false, false); });
    std::vector<uint8_t> bytes(3 * texels);
    stage("normal: bytes", [&] { bkRgbToBytes(image, bytes.data(), w, h, true); });
    stage("normal: TGA file", [&] { tgaSave("/tmp/zp-bench-normal.tga", int16_t(w), int16_t(h), 24, bytes.data()); });
    BkValueRange range;
    stage("occlusion: range and normalise", [&] {
        range = bkRangeScan(sao.data(), mask.data(), w, h);
        if (range.nonZero())
            bkNormalizeCovered(sao.data(), mask.data(), w, h, std::fabs(range.minimum), range.range);
    });
    image = sao.data();
    other = scratch.data();
    stage("occlusion: dilation x16", [&] { bkDilate(image, other, mask.data(), w, h, 1, extent); });
    stage("occlusion: clamp", [&] { bkClampNegative(image, w, h, 1); });
    stage("occlusion: float TIFF file", [&] { saveFloatTiff("/tmp/zp-bench-sao.tiff", w, h, image); });
    stage("occlusion: bytes", [&] { bkGrayToBytes(image, bytes.data(), w, h, true); });
    stage("occlusion: TGA file", [&] { tgaSave("/tmp/zp-bench-sao.tga", int16_t(w), int16_t(h), 24, bytes.data()); });
    std::remove("/tmp/zp-bench-normal.tga");
    std::remove("/tmp/zp-bench-sao.tiff");
    std::remove("/tmp/zp-bench-sao.tga");
    std::printf("post  total %.3f s = %.1f%% of the %d-thread trace (%.3f s)\n", post, 100.0 * post / traceTime, all,
                traceTime);
    return 0;
}
