// The extrude tool on strips of 10k and 100k quads (1000 columns) floating over a scan-sized reference (2M
// triangles), with the 1000-edge bottom border selected: the row's creation (vertices, rungs and border edges added
// without updates, then one face search and one render rebuild; on exactly full arrays and on arrays with room, after the
// click that placed the gizmo and grew the arrays; and that click's own cost on exactly full arrays), the same row added the way a per-element caller
// would (every vertex and edge asking for its face search and render rebuild, only on the 10k strip), a crawl step of
// the row (motion in each vertex's frame, projection onto the scan, frames and render data refreshed) and the border
// highlight every mouse move runs.
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "sketch/ZpManipulator.h"
#include "support/ZpBenchScan.h"
#include "support/ZpBenchSmoke.h"
#include "tools/extrude/ZpExtrude.h"

#include <benchmark/benchmark.h>

#include <map>

namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 1000;
constexpr int kColumns = 1000;

ZpBenchProgram* program = nullptr;
ZpReferenceMesh* reference = nullptr;
ZpExtrude* tool = nullptr;
std::map<int, ZpMesh*> meshes;
int middleEdge = -1;

// kColumns x rows quads over x in [-8, 8], z from -8 (the bottom border) up, flat at y = 0.5 above the scan.
ZpMesh* stripMesh(int rows)
{
    auto found = meshes.find(rows);
    if (found != meshes.end())
        return found->second;
    auto* mesh = new ZpMesh(QStringLiteral("strip%1").arg(rows), reference, 0, program->connection);
    reference->meshes.push_back(mesh);
    program->scene->addObject(mesh, 0);
    const float step = 16.f / float(kColumns);
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= kColumns; ++i)
            mesh->addVertex(Vec3(-8.f + step * float(i), 0.5f, -8.f + step * float(j)), Vec3(0.f, 1.f, 0.f), false);
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= kColumns; ++i) {
            const int v = j * (kColumns + 1) + i;
            if (i < kColumns)
                mesh->addEdge(v, v + 1, false, false);
            if (j < rows)
                mesh->addEdge(v, v + kColumns + 1, false, false);
        }
    mesh->updateFaces(false);
    mesh->generateRenderData();
    meshes[rows] = mesh;
    return mesh;
}

// Activates the tool on the strip with its bottom border selected and the gizmo on its middle edge.
void useStrip(ZpMesh* mesh)
{
    program->scene->selectedObject = mesh;
    for (ZpMeshEdge& e : mesh->edges)
        e.selected = 0;
    for (int i = 0; i < kColumns; ++i) {
        const int e = mesh->isEdge(i, i + 1);
        mesh->edges[size_t(e)].selected = 1;
        if (i == kColumns / 2)
            middleEdge = e;
    }
    tool->activate(mesh);
    tool->onActivate();
    tool->action = 0;
    tool->initExtrudeData(middleEdge);
}

struct Arrays
{
    std::vector<ZpMeshVertex> vertices;
    std::vector<ZpMeshEdge> edges;
    std::vector<ZpMeshFace> faces;
    std::vector<ZpMeshTexCoord> texCoords;
};

Arrays copyOf(const ZpMesh* mesh) { return {mesh->vertices, mesh->edges, mesh->faces, mesh->texCoords}; }

// Puts the arrays back. With `room` the arrays get spare capacity, as a mesh has after some editing; without, they
// are exactly full, as just after an undo, and the row's first vertex, edge and face each move a whole array.
void restore(ZpMesh* mesh, const Arrays& arrays, bool room)
{
    mesh->replaceArrays(arrays.vertices, arrays.edges, arrays.faces, arrays.texCoords);
    if (room) {
        mesh->vertices.reserve(mesh->vertices.size() * 2);
        mesh->edges.reserve(mesh->edges.size() * 2);
        mesh->faces.reserve(mesh->faces.size() * 2);
    }
    mesh->generateRenderData();
}

void BM_ExtrudeCreateRow(benchmark::State& state)
{
    ZpMesh* mesh = stripMesh(int(state.range(0)));
    const bool room = state.range(1) != 0;
    useStrip(mesh);
    const Arrays before = copyOf(mesh);
    restore(mesh, before, room);
    tool->initExtrudeData(middleEdge);
    for (auto _ : state) {
        tool->updateExtrudeData();
        tool->createExtrudeGeometry(0.05f);
        benchmark::DoNotOptimize(mesh->faces.size());
        state.PauseTiming();
        if (mesh->faces.size() != before.faces.size() + size_t(kColumns))
            state.SkipWithError("the row did not get its quads");
        restore(mesh, before, room);
        // The click that put the gizmo on the border came before the drag.
        tool->initExtrudeData(middleEdge);
        state.ResumeTiming();
    }
}

// Placing the gizmo with the extrude data on exactly full arrays, as the click after an undo does.
void BM_ExtrudePlaceGizmo(benchmark::State& state)
{
    ZpMesh* mesh = stripMesh(int(state.range(0)));
    useStrip(mesh);
    const Arrays before = copyOf(mesh);
    for (auto _ : state) {
        state.PauseTiming();
        restore(mesh, before, false);
        state.ResumeTiming();
        tool->initExtrudeData(middleEdge);
        benchmark::DoNotOptimize(tool->vertexInfos.size());
    }
    zpBenchCheck(state, !tool->vertexInfos.empty(), "the gizmo took no border vertex");
}

// The row as each vertex and edge added with its own face search and render rebuild would make it.
void BM_ExtrudeCreateRowPerElementUpdate(benchmark::State& state)
{
    ZpMesh* mesh = stripMesh(int(state.range(0)));
    useStrip(mesh);
    const Arrays before = copyOf(mesh);
    for (auto _ : state) {
        tool->updateExtrudeData();
        const int first = int(mesh->vertices.size());
        for (const ZpExtrudeVertexInfo& info : tool->vertexInfos)
            mesh->addVertex(info.position + info.side * 0.05f, info.normal, true);
        for (size_t k = 0; k < tool->vertexInfos.size(); ++k)
            mesh->addEdge(first + int(k), tool->vertexInfos[k].vertex, true, true);
        for (size_t k = 0; k + 1 < tool->vertexInfos.size(); ++k)
            mesh->addEdge(first + int(k), first + int(k) + 1, true, true);
        benchmark::DoNotOptimize(mesh->faces.size());
        state.PauseTiming();
        if (mesh->faces.size() != before.faces.size() + size_t(kColumns))
            state.SkipWithError("the row did not get its quads");
        restore(mesh, before, false);
        state.ResumeTiming();
    }
}

void BM_ExtrudeCrawlStep(benchmark::State& state)
{
    ZpMesh* mesh = stripMesh(int(state.range(0)));
    useStrip(mesh);
    const Arrays before = copyOf(mesh);
    tool->updateExtrudeData();
    tool->createExtrudeGeometry(0.05f);
    Vec3 outward;
    tool->manipulator->getYAxis(outward.x, outward.y, outward.z);
    float sign = 1.f;
    for (auto _ : state) {
        // Out and back, so that the row stays over the scan however many steps run.
        tool->updateExtrudeGeometry(sign * outward, 0.01f);
        sign = -sign;
        benchmark::DoNotOptimize(mesh->vertices.back().position);
    }
    zpBenchCheck(state, mesh->vertices.size() > before.vertices.size(), "no row was made to crawl");
    restore(mesh, before, false);
}

void BM_ExtrudeHighlight(benchmark::State& state)
{
    ZpMesh* mesh = stripMesh(int(state.range(0)));
    useStrip(mesh);
    const Vec3 target = mesh->vertices[kColumns / 3].position + Vec3(0.004f, 0.f, 0.f);
    int edge = -1;
    for (auto _ : state) {
        edge = tool->closestEdge(target);
        benchmark::DoNotOptimize(edge);
    }
    zpBenchCheck(state, edge >= 0, "no edge was found near the border");
}

} // namespace

BENCHMARK(BM_ExtrudeCreateRow)->Args({10, 0})->Args({10, 1})->Args({100, 0})->Args({100, 1})->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(5));
BENCHMARK(BM_ExtrudePlaceGizmo)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(5));
BENCHMARK(BM_ExtrudeCreateRowPerElementUpdate)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExtrudeCrawlStep)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtrudeHighlight)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    ZpBenchProgram bench(argc, argv);
    if (!bench.isValid())
        return 1;
    program = &bench;
    reference = zpBenchScanReference(bench, zpBenchScan(1000, 0.002));
    if (!reference)
        return 1;
    ZpScene* scene = bench.scene;
    scene->viewportWidth = kWidth;
    scene->viewportHeight = kHeight;

    ZpExtrude extrude(QStringLiteral("Extrude"), QStringLiteral("Extrude"), bench.connection, nullptr);
    tool = &extrude;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    tool->deactivate();
    tool = nullptr;
    return 0;
}
