// The scene's reference-surface queries on a scan-sized reference (1M vertices, 2M triangles): the cursor
// ray's first hit (run on every mouse move), closest surface points, nearest vertices, and gathering the
// visible reference geometry as matrices for the automatic features.
#include "geometry/ZpGeometry.h"
#include "objects/referencemesh/ZpBVH.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "support/ZpBenchScan.h"
#include "support/ZpBenchSmoke.h"

#include <Eigen/Core>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

namespace {

// Set in main once the program is valid; the benchmarks share this one scene and its single
// reference.
ZpScene* scene = nullptr;
// Queries per iteration, so a reported 1 ms per iteration is 0.1 microseconds per query.
constexpr int kQueries = 10000;

// Points with x and z within 10 of the origin and y within height of 0. The fixed seed repeats the
// same points from run to run, so timings can be compared.
std::vector<Vec3> randomPoints(unsigned seed, float height)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> across(-10.f, 10.f);
    std::uniform_real_distribution<float> up(-height, height);
    std::vector<Vec3> points(kQueries);
    for (Vec3& p : points)
        p = Vec3(across(random), up(random), across(random));
    return points;
}

// Each ray starts at p + (1, 5, 2) and runs along the opposite direction, so it passes through p
// itself: for p = (3, 0.1, -4) it starts at (4, 5.1, -2). The small height of 0.2 keeps the
// targets near y = 0.
void BM_CursorRayFirstHit(benchmark::State& state)
{
    const std::vector<Vec3> points = randomPoints(1, 0.2f);
    size_t hits = 0;
    for (auto _ : state) {
        for (const Vec3& p : points) {
            // Slanted down from above, as a perspective view looks at the surface.
            const ZpRay ray(p + Vec3(1.f, 5.f, 2.f), normalize(Vec3(-1.f, -5.f, -2.f)));
            // Made anew for each ray, so no result carries over from the ray before.
            ZpRayTraceIntersectInfo info;
            hits += scene->rayIntersect(ray, info, false, true, true);
        }
    }
    benchmark::DoNotOptimize(hits);
    zpBenchCheck(state, hits > 0, "no ray hit the scan");
    state.SetItemsProcessed(int64_t(state.iterations()) * kQueries);
}

// The height of 1 spreads the points above and below y = 0, so the searches begin at varying
// distances from the surface.
void BM_ClosestPointOnSurface(benchmark::State& state)
{
    const std::vector<Vec3> points = randomPoints(2, 1.f);
    size_t found = 0;
    for (auto _ : state) {
        for (const Vec3& p : points) {
            Vec3 closest, normal;
            unsigned reference = 0, triangle = 0;
            const bool hit = scene->findClosestPointOnSurface(p, closest, normal, reference, triangle, true,
                                                              ZpBVHGroupFilterVisible, -1.f);
            // Keeps the compiler from dropping a search whose outputs are not read afterwards.
            benchmark::DoNotOptimize(hit);
            found += hit;
        }
    }
    zpBenchCheck(state, found > 0, "no point found the surface");
    state.SetItemsProcessed(int64_t(state.iterations()) * kQueries);
}

// Same spread of points as the closest-point benchmark but from another seed, with a vertex as the
// answer instead of a point on a triangle.
void BM_NearestVertex(benchmark::State& state)
{
    const std::vector<Vec3> points = randomPoints(3, 1.f);
    size_t found = 0;
    for (auto _ : state) {
        for (const Vec3& p : points) {
            Vec3 position, normal;
            unsigned reference = 0, vertex = 0;
            const bool hit = scene->findNearestVertex(p, position, normal, reference, vertex, true, ZpBVHGroupFilterVisible);
            benchmark::DoNotOptimize(hit);
            found += hit;
        }
    }
    zpBenchCheck(state, found > 0, "no point found a vertex");
    state.SetItemsProcessed(int64_t(state.iterations()) * kQueries);
}

// The matrices are declared inside the loop, so every iteration pays for allocating, filling and
// freeing them, as a caller starting with empty ones would.
void BM_GatherVisibleGeometry(benchmark::State& state)
{
    for (auto _ : state) {
        Eigen::MatrixXd V;
        Eigen::VectorXd M;
        Eigen::MatrixXi F;
        scene->getVisibleReferenceTriangles(V, M, F);
        benchmark::DoNotOptimize(F.data());
        // F holds one triangle per row.
        state.counters["triangles"] = double(F.rows());
        zpBenchCheck(state, F.rows() > 0, "no triangle was gathered");
    }
}

// The library chooses the iteration count for the three query benchmarks. Gathering gets a set
// count, since one pass already goes through the whole reference.
BENCHMARK(BM_CursorRayFirstHit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClosestPointOnSurface)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NearestVertex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GatherVisibleGeometry)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3));

} // namespace

// Writes the scan as an OBJ, loads it and puts it in the scene before any benchmark runs, so none
// of that is timed. A failure on the way returns 1 without running a benchmark.
int main(int argc, char** argv)
{
    ZpBenchProgram program(argc, argv);
    if (!program.isValid())
        return 1;
    const QString path = program.filePath("scan.obj");
    if (!zpWriteBenchScanObj(path, zpBenchScan(1000, 0.0)))
        return 1;
    scene = program.scene;
    auto* reference = new ZpReferenceMesh("scan.obj", path, program.connection);
    if (!reference->load())
        return 1;
    // The reference is entered both in the list of reference meshes and as a scene object, after
    // its load has succeeded. It is not deleted here.
    scene->referenceMeshes.push_back(reference);
    scene->addObject(reference, 0);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
