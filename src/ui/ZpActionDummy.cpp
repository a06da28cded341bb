// Menu description nodes and the drop-down menus built from them.
#include "ui/ZpActionDummy.h"

#include "ui/ZpShelfButton.h"

#include <QAction>
#include <QMenu>

// Each node hooks itself into its parent's child list when it is constructed, and the finished
// tree is then searched by name or turned into real menus. Construction order therefore fixes both
// the search order and the order of the menu entries. buildMenu() works recursively and copies
// text, name and check state into new actions, so a later change to a node does not reach a menu
// built before it.
ZpActionDummy::ZpActionDummy(const QString& n, const QString& t, const QString& bt, const QString& tg,
                             const QString& tip, ZpInterface* ui, ZpActionDummy* p)
    : QObject(p), interface(ui), name(n), text(t), buttonText(bt), toolTip(tip.isEmpty() ? t : tip), target(tg),
      parent(p)
{
    setObjectName(n);
    if (parent)
        parent->children.append(this);
}

ZpActionDummy* ZpActionDummy::find(const QString& wanted)
{
    if (name == wanted)
        return this;
    for (ZpActionDummy* child : children) {
        if (child->separator)
            continue;
        if (ZpActionDummy* found = child->find(wanted))
            return found;
    }
    return nullptr;
}

QMenu* ZpActionDummy::buildMenu(ZpShelfButton* button, QObject* receiver)
{
    if (children.isEmpty())
        return nullptr;
    auto* menu = new QMenu(text);
    for (ZpActionDummy* child : children) {
        if (child->isMenu()) {
            // Never null here, because isMenu() has just ruled out an empty child list. The
            // sub-menu's own window flags are passed on below since setParent() without them would
            // clear its popup window type.
            QMenu* sub = child->buildMenu(button, receiver);
            // The sub-menu belongs to the menu that shows it.
            sub->setParent(menu, sub->windowFlags());
            menu->addMenu(sub);
        } else if (child->separator) {
            menu->addSeparator();
        } else {
            QAction* action = menu->addAction(child->text);
            action->setObjectName(child->name);
            if (child->checkable) {
                action->setCheckable(true);
                action->setChecked(child->checked);
            }
            if (button)
                button->menuActions.append(action);
            if (receiver)
                QObject::connect(action, SIGNAL(triggered()), receiver, SLOT(slotShelfButtonMenuItemClicked()),
                                 Qt::DirectConnection);
        }
    }
    return menu;
}
