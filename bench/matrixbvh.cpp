// Matrix-mesh hierarchy on generated scan-like meshes of 100k and 1M triangles: the ZpEigenBVH build on all
// cores and on one, the bake's two-sided line queries and the retopology's nearest surface points per second
// on one thread and on all, the same lines cast with Embree (each as two rays), and the sanitiser and the
// plane split on both sizes (their time grows with the mesh). The line ratios are printed after the table. The
// build with a cancel callback also gives the longest time its calling thread went without polling it.
#include "bvh/ZpEigenBVH.h"
#include "dedge/ZpPlaneSplit.h"
#include "geometry/MeshSanitize.h"
#include "support/ZpBenchSmoke.h"

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_reduce.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

const float infinity = std::numeric_limits<float>::infinity();

// A closed, bumpy sphere made like a scan: rows of quads split in two, vertices shared.
struct Mesh
{
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
};

// The count comes out at or a little above the target: rows × columns quads of two triangles give
// 4·rows² triangles. For 100000, sqrt(25000) truncates to 158, so rows is 159, columns 318 and the
// mesh has 101124 triangles. The generator's fixed seed makes repeated calls return the same mesh.
Mesh makeMesh(uint32_t targetTriangles)
{
    const int rows = int(std::sqrt(double(targetTriangles) / 4.0)) + 1;
    const int columns = 2 * rows;
    const double pi = 3.14159265358979323846;
    Mesh mesh;
    // One more row of vertices than of quads, because the last row of quads needs a lower edge.
    // Columns need no extra one, since the index lambda below wraps them round.
    mesh.V.resize((rows + 1) * columns, 3);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> grain(-1.0, 1.0);
    for (int i = 0; i <= rows; ++i)
        for (int j = 0; j < columns; ++j) {
            const double theta = pi * i / rows, phi = 2.0 * pi * j / columns;
            // The three terms bound the radius of a vertex to 1 ± 0.082, so 0.918 to 1.082. The
            // shell and the reach in makeLines() depend on these bounds: larger bumps here would
            // let lines miss the surface.
            const double r = 1.0 + 0.06 * std::sin(7 * theta) * std::cos(5 * phi) +
                             0.02 * std::sin(23 * theta + 3 * phi) + 0.002 * grain(rng);
            mesh.V.row(i * columns + j) << r * std::sin(theta) * std::cos(phi), r * std::sin(theta) * std::sin(phi),
                r * std::cos(theta);
        }
    mesh.F.resize(2 * rows * columns, 3);
    // The modulo joins the last column to the first, so the seam shares its vertices: with 318
    // columns, j + 1 = 318 becomes column 0. The row index is not wrapped and may go up to rows.
    auto at = [columns](int i, int j) { return i * columns + j % columns; };
    int f = 0;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            // Both triangles of a quad run along the same diagonal, from (i, j) to (i + 1, j + 1),
            // and in the same turning sense, so neighbours agree on their orientation.
            mesh.F.row(f++) << at(i, j), at(i + 1, j), at(i + 1, j + 1);
            mesh.F.row(f++) << at(i, j), at(i + 1, j + 1), at(i, j + 1);
        }
    return mesh;
}

RTCDevice embreeDevice()
{
    // Created on the first call and shared by the scenes made afterwards, so the cost of creating
    // it falls into the first fixture and not into a timed build.
    static RTCDevice device = rtcNewDevice(nullptr);
    return device;
}

// An Embree scene over the same vertices and triangles that the wrapper holds, so that both
// hierarchies answer for identical geometry. The constructor leaves it committed and ready for
// queries.
struct EmbreeScene
{
    RTCScene scene = nullptr;
    // Embree reads these two arrays in place through shared buffers and makes no copy. They must
    // stay alive and must not be resized while the scene exists.
    std::vector<float> positions;
    std::vector<uint32_t> triangles;

    explicit EmbreeScene(const ZpEigenBVH& wrapper)
    {
        positions.assign(wrapper.V.data(), wrapper.V.data() + wrapper.V.size());
        positions.push_back(0.f); // Embree reads 16 bytes at the last vertex
        triangles.assign(wrapper.F.data(), wrapper.F.data() + wrapper.F.size());
        RTCDevice device = embreeDevice();
        scene = rtcNewScene(device);
        RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        // The wrapper stores one vertex per column, so cols() is the vertex count and the stride
        // is three packed floats, 12 bytes. The extra float appended above is not counted as a
        // vertex. data() is taken after that append, because growing the vector could move it.
        rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, positions.data(), 0,
                                   3 * sizeof(float), wrapper.V.cols());
        rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, triangles.data(), 0,
                                   3 * sizeof(uint32_t), wrapper.F.cols());
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(scene, geometry);
        // The scene took its own reference when the geometry was attached, so dropping this one
        // leaves the geometry alive until the scene is released.
        rtcReleaseGeometry(geometry);
        // Embree builds its hierarchy in this call; until then the scene can't be queried.
        rtcCommitScene(scene);
    }
    ~EmbreeScene() { rtcReleaseScene(scene); }
};

struct Fixture
{
    Mesh mesh;
    std::unique_ptr<ZpEigenBVH> bvh;
    std::unique_ptr<EmbreeScene> embree;
};

// Builds the mesh and both hierarchies on the first request for a size and hands back the same
// ones later. The benchmarks call it before their timed loop, which keeps this work out of the
// figures. The objects are shared, so a benchmark that alters a mesh must take a copy.
Fixture& fixture(uint32_t triangles)
{
    static std::map<uint32_t, Fixture> fixtures;
    // A map keeps its elements in place when others are added, so a reference returned for 100000
    // stays valid after 1000000 is built. A new element has an empty mesh, which the next line
    // takes as not built yet.
    Fixture& f = fixtures[triangles];
    if (f.mesh.F.rows() == 0) {
        f.mesh = makeMesh(triangles);
        f.bvh = std::make_unique<ZpEigenBVH>(f.mesh.V, f.mesh.F);
        f.embree = std::make_unique<EmbreeScene>(*f.bvh);
    }
    return f;
}

// The bake's lines: through points near the surface, along the local outward direction, reaching a short
// way to both sides.
std::vector<zp::Ray> makeLines(size_t count)
{
    std::mt19937 rng(11);
    std::normal_distribution<float> gauss;
    std::uniform_real_distribution<float> shell(0.93f, 1.1f);
    std::vector<zp::Ray> lines;
    lines.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // Three independent normal values, normalized, give directions spread evenly over the
        // sphere; uniform values would crowd towards the corners of a cube.
        const Eigen::Vector3f d = Eigen::Vector3f(gauss(rng), gauss(rng), gauss(rng)).normalized();
        // The reach covers the whole range of vertex radii from either end of the shell: an origin
        // at 0.93 spans 0.73 to 1.13, one at 1.1 spans 0.9 to 1.3, and the vertices lie between
        // 0.918 and 1.082.
        lines.emplace_back(shell(rng) * d, d, -0.2f, 0.2f);
    }
    return lines;
}

const std::vector<zp::Ray>& lines()
{
    static const std::vector<zp::Ray> l = makeLines(1 << 18);
    return l;
}

// Embree wants a ray's near distance to be zero or more, so the part of the line behind its origin
// needs a second ray with the direction reversed. mint is not read: the result matches the line
// only while mint is -maxt, as makeLines() sets it.
bool embreeLine(RTCScene scene, const zp::Ray& line)
{
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    float best = line.maxt;
    bool found = false;
    for (float sign : {1.f, -1.f}) {
        RTCRayHit hit;
        hit.ray.org_x = line.o.x();
        hit.ray.org_y = line.o.y();
        hit.ray.org_z = line.o.z();
        hit.ray.dir_x = sign * line.d.x();
        hit.ray.dir_y = sign * line.d.y();
        hit.ray.dir_z = sign * line.d.z();
        hit.ray.tnear = 0.f;
        // The second ray reaches only as far as the first one's hit. After a forward hit at 0.05,
        // the backward ray looks no further than 0.05, so it can only report something nearer.
        hit.ray.tfar = best;
        hit.ray.mask = 0xFFFFFFFFu;
        hit.ray.flags = 0;
        hit.ray.time = 0.f;
        // Embree writes this field only on a hit, so it has to be reset for both rays for the test
        // below to mean anything.
        hit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &context, &hit);
        if (hit.hit.geomID != RTC_INVALID_GEOMETRY_ID) {
            best = hit.ray.tfar;
            found = true;
        }
    }
    return found;
}

// Puts all items through the query in each iteration, on the calling thread or split over TBB's
// threads. Summing the hits also keeps the compiler from dropping the queries. In the parallel
// case the query runs on several threads at once, so it must not write to shared state.
template <class Query, class Item>
void run(benchmark::State& state, bool allThreads, const std::vector<Item>& items, Query&& query)
{
    size_t found = 0;
    for (auto _ : state) {
        if (allThreads) {
            found += tbb::parallel_reduce(
                tbb::blocked_range<size_t>(0, items.size(), 256), size_t(0),
                [&](const tbb::blocked_range<size_t>& range, size_t acc) {
                    // TBB may hand one body several ranges in turn, so the count continues from
                    // the acc passed in and does not restart at zero.
                    for (size_t i = range.begin(); i != range.end(); ++i)
                        acc += query(items[i]) ? 1 : 0;
                    return acc;
                },
                std::plus<size_t>());
        } else {
            for (const Item& item : items)
                found += query(item) ? 1 : 0;
        }
    }
    zpBenchCheck(state, found > 0, "no query found anything");
    // This produces the items_per_second counter, which RatioReporter looks up by that name.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(items.size()));
    // The hits are summed over all iterations, so the divisor is iterations times items.
    state.counters["found%"] = 100.0 * double(found) / double(state.iterations() * items.size());
}

void BM_Build(benchmark::State& state, bool oneCore)
{
    // The fixture is fetched before the limit below is set, so its own first build still uses all
    // cores.
    const Mesh& mesh = fixture(uint32_t(state.range(0))).mesh;
    // The limit applies to the whole process for as long as this object lives. It ends with the
    // function, so later benchmarks get all cores back.
    std::unique_ptr<tbb::global_control> limit;
    if (oneCore)
        limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, 1);
    for (auto _ : state) {
        ZpEigenBVH wrapper(mesh.V, mesh.F);
        benchmark::DoNotOptimize(wrapper.bvh->nodes().data());
        zpBenchCheck(state, !wrapper.bvh->nodes().empty(), "the hierarchy has no node");
    }
    state.counters["triangles"] = double(mesh.F.rows());
}

// The build as a person's job runs it, with a cancel callback: the longest time the calling thread went without
// a poll (how long a pressed Escape waits there), in milliseconds, beside the build's time.
void BM_BuildPolled(benchmark::State& state)
{
    const Mesh& mesh = fixture(uint32_t(state.range(0))).mesh;
    const ZpEigenBVH wrapper(mesh.V, mesh.F);
    zp::AABB box;
    for (Eigen::Index i = 0; i < wrapper.V.cols(); ++i)
        box.expandBy(wrapper.V.col(i));
    const std::thread::id caller = std::this_thread::get_id();
    double longest = 0.0;
    for (auto _ : state) {
        zp::BVH bvh(&wrapper.F, &wrapper.V, &wrapper.N, box);
        auto last = std::chrono::steady_clock::now();
        bvh.build(zp::ProgressCallback(), [&]() {
            // The callback may be called from worker threads too. Letting only the caller's thread
            // past this test gives the wait that matters and keeps last and longest free of data
            // races.
            if (std::this_thread::get_id() == caller) {
                const auto now = std::chrono::steady_clock::now();
                longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
                last = now;
            }
            // False lets the build go on to its end.
            return false;
        });
        benchmark::DoNotOptimize(bvh.nodes().data());
        zpBenchCheck(state, !bvh.nodes().empty(), "the hierarchy has no node");
    }
    state.counters["longest_wait_ms"] = longest;
}

void BM_EmbreeBuild(benchmark::State& state)
{
    const ZpEigenBVH& wrapper = *fixture(uint32_t(state.range(0))).bvh;
    for (auto _ : state) {
        EmbreeScene scene(wrapper);
        benchmark::DoNotOptimize(scene.scene);
    }
}

void BM_Lines(benchmark::State& state, bool allThreads)
{
    const zp::BVH& bvh = *fixture(uint32_t(state.range(0))).bvh->bvh;
    run(state, allThreads, lines(), [&](const zp::Ray& line) {
        uint32_t idx;
        float t, u, v;
        return bvh.rayIntersect(line, idx, t, u, v, false, true);
    });
}

void BM_EmbreeLines(benchmark::State& state, bool allThreads)
{
    RTCScene scene = fixture(uint32_t(state.range(0))).embree->scene;
    run(state, allThreads, lines(), [&](const zp::Ray& line) { return embreeLine(scene, line); });
}

void BM_SurfacePoints(benchmark::State& state, bool allThreads)
{
    const zp::BVH& bvh = *fixture(uint32_t(state.range(0))).bvh->bvh;
    static std::vector<Eigen::Vector3f> points;
    // Filled once with the first 65536 line origins, so the one-thread and all-threads runs query
    // the same points.
    if (points.empty())
        for (const zp::Ray& line : lines())
            if (points.size() < (1u << 16))
                points.push_back(line.o);
    run(state, allThreads, points, [&](const Eigen::Vector3f& p) {
        Eigen::Vector3f point;
        uint32_t tri;
        return bvh.findNearestPointOnSurface(p, point, tri, -1.f);
    });
}

void BM_Sanitize(benchmark::State& state)
{
    const Mesh& mesh = fixture(uint32_t(state.range(0))).mesh;
    zp::ZpProgress quiet;
    quiet.log = [](const std::string&) {};
    for (auto _ : state) {
        // The sanitiser works on the arrays it is given, so each iteration needs a fresh copy of
        // the shared mesh; the pause keeps the copying out of the time.
        state.PauseTiming();
        Eigen::MatrixXd V = mesh.V;
        Eigen::MatrixXi F = mesh.F;
        state.ResumeTiming();
        const bool ok = zp::sanitizeMesh(V, F, quiet);
        benchmark::DoNotOptimize(ok);
        zpBenchCheck(state, ok && F.rows() > 0, "the sanitiser left no triangle");
    }
}

void BM_SplitByPlane(benchmark::State& state)
{
    const Mesh& mesh = fixture(uint32_t(state.range(0))).mesh;
    for (auto _ : state) {
        state.PauseTiming();
        Eigen::MatrixXd V = mesh.V;
        Eigen::MatrixXi F = mesh.F;
        state.ResumeTiming();
        zp::splitByPlane(V, F, Eigen::Vector3d(0.013, 0, 0), Eigen::Vector3d(1, 0.2, 0.1).normalized());
        // Vertices added by the cut, as the growth over the untouched shared mesh.
        state.counters["new vertices"] = double(V.rows() - mesh.V.rows());
        zpBenchCheck(state, V.rows() > mesh.V.rows(), "the plane split no triangle");
    }
}

// The macros below apply this during static initialization, so zpBenchSmoke() is called before
// main() starts.
void sizes(benchmark::internal::Benchmark* b)
{
    // A smoke run takes a mesh of 20k triangles.
    if (zpBenchSmoke())
        b->Arg(20000);
    else
        b->Arg(100000)->Arg(1000000);
    // Wall time is needed for the parallel runs, as CPU time would count the main thread alone. It
    // also adds "/real_time" to the names, which printRatios() relies on.
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(BM_Build, all_cores, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Build, one_core, true)->Apply(sizes);
BENCHMARK(BM_BuildPolled)->Apply(sizes);
BENCHMARK(BM_EmbreeBuild)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Lines, one_thread, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_EmbreeLines, one_thread, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Lines, all_threads, true)->Apply(sizes);
BENCHMARK_CAPTURE(BM_EmbreeLines, all_threads, true)->Apply(sizes);
BENCHMARK_CAPTURE(BM_SurfacePoints, one_thread, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_SurfacePoints, all_threads, true)->Apply(sizes);
BENCHMARK(BM_Sanitize)->Apply(sizes);
BENCHMARK(BM_SplitByPlane)->Apply(sizes);

// Prints the usual table while noting the rate of each run that has one, then pairs the two line
// benchmarks by name.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const auto items = run.counters.find("items_per_second");
            if (items != run.counters.end())
                rates[run.benchmark_name()] = items->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatios() const
    {
        std::printf("\nHierarchy / Embree (lines per second; above 0.5 is within 2x of Embree):\n");
        for (const char* threads : {"one_thread", "all_threads"})
            for (const char* size : {"100000", "1000000"}) {
                // Rebuilds the registered name, such as BM_Lines/one_thread/100000/real_time.
                // Renaming a capture, changing a size in sizes() or dropping the real time there
                // must be matched here, or the pair is silently left out. A filtered run, or a
                // smoke run with its 20000 triangles, prints the heading without these lines.
                const std::string suffix = std::string(threads) + "/" + size + "/real_time";
                const auto ours = rates.find("BM_Lines/" + suffix);
                const auto theirs = rates.find("BM_EmbreeLines/" + suffix);
                if (ours != rates.end() && theirs != rates.end())
                    std::printf("  %-12s %8s triangles: %6.2f Mlines/s vs %6.2f Mlines/s, ratio %.2f\n", threads, size,
                                ours->second / 1e6, theirs->second / 1e6, ours->second / theirs->second);
            }
    }

private:
    std::map<std::string, double> rates;
};

} // namespace

int main(int argc, char** argv)
{
    // Takes the library's own flags out of argv, so whatever remains for the next check is unknown
    // and ends the program.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
