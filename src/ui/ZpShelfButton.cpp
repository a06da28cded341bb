// Shelf buttons with hover icons and drop-down menus, shelf spacers and the shelf title bar.
#include "ui/ZpShelfButton.h"

#include "framework/ZpImageFiles.h"

#include <QAction>
#include <QBoxLayout>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>

// Builds an icon button whose look follows the mouse and whose drop-down is filled in two steps.
// addMenuItem() only records entries; buildMenu() later turns them into actions, so entries added
// after it stay out of the menu. The constructor loads the normal icon but only checks that the
// hover file exists; enterEvent() reads that file on the first hover. From then on hasIcons
// decides whether enterEvent(), leaveEvent() and resetIcon() swap icons, and hovered records which
// one is showing.
ZpShelfButton::ZpShelfButton(const QString& name, const QString& text, const QString& iconName, QWidget* parent)
    : QToolButton(parent)
{
    setText(text);
    setObjectName(name);
    init();
    if (!iconName.isEmpty()) {
        const QString base = QStringLiteral("icons/toolbars/") + iconName.toLower();
        icon = zpFileIcon(base + QStringLiteral(".png"));
        hoverPath = base + QStringLiteral("_h.png");
        hasIcons = !icon.isNull() && QFileInfo(hoverPath).isFile();
        setIcon(icon);
    }
}

ZpShelfButton::~ZpShelfButton()
{
    // setMenu() takes no ownership, so the parentless menus have to be deleted here.
    qDeleteAll(ownedMenus);
}

void ZpShelfButton::init()
{
    setFixedWidth(35);
    setFixedHeight(35);
    setContentsMargins(0, 0, 0, 0);
    setFocusPolicy(Qt::NoFocus);
    // A click opens the menu at once instead of triggering the button.
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    QFont f = font();
    f.setPixelSize(10);
    setFont(f);
    setIconSize(QSize(24, 24));
    hovered = 0;
}

void ZpShelfButton::addMenuItem(const QString& name, const QString& text, bool checkable, bool checked,
                                bool separator)
{
    MenuItem item;
    item.name = name;
    item.text = text;
    item.checkable = checkable;
    item.checked = checked;
    item.separator = separator;
    menuItems.append(item);
}

void ZpShelfButton::buildMenu(QObject* receiver)
{
    // Leaving early keeps a button without entries free of an empty drop-down.
    if (menuItems.isEmpty())
        return;
    QMenu* target = menu();
    // A menu adopted earlier is extended, not replaced. The entries are not used up, so a second
    // call would append them all again.
    if (!target) {
        target = new QMenu(text());
        adoptMenu(target);
    }
    for (const MenuItem& item : menuItems) {
        // Only the flag counts for a separator: its name and text are dropped and it gets no place
        // in menuActions.
        if (item.separator) {
            target->addSeparator();
            continue;
        }
        QAction* action = target->addAction(item.text);
        action->setObjectName(item.name);
        if (item.checkable) {
            action->setCheckable(true);
            action->setChecked(item.checked);
        }
        menuActions.append(action);
        if (receiver)
            connect(action, SIGNAL(triggered()), receiver, SLOT(slotShelfButtonMenuItemClicked()),
                    Qt::DirectConnection);
    }
}

void ZpShelfButton::resetIcon()
{
    if (hasIcons && hovered) {
        setIcon(icon);
        hovered = 0;
    }
    // Scheduled, not painted now: every shelf button is reset at once (a tool change, the cursor entering the
    // viewport), and a synchronous paint of each one composes the whole window with its 3D view again.
    update();
}

void ZpShelfButton::adoptMenu(QMenu* dropDown)
{
    if (!dropDown)
        return;
    // Adopt a menu once only, as a second entry in this list would delete it twice. A menu that is
    // replaced stays in the list and lives as long as the button.
    ownedMenus.append(dropDown);
    setMenu(dropDown);
}

void ZpShelfButton::enterEvent(QEvent* event)
{
    // hoverIcon stays null until a read succeeds, and a failed read clears hasIcons, so the file
    // is tried only once.
    if (hasIcons && hoverIcon.isNull()) {
        hoverIcon = zpFileIcon(hoverPath);
        // A hover file that can't be read leaves the normal icon on.
        hasIcons = !hoverIcon.isNull();
    }
    if (hasIcons) {
        hovered = 1;
        setIcon(hoverIcon);
    }
    update();
    QToolButton::enterEvent(event);
}

void ZpShelfButton::leaveEvent(QEvent* event)
{
    if (hasIcons) {
        hovered = 0;
        setIcon(icon);
    }
    update();
    QToolButton::leaveEvent(event);
}

ZpShelfSpacer::ZpShelfSpacer(int w, int h) : QSpacerItem(w, h, QSizePolicy::Minimum, QSizePolicy::Minimum), width(w)
{
}

ZpShelfTitleBar::ZpShelfTitleBar(QWidget* parent) : QWidget(parent)
{
    setContentsMargins(0, 0, 0, 0);
    auto* layout = new QHBoxLayout(this);
    layout->setMargin(0);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* strip = new QWidget(this);
    // The strip's five pixels give the bar its height.
    strip->setFixedHeight(5);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(strip);
    setCursor(Qt::OpenHandCursor);
}

void ZpShelfTitleBar::mousePressEvent(QMouseEvent* event) { event->ignore(); }
void ZpShelfTitleBar::mouseMoveEvent(QMouseEvent* event) { event->ignore(); }
void ZpShelfTitleBar::mouseReleaseEvent(QMouseEvent* event) { event->ignore(); }
