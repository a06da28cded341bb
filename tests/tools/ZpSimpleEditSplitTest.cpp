// Split paths of the edit tool driven by Shift + middle drags over small meshes on the plane: a ring across a
// strip whose edges run both ways, quads cut on three and four sides, the ratio from a point, mirrored
// counterparts, and edits arriving while a path is running.
#include "ZpToolFixture.h"

#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"
#include "sketch/ZpSketchOld.h"
#include "tools/simpleedit/ZpSimpleEdit.h"

#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

class SimpleEditSplitTest : public ZpToolTest
{
protected:
    void SetUp() override
    {
        ZpToolTest::SetUp();
        ASSERT_NE(addPlane(), nullptr);
        addMesh(reference);
    }

    // One row of four quads 0.1 wide over y in [0, 0.1]: bottom vertex i at i, top vertex i at 5 + i. The
    // upright edges (ring edges, index `upright[i]`) run upwards where `up[i]` is set, else downwards.
    void buildStrip(const bool up[5])
    {
        for (int row = 0; row < 2; ++row)
            for (int i = 0; i <= 4; ++i)
                mesh->addVertex(Vec3(-0.2f + 0.1f * float(i), 0.1f * float(row), 0.f), Vec3(0, 0, 1), false);
        for (int i = 0; i <= 4; ++i)
            upright[i] = up[i] ? mesh->addEdge(i, 5 + i, true, false) : mesh->addEdge(5 + i, i, true, false);
        for (int i = 0; i < 4; ++i) {
            mesh->addEdge(i, i + 1, true, false);
            mesh->addEdge(5 + i, 6 + i, true, false);
        }
        finishMesh(4u);
    }
    // A single quad (0, 0)-(0.1, 0)-(0.1, 0.1)-(0, 0.1); edge k joins corner k to corner k + 1.
    void buildQuad()
    {
        const Vec3 corners[4] = {Vec3(0, 0, 0), Vec3(0.1f, 0, 0), Vec3(0.1f, 0.1f, 0), Vec3(0, 0.1f, 0)};
        for (const Vec3& c : corners)
            mesh->addVertex(c, Vec3(0, 0, 1), false);
        for (int k = 0; k < 4; ++k)
            upright[k] = mesh->addEdge(k, (k + 1) % 4, true, false);
        finishMesh(1u);
    }
    void finishMesh(size_t faces)
    {
        mesh->updateFaces(false);
        mesh->generateRenderData();
        ASSERT_EQ(mesh->faces.size(), faces);
        tool = static_cast<ZpSimpleEdit*>(selectTool(QStringLiteral("SimpleEdit")));
        ASSERT_NE(tool, nullptr);
        tool->onButton(QStringLiteral("simpleEdit_selectEdgesOnly"));
        scene->symmetry = false;
        scene->screenSelectPointSize = 20.f;
        undoStack->clear();
        newSteps();
    }
    void selectEdges(std::initializer_list<int> list)
    {
        for (ZpMeshEdge& e : mesh->edges)
            e.selected = 0;
        for (int e : list)
            mesh->edges[size_t(e)].selected = 1;
    }
    // Shift + middle press at `from`, a drag to `to` and, unless told not to, the release there.
    void splitDrag(const Vec3& from, const Vec3& to, bool release = true)
    {
        holdModifiers(Qt::ShiftModifier);
        const QPoint a = screenOf(from);
        const QPoint b = screenOf(to);
        move(a.x(), a.y());
        press(a.x(), a.y(), Qt::MiddleButton);
        move((a.x() + b.x()) / 2, (a.y() + b.y()) / 2, Qt::MiddleButton);
        move(b.x(), b.y(), Qt::MiddleButton);
        if (release)
            ZpToolTest::release(b.x(), b.y(), Qt::MiddleButton);
        holdModifiers(Qt::NoModifier);
    }
    int selectedEdgeCount() const
    {
        int n = 0;
        for (const ZpMeshEdge& e : mesh->edges)
            n += e.selected != 0;
        return n;
    }

    ZpSimpleEdit* tool = nullptr;
    int upright[5] = {-1, -1, -1, -1, -1};
};

} // namespace

TEST_F(SimpleEditSplitTest, ARingAcrossAStripIsCutOnOneSideEvenWhereItsEdgesRunOppositeWays)
{
    const bool up[5] = {true, false, false, true, true};
    buildStrip(up);
    selectEdges({upright[0], upright[1], upright[2], upright[3], upright[4]});
    // Pressed 0.02 above the bottom of the middle edge (its end zone), dragged to 0.03 above it.
    splitDrag(Vec3(0.f, 0.02f, 0.f), Vec3(0.f, 0.03f, 0.f), false);
    ASSERT_EQ(tool->splitStartEdge, upright[2]);
    // Four segments, one per quad, all reached from the start edge and so drawn yellow.
    ASSERT_EQ(tool->splitSketch->GetNumLines(), 4);
    // The start edge runs downwards: its ratio is measured from the top.
    EXPECT_NEAR(tool->splitRatio, 0.7f, 0.04f);
    const float previewY = tool->getSlideVal(upright[2], tool->splitRatio).y;
    for (const ZpSketchLineOld* line : tool->splitSketch->lines)
        for (const ZpSketchPointOld& p : line->points) {
            EXPECT_EQ(p.g, 1.f);
            EXPECT_NEAR(p.y, previewY, 1e-5f) << "preview point of edge " << p.tags[0];
        }
    newLogLines();
    ZpToolTest::release(screenOf(Vec3(0.f, 0.03f, 0.f)).x(), screenOf(Vec3(0.f, 0.03f, 0.f)).y(), Qt::MiddleButton);
    EXPECT_EQ(newSteps(), QStringList{"Split Edges"});
    // One step, not a log line for every cut edge (a loop may cut hundreds).
    EXPECT_TRUE(newLogLines().filter(QStringLiteral("Set edge")).isEmpty());
    ASSERT_EQ(mesh->vertices.size(), 15u);
    const float cutY = mesh->vertices[10].position.y;
    EXPECT_NEAR(cutY, 0.03f, 0.004f);
    for (size_t v = 10; v < 15; ++v) {
        EXPECT_NEAR(mesh->vertices[v].position.y, cutY, 1e-5f) << v;
        EXPECT_FALSE(mesh->vertices[v].selected);
    }
    // The new loop of four cross edges is the selection; the cut halves are not selected.
    EXPECT_EQ(selectedEdgeCount(), 4);
    for (const ZpMeshEdge& e : mesh->edges)
        if (e.selected) {
            EXPECT_GE(e.v1, 10);
            EXPECT_GE(e.v2, 10);
        }
    EXPECT_EQ(mesh->faces.size(), 8u);
    EXPECT_TRUE(mesh->checkInvariants().isEmpty()) << mesh->checkInvariants().toStdString();
    undoStack->undo();
    EXPECT_EQ(mesh->vertices.size(), 10u);
    EXPECT_EQ(mesh->faces.size(), 4u);
}

TEST_F(SimpleEditSplitTest, AQuadGetsOneCrossEdgePerPairOfCutSidesButNoneWhenCutAllRound)
{
    struct Case
    {
        int sides;
        int crossEdges;
    };
    for (const Case& c : {Case{3, 3}, Case{4, 0}, Case{2, 1}}) {
        SCOPED_TRACE(c.sides);
        if (!mesh->vertices.empty()) {
            mesh->clear();
            mesh->generateRenderData();
        }
        buildQuad();
        std::vector<int> chosen(upright, upright + c.sides);
        for (ZpMeshEdge& e : mesh->edges)
            e.selected = 0;
        for (int e : chosen)
            mesh->edges[size_t(e)].selected = 1;
        // Near the first end of the bottom edge.
        splitDrag(Vec3(0.02f, 0.f, 0.f), Vec3(0.04f, 0.f, 0.f));
        EXPECT_EQ(newSteps(), QStringList{"Split Edges"});
        EXPECT_EQ(mesh->vertices.size(), size_t(4 + c.sides));
        EXPECT_EQ(selectedEdgeCount(), c.crossEdges);
        EXPECT_EQ(mesh->edges.size(), size_t(4 + c.sides + c.crossEdges));
        EXPECT_TRUE(mesh->checkInvariants().isEmpty()) << mesh->checkInvariants().toStdString();
    }
}

TEST_F(SimpleEditSplitTest, RatioIsADistanceRatioOnTheSegmentAndClampsOffItsEnds)
{
    buildQuad();
    const int bottom = upright[0];
    struct Case
    {
        Vec3 point;
        float ratio;
    };
    const float offLine = std::sqrt(0.02f * 0.02f + 0.01f * 0.01f);
    const float offLineFar = std::sqrt(0.08f * 0.08f + 0.01f * 0.01f);
    for (const Case& c : {Case{Vec3(0.025f, 0.f, 0.f), 0.25f}, Case{Vec3(-0.05f, 0.f, 0.f), 0.f},
                          Case{Vec3(0.2f, 0.f, 0.f), 1.f}, Case{Vec3(0.f, 0.f, 0.f), 0.f},
                          Case{Vec3(0.02f, 0.01f, 0.f), offLine / (offLine + offLineFar)}}) {
        tool->splitRatio = -1.f;
        tool->calcEdgePos(bottom, c.point);
        EXPECT_NEAR(tool->splitRatio, c.ratio, 1e-5f) << c.point.x << " " << c.point.y;
    }
    // An edge of no length gives 0.
    mesh->vertices[1].position = mesh->vertices[0].position;
    tool->calcEdgePos(bottom, mesh->vertices[0].position);
    EXPECT_EQ(tool->splitRatio, 0.f);
}

TEST_F(SimpleEditSplitTest, AMirroredCounterpartRunningTheOtherWayIsCutAtOneMinusTheRatio)
{
    const bool up[5] = {true, false, false, true, true};
    struct Case
    {
        bool symmetry;
        bool sameHeight;
    };
    for (const Case& c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.symmetry);
        if (!mesh->vertices.empty()) {
            mesh->clear();
            mesh->generateRenderData();
        }
        buildStrip(up);
        scene->resetSymmetryPlanes();
        scene->symmetry = c.symmetry;
        ASSERT_TRUE(setToolBool(tool, "simpleEdit_symTransform", true));
        // The upright edges at x = -0.1 (downwards) and x = 0.1 (upwards): unconnected, mirror images.
        selectEdges({upright[1], upright[3]});
        splitDrag(Vec3(-0.1f, 0.02f, 0.f), Vec3(-0.1f, 0.03f, 0.f));
        ASSERT_EQ(mesh->vertices.size(), 12u);
        const float left = mesh->vertices[10].position.y;
        const float right = mesh->vertices[11].position.y;
        EXPECT_NEAR(left, 0.03f, 0.004f);
        if (c.sameHeight)
            EXPECT_NEAR(right, left, 1e-5f);
        else
            // Unreached, it keeps the start ratio from its own first end (the bottom).
            EXPECT_NEAR(right, 0.1f - left, 1e-5f);
        ASSERT_TRUE(setToolBool(tool, "simpleEdit_symTransform", false));
    }
}

TEST_F(SimpleEditSplitTest, DeleteIsIgnoredAndAnUndoEndsARunningPath)
{
    const bool up[5] = {true, true, true, true, true};
    buildStrip(up);
    selectEdges({upright[1], upright[2]});
    splitDrag(Vec3(0.f, 0.02f, 0.f), Vec3(0.f, 0.03f, 0.f), false);
    ASSERT_NE(tool->splitStartEdge, -1);
    tool->onDeletePressed();
    EXPECT_EQ(mesh->edges.size(), 13u);
    ZpToolTest::release(screenOf(Vec3(0.f, 0.03f, 0.f)).x(), screenOf(Vec3(0.f, 0.03f, 0.f)).y(), Qt::MiddleButton);
    EXPECT_EQ(newSteps(), QStringList{"Split Edges"});
    EXPECT_EQ(mesh->vertices.size(), 12u);

    // A new path, then the previous split undone under it: the release cuts nothing.
    selectEdges({upright[3]});
    splitDrag(Vec3(0.1f, 0.02f, 0.f), Vec3(0.1f, 0.05f, 0.f), false);
    ASSERT_NE(tool->splitStartEdge, -1);
    undoStack->undo();
    EXPECT_EQ(tool->splitStartEdge, -1);
    EXPECT_EQ(tool->splitSketch->GetNumLines(), 0);
    const size_t vertices = mesh->vertices.size();
    ZpToolTest::release(screenOf(Vec3(0.1f, 0.05f, 0.f)).x(), screenOf(Vec3(0.1f, 0.05f, 0.f)).y(), Qt::MiddleButton);
    EXPECT_EQ(vertices, 10u);
    EXPECT_EQ(mesh->vertices.size(), vertices);
    // No step was pushed over the undone split.
    EXPECT_TRUE(undoStack->canRedo());
}

TEST_F(SimpleEditSplitTest, SpreadingByReachedSegmentsMatchesWholeSweeps)
{
    // A 10 x 10 grid of quads whose edges run either way and about half of them selected, by a fixed
    // scramble, so paths branch, meet and disagree.
    const int n = 10;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            mesh->addVertex(Vec3(-0.25f + 0.05f * float(i), -0.25f + 0.05f * float(j), 0.f), Vec3(0, 0, 1),
                            false);
    unsigned scramble = 12345u;
    const auto next = [&scramble] {
        scramble = scramble * 1103515245u + 12345u;
        return (scramble >> 16) & 0x7fffu;
    };
    const auto join = [&](int a, int b) {
        return next() % 2 ? mesh->addEdge(a, b, true, false) : mesh->addEdge(b, a, true, false);
    };
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const int v = j * (n + 1) + i;
            if (i < n)
                join(v, v + 1);
            if (j < n)
                join(v, v + n + 1);
        }
    finishMesh(size_t(n * n));
    for (ZpMeshEdge& e : mesh->edges)
        e.selected = next() % 2;
    // The last selected edge from which the path reaches many: late in the segment order, so full sweeps
    // need several rounds.
    int start = -1;
    tool->useSplitQueue = false;
    for (int e = int(mesh->edges.size()) - 1; e >= 0 && start == -1; --e) {
        if (!mesh->edges[size_t(e)].selected)
            continue;
        tool->createSplitPath(e);
        if (std::count(tool->edgeSplitVisited.begin(), tool->edgeSplitVisited.end(), 1) > 20)
            start = e;
    }
    ASSERT_NE(start, -1);
    std::vector<float> ratios[2];
    std::vector<int> visited[2];
    std::vector<float> greens[2];
    for (int pass = 0; pass < 2; ++pass) {
        tool->useSplitQueue = pass == 0;
        tool->splitRatio = 0.3f;
        tool->createSplitPath(start);
        ratios[pass] = tool->edgeSplitRatios;
        visited[pass] = tool->edgeSplitVisited;
        for (const ZpSketchLineOld* line : tool->splitSketch->lines)
            for (const ZpSketchPointOld& p : line->points)
                greens[pass].push_back(p.g);
    }
    EXPECT_EQ(ratios[0], ratios[1]);
    EXPECT_EQ(visited[0], visited[1]);
    EXPECT_EQ(greens[0], greens[1]);
    // Not a trivial path: many edges reached, some turned over, some red segments left.
    int reached = 0;
    int turned = 0;
    for (size_t e = 0; e < ratios[0].size(); ++e) {
        reached += visited[0][e];
        turned += visited[0][e] && ratios[0][e] != 0.3f;
    }
    EXPECT_GT(reached, 20);
    EXPECT_GT(turned, 5);
    tool->cancelSplitPath();
}
