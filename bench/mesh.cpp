// The editable mesh at the sizes artists reach: building a quad grid in bulk (beside OpenMesh's polygon
// mesh), one drawing click with its undo step, large deletions and clean-ups, selection growth, picking
// under the cursor on a dense mesh, one frame's gather of X-ray faces, shortest paths and subdivision.
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/undo/ZpMeshUndo.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "scene/ZpXRayElementVector.h"
#include "support/ZpBenchScan.h"
#include "support/ZpBenchSmoke.h"

#include <OpenMesh/Core/Mesh/PolyMesh_ArrayKernelT.hh>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// Set by main before the benchmarks run and pointing at its local object; the registrations at the
// end of the namespace run earlier but do not touch it.
ZpBenchProgram* program = nullptr;
ZpReferenceMesh* parent = nullptr;

using Clock = std::chrono::steady_clock;
double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A mesh registered in the scene (undo steps find it by id), removed again with the holder.
struct SceneMesh
{
    // Needs program and parent set. The mesh goes into the reference's list as well as the scene.
    SceneMesh()
    {
        mesh = new ZpMesh(QStringLiteral("bench"), parent, 0, program->connection);
        parent->meshes.push_back(mesh);
        program->scene->addObject(mesh, 0);
    }
    // Deletes by id, so the mesh pointer must not be used once the holder is gone.
    ~SceneMesh() { program->scene->deleteObject(mesh->id, false); }
    ZpMesh* mesh = nullptr;
};

// side x side quads in the plane z = 0 through the blind adders and the bulk rebuilds; vertex (x, y) has
// index y * (side + 1) + x, rows one after the other.
void buildGrid(ZpMesh* mesh, int side)
{
    const int n = side + 1;
    // The spare 4096 records leave room for what BM_Click adds to the finished grid, one vertex
    // and one face per click. The casts come before the product, so it is not worked out in int.
    mesh->vertices.reserve(size_t(n) * size_t(n) + 4096);
    mesh->faces.reserve(size_t(side) * size_t(side) + 4096);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            mesh->addVertex(Vec3(float(x), float(y), 0.f), Vec3(0.f, 0.f, 1.f), false);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int a = y * n + x;
            // The corners run counter-clockwise seen from +z, in agreement with the normal (0, 0,
            // 1) given to the vertices. With side 100 (n = 101), the quad at x = 2, y = 1 has a =
            // 103 and corners 103, 104, 205, 204.
            mesh->addFaceBlind(4, a, a + 1, a + n + 1, a + n);
        }
    // The rebuilds wait until the last face is in, and the render data comes after them and after
    // the flags are cleared.
    mesh->buildEdges();
    mesh->buildNormals();
    // Bulk builds clear the face finder's flags themselves.
    for (ZpMeshVertex& v : mesh->vertices)
        v.needsFaceUpdate = 0;
    mesh->generateRenderData();
}

// Rounds to the nearest side, so the real number of quads differs a little from the argument:
// 100000 gives 316 and 99856 quads, 200000 gives 447 and 199809. Checks and counters therefore
// work from side * side.
int sideFor(int64_t quads)
{
    const int side = int(std::lround(std::sqrt(double(quads))));
    // A smoke run takes at most 10k quads.
    return zpBenchSize(side, std::min(side, 100));
}

// --- (a) bulk build -------------------------------------------------------------------------------------------

void BM_BuildGrid(benchmark::State& state)
{
    const int side = sideFor(state.range(0));
    for (auto _ : state) {
        SceneMesh holder;
        buildGrid(holder.mesh, side);
        benchmark::DoNotOptimize(holder.mesh->edges.data());
        state.PauseTiming();
        zpBenchCheck(state, holder.mesh->faces.size() == size_t(side) * size_t(side), "the grid lacks faces");
        // Emptied while the clock is stopped, because the holder's destructor runs at the end of
        // the iteration, after timing has resumed.
        holder.mesh->clear();
        state.ResumeTiming();
    }
    state.counters["quads"] = double(side) * side;
}

void BM_BuildGridOpenMesh(benchmark::State& state)
{
    const int side = sideFor(state.range(0));
    const int n = side + 1;
    for (auto _ : state) {
        OpenMesh::PolyMesh_ArrayKernelT<> mesh;
        // Handles are kept in the order of the vertices, so that the index formula of buildGrid
        // finds the corners here too.
        std::vector<OpenMesh::VertexHandle> handles;
        handles.reserve(size_t(n) * n);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                handles.push_back(mesh.add_vertex(OpenMesh::Vec3f(float(x), float(y), 0.f)));
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const int a = y * n + x;
                mesh.add_face(handles[size_t(a)], handles[size_t(a + 1)], handles[size_t(a + n + 1)], handles[size_t(a + n)]);
            }
        // OpenMesh keeps normals only once they are requested, and update_normals fills just those
        // present, so both requests must come first.
        mesh.request_face_normals();
        mesh.request_vertex_normals();
        mesh.update_normals();
        benchmark::DoNotOptimize(mesh.n_edges());
        zpBenchCheck(state, mesh.n_faces() == size_t(side) * size_t(side), "the grid lacks faces");
    }
    state.counters["quads"] = double(side) * side;
}

// --- (b) one click ------------------------------------------------------------------------------------------------

// Each click adds a vertex above the top row and two edges, the second closing a quad, as the drawing tool
// does; topology, render data and the undo step are timed apart.
void BM_Click(benchmark::State& state)
{
    const int side = sideFor(state.range(0));
    const int n = side + 1;
    SceneMesh holder;
    ZpMesh* mesh = holder.mesh;
    buildGrid(mesh, side);
    // Index of the first vertex of the top row; with side 100 it is 100 * 101 = 10100, and the row
    // ends at 10200.
    const int top = side * n;
    // One vertex above the row's left end and an edge down to it give the first click a left wall
    // to close against.
    mesh->addVertex(Vec3(0.f, float(n), 0.f), Vec3(0.f, 0.f, 1.f), false);
    int previous = int(mesh->numVertices) - 1;
    mesh->addEdge(top, previous, true, false);
    // Done before facesBefore is read, so that the final check counts the faces of the clicks
    // alone.
    mesh->updateFaces(false);
    double topology = 0, render = 0, undo = 0, store = 0, pushRedo = 0, snapshot = 0;
    // Column 0 is taken by the vertex added above.
    int column = 1;
    const uint32_t facesBefore = mesh->numFaces;
    for (auto _ : state) {
        // A click needs the top-row vertex top + column, which exists up to column == side; beyond
        // that the index would leave the row.
        if (column > side) {
            state.SkipWithError("ran out of columns");
            break;
        }
        auto t0 = Clock::now();
        // Taken before the click changes anything, so the step built below has the earlier state
        // to work from.
        mesh->createUndoSnapshot();
        undo += millisecondsSince(t0);
        // The snapshot counts both in the undo total and on its own; undo_ms thus covers
        // snapshot_ms, store_ms and redo_ms together.
        snapshot += millisecondsSince(t0);
        t0 = Clock::now();
        mesh->addVertex(Vec3(float(column), float(n), 0.f), Vec3(0.f, 0.f, 1.f), false);
        const int added = int(mesh->numVertices) - 1;
        // With side 100 the first click adds vertex 10202 beside 10201. This edge joins the two
        // and the next one goes down to 10101; with the row's edge 10100-10101 and the left wall
        // 10100-10201 they enclose one quad.
        mesh->addEdge(previous, added, true, false);
        mesh->addEdge(added, top + column, true, false);
        mesh->updateFaces(false);
        topology += millisecondsSince(t0);
        t0 = Clock::now();
        mesh->generateRenderData();
        render += millisecondsSince(t0);
        t0 = Clock::now();
        {
            // What the undo stack does with the step: build it and run the push's redo.
            ZpMeshUndoCommand command(QStringLiteral("Draw"), mesh->id, program->connection);
            store += millisecondsSince(t0);
            const auto t1 = Clock::now();
            command.redo();
            pushRedo += millisecondsSince(t1);
        }
        // Read after the block, so the undo total also holds the command's destruction, which
        // neither store nor pushRedo counts.
        undo += millisecondsSince(t0);
        // The new vertex and its edge down are the left wall of the next click.
        previous = added;
        ++column;
    }
    // Each click closes a face against the top row.
    zpBenchCheck(state, mesh->numFaces == facesBefore + uint32_t(state.iterations()), "a click made no face");
    const double clicks = double(state.iterations());
    state.counters["topology_ms"] = topology / clicks;
    state.counters["render_ms"] = render / clicks;
    state.counters["undo_ms"] = undo / clicks;
    state.counters["snapshot_ms"] = snapshot / clicks;
    state.counters["store_ms"] = store / clicks;
    state.counters["redo_ms"] = pushRedo / clicks;
    state.counters["faces"] = double(mesh->numFaces);
}

// --- deleting, cleaning, welding, growing ---------------------------------------------------------------------------

void BM_DeleteHalfTheFaces(benchmark::State& state)
{
    const int side = sideFor(state.range(0));
    for (auto _ : state) {
        // The loop enters each iteration with the clock running, so the set-up pauses it first,
        // and the iteration must end with it resumed.
        state.PauseTiming();
        SceneMesh holder;
        buildGrid(holder.mesh, side);
        std::vector<int> half;
        // Takes the even face indices, ascending and without repeats. At side 316 that is 49928 of
        // 99856 faces; for an odd count the half is rounded up, and the check subtracts the list's
        // own size.
        for (int f = 0; f < int(holder.mesh->faces.size()); f += 2)
            half.push_back(f);
        state.ResumeTiming();
        holder.mesh->deleteRecords(half, {}, {}, true);
        state.PauseTiming();
        zpBenchCheck(state, holder.mesh->faces.size() == size_t(side) * size_t(side) - half.size(),
                     "the faces were not deleted");
        holder.mesh->clear();
        state.ResumeTiming();
    }
}

void BM_CleanMeshWithDuplicates(benchmark::State& state)
{
    const int side = sideFor(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        SceneMesh holder;
        ZpMesh* mesh = holder.mesh;
        buildGrid(mesh, side);
        // The count is taken before the copies are added: it keeps the loop from walking over its
        // own additions, and it is the number the clean-up must get back to.
        const size_t count = mesh->edges.size();
        // Every hundredth edge gets a copy with its ends swapped, so the clean-up has to match
        // edges whichever way round they run. Side 316 has 2 * 316 * 317 = 200344 edges and gets
        // 2004 copies.
        for (size_t e = 0; e < count; e += 100)
            mesh->addEdgeBlind(mesh->edges[e].v2, mesh->edges[e].v1);
        state.ResumeTiming();
        mesh->cleanMesh(true);
        state.PauseTiming();
        zpBenchCheck(state, mesh->edges.size() == count, "the duplicate edges were not removed");
        mesh->clear();
        state.ResumeTiming();
    }
}

// 1000 vertices of the last rows, welded into one by repeated merges of the selection.
void BM_WeldSelected(benchmark::State& state)
{
    const int side = sideFor(state.range(0));
    const int n = side + 1;
    for (auto _ : state) {
        state.PauseTiming();
        SceneMesh holder;
        ZpMesh* mesh = holder.mesh;
        buildGrid(mesh, side);
        const int last = int(mesh->vertices.size());
        // Counts back from the last vertex, k % n along a row and k / n rows down; at n = 317 that
        // is three whole rows and 49 vertices of a fourth. The grid must have at least 1000
        // vertices, which the smoke size meets with 101 * 101 = 10201.
        for (int k = 0; k < 1000; ++k)
            mesh->vertices[size_t(last - 1 - (k % n) - n * (k / n))].selected = 1;
        state.ResumeTiming();
        // The merge does its work in the condition; the loop ends at the first call that reports
        // nothing more to merge.
        while (mesh->mergeSelectedVertices()) {
        }
        state.PauseTiming();
        zpBenchCheck(state, int(mesh->vertices.size()) < last, "nothing was welded");
        mesh->clear();
        state.ResumeTiming();
    }
}

void BM_GrowFaces(benchmark::State& state)
{
    const int side = sideFor(state.range(0));
    SceneMesh holder;
    ZpMesh* mesh = holder.mesh;
    buildGrid(mesh, side);
    for (auto _ : state) {
        // Cleared in each iteration, so that the ten growth steps start again from a single face
        // and not from the last result.
        for (ZpMeshFace& f : mesh->faces)
            f.selected = 0;
        // With an even side this index is the first column of a middle row: for side 316, 49928 =
        // 158 * 316. The selection therefore spreads from the left border into the grid.
        mesh->faces[mesh->faces.size() / 2].selected = 1;
        for (int k = 0; k < 10; ++k)
            mesh->growFaceSelection();
    }
    size_t selected = 0;
    for (const ZpMeshFace& f : mesh->faces.plain())
        selected += f.selected != 0;
    zpBenchCheck(state, selected > 100, "the selection did not grow");
}

// --- picking, paths, subdivision --------------------------------------------------------------------------------------

void BM_PickFrame(benchmark::State& state)
{
    const int side = sideFor(state.range(0));
    SceneMesh holder;
    ZpMesh* mesh = holder.mesh;
    buildGrid(mesh, side);
    // A fixed seed gives each run the same sequence of cursor positions.
    std::mt19937 random(3);
    // Both ends are included, which matches the 400 x 300 viewport set in main; change them
    // together.
    std::uniform_int_distribution<int> x(0, 399), y(0, 299);
    int64_t faces = 0;
    for (auto _ : state) {
        // Both projections are repeated before the picks in each iteration, so that the time
        // covers a frame in which the view has moved.
        mesh->projectVerticesOnScreen(true, false);
        mesh->projectFacesOnScreen(true);
        const QPoint p(x(random), y(random));
        float d2 = 0;
        benchmark::DoNotOptimize(mesh->rayPick(p, d2, false, false));
        benchmark::DoNotOptimize(mesh->edgePick(p, d2, false, false));
        const int face = mesh->rayPickFace(p, d2, false, false);
        benchmark::DoNotOptimize(face);
        // A negative result means no face under the cursor. Some positions may miss; the check
        // after the loop asks for one hit in the whole run.
        faces += face >= 0;
    }
    zpBenchCheck(state, faces > 0, "no pick found a face");
    state.counters["vertices"] = double(mesh->numVertices);
}

// One frame's gather of the faces as depth-sorted X-ray elements: every face centre projected.
void BM_XRayGather(benchmark::State& state)
{
    const int side = sideFor(state.range(0));
    SceneMesh holder;
    ZpMesh* mesh = holder.mesh;
    buildGrid(mesh, side);
    // Room for one element per face, made once outside the loop so that its allocation is not
    // timed.
    ZpXRayElementVector elements(mesh->faces.size());
    for (auto _ : state) {
        // Reset in each iteration, so the gather fills the same elements from the start again.
        unsigned int offset = 0;
        mesh->getXRayElements(elements, 0, offset);
        benchmark::DoNotOptimize(offset);
        zpBenchCheck(state, offset > 0, "no element was gathered");
    }
    state.counters["faces"] = double(mesh->faces.size());
}

void BM_FindPath(benchmark::State& state)
{
    const int side = sideFor(state.range(0));
    SceneMesh holder;
    ZpMesh* mesh = holder.mesh;
    buildGrid(mesh, side);
    std::vector<int> path;
    for (auto _ : state)
        benchmark::DoNotOptimize(mesh->findPath(0, int(mesh->numVertices) - 1, path, true));
    // The two end vertices are opposite corners, side columns and side rows apart. Along the
    // grid's edges that takes 2 * side steps, 632 at side 316; the check only asks for more than
    // side entries.
    zpBenchCheck(state, path.size() > size_t(side), "no path across the grid was found");
    state.counters["vertices"] = double(mesh->numVertices);
}

void BM_Subdivide(benchmark::State& state)
{
    const int side = sideFor(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        SceneMesh holder;
        buildGrid(holder.mesh, side);
        state.ResumeTiming();
        holder.mesh->subdivide();
        state.PauseTiming();
        // One quad becomes four: side 316 goes from 99856 to 399424 faces.
        zpBenchCheck(state, holder.mesh->faces.size() == 4 * size_t(side) * size_t(side), "the faces were not split");
        holder.mesh->clear();
        state.ResumeTiming();
    }
    state.counters["quads"] = double(side) * side;
}

void BM_SubdivideSelected(benchmark::State& state)
{
    const int side = sideFor(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        SceneMesh holder;
        buildGrid(holder.mesh, side);
        // With every face selected the result must have as many faces as the whole-mesh
        // subdivision, so the same check applies.
        for (ZpMeshFace& f : holder.mesh->faces)
            f.selected = 1;
        state.ResumeTiming();
        holder.mesh->subdivideSelected(true);
        state.PauseTiming();
        zpBenchCheck(state, holder.mesh->faces.size() == 4 * size_t(side) * size_t(side), "the faces were not split");
        holder.mesh->clear();
        state.ResumeTiming();
    }
    state.counters["quads"] = double(side) * side;
}

BENCHMARK(BM_BuildGrid)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(2));
BENCHMARK(BM_BuildGridOpenMesh)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(2));
// Iterations fixes the number of clicks, which must not exceed the columns of the smallest grid:
// 20 clicks against the 100 columns of 10000 quads.
BENCHMARK(BM_Click)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(20));
// A single iteration, since each one builds a new grid that the command then uses up.
BENCHMARK(BM_DeleteHalfTheFaces)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CleanMeshWithDuplicates)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WeldSelected)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GrowFaces)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3));
BENCHMARK(BM_PickFrame)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(20));
BENCHMARK(BM_XRayGather)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(20));
BENCHMARK(BM_FindPath)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(2));
BENCHMARK(BM_Subdivide)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SubdivideSelected)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

// Sets up the scene, the viewport and the parent reference that the benchmarks reach through the
// two globals, and only then runs them. bench is a local object, so it outlives the run but must
// be complete before program points at it.
int main(int argc, char** argv)
{
    ZpBenchProgram bench(argc, argv);
    if (!bench.isValid())
        return 1;
    program = &bench;
    bench.scene->initCameras();
    bench.scene->viewportWidth = 400;
    bench.scene->viewportHeight = 300;
    // A reference without geometry: the subdivisions need a parent, and conforming finds no surface.
    parent = new ZpReferenceMesh(QStringLiteral("reference"), QString(), bench.connection);
    bench.scene->referenceMeshes.push_back(parent);
    bench.scene->addObject(parent, 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
