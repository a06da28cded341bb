// Reference hierarchy on generated scan-like meshes of 100k, 1M and 4M triangles: build time on all cores
// and on one, nearest-hit view rays per second on one thread and on all (random view rays, and the
// cursor's coherent rays), nearest-surface-point queries per second, and the same rays cast with Embree;
// the ratios are printed after the table.
#include "objects/referencemesh/ZpBVH.h"
#include "objects/referencemesh/ZpReferenceMeshTypes.h"
#include "support/ZpBenchSmoke.h"

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Times one hierarchy against Embree on the same data: makeMesh generates a mesh, fixture caches
// it per size with the structures built over it, and the benchmark functions loop over that cache.
// Ray and point sets are generated once and deterministically, so both contenders and each thread
// setting get the same input. castRays holds the shared timing loop, and its item count becomes a
// rate that RatioReporter stores by benchmark name. printRatios pairs those names after the last
// run, so registered names, sizes and lookup strings have to stay in step.
const float infinity = std::numeric_limits<float>::infinity();

// A closed, bumpy sphere made like a scan: rows of quads split in two, vertices shared, stored row by row.
struct Mesh
{
    // A 16-byte load of the last of n vertices starts at byte 12(n - 1) and ends at 12n + 4, just
    // the four bytes the extra float provides.
    std::vector<float> positions; // one float of padding at the end for Embree's 16-byte loads
    // One per vertex at the same index: the radial direction, with the bumps left out.
    std::vector<float> normals;
    std::vector<ZpReferenceTriangle> triangles;
    std::vector<ZpReferenceMeshGroup*> groups;
    // Starts inside out, so that the first vertex sets both ends on each axis.
    ZpBVHAABB box{{infinity, infinity, infinity}, {-infinity, -infinity, -infinity}};
    uint32_t vertexCount = 0;
};

// Builds rows x 2 rows quads, 4 rows^2 triangles, so the requested size is slightly exceeded:
// 100000 gives sqrt(25000) = 158.1, hence 159 rows, 318 columns, 101124 triangles and 160 x 318 =
// 50880 vertices. Benchmark names carry the requested size, the "triangles" counter of BM_Build
// the real one.
std::unique_ptr<Mesh> makeMesh(uint32_t targetTriangles)
{
    auto mesh = std::make_unique<Mesh>();
    const uint32_t rows = uint32_t(std::sqrt(double(targetTriangles) / 4.0)) + 1;
    const uint32_t columns = 2 * rows;
    const double pi = 3.14159265358979323846;
    // The grain is drawn in vertex order from a fixed seed, so another loop order would give
    // another mesh.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> grain(-1.0, 1.0);
    // Rows include both poles; columns stop before the full turn, where a vertex would double
    // column 0.
    for (uint32_t i = 0; i <= rows; ++i)
        for (uint32_t j = 0; j < columns; ++j) {
            const double theta = pi * i / rows;
            const double phi = 2.0 * pi * j / columns;
            // The amplitudes add up to 0.082, so the radius stays within 0.918 and 1.082. The ray
            // and point generators below are laid out around that span.
            const double r = 1.0 + 0.06 * std::sin(7 * theta) * std::cos(5 * phi) + 0.02 * std::sin(23 * theta + 3 * phi) +
                             0.002 * grain(rng);
            const double n[3] = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
            for (int a = 0; a < 3; ++a) {
                const float p = float(r * n[a]);
                mesh->positions.push_back(p);
                mesh->normals.push_back(float(n[a]));
                mesh->box.min[a] = std::min(mesh->box.min[a], p);
                mesh->box.max[a] = std::max(mesh->box.max[a], p);
            }
        }
    mesh->vertexCount = uint32_t(mesh->positions.size() / 3);
    mesh->positions.push_back(0.f);
    // The modulo closes the seam by sharing column 0: with 318 columns, at(0, 318) is 0, and the
    // last quad of row 0 becomes (317, 635, 318) and (317, 318, 0).
    auto at = [columns](uint32_t i, uint32_t j) { return i * columns + j % columns; };
    auto add = [&](uint32_t a, uint32_t b, uint32_t c) {
        ZpReferenceTriangle t{};
        t.v[0] = t.n[0] = a;
        t.v[1] = t.n[1] = b;
        t.v[2] = t.n[2] = c;
        mesh->triangles.push_back(t);
    };
    for (uint32_t i = 0; i < rows; ++i)
        for (uint32_t j = 0; j < columns; ++j) {
            // Both halves run counter-clockwise seen from outside. The culling benchmark depends
            // on a consistent winding, so keep the vertex order of the two the same.
            add(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            add(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    return mesh;
}

// Constructs and builds in one call, so BM_Build times both. The constructor gets raw pointers
// into the mesh, which therefore has to outlive the hierarchy.
std::unique_ptr<ZpBVH> makeBVH(const Mesh& mesh)
{
    auto bvh = std::make_unique<ZpBVH>(nullptr, uint32_t(mesh.triangles.size()), mesh.vertexCount, mesh.vertexCount,
                                       mesh.triangles.data(), mesh.positions.data(), mesh.normals.data(), mesh.groups,
                                       mesh.box);
    bvh->build(ZpBVHProgress());
    return bvh;
}

// One Embree device for the whole run, so that a build measures the scene only.
RTCDevice embreeDevice()
{
    // Not released anywhere, so it is still there when the static fixtures drop their scenes at
    // exit.
    static RTCDevice device = rtcNewDevice(nullptr);
    return device;
}

// Holds one scene reference and releases it in the destructor; keep it as a local or in a
// unique_ptr, since a copy would release the same reference again.
struct EmbreeScene
{
    RTCScene scene = nullptr;

    explicit EmbreeScene(const Mesh& mesh)
    {
        RTCDevice device = embreeDevice();
        scene = rtcNewScene(device);
        RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, mesh.positions.data(), 0,
                                   3 * sizeof(float), mesh.vertexCount);
        // Embree reads the indices in place, stepping over the rest of each record by the stride.
        // Offset 0 requires the three 32-bit vertex indices to stay at the very start of
        // ZpReferenceTriangle.
        rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, mesh.triangles.data(), 0,
                                   sizeof(ZpReferenceTriangle), mesh.triangles.size());
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(scene, geometry);
        // The scene took its own reference on attaching, so this gives up only the local one.
        rtcReleaseGeometry(geometry);
        // Embree builds its hierarchy here; the calls before it only describe the geometry.
        rtcCommitScene(scene);
    }
    ~EmbreeScene() { rtcReleaseScene(scene); }
};

// View rays from cameras around the mesh towards points near it, as the cursor casts them.
std::vector<ZpRay> makeRays(size_t count)
{
    std::mt19937 rng(11);
    std::normal_distribution<float> gauss;
    std::uniform_real_distribution<float> unit(-1.f, 1.f);
    std::vector<ZpRay> rays;
    rays.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // Normalised Gaussian triples spread the directions evenly over the sphere. At distance 3
        // each eye lies well outside the mesh.
        const Vec3 eye = 3.f * normalize(Vec3(gauss(rng), gauss(rng), gauss(rng)));
        // The cube reaches beyond the surface, towards its corners above all, so a share of the
        // rays can miss; the hit% counter shows how many hit.
        const Vec3 target = 1.1f * Vec3(unit(rng), unit(rng), unit(rng));
        rays.push_back(ZpRay(eye, normalize(target - eye)));
    }
    return rays;
}

// The cursor's rays: one camera, a small patch of the screen swept row by row, so that each ray starts
// where the last one left the caches.
std::vector<ZpRay> makeCursorRays(size_t count)
{
    std::vector<ZpRay> rays;
    rays.reserve(count);
    const Vec3 eye(0.3f, -0.4f, 3.f);
    // For 2^18 rays the side is 512: ray 513 is column 1 of row 1, 0.8 / 512 = 0.0016 from its
    // neighbours. The patch lies in the plane z = 0 at most 0.57 from the centre, inside the
    // surface, so these rays run into the mesh.
    const size_t side = size_t(std::sqrt(double(count)));
    for (size_t i = 0; i < count; ++i) {
        const float x = -0.4f + 0.8f * float(i % side) / float(side);
        const float y = -0.4f + 0.8f * float(i / side) / float(side);
        rays.push_back(ZpRay(eye, normalize(Vec3(x, y, 0.f) - eye)));
    }
    return rays;
}

// Radii of 0.95 to 1.1 against a surface between 0.918 and 1.082 put query points on both sides of
// it.
std::vector<Vec3> makePoints(size_t count)
{
    std::mt19937 rng(13);
    std::normal_distribution<float> gauss;
    // Snapping and projection ask for points close to the surface: within a few percent of its size.
    std::uniform_real_distribution<float> shell(0.95f, 1.1f);
    std::vector<Vec3> points;
    for (size_t i = 0; i < count; ++i)
        points.push_back(shell(rng) * normalize(Vec3(gauss(rng), gauss(rng), gauss(rng))));
    return points;
}

// Members are destroyed in reverse order, so the mesh goes last. Embree shares its buffers and the
// hierarchy was given pointers into it: keep mesh first.
struct Fixture
{
    std::unique_ptr<Mesh> mesh;
    std::unique_ptr<ZpBVH> bvh;
    std::unique_ptr<EmbreeScene> embree;
};

// Builds only what is asked for and keeps it until exit. The library may call a benchmark function
// several times to settle its iteration count, and the cache spares a rebuild each time. Callers
// fetch it before their timing loop, so set-up is not measured. References stay valid because
// std::map does not move its entries.
Fixture& fixture(uint32_t triangles, bool needBVH, bool needEmbree)
{
    static std::map<uint32_t, Fixture> fixtures;
    Fixture& f = fixtures[triangles];
    if (!f.mesh)
        f.mesh = makeMesh(triangles);
    if (needBVH && !f.bvh)
        f.bvh = makeBVH(*f.mesh);
    if (needEmbree && !f.embree)
        f.embree = std::make_unique<EmbreeScene>(*f.mesh);
    return f;
}

const std::vector<ZpRay>& rays()
{
    static const std::vector<ZpRay> r = makeRays(1 << 18);
    return r;
}

const std::vector<ZpRay>& cursorRays()
{
    static const std::vector<ZpRay> r = makeCursorRays(1 << 18);
    return r;
}

const std::vector<Vec3>& points()
{
    static const std::vector<Vec3> p = makePoints(1 << 16);
    return p;
}

// Casts a single ray, matching the one-at-a-time queries of the hierarchy. The triangle is
// meaningful only when the result is true.
bool embreeHit(RTCScene scene, const ZpRay& ray, uint32_t& triangle)
{
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRayHit hit;
    hit.ray.org_x = ray.origin.x;
    hit.ray.org_y = ray.origin.y;
    hit.ray.org_z = ray.origin.z;
    hit.ray.dir_x = ray.direction.x;
    hit.ray.dir_y = ray.direction.y;
    hit.ray.dir_z = ray.direction.z;
    hit.ray.tnear = 0.f;
    hit.ray.tfar = infinity;
    hit.ray.mask = 0xFFFFFFFFu;
    hit.ray.flags = 0;
    hit.ray.time = 0.f;
    // Embree leaves this untouched on a miss, so it must be reset before each cast for the test at
    // the end to work.
    hit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene, &context, &hit);
    triangle = hit.hit.primID;
    return hit.hit.geomID != RTC_INVALID_GEOMETRY_ID;
}

// ---- benchmarks -------------------------------------------------------------------------------------

void BM_Build(benchmark::State& state, bool oneCore)
{
    const uint32_t n = uint32_t(state.range(0));
    const Mesh& mesh = *fixture(n, false, false).mesh;
    // The cap on TBB lasts as long as this object, so it must live outside the if and through the
    // whole loop; its end restores full parallelism for the next benchmark.
    std::unique_ptr<tbb::global_control> limit;
    if (oneCore)
        limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, 1);
    for (auto _ : state) {
        auto bvh = makeBVH(mesh);
        benchmark::DoNotOptimize(bvh->getNodes().data());
        // Checking and freeing the hierarchy are kept out of the build time.
        state.PauseTiming();
        zpBenchCheck(state, !bvh->getNodes().empty(), "the hierarchy has no node");
        bvh.reset();
        state.ResumeTiming();
    }
    state.counters["triangles"] = double(mesh.triangles.size());
}

void BM_EmbreeBuild(benchmark::State& state)
{
    const Mesh& mesh = *fixture(uint32_t(state.range(0)), false, false).mesh;
    for (auto _ : state) {
        // The scene is released at the end of the loop body, within the timed iteration.
        EmbreeScene scene(mesh);
        benchmark::DoNotOptimize(scene.scene);
    }
}

// The cast is a template parameter so that the compiler can inline it, with no indirect call added
// per ray.
template <class Cast>
void castRays(benchmark::State& state, bool allThreads, Cast&& cast, bool cursor = false)
{
    const std::vector<ZpRay>& r = cursor ? cursorRays() : rays();
    size_t hits = 0;
    for (auto _ : state) {
        if (allThreads) {
            // Each task sums its own hits and the sums are joined at the end, so no shared counter
            // slows the threads.
            hits += tbb::parallel_reduce(
                tbb::blocked_range<size_t>(0, r.size(), 256), size_t(0),
                [&](const tbb::blocked_range<size_t>& range, size_t acc) {
                    for (size_t i = range.begin(); i != range.end(); ++i)
                        acc += cast(r[i]) ? 1 : 0;
                    return acc;
                },
                std::plus<size_t>());
        } else {
            for (const ZpRay& ray : r)
                hits += cast(ray) ? 1 : 0;
        }
    }
    zpBenchCheck(state, hits > 0, "no ray hit the mesh");
    // The library turns this into items_per_second, the counter RatioReporter looks for.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(r.size()));
    // Hits add up over all iterations, hence the division by iterations times rays.
    state.counters["hit%"] = 100.0 * double(hits) / double(state.iterations() * r.size());
}

// The culling variant has no Embree counterpart and gets no ratio line.
void BM_Rays(benchmark::State& state, bool allThreads, bool cull, bool cursor)
{
    const ZpBVH& bvh = *fixture(uint32_t(state.range(0)), true, false).bvh;
    castRays(
        state, allThreads,
        [&](const ZpRay& ray) {
            uint32_t triangle;
            float t, u, v;
            return bvh.rayIntersect(ray, triangle, t, u, v, cull, false);
        },
        cursor);
}

void BM_EmbreeRays(benchmark::State& state, bool allThreads, bool cursor)
{
    RTCScene scene = fixture(uint32_t(state.range(0)), false, true).embree->scene;
    castRays(
        state, allThreads,
        [&](const ZpRay& ray) {
            uint32_t triangle;
            return embreeHit(scene, ray, triangle);
        },
        cursor);
}

void BM_SurfacePoints(benchmark::State& state, bool allThreads)
{
    const ZpBVH& bvh = *fixture(uint32_t(state.range(0)), true, false).bvh;
    const std::vector<Vec3>& p = points();
    auto query = [&](const Vec3& q) {
        Vec3 point;
        uint32_t triangle;
        return bvh.findNearestPointOnSurface(q, point, triangle, -1.f);
    };
    size_t found = 0;
    for (auto _ : state) {
        if (allThreads) {
            found += tbb::parallel_reduce(
                tbb::blocked_range<size_t>(0, p.size(), 256), size_t(0),
                [&](const tbb::blocked_range<size_t>& range, size_t acc) {
                    for (size_t i = range.begin(); i != range.end(); ++i)
                        acc += query(p[i]) ? 1 : 0;
                    return acc;
                },
                std::plus<size_t>());
        } else {
            for (const Vec3& q : p)
                found += query(q) ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(found);
    // Stricter than the ray check: every query has to succeed, so three iterations over 65536
    // points must find exactly 196608.
    zpBenchCheck(state, found == size_t(state.iterations()) * p.size(), "a point found no nearest surface point");
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p.size()));
}

void sizes(benchmark::internal::Benchmark* b)
{
    // Wall time is needed for the threaded cases, where the main thread's CPU time would miss the
    // workers. It also appends "/real_time" to the names, which printRatios expects.
    b->Arg(100000)->Arg(1000000)->Arg(4000000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The builds are short beside the machine's busy spells: a second of them each, once in a smoke run.
void buildSizes(benchmark::internal::Benchmark* b)
{
    // Apply runs this during static initialisation, so the smoke test is asked before main starts.
    sizes(b);
    if (!zpBenchSmoke())
        b->MinTime(1.0);
}

BENCHMARK_CAPTURE(BM_Build, all_cores, false)->Apply(buildSizes);
BENCHMARK_CAPTURE(BM_Build, one_core, true)->Apply(buildSizes);
BENCHMARK(BM_EmbreeBuild)->Apply(sizes);
// The flags are allThreads, cull and cursor. The case label becomes part of the name, so a label
// changed here but not in printRatios silently loses its ratio.
BENCHMARK_CAPTURE(BM_Rays, one_thread, false, false, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Rays, one_thread_cull, false, true, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_EmbreeRays, one_thread, false, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Rays, all_threads, true, false, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_EmbreeRays, all_threads, true, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Rays, cursor_one_thread, false, false, true)->Apply(sizes);
BENCHMARK_CAPTURE(BM_EmbreeRays, cursor_one_thread, false, true)->Apply(sizes);
BENCHMARK_CAPTURE(BM_SurfacePoints, one_thread, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_SurfacePoints, all_threads, true)->Apply(sizes);

// Keeps the rates of the ray benchmarks to print the hierarchy-to-Embree ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Ray and point benchmarks set an item count and land in rates; the builds do not and
            // land in times, in milliseconds as registered. A repeated name overwrites its earlier
            // value.
            const auto items = run.counters.find("items_per_second");
            if (items != run.counters.end())
                rates[run.benchmark_name()] = items->second.value;
            else if (run.iterations > 0)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        std::printf("\nHierarchy / Embree (rays per second; above 1 is faster than Embree):\n");
        for (const char* threads : {"one_thread", "all_threads", "cursor_one_thread"})
            for (const char* size : {"100000", "1000000", "4000000"}) {
                const std::string suffix = std::string(threads) + "/" + size + "/real_time";
                const auto ours = rates.find("BM_Rays/" + suffix);
                const auto theirs = rates.find("BM_EmbreeRays/" + suffix);
                // Benchmarks filtered out on the command line leave no entry, and their line is
                // skipped.
                if (ours != rates.end() && theirs != rates.end())
                    std::printf("  %-18s %8s triangles: %6.2f Mrays/s vs %6.2f Mrays/s, ratio %.2f\n", threads, size,
                                ours->second / 1e6, theirs->second / 1e6, ours->second / theirs->second);
            }
        std::printf("Build time, hierarchy / Embree (all cores; below 1 is faster than Embree):\n");
        for (const char* size : {"100000", "1000000", "4000000"}) {
            // The key spells out the minimum time set in buildSizes. A smoke run sets none, so its
            // names differ and no build ratio is printed.
            const auto ours = times.find(std::string("BM_Build/all_cores/") + size + "/min_time:1.000/real_time");
            const auto theirs = times.find(std::string("BM_EmbreeBuild/") + size + "/real_time");
            if (ours != times.end() && theirs != times.end())
                std::printf("  %8s triangles: %8.1f ms vs %8.1f ms, ratio %.2f\n", size, ours->second, theirs->second,
                            ours->second / theirs->second);
        }
    }

private:
    std::map<std::string, double> rates;
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Initialize removes the library's own flags; whatever remains is an error.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
