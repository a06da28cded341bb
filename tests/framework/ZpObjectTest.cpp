// Scene objects: defaults, forwarding to features, the context menu and shortcuts, selection, central
// object and rename steps, deletion of the selected object.
#include "ZpFormXml.h"
#include "ZpFrameworkFixture.h"

#include "app/ZpInterface.h"
#include "framework/ZpFeature.h"
#include "framework/ZpObject.h"
#include "framework/ZpObjectCommands.h"
#include "framework/ZpPreferences.h"
#include "framework/ZpProperties.h"
#include "scene/ZpScene.h"
#include "support/ZpQtPrinters.h"
#include "ui/ZpDropPanel.h"
#include "ui/ZpObjectTreeWidgetItem.h"

#include <QApplication>
#include <QHash>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTreeWidget>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

// Exercises scene objects through real form widgets, preferences, events, tree rows and the undo
// stack. Tracing versions of an object and a feature append their hook calls to one shared list
// reached through this pointer, so a single comparison shows who was told of a change and in what
// order. The fixture points it at its own list once the base setup is done and resets it after the
// base teardown. Selection, central object and rename tests go through the handlers a click or an
// edited row would call, then walk the resulting steps back and forth.
QStringList* gTrace = nullptr;

// The hooks write through gTrace without checking it, so an object of this class may receive calls
// only while the fixture has the pointer set. They do not call the base versions, which means that
// values the tests read back afterwards were stored outside these hooks.
class TracingObject : public ZpObject
{
public:
    TracingObject(const QString& name, ZpConnection* c) : ZpObject(name, c) {}
    void onButton(const QString& n) override { *gTrace << "object onButton " + n; }
    void onProperty(const QString& n) override { *gTrace << "object onProperty " + n; }
    void onInt(const QString& n, int v) override { *gTrace << QString("object onInt %1 %2").arg(n).arg(v); }
    void onPreference(const QString& n) override { *gTrace << "object onPreference " + n; }
    void onDropPanel(const QString& n, bool e) override { *gTrace << QString("object onDropPanel %1 %2").arg(n).arg(e); }
    void onEvent(ZpEvent e) override { *gTrace << QString("object onEvent %1").arg(e.code); }
    bool onRightClickMenu(ZpObjectTreeWidgetItem*, const QString& command, bool, bool) override
    {
        // True marks the command as consumed, so rightClickMenuClicked neither sets a bool nor
        // presses a button for it.
        return command == "handledHere";
    }
};

// Puts the feature's name in front of each entry, which keeps two features on one object apart in
// the shared list.
class TracingFeature : public ZpObjectFeature
{
public:
    TracingFeature(const QString& name, ZpConnection* c, QObject* parent) : ZpObjectFeature(name, c, parent) {}
    void onButton(const QString& n) override { *gTrace << name + " onButton " + n; }
    void onProperty(const QString& n) override { *gTrace << name + " onProperty " + n; }
    void onInt(const QString& n, int v) override { *gTrace << QString("%1 onInt %2 %3").arg(name, n).arg(v); }
    void onPreference(const QString& n) override { *gTrace << name + " onPreference " + n; }
    void onDropPanel(const QString& n, bool e) override { *gTrace << QString("%1 onDropPanel %2 %3").arg(name, n).arg(e); }
    void onEvent(ZpEvent e) override { *gTrace << QString("%1 onEvent %2").arg(name).arg(e.code); }
    void onAdded() override { *gTrace << name + " onAdded"; }
};

class ObjectTest : public ZpFrameworkTest
{
protected:
    void SetUp() override
    {
        // The base setup comes first because the folder, the connection and the scene used below
        // belong to it.
        ZpFrameworkTest::SetUp();
        gTrace = &trace;
        // The line edit carries the dynamic property "undo", which decides in the rename test
        // whether a new name becomes an undo step.
        folder->write("ui/object.ui", formXml(uiWidget("QSpinBox", "divisions") + uiWidget("QPushButton", "apply")
                                              + uiWidget("QLineEdit", "name", uiDynamic("undo", "bool", "true"))));
    }
    void TearDown() override
    {
        // gTrace stays set during the base teardown, so a hook that fires while the scene is being
        // taken down still has a list to write to.
        ZpFrameworkTest::TearDown();
        gTrace = nullptr;
    }
    // Adds the object under a fresh id from the scene. The tests keep the plain pointer and never
    // delete it themselves; removal goes through the scene.
    TracingObject* add(const QString& name)
    {
        auto* object = new TracingObject(name, connection);
        scene->addObject(object, scene->generateId());
        return object;
    }
    QStringList trace;
};

} // namespace

TEST_F(ObjectTest, NewObjectDefaults)
{
    // Takes the lines logged so far, so that the next reading holds only what the construction
    // adds.
    newLogLines();
    ZpObject object("Thing", connection);
    // Without a current context nothing tries to resolve OpenGL at construction.
    EXPECT_TRUE(newLogLines().filter("OpenGL").isEmpty());
    // The object was never added to the scene, so it has no id of its own yet.
    EXPECT_EQ(object.id, 0u);
    EXPECT_EQ(object.className, "ZpObject");
    EXPECT_EQ(object.friendlyClassName, "Object");
    EXPECT_EQ(object.contextKey, "all");
    EXPECT_EQ(object.label, "object");
    EXPECT_EQ(object.labelPlural, "objects");
    EXPECT_EQ(object.lastToolName, "NONE");
    EXPECT_FALSE(object.getBool("selected"));
    EXPECT_TRUE(object.properties->hasBool("visible"));
    EXPECT_TRUE(object.getBool("visible"));
    EXPECT_EQ(object.getSceneTreeWidgetItem(nullptr), nullptr);
    EXPECT_FALSE(object.isBlockObjectRender());
    EXPECT_EQ(object.getObjectDeleteUndoCommand(), nullptr);
    // Drawing without a context is refused with a log line instead of calling unresolved functions.
    object.drawBoundingBox();
    EXPECT_EQ(newLogLines().filter("OpenGL failed to initialize!").size(), 1);
}

TEST_F(ObjectTest, ChangesReachTheObjectThenEachFeatureInOrder)
{
    TracingObject* object = add("Mesh");
    trace.clear();
    object->addPanel("main", "ui/object.ui", true);
    object->addDropPanel("more", "More", "More settings", "ui/object.ui", true);
    // Features are told of changes in the order they are added here, "modify" before "select".
    object->addObjectFeature(new TracingFeature("modify", connection, object));
    object->addObjectFeature(new TracingFeature("select", connection, object));
    EXPECT_EQ(trace, QStringList({"modify onAdded", "select onAdded"}));

    trace.clear();
    // One new value makes two full rounds: onProperty for the object and both features, then onInt
    // for the same three. The value has to differ from the spin box's initial 0, otherwise Qt
    // emits no change.
    object->panels[0]->findChild<QSpinBox*>("divisions")->setValue(4);
    EXPECT_EQ(trace, QStringList({"object onProperty divisions", "modify onProperty divisions", "select onProperty divisions",
                                  "object onInt divisions 4", "modify onInt divisions 4", "select onInt divisions 4"}));

    // The features react to a button before the object.
    trace.clear();
    object->panels[0]->findChild<QPushButton*>("apply")->click();
    EXPECT_EQ(trace, QStringList({"modify onButton apply", "select onButton apply", "object onButton apply"}));

    trace.clear();
    interface->preferences->setBoolS("symmetry", true);
    EXPECT_EQ(trace, QStringList({"object onPreference symmetry", "modify onPreference symmetry", "select onPreference symmetry"}));

    trace.clear();
    ZpDropPanel* panel = object->getDropPanel("more");
    ASSERT_NE(panel, nullptr);
    // The panel starts collapsed, so one click expands it and the hooks receive 1.
    panel->dropButton->click();
    EXPECT_TRUE(object->isDropPanelExpanded("more"));
    EXPECT_FALSE(object->isDropPanelExpanded("none"));
    EXPECT_EQ(trace, QStringList({"object onDropPanel more 1", "modify onDropPanel more 1", "select onDropPanel more 1"}));

    trace.clear();
    interface->emitEvent(ZpEventMeshEdited, nullptr);
    // The 0 is the numeric code of ZpEventMeshEdited as the tracing hooks print it.
    EXPECT_EQ(trace, QStringList({"object onEvent 0", "modify onEvent 0", "select onEvent 0"}));

    EXPECT_FALSE(object->isBlockObjectRender());
    // One feature with the flag set is enough to block the whole object's rendering.
    static_cast<ZpObjectFeature*>(object->features[1])->blockObjectRender = true;
    EXPECT_TRUE(object->isBlockObjectRender());
}

namespace {

// Counts the style changes each widget is told of, whoever sends them.
class StyleChangeCounter : public QObject
{
public:
    // Installed on the application, the filter sees the events of every widget in the interface's
    // thread. Returning false passes them on, so counting does not change how the widgets are
    // styled.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::StyleChange)
            ++counts[watched];
        return false;
    }
    QHash<QObject*, int> counts;
};

} // namespace

// Styling a form's controls is most of what adding a panel costs: each control is styled when it is made,
// and a form moved to another parent afterwards would have all of them styled again.
TEST_F(ObjectTest, PanelFormsAreMadeInTheirPlaceAndStyledOnce)
{
    // The sheet belongs to the whole application, so it is kept here and put back for the tests
    // that follow.
    const QString savedSheet = qApp->styleSheet();
    qApp->setStyleSheet("QSpinBox { color: #ffb45a; }");
    TracingObject* object = add("Mesh");
    StyleChangeCounter counter;
    // Installed after the sheet is set and the object is added, so only style changes caused by
    // the two panel calls are counted.
    qApp->installEventFilter(&counter);
    object->addPanel("main", "ui/object.ui", true);
    object->addDropPanel("more", "More", "More settings", "ui/object.ui", true);
    // The filter has to go before the old sheet returns, because changing the sheet restyles
    // existing widgets and would raise the counts.
    qApp->removeEventFilter(&counter);
    qApp->setStyleSheet(savedSheet);

    ASSERT_EQ(object->panels.size(), 1);
    QWidget* plain = object->panels[0];
    ZpDropPanel* drop = object->getDropPanel("more");
    ASSERT_NE(drop, nullptr);
    QWidget* dropForm = drop->getWidget();
    ASSERT_NE(dropForm, nullptr);
    EXPECT_EQ(plain->parentWidget(), object->inspectorWidget.data());
    EXPECT_EQ(drop->parentWidget(), object->inspectorWidget.data());
    EXPECT_EQ(dropForm->parentWidget(), drop->holder);
    EXPECT_TRUE(drop->holderLayout->indexOf(dropForm) >= 0);

    for (QWidget* form : {plain, dropForm}) {
        QList<QWidget*> widgets = form->findChildren<QWidget*>();
        // findChildren leaves out the widget it is called on, so the form is added by hand.
        widgets.prepend(form);
        // The controls keep the names the form gives them.
        for (const char* name : {"divisions", "apply", "name"})
            EXPECT_NE(form->findChild<QWidget*>(name), nullptr) << name;
        for (QWidget* w : widgets)
            EXPECT_LE(counter.counts.value(w), 1) << w->metaObject()->className() << " " << w->objectName().toStdString();
    }
}

TEST_F(ObjectTest, AFormWithADialogTopIsAPlainChildOfItsPanel)
{
    folder->write("ui/dialog.ui", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\"><class>Form</class>"
                                  "<widget class=\"QDialog\" name=\"Form\"><widget class=\"QSpinBox\" name=\"divisions\"/>"
                                  "</widget></ui>\n");
    TracingObject* object = add("Mesh");
    object->addPanel("main", "ui/dialog.ui", true);
    // The last argument picks the place: false puts the panel in the bake widget, true in the
    // inspector widget.
    object->addDropPanel("more", "More", "More settings", "ui/dialog.ui", false);

    ASSERT_EQ(object->panels.size(), 1);
    QWidget* plain = object->panels[0];
    ZpDropPanel* drop = object->getDropPanel("more");
    ASSERT_NE(drop, nullptr);
    ASSERT_NE(drop->getWidget(), nullptr);
    for (QWidget* form : {plain, drop->getWidget()}) {
        EXPECT_STREQ(form->metaObject()->className(), "QDialog");
        // A QDialog is a window by default even when it has a parent, so being a child is not
        // enough; its window flag must be gone too.
        EXPECT_FALSE(form->isWindow());
        EXPECT_NE(form->findChild<QSpinBox*>("divisions"), nullptr);
    }
    EXPECT_EQ(plain->parentWidget(), object->inspectorWidget.data());
    EXPECT_EQ(drop->parentWidget(), object->bakeWidget.data());
    EXPECT_EQ(drop->getWidget()->parentWidget(), drop->holder);
}

TEST_F(ObjectTest, BoolBroadcastAnnouncesTheChangeWithoutFeatures)
{
    TracingObject* object = add("Mesh");
    QSignalSpy spy(object, &ZpObject::signalBoolChanged);
    object->onBoolBroadCast("wire", true);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toULongLong(), object->id);
    EXPECT_EQ(spy[0][1].toString(), "wire");
    EXPECT_TRUE(spy[0][2].toBool());
}

TEST_F(ObjectTest, ContextMenuAndShortcutsBecomeBoolsOrButtons)
{
    TracingObject* object = add("Mesh");
    struct Case
    {
        QString command;
        bool checkable;
        bool checked;
        QString expected;
    };
    // A checkable command sets a bool of its name, which shows as onProperty, and a plain one acts
    // as a button. The third is consumed by onRightClickMenu and leaves no trace, although it is
    // checkable.
    const Case cases[] = {
        {"wireframe", true, true, "object onProperty wireframe"},
        {"exportMesh", false, false, "object onButton exportMesh"},
        {"handledHere", true, true, ""},
    };
    for (const Case& c : cases) {
        trace.clear();
        object->rightClickMenuClicked(nullptr, c.command, c.checkable, c.checked);
        EXPECT_EQ(trace, c.expected.isEmpty() ? QStringList() : QStringList({c.expected})) << c.command.toStdString();
    }
    EXPECT_TRUE(object->getBool("wireframe"));
    EXPECT_FALSE(object->properties->hasProperty("handledHere"));

    // A shortcut named like an existing bool flips it: "visible" starts true and becomes false.
    // "frame" names no bool, so it arrives as a button.
    object->processShortcut("visible");
    EXPECT_FALSE(object->getBool("visible"));
    trace.clear();
    object->processShortcut("frame");
    EXPECT_EQ(trace, QStringList({"object onButton frame"}));
}

TEST_F(ObjectTest, SelectStepUndoesToThePreviousSelection)
{
    TracingObject* first = add("First");
    TracingObject* second = add("Second");
    QTreeWidget tree;
    // The rows are local objects declared after the tree, so they are destroyed first and detach
    // themselves; the tree would otherwise delete them.
    ZpObjectTreeWidgetItem firstRow(&tree, first);
    ZpObjectTreeWidgetItem secondRow(&tree, second);

    // Nothing selected before: undo leaves the clicked object selected.
    first->onSceneViewSelect(&firstRow);
    EXPECT_EQ(scene->selectedObject, first);
    EXPECT_EQ(undoStack->text(undoStack->count() - 1), "Select Object (First)");
    undoStack->undo();
    EXPECT_EQ(scene->selectedObject, first);
    // Moves the stack forward again. Pushing the next selection onto an undone step would discard
    // that step.
    undoStack->redo();

    second->onSceneViewSelect(&secondRow);
    EXPECT_EQ(scene->selectedObject, second);
    EXPECT_TRUE(second->selected);
    EXPECT_FALSE(first->selected);
    // The step for the second object remembers the first, so undo returns to it and redo selects
    // the second again.
    undoStack->undo();
    EXPECT_EQ(scene->selectedObject, first);
    undoStack->redo();
    EXPECT_EQ(scene->selectedObject, second);

    // A snapshot of nothing selects nothing new.
    ZpObjectSelectionData none(nullptr);
    EXPECT_EQ(none.objectId, 0u);
    EXPECT_FALSE(none.data.isValid());
    // The snapshot's id is 0, which matches no object in the scene, so the current selection is
    // kept.
    scene->selectObject(&none);
    EXPECT_EQ(scene->selectedObject, second);
}

TEST_F(ObjectTest, CentralObjectStep)
{
    TracingObject* first = add("First");
    TracingObject* second = add("Second");
    // With no central object before, the step cannot be undone: the object stays central.
    first->slotRadioButtonCenterClicked();
    EXPECT_EQ(scene->centralObject, first);
    EXPECT_TRUE(first->central);
    undoStack->undo();
    EXPECT_EQ(scene->centralObject, first);
    undoStack->redo();

    // This time there is a previous central object, so undo has one to return to and the step
    // works both ways.
    second->slotRadioButtonCenterClicked();
    EXPECT_EQ(scene->centralObject, second);
    EXPECT_FALSE(first->central);
    undoStack->undo();
    EXPECT_EQ(scene->centralObject, first);
    undoStack->redo();
    EXPECT_EQ(scene->centralObject, second);
}

TEST_F(ObjectTest, RenameThroughTheRowRecordsAStepOnlyForAnUndoNameControl)
{
    TracingObject* plain = add("Plain");
    TracingObject* withForm = add("WithForm");
    withForm->addPanel("main", "ui/object.ui", true);
    // The form's name field is empty, and with its values taken over the undo at the end leads
    // back to "" and not to "WithForm".
    withForm->propertiesFromControls();
    QTreeWidget tree;
    ZpObjectTreeWidgetItem plainRow(&tree, plain);
    ZpObjectTreeWidgetItem formRow(&tree, withForm);

    const int before = undoStack->count();
    plainRow.setText(0, "Renamed");
    // This object has no form and so no name control with "undo": the new name is taken over, but
    // the step count stays the same.
    plain->onSceneViewItemChanged(&plainRow);
    EXPECT_EQ(plain->getString("name"), "Renamed");
    EXPECT_EQ(undoStack->count(), before);

    formRow.setText(0, "Better");
    withForm->onSceneViewItemChanged(&formRow);
    EXPECT_EQ(withForm->getString("name"), "Better");
    // Stops the test if no step was added, since the next line reads the step at index before.
    ASSERT_EQ(undoStack->count(), before + 1);
    EXPECT_EQ(undoStack->text(before), "Change Object Name");
    undoStack->undo();
    EXPECT_EQ(withForm->getString("name"), "");
}

TEST_F(ObjectTest, DeletingTheSelectedObjectLeavesNothingSelected)
{
    TracingObject* first = add("First");
    TracingObject* second = add("Second");
    scene->selectObject(first);
    scene->setCentralObject(first);
    // Deleting another object must leave the selection alone; only deleting the first one clears
    // both the selected and the central pointer.
    scene->deleteObject(second->id);
    EXPECT_EQ(scene->selectedObject, first);
    scene->deleteObject(first->id);
    EXPECT_EQ(scene->selectedObject, nullptr);
    EXPECT_EQ(scene->centralObject, nullptr);
    EXPECT_TRUE(scene->objects.empty());
    EXPECT_EQ(interface->getContext(), "none");
    // With the scene empty again the ids restart at 1, and 0 remains the id of an object outside a
    // scene.
    EXPECT_EQ(scene->generateId(), 1u);
}
