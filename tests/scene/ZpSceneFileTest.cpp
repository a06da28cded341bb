// Scene files: the written text, round trips of planes, guide lines and references, hostile files, failed
// saves that keep the previous file, and the crash-recovery backup with "recovery.dat".
#include "ZpSceneFixture.h"

#include "app/ZpInterface.h"
#include "framework/ZpPreferences.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "scene/ZpSceneBackupWriter.h"
#include "scene/ZpSymmetryPlane.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"
#include "support/ZpFileSizeLimit.h"
#include "support/ZpQtPrinters.h"
#include "support/ZpScriptedDialogs.h"

#include <QDir>
#include <QFile>

#include <tinyxml2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <sys/stat.h>

namespace {

using Kind = ZpDialogRequest::Kind;

// A closed tetrahedron as OBJ text: four vertices and four triangles, with OBJ's indices counted
// from 1. It starts and ends on a whole line, so tests can put "g" lines before it or append more
// faces.
const QByteArray tetra = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 2 3 4\nf 1 4 3\n";

// Adds scene readers, cameras and scripted dialogs to the base fixture. Tests write input files
// into the test folder, run the scene's load, save or backup on them, then compare the scene, the
// files on disk, the dialogs asked and the log lines.
class SceneFileTest : public ZpSceneTest
{
protected:
    void SetUp() override
    {
        // The base SetUp() has to run first because the scene is used right after it. TearDown()
        // goes the other way round and drops the dialogs before the base cleans up.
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
    QByteArray read(const QString& name) const { return folder->read(name); }

    QStringList userPlanes() const
    {
        QStringList names;
        // Built-in planes are skipped because a new scene has them too. The names keep the order
        // of the scene's list, so a comparison checks the order as well.
        for (const ZpSymmetryPlane* p : scene->symmetryPlanes)
            if (!p->builtIn)
                names << p->name;
        return names;
    }
    ZpReferenceMesh* reference(const QString& name) const
    {
        // Returns the first reference with this name, or null. Loading a scene replaces its
        // objects, so tests look references up again by name after a load instead of keeping the
        // old pointers.
        for (ZpReferenceMesh* r : scene->referenceMeshes)
            if (r->name == name)
                return r;
        return nullptr;
    }
    // Whether the scene is back to a new scene's content.
    bool isEmptyScene() const
    {
        // Built-in planes do not count as content, since a new scene has them as well; only
        // references, user planes and guide lines are looked at.
        return scene->referenceMeshes.empty() && userPlanes().isEmpty() && scene->sketch->lines.isEmpty();
    }

    std::unique_ptr<ZpScriptedDialogs> dialogs;
};

} // namespace

TEST_F(SceneFileTest, SmallSceneIsWrittenInTheFileFormat)
{
    scene->yUp = false;
    scene->addSymmetryPlane("mine", "Mine", Vec3(1.5f, 0, 0.1f), Vec3(1, 0, 0), false);
    scene->selectSymmetryPlane("mine");
    ZpSketchLine* line = scene->sketch->addLine(true, false, 0);
    // The three coordinates test how numbers are printed: 1/3 becomes 0.33333334, which reads back
    // as the same float, -2 has no decimal point, and 1e-7 is written as 1e-07.
    line->addPoint(Vec3(1.0f / 3.0f, -2, 1e-7f), Vec3(0, 0, 1), false);
    // A guide line without points is still written, as an empty sketchline element.
    scene->sketch->addLine(false, false, 0);
    ASSERT_TRUE(scene->writeScene(path("small.zps"), true));
    EXPECT_EQ(QString::fromUtf8(read("small.zps")),
              "<zephranscene appversion=\"3\" appversionminor=\"00\" appversionsuffix=\"FINAL\" sceneversion=\"3\" "
              "yup=\"false\" seethrough=\"false\" symmetry=\"false\" selectedobject=\"0\">\n"
              "    <symmetryplanes>\n"
              "        <symmetryplane name=\"mine\" text=\"Mine\" selected=\"true\" px=\"1.5\" py=\"0\" pz=\"0.1\" "
              "nx=\"1\" ny=\"0\" nz=\"0\">\n"
              "            <symmetrywarps/>\n"
              "        </symmetryplane>\n"
              "    </symmetryplanes>\n"
              "    <sketch>\n"
              "        <sketchline>\n"
              "            <spoint px=\"0.33333334\" py=\"-2\" pz=\"1e-07\" nx=\"0\" ny=\"0\" nz=\"1\"/>\n"
              "        </sketchline>\n"
              "        <sketchline/>\n"
              "    </sketch>\n"
              "</zephranscene>\n");

    // Built-in planes only and no guide lines: both elements are still there, empty; no object groups.
    scene->newScene(true);
    ASSERT_TRUE(scene->writeScene(path("empty.zps"), true));
    EXPECT_EQ(QString::fromUtf8(read("empty.zps")),
              "<zephranscene appversion=\"3\" appversionminor=\"00\" appversionsuffix=\"FINAL\" sceneversion=\"3\" "
              "yup=\"false\" seethrough=\"false\" symmetry=\"false\" selectedobject=\"0\">\n"
              "    <symmetryplanes/>\n"
              "    <sketch/>\n"
              "</zephranscene>\n");
}

TEST_F(SceneFileTest, PlanesGuideLinesAndReferencesComeBackAsTheyWereSaved)
{
    ZpReferenceMesh* head = scene->loadReferenceMesh(write("head.obj", "g eyes\n" + tetra + "g mouth\nf 1 2 3\n"));
    ZpReferenceMesh* hand = scene->loadReferenceMesh(write("hand.obj", tetra));
    ASSERT_TRUE(head && hand);
    // The text has two "g" lines but three groups are expected. The edits below touch groups 1 and
    // 2 and leave group 0 as loaded.
    ASSERT_EQ(head->groups.size(), 3u);
    head->setName(QString::fromUtf8("Tête v1.2"), true);
    head->setColor("color", QColor(10, 20, 30));
    head->groups[1]->name = "Eyes";
    head->groups[1]->color = QColor(1, 2, 3);
    head->groups[2]->visible = false;
    head->setBool("reference_contour", true);
    hand->setBool("visible", false);
    hand->setBool("bake_ao_dummy", true);
    hand->setBool("reference_boundingBox", true);
    scene->setCentralObject(hand);
    scene->selectReferenceMesh(head);
    scene->selectReferenceMeshGroup(head, 1);
    scene->addSymmetryPlane("tilted", "Tilted", Vec3(0.25f, 1, -3), Vec3(0.6f, 0.8f, 0), false);
    scene->sketch->addLine(false, false, 0)->addPoint(Vec3(1, 2, 3), Vec3(0, 1, 0), false);
    // Ids are copied out now, because the objects behind head and hand are replaced by the load.
    // Both pointers are set again from the loaded scene before they are used.
    const unsigned long headId = head->id;
    const unsigned long handId = hand->id;
    ASSERT_TRUE(scene->writeScene(path("a.zps"), false));

    // The scene is unsaved and holds references: loading another one asks first.
    dialogs->expect(Kind::Question, QMessageBox::Yes);
    ASSERT_TRUE(scene->loadScene(path("a.zps")));
    EXPECT_EQ(dialogs->textsOf(Kind::Question), QStringList({"The scene is not saved, load another scene anyway?"}));
    EXPECT_TRUE(scene->saved);
    EXPECT_FALSE(scene->untitled);
    EXPECT_EQ(scene->fileName, path("a.zps"));
    EXPECT_EQ(window->recentFiles.value(0), path("a.zps"));
    EXPECT_EQ(undoStack->count(), 0);

    head = reference(QString::fromUtf8("Tête v1.2"));
    hand = reference("hand");
    ASSERT_TRUE(head && hand);
    EXPECT_EQ(head->id, headId);
    EXPECT_EQ(hand->id, handId);
    EXPECT_EQ(head->filePath, path("head.obj"));
    EXPECT_EQ(head->color, QColor(10, 20, 30));
    EXPECT_EQ(head->groups[1]->name, "Eyes");
    EXPECT_EQ(head->groups[1]->color, QColor(1, 2, 3));
    EXPECT_TRUE(head->groups[1]->visible);
    EXPECT_FALSE(head->groups[2]->visible);
    EXPECT_TRUE(head->showContour);
    EXPECT_TRUE(head->visible);
    EXPECT_FALSE(hand->visible);
    EXPECT_TRUE(hand->getBool("bake_ao_dummy"));
    EXPECT_TRUE(hand->showBoundingBox);
    EXPECT_EQ(scene->centralObject, hand);
    EXPECT_EQ(scene->activeReferenceMesh, head);
    EXPECT_EQ(scene->selectedObject, head);
    EXPECT_EQ(head->getSelectedGroupIndex(), 1u);
    EXPECT_EQ(userPlanes(), QStringList({"tilted"}));
    EXPECT_EQ(scene->getSymmetryPlane("tilted")->point, Vec3(0.25f, 1, -3));
    EXPECT_EQ(scene->getSymmetryPlane("tilted")->normal, Vec3(0.6f, 0.8f, 0));
    ASSERT_EQ(scene->sketch->lines.size(), 1);
    ASSERT_EQ(scene->sketch->lines[0]->points.size(), 1);
    EXPECT_EQ(scene->sketch->lines[0]->points[0].position, Vec3(1, 2, 3));

    // What was read writes the same file again.
    ASSERT_TRUE(scene->writeScene(path("b.zps"), true));
    // Comparing whole texts also covers what is not checked one by one above: an attribute that
    // was lost, changed or moved between reading and writing would make the two files differ.
    EXPECT_EQ(QString::fromUtf8(read("b.zps")), QString::fromUtf8(read("a.zps")));
}

TEST_F(SceneFileTest, HostileFilesAreRefusedWithTheirMessageAndLeaveANewScene)
{
    const QByteArray head = "<zephranscene sceneversion=\"3\">";
    // 300 nested elements in an otherwise well-formed document, so the depth alone is what can
    // make the parser refuse it.
    const QByteArray nested = head + QByteArray("<a>").repeated(300) + QByteArray("</a>").repeated(300) + "</zephranscene>";
    const QByteArray valid = head + "<symmetryplanes><symmetryplane name=\"p\" px=\"1\" nx=\"1\"/></symmetryplanes>"
                                    "<sketch><sketchline><spoint px=\"1\"/></sketchline></sketch></zephranscene>";
    struct Case
    {
        const char* label;
        // A null array, as made by QByteArray(), is what means no file. The check is isNull(), so
        // a text that is merely empty would still be written; the "empty file" case uses a single
        // blank.
        QByteArray text;  // empty: no file at all
        QStringList alerts;
        const char* logLine;
    };
    // Down to "version 3.0" a file is refused with an alert and a log line; from "element without
    // reader" on, loadScene() still fails but only logs. "3.0" is refused although it equals 3 as
    // a number. 1e999 is beyond the range of floating point and stands for infinity. In the guide
    // line case the first point is good, so a single bad point refuses the file.
    const Case cases[] = {
        {"missing file", QByteArray(), {"Couldn't open file for reading!"}, "Error: Couldn't open scene file for reading! "},
        {"not XML", "<<<>", {"Couldn't open file!"}, "Error: Couldn't open scene file! "},
        {"empty file", " ", {"Couldn't open file!"}, "Error: Couldn't open scene file! "},
        {"truncated", valid.left(valid.size() / 2), {"Couldn't open file!"}, "Error: Couldn't open scene file! "},
        {"nested beyond the parser's depth", nested, {"Couldn't open file!"}, "Error: Couldn't open scene file! "},
        {"another root", "<scene sceneversion=\"3\"/>", {"Invalid scene file!"}, "Error: Invalid scene file! "},
        {"version 2", "<zephranscene sceneversion=\"2\"/>", {"Incompatible scene version!"},
         "Error: Incompatible scene version! \"2\" 3 "},
        {"version 3.0", "<zephranscene sceneversion=\"3.0\"/>", {"Incompatible scene version!"},
         "Error: Incompatible scene version! \"3.0\" 3 "},
        {"element without reader", head + "<g><bogus/></g></zephranscene>", {},
         "Warning: Couldn't load scene element bogus "},
        {"plane at NaN", head + "<s><symmetryplane name=\"p\" px=\"nan\" nx=\"1\"/></s></zephranscene>", {},
         "Error: Invalid symmetry plane \"p\" "},
        {"plane normal infinite", head + "<s><symmetryplane name=\"p\" nx=\"1e999\"/></s></zephranscene>", {},
         "Error: Invalid symmetry plane \"p\" "},
        {"guide line point infinite",
         head + "<s><sketchline><spoint px=\"1\"/><spoint py=\"-inf\"/></sketchline></s></zephranscene>", {},
         "Error: Invalid guide line point "},
        {"reference without file", head + "<r><referencemesh id=\"9\" name=\"x\" filepath=\"/nowhere/x.obj\"><groups/>"
                                          "</referencemesh></r></zephranscene>",
         {}, "Warning: Couldn't load scene element referencemesh "},
    };
    for (const Case& c : cases) {
        scene->newScene(true);
        // Gives the scene some content before each load, so that finding it empty afterwards shows
        // that the failed load cleared it and not that there was nothing to clear.
        scene->addSymmetryPlane("before", "Before", Vec3(), Vec3(1, 0, 0), false);
        const QString file = c.text.isNull() ? path("absent.zps") : write("hostile.zps", c.text);
        ZpScriptedDialogs answers;
        // Called only to take the lines logged so far, so that the call after the load returns
        // just what this case logged.
        newLogLines();
        EXPECT_FALSE(scene->loadScene(file)) << c.label;
        EXPECT_EQ(answers.textsOf(Kind::Alert), c.alerts) << c.label;
        EXPECT_TRUE(newLogLines().contains(c.logLine)) << c.label;
        EXPECT_TRUE(isEmptyScene()) << c.label;
        EXPECT_TRUE(scene->untitled) << c.label;
    }
    {
        // A pipe named like a scene file: nobody ever writes into it, so a blocking open would wait for ever.
        ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.zps")).constData(), 0600), 0);
        ZpScriptedDialogs answers;
        EXPECT_FALSE(scene->loadScene(path("pipe.zps")));
        // The message is the one for a missing file: the pipe is turned down when it is opened,
        // before any parsing.
        EXPECT_EQ(answers.textsOf(Kind::Alert), QStringList{"Couldn't open file for reading!"});
        EXPECT_TRUE(isEmptyScene());
    }
    // The valid text the truncated case was cut from loads.
    EXPECT_TRUE(scene->loadScene(write("valid.zps", valid)));
    EXPECT_EQ(userPlanes(), QStringList({"p"}));
}

TEST_F(SceneFileTest, RootAttributesActInOrderAndAFileWithoutContentLoads)
{
    // Starts from true, so the false found after the refused load can only have come from the
    // file's "yup" attribute, which stands before the version.
    window->preferences->setBool("yUp", true);
    // "yup" before the refused version has taken effect already.
    EXPECT_FALSE(scene->loadScene(write("old.zps", "<zephranscene yup=\"false\" sceneversion=\"2\"/>")));
    EXPECT_FALSE(window->preferences->getBool("yUp"));

    newLogLines();
    // There is no "sceneversion" here and the file still loads, so only a version that is present
    // and different is refused. The missing content gives a warning, not an error.
    EXPECT_TRUE(scene->loadScene(write("bare.zps", "<zephranscene yup=\"true\" selectedobject=\"12\"/>")));
    const QStringList lines = newLogLines();
    EXPECT_TRUE(lines.contains("Warning: No scene parent element found! "));
    EXPECT_TRUE(lines.contains("Scene selected object ID 12 "));
    EXPECT_TRUE(window->preferences->getBool("yUp"));
    EXPECT_TRUE(scene->yUp);
    // No object has id 12 in a scene without content, so the selection ends up null.
    EXPECT_EQ(scene->selectedObject, nullptr);
}

TEST_F(SceneFileTest, AFailedSaveReportsItAndKeepsThePreviousFile)
{
    ZpReferenceMesh* mesh = scene->loadReferenceMesh(write("head.obj", tetra));
    ASSERT_NE(mesh, nullptr);
    // A folder where the file should be: it cannot be opened.
    QDir().mkpath(path("taken.zps"));
    dialogs->expectFile(path("taken.zps"));
    EXPECT_FALSE(scene->saveScene(false));
    // Two alerts for one failure: the first comes from opening the file, the second reports that
    // the save as a whole failed. The scene stays untitled, so the name that could not be used is
    // not taken over.
    EXPECT_EQ(dialogs->textsOf(Kind::Alert),
              QStringList({"Couldn't open scene file for writing", "Couldn't write scene file!"}));
    EXPECT_TRUE(scene->untitled);

    dialogs->expectFile(path("kept.zps"));
    ASSERT_TRUE(scene->saveScene(false));
    const QByteArray before = read("kept.zps");
    // Makes sure the 100-byte limit below cuts the write in the middle. If the whole scene fitted
    // into 100 bytes, the save would succeed and the test would prove nothing.
    ASSERT_GT(before.size(), 200);
    mesh->setName("Renamed", false);
    // Marks the scene as unsaved again after the rename; the check that it is still unsaved after
    // the failed save relies on this.
    scene->notifyHistoryChange();
    dialogs->asked.clear();
    {
        // The disk fills up in the middle of the write.
        ZpFileSizeLimit limit(100);
        // No file dialog is expected here: the scene has had a name since the save to "kept.zps".
        EXPECT_FALSE(scene->saveScene(false));
    }
    EXPECT_EQ(dialogs->textsOf(Kind::Alert), QStringList({"Couldn't write scene file!", "Couldn't write scene file!"}));
    EXPECT_EQ(read("kept.zps"), before);
    EXPECT_FALSE(scene->saved);
    // The pattern also matches names that go on after "kept.zps", so a half-written file left
    // beside the scene under such a name would be found.
    EXPECT_EQ(QDir(folder->path()).entryList({"kept.zps*"}, QDir::Files), QStringList({"kept.zps"}));

    // With room again the same save goes through.
    EXPECT_TRUE(scene->saveScene(false));
    EXPECT_TRUE(QString::fromUtf8(read("kept.zps")).contains("name=\"Renamed\""));
}

TEST_F(SceneFileTest, BackupIsWrittenForANamedUnsavedSceneNextToItsFile)
{
    ZpReferenceMesh* mesh = scene->loadReferenceMesh(write("head.obj", tetra));
    ASSERT_NE(mesh, nullptr);

    // Untitled: never backed up.
    scene->backupScene();
    EXPECT_FALSE(folder->exists("recovery.dat"));

    struct Case
    {
        // The backup's name is the full file name plus ".bak". Cutting at the first dot instead
        // would give "a.bak" for both scenes, and the second backup would overwrite the first.
        const char* sceneFile;
        const char* backupFile;
    };
    // Two scenes that differ only after a dot keep their own backups.
    const Case cases[] = {{"a.old.zps", "a.old.zps.bak"}, {"a.zps", "a.zps.bak"}};
    for (const Case& c : cases) {
        dialogs->expectFile(path(c.sceneFile));
        // With true, saveScene() asks for a file even when the scene has a name already, as it
        // does in the second round.
        ASSERT_TRUE(scene->saveScene(true));
        // Saved: nothing to back up.
        scene->backupScene();
        EXPECT_FALSE(folder->exists(c.backupFile)) << c.sceneFile;
        // The name contains the scene file's own name, so the check below can tell which scene a
        // backup was made from.
        mesh->setName(QString("Edited ") + c.sceneFile, false);
        scene->notifyHistoryChange();
        scene->backupScene();
        // Nothing is waited for: a scene this small is backed up by the time backupScene()
        // returns. Only scenes from backupInBackgroundFrom records up need waitForBackup().
        ASSERT_TRUE(folder->exists(c.backupFile)) << c.sceneFile;
        // The recovery file holds one line, the path of the latest backup. In the second round it
        // no longer mentions the first backup, although that file still exists.
        EXPECT_EQ(read("recovery.dat"), path(c.backupFile).toUtf8() + "\n");
        EXPECT_TRUE(QString::fromUtf8(read(c.backupFile)).contains(QString("name=\"Edited ") + c.sceneFile + "\""));
    }
    EXPECT_TRUE(folder->exists("a.old.zps.bak"));

    // The backup comes back untitled and unsaved, so that the next save asks for a name.
    EXPECT_TRUE(scene->loadBackup(path("a.zps.bak")));
    EXPECT_TRUE(scene->untitled);
    EXPECT_FALSE(scene->saved);
    EXPECT_EQ(scene->fileName, "untitled");
    ASSERT_NE(reference("Edited a.zps"), nullptr);
    // Forgets the dialogs asked during the earlier saves, so the list below holds only what this
    // save asks. No file is scripted for it; only the dialog's title matters.
    dialogs->asked.clear();
    scene->saveScene(false);
    EXPECT_EQ(dialogs->textsOf(Kind::FileSave), QStringList({"Save Scene As"}));

    // A recovery file that cannot be written is reported; the backup itself is still written.
    dialogs->expectFile(path("b.zps"));
    ASSERT_TRUE(scene->saveScene(true));
    QFile::remove(path("recovery.dat"));
    // A folder in place of the file makes opening it for writing fail whatever the user's
    // permissions are, which a read-only file would not do for root.
    QDir().mkpath(path("recovery.dat"));
    scene->notifyHistoryChange();
    newLogLines();
    scene->backupScene();
    EXPECT_TRUE(newLogLines().contains("Warning: Failed to open recovery file for writing! "));
    EXPECT_TRUE(folder->exists("b.zps.bak"));

    // A backup that cannot be read leaves a new scene.
    dialogs->asked.clear();
    EXPECT_FALSE(scene->loadBackup(path("absent.bak")));
    // The first alert comes from reading the file, the second from loadBackup(), which adds its
    // own.
    EXPECT_EQ(dialogs->textsOf(Kind::Alert),
              QStringList({"Couldn't open file for reading!", "Couldn't load scene backup file!"}));
    EXPECT_TRUE(isEmptyScene());
}

// A sheet of n x n quads.
void fillGrid(ZpMesh* mesh, int n)
{
    // Vertices go in row by row, (n + 1) to a row, so the one at column x of row y has index y *
    // (n + 1) + x. The faces below rely on this order.
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            mesh->addVertex(Vec3(float(x) * 0.01f, 0.f, float(y) * 0.01f), Vec3(0.f, 1.f, 0.f), false);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // With n = 100, x = 2 and y = 1, a is 103 and the quad is 103, 104, 205, 204: two
            // neighbours in this row, then the same two in the next row, going round the quad.
            const int a = y * (n + 1) + x;
            mesh->addFaceBlind(4, a, a + 1, a + n + 2, a + n + 1);
        }
    // Runs once, after all faces are in; the caller counts the edges too when it checks the size
    // of the mesh.
    mesh->buildEdges();
}

TEST_F(SceneFileTest, LargeBackupIsFinishedOffTheEditAsTheSceneWasWhenAskedFor)
{
    ZpReferenceMesh* reference = scene->loadReferenceMesh(write("head.obj", tetra));
    ASSERT_NE(reference, nullptr);
    ZpMesh* mesh = addMesh(reference, "sheet");
    ASSERT_NE(mesh, nullptr);
    // About 40k records: past the size from which the backup is written on the writer's thread.
    fillGrid(mesh, 100);
    // For n = 100 there are 101 * 101 = 10201 vertices, 2 * 100 * 101 = 20200 edges and 10000
    // faces, 40401 in all. Were the threshold raised above that, the backup would be written at
    // once and the rest of this test would no longer exercise the thread.
    ASSERT_GE(mesh->vertices.size() + mesh->edges.size() + mesh->faces.size(), scene->backupInBackgroundFrom);
    dialogs->expectFile(path("big.zps"));
    ASSERT_TRUE(scene->saveScene(true));

    // The file holds the state of the request, whatever the mesh does while the writer works on it.
    mesh->vertices[5].position.y = 0.25f;
    scene->notifyHistoryChange();
    // The expected text is written before the request, from the state the backup has to hold. This
    // leaves the scene unsaved; otherwise backupScene() would have nothing to do.
    ASSERT_TRUE(scene->writeScene(path("expected.zps"), true));
    const size_t before = scene->backupsWritten();
    scene->backupScene();
    // Three kinds of change while the writer may still be busy: a coordinate, the length of the
    // vertex array and a corner of a face. The backup must hold 0.25 and not 0.75, so the writer
    // cannot read the live mesh.
    mesh->vertices[5].position.y = 0.75f;
    mesh->addVertex(Vec3(5.f, 5.f, 5.f), false);
    mesh->faces[0].v1 = 7;
    // The file and the counter may only be looked at after this; until then the writer can still
    // be at work.
    scene->waitForBackup();
    EXPECT_EQ(scene->backupsWritten(), before + 1);
    EXPECT_EQ(read("big.zps.bak"), read("expected.zps"));
    EXPECT_EQ(read("recovery.dat"), path("big.zps.bak").toUtf8() + "\n");

    // Requests faster than the writer: the file ends with the last one.
    for (int k = 0; k < 4; ++k) {
        // Each request differs from the one before, and the last has z = 0, 1, 2, 3 in the first
        // four vertices. The number of writes is not checked, because a request may be replaced by
        // a later one before its turn comes.
        mesh->vertices[size_t(k)].position.z = float(k);
        scene->backupScene();
    }
    scene->waitForBackup();
    ASSERT_TRUE(scene->writeScene(path("expected.zps"), true));
    EXPECT_EQ(read("big.zps.bak"), read("expected.zps"));

    // A saved scene is not backed up; the recovery file's failure is reported from the writer's thread too.
    scene->saved = true;
    // The counter is compared, since the backup file already exists from before and its presence
    // would say nothing.
    const size_t written = scene->backupsWritten();
    scene->backupScene();
    scene->waitForBackup();
    EXPECT_EQ(scene->backupsWritten(), written);
    // Makes the scene unsaved again; without it the next backupScene() would be skipped like the
    // one above and no warning would be logged.
    scene->notifyHistoryChange();
    QFile::remove(path("recovery.dat"));
    QDir().mkpath(path("recovery.dat"));
    newLogLines();
    scene->backupScene();
    scene->waitForBackup();
    EXPECT_TRUE(newLogLines().contains("Warning: Failed to open recovery file for writing! "));
}

TEST_F(SceneFileTest, BackupWriterWritesWhatItWasHandedBeforeItGoes)
{
    // Jobs for two files, each slowed down: the writer's end waits for the one running and the ones waiting,
    // of which only the last per file is written.
    auto job = [this](const QString& file, const char* name) {
        // Builds a document with a single root element and hangs a callback on that element. The
        // callback runs while the element is printed, sleeps 30 ms and prints nothing, so the file
        // still reads as an empty element such as <first/>.
        auto made = std::make_unique<ZpSceneBackupJob>();
        tinyxml2::XMLElement* root = made->document->NewElement(name);
        made->document->InsertFirstChild(root);
        made->path = path(file);
        made->later.children[root] = [](tinyxml2::XMLPrinter&) { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
        return made;
    };
    size_t written = 0;
    {
        ZpSceneBackupWriter writer;
        writer.writeLater(job("one.bak", "first"));
        writer.writeLater(job("two.bak", "second"));
        writer.writeLater(job("one.bak", "third"));
        writer.writeLater(job("one.bak", "fourth"));
        // Written at once, after everything handed over before it.
        writer.writeNow(job("two.bak", "fifth"));
        // Read without waiting, because writeNow() returns only when its file is complete.
        EXPECT_EQ(read("two.bak"), "<fifth/>\n");
        writer.writeLater(job("one.bak", "sixth"));
        // Taken while "sixth" may still be waiting, and how many of the first jobs were replaced
        // before their turn depends on timing. So only a lower bound holds: one write of "one.bak"
        // and the "fifth" one make at least 2.
        written = writer.written();
    }
    // The writer has been destroyed by now, and its destructor finished the job that was still
    // waiting.
    EXPECT_EQ(read("one.bak"), "<sixth/>\n");
    EXPECT_EQ(read("two.bak"), "<fifth/>\n");
    EXPECT_GE(written, 2u);
    // "sixth" was written after "fifth", so the recovery file names "one.bak" as the latest
    // backup.
    EXPECT_EQ(read("recovery.dat"), path("one.bak").toUtf8() + "\n");
}

// Used both for the range of parameters and for choosing the rounds, so the two stay in step. With
// 4, each case loads 75 of the 300 damaged copies.
constexpr int kDamagedSceneParts = 4;

// The damaged copies come from one random sequence; each case reads every fourth of them, so that the
// cases run side by side in separate processes.
class DamagedSceneFileTest : public SceneFileTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(DamagedSceneFileTest, RandomlyDamagedScenesAreReadOrRefusedWithoutHarm)
{
    ZpReferenceMesh* mesh = scene->loadReferenceMesh(write("head.obj", "g a\n" + tetra));
    ASSERT_NE(mesh, nullptr);
    scene->addSymmetryPlane("p", "P", Vec3(1, 2, 3), Vec3(0, 0, 1), false);
    scene->sketch->addLine(false, false, 0)->addPoint(Vec3(1, 2, 3), Vec3(0, 1, 0), false);
    ASSERT_TRUE(scene->writeScene(path("base.zps"), true));
    const QByteArray base = read("base.zps");
    // Characters that mean something in XML or in numbers. The array also holds the closing null,
    // which the "- 1" where it is used keeps from being picked: 16 bytes, indices 0 to 14.
    const char pieces[] = "<>/=\" &;\n0-9e.x";
    // The fixed seed makes the cases draw the same sequence on each run, so a failing copy can be
    // produced again.
    std::mt19937 random(1213);
    // Gives a number from 0 to n - 1, or 0 when n is not positive, which avoids a division by zero
    // should the text ever be empty.
    const auto below = [&random](int n) { return n > 0 ? int(random() % unsigned(n)) : 0; };
    int loaded = 0;
    for (int round = 0; round < 300; ++round) {
        QByteArray text = base;
        // Makes one to four edits: if below(4) gives 2, the loop runs for 2, 1 and 0.
        for (int edit = below(4); edit >= 0; --edit) {
            const int at = below(text.size());
            switch (below(4)) {
            case 0:
                // Can be any byte value, including null and bytes that are not valid UTF-8.
                text[at] = char(below(256));
                break;
            case 1:
                // Takes out 1 to 40 bytes, or fewer at the end of the text, often cutting through
                // a tag or an attribute.
                text.remove(at, 1 + below(40));
                break;
            case 2:
                // Copies 1 to 60 bytes from elsewhere in the file, which can repeat an attribute
                // or put an element where it does not belong.
                text.insert(at, text.mid(below(text.size()), 1 + below(60)));
                break;
            default:
                text.insert(at, pieces[below(int(sizeof(pieces)) - 1)]);
                break;
            }
        }
        // The skip has to come after the edits. Each case must draw all the random numbers of the
        // rounds it leaves out, or the cases would no longer share one sequence of copies.
        // Parameter 1 loads rounds 1, 5, 9 and so on.
        if (round % kDamagedSceneParts != GetParam())
            continue;
        write("damaged.zps", text);
        scene->newScene(true);
        ZpScriptedDialogs answers;
        const bool ok = scene->loadScene(path("damaged.zps"));
        loaded += ok ? 1 : 0;
        if (!ok)
            EXPECT_TRUE(isEmptyScene()) << text.toStdString();
        // Checked whether the load succeeded or not. A single infinite or NaN coordinate makes the
        // whole sum non-finite, even two opposite infinities, whose sum is NaN.
        for (const ZpSymmetryPlane* plane : scene->symmetryPlanes)
            EXPECT_TRUE(std::isfinite(plane->point.x + plane->point.y + plane->point.z + plane->normal.x
                                      + plane->normal.y + plane->normal.z))
                << text.toStdString();
    }
    // The damage is mild enough that some files still read.
    EXPECT_GT(loaded, 0);
}

INSTANTIATE_TEST_SUITE_P(Parts, DamagedSceneFileTest, ::testing::Range(0, kDamagedSceneParts));

TEST_F(SceneFileTest, SeeThroughAndMirrorEditingComeBackWithTheScene)
{
    struct Case
    {
        bool seeThrough;
        bool symmetry;
    };
    // Covers all four combinations, so a switch that was stored under the other's name or always
    // came back with one value would be noticed.
    for (const Case c : {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
        SCOPED_TRACE(testing::Message() << "see through " << c.seeThrough << " symmetry " << c.symmetry);
        scene->seeThrough = c.seeThrough;
        scene->symmetry = c.symmetry;
        ASSERT_TRUE(scene->writeScene(path("switches.zps"), true));
        // Switched the other way meanwhile, as a person would between sessions.
        window->preferences->setBool("seeThrough", !c.seeThrough);
        // Both the preference and the scene's own field are set to the opposite value, so that the
        // right one can only come from the file; after the load both have to agree with it.
        window->preferences->setBool("symmetry", !c.symmetry);
        scene->seeThrough = !c.seeThrough;
        scene->symmetry = !c.symmetry;
        ASSERT_TRUE(scene->loadScene(path("switches.zps")));
        EXPECT_EQ(scene->seeThrough, c.seeThrough);
        EXPECT_EQ(scene->symmetry, c.symmetry);
        EXPECT_EQ(window->preferences->getBool("seeThrough"), c.seeThrough);
        EXPECT_EQ(window->preferences->getBool("symmetry"), c.symmetry);
    }
}

// A plane typed into the built-in "X" (a scan turned off the axes) is the plane mirror editing uses: it comes
// back with the scene, as does the choice of another built-in plane; a file of an older version, without
// built-in planes, still loads them as a new scene makes them.
TEST_F(SceneFileTest, EditedBuiltInPlanesComeBackWithTheScene)
{
    // 13 degrees in radians. The normal built from it is about (0.974, 0, 0.225): it has unit
    // length but lies on no axis, so it differs from any axis-aligned plane.
    const float turn = 13.0f * float(M_PI) / 180.0f;
    const Vec3 turnedNormal(std::cos(turn), 0.0f, std::sin(turn));
    struct Case
    {
        const char* label;
        const char* edited;  // the built-in plane given a point and a normal
        const char* chosen;  // the active plane when saved
    };
    // The middle case edits one plane and activates another, which shows that an edited built-in
    // plane is saved even when it is not the active one.
    const Case cases[] = {
        {"X turned and chosen", "x", "x"},
        {"Y chosen, X turned", "x", "y"},
        {"Z turned and chosen", "z", "z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        scene->newScene(true);
        ZpSymmetryPlane* edited = scene->getSymmetryPlane(c.edited);
        ASSERT_NE(edited, nullptr);
        edited->point = Vec3(0.031f, -0.5f, 2.0f);
        edited->normal = turnedNormal;
        edited->text = "Face";
        scene->selectSymmetryPlane(c.chosen);
        ASSERT_TRUE(scene->writeScene(path("turned.zps"), true));
        // Built-in planes that were not touched are left out of the file; an edited one is written
        // and marked, so that loading changes the existing plane instead of adding a user plane.
        EXPECT_TRUE(read("turned.zps").contains("builtin=\"true\""));

        // Puts the built-in planes back to their defaults, so the edited values found after the
        // load must have been read from the file.
        scene->newScene(true);
        ASSERT_TRUE(scene->loadScene(path("turned.zps")));
        ASSERT_NE(scene->activeSymmetryPlane, nullptr);
        EXPECT_EQ(scene->activeSymmetryPlane->name, c.chosen);
        const ZpSymmetryPlane* back = scene->getSymmetryPlane(c.edited);
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(back->builtIn);
        EXPECT_EQ(back->point, Vec3(0.031f, -0.5f, 2.0f));
        EXPECT_EQ(back->normal, turnedNormal);
        EXPECT_EQ(back->text, "Face");
        // No plane twice, none added.
        EXPECT_EQ(scene->symmetryPlanes.size(), 3u);
        EXPECT_TRUE(userPlanes().isEmpty());
    }

    // An older file: user planes only; the built-in ones are a new scene's, x active.
    const QString old = write("old.zps", "<zephranscene sceneversion=\"3\"><symmetryplanes><symmetryplane name=\"mine\""
                                         " text=\"Mine\" px=\"1\" nx=\"1\"><symmetrywarps/></symmetryplane>"
                                         "</symmetryplanes><sketch/></zephranscene>");
    scene->newScene(true);
    ASSERT_TRUE(scene->loadScene(old));
    EXPECT_EQ(userPlanes(), QStringList({"mine"}));
    ASSERT_NE(scene->activeSymmetryPlane, nullptr);
    // The file marks no plane as selected, so the choice a new scene starts with remains.
    EXPECT_EQ(scene->activeSymmetryPlane->name, "x");
    for (const ZpSymmetryPlane* p : scene->symmetryPlanes)
        if (p->builtIn)
            EXPECT_TRUE(scene->isPristineBuiltInPlane(*p)) << p->name.toStdString();

    // A user plane that took a built-in name is not overwritten by a built-in entry of that name.
    scene->newScene(true);
    // The built-in "y" has to go first so that the user plane can take its name. The restore is
    // then refused and the point stays at (5, 0, 0).
    scene->deleteSymmetryPlane("y");
    ASSERT_TRUE(scene->addSymmetryPlane("y", "Own", Vec3(5, 0, 0), Vec3(0, 1, 0), false));
    EXPECT_FALSE(scene->restoreSymmetryPlane("y", "Y", Vec3(), Vec3(0, 0, 1), true));
    EXPECT_EQ(scene->getSymmetryPlane("y")->point, Vec3(5, 0, 0));
}

// A built-in plane deleted before the save stays deleted after reopening, whichever was active, and a user plane
// that took its name comes back in its place; a file written before deleted planes were recorded (no mark)
// keeps all three built-in planes.
TEST_F(SceneFileTest, DeletedBuiltInPlanesStayDeletedAfterReopening)
{
    struct Case
    {
        const char* label;
        QStringList deleted;
        const char* ownPlane;  // a user plane added after the deletions, or null
        QStringList planesBack; // the list's names after reopening, in order
        const char* activeBack;
    };
    // Deleting the active X makes Y active, the first plane left. In the last case the user plane
    // "z" is added at the end, so the names read x, y, z just as in a new scene; only the builtIn
    // check below tells it from the deleted one.
    const Case cases[] = {
        {"Y deleted", {"y"}, nullptr, {"x", "z"}, "x"},
        {"X deleted, the active one", {"x"}, nullptr, {"y", "z"}, "y"},
        {"all three deleted, a user plane left", {"x", "y", "z"}, "mine", {"mine"}, "mine"},
        {"Z deleted and its name taken by a user plane", {"z"}, "z", {"x", "y", "z"}, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        scene->newScene(true);
        for (const QString& name : c.deleted)
            scene->deleteSymmetryPlane(name);
        if (c.ownPlane) {
            ASSERT_TRUE(scene->addSymmetryPlane(c.ownPlane, "Own", Vec3(0.5f, 0, 0), Vec3(0, 1, 0), false));
            // With all built-in planes gone, the user plane is the only one that can be active, so
            // it is selected before the save. In the other cases a built-in plane is still there
            // and the selection is left alone.
            if (scene->symmetryPlanes.size() == 1)
                scene->selectSymmetryPlane(c.ownPlane);
        }
        ASSERT_TRUE(scene->writeScene(path("deleted.zps"), true));

        scene->newScene(true);
        // All three built-in planes are back before the load, so one missing afterwards was
        // removed because of the file.
        ASSERT_EQ(scene->symmetryPlanes.size(), 3u);
        ASSERT_TRUE(scene->loadScene(path("deleted.zps")));
        QStringList names;
        for (const ZpSymmetryPlane* p : scene->symmetryPlanes)
            names << p->name;
        EXPECT_EQ(names, c.planesBack);
        ASSERT_NE(scene->activeSymmetryPlane, nullptr);
        EXPECT_EQ(scene->activeSymmetryPlane->name, c.activeBack);
        if (c.ownPlane) {
            const ZpSymmetryPlane* own = scene->getSymmetryPlane(c.ownPlane);
            ASSERT_NE(own, nullptr);
            EXPECT_FALSE(own->builtIn);
            EXPECT_EQ(own->point, Vec3(0.5f, 0, 0));
        }
    }

    // The file as the previous version wrote a scene whose Y was deleted: nothing says so, Y is there.
    const QString before = write("before.zps", "<zephranscene sceneversion=\"3\"><symmetryplanes/><sketch/>"
                                               "</zephranscene>");
    scene->newScene(true);
    // Y is missing from the scene when the file is loaded, so finding it afterwards shows that the
    // load starts from a full set and does not carry over the current scene's deletions.
    scene->deleteSymmetryPlane("y");
    ASSERT_TRUE(scene->loadScene(before));
    EXPECT_EQ(scene->symmetryPlanes.size(), 3u);
    EXPECT_NE(scene->getSymmetryPlane("y"), nullptr);
    // A scene with all its built-in planes writes no mark.
    ASSERT_TRUE(scene->writeScene(path("whole.zps"), true));
    EXPECT_FALSE(read("whole.zps").contains("deleted="));
}

TEST_F(SceneFileTest, InlineMeshesComeBackAndDamagedOnesLoadWithoutHarm)
{
    // A fan of 40 triangles round one vertex and a quad beside it, under a reference.
    ZpReferenceMesh* head = scene->loadReferenceMesh(write("head.obj", tetra));
    ASSERT_NE(head, nullptr);
    // OBJ vertex 1 is the centre of the fan, 2 to 42 are its rim and 43 to 46 the quad. The rim
    // stops at 4 radians, short of a full circle, so the fan stays open.
    QByteArray obj = "v 0 0 0\n";
    for (int i = 0; i <= 40; ++i)
        obj += "v " + QByteArray::number(std::cos(0.1 * i)) + " " + QByteArray::number(std::sin(0.1 * i)) + " 0\n";
    obj += "v 5 0 0\nv 6 0 0\nv 6 1 0\nv 5 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
    for (int i = 0; i < 40; ++i)
        obj += "f 1 " + QByteArray::number(i + 2) + " " + QByteArray::number(i + 3) + "\n";
    obj += "f 43/1 44/2 45/3 46/4\n";
    ZpMesh* mesh = scene->createMesh("fan", head, 0, 0, -1);
    ASSERT_NE(mesh, nullptr);
    ASSERT_TRUE(mesh->load(write("fan.obj", obj), true));
    ASSERT_TRUE(scene->writeScene(path("fan.zps"), true));
    const QByteArray base = read("fan.zps");
    const auto meshes = [this]() {
        std::vector<ZpMesh*> out;
        for (ZpObject* o : scene->objects)
            if (auto* m = dynamic_cast<ZpMesh*>(o))
                out.push_back(m);
        return out;
    };

    scene->newScene(true);
    ASSERT_TRUE(scene->loadScene(path("fan.zps")));
    ASSERT_EQ(meshes().size(), 1u);
    ZpMesh* back = meshes()[0];
    EXPECT_EQ(back->numVertices, 46u);
    EXPECT_EQ(back->numFaces, 41u);
    // The fan has 41 spokes and 40 rim edges and the quad 4 edges, 85 in all; an edge shared by
    // two triangles counts once.
    EXPECT_EQ(back->numEdges, 85u);
    EXPECT_EQ(back->numTexCoords, 4u);
    EXPECT_EQ(back->vertices[0].faces.size(), 40u);
    // Face 40 is the quad, after the 40 triangles 0 to 39. Its third corner was "45/3" in the OBJ
    // text, which is slot 2 when counted from 0.
    EXPECT_EQ(back->faces[40].uv3, 2);
    EXPECT_EQ(back->checkInvariants(), QString());

    // Damaged records: each file reads, and whatever mesh it makes is whole.
    const int facesAt = base.indexOf("<faces>");
    const int edgesAt = base.indexOf("<edges>");
    const int verticesAt = base.indexOf("<vertices>");
    // indexOf() gives -1 for a tag that is not there, and the offsets below would then put the
    // records in the wrong place.
    ASSERT_GT(facesAt, 0);
    ASSERT_GT(edgesAt, 0);
    ASSERT_GT(verticesAt, 0);
    // Works on a copy, so each case damages the intact text in one way only. The offsets 7 and 10
    // are the lengths of "<faces>", "<edges>" and "<vertices>", which puts the records first in
    // their list.
    const auto insertAt = [&base](int at, const QByteArray& records) { return QByteArray(base).insert(at, records); };
    struct Case
    {
        const char* label;
        QByteArray text;
    };
    // The mesh has vertices 0 to 45 and texture slots 0 to 3, so 9999 and 99 lie past the end, and
    // 4294967295 is the largest 32-bit value. The edge 1-0 already exists as a side of the first
    // triangle, here given the other way round. The last case puts a 9 in front of the reference's
    // id, so 12 would become 912.
    const Case cases[] = {
        {"face past the vertices", insertAt(facesAt + 7, "<f nv=\"3\" v1=\"0\" v2=\"1\" v3=\"9999\"/>")},
        {"face of five corners", insertAt(facesAt + 7, "<f nv=\"5\" v1=\"0\" v2=\"1\" v3=\"2\" v4=\"3\"/>")},
        {"face of no corners", insertAt(facesAt + 7, "<f nv=\"0\"/>")},
        {"negative corner", insertAt(facesAt + 7, "<f nv=\"3\" v1=\"-1\" v2=\"1\" v3=\"2\"/>")},
        {"texture slot past the list",
         insertAt(facesAt + 7, "<f nv=\"3\" v1=\"43\" v2=\"44\" v3=\"45\" uv1=\"99\" uv2=\"4294967295\"/>")},
        {"edge past the vertices", insertAt(edgesAt + 7, "<e v1=\"0\" v2=\"9999\"/>")},
        {"edge on one vertex", insertAt(edgesAt + 7, "<e v1=\"3\" v2=\"3\"/>")},
        {"edge given twice", insertAt(edgesAt + 7, "<e v1=\"1\" v2=\"0\"/>")},
        {"coordinates that are no numbers", insertAt(verticesAt + 10, "<v px=\"nan\" py=\"1e999\" pz=\"x\"/>")},
        {"no vertices", QByteArray(base).replace("<vertices>", "<novertices>").replace("</vertices>", "</novertices>")},
        {"mesh under a missing reference", QByteArray(base).replace("referencemeshid=\"", "referencemeshid=\"9")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        scene->newScene(true);
        ZpScriptedDialogs answers;
        // The result is not checked: a file may be refused or read with the bad records left out.
        // What counts is that the meshes present afterwards are consistent.
        scene->loadScene(write("damaged.zps", c.text));
        for (ZpMesh* m : meshes()) {
            EXPECT_EQ(m->checkInvariants().toStdString(), "");
            // The cast to unsigned lets one comparison cover both ends: a corner of -1 becomes
            // 4294967295 and fails as surely as one past the last vertex.
            for (const ZpMeshFace& f : m->faces)
                for (int k = 0; k < f.nv; ++k)
                    EXPECT_LT(uint32_t(f.corners()[k]), m->numVertices);
        }
    }
}
