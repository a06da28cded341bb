// The slice tool driven by the mouse: a grid box mesh over a box reference cut by strokes across its front
// (front layer against every layer, inside the stroke against along the whole plane, the mirrored cut), single
// quads on a plane cut through opposite and adjacent sides, the strokes that store nothing, undo and the
// hand-over on the right button.
#include "ZpToolFixture.h"

#include "app/ZpInterface.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpExtensionManager.h"
#include "scene/ZpScene.h"
#include "tools/slice/ZpSlice.h"

#include <QUndoStack>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <tuple>

namespace {

constexpr float kHalf = 0.3f;

QByteArray boxObj(float h)
{
    QByteArray text;
    for (int i = 0; i < 8; ++i)
        text += "v " + QByteArray::number((i & 1) ? h : -h) + " " + QByteArray::number((i & 2) ? h : -h) + " "
                + QByteArray::number((i & 4) ? h : -h) + "\n";
    // Corner index + 1 = 1 + x + 2y + 4z; each side as two outward triangles.
    const int quads[6][4] = {{5, 6, 8, 7}, {2, 1, 3, 4}, {1, 5, 7, 3}, {6, 2, 4, 8}, {3, 7, 8, 4}, {1, 2, 6, 5}};
    for (const auto& q : quads) {
        text += "f " + QByteArray::number(q[0]) + " " + QByteArray::number(q[1]) + " " + QByteArray::number(q[2]) + "\n";
        text += "f " + QByteArray::number(q[0]) + " " + QByteArray::number(q[2]) + " " + QByteArray::number(q[3]) + "\n";
    }
    return text;
}

class SliceTest : public ZpToolTest
{
protected:
    void start()
    {
        tool = static_cast<ZpSlice*>(selectTool(QStringLiteral("Slice")));
        ASSERT_NE(tool, nullptr);
        scene->symmetry = false;
        undoStack->clear();
        newSteps();
        newLogLines();
    }

    // A box of n x n quads per side over the box reference, vertices shared along its edges.
    void buildBox(int n)
    {
        ASSERT_NE(addReferenceObj(QStringLiteral("box.obj"), boxObj(kHalf)), nullptr);
        addMesh(reference);
        std::map<std::tuple<int, int, int>, int> index;
        std::set<std::pair<int, int>> edges;
        const auto vertex = [&](int i, int j, int k) {
            const auto key = std::make_tuple(i, j, k);
            auto found = index.find(key);
            if (found != index.end())
                return found->second;
            const float s = 2.f * kHalf / float(n);
            const Vec3 p(-kHalf + s * float(i), -kHalf + s * float(j), -kHalf + s * float(k));
            Vec3 normal((i == 0 ? -1.f : i == n ? 1.f : 0.f), (j == 0 ? -1.f : j == n ? 1.f : 0.f),
                        (k == 0 ? -1.f : k == n ? 1.f : 0.f));
            normal = normal / std::sqrt(dot(normal, normal));
            const int v = int(mesh->vertices.size());
            mesh->addVertex(p, normal, false);
            index[key] = v;
            return v;
        };
        const auto edge = [&](int a, int b) {
            if (edges.insert({std::min(a, b), std::max(a, b)}).second)
                mesh->addEdge(a, b, true, false);
        };
        // Each side: the fixed axis at 0 or n, the grid over the other two.
        for (int axis = 0; axis < 3; ++axis)
            for (int side : {0, n})
                for (int u = 0; u <= n; ++u)
                    for (int w = 0; w <= n; ++w) {
                        const auto at = [&](int uu, int ww) {
                            int c[3];
                            c[axis] = side;
                            c[(axis + 1) % 3] = uu;
                            c[(axis + 2) % 3] = ww;
                            return vertex(c[0], c[1], c[2]);
                        };
                        if (u < n)
                            edge(at(u, w), at(u + 1, w));
                        if (w < n)
                            edge(at(u, w), at(u, w + 1));
                    }
        mesh->updateFaces(false);
        mesh->generateRenderData();
        ASSERT_EQ(mesh->faces.size(), size_t(6 * n * n));
    }

    // A square quad of half size `h` about the origin on the plane reference.
    void buildQuad(float h)
    {
        ASSERT_NE(addPlane(), nullptr);
        addMesh(reference);
        mesh->addVertex(Vec3(-h, -h, 0.f), Vec3(0, 0, 1), false);
        mesh->addVertex(Vec3(h, -h, 0.f), Vec3(0, 0, 1), false);
        mesh->addVertex(Vec3(h, h, 0.f), Vec3(0, 0, 1), false);
        mesh->addVertex(Vec3(-h, h, 0.f), Vec3(0, 0, 1), false);
        for (int i = 0; i < 4; ++i)
            mesh->addEdge(i, (i + 1) % 4, true, false);
        mesh->updateFaces(false);
        mesh->generateRenderData();
        ASSERT_EQ(mesh->faces.size(), 1u);
    }

    void stroke(const Vec3& from, const Vec3& to) { drag(screenOf(from), screenOf(to)); }

    // The step a stroke stored on top of the stack's current index (undone steps above it are replaced).
    QString strokeStep(const Vec3& from, const Vec3& to)
    {
        const int before = undoStack->index();
        stroke(from, to);
        return undoStack->index() == before + 1 ? undoStack->text(before) : QString();
    }

    int faceCount(int corners) const
    {
        int n = 0;
        for (const ZpMeshFace& f : mesh->faces)
            n += f.nv == corners;
        return n;
    }

    ZpSlice* tool = nullptr;
};

// Front-only against every layer, inside the stroke against the whole plane. The stroke runs down the front at
// x = 0.075 (the middle of a column of the 4 x 4 grid) from y = -0.2 to 0.2, so inside it the plane crosses the
// three inner rows' edges on the front and on the back, and along the whole plane the full ring round the box.
TEST_F(SliceTest, LayersAndExtent)
{
    buildBox(4);
    start();
    struct Case
    {
        bool deep;
        bool extended;
        int front; // new vertices on the front side (z = +0.3)
        int back;  // new vertices on the back side (z = -0.3)
        int all;
    };
    const Case cases[] = {
        {false, false, 3, 0, 3},
        {true, false, 3, 3, 6},
        {true, true, 5, 5, 16},
    };
    const size_t vertices = mesh->vertices.size();
    const size_t faces = mesh->faces.size();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "deep " << c.deep << " extended " << c.extended);
        ASSERT_TRUE(setToolBool(tool, QStringLiteral("slice_deep"), c.deep));
        ASSERT_TRUE(setToolBool(tool, QStringLiteral("slice_extended"), c.extended));
        EXPECT_EQ(strokeStep(Vec3(0.075f, -0.2f, kHalf), Vec3(0.075f, 0.2f, kHalf)), QStringLiteral("Slice Geometry"));
        int front = 0, back = 0;
        for (size_t v = vertices; v < mesh->vertices.size(); ++v) {
            const ZpMeshVertex& p = mesh->vertices[v];
            EXPECT_EQ(p.mark, 1);
            // On the reference, on the cut.
            EXPECT_NEAR(std::max({std::fabs(p.position.x), std::fabs(p.position.y), std::fabs(p.position.z)}),
                        kHalf, 1e-3f);
            front += std::fabs(p.position.z - kHalf) < 1e-3f;
            back += std::fabs(p.position.z + kHalf) < 1e-3f;
        }
        EXPECT_EQ(int(mesh->vertices.size() - vertices), c.all);
        EXPECT_EQ(front, c.front);
        EXPECT_EQ(back, c.back);
        // Every face crossed twice became two quads; inside the stroke, the face beyond each end of the cut is
        // crossed once and left open (its edge now has a vertex in the middle).
        const int layers = c.extended ? 0 : (c.deep ? 2 : 1);
        EXPECT_EQ(faceCount(4), int(faces) + c.all - 3 * layers);
        undoStack->undo();
        EXPECT_EQ(mesh->vertices.size(), vertices);
        EXPECT_EQ(mesh->faces.size(), faces);
        EXPECT_EQ(faceCount(4), int(faces));
    }
}

// With symmetry on the x plane, the mirrored plane cuts the other half of the front in the same step; its new
// vertices carry mark 2 and land on the mirrored section.
TEST_F(SliceTest, MirroredCut)
{
    buildBox(4);
    start();
    scene->resetSymmetryPlanes();
    scene->symmetry = true;
    const size_t vertices = mesh->vertices.size();
    stroke(Vec3(0.075f, -0.2f, kHalf), Vec3(0.075f, 0.2f, kHalf));
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Slice Geometry")});
    ASSERT_EQ(mesh->vertices.size(), vertices + 6);
    int marks[3] = {0, 0, 0};
    for (size_t v = vertices; v < mesh->vertices.size(); ++v) {
        const ZpMeshVertex& p = mesh->vertices[v];
        ASSERT_TRUE(p.mark == 1 || p.mark == 2);
        ++marks[p.mark];
        EXPECT_NEAR(p.position.z, kHalf, 1e-3f);
        EXPECT_NEAR(p.position.x, p.mark == 1 ? 0.075f : -0.075f, 0.01f);
    }
    EXPECT_EQ(marks[1], 3);
    EXPECT_EQ(marks[2], 3);
}

// A quad cut through opposite sides gives two quads; through adjacent sides a triangle and a five-sided hole,
// which the force-faces option closes with a triangle and a quad.
TEST_F(SliceTest, QuadSplits)
{
    buildQuad(0.1f);
    start();
    struct Case
    {
        const char* name;
        Vec3 from, to;
        bool forceFaces;
        int triangles, quads;
    };
    const Case cases[] = {
        {"opposite", Vec3(0.02f, -0.2f, 0.f), Vec3(0.02f, 0.2f, 0.f), false, 0, 2},
        {"adjacent", Vec3(0.0f, 0.15f, 0.f), Vec3(0.15f, 0.0f, 0.f), false, 1, 0},
        {"adjacent forced", Vec3(0.0f, 0.15f, 0.f), Vec3(0.15f, 0.0f, 0.f), true, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(setToolBool(tool, QStringLiteral("slice_forceFaces"), c.forceFaces));
        EXPECT_EQ(strokeStep(c.from, c.to), QStringLiteral("Slice Geometry"));
        EXPECT_EQ(mesh->vertices.size(), 6u);
        EXPECT_EQ(faceCount(3), c.triangles);
        EXPECT_EQ(faceCount(4), c.quads);
        undoStack->undo();
        ASSERT_EQ(mesh->faces.size(), 1u);
    }
}

// A triangle crossed through two sides gives a triangle and a quad, the new vertices on the reference.
TEST_F(SliceTest, TriangleSplit)
{
    ASSERT_NE(addPlane(), nullptr);
    addMesh(reference);
    mesh->addVertex(Vec3(-0.1f, -0.1f, 0.f), Vec3(0, 0, 1), false);
    mesh->addVertex(Vec3(0.1f, -0.1f, 0.f), Vec3(0, 0, 1), false);
    mesh->addVertex(Vec3(0.f, 0.1f, 0.f), Vec3(0, 0, 1), false);
    for (int i = 0; i < 3; ++i)
        mesh->addEdge(i, (i + 1) % 3, true, false);
    mesh->updateFaces(false);
    mesh->generateRenderData();
    ASSERT_EQ(faceCount(3), 1);
    start();
    EXPECT_EQ(strokeStep(Vec3(0.03f, -0.2f, 0.f), Vec3(0.03f, 0.2f, 0.f)), QStringLiteral("Slice Geometry"));
    ASSERT_EQ(mesh->vertices.size(), 5u);
    EXPECT_EQ(faceCount(3), 1);
    EXPECT_EQ(faceCount(4), 1);
    for (size_t v = 3; v < 5; ++v)
        EXPECT_NEAR(mesh->vertices[v].position.z, 0.f, 1e-4f);
}

// Strokes that store nothing: one that comes back to its first pixel, one that crosses no edge, and a press and
// release without a move.
TEST_F(SliceTest, StrokesWithoutCut)
{
    buildQuad(0.1f);
    start();
    const QPoint p = screenOf(Vec3(0.f, 0.f, 0.f));
    drag(p, p);
    EXPECT_TRUE(newLogLines().join('\n').contains(QStringLiteral("Overlapping points!")));
    stroke(Vec3(0.2f, -0.3f, 0.f), Vec3(0.3f, 0.3f, 0.f));
    click(p.x(), p.y());
    click(p.x() + 10, p.y());
    EXPECT_TRUE(newSteps().isEmpty());
    EXPECT_EQ(mesh->vertices.size(), 4u);
    EXPECT_EQ(mesh->faces.size(), 1u);
}

TEST_F(SliceTest, RightReleaseSwitchesToEditUnlessNavigating)
{
    buildQuad(0.1f);
    start();
    interface->navigating = true;
    click(100, 100, Qt::RightButton);
    EXPECT_EQ(manager->activeTool->name, QStringLiteral("Slice"));
    interface->navigating = false;
    click(100, 100, Qt::RightButton);
    EXPECT_EQ(manager->activeTool->name, QStringLiteral("SimpleEdit"));
}

} // namespace
