// Dock visibility from the preferences (one bool per dock view, named after it, and "showToolbar" for
// the shelves) and the maximised view, which hides the docks, the status bar and the shelves and brings
// back exactly what was shown.
#include "app/Zephran.h"

#include "app/ZpHelperWidget.h"
#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpPreferences.h"
#include "scene/ZpViewport.h"
#include "ui/ZpDockView.h"

#include <QStatusBar>

// Turns stored bools into shown or hidden docks, and can strip the window of its docks and restore
// them later. Here a bool whose name matches a known view goes straight to the interface, while
// visibilityFromPreferences sends such values as menu clicks. Saving and loading defaults move the
// bools between the preferences and a views file. maximize keeps the earlier state in a property
// on each view and in shelvesShownBeforeMaximize, so the call that restores relies on the one that
// hid.
void Zephran::initDockViewsVisibility()
{
    for (const QString& name : preferences->getNamesByType(QStringLiteral("bool"))) {
        if (!interface->getView(name))
            continue;
        const bool value = preferences->getBoolS(name);
        QDebug(interface->logDevice) << "Show view" << name << (value ? "true" : "false");
        interface->showView(name, value);
    }
}

void Zephran::visibilityFromPreferences()
{
    // The last command is put aside before the replayed clicks and put back after them, so that
    // they do not stand as the user's own last command.
    const LastCommand userCommand = rememberLastCommand();
    for (ZpDockView* view : findChildren<ZpDockView*>())
        clickMenu(view->objectName(), preferences->getBoolS(view->objectName()));
    clickMenu(QStringLiteral("showToolbar"), preferences->getBool("showToolbar"));
    restoreLastCommand(userCommand);
}

void Zephran::saveVisibilityPreferences()
{
    // This separate store is given just the view bools and showToolbar, so the other preferences
    // are not copied into the views file.
    ZpPreferences store(interface, nullptr);
    for (ZpDockView* view : findChildren<ZpDockView*>())
        store.setBoolS(view->objectName(), preferences->getBoolS(view->objectName()));
    store.setBool("showToolbar", preferences->getBool("showToolbar"));
    if (!store.save(QStringLiteral("preferences/views.xml")))
        QDebug(interface->logDevice) << "Warning:" << "Couldn't write" << QStringLiteral("preferences/views.xml");
}

void Zephran::loadDefaultVisibilityPreferences()
{
    QDebug(interface->logDevice) << "Load default views preferences...";
    preferences->load(QStringLiteral("defaults/preferences/views.xml"));
    QDebug(interface->logDevice) << "Done";
}

void Zephran::showShelves(bool show)
{
    for (QDockWidget* dock : findChildren<QDockWidget*>()) {
        const QVariant isView = dock->property("isZpDockWidget");
        // Only docks that carry the property with the value false are shelves here; a dock without
        // it, or with true, keeps its visibility.
        if (isView.isValid() && !isView.toBool())
            dock->setVisible(show);
    }
}

void Zephran::maximize()
{
    const QList<ZpDockView*> views = findChildren<ZpDockView*>();
    const LastCommand userCommand = rememberLastCommand();
    if (selectedObject())
        showToolBar();
    if (!maximized) {
        shelvesShownBeforeMaximize = preferences->getBool("showToolbar");
        // Must be recorded before anything is hidden. If view A is shown and view B is hidden,
        // both end up hidden, and the next call brings back only A.
        for (ZpDockView* view : views)
            view->setProperty("isVisible", view->isVisibleTo(this));
        statusBar()->hide();
        if (!preferences->getBool("keepToolbarsInFullscreen"))
            deployCommand(QStringLiteral("showToolbar"), QString(), true, false);
        for (ZpDockView* view : views) {
            const QVariant keep = view->property("visibleInFullscreen");
            if (keep.isValid() && keep.toBool())
                continue;
            if (view->property("isZpDockWidget").toBool())
                interface->execCommand(view->objectName(), false);
            else
                view->hide();
        }
        setProperty("isMaximized", true);
        interface->statusBarWithProgress = true;
        maximized = true;
    } else {
        // Cleared before the views return, whereas the other branch sets it last, so the commands
        // of both directions are issued while the flag is false.
        maximized = false;
        for (ZpDockView* view : views) {
            if (!view->property("isVisible").toBool())
                continue;
            if (view->property("isZpDockWidget").toBool())
                interface->execCommand(view->objectName(), true);
            else
                view->show();
        }
        for (ZpDockView* view : views)
            view->setBool(QStringLiteral("isContracted"), view->contracted);
        statusBar()->show();
        if (shelvesShownBeforeMaximize)
            deployCommand(QStringLiteral("showToolbar"), QString(), true, true);
        setProperty("isMaximized", false);
        interface->statusBarWithProgress = false;
    }
    restoreLastCommand(userCommand);
    if (viewport) {
        if (helperWidget) {
            // With the viewport at (200, 60) the overlay lands at (240, 70).
            helperWidget->move(viewport->pos() + QPoint(40, 10));
            update();
            helperWidget->update();
        }
        viewport->setFocus(Qt::OtherFocusReason);
    }
}
