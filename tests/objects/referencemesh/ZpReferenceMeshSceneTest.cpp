// The reference mesh in the scene: its scene-tree rows with their check boxes, colour buttons, renaming,
// selection and context menu, isolating, deleting with undo, its scene element and its reader.
#include "ZpReferenceMeshFixture.h"

#include "app/ZpInterface.h"
#include "app/ZpUtils.h"
#include "framework/ZpPreferences.h"
#include "framework/ZpProperties.h"
#include "framework/ZpTempFolder.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMeshSceneReader.h"
#include "objects/referencemesh/ZpReferenceMeshUndo.h"
#include "scene/ZpScene.h"
#include "support/ZpQtPrinters.h"
#include "ui/ZpObjectTreeWidgetItem.h"
#include "ui/ZpSceneView.h"

#include <Eigen/Core>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QUndoStack>
#include <tinyxml2.h>

#include <gtest/gtest.h>

namespace {

using Kind = ZpDialogRequest::Kind;

// Faces in these texts count vertices from 1, so "f 1 3 2" joins vertices 0, 2 and 1. There is no
// face here, which lets a test append its own faces and choose its groups. Faces placed before the
// first "g" line belong to the world group at index 0.
const QByteArray tetra = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n";
// Three groups besides the world group: a (2 triangles), b (1), c (1).
const QByteArray grouped = tetra + "g a\nf 1 3 2\nf 1 2 4\ng b\nf 2 3 4\ng c\nf 1 4 3\n";

// A scene object that records the scene events it hears.
class EventRecorder : public ZpObject
{
public:
    // Once added to the scene, the recorder hears the scene's events like other objects. It gets
    // no row in the tree: the tests that list the top rows find the reference names alone.
    explicit EventRecorder(ZpConnection* c) : ZpObject("recorder", c) {}
    // Only the code is kept, in order of arrival. Loading and selecting may add codes too, so a
    // test clears the list just before the action it wants to observe.
    void onEvent(ZpEvent event) override { codes.append(event.code); }
    QList<int> codes;
};

// The common ground of these tests: a scene with its readers registered, shortcuts to the scene
// view and the undo stack, and a recorder listening in the scene. The tests act through rows,
// buttons or commands, then compare the object, its row and the undo stack, which have to agree
// after undo and redo as well.
class ReferenceSceneTest : public ZpReferenceMeshTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because window, scene and connection used below are
        // inherited from it.
        ZpReferenceMeshTest::SetUp();
        // The element reader test takes its reader from the scene's list of readers, so they are
        // registered before any test body runs.
        scene->initSceneReaders();
        view = window->sceneView;
        undoStack = window->undoStack;
        recorder = new EventRecorder(connection);
        scene->addObject(recorder, 0);
    }

    ZpReferenceMesh* load(const QString& file, const QByteArray& text)
    {
        // The file's base name becomes the object's name, "head.obj" giving "head". The reference
        // loaded last ends up selected, active and central, and several tests load "hand" second
        // to rely on that. Writing the same file name again yields the same path, so a later write
        // replaces what a reload will read.
        return scene->loadReferenceMesh(writeFile(file, text));
    }
    // Index 0, the world group, has no row of its own; the reference's row stands for it. Tests
    // that loop over group numbers therefore switch to sceneTreeItem when the number is 0. The
    // pointer is good only while the reference lives: a deleted one comes back as another object.
    ZpObjectTreeWidgetItem* groupRow(ZpReferenceMesh* mesh, int group) { return mesh->groups[size_t(group)]->treeItem; }
    // Direct children only, by the text of column 0, in the order in which the tree shows them.
    QStringList rowTexts(QTreeWidgetItem* parent) const
    {
        QStringList texts;
        for (int i = 0; i < parent->childCount(); ++i)
            texts << parent->child(i)->text(0);
        return texts;
    }
    QStringList topRowTexts() const
    {
        QStringList texts;
        for (int i = 0; i < view->treeWidget->topLevelItemCount(); ++i)
            texts << view->treeWidget->topLevelItem(i)->text(0);
        return texts;
    }

    // These three are set in SetUp and are not deleted by this fixture.
    ZpSceneView* view = nullptr;
    QUndoStack* undoStack = nullptr;
    EventRecorder* recorder = nullptr;
};

} // namespace

TEST_F(ReferenceSceneTest, RowsShowTheReferenceAndItsGroupsAndFollowTheObject)
{
    ZpReferenceMesh* head = load("head.obj", grouped);
    ZpReferenceMesh* hand = load("hand.obj", tetra + "f 1 3 2\n");
    ASSERT_TRUE(head && hand);
    // Rows and their widgets are read only after this call, which brings the tree in line with the
    // scene.
    view->setup();
    EXPECT_EQ(topRowTexts(), QStringList({"head", "hand"}));
    ZpObjectTreeWidgetItem* headRow = head->sceneTreeItem;
    ASSERT_NE(headRow, nullptr);
    // Only the world group: no child rows.
    EXPECT_EQ(hand->sceneTreeItem->childCount(), 0);
    EXPECT_EQ(rowTexts(headRow), QStringList({"a", "b", "c"}));
    EXPECT_TRUE(headRow->centralRadioButton && headRow->visibleCheckBox && headRow->colorButton);
    EXPECT_FALSE(headRow->centralRadioButton->isChecked());
    EXPECT_TRUE(hand->sceneTreeItem->centralRadioButton->isChecked());
    ZpObjectTreeWidgetItem* b = groupRow(head, 2);
    // A group cannot be the central object, so its row has no radio button while the reference's
    // row has one.
    EXPECT_EQ(b->centralRadioButton, nullptr);
    // The group index is stored on the row and again as a dynamic property on its check box and
    // its colour button. Group "b" carries 2 in all three places; the reference's row carries 0.
    EXPECT_EQ(b->properties->getIntS("groupIndex"), 2);
    EXPECT_EQ(b->visibleCheckBox->property("groupIndex").toInt(), 2);
    EXPECT_EQ(b->colorButton->property("groupIndex").toInt(), 2);
    EXPECT_EQ(headRow->properties->getIntS("groupIndex"), 0);
    EXPECT_EQ(getButtonColor(b->colorButton), head->groups[2]->color);
    // The selected object's row is the current one.
    EXPECT_EQ(view->treeWidget->currentItem(), hand->sceneTreeItem);

    // Changes made elsewhere reach the same rows at the next refresh, which hears no scene event.
    head->groups[2]->visible = false;
    // Assigning the members directly bypasses the row and its handlers, so nothing but the refresh
    // below can bring the new values into the tree.
    head->groups[2]->name = "Bee";
    head->visible = false;
    // Codes from loading and the first set-up are dropped here; otherwise the check for an empty
    // list would fail for reasons unrelated to the refresh.
    recorder->codes.clear();
    view->setup();
    // The refresh updates the existing rows instead of rebuilding them, so row pointers taken
    // earlier stay usable. Switching the check boxes from code must not count as a click by the
    // user either, or the recorder would have heard a visibility event.
    EXPECT_EQ(head->sceneTreeItem, headRow);
    EXPECT_EQ(groupRow(head, 2), b);
    EXPECT_EQ(b->text(0), "Bee");
    EXPECT_FALSE(b->visibleCheckBox->isChecked());
    EXPECT_FALSE(headRow->visibleCheckBox->isChecked());
    EXPECT_TRUE(recorder->codes.isEmpty());
    EXPECT_EQ(view->treeWidget->topLevelItemCount(), 2);

    // With group "b" selected, its row is the one made current.
    scene->selectReferenceMesh(head);
    // The reference is selected before its group, since "hand" was the selected object until now
    // and the current row follows the scene's selection.
    scene->selectReferenceMeshGroup(head, 2);
    view->setup();
    EXPECT_EQ(view->treeWidget->currentItem(), b);
}

TEST_F(ReferenceSceneTest, VisibilityBoxesAreUndoSteps)
{
    ZpReferenceMesh* head = load("head.obj", grouped);
    ASSERT_NE(head, nullptr);
    view->setup();
    // A group of 0 stands for the reference itself, which has another row, another step text and
    // another event than a group.
    struct Case
    {
        const char* label;
        int group;
        const char* step;
        int event;
    };
    const Case cases[] = {
        {"group", 1, "Change Group Visibility", ZpEventGroupVisibilityChanged},
        {"reference", 0, "Value Changed (head)", ZpEventVisibilityChanged},
    };
    for (const Case& c : cases) {
        ZpObjectTreeWidgetItem* row = c.group ? groupRow(head, c.group) : head->sceneTreeItem;
        const auto shown = [&]() { return c.group ? head->groups[size_t(c.group)]->visible : head->visible; };
        recorder->codes.clear();
        // Counted anew for each case, because the redo at the end of the first case leaves its
        // step on the stack and group "a" hidden. The second case looks only at the reference's
        // own flag, which that does not touch.
        const int steps = undoStack->count();
        // A click goes through the widget's signals as a user's would. The box starts checked, so
        // one click hides.
        row->visibleCheckBox->click();
        EXPECT_FALSE(shown()) << c.label;
        // Stops the test if no step was recorded; otherwise the undo below would take back some
        // earlier step and the remaining checks would mislead.
        ASSERT_EQ(undoStack->count(), steps + 1) << c.label;
        EXPECT_EQ(undoStack->undoText(), c.step) << c.label;
        EXPECT_TRUE(recorder->codes.contains(c.event)) << c.label;
        // Only that group is hidden.
        EXPECT_TRUE(c.group == 0 || (head->visible && head->groups[2]->visible)) << c.label;
        undoStack->undo();
        // The object and the box are both checked after undo without another call of setup(), so
        // the step itself has to bring the row up to date.
        EXPECT_TRUE(shown()) << c.label;
        EXPECT_TRUE(row->visibleCheckBox->isChecked()) << c.label;
        undoStack->redo();
        EXPECT_FALSE(shown()) << c.label;
    }
}

TEST_F(ReferenceSceneTest, ColourButtonsAreUndoSteps)
{
    ZpReferenceMesh* head = load("head.obj", grouped);
    ASSERT_NE(head, nullptr);
    view->setup();
    const QColor groupBefore = head->groups[1]->color;
    const QColor objectBefore = head->color;

    // The answer is queued before the click, because the handler asks for the colour while the
    // click is being processed.
    dialogs->expectColor(QColor(1, 2, 3));
    groupRow(head, 1)->colorButton->click();
    EXPECT_EQ(head->groups[1]->color, QColor(1, 2, 3));
    EXPECT_EQ(head->color, objectBefore);
    EXPECT_EQ(undoStack->undoText(), "Set Group Color");
    undoStack->undo();
    EXPECT_EQ(head->groups[1]->color, groupBefore);

    // The reference's own colour is also the world group's.
    dialogs->expectColor(QColor(9, 8, 7));
    head->sceneTreeItem->colorButton->click();
    EXPECT_EQ(head->color, QColor(9, 8, 7));
    EXPECT_EQ(head->groups[0]->color, QColor(9, 8, 7));
    EXPECT_EQ(undoStack->undoText(), "Set Reference Color");
    undoStack->undo();
    EXPECT_EQ(head->color, objectBefore);

    // A cancelled dialog changes and records nothing.
    const int steps = undoStack->count();
    // No answer is queued this time, which the scripted dialogs treat as a cancelled colour
    // dialog.
    groupRow(head, 1)->colorButton->click();
    EXPECT_EQ(undoStack->count(), steps);
    EXPECT_EQ(head->groups[1]->color, groupBefore);
}

TEST_F(ReferenceSceneTest, EditingARowRenamesAsAnUndoStep)
{
    ZpReferenceMesh* head = load("head.obj", grouped);
    ASSERT_NE(head, nullptr);
    view->setup();
    struct Case
    {
        const char* label;
        int group;
        const char* text;
        const char* step;  // null: no step
        const char* name;  // the name afterwards
    };
    // The order matters, since each case starts from the names left by the ones before. The redo
    // in case one leaves group 1 called "Eyes", which is what the empty text must keep; likewise
    // the last case repeats the name set by the second.
    const Case cases[] = {
        {"group", 1, "Eyes", "Change Group Name", "Eyes"},
        {"reference", 0, "Head v1.2", "Change Reference Name", "Head v1.2"},
        {"empty text keeps the name", 1, "", nullptr, "Eyes"},
        {"the same name records nothing", 0, "Head v1.2", nullptr, "Head v1.2"},
    };
    for (const Case& c : cases) {
        ZpObjectTreeWidgetItem* row = c.group ? groupRow(head, c.group) : head->sceneTreeItem;
        const auto name = [&]() { return c.group ? head->groups[size_t(c.group)]->name : head->name; };
        const QString before = name();
        const int steps = undoStack->count();
        // Changing an item's text emits the tree's itemChanged signal, the same path an edit in
        // the row takes.
        row->setText(0, c.text);
        EXPECT_EQ(name(), c.name) << c.label;
        // A case without a step ends here: an undo would take back the rename of an earlier case.
        if (!c.step) {
            EXPECT_EQ(undoStack->count(), steps) << c.label;
            continue;
        }
        ASSERT_EQ(undoStack->count(), steps + 1) << c.label;
        EXPECT_EQ(undoStack->undoText(), c.step) << c.label;
        undoStack->undo();
        EXPECT_EQ(name(), before) << c.label;
        EXPECT_EQ(row->text(0), before) << c.label;
        undoStack->redo();
        EXPECT_EQ(name(), c.name) << c.label;
    }
}

TEST_F(ReferenceSceneTest, ClickingARowSelectsAsAnUndoStep)
{
    ZpReferenceMesh* head = load("head.obj", grouped);
    ZpReferenceMesh* hand = load("hand.obj", tetra + "f 1 3 2\n");
    ASSERT_TRUE(head && hand);
    view->setup();
    ASSERT_EQ(scene->selectedObject, hand);

    const int steps = undoStack->count();
    // The second argument is the column. A click in column 2 leaves the selection and the stack
    // alone, whereas the same row clicked in column 0 selects.
    view->slotItemClicked(groupRow(head, 2), 2);
    EXPECT_EQ(undoStack->count(), steps);
    EXPECT_EQ(scene->selectedObject, hand);

    view->slotItemClicked(groupRow(head, 2), 0);
    EXPECT_EQ(undoStack->undoText(), "Select Group (head, b)");
    // One step covers both the change of object and the change of group, so the single undo below
    // leads straight back to "hand".
    EXPECT_EQ(scene->selectedObject, head);
    EXPECT_EQ(scene->activeReferenceMesh, head);
    EXPECT_EQ(head->getSelectedGroupIndex(), 2u);
    undoStack->undo();
    EXPECT_EQ(scene->selectedObject, hand);

    view->slotItemClicked(head->sceneTreeItem, 0);
    EXPECT_EQ(undoStack->undoText(), "Select Reference (head)");
    EXPECT_EQ(head->getSelectedGroupIndex(), 0u);
}

TEST_F(ReferenceSceneTest, ContextMenuOffersTheReferenceCommandsAndDeletes)
{
    ZpReferenceMesh* head = load("head.obj", grouped);
    ZpReferenceMesh* hand = load("hand.obj", tetra + "f 1 3 2\n");
    ASSERT_TRUE(head && hand);
    view->setup();

    std::unique_ptr<QMenu> menu(view->makeContextMenu(head->sceneTreeItem));
    ASSERT_NE(menu, nullptr);
    // Opening the menu selected the reference.
    EXPECT_EQ(scene->selectedObject, head);
    // Texts and object names are compared in order. The object names are the command names, such
    // as "isolate" and "resetName", that other tests pass to onButton. The order also counts
    // further down, where the last entry is chosen as "Delete".
    QStringList texts, commands;
    for (QAction* action : menu->actions()) {
        texts << action->text();
        commands << action->objectName();
    }
    EXPECT_EQ(texts, QStringList({"Isolate", "Reset Color", "Reset Name", "Replace", "Reload", "Delete"}));
    EXPECT_EQ(commands,
              QStringList({"isolate", "resetColor", "resetName", "replaceReference", "reloadReference", "deleteObject"}));

    // The menu as the user opens it: choosing "Delete" deletes the selected row's reference as one step.
    QTimer::singleShot(0, [] {
        // Queued before the menu opens, this runs inside the menu's own event loop while
        // slotShowContextMenu is still waiting for a choice. Without an active popup it presses
        // nothing, and the check of the undo text then fails.
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!popup)
            return;
        popup->setActiveAction(popup->actions().last());
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(popup, &press);
    });
    // The rectangle is in the coordinates of the tree's viewport, and its centre lies on the row
    // of "head", so the menu opens for that row.
    const QRect rect = view->treeWidget->visualItemRect(head->sceneTreeItem);
    view->slotShowContextMenu(rect.center());
    ASSERT_EQ(undoStack->undoText(), "Delete Reference (head)");
    EXPECT_EQ(scene->referenceMeshes, std::vector<ZpReferenceMesh*>({hand}));
    EXPECT_EQ(topRowTexts(), QStringList({"hand"}));
    undoStack->undo();
    // The restored reference goes to the end of the list, although it was first before the
    // deletion.
    EXPECT_EQ(topRowTexts(), QStringList({"hand", "head"}));
}

TEST_F(ReferenceSceneTest, DeletingAReferenceIsUndoneWithItsMeshesStateAndSelection)
{
    ZpReferenceMesh* head = load("head.obj", grouped);
    ZpReferenceMesh* hand = load("hand.obj", tetra + "f 1 3 2\n");
    ASSERT_TRUE(head && hand);
    // The fourth argument is the group the mesh belongs to: "face" is created for group 1 and
    // "ear" for group 2.
    ZpMesh* face = scene->createMesh("face", head, 0, 1, -1);
    ZpMesh* ear = scene->createMesh("ear", head, 0, 2, -1);
    // The ids are copied now because deleting the reference also deletes its meshes and leaves
    // these pointers dangling. Undo creates new objects under the old ids, so from here on
    // everything is looked up by id.
    const unsigned long headId = head->id, faceId = face->id, earId = ear->id;
    // A name with folder separators and dots must not reach the file name of the copy.
    head->setName("../x/Head v1.2", true);
    head->groups[2]->visible = false;
    head->groups[1]->name = "Eyes";
    head->setBool("reference_contour", true);
    scene->setCentralObject(head);
    scene->selectReferenceMesh(head);
    scene->selectReferenceMeshGroup(head, 1);
    view->setup();

    // Storing the command also carries it out, as pushing onto a QUndoStack calls redo. The
    // reference is already gone when the next line runs.
    interface->storeUndo(head->getObjectDeleteUndoCommand());
    ASSERT_EQ(undoStack->undoText(), "Delete Reference (../x/Head v1.2)");
    // The cast is unchecked and relies on the undo text asserted above to show that the last
    // command is a reference deletion. The stack owns the command.
    auto* command = static_cast<const ZpReferenceMeshDeleteUndoCommand*>(undoStack->command(undoStack->count() - 1));
    EXPECT_TRUE(command->backupPath.startsWith(zpTempFolder() + "reference_" + QString::number(headId) + "_"))
        << command->backupPath.toStdString();
    EXPECT_TRUE(command->backupPath.endsWith(".zpr"));
    EXPECT_EQ(scene->getObject(headId), nullptr);
    EXPECT_EQ(scene->getObject(faceId), nullptr);
    EXPECT_EQ(scene->getObject(earId), nullptr);
    EXPECT_EQ(topRowTexts(), QStringList({"hand"}));
    EXPECT_EQ(scene->activeReferenceMesh, hand);
    EXPECT_EQ(scene->centralObject, hand);

    undoStack->undo();
    auto* back = static_cast<ZpReferenceMesh*>(scene->getObject(headId));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->name, "../x/Head v1.2");
    // writeFile serves here to get the path again; it rewrites the file with the same content.
    EXPECT_EQ(back->filePath, writeFile("head.obj", grouped));
    // The initial name still comes from the file, even though the reference was renamed before the
    // deletion.
    EXPECT_EQ(back->initialName, "head");
    ASSERT_EQ(back->meshes.size(), 2u);
    EXPECT_EQ(back->meshes[0]->id, faceId);
    EXPECT_EQ(back->meshes[0]->name, "face");
    EXPECT_EQ(back->meshes[0]->groupIndex, 1u);
    EXPECT_EQ(back->meshes[1]->id, earId);
    EXPECT_EQ(scene->centralObject, back);
    EXPECT_EQ(scene->selectedObject, back);
    EXPECT_EQ(back->getSelectedGroupIndex(), 1u);
    EXPECT_EQ(back->groups[1]->name, "Eyes");
    EXPECT_FALSE(back->groups[2]->visible);
    EXPECT_TRUE(back->showContour);
    EXPECT_EQ(topRowTexts(), QStringList({"hand", "../x/Head v1.2"}));

    // This redo also keeps the command pointer valid. A QUndoStack destroys undone commands when a
    // new one is pushed, so with the step left undone, storing the second deletion would free the
    // command whose backupPath is compared at the end.
    undoStack->redo();
    EXPECT_EQ(scene->getObject(headId), nullptr);
    EXPECT_EQ(scene->referenceMeshes.size(), 1u);

    // Two references of one name deleted one after the other keep separate copies.
    ZpReferenceMesh* second = load("head.obj", grouped);
    ASSERT_NE(second, nullptr);
    interface->storeUndo(second->getObjectDeleteUndoCommand());
    auto* secondCommand =
        static_cast<const ZpReferenceMeshDeleteUndoCommand*>(undoStack->command(undoStack->count() - 1));
    EXPECT_NE(secondCommand->backupPath, command->backupPath);
}

TEST_F(ReferenceSceneTest, IsolatingAGroupIsUndone)
{
    ZpReferenceMesh* head = load("head.obj", grouped);
    ZpReferenceMesh* hand = load("hand.obj", tetra + "f 1 3 2\n");
    ASSERT_TRUE(head && hand);
    ZpMesh* inA = scene->createMesh("inA", head, 0, 1, -1);
    ZpMesh* inB = scene->createMesh("inB", head, 0, 2, -1);
    ZpMesh* onHand = scene->createMesh("onHand", hand, 0, 0, -1);
    // The group about to be isolated starts hidden, so isolating has to show it and undo has to
    // hide it again. An undo that simply showed everything would fail the last check.
    head->groups[2]->visible = false;
    ASSERT_EQ(scene->centralObject, hand);
    scene->selectReferenceMesh(head);
    scene->selectReferenceMeshGroup(head, 2);

    head->onButton("isolate");
    EXPECT_EQ(undoStack->undoText(), "Isolate Reference");
    EXPECT_EQ(scene->centralObject, head);
    EXPECT_FALSE(hand->visible);
    EXPECT_FALSE(onHand->visible);
    EXPECT_TRUE(head->visible);
    EXPECT_FALSE(head->groups[1]->visible);
    EXPECT_TRUE(head->groups[2]->visible);
    // Meshes follow their group: "inA" belongs to group 1 and disappears, while "inB" belongs to
    // the isolated group 2 and stays.
    EXPECT_FALSE(inA->visible);
    EXPECT_TRUE(inB->visible);

    undoStack->undo();
    EXPECT_EQ(scene->centralObject, hand);
    EXPECT_TRUE(hand->visible && onHand->visible && inA->visible && inB->visible);
    EXPECT_TRUE(head->groups[1]->visible);
    EXPECT_FALSE(head->groups[2]->visible);
}

TEST_F(ReferenceSceneTest, ResetNameGoesBackToTheGroupsOrTheFilesName)
{
    ZpReferenceMesh* head = load("head.obj", grouped);
    ASSERT_NE(head, nullptr);
    head->groups[3]->name = "Renamed";
    head->setName("Other", true);
    struct Case
    {
        int selected;
        const char* step;
    };
    // The selected group decides what is reset: 3 resets the name of group "c", 0 that of the
    // reference. The reference comes last, so the one undo after the loop brings back "Other" and
    // leaves the group reset.
    for (const Case& c : {Case{3, "Reset Group Name"}, Case{0, "Reset Reference Name"}}) {
        scene->selectReferenceMeshGroup(head, unsigned(c.selected));
        head->onButton("resetName");
        EXPECT_EQ(undoStack->undoText(), c.step);
    }
    EXPECT_EQ(head->groups[3]->name, "c");
    EXPECT_EQ(head->name, "head");
    undoStack->undo();
    EXPECT_EQ(head->name, "Other");
}

TEST_F(ReferenceSceneTest, GroupAndMaskStepsSkipWhatIsGone)
{
    ZpReferenceMesh* head = load("head.obj", grouped);
    ASSERT_NE(head, nullptr);
    const unsigned long id = head->id;
    // The command holds the reference's id and the group's index rather than pointers, so both are
    // looked up when it runs and either may be missing by then.
    auto* rename = new ZpReferenceMeshGroupUndoCommand("Change Group Name", id, 3, connection);
    rename->afterName = "gone soon";
    interface->storeUndo(rename);
    // The snapshot has to be taken before the mask changes, as it holds the earlier state that
    // saveMaskUndo needs for its step.
    ASSERT_TRUE(head->takeMaskSnapshot());
    head->invertMask();
    head->saveMaskUndo("Invert Mask");

    // The file now has one group only; the step for group 3 finds no such group.
    writeFile("head.obj", tetra + "f 1 3 2\n");
    // Reloading reads the rewritten file at the same path and keeps the object and its id. Both
    // steps therefore still find the reference, now without groups 1 to 3.
    ASSERT_TRUE(scene->reloadReferenceMesh(head));
    ASSERT_EQ(head->groups.size(), 1u);
    undoStack->undo();  // the mask
    undoStack->undo();
    undoStack->redo();
    EXPECT_EQ(head->groups.size(), 1u);

    // And when the reference itself is gone, both steps do nothing.
    scene->deleteObject(id);
    newLogLines();
    undoStack->redo();
    undoStack->undo();
    EXPECT_TRUE(logContains("Failed update object pointer!"));
}

TEST_F(ReferenceSceneTest, SceneElementHoldsPathStateAndGroups)
{
    ZpReferenceMesh* head = load(QString::fromUtf8("tête.obj"), grouped);
    ASSERT_NE(head, nullptr);
    head->setName(QString::fromUtf8("Tête"), true);
    head->setColor("color", QColor(5, 6, 7));
    // Hiding the world group here shows that its flag is not what gets written: the element below
    // still says visible="true".
    head->groups[0]->visible = false;
    head->groups[2]->visible = false;
    head->groups[1]->initialColor = QColor(11, 12, 13);
    tinyxml2::XMLDocument document;
    // The document owns this element, but the element is never inserted into it. That is why the
    // printer visits the element directly instead of the document.
    tinyxml2::XMLElement* group = document.NewElement("referencemeshes");
    head->writeToScene(group, document);
    tinyxml2::XMLPrinter printer;
    group->Accept(&printer);
    const QString text = QString::fromUtf8(printer.CStr());
    EXPECT_TRUE(text.contains(QString::fromUtf8("name=\"Tête\" filepath=\"") + head->filePath + "\" yup=")) << text.toStdString();
    EXPECT_TRUE(text.contains(" selected=\"true\" selectedgroup=\"0\" visible=\"true\" central=\"true\"")) << text.toStdString();
    // The world group is always shown, with the fixed default colour and the object's colour.
    EXPECT_TRUE(text.contains("<group name=\"world\" visible=\"true\" ired=\"210\" igreen=\"210\" iblue=\"210\" red=\"5\" "
                              "green=\"6\" blue=\"7\"/>"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("<group name=\"a\" visible=\"true\" ired=\"11\" igreen=\"12\" iblue=\"13\""));
    EXPECT_TRUE(text.contains("<group name=\"b\" visible=\"false\""));
}

TEST_F(ReferenceSceneTest, ActiveTrianglesAreTheSelectedGroupsOrTheVisibleOnes)
{
    // One face lies in the world group, two in "a" and one in "b", four in all. Hiding "b" leaves
    // 4 - 1 = 3. Selecting "a" gives its two faces even though it is hidden, because a selected
    // group overrides visibility.
    ZpReferenceMesh* head = load("head.obj", tetra + "f 1 2 3\ng a\nf 1 3 2\nf 1 2 4\ng b\nf 2 3 4\n");
    ASSERT_NE(head, nullptr);
    struct Case
    {
        const char* label;
        unsigned selected;
        std::vector<bool> visible;  // per group
        Eigen::Index rows;
    };
    const Case cases[] = {
        {"everything", 0, {true, true, true}, 4},
        {"b hidden", 0, {true, true, false}, 3},
        {"all hidden", 0, {false, false, false}, 0},
        {"hidden group selected", 1, {true, false, true}, 2},
    };
    for (const Case& c : cases) {
        // All three flags are set in each case, so no case depends on the one before.
        for (size_t g = 0; g < c.visible.size(); ++g)
            head->groups[g]->visible = c.visible[g];
        scene->selectReferenceMeshGroup(head, c.selected);
        // The matrix starts with a wrong size on purpose: the call must resize it to three
        // columns, even when no triangle is active and it has no rows.
        Eigen::MatrixXi triangles(7, 7);
        head->getActiveTriangles(triangles);
        EXPECT_EQ(triangles.rows(), c.rows) << c.label;
        EXPECT_EQ(triangles.cols(), 3) << c.label;
        if (c.selected == 1)
            EXPECT_EQ(triangles.row(1), (Eigen::RowVector3i() << 0, 1, 3).finished()) << c.label;
    }
}

TEST_F(ReferenceSceneTest, ElementReaderRestoresTheReferenceOrAsksWhereItWent)
{
    const QString file = writeFile("head.obj", grouped);
    // Entries are matched to the mesh's groups by position, not by name: "A" lands on group 1,
    // which the file calls "a". The file yields four groups including the world group, so the
    // fifth entry, "extra", has no counterpart and does not make the reading fail.
    const QByteArray groups = "<groups><group name=\"w\" visible=\"false\" red=\"1\" green=\"2\" blue=\"300\"/>"
                              "<group name=\"A\" visible=\"false\" ired=\"4\" igreen=\"5\" iblue=\"6\" red=\"7\" green=\"8\" blue=\"9\"/>"
                              "<group name=\"B\" visible=\"true\"/><group name=\"C\"/><group name=\"extra\"/></groups>";
    struct Case
    {
        const char* label;
        QByteArray element;
        QList<int> answers;   // to the question, in order
        QString locatedFile;  // the file dialog's answer
        bool result;
    };
    // The file name points nowhere while the file path is valid, so success shows which one is
    // used. There is no "visible" attribute, and the selected group is 4 although the indices run
    // from 0 to 3.
    const QByteArray full = "<referencemesh id=\"40\" name=\"Head 1.5\" filename=\"/elsewhere.obj\" filepath=\"" + file.toUtf8()
                            + "\" selected=\"true\" selectedgroup=\"4\" central=\"true\">" + groups + "</referencemesh>";
    const Case cases[] = {
        {"filepath wins over filename", full, {}, QString(), true},
        {"without groups the mesh stays but the element fails",
         "<referencemesh name=\"n\" filepath=\"" + file.toUtf8() + "\" visible=\"true\"/>", {}, QString(), false},
        {"moved file located", "<referencemesh name=\"m\" filepath=\"/moved/head.obj\">" + groups + "</referencemesh>",
         {QMessageBox::Yes}, file, true},
        {"moved file not located", "<referencemesh name=\"m\" filepath=\"/moved/head.obj\"/>", {QMessageBox::No}, QString(),
         false},
    };
    // The reader under test is the last one in the list; the check of its element name stops the
    // test if that order changes.
    ZpSceneElementReader* reader = scene->sceneReaders.back();
    ASSERT_EQ(reader->elementName, "referencemesh");
    for (const Case& c : cases) {
        // An empty scene for each case, so that the number of references at the end tells what
        // this element alone produced.
        scene->newScene(true);
        // Built anew for each case and filled before reading, because the questions are asked
        // during read(). The question's answer comes first, and the file dialog follows only when
        // the file is to be located.
        ZpScriptedDialogs answers;
        for (int a : c.answers)
            answers.expect(Kind::Question, QMessageBox::StandardButton(a));
        if (!c.locatedFile.isEmpty())
            answers.expectFile(c.locatedFile);
        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.Parse(c.element.constData()), tinyxml2::XML_SUCCESS) << c.label;
        EXPECT_EQ(reader->read(document.RootElement()), c.result) << c.label;
        // Cases without scripted answers must not ask anything, so the counts have to match
        // exactly.
        EXPECT_EQ(answers.textsOf(Kind::Question).size(), c.answers.size()) << c.label;
        if (!c.answers.isEmpty())
            EXPECT_EQ(answers.textsOf(Kind::Question).front(),
                      "Could not open reference mesh /moved/head.obj.\nDo you want to locate it?")
                << c.label;
        // Only a "No" leaves the scene without a reference. The element without groups returns
        // false as well, yet its mesh has been loaded and stays, so one is expected there.
        EXPECT_EQ(scene->referenceMeshes.size(), c.answers == QList<int>{QMessageBox::No} ? 0u : 1u) << c.label;
    }

    // The full element: what it says is what the reference shows.
    scene->newScene(true);
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse(full.constData()), tinyxml2::XML_SUCCESS);
    ASSERT_TRUE(reader->read(document.RootElement()));
    ASSERT_EQ(scene->referenceMeshes.size(), 1u);
    ZpReferenceMesh* mesh = scene->referenceMeshes.front();
    // The id is taken from the element instead of being newly assigned.
    EXPECT_EQ(mesh->id, 40u);
    EXPECT_EQ(mesh->name, "Head 1.5");
    // The initial name comes from the file that was loaded, not from the element's name attribute.
    EXPECT_EQ(mesh->initialName, "head");
    // Missing "visible": hidden.
    EXPECT_FALSE(mesh->visible);
    EXPECT_EQ(scene->centralObject, mesh);
    // The world group stays shown and keeps its name; its colour is the object's (a channel beyond 255 is
    // brought into range).
    EXPECT_TRUE(mesh->groups[0]->visible);
    EXPECT_EQ(mesh->groups[0]->name, "world");
    EXPECT_EQ(mesh->color, QColor(1, 2, 255));
    EXPECT_EQ(mesh->groups[1]->name, "A");
    EXPECT_FALSE(mesh->groups[1]->visible);
    EXPECT_EQ(mesh->groups[1]->initialColor, QColor(4, 5, 6));
    EXPECT_EQ(mesh->groups[1]->color, QColor(7, 8, 9));
    EXPECT_TRUE(mesh->groups[2]->visible);
    // "selectedgroup" equal to the group count: the mesh is selected, no group.
    EXPECT_EQ(scene->selectedObject, mesh);
    EXPECT_EQ(mesh->getSelectedGroupIndex(), 0u);
}
