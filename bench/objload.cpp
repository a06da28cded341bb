// Loading a scan-sized OBJ (1M vertices, 2M triangles) through the reference mesh's whole pipeline except
// the GPU upload (reading, parse caches, measuring, normals, seam split and batches, statistics, hierarchy,
// neighbour lists), against importing the same file with assimp; the times and their ratio are printed
// after the table.
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "support/ZpBenchScan.h"
#include "support/ZpBenchSmoke.h"

#include <QFile>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace {

QString objPath;
ZpConnection* connection = nullptr;
// Both averages stay at zero until their benchmark finishes its loop, and main reads zero as "no
// result".
double zephranSeconds = 0.0;
double assimpSeconds = 0.0;

void BM_ZephranLoad(benchmark::State& state)
{
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto mesh = std::make_unique<ZpReferenceMesh>("scan.obj", objPath, connection);
        const bool ok = mesh->load();
        // The clock covers construction and load but stops before the result is checked. A failed
        // load returns from the function, so zephranSeconds is not set from a partial run.
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok) {
            state.SkipWithError("load failed");
            return;
        }
        state.counters["triangles"] = double(mesh->numTriangles);
        zpBenchCheck(state, mesh->numTriangles > 0, "the load gave no triangle");
        state.PauseTiming();
        // The mesh is destroyed while the timing is paused, so freeing its memory does not count
        // as loading.
        mesh.reset();
        state.ResumeTiming();
    }
    zephranSeconds = total / double(state.iterations());
}

void BM_AssimpImport(benchmark::State& state)
{
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Assimp::Importer importer;
        // The importer keeps ownership of the scene it returns, so the pointer is good until
        // FreeScene below. Triangulation makes the face count comparable with the triangle count
        // of the other loader.
        const aiScene* scene = importer.ReadFile(QFile::encodeName(objPath).constData(), aiProcess_Triangulate);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // ReadFile returns null on failure, and the mesh count is tested because the first mesh is
        // read below.
        if (!scene || scene->mNumMeshes == 0) {
            state.SkipWithError("assimp import failed");
            return;
        }
        state.counters["triangles"] = double(scene->mMeshes[0]->mNumFaces);
        state.PauseTiming();
        importer.FreeScene();
        state.ResumeTiming();
    }
    assimpSeconds = total / double(state.iterations());
}

// Real time makes the library report wall time, as the steady clock in the loop does, so work on
// other threads is not missed.
BENCHMARK(BM_ZephranLoad)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3))->UseRealTime();
BENCHMARK(BM_AssimpImport)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3))->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    ZpBenchProgram program(argc, argv);
    if (!program.isValid())
        return 1;
    objPath = program.filePath("scan.obj");
    // The file is written once and both benchmarks read it. A grid of 1000 x 1000 vertices has 999
    // x 999 x 2 = 1,996,002 triangles, which the summary rounds to 2M.
    if (!zpWriteBenchScanObj(objPath, zpBenchScan(1000, 0.05)))
        return 1;
    connection = program.connection;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // If a benchmark failed or was filtered out on the command line, its time is still zero and no
    // ratio is printed. Times of 1.5 s and 6.0 s would print 4.00, so a value above 1 means assimp
    // took longer.
    if (zephranSeconds > 0.0 && assimpSeconds > 0.0)
        std::printf("\nOBJ load, 1M vertices / 2M triangles: Zephran %.3f s, assimp %.3f s, assimp / Zephran = %.2f\n",
                    zephranSeconds, assimpSeconds, assimpSeconds / zephranSeconds);
    return 0;
}
