// The cut tool on meshes of 10k and 100k quads over a scan-sized reference (2M triangles) seen from above in a
// 1600 x 1000 view: a line-mode click whose stroke is bridged across 50 faces (the edge references and the
// breadth-first search), the same search by the slow scan it replaced (the tests' reference), one highlighting
// move, and the cut of a closed path of 500 points round a block of quads.
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "support/ZpBenchGrid.h"
#include "support/ZpBenchScan.h"
#include "support/ZpBenchSmoke.h"
#include "tools/cut/ZpCut.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 1000;

ZpBenchProgram* program = nullptr;
ZpReferenceMesh* reference = nullptr;
ZpCut* tool = nullptr;

// n x n quads over [-6, 6]^2, flat just above the scan, facing up; symmetric about x = 0.
ZpMesh* gridMesh(int n)
{
    return zpBenchFlatGrid(*program, reference, n);
}

void useMesh(ZpMesh* mesh)
{
    program->scene->selectedObject = mesh;
    tool->activate(mesh);
    tool->onActivate();
}

int vertexAt(int n, int i, int j) { return j * (n + 1) + i; }

// The edge from vertex (i, j) to (i, j + 1): crossed by a stroke along the row.
int rowEdge(ZpMesh* mesh, int n, int i, int j) { return mesh->isEdge(vertexAt(n, i, j), vertexAt(n, i, j + 1)); }

QPoint windowOf(const Vec3& p)
{
    const Vec3 s = program->scene->projectOnScreen(p, false, false);
    return QPoint(int(s.x), int(s.y));
}

// Starts a path at one row edge and leaves the cursor over the row edge 50 faces on, highlighted.
QPoint prepareClick(ZpMesh* mesh, int n)
{
    const int j = n / 2;
    const int i0 = n / 2 - 25;
    tool->onButton(QStringLiteral("cut_reset"));
    const int first = rowEdge(mesh, n, i0, j);
    tool->addCutPoint(mesh->getEdgeCenter(first), Vec3(0.f, 1.f, 0.f), -1, first, tool->cutPoints, false, false);
    const int last = rowEdge(mesh, n, i0 + 50, j);
    const QPoint click = windowOf(mesh->getEdgeCenter(last));
    program->scene->calcCursorHit(click.x(), click.y());
    tool->highlightedEdge = last;
    return click;
}

void BM_CutClick(benchmark::State& state)
{
    const int n = int(state.range(0));
    ZpMesh* mesh = gridMesh(n);
    useMesh(mesh);
    size_t points = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QPoint click = prepareClick(mesh, n);
        state.ResumeTiming();
        tool->onLeftMouseDown(click.x(), click.y());
        state.PauseTiming();
        points = tool->cutPoints.size();
        tool->onLeftMouseUp(click.x(), click.y());
        state.ResumeTiming();
    }
    zpBenchCheck(state, points > 0, "the click placed no cut point");
    state.counters["quads"] = double(mesh->faces.size());
    state.counters["points"] = double(points);
}

// The bridging search alone on the references of the click above: breadth-first (0) or the scan (1).
void BM_CutSearch(benchmark::State& state)
{
    const int n = int(state.range(0));
    ZpMesh* mesh = gridMesh(n);
    useMesh(mesh);
    const QPoint click = prepareClick(mesh, n);
    tool->onLeftMouseDown(click.x(), click.y());
    tool->onLeftMouseUp(click.x(), click.y());
    const std::vector<ZpCutEdgeRef> refs = tool->edgeRefs;
    const std::vector<ZpCutPoint> path(tool->cutPoints.begin(), tool->cutPoints.begin() + 1);
    const int j = n / 2;
    const int start = rowEdge(mesh, n, n / 2 - 24, j);
    const int end = rowEdge(mesh, n, n / 2 + 24, j);
    std::vector<int> chain;
    bool found = false;
    for (auto _ : state) {
        found = state.range(1) ? tool->getMultiSplitEdgePathByScan(-1, start, end, chain, path)
                               : tool->getMultiSplitEdgePath(-1, start, end, chain, path);
    }
    tool->edgeRefs = refs;
    zpBenchCheck(state, found && !chain.empty(), "no edge path was found");
    state.counters["found"] = found ? 1.0 : 0.0;
    state.counters["chain"] = double(chain.size());
}

void BM_CutHighlightMove(benchmark::State& state)
{
    const int n = int(state.range(0));
    ZpMesh* mesh = gridMesh(n);
    useMesh(mesh);
    const QPoint p = windowOf(mesh->getEdgeCenter(rowEdge(mesh, n, n / 3, n / 3)));
    int x = p.x();
    for (auto _ : state) {
        program->scene->calcCursorHit(x, p.y());
        tool->onMouseMove(x, p.y(), false, false, false);
        benchmark::DoNotOptimize(tool->highlightedEdge);
        x = x == p.x() ? p.x() + 1 : p.x();
    }
    // At these densities the edge's middle lies within the pick size of its ends: a vertex may win.
    zpBenchCheck(state, tool->highlightedEdge >= 0 || tool->highlightedVertex >= 0, "the move highlighted nothing");
}

// A closed path of 500 crossings through a ring of faces 125 on a side (about a block of 124 x 124 quads): the edge
// between each face of the ring and the next, so that the four corner faces are crossed at neighbouring edges
// (quad completion).
std::vector<ZpCutPoint> ringPath(ZpMesh* mesh, int n)
{
    const int side = 125;
    // Face (a, b) has the lower corner (a, b); the walk goes right, up, left and down round the ring.
    int a = n / 2 - side / 2;
    int b = a;
    const int moves[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    std::vector<ZpCutPoint> path;
    for (const auto& m : moves)
        for (int k = 0; k < side; ++k) {
            int e = -1;
            if (m[0] == 1)
                e = mesh->isEdge(vertexAt(n, a + 1, b), vertexAt(n, a + 1, b + 1));
            else if (m[0] == -1)
                e = mesh->isEdge(vertexAt(n, a, b), vertexAt(n, a, b + 1));
            else if (m[1] == 1)
                e = mesh->isEdge(vertexAt(n, a, b + 1), vertexAt(n, a + 1, b + 1));
            else
                e = mesh->isEdge(vertexAt(n, a, b), vertexAt(n, a + 1, b));
            a += m[0];
            b += m[1];
            ZpCutPoint p;
            p.index = e;
            p.position = mesh->getEdgeCenter(e);
            p.normal = Vec3(0.f, 1.f, 0.f);
            path.push_back(p);
        }
    ZpCutPoint closing = path.front();
    closing.closing = true;
    path.push_back(closing);
    return path;
}

void BM_CutRing(benchmark::State& state)
{
    const int n = int(state.range(0));
    ZpMesh* source = gridMesh(n);
    useMesh(source);
    // Without the tool's form the settings read as off.
    tool->quads = tool->relax = true;
    const ZpMeshSnapshot before{source->vertices, source->edges, source->faces, source->texCoords};
    const std::vector<ZpCutPoint> ring = ringPath(source, n);
    size_t added = 0;
    size_t addedFaces = 0;
    size_t triangles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        source->replaceArrays(before.vertices, before.edges, before.faces, before.texCoords);
        source->generateRenderData();
        std::vector<ZpCutPoint> path = ring;
        state.ResumeTiming();
        tool->performCut(path);
        state.PauseTiming();
        added = source->vertices.size() - before.vertices.size();
        addedFaces = source->faces.size() - before.faces.size();
        triangles = 0;
        for (const ZpMeshFace& f : source->faces)
            triangles += f.nv == 3 ? 1 : 0;
        state.ResumeTiming();
    }
    source->replaceArrays(before.vertices, before.edges, before.faces, before.texCoords);
    source->generateRenderData();
    zpBenchCheck(state, added > 0 && addedFaces > 0, "the cut made no vertex or face");
    state.counters["points"] = double(ring.size());
    state.counters["newVertices"] = double(added);
    state.counters["newFaces"] = double(addedFaces);
    state.counters["triangles"] = double(triangles);
}

BENCHMARK(BM_CutClick)->Arg(100)->Arg(316)->Unit(benchmark::kMillisecond);
// {quads per side, 0: breadth-first / 1: the scan}
BENCHMARK(BM_CutSearch)->Args({100, 0})->Args({316, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CutSearch)->Args({100, 1})->Args({316, 1})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CutHighlightMove)->Arg(100)->Arg(316)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CutRing)->Arg(316)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(5));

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

    ZpCut cut(QStringLiteral("Cut"), QStringLiteral("Cut"), bench.connection, nullptr);
    tool = &cut;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    tool->deactivate();
    tool = nullptr;
    return 0;
}
