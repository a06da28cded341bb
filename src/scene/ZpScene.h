// ZpScene: the one scene of the application. It owns every scene object (cameras, reference meshes,
// retopology meshes) and finds them by id; keeps the selection, the active reference mesh and the
// central object; holds the seven cameras, the fourteen GLSL programs, the display preferences, the
// symmetry planes, the guide-line sketch, the cursor ray's state and the scene-file element readers.
//
// Life: built by the main window (built-in symmetry planes, the sketch); `init` runs once the OpenGL
// context exists (shaders, cameras, the module and the tools, the plane texture, the readers, "Zephran
// ready"); a later context (the view moved to another window) only re-creates the GL resources.
// `newScene` returns to the state after init; `clear` empties everything at shut-down.
//
// Objects (ZpSceneObjects.cpp): ids are unique and never 0; deleting or destroying an object removes it
// from every list and clears every pointer that named it.
// Symmetry (ZpSceneSymmetry.cpp): planes with undo, mirroring, zero snap and the plane's drawing.
#pragma once

#include "app/ZpEvent.h"
#include "kernel/ZpEigenFwd.h"
#include "objects/mesh/records/ZpMeshRecords.h"
#include "scene/ZpGeometryTypes.h"
#include "scene/ZpGlFunctions.h"
#include "scene/ZpRayTraceIntersectInfo.h"
#include "scene/ZpShader.h"
#include "sketch/ZpSketchSceneQueries.h"

#include <QColor>
#include <QList>
#include <QMatrix4x4>
#include <QPoint>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class ZpBakeView;
class ZpBVH;
struct ZpBVHPlaneIntersectData;
struct ZpRay;
class ZpManipulator;
class ZpCamera;
class ZpConnection;
class ZpExtensionManager;
class ZpInspectorView;
class ZpInterface;
class ZpMesh;
class ZpObject;
struct ZpObjectSelectionData;
class ZpPointCloud;
class ZpPreferences;
class ZpReferenceMesh;
class ZpSceneBackupWriter;
struct ZpSceneDeferredWrites;
class ZpSceneElementReader;
class ZpSceneView;
class ZpSketch;
struct ZpSymmetryPlane;
class ZpTexture;
class ZpToolBar;
class ZpToolOptionsView;
class ZpViewport;
namespace tinyxml2 {
class XMLDocument;
class XMLElement;
} // namespace tinyxml2

class ZpScene : public QObject, public ZpGlFunctions, public ZpSketchSceneQueries
{
    Q_OBJECT
public:
    ZpScene(ZpInterface* interface, ZpPreferences* preferences, QObject* parent);
    // Deletes the plane texture and the planes; the objects are gone already (clear).
    ~ZpScene() override;

    ZpInterface* interface = nullptr;
    ZpPreferences* preferences = nullptr;
    QString fileName = QStringLiteral("untitled");
    bool yUp = true;
    // No unsaved changes; the title shows "*" while false.
    bool saved = false;
    // Never saved or loaded under a name of its own.
    bool untitled = true;
    // Owned (children of the scene), in registration order.
    std::vector<ZpSceneElementReader*> sceneReaders;
    // Set by the main window right after it creates each of them.
    ZpConnection* connection = nullptr;
    ZpViewport* viewport = nullptr;
    ZpToolBar* toolBar = nullptr;
    ZpExtensionManager* extensionManager = nullptr;
    ZpInspectorView* inspectorView = nullptr;
    ZpBakeView* bakeView = nullptr;
    ZpSceneView* sceneView = nullptr;
    ZpToolOptionsView* toolOptionsView = nullptr;
    // Load order; each is also in `objects`.
    std::vector<ZpReferenceMesh*> referenceMeshes;
    ZpReferenceMesh* activeReferenceMesh = nullptr;
    ZpObject* centralObject = nullptr;
    // The retopology mesh last seen selected.
    ZpMesh* selectedMesh = nullptr;
    // perspective, front, back, left, right, top, bottom; each is also in `objects`.
    QList<ZpCamera*> cameras;
    ZpCamera* activeCamera = nullptr;
    // Every scene object, owned, in insertion order (the cameras first).
    std::vector<ZpObject*> objects;
    ZpObject* selectedObject = nullptr;
    // The guide-line sketch; a child of the scene.
    ZpSketch* sketch = nullptr;

    ZpShader referenceMeshShader;
    ZpShader referenceMeshFlatShader;
    ZpShader contourShader;
    ZpShader alphaShader;
    ZpShader wireframeShader;
    ZpShader normalsShader;
    ZpShader meshShader;
    ZpShader alphaMeshShader;
    ZpShader basicShader;
    ZpShader basicSpecularShader;
    ZpShader basicFlatShader;
    ZpShader basicFlatSpecularShader;
    ZpShader symPlaneShader;
    ZpShader flatShader;
    // Owned; kept (unloaded) when its file cannot be read.
    ZpTexture* symmetryPlaneTexture = nullptr;

    // --- display preferences (initPreferences) ---------------------------------------------------------
    float highlightPointSize = 0.0f;
    float highlightLineWidth = 0.0f;
    // Written by the viewport.
    int viewportWidth = 0;
    int viewportHeight = 0;
    bool seeThrough = false;
    bool wireframe = false;
    bool alphaRender = false;
    bool smoothShade = false;
    bool wireframeMesh = false;
    float screenSelectPointSize = 0.0f;
    QColor meshColor;
    QColor alphaMeshColor;
    QColor meshSpecularColor;
    QColor highlightColor;
    QColor gridColor;
    QColor darkGridColor;
    QColor backgroundGradColor1;
    QColor backgroundGradColor2;
    QColor darkBackgroundGradColor1;
    QColor darkBackgroundGradColor2;
    bool darkMode = false;
    bool gradientMode = true;

    // --- symmetry --------------------------------------------------------------------------------------
    // Owned, in order; names are unique.
    std::vector<ZpSymmetryPlane*> symmetryPlanes;
    // Owned copies taken before an edit (createSymmetryUndoSnapshot).
    std::vector<ZpSymmetryPlane*> symmetryPlanesSnapshot;
    // One of `symmetryPlanes`, or null.
    ZpSymmetryPlane* activeSymmetryPlane = nullptr;
    bool symmetry = false;
    // The symmetry options dock is showing (the planes are drawn only then).
    bool symmetryViewShown = false;
    // Thousandths of the display size.
    float symmetryTolerance = 0.0f;
    float symmetryZeroSnap = 0.0f;
    // The last getSymmetryPosition made with an active plane.
    bool mirrorSnapped = false;
    float mirrorSnapWeight = 0.0f;
    Vec3 mirrorSource;
    Vec3 mirrorTarget;
    float snapDistance = 0.0f;

    // --- the cursor ray, written by the viewport on every mouse move ---------------------------------
    Vec3 cursorRayDirection;
    Vec3 cursorRayOrigin;
    Vec3 mirroredCursorRayDirection;
    Vec3 mirroredCursorRayOrigin;
    Vec3 cursorHitPosition;
    Vec3 cursorHitNormal;
    Vec3 mirroredCursorHitPosition;
    Vec3 mirroredCursorHitNormal;
    float cursorHitX = 0.0f;
    float cursorHitY = 0.0f;
    float cursorHitDistance = 0.0f;
    ZpRayTraceIntersectInfo cursorHit;
    bool cursorHitValid = false;
    // The next reference pick is skipped once.
    bool skipPickReference = false;
    // True: the view turns about the central object's centre; false: about the camera's own pivot.
    bool pivotAtCentralObject = true;
    // While set (turntable frames) the view draws the scene alone: no tool overlays, brush, pivot point or
    // mirror-snap line.
    bool modelOnly = false;
    // True while an object pick is in progress (keys then do not reach the tools).
    bool picking = false;

    // --- life ------------------------------------------------------------------------------------------
    // Called by the viewport at every OpenGL initialisation, after it stored the view size.
    void init();
    // Re-reads every display preference, then refreshes the view.
    void initPreferences();
    void initShaders();
    void initCameras();
    void initSceneReaders();
    // Force false asks before discarding an unsaved scene that holds a reference mesh.
    void newScene(bool force);
    void clear();
    void updateTitle();
    void notifyHistoryChange();
    // Makes no GLSL program current; objects and tools call it after drawing with a shader.
    void unBind();
    void resetMouse();
    void updateCursor();
    void refreshActiveTool();
    bool isInitialised() const { return initialised; }

    // --- scene files and crash recovery (ZpSceneCommands.cpp) --------------------------------------------
    // Asks for a file when the scene has none (or `saveAs`); true when the file was written.
    bool saveScene(bool saveAs);
    // Writes the scene as a whole (the previous file stays intact on failure). Silent: no progress, log
    // lines or alerts (the backup).
    bool writeScene(const QString& path, bool silent);
    // Asks for a scene file and loads it in place of the current scene.
    bool loadScene();
    bool loadScene(const QString& path);
    // Reads a scene file into the (cleared) scene; false, after its message, when it could not.
    bool readScene(const QString& path);
    // Hands one element to the first reader registered for its name; false without one.
    bool readSceneElement(tinyxml2::XMLElement* element);
    // While the scene has a file and unsaved changes: writes its backup and names it in "recovery.dat". A scene
    // whose meshes hold backupInBackgroundFrom records or more is finished on the backup writer's thread.
    void backupScene();
    size_t backupInBackgroundFrom = 4096;
    // Returns once every backup asked for is on disk.
    void waitForBackup();
    // Backups written so far.
    size_t backupsWritten() const;
    // Restores a backup after a crash: the scene comes back untitled and unsaved.
    bool loadBackup(const QString& path);
    // Keeps unsaved work for the next start when the program must end without asking (a termination
    // request): the backup is written (beside the scene file, or "untitled.zps.bak" in the data folder
    // for a scene never saved) and "recovery.dat" names it. False, after a log line, when either failed.
    bool keepForRecovery();
    // The backup file of a scene file.
    static QString backupFilePath(const QString& sceneFile);
    // The whole scene as a document, objects leaving the children of costly elements to `later` (printed with
    // the document by zpWriteSceneDocument).
    void buildSceneDocument(tinyxml2::XMLDocument& document, bool report, ZpSceneDeferredWrites& later);
    // --- loading references and meshes (ZpSceneLoading.cpp) ----------------------------------------------
    // Opens a file by its extension (command line, recent files): a scene, or a reference mesh.
    void loadFile(const QString& path);
    // A file dropped on the window: scenes open, OBJ and native references load as an undo step.
    void fileDropped(const QString& path);
    // A file of a kind nothing opens: logged and shown with its name.
    void refuseUnknownFile(const QString& path);
    // Loads a reference, selects it and makes it the active and central one; null when it failed.
    ZpReferenceMesh* loadReferenceMesh(const QString& path);
    // Loads and registers a reference under the id (0: a new one); null when it failed.
    ZpReferenceMesh* loadReferenceMesh(const QString& name, const QString& path, unsigned long id);
    // Loads the points of a file as a point cloud under a new id; null when none could be read.
    ZpPointCloud* loadPointCloud(const QString& name, const QString& path);
    // Reads the reference's file again, or another file, into the same object: its id, meshes and
    // panels stay; false when the file could not be read (the reference is then empty).
    bool reloadReferenceMesh(ZpReferenceMesh* mesh);
    bool replaceReferenceMesh(ZpReferenceMesh* mesh, const QString& path);
    // A new editable mesh in the group of the reference (the active one for null); null without one.
    ZpMesh* createMesh(const QString& name, ZpReferenceMesh* reference, unsigned long id, unsigned int groupIndex,
                       int position);
    // Loads a mesh file under the active reference, into its first selected group, named after the file;
    // with `select` it is selected afterwards. Null without an active reference or when the file failed.
    ZpMesh* loadMesh(const QString& path, bool select = true);
    // Loads a mesh file under the reference (the active one for null) and registers it under the id (0: a
    // new one); `position` receives its index in the reference's mesh list. Null when it failed: the mesh
    // made for it is deleted again.
    ZpMesh* loadMesh(const QString& path, const QString& name, ZpReferenceMesh* reference, unsigned long id,
                     unsigned int groupIndex, int& position);
    // Moves a mesh to another reference and group.
    void relocMesh(unsigned long meshId, unsigned long referenceId, unsigned int groupIndex);

    // --- objects (ZpSceneObjects.cpp) --------------------------------------------------------------------
    // 1 + the largest id present (1 for an empty scene); never 0 and never an id in use.
    unsigned long generateId() const;
    // Id 0 lets the scene choose one. An id another object already has is not reused: the object gets a
    // new one (logged), so that lookups by id stay unambiguous.
    void addObject(ZpObject* object, unsigned long id);
    // Logs a warning and gives null when no object has the id.
    ZpObject* getObject(unsigned long id);
    // Removes and destroys the object of that id, after its own onDeleteObject. `keepBlocked` leaves
    // views, events and refresh blocked for a caller that deletes several objects.
    void deleteObject(unsigned long id, bool keepBlocked = false);
    // Takes the object out of every list and pointer of the scene; every object's destructor calls it,
    // so that an object deleted by its owner (a reference deleting its meshes) leaves nothing behind.
    void forgetObject(ZpObject* object);
    void processEvent(const ZpEvent& event);

    void selectObject(ZpObject* object);
    void selectObject(unsigned long id);
    // Re-applies a snapshot through the object's processSelectData; a snapshot of an object that is gone
    // changes no selection and leaves no tool active.
    void selectObject(ZpObjectSelectionData* snapshot);
    // A new snapshot of the selection, owned by the caller.
    ZpObjectSelectionData* getSelectionData();
    void getSelectionData(ZpObjectSelectionData& snapshot);
    ZpMesh* getSelectedMesh();
    void setActiveReferenceMesh(ZpReferenceMesh* mesh, bool active);
    void selectReferenceMesh(ZpReferenceMesh* mesh);
    void selectReferenceMeshGroup(ZpReferenceMesh* mesh, unsigned int groupIndex);
    void setCentralObject(ZpObject* object);
    // The central object's world centre and scale, which the view transform applies; false when there is
    // no central object to frame.
    bool getCentralObjectFrame(Vec3& centre, float& scale) const;
    void centerSelection();
    void frameAll();
    // A newly opened file: every camera, the fixed views too, holds the central object whole with a margin.
    void frameAllCameras();
    // F: the point under the cursor, else the selection's centre, else everything.
    void frameSelection();
    // The pivot on the point, the eye at a working distance from it (kFramePointShare of the whole view's).
    void framePoint(const Vec3& point);
    static constexpr float kFramePointShare = 1.f / 3.f;
    // Control+Shift release in the view: selects the reference (with Alt, its group) under the cursor.
    void pickReference();
    void setSkipPickReference(bool skip) { skipPickReference = skip; }
    void escapePressed();
    void enterPressed();

    // A length in display units (thousandths of one with the flag) in the central object's units, and back.
    float toWorld(float length, bool thousandths) const override;
    float fromWorld(float length, bool thousandths) const;

    // --- view maths (ZpSceneViewMath.cpp) -----------------------------------------------------------------
    // Window positions have y pointing down unless a function says otherwise.
    // Logs "Select camera" and the name; a name no camera has changes nothing.
    void setActiveCamera(const QString& name);
    // The ray through the window pixel from the eye (perspective) or from the view plane (orthographic),
    // with a unit direction, in scene coordinates: exactly the inverse of what the frame draws. Without an
    // active camera the outputs stay untouched.
    void calcViewRay(int x, int y, Vec3& origin, Vec3& direction);
    // The same through a point between pixel centres (y down), for rays cast from computed window positions.
    void calcSubPixelViewRay(double x, double y, Vec3& origin, Vec3& direction);
    void calcViewRay(int x, int y, ZpRay& ray);
    ZpRay calcViewRay(int x, int y) override;
    // The plane through the view rays of two window points given with y up.
    void calcViewPlane(int x1, int y1, int x2, int y2, Vec3& point, Vec3& normal) override;
    // Where the view ray through p meets the plane; false (out untouched) when it runs parallel to it.
    bool projectVecOnCamPlane(QPoint p, Vec3 normal, Vec3 point, Vec3& out);
    int invertY(int y) const override { return viewportHeight - y; }
    // The viewport's handle pick at a window point given with y down; 0xFFFFFFFF without a viewport.
    unsigned manipulatorPick(ZpManipulator* manipulator, unsigned x, unsigned y, unsigned size);
    // Read from the model-view loaded in GL (the active camera's with the view transform without a context).
    void getCameraPosAndUp(Vec3& position, Vec3& up);
    Vec3 getCameraDir() override;
    void getScreenSpace(float* matrix);
    // Window x, window y (down) and depth of a scene point; depth -1 outside the depth range. Clamping keeps
    // the position on the window's pixels.
    Vec3 projectOnScreen(const Vec3& p, bool makeCurrent, bool clamp) override;
    float screenDistance(const Vec3& a, const Vec3& b, bool makeCurrent);
    // The rectangle (x, y, width, height) of the last projection.
    void getViewportMatrix(int* rect);
    void makeCurrent();
    // The active camera's projection and its model-view followed by the view transform, for a view of
    // viewportWidth x viewportHeight pixels; false without an active camera.
    bool getViewMatrices(QMatrix4x4& projection, QMatrix4x4& modelView);
    // The projection behind projectOnScreen, without the viewport's bookkeeping.
    Vec3 projectToWindow(const Vec3& p, bool clamp);
    // The scene length one pixel of the view spans at p's depth, across the view; 0 without a camera.
    float worldLengthOfPixel(const Vec3& p);
    // A wheel step of the active camera's zoom towards the window point (y down): what the cursor is over
    // (the visible references, else the point at the pivot's depth) stays under it.
    void zoomAtWindowPoint(double x, double y, float step);
    // The view-axis distance from the eye to the scene point in the active view (negative behind the eye).
    float viewDepth(const Vec3& point);
    // An orthographic view cannot turn: the perspective camera takes its view and becomes the active one,
    // so that an orbit goes on from what the artist sees. Returns the camera now active (unchanged when it
    // was a perspective one).
    ZpCamera* perspectiveFromOrtho();

    // --- render passes (ZpSceneRender.cpp) -----------------------------------------------------------------
    void render();
    void render(ZpRenderPass pass);
    void renderObjects(ZpRenderPass pass);
    void renderXRay();
    // Multiply the current matrix by the world transform (the central object scaled to the unit size
    // and centred on the pivot) or by its exact inverse.
    void applyViewTransform();
    void cancelViewTransform();
    // The matrix applyViewTransform multiplies by.
    QMatrix4x4 viewTransform() const;
    void textRender2D(const QString& text, float x, float y);
    // The statistics label's text for the current selection (empty without one).
    QString statisticsText();

    // --- reference-surface queries (ZpSceneQueries.cpp) ----------------------------------------------------
    // Every query walks `referenceMeshes` (or the given list) and stores the group filter in each hierarchy
    // it asks; outputs are written only when something was found.
    bool rayIntersect(const ZpRay& ray, ZpRayTraceIntersectInfo& info, bool line, bool cull,
                      bool visibleOnly) override;
    bool rayIntersect(const ZpRay& ray, ZpRayTraceIntersectInfo& info, bool line, bool cull, bool visibleOnly,
                      const std::vector<ZpReferenceMesh*>& references);
    bool rayIntersect(const ZpRay& ray, ZpRayTraceIntersectInfo& info, bool line, bool cull,
                      ZpReferenceMesh* reference);
    // The cursor ray through a window pixel (y down) and its hit on the visible references, front faces
    // only, with the hit's mirror image (zero snapped); the viewport calls it on every move, press and
    // release. Without a hit the position fields keep their last values.
    void calcCursorHit(int x, int y);
    // Appends every hit (the list is not emptied); only the record's group filter is read.
    bool rayIntersect(const ZpRay& ray, ZpRayTraceIntersectInfo filter, std::vector<ZpRayTraceIntersectInfo>& hits,
                      bool line, bool cull, bool visibleOnly);
    // Empties the list first; each record carries its reference's index as tag.
    bool planeIntersect(const Vec3& point, const Vec3& normal, std::vector<ZpBVHPlaneIntersectData>& cuts,
                        bool visibleOnly) override;
    // The viewport's back-face culling switch ("backfaceCulling"); false without a viewport.
    bool viewCullsBackFaces() const override;
    // A reference's triangle count, triangle normal and vertex star, by its index in referenceMeshes.
    uint32_t referenceTriangleCount(unsigned reference) const override;
    Vec3 referenceTriangleNormal(unsigned reference, uint32_t triangle) const override;
    void referenceVertexTriangles(unsigned reference, uint32_t vertex, std::vector<uint32_t>& list,
                                  bool clearFirst) const override;
    // Where a stroke leaving `start` along `direction` meets the surface again one step on: rays from
    // `directions` offsets turned about `axis` (clamped to 1..360). Writes only position and normal.
    bool walk(const Vec3& start, const Vec3& direction, const Vec3& axis, float step, ZpRayTraceIntersectInfo& info,
              bool cull, bool visibleOnly, bool aheadOnly, int directions);
    bool findClosestPointOnSurface(const Vec3& p, Vec3& closest, Vec3& normal, unsigned& referenceIndex,
                                   unsigned& triangle, bool visibleOnly, ZpBVHGroupFilter filter,
                                   float maxDistance) override;
    bool findClosestPointOnSurface(const Vec3& p, Vec3& closest, Vec3& normal, unsigned& triangle,
                                   ZpReferenceMesh* reference, ZpBVHGroupFilter filter, float maxDistance);
    bool findNearestVertex(const Vec3& p, Vec3& position, Vec3& normal, unsigned& referenceIndex, unsigned& vertex,
                           bool visibleOnly, ZpBVHGroupFilter filter);
    // The visible reference triangles (the first selected group's, or every visible group's) as matrices,
    // unreferenced vertices removed; the second form also gives each vertex's mask value.
    void getVisibleReferenceTriangles(Eigen::MatrixXd& vertices, Eigen::MatrixXi& faces);
    void getVisibleReferenceTriangles(Eigen::MatrixXd& vertices, Eigen::VectorXd& mask, Eigen::MatrixXi& faces);

    // --- geometry clipboard (ZpSceneClipboard.cpp) ---------------------------------------------------------
    // Null uses the selected mesh; false without one. The clipboard holds copied records renumbered among
    // themselves; it survives a new scene and is replaced by every copy or cut.
    ZpMeshSnapshot clipboard;
    bool copyGeometry(ZpMesh* mesh);
    bool cutGeometry(ZpMesh* mesh);
    bool pasteGeometry(ZpMesh* mesh);

    // --- symmetry (ZpSceneSymmetry.cpp) ------------------------------------------------------------------
    bool addSymmetryPlane(const QString& name, const QString& text, Vec3 point, Vec3 normal, bool builtIn);
    void selectSymmetryPlane(const QString& name);
    void deleteSymmetryPlane(const QString& name);
    ZpSymmetryPlane* getSymmetryPlane(const QString& name) const;
    void clearSymmetryPlanes();
    // The built-in planes x, y and z, with x selected.
    void resetSymmetryPlanes();
    // Whether a built-in plane stands as a new scene makes it: its own point, normal and text, and not
    // chosen unless it is the plane a new scene chooses ("x").
    bool isPristineBuiltInPlane(const ZpSymmetryPlane& plane) const;
    // A plane read from a scene file: a built-in plane of that name takes the file's point, normal and text
    // (one of that name the scene lacks is added as built-in); any other adds a user plane as
    // addSymmetryPlane does. False when nothing was added or changed.
    bool restoreSymmetryPlane(const QString& name, const QString& text, Vec3 point, Vec3 normal, bool builtIn);
    // The built-in planes the list no longer holds, each as a new scene makes it (name, text, point, normal).
    std::vector<ZpSymmetryPlane> deletedBuiltInPlanes() const;
    // A built-in plane deleted before the scene was saved goes again when the file is read; a user plane of
    // that name stays. False when there was no such built-in plane.
    bool forgetBuiltInSymmetryPlane(const QString& name);
    void createSymmetryUndoSnapshot();
    // "<name>_<i>" (or "<text>_<i>") for the smallest i that no plane uses yet; "NONE" for null.
    QString generateNextSymmetryPlaneName(ZpSymmetryPlane* plane) const;
    QString generateNextSymmetryPlaneText(ZpSymmetryPlane* plane) const;
    // The mirror image in the active plane (the position itself without one). With zero snap, a position
    // within the zero-snap distance of its mirror image lands on the plane.
    Vec3 getSymmetryPosition(Vec3 position, bool zeroSnap);
    // The mirror image in the active plane, as getSymmetryPosition without zero snap gives it, without keeping
    // it as the last one asked for (callable from several threads at once).
    Vec3 mirrorImage(const Vec3& position) const;
    // The foot of the position on the active plane.
    Vec3 getZeroSnapPosition(Vec3 position) const;
    Vec3 getSymmetryVector(Vec3 direction, bool flag) const;
    // Both points on the same side of the active plane (or one on it).
    bool symSameSide(Vec3 a, Vec3 b) const;
    // The symmetry tolerance in scene units.
    float getSymmetryTolerance() const;
    // How near the plane a position lands on it: "symmetryZeroSnap" pixels of the view at the position's
    // depth, never less than half the symmetry tolerance (a vertex that near the plane already counts as its
    // own mirror partner), in scene units.
    float zeroSnapDistance(const Vec3& position);
    // Turns the guide lines into direction constraints on the reference's triangles.
    void calcSketchDirections(ZpReferenceMesh* mesh, bool accumulate);
    void renderSymmetry();
    void renderSymmetryPoint();
    void renderSymmetryPlane(ZpSymmetryPlane* plane);

public slots:
    // Any preference change re-reads every display preference.
    void slotOnPreferenceChanged(const QString& preferenceName);

private:
    // The GL side of init: the function table, the shaders and the plane texture.
    void initGlResources();
    // With unsaved changes and a reference loaded, asks whether to load another scene anyway.
    bool askLoadOverUnsaved();
    // The state of a scene loaded by name: saved, titled, remembered, framed.
    void sceneLoaded(const QString& path);
    // The active plane's signed parameter of a position (0 without a plane or with a zero normal).
    float symmetryParameter(const Vec3& position) const;
    // The central object's scale, 1 without one.
    float displayScale() const;
    // Deletes every object, first to last, with a log line before and after each, and empties the
    // reference and camera lists.
    void deleteObjects();

    bool initialised = false;
    // Made at the first backup; finishes what it was handed before the scene goes.
    std::unique_ptr<ZpSceneBackupWriter> backupWriter;
};
