// Extension manager subset: command hand-out with its "not found" report, module and tool lists, tool
// activation on the selected object, scene events and undo notifications.
#include "scene/ZpExtensionManager.h"

#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpModule.h"
#include "framework/ZpObject.h"
#include "framework/ZpTool.h"
#include "scene/ZpScene.h"

ZpExtensionManager::ZpExtensionManager(ZpConnection* c, QObject* parent) : QObject(parent), connection(c)
{
}

ZpExtensionManager::~ZpExtensionManager()
{
    for (ZpTool* tool : tools)
        tool->onUnload();
    for (ZpModule* module : modules)
        module->onUnload();
}

void ZpExtensionManager::onAction(const QString& name)
{
    ZpInterface* ui = connection ? connection->interface : nullptr;
    if (ui && ui->quitting)
        return;
    // Every module is asked, also after one has accepted the command.
    bool accepted = false;
    const QList<ZpModule*> list = modules;
    for (ZpModule* module : list)
        accepted = module->onAction(name) || accepted;
    if (!accepted)
        zpLog(ui) << "Error: command" << name << "not found!";
}

void ZpExtensionManager::processEvent(const ZpEvent& event)
{
    const QList<ZpModule*> moduleList = modules;
    for (ZpModule* module : moduleList)
        module->onEvent(event);
    const QList<ZpTool*> toolList = tools;
    for (ZpTool* tool : toolList)
        tool->onEvent(event);
}

void ZpExtensionManager::onStoreUndo()
{
    if (activeTool)
        activeTool->onStoreUndo();
}

void ZpExtensionManager::addModule(ZpModule* module)
{
    if (!module)
        return;
    module->onLoad();
    modules.append(module);
}

void ZpExtensionManager::addTool(ZpTool* tool)
{
    if (!tool)
        return;
    tools.append(tool);
    tool->onLoad();
}

void ZpExtensionManager::selectNoTool()
{
    if (!activeTool)
        return;
    ZpTool* tool = activeTool;
    activeTool = nullptr;
    tool->deactivate();
    tool->onDeactivate();
}

bool ZpExtensionManager::selectTool(const QString& name)
{
    selectNoTool();
    ZpTool* tool = getTool(name);
    ZpObject* object = connection && connection->scene ? connection->scene->selectedObject : nullptr;
    if (!tool || !tool->isCompatibleWith(object))
        return false;
    object->lastToolName = tool->name;
    tool->activate(object);
    tool->onActivate();
    activeTool = tool;
    if (connection && connection->scene)
        connection->scene->updateCursor();
    return true;
}

void ZpExtensionManager::reactivateSelectedTool()
{
    if (!activeTool)
        return;
    ZpTool* tool = activeTool;
    ZpObject* target = tool->target;
    tool->deactivate();
    tool->onDeactivate();
    tool->activate(target);
    tool->onActivate();
}

ZpTool* ZpExtensionManager::getTool(const QString& name) const
{
    for (ZpTool* tool : tools)
        if (tool->name == name)
            return tool;
    return nullptr;
}

void ZpExtensionManager::onAddObject(ZpObject* object)
{
    // The object kinds' features are attached here once they exist.
    const QList<ZpModule*> list = modules;
    for (ZpModule* module : list)
        module->onAddObject(object);
    if (object)
        emit signalObjectAdded(object->id);
}

void ZpExtensionManager::onSelectObject(ZpObject* object)
{
    const QList<ZpModule*> list = modules;
    for (ZpModule* module : list)
        module->onSelectObject(object);
}

void ZpExtensionManager::keyPressEvent(QKeyEvent* event)
{
    Q_UNUSED(event);
}

void ZpExtensionManager::keyReleaseEvent(QKeyEvent* event)
{
    Q_UNUSED(event);
}
