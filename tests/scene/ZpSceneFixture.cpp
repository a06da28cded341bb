// Test support for the scene (see ZpSceneFixture.h).
#include "ZpSceneFixture.h"

#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"

// Each test gets a freshly built window, over which reference meshes and then meshes made from
// them are put into the scene by hand, without reading a file.
void ZpSceneTest::SetUp()
{
    ZpWindowTest::SetUp();
    buildWindow();
    // The result is dropped: this look consumes the start-up lines, so a test's next look starts
    // after them.
    newLogLines();
}

ZpReferenceMesh* ZpSceneTest::addReference(const QString& name, const QStringList& groups)
{
    auto* reference = new ZpReferenceMesh(name, QString(), connection);
    const QStringList names = QStringList{"world"} + groups;
    for (int i = 0; i < names.size(); ++i) {
        auto* group = new ZpReferenceMeshGroup;
        // Groups {"a"} give world index 0 and a index 1.
        group->initialName = group->name = names[i];
        group->index = uint8_t(i);
        reference->groups.push_back(group);
    }
    scene->referenceMeshes.push_back(reference);
    scene->addObject(reference, 0);
    return reference;
}

ZpMesh* ZpSceneTest::addMesh(ZpReferenceMesh* reference, const QString& name)
{
    auto* mesh = new ZpMesh(name, reference, 0, connection);
    reference->meshes.push_back(mesh);
    scene->addObject(mesh, 0);
    return mesh;
}
