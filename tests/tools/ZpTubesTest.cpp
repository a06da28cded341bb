// The tubes tool: the 2D hull on small point sets, loops from strokes across generated cylinders (hull and
// precise, the strokes that add none), the settings and buttons, border-loop picking with Ctrl, and the
// geometry: rings stitched to border loops, open tubes, bridges, mirrored bridges and their undo steps.
#include "ZpToolFixture.h"

#include "app/ZpInterface.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"
#include "tools/tubes/QHull.h"
#include "tools/tubes/ZpTubes.h"

#include <QUndoStack>

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// --- the hull ----------------------------------------------------------------------------------------------------

std::vector<int> hullIndices(const std::vector<std::pair<float, float>>& points, QHull* out = nullptr)
{
    QHull hull;
    for (size_t i = 0; i < points.size(); ++i)
        hull.points.push_back(Point2D{points[i].first, points[i].second, int(i)});
    hull.initialize();
    std::vector<int> indices;
    for (const Point2D& p : hull.hull)
        indices.push_back(p.index);
    if (out)
        *out = hull;
    return indices;
}

TEST(TubesHull, ExtremePointsInFallingIndexOrder)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<float, float>> points;
        std::vector<int> hull;
        int distinct;
        bool followsHull;
    };
    const Case cases[] = {
        // A point inside and one on an edge are not part of the hull.
        {"convex", {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {0, 0}, {0.5f, 0.5f}}, {3, 2, 1, 0}, 4, true},
        // The notch at index 3 is bridged.
        {"notched", {{0, 0}, {4, 0}, {4, 4}, {2, 1}, {0, 4}}, {4, 2, 1, 0}, 4, true},
        // A closed line repeats its first point last: the first of the equal largest x is the one kept.
        {"closing repeat", {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 0}}, {3, 2, 1, 0}, 4, true},
        // A square beside a taller one: the falling-index order jumps across, from (3, -1) to (0, 1).
        {"two pieces", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {3, -1}, {4, -1}, {4, 2}, {3, 2}}, {7, 6, 5, 4, 3, 0}, 6, false},
        {"all at one x", {{0, 0}, {0, 1}, {0, 2}}, {0, 0}, 1, true},
        {"one point", {{2, 3}}, {0, 0}, 1, true},
        {"collinear", {{0, 0}, {1, 1}, {2, 2}}, {2, 0}, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QHull hull;
        EXPECT_EQ(hullIndices(c.points, &hull), c.hull);
        EXPECT_EQ(hull.distinctCount(), c.distinct);
        EXPECT_EQ(hull.followsHull(), c.followsHull);
    }
}

TEST(TubesHull, TwoPiecesAreOrderedAroundTheHull)
{
    QHull hull;
    hullIndices({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {3, -1}, {4, -1}, {4, 2}, {3, 2}}, &hull);
    hull.sortAroundHull();
    std::vector<int> order;
    for (const Point2D& p : hull.hull)
        order.push_back(p.index);
    // Counter-clockwise from the first hull point (3, 2).
    EXPECT_EQ(order, (std::vector<int>{7, 3, 0, 4, 5, 6}));
    EXPECT_TRUE(hull.followsHull());
}

// --- the tool ----------------------------------------------------------------------------------------------------

QByteArray number(double v) { return QByteArray::number(v, 'g', 9); }

// An open cylinder about a vertical axis through (cx, cz), facing outwards.
QByteArray cylinderObj(const std::vector<std::array<float, 3>>& cylinders, float y0 = -0.4f, float y1 = 0.4f)
{
    constexpr int segments = 64, rows = 16;
    QByteArray text;
    int base = 1;
    for (const auto& c : cylinders) {
        for (int i = 0; i <= rows; ++i)
            for (int j = 0; j < segments; ++j) {
                const double phi = 2 * M_PI * j / segments;
                text += "v " + number(c[0] + c[2] * std::cos(phi)) + " " + number(y0 + (y1 - y0) * i / rows) + " "
                        + number(c[1] - c[2] * std::sin(phi)) + "\n";
            }
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < segments; ++j) {
                const int a = base + i * segments + j;
                const int b = base + i * segments + (j + 1) % segments;
                text += "f " + QByteArray::number(a) + " " + QByteArray::number(b) + " "
                        + QByteArray::number(b + segments) + "\n";
                text += "f " + QByteArray::number(a) + " " + QByteArray::number(b + segments) + " "
                        + QByteArray::number(a + segments) + "\n";
            }
        base += (rows + 1) * segments;
    }
    return text;
}

class TubesTest : public ZpToolTest
{
protected:
    void start()
    {
        scene->symmetry = false;
        tool = static_cast<ZpTubes*>(selectTool(QStringLiteral("Tubes")));
        ASSERT_NE(tool, nullptr);
        undoStack->clear();
        newSteps();
        newLogLines();
    }

    void useCylinders(const std::vector<std::array<float, 3>>& cylinders)
    {
        ASSERT_NE(addReferenceObj(QStringLiteral("cylinders.obj"), cylinderObj(cylinders)), nullptr);
        addMesh(reference);
    }

    // A band of n quads round the cylinder (cx, cz, r) between heights y0 and y1: two border loops.
    void addBand(float cx, float cz, float r, float y0, float y1, int n)
    {
        const int first = int(mesh->vertices.size());
        for (float y : {y0, y1})
            for (int k = 0; k < n; ++k) {
                const double phi = 2 * M_PI * k / n;
                const Vec3 normal(float(std::cos(phi)), 0.f, float(-std::sin(phi)));
                mesh->addVertex(Vec3(cx, y, cz) + r * normal, normal, false);
            }
        for (int row = 0; row < 2; ++row)
            for (int k = 0; k < n; ++k)
                mesh->addEdge(first + row * n + k, first + row * n + (k + 1) % n, true, false);
        for (int k = 0; k < n; ++k)
            mesh->addEdge(first + k, first + n + k, true, false);
        mesh->updateFaces(false);
        mesh->generateRenderData();
    }

    // The front vertex (largest z) of a band ring: where a person clicks to pick that border loop.
    static Vec3 front(float cx, float cz, float r, float y) { return Vec3(cx, y, cz + r); }

    void pickLoop(const Vec3& p, bool ctrl = true)
    {
        holdModifiers(ctrl ? Qt::ControlModifier : Qt::NoModifier);
        clickAt(p);
        holdModifiers(Qt::NoModifier);
    }

    // A horizontal stroke across the whole view at height y through the plane z = 0.
    void strokeAt(float y, float half = 0.45f)
    {
        const QPoint from = screenOf(Vec3(-half, y, 0.f)), to = screenOf(Vec3(half, y, 0.f));
        ASSERT_TRUE(from.x() >= 0 && to.x() < kViewWidth && from.y() >= 0 && from.y() < kViewHeight);
        drag(from, to);
    }

    int loops() const { return tool->loopSketch->lines.size(); }
    const ZpSketchLine* lastLoop() const { return tool->loopSketch->lines.last(); }

    int faceCount(int corners) const
    {
        int n = 0;
        for (const ZpMeshFace& f : mesh->faces)
            n += f.nv == corners;
        return n;
    }

    int borderLoopCount() const
    {
        std::vector<std::vector<int>> list;
        mesh->getBorderEdgeLoops(list);
        return int(list.size());
    }

    ZpTubes* tool = nullptr;
};

TEST_F(TubesTest, AStrokeAcrossTheCylinderAddsAHullLoopStartedFacingTheViewer)
{
    useCylinders({{0.f, 0.f, 0.3f}});
    start();
    strokeAt(0.f);
    ASSERT_EQ(loops(), 1);
    const ZpSketchLine* loop = lastLoop();
    EXPECT_TRUE(loop->closed);
    ASSERT_EQ(loop->paramPoints.size(), tool->divisions + 1);
    // About a hundred points per division, all on the section circle.
    EXPECT_GT(loop->points.size(), 50 * tool->divisions);
    for (const ZpSketchLinePoint& p : loop->points) {
        EXPECT_NEAR(p.position.y, 0.f, 1e-4f);
        EXPECT_NEAR(std::hypot(p.position.x, p.position.z), 0.3f, 0.003f);
    }
    // It starts at the front and runs to the right on screen; the last parameter point repeats the first.
    EXPECT_GT(loop->points.first().position.z, 0.29f);
    EXPECT_GT(screenOf(loop->points[5].position).x(), screenOf(loop->points[0].position).x());
    const Vec3 d = loop->paramPoints.last().position - loop->paramPoints.first().position;
    EXPECT_LT(dot(d, d), 1e-8f);
}

TEST_F(TubesTest, StrokesThatAddNoLoop)
{
    useCylinders({{0.f, 0.f, 0.3f}});
    start();
    struct Case
    {
        const char* name;
        std::function<void()> gesture;
        bool overlapping;
    };
    const QPoint a = screenOf(Vec3(-0.45f, 0.f, 0.f)), b = screenOf(Vec3(0.45f, 0.f, 0.f));
    const QPoint above = screenOf(Vec3(-0.45f, 0.44f, 0.f)), aboveEnd = screenOf(Vec3(0.45f, 0.44f, 0.f));
    ASSERT_GE(above.y(), 0);
    const Case cases[] = {
        {"click without movement", [&] { click(a); }, false},
        {"back to its start", [&] { press(a.x(), a.y()); move(b.x(), b.y(), Qt::LeftButton); move(a.x(), a.y(), Qt::LeftButton); release(a.x(), a.y()); }, true},
        {"above the reference", [&] { drag(above, aboveEnd); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.gesture();
        EXPECT_EQ(loops(), 0);
        EXPECT_EQ(newLogLines().join('\n').contains(QStringLiteral("Overlapping points!")), c.overlapping);
    }
}

TEST_F(TubesTest, HullEnclosesBothPiecesWhilePreciseTakesTheNearest)
{
    // A thin cylinder in front of a thick one: one stroke cuts both.
    useCylinders({{0.f, 0.25f, 0.1f}, {0.f, -0.2f, 0.15f}});
    start();
    strokeAt(0.f);
    ASSERT_EQ(loops(), 1);
    float zMin = 1.f, zMax = -1.f;
    const QVector<ZpSketchLinePoint>& points = lastLoop()->points;
    for (const ZpSketchLinePoint& p : points) {
        zMin = std::min(zMin, p.position.z);
        zMax = std::max(zMax, p.position.z);
    }
    EXPECT_NEAR(zMax, 0.35f, 0.005f);
    EXPECT_NEAR(zMin, -0.35f, 0.005f);
    // The outline never crosses itself (seen from above, in x and z).
    const auto side = [](const Vec3& o, const Vec3& p, const Vec3& q) {
        return (p.x - o.x) * (q.z - o.z) - (p.z - o.z) * (q.x - o.x);
    };
    int crossings = 0;
    const int n = points.size() - 1;
    for (int i = 0; i < n; ++i)
        for (int j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1)
                continue;
            const Vec3 &p1 = points[i].position, &p2 = points[i + 1].position;
            const Vec3 &q1 = points[j].position, &q2 = points[j + 1].position;
            crossings += side(q1, q2, p1) * side(q1, q2, p2) < 0.f && side(p1, p2, q1) * side(p1, p2, q2) < 0.f;
        }
    EXPECT_EQ(crossings, 0);

    ASSERT_TRUE(setToolBool(tool, QStringLiteral("tubes_precise"), true));
    strokeAt(0.f);
    ASSERT_EQ(loops(), 2);
    for (const ZpSketchLinePoint& p : lastLoop()->points)
        ASSERT_NEAR(std::hypot(p.position.x, p.position.z - 0.25f), 0.1f, 0.002f);
    EXPECT_EQ(lastLoop()->paramPoints.size(), tool->divisions + 1);
}

TEST_F(TubesTest, CtrlWheelStepsDivisionsWithinRangeAndRedistributesEveryLoop)
{
    useCylinders({{0.f, 0.f, 0.3f}});
    start();
    strokeAt(0.1f);
    strokeAt(-0.1f);
    ASSERT_EQ(loops(), 2);
    struct Case
    {
        int from;
        int delta;
        bool ctrl;
        int to;
    };
    const Case cases[] = {{8, 1, true, 9}, {8, -1, true, 7}, {64, 1, true, 64}, {3, -1, true, 3}, {8, 1, false, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::asprintf("%d %+d ctrl %d", c.from, c.delta, c.ctrl).toStdString());
        tool->setInt(QStringLiteral("tubes_numDivisions"), c.from);
        holdModifiers(c.ctrl ? Qt::ControlModifier : Qt::NoModifier);
        tool->onMouseWheel(c.delta, false, false, false);
        holdModifiers(Qt::NoModifier);
        EXPECT_EQ(tool->getInt(QStringLiteral("tubes_numDivisions")), c.to);
        EXPECT_EQ(tool->divisions, c.to);
        for (const ZpSketchLine* loop : tool->loopSketch->lines)
            EXPECT_EQ(loop->paramPoints.size(), c.to + 1);
    }
}

TEST_F(TubesTest, DeleteInvertAndEscapeWorkOnTheLoops)
{
    useCylinders({{0.f, 0.f, 0.3f}});
    start();
    // With no loops they do nothing.
    tool->onDeletePressed();
    tool->onButton(QStringLiteral("tubes_invert"));
    EXPECT_EQ(loops(), 0);

    strokeAt(0.1f);
    strokeAt(-0.1f);
    ASSERT_EQ(loops(), 2);
    const QVector<ZpSketchLinePoint> before = lastLoop()->points;
    tool->onButton(QStringLiteral("tubes_invert"));
    ASSERT_EQ(lastLoop()->points.size(), before.size());
    // Reversed, and still starting where it did (its last point repeats its first).
    EXPECT_EQ(lastLoop()->points[1].position, before[before.size() - 2].position);
    EXPECT_EQ(lastLoop()->points.first().position, before.first().position);

    tool->onDeletePressed();
    EXPECT_EQ(loops(), 1);
    EXPECT_NEAR(lastLoop()->points.first().position.y, 0.1f, 1e-4f);
    tool->onEscapePressed();
    EXPECT_EQ(loops(), 0);
    EXPECT_TRUE(newSteps().isEmpty());
}

class TubesGeometryTest : public TubesTest
{
protected:
    // Picks the two loops of the arm at +x as start and end and bridges them with symmetry on: the partner
    // loops at -x are bridged too.
    void bridgeWithMirror(float x, float r)
    {
        scene->resetSymmetryPlanes();
        start();
        scene->symmetry = true;
        tool->onPreference(QStringLiteral("symmetry"));
        ASSERT_EQ(tool->borderLoops.size(), 8u);
        pickLoop(front(x, 0.f, r, 0.2f));
        pickLoop(front(x, 0.f, r, -0.2f));
        ASSERT_GE(tool->symStartLoop, 0);
        ASSERT_GE(tool->symEndLoop, 0);
        EXPECT_NE(tool->symStartLoop, tool->startLoop);
        EXPECT_NE(tool->symEndLoop, tool->endLoop);
        const int quadsBefore = faceCount(4);
        tool->onEnterPressed();
        EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Tubes Create Geometry")});
        EXPECT_EQ(faceCount(4) - quadsBefore, 16);
        EXPECT_EQ(borderLoopCount(), 4);
    }

    // A cylinder with a band at its top (the "shoulder") and one at its bottom.
    void buildShoulders(int topVertices = 8)
    {
        useCylinders({{0.f, 0.f, 0.3f}});
        addBand(0.f, 0.f, 0.3f, 0.2f, 0.3f, topVertices);
        addBand(0.f, 0.f, 0.3f, -0.3f, -0.2f, 8);
        start();
        ASSERT_EQ(tool->borderLoops.size(), 4u);
    }
};

TEST_F(TubesGeometryTest, CtrlPicksStartThenEndLoopAndNeverWithoutCtrl)
{
    buildShoulders();
    pickLoop(front(0.f, 0.f, 0.3f, 0.2f), false);
    EXPECT_EQ(tool->hoveredLoop, -1);
    EXPECT_EQ(tool->startLoop, -1);

    pickLoop(front(0.f, 0.f, 0.3f, 0.2f));
    const int upper = tool->startLoop;
    ASSERT_GE(upper, 0);
    EXPECT_EQ(tool->endLoop, -1);
    pickLoop(front(0.f, 0.f, 0.3f, -0.2f));
    const int lower = tool->endLoop;
    ASSERT_GE(lower, 0);
    EXPECT_NE(lower, upper);
    EXPECT_EQ(tool->startLoop, upper);
    // Once a loop is drawn, every pick replaces the end loop.
    strokeAt(0.f);
    pickLoop(front(0.f, 0.f, 0.3f, 0.3f));
    EXPECT_EQ(tool->startLoop, upper);
    EXPECT_NE(tool->endLoop, lower);
    EXPECT_GE(tool->endLoop, 0);
}

struct RingCase
{
    const char* name;
    std::vector<float> strokes;
    int divisions;
    bool attach;
    int newVertices;
    int newQuads;
    int newTriangles;
    int borderLoops;
};

class TubesRingsTest : public TubesGeometryTest, public ::testing::WithParamInterface<RingCase>
{
};

const RingCase kRingCases[] = {
    // One ring joined to both shoulders: 8 quads on each side, no border left between them.
    {"one ring, both loops", {0.f}, 8, true, 8, 16, 0, 2},
    {"two rings, both loops", {0.1f, -0.1f}, 8, true, 16, 24, 0, 2},
    // Without border loops: an open tube, its end rings new borders.
    {"open tube", {0.1f, -0.1f}, 8, false, 16, 8, 0, 6},
    // A ring of four or three is itself a short cycle: the face finder closes it like any other.
    {"divisions 4", {0.1f, -0.1f}, 4, false, 8, 6, 0, 4},
    {"divisions 3", {0.1f, -0.1f}, 3, false, 6, 3, 2, 4},
};

TEST_P(TubesRingsTest, RingsBecomeQuadTubesStitchedToTheChosenLoops)
{
    const RingCase& c = GetParam();
    buildShoulders();
    tool->setInt(QStringLiteral("tubes_numDivisions"), c.divisions);
    if (c.attach) {
        pickLoop(front(0.f, 0.f, 0.3f, 0.2f));
        pickLoop(front(0.f, 0.f, 0.3f, -0.2f));
    }
    for (float y : c.strokes)
        strokeAt(y);
    ASSERT_EQ(loops(), int(c.strokes.size()));
    const int verticesBefore = int(mesh->vertices.size());
    const int quadsBefore = faceCount(4);
    tool->onEnterPressed();
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Tubes Create Geometry")});
    EXPECT_EQ(int(mesh->vertices.size()) - verticesBefore, c.newVertices);
    EXPECT_EQ(faceCount(4) - quadsBefore, c.newQuads);
    EXPECT_EQ(faceCount(3), c.newTriangles);
    EXPECT_EQ(borderLoopCount(), c.borderLoops);
    // Every new vertex lies on the reference.
    for (size_t v = size_t(verticesBefore); v < mesh->vertices.size(); ++v)
        EXPECT_NEAR(std::hypot(mesh->vertices[v].position.x, mesh->vertices[v].position.z), 0.3f, 0.003f);
    // The tool starts afresh, and one undo takes the whole tube away.
    EXPECT_EQ(loops(), 0);
    EXPECT_EQ(tool->startLoop, -1);
    undoStack->undo();
    EXPECT_EQ(int(mesh->vertices.size()), verticesBefore);
    EXPECT_EQ(faceCount(4), quadsBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, TubesRingsTest, ::testing::ValuesIn(kRingCases),
                         [](const ::testing::TestParamInfo<RingCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

TEST_F(TubesGeometryTest, ADenserBorderLoopIsStitchedWithTrianglesAndQuads)
{
    buildShoulders(24);
    pickLoop(front(0.f, 0.f, 0.3f, 0.2f));
    strokeAt(0.f);
    const int quadsBefore = faceCount(4);
    tool->onEnterPressed();
    ASSERT_EQ(newSteps(), QStringList{QStringLiteral("Tubes Create Geometry")});
    // Each ring vertex meets the border vertex above it; the two border vertices between are fanned in.
    EXPECT_EQ(faceCount(3), 16);
    EXPECT_EQ(faceCount(4) - quadsBefore, 8);
    // The shoulder's lower border is closed; the ring is a new border beside the three untouched ones.
    EXPECT_EQ(borderLoopCount(), 4);
}

TEST_F(TubesGeometryTest, WithoutLoopsTwoChosenBorderLoopsAreBridged)
{
    buildShoulders();
    // Only one chosen loop: nothing to build, no step, and the tool still resets.
    pickLoop(front(0.f, 0.f, 0.3f, 0.2f));
    tool->onEnterPressed();
    EXPECT_TRUE(newSteps().isEmpty());
    EXPECT_EQ(tool->startLoop, -1);
    EXPECT_TRUE(newLogLines().join('\n').contains(QStringLiteral("Create tubes geometry...")));

    pickLoop(front(0.f, 0.f, 0.3f, 0.2f));
    pickLoop(front(0.f, 0.f, 0.3f, -0.2f));
    const int quadsBefore = faceCount(4);
    const int verticesBefore = int(mesh->vertices.size());
    tool->onEnterPressed();
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Tubes Create Geometry")});
    EXPECT_EQ(int(mesh->vertices.size()), verticesBefore);
    EXPECT_EQ(faceCount(4) - quadsBefore, 8);
    EXPECT_EQ(borderLoopCount(), 2);
}

TEST_F(TubesGeometryTest, AMirroredBridgeJoinsThePartnerLoopsToo)
{
    const float x = 0.2f, r = 0.1f;
    useCylinders({{x, 0.f, r}, {-x, 0.f, r}});
    for (float cx : {x, -x}) {
        addBand(cx, 0.f, r, 0.2f, 0.3f, 8);
        addBand(cx, 0.f, r, -0.3f, -0.2f, 8);
    }
    bridgeWithMirror(x, r);
}

TEST_F(TubesGeometryTest, AMirroredBridgeFindsThePartnerLoopsOnAnAsymmetricScan)
{
    // The mirrored arm is thicker by 0.02 (four times the symmetry tolerance): its bands, put onto it, lie off
    // the exact mirror of the others, where the projection of that mirror onto the reference puts them.
    const float x = 0.2f, r = 0.1f;
    useCylinders({{x, 0.f, r}, {-x, 0.f, r + 0.02f}});
    for (float cx : {x, -x}) {
        const float radius = cx > 0.f ? r : r + 0.02f;
        addBand(cx, 0.f, radius, 0.2f, 0.3f, 8);
        addBand(cx, 0.f, radius, -0.3f, -0.2f, 8);
    }
    bridgeWithMirror(x, r);
}


TEST_F(TubesGeometryTest, ATubeIsMirroredAndStitchedToThePartnerLoops)
{
    const float x = 0.2f, r = 0.1f;
    useCylinders({{x, 0.f, r}, {-x, 0.f, r}});
    for (float cx : {x, -x}) {
        addBand(cx, 0.f, r, 0.2f, 0.3f, 8);
        addBand(cx, 0.f, r, -0.3f, -0.2f, 8);
    }
    scene->resetSymmetryPlanes();
    start();
    scene->symmetry = true;
    tool->onPreference(QStringLiteral("symmetry"));
    pickLoop(front(x, 0.f, r, 0.2f));
    // Only across the right arm: the stroke's ends bound the section.
    drag(screenOf(Vec3(x - 0.15f, 0.f, 0.f)), screenOf(Vec3(x + 0.15f, 0.f, 0.f)));
    ASSERT_EQ(loops(), 1);
    pickLoop(front(x, 0.f, r, -0.2f));
    const int verticesBefore = int(mesh->vertices.size());
    const int quadsBefore = faceCount(4);
    tool->onEnterPressed();
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Tubes Create Geometry")});
    ASSERT_EQ(int(mesh->vertices.size()) - verticesBefore, 16);
    // One ring on each arm, each stitched to both of its arm's shoulders.
    int left = 0;
    for (size_t v = size_t(verticesBefore); v < mesh->vertices.size(); ++v)
        left += mesh->vertices[v].position.x < 0.f;
    EXPECT_EQ(left, 8);
    EXPECT_EQ(faceCount(4) - quadsBefore, 32);
    EXPECT_EQ(faceCount(3), 0);
    EXPECT_EQ(borderLoopCount(), 4);
}

TEST_F(TubesGeometryTest, ATubeRoundTheSymmetryPlaneIsNotDoubled)
{
    buildShoulders();
    scene->resetSymmetryPlanes();
    scene->symmetry = true;
    tool->onPreference(QStringLiteral("symmetry"));
    pickLoop(front(0.f, 0.f, 0.3f, 0.2f));
    strokeAt(0.f);
    const int verticesBefore = int(mesh->vertices.size());
    const int quadsBefore = faceCount(4);
    tool->onEnterPressed();
    EXPECT_EQ(int(mesh->vertices.size()) - verticesBefore, 8);
    EXPECT_EQ(faceCount(4) - quadsBefore, 8);
    EXPECT_EQ(borderLoopCount(), 4);
}

TEST_F(TubesGeometryTest, ALoopOnTheSymmetryPlaneIsNotItsOwnPartner)
{
    buildShoulders();
    scene->resetSymmetryPlanes();
    scene->symmetry = true;
    tool->onPreference(QStringLiteral("symmetry"));
    pickLoop(front(0.f, 0.f, 0.3f, 0.2f));
    ASSERT_GE(tool->startLoop, 0);
    EXPECT_EQ(tool->symStartLoop, -1);
}

TEST_F(TubesGeometryTest, AnyUndoStepOrNavigationLeavesTheLoopsUnbuilt)
{
    buildShoulders();
    strokeAt(0.f);
    ASSERT_EQ(loops(), 1);
    // Right release while the camera moves builds nothing.
    interface->navigating = true;
    press(10, 10, Qt::RightButton);
    release(10, 10, Qt::RightButton);
    interface->navigating = false;
    EXPECT_TRUE(newSteps().isEmpty());
    EXPECT_EQ(loops(), 1);

    // An unrelated step on the mesh discards the loops and re-reads the border loops.
    mesh->createUndoSnapshot();
    mesh->addVertex(Vec3(0.f, 0.f, 0.3f), Vec3(0.f, 0.f, 1.f), true);
    mesh->storeUndo(QStringLiteral("Other"));
    EXPECT_EQ(loops(), 0);
    EXPECT_EQ(tool->borderLoops.size(), 4u);

    // A right release otherwise creates.
    strokeAt(0.f);
    press(10, 10, Qt::RightButton);
    release(10, 10, Qt::RightButton);
    EXPECT_EQ(newSteps(), (QStringList{QStringLiteral("Other"), QStringLiteral("Tubes Create Geometry")}));
}

} // namespace
