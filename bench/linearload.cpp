// Loads that must take time linear in the file's size, each beside a file ten times smaller: an OBJ fan of
// triangles round one vertex into the editable mesh (1k and 10k triangles), and a scene holding an
// editable mesh inline (10k and 100k quads, and a fan of 10k and 100k triangles). The ratios of the times
// are printed after the table; linear loading keeps them near 10.
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"
#include "support/ZpBenchScan.h"
#include "support/ZpBenchSmoke.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

ZpBenchProgram* program = nullptr;

struct Case
{
    const char* label;
    int size;
    QString path;
    double seconds = 0.0;
};
Case fans[] = {{"fan 1k", 1000, {}}, {"fan 10k", 10000, {}}};
Case scenes[] = {{"scene 10k quads", 100, {}}, {"scene 100k quads", 316, {}}};
Case fanScenes[] = {{"scene fan 10k", 10000, {}}, {"scene fan 100k", 100000, {}}};

// One centre vertex and `count` triangles round it, each sharing an edge with the next.
bool writeFanObj(const QString& path, int count)
{
    std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!f)
        return false;
    std::fprintf(f, "v 0 0 0\n");
    for (int i = 0; i <= count; ++i) {
        const double a = 6.0 * double(i) / count;
        std::fprintf(f, "v %.6f 0 %.6f\n", std::cos(a), std::sin(a));
    }
    for (int i = 0; i < count; ++i)
        std::fprintf(f, "f 1 %d %d\n", i + 2, i + 3);
    return std::fclose(f) == 0;
}

bool writeQuadObj(const QString& path, int side)
{
    std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!f)
        return false;
    const int n = side + 1;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            std::fprintf(f, "v %d 0 %d\n", x, y);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int a = y * n + x + 1;
            std::fprintf(f, "f %d %d %d %d\n", a, a + 1, a + n + 1, a + n);
        }
    return std::fclose(f) == 0;
}

void BM_LoadObjFan(benchmark::State& state)
{
    Case& c = fans[state.range(0)];
    state.SetLabel(c.label);
    const double seconds = zpBenchTimeMeshLoads(*program, state, c.path);
    if (seconds >= 0.0)
        c.seconds = seconds;
}

void BM_LoadSceneInlineMesh(benchmark::State& state)
{
    Case& c = state.range(1) ? fanScenes[state.range(0)] : scenes[state.range(0)];
    state.SetLabel(c.label);
    double total = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        program->scene->newScene(true);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = program->scene->readScene(c.path);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok) {
            state.SkipWithError("scene load failed");
            return;
        }
    }
    c.seconds = total / double(state.iterations());
}

// Saving the same scenes again (the explicit save, and what the crash backup's writer does after each edit).
// One run, machine shared: 10k / 100k quads 94 / 1,044 ms with every record an element of the document, 21 /
// 185-375 ms with the records printed straight from a capture of the arrays.
void BM_SaveSceneInlineMesh(benchmark::State& state)
{
    Case& c = state.range(1) ? fanScenes[state.range(0)] : scenes[state.range(0)];
    state.SetLabel(c.label);
    program->scene->newScene(true);
    if (!program->scene->readScene(c.path)) {
        state.SkipWithError("scene load failed");
        return;
    }
    const QString path = program->filePath(QStringLiteral("saved.zps"));
    for (auto _ : state)
        if (!program->scene->writeScene(path, true)) {
            state.SkipWithError("scene save failed");
            return;
        }
    state.counters["MB"] = double(QFile(path).size()) / 1e6;
}

BENCHMARK(BM_LoadObjFan)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3))->UseRealTime();
BENCHMARK(BM_LoadSceneInlineMesh)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(zpBenchIterations(3))
    ->UseRealTime();
BENCHMARK(BM_SaveSceneInlineMesh)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(zpBenchIterations(3))
    ->UseRealTime();

void printRatio(const Case (&cases)[2], const char* what)
{
    if (cases[0].seconds > 0.0 && cases[1].seconds > 0.0)
        std::printf("  %-22s %.4f s -> %.4f s for 10 times the faces: %.2f times the time\n", what, cases[0].seconds,
                    cases[1].seconds, cases[1].seconds / cases[0].seconds);
}

} // namespace

int main(int argc, char** argv)
{
    ZpBenchProgram bench(argc, argv);
    if (!bench.isValid())
        return 1;
    program = &bench;
    bench.scene->initSceneReaders();
    for (Case& c : fans) {
        c.path = bench.filePath(QStringLiteral("fan_%1.obj").arg(c.size));
        if (!writeFanObj(c.path, c.size))
            return 1;
    }
    // Each scene: a small reference and the quad sheet loaded under it as an editable mesh, saved inline.
    const QString referencePath = bench.filePath(QStringLiteral("reference.obj"));
    if (!zpWriteBenchScanObj(referencePath, zpBenchScan(16, 0.0)))
        return 1;
    for (Case* group : {scenes, fanScenes}) {
        // A smoke run writes the smaller scenes only (its benchmarks run at their smallest argument).
        for (int k = 0; k < zpBenchSize(2, 1); ++k) {
            Case& c = group[k];
            const bool fan = group == fanScenes;
            const QString source = bench.filePath(QStringLiteral("%1_%2.obj").arg(fan ? "fan" : "quads").arg(c.size));
            c.path = bench.filePath(QStringLiteral("scene_%1_%2.zps").arg(fan ? "fan" : "quads").arg(c.size));
            bench.scene->newScene(true);
            const bool written = fan ? writeFanObj(source, c.size) : writeQuadObj(source, c.size);
            ZpReferenceMesh* reference = written ? bench.scene->loadReferenceMesh(referencePath) : nullptr;
            ZpMesh* mesh = reference ? bench.scene->createMesh(QStringLiteral("sheet"), reference, 0, 0, -1) : nullptr;
            if (!mesh || !mesh->load(source, true) || !bench.scene->writeScene(c.path, true))
                return 1;
        }
    }
    bench.scene->newScene(true);
    if (!bench.scene->loadReferenceMesh(referencePath))
        return 1;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nLoad time against size:\n");
    printRatio(fans, "OBJ fan");
    printRatio(scenes, "scene, inline quads");
    printRatio(fanScenes, "scene, inline fan");
    return 0;
}
