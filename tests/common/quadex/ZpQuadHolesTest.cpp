// Closing the holes of a quad mesh with quads: even holes by one quad or a fan, odd holes paired through
// a strip of split quads, and loops the caller keeps open left alone.
#include "quadex/ZpQuadHoles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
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
        size_t vertices;
        std::vector<std::array<int, 4>> quads;
        size_t dissolved;
        std::vector<std::array<int, 4>> after;
    };
    // 0..3 the corners of a square, 4 and 5 inside it.
    const Case cases[] = {
        {"one doublet", 5, {{{4, 0, 1, 2}}, {{4, 2, 3, 0}}}, 1, {{{0, 1, 2, 3}}}},
        {"a doublet inside a doublet", 6,
         {{{4, 0, 1, 2}}, {{4, 2, 5, 0}}, {{5, 2, 3, 0}}},
         2,
         {{{0, 1, 2, 3}}}},
        {"a 2 x 2 grid", 9, {{{0, 1, 4, 3}}, {{1, 2, 5, 4}}, {{3, 4, 7, 6}}, {{4, 5, 8, 7}}}, 0,
         {{{0, 1, 4, 3}}, {{1, 2, 5, 4}}, {{3, 4, 7, 6}}, {{4, 5, 8, 7}}}},
        {"a border vertex of two quads", 6, {{{0, 1, 4, 3}}, {{1, 2, 5, 4}}}, 0, {{{0, 1, 4, 3}}, {{1, 2, 5, 4}}}},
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

struct QuadList {
    size_t vertices = 0;
    std::vector<std::array<int, 4>> quads;
};

// A tube three edges round whose quads wind round it: vertex k of the walk down the tube joins k + 1
// and k + 3, so every inner vertex is in four quads. The top is closed by the quad 0 1 2 3, which makes
// vertex 0 a doublet (the tube's tip); the bottom is left open, or closed by a doublet round one more vertex.
QuadList windingTube(int length, bool closedBottom)
{
    QuadList t;
    t.vertices = size_t(length);
    t.quads.push_back({{0, 1, 2, 3}});
    for (int i = 0; i + 4 < length; ++i)
        t.quads.push_back({{i, i + 3, i + 4, i + 1}});
    if (closedBottom) {
        const int tip = length, a = length - 4, b = length - 3, c = length - 2, d = length - 1;
        t.quads.push_back({{tip, d, c, b}});
        t.quads.push_back({{tip, b, a, d}});
        ++t.vertices;
    }
    return t;
}

// A tube four quads round (rings of four vertices), open at the bottom, its top closed by a doublet
// round one more vertex.
QuadList squareTube(int rings)
{
    QuadList t;
    t.vertices = size_t(4 * rings + 1);
    for (int k = 0; k + 1 < rings; ++k)
        for (int j = 0; j < 4; ++j)
            t.quads.push_back({{4 * k + j, 4 * k + (j + 1) % 4, 4 * (k + 1) + (j + 1) % 4, 4 * (k + 1) + j}});
    const int tip = 4 * rings;
    t.quads.push_back({{tip, 2, 1, 0}});
    t.quads.push_back({{tip, 0, 3, 2}});
    return t;
}

} // namespace

// The doublet that caps a tube too thin for four quads round stays with the whole tube: dissolving it
// would leave the next vertex down a doublet, and so on down the tube until none of it is left. The
// doublet on a tube four quads round goes as any other, its pair becoming the quad across the tube.
TEST(QuadHoles, DoubletCappingAThinTubeStays)
{
    struct Case {
        const char* name;
        QuadList mesh;
        size_t dissolved;
    };
    const Case cases[] = {
        {"winding tube, open bottom", windingTube(16, false), 0},
        {"winding tube, both ends capped", windingTube(16, true), 0},
        {"square tube", squareTube(5), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuadMesh fixture;
        fixture.Q = c.mesh.quads;
        const Edges before = edges(fixture);
        ASSERT_EQ(before.repeatedDirected, 0);
        ASSERT_EQ(before.overShared, 0);

        std::vector<std::array<int, 4>> quads = c.mesh.quads;
        EXPECT_EQ(zp::dissolveQuadDoublets(c.mesh.vertices, quads), c.dissolved);
        ASSERT_EQ(quads.size(), c.mesh.quads.size() - c.dissolved);
        fixture.Q = quads;
        const Edges after = edges(fixture);
        EXPECT_EQ(after.border, before.border);
        EXPECT_EQ(after.repeatedDirected, 0);
        EXPECT_EQ(after.overShared, 0);
        // Every vertex but a dissolved doublet's is still used.
        std::set<int> used;
        for (const auto& q : quads)
            used.insert(q.begin(), q.end());
        EXPECT_EQ(used.size(), c.mesh.vertices - c.dissolved);
    }
    // The square tube's cap is the one quad across its top ring, the same way round as the pair.
    std::vector<std::array<int, 4>> quads = squareTube(5).quads;
    zp::dissolveQuadDoublets(squareTube(5).vertices, quads);
    std::array<int, 4> cap = quads.back();
    for (int turn = 0; turn < 4 && cap != std::array<int, 4>{{2, 1, 0, 3}}; ++turn)
        std::rotate(cap.begin(), cap.begin() + 1, cap.end());
    EXPECT_EQ(cap, (std::array<int, 4>{{2, 1, 0, 3}}));
}
