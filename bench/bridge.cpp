// The bridge tool on retopology grids of 10k and 100k quads with slot-shaped openings, about 2k border vertices
// in all: the border predecessor map a straight-line press builds (breadth-first beside the search that scans
// every edge for each visited vertex), the whole press, and a faces-mode move with symmetry (the nearest-vertex
// searches over the border beside twelve scans of every vertex).
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "support/ZpBenchScan.h"
#include "support/ZpBenchSmoke.h"
#include "tools/bridge/ZpBridge.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace {

ZpBenchProgram* program = nullptr;
ZpReferenceMesh* reference = nullptr;
ZpBridge* tool = nullptr;

struct Grid
{
    ZpMesh* mesh = nullptr;
    int root = -1;
    // A point inside one of the openings, between four border vertices.
    Vec3 inOpening;
};
std::map<int, Grid> grids;

// n x n quads over [-6, 6]^2 in the xz-plane, symmetric about x = 0; openings two quads high and n - 4 long cut
// out every fourth row until the border holds about 2000 vertices.
const Grid& grid(int n)
{
    auto found = grids.find(n);
    if (found != grids.end())
        return found->second;
    Grid g;
    g.mesh = new ZpMesh(QStringLiteral("grid%1").arg(n), reference, 0, program->connection);
    reference->meshes.push_back(g.mesh);
    program->scene->addObject(g.mesh, 0);
    const float step = 12.f / float(n);
    const int slotCount = std::max(0, std::min((n - 4) / 4, int(std::lround((2000.0 - 4.0 * n) / (2.0 * n - 2.0)))));
    const auto removed = [&](int i, int j) {
        for (int s = 0; s < slotCount; ++s)
            if (j == 3 + 4 * s && i >= 2 && i <= n - 2)
                return true;
        return false;
    };
    std::vector<int> index(size_t(n + 1) * size_t(n + 1), -1);
    g.mesh->vertices.reserve(index.size() + 4096);
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            if (!removed(i, j)) {
                g.mesh->addVertex(Vec3(-6.f + step * float(i), 0.f, -6.f + step * float(j)), Vec3(0.f, 1.f, 0.f),
                                  false);
                index[size_t(j * (n + 1) + i)] = int(g.mesh->vertices.size()) - 1;
            }
    const auto at = [&](int i, int j) { return index[size_t(j * (n + 1) + i)]; };
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            if (at(i, j) < 0)
                continue;
            if (i < n && at(i + 1, j) >= 0)
                g.mesh->addEdge(at(i, j), at(i + 1, j), false, false);
            if (j < n && at(i, j + 1) >= 0)
                g.mesh->addEdge(at(i, j), at(i, j + 1), false, false);
        }
    g.mesh->updateFaces(false);
    g.mesh->calcBorders(false);
    g.mesh->generateRenderData();
    g.root = at(n / 2, 0);
    const int opening = slotCount > 0 ? 3 : 0;
    g.inOpening = Vec3(-6.f + step * (float(n / 2) + 0.5f), 0.f, -6.f + step * float(opening));
    return grids[n] = g;
}

void useGrid(const Grid& g)
{
    program->scene->selectedObject = g.mesh;
    tool->activate(g.mesh);
    tool->onActivate();
    ZpScene* scene = program->scene;
    scene->cursorRayOrigin = g.inOpening + Vec3(0.f, 10.f, 0.f);
    scene->cursorRayDirection = Vec3(0.f, -1.f, 0.f);
    scene->cursorHitPosition = g.inOpening;
    scene->cursorHitNormal = Vec3(0.f, 1.f, 0.f);
    scene->cursorHitValid = true;
}

int borderCount(const ZpMesh& mesh)
{
    int count = 0;
    for (int v = 0; v < int(mesh.vertices.size()); ++v)
        count += mesh.isBorderVert(v) ? 1 : 0;
    return count;
}

// The map as a shortest-distance search that scans every edge for each visited vertex.
void scanningPredecessors(const ZpMesh& m, int root, std::vector<int>& predecessor)
{
    const size_t n = m.vertices.size();
    std::vector<int> distance(n, std::numeric_limits<int>::max());
    std::vector<char> visited(n, 0);
    predecessor.assign(n, -1);
    distance[size_t(root)] = 0;
    predecessor[size_t(root)] = root;
    for (size_t round = 0; round < n; ++round) {
        int u = -1;
        for (size_t v = 0; v < n; ++v)
            if (!visited[v] && distance[v] != std::numeric_limits<int>::max()
                && (u < 0 || distance[v] < distance[size_t(u)]))
                u = int(v);
        if (u < 0)
            break;
        visited[size_t(u)] = 1;
        for (const ZpMeshEdge& e : m.edges) {
            if (!e.border || (e.v1 != u && e.v2 != u))
                continue;
            const int w = e.v1 == u ? e.v2 : e.v1;
            if (!visited[size_t(w)] && distance[size_t(w)] > distance[size_t(u)] + 1) {
                distance[size_t(w)] = distance[size_t(u)] + 1;
                predecessor[size_t(w)] = u;
            }
        }
    }
}

void counters(benchmark::State& state, const Grid& g)
{
    state.counters["quads"] = double(g.mesh->faces.size());
    state.counters["border"] = double(borderCount(*g.mesh));
}

// Whether a walk's predecessor map reaches a vertex other than its root.
bool reachesBorder(const std::vector<int>& map, int root)
{
    for (size_t v = 0; v < map.size(); ++v)
        if (int(v) != root && map[v] >= 0)
            return true;
    return false;
}

void BM_PredecessorsBreadthFirst(benchmark::State& state)
{
    const Grid& g = grid(int(state.range(0)));
    std::vector<int> map;
    for (auto _ : state) {
        ZpBridge::borderPredecessors(*g.mesh, g.root, map);
        benchmark::DoNotOptimize(map.data());
    }
    zpBenchCheck(state, reachesBorder(map, g.root), "the walk reached no border vertex");
    counters(state, g);
}

void BM_PredecessorsScanningEveryEdge(benchmark::State& state)
{
    const Grid& g = grid(int(state.range(0)));
    std::vector<int> map;
    for (auto _ : state) {
        scanningPredecessors(*g.mesh, g.root, map);
        benchmark::DoNotOptimize(map.data());
    }
    zpBenchCheck(state, reachesBorder(map, g.root), "the walk reached no border vertex");
    counters(state, g);
}

// A straight-line press with symmetry: the undo snapshot, the start and its mirror and their two maps.
void BM_StraightLinePress(benchmark::State& state)
{
    const Grid& g = grid(int(state.range(0)));
    useGrid(g);
    program->scene->resetSymmetryPlanes();
    program->scene->symmetry = true;
    tool->onBool(QStringLiteral("bridge_straightLine"), true);
    const Vec3 start = g.mesh->vertices[size_t(g.root)].position;
    for (auto _ : state) {
        state.PauseTiming();
        tool->reset();
        tool->currentVertex = g.root;
        tool->currentSymVertex = g.root;
        program->scene->cursorHitPosition = start;
        state.ResumeTiming();
        tool->onLeftMouseDown(800, 500);
        benchmark::DoNotOptimize(tool->startPredecessors.data());
    }
    zpBenchCheck(state, reachesBorder(tool->startPredecessors, g.root), "the press found no path along the border");
    tool->reset();
    program->scene->symmetry = false;
    counters(state, g);
}

// A faces-mode move with symmetry: four candidates and their four mirrors, ordering, outline and face tests.
void BM_FacesMove(benchmark::State& state)
{
    const Grid& g = grid(int(state.range(0)));
    useGrid(g);
    program->scene->resetSymmetryPlanes();
    program->scene->symmetry = true;
    tool->onBool(QStringLiteral("bridge_faces"), true);
    g.mesh->projectVerticesOnScreen(true, false);
    const Vec3 s = program->scene->projectOnScreen(g.inOpening, false, false);
    for (auto _ : state) {
        tool->processFace(int(s.x), int(s.y), g.inOpening, false);
        benchmark::DoNotOptimize(tool->candidates[0]);
    }
    zpBenchCheck(state, tool->candidates[0] >= 0, "the move found no border vertex");
    program->scene->symmetry = false;
    counters(state, g);
}

// The searches of that move as twelve scans of every vertex with the border test on each.
void BM_FacesMoveScanningEveryVertex(benchmark::State& state)
{
    const Grid& g = grid(int(state.range(0)));
    ZpMesh& m = *g.mesh;
    const Vec3 p = g.inOpening;
    for (auto _ : state) {
        for (ZpMeshVertex& v : m.vertices)
            v.mark = 0;
        for (int search = 0; search < 12; ++search) {
            int best = -1;
            float bestDistance = std::numeric_limits<float>::infinity();
            for (int v = 0; v < int(m.vertices.size()); ++v) {
                if (!m.isBorderVert(v) || m.vertices[size_t(v)].mark)
                    continue;
                const Vec3 d = m.vertices[size_t(v)].position - p;
                const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
                if (d2 < bestDistance) {
                    bestDistance = d2;
                    best = v;
                }
            }
            if (best >= 0 && search < 4)
                m.vertices[size_t(best)].mark = 1;
            benchmark::DoNotOptimize(best);
        }
    }
    zpBenchCheck(state, std::any_of(m.vertices.plain().begin(), m.vertices.plain().end(),
                                    [](const ZpMeshVertex& v) { return v.mark != 0; }),
                 "the searches found no border vertex");
    counters(state, g);
}

BENCHMARK(BM_PredecessorsBreadthFirst)->Arg(100)->Arg(316)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PredecessorsScanningEveryEdge)->Arg(100)->Arg(316)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3));
BENCHMARK(BM_StraightLinePress)->Arg(100)->Arg(316)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FacesMove)->Arg(100)->Arg(316)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FacesMoveScanningEveryVertex)->Arg(100)->Arg(316)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    ZpBenchProgram bench(argc, argv);
    if (!bench.isValid())
        return 1;
    program = &bench;
    // The tool reads no reference here; a small scan gives the meshes their parent.
    reference = zpBenchScanReference(bench, zpBenchScan(64, 0.0));
    if (!reference)
        return 1;
    ZpScene* scene = bench.scene;
    scene->viewportWidth = 1600;
    scene->viewportHeight = 1000;
    scene->screenSelectPointSize = 100.f;

    ZpBridge bridge(QStringLiteral("Bridge"), QStringLiteral("Bridge"), bench.connection, nullptr);
    tool = &bridge;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    tool->deactivate();
    tool = nullptr;
    return 0;
}
