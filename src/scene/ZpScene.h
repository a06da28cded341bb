// ZpScene: the one scene (object registry, selection, reference meshes, scene files, backup). This is
// the start-up subset the main window and the interface rely on; the scene's own work fills it in.
#pragma once

#include "app/ZpEvent.h"

#include <QObject>
#include <QString>

#include <vector>

class ZpBakeView;
class ZpCamera;
class ZpConnection;
class ZpExtensionManager;
class ZpInspectorView;
class ZpInterface;
class ZpMesh;
class ZpObject;
class ZpPreferences;
class ZpReferenceMesh;
class ZpSceneView;
class ZpToolBar;
class ZpToolOptionsView;
class ZpViewport;

class ZpScene : public QObject
{
    Q_OBJECT
public:
    ZpScene(ZpInterface* interface, ZpPreferences* preferences, QObject* parent);
    ~ZpScene() override;

    ZpInterface* interface = nullptr;
    ZpPreferences* preferences = nullptr;
    QString fileName = QStringLiteral("untitled");
    bool saved = false;
    bool untitled = true;
    ZpConnection* connection = nullptr;
    ZpViewport* viewport = nullptr;
    ZpToolBar* toolBar = nullptr;
    ZpExtensionManager* extensionManager = nullptr;
    ZpInspectorView* inspectorView = nullptr;
    ZpBakeView* bakeView = nullptr;
    ZpSceneView* sceneView = nullptr;
    ZpToolOptionsView* toolOptionsView = nullptr;
    std::vector<ZpReferenceMesh*> referenceMeshes;
    ZpReferenceMesh* activeReferenceMesh = nullptr;
    ZpObject* centralObject = nullptr;
    ZpMesh* selectedMesh = nullptr;
    ZpCamera* activeCamera = nullptr;
    std::vector<ZpObject*> objects;
    ZpObject* selectedObject = nullptr;

    // One-time initialisation once the OpenGL context exists; logs "Zephran ready".
    void init();
    void initPreferences();
    void clear();
    void updateTitle();
    void notifyHistoryChange();
    void processEvent(const ZpEvent& event);
    void backupScene();
    bool loadBackup(const QString& path);
    void loadFile(const QString& path);
    ZpReferenceMesh* loadReferenceMesh(const QString& path);
    ZpMesh* loadMesh(const QString& path, bool select = true);
    void escapePressed();
    void enterPressed();
    void updateCursor();

private:
    bool initialised = false;
};
