// Subdivision engine: the numbering of every ordering on small hand-made meshes, Catmull-Clark positions
// against hand values, flat grids that keep their lattice over two large levels, borders and UV seams, the wire
// flags over two levels, hostile faces, and a property run on random meshes with seams that every ordering places
// the same points as the default one.
#include "subd/ZpSubD.h"

#include "common/ZpLogCapture.h"
#include "kernel/ZpFnv.h"
#include "kernel/ZpProgress.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

namespace {

using Corners = std::array<int, 4>;

struct Mesh
{
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<float, 2>> uvs;
    std::vector<std::vector<unsigned>> faceVertices;
    std::vector<std::vector<unsigned>> faceUVs; // empty: the same indices as the vertices
    std::vector<int> wires;                     // empty: every vertex 1
    std::vector<int> attributes;                // empty: 1
};

void fill(ZpSubD& engine, const Mesh& mesh)
{
    for (size_t i = 0; i < mesh.points.size(); ++i)
        engine.addVertex(mesh.points[i][0], mesh.points[i][1], mesh.points[i][2], mesh.wires.empty() ? 1 : mesh.wires[i]);
    if (mesh.uvs.empty())
        engine.addUV(0.0f, 0.0f);
    for (const auto& uv : mesh.uvs)
        engine.addUV(uv[0], uv[1]);
    for (size_t f = 0; f < mesh.faceVertices.size(); ++f) {
        const std::vector<unsigned>& v = mesh.faceVertices[f];
        std::vector<unsigned> t = mesh.faceUVs.empty() ? v : mesh.faceUVs[f];
        if (mesh.uvs.empty())
            t.assign(v.size(), 0);
        ASSERT_TRUE(engine.addFace(int(v.size()), v.data(), t.data(), mesh.attributes.empty() ? 1 : mesh.attributes[f]));
    }
}

Mesh quad()
{
    Mesh m;
    m.points = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    m.uvs = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    m.faceVertices = {{0, 1, 2, 3}};
    return m;
}

Mesh triangle()
{
    Mesh m;
    m.points = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
    m.uvs = {{0, 0}, {4, 0}, {0, 4}};
    m.faceVertices = {{0, 1, 2}};
    return m;
}

Mesh twoQuads()
{
    Mesh m;
    m.points = {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {0, 2, 0}, {2, 2, 0}, {4, 2, 0}};
    m.uvs = {{0, 0}, {2, 0}, {4, 0}, {0, 2}, {2, 2}, {4, 2}};
    m.faceVertices = {{0, 1, 4, 3}, {1, 2, 5, 4}};
    return m;
}

// Cube of side 2 around the origin, outward faces; `seams` gives every face its own four UVs.
Mesh cube(bool seams)
{
    Mesh m;
    for (int i = 0; i < 8; ++i)
        m.points.push_back({(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f});
    m.faceVertices = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    if (seams) {
        for (size_t f = 0; f < 6; ++f) {
            const float x = float(f) * 2.0f;
            const unsigned base = unsigned(m.uvs.size());
            m.uvs.push_back({x, 0});
            m.uvs.push_back({x + 1, 0});
            m.uvs.push_back({x + 1, 1});
            m.uvs.push_back({x, 1});
            m.faceUVs.push_back({base, base + 1, base + 2, base + 3});
        }
    }
    return m;
}

// (n + 1) x (n + 1) vertices over an n x n quad grid, vertex (i, j) at (i, j, 0) and UV (i, j).
Mesh grid(int n)
{
    Mesh m;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            m.points.push_back({float(i), float(j), 0.0f});
            m.uvs.push_back({float(i), float(j)});
        }
    const auto at = [n](int i, int j) { return unsigned(j * (n + 1) + i); };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            m.faceVertices.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
    return m;
}

std::vector<Corners> vertexCorners(const ZpSubD& e)
{
    std::vector<Corners> out;
    for (const ZpSubDFace& f : e.childFaces)
        out.push_back({f.vertices[0], f.vertices[1], f.vertices[2], f.vertices[3]});
    return out;
}

std::vector<Corners> uvCorners(const ZpSubD& e)
{
    std::vector<Corners> out;
    for (const ZpSubDFace& f : e.childFaces)
        out.push_back({f.uvs[0], f.uvs[1], f.uvs[2], f.uvs[3]});
    return out;
}

enum class Op { Default, DefaultNoUV, Mudbox, MudboxNoUV, ZBrush3, ZBrush3NoUV };

void run(ZpSubD& e, Op op, int smoothUV = 0, int keepMesh = 0, int keepUV = 0)
{
    switch (op) {
    case Op::Default: e.subdiv(smoothUV, keepMesh, keepUV); break;
    case Op::DefaultNoUV: e.subdivNoUV(keepMesh); break;
    case Op::Mudbox: e.subdivMUDBOX(smoothUV, keepMesh, keepUV); break;
    case Op::MudboxNoUV: e.subdivNoUVMUDBOX(keepMesh); break;
    case Op::ZBrush3: e.subdivZBRUSH3(smoothUV, keepMesh, keepUV); break;
    case Op::ZBrush3NoUV: e.subdivNoUVZBRUSH3(keepMesh); break;
    }
}

bool hasUV(Op op)
{
    return op == Op::Default || op == Op::Mudbox || op == Op::ZBrush3;
}

} // namespace

TEST(SubD, WorkedNumberingsOfSmallMeshes)
{
    struct Case
    {
        const char* what;
        Mesh mesh;
        Op op;
        size_t vertexCount;
        std::vector<Corners> children;
        std::vector<Corners> uvChildren; // empty: not checked
    };
    const std::vector<Case> cases = {
        {"quad default", quad(), Op::DefaultNoUV, 9, {{0, 5, 4, 8}, {1, 6, 4, 5}, {2, 7, 4, 6}, {3, 8, 4, 7}}, {}},
        {"quad default with UVs", quad(), Op::Default, 9, {{0, 5, 4, 8}, {1, 6, 4, 5}, {2, 7, 4, 6}, {3, 8, 4, 7}},
         {{0, 5, 4, 8}, {1, 6, 4, 5}, {2, 7, 4, 6}, {3, 8, 4, 7}}},
        {"quad MUDBOX", quad(), Op::Mudbox, 9, {{0, 5, 4, 8}, {5, 1, 6, 4}, {8, 4, 7, 3}, {4, 6, 2, 7}},
         {{0, 1, 2, 3}, {1, 4, 5, 2}, {3, 2, 6, 7}, {2, 5, 8, 6}}},
        {"quad MUDBOX without UVs", quad(), Op::MudboxNoUV, 9, {{0, 5, 4, 8}, {5, 1, 6, 4}, {8, 4, 7, 3}, {4, 6, 2, 7}}, {}},
        {"quad ZBRUSH3", quad(), Op::ZBrush3, 9, {{0, 7, 8, 4}, {7, 1, 6, 8}, {8, 6, 2, 5}, {4, 8, 5, 3}},
         {{0, 1, 2, 3}, {1, 4, 5, 2}, {2, 5, 6, 7}, {3, 2, 7, 8}}},
        {"quad ZBRUSH3 without UVs", quad(), Op::ZBrush3NoUV, 9, {{0, 4, 8, 7}, {4, 3, 5, 8}, {8, 5, 2, 6}, {7, 8, 6, 1}}, {}},
        {"triangle default", triangle(), Op::Default, 7, {{0, 4, 3, 6}, {1, 5, 3, 4}, {2, 6, 3, 5}}, {}},
        {"triangle MUDBOX", triangle(), Op::Mudbox, 7, {{0, 4, 3, 6}, {1, 5, 3, 4}, {2, 6, 3, 5}},
         {{0, 1, 2, 3}, {4, 5, 2, 1}, {6, 3, 2, 5}}},
        {"triangle ZBRUSH3", triangle(), Op::ZBrush3, 7, {{0, 5, 6, 3}, {5, 1, 4, 6}, {3, 6, 4, 2}},
         {{0, 1, 2, 3}, {1, 4, 5, 2}, {3, 2, 5, 6}}},
        {"triangle ZBRUSH3 without UVs", triangle(), Op::ZBrush3NoUV, 7, {{5, 2, 4, 6}, {3, 6, 4, 1}, {0, 5, 6, 3}}, {}},
        {"two quads MUDBOX", twoQuads(), Op::MudboxNoUV, 15,
         {{0, 8, 6, 11}, {8, 1, 9, 6}, {11, 6, 10, 3}, {6, 9, 4, 10},
          {1, 12, 7, 9}, {12, 2, 13, 7}, {9, 7, 14, 4}, {7, 13, 5, 14}}, {}},
        // 6 = edge 3-0, 7 = 4-3, 8 = 1-4, 9 = 0-1, 10 = face, 11 = 5-4, 12 = 2-5, 13 = 1-2, 14 = face.
        {"two quads ZBRUSH3", twoQuads(), Op::ZBrush3, 15,
         {{0, 9, 10, 6}, {9, 1, 8, 10}, {10, 8, 4, 7}, {6, 10, 7, 3},
          {1, 13, 14, 8}, {13, 2, 12, 14}, {14, 12, 5, 11}, {8, 14, 11, 4}}, {}},
        {"two quads ZBRUSH3 without UVs", twoQuads(), Op::ZBrush3NoUV, 15,
         {{0, 6, 10, 9}, {6, 3, 7, 10}, {10, 7, 4, 8}, {9, 10, 8, 1},
          {1, 8, 14, 13}, {8, 4, 11, 14}, {14, 11, 5, 12}, {13, 14, 12, 2}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZpSubD e;
        fill(e, c.mesh);
        run(e, c.op, 0, 1, 1);
        EXPECT_EQ(e.vertices.size(), c.vertexCount);
        EXPECT_EQ(vertexCorners(e), c.children);
        if (!c.uvChildren.empty())
            EXPECT_EQ(uvCorners(e), c.uvChildren);
    }
}

TEST(SubD, RenumberedUVsFollowFirstUseAndPadTheList)
{
    // UVs 0 to 8 after the quad's MUDBOX and ZBRUSH3 levels, as (u, v) on the 2 x 2 square.
    struct Case { Op op; std::vector<std::array<float, 2>> expected; };
    const Case cases[] = {
        {Op::Mudbox, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {2, 2}}},
        {Op::ZBrush3, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}}},
    };
    for (const Case& c : cases) {
        ZpSubD e;
        fill(e, quad());
        run(e, c.op, 0, 1, 1);
        ASSERT_EQ(e.uvs.size(), 9u);
        for (size_t i = 0; i < 9; ++i) {
            EXPECT_EQ(e.uvs[i].u, c.expected[i][0]) << i;
            EXPECT_EQ(e.uvs[i].v, c.expected[i][1]) << i;
            EXPECT_EQ(e.uvs[i].mark, 0);
            EXPECT_EQ(e.uvs[i].index, 0);
        }
        // The renumbering cleans the engine: adjacency gone, edges kept.
        EXPECT_EQ(e.vertexEdges().count(), 0u);
        EXPECT_EQ(e.edges().size(), 4u);
    }

    // One child using UVs 5, 2, 5, 7 of eight: three used, the rest padding.
    ZpSubD e;
    for (int i = 0; i < 8; ++i)
        e.addUV(float(i), float(10 * i));
    ZpSubDFace child;
    child.count = 4;
    const int used[4] = {5, 2, 5, 7};
    std::copy(used, used + 4, child.uvs);
    e.childFaces.push_back(child);
    e.reindexUVs();
    EXPECT_EQ(uvCorners(e), (std::vector<Corners>{{0, 1, 0, 2}}));
    ASSERT_EQ(e.uvs.size(), 8u);
    const float expectedU[8] = {5, 2, 7, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(e.uvs[size_t(i)].u, expectedU[i]);
        EXPECT_EQ(e.uvs[size_t(i)].v, 10 * expectedU[i]);
    }
}

TEST(SubD, ZBrushEdgePointsCarryNoSourceAndMudboxKeepsTheEdge)
{
    for (Op op : {Op::ZBrush3, Op::ZBrush3NoUV, Op::Mudbox, Op::MudboxNoUV}) {
        ZpSubD e;
        fill(e, twoQuads());
        run(e, op, 1, 0, 0);
        const bool zbrush = op == Op::ZBrush3 || op == Op::ZBrush3NoUV;
        // ZBRUSH3: 10 and 14 are the face points, the others edge points.
        for (size_t i = 6; i < 15; ++i) {
            const bool facePoint = zbrush ? (i == 10 || i == 14) : (i < 8);
            const int expected = facePoint ? (zbrush ? (i == 10 ? 0 : 1) : int(i) - 6) : (zbrush ? -1 : int(i) - 8);
            EXPECT_EQ(e.vertices[i].source, expected) << i;
            EXPECT_EQ(e.vertices[i].generated, 1);
        }
    }
}

TEST(SubD, CatmullClarkPositionsMatchHandValues)
{
    // Closed cube of side 2: corners go to +-5/9, edge points to (0, +-3/4, +-3/4), face points to the face centres.
    for (Op op : {Op::Default, Op::DefaultNoUV, Op::Mudbox, Op::ZBrush3NoUV}) {
        ZpSubD e;
        fill(e, cube(false));
        run(e, op, 1, 0, 0);
        ASSERT_EQ(e.vertices.size(), 26u);
        ASSERT_EQ(e.childFaces.size(), 24u);
        int corners = 0, edges = 0, centres = 0;
        for (const ZpSubDVertex& v : e.vertices) {
            std::array<float, 3> a = {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)};
            std::sort(a.begin(), a.end());
            if (std::fabs(a[0] - 5.0f / 9.0f) < 1e-6f && std::fabs(a[2] - 5.0f / 9.0f) < 1e-6f)
                ++corners;
            else if (a[0] == 0.0f && a[1] == 0.75f && a[2] == 0.75f)
                ++edges;
            else if (a[0] == 0.0f && a[1] == 0.0f && a[2] == 1.0f)
                ++centres;
        }
        EXPECT_EQ(corners, 8);
        EXPECT_EQ(edges, 12);
        EXPECT_EQ(centres, 6);
    }

    // 3 x 3 grid with the inner vertex (1, 1) and the border vertex (2, 0) raised to z = 1: the interior rule
    // gives (1 V + 2 R + Q) / 4 with R.z = 1/2 and Q.z = (1/4 + 1/2 + 1/4 + 1/4) / 4; the corner (0, 0) moves to
    // 3/4 of itself plus 1/8 of each border neighbour.
    struct Case { bool keepBorder; std::array<float, 3> inner; std::array<float, 3> corner; std::array<float, 3> side; };
    const Case cases[] = {
        {false, {1, 1, 0.578125f}, {0.125f, 0.125f, 0}, {1, 0, 0}},
        {true, {1, 1, 0.578125f}, {0, 0, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        Mesh m = grid(3);
        m.points[5][2] = 1.0f;
        m.points[2][2] = 1.0f;
        ZpSubD e;
        fill(e, m);
        e.subdivNoUV(c.keepBorder ? 1 : 0);
        EXPECT_FLOAT_EQ(e.vertices[5].x, c.inner[0]);
        EXPECT_FLOAT_EQ(e.vertices[5].y, c.inner[1]);
        EXPECT_FLOAT_EQ(e.vertices[5].z, c.inner[2]);
        EXPECT_EQ(e.vertices[0].x, c.corner[0]);
        EXPECT_EQ(e.vertices[0].y, c.corner[1]);
        EXPECT_EQ(e.vertices[0].z, c.corner[2]);
        // (1, 0) on the border: its border neighbours (0, 0, 0) and (2, 0, 1) lift it by 1/8 unless held.
        EXPECT_EQ(e.vertices[1].x, c.side[0]);
        EXPECT_EQ(e.vertices[1].z, c.keepBorder ? 0.0f : 0.125f);
        EXPECT_EQ(e.vertices[2].z, c.keepBorder ? 1.0f : 0.75f);
        // Border edge points are exact midpoints either way: edge (0, 0)-(1, 0) is edge 0.
        EXPECT_EQ(e.vertices[16 + 9].x, 0.5f);
        EXPECT_EQ(e.vertices[16 + 9].z, 0.0f);
    }
}

// A flat grid with its border held keeps its lattice: two chained levels put the vertices exactly on every
// quarter of a unit, each once, and every child face is a square of the level's step. The large grid's lists
// are large enough to move into fresh blocks of large pages while they grow (the engine is not told the
// counts beforehand unless `reserved`): no record may be lost or moved wrong on the way.
TEST(SubD, HeldFlatGridsKeepTheirLatticeOverTwoLevels)
{
    struct Case { int n; Op op; bool oneThread; bool reserved; };
    const Case cases[] = {
        {3, Op::Default, false, false},    {3, Op::DefaultNoUV, true, false}, {96, Op::Default, false, false},
        {96, Op::Default, true, false},    {96, Op::DefaultNoUV, false, true}, {96, Op::DefaultNoUV, true, false},
        {96, Op::Mudbox, true, true},
    };
    for (const Case& c : cases) {
        std::unique_ptr<tbb::global_control> limit;
        if (c.oneThread)
            limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, 1);
        const Mesh mesh = grid(c.n);
        auto first = std::make_unique<ZpSubD>();
        if (c.reserved)
            first->reserve(mesh.points.size(), mesh.uvs.size(), mesh.faceVertices.size());
        fill(*first, mesh);
        first->chainNextLevel();
        run(*first, c.op, 0, 1, 1);
        ZpSubDLevelLink link;
        first->takeLevelLink(link);
        if (!hasUV(c.op))
            first->uvs.assign(1, ZpSubDUV());
        ZpSubD second;
        ASSERT_TRUE(second.fillLevel(std::move(first->vertices), std::move(first->uvs), std::move(first->childFaces),
                                     std::move(link)));
        first.reset();
        run(second, c.op, 0, 1, 1);

        const int side = 4 * c.n + 1;
        ASSERT_EQ(second.vertices.size(), size_t(side) * size_t(side)) << "grid " << c.n;
        ASSERT_EQ(second.childFaces.size(), size_t(16 * c.n * c.n)) << "grid " << c.n;
        std::vector<int> seen(second.vertices.size(), 0);
        bool onLattice = true;
        for (const ZpSubDVertex& v : second.vertices) {
            const float x = v.x * 4.0f, y = v.y * 4.0f;
            const bool exact = v.z == 0.0f && x == std::floor(x) && y == std::floor(y) && x >= 0.0f && y >= 0.0f
                               && x < float(side) && y < float(side);
            onLattice = onLattice && exact;
            if (exact)
                ++seen[size_t(y) * size_t(side) + size_t(x)];
        }
        EXPECT_TRUE(onLattice) << "grid " << c.n;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), std::ptrdiff_t(seen.size())) << "grid " << c.n;
        size_t squares = 0;
        for (const ZpSubDFace& f : second.childFaces) {
            bool square = f.count == 4;
            for (int k = 0; k < 4 && square; ++k) {
                const ZpSubDVertex& a = second.vertices[size_t(f.vertices[k])];
                const ZpSubDVertex& b = second.vertices[size_t(f.vertices[(k + 1) & 3])];
                square = std::fabs(a.x - b.x) + std::fabs(a.y - b.y) == 0.25f && (a.x == b.x || a.y == b.y);
            }
            squares += square ? 1 : 0;
        }
        EXPECT_EQ(squares, second.childFaces.size()) << "grid " << c.n;
    }
}

TEST(SubD, UVSeamsBorderTheUVLayerOnly)
{
    // A closed cube whose faces each have their own UVs: no vertex is on the border, every UV is.
    {
        ZpSubD e;
        fill(e, cube(true));
        for (int v = 0; v < 8; ++v)
            EXPECT_FALSE(e.isBorderVert(v));
        for (int t = 0; t < 24; ++t)
            EXPECT_TRUE(e.isBorderUV(t));
    }
    struct Case { int keepUVBorder; float u0, v0; };
    const Case cases[] = {{1, 0.0f, 0.0f}, {0, 0.125f, 0.125f}};
    for (const Case& c : cases) {
        ZpSubD e;
        fill(e, cube(true));
        e.subdiv(1, 0, c.keepUVBorder);
        EXPECT_NEAR(std::fabs(e.vertices[0].x), 5.0f / 9.0f, 1e-6f);
        EXPECT_EQ(e.uvs[0].u, c.u0);
        EXPECT_EQ(e.uvs[0].v, c.v0);
    }

    // Without smoothing the old UVs stay, but an interior UV edge point still averages its faces' points:
    // with UV (1, 1) moved to (1, 1.5), the edge (1, 1)-(2, 1) gets (1.5, 1.1875) instead of its midpoint.
    Mesh m = grid(3);
    m.uvs[5] = {1.0f, 1.5f};
    ZpSubD e;
    fill(e, m);
    const int g = e.isUVEdge(5, 6);
    ASSERT_GE(g, 0);
    EXPECT_FALSE(e.isBorderUVEdge(g));
    e.subdiv(0, 1, 1);
    EXPECT_EQ(e.uvs[5].v, 1.5f);
    const ZpSubDUV& point = e.uvs[16 + 9 + size_t(g)];
    EXPECT_EQ(point.u, 1.5f);
    EXPECT_EQ(point.v, 1.1875f);
}

TEST(SubD, AdjacencyOfSharedAndReversedSides)
{
    // Two triangles sharing 1-2, the second wound against the first, and a third face on the same edge.
    ZpSubD e;
    for (int i = 0; i < 5; ++i)
        e.addVertex(float(i), float(i * i), 0.0f, 1);
    e.addUV(0, 0);
    const unsigned zero[4] = {0, 0, 0, 0};
    const unsigned a[3] = {0, 1, 2}, b[3] = {2, 1, 3};
    ASSERT_TRUE(e.addFace(3, a, zero, 1));
    ASSERT_TRUE(e.addFace(3, b, zero, 1));
    EXPECT_EQ(e.hasTriangles, 1);
    EXPECT_EQ(e.edges().size(), 5u);
    const int shared = e.isEdge(2, 1);
    ASSERT_EQ(shared, e.isEdge(1, 2));
    EXPECT_EQ(e.edges()[size_t(shared)].a, 1);
    EXPECT_EQ(e.edges()[size_t(shared)].b, 2);
    EXPECT_FALSE(e.isBorderEdge(shared));
    EXPECT_TRUE(e.isBorderVert(1));
    EXPECT_EQ(e.faceEdges()[1].vertices[0], shared);
    EXPECT_TRUE(e.edgeInFace(shared, 0));
    EXPECT_FALSE(e.edgeInFace(e.isEdge(1, 3), 0));
    EXPECT_EQ(e.isEdge(0, 3), -1);

    const unsigned c[3] = {1, 2, 4};
    ASSERT_TRUE(e.addFace(3, c, zero, 1));
    EXPECT_EQ(e.edgeFaces().size(e.isEdge(1, 2)), 3);
    EXPECT_FALSE(e.isBorderEdge(e.isEdge(1, 2)));
    // Vertex 1's edges in the order the faces met them, its neighbour lists parallel.
    const ZpSubDLists& edges = e.vertexEdges();
    EXPECT_EQ(std::vector<int>(edges.begin(1), edges.end(1)),
              (std::vector<int>{e.isEdge(0, 1), shared, e.isEdge(1, 3), e.isEdge(4, 1)}));
    EXPECT_EQ(std::vector<int>(e.vertexNeighbours().begin(1), e.vertexNeighbours().end(1)), (std::vector<int>{0, 2, 3, 4}));
    EXPECT_EQ(e.vertexFaces().size(1), 3);

    // A single quad: four border edges of one face each, every corner on the border with two edges.
    ZpSubD q;
    fill(q, quad());
    for (int v = 0; v < 4; ++v) {
        EXPECT_TRUE(q.isBorderVert(v));
        EXPECT_EQ(q.vertexEdges().size(v), 2);
    }
    EXPECT_EQ(q.hasTriangles, 0);
}

TEST(SubD, WireMarksTheStartingEdgesAfterTwoLevels)
{
    // Level 1 of a quad, then level 2 from its output with the flags passed on.
    ZpSubD first;
    fill(first, quad());
    first.subdivNoUV(1);
    EXPECT_EQ(first.vertices[4].wire, 0); // face point
    for (size_t i = 5; i < 9; ++i)
        EXPECT_EQ(first.vertices[i].wire, 1);

    ZpSubD second;
    for (const ZpSubDVertex& v : first.vertices)
        second.addVertex(v.x, v.y, v.z, v.wire);
    second.addUV(0, 0);
    const unsigned zero[4] = {0, 0, 0, 0};
    for (const ZpSubDFace& f : first.childFaces) {
        const unsigned corners[4] = {unsigned(f.vertices[0]), unsigned(f.vertices[1]), unsigned(f.vertices[2]),
                                     unsigned(f.vertices[3])};
        ASSERT_TRUE(second.addFace(4, corners, zero, 7));
    }
    second.subdivNoUV(1);
    ASSERT_EQ(second.vertices.size(), 25u);
    for (const ZpSubDVertex& v : second.vertices) {
        const bool onStartEdge = v.x == 0.0f || v.x == 2.0f || v.y == 0.0f || v.y == 2.0f;
        EXPECT_EQ(v.wire != 0, onStartEdge) << v.x << " " << v.y;
    }
    for (const ZpSubDFace& f : second.childFaces)
        EXPECT_EQ(f.attribute, 7);

    // After the clean-up the old level's edges and the wire flags stay readable, the adjacency does not.
    second.preReindexClean();
    EXPECT_EQ(second.edges().size(), 12u);
    EXPECT_EQ(second.vertexNeighbours().count(), 0u);
    EXPECT_EQ(second.edgeFaces().size(0), 0);
    EXPECT_TRUE(second.edgePoints.empty());
    EXPECT_EQ(second.childFaces.size(), 16u);
}

TEST(SubD, LooseElementsAndHostileFacesStayFinite)
{
    // A vertex and a UV that no face uses keep their values instead of dividing by zero.
    Mesh m = quad();
    m.points.push_back({5, 6, 7});
    m.uvs.push_back({0.25f, 0.5f});
    ZpSubD e;
    fill(e, m);
    e.subdiv(1, 0, 0);
    EXPECT_EQ(e.vertices[4].x, 5.0f);
    EXPECT_EQ(e.vertices[4].z, 7.0f);
    EXPECT_EQ(e.uvs[4].u, 0.25f);
    EXPECT_EQ(e.uvs[4].v, 0.5f);
    for (const ZpSubDVertex& v : e.vertices)
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));

    // Five corners would overrun the record; indices past the lists would be read later: both refused.
    zptest::LogCapture log;
    ZpSubD h;
    fill(h, quad());
    const unsigned five[5] = {0, 1, 2, 3, 0};
    const unsigned outside[4] = {0, 1, 2, 9};
    const unsigned ok[4] = {0, 1, 2, 3};
    EXPECT_FALSE(h.addFace(5, five, five, 1));
    EXPECT_FALSE(h.addFace(0, five, five, 1));
    EXPECT_FALSE(h.addFace(4, outside, ok, 1));
    EXPECT_FALSE(h.addFace(4, ok, outside, 1));
    EXPECT_EQ(h.faces.size(), 1u);
    EXPECT_EQ(log.lines().size(), 4u);

    // A second level on the same engine is refused rather than read against the new points.
    h.subdivNoUV(0);
    const size_t count = h.vertices.size();
    h.subdivNoUV(0);
    EXPECT_EQ(h.vertices.size(), count);
    EXPECT_EQ(h.childFaces.size(), 4u);
}

TEST(SubD, EveryOrderingPlacesTheDefaultPointsBitForBit)
{
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    for (int trial = 0; trial < 30; ++trial) {
        // A jittered grid with holes, some quads split into triangles, some faces cut off in UV space.
        const int n = 2 + trial % 4;
        Mesh base = grid(n);
        for (auto& p : base.points)
            p = {p[0] + jitter(random), p[1] + jitter(random), jitter(random)};
        for (auto& t : base.uvs)
            t = {t[0] * 0.25f + jitter(random) * 0.1f, t[1] * 0.25f + jitter(random) * 0.1f};
        Mesh m;
        m.points = base.points;
        m.uvs = base.uvs;
        for (const auto& f : base.faceVertices) {
            const unsigned pick = random() % 8;
            if (pick == 0)
                continue;
            std::vector<std::vector<unsigned>> pieces = {f};
            if (pick == 1)
                pieces = {{f[0], f[1], f[2]}, {f[2], f[3], f[0]}};
            for (const auto& piece : pieces) {
                std::vector<unsigned> uv = piece;
                if (random() % 3 == 0)
                    for (unsigned& t : uv) {
                        m.uvs.push_back({m.uvs[t][0] + 2.0f, m.uvs[t][1]});
                        t = unsigned(m.uvs.size() - 1);
                    }
                m.faceVertices.push_back(piece);
                m.faceUVs.push_back(uv);
            }
        }
        if (m.faceVertices.empty())
            continue;

        const auto positions = [](const ZpSubD& e) {
            std::vector<std::array<uint32_t, 3>> out;
            for (const ZpSubDVertex& v : e.vertices) {
                std::array<uint32_t, 3> bits;
                std::memcpy(bits.data(), &v.x, 4);
                std::memcpy(bits.data() + 1, &v.y, 4);
                std::memcpy(bits.data() + 2, &v.z, 4);
                out.push_back(bits);
            }
            return out;
        };
        const auto sortedPositions = [&](const ZpSubD& e) {
            auto p = positions(e);
            std::sort(p.begin(), p.end());
            return p;
        };
        const auto usedUVs = [](const ZpSubD& e) {
            std::vector<std::pair<uint64_t, int>> out;
            for (const ZpSubDFace& f : e.childFaces)
                for (int k = 0; k < 4; ++k) {
                    uint32_t u, v;
                    std::memcpy(&u, &e.uvs[size_t(f.uvs[k])].u, 4);
                    std::memcpy(&v, &e.uvs[size_t(f.uvs[k])].v, 4);
                    out.push_back({(uint64_t(u) << 32) | v, 0});
                }
            std::sort(out.begin(), out.end());
            return out;
        };
        // Each child as the sorted bit patterns of its corner positions, the children sorted.
        const auto childShapes = [&](const ZpSubD& e) {
            const auto p = positions(e);
            std::vector<std::array<std::array<uint32_t, 3>, 4>> out;
            for (const ZpSubDFace& f : e.childFaces) {
                std::array<std::array<uint32_t, 3>, 4> c;
                for (int k = 0; k < 4; ++k)
                    c[size_t(k)] = p[size_t(f.vertices[k])];
                std::sort(c.begin(), c.end());
                out.push_back(c);
            }
            std::sort(out.begin(), out.end());
            return out;
        };

        for (int args = 0; args < 8; ++args) {
            const int smooth = args & 1, keepMesh = (args >> 1) & 1, keepUV = (args >> 2) & 1;
            ZpSubD reference, referenceNoUV;
            fill(reference, m);
            fill(referenceNoUV, m);
            reference.subdiv(smooth, keepMesh, keepUV);
            referenceNoUV.subdivNoUV(keepMesh);
            for (Op op : {Op::Mudbox, Op::MudboxNoUV, Op::ZBrush3, Op::ZBrush3NoUV}) {
                SCOPED_TRACE(::testing::Message() << "trial " << trial << " args " << args << " op " << int(op));
                ZpSubD e;
                fill(e, m);
                run(e, op, smooth, keepMesh, keepUV);
                const ZpSubD& ref = hasUV(op) ? reference : referenceNoUV;
                ASSERT_EQ(sortedPositions(e), sortedPositions(ref));
                ASSERT_EQ(childShapes(e), childShapes(ref));
                if (hasUV(op))
                    ASSERT_EQ(usedUVs(e), usedUVs(ref));
            }
        }
    }
}

TEST(SubD, MudboxGridChildrenOnlyOnceEveryFaceIsAQuad)
{
    // A quad and a triangle: the first level takes the default children for both, the next the grid.
    Mesh m;
    m.points = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {4, 1, 0}};
    m.faceVertices = {{0, 1, 2, 3}, {1, 4, 2}};
    ZpSubD mudbox, reference;
    fill(mudbox, m);
    fill(reference, m);
    mudbox.subdivNoUVMUDBOX(0);
    reference.subdivNoUV(0);
    EXPECT_EQ(vertexCorners(mudbox), vertexCorners(reference));

    const auto next = [](const ZpSubD& from, ZpSubD& to) {
        for (const ZpSubDVertex& v : from.vertices)
            to.addVertex(v.x, v.y, v.z, v.wire);
        to.addUV(0, 0);
        const unsigned zero[4] = {0, 0, 0, 0};
        for (const ZpSubDFace& f : from.childFaces) {
            const unsigned c[4] = {unsigned(f.vertices[0]), unsigned(f.vertices[1]), unsigned(f.vertices[2]),
                                   unsigned(f.vertices[3])};
            to.addFace(4, c, zero, 1);
        }
    };
    ZpSubD mudbox2, reference2;
    next(mudbox, mudbox2);
    next(reference, reference2);
    EXPECT_EQ(mudbox2.hasTriangles, 0);
    mudbox2.subdivNoUVMUDBOX(0);
    reference2.subdivNoUV(0);
    const auto grid = vertexCorners(mudbox2);
    const auto plain = vertexCorners(reference2);
    ASSERT_EQ(grid.size(), plain.size());
    // The grid's children are the default children of corners 0, 1, 3, 2, each started at its top-left corner.
    const int parentCorner[4] = {0, 1, 3, 2};
    const int start[4] = {0, 3, 1, 2};
    for (size_t f = 0; f < grid.size() / 4; ++f)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(grid[4 * f + size_t(c)][size_t(k)],
                          plain[4 * f + size_t(parentCorner[c])][size_t((start[c] + k) % 4)]);
}

TEST(SubD, SubdividerHolderDefaults)
{
    const ZPSubdivider holder;
    EXPECT_EQ(holder.levels, 1);
    EXPECT_TRUE(holder.smoothUV && holder.keepMeshBorder && holder.keepUVBorder && holder.useUV);
    EXPECT_TRUE(holder.vertices.empty() && holder.uvs.empty() && holder.childFaces.empty());
}

namespace {

// Every field of every record goes into the digest.
struct Fingerprint : ZpFnv
{
    using ZpFnv::add;
    template <typename T>
    void add(const std::vector<T>& list)
    {
        const uint64_t size = list.size();
        add(&size, sizeof(size));
        add(list.data(), list.size() * sizeof(T));
    }
    void add(const ZpSubDLists& lists)
    {
        add(lists.offsets);
        add(lists.entries);
    }
};

// A 5 x 5 grid lifted into a bump, with a hole, quads split into triangles, faces cut off in UV space, a
// face using a vertex twice, an edge shared by three faces, two faces of one and two corners, and a
// vertex and a UV no face uses. Integer hashing instead of a distribution keeps it the same everywhere.
Mesh awkward()
{
    Mesh base = grid(5);
    for (size_t i = 0; i < base.points.size(); ++i) {
        const uint32_t h = uint32_t(i) * 2654435761u;
        base.points[i][2] = float(h % 97) / 97.0f - 0.5f;
        base.uvs[i] = {base.uvs[i][0] * 0.2f + float(h % 13) / 260.0f, base.uvs[i][1] * 0.2f};
    }
    Mesh m;
    m.points = base.points;
    m.uvs = base.uvs;
    for (size_t f = 0; f < base.faceVertices.size(); ++f) {
        const std::vector<unsigned>& q = base.faceVertices[f];
        if (f == 12)
            continue;
        std::vector<std::vector<unsigned>> pieces = {q};
        if (f % 7 == 3)
            pieces = {{q[0], q[1], q[2]}, {q[2], q[3], q[0]}};
        for (const auto& piece : pieces) {
            std::vector<unsigned> uv = piece;
            if (f % 5 == 1)
                for (unsigned& t : uv) {
                    m.uvs.push_back({m.uvs[t][0] + 2.0f, m.uvs[t][1]});
                    t = unsigned(m.uvs.size() - 1);
                }
            m.faceVertices.push_back(piece);
            m.faceUVs.push_back(uv);
        }
    }
    m.points.push_back({1.5f, 1.5f, 2.0f});
    const unsigned apex = unsigned(m.points.size() - 1);
    m.faceVertices.push_back({0, 1, apex});
    m.faceUVs.push_back({0, 1, 7});
    m.faceVertices.push_back({7, 8, 8, 14});
    m.faceUVs.push_back({7, 8, 8, 14});
    m.faceVertices.push_back({20});
    m.faceUVs.push_back({20});
    m.faceVertices.push_back({21, 22});
    m.faceUVs.push_back({21, 22});
    m.points.push_back({9.0f, 9.0f, 9.0f});
    m.uvs.push_back({0.75f, 0.25f});
    m.wires.assign(m.points.size(), 1);
    m.wires[3] = 0;
    m.wires[10] = 0;
    m.attributes.clear();
    for (size_t f = 0; f < m.faceVertices.size(); ++f)
        m.attributes.push_back(int(f % 3));
    return m;
}

// The next level's cage from an engine's result, as the subdivision feature fills it.
Mesh nextLevel(const ZpSubD& e)
{
    Mesh m;
    for (const ZpSubDVertex& v : e.vertices) {
        m.points.push_back({v.x, v.y, v.z});
        m.wires.push_back(v.wire);
    }
    for (const ZpSubDUV& t : e.uvs)
        m.uvs.push_back({t.u, t.v});
    for (const ZpSubDFace& f : e.childFaces) {
        m.faceVertices.push_back({unsigned(f.vertices[0]), unsigned(f.vertices[1]), unsigned(f.vertices[2]),
                                  unsigned(f.vertices[3])});
        m.faceUVs.push_back({unsigned(f.uvs[0]), unsigned(f.uvs[1]), unsigned(f.uvs[2]), unsigned(f.uvs[3])});
        m.attributes.push_back(f.attribute);
    }
    return m;
}

} // namespace

// The records every ordering and option leaves, against fingerprints taken from a run that was checked by
// the tests above: a faster engine must leave them bit for bit.
TEST(SubD, EveryLevelOperationLeavesTheRecordedRecords)
{
    ZpSubD first;
    fill(first, awkward());
    first.subdiv(1, 0, 0);
    const Mesh meshes[] = {cube(true), awkward(), nextLevel(first)};
    const Op ops[] = {Op::Default, Op::DefaultNoUV, Op::Mudbox, Op::MudboxNoUV, Op::ZBrush3, Op::ZBrush3NoUV};
    const uint64_t expected[3][6] = {
        {13258703737579682517ull, 5140343104995357957ull, 14714529698209522277ull,
         15657317725925940997ull, 5706240986835794245ull, 3431598507263782789ull},
        {16848496346445222449ull, 3552762471755875941ull, 13710653805071175001ull,
         3552762471755875941ull, 18094782160137086473ull, 513856248667279325ull},
        {6544621760683282221ull, 2910562256909513309ull, 3409390437607550045ull,
         15623452588724833069ull, 13910267624711869597ull, 11642198786752991629ull},
    };
    for (size_t m = 0; m < 3; ++m)
        for (size_t o = 0; o < 6; ++o) {
            Fingerprint print;
            for (int args = 0; args < 8; ++args) {
                ZpSubD e;
                fill(e, meshes[m]);
                run(e, ops[o], args & 1, (args >> 1) & 1, (args >> 2) & 1);
                print.add(e.vertices);
                print.add(e.uvs);
                print.add(e.childFaces);
            }
            EXPECT_EQ(print.value, expected[m][o]) << "mesh " << m << " op " << o;
        }

    // The kept topology of a level and the positions made again from it.
    Fingerprint kept;
    for (int keepBorder = 0; keepBorder < 2; ++keepBorder) {
        ZpSubD e;
        fill(e, meshes[1]);
        e.subdivNoUV(keepBorder);
        const std::vector<ZpSubDVertex> level = e.vertices;
        ZpSubDTopology topology;
        e.takeTopology(topology);
        kept.add(topology.faces);
        kept.add(topology.edges);
        kept.add(topology.edgeFaces);
        kept.add(topology.elementEdges);
        kept.add(topology.elementFaces);
        std::vector<ZpSubDVertex> old(level.begin(), level.begin() + long(topology.vertexCount));
        for (ZpSubDVertex& v : old)
            v.x += 0.25f * v.y;
        std::vector<ZpSubDVertex> again;
        ASSERT_TRUE(ZpSubD::subdivNoUVPositions(topology, old, keepBorder, again));
        kept.add(again);
    }
    EXPECT_EQ(kept.value, 17403545166671575140ull);
}

namespace {

// Two levels in fresh engines: the second filled through addVertex, addUV and addFace, or given the first
// level's result and link. `spoil` swaps two children's corners first, so the link no longer describes them.
Fingerprint twoLevels(const Mesh& mesh, Op op, int args, bool chained, bool spoil, bool spoilUVs = false)
{
    Fingerprint print;
    ZpSubD first;
    fill(first, mesh);
    if (chained)
        first.chainNextLevel();
    run(first, op, args & 1, (args >> 1) & 1, (args >> 2) & 1);
    print.add(first.vertices);
    print.add(first.uvs);
    if (spoil && first.childFaces.size() > 1)
        std::swap(first.childFaces.front().vertices, first.childFaces.back().vertices);
    if (spoilUVs && first.childFaces.size() > 1)
        std::swap(first.childFaces.front().uvs, first.childFaces.back().uvs);
    print.add(first.childFaces);
    ZpSubD second;
    if (chained) {
        ZpSubDLevelLink link;
        first.takeLevelLink(link);
        // Without the UV layer the next level holds one (0, 0) UV, as the feature gives it.
        if (!hasUV(op))
            first.uvs.assign(1, ZpSubDUV());
        EXPECT_TRUE(second.fillLevel(std::move(first.vertices), std::move(first.uvs), std::move(first.childFaces),
                                     std::move(link)));
    } else {
        Mesh next = nextLevel(first);
        if (!hasUV(op))
            next.uvs.clear();
        fill(second, next);
    }
    // The adjacency first, as the accessors give it, then the level's records.
    print.add(second.edges());
    print.add(second.vertexEdges());
    print.add(second.vertexFaces());
    print.add(second.edgeFaces());
    print.add(second.faceEdges());
    if (hasUV(op)) {
        print.add(second.uvEdges());
        print.add(second.uvUVEdges());
        print.add(second.uvFaces());
        print.add(second.uvEdgeFaces());
    }
    run(second, op, args & 1, (args >> 1) & 1, (args >> 2) & 1);
    print.add(second.vertices);
    print.add(second.uvs);
    print.add(second.childFaces);
    return print;
}

} // namespace

// A level given the previous level's result and link leaves what a level filled element by element does,
// also where the link cannot name the edges (faces that run an edge twice, children changed after the level).
TEST(SubD, ChainedLevelsLeaveTheRecordsOfFilledLevels)
{
    const Mesh meshes[] = {cube(true), awkward(), grid(3)};
    const Op ops[] = {Op::Default, Op::DefaultNoUV, Op::Mudbox, Op::MudboxNoUV, Op::ZBrush3, Op::ZBrush3NoUV};
    for (size_t m = 0; m < 3; ++m)
        for (size_t o = 0; o < 6; ++o)
            for (int args = 0; args < 8; ++args)
                for (bool spoil : {false, true})
                    EXPECT_EQ(twoLevels(meshes[m], ops[o], args, true, spoil).value,
                              twoLevels(meshes[m], ops[o], args, false, spoil).value)
                        << "mesh " << m << " op " << o << " args " << args << " spoil " << spoil;
}

// On one thread a chained level with UVs names both layers' edges in one walk: where the link cannot name one
// of them (children whose corners or UV corners were changed after the level), that layer alone is searched
// for, and the records are still those of a level filled face by face.
TEST(SubD, OneThreadChainedLevelsLeaveTheRecordsOfFilledLevels)
{
    tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism, 1);
    const Mesh meshes[] = {cube(true), awkward(), grid(3)};
    for (size_t m = 0; m < 3; ++m)
        for (Op op : {Op::Default, Op::Mudbox, Op::ZBrush3, Op::DefaultNoUV})
            for (int args = 0; args < 8; ++args)
                for (int spoil = 0; spoil < 4; ++spoil)
                    EXPECT_EQ(twoLevels(meshes[m], op, args, true, spoil & 1, spoil & 2).value,
                              twoLevels(meshes[m], op, args, false, spoil & 1, spoil & 2).value)
                        << "mesh " << m << " op " << int(op) << " args " << args << " spoil " << spoil;
}

// The UV layer changes no position: two chained levels with UVs leave the vertex records, the children's
// corners and attributes of the same levels run without them, bit for bit, on one thread and on several.
TEST(SubD, LevelsWithUVsPlaceTheVerticesOfLevelsWithout)
{
    ZpSubD first;
    fill(first, awkward());
    first.subdiv(1, 0, 0);
    const Mesh meshes[] = {cube(true), awkward(), nextLevel(first), grid(4)};
    // Positions and topology of two chained levels.
    const auto digest = [](const Mesh& mesh, Op op, int args) {
        Fingerprint print;
        std::vector<ZpSubDVertex> vertices;
        std::vector<ZpSubDUV> uvs;
        std::vector<ZpSubDFace> faces;
        ZpSubDLevelLink link;
        for (int level = 0; level < 2; ++level) {
            ZpSubD e;
            if (level == 0)
                fill(e, mesh);
            else
                EXPECT_TRUE(e.fillLevel(std::move(vertices), std::move(uvs), std::move(faces), std::move(link)));
            if (level == 0)
                e.chainNextLevel();
            run(e, op, args & 1, (args >> 1) & 1, (args >> 2) & 1);
            e.takeLevelLink(link);
            print.add(e.vertices);
            for (const ZpSubDFace& child : e.childFaces) {
                print.add(&child.count, sizeof(child.count));
                print.add(child.vertices, sizeof(child.vertices));
                print.add(&child.attribute, sizeof(child.attribute));
            }
            vertices = std::move(e.vertices);
            uvs = std::move(e.uvs);
            faces = std::move(e.childFaces);
            if (!hasUV(op))
                uvs.assign(1, ZpSubDUV());
        }
        return print.value;
    };
    for (bool single : {false, true}) {
        std::unique_ptr<tbb::global_control> oneThread;
        if (single)
            oneThread = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, 1);
        for (size_t m = 0; m < 4; ++m)
            for (int args = 0; args < 8; ++args) {
                // The UV options change no position; the mesh border option does.
                const int keepMesh = args & 2;
                EXPECT_EQ(digest(meshes[m], Op::Default, args), digest(meshes[m], Op::DefaultNoUV, keepMesh))
                    << "mesh " << m << " args " << args << " one thread " << single;
                EXPECT_EQ(digest(meshes[m], Op::Mudbox, args), digest(meshes[m], Op::MudboxNoUV, keepMesh))
                    << "mesh " << m << " args " << args << " one thread " << single;
            }
    }
}

namespace {

// A chained second level whose element lists are asked for only after it ran, with its records; the same
// level filled face by face instead (its lists made by the search) gives the same.
Fingerprint listsAfterTheLevel(const Mesh& mesh, Op op, int args, bool chained)
{
    ZpSubD first;
    fill(first, mesh);
    first.chainNextLevel();
    run(first, op, args & 1, (args >> 1) & 1, (args >> 2) & 1);
    ZpSubD second;
    ZpSubDLevelLink link;
    const Mesh next = nextLevel(first);
    first.takeLevelLink(link);
    if (!hasUV(op))
        first.uvs.assign(1, ZpSubDUV());
    if (chained) {
        EXPECT_TRUE(second.fillLevel(std::move(first.vertices), std::move(first.uvs), std::move(first.childFaces),
                                     std::move(link)));
    } else {
        Mesh filled = next;
        if (!hasUV(op))
            filled.uvs.clear();
        fill(second, filled);
    }
    run(second, op, args & 1, (args >> 1) & 1, (args >> 2) & 1);
    Fingerprint print;
    print.add(second.vertices);
    print.add(second.uvs);
    print.add(second.childFaces);
    print.add(second.vertexEdges());
    print.add(second.vertexFaces());
    for (int v = 0; v < int(next.points.size()); ++v) {
        const uint64_t border = second.isBorderVert(v) ? 1 : 0;
        print.add(&border, sizeof(border));
    }
    if (hasUV(op) && op == Op::Default) {
        print.add(second.uvUVEdges());
        print.add(second.uvFaces());
    }
    return print;
}

} // namespace

// On one thread a level takes each old element's sums in its passes over the faces and edges instead of
// from the element's lists, which a level given a link then makes only when asked: the records are those of
// a run on several threads for every ordering and option, on a first and a chained level, and the lists
// asked for after the level are those the search makes.
TEST(SubD, OneThreadAndListsMadeOnDemandLeaveTheSameRecords)
{
    ZpSubD first;
    fill(first, awkward());
    first.subdiv(1, 0, 0);
    const Mesh meshes[] = {cube(true), awkward(), nextLevel(first), grid(3)};
    const Op ops[] = {Op::Default, Op::DefaultNoUV, Op::Mudbox, Op::MudboxNoUV, Op::ZBrush3, Op::ZBrush3NoUV};
    const auto prints = [&]() {
        std::vector<uint64_t> values;
        for (const Mesh& mesh : meshes)
            for (Op op : ops)
                for (int args = 0; args < 8; ++args) {
                    values.push_back(twoLevels(mesh, op, args, true, false).value);
                    const uint64_t chained = listsAfterTheLevel(mesh, op, args, true).value;
                    EXPECT_EQ(chained, listsAfterTheLevel(mesh, op, args, false).value)
                        << "op " << int(op) << " args " << args;
                    values.push_back(chained);
                }
        return values;
    };
    const std::vector<uint64_t> several = prints();
    std::vector<uint64_t> one;
    {
        tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism, 1);
        one = prints();
    }
    EXPECT_EQ(one, several);

    // The recorded records of the first level, on one thread.
    tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism, 1);
    Fingerprint print;
    for (int args = 0; args < 8; ++args) {
        ZpSubD e;
        fill(e, cube(true));
        run(e, Op::Default, args & 1, (args >> 1) & 1, (args >> 2) & 1);
        print.add(e.vertices);
        print.add(e.uvs);
        print.add(e.childFaces);
    }
    EXPECT_EQ(print.value, 13258703737579682517ull);
}

TEST(SubD, FillLevelRefusesFacesAddFaceRefuses)
{
    std::vector<ZpSubDVertex> points(3);
    std::vector<ZpSubDUV> uvs(1);
    std::vector<ZpSubDFace> faces(1);
    faces[0].count = 3;
    faces[0].vertices[2] = 3; // past the last vertex
    ZpSubD engine;
    EXPECT_FALSE(engine.fillLevel(std::move(points), std::move(uvs), std::move(faces), ZpSubDLevelLink()));
    EXPECT_TRUE(engine.faces.empty());
    EXPECT_TRUE(engine.vertices.empty());

    std::vector<ZpSubDFace> pentagon(1);
    pentagon[0].count = 5;
    EXPECT_FALSE(engine.fillLevel(std::vector<ZpSubDVertex>(3), std::vector<ZpSubDUV>(1), std::move(pentagon),
                                  ZpSubDLevelLink()));
}

namespace {

// Hooks that count the abort polls, keep the reported fractions, and ask to stop at poll `stopAt` (0: never).
struct CountingHooks
{
    int polls = 0;
    int stopAt = 0;
    std::vector<float> fractions;
    zp::ZpProgress hooks;
    explicit CountingHooks(int stop) : stopAt(stop)
    {
        hooks.report = [this](const std::string&, float fraction) { fractions.push_back(fraction); };
        hooks.abortCheck = [this]() { return ++polls == stopAt; };
    }
};

Fingerprint resultOf(const ZpSubD& e)
{
    Fingerprint print;
    print.add(e.vertices);
    print.add(e.uvs);
    print.add(e.childFaces);
    return print;
}

} // namespace

// A level given progress hooks reports a growing share and polls for an abort between slices of its passes:
// told to stop at any poll it returns there (no poll after it), says so and hands on no link; never told, it
// leaves the records of a level without hooks. The kept topology's positions stop the same way.
TEST(SubD, AbortPolledBetweenSlicesStopsTheLevel)
{
    const Mesh mesh = grid(260); // more faces, vertices and edges than one slice holds
    for (Op op : {Op::Default, Op::DefaultNoUV, Op::Mudbox, Op::ZBrush3, Op::ZBrush3NoUV}) {
        SCOPED_TRACE(int(op));
        ZpSubD plain;
        fill(plain, mesh);
        run(plain, op, 1);
        const uint64_t expected = resultOf(plain).value;

        CountingHooks watched(0);
        ZpSubD e;
        fill(e, mesh);
        e.chainNextLevel();
        e.setProgress(&watched.hooks);
        run(e, op, 1);
        EXPECT_FALSE(e.aborted());
        EXPECT_EQ(resultOf(e).value, expected);
        const int polls = watched.polls;
        EXPECT_GT(polls, 10);
        ASSERT_FALSE(watched.fractions.empty());
        EXPECT_TRUE(std::is_sorted(watched.fractions.begin(), watched.fractions.end()));
        EXPECT_GT(watched.fractions.front(), 0.0f);
        EXPECT_LE(watched.fractions.back(), 0.99f);
        EXPECT_GT(watched.fractions.back(), 0.5f);

        for (int stopAt : {1, polls / 3, polls / 2, polls}) {
            SCOPED_TRACE(stopAt);
            CountingHooks stopping(stopAt);
            ZpSubD s;
            fill(s, mesh);
            s.chainNextLevel();
            s.setProgress(&stopping.hooks);
            run(s, op, 1);
            EXPECT_TRUE(s.aborted());
            EXPECT_EQ(stopping.polls, stopAt);
            ZpSubDLevelLink link;
            s.takeLevelLink(link);
            EXPECT_EQ(link.numbering, -1);
            // The engine refuses another level rather than run on half-made lists.
            zptest::LogCapture log;
            run(s, op, 1);
            EXPECT_EQ(stopping.polls, stopAt);
        }
    }

    ZpSubD e;
    fill(e, mesh);
    e.subdivNoUV(0);
    const std::vector<ZpSubDVertex> level = e.vertices;
    ZpSubDTopology topology;
    e.takeTopology(topology);
    std::vector<ZpSubDVertex> old(mesh.points.size());
    for (size_t i = 0; i < old.size(); ++i) {
        old[i].x = mesh.points[i][0];
        old[i].y = mesh.points[i][1];
        old[i].z = mesh.points[i][2];
    }
    std::vector<ZpSubDVertex> again;
    CountingHooks watched(0);
    ASSERT_TRUE(ZpSubD::subdivNoUVPositions(topology, old, 0, again, &watched.hooks));
    EXPECT_TRUE(again.size() == level.size()
                && std::memcmp(again.data(), level.data(), level.size() * sizeof(ZpSubDVertex)) == 0);
    EXPECT_GT(watched.polls, 3);
    for (int stopAt : {1, watched.polls}) {
        CountingHooks stopping(stopAt);
        EXPECT_FALSE(ZpSubD::subdivNoUVPositions(topology, old, 0, again, &stopping.hooks));
        EXPECT_EQ(stopping.polls, stopAt);
    }
}
