// The scene's life without a window system: construction, the new-scene reset and its question, the
// shut-down clear, the window title following the saved state, and the display preferences.
#include "ZpSceneFixture.h"

#include "app/ZpInterface.h"
#include "framework/ZpObject.h"
#include "framework/ZpObjectCommands.h"
#include "framework/ZpPreferences.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpCamera.h"
#include "scene/ZpExtensionManager.h"
#include "scene/ZpScene.h"
#include "scene/ZpSymmetryPlane.h"
#include "sketch/ZpSketch.h"
#include "support/ZpScriptedDialogs.h"

#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

class SceneLifeTest : public ZpSceneTest
{
protected:
    QStringList planeNames() const
    {
        QStringList names;
        for (const ZpSymmetryPlane* plane : scene->symmetryPlanes)
            names << plane->name;
        return names;
    }
    // The state a reset scene must have, shared by the tests that call newScene. A failing ASSERT
    // leaves only this helper, not the calling test, but it keeps the indexing and the plane
    // access below from running on a short list or a null pointer.
    void expectFreshScene()
    {
        const char* names[] = {"perspective", "front", "back", "left", "right", "top", "bottom"};
        ASSERT_EQ(scene->objects.size(), 7u);
        ASSERT_EQ(scene->cameras.size(), 7);
        for (int i = 0; i < 7; ++i) {
            // The cameras are the scene's only objects and stand in the same order in both lists.
            // Ids follow the index plus one: "perspective" at 0 has id 1, "bottom" at 6 has id 7.
            EXPECT_EQ(scene->objects[size_t(i)], scene->cameras[i]);
            EXPECT_EQ(scene->cameras[i]->name, names[i]);
            EXPECT_EQ(scene->cameras[i]->id, unsigned(i + 1));
            // Index 0, the perspective camera, is the single one that is not orthographic.
            EXPECT_EQ(scene->cameras[i]->isOrtho(), i != 0);
        }
        EXPECT_EQ(scene->activeCamera, scene->cameras.front());
        EXPECT_EQ(scene->fileName, "untitled");
        EXPECT_TRUE(scene->untitled);
        EXPECT_TRUE(window->windowTitle().endsWith(" - untitled*"));
        EXPECT_EQ(undoStack->count(), 0);
        EXPECT_EQ(planeNames(), QStringList({"x", "y", "z"}));
        ASSERT_NE(scene->activeSymmetryPlane, nullptr);
        EXPECT_EQ(scene->activeSymmetryPlane->name, "x");
        EXPECT_TRUE(scene->sketch->lines.isEmpty());
        EXPECT_EQ(scene->selectedObject, nullptr);
        EXPECT_EQ(scene->centralObject, nullptr);
        EXPECT_EQ(scene->activeReferenceMesh, nullptr);
        EXPECT_TRUE(scene->referenceMeshes.empty());
    }
};

} // namespace

TEST_F(SceneLifeTest, ConstructionMakesTheBuiltInPlanesAndNoObjects)
{
    // Cameras count as objects, so construction makes none of them either; tests that need them
    // call initCameras first.
    EXPECT_TRUE(scene->objects.empty());
    EXPECT_EQ(planeNames(), QStringList({"x", "y", "z"}));
    for (const ZpSymmetryPlane* plane : scene->symmetryPlanes) {
        EXPECT_TRUE(plane->builtIn);
        EXPECT_EQ(plane->point, Vec3());
        // The flag on the planes and the active plane must agree: x alone is flagged, and it is
        // also the first in the list.
        EXPECT_EQ(plane->selected, plane->name == "x");
    }
    EXPECT_EQ(scene->activeSymmetryPlane, scene->symmetryPlanes.front());
    EXPECT_EQ(scene->symmetryPlanes[1]->normal, Vec3(0, 1, 0));
}

TEST_F(SceneLifeTest, NewSceneStartsOverWithCamerasFromIdOne)
{
    // Disturbs much of the state that expectFreshScene looks at, so that a reset which skips a
    // part shows up. The added plane, for one, would appear as a fourth name after x, y and z.
    scene->initCameras();
    ZpReferenceMesh* reference = addReference("Head");
    scene->selectObject(reference);
    scene->setCentralObject(reference);
    scene->addSymmetryPlane("diagonal", "Diagonal", Vec3(), Vec3(1, 1, 0), false);
    scene->selectSymmetryPlane("diagonal");
    scene->sketch->addLine(false, false, 0);
    scene->fileName = "/work/head.zps";
    scene->saved = true;
    scene->untitled = false;
    // This command names a camera of the old scene, so the history has to be emptied together with
    // the objects.
    interface->storeUndo(new ZpObjectSelectUndoCommand("Select", ZpObjectSelectionData(scene->cameras[2]), connection));

    scene->newScene(true);
    expectFreshScene();
    // Nothing stays blocked.
    EXPECT_FALSE(interface->viewsBlocked || interface->refreshBlocked || interface->eventsBlocked
                 || interface->undoBlocked);
}

TEST_F(SceneLifeTest, NewSceneAsksOnlyAboutAnUnsavedSceneWithAReference)
{
    struct Case
    {
        const char* name;
        bool saved;
        bool reference;
        bool asked;
        // Used only when asked is true; NoButton fills the slot in the other rows.
        QMessageBox::StandardButton answer;
        bool cleared;
    };
    // The question needs both conditions, unsaved and a reference present. The last two rows each
    // drop one of them and expect the scene to be cleared without asking.
    const Case cases[] = {
        {"unsaved with a reference, yes", false, true, true, QMessageBox::Yes, true},
        {"unsaved with a reference, no", false, true, true, QMessageBox::No, false},
        {"unsaved without a reference", false, false, false, QMessageBox::NoButton, true},
        {"saved with a reference", true, true, false, QMessageBox::NoButton, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Passing true skips the question, so each case starts from the seven cameras whatever the
        // one before left behind.
        scene->newScene(true);
        ZpObject* extra = c.reference ? static_cast<ZpObject*>(addReference("Head")) : nullptr;
        // A plain object gives the scene content without a reference mesh, which must not be
        // enough to raise the question.
        if (!extra) {
            extra = new ZpObject("thing", connection);
            scene->addObject(extra, 0);
        }
        scene->selectObject(extra);
        interface->storeUndo(new ZpObjectSelectUndoCommand("Select", ZpObjectSelectionData(), connection));
        // Has to follow storeUndo, which marks the scene as changed; set earlier, the saved case
        // would run as an unsaved one.
        scene->saved = c.saved;
        scene->updateTitle();
        const QString title = window->windowTitle();

        // Lives for one case only, so the count of asked questions starts anew each time.
        ZpScriptedDialogs dialogs;
        if (c.asked)
            dialogs.expect(ZpDialogRequest::Kind::Question, c.answer);
        scene->newScene(false);
        ASSERT_EQ(dialogs.asked.size(), c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_EQ(dialogs.asked.front().title, "Zephran");
            EXPECT_EQ(dialogs.asked.front().text, "The scene is not saved, create a new scene anyway?");
        }
        if (c.cleared) {
            expectFreshScene();
        } else {
            // Answering No must leave everything alone: seven cameras plus the extra object, its
            // selection, the one stored command and the title.
            EXPECT_EQ(scene->objects.size(), 8u);
            EXPECT_EQ(scene->selectedObject, extra);
            EXPECT_EQ(undoStack->count(), 1);
            EXPECT_EQ(window->windowTitle(), title);
        }
    }
}

TEST_F(SceneLifeTest, ElementReadersSurviveANewSceneButTheGuideLinesDoNot)
{
    scene->initSceneReaders();
    // A copy of the pointers, so equality after the reset means the very same readers in the same
    // order, not newly made ones.
    const std::vector<ZpSceneElementReader*> readers = scene->sceneReaders;
    scene->sketch->addLine(false, false, 0);
    scene->newScene(true);
    EXPECT_EQ(scene->sceneReaders, readers);
    EXPECT_TRUE(scene->sketch->lines.isEmpty());
}

TEST_F(SceneLifeTest, ClearAtShutDownLeavesNoObjectCameraOrPlane)
{
    scene->initCameras();
    ZpReferenceMesh* reference = addReference("Head");
    scene->selectObject(reference);
    scene->setCentralObject(reference);
    // Unlike newScene, clear builds nothing up again, so the cameras and even the built-in planes
    // are gone afterwards.
    scene->clear();
    EXPECT_TRUE(scene->objects.empty());
    EXPECT_TRUE(scene->cameras.isEmpty());
    EXPECT_TRUE(scene->referenceMeshes.empty());
    EXPECT_TRUE(scene->symmetryPlanes.empty());
    EXPECT_EQ(scene->activeSymmetryPlane, nullptr);
    EXPECT_EQ(scene->activeCamera, nullptr);
    EXPECT_EQ(scene->selectedObject, nullptr);
    EXPECT_EQ(scene->centralObject, nullptr);
    EXPECT_EQ(scene->activeReferenceMesh, nullptr);
}

TEST_F(SceneLifeTest, TheTitleFollowsTheSavedState)
{
    scene->fileName = "/scenes/head.zps";
    scene->saved = true;
    scene->updateTitle();
    EXPECT_TRUE(window->windowTitle().endsWith(" - /scenes/head.zps")) << window->windowTitle().toStdString();

    // Every change of the history marks the scene changed, undo included.
    interface->storeUndo(new ZpObjectSelectUndoCommand("Select", ZpObjectSelectionData(), connection));
    // Storing the command is enough to change the flag and the title; the test makes no
    // updateTitle call here.
    EXPECT_FALSE(scene->saved);
    EXPECT_TRUE(window->windowTitle().endsWith(" - /scenes/head.zps*"));
    // Goes back to a saved scene with its title in step. Without updateTitle the star from the
    // first change would still be there, and the last check could not tell whether undo set it.
    scene->saved = true;
    scene->updateTitle();
    undoStack->undo();
    EXPECT_FALSE(scene->saved);
    EXPECT_TRUE(window->windowTitle().endsWith(" - /scenes/head.zps*"));
}

TEST_F(SceneLifeTest, AnyPreferenceChangeRereadsEveryDisplayPreference)
{
    ZpPreferences* prefs = window->preferences;
    EXPECT_EQ(scene->symmetryTolerance, float(prefs->getInt("symmetryTolerance")));
    EXPECT_EQ(scene->meshColor, prefs->getColor("meshColor"));
    // Stored without announcement, then another name is announced: both values are read again.
    prefs->silent = true;
    prefs->setInt("symmetryTolerance", 37);
    prefs->setColor("meshColor", QColor(1, 2, 3));
    prefs->setFloat("highlightLineWidth", 4.5f);
    prefs->silent = false;
    // Only this change is announced, and its name matches none of the three values stored before
    // it.
    prefs->setBool("seeThrough", true);
    EXPECT_EQ(scene->symmetryTolerance, 37.0f);
    EXPECT_EQ(scene->meshColor, QColor(1, 2, 3));
    EXPECT_EQ(scene->highlightLineWidth, 4.5f);
    EXPECT_TRUE(scene->seeThrough);
}

TEST_F(SceneLifeTest, TheDisplayPreferencesAllExistInTheDataFolder)
{
    // Reads off earlier lines, so that an error found below stems from this initPreferences call.
    newLogLines();
    scene->initPreferences();
    EXPECT_TRUE(newLogLines().filter("Error getting").isEmpty());
}
