// The direct Laplace solve: linear boundary values on a regular grid are reproduced exactly, fixed
// vertices never move, and a patch with nothing fixed is refused instead of solved.
#include "ZpPatchTestSupport.h"
#include "patch/ZpLaplaceDirect.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zp::patch;
using namespace zp::patchtest;

namespace {

// Places the boundary of a patch on a convex polygon with n corners on the unit circle, side points
// evenly spaced, and marks it fixed.
void fixOnRegularPolygon(Patch& mesh, const std::vector<int>& l)
{
    const std::vector<Patch::VertexHandle> walk = boundaryWalk(mesh);
    const int n = static_cast<int>(l.size());
    size_t k = 0;
    for (int i = 0; i < n; ++i) {
        const double a0 = 2.0 * M_PI * i / n, a1 = 2.0 * M_PI * (i + 1) / n;
        for (int j = 0; j < l[static_cast<size_t>(i)]; ++j, ++k) {
            const double t = static_cast<double>(j) / l[static_cast<size_t>(i)];
            mesh.set_point(walk[k], Patch::Point((1 - t) * std::cos(a0) + t * std::cos(a1),
                                                 (1 - t) * std::sin(a0) + t * std::sin(a1), 0.0));
            mesh.data(walk[k]).fixed = true;
        }
    }
}

double signedArea(const Patch& mesh, Patch::FaceHandle fh)
{
    double a = 0.0;
    for (Patch::HalfedgeHandle h : mesh.fh_range(fh)) {
        const Patch::Point& p = mesh.point(mesh.from_vertex_handle(h));
        const Patch::Point& q = mesh.point(mesh.to_vertex_handle(h));
        a += p[0] * q[1] - q[0] * p[1];
    }
    return 0.5 * a;
}

} // namespace

TEST(LaplaceDirect, GridOnTheUnitSquarePutsTheInteriorAtQuarters)
{
    const std::vector<int> l = {4, 4, 4, 4};
    Patch mesh;
    ASSERT_TRUE(generateTopology(getDefaultParameter(l), mesh));
    const std::vector<Patch::VertexHandle> walk = boundaryWalk(mesh);
    ASSERT_EQ(walk.size(), 16u);
    // Corner 0 at the origin, side 0 along x, side 1 up, side 2 back, side 3 down.
    const double corner[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    for (size_t k = 0; k < walk.size(); ++k) {
        const size_t side = k / 4;
        const double t = static_cast<double>(k % 4) / 4.0;
        mesh.set_point(walk[k], Patch::Point((1 - t) * corner[side][0] + t * corner[side + 1][0],
                                             (1 - t) * corner[side][1] + t * corner[side + 1][1], 7.0));
        mesh.data(walk[k]).fixed = true;
    }
    LaplaceDirect laplace;
    ASSERT_TRUE(laplace.factorize(mesh));
    ASSERT_TRUE(laplace.solve(mesh));
    int interior = 0;
    for (Patch::VertexHandle vh : mesh.vertices()) {
        if (mesh.data(vh).fixed)
            continue;
        ++interior;
        const Patch::Point& p = mesh.point(vh);
        EXPECT_NEAR(p[0] * 4.0, std::round(p[0] * 4.0), 1e-9);
        EXPECT_NEAR(p[1] * 4.0, std::round(p[1] * 4.0), 1e-9);
        EXPECT_GT(p[0], 0.1);
        EXPECT_LT(p[0], 0.9);
        EXPECT_NEAR(p[2], 7.0, 1e-9);
    }
    EXPECT_EQ(interior, 9);
}

// On a convex boundary the default patches of every side count lie flat, without folded quads, and
// turn the same way as the polygon: the faces' winding agrees with counter-clockwise sides.
TEST(LaplaceDirect, DefaultPatchesOnConvexPolygonsDoNotFold)
{
    const std::vector<std::vector<int>> cases = {{2, 4}, {3, 3}, {2, 2, 2}, {5, 3, 4}, {6, 2, 2}, {4, 4, 4, 4},
                                                 {5, 3, 3, 3}, {2, 3, 4, 5}, {3, 3, 3, 3, 4}, {2, 2, 2, 2, 2, 2},
                                                 {4, 3, 4, 3, 4, 2}};
    for (const std::vector<int>& l : cases) {
        Patch mesh;
        ASSERT_TRUE(generateTopology(getDefaultParameter(l), mesh)) << describe(l);
        fixOnRegularPolygon(mesh, l);
        LaplaceDirect laplace;
        ASSERT_TRUE(laplace.factorize(mesh)) << describe(l);
        ASSERT_TRUE(laplace.solve(mesh)) << describe(l);
        const int n = static_cast<int>(l.size());
        const double polygonArea = 0.5 * n * std::sin(2.0 * M_PI / n);
        double sum = 0.0, absSum = 0.0;
        for (Patch::FaceHandle fh : mesh.faces()) {
            const double a = signedArea(mesh, fh);
            sum += a;
            absSum += std::fabs(a);
        }
        EXPECT_NEAR(sum, polygonArea, 1e-9) << describe(l);
        EXPECT_NEAR(absSum, polygonArea, 1e-9) << describe(l) << ": folded quads";
    }
}

// Rotated and mirrored variations alike wind with the polygon: the signed areas add up to the
// polygon's area, not to its negative.
TEST(LaplaceDirect, EveryVariationWindsWithThePolygon)
{
    const std::vector<std::vector<int>> cases = {{5, 2, 3}, {5, 2, 3, 2}, {4, 3, 4, 3, 2}, {4, 3, 4, 3, 4, 2}};
    for (const std::vector<int>& l : cases) {
        const int n = static_cast<int>(l.size());
        const double polygonArea = 0.5 * n * std::sin(2.0 * M_PI / n);
        int mirrored = 0;
        for (int id = 0; id < numPatterns(n); ++id)
            for (int index = 0; index < 2 * n; ++index) {
                PatchParam param;
                param.patternId = id;
                param.permutation = {n, index};
                param.l = l;
                Patch mesh;
                if (!findParameter(param) || !generateTopology(param, mesh))
                    continue;
                mirrored += index >= n ? 1 : 0;
                fixOnRegularPolygon(mesh, l);
                LaplaceDirect laplace;
                ASSERT_TRUE(laplace.factorize(mesh) && laplace.solve(mesh));
                double sum = 0.0;
                for (Patch::FaceHandle fh : mesh.faces())
                    sum += signedArea(mesh, fh);
                EXPECT_NEAR(sum, polygonArea, 1e-9) << describe(l) << " pattern " << id << " index " << index;
            }
        EXPECT_GT(mirrored, 0) << describe(l);
    }
}

TEST(LaplaceDirect, FixedVerticesKeepTheirPlaces)
{
    Patch mesh;
    ASSERT_TRUE(generateTopology(getDefaultParameter({5, 3, 4}), mesh));
    fixOnRegularPolygon(mesh, {5, 3, 4});
    // Fix one interior vertex too, away from where the solve would put it.
    for (Patch::VertexHandle vh : mesh.vertices())
        if (!mesh.data(vh).fixed) {
            mesh.data(vh).fixed = true;
            mesh.set_point(vh, Patch::Point(0.1, 0.2, 3.0));
            break;
        }
    std::vector<Patch::Point> before;
    for (Patch::VertexHandle vh : mesh.vertices())
        before.push_back(mesh.point(vh));
    LaplaceDirect laplace;
    ASSERT_TRUE(laplace.factorize(mesh));
    ASSERT_TRUE(laplace.solve(mesh));
    for (Patch::VertexHandle vh : mesh.vertices())
        if (mesh.data(vh).fixed)
            EXPECT_EQ(mesh.point(vh), before[static_cast<size_t>(vh.idx())]);
}

TEST(LaplaceDirect, NothingFixedIsRefused)
{
    Patch mesh;
    ASSERT_TRUE(generateTopology(getDefaultParameter({3, 3, 3, 3}), mesh));
    LaplaceDirect laplace;
    EXPECT_FALSE(laplace.factorize(mesh));
    EXPECT_FALSE(laplace.solve(mesh));
}

TEST(LaplaceDirect, SolveAfterTheMeshChangedIsRefused)
{
    Patch mesh;
    ASSERT_TRUE(generateTopology(getDefaultParameter({2, 2, 2, 2}), mesh));
    fixOnRegularPolygon(mesh, {2, 2, 2, 2});
    LaplaceDirect laplace;
    ASSERT_TRUE(laplace.factorize(mesh));
    mesh.add_vertex(Patch::Point(0, 0, 0));
    EXPECT_FALSE(laplace.solve(mesh));
}
