// Polygon patch rebuild on a scan-sized reference (1M vertices, 2M triangles): a four-sided polygon with
// 10 to 40 divisions per side is patched as after every sketch edit or division change. Each stage is
// timed on its own (pattern and topology, boundary placement and Laplace solve, the relaxation passes,
// the projections onto the reference) beside the whole patching.
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "patch/ZpPatchMesh.h"
#include "scene/ZpScene.h"
#include "sketch/ZpPatcher.h"
#include "sketch/ZpSketch.h"
#include "support/ZpBenchScan.h"
#include "support/ZpBenchSmoke.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Times sketch patching on one synthetic square, in separate stages and as a whole. main loads a
// generated scan into a scene and leaves it in this pointer, which is null until then, so the
// benchmarks that give it to their own ZpSketch can only run after that setup. The stage
// benchmarks prepare their input outside the timed part and feed it to a single step, while the
// last one hands a bare polygon to the sketch and times the full call. Each benchmark also checks
// that its work left a result, so a step that did nothing does not pass as a fast one.
ZpScene* scene = nullptr;

// A square of side 4 in the scan's plane (y up) around the origin, counter-clockwise seen from above.
ZpSketchPolygon squarePolygon(int divisions)
{
    const Vec3 corners[] = {Vec3(-2, 0, 2), Vec3(2, 0, 2), Vec3(2, 0, -2), Vec3(-2, 0, -2)};
    ZpSketchPolygon polygon;
    // BM_WholePatching asks for the patch of polygon 1, so this id and that argument have to
    // change together.
    polygon.id = 1;
    for (int s = 0; s < 4; ++s) {
        QVector<Vec3> points, normals;
        // Both ends are included, so a side has divisions + 1 points and its last point repeats
        // the first of the next side. With 10 divisions the first side runs from x = -2 to x = 2
        // in steps of 0.4, giving 11 points. divisions must not be zero, as it is the divisor
        // below.
        for (int i = 0; i <= divisions; ++i) {
            points.append(corners[s] + (corners[(s + 1) % 4] - corners[s]) * (float(i) / float(divisions)));
            normals.append(Vec3(0, 1, 0));
        }
        polygon.sidePoints.append(points);
        polygon.sideNormals.append(normals);
        polygon.sideGeometry.append(false);
        ZpSketchPatchSide side;
        side.points = points;
        polygon.patchSides.append(side);
    }
    return polygon;
}

std::vector<int> subdivisions(int divisions)
{
    // One count for each of the four sides of squarePolygon; the two must agree, or the topology
    // would not fit the boundary points.
    return std::vector<int>(4, divisions);
}

void setCounters(benchmark::State& state, int vertices)
{
    state.counters["vertices"] = double(vertices);
}

// Whether a vertex of the patch moved from where it started.
bool movedAny(const ZpSketchPolygon& start, const ZpSketchPolygon& now)
{
    // Only indices present in both patches are compared, so a difference in size alone does not
    // count as movement, and an empty patch gives false. The comparison is exact: the smallest
    // change of a coordinate is enough.
    for (int i = 0; i < int(start.patchVertices.size()) && i < int(now.patchVertices.size()); ++i) {
        const Vec3 d = now.patchVertices[i].position - start.patchVertices[i].position;
        if (d.x != 0.f || d.y != 0.f || d.z != 0.f)
            return true;
    }
    return false;
}

void BM_PatternAndTopology(benchmark::State& state)
{
    const int d = int(state.range(0));
    zp::patch::Patch mesh;
    for (auto _ : state) {
        const zp::patch::PatchParam param = zp::patch::getDefaultParameter(subdivisions(d));
        benchmark::DoNotOptimize(zp::patch::generateTopology(param, mesh));
    }
    zpBenchCheck(state, mesh.n_faces() > 0, "the patch has no face");
    setCounters(state, int(mesh.n_vertices()));
}

void BM_BoundaryAndLaplace(benchmark::State& state)
{
    const int d = int(state.range(0));
    const ZpSketchPolygon polygon = squarePolygon(d);
    const zp::patch::PatchParam param = zp::patch::getDefaultParameter(subdivisions(d));
    ZpPatcher patcher;
    // The topology is built once, before the loop, so that its cost stays out of this stage's
    // time. All iterations then work on this same patcher and patch.
    zp::patch::generateTopology(param, patcher.patch);
    for (auto _ : state)
        benchmark::DoNotOptimize(patcher.determineGeometry(patcher.patch, polygon.patchSides, param));
    zpBenchCheck(state, !patcher.vertices.empty(), "the patch has no vertex");
    setCounters(state, patcher.vertices.size());
}

ZpSketchPolygon patchedPolygon(ZpSketch& sketch, int d)
{
    ZpSketchPolygon polygon = squarePolygon(d);
    ZpPatcher patcher;
    patcher.generateGeometry(polygon.patchSides, polygon.patchParam, true);
    // The patch has to be in the polygon before the next two calls, since the polygon is all they
    // are given.
    polygon.patchVertices = patcher.vertices;
    polygon.patchQuads = patcher.quads;
    sketch.buildPatchAdjacency(polygon);
    sketch.updatePatchNormals(polygon);
    return polygon;
}

void BM_RelaxPasses(benchmark::State& state)
{
    ZpSketch sketch;
    sketch.scene = scene;
    const ZpSketchPolygon start = patchedPolygon(sketch, int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration starts from a fresh copy, made with the clock stopped. Without it, later
        // iterations would relax an already relaxed patch, and the time would depend on the
        // iteration count.
        ZpSketchPolygon polygon = start;
        state.ResumeTiming();
        for (int pass = 0; pass < sketch.relaxPasses; ++pass) {
            sketch.relaxPatch(polygon, sketch.borderBlend);
            // The normals are refreshed after every pass, so their cost is part of the measured
            // time.
            sketch.updatePatchNormals(polygon);
        }
        benchmark::DoNotOptimize(polygon.patchVertices.data());
        state.PauseTiming();
        zpBenchCheck(state, movedAny(start, polygon), "the passes moved no vertex");
        state.ResumeTiming();
    }
    setCounters(state, start.patchVertices.size());
}

void BM_Projections(benchmark::State& state)
{
    ZpSketch sketch;
    sketch.scene = scene;
    const ZpSketchPolygon start = patchedPolygon(sketch, int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        ZpSketchPolygon polygon = start;
        state.ResumeTiming();
        // The bound is inclusive, so there is one projection more than there are relaxation
        // passes: 3 passes would give 4 projections. From the second on, they start from vertices
        // already projected.
        for (int pass = 0; pass <= sketch.relaxPasses; ++pass)
            sketch.projectPolygon(polygon);
        benchmark::DoNotOptimize(polygon.patchVertices.data());
        state.PauseTiming();
        zpBenchCheck(state, movedAny(start, polygon), "the projections moved no vertex");
        state.ResumeTiming();
    }
    setCounters(state, start.patchVertices.size());
}

void BM_WholePatching(benchmark::State& state)
{
    ZpSketch sketch;
    sketch.scene = scene;
    const int d = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        sketch.polygons.clear();
        ZpSketchPolygon polygon = squarePolygon(d);
        // The prepared sides are dropped so that patchPolygon starts from the side points and
        // normals alone, unlike the stage benchmarks, which are handed patchSides.
        polygon.patchSides.clear();
        sketch.polygons.append(polygon);
        state.ResumeTiming();
        sketch.patchPolygon(1);
    }
    zpBenchCheck(state, !sketch.polygons.first().patchVertices.empty(), "the polygon got no patch");
    setCounters(state, sketch.polygons.first().patchVertices.size());
}

// The argument is the number of divisions per side, so 40 means 160 segments around the square.
BENCHMARK(BM_PatternAndTopology)->Unit(benchmark::kMillisecond)->Arg(10)->Arg(20)->Arg(40);
BENCHMARK(BM_BoundaryAndLaplace)->Unit(benchmark::kMillisecond)->Arg(10)->Arg(20)->Arg(40);
BENCHMARK(BM_RelaxPasses)->Unit(benchmark::kMillisecond)->Arg(10)->Arg(20)->Arg(40);
BENCHMARK(BM_Projections)->Unit(benchmark::kMillisecond)->Arg(10)->Arg(20)->Arg(40);
BENCHMARK(BM_WholePatching)->Unit(benchmark::kMillisecond)->Arg(10)->Arg(20)->Arg(40);

} // namespace

int main(int argc, char** argv)
{
    ZpBenchProgram program(argc, argv);
    if (!program.isValid())
        return 1;
    const QString path = program.filePath("scan.obj");
    if (!zpWriteBenchScanObj(path, zpBenchScan(1000, 0.0)))
        return 1;
    scene = program.scene;
    auto* reference = new ZpReferenceMesh("scan.obj", path, program.connection);
    if (!reference->load())
        return 1;
    scene->referenceMeshes.push_back(reference);
    scene->addObject(reference, 0);

    // Registered benchmarks run only from RunSpecifiedBenchmarks, by which time the reference is
    // loaded and in the scene.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
