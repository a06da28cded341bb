// ZpActionDummy: one node of the main window's menu description tree (a menu, a sub-menu, an item or a
// separator, mirroring the menu bar). Shelf buttons use the tree to find labels and tool tips and to show
// a whole menu as their drop-down.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QMenu;
class ZpInterface;
class ZpShelfButton;

class ZpActionDummy : public QObject
{
    Q_OBJECT
public:
    // An empty tool tip takes the text; with a parent the node appends itself to the parent's children.
    ZpActionDummy(const QString& name, const QString& text, const QString& buttonText, const QString& target,
                  const QString& toolTip, ZpInterface* interface, ZpActionDummy* parent);

    ZpInterface* interface = nullptr;
    QString name;
    QString text;
    QString buttonText;
    QString toolTip;
    QString target;
    bool checkable = false;
    bool checked = false;
    bool separator = false;
    bool grouped = false;
    QString groupName;
    QList<ZpActionDummy*> children;
    ZpActionDummy* parent = nullptr;

    // Depth first: this node, then the children in order; separators are not descended into.
    ZpActionDummy* find(const QString& name);
    bool isMenu() const { return !children.isEmpty(); }
    // A new parentless menu of the children (sub-menus for children that have children), whose actions
    // are registered with the button and reach receiver's slotShelfButtonMenuItemClicked(). Null for a
    // node without children.
    QMenu* buildMenu(ZpShelfButton* button, QObject* receiver);
};
