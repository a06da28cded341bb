// The menu bar from the files of "menubar": menus, sub-menus, separators and command items, with the
// description tree that the shelves read, the radio groups and the flat list of command actions.
#include "app/Zephran.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "app/ZpUtils.h"
#include "app/ZpXmlText.h"
#include "ui/ZpActionDummy.h"

#include <QAction>
#include <QActionGroup>
#include <QFile>
#include <QMenu>
#include <QMenuBar>

namespace {

// One child element of a menu or sub-menu, recognised by its lower-case tag.
void parseMenuChild(Zephran* window, TiXmlElement* child, const QString& parent)
{
    // The tag is compared in lower case, so "MenuItem" and "menuitem" are the same; a tag that
    // matches none of the branches is skipped without a message.
    const QString tag = zpXmlTagLower(child);
    const QString name = zpXmlAttribute(child, "name");
    const QString text = zpXmlAttribute(child, "text");
    const QString buttonText = zpXmlAttribute(child, "buttonText");
    const QString toolTip = zpXmlAttribute(child, "toolTip");
    QString target = QStringLiteral("global");
    // The default holds only when the attribute is absent; a target that is present but empty
    // replaces "global" with an empty string.
    if (child->Attribute("target"))
        target = zpXmlAttribute(child, "target");

    if (tag == QLatin1String("menuitem")) {
        window->addMenuItem(parent, name, text, buttonText, target, toolTip);
    } else if (tag == QLatin1String("menuseparator")) {
        window->addMenuSeparator(parent);
    } else if (tag == QLatin1String("menucheckitem")) {
        window->addMenuCheckItem(parent, name, text, buttonText, target, toolTip, nullptr);
    } else if (tag == QLatin1String("menuradioitem")) {
        // The byte array has to outlive the call, because constData() points into it. A missing or
        // empty group becomes nullptr, which makes the radio item a plain check item.
        const QByteArray group = zpXmlAttribute(child, "group").toUtf8();
        window->addMenuCheckItem(parent, name, text, buttonText, target, toolTip,
                                 group.isEmpty() ? nullptr : group.constData());
    } else if (tag == QLatin1String("menu")) {
        window->parseSubMenu(child, parent);
    }
}

} // namespace

void Zephran::initMenu()
{
    QDebug(interface->logDevice) << "Init menu...";
    mainMenuBar = new QMenuBar(this);
    setMenuBar(mainMenuBar);
    mainMenuBar->setNativeMenuBar(true);

    std::vector<QString> paths;
    getFolderFilePaths(QStringLiteral("menubar"), paths);
    for (const QString& path : paths) {
        QDebug(interface->logDevice) << "Load menu from" << path;
        TiXmlDocument document;
        // A file that cannot be read ends the whole set-up: menus from earlier files stay, but the
        // action groups and recent files further down are not reached from here.
        if (!document.LoadFile(QFile::encodeName(path).constData())) {
            QDebug(interface->logDevice) << "Error:" << "Failed to load menu file.";
            descriptionFileFailed(nullptr);
            return;
        }
        QDebug(interface->logDevice) << "Read menus...";
        if (!document.FirstChildElement("menu")) {
            QDebug(interface->logDevice) << "Error loading menu!";
            descriptionFileFailed("Error loading menu!");
            return;
        }
        // The top-level tag is matched exactly as "menu", unlike the tags below it, which are
        // lower-cased first. One file may hold several such elements.
        for (TiXmlElement* menu = document.FirstChildElement("menu"); menu; menu = menu->NextSiblingElement("menu")) {
            const QString name = zpXmlAttribute(menu, "name");
            const QString text = zpXmlAttribute(menu, "text");
            QString buttonText = zpXmlAttribute(menu, "buttonText");
            QString toolTip = zpXmlAttribute(menu, "toolTip");
            // Missing texts fall back to the menu's own: with text "File" and neither attribute
            // given, both the tool tip and the button text become "File".
            if (toolTip.isEmpty())
                toolTip = text;
            if (buttonText.isEmpty())
                buttonText = text;
            // The menu must exist before its children are parsed, since they find their parent by
            // this name through getMenu.
            addMenu(name, text, buttonText, toolTip);
            for (TiXmlElement* child = menu->FirstChildElement(); child; child = child->NextSiblingElement())
                parseMenuChild(this, child, name);
        }
    }
    QDebug(interface->logDevice) << "Done";
    // Grouping waits until the last file is read, so radio items from different files can share a
    // group.
    createActionGroups();
    initRecentFiles();
}

void Zephran::parseSubMenu(TiXmlElement* element, const QString& parent)
{
    const QString name = zpXmlAttribute(element, "name");
    const QString text = zpXmlAttribute(element, "text");
    QString buttonText = zpXmlAttribute(element, "buttonText");
    if (buttonText.isEmpty())
        buttonText = text;
    const QString toolTip = zpXmlAttribute(element, "toolTip");
    // Added before the children for the same reason as a top-level menu: they look it up by name.
    // An element without children therefore still leaves an empty sub-menu behind.
    addSubMenu(parent, name, text, buttonText, toolTip);
    if (!element->FirstChild()) {
        QDebug(interface->logDevice) << "Error:" << "Couldn't find first child of xml element" << name;
        return;
    }
    // Every element child counts, also when a comment or text comes first (hand-edited files).
    for (TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
        parseMenuChild(this, child, name);
}

void Zephran::addMenu(const QString& name, const QString& text, const QString& buttonText, const QString& toolTip)
{
    // The menu bar is given as parent because QMenuBar::addMenu does not take ownership of the
    // menu.
    auto* menu = new QMenu(text, mainMenuBar);
    menu->setTearOffEnabled(true);
    menu->setObjectName(name);
    menu->setWindowTitle(text);
    mainMenuBar->addMenu(menu);

    auto* node = new ZpActionDummy(name, text, buttonText, QStringLiteral("global"), toolTip, interface, nullptr);
    // A root node has no parent node, so the window becomes its QObject parent and actionDummies
    // its entry point for getActionDummy.
    node->setParent(this);
    actionDummies.append(node);
}

void Zephran::addSubMenu(const QString& parent, const QString& name, const QString& text, const QString& buttonText,
                         const QString& toolTip)
{
    // With an unknown parent neither the menu nor its node is made, which keeps the menu bar and
    // the description tree in step.
    QMenu* parentMenu = getMenu(parent);
    if (!parentMenu)
        return;
    auto* menu = new QMenu(text, parentMenu);
    menu->setTearOffEnabled(true);
    menu->setObjectName(name);
    menu->setWindowTitle(text);
    parentMenu->addMenu(menu);

    addActionNode(parent, name, text, buttonText, QStringLiteral("global"), toolTip);
}

// Hangs the node under the one named by parent; if there is none, the node becomes a root owned by
// the window, so it can still be found by name.
ZpActionDummy* Zephran::addActionNode(const QString& parent, const QString& name, const QString& text,
                                      const QString& buttonText, const QString& target, const QString& toolTip)
{
    ZpActionDummy* parentNode = getActionDummy(parent);
    auto* node = new ZpActionDummy(name, text, buttonText, target, toolTip, interface, parentNode);
    if (!parentNode) {
        node->setParent(this);
        actionDummies.append(node);
    }
    return node;
}

// Creates the action and its description node together. The node comes back through the reference
// so that callers can set more flags on it; when the parent menu is unknown, both results are
// null.
QAction* Zephran::addMenuAction(const QString& parent, const QString& name, const QString& text,
                                const QString& buttonText, const QString& target, const QString& toolTip,
                                ZpActionDummy*& node)
{
    node = nullptr;
    QMenu* menu = getMenu(parent);
    if (!menu)
        return nullptr;
    QAction* action = menu->addAction(text);
    action->setProperty("target", target);
    action->setObjectName(name);
    // The action's tool tip carries the button text; the toolTip argument goes to the description
    // node instead.
    action->setToolTip(buttonText);
    // Direct connections run both slots at once, inside the signal, before the emitting call
    // returns.
    connect(action, &QAction::triggered, this, &Zephran::slotMenuItemClicked, Qt::DirectConnection);
    connect(action, &QAction::hovered, this, &Zephran::slotHovered, Qt::DirectConnection);
    menuItemActions.append(action);
    node = addActionNode(parent, name, text, buttonText, target, toolTip);
    return action;
}

QAction* Zephran::addMenuItem(const QString& parent, const QString& name, const QString& text,
                              const QString& buttonText, const QString& target, const QString& toolTip)
{
    ZpActionDummy* node = nullptr;
    return addMenuAction(parent, name, text, buttonText, target, toolTip, node);
}

QAction* Zephran::addMenuCheckItem(const QString& parent, const QString& name, const QString& text,
                                   const QString& buttonText, const QString& target, const QString& toolTip,
                                   const char* group)
{
    ZpActionDummy* node = nullptr;
    QAction* action = addMenuAction(parent, name, text, buttonText, target, toolTip, node);
    if (!action)
        return nullptr;
    action->setCheckable(true);
    action->setChecked(false);
    // The node needs no null check: addMenuAction fills it whenever it returns an action.
    node->checkable = true;
    node->checked = false;
    if (group) {
        const QString groupName = QString::fromUtf8(group);
        node->grouped = true;
        node->groupName = groupName;
        // Each group name is kept once while every radio action is kept. Three items of the group
        // "view" give one name and three actions, from which createActionGroups builds one group
        // of three.
        if (!actionGroupNames.contains(groupName))
            actionGroupNames.append(groupName);
        groupedRadioActions.append(action);
        action->setProperty("groupName", groupName);
    }
    return action;
}

void Zephran::addMenuSeparator(const QString& parent)
{
    QMenu* menu = getMenu(parent);
    if (!menu)
        return;
    QAction* separator = menu->addSeparator();
    // This object name is the mark by which buildMenuActionsList leaves separators out of the
    // command list, so the two strings must stay equal.
    separator->setObjectName(QStringLiteral("actionSeparatorIgnored"));

    ZpActionDummy* node = addActionNode(parent, QStringLiteral("separatorCommand"), QStringLiteral("label"),
                                        QStringLiteral("blabel"), QStringLiteral("global"), QString());
    node->separator = true;
}

// Searches depth first, starting from the menu bar when start is null. A menu is tested before its
// own sub-menus, and with duplicate names the first one met wins, so later items go to that one.
QMenu* Zephran::getMenu(const QString& name, QMenu* start) const
{
    const QList<QAction*> actions = start ? start->actions() : (mainMenuBar ? mainMenuBar->actions() : QList<QAction*>());
    for (QAction* action : actions) {
        QMenu* menu = action->menu();
        if (!menu)
            continue;
        if (menu->objectName() == name)
            return menu;
        if (QMenu* found = getMenu(name, menu))
            return found;
    }
    return nullptr;
}

// Asks the root trees in the order they were added and returns the first hit, so names shared
// between menus resolve to the earliest tree.
ZpActionDummy* Zephran::getActionDummy(const QString& name) const
{
    for (ZpActionDummy* root : actionDummies)
        if (ZpActionDummy* found = root->find(name))
            return found;
    return nullptr;
}

// Flattens the menus into menuActions in display order, descending into sub-menus without listing
// the entries that open them. It appends without clearing, so a second full pass would list each
// command twice.
void Zephran::buildMenuActionsList(QMenu* start)
{
    const QList<QAction*> actions = start ? start->actions() : (mainMenuBar ? mainMenuBar->actions() : QList<QAction*>());
    for (QAction* action : actions) {
        if (QMenu* menu = action->menu()) {
            buildMenuActionsList(menu);
            continue;
        }
        if (action->objectName() != QLatin1String("actionSeparatorIgnored"))
            menuActions.append(action);
    }
}

void Zephran::createActionGroups()
{
    QDebug(interface->logDevice) << "Init action groups...";
    for (const QString& name : actionGroupNames) {
        QDebug(interface->logDevice) << "Add action group" << name;
        // QActionGroup is exclusive by default, so checking one of its checkable actions unchecks
        // the others.
        auto* group = new QActionGroup(this);
        group->setObjectName(name);
        actionGroups.append(group);
        for (QAction* action : groupedRadioActions) {
            // Matches the property set by addMenuCheckItem; the order within a group is the order
            // in which the items were read.
            if (action->property("groupName").toString() != name)
                continue;
            group->addAction(action);
            QDebug(interface->logDevice) << "Added" << action->text() << "to" << name;
        }
    }
    QDebug(interface->logDevice) << "Done";
}

// Renames every listed action with this name, not just the first, and returns false when none
// matched. It searches menuActions, so buildMenuActionsList has to run beforehand.
bool Zephran::setMenuItemText(const QString& name, const QString& text)
{
    bool found = false;
    for (QAction* action : menuActions) {
        if (action->objectName() != name)
            continue;
        action->setText(text);
        found = true;
    }
    return found;
}

QActionGroup* Zephran::getActionGroup(const QString& name) const
{
    for (QActionGroup* group : actionGroups)
        if (group->objectName() == name)
            return group;
    return nullptr;
}
