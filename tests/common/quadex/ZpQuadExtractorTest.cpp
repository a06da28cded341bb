// Quad extraction on parametrisations built from analytic maps: grid quads on closed and open
// surfaces, across seams, singularities, collapsed and folded triangles, and clean failures.
#include "ZpQuadexTestMeshes.h"
#include "quadex/ZpQuadexDetail.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

using namespace zp;
using namespace zp::quadextest;

namespace {

struct GridCase {
    const char* name;
    std::function<ParamMesh()> build;
    size_t quads;       // the grid cells of the parametrisation
    bool closed;
    long euler;
    size_t valence3;    // vertices of valence 3 on closed surfaces (the cube's corners on the sphere)
};

} // namespace

TEST(QuadExtraction, ValidParametrisationsGiveExactlyTheirGridCells)
{
    const double tilt = 0.3, diskScale = 2.3;
    const GridCase cases[] = {
        {"torus, grid unrelated to the mesh", [] { return makeTorus(37, 23, 20, 9); }, 180, true, 0, 0},
        {"torus, every vertex on a grid point", [] { return makeTorus(20, 10, 20, 10); }, 200, true, 0, 0},
        {"torus, edges along iso-lines", [] { return makeTorus(40, 20, 20, 10); }, 200, true, 0, 0},
        {"torus, coarse mesh under a fine grid", [] { return makeTorus(9, 5, 31, 13); }, 403, true, 0, 0},
        {"torus, every triangle in its own chart",
         [] {
             ParamMesh m = makeTorus(37, 23, 20, 9);
             scrambleCharts(m, 7);
             return m;
         },
         180, true, 0, 0},
        {"cube sphere, grid unrelated to the mesh", [] { return makeCubeSphere(7, 5); }, 150, true, 2, 8},
        {"cube sphere, vertices on grid points", [] { return makeCubeSphere(4, 4); }, 96, true, 2, 8},
        {"cube sphere, coarse mesh under a fine grid", [] { return makeCubeSphere(3, 7); }, 294, true, 2, 8},
        {"cube sphere, one quad per cube face", [] { return makeCubeSphere(6, 1); }, 6, true, 2, 8},
        {"cube sphere, every triangle in its own chart",
         [] {
             ParamMesh m = makeCubeSphere(7, 5);
             scrambleCharts(m, 11);
             return m;
         },
         150, true, 2, 8},
        {"plane with its border on iso-lines", [] { return makePlane(6, 4, 3.0, 2.0, 4.0, 0.0, 0.0, 0.0); }, 96, false, 1, 0},
        {"plane under a tilted grid", [=] { return makePlane(13, 9, 3.0, 2.0, 4.0, tilt, 0.37, 0.21); },
         cellsInsideConvexPolygon(planeOutline(3.0, 2.0), 4.0, tilt, 0.37, 0.21), false, 1, 0},
        {"disk under a tilted grid", [=] { return makeDisk(6, 40, 3.0, diskScale, tilt, 0.13, 0.41); },
         cellsInsideConvexPolygon(diskOutline(40, 3.0), diskScale, tilt, 0.13, 0.41), false, 1, 0},
    };
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.name);
        ParamMesh in = c.build();
        Extracted out(in);
        ASSERT_TRUE(out.ok) << out.report.error;
        QuadStats st = analyse(out.mesh, in);
        EXPECT_TRUE(st.indicesValid);
        EXPECT_EQ(st.quads, c.quads);
        EXPECT_TRUE(st.edgeManifold);
        EXPECT_EQ(st.borderEdges == 0, c.closed);
        EXPECT_EQ(st.euler, c.euler);
        if (c.closed) {
            EXPECT_EQ(st.valences[3], c.valence3);
            EXPECT_EQ(st.valences[4] + c.valence3, st.vertices);
        }
        EXPECT_LE(st.largestDistance, 0.01 * in.diagonal());
        EXPECT_EQ(st.reversedQuads, 0u);
        EXPECT_EQ(out.report.rejectedFaces, 0u);
        EXPECT_EQ(out.report.droppedQuads, 0u);
    }
}

namespace {

// The planar rectangle of 12 x 8 grid cells whose border runs along iso-lines; its mesh vertex (i, j)
// has index 7 j + i and sits on the grid point (2 i, 2 j).
ParamMesh alignedPlane() { return makePlane(6, 4, 3.0, 2.0, 4.0, 0.0, 0.0, 0.0); }
constexpr uint32_t planeVertex(uint32_t i, uint32_t j) { return 7 * j + i; }

} // namespace

TEST(QuadExtraction, NoiseCollapsedTrianglesAndCutSeamsKeepTheGrid)
{
    struct Case {
        const char* name;
        std::function<ParamMesh()> build;
        size_t quads;
        size_t borderEdges;
        long euler;
        size_t singular;
        bool collapsed; // some triangles have no area in (u, v)
        bool cut;       // some seam does not match and is opened
    };
    const Case cases[] = {
        // Solver noise on a border that belongs on an iso-line must not cost the border row of quads.
        {"noise on an aligned plane",
         [] {
             ParamMesh m = alignedPlane();
             addUvNoise(m, 1e-8, 3);
             return m;
         },
         96, 40, 1, 0, false, false},
        {"noise across rotated seams and around the cones",
         [] {
             ParamMesh m = makeCubeSphere(7, 5);
             addUvNoise(m, 1e-7, 5);
             return m;
         },
         150, 0, 2, 8, false, false},
        {"a mesh edge collapsed to a point in (u, v)",
         [] {
             ParamMesh m = alignedPlane();
             moveVertexUv(m, planeVertex(2, 2), 2.0, 0.0);
             return m;
         },
         96, 40, 1, 0, true, false},
        {"collapsed triangles lying on an iso-line",
         [] {
             ParamMesh m = alignedPlane();
             moveVertexUv(m, planeVertex(2, 2), 2.0, -0.5);
             return m;
         },
         96, 40, 1, 0, true, false},
        // Across a seam of zero length in (u, v) only the triangles' gradients tell how the charts turn.
        {"a collapsed edge between differently turned charts",
         [] {
             ParamMesh m = alignedPlane();
             moveVertexUv(m, planeVertex(2, 2), 2.0, 0.0);
             scrambleCharts(m, 17);
             return m;
         },
         96, 40, 1, 0, true, false},
        {"two sheets sharing one vertex",
         [] {
             ParamMesh a = alignedPlane(), b = alignedPlane();
             const uint32_t shift = uint32_t(a.vertices.size() / 3) - 1;
             for (size_t v = 1; v < b.vertices.size() / 3; ++v) {
                 a.vertices.insert(a.vertices.end(), {b.vertices[3 * v] + 3.0, b.vertices[3 * v + 1] + 2.0, 0.0});
             }
             for (size_t c = 0; c < b.triangles.size(); ++c) {
                 // b's first vertex becomes a's last: the far corners touch.
                 a.triangles.push_back(b.triangles[c] == 0 ? shift : b.triangles[c] + shift);
                 a.uv.insert(a.uv.end(), {b.uv[2 * c] + 12.0, b.uv[2 * c + 1] + 8.0});
             }
             return a;
         },
         // The shared vertex becomes one quad vertex per sheet, so the result stays manifold.
         192, 80, 2, 0, false, false},
        // Shifting one side of the torus's seam by 0.4 cells leaves no grid transition there: the seam
        // opens into two borders and the sliver of cells across it is lost.
        {"a seam whose sides disagree",
         [] {
             ParamMesh m = makeTorus(37, 23, 20, 9);
             for (double& u : m.uv) {
                 u += (&u - m.uv.data()) % 2 == 0 && u > 20.0 - 1e-9 ? 0.4 : 0.0;
             }
             return m;
         },
         180, 18, 0, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParamMesh in = c.build();
        Extracted out(in);
        ASSERT_TRUE(out.ok) << out.report.error;
        QuadStats st = analyse(out.mesh, in);
        EXPECT_TRUE(st.indicesValid);
        EXPECT_EQ(st.quads, c.quads);
        EXPECT_EQ(st.borderEdges, c.borderEdges);
        EXPECT_TRUE(st.edgeManifold);
        EXPECT_EQ(st.euler, c.euler);
        EXPECT_EQ(st.reversedQuads, 0u);
        EXPECT_LE(st.largestDistance, 0.01 * in.diagonal());
        EXPECT_EQ(out.report.singularVertices, c.singular);
        EXPECT_EQ(out.report.degenerateTriangles > 0, c.collapsed);
        EXPECT_EQ(out.report.cutEdges > 0, c.cut);
    }
}

TEST(QuadExtraction, FoldOversAreUnfoldedIntoTheFullGrid)
{
    struct Case {
        const char* name;
        std::function<ParamMesh()> build;
        size_t quads;
        bool closed;
        long euler;
        size_t valence3;
    };
    const Case cases[] = {
        {"one vertex pulled across its neighbours",
         [] {
             ParamMesh m = alignedPlane();
             moveVertexUv(m, planeVertex(2, 2), 3.3, 0.7);
             return m;
         },
         96, false, 1, 0},
        {"three separate folds",
         [] {
             ParamMesh m = makePlane(24, 16, 3.0, 2.0, 4.0, 0.0, 0.0, 0.0);
             for (uint32_t v : {5u * 25 + 5, 8u * 25 + 14, 10u * 25 + 7}) {
                 moveVertexUv(m, v, 0.45, -0.3);
             }
             return m;
         },
         96, false, 1, 0},
        {"every vertex of a torus shaken by up to two mesh cells",
         [] {
             ParamMesh m = makeTorus(60, 30, 20, 9);
             shakeVertexUvs(m, 0.6, 5);
             return m;
         },
         180, true, 0, 0},
        {"vertices next to the cones pulled over them",
         [] {
             const int n = 14;
             ParamMesh m = makeCubeSphere(n, 5);
             for (int face = 0; face < 6; ++face) {
                 // The third corner of a face's first triangle is its mesh point (1, 1), next to a cube corner.
                 moveVertexUv(m, m.triangles[3 * size_t(2 * n * n * face) + 2], -0.6, -0.6);
             }
             return m;
         },
         150, true, 2, 8},
        // The relaxation must not spoil the triangles at the cones, where a plain mean would fold them.
        {"every free vertex of the sphere shaken by up to a mesh cell",
         [] {
             const int n = 14;
             ParamMesh m = makeCubeSphere(n, 5);
             shakeVertexUvs(m, cubeFaceInteriorVertices(m, n), 0.3, 5);
             return m;
         },
         150, true, 2, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParamMesh in = c.build();
        Extracted out(in);
        ASSERT_TRUE(out.ok) << out.report.error;
        EXPECT_GT(out.report.flippedTriangles, 0u);
        EXPECT_EQ(out.report.remainingFlips, 0u);
        QuadStats st = analyse(out.mesh, in);
        EXPECT_TRUE(st.indicesValid);
        EXPECT_EQ(st.quads, c.quads);
        EXPECT_TRUE(st.edgeManifold);
        EXPECT_EQ(st.borderEdges == 0, c.closed);
        EXPECT_EQ(st.euler, c.euler);
        EXPECT_EQ(st.valences[3] > 0 && c.closed ? st.valences[3] : 0u, c.valence3);
        EXPECT_LE(st.largestDistance, 0.01 * in.diagonal());
    }
}

TEST(QuadExtraction, FoldsThatCannotBeUnfoldedStayEdgeManifold)
{
    struct Case {
        const char* name;
        std::function<ParamMesh()> build;
        size_t atLeast; // quads kept away from the folds
    };
    const Case cases[] = {
        // Every vertex is on the border, so nothing may move.
        {"a strip folded over itself",
         [] {
             ParamMesh m = makePlane(3, 1, 3.0, 1.0, 4.0, 0.0, 0.0, 0.0);
             moveVertexUv(m, 1, 0.5, 5.5);
             moveVertexUv(m, 6, -0.5, -5.0);
             return m;
         },
         1},
        // A border vertex may not move, and its triangles stay folded over the inside.
        {"a border vertex pulled across the plane",
         [] {
             ParamMesh m = alignedPlane();
             moveVertexUv(m, planeVertex(3, 0), 0.0, 5.0);
             return m;
         },
         80},
        {"every vertex of a torus shaken by up to six mesh cells",
         [] {
             ParamMesh m = makeTorus(60, 30, 20, 9);
             shakeVertexUvs(m, 2.0, 5);
             return m;
         },
         162},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParamMesh in = c.build();
        Extracted out(in);
        ASSERT_TRUE(out.ok) << out.report.error;
        EXPECT_GT(out.report.remainingFlips, 0u);
        QuadStats st = analyse(out.mesh, in);
        EXPECT_TRUE(st.indicesValid);
        EXPECT_TRUE(st.edgeManifold);
        EXPECT_GE(st.quads, c.atLeast);
        EXPECT_LE(st.largestDistance, 0.01 * in.diagonal());
    }
}

// A plane folded twice along x: u runs forward from 0.25 to 6.75, back to 3.75 and forward again to
// 6.25, v = 0.9 y + 0.15. Extracted as it lies, the integer iso-lines of u are 12 lines across the
// surface (x = 0.75 .. 5.75, 7.25, 8.25, 9.25, 9.75, 10.75, 11.75), three layers deep where the
// parametrisation overlaps itself, with grid points inside the folded triangles; the 3 x 11 regions
// between them and the iso-lines v = 1, 2, 3 are quads facing the way the surface does.
TEST(QuadExtraction, FoldedGridExtractedAsItLiesFollowsTheSurface)
{
    ParamMesh in = makePlane(24, 8, 12.0, 4.0, 1.0, 0.0, 0.0, 0.0);
    for (size_t c = 0; c < in.triangles.size(); ++c) {
        const double x = in.vertices[3 * in.triangles[c]], y = in.vertices[3 * in.triangles[c] + 1];
        in.uv[2 * c] = 0.25 + (x <= 6.5 ? x : (x <= 9.5 ? 13.0 - x : x - 6.0));
        in.uv[2 * c + 1] = 0.9 * y + 0.15;
    }
    ZpQuadexOptions options;
    options.unfold = false;
    Extracted out(in, options);
    ASSERT_TRUE(out.ok) << out.report.error;
    EXPECT_GT(out.report.remainingFlips, 0u);
    QuadStats st = analyse(out.mesh, in);
    EXPECT_EQ(st.quads, 22u);
    EXPECT_TRUE(st.edgeManifold);
    EXPECT_EQ(st.euler, 1);
    EXPECT_EQ(st.reversedQuads, 0u);
    EXPECT_EQ(out.report.rejectedFaces, 0u);
    for (size_t v = 0; v < out.mesh.vertexCount; ++v) {
        const double x = out.mesh.vertices[3 * v];
        EXPECT_NEAR(x - 0.25, std::round(2.0 * (x - 0.25)) / 2.0, 1e-9) << "vertex " << v << " is off the iso-lines";
    }
}

TEST(QuadExtraction, QuadsThatWouldBreakEdgeManifoldnessAreDropped)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> quads;
        std::vector<uint8_t> keep;
    };
    const Case cases[] = {
        {"neighbours running opposite ways along their edge", {0, 1, 2, 3, 1, 0, 4, 5}, {1, 1}},
        {"neighbours running the same way", {0, 1, 2, 3, 0, 1, 4, 5, 6, 7, 8, 9}, {0, 0, 1}},
        {"three quads on one edge", {0, 1, 2, 3, 1, 0, 4, 5, 6, 7, 1, 0, 8, 9, 10, 11}, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quadex::manifoldQuads(c.quads), c.keep);
    }
}

TEST(QuadExtraction, DegenerateInputFailsWithAReasonAndNoResult)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::function<void(ParamMesh&, ZpQuadexTriMesh&)> spoil;
        const char* reason;
    };
    const Case cases[] = {
        {"no triangles and no vertices",
         [](ParamMesh& m, ZpQuadexTriMesh& r) {
             m = ParamMesh();
             r = m.record();
         },
         "empty"},
        {"vertices but no triangles", [](ParamMesh&, ZpQuadexTriMesh& r) { r.triangleCount = 0; }, "empty"},
        {"missing (u, v) array", [](ParamMesh&, ZpQuadexTriMesh& r) { r.uvTriangles = nullptr; }, "missing"},
        {"index past the last vertex", [](ParamMesh& m, ZpQuadexTriMesh&) { m.triangles[4] = 100000; }, "does not exist"},
        {"triangle using one vertex twice", [](ParamMesh& m, ZpQuadexTriMesh&) { m.triangles[5] = m.triangles[4]; }, "zero area"},
        {"triangle with collinear corners",
         [](ParamMesh& m, ZpQuadexTriMesh&) {
             // Put the first triangle's first corner halfway between its other two.
             uint32_t a = m.triangles[0], b = m.triangles[1], c = m.triangles[2];
             for (int k = 0; k < 3; ++k) {
                 m.vertices[3 * a + k] = 0.5 * (m.vertices[3 * b + k] + m.vertices[3 * c + k]);
             }
         },
         "zero area"},
        {"edge shared by three triangles",
         [](ParamMesh& m, ZpQuadexTriMesh&) {
             m.vertices.insert(m.vertices.end(), {0.0, 0.0, 5.0});
             m.triangles.insert(m.triangles.end(), {m.triangles[0], m.triangles[1], uint32_t(m.vertices.size() / 3 - 1)});
             m.uv.insert(m.uv.end(), {m.uv[0], m.uv[1], m.uv[2], m.uv[3], 0.0, 9.0});
         },
         "non-manifold"},
        {"triangle facing the other way",
         [](ParamMesh& m, ZpQuadexTriMesh&) {
             std::swap(m.triangles[1], m.triangles[2]);
             std::swap(m.uv[2], m.uv[4]);
             std::swap(m.uv[3], m.uv[5]);
         },
         "oriented inconsistently"},
        {"vertex used by no triangle", [](ParamMesh& m, ZpQuadexTriMesh&) { m.vertices.insert(m.vertices.end(), {9.0, 9.0, 9.0}); },
         "belongs to no triangle"},
        {"NaN in (u, v)", [=](ParamMesh& m, ZpQuadexTriMesh&) { m.uv[7] = nan; }, "non-finite (u, v)"},
        {"infinite (u, v)", [=](ParamMesh& m, ZpQuadexTriMesh&) { m.uv[2] = -inf; }, "non-finite (u, v)"},
        {"NaN position", [=](ParamMesh& m, ZpQuadexTriMesh&) { m.vertices[4] = nan; }, "non-finite position"},
        {"(u, v) beyond any sensible grid", [](ParamMesh& m, ZpQuadexTriMesh&) { m.uv[0] = 1e12; }, "out of range"},
        // Quadrillions of cells: must fail at once instead of exhausting memory.
        {"grid far too dense for memory",
         [](ParamMesh& m, ZpQuadexTriMesh&) {
             for (double& x : m.uv) {
                 x *= 1e6;
             }
         },
         "too dense"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParamMesh m = makeTorus(8, 6, 8, 6);
        ZpQuadexTriMesh record;
        bool overridden = false;
        {
            ZpQuadexTriMesh probe = m.record();
            ParamMesh before = m;
            c.spoil(m, probe);
            // A spoiler that edits the record directly keeps its edits; one that edits the mesh
            // gets a fresh record of the edited mesh.
            overridden = probe.triangleCount != before.record().triangleCount || probe.uvTriangles == nullptr;
            record = overridden ? probe : m.record();
        }
        ZpQuadexQuadMesh out;
        ZpQuadexReport report;
        EXPECT_FALSE(extractQuadMesh(record, out, &report));
        EXPECT_NE(report.error.find(c.reason), std::string::npos) << report.error;
        EXPECT_EQ(out.quadCount, 0u);
        EXPECT_EQ(out.vertexCount, 0u);
        EXPECT_EQ(out.quads, nullptr);
        EXPECT_EQ(out.vertices, nullptr);
    }
}
