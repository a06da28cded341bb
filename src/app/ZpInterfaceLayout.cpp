// The interface's window-layout operations: the main window's docked state in "ui/ui.dat" (restored at the
// first OpenGL initialisation), the shipped default in "defaults/ui.dat", and the dock visibility saved
// with it in "preferences/views.xml".
#include "app/ZpInterface.h"

#include "app/Zephran.h"
#include "app/ZpLogDevice.h"
#include "app/ZpUtils.h"
#include "ui/ZpDockView.h"
#include "ui/ZpInspectorView.h"

#include <QDir>
#include <QDockWidget>
#include <QFile>

static bool readWhole(const QString& path, QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.readAll();
    return true;
}

// Without a saved layout the docks would share their columns evenly, leaving the inspector, where the
// artist edits the selected object, a sliver under the log and the history. Give it most of its column.
static void applyDefaultDockSizes(Zephran* z)
{
    const int h = z->height();
    QList<QDockWidget*> right;
    QList<int> rightSizes;
    const QPair<QDockWidget*, double> rightColumn[] = {
        {z->logView, 0.25}, {z->historyView, 0.15}, {z->inspectorView, 0.6}};
    for (const auto& entry : rightColumn) {
        if (entry.first && entry.first->isVisibleTo(z) && !entry.first->isFloating()
            && z->dockWidgetArea(entry.first) == Qt::RightDockWidgetArea) {
            right << entry.first;
            rightSizes << int(entry.second * h);
        }
    }
    if (right.size() > 1)
        z->resizeDocks(right, rightSizes, Qt::Vertical);
}

void ZpInterface::saveUI()
{
    Zephran* z = zephran();
    if (!z)
        return;
    // The layout saved is always the normal one.
    if (z->maximized)
        z->maximize();
    QDir().mkpath(QStringLiteral("ui"));
    if (!zpWriteFileAtomically(QStringLiteral("ui/ui.dat"), z->saveState(0)))
        QDebug(logDevice) << "Warning:" << "Couldn't write" << QStringLiteral("ui/ui.dat");
    z->saveVisibilityPreferences();
}

void ZpInterface::loadUI()
{
    Zephran* z = zephran();
    QByteArray state;
    if (!z)
        return;
    if (!readWhole(QStringLiteral("ui/ui.dat"), state)) {
        applyDefaultDockSizes(z);
        return;
    }
    z->visibilityFromPreferences();
    if (!z->restoreState(state, 0))
        QDebug(logDevice) << "Warning:" << "Couldn't restore the window layout from" << QStringLiteral("ui/ui.dat");
}

void ZpInterface::resetUI()
{
    Zephran* z = zephran();
    if (!z)
        return;
    if (z->maximized)
        z->maximize();
    QByteArray state;
    if (!readWhole(QStringLiteral("defaults/ui.dat"), state))
        return;
    z->loadDefaultVisibilityPreferences();
    z->visibilityFromPreferences();
    if (!z->restoreState(state, 0))
        QDebug(logDevice) << "Warning:" << "Couldn't restore the window layout from" << QStringLiteral("defaults/ui.dat");
    applyDefaultDockSizes(z);
}
