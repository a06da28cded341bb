// The morpher over a scan-sized reference (about 1M triangles): storing and applying meshes of 10k and 50k
// vertices with the stored points shown, as time per vertex; the two sizes should cost the same per vertex.
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/objectfeatures/ZpMeshMorpher.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "support/ZpBenchScan.h"
#include "support/ZpBenchSmoke.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

namespace {

// Both pointers are set by main before the benchmarks run, because a benchmark function receives
// nothing but its State. They are shared by both mesh sizes.
ZpBenchProgram* program = nullptr;
ZpReferenceMesh* scan = nullptr;

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_StoreAndApply(benchmark::State& state)
{
    const int count = int(state.range(0));
    double store = 0.0;
    double apply = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* mesh = new ZpMesh(QStringLiteral("bench"), scan, 0, program->connection);
        scan->meshes.push_back(mesh);
        program->scene->addObject(mesh, 0);
        auto* morpher = new ZpMeshMorpher(QStringLiteral("morpher"), program->connection, mesh);
        mesh->addObjectFeature(morpher);
        morpher->displayData = true;
        // Vertices a little above the scan, spread over all of it.
        std::mt19937 random(5);
        // The generator starts from the same seed in each iteration, so every run of one size
        // stores the same vertices.
        std::uniform_real_distribution<float> across(-9.5f, 9.5f);
        mesh->vertices.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            mesh->addVertex(Vec3(across(random), 0.6f, across(random)), Vec3(0, 1, 0), false);
        state.ResumeTiming();
        // Store and apply are clocked separately inside one timed stretch, so the library's own
        // time covers both together. Store comes first, since apply works from what it recorded.
        auto start = Clock::now();
        mesh->onButtonBroadCast(QStringLiteral("morpher_store"));
        store += secondsSince(start);
        start = Clock::now();
        mesh->onButtonBroadCast(QStringLiteral("morpher_apply"));
        apply += secondsSince(start);
        state.PauseTiming();
        zpBenchCheck(state, morpher->records.size() == size_t(count), "not every vertex was stored");
        // Each iteration builds its own mesh, so it is deleted here with the timing paused. The
        // check above has to come first, as it reads the morpher added to this mesh.
        program->scene->deleteObject(mesh->id, false);
        state.ResumeTiming();
    }
    const double runs = double(state.iterations());
    // The sums are seconds over all iterations. With 3 runs of 10,000 vertices taking 0.6 s in
    // total, 0.6 / 3 / 10000 * 1e6 gives 20 microseconds per vertex.
    state.counters["store_us_per_vertex"] = store / runs / count * 1e6;
    state.counters["apply_us_per_vertex"] = apply / runs / count * 1e6;
}

} // namespace

BENCHMARK(BM_StoreAndApply)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3));

int main(int argc, char** argv)
{
    ZpBenchProgram bench(argc, argv);
    if (!bench.isValid())
        return 1;
    program = &bench;
    // 708 x 708 vertices: 999,698 triangles.
    const QString path = bench.filePath("scan.obj");
    // The grid has 707 x 707 = 499,849 cells of two triangles each, which gives the count above.
    if (!zpWriteBenchScanObj(path, zpBenchScan(708, 0.02)))
        return 1;
    scan = new ZpReferenceMesh("scan.obj", path, bench.connection);
    // Loading happens once, before any benchmark starts, so its cost is in neither counter.
    if (!scan->load())
        return 1;
    bench.scene->referenceMeshes.push_back(scan);
    bench.scene->addObject(scan, 0);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
