// Commands that reach scene objects and tools: the "mesh" and "referencemesh" targets, check marks that
// follow an object's bools, pie-menu commands, shortcuts and the tool's undo notification.
#include "ZephranWindowFixture.h"

#include "app/ZpInterface.h"
#include "framework/ZpObject.h"
#include "framework/ZpProperties.h"
#include "framework/ZpTool.h"
#include "scene/ZpExtensionManager.h"
#include "scene/ZpScene.h"
#include "support/ZpQtPrinters.h"
#include "support/ZpScriptedDialogs.h"
#include "ui/ZpShortcut.h"

#include <QAction>
#include <QUndoCommand>

#include <gtest/gtest.h>

namespace {

// Routes window commands to the receivers that the menu's targets name and checks what arrives
// there. SetUp writes the menu, builds the window and puts one fake of each kind in the scene; a
// test then selects an object, sets the reference pointer or installs a tool, and runs commands.
// The fakes log their calls as strings in one list, so comparing the list also checks the order of
// calls. Check items leave no entry there and are read back through getBool or the menu's check
// marks.
const char* const kMenus = R"(<?xml version="1.0" ?>
<menu name="m" text="M">
	<menuitem name="meshCommand" text="Mesh" target="mesh" />
	<menucheckitem name="showNormals" text="Normals" target="mesh" />
	<menuitem name="refCommand" text="Ref" target="referencemesh" />
	<menucheckitem name="refWire" text="Wire" target="referencemesh" />
	<menuitem name="plain" text="Plain" />
</menu>
)";

class FakeObject : public ZpObject
{
public:
    // Label and context key start out equal, but commands depend on both: the first test later
    // changes only contextKey, and that alone keeps the mesh command from arriving.
    FakeObject(const QString& kind, ZpConnection* connection) : ZpObject(kind, connection)
    {
        label = kind;
        contextKey = kind;
    }
    void onButton(const QString& name) override { calls.append("button " + name); }
    void onButtonBroadCast(const QString& name) override { calls.append("broadcast " + name); }
    QStringList calls;
};

class FakeTool : public ZpTool
{
public:
    FakeTool(ZpConnection* connection, QObject* parent) : ZpTool("FakeTool", "Fake", connection, parent) {}
    void onButton(const QString& name) override { calls.append("button " + name); }
    void onUndoRedo(bool undo) override { calls.append(undo ? "undo" : "redo"); }
    QStringList calls;
};

class ZephranObjectCommandsTest : public ZephranWindowTest
{
protected:
    // The menu has to be on disk before buildWindow. Adding the fakes neither selects the mesh nor
    // makes the reference active; the first test relies on this when it expects both alerts.
    void SetUp() override
    {
        ZephranWindowTest::SetUp();
        write("menubar/menu.xml", kMenus);
        buildWindow();
        scene = window->scene;
        mesh = new FakeObject("mesh", window->connection);
        reference = new FakeObject("referencemesh", window->connection);
        scene->addObject(reference, scene->generateId());
        scene->addObject(mesh, scene->generateId());
    }
    void makeReferenceActive()
    {
        // The scene's reference mesh pointer, for an object that stands in for one.
        scene->activeReferenceMesh = reinterpret_cast<ZpReferenceMesh*>(static_cast<ZpObject*>(reference));
    }
    ZpScene* scene = nullptr;
    FakeObject* mesh = nullptr;
    FakeObject* reference = nullptr;
};

} // namespace

TEST_F(ZephranObjectCommandsTest, MeshAndReferenceTargetsReachTheirObjectAndItsFeatures)
{
    {
        ZpScriptedDialogs dialogs;
        window->execCommand("meshCommand");
        window->execCommand("refCommand");
        EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Alert),
                  QStringList({"You must have a mesh selected!", "You must have a reference mesh selected!"}));
    }
    // A selected object of the other kind does not satisfy the "mesh" target, so the alert is the
    // same as with no selection.
    scene->selectObject(reference);
    {
        ZpScriptedDialogs dialogs;
        window->execCommand("meshCommand");
        EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Alert), QStringList({"You must have a mesh selected!"}));
    }

    // The "mesh" target is served by the selection and "referencemesh" by the active pointer, so
    // both kinds of command can arrive while only the mesh is selected.
    scene->selectObject(mesh);
    makeReferenceActive();
    window->execCommand("meshCommand");
    window->execCommand("refCommand");
    window->execCommand("showNormals");
    window->execCommand("refWire");
    EXPECT_EQ(mesh->calls, QStringList({"button meshCommand", "broadcast meshCommand"}));
    EXPECT_EQ(reference->calls, QStringList({"button refCommand", "broadcast refCommand"}));
    EXPECT_TRUE(mesh->getBool("showNormals"));
    EXPECT_TRUE(reference->getBool("refWire"));

    // A mesh-labelled object of another context takes nothing and hears no alert.
    mesh->contextKey = "other";
    // Without this the entries recorded above would make the isEmpty check fail.
    mesh->calls.clear();
    ZpScriptedDialogs dialogs;
    window->execCommand("meshCommand");
    EXPECT_TRUE(mesh->calls.isEmpty());
    EXPECT_TRUE(dialogs.asked.isEmpty());
}

TEST_F(ZephranObjectCommandsTest, CheckMarksFollowTheSelectedObjectAndTheActiveReference)
{
    QAction* normals = window->getMenuAction("showNormals");
    QAction* wire = window->getMenuAction("refWire");
    // The bools are set before the selection, so the marks have to pick up a state that already
    // exists, not a change.
    mesh->setBool("showNormals", true);
    reference->setBool("refWire", true);
    makeReferenceActive();
    scene->selectObject(mesh);
    EXPECT_TRUE(normals->isChecked());
    EXPECT_TRUE(wire->isChecked());

    // A bool changed through the object's controls reaches the menu.
    mesh->onBoolBroadCast("showNormals", false);
    EXPECT_FALSE(normals->isChecked());
    reference->onBoolBroadCast("refWire", false);
    EXPECT_FALSE(wire->isChecked());

    // An object that is not selected does not set the mesh commands.
    scene->selectObject(reference);
    // The new object has the mesh label but not the selection. The mark is off at this point, so
    // finding it on would mean that this object's broadcast got through.
    auto* other = new FakeObject("mesh", window->connection);
    scene->addObject(other, scene->generateId());
    other->onBoolBroadCast("showNormals", true);
    EXPECT_FALSE(normals->isChecked());
}

TEST_F(ZephranObjectCommandsTest, PieCommandsOutsideTheMenusGoToTheObjectAndTheTool)
{
    // Selecting re-chooses the active tool, so the stand-in tool comes after the selection.
    scene->selectObject(mesh);
    auto* tool = new FakeTool(window->connection, window->extensionManager);
    window->extensionManager->activeTool = tool;
    window->slotPieMenuCommand("objectThing", false, false);
    // With both flags true the command sets a bool on the object and on the tool, so "plain" is
    // missing from both call lists.
    window->slotPieMenuCommand("plain", true, true);
    // A pie command gives the object a button call without the broadcast that follows a menu
    // command.
    EXPECT_EQ(mesh->calls, QStringList({"button objectThing"}));
    EXPECT_TRUE(mesh->getBool("plain"));
    EXPECT_EQ(tool->calls, QStringList({"button objectThing"}));
    EXPECT_TRUE(tool->getBool("plain"));
    // The fake is taken out again so that it is not the active tool while the window is torn down.
    window->extensionManager->activeTool = nullptr;
}

TEST_F(ZephranObjectCommandsTest, TheActiveToolHearsOfUndoAndRedo)
{
    auto* tool = new FakeTool(window->connection, window->extensionManager);
    window->extensionManager->activeTool = tool;
    // Storing the step already reaches the tool as a redo, hence three entries for one undo and
    // one redo. In Qt, pushing a command onto a QUndoStack runs its redo at once.
    window->interface->storeUndo(new QUndoCommand("step"));
    window->interface->undo();
    window->interface->redo();
    EXPECT_EQ(tool->calls, QStringList({"redo", "undo", "redo"}));
    window->extensionManager->activeTool = nullptr;
}

TEST_F(ZephranObjectCommandsTest, AGlobalShortcutGoesToTheSelectedObject)
{
    scene->selectObject(mesh);
    mesh->setBool("showNormals", false);
    // "showNormals" is a check item of the menu, so its shortcut flips the bool from false to
    // true. "doThing" is in no menu and arrives as a button call.
    auto* toggle = new ZpShortcut("Mesh", "meshGroup", "Toggle Normals", "showNormals", window->interface, window.get());
    auto* press = new ZpShortcut("Mesh", "meshGroup", "Press", "doThing", window->interface, window.get());
    for (ZpShortcut* s : {toggle, press})
        QObject::connect(s, &QShortcut::activated, window.get(), &Zephran::slotShortcutActivated);
    emit toggle->activated();
    emit press->activated();
    EXPECT_TRUE(mesh->getBool("showNormals"));
    EXPECT_EQ(mesh->calls, QStringList({"button doThing"}));
    EXPECT_TRUE(logText().contains("Shortcut \"showNormals\" \"Toggle Normals\" activated \n"));
}
