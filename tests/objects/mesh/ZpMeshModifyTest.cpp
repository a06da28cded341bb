// The modify feature's commands on small meshes: each as one undo step that restores the arrays exactly, none
// when nothing changed; the symmetry commands across the x plane; welding by distance; grabbing, bridging,
// spinning, connecting and deleting edges; the panel's buttons reaching the feature through the mesh.
#include "ZpMeshFixture.h"
#include "app/ZpInterface.h"

#include "geometry/ZpGeometry.h"
#include "kernel/ZpFnv.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/undo/ZpMeshUndo.h"
#include "objects/mesh/objectfeatures/ZpMeshModify.h"
#include "scene/ZpScene.h"

#include <QUndoStack>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <tuple>

#include <gtest/gtest.h>

namespace {

class MeshModify : public ZpMeshTest
{
protected:
    void SetUp() override
    {
        ZpMeshTest::SetUp();
        scene->resetSymmetryPlanes();
    }
    ZpMeshModify* feature(ZpMesh* mesh)
    {
        for (ZpObjectFeature* f : mesh->features)
            if (f->className == QLatin1String("ZpMeshModify"))
                return static_cast<ZpMeshModify*>(f);
        auto* modify = new ZpMeshModify(QStringLiteral("modify"), connection, mesh);
        mesh->addObjectFeature(modify);
        return modify;
    }
    // Presses the button through the mesh; checks that a step was stored exactly when `stored`, and that undo
    // brings back the arrays as they were.
    void press(ZpMesh* mesh, const QString& button, bool stored, const QString& text = QString())
    {
        feature(mesh);
        const auto v0 = mesh->vertices;
        const auto e0 = mesh->edges;
        const auto f0 = mesh->faces;
        const int steps = undoStack->count();
        mesh->onButtonBroadCast(button);
        ASSERT_EQ(undoStack->count(), steps + (stored ? 1 : 0)) << qPrintable(button);
        if (!stored)
            return;
        if (!text.isEmpty())
            EXPECT_EQ(undoStack->text(undoStack->count() - 1), text);
        const auto v1 = mesh->vertices;
        const auto e1 = mesh->edges;
        const auto f1 = mesh->faces;
        undoStack->undo();
        EXPECT_EQ(mesh->vertices.size(), v0.size());
        EXPECT_EQ(mesh->edges.size(), e0.size());
        EXPECT_EQ(mesh->faces.size(), f0.size());
        EXPECT_TRUE(mesh->edges == e0);
        EXPECT_TRUE(mesh->faces == f0);
        undoStack->redo();
        EXPECT_TRUE(mesh->edges == e1);
        EXPECT_TRUE(mesh->faces == f1);
        EXPECT_EQ(mesh->vertices.size(), v1.size());
    }
    static int countNear(const ZpMesh* mesh, const Vec3& p)
    {
        int n = 0;
        for (const ZpMeshVertex& v : mesh->vertices) {
            const Vec3 d = v.position - p;
            n += dot(d, d) < 1e-8f ? 1 : 0;
        }
        return n;
    }
    static int quads(const ZpMesh* mesh)
    {
        return int(std::count_if(mesh->faces.begin(), mesh->faces.end(), [](const ZpMeshFace& f) { return f.nv == 4; }));
    }
    static int triangles(const ZpMesh* mesh)
    {
        return int(std::count_if(mesh->faces.begin(), mesh->faces.end(), [](const ZpMeshFace& f) { return f.nv == 3; }));
    }
    // A quad x in [1, 2], y in [0, 1]: the right half of a mirrored mesh.
    ZpMesh* halfQuad() { return build({{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}); }
};

} // namespace

TEST_F(MeshModify, SymmetryCreateFromAFaceMakesTheMirroredFace)
{
    ZpMesh* mesh = halfQuad();
    ASSERT_EQ(mesh->faces.size(), 1u);
    mesh->faces[0].selected = 1;
    press(mesh, "modify_symmetryCreate", true, "Symmetry Create");
    EXPECT_EQ(mesh->vertices.size(), 8u);
    EXPECT_EQ(mesh->faces.size(), 2u);
    EXPECT_EQ(countNear(mesh, Vec3(-2, 1, 0)), 1);
    EXPECT_EQ(mesh->checkInvariants(false), QString());
}

TEST_F(MeshModify, SymmetryCreateOfBareVerticesAddsCopiesWithoutEdges)
{
    ZpMesh* mesh = build({{1, 0, 0}, {0, 2, 0}, {3, 0, 0}}, {});
    mesh->vertices[0].selected = 1;
    mesh->vertices[1].selected = 1;
    press(mesh, "modify_symmetryCreate", true);
    EXPECT_EQ(mesh->vertices.size(), 5u);
    EXPECT_EQ(mesh->edges.size(), 0u);
    EXPECT_EQ(countNear(mesh, Vec3(-1, 0, 0)), 1);
    // On the plane: duplicated in place, not shared.
    EXPECT_EQ(countNear(mesh, Vec3(0, 2, 0)), 2);
    // Nothing selected: no copy, no step.
    for (ZpMeshVertex& v : mesh->vertices)
        v.selected = 0;
    press(mesh, "modify_symmetryCreate", false);
}

TEST_F(MeshModify, SymmetryFlipWithNothingSelectedFlipsTheWholeMesh)
{
    ZpMesh* mesh = halfQuad();
    press(mesh, "modify_symmetryFlip", true, "Symmetry Flip");
    EXPECT_EQ(countNear(mesh, Vec3(-2, 1, 0)), 1);
    EXPECT_EQ(countNear(mesh, Vec3(2, 1, 0)), 0);
    EXPECT_EQ(mesh->faces.size(), 1u);
    EXPECT_TRUE(newLogLines().join('\n').contains("Symmetry flip 0"));
}

TEST_F(MeshModify, SymmetryAdjustMovesPartnersAndStoresEvenWithoutOne)
{
    const float t = scene->getSymmetryTolerance();
    ZpMesh* mesh = build({{1, 0, 0}, {-1.f - t * 0.5f, 0, 0}, {5, 5, 0}, {t * 0.25f, 3, 0}}, {});
    mesh->vertices[0].selected = 1;
    press(mesh, "modify_symmetryAdjust", true, "Symmetry Adjust");
    EXPECT_FLOAT_EQ(mesh->vertices[1].position.x, -1.0f);
    // No vertex near the mirror of (5, 5): still a step.
    for (ZpMeshVertex& v : mesh->vertices)
        v.selected = 0;
    mesh->vertices[2].selected = 1;
    const Vec3 before = mesh->vertices[2].position;
    press(mesh, "modify_symmetryAdjust", true);
    EXPECT_EQ(mesh->vertices[2].position, before);
    // Its own partner: a vertex within the tolerance of its mirror image jumps to it.
    mesh->vertices[2].selected = 0;
    mesh->vertices[3].selected = 1;
    press(mesh, "modify_symmetryAdjust", true);
    EXPECT_FLOAT_EQ(mesh->vertices[3].position.x, -t * 0.25f);
    EXPECT_TRUE(newLogLines().join('\n').contains("Found 1 symmetrical vertices"));
}

TEST_F(MeshModify, SymmetryDeleteRemovesMirrorImagesNotTheSelection)
{
    ZpMesh* mesh = halfQuad();
    mesh->faces[0].selected = 1;
    feature(mesh)->symmetryCreate(false);
    ASSERT_EQ(mesh->faces.size(), 2u);
    for (ZpMeshVertex& v : mesh->vertices)
        v.selected = 0;
    for (ZpMeshFace& f : mesh->faces)
        f.selected = 0;
    // The original face with its sides and corners.
    mesh->faces[0].selected = 1;
    for (int k = 0; k < 4; ++k) {
        mesh->vertices[size_t(k)].selected = 1;
        mesh->edges[size_t(mesh->isEdge(k, (k + 1) % 4))].selected = 1;
    }
    press(mesh, "modify_symmetryDelete", true, "Symmetry Delete");
    EXPECT_EQ(mesh->faces.size(), 1u);
    EXPECT_EQ(mesh->vertices.size(), 4u);
    EXPECT_EQ(countNear(mesh, Vec3(2, 1, 0)), 1);

    // A straddling face is not its own partner; a selected vertex on the plane is.
    ZpMesh* straddle = build({{-1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 1, 0}, {0, 5, 0}}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}});
    straddle->faces[0].selected = 1;
    straddle->vertices[4].selected = 1;
    press(straddle, "modify_symmetryDelete", true);
    EXPECT_EQ(straddle->faces.size(), 1u);
    EXPECT_EQ(straddle->vertices.size(), 4u);

    // Every selected face logs its partner on a line of its own, in face order.
    ZpMesh* pair = halfQuad();
    pair->faces[0].selected = 1;
    feature(pair)->symmetryCreate(false);
    ASSERT_EQ(pair->faces.size(), 2u);
    pair->faces[1].selected = 1;
    newLogLines();
    press(pair, "modify_symmetryDelete", true);
    const QStringList lines = newLogLines();
    const int first = int(lines.indexOf(QStringLiteral("Closest Face 0 1 ")));
    ASSERT_GE(first, 0) << lines.join('\n').toStdString();
    ASSERT_LT(first + 1, lines.size());
    EXPECT_EQ(lines[first + 1].toStdString(), "Closest Face 1 0 ");
    EXPECT_TRUE(pair->faces.empty());
}

namespace {

// A cube's surface grid pushed onto the unit sphere (n x n quads per side, a ring of vertices on x = 0), with
// `leftOnly` only the faces and vertices at x <= 0; every third vertex right of the plane moved by `shake` along
// y; then everything at x <= 0 selected.
void buildSelectedSphere(ZpMesh* mesh, int n, bool leftOnly, float shake)
{
    std::map<std::tuple<int, int, int>, int> index;
    std::vector<Vec3> positions;
    auto vertexAt = [&](int i, int j, int k) {
        const auto key = std::make_tuple(i, j, k);
        const auto found = index.find(key);
        if (found != index.end())
            return found->second;
        Vec3 p(2.f * float(i) / float(n) - 1.f, 2.f * float(j) / float(n) - 1.f, 2.f * float(k) / float(n) - 1.f);
        p = p / std::sqrt(dot(p, p));
        if (2 * i == n)
            p.x = 0.f;
        positions.push_back(p);
        index.emplace(key, int(positions.size()) - 1);
        return int(positions.size()) - 1;
    };
    std::vector<std::array<int, 4>> quads;
    for (int s = 0; s < n; ++s)
        for (int t = 0; t < n; ++t)
            for (int side : {0, n}) {
                const bool flip = side == 0;
                auto face = [&](int a, int b, int c, int d) {
                    quads.push_back(flip ? std::array<int, 4>{a, d, c, b} : std::array<int, 4>{a, b, c, d});
                };
                face(vertexAt(side, s, t), vertexAt(side, s + 1, t), vertexAt(side, s + 1, t + 1), vertexAt(side, s, t + 1));
                face(vertexAt(s, side, t), vertexAt(s, side, t + 1), vertexAt(s + 1, side, t + 1), vertexAt(s + 1, side, t));
                face(vertexAt(s, t, side), vertexAt(s + 1, t, side), vertexAt(s + 1, t + 1, side), vertexAt(s, t + 1, side));
            }
    std::vector<int> renumber(positions.size(), -1);
    for (const auto& q : quads) {
        bool keep = true;
        for (int v : q)
            keep = keep && (!leftOnly || positions[size_t(v)].x <= 0.f);
        if (!keep)
            continue;
        for (int v : q)
            if (renumber[size_t(v)] < 0) {
                mesh->addVertex(positions[size_t(v)], positions[size_t(v)], false);
                renumber[size_t(v)] = int(mesh->vertices.size()) - 1;
            }
        mesh->addFaceBlind(4, renumber[size_t(q[0])], renumber[size_t(q[1])], renumber[size_t(q[2])], renumber[size_t(q[3])]);
    }
    for (size_t v = 0; v < mesh->vertices.size(); v += 3)
        if (mesh->vertices[v].position.x > 0.f)
            mesh->vertices[v].position.y += (v % 2 ? 0.4f : 1.6f) * shake;
    mesh->buildEdges();
    mesh->buildNormals();
    mesh->calcBorders(false);
    for (ZpMeshVertex& v : mesh->vertices)
        v.selected = v.position.x <= 0.f ? 1 : 0;
    for (ZpMeshEdge& e : mesh->edges)
        e.selected = mesh->vertices[size_t(e.v1)].selected && mesh->vertices[size_t(e.v2)].selected ? 1 : 0;
    for (ZpMeshFace& f : mesh->faces) {
        f.selected = 1;
        for (int k = 0; k < 4; ++k)
            f.selected = f.selected && mesh->vertices[size_t(f.corners()[k])].selected ? 1 : 0;
    }
    // Settled as a session leaves it: the render data (and the normals it writes) up to date.
    mesh->generateRenderData();
}

// A digest of the arrays: every index, flag and set exactly, every float to a ten-thousandth.
uint64_t meshDigest(const ZpMesh* mesh)
{
    ZpFnv h;
    // Byte by byte from the lowest, whatever the machine's byte order.
    const auto add = [&h](int64_t value) {
        for (int b = 0; b < 8; ++b) {
            const auto byte = static_cast<unsigned char>(uint64_t(value) >> (8 * b));
            h.add(&byte, 1);
        }
    };
    const auto addVec = [&](const Vec3& v) {
        for (float c : {v.x, v.y, v.z})
            add(int64_t(std::llround(double(c) * 1.0e4)));
    };
    for (const ZpMeshVertex& v : mesh->vertices.plain()) {
        addVec(v.position);
        addVec(v.normal);
        add(v.selected);
        add(v.mark);
        add(v.border);
        add(v.needsFaceUpdate);
        for (int f : v.faces)
            add(f);
        add(-1);
        for (int e : v.edges)
            add(e);
        add(-2);
    }
    for (const ZpMeshEdge& e : mesh->edges.plain()) {
        for (int x : {e.v1, e.v2, e.selected, e.mark, int(e.border)})
            add(x);
        for (int f : e.faces)
            add(f);
        add(-3);
    }
    for (const ZpMeshFace& f : mesh->faces.plain()) {
        for (int x : {f.nv, f.mark, f.selected, f.v1, f.v2, f.v3, f.v4, f.uv1, f.uv2, f.uv3, f.uv4, f.e1, f.e2, f.e3, f.e4})
            add(x);
        addVec(f.normal);
        addVec(f.center);
    }
    return h.value;
}

} // namespace

// The symmetry commands on a sphere of 1,536 quads with its left half selected (a batch large enough for the face
// finder's compact walk and the partner lookups), and of 9,600 quads (enough partners for the lookup to be asked
// side by side): the arrays afterwards digested and compared with the digests the commands gave when each copy,
// refresh and partner was searched one at a time.
TEST_F(MeshModify, SymmetryCommandsOnAHalfSelectedSphereGiveTheRecordedArrays)
{
    struct Case
    {
        const char* name;
        const char* button;
        bool leftOnly;
        uint64_t digest;
        int divisions;
    };
    const Case cases[] = {
        {"create over the other half", "modify_symmetryCreate", false, 0x98a78636b2dc9151ull, 16},
        {"create from a half", "modify_symmetryCreate", true, 0x3786eee735b21a14ull, 16},
        {"adjust", "modify_symmetryAdjust", false, 0x81fe56da12806088ull, 16},
        {"flip", "modify_symmetryFlip", false, 0x34edd981984b63faull, 16},
        {"delete", "modify_symmetryDelete", false, 0xaff723079fc96768ull, 16},
        {"adjust, large", "modify_symmetryAdjust", false, 0x5af3908e92968606ull, 40},
        {"delete, large", "modify_symmetryDelete", false, 0x20521cba86845ea8ull, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZpMesh* mesh = newMesh(QString::fromLatin1(c.name));
        // The right half shaken off its mirror images (within the tolerance for some) for adjust to move.
        buildSelectedSphere(mesh, c.divisions, c.leftOnly, scene->getSymmetryTolerance());
        mesh->setBool(QStringLiteral("modify_symmetryConformAfter"), false);
        press(mesh, QString::fromLatin1(c.button), true);
        EXPECT_EQ(mesh->checkInvariants(false), QString());
        EXPECT_EQ(meshDigest(mesh), c.digest);
    }
}

// Symmetry flip clears the marks an earlier command left on vertices, edges and faces: the arrays end as on the
// same mesh without them (the recorded digest above).
TEST_F(MeshModify, SymmetryFlipClearsTheMarksLeftBefore)
{
    ZpMesh* mesh = newMesh(QStringLiteral("marked"));
    buildSelectedSphere(mesh, 16, false, scene->getSymmetryTolerance());
    mesh->setBool(QStringLiteral("modify_symmetryConformAfter"), false);
    for (size_t v = 0; v < mesh->vertices.size(); v += 5)
        mesh->vertices[v].mark = 1 + int(v % 3);
    for (size_t e = 1; e < mesh->edges.size(); e += 7)
        mesh->edges[e].mark = 1 + int(e % 2);
    for (size_t f = 2; f < mesh->faces.size(); f += 3)
        mesh->faces[f].mark = 1;
    press(mesh, QStringLiteral("modify_symmetryFlip"), true);
    for (const ZpMeshEdge& e : mesh->edges.plain())
        ASSERT_EQ(e.mark, 0);
    for (const ZpMeshFace& f : mesh->faces.plain())
        ASSERT_EQ(f.mark, 0);
    EXPECT_EQ(mesh->checkInvariants(false), QString());
    EXPECT_EQ(meshDigest(mesh), 0x34edd981984b63faull);
}

TEST_F(MeshModify, MoveToSymmetryPlaneLandsExactlyOnIt)
{
    ZpMesh* mesh = halfQuad();
    mesh->vertices[0].selected = 1;
    press(mesh, "modify_symmetryZero", true, "Move To Symmetry Plane");
    EXPECT_EQ(mesh->vertices[0].position.x, 0.0f);
    mesh->vertices[0].selected = 0;
    press(mesh, "modify_symmetryZero", false);
}

TEST_F(MeshModify, SplitBySymmetryPlane)
{
    struct Case
    {
        const char* name;
        std::vector<Vec3> positions;
        std::vector<std::pair<int, int>> edges;
        bool forceFaces;
        size_t vertices;
        int quads;
        int triangles;
    };
    const std::vector<Case> cases = {
        {"quad through opposite edges", {{-1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 1, 0}}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, false, 6, 2, 0},
        {"triangle", {{-1, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}}, {{0, 1}, {1, 2}, {2, 0}}, false, 5, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZpMesh* mesh = build(c.positions, c.edges);
        mesh->setBool("modify_splitBySymmetryPlaneForceFaces", c.forceFaces);
        press(mesh, "modify_splitBySymmetryPlane", true, "Split By Symmetry Plane");
        EXPECT_EQ(mesh->vertices.size(), c.vertices);
        EXPECT_EQ(quads(mesh), c.quads);
        EXPECT_EQ(triangles(mesh), c.triangles);
        EXPECT_EQ(mesh->checkInvariants(false), QString());
    }
}

TEST_F(MeshModify, SplitOfAQuadWithACornerCutOffFormsFacesOnlyWhenForced)
{
    // The plane x = 0 cuts the corner (-1, 0): a triangle, and a pentagon that only the forced diagonal fills.
    const std::vector<Vec3> kite = {{-1, 0, 0}, {1, -2, 0}, {3, 0, 0}, {1, 2, 0}};
    const std::vector<std::pair<int, int>> sides = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
    for (bool force : {false, true}) {
        SCOPED_TRACE(force);
        ZpMesh* mesh = build(kite, sides);
        mesh->setBool("modify_splitBySymmetryPlaneForceFaces", force);
        press(mesh, "modify_splitBySymmetryPlane", true);
        EXPECT_EQ(mesh->vertices.size(), 6u);
        EXPECT_EQ(triangles(mesh), force ? 2 : 1);
        EXPECT_EQ(quads(mesh), force ? 1 : 0);
    }
    // An end exactly on the plane counts as a crossing with a new vertex on that end.
    ZpMesh* touching = build({{0, 0, 0}, {1, 0, 0}}, {{0, 1}});
    press(touching, "modify_splitBySymmetryPlane", true);
    EXPECT_EQ(countNear(touching, Vec3(0, 0, 0)), 2);
    // Nothing crossed: no step.
    ZpMesh* away = halfQuad();
    press(away, "modify_splitBySymmetryPlane", false);
}

TEST_F(MeshModify, WeldByDistance)
{
    struct Case
    {
        const char* name;
        std::vector<Vec3> positions;
        float tolerance; // display units; the bound is compared with squared distances
        size_t left;
    };
    const float scale = scene->toWorld(1.0f, false);
    const std::vector<Case> cases = {
        {"0.1 apart, bound 0.02", {{0, 0, 0}, {0.1f, 0, 0}}, 0.02f / scale, 1},
        {"0.1 apart, bound 0.005", {{0, 0, 0}, {0.1f, 0, 0}}, 0.005f / scale, 2},
        {"three close: the first goes into the farther", {{0, 0, 0}, {0.01f, 0, 0}, {0.02f, 0, 0}}, 1.0f / scale, 2},
        {"tolerance 0 has no bound", {{0, 0, 0}, {5, 0, 0}, {9, 0, 0}}, 0.0f, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZpMesh* mesh = build(c.positions, {});
        for (ZpMeshVertex& v : mesh->vertices)
            v.selected = 1;
        mesh->setFloat("modify_weldTolerance", c.tolerance);
        press(mesh, "modify_weldVertices", c.left < c.positions.size(), "Weld Vertices");
        EXPECT_EQ(mesh->vertices.size(), c.left);
    }
    // The farthest partner: of three, the first is welded into the last, which takes over its edge.
    ZpMesh* three = build({{0, 0, 0}, {0.01f, 0, 0}, {0.02f, 0, 0}, {0, 5, 0}}, {{0, 3}});
    for (int k = 0; k < 3; ++k)
        three->vertices[size_t(k)].selected = 1;
    three->setFloat("modify_weldTolerance", 1.0f / scale);
    feature(three)->weldVertices();
    ASSERT_EQ(three->vertices.size(), 3u);
    EXPECT_GE(three->isEdge(three->findClosestVertex(Vec3(0.02f, 0, 0)), three->findClosestVertex(Vec3(0, 5, 0))), 0);
    EXPECT_EQ(countNear(three, Vec3(0.01f, 0, 0)), 1);
}

// The default weld reaches a quarter of the selection's mean edge length: the slit a seam leaves between two
// halves of unit quads closes below that and stays open above it, whatever the absolute setting says.
TEST_F(MeshModify, RelativeWeldClosesASeamWithinAQuarterOfTheMeanEdge)
{
    struct Case
    {
        float gap;  // between the two halves' seam columns
        bool welded;
    };
    for (const Case& c : {Case{0.2f, true}, Case{0.3f, false}}) {
        SCOPED_TRACE(c.gap);
        // Two halves of 2 x 2 unit quads, x in [-2, -gap/2] and [gap/2, 2], rows y = 0, 1, 2.
        const float xs[6] = {-2.f, -1.f, -c.gap / 2.f, c.gap / 2.f, 1.f, 2.f};
        std::vector<Vec3> positions;
        for (int y = 0; y < 3; ++y)
            for (float x : xs)
                positions.push_back(Vec3(x, float(y), 0.f));
        std::vector<std::pair<int, int>> edges;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6; ++x) {
                if (x != 2 && x != 5)
                    edges.push_back({y * 6 + x, y * 6 + x + 1});
                if (y < 2)
                    edges.push_back({y * 6 + x, (y + 1) * 6 + x});
            }
        ZpMesh* mesh = build(positions, edges);
        ASSERT_EQ(mesh->faces.size(), 8u);
        for (ZpMeshVertex& v : mesh->vertices)
            v.selected = 1;
        mesh->setBool("modify_weldRelative", true);
        // An absolute setting that would reach across every quad: unused.
        mesh->setFloat("modify_weldTolerance", 0.0f);
        interface->lastNotice.clear();
        press(mesh, "modify_weldVertices", c.welded, "Weld Vertices");
        EXPECT_EQ(mesh->vertices.size(), c.welded ? 15u : 18u);
        // A seam left open says so in the status bar, with the reach used; a weld says nothing.
        EXPECT_EQ(interface->lastNotice.startsWith(QLatin1String("Weld Vertices: no two selected vertices")), !c.welded)
            << interface->lastNotice.toStdString();
        EXPECT_EQ(mesh->faces.size(), 8u);
        EXPECT_EQ(quads(mesh), 8);
        EXPECT_EQ(mesh->checkInvariants(false), QString());
    }
}

// Two corners of one face are never welded, however near they are and whatever the tolerance: a sliver quad keeps
// its four corners, while a loose pair beside it is welded.
TEST_F(MeshModify, WeldNeverJoinsTwoCornersOfOneFace)
{
    for (const bool relative : {true, false}) {
        SCOPED_TRACE(relative);
        ZpMesh* mesh = build({{0, 0, 0}, {1, 0, 0}, {1, 0.05f, 0}, {0, 0.05f, 0}, {2, 2, 0}, {2.01f, 2, 0}},
                             {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}});
        ASSERT_EQ(mesh->faces.size(), 1u);
        for (ZpMeshVertex& v : mesh->vertices)
            v.selected = 1;
        mesh->setBool("modify_weldRelative", relative);
        // Squared distances up to 0.01: the corners 0.05 apart are in reach.
        mesh->setFloat("modify_weldTolerance", 0.01f);
        press(mesh, "modify_weldVertices", true, "Weld Vertices");
        EXPECT_EQ(mesh->faces.size(), 1u);
        EXPECT_EQ(quads(mesh), 1);
        // The loose pair (an edge, no face) became one vertex; the quad's corners are all there.
        EXPECT_EQ(mesh->vertices.size(), 5u);
        EXPECT_EQ(mesh->checkInvariants(false), QString());
    }
}

// A weld resets the pairing words of every vertex; where they stand from the weld before, it writes none of them
// and its step holds the records around the weld, not the mesh.
TEST_F(MeshModify, AWeldAfterAnotherHoldsTheRecordsAroundItNotTheMesh)
{
    ZpMesh* mesh = grid(40);
    feature(mesh);
    mesh->setFloat("modify_weldTolerance", 0.0001f);
    const auto weldCopyOf = [&](size_t v) {
        for (ZpMeshVertex& vertex : mesh->vertices)
            if (vertex.selected)
                vertex.selected = 0;
        const Vec3 at = mesh->vertices[v].position;
        mesh->vertices[v].selected = 1;
        mesh->addVertex(at, Vec3(0, 0, 1), false);
        mesh->vertices[mesh->vertices.size() - 1].selected = 1;
        const int steps = undoStack->count();
        mesh->createUndoSnapshot();
        mesh->onButtonBroadCast(QStringLiteral("modify_weldVertices"));
        EXPECT_EQ(undoStack->count(), steps + 1);
        return static_cast<const ZpMeshUndoCommand*>(undoStack->command(undoStack->count() - 1))->memoryBytes;
    };
    const size_t count = mesh->vertices.size();
    weldCopyOf(count - 1);
    EXPECT_EQ(mesh->vertices.size(), count);
    const size_t second = weldCopyOf(count - 2);
    EXPECT_EQ(mesh->vertices.size(), count);
    const size_t wholeBytes = mesh->vertices.size() * sizeof(ZpMeshVertex);
    EXPECT_LT(second * 4, wholeBytes) << second;
    undoStack->undo();
    EXPECT_EQ(mesh->vertices.size(), count + 1);
    EXPECT_EQ(mesh->checkInvariants(false), QString());
}

TEST_F(MeshModify, WeldRemovesDuplicateEdgesEvenWithoutAWeld)
{
    ZpMesh* mesh = build({{0, 0, 0}, {1, 0, 0}}, {{0, 1}});
    mesh->addEdgeBlind(1, 0);
    mesh->vertices[0].selected = mesh->vertices[1].selected = 1;
    mesh->setFloat("modify_weldTolerance", 0.0001f);
    feature(mesh)->weldVertices();
    EXPECT_EQ(mesh->edges.size(), 1u);
}

TEST_F(MeshModify, GrabZipsBorderVerticesByMode)
{
    struct Case
    {
        ZpModifyGrabMode mode;
        Vec3 kept;
    };
    for (const Case& c : {Case{Initial, Vec3(1, 0.1f, 0)}, Case{Grabbed, Vec3(1, 0, 0)}}) {
        SCOPED_TRACE(int(c.mode));
        // Two separate edges whose ends nearly meet, plus a third vertex joined to the grabbing one.
        ZpMesh* mesh = build({{0, 0, 0}, {1, 0, 0}, {1, 0.1f, 0}, {2, 0.1f, 0}}, {{0, 1}, {2, 3}});
        mesh->calcBorders(false);
        mesh->vertices[2].selected = 1;
        mesh->setFloat("modify_grabTolerance", 0.0f);
        mesh->setBool("modify_grabVerticesGrabbed", c.mode == Grabbed);
        mesh->setBool("modify_grabVerticesMiddle", false);
        press(mesh, "modify_grabVertices", true, "Grab Vertices");
        ASSERT_EQ(mesh->vertices.size(), 3u);
        EXPECT_EQ(countNear(mesh, c.kept), 1);
        const int survivor = mesh->findClosestVertex(c.kept);
        EXPECT_TRUE(mesh->vertices[size_t(survivor)].selected);
    }
    // Joined vertices are never grabbed.
    ZpMesh* joined = build({{0, 0, 0}, {1, 0, 0}}, {{0, 1}});
    joined->calcBorders(false);
    joined->vertices[0].selected = 1;
    joined->setFloat("modify_grabTolerance", 0.0f);
    press(joined, "modify_grabVertices", false);
}

TEST_F(MeshModify, BridgeOfThreeAddsOneEdge)
{
    ZpMesh* mesh = build({{0, 0, 0}, {1, 0, 0}, {3, 0, 0}}, {});
    for (ZpMeshVertex& v : mesh->vertices)
        v.selected = 1;
    press(mesh, "modify_bridge", true, "Bridge Vertices");
    ASSERT_EQ(mesh->edges.size(), 1u);
    EXPECT_GE(mesh->isEdge(0, 1), 0);
}

TEST_F(MeshModify, SpinTurnsTheDiagonalOnlyBetweenTriangles)
{
    ZpMesh* mesh = build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}});
    ASSERT_EQ(mesh->faces.size(), 2u);
    mesh->edges[size_t(mesh->isEdge(0, 2))].selected = 1;
    press(mesh, "modify_spin", true, "Spin Edges");
    EXPECT_EQ(mesh->isEdge(0, 2), -1);
    ASSERT_GE(mesh->isEdge(1, 3), 0);
    EXPECT_TRUE(mesh->edges[size_t(mesh->isEdge(1, 3))].selected);
    EXPECT_EQ(mesh->faces.size(), 2u);

    // A border edge, or one beside a quad, does not spin.
    ZpMesh* border = quad();
    border->edges[0].selected = 1;
    press(border, "modify_spin", false);
}

TEST_F(MeshModify, ConnectSplitsSelectedEdgesAcrossFaces)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> selected;
        size_t vertices;
        int quads;
        int triangles;
    };
    const std::vector<Case> cases = {
        {"one edge: midpoint only", {{0, 1}}, 5, 0, 0},
        {"two opposite edges: two quads", {{0, 1}, {2, 3}}, 6, 2, 0},
        {"four edges: inner quad and four triangles", {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, 8, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZpMesh* mesh = build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}});
        for (const auto& e : c.selected)
            mesh->edges[size_t(mesh->isEdge(e.first, e.second))].selected = 1;
        press(mesh, "modify_connect", true, "Connect Edges");
        EXPECT_EQ(mesh->vertices.size(), c.vertices);
        EXPECT_EQ(quads(mesh), c.quads);
        EXPECT_EQ(triangles(mesh), c.triangles);
        EXPECT_EQ(mesh->checkInvariants(false), QString());
    }
}

TEST_F(MeshModify, DeleteEdgesDissolvesEndsByDegree)
{
    // A 2 x 1 strip: deleting the middle edge leaves each end with two edges, so both dissolve.
    ZpMesh* mesh = strip();
    mesh->edges[size_t(mesh->isEdge(1, 4))].selected = 1;
    press(mesh, "modify_deleteEdges", true, "Delete Edges");
    EXPECT_EQ(mesh->vertices.size(), 4u);
    EXPECT_EQ(quads(mesh), 1);

    // On a 2 x 2 grid the centre keeps three edges and stays; the border end dissolves.
    ZpMesh* g = grid(2);
    g->edges[size_t(g->isEdge(1, 4))].selected = 1;
    press(g, "modify_deleteEdges", true);
    EXPECT_EQ(g->vertices.size(), 8u);
    EXPECT_EQ(countNear(g, Vec3(1, 1, 0)), 1);
}

TEST_F(MeshModify, MergeOfOneVertexStoresNothing)
{
    ZpMesh* mesh = strip();
    mesh->vertices[0].selected = 1;
    press(mesh, "modify_mergeVertices", false);
    mesh->vertices[1].selected = 1;
    press(mesh, "modify_mergeVertices", true, "Merge Vertices");
    EXPECT_EQ(mesh->vertices.size(), 5u);
}

TEST_F(MeshModify, StraightenAndUnify)
{
    ZpMesh* mesh = build({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {});
    for (ZpMeshVertex& v : mesh->vertices)
        v.selected = 1;
    press(mesh, "modify_straighten", true, "Straighten Vertices");
    EXPECT_FLOAT_EQ(mesh->vertices[1].position.y, 0.0f);
    // All on one spot: nothing to line up.
    ZpMesh* spot = build({{1, 1, 0}, {1, 1, 0}}, {});
    spot->vertices[0].selected = spot->vertices[1].selected = 1;
    press(spot, "modify_straighten", false);
    EXPECT_EQ(spot->vertices[0].position, Vec3(1, 1, 0));

    press(mesh, "modify_unify", false);
    ZpMesh* uv = quad();
    uv->addTexCoord(0, 0);
    uv->addTexCoord(0.00005f, 0);
    uv->addTexCoord(1, 1);
    uv->faces[0].uv1 = 0;
    uv->faces[0].uv2 = 1;
    uv->faces[0].uv3 = 2;
    feature(uv)->unifyUVs();
    EXPECT_EQ(uv->texCoords.size(), 2u);
    EXPECT_EQ(uv->faces[0].uv2, 0);
    EXPECT_EQ(uv->faces[0].uv3, 1);
}

TEST_F(MeshModify, ResetsStoreNothingAndRelaxUsesTheIntensity)
{
    ZpMesh* mesh = build({{0, 0, 0}, {1, 2, 0}, {2, 0, 0}}, {{0, 1}, {1, 2}});
    mesh->setInt("modify_relaxIntensity", 10);
    press(mesh, "modify_relaxIntensityReset", false);
    EXPECT_EQ(mesh->getInt("modify_relaxIntensity"), 50);
    mesh->vertices[1].selected = 1;
    mesh->setBool("modify_relaxPreserveBorders", false);
    press(mesh, "modify_relax", true, "Relax Mesh");
    EXPECT_FLOAT_EQ(mesh->vertices[1].position.y, 1.0f);
    press(mesh, "modify_collapse", false);
}

TEST_F(MeshModify, DeleteGoesThroughTheMeshWithTheMirrorImage)
{
    // Two mirrored quads; with symmetry editing on, deleting the right one takes the left one too.
    ZpMesh* mesh = build({{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {-1, 0, 0}, {-2, 0, 0}, {-2, 1, 0}, {-1, 1, 0}},
                         {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}});
    ASSERT_EQ(mesh->faces.size(), 2u);
    scene->symmetry = true;
    for (ZpMeshFace& f : mesh->faces)
        f.selected = f.v1 < 4 ? 1 : 0;
    press(mesh, "modify_delete", true, "Delete Geometry");
    EXPECT_TRUE(mesh->faces.empty());
    EXPECT_EQ(mesh->edges.size(), 8u);

    // Nothing selected: no step.
    scene->symmetry = false;
    press(mesh, "modify_delete", false);
}

// Symmetry delete removes the partner vertices in one pass; the result must be what deleting them one by one
// in index order gives (joins of two-edge vertices included).
TEST_F(MeshModify, SymmetryDeleteOfVerticesMatchesDeletingThemOneByOne)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> selected; // grid coordinates (x, y) on the left half and the plane
    };
    const Case cases[] = {
        {"seam column", {{2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}}},
        {"left block with seam", {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 1}, {2, 2}}},
        {"scattered", {{0, 0}, {1, 2}, {0, 4}, {2, 3}}},
        {"right of the plane", {{1, 1}, {1, 2}, {1, 3}}},
    };
    for (const Case& c : cases) {
        std::vector<ZpMesh*> meshes;
        for (int copy = 0; copy < 2; ++copy) {
            ZpMesh* mesh = grid(4);
            for (ZpMeshVertex& v : mesh->vertices)
                v.position.x -= 2.0f;
            meshes.push_back(mesh);
        }
        ZpMesh* batch = meshes[0];
        ZpMesh* single = meshes[1];
        std::vector<int> partners;
        for (const auto& xy : c.selected) {
            const int v = xy.second * 5 + xy.first;
            batch->vertices[size_t(v)].selected = 1;
            partners.push_back(single->findSymClosestVertex(single->vertices[size_t(v)].position, -1.0f));
        }
        std::sort(partners.begin(), partners.end());
        partners.erase(std::unique(partners.begin(), partners.end()), partners.end());
        for (size_t k = partners.size(); k-- > 0;)
            ASSERT_GE(partners[k], 0);
        // One by one in index order: each deletion lowers the later indices by one.
        for (size_t k = 0; k < partners.size(); ++k)
            single->deleteVertex(partners[k] - int(k), true);
        single->updateFaces(false);
        const QStringList singleLines = newLogLines();
        ASSERT_TRUE(feature(batch)->symmetryDelete()) << c.name;
        // Nor does it write what deleting them one by one does not (joins re-end edges without a word).
        for (const QString& line : newLogLines())
            EXPECT_TRUE(line.startsWith(QLatin1String("Closest Face")) || singleLines.contains(line))
                << c.name << ": " << line.toStdString();

        ASSERT_EQ(batch->vertices.size(), single->vertices.size()) << c.name;
        for (size_t v = 0; v < batch->vertices.size(); ++v)
            EXPECT_EQ(batch->vertices[v].position, single->vertices[v].position) << c.name;
        ASSERT_EQ(batch->edges.size(), single->edges.size()) << c.name;
        for (size_t e = 0; e < batch->edges.size(); ++e) {
            EXPECT_EQ(batch->edges[e].v1, single->edges[e].v1) << c.name << " edge " << e;
            EXPECT_EQ(batch->edges[e].v2, single->edges[e].v2) << c.name << " edge " << e;
        }
        auto sets = faceCornerSets(batch);
        auto expected = faceCornerSets(single);
        std::sort(sets.begin(), sets.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sets, expected) << c.name;
        EXPECT_EQ(batch->checkInvariants(false), QString()) << c.name;
    }
}
