// Tool bar and tool buttons: adding buttons, tool tips, checking the selected tool, clicks and hover icons.
#include "ui/ZpToolBar.h"

#include "app/ZpInterface.h"
#include "framework/ZpImageFiles.h"

#include <QAction>
#include <QMainWindow>

ZpToolButton::ZpToolButton(const QString& name, const QString& friendlyName, ZpInterface* ui, QObject* parent)
    : QPushButton(nullptr), interface(ui)
{
    Q_UNUSED(parent);
    // The folder is the tool's name in lower case, so "Move" reads "tools/move/icon.png" and
    // "icon_h.png". The object name set below keeps the original case, and that is what selection
    // and signals compare.
    const QString folder = QStringLiteral("tools/") + name.toLower() + QStringLiteral("/");
    icon = zpFileIcon(folder + QStringLiteral("icon.png"));
    hoverIcon = zpFileIcon(folder + QStringLiteral("icon_h.png"));
    setIcon(icon);
    setCheckable(true);
    QPushButton::setToolTip(friendlyName);
    setObjectName(name);
    setCursor(Qt::ArrowCursor);
    setProperty("toolButton", true);
    setIconSize(QSize(28, 28));
}

void ZpToolButton::slotToggled(bool checked)
{
    // The hover icon doubles as the picture of the checked tool.
    setIcon(checked ? hoverIcon : icon);
}

void ZpToolButton::enterEvent(QEvent* event)
{
    setIcon(hoverIcon);
    QPushButton::enterEvent(event);
}

void ZpToolButton::leaveEvent(QEvent* event)
{
    // Leaving must not wipe the mark of the active tool, so a checked button keeps the hover icon.
    setIcon(isChecked() ? hoverIcon : icon);
    QPushButton::leaveEvent(event);
}

ZpToolBar::ZpToolBar(const QString& title, ZpInterface* ui, QWidget* viewport, QObject* manager, QMainWindow* window)
    : QToolBar(title, viewport), interface(ui), extensionManager(manager), mainWindow(window)
{
    setFloatable(true);
    setOrientation(Qt::Vertical);
    setAllowedAreas(Qt::AllToolBarAreas);
    setIconSize(QSize(28, 28));
    // Connected by signature text because the manager is known here only as a QObject; it needs a
    // slot slotToolSelected(QString). The direct connection runs that slot before the emit
    // returns, so the tool is already switched when the cursor is updated afterwards.
    if (extensionManager)
        connect(this, SIGNAL(signalToolSelected(QString)), extensionManager, SLOT(slotToolSelected(QString)),
                Qt::DirectConnection);
}

ZpToolBar::~ZpToolBar()
{
    // Only the lists are emptied; the buttons and actions belong to the bar through Qt.
    actions.clear();
    buttons.clear();
}

QList<QPushButton*> ZpToolBar::toolButtons() const
{
    // The bar's own buttons, in the order they were added.
    QList<QPushButton*> list;
    for (ZpToolButton* button : buttons)
        list.append(button);
    return list;
}

QAction* ZpToolBar::addButton(const QString& name, const QString& friendlyName)
{
    auto* button = new ZpToolButton(name, friendlyName, interface, this);
    if (mainWindow)
        button->installEventFilter(mainWindow);
    // The bar takes ownership of the button here, which is why the button's constructor can ignore
    // its parent argument.
    QAction* action = addWidget(button);
    action->setToolTip(friendlyName);
    action->setObjectName(name);
    connect(button, &QPushButton::clicked, this, &ZpToolBar::slotToolButtonClicked, Qt::DirectConnection);
    // Both lists grow together, so one position means the same tool in each, and it is the index
    // selectTool(int) expects.
    buttons.push_back(button);
    actions.push_back(action);
    return action;
}

void ZpToolBar::setToolTip(const QString& name, const QString& friendlyName, const QString& shortcutText)
{
    // For example "Move" with shortcut "W" gives "Move" and, on a second line, "( W )".
    const QString tip = shortcutText.isEmpty()
                            ? friendlyName
                            : friendlyName + QStringLiteral("\n( ") + shortcutText + QStringLiteral(" )");
    for (QPushButton* button : toolButtons())
        if (button->objectName() == name)
            button->setToolTip(tip);
}

bool ZpToolBar::selectTool(const QString& name)
{
    return selectButtons([&](int, const QPushButton* button) { return button->objectName() == name; });
}

bool ZpToolBar::selectTool(int index)
{
    return selectButtons([&](int i, const QPushButton*) { return i == index; });
}

bool ZpToolBar::selectButtons(const std::function<bool(int index, const QPushButton* button)>& chosen)
{
    // Runs over every button, so a name or index that matches none unchecks them all and returns
    // false. Unlike a click, choosing the tool that is already checked announces it again.
    const QList<QPushButton*> list = toolButtons();
    bool found = false;
    for (int i = 0; i < list.size(); ++i) {
        QPushButton* button = list[i];
        auto* toolButton = qobject_cast<ZpToolButton*>(button);
        if (chosen(i, button)) {
            // Setting the state by code does not emit clicked, so slotToolButtonClicked does not
            // run and the tool is announced once, by the line below.
            button->setChecked(true);
            emit signalToolSelected(button->objectName());
            found = true;
            if (toolButton)
                toolButton->slotToggled(true);
        } else {
            button->setChecked(false);
            if (toolButton)
                toolButton->slotToggled(false);
        }
    }
    updateGeometry();
    if (interface) {
        interface->setViewportFocus();
        interface->updateToolCursor();
    }
    return found;
}

void ZpToolBar::slotToolButtonClicked()
{
    // Qt knows the sender only while a signal is being delivered, so a plain call of this method
    // does nothing.
    auto* sender = qobject_cast<QPushButton*>(QObject::sender());
    if (!sender)
        return;
    const QString name = sender->objectName();
    for (QPushButton* button : toolButtons()) {
        auto* toolButton = qobject_cast<ZpToolButton*>(button);
        // For the clicked button this is already the state after the click's own toggle: a click on the
        // active tool's button unchecks it, and it only comes back checked without a new selection.
        const bool wasChecked = button->isChecked();
        if (button->objectName() == name) {
            button->setChecked(true);
            if (wasChecked)
                emit signalToolSelected(name);
            if (toolButton)
                toolButton->slotToggled(true);
        } else {
            button->setChecked(false);
            if (toolButton)
                toolButton->slotToggled(false);
        }
        // Painted with the next frame, all buttons together (see ZpShelfButton::resetIcon).
        button->update();
    }
    if (interface) {
        interface->focusMainWindow();
        interface->updateToolCursor();
    }
    updateGeometry();
    update();
    if (interface)
        interface->refresh();
}

void ZpToolBar::enterEvent(QEvent* event)
{
    // The helper is hidden while the pointer is over the bar and returns in leaveEvent, after the
    // tool cursor has been restored.
    if (interface)
        interface->showHelper(false);
    QToolBar::enterEvent(event);
}

void ZpToolBar::leaveEvent(QEvent* event)
{
    if (interface) {
        interface->updateToolCursor();
        interface->showHelper(true);
    }
    QToolBar::leaveEvent(event);
}
