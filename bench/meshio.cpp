// Importing a retopology-sized quad OBJ (200k and 1M quads) into the editable mesh, with the reader alone
// and the whole load (records, edges, borders, normals, render lists), against assimp importing the same
// file without post-processing; then exporting the mesh as OBJ. The phases and the ratio are printed after
// the table.
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/files/ZpMeshFile.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "support/ZpBenchDigest.h"
#include "support/ZpBenchScan.h"
#include "support/ZpBenchSmoke.h"

#include <QFile>
#include <QFileInfo>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

// Set in main before the benchmarks run; it points at main's local object.
ZpBenchProgram* program = nullptr;

// One generated file and what was measured on it. main fills in the path, the benchmarks store
// their mean seconds, and main prints them after the run; a time still at 0 means that the
// benchmark did not run or failed.
struct Size
{
    const char* label;
    const char* digestName;
    int side;  // quads per row
    QString path;
    double readSeconds = 0.0;
    double loadSeconds = 0.0;
    double assimpSeconds = 0.0;
    double exportSeconds = 0.0;
};
// The benchmarks' argument is an index into this array, not a number of quads. 448 * 448 is 200704
// quads; the paths stay empty until main has written the files.
Size sizes[] = {{"200k quads", "load_200k", 448, {}}, {"1M quads", "load_1M", 1000, {}}};
// Must equal the number of entries above, as it sets the range of arguments registered below.
constexpr int kSizeCount = 2;

// A gently curved sheet of side x side quads, with one texture coordinate per vertex, as a modelling
// program writes it.
bool writeQuadObj(const QString& path, int side)
{
    std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!f)
        return false;
    const int n = side + 1;
    std::fprintf(f, "# generated quad sheet\no sheet\n");
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // u and v run from 0 to 1 across the sheet, which puts x and z between -10 and 10 and
            // keeps the height within 0.5 of zero.
            const double u = double(x) / side, v = double(y) / side;
            std::fprintf(f, "v %.6f %.6f %.6f\n", 20.0 * u - 10.0, 0.5 * std::sin(6.0 * u) * std::cos(5.0 * v),
                         20.0 * v - 10.0);
        }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            std::fprintf(f, "vt %.6f %.6f\n", double(x) / side, double(y) / side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // OBJ counts its indices from 1, hence the + 1. At side 448 (n = 449) the first face
            // is 1, 2, 451, 450.
            const int a = y * n + x + 1, b = a + 1, c = a + n + 1, d = a + n;
            // Each number stands twice because the vt lines are written in the same order as the v
            // lines, so a corner's position and texture coordinate share one index.
            std::fprintf(f, "f %d/%d %d/%d %d/%d %d/%d\n", a, a, b, b, c, c, d, d);
        }
    // Closing writes out what is still buffered, so a failure there, such as a full disk, makes
    // the function return false.
    return std::fclose(f) == 0;
}

ZpMesh* newMesh()
{
    return program->scene->createMesh(QStringLiteral("bench"), nullptr, 0, 0, -1);
}

void BM_ReadObj(benchmark::State& state)
{
    Size& size = sizes[state.range(0)];
    state.SetLabel(size.label);
    double total = 0.0;
    for (auto _ : state) {
        ZpMeshFileData data;
        QString reason;
        // The clock is read around the reader alone; the release of data at the end of the
        // iteration counts in the benchmark's own time but not in readSeconds.
        const auto start = std::chrono::steady_clock::now();
        const bool ok = zpReadMeshObj(size.path, data, reason);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok) {
            state.SkipWithError("read failed");
            return;
        }
        state.counters["polygons"] = double(data.polygonCount());
        zpBenchCheck(state, data.polygonCount() > 0, "the read gave no polygon");
    }
    size.readSeconds = total / double(state.iterations());
}

void BM_LoadMesh(benchmark::State& state)
{
    Size& size = sizes[state.range(0)];
    state.SetLabel(size.label);
    const double seconds = zpBenchTimeMeshLoads(*program, state, size.path);
    // A negative result stands for a failed run; loadSeconds then stays 0 and main leaves the size
    // out of its summary.
    if (seconds >= 0.0)
        size.loadSeconds = seconds;
}

void BM_AssimpImport(benchmark::State& state)
{
    Size& size = sizes[state.range(0)];
    state.SetLabel(size.label);
    // Held in a variable because constData points into it for the whole loop.
    const QByteArray path = QFile::encodeName(size.path);
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(path.constData(), 0);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The scene belongs to the importer, so it is read here, before FreeScene below.
        if (!scene || scene->mNumMeshes == 0) {
            state.SkipWithError("assimp import failed");
            return;
        }
        state.counters["faces"] = double(scene->mMeshes[0]->mNumFaces);
        state.PauseTiming();
        // Freed by hand while the clock is stopped; otherwise the importer's destructor would do
        // it after timing has resumed.
        importer.FreeScene();
        state.ResumeTiming();
    }
    size.assimpSeconds = total / double(state.iterations());
}

void BM_ExportObj(benchmark::State& state)
{
    Size& size = sizes[state.range(0)];
    state.SetLabel(size.label);
    ZpMesh* mesh = newMesh();
    if (!mesh->load(size.path, true)) {
        state.SkipWithError("load failed");
        return;
    }
    // With ZP_BENCH_DIGEST set: every record of the loaded mesh, for checking that two builds load the same.
    zpPrintMeshDigest(size.digestName, mesh);
    // Each iteration saves to this same file, and its size is checked once after the loop.
    const QString out = program->filePath(QStringLiteral("export.obj"));
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = mesh->save(out);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok) {
            state.SkipWithError("export failed");
            // Leaves the loop and not the function, so that the mesh is still taken out of the
            // scene below.
            break;
        }
    }
    zpBenchCheck(state, QFileInfo(out).size() > 0, "the exported file is empty");
    program->scene->deleteObject(mesh->id);
    size.exportSeconds = total / double(state.iterations());
}

// DenseRange gives the arguments 0 and 1, the indices of sizes. Wall-clock time is used so that
// reading from disk and work on other threads count.
BENCHMARK(BM_ReadObj)->DenseRange(0, kSizeCount - 1)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3))->UseRealTime();
BENCHMARK(BM_LoadMesh)->DenseRange(0, kSizeCount - 1)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3))->UseRealTime();
BENCHMARK(BM_AssimpImport)->DenseRange(0, kSizeCount - 1)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3))->UseRealTime();
BENCHMARK(BM_ExportObj)->DenseRange(0, kSizeCount - 1)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3))->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    ZpBenchProgram bench(argc, argv);
    if (!bench.isValid())
        return 1;
    program = &bench;
    // The mesh needs a reference to live under: a small scan.
    const QString referencePath = bench.filePath(QStringLiteral("reference.obj"));
    // The scan is written first and loaded only if that succeeded; the scene must hold this
    // reference before the benchmarks make their meshes.
    if (!zpWriteBenchScanObj(referencePath, zpBenchScan(16, 0.0)) || !bench.scene->loadReferenceMesh(referencePath))
        return 1;
    // A smoke run reads the smallest file only (its benchmarks run at their smallest argument).
    for (int k = 0; k < zpBenchSize(kSizeCount, 1); ++k) {
        Size& size = sizes[k];
        // The side goes into the name, giving quads_448.obj and quads_1000.obj, so the files do
        // not overwrite each other.
        size.path = bench.filePath(QStringLiteral("quads_%1.obj").arg(size.side));
        if (!writeQuadObj(size.path, size.side))
            return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nQuad OBJ into the editable mesh (seconds per import):\n");
    for (const Size& size : sizes) {
        // Skips sizes for which the load or the assimp import has no time, because of a filter, a
        // smoke run or a failure; this also keeps the ratio from dividing by zero.
        if (size.loadSeconds <= 0.0 || size.assimpSeconds <= 0.0)
            continue;
        // The build share is the difference of two separate benchmarks: a read of 0.2 s and a load
        // of 0.5 s print a build of 0.3 s. A ratio below 1 means the load took less time than
        // assimp's import.
        std::printf("  %-10s read %.3f + build %.3f = load %.3f; assimp %.3f; load / assimp = %.2f; export %.3f\n",
                    size.label, size.readSeconds, size.loadSeconds - size.readSeconds, size.loadSeconds,
                    size.assimpSeconds, size.loadSeconds / size.assimpSeconds, size.exportSeconds);
    }
    // The quads grow by 1000000 / 200704 = 4.98, so a time ratio near that means the load grows in
    // step with the mesh, and a larger one that it grows faster.
    if (sizes[0].loadSeconds > 0.0 && sizes[1].loadSeconds > 0.0)
        std::printf("  1M / 200k load time = %.2f for %.2f times the quads\n", sizes[1].loadSeconds / sizes[0].loadSeconds,
                    double(sizes[1].side) * sizes[1].side / (double(sizes[0].side) * sizes[0].side));
    return 0;
}
