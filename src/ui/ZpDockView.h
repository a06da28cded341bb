// ZpDockView: base of every dock panel (left or right dock area, movable and floatable, not closable).
// Carries "isZpDockWidget" = true so that the main window tells panels from shelves, and installs the
// main window as event filter of itself and its children. Panels override the on... hooks.
// This is the frame only; the panels' control binding is added by the dock views' own work.
#pragma once

#include <QDockWidget>

class QMainWindow;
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
    Qt::DockWidgetArea area = Qt::RightDockWidgetArea;
    bool contracted = false;
    ZpProperties* properties = nullptr;

    void setEventFilters();
    // Announces a floating change that has already happened (the main window calls it).
    void setFloating(bool floating);
    void setKeepVisibleInFullscreen(bool keep);
    // Repaints the panel and every child widget, then onUpdateView().
    void updateView();
    void setBool(const QString& name, bool value);

    virtual void onPreference(const QString& name) { Q_UNUSED(name); }
    virtual void onFloating(bool floating) { Q_UNUSED(floating); }
    virtual void onShowView(bool show) { Q_UNUSED(show); }
    virtual void onUpdateView() {}

signals:
    void signalSetFloating(bool floating);
    void signalClickMenu(QString menuItemName, bool checked);

public slots:
    void slotSetFloating(bool floating);
    void slotOnPreferenceChanged(const QString& preferenceName);
    void slotDockLocationChanged(Qt::DockWidgetArea newArea);
};

// A panel whose content is still a short note; the panels' own work replaces the content.
class ZpPlaceholderDockView : public ZpDockView
{
    Q_OBJECT
public:
    ZpPlaceholderDockView(const QString& title, const QString& objectName, QMainWindow* mainWindow,
                          ZpPreferences* preferences, Qt::DockWidgetArea area, const QString& note);
};
