// The window's calls into scene objects and tools: routed commands, pie-menu commands, the check marks
// that follow an object's bools, and the tool's undo notification. The scene holds no objects and the
// extension manager no tools until their classes exist, so until then these find nothing to call.
#include "app/Zephran.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "scene/ZpScene.h"

#include <QAction>

ZpObject* Zephran::findSceneObject(unsigned long id) const
{
    Q_UNUSED(id);
    return nullptr;
}

QObject* Zephran::objectAsQObject(ZpObject* object) const
{
    Q_UNUSED(object);
    return nullptr;
}

ZpObject* Zephran::selectedObject() const
{
    return nullptr;
}

ZpObject* Zephran::activeReferenceMesh() const
{
    return nullptr;
}

QString Zephran::objectLabel(ZpObject* object) const
{
    Q_UNUSED(object);
    return QString();
}

QString Zephran::objectContextKey(ZpObject* object) const
{
    Q_UNUSED(object);
    return QString();
}

bool Zephran::objectIsSelected(ZpObject* object) const
{
    Q_UNUSED(object);
    return false;
}

bool Zephran::objectBool(ZpObject* object, const QString& name) const
{
    Q_UNUSED(object);
    Q_UNUSED(name);
    return false;
}

QStringList Zephran::objectBoolNames(ZpObject* object) const
{
    Q_UNUSED(object);
    return QStringList();
}

void Zephran::objectSetBool(ZpObject* object, const QString& name, bool value)
{
    Q_UNUSED(object);
    Q_UNUSED(value);
    QDebug(interface->logDevice) << "Warning:" << "Scene objects cannot take commands yet:" << name;
}

void Zephran::objectButton(ZpObject* object, const QString& name, bool broadcast)
{
    Q_UNUSED(object);
    Q_UNUSED(broadcast);
    QDebug(interface->logDevice) << "Warning:" << "Scene objects cannot take commands yet:" << name;
}

void Zephran::objectPieMenuCommand(ZpObject* object, const QString& name, bool isCheck, bool checked)
{
    Q_UNUSED(isCheck);
    Q_UNUSED(checked);
    objectButton(object, name, false);
}

bool Zephran::activeToolPieMenuCommand(const QString& name, bool isCheck, bool checked)
{
    Q_UNUSED(name);
    Q_UNUSED(isCheck);
    Q_UNUSED(checked);
    return false;
}

void Zephran::activeToolUndoRedo(bool undo)
{
    Q_UNUSED(undo);
}

void Zephran::showToolBar()
{
}

void Zephran::checkObjectCommand(ZpObject* object, const QString& name, bool value)
{
    QAction* action = getMenuAction(name);
    if (!action || !action->isCheckable() || actionTarget(action, QString()) != objectLabel(object))
        return;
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
    if (objectIsSelected(object))
        for (const QString& name : objectBoolNames(object))
            checkObjectCommand(object, name, objectBool(object, name));
    if (ZpObject* reference = activeReferenceMesh())
        for (const QString& name : objectBoolNames(reference))
            checkObjectCommand(reference, name, objectBool(reference, name));
    resetShelvesIcons();
}
