// The bridge tool driven by the mouse over a flat reference, on small meshes with openings built in code: the
// mode radios, empty and closed meshes, rungs across a gap, quads over four border vertices and their ordering,
// strips grown to a drawn line and to a straight line, their mirrors, the undo steps, the hand-over to the edit
// tool, and the border predecessor map against a plain shortest-distance search.
#include "ZpToolFixture.h"

#include "app/ZpInterface.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpExtensionManager.h"
#include "scene/ZpScene.h"
#include "tools/bridge/ZpBridge.h"

#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Counts
{
    int vertices;
    int edges;
    int faces;
};

// The border predecessor map as a shortest-distance search that scans every edge for each visited vertex
// (lowest index on ties): the reference the breadth-first version must equal.
std::vector<int> scanningPredecessors(const ZpMesh& m, int root)
{
    const size_t n = m.vertices.size();
    std::vector<int> distance(n, std::numeric_limits<int>::max()), predecessor(n, -1);
    std::vector<char> visited(n, 0);
    distance[size_t(root)] = 0;
    predecessor[size_t(root)] = root;
    for (size_t round = 0; round < n; ++round) {
        int u = -1;
        for (size_t v = 0; v < n; ++v)
            if (!visited[v] && distance[v] != std::numeric_limits<int>::max() && (u < 0 || distance[v] < distance[size_t(u)]))
                u = int(v);
        if (u < 0)
            break;
        visited[size_t(u)] = 1;
        for (const ZpMeshEdge& e : m.edges) {
            if (!e.border || (e.v1 != u && e.v2 != u))
                continue;
            const int w = e.v1 == u ? e.v2 : e.v1;
            if (!visited[size_t(w)] && distance[size_t(w)] > distance[size_t(u)] + 1) {
                distance[size_t(w)] = distance[size_t(u)] + 1;
                predecessor[size_t(w)] = u;
            }
        }
    }
    return predecessor;
}

class BridgeTest : public ZpToolTest
{
protected:
    void SetUp() override
    {
        ZpToolTest::SetUp();
        ASSERT_NE(addPlane(16, 0.45f), nullptr);
        addMesh(reference);
        tool = static_cast<ZpBridge*>(selectTool(QStringLiteral("Bridge")));
        ASSERT_NE(tool, nullptr);
        scene->symmetry = false;
        scene->screenSelectPointSize = 100.f;
        undoStack->clear();
        newSteps();
    }

    void setMode(const char* key) { ASSERT_TRUE(setToolBool(tool, QString::fromLatin1(key), true)); }

    // cols x rows quads with vertex (i, j) at origin + (i step, j step + bend(i)); the vertices' indices row
    // by row. Faces are found by finish().
    std::vector<int> addPatch(Vec3 origin, int cols, int rows, float step,
                              const std::function<float(int)>& bend = nullptr)
    {
        std::vector<int> index;
        for (int j = 0; j <= rows; ++j)
            for (int i = 0; i <= cols; ++i) {
                const float lift = bend ? bend(i) : 0.f;
                mesh->addVertex(origin + Vec3(step * float(i), step * float(j) + lift, 0.f), Vec3(0.f, 0.f, 1.f),
                                false);
                index.push_back(int(mesh->vertices.size()) - 1);
            }
        const auto at = [&](int i, int j) { return index[size_t(j * (cols + 1) + i)]; };
        for (int j = 0; j <= rows; ++j)
            for (int i = 0; i <= cols; ++i) {
                if (i < cols)
                    mesh->addEdge(at(i, j), at(i + 1, j), false, false);
                if (j < rows)
                    mesh->addEdge(at(i, j), at(i, j + 1), false, false);
            }
        return index;
    }
    void finish()
    {
        mesh->updateFaces(false);
        mesh->generateRenderData();
        mesh->calcBorders(false);
        undoStack->clear();
        newSteps();
    }

    // Two strips of four quads, one below and one above a gap 0.1 high along the x axis.
    void addGap()
    {
        below = addPatch(Vec3(-0.2f, -0.15f, 0.f), 4, 1, 0.1f);
        above = addPatch(Vec3(-0.2f, 0.05f, 0.f), 4, 1, 0.1f);
        finish();
    }

    Counts counts() const { return {int(mesh->vertices.size()), int(mesh->edges.size()), int(mesh->faces.size())}; }
    int faceCount(int corners) const
    {
        return int(std::count_if(mesh->faces.begin(), mesh->faces.end(),
                                 [corners](const ZpMeshFace& f) { return f.nv == corners; }));
    }
    void expectGrowth(const Counts& before, const Counts& growth, const std::string& label)
    {
        const Counts now = counts();
        EXPECT_EQ(now.vertices - before.vertices, growth.vertices) << label;
        EXPECT_EQ(now.edges - before.edges, growth.edges) << label;
        EXPECT_EQ(now.faces - before.faces, growth.faces) << label;
        EXPECT_EQ(mesh->checkInvariants(false), QString()) << label;
    }

    void hoverAt(const Vec3& p)
    {
        const QPoint s = screenOf(p);
        // Twice, so that the vertex before the last update is the hovered one too.
        move(s.x(), s.y());
        move(s.x(), s.y());
    }
    // Hover, press, moves along the path holding the left button, release at the last point.
    void stroke(const Vec3& from, const std::vector<Vec3>& path)
    {
        hoverAt(from);
        QPoint last = screenOf(from);
        press(last.x(), last.y());
        for (const Vec3& p : path) {
            last = screenOf(p);
            move(last.x(), last.y(), Qt::LeftButton);
        }
        release(last.x(), last.y());
    }

    void useSymmetry()
    {
        scene->resetSymmetryPlanes();
        scene->symmetry = true;
    }

    ZpBridge* tool = nullptr;
    std::vector<int> below, above;
};

} // namespace

TEST_F(BridgeTest, RadiosSetTheModeAndClearTheMarks)
{
    const struct
    {
        const char* key;
        unsigned int mode;
    } cases[] = {{"bridge_faces", ZpBridge::ModeFaces},
                 {"bridge_line", ZpBridge::ModeLine},
                 {"bridge_straightLine", ZpBridge::ModeStraightLine},
                 {"bridge_edges", ZpBridge::ModeEdges}};
    addGap();
    for (const auto& c : cases) {
        mesh->vertices[3].mark = 1;
        setMode(c.key);
        EXPECT_EQ(tool->mode, c.mode) << c.key;
        EXPECT_EQ(mesh->vertices[3].mark, 0) << c.key;
    }
}

TEST_F(BridgeTest, EmptyAndClosedMeshesAddNothingInAnyMode)
{
    const char* modes[] = {"bridge_edges", "bridge_faces", "bridge_line", "bridge_straightLine"};
    for (bool closed : {false, true}) {
        if (closed) {
            // A cube: every edge has two faces, so no vertex is a border vertex.
            for (int k = 0; k < 8; ++k)
                mesh->addVertex(Vec3(k & 1 ? 0.1f : -0.1f, k & 2 ? 0.1f : -0.1f, k & 4 ? 0.1f : -0.1f), false);
            for (int k = 0; k < 8; ++k)
                for (int bit : {1, 2, 4})
                    if (!(k & bit))
                        mesh->addEdge(k, k | bit, false, false);
            finish();
            ASSERT_EQ(mesh->faces.size(), 6u);
            for (int v = 0; v < 8; ++v)
                ASSERT_FALSE(mesh->isBorderVert(v));
        }
        for (const char* mode : modes) {
            const std::string label = std::string(closed ? "closed " : "empty ") + mode;
            setMode(mode);
            const Counts before = counts();
            stroke(Vec3(-0.2f, 0.f, 0.f), {Vec3(0.f, 0.02f, 0.f), Vec3(0.2f, 0.f, 0.f)});
            expectGrowth(before, {0, 0, 0}, label);
            EXPECT_TRUE(newSteps().isEmpty()) << label;
        }
    }
}

TEST_F(BridgeTest, EdgesDragLaysRungsThatCloseQuadsAndSkipsReusedVertices)
{
    addGap();
    setMode("bridge_edges");
    const Counts before = counts();
    // Eight steps: half of them fall between two columns, where the nearest pair reuses a joined vertex.
    drag(screenOf(Vec3(-0.2f, 0.f, 0.f)), screenOf(Vec3(0.2f, 0.f, 0.f)), Qt::LeftButton, 8);
    expectGrowth(before, {0, 5, 4}, "ladder");
    for (int i = 0; i <= 4; ++i) {
        const int lower = below[size_t(5 + i)];
        const int upper = above[size_t(i)];
        EXPECT_NE(mesh->isEdge(lower, upper), -1) << "rung " << i;
        // One rung per vertex: its other edges run along its own strip.
        int rungs = 0;
        for (int e : mesh->vertices[size_t(lower)].edges)
            rungs += mesh->getEdgeOtherVertex(lower, e) >= above.front() ? 1 : 0;
        EXPECT_EQ(rungs, 1) << "rung " << i;
    }
    EXPECT_EQ(newSteps(), QStringList{"Bridge Edges"});
    undoStack->undo();
    expectGrowth(before, {0, 0, 0}, "undone in one step");
}

TEST_F(BridgeTest, FacesModeClosesTheQuadUnderTheCursorOnce)
{
    addGap();
    setMode("bridge_faces");
    struct Case
    {
        const char* name;
        Vec3 at;
        Counts growth;
        bool step;
    };
    const Case cases[] = {
        {"inside the opening", Vec3(-0.15f, 0.01f, 0.f), {0, 2, 1}, true},
        {"over the quad just made", Vec3(-0.15f, 0.01f, 0.f), {0, 0, 0}, false},
        {"outside the four vertices' outline", Vec3(-0.32f, 0.01f, 0.f), {0, 0, 0}, false},
        {"over a strip's face", Vec3(0.05f, 0.1f, 0.f), {0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        const Counts before = counts();
        hoverAt(c.at);
        click(screenOf(c.at));
        expectGrowth(before, c.growth, c.name);
        EXPECT_EQ(newSteps(), c.step ? QStringList{"Bridge Faces"} : QStringList{}) << c.name;
    }
    EXPECT_NE(mesh->isFace(below[5], below[6], above[1], above[0]), -1);
}

TEST_F(BridgeTest, FaceCandidatesInAnyOrderAreUntangled)
{
    // Four vertices handed over in every order: the outline comes out without crossing sides. The second shape
    // is one whose distance steps leave sides 3-0 and 1-2 crossing.
    struct Shape
    {
        const char* name;
        Vec3 corners[4];
        bool convex;
    };
    const Shape shapes[] = {
        {"rectangle", {Vec3(-0.1f, -0.05f, 0.f), Vec3(0.1f, -0.05f, 0.f), Vec3(0.1f, 0.08f, 0.f), Vec3(-0.1f, 0.08f, 0.f)}, true},
        {"dart",
         {Vec3(-0.1463f, 0.1390f, 0.f), Vec3(0.1055f, -0.0980f, 0.f), Vec3(-0.0018f, -0.0202f, 0.f),
          Vec3(0.0606f, 0.1155f, 0.f)},
         false},
    };
    for (const Shape& shape : shapes) {
        mesh->clear();
        for (const Vec3& c : shape.corners)
            mesh->addVertex(c, false);
        mesh->projectVerticesOnScreen(false, false);
        int order[4] = {0, 1, 2, 3};
        do {
            std::copy(order, order + 4, tool->candidates);
            tool->rearange();
            const auto screen = [&](int k) {
                const Vec3& s = mesh->vertices[size_t(tool->candidates[k])].screen;
                return Vec3(s.x, s.y, 0.f);
            };
            Vec3 crossing;
            const std::string label = std::string(shape.name) + " " + std::to_string(order[0])
                                      + std::to_string(order[1]) + std::to_string(order[2]) + std::to_string(order[3]);
            EXPECT_EQ(segmentSegmentIntersect2D(screen(0), screen(1), screen(2), screen(3), crossing), 0) << label;
            EXPECT_EQ(segmentSegmentIntersect2D(screen(0), screen(3), screen(1), screen(2), crossing), 0) << label;
            if (shape.convex) {
                // The cursor at the centre lies inside the outline.
                const QPoint centre = screenOf(Vec3(0.f, 0.015f, 0.f));
                EXPECT_TRUE(tool->pointInPoly(centre.x(), centre.y())) << label;
            }
        } while (std::next_permutation(order, order + 4));
    }
}

TEST_F(BridgeTest, LineStrokesGrowStripsFromTheBorder)
{
    struct Case
    {
        const char* name;
        Vec3 from;
        std::vector<Vec3> path;
        Counts growth;
        int quads;
        int triangles;
    };
    const Vec3 row(0.f, 0.1f, 0.f);
    const std::vector<Case> cases = {
        {"never leaving the press vertex: a spur", Vec3(-0.1f, 0.1f, 0.f), {}, {1, 1, 0}, 0, 0},
        {"along three vertices: two quads",
         Vec3(-0.1f, 0.1f, 0.f),
         {Vec3(0.f, 0.1f, 0.f), Vec3(0.1f, 0.1f, 0.f), Vec3(0.1f, 0.1f, 0.f)},
         {3, 5, 2},
         2,
         0},
        {"snapped start: a triangle, then a quad",
         Vec3(-0.1f, 0.f, 0.f),
         {Vec3(0.f, 0.1f, 0.f), Vec3(0.1f, 0.1f, 0.f), Vec3(0.1f, 0.1f, 0.f)},
         {2, 4, 2},
         1,
         1},
    };
    for (const Case& c : cases) {
        mesh->clear();
        // A strip whose upper border runs along y = 0; the stroke goes above it.
        addPatch(Vec3(-0.2f, -0.1f, 0.f), 4, 1, 0.1f);
        finish();
        setMode("bridge_line");
        const Counts before = counts();
        const int quadsBefore = faceCount(4);
        stroke(c.from, c.path);
        expectGrowth(before, c.growth, c.name);
        EXPECT_EQ(faceCount(4) - quadsBefore, c.quads) << c.name;
        EXPECT_EQ(faceCount(3), c.triangles) << c.name;
        for (size_t v = size_t(before.vertices); v < mesh->vertices.size(); ++v)
            EXPECT_NEAR(mesh->vertices[v].position.y, row.y, 0.01f) << c.name;
        EXPECT_EQ(newSteps(), QStringList{"Bridge Line"}) << c.name;
        const QStringList log = newLogLines();
        EXPECT_TRUE(log.filter("Process line splits...").size() == 1) << c.name;
        EXPECT_TRUE(log.filter("Invalid edge").isEmpty()) << c.name;
    }
}

TEST_F(BridgeTest, SnappedRecordInTheMiddleKeepsTheRowWhole)
{
    // Split records over three border vertices, the middle one on its vertex: the row runs through it.
    for (bool symmetric : {false, true}) {
        mesh->clear();
        if (symmetric)
            useSymmetry();
        const std::vector<int> right = addPatch(Vec3(0.1f, -0.1f, 0.f), 2, 1, 0.1f);
        const std::vector<int> left = addPatch(Vec3(-0.3f, -0.1f, 0.f), 2, 1, 0.1f);
        finish();
        const auto records = [&](const std::vector<int>& strip, float side) {
            std::vector<ZpBridgeLinePoint> list(3);
            for (int k = 0; k < 3; ++k) {
                list[size_t(k)].vertex = strip[size_t(3 + k)];
                list[size_t(k)].position = Vec3(side * (0.1f + 0.1f * float(k)), 0.1f, 0.f);
                list[size_t(k)].normal = Vec3(0.f, 0.f, 1.f);
            }
            list[1].snapped = true;
            list[1].position = mesh->vertices[size_t(strip[4])].position;
            return list;
        };
        tool->splitPoints = records(right, 1.f);
        if (symmetric) {
            // The mirrored row runs the other way along the left strip.
            std::vector<ZpBridgeLinePoint> mirrored = records({left[2], left[1], left[0], left[5], left[4], left[3]}, -1.f);
            tool->symSplitPoints = mirrored;
        }
        const Counts before = counts();
        EXPECT_TRUE(tool->processSplitLines());
        const int rows = symmetric ? 2 : 1;
        expectGrowth(before, {2 * rows, 4 * rows, 2 * rows}, symmetric ? "both rows" : "main row");
        EXPECT_EQ(faceCount(3), 2 * rows);
        EXPECT_TRUE(newLogLines().filter("Invalid edge").isEmpty());
        scene->symmetry = false;
    }
}

TEST_F(BridgeTest, StraightLineBetweenSnappedVerticesEndsInTriangles)
{
    // The strip's upper border bends down in the middle; the straight line runs from one end to the other.
    addPatch(Vec3(-0.2f, -0.3f, 0.f), 4, 1, 0.1f, [](int i) { return i == 0 || i == 4 ? 0.2f : i == 2 ? 0.f : 0.1f; });
    finish();
    setMode("bridge_straightLine");
    const Counts before = counts();
    stroke(Vec3(-0.2f, -0.1f, 0.f), {Vec3(0.f, -0.1f, 0.f), Vec3(0.2f, -0.1f, 0.f)});
    // Three inner path vertices get a vertex on the line; the snapped ends are reused.
    expectGrowth(before, {3, 7, 4}, "straight row");
    EXPECT_EQ(faceCount(3), 2);
    for (size_t v = size_t(before.vertices); v < mesh->vertices.size(); ++v)
        EXPECT_NEAR(mesh->vertices[v].position.y, -0.1f, 0.01f);
    EXPECT_EQ(newSteps(), QStringList{"Bridge Straight Line"});
    EXPECT_FALSE(newLogLines().filter("Add straight splits...").isEmpty());
    undoStack->undo();
    expectGrowth(before, {0, 0, 0}, "undone");
}

TEST_F(BridgeTest, StraightLineToAnUnreachableVertexBuildsAndStoresNothing)
{
    addGap();
    setMode("bridge_straightLine");
    const Counts before = counts();
    hoverAt(Vec3(-0.1f, -0.05f, 0.f));
    const QPoint start = screenOf(Vec3(-0.1f, -0.04f, 0.f));
    press(start.x(), start.y());
    EXPECT_EQ(tool->straightDragging, 1);
    const QPoint end = screenOf(Vec3(0.1f, 0.06f, 0.f));
    move(end.x(), end.y(), Qt::LeftButton);
    // The upper strip's vertices cannot be reached along border edges from the lower one.
    EXPECT_EQ(tool->currentVertex, -1);
    release(end.x(), end.y());
    expectGrowth(before, {0, 0, 0}, "unreachable");
    EXPECT_TRUE(newSteps().isEmpty());
}

TEST_F(BridgeTest, MirroredStripsAndMissingMirrors)
{
    useSymmetry();
    // Line mode over two strips mirrored across x = 0: the mirrored row follows on the left.
    addPatch(Vec3(0.1f, -0.1f, 0.f), 3, 1, 0.1f);
    addPatch(Vec3(-0.4f, -0.1f, 0.f), 3, 1, 0.1f);
    finish();
    setMode("bridge_line");
    Counts before = counts();
    stroke(Vec3(0.2f, 0.1f, 0.f), {Vec3(0.3f, 0.1f, 0.f), Vec3(0.3f, 0.1f, 0.f)});
    expectGrowth(before, {4, 6, 2}, "line and its mirror");
    for (size_t v = size_t(before.vertices); v < mesh->vertices.size(); ++v) {
        const Vec3& p = mesh->vertices[v].position;
        bool mirrored = false;
        for (size_t w = size_t(before.vertices); w < mesh->vertices.size(); ++w)
            mirrored |= distance(mesh->vertices[w].position, Vec3(-p.x, p.y, p.z)) < 0.01f;
        EXPECT_TRUE(mirrored) << v;
    }

    // A straight line on a strip without a mirror: the warning, and the main row alone.
    mesh->clear();
    addPatch(Vec3(0.1f, -0.1f, 0.f), 3, 1, 0.1f);
    finish();
    newLogLines();
    setMode("bridge_straightLine");
    before = counts();
    stroke(Vec3(0.1f, 0.f, 0.f), {Vec3(0.25f, 0.05f, 0.f), Vec3(0.4f, 0.1f, 0.f)});
    const QStringList log = newLogLines();
    EXPECT_FALSE(log.filter("Invalid sym straight line end vertex!").isEmpty()) << log.join('\n').toStdString();
    EXPECT_GT(counts().vertices, before.vertices);
    EXPECT_EQ(newSteps(), QStringList{"Bridge Straight Line"});
}

TEST_F(BridgeTest, ReleasesWhileNavigatingAndWithTheRightButton)
{
    addGap();
    setMode("bridge_edges");
    const QPoint a = screenOf(Vec3(-0.2f, 0.f, 0.f));
    move(a.x(), a.y());
    press(a.x(), a.y());
    ASSERT_FALSE(tool->bridgedPairs.empty());
    interface->navigating = true;
    release(a.x(), a.y());
    interface->navigating = false;
    // No step and no reset: the drag's pairs are still there.
    EXPECT_TRUE(newSteps().isEmpty());
    EXPECT_FALSE(tool->bridgedPairs.empty());
    EXPECT_EQ(tool->buttonState, 0);

    click(a, Qt::RightButton);
    ASSERT_NE(manager->activeTool, nullptr);
    EXPECT_EQ(manager->activeTool->name, QStringLiteral("SimpleEdit"));
}

TEST_F(BridgeTest, BorderPredecessorsMatchTheScanningSearch)
{
    struct Case
    {
        const char* name;
        std::function<void()> build;
    };
    const std::vector<Case> cases = {
        {"two strips", [&] { addGap(); }},
        {"grid with a hole",
         [&] {
             // 6 x 6 quads without the four vertices inside the middle 3 x 3 block's centre.
             std::vector<int> grid = addPatch(Vec3(-0.3f, -0.3f, 0.f), 6, 6, 0.1f);
             std::vector<int> inner;
             for (int j = 2; j <= 4; j += 2)
                 for (int i = 2; i <= 4; i += 2)
                     inner.push_back(grid[size_t(j * 7 + i)]);
             inner.push_back(grid[size_t(3 * 7 + 3)]);
             std::sort(inner.begin(), inner.end());
             mesh->deleteRecords({}, {}, inner, false);
             finish();
         }},
        {"a loop whose edges run against the vertex order",
         [&] {
             for (const Vec3& p : {Vec3(-0.1f, -0.1f, 0.f), Vec3(0.1f, -0.1f, 0.f), Vec3(0.1f, 0.1f, 0.f), Vec3(-0.1f, 0.1f, 0.f)})
                 mesh->addVertex(p, false);
             for (int k = 4; k > 0; --k)
                 mesh->addEdge(k % 4, k - 1, false, false);
             finish();
         }},
        {"bent strip and a loose edge",
         [&] {
             addPatch(Vec3(-0.2f, -0.3f, 0.f), 5, 2, 0.1f, [](int i) { return 0.02f * float(i * i); });
             mesh->addVertex(Vec3(0.3f, 0.3f, 0.f), false);
             mesh->addVertex(Vec3(0.35f, 0.3f, 0.f), false);
             mesh->addEdge(int(mesh->vertices.size()) - 2, int(mesh->vertices.size()) - 1, false, false);
             finish();
         }},
    };
    for (const Case& c : cases) {
        mesh->clear();
        c.build();
        mesh->calcBorders(false);
        std::vector<int> fast;
        for (int root = 0; root < int(mesh->vertices.size()); ++root) {
            ZpBridge::borderPredecessors(*mesh, root, fast);
            ASSERT_EQ(fast, scanningPredecessors(*mesh, root)) << c.name << " root " << root;
        }
    }
}

TEST_F(BridgeTest, MirroredRungsAndQuadsFollowTheMainOnes)
{
    // The two strips are symmetric about x = 0: every addition on the right is repeated on the left.
    struct Case
    {
        const char* name;
        const char* mode;
        Vec3 from;
        Vec3 to;
        Counts growth;
        const char* step;
    };
    const Case cases[] = {
        {"two rungs and their mirrors", "bridge_edges", Vec3(0.1f, 0.f, 0.f), Vec3(0.2f, 0.f, 0.f), {0, 4, 2}, "Bridge Edges"},
        {"a quad and its mirror", "bridge_faces", Vec3(0.15f, 0.01f, 0.f), Vec3(0.15f, 0.01f, 0.f), {0, 4, 2}, "Bridge Faces"},
    };
    for (const Case& c : cases) {
        mesh->clear();
        useSymmetry();
        addGap();
        setMode(c.mode);
        const Counts before = counts();
        hoverAt(c.from);
        drag(screenOf(c.from), screenOf(c.to), Qt::LeftButton, 1);
        expectGrowth(before, c.growth, c.name);
        EXPECT_EQ(newSteps(), QStringList{c.step}) << c.name;
        for (int i : {0, 1}) {
            // Column 3 (x = 0.1) mirrors column 1 (x = -0.1).
            const int right = 3 + i, left = 1 - i;
            EXPECT_EQ(mesh->isEdge(below[size_t(5 + right)], above[size_t(right)]) != -1,
                      mesh->isEdge(below[size_t(5 + left)], above[size_t(left)]) != -1)
                << c.name << " column " << right;
        }
    }
}

TEST_F(BridgeTest, CtrlHoldsTheStraightLinesEndWhileTheEndVertexFollows)
{
    addPatch(Vec3(-0.2f, -0.2f, 0.f), 4, 1, 0.1f);
    finish();
    setMode("bridge_straightLine");
    const QPoint start = screenOf(Vec3(-0.2f, -0.15f, 0.f));
    move(start.x(), start.y());
    press(start.x(), start.y());
    const QPoint held = screenOf(Vec3(0.f, -0.15f, 0.f));
    move(held.x(), held.y(), Qt::LeftButton);
    const Vec2 band = tool->rubberEnd;
    holdModifiers(Qt::ControlModifier);
    const QPoint later = screenOf(Vec3(0.2f, -0.15f, 0.f));
    move(later.x(), later.y(), Qt::LeftButton);
    EXPECT_EQ(tool->rubberEnd, band);
    EXPECT_EQ(tool->endScreen, band);
    // The vertex under the cursor is still followed.
    ASSERT_NE(tool->currentVertex, -1);
    EXPECT_NEAR(mesh->vertices[size_t(tool->currentVertex)].position.x, 0.2f, 0.01f);
    release(later.x(), later.y());
    holdModifiers(Qt::NoModifier);
    // The row ends at the held point: no new vertex lies beyond it.
    for (size_t v = 10; v < mesh->vertices.size(); ++v)
        EXPECT_LT(mesh->vertices[v].position.x, 0.01f) << v;
}
