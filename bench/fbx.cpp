// FBX reading and writing on a generated reference of about a million triangles (a wavy 708 x 708
// vertex grid, with UVs): the bridge's import (the reader program started on the file, its answer streamed
// back, the scene rebuilt with the file's own control points and the mesh node's lists taken out), and the
// reference reader's fan triangulation, against assimp's plain read of the same file in this process (one
// vertex per corner, nothing welded); and the reference writer. The import reports its time over assimp's.
#include "objects/referencemesh/ZpFbx.h"
#include "objects/referencemesh/ZpReferenceFbx.h"
#include "support/ZpBenchSmoke.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/scene.h>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// A smoke run reads and writes a grid of about a sixteenth of the triangles.
const uint32_t kSide = zpBenchSize(708u, 177u);

struct Reference
{
    std::vector<float> positions;
    std::vector<float> texCoords;
    std::vector<ZpReferenceTriangle> triangles;
};

const Reference& reference()
{
    static const Reference r = [] {
        Reference out;
        for (uint32_t y = 0; y < kSide; ++y)
            for (uint32_t x = 0; x < kSide; ++x) {
                const float u = float(x) / float(kSide - 1), v = float(y) / float(kSide - 1);
                out.positions.insert(out.positions.end(), {u * 10.f, std::sin(u * 20.f) * std::cos(v * 15.f), v * 10.f});
                out.texCoords.insert(out.texCoords.end(), {u, v});
            }
        for (uint32_t y = 0; y + 1 < kSide; ++y)
            for (uint32_t x = 0; x + 1 < kSide; ++x) {
                const uint32_t a = y * kSide + x, b = a + 1, c = a + kSide + 1, d = a + kSide;
                ZpReferenceTriangle t{};
                t.v[0] = t.t[0] = a;
                t.v[1] = t.t[1] = b;
                t.v[2] = t.t[2] = c;
                out.triangles.push_back(t);
                t.v[1] = t.t[1] = c;
                t.v[2] = t.t[2] = d;
                out.triangles.push_back(t);
            }
        return out;
    }();
    return r;
}

const QString& filePath()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const Reference& r = reference();
        const QString p = dir.filePath("grid.fbx");
        ZpReferenceFbx(nullptr).write(p, "grid", r.positions.data(), uint32_t(r.positions.size() / 3), r.triangles.data(),
                                      uint32_t(r.triangles.size()), r.texCoords.data(), uint32_t(r.texCoords.size() / 2), true);
        return p;
    }();
    return path;
}

// assimp's own read of the file with the bridge's settings, as in BM_AssimpPlainRead; the polygon count it read.
size_t assimpRead(const QByteArray& path)
{
    Assimp::Importer importer;
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_MATERIALS, false);
    const aiScene* scene = importer.ReadFile(path.constData(), 0);
    return scene && scene->mNumMeshes == 1 ? scene->mMeshes[0]->mNumFaces : 0;
}

// Processor seconds of this process and of the reader processes it has waited for.
double processorSeconds()
{
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + 1e-6 * double(t.tv_usec); };
    return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) + seconds(children.ru_stime);
}

struct Times
{
    double wall = 0;
    double processor = 0;
};

// The fastest of three of assimp's reads (wall and processor seconds, each the least of the three), measured
// once per run; zero when a read failed.
Times assimpTimes()
{
    static const Times times = [] {
        const QByteArray path = QFile::encodeName(filePath());
        Times best;
        for (int i = 0; i < 3; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const double processor = processorSeconds();
            const size_t faces = assimpRead(path);
            const Times t{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                          processorSeconds() - processor};
            if (faces != reference().triangles.size())
                return Times();
            best.wall = i == 0 ? t.wall : std::min(best.wall, t.wall);
            best.processor = i == 0 ? t.processor : std::min(best.processor, t.processor);
        }
        return best;
    }();
    return times;
}

void BM_FbxBridgeImport(benchmark::State& state)
{
    const QString& path = filePath();
    std::vector<float> points;
    ZpFbxFaces faces;
    size_t nodeCount = 0;
    bool imported = true;
    Times best;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double processor = processorSeconds();
        ZpFbx fbx(nullptr, path);
        imported = fbx.importScene(path) && imported;
        std::vector<ZpFbxMeshNode> nodes;
        fbx.getMeshNodes(nodes);
        for (const ZpFbxMeshNode& node : nodes) {
            fbx.getMeshVertices(node, points);
            fbx.getMeshFaces(node, faces);
        }
        nodeCount = nodes.size();
        benchmark::DoNotOptimize(points.data());
        const Times t{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                      processorSeconds() - processor};
        best.wall = best.wall == 0 ? t.wall : std::min(best.wall, t.wall);
        best.processor = best.processor == 0 ? t.processor : std::min(best.processor, t.processor);
    }
    const Reference& r = reference();
    if (!imported || nodeCount != 1 || faces.size() != r.triangles.size() || points.size() != r.positions.size()) {
        state.SkipWithError("the import did not read the grid");
        return;
    }
    const Times baseline = assimpTimes();
    if (baseline.wall <= 0 || baseline.processor <= 0) {
        state.SkipWithError("assimp did not read the grid");
        return;
    }
    state.counters["triangles"] = double(r.triangles.size());
    // The fastest import over the fastest of assimp's reads: what the separate reader costs on top, in the
    // time a user waits and (less swayed by other work on the machine) in processor time, the reader's included.
    state.counters["x_assimp"] = best.wall / baseline.wall;
    state.counters["cpu_x_assimp"] = best.processor / baseline.processor;
}
BENCHMARK(BM_FbxBridgeImport)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3));

void BM_FbxReferenceRead(benchmark::State& state)
{
    const QString& path = filePath();
    ZpReferenceFbxMesh mesh;
    bool read = true;
    for (auto _ : state) {
        read = ZpReferenceFbx(nullptr).read(path, mesh) && read;
        benchmark::DoNotOptimize(mesh.triangles.data());
    }
    if (!read || mesh.numTriangles() != reference().triangles.size())
        state.SkipWithError("the reference reader did not read the grid");
}
BENCHMARK(BM_FbxReferenceRead)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3));

// The baseline: assimp's own read of the same file with the same settings.
void BM_AssimpPlainRead(benchmark::State& state)
{
    const QByteArray path = QFile::encodeName(filePath());
    size_t faces = 0;
    for (auto _ : state)
        faces = assimpRead(path);
    if (faces != reference().triangles.size())
        state.SkipWithError("assimp did not read the grid");
}
BENCHMARK(BM_AssimpPlainRead)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3));

void BM_FbxReferenceWrite(benchmark::State& state)
{
    const Reference& r = reference();
    QTemporaryDir dir;
    const QString path = dir.filePath("out.fbx");
    for (auto _ : state) {
        const bool ok = ZpReferenceFbx(nullptr).write(path, "grid", r.positions.data(), uint32_t(r.positions.size() / 3),
                                                      r.triangles.data(), uint32_t(r.triangles.size()), r.texCoords.data(),
                                                      uint32_t(r.texCoords.size() / 2), true);
        benchmark::DoNotOptimize(ok);
        if (!ok) {
            state.SkipWithError("the reference writer failed");
            break;
        }
    }
    zpBenchCheck(state, QFileInfo(path).size() > 0, "the file is empty");
}
BENCHMARK(BM_FbxReferenceWrite)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3));

} // namespace

BENCHMARK_MAIN();
