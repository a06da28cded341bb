// ZpExtensionManager: creates and owns the application module and the fifteen tools, attaches the features
// of each object kind to every object added to the scene, keeps the active tool following the selected
// object (the tool last used on it when it is compatible, else the first compatible one), offers only
// the compatible tools in the tool bar, hands commands to the module, and forwards scene events, view
// changes and undo notifications to the module, the objects and the tools. Mouse and key input reach
// the selected object and the active tool through it as well.
#pragma once

#include "app/ZpEvent.h"

#include <QList>
#include <QObject>

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;
class ZpConnection;
class ZpInterface;
class ZpModule;
class ZpObject;
class ZpPreferences;
class ZpScene;
class ZpTool;
class ZpToolBar;

class ZpExtensionManager : public QObject
{
    Q_OBJECT
public:
    ZpExtensionManager(ZpConnection* connection, QObject* parent);
    // Tells every module, then every tool, that it is unloaded; the module and the tools die with it.
    ~ZpExtensionManager() override;

    ZpConnection* connection = nullptr;
    ZpScene* scene = nullptr;
    ZpInterface* interface = nullptr;
    ZpPreferences* preferences = nullptr;
    // Given by the main window once the tool bar exists.
    ZpToolBar* toolBar = nullptr;
    QList<ZpModule*> modules;
    // Registration order, which is also the tool bar's button order.
    QList<ZpTool*> tools;
    ZpTool* activeTool = nullptr;

    // Run once, by the scene's initialisation, modules first.
    void initModules();
    void initTools();
    // Appends a module made with this manager as parent and calls its onLoad.
    void addModule(ZpModule* module);
    // Appends a tool made with this manager as parent, gives it its tool-bar button and calls its onLoad.
    void addTool(ZpTool* tool);
    // The first tool of that exact name, or null.
    ZpTool* getTool(const QString& name) const;
    void updateToolsToolTips();

    // Every module is offered the command; "Error: command ... not found!" when none takes it.
    void onAction(const QString& command);
    // Attaches the object's features (by its class), tells the modules and emits signalObjectAdded.
    void onAddObject(ZpObject* object);
    // Re-chooses the active tool and the offered tools for the new selection (null: none).
    void onSelectObject(ZpObject* object);
    // Forgets the active tool without deactivating it (the scene is about to go).
    void onNewScene();
    // Selects a tool compatible with the selected object through the tool bar; false otherwise.
    bool selectTool(const QString& name);
    void selectNoTool();
    void refreshActiveTool();
    void reactivateSelectedTool();
    void setPicking(bool picking);
    void processEvent(const ZpEvent& event);
    void onViewTransformed();
    void onApplicationReady();
    void onStoreUndo();

    // --- input (ZpExtensionManagerInput.cpp): the selected object first, then the active tool ---------------
    void mousePressEvent(QMouseEvent* event);
    void mouseReleaseEvent(QMouseEvent* event);
    void mouseDoubleClickEvent(QMouseEvent* event);
    void mouseMoveEvent(QMouseEvent* event);
    void wheelEvent(QWheelEvent* event);
    void keyPressEvent(QKeyEvent* event);
    void keyReleaseEvent(QKeyEvent* event);

signals:
    void signalObjectAdded(unsigned long id);

public slots:
    void slotToolSelected(const QString& name);

private:
    ZpObject* selectedObject() const;
    // The active tool whose target is visible and not hidden behind a feature's preview; null otherwise.
    ZpTool* actingTool() const;
};
