// Steps of the main window whose full behaviour belongs to the menus and shelves, command routing,
// command line, recent files, contexts, layout, key overlay and update-check work. Each is already
// called at its place in start-up, first frame and shut-down; until filled in, a step does the least
// that keeps the window consistent.
#include "app/Zephran.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "app/ZpPreferences.h"
#include "app/ZpProperties.h"
#include "scene/ZpExtensionManager.h"
#include "scene/ZpScene.h"

#include <QDockWidget>

void Zephran::parseCommandLine()
{
    commandLineProperties = new ZpProperties(this);
}

void Zephran::loadCommandLineFiles()
{
}

void Zephran::initMenu()
{
}

void Zephran::buildMenuActionsList(QMenu* menu)
{
    Q_UNUSED(menu);
}

void Zephran::initShelves()
{
}

void Zephran::getShelfButtons()
{
}

void Zephran::applyGlobalPreferences()
{
}

void Zephran::applyPreferencesToMenu()
{
}

void Zephran::initDockViewsVisibility()
{
}

void Zephran::setContext(const QString& context)
{
    currentContext = context;
}

void Zephran::initHelperWidget()
{
}

void Zephran::assignToolShortcuts()
{
}

void Zephran::checkBuild()
{
}

void Zephran::saveRecentFiles()
{
}

void Zephran::addRecentFile(const QString& path)
{
    recentFiles.removeAll(path);
    recentFiles.prepend(path);
}

void Zephran::resetShelvesIcons()
{
}

void Zephran::execCommand(const QString& name)
{
    if (extensionManager)
        extensionManager->onAction(name);
}

void Zephran::execCommand(const QString& name, bool checked)
{
    Q_UNUSED(checked);
    if (extensionManager)
        extensionManager->onAction(name);
}

bool Zephran::isCheck(const QString& name) const
{
    Q_UNUSED(name);
    return false;
}

bool Zephran::getCheck(const QString& name) const
{
    Q_UNUSED(name);
    return false;
}

void Zephran::showShelves(bool show)
{
    for (QDockWidget* dock : findChildren<QDockWidget*>()) {
        const QVariant isView = dock->property("isZpDockWidget");
        if (isView.isValid() && !isView.toBool())
            dock->setVisible(show);
    }
}

void Zephran::showHelper(bool show)
{
    Q_UNUSED(show);
}

void Zephran::setHelperVisible(bool enabled)
{
    showKeys = enabled;
}

void Zephran::slotClickMenu(QString menuItemName, bool checked)
{
    execCommand(menuItemName, checked);
}

void Zephran::slotClickMenu(QString menuItemName)
{
    execCommand(menuItemName);
}
