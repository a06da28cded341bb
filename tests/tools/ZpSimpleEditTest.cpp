// The edit tool driven by the mouse over a quad grid on the plane: the highlight tolerances, click selection
// by modifiers with mirrors, region strokes (border rules, reversed corners, the short lasso), brush strokes,
// rings and loops by double click, the single-vertex drag and its undo, the buttons and the hand-over.
#include "support/ZpGridMesh.h"
#include "ZpToolFixture.h"

#include "app/ZpInterface.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/records/ZpMeshHotFields.h"
#include "scene/ZpCamera.h"
#include "scene/ZpExtensionManager.h"
#include "scene/ZpScene.h"
#include "tools/simpleedit/ZpSimpleEdit.h"

#include <QUndoStack>

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstring>
#include <random>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace {

class SimpleEditTest : public ZpToolTest
{
protected:
    // With the menus, for the selection commands a person runs while the tool is active.
    QStringList entries() const override { return ZpToolTest::entries() << "menubar" << "shortcuts"; }
    void SetUp() override
    {
        ZpToolTest::SetUp();
        ASSERT_NE(addPlane(), nullptr);
        addMesh(reference);
        addQuadGrid();
        ASSERT_EQ(mesh->faces.size(), 16u);
        tool = static_cast<ZpSimpleEdit*>(selectTool(QStringLiteral("SimpleEdit")));
        ASSERT_NE(tool, nullptr);
        scene->symmetry = false;
        scene->screenSelectPointSize = 100.f;
        undoStack->clear();
        newSteps();
    }

    static int vertexAt(int i, int j) { return j * 5 + i; }

    std::vector<int> selectedVertices() const
    {
        std::vector<int> list;
        for (size_t i = 0; i < mesh->vertices.size(); ++i)
            if (mesh->vertices[i].selected)
                list.push_back(int(i));
        return list;
    }
    int selectedEdgeCount() const
    {
        int n = 0;
        for (const ZpMeshEdge& e : mesh->edges)
            n += e.selected != 0;
        return n;
    }
    int selectedFaceCount() const
    {
        int n = 0;
        for (const ZpMeshFace& f : mesh->faces)
            n += f.selected != 0;
        return n;
    }
    void only(const char* key)
    {
        tool->onButton(QString::fromLatin1(key));
    }
    // Selects exactly the listed vertices and lets a mouse move away from them find the handle's centre.
    void selectOnly(std::initializer_list<int> vertices)
    {
        for (ZpMeshVertex& v : mesh->vertices)
            v.selected = 0;
        for (int v : vertices)
            mesh->vertices[size_t(v)].selected = 1;
        move(5, 5);
        tool->calcSofts();
    }
    // The handle's centre in window pixels (y from the top).
    QPoint centre() const { return QPoint(tool->pivotScreenX, kViewHeight - tool->pivotScreenY); }
    void setSoft(int size)
    {
        ASSERT_TRUE(setToolBool(tool, QStringLiteral("simpleEdit_softSelect"), true));
        tool->setInt(QStringLiteral("simpleEdit_softSize"), size);
        tool->onInt(QStringLiteral("simpleEdit_softSize"), size);
    }
    Vec3 at(int i, int j) const { return mesh->vertices[size_t(vertexAt(i, j))].position; }
    // The selection flag and mark of every vertex, edge and face, in that order.
    std::vector<int> state() const
    {
        std::vector<int> out;
        const ZpMesh& records = *mesh;
        for (const ZpMeshVertex& v : records.vertices)
            out.insert(out.end(), {v.selected, v.mark});
        for (const ZpMeshEdge& e : records.edges)
            out.insert(out.end(), {e.selected, e.mark});
        for (const ZpMeshFace& f : records.faces)
            out.insert(out.end(), {f.selected, f.mark});
        return out;
    }

    ZpSimpleEdit* tool = nullptr;
};

} // namespace

TEST_F(SimpleEditTest, HighlightPrefersFacesThenNearerVerticesThenCloseEdges)
{
    struct Case
    {
        const char* name;
        QPoint offset;  // from the window point of vertex (2, 2); neighbours lie 30 pixels away
        int type;
    };
    const QPoint centre = screenOf(gridPoint(2, 2));
    const Case cases[] = {
        {"72 px squared from a vertex", {6, 6}, 1},
        // 100 is not below 100, the face centre and the edges are too far: nothing.
        {"100 px squared from a vertex", {8, 6}, 0},
        {"on an edge, 10 px from its end", {10, 0}, 2},
        {"on a face centre", {15, 15}, 3},
    };
    for (const Case& c : cases) {
        move(centre.x() + c.offset.x(), centre.y() + c.offset.y());
        EXPECT_EQ(tool->highlightType, c.type) << c.name;
    }
    // The zones of a highlighted edge: near its middle the ring, near an end the loop (a small radius keeps
    // the end's vertex from being taken first).
    scene->screenSelectPointSize = 20.f;
    move(centre.x() + 15, centre.y());
    ASSERT_EQ(tool->highlightType, 2);
    EXPECT_EQ(tool->edgeHighlightZone, 1);
    move(centre.x() + 6, centre.y() + 1);
    ASSERT_EQ(tool->highlightType, 2);
    EXPECT_EQ(tool->edgeHighlightZone, 2);
}

TEST_F(SimpleEditTest, ClickSelectionByModifiersAndAPlainClickOnEmptySpace)
{
    only("simpleEdit_selectVerticesOnly");
    // Off, the handle does not take presses near the centre of a selection of two.
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("simpleEdit_transform"), false));
    const QPoint a = screenOf(gridPoint(1, 1));
    const QPoint b = screenOf(gridPoint(3, 1));
    click(a.x(), a.y());
    EXPECT_EQ(selectedVertices(), std::vector<int>{vertexAt(1, 1)});
    EXPECT_EQ(newSteps(), QStringList{"Change Selection"});
    holdModifiers(Qt::ShiftModifier);
    click(b.x(), b.y());
    EXPECT_EQ(selectedVertices(), (std::vector<int>{vertexAt(1, 1), vertexAt(3, 1)}));
    click(b.x(), b.y());
    EXPECT_EQ(selectedVertices(), std::vector<int>{vertexAt(1, 1)});
    holdModifiers(Qt::ShiftModifier | Qt::ControlModifier);
    click(b.x(), b.y());
    click(b.x(), b.y());
    EXPECT_EQ(selectedVertices(), (std::vector<int>{vertexAt(1, 1), vertexAt(3, 1)}));
    holdModifiers(Qt::ControlModifier);
    click(a.x(), a.y());
    EXPECT_EQ(selectedVertices(), std::vector<int>{vertexAt(3, 1)});
    // Ctrl on the only selected vertex keeps it.
    click(b.x(), b.y());
    EXPECT_EQ(selectedVertices(), std::vector<int>{vertexAt(3, 1)});
    newSteps();
    // A click on empty reference clears the enabled types; with a modifier it keeps them.
    const QPoint empty = screenOf(Vec3(0.35f, 0.35f, 0.f));
    click(empty.x(), empty.y());
    EXPECT_EQ(selectedVertices().size(), 1u);
    holdModifiers(Qt::NoModifier);
    click(empty.x(), empty.y());
    EXPECT_TRUE(selectedVertices().empty());
    EXPECT_EQ(newSteps(), QStringList{"Change Selection"});
    click(empty.x(), empty.y());
    EXPECT_TRUE(newSteps().isEmpty());
}

TEST_F(SimpleEditTest, RegionStrokesByModeWithTheirBorderRules)
{
    only("simpleEdit_selectVerticesOnly");
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("simpleEdit_transform"), false));
    mesh->projectVerticesOnScreen(false, false);
    const auto pixel = [this](int i, int j) {
        const Vec3 s = mesh->vertices[size_t(vertexAt(i, j))].screen;
        return QPoint(int(s.x), int(s.y));
    };
    // Rows 1 and 2 lie between the two y values; columns 0 and 2 are on the x borders. Both corners are
    // 12 pixels off the grid's vertices, so that the press starts a stroke.
    const QPoint low(pixel(0, 0).x(), pixel(0, 1).y() + 18);
    const QPoint high(pixel(2, 0).x(), pixel(0, 2).y() - 12);
    const QPoint faceCentre = screenOf(gridPoint(1.5f, 1.5f));
    struct Case
    {
        const char* name;
        const char* mode;
        QPoint from;
        QPoint to;
        size_t expected;
    };
    const Case cases[] = {
        {"rectangle with vertices on its border", "simpleEdit_selectModeRectangle", low, high, 2},
        {"reversed rectangle", "simpleEdit_selectModeRectangle", high, low, 2},
        {"rectangle one pixel wider", "simpleEdit_selectModeRectangle", low - QPoint(1, 0), high + QPoint(1, 0), 6},
        // About a face centre, just reaching its four corners (21.2 pixels away).
        {"circle", "simpleEdit_selectModeCircle", faceCentre, faceCentre + QPoint(21, 4), 4},
    };
    const QPoint empty = screenOf(Vec3(0.35f, 0.35f, 0.f));
    for (const Case& c : cases) {
        ASSERT_TRUE(setToolBool(tool, QString::fromLatin1(c.mode), true)) << c.name;
        click(empty.x(), empty.y());
        newSteps();
        drag(c.from, c.to);
        EXPECT_EQ(selectedVertices().size(), c.expected) << c.name;
        EXPECT_EQ(newSteps(), QStringList{"Marquee Change Selection"}) << c.name;
    }
    // Ctrl takes inside vertices out of the selection.
    holdModifiers(Qt::ControlModifier);
    drag(faceCentre, faceCentre + QPoint(21, 4));
    EXPECT_TRUE(selectedVertices().empty());
    holdModifiers(Qt::NoModifier);
    // A lasso of five points or fewer contains nothing.
    ASSERT_TRUE(setToolBool(tool, "simpleEdit_selectModeLasso", true));
    drag(faceCentre + QPoint(-25, -25), faceCentre + QPoint(25, 25), Qt::LeftButton, 3);
    EXPECT_TRUE(selectedVertices().empty());
}

// A stroke starting on empty space clears the selection at the press and selects at the release: one action,
// one step, whose undo goes back to what the artist saw before it. A stroke that takes nothing keeps the
// clearing as its step.
TEST_F(SimpleEditTest, OneMarqueeIsOneUndoStepBackToTheSelectionBeforeIt)
{
    only("simpleEdit_selectVerticesOnly");
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("simpleEdit_transform"), false));
    ASSERT_TRUE(setToolBool(tool, "simpleEdit_selectModeRectangle", true));
    const QPoint empty = screenOf(Vec3(0.35f, 0.35f, 0.f));
    const QPoint a = screenOf(gridPoint(1, 1));
    const QPoint b = screenOf(gridPoint(3, 3));
    const QPoint margin(12, 12);
    click(empty.x(), empty.y());
    drag(a - margin, a + margin);
    const std::vector<int> first = selectedVertices();
    ASSERT_EQ(first, std::vector<int>{vertexAt(1, 1)});
    newSteps();
    drag(b - margin, b + margin);
    const std::vector<int> second = selectedVertices();
    ASSERT_EQ(second, std::vector<int>{vertexAt(3, 3)});
    ASSERT_EQ(newSteps(), QStringList{"Marquee Change Selection"});
    undoStack->undo();
    EXPECT_EQ(selectedVertices(), first);
    undoStack->redo();
    EXPECT_EQ(selectedVertices(), second);

    // Over empty space only: the press's clearing is the step.
    const QPoint far = screenOf(Vec3(0.36f, -0.36f, 0.f));
    drag(far, far + QPoint(6, 6));
    EXPECT_TRUE(selectedVertices().empty());
    ASSERT_EQ(newSteps(), QStringList{"Change Selection"});
    undoStack->undo();
    EXPECT_EQ(selectedVertices(), second);
}

TEST_F(SimpleEditTest, DraggingTheOnlySelectedVertexMovesItAndIsOneStep)
{
    only("simpleEdit_selectVerticesOnly");
    const QPoint a = screenOf(gridPoint(2, 2));
    const QPoint to = screenOf(gridPoint(2.4f, 2.3f));
    const Vec3 before = mesh->vertices[size_t(vertexAt(2, 2))].position;
    drag(a, to);
    EXPECT_EQ(selectedVertices(), std::vector<int>{vertexAt(2, 2)});
    EXPECT_LT(distance(mesh->vertices[size_t(vertexAt(2, 2))].position, gridPoint(2.4f, 2.3f)), 0.005f);
    EXPECT_EQ(newSteps(), QStringList({"Change Selection", "Move Vertex"}));
    undoStack->undo();
    EXPECT_EQ(mesh->vertices[size_t(vertexAt(2, 2))].position, before);
}

// A vertex dragged on a mesh of many chunks, with its mirror following: the press's selection step and the
// move's step hold the records that changed (a few chunks of each kind, not the mesh), and undoing both and
// redoing both give back the arrays exactly as they were before the press and after the release.
TEST_F(SimpleEditTest, ASingleVertexDragStoresWhatChangedAndUndoesExactly)
{
    mesh->clear();
    constexpr int n = 40;
    constexpr float origin = -0.36f;
    constexpr float step = 0.018f;
    zpAddGridQuads(*mesh, n, origin, step);
    scene->resetSymmetryPlanes();
    scene->symmetry = true;
    ASSERT_TRUE(setToolBool(tool, "simpleEdit_symSelect", true));
    only("simpleEdit_selectVerticesOnly");
    const auto pointOf = [&](int i, int j) { return screenOf(Vec3(origin + step * float(i), origin + step * float(j), 0.f)); };
    const ZpMesh& records = *mesh;
    const auto arrays = [&records]() {
        ZpMeshSnapshot s;
        s.vertices = records.vertices.plain();
        s.edges = records.edges.plain();
        s.faces = records.faces.plain();
        s.texCoords = records.texCoords.plain();
        return s;
    };
    const auto same = [](const ZpMeshSnapshot& a, const ZpMeshSnapshot& b) {
        return a.vertices == b.vertices && a.edges == b.edges && a.faces == b.faces && a.texCoords == b.texCoords;
    };
    // A first drag: the mesh's first capture copies every record, later steps share with it.
    drag(pointOf(10, 20), pointOf(10, 20) + QPoint(3, 2));
    ASSERT_EQ(newSteps(), QStringList({"Change Selection", "Move Vertex"}));
    const int v = 20 * (n + 1) + 12;
    const ZpMeshSnapshot before = arrays();
    const size_t stored = mesh->undoBytesStored();
    drag(pointOf(12, 20), pointOf(12, 20) + QPoint(4, -3));
    ASSERT_EQ(newSteps(), QStringList({"Change Selection", "Move Vertex"}));
    ASSERT_TRUE(records.vertices[size_t(v)].selected);
    ASSERT_NE(records.vertices[size_t(v)].position, before.vertices[size_t(v)].position);
    const ZpMeshSnapshot after = arrays();
    // The two steps together hold far less than one whole copy of the arrays (which each step would hold
    // twice if it copied them).
    const size_t whole = records.vertices.size() * sizeof(ZpMeshVertex) + records.edges.size() * sizeof(ZpMeshEdge)
                         + records.faces.size() * sizeof(ZpMeshFace);
    EXPECT_LT(mesh->undoBytesStored() - stored, whole / 16);
    undoStack->undo();
    undoStack->undo();
    EXPECT_TRUE(same(arrays(), before));
    undoStack->redo();
    undoStack->redo();
    EXPECT_TRUE(same(arrays(), after));
    undoStack->undo();
    EXPECT_TRUE(same(arrays(), before));
}

// A press on empty space clears the selection and a rectangle selects another part of the mesh: the flags of
// most records change, and the steps hold those flags, not the records; undo and redo give back every array.
TEST_F(SimpleEditTest, StrokesOverMostOfTheMeshStoreTheFlagsTheyChanged)
{
    mesh->clear();
    // More records of every kind than one slice of the parallel flag writes.
    constexpr int n = 50;
    zpAddGridQuads(*mesh, n, -0.36f, 0.0144f);
    ASSERT_GT(mesh->vertices.size(), size_t(2048));
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("simpleEdit_transform"), false));
    ASSERT_TRUE(setToolBool(tool, "simpleEdit_selectModeRectangle", true));
    const ZpMesh& records = *mesh;
    const auto arrays = [&records]() {
        return std::make_tuple(records.vertices.plain(), records.edges.plain(), records.faces.plain());
    };
    const size_t whole = records.vertices.size() * sizeof(ZpMeshVertex) + records.edges.size() * sizeof(ZpMeshEdge)
                         + records.faces.size() * sizeof(ZpMeshFace);
    drag(screenOf(Vec3(-0.45f, -0.45f, 0.f)), screenOf(Vec3(0.01f, 0.45f, 0.f)));
    ASSERT_EQ(newSteps(), QStringList{"Marquee Change Selection"});
    const auto before = arrays();
    const size_t stored = mesh->undoBytesStored();
    drag(screenOf(Vec3(0.45f, -0.45f, 0.f)), screenOf(Vec3(-0.01f, 0.45f, 0.f)));
    const QStringList steps = newSteps();
    ASSERT_FALSE(steps.isEmpty());
    EXPECT_EQ(steps.back(), QStringLiteral("Marquee Change Selection"));
    const auto after = arrays();
    EXPECT_NE(std::get<0>(after), std::get<0>(before));
    // Exactly the elements right of the rectangle's left side, in the records and in the compact copy alike.
    size_t wrong = 0;
    for (const ZpMeshVertex& v : records.vertices)
        wrong += (v.selected != 0) != (v.position.x > -0.01f);
    for (const ZpMeshEdge& e : records.edges)
        wrong += (e.selected != 0) != (records.vertices[size_t(e.v1)].selected && records.vertices[size_t(e.v2)].selected);
    EXPECT_EQ(wrong, 0u);
    const ZpMeshHotFields& hot = mesh->hotFields();
    for (size_t i = 0; i < records.vertices.size(); ++i)
        wrong += hot.vertexFlags.selected[i] != records.vertices[i].selected || hot.vertexFlags.marks[i] != records.vertices[i].mark;
    for (size_t i = 0; i < records.edges.size(); ++i)
        wrong += hot.edgeFlags.selected[i] != records.edges[i].selected || hot.edgeFlags.marks[i] != records.edges[i].mark;
    for (size_t i = 0; i < records.faces.size(); ++i)
        wrong += hot.faceFlags.selected[i] != records.faces[i].selected || hot.faceFlags.marks[i] != records.faces[i].mark;
    EXPECT_EQ(wrong, 0u);
    // Whole records would take about the size of the arrays (each chunk reached, once per step).
    EXPECT_LT(mesh->undoBytesStored() - stored, whole / 4);
    for (int k = 0; k < steps.size(); ++k)
        undoStack->undo();
    EXPECT_TRUE(arrays() == before);
    for (int k = 0; k < steps.size(); ++k)
        undoStack->redo();
    EXPECT_TRUE(arrays() == after);
}

TEST_F(SimpleEditTest, DoubleClicksSelectRingsAndLoops)
{
    only("simpleEdit_selectEdgesOnly");
    scene->screenSelectPointSize = 20.f;
    // Near the middle of the edge (1, 1)-(2, 1): its ring, the five edges across the column of quads.
    const QPoint middle = screenOf(gridPoint(1.5f, 1.f));
    move(middle.x(), middle.y());
    ASSERT_EQ(tool->edgeHighlightZone, 1);
    tool->onDoubleClick(middle.x(), middle.y());
    EXPECT_EQ(selectedEdgeCount(), 5);
    EXPECT_EQ(newSteps(), QStringList{"Select Edge Ring"});
    const QPoint nearEnd = screenOf(gridPoint(1.2f, 1.f));
    move(nearEnd.x(), nearEnd.y());
    ASSERT_EQ(tool->edgeHighlightZone, 2);
    tool->onDoubleClick(nearEnd.x(), nearEnd.y());
    EXPECT_EQ(selectedEdgeCount(), 4);
    EXPECT_EQ(newSteps(), QStringList{"Select Edge Loop"});
}

TEST_F(SimpleEditTest, ButtonsAndTheHandOverToTheCreateTool)
{
    tool->manipulatorSize = 995;
    tool->onButton("simpleEdit_increaseManipulator");
    EXPECT_EQ(tool->manipulatorSize, 1000);
    tool->manipulatorSize = 205;
    tool->onButton("simpleEdit_decreaseManipulator");
    EXPECT_EQ(tool->manipulatorSize, 200);
    only("simpleEdit_selectFacesOnly");
    EXPECT_EQ(tool->selectFaces, 1);
    EXPECT_EQ(tool->selectVertices, 0);
    EXPECT_EQ(tool->selectEdges, 0);

    const QPoint p = screenOf(gridPoint(2, 2));
    press(p.x(), p.y(), Qt::RightButton);
    release(p.x(), p.y(), Qt::RightButton);
    ASSERT_NE(manager->activeTool, nullptr);
    EXPECT_EQ(manager->activeTool->name, QStringLiteral("SimpleCreate"));
}

TEST_F(SimpleEditTest, MirroredRegionSelectionAddsCounterpartsWithOrWithoutTheIndex)
{
    scene->resetSymmetryPlanes();
    scene->symmetry = true;
    ASSERT_TRUE(setToolBool(tool, "simpleEdit_symSelect", true));
    only("simpleEdit_selectVerticesOnly");
    // A rectangle over the two columns left of the plane (x = -0.2 and -0.1) and the middle rows.
    const QPoint from = screenOf(Vec3(-0.25f, -0.15f, 0.f));
    const QPoint to = screenOf(Vec3(-0.05f, 0.15f, 0.f));
    std::vector<int> results[2];
    for (int pass = 0; pass < 2; ++pass) {
        tool->useSpatialIndex = pass == 0;
        const QPoint empty = screenOf(Vec3(0.35f, 0.35f, 0.f));
        click(empty.x(), empty.y());
        drag(from, to);
        results[pass] = selectedVertices();
    }
    // Six inside, six mirrored on the right.
    EXPECT_EQ(results[0].size(), 12u);
    EXPECT_EQ(results[0], results[1]);
    for (int v : results[0])
        EXPECT_NE(mesh->vertices[size_t(v)].position.x, 0.f);
}


// The mirror map through the index (exact images looked up on every core first) and through the linear search:
// the same partners, on a grid whose right half is moved off the exact images in places (those are asked of
// the reference), and the scene left with the same last mirror image, as its snap line is drawn from it.
TEST_F(SimpleEditTest, TheMirrorMapWithTheIndexEqualsTheLinearOneAndLeavesTheSameLastImage)
{
    scene->resetSymmetryPlanes();
    scene->symmetry = true;
    std::mt19937 random(5);
    for (size_t i = 0; i < mesh->vertices.size(); ++i)
        if (mesh->vertices[i].position.x > 0.f && random() % 3 == 0)
            mesh->vertices[i].position.y += 0.004f * float(random() % 5);
    std::vector<int> maps[2];
    Vec3 sources[2], targets[2];
    for (int pass = 0; pass < 2; ++pass) {
        tool->useSpatialIndex = pass == 0;
        scene->mirrorSnapped = true;
        tool->getSyms();
        maps[pass] = tool->symVertexMap;
        sources[pass] = scene->mirrorSource;
        targets[pass] = scene->mirrorTarget;
        EXPECT_FALSE(scene->mirrorSnapped) << pass;
    }
    EXPECT_EQ(maps[0], maps[1]);
    EXPECT_GT(std::count_if(maps[0].begin(), maps[0].end(), [](int w) { return w != -1; }), 0);
    EXPECT_EQ(std::memcmp(&sources[0], &sources[1], sizeof(Vec3)), 0);
    EXPECT_EQ(std::memcmp(&targets[0], &targets[1], sizeof(Vec3)), 0);
}

// The hover through the kept screen grid and through the linear picks: the same highlight, zone and counterparts
// at every cursor point over the regular grid (many equal distances), over the grid with its vertices moved at
// random, with back faces on and off, and after an edit that the grid must follow.
TEST_F(SimpleEditTest, IndexedHoverEqualsTheLinearPicks)
{
    scene->resetSymmetryPlanes();
    scene->symmetry = true;
    ASSERT_TRUE(setToolBool(tool, "simpleEdit_symSelect", true));
    scene->screenSelectPointSize = 12.f;
    const auto state = [this]() {
        return std::vector<int>{tool->highlightType,     tool->highlightVertex,    tool->highlightEdge,
                                tool->highlightFace,     tool->edgeHighlightZone,  tool->symHighlightVertex,
                                tool->symHighlightEdge,  tool->symHighlightFace};
    };
    const QPoint low = screenOf(gridPoint(-0.5f, -0.5f));
    const QPoint high = screenOf(gridPoint(4.5f, 4.5f));
    const auto sweep = [&](const char* what) {
        for (int y = std::min(low.y(), high.y()); y <= std::max(low.y(), high.y()); y += 3)
            for (int x = std::min(low.x(), high.x()); x <= std::max(low.x(), high.x()); x += 3) {
                std::vector<int> seen[2];
                for (int pass = 0; pass < 2; ++pass) {
                    tool->useSpatialIndex = pass == 0;
                    move(x, y);
                    seen[pass] = state();
                }
                ASSERT_EQ(seen[0], seen[1]) << what << " at " << x << ", " << y;
            }
    };
    sweep("regular grid");
    ASSERT_TRUE(setToolBool(tool, "simpleEdit_backFaces", true));
    sweep("regular grid, back faces");
    ASSERT_TRUE(setToolBool(tool, "simpleEdit_backFaces", false));
    // Every vertex but the middle column moved by up to a third of the spacing, mirrored across the plane so
    // that counterparts still exist.
    uint32_t seed = 86;
    const auto jitter = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return (float(seed >> 8) / float(1u << 24) - 0.5f) * 0.066f;
    };
    for (int j = 0; j <= 4; ++j)
        for (int i = 0; i < 2; ++i) {
            const Vec3 d(jitter(), jitter(), 0.f);
            mesh->vertices[size_t(vertexAt(i, j))].position += d;
            mesh->vertices[size_t(vertexAt(4 - i, j))].position += Vec3(-d.x, d.y, 0.f);
        }
    mesh->updateFaceCenters();
    mesh->projectVerticesOnScreen(true, false);
    mesh->projectFacesOnScreen(true);
    mesh->generateRenderData();
    sweep("moved vertices");
    // Deleting a face renumbers the faces: the next hover must not answer from the grid built before.
    tool->useSpatialIndex = true;
    move(screenOf(gridPoint(2.5f, 2.5f)).x(), screenOf(gridPoint(2.5f, 2.5f)).y());
    mesh->deleteFaces({0, 5});
    mesh->projectFacesOnScreen(true);
    mesh->generateRenderData();
    sweep("after deleting faces");
}

// A mirrored rectangle over every element type, through the indexes and through the linear passes, on the
// grid with its left columns moved off the exact mirror images: the same vertices, edges and faces selected.
// The indexes kept from one selection to the next must follow every change between them: none, vertices
// moved into and out of the tolerance, faces and edges deleted (renumbered), a wider tolerance.
TEST_F(SimpleEditTest, IndexedRegionSelectionOfEveryTypeEqualsTheLinearOne)
{
    scene->resetSymmetryPlanes();
    scene->symmetry = true;
    ASSERT_TRUE(setToolBool(tool, "simpleEdit_symSelect", true));
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("simpleEdit_transform"), false));
    // Within the tolerance for some, beyond it for others.
    mesh->vertices[size_t(vertexAt(0, 1))].position += Vec3(0.0004f, 0.f, 0.f);
    mesh->vertices[size_t(vertexAt(1, 3))].position += Vec3(0.f, 0.03f, 0.f);
    mesh->updateFaceCenters();
    mesh->projectVerticesOnScreen(true, false);
    mesh->generateRenderData();
    struct Box
    {
        Vec3 from, to;
    };
    const Box boxes[] = {{Vec3(-0.25f, -0.25f, 0.f), Vec3(-0.01f, 0.25f, 0.f)},
                         {Vec3(-0.17f, -0.12f, 0.f), Vec3(0.05f, 0.21f, 0.f)},
                         {Vec3(0.25f, 0.25f, 0.f), Vec3(0.02f, -0.08f, 0.f)}};
    const QPoint empty = screenOf(Vec3(0.35f, 0.35f, 0.f));
    const float tolerance = scene->symmetryTolerance;
    struct Edit
    {
        const char* name;
        std::function<void()> apply;
    };
    const Edit edits[] = {
        {"unchanged", [] {}},
        {"a vertex moved into the tolerance",
         [&] { mesh->vertices[size_t(vertexAt(1, 3))].position += Vec3(0.f, -0.0296f, 0.f); }},
        // The third box holds its old counterpart (4, 2).
        {"a vertex moved out of the tolerance", [&] { mesh->vertices[size_t(vertexAt(0, 2))].position += Vec3(0.f, 0.05f, 0.f); }},
        // A new vertex at the moved one's mirror image becomes its counterpart.
        {"a vertex added at a mirror image", [&] {
             const Vec3 p = mesh->vertices[size_t(vertexAt(0, 2))].position;
             mesh->addVertex(scene->getSymmetryPosition(p, false), Vec3(0.f, 0.f, 1.f), false);
         }},
        // Moved back: the added vertex is the old counterpart's rival at equal distance (the lower index wins).
        {"a vertex moved back", [&] { mesh->vertices[size_t(vertexAt(0, 2))].position -= Vec3(0.f, 0.05f, 0.f); }},
        {"faces deleted", [&] { mesh->deleteFaces({0, 3}); }},
        // The middle rows' edges across the plane on the right: the mirrors of those on the left go.
        {"edges deleted", [&] {
             for (int j : {1, 2, 3})
                 mesh->deleteEdge(mesh->isEdge(vertexAt(3, j), vertexAt(4, j)), true);
         }},
        // Back without faces: only the edges tell that the left ones have mirrors again.
        {"edges added back", [&] {
             for (int j : {1, 2, 3})
                 mesh->addEdge(vertexAt(3, j), vertexAt(4, j), false, false);
         }},
        {"a wider tolerance", [&] { scene->symmetryTolerance = tolerance * 100.f; }},
    };
    for (const Edit& edit : edits) {
        edit.apply();
        mesh->updateFaceCenters();
        mesh->projectVerticesOnScreen(true, false);
        mesh->projectFacesOnScreen(true);
        mesh->generateRenderData();
        for (const Box& b : boxes) {
            std::vector<int> results[2];
            for (int pass = 0; pass < 2; ++pass) {
                tool->useSpatialIndex = pass == 0;
                click(empty.x(), empty.y());
                drag(screenOf(b.from), screenOf(b.to));
                for (const ZpMeshVertex& v : mesh->vertices)
                    results[pass].push_back(v.selected);
                for (const ZpMeshEdge& e : mesh->edges)
                    results[pass].push_back(e.selected);
                for (const ZpMeshFace& f : mesh->faces)
                    results[pass].push_back(f.selected);
            }
            EXPECT_EQ(results[0], results[1]) << edit.name;
            EXPECT_NE(std::count(results[0].begin(), results[0].end(), 1), 0) << edit.name;
        }
    }
    scene->symmetryTolerance = tolerance;
}

// Region strokes write only the records whose selection or mark changes and keep the window positions and
// mirror indexes by the records written since the last stroke: through a random run of strokes with every
// modifier, moved and added vertices and moves of the view, each stroke leaves the same selection and marks as
// the linear passes (which project every record and compare every position) do from the same state.
TEST_F(SimpleEditTest, RegionStrokesLeaveTheRecordsOfTheWholePassesThroughEditsAndViewMoves)
{
    // A 10 x 10 grid of quads 0.06 apart about the plane x = 0: several chunks of every kind of record.
    mesh->clear();
    constexpr int n = 10;
    zpAddGridQuads(*mesh, n, -0.3f, 0.06f);
    ASSERT_EQ(mesh->faces.size(), size_t(n * n));
    scene->resetSymmetryPlanes();
    scene->symmetry = true;
    ASSERT_TRUE(setToolBool(tool, "simpleEdit_symSelect", true));
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("simpleEdit_transform"), false));
    ZpCamera* camera = scene->activeCamera;
    const float zoom = camera->getZoom();
    std::mt19937 random(3);
    const auto uniform = [&random](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
    const Qt::KeyboardModifiers modifiers[] = {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier,
                                               Qt::ShiftModifier | Qt::ControlModifier};
    const ZpMesh& records = *mesh;
    int selectedSteps = 0;
    for (int step = 0; step < 40; ++step) {
        const int action = int(random() % 4);
        if (action == 0) {
            const size_t v = random() % mesh->vertices.size();
            mesh->vertices[v].position += Vec3(uniform(-0.01f, 0.01f), uniform(-0.01f, 0.01f), 0.f);
        } else if (action == 1) {
            const Vec3 p = records.vertices[random() % records.vertices.size()].position;
            mesh->addVertex(scene->getSymmetryPosition(p, false) + Vec3(0.f, uniform(0.f, 0.002f), 0.f), Vec3(0, 0, 1), false);
            mesh->generateRenderData();
        } else if (action == 2) {
            camera->setZoom(camera->getZoom() * uniform(0.98f, 1.02f));
        }
        holdModifiers(modifiers[random() % 4]);
        // Corners in the middle of grid cells: a press on a vertex or edge would drag or pick it instead.
        const auto corner = [&]() {
            const auto middle = [&]() { return -0.33f + 0.06f * float(random() % (n + 2)) + uniform(-0.005f, 0.005f); };
            return screenOf(Vec3(middle(), middle(), 0.f));
        };
        const QPoint from = corner();
        const QPoint to = corner();
        std::vector<int> results[2];
        for (int pass = 0; pass < 2; ++pass) {
            tool->useSpatialIndex = pass == 0;
            const int before = undoStack->index();
            drag(from, to);
            results[pass] = state();
            if (pass == 0) {
                // Back to the state before the stroke for the linear passes.
                while (undoStack->index() > before)
                    undoStack->undo();
            }
        }
        EXPECT_EQ(results[0], results[1]) << "step " << step;
        selectedSteps += std::count(results[0].begin(), results[0].end(), 1) > 0;
    }
    EXPECT_GT(selectedSteps, 20);
    holdModifiers(Qt::NoModifier);
    tool->useSpatialIndex = true;
    camera->setZoom(zoom);
}

// Strokes back to back through the indexes, a vertex moved before each pair with its faces' centres left for the
// strokes to bring up to date: the second stroke of a pair, which reads again only what the first wrote besides
// the selection, leaves the face centres of a whole pass and the same selection and marks as the linear passes
// from the same state.
TEST_F(SimpleEditTest, BackToBackIndexedStrokesLeaveWhatTheWholePassesDo)
{
    mesh->clear();
    constexpr int n = 10;
    zpAddGridQuads(*mesh, n, -0.3f, 0.06f);
    scene->resetSymmetryPlanes();
    scene->symmetry = true;
    ASSERT_TRUE(setToolBool(tool, "simpleEdit_symSelect", true));
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("simpleEdit_transform"), false));
    // Every kind picked, so that the strokes write records of every kind.
    tool->selectVertices = tool->selectEdges = tool->selectFaces = 1;
    std::mt19937 random(5);
    const auto uniform = [&random](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
    const Qt::KeyboardModifiers modifiers[] = {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier,
                                               Qt::ShiftModifier | Qt::ControlModifier};
    const ZpMesh& records = *mesh;
    const auto corner = [&]() {
        const auto middle = [&]() { return -0.33f + 0.06f * float(random() % (n + 2)) + uniform(-0.005f, 0.005f); };
        return screenOf(Vec3(middle(), middle(), 0.f));
    };
    int selectedSteps = 0;
    for (int step = 0; step < 30; ++step) {
        // Kept away from the cells' middles, where the strokes start and end (a press on a vertex drags it).
        const size_t moved = random() % records.vertices.size();
        mesh->vertices[moved].position += Vec3(uniform(-0.01f, 0.01f), uniform(-0.01f, 0.01f), 0.f);
        holdModifiers(modifiers[random() % 4]);
        tool->useSpatialIndex = true;
        drag(corner(), corner());
        const QPoint from = corner();
        const QPoint to = corner();
        const int before = undoStack->index();
        drag(from, to);
        const std::vector<int> indexed = state();
        for (const ZpMeshFace& f : records.faces) {
            Vec3 sum;
            for (int k = 0; k < f.nv; ++k)
                sum += records.vertices[size_t(f.corners()[k])].position;
            const Vec3 centre = sum / float(f.nv);
            EXPECT_EQ(std::memcmp(&f.center, &centre, sizeof(Vec3)), 0) << "step " << step;
        }
        while (undoStack->index() > before)
            undoStack->undo();
        tool->useSpatialIndex = false;
        drag(from, to);
        EXPECT_EQ(state(), indexed) << "step " << step;
        selectedSteps += std::count(indexed.begin(), indexed.end(), 1) > 0;
    }
    EXPECT_GT(selectedSteps, 15);
    holdModifiers(Qt::NoModifier);
    tool->useSpatialIndex = true;
}

// The selection's centre and point count follow the records written since the last look: through a random run
// of selections and deselections of every kind of record, moved and added vertices and deleted faces (which
// move records down), they are those of a pass over every record, bit for bit.
TEST_F(SimpleEditTest, SelectionCentreFollowsTheWrittenRecordsAsAWholePass)
{
    const ZpMesh& records = *mesh;
    const auto wholePass = [&records](int& count) {
        Vec3 sum(0.f, 0.f, 0.f);
        count = 0;
        const auto add = [&](int v) {
            sum = sum + records.vertices[size_t(v)].position;
            ++count;
        };
        for (size_t i = 0; i < records.vertices.size(); ++i)
            if (records.vertices[i].selected)
                add(int(i));
        for (const ZpMeshEdge& e : records.edges)
            if (e.selected)
                for (int end : {e.v1, e.v2})
                    if (!records.vertices[size_t(end)].selected)
                        add(end);
        for (const ZpMeshFace& f : records.faces)
            if (f.selected)
                for (int k = 0; k < f.nv; ++k)
                    add(f.corners()[k]);
        return count >= 2 ? sum / float(count) : Vec3(0.f, 0.f, 0.f);
    };
    std::mt19937 random(17);
    for (int step = 0; step < 120; ++step) {
        const int action = int(random() % 6);
        if (action == 0)
            mesh->vertices[random() % records.vertices.size()].selected ^= 1;
        else if (action == 1)
            mesh->edges[random() % records.edges.size()].selected ^= 1;
        else if (action == 2)
            mesh->faces[random() % records.faces.size()].selected ^= 1;
        else if (action == 3)
            mesh->vertices[random() % records.vertices.size()].position += Vec3(0.001f, 0.002f, 0.f);
        else if (action == 4 && records.faces.size() > 4)
            mesh->deleteFace(int(random() % records.faces.size()));
        else
            mesh->addVertex(Vec3(0.01f * float(step % 7), 0.f, 0.f), Vec3(0, 0, 1), false);
        tool->evalSelection();
        int count = 0;
        const Vec3 expected = wholePass(count);
        EXPECT_EQ(tool->selectedPointCount, count) << "step " << step;
        EXPECT_EQ(std::memcmp(&tool->pivot, &expected, sizeof(Vec3)), 0) << "step " << step;
        if (step % 4 == 0) {
            // A flag written as a selection writes it, then asked twice: the second time nothing was written.
            const size_t v = random() % records.vertices.size();
            mesh->vertices.flag(v, &ZpMeshVertex::selected) = records.vertices[v].selected ^ 1;
            tool->evalSelection();
            tool->evalSelection();
            const Vec3 again = wholePass(count);
            EXPECT_EQ(tool->selectedPointCount, count) << "step " << step;
            EXPECT_EQ(std::memcmp(&tool->pivot, &again, sizeof(Vec3)), 0) << "step " << step;
        }
    }
}

TEST_F(SimpleEditTest, BrushStrokesChangeEachElementOnceAndStoreOnlyWhenTheLastMoveFoundOne)
{
    only("simpleEdit_selectVerticesOnly");
    ASSERT_TRUE(setToolBool(tool, "simpleEdit_selectModeBrush", true));
    tool->setInt(QStringLiteral("simpleEdit_brushSize"), 10);
    tool->brushSize = 10;
    const QPoint empty = screenOf(gridPoint(0.5f, 0.5f));
    const QPoint v11 = screenOf(gridPoint(1, 1));
    const QPoint v33 = screenOf(gridPoint(3, 3));
    // Over (1, 1) and off again: it is painted, but the stroke ends on nothing and stores no step.
    move(empty.x(), empty.y());
    EXPECT_EQ(tool->highlightType, 0);
    press(empty.x(), empty.y());
    move(v11.x(), v11.y(), Qt::LeftButton);
    move(empty.x(), empty.y(), Qt::LeftButton);
    release(empty.x(), empty.y());
    EXPECT_EQ(selectedVertices(), std::vector<int>{vertexAt(1, 1)});
    EXPECT_TRUE(newSteps().isEmpty());
    // With Shift each vertex toggles once per stroke, however often the brush passes over it; the stroke
    // ends on (3, 3), so the step is stored.
    holdModifiers(Qt::ShiftModifier);
    press(empty.x(), empty.y());
    for (const QPoint& p : {v11, empty, v11, v33})
        move(p.x(), p.y(), Qt::LeftButton);
    release(v33.x(), v33.y());
    EXPECT_EQ(selectedVertices(), std::vector<int>{vertexAt(3, 3)});
    EXPECT_EQ(newSteps(), QStringList{"Brush Select"});
    // A plain press on empty space clears the selection and the marks; the stroke that finds nothing stores
    // no step of its own.
    holdModifiers(Qt::NoModifier);
    press(empty.x(), empty.y());
    EXPECT_TRUE(selectedVertices().empty());
    const std::vector<ZpMeshVertex>& records = static_cast<const ZpMesh&>(*mesh).vertices.plain();
    EXPECT_TRUE(std::all_of(records.begin(), records.end(), [](const ZpMeshVertex& v) { return v.mark == 0; }));
    release(empty.x(), empty.y());
    EXPECT_TRUE(newSteps().isEmpty());
}

TEST_F(SimpleEditTest, HandlePartsByDistanceWithStrictRingBounds)
{
    selectOnly({vertexAt(1, 2), vertexAt(3, 2)});
    ASSERT_EQ(tool->selectedCount, 2);
    // With S = 300 the rings end at 10, 20 and 30 pixels; L + T = 91.3, L - D = 59.5, R = 11.25.
    tool->manipulatorSize = 300;
    struct Case
    {
        int dx, dy;  // from the centre, y up
        int part;
    };
    const Case cases[] = {{0, 0, 1},   {9, 0, 1},   {10, 0, 0},  {15, 0, 4},  {20, 0, 0},  {0, -25, 8},
                          {30, 0, 0},  {91, 0, 2},  {0, 91, 3},  {59, 0, 5},  {0, 59, 6},  {59, 59, 7},
                          {-91, 0, 0}, {70, 0, 5},  {0, 102, 3}, {120, 0, 0}};
    for (const Case& c : cases) {
        tool->evalManipulator(tool->pivotScreenX + c.dx, tool->pivotScreenY + c.dy);
        EXPECT_EQ(tool->manipulatorPart, c.part) << c.dx << "," << c.dy;
    }
    // One selected vertex counts one point: no handle.
    selectOnly({vertexAt(1, 2)});
    tool->evalManipulator(tool->pivotScreenX, tool->pivotScreenY);
    EXPECT_EQ(tool->manipulatorPart, 0);
}

TEST_F(SimpleEditTest, ScaleDragsByPartAndSignEachOneUndoableStep)
{
    struct Case
    {
        const char* name;
        QPoint press;  // from the centre, window pixels
        QPoint to;
        bool negative;
        float leftX, rightX;  // where vertices (1, 2) and (3, 2) end
    };
    const Case cases[] = {
        {"scale ring on the centre column, 100 px right doubles", {0, 20}, {100, 20}, false, -0.2f, 0.2f},
        {"scale ring on the centre column, 100 px left collapses", {0, 20}, {-100, 20}, false, 0.f, 0.f},
        {"scale h across the centre flattens", {79, 0}, {-79, 0}, false, 0.f, 0.f},
        {"scale h across the centre mirrors with negative scale", {79, 0}, {-79, 0}, true, 0.1f, -0.1f},
        {"scale v leaves a horizontal pair", {0, -79}, {0, 40}, false, -0.1f, 0.1f},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(setToolBool(tool, QStringLiteral("simpleEdit_negativeScale"), c.negative));
        selectOnly({vertexAt(1, 2), vertexAt(3, 2)});
        const QPoint o = centre();
        const int before = undoStack->index();
        drag(o + c.press, o + c.to, Qt::LeftButton, 6);
        EXPECT_NEAR(at(1, 2).x, c.leftX, 0.004f) << c.name;
        EXPECT_NEAR(at(3, 2).x, c.rightX, 0.004f) << c.name;
        EXPECT_NEAR(at(1, 2).y, 0.f, 0.004f) << c.name;
        EXPECT_FALSE(tool->transforming) << c.name;
        EXPECT_EQ(undoStack->index(), before + 1) << c.name;
        EXPECT_EQ(undoStack->undoText(), QStringLiteral("Multiple Transform")) << c.name;
        undoStack->undo();
        EXPECT_NEAR(at(1, 2).x, -0.1f, 1e-5f) << c.name;
        EXPECT_NEAR(at(3, 2).x, 0.1f, 1e-5f) << c.name;
    }
}

TEST_F(SimpleEditTest, RotationTurnsTheSelectionAndHalfWeightedSoftsAcrossMoreThanATurn)
{
    setSoft(200);  // a radius of 0.2: vertex (0, 2) lies 0.1 from (1, 2), weight 0.5
    selectOnly({vertexAt(1, 2), vertexAt(3, 2)});
    ASSERT_NEAR(tool->softWeights[size_t(vertexAt(0, 2))], 0.5f, 1e-5f);
    const QPoint o = centre();
    const int r = 33;  // on the rotate ring of S = 400
    press(o.x() + r, o.y());
    // Counter-clockwise on screen (window y down) in 20 degree steps: one full turn and a quarter.
    for (int deg = 20; deg <= 450; deg += 20) {
        const float a = float(deg) * 3.14159265f / 180.f;
        move(o.x() + int(std::lround(r * std::cos(a))), o.y() - int(std::lround(r * std::sin(a))), Qt::LeftButton);
    }
    move(o.x(), o.y() - r, Qt::LeftButton);
    release(o.x(), o.y() - r);
    // The selection turned by 90 degrees about the pivot at the origin.
    EXPECT_LT(distance(at(1, 2), Vec3(0.f, -0.1f, 0.f)), 0.004f);
    EXPECT_LT(distance(at(3, 2), Vec3(0.f, 0.1f, 0.f)), 0.004f);
    // The soft vertex turned by half of 450 degrees.
    const float c = 0.2f * std::cos(225.f * 3.14159265f / 180.f);
    EXPECT_LT(distance(at(0, 2), Vec3(-c, -c, 0.f)), 0.006f);
    EXPECT_EQ(newSteps(), QStringList{"Multiple Transform"});
}

TEST_F(SimpleEditTest, SoftWeightsSourcesAndTheLinearSearchAgree)
{
    setSoft(200);
    struct Case
    {
        const char* name;
        std::vector<int> vertices;
        std::vector<int> edges;  // pairs of vertex indices
        std::vector<int> faces;
        int probe;
        float weight;  // -1: not soft
    };
    const Case cases[] = {
        {"a neighbour at half the radius", {vertexAt(0, 0)}, {}, {}, vertexAt(1, 0), 0.5f},
        {"exactly at the radius: weight 0", {vertexAt(0, 0)}, {}, {}, vertexAt(2, 0), 0.f},
        {"beyond the radius", {vertexAt(0, 0)}, {}, {}, vertexAt(3, 0), -1.f},
        {"an edge end is never soft", {}, {vertexAt(1, 1), vertexAt(2, 1)}, {}, vertexAt(2, 1), -1.f},
        {"nearer an edge end than the selected vertex", {vertexAt(4, 4)}, {vertexAt(1, 1), vertexAt(2, 1)}, {},
         vertexAt(1, 2), 0.5f},
        {"next to a selected quad", {}, {}, {0}, vertexAt(2, 0), 0.5f},
        {"a corner of the selected quad is its own source", {}, {}, {0}, vertexAt(1, 1), -1.f},
    };
    for (const Case& c : cases) {
        for (ZpMeshVertex& v : mesh->vertices)
            v.selected = 0;
        for (ZpMeshEdge& e : mesh->edges)
            e.selected = 0;
        for (ZpMeshFace& f : mesh->faces)
            f.selected = 0;
        for (int v : c.vertices)
            mesh->vertices[size_t(v)].selected = 1;
        for (size_t k = 0; k + 1 < c.edges.size(); k += 2)
            mesh->edges[size_t(mesh->isEdge(c.edges[k], c.edges[k + 1]))].selected = 1;
        // The face is found by its corner (0, 0) whatever its index.
        for (int f : c.faces) {
            (void)f;
            for (size_t i = 0; i < mesh->faces.size(); ++i) {
                const int* corners = mesh->faces[i].corners();
                if (std::find(corners, corners + mesh->faces[i].nv, vertexAt(0, 0)) != corners + mesh->faces[i].nv)
                    mesh->faces[i].selected = 1;
            }
        }
        tool->useSoftIndex = true;
        tool->calcSofts();
        const std::vector<float> weights = tool->softWeights;
        const std::vector<int> sources = tool->softSources;
        const float w = tool->softSources[size_t(c.probe)] == -1 ? -1.f : tool->softWeights[size_t(c.probe)];
        EXPECT_NEAR(w, c.weight, 1e-4f) << c.name;
        if (w >= 0.f) {
            const float g = tool->softColors[size_t(c.probe) * 4 + 1];
            EXPECT_NEAR(g, (1.f - w) + 0.4f * w, 1e-5f) << c.name;
        }
        tool->useSoftIndex = false;
        tool->calcSofts();
        EXPECT_EQ(tool->softSources, sources) << c.name;
        EXPECT_EQ(tool->softWeights, weights) << c.name;
        tool->useSoftIndex = true;
    }
}

TEST_F(SimpleEditTest, SoftVerticesFollowTheSingleVertexDragByWeight)
{
    setSoft(200);
    only("simpleEdit_selectVerticesOnly");
    const QPoint a = screenOf(gridPoint(2, 2));
    const QPoint to = screenOf(gridPoint(2, 2.5f));
    drag(a, to, Qt::LeftButton, 5);
    EXPECT_LT(distance(at(2, 2), gridPoint(2, 2.5f)), 0.005f);
    // (2, 1) weighs 0.5: half of the 0.05 step; (2, 0) weighs 0 and stays.
    EXPECT_LT(distance(at(2, 1), gridPoint(2, 1.25f)), 0.005f);
    EXPECT_LT(distance(at(2, 0), gridPoint(2, 0)), 1e-5f);
    EXPECT_EQ(newSteps(), QStringList({"Change Selection", "Move Vertex"}));
    undoStack->undo();
    EXPECT_LT(distance(at(2, 1), gridPoint(2, 1)), 1e-6f);
}

TEST_F(SimpleEditTest, DeleteIsIgnoredAndAnUndoEndsARunningHandleDrag)
{
    only("simpleEdit_selectVerticesOnly");
    click(screenOf(gridPoint(0, 0)));
    selectOnly({vertexAt(1, 2), vertexAt(3, 2)});
    const size_t count = mesh->vertices.size();
    const QPoint o = centre();
    newSteps();
    press(o.x(), o.y());
    move(o.x() + 10, o.y(), Qt::LeftButton);
    ASSERT_TRUE(tool->transforming);
    tool->onDeletePressed();
    EXPECT_EQ(mesh->vertices.size(), count);
    EXPECT_TRUE(tool->transforming);
    undoStack->undo();
    EXPECT_FALSE(tool->transforming);
    move(o.x() + 20, o.y(), Qt::LeftButton);
    release(o.x() + 20, o.y());
    EXPECT_FALSE(undoTexts().contains(QStringLiteral("Multiple Transform")));
}

TEST_F(SimpleEditTest, CtrlDragWeldsIntoANearVertexOnlyWithinTheSnapDistance)
{
    only("simpleEdit_selectVerticesOnly");
    scene->snapDistance = 0.03f;
    holdModifiers(Qt::ControlModifier);
    // Released 0.05 from (3, 2): too far, an ordinary move.
    drag(screenOf(gridPoint(2, 2)), screenOf(gridPoint(2.5f, 2)), Qt::LeftButton, 5);
    EXPECT_EQ(mesh->vertices.size(), 25u);
    EXPECT_EQ(newSteps(), QStringList({"Change Selection", "Move Vertex"}));
    undoStack->undo();
    undoStack->undo();
    newSteps();
    // Released 0.01 from (3, 2): welded into it.
    drag(screenOf(gridPoint(2, 2)), screenOf(gridPoint(2.9f, 2)), Qt::LeftButton, 5);
    holdModifiers(Qt::NoModifier);
    ASSERT_EQ(mesh->vertices.size(), 24u);
    EXPECT_EQ(undoStack->undoText(), QStringLiteral("Vertex Snap"));
    // The target kept its place (index 13 became 12) and took over the welded vertex's neighbours.
    const int target = vertexAt(3, 2) - 1;
    EXPECT_LT(distance(mesh->vertices[size_t(target)].position, gridPoint(3, 2)), 1e-6f);
    for (int neighbour : {vertexAt(1, 2), vertexAt(2, 1), vertexAt(4, 2) - 1})
        EXPECT_NE(mesh->isEdge(target, neighbour), -1) << neighbour;
    undoStack->undo();
    EXPECT_EQ(mesh->vertices.size(), 25u);
}

TEST_F(SimpleEditTest, ShiftMiddlePressOnAnEdgesMiddleDeletesAfterALoopElseCollapses)
{
    only("simpleEdit_selectEdgesOnly");
    scene->screenSelectPointSize = 20.f;
    const QPoint middle = screenOf(gridPoint(1.5f, 1.f));
    // No loop selected before: the pressed edge collapses into one vertex.
    holdModifiers(Qt::ShiftModifier);
    move(middle.x(), middle.y());
    ASSERT_EQ(tool->edgeHighlightZone, 1);
    press(middle.x(), middle.y(), Qt::MiddleButton);
    release(middle.x(), middle.y(), Qt::MiddleButton);
    EXPECT_EQ(mesh->vertices.size(), 24u);
    EXPECT_EQ(newSteps(), QStringList{"Collapse Edges"});
    undoStack->undo();
    ASSERT_EQ(mesh->vertices.size(), 25u);
    newSteps();
    // After a double-click loop along the row the loop's four edges go.
    holdModifiers(Qt::NoModifier);
    const QPoint nearEnd = screenOf(gridPoint(1.2f, 1.f));
    move(nearEnd.x(), nearEnd.y());
    ASSERT_EQ(tool->edgeHighlightZone, 2);
    tool->onDoubleClick(nearEnd.x(), nearEnd.y());
    ASSERT_EQ(selectedEdgeCount(), 4);
    const size_t edges = mesh->edges.size();
    holdModifiers(Qt::ShiftModifier);
    move(middle.x(), middle.y());
    press(middle.x(), middle.y(), Qt::MiddleButton);
    release(middle.x(), middle.y(), Qt::MiddleButton);
    holdModifiers(Qt::NoModifier);
    EXPECT_LE(mesh->edges.size(), edges - 4);
    // No edge runs along the row y = -0.1 any more.
    for (const ZpMeshEdge& e : mesh->edges) {
        const Vec3& a = mesh->vertices[size_t(e.v1)].position;
        const Vec3& b = mesh->vertices[size_t(e.v2)].position;
        EXPECT_FALSE(std::fabs(a.y + 0.1f) < 1e-4f && std::fabs(b.y + 0.1f) < 1e-4f);
    }
    EXPECT_EQ(undoStack->undoText(), QStringLiteral("Delete Edges"));
}

TEST_F(SimpleEditTest, APressOnAVertexSelectsThatVertexNotItsEdgesOrFaces)
{
    // Every element type selectable: within the pick radius of a vertex the vertex wins, however close the
    // press also lies to the vertex's edges (it lies on them) or a face.
    const QPoint v = screenOf(gridPoint(1, 1));
    for (const QPoint offset : {QPoint(0, 0), QPoint(1, 0), QPoint(0, -2), QPoint(3, 3), QPoint(-5, 4)}) {
        click(v + offset);
        EXPECT_EQ(tool->highlightType, 1) << offset.x() << "," << offset.y();
        EXPECT_EQ(selectedVertices(), std::vector<int>{vertexAt(1, 1)}) << offset.x() << "," << offset.y();
        EXPECT_EQ(selectedEdgeCount(), 0) << offset.x() << "," << offset.y();
        EXPECT_EQ(selectedFaceCount(), 0) << offset.x() << "," << offset.y();
    }
}

TEST_F(SimpleEditTest, APressOnAnUnselectedVertexDragsItEvenInsideTheHandle)
{
    tool->manipulatorSize = 400;  // rings out to 40 pixels: the neighbours 30 pixels away lie in them
    struct Case
    {
        const char* name;
        bool deselectAll;  // Deselect All from the menu before the press
        bool symmetric;
        int i, j;          // the vertex dragged
        std::vector<int> selected;
    };
    const Case cases[] = {
        {"on the handle's centre", false, false, 2, 2, {vertexAt(2, 2)}},
        {"in the rotation ring", false, false, 2, 3, {vertexAt(2, 3)}},
        {"in the stale ring after Deselect All", true, false, 2, 3, {vertexAt(2, 3)}},
        {"mirrored, in the rotation ring", false, true, 3, 3, {vertexAt(1, 3), vertexAt(3, 3)}},
    };
    for (const Case& c : cases) {
        scene->resetSymmetryPlanes();
        scene->symmetry = c.symmetric;
        // Two vertices that are not mirror partners (a pair of partners counts as one point, without a handle).
        if (c.symmetric)
            selectOnly({vertexAt(2, 2), vertexAt(3, 2)});
        else
            selectOnly({vertexAt(1, 2), vertexAt(3, 2)});
        ASSERT_EQ(tool->selectedCount, 2) << c.name;
        if (c.deselectAll) {
            window->clickMenu(QStringLiteral("select_deselectAll"));
            // The handle goes with the selection.
            EXPECT_EQ(tool->selectedCount, 0) << c.name;
            tool->evalManipulator(tool->pivotScreenX, tool->pivotScreenY);
            EXPECT_EQ(tool->manipulatorPart, 0) << c.name;
        }
        std::vector<Vec3> before;
        for (const ZpMeshVertex& v : mesh->vertices)
            before.push_back(v.position);
        const Vec3 target = gridPoint(float(c.i) + 0.3f, float(c.j) + 0.2f);
        drag(screenOf(gridPoint(float(c.i), float(c.j))), screenOf(target));
        EXPECT_EQ(selectedVertices(), c.selected) << c.name;
        // One vertex, or a vertex and its mirror partner: no handle.
        EXPECT_EQ(tool->selectedCount, 0) << c.name;
        const int dragged = vertexAt(c.i, c.j);
        EXPECT_LT(distance(mesh->vertices[size_t(dragged)].position, target), 0.005f) << c.name;
        for (size_t k = 0; k < before.size(); ++k) {
            if (int(k) == dragged)
                continue;
            if (c.symmetric && int(k) == vertexAt(4 - c.i, c.j)) {
                const Vec3 mirrored(-target.x, target.y, target.z);
                EXPECT_LT(distance(mesh->vertices[k].position, mirrored), 0.005f) << c.name;
            } else {
                EXPECT_EQ(mesh->vertices[k].position, before[k]) << c.name << " vertex " << k;
            }
        }
        undoStack->undo();
        EXPECT_EQ(mesh->vertices[size_t(dragged)].position, before[size_t(dragged)]) << c.name;
    }
    scene->symmetry = false;
}

TEST_F(SimpleEditTest, FaceDotsOnEveryFaceOnlyWhileTheyStandApartOnScreen)
{
    // The 4 x 4 grid's faces measure 30 pixels: readable.
    EXPECT_TRUE(tool->faceDotsReadable());
    // Finer grids over the same square (120 pixels): 15, 10, 4 and 1 pixels a face side, the last as dense as
    // Create Mesh leaves one. At 10 pixels the diagonals measure 14, yet the dots would stand 10 apart.
    struct Case
    {
        int n;
        bool readable;
    };
    for (const Case c : {Case{8, true}, Case{12, false}, Case{30, false}, Case{120, false}}) {
        mesh->clear();
        for (int j = 0; j <= c.n; ++j)
            for (int i = 0; i <= c.n; ++i)
                mesh->addVertex(Vec3(-0.2f + 0.4f * float(i) / float(c.n), -0.2f + 0.4f * float(j) / float(c.n), 0.f),
                                Vec3(0, 0, 1), false);
        for (int j = 0; j <= c.n; ++j)
            for (int i = 0; i <= c.n; ++i) {
                const int v = j * (c.n + 1) + i;
                if (i < c.n)
                    mesh->addEdge(v, v + 1, true, false);
                if (j < c.n)
                    mesh->addEdge(v, v + c.n + 1, true, false);
            }
        mesh->updateFaces(false);
        mesh->updateFaceCenters();
        ASSERT_EQ(mesh->faces.size(), size_t(c.n * c.n));
        EXPECT_EQ(tool->faceDotsReadable(), c.readable) << c.n;
    }
}

// A vertex dragged to within the snap pixels of the plane lands on it together with its mirror, and the two
// become one vertex shared by both sides: the slit between the halves closes at that vertex. Dropped farther
// off, the pair stays.
TEST_F(SimpleEditTest, AVertexDraggedOntoThePlaneIsSharedWithItsMirror)
{
    struct Case
    {
        float dropX;  // where the inner corner at x = 0.05 is let go
        bool shared;
    };
    for (const Case& c : {Case{0.004f, true}, Case{0.04f, false}}) {
        SCOPED_TRACE(c.dropX);
        mesh->clear();
        // Two mirrored quads, x in [0.05, 0.15] and [-0.15, -0.05], y in [0, 0.1].
        for (const Vec3& p : {Vec3(0.05f, 0.f, 0.f), Vec3(0.15f, 0.f, 0.f), Vec3(0.15f, 0.1f, 0.f), Vec3(0.05f, 0.1f, 0.f),
                              Vec3(-0.05f, 0.f, 0.f), Vec3(-0.15f, 0.f, 0.f), Vec3(-0.15f, 0.1f, 0.f),
                              Vec3(-0.05f, 0.1f, 0.f)})
            mesh->addVertex(p, Vec3(0, 0, 1), false);
        for (int q = 0; q < 2; ++q)
            for (int i = 0; i < 4; ++i)
                mesh->addEdge(q * 4 + i, q * 4 + (i + 1) % 4, true, false);
        mesh->updateFaces(false);
        mesh->generateRenderData();
        ASSERT_EQ(mesh->faces.size(), 2u);
        scene->resetSymmetryPlanes();
        scene->symmetry = true;
        ASSERT_TRUE(setToolBool(tool, "simpleEdit_symSelect", true));
        only("simpleEdit_selectVerticesOnly");
        tool->reset();
        newSteps();
        drag(screenOf(Vec3(0.05f, 0.f, 0.f)), screenOf(Vec3(c.dropX, 0.f, 0.f)));
        // The drag's own step (a press that changed the selection stores that before it).
        EXPECT_EQ(undoTexts().last(), "Move Vertex");
        EXPECT_EQ(mesh->faces.size(), 2u);
        EXPECT_EQ(mesh->checkInvariants(false), QString());
        if (c.shared) {
            ASSERT_EQ(mesh->vertices.size(), 7u);
            const int centre = mesh->findClosestVertex(Vec3(0.f, 0.f, 0.f));
            EXPECT_NEAR(mesh->vertices[size_t(centre)].position.x, 0.f, 1e-5f);
            // Corner of both quads.
            EXPECT_EQ(mesh->vertices[size_t(centre)].faces.size(), 2u);
            undoStack->undo();
            EXPECT_EQ(mesh->vertices.size(), 8u);
        } else {
            EXPECT_EQ(mesh->vertices.size(), 8u);
        }
    }
}

// A centre vertex that missed the plane leaves a pair, and the face finder closes the slit between the halves into
// a thin quad (the centres above and below and the pair). Dragged onto the plane, the vertex still becomes one with
// its mirror: the slit, all of whose corners now lie on the plane, goes with the merge, and the four quads stay.
TEST_F(SimpleEditTest, AVertexDraggedOntoThePlaneClosesTheSlitFaceBetweenTheHalves)
{
    mesh->clear();
    // A and B on the plane; P and its mirror Q 0.05 either side of it; two quads each side.
    const Vec3 points[] = {{0.f, 0.1f, 0.f},   {0.15f, 0.1f, 0.f},   {0.15f, 0.f, 0.f},    {0.05f, 0.f, 0.f},
                           {0.f, -0.1f, 0.f},  {0.15f, -0.1f, 0.f},  {-0.15f, 0.1f, 0.f},  {-0.15f, 0.f, 0.f},
                           {-0.05f, 0.f, 0.f}, {-0.15f, -0.1f, 0.f}};
    for (const Vec3& p : points)
        mesh->addVertex(p, Vec3(0, 0, 1), false);
    const int A = 0, C = 1, D = 2, P = 3, B = 4, E = 5, C2 = 6, D2 = 7, Q = 8, E2 = 9;
    const std::pair<int, int> edges[] = {{A, C}, {C, D},  {D, P},   {P, A},   {D, E},  {E, B},  {B, P},
                                         {A, C2}, {C2, D2}, {D2, Q}, {Q, A}, {D2, E2}, {E2, B}, {B, Q}};
    for (const auto& e : edges)
        mesh->addEdge(e.first, e.second, true, false);
    mesh->updateFaces(false);
    mesh->generateRenderData();
    ASSERT_EQ(mesh->faces.size(), 5u);
    ASSERT_TRUE(mesh->shareFace(P, Q));
    scene->resetSymmetryPlanes();
    scene->symmetry = true;
    ASSERT_TRUE(setToolBool(tool, "simpleEdit_symSelect", true));
    only("simpleEdit_selectVerticesOnly");
    tool->reset();
    newSteps();
    drag(screenOf(Vec3(0.05f, 0.f, 0.f)), screenOf(Vec3(0.004f, 0.f, 0.f)));
    EXPECT_EQ(undoTexts().last(), "Move Vertex");
    EXPECT_EQ(mesh->vertices.size(), 9u);
    EXPECT_EQ(mesh->faces.size(), 4u);
    for (const ZpMeshFace& f : mesh->faces)
        EXPECT_EQ(f.nv, 4);
    EXPECT_EQ(mesh->checkInvariants(false), QString());
    const int centre = mesh->findClosestVertex(Vec3(0.f, 0.f, 0.f));
    EXPECT_NEAR(mesh->vertices[size_t(centre)].position.x, 0.f, 1e-5f);
    EXPECT_EQ(mesh->vertices[size_t(centre)].faces.size(), 4u);
    undoStack->undo();
    EXPECT_EQ(mesh->vertices.size(), 10u);
    EXPECT_EQ(mesh->faces.size(), 5u);
}
