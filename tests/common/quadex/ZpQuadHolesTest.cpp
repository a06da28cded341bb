// Closing the holes of a quad mesh with quads: even holes by one quad or a fan, odd holes paired through
// a strip of split quads, and loops the caller keeps open left alone.
#include "quadex/ZpQuadHoles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

struct QuadMesh {
    std::vector<double> V;
    std::vector<std::array<int, 4>> Q;
};

// n x m unit quads in z = 0 (wrap: a torus of nu x nv quads instead), minus the quads `skip` says.
QuadMesh grid(int n, int m, bool wrap, const std::function<bool(int, int)>& skip)
{
    QuadMesh g;
    const int rows = wrap ? m : m + 1, cols = wrap ? n : n + 1;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            if (wrap) {
                const double u = 2 * M_PI * i / n, v = 2 * M_PI * j / m;
                g.V.insert(g.V.end(), {(2 + std::cos(v)) * std::cos(u), (2 + std::cos(v)) * std::sin(u), std::sin(v)});
            } else {
                g.V.insert(g.V.end(), {double(i), double(j), 0.0});
            }
        }
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < n; ++i) {
            if (skip(i, j))
                continue;
            const auto at = [&](int a, int b) { return (b % rows) * cols + (a % cols); };
            g.Q.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    return g;
}

struct Edges {
    int border = 0, overShared = 0, repeatedDirected = 0;
};

Edges edges(const QuadMesh& g)
{
    std::map<std::pair<int, int>, int> undirected;
    std::set<std::pair<int, int>> directed;
    Edges e;
    for (const auto& q : g.Q)
        for (int k = 0; k < 4; ++k) {
            const int a = q[size_t(k)], b = q[size_t((k + 1) % 4)];
            ++undirected[{std::min(a, b), std::max(a, b)}];
            e.repeatedDirected += directed.insert({a, b}).second ? 0 : 1;
        }
    for (const auto& [key, n] : undirected) {
        e.border += n == 1;
        e.overShared += n > 2;
    }
    return e;
}

TEST(QuadHoles, HolesCloseWithQuadsAndKeptBordersStay)
{
    // Holes are loops that stay off the grid's outer rim.
    const auto inside = [](const QuadMesh* g) {
        return [g](const std::vector<int>& loop) {
            for (int v : loop) {
                const double x = g->V[3 * size_t(v)], y = g->V[3 * size_t(v) + 1];
                if (x < 0.5 || y < 0.5 || x > 5.5 || y > 5.5)
                    return false;
            }
            return true;
        };
    };
    struct Case {
        const char* name;
        QuadMesh mesh;
        bool torus;
        size_t holes, quadsAdded, oddLoops;
        int border; // open edges left
    };
    const Case cases[] = {
        {"one quad missing", grid(6, 6, false, [](int i, int j) { return i == 2 && j == 2; }), false, 1, 1, 0, 24},
        {"two quads missing", grid(6, 6, false, [](int i, int j) { return (i == 2 || i == 3) && j == 2; }), false, 1, 3, 0, 24},
        {"a block of four", grid(6, 6, false, [](int i, int j) { return i >= 2 && i <= 3 && j >= 2 && j <= 3; }), false, 1, 4, 0, 24},
        {"hole at the rim stays", grid(6, 6, false, [](int i, int j) { return i == 0 && j == 3; }), false, 0, 0, 0, 26},
        // A ring of five quads gone from a 5 x 6 torus: two loops of five edges, which only a strip of
        // split quads between them makes even.
        {"odd loops on a torus", grid(5, 6, true, [](int, int j) { return j == 0; }), true, 2, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuadMesh g = c.mesh;
        const size_t before = g.Q.size();
        const auto always = [](const std::vector<int>&) { return true; };
        const zp::ZpQuadHolesReport r =
            c.torus ? zp::fillQuadHoles(g.V, g.Q, always) : zp::fillQuadHoles(g.V, g.Q, inside(&g));
        EXPECT_EQ(r.holes, c.holes);
        EXPECT_EQ(r.oddLoops, c.oddLoops);
        EXPECT_EQ(r.leftOpen, 0u);
        if (!c.torus)
            EXPECT_EQ(g.Q.size(), before + c.quadsAdded);
        EXPECT_EQ(r.quadsAdded, g.Q.size() - before);
        const Edges e = edges(g);
        EXPECT_EQ(e.border, c.border);
        EXPECT_EQ(e.overShared, 0);
        EXPECT_EQ(e.repeatedDirected, 0) << "one orientation";
        for (const auto& q : g.Q)
            EXPECT_EQ(std::set<int>(q.begin(), q.end()).size(), 4u);
        EXPECT_EQ(g.V.size() % 3, 0u);
        for (const auto& q : g.Q)
            for (int v : q)
                EXPECT_LT(size_t(v), g.V.size() / 3);
    }
}

} // namespace

// A doublet (an inner vertex in two quads that share both its edges) becomes the one quad round it,
// also when dissolving one makes the next; inner vertices of three or four quads and border vertices of
// two stay as they are.
TEST(QuadHoles, DoubletsBecomeOneQuad)
{
    struct Case {
        const char* name;
        std::vector<double> vertices;
        std::vector<std::array<int, 4>> quads;
        size_t dissolved;
        std::vector<std::array<int, 4>> after;
    };
    // 0..3 the corners of a unit square, 4 and 5 inside it.
    const std::vector<double> square = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.6, 0.3, 0, 0.4, 0.7, 0};
    const std::vector<double> grid3 = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0, 0, 2, 0, 1, 2, 0, 2, 2, 0};
    const Case cases[] = {
        {"one doublet", {square.begin(), square.begin() + 15}, {{{4, 0, 1, 2}}, {{4, 2, 3, 0}}}, 1, {{{0, 1, 2, 3}}}},
        {"a doublet inside a doublet", square,
         {{{4, 0, 1, 2}}, {{4, 2, 5, 0}}, {{5, 2, 3, 0}}},
         2,
         {{{0, 1, 2, 3}}}},
        {"a 2 x 2 grid", grid3, {{{0, 1, 4, 3}}, {{1, 2, 5, 4}}, {{3, 4, 7, 6}}, {{4, 5, 8, 7}}}, 0,
         {{{0, 1, 4, 3}}, {{1, 2, 5, 4}}, {{3, 4, 7, 6}}, {{4, 5, 8, 7}}}},
        {"a border vertex of two quads", {grid3.begin(), grid3.begin() + 18}, {{{0, 1, 4, 3}}, {{1, 2, 5, 4}}}, 0,
         {{{0, 1, 4, 3}}, {{1, 2, 5, 4}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::array<int, 4>> quads = c.quads;
        EXPECT_EQ(zp::dissolveQuadDoublets(c.vertices, quads), c.dissolved);
        ASSERT_EQ(quads.size(), c.after.size());
        for (size_t q = 0; q < quads.size(); ++q) {
            // The same quad, the same way round, from whichever corner.
            std::array<int, 4> got = quads[q];
            for (int turn = 0; turn < 4 && got != c.after[q]; ++turn)
                std::rotate(got.begin(), got.begin() + 1, got.end());
            EXPECT_EQ(got, c.after[q]);
        }
    }
}

namespace {

// A tube three edges round whose quads wind round it: vertex k of the walk down the tube, at a third of
// a turn from vertex k - 1 and `step` lower, joins k + 1 and k + 3, so every inner vertex is in four
// quads. The top is closed by the quad 0 1 2 3, which makes vertex 0 a doublet (the tube's tip); the
// bottom is left open, or closed by a doublet round one more vertex below the last ring.
QuadMesh windingTube(int length, bool closedBottom)
{
    const double radius = 0.3, step = 0.3;
    QuadMesh t;
    for (int k = 0; k < length; ++k)
        t.V.insert(t.V.end(), {radius * std::cos(2 * M_PI * k / 3), radius * std::sin(2 * M_PI * k / 3), -step * k});
    t.Q.push_back({{0, 1, 2, 3}});
    for (int i = 0; i + 4 < length; ++i)
        t.Q.push_back({{i, i + 3, i + 4, i + 1}});
    if (closedBottom) {
        const int tip = length, a = length - 4, b = length - 3, c = length - 2, d = length - 1;
        t.V.insert(t.V.end(), {0.0, 0.0, -step * length});
        t.Q.push_back({{tip, d, c, b}});
        t.Q.push_back({{tip, b, a, d}});
    }
    return t;
}

// A tube four unit quads round, open at the bottom; its top ring 0 1 2 3 (at z = 0) is closed by the
// quads `cap` over the points `above` (vertices 4 * rings onwards).
QuadMesh squareTube(int rings, const std::vector<std::array<int, 4>>& cap, const std::vector<double>& above)
{
    QuadMesh t;
    const double corner[4][2] = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}};
    for (int k = 0; k < rings; ++k)
        for (int j = 0; j < 4; ++j)
            t.V.insert(t.V.end(), {corner[j][0], corner[j][1], -double(k)});
    for (int k = 0; k + 1 < rings; ++k)
        for (int j = 0; j < 4; ++j)
            t.Q.push_back({{4 * k + j, 4 * k + (j + 1) % 4, 4 * (k + 1) + (j + 1) % 4, 4 * (k + 1) + j}});
    t.V.insert(t.V.end(), above.begin(), above.end());
    t.Q.insert(t.Q.end(), cap.begin(), cap.end());
    return t;
}

// The square tube's top closed by a doublet round one point at `height` over the ring's centre.
QuadMesh squareTubeTip(double height)
{
    return squareTube(5, {{{20, 2, 1, 0}}, {{20, 0, 3, 2}}}, {0.0, 0.0, height});
}

// The square tube's top closed by three quads round p (20) and v (21): v is a doublet whose dissolving
// leaves p one, and dissolving that leaves the one quad across the ring.
QuadMesh squareTubeTwoTips(double pHeight, double vHeight)
{
    return squareTube(5, {{{20, 2, 1, 0}}, {{21, 3, 2, 20}}, {{21, 20, 0, 3}}},
                      {0.1, -0.1, pHeight, -0.15, 0.15, vHeight});
}

} // namespace

// A doublet goes when the quad that replaces it (and those it leaves in turn) stays within one of its
// edges' length of every vertex so removed; the doublet that caps a tube too thin for four quads round
// stays with the whole tube, as dissolving it leaves the next vertex down a doublet, and so on down the
// tube until none of it is left.
TEST(QuadHoles, DoubletsThatWouldTakeAPartOfTheSurfaceStay)
{
    struct Case {
        const char* name;
        QuadMesh mesh;
        size_t dissolved;
    };
    const Case cases[] = {
        {"winding tube, open bottom", windingTube(16, false), 0},
        {"winding tube, both ends capped", windingTube(16, true), 0},
        // The ring is a unit square: a tip half a quad high is finer than the quads, one and a half is not.
        {"square tube, tip 0.5 high", squareTubeTip(0.5), 1},
        {"square tube, tip 1.5 high", squareTubeTip(1.5), 0},
        {"square tube, two low tips", squareTubeTwoTips(0.3, 0.25), 2},
        // v lies close to the quad its doublet becomes, but p, and v with it, stand 1.2 over the ring.
        {"square tube, two tips over 1 high", squareTubeTwoTips(1.2, 1.1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Edges before = edges(c.mesh);
        ASSERT_EQ(before.repeatedDirected, 0);
        ASSERT_EQ(before.overShared, 0);

        std::vector<std::array<int, 4>> quads = c.mesh.Q;
        EXPECT_EQ(zp::dissolveQuadDoublets(c.mesh.V, quads), c.dissolved);
        if (c.dissolved == 0) {
            EXPECT_EQ(quads, c.mesh.Q);
            continue;
        }
        ASSERT_EQ(quads.size(), c.mesh.Q.size() - c.dissolved);
        QuadMesh result = c.mesh;
        result.Q = quads;
        const Edges after = edges(result);
        EXPECT_EQ(after.border, before.border);
        EXPECT_EQ(after.repeatedDirected, 0);
        EXPECT_EQ(after.overShared, 0);
        // The cap is the one quad across the top ring, the same way round as the quads it replaces.
        std::array<int, 4> cap = quads.back();
        for (int turn = 0; turn < 4 && cap != std::array<int, 4>{{2, 1, 0, 3}}; ++turn)
            std::rotate(cap.begin(), cap.begin() + 1, cap.end());
        EXPECT_EQ(cap, (std::array<int, 4>{{2, 1, 0, 3}}));
    }
}

// A closed unit cube of six quads facing outwards, its lowest corner at `at`.
void addCube(QuadMesh& g, const std::array<double, 3>& at)
{
    const int first = int(g.V.size() / 3);
    for (int c = 0; c < 8; ++c)
        g.V.insert(g.V.end(), {at[0] + (c & 1), at[1] + ((c >> 1) & 1), at[2] + ((c >> 2) & 1)});
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces)
        g.Q.push_back({first + f[0], first + f[1], first + f[2], first + f[3]});
}

size_t pieces(const QuadMesh& g)
{
    std::vector<int> parent(g.V.size() / 3);
    for (size_t v = 0; v < parent.size(); ++v)
        parent[v] = int(v);
    const std::function<int(int)> find = [&](int v) { return parent[size_t(v)] == v ? v : find(parent[size_t(v)]); };
    for (const auto& q : g.Q)
        for (int k = 1; k < 4; ++k)
            parent[size_t(find(q[size_t(k)]))] = find(q[0]);
    std::set<int> roots;
    for (const auto& q : g.Q)
        roots.insert(find(q[0]));
    return roots.size();
}

// Pieces that lie on one piece of the surface become one closed piece through a tube between their
// nearest quads; pieces on different surfaces stay apart. The cubes stand a unit apart, so a tube whose
// corners pair up straight has sides of length 1 and every edge of the result is 1 long (a twisted one
// has sides of sqrt 2 or more); cubes that touch at a corner hold two copies of it, which no tube side
// may join.
TEST(QuadHoles, PiecesOnOneSurfaceAreJoinedByATube)
{
    struct Case {
        const char* name;
        std::vector<std::array<double, 3>> cubes;
        std::vector<int> surfaceOfCube;
        size_t joined;
        double longestEdge;
    };
    const Case cases[] = {
        {"two cubes, one surface", {{0, 0, 0}, {2, 0, 0}}, {0, 0}, 1, 1.0},
        {"two cubes, two surfaces", {{0, 0, 0}, {2, 0, 0}}, {0, 1}, 0, 1.0},
        {"three cubes in a row", {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}}, {0, 0, 0}, 2, 1.0},
        {"three cubes, the last on a surface of its own", {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}}, {0, 0, 1}, 1, 1.0},
        // Here the tube's length is of no matter, only that no side of it has none.
        {"two cubes pinched at a corner", {{0, 0, 0}, {1, 1, 1}}, {0, 0}, 1, std::numeric_limits<double>::infinity()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuadMesh mesh;
        for (const auto& at : c.cubes)
            addCube(mesh, at);
        const auto surfaceOf = [&](int v) { return c.surfaceOfCube[size_t(v / 8)]; };
        std::vector<std::array<int, 4>> quads = mesh.Q;
        ASSERT_EQ(zp::bridgeQuadPieces(mesh.V, quads, surfaceOf), c.joined);
        QuadMesh result{mesh.V, quads};
        EXPECT_EQ(quads.size(), mesh.Q.size() + 2 * c.joined);
        EXPECT_EQ(pieces(result), c.cubes.size() - c.joined);
        const Edges e = edges(result);
        EXPECT_EQ(e.border, 0);
        EXPECT_EQ(e.overShared, 0);
        EXPECT_EQ(e.repeatedDirected, 0);
        // Every join keeps the genus: V - E + F stays 2 per piece.
        std::set<std::pair<int, int>> undirected;
        for (const auto& q : quads)
            for (int k = 0; k < 4; ++k)
                undirected.insert({std::min(q[size_t(k)], q[size_t((k + 1) % 4)]),
                                   std::max(q[size_t(k)], q[size_t((k + 1) % 4)])});
        EXPECT_EQ(int(mesh.V.size() / 3) - int(undirected.size()) + int(quads.size()), 2 * int(pieces(result)));
        for (const auto& [a, b] : undirected) {
            double d2 = 0.0;
            for (int k = 0; k < 3; ++k)
                d2 += std::pow(mesh.V[3 * size_t(a) + size_t(k)] - mesh.V[3 * size_t(b) + size_t(k)], 2);
            EXPECT_GT(d2, 0.0);
            EXPECT_LE(std::sqrt(d2), c.longestEdge + 1e-12);
        }
    }
}
