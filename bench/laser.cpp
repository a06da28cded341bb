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

#include <CGAL/AABB_halfedge_graph_segment_primitive.h>
#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_slicer.h>
#include <CGAL/Surface_mesh.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <list>
#include <memory>
#include <vector>

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Mesh = CGAL::Surface_mesh<Kernel::Point_3>;
using HGSP = CGAL::AABB_halfedge_graph_segment_primitive<Mesh>;
using Traits = CGAL::AABB_traits<Kernel, HGSP>;
using Tree = CGAL::AABB_tree<Traits>;
using Polylines = std::vector<std::vector<Kernel::Point_3>>;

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
    Mesh mesh;
    std::unique_ptr<Tree> tree;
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
    state.counters["query_ms"] = f.view->queryMs / double(state.iterations());
    state.counters["stages_ms"] = walkMs / double(state.iterations());
    state.counters["points"] = points;
}

void BM_LaserAcross(benchmark::State& state) { runScan(state, 0, 1000, false); }
void BM_LaserAcrossExtended(benchmark::State& state) { runScan(state, 400, 600, true); }
void BM_LaserShortCut(benchmark::State& state) { runScan(state, 495, 505, false); }

void BM_CgalSlicer(benchmark::State& state)
{
    Fixture& f = fixtures[size_t(state.range(0))];
    CGAL::Polygon_mesh_slicer<Mesh, Kernel> slicer(f.mesh, *f.tree);
    size_t points = 0;
    for (auto _ : state) {
        Polylines lines;
        slicer(Kernel::Plane_3(0, 0, 1, 0), std::back_inserter(lines));
        points = 0;
        for (const auto& l : lines)
            points += l.size();
    }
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
    for (int i = 0; i < 2; ++i) {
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

        std::vector<Mesh::Vertex_index> v;
        v.reserve(scan.positions.size() / 3);
        for (size_t k = 0; k + 2 < scan.positions.size(); k += 3)
            v.push_back(f.mesh.add_vertex(Kernel::Point_3(scan.positions[k], scan.positions[k + 1], scan.positions[k + 2])));
        for (size_t k = 0; k + 2 < scan.triangles.size(); k += 3)
            f.mesh.add_face(v[size_t(scan.triangles[k])], v[size_t(scan.triangles[k + 1])], v[size_t(scan.triangles[k + 2])]);
        f.tree.reset(new Tree(edges(f.mesh).first, edges(f.mesh).second, f.mesh));
        f.tree->build();
        fixtures.push_back(std::move(f));
    }
    std::printf("Scans of %u and %u triangles\n", program.scene->referenceMeshes[0]->numTriangles,
                program.scene->referenceMeshes[1]->numTriangles);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
