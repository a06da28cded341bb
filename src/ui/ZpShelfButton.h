// The pieces the main window builds its shelves from: ZpShelfButton (a fixed-size icon button with a hover
// icon and an optional drop-down menu of commands), ZpShelfSpacer (a fixed gap that remembers its own
// width) and ZpShelfTitleBar (the shelf's thin drag handle).
#pragma once

#include <QIcon>
#include <QList>
#include <QSpacerItem>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

class QAction;

class ZpShelfButton : public QToolButton
{
    Q_OBJECT
public:
    struct MenuItem
    {
        QString name;
        QString text;
        bool checkable = false;
        bool checked = false;
        bool separator = false;
    };

    // With an icon name, reads "icons/toolbars/<icon in lower case>.png" from the data folder, and
    // "..._h.png" on the first hover (most buttons are never hovered in a session); the icons swap on hover
    // only when both can be read.
    ZpShelfButton(const QString& name, const QString& text, const QString& iconName, QWidget* parent);
    ~ZpShelfButton() override;

    bool hasIcons = false;
    QIcon icon;
    // Null until the first hover.
    QIcon hoverIcon;
    QString hoverPath;
    int hovered = 0;
    QList<MenuItem> menuItems;
    // Every action of the drop-down menu, in creation order (the main window keeps their check state).
    QList<QAction*> menuActions;
    // Contexts in which the button is shown ("all" matches every context).
    QStringList contexts;

    void init();
    void addMenuItem(const QString& name, const QString& text, bool checkable, bool checked, bool separator);
    // Appends the drop-down items to the button's menu (made when it has none); actions reach receiver's
    // slotShelfButtonMenuItemClicked(). Nothing without items.
    void buildMenu(QObject* receiver);
    // Puts the normal icon back after a hover and repaints at once.
    void resetIcon();
    // Shows a parentless menu as the drop-down; the button deletes it with itself.
    void adoptMenu(QMenu* menu);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // Drop-down menus are parentless; the button deletes the ones it was given.
    QList<QMenu*> ownedMenus;
};

class ZpShelfSpacer : public QSpacerItem
{
public:
    ZpShelfSpacer(int width, int height);

    int width = 0;
    QStringList contexts;
};

class ZpShelfTitleBar : public QWidget
{
    Q_OBJECT
public:
    explicit ZpShelfTitleBar(QWidget* parent);

protected:
    // Ignored, so that the dock widget underneath moves the shelf.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
