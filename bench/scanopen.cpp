// Opening a raw scan of 871,200 triangles (a binary PLY as scanning software writes it) as a reference:
// the phases of the load one by one (reading, normals, statistics, hierarchy), the load until the mesh can
// be drawn and the whole load (its hierarchy is built after that, on a thread of its own), beside assimp's
// plain import of the same file. Headless, so the upload of the batches to the GPU is not in it.
#include "objects/referencemesh/ZpBVH.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "support/ZpBenchScan.h"
#include "support/ZpBenchSmoke.h"

#include <QFile>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

// 2 (661 - 1)^2 = 871,200 triangles.
constexpr int kSide = 661;

// Both are set in main before the benchmarks run, since a benchmark function receives nothing but
// its State.
ZpConnection* connection = nullptr;
QString plyPath;

// Mean seconds per iteration, stored by each benchmark after its loop and printed by main. A field
// stays 0 when its benchmark was filtered out or stopped on an error, which main tests with > 0
// before it divides or subtracts.
struct Phases
{
    double read = 0.0, normals = 0.0, stats = 0.0, hierarchy = 0.0, drawable = 0.0, load = 0.0, assimp = 0.0;
} phases;

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Returns false when the file can't be opened or when closing it, which flushes what is still
// buffered, fails.
bool writePly(const QString& path, const ZpBenchScan& g)
{
    std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!f)
        return false;
    const size_t vertices = g.positions.size() / 3;
    const size_t triangles = g.triangles.size() / 3;
    // The counts must stand in the header because nothing in the data marks where the vertices end
    // and the faces begin. The "wb" mode keeps the line ends as single bytes on every platform.
    std::fprintf(f, "ply\nformat binary_little_endian 1.0\nelement vertex %zu\nproperty float x\nproperty float y\n"
                    "property float z\nelement face %zu\nproperty list uchar int vertex_indices\nend_header\n",
                 vertices, triangles);
    // A vertex is three 4-byte floats, 12 bytes, written in the machine's own byte order, so the
    // header's little-endian claim holds on a little-endian host.
    std::fwrite(g.positions.data(), 12, vertices, f);
    for (size_t t = 0; t < triangles; ++t) {
        const unsigned char three = 3;
        // A face takes 13 bytes, the corner count and three 4-byte indices, so 871,200 faces make
        // 11,325,600 bytes. Writing the parts separately avoids the padding a struct would bring.
        std::fwrite(&three, 1, 1, f);
        std::fwrite(&g.triangles[3 * t], 4, 3, f);
    }
    return std::fclose(f) == 0;
}

// The steps of the load in its order, each timed on its own.
void BM_Phases(benchmark::State& state)
{
    // Collected locally and copied to phases after the loop, so a run that stops on an error
    // leaves the printed means untouched.
    Phases sum;
    for (auto _ : state) {
        auto mesh = std::make_unique<ZpReferenceMesh>("scan.ply", plyPath, connection);
        auto start = std::chrono::steady_clock::now();
        if (!mesh->loadPly()) {
            state.SkipWithError("read failed");
            return;
        }
        sum.read += since(start);
        start = std::chrono::steady_clock::now();
        // Counted with the normals: the clock was restarted before this call and is read after
        // initNormals.
        mesh->unitize();
        if (!mesh->initNormals()) {
            state.SkipWithError("normals failed");
            return;
        }
        sum.normals += since(start);
        start = std::chrono::steady_clock::now();
        mesh->calcStats();
        sum.stats += since(start);
        start = std::chrono::steady_clock::now();
        ZpBVHAABB box;
        for (int a = 0; a < 3; ++a) {
            box.min[a] = mesh->bboxMin[a];
            box.max[a] = mesh->bboxMax[a];
        }
        {
            // The inner block ends the hierarchy's life before the mesh is released. Its time is
            // taken before the closing brace, so tearing it down is not part of the figure.
            ZpBVH bvh(nullptr, mesh->numTriangles, mesh->numVertices, mesh->numVertices, mesh->triangles,
                      mesh->vertices, mesh->vertexNormals, mesh->groups, box);
            bvh.build(ZpBVHProgress());
            sum.hierarchy += since(start);
        }
        state.counters["triangles"] = double(mesh->numTriangles);
        zpBenchCheck(state, mesh->numTriangles > 0, "the read gave no triangle");
        // Freeing the mesh is kept out of the benchmark's own time; the phase sums were already
        // taken.
        state.PauseTiming();
        mesh.reset();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    phases.read = sum.read / n;
    phases.normals = sum.normals / n;
    phases.stats = sum.stats / n;
    phases.hierarchy = sum.hierarchy / n;
}

// Takes two readings from one start: when load() returns, the mesh can be drawn, and once
// mesh->bvh has been read, the hierarchy is finished too. With readings of 0.9 s and 1.5 s, the
// hierarchy kept the caller waiting 0.6 s after the mesh was drawable.
void BM_Load(benchmark::State& state)
{
    double total = 0.0;
    double drawable = 0.0;
    for (auto _ : state) {
        auto mesh = std::make_unique<ZpReferenceMesh>("scan.ply", plyPath, connection);
        const auto start = std::chrono::steady_clock::now();
        const bool ok = mesh->load();
        // Must be read before mesh->bvh is touched, or the wait for the hierarchy would count as
        // time to drawable.
        drawable += since(start);
        // The hierarchy is done once it can be read.
        const bool searchable = ok && mesh->bvh != nullptr;
        total += since(start);
        if (!searchable || mesh->numTriangles == 0) {
            state.SkipWithError("load failed");
            return;
        }
        state.PauseTiming();
        mesh.reset();
        state.ResumeTiming();
    }
    phases.load = total / double(state.iterations());
    phases.drawable = drawable / double(state.iterations());
}

// The flags argument of 0 asks for no post-processing steps. Constructing the importer is inside
// the measured time, while freeing the scene it owns is not.
void BM_AssimpImport(benchmark::State& state)
{
    const QByteArray path = QFile::encodeName(plyPath);
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(path.constData(), 0);
        total += since(start);
        if (!scene || scene->mNumMeshes == 0) {
            state.SkipWithError("assimp import failed");
            return;
        }
        state.counters["triangles"] = double(scene->mMeshes[0]->mNumFaces);
        state.PauseTiming();
        importer.FreeScene();
        state.ResumeTiming();
    }
    phases.assimp = total / double(state.iterations());
}

// Wall time is used because work done on other threads does not show in the calling thread's CPU
// time.
BENCHMARK(BM_Phases)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3))->UseRealTime();
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3))->UseRealTime();
BENCHMARK(BM_AssimpImport)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3))->UseRealTime();

} // namespace

// The program object comes first, as it supplies the path and the connection, and it outlives the
// benchmarks that use them. The scan is written once and read again by each iteration.
int main(int argc, char** argv)
{
    ZpBenchProgram program(argc, argv);
    if (!program.isValid())
        return 1;
    plyPath = program.filePath("scan.ply");
    if (!writePly(plyPath, zpBenchScan(kSide, 0.05)))
        return 1;
    connection = program.connection;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const Phases& p = phases;
    std::printf("\nOpening the 871,200-triangle scan (seconds, headless: no GPU upload):\n");
    std::printf("  read %.3f, normals %.3f, statistics %.3f, hierarchy %.3f\n", p.read, p.normals, p.stats, p.hierarchy);
    // The remainder subtracts means of BM_Phases from the mean of BM_Load: a load of 2.0 s with
    // phases of 0.5, 0.3, 0.1 and 0.6 s leaves 0.5 s. As they come from separate runs, noise goes
    // into it, and if BM_Phases was filtered out it equals the whole load.
    if (p.load > 0.0)
        std::printf("  drawable after %.3f, whole load %.3f (the rest: batches, references, neighbour lists: %.3f)\n",
                    p.drawable, p.load, p.load - p.read - p.normals - p.stats - p.hierarchy);
    // A ratio below 1 means less time than assimp took.
    if (p.assimp > 0.0 && p.load > 0.0)
        std::printf("  assimp import %.3f; load / assimp = %.2f, read / assimp = %.2f\n", p.assimp, p.load / p.assimp,
                    p.read / p.assimp);
    return 0;
}
