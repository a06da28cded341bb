// The scene panel driven as a user does: clicks by column, renaming by double click, mesh rows dragged
// onto other rows, the context menu (closed without a choice, or "Delete" with its undo), objects without
// a row, repeated refreshes and key releases.
#include "ZpDockPanelsFixture.h"
#include "support/ZpScriptedDialogs.h"

#include "app/ZpEvent.h"
#include "framework/ZpObject.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "ui/ZpObjectTreeWidgetItem.h"
#include "ui/ZpSceneView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

namespace {

// A scene object that records the scene events it hears, with no row of its own.
class EventRecorder : public ZpObject
{
public:
    explicit EventRecorder(ZpConnection* c) : ZpObject("recorder", c) {}
    // Codes are kept in the order they arrive, so a test can compare the whole list and notice an
    // extra event as well as a missing one.
    void onEvent(ZpEvent event) override { codes.append(event.code); }
    QList<int> codes;
};

class SceneViewTest : public ZpDockPanelsTest
{
protected:
    // Builds two references with a mesh each: "Retopo" directly under Head (group 0) and "Other"
    // in group 1 of Hand. Retopo ends up selected, and the tests start from that state.
    void SetUp() override
    {
        ZpDockPanelsTest::SetUp();
        view = window->sceneView;
        tree = view->treeWidget;
        recorder = new EventRecorder(window->connection);
        scene->addObject(recorder, 0);
        head = addReference("Head", {"eyes", "ears"});
        hand = addReference("Hand", {"palm", "thumb"});
        retopo = addMesh(head, "Retopo");
        // Built by hand so that it starts in group 1. The mesh has to be entered both in its
        // reference's list and in the scene.
        other = new ZpMesh("Other", hand, 1, window->connection);
        hand->meshes.push_back(other);
        scene->addObject(other, 0);
        scene->selectObject(retopo);
        view->setup();
        floatAndShow(view, QSize(420, 420));
        // Qt gives an empty rectangle for a row inside a collapsed parent, so the click and drop
        // positions taken from visualItemRect need the rows expanded.
        tree->expandAll();
        // Comes last, so that nothing the building above left on the stack is counted and the
        // tests can expect steps from 0.
        undoStack->clear();
    }

    // The name editor the tree opened, or null.
    QLineEdit* nameEditor() const
    {
        // Editors are children of the viewport. Hidden ones are passed over, because a closed
        // editor can live on until the event loop deletes it.
        for (QLineEdit* editor : tree->viewport()->findChildren<QLineEdit*>())
            if (editor->isVisible())
                return editor;
        return nullptr;
    }
    // Lists the steps from the oldest to the newest. count() includes undone steps, so those are
    // listed too.
    QStringList stepTexts() const
    {
        QStringList texts;
        for (int i = 0; i < undoStack->count(); ++i)
            texts << undoStack->text(i);
        return texts;
    }

    // The centre of a row's cell in that column, in the tree's viewport.
    QPoint cell(QTreeWidgetItem* row, int column) const
    {
        const QRect rect = tree->visualItemRect(row);
        // The header supplies x and the row supplies y. A column starting at 200 with a width of
        // 60 gives x = 230. sectionViewportPosition already takes horizontal scrolling into
        // account.
        const int x = tree->header()->sectionViewportPosition(column) + tree->header()->sectionSize(column) / 2;
        return QPoint(x, rect.center().y());
    }
    // Opens the context menu of the row as a right click does; `choose` picks an action or null (closed
    // without a choice).
    void rightClick(QTreeWidgetItem* row, std::function<QAction*(QMenu*)> choose)
    {
        // Queued before the menu opens, because the slot called below doesn't return while the
        // menu is up. The lambda then runs from the menu's own event loop.
        QTimer::singleShot(0, [choose] {
            auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // With no menu open, `choose` is never called, so whatever the caller collects in it
            // stays empty and its checks fail.
            if (!popup)
                return;
            QAction* action = choose(popup);
            if (!action) {
                // Closing the menu lets the slot below return. Without it the test would hang.
                popup->close();
                return;
            }
            // Return triggers the menu's active action, so that has to be set first. The key goes
            // straight to the popup and doesn't depend on keyboard focus.
            popup->setActiveAction(action);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(popup, &press);
        });
        view->slotShowContextMenu(tree->visualItemRect(row).center());
    }
    // A drop at that point of the viewport, as the drag of a row ends (the toolkit delivers drops only
    // while a drag of its own runs, so the tree's handler is called directly).
    void drop(const QPoint& at)
    {
        // dropEvent is protected. The using declaration makes its name reachable through Access,
        // while the pointer taken from it still has the type of a ZpSceneViewTreeWidget member. It
        // can therefore be called on the real tree, which is no Access.
        struct Access : ZpSceneViewTreeWidget
        {
            using ZpSceneViewTreeWidget::dropEvent;
        };
        void (ZpSceneViewTreeWidget::*handler)(QDropEvent*) = &Access::dropEvent;
        QMimeData data;
        // The mime data is empty and no drag is running, so the event doesn't say which row is
        // moved. The tests have to make sure that the right row is selected beforehand.
        QDropEvent event(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        (tree->*handler)(&event);
    }

    ZpSceneView* view = nullptr;
    ZpSceneViewTreeWidget* tree = nullptr;
    EventRecorder* recorder = nullptr;
    ZpReferenceMesh* head = nullptr;
    ZpReferenceMesh* hand = nullptr;
    ZpMesh* retopo = nullptr;
    ZpMesh* other = nullptr;
};

} // namespace

TEST_F(SceneViewTest, ThePanelAndItsTreeAreSetUpOnce)
{
    EXPECT_EQ(view->windowTitle(), "Scene");
    EXPECT_EQ(view->objectName(), "sceneView");
    QStringList headers;
    // Collecting the texts into one list checks the number of columns and their order together
    // with the names.
    for (int c = 0; c < tree->columnCount(); ++c)
        headers << tree->headerItem()->text(c);
    EXPECT_EQ(headers, QStringList({"Name", "Center", "Visible", "Color"}));
    EXPECT_EQ(tree->header()->styleSheet(), "background-color: #29292b");
    EXPECT_EQ(tree->indentation(), 10);
    EXPECT_EQ(tree->iconSize(), QSize(20, 20));
    EXPECT_EQ(tree->dragDropMode(), QAbstractItemView::InternalMove);
    // The mesh sits under its reference's row, the other mesh under its group's; rows show their icons.
    EXPECT_EQ(retopo->sceneTreeItem->parent(), head->sceneTreeItem);
    EXPECT_FALSE(retopo->sceneTreeItem->icon(0).pixmap(20, 20).isNull());
    EXPECT_FALSE(head->sceneTreeItem->icon(0).pixmap(20, 20).isNull());
    EXPECT_EQ(other->sceneTreeItem->parent(), hand->groups[1]->treeItem);
}

TEST_F(SceneViewTest, OnlyAClickInTheNameColumnSelects)
{
    struct Case
    {
        int column;
        bool selects;
    };
    // A mesh row has widgets in none of the columns 1 and 3: a click there reaches the tree.
    const Case cases[] = {{1, false}, {3, false}, {0, true}};
    // The name column comes last, so the step it records is on top of the stack for the checks
    // after the loop.
    for (const Case& c : cases) {
        scene->selectObject(retopo);
        // Taken after the selection above, so that just the click is measured: columns 1 and 3
        // must leave the count as it is, column 0 must add one.
        const int steps = undoStack->count();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, cell(other->sceneTreeItem, c.column));
        EXPECT_EQ(scene->selectedObject, c.selects ? static_cast<ZpObject*>(other) : retopo) << c.column;
        EXPECT_EQ(undoStack->count(), steps + (c.selects ? 1 : 0)) << c.column;
    }
    EXPECT_EQ(undoStack->undoText(), "Select Mesh (Other)");
    // The click went from Retopo to Other, so undoing it has to bring Retopo back.
    undoStack->undo();
    EXPECT_EQ(scene->selectedObject, retopo);
}

TEST_F(SceneViewTest, ADoubleClickWithoutAnEditRecordsNothingAndAnEditRenamesInOneStep)
{
    // The double click reaches the mesh before any edit: no rename step for an unchanged name.
    view->slotItemDoubleClicked(retopo->sceneTreeItem, 0);
    EXPECT_EQ(undoStack->count(), 0);

    // The tree's own name editor, left unchanged, renames nothing either.
    tree->editItem(retopo->sceneTreeItem, 0);
    settle();
    QLineEdit* editor = nameEditor();
    ASSERT_NE(editor, nullptr);
    // Escape closes the editor and discards its content.
    QTest::keyClick(editor, Qt::Key_Escape);
    settle();
    EXPECT_EQ(undoStack->count(), 0);
    EXPECT_EQ(retopo->name, "Retopo");

    tree->editItem(retopo->sceneTreeItem, 0);
    settle();
    // Looked up again, because the editor found before was closed by Escape.
    editor = nameEditor();
    ASSERT_NE(editor, nullptr);
    // The typed text has to replace the old name, wherever the cursor stands. Otherwise the result
    // could be a mixture of both names.
    editor->selectAll();
    QTest::keyClicks(editor, "Face");
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    EXPECT_EQ(retopo->name, "Face");
    // The whole stack is compared: typing four letters and pressing Return must give one step, not
    // one for each key.
    ASSERT_EQ(stepTexts(), QStringList({"Change Mesh Name"}));
    undoStack->undo();
    EXPECT_EQ(retopo->name, "Retopo");
    EXPECT_EQ(retopo->sceneTreeItem->text(0), "Retopo");
}

TEST_F(SceneViewTest, DroppingAMeshRowMovesTheMeshThereAsAnUndoStep)
{
    // One drop of Retopo and where it should end. Group 0 stands for the reference's own row; a
    // higher number is an index into its groups.
    struct Case
    {
        const char* label;
        // A function instead of a pointer, because the rows may be replaced by view->setup() and
        // by the moves of earlier cases. It is called just before the drop.
        std::function<QTreeWidgetItem*()> target; // null row: empty space
        ZpReferenceMesh* reference;               // where the mesh ends up
        unsigned int group;
    };
    const Case cases[] = {
        {"empty space", [] { return nullptr; }, head, 0},
        {"another reference", [&] { return hand->sceneTreeItem; }, hand, 0},
        {"a group of another reference", [&] { return hand->groups[2]->treeItem; }, hand, 2},
        {"a group of its own reference", [&] { return head->groups[1]->treeItem; }, head, 1},
        {"another mesh, which is in a group", [&] { return other->sceneTreeItem; }, hand, 1},
    };
    for (const Case& c : cases) {
        // Going through Hand makes selecting Retopo a real change of selection, even when the case
        // before left Retopo selected.
        scene->selectObject(hand);
        scene->selectObject(retopo);
        view->setup();
        tree->expandAll();
        ASSERT_EQ(tree->selectedItems(), QList<QTreeWidgetItem*>({retopo->sceneTreeItem})) << c.label;
        // index() counts the steps in effect, while count() also includes the one undone at the
        // end of the previous case. The index goes from n to n + 1 with the drop whatever undone
        // steps remain.
        const int steps = undoStack->index();
        QTreeWidgetItem* target = c.target();
        // Below the last row is no row at all.
        drop(target ? tree->visualItemRect(target).center() : QPoint(20, tree->viewport()->height() - 4));

        EXPECT_EQ(retopo->parentReferenceMesh, c.reference) << c.label;
        EXPECT_EQ(retopo->groupIndex, c.group) << c.label;
        EXPECT_EQ(scene->selectedObject, retopo) << c.label;
        // For {hand, 2} the row is expected under groups[2]->treeItem, for {hand, 0} under Hand's
        // own row.
        QTreeWidgetItem* expectedParent = c.group ? c.reference->groups[c.group]->treeItem : c.reference->sceneTreeItem;
        ASSERT_NE(retopo->sceneTreeItem, nullptr) << c.label;
        EXPECT_EQ(retopo->sceneTreeItem->parent(), expectedParent) << c.label;
        EXPECT_EQ(tree->selectionMode(), QAbstractItemView::SingleSelection) << c.label;
        // A drop on empty space leaves the mesh where it was and records nothing. An undo here
        // would take back some earlier step, so the rest is skipped.
        if (!target) {
            EXPECT_EQ(undoStack->index(), steps) << c.label;
            continue;
        }
        // Stops the test if no step was recorded, since the undo below would then act on something
        // else.
        ASSERT_EQ(undoStack->index(), steps + 1) << c.label;
        EXPECT_EQ(undoStack->undoText(), "Move Mesh (Retopo)") << c.label;
        undoStack->undo();
        EXPECT_EQ(retopo->parentReferenceMesh, head) << c.label;
        EXPECT_EQ(retopo->groupIndex, 0u) << c.label;
        ASSERT_NE(retopo->sceneTreeItem, nullptr) << c.label;
        EXPECT_EQ(retopo->sceneTreeItem->parent(), head->sceneTreeItem) << c.label;
        // The mesh has to be back in one list, once. A move within its own reference that added
        // without removing would give 2 here.
        EXPECT_EQ(std::count(head->meshes.begin(), head->meshes.end(), retopo), 1) << c.label;
        EXPECT_EQ(std::count(hand->meshes.begin(), hand->meshes.end(), retopo), 0) << c.label;
        undoStack->redo();
        EXPECT_EQ(retopo->parentReferenceMesh, c.reference) << c.label;
        EXPECT_EQ(retopo->groupIndex, c.group) << c.label;
        // Puts Retopo back under Head in group 0, where the next case expects to find it.
        undoStack->undo();
    }
}

TEST_F(SceneViewTest, DroppingAMeshOnItsOwnRowMovesNothing)
{
    // Set directly, so no undo step is recorded; setup() then brings the tree up to date. With 2
    // as the start, a drop that reset the group to 0 would be noticed.
    retopo->groupIndex = 2;
    view->setup();
    drop(tree->visualItemRect(retopo->sceneTreeItem).center());
    EXPECT_EQ(retopo->parentReferenceMesh, head);
    EXPECT_EQ(retopo->groupIndex, 2u);
    EXPECT_EQ(undoStack->count(), 0);
}

TEST_F(SceneViewTest, ARightClickSelectsEvenWhenTheMenuIsClosedWithoutAChoice)
{
    QStringList offered;
    rightClick(other->sceneTreeItem, [&offered](QMenu* menu) -> QAction* {
        for (QAction* action : menu->actions())
            offered << action->text();
        return nullptr;
    });
    // The comparison includes the order. A separator would appear as an empty text.
    EXPECT_EQ(offered, QStringList({"Isolate", "Export", "Export Back", "Duplicate", "Reload", "Delete"}));
    EXPECT_EQ(scene->selectedObject, other);
    EXPECT_EQ(undoStack->undoText(), "Select Mesh (Other)");
    EXPECT_TRUE(std::find(scene->objects.begin(), scene->objects.end(), other) != scene->objects.end());
}

TEST_F(SceneViewTest, DeleteFromTheContextMenuIsUndone)
{
    // Kept because `other` must not be used once the mesh is deleted. After the undo the mesh is
    // looked up by this id, and may be a different object.
    const unsigned long id = other->id;
    // Drops the events heard so far, so that the delete event found below comes from this menu
    // choice.
    recorder->codes.clear();
    rightClick(other->sceneTreeItem, [](QMenu* menu) -> QAction* {
        // The action is found by its object name, so a changed menu text doesn't break the test.
        for (QAction* action : menu->actions())
            if (action->objectName() == "deleteObject")
                return action;
        return nullptr;
    });
    EXPECT_EQ(scene->getObject(id), nullptr);
    EXPECT_EQ(hand->meshes.size(), 0u);
    EXPECT_TRUE(recorder->codes.contains(ZpEventSceneTreeDelete));
    EXPECT_EQ(undoStack->undoText(), "Delete Mesh (Other)");

    undoStack->undo();
    auto* back = static_cast<ZpMesh*>(scene->getObject(id));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->name, "Other");
    EXPECT_EQ(back->parentReferenceMesh, hand);
    // The row is checked after a refresh of the panel, so the undo itself isn't required to have
    // made one.
    view->setup();
    ASSERT_NE(back->sceneTreeItem, nullptr);
    EXPECT_EQ(back->sceneTreeItem->treeWidget(), tree);
}

TEST_F(SceneViewTest, DeletingWithNothingSelectedOnlyTellsTheScene)
{
    tree->clearSelection();
    recorder->codes.clear();
    const size_t objects = scene->objects.size();
    view->deletePressed();
    EXPECT_EQ(scene->objects.size(), objects);
    // Compared as a whole list: one delete event and nothing else.
    EXPECT_EQ(recorder->codes, QList<int>({ZpEventSceneTreeDelete}));
    EXPECT_EQ(undoStack->count(), 0);
}

TEST_F(SceneViewTest, ASelectedObjectWithoutARowMakesNoRowCurrent)
{
    scene->selectObject(recorder);
    // Starts from no current row, so any row that is current afterwards was set by setup().
    tree->setCurrentItem(nullptr);
    view->setup();
    EXPECT_EQ(recorder->sceneTreeItem, nullptr);
    EXPECT_EQ(tree->currentItem(), nullptr) << (tree->currentItem() ? tree->currentItem()->text(0).toStdString() : "");
}

TEST_F(SceneViewTest, ARepeatedRefreshChangesNothingAndFiresNoEvent)
{
    // Takes the row pointers along with the texts. A refresh that built new rows with the same
    // names would normally show up as different pointers.
    const auto snapshot = [this] {
        QList<QTreeWidgetItem*> rows;
        QStringList texts;
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            rows << *it;
            texts << (*it)->text(0);
        }
        return std::make_pair(rows, texts);
    };
    // This first refresh settles the tree, and the one after the snapshot is the one being tested.
    view->setup();
    const auto before = snapshot();
    recorder->codes.clear();
    view->setup();
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(recorder->codes.isEmpty());
    EXPECT_EQ(tree->currentItem(), retopo->sceneTreeItem);
    EXPECT_EQ(undoStack->count(), 0);
}

TEST_F(SceneViewTest, KeyReleasesStopAtThePanel)
{
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(view, &release);
    // QWidget's own handler ignores a key release, which passes it on to the parent. An accepted
    // event means that the panel dealt with it.
    EXPECT_TRUE(release.isAccepted());
}
