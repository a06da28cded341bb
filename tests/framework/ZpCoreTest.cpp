// The application command module: the action table and its letter case, every command's precondition
// and alert, the commands that walk the references and meshes, the history steps they record, the view
// preferences, and the help, about and layout commands.
#include "ZpFrameworkFixture.h"
#include "ZpModalScript.h"

#include "app/ZpBuildInfo.h"
#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "framework/ZpCore.h"
#include "framework/ZpDialog.h"
#include "framework/ZpPreferences.h"
#include "framework/ZpTool.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpExtensionManager.h"
#include "scene/ZpScene.h"
#include "support/ZpQtPrinters.h"
#include "support/ZpScriptedDialogs.h"
#include "support/ZpUrlCatcher.h"
#include "ui/ZpDockView.h"

#include <QLabel>
#include <QUndoStack>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using Kind = ZpDialogRequest::Kind;

// Logs the mesh's name and the button instead of running the mesh's own handler. A test can so
// tell which object a command reached, and in which order, without the command's real effect.
class RecordingMesh : public ZpMesh
{
public:
    RecordingMesh(const QString& n, ZpReferenceMesh* parent, unsigned group, ZpConnection* c, QStringList* log)
        : ZpMesh(n, parent, group, c), calls(log)
    {
    }
    void onButton(const QString& b) override { *calls << name + " " + b; }
    QStringList* calls;
};

// The same recording for a reference mesh. Its path is made from the name, so "head" gets
// /scans/head.obj, the file that the reload case reports as missing.
class RecordingReference : public ZpReferenceMesh
{
public:
    RecordingReference(const QString& n, ZpConnection* c, QStringList* log)
        : ZpReferenceMesh(n, "/scans/" + n + ".obj", c), calls(log)
    {
    }
    void onButton(const QString& b) override { *calls << name + " " + b; }
    QStringList* calls;
};

// Counts calls of onActivate, which lets a test see whether a command refreshed the active tool.
class TracingTool : public ZpTool
{
public:
    TracingTool(ZpConnection* c) : ZpTool("Tracing", "Tracing", c, nullptr) {}
    void onActivate() override { ++activations; }
    int activations = 0;
};

class CoreTest : public ZpFrameworkTest
{
protected:
    void SetUp() override
    {
        // The core is built on the connection, so the base set-up has to come first.
        ZpFrameworkTest::SetUp();
        core.reset(new ZpCore("Core", connection, nullptr));
    }
    void TearDown() override
    {
        // Released in the reverse order, while what the base class set up still exists.
        core.reset();
        ZpFrameworkTest::TearDown();
    }

    // Puts a reference straight into the scene without reading a file or leaving an undo step.
    // Group 0, "world", is made even when no groups are asked for: a count of 2 gives world,
    // group1 and group2. Without the active flag, the scene's active reference stays as it was.
    RecordingReference* addReference(const QString& n, bool active, int groups = 0)
    {
        auto* reference = new RecordingReference(n, connection, &calls);
        for (int g = 0; g <= groups; ++g) {
            auto* group = new ZpReferenceMeshGroup();
            group->name = g == 0 ? QString("world") : QString("group%1").arg(g);
            reference->groups.push_back(group);
        }
        // The object is entered twice: under an id, by which getObject finds it, and in the list
        // of reference meshes.
        scene->addObject(reference, scene->generateId());
        scene->referenceMeshes.push_back(reference);
        if (active)
            scene->activeReferenceMesh = reference;
        return reference;
    }
    // Adds a mesh to the given reference and to the scene without making it the selected one. The
    // file path is only a name that shows up in the export log line; no file is written.
    RecordingMesh* addMesh(ZpReferenceMesh* reference, const QString& n, unsigned group = 0)
    {
        auto* mesh = new RecordingMesh(n, reference, group, connection, &calls);
        mesh->filePath = "/meshes/" + n + ".obj";
        scene->addObject(mesh, scene->generateId());
        reference->meshes.push_back(mesh);
        return mesh;
    }

    std::unique_ptr<ZpCore> core;
    // The recording objects hold a pointer to this one list, so calls to meshes and references
    // appear in their common order.
    QStringList calls;
};

} // namespace

TEST_F(CoreTest, ActionNamesMatchIgnoringCaseOnly)
{
    struct Case
    {
        const char* action;
        bool known;
    };
    // The unknown names include one with a blank inside, the empty one and one with an extra
    // letter at the end, so neither trimmed nor partial matches count.
    const Case cases[] = {
        {"saveScene", true}, {"SAVESCENE", true}, {"savescene", true}, {"sAvEsCeNe", true},
        {"save Scene", false}, {"", false}, {"saveUI", false}, {"resetUI", false},
        {"editPreferences", false}, {"editShortcuts", false}, {"saveScenes", false},
    };
    for (const Case& c : cases) {
        // A new script for each case, so the texts compared below come from this action alone.
        ZpScriptedDialogs dialogs;
        EXPECT_EQ(core->onAction(c.action), c.known) << c.action;
        // The untitled scene asks for a file name (cancelled here); an unknown name runs nothing.
        EXPECT_EQ(dialogs.textsOf(Kind::FileSave), c.known ? QStringList({"Save Scene As"}) : QStringList()) << c.action;
    }
}

TEST_F(CoreTest, EachCommandTestsItsPreconditionFirst)
{
    // How far the scene is filled before the action: nothing, a reference that isn't active, the
    // same with a mesh, or an active reference without meshes.
    enum class Scene { Empty, ReferenceNotActive, ReferenceAndMeshNotActive, Active };
    struct Case
    {
        const char* action;
        Scene scene;
        const char* file;  // the answer to a file dialog; null: none may be asked
        QStringList alerts;
        int steps = 0;     // undo steps the action leaves
    };
    // The alerts are compared as a whole list, so their number and order matter. A failed
    // loadScene, for instance, gives two: first that the file couldn't be opened, then that the
    // scene couldn't be loaded.
    const Case cases[] = {
        {"loadMesh", Scene::Empty, nullptr, {"Load a reference mesh first!"}},
        {"createMesh", Scene::Empty, nullptr, {"Load a reference mesh first!"}},
        {"mergeVisible", Scene::Empty, nullptr, {"Load a reference mesh first!"}},
        {"loadMesh", Scene::ReferenceNotActive, nullptr, {"Select a reference mesh first!"}},
        {"createMesh", Scene::ReferenceNotActive, nullptr, {"Select a reference mesh first!"}},
        // The mesh count is tested before the active reference.
        {"mergeVisible", Scene::ReferenceNotActive, nullptr, {"No meshes to merge!"}},
        {"mergeVisible", Scene::ReferenceAndMeshNotActive, nullptr, {"Select a reference mesh first!"}},
        {"reloadReference", Scene::Empty, nullptr, {"No active reference mesh to reload!"}},
        {"replaceReference", Scene::Empty, nullptr, {"No active reference mesh to replace!"}},
        {"exportReference", Scene::Empty, nullptr, {"No active reference mesh to export!"}},
        {"deleteSelectedObject", Scene::Empty, nullptr, {"No selected object to delete!"}},
        {"isolateSelection", Scene::Empty, nullptr, {"Select a mesh, a reference mesh or a reference group first!"}},
        {"showAll", Scene::Empty, nullptr, {"No object to show!"}},
        {"exportAllMeshesBack", Scene::Empty, nullptr, {}},
        {"showAllGroups", Scene::Empty, nullptr, {}},
        {"selectParent", Scene::Empty, nullptr, {}},
        // Past the preconditions: the file dialog, then the scene's own answer.
        {"loadMesh", Scene::Active, "", {}},
        // A refused file is one alert: what failed, the file's name and the reasons.
        {"loadMesh", Scene::Active, "/meshes/a.obj", {"Error creating mesh!\na.obj: Failed to load the file!\nCouldn't load mesh!"}},
        {"replaceReference", Scene::Active, "", {}},
        {"replaceReference", Scene::Active, "/scans/unreadable.obj", {"Couldn't replace reference mesh!\nunreadable.obj: the file does not exist."}},
        {"reloadReference", Scene::Active, nullptr, {"Couldn't reload reference mesh!\nhead.obj: the file does not exist."}},
        {"loadReference", Scene::Empty, "", {}},
        // A load that fails says so, and leaves no step: there is nothing to undo.
        {"loadReference", Scene::Empty, "/scans/unreadable.obj", {"Couldn't load reference mesh!\nunreadable.obj: the file does not exist."}, 0},
        {"loadScene", Scene::Empty, "/scenes/a.zps", {"Couldn't open file for reading!", "Couldn't load scene file!"}},
        {"saveSceneAs", Scene::Empty, "/scenes/a.zps",
         {"Couldn't open scene file for writing", "Couldn't write scene file!"}},
    };
    for (const Case& c : cases) {
        scene->clear();
        // Loading a scene empties the history: each case starts from an empty one.
        undoStack->clear();
        if (c.scene != Scene::Empty) {
            ZpReferenceMesh* reference = addReference("head", c.scene == Scene::Active);
            if (c.scene == Scene::ReferenceAndMeshNotActive)
                addMesh(reference, "body");
        }
        // Counted after the scene is filled, so only steps left by the action itself are measured.
        const int steps = undoStack->count();
        ZpScriptedDialogs dialogs;
        // An empty string is an answer too: it stands for a cancelled file dialog. Null queues no
        // answer, and the check further down then demands that no file dialog was opened.
        if (c.file)
            dialogs.expectFile(c.file);
        // A known command returns true even when its precondition fails; the failure shows only in
        // the alerts.
        EXPECT_TRUE(core->onAction(c.action)) << c.action;
        EXPECT_EQ(dialogs.textsOf(Kind::Alert), c.alerts) << c.action;
        if (!c.file)
            EXPECT_TRUE(dialogs.textsOf(Kind::FileOpen).isEmpty() && dialogs.textsOf(Kind::FileSave).isEmpty()) << c.action;
        EXPECT_EQ(undoStack->count(), steps + c.steps) << c.action;
    }
}

TEST_F(CoreTest, MissingActiveReferenceIsLoggedAsWarning)
{
    ZpScriptedDialogs dialogs;
    // Reads past the lines logged so far, so that the next call returns only what the command
    // adds.
    newLogLines();
    core->onAction("reloadReference");
    // The list is searched for a whole line, so the blank at the end is part of the expected text.
    EXPECT_TRUE(newLogLines().contains("Warning: No active reference mesh! "));
}

TEST_F(CoreTest, ExportAllMeshesBackVisitsEveryMeshInReferenceOrder)
{
    RecordingReference* first = addReference("head", true);
    // A reference without meshes adds no call of its own.
    addReference("hand", false);
    addMesh(first, "face");
    addMesh(first, "ear");
    newLogLines();
    core->exportAllMeshesBack();
    EXPECT_EQ(calls, QStringList({"face exportMeshBack", "ear exportMeshBack"}));
    const QStringList lines = newLogLines();
    EXPECT_TRUE(lines.contains("Export mesh back \"face\" \"/meshes/face.obj\" "));
}

TEST_F(CoreTest, ObjectCommandsGoToTheSelectedOrActiveObject)
{
    RecordingReference* reference = addReference("head", true);
    RecordingMesh* mesh = addMesh(reference, "face");
    scene->selectObject(mesh);
    ZpScriptedDialogs dialogs;
    // The two commands choose their targets differently: isolateSelection goes to the selected
    // mesh, exportReference to the active reference although a mesh is selected.
    core->onAction("isolateSelection");
    core->onAction("exportReference");
    EXPECT_EQ(calls, QStringList({"face isolate", "head exportReference"}));

    // The selected mesh is deleted as one step after the logged line.
    newLogLines();
    const int steps = undoStack->count();
    // The id is taken beforehand, because the mesh pointer must not be read once the object is
    // deleted.
    const unsigned long meshId = mesh->id;
    core->onAction("deleteSelectedObject");
    const QStringList lines = newLogLines();
    const int line = lines.indexOf("Delete object \"face\" ");
    // A missing line gives -1, and index 0 would leave no line before it to read, so the test
    // stops in both cases.
    ASSERT_GT(line, 0);
    EXPECT_TRUE(lines[line - 1].isEmpty());
    EXPECT_EQ(undoStack->count(), steps + 1);
    EXPECT_EQ(scene->getObject(meshId), nullptr);
    // Neither command nor the deletion asks or alerts the user.
    EXPECT_TRUE(dialogs.asked.isEmpty());
}

TEST_F(CoreTest, ShowAllIsOneUndoStepThatRestoresTheHiddenParts)
{
    RecordingReference* reference = addReference("head", true, 2);
    RecordingMesh* mesh = addMesh(reference, "face");
    RecordingReference* other = addReference("hand", false);
    // One group, one mesh and one whole reference are hidden, while group2 and the reference
    // "head" stay visible. This mixture lets the undo below be told apart from simply hiding
    // everything.
    reference->groups[1]->visible = false;
    mesh->visible = false;
    other->visible = false;

    core->onAction("showAll");
    ASSERT_EQ(undoStack->count(), 1);
    EXPECT_EQ(undoStack->text(0), "Show All");
    EXPECT_TRUE(reference->groups[1]->visible && mesh->visible && other->visible && reference->visible);

    undoStack->undo();
    EXPECT_FALSE(reference->groups[1]->visible);
    EXPECT_FALSE(mesh->visible);
    EXPECT_FALSE(other->visible);
    // Undo brings back the former state of each part, so what was visible before showAll remains
    // visible.
    EXPECT_TRUE(reference->visible && reference->groups[2]->visible);
    undoStack->redo();
    EXPECT_TRUE(reference->groups[1]->visible && mesh->visible && other->visible);
}

TEST_F(CoreTest, ShowAllGroupsShowsOnlyTheActiveReferencesGroups)
{
    RecordingReference* active = addReference("head", true, 2);
    RecordingReference* other = addReference("hand", false, 1);
    active->groups[2]->visible = false;
    other->groups[1]->visible = false;
    core->onAction("showAllGroups");
    EXPECT_TRUE(active->groups[2]->visible);
    EXPECT_FALSE(other->groups[1]->visible);
    // Unlike showAll, this command leaves nothing to undo.
    EXPECT_EQ(undoStack->count(), 0);
}

TEST_F(CoreTest, SelectParentSelectsTheCurrentMeshsReferenceAndGroup)
{
    RecordingReference* reference = addReference("head", true, 3);
    RecordingReference* other = addReference("hand", false, 1);
    RecordingMesh* mesh = addMesh(other, "thumb", 1);
    // The active reference is deliberately not the mesh's own, so selecting "hand" proves that the
    // parent comes from the mesh.
    scene->activeReferenceMesh = reference;
    scene->selectedMesh = mesh;
    core->onAction("selectParent");
    EXPECT_EQ(scene->selectedObject, other);
    EXPECT_TRUE(other->groups[1]->selected);
    EXPECT_TRUE(other->highlightSelectedGroups);

    // Without a current mesh: group 0 of the active reference, so no group stays selected.
    scene->selectedMesh = nullptr;
    core->onAction("selectParent");
    // Both references are checked, since group 1 of "hand" was still selected from the first call
    // and has to be cleared as well.
    for (ZpReferenceMesh* r : {static_cast<ZpReferenceMesh*>(reference), static_cast<ZpReferenceMesh*>(other)}) {
        EXPECT_FALSE(r->highlightSelectedGroups);
        for (ZpReferenceMeshGroup* g : r->groups)
            EXPECT_FALSE(g->selected);
    }
}

TEST_F(CoreTest, ReplaceRefreshesTheActiveToolOnlyWhenAFileWasChosen)
{
    RecordingReference* reference = addReference("head", true);
    scene->selectObject(reference);
    auto* tool = new TracingTool(connection);
    window->extensionManager->addTool(tool);
    tool->activate(reference);
    window->extensionManager->activeTool = tool;
    ZpScriptedDialogs dialogs;
    dialogs.expectFile("");
    core->onAction("replaceReference");
    // Still 0 after the direct activate and the cancelled dialog, so the 1 expected below comes
    // from the second replace alone.
    EXPECT_EQ(tool->activations, 0);
    // The test writes no such file: the refresh depends on a file having been chosen, not on its
    // being read.
    dialogs.expectFile("/scans/body.obj");
    core->onAction("replaceReference");
    EXPECT_EQ(tool->activations, 1);
    EXPECT_EQ(dialogs.textsOf(Kind::FileOpen), QStringList({"Replace Reference Mesh", "Replace Reference Mesh"}));
    EXPECT_TRUE(dialogs.asked[0].filter.startsWith("3D Files (*.zpr *.obj *.fbx *.ply *.off *.stl)"));
}

TEST_F(CoreTest, NewSceneAsksAboutUnsavedWorkAndKeepsItOnNo)
{
    RecordingReference* reference = addReference("head", true);
    // Marks the scene as having unsaved work, which is what brings up the question.
    scene->saved = false;
    ZpScriptedDialogs dialogs;
    dialogs.expect(Kind::Question, QMessageBox::No);
    core->onAction("newScene");
    EXPECT_EQ(dialogs.textsOf(Kind::Question), QStringList({"The scene is not saved, create a new scene anyway?"}));
    // The same pointer under the same id shows that the old scene was left alone, not rebuilt.
    EXPECT_EQ(scene->getObject(reference->id), reference);
    dialogs.expect(Kind::Question, QMessageBox::Yes);
    core->onAction("newScene");
    EXPECT_TRUE(scene->referenceMeshes.empty());
    // The scene may hold other objects after newScene, so the class names are checked instead of
    // expecting an empty list.
    for (const ZpObject* object : scene->objects)
        EXPECT_NE(object->className, "ZpReferenceMesh");
}

TEST_F(CoreTest, ViewPreferencesShowAndHideTheirDocks)
{
    connection->preferences->setBoolS("logView", false);
    // isHidden reports whether the dock itself was hidden. isVisible would also be false whenever
    // the main window isn't shown.
    EXPECT_TRUE(window->logView->isHidden());
    connection->preferences->setBoolS("logView", true);
    EXPECT_FALSE(window->logView->isHidden());
    connection->preferences->setBoolS("historyView", false);
    EXPECT_TRUE(window->historyView->isHidden());
    // Hiding the history leaves the log dock as the previous step set it.
    EXPECT_FALSE(window->logView->isHidden());
}

TEST_F(CoreTest, LayoutCommandsSaveAndResetTheWindowState)
{
    EXPECT_TRUE(core->onAction("saveLayout"));
    EXPECT_TRUE(folder->exists("ui/ui.dat"));
    // The content of the saved state isn't compared, only that something was written.
    EXPECT_FALSE(folder->read("ui/ui.dat").isEmpty());
    EXPECT_TRUE(core->onAction("resetLayout"));
}

TEST_F(CoreTest, HelpOpensOnlyAWebAddressFromThePreferences)
{
    struct Case
    {
        const char* address;
        const char* opened;  // null: nothing may be opened
        const char* alert;
    };
    const Case cases[] = {
        {"", nullptr, "No help address is set. Enter one in the preferences."},
        {"docs.example.com/manual", "http://docs.example.com/manual", nullptr},
        {"https://docs.example.com/", "https://docs.example.com/", nullptr},
        {"file:///usr/bin/xterm", nullptr, "The help address is not a web address!"},
    };
    for (const Case& c : cases) {
        ZpUrlCatcher catcher;
        ZpScriptedDialogs dialogs;
        connection->preferences->setStringS("helpAddress", c.address);
        // The command counts as handled even when the address is missing or refused.
        EXPECT_TRUE(core->onAction("showHelp"));
        if (c.opened) {
            // Stops the test before the first entry is read from an empty list.
            ASSERT_EQ(catcher.opened.size(), 1) << c.address;
            EXPECT_EQ(catcher.opened[0].toString(), c.opened);
        } else {
            EXPECT_TRUE(catcher.opened.isEmpty()) << c.address;
        }
        EXPECT_EQ(dialogs.textsOf(Kind::Alert), c.alert ? QStringList({c.alert}) : QStringList()) << c.address;
    }
}

TEST_F(CoreTest, AboutShowsVersionBuildAndDateEachTime)
{
    ZpUrlCatcher catcher;
    // The second round shows that the dialog can be opened again with the same contents.
    for (int round = 0; round < 2; ++round) {
        QStringList shown;
        // The script has to exist before the command, which doesn't return until the dialog
        // closes. The click on about_close is what ends it.
        ZpModalScript script([&](ZpDialog* d) {
            EXPECT_EQ(d->windowTitle(), "About Zephran");
            for (const char* n : {"about_version", "about_buildNumber", "about_buildDate"})
                shown << d->findChild<QLabel*>(n)->text();
            clickButton(d, "about_close");
        });
        core->onAction("about");
        // Without this check, the expectations inside the script could be skipped unnoticed.
        EXPECT_TRUE(script.ran);
        // The version and build number are fixed texts here, while the date is taken from the
        // program because it differs between builds.
        EXPECT_EQ(shown, QStringList({"3.00", "27840", QString::fromLatin1(zpBuildDate())}));
    }
    EXPECT_TRUE(catcher.opened.isEmpty());
}

TEST_F(CoreTest, AboutWebsiteButtonOpensTheProductPageAndCloses)
{
    ZpUrlCatcher catcher;
    ZpScriptedDialogs dialogs;
    // No address: the user is told and the dialog stays.
    connection->preferences->setStringS("productAddress", "");
    // Both clicks happen in one opening of the dialog. The address is set between them, so the
    // second click succeeds only if the preference is read at the click, not when the dialog
    // opens. No close button is pressed: the second click has to end the dialog itself.
    ZpModalScript script([&](ZpDialog* d) {
        clickButton(d, "about_website");
        EXPECT_TRUE(d->isVisible());
        connection->preferences->setStringS("productAddress", "https://zephran.example/");
        clickButton(d, "about_website");
    });
    core->onAction("about");
    // Exactly one alert, from the first click; the successful one adds none.
    EXPECT_EQ(dialogs.textsOf(Kind::Alert), QStringList({"No product page address is set. Enter one in the preferences."}));
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0].toString(), "https://zephran.example/");
}

