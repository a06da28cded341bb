// The quad layout graph of the retopology: G points on the edges, triangle records and matchings, the topology
// queries, one-ring ordering, port selection, the costs of the search graph, shortest paths, and tracing on a
// sphere whose field has the cube's eight corners as singularities.
#include "objects/referencemesh/objectfeatures/retopologize/quadlayout/ZpQuadLayout.h"

#include "geometry/ZpGeometry.h"
#include "objects/referencemesh/objectfeatures/retopologize/singularity/ZpSingularityFinder.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>

#include <gtest/gtest.h>

namespace {

constexpr double kPi = 3.141592653589793;

struct Mesh
{
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    Eigen::MatrixXd X1;
    Eigen::MatrixXd X2;
};

// The field's second direction: the first turned a quarter turn about each triangle's normal.
void completeField(Mesh& m)
{
    m.X2.resize(m.F.rows(), 3);
    for (Eigen::Index f = 0; f < m.F.rows(); ++f) {
        const Eigen::Vector3d a = m.V.row(m.F(f, 0)), b = m.V.row(m.F(f, 1)), c = m.V.row(m.F(f, 2));
        const Eigen::Vector3d n = (b - a).cross(c - a).normalized();
        Eigen::Vector3d x = m.X1.row(f).transpose();
        x = (x - x.dot(n) * n).normalized();
        m.X1.row(f) = x.transpose();
        m.X2.row(f) = n.cross(x).transpose();
    }
}

// A flat fan of n triangles around vertex 0, counter-clockwise about +z (clockwise when reversed), with the
// field along x.
Mesh fan(int n, bool clockwise = false)
{
    Mesh m;
    m.V.resize(n + 1, 3);
    m.V.row(0) << 0, 0, 0;
    for (int i = 0; i < n; ++i)
        m.V.row(i + 1) << std::cos(2 * kPi * i / n), std::sin(2 * kPi * i / n), 0;
    m.F.resize(n, 3);
    for (int i = 0; i < n; ++i) {
        if (clockwise)
            m.F.row(i) << 0, 1 + (i + 1) % n, 1 + i;
        else
            m.F.row(i) << 0, 1 + i, 1 + (i + 1) % n;
    }
    m.X1 = Eigen::MatrixXd::Zero(n, 3);
    m.X1.col(0).setOnes();
    completeField(m);
    return m;
}

// A flat w x h grid of unit squares (two triangles each) facing +z, with the field along x.
Mesh grid(int w, int h)
{
    Mesh m;
    m.V.resize((w + 1) * (h + 1), 3);
    for (int j = 0; j <= h; ++j)
        for (int i = 0; i <= w; ++i)
            m.V.row(j * (w + 1) + i) << i, j, 0;
    m.F.resize(2 * w * h, 3);
    for (int j = 0, f = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const int a = j * (w + 1) + i, b = a + 1, c = a + w + 2, d = a + w + 1;
            m.F.row(f++) << a, b, c;
            m.F.row(f++) << a, c, d;
        }
    m.X1 = Eigen::MatrixXd::Zero(m.F.rows(), 3);
    m.X1.col(0).setOnes();
    completeField(m);
    return m;
}

// The cube [-1, 1]^3 with n x n quads per side pushed onto the unit sphere; the field follows the cube
// side's first in-plane axis, so the eight corners are its singular vertices.
Mesh sphere(int n)
{
    std::vector<Eigen::Vector3d> points;
    std::map<std::array<long, 3>, int> index;
    const auto at = [&](const Eigen::Vector3d& p) {
        const std::array<long, 3> key = {std::lround(p.x() * 1000), std::lround(p.y() * 1000), std::lround(p.z() * 1000)};
        auto it = index.find(key);
        if (it != index.end())
            return it->second;
        points.push_back(p);
        return index[key] = int(points.size()) - 1;
    };
    std::vector<Eigen::Vector3i> faces;
    std::vector<Eigen::Vector3d> dirs;
    for (int axis = 0; axis < 3; ++axis)
        for (int side : {-1, 1})
            for (int a = 0; a < n; ++a)
                for (int b = 0; b < n; ++b) {
                    int q[4];
                    const double u[4] = {double(a), double(a + 1), double(a + 1), double(a)};
                    const double w[4] = {double(b), double(b), double(b + 1), double(b + 1)};
                    for (int c = 0; c < 4; ++c) {
                        Eigen::Vector3d p;
                        p[axis] = side;
                        p[(axis + 1) % 3] = -1.0 + 2.0 * u[c] / n;
                        p[(axis + 2) % 3] = -1.0 + 2.0 * w[c] / n;
                        q[c] = at(p);
                    }
                    if (side > 0) {
                        faces.emplace_back(q[0], q[1], q[2]);
                        faces.emplace_back(q[0], q[2], q[3]);
                    } else {
                        faces.emplace_back(q[0], q[2], q[1]);
                        faces.emplace_back(q[0], q[3], q[2]);
                    }
                    Eigen::Vector3d d = Eigen::Vector3d::Zero();
                    d[(axis + 1) % 3] = 1.0;
                    dirs.push_back(d);
                    dirs.push_back(d);
                }
    Mesh m;
    m.V.resize(Eigen::Index(points.size()), 3);
    for (size_t i = 0; i < points.size(); ++i)
        m.V.row(Eigen::Index(i)) = points[i].normalized().transpose();
    m.F.resize(Eigen::Index(faces.size()), 3);
    m.X1.resize(Eigen::Index(faces.size()), 3);
    for (size_t i = 0; i < faces.size(); ++i) {
        m.F.row(Eigen::Index(i)) = faces[i].transpose();
        m.X1.row(Eigen::Index(i)) = dirs[i].transpose();
    }
    completeField(m);
    return m;
}

// A flat disk of rings rings of n vertices around vertex 0 whose field turns by turns x the polar angle / 4:
// +1 makes the centre a valence-3 singularity, -1 a valence-5 one.
Mesh disk(int n, int rings, int turns)
{
    Mesh m;
    m.V.resize(1 + n * rings, 3);
    m.V.row(0) << 0, 0, 0;
    for (int r = 0; r < rings; ++r)
        for (int i = 0; i < n; ++i) {
            const double a = 2 * kPi * (i + 0.5 * r) / n;
            m.V.row(1 + r * n + i) << (r + 1) * std::cos(a), (r + 1) * std::sin(a), 0;
        }
    std::vector<Eigen::Vector3i> faces;
    for (int i = 0; i < n; ++i)
        faces.emplace_back(0, 1 + i, 1 + (i + 1) % n);
    for (int r = 0; r + 1 < rings; ++r)
        for (int i = 0; i < n; ++i) {
            const int a = 1 + r * n + i, b = 1 + r * n + (i + 1) % n;
            const int c = 1 + (r + 1) * n + i, d = 1 + (r + 1) * n + (i + 1) % n;
            faces.emplace_back(a, c, b);
            faces.emplace_back(b, c, d);
        }
    m.F.resize(Eigen::Index(faces.size()), 3);
    m.X1.resize(m.F.rows(), 3);
    for (size_t f = 0; f < faces.size(); ++f) {
        m.F.row(Eigen::Index(f)) = faces[f].transpose();
        const Eigen::Vector3d c = (m.V.row(faces[f][0]) + m.V.row(faces[f][1]) + m.V.row(faces[f][2])) / 3.0;
        double phi = std::atan2(c.y(), c.x());
        if (phi < 0)
            phi += 2 * kPi;
        const double angle = turns * phi / 4.0;
        m.X1.row(Eigen::Index(f)) << std::cos(angle), std::sin(angle), 0;
    }
    completeField(m);
    return m;
}

std::unique_ptr<ZpQuadLayout> layoutOf(const Mesh& m, const std::vector<int>& singular, const std::vector<int>& valences,
                                       int divs = 3, float alpha = 5.f)
{
    auto layout = std::make_unique<ZpQuadLayout>(nullptr);
    layout->V = m.V;
    layout->F = m.F;
    layout->X1 = m.X1;
    layout->X2 = m.X2;
    layout->singularVertices = singular;
    layout->singularValences = valences;
    layout->divs = divs;
    layout->alpha = alpha;
    EXPECT_TRUE(layout->initData());
    return layout;
}

Vec3 vecOf(const Eigen::MatrixXd& m, int r)
{
    return Vec3(float(m(r, 0)), float(m(r, 1)), float(m(r, 2)));
}

TEST(QuadLayout, ConstructionDefaults)
{
    ZpQuadLayout layout(nullptr);
    EXPECT_FLOAT_EQ(layout.alpha, 5.f);
    EXPECT_EQ(layout.divs, 3);
    EXPECT_TRUE(layout.gPoints.empty());
}

TEST(QuadLayout, PointsDivideEdgesBetweenRegularVertices)
{
    struct Case
    {
        int divs;
        std::vector<float> fractions;
    };
    const Case cases[] = {{3, {0.25f, 0.5f, 0.75f}}, {1, {0.5f}}, {0, {}}, {-2, {}}};
    const Mesh m = fan(6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.divs);
        // The centre is singular: its six spokes get empty G edges, the six rim edges get the points.
        auto layout = layoutOf(m, {0}, {5}, c.divs);
        layout->genG();
        ASSERT_EQ(layout->gEdges.size(), size_t(layout->edgeVertices.rows()));
        int points = 0;
        for (size_t e = 0; e < layout->gEdges.size(); ++e) {
            const int a = layout->edgeVertices(int(e), 0), b = layout->edgeVertices(int(e), 1);
            const std::vector<int>& list = layout->gEdges[e].points;
            if (a == 0 || b == 0) {
                EXPECT_TRUE(list.empty());
                continue;
            }
            ASSERT_EQ(list.size(), c.fractions.size());
            const Vec3 pa = vecOf(m.V, a), pb = vecOf(m.V, b);
            for (size_t j = 0; j < list.size(); ++j) {
                const ZpGPoint& g = layout->gPoints[size_t(list[j])];
                const Vec3 expected = pa + (pb - pa) * c.fractions[j];
                EXPECT_NEAR(distance(g.position, expected), 0.f, 1e-5f);
                EXPECT_EQ(g.meshEdge, int(e));
                EXPECT_EQ(g.isSingular, 0);
                EXPECT_NEAR(len(g.normal), 1.f, 1e-5f);
            }
            points += int(list.size());
        }
        // The edge points, then the singularity's own point.
        EXPECT_EQ(int(layout->gPoints.size()), points + 1);
        EXPECT_EQ(layout->gPoints.back().isSingular, 1);
    }
}

TEST(QuadLayout, TrianglesMatchNeighboursAndKeepBorderSlotsEmpty)
{
    const Mesh m = grid(3, 2);
    auto layout = layoutOf(m, {}, {});
    layout->genG();
    ASSERT_EQ(layout->gTriangles.size(), size_t(m.F.rows()));
    int borderSlots = 0, innerSlots = 0;
    for (const ZpGTriangle& t : layout->gTriangles) {
        EXPECT_FALSE(t.hasSingularVertex);
        EXPECT_NEAR(t.dirs[0].x, 1.f, 1e-6f);
        EXPECT_NEAR(t.dirs[2].x, -1.f, 1e-6f);
        for (int j = 0; j < 3; ++j) {
            // Coplanar neighbours with parallel fields, and border slots, keep the identity.
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(t.matching[j][k], k);
            if (t.adjacent[j] < 0) {
                ++borderSlots;
                EXPECT_EQ(t.edgeAngle[j], 0.f);
                EXPECT_EQ(t.edgeDir[j], Vec3());
                EXPECT_TRUE(t.edgePoints[j].empty());
            } else {
                ++innerSlots;
                EXPECT_NEAR(len(t.edgeDir[j]), 1.f, 1e-6f);
                EXPECT_EQ(t.edgePoints[j].size(), 3u);
                EXPECT_EQ(t.edgePointDirs[j].size(), 3u);
            }
        }
    }
    EXPECT_EQ(borderSlots, 2 * (3 + 2));
    EXPECT_GT(innerSlots, 0);
    // Every inner edge point knows its slot and place in both triangles.
    for (const ZpGPoint& g : layout->gPoints) {
        if (g.face1 < 0)
            continue;
        ASSERT_GE(g.edgeSlot0, 0);
        ASSERT_GE(g.edgeSlot1, 0);
        EXPECT_EQ(layout->gTriangles[size_t(g.face0)].edgePoints[g.edgeSlot0][size_t(g.listIndex0)],
                  int(&g - layout->gPoints.data()));
        EXPECT_EQ(layout->gTriangles[size_t(g.face1)].edgePoints[g.edgeSlot1][size_t(g.listIndex1)],
                  int(&g - layout->gPoints.data()));
    }
}

TEST(QuadLayout, MatchingFollowsATurnedNeighbour)
{
    // The second triangle's field is a quarter turn from the first's: X1 of one meets X2 of the other.
    Mesh m = grid(1, 1);
    m.X1.row(1) << 0, 1, 0;
    completeField(m);
    auto layout = layoutOf(m, {}, {});
    layout->genGPointsAndEdges();
    layout->genGTriangles();
    const ZpGTriangle& t = layout->gTriangles[0];
    int slot = -1;
    for (int j = 0; j < 3; ++j)
        if (t.adjacent[j] == 1)
            slot = j;
    ASSERT_GE(slot, 0);
    // Triangle 0's (1, 0, 0) is triangle 1's -X2 = (1, 0, 0).
    EXPECT_EQ(t.matching[slot][0], 3);
    EXPECT_EQ(t.matching[slot][1], 0);
}

TEST(QuadLayout, TopologyQueries)
{
    const Mesh m = fan(6);
    auto layout = layoutOf(m, {}, {});
    // Triangles 0 and 3 meet only at the centre.
    EXPECT_EQ(layout->commonEdge(0, 3), -1);
    EXPECT_EQ(layout->commonEdge(2, 2), layout->faceEdges(2, 0));
    const int shared = layout->commonEdge(0, 1);
    ASSERT_GE(shared, 0);
    EXPECT_EQ(layout->otherTriangle(shared, 0), 1);
    EXPECT_EQ(layout->otherTriangle(shared, 1), 0);
    EXPECT_EQ(layout->otherTriangle(shared, 4), -1);
    EXPECT_FALSE(layout->isBorderEdge(shared));
    std::vector<int> star;
    layout->buildEdgeStar(0, star);
    EXPECT_EQ(star.size(), 6u);
    layout->buildEdgeStar(1, star);
    EXPECT_EQ(star.size(), 3u);
    int border = 0;
    for (int e : star)
        border += layout->isBorderEdge(e) ? 1 : 0;
    EXPECT_EQ(border, 2);
    const int next = layout->otherEdge(shared, 1, 0);
    EXPECT_NE(next, shared);
    EXPECT_TRUE(layout->edgeVertices(next, 0) == 0 || layout->edgeVertices(next, 1) == 0);
}

TEST(QuadLayout, StarRunsCounterClockwiseAboutTheNormal)
{
    for (bool clockwise : {false, true}) {
        SCOPED_TRACE(clockwise);
        const Mesh m = fan(7, clockwise);
        auto layout = layoutOf(m, {}, {});
        std::vector<int> star;
        layout->getSortedVTriStar(0, star);
        ASSERT_EQ(star.size(), 7u);
        const Vec3 normal = vecOf(layout->vertexNormals, 0);
        for (size_t k = 0; k < star.size(); ++k) {
            const Vec3 a = vecOf(layout->faceCentres, star[k]);
            const Vec3 b = vecOf(layout->faceCentres, star[(k + 1) % star.size()]);
            EXPECT_GT(dot(cross(a, b), normal), 0.f);
        }
    }
}

TEST(QuadLayout, SeparatricesFromPorts)
{
    ZpQuadLayout layout(nullptr);
    const Vec3 x(1.f, 0.f, 0.f);
    // One port: valence directions at equal turns from it.
    const std::vector<Vec3> five = layout.optimizeSeparatrices(5, {x}, {0.3f});
    ASSERT_EQ(five.size(), 5u);
    for (size_t i = 0; i < five.size(); ++i)
        EXPECT_NEAR(std::fabs(getAngle(five[i], five[(i + 1) % 5])), float(2 * kPi / 5), 1e-4f);
    EXPECT_TRUE(layout.optimizeSeparatrices(5, {}, {}).empty());

    std::vector<Vec3> ports;
    std::vector<float> weights;
    for (int i = 0; i < 6; ++i) {
        ports.push_back(radRotate(x, Vec3(0.f, 0.f, 1.f), float(i)));
        weights.push_back(float((i * 7) % 6)); // 0, 1, 2, 3, 4, 5 in the order 0, 5, 4, 3, 2, 1
    }
    // Five, six and two crossings: the heaviest first, at most the valence of them.
    for (size_t count : {size_t(5), size_t(6), size_t(2)}) {
        SCOPED_TRACE(count);
        const std::vector<Vec3> p(ports.begin(), ports.begin() + long(count));
        const std::vector<float> w(weights.begin(), weights.begin() + long(count));
        const std::vector<Vec3> kept = layout.optimizeSeparatrices(5, p, w);
        ASSERT_EQ(kept.size(), std::min(count, size_t(5)));
        std::vector<std::pair<float, int>> order;
        for (size_t i = 0; i < count; ++i)
            order.emplace_back(w[i], int(i));
        std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (size_t i = 0; i < kept.size(); ++i)
            EXPECT_EQ(kept[i], ports[size_t(order[i].second)]);
    }
}

// Every H edge between two edge points costs (deviation in degrees x alpha + 1) x squared length, the deviation
// measured from the field direction it carries; on a flat constant field that is the front's direction.
TEST(QuadLayout, SearchGraphCostsFollowTheDeviation)
{
    for (float alpha : {0.f, 5.f}) {
        SCOPED_TRACE(alpha);
        const Mesh m = grid(6, 6);
        auto layout = layoutOf(m, {24}, {5}, 3, alpha);
        layout->genG();
        ASSERT_EQ(layout->gSingularities.size(), 1u);
        // A flat constant field is not singular there: fewer ports than the valence stay as found.
        EXPECT_FALSE(layout->gSingularities[0].separatrixDirs.empty());
        EXPECT_LE(layout->gSingularities[0].separatrixDirs.size(), 5u);
        layout->genH(0, 0, layout->H, layout->paths);
        EXPECT_TRUE(layout->paths.empty());
        const int source = layout->gSingularities[0].gPoint;
        int checked = 0;
        for (size_t a = 0; a < layout->H.size(); ++a)
            for (const ZpHEdge& e : layout->H[a]) {
                if (int(a) == source || e.to == source)
                    continue;
                const Vec3 pa = layout->gPoints[a].position, pb = layout->gPoints[size_t(e.to)].position;
                const float forward = float(getAngle(e.dir, pb - pa) * 180.0 / kPi);
                const float backward = float(getAngle(e.dir, pa - pb) * 180.0 / kPi);
                const float sq = squareDistance(pa, pb);
                const bool matches = std::fabs(e.cost - (forward * alpha + 1.f) * sq) < 1e-3f * (1.f + e.cost)
                                     || std::fabs(e.cost - (backward * alpha + 1.f) * sq) < 1e-3f * (1.f + e.cost);
                EXPECT_TRUE(matches) << e.cost;
                EXPECT_LT(std::min(forward, backward), 50.f);
                ++checked;
            }
        EXPECT_GT(checked, 0);
    }
}

// A hand-made layout: singularity 0 at the origin's left seeds point 0 at the origin with the direction +x into
// triangle 1, whose other slot lists points at the given angles (degrees) and distances from the origin.
std::unique_ptr<ZpQuadLayout> fanOfPoints(const std::vector<std::pair<float, float>>& points, float alpha)
{
    auto layout = std::make_unique<ZpQuadLayout>(nullptr);
    layout->alpha = alpha;
    ZpGPoint seed;
    seed.face0 = 1;
    seed.face1 = 0;
    layout->gPoints.push_back(seed);
    for (const auto& p : points) {
        ZpGPoint g;
        const double a = double(p.first) * kPi / 180.0;
        g.position = Vec3(float(p.second * std::cos(a)), float(p.second * std::sin(a)), 0.f);
        g.face0 = 1;
        layout->gPoints.push_back(g);
    }
    layout->gTriangles.resize(2);
    layout->gTriangles[1].vertices[0] = 0;
    layout->gTriangles[1].vertices[1] = 1;
    layout->gTriangles[1].vertices[2] = 2;
    layout->gTriangles[1].dirs = {Vec3(1.f, 0.f, 0.f), Vec3(0.f, 1.f, 0.f), Vec3(-1.f, 0.f, 0.f), Vec3(0.f, -1.f, 0.f)};
    layout->gTriangles[1].edgePoints[0] = {0};
    for (size_t i = 0; i < points.size(); ++i)
        layout->gTriangles[1].edgePoints[1].push_back(int(i) + 1);
    layout->vertexValence = Eigen::VectorXi::Zero(3);
    layout->vertexSingularity = Eigen::VectorXi::Constant(3, -1);
    ZpGSingularity s;
    s.index = 0;
    s.position = Vec3(-1.f, 0.f, 0.f);
    s.star = {0};
    s.starFieldDirs = {Vec3(1.f, 0.f, 0.f)};
    s.separatrixDirs = {Vec3(1.f, 0.f, 0.f)};
    s.sectorPoints = {{0}};
    s.gPoint = int(layout->gPoints.size());
    ZpGPoint own;
    own.singularity = 0;
    own.isSingular = 1;
    own.position = s.position;
    layout->gPoints.push_back(own);
    layout->gSingularities.push_back(s);
    return layout;
}

float costTo(const ZpQuadLayout& layout, int from, int to)
{
    for (const ZpHEdge& e : layout.H[size_t(from)])
        if (e.to == to)
            return e.cost;
    return -1.f;
}

TEST(QuadLayout, FrontLinksWithinTheCutoffAtTheDeviationCost)
{
    struct Case
    {
        float degrees;
        float distance;
        float alpha;
        float cost; // -1: no edge
    };
    const Case cases[] = {
        {10.f, 1.f, 5.f, 51.f}, {10.f, 2.f, 5.f, 204.f}, {10.f, 2.f, 0.f, 4.f},
        {49.9f, 1.f, 5.f, 250.5f}, {50.05f, 1.f, 5.f, -1.f}, {-49.9f, 1.f, 1.f, 50.9f}, {120.f, 1.f, 1.f, -1.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        auto layout = fanOfPoints({{c.degrees, c.distance}}, c.alpha);
        layout->genH(0, 0, layout->H, layout->paths);
        EXPECT_FLOAT_EQ(costTo(*layout, layout->gSingularities[0].gPoint, 0), 1.f);
        if (c.cost < 0.f)
            EXPECT_EQ(costTo(*layout, 0, 1), -1.f);
        else
            EXPECT_NEAR(costTo(*layout, 0, 1), c.cost, 1e-3f * c.cost);
    }
}

TEST(QuadLayout, FrontStopsAtASingularCorner)
{
    // Corner 2 of the entered triangle is the source: no edge. When it is another singularity, the front
    // links to that singularity's point instead of the triangle's other points.
    for (bool other : {false, true}) {
        SCOPED_TRACE(other);
        auto layout = fanOfPoints({{0.f, 1.f}}, 5.f);
        layout->gTriangles[1].hasSingularVertex = true;
        layout->vertexValence(2) = 5;
        layout->vertexSingularity(2) = other ? 1 : 0;
        if (other) {
            ZpGSingularity s;
            s.index = 1;
            s.position = Vec3(2.f, 0.f, 0.f);
            s.gPoint = int(layout->gPoints.size());
            ZpGPoint own;
            own.singularity = 1;
            own.isSingular = 1;
            own.position = s.position;
            layout->gPoints.push_back(own);
            layout->gSingularities.push_back(s);
        }
        layout->genH(0, 0, layout->H, layout->paths);
        EXPECT_EQ(costTo(*layout, 0, 1), -1.f);
        if (other) {
            EXPECT_NEAR(costTo(*layout, 0, 3), 4.f, 1e-4f);
            ASSERT_EQ(layout->paths.size(), 1u);
            EXPECT_EQ(layout->paths[0].nodes, (std::vector<int>{2, 0, 3}));
        } else {
            EXPECT_EQ(layout->H[0].size(), 1u);
            EXPECT_TRUE(layout->paths.empty());
        }
    }
}

TEST(QuadLayout, FrontsMeetingHeadOnStayApart)
{
    // Point 1 is seeded first into its own triangle 2 with the direction of star triangle 3; point 0 then
    // enters triangle 1, which lists point 1 straight ahead (+x). Only a front running the same way links.
    for (float way : {-1.f, 1.f}) {
        SCOPED_TRACE(way);
        ZpQuadLayout layout(nullptr);
        ZpGPoint a, b;
        a.face0 = 1;
        a.face1 = 0;
        b.face0 = 2;
        b.face1 = 3;
        b.position = Vec3(1.f, 0.f, 0.f);
        layout.gPoints = {a, b};
        layout.gTriangles.resize(4);
        layout.gTriangles[1].dirs = {Vec3(1.f, 0.f, 0.f), Vec3(0.f, 1.f, 0.f), Vec3(-1.f, 0.f, 0.f), Vec3(0.f, -1.f, 0.f)};
        layout.gTriangles[1].edgePoints[0] = {0};
        layout.gTriangles[1].edgePoints[1] = {1};
        layout.gTriangles[2].edgePoints[0] = {1};
        ZpGSingularity s;
        s.index = 0;
        s.position = Vec3(0.f, -1.f, 0.f);
        s.star = {0, 3};
        s.starFieldDirs = {Vec3(1.f, 0.f, 0.f), Vec3(way, 0.f, 0.f)};
        s.separatrixDirs = {Vec3(1.f, 0.f, 0.f)};
        s.sectorPoints = {{1, 0}};
        s.gPoint = 2;
        ZpGPoint own;
        own.isSingular = 1;
        own.singularity = 0;
        own.position = s.position;
        layout.gPoints.push_back(own);
        layout.gSingularities.push_back(s);
        layout.genH(0, 0, layout.H, layout.paths);
        if (way < 0.f)
            EXPECT_EQ(costTo(layout, 0, 1), -1.f);
        else
            EXPECT_NEAR(costTo(layout, 0, 1), 1.f, 1e-5f);
    }
}

TEST(QuadLayout, NamelessSingularityTracesNothing)
{
    const Mesh m = grid(4, 4);
    for (int index : {-1, 1, 7}) {
        SCOPED_TRACE(index);
        auto layout = layoutOf(m, {12}, {3});
        layout->genG();
        layout->genH(index, 0, layout->H, layout->paths);
        EXPECT_TRUE(layout->paths.empty());
        ASSERT_EQ(layout->H.size(), layout->gPoints.size());
        for (const std::vector<ZpHEdge>& list : layout->H)
            EXPECT_TRUE(list.empty());
    }
}

TEST(QuadLayout, ShortestPathsOnSmallCosts)
{
    // Costs far below one: whole-unit keys would settle node 3 through the dearer branch.
    std::vector<std::vector<ZpHEdge>> H;
    const Vec3 d(1.f, 0.f, 0.f);
    ZpQuadLayout::addEdge(H, 0, 1, 0.4f, d);
    ZpQuadLayout::addEdge(H, 1, 3, 0.4f, d);
    ZpQuadLayout::addEdge(H, 0, 2, 0.1f, d);
    ZpQuadLayout::addEdge(H, 2, 4, 0.1f, d);
    ZpQuadLayout::addEdge(H, 4, 3, 0.1f, d);
    ZpQuadLayout::addEdge(H, 3, 5, 0.3f, d);
    ZpQuadLayout::addEdge(H, 1, 5, 0.05f, d);
    ZpQuadLayout::addEdge(H, 7, 8, 0.1f, d); // unreachable
    ASSERT_EQ(H.size(), 9u);
    std::vector<ZpHPath> paths;
    ZpQuadLayout::dijkstra(H, 0, {3, 5, 8}, paths);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].target, 3);
    EXPECT_EQ(paths[0].nodes, (std::vector<int>{0, 2, 4, 3}));
    EXPECT_EQ(paths[1].target, 5);
    EXPECT_EQ(paths[1].nodes, (std::vector<int>{0, 1, 5}));
    EXPECT_EQ(ZpQuadLayout::isPath(5, 0, paths), 1);
    EXPECT_EQ(ZpQuadLayout::isPath(0, 8, paths), -1);
}

TEST(QuadLayout, ClosestVectorWithinTheAngle)
{
    float unused = 0.f;
    const std::vector<Vec3> candidates = {Vec3(0.f, 1.f, 0.f), Vec3(1.f, 0.1f, 0.f), Vec3(-1.f, 0.f, 0.f)};
    EXPECT_EQ(ZpQuadLayout::closestVector(Vec3(1.f, 0.f, 0.f), {}, unused, 30.f), -1);
    EXPECT_EQ(ZpQuadLayout::closestVector(Vec3(1.f, 0.f, 0.f), candidates, unused, 30.f), 1);
    EXPECT_EQ(ZpQuadLayout::closestVector(Vec3(1.f, 0.f, 0.f), candidates, unused, 1.f), -1);
}

// On the sphere every corner has three separatrices, and every traced path runs over H edges from the chosen
// singularity's point to another singularity's point.
TEST(QuadLayout, TracedPathsOnASphereJoinSingularities)
{
    const Mesh m = sphere(6);
    ZpSingularityFinder finder;
    finder.V = m.V;
    finder.F = m.F;
    finder.faceDirections = m.X1;
    ASSERT_TRUE(finder.findSingularities());
    ASSERT_EQ(finder.singularVertices.size(), 8u);
    int traced = 0;
    for (int source = 0; source < 8; ++source)
        for (int sep = 0; sep < 3; ++sep) {
            auto layout = layoutOf(m, finder.singularVertices, finder.singularValences);
            layout->genG();
            ASSERT_EQ(layout->gSingularities.size(), 8u);
            for (const ZpGSingularity& s : layout->gSingularities) {
                // The cube's corners put the field almost radial along whole slots, so some corners show
                // fewer crossings than their valence; never more are kept.
                EXPECT_GE(s.separatrixDirs.size(), 1u);
                EXPECT_LE(s.separatrixDirs.size(), 3u);
                EXPECT_EQ(s.sectorPoints.size(), s.separatrixDirs.size());
                EXPECT_EQ(s.star.size(), s.ring.size());
            }
            layout->genH(source, sep, layout->H, layout->paths);
            const int from = layout->gSingularities[size_t(source)].gPoint;
            for (const ZpHPath& path : layout->paths) {
                ASSERT_GE(path.nodes.size(), 2u);
                EXPECT_EQ(path.source, from);
                EXPECT_EQ(path.nodes.front(), from);
                EXPECT_EQ(path.nodes.back(), path.target);
                EXPECT_NE(path.target, from);
                EXPECT_EQ(layout->gPoints[size_t(path.target)].isSingular, 1);
                for (size_t i = 0; i + 1 < path.nodes.size(); ++i) {
                    const std::vector<ZpHEdge>& list = layout->H[size_t(path.nodes[i])];
                    EXPECT_TRUE(std::any_of(list.begin(), list.end(),
                                            [&](const ZpHEdge& e) { return e.to == path.nodes[i + 1]; }));
                }
                ++traced;
            }
        }
    EXPECT_GT(traced, 0);
}

TEST(QuadLayout, PortsOfAnAnalyticSingularity)
{
    for (int turns : {1, -1}) {
        const int valence = turns > 0 ? 3 : 5;
        SCOPED_TRACE(valence);
        const Mesh m = disk(24, 4, turns);
        ZpSingularityFinder finder;
        finder.V = m.V;
        finder.F = m.F;
        finder.faceDirections = m.X1;
        ASSERT_TRUE(finder.findSingularities());
        ASSERT_EQ(finder.singularVertices, std::vector<int>{0});
        ASSERT_EQ(finder.singularValences, std::vector<int>{valence});
        auto layout = layoutOf(m, {0}, {valence});
        layout->genG();
        const ZpGSingularity& s = layout->gSingularities[0];
        // The field is radial at the polar angles k x 360 / valence: the separatrices leave there, on the
        // surface and (up to the map's turn) in the map.
        ASSERT_EQ(s.separatrixDirs.size(), size_t(valence));
        ASSERT_EQ(s.mapSeparatrixDirs.size(), size_t(valence));
        for (int k = 0; k < valence; ++k) {
            const float expected = float(2 * kPi * k / valence);
            const Vec3 want(std::cos(expected), std::sin(expected), 0.f);
            float nearest = 10.f;
            for (const Vec3& d : s.separatrixDirs)
                nearest = std::min(nearest, getAngle(d, want));
            EXPECT_LT(nearest, 0.02f) << k;
        }
        for (size_t a = 0; a < s.mapSeparatrixDirs.size(); ++a) {
            float nearest = 10.f;
            for (size_t b = 0; b < s.mapSeparatrixDirs.size(); ++b)
                if (a != b)
                    nearest = std::min(nearest, getAngle(s.mapSeparatrixDirs[a], s.mapSeparatrixDirs[b]));
            EXPECT_NEAR(nearest, float(2 * kPi / valence), 0.02f);
        }
        // Every G point on the ring's opposite edges falls in exactly one sector, and none is empty.
        size_t ringPoints = 0, sectorPoints = 0;
        for (int e : s.oppositeEdges)
            ringPoints += layout->gEdges[size_t(e)].points.size();
        for (const std::vector<int>& sector : s.sectorPoints) {
            EXPECT_FALSE(sector.empty());
            sectorPoints += sector.size();
        }
        EXPECT_EQ(sectorPoints, ringPoints);
        EXPECT_GT(ringPoints, 0u);
        // Traced from the only singularity: seeds and fronts, but no target and so no path.
        layout->genH(0, 0, layout->H, layout->paths);
        EXPECT_TRUE(layout->paths.empty());
        EXPECT_FALSE(layout->H[size_t(s.gPoint)].empty());
    }
}

} // namespace
