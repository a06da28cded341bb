// The shell tool driven by the mouse: an open quad thickened into a closed box facing outward in one undo
// step, the refused closed shell, the offset from the setting, the right drag and the Ctrl click, uniform
// against snapped offsets on a thin slab, selections carried into the copy, the mirrored shell, and what
// resets the tool with or without the face selection.
#include "ZpToolFixture.h"

#include "app/ZpInterface.h"
#include "geometry/ZpGeometry.h"
#include "objects/eigenmesh/ZpEigenMesh.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpExtensionManager.h"
#include "scene/ZpScene.h"
#include "support/ZpScriptedDialogs.h"
#include "tools/shell/ZpShell.h"

#include <QUndoStack>

#include <array>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

namespace {

// Half the quad's side. With the reference vertices 0.05 apart, corners at 0.11 fall between them
// instead of on one.
constexpr float kHalf = 0.11f;
const Vec3 kUp(0.f, 0.f, 1.f);

// Returns OBJ text for a square grid at height z: (n + 1)^2 vertices row by row, then two
// triangles per cell. OBJ counts vertices from 1 across the whole file, so firstIndex is the
// number this grid's first vertex gets there. With n = 16 a grid takes 289 numbers, and a second
// one appended to it starts at 290.
QByteArray gridText(int n, float half, float z, bool facingDown, int firstIndex)
{
    QByteArray text;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            text += "v " + QByteArray::number(-half + 2.0 * half * x / n) + " "
                    + QByteArray::number(-half + 2.0 * half * y / n) + " " + QByteArray::number(z) + "\n";
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // The cell's corners run a, b along the row and d, c along the next one. For n = 16
            // and the first cell of the first grid, a = 1, b = 2, c = 19 and d = 18.
            const int a = firstIndex + y * (n + 1) + x;
            const int b = a + 1;
            const int c = a + n + 2;
            const int d = a + n + 1;
            // Both triangles share the diagonal a-c. The order a, b, c is counter-clockwise seen
            // from +z, so its normal points up; swapping the last two corners turns the normal
            // down without moving a vertex.
            const std::array<int, 6> t = facingDown ? std::array<int, 6>{a, c, b, a, d, c}
                                                    : std::array<int, 6>{a, b, c, a, c, d};
            for (int k = 0; k < 6; k += 3)
                text += "f " + QByteArray::number(t[size_t(k)]) + " " + QByteArray::number(t[size_t(k + 1)]) + " "
                        + QByteArray::number(t[size_t(k + 2)]) + "\n";
        }
    return text;
}

// The winding's normal (Newell), independent of the stored one.
Vec3 windingNormal(const ZpMesh* mesh, const ZpMeshFace& face)
{
    // Sums one term per edge, the last corner wrapping to the first. A counter-clockwise unit
    // square in the xy plane sums to (0, 0, 2), so the sign follows the corner order and a face
    // wound the wrong way shows up as a reversed normal.
    Vec3 n;
    for (int k = 0; k < face.nv; ++k) {
        const Vec3& a = mesh->vertices[size_t(face.corners()[k])].position;
        const Vec3& b = mesh->vertices[size_t(face.corners()[(k + 1) % face.nv])].position;
        n = n + Vec3((a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y));
    }
    return normalize(n);
}

// The mean of the corners, which for the rectangular sides of a box is the middle of the side.
Vec3 centreOf(const ZpMesh* mesh, const ZpMeshFace& face)
{
    Vec3 c;
    for (int k = 0; k < face.nv; ++k)
        c = c + mesh->vertices[size_t(face.corners()[k])].position;
    return c / float(face.nv);
}

// A test calls start() first, because the mesh that addQuad() fills and the tool that setOffset()
// writes to are set up there. Then come the offset, a click that picks a shell, and Enter to
// create it.
class ShellTest : public ZpToolTest
{
protected:
    // Takes the result of the call that made the reference and tests it for null; the mesh is then
    // attached to the fixture's reference.
    void start(ZpReferenceMesh* made)
    {
        ASSERT_NE(made, nullptr);
        addMesh(reference);
        tool = static_cast<ZpShell*>(selectTool(QStringLiteral("Shell")));
        ASSERT_NE(tool, nullptr);
        // A test that wants symmetry has to switch it on after start().
        scene->symmetry = false;
        undoStack->clear();
        // The results are dropped on purpose: reading them here means that a later newSteps()
        // reports just what the test itself caused.
        newSteps();
        newLogLines();
    }

    // A quad of four vertices facing +z about the centre, found by the mesh from its edges.
    void addQuad(const Vec3& centre, float half = kHalf)
    {
        // Edges refer to vertices by index, so a second quad has to count from the vertices
        // already there: its corners become 4 to 7.
        const int first = int(mesh->vertices.size());
        // Counter-clockwise seen from +z. Corner 2 is (+half, +half), which is why a click there
        // is expected to pick vertex 2 of the first quad.
        const Vec3 corners[4] = {{-half, -half, 0.f}, {half, -half, 0.f}, {half, half, 0.f}, {-half, half, 0.f}};
        for (const Vec3& c : corners)
            mesh->addVertex(centre + c, kUp, false);
        for (int k = 0; k < 4; ++k)
            mesh->addEdge(first + k, first + (k + 1) % 4, true, false);
        // Comes after the four edges, since the face is found from the loop they close.
        mesh->updateFaces(false);
        mesh->generateRenderData();
    }

    // Sets the offset in world units through its control.
    void setOffset(float world) { tool->setFloat(QStringLiteral("shell_offset"), scene->fromWorld(world, true)); }

    // Reads the selection from the mesh's faces, not from the tool, so it shows what a pick or a
    // reset left behind in the mesh.
    int selectedFaces() const
    {
        int n = 0;
        for (const ZpMeshFace& f : mesh->faces)
            n += f.selected != 0;
        return n;
    }

    ZpShell* tool = nullptr;
};

} // namespace

TEST_F(ShellTest, OpenQuadBecomesAClosedBoxFacingOutwardInOneStep)
{
    start(addPlane());
    addQuad(Vec3());
    ASSERT_EQ(mesh->faces.size(), 1u);
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("shell_uniform"), true));
    const float d = 0.05f;
    setOffset(d);
    clickAt(Vec3(kHalf, kHalf, 0.f));
    EXPECT_EQ(tool->pickedVertex, 2);
    EXPECT_EQ(selectedFaces(), 1);
    ASSERT_EQ(tool->shellCopy.vertices.size(), 4u);
    EXPECT_EQ(tool->shellCopy.edges.size(), 4u);
    EXPECT_EQ(tool->shellCopy.faces.size(), 1u);
    ASSERT_TRUE(tool->workMesh->valid);
    EXPECT_EQ(tool->workMesh->numVertices, 4u);
    EXPECT_EQ(tool->workMesh->numFaces, 1u);
    // A positive offset goes against the vertex normal: the normals are +z, so the copy lies at z
    // = -0.05.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(tool->offsetPositions[i].z, -d, 1e-5f) << i;
        EXPECT_TRUE(distance(tool->inwardDirections[i], -kUp) < 1e-5f) << i;
    }
    // The pick is no step of its own.
    EXPECT_TRUE(newSteps().isEmpty());

    tool->onEnterPressed();
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Create Shell")});
    // Four source vertices and four copies. The edges are 4 old, 4 copied and 4 rungs, making 12;
    // the faces are the quad, its copy and 4 sides, making 6.
    ASSERT_EQ(mesh->vertices.size(), 8u);
    EXPECT_EQ(mesh->edges.size(), 12u);
    ASSERT_EQ(mesh->faces.size(), 6u);
    EXPECT_EQ(mesh->checkInvariants(false), QString());
    // The copies are appended in the order of their sources, so copy v belongs to source v - 4.
    // Their normals are turned round, as they now face out of the box's far side.
    for (size_t v = 4; v < 8; ++v) {
        EXPECT_NEAR(mesh->vertices[v].position.z, -d, 1e-5f) << v;
        EXPECT_TRUE(distance(mesh->vertices[v].normal, -kUp) < 1e-5f) << v;
        EXPECT_GE(mesh->isEdge(int(v), int(v) - 4), 0) << v;
    }
    // Half way through the box, at z = -0.025. From there the direction to a side's centre points
    // outward because the box is convex, so a positive dot product proves the winding: the quad
    // lies 0.025 above with normal +z, its copy 0.025 below with normal -z.
    const Vec3 boxCentre(0.f, 0.f, -d / 2.f);
    for (const ZpMeshFace& f : mesh->faces) {
        EXPECT_EQ(f.nv, 4);
        const Vec3 outward = centreOf(mesh, f) - boxCentre;
        EXPECT_GT(dot(windingNormal(mesh, f), outward), 0.f);
    }
    EXPECT_EQ(selectedFaces(), 0);
    EXPECT_EQ(tool->pickedVertex, -1);
    EXPECT_FALSE(tool->workMesh->valid);

    // One undo takes back vertices, edges and faces together.
    undoStack->undo();
    EXPECT_EQ(mesh->vertices.size(), 4u);
    EXPECT_EQ(mesh->edges.size(), 4u);
    EXPECT_EQ(mesh->faces.size(), 1u);
    undoStack->redo();
    EXPECT_EQ(mesh->faces.size(), 6u);
}

TEST_F(ShellTest, ClosedShellIsRefused)
{
    start(addPlane());
    // A tetrahedron: every edge has two faces.
    const Vec3 corners[4] = {{0.f, 0.f, 0.1f}, {0.1f, -0.05f, 0.f}, {-0.1f, -0.05f, 0.f}, {0.f, 0.1f, 0.f}};
    for (const Vec3& c : corners)
        mesh->addVertex(c, kUp, false);
    // Joins every pair of the four corners: 6 edges, which close 4 triangles and leave no edge
    // with a single face.
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            mesh->addEdge(a, b, true, false);
    mesh->updateFaces(false);
    mesh->generateRenderData();
    ASSERT_EQ(mesh->faces.size(), 4u);

    // Has to exist before the click, which raises the alert whose text is read back below.
    ZpScriptedDialogs dialogs;
    clickAt(Vec3(0.1f, -0.05f, 0.f));
    EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Alert),
              QStringList{QStringLiteral("You must select a shell with border edges!")});
    EXPECT_EQ(tool->pickedVertex, -1);
    EXPECT_TRUE(tool->shellCopy.faces.empty());
    EXPECT_FALSE(tool->workMesh->valid);
    EXPECT_EQ(selectedFaces(), 0);
    // With no pick, Enter must add nothing and store no step.
    tool->onEnterPressed();
    EXPECT_EQ(mesh->vertices.size(), 4u);
    EXPECT_TRUE(newSteps().isEmpty());
}

TEST_F(ShellTest, RightDragChangesTheOffsetByTheIncrementPerPixel)
{
    start(addPlane());
    addQuad(Vec3());
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("shell_uniform"), true));
    // From here on this local hides the fixture's start(), which is therefore called above it.
    const float start = 0.02f;
    const float increment = 0.001f;
    const struct
    {
        const char* name;
        int dx;
    } cases[] = {{"rightwards thickens", 40}, {"leftwards goes negative", -100}};
    // The offset is set again for each case, as the drag before it changed it. The cases expect
    // 0.02 + 40 * 0.001 = 0.06 and 0.02 - 100 * 0.001 = -0.08; the second puts the copy at z =
    // +0.08, in front of the quad.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tool->setFloat(QStringLiteral("shell_increment"), increment);
        setOffset(start);
        clickAt(Vec3(kHalf, kHalf, 0.f));
        ASSERT_EQ(tool->pickedVertex, 2);
        drag(QPoint(200, 200), QPoint(200 + c.dx, 200), Qt::RightButton);
        const float expected = start + float(c.dx) * increment;
        EXPECT_NEAR(tool->offset, expected, 1e-5f);
        // The tool keeps the offset in world units while the control holds it converted, so both
        // are checked to have followed the drag.
        EXPECT_NEAR(tool->getFloat(QStringLiteral("shell_offset")), scene->fromWorld(expected, true), 1e-3f);
        for (const Vec3& p : tool->offsetPositions)
            EXPECT_NEAR(p.z, -expected, 1e-5f);
        // The right button does not hand over to another tool.
        EXPECT_EQ(manager->activeTool, tool);
    }
}

TEST_F(ShellTest, CtrlClickSetsTheOffsetToTheDistanceOfTheHit)
{
    start(addPlane());
    addQuad(Vec3());
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("shell_uniform"), true));
    clickAt(Vec3(kHalf, kHalf, 0.f));
    ASSERT_EQ(tool->pickedVertex, 2);
    const Vec3 target(kHalf + 0.06f, kHalf, 0.f);
    holdModifiers(Qt::ControlModifier);
    const QPoint at = screenOf(target);
    move(at.x(), at.y());
    // The target is 0.06 from the picked corner, but the cursor moves in whole pixels. The
    // expected distance is therefore measured to the point the scene really hit, read after the
    // move and before the press.
    const Vec3 hit = scene->cursorHitPosition;
    press(at.x(), at.y());
    release(at.x(), at.y());
    holdModifiers(Qt::NoModifier);
    const float expected = distance(mesh->vertices[2].position, hit);
    EXPECT_NEAR(tool->offset, expected, 1e-5f);
    EXPECT_NEAR(tool->getFloat(QStringLiteral("shell_offset")), scene->fromWorld(expected, true), 1e-3f);
    // Still the same pick, previewed at the new distance.
    EXPECT_EQ(tool->pickedVertex, 2);
    EXPECT_NEAR(tool->offsetPositions[0].z, -expected, 1e-5f);
}

TEST_F(ShellTest, UniformKeepsTheDistanceWhereSnappingFindsTheSlabsInside)
{
    const float thickness = 0.05f;
    QByteArray slab = gridText(16, 0.4f, 0.f, false, 1);
    // The lower grid faces down, so the two grids form the outer sides of a slab 0.05 thick.
    slab += gridText(16, 0.4f, -thickness, true, 1 + 17 * 17);
    start(addReferenceObj(QStringLiteral("slab.obj"), slab));
    addQuad(Vec3());
    // Deliberately short of the thickness: a uniform copy stops at -0.04 and a snapped one goes on
    // to -0.05, a gap far wider than the tolerance of 1e-4.
    const float d = 0.04f;
    const struct
    {
        const char* name;
        bool uniform;
        float z;
    } cases[] = {{"uniform", true, -d}, {"snapped onto the inner side", false, -thickness}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(setToolBool(tool, QStringLiteral("shell_uniform"), c.uniform));
        setOffset(d);
        clickAt(Vec3(kHalf, kHalf, 0.f));
        ASSERT_EQ(tool->offsetPositions.size(), 4u);
        for (const Vec3& p : tool->offsetPositions)
            EXPECT_NEAR(p.z, c.z, 1e-4f);
    }
    // Ctrl shows where the line along the picked vertex's normal meets the references.
    holdModifiers(Qt::ControlModifier);
    tool->onControlDown();
    holdModifiers(Qt::NoModifier);
    // One point on the slab's lower side is enough; other intersections may be in the list too.
    bool inner = false;
    for (const Vec3& p : tool->intersections)
        inner = inner || std::fabs(p.z + thickness) < 1e-4f;
    EXPECT_TRUE(inner);
}

TEST_F(ShellTest, SelectedVerticesAreCopiedAlongAndJoinedToTheirSources)
{
    start(addPlane());
    addQuad(Vec3());
    // Vertex 4 belongs to no edge or face, so it can get into the copy by its selection alone.
    mesh->addVertex(Vec3(0.3f, 0.3f, 0.f), kUp, false);
    mesh->vertices[4].selected = 1;
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("shell_uniform"), true));
    setOffset(0.05f);
    clickAt(Vec3(kHalf, kHalf, 0.f));
    ASSERT_EQ(tool->shellCopy.vertices.size(), 5u);
    EXPECT_EQ(tool->shellCopy.faces.size(), 1u);
    tool->onEnterPressed();
    // Five sources and five copies. The lone vertex 4 gets copy 4 + 5 = 9 and a single edge to it,
    // which closes no face, so the count stays at the box's 6.
    ASSERT_EQ(mesh->vertices.size(), 10u);
    EXPECT_EQ(mesh->faces.size(), 6u);
    // The lone vertex's copy lies behind it on a rung of its own.
    EXPECT_NEAR(mesh->vertices[9].position.z, -0.05f, 1e-5f);
    EXPECT_GE(mesh->isEdge(4, 9), 0);
}

TEST_F(ShellTest, SymmetrySelectsAndCopiesTheMirroredShell)
{
    start(addPlane());
    // The quads mirror each other in x = 0. The click lands on corner 2 of the first, (0.25,
    // 0.05), whose mirror image is corner 3 of the second, vertex 7.
    addQuad(Vec3(0.2f, 0.f, 0.f), 0.05f);
    addQuad(Vec3(-0.2f, 0.f, 0.f), 0.05f);
    scene->resetSymmetryPlanes();
    scene->symmetry = true;
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("shell_uniform"), true));
    clickAt(Vec3(0.25f, 0.05f, 0.f));
    EXPECT_NE(tool->symHighlightedVertex, -1);
    EXPECT_EQ(selectedFaces(), 2);
    EXPECT_EQ(tool->shellCopy.vertices.size(), 8u);
    EXPECT_EQ(tool->shellCopy.faces.size(), 2u);
    tool->onEnterPressed();
    // Two boxes of 8 vertices and 6 faces, stored as one step. No offset is set here, since the
    // test checks counts and not positions.
    EXPECT_EQ(mesh->vertices.size(), 16u);
    EXPECT_EQ(mesh->faces.size(), 12u);
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Create Shell")});
}

TEST_F(ShellTest, ResetsKeepOrDropTheFaceSelection)
{
    start(addPlane());
    addQuad(Vec3());
    const struct
    {
        const char* name;
        std::function<void()> act;
        // Faces still selected after the reset. The pick is dropped in every case; the selection
        // differs.
        int facesLeft;
    } cases[] = {
        {"Escape keeps the selection", [this] { tool->onEscapePressed(); }, 1},
        {"the reset button deselects", [this] { tool->onButton(QStringLiteral("shell_reset")); }, 0},
        {"a press off the reference deselects", [this] { click(5, 5); }, 0},
        {"an undo drops the pick", [this] {
             // The snapshot is taken with the face already selected and nothing changes before the
             // step is stored, so undoing it leaves the face selected while the tool lets go of
             // its pick.
             mesh->createUndoSnapshot();
             mesh->storeUndo(QStringLiteral("Other"));
             undoStack->undo();
         }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new pick, whether or not the one before left the face selected.
        clickAt(Vec3(kHalf, kHalf, 0.f));
        ASSERT_EQ(tool->pickedVertex, 2);
        ASSERT_EQ(selectedFaces(), 1);
        c.act();
        EXPECT_EQ(tool->pickedVertex, -1);
        EXPECT_TRUE(tool->shellCopy.vertices.empty());
        EXPECT_FALSE(tool->workMesh->valid);
        EXPECT_EQ(selectedFaces(), c.facesLeft);
        // Nothing left to create.
        tool->onEnterPressed();
        EXPECT_EQ(mesh->vertices.size(), 4u);
    }
}
