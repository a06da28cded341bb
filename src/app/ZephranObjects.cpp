// The window's calls into scene objects, tools and shortcuts: routed commands, pie-menu commands, the
// check marks that follow an object's bools, the tool's undo notification and shortcut activation.
#include "app/Zephran.h"

#include "app/ZpHelperWidget.h"
#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpObject.h"
#include "framework/ZpProperties.h"
#include "framework/ZpTool.h"
#include "scene/ZpExtensionManager.h"
#include "scene/ZpScene.h"
#include "ui/ZpShortcut.h"
#include "ui/ZpToolBar.h"

#include <QAction>
#include <QCursor>

#if __has_include("objects/referencemesh/ZpReferenceMesh.h")
#include "objects/referencemesh/ZpReferenceMesh.h"
// Carries events between the window and the scene's objects and tools, in both directions. The
// small accessors accept a missing scene or object and answer with null, false or an empty value,
// so the slots can chain them without checks of their own. Changes in an object travel through
// checkObjectCommand to menu items and shelf buttons, while shortcuts travel the other way, to the
// selected object or the active tool.
#define ZP_HAS_REFERENCE_MESH_CLASS 1
#endif

ZpObject* Zephran::findSceneObject(unsigned long id) const
{
    return scene ? scene->getObject(id) : nullptr;
}

QObject* Zephran::objectAsQObject(ZpObject* object) const
{
    return object;
}

ZpObject* Zephran::selectedObject() const
{
    return scene ? scene->selectedObject : nullptr;
}

ZpObject* Zephran::activeReferenceMesh() const
{
    if (!scene || !scene->activeReferenceMesh)
        return nullptr;
#ifdef ZP_HAS_REFERENCE_MESH_CLASS
    return scene->activeReferenceMesh;
#else
    // Without the reference mesh's class at hand, the scene object at the same address is the one.
    const void* active = scene->activeReferenceMesh;
    // Only the addresses are compared, as untyped pointers, because the two pointer types cannot
    // be related without the class definition.
    for (ZpObject* object : scene->objects)
        if (static_cast<const void*>(object) == active)
            return object;
    return nullptr;
#endif
}

QString Zephran::objectLabel(ZpObject* object) const
{
    return object ? object->label : QString();
}

QString Zephran::objectContextKey(ZpObject* object) const
{
    return object ? object->contextKey : QString();
}

bool Zephran::objectIsSelected(ZpObject* object) const
{
    return object && object->selected;
}

bool Zephran::objectBool(ZpObject* object, const QString& name) const
{
    return object && object->getBool(name);
}

QStringList Zephran::objectBoolNames(ZpObject* object) const
{
    return object ? object->properties->getNamesByType(QStringLiteral("bool")) : QStringList();
}

void Zephran::objectSetBool(ZpObject* object, const QString& name, bool value)
{
    if (object)
        object->setBool(name, value);
}

void Zephran::objectButton(ZpObject* object, const QString& name, bool broadcast)
{
    if (!object)
        return;
    // The object itself handles the button first; the broadcast is an additional step and does not
    // replace it.
    object->onButton(name);
    if (broadcast)
        object->onButtonBroadCast(name);
}

void Zephran::objectPieMenuCommand(ZpObject* object, const QString& name, bool isCheck, bool checked)
{
    if (!object)
        return;
    if (isCheck)
        object->onPieMenuCheckCommand(name, checked);
    else
        object->onPieMenuCommand(name);
}

// Returns false when no tool is active, so a caller can tell that the command was not delivered.
bool Zephran::activeToolPieMenuCommand(const QString& name, bool isCheck, bool checked)
{
    ZpTool* tool = extensionManager ? extensionManager->activeTool : nullptr;
    if (!tool)
        return false;
    if (isCheck)
        tool->onPieMenuCheckCommand(name, checked);
    else
        tool->onPieMenuCommand(name);
    return true;
}

void Zephran::activeToolUndoRedo(bool undo)
{
    if (extensionManager && extensionManager->activeTool)
        extensionManager->activeTool->onUndoRedo(undo);
}

void Zephran::updateCursor()
{
    ZpTool* tool = extensionManager ? extensionManager->activeTool : nullptr;
    // A tool may have no cursor of its own; the arrow is then set explicitly, which also clears
    // the cursor of the tool before it.
    if (tool && tool->cursor)
        setCursor(*tool->cursor);
    else
        setCursor(Qt::ArrowCursor);
}

void Zephran::showToolBar()
{
    // The pie menu and the maximised view may have hidden it; a selected object needs its tools back.
    if (!toolBar || !toolBar->isHidden())
        return;
    toolBar->show();
    toolBar->updateGeometry();
}

void Zephran::checkObjectCommand(ZpObject* object, const QString& name, bool value)
{
    QAction* action = getMenuAction(name);
    // The mark changes only if the item is checkable and its target equals the object's label, so
    // an item of the same name aimed at another object is left alone.
    if (!action || !action->isCheckable() || actionTarget(action, QString()) != objectLabel(object))
        return;
    // In Qt, setChecked emits toggled but not triggered, so following an object's state does not
    // run the menu command again.
    action->setChecked(value);
    updateShelfButtonsCheckActions(name, value);
}

void Zephran::slotObjectBoolChanged(unsigned long id, const QString& name, bool value)
{
    ZpObject* object = findSceneObject(id);
    if (!object)
        return;
    if (objectIsSelected(object))
        checkObjectCommand(object, name, value);
    if (ZpObject* reference = activeReferenceMesh())
        checkObjectCommand(reference, name, value);
    resetShelvesIcons();
}

void Zephran::slotObjectSelected(unsigned long id)
{
    ZpObject* object = findSceneObject(id);
    if (!object)
        return;
    // The object may have been deselected by the time this runs; its bools are then not copied,
    // but the reference mesh below is still refreshed.
    if (objectIsSelected(object))
        for (const QString& name : objectBoolNames(object))
            checkObjectCommand(object, name, objectBool(object, name));
    if (ZpObject* reference = activeReferenceMesh())
        for (const QString& name : objectBoolNames(reference))
            checkObjectCommand(reference, name, objectBool(reference, name));
    resetShelvesIcons();
}

void Zephran::slotShortcutActivated()
{
    // sender() is set only while a signal is being delivered, so a plain call to this slot does
    // nothing.
    auto* shortcut = qobject_cast<ZpShortcut*>(sender());
    if (!shortcut)
        return;
    QDebug(interface->logDevice) << "Shortcut" << shortcut->name << shortcut->text << "activated";
    if (helperWidget)
        helperWidget->updateKeys(shortcut->key);

    // A shortcut named like its group selects a tool. With name and group "move" and toolName
    // "translate", the tool "translate" is selected, and the selected object then receives "move"
    // as well.
    const bool selectsTool = shortcut->name == shortcut->groupName;
    if (selectsTool && extensionManager) {
        QDebug(interface->logDevice) << "Tool select shortcut" << shortcut->name << "(" << shortcut->toolName << ")";
        extensionManager->selectTool(shortcut->toolName);
    }
    // Tool selection above does not need a scene; passing the shortcut on to an object or a tool
    // does.
    if (!scene)
        return;
    if (shortcut->toolName.isEmpty() || selectsTool) {
        if (ZpObject* object = selectedObject())
            object->processShortcut(shortcut->name);
        return;
    }
    QDebug(interface->logDevice) << "Tool shortcut" << shortcut->toolName << shortcut->name;
    ZpTool* tool = extensionManager ? extensionManager->activeTool : nullptr;
    // Reached only by shortcuts that belong to a tool without selecting it. For toolName "brush"
    // and name "grow", "grow" is delivered only while "brush" is active; otherwise it is dropped.
    if (tool && tool->name == shortcut->toolName) {
        QDebug(interface->logDevice) << tool->name << shortcut->name;
        tool->processShortcut(shortcut->name);
    }
}
