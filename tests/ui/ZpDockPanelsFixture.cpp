// Test support for the dock panels (see ZpDockPanelsFixture.h).
#include "ZpDockPanelsFixture.h"

#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QDir>

// Builds a real main window over a temporary data folder for a test and fills its scene on
// request. SetUp needs the base's folder first, then points TMPDIR into it before the window is
// made. The scene and undoStack pointers are borrowed from that window, so they are stale once
// TearDown has reset it. The add helpers put objects into that scene, and settle runs the events
// that showing a panel leaves pending.
void ZpDockPanelsTest::SetUp()
{
    ZpDataFolderTest::SetUp();
    savedTmp = qgetenv("TMPDIR");
    QDir().mkpath(folder->filePath("tmp"));
    qputenv("TMPDIR", QFile::encodeName(folder->filePath("tmp")));
    window.reset(new Zephran(folder->path(), folder->path(), true));
    scene = window->scene;
    undoStack = window->undoStack;
}

void ZpDockPanelsTest::TearDown()
{
    window.reset();
    // An unset variable reads as a null array, an empty one does not, so both states come back as
    // they were.
    if (savedTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTmp);
    ZpDataFolderTest::TearDown();
}

void ZpDockPanelsTest::floatAndShow(QDockWidget* panel, const QSize& size)
{
    panel->setFloating(true);
    panel->resize(size);
    panel->show();
    settle();
}

void ZpDockPanelsTest::settle()
{
    // Handling one event can post another, such as a layout request, hence several passes.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

ZpReferenceMesh* ZpDockPanelsTest::addReference(const QString& name, const QStringList& groups)
{
    auto* reference = new ZpReferenceMesh(name, QString(), window->connection);
    const QStringList names = QStringList{"world"} + groups;
    for (int i = 0; i < names.size(); ++i) {
        auto* group = new ZpReferenceMeshGroup;
        group->initialName = group->name = names[i];
        // "world" takes index 0, so further groups {"a", "b"} get 1 and 2.
        group->index = uint8_t(i);
        reference->groups.push_back(group);
    }
    scene->referenceMeshes.push_back(reference);
    scene->addObject(reference, 0);
    return reference;
}

ZpMesh* ZpDockPanelsTest::addMesh(ZpReferenceMesh* reference, const QString& name)
{
    auto* mesh = new ZpMesh(name, reference, 0, window->connection);
    reference->meshes.push_back(mesh);
    scene->addObject(mesh, 0);
    return mesh;
}
