// The edit tool's mirrored selection on meshes of 10k and 100k quads, symmetric about the x plane, over a
// scan-sized reference (2M triangles) seen from above in a 1600 x 1000 view, with symmetry and mirrored
// selection on: one hover, a rectangle over half the mesh, and the per-vertex mirror map, each with the mirror
// searches through the spatial index and through the linear pass (the tests' reference). Then soft selection
// and the screen handle with about 2k vertices selected and a soft radius over about 10k: the weights (nearest
// selected vertex by the index and by the linear pass), one scale drag event, and the release that puts the
// moved vertices back on the scan, with what its undo step adds to the undo stack; and the release of a
// single-vertex drag.
//
// Figures on one core of the shared machine (10k / 100k quads), before and after the hover's screen grid and
// the mirror searches' changes (packed-key cells of a few points each, each vertex's mirror asked once):
//   hover                          0.75 / 8.35 ms  ->  0.13 / 1.48 ms (linear picks now 0.58 / 10.1 ms)
//   first hover after a rebuild    (as the hover)  ->  2.2 / 35 ms (the grid and the mirror index rebuilt)
//   rectangle, every type          14.5 / 192 ms   ->  5.6 / 103-120 ms
//     with the mirror indexes and their exact vertex, edge and face answers kept between selections on an
//     unchanged mesh, the grid sorted linearly and the vertices' facing tests on every core (machine fully
//     loaded, medians of 3 runs of 5, the previous build beside it at 5.2-5.8 / 83-108 ms):
//     2.2 / 30 ms (26-36); the first rectangle after an edit (indexes built again) 4.8 / 77-98 ms
//   rectangle, vertices only       -               ->  4.2 / 63 ms (linear mirror searches 68 ms / 32 s)
//   mirror map through the index   6.05 / 81 ms    ->  3.0 / 61 ms
// and before and after the record arrays' write stamps (the grid and the mirror index follow the records an
// edit wrote; captures and passes look only at written chunks), all cores, machine shared:
//   first hover after an edit      3.6 / 57 ms     ->  0.16 / 1.6 ms
//   single-vertex drag release     2.1 / 31 ms     ->  0.33 / 4.4 ms (one thread 0.30 / 5.5 ms)
// and before and after the mirror indexes and their kept answers follow the positions and face centres an edit
// changed (machine heavily loaded, CPU time, medians of 3 runs of 5):
//   rectangle, every type, first after an edit / none before   3.2 / 77 ms  ->  2.2 / 46 ms (42 ms without an edit)
// then one thread (10k / 100k quads, growth; medians of 3, machine shared, the previous build pinned to one core
// beside it, CPU time), after the strokes wrote only the records whose selection or mark changes, kept the window
// positions, the mirror indexes and compact copies of the fields they read by the records written since, and the
// selection's centre followed compact selection flags (the rectangle's count of the selection reads the const
// array: a writable walk counted every vertex as written before each rectangle):
//   rectangle, every type          3.40 / 57.9 ms (17x)   ->  0.62-0.71 / 7.3-8.0 ms (10-13x)
//   rectangle after an edit        3.15 / 60.3 ms (19x)   ->  0.58-1.2 / 8.3-15.6 ms
//   rectangle, vertices only       1.78 / 27.4 ms (15x)   ->  0.26-0.29 / 2.9-3.2 ms (10-11x)
//   hover                          0.133 / 1.48 ms        ->  0.006 / 0.037 ms
//   hover after an edit            0.149 / 1.51 ms        ->  0.009 / 0.058 ms
//   single-vertex drag release     0.307 / 5.20 ms (17x)  ->  0.13-0.22 / 2.0-2.4 ms (9-11x)
// and after the release finishes the dragged vertex's move (its mirror back on the reference, the face centres)
// before it stores the press's selection step, so that the selection step and the move's step share the moved
// records, what a single-vertex drag adds to the undo stack (10k / 100k quads, one thread / all alike; the
// timed drags follow two untimed ones, as the figure before counted in the one-off clearing of the selection
// and marks the earlier benchmarks left on the mesh: 347 / 710 kB at one thread, 52 / 73 kB at all):
//   undo per drag                  52 / 73 kB             ->  36-41 / 51-54 kB
// then one thread (10k / 100k quads, growth; medians of 5 runs, each alone, alternating with the previous build,
// machine shared), after the release brought only the mirror's slot of the render arrays up to date (the drag's
// events had drawn every other vertex) and the captures shared a group of the base whose records were not
// written since without a look at each of its chunks:
//   single-vertex drag release     0.09-0.10 / 1.13-1.18 ms (11-13x)  ->  0.055 / 0.21 ms (3.8x), undo 42 / 35 kB
//                                  as before (two sessions of 5 runs)
// Then one thread (10k / 100k quads, growth: median of the runs' own ratios; CPU medians of 6 runs alternating with
// the previous build, machine shared), after the strokes kept their working arrays between strokes (fresh pages
// on every stroke before), asked the kept mirror answers before reading a vertex's or face's record, wrote the
// selection without sending the readers of positions back to the records (the stroke after one that changed
// many records read every one of them again for its copies, window positions, face centres and mirror indexes)
// and compared the old flags in a byte per record:
//   rectangle, every type          0.81 / 12.5 ms (15.3x)  ->  0.43 / 4.8 ms (11.0x)
//   rectangle after an edit        2.01 / 32.3 ms (15.6x)  ->  1.90 / 28.1 ms (14.6x)
//   rectangle, vertices only       0.38 / 4.9 ms (13.2x)   ->  0.24 / 2.4 ms (9.7x)
//   rectangle, every type, all cores  1.05 / 10.9 ms      ->  0.48 / 4.5 ms
//   hover, drag release            unchanged (0.006 / 0.039 ms, 0.06 / 0.19-0.27 ms)
// At 100k the rectangle is now the facing test of every vertex (its view ray unprojected: 40 %) and four passes
// over compact arrays that no longer fit the core's own cache. The rectangle after an edit is the mean of five
// strokes of which the first selects the whole mesh from nothing and stores that step (every record copied into
// the undo stack: 3 ms at 10k, 150-190 ms at 100k, most of it the copies' fresh pages).
// Each benchmark now starts from the grid as it was made (positions, selections and marks put back) with the
// tool's settings as a fresh tool has them: before, the handle's release at 10k ran 17-20 ms alone and 89-147 ms
// after the soft selection and handle drag benchmarks (which leave the block scaled and re-projected); now
// 19-35 ms either way, with the same undo step (4.3 kB).
#include "kernel/ZpBlockPool.h"
#include "kernel/ZpPages.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "support/ZpBenchDigest.h"
#include "support/ZpBenchGrid.h"
#include "support/ZpBenchScan.h"
#include "support/ZpBenchSmoke.h"
#include "tools/simpleedit/ZpSimpleEdit.h"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <QPoint>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 1000;

ZpBenchProgram* program = nullptr;
ZpReferenceMesh* reference = nullptr;
ZpSimpleEdit* tool = nullptr;

// The records of each grid as it was made, before any benchmark edited it.
struct MadeGrid
{
    std::vector<ZpMeshVertex> vertices;
    std::vector<ZpMeshEdge> edges;
    std::vector<ZpMeshFace> faces;
};
std::map<ZpMesh*, MadeGrid> madeGrids;

// n x n quads over [-6, 6]^2, flat just above the scan, facing up; symmetric about x = 0.
ZpMesh* gridMesh(int n)
{
    ZpMesh* mesh = zpBenchFlatGrid(*program, reference, n);
    if (!madeGrids.count(mesh)) {
        const ZpMesh& made = *mesh;
        madeGrids[mesh] = MadeGrid{made.vertices.plain(), made.edges.plain(), made.faces.plain()};
    }
    return mesh;
}

// Puts back the records earlier benchmarks changed (positions the handle moved and re-projected, selections,
// marks), writing only those that differ, so that a benchmark measures the same whether it runs alone or after
// the others.
template <class T>
void putBack(ZpRecordArray<T>& records, const std::vector<T>& made)
{
    if (records.size() != made.size()) {
        records = made;
        return;
    }
    const std::vector<T>& plain = records.plain();
    for (size_t i = 0; i < made.size(); ++i)
        if (!(plain[i] == made[i]))
            records[i] = made[i];
}

void useMesh(ZpMesh* mesh, bool index)
{
    const MadeGrid& made = madeGrids.at(mesh);
    putBack(mesh->vertices, made.vertices);
    putBack(mesh->edges, made.edges);
    putBack(mesh->faces, made.faces);
    mesh->generateRenderData();
    program->scene->selectedObject = mesh;
    tool->activate(mesh);
    tool->onActivate();
    // The tool's settings as a fresh tool has them; each benchmark sets what it measures.
    tool->softSelect = 0;
    tool->softSize = 100;
    tool->useSoftIndex = true;
    tool->transformEnabled = 1;
    tool->selectVertices = tool->selectEdges = tool->selectFaces = 1;
    tool->symSelect = tool->symTransform = 1;
    tool->useSpatialIndex = index;
}

// Whether every vertex off the symmetry plane is selected: a rectangle over the left half with mirrored
// selection selects the right half too (the plane's column lies outside the rectangle).
bool offPlaneSelected(const ZpMesh* mesh)
{
    for (const ZpMeshVertex& v : mesh->vertices.plain())
        if (std::fabs(v.position.x) > 1e-4f && !v.selected)
            return false;
    return true;
}

// {quads per side, index, 1: a vertex away from the cursor is moved and the render lists brought up to date
// before each hover (the first hover after an edit: the screen grid and the mirror index follow the edit)}
void BM_EditHover(benchmark::State& state)
{
    ZpMesh* mesh = gridMesh(int(state.range(0)));
    useMesh(mesh, state.range(1) != 0);
    const bool afterEdit = state.range(2) != 0;
    const Vec3 s = program->scene->projectOnScreen(mesh->vertices[mesh->vertices.size() / 3].position, false, false);
    int x = int(s.x) + 2;
    const int y = int(s.y) + 1;
    int64_t highlighted = 0;
    for (auto _ : state) {
        if (afterEdit) {
            state.PauseTiming();
            ZpMeshVertex& moved = mesh->vertices[mesh->vertices.size() / 5];
            moved.position.y += x == int(s.x) + 2 ? 0.01f : -0.01f;
            mesh->projectVertexOnScreen(int(mesh->vertices.size() / 5), false, false);
            mesh->generateRenderData();
            state.ResumeTiming();
        }
        program->scene->calcCursorHit(x, y);
        tool->onMouseMove(x, y, false, false, false);
        highlighted += tool->highlightType != 0;
        x = x == int(s.x) + 2 ? int(s.x) + 3 : int(s.x) + 2;
    }
    // The cursor is two pixels from a vertex: every hover highlights something.
    zpBenchCheck(state, highlighted == int64_t(state.iterations()), "a hover highlighted nothing");
    tool->useSpatialIndex = true;
    state.counters["quads"] = double(mesh->faces.size());
}

// A rectangle over the half of the mesh left of the plane (vertices only with range(2)), on a mesh with nothing
// selected (the figures in the header before this were taken with the rectangle selecting what the one before it
// had selected, which wrote nothing); with range(3) a vertex moves before each one (the first rectangle after an
// edit: the mirror indexes follow the moved vertex); range(4) threads (0: all).
void BM_Rectangle(benchmark::State& state)
{
    std::unique_ptr<tbb::global_control> threads;
    if (state.range(4) > 0)
        threads.reset(new tbb::global_control(tbb::global_control::max_allowed_parallelism, size_t(state.range(4))));
    ZpMesh* mesh = gridMesh(int(state.range(0)));
    useMesh(mesh, state.range(1) != 0);
    if (state.range(2)) {
        tool->selectEdges = 0;
        tool->selectFaces = 0;
    }
    const bool afterEdit = state.range(3) != 0;
    float nudge = 1e-4f;
    const Vec3 a = program->scene->projectOnScreen(Vec3(-6.1f, 0.5f, -6.1f), false, false);
    const Vec3 b = program->scene->projectOnScreen(Vec3(-0.01f, 0.5f, 6.1f), false, false);
    tool->strokeStartX = int(a.x);
    tool->strokeStartY = int(a.y);
    tool->strokeEndX = int(b.x);
    tool->strokeEndY = int(b.y);
    size_t selected = 0;
    // Without an edit between them the rectangles run on the indexes the first one built: that one is not timed.
    if (!afterEdit)
        tool->dragRect(false);
    for (auto _ : state) {
        state.PauseTiming();
        if (afterEdit) {
            mesh->vertices[0].position.y += nudge;
            nudge = -nudge;
        }
        // Nothing selected before each rectangle, as flag writes (the select-none command's), so that every
        // rectangle selects its half and the mirror's rather than what the one before selected.
        zpAssignChanged(mesh->vertices, &ZpMeshVertex::selected, [](const ZpMeshVertex&) { return 0; });
        zpAssignChanged(mesh->edges, &ZpMeshEdge::selected, [](const ZpMeshEdge&) { return 0; });
        zpAssignChanged(mesh->faces, &ZpMeshFace::selected, [](const ZpMeshFace&) { return 0; });
        state.ResumeTiming();
        tool->dragRect(false);
        state.PauseTiming();
        selected = 0;
        // Counted through the const array: a writable walk would count every vertex as written.
        for (const ZpMeshVertex& v : static_cast<const ZpMesh&>(*mesh).vertices)
            selected += v.selected != 0;
        state.ResumeTiming();
    }
    zpBenchCheck(state, offPlaneSelected(mesh), "the rectangle and its mirror left a vertex unselected");
    state.counters["quads"] = double(mesh->faces.size());
    state.counters["selectedVertices"] = double(selected);
}

// {quads per side, threads (0: all)} Rectangles over the left and the right half in turn, as an artist selects
// one region after another: the press beside the mesh clears the selection (a step of its own), the release
// selects the rectangle's half (another step), every record's flag changes twice, and each step holds the
// change. (The rectangles above select from an empty selection, cleared untimed.) At 99.9k quads, one thread, the undo steps
// hold 64.2 -> 6.0 MB per rectangle since captures keep chunks written in their flags alone as those flags on
// the earlier capture's records (12 MB for the two steps of a stroke), and the whole stroke, press to release,
// went 71-100 -> 26-41 ms (thread time; the VM's other guests move it) once the flags were read from and
// written to the mesh's compact copy of them (the press, the strokes, the selection's centre, the render data
// and the captures) instead of the records, the press cleared as it marked, and an unchanged selection's
// centre was not summed again. 10k quads: 2.1-2.3 ms.
// On all cores the stroke took longer than on one (49-54 ms at 99.9k quads, 3.6-4.0 ms at 10k): the captures'
// worker threads queued on the block pool's one lock. With the pool in shards of their own lock, a thread taking
// from its own, 22-27 ms and 2.4-2.9 ms; one thread unchanged. The cursor's hit is now worked out before the
// mouse events as the viewport does (without it, a hit left by an earlier benchmark made the press a click and
// the stroke stored nothing): minimum / median of 5 repetitions, 10k / 99.9k quads, one thread 2.76 / 29.5 and
// 2.79 / 30.9 ms, all cores 2.91 / 22.3 and 2.93 / 26.1 ms. The press's and the release's flag writes then
// ran on the worker threads in slices of whole chunks: all cores at 99.9k quads 25.7-27.4 -> 16.4-17.0 ms.
void BM_RectangleChange(benchmark::State& state)
{
    std::unique_ptr<tbb::global_control> threads;
    if (state.range(1) > 0)
        threads.reset(new tbb::global_control(tbb::global_control::max_allowed_parallelism, size_t(state.range(1))));
    ZpMesh* mesh = gridMesh(int(state.range(0)));
    useMesh(mesh, true);
    const Vec3 corners[2][2] = {
        {program->scene->projectOnScreen(Vec3(-6.1f, 0.5f, -6.1f), false, false),
         program->scene->projectOnScreen(Vec3(-0.01f, 0.5f, 6.1f), false, false)},
        {program->scene->projectOnScreen(Vec3(0.01f, 0.5f, -6.1f), false, false),
         program->scene->projectOnScreen(Vec3(6.1f, 0.5f, 6.1f), false, false)}};
    int side = 0;
    // As the artist does it: a press beside the mesh (which clears the selection), a move, the release.
    const auto stroke = [&] {
        const int x0 = int(corners[side][0].x);
        const int y0 = int(corners[side][0].y);
        const int x1 = int(corners[side][1].x);
        const int y1 = int(corners[side][1].y);
        side = 1 - side;
        // The cursor's hit on the reference as the viewport works it out before each mouse event (a hit left
        // by a benchmark before would make the press a click).
        program->scene->calcCursorHit(x0, y0);
        tool->onMouseMove(x0, y0, false, false, false);
        tool->onLeftMouseDown(x0, y0);
        program->scene->calcCursorHit(x1, y1);
        tool->onMouseMove(x1, y1, true, false, false);
        tool->onLeftMouseUp(x1, y1);
    };
    // The indexes built and both halves selected once: not timed.
    stroke();
    stroke();
    double undoBytes = 0.0;
    int64_t storedNothing = 0;
    for (auto _ : state) {
        const size_t before = mesh->undoBytesStored();
        stroke();
        state.PauseTiming();
        undoBytes += double(mesh->undoBytesStored() - before);
        storedNothing += mesh->undoBytesStored() == before;
        state.ResumeTiming();
    }
    zpBenchCheck(state, storedNothing == 0, "a stroke stored no step");
    size_t selected = 0;
    for (const ZpMeshVertex& v : mesh->vertices.plain())
        selected += v.selected != 0;
    // The last stroke's rectangle covers half the grid's vertices but the plane's column.
    zpBenchCheck(state, 2 * selected + size_t(state.range(0)) + 1 >= mesh->vertices.size(),
                 "the last stroke did not select its half");
    state.counters["quads"] = double(mesh->faces.size());
    state.counters["undo_kB"] = undoBytes / 1024.0 / double(state.iterations());
    // Resident size after the strokes, then once the freed pages are given back as clearing the history does
    // (here each step is dropped as it is made: the bench has no undo stack).
    state.counters["rss_MB"] = double(zp::pages::residentBytes()) / 1e6;
    ZpBlockPool::giveBack();
    zp::pages::trimHeap();
    state.counters["idle_MB"] = double(zp::pages::residentBytes()) / 1e6;
}

void BM_MirrorMap(benchmark::State& state)
{
    ZpMesh* mesh = gridMesh(int(state.range(0)));
    useMesh(mesh, state.range(1) != 0);
    int64_t mirrored = 0;
    for (auto _ : state) {
        tool->getSyms();
        mirrored = 0;
        for (int w : tool->symVertexMap)
            mirrored += w != -1;
    }
    // The grid is symmetric: every vertex off the plane has its mirror.
    int64_t unmatched = 0;
    for (size_t v = 0; v < tool->symVertexMap.size() && v < mesh->vertices.size(); ++v)
        unmatched += tool->symVertexMap[v] == -1 && std::fabs(mesh->vertices[v].position.x) > 1e-4f;
    zpBenchCheck(state, mirrored > 0 && unmatched == 0, "a vertex off the plane found no mirror");
    state.counters["quads"] = double(mesh->faces.size());
    state.counters["mirrored"] = double(mirrored);
}

// A block of 45 x 45 vertices left of the plane, selected, and the soft size for a radius over ~10k vertices.
void selectBlock(ZpMesh* mesh, int n)
{
    for (ZpMeshVertex& v : mesh->vertices)
        v.selected = 0;
    const int i0 = n / 4 - 22;
    const int j0 = n / 2 - 22;
    for (int j = j0; j < j0 + 45; ++j)
        for (int i = i0; i < i0 + 45; ++i)
            mesh->vertices[size_t(j * (n + 1) + i)].selected = 1;
    const float step = 12.f / float(n);
    // About 10k vertices within the radius of the block's border.
    const float radius = std::max(step * 30.f, 0.1f);
    tool->softSelect = 1;
    tool->softSize = 1000;
    tool->calcSofts();
    tool->softSize = int(1000.f * radius / tool->softRadius);
}

int softCount()
{
    int count = 0;
    for (int s : tool->softSources)
        count += s != -1;
    return count;
}

void BM_CalcSofts(benchmark::State& state)
{
    const int n = int(state.range(0));
    ZpMesh* mesh = gridMesh(n);
    useMesh(mesh, true);
    selectBlock(mesh, n);
    tool->useSoftIndex = state.range(1) != 0;
    for (auto _ : state)
        tool->calcSofts();
    tool->useSoftIndex = true;
    // The radius reaches past the 45 x 45 block.
    zpBenchCheck(state, softCount() > 45 * 45, "the soft selection reached no vertex past the block");
    state.counters["soft"] = double(softCount());
    state.counters["vertices"] = double(mesh->vertices.size());
}

// Prepares the block's selection and weights and moves onto the scale ring 20 pixels right of the handle's
// centre; returns that point. (Without the tool's form the settings read as off: set them here.)
QPoint overScaleRing(ZpMesh* mesh, int n)
{
    selectBlock(mesh, n);
    tool->transformEnabled = 1;
    tool->softSelect = 1;
    tool->calcSofts();
    tool->evalSelection();
    tool->calcPivot(true);
    const QPoint press(tool->pivotScreenX + 20, kHeight - tool->pivotScreenY);
    program->scene->calcCursorHit(press.x(), press.y());
    tool->onMouseMove(press.x(), press.y(), false, false, false);
    return press;
}

void BM_HandleDragEvent(benchmark::State& state)
{
    const int n = int(state.range(0));
    ZpMesh* mesh = gridMesh(n);
    useMesh(mesh, true);
    const QPoint press = overScaleRing(mesh, n);
    tool->onLeftMouseDown(press.x(), press.y());
    int dx = 10;
    for (auto _ : state) {
        tool->onMouseMove(press.x() + dx, press.y(), true, false, false);
        dx = dx == 10 ? 11 : 10;
    }
    zpBenchCheck(state, tool->transforming, "the press did not grab the handle");
    state.counters["transforming"] = tool->transforming ? 1.0 : 0.0;
    state.counters["soft"] = double(softCount());
    tool->onLeftMouseUp(press.x() + dx, press.y());
}

// A single vertex pressed, dragged by a few pixels and released (the release stores the step), soft selection
// off and only vertices picked: the release alone is timed, with what its undo step adds to the undo stack.
void BM_VertexDragRelease(benchmark::State& state)
{
    std::unique_ptr<tbb::global_control> threads;
    if (state.range(1) > 0)
        threads.reset(new tbb::global_control(tbb::global_control::max_allowed_parallelism, size_t(state.range(1))));
    const int n = int(state.range(0));
    ZpMesh* mesh = gridMesh(n);
    useMesh(mesh, true);
    tool->selectEdges = tool->selectFaces = 0;
    // A mirrored selection would hold two vertices, which moves them by the handle instead.
    tool->symSelect = 0;
    tool->softSelect = 0;
    tool->transformEnabled = 0;
    double undoBytes = 0.0;
    double dragged = 0.0;
    int step = 0;
    // Presses a vertex left of the middle (a different one each time) and drags it by a few pixels.
    const auto pressAndDrag = [&]() {
        const size_t v = size_t((n / 2) * (n + 1) + n / 4 + (step++ % 8));
        const Vec3 s = program->scene->projectOnScreen(mesh->vertices[v].position, false, false);
        const int x = int(s.x);
        const int y = int(s.y);
        program->scene->calcCursorHit(x, y);
        tool->onMouseMove(x, y, false, false, false);
        tool->onLeftMouseDown(x, y);
        program->scene->calcCursorHit(x + 4, y);
        tool->onMouseMove(x + 4, y, true, false, false);
        return QPoint(x + 4, y);
    };
    // As in a session, the steps share with an earlier capture (the mesh's first one copies everything), and
    // the drags follow one another: two drags before the timed ones, so that these do not also clear what the
    // benchmarks before them left (the first clears a 2k-vertex selection and the marks of soft selection and
    // of the handle, the second the press's marks of that selection: 5.8 MB and 0.8 MB at 100k quads).
    mesh->createUndoSnapshot();
    for (int warm = 0; warm < 2; ++warm) {
        const QPoint at = pressAndDrag();
        tool->onLeftMouseUp(at.x(), at.y());
    }
    for (auto _ : state) {
        state.PauseTiming();
        const QPoint at = pressAndDrag();
        dragged += tool->vertexDragged ? 1.0 : 0.0;
        const size_t storedBefore = mesh->undoBytesStored();
        state.ResumeTiming();
        tool->onLeftMouseUp(at.x(), at.y());
        state.PauseTiming();
        undoBytes += double(mesh->undoBytesStored() - storedBefore);
        state.ResumeTiming();
    }
    zpBenchCheck(state, dragged == double(state.iterations()), "a press did not drag its vertex");
    zpBenchCheck(state, undoBytes > 0.0, "the releases stored nothing");
    zpPrintMeshDigest("vertex drag release", mesh);
    tool->selectEdges = tool->selectFaces = 1;
    tool->symSelect = 1;
    state.counters["undo_kB"] = undoBytes / 1024.0 / double(state.iterations());
    state.counters["dragged"] = dragged / double(state.iterations());
    state.counters["quads"] = double(mesh->faces.size());
}

// {quads per side, 0: the press that starts the drag / 1: the release that projects back and stores it}
// At 99.9k quads on all cores the press went 59-64 -> 37-40 ms once the mirror map looked up the vertices'
// exact images on every core before the one-by-one pass (BM_MirrorMap 19 -> 9 ms).
void BM_HandleStartAndRelease(benchmark::State& state)
{
    const int n = int(state.range(0));
    ZpMesh* mesh = gridMesh(n);
    useMesh(mesh, true);
    const bool release = state.range(1) != 0;
    double transforming = 0.0;
    double undoBytes = 0.0;
    mesh->createUndoSnapshot();
    for (auto _ : state) {
        state.PauseTiming();
        const QPoint press = overScaleRing(mesh, n);
        const size_t storedBefore = mesh->undoBytesStored();
        if (!release)
            state.ResumeTiming();
        tool->onLeftMouseDown(press.x(), press.y());
        if (!release)
            state.PauseTiming();
        transforming = tool->transforming ? 1.0 : 0.0;
        tool->onMouseMove(press.x() + 12, press.y(), true, false, false);
        state.ResumeTiming();
        if (release)
            tool->onLeftMouseUp(press.x() + 12, press.y());
        state.PauseTiming();
        if (!release)
            tool->onLeftMouseUp(press.x() + 12, press.y());
        undoBytes += double(mesh->undoBytesStored() - storedBefore);
        state.ResumeTiming();
    }
    zpBenchCheck(state, transforming != 0.0, "the press did not grab the handle");
    zpBenchCheck(state, undoBytes > 0.0, "the releases stored nothing");
    state.counters["transforming"] = transforming;
    // What the release's undo step added to the undo stack.
    state.counters["undo_kB"] = undoBytes / 1024.0 / double(state.iterations());
}

BENCHMARK(BM_CalcSofts)->Args({100, 1})->Args({100, 0})->Args({316, 1})->Args({316, 0})->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3));
BENCHMARK(BM_HandleDragEvent)->Arg(100)->Arg(316)->Unit(benchmark::kMillisecond);
// {quads per side, 0: press (with the drag's first event) / 1: release}
BENCHMARK(BM_HandleStartAndRelease)->Args({100, 0})->Args({316, 0})->Args({100, 1})->Args({316, 1})->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3));
BENCHMARK(BM_EditHover)
    ->Args({100, 1, 0})
    ->Args({100, 0, 0})
    ->Args({316, 1, 0})
    ->Args({316, 0, 0})
    ->Args({100, 1, 1})
    ->Args({316, 1, 1})
    ->Unit(benchmark::kMillisecond);
// {quads per side, threads (0: all)}
BENCHMARK(BM_VertexDragRelease)->ArgsProduct({{100, 316}, {1, 0}})->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(10));
// {quads per side, index, vertices only, after an edit, threads (0: all)}
BENCHMARK(BM_Rectangle)
    ->Args({100, 1, 0, 0, 0})
    ->Args({316, 1, 0, 0, 0})
    ->Args({100, 1, 0, 0, 1})
    ->Args({316, 1, 0, 0, 1})
    ->Args({100, 1, 0, 1, 0})
    ->Args({316, 1, 0, 1, 0})
    ->Args({100, 1, 0, 1, 1})
    ->Args({316, 1, 0, 1, 1})
    ->Args({100, 1, 1, 0, 0})
    ->Args({100, 0, 1, 0, 0})
    ->Args({316, 1, 1, 0, 0})
    ->Args({100, 1, 1, 0, 1})
    ->Args({316, 1, 1, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(zpBenchIterations(5));
BENCHMARK(BM_Rectangle)->Args({316, 0, 1, 0, 0})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RectangleChange)->ArgsProduct({{100, 316}, {1, 0}})->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(60));
BENCHMARK(BM_MirrorMap)->Args({100, 1})->Args({100, 0})->Args({316, 1})->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3));
BENCHMARK(BM_MirrorMap)->Args({316, 0})->Unit(benchmark::kMillisecond)->Iterations(1);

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
    ZpScene* scene = bench.scene;
    scene->resetSymmetryPlanes();
    scene->symmetry = true;
    scene->symmetryTolerance = 5.f;

    ZpSimpleEdit edit(QStringLiteral("SimpleEdit"), QStringLiteral("Edit"), bench.connection, nullptr);
    tool = &edit;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    tool->deactivate();
    tool = nullptr;
    return 0;
}
