// Test support for the bake feature (see ZpBakeFixture.h).
#include "ZpBakeFixture.h"

#include "framework/ZpObject.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/objectfeatures/ZpBake.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "support/ZpOffscreenGl.h"

#include <QCheckBox>
#include <QWidget>

#include <gtest/gtest.h>

// Builds the scene the bake tests start from and supplies helpers that replace mesh records, click
// panel controls and count log lines. The reference is registered with the scene before the mesh
// under it is created; then the bake feature is looked up, the unit quad written into the mesh and
// the log so far discarded. Both log counters read through newLogLines(), so a stretch of output
// can be asked about only once. The GL variant runs this set-up first and then makes its own
// context.
void ZpBakeTest::SetUp()
{
    ZpWindowTest::SetUp();
    buildWindow();
    reference = new ZpReferenceMesh(QStringLiteral("reference"), QString(), connection);
    auto* group = new ZpReferenceMeshGroup;
    group->initialName = group->name = QStringLiteral("world");
    reference->groups.push_back(group);
    scene->referenceMeshes.push_back(reference);
    scene->addObject(reference, 0);
    mesh = new ZpMesh(QStringLiteral("mesh"), reference, 0, connection);
    reference->meshes.push_back(mesh);
    scene->addObject(mesh, 0);
    bake = bakeOf(mesh);
    setMesh(mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
            {{{0, 0}, {1, 1}, {2, 2}, {3, 3}}});
    newLogLines();
}

ZpBake* ZpBakeTest::bakeOf(ZpMesh* owner)
{
    // The cast is unchecked, so the class name comparison is what makes it valid.
    for (ZpObjectFeature* feature : owner->features)
        if (feature->className == QLatin1String("ZpBake"))
            return static_cast<ZpBake*>(feature);
    return nullptr;
}

QWidget* ZpBakeTest::bakeControl(const char* name) const
{
    // Null comes back both when the mesh has no panel and when the panel has no control of that
    // name.
    return mesh->bakeWidget ? mesh->bakeWidget->findChild<QWidget*>(QLatin1String(name)) : nullptr;
}

int ZpBakeTest::cageBuilds()
{
    // The timer's label starts the build; its closing line repeats it with the time.
    int count = 0;
    for (const QString& line : newLogLines())
        if (line.contains("Generate cage...") && !line.contains("done in"))
            ++count;
    return count;
}

int ZpBakeTest::countNewLines(const QString& text)
{
    int count = 0;
    for (const QString& line : newLogLines())
        if (line.contains(text))
            ++count;
    return count;
}

void ZpBakeTest::setSwitch(const char* name, bool on)
{
    auto* box = qobject_cast<QCheckBox*>(bakeControl(name));
    // A fatal assertion leaves only this function, so the calling test carries on with the switch
    // unchanged.
    ASSERT_NE(box, nullptr) << name;
    if (box->isChecked() != on)
        box->click();
}

void ZpBakeTest::setMesh(ZpMesh* owner, const std::vector<Vec3>& positions, const std::vector<Vec2>& uvs,
                         const std::vector<std::vector<std::pair<int, int>>>& faces)
{
    // Assigning fresh records drops whatever an earlier call or build left in them, such as face
    // marks.
    owner->vertices.assign(positions.size(), ZpMeshVertex());
    for (size_t i = 0; i < positions.size(); ++i)
        owner->vertices[i].position = positions[i];
    owner->texCoords.assign(uvs.size(), ZpMeshTexCoord());
    for (size_t i = 0; i < uvs.size(); ++i) {
        owner->texCoords[i].u = uvs[i].x;
        owner->texCoords[i].v = uvs[i].y;
    }
    owner->faces.assign(faces.size(), ZpMeshFace());
    for (size_t f = 0; f < faces.size(); ++f) {
        ZpMeshFace& face = owner->faces[f];
        face.nv = int(faces[f].size());
        // At most four corners are stored while nv keeps the full length of the list, so pass
        // faces of three or four corners.
        for (int k = 0; k < face.nv && k < 4; ++k) {
            face.corners()[k] = faces[f][size_t(k)].first;
            face.uvs()[k] = faces[f][size_t(k)].second;
        }
    }
}

ZpReferenceMesh* ZpBakeTest::loadObj(const QString& name, const QByteArray& text)
{
    folder->write(name, text);
    auto* loaded = new ZpReferenceMesh(name, folder->filePath(name), connection);
    // Loading comes before registration, so a reference that fails can be deleted while the scene
    // holds no pointer to it.
    if (!loaded->load()) {
        delete loaded;
        return nullptr;
    }
    scene->referenceMeshes.push_back(loaded);
    scene->addObject(loaded, 0);
    return loaded;
}

ZpMesh* ZpBakeTest::quadOn(ZpReferenceMesh* parent)
{
    auto* quad = new ZpMesh(QStringLiteral("quad"), parent, 0, connection);
    parent->meshes.push_back(quad);
    scene->addObject(quad, 0);
    // The order (-1,-1), (-1,1), (1,1) in x and z gives the edge product (0, 4, 0), hence the face
    // towards +y. Each texture coordinate is ((x + 1) / 2, (z + 1) / 2).
    setMesh(quad, {{-1, 0, -1}, {-1, 0, 1}, {1, 0, 1}, {1, 0, -1}}, {{0, 0}, {0, 1}, {1, 1}, {1, 0}},
            {{{0, 0}, {1, 1}, {2, 2}, {3, 3}}});
    return quad;
}

void ZpBakeGlTest::SetUp()
{
    ZpBakeTest::SetUp();
    ASSERT_TRUE(zpMakeOffscreenGl(context, surface));
    ASSERT_TRUE(gl.initializeOpenGLFunctions());
    ASSERT_NE(bake, nullptr);
}

void ZpBakeGlTest::TearDown()
{
    // The context stays current until the base has torn the window down, so GL calls made on the
    // way still have one.
    ZpBakeTest::TearDown();
    context.doneCurrent();
}
