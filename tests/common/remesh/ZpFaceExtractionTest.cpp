// The remesher's face walk on small lattice graphs built in code: a flat grid of lattice points with
// its outer ring on the border, then the flaws the position field leaves in a lattice (a point with two
// neighbours on an edge, an edge passing over a point) must still give a clean quad patch.
#include "common/ZpGeneratedMeshes.h"
#include "remesh/ZpExtraction.h"
#include "remesh/ZpOptimizer.h"
#include "remesh/ZpQuadTopology.h"
#include "remesh/ZpRemeshPipeline.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <Eigen/Geometry>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <set>

using namespace zp;

namespace {

// A (w+1) x (w+1) grid of lattice points one unit apart in z = 0, facing +z, its outer ring on the
// border; `change` may move points and rewire edges before the links are written.
struct Grid
{
    int w;
    std::vector<Eigen::Vector3f> points, normals;
    std::vector<std::vector<uint32_t>> edges;
    std::vector<uint8_t> border;

    explicit Grid(int width) : w(width)
    {
        for (int j = 0; j <= w; ++j)
            for (int i = 0; i <= w; ++i) {
                points.emplace_back(float(i), float(j), 0.f);
                normals.push_back(Eigen::Vector3f::UnitZ());
                border.push_back(i == 0 || j == 0 || i == w || j == w);
            }
        edges.resize(points.size());
        for (int j = 0; j <= w; ++j)
            for (int i = 0; i <= w; ++i) {
                if (i < w)
                    link(at(i, j), at(i + 1, j));
                if (j < w)
                    link(at(i, j), at(i, j + 1));
            }
    }
    uint32_t at(int i, int j) const { return uint32_t(j * (w + 1) + i); }
    void link(uint32_t a, uint32_t b)
    {
        edges[a].push_back(b);
        edges[b].push_back(a);
    }
    void unlink(uint32_t a, uint32_t b)
    {
        edges[a].erase(std::find(edges[a].begin(), edges[a].end(), b));
        edges[b].erase(std::find(edges[b].begin(), edges[b].end(), a));
    }
    // The vertex stays, with no link left: a lattice point the walk finds nothing at.
    void isolate(uint32_t v)
    {
        while (!edges[v].empty())
            unlink(v, edges[v].front());
    }
    uint32_t add(const Eigen::Vector3f& p)
    {
        points.push_back(p);
        normals.push_back(Eigen::Vector3f::UnitZ());
        border.push_back(0);
        edges.emplace_back();
        return uint32_t(points.size() - 1);
    }

    // Pure quads from the walk, as the remesher asks for them (or the quad-dominant faces).
    std::vector<std::vector<uint32_t>> quads(MatrixXf& O, bool pureQuad = true, int smoothing = 0) const
    {
        std::vector<std::vector<TaggedLink>> adj(points.size());
        std::set<uint32_t> crease;
        O.resize(3, Eigen::Index(points.size()));
        MatrixXf N(3, Eigen::Index(points.size()));
        for (size_t v = 0; v < points.size(); ++v) {
            O.col(Eigen::Index(v)) = points[v];
            N.col(Eigen::Index(v)) = normals[v];
            if (border[v])
                crease.insert(uint32_t(v));
            for (uint32_t u : edges[v]) {
                adj[v].emplace_back(u);
                if (border[v])
                    adj[v].back().flag = 2;
            }
        }
        MatrixXf Nf;
        MatrixXu F;
        EXPECT_TRUE(extract_faces(adj, O, N, Nf, F, 4, 1.f, crease, true, pureQuad, nullptr, smoothing));
        return polygonsFromFaces(F);
    }
};

// Quads that no split into two triangles turns towards +z.
size_t foldedQuads(const MatrixXf& O, const std::vector<std::vector<uint32_t>>& polygons)
{
    auto up = [&](uint32_t a, uint32_t b, uint32_t c) {
        const Eigen::Vector3f pa = O.col(a), pb = O.col(b), pc = O.col(c);
        return (pb - pa).cross(pc - pa).z() > 0.f;
    };
    size_t folded = 0;
    for (const auto& p : polygons)
        if (p.size() == 4 && !(up(p[0], p[1], p[2]) && up(p[0], p[2], p[3])) &&
            !(up(p[0], p[1], p[3]) && up(p[1], p[2], p[3])))
            ++folded;
    return folded;
}

TEST(FaceExtraction, LatticeFlawsStillGiveACleanPatch)
{
    struct Case
    {
        const char* name;
        int width;
        std::function<void(Grid&)> change;
        size_t quads; // pure quads of the clean patch
    };
    const Case cases[] = {
        {"clean grid", 3, [](Grid&) {}, 36},
        // A lattice point on an inner edge, a hair off its line: both faces beside it would have a
        // corner of about 180 degrees, and a doublet of quads around it.
        {"point of two neighbours on an edge", 3,
         [](Grid& g) {
             g.unlink(g.at(1, 1), g.at(2, 1));
             const uint32_t m = g.add({1.5f, 1.02f, 0.f});
             g.link(g.at(1, 1), m);
             g.link(m, g.at(2, 1));
         },
         36},
        // An edge that skips over the lattice point between its ends, as where a row of points packs
        // tighter than the lattice: a sliver triangle with a corner of about 180 degrees.
        {"edge over a point", 4,
         [](Grid& g) {
             g.points[g.at(2, 2)].y() += 0.01f;
             g.points[g.at(3, 2)].x() -= 0.3f;
             g.link(g.at(1, 2), g.at(3, 2));
         },
         64},
        // The same on a bend: the point is seen above the edge from one end and below it from the
        // other, so the two ends order their neighbours differently.
        {"edge over a point on a bend", 4,
         [](Grid& g) {
             g.points[g.at(2, 2)] += Eigen::Vector3f(0.f, 0.01f, 0.2f);
             g.points[g.at(3, 2)].x() -= 0.3f;
             g.normals[g.at(1, 2)] = Eigen::Vector3f(0.f, 0.1f, 1.f).normalized();
             g.link(g.at(1, 2), g.at(3, 2));
         },
         64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Grid g(c.width);
        c.change(g);
        MatrixXf O;
        const auto polygons = g.quads(O);
        ASSERT_FALSE(polygons.empty());
        const testmesh::Topology topology(polygons);
        EXPECT_TRUE(topology.edgeManifold());
        EXPECT_TRUE(topology.vertexManifold());
        EXPECT_TRUE(topology.consistentlyOriented());
        EXPECT_EQ(topology.euler(polygons.size()), 1) << "one disc";
        EXPECT_EQ(topology.borderEdges(), size_t(8 * c.width)) << "the outer ring, halved by the pure quads";
        EXPECT_EQ(polygons.size(), c.quads);
        // Every point inside has at least three neighbours: no doublet.
        std::map<uint32_t, std::set<uint32_t>> ring;
        std::set<uint32_t> onBorder;
        for (const auto& p : polygons)
            for (size_t k = 0; k < p.size(); ++k) {
                ring[p[k]].insert(p[(k + 1) % p.size()]);
                ring[p[(k + 1) % p.size()]].insert(p[k]);
            }
        for (const auto& [e, uses] : topology.edgeUse)
            if (uses == 1)
                onBorder.insert({e.first, e.second});
        for (const auto& [v, around] : ring)
            if (!onBorder.count(v))
                EXPECT_GE(around.size(), 3u) << "vertex " << v;
        EXPECT_EQ(foldedQuads(O, polygons), 0u);
    }
}

// A lattice cell whose diagonal the rounding kept comes out as two triangles with a valence 5 at each end
// of the diagonal, and a misplaced side as a triangle beside a pentagon: in quad-dominant faces they are
// the cells again, and the grid is all quads.
TEST(FaceExtraction, NonQuadPairsBecomeTheCellsTheyCover)
{
    struct Case
    {
        const char* name;
        std::function<void(Grid&)> change;
    };
    const Case cases[] = {
        {"one diagonal", [](Grid& g) { g.link(g.at(1, 1), g.at(2, 2)); }},
        {"two diagonals through one point (valence 6)",
         [](Grid& g) {
             g.link(g.at(1, 1), g.at(2, 2));
             g.link(g.at(2, 2), g.at(3, 3));
         }},
        {"diagonal on a bend",
         [](Grid& g) {
             g.points[g.at(2, 2)].z() += 0.3f;
             g.link(g.at(2, 1), g.at(1, 2));
         }},
        // A side between two cells turned onto the diagonal of one: a triangle beside a pentagon, a
        // valence 3 and a valence 5. The pair is the two cells again.
        {"side turned onto a diagonal",
         [](Grid& g) {
             g.unlink(g.at(2, 1), g.at(2, 2));
             g.link(g.at(2, 1), g.at(1, 2));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Grid g(4);
        c.change(g);
        MatrixXf O;
        const auto polygons = g.quads(O, false);
        EXPECT_EQ(polygons.size(), 16u);
        for (const auto& p : polygons)
            EXPECT_EQ(p.size(), 4u);
        const testmesh::Topology topology(polygons);
        EXPECT_TRUE(topology.edgeManifold());
        EXPECT_TRUE(topology.consistentlyOriented());
        EXPECT_EQ(topology.euler(polygons.size()), 1);
    }
}

// Valences of the vertices inside the patch (not on its border).
std::map<uint32_t, size_t> innerValences(const std::vector<std::vector<uint32_t>>& polygons)
{
    std::map<uint32_t, std::set<uint32_t>> ring;
    for (const auto& p : polygons)
        for (size_t k = 0; k < p.size(); ++k) {
            ring[p[k]].insert(p[(k + 1) % p.size()]);
            ring[p[(k + 1) % p.size()]].insert(p[k]);
        }
    for (const auto& [e, uses] : testmesh::Topology(polygons).edgeUse)
        if (uses == 1) {
            ring.erase(e.first);
            ring.erase(e.second);
        }
    std::map<uint32_t, size_t> valences;
    for (const auto& [v, around] : ring)
        valences[v] = around.size();
    return valences;
}

// A side between two cells that slipped onto the long diagonal of both leaves two quads with a valence
// 5 at each end of the diagonal and a valence 3 at each end of the lost side: the pair is split along the
// side again. A lattice point missing inside a block of four cells leaves an octagon, whose pure quad
// split would put a vertex of valence 8 at its centre: it is cut into smaller faces first.
TEST(FaceExtraction, SlippedSidesAndWideHolesLeaveNoNeedlessIrregularVertex)
{
    struct Case
    {
        const char* name;
        std::function<void(Grid&)> change;
        size_t highestValence; // inside, in either mode
        bool allRegular;       // every vertex inside of valence 4 in quad-dominant faces
    };
    const Case cases[] = {
        {"side slipped onto a diagonal",
         [](Grid& g) {
             g.unlink(g.at(2, 2), g.at(3, 2));
             g.link(g.at(2, 1), g.at(3, 3));
         },
         4, true},
        {"point missing inside four cells",
         [](Grid& g) {
             for (const auto& [i, j] : {std::make_pair(1, 2), std::make_pair(3, 2), std::make_pair(2, 1), std::make_pair(2, 3)})
                 g.unlink(g.at(2, 2), g.at(i, j));
         },
         5, false},
    };
    for (const Case& c : cases)
        for (bool pureQuad : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (pureQuad ? ", pure quads" : ", quad-dominant"));
            Grid g(4);
            c.change(g);
            MatrixXf O;
            const auto polygons = g.quads(O, pureQuad);
            const testmesh::Topology topology(polygons);
            EXPECT_TRUE(topology.edgeManifold());
            EXPECT_TRUE(topology.consistentlyOriented());
            EXPECT_EQ(topology.euler(polygons.size()), 1);
            for (const auto& p : polygons)
                if (pureQuad)
                    EXPECT_EQ(p.size(), 4u);
            const auto valences = innerValences(polygons);
            ASSERT_FALSE(valences.empty());
            for (const auto& [v, valence] : valences) {
                EXPECT_LE(valence, c.highestValence) << "vertex " << v;
                if (c.allRegular && !pureQuad)
                    EXPECT_EQ(valence, 4u) << "vertex " << v;
            }
        }
}

// A vertex inside the patch with only two faces (a doublet) has a straight corner in both. A border
// lattice point the border walk passed by, left inside beside a pentagon, goes back onto the border;
// one inside a cell, joined to two opposite corners, is dissolved and the two halves of the cell become
// the cell again. Either way the lattice comes back whole, in both modes.
TEST(FaceExtraction, InnerVertexOfTwoFacesIsDissolvedOrPutBackOnTheBorder)
{
    struct Case
    {
        const char* name;
        std::function<uint32_t(Grid&)> change; // returns the doublet's vertex
        bool onBorder;                         // where that vertex ends up: on the border, or gone
    };
    const Case cases[] = {
        {"border point passed by",
         [](Grid& g) {
             const uint32_t v = g.at(2, 0);
             g.points[v].y() = 0.3f;
             g.unlink(v, g.at(3, 0));
             g.link(g.at(1, 0), g.at(3, 0));
             return v;
         },
         true},
        {"border point inside a cell",
         [](Grid& g) {
             const uint32_t v = g.add({1.5f, 1.5f, 0.f});
             g.border[v] = 1;
             g.link(v, g.at(1, 1));
             g.link(v, g.at(2, 2));
             return v;
         },
         false},
    };
    for (const Case& c : cases)
        for (bool pureQuad : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (pureQuad ? ", pure quads" : ", quad-dominant"));
            Grid g(4);
            const uint32_t v = c.change(g);
            MatrixXf O;
            const auto polygons = g.quads(O, pureQuad);
            EXPECT_EQ(polygons.size(), pureQuad ? 64u : 16u);
            for (const auto& p : polygons)
                EXPECT_EQ(p.size(), 4u);
            const testmesh::Topology topology(polygons);
            EXPECT_TRUE(topology.edgeManifold());
            EXPECT_TRUE(topology.consistentlyOriented());
            EXPECT_EQ(topology.euler(polygons.size()), 1);
            const auto valences = innerValences(polygons);
            ASSERT_FALSE(valences.empty());
            for (const auto& [x, valence] : valences)
                EXPECT_EQ(valence, 4u) << "vertex " << x;
            // The passed-by point keeps its index (every lattice point is used) and lies on the border;
            // the dissolved one goes: 25 lattice points are left, and with pure quads the 16 cells'
            // centres and the 40 sides' midpoints.
            if (c.onBorder) {
                size_t borderSides = 0;
                for (const auto& [e, uses] : topology.edgeUse)
                    borderSides += uses == 1 && (e.first == v || e.second == v) ? 1 : 0;
                EXPECT_EQ(borderSides, 2u);
            } else {
                EXPECT_EQ(O.cols(), pureQuad ? 81 : 25);
            }
        }
}
} // namespace

namespace {

// A lattice point split in two along a diagonal of its cells: the halves (valence 3) sit at the ends of
// a squeezed-in quad whose other corners got an edge more (valence 5). Collapsing that quad along the
// halves gives the lattice back; where a half is held, it stays.
TEST(FaceExtraction, SqueezedInQuadCollapsesAlongItsValenceThreeDiagonal)
{
    struct Case
    {
        const char* name;
        bool holdHalf;        // one half is held in place
        float halfOffset;     // the halves' distance from the point they split, along x
        bool collapses;
    };
    const Case cases[] = {
        {"split point", false, 0.3f, true},
        {"split point with a held half", true, 0.3f, false},
        {"halves spread wide", false, 0.6f, true},
    };
    for (const Case& c : cases)
        for (bool pureQuad : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (pureQuad ? ", pure quads" : ", quad-dominant"));
            Grid g(6);
            const uint32_t v = g.at(3, 3);
            for (const auto& [i, j] : {std::make_pair(2, 3), std::make_pair(4, 3), std::make_pair(3, 2), std::make_pair(3, 4)})
                g.unlink(v, g.at(i, j));
            const uint32_t a = g.add({3.f - c.halfOffset, 3.f, 0.f}), b = g.add({3.f + c.halfOffset, 3.f, 0.f});
            for (uint32_t half : {a, b}) {
                g.link(half, g.at(3, 2));
                g.link(half, g.at(3, 4));
            }
            g.link(a, g.at(2, 3));
            g.link(b, g.at(4, 3));
            if (c.holdHalf)
                g.border[a] = 1;
            MatrixXf O;
            const auto polygons = g.quads(O, pureQuad);
            const testmesh::Topology topology(polygons);
            EXPECT_TRUE(topology.edgeManifold());
            EXPECT_TRUE(topology.consistentlyOriented());
            EXPECT_EQ(topology.euler(polygons.size()), 1);
            EXPECT_EQ(foldedQuads(O, polygons), 0u);
            for (const auto& p : polygons)
                EXPECT_EQ(p.size(), 4u);
            const auto valences = innerValences(polygons);
            size_t irregular = 0;
            for (const auto& [w, valence] : valences)
                irregular += valence != 4;
            if (c.collapses) {
                EXPECT_EQ(polygons.size(), pureQuad ? 144u : 36u);
                EXPECT_EQ(irregular, 0u);
            } else {
                EXPECT_EQ(polygons.size(), pureQuad ? 148u : 37u);
                EXPECT_GT(irregular, 0u);
            }
        }
}

} // namespace

namespace {

// Two neighbouring lattice points rounded into one: a vertex of valence 6 with a triangle on either side
// of the lost side. It is split in two again, the triangles becoming quads; where it is held, it stays.
TEST(FaceExtraction, MergedPointSplitsAlongItsTwoTriangles)
{
    for (bool held : {false, true})
        for (bool pureQuad : {false, true}) {
            SCOPED_TRACE(testing::Message() << (held ? "held" : "free") << (pureQuad ? ", pure quads" : ", quad-dominant"));
            Grid g(6);
            const uint32_t v = g.at(3, 3), lost = g.at(4, 3);
            for (const auto& [i, j] : {std::make_pair(5, 3), std::make_pair(4, 2), std::make_pair(4, 4)}) {
                g.unlink(lost, g.at(i, j));
                g.link(v, g.at(i, j));
            }
            g.unlink(lost, v);
            g.points[v].x() = 3.5f;
            if (held)
                g.border[v] = 1;
            MatrixXf O;
            const auto polygons = g.quads(O, pureQuad);
            const testmesh::Topology topology(polygons);
            EXPECT_TRUE(topology.edgeManifold());
            EXPECT_TRUE(topology.vertexManifold());
            EXPECT_TRUE(topology.consistentlyOriented());
            EXPECT_EQ(topology.euler(polygons.size()), 1);
            EXPECT_EQ(foldedQuads(O, polygons), 0u);
            size_t triangles = 0;
            for (const auto& p : polygons)
                triangles += p.size() == 3;
            size_t irregular = 0, six = 0;
            for (const auto& [w, valence] : innerValences(polygons)) {
                irregular += valence != 4;
                six += valence >= 6;
            }
            if (held) {
                EXPECT_EQ(six, 1u);
                EXPECT_EQ(triangles, pureQuad ? 0u : 2u);
            } else {
                EXPECT_EQ(polygons.size(), pureQuad ? 144u : 36u);
                EXPECT_EQ(triangles, 0u);
                EXPECT_EQ(irregular, 0u);
            }
        }
}

} // namespace

namespace {

// Two sides turned one after the other in a lattice: the first leaves two dislocations (a valence 3
// beside a 5) side by side, the second glides one of them a cell further on. No single turn lowers the
// irregularity then (each alone only moves a dislocation); the two turned back do, and the patch comes
// out as the grid it was. Where a vertex of the dislocation is held, it keeps its edges.
TEST(FaceExtraction, GlidedDislocationPairCancels)
{
    for (bool held : {false, true})
        for (bool pureQuad : {false, true}) {
            SCOPED_TRACE(testing::Message() << (held ? "held" : "free") << (pureQuad ? ", pure quads" : ", quad-dominant"));
            Grid g(8);
            g.unlink(g.at(3, 3), g.at(3, 4));
            g.link(g.at(2, 3), g.at(4, 4));
            g.unlink(g.at(4, 4), g.at(4, 5));
            g.link(g.at(3, 4), g.at(5, 5));
            if (held)
                g.border[g.at(3, 3)] = 1;
            MatrixXf O;
            const auto polygons = g.quads(O, pureQuad);
            const testmesh::Topology topology(polygons);
            EXPECT_TRUE(topology.edgeManifold());
            EXPECT_TRUE(topology.vertexManifold());
            EXPECT_TRUE(topology.consistentlyOriented());
            EXPECT_EQ(topology.euler(polygons.size()), 1);
            EXPECT_EQ(topology.borderEdges(), pureQuad ? 64u : 32u);
            EXPECT_EQ(foldedQuads(O, polygons), 0u);
            size_t irregular = 0;
            for (const auto& [v, valence] : innerValences(polygons))
                irregular += valence != 4;
            EXPECT_EQ(polygons.size(), pureQuad ? 256u : 64u);
            if (held) {
                EXPECT_GT(irregular, 0u);
            } else {
                EXPECT_EQ(irregular, 0u);
                for (const auto& p : polygons)
                    EXPECT_EQ(p.size(), 4u);
            }
        }
}

// The quad across side `side` of quad `f0` (its corners from `side` on), or the face count if none.
size_t faceAcross(const std::vector<std::vector<uint32_t>>& faces, size_t f0, size_t side)
{
    const uint32_t a = faces[f0][side], b = faces[f0][(side + 1) % 4];
    size_t f1 = faces.size();
    for (size_t f = 0; f < faces.size(); ++f)
        for (size_t c = 0; c < 4; ++c)
            if (f != f0 && faces[f][c] == b && faces[f][(c + 1) % 4] == a)
                f1 = f;
    return f1;
}

// Splits the hexagon quads `f0` and `f1` cover (from f1's corners a .. b across f0's side `side`, then
// f0's two after b) along its diagonal hexagon[p] - hexagon[p + 3] instead.
void turnPair(std::vector<std::vector<uint32_t>>& faces, size_t f0, size_t f1, size_t side, size_t p)
{
    const uint32_t a = faces[f0][side];
    std::vector<uint32_t> hexagon;
    const size_t at1 = size_t(std::find(faces[f1].begin(), faces[f1].end(), a) - faces[f1].begin());
    for (size_t r = 0; r < 4; ++r)
        hexagon.push_back(faces[f1][(at1 + r) % 4]);
    hexagon.push_back(faces[f0][(side + 2) % 4]);
    hexagon.push_back(faces[f0][(side + 3) % 4]);
    faces[f0] = {hexagon[p], hexagon[p + 1], hexagon[p + 2], hexagon[p + 3]};
    faces[f1] = {hexagon[p + 3], hexagon[(p + 4) % 6], hexagon[(p + 5) % 6], hexagon[p]};
}

// A w x w grid of unit quads in z = 0 scrambled by turning sides between quads onto a diagonal of the
// pair (the pair's hexagon split the other way), at a side picked by a fixed sequence; every turn
// leaves dislocations that the valence turns are to take back.
struct ScrambledGrid
{
    std::vector<std::vector<uint32_t>> faces;
    std::vector<Eigen::Vector3f> positions, normals;
    std::vector<uint8_t> fixed;

    ScrambledGrid(int w, int turns)
    {
        for (int j = 0; j <= w; ++j)
            for (int i = 0; i <= w; ++i) {
                positions.emplace_back(float(i), float(j), 0.f);
                normals.push_back(Eigen::Vector3f::UnitZ());
                fixed.push_back(i == 0 || j == 0 || i == w || j == w);
            }
        auto at = [w](int i, int j) { return uint32_t(j * (w + 1) + i); };
        for (int j = 0; j < w; ++j)
            for (int i = 0; i < w; ++i)
                faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
        std::vector<uint8_t> turned(faces.size(), 0);
        uint32_t state = 12345u;
        for (int made = 0, tries = 0; made < turns && tries < 1000; ++tries) {
            state = state * 1664525u + 1013904223u;
            const size_t f0 = (state >> 8) % faces.size();
            const size_t side = (state >> 4) % 4;
            const uint32_t a = faces[f0][side], b = faces[f0][(side + 1) % 4];
            const size_t f1 = faceAcross(faces, f0, side);
            if (f1 == faces.size() || turned[f0] || turned[f1] || fixed[a] || fixed[b])
                continue;
            const size_t p = 1 + (state >> 20) % 2;
            turnPair(faces, f0, f1, side, p);
            turned[f0] = turned[f1] = 1;
            ++made;
        }
    }

    // Sides (3 + s, 3 + s) - (3 + s, 4 + s), s < run, each between the cells left and right of it, turned
    // onto the pair's diagonal (i - 1, j) - (i + 1, j + 1): a run along the grid's diagonal with a
    // dislocation at each end, as far apart as the run is long. False if a side is not between two cells.
    bool turnDiagonalRun(int w, int run)
    {
        const auto at = [w](int i, int j) { return uint32_t(j * (w + 1) + i); };
        for (int s = 0; s < run; ++s) {
            const int i = 3 + s, j = 3 + s;
            const uint32_t a = at(i, j), b = at(i, j + 1);
            std::vector<size_t> pair;
            for (size_t f = 0; f < faces.size(); ++f) {
                const auto& p = faces[f];
                if (std::find(p.begin(), p.end(), a) != p.end() && std::find(p.begin(), p.end(), b) != p.end())
                    pair.push_back(f);
            }
            if (pair.size() != 2)
                return false;
            faces[pair[0]] = {at(i - 1, j), a, at(i + 1, j), at(i + 1, j + 1)};
            faces[pair[1]] = {at(i + 1, j + 1), b, at(i - 1, j + 1), at(i - 1, j)};
        }
        return true;
    }
};

size_t irregularCount(const std::vector<std::vector<uint32_t>>& polygons)
{
    size_t irregular = 0;
    for (const auto& [v, valence] : innerValences(polygons))
        irregular += valence != 4;
    return irregular;
}

std::set<std::pair<uint32_t, uint32_t>> borderOf(const std::vector<std::vector<uint32_t>>& polygons)
{
    std::set<std::pair<uint32_t, uint32_t>> border;
    for (const auto& [e, uses] : testmesh::Topology(polygons).edgeUse)
        if (uses == 1)
            border.insert(e);
    return border;
}

// A lattice wide enough for several regions of the valence turns, scrambled all over by sides turned
// onto the other diagonal of their pair and jittered: the faces and positions come out the same on one
// thread and on several, one manifold patch without folds, and the turns take back at least half of the
// irregular vertices the scramble left.
TEST(FaceExtraction, RegionTurnsGiveTheSameFacesOnAnyNumberOfThreads)
{
    const int w = 72;
    const ScrambledGrid scrambled(w, 400);
    Grid g(w);
    for (auto& list : g.edges)
        list.clear();
    for (const auto& face : scrambled.faces)
        for (size_t c = 0; c < face.size(); ++c) {
            const uint32_t a = face[c], b = face[(c + 1) % face.size()];
            if (a < b)
                g.link(a, b);
            else if (std::find(g.edges[a].begin(), g.edges[a].end(), b) == g.edges[a].end())
                g.link(a, b);
        }
    // Jitter, so that the smoothing moves the points by what the turns leave around them.
    uint32_t state = 2024u;
    for (size_t v = 0; v < g.points.size(); ++v) {
        state = state * 1664525u + 1013904223u;
        if (!g.border[v])
            g.points[v] += 0.1f * Eigen::Vector3f(float((state >> 8) % 201) / 100.f - 1.f,
                                                  float((state >> 16) % 201) / 100.f - 1.f, 0.f);
    }
    const size_t before = irregularCount(scrambled.faces);
    for (bool pureQuad : {false, true}) {
        SCOPED_TRACE(pureQuad ? "pure quads" : "quad-dominant");
        auto extract = [&](int threads, MatrixXf& O) {
            tbb::global_control limit(tbb::global_control::max_allowed_parallelism, size_t(threads));
            return g.quads(O, pureQuad, 1);
        };
        MatrixXf oneO, manyO;
        const auto one = extract(1, oneO);
        const auto many = extract(4, manyO);
        EXPECT_EQ(one, many);
        ASSERT_EQ(oneO.cols(), manyO.cols());
        EXPECT_TRUE(oneO == manyO);
        const testmesh::Topology topology(many);
        EXPECT_TRUE(topology.edgeManifold());
        EXPECT_TRUE(topology.vertexManifold());
        EXPECT_TRUE(topology.consistentlyOriented());
        EXPECT_EQ(foldedQuads(manyO, many), 0u);
        EXPECT_LE(2 * irregularCount(many), before);
    }
}

// The turns keep one manifold patch, oriented as before, with the same border, as many quads and no
// folds, and take back all the scramble left; the vertices they move stay near their lattice points
// (the border ones stay put); the same input gives the same faces and positions.
TEST(QuadTopology, ScrambledGridComesBackManifoldWithFewerIrregularVertices)
{
    const ScrambledGrid grid(12, 12);
    const size_t scrambled = irregularCount(grid.faces);
    ASSERT_GE(scrambled, 24u);
    auto faces = grid.faces;
    auto positions = grid.positions;
    std::vector<std::pair<uint32_t, uint32_t>> added;
    const size_t turns = rotateForValence(faces, positions, grid.normals, grid.fixed, true, &added);
    EXPECT_EQ(turns, added.size());
    EXPECT_GT(turns, 0u);
    ASSERT_EQ(faces.size(), grid.faces.size());
    for (const auto& p : faces)
        EXPECT_EQ(p.size(), 4u);
    const testmesh::Topology topology(faces);
    EXPECT_TRUE(topology.edgeManifold());
    EXPECT_TRUE(topology.vertexManifold());
    EXPECT_TRUE(topology.consistentlyOriented());
    EXPECT_EQ(topology.euler(faces.size()), 1);
    EXPECT_EQ(borderOf(faces), borderOf(grid.faces));
    MatrixXf O(3, Eigen::Index(positions.size()));
    for (size_t v = 0; v < positions.size(); ++v) {
        O.col(Eigen::Index(v)) = positions[v];
        if (grid.fixed[v])
            EXPECT_EQ(positions[v], grid.positions[v]);
        EXPECT_LT((positions[v] - grid.positions[v]).norm(), 0.25f) << v;
    }
    EXPECT_EQ(foldedQuads(O, faces), 0u);
    EXPECT_EQ(irregularCount(faces), 0u) << "of " << scrambled;
    auto again = grid.faces;
    auto againPositions = grid.positions;
    rotateForValence(again, againPositions, grid.normals, grid.fixed, true);
    EXPECT_EQ(again, faces);
    EXPECT_EQ(againPositions, positions);
}

// The turns asked to start from some vertices only (as after the regions, from the vertices on their
// cuts): from none they leave the faces as they are; from all they give what the search over every
// vertex gives; from the columns at one side they take back the irregularity there and leave the far
// side's scramble, which no search reached, as it was.
TEST(QuadTopology, TurnsStartOnlyFromTheVerticesAsked)
{
    const int w = 12;
    const ScrambledGrid grid(w, w);
    auto column = [w](size_t v) { return int(v % size_t(w + 1)); };
    auto irregularFrom = [&](const std::vector<std::vector<uint32_t>>& polygons, int from) {
        std::map<uint32_t, size_t> facesAt;
        for (const auto& p : polygons)
            for (uint32_t v : p)
                ++facesAt[v];
        size_t count = 0;
        for (const auto& [v, k] : facesAt)
            count += !grid.fixed[v] && k != 4 && column(v) >= from;
        return count;
    };
    ASSERT_GT(irregularFrom(grid.faces, 0), irregularFrom(grid.faces, w / 2));
    ASSERT_GT(irregularFrom(grid.faces, w - 3), 0u);
    auto everywhere = grid.faces;
    auto everywherePositions = grid.positions;
    rotateForValence(everywhere, everywherePositions, grid.normals, grid.fixed, true);
    ASSERT_EQ(irregularCount(everywhere), 0u);
    struct Case
    {
        const char* name;
        int upTo; // columns before this one are asked
    };
    for (const Case& c : {Case{"none", 0}, Case{"one side", 3}, Case{"all", w + 1}}) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> start(grid.positions.size(), 0);
        for (size_t v = 0; v < start.size(); ++v)
            start[v] = column(v) < c.upTo ? 1 : 0;
        auto faces = grid.faces;
        auto positions = grid.positions;
        const size_t turns =
            rotateForValence(faces, positions, grid.normals, grid.fixed, true, nullptr, false, {}, {}, false, &start);
        if (c.upTo == 0) {
            EXPECT_EQ(turns, 0u);
            EXPECT_EQ(faces, grid.faces);
        } else if (c.upTo > w) {
            EXPECT_EQ(faces, everywhere);
            EXPECT_EQ(positions, everywherePositions);
        } else {
            EXPECT_GT(turns, 0u);
            EXPECT_EQ(irregularFrom(faces, 0) - irregularFrom(faces, c.upTo), 0u);
            EXPECT_EQ(irregularFrom(faces, w - 3), irregularFrom(grid.faces, w - 3));
        }
    }
}

// Border vertices of a flat grid whose face count is not the one their angle asks: one face at the
// four corners, two along the sides.
size_t borderIrregularCount(const std::vector<std::vector<uint32_t>>& polygons, int w)
{
    std::map<uint32_t, size_t> facesAt;
    for (const auto& p : polygons)
        for (uint32_t v : p)
            ++facesAt[v];
    size_t irregular = 0;
    for (const auto& [v, count] : facesAt) {
        const int i = int(v) % (w + 1), j = int(v) / (w + 1);
        const int sides = (i == 0 || i == w) + (j == 0 || j == w);
        irregular += sides > 0 && count != size_t(sides == 2 ? 1 : 2);
    }
    return irregular;
}

// Turns the side `side` of quad `f0` (its corners from `side` on) to the diagonal that starts at corner
// `p` (1 or 2) of the hexagon the quad and its neighbour across that side cover.
void turnSide(std::vector<std::vector<uint32_t>>& faces, size_t f0, size_t side, size_t p)
{
    const size_t f1 = faceAcross(faces, f0, side);
    ASSERT_LT(f1, faces.size());
    turnPair(faces, f0, f1, side, p);
}

// Two sides turned in the first rows of a grid leave one vertex inside and three or four on the border
// with a face too many or too few. Counted inside only, no sequence lowers the one inside vertex's
// irregularity, and the dislocation stayed; counted on the border too (each face more or fewer than its
// angle asks), the turns take it all back and every vertex has its regular valence again.
TEST(QuadTopology, TurnsTakeBackDislocationsAgainstTheBorder)
{
    struct Turned
    {
        size_t cell, side, diagonal;
    };
    struct Case
    {
        const char* name;
        Turned first, second;
        size_t borderBefore;
    };
    // Cells are numbered row by row from the corner; a cell's side 1 is its right one, side 2 its top.
    const Case cases[] = {{"at a corner", {0, 1, 2}, {1, 2, 1}, 4}, {"along a side", {1, 1, 1}, {6, 1, 1}, 3}};
    const int w = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScrambledGrid grid(w, 0);
        auto faces = grid.faces;
        turnSide(faces, c.first.cell, c.first.side, c.first.diagonal);
        turnSide(faces, c.second.cell, c.second.side, c.second.diagonal);
        ASSERT_EQ(irregularCount(faces), 1u);
        ASSERT_EQ(borderIrregularCount(faces, w), c.borderBefore);
        auto positions = grid.positions;
        EXPECT_GT(rotateForValence(faces, positions, grid.normals, std::vector<uint8_t>(positions.size(), 0), true), 0u);
        EXPECT_EQ(irregularCount(faces), 0u);
        EXPECT_EQ(borderIrregularCount(faces, w), 0u);
        const testmesh::Topology topology(faces);
        EXPECT_TRUE(topology.edgeManifold());
        EXPECT_TRUE(topology.consistentlyOriented());
        EXPECT_EQ(borderOf(faces), borderOf(grid.faces));
    }
}

// A cell cut into two triangles along its diagonal leaves a valence 5 at both ends of it: the two merge
// into the quad they cover. Across a sharp bend (one corner lifted out of the plane) they stay. A
// diagonal end slid along the diagonal leaves the quad a wide corner there, which the relaxing straightens:
// where wide corners are allowed, the merge is taken up to about 150 degrees but not near straight;
// otherwise not at 150 degrees either.
TEST(QuadTopology, TwoTrianglesMergeWhereTheyLieFlat)
{
    struct Case
    {
        const char* name;
        float lift, slide;
        bool wide, merges;
    };
    const Case cases[] = {{"flat", 0.f, 0.f, true, true},
                          {"flat, no wide corners", 0.f, 0.f, false, true},
                          {"bent", 0.9f, 0.f, true, false},
                          {"a corner of 153 degrees", 0.f, 0.38f, true, true},
                          {"a corner of 153 degrees, no wide corners", 0.f, 0.38f, false, false},
                          {"a corner of 169 degrees", 0.f, 0.45f, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScrambledGrid grid(6, 0);
        const std::vector<uint32_t> cell = grid.faces[2 * 6 + 2];
        grid.faces[2 * 6 + 2] = {cell[0], cell[1], cell[2]};
        grid.faces.push_back({cell[0], cell[2], cell[3]});
        grid.positions[cell[1]].z() = c.lift;
        grid.positions[cell[0]] += Eigen::Vector3f(c.slide, c.slide, 0.f);
        // Every other vertex held: no turn can move the triangles elsewhere, only the merge is left.
        std::fill(grid.fixed.begin(), grid.fixed.end(), 1);
        grid.fixed[cell[0]] = grid.fixed[cell[2]] = 0;
        ASSERT_EQ(irregularCount(grid.faces), 2u);
        auto faces = grid.faces;
        auto positions = grid.positions;
        rotateForValence(faces, positions, grid.normals, grid.fixed, true, nullptr, c.wide);
        const testmesh::Topology topology(faces);
        EXPECT_TRUE(topology.edgeManifold());
        EXPECT_TRUE(topology.consistentlyOriented());
        EXPECT_EQ(borderOf(faces), borderOf(grid.faces));
        if (!c.merges) {
            EXPECT_EQ(faces.size(), 37u);
        } else {
            ASSERT_EQ(faces.size(), 36u);
            EXPECT_EQ(irregularCount(faces), 0u);
            for (const auto& p : faces)
                EXPECT_EQ(p.size(), 4u);
        }
    }
}

// Inner vertices of valence other than 4 joined by an edge, each edge once.
size_t irregularPairs(const std::vector<std::vector<uint32_t>>& polygons)
{
    const std::map<uint32_t, size_t> valences = innerValences(polygons);
    const auto irregular = [&](uint32_t v) {
        const auto it = valences.find(v);
        return it != valences.end() && it->second != 4;
    };
    size_t pairs = 0;
    for (const auto& [e, uses] : testmesh::Topology(polygons).edgeUse)
        pairs += irregular(e.first) && irregular(e.second);
    return pairs;
}

// Part of a quad-dominant result on a ball (in lattice steps, flattened): four vertices of valence 5,
// each with a triangle, in a row across the lattice from (-1.6, -1.7) to (0.8, 0.8), three pairs of them
// side by side.
struct FourDislocations
{
    std::vector<std::array<float, 2>> points;
    std::vector<std::vector<uint32_t>> polygons;
};

FourDislocations fourDislocations()
{
    FourDislocations d;
    d.points = {
        {1.1f, -3.0f}, {-0.8f, -3.6f}, {-0.2f, -3.0f}, {2.4f, -2.7f}, {-2.1f, -3.1f}, {-1.4f, -2.6f}, {1.6f, -2.2f},
        {0.3f, -2.3f}, {-0.9f, -2.2f}, {2.8f, -1.8f}, {0.8f, -1.6f}, {-0.3f, -1.6f}, {-2.6f, -2.1f}, {2.0f, -1.3f},
        {1.2f, -0.8f}, {0.1f, -1.1f}, {-1.6f, -1.7f}, {3.2f, -0.9f}, {2.4f, -0.4f}, {0.5f, -0.2f}, {-0.7f, -0.8f},
        {-3.2f, -1.3f}, {-2.4f, -0.8f}, {-1.8f, -0.2f}, {1.6f, 0.1f}, {0.0f, 0.2f}, {-1.1f, 0.5f}, {-3.9f, -0.3f},
        {3.6f, -0.0f}, {2.8f, 0.5f}, {2.0f, 1.0f}, {0.8f, 0.8f}, {-0.6f, 0.9f}, {-3.2f, 0.0f}, {-2.5f, 0.5f},
        {1.3f, 1.6f}, {-1.8f, 1.1f}, {-3.7f, 0.8f}, {4.0f, 0.9f}, {3.2f, 1.3f}, {2.5f, 1.9f}, {0.1f, 1.6f},
        {-1.2f, 1.7f}, {-3.0f, 1.5f}, {-2.3f, 1.8f}, {1.8f, 2.5f}, {0.6f, 2.4f}, {-0.5f, 2.4f}, {-1.7f, 2.4f},
        {1.3f, 3.1f}, {-0.2f, 3.5f}, {-0.8f, 2.8f}, {0.5f, 4.0f}};
    d.polygons = {
        {0, 6, 10, 7}, {1, 2, 8, 5}, {2, 7, 11, 8}, {3, 9, 13, 6}, {5, 8, 16}, {16, 12, 4, 5}, {6, 13, 14, 10},
        {7, 10, 15, 11}, {20, 16, 8, 11}, {9, 17, 18, 13}, {10, 14, 19, 15}, {11, 15, 20}, {22, 21, 12, 16},
        {25, 32, 26}, {13, 18, 24, 14}, {14, 24, 31, 19}, {15, 19, 25, 20}, {23, 22, 16, 20}, {17, 28, 29, 18},
        {18, 29, 30, 24}, {19, 31, 25}, {26, 23, 20, 25}, {21, 22, 33, 27}, {22, 23, 34, 33}, {23, 26, 36, 34},
        {24, 30, 35, 31}, {25, 31, 41, 32}, {26, 32, 42, 36}, {28, 38, 39, 29}, {29, 39, 40, 30}, {30, 40, 45, 35},
        {31, 35, 46, 41}, {32, 41, 47, 42}, {33, 34, 43, 37}, {34, 36, 44, 43}, {35, 45, 49, 46}, {36, 42, 48, 44},
        {41, 46, 50, 47}, {42, 47, 51, 48}, {46, 49, 52, 50}};
    return d;
}

// The four dislocations of fourDislocations(). With no corner wider than the quad limit before the
// averaging, none of the glides that would bring two of them together passes: one turn parts one pair;
// the others part only after two or three turns, none of which gains alone. Where the faces stay as they
// are, those sequences are taken too and no pair is left; without, two. Neither changes the
// irregularity. Where wide corners are allowed (the faces stay or are smoothed on the surface) and the
// faces are flat, the cells a glide shears are judged as averaged: two of the dislocations glide together
// and cancel, and the other two are left apart. Folded along the row by more than a lattice step may turn
// (latticeMaxTurn, 30 degrees), the faces across the fold are judged as they stand again; by less, still
// as averaged. The outer ring lies on a cut, as a region's does.
TEST(QuadTopology, IrregularNeighboursArePartedBySequencesWhereFacesStay)
{
    const FourDislocations d = fourDislocations();
    const auto& points = d.points;
    const auto& polygons = d.polygons;
    std::vector<Eigen::Vector3f> positions, normals;
    for (const auto& p : points) {
        positions.emplace_back(p[0], p[1], 0.f);
        normals.push_back(Eigen::Vector3f::UnitZ());
    }
    std::vector<uint8_t> cut(positions.size(), 0);
    for (const auto& e : borderOf(polygons))
        cut[e.first] = cut[e.second] = 1;
    ASSERT_EQ(irregularCount(polygons), 4u);
    ASSERT_EQ(irregularPairs(polygons), 3u);
    struct Case
    {
        const char* name;
        bool wide, partPairs;
        float bend; // degrees between the normals on either side of the row
        size_t irregular, pairs;
    };
    const Case cases[] = {{"no wide corners, faces split later", false, false, 0.f, 4, 2},
                          {"no wide corners, faces stay", false, true, 0.f, 4, 0},
                          {"wide corners, faces split later", true, false, 0.f, 2, 0},
                          {"wide corners, faces stay", true, true, 0.f, 2, 0},
                          {"wide corners, faces stay, bent within a step's turn", true, true, 28.f, 2, 0},
                          {"wide corners, faces stay, bent beyond a step's turn", true, true, 32.f, 4, 1},
                          {"wide corners, faces split later, bent beyond a step's turn", true, false, 32.f, 4, 2}};
    ASSERT_NEAR(latticeMaxTurn(), 30.f * float(M_PI) / 180.f, 1e-6f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Folded along the line through the row (x = y): the normals on either side turn half the bend
        // each way about it.
        std::vector<Eigen::Vector3f> bent(normals.size());
        const Eigen::Vector3f axis = Eigen::Vector3f(1.f, 1.f, 0.f).normalized();
        for (size_t v = 0; v < bent.size(); ++v) {
            const float side = positions[v].y() > positions[v].x() ? 0.5f : -0.5f;
            bent[v] = Eigen::AngleAxisf(side * c.bend * float(M_PI) / 180.f, axis) * normals[v];
        }
        auto faces = polygons;
        auto moved = positions;
        rotateForValence(faces, moved, bent, cut, false, nullptr, c.wide, {}, cut, c.partPairs);
        EXPECT_EQ(irregularCount(faces), c.irregular);
        EXPECT_EQ(irregularPairs(faces), c.pairs);
        EXPECT_EQ(borderOf(faces), borderOf(polygons));
        const testmesh::Topology topology(faces);
        EXPECT_TRUE(topology.edgeManifold());
        EXPECT_TRUE(topology.consistentlyOriented());
    }
}

// The same part as a lattice graph, extracted as quad-dominant faces without smoothing: the turns glide
// dislocations through cells that they leave sheared until averaged, and the faces keep those averaged
// positions (no surface search follows), so no corner comes out wider than the quad limit the turns keep
// relaxed faces to (145 degrees); left where they stood, a sheared cell kept a corner of 169.
TEST(FaceExtraction, QuadDominantFacesWithoutSmoothingKeepTheTurnsAveragedCorners)
{
    const FourDislocations d = fourDislocations();
    Grid g(0);
    g.points.clear();
    g.normals.clear();
    g.border.clear();
    for (const auto& p : d.points) {
        g.points.emplace_back(p[0], p[1], 0.f);
        g.normals.push_back(Eigen::Vector3f::UnitZ());
        g.border.push_back(0);
    }
    g.edges.assign(g.points.size(), {});
    std::set<std::pair<uint32_t, uint32_t>> linked;
    for (const auto& f : d.polygons)
        for (size_t c = 0; c < f.size(); ++c) {
            const uint32_t a = f[c], b = f[(c + 1) % f.size()];
            if (linked.insert({std::min(a, b), std::max(a, b)}).second)
                g.link(a, b);
        }
    for (const auto& e : borderOf(d.polygons))
        g.border[e.first] = g.border[e.second] = 1;
    MatrixXf O;
    const auto faces = g.quads(O, false, 0);
    ASSERT_LT(irregularCount(faces), irregularCount(d.polygons));
    EXPECT_EQ(foldedQuads(O, faces), 0u);
    for (const auto& f : faces)
        for (size_t c = 0; c < f.size(); ++c) {
            const Eigen::Vector3f p = O.col(f[c]);
            const Eigen::Vector3f u = Eigen::Vector3f(O.col(f[(c + 1) % f.size()])) - p;
            const Eigen::Vector3f w = Eigen::Vector3f(O.col(f[(c + f.size() - 1) % f.size()])) - p;
            EXPECT_LT(std::acos(std::clamp(u.normalized().dot(w.normalized()), -1.f, 1.f)), 145.f * float(M_PI) / 180.f)
                << "corner at vertex " << f[c];
        }
}

// A side between two cells slipped onto the diagonal of one leaves a triangle beside a pentagon, with a
// valence 3 where the side was and a 5 at the diagonal's end. The pentagon is cut where the cut costs
// nothing (the 3 rising to 4 pays for a 4 rising to 5) and the faces are best shaped: the cell again and a
// triangle that the turns then merge with the other, leaving no irregular vertex. With the valence-3
// vertex held, every cut adds irregularity and the pentagon stays.
TEST(QuadTopology, PentagonsAreCutWhereTheCutCostsNothing)
{
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "free");
        ScrambledGrid grid(6, 0);
        const auto at = [](int i, int j) { return uint32_t(j * 7 + i); };
        const size_t left = 2 * 6 + 1, right = 2 * 6 + 2; // cells (1, 2) and (2, 2)
        const std::vector<uint32_t> cell = grid.faces[right];
        grid.faces[left] = {at(1, 2), at(2, 3), at(1, 3)};
        grid.faces[right] = {at(1, 2), at(2, 2), at(3, 2), at(3, 3), at(2, 3)};
        ASSERT_EQ(innerValences(grid.faces).at(at(2, 2)), 3u);
        ASSERT_EQ(irregularCount(grid.faces), 2u);
        if (held)
            grid.fixed[at(2, 2)] = 1;
        auto faces = grid.faces;
        const size_t cut = splitPentagons(faces, grid.positions, grid.fixed);
        if (held) {
            EXPECT_EQ(cut, 0u);
            EXPECT_EQ(faces, grid.faces);
            continue;
        }
        EXPECT_EQ(cut, 1u);
        ASSERT_EQ(faces.size(), grid.faces.size() + 1);
        EXPECT_EQ(std::set<uint32_t>(faces[right].begin(), faces[right].end()), std::set<uint32_t>(cell.begin(), cell.end()));
        EXPECT_EQ(faces.back(), (std::vector<uint32_t>{at(2, 3), at(1, 2), at(2, 2)}));
        const testmesh::Topology topology(faces);
        EXPECT_TRUE(topology.edgeManifold());
        EXPECT_TRUE(topology.consistentlyOriented());
        EXPECT_EQ(borderOf(faces), borderOf(grid.faces));
        EXPECT_EQ(innerValences(faces).at(at(2, 2)), 4u);
        EXPECT_EQ(irregularCount(faces), 2u);
        auto positions = grid.positions;
        rotateForValence(faces, positions, grid.normals, grid.fixed, true, nullptr, true);
        EXPECT_EQ(irregularCount(faces), 0u);
        EXPECT_EQ(faces.size(), 36u);
    }
}

// Quad-dominant faces end as quads and triangles, and a cut made after the turns keeps whatever it adds:
// wide faces are cut ahead of them, at the cut that adds least. A pentagon whose every cut adds
// irregularity (its valence-3 corner held, whose edges stay), which the free cuts leave, is cut all the
// same; a hexagon of two grid cells that lost their shared side gets that side back, the grid whole
// again. A square with a lattice point on two neighbouring sides has no well-shaped diagonal: it stays,
// started at the first of the alternate corners that hold those points, where a centre's spokes then
// make them regular.
TEST(QuadTopology, WideFacesAreCutAtTheLeastCost)
{
    struct Case
    {
        const char* name;
        int kind; // 0: held pentagon, 1: hexagon of two cells, 2: square with two side points
    };
    const Case cases[] = {{"held pentagon", 0}, {"hexagon of two cells", 1}, {"square with side points", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScrambledGrid grid(6, 0);
        const auto at = [](int i, int j) { return uint32_t(j * 7 + i); };
        std::vector<std::vector<uint32_t>> faces;
        std::vector<Eigen::Vector3f> positions = grid.positions;
        std::vector<uint8_t> fixed = grid.fixed;
        if (c.kind == 0) {
            faces = grid.faces;
            faces[2 * 6 + 1] = {at(1, 2), at(2, 3), at(1, 3)};
            faces[2 * 6 + 2] = {at(1, 2), at(2, 2), at(3, 2), at(3, 3), at(2, 3)};
            fixed[at(2, 2)] = 1;
            // Its corner there bent off straight, so that a cut beside it leaves a well-shaped quad.
            positions[at(2, 2)].y() = 1.7f;
            auto free = faces;
            ASSERT_EQ(splitPentagons(free, positions, fixed), 0u);
        } else if (c.kind == 1) {
            faces = grid.faces;
            // Cells (2, 2) and (3, 2) without the side between them.
            faces[2 * 6 + 2] = {at(2, 2), at(3, 2), at(4, 2), at(4, 3), at(3, 3), at(2, 3)};
            faces.erase(faces.begin() + 2 * 6 + 3);
            ASSERT_EQ(irregularCount(faces), 2u);
        } else {
            // A square of side 2 (corners a, b, e, d) with points m on side ab and n on side da, each
            // with a row of quads outside it: m and n inside the surface with three edges.
            positions = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 1, 0},
                         {0, -1, 0}, {1, -1, 0}, {2, -1, 0}, {-1, 0, 0}, {-1, 1, 0}, {-1, 2, 0}};
            fixed.assign(positions.size(), 0);
            faces = {{0, 1, 2, 3, 4, 5}, {6, 7, 1, 0}, {7, 8, 2, 1}, {9, 0, 5, 10}, {10, 5, 4, 11}};
            ASSERT_EQ(innerValences(faces).at(1), 3u);
            ASSERT_EQ(innerValences(faces).at(5), 3u);
        }
        const auto before = faces;
        const size_t cut = cutWideFaces(faces, positions, fixed);
        const testmesh::Topology topology(faces);
        EXPECT_TRUE(topology.edgeManifold());
        EXPECT_TRUE(topology.consistentlyOriented());
        EXPECT_EQ(borderOf(faces), borderOf(before));
        if (c.kind == 2) {
            EXPECT_EQ(cut, 0u);
            EXPECT_EQ(faces[0], (std::vector<uint32_t>{1, 2, 3, 4, 5, 0}));
            continue;
        }
        EXPECT_EQ(cut, 1u);
        for (const auto& p : faces)
            EXPECT_LE(p.size(), 4u);
        if (c.kind == 0) {
            EXPECT_EQ(faces.size(), before.size() + 1);
            // The one well-shaped cut that leaves the held vertex's edges: two more of valence 5.
            EXPECT_EQ(faces.back(), (std::vector<uint32_t>{at(3, 2), at(3, 3), at(2, 3)}));
            EXPECT_EQ(irregularCount(faces), 4u);
        } else {
            EXPECT_EQ(faces.size(), grid.faces.size());
            EXPECT_EQ(irregularCount(faces), 0u);
        }
    }
}

// A lattice edge lost between two quads leaves a hexagon, which quad-dominant faces would fill with three
// quads around a centre of valence 3, each spoke raising a corner to 5. Cut before the turns along the
// diagonal that adds least, it gets the edge back and the patch is the clean grid.
TEST(FaceExtraction, QuadDominantLostEdgeIsCutBack)
{
    for (bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "edge lost" : "clean grid");
        Grid grid(4);
        if (lost)
            grid.unlink(grid.at(2, 1), grid.at(2, 2));
        MatrixXf O;
        const auto faces = grid.quads(O, false);
        EXPECT_EQ(faces.size(), 16u);
        for (const auto& p : faces)
            EXPECT_EQ(p.size(), 4u);
        EXPECT_EQ(irregularCount(faces), 0u);
    }
}

// Sides turned one after another along a diagonal of the grid, each onto the other diagonal of its pair
// of cells, leave a dislocation at each end of the run, as far apart as the run is long: the turns glide
// them together and cancel them, the longer runs taking sequences of up to six turns.
TEST(QuadTopology, DislocationsAFewGlidesApartCancel)
{
    for (int run = 1; run <= 6; ++run)
        for (bool wide : {false, true}) {
            SCOPED_TRACE(testing::Message() << run << " turned sides" << (wide ? ", wide corners" : ""));
            const int w = 12;
            ScrambledGrid grid(w, 0);
            ASSERT_TRUE(grid.turnDiagonalRun(w, run));
            ASSERT_TRUE(testmesh::Topology(grid.faces).consistentlyOriented());
            const size_t scrambled = irregularCount(grid.faces);
            ASSERT_GT(scrambled, 0u);
            auto faces = grid.faces;
            auto positions = grid.positions;
            rotateForValence(faces, positions, grid.normals, grid.fixed, true, nullptr, wide);
            EXPECT_EQ(faces.size(), grid.faces.size());
            const testmesh::Topology topology(faces);
            EXPECT_TRUE(topology.edgeManifold());
            EXPECT_TRUE(topology.consistentlyOriented());
            EXPECT_EQ(borderOf(faces), borderOf(grid.faces));
            EXPECT_EQ(irregularCount(faces), 0u) << "of " << scrambled;
        }
}

// Faces the turns leave alone: a grid without dislocations, larger faces, mismatched and stray inputs.
TEST(QuadTopology, NothingToGainLeavesTheFaces)
{
    const ScrambledGrid regular(6, 0);
    auto faces = regular.faces;
    auto positions = regular.positions;
    EXPECT_EQ(rotateForValence(faces, positions, regular.normals, regular.fixed, true), 0u);
    EXPECT_EQ(faces, regular.faces);
    EXPECT_EQ(positions, regular.positions);
    // A pentagon beside a quad is not turned, whatever the valences.
    std::vector<std::vector<uint32_t>> pentagon = {{0, 1, 2, 3, 4}, {1, 5, 6, 2}};
    std::vector<Eigen::Vector3f> points = {{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {1.f, 1.f, 0.f}, {0.5f, 1.5f, 0.f},
                                           {0.f, 1.f, 0.f}, {2.f, 0.f, 0.f}, {2.f, 1.f, 0.f}};
    const std::vector<Eigen::Vector3f> up(points.size(), Eigen::Vector3f::UnitZ());
    const auto before = pentagon;
    EXPECT_EQ(rotateForValence(pentagon, points, up, std::vector<uint8_t>(points.size(), 0), true), 0u);
    EXPECT_EQ(pentagon, before);
    EXPECT_EQ(rotateForValence(pentagon, points, up, std::vector<uint8_t>(2, 0), true), 0u);
    // A corner past the vertices, or a face of two corners, is refused or left alone, not read.
    std::vector<std::vector<uint32_t>> stray = {{0, 1, 2, 7}, {0, 2, 4}};
    const auto strayBefore = stray;
    EXPECT_EQ(rotateForValence(stray, points, up, std::vector<uint8_t>(points.size(), 0), true), 0u);
    EXPECT_EQ(stray, strayBefore);
    // The face of two corners stays as it is; the two flat triangles beside it merge into the square
    // they cover, which leaves the border corner at 2 (a right angle) with the one face it asks.
    std::vector<std::vector<uint32_t>> sliver = {{0, 1}, {0, 1, 2}, {0, 2, 4}};
    rotateForValence(sliver, points, up, std::vector<uint8_t>(points.size(), 0), true);
    EXPECT_EQ(sliver, (std::vector<std::vector<uint32_t>>{{0, 1}, {0, 1, 2, 4}}));
}

// A 4 x 4 grid of unit quads whose lattice point at (i, j) is split in two, a squeezed-in quad between
// the halves a (left) and c (right), as an extraction leaves where a dislocation runs into another:
// valences 3 at a and c, 5 above and below, four neighbouring pairs. The grid bends along x = 2 by
// `bend` (z = bend |x - 2|). The quads as an output mesh holds them, and the vertices.
struct SqueezedQuadMesh
{
    std::vector<double> vertices;
    std::vector<std::array<int, 4>> quads;
    int a = 0, c = 0;

    SqueezedQuadMesh(int i, int j, float bend)
    {
        const int w = 4;
        auto at = [&](int x, int y) { return y * (w + 1) + x; };
        auto point = [&](double x, double y) {
            vertices.insert(vertices.end(), {x, y, double(bend) * std::abs(x - 2.0)});
        };
        for (int y = 0; y <= w; ++y)
            for (int x = 0; x <= w; ++x)
                point(x, y);
        const int p = at(i, j);
        // The point's own entry becomes a; c is added.
        a = p;
        vertices[size_t(a) * 3] -= 0.3;
        vertices[size_t(a) * 3 + 2] = double(bend) * std::abs(vertices[size_t(a) * 3] - 2.0);
        c = int(vertices.size() / 3);
        point(i + 0.3, j);
        for (int y = 0; y < w; ++y)
            for (int x = 0; x < w; ++x) {
                std::array<int, 4> q = {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)};
                // The quads right of the point take c instead.
                for (int& v : q)
                    if (v == p && x + 1 > i)
                        v = c;
                quads.push_back(q);
            }
        quads.push_back({a, at(i, j - 1), c, at(i, j + 1)});
    }

    std::vector<std::vector<uint32_t>> polygons() const
    {
        std::vector<std::vector<uint32_t>> out;
        for (const auto& q : quads)
            out.push_back({uint32_t(q[0]), uint32_t(q[1]), uint32_t(q[2]), uint32_t(q[3])});
        return out;
    }
};

// On a finished quad mesh the squeezed-in quad collapses along its valence-3 diagonal where the grid is
// flat, leaving the plain grid: no irregular vertex, no pair, one quad fewer, the merged vertex at the
// halves' midpoint and the other one used by no quad. Across a right-angled bend the midpoint is a poor
// guess of the surface, and next to the border the corners above or below lie on it: there the quads
// stay as they are, pairs and all.
TEST(QuadTopology, SqueezedQuadOfAQuadMeshCollapsesWhereFlatAndStaysElsewhere)
{
    struct Case
    {
        const char* name;
        int i, j;
        float bend;
        bool collapses;
    };
    const Case cases[] = {{"flat", 2, 2, 0.f, true},
                          {"across a right-angled bend", 2, 2, 1.f, false},
                          {"beside the border", 2, 1, 0.f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SqueezedQuadMesh mesh(c.i, c.j, c.bend);
        const auto polygons = mesh.polygons();
        ASSERT_TRUE(testmesh::Topology(polygons).edgeManifold());
        ASSERT_TRUE(testmesh::Topology(polygons).consistentlyOriented());
        const size_t pairsBefore = irregularPairs(polygons);
        ASSERT_GT(pairsBefore, 0u);
        auto vertices = mesh.vertices;
        auto quads = mesh.quads;
        const ZpQuadValenceReport report = mendQuadValences(vertices, quads);
        ASSERT_EQ(vertices.size(), mesh.vertices.size());
        if (!c.collapses) {
            EXPECT_EQ(report.collapsed, 0u);
            EXPECT_EQ(report.turns, 0u);
            EXPECT_EQ(quads, mesh.quads);
            EXPECT_EQ(vertices, mesh.vertices);
            continue;
        }
        EXPECT_EQ(report.collapsed, 1u);
        ASSERT_EQ(quads.size(), mesh.quads.size() - 1);
        std::vector<std::vector<uint32_t>> after;
        for (const auto& q : quads)
            after.push_back({uint32_t(q[0]), uint32_t(q[1]), uint32_t(q[2]), uint32_t(q[3])});
        const testmesh::Topology topology(after);
        EXPECT_TRUE(topology.edgeManifold());
        EXPECT_TRUE(topology.vertexManifold());
        EXPECT_TRUE(topology.consistentlyOriented());
        EXPECT_EQ(irregularCount(after), 0u);
        EXPECT_EQ(irregularPairs(after), 0u);
        size_t usesA = 0, usesC = 0;
        for (const auto& q : quads)
            for (int v : q) {
                usesA += v == mesh.a;
                usesC += v == mesh.c;
            }
        // One of the halves carries the merged vertex, at the lattice point; the other is left over.
        const int merged = usesA > 0 ? mesh.a : mesh.c;
        EXPECT_EQ(usesA > 0 ? usesC : usesA, 0u);
        EXPECT_EQ(usesA + usesC, 4u);
        for (size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(vertices[size_t(merged) * 3 + k], k == 0 ? c.i : k == 1 ? c.j : 0.0, 1e-6);
    }
    // A quad naming a vertex twice or one past the vertices leaves the mesh as it is.
    SqueezedQuadMesh mesh(2, 2, 0.f);
    for (const std::array<int, 4> stray : {std::array<int, 4>{0, 1, 1, 5}, std::array<int, 4>{0, 1, 6, 99}}) {
        auto vertices = mesh.vertices;
        auto quads = mesh.quads;
        quads.push_back(stray);
        const auto before = quads;
        const ZpQuadValenceReport report = mendQuadValences(vertices, quads);
        EXPECT_EQ(report.collapsed + report.turns, 0u);
        EXPECT_EQ(quads, before);
        EXPECT_EQ(vertices, mesh.vertices);
    }
}

// Irregular vertices of faces: inside, a valence other than 4; on a border, a number of faces other than
// the right angles that fit in the vertex's angle (at least one).
size_t irregularWithBorder(const std::vector<std::vector<uint32_t>>& faces, const std::vector<Eigen::Vector3f>& positions)
{
    const testmesh::Topology topology(faces);
    std::set<uint32_t> open;
    for (const auto& [e, uses] : topology.edgeUse)
        if (uses == 1)
            open.insert({e.first, e.second});
    size_t irregular = irregularCount(faces);
    for (uint32_t v : open) {
        float angle = 0.f;
        for (const auto& [previous, next] : topology.corners.at(v)) {
            const Eigen::Vector3f u = positions[previous] - positions[v], w = positions[next] - positions[v];
            angle += std::acos(std::clamp(u.normalized().dot(w.normalized()), -1.f, 1.f));
        }
        const long asked = std::max(1L, std::lround(angle / (0.5f * float(M_PI))));
        irregular += long(topology.corners.at(v).size()) != asked;
    }
    return irregular;
}

// Irregular vertices once every face is split into quads around its centre, as pure quads are: inside,
// a valence other than 4; on a border, a number of faces other than the right angles that fit in the
// vertex's angle (at least one). A pentagon with one of `sidePoints` is split as the quad it is, that
// point the midpoint of its side.
size_t irregularAfterPureSplit(std::vector<std::vector<uint32_t>> polygons, std::vector<Eigen::Vector3f> positions,
                               const std::vector<uint32_t>& sidePoints = {})
{
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> midpoints;
    auto midpointOf = [&](uint32_t a, uint32_t b) {
        const auto key = std::make_pair(std::min(a, b), std::max(a, b));
        const auto it = midpoints.find(key);
        if (it != midpoints.end())
            return it->second;
        positions.push_back(0.5f * (positions[a] + positions[b]));
        return midpoints[key] = uint32_t(positions.size() - 1);
    };
    for (auto& p : polygons) {
        for (size_t i = 0; i < p.size() && p.size() == 5; ++i) {
            if (std::find(sidePoints.begin(), sidePoints.end(), p[i]) == sidePoints.end())
                continue;
            const uint32_t a = p[(i + 4) % 5], b = p[(i + 1) % 5];
            midpoints[{std::min(a, b), std::max(a, b)}] = p[i];
            p.erase(p.begin() + long(i));
        }
    }
    std::vector<std::vector<uint32_t>> quads;
    for (const auto& p : polygons) {
        Eigen::Vector3f centre = Eigen::Vector3f::Zero();
        for (uint32_t v : p)
            centre += positions[v] / float(p.size());
        positions.push_back(centre);
        const uint32_t c = uint32_t(positions.size() - 1);
        const size_t k = p.size();
        for (size_t i = 0; i < k; ++i)
            quads.push_back({p[i], midpointOf(p[i], p[(i + 1) % k]), c, midpointOf(p[(i + k - 1) % k], p[i])});
    }
    return irregularWithBorder(quads, positions);
}

// A patch corner whose lattice point beside it on one side went missing: a triangle cuts the corner and a
// quad twice as long runs along that side, so the corner has two faces where its right angle asks one and
// the triangle's centre has valence 3 once split. The side gets its point back where the edge from the
// triangle's inner corner meets it square (kept to the side's middle third) and the pair becomes two
// quads: no irregular vertex left. Not where a quad would get a corner beyond the limits the turns keep
// quads to (145 and 35 degrees: the inner corner raised by h gives 90 + atan(h) and 90 - atan(h)), nor
// where the inner corner is held on a crease.
TEST(QuadTopology, BorderSideGetsBackThePointATriangleCutOut)
{
    const float limit = 55.f * float(M_PI) / 180.f;
    struct Case
    {
        const char* name;
        Eigen::Vector3f inner;
        bool held;
        bool taken;
        float splitAt; // x of the new border vertex
    };
    const Case cases[] = {
        {"square", {1.f, 1.f, 0.f}, false, true, 1.f},
        {"inner corner over the side's middle third", {1.2f, 1.f, 0.f}, false, true, 1.2f},
        {"inner corner past the side's middle third", {1.6f, 1.f, 0.f}, false, true, 4.f / 3.f},
        {"widest corner just within the limit", {1.f, 1.f + std::tan(limit - 0.05f), 0.f}, false, true, 1.f},
        {"widest corner just beyond the limit", {1.f, 1.f + std::tan(limit + 0.05f), 0.f}, false, false, 0.f},
        {"inner corner held", {1.f, 1.f, 0.f}, true, false, 0.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Columns x = 0..3, rows y = 0, 1, 4; the point (1, 0) missing, (1, 1) moved to c.inner.
        std::vector<Eigen::Vector3f> positions;
        const float rows[] = {0.f, 1.f, 4.f};
        for (float y : rows)
            for (int i = 0; i <= 3; ++i)
                positions.emplace_back(float(i), y, 0.f);
        const auto at = [](int i, int j) { return uint32_t(j * 4 + i); };
        positions[at(1, 1)] = c.inner;
        std::vector<std::vector<uint32_t>> faces = {
            {at(0, 0), at(1, 1), at(0, 1)},           // the triangle at the corner
            {at(0, 0), at(2, 0), at(2, 1), at(1, 1)}, // the long quad beside it
            {at(2, 0), at(3, 0), at(3, 1), at(2, 1)},
        };
        for (int i = 0; i < 3; ++i)
            faces.push_back({at(i, 1), at(i + 1, 1), at(i + 1, 2), at(i, 2)});
        std::vector<Eigen::Vector3f> normals(positions.size(), Eigen::Vector3f::UnitZ());
        std::vector<uint8_t> fixed(positions.size(), 1);
        fixed[at(1, 1)] = c.held;
        fixed[at(2, 1)] = 0;
        ASSERT_EQ(irregularAfterPureSplit(faces, positions), 2u);
        const auto before = faces;
        const size_t vertices = positions.size();
        const size_t taken = splitBorderSidesAtTriangles(faces, positions, normals, fixed);
        if (!c.taken) {
            EXPECT_EQ(taken, 0u);
            EXPECT_EQ(faces, before);
            EXPECT_EQ(positions.size(), vertices);
            continue;
        }
        ASSERT_EQ(taken, 1u);
        ASSERT_EQ(positions.size(), vertices + 1);
        ASSERT_EQ(normals.size(), positions.size());
        ASSERT_EQ(fixed.size(), positions.size());
        const uint32_t m = uint32_t(vertices);
        EXPECT_NEAR((positions[m] - Eigen::Vector3f(c.splitAt, 0.f, 0.f)).norm(), 0.f, 1e-5f);
        EXPECT_EQ(fixed[m], 1u);
        EXPECT_EQ(faces[0], (std::vector<uint32_t>{at(0, 0), m, at(1, 1), at(0, 1)}));
        EXPECT_EQ(faces[1], (std::vector<uint32_t>{m, at(2, 0), at(2, 1), at(1, 1)}));
        const testmesh::Topology topology(faces);
        EXPECT_TRUE(topology.edgeManifold());
        EXPECT_TRUE(topology.consistentlyOriented());
        EXPECT_EQ(irregularAfterPureSplit(faces, positions), 0u);
    }
    // The vertex with a face too many must be on a plain border: inside, a triangle is left to the
    // other mends.
    std::vector<std::vector<uint32_t>> lone = {{0, 1, 2}};
    std::vector<Eigen::Vector3f> points = {{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {0.f, 1.f, 0.f}};
    std::vector<Eigen::Vector3f> up(points.size(), Eigen::Vector3f::UnitZ());
    std::vector<uint8_t> held(points.size(), 0);
    EXPECT_EQ(splitBorderSidesAtTriangles(lone, points, up, held), 0u);
    EXPECT_EQ(points.size(), 3u);
}

// A triangle that cuts a patch corner between two border points, one of which has a face too many and the
// other, on a straight border, only the triangle and the quad across their shared edge: the pair covers a
// quad with that point on its side. It becomes the pentagon, split later as that quad with the point as its
// side's midpoint: no irregular vertex left and the point where it was. Not where the point's angle asks
// one face (under 135 degrees: the point moved in by d has 2 atan(1 / d)), nor where a quad of the split
// would get a corner beyond the quad limits (145 and 35 degrees: the point at height 1 - tan(e) / 2 gives
// 90 + e and 90 - e at it).
TEST(QuadTopology, TriangleAtACornerMergesOverItsBorderPoint)
{
    const float degree = float(M_PI) / 180.f;
    struct Case
    {
        const char* name;
        Eigen::Vector3f point;
        bool taken;
    };
    const Case cases[] = {
        {"straight border point", {0.f, 1.f, 0.f}, true},
        {"point's angle asks two faces", {std::tan((22.5f - 3.f) * degree), 1.f, 0.f}, true},
        {"point's angle asks one face", {std::tan((22.5f + 3.f) * degree), 1.f, 0.f}, false},
        {"widest corner just within the limit", {0.f, 1.f - 0.5f * std::tan(50.f * degree), 0.f}, true},
        {"widest corner just beyond the limit", {0.f, 1.f - 0.5f * std::tan(60.f * degree), 0.f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Columns x = 0..2, rows y = 0, 2, 3; the border point between (0, 0) and (0, 2).
        std::vector<Eigen::Vector3f> positions;
        for (float y : {0.f, 2.f, 3.f})
            for (int i = 0; i <= 2; ++i)
                positions.emplace_back(float(i), y, 0.f);
        const auto at = [](int i, int j) { return uint32_t(j * 3 + i); };
        positions.push_back(c.point);
        const uint32_t point = uint32_t(positions.size() - 1);
        std::vector<std::vector<uint32_t>> faces = {
            {at(0, 0), at(1, 0), point},           // the triangle at the corner
            {point, at(1, 0), at(1, 1), at(0, 1)}, // the quad across its inner edge
            {at(1, 0), at(2, 0), at(2, 1), at(1, 1)},
            {at(0, 1), at(1, 1), at(1, 2), at(0, 2)},
            {at(1, 1), at(2, 1), at(2, 2), at(1, 2)},
        };
        const size_t irregular = irregularAfterPureSplit(faces, positions);
        const auto before = faces;
        std::vector<uint32_t> points;
        const size_t taken = mergeTrianglesAtBorderPoints(faces, positions, points);
        if (!c.taken) {
            EXPECT_EQ(taken, 0u);
            EXPECT_EQ(faces, before);
            EXPECT_TRUE(points.empty());
            continue;
        }
        ASSERT_EQ(irregular, 2u);
        ASSERT_EQ(taken, 1u);
        EXPECT_EQ(points, std::vector<uint32_t>{point});
        ASSERT_EQ(faces.size(), before.size() - 1);
        EXPECT_EQ(faces[0], (std::vector<uint32_t>{at(1, 0), at(1, 1), at(0, 1), point, at(0, 0)}));
        const testmesh::Topology topology(faces);
        EXPECT_TRUE(topology.edgeManifold());
        EXPECT_TRUE(topology.consistentlyOriented());
        EXPECT_EQ(borderOf(faces), borderOf(before));
        EXPECT_EQ(irregularAfterPureSplit(faces, positions, points), 0u);
        // Split round a centre of its own, the pentagon would leave two: that centre and the point with
        // the one face where its angle asks two.
        EXPECT_EQ(irregularAfterPureSplit(faces, positions), 2u);
    }
}

// A row that ends at a straight border: between the border (y = 0) and the top row (y = 2) a half row
// at y = 1 runs from the left side to x = 2, where a triangle on the border closes it; the border vertex
// beside the triangle, x = 3, has a face too many. No turn takes that pair of irregular vertices: the
// triangle slides two steps left, the half row's inner points merging into the border points below them,
// to the patch corner, where it merges over the side's border point (x = 0, y = 1). Not where a quad the
// slide changes gets a corner beyond the quad limits (145 degrees: the side's point at height h gives
// 90 + atan(h) at it in the quad that ends up beside the triangle), nor where a point of the half row is
// held. The same mirrored, the triangle then sliding right.
TEST(QuadTopology, TriangleEndingARowAtABorderSlidesToTheCorner)
{
    const float degree = float(M_PI) / 180.f;
    struct Case
    {
        const char* name;
        float side; // height of the left side's border point
        bool held;
        bool mirrored;
        bool taken;
    };
    const Case cases[] = {
        {"square lattice", 1.f, false, false, true},
        {"mirrored", 1.f, false, true, true},
        {"widest corner just within the limit", std::tan(52.f * degree), false, false, true},
        {"widest corner just beyond the limit", std::tan(58.f * degree), false, false, false},
        {"half row point held", 1.f, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // b0..b4 on the border, h0 (on the left side), h1 and h2 the half row, a0..a4 the top row.
        std::vector<Eigen::Vector3f> positions;
        for (int i = 0; i <= 4; ++i)
            positions.emplace_back(float(i), 0.f, 0.f);
        positions.emplace_back(0.f, c.side, 0.f);
        positions.emplace_back(1.f, 1.f, 0.f);
        positions.emplace_back(2.f, 1.f, 0.f);
        for (int i = 0; i <= 4; ++i)
            positions.emplace_back(float(i), 2.f, 0.f);
        const auto b = [](uint32_t i) { return i; };
        const auto h = [](uint32_t i) { return 5 + i; };
        const auto a = [](uint32_t i) { return 8 + i; };
        std::vector<std::vector<uint32_t>> faces = {
            {b(0), b(1), h(1), h(0)}, {b(1), b(2), h(2), h(1)}, {b(2), b(3), h(2)},
            {h(0), h(1), a(1), a(0)}, {h(1), h(2), a(2), a(1)}, {b(3), a(3), a(2), h(2)},
            {b(3), b(4), a(4), a(3)},
        };
        if (c.mirrored) {
            for (auto& p : positions)
                p.x() = 4.f - p.x();
            for (auto& f : faces)
                std::reverse(f.begin(), f.end());
        }
        std::vector<uint8_t> fixed(positions.size(), 1);
        fixed[h(1)] = c.held;
        fixed[h(2)] = 0;
        ASSERT_EQ(irregularAfterPureSplit(faces, positions), 2u);
        const auto before = faces;
        const size_t taken = slideBorderTrianglesToCorners(faces, positions, fixed);
        if (!c.taken) {
            EXPECT_EQ(taken, 0u);
            EXPECT_EQ(faces, before);
            continue;
        }
        ASSERT_EQ(taken, 1u);
        EXPECT_EQ(faces.size(), before.size() - 2);
        for (const auto& f : faces)
            for (uint32_t v : f)
                EXPECT_TRUE(v != h(1) && v != h(2));
        EXPECT_EQ(borderOf(faces), borderOf(before));
        const testmesh::Topology topology(faces);
        EXPECT_TRUE(topology.edgeManifold());
        EXPECT_TRUE(topology.consistentlyOriented());
        // At the corner, still the pair; the merge there leaves none.
        EXPECT_EQ(irregularAfterPureSplit(faces, positions), 2u);
        std::vector<uint32_t> points;
        EXPECT_EQ(mergeTrianglesAtBorderPoints(faces, positions, points), 1u);
        EXPECT_EQ(points, std::vector<uint32_t>{h(0)});
        EXPECT_EQ(irregularAfterPureSplit(faces, positions, points), 0u);
    }
}

} // namespace

// Lattice points jittered alternately one way and the other (the pattern a field's rounding leaves
// between neighbouring points) come out of the smoothing close to the grid: averaging only the edge
// neighbours would move each point onto the others' opposite jitter and keep the pattern, flipped.
TEST(FaceExtraction, SmoothingDampsAnAlternatingJitter)
{
    Grid grid(10);
    for (int j = 1; j < grid.w; ++j)
        for (int i = 1; i < grid.w; ++i)
            grid.points[grid.at(i, j)] += Eigen::Vector3f((i + j) % 2 ? 0.1f : -0.1f, 0.f, 0.f);
    MatrixXf O;
    const auto polygons = grid.quads(O, false, 2);
    ASSERT_EQ(polygons.size(), size_t(100));
    float worst = 0.f;
    for (Eigen::Index v = 0; v < O.cols(); ++v) {
        const Eigen::Vector3f p = O.col(v);
        const Eigen::Vector3f nearest(std::round(p.x()), std::round(p.y()), 0.f);
        worst = std::max(worst, (p - nearest).norm());
    }
    EXPECT_LT(worst, 0.05f);
}

namespace {

// A patch of lattice points one unit apart on a cylinder of radius 4 about the y axis (arc length s
// around it, height t along it), the inner points jittered along the surface by up to a quarter step,
// the outer ring on the border; and a fine triangle mesh of a larger piece of the cylinder to smooth
// onto. On a cylinder the unjittered lattice is all squares.
struct CylinderPatch
{
    static constexpr float kRadius = 4.f;
    static constexpr int kWidth = 10;
    MatrixXf V, VN;
    MatrixXu F;
    std::vector<Eigen::Vector3f> points, normals;
    std::vector<uint8_t> border;

    static Eigen::Vector3f at(float s, float t)
    {
        return {kRadius * std::sin(s / kRadius), t, kRadius * std::cos(s / kRadius)};
    }

    CylinderPatch()
    {
        const int around = 240, along = 24;
        V.resize(3, (around + 1) * (along + 1));
        VN.resize(3, V.cols());
        for (int j = 0; j <= along; ++j)
            for (int i = 0; i <= around; ++i) {
                const Eigen::Vector3f p = at(-6.f + 12.f * float(i) / float(around), -6.f + 12.f * float(j) / float(along));
                V.col(j * (around + 1) + i) = p;
                VN.col(j * (around + 1) + i) = Eigen::Vector3f(p.x(), 0.f, p.z()).normalized();
            }
        F.resize(3, 2 * around * along);
        for (int j = 0; j < along; ++j)
            for (int i = 0; i < around; ++i) {
                const uint32_t a = uint32_t(j * (around + 1) + i), b = a + 1, c = b + uint32_t(around + 1), d = a + uint32_t(around + 1);
                F.col(2 * (j * around + i)) << a, b, c;
                F.col(2 * (j * around + i) + 1) << a, c, d;
            }
        const int h = kWidth / 2;
        for (int j = -h; j <= h; ++j)
            for (int i = -h; i <= h; ++i) {
                const bool outer = std::abs(i) == h || std::abs(j) == h;
                // A fixed scatter of offsets in [-0.25, 0.25] along both directions.
                const unsigned hash = unsigned((i + 7) * 73856093) ^ unsigned((j + 11) * 19349663);
                const float ds = outer ? 0.f : 0.25f * (float(hash % 1001) / 500.f - 1.f);
                const float dt = outer ? 0.f : 0.25f * (float((hash / 1001) % 1001) / 500.f - 1.f);
                points.push_back(at(float(i) + ds, float(j) + dt));
                normals.push_back(Eigen::Vector3f(points.back().x(), 0.f, points.back().z()).normalized());
                border.push_back(outer);
            }
    }
    uint32_t index(int i, int j) const { return uint32_t((j + kWidth / 2) * (kWidth + 1) + i + kWidth / 2); }

    // The faces of the lattice, smoothed onto the fine cylinder `smoothing` times.
    std::vector<std::vector<uint32_t>> extract(MatrixXf& O, std::set<uint32_t>& crease, bool pureQuad, int smoothing,
                                               const BVH& bvh) const
    {
        std::vector<std::vector<TaggedLink>> adj(points.size());
        O.resize(3, Eigen::Index(points.size()));
        MatrixXf N(3, Eigen::Index(points.size()));
        crease.clear();
        const int h = kWidth / 2;
        for (int j = -h; j <= h; ++j)
            for (int i = -h; i <= h; ++i) {
                const uint32_t v = index(i, j);
                O.col(v) = points[v];
                N.col(v) = normals[v];
                if (border[v])
                    crease.insert(v);
                for (const auto& [di, dj] : {std::make_pair(1, 0), std::make_pair(-1, 0), std::make_pair(0, 1), std::make_pair(0, -1)}) {
                    if (std::abs(i + di) > h || std::abs(j + dj) > h)
                        continue;
                    adj[v].emplace_back(index(i + di, j + dj));
                    if (border[v])
                        adj[v].back().flag = 2;
                }
            }
        MatrixXf Nf;
        MatrixXu faces;
        EXPECT_TRUE(extract_faces(adj, O, N, Nf, faces, 4, 1.f, crease, true, pureQuad, &bvh, smoothing));
        return polygonsFromFaces(faces);
    }
};

// Mean distance of the quads' corners from a right angle, in degrees.
double meanCornerError(const MatrixXf& O, const std::vector<std::vector<uint32_t>>& polygons)
{
    double sum = 0.0;
    size_t corners = 0;
    for (const auto& p : polygons) {
        if (p.size() != 4)
            continue;
        for (size_t k = 0; k < 4; ++k) {
            const Eigen::Vector3f a = O.col(p[k]), b = O.col(p[(k + 1) % 4]), d = O.col(p[(k + 3) % 4]);
            const float cosine = (b - a).normalized().dot((d - a).normalized());
            sum += std::abs(std::acos(std::clamp(cosine, -1.f, 1.f)) * 180.0 / M_PI - 90.0);
            ++corners;
        }
    }
    return corners ? sum / double(corners) : 0.0;
}

} // namespace

// A lattice jittered along a curved surface comes out of the smoothing close to squares, on the
// surface, inside the patch, with its border where it was: the smoothing evens out the jitter, it does
// not pull the patch off the reference or its rim.
TEST(FaceExtraction, SmoothingSquaresAJitteredLatticeOnACurvedSurface)
{
    const CylinderPatch patch;
    BVH bvh(&patch.F, &patch.V, &patch.VN, AABB(patch.V.rowwise().minCoeff(), patch.V.rowwise().maxCoeff()));
    bvh.build();
    // The fine cylinder lies inside the true one by at most the sag of its chords.
    const float sag = CylinderPatch::kRadius * (1.f - std::cos(0.5f * 12.f / 240.f / CylinderPatch::kRadius));
    for (bool pureQuad : {false, true}) {
        SCOPED_TRACE(pureQuad ? "pure quads" : "quad-dominant");
        MatrixXf before, after;
        std::set<uint32_t> creaseBefore, creaseAfter;
        const auto polygons = patch.extract(before, creaseBefore, pureQuad, 0, bvh);
        ASSERT_EQ(patch.extract(after, creaseAfter, pureQuad, 2, bvh), polygons);
        ASSERT_EQ(creaseAfter, creaseBefore);
        ASSERT_EQ(polygons.size(), pureQuad ? 400u : 100u);
        const double jittered = meanCornerError(before, polygons), smoothed = meanCornerError(after, polygons);
        EXPECT_GT(jittered, 8.0);
        EXPECT_LT(smoothed, 0.05 * jittered) << "from " << jittered << " degrees";
        // Edges that one face uses are the border: all their ends are held, and stay (the midpoints that
        // pure quads add there on the chords between the lattice's border points too).
        std::map<std::pair<uint32_t, uint32_t>, int> uses;
        for (const auto& p : polygons)
            for (size_t k = 0; k < p.size(); ++k)
                ++uses[{std::min(p[k], p[(k + 1) % p.size()]), std::max(p[k], p[(k + 1) % p.size()])}];
        size_t borderVertices = 0;
        for (const auto& [edge, count] : uses)
            if (count == 1)
                for (uint32_t v : {edge.first, edge.second}) {
                    EXPECT_TRUE(creaseAfter.count(v)) << "border vertex " << v << " not held";
                    EXPECT_EQ(Eigen::Vector3f(after.col(v)), Eigen::Vector3f(before.col(v))) << "border vertex " << v;
                    ++borderVertices;
                }
        EXPECT_EQ(borderVertices, 2 * (pureQuad ? 80u : 40u));
        // The rest on the surface and inside the patch.
        for (Eigen::Index v = 0; v < after.cols(); ++v) {
            if (creaseAfter.count(uint32_t(v)))
                continue;
            const Eigen::Vector3f p = after.col(v);
            const float fromAxis = std::hypot(p.x(), p.z());
            EXPECT_LE(fromAxis, CylinderPatch::kRadius + 1e-4f) << "vertex " << v;
            EXPECT_GE(fromAxis, CylinderPatch::kRadius - sag - 1e-4f) << "vertex " << v;
            const float s = CylinderPatch::kRadius * std::atan2(p.x(), p.z());
            EXPECT_LT(std::abs(s), 5.f + 1e-4f) << "vertex " << v;
            EXPECT_LT(std::abs(p.y()), 5.f + 1e-4f) << "vertex " << v;
        }
    }
}

// Lattices whose corner the field left with a triangle and a vertex with a face too many, or where a row
// ends at the border with a triangle beside such a vertex: the pure quads come out with no irregular
// vertex. The quad-dominant faces get the corner's border point back too, which leaves them all quads
// with no irregular vertex; the triangle of a row that ends on the border with a side of its own there
// (which only the pure quads' slide to a corner takes) stays.
TEST(FaceExtraction, PureQuadsMendTheTriangleAtAPatchCorner)
{
    struct Case
    {
        const char* name;
        std::function<void(Grid&)> change;
        long mixedTriangles; // left in the quad-dominant faces
    };
    const Case cases[] = {
        {"border point beside the corner missing",
         [](Grid& g) {
             g.isolate(g.at(1, 0));
             g.link(g.at(0, 0), g.at(2, 0));
             g.link(g.at(0, 0), g.at(1, 1));
         },
         0},
        {"first row but for its border point missing",
         [](Grid& g) {
             for (int i = 1; i <= g.w; ++i) {
                 g.isolate(g.at(i, 1));
                 g.link(g.at(i, 0), g.at(i, 2));
             }
             g.link(g.at(1, 0), g.at(0, 1));
         },
         1},
        {"half of the first row ending at the border away from the corner",
         [](Grid& g) {
             for (int i = 3; i <= g.w; ++i) {
                 g.isolate(g.at(i, 1));
                 g.link(g.at(i, 0), g.at(i, 2));
             }
             g.link(g.at(2, 1), g.at(3, 0));
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Grid g(4);
        c.change(g);
        MatrixXf O;
        const auto mixed = g.quads(O, false);
        EXPECT_EQ(std::count_if(mixed.begin(), mixed.end(), [](const auto& p) { return p.size() == 3; }),
                  c.mixedTriangles);
        if (c.mixedTriangles == 0) {
            std::vector<Eigen::Vector3f> mixedPositions;
            for (Eigen::Index v = 0; v < O.cols(); ++v)
                mixedPositions.push_back(O.col(v));
            for (const auto& p : mixed)
                EXPECT_EQ(p.size(), 4u);
            EXPECT_TRUE(testmesh::Topology(mixed).consistentlyOriented());
            EXPECT_EQ(foldedQuads(O, mixed), 0u);
            EXPECT_EQ(irregularWithBorder(mixed, mixedPositions), 0u);
        }
        const auto quads = g.quads(O, true);
        std::vector<Eigen::Vector3f> positions;
        for (Eigen::Index v = 0; v < O.cols(); ++v)
            positions.push_back(O.col(v));
        for (const auto& p : quads)
            EXPECT_EQ(p.size(), 4u);
        const testmesh::Topology topology(quads);
        EXPECT_TRUE(topology.edgeManifold());
        EXPECT_TRUE(topology.consistentlyOriented());
        EXPECT_EQ(foldedQuads(O, quads), 0u);
        EXPECT_EQ(irregularWithBorder(quads, positions), 0u);
    }
}

// A closed plate thinner than a lattice step, as the lattice leaves an ear: the four inner points of a
// 4 x 4 grid (its corners cut) on either side, 0.4 apart, and the eight points of its rim between them,
// each of which stands for both sides. A rim point's normal leans to the side where more of its members
// lay, here by more than the sides' own lean as seen from it (atan 0.2 = 11 degrees): projected plainly,
// its neighbours on both sides fell on one side of it, the fan crumpled, and the point came out split in
// two (or dropped, on a scan). Every point must stay once, in a closed, consistently oriented surface,
// whichever way the rim's normals lean.
TEST(FaceExtraction, RimOfAPlateThinnerThanAStepStaysClosed)
{
    struct Case
    {
        const char* name;
        float lean; // radians from the plate's plane, towards +z
    };
    const Case cases[] = {{"rim normals in the plate's plane", 0.f},
                          {"rim normals leaning to the upper side", 0.8f},
                          {"rim normals leaning to the lower side", -0.8f}};
    const float half = 0.2f;
    const std::array<std::array<int, 2>, 8> rim = {{{1, 0}, {2, 0}, {3, 1}, {3, 2}, {2, 3}, {1, 3}, {0, 2}, {0, 1}}};
    const std::array<std::array<int, 2>, 4> inner = {{{1, 1}, {2, 1}, {2, 2}, {1, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Eigen::Vector3f> points, normals;
        for (const auto& r : rim) {
            points.emplace_back(float(r[0]), float(r[1]), 0.f);
            const Eigen::Vector2f out = (Eigen::Vector2f(float(r[0]), float(r[1])) - Eigen::Vector2f(1.5f, 1.5f)).normalized();
            normals.emplace_back(std::cos(c.lean) * out.x(), std::cos(c.lean) * out.y(), std::sin(c.lean));
        }
        for (const float side : {1.f, -1.f})
            for (const auto& q : inner) {
                points.emplace_back(float(q[0]), float(q[1]), side * half);
                normals.emplace_back(0.f, 0.f, side);
            }
        std::vector<std::vector<TaggedLink>> adj(points.size());
        auto link = [&](uint32_t a, uint32_t b) {
            adj[a].emplace_back(b);
            adj[b].emplace_back(a);
        };
        for (uint32_t r = 0; r < 8; ++r)
            link(r, (r + 1) % 8);
        for (uint32_t side = 0; side < 2; ++side) {
            const uint32_t first = 8 + 4 * side;
            for (uint32_t q = 0; q < 4; ++q) {
                link(first + q, first + (q + 1) % 4);
                // Each inner point meets the rim points beside it in the grid.
                for (uint32_t r = 0; r < 8; ++r)
                    if (std::abs(rim[r][0] - inner[q][0]) + std::abs(rim[r][1] - inner[q][1]) == 1)
                        link(first + q, r);
            }
        }
        for (const bool pure : {false, true}) {
            SCOPED_TRACE(pure ? "pure quads" : "quad-dominant");
            std::vector<std::vector<TaggedLink>> graph = adj;
            MatrixXf O(3, Eigen::Index(points.size())), N(3, Eigen::Index(points.size())), Nf;
            for (size_t v = 0; v < points.size(); ++v) {
                O.col(Eigen::Index(v)) = points[v];
                N.col(Eigen::Index(v)) = normals[v];
            }
            MatrixXu F;
            std::set<uint32_t> crease;
            ASSERT_TRUE(extract_faces(graph, O, N, Nf, F, 4, 1.f, crease, true, pure, nullptr, 0));
            const auto polygons = polygonsFromFaces(F);
            std::set<uint32_t> used;
            for (const auto& p : polygons)
                used.insert(p.begin(), p.end());
            const testmesh::Topology topology(polygons);
            EXPECT_EQ(topology.borderEdges(), 0u) << "the rim is left open";
            EXPECT_TRUE(topology.edgeManifold());
            EXPECT_TRUE(topology.consistentlyOriented());
            // Without the split the faces' corners are the lattice points, each once: none dropped, none
            // copied for a second fan of its own.
            if (!pure) {
                std::set<uint32_t> all;
                for (uint32_t v = 0; v < uint32_t(points.size()); ++v)
                    all.insert(v);
                EXPECT_EQ(used, all);
            }
        }
    }
}


// Sides turned one after another along a diagonal of the grid leave a dislocation at each end of the run
// (as in DislocationsAFewGlidesApartCancel); here the lattice points inside are then averaged over their
// neighbours until the cells around the dislocations settle, as a smoothing leaves them. The glides back
// shear those cells again: after two turned sides a cell's corner comes out past straight as it
// stands, which on flat faces judged averaged is the same sheared cell as one just short of it, and
// the two dislocations cancel; as the faces stand (no wide corners) they stay. After three, the cells
// settle only when the averaging reaches further than a share of an edge, which it may on a flat surface
// where the moved vertices go back onto it after.
TEST(QuadTopology, SettledDislocationsGlideBackThroughCellsShearedPastStraight)
{
    struct Case
    {
        const char* name;
        int run;
        bool wide, projected;
        size_t irregular;
    };
    const Case cases[] = {{"two sides, wide corners", 2, true, false, 0},
                          {"two sides, as the faces stand", 2, false, false, 4},
                          {"three sides, averaging held near the tangent planes", 3, true, false, 4},
                          {"three sides, projected back onto the surface", 3, true, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int w = 10;
        ScrambledGrid grid(w, 0);
        ASSERT_TRUE(grid.turnDiagonalRun(w, c.run));
        auto positions = grid.positions;
        for (int step = 0; step < 40; ++step) {
            std::vector<Eigen::Vector3f> sum(positions.size(), Eigen::Vector3f::Zero());
            std::vector<int> count(positions.size(), 0);
            for (const auto& f : grid.faces)
                for (size_t k = 0; k < f.size(); ++k) {
                    sum[f[k]] += positions[f[(k + 1) % f.size()]];
                    ++count[f[k]];
                }
            for (size_t v = 0; v < positions.size(); ++v)
                if (!grid.fixed[v])
                    positions[v] = sum[v] / float(count[v]);
        }
        ASSERT_EQ(irregularCount(grid.faces), 4u);
        auto faces = grid.faces;
        rotateForValence(faces, positions, grid.normals, std::vector<uint8_t>(positions.size(), 0), true, nullptr, c.wide,
                         {}, {}, true, nullptr, c.projected);
        EXPECT_EQ(irregularCount(faces), c.irregular);
        EXPECT_EQ(irregularPairs(faces), c.irregular == 0 ? 0u : 2u);
        const testmesh::Topology topology(faces);
        EXPECT_TRUE(topology.edgeManifold());
        EXPECT_TRUE(topology.consistentlyOriented());
        EXPECT_EQ(borderOf(faces), borderOf(grid.faces));
    }
}
