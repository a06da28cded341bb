// Test support for the scene (see ZpSceneFixture.h).
#include "ZpSceneFixture.h"

#include "app/ZpInterface.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"

#include <QDir>

void ZpSceneTest::SetUp()
{
    ZpDataFolderTest::SetUp();
    savedTmp = qgetenv("TMPDIR");
    QDir().mkpath(folder->filePath("tmp"));
    qputenv("TMPDIR", QFile::encodeName(folder->filePath("tmp")));
    window.reset(new Zephran(folder->path(), folder->path(), true));
    interface = window->interface;
    scene = window->scene;
    connection = window->connection;
    undoStack = window->undoStack;
    newLogLines();
}

void ZpSceneTest::TearDown()
{
    window.reset();
    if (savedTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTmp);
    ZpDataFolderTest::TearDown();
}

QStringList ZpSceneTest::newLogLines()
{
    QStringList lines = QString::fromUtf8(folder->read("zephran_log.txt")).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const QStringList fresh = lines.mid(logLinesSeen);
    logLinesSeen = lines.size();
    return fresh;
}

ZpReferenceMesh* ZpSceneTest::addReference(const QString& name, const QStringList& groups)
{
    auto* reference = new ZpReferenceMesh(name, QString(), connection);
    const QStringList names = QStringList{"world"} + groups;
    for (int i = 0; i < names.size(); ++i) {
        auto* group = new ZpReferenceMeshGroup;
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
