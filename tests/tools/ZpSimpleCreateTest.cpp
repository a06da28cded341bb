// The create tool driven by the mouse over generated references: click sequences with and without forced
// faces, connecting, splitting, the mirrored side, the pick tolerances, the middle and right buttons, undo
// and redo of whole clicks, stale chain ends, and the mesh surviving a scene file.
#include "support/ZpGridMesh.h"
#include "ZpToolFixture.h"

#include "app/ZpInterface.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpCamera.h"
#include "scene/ZpExtensionManager.h"
#include "scene/ZpScene.h"
#include "scene/ZpSymmetryPlane.h"
#include "sketch/ZpManipulator.h"
#include "tools/extrude/ZpExtrude.h"
#include "tools/simplecreate/ZpSimpleCreate.h"
#include "tools/simplecreate/ZpWindowPositions.h"

#include <QAbstractButton>
#include <QUndoStack>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Counts
{
    int vertices;
    int edges;
    int faces;
};

class SimpleCreateTest : public ZpToolTest
{
protected:
    void SetUp() override
    {
        ZpToolTest::SetUp();
        ASSERT_NE(addPlane(), nullptr);
        addMesh(reference);
        tool = static_cast<ZpSimpleCreate*>(selectTool(QStringLiteral("SimpleCreate")));
        ASSERT_NE(tool, nullptr);
        scene->symmetry = false;
        scene->screenSelectPointSize = 100.f;
        // Selecting the mesh is a step of its own; the tests count the tool's.
        undoStack->clear();
        newSteps();
    }

    void setBool(const char* key, bool value) { ASSERT_TRUE(setToolBool(tool, QString::fromLatin1(key), value)); }

    Counts counts() const { return {int(mesh->vertices.size()), int(mesh->edges.size()), int(mesh->faces.size())}; }

    void expectCounts(const Counts& expected, const std::string& label)
    {
        const Counts now = counts();
        EXPECT_EQ(now.vertices, expected.vertices) << label;
        EXPECT_EQ(now.edges, expected.edges) << label;
        EXPECT_EQ(now.faces, expected.faces) << label;
        EXPECT_EQ(mesh->checkInvariants(false), QString()) << label;
    }

    void useSymmetry()
    {
        scene->resetSymmetryPlanes();
        scene->symmetry = true;
    }

    ZpSimpleCreate* tool = nullptr;
};

// Corners of a square on the plane, 120 pixels apart, and points between them.
const Vec3 A(-0.2f, -0.2f, 0.f);
const Vec3 B(0.2f, -0.2f, 0.f);
const Vec3 C(0.2f, 0.2f, 0.f);
const Vec3 D(-0.2f, 0.2f, 0.f);
const Vec3 AB(0.f, -0.2f, 0.f);

} // namespace

TEST_F(SimpleCreateTest, TheViewSeesThePlaneAndTracesTheCursorOntoEachReference)
{
    // The harness itself: scene points map to window pixels and back onto the surface under them.
    EXPECT_EQ(screenOf(Vec3(0, 0, 0)), QPoint(kViewWidth / 2, kViewHeight / 2));
    const QPoint a = screenOf(A);
    const Vec3 back = hitAt(a.x(), a.y());
    EXPECT_TRUE(scene->cursorHitValid);
    EXPECT_LT(distance(back, A), 0.004f);
    // Off the plane nothing is hit.
    hitAt(2, 2);
    EXPECT_FALSE(scene->cursorHitValid);

    scene->referenceMeshes.front()->visible = false;
    struct Case
    {
        const char* name;
        ZpReferenceMesh* surface;
        float frontZ;
    };
    const Case cases[] = {{"sphere", addSphere(0.4f), 0.4f}, {"cylinder", addCylinder(0.3f, 0.8f), 0.3f}};
    for (const Case& c : cases) {
        ASSERT_NE(c.surface, nullptr) << c.name;
        for (ZpReferenceMesh* r : scene->referenceMeshes)
            r->visible = r == c.surface;
        const Vec3 hit = hitAt(kViewWidth / 2, kViewHeight / 2);
        ASSERT_TRUE(scene->cursorHitValid) << c.name;
        EXPECT_NEAR(hit.z, c.frontZ, 0.01f) << c.name;  // the side facing the camera
        EXPECT_GT(hit.z * scene->cursorHitNormal.z, 0.f) << c.name;
    }
}

TEST_F(SimpleCreateTest, ClickSequencesBuildChainsAndFacesWithOneStepPerChange)
{
    struct Click
    {
        Vec3 at;
        Counts after;
        const char* step;  // "" when the click must store none
    };
    struct Case
    {
        const char* name;
        bool makeFaces;
        std::vector<Click> clicks;
    };
    const std::vector<Case> cases = {
        {"four corners, the fifth click closes the quad",
         false,
         {{A, {1, 0, 0}, "Create Vertex"},
          {B, {2, 1, 0}, "Create Vertex"},
          {C, {3, 2, 0}, "Create Vertex"},
          {D, {4, 3, 0}, "Create Vertex"},
          {A, {4, 4, 1}, "Connect Vertices"}}},
        {"a click on the chain end changes nothing",
         false,
         {{A, {1, 0, 0}, "Create Vertex"}, {B, {2, 1, 0}, "Create Vertex"}, {B, {2, 1, 0}, ""}}},
        {"a click on a vertex already joined moves the chain end only",
         false,
         {{A, {1, 0, 0}, "Create Vertex"},
          {B, {2, 1, 0}, "Create Vertex"},
          {A, {2, 1, 0}, ""},
          // The chain now continues from A.
          {D, {3, 2, 0}, "Create Vertex"}}},
        {"forced faces: the third vertex closes a triangle",
         true,
         {{A, {1, 0, 0}, "Create Vertex"}, {B, {2, 1, 0}, "Create Vertex"}, {C, {3, 3, 1}, "Create Vertex"}}},
        {"a click between two vertices of the chain splits their edge",
         false,
         {{A, {1, 0, 0}, "Create Vertex"}, {B, {2, 1, 0}, "Create Vertex"}, {AB, {3, 2, 0}, "Split Edge"}}},
    };
    for (const Case& c : cases) {
        mesh->clear();
        tool->onEnterPressed();
        setBool("simpleCreate_makeFaces", c.makeFaces);
        undoStack->clear();
        newSteps();
        for (size_t i = 0; i < c.clicks.size(); ++i) {
            const Click& click = c.clicks[i];
            const std::string label = std::string(c.name) + ", click " + std::to_string(i + 1);
            clickAt(click.at);
            expectCounts(click.after, label);
            const QStringList steps = newSteps();
            if (*click.step)
                EXPECT_EQ(steps, QStringList{QString::fromLatin1(click.step)}) << label;
            else
                EXPECT_TRUE(steps.isEmpty()) << label << " stored " << steps.join(", ").toStdString();
        }
    }
    // The split's vertex lies on the old edge's line and is joined to both of its ends, and not directly
    // to A again.
    const int split = int(mesh->vertices.size()) - 1;
    EXPECT_NEAR(mesh->vertices[size_t(split)].position.y, -0.2f, 0.004f);
    EXPECT_NE(mesh->isEdge(0, split), -1);
    EXPECT_NE(mesh->isEdge(1, split), -1);
    EXPECT_EQ(mesh->isEdge(0, 1), -1);
}

// Return ends the chain with the cursor still on its last vertex: a click there without moving the mouse starts
// the next chain from that vertex, as after a move, and puts no second vertex on top of it.
TEST_F(SimpleCreateTest, AClickWithoutAMoveAfterReturnStartsTheChainOnTheVertexUnderTheCursor)
{
    clickAt(A);
    clickAt(B);
    expectCounts({2, 1, 0}, "the chain A-B");
    tool->onEnterPressed();
    newSteps();
    const QPoint b = screenOf(B);
    press(b.x(), b.y());
    release(b.x(), b.y());
    expectCounts({2, 1, 0}, "a press on B after Return");
    EXPECT_EQ(tool->activeVertex, 1);
    EXPECT_TRUE(newSteps().isEmpty());
    clickAt(C);
    expectCounts({3, 2, 0}, "the new chain goes on from B");
    EXPECT_NE(mesh->isEdge(1, 2), -1);
}

TEST_F(SimpleCreateTest, ForcedFacesJoinANewChainToTheNearestVertexAtOnce)
{
    for (const Vec3& p : {A, B})
        clickAt(p);
    tool->onEnterPressed();
    setBool("simpleCreate_makeFaces", true);
    // A new chain beside the row A-B: its first vertex is joined to the nearest one (B) at once, the next
    // one to the chain and to its own nearest (A), which closes the quad against the row.
    clickAt(Vec3(0.2f, 0.f, 0.f));
    expectCounts({3, 2, 0}, "first vertex of the new chain");
    EXPECT_NE(mesh->isEdge(1, 2), -1);
    clickAt(Vec3(-0.2f, 0.f, 0.f));
    expectCounts({4, 4, 1}, "second vertex of the new chain");
    EXPECT_EQ(newSteps(), QStringList({"Create Vertex", "Create Vertex", "Create Vertex", "Create Vertex"}));
}

TEST_F(SimpleCreateTest, ScreenPickTakesVerticesStrictlyInsideTheSquaredRadius)
{
    clickAt(Vec3(0, 0, 0));
    tool->onEnterPressed();
    // Exactly on the centre pixel, so that the squared pixel distances below are whole numbers.
    mesh->vertices[0].position = Vec3(0, 0, 0);
    mesh->vertices[0].normal = Vec3(0, 0, 1);
    mesh->projectVerticesOnScreen(false, false);
    ASSERT_EQ(mesh->vertices[0].screen.x, 200.f);
    ASSERT_EQ(mesh->vertices[0].screen.y, 150.f);
    struct Case
    {
        int dx;
        float size;
        bool autoSelect;
        bool highlighted;
    };
    const Case cases[] = {{9, 100.f, true, true},   {10, 100.f, true, false}, {10, 101.f, true, true},
                          {0, 100.f, false, false}, {-9, 100.f, true, true}};
    for (const Case& c : cases) {
        scene->screenSelectPointSize = c.size;
        setBool("simpleCreate_autoSelect", c.autoSelect);
        move(200 + c.dx, 150);
        EXPECT_EQ(tool->highlightedVertex, c.highlighted ? 0 : -1) << c.dx << " px at " << c.size;
    }
    // With nothing highlighted a click next to the vertex makes a new one.
    setBool("simpleCreate_autoSelect", false);
    click(200, 150);
    EXPECT_EQ(mesh->vertices.size(), 2u);
}

TEST_F(SimpleCreateTest, ModifierSearchesUseTheSnapRadiusAndEdgesThePointProjectsOnto)
{
    setBool("simpleCreate_autoSelect", false);
    for (const Vec3& p : {A, B})
        clickAt(p);
    tool->onEnterPressed();
    // "snapDistance" 3 is a radius of sqrt(9 / 1000) = 0.0949 scene units without a central object.
    scene->snapDistance = 3.f;
    holdModifiers(Qt::ControlModifier);
    struct VertexCase
    {
        Vec3 from;
        int expected;
    };
    for (const VertexCase& c : {VertexCase{A + Vec3(0.08f, 0.f, 0.f), 0}, VertexCase{A + Vec3(0.f, 0.11f, 0.f), -1},
                                VertexCase{B + Vec3(-0.05f, 0.05f, 0.f), 1}}) {
        const QPoint p = screenOf(c.from);
        move(p.x(), p.y());
        const float d = distance(scene->cursorHitPosition, mesh->vertices[c.expected == -1 ? 0 : size_t(c.expected)].position);
        EXPECT_EQ(tool->highlightedVertex, c.expected) << "distance " << d;
    }
    // Shift: the nearest edge however far, but only where the hit's foot falls inside it.
    holdModifiers(Qt::ShiftModifier);
    for (const VertexCase& c : {VertexCase{Vec3(0.f, 0.3f, 0.f), 0}, VertexCase{Vec3(0.3f, 0.f, 0.f), -1}}) {
        const QPoint p = screenOf(c.from);
        move(p.x(), p.y());
        EXPECT_EQ(tool->highlightedEdge, c.expected);
    }
    // Both keys: the click connects to the vertex and then splits the edge at it (nothing to split here
    // as the vertex is the edge's own end, so it only becomes the chain end).
    holdModifiers(Qt::NoModifier);
}

TEST_F(SimpleCreateTest, MirroredClicksMakeBothSidesAndMeetOnThePlane)
{
    useSymmetry();
    clickAt(Vec3(0.1f, -0.1f, 0.f));
    clickAt(Vec3(0.2f, 0.1f, 0.f));
    expectCounts({4, 2, 0}, "two mirrored clicks");
    for (const ZpMeshVertex& v : mesh->vertices)
        EXPECT_NEAR(std::fabs(v.position.x), v.position.y < 0.f ? 0.1f : 0.2f, 0.004f);
    // A click on the plane ends as a single vertex exactly on it, joined on both sides.
    clickAt(Vec3(0.f, 0.25f, 0.f));
    expectCounts({5, 4, 0}, "click on the plane");
    const int onPlane = tool->activeVertex;
    ASSERT_NE(onPlane, -1);
    EXPECT_EQ(tool->symActiveVertex, onPlane);
    EXPECT_NEAR(mesh->vertices[size_t(onPlane)].position.x, 0.f, 1e-6f);
    EXPECT_EQ(mesh->vertices[size_t(onPlane)].edges.size(), 2u);
    EXPECT_EQ(newSteps(), QStringList({"Create Vertex", "Create Vertex", "Create Vertex"}));

    // An edge crossing the plane is its own mirror image: a click on it splits it once.
    tool->onEnterPressed();
    mesh->clear();
    scene->symmetry = false;
    clickAt(Vec3(-0.2f, -0.3f, 0.f));
    clickAt(Vec3(0.2f, -0.3f, 0.f));
    tool->onEnterPressed();
    scene->symmetry = true;
    newSteps();
    clickAt(Vec3(0.f, -0.3f, 0.f));
    expectCounts({3, 2, 0}, "split of an edge across the plane");
    EXPECT_NEAR(mesh->vertices[size_t(tool->activeVertex)].position.x, 0.f, 1e-6f);
    EXPECT_EQ(newSteps(), QStringList{"Split Edge"});
}

TEST_F(SimpleCreateTest, MirroredCounterpartsOnlyWithinTheSymmetryTolerance)
{
    // Two vertices mirrored but for an offset: the screen pick finds the counterpart only while the
    // offset is within "symmetryTolerance" (5 thousandths: 0.005 scene units).
    struct Case
    {
        float offset;
        bool counterpart;
    };
    for (const Case& c : {Case{0.003f, true}, Case{0.02f, false}}) {
        mesh->clear();
        tool->onEnterPressed();
        useSymmetry();
        mesh->addVertex(Vec3(0.2f, 0.f, 0.f), Vec3(0, 0, 1), false);
        mesh->addVertex(Vec3(-0.2f, c.offset, 0.f), Vec3(0, 0, 1), false);
        const QPoint p = screenOf(Vec3(0.2f, 0.f, 0.f));
        move(p.x(), p.y());
        EXPECT_EQ(tool->highlightedVertex, 0);
        EXPECT_EQ(tool->symHighlightedVertex, c.counterpart ? 1 : -1) << c.offset;
    }
}

TEST_F(SimpleCreateTest, UndoAndRedoRestoreWholeClicksAndStaleChainEndsAreDropped)
{
    setBool("simpleCreate_makeFaces", false);
    for (const Vec3& p : {A, B, C, D, A})
        clickAt(p);
    const std::vector<ZpMeshVertex> vertices = mesh->vertices;
    const std::vector<ZpMeshEdge> edges = mesh->edges;
    ASSERT_EQ(mesh->faces.size(), 1u);
    ASSERT_EQ(newSteps().size(), 5);
    undoStack->undo();
    expectCounts({4, 3, 0}, "undo of the closing click");
    for (int i = 0; i < 4; ++i)
        undoStack->undo();
    expectCounts({0, 0, 0}, "everything undone");
    for (int i = 0; i < 5; ++i)
        undoStack->redo();
    ASSERT_EQ(mesh->vertices.size(), vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i)
        EXPECT_EQ(mesh->vertices[i].position, vertices[i].position);
    ASSERT_EQ(mesh->edges.size(), edges.size());
    for (size_t i = 0; i < edges.size(); ++i) {
        EXPECT_EQ(mesh->edges[i].v1, edges[i].v1);
        EXPECT_EQ(mesh->edges[i].v2, edges[i].v2);
    }
    EXPECT_EQ(mesh->faces.size(), 1u);

    // After undoing back to one vertex the chain's end (vertex 4 of 5) no longer exists: the next click
    // starts afresh instead of joining to a record that is gone.
    tool->onEnterPressed();
    clickAt(Vec3(0.f, 0.f, 0.f));
    clickAt(Vec3(0.1f, 0.f, 0.f));
    const int end = tool->activeVertex;
    ASSERT_EQ(end, 5);
    undoStack->undo();
    undoStack->undo();
    undoStack->undo();
    ASSERT_EQ(mesh->vertices.size(), 4u);
    clickAt(Vec3(0.1f, 0.1f, 0.f));
    expectCounts({5, 3, 0}, "click after the chain end was undone");
    EXPECT_EQ(mesh->vertices[4].edges.size(), 0u);
}

TEST_F(SimpleCreateTest, ChangesAreStoredEvenWhenTheButtonIsLetGoOffTheReference)
{
    const QPoint a = screenOf(A);
    const QPoint off(3, 3);
    // A click whose drag leaves the reference: the vertex stays where the surface was last seen and the
    // step is stored all the same.
    move(a.x(), a.y());
    press(a.x(), a.y());
    move(a.x() + 10, a.y(), Qt::LeftButton);
    move(off.x(), off.y(), Qt::LeftButton);
    release(off.x(), off.y());
    EXPECT_EQ(newSteps(), QStringList{"Create Vertex"});
    const Vec3 placed = mesh->vertices[0].position;
    EXPECT_NEAR(placed.x, A.x + 10.f / 300.f, 0.004f);

    // The middle button moves the chain's end; a press and release without a move stores nothing.
    const QPoint b = screenOf(B);
    move(b.x(), b.y());
    press(b.x(), b.y(), Qt::MiddleButton);
    release(b.x(), b.y(), Qt::MiddleButton);
    EXPECT_TRUE(newSteps().isEmpty());
    const Vec3 normal = mesh->vertices[0].normal;
    move(b.x(), b.y());
    press(b.x(), b.y(), Qt::MiddleButton);
    move(b.x(), b.y() - 5, Qt::MiddleButton);
    move(off.x(), off.y(), Qt::MiddleButton);
    release(off.x(), off.y(), Qt::MiddleButton);
    EXPECT_EQ(newSteps(), QStringList{"Move Vertex"});
    EXPECT_NEAR(mesh->vertices[0].position.x, B.x, 0.004f);
    EXPECT_EQ(mesh->vertices[0].normal, normal);
    undoStack->undo();
    EXPECT_EQ(mesh->vertices[0].position, placed);
}

TEST_F(SimpleCreateTest, AClickOffTheReferenceChangesNothing)
{
    click(3, 3);
    EXPECT_TRUE(mesh->vertices.empty());
    EXPECT_TRUE(newSteps().isEmpty());
    EXPECT_EQ(tool->dragState, 0);
}

TEST_F(SimpleCreateTest, IntersectedSplitCompletesAtThePressWhereTheStrokeCrossesTheEdge)
{
    setBool("simpleCreate_intersectedSplitEdge", true);
    // An edge from (-0.2, 0) to (0.2, 0) and a chain end below it at (0.1, -0.2).
    for (const Vec3& p : {Vec3(-0.2f, 0.f, 0.f), Vec3(0.2f, 0.f, 0.f)})
        clickAt(p);
    tool->onEnterPressed();
    clickAt(Vec3(0.1f, -0.2f, 0.f));
    newSteps();
    // Shift highlights the edge from above it; the line from the chain end through the cursor at
    // (0.0, 0.1) crosses the edge at x = 1/30.
    holdModifiers(Qt::ShiftModifier);
    const QPoint cursor = screenOf(Vec3(0.f, 0.1f, 0.f));
    move(cursor.x(), cursor.y());
    ASSERT_EQ(tool->highlightedEdge, 0);
    EXPECT_NEAR(tool->splitPosition.x, 1.f / 30.f, 0.005f);
    EXPECT_NEAR(tool->splitPosition.y, 0.f, 0.004f);
    press(cursor.x(), cursor.y());
    EXPECT_EQ(tool->dragState, 0);
    EXPECT_EQ(newSteps(), QStringList{"Split Edge"});
    release(cursor.x(), cursor.y());
    EXPECT_TRUE(newSteps().isEmpty());
    const int v = tool->activeVertex;
    EXPECT_NEAR(mesh->vertices[size_t(v)].position.x, 1.f / 30.f, 0.005f);
    expectCounts({4, 3, 0}, "intersected split");
}

TEST_F(SimpleCreateTest, RightClickEndsTheChainAndHandsOverToTheEditTool)
{
    clickAt(A);
    const QPoint b = screenOf(B);
    press(b.x(), b.y(), Qt::RightButton);
    EXPECT_EQ(tool->activeVertex, -1);
    release(b.x(), b.y(), Qt::RightButton);
    ASSERT_NE(manager->activeTool, nullptr);
    EXPECT_EQ(manager->activeTool->name, QStringLiteral("SimpleEdit"));
    EXPECT_EQ(newSteps(), QStringList{"Create Vertex"});
}

// The hover's kept window positions, its grid picks and its compact positions against the mesh's own passes
// over every record, through a random run of moved and added vertices, new edges and camera moves: the same
// highlighted vertex and edge, the same force vertex and the same stored window positions, bit for bit.
TEST_F(SimpleCreateTest, IndexedHoverEqualsTheLinearPassesThroughEditsAndCameraMoves)
{
    setBool("simpleCreate_makeFaces", true);
    // A pick radius of 6 pixels, so that points between the vertices (18 pixels apart) find edges.
    scene->screenSelectPointSize = 36.f;
    // A 12 x 12 grid of vertices (five chunks of records) 0.06 apart, joined in rows and columns.
    constexpr int n = 12;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            mesh->addVertex(Vec3(-0.33f + 0.06f * float(i), -0.33f + 0.06f * float(j), 0.f), Vec3(0, 0, 1), false);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            if (i + 1 < n)
                mesh->addEdge(j * n + i, j * n + i + 1, true, false);
            if (j + 1 < n)
                mesh->addEdge(j * n + i, (j + 1) * n + i, true, false);
        }
    mesh->generateRenderData();
    ZpCamera* camera = scene->activeCamera;
    const float zoom = camera->getZoom();
    const float panX = camera->getPanX();
    std::mt19937 random(5);
    const auto uniform = [&random](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
    int vertexHits = 0;
    int edgeHits = 0;
    for (int step = 0; step < 80; ++step) {
        const int action = int(random() % 5);
        const size_t count = mesh->vertices.size();
        if (action == 0) {
            mesh->vertices[random() % count].position += Vec3(uniform(-0.02f, 0.02f), uniform(-0.02f, 0.02f), 0.f);
        } else if (action == 1) {
            mesh->addVertex(Vec3(uniform(-0.35f, 0.35f), uniform(-0.35f, 0.35f), 0.f), Vec3(0, 0, 1), false);
            mesh->addEdge(int(random() % count), int(count), true, false);
            mesh->generateRenderData();
        } else if (action == 2) {
            camera->addPanX(uniform(-0.01f, 0.01f));
            camera->setZoom(camera->getZoom() * uniform(0.97f, 1.03f));
        }
        // Near a vertex (within the pick radius) or anywhere.
        QPoint at(int(uniform(20.f, 380.f)), int(uniform(20.f, 280.f)));
        if (random() % 2) {
            const Vec3 s = scene->projectOnScreen(mesh->vertices[random() % mesh->vertices.size()].position, false, false);
            at = QPoint(int(s.x) + int(random() % 9) - 4, int(s.y) + int(random() % 9) - 4);
        }
        // The first hovers after an edit may pick by the linear passes over the kept positions; the grid is
        // built once the cursor has moved over the unchanged mesh a few times: both are asked.
        tool->useSpatialIndex = true;
        int picks[2][3];
        for (int k = 0; k < 10; ++k) {
            move(at.x(), at.y());
            if (k == 0 || k == 9) {
                int* pick = picks[k == 0 ? 0 : 1];
                pick[0] = tool->highlightedVertex;
                pick[1] = tool->highlightedEdge;
                pick[2] = tool->forceVertex;
            }
        }
        std::vector<Vec3> screens;
        for (const ZpMeshVertex& v : static_cast<const ZpMesh&>(*mesh).vertices)
            screens.push_back(v.screen);
        tool->useSpatialIndex = false;
        move(at.x(), at.y());
        for (const int* pick : picks) {
            EXPECT_EQ(pick[0], tool->highlightedVertex) << "step " << step;
            EXPECT_EQ(pick[1], tool->highlightedEdge) << "step " << step;
            EXPECT_EQ(pick[2], tool->forceVertex) << "step " << step;
        }
        const int vertex = picks[1][0];
        const int edge = picks[1][1];
        const ZpMesh& plain = *mesh;
        ASSERT_EQ(screens.size(), plain.vertices.size());
        for (size_t i = 0; i < screens.size(); ++i)
            ASSERT_EQ(std::memcmp(&screens[i], &plain.vertices[i].screen, sizeof(Vec3)), 0) << "step " << step << " vertex " << i;
        vertexHits += vertex != -1;
        edgeHits += edge != -1;
    }
    // The run asked both kinds of pick.
    EXPECT_GT(vertexHits, 10);
    EXPECT_GT(edgeHits, 3);
    tool->useSpatialIndex = true;
    camera->setZoom(zoom);
    camera->setPanX(panX);
}

// The kept window positions of vertices and face centres against the mesh's whole projections, bit for bit,
// through a random run of moved, added and deleted records and moves of the view, each kept projection asked
// twice in a row (the second projects nothing).
TEST_F(SimpleCreateTest, KeptWindowPositionsEqualWholeProjectionsThroughEditsAndViewMoves)
{
    constexpr int n = 9;
    zpAddGridQuads(*mesh, n, -0.3f, 0.06f);
    ASSERT_EQ(mesh->faces.size(), size_t(n * n));
    ZpCamera* camera = scene->activeCamera;
    const float zoom = camera->getZoom();
    const float panX = camera->getPanX();
    const Vec3 rotation = camera->getOrthoRotation();
    std::mt19937 random(9);
    const auto uniform = [&random](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
    const ZpMesh& records = *mesh;
    ZpWindowPositions kept;
    for (int step = 0; step < 60; ++step) {
        const int action = int(random() % 6);
        if (action == 0) {
            mesh->vertices[random() % records.vertices.size()].position += Vec3(uniform(-0.01f, 0.01f), 0.f, uniform(-0.01f, 0.01f));
            mesh->updateFaceCenters();
        } else if (action == 1) {
            mesh->addVertex(Vec3(uniform(-0.3f, 0.3f), uniform(-0.3f, 0.3f), 0.f), Vec3(0, 0, 1), false);
        } else if (action == 2 && records.faces.size() > 10) {
            mesh->deleteFace(int(random() % records.faces.size()));
            mesh->generateRenderData();
        } else if (action == 3) {
            camera->addPanX(uniform(-0.02f, 0.02f));
            camera->setZoom(camera->getZoom() * uniform(0.95f, 1.05f));
        } else if (action == 4) {
            camera->setOrthoRotation(Vec3(uniform(-20.f, 20.f), uniform(-20.f, 20.f), 0.f));
        }
        for (int again = 0; again < 2; ++again) {
            kept.projectVertices(*mesh);
            kept.projectFaces(*mesh);
        }
        std::vector<Vec3> screens;
        for (const ZpMeshVertex& v : records.vertices)
            screens.push_back(v.screen);
        for (const ZpMeshFace& f : records.faces)
            screens.push_back(f.screen);
        mesh->projectVerticesOnScreen(true, false);
        mesh->projectFacesOnScreen(true);
        size_t k = 0;
        for (const ZpMeshVertex& v : records.vertices)
            ASSERT_EQ(std::memcmp(&screens[k++], &v.screen, sizeof(Vec3)), 0) << "step " << step << " vertex " << k - 1;
        for (const ZpMeshFace& f : records.faces)
            ASSERT_EQ(std::memcmp(&screens[k++], &f.screen, sizeof(Vec3)), 0) << "step " << step << " face " << k - 1;
    }
    camera->setZoom(zoom);
    camera->setPanX(panX);
    camera->setOrthoRotation(rotation);
}

TEST_F(SimpleCreateTest, TheBuiltMeshSurvivesTheSceneFile)
{
    for (const Vec3& p : {A, B, C, D, A})
        clickAt(p);
    const QString path = folder->filePath(QStringLiteral("made.zps"));
    ASSERT_TRUE(scene->writeScene(path, true));
    scene->newScene(true);
    ASSERT_TRUE(scene->readScene(path)) << newLogLines().join("\n").toStdString();
    ZpMesh* loaded = nullptr;
    for (ZpObject* object : scene->objects)
        if (object->className == QLatin1String("ZpMesh"))
            loaded = static_cast<ZpMesh*>(object);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->vertices.size(), 4u);
    EXPECT_EQ(loaded->edges.size(), 4u);
    EXPECT_EQ(loaded->faces.size(), 1u);
}

namespace {

using SideCounts = ZpSideCounts;

// A person's clicks land a few pixels off the vertex they aim at: wider than the symmetry tolerance (2 pixels
// are 0.0067 units here, the tolerance 0.005), well inside the pick radius (10 pixels).
const QPoint kOffAim(2, -1);

class MirroredCreateTest : public ZpToolTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        ZpToolTest::SetUp();
        // The asymmetric scan has a bump on the +x side only: a vertex mirrored from it lands 0.04 below the
        // exact mirror position, where the projection onto the reference puts it.
        ASSERT_NE(GetParam() ? addBumpedPlane(0.04f) : addPlane(64), nullptr);
        addMesh(reference);
        tool = static_cast<ZpSimpleCreate*>(selectTool(QStringLiteral("SimpleCreate")));
        ASSERT_NE(tool, nullptr);
        scene->screenSelectPointSize = 100.f;
        scene->resetSymmetryPlanes();
        scene->symmetry = true;
    }

    // Left, right and on-plane counts.
    void sides(SideCounts& left, SideCounts& right, SideCounts& on) const
    {
        zpCountSides(*mesh, left, right, on);
    }

    // Clicks at a point of the plane z = 0 as seen from the front (on the bump the hit lies above it).
    void clickNear(float x, float y, QPoint offset = QPoint()) { click(screenOf(Vec3(x, y, 0.f)) + offset); }

    ZpSimpleCreate* tool = nullptr;
};

} // namespace

TEST_P(MirroredCreateTest, EveryClickMakesTheSameTopologyOnBothSides)
{
    struct Step
    {
        const char* what;
        std::vector<std::pair<float, float>> clicks;
        SideCounts right;
        SideCounts on;
    };
    const std::vector<Step> steps = {
        {"a quad closed on its first point",
         {{0.1f, -0.1f}, {0.25f, -0.1f}, {0.25f, 0.05f}, {0.1f, 0.05f}, {0.1f, -0.1f}},
         {4, 4, 1},
         {}},
        {"a second quad sharing an edge",
         {{0.25f, 0.05f}, {0.35f, 0.05f}, {0.35f, -0.1f}, {0.25f, -0.1f}},
         {6, 7, 2},
         {}},
        {"a quad from the plane to the first quad",
         {{0.f, 0.15f}, {0.1f, 0.15f}, {0.1f, 0.05f}, {0.f, 0.05f}, {0.f, 0.15f}},
         {7, 10, 3},
         {2, 1, 0}},
        // The split edge's quad becomes a five-sided cycle, which is no face, on both sides.
        {"a split of the second quad's edge",
         {{0.3f, 0.05f}},
         {8, 11, 2},
         {2, 1, 0}},
    };
    for (const Step& step : steps) {
        for (const auto& aim : step.clicks) {
            // Off the aim only where a vertex is aimed at: elsewhere the point itself matters (the plane).
            bool atVertex = false;
            for (const ZpMeshVertex& v : mesh->vertices)
                atVertex |= std::hypot(v.position.x - aim.first, v.position.y - aim.second) < 0.01f;
            clickNear(aim.first, aim.second, atVertex ? kOffAim : QPoint());
        }
        tool->onEnterPressed();
        SideCounts left, right, on;
        sides(left, right, on);
        EXPECT_EQ(left, right) << step.what;
        EXPECT_EQ(right, step.right) << step.what;
        EXPECT_EQ(on, step.on) << step.what;
        EXPECT_EQ(mesh->checkInvariants(false), QString()) << step.what;
    }
    // Every mirrored vertex lies on the reference, not at the exact mirror position.
    for (const ZpMeshVertex& v : mesh->vertices)
        if (v.position.x < -1e-4f)
            EXPECT_NEAR(v.position.z, 0.f, 1e-4f);
}

TEST_P(MirroredCreateTest, ForcedFacesCloseOnBothSides)
{
    // The option joins each vertex to the nearest one (closed loops become faces in any case); it says so.
    auto* control = qobject_cast<QAbstractButton*>(tool->getControl(QStringLiteral("simpleCreate_makeFaces")));
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->text().contains(QStringLiteral("nearest")));
    EXPECT_TRUE(control->toolTip().contains(QStringLiteral("always become faces")));
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("simpleCreate_makeFaces"), true));
    // A row of two, then a new chain beside it: each click is also joined to the nearest other vertex.
    clickNear(0.1f, -0.1f);
    clickNear(0.25f, -0.1f);
    tool->onEnterPressed();
    clickNear(0.25f, 0.05f);
    clickNear(0.1f, 0.05f);
    tool->onEnterPressed();
    SideCounts left, right, on;
    sides(left, right, on);
    EXPECT_EQ(left, right);
    EXPECT_GE(right.faces, 1);
    EXPECT_EQ(on, SideCounts());
}

TEST_P(MirroredCreateTest, ACutAcrossAMirroredQuadIsCutOnBothSides)
{
    for (const auto& aim : {std::make_pair(0.1f, -0.1f), std::make_pair(0.25f, -0.1f), std::make_pair(0.25f, 0.05f),
                            std::make_pair(0.1f, 0.05f), std::make_pair(0.1f, -0.1f)})
        clickNear(aim.first, aim.second);
    tool->onEnterPressed();
    ASSERT_EQ(mesh->faces.size(), 2u);
    ASSERT_NE(selectTool(QStringLiteral("Cut")), nullptr);
    // Across the quad from the middle of its top edge to the middle of its bottom edge, a pixel or two off.
    clickNear(0.175f, 0.05f, QPoint(1, 1));
    clickNear(0.175f, -0.1f, QPoint(-1, -1));
    manager->activeTool->onEnterPressed();
    SideCounts left, right, on;
    sides(left, right, on);
    EXPECT_EQ(left, right);
    EXPECT_EQ(right, (SideCounts{6, 7, 2}));
    EXPECT_EQ(mesh->checkInvariants(false), QString());
}

TEST_P(MirroredCreateTest, AnExtrudedMirroredBorderEdgeGrowsOnBothSides)
{
    for (const auto& aim : {std::make_pair(0.1f, -0.1f), std::make_pair(0.25f, -0.1f), std::make_pair(0.25f, 0.05f),
                            std::make_pair(0.1f, 0.05f), std::make_pair(0.1f, -0.1f)})
        clickNear(aim.first, aim.second);
    tool->onEnterPressed();
    auto* extrude = static_cast<ZpExtrude*>(selectTool(QStringLiteral("Extrude")));
    ASSERT_NE(extrude, nullptr);
    unsigned part = 0xFFFFFFFFu;
    extrude->pickOverride = [&part](int, int, int) { return part; };
    clickNear(0.175f, -0.1f, QPoint(0, 1));
    ASSERT_TRUE(extrude->dataReady);
    EXPECT_NE(extrude->symHighlightedEdge, -1);
    Vec3 origin, axis;
    extrude->manipulator->getPos(origin.x, origin.y, origin.z);
    extrude->manipulator->getYAxis(axis.x, axis.y, axis.z);
    part = 0;  // the outward handle
    drag(screenOf(origin + axis * 0.02f), screenOf(origin + axis * 0.08f));
    part = 0xFFFFFFFFu;
    SideCounts left, right, on;
    sides(left, right, on);
    EXPECT_EQ(left, right);
    EXPECT_EQ(right, (SideCounts{6, 7, 2}));
    EXPECT_EQ(mesh->checkInvariants(false), QString());
}

INSTANTIATE_TEST_SUITE_P(SymmetricAndAsymmetricReference, MirroredCreateTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "AsymmetricScan" : "SymmetricPlane");
                         });

namespace {

// An asymmetric scan (a bump on the +x side) with the symmetry plane turned 13 degrees about the view's up axis
// and moved off the origin, as a plane typed for a scan that was not aligned: the plane meets the scan (z = 0)
// along x = kPlaneX.
class TurnedPlaneCreateTest : public ZpToolTest
{
protected:
    static constexpr float kPlaneX = 0.02f;

    void SetUp() override
    {
        ZpToolTest::SetUp();
        ASSERT_NE(addBumpedPlane(0.04f), nullptr);
        addMesh(reference);
        tool = static_cast<ZpSimpleCreate*>(selectTool(QStringLiteral("SimpleCreate")));
        ASSERT_NE(tool, nullptr);
        scene->screenSelectPointSize = 100.f;
        scene->resetSymmetryPlanes();
        const float turn = 13.f * float(M_PI) / 180.f;
        scene->activeSymmetryPlane->normal = Vec3(std::cos(turn), 0.f, std::sin(turn));
        scene->activeSymmetryPlane->point = Vec3(kPlaneX, 0.f, 0.f);
        scene->symmetry = true;
        undoStack->clear();
        newSteps();
    }

    float planeDistance(const Vec3& p) const
    {
        return std::fabs(dot(p - scene->activeSymmetryPlane->point, scene->activeSymmetryPlane->normal));
    }

    ZpSimpleCreate* tool = nullptr;
};

} // namespace

// "Snap to the plane within" counts pixels of the view (5 by default, 0.0167 units in this view), and never less
// than half the symmetry tolerance: a centre vertex a few pixels off the plane becomes one vertex on it, shared
// by both sides, instead of a pair with a slit between them.
TEST_F(TurnedPlaneCreateTest, AVertexPlacedWithinTheSnapPixelsLandsOnThePlaneAndIsShared)
{
    EXPECT_EQ(scene->symmetryZeroSnap, 5.f);
    const float pixel = scene->worldLengthOfPixel(Vec3(kPlaneX, 0.f, 0.f));
    EXPECT_NEAR(pixel, 0.1f / 30.f, 1e-4f);  // the harness shows 0.1 units as 30 pixels
    struct Case
    {
        int pixelsOff;  // from the plane's trace on the scan, either side
        bool shared;
    };
    const Case cases[] = {{0, true}, {2, true}, {-4, true}, {7, false}, {-9, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixelsOff);
        mesh->clear();
        tool->onEnterPressed();
        newSteps();
        const QPoint trace = screenOf(Vec3(kPlaneX, 0.3f, 0.f));
        click(trace + QPoint(c.pixelsOff, 0));
        EXPECT_EQ(newSteps(), QStringList{"Create Vertex"});
        if (c.shared) {
            ASSERT_EQ(mesh->vertices.size(), 1u);
            EXPECT_EQ(tool->activeVertex, tool->symActiveVertex);
            EXPECT_LT(planeDistance(mesh->vertices[0].position), 1e-5f);
        } else {
            ASSERT_EQ(mesh->vertices.size(), 2u);
            EXPECT_NE(tool->activeVertex, tool->symActiveVertex);
        }
    }
    // A chain from the side to the plane ends on one vertex joined on both sides: the seam is closed.
    mesh->clear();
    tool->onEnterPressed();
    clickAt(Vec3(0.15f, 0.25f, 0.f));
    click(screenOf(Vec3(kPlaneX, 0.3f, 0.f)) + QPoint(3, 0));
    ASSERT_EQ(mesh->vertices.size(), 3u);
    const int centre = tool->activeVertex;
    EXPECT_EQ(mesh->vertices[size_t(centre)].edges.size(), 2u);
    EXPECT_LT(planeDistance(mesh->vertices[size_t(centre)].position), 1e-5f);
}

// The world floor holds where the pixels are fewer: half the symmetry tolerance.
TEST_F(TurnedPlaneCreateTest, TheSnapDistanceIsNeverLessThanHalfTheSymmetryTolerance)
{
    const Vec3 onTrace(kPlaneX, 0.3f, 0.f);
    scene->symmetryZeroSnap = 0.f;
    EXPECT_FLOAT_EQ(scene->zeroSnapDistance(onTrace), 0.5f * scene->getSymmetryTolerance());
    scene->symmetryZeroSnap = 5.f;
    EXPECT_NEAR(scene->zeroSnapDistance(onTrace), 5.f * scene->worldLengthOfPixel(onTrace), 1e-6f);
    scene->symmetryTolerance = 100.f;
    EXPECT_FLOAT_EQ(scene->zeroSnapDistance(onTrace), 0.5f * scene->getSymmetryTolerance());
}

namespace {

// A narrow card in front (x up to 0.1) and a wall 0.5 behind it, wider than the card, as a chin before a collar.
class SilhouetteCreateTest : public ZpToolTest
{
protected:
    void SetUp() override
    {
        ZpToolTest::SetUp();
        ASSERT_NE(addReferenceObj(QStringLiteral("card.obj"),
                                  "v -0.4 -0.4 0\nv 0.1 -0.4 0\nv 0.1 0.4 0\nv -0.4 0.4 0\n"
                                  "v -0.6 -0.6 -0.5\nv 0.6 -0.6 -0.5\nv 0.6 0.6 -0.5\nv -0.6 0.6 -0.5\n"
                                  "f 1 2 3\nf 1 3 4\nf 5 6 7\nf 5 7 8\n"),
                  nullptr);
        addMesh(reference);
        tool = static_cast<ZpSimpleCreate*>(selectTool(QStringLiteral("SimpleCreate")));
        ASSERT_NE(tool, nullptr);
        scene->symmetry = false;
        scene->screenSelectPointSize = 100.f;
        ASSERT_TRUE(setToolBool(tool, QStringLiteral("simpleCreate_makeFaces"), false));
        undoStack->clear();
        newSteps();
    }

    ZpSimpleCreate* tool = nullptr;
};

} // namespace

// A click beside a silhouette lands on a surface far behind it: farther from the chain's end than a stroke over
// one surface reaches. The hover marks it before any click, and the click makes nothing; on the near surface the
// chain goes on.
TEST_F(SilhouetteCreateTest, AHitBehindASilhouetteIsShownAndNotCommitted)
{
    clickAt(Vec3(0.05f, 0.f, 0.f));
    ASSERT_EQ(mesh->vertices.size(), 1u);
    newSteps();

    struct Case
    {
        const char* what;
        Vec3 aim;  // on the card's plane z = 0, as seen from the front
        bool behind;
    };
    const Case cases[] = {
        {"just past the card's edge: the wall behind", Vec3(0.12f, 0.02f, 0.f), true},
        {"a little farther past the edge: still deeper than the stroke reaches", Vec3(0.14f, -0.03f, 0.f), true},
        {"on the card", Vec3(0.08f, 0.06f, 0.f), false},
        // A stroke as long as the wall is deep reaches it: a surface turned 60 degrees away would be that far.
        {"a long stroke to the wall", Vec3(0.5f, 0.4f, 0.f), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = mesh->vertices.size();
        const QPoint at = screenOf(c.aim);
        move(at.x(), at.y());
        ASSERT_TRUE(scene->cursorHitValid);
        EXPECT_EQ(tool->hitBehind, c.behind);
        interface->lastNotice.clear();
        press(at.x(), at.y());
        // A refused click says why in the status bar; a made vertex says nothing.
        EXPECT_EQ(interface->lastNotice.startsWith(QLatin1String("Create: the point lies behind a silhouette")),
                  c.behind)
            << interface->lastNotice.toStdString();
        // Holding the button and moving must not pull the chain's end onto the wall either.
        move(at.x() + 3, at.y(), Qt::LeftButton);
        release(at.x() + 3, at.y());
        if (c.behind) {
            EXPECT_EQ(mesh->vertices.size(), before);
            EXPECT_TRUE(newSteps().isEmpty());
            EXPECT_NEAR(mesh->vertices[size_t(tool->activeVertex)].position.z, 0.f, 1e-4f);
        } else {
            EXPECT_EQ(mesh->vertices.size(), before + 1);
            EXPECT_EQ(newSteps(), QStringList{"Create Vertex"});
        }
    }
    // A new chain starts anywhere: its first click has no end to be far from.
    tool->onEnterPressed();
    const QPoint wall = screenOf(Vec3(0.4f, 0.3f, 0.f));
    move(wall.x(), wall.y());
    EXPECT_FALSE(tool->hitBehind);
    click(wall);
    EXPECT_NEAR(mesh->vertices.back().position.z, -0.5f, 1e-4f);
}
