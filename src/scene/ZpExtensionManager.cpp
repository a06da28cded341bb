// Start-up subset of the extension manager: command hand-out with its "not found" report.
#include "scene/ZpExtensionManager.h"

#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"

ZpExtensionManager::ZpExtensionManager(ZpConnection* c, QObject* parent) : QObject(parent), connection(c)
{
}

ZpExtensionManager::~ZpExtensionManager() = default;

void ZpExtensionManager::onAction(const QString& name)
{
    ZpInterface* ui = connection ? connection->interface : nullptr;
    if (ui && ui->quitting)
        return;
    // No module is loaded yet, so no command can be accepted.
    zpLog(ui) << "Error: command" << name << "not found!";
}

void ZpExtensionManager::processEvent(const ZpEvent& event)
{
    Q_UNUSED(event);
}

void ZpExtensionManager::onStoreUndo()
{
}

void ZpExtensionManager::selectTool(const QString& name)
{
    Q_UNUSED(name);
}

void ZpExtensionManager::reactivateSelectedTool()
{
}

ZpTool* ZpExtensionManager::getTool(const QString& name) const
{
    Q_UNUSED(name);
    return nullptr;
}

void ZpExtensionManager::keyPressEvent(QKeyEvent* event)
{
    Q_UNUSED(event);
}

void ZpExtensionManager::keyReleaseEvent(QKeyEvent* event)
{
    Q_UNUSED(event);
}
