// The draw tool's Apply on a retopology mesh of 100k quads: a loft across 50 lines with 100 points per row
// (5k new vertices), and two coinciding lofts whose duplicated rows merge (5k welds). Beside them, on a 10k-quad
// mesh with 500 welds, the same merge and stitch done as a scan that welds the nearest vertex and starts over
// after every weld (the form the grid-planned welding replaces; at 100k quads it would run for hours).
#include "app/ZpInterface.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"
#include "support/ZpBenchScan.h"
#include "support/ZpBenchSmoke.h"
#include "tools/draw/ZpDraw.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <vector>

namespace {

ZpBenchProgram* program = nullptr;
ZpReferenceMesh* reference = nullptr;
ZpDraw* tool = nullptr;

struct Arrays
{
    std::vector<ZpMeshVertex> vertices;
    std::vector<ZpMeshEdge> edges;
    std::vector<ZpMeshFace> faces;
};

std::map<int, ZpMesh*> meshes;
std::map<int, Arrays> originals;

// n x n flat quads over [-6, 6]^2 at height 0; faces found once.
ZpMesh* gridMesh(int n)
{
    auto found = meshes.find(n);
    if (found != meshes.end())
        return found->second;
    auto* mesh = new ZpMesh(QStringLiteral("grid%1").arg(n), reference, 0, program->connection);
    reference->meshes.push_back(mesh);
    program->scene->addObject(mesh, 0);
    const float step = 12.f / float(n);
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            mesh->addVertex(Vec3(-6.f + step * float(i), 0.f, -6.f + step * float(j)), Vec3(0.f, 1.f, 0.f), false);
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const int v = j * (n + 1) + i;
            if (i < n)
                mesh->addEdge(v, v + 1, false, false);
            if (j < n)
                mesh->addEdge(v, v + n + 1, false, false);
        }
    mesh->updateFaces(false);
    mesh->generateRenderData();
    meshes[n] = mesh;
    originals[n] = Arrays{mesh->vertices, mesh->edges, mesh->faces};
    return mesh;
}

void restore(int n)
{
    const Arrays& a = originals[n];
    meshes[n]->replaceArrays(a.vertices, a.edges, a.faces, {});
}

// `lines` lines across x and `lofts` identical loft lines across them, a little above the mesh.
void drawSketch(int lines, int lofts, float half)
{
    ZpSketch* sketch = tool->editor->sketch;
    sketch->clear();
    for (int l = 0; l < lines; ++l) {
        ZpSketchLine* line = sketch->addLine(false, false);
        const float z = -half + 2.f * half * float(l) / float(lines - 1);
        for (int i = 0; i <= 200; ++i)
            line->addPoint(Vec3(-half + 2.f * half * float(i) / 200.f, 0.5f, z), Vec3(0.f, 1.f, 0.f), false);
        ZpDraw::setLineType(line, ZpDrawLine);
    }
    for (int k = 0; k < lofts; ++k) {
        ZpSketchLine* line = sketch->addLine(false, false);
        for (int i = 0; i <= 400; ++i)
            line->addPoint(Vec3(0.0123f, 0.5f, -1.1f * half + 2.2f * half * float(i) / 400.f), Vec3(0.f, 1.f, 0.f),
                           false);
        ZpDraw::setLineType(line, ZpDrawLoft);
    }
}

void useMesh(ZpMesh* mesh, int points)
{
    program->scene->selectedObject = mesh;
    tool->activate(mesh);
    tool->onActivate();
    const float unit = tool->toWorld(1.f, true);
    tool->setFloat(QStringLiteral("draw_intersectThresh"), 0.01f / unit);
    tool->setFloat(QStringLiteral("draw_mergeThresh"), 0.005f / unit);
    tool->setInt(QStringLiteral("draw_points"), points);
    tool->points = points;
}

void restartScanWeld(ZpMesh* m, int candidateMark, float threshold)
{
    for (bool again = true; again;) {
        again = false;
        for (int i = 0; i < int(m->vertices.size()); ++i) {
            if (m->vertices[size_t(i)].mark == 0)
                continue;
            const int j = m->findClosestMarkVertex(i, candidateMark);
            if (j >= 0 && distance(m->vertices[size_t(i)].position, m->vertices[size_t(j)].position) <= threshold) {
                m->weldVertices(j, i, true);
                again = true;
                break;
            }
        }
    }
    m->updateFaces(false);
    m->generateRenderData();
}

// Apply: lofts, rows, merge and stitch. Args: grid size, lines, lofts, points.
void BM_Apply(benchmark::State& state)
{
    // A smoke run draws on a grid of at most 10k quads.
    const int n = zpBenchSize(int(state.range(0)), std::min(int(state.range(0)), 100));
    ZpMesh* mesh = gridMesh(n);
    useMesh(mesh, int(state.range(3)));
    drawSketch(int(state.range(1)), int(state.range(2)), 5.f);
    size_t added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        restore(n);
        state.ResumeTiming();
        tool->process(true);
        added = mesh->vertices.size() - originals[n].vertices.size();
    }
    zpBenchCheck(state, added > 0, "the lofts made no vertex");
    state.counters["quads"] = double(originals[n].faces.size());
    state.counters["newVertices"] = double(added);
}

// Merge and stitch alone, after the stages made duplicated rows: grid-planned, or the restart scan.
void mergeAndStitch(benchmark::State& state, bool restartScan)
{
    // A smoke run draws on a grid of at most 10k quads.
    const int n = zpBenchSize(int(state.range(0)), std::min(int(state.range(0)), 100));
    ZpMesh* mesh = gridMesh(n);
    useMesh(mesh, int(state.range(3)));
    drawSketch(int(state.range(1)), int(state.range(2)), 2.f);
    size_t welds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        restore(n);
        // The stages without their merge: lofts only, then the marks as the merge sets them.
        tool->intersectThreshold = tool->walkStep = tool->toWorld(tool->getFloat(QStringLiteral("draw_intersectThresh")), true);
        tool->mergeThreshold = tool->toWorld(tool->getFloat(QStringLiteral("draw_mergeThresh")), true);
        tool->transferSketch();
        tool->verticesBefore = int(mesh->vertices.size());
        tool->evalLofts(true);
        tool->verticesAfter = int(mesh->vertices.size());
        const size_t before = mesh->vertices.size();
        state.ResumeTiming();
        if (restartScan) {
            for (size_t i = 0; i < mesh->vertices.size(); ++i)
                mesh->vertices[i].mark = int(i) >= tool->verticesBefore ? 1 : 0;
            restartScanWeld(mesh, 1, tool->mergeThreshold);
            restartScanWeld(mesh, 0, tool->mergeThreshold);
        } else {
            tool->mergeResults();
            tool->stitchResults();
        }
        welds = before - mesh->vertices.size();
    }
    zpBenchCheck(state, welds > 0, "nothing was welded");
    state.counters["quads"] = double(originals[n].faces.size());
    state.counters["welds"] = double(welds);
}

void BM_MergeStitchGrid(benchmark::State& state) { mergeAndStitch(state, false); }
void BM_MergeStitchRestartScan(benchmark::State& state) { mergeAndStitch(state, true); }

// 100k quads: one loft across 50 lines of 100 points, then two coinciding lofts (5k welds).
BENCHMARK(BM_Apply)->Args({316, 50, 1, 100})->Args({316, 50, 2, 100})->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3));
// Grid-planned and restart-scan welding side by side on 10k quads with 500 welds, and the grid alone at 100k / 5k.
BENCHMARK(BM_MergeStitchGrid)->Args({100, 10, 2, 50})->Args({316, 50, 2, 100})->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3));
BENCHMARK(BM_MergeStitchRestartScan)->Args({100, 10, 2, 50})->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    ZpBenchProgram bench(argc, argv);
    if (!bench.isValid())
        return 1;
    program = &bench;
    reference = zpBenchScanReference(bench, zpBenchScan(200, 0.002));
    if (!reference)
        return 1;
    ZpScene* scene = bench.scene;

    ZpDraw draw(QStringLiteral("Draw"), QStringLiteral("Draw"), bench.connection, nullptr);
    tool = &draw;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    tool->deactivate();
    tool = nullptr;
    return 0;
}
