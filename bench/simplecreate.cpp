// The create tool on retopology meshes of 10k and 100k quads laid over a scan-sized reference (1M vertices,
// 2M triangles), viewed from above in a 1600 x 1000 view: one hover (the cursor trace, the window positions of
// the vertices written since, the screen pick and the force-vertex search), the first hover after a click, and
// one click (the new vertex, its edges, the
// face finder and the render data), with the undo copies a click makes timed on their own. Then the undo step
// of single edits (move a vertex, add a vertex with its edge, delete a face) with the memory each step adds
// to the undo stack, their undo and redo, beside OpenMesh's polygon mesh making the same edit on the same grid.
//
// One thread, machine shared (10k / 100k quads), before and after the record arrays' write stamps:
//   click with its undo step       3.3 / 48 ms     ->  1.9 / 30 ms (3.9 / 34 MB per step: the face finder
//                                                       renumbers the faces after the ones it deletes)
//   move a vertex, undo step       1.1 / 21 ms     ->  0.05 / 0.39 ms (8.6 / 14 kB)
//   add a vertex and an edge       3.3 / 61 ms     ->  2.4 / 42 ms (4.9 / 43 MB)
//   delete a face                  2.1 / 28 ms     ->  1.7 / 14 ms (4.5 / 32 MB)
//   render data after one vertex   0.5 / 7 ms (rebuild, all cores) -> 0.003 / 0.014 ms (update)
// then at 100k quads (medians of 3 runs, 10k in brackets), after the captures kept faces by id, face removals
// stopped stamping the faces they move down and the links they renumber, and clearing marks followed the stamps:
//   click with its undo step       38 ms, 34.5 MB  ->  9.2 ms (1.06), 128 kB (97 kB)
//   move a vertex, undo step       0.45 ms, 14 kB  ->  0.63 ms (0.05), 14 kB (8.7 kB)
//   add a vertex and an edge       48 ms, 42.6 MB  ->  8.3 ms (0.66), 95 kB (65 kB)
//   delete a face                  16 ms, 31.3 MB  ->  5.5 ms (0.43), 63 kB (36 kB); OpenMesh deleting a face
//                                                      with its garbage collection 18 ms (1.7)
//   undo + redo of the step        move 0.86 -> 1.9 ms, add 57 -> 44 ms, delete 46 -> 22 ms
// then at 100k quads, after vertices and edges were captured by id as well (every reference between the arrays
// kept as an id, an id table per array and capture), beside the previous build (machine loaded, 2 runs each):
//   click with its undo step       126 kB -> 139 kB (the id tables of the three arrays)
//   move a vertex, undo step       14.2 kB -> 14.2 kB
//   add a vertex and an edge       95 kB -> 122 kB
//   delete a face                  63 kB -> 49 kB
//   undo + redo of the step        move 1.75 -> 1.2 ms, add 41 -> 48 ms, delete 16.5 -> 18-24 ms
// then one thread (10k / 100k quads, growth; medians of 3, machine shared, the previous build pinned to one core
// beside it), after the hover kept its window positions by the records written and the view, picked through the
// screen grid and found the force vertex in a compact copy of the positions, and the rebuild took the faces'
// corners from the arrays the vertex pass fills and asked for the records ahead:
//   hover                          0.124 / 2.95 ms (24x)  ->  0.012 / 0.103 ms (8.6x)
//   first hover after a click      -                      ->  0.10 / 1.06 ms (linear picks over the kept
//                                                              positions until the grid can be built)
//   render data rebuild            0.478 / 9.87 ms (21x)  ->  0.344 / 3.98-4.7 ms (11.6-13.7x)
//   click with its undo step       0.70 / 5.4 ms          ->  0.55 / 7.2-9.1 ms: the same work, which the
//                                                              hover before it no longer brings into the cache
// then a click in a scene saved under a name and edited since, whose steps each ask for the crash backup of the
// whole scene (both grids inline, 110k quads, a 28 MB file), one thread, machine shared:
//   written before the click returns        1,105 / 955 ms
//   finished on the backup writer's thread  0.72 / 8.1 ms (the click alone: 0.89 / 6.6-12.7 ms)
// then one thread (10k / 100k quads, growth; medians of 5 runs beside the previous build, machine loaded), after
// the rebuild read again only the records written since the last build and refilled only the lists that change:
//   render data rebuild, no edit   0.38 / 6.8 ms (18x)    ->  0.003 / 0.022 ms (8x)
//   rebuild, every record written  (as above)             ->  0.34 / 4.9 ms (14x: one read of each record)
//   click with its undo step       0.57 / 6.6 ms (11.7x)  ->  unchanged; at 100k its face removals (two per
//                                                              click, each moving half the faces down and
//                                                              renumbering their links) are 59 % of it, the
//                                                              undo captures 36 %, the render data 3 %
// then one thread (10k / 100k quads; medians of 5 runs alternating with the previous build, machine heavily
// loaded), after face removals stopped reading the links of every face they move into lists ahead when the
// program runs on one thread (the arena's concurrency does not see the program's thread limit). A click's
// second removal walks a handful of faces; the other walks on average half of them, at a cost set by the
// memory it moves and renumbers (face records, their corners' and edges' face sets):
//   click with its undo step       0.88 / 16.0 ms         ->  0.62 / 8.7 ms (all threads unchanged)
//   delete a face, undo step       0.83 / 12.8 ms         ->  0.55 / 6.7 ms
// then one thread (10k / 100k quads; medians of 5 runs alternating with the previous build in four sessions, machine
// shared, load 18-29), after the captures read the base chunks ahead and took a group's chunks over only where the
// group is made anew:
//   move a vertex, undo step       0.19-0.27 ms (100k)    ->  0.15-0.21 ms, 14.2 kB per step (8.7 kB at 10k)
//   delete a face, undo step       4.3-6.4 ms (100k)      ->  4.2-5.2 ms
//   click with its undo step       10.3-14.0x growth      ->  9.9-12.0x (100k: 5.4-8.6 ms against 5.8-9.3 ms)
// At 100k the click is bound by memory traffic: the walk over the links of the ~50k faces a removal moves down is
// ~60 % of it, the captures ~16 %. Renumbering those faces in one pass over the vertex and edge arrays (all of them,
// or the records the moved faces name, in ascending order), or walking only the links the face sets must hold,
// measured 20-60 % slower than the walk, whose reads of the neighbouring edges' ends bring in the records the next
// faces write.
// Then one thread (10k / 100k quads, growth; medians of 5 runs, each alone, alternating with the previous build,
// machine heavily loaded), after the id tables kept their masks and offsets in segments shared with the previous
// capture's table and the captures shared a group of the base whose records were not written since (under the
// same tables, or under tables sharing the group's masks when every chunk keeps ids) without a look at its chunks.
// A step's memory grew with the mesh through the id tables: a word and a byte per 32 ids and a start per 256 ids,
// made again for every array whose ids changed (vertices and edges by the append, faces by the removal and the
// faces found again), 69 kB of each step at 100k quads against 7 kB at 10k:
//   move a vertex, undo step       0.029 / 0.146 ms (5.0x)  ->  0.022 / 0.079 ms (3.6x), 8.1 / 8.8 kB
//   add a vertex and an edge       0.54 / 5.6 ms (10.3x)    ->  0.55 / 5.7 ms (10.4x); 58.8 / 122.6 kB -> 55.1 / 65.4 kB
//   delete a face                  0.35 / 3.5 ms (10.2x)    ->  0.31 / 2.7 ms (8.8x); 27.4 / 44.4 kB -> 27.1 / 30.8 kB
//   click with its undo step       undo 87 / 137 kB         ->  85 / 96 kB
// The add and the delete stay about linear: at 100k ~70 % of each is the face removal (refreshVertex removes
// the vertex's faces for the face finder to find again), which moves the faces after the first removed one down
// and renumbers their links, bound by memory traffic as above; the rest grows 8x.
// Then one thread (10k / 100k quads, growth; medians of 22 runs alternating with the previous build in four
// sessions, machine heavily loaded), after the rebuild kept the edge ends by edge between builds (no copy out of
// the lists into a fresh array each time), asked for every line of the fields it reads 32 records ahead, and read
// the written edges beside the faces by turns in one pass (the faces' arithmetic runs while the edges come in):
//   rebuild, every record written  0.386 / 6.12 ms (15.9x)  ->  0.339 / 5.35 ms (15.8x; fastest runs 0.256 /
//                                                              3.61 ms against 0.286 / 4.56 ms)
//   the same, all cores            0.250 / 1.55 ms          ->  0.224 / 0.91 ms (5 runs)
//   rebuild after no edit, update  0.003 / 0.030, 0.005 / 0.021 ms -> 0.002 / 0.028, 0.003 / 0.015 ms (5 runs)
// At 100k the rebuild streams the three record arrays from memory (68 MB, of which the fields read are a third,
// but the lines between come in with them), while at 10k they stay in the cache: both sizes gained alike and the
// growth stayed. Reading the vertices in that pass as well (the faces whose corners were not read yet left to a
// second pass, 2 % of them) measured no faster than reading them first.
// Later (one thread, 10k / 100k quads, medians of 5-6 runs alternating with the build before, machine shared) the
// rebuild after every record was written measured 0.30-0.34 / 3.5-4.0 ms (11.8-12.1x), up to 19x while the other
// work on the machine kept its memory busy. Measured without a gain: writing the arrays' entries (positions,
// normals, list codes, edge ends) only where they differ, so that unchanged lines are not written back (0.33 /
// 4.0 ms against 0.34 / 3.7), and asking for the records ahead into the outer caches only, or 64 records ahead.
// At 100k the rebuild streams nearly all of the three record arrays (the lines it reads bring their neighbours
// along) at about what one core gets from memory; at 10k nearly half of it is the faces' arithmetic.
#include "app/ZpInterface.h"
#include "kernel/ZpFnv.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/undo/ZpMeshUndo.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "support/ZpBenchDigest.h"
#include "support/ZpBenchGrid.h"
#include "support/ZpBenchScan.h"
#include "support/ZpBenchSmoke.h"
#include "tools/simplecreate/ZpSimpleCreate.h"

#include <OpenMesh/Core/Mesh/PolyMesh_ArrayKernelT.hh>
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <QPoint>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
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

// Window points over the mesh, a few pixels off its vertices: at 10k quads and more every point of the grid
// lies within the pick size of a vertex, so a hover there highlights one.
std::vector<QPoint> hoverPoints(ZpMesh* mesh, int count, unsigned seed = 7)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<size_t> pick(0, mesh->vertices.size() - 1);
    std::vector<QPoint> points;
    for (int i = 0; i < count; ++i) {
        const Vec3 s = program->scene->projectOnScreen(mesh->vertices[pick(random)].position, false, false);
        points.emplace_back(int(s.x) + 3, int(s.y) + 2);
    }
    return points;
}

// {quads per side, threads (0: all)}
void BM_Hover(benchmark::State& state)
{
    std::unique_ptr<tbb::global_control> threads;
    if (state.range(1) > 0)
        threads.reset(new tbb::global_control(tbb::global_control::max_allowed_parallelism, size_t(state.range(1))));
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
    zpBenchCheck(state, hits == int64_t(state.iterations()), "a hover missed the scan");
    state.counters["quads"] = double(mesh->faces.size());
    state.counters["hitRate"] = double(hits) / double(state.iterations());
}

// Window points over the scan beside the grid, where a click finds no vertex or edge and places a vertex: columns
// of 32 points left and right of the grid's window rectangle (the grid fills the view's height), 24 pixels apart
// (beyond the pick size of 10), each call taking columns no call before it took (a click on an earlier click's
// vertex would join it instead). Empty when the columns beside the grid are used up.
std::vector<QPoint> freshPoints(ZpMesh* mesh, int count)
{
    const int n = int(std::lround(std::sqrt(double(mesh->faces.size()))));
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    for (int corner : {0, n, n * (n + 1), n * (n + 1) + n}) {
        const Vec3 s = program->scene->projectOnScreen(mesh->vertices[size_t(corner)].position, false, false);
        left = std::min(left, s.x), right = std::max(right, s.x);
        top = std::min(top, s.y), bottom = std::max(bottom, s.y);
    }
    constexpr int kPerColumn = 32;
    constexpr float kGap = 24.f;
    static std::map<ZpMesh*, int> columnsTaken;
    int& taken = columnsTaken[mesh];
    std::vector<QPoint> points;
    while (int(points.size()) < count) {
        // Columns alternate left and right of the grid, farther out each time.
        const int column = taken++;
        const float x = column % 2 == 0 ? left - kGap * float(1 + column / 2) : right + kGap * float(1 + column / 2);
        if (x < 0.f || x >= float(kWidth))
            return {};
        for (int k = 0; k < kPerColumn && int(points.size()) < count; ++k)
            points.emplace_back(int(x), int(float(kHeight) * (float(k) + 0.5f) / float(kPerColumn)));
    }
    return points;
}

// {quads per side}: the first hover after a click that made a vertex (and its faces), one thread: the click's
// edits are followed by the kept window positions and the screen grid.
void BM_HoverAfterClick(benchmark::State& state)
{
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 1);
    ZpMesh* mesh = gridMesh(int(state.range(0)));
    useMesh(mesh);
    // Points of its own, where no earlier run (nor an earlier repetition) has placed a vertex.
    const std::vector<QPoint> points = freshPoints(mesh, 64);
    if (points.empty()) {
        state.SkipWithError("no room left beside the grid");
        return;
    }
    const size_t verticesBefore = mesh->vertices.size();
    size_t i = 0;
    for (auto _ : state) {
        const QPoint& p = points[i++ % points.size()];
        state.PauseTiming();
        program->scene->calcCursorHit(p.x(), p.y());
        tool->onMouseMove(p.x(), p.y(), false, false, false);
        tool->onLeftMouseDown(p.x(), p.y());
        tool->onLeftMouseUp(p.x(), p.y());
        program->scene->calcCursorHit(p.x() + 5, p.y() + 3);
        state.ResumeTiming();
        tool->onMouseMove(p.x() + 5, p.y() + 3, false, false, false);
        benchmark::DoNotOptimize(tool->forceVertex);
    }
    zpBenchCheck(state, mesh->vertices.size() - verticesBefore == size_t(state.iterations()),
                 "a click before the hover made no vertex");
    state.counters["quads"] = double(mesh->faces.size());
}

// A click of the tool at p; the hover before it is timed on its own (BM_Hover).
void click(benchmark::State& state, const QPoint& p)
{
    state.PauseTiming();
    program->scene->calcCursorHit(p.x(), p.y());
    tool->onMouseMove(p.x(), p.y(), false, false, false);
    state.ResumeTiming();
    tool->onLeftMouseDown(p.x(), p.y());
    tool->onLeftMouseUp(p.x(), p.y());
}

// {quads per side, threads (0: all)}
void BM_Click(benchmark::State& state)
{
    std::unique_ptr<tbb::global_control> threads;
    if (state.range(1) > 0)
        threads.reset(new tbb::global_control(tbb::global_control::max_allowed_parallelism, size_t(state.range(1))));
    ZpMesh* mesh = gridMesh(int(state.range(0)));
    useMesh(mesh);
    // Each run clicks on points of its own, where no earlier run (nor an earlier repetition) has placed a
    // vertex: clicks on vertices already there would measure the connection of existing vertices instead.
    const std::vector<QPoint> points = freshPoints(mesh, 64);
    if (points.empty()) {
        state.SkipWithError("no room left beside the grid");
        return;
    }
    size_t i = 0;
    // As in a session, the steps share with an earlier capture (the mesh's first one copies everything).
    mesh->createUndoSnapshot();
    const size_t storedBefore = mesh->undoBytesStored();
    const size_t verticesBefore = mesh->vertices.size();
    for (auto _ : state)
        click(state, points[i++ % points.size()]);
    zpBenchCheck(state, mesh->vertices.size() - verticesBefore == size_t(state.iterations()), "a click made no vertex");
    zpPrintMeshDigest(("click/" + std::to_string(state.range(0)) + "/" + std::to_string(state.range(1))).c_str(), mesh);
    state.counters["quads"] = double(mesh->faces.size());
    // What a click's step adds to the undo stack.
    state.counters["undo_kB"]
        = double(mesh->undoBytesStored() - storedBefore) / 1024.0 / double(std::max<int64_t>(state.iterations(), 1));
}

// A click in a scene saved under a name and edited since: each step also asks for the crash backup of the whole
// scene (both grids inline), as the step's push does in the program, finished on the backup writer's thread
// (range(1) 1) or written before the click returns (0, as every backup was once). The backups still being
// written at the end are waited for untimed. Run it unpinned: on one core the writer's thread takes its turns
// from the clicks (18 ms a click at 100k quads instead of 7).
// {quads per side, on the writer's thread}
void BM_ClickInNamedScene(benchmark::State& state)
{
    const tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 1);
    ZpMesh* mesh = gridMesh(int(state.range(0)));
    useMesh(mesh);
    ZpScene* scene = program->scene;
    scene->fileName = program->filePath(QStringLiteral("clicks.zps"));
    scene->untitled = false;
    scene->saved = false;
    const size_t from = scene->backupInBackgroundFrom;
    if (!state.range(1))
        scene->backupInBackgroundFrom = std::numeric_limits<size_t>::max();
    // Points of its own, where no earlier run (nor an earlier repetition) has placed a vertex.
    const std::vector<QPoint> points = freshPoints(mesh, 64);
    if (points.empty()) {
        scene->backupInBackgroundFrom = from;
        state.SkipWithError("no room left beside the grid");
        return;
    }
    size_t i = 0;
    mesh->createUndoSnapshot();
    const size_t written = scene->backupsWritten();
    const size_t verticesBefore = mesh->vertices.size();
    for (auto _ : state) {
        click(state, points[i++ % points.size()]);
        scene->backupScene();
    }
    scene->waitForBackup();
    zpBenchCheck(state, mesh->vertices.size() - verticesBefore == size_t(state.iterations()), "a click made no vertex");
    zpBenchCheck(state, scene->backupsWritten() > written, "no backup was written");
    state.counters["quads"] = double(mesh->faces.size());
    state.counters["backups"] = double(scene->backupsWritten() - written);
    scene->backupInBackgroundFrom = from;
    scene->untitled = true;
    scene->saved = true;
    scene->fileName.clear();
}

// The statistics text the viewport shows under every frame (the selected mesh's counts and those of all meshes),
// with one vertex's selection flipped before each (range(1) 1) or nothing written since the last frame (0).
// One thread, machine shared, 10k / 100k quads: 0.22 / 4.0 ms counting every record on every frame, 0.009 /
// 0.057 ms from the counts kept per chunk (0.037 / 0.058 after a flip, the pause around it included).
// {quads per side, a flip before each}
void BM_StatisticsText(benchmark::State& state)
{
    const tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 1);
    ZpMesh* mesh = gridMesh(int(state.range(0)));
    useMesh(mesh);
    size_t v = 0;
    QString text;
    for (auto _ : state) {
        if (state.range(1)) {
            state.PauseTiming();
            mesh->vertices[v].selected ^= 1;
            v = (v + 7919) % mesh->vertices.size();
            state.ResumeTiming();
        }
        text = program->scene->statisticsText();
        benchmark::DoNotOptimize(text.data());
    }
    zpBenchCheck(state, text.contains(QString::number(mesh->faces.size())), "the text lacks the mesh's face count");
    state.counters["quads"] = double(mesh->faces.size());
}

// What a click's undo step captures: the arrays before (at the press) and after (in the command), each
// compared with the previous capture and sharing its unchanged chunks. Between the two a vertex moves (untimed), as
// a click writes a few records.
void BM_ClickUndoCopies(benchmark::State& state)
{
    ZpMesh* mesh = gridMesh(int(state.range(0)));
    size_t bytes = 0;
    size_t v = 0;
    float nudge = 1e-3f;
    for (auto _ : state) {
        mesh->createUndoSnapshot();
        state.PauseTiming();
        mesh->vertices[v].position.y += nudge;
        nudge = -nudge;
        v = (v + 7919) % mesh->vertices.size();
        state.ResumeTiming();
        std::unique_ptr<ZpMeshUndoCommand> command(
            new ZpMeshUndoCommand(QStringLiteral("Create Vertex"), mesh->id, program->connection));
        bytes += command->memoryBytes;
        benchmark::DoNotOptimize(command.get());
    }
    zpBenchCheck(state, bytes > 0, "the steps hold nothing");
    state.counters["quads"] = double(mesh->faces.size());
}

// With ZP_BENCH_DIGEST set, prints "digest render/<what> <hash>" to stderr: a hash of what reaches GL (positions,
// normals, the vertex and edge lists in their order and counts) and of the edge list ids the updates follow,
// then the records' digest (the faces' centres and normals the rebuild refreshes).
void printRenderDigest(const std::string& what, const ZpMesh* mesh)
{
    if (!std::getenv("ZP_BENCH_DIGEST"))
        return;
    ZpFnv h;
    const auto bytes = [&h](const void* p, size_t n) { h.add(p, n); };
    const auto array = [&bytes](const auto& values) {
        const uint64_t n = values.size();
        bytes(&n, sizeof n);
        bytes(values.data(), values.size() * sizeof(values[0]));
    };
    const ZpMeshRenderData& data = mesh->renderData;
    bytes(&data.valid, sizeof data.valid);
    array(data.positions);
    array(data.normals);
    for (int k = 0; k < 4; ++k) {
        array(data.vertexLists[k]);
        array(data.edgeLists[k]);
        array(data.edgeIds[k]);
        bytes(&data.vertexCounts[k], sizeof(uint32_t));
        bytes(&data.edgeCounts[k], sizeof(uint32_t));
    }
    array(data.vertexListOf);
    array(data.edgeListOf);
    std::fprintf(stderr, "digest render/%s %016llx\n", what.c_str(), static_cast<unsigned long long>(h.value));
    zpPrintMeshDigest(("render/" + what).c_str(), mesh);
}

// Whether the render data is built and holds a position for every vertex.
bool renderDataHoldsMesh(const ZpMesh* mesh)
{
    return mesh->renderData.valid && mesh->renderData.positions.size() >= 3 * mesh->vertices.size();
}

// What an edit of BM_UndoRedo changes: the counts and the position of the vertex it picked.
struct MeshState
{
    size_t vertices, edges, faces;
    Vec3 position;
    bool operator==(const MeshState& o) const
    {
        return vertices == o.vertices && edges == o.edges && faces == o.faces && position.x == o.position.x
               && position.y == o.position.y && position.z == o.position.z;
    }
};
MeshState meshState(const ZpMesh* mesh, int v)
{
    return {mesh->vertices.size(), mesh->edges.size(), mesh->faces.size(), mesh->vertices[size_t(v)].position};
}

// One rebuild of the render data of the whole mesh after no edit (what every edit cost before the lists were
// updated by the records written; the rebuild now reads again only the records written since the last build).
// {quads per side, threads (0: all)}
void BM_RenderDataRebuild(benchmark::State& state)
{
    std::unique_ptr<tbb::global_control> threads;
    if (state.range(1) > 0)
        threads.reset(new tbb::global_control(tbb::global_control::max_allowed_parallelism, size_t(state.range(1))));
    ZpMesh* mesh = gridMesh(int(state.range(0)));
    for (auto _ : state) {
        mesh->initRenderData();
        mesh->generateRenderData();
    }
    zpBenchCheck(state, renderDataHoldsMesh(mesh), "the render data does not hold the mesh");
    printRenderDigest("rebuild/" + std::to_string(state.range(0)) + "/" + std::to_string(state.range(1)), mesh);
    state.counters["quads"] = double(mesh->faces.size());
}

// The same rebuild after every record was written since the last one (what a load or an edit of the whole
// mesh costs: nothing of the last build stands for the records). {quads per side, threads (0: all)}
void BM_RenderDataRebuildWritten(benchmark::State& state)
{
    std::unique_ptr<tbb::global_control> threads;
    if (state.range(1) > 0)
        threads.reset(new tbb::global_control(tbb::global_control::max_allowed_parallelism, size_t(state.range(1))));
    ZpMesh* mesh = gridMesh(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        mesh->vertices.touchAll();
        mesh->edges.touchAll();
        mesh->faces.touchAll();
        state.ResumeTiming();
        mesh->initRenderData();
        mesh->generateRenderData();
    }
    zpBenchCheck(state, renderDataHoldsMesh(mesh), "the render data does not hold the mesh");
    const std::string what = std::to_string(state.range(0)) + "/" + std::to_string(state.range(1));
    printRenderDigest("written/" + what, mesh);
    // The lists refilled: a share of the vertices and edges change lists, and back (outside the timing).
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < mesh->vertices.size(); i += 7)
            mesh->vertices[i].selected ^= 1;
        for (size_t i = 0; i < mesh->edges.size(); i += 5)
            mesh->edges[i].selected ^= 1;
        mesh->vertices.touchAll();
        mesh->edges.touchAll();
        mesh->faces.touchAll();
        mesh->initRenderData();
        mesh->generateRenderData();
        printRenderDigest("written/" + what + (pass == 0 ? "/selected" : "/back"), mesh);
    }
    state.counters["quads"] = double(mesh->faces.size());
}

// The render data brought up to date after one vertex moved and changed its selection (1 thread).
void BM_RenderDataUpdate(benchmark::State& state)
{
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 1);
    ZpMesh* mesh = gridMesh(int(state.range(0)));
    mesh->generateRenderData();
    const size_t v = mesh->vertices.size() / 3;
    const std::vector<float> positionsBefore(mesh->renderData.positions.begin(), mesh->renderData.positions.end());
    for (auto _ : state) {
        mesh->vertices[v].position += Vec3(0.f, 0.001f, 0.f);
        mesh->vertices[v].selected ^= 1;
        mesh->generateRenderData();
    }
    zpBenchCheck(state,
                 std::vector<float>(mesh->renderData.positions.begin(), mesh->renderData.positions.end())
                     != positionsBefore,
                 "the moved vertex did not reach the render data");
    mesh->vertices[v].selected = 0;
    mesh->generateRenderData();
    state.counters["quads"] = double(mesh->faces.size());
}

// The edits timed with their undo step: the snapshot, the edit, the step stored (not the render data).
enum Edit
{
    MoveVertex = 0,
    AddVertexAndEdge = 1,
    DeleteFace = 2,
};

// {quads per side, edit, threads (0: all)}; undo_kB is what one step adds to the undo stack.
void BM_UndoStep(benchmark::State& state)
{
    const int n = int(state.range(0));
    const int edit = int(state.range(1));
    std::unique_ptr<tbb::global_control> threads;
    if (state.range(2) > 0)
        threads.reset(new tbb::global_control(tbb::global_control::max_allowed_parallelism, size_t(state.range(2))));
    ZpMesh* mesh = gridMesh(n);
    std::mt19937 random(11);
    // Steps are kept as the stack keeps them, so each shares with the one before.
    std::vector<std::unique_ptr<ZpMeshUndoCommand>> steps;
    mesh->createUndoSnapshot();
    steps.emplace_back(new ZpMeshUndoCommand(QStringLiteral("start"), mesh->id, program->connection));
    size_t bytes = 0;
    for (auto _ : state) {
        mesh->createUndoSnapshot();
        const int v = int(random() % mesh->vertices.size());
        switch (edit) {
        case MoveVertex:
            mesh->vertices[size_t(v)].position += Vec3(0.f, 0.01f, 0.f);
            mesh->updateVertexNeighbourFacesNormals(v, false);
            break;
        case AddVertexAndEdge:
            mesh->addVertex(mesh->vertices[size_t(v)].position + Vec3(0.f, 0.1f, 0.f), Vec3(0.f, 1.f, 0.f), false);
            mesh->addEdge(v, int(mesh->numVertices) - 1, true, true);
            break;
        default:
            mesh->deleteFace(int(random() % mesh->faces.size()));
            break;
        }
        steps.emplace_back(new ZpMeshUndoCommand(QStringLiteral("edit"), mesh->id, program->connection));
        bytes += steps.back()->memoryBytes;
    }
    zpBenchCheck(state, bytes > 0, "the steps hold nothing");
    state.counters["undo_kB"] = double(bytes) / 1024.0 / double(std::max<int64_t>(state.iterations(), 1));
    state.counters["quads"] = double(mesh->faces.size());
    // Back to the grid for the next run (after the timed loop).
    while (steps.size() > 1) {
        steps.back()->undo();
        steps.pop_back();
    }
}

// {quads per side, edit}: the undo and the redo of one step of the edit (1 thread), each putting the arrays
// back and bringing the render data up to date.
void BM_UndoRedo(benchmark::State& state)
{
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 1);
    const int edit = int(state.range(1));
    ZpMesh* mesh = gridMesh(int(state.range(0)));
    std::mt19937 random(13);
    mesh->createUndoSnapshot();
    std::unique_ptr<ZpMeshUndoCommand> start(new ZpMeshUndoCommand(QStringLiteral("start"), mesh->id, program->connection));
    mesh->createUndoSnapshot();
    const int v = int(random() % mesh->vertices.size());
    const MeshState before = meshState(mesh, v);
    if (edit == AddVertexAndEdge) {
        mesh->addVertex(mesh->vertices[size_t(v)].position + Vec3(0.f, 0.1f, 0.f), Vec3(0.f, 1.f, 0.f), false);
        mesh->addEdge(v, int(mesh->numVertices) - 1, true, true);
    } else if (edit == DeleteFace) {
        mesh->deleteFace(int(random() % mesh->faces.size()));
    } else {
        mesh->vertices[size_t(v)].position += Vec3(0.f, 0.01f, 0.f);
        mesh->updateVertexNeighbourFacesNormals(v, false);
    }
    std::unique_ptr<ZpMeshUndoCommand> step(new ZpMeshUndoCommand(QStringLiteral("edit"), mesh->id, program->connection));
    const MeshState edited = meshState(mesh, v);
    mesh->generateRenderData();
    step->redo();
    for (auto _ : state) {
        step->undo();
        step->redo();
    }
    zpBenchCheck(state, !(edited == before) && meshState(mesh, v) == edited, "the redo did not bring the edit back");
    step->undo();
    zpBenchCheck(state, meshState(mesh, v) == before, "the undo did not take the edit back");
    state.counters["quads"] = double(mesh->faces.size());
}

using OmMesh = OpenMesh::PolyMesh_ArrayKernelT<>;

// The same n x n grid in OpenMesh, with face and vertex normals, status for deletion.
OmMesh* openMeshGrid(int n)
{
    static std::map<int, std::unique_ptr<OmMesh>> made;
    std::unique_ptr<OmMesh>& mesh = made[n];
    if (mesh)
        return mesh.get();
    mesh.reset(new OmMesh);
    ZpMesh* source = gridMesh(n);
    std::vector<OmMesh::VertexHandle> handles;
    handles.reserve(source->vertices.size());
    for (const ZpMeshVertex& v : source->vertices)
        handles.push_back(mesh->add_vertex(OmMesh::Point(v.position.x, v.position.y, v.position.z)));
    for (const ZpMeshFace& f : source->faces) {
        std::vector<OmMesh::VertexHandle> corners;
        for (int k = 0; k < f.nv; ++k)
            corners.push_back(handles[size_t(f.corners()[k])]);
        mesh->add_face(corners);
    }
    mesh->request_face_normals();
    mesh->request_vertex_normals();
    mesh->request_face_status();
    mesh->request_edge_status();
    mesh->request_vertex_status();
    mesh->update_normals();
    return mesh.get();
}

// {quads per side, edit}: OpenMesh has no undo; the edit alone, a deletion with its garbage collection.
void BM_OpenMeshEdit(benchmark::State& state)
{
    const int n = int(state.range(0));
    const int edit = int(state.range(1));
    OmMesh* mesh = openMeshGrid(n);
    std::mt19937 random(11);
    const size_t verticesBefore = mesh->n_vertices(), facesBefore = mesh->n_faces();
    size_t moved = 0;
    for (auto _ : state) {
        const OmMesh::VertexHandle v(int(random() % mesh->n_vertices()));
        switch (edit) {
        case MoveVertex: {
            mesh->set_point(v, mesh->point(v) + OmMesh::Point(0.f, 0.01f, 0.f));
            ++moved;
            for (auto f : mesh->vf_range(v))
                mesh->set_normal(f, mesh->calc_face_normal(f));
            mesh->set_normal(v, mesh->calc_vertex_normal(v));
            break;
        }
        case AddVertexAndEdge: {
            // OpenMesh keeps no loose edges: the added vertex closes a triangle on a border edge instead.
            const auto added = mesh->add_vertex(mesh->point(v) + OmMesh::Point(0.f, 0.1f, 0.f));
            const OmMesh::VertexHandle a(0), b(1);
            benchmark::DoNotOptimize(mesh->add_face(b, a, added));
            break;
        }
        default: {
            const OmMesh::FaceHandle f(int(random() % mesh->n_faces()));
            if (!mesh->status(f).deleted())
                mesh->delete_face(f, false);
            mesh->garbage_collection();
            break;
        }
        }
    }
    zpBenchCheck(state,
                 edit == MoveVertex ? moved == size_t(state.iterations())
                 : edit == AddVertexAndEdge ? mesh->n_vertices() > verticesBefore
                                            : mesh->n_faces() < facesBefore,
                 "the edit changed nothing");
    state.counters["quads"] = double(mesh->n_faces());
}

BENCHMARK(BM_Hover)->ArgsProduct({{100, 316}, {1, 0}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HoverAfterClick)->Arg(100)->Arg(316)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(40));
BENCHMARK(BM_Click)->ArgsProduct({{100, 316}, {1, 0}})->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(50));
BENCHMARK(BM_ClickInNamedScene)->ArgsProduct({{100, 316}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(20));
BENCHMARK(BM_StatisticsText)->ArgsProduct({{100, 316}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClickUndoCopies)->Arg(100)->Arg(316)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderDataRebuild)->ArgsProduct({{100, 316}, {1, 0}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderDataRebuildWritten)->ArgsProduct({{100, 316}, {1, 0}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderDataUpdate)->Arg(100)->Arg(316)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoStep)
    ->ArgsProduct({{100, 316}, {MoveVertex, AddVertexAndEdge, DeleteFace}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(zpBenchIterations(20));
BENCHMARK(BM_UndoRedo)
    ->ArgsProduct({{100, 316}, {MoveVertex, AddVertexAndEdge, DeleteFace}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(zpBenchIterations(10));
BENCHMARK(BM_OpenMeshEdit)
    ->ArgsProduct({{100, 316}, {MoveVertex, AddVertexAndEdge, DeleteFace}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(zpBenchIterations(20));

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
