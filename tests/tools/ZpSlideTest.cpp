// The slide tool driven by the mouse: which vertices of a selection become slide points (straight runs,
// turns, high valence, borders, a lone vertex), chains along a grid column and round a cylinder, the drag
// that moves a whole chain by one fraction (sides, switching, clamping, a release in place), the selection
// clicks with their undo steps, and the mirrored drop with the plane's own vertices and one-sided meshes.
#include "ZpToolFixture.h"

#include "app/ZpInterface.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpExtensionManager.h"
#include "scene/ZpScene.h"
#include "tools/slide/ZpSlide.h"

#include <QUndoStack>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

namespace {

constexpr int kGrid = 4;

class SlideTest : public ZpToolTest
{
protected:
    // A grid of quads 0.1 apart (30 pixels) over the plane, columns `firstColumn` .. kGrid, rows 0 .. kGrid;
    // vertex (i, j) lies at (-0.2 + 0.1 i, -0.2 + 0.1 j). Column 2 lies on the x = 0 symmetry plane.
    void buildGrid(int firstColumn = 0)
    {
        ASSERT_NE(addPlane(), nullptr);
        addMesh(reference);
        columns = kGrid + 1 - firstColumn;
        this->firstColumn = firstColumn;
        for (int j = 0; j <= kGrid; ++j)
            for (int i = firstColumn; i <= kGrid; ++i)
                mesh->addVertex(gridPoint(float(i), float(j)), Vec3(0, 0, 1), false);
        for (int j = 0; j <= kGrid; ++j)
            for (int i = firstColumn; i <= kGrid; ++i) {
                const int v = vertexAt(i, j);
                if (i < kGrid)
                    mesh->addEdge(v, v + 1, true, false);
                if (j < kGrid)
                    mesh->addEdge(v, v + columns, true, false);
            }
        finishMesh(size_t((columns - 1) * kGrid));
    }

    // An open tube of `segments` quads round, rings at y = -0.2 .. 0.2 every 0.1, on the cylinder reference of
    // radius 0.3 (its vertices are the reference's own). Vertex (k, ring) at ring * segments + k; k = 6 faces
    // the front camera.
    void buildTube(int segments = 8)
    {
        ASSERT_NE(addCylinder(), nullptr);
        addMesh(reference);
        tubeSegments = segments;
        for (int ring = 0; ring <= 4; ++ring)
            for (int k = 0; k < segments; ++k) {
                const double phi = 2 * M_PI * k / segments;
                const Vec3 normal(float(std::cos(phi)), 0.f, float(-std::sin(phi)));
                mesh->addVertex(Vec3(0.3f * normal.x, -0.2f + 0.1f * float(ring), 0.3f * normal.z), normal, false);
            }
        for (int ring = 0; ring <= 4; ++ring)
            for (int k = 0; k < segments; ++k) {
                const int v = ring * segments + k;
                mesh->addEdge(v, ring * segments + (k + 1) % segments, true, false);
                if (ring < 4)
                    mesh->addEdge(v, v + segments, true, false);
            }
        finishMesh(size_t(4 * segments));
    }

    void finishMesh(size_t faces)
    {
        mesh->updateFaces(false);
        mesh->generateRenderData();
        ASSERT_EQ(mesh->faces.size(), faces);
        tool = static_cast<ZpSlide*>(selectTool(QStringLiteral("Slide")));
        ASSERT_NE(tool, nullptr);
        scene->symmetry = false;
        scene->screenSelectPointSize = 100.f;
        undoStack->clear();
        newSteps();
    }

    int vertexAt(int i, int j) const { return j * columns + (i - firstColumn); }
    static Vec3 gridPoint(float i, float j) { return Vec3(-0.2f + 0.1f * i, -0.2f + 0.1f * j, 0.f); }
    Vec3 at(int i, int j) const { return mesh->vertices[size_t(vertexAt(i, j))].position; }

    // Selects exactly the edges between the listed vertex pairs and makes the points again.
    void selectOnly(const std::vector<std::pair<int, int>>& pairs)
    {
        for (ZpMeshEdge& e : mesh->edges)
            e.selected = 0;
        for (const auto& pair : pairs) {
            const int e = mesh->isEdge(pair.first, pair.second);
            ASSERT_GE(e, 0);
            mesh->edges[size_t(e)].selected = 1;
        }
        tool->rebuild();
    }

    std::set<int> pointVertices() const
    {
        std::set<int> list;
        for (const ZpSlidePoint& p : tool->slidePoints)
            list.insert(p.vertex);
        return list;
    }

    int selectedEdgeCount() const
    {
        int n = 0;
        for (const ZpMeshEdge& e : mesh->edges)
            n += e.selected != 0;
        return n;
    }

    // Double-clicks the edge whose window middle lies at `p`, as the viewport hands it on.
    void doubleClickAt(const Vec3& p)
    {
        const QPoint s = screenOf(p);
        move(s.x(), s.y());
        tool->onDoubleClick(s.x(), s.y());
    }

    ZpSlide* tool = nullptr;
    int columns = kGrid + 1;
    int firstColumn = 0;
    int tubeSegments = 0;
};

} // namespace

TEST_F(SlideTest, PointsFollowTheVertexRule)
{
    buildGrid();
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> edges; // grid (i, j) pairs as i * 10 + j
        std::set<int> points;                   // the same encoding
        int selectedAfter;
    };
    const Case cases[] = {
        {"one inner edge: both ends", {{21, 22}}, {21, 22}, 1},
        {"an L turning through a face loses both edges", {{12, 22}, {22, 23}}, {}, 0},
        {"a border vertex of valence three slides along the border", {{20, 21}}, {20, 21}, 1},
        {"a lone slidable vertex gives none", {{0, 10}}, {}, 1},
        {"the whole row: every vertex", {{2, 12}, {12, 22}, {22, 32}, {32, 42}}, {2, 12, 22, 32, 42}, 4},
        {"a branch of three selected edges stops the middle", {{12, 22}, {22, 32}, {22, 23}}, {12, 32, 23}, 3},
    };
    const auto vertexOf = [this](int code) { return vertexAt(code / 10, code % 10); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<int, int>> pairs;
        for (const auto& e : c.edges)
            pairs.emplace_back(vertexOf(e.first), vertexOf(e.second));
        selectOnly(pairs);
        std::set<int> expected;
        for (int code : c.points)
            expected.insert(vertexOf(code));
        EXPECT_EQ(pointVertices(), expected);
        EXPECT_EQ(selectedEdgeCount(), c.selectedAfter);
        // Only a point's own vertex names it.
        for (size_t v = 0; v < mesh->vertices.size(); ++v) {
            const int mark = mesh->vertices[v].mark;
            if (mark != -1)
                EXPECT_EQ(tool->slidePoints[size_t(mark)].vertex, int(v));
        }
    }

    // One inner vertical edge: the sides are the horizontal edges, aligned, and the chain holds both points.
    selectOnly({{vertexAt(2, 1), vertexAt(2, 2)}});
    ASSERT_EQ(tool->slidePoints.size(), 2u);
    const ZpSlidePoint& a = tool->slidePoints[0];
    const ZpSlidePoint& b = tool->slidePoints[1];
    for (const ZpSlidePoint* p : {&a, &b}) {
        EXPECT_NEAR(std::fabs(p->sideA.x - p->position.x), 0.1f, 1e-5f);
        EXPECT_NEAR(p->sideA.y, p->position.y, 1e-5f);
        EXPECT_NEAR(p->sideB.x + p->sideA.x, 2.f * p->position.x, 1e-5f);
        EXPECT_EQ(p->chain, 0);
    }
    EXPECT_GT(dot(a.sideA - a.sideB, b.sideA - b.sideB), 0.f);
    ASSERT_EQ(tool->chains.size(), 1u);
    EXPECT_EQ(tool->chains[0].points.size(), 2u);
}

TEST_F(SlideTest, HighValenceVertexGetsNoPointAndSplitsTheChain)
{
    buildGrid();
    // A diagonal from (2, 2) gives it five edges (and splits the quad it crosses into triangles).
    ASSERT_GE(mesh->addEdge(vertexAt(2, 2), vertexAt(3, 3), true, false), 0);
    mesh->updateFaces(false);
    selectOnly({{vertexAt(0, 2), vertexAt(1, 2)},
                {vertexAt(1, 2), vertexAt(2, 2)},
                {vertexAt(2, 2), vertexAt(3, 2)},
                {vertexAt(3, 2), vertexAt(4, 2)}});
    EXPECT_EQ(pointVertices(), (std::set<int>{vertexAt(0, 2), vertexAt(1, 2), vertexAt(3, 2), vertexAt(4, 2)}));
    std::set<std::set<int>> runs;
    for (const ZpSlideChain& chain : tool->chains) {
        std::set<int> run;
        for (int p : chain.points)
            run.insert(tool->slidePoints[size_t(p)].vertex);
        if (!run.empty())
            runs.insert(run);
    }
    EXPECT_EQ(runs, (std::set<std::set<int>>{{vertexAt(0, 2), vertexAt(1, 2)}, {vertexAt(3, 2), vertexAt(4, 2)}}));
}

// A column loop slides as one: the dragged vertex follows the cursor along the nearer side, every other vertex of
// the column the same fraction of its own side; beyond the side's end it stops there; a release in place still
// stores the step. Each case is one undo step.
TEST_F(SlideTest, DraggingSlidesTheWholeChain)
{
    buildGrid();
    doubleClickAt(gridPoint(2.f, 1.5f));
    EXPECT_EQ(newSteps(), QStringList{"Select Edge Loop"});
    EXPECT_EQ(selectedEdgeCount(), kGrid);
    ASSERT_EQ(pointVertices().size(), size_t(kGrid + 1));
    ASSERT_EQ(tool->chains.size(), 1u);
    EXPECT_EQ(tool->chains[0].points.size(), size_t(kGrid + 1));

    struct Case
    {
        const char* name;
        float toI;      // where the drag of vertex (2, 2) ends, in grid units
        float toJ;
        float expectX;  // where the whole column then lies
    };
    const Case cases[] = {
        {"half way right", 2.5f, 2.f, 0.05f},
        {"towards the other side", 1.7f, 2.1f, -0.03f},
        {"beyond the side's end", 3.8f, 2.f, 0.1f},
        {"a release in place", 2.f, 2.f, 0.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the undone step of the one before, so the stack's index tells what was stored.
        const int before = undoStack->index();
        drag(screenOf(gridPoint(2, 2)), screenOf(gridPoint(c.toI, c.toJ)), Qt::LeftButton, 6);
        ASSERT_EQ(undoStack->index(), before + 1);
        EXPECT_EQ(undoStack->text(before), QStringLiteral("Slide Edges"));
        for (int j = 0; j <= kGrid; ++j) {
            EXPECT_NEAR(at(2, j).x, c.expectX, 2e-3f) << "row " << j;
            EXPECT_NEAR(at(2, j).y, gridPoint(2, float(j)).y, 1e-4f) << "row " << j;
            EXPECT_NEAR(at(1, j).x, -0.1f, 1e-6f);
            EXPECT_NEAR(at(3, j).x, 0.1f, 1e-6f);
        }
        // The points were made again where the vertices now are.
        EXPECT_EQ(pointVertices().size(), size_t(kGrid + 1));
        EXPECT_NEAR(tool->slidePoints[0].position.x, c.expectX, 2e-3f);
        undoStack->undo();
        EXPECT_NEAR(at(2, 2).x, 0.f, 1e-6f);
        EXPECT_EQ(pointVertices().size(), size_t(kGrid + 1));
    }
}

TEST_F(SlideTest, LoopRoundATubeSlidesAlongItAndUndoesInOneStep)
{
    buildTube();
    // The ring at y = 0 through the edge between the front vertex (k = 6) and its neighbour k = 7.
    const auto position = [this](int k, int ring) {
        return mesh->vertices[size_t(ring * tubeSegments + k)].position;
    };
    doubleClickAt(0.5f * (position(6, 2) + position(7, 2)));
    EXPECT_EQ(newSteps(), QStringList{"Select Edge Loop"});
    ASSERT_EQ(pointVertices().size(), size_t(tubeSegments));
    ASSERT_EQ(tool->chains.size(), 1u);
    EXPECT_EQ(tool->chains[0].points.size(), size_t(tubeSegments));
    // All sides agree: every point's side A lies on the same ring.
    const float sideAY = tool->slidePoints[0].sideA.y;
    for (const ZpSlidePoint& p : tool->slidePoints)
        EXPECT_NEAR(p.sideA.y, sideAY, 1e-5f);

    drag(screenOf(position(6, 2)), screenOf(position(6, 2) + Vec3(0.f, 0.04f, 0.f)), Qt::LeftButton, 4);
    EXPECT_EQ(newSteps(), QStringList{"Slide Edges"});
    for (int k = 0; k < tubeSegments; ++k) {
        const Vec3 p = position(k, 2);
        EXPECT_NEAR(p.y, 0.04f, 2e-3f) << "segment " << k;
        EXPECT_NEAR(std::hypot(p.x, p.z), 0.3f, 2e-3f) << "segment " << k;
        EXPECT_NEAR(position(k, 3).y, 0.1f, 1e-6f);
    }
    undoStack->undo();
    for (int k = 0; k < tubeSegments; ++k)
        EXPECT_NEAR(position(k, 2).y, 0.f, 1e-6f);
    EXPECT_EQ(pointVertices().size(), size_t(tubeSegments));
}

// A double click selects the loop through the clicked edge together with the loops through the other selected inner
// edges; selected border edges drop out. A double click changing nothing stores nothing and keeps the points.
TEST_F(SlideTest, DoubleClickUnitesLoopsAndDropsBorderEdges)
{
    buildGrid();
    const int border = mesh->isEdge(vertexAt(0, 0), vertexAt(1, 0));
    const int inner = mesh->isEdge(vertexAt(1, 1), vertexAt(1, 2));
    selectOnly({{vertexAt(0, 0), vertexAt(1, 0)}, {vertexAt(1, 1), vertexAt(1, 2)}});
    doubleClickAt(gridPoint(3.f, 1.5f));
    EXPECT_EQ(newSteps(), QStringList{"Select Edge Loop"});
    EXPECT_EQ(mesh->edges[size_t(border)].selected, 0);
    EXPECT_EQ(mesh->edges[size_t(inner)].selected, 1);
    EXPECT_EQ(selectedEdgeCount(), 2 * kGrid);
    EXPECT_EQ(pointVertices().size(), size_t(2 * (kGrid + 1)));
    EXPECT_EQ(tool->chains.size(), 2u);

    doubleClickAt(gridPoint(3.f, 2.5f));
    EXPECT_EQ(newSteps(), QStringList{});
    EXPECT_EQ(pointVertices().size(), size_t(2 * (kGrid + 1)));
}

TEST_F(SlideTest, ClicksChangeTheSelectionByModifiers)
{
    buildGrid();
    const QPoint e1 = screenOf(gridPoint(2.f, 1.5f));
    const QPoint e2 = screenOf(gridPoint(1.f, 2.5f));
    const int edge1 = mesh->isEdge(vertexAt(2, 1), vertexAt(2, 2));
    const int edge2 = mesh->isEdge(vertexAt(1, 2), vertexAt(1, 3));
    struct Case
    {
        const char* name;
        QPoint where;
        Qt::KeyboardModifiers modifiers;
        int selected1;
        int selected2;
        int steps;
    };
    const QPoint empty(5, 5);
    const Case cases[] = {
        {"plain selects only it", e1, Qt::NoModifier, 1, 0, 1},
        {"shift toggles another on", e2, Qt::ShiftModifier, 1, 1, 1},
        {"ctrl deselects", e2, Qt::ControlModifier, 1, 0, 1},
        {"ctrl+shift on a selected edge stores even so", e1, Qt::ControlModifier | Qt::ShiftModifier, 1, 0, 1},
        {"shift toggles it off", e1, Qt::ShiftModifier, 0, 0, 1},
        {"plain again", e2, Qt::NoModifier, 0, 1, 1},
        {"empty space deselects", empty, Qt::NoModifier, 0, 0, 1},
        {"empty space with nothing selected stores nothing", empty, Qt::NoModifier, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        holdModifiers(c.modifiers);
        click(c.where);
        holdModifiers(Qt::NoModifier);
        EXPECT_EQ(mesh->edges[size_t(edge1)].selected, c.selected1);
        EXPECT_EQ(mesh->edges[size_t(edge2)].selected, c.selected2);
        EXPECT_EQ(newSteps(), c.steps ? QStringList{"Change Selection"} : QStringList{});
        // The points always describe the selection in the mesh.
        EXPECT_EQ(pointVertices().size(), size_t(2 * (c.selected1 + c.selected2)));
    }

    // Highlighting: only slide points' vertices count; elsewhere the edge under the cursor.
    click(e1);
    newSteps();
    const QPoint v22 = screenOf(gridPoint(2, 2));
    move(v22.x(), v22.y());
    EXPECT_EQ(tool->highlightedVertex, vertexAt(2, 2));
    const QPoint v12 = screenOf(gridPoint(1, 2));
    move(v12.x(), v12.y());
    EXPECT_EQ(tool->highlightedVertex, -1);
    move(e2.x(), e2.y());
    EXPECT_EQ(tool->highlightedEdge, edge2);

    // Escape and the form's reset drop the points (the selection stays); the right button keeps the tool.
    tool->onEscapePressed();
    EXPECT_TRUE(tool->slidePoints.empty());
    EXPECT_EQ(mesh->edges[size_t(edge1)].selected, 1);
    click(e1);
    ASSERT_FALSE(tool->slidePoints.empty());
    tool->onButton(QStringLiteral("cut_reset"));
    EXPECT_TRUE(tool->slidePoints.empty());
    click(empty, Qt::RightButton);
    EXPECT_EQ(manager->activeTool, tool);
}

// The mirror of a point is the vertex nearest its mirror image within the symmetry tolerance, never the point's own
// vertex: a column on the plane slides where it is dragged, a mesh with nothing across the plane moves nothing
// there, and the mirrored column follows only while symmetry is on.
struct MirrorCase
{
    const char* name;
    int firstColumn;
    bool symmetry;
    int column;      // the dragged column loop
    float toI;       // where the drag of its vertex at row 2 ends
    float expectX;   // where the dragged column lies
    int otherColumn; // a column to check
    float otherX;    // where it must lie
    int alsoColumn;  // a second column loop selected beside the dragged one, -1 for none
};

void PrintTo(const MirrorCase& c, std::ostream* os) { *os << c.name; }

class SlideMirrorTest : public SlideTest, public testing::WithParamInterface<MirrorCase>
{
};

TEST_P(SlideMirrorTest, DropMovesOnlyTrueMirrors)
{
    const MirrorCase& c = GetParam();
    buildGrid(c.firstColumn);
    scene->resetSymmetryPlanes();
    scene->symmetry = c.symmetry;
    ASSERT_GT(scene->getSymmetryTolerance(), 0.f);
    ASSERT_LT(scene->getSymmetryTolerance(), 0.05f);
    ASSERT_NEAR(scene->getSymmetryPosition(Vec3(-0.1f, 0.f, 0.f), false).x, 0.1f, 1e-6f);
    doubleClickAt(gridPoint(float(c.column), 1.5f));
    if (c.alsoColumn != -1)
        doubleClickAt(gridPoint(float(c.alsoColumn), 1.5f));
    ASSERT_EQ(pointVertices().size(), size_t((c.alsoColumn != -1 ? 2 : 1) * (kGrid + 1)));
    for (const ZpSlidePoint& p : tool->slidePoints)
        EXPECT_NE(p.symVertex, p.vertex);
    newSteps();
    drag(screenOf(gridPoint(float(c.column), 2.f)), screenOf(gridPoint(c.toI, 2.f)), Qt::LeftButton, 4);
    EXPECT_EQ(newSteps(), QStringList{"Slide Edges"});
    for (int j = 0; j <= kGrid; ++j) {
        EXPECT_NEAR(at(c.column, j).x, c.expectX, 2e-3f) << "row " << j;
        EXPECT_NEAR(at(c.otherColumn, j).x, c.otherX, 2e-3f) << "row " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlideMirrorTest,
    testing::Values(
        MirrorCase{"mirror follows with symmetry", 0, true, 1, 0.5f, -0.15f, 3, 0.15f, -1},
        MirrorCase{"mirror stays without symmetry", 0, false, 1, 0.5f, -0.15f, 3, 0.1f, -1},
        MirrorCase{"a column on the plane is not pulled back by itself", 0, true, 2, 2.5f, 0.05f, 3, 0.1f, -1},
        MirrorCase{"nothing across the plane: the plane's column stays", 2, true, 3, 3.5f, 0.15f, 2, 0.f, -1},
        // Both loops selected: the one left in place follows the slid one, whichever has the lower points.
        MirrorCase{"both selected, the first dragged", 0, true, 1, 0.5f, -0.15f, 3, 0.15f, 3},
        MirrorCase{"both selected, the second dragged", 0, true, 3, 3.5f, 0.15f, 1, -0.15f, 1}));
