// The brush tool's move step on quad meshes of 10k and 100k quads lying on the generated two-million-triangle
// scan, per operation, with about 2k vertices under the brush (brush placement on the reference, gathering,
// the operation with its projection back, the render-buffer update), and one dab of the mask tool over about
// 5k reference vertices. Times per step; the aim is every step under 16 ms at 100k quads.
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "sketch/ZpBrush.h"
#include "support/ZpBenchDigest.h"
#include "support/ZpBenchScan.h"
#include "support/ZpBenchSmoke.h"
#include "tools/brushedit/ZpBrushEdit.h"
#include "tools/referencemask/ZpReferenceMask.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>

namespace {

ZpBenchProgram* program = nullptr;
ZpReferenceMesh* scanReference = nullptr;
constexpr int kViewWidth = 1200;
constexpr int kViewHeight = 800;

double scanHeight(double x, double z)
{
    // The scan's surface without its fine ripple (u, v in [0, 1] over [-10, 10]).
    const double u = (x + 10.0) / 20.0;
    const double v = (z + 10.0) / 20.0;
    return 0.4 * std::sin(11.0 * u) * std::cos(7.0 * v);
}

// A grid of quads x quads quads over [-9, 9]^2 just above the scan.
ZpMesh* buildMesh(int quads)
{
    auto* mesh = new ZpMesh(QStringLiteral("grid"), scanReference, 0, program->connection);
    scanReference->meshes.push_back(mesh);
    program->scene->addObject(mesh, 0);
    const int n = quads;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const double x = -9.0 + 18.0 * i / n;
            const double z = -9.0 + 18.0 * j / n;
            mesh->addVertex(Vec3(float(x), float(scanHeight(x, z) + 0.01), float(z)), Vec3(0, 1, 0), false);
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i;
            mesh->addFaceBlind(4, a, a + n + 1, a + n + 2, a + 1);
        }
    mesh->buildEdges();
    mesh->buildNormals();
    mesh->calcBorders(false);
    for (ZpMeshVertex& v : mesh->vertices)
        v.needsFaceUpdate = 0;
    mesh->generateRenderData();
    return mesh;
}

// The screen radius that lays a brush of the given world radius at the view's centre.
int pixelsFor(ZpBrush* brush, float worldRadius)
{
    brush->setScreenRadius(100, 0);
    brush->setScreenPos(kViewWidth / 2, kViewHeight / 2);
    brush->calc();
    if (!brush->isValid() || brush->getFalloffRadius() <= 0.f)
        return 100;
    return std::max(1, int(std::lround(100.0 * worldRadius / brush->getFalloffRadius())));
}

struct MeshCase
{
    ZpMesh* mesh = nullptr;
    ZpBrushEdit* tool = nullptr;
};

MeshCase& meshCase(int quads)
{
    static std::map<int, MeshCase> cases;
    MeshCase& c = cases[quads];
    if (c.mesh)
        return c;
    c.mesh = buildMesh(quads);
    c.tool = new ZpBrushEdit(QStringLiteral("BrushEdit"), QStringLiteral("Brush"), program->connection, nullptr);
    c.tool->target = c.mesh;
    c.tool->active = true;
    c.tool->onActivate();
    c.tool->strength = 0.5f;
    c.tool->keepBorder = false;
    c.tool->useSelection = false;
    c.tool->backfaces = false;
    c.tool->multiplier = 1.f;
    // About 2000 vertices in the ball: pi r^2 / spacing^2 = 2000.
    const double spacing = 18.0 / quads;
    c.tool->brushSize = pixelsFor(c.tool->brush, float(std::sqrt(2000.0 / M_PI) * spacing));
    c.tool->brushFalloff = 0;
    return c;
}

void BM_BrushStep(benchmark::State& state)
{
    const int mode = int(state.range(0));
    MeshCase& c = meshCase(int(state.range(1)));
    ZpBrushEdit* tool = c.tool;
    tool->mode = mode;
    const int x = kViewWidth / 2;
    const int y = kViewHeight / 2;
    // The cursor's ray and hit are worked out before each mouse event, as the viewport does (the standard
    // brush moves along the ray: without it the steps moved nothing).
    program->scene->calcCursorHit(x, y);
    tool->onMouseMove(x, y, false, false, false);
    tool->onLeftMouseDown(x, y);
    int step = 0;
    size_t gathered = 0;
    const uint64_t digestBefore = zpMeshDigest(c.mesh);
    for (auto _ : state) {
        // Back and forth by a pixel: every step moves the brush.
        ++step;
        program->scene->calcCursorHit(x + (step & 1), y);
        tool->onMouseMove(x + (step & 1), y, true, false, false);
        gathered += tool->vertices.size();
    }
    tool->onLeftMouseUp(x, y);
    zpBenchCheck(state, gathered > 0, "the brush gathered no vertex");
    zpBenchCheck(state, zpMeshDigest(c.mesh) != digestBefore, "the strokes changed nothing");
    // Leave the mesh as it was for the next operation.
    const ZpMeshChunkSnapshot& before = c.mesh->undoSnapshot;
    c.mesh->replaceArrays(before.vertices, before.edges, before.faces, before.texCoords);
    c.mesh->generateRenderData();
    state.counters["vertices"] = benchmark::Counter(double(gathered) / double(std::max(step, 1)));
}

const char* const kOperations[] = {"move", "pinch", "inflate", "standard", "select", "relax", "project", "conform"};

void BM_MaskDab(benchmark::State& state)
{
    static ZpReferenceMask* tool = nullptr;
    static qint64 now = 0;
    if (!tool) {
        tool = new ZpReferenceMask(QStringLiteral("ReferenceMask"), QStringLiteral("Mask"), program->connection,
                                   nullptr);
        tool->target = scanReference;
        tool->active = true;
        tool->onActivate();
        tool->clock = []() { return now; };
        tool->strength = 0.5f;
        // The scan's vertices lie 0.02 apart: about 5000 in the dab.
        tool->brushSize = pixelsFor(tool->brush, float(std::sqrt(5000.0 / M_PI) * 0.02));
        tool->brushFalloff = 0;
    }
    const int x = kViewWidth / 2;
    const int y = kViewHeight / 2;
    program->scene->calcCursorHit(x, y);
    tool->onMouseMove(x, y, false, false, false);
    tool->onLeftMouseDown(x, y);
    int step = 0;
    size_t touched = 0;
    for (auto _ : state) {
        ++step;
        now += 10;
        program->scene->calcCursorHit(x + (step & 1), y);
        tool->onMouseMove(x + (step & 1), y, true, false, false);
        touched += tool->vertices.size();
    }
    tool->onLeftMouseUp(x, y);
    zpBenchCheck(state, touched > 0, "the dab touched no vertex");
    state.counters["vertices"] = benchmark::Counter(double(touched) / double(std::max(step, 1)));
}

} // namespace

int main(int argc, char** argv)
{
    ZpBenchProgram bench(argc, argv);
    if (!bench.isValid())
        return 1;
    program = &bench;
    // 1001^2 vertices: two million triangles.
    const ZpBenchScan scan = zpBenchScan(1001, 0.01);
    const QString path = bench.filePath(QStringLiteral("scan.obj"));
    if (!zpWriteBenchScanObj(path, scan))
        return 1;
    scanReference = new ZpReferenceMesh(QStringLiteral("scan.obj"), path, bench.connection);
    if (!scanReference->load())
        return 1;
    bench.scene->referenceMeshes.push_back(scanReference);
    bench.scene->addObject(scanReference, 0);
    std::printf("scan: %u triangles\n", scanReference->numTriangles);
    bench.scene->initCameras();
    bench.scene->setActiveCamera(QStringLiteral("top"));
    bench.scene->viewportWidth = kViewWidth;
    bench.scene->viewportHeight = kViewHeight;
    bench.scene->symmetry = false;

    for (int quads : {100, 316}) {
        if (quads > 100 && zpBenchSmoke())
            break;
        for (int mode = 0; mode < 8; ++mode)
            benchmark::RegisterBenchmark((std::string("BM_BrushStep/") + kOperations[mode] + "/"
                                          + std::to_string(quads * quads) + "quads")
                                             .c_str(),
                                         BM_BrushStep)
                ->Args({mode, quads})
                ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_MaskDab", BM_MaskDab)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
