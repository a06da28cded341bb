// The cut tool driven by the mouse and keys over quad grids on the plane reference: the rules that add, bridge,
// reject and close path points, the cut with and without quad completion, closed and mirrored paths as one undo
// step, free-hand strokes, and everything that discards a path. The bridging search is checked against the slow
// scan it replaces.
#include "ZpToolFixture.h"

#include "app/ZpInterface.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"
#include "scene/ZpViewport.h"
#include "tools/cut/ZpCut.h"

#include <QLabel>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace {

class CutTest : public ZpToolTest
{
protected:
    void SetUp() override
    {
        ZpToolTest::SetUp();
        ASSERT_NE(addPlane(), nullptr);
        addMesh(reference);
    }

    void start(bool symmetric = false)
    {
        tool = static_cast<ZpCut*>(selectTool(QStringLiteral("Cut")));
        ASSERT_NE(tool, nullptr);
        if (symmetric)
            scene->resetSymmetryPlanes();
        scene->symmetry = symmetric;
        undoStack->clear();
        newSteps();
    }

    // nx x ny quads of `step` centred on (cx, 0), vertex (i, j) at index j (nx + 1) + i plus the vertices before.
    void grid(int nx, int ny, float step, float cx = 0.f)
    {
        base = int(mesh->vertices.size());
        columns = nx + 1;
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i)
                mesh->addVertex(Vec3(cx + step * (float(i) - 0.5f * float(nx)), step * (float(j) - 0.5f * float(ny)), 0.f),
                                Vec3(0.f, 0.f, 1.f), false);
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i) {
                if (i < nx)
                    mesh->addEdge(at(i, j), at(i + 1, j), true, false);
                if (j < ny)
                    mesh->addEdge(at(i, j), at(i, j + 1), true, false);
            }
        mesh->updateFaces(false);
        mesh->generateRenderData();
    }

    int at(int i, int j) const { return base + j * columns + i; }
    Vec3 position(int v) const { return mesh->vertices[size_t(v)].position; }
    Vec3 middle(int a, int b) const { return (position(a) + position(b)) * 0.5f; }
    int edge(int a, int b) const { return mesh->isEdge(a, b); }
    void clickEdge(int a, int b) { clickAt(middle(a, b)); }
    void clickVertex(int v) { clickAt(position(v)); }

    int faceCount(int corners) const
    {
        int n = 0;
        for (const ZpMeshFace& f : mesh->faces)
            n += f.nv == corners;
        return n;
    }

    // The path as (index, is vertex) pairs.
    static std::vector<std::pair<int, bool>> elements(const std::vector<ZpCutPoint>& path)
    {
        std::vector<std::pair<int, bool>> out;
        for (const ZpCutPoint& p : path)
            out.emplace_back(p.index, p.isVertex);
        return out;
    }

    ZpCut* tool = nullptr;
    int base = 0;
    int columns = 0;
};

constexpr float kStep = 0.1f;

} // namespace

// The grid must be large enough on screen that an edge's middle lies outside a vertex's pick radius (10 pixels).
TEST_F(CutTest, GridIsPickableAtThisScale)
{
    grid(1, 1, kStep);
    start();
    const QPoint a = screenOf(position(at(0, 0)));
    const QPoint b = screenOf(position(at(1, 0)));
    EXPECT_GT(std::hypot(a.x() - b.x(), a.y() - b.y()), 24.0);
}

TEST_F(CutTest, ClicksAddBridgeAndDropPoints)
{
    grid(4, 3, kStep);
    start();
    const auto vertical = [this](int i) { return edge(at(i, 1), at(i, 2)); };
    struct Case
    {
        const char* name;
        std::function<void()> clicks;
        std::function<std::vector<std::pair<int, bool>>()> expected;
        bool bridged;
    } cases[] = {
        {"the same edge twice is added once",
         [&] {
             clickEdge(at(1, 1), at(1, 2));
             clickEdge(at(1, 1), at(1, 2));
         },
         [&] { return std::vector<std::pair<int, bool>>{{vertical(1), false}}; }, false},
        {"the same vertex twice is added once",
         [&] {
             clickVertex(at(1, 1));
             clickVertex(at(1, 1));
         },
         [&] { return std::vector<std::pair<int, bool>>{{at(1, 1), true}}; }, false},
        {"a corner of a face around the last vertex is added directly",
         [&] {
             clickVertex(at(1, 1));
             clickVertex(at(2, 2));
         },
         [&] { return std::vector<std::pair<int, bool>>{{at(1, 1), true}, {at(2, 2), true}}; }, false},
        {"an edge two faces away gets the crossed edge inserted before it",
         [&] {
             clickEdge(at(1, 1), at(1, 2));
             clickEdge(at(3, 1), at(3, 2));
         },
         [&] {
             return std::vector<std::pair<int, bool>>{{vertical(1), false}, {vertical(2), false}, {vertical(3), false}};
         },
         true},
        {"a vertex three faces away is reached over the crossed edges",
         [&] {
             clickEdge(at(0, 1), at(0, 2));
             clickVertex(at(3, 1));
         },
         [&] {
             return std::vector<std::pair<int, bool>>{
                 {vertical(0), false}, {vertical(1), false}, {vertical(2), false}, {at(3, 1), true}};
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tool->onButton(QStringLiteral("cut_reset"));
        c.clicks();
        EXPECT_EQ(elements(tool->cutPoints), c.expected());
        EXPECT_EQ(tool->multiSplit, c.bridged);
        EXPECT_FALSE(tool->closed);
    }
    EXPECT_TRUE(newSteps().isEmpty());
}

TEST_F(CutTest, ClickAtTheLastPointsPixelKeepsTheReferences)
{
    grid(4, 3, kStep);
    start();
    clickVertex(at(1, 1));
    clickVertex(at(2, 2));
    ASSERT_EQ(tool->cutPoints.size(), 2u);
    ASSERT_FALSE(tool->edgeRefs.empty());
    std::vector<bool> before;
    for (const ZpCutEdgeRef& r : tool->edgeRefs)
        before.push_back(r.valid);
    const Vec3 last = scene->projectOnScreen(tool->cutPoints.back().position, false, false);
    click(int(last.x), int(last.y));
    std::vector<bool> after;
    for (const ZpCutEdgeRef& r : tool->edgeRefs)
        after.push_back(r.valid);
    EXPECT_EQ(after, before);
    EXPECT_EQ(tool->cutPoints.size(), 2u);
}

// Bridges that have to leave the mesh or pass faces turned away from the eye find no chain: the click is refused.
TEST_F(CutTest, StrokesOffTheMeshOrOverASilhouetteAreRejected)
{
    struct Case
    {
        const char* name;
        bool gap;
    } cases[] = {{"across a gap between two pieces", true}, {"over faces turned away", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mesh->clear();
        int left = 0, right = 0, leftTop = 0, rightTop = 0;
        if (c.gap) {
            grid(1, 1, kStep, -0.15f);
            left = at(0, 0);
            leftTop = at(0, 1);
            grid(1, 1, kStep, 0.15f);
            right = at(1, 0);
            rightTop = at(1, 1);
        } else {
            grid(4, 1, kStep);
            for (int j = 0; j <= 1; ++j)
                mesh->vertices[size_t(at(2, j))].normal = Vec3(0.f, 0.f, -1.f);
            left = at(0, 0);
            leftTop = at(0, 1);
            right = at(4, 0);
            rightTop = at(4, 1);
        }
        start();
        clickEdge(left, leftTop);
        ASSERT_EQ(tool->cutPoints.size(), 1u);
        clickEdge(right, rightTop);
        EXPECT_EQ(elements(tool->cutPoints), (std::vector<std::pair<int, bool>>{{edge(left, leftTop), false}}));
        EXPECT_FALSE(tool->multiSplit);
        // Off the mesh nothing is highlighted and nothing is added.
        clickAt(Vec3(0.f, 0.3f, 0.f));
        EXPECT_EQ(tool->cutPoints.size(), 1u);
    }
}

TEST_F(CutTest, AClosedPathTakesNoPointUntilItsLastIsRemoved)
{
    grid(2, 2, 0.15f);
    start();
    const int centre = at(1, 1);
    const int around[4] = {at(1, 0), at(2, 1), at(1, 2), at(0, 1)};
    for (int v : around)
        clickEdge(centre, v);
    EXPECT_FALSE(tool->closed);
    clickEdge(centre, around[0]);
    ASSERT_TRUE(tool->closed);
    ASSERT_EQ(tool->cutPoints.size(), 5u);
    EXPECT_TRUE(tool->cutPoints.back().closing);
    EXPECT_EQ(tool->cutPoints.back(), tool->cutPoints.front());

    clickEdge(at(0, 0), at(1, 0));
    EXPECT_EQ(tool->cutPoints.size(), 5u);
    tool->onDeletePressed();
    EXPECT_FALSE(tool->closed);
    EXPECT_EQ(tool->cutPoints.size(), 4u);
    clickEdge(centre, around[0]);
    EXPECT_TRUE(tool->closed);

    // The cut closes on itself: every quad loses its inner corner to a quad, and the four crossings form a ring.
    const int before = int(mesh->vertices.size());
    tool->onEnterPressed();
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Cut Geometry")});
    EXPECT_EQ(faceCount(4), 12);
    EXPECT_EQ(faceCount(3), 0);
    // The ring is closed: the last crossing and the first share a quad with the centre.
    bool joined = false;
    for (const ZpMeshFace& f : mesh->faces) {
        const int* k = f.corners();
        const auto has = [&](int v) { return std::find(k, k + f.nv, v) != k + f.nv; };
        joined = joined || (has(centre) && has(before) && has(before + 3));
    }
    EXPECT_TRUE(joined);
    EXPECT_TRUE(mesh->checkInvariants(false).isEmpty()) << qPrintable(mesh->checkInvariants(false));
    EXPECT_TRUE(tool->cutPoints.empty());
}

// A single quad crossed at its bottom and right sides: the corner between them is cut off.
TEST_F(CutTest, ACornerCutIsCompletedIntoQuadsOrLeftAsTriangles)
{
    struct Case
    {
        bool quads;
        bool relax;
        int quadFaces;
        int triangles;
        int newVertices;
    } cases[] = {{true, true, 3, 0, 3}, {true, false, 3, 0, 3}, {false, true, 1, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "quads " << c.quads << " relax " << c.relax);
        mesh->clear();
        grid(1, 1, 0.3f);
        start();
        ASSERT_TRUE(setToolBool(tool, QStringLiteral("cut_quads"), c.quads));
        ASSERT_TRUE(setToolBool(tool, QStringLiteral("cut_relax"), c.relax));
        const int before = int(mesh->vertices.size());
        clickEdge(at(0, 0), at(1, 0));
        clickEdge(at(1, 0), at(1, 1));
        ASSERT_EQ(tool->cutPoints.size(), 2u);
        tool->onEnterPressed();
        EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Cut Geometry")});
        EXPECT_EQ(faceCount(4), c.quadFaces);
        EXPECT_EQ(faceCount(3), c.triangles);
        ASSERT_EQ(int(mesh->vertices.size()) - before, c.newVertices);
        const Vec3 a = position(before);
        const Vec3 b = position(before + 1);
        const int far = at(0, 1);
        if (c.quads) {
            // The middle vertex is joined to the far corner; relaxing moves it halfway to its neighbours' mean.
            const int m = before + 2;
            EXPECT_GE(edge(m, far), 0);
            const Vec3 half = (a + b) * 0.5f;
            const Vec3 expected = c.relax ? ((a + b + position(far)) / 3.f + half) * 0.5f : half;
            EXPECT_NEAR(position(m).x, expected.x, 1e-4f);
            EXPECT_NEAR(position(m).y, expected.y, 1e-4f);
        } else {
            EXPECT_GE(edge(before, far), 0);
        }
        EXPECT_TRUE(mesh->checkInvariants(false).isEmpty()) << qPrintable(mesh->checkInvariants(false));
    }
}

// Bottom, right and top side of the middle quad of a strip: that face is crossed three times and is not completed.
TEST_F(CutTest, AFaceCrossedMoreThanTwiceIsNotCompleted)
{
    grid(3, 1, kStep);
    start();
    const int before = int(mesh->vertices.size());
    clickEdge(at(1, 0), at(2, 0));
    clickEdge(at(2, 0), at(2, 1));
    clickEdge(at(1, 1), at(2, 1));
    ASSERT_EQ(tool->cutPoints.size(), 3u);
    tool->onEnterPressed();
    EXPECT_EQ(int(mesh->vertices.size()) - before, 3);
    EXPECT_TRUE(mesh->checkInvariants(false).isEmpty());
}

TEST_F(CutTest, ACutAcrossARowIsOneUndoStep)
{
    grid(4, 3, kStep);
    start();
    const size_t vertices = mesh->vertices.size();
    clickEdge(at(0, 1), at(0, 2));
    clickEdge(at(4, 1), at(4, 2));
    ASSERT_EQ(tool->cutPoints.size(), 5u);
    // The right button's release cuts in line mode, like Enter.
    click(200, 150, Qt::RightButton);
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Cut Geometry")});
    EXPECT_EQ(mesh->vertices.size(), vertices + 5);
    EXPECT_EQ(faceCount(4), 16);
    EXPECT_EQ(faceCount(3), 0);
    for (size_t v = vertices; v < mesh->vertices.size(); ++v)
        EXPECT_NEAR(mesh->vertices[v].position.y, 0.f, 1e-3f);
    undoStack->undo();
    EXPECT_EQ(mesh->vertices.size(), vertices);
    EXPECT_EQ(faceCount(4), 12);
    // The path went with the cut: Enter again stores nothing.
    tool->onEnterPressed();
    EXPECT_EQ(undoStack->count(), 1);
    EXPECT_EQ(undoStack->index(), 0);
}

// Joining two corners of a face splits no edge but adds an edge all the same: that is a step of its own.
TEST_F(CutTest, AVertexOnlyPathIsStoredAsAStep)
{
    grid(2, 2, kStep);
    start();
    const size_t edges = mesh->edges.size();
    clickVertex(at(0, 0));
    clickVertex(at(1, 1));
    tool->onEnterPressed();
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Cut Geometry")});
    EXPECT_EQ(mesh->edges.size(), edges + 1);
    EXPECT_EQ(faceCount(3), 2);
    undoStack->undo();
    EXPECT_EQ(mesh->edges.size(), edges);
    // Two corners already joined change nothing and store nothing.
    clickVertex(at(0, 0));
    clickVertex(at(1, 0));
    tool->onEnterPressed();
    EXPECT_EQ(undoStack->index(), 0);
}

// From a bottom corner right of the plane to the right side: the mirrored path runs from the mirrored corner to the
// left side, and both are one step.
TEST_F(CutTest, MirroredPathIsCutInTheSameUndoStep)
{
    grid(6, 2, kStep);
    start(true);
    const size_t vertices = mesh->vertices.size();
    clickVertex(at(4, 0));
    clickEdge(at(6, 0), at(6, 1));
    ASSERT_EQ(tool->cutPoints.size(), 3u);
    ASSERT_EQ(tool->symCutPoints.size(), 3u);
    EXPECT_EQ(elements(tool->symCutPoints),
              (std::vector<std::pair<int, bool>>{
                  {at(2, 0), true}, {edge(at(1, 0), at(1, 1)), false}, {edge(at(0, 0), at(0, 1)), false}}));
    // Removing the last point drops it from both paths.
    tool->onButton(QStringLiteral("cut_undo"));
    EXPECT_EQ(tool->cutPoints.size(), 2u);
    EXPECT_EQ(tool->symCutPoints.size(), 2u);
    clickEdge(at(6, 0), at(6, 1));
    tool->onEnterPressed();
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Cut Geometry")});
    EXPECT_EQ(mesh->vertices.size(), vertices + 4);
    // Per side the corner's face becomes a triangle and a quad, the next face two quads.
    EXPECT_EQ(faceCount(4), 14);
    EXPECT_EQ(faceCount(3), 2);
    undoStack->undo();
    EXPECT_EQ(mesh->vertices.size(), vertices);
    EXPECT_EQ(faceCount(4), 12);
    EXPECT_EQ(faceCount(3), 0);
}

// A path across the symmetry plane is its own mirror image: each crossed edge is split once, not once per side.
TEST_F(CutTest, APathAcrossTheSymmetryPlaneIsCutOnce)
{
    grid(6, 2, kStep);
    start(true);
    const size_t vertices = mesh->vertices.size();
    clickEdge(at(0, 0), at(0, 1));
    clickEdge(at(6, 0), at(6, 1));
    ASSERT_EQ(tool->cutPoints.size(), 7u);
    ASSERT_EQ(tool->symCutPoints.size(), 7u);
    tool->onEnterPressed();
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Cut Geometry")});
    EXPECT_EQ(mesh->vertices.size(), vertices + 7);
    EXPECT_EQ(faceCount(4), 18);
    EXPECT_TRUE(mesh->checkInvariants(false).isEmpty()) << qPrintable(mesh->checkInvariants(false));
}

TEST_F(CutTest, FreeHandStrokeCutsEveryEdgeItPasses)
{
    grid(4, 1, kStep);
    start();
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("cut_freeHand"), true));
    ASSERT_EQ(tool->cutMode, 0);
    const size_t vertices = mesh->vertices.size();
    const QPoint from = screenOf(middle(at(0, 0), at(0, 1)));
    const QPoint to = screenOf(middle(at(4, 0), at(4, 1)));
    drag(from, to, Qt::LeftButton, to.x() - from.x());
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Cut Geometry")});
    EXPECT_EQ(mesh->vertices.size(), vertices + 5);
    EXPECT_EQ(faceCount(4), 8);
    // The crossings are where the stroke passed, on the edges.
    for (size_t v = vertices; v < mesh->vertices.size(); ++v)
        EXPECT_NEAR(mesh->vertices[v].position.y, 0.f, 0.01f);
}

TEST_F(CutTest, FreeHandPressOffTheEdgesStartsNoStroke)
{
    grid(4, 1, kStep);
    start();
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("cut_freeHand"), true));
    const QPoint inside = screenOf(Vec3(-0.15f, 0.f, 0.f));
    drag(inside, screenOf(Vec3(0.15f, 0.f, 0.f)), Qt::LeftButton, 20);
    EXPECT_TRUE(newSteps().isEmpty());
    EXPECT_TRUE(tool->cutPoints.empty());
}

TEST_F(CutTest, EscapeDuringAFreeHandDragDiscardsThePath)
{
    grid(4, 1, kStep);
    start();
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("cut_freeHand"), true));
    const QPoint from = screenOf(middle(at(0, 0), at(0, 1)));
    move(from.x(), from.y());
    press(from.x(), from.y());
    for (int x = from.x() + 1; x < from.x() + 40; ++x)
        move(x, from.y(), Qt::LeftButton);
    ASSERT_FALSE(tool->cutPoints.empty());
    tool->onEscapePressed();
    EXPECT_TRUE(tool->cutPoints.empty());
    EXPECT_EQ(tool->dragState, 0);
    for (int x = from.x() + 40; x < from.x() + 80; ++x)
        move(x, from.y(), Qt::LeftButton);
    EXPECT_TRUE(tool->freeHandLine.empty());
    release(from.x() + 80, from.y());
    EXPECT_TRUE(newSteps().isEmpty());
}

TEST_F(CutTest, ModeSymmetryResetAndUndoDiscardThePath)
{
    grid(4, 3, kStep);
    start();
    clickEdge(at(0, 0), at(0, 1));
    tool->onEnterPressed();
    ASSERT_EQ(newSteps().size(), 1);
    struct Case
    {
        const char* name;
        std::function<void()> action;
    } cases[] = {
        {"free-hand mode chosen", [&] { tool->onBool(QStringLiteral("cut_freeHand"), true); }},
        {"line mode chosen", [&] { tool->onBool(QStringLiteral("cut_lines"), false); }},
        {"symmetry switched", [&] { tool->onPreference(QStringLiteral("symmetry")); }},
        {"reset button", [&] { tool->onButton(QStringLiteral("cut_reset")); }},
        {"escape", [&] { tool->onEscapePressed(); }},
        {"undo of an earlier step", [&] { undoStack->undo(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tool->onBool(QStringLiteral("cut_lines"), true);
        clickEdge(at(1, 1), at(1, 2));
        clickEdge(at(2, 1), at(2, 2));
        ASSERT_EQ(tool->cutPoints.size(), 2u);
        c.action();
        EXPECT_TRUE(tool->cutPoints.empty());
        EXPECT_FALSE(tool->closed);
    }
    EXPECT_EQ(tool->cutMode, 1);
    // A preference other than symmetry keeps the path.
    clickEdge(at(1, 1), at(1, 2));
    tool->onPreference(QStringLiteral("edgeWidth"));
    EXPECT_EQ(tool->cutPoints.size(), 1u);
}

TEST_F(CutTest, BridgingSearchFindsTheSameChainAsTheScan)
{
    grid(8, 6, 0.08f);
    start();
    // Strokes between points on the grid in several directions, from an edge to edges and vertices far off.
    const struct
    {
        int fromA, fromB;
        Vec3 to;
    } strokes[] = {
        {at(0, 2), at(0, 3), Vec3(0.3f, 0.03f, 0.f)},  {at(1, 0), at(2, 0), Vec3(0.12f, 0.22f, 0.f)},
        {at(8, 5), at(8, 6), Vec3(-0.27f, -0.2f, 0.f)}, {at(3, 3), at(4, 3), Vec3(-0.25f, 0.21f, 0.f)},
        {at(5, 0), at(5, 1), Vec3(0.2f, 0.2f, 0.f)},
    };
    int compared = 0;
    for (const auto& s : strokes) {
        tool->onButton(QStringLiteral("cut_reset"));
        clickEdge(s.fromA, s.fromB);
        ASSERT_EQ(tool->cutPoints.size(), 1u);
        const QPoint p = screenOf(s.to);
        move(p.x(), p.y());
        press(p.x(), p.y());
        release(p.x(), p.y());
        if (tool->edgeRefs.empty())
            continue;
        // Every pair of crossed edges, searched both ways.
        std::vector<int> crossed;
        for (size_t e = 0; e < tool->edgeRefs.size(); ++e)
            if (tool->edgeRefs[e].valid)
                crossed.push_back(int(e));
        const std::vector<ZpCutEdgeRef> refs = tool->edgeRefs;
        for (int a : crossed)
            for (int b : crossed) {
                std::vector<int> fast, slow;
                tool->edgeRefs = refs;
                const bool foundFast = tool->getMultiSplitEdgePath(-1, a, b, fast, tool->cutPoints);
                tool->edgeRefs = refs;
                const bool foundSlow = tool->getMultiSplitEdgePathByScan(-1, a, b, slow, tool->cutPoints);
                ASSERT_EQ(foundFast, foundSlow) << a << " " << b;
                ASSERT_EQ(fast, slow) << a << " " << b;
                ++compared;
            }
    }
    EXPECT_GT(compared, 50);
}

// Holding the left or the middle button after a click slides the new edge point along its edge; a vertex point stays.
TEST_F(CutTest, DraggingSlidesTheLastEdgePointAlongItsEdge)
{
    grid(4, 1, kStep);
    start();
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::MiddleButton}) {
        SCOPED_TRACE(button == Qt::LeftButton ? "left" : "middle");
        tool->onButton(QStringLiteral("cut_reset"));
        const QPoint p = screenOf(middle(at(1, 0), at(1, 1)));
        move(p.x(), p.y());
        press(p.x(), p.y());
        release(p.x(), p.y());
        ASSERT_EQ(tool->cutPoints.size(), 1u);
        press(p.x(), p.y(), button);
        const Vec3 along = position(at(1, 0)) * 0.25f + position(at(1, 1)) * 0.75f;
        const QPoint q = screenOf(along + Vec3(0.01f, 0.f, 0.f));
        move(q.x(), q.y(), button);
        release(q.x(), q.y(), button);
        ASSERT_EQ(tool->cutPoints.size(), 1u);
        EXPECT_NEAR(tool->cutPoints[0].position.x, along.x, 1e-4f);
        EXPECT_NEAR(tool->cutPoints[0].position.y, along.y, 0.01f);
    }
    tool->onButton(QStringLiteral("cut_reset"));
    clickVertex(at(2, 0));
    const QPoint v = screenOf(position(at(2, 0)));
    press(v.x(), v.y());
    move(v.x() + 15, v.y() - 15, Qt::LeftButton);
    release(v.x() + 15, v.y() - 15);
    EXPECT_EQ(tool->cutPoints[0].position, position(at(2, 0)));
}

// With symmetry on, a free-hand stroke right of the plane is cut on both sides in one step, the mirrored crossings
// placed exactly at the mirror images of the stroke's.
TEST_F(CutTest, FreeHandStrokeIsMirrored)
{
    grid(6, 1, kStep);
    start(true);
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("cut_freeHand"), true));
    const size_t vertices = mesh->vertices.size();
    const QPoint from = screenOf(middle(at(4, 0), at(4, 1)));
    const QPoint to = screenOf(middle(at(6, 0), at(6, 1)));
    drag(from, to, Qt::LeftButton, to.x() - from.x());
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Cut Geometry")});
    ASSERT_EQ(mesh->vertices.size(), vertices + 6);
    for (size_t k = 0; k < 3; ++k) {
        const Vec3 a = mesh->vertices[vertices + k].position;
        const Vec3 b = mesh->vertices[vertices + 3 + k].position;
        EXPECT_NEAR(a.x, -b.x, 1e-4f);
        EXPECT_NEAR(a.y, b.y, 1e-4f);
    }
}

// A cut that makes nothing, and a click the path cannot take, say why on screen instead of passing silently.
TEST_F(CutTest, WhatMakesNothingSaysWhy)
{
    grid(4, 1, kStep);
    start();
    interface->lastNotice.clear();
    tool->onEnterPressed();
    EXPECT_TRUE(interface->lastNotice.startsWith("Cut: nothing to cut.")) << interface->lastNotice.toStdString();
    // The same line over the viewport, with no alert to dismiss.
    ASSERT_NE(window->viewport, nullptr);
    EXPECT_EQ(window->viewport->noticeLabel->text(), interface->lastNotice);
    EXPECT_TRUE(window->viewport->noticeLabel->isVisibleTo(window->viewport));

    // Two corners an edge joins already.
    interface->lastNotice.clear();
    clickVertex(at(0, 0));
    clickVertex(at(1, 0));
    tool->onEnterPressed();
    EXPECT_TRUE(newSteps().isEmpty());
    EXPECT_TRUE(interface->lastNotice.startsWith("Cut: the path changes nothing")) << interface->lastNotice.toStdString();

    // A bridge over faces turned away is refused, and the refusal is said.
    for (int j = 0; j <= 1; ++j)
        mesh->vertices[size_t(at(2, j))].normal = Vec3(0.f, 0.f, -1.f);
    start();
    interface->lastNotice.clear();
    clickEdge(at(0, 0), at(0, 1));
    ASSERT_EQ(tool->cutPoints.size(), 1u);
    EXPECT_TRUE(interface->lastNotice.isEmpty());
    clickEdge(at(4, 0), at(4, 1));
    EXPECT_EQ(tool->cutPoints.size(), 1u);
    EXPECT_TRUE(interface->lastNotice.startsWith("Cut: no way across the faces")) << interface->lastNotice.toStdString();
}

// A path that ends on an edge inside the mesh gives the quad beyond that end a fifth corner: the quad is kept as a
// triangle and a quad (its new corner joined to the nearer corner across), never dropped to leave a hole.
TEST_F(CutTest, APathEndingOnAnInnerEdgeKeepsTheFaceBeyondItsEnd)
{
    struct Case
    {
        const char* what;
        int nx;
        bool symmetric;
        std::pair<int, int> from, to;  // the clicked edges' ends as grid columns of rows 1 and 2 (to: -1 for none)
        int addedVertices, quads, triangles, openEdges;
    };
    const Case cases[] = {
        {"from an inner edge to the border, mirrored", 6, true, {4, 4}, {6, 6}, 6, 16, 2, 18},
        {"between two inner edges", 4, false, {1, 1}, {3, 3}, 3, 10, 2, 12},
        {"one inner edge alone", 2, false, {1, 1}, {-1, -1}, 1, 4, 2, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mesh->clear();
        grid(c.nx, 2, kStep);
        start(c.symmetric);
        const size_t vertices = mesh->vertices.size();
        clickEdge(at(c.from.first, 1), at(c.from.second, 2));
        if (c.to.first >= 0)
            clickEdge(at(c.to.first, 1), at(c.to.second, 2));
        tool->onEnterPressed();
        EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Cut Geometry")});
        EXPECT_EQ(mesh->vertices.size(), vertices + size_t(c.addedVertices));
        EXPECT_EQ(faceCount(4), c.quads);
        EXPECT_EQ(faceCount(3), c.triangles);
        EXPECT_TRUE(mesh->checkInvariants(false).isEmpty()) << qPrintable(mesh->checkInvariants(false));
        // Every edge but the grid's outline (and the halves of a split border edge) has a face on each side.
        int open = 0;
        for (const ZpMeshEdge& e : mesh->edges)
            open += e.faces.size() < 2 ? 1 : 0;
        EXPECT_EQ(open, c.openEdges);
    }
}
