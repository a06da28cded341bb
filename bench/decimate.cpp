// Decimation of generated scan-like meshes of 1M and 4M triangles to 10%: our quadric decimator on all cores
// (what the program runs; only its set-up uses them) and on one thread, beside meshoptimizer's simplifier and
// OpenMesh's quadric decimater (one thread each), each from the same flat arrays to its reduced triangles. The
// ratios compare the run on all cores by wall time (what a user waits) and the run on one thread by processor
// time (fair on a busy machine); both take the same path through the decimator. Each run reports its time,
// its peak memory above the process's resident size before it (the heap's free pages handed back first,
// so that no run inherits another's), and the distance between result and input (mean and maximum, both
// ways: points of the result to the input surface and input vertices to the result surface). Each runs once
// untimed, then five times, the runs of all in a shuffled order (the machine may be shared); the ratios of
// the medians are printed after the table.
#include "bvh/ZpMatrixBVH.h"
#include "decimate/ZpDecimator.h"
#include "kernel/ZpFnv.h"
#include "support/ZpBenchMemory.h"
#include "support/ZpBenchSmoke.h"

#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#include <OpenMesh/Tools/Decimater/DecimaterT.hh>
#include <OpenMesh/Tools/Decimater/ModQuadricT.hh>
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

struct Mesh
{
    std::vector<float> positions; // x, y, z per vertex
    std::vector<uint32_t> indices; // three per triangle
    size_t vertexCount() const { return positions.size() / 3; }
    size_t triangleCount() const { return indices.size() / 3; }
};

// A closed, bumpy sphere with the fine noise of a scan: rows of quads split in two, vertices shared.
Mesh makeScan(size_t targetTriangles)
{
    Mesh mesh;
    const uint32_t rows = uint32_t(std::sqrt(double(targetTriangles) / 4.0)) + 1;
    const uint32_t columns = 2 * rows;
    const double pi = 3.14159265358979323846;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> grain(-1.0, 1.0);
    // The poles are single vertices, so the surface is closed.
    auto push = [&](double theta, double phi, double noise) {
        const double r = 1.0 + 0.06 * std::sin(7 * theta) * std::cos(5 * phi) + 0.02 * std::sin(23 * theta + 3 * phi) +
                         noise;
        mesh.positions.push_back(float(r * std::sin(theta) * std::cos(phi)));
        mesh.positions.push_back(float(r * std::sin(theta) * std::sin(phi)));
        mesh.positions.push_back(float(r * std::cos(theta)));
    };
    push(0.0, 0.0, 0.0);
    for (uint32_t i = 1; i < rows; ++i)
        for (uint32_t j = 0; j < columns; ++j)
            push(pi * i / rows, 2.0 * pi * j / columns, 0.0005 * grain(rng));
    push(pi, 0.0, 0.0);
    const uint32_t south = uint32_t(mesh.vertexCount() - 1);
    auto at = [columns](uint32_t i, uint32_t j) { return 1 + (i - 1) * columns + j % columns; };
    auto add = [&](uint32_t a, uint32_t b, uint32_t c) { mesh.indices.insert(mesh.indices.end(), {a, b, c}); };
    for (uint32_t j = 0; j < columns; ++j)
        add(0, at(1, j), at(1, j + 1));
    for (uint32_t i = 1; i + 1 < rows; ++i)
        for (uint32_t j = 0; j < columns; ++j) {
            add(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            add(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    for (uint32_t j = 0; j < columns; ++j)
        add(at(rows - 1, j), south, at(rows - 1, j + 1));
    return mesh;
}

const Mesh& scan(size_t triangles)
{
    static std::map<size_t, std::unique_ptr<Mesh>> cache;
    std::unique_ptr<Mesh>& m = cache[triangles];
    if (!m)
        m = std::make_unique<Mesh>(makeScan(triangles));
    return *m;
}

// Hands the heap's free pages back to the system, so that a run does not start on the resident pages an
// earlier run freed: those would spare it their page faults and hide its memory from the peak.
void releaseFreePages()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

Mesh decimateOurs(const Mesh& in, size_t target)
{
    zp::ZpDecimator d;
    std::string logged;
    d.interface.log = [&logged](const std::string& line) { logged += line + "\n"; };
    d.allocate(uint32_t(in.vertexCount()), uint32_t(in.triangleCount()));
    for (size_t i = 0; i < in.vertexCount(); ++i)
        d.addVertex(in.positions[3 * i], in.positions[3 * i + 1], in.positions[3 * i + 2]);
    for (size_t i = 0; i < in.triangleCount(); ++i)
        d.addTriangle(int(in.indices[3 * i]), int(in.indices[3 * i + 1]), int(in.indices[3 * i + 2]));
    d.decimate(int(target));
    Mesh out;
    out.positions.resize(3 * size_t(d.vertexCount));
    for (uint32_t i = 0; i < d.vertexCount; ++i)
        for (int c = 0; c < 3; ++c)
            out.positions[3 * i + c] = float(d.vertices[i].p[c]);
    out.indices.resize(3 * size_t(d.triangleCount));
    for (uint32_t i = 0; i < d.triangleCount; ++i)
        for (int c = 0; c < 3; ++c)
            out.indices[3 * i + c] = uint32_t(d.triangles[i].v[c]);
    // A digest of our result (corners, positions as computed, log lines, error extremes), so that a change
    // meant to keep every output can be checked against the one before it.
    ZpFnv h;
    for (uint32_t i = 0; i < d.triangleCount; ++i)
        h.add(d.triangles[i].v, sizeof d.triangles[i].v);
    for (uint32_t i = 0; i < d.vertexCount; ++i)
        h.add(d.vertices[i].p, sizeof d.vertices[i].p);
    h.add(logged.data(), logged.size());
    h.addValue(d.minError);
    h.addValue(d.maxError);
    std::fprintf(stderr, "ours: %zu -> %u triangles, %u vertices, digest %016llx\n", in.triangleCount(),
                 d.triangleCount, d.vertexCount, static_cast<unsigned long long>(h.value));
    return out;
}

Mesh decimateMeshopt(const Mesh& in, size_t target)
{
    Mesh out;
    out.indices.resize(in.indices.size());
    // A relative error of 1 lets the simplifier go as far as the target asks.
    const size_t n = meshopt_simplify(out.indices.data(), in.indices.data(), in.indices.size(), in.positions.data(),
                                      in.vertexCount(), 3 * sizeof(float), 3 * target, 1.f, 0, nullptr);
    out.indices.resize(n);
    // Keep only the vertices the result uses, as the other two do.
    std::vector<uint32_t> remap(in.vertexCount(), UINT32_MAX);
    for (uint32_t& v : out.indices) {
        if (remap[v] == UINT32_MAX) {
            remap[v] = uint32_t(out.positions.size() / 3);
            out.positions.insert(out.positions.end(), &in.positions[3 * size_t(v)], &in.positions[3 * size_t(v)] + 3);
        }
        v = remap[v];
    }
    return out;
}

using OmMesh = OpenMesh::TriMesh_ArrayKernelT<>;

Mesh decimateOpenMesh(const Mesh& in, size_t target)
{
    OmMesh mesh;
    std::vector<OmMesh::VertexHandle> handles(in.vertexCount());
    for (size_t i = 0; i < in.vertexCount(); ++i)
        handles[i] = mesh.add_vertex(OmMesh::Point(in.positions[3 * i], in.positions[3 * i + 1], in.positions[3 * i + 2]));
    for (size_t i = 0; i < in.triangleCount(); ++i)
        mesh.add_face(handles[in.indices[3 * i]], handles[in.indices[3 * i + 1]], handles[in.indices[3 * i + 2]]);
    // Status kept past the decimater, so that the collection below drops the collapsed elements.
    mesh.request_vertex_status();
    mesh.request_edge_status();
    mesh.request_face_status();
    {
        OpenMesh::Decimater::DecimaterT<OmMesh> decimater(mesh);
        OpenMesh::Decimater::ModQuadricT<OmMesh>::Handle quadric;
        decimater.add(quadric);
        decimater.module(quadric).unset_max_err();
        decimater.initialize();
        decimater.decimate_to_faces(0, target);
    }
    mesh.garbage_collection();
    Mesh out;
    out.positions.reserve(3 * mesh.n_vertices());
    for (const auto v : mesh.vertices()) {
        const OmMesh::Point& p = mesh.point(v);
        out.positions.insert(out.positions.end(), {p[0], p[1], p[2]});
    }
    out.indices.reserve(3 * mesh.n_faces());
    for (const auto f : mesh.faces())
        for (const auto v : mesh.fv_range(f))
            out.indices.push_back(uint32_t(v.idx()));
    return out;
}

struct Surface
{
    zp::MatrixXf V, N;
    zp::MatrixXu F;
    std::unique_ptr<zp::BVH> bvh;
};

std::unique_ptr<Surface> surfaceOf(const Mesh& m)
{
    auto s = std::make_unique<Surface>();
    s->V = Eigen::Map<const zp::MatrixXf>(m.positions.data(), 3, Eigen::Index(m.vertexCount()));
    s->F = Eigen::Map<const zp::MatrixXu>(m.indices.data(), 3, Eigen::Index(m.triangleCount()));
    s->N.resize(3, 0);
    zp::AABB box;
    for (Eigen::Index i = 0; i < s->V.cols(); ++i)
        box.expandBy(Eigen::Vector3f(s->V.col(i)));
    s->bvh = std::make_unique<zp::BVH>(&s->F, &s->V, &s->N, box);
    s->bvh->build();
    return s;
}

struct Distance
{
    double sum = 0.0;
    double max = 0.0;
    size_t count = 0;
};

// Distances of the points to the surface, on all cores.
Distance distances(const Surface& surface, const std::vector<Eigen::Vector3f>& points)
{
    return tbb::parallel_reduce(
        tbb::blocked_range<size_t>(0, points.size(), 1024), Distance(),
        [&](const tbb::blocked_range<size_t>& range, Distance d) {
            for (size_t i = range.begin(); i != range.end(); ++i) {
                Eigen::Vector3f q;
                uint32_t tri;
                if (!surface.bvh->findNearestPointOnSurface(points[i], q, tri))
                    continue;
                const double e = double((q - points[i]).norm());
                d.sum += e;
                d.max = std::max(d.max, e);
                ++d.count;
            }
            return d;
        },
        [](Distance a, const Distance& b) {
            a.sum += b.sum;
            a.max = std::max(a.max, b.max);
            a.count += b.count;
            return a;
        });
}

const Surface& inputSurface(size_t triangles)
{
    static std::map<size_t, std::unique_ptr<Surface>> cache;
    std::unique_ptr<Surface>& s = cache[triangles];
    if (!s)
        s = surfaceOf(scan(triangles));
    return *s;
}

// Result to input: every result vertex, triangle centre and edge midpoint; input to result: every input
// vertex. Returns (mean, max) over both sets together.
std::pair<double, double> surfaceError(const Mesh& in, const Surface& inSurface, const Mesh& out)
{
    auto p = [](const Mesh& m, uint32_t v) {
        return Eigen::Vector3f(m.positions[3 * size_t(v)], m.positions[3 * size_t(v) + 1], m.positions[3 * size_t(v) + 2]);
    };
    std::vector<Eigen::Vector3f> samples;
    samples.reserve(out.vertexCount() + 4 * out.triangleCount());
    for (uint32_t v = 0; v < out.vertexCount(); ++v)
        samples.push_back(p(out, v));
    for (size_t t = 0; t < out.triangleCount(); ++t) {
        const Eigen::Vector3f a = p(out, out.indices[3 * t]), b = p(out, out.indices[3 * t + 1]),
                              c = p(out, out.indices[3 * t + 2]);
        samples.push_back((a + b + c) / 3.f);
        samples.push_back((a + b) * 0.5f);
        samples.push_back((b + c) * 0.5f);
        samples.push_back((c + a) * 0.5f);
    }
    const Distance forward = distances(inSurface, samples);
    std::vector<Eigen::Vector3f> inputVertices(in.vertexCount());
    for (uint32_t v = 0; v < in.vertexCount(); ++v)
        inputVertices[v] = p(in, v);
    const std::unique_ptr<Surface> outSurface = surfaceOf(out);
    const Distance backward = distances(*outSurface, inputVertices);
    const size_t count = forward.count + backward.count;
    return {count ? (forward.sum + backward.sum) / double(count) : 0.0, std::max(forward.max, backward.max)};
}

enum class Method { Ours, OursAllCores, Meshopt, OpenMesh };

void BM_Decimate(benchmark::State& state, Method method)
{
    const size_t triangles = size_t(state.range(0));
    const Mesh& in = scan(triangles);
    const Surface& inSurface = inputSurface(triangles);
    const size_t target = in.triangleCount() / 10;
    auto run = [&]() {
        switch (method) {
        case Method::Ours: {
            tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism, 1);
            return decimateOurs(in, target);
        }
        case Method::OursAllCores: return decimateOurs(in, target);
        case Method::Meshopt: return decimateMeshopt(in, target);
        case Method::OpenMesh: return decimateOpenMesh(in, target);
        }
        return Mesh();
    };
    // The first run of each method and size warms up, untimed: the first run of a process pays for fresh
    // memory and code that the methods after it find ready, which would favour whichever runs later.
    static std::set<std::pair<Method, size_t>> warmed;
    if (warmed.insert({method, triangles}).second && !zpBenchSmoke())
        run();
    Mesh out;
    double peak = 0.0;
    releaseFreePages();
    for (auto _ : state) {
        const double before = zpBenchResidentMiB();
        zpBenchRestartPeak();
        out = run();
        peak = std::max(peak, zpBenchPeakMiB() - before);
    }
    // Every method reaches the target within a tenth (meshoptimizer may stop short of it by its error bound).
    zpBenchCheck(state, out.triangleCount() > 0 && out.triangleCount() <= target + target / 10,
                 "the mesh was not reduced to the target");
    const auto [mean, max] = surfaceError(in, inSurface, out);
    state.counters["in_tris"] = double(in.triangleCount());
    state.counters["out_tris"] = double(out.triangleCount());
    state.counters["peak_MB"] = peak;
    state.counters["mean_dist"] = mean;
    state.counters["max_dist"] = max;
}

// Timed runs of each method and size: a shared machine moves single figures by a fifth and more.
const int repeats = 5;

void sizes(benchmark::internal::Benchmark* b)
{
    // A smoke run decimates a mesh of 50k triangles once.
    if (zpBenchSmoke())
        b->Arg(50000);
    else
        b->Arg(1000000)->Arg(4000000);
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(zpBenchIterations(repeats));
}

BENCHMARK_CAPTURE(BM_Decimate, ours_one_thread, Method::Ours)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Decimate, ours_all_cores, Method::OursAllCores)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Decimate, meshopt, Method::Meshopt)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Decimate, openmesh, Method::OpenMesh)->Apply(sizes);

// Keeps the times of every run to print our decimator's ratios to the other two, median to median, at the end.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration)
                continue;
            cpuRuns[run.benchmark_name()].push_back(run.GetAdjustedCPUTime());
            wallRuns[run.benchmark_name()].push_back(run.GetAdjustedRealTime());
            const auto peak = run.counters.find("peak_MB");
            if (peak != run.counters.end())
                peakRuns[run.benchmark_name()].push_back(peak->second.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios()
    {
        auto median = [](std::vector<double>& values) {
            std::sort(values.begin(), values.end());
            return values[values.size() / 2];
        };
        for (auto& [name, values] : cpuRuns)
            times[name] = median(values);
        for (auto& [name, values] : wallRuns)
            wallTimes[name] = median(values);
        for (auto& [name, values] : peakRuns)
            peaks[name] = median(values);
        // One thread each: processor time compares them even on a busy machine.
        std::printf("\nOne thread, processor time of the other / ours (above 1: ours is faster):\n");
        for (const char* size : {"1000000", "4000000"}) {
            auto find = [&](const char* method) {
                auto it = times.find(std::string("BM_Decimate/") + method + "/" + size +
                                     "/iterations:1/repeats:" + std::to_string(repeats) + "/real_time");
                return it == times.end() ? 0.0 : it->second;
            };
            const double ours = find("ours_one_thread");
            if (ours <= 0.0)
                continue;
            std::printf("  %8s triangles: meshoptimizer %.2f, OpenMesh %.2f\n", size, find("meshopt") / ours,
                        find("openmesh") / ours);
        }
        std::printf("Peak memory of ours / meshoptimizer (one thread):\n");
        for (const char* size : {"1000000", "4000000"}) {
            auto find = [&](const char* method) {
                auto it = peaks.find(std::string("BM_Decimate/") + method + "/" + size +
                                     "/iterations:1/repeats:" + std::to_string(repeats) + "/real_time");
                return it == peaks.end() ? 0.0 : it->second;
            };
            if (find("meshopt") > 0.0)
                std::printf("  %8s triangles: %.2f\n", size, find("ours_one_thread") / find("meshopt"));
        }
        // The processor time of a run on several threads counts its calling thread only: wall times, what a
        // user waits for.
        std::printf("Ours on all cores, wall time of meshoptimizer / ours:\n");
        for (const char* size : {"1000000", "4000000"}) {
            auto find = [&](const char* method) {
                auto it = wallTimes.find(std::string("BM_Decimate/") + method + "/" + size +
                                         "/iterations:1/repeats:" + std::to_string(repeats) + "/real_time");
                return it == wallTimes.end() ? 0.0 : it->second;
            };
            const double ours = find("ours_all_cores");
            if (ours > 0.0)
                std::printf("  %8s triangles: %.2f\n", size, find("meshopt") / ours);
        }
    }

private:
    std::map<std::string, std::vector<double>> cpuRuns;
    std::map<std::string, std::vector<double>> wallRuns;
    std::map<std::string, std::vector<double>> peakRuns;
    std::map<std::string, double> peaks;
    std::map<std::string, double> times;
    std::map<std::string, double> wallTimes;
};

} // namespace

int main(int argc, char** argv)
{
    // The runs of every method and size go in a shuffled order unless the command line says otherwise, so
    // that a busy spell of a shared machine falls on ours and the others alike.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    if (std::none_of(argv + 1, argv + argc, [](const char* arg) {
            return std::string(arg).rfind("--benchmark_enable_random_interleaving", 0) == 0;
        }))
        args.insert(args.begin() + 1, interleave.data());
    argc = int(args.size());
    args.push_back(nullptr);
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
