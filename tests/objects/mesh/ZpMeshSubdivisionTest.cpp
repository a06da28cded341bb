// The subdivision feature of a mesh: level counts and progress of preview and final runs, the operation a final
// run picks, the wire along the mesh's own edges, Escape during a run, the preview of unchanged faces reusing
// the kept topology, projection onto the references with colours and hiding, mesh creation and export.
#include "ZpMeshFixture.h"

#include "app/ZpInterface.h"
#include "objects/eigenmesh/ZpEigenMesh.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/objectfeatures/ZpMeshSubdivision.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpMeshRenderer.h"
#include "scene/ZpScene.h"
#include "support/ZpScriptedDialogs.h"
#include "subd/ZpSubD.h"

#include <QFile>
#include <QProgressBar>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include <gtest/gtest.h>

namespace {

using Kind = ZpDialogRequest::Kind;

class MeshSubdivision : public ZpMeshTest
{
protected:
    void SetUp() override
    {
        ZpMeshTest::SetUp();
        scene->activeReferenceMesh = reference;
        dialogs.reset(new ZpScriptedDialogs());
    }
    void TearDown() override
    {
        dialogs.reset();
        ZpMeshTest::TearDown();
    }

    // A mesh of the given faces (3 or 4 corners each) over the fixture's reference, built in bulk.
    ZpMesh* meshOf(const std::vector<Vec3>& positions, const std::vector<std::vector<int>>& faces)
    {
        ZpMesh* mesh = newMesh();
        for (const Vec3& p : positions)
            mesh->addVertex(p, Vec3(0.f, 0.f, 1.f), false);
        for (const auto& f : faces)
            mesh->addFaceBlind(int(f.size()), f[0], f[1], f[2], f.size() == 4 ? f[3] : -1);
        mesh->buildEdges();
        mesh->buildNormals();
        for (ZpMeshVertex& v : mesh->vertices)
            v.needsFaceUpdate = 0;
        return mesh;
    }
    ZpMesh* quadAt(float z, float size = 1.f)
    {
        return meshOf({{-size, -size, z}, {size, -size, z}, {size, size, z}, {-size, size, z}}, {{0, 1, 2, 3}});
    }
    // A flat n x n grid of unit quads.
    ZpMesh* grid(int n)
    {
        std::vector<Vec3> points;
        std::vector<std::vector<int>> quads;
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i)
                points.push_back(Vec3(float(i), float(j), 0.f));
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                quads.push_back({j * (n + 1) + i, j * (n + 1) + i + 1, (j + 1) * (n + 1) + i + 1, (j + 1) * (n + 1) + i});
        return meshOf(points, quads);
    }
    ZpMesh* cube()
    {
        return meshOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
                      {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}});
    }
    static ZpMeshSubdivision* feature(ZpMesh* mesh)
    {
        for (ZpObjectFeature* f : mesh->features)
            if (f->className == QLatin1String("ZpMeshSubdivision"))
                return static_cast<ZpMeshSubdivision*>(f);
        auto* subdivision = new ZpMeshSubdivision(QStringLiteral("subdivision"), mesh->connection, mesh);
        mesh->addObjectFeature(subdivision);
        return subdivision;
    }
    // What a click in the panel does: the control changes and the features hear it (a check box reports
    // clicks, not changes made by code).
    static void set(ZpMesh* mesh, const char* control, bool value)
    {
        mesh->setBool(control, value);
        mesh->onBoolBroadCast(control, value);
    }
    static void setInt(ZpMesh* mesh, const char* control, int value)
    {
        if (!mesh->setInt(control, value))
            mesh->onIntBroadCast(control, value);
    }
    // The feature's settings from the panel, then the given level count, then one run.
    bool run(ZpMeshSubdivision* s, int levels, bool preview)
    {
        s->init();
        s->levels = levels;
        s->reset();
        return s->generateSubdivision(preview);
    }
    // Records every progress value the status bar shows from now on.
    std::vector<int>& recordProgress()
    {
        QObject::connect(interface->progressBar, &QProgressBar::valueChanged, [this](int v) { progressSeen.push_back(v); });
        return progressSeen;
    }
    std::vector<ZpMesh*> meshesNamed(const QString& name) const
    {
        std::vector<ZpMesh*> found;
        for (ZpObject* o : scene->objects)
            if (o->className == QLatin1String("ZpMesh") && o->name == name)
                found.push_back(static_cast<ZpMesh*>(o));
        return found;
    }
    ZpReferenceMesh* loadObj(const QString& name, const QByteArray& text)
    {
        folder->write(name, text);
        auto* loaded = new ZpReferenceMesh(name, folder->filePath(name), connection);
        if (!loaded->load()) {
            delete loaded;
            return nullptr;
        }
        scene->referenceMeshes.push_back(loaded);
        scene->addObject(loaded, 0);
        return loaded;
    }
    // A plane of w x h unit quads (two triangles each) at z = 0 from the origin, coloured red 12 per unit of x
    // and full blue.
    ZpReferenceMesh* colouredPlane(int w, int h)
    {
        QByteArray text;
        for (int j = 0; j <= h; ++j)
            for (int i = 0; i <= w; ++i)
                text += "v " + QByteArray::number(i) + " " + QByteArray::number(j) + " 0\n";
        for (int j = 0; j <= h; ++j) {
            text += "#MRGB ";
            for (int i = 0; i <= w; ++i)
                text += "ff" + QByteArray::number(12 * i, 16).rightJustified(2, '0') + "00ff";
            text += "\n";
        }
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                const int a = j * (w + 1) + i + 1;
                const QByteArray sa = QByteArray::number(a), sb = QByteArray::number(a + 1);
                const QByteArray sc = QByteArray::number(a + w + 2), sd = QByteArray::number(a + w + 1);
                text += "f " + sa + " " + sb + " " + sc + "\nf " + sa + " " + sc + " " + sd + "\n";
            }
        return loadObj("plane.obj", text);
    }

    std::unique_ptr<ZpScriptedDialogs> dialogs;
    std::vector<int> progressSeen;
};

bool sameVertices(const std::vector<ZpSubDVertex>& a, const std::vector<ZpSubDVertex>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(ZpSubDVertex)) == 0;
}

bool sameFaces(const std::vector<ZpSubDFace>& a, const std::vector<ZpSubDFace>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(ZpSubDFace)) == 0;
}

} // namespace

TEST_F(MeshSubdivision, LevelsOfAQuadWithTheirProgress)
{
    ZpMesh* mesh = quadAt(0.f);
    ZpMeshSubdivision* s = feature(mesh);
    std::vector<int>& progress = recordProgress();
    struct Case
    {
        int levels;
        bool preview;
        size_t vertices, faces;
        std::vector<int> progress;
    };
    const Case cases[] = {
        {0, true, 9, 4, {10, 90, 95, 100}},
        {1, true, 9, 4, {10, 90, 95, 100}},
        {2, true, 25, 16, {10, 40, 90, 95, 100}},
        {2, false, 25, 16, {10, 40, 95, 100}},
        {3, true, 81, 64, {10, 26, 53, 90, 95, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.levels << (c.preview ? " preview" : " final"));
        progress.clear();
        ASSERT_TRUE(run(s, c.levels, c.preview));
        EXPECT_EQ(s->resultVertices.size(), c.vertices);
        EXPECT_EQ(s->resultFaces.size(), c.faces);
        EXPECT_EQ(progress, c.progress);
        for (const ZpSubDFace& f : s->resultFaces)
            EXPECT_EQ(f.count, 4);
        EXPECT_EQ(s->renderMesh->valid, c.preview);
        EXPECT_EQ(mesh->isBlockObjectRender(), c.preview);
    }
    run(s, 1, true);
    QString status;
    ASSERT_TRUE(s->getStatus(status));
    EXPECT_EQ(status, "Vertices:\t9\nFaces:\t\t4");
    mesh->onButtonBroadCast("subdivision_clear");
    QString untouched = "keep";
    EXPECT_FALSE(s->getStatus(untouched));
    EXPECT_EQ(untouched, "keep");
    EXPECT_FALSE(mesh->isBlockObjectRender());
}

TEST_F(MeshSubdivision, FinalRunsPickTheOperationByNumberingAndUVs)
{
    // Two quads sharing an edge, with a UV per corner (a seam between them).
    ZpMesh* mesh = meshOf({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}}, {{0, 1, 4, 3}, {1, 2, 5, 4}});
    for (int t = 0; t < 8; ++t)
        mesh->addTexCoord(float(t % 4) * 0.25f, float(t / 4));
    const int uvOf[2][4] = {{0, 1, 5, 4}, {2, 3, 7, 6}};
    for (int f = 0; f < 2; ++f)
        for (int k = 0; k < 4; ++k)
            mesh->setFaceTexCoord(f, k, uvOf[f][k]);
    ZpMeshSubdivision* s = feature(mesh);
    enum Op { NoUV, Mudbox, NoUVMudbox, ZBrush, NoUVZBrush };
    struct Case
    {
        int compatibility;
        bool keepUV;
        bool validUV;
        Op op;
    };
    const Case cases[] = {
        {0, true, true, Mudbox},      {1, true, true, ZBrush},     {0, false, true, NoUVMudbox},
        {1, false, true, NoUVZBrush}, {0, true, false, NoUVMudbox}, {1, true, false, NoUVZBrush},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.compatibility << c.keepUV << c.validUV);
        mesh->faces[1].uv3 = c.validUV ? uvOf[1][2] : -1;
        setInt(mesh, "subdivision_compatibility", c.compatibility);
        set(mesh, "subdivision_keepUV", c.keepUV);
        newLogLines();
        ASSERT_TRUE(run(s, 2, false));
        EXPECT_EQ(s->hasUV, c.keepUV && c.validUV);
        EXPECT_EQ(newLogLines().join('\n').contains("UV's not valid!"), c.keepUV && !c.validUV);

        // The same two levels straight through the engine with the expected operation.
        std::vector<ZpSubDVertex> vertices;
        std::vector<ZpSubDFace> faces;
        std::vector<ZpSubDUV> uvs;
        for (const ZpMeshVertex& v : mesh->vertices) {
            ZpSubDVertex r;
            r.x = v.position.x, r.y = v.position.y, r.z = v.position.z;
            vertices.push_back(r);
        }
        const bool withUV = c.op == Mudbox || c.op == ZBrush;
        for (const ZpMeshTexCoord& t : mesh->texCoords) {
            ZpSubDUV u;
            u.u = t.u, u.v = t.v;
            uvs.push_back(u);
        }
        for (const ZpMeshFace& f : mesh->faces) {
            ZpSubDFace r;
            r.count = 4;
            for (int k = 0; k < 4; ++k) {
                r.vertices[k] = f.corners()[k];
                r.uvs[k] = withUV ? f.uvs()[k] : 0;
            }
            faces.push_back(r);
        }
        if (!withUV)
            uvs.assign(1, ZpSubDUV());
        for (int level = 0; level < 2; ++level) {
            ZpSubD engine;
            for (const ZpSubDVertex& v : vertices)
                engine.addVertex(v.x, v.y, v.z, v.wire);
            for (const ZpSubDUV& u : uvs)
                engine.addUV(u.u, u.v);
            for (const ZpSubDFace& f : faces) {
                unsigned vi[4], ui[4];
                for (int k = 0; k < 4; ++k)
                    vi[k] = unsigned(f.vertices[k]), ui[k] = unsigned(f.uvs[k]);
                engine.addFace(f.count, vi, ui, f.attribute);
            }
            switch (c.op) {
            case Mudbox: engine.subdivMUDBOX(1, 0, 1); break;
            case ZBrush: engine.subdivZBRUSH3(1, 0, 1); break;
            case NoUVMudbox: engine.subdivNoUVMUDBOX(0); break;
            case NoUVZBrush: engine.subdivNoUVZBRUSH3(0); break;
            case NoUV: engine.subdivNoUV(0); break;
            }
            vertices = engine.vertices;
            faces = engine.childFaces;
            uvs = withUV ? engine.uvs : std::vector<ZpSubDUV>(1);
        }
        ASSERT_EQ(s->resultFaces.size(), faces.size());
        for (size_t f = 0; f < faces.size(); ++f)
            for (int k = 0; k < 4; ++k) {
                ASSERT_EQ(s->resultFaces[f].vertices[k], faces[f].vertices[k]) << f;
                if (withUV)
                    ASSERT_EQ(s->resultFaces[f].uvs[k], faces[f].uvs[k]) << f;
            }
        ASSERT_EQ(s->resultVertices.size(), vertices.size());
        for (size_t v = 0; v < vertices.size(); ++v)
            ASSERT_EQ(s->resultVertices[v].x, vertices[v].x) << v;
    }
    // The preview of the same mesh always runs the default numbering without UVs.
    ASSERT_TRUE(run(s, 1, true));
    EXPECT_FALSE(s->hasUV);
    EXPECT_EQ(s->resultVertices.size(), 15u);
    EXPECT_EQ(s->resultFaces[1].vertices[0], 1);
}

TEST_F(MeshSubdivision, CubeWireTracesTheTwelveEdges)
{
    ZpMesh* mesh = cube();
    ZpMeshSubdivision* s = feature(mesh);
    for (int levels = 1; levels <= 3; ++levels) {
        SCOPED_TRACE(levels);
        ASSERT_TRUE(run(s, levels, true));
        const size_t chain = size_t(1) << levels;
        ASSERT_EQ(s->wireEdges.size(), 12 * chain);
        // Chains meet only at the eight corners: three wire edges there, two everywhere else along a chain.
        std::map<int, int> degree;
        for (const ZpSubDEdge& e : s->wireEdges) {
            ++degree[e.a];
            ++degree[e.b];
        }
        int corners = 0;
        for (const auto& d : degree) {
            EXPECT_TRUE(d.second == 2 || d.second == 3);
            corners += d.second == 3;
        }
        EXPECT_EQ(corners, 8);
        EXPECT_EQ(degree.size(), 8 + 12 * (chain - 1));
        EXPECT_TRUE(s->renderWire->ready);
    }
}

TEST_F(MeshSubdivision, WireEqualsTheEdgesOfOneMoreLevel)
{
    // An open fan of a triangle and two quads: border edges, an inner edge and a triangle.
    ZpMesh* mesh = meshOf({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {4, 0, 0}, {4, 2, 0}, {1, -2, 0}},
                          {{0, 1, 2, 3}, {1, 4, 5, 2}, {0, 6, 1}});
    ZpMeshSubdivision* s = feature(mesh);
    ASSERT_TRUE(run(s, 2, true));
    // What the wire is: the edges of the result (built by running one more level on it) with both ends on
    // the mesh's own edges, in the engine's order and direction.
    ZpSubD engine;
    engine.addUV(0.f, 0.f);
    for (const ZpSubDVertex& v : s->resultVertices)
        engine.addVertex(v.x, v.y, v.z, v.wire);
    for (const ZpSubDFace& f : s->resultFaces) {
        unsigned vi[4], ui[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k)
            vi[k] = unsigned(f.vertices[k]);
        engine.addFace(f.count, vi, ui, f.attribute);
    }
    engine.subdivNoUV(0);
    engine.preReindexClean();
    std::vector<ZpSubDEdge> expected;
    for (const ZpSubDEdge& e : engine.edges())
        if (engine.vertices[size_t(e.a)].wire && engine.vertices[size_t(e.b)].wire)
            expected.push_back(e);
    ASSERT_EQ(s->wireEdges.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(s->wireEdges[i].a, expected[i].a) << i;
        EXPECT_EQ(s->wireEdges[i].b, expected[i].b) << i;
    }
    EXPECT_EQ(expected.size(), 9u * 4u);
}

TEST_F(MeshSubdivision, PreviewOfMovedVerticesEqualsAFreshRun)
{
    ZpMesh* mesh = meshOf({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {4, 0, 0}, {4, 2, 0}, {1, -2, 0}},
                          {{0, 1, 2, 3}, {1, 4, 5, 2}, {0, 6, 1}});
    ZpMeshSubdivision* s = feature(mesh);
    struct Case
    {
        const char* what;
        std::function<void()> edit;
        bool reused;
    };
    const Case cases[] = {
        {"a vertex moved", [&] { mesh->vertices[2].position = Vec3(2.3f, 2.1f, 0.4f); }, true},
        {"a face selected", [&] { mesh->faces[1].selected = 1; }, true},
        {"border kept", [&] { set(mesh, "subdivision_keepMeshBorder", true); }, false},
        {"a face removed", [&] { mesh->deleteFace(2); }, false},
    };
    set(mesh, "subdivision_wireframe", true);
    mesh->onButtonBroadCast("subdivision_generate");
    ASSERT_TRUE(s->renderMesh->valid);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.edit();
        mesh->onButtonBroadCast("subdivision_generate");
        EXPECT_EQ(s->lastRunReusedTopology, c.reused);
        const std::vector<ZpSubDVertex> vertices = s->resultVertices;
        const std::vector<ZpSubDFace> faces = s->resultFaces;
        const std::vector<ZpSubDEdge> wire = s->wireEdges;
        const Eigen::MatrixXd normals = s->renderMesh->N;
        s->dropKeptTopology();
        mesh->onButtonBroadCast("subdivision_generate");
        EXPECT_FALSE(s->lastRunReusedTopology);
        EXPECT_TRUE(sameVertices(vertices, s->resultVertices));
        EXPECT_TRUE(sameFaces(faces, s->resultFaces));
        ASSERT_EQ(wire.size(), s->wireEdges.size());
        for (size_t i = 0; i < wire.size(); ++i)
            EXPECT_TRUE(wire[i].a == s->wireEdges[i].a && wire[i].b == s->wireEdges[i].b);
        EXPECT_TRUE(normals == s->renderMesh->N);
    }
    // The preview's normals are the matrix mesh's own, bit for bit (the last case left a vertex without faces).
    const Eigen::MatrixXd vertexNormals = s->renderMesh->N, faceNormals = s->renderMesh->FN;
    s->renderMesh->buildNormals();
    EXPECT_TRUE(vertexNormals == s->renderMesh->N);
    EXPECT_TRUE(faceNormals == s->renderMesh->FN);
}

// Escape during a preview empties the feature; Escape during a mesh creation's run makes no mesh and stores
// no step.
TEST_F(MeshSubdivision, EscapeEmptiesTheFeatureAndCreatesNoMesh)
{
    ZpMesh* mesh = quadAt(0.f);
    mesh->setName("cage", true);
    ZpMeshSubdivision* s = feature(mesh);
    setInt(mesh, "subdivision_levels", 3);
    // The Escape key released while the second level shows its progress (a preview's 26 %; Create Mesh draws
    // its run within the first part of its bar).
    int levelValues = 0;
    QObject::connect(interface->progressBar, &QProgressBar::valueChanged, [&](int) {
        if (interface->progressBar->format() == QLatin1String("Subdividing...") && ++levelValues == 2)
            interface->setAbort();
    });
    mesh->onButtonBroadCast("subdivision_generate");
    EXPECT_FALSE(s->renderMesh->valid);
    EXPECT_TRUE(s->resultVertices.empty());
    EXPECT_TRUE(s->resultFaces.empty());
    EXPECT_FALSE(mesh->isBlockObjectRender());
    EXPECT_EQ(interface->progressValue, 0);

    const int steps = undoStack->count();
    const size_t objects = scene->objects.size();
    levelValues = 0;
    mesh->onButtonBroadCast("subdivision_createMesh");
    EXPECT_GE(levelValues, 2);
    EXPECT_EQ(undoStack->count(), steps);
    EXPECT_EQ(scene->objects.size(), objects);
    EXPECT_TRUE(meshesNamed("cage_subdiv").empty());
    EXPECT_EQ(interface->progressValue, 0);
}

// A large run moves the bar within its levels, the wire and the render data, and Escape released at any of
// those steps is read at once: the bar stops there and the preview is emptied.
TEST_F(MeshSubdivision, EscapeAtAnyStepOfALargePreviewStopsItThere)
{
    ZpMesh* mesh = grid(64);
    ZpMeshSubdivision* s = feature(mesh);
    setInt(mesh, "subdivision_levels", 3);
    set(mesh, "subdivision_wireframe", true);
    std::vector<int>& progress = recordProgress();
    mesh->onButtonBroadCast("subdivision_generate");
    ASSERT_TRUE(s->renderMesh->valid);
    const std::vector<int> whole = progress;
    const auto within = [&](int from, int to) {
        return std::count_if(whole.begin(), whole.end(), [&](int v) { return v > from && v < to; });
    };
    EXPECT_GE(within(53, 80), 5); // the last level
    EXPECT_GE(within(90, 95), 2); // the wire
    EXPECT_GE(within(95, 100), 2); // the render data
    ASSERT_TRUE(std::is_sorted(whole.begin(), whole.end()));

    // The bar's first value shows no progress yet (Escape is only taken while it runs); its last ends it.
    const auto stopAt = [&](const std::vector<int>& values, size_t at) {
        SCOPED_TRACE(values[at]);
        progress.clear();
        bool fired = false;
        QMetaObject::Connection escape =
            QObject::connect(interface->progressBar, &QProgressBar::valueChanged, [&](int v) {
                if (!fired && v == values[at]) {
                    fired = true;
                    interface->setAbort();
                }
            });
        mesh->onButtonBroadCast("subdivision_generate");
        QObject::disconnect(escape);
        EXPECT_TRUE(fired);
        EXPECT_EQ(progress, std::vector<int>(values.begin(), values.begin() + long(at) + 1));
        EXPECT_FALSE(s->renderMesh->valid);
        EXPECT_TRUE(s->resultVertices.empty());
        EXPECT_TRUE(s->resultFaces.empty());
        EXPECT_FALSE(mesh->isBlockObjectRender());
        EXPECT_EQ(interface->progressValue, 0);
    };
    for (size_t at = 1; at + 1 < whole.size(); at += 3) {
        // A fresh run each time: the preview of unchanged faces would run on the kept topology.
        s->dropKeptTopology();
        stopAt(whole, at);
    }

    // The run on the kept topology moves the bar within its levels too and stops the same way.
    mesh->onButtonBroadCast("subdivision_generate");
    progress.clear();
    mesh->onButtonBroadCast("subdivision_generate");
    ASSERT_TRUE(s->lastRunReusedTopology);
    const std::vector<int> kept = progress;
    EXPECT_GE(std::count_if(kept.begin(), kept.end(), [](int v) { return v > 53 && v < 80; }), 3);
    for (size_t at : {kept.size() / 3, kept.size() / 2}) {
        mesh->onButtonBroadCast("subdivision_generate"); // keeps the topology again
        stopAt(kept, at);
    }
}

// Escape while a created mesh is filled, its edges, normals or render data made: the bar stops, the new mesh
// goes and no step is stored; the creation run through afterwards makes the same mesh as before.
TEST_F(MeshSubdivision, EscapeWhileTheCreatedMeshIsFilledMakesNothing)
{
    ZpMesh* mesh = grid(64);
    mesh->setName("cage", true);
    setInt(mesh, "subdivision_levels", 2);
    std::vector<int>& progress = recordProgress();
    std::vector<QString> texts;
    QObject::connect(interface->progressBar, &QProgressBar::valueChanged,
                     [&](int) { texts.push_back(interface->progressBar->format()); });
    // The bar is gone by the time the step is stored (and the new mesh first drawn).
    bool barAtStep = true;
    const QMetaObject::Connection stored = QObject::connect(
        undoStack, &QUndoStack::indexChanged, [&](int) { barAtStep = !interface->progressBar->isHidden(); });
    int steps = undoStack->count();
    mesh->onButtonBroadCast("subdivision_createMesh");
    QObject::disconnect(stored);
    ASSERT_EQ(undoStack->count(), steps + 1);
    EXPECT_FALSE(barAtStep);
    EXPECT_TRUE(interface->progressBar->isHidden());
    ASSERT_EQ(meshesNamed("cage_subdiv").size(), 1u);
    // The created mesh equals one filled the same way and built without polls.
    const ZpMesh* made = meshesNamed("cage_subdiv")[0];
    const std::vector<ZpMeshVertex> madeVertices = made->vertices.plain();
    const std::vector<ZpMeshEdge> madeEdges = made->edges.plain();
    const std::vector<ZpMeshFace> madeFaces = made->faces.plain();
    const ZpMeshRenderData madeRender = made->renderData;
    {
        ZpMesh* plain = newMesh();
        for (const ZpMeshVertex& v : madeVertices) {
            plain->addVertex(v.position, false);
            plain->vertices.back().needsFaceUpdate = 0;
        }
        for (const ZpMeshFace& f : madeFaces)
            plain->addFaceBlind(f.nv, f.v1, f.v2, f.v3, f.v4);
        plain->buildEdges();
        plain->buildNormals();
        plain->clearRenderData();
        plain->generateRenderData();
        EXPECT_TRUE(plain->vertices.plain() == madeVertices);
        EXPECT_TRUE(plain->edges.plain() == madeEdges);
        EXPECT_TRUE(plain->faces.plain() == madeFaces);
        EXPECT_EQ(plain->renderData.positions, madeRender.positions);
        EXPECT_EQ(plain->renderData.normals, madeRender.normals);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(plain->renderData.vertexLists[k], madeRender.vertexLists[k]);
            EXPECT_EQ(plain->renderData.edgeLists[k], madeRender.edgeLists[k]);
        }
        scene->deleteObject(plain->id, false);
    }
    undoStack->undo();
    ASSERT_TRUE(meshesNamed("cage_subdiv").empty());
    // One bar over the run and the filling, which follows the run's values: it never goes back and is not
    // ended (100) before the mesh is made.
    const std::vector<int> whole = progress;
    ASSERT_EQ(texts.size(), whole.size());
    const size_t filling = size_t(std::find(texts.begin(), texts.end(), "Adding vertices") - texts.begin());
    ASSERT_GT(filling, 0u);
    ASSERT_LT(filling + 4, whole.size());
    EXPECT_TRUE(std::all_of(texts.begin(), texts.begin() + long(filling),
                            [](const QString& t) { return t == "Subdividing..."; }));
    EXPECT_TRUE(std::is_sorted(whole.begin(), whole.end()));
    EXPECT_EQ(std::count(whole.begin(), whole.end(), 100), 0);
    // The bar moves within the vertices, the faces, the edges, the normals and the render data, each shown
    // with its stage's text, in that order.
    size_t from = filling;
    for (const char* stage :
         {"Adding vertices", "Adding faces...", "Creating edges", "Creating normals", "Generating render data"}) {
        SCOPED_TRACE(stage);
        const auto first = std::find(texts.begin() + long(from), texts.end(), stage);
        ASSERT_NE(first, texts.end());
        const auto last = std::find_if(first, texts.end(), [&](const QString& t) { return t != stage; });
        EXPECT_GE(last - first, 2);
        from = size_t(last - texts.begin());
    }
    EXPECT_EQ(from, texts.size());

    steps = undoStack->count();
    const size_t objects = scene->objects.size();
    // Escape is only taken while the bar runs: from its second value on.
    for (size_t at = filling + 1; at < whole.size(); ++at) {
        SCOPED_TRACE(whole[at]);
        progress.clear();
        bool fired = false;
        QMetaObject::Connection escape =
            QObject::connect(interface->progressBar, &QProgressBar::valueChanged, [&](int v) {
                if (!fired && progress.size() > filling && v == whole[at]) {
                    fired = true;
                    interface->setAbort();
                }
            });
        mesh->onButtonBroadCast("subdivision_createMesh");
        QObject::disconnect(escape);
        EXPECT_TRUE(fired);
        EXPECT_EQ(progress, std::vector<int>(whole.begin(), whole.begin() + long(at) + 1));
        EXPECT_EQ(undoStack->count(), steps);
        EXPECT_EQ(scene->objects.size(), objects);
        EXPECT_TRUE(meshesNamed("cage_subdiv").empty());
        EXPECT_EQ(interface->progressValue, 0);
    }

    // Run through after all those stops, the creation makes the same mesh as the first time.
    mesh->onButtonBroadCast("subdivision_createMesh");
    EXPECT_EQ(undoStack->undoText(), QStringLiteral("Create Subdivision Mesh"));
    const std::vector<ZpMesh*> again = meshesNamed("cage_subdiv");
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0]->vertices.plain() == madeVertices);
    EXPECT_TRUE(again[0]->edges.plain() == madeEdges);
    EXPECT_TRUE(again[0]->faces.plain() == madeFaces);
    EXPECT_EQ(again[0]->renderData.positions, madeRender.positions);
    EXPECT_EQ(again[0]->renderData.edgeLists[0], madeRender.edgeLists[0]);
    // Undo and redo give the same records back, every time.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        undoStack->undo();
        ASSERT_TRUE(meshesNamed("cage_subdiv").empty());
        undoStack->redo();
        const std::vector<ZpMesh*> back = meshesNamed("cage_subdiv");
        ASSERT_EQ(back.size(), 1u);
        EXPECT_TRUE(back[0]->vertices.plain() == madeVertices);
        EXPECT_TRUE(back[0]->edges.plain() == madeEdges);
        EXPECT_TRUE(back[0]->faces.plain() == madeFaces);
        EXPECT_EQ(back[0]->renderData.positions, madeRender.positions);
    }
}

TEST_F(MeshSubdivision, CreatedMeshHoldsQuadsWithUVsAsOneStep)
{
    // A triangle and a quad, both with UVs: every face of the result is a quad with four UV slots.
    ZpMesh* mesh = meshOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, -1, 0}}, {{0, 1, 2, 3}, {0, 4, 1}});
    mesh->setName("cage", true);
    for (int t = 0; t < 5; ++t)
        mesh->addTexCoord(float(t) * 0.2f, 0.5f);
    const int uvOf[2][4] = {{0, 1, 2, 3}, {0, 4, 1, -1}};
    for (int f = 0; f < 2; ++f)
        for (int k = 0; k < mesh->faces[size_t(f)].nv; ++k)
            mesh->setFaceTexCoord(f, k, uvOf[f][k]);
    ZpMeshSubdivision* s = feature(mesh);
    setInt(mesh, "subdivision_levels", 2);
    set(mesh, "subdivision_keepUV", true);
    const int steps = undoStack->count();
    mesh->onButtonBroadCast("subdivision_createMesh");
    ASSERT_EQ(undoStack->count(), steps + 1);
    std::vector<ZpMesh*> made = meshesNamed("cage_subdiv");
    ASSERT_EQ(made.size(), 1u);
    ZpMesh* result = made[0];
    EXPECT_EQ(result->getNumFaces(), 7u * 4u);
    EXPECT_FALSE(result->texCoords.empty());
    for (const ZpMeshFace& f : result->faces) {
        EXPECT_EQ(f.nv, 4);
        for (int k = 0; k < 4; ++k)
            EXPECT_GE(f.uvs()[k], 0);
    }
    // The final run leaves no preview behind, and the cage is untouched.
    EXPECT_FALSE(s->renderMesh->valid);
    EXPECT_EQ(mesh->getNumFaces(), 2u);
    undoStack->undo();
    EXPECT_TRUE(meshesNamed("cage_subdiv").empty());
    undoStack->redo();
    made = meshesNamed("cage_subdiv");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->getNumFaces(), 28u);
}

TEST_F(MeshSubdivision, DisplayChoiceAndCollapsedPanel)
{
    ZpMesh* mesh = quadAt(0.f);
    ZpMeshSubdivision* s = feature(mesh);
    mesh->onButtonBroadCast("subdivision_generate");
    ASSERT_TRUE(s->renderMesh->valid);
    struct Case
    {
        const char* control;
        bool value;
        bool blocked;
        int mode;
    };
    const Case cases[] = {
        {"subdivision_showOriginal", true, false, 1},
        {"subdivision_showResult", false, false, 1},
        {"subdivision_showBoth", true, false, 2},
        {"subdivision_showResult", true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        mesh->onBoolBroadCast(c.control, c.value);
        EXPECT_EQ(mesh->isBlockObjectRender(), c.blocked);
        EXPECT_EQ(s->displayMode, c.mode);
        EXPECT_TRUE(s->renderMesh->valid);
    }
    mesh->onDropPanelBroadCast("modify", false);
    EXPECT_TRUE(s->renderMesh->valid);
    mesh->onDropPanelBroadCast("subdivision", false);
    EXPECT_FALSE(s->renderMesh->valid);
    EXPECT_FALSE(mesh->isBlockObjectRender());
}

TEST_F(MeshSubdivision, ARunPastFiftyMillionFacesIsRefused)
{
    ZpMesh* mesh = cube();
    ZpMeshSubdivision* s = feature(mesh);
    // 6 quads give 24 faces at one level and 24 x 4^11 > 50 million at twelve.
    EXPECT_FALSE(run(s, 12, true));
    EXPECT_EQ(dialogs->asked.size(), 1);
    EXPECT_TRUE(s->resultFaces.empty());
    EXPECT_FALSE(mesh->isBlockObjectRender());
    EXPECT_TRUE(run(s, 2, true));
}

TEST_F(MeshSubdivision, NoFacesWarnsAndExportStops)
{
    ZpMesh* mesh = newMesh();
    ZpMeshSubdivision* s = feature(mesh);
    EXPECT_FALSE(run(s, 1, true));
    EXPECT_EQ(dialogs->textsOf(Kind::Alert), QStringList{"No faces to subdivide!"});
    dialogs->asked.clear();
    mesh->onButtonBroadCast("subdivision_exportMesh");
    EXPECT_TRUE(newLogLines().join('\n').contains("No vertices, aborting..."));
    EXPECT_EQ(dialogs->textsOf(Kind::Alert), QStringList{"No faces to subdivide!"});
}

TEST_F(MeshSubdivision, ProjectionOntoASphere)
{
    ZpReferenceMesh* sphere = loadSpheres({{Vec3(0, 0, 0), 1.f}});
    ASSERT_NE(sphere, nullptr);
    const auto radiusRange = [](const ZpMeshSubdivision* s, float& lo, float& hi) {
        lo = 1e9f, hi = 0.f;
        for (const ZpSubDVertex& v : s->resultVertices) {
            const float r = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            lo = std::min(lo, r), hi = std::max(hi, r);
        }
    };
    struct Case
    {
        const char* what;
        float z;          // height of a 0.4 x 0.4 quad over the pole
        float limit;      // max distance, 0 for none
        bool conform;
        bool onSurface;   // every vertex ends on the sphere
    };
    const Case cases[] = {
        {"above", 1.05f, 0.f, false, true},
        {"below", 0.95f, 0.f, false, true},
        {"beyond the limit", 1.5f, 0.1f, false, false},
        {"beyond the limit, conformed", 1.5f, 0.1f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZpMesh* mesh = quadAt(c.z, 0.2f);
        ZpMeshSubdivision* s = feature(mesh);
        set(mesh, "subdivision_project", true);
        set(mesh, "subdivision_conformOnRayMiss", c.conform);
        s->init();
        s->levels = 1;
        s->useMaxDistance = c.limit > 0.f;
        s->maxDistance = c.limit;
        s->reset();
        newLogLines();
        ASSERT_TRUE(s->generateSubdivision(true));
        float lo, hi;
        radiusRange(s, lo, hi);
        if (c.onSurface) {
            EXPECT_GT(lo, 0.995f);
            EXPECT_LT(hi, 1.001f);
        } else {
            EXPECT_GT(lo, 1.45f);
            EXPECT_TRUE(newLogLines().join('\n').contains("Projected 0 vertices out of 9 failed 9"));
        }
        const bool hitSphere = c.onSurface;
        for (const ZpSubDVertex& v : s->resultVertices)
            EXPECT_EQ(v.reference, hitSphere ? 1 : 0);
        mesh->onButtonBroadCast("subdivision_clear");
    }

    // Only the vertices of faces made from selected faces move; a vertex between both follows the last face.
    ZpMesh* strip = meshOf({{-0.4f, 0, 1.1f}, {0, 0, 1.1f}, {0.4f, 0, 1.1f}, {-0.4f, 0.3f, 1.1f}, {0, 0.3f, 1.1f},
                            {0.4f, 0.3f, 1.1f}},
                           {{0, 1, 4, 3}, {1, 2, 5, 4}});
    strip->faces[0].selected = 1;
    ZpMeshSubdivision* s = feature(strip);
    set(strip, "subdivision_project", true);
    set(strip, "subdivision_useSelection", true);
    set(strip, "subdivision_conformOnRayMiss", false);
    ASSERT_TRUE(run(s, 1, true));
    // Corner 2 belongs to the unselected face only; corner 0 to the selected one.
    EXPECT_EQ(s->resultVertices[2].reference, -1);
    EXPECT_LT(std::fabs(std::sqrt(s->resultVertices[0].x * s->resultVertices[0].x + s->resultVertices[0].y * s->resultVertices[0].y
                                  + s->resultVertices[0].z * s->resultVertices[0].z) - 1.f), 0.005f);
    // Vertex 1 is shared, and the unselected face comes last.
    EXPECT_EQ(s->resultVertices[1].selected, 0);
    EXPECT_EQ(s->resultVertices[1].reference, -1);
}

TEST_F(MeshSubdivision, ColoursFromTheReferenceAndHiding)
{
    ZpReferenceMesh* plane = colouredPlane(10, 4);
    ASSERT_NE(plane, nullptr);
    ASSERT_TRUE(plane->hasVertexColors);
    plane->setBool("reference_useVertexColors", true);
    // From x = -2 to 4 over the plane's left edge: the vertices left of x = 0 meet no surface.
    ZpMesh* mesh = meshOf({{-2, 1, 0.1f}, {4, 1, 0.1f}, {4, 3, 0.1f}, {-2, 3, 0.1f}}, {{0, 1, 2, 3}});
    ZpMeshSubdivision* s = feature(mesh);
    set(mesh, "subdivision_project", true);
    set(mesh, "subdivision_conformOnRayMiss", false);
    set(mesh, "subdivision_keepVertexColors", true);
    set(mesh, "subdivision_hideReferences", true);
    ASSERT_TRUE(run(s, 1, true));
    ASSERT_EQ(s->resultColors.size(), s->resultVertices.size());
    int missed = 0;
    for (size_t i = 0; i < s->resultVertices.size(); ++i) {
        const ZpSubDVertex& v = s->resultVertices[i];
        const ZpSubDColor& c = s->resultColors[i];
        if (v.x < 0.f) {
            // No surface below: white, counted for the mesh's own reference.
            ++missed;
            EXPECT_EQ(v.reference, 0);
            EXPECT_FLOAT_EQ(c.r, 1.f);
            EXPECT_FLOAT_EQ(c.g, 1.f);
        } else {
            EXPECT_EQ(v.reference, 1);
            EXPECT_NEAR(v.z, 0.f, 1e-6f);
            EXPECT_NEAR(c.r, 12.f * v.x / 255.f, 1e-3f);
            EXPECT_NEAR(c.g, 0.f, 1e-6f);
            EXPECT_NEAR(c.b, 1.f, 1e-6f);
        }
    }
    EXPECT_EQ(missed, 3);
    EXPECT_TRUE(s->renderMesh->hasVertexColors);
    // The preview landed on both references: both are hidden, and switching hiding off shows them.
    EXPECT_TRUE(plane->isBlockObjectRender());
    EXPECT_TRUE(reference->isBlockObjectRender());
    set(mesh, "subdivision_hideReferences", false);
    EXPECT_FALSE(plane->isBlockObjectRender());
    set(mesh, "subdivision_hideReferences", true);
    EXPECT_TRUE(plane->isBlockObjectRender());

    // Another mesh's preview hiding every reference keeps them hidden when this one is cleared.
    ZpMesh* other = quadAt(2.f);
    ZpMeshSubdivision* o = feature(other);
    set(other, "subdivision_hideReferences", true);
    set(other, "subdivision_project", false);
    ASSERT_TRUE(run(o, 1, true));
    mesh->onButtonBroadCast("subdivision_clear");
    EXPECT_TRUE(plane->isBlockObjectRender());
    EXPECT_TRUE(reference->isBlockObjectRender());
    other->onButtonBroadCast("subdivision_clear");
    EXPECT_FALSE(plane->isBlockObjectRender());
    EXPECT_FALSE(reference->isBlockObjectRender());
}

TEST_F(MeshSubdivision, ExportThroughTheDialog)
{
    ZpReferenceMesh* plane = colouredPlane(10, 4);
    ASSERT_NE(plane, nullptr);
    plane->setBool("reference_useVertexColors", true);
    ZpMesh* mesh = meshOf({{1, 1, 0.1f}, {4, 1, 0.1f}, {4, 3, 0.1f}, {1, 3, 0.1f}}, {{0, 1, 2, 3}});
    ZpMeshSubdivision* s = feature(mesh);
    set(mesh, "subdivision_project", true);
    set(mesh, "subdivision_keepVertexColors", true);
    set(mesh, "subdivision_keepUV", false);
    setInt(mesh, "subdivision_levels", 2);

    // Written: 25 vertices with their colours and 16 quads.
    const QString path = folder->filePath("subdivided.obj");
    dialogs->expectFile(path);
    s->init();
    s->reset();
    ASSERT_TRUE(s->generateSubdivision(false));
    EXPECT_TRUE(s->exportMesh());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    int vertexLines = 0, faceLines = 0, coloured = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        vertexLines += line.startsWith("v ");
        faceLines += line.startsWith("f ");
        // Eight hex digits per vertex after the tag.
        if (line.startsWith("#MRGB "))
            coloured += (line.trimmed().size() - 6) / 8;
    }
    EXPECT_EQ(vertexLines, 25);
    EXPECT_EQ(coloured, 25);
    EXPECT_EQ(faceLines, 16);
    EXPECT_TRUE(dialogs->textsOf(Kind::Alert).isEmpty());

    // Cancelled: false and no alert. Not writable: the alert and false.
    struct Case
    {
        QString path;
        bool alert;
    };
    const Case cases[] = {{QString(), false}, {folder->filePath("missing/folder/x.obj"), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        dialogs->asked.clear();
        if (!c.path.isEmpty())
            dialogs->expectFile(c.path);
        s->init();
        s->reset();
        ASSERT_TRUE(s->generateSubdivision(false));
        EXPECT_FALSE(s->exportMesh());
        const QStringList alerts = dialogs->textsOf(Kind::Alert);
        ASSERT_EQ(alerts.size(), c.alert ? 1 : 0);
        if (c.alert)
            EXPECT_TRUE(alerts[0].startsWith("Couldn't save file!\n" + c.path + "\n")) << alerts[0].toStdString();
    }
}

TEST_F(MeshSubdivision, DeletingTheMeshShowsTheReferencesItsPreviewHid)
{
    ZpMesh* mesh = quadAt(0.f);
    ZpMeshSubdivision* s = feature(mesh);
    set(mesh, "subdivision_hideReferences", true);
    set(mesh, "subdivision_project", false);
    ASSERT_TRUE(run(s, 1, true));
    ASSERT_TRUE(reference->isBlockObjectRender());
    scene->deleteObject(mesh->id, false);
    EXPECT_FALSE(reference->isBlockObjectRender());
}
