// Contexts and menu preferences: the shelves show only the buttons and spacers meant for the kind of the
// selected object; the global preferences set the undo depth, the overlay flags and, once at start-up,
// the check marks of the menu commands named like boolean preferences.
#include "app/Zephran.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpPreferences.h"
#include "ui/ZpShelfButton.h"

#include <QAction>
#include <QDockWidget>
#include <QLayout>
#include <QUndoStack>

static bool matchesContext(const QStringList& contexts, const QString& context)
{
    for (const QString& entry : contexts)
        if (entry == context || entry == QLatin1String("all"))
            return true;
    return false;
}

void Zephran::setContext(const QString& context)
{
    currentContext = context;

    // The shelves are hidden while their rows change and come back as they were; a shelf the user has
    // hidden stays hidden.
    QList<QDockWidget*> shelves;
    for (QDockWidget* dock : findChildren<QDockWidget*>()) {
        if (dock->property("isZpDockWidget").toBool())
            continue;
        dock->setProperty("wasVisible", dock->isVisibleTo(this));
        dock->hide();
        shelves.append(dock);
    }

    for (ZpShelfButton* button : shelfButtons)
        button->setVisible(matchesContext(button->contexts, currentContext));

    for (ZpShelfSpacer* spacer : shelfSpacers) {
        const int height = spacer->sizeHint().height();
        // A spacer out of context still takes one pixel.
        spacer->changeSize(matchesContext(spacer->contexts, currentContext) ? spacer->width : 1, height,
                           QSizePolicy::Minimum, QSizePolicy::Minimum);
    }
    for (QDockWidget* shelf : shelves) {
        if (QWidget* row = shelf->widget())
            if (QLayout* layout = row->layout())
                layout->invalidate();
        if (shelf->property("wasVisible").toBool())
            shelf->show();
    }
}

void Zephran::applyGlobalPreferences()
{
    const int levels = preferences->getInt("undoLevels");
    if (undoStack && undoStack->undoLimit() != levels) {
        undoStack->clear();
        undoStack->setUndoLimit(levels);
    }
    staticHelper = preferences->getBool("staticHelper");
    showKeys = preferences->getBool("showKeys");
}

void Zephran::applyPreferencesToMenu()
{
    QDebug(interface->logDevice) << "Apply preferences to menu items";
    const LastCommand userCommand = rememberLastCommand();
    for (const QString& name : preferences->getNamesByType(QStringLiteral("bool"))) {
        const bool value = preferences->getBoolS(name);
        for (QAction* action : QList<QAction*>(menuItemActions)) {
            if (action->objectName() != name)
                continue;
            const QVariant target = action->property("target");
            if (!target.isValid())
                continue;
            const QString targetText = target.toString();
            if (targetText != QLatin1String("global") && targetText != QLatin1String("recentfile"))
                continue;
            QDebug(interface->logDevice) << name << (value ? "true" : "false") << targetText;
            clickMenu(name, value);
            resetShelvesIcons();
        }
    }
    restoreLastCommand(userCommand);
    QDebug(interface->logDevice) << "Done";
}
