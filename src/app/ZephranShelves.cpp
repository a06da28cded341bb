// Shelves from the files of "toolbars": each "toolbar" element becomes a shelf dock of buttons, spacers and
// stretches; a button takes its label, check behaviour and target from the menu command of its name, or
// shows a whole menu as its drop-down, or lists its own drop-down items.
#include "app/Zephran.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "app/ZpShelf.h"
#include "app/ZpUtils.h"
#include "app/ZpXmlText.h"
#include "ui/ZpActionDummy.h"
#include "ui/ZpShelfButton.h"

#include <QAction>
#include <QBoxLayout>
#include <QFile>
#include <QMenu>

// Builds the docks from XML and offers lookups over them. For each file, initShelves creates a
// shelf per element, then fills it in document order, with addShelfButton and parseShelfButtonMenu
// doing the button work. Shelves are found again by object name among the window's child docks.
// The button lookups and resetShelvesIcons read the cached list shelfButtons, which the
// getShelfButtons overload without arguments rebuilds, so that one has to run after buttons are
// added.
void Zephran::initShelves()
{
    QDebug(interface->logDevice) << "Init toolbars...";
    std::vector<QString> paths;
    getFolderFilePaths(QStringLiteral("toolbars"), paths);
    for (const QString& path : paths) {
        QDebug(interface->logDevice) << "Load toolbars from" << path;
        TiXmlDocument document;
        // A file that fails to load is skipped and the next one is tried, whereas a loaded file
        // without a "toolbar" element ends the whole method below. Shelves made from earlier files
        // stay.
        if (!document.LoadFile(QFile::encodeName(path).constData()))
            continue;
        if (!document.FirstChildElement("toolbar")) {
            QDebug(interface->logDevice) << "Error loading toolbars!";
            descriptionFileFailed("Error loading toolbars!");
            return;
        }
        // Within one file, further shelves of an area become tabs of the previous one.
        ZpShelf* lastTop = nullptr;
        ZpShelf* lastBottom = nullptr;
        for (TiXmlElement* bar = document.FirstChildElement("toolbar"); bar; bar = bar->NextSiblingElement("toolbar")) {
            const QString shelfName = zpXmlAttribute(bar, "name");
            auto* shelf = new ZpShelf(shelfName, zpXmlAttribute(bar, "text"), interface, this);
            const bool top = zpXmlAttribute(bar, "dock") == QLatin1String("top");
            // A reference to the pointer of the chosen area, so the assignment below updates the
            // right one. With shelves docked top, bottom, top, the third becomes a tab of the
            // first.
            ZpShelf*& last = top ? lastTop : lastBottom;
            addDockWidget(top ? Qt::TopDockWidgetArea : Qt::BottomDockWidgetArea, shelf);
            if (last)
                tabifyDockWidget(last, shelf);
            last = shelf;

            for (TiXmlElement* child = bar->FirstChildElement(); child; child = child->NextSiblingElement()) {
                const QString tag = zpXmlTagLower(child);
                const QString name = zpXmlAttribute(child, "name");
                QString icon = zpXmlAttribute(child, "icon");
                if (icon.isEmpty())
                    icon = name;
                const QStringList contexts = zpContextList(zpXmlAttribute(child, "context"));
                if (tag == QLatin1String("toolbarbutton")) {
                    ZpShelfButton* button = addShelfButton(shelfName, name, zpXmlAttribute(child, "text"), icon,
                                                           zpXmlAttribute(child, "toolTip"));
                    if (!button)
                        continue;
                    // The element's children are added as items before buildMenu is called; an
                    // element without children adds none.
                    parseShelfButtonMenu(child, button);
                    button->buildMenu(this);
                    button->contexts += contexts;
                } else if (tag == QLatin1String("toolbarspacer")) {
                    auto* spacer = new ZpShelfSpacer(20, 1);
                    // The layout takes ownership of the spacer; shelfSpacers holds a further
                    // pointer to it.
                    shelf->layout->addSpacerItem(spacer);
                    spacer->contexts += contexts;
                    shelfSpacers.append(spacer);
                } else if (tag == QLatin1String("toolbarstretch")) {
                    shelf->layout->addStretch(0);
                }
            }
        }
    }
    QDebug(interface->logDevice) << "Done";
}

// Picks one of three sources for the button, in this order: an existing menu action of that name,
// a node that is a whole menu, or the plain values passed in. Only the first and last connect to
// slotShelfButtonClicked; a button showing a menu has no click handler here. Returns null, with a
// warning in the log, when the shelf is not found.
ZpShelfButton* Zephran::addShelfButton(const QString& shelfName, const QString& name, const QString& text,
                                       const QString& icon, const QString& toolTip)
{
    ZpActionDummy* node = getActionDummy(name);
    const bool nodeIsMenu = node && node->isMenu();
    // getShelf returns any dock of that name, so the cast also turns a dock that is not a ZpShelf
    // into null.
    auto* shelf = qobject_cast<ZpShelf*>(getShelf(shelfName));
    if (!shelf) {
        QDebug(interface->logDevice) << "Warning:" << "Couldn't find toolbar" << shelfName << "for button" << name;
        return nullptr;
    }
    QWidget* row = shelf->widget();
    QAction* action = getMenuAction(name);

    ZpShelfButton* button = nullptr;
    if (action) {
        button = new ZpShelfButton(name, action->toolTip(), icon, row);
        button->setToolTip(action->text());
        button->installEventFilter(this);
        if (action->isCheckable()) {
            button->setCheckable(true);
            button->setChecked(action->isChecked());
        }
        connect(button, &QToolButton::released, this, &Zephran::slotShelfButtonClicked, Qt::DirectConnection);
    } else if (nodeIsMenu) {
        button = new ZpShelfButton(node->name, node->buttonText, icon, row);
        button->adoptMenu(node->buildMenu(button, this));
        button->installEventFilter(this);
    } else {
        button = new ZpShelfButton(name, text, icon, row);
        button->installEventFilter(this);
        connect(button, &QToolButton::released, this, &Zephran::slotShelfButtonClicked, Qt::DirectConnection);
    }

    // Tooltips are set from weakest to strongest: the action's text, then the node's tooltip (or
    // its text when that is empty), then the tooltip given by the caller. The last one that
    // applies stays.
    if (node)
        button->setToolTip(node->toolTip.isEmpty() ? node->text : node->toolTip);
    if (!toolTip.isEmpty())
        button->setToolTip(toolTip);
    // With an action, the check state has already been copied from it, so the node's state counts
    // only without one.
    if (!action && node && node->checkable) {
        button->setCheckable(true);
        button->setChecked(node->checked);
    }
    shelf->layout->addWidget(button);
    return button;
}

// Turns the child elements into drop-down items of the button. The last three arguments of
// addMenuItem are checkable, checked and separator, as the calls for the three tags show. Elements
// with other tags are ignored.
void Zephran::parseShelfButtonMenu(TiXmlElement* element, ZpShelfButton* button)
{
    // Every element child counts, also when a comment or text comes first (hand-edited files).
    for (TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const QString tag = zpXmlTagLower(child);
        const QString name = zpXmlAttribute(child, "name");
        QString text = zpXmlAttribute(child, "text");
        QAction* action = getMenuAction(name);
        if (tag == QLatin1String("menuitem")) {
            // The element's own text wins here; the action's text, or else the name, only fills a
            // gap.
            if (text.isEmpty())
                text = action ? action->text() : name;
            button->addMenuItem(name, text, false, false, false);
        } else if (tag == QLatin1String("menucheckitem")) {
            // The order is reversed for check items: an existing action's text replaces the
            // element's text. The initial check state still comes from the element alone.
            if (action)
                text = action->text();
            if (text.isEmpty())
                text = name;
            // Case and surrounding blanks do not matter, so " TRUE " and "1" are checked, while
            // "yes" is not.
            const QString checked = zpXmlAttribute(child, "checked").trimmed().toLower();
            button->addMenuItem(name, text, true, checked == QLatin1String("true") || checked == QLatin1String("1"),
                                false);
        } else if (tag == QLatin1String("menuseparator")) {
            button->addMenuItem(name, text, false, false, true);
        }
    }
}

// Searches docks at any depth below the window and returns the first with this name, so shelf
// names need to be unique. Returns null when there is none.
QDockWidget* Zephran::getShelf(const QString& name) const
{
    for (QDockWidget* dock : findChildren<QDockWidget*>())
        if (dock->objectName() == name)
            return dock;
    return nullptr;
}

// Rebuilds the cache from the widgets that exist now. Buttons added later are missing from it
// until the next call.
void Zephran::getShelfButtons()
{
    shelfButtons.clear();
    for (QDockWidget* dock : findChildren<QDockWidget*>())
        shelfButtons += dock->findChildren<ZpShelfButton*>();
}

// Collects all cached buttons with this name, since one command can sit on several shelves; the
// list is empty when there is none.
QList<ZpShelfButton*> Zephran::getShelfButtons(const QString& name) const
{
    QList<ZpShelfButton*> found;
    for (ZpShelfButton* button : shelfButtons)
        if (button->objectName() == name)
            found.append(button);
    return found;
}

// Returns only the first cached match, or null; use the list version when every copy of a button
// must change.
ZpShelfButton* Zephran::getShelfButton(const QString& name) const
{
    for (ZpShelfButton* button : shelfButtons)
        if (button->objectName() == name)
            return button;
    return nullptr;
}

void Zephran::resetShelvesIcons()
{
    for (ZpShelfButton* button : shelfButtons)
        button->resetIcon();
}

// Returns null for an unknown shelf. Unlike the spacers read from XML, this one is not entered in
// shelfSpacers; the caller gets the pointer, while the layout owns the spacer.
ZpShelfSpacer* Zephran::addShelfSpacer(const QString& shelfName, int width)
{
    auto* shelf = qobject_cast<ZpShelf*>(getShelf(shelfName));
    if (!shelf)
        return nullptr;
    auto* spacer = new ZpShelfSpacer(width, 1);
    shelf->layout->addSpacerItem(spacer);
    return spacer;
}

void Zephran::addShelfStretch(const QString& shelfName)
{
    if (auto* shelf = qobject_cast<ZpShelf*>(getShelf(shelfName)))
        shelf->layout->addStretch(0);
}
