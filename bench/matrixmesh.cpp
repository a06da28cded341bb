// Matrix mesh on generated quad grids of 100k and 1M quads: the preview's render data and each writer (OBJ,
// PLY, OFF, STL, FBX), and assimp's OBJ, PLY and STL exporters on the same mesh in the same binary.
#include "objects/eigenmesh/ZpEigenMesh.h"
#include "support/ZpBenchSmoke.h"

#include <assimp/Exporter.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cmath>
#include <map>
#include <memory>

namespace {

// side x side quads over a wavy sheet, with texture coordinates and colours, as a remesh result.
std::unique_ptr<ZpEigenMesh> makeMesh(int quads)
{
    // The cast rounds down, so the grid holds at most the quads asked for: 100000 gives side 316
    // and 99856 quads, 20000 gives 141 and 19881, 1000000 gives exactly 1000.
    const int side = int(std::sqrt(double(quads)));
    auto mesh = std::make_unique<ZpEigenMesh>(nullptr, nullptr);
    const int n = side + 1;
    mesh->enableVertexColors(true);
    mesh->setNumVertices(unsigned(n * n), false);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const unsigned v = unsigned(j * n + i);
            mesh->setVertex(v, float(i) * 0.01f, 0.2f * std::sin(0.05f * float(i)) * std::cos(0.03f * float(j)),
                            float(j) * 0.01f);
            // The casts keep the low eight bits, so the colours repeat every 256 columns and rows:
            // column 256 gets red 0 again.
            mesh->setVertexColor(v, (unsigned char)i, (unsigned char)j, 128);
        }
    mesh->setNumFaces(unsigned(side * side), 4, false);
    unsigned f = 0;
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) {
            const int a = j * n + i;
            // Corners go round the quad by the index j * n + i used for the vertices above; with
            // side 316 (n = 317) the first face is 0, 1, 318, 317.
            mesh->setFaceVertices(f++, {a, a + 1, a + n + 1, a + n});
        }
    mesh->buildNormals();
    mesh->valid = true;
    return mesh;
}

// Builds a mesh on the first request for a size and keeps it until the process ends, so the
// benchmarks of one size share it and its building stays out of their loops. A null entry means
// not built yet, and map references stay valid when other sizes are added.
ZpEigenMesh& fixture(int quads)
{
    static std::map<int, std::unique_ptr<ZpEigenMesh>> meshes;
    auto& m = meshes[quads];
    if (!m)
        m = makeMesh(quads);
    return *m;
}

// The same mesh as an assimp scene (one mesh, one material, polygons of four corners).
aiScene* makeAssimpScene(const ZpEigenMesh& mesh)
{
    // The scene owns what is hung on it: its destructor frees the nodes, materials, meshes and
    // their arrays, so these must come from new and new[] and must not be freed elsewhere.
    auto* scene = new aiScene();
    scene->mRootNode = new aiNode();
    scene->mRootNode->mNumMeshes = 1;
    // The 0 is an index into scene->mMeshes, set below.
    scene->mRootNode->mMeshes = new unsigned[1]{0};
    scene->mNumMaterials = 1;
    scene->mMaterials = new aiMaterial*[1]{new aiMaterial()};
    scene->mNumMeshes = 1;
    auto* m = new aiMesh();
    scene->mMeshes = new aiMesh*[1]{m};
    m->mMaterialIndex = 0;
    m->mPrimitiveTypes = aiPrimitiveType_POLYGON;
    m->mNumVertices = mesh.numVertices;
    m->mVertices = new aiVector3D[mesh.numVertices];
    for (unsigned i = 0; i < mesh.numVertices; ++i)
        m->mVertices[i] = aiVector3D(float(mesh.V(i, 0)), float(mesh.V(i, 1)), float(mesh.V(i, 2)));
    m->mNumFaces = mesh.numFaces;
    m->mFaces = new aiFace[mesh.numFaces];
    for (unsigned f = 0; f < mesh.numFaces; ++f) {
        m->mFaces[f].mNumIndices = 4;
        m->mFaces[f].mIndices = new unsigned[4];
        for (unsigned k = 0; k < 4; ++k)
            m->mFaces[f].mIndices[k] = unsigned(mesh.F(f, k));
    }
    return scene;
}

// The directory is made on the first call and removed with its contents when the static is
// destroyed at exit.
const QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

void BM_BuildRenderData(benchmark::State& state)
{
    ZpEigenMesh& mesh = fixture(int(state.range(0)));
    for (auto _ : state) {
        mesh.buildRenderData();
        benchmark::DoNotOptimize(mesh.renderer);
    }
    zpBenchCheck(state, mesh.renderer != nullptr, "no render data was built");
}

void BM_Write(benchmark::State& state, const char* extension)
{
    ZpEigenMesh& mesh = fixture(int(state.range(0)));
    // Later iterations write to the same path again.
    const QString path = folder().filePath(QString("ours.") + extension);
    bool ok = true;
    for (auto _ : state)
        ok = ok && mesh.save(path, true);
    zpBenchCheck(state, ok && QFileInfo(path).size() > 0, "the writer failed");
}

// The string serves both as assimp's format id and as the file extension.
void BM_Assimp(benchmark::State& state, const char* format)
{
    ZpEigenMesh& mesh = fixture(int(state.range(0)));
    // Converted before the loop, so that the times hold the export alone.
    std::unique_ptr<aiScene> scene(makeAssimpScene(mesh));
    Assimp::Exporter exporter;
    const std::string path = folder().filePath(QString("assimp.") + format).toStdString();
    bool ok = true;
    for (auto _ : state)
        ok = ok && exporter.Export(scene.get(), format, path) == aiReturn_SUCCESS;
    if (!ok)
        state.SkipWithError(exporter.GetErrorString());
}

void sizes(benchmark::internal::Benchmark* b)
{
    // A smoke run takes a mesh of 20k triangles.
    if (zpBenchSmoke())
        b->Arg(20000);
    else
        b->Arg(100000)->Arg(1000000);
    // Wall-clock time also counts waiting for the disk and for other threads, which the main
    // thread's processor time would leave out.
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_BuildRenderData)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Write, obj, "obj")->Apply(sizes);
BENCHMARK_CAPTURE(BM_Assimp, obj, "obj")->Apply(sizes);
BENCHMARK_CAPTURE(BM_Write, ply, "ply")->Apply(sizes);
BENCHMARK_CAPTURE(BM_Assimp, ply, "ply")->Apply(sizes);
BENCHMARK_CAPTURE(BM_Write, stl, "stl")->Apply(sizes);
BENCHMARK_CAPTURE(BM_Assimp, stl, "stl")->Apply(sizes);
BENCHMARK_CAPTURE(BM_Write, off, "off")->Apply(sizes);
BENCHMARK_CAPTURE(BM_Write, fbx, "fbx")->Apply(sizes);

} // namespace

BENCHMARK_MAIN();
