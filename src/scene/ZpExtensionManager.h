// ZpExtensionManager: creates the module and the tools and routes commands, input and scene events to
// them. This is the subset the main window, the interface and the framework rely on (module and tool
// lists, tool activation on the selected object, event and undo hand-out); the scene's work fills in
// the rest (creating the module and the fifteen tools, the object features, input routing).
#pragma once

#include "app/ZpEvent.h"

#include <QList>
#include <QObject>

class QKeyEvent;
class ZpConnection;
class ZpModule;
class ZpObject;
class ZpTool;
class ZpToolBar;

class ZpExtensionManager : public QObject
{
    Q_OBJECT
public:
    ZpExtensionManager(ZpConnection* connection, QObject* parent);
    // Tells every tool and module that it is unloaded.
    ~ZpExtensionManager() override;

    ZpConnection* connection = nullptr;
    QList<ZpModule*> modules;
    QList<ZpTool*> tools;
    ZpTool* activeTool = nullptr;
    ZpToolBar* toolBar = nullptr;

    void onAction(const QString& name);
    void processEvent(const ZpEvent& event);
    void onStoreUndo();
    // Appends a module made with this manager as parent and calls its onLoad.
    void addModule(ZpModule* module);
    // Appends a tool made with this manager as parent and calls its onLoad.
    void addTool(ZpTool* tool);
    // Deactivates the active tool, then activates the named one on the selected object when it is
    // compatible; true when a tool is active afterwards.
    bool selectTool(const QString& name);
    void selectNoTool();
    void reactivateSelectedTool();
    ZpTool* getTool(const QString& name) const;
    void onAddObject(ZpObject* object);
    void onSelectObject(ZpObject* object);
    void keyPressEvent(QKeyEvent* event);
    void keyReleaseEvent(QKeyEvent* event);

signals:
    void signalObjectAdded(unsigned long id);
};
