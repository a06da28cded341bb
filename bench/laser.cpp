// Laser sections across the middle of a generated scan of about 1M and 4M triangles, with the scene's real
// plane query and reference topology under a fixed orthographic view, beside CGAL's mesh slicer cutting the
// same mesh with the same plane (its tree built beforehand, untimed). A short cut shows whether the cost of
// a small section grows with the mesh.
#include "objects/referencemesh/ZpBVH.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "sketch/ZpLaser.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"
#include "sketch/ZpSketchSceneQueries.h"
#include "support/ZpBenchScan.h"

#include "laser/ZpCgalSlicer.h"
#include "support/ZpBenchSmoke.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <list>
#include <memory>
#include <vector>

namespace {

// The scene's references answer the cuts; the view is a fixed top-down orthographic one over [-10, 10]²
// (the scan lies in the xz-plane), 1000 × 1000 pixels.
class TopView : public ZpSketchSceneQueries
{
public:
    explicit TopView(ZpScene* s) : scene(s) {}
    ZpScene* scene;
    static float world(int px) { return (float(px) - 500.f) * 0.02f; }

    float toWorld(float length, bool thousandths) const override { return scene->toWorld(length, thousandths); }
    int invertY(int y) const override { return 1000 - y; }
    ZpRay calcViewRay(int x, int y) override
    {
        return ZpRay(Vec3(world(x), 50.f, world(y)), Vec3(0.f, -1.f, 0.f));
    }
    void calcViewPlane(int x1, int y1, int x2, int y2, Vec3& point, Vec3& normal) override
    {
        const ZpRay a = calcViewRay(x1, 1000 - y1);
        const ZpRay b = calcViewRay(x2, 1000 - y2);
        point = a.origin;
        normal = normalize(cross(a.direction, b.origin - a.origin));
    }
    Vec3 getCameraDir() override { return Vec3(0.f, -1.f, 0.f); }
    bool planeIntersect(const Vec3& p, const Vec3& n, std::vector<ZpBVHPlaneIntersectData>& cuts,
                        bool visibleOnly) override
    {
        const auto start = std::chrono::steady_clock::now();
        const bool found = scene->planeIntersect(p, n, cuts, visibleOnly);
        queryMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return found;
    }
    uint32_t referenceTriangleCount(unsigned r) const override { return scene->referenceTriangleCount(r); }
    Vec3 referenceTriangleNormal(unsigned r, uint32_t t) const override { return scene->referenceTriangleNormal(r, t); }
    void referenceVertexTriangles(unsigned r, uint32_t v, std::vector<uint32_t>& list, bool clear) const override
    {
        scene->referenceVertexTriangles(r, v, list, clear);
    }
    bool rayIntersect(const ZpRay& ray, ZpRayTraceIntersectInfo& info, bool line, bool cull, bool visible) override
    {
        return scene->rayIntersect(ray, info, line, cull, visible);
    }
    bool findClosestPointOnSurface(const Vec3& p, Vec3& c, Vec3& n, unsigned& r, unsigned& t, bool v,
                                   ZpBVHGroupFilter f, float d) override
    {
        return scene->findClosestPointOnSurface(p, c, n, r, t, v, f, d);
    }
    Vec3 projectOnScreen(const Vec3& p, bool, bool) override
    {
        return Vec3(p.x / 0.02f + 500.f, p.z / 0.02f + 500.f, 0.5f);
    }

    double queryMs = 0.0;
};

struct Fixture
{
    std::unique_ptr<TopView> view;
    std::unique_ptr<ZpCgalSlicer> cgal;
};
std::vector<Fixture> fixtures;

// A stroke from window x0 to x1 across the middle row: the plane z = 0.
void runScan(benchmark::State& state, int x0, int x1, bool extended)
{
    Fixture& f = fixtures[size_t(state.range(0))];
    // Only the fixture's own reference is cut.
    for (size_t i = 0; i < f.view->scene->referenceMeshes.size(); ++i)
        f.view->scene->referenceMeshes[i]->visible = i == size_t(state.range(0));
    ZpLaser laser(nullptr, f.view.get());
    laser.cleanup = false;
    double walkMs = 0.0;
    f.view->queryMs = 0.0;
    int points = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double before = f.view->queryMs;
        laser.scanScene(Vec2(float(x0), 500.f), Vec2(float(x1), 500.f), extended);
        const double total = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        walkMs += total - (f.view->queryMs - before);
        points = 0;
        for (const ZpSketchLine* line : laser.sketch->lines)
            points += line->points.size();
    }
    zpBenchCheck(state, points > 0, "the laser cut no line");
    state.counters["query_ms"] = f.view->queryMs / double(state.iterations());
    state.counters["stages_ms"] = walkMs / double(state.iterations());
    state.counters["points"] = points;
}

void BM_LaserAcross(benchmark::State& state) { runScan(state, 0, 1000, false); }
void BM_LaserAcrossExtended(benchmark::State& state) { runScan(state, 400, 600, true); }
void BM_LaserShortCut(benchmark::State& state) { runScan(state, 495, 505, false); }

void BM_CgalSlicer(benchmark::State& state)
{
    const Fixture& f = fixtures[size_t(state.range(0))];
    size_t points = 0;
    for (auto _ : state)
        points = f.cgal->sliceAtZ0();
    zpBenchCheck(state, points > 0, "the slicer cut no line");
    state.counters["points"] = double(points);
}

BENCHMARK(BM_LaserAcross)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaserAcrossExtended)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaserShortCut)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CgalSlicer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    ZpBenchProgram program(argc, argv);
    if (!program.isValid())
        return 1;
    // About 1M and 4M triangles.
    const int sides[2] = {708, 1415};
    // A smoke run takes the first only (its benchmarks run at their smallest argument).
    for (int i = 0; i < zpBenchSize(2, 1); ++i) {
        const ZpBenchScan scan = zpBenchScan(sides[i], 0.01);
        const QString name = QString("scan%1.obj").arg(i);
        if (!zpWriteBenchScanObj(program.filePath(name), scan))
            return 1;
        auto* reference = new ZpReferenceMesh(name, program.filePath(name), program.connection);
        if (!reference->load())
            return 1;
        Fixture f;
        program.scene->referenceMeshes.push_back(reference);
        program.scene->addObject(reference, 0);
        f.view.reset(new TopView(program.scene));
        f.cgal.reset(new ZpCgalSlicer(scan.positions, scan.triangles));
        fixtures.push_back(std::move(f));
    }
    for (const ZpReferenceMesh* reference : program.scene->referenceMeshes)
        std::printf("Scan of %u triangles\n", reference->numTriangles);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
