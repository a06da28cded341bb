// ZpExtensionManager: creates the module and the tools and routes commands, input and scene events to
// them. This is the start-up subset the main window and the interface rely on.
#pragma once

#include "app/ZpEvent.h"

#include <QList>
#include <QObject>

class QKeyEvent;
class ZpConnection;
class ZpModule;
class ZpTool;
class ZpToolBar;

class ZpExtensionManager : public QObject
{
    Q_OBJECT
public:
    ZpExtensionManager(ZpConnection* connection, QObject* parent);
    ~ZpExtensionManager() override;

    ZpConnection* connection = nullptr;
    QList<ZpModule*> modules;
    QList<ZpTool*> tools;
    ZpTool* activeTool = nullptr;
    ZpToolBar* toolBar = nullptr;

    void onAction(const QString& name);
    void processEvent(const ZpEvent& event);
    void onStoreUndo();
    void selectTool(const QString& name);
    void reactivateSelectedTool();
    ZpTool* getTool(const QString& name) const;
    void keyPressEvent(QKeyEvent* event);
    void keyReleaseEvent(QKeyEvent* event);

signals:
    void signalObjectAdded(unsigned long id);
};
