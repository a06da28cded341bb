// The reference mesh in the scene tree: its row and its group rows, selecting, renaming, showing, hiding
// and colouring them as undo steps, its context menu and its name.
#include "objects/referencemesh/ZpReferenceMesh.h"

#include "app/ZpInterface.h"
#include "app/ZpUtils.h"
#include "framework/ZpObjectCommands.h"
#include "framework/ZpProperties.h"
#include "objects/referencemesh/ZpReferenceMeshUndo.h"
#include "ui/ZpObjectTreeWidgetItem.h"
#include "ui/ZpSceneView.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Links the reference and its groups to rows of the scene tree and turns the user's actions there
// into undo steps. One key, stored on a row and on its widgets, tells which group they stand for,
// and 0 means the reference itself. Handlers read that index back and then take one of two paths:
// a group command for an index above 0, or a property step for the reference. In both, the step is
// created before the value changes, because it has to capture the old state.
const char* const kGroupIndex = "groupIndex";

// The index is stored on the widgets as well as on the row because a click slot knows only its
// sender, not the row around it.
void tagGroup(ZpObjectTreeWidgetItem* row, int group)
{
    row->properties->setIntS(QLatin1String(kGroupIndex), group);
    if (row->visibleCheckBox)
        row->visibleCheckBox->setProperty(kGroupIndex, group);
    if (row->colorButton)
        row->colorButton->setProperty(kGroupIndex, group);
}

// A null row, or one without an index, counts as the reference itself.
int rowGroup(const ZpObjectTreeWidgetItem* row)
{
    return row && row->properties->hasInt(QLatin1String(kGroupIndex))
               ? row->properties->getIntS(QLatin1String(kGroupIndex))
               : 0;
}

} // namespace

// --- rows ---------------------------------------------------------------------------------------------------

ZpObjectTreeWidgetItem* ZpReferenceMesh::getSceneTreeWidgetItem(ZpObjectTreeWidgetItem* parent)
{
    Q_UNUSED(parent);
    const bool existed = sceneTreeItem != nullptr;
    if (!existed) {
        // Signals are connected only when a row is created. This method runs again for refreshes,
        // and connecting then would make one click arrive several times.
        sceneTreeItem = new ZpObjectTreeWidgetItem(sceneTreeWidget, this, true, true, true, sceneTreeIndex, nullptr);
        if (sceneTreeItem->centralRadioButton)
            connect(sceneTreeItem->centralRadioButton, &QRadioButton::clicked, this,
                    &ZpReferenceMesh::slotRadioButtonCenterClicked);
        if (sceneTreeItem->visibleCheckBox)
            connect(sceneTreeItem->visibleCheckBox, &QCheckBox::clicked, this,
                    &ZpReferenceMesh::slotCheckBoxVisibleClicked);
        if (sceneTreeItem->colorButton)
            connect(sceneTreeItem->colorButton, &QPushButton::released, this, &ZpReferenceMesh::slotButtonColorClicked);
        tagGroup(sceneTreeItem, 0);
    }
    // Group 0 is represented by the reference's own row, so child rows appear only from the second
    // group on.
    if (groups.size() >= 2) {
        for (size_t g = 1; g < groups.size(); ++g) {
            ZpReferenceMeshGroup* group = groups[g];
            // A group lacks a row at first and again after its row was deleted; both cases are
            // served here, and existing rows are only refreshed.
            if (!group->treeItem) {
                auto* row = new ZpObjectTreeWidgetItem(sceneTreeWidget, this, false, true, true, -1, sceneTreeItem);
                row->setData(0, Qt::DecorationRole, groupIcon);
                row->setText(0, group->name);
                if (row->visibleCheckBox)
                    connect(row->visibleCheckBox, &QCheckBox::clicked, this, &ZpReferenceMesh::slotCheckBoxVisibleClicked);
                if (row->colorButton)
                    connect(row->colorButton, &QPushButton::released, this, &ZpReferenceMesh::slotButtonColorClicked);
                tagGroup(row, int(g));
                group->treeItem = row;
            }
            ZpObjectTreeWidgetItem* row = group->treeItem;
            // Widgets follow the group on each call, so changes made elsewhere show up. Setting
            // the check box by code does not emit clicked, so this refresh records no undo step.
            if (row->colorButton)
                setButtonColor(row->colorButton, group->color);
            if (row->visibleCheckBox)
                row->visibleCheckBox->setChecked(group->visible);
            row->setText(0, group->name);
        }
    }
    // Only a row that was there before is brought up to date here; a new one keeps what it was
    // constructed with.
    if (existed) {
        if (sceneTreeItem->visibleCheckBox)
            sceneTreeItem->visibleCheckBox->setChecked(visible);
        if (sceneTreeItem->centralRadioButton)
            sceneTreeItem->centralRadioButton->setChecked(central);
        sceneTreeItem->setText(0, name);
    }
    sceneTreeItem->setSelected(selected);
    return sceneTreeItem;
}

ZpObjectTreeWidgetItem* ZpReferenceMesh::getSceneTreeWidgetItemToSelect()
{
    // Index 0 stands for the whole reference. Otherwise the first group marked as selected gives
    // its row, which is null while that group has none.
    if (getSelectedGroupIndex() == 0)
        return sceneTreeItem;
    for (size_t g = 1; g < groups.size(); ++g)
        if (groups[g]->selected)
            return groups[g]->treeItem;
    return nullptr;
}

void ZpReferenceMesh::onSceneTreeItemDeleted(ZpObjectTreeWidgetItem* row)
{
    ZpObject::onSceneTreeItemDeleted(row);
    // The row is about to vanish, so a group still pointing at it must let go; the next request
    // for the tree row then builds a new one.
    for (ZpReferenceMeshGroup* group : groups)
        if (group->treeItem == row)
            group->treeItem = nullptr;
}

void ZpReferenceMesh::onSceneViewSelect(ZpObjectTreeWidgetItem* row)
{
    int g = rowGroup(row);
    // An index that no longer fits the group list, for example 4 when only 3 groups are left,
    // falls back to the reference itself.
    if (g < 0 || size_t(g) >= groups.size())
        g = 0;
    // The selection is described by the object together with the group index, so one command type
    // serves both references and groups.
    const ZpObjectSelectionData selection(QVariant(g), this);
    const QString text = g != 0 ? QStringLiteral("Select Group (") + name + QStringLiteral(", ") + groups[size_t(g)]->name
                                      + QStringLiteral(")")
                                : QStringLiteral("Select Reference (") + name + QStringLiteral(")");
    // Nothing is selected directly in this method; the stored command carries the selection to be
    // made.
    if (interface)
        interface->storeUndo(new ZpObjectSelectUndoCommand(text, selection, connection));
}

void ZpReferenceMesh::onSceneViewItemChanged(ZpObjectTreeWidgetItem* row)
{
    if (!row)
        return;
    // An emptied text is not accepted as a name, neither for a group nor for the reference.
    const QString text = row->text(0);
    if (text.isEmpty())
        return;
    const int g = rowGroup(row);
    if (g != 0) {
        if (size_t(g) >= groups.size())
            return;
        ZpReferenceMeshGroup* group = groups[size_t(g)];
        // The row also reports the name it was given by code (and a double click): no step for no change.
        if (group->name == text)
            return;
        // The command copies the group's name, visibility and colour when constructed, so it must
        // exist before the new name is assigned. Only its after-name is then replaced; the other
        // two values stay equal before and after.
        auto* command = new ZpReferenceMeshGroupUndoCommand(QStringLiteral("Change Group Name"), id, uint8_t(g), connection);
        command->afterName = text;
        group->name = text;
        // The interface takes the command over; without one it has no owner and is deleted here,
        // though the new name stays.
        if (interface)
            interface->storeUndo(command);
        else
            delete command;
        return;
    }
    if (text == name)
        return;
    // The step is stored while the property still has its old value.
    storePropertyUndo1(QStringLiteral("Change Reference Name"), QStringLiteral("name"), QVariant(text));
    // Recording is switched off while the property is set, so the rename does not add a second
    // step of its own, and afterwards goes back to what it was.
    const bool recording = undoRecording;
    undoRecording = false;
    setString(QStringLiteral("name"), text);
    undoRecording = recording;
}

// --- the rows' widgets ---------------------------------------------------------------------------------------

void ZpReferenceMesh::slotCheckBoxVisibleClicked(bool checked)
{
    // A sender without the tag yields 0, as does a call made without a sender, and both mean the
    // reference itself.
    const int g = sender() ? sender()->property(kGroupIndex).toInt() : 0;
    if (g != 0) {
        if (g < 0 || size_t(g) >= groups.size())
            return;
        // As with renaming, the command is built while the group still has its old visibility.
        auto* command =
            new ZpReferenceMeshGroupUndoCommand(QStringLiteral("Change Group Visibility"), id, uint8_t(g), connection);
        command->afterVisible = checked;
        groups[size_t(g)]->visible = checked;
        if (interface) {
            interface->storeUndo(command);
            interface->emitEvent(ZpEventGroupVisibilityChanged, this);
        } else {
            delete command;
        }
    } else {
        // The reference's own visibility is a property, so it takes the general property step
        // instead of the group command.
        storePropertyUndo(QStringLiteral("visible"), QVariant(checked));
        setBool(QStringLiteral("visible"), checked);
        if (interface)
            interface->emitEvent(ZpEventVisibilityChanged, this);
    }
    if (interface)
        interface->refresh();
}

void ZpReferenceMesh::slotButtonColorClicked()
{
    auto* button = qobject_cast<QPushButton*>(sender());
    // Without a button the dialog starts from the reference's own colour, and the index further
    // down becomes 0.
    const QColor current = button ? getButtonColor(button) : color;
    // With no interface the picked colour equals the current one, so the next test ends the
    // method.
    const QColor picked = interface ? interface->colorDialog(current) : current;
    // A cancelled dialog gives the colour back unchanged: nothing to record.
    if (!picked.isValid() || picked == current)
        return;
    // The button is repainted at once, since the steps below change the stored colours and not
    // this widget.
    if (button)
        setButtonColor(button, picked);
    const int g = button ? button->property(kGroupIndex).toInt() : 0;
    if (g != 0) {
        if (g < 0 || size_t(g) >= groups.size())
            return;
        // Built before the colour is assigned, so that the old colour is what undo brings back.
        auto* command = new ZpReferenceMeshGroupUndoCommand(QStringLiteral("Set Group Color"), id, uint8_t(g), connection);
        command->afterColor = picked;
        groups[size_t(g)]->color = picked;
        if (interface)
            interface->storeUndo(command);
        else
            delete command;
    } else {
        storePropertyUndo1(QStringLiteral("Set Reference Color"), QStringLiteral("color"), QVariant(picked));
        setColor(QStringLiteral("color"), picked);
        // The world group carries its own copy of the reference's colour, and the two have to stay
        // equal.
        if (!groups.empty())
            groups[0]->color = picked;
    }
    if (interface)
        interface->refresh();
}

// --- context menu and name --------------------------------------------------------------------------------------

void ZpReferenceMesh::buildRightClickMenuEntries()
{
    // The list is emptied first so that building the menu again does not repeat its entries.
    rightClickMenuEntries.clear();
    addRightClickMenuEntry(QStringLiteral("Isolate"), QStringLiteral("Sets the mesh as central and hides all the other meshes"),
                           QStringLiteral("isolate"), false, false);
    addRightClickMenuEntry(QStringLiteral("Reset Color"), QStringLiteral("Reset the reference mesh color to the default one"),
                           QStringLiteral("resetColor"), false, false);
    addRightClickMenuEntry(QStringLiteral("Reset Name"),
                           QStringLiteral("Reset the reference mesh name to the default one (the file name without the extension)"),
                           QStringLiteral("resetName"), false, false);
    addRightClickMenuEntry(QStringLiteral("Replace"), QStringLiteral("Replace this reference mesh with another one"),
                           QStringLiteral("replaceReference"), false, false);
    addRightClickMenuEntry(QStringLiteral("Reload"), QStringLiteral("Reload this reference mesh from disk"),
                           QStringLiteral("reloadReference"), false, false);
    addRightClickMenuEntry(QStringLiteral("Delete"),
                           QStringLiteral("Delete this reference mesh. If it has any meshes as children, you'll need to "
                                          "relocate them to another reference mesh or delete them too"),
                           QStringLiteral("deleteObject"), false, false);
}

void ZpReferenceMesh::setName(const QString& newName, bool noUndo)
{
    // Callers that restore a state, such as the scene reader, pass true here because the name they
    // set is not a user's edit.
    if (!noUndo)
        storePropertyUndo1(QStringLiteral("Change Reference Name"), QStringLiteral("name"), QVariant(newName));
    // The name's step, if wanted, is already stored; recording stays off during the change so that
    // it is not recorded twice.
    const bool recording = undoRecording;
    undoRecording = false;
    setString(QStringLiteral("name"), newName);
    undoRecording = recording;
}
