// ZpScene: the one scene (object registry, selection, reference meshes, scene files, backup). This is
// the start-up subset the main window and the interface rely on, with the object registry, selection
// and central object that objects and their undo commands use; the scene's own work fills it in.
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
struct ZpObjectSelectionData;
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
    // While set, selection requests change nothing.
    bool selectionBlocked = false;
    // True while an object pick is in progress (keys then do not reach the tools).
    bool picking = false;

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
    // A file dropped on the window.
    void fileDropped(const QString& path);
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

    // --- object registry: objects are found by id (ids start at 1 and are never 0) ---------------------
    unsigned long generateId() const;
    void addObject(ZpObject* object, unsigned long id);
    // Logs a warning and gives null when no object has the id.
    ZpObject* getObject(unsigned long id);
    // Deletes the object of that id (after its onDeleteObject); `keepBlocked` leaves views, events and
    // refresh blocked for a caller that deletes several objects.
    void deleteObject(unsigned long id, bool keepBlocked = false);

    // --- selection and central object -----------------------------------------------------------------------
    void selectObject(ZpObject* object);
    void selectObject(unsigned long id);
    // Re-applies a snapshot: the object of its id takes its selection data; a snapshot of a missing
    // object (or of none) changes no selection and leaves no tool active.
    void selectObject(ZpObjectSelectionData* snapshot);
    // A new snapshot of the selection, owned by the caller.
    ZpObjectSelectionData* getSelectionData();
    void getSelectionData(ZpObjectSelectionData& snapshot);
    void setCentralObject(ZpObject* object);

    // A length in display units (thousandths of one with the flag) in the central object's units, and back.
    float toWorld(float length, bool thousandths) const;
    float fromWorld(float length, bool thousandths) const;

private:
    bool initialised = false;
};
