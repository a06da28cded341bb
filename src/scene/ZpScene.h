// ZpScene: the one scene (object registry, selection, reference meshes, scene files, backup). This is
// the start-up subset the main window and the interface rely on; the scene's own work fills it in.
#pragma once

#include "app/ZpEvent.h"
#include "scene/ZpGeometryTypes.h"
#include "scene/ZpGlFunctions.h"

#include <QColor>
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

class ZpScene : public QObject, public ZpGlFunctions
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
    // Display preferences read by the cameras and the viewport.
    QColor gridColor;
    QColor darkGridColor;
    bool darkMode = false;
    bool gradientMode = true;
    // True: the view turns about the central object's centre; false: about the camera's own pivot.
    bool pivotAtCentralObject = true;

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
    // Makes no GLSL program current; objects and tools call it after drawing with a shader.
    void unBind();
    // The central object's world centre and scale, which the view transform applies; false when there is
    // no central object to frame.
    bool getCentralObjectFrame(Vec3& centre, float& scale) const;

private:
    bool initialised = false;
};
