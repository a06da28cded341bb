// FBX reading and writing on a generated reference of about a million triangles (a wavy 708 x 708
// vertex grid, with UVs): the bridge's import, which takes the control points back from the file's
// records, and the reference reader's fan triangulation, against assimp's plain read of the same file (one vertex per
// corner, nothing welded); and the reference writer.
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

void BM_FbxBridgeImport(benchmark::State& state)
{
    const QString& path = filePath();
    std::vector<float> points;
    ZpFbxFaces faces;
    for (auto _ : state) {
        ZpFbx fbx(nullptr, path);
        fbx.importScene(path);
        std::vector<ZpFbxMeshNode> nodes;
        fbx.getMeshNodes(nodes);
        for (const ZpFbxMeshNode& node : nodes) {
            fbx.getMeshVertices(node, points);
            fbx.getMeshFaces(node, faces);
        }
        benchmark::DoNotOptimize(points.data());
    }
    zpBenchCheck(state, !points.empty(), "the import gave no vertex");
    state.counters["triangles"] = double(reference().triangles.size());
}
BENCHMARK(BM_FbxBridgeImport)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3));

void BM_FbxReferenceRead(benchmark::State& state)
{
    const QString& path = filePath();
    ZpReferenceFbxMesh mesh;
    for (auto _ : state) {
        ZpReferenceFbx(nullptr).read(path, mesh);
        benchmark::DoNotOptimize(mesh.triangles.data());
    }
    zpBenchCheck(state, mesh.triangles.size() == reference().triangles.size(), "the read lost triangles");
}
BENCHMARK(BM_FbxReferenceRead)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3));

// The baseline: assimp's own read of the same file with the same settings.
void BM_AssimpPlainRead(benchmark::State& state)
{
    const QByteArray path = QFile::encodeName(filePath());
    unsigned meshes = 0;
    for (auto _ : state) {
        Assimp::Importer importer;
        importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
        importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_MATERIALS, false);
        const aiScene* scene = importer.ReadFile(path.constData(), 0);
        benchmark::DoNotOptimize(scene);
        meshes = scene ? scene->mNumMeshes : 0;
    }
    zpBenchCheck(state, meshes > 0, "assimp read no mesh");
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
        zpBenchCheck(state, ok, "the write failed");
    }
    zpBenchCheck(state, QFileInfo(path).size() > 0, "the file is empty");
}
BENCHMARK(BM_FbxReferenceWrite)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3));

} // namespace

BENCHMARK_MAIN();
