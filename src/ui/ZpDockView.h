// ZpDockView: base of every dock panel (left or right dock area, movable and floatable, not closable),
// with its own title bar (ZpDockViewTitleBar: title with an extra text, hide, roll-up of floating panels).
// Carries "isZpDockWidget" = true so that the main window tells panels from shelves, and installs the
// main window as event filter of itself and its children. Panels override the on... hooks.
#pragma once

#include <QDockWidget>

class QMainWindow;
class QScrollArea;
class ZpDockViewTitleBar;
class ZpPreferences;
class ZpProperties;

class ZpDockView : public QDockWidget
{
    Q_OBJECT
public:
    ZpDockView(const QString& title, const QString& objectName, QMainWindow* mainWindow,
               ZpPreferences* preferences, Qt::DockWidgetArea area);
    ~ZpDockView() override;

    ZpPreferences* preferences = nullptr;
    QMainWindow* mainWindow = nullptr;
    // Not set by the base: a panel that wraps its content in a scroll area keeps it here.
    QScrollArea* scrollArea = nullptr;
    Qt::DockWidgetArea area = Qt::RightDockWidgetArea;
    // A child widget, deleted with the panel.
    ZpDockViewTitleBar* titleBar = nullptr;
    // True after the title bar's contract, false after its expand.
    bool contracted = false;
    ZpProperties* properties = nullptr;

    void setEventFilters();
    // Announces a floating change that has already happened (the main window calls it).
    void setFloating(bool floating);
    void setKeepVisibleInFullscreen(bool keep);
    // Repaints the panel and every child widget, then onUpdateView().
    void updateView();
    void setBool(const QString& name, bool value);
    // The title followed by " (extra) ", and back to the plain title.
    void setTitleExtra(const QString& extra);
    void resetTitle();

    virtual void onPreference(const QString& name) { Q_UNUSED(name); }
    virtual void onFloating(bool floating) { Q_UNUSED(floating); }
    virtual void onShowView(bool show) { Q_UNUSED(show); }
    virtual void onUpdateView() {}
    // The title bar's expand and contract, each called first with `before` true (before the window's
    // animation starts), then with false.
    virtual void onExpand(bool before) { Q_UNUSED(before); }
    virtual void onContract(bool before) { Q_UNUSED(before); }

signals:
    void signalSetFloating(bool floating);
    void signalClickMenu(QString menuItemName, bool checked);

public slots:
    void slotClickMenu(QString menuItemName, bool checked);
    void slotSetFloating(bool floating);
    void slotOnPreferenceChanged(const QString& preferenceName);
    void slotDockLocationChanged(Qt::DockWidgetArea newArea);
    void slotExpandClicked(bool before);
    void slotContractClicked(bool before);

protected:
    void enterEvent(QEvent* event) override;
};

// A panel whose content is still a short note; the panels' own work replaces the content.
class ZpPlaceholderDockView : public ZpDockView
{
    Q_OBJECT
public:
    ZpPlaceholderDockView(const QString& title, const QString& objectName, QMainWindow* mainWindow,
                          ZpPreferences* preferences, Qt::DockWidgetArea area, const QString& note);
};
