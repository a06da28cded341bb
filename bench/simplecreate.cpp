// The create tool on retopology meshes of 10k and 100k quads laid over a scan-sized reference (1M vertices,
// 2M triangles), viewed from above in a 1600 x 1000 view: one hover (the cursor trace, the reprojection of
// every vertex, the screen pick and the force-vertex search) and one click (the new vertex, its edges, the
// face finder and the render data), with the undo copies a click makes timed on their own.
#include "app/ZpInterface.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/ZpMeshUndo.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "support/ZpBenchGrid.h"
#include "support/ZpBenchScan.h"
#include "tools/simplecreate/ZpSimpleCreate.h"

#include <benchmark/benchmark.h>

#include <QPoint>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 1000;

ZpBenchProgram* program = nullptr;
ZpReferenceMesh* reference = nullptr;
ZpSimpleCreate* tool = nullptr;
// One mesh per grid size, built once.
std::map<int, ZpMesh*> meshes;

// The point of the scan straight below (x, z); false off the scan.
bool surfaceBelow(float x, float z, Vec3& position, Vec3& normal)
{
    const ZpRay ray(Vec3(x, 10.f, z), Vec3(0.f, -1.f, 0.f));
    ZpRayTraceIntersectInfo info;
    if (!program->scene->rayIntersect(ray, info, false, false, true))
        return false;
    position = info.position;
    normal = info.normal;
    return true;
}

// n x n quads over [-6, 6]^2 of the scan, its vertices on the surface; faces found once at the end.
ZpMesh* gridMesh(int n)
{
    auto found = meshes.find(n);
    if (found != meshes.end())
        return found->second;
    ZpMesh* mesh = zpBenchGridMesh(*program, reference, n,
                                   [](Vec3& p, Vec3& normal) { surfaceBelow(p.x, p.z, p, normal); });
    meshes[n] = mesh;
    return mesh;
}

void useMesh(ZpMesh* mesh)
{
    program->scene->selectedObject = mesh;
    tool->activate(mesh);
    tool->onActivate();
    tool->makeFaces = true;
    tool->autoSelect = true;
}

// Window points over the mesh, off its vertices (between grid lines), where a hover finds no vertex.
std::vector<QPoint> hoverPoints(ZpMesh* mesh, int count)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> pick(0, mesh->vertices.size() - 1);
    std::vector<QPoint> points;
    for (int i = 0; i < count; ++i) {
        const Vec3 s = program->scene->projectOnScreen(mesh->vertices[pick(random)].position, false, false);
        points.emplace_back(int(s.x) + 3, int(s.y) + 2);
    }
    return points;
}

void BM_Hover(benchmark::State& state)
{
    ZpMesh* mesh = gridMesh(int(state.range(0)));
    useMesh(mesh);
    const std::vector<QPoint> points = hoverPoints(mesh, 64);
    size_t i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        const QPoint& p = points[i++ % points.size()];
        program->scene->calcCursorHit(p.x(), p.y());
        tool->onMouseMove(p.x(), p.y(), false, false, false);
        hits += program->scene->cursorHitValid;
        benchmark::DoNotOptimize(tool->forceVertex);
    }
    state.counters["quads"] = double(mesh->faces.size());
    state.counters["hitRate"] = double(hits) / double(state.iterations());
}

void BM_Click(benchmark::State& state)
{
    ZpMesh* mesh = gridMesh(int(state.range(0)));
    useMesh(mesh);
    const std::vector<QPoint> points = hoverPoints(mesh, 64);
    size_t i = 0;
    for (auto _ : state) {
        const QPoint& p = points[i++ % points.size()];
        // The hover before the click is timed on its own (BM_Hover).
        state.PauseTiming();
        program->scene->calcCursorHit(p.x(), p.y());
        tool->onMouseMove(p.x(), p.y(), false, false, false);
        state.ResumeTiming();
        tool->onLeftMouseDown(p.x(), p.y());
        tool->onLeftMouseUp(p.x(), p.y());
    }
    state.counters["quads"] = double(mesh->faces.size());
}

// What a click copies for its undo step: the arrays before (at the press) and after (in the command).
void BM_ClickUndoCopies(benchmark::State& state)
{
    ZpMesh* mesh = gridMesh(int(state.range(0)));
    for (auto _ : state) {
        mesh->createUndoSnapshot();
        std::unique_ptr<ZpMeshUndoCommand> command(
            new ZpMeshUndoCommand(QStringLiteral("Create Vertex"), mesh->id, program->connection));
        benchmark::DoNotOptimize(command.get());
    }
    state.counters["quads"] = double(mesh->faces.size());
}

// The floor under a click: one rebuild of the render data of the whole mesh.
void BM_RenderDataRebuild(benchmark::State& state)
{
    ZpMesh* mesh = gridMesh(int(state.range(0)));
    for (auto _ : state)
        mesh->generateRenderData();
    state.counters["quads"] = double(mesh->faces.size());
}

BENCHMARK(BM_Hover)->Arg(100)->Arg(316)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Click)->Arg(100)->Arg(316)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_ClickUndoCopies)->Arg(100)->Arg(316)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderDataRebuild)->Arg(100)->Arg(316)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    ZpBenchProgram bench(argc, argv);
    if (!bench.isValid())
        return 1;
    program = &bench;
    reference = zpBenchToolScene(bench, kWidth, kHeight);
    if (!reference)
        return 1;
    bench.scene->snapDistance = 20.f;

    ZpSimpleCreate created(QStringLiteral("SimpleCreate"), QStringLiteral("Create"), bench.connection, nullptr);
    tool = &created;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    tool->deactivate();
    tool = nullptr;
    return 0;
}
