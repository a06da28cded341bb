// Bringing reference files into the scene: opening by extension, dropped files with their undo step,
// reloading and replacing a reference in place, and creating and moving meshes over references.
#include "ZpSceneFixture.h"

#include "app/ZpInterface.h"
#include "framework/ZpObject.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpBVH.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpCamera.h"
#include "scene/ZpScene.h"
#include "support/ZpScriptedDialogs.h"

#include <QFileInfo>
#include <QProgressBar>
#include <QUndoStack>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

const QByteArray tetra = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 2 3 4\nf 1 4 3\n";

// A scene object that notes the scene events it is given.
class EventRecorder : public ZpObject
{
public:
    explicit EventRecorder(ZpConnection* connection) : ZpObject(QStringLiteral("recorder"), connection) {}
    void onEvent(ZpEvent event) override { codes.push_back(event.code); }
    std::vector<int> codes;
};

class ZpSceneLoadingTest : public ZpSceneTest
{
protected:
    void SetUp() override
    {
        ZpSceneTest::SetUp();
        recorder = new EventRecorder(connection);
        scene->addObject(recorder, 0);
        recorder->codes.clear();
    }

    QString write(const QString& name, const QByteArray& text)
    {
        folder->write(name, text);
        return folder->filePath(name);
    }

    std::vector<ZpReferenceMesh*> references() const { return scene->referenceMeshes; }

    // The values the bar takes while `run` runs, each with the text it is shown with.
    std::vector<std::pair<int, QString>> barDuring(const std::function<void()>& run)
    {
        std::vector<std::pair<int, QString>> shown;
        const QMetaObject::Connection watch =
            QObject::connect(interface->progressBar, &QProgressBar::valueChanged, interface,
                             [&](int value) { shown.emplace_back(value, interface->progressBar->format()); });
        run();
        QObject::disconnect(watch);
        return shown;
    }

    static std::vector<int> valuesWith(const std::vector<std::pair<int, QString>>& shown, const QString& text)
    {
        std::vector<int> values;
        for (const auto& v : shown)
            if (v.second == text)
                values.push_back(v.first);
        return values;
    }

    EventRecorder* recorder = nullptr;
};

} // namespace

TEST_F(ZpSceneLoadingTest, OpeningAReferenceMakesItActiveSelectedAndCentral)
{
    scene->loadFile(write("Head.OBJ", tetra));
    ASSERT_EQ(references().size(), 1u);
    ZpReferenceMesh* head = references()[0];
    EXPECT_EQ(head->name, "Head");
    EXPECT_EQ(scene->activeReferenceMesh, head);
    EXPECT_EQ(scene->selectedObject, head);
    EXPECT_EQ(scene->centralObject, head);
    EXPECT_TRUE(head->active && head->selected && head->central);
    EXPECT_EQ(scene->getObject(head->id), head);
    EXPECT_EQ(undoStack->count(), 0) << "opening a file is no undo step";
    // "Loaded" and "objects changed" come before the selection change.
    const std::vector<int>& codes = recorder->codes;
    const auto loaded = std::find(codes.begin(), codes.end(), ZpEventReferenceLoaded);
    ASSERT_NE(loaded, codes.end());
    EXPECT_EQ(*(loaded + 1), ZpEventObjectsChanged);
    EXPECT_NE(std::find(loaded, codes.end(), ZpEventSelectionChanged), codes.end());

    // Files of other kinds are not references: refused on screen.
    ZpScriptedDialogs dialogs;
    scene->loadFile(write("notes.txt", "text"));
    EXPECT_EQ(references().size(), 1u);
    EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Alert).size(), 1);
}

TEST_F(ZpSceneLoadingTest, AFileThatCannotBeReadLeavesNoObject)
{
    const size_t objects = scene->objects.size();
    recorder->codes.clear();
    EXPECT_EQ(scene->loadReferenceMesh(folder->filePath("missing.obj")), nullptr);
    EXPECT_EQ(scene->objects.size(), objects);
    EXPECT_TRUE(references().empty());
    EXPECT_TRUE(newLogLines().join('\n').contains("Didn't read reference mesh ("));
    const std::vector<int>& codes = recorder->codes;
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(std::vector<int>(codes.end() - 2, codes.end()), (std::vector<int>{ZpEventReferenceLoaded, ZpEventObjectsChanged}));
}

// A load draws one bar over the reading and the processing of the file: it goes from the reading's values to
// the processing's, never back, with each phase's own text, and it ends with the load. A reload does the same.
TEST_F(ZpSceneLoadingTest, ALoadShowsOneBarOverReadingAndProcessing)
{
    // The STL reader shows a value at its start and one at its end.
    const QString path = write("part.stl", "solid part\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                                           "vertex 0 1 0\nendloop\nendfacet\nendsolid part\n");
    ZpReferenceMesh* part = nullptr;
    for (const bool reload : {false, true}) {
        SCOPED_TRACE(reload);
        const auto shown = barDuring([&]() {
            if (reload)
                EXPECT_TRUE(scene->reloadReferenceMesh(part));
            else
                part = scene->loadReferenceMesh(path);
        });
        ASSERT_NE(part, nullptr);
        std::vector<int> values;
        for (const auto& v : shown)
            values.push_back(v.first);
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
        const std::vector<int> reading = valuesWith(shown, "Reading reference mesh...");
        const std::vector<int> processing = valuesWith(shown, "Processing mesh...");
        ASSERT_GE(reading.size(), 2u);
        ASSERT_EQ(processing.size(), 3u);
        EXPECT_EQ(reading.size() + processing.size(), shown.size());
        EXPECT_GT(reading.front(), 0);
        EXPECT_LT(reading.back(), processing.front());
        EXPECT_LT(processing.back(), 100);
        EXPECT_EQ(interface->progressValue, 0);
        EXPECT_TRUE(interface->progressBar->isHidden());
    }
    // The bar of the next job draws from its own start again.
    interface->progress(QStringLiteral("Next job"), 5);
    EXPECT_EQ(interface->progressBar->value(), 5);
    interface->progress();
    EXPECT_TRUE(interface->progressBar->isHidden());
}

// Escape pressed while the file is being processed (after it was read) ends the load with no object made,
// whichever step it comes in; the next load goes through.
TEST_F(ZpSceneLoadingTest, EscapeWhileProcessingLeavesTheSceneAsItWas)
{
    const QString path = write("tetra.obj", tetra);
    const size_t objects = scene->objects.size();
    std::vector<int> processing;
    {
        const auto shown = barDuring([&]() { ASSERT_NE(scene->loadReferenceMesh(write("first.obj", tetra)), nullptr); });
        processing = valuesWith(shown, "Processing mesh...");
        ASSERT_EQ(processing.size(), 3u);
        scene->deleteObject(references().back()->id, false);
        ASSERT_EQ(scene->objects.size(), objects);
    }
    for (const int at : processing) {
        SCOPED_TRACE(at);
        bool pressed = false;
        // Queued: the key arrives while the bar shows the value, as a person's does.
        const QMetaObject::Connection escape = QObject::connect(
            interface->progressBar, &QProgressBar::valueChanged, interface,
            [&](int value) {
                if (!pressed && value == at) {
                    pressed = true;
                    interface->setAbort();
                }
            },
            Qt::QueuedConnection);
        EXPECT_EQ(scene->loadReferenceMesh(path), nullptr);
        QObject::disconnect(escape);
        EXPECT_TRUE(pressed);
        EXPECT_EQ(scene->objects.size(), objects);
        EXPECT_TRUE(references().empty());
        EXPECT_EQ(scene->activeReferenceMesh, nullptr);
        EXPECT_EQ(interface->progressValue, 0);
        EXPECT_TRUE(newLogLines().join('\n').contains("Loading aborted"));
    }
    ZpReferenceMesh* loaded = scene->loadReferenceMesh(path);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->numTriangles, 4u);
    EXPECT_NE(loaded->bvh, nullptr);
}

TEST_F(ZpSceneLoadingTest, DroppedReferencesLoadAsAnUndoStep)
{
    {
        ZpScriptedDialogs dialogs;
        scene->fileDropped(write("notes.txt", "v 0 0 0\n"));
        EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Alert).size(), 1);
    }
    EXPECT_TRUE(references().empty());
    EXPECT_EQ(undoStack->count(), 0);

    scene->fileDropped(write("Head.obj", tetra));
    ASSERT_EQ(references().size(), 1u);
    const unsigned long id = references()[0]->id;
    EXPECT_EQ(undoStack->undoText(), "Load Reference Mesh ( Head)");
    EXPECT_EQ(scene->centralObject, references()[0]);
    undoStack->undo();
    EXPECT_TRUE(references().empty());
    undoStack->redo();
    ASSERT_EQ(references().size(), 1u);
    EXPECT_EQ(references()[0]->id, id);
    EXPECT_EQ(references()[0]->numTriangles, 4u);

    // Every reference kind is tried, as the load command tries it; one that cannot be read says so, and
    // leaves no step: the scene is as it was.
    const int steps = undoStack->count();
    for (const char* name : {"broken.obj", "scan.ply", "scan.fbx"}) {
        SCOPED_TRACE(name);
        ZpScriptedDialogs dialogs;
        scene->fileDropped(write(name, "v 0 0 0\n"));
        EXPECT_EQ(undoStack->count(), steps);
        EXPECT_EQ(undoStack->undoText(), "Load Reference Mesh ( Head)");
        // One alert: what failed, the file's name and the reader's reason.
        const QStringList alerts = dialogs.textsOf(ZpDialogRequest::Kind::Alert);
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts[0].startsWith(QString("Couldn't load reference mesh!\n") + name + ": ")) << alerts[0].toStdString();
        EXPECT_GT(alerts[0].size(), QString("Couldn't load reference mesh!\n").size() + int(strlen(name)) + 3);
        EXPECT_EQ(references().size(), 1u);
    }
}

// Escape while a dropped reference loads: no reference, no alert and no step; the next drop loads.
TEST_F(ZpSceneLoadingTest, EscapeDuringADroppedLoadLeavesNoStepAndNoAlert)
{
    const QString path = write("part.stl", "solid part\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                                           "vertex 0 1 0\nendloop\nendfacet\nendsolid part\n");
    ZpScriptedDialogs dialogs;
    bool pressed = false;
    // Queued: the key's release arrives while the bar shows the value, as a person's does.
    const QMetaObject::Connection escape = QObject::connect(
        interface->progressBar, &QProgressBar::valueChanged, interface,
        [&](int value) {
            if (!pressed && value >= 1 && value < 90) {
                pressed = true;
                interface->setAbort();
            }
        },
        Qt::QueuedConnection);
    scene->fileDropped(path);
    QObject::disconnect(escape);
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(references().empty());
    EXPECT_EQ(undoStack->count(), 0);
    EXPECT_TRUE(dialogs.textsOf(ZpDialogRequest::Kind::Alert).isEmpty());
    EXPECT_EQ(interface->progressValue, 0);

    scene->fileDropped(path);
    EXPECT_EQ(references().size(), 1u);
    EXPECT_EQ(undoStack->count(), 1);
}

TEST_F(ZpSceneLoadingTest, ReloadAndReplaceKeepTheObjectItsIdAndItsMeshes)
{
    const QString path = write("head.obj", tetra);
    ZpReferenceMesh* head = scene->loadReferenceMesh(path);
    ASSERT_NE(head, nullptr);
    const unsigned long id = head->id;
    ZpMesh* mesh = scene->createMesh("retopo", nullptr, 0, 0, -1);
    ASSERT_NE(mesh, nullptr);

    write("head.obj", "g part\nv 0 0 0\nv 2 0 0\nv 0 2 0\nf 1 2 3\n");
    recorder->codes.clear();
    ASSERT_TRUE(scene->reloadReferenceMesh(head));
    EXPECT_EQ(head->id, id);
    EXPECT_EQ(head->numTriangles, 1u);
    EXPECT_EQ(head->groups.size(), 2u);
    EXPECT_EQ(head->meshes, std::vector<ZpMesh*>{mesh});
    EXPECT_EQ(scene->selectedObject, head);
    EXPECT_FALSE(interface->refreshBlocked);
    EXPECT_NE(std::find(recorder->codes.begin(), recorder->codes.end(), ZpEventReferenceReloaded), recorder->codes.end());

    QDir().mkpath(folder->filePath("scans"));
    const QString other = write("scans/body.final.obj", tetra);
    ASSERT_TRUE(scene->replaceReferenceMesh(head, other));
    EXPECT_EQ(head->id, id);
    EXPECT_EQ(head->name, "body");
    EXPECT_EQ(head->initialName, "body");
    EXPECT_EQ(head->filePath, other);
    EXPECT_EQ(head->fileBasePath, folder->filePath("scans") + "/");
    EXPECT_EQ(head->numTriangles, 4u);

    // A reload of a file that is gone leaves the reference in the scene as it was.
    QFile::remove(other);
    EXPECT_FALSE(scene->reloadReferenceMesh(head));
    EXPECT_EQ(scene->getObject(id), head);
    EXPECT_EQ(head->numTriangles, 4u);
    EXPECT_NE(head->bvh, nullptr);
    EXPECT_FALSE(interface->refreshBlocked);
}

namespace {

// Everything of a reference a failed reload must leave alone, as one text: counts, every array by value,
// groups, mask, the measured centre and scale, the name and the file.
QString referenceState(const ZpReferenceMesh* m)
{
    QStringList parts;
    parts << m->name << m->filePath << m->fileBasePath << m->getCounts();
    for (uint32_t i = 0; i < 3 * m->numVertices; ++i)
        parts << QString::number(m->vertices[i]) << QString::number(m->vertexNormals[i])
              << QString::number(m->mask[i / 3]);
    for (uint32_t i = 0; i < m->numTriangles; ++i)
        for (int c = 0; c < 3; ++c)
            parts << QString::number(m->triangles[i].v[c]) << QString::number(m->triangles[i].n[c]);
    for (const ZpReferenceMeshGroup* group : m->groups)
        parts << group->name << QString::number(group->numTriangles) << QString::number(group->numBatches);
    parts << QString::number(m->bbCentre.x) << QString::number(m->bbCentre.y) << QString::number(m->unitScale);
    parts << QString::number(m->bboxMax.x) << QString::number(m->vertexGpuRefs.size());
    parts << QString::number(m->vertexNeighbours.size());
    return parts.join(' ');
}

} // namespace

// A reload or replace that cannot read its file, or that Escape stops, gives the artist back the reference
// exactly as it was (the very arrays, batches and hierarchy, still searchable), and stores no step.
TEST_F(ZpSceneLoadingTest, AFailedOrStoppedReloadKeepsThePreviousReference)
{
    const QString path = write("head.obj", "g part\n" + tetra);
    ZpReferenceMesh* head = nullptr;
    const std::vector<int> processing =
        valuesWith(barDuring([&]() { head = scene->loadReferenceMesh(path); }), "Processing mesh...");
    ASSERT_NE(head, nullptr);
    ASSERT_EQ(processing.size(), 3u);
    ZpMesh* retopo = scene->createMesh("retopo", head, 0, 0, -1);
    head->setMask(2, 200, false);
    ASSERT_NE(head->bvh, nullptr);
    const QString before = referenceState(head);
    const float* vertices = head->vertices;
    const ZpBVH* tree = head->bvh;
    const int steps = undoStack->count();

    struct Case
    {
        const char* what;
        QString replacement; // empty: reload head.obj, rewritten with `text` when that is given
        QByteArray text;
        int escapeAt;        // the progress value Escape comes at; 0: none
    };
    const QString truncated = write("scan.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                                                "property float y\nproperty float z\nelement face 1\n"
                                                "property list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n");
    const QString badIndex = write("scan.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 7\n");
    const Case cases[] = {
        {"reload, file now broken", QString(), "v 0 0 0\nf 1 2 9\n", 0},
        {"replace, truncated PLY", truncated, QByteArray(), 0},
        {"replace, bad index in OFF", badIndex, QByteArray(), 0},
        {"replace, missing file", folder->filePath("gone.obj"), QByteArray(), 0},
        {"reload, Escape at the processing's first value", QString(), QByteArray(), processing[0]},
        {"reload, Escape at its second", QString(), QByteArray(), processing[1]},
        {"replace, Escape at its last", folder->filePath("head.obj"), QByteArray(), processing[2]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("head.obj", c.text.isEmpty() ? "g part\n" + tetra : c.text);
        bool pressed = false;
        const QMetaObject::Connection escape = QObject::connect(
            interface->progressBar, &QProgressBar::valueChanged, interface,
            [&](int value) {
                if (c.escapeAt != 0 && !pressed && value == c.escapeAt) {
                    pressed = true;
                    interface->setAbort();
                }
            },
            Qt::QueuedConnection);
        recorder->codes.clear();
        const bool loaded = c.replacement.isEmpty() ? scene->reloadReferenceMesh(head)
                                                    : scene->replaceReferenceMesh(head, c.replacement);
        QObject::disconnect(escape);
        EXPECT_FALSE(loaded);
        EXPECT_EQ(pressed, c.escapeAt != 0);
        EXPECT_EQ(referenceState(head), before);
        EXPECT_EQ(head->vertices, vertices);
        EXPECT_EQ(head->bvh, tree);
        EXPECT_EQ(head->meshes, std::vector<ZpMesh*>{retopo});
        EXPECT_EQ(scene->getObject(head->id), head);
        EXPECT_EQ(scene->activeReferenceMesh, head);
        EXPECT_TRUE(head->visible);
        EXPECT_FALSE(interface->refreshBlocked);
        EXPECT_EQ(undoStack->count(), steps);
        EXPECT_TRUE(newLogLines().join('\n').contains("Didn't read reference mesh ("));
        const std::vector<int>& codes = recorder->codes;
        EXPECT_NE(std::find(codes.begin(), codes.end(), ZpEventObjectsChanged), codes.end());
    }

    // Still searchable: the hierarchy answers over the restored arrays.
    uint32_t nearest = ZpBVH::none;
    ASSERT_TRUE(head->bvh->findNearestVertex(Vec3(0.9f, 0.05f, 0.f), nearest));
    EXPECT_EQ(nearest, 1u);

    // A good file still replaces.
    const QString other = write("body.obj", "v 0 0 0\nv 3 0 0\nv 0 3 0\nf 1 2 3\n");
    ASSERT_TRUE(scene->replaceReferenceMesh(head, other));
    EXPECT_EQ(head->numTriangles, 1u);
    EXPECT_EQ(head->name, "body");
    EXPECT_NE(referenceState(head), before);
    EXPECT_NE(head->bvh, nullptr);
}

TEST_F(ZpSceneLoadingTest, MeshesAreMadeUnderAReferenceAndMoveBetweenReferences)
{
    EXPECT_EQ(scene->createMesh("lost", nullptr, 0, 0, -1), nullptr) << "no reference, no active reference";

    ZpReferenceMesh* a = scene->loadReferenceMesh(write("a.obj", tetra));
    ZpReferenceMesh* b = scene->loadReferenceMesh(write("b.obj", "g arm\ng leg\n" + tetra));
    ASSERT_TRUE(a && b);
    ZpMesh* first = scene->createMesh("first", a, 0, 0, -1);
    ZpMesh* front = scene->createMesh("front", a, 0, 0, 0);
    EXPECT_EQ(a->meshes, (std::vector<ZpMesh*>{front, first}));
    EXPECT_EQ(first->getString("initialName"), "first");

    scene->relocMesh(first->id, b->id, 2);
    EXPECT_EQ(a->meshes, std::vector<ZpMesh*>{front});
    EXPECT_EQ(b->meshes, std::vector<ZpMesh*>{first});
    EXPECT_EQ(first->parentReferenceMesh, b);
    EXPECT_EQ(first->parentReferenceMeshId, b->id);
    EXPECT_EQ(first->groupIndex, 2u);
    EXPECT_TRUE(b->highlightSelectedGroups);
    EXPECT_TRUE(b->groups[2]->selected);
    EXPECT_EQ(scene->selectedObject, first);

    scene->relocMesh(first->id, 9999, 0);
    EXPECT_EQ(first->parentReferenceMesh, b) << "a missing reference moves nothing";
}

TEST_F(ZpSceneLoadingTest, ARefusedFileIsShownWithItsNameAndTheReason)
{
    struct Case
    {
        const char* name;
        QByteArray content;
        // A word of the reader's reason that must reach the alert.
        const char* reason;
    };
    const Case cases[] = {
        {"cut.ply",
         "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 2\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n",
         "end of the file"},
        {"bad.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 7\n", "index"},
        {"points.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n", "The mesh has no faces!"},
        {"lines.obj", "v 0 0 0\nv 1 0 0\nl 1 2\n", "The mesh has no faces!"},
        {"missing.obj", QByteArray(), "the file does not exist."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZpScriptedDialogs dialogs;
        scene->loadFile(c.content.isNull() ? folder->filePath(c.name) : write(c.name, c.content));
        EXPECT_TRUE(references().empty());
        const QStringList alerts = dialogs.textsOf(ZpDialogRequest::Kind::Alert);
        ASSERT_EQ(alerts.size(), 1) << alerts.join(" | ").toStdString();
        EXPECT_TRUE(alerts[0].startsWith(QString("Couldn't load reference mesh!\n") + c.name + ": "))
            << alerts[0].toStdString();
        EXPECT_TRUE(alerts[0].contains(c.reason, Qt::CaseInsensitive)) << alerts[0].toStdString();
    }
}

TEST_F(ZpSceneLoadingTest, SaveDialogsStartBesideTheLastFileAndSuggestItsName)
{
    const QString path = write("Head.obj", tetra);
    scene->loadFile(path);
    ASSERT_EQ(references().size(), 1u);
    ZpMesh* mesh = scene->createMesh("retopo", nullptr, 0, 0, -1);
    ASSERT_NE(mesh, nullptr);
    ZpScriptedDialogs dialogs;
    EXPECT_FALSE(scene->saveScene(true));
    EXPECT_FALSE(mesh->save(false));
    ASSERT_EQ(dialogs.asked.size(), 2);
    const QString where = QFileInfo(path).absolutePath();
    EXPECT_EQ(dialogs.asked[0].folder, where + "/Head.zps");
    EXPECT_EQ(dialogs.asked[1].folder, where + "/retopo.obj");
}

// A new reference is framed whole with a margin, however the view was left, whether opened or dropped.
TEST_F(ZpSceneLoadingTest, ANewReferenceIsFramedWhole)
{
    if (!scene->activeCamera)
        scene->initCameras();
    ZpCamera* camera = scene->activeCamera;
    ASSERT_NE(camera, nullptr);
    const QByteArray tall = "v 0 0 0\nv 1 0 0\nv 0 3 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 2 3 4\nf 1 4 3\n";
    for (bool dropped : {false, true}) {
        SCOPED_TRACE(dropped ? "dropped" : "opened");
        for (ZpCamera* other : scene->cameras)
            other->setZoom(-0.5f);
        camera->setPanX(0.3f);
        const QString path = write(dropped ? "Tall.obj" : "Tall2.obj", tall);
        if (dropped)
            scene->fileDropped(path);
        else
            scene->loadFile(path);
        ASSERT_EQ(scene->centralObject, references().back());
        EXPECT_FLOAT_EQ(camera->getZoom(), camera->frameAllZoom(scene->centralObject));
        EXPECT_FLOAT_EQ(camera->getPanX(), 0.f);
        EXPECT_TRUE(scene->pivotAtCentralObject);
        // The fixed views too: switching to Front shows the whole reference.
        for (ZpCamera* other : scene->cameras)
            EXPECT_FLOAT_EQ(other->getZoom(), other->frameAllZoom(scene->centralObject))
                << other->objectName().toStdString();
    }
}
