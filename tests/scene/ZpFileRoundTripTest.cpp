// Every file the program writes loads again: each writer (the reference's, the editable mesh's, the matrix
// mesh's and the scene's) gets one table of contents; a file it writes must read back with the same counts
// and positions, and what its reader would refuse must be refused at write time with a message.
#include "ZpSceneFixture.h"

#include "objects/eigenmesh/ZpEigenMesh.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpFbx.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "support/ZpScriptedDialogs.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

using Kind = ZpDialogRequest::Kind;

// What a writer is handed: positions, texture coordinates and polygons (with a texture index per corner
// when there are texture coordinates).
struct Content
{
    const char* label;
    std::vector<Vec3> positions;
    std::vector<std::pair<float, float>> uvs;
    std::vector<std::vector<int>> polygons;
    // A position that no file can hold, put in after the content was made.
    bool nonFinite = false;
};

std::vector<Content> contents()
{
    const float big = FLT_MAX;
    std::vector<Content> out;
    out.push_back({"small quad mesh",
                   {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}},
                   {},
                   {{0, 1, 4, 3}, {1, 2, 5, 4}}});
    out.push_back({"mesh with UVs",
                   {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0.5f, 0}},
                   {{0.f, 0.f}, {0.5f, 0.f}, {0.5f, 1.f}, {0.f, 1.f}, {1.f, 0.5f}},
                   {{0, 1, 2, 3}, {1, 4, 2}}});
    Content ngons{"mesh with n-gons", {}, {}, {{}, {}}};
    for (int k = 0; k < 5; ++k)
        ngons.positions.push_back({std::cos(1.25664f * k), std::sin(1.25664f * k), 0.f}), ngons.polygons[0].push_back(k);
    for (int k = 0; k < 7; ++k)
        ngons.positions.push_back({4.f + std::cos(0.897598f * k), std::sin(0.897598f * k), 0.5f}),
            ngons.polygons[1].push_back(5 + k);
    out.push_back(ngons);
    out.push_back({"points only", {{0, 0, 0}, {1, 2, 3}, {-1, 0.5f, 2}}, {}, {}});
    out.push_back({"single triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {{0, 1, 2}}});
    out.push_back({"coordinates near the float limits",
                   {{-big, -big, 0.f}, {big, -big, 1e38f}, {big, big, -1e38f}, {-big, big, 3e38f}},
                   {},
                   {{0, 1, 2, 3}}});
    Content broken{"a position that is not finite", out[0].positions, {}, out[0].polygons};
    broken.nonFinite = true;
    out.push_back(broken);
    return out;
}

// The content as an OBJ text, every number exact for a float.
QByteArray objText(const Content& c)
{
    QByteArray text;
    for (const Vec3& p : c.positions)
        text += "v " + QByteArray::number(double(p.x), 'g', 9) + " " + QByteArray::number(double(p.y), 'g', 9) + " "
                + QByteArray::number(double(p.z), 'g', 9) + "\n";
    for (const auto& t : c.uvs)
        text += "vt " + QByteArray::number(double(t.first), 'g', 9) + " " + QByteArray::number(double(t.second), 'g', 9) + "\n";
    for (const auto& polygon : c.polygons) {
        text += "f";
        for (int v : polygon)
            text += " " + QByteArray::number(v + 1) + (c.uvs.empty() ? QByteArray() : "/" + QByteArray::number(v + 1));
        text += "\n";
    }
    return text;
}

// The faces the editable mesh makes of a polygon: itself up to four corners, else a fan of quads round the
// first corner closed by a triangle when one corner is left.
size_t meshPieces(size_t corners)
{
    return corners <= 4 ? 1 : 1 + (corners - 4 + 1) / 2;
}

// Counts and positions of what was written or read back.
struct Counts
{
    size_t vertices = 0;
    size_t faces = 0;
    size_t texCoords = 0;
    std::vector<Vec3> positions;
};

// Positions agree within the coarsest text form a writer uses: six significant digits ("%g") leave a
// relative error of at most 5e-6 and six decimals ("%f") an absolute one of 5e-7, and the float read
// adds 6e-8 relative: 1e-5 of the magnitude (at least 1) holds all of them with a margin of two.
bool samePositions(const std::vector<Vec3>& a, const std::vector<Vec3>& b)
{
    if (a.size() != b.size())
        return false;
    const auto near = [](float u, float v) {
        return std::fabs(double(u) - double(v)) <= 1e-5 * std::max(1.0, std::fabs(double(u)));
    };
    // Matched as sets (the STL reader numbers the vertices by position): each written position takes the
    // first read one not yet taken that is near it; the contents' points lie far apart.
    std::vector<bool> taken(b.size(), false);
    for (const Vec3& p : a) {
        size_t k = 0;
        while (k < b.size() && (taken[k] || !near(p.x, b[k].x) || !near(p.y, b[k].y) || !near(p.z, b[k].z)))
            ++k;
        if (k == b.size())
            return false;
        taken[k] = true;
    }
    return true;
}

::testing::AssertionResult sameCounts(const Counts& written, const Counts& read)
{
    if (written.vertices != read.vertices || written.faces != read.faces || written.texCoords != read.texCoords)
        return ::testing::AssertionFailure()
               << "written " << written.vertices << " vertices, " << written.faces << " faces, " << written.texCoords
               << " texture coordinates; read " << read.vertices << ", " << read.faces << ", " << read.texCoords;
    if (!samePositions(written.positions, read.positions))
        return ::testing::AssertionFailure() << "the positions differ by more than the tolerance";
    return ::testing::AssertionSuccess();
}

Counts countsOf(const ZpReferenceMesh& r)
{
    Counts c{r.numVertices, r.numTriangles, r.hasTexCoords ? r.numTexCoords : 0, {}};
    for (uint32_t i = 0; i < r.numVertices; ++i)
        c.positions.emplace_back(r.vertices[3 * size_t(i)], r.vertices[3 * size_t(i) + 1], r.vertices[3 * size_t(i) + 2]);
    return c;
}

Counts countsOf(const ZpMesh& m)
{
    Counts c{m.vertices.size(), m.faces.size(), m.texCoords.size(), {}};
    for (const ZpMeshVertex& v : m.vertices.plain())
        c.positions.push_back(v.position);
    return c;
}

struct Vec3d
{
    double x, y, z;
};

class FileRoundTripTest : public ZpSceneTest
{
protected:
    void SetUp() override
    {
        ZpSceneTest::SetUp();
        scene->initSceneReaders();
        scene->initCameras();
        dialogs.reset(new ZpScriptedDialogs());
    }
    void TearDown() override
    {
        dialogs.reset();
        ZpSceneTest::TearDown();
    }

    QString path(const QString& name) const { return folder->filePath(name); }
    QString write(const QString& name, const QByteArray& text) const
    {
        folder->write(name, text);
        return path(name);
    }
    QStringList alerts() const { return dialogs->textsOf(Kind::Alert); }

    // A reference of the content, which the test owns: read from its OBJ text, or (for what no reference
    // file holds) its positions alone.
    std::unique_ptr<ZpReferenceMesh> referenceOf(const Content& c)
    {
        std::unique_ptr<ZpReferenceMesh> r;
        if (!c.polygons.empty()) {
            r.reset(new ZpReferenceMesh("content", write("content.obj", objText(c)), connection));
            if (!r->load())
                return nullptr;
        } else {
            r.reset(new ZpReferenceMesh("content", QString(), connection));
            auto* group = new ZpReferenceMeshGroup;
            group->initialName = group->name = "world";
            r->groups.push_back(group);
            r->numVertices = uint32_t(c.positions.size());
            r->vertices = static_cast<float*>(std::malloc(sizeof(float) * 3 * c.positions.size()));
            for (size_t i = 0; i < c.positions.size(); ++i) {
                r->vertices[3 * i] = c.positions[i].x;
                r->vertices[3 * i + 1] = c.positions[i].y;
                r->vertices[3 * i + 2] = c.positions[i].z;
            }
        }
        if (c.nonFinite) {
            // The hierarchy's build reads the positions.
            r->bvh.wait();
            r->vertices[0] = std::numeric_limits<float>::infinity();
        }
        return r;
    }

    // An editable mesh of the content in the scene, under a reference of its own.
    ZpMesh* meshOf(const Content& c)
    {
        ZpMesh* mesh = newMesh("content");
        if (!mesh || !mesh->load(write("content.obj", objText(c)), true))
            return nullptr;
        if (c.nonFinite)
            mesh->vertices[0].position.x = std::numeric_limits<float>::infinity();
        return mesh;
    }
    ZpMesh* newMesh(const QString& name)
    {
        if (!parent)
            parent = scene->loadReferenceMesh(write("parent.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
        return parent ? scene->createMesh(name, parent, 0, 0, -1) : nullptr;
    }

    std::unique_ptr<ZpEigenMesh> matrixMeshOf(const Content& c)
    {
        auto mesh = std::make_unique<ZpEigenMesh>(connection, nullptr);
        size_t width = 3;
        for (const auto& p : c.polygons)
            width = std::max(width, p.size());
        mesh->setNumVertices(unsigned(c.positions.size()), false);
        for (size_t i = 0; i < c.positions.size(); ++i)
            mesh->setVertex(unsigned(i), c.positions[i]);
        if (c.nonFinite)
            mesh->V(0, 0) = std::numeric_limits<double>::infinity();
        // The face texture indices are sized with the faces.
        if (!c.uvs.empty())
            mesh->enableTextureCoords(true, unsigned(c.uvs.size()));
        mesh->setNumFaces(unsigned(c.polygons.size()), unsigned(width), false);
        for (size_t f = 0; f < c.polygons.size(); ++f)
            mesh->setFaceVertices(unsigned(f), c.polygons[f]);
        if (!c.uvs.empty()) {
            for (size_t t = 0; t < c.uvs.size(); ++t)
                mesh->setTextureCoord(unsigned(t), c.uvs[t].first, c.uvs[t].second);
            for (size_t f = 0; f < c.polygons.size(); ++f)
                for (size_t k = 0; k < c.polygons[f].size(); ++k)
                    mesh->setFaceTextureCoord(unsigned(f), unsigned(k), c.polygons[f][k]);
        }
        return mesh;
    }

    // One write: refused with an alert naming the file and `reason`, leaving no file; or written and read
    // back by `readBack` with the counts of `expected`.
    void check(const char* writer, const Content& c, bool refuse, const QString& file, const QString& reason,
               const std::function<bool()>& save, const Counts& expected,
               const std::function<bool(Counts&)>& readBack)
    {
        SCOPED_TRACE(std::string(writer) + " / " + c.label);
        const int alertsBefore = alerts().size();
        QFile::remove(file);
        const bool written = save();
        EXPECT_EQ(written, !refuse);
        if (!written) {
            ASSERT_EQ(alerts().size(), alertsBefore + 1);
            EXPECT_TRUE(alerts().last().contains(reason)) << alerts().last().toStdString();
            EXPECT_FALSE(QFile::exists(file));
            return;
        }
        EXPECT_EQ(alerts().size(), alertsBefore);
        Counts read;
        ASSERT_TRUE(readBack(read));
        EXPECT_TRUE(sameCounts(expected, read));
    }

    // An FBX file of one triangle with the given corner positions and, when given, texture coordinates.
    QString fbxFile(const QString& name, const std::vector<Vec3d>& points, const std::vector<double>& uvs)
    {
        const QString file = path(name);
        ZpFbx fbx(connection, file);
        ZpFbxNode* node = fbx.createNode("t_node");
        ZpFbxMesh* mesh = fbx.createMesh("t");
        node->setNodeAttribute(mesh);
        fbx.getRootNode()->addChild(node);
        mesh->initControlPoints(points.size());
        for (size_t i = 0; i < points.size(); ++i)
            mesh->setControlPointAt(i, points[i].x, points[i].y, points[i].z);
        if (points.size() >= 3) {
            mesh->beginPolygon();
            for (int v : {0, 1, 2})
                mesh->addPolygon(v);
            mesh->endPolygon();
        }
        if (!uvs.empty()) {
            ZpFbxUVElement* uv = mesh->createElementUV("UVSet1");
            for (size_t i = 0; i + 1 < uvs.size(); i += 2)
                uv->addDirect(uvs[i], uvs[i + 1]);
            uv->indexArray = {0, 1, 2};
        }
        EXPECT_TRUE(fbx.exportScene(file));
        return file;
    }
    // A ".zpr" file of the reference loaded from the OBJ text, changed by `edit` before it is written as it is.
    QString zprFile(const QString& name, const QByteArray& obj, const std::function<void(ZpReferenceMesh&)>& edit)
    {
        ZpReferenceMesh r("zpr", write("zpr.obj", obj), connection);
        EXPECT_TRUE(r.load());
        r.bvh.wait();
        edit(r);
        EXPECT_TRUE(r.saveBinary(path(name), false));
        return path(name);
    }
    // Whether a log line written since the last look holds the text (the lines are shown when none does).
    ::testing::AssertionResult logHas(const QString& text)
    {
        const QStringList lines = newLogLines();
        for (const QString& line : lines)
            if (line.contains(text))
                return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no line holds \"" << text.toStdString() << "\" in:\n"
                                             << lines.join("\n").toStdString();
    }

    std::unique_ptr<ZpScriptedDialogs> dialogs;
    ZpReferenceMesh* parent = nullptr;
};


const QString kNoFaces = "The mesh has no faces!";
const QString kNoVertices = "The mesh has no vertices!";
const QString kNotFinite = "Invalid vertex coordinate in vertex 0";

} // namespace

TEST_F(FileRoundTripTest, ReferenceWritersWriteWhatTheReaderLoadsOrRefuseAtOnce)
{
    for (const Content& c : contents()) {
        std::unique_ptr<ZpReferenceMesh> reference = referenceOf(c);
        ASSERT_NE(reference, nullptr) << c.label;
        const Counts written = countsOf(*reference);
        const bool refuse = c.polygons.empty() || c.nonFinite;
        const QString reason = c.polygons.empty() ? kNoFaces : kNotFinite;
        for (const char* extension : {"zpr", "obj", "fbx"}) {
            const QString file = path(QStringLiteral("reference.") + extension);
            // The FBX reader puts the shared (0, 0) of corners without a UV before the file's texture
            // coordinates.
            Counts expected = written;
            if (QLatin1String(extension) == QLatin1String("fbx") && expected.texCoords > 0)
                ++expected.texCoords;
            check(extension, c, refuse, file, reason, [&]() { return reference->save(file); }, expected,
                  [&](Counts& read) {
                      ZpReferenceMesh back("back", file, connection);
                      if (!back.load())
                          return false;
                      read = countsOf(back);
                      return true;
                  });
        }
    }
}

TEST_F(FileRoundTripTest, MeshWritersWriteWhatLoadMeshLoadsOrRefuseAtOnce)
{
    for (const Content& c : contents()) {
        ZpMesh* mesh = meshOf(c);
        ASSERT_NE(mesh, nullptr) << c.label;
        const Counts written = countsOf(*mesh);
        for (const char* extension : {"obj", "fbx"}) {
            const QString file = path(QStringLiteral("mesh.") + extension);
            check(extension, c, c.nonFinite, file, kNotFinite, [&]() { return mesh->save(file); }, written,
                  [&](Counts& read) {
                      ZpMesh* back = newMesh("back");
                      if (!back || !back->load(file, true))
                          return false;
                      read = countsOf(*back);
                      return true;
                  });
        }
    }
}

TEST_F(FileRoundTripTest, MatrixMeshWritersWriteWhatLoadMeshLoadsOrRefuseAtOnce)
{
    for (const Content& c : contents()) {
        std::unique_ptr<ZpEigenMesh> matrix = matrixMeshOf(c);
        for (const char* extension : {"obj", "ply", "off", "stl", "fbx"}) {
            const QString kind = extension;
            // Load Mesh splits the polygons of more than four corners; STL holds triangles only, and no
            // vertex outside them, and only OBJ and FBX carry texture coordinates.
            Counts expected;
            std::vector<bool> used(c.positions.size(), false);
            for (const auto& p : c.polygons) {
                expected.faces += kind == "stl" ? p.size() - 2 : meshPieces(p.size());
                for (int v : p)
                    used[size_t(v)] = true;
            }
            for (size_t i = 0; i < c.positions.size(); ++i)
                if (kind != "stl" || used[i])
                    expected.positions.push_back(c.positions[i]);
            expected.vertices = expected.positions.size();
            expected.texCoords = kind == "obj" || kind == "fbx" ? c.uvs.size() : 0;
            const bool refuse = c.nonFinite || (kind == "stl" && c.polygons.empty());
            const QString reason = c.nonFinite ? kNotFinite : kNoFaces;
            const QString file = path(QStringLiteral("matrix.") + extension);
            check(extension, c, refuse, file, reason, [&]() { return matrix->save(file, false); }, expected,
                  [&](Counts& read) {
                      ZpMesh* back = newMesh("back");
                      if (!back || !back->load(file, true))
                          return false;
                      read = countsOf(*back);
                      return true;
                  });
        }
    }
}

TEST_F(FileRoundTripTest, SceneWriterWritesInlineMeshesTheSceneReaderLoadsOrRefusesAtOnce)
{
    for (const Content& c : contents()) {
        scene->newScene(true);
        parent = nullptr;
        ZpMesh* mesh = meshOf(c);
        ASSERT_NE(mesh, nullptr) << c.label;
        const Counts written = countsOf(*mesh);
        const QString file = path("scene.zps");
        check("zps", c, c.nonFinite, file, kNotFinite, [&]() { return scene->writeScene(file, false); }, written,
              [&](Counts& read) {
                  scene->newScene(true);
                  if (!scene->loadScene(file))
                      return false;
                  for (ZpObject* o : scene->objects)
                      if (auto* m = dynamic_cast<ZpMesh*>(o)) {
                          read = countsOf(*m);
                          return true;
                      }
                  return false;
              });
    }
}

TEST_F(FileRoundTripTest, AnEmptyMeshIsRefusedByEveryMeshWriter)
{
    ZpMesh* mesh = newMesh("empty");
    ASSERT_NE(mesh, nullptr);
    for (const char* extension : {"obj", "fbx"}) {
        const QString file = path(QStringLiteral("empty.") + extension);
        EXPECT_FALSE(mesh->save(file)) << extension;
        EXPECT_FALSE(QFile::exists(file)) << extension;
        ASSERT_FALSE(alerts().isEmpty());
        EXPECT_TRUE(alerts().last().contains(kNoVertices)) << alerts().last().toStdString();
    }
    auto matrix = std::make_unique<ZpEigenMesh>(connection, nullptr);
    for (const char* extension : {"obj", "ply", "off", "stl", "fbx"}) {
        const QString file = path(QStringLiteral("empty.") + extension);
        EXPECT_FALSE(matrix->save(file, false)) << extension;
        EXPECT_FALSE(QFile::exists(file)) << extension;
        EXPECT_TRUE(alerts().last().contains(kNoVertices)) << alerts().last().toStdString();
    }
}

// A position that is not finite as a float refuses the file in every reader, naming the element; a texture
// coordinate that is not finite drops the file's texture coordinates and the mesh loads.
TEST_F(FileRoundTripTest, EveryReaderRefusesNonFinitePositionsAndDropsNonFiniteTextureCoordinates)
{
    const QByteArray triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Vec3d> good = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const char* const dropped = "texture coordinates of the file are dropped";
    struct Case
    {
        const char* label;
        QString file;
        bool refused;
        // What the reference's and Load Mesh's logs say: the reason of a refusal, or the dropped coordinates.
        const char* referenceLog;
        const char* meshLog;
    };
    const std::vector<Case> cases = {
        {"obj vt nan", write("uv.obj", triangle + "vt nan nan\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n"), false, dropped, dropped},
        {"obj v 1e39", write("v.obj", "v 0 0 0\nv 1e39 0 0\nv 0 1 0\nf 1 2 3\n"), true, "Error reading component from line",
         "Invalid vertex coordinate"},
        {"fbx NaN control point", fbxFile("nan.fbx", {{0, 0, 0}, {nan, 0, 0}, {0, 1, 0}}, {}), true,
         "Invalid vertex coordinate in vertex 1", "Invalid vertex coordinate in vertex 1"},
        {"fbx control point 1e39", fbxFile("big.fbx", {{0, 0, 0}, {1, 0, 0}, {0, 1e39, 0}}, {}), true,
         "Invalid vertex coordinate in vertex 2", "Invalid vertex coordinate in vertex 2"},
        {"fbx NaN texture coordinate", fbxFile("uv.fbx", good, {0, 0, 1, nan, 0, 1}), false, dropped, dropped},
        {"zpr infinite texture coordinate",
         zprFile("uv.zpr", triangle + "vt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n",
                 [](ZpReferenceMesh& r) { r.texCoords[3] = std::numeric_limits<float>::infinity(); }),
         false, dropped, nullptr},
        {"ply 1e39",
         write("big.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                          "property float z\nelement face 1\nproperty list uchar int vertex_indices\n"
                          "end_header\n0 0 0\n1 0 0\n0 1e39 0\n3 0 1 2\n"),
         true, "Invalid vertex coordinate", ""},
        {"off inf", write("inf.off", "OFF\n3 1 0\n0 0 0\ninf 0 0\n0 1 0\n3 0 1 2\n"), true,
         "Invalid vertex coordinate in vertex 1", ""},
        {"stl 1e39",
         write("big.stl", "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1e39 0 0\n"
                          "vertex 0 1 0\nendloop\nendfacet\nendsolid t\n"),
         true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const bool uvCase = !c.refused;
        newLogLines();
        ZpReferenceMesh reference("r", c.file, connection);
        EXPECT_EQ(reference.load(), !c.refused);
        EXPECT_TRUE(logHas(c.referenceLog));
        if (uvCase) {
            EXPECT_FALSE(reference.hasTexCoords);
            EXPECT_EQ(reference.numTexCoords, 0u);
            EXPECT_EQ(reference.numTriangles, 1u);
        }
        // Load Mesh reads no ".zpr" file.
        if (!c.meshLog)
            continue;
        ZpMesh* mesh = newMesh("m");
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->load(c.file, true), !c.refused);
        EXPECT_TRUE(logHas(c.meshLog));
        if (uvCase) {
            EXPECT_EQ(mesh->numTexCoords, 0u);
            EXPECT_EQ(mesh->numFaces, 1u);
        } else {
            EXPECT_EQ(mesh->numVertices, 0u);
        }
    }
}

// A scene's inline mesh follows the same rule: a position that is not finite (NaN, an infinity, a number
// beyond the float range) leaves the mesh out; a texture coordinate that is not finite drops the mesh's.
TEST_F(FileRoundTripTest, SceneInlineMeshesFollowTheSameRule)
{
    Content withUvs = contents()[1];
    ZpMesh* mesh = meshOf(withUvs);
    ASSERT_NE(mesh, nullptr);
    const QString file = path("base.zps");
    ASSERT_TRUE(scene->writeScene(file, true));
    const QByteArray base = folder->read("base.zps");
    const auto firstValue = [&base](const QByteArray& attribute) {
        const int found = base.indexOf(" " + attribute + "=\"");
        if (found < 0)
            return std::make_pair(-1, 0);
        const int at = found + attribute.size() + 3;
        return std::make_pair(at, base.indexOf('"', at) - at);
    };
    struct Case
    {
        const char* label;
        QByteArray attribute;
        QByteArray value;
        bool meshLoads;
    };
    const Case cases[] = {
        {"px nan", "px", "nan", false},
        {"py inf", "py", "-inf", false},
        {"pz 1e39", "pz", "1e39", false},
        {"pz 1e999", "pz", "1e999", false},
        {"pz 1e-999 is zero", "pz", "1e-999", true},
        {"u nan", "u", "nan", true},
        {"v 1e39", "v", "1e39", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto [at, length] = firstValue(c.attribute);
        ASSERT_GT(at, 0);
        const QString damaged = write("damaged.zps", QByteArray(base).replace(at, length, c.value));
        scene->newScene(true);
        parent = nullptr;
        newLogLines();
        scene->loadScene(damaged);
        ZpMesh* back = nullptr;
        for (ZpObject* o : scene->objects)
            if (auto* m = dynamic_cast<ZpMesh*>(o))
                back = m;
        ASSERT_EQ(back != nullptr, c.meshLoads);
        if (!back) {
            EXPECT_TRUE(logHas("Invalid vertex coordinate in vertex 0"));
            continue;
        }
        EXPECT_EQ(back->numVertices, 5u);
        EXPECT_EQ(back->numFaces, 2u);
        const bool uvDamaged = c.attribute == "u" || c.attribute == "v";
        EXPECT_EQ(back->numTexCoords, uvDamaged ? 0u : 5u);
        for (const ZpMeshFace& f : back->faces)
            for (int k = 0; k < f.nv; ++k)
                EXPECT_EQ(f.uvs()[k] >= 0, !uvDamaged);
    }
}

// Content a reader cannot use is refused with its reason: a reference without a triangle, an editable mesh
// without a vertex.
TEST_F(FileRoundTripTest, EveryReaderRefusesEmptyContent)
{
    struct Case
    {
        const char* label;
        QString file;
        const char* referenceReason; // null: no reference reads it
        const char* meshReason;      // null: Load Mesh reads no such file
    };
    const std::vector<Case> cases = {
        {"obj comment only", write("comment.obj", "# nothing\n"), "The mesh has no vertices!", "The mesh has no vertices!"},
        {"obj group only", write("group.obj", "g a\n"), "The mesh has no vertices!", "The mesh has no vertices!"},
        {"obj of 0 bytes", write("zero.obj", ""), "The mesh has no vertices!", "The mesh has no vertices!"},
        {"ply element face 0",
         write("noface.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                             "property float z\nelement face 0\nproperty list uchar int vertex_indices\n"
                             "end_header\n0 0 0\n1 0 0\n0 1 0\n"),
         "The mesh has no faces!", nullptr},
        {"off 3 0 0", write("noface.off", "OFF\n3 0 0\n0 0 0\n1 0 0\n0 1 0\n"), "The mesh has no faces!", nullptr},
        {"zpr without triangles",
         zprFile("noface.zpr", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", [](ZpReferenceMesh& r) {
             r.numTriangles = 0;
             r.groups[0]->numTriangles = 0;
         }),
         "The mesh has no faces!", nullptr},
        // The writer leaves a mesh without control points out: the reader finds no mesh node.
        {"fbx without control points", fbxFile("empty.fbx", {}, {}), nullptr, "no mesh node"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        newLogLines();
        if (c.referenceReason) {
            ZpReferenceMesh reference("r", c.file, connection);
            EXPECT_FALSE(reference.load());
            EXPECT_TRUE(logHas(c.referenceReason));
        }
        if (!c.meshReason)
            continue;
        ZpMesh* mesh = newMesh("m");
        ASSERT_NE(mesh, nullptr);
        EXPECT_FALSE(mesh->load(c.file, true));
        EXPECT_TRUE(logHas(c.meshReason));
    }
}
