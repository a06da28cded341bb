// ZpToolBar: the column of tool buttons floating over the viewport through which the user picks the active
// tool; one checkable ZpToolButton per tool, at most one checked. Selection travels both ways: a click
// emits signalToolSelected to the extension manager, which activates the tool; a selection made elsewhere
// (a shortcut, the selected object changing, a tool handing over) comes back through selectTool, which
// checks the button and emits the same signal.
#pragma once

#include <QIcon>
#include <QPushButton>
#include <QToolBar>

#include <functional>
#include <vector>

class QAction;
class QMainWindow;
class ZpInterface;

class ZpToolButton : public QPushButton
{
    Q_OBJECT
public:
    // Icons come from "tools/<name in lower case>/icon.png" and "icon_h.png"; a missing file gives an
    // empty icon. The object name is the tool name as given.
    ZpToolButton(const QString& name, const QString& friendlyName, ZpInterface* interface, QObject* parent);

    ZpInterface* interface = nullptr;
    QIcon icon;
    // Shown while hovered and while checked.
    QIcon hoverIcon;

public slots:
    void slotToggled(bool checked);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

class ZpToolBar : public QToolBar
{
    Q_OBJECT
public:
    ZpToolBar(const QString& title, ZpInterface* interface, QWidget* viewport, QObject* extensionManager,
              QMainWindow* mainWindow);
    ~ZpToolBar() override;

    ZpInterface* interface = nullptr;
    QObject* extensionManager = nullptr;
    QMainWindow* mainWindow = nullptr;
    std::vector<QAction*> actions;
    std::vector<ZpToolButton*> buttons;

    // Adds the button of a tool; the extension manager keeps the returned action in the tool.
    QAction* addButton(const QString& name, const QString& friendlyName);
    // The friendly name, and on a second line "( key )" when the tool has a key.
    void setToolTip(const QString& name, const QString& friendlyName, const QString& shortcutText);
    // Checks the named button (and emits signalToolSelected) and unchecks the others; false when no
    // button has the name.
    bool selectTool(const QString& name);
    bool selectTool(int index);

signals:
    void signalToolSelected(const QString& toolName);

public slots:
    void slotToolButtonClicked();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QList<QPushButton*> toolButtons() const;
    // Checks the buttons `chosen` picks, emitting signalToolSelected for each, and unchecks the rest.
    bool selectButtons(const std::function<bool(int index, const QPushButton* button)>& chosen);
};
