// The extension manager: the module and the fifteen tools with their tool-bar buttons, the features of
// each object kind, the tool that follows the selection (last used per object, else the first
// compatible), refused selections, commands, events and view changes reaching everyone.
#include "ZpSceneFixture.h"

#include "app/ZpInterface.h"
#include "framework/ZpFeature.h"
#include "framework/ZpModule.h"
#include "framework/ZpObject.h"
#include "framework/ZpTool.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpCamera.h"
#include "scene/ZpExtensionManager.h"
#include "scene/ZpScene.h"
#include "ui/ZpToolBar.h"

#include <QAction>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Test double that turns each hook call into one line of a shared list. Entries start with the
// module's own name, so several recorders can write to the same list and a single comparison
// checks both who was called and in what order. The list is borrowed: it belongs to the test and
// must exist whenever a hook fires.
class RecordingModule : public ZpModule
{
public:
    RecordingModule(const QString& name, QStringList* trace, const QStringList& accepted, ZpConnection* c,
                    QObject* parent)
        : ZpModule(name, c, parent), trace(trace), accepted(accepted)
    {
    }
    // The call is recorded before the answer is worked out, so a refused command leaves a trace
    // too. The result is true only for an exact, case-sensitive match with an accepted command.
    bool onAction(const QString& command) override
    {
        *trace << name + " action " + command;
        return accepted.contains(command);
    }
    void onAddObject(ZpObject* object) override { *trace << name + " added " + object->name; }
    void onEvent(ZpEvent event) override { *trace << name + " event " + QString::number(event.code); }
    void onViewTransformed() override { *trace << name + " view"; }
    QStringList* trace;
    QStringList accepted;
};

class RecordingTool : public ZpTool
{
public:
    RecordingTool(const QString& name, QStringList* trace, ZpConnection* c, QObject* parent)
        : ZpTool(name, name, c, parent), trace(trace)
    {
        // Equals the className RecordingObject gives itself. Without this match the manager would
        // refuse the tool for that object, as it refuses ReferenceMask for a mesh.
        compatibleClassName = "Recording";
    }
    void onEvent(ZpEvent event) override { *trace << name + " event " + QString::number(event.code); }
    void onViewTransformed() override { *trace << name + " view"; }
    QStringList* trace;
};

// Its trace line carries the owning object's name, not the feature's, so the feature has to be
// attached to an object before a view change reaches it.
class RecordingFeature : public ZpObjectFeature
{
public:
    RecordingFeature(QStringList* trace, ZpConnection* c, QObject* parent)
        : ZpObjectFeature("feature", c, parent), trace(trace)
    {
    }
    // The spelling is that of the base class's virtual method; with override, any other spelling
    // fails to compile.
    void onViewTrandformed() override { *trace << object->name + " feature view"; }
    QStringList* trace;
};

class RecordingObject : public ZpObject
{
public:
    RecordingObject(const QString& name, QStringList* trace, ZpConnection* c) : ZpObject(name, c), trace(trace)
    {
        // Assigned in the body because an initialiser list cannot name an inherited member.
        className = "Recording";
    }
    void onViewTransformed() override { *trace << name + " view"; }
    QStringList* trace;
};

class ExtensionManagerTest : public ZpSceneTest
{
protected:
    void SetUp() override
    {
        // Has to come first: the next lines already read the scene and the window.
        ZpSceneTest::SetUp();
        manager = scene->extensionManager;
        toolBar = window->toolBar;
        // The fixture makes the modules and tools itself, so each test starts with one module and
        // fifteen tools and recorders added later come after them.
        manager->initModules();
        manager->initTools();
    }
    // Keeps the manager's tool order, so comparisons check order as well as content. It asks the
    // action's own visible flag, which does not depend on whether the tool bar itself is hidden.
    QStringList visibleTools() const
    {
        QStringList names;
        for (ZpTool* tool : manager->tools)
            if (tool->toolBarAction && tool->toolBarAction->isVisible())
                names << tool->name;
        return names;
    }
    // Returns a list instead of one name so that two buttons checked at once, or none, make a
    // comparison fail.
    QStringList checkedButtons() const
    {
        QStringList names;
        for (ZpToolButton* button : toolBar->buttons)
            if (button->isChecked())
                names << button->objectName();
        return names;
    }
    QString activeName() const { return manager->activeTool ? manager->activeTool->name : "none"; }

    ZpExtensionManager* manager = nullptr;
    ZpToolBar* toolBar = nullptr;
};

// The fifteen tools without the two for references, in the order they are registered;
// visibleTools() returns them in that order.
const QStringList kMeshTools = {"SimpleEdit", "SimpleCreate", "Draw", "Bridge", "Slide", "Tubes", "BrushEdit",
                                "Extrude", "Slice", "Cut", "Circle", "Shell", "Patch"};

} // namespace

TEST_F(ExtensionManagerTest, MakesTheModuleAndTheFifteenToolsWithTheirButtons)
{
    struct Expected
    {
        const char* name;
        const char* friendly;
        const char* compatible;
    };
    const Expected expected[] = {
        {"ReferenceMask", "Mask", "ZpReferenceMesh"}, {"ReferenceGuides", "Guide Lines", "ZpReferenceMesh"},
        {"SimpleEdit", "Edit", "ZpMesh"},             {"SimpleCreate", "Create", "ZpMesh"},
        {"Draw", "Draw", "ZpMesh"},                   {"Bridge", "Bridge", "ZpMesh"},
        {"Slide", "Slide", "ZpMesh"},                 {"Tubes", "Tubes", "ZpMesh"},
        {"BrushEdit", "Brush", "ZpMesh"},             {"Extrude", "Extrude", "ZpMesh"},
        {"Slice", "Slice", "ZpMesh"},                 {"Cut", "Cut", "ZpMesh"},
        {"Circle", "Circle", "ZpMesh"},               {"Shell", "Shell", "ZpMesh"},
        {"Patch", "Patch", "ZpMesh"},
    };
    // The size checks are assertions because the loop below indexes tools, buttons and actions
    // from 0 to 14 and must not run on shorter lists.
    ASSERT_EQ(manager->modules.size(), 1);
    EXPECT_EQ(manager->modules.front()->name, "Core");
    ASSERT_EQ(manager->tools.size(), 15);
    ASSERT_EQ(toolBar->buttons.size(), 15u);
    for (int i = 0; i < 15; ++i) {
        ZpTool* tool = manager->tools[i];
        EXPECT_EQ(tool->name, expected[i].name);
        EXPECT_EQ(tool->friendlyName, expected[i].friendly);
        EXPECT_EQ(tool->compatibleClassName, expected[i].compatible);
        EXPECT_EQ(tool->parent(), manager);
        EXPECT_EQ(toolBar->buttons[size_t(i)]->objectName(), expected[i].name);
        // One index serves all three lists: 11, for example, is the Cut tool, its button and its
        // action.
        EXPECT_EQ(tool->toolBarAction, toolBar->actions[size_t(i)]);
        EXPECT_EQ(manager->getTool(expected[i].name), tool);
    }
    EXPECT_TRUE(toolBar->isHidden());
    // Names are matched with case, and a miss gives null.
    EXPECT_EQ(manager->getTool("simpleedit"), nullptr);
}

TEST_F(ExtensionManagerTest, EachObjectKindGetsItsFeaturesInOrder)
{
    QStringList trace;
    // The recorder and the spy are in place before the first object is added, so the cameras are
    // caught as well.
    manager->addModule(new RecordingModule("Rec", &trace, {}, connection, manager));
    QSignalSpy added(manager, &ZpExtensionManager::signalObjectAdded);
    scene->initCameras();
    ZpReferenceMesh* reference = addReference("Head");
    ZpMesh* mesh = addMesh(reference, "Retopo");

    struct Case
    {
        ZpObject* object;
        QStringList features;
    };
    const Case cases[] = {
        {scene->cameras.front(), {}},
        {reference, {"retopologize", "decimate", "remesh", "glue", "extract"}},
        {mesh, {"modify", "select", "morpher", "subdivision", "bake"}},
    };
    for (const Case& c : cases) {
        QStringList names;
        for (ZpObjectFeature* feature : c.object->features) {
            names << feature->name;
            EXPECT_EQ(feature->object, c.object);
            EXPECT_EQ(feature->parent(), c.object);
        }
        EXPECT_EQ(names, c.features) << c.object->name.toStdString();
        EXPECT_TRUE(trace.contains("Rec added " + c.object->name));
    }
    // The reference and the mesh account for one signal each, which leaves seven for the cameras.
    // The mesh was added last, so its id is at index 8.
    ASSERT_EQ(added.size(), 9);
    EXPECT_EQ(added.at(0).at(0).toULongLong(), 1u);
    EXPECT_EQ(added.at(8).at(0).toULongLong(), mesh->id);
}

TEST_F(ExtensionManagerTest, TheToolFollowsTheSelectionAndIsRememberedPerObject)
{
    ZpReferenceMesh* reference = addReference("Head");
    ZpMesh* mesh = addMesh(reference, "Retopo");

    scene->selectObject(reference);
    EXPECT_FALSE(toolBar->isHidden());
    EXPECT_EQ(visibleTools(), QStringList({"ReferenceMask", "ReferenceGuides"}));
    // Selecting a reference never starts painting its mask: the first tool a selection may choose is taken.
    EXPECT_EQ(activeName(), "ReferenceGuides");
    EXPECT_EQ(manager->activeTool->target, reference);
    EXPECT_EQ(checkedButtons(), QStringList({"ReferenceGuides"}));
    ASSERT_TRUE(manager->selectTool("ReferenceMask"));
    EXPECT_EQ(activeName(), "ReferenceMask");
    EXPECT_FALSE(manager->getTool("ReferenceGuides")->active);

    // Nothing is remembered for the mesh yet, so it gets the first compatible tool; after Cut is
    // chosen by hand, returning to the mesh brings back Cut.
    scene->selectObject(mesh);
    EXPECT_EQ(visibleTools(), kMeshTools);
    EXPECT_EQ(activeName(), "SimpleEdit");
    ASSERT_TRUE(manager->selectTool("Cut"));
    EXPECT_EQ(checkedButtons(), QStringList({"Cut"}));

    // The mask, once chosen by hand, is the reference's tool again.
    scene->selectObject(reference);
    EXPECT_EQ(activeName(), "ReferenceMask");
    EXPECT_EQ(manager->activeTool->target, reference);
    scene->selectObject(mesh);
    EXPECT_EQ(activeName(), "Cut");
    EXPECT_EQ(manager->activeTool->target, mesh);

    // Kept because activeTool is null after deselecting, while the tool object lives on and its
    // state can still be checked.
    ZpTool* cut = manager->activeTool;
    scene->selectObject(static_cast<ZpObject*>(nullptr));
    EXPECT_TRUE(visibleTools().isEmpty());
    EXPECT_EQ(manager->activeTool, nullptr);
    EXPECT_FALSE(cut->active);
    EXPECT_EQ(cut->target, nullptr);
}

TEST_F(ExtensionManagerTest, RefusedToolSelectionsChangeNothing)
{
    ZpReferenceMesh* reference = addReference("Head");
    ZpMesh* mesh = addMesh(reference, "Retopo");
    // With no object selected, even a known tool is refused.
    EXPECT_FALSE(manager->selectTool("SimpleEdit"));
    EXPECT_EQ(manager->activeTool, nullptr);

    scene->selectObject(mesh);
    ASSERT_EQ(activeName(), "SimpleEdit");
    // Discards what was logged so far, so the next call returns only lines caused by the refusal.
    // An incompatible tool is refused silently, whereas an unknown name logs a warning.
    newLogLines();
    EXPECT_FALSE(manager->selectTool("ReferenceMask"));
    EXPECT_TRUE(newLogLines().isEmpty());
    EXPECT_FALSE(manager->selectTool("Nope"));
    EXPECT_FALSE(newLogLines().filter("Warning: Tool not found: \"Nope\"").isEmpty());
    EXPECT_EQ(activeName(), "SimpleEdit");
    EXPECT_EQ(checkedButtons(), QStringList({"SimpleEdit"}));
}

TEST_F(ExtensionManagerTest, RefreshingTheToolActivatesItAgainOnTheSelection)
{
    ZpReferenceMesh* reference = addReference("Head");
    scene->selectObject(reference);
    ZpTool* tool = manager->activeTool;
    ASSERT_NE(tool, nullptr);
    scene->refreshActiveTool();
    EXPECT_EQ(manager->activeTool, tool);
    EXPECT_TRUE(tool->active);
    EXPECT_EQ(tool->target, reference);

    // Deleting objects leaves no tool working on them.
    scene->deleteObject(reference->id);
    EXPECT_EQ(manager->activeTool, nullptr);
    EXPECT_EQ(tool->target, nullptr);
    // With the object gone, a refresh must not bring back the tool that was active before.
    scene->refreshActiveTool();
    EXPECT_EQ(manager->activeTool, nullptr);
}

TEST_F(ExtensionManagerTest, CommandsAreOfferedToEveryModule)
{
    QStringList trace;
    manager->addModule(new RecordingModule("A", &trace, {"both", "first"}, connection, manager));
    manager->addModule(new RecordingModule("B", &trace, {"both"}, connection, manager));
    struct Case
    {
        const char* command;
        bool notFound;
    };
    const Case cases[] = {{"both", false}, {"first", false}, {"nobody", true}};
    for (const Case& c : cases) {
        trace.clear();
        newLogLines();
        manager->onAction(c.command);
        // B is asked even when A has already accepted, as "first" shows. The error appears only if
        // no module accepts.
        EXPECT_EQ(trace, QStringList({QString("A action ") + c.command, QString("B action ") + c.command}));
        EXPECT_EQ(!newLogLines().filter(QString("Error: command \"%1\" not found!").arg(c.command)).isEmpty(),
                  c.notFound)
            << c.command;
    }
}

TEST_F(ExtensionManagerTest, EventsAndViewChangesReachModulesObjectsFeaturesAndTools)
{
    QStringList trace;
    manager->addModule(new RecordingModule("Mod", &trace, {}, connection, manager));
    auto* idle = new RecordingTool("Idle", &trace, connection, manager);
    auto* busy = new RecordingTool("Busy", &trace, connection, manager);
    manager->addTool(idle);
    manager->addTool(busy);
    auto* object = new RecordingObject("Obj", &trace, connection);
    scene->addObject(object, 0);
    object->addObjectFeature(new RecordingFeature(&trace, connection, object));
    scene->selectObject(object);
    // Selecting the object would take Idle, the first compatible tool, so Busy is chosen by hand
    // to leave one compatible tool inactive.
    ASSERT_TRUE(manager->selectTool("Busy"));

    trace.clear();
    interface->emitEvent(ZpEventMeshUpdated, nullptr);
    // Events go to both tools, active or not, in the order they were added.
    EXPECT_EQ(trace, QStringList({"Mod event 10", "Idle event 10", "Busy event 10"}));

    trace.clear();
    manager->onViewTransformed();
    // A view change runs through modules, then the object, then its feature, then the active tool.
    // Idle is absent because inactive tools are not told.
    EXPECT_EQ(trace, QStringList({"Mod view", "Obj view", "Obj feature view", "Busy view"}));
}
