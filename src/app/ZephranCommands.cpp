// Command routing: menu items, shelf buttons, drop-down items, pie-menu items and code all end here as a
// (command, target) pair. The check state of a command's menu action, shelf buttons and drop-down actions
// is kept equal, then deployCommand hands the pair to the active reference mesh, the selected mesh, the
// recent-file loader, the tool selection, a boolean preference or the extension manager.
#include "app/Zephran.h"

#include "app/ZpHelperWidget.h"
#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpPreferences.h"
#include "framework/ZpTool.h"
#include "scene/ZpExtensionManager.h"
#include "scene/ZpScene.h"
#include "scene/ZpViewport.h"
#include "ui/ZpShelfButton.h"
#include "ui/ZpShortcut.h"
#include "ui/ZpShortcutManager.h"

#include <QAction>

static const char* boolText(bool value)
{
    return value ? "true" : "false";
}

// The fallback serves both a null action and one without a "target" property. A property that
// holds an empty string is valid and is returned as it is.
QString Zephran::actionTarget(const QAction* action, const QString& fallback)
{
    if (!action)
        return fallback;
    const QVariant target = action->property("target");
    return target.isValid() ? target.toString() : fallback;
}

// Object names act as the command's key. The first match wins, so a second menu action with the
// same name would never be found here.
QAction* Zephran::getMenuAction(const QString& name) const
{
    for (QAction* action : menuActions)
        if (action->objectName() == name)
            return action;
    return nullptr;
}

bool Zephran::isCheck(const QString& name) const
{
    return getMenuAction(name) != nullptr;
}

// An unknown or uncheckable command gives false, the same answer as an unchecked one.
bool Zephran::getCheck(const QString& name) const
{
    const QAction* action = getMenuAction(name);
    return action && action->isCheckable() && action->isChecked();
}

// Looks inside every shelf button, not just those named after the command, because a drop-down can
// hold the command under a button of another name. QAction::setChecked emits toggled but not
// triggered, so a slot connected to triggered does not run again.
void Zephran::updateShelfButtonsCheckActions(const QString& name, bool checked)
{
    for (ZpShelfButton* button : shelfButtons) {
        if (button->objectName() == name && button->isCheckable())
            button->setChecked(checked);
        for (QAction* action : button->menuActions)
            if (action->objectName() == name)
                action->setChecked(checked);
    }
}

// Covers only the buttons of the command itself and repaints them; updateShelfButtonsCheckActions
// reaches the drop-down actions, which is why callers use the two together.
void Zephran::mirrorToShelfButtons(const QString& name, bool checked)
{
    for (ZpShelfButton* button : getShelfButtons(name)) {
        if (!button->isCheckable())
            continue;
        button->setChecked(checked);
        button->update();
    }
}

// Callers set the check marks first, since apart from the repeat branch nothing here touches them.
// With isCheck the state in checked is applied; without it the command is a plain trigger and
// checked is merely remembered.
void Zephran::deployCommand(const QString& name, const QString& target, bool isCheck, bool checked)
{
    const bool repeat = name == QLatin1String("repeatLast");
    // With no remembered name or target there is nothing to repeat, and "repeatLast" runs on below
    // as an ordinary command with its own target.
    if (repeat && !lastCommandName.isEmpty() && !lastCommandTarget.isEmpty()) {
        // Copies are needed because name and target are references: if the members themselves were
        // passed, a command run during the call could change them midway.
        const QString lastName = lastCommandName;
        const QString lastTarget = lastCommandTarget;
        if (!lastCommandIsCheck) {
            deployCommand(lastName, lastTarget, false, false);
            return;
        }
        // Repeating a check command toggles it. If the last run set it to true, this one sets
        // false, and the nested call remembers false, so the next repeat sets true again.
        const bool state = !lastCommandChecked;
        QAction* action = getMenuAction(lastName);
        if (!action || !action->isCheckable())
            return;
        action->setChecked(state);
        mirrorToShelfButtons(lastName, state);
        updateShelfButtonsCheckActions(lastName, state);
        deployCommand(lastName, lastTarget, true, state);
        interface->refresh();
        return;
    }

    // "repeatLast" itself is never remembered: repeating it would repeat itself without end.
    if (!repeat) {
        // Stored before the target is examined, so a command refused for want of a mesh can be
        // repeated once one is selected.
        lastCommandName = name;
        lastCommandTarget = target;
        lastCommandIsCheck = isCheck;
        lastCommandChecked = checked;
    }

    // This target goes to the active reference mesh, whatever object is selected.
    if (target == QLatin1String("referencemesh")) {
        ZpObject* reference = activeReferenceMesh();
        if (!reference) {
            QDebug(interface->logDevice) << "Warning:" << "No active reference mesh!";
            interface->alert("You must have a reference mesh selected!");
            return;
        }
        if (isCheck)
            objectSetBool(reference, name, checked);
        else
            objectButton(reference, name, true);
        return;
    }

    if (target == QLatin1String("mesh")) {
        ZpObject* object = selectedObject();
        // The label decides whether the user is alerted. An object labelled "mesh" whose context
        // key differs passes this test and is then dropped silently by the next one.
        if (!object || objectLabel(object) != QLatin1String("mesh")) {
            QDebug(interface->logDevice) << "Warning:" << "No selected mesh!";
            interface->alert("You must have a mesh selected!");
            return;
        }
        if (objectContextKey(object) != QLatin1String("mesh"))
            return;
        if (isCheck)
            objectSetBool(object, name, checked);
        else
            objectButton(object, name, true);
        return;
    }

    // The command name only finds the menu action; the path to load is the action's text, so that
    // text must stay the bare path, without numbering or shortening.
    if (target == QLatin1String("recentfile")) {
        QDebug(interface->logDevice) << "Load recent file" << name;
        QAction* action = getMenuAction(name);
        if (!action)
            return;
        const QString path = action->text();
        QDebug(interface->logDevice) << "File path" << path;
        if (scene)
            scene->loadFile(path);
        return;
    }

    // Selecting a tool has no on and off state, so isCheck and checked play no part.
    if (target == QLatin1String("tool")) {
        selectToolByCommand(name);
        return;
    }

    // Every other target ends here, "global" and an empty one included: a check command is stored
    // as the boolean preference of the same name, anything else goes to the extension manager.
    if (isCheck) {
        preferences->setBoolS(name, checked);
        return;
    }
    if (extensionManager)
        extensionManager->onAction(name);
}

// Taken together with restoreLastCommand around commands the program runs itself, as
// applyPreferencesToMenu does, so that "repeatLast" still means the user's own last command.
Zephran::LastCommand Zephran::rememberLastCommand() const
{
    LastCommand last;
    last.name = lastCommandName;
    last.target = lastCommandTarget;
    last.isCheck = lastCommandIsCheck;
    last.checked = lastCommandChecked;
    return last;
}

void Zephran::restoreLastCommand(const LastCommand& last)
{
    lastCommandName = last.name;
    lastCommandTarget = last.target;
    lastCommandIsCheck = last.isCheck;
    lastCommandChecked = last.checked;
}

// The name is looked up first, so an unknown tool leaves the current selection alone and only logs
// a warning.
void Zephran::selectToolByCommand(const QString& name)
{
    if (!extensionManager)
        return;
    if (!extensionManager->getTool(name)) {
        QDebug(interface->logDevice) << "Warning:" << "Tool not found:" << name;
        return;
    }
    extensionManager->selectTool(name);
}

// Toggles a checkable command: an unchecked action gives state true. A name without a menu action
// is still deployed, as a plain "global" command.
void Zephran::clickMenu(const QString& name)
{
    QString target = QStringLiteral("global");
    QAction* action = getMenuAction(name);
    bool check = false;
    bool state = false;
    if (action) {
        if (action->isCheckable()) {
            state = !action->isChecked();
            action->setChecked(state);
            check = true;
        }
        target = actionTarget(action, target);
    }
    if (check)
        QDebug(interface->logDevice) << "Exec" << name << boolText(state);
    else
        QDebug(interface->logDevice) << "Exec" << name;
    // The marks are made equal before the command is deployed, so code that reads getCheck while
    // it runs sees the new state.
    if (check) {
        mirrorToShelfButtons(name, state);
        updateShelfButtonsCheckActions(name, state);
    }
    deployCommand(name, target, check, state);
    update();
}

// Sets the given state instead of toggling, and deploys even when the action already has it;
// applyPreferencesToMenu relies on this to apply every stored value at start-up.
void Zephran::clickMenu(const QString& name, bool checked)
{
    QString target = QStringLiteral("global");
    QAction* action = getMenuAction(name);
    bool check = false;
    if (action) {
        if (action->isCheckable()) {
            action->setChecked(checked);
            check = true;
        }
        target = actionTarget(action, target);
    }
    if (check)
        QDebug(interface->logDevice) << "Exec " << name << boolText(checked);
    else
        QDebug(interface->logDevice) << "Exec " << name;
    if (check) {
        mirrorToShelfButtons(name, checked);
        updateShelfButtonsCheckActions(name, checked);
    }
    deployCommand(name, target, check, checked);
    update();
}

void Zephran::slotClickMenu(QString menuItemName)
{
    clickMenu(menuItemName);
}

void Zephran::slotClickMenu(QString menuItemName, bool checked)
{
    clickMenu(menuItemName, checked);
}

// Differs from clickMenu only in resetting the shelf icons afterwards.
void Zephran::execCommand(const QString& name)
{
    clickMenu(name);
    resetShelvesIcons();
}

void Zephran::execCommand(const QString& name, bool checked)
{
    clickMenu(name, checked);
    resetShelvesIcons();
}

// Works only when called through a signal, as sender() is null on a direct call.
void Zephran::slotMenuItemClicked()
{
    const QObject* source = sender();
    if (!source)
        return;
    const QString name = source->objectName();
    QString target = QStringLiteral("global");
    QAction* action = getMenuAction(name);
    bool check = false;
    bool state = false;
    if (action) {
        if (helperWidget && !action->shortcut().isEmpty())
            helperWidget->updateKeys(action->shortcut());
        if (action->isCheckable()) {
            // Qt has already flipped a clicked action, so its state is read here; flipping it as
            // clickMenu does would undo the click.
            state = action->isChecked();
            check = true;
        }
        target = actionTarget(action, target);
    }
    if (check)
        QDebug(interface->logDevice) << "Exec " << name << boolText(state);
    else
        QDebug(interface->logDevice) << "Exec " << name;
    if (check) {
        mirrorToShelfButtons(name, state);
        updateShelfButtonsCheckActions(name, state);
    }
    deployCommand(name, target, check, state);
    update();
}

// The clicked button is the source of the state: the other buttons, the menu action and the
// drop-down actions are brought into line with it before the command is deployed.
void Zephran::slotShelfButtonClicked()
{
    auto* button = qobject_cast<ZpShelfButton*>(sender());
    if (!button)
        return;
    const QString name = button->objectName();
    QString target = QStringLiteral("global");
    const bool check = button->isCheckable();
    const bool state = check && button->isChecked();
    if (check) {
        QDebug(interface->logDevice) << "Exec" << name << boolText(state);
        for (ZpShelfButton* other : getShelfButtons(name)) {
            if (other == button || !other->isCheckable())
                continue;
            other->setChecked(state);
            other->update();
        }
    } else {
        QDebug(interface->logDevice) << "Exec" << name;
    }
    if (QAction* action = getMenuAction(name)) {
        // The menu action may be plain although the button is checkable; it then keeps its state
        // but still supplies the target.
        if (check && action->isCheckable())
            action->setChecked(state);
        target = actionTarget(action, target);
        update();
    }
    // The drop-down actions of the command follow too, so that all its check marks stay equal.
    if (check)
        updateShelfButtonsCheckActions(name, state);
    deployCommand(name, target, check, state);
    update();
    resetShelvesIcons();
}

void Zephran::slotShelfButtonMenuItemClicked()
{
    auto* source = qobject_cast<QAction*>(sender());
    if (!source)
        return;
    const QString name = source->objectName();
    QString target = QStringLiteral("global");
    QAction* action = getMenuAction(name);
    // The source is the drop-down's own action, distinct from the menu action of the same name.
    // Both must be checkable; otherwise the command is deployed as a plain one with state false.
    const bool check = source->isCheckable() && action && action->isCheckable();
    const bool state = check && source->isChecked();
    if (check)
        action->setChecked(state);
    target = actionTarget(action, target);
    if (check)
        QDebug(interface->logDevice) << "Exec" << name << boolText(state);
    else
        QDebug(interface->logDevice) << "Exec" << name;
    for (ZpShelfButton* button : getShelfButtons(name))
        button->resetIcon();
    if (check) {
        mirrorToShelfButtons(name, state);
        updateShelfButtonsCheckActions(name, state);
    }
    deployCommand(name, target, check, state);
    resetShelvesIcons();
    update();
}

void Zephran::slotPieMenuCommand(QString name, bool isCheckCommand, bool checked)
{
    QDebug(interface->logDevice) << "Piemenu command" << name << boolText(isCheckCommand) << boolText(checked);
    QAction* action = getMenuAction(name);
    // The kinds must agree: a plain pie item named like a checkable menu action is not taken as
    // that command and goes on to the object and the tool.
    if (action && action->isCheckable() == isCheckCommand) {
        // The fallback is empty here, not "global". deployCommand still routes it to the
        // preferences or the extension manager, but "repeatLast" takes an empty target as nothing
        // to repeat.
        const QString target = actionTarget(action, QString());
        if (isCheckCommand) {
            action->setChecked(checked);
            mirrorToShelfButtons(name, checked);
            updateShelfButtonsCheckActions(name, checked);
        }
        deployCommand(name, target, isCheckCommand, checked);
        interface->refresh();
        return;
    }
    // Not a menu command of that kind: it belongs to the selected object and the active tool.
    if (ZpObject* object = selectedObject())
        objectPieMenuCommand(object, name, isCheckCommand, checked);
    // The tool gets the command even when a selected object has already received it.
    activeToolPieMenuCommand(name, isCheckCommand, checked);
    if (viewport)
        viewport->setFocus(Qt::OtherFocusReason);
    interface->refresh();
}

// Can be run again after keys change: each tool's lists are emptied first, so no shortcut is
// appended twice.
void Zephran::assignToolShortcuts()
{
    QDebug(interface->logDevice) << "Assign tool shortcuts...";
    if (extensionManager) {
        for (ZpTool* tool : extensionManager->tools) {
            tool->toolShortcut = QKeySequence();
            tool->shortcuts.clear();
        }
    }
    // A tool shortcut reacts only while its tool is active (the tool sets its key then); a tool-selection
    // key stays live and is shown in the tool's tip.
    if (shortcutManager && extensionManager) {
        for (ZpShortcut* shortcut : shortcutManager->shortcuts) {
            if (shortcut->toolName.isEmpty())
                continue;
            ZpTool* tool = extensionManager->getTool(shortcut->toolName);
            // A shortcut named like its group is the key that selects the tool. It is only copied
            // for the tip and stays enabled, while the others are cleared and disabled below.
            if (shortcut->name == shortcut->groupName) {
                if (tool)
                    tool->toolShortcut = shortcut->key;
                continue;
            }
            shortcut->setKey(QKeySequence());
            shortcut->setEnabled(false);
            if (tool)
                tool->shortcuts.append(shortcut);
        }
    }
    // Tips come after the loop because they show the keys just gathered. The selected tool is
    // reactivated because its shortcuts were disabled above along with the rest.
    if (extensionManager) {
        extensionManager->updateToolsToolTips();
        extensionManager->reactivateSelectedTool();
    }
    QDebug(interface->logDevice) << "Done";
}
