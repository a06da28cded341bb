// The "Scene" dock panel, its tree widget and the tree's rows.
#include "ui/ZpSceneView.h"

#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "app/ZpUtils.h"
#include "framework/ZpObject.h"
#include "framework/ZpProperties.h"
#include "framework/ZpUndoCommand.h"
#include "scene/ZpScene.h"
#include "ui/ZpObjectTreeWidgetItem.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <memory>

// --- rows ------------------------------------------------------------------------------------------------

ZpObjectTreeWidgetItem::ZpObjectTreeWidgetItem(ZpSceneViewTreeWidget* tree, ZpObject* o, bool central,
                                               bool visibility, bool color, int index, QTreeWidgetItem* parent)
    : QTreeWidgetItem(0), sceneTree(tree), object(o), properties(new ZpProperties(nullptr)), parentItem(parent),
      hasCentral(central), hasVisibility(visibility), hasColor(color), insertIndex(index)
{
    // The data is set before the row enters the tree, so it raises no itemChanged signal. A row
    // without an object stays blank.
    if (object) {
        setData(0, Qt::DecorationRole, object->icon);
        setData(0, Qt::DisplayRole, object->name);
    }
    setFlags(Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled);
    if (hasCentral) {
        centralRadioButton = new QRadioButton();
        // The button joins the exclusive group before it is checked, so checking it clears the
        // button that was checked before.
        if (tree && tree->centralGroup)
            tree->centralGroup->addButton(centralRadioButton);
        centralRadioButton->setChecked(object && object->central);
        centralRadioButton->setToolTip(QStringLiteral("Set Central"));
    }
    if (hasVisibility) {
        visibleCheckBox = new QCheckBox();
        visibleCheckBox->setChecked(object && object->visible);
        visibleCheckBox->setToolTip(QStringLiteral("Visibility"));
    }
    if (hasColor) {
        colorButton = new QPushButton();
        setButtonColor(colorButton, object ? object->color : QColor());
        colorButton->setProperty("little", true);
        colorButton->setFixedSize(22, 22);
        colorButton->setToolTip(QStringLiteral("Change Color"));
    }
    if (object) {
        setToolTip(0, object->toolTip);
        setStatusTip(0, object->toolTip);
    }
    // An index of -1 appends, any other value inserts at that position; a parent takes precedence
    // over the top level. Qt ignores an index outside the list: 5 under a parent with two children
    // leaves the row unplaced, which the test below detects.
    if (insertIndex == -1) {
        if (parent)
            parent->addChild(this);
        else if (tree)
            tree->addTopLevelItem(this);
    } else if (parent) {
        parent->insertChild(insertIndex, this);
    } else if (tree) {
        tree->insertTopLevelItem(insertIndex, this);
    }
    // A cell widget can be set only for a row that is in this tree, and the tree owns it from then
    // on. The base class is asked where the row really is, because the parent may belong to no
    // tree or the insertion may have been ignored.
    if (tree && QTreeWidgetItem::treeWidget() == tree) {
        if (centralRadioButton)
            tree->setItemWidget(this, 1, centralRadioButton);
        if (visibleCheckBox)
            tree->setItemWidget(this, 2, visibleCheckBox);
        if (colorButton)
            tree->setItemWidget(this, 3, colorButton);
    } else {
        // Never placed: nobody else would delete them.
        delete centralRadioButton;
        delete visibleCheckBox;
        delete colorButton;
        centralRadioButton = nullptr;
        visibleCheckBox = nullptr;
        colorButton = nullptr;
    }
}

// The base constructor appends the row to the top level at once. No text, icon or cell controls
// are set here.
ZpObjectTreeWidgetItem::ZpObjectTreeWidgetItem(QTreeWidget* tree, ZpObject* o)
    : QTreeWidgetItem(tree), object(o), properties(new ZpProperties(nullptr))
{
}

ZpObjectTreeWidgetItem::~ZpObjectTreeWidgetItem()
{
    // The object is called back, so it must still exist when its row is deleted, or the link must
    // have been set to null beforehand, as zpDeleteObjectTreeItem does.
    if (object)
        object->onSceneTreeItemDeleted(this);
    delete properties;
}

// Deletes a row without calling back its object, and sets the caller's pointer to null. Child rows
// are deleted along with it; their links are untouched, so their objects are still told.
void zpDeleteObjectTreeItem(ZpObjectTreeWidgetItem*& row)
{
    if (!row)
        return;
    // Must come before the delete, because the destructor calls the object through this pointer.
    row->object = nullptr;
    if (QTreeWidget* tree = row->treeWidget()) {
        // The current item is moved off the row while the row still exists, so handlers of that
        // change do not meet a deleted row.
        if (tree->currentItem() == row)
            tree->setCurrentItem(nullptr);
    }
    delete row;
    row = nullptr;
}

// --- tree --------------------------------------------------------------------------------------------------

ZpSceneViewTreeWidget::ZpSceneViewTreeWidget(QWidget* parent) : QTreeWidget(parent)
{
    centralGroup = new QButtonGroup(this);
    centralGroup->setExclusive(true);
    setObjectName(QStringLiteral("zpSceneViewTreeWidget"));
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    setIconSize(QSize(20, 20));
}

void ZpSceneViewTreeWidget::dropEvent(QDropEvent* event)
{
    QTreeWidgetItem* destination = itemAt(event->pos());
    // A drop on empty space is refused before Qt sees it, so no row is moved there.
    if (!destination) {
        event->ignore();
        return;
    }
    const QList<QTreeWidgetItem*> chosen = selectedItems();
    if (chosen.isEmpty()) {
        event->ignore();
        return;
    }
    // Source and destination are both taken before the base class moves rows, since the item under
    // the pointer can differ afterwards. With several rows selected only the first is reported.
    QTreeWidgetItem* source = chosen.front();
    QTreeWidget::dropEvent(event);
    // Emitted after the base class has finished its move; slotDragDrop may delete rows, so neither
    // pointer is used here afterwards.
    emit signalDragDrop(source, destination);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

// --- panel -------------------------------------------------------------------------------------------------

ZpSceneView::ZpSceneView(QMainWindow* mainWindow, ZpConnection* c, Qt::DockWidgetArea area)
    : ZpDockView(QStringLiteral("Scene"), QStringLiteral("sceneView"), mainWindow, c ? c->preferences : nullptr,
                 area),
      connection(c)
{
    if (connection) {
        scene = connection->scene;
        interface = connection->interface;
        preferences = connection->preferences;
    }
    zpLog(interface) << "Init scene view...";
    treeWidget = new ZpSceneViewTreeWidget(this);
    treeWidget->setAlternatingRowColors(true);
    treeWidget->setIndentation(10);
    treeWidget->setMinimumHeight(1);
    treeWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    treeWidget->setAnimated(true);
    treeWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(treeWidget, &QWidget::customContextMenuRequested, this, &ZpSceneView::slotShowContextMenu);
    setMinimumHeight(1);
    setMinimumWidth(100);
    // Needs the tree created above: it sets the headers, asks the scene's objects for their rows
    // and connects the tree's signals.
    setup();
    setContentsMargins(2, 1, 2, 2);
    treeWidget->setMinimumWidth(100);
    treeWidget->setAcceptDrops(true);
    treeWidget->setDragEnabled(true);
    treeWidget->setDragDropMode(QAbstractItemView::InternalMove);
    setWidget(treeWidget);
    setEventFilters();
    zpLog(interface) << "Done";
}

// The tree is a child widget and is destroyed only after this body has run. Disconnecting first
// keeps its last signals from reaching slots of a panel that is already partly destroyed.
ZpSceneView::~ZpSceneView()
{
    // The rows go with the tree; each tells its object (ZpObjectTreeWidgetItem's destructor).
    connectTree(false);
}

// The column order is a contract: the row constructor puts its radio button, check box and colour
// button into columns 1, 2 and 3, and the slots below treat column 0 as the name.
void ZpSceneView::setupHeaders()
{
    treeWidget->setColumnCount(4);
    treeWidget->setHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Center"), QStringLiteral("Visible"), QStringLiteral("Color")});
    QHeaderView* header = treeWidget->header();
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    header->setStyleSheet(QStringLiteral("background-color: #29292b"));
    // Spare width goes to the name column, which stretches, and not to the colour column at the
    // end.
    header->setStretchLastSection(false);
}

// Switches the four tree signals together. UniqueConnection makes a repeated call with true
// harmless, since a signal is never connected twice to the same slot. A signal added to one branch
// needs its counterpart in the other, or setup would no longer silence it.
void ZpSceneView::connectTree(bool on)
{
    if (!treeWidget)
        return;
    if (on) {
        connect(treeWidget, &QTreeWidget::itemChanged, this, &ZpSceneView::slotItemChanged, Qt::UniqueConnection);
        connect(treeWidget, &ZpSceneViewTreeWidget::signalDragDrop, this, &ZpSceneView::slotDragDrop,
                Qt::UniqueConnection);
        connect(treeWidget, &QTreeWidget::itemClicked, this, &ZpSceneView::slotItemClicked, Qt::UniqueConnection);
        connect(treeWidget, &QTreeWidget::itemDoubleClicked, this, &ZpSceneView::slotItemDoubleClicked,
                Qt::UniqueConnection);
    } else {
        disconnect(treeWidget, &QTreeWidget::itemChanged, this, &ZpSceneView::slotItemChanged);
        disconnect(treeWidget, &ZpSceneViewTreeWidget::signalDragDrop, this, &ZpSceneView::slotDragDrop);
        disconnect(treeWidget, &QTreeWidget::itemClicked, this, &ZpSceneView::slotItemClicked);
        disconnect(treeWidget, &QTreeWidget::itemDoubleClicked, this, &ZpSceneView::slotItemDoubleClicked);
    }
}

void ZpSceneView::setup()
{
    // Events stay as the caller had them afterwards: a caller that blocked them keeps them blocked.
    const bool eventsWereBlocked = interface ? interface->eventsBlocked : false;
    if (interface)
        interface->blockEvents(true);
    // Filling rows changes their data, which would raise itemChanged and be handled as an edit by
    // the user. The signals stay off until the rows and the selection are in place.
    connectTree(false);
    setupHeaders();
    QTreeWidgetItem* toSelect = nullptr;
    if (scene) {
        // The list is copied, so the loop stays valid if supplying a row adds to or removes from
        // scene->objects. The objects themselves must survive the loop.
        const std::vector<ZpObject*> objects = scene->objects;
        for (ZpObject* object : objects) {
            object->sceneTreeWidget = treeWidget;
            // The tree is not cleared here; each object supplies its own row, and may return null.
            ZpObjectTreeWidgetItem* row = object->getSceneTreeWidgetItem(nullptr);
            if (row && object == scene->selectedObject)
                toSelect = object->getSceneTreeWidgetItemToSelect();
        }
    }
    if (toSelect) {
        treeWidget->clearSelection();
        treeWidget->setCurrentItem(toSelect);
        // Starts at the row itself and climbs to the top level, so the selected row is visible and
        // its own children are shown as well.
        for (QTreeWidgetItem* item = toSelect; item; item = item->parent())
            item->setExpanded(true);
    }
    treeWidget->resizeColumnToContents(0);
    treeWidget->resizeColumnToContents(1);
    treeWidget->resizeColumnToContents(2);
    connectTree(true);
    if (interface)
        interface->blockEvents(eventsWereBlocked);
}

void ZpSceneView::onUpdateView()
{
    setup();
}

void ZpSceneView::setSelectionMode(QAbstractItemView::SelectionMode mode)
{
    if (treeWidget)
        treeWidget->setSelectionMode(mode);
}

void ZpSceneView::clearSelection()
{
    if (treeWidget)
        treeWidget->clearSelection();
}

void ZpSceneView::setPicking(bool picking)
{
    treeWidget->setEnabled(!picking);
}

void ZpSceneView::expandToItem(QTreeWidgetItem* item)
{
    for (; item; item = item->parent())
        item->setExpanded(true);
}

// The base class is not called, so the event stays accepted and the key release is not passed on
// to the parent widget.
void ZpSceneView::keyReleaseEvent(QKeyEvent* event)
{
    Q_UNUSED(event);
}

// --- answers to the user ------------------------------------------------------------------------------------

void ZpSceneView::slotItemClicked(QTreeWidgetItem* item, int column)
{
    if (!item || column < 0)
        return;
    // Views are blocked only while the object handles the selection; a single refresh follows. The
    // row is not used after the handler, which may have replaced it.
    if (interface)
        interface->blockViews(true);
    // The cast is unchecked, here and in the other slots: every row put into this tree must be a
    // ZpObjectTreeWidgetItem.
    auto* row = static_cast<ZpObjectTreeWidgetItem*>(item);
    if (column == 0 && row->object)
        row->object->onSceneViewSelect(row);
    if (interface) {
        interface->blockViews(false);
        interface->refresh();
    }
}

void ZpSceneView::slotItemDoubleClicked(QTreeWidgetItem* item, int column)
{
    if (!item || column != 0)
        return;
    auto* row = static_cast<ZpObjectTreeWidgetItem*>(item);
    if (!row->object)
        return;
    row->object->onSceneViewItemChanged(row);
    zpLog(interface) << "Double click on text" << row->object->name << column;
}

void ZpSceneView::slotItemChanged(QTreeWidgetItem* item, int column)
{
    // Only the name column counts as an edit; changes in the other columns are dropped.
    if (!item || column != 0)
        return;
    auto* row = static_cast<ZpObjectTreeWidgetItem*>(item);
    if (!row->object)
        return;
    row->object->onSceneViewItemChanged(row);
    // The object is tested again because the handler may have cut the row's link to it. The row
    // itself must survive the handler.
    zpLog(interface) << "Item changed" << (row->object ? row->object->name : QString()) << column;
}

void ZpSceneView::slotDragDrop(QTreeWidgetItem* source, QTreeWidgetItem* destination)
{
    auto* from = static_cast<ZpObjectTreeWidgetItem*>(source);
    auto* to = static_cast<ZpObjectTreeWidgetItem*>(destination);
    if (!from || !to || !from->object)
        return;
    // The id and the destination object are read while both rows are sure to exist. After
    // onDropped the two row pointers serve only for address comparison until containsItem has
    // confirmed them.
    const unsigned long id = from->object->id;
    ZpObject* destinationObject = to->object;
    // Refreshing stays blocked across both handlers and the selection, so the tree is not
    // refreshed halfway through the move.
    if (interface)
        interface->blockRefresh(true);
    from->object->onDropped(from, to);
    // The source's handler may have deleted objects and rows (a moved mesh deletes its own): the
    // destination is looked up again, and a row no longer in the tree is not handed on.
    if (destinationObject && scene
        && std::find(scene->objects.begin(), scene->objects.end(), destinationObject) != scene->objects.end())
        destinationObject->onDropReceived(containsItem(source) ? from : nullptr, containsItem(destination) ? to : nullptr);
    // Selection goes by id, since the dragged object may no longer exist under its old pointer.
    if (scene)
        scene->selectObject(id);
    if (interface)
        interface->blockRefresh(false);
    setup();
}

// Selects the row's object and builds a menu from its entries; the result is null when there is no
// object. The caller must delete the menu, although the tree is its parent.
QMenu* ZpSceneView::makeContextMenu(QTreeWidgetItem* item)
{
    auto* row = static_cast<ZpObjectTreeWidgetItem*>(item);
    if (!row || !row->object)
        return nullptr;
    if (interface)
        interface->blockViews(true);
    row->object->onSceneViewSelect(row);
    if (interface)
        interface->blockViews(false);
    // Selecting ran the object's own code, which may have cut the link, so it is tested again
    // before the entries are built.
    if (!row->object)
        return nullptr;
    row->object->buildRightClickMenuEntries();
    auto* menu = new QMenu(treeWidget);
    for (const ZpRightClickMenuEntry& entry : row->object->rightClickMenuEntries) {
        QAction* action = menu->addAction(entry.text);
        action->setToolTip(entry.toolTip);
        action->setStatusTip(entry.toolTip);
        // The command travels in the action's object name, where runContextMenuAction reads it
        // back; the visible text plays no part in the dispatch.
        action->setObjectName(entry.command);
        if (entry.checkable) {
            action->setCheckable(true);
            action->setChecked(entry.checked);
        }
    }
    return menu;
}

void ZpSceneView::runContextMenuAction(QTreeWidgetItem* item, QAction* action)
{
    auto* row = static_cast<ZpObjectTreeWidgetItem*>(item);
    if (!row || !action || !row->object)
        return;
    const QString command = action->objectName();
    // Deletion has its own path, which acts on the tree's selection and not on this row. Other
    // commands go to the object; for a checkable action, isChecked() is already the state after
    // the click.
    if (command == QLatin1String("deleteObject"))
        deletePressed();
    else
        row->object->rightClickMenuClicked(row, command, action->isCheckable(), action->isChecked());
}

void ZpSceneView::slotShowContextMenu(const QPoint& position)
{
    QTreeWidgetItem* item = treeWidget->itemAt(position);
    if (!item)
        return;
    // The menu owns its actions, so it has to live until the chosen action has been run at the end
    // of this function.
    std::unique_ptr<QMenu> menu(makeContextMenu(item));
    if (!menu)
        return;
    // The position is relative to the viewport, not to the tree with its header, so the viewport
    // does the mapping. exec runs its own event loop, during which the scene can change.
    QAction* chosen = menu->exec(treeWidget->viewport()->mapToGlobal(position));
    if (!chosen)
        return;
    // The row may have gone while the menu was open (its object deleted meanwhile): it must still be there.
    if (containsItem(item))
        runContextMenuAction(item, chosen);
}

// Walks all rows, including those under collapsed parents. A null item gives false, because the
// loop ends at the first null.
bool ZpSceneView::containsItem(const QTreeWidgetItem* item) const
{
    // Compares addresses only: a row that is gone must not be read.
    for (QTreeWidgetItemIterator it(treeWidget); *it; ++it)
        if (*it == item)
            return true;
    return false;
}

void ZpSceneView::deletePressed()
{
    const QList<QTreeWidgetItem*> chosen = treeWidget->selectedItems();
    if (!chosen.isEmpty()) {
        auto* row = static_cast<ZpObjectTreeWidgetItem*>(chosen.front());
        if (row->object) {
            zpLog(interface) << "\nDelete object" << row->object->name;
            // A null command means the object offers no deletion, and nothing is stored. Otherwise
            // the command is handed to the interface, or deleted here when there is none to take
            // it.
            if (ZpUndoCommand* command = row->object->getObjectDeleteUndoCommand()) {
                if (interface)
                    interface->storeUndo(command);
                else
                    delete command;
            }
        }
    }
    // Runs with an empty selection too, so listeners get the event whether or not anything was
    // deleted.
    if (interface) {
        interface->emitEvent(ZpEventSceneTreeDelete, nullptr);
        interface->refresh();
    }
}
