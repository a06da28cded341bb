// The extrude tool driven by the mouse: the frames of border edges and vertices (faces on either side, no face, a
// corner), the rows a gizmo drag makes (one edge, a closed loop, a mirrored pair, three rows undone one by one), the
// selection clicks and double clicks with their undo steps, what each action does to the row on the reference, the
// right button's hand-over, and the gizmo's place when the picked edge was not extruded. The gizmo pick is answered
// through the tool's seam here; the real pick is checked on a GL context.
#include "ZpToolFixture.h"

#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpExtensionManager.h"
#include "scene/ZpCamera.h"
#include "scene/ZpScene.h"
#include "sketch/ZpManipulator.h"
#include "tools/extrude/ZpExtrude.h"

#include <QMouseEvent>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

constexpr int kGrid = 4;
constexpr unsigned kMoveY = 0;
constexpr unsigned kMoveZ = 1;
constexpr unsigned kNoPart = 0xFFFFFFFFu;

void expectNear(const Vec3& a, const Vec3& b, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

class ExtrudeTest : public ZpToolTest
{
protected:
    // A grid of kGrid x kGrid quads 0.1 apart (30 pixels) over the plane reference at height z, vertex (i, j) at
    // (-0.2 + 0.1 i, -0.2 + 0.1 j, z), index j * (kGrid + 1) + i; symmetric about x = 0.
    void buildGrid(float z = 0.f, float planeHalf = 0.4f)
    {
        ASSERT_NE(addPlane(16, planeHalf), nullptr);
        addMesh(reference);
        height = z;
        for (int j = 0; j <= kGrid; ++j)
            for (int i = 0; i <= kGrid; ++i)
                mesh->addVertex(gridPoint(float(i), float(j)), Vec3(0, 0, 1), false);
        for (int j = 0; j <= kGrid; ++j)
            for (int i = 0; i <= kGrid; ++i) {
                const int v = vertexAt(i, j);
                if (i < kGrid)
                    mesh->addEdge(v, v + 1, true, false);
                if (j < kGrid)
                    mesh->addEdge(v, v + kGrid + 1, true, false);
            }
        finishMesh(size_t(kGrid * kGrid));
    }

    // An open tube of 8 quads round and 2 high on the cylinder reference (radius 0.3), rings at y = -0.1, 0, 0.1;
    // vertex (k, ring) at ring * 8 + k, k = 6 facing the front camera.
    void buildTube()
    {
        ASSERT_NE(addCylinder(), nullptr);
        addMesh(reference);
        for (int ring = 0; ring <= 2; ++ring)
            for (int k = 0; k < 8; ++k) {
                const double phi = 2 * M_PI * k / 8;
                const Vec3 normal(float(std::cos(phi)), 0.f, float(-std::sin(phi)));
                mesh->addVertex(Vec3(0.3f * normal.x, -0.1f + 0.1f * float(ring), 0.3f * normal.z), normal, false);
            }
        for (int ring = 0; ring <= 2; ++ring)
            for (int k = 0; k < 8; ++k) {
                const int v = ring * 8 + k;
                mesh->addEdge(v, ring * 8 + (k + 1) % 8, true, false);
                if (ring < 2)
                    mesh->addEdge(v, v + 8, true, false);
            }
        finishMesh(16u);
    }

    void finishMesh(size_t faces)
    {
        mesh->updateFaces(false);
        mesh->generateRenderData();
        ASSERT_EQ(mesh->faces.size(), faces);
        tool = static_cast<ZpExtrude*>(selectTool(QStringLiteral("Extrude")));
        ASSERT_NE(tool, nullptr);
        scene->symmetry = false;
        undoStack->clear();
        newSteps();
        newLogLines();
        // The press on the gizmo finds the part set here (none by default).
        tool->pickOverride = [this](int, int, int) { return part; };
    }

    int vertexAt(int i, int j) const { return j * (kGrid + 1) + i; }
    Vec3 gridPoint(float i, float j) const { return Vec3(-0.2f + 0.1f * i, -0.2f + 0.1f * j, height); }
    // The edge between grid vertices (i, j) and (i2, j2).
    int edgeAt(int i, int j, int i2, int j2) const { return mesh->isEdge(vertexAt(i, j), vertexAt(i2, j2)); }
    // The window point of the middle of the bottom border edge from column i to i + 1.
    QPoint bottomEdge(int i) const { return screenOf(gridPoint(float(i) + 0.5f, 0.f)); }

    std::set<int> selectedEdges() const
    {
        std::set<int> list;
        for (size_t e = 0; e < mesh->edges.size(); ++e)
            if (mesh->edges[e].selected)
                list.insert(int(e));
        return list;
    }

    Vec3 gizmoPos() const
    {
        Vec3 p;
        tool->manipulator->getPos(p.x, p.y, p.z);
        return p;
    }
    Vec3 gizmoY() const
    {
        Vec3 p;
        tool->manipulator->getYAxis(p.x, p.y, p.z);
        return p;
    }

    // The press, release, double click and release a person's double click hands on.
    void doubleClick(const QPoint& p)
    {
        click(p);
        QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        manager->mouseDoubleClickEvent(&event);
        release(p.x(), p.y());
    }

    // Drags the outward part from a point `from` world units out along the gizmo's y axis to `to` units out.
    void dragOutward(float from, float to, int steps = 4)
    {
        const Vec3 origin = gizmoPos();
        const Vec3 y = gizmoY();
        part = kMoveY;
        drag(screenOf(origin + from * y), screenOf(origin + to * y), Qt::LeftButton, steps);
        part = kNoPart;
    }

    // Presses the outward handle 0.05 out and moves to 0.1 out with the button held, so the row exists and is pending;
    // returns where the cursor is.
    QPoint startRow()
    {
        const Vec3 origin = gizmoPos();
        part = kMoveY;
        const QPoint from = screenOf(origin + 0.05f * gizmoY());
        const QPoint to = screenOf(origin + 0.1f * gizmoY());
        move(from.x(), from.y());
        press(from.x(), from.y());
        move(to.x(), to.y(), Qt::LeftButton);
        return to;
    }

    ZpExtrude* tool = nullptr;
    unsigned part = kNoPart;
    float height = 0.f;
};

} // namespace

// E along the edge, S away from the face in the surface, N the face's normal, whichever side the face lies on and
// whichever way the edge runs; without a face N is the ends' mean normal and nothing flips.
TEST_F(ExtrudeTest, EdgeFramesPointAwayFromTheFace)
{
    buildGrid();
    struct Case
    {
        const char* name;
        int i, j, i2, j2;
        Vec3 side;
    };
    const Case cases[] = {
        {"bottom border", 0, 0, 1, 0, Vec3(0, -1, 0)},
        {"top border", 1, kGrid, 2, kGrid, Vec3(0, 1, 0)},
        {"left border", 0, 1, 0, 2, Vec3(-1, 0, 0)},
        {"right border", kGrid, 2, kGrid, 3, Vec3(1, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int e = edgeAt(c.i, c.j, c.i2, c.j2);
        ASSERT_GE(e, 0);
        ZpExtrudeEdgeInfo info;
        ASSERT_TRUE(tool->getEdgeInfo(e, info));
        EXPECT_NE(info.face, -1);
        expectNear(info.side, c.side);
        expectNear(info.normal, Vec3(0, 0, 1));
        expectNear(cross(info.normal, info.direction), info.side);
        expectNear(info.centre, 0.5f * (gridPoint(float(c.i), float(c.j)) + gridPoint(float(c.i2), float(c.j2))));
    }

    // A lone edge: the mean of its ends' normals as N, E from the second end to the first, S = N x E unflipped.
    const Vec3 n1 = normalize(Vec3(0, 1, 1));
    const Vec3 n2 = normalize(Vec3(0, -1, 1));
    mesh->addVertex(Vec3(0.3f, 0.3f, 0.f), n1, false);
    mesh->addVertex(Vec3(0.35f, 0.3f, 0.f), n2, false);
    const int lone = mesh->addEdge(int(mesh->vertices.size()) - 2, int(mesh->vertices.size()) - 1, true, true);
    ZpExtrudeEdgeInfo info;
    ASSERT_TRUE(tool->getEdgeInfo(lone, info));
    EXPECT_EQ(info.face, -1);
    expectNear(info.direction, Vec3(-1, 0, 0));
    expectNear(info.normal, Vec3(0, 0, 1));
    expectNear(info.side, Vec3(0, -1, 0));
}

// At a corner of two selected border edges the vertex takes the normalised mean E and the plain means of S and N;
// a vertex on one edge takes that edge's frame. The row starts at S x L from each vertex, and the row's motion
// replays the gizmo's step in each vertex's own frame.
TEST_F(ExtrudeTest, CornerVertexFrameAndRowMotionInOwnFrames)
{
    buildGrid();
    tool->action = 2;
    const int bottom = edgeAt(0, 0, 1, 0);
    const int left = edgeAt(0, 0, 0, 1);
    mesh->selectEdge(bottom, 1);
    mesh->selectEdge(left, 1);
    tool->initExtrudeData(bottom);
    ASSERT_EQ(tool->edgeInfos.size(), 2u);
    ASSERT_EQ(tool->vertexInfos.size(), 3u);
    const ZpExtrudeVertexInfo* corner = nullptr;
    for (const ZpExtrudeVertexInfo& v : tool->vertexInfos)
        if (v.vertex == vertexAt(0, 0))
            corner = &v;
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->edge1, std::min(bottom, left));
    EXPECT_EQ(corner->edge2, std::max(bottom, left));
    EXPECT_EQ(corner->edge1Picked + corner->edge2Picked, 1);
    expectNear(corner->side, Vec3(-0.5f, -0.5f, 0.f));
    expectNear(corner->normal, Vec3(0, 0, 1));
    EXPECT_NEAR(len(corner->direction), 1.f, 1e-5f);
    expectNear(gizmoY(), Vec3(0, -1, 0));
    expectNear(gizmoPos(), gridPoint(0.5f, 0.f));

    const float length = 0.1f;
    const size_t first = mesh->vertices.size();
    tool->createExtrudeGeometry(length);
    ASSERT_TRUE(tool->geometryCreated);
    ASSERT_EQ(mesh->vertices.size(), first + 3);
    for (const ZpExtrudeVertexInfo& v : tool->vertexInfos)
        expectNear(mesh->vertices[size_t(v.newVertex)].position, v.position + length * v.side);
    // Two new quads along the two edges, the row's two border edges selected and nothing else.
    EXPECT_EQ(mesh->faces.size(), size_t(kGrid * kGrid + 2));
    EXPECT_EQ(selectedEdges().size(), 4u);
    EXPECT_TRUE(mesh->edges[size_t(tool->nextEdge)].selected);

    struct Step
    {
        const char* name;
        Vec3 direction; // in world space; the gizmo's frame is E = -x, S = -y, N = +z
        bool alongNormal;
    };
    const Step steps[] = {{"outward", Vec3(0, -1, 0), false}, {"lift", Vec3(0, 0, 1), true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        std::vector<Vec3> before;
        for (const ZpExtrudeVertexInfo& v : tool->vertexInfos)
            before.push_back(mesh->vertices[size_t(v.newVertex)].position);
        tool->updateExtrudeGeometry(s.direction, 0.05f);
        for (size_t k = 0; k < tool->vertexInfos.size(); ++k) {
            const ZpExtrudeVertexInfo& v = tool->vertexInfos[k];
            const Vec3 own = s.alongNormal ? v.normal : v.side;
            expectNear(mesh->vertices[size_t(v.newVertex)].position, before[k] + 0.05f * own);
            expectNear(v.offset, own);
        }
    }
}

// One clicked border edge and a drag of the outward part: "Extrude Select" for the click, then "Extrude Deselect"
// and "Extrude" for the drag; two rungs, one new border edge, one quad, the gizmo on the new edge.
TEST_F(ExtrudeTest, OneEdgeGrowsOneQuad)
{
    buildGrid();
    const int edge = edgeAt(1, 0, 2, 0);
    move(bottomEdge(1).x(), bottomEdge(1).y());
    EXPECT_EQ(tool->highlightedEdge, edge);
    click(bottomEdge(1));
    EXPECT_EQ(newSteps(), QStringList{"Extrude Select"});
    ASSERT_TRUE(tool->dataReady);
    EXPECT_EQ(tool->pickedEdge, edge);
    ASSERT_EQ(tool->vertexInfos.size(), 2u);
    for (const ZpExtrudeVertexInfo& v : tool->vertexInfos)
        EXPECT_EQ(v.edge2, -1);

    const size_t vertices = mesh->vertices.size();
    const size_t edges = mesh->edges.size();
    dragOutward(0.05f, 0.15f, 4);
    EXPECT_EQ(newSteps(), (QStringList{"Extrude Deselect", "Extrude"}));
    EXPECT_EQ(mesh->vertices.size(), vertices + 2);
    EXPECT_EQ(mesh->edges.size(), edges + 3);
    EXPECT_EQ(mesh->faces.size(), size_t(kGrid * kGrid + 1));
    const std::set<int> selected = selectedEdges();
    ASSERT_EQ(selected.size(), 1u);
    const int row = *selected.begin();
    EXPECT_EQ(tool->nextEdge, row);
    EXPECT_EQ(tool->pickedEdge, row);
    EXPECT_EQ(tool->highlightedEdge, row);
    EXPECT_TRUE(tool->dataReady);
    EXPECT_FALSE(tool->geometryCreated);
    // The row follows the cursor: 0.1 of drag leaves it 0.1 out.
    for (int v : {mesh->edges[size_t(row)].v1, mesh->edges[size_t(row)].v2})
        EXPECT_NEAR(mesh->vertices[size_t(v)].position.y, -0.2f - 0.1f, 5e-3f);
    expectNear(gizmoPos(), 0.5f * (mesh->vertices[size_t(mesh->edges[size_t(row)].v1)].position
                                   + mesh->vertices[size_t(mesh->edges[size_t(row)].v2)].position));
    expectNear(gizmoY(), Vec3(0, -1, 0));
    EXPECT_EQ(mesh->checkInvariants(), QString());
}

// A double click on a border of a tube selects the whole closed run and stores only "Extrude Border Select"; the
// drag makes a closed row: every vertex with two edges, every new border edge once, a quad per edge.
TEST_F(ExtrudeTest, ClosedLoopGrowsAClosedRow)
{
    buildTube();
    const QPoint front = screenOf(0.5f * (mesh->vertices[6].position + mesh->vertices[5].position));
    doubleClick(front);
    EXPECT_EQ(newSteps(), (QStringList{"Extrude Select", "Extrude Border Select"}));
    EXPECT_EQ(selectedEdges().size(), 8u);
    ASSERT_EQ(tool->vertexInfos.size(), 8u);
    for (const ZpExtrudeVertexInfo& v : tool->vertexInfos)
        EXPECT_NE(v.edge2, -1);

    const size_t edges = mesh->edges.size();
    dragOutward(0.02f, 0.08f, 3);
    EXPECT_EQ(newSteps(), (QStringList{"Extrude Deselect", "Extrude"}));
    EXPECT_EQ(mesh->edges.size(), edges + 16);
    EXPECT_EQ(mesh->faces.size(), 24u);
    EXPECT_EQ(selectedEdges().size(), 8u);
    for (int e : selectedEdges())
        EXPECT_EQ(mesh->edges[size_t(e)].faces.size(), 1u);
    // Crawl keeps the row on the cylinder.
    for (size_t v = 24; v < mesh->vertices.size(); ++v) {
        const Vec3& p = mesh->vertices[v].position;
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.z * p.z), 0.3f, 5e-3f);
        EXPECT_LT(p.y, -0.1f);
    }
    EXPECT_EQ(mesh->checkInvariants(), QString());
}

// The clicks by modifiers and the steps their releases store; a press on empty space deselects at once.
TEST_F(ExtrudeTest, ClicksSelectByModifiers)
{
    buildGrid();
    const int e0 = edgeAt(0, 0, 1, 0);
    const int e2 = edgeAt(2, 0, 3, 0);
    struct Case
    {
        const char* name;
        QPoint where;
        Qt::KeyboardModifiers modifiers;
        int selected0;
        int selected2;
        QStringList steps;
        bool ready;
    };
    // On the reference, away from every border edge.
    const QPoint empty = screenOf(gridPoint(-1.5f, 2.f));
    const Case cases[] = {
        {"plain selects only it", bottomEdge(0), Qt::NoModifier, 1, 0, {"Extrude Select"}, true},
        {"shift adds another", bottomEdge(2), Qt::ShiftModifier, 1, 1, {"Extrude Select"}, true},
        {"ctrl takes one away, the other stays", bottomEdge(2), Qt::ControlModifier, 1, 0, {"Extrude Select"}, true},
        {"ctrl on an unselected edge", bottomEdge(2), Qt::ControlModifier, 1, 0, {"Extrude Deselect"}, true},
        {"ctrl+shift adds", bottomEdge(2), Qt::ControlModifier | Qt::ShiftModifier, 1, 1, {"Extrude Select"}, true},
        {"shift takes one off", bottomEdge(0), Qt::ShiftModifier, 0, 1, {"Extrude Select"}, true},
        {"empty space deselects at the press", empty, Qt::NoModifier, 0, 0, {"Extrude Deselect"}, false},
        {"empty space again stores nothing", empty, Qt::NoModifier, 0, 0, {}, false},
        {"plain again", bottomEdge(0), Qt::NoModifier, 1, 0, {"Extrude Select"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        holdModifiers(c.modifiers);
        click(c.where);
        holdModifiers(Qt::NoModifier);
        EXPECT_EQ(mesh->edges[size_t(e0)].selected, c.selected0);
        EXPECT_EQ(mesh->edges[size_t(e2)].selected, c.selected2);
        EXPECT_EQ(newSteps(), c.steps);
        EXPECT_EQ(tool->dataReady, c.ready);
    }
    // Ctrl taking away the last selected edge: no step at the release, and the gizmo goes.
    holdModifiers(Qt::ControlModifier);
    click(bottomEdge(0));
    holdModifiers(Qt::NoModifier);
    EXPECT_TRUE(selectedEdges().empty());
    EXPECT_EQ(newSteps(), QStringList{});
    EXPECT_FALSE(tool->dataReady);
    // Inner edges are never highlighted.
    const QPoint inner = screenOf(gridPoint(1.5f, 1.f));
    move(inner.x(), inner.y());
    EXPECT_EQ(tool->highlightedEdge, -1);
}

// The actions: free never projects, project back only at the release, crawl at every step and at the release.
// The mesh floats 0.05 over the plane, so a projected row vertex is told by its height.
TEST_F(ExtrudeTest, ActionsProjectTheRowWhenTheyShould)
{
    struct Case
    {
        const char* key;
        const char* log;
        bool projectedWhileDragging;
        bool projectedAtRelease;
    };
    const Case cases[] = {
        {"extrude_free", "Action set to Free Move", false, false},
        {"extrude_project", "Action set to Project Back", false, true},
        {"extrude_crawl", "Action set to Crawl", true, true},
    };
    buildGrid(0.05f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(setToolBool(tool, QString::fromLatin1(c.key), true));
        EXPECT_TRUE(newLogLines().join('\n').contains(QString::fromLatin1(c.log)));
        // Each case starts again from the bottom border edge of the grid.
        while (undoStack->canUndo())
            undoStack->undo();
        click(bottomEdge(1));
        const QPoint to = startRow();
        ASSERT_TRUE(tool->geometryCreated);
        const int rowVertex = tool->vertexInfos.front().newVertex;
        EXPECT_NEAR(mesh->vertices[size_t(rowVertex)].position.z, c.projectedWhileDragging ? 0.f : 0.05f, 1e-4f);
        release(to.x(), to.y());
        part = kNoPart;
        EXPECT_NEAR(mesh->vertices[size_t(rowVertex)].position.z, c.projectedAtRelease ? 0.f : 0.05f, 1e-4f);
    }
}

// A person double-clicks a border, drags out three rows and undoes them row by row: each undo of "Extrude" takes a
// row away and puts the gizmo on the highest selected border edge; a redo leaves the tool as it is.
TEST_F(ExtrudeTest, ThreeRowsUndoneRowByRow)
{
    buildGrid();
    doubleClick(bottomEdge(1));
    EXPECT_EQ(newSteps(), (QStringList{"Extrude Select", "Extrude Border Select"}));
    // The run follows the whole border round the grid.
    EXPECT_EQ(selectedEdges().size(), size_t(4 * kGrid));
    tool->action = 2;
    std::vector<size_t> faces{mesh->faces.size()};
    for (int row = 0; row < 3; ++row) {
        dragOutward(0.02f, 0.05f, 2);
        EXPECT_EQ(newSteps(), (QStringList{"Extrude Deselect", "Extrude"}));
        faces.push_back(mesh->faces.size());
        EXPECT_EQ(faces.back(), faces[faces.size() - 2] + size_t(4 * kGrid));
        EXPECT_EQ(selectedEdges().size(), size_t(4 * kGrid));
    }
    for (int row = 3; row > 0; --row) {
        undoStack->undo();
        EXPECT_EQ(undoStack->text(undoStack->index()), QStringLiteral("Extrude"));
        EXPECT_EQ(mesh->faces.size(), faces[size_t(row - 1)]);
        ASSERT_TRUE(tool->dataReady);
        EXPECT_EQ(tool->pickedEdge, *selectedEdges().rbegin());
        EXPECT_TRUE(mesh->isBorderEdge(tool->pickedEdge));
        undoStack->undo();
        EXPECT_EQ(mesh->faces.size(), faces[size_t(row - 1)]);
    }
    EXPECT_EQ(mesh->faces.size(), size_t(kGrid * kGrid));

    // A redo does not reset the tool.
    tool->pickedEdge = -7;
    undoStack->redo();
    EXPECT_EQ(tool->pickedEdge, -7);
}

// With symmetry the mirrored edge is selected with the clicked one and extruded alike; the gizmo stays on the
// clicked one.
TEST_F(ExtrudeTest, SymmetrySelectsAndExtrudesTheMirroredEdge)
{
    buildGrid();
    scene->resetSymmetryPlanes();
    scene->symmetry = true;
    const int left = edgeAt(0, 0, 1, 0);
    const int right = edgeAt(3, 0, 4, 0);
    click(bottomEdge(0));
    EXPECT_EQ(tool->symHighlightedEdge, right);
    EXPECT_EQ(selectedEdges(), (std::set<int>{left, right}));
    EXPECT_EQ(tool->pickedEdge, left);
    newSteps();
    tool->action = 2;
    dragOutward(0.02f, 0.06f, 2);
    EXPECT_EQ(mesh->faces.size(), size_t(kGrid * kGrid + 2));
    const std::set<int> rows = selectedEdges();
    ASSERT_EQ(rows.size(), 2u);
    std::vector<float> xs;
    for (int e : rows)
        for (int v : {mesh->edges[size_t(e)].v1, mesh->edges[size_t(e)].v2}) {
            // As far out as the drag went along the handle (0.04).
            EXPECT_NEAR(mesh->vertices[size_t(v)].position.y, mesh->vertices[size_t(vertexAt(0, 0))].position.y
                                                                  - 0.04f, 5e-3f);
            xs.push_back(mesh->vertices[size_t(v)].position.x);
        }
    std::sort(xs.begin(), xs.end());
    for (size_t k = 0; k < xs.size(); ++k)
        EXPECT_NEAR(xs[k], -xs[xs.size() - 1 - k], 1e-4f);

    // A double click with symmetry selects both halves of the border (here one run).
    doubleClick(bottomEdge(1));
    EXPECT_EQ(newSteps().last(), QStringLiteral("Extrude Border Select"));
    EXPECT_EQ(tool->pickedEdge, tool->highlightedEdge);
}

// The right button ends a pending row as the left would ("Extrude", projected) and hands over to the edit tool; the
// row stays one undo step even though the right press came while it was pending.
TEST_F(ExtrudeTest, RightButtonFinishesTheRowAndHandsOver)
{
    buildGrid(0.05f);
    tool->action = 1;
    click(bottomEdge(1));
    newSteps();
    const QPoint to = startRow();
    ASSERT_TRUE(tool->geometryCreated);
    const int rowVertex = tool->vertexInfos.front().newVertex;
    press(to.x(), to.y(), Qt::RightButton);
    release(to.x(), to.y(), Qt::RightButton);
    EXPECT_EQ(newSteps(), QStringList{"Extrude"});
    EXPECT_NEAR(mesh->vertices[size_t(rowVertex)].position.z, 0.f, 1e-4f);
    ASSERT_NE(manager->activeTool, nullptr);
    EXPECT_EQ(manager->activeTool->name, QStringLiteral("SimpleEdit"));
    undoStack->undo();
    EXPECT_EQ(mesh->faces.size(), size_t(kGrid * kGrid));
    EXPECT_EQ(mesh->vertices.size(), size_t((kGrid + 1) * (kGrid + 1)));
}

// When the picked edge was taken out of the selection, the row has no edge made from it: the gizmo goes onto the
// new row's highest border edge, never onto whatever edge 0 is.
TEST_F(ExtrudeTest, GizmoFindsTheRowWhenThePickedEdgeWasNotExtruded)
{
    buildGrid();
    tool->action = 2;
    click(bottomEdge(3));
    holdModifiers(Qt::ShiftModifier);
    click(bottomEdge(1));
    holdModifiers(Qt::ControlModifier);
    click(bottomEdge(1));
    holdModifiers(Qt::NoModifier);
    ASSERT_EQ(tool->pickedEdge, edgeAt(1, 0, 2, 0));
    ASSERT_EQ(selectedEdges(), std::set<int>{edgeAt(3, 0, 4, 0)});
    dragOutward(0.02f, 0.06f, 2);
    EXPECT_EQ(tool->nextEdge, -1);
    const std::set<int> rows = selectedEdges();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(tool->dataReady);
    EXPECT_EQ(tool->pickedEdge, *rows.begin());
    const ZpMeshEdge& row = mesh->edges[size_t(*rows.begin())];
    expectNear(gizmoPos(), 0.5f * (mesh->vertices[size_t(row.v1)].position + mesh->vertices[size_t(row.v2)].position));
}

// A drag with nothing to extrude logs and makes nothing; a step that does not move makes nothing either.
TEST_F(ExtrudeTest, NothingToExtrudeOrNoMotionMakesNoRow)
{
    buildGrid();
    click(bottomEdge(1));
    newSteps();
    // A part pressed but a move back onto the press point: no step, no row.
    const Vec3 origin = gizmoPos();
    part = kMoveY;
    const QPoint at = screenOf(origin + 0.05f * gizmoY());
    move(at.x(), at.y());
    press(at.x(), at.y());
    move(at.x(), at.y(), Qt::LeftButton);
    EXPECT_FALSE(tool->geometryCreated);
    release(at.x(), at.y());
    EXPECT_EQ(newSteps(), QStringList{"Extrude Deselect"});
    EXPECT_EQ(mesh->faces.size(), size_t(kGrid * kGrid));

    tool->vertexInfos.clear();
    tool->createExtrudeGeometry(0.1f);
    EXPECT_FALSE(tool->geometryCreated);
    EXPECT_TRUE(newLogLines().join('\n').contains(QStringLiteral("No vertex info!")));
    part = kNoPart;
}

// The gizmo keeps its parts, colours and size; the hover follows the part under the cursor.
TEST_F(ExtrudeTest, GizmoPartsAndHover)
{
    buildGrid();
    ASSERT_EQ(tool->manipulator->widgets.size(), 2);
    EXPECT_EQ(tool->manipulator->widgets[0]->name, QStringLiteral("moveY"));
    EXPECT_EQ(tool->manipulator->widgets[1]->name, QStringLiteral("moveZ"));
    EXPECT_FLOAT_EQ(tool->manipulator->widgets[0]->normalColor[1], 1.f);
    EXPECT_FLOAT_EQ(tool->manipulator->widgets[1]->normalColor[2], 1.f);
    EXPECT_FLOAT_EQ(tool->manipulator->widgets[0]->lineWidth, 2.f);
    EXPECT_FLOAT_EQ(tool->manipulator->scale, scene->toWorld(100.f, true));
    click(bottomEdge(1));
    part = kMoveZ;
    move(10, 10);
    EXPECT_EQ(tool->manipulator->widgets[1]->hovered, 1);
    part = kNoPart;
    move(10, 10);
    EXPECT_EQ(tool->manipulator->widgets[1]->hovered, 0);
}

// Whatever the camera and the zoom, the handles are at least 40 pixels long and a drag along the outward handle
// makes a row as wide on screen as the cursor's travel along it.
TEST_F(ExtrudeTest, TheRowFollowsTheCursorOneToOneAndTheHandlesStayLong)
{
    struct Case
    {
        const char* camera;
        float planeHalf;  // the framed reference: the larger, the smaller the grid on screen
    };
    for (const Case& c : {Case{"front", 0.4f}, Case{"front", 4.f}, Case{"perspective", 0.4f}, Case{"perspective", 2.f}}) {
        SCOPED_TRACE(testing::Message() << c.camera << " " << c.planeHalf);
        // A fresh window for each case.
        TearDown();
        mesh = nullptr;
        reference = nullptr;
        SetUp();
        buildGrid(0.f, c.planeHalf);
        // The reference is the central object, as a loaded scan is: the view works in its unit scale.
        scene->setCentralObject(reference);
        scene->setActiveCamera(QString::fromLatin1(c.camera));
        scene->activeCamera->frameAll(reference);
        click(bottomEdge(1));
        ASSERT_TRUE(tool->dataReady);
        move(5, 5);  // a hover sizes the gizmo for the view
        const Vec3 origin = gizmoPos();
        const Vec3 s0 = scene->projectToWindow(origin, false);
        const Vec3 tip = scene->projectToWindow(origin + gizmoY() * tool->manipulator->scale, false);
        const float handle = std::hypot(tip.x - s0.x, tip.y - s0.y);
        EXPECT_GE(handle, 40.f);
        // The handle's direction on screen, and a drag of 60 pixels along it from 10 pixels out.
        const float dx = (tip.x - s0.x) / handle, dy = (tip.y - s0.y) / handle;
        const QPoint from(int(std::lround(s0.x + 10.f * dx)), int(std::lround(s0.y + 10.f * dy)));
        const QPoint to(int(std::lround(s0.x + 70.f * dx)), int(std::lround(s0.y + 70.f * dy)));
        const float travel = float((to.x() - from.x()) * dx + (to.y() - from.y()) * dy);
        const size_t border = mesh->vertices.size();
        const Vec3 b1 = mesh->vertices[size_t(vertexAt(1, 0))].position;
        const Vec3 b2 = mesh->vertices[size_t(vertexAt(2, 0))].position;
        part = kMoveY;
        drag(from, to, Qt::LeftButton, 6);
        part = kNoPart;
        ASSERT_EQ(mesh->vertices.size(), border + 2);
        // The row's width on screen: from the border edge's middle to the row's, along the handle.
        const Vec3 a = scene->projectToWindow(0.5f * (b1 + b2), false);
        const Vec3 r = scene->projectToWindow(0.5f * (mesh->vertices[border].position + mesh->vertices[border + 1].position), false);
        const float width = (r.x - a.x) * dx + (r.y - a.y) * dy;
        EXPECT_NEAR(width, travel, 4.f) << "travel " << travel;
    }
}
