// The scene's life: construction, the one-time initialisation (and the GL-only one of a later context),
// display preferences, the new-scene reset, the shut-down clear, the window title and destruction.
#include "scene/ZpScene.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "app/ZpUtils.h"
#include "framework/ZpObject.h"
#include "framework/ZpPreferences.h"
#include "objects/mesh/files/ZpMeshSceneReader.h"
#include "objects/referencemesh/ZpReferenceMeshSceneReader.h"
#include "scene/ZpCamera.h"
#include "scene/ZpExtensionManager.h"
#include "scene/ZpSceneBackupWriter.h"
#include "scene/ZpSceneElementReader.h"
#include "scene/ZpSymmetryPlane.h"
#include "scene/ZpTexture.h"
#include "scene/ZpViewport.h"
#include "sketch/ZpSketch.h"

#include <QOpenGLContext>

namespace {

// One row of the camera table that initCameras reads; the rotation is applied only when `ortho` is
// set.
struct CameraSetup
{
    const char* name;
    const char* text;
    bool ortho;
    Vec3 rotation;
};

// In the order of their ids in a fresh scene.
const CameraSetup kCameras[] = {
    {"perspective", "Perspective", false, Vec3()},
    {"front", "Front", true, Vec3(0, 0, 0)},
    {"back", "Back", true, Vec3(0, 180, 0)},
    {"left", "Left", true, Vec3(0, -90, 0)},
    {"right", "Right", true, Vec3(0, 90, 0)},
    {"top", "Top", true, Vec3(90, 0, 0)},
    {"bottom", "Bottom", true, Vec3(-90, 0, 0)},
};

} // namespace

// Makes only what needs neither an OpenGL context nor the connection, which is set after
// construction; cameras, shaders and readers therefore wait for init.
ZpScene::ZpScene(ZpInterface* ui, ZpPreferences* prefs, QObject* parent)
    : QObject(parent), interface(ui), preferences(prefs)
{
    zpLog(interface) << "Init scene...";
    fileName = QStringLiteral("untitled");
    saved = false;
    untitled = true;
    if (preferences)
        yUp = preferences->getBool("yUp");
    zpLog(interface) << "Done";
    if (preferences)
        connect(preferences, &ZpProperties::signalChanged, this, &ZpScene::slotOnPreferenceChanged);
    sketch = new ZpSketch(interface, this);
    sketch->scene = this;
    resetSymmetryPlanes();
}

ZpScene::~ZpScene()
{
    // Objects that clear() has not removed (a scene that never shut down) go while the scene they
    // unregister from is still whole; so does every other object made with this scene as parent.
    while (!objects.empty()) {
        // The front is taken anew each time, and removed before its deletion, because an object's
        // destructor can take further objects out of the list, as when a reference deletes its
        // meshes. An iterator kept across the deletion could become invalid.
        ZpObject* object = objects.front();
        objects.erase(objects.begin());
        delete object;
    }
    for (ZpObject* object : findChildren<ZpObject*>(QString(), Qt::FindDirectChildrenOnly))
        delete object;
    referenceMeshes.clear();
    cameras.clear();

    delete symmetryPlaneTexture;
    symmetryPlaneTexture = nullptr;
    // OpenGL calls need a current context, which may no longer be there at destruction.
    if (isCurrent(glContext()))
        glUseProgram(0);
    for (ZpSymmetryPlane* plane : symmetryPlanes)
        delete plane;
    for (ZpSymmetryPlane* plane : symmetryPlanesSnapshot)
        delete plane;
    symmetryPlanes.clear();
    symmetryPlanesSnapshot.clear();
    activeSymmetryPlane = nullptr;
}

// --- initialisation ----------------------------------------------------------------------------------------

void ZpScene::init()
{
    if (initialised) {
        // A new context (the view moved to another window): the old one took its GL objects with it.
        // Cameras, the module, the tools and the readers are the scene's own and stay as they are.
        zpLog(interface) << "Re-create OpenGL resources...";
        initGlResources();
        zpLog(interface) << "Done";
        return;
    }
    // Set once and never reset, so every later call takes the branch above and does not add a
    // second set of cameras.
    initialised = true;
    initPreferences();
    // The GL function table has to be there before the shaders are built.
    ensureGl(interface);
    initShaders();
    initCameras();
    if (extensionManager) {
        extensionManager->initModules();
        extensionManager->initTools();
    }
    zpLog(interface) << "Load symmetry planes texture...";
    delete symmetryPlaneTexture;
    symmetryPlaneTexture = new ZpTexture(QStringLiteral("textures/symplane.tga"));
    if (symmetryPlaneTexture->loaded)
        zpLog(interface) << "Done";
    else
        zpLog(interface) << "Error:" << "Couldn't load texture!";
    zpLog(interface) << "Init scene readers...";
    initSceneReaders();
    zpLog(interface) << "Zephran ready";
    // Sent last, when the cameras, tools, plane texture and readers all exist.
    if (extensionManager)
        extensionManager->onApplicationReady();
}

// Repeats only those steps of init whose results belong to a context. Deleting the old texture
// object first keeps a single one owned.
void ZpScene::initGlResources()
{
    ensureGl(interface);
    initShaders();
    delete symmetryPlaneTexture;
    symmetryPlaneTexture = new ZpTexture(QStringLiteral("textures/symplane.tga"));
    if (!symmetryPlaneTexture->loaded)
        zpLog(interface) << "Error:" << "Couldn't load texture!";
}

void ZpScene::initShaders()
{
    struct Entry
    {
        ZpShader* shader;
        const char* folder;
    };
    // Pairs each program with its folder name. A new program needs a member in the scene and a row
    // here, or it is never initialised.
    const Entry entries[] = {
        {&referenceMeshShader, "referencemesh"},
        {&referenceMeshFlatShader, "referencemeshflat"},
        {&contourShader, "contour"},
        {&alphaShader, "alpha"},
        {&wireframeShader, "wireframe"},
        {&normalsShader, "normals"},
        {&meshShader, "mesh"},
        {&alphaMeshShader, "alphamesh"},
        {&basicShader, "basic"},
        {&basicFlatShader, "basicflat"},
        {&basicSpecularShader, "basicspecular"},
        {&basicFlatSpecularShader, "basicflatspecular"},
        {&symPlaneShader, "symplane"},
        {&flatShader, "flat"},
    };
    for (const Entry& e : entries)
        e.shader->init(QString::fromLatin1(e.folder), interface);
}

// Appends to `cameras` and `objects`, so both should be empty of cameras beforehand; newScene
// deletes the old objects first. In an empty scene the ids run from 1 for perspective to 7 for
// bottom, as id 0 lets addObject choose one above the largest.
void ZpScene::initCameras()
{
    for (const CameraSetup& setup : kCameras) {
        auto* camera = new ZpCamera(QString::fromLatin1(setup.name), QString::fromLatin1(setup.text), connection);
        if (setup.ortho) {
            camera->setOrtho(true);
            camera->setOrthoRotation(setup.rotation);
        }
        camera->frameAll(nullptr);
        cameras.append(camera);
        addObject(camera, 0);
    }
    // The first row of the table, perspective, becomes the active view.
    activeCamera = cameras.isEmpty() ? nullptr : cameras.front();
}

// The old readers are deleted first, so a repeated call leaves no duplicates. Order counts where
// two readers share an element name, as the first one registered gets it.
void ZpScene::initSceneReaders()
{
    for (ZpSceneElementReader* reader : sceneReaders)
        delete reader;
    sceneReaders.clear();
    sceneReaders.push_back(new ZpSymmetryPlaneSceneReader(connection, this));
    sceneReaders.push_back(new ZpSketchLineSceneReader(connection, this));
    sceneReaders.push_back(new ZpMeshSceneReader(connection, this));
    sceneReaders.push_back(new ZpReferenceMeshSceneReader(connection, this));
}

// Copies the preferences into plain members, so drawing code need not look them up by name.
// Without preferences the members keep their values, and the view is still refreshed.
void ZpScene::initPreferences()
{
    if (preferences) {
        ZpPreferences* p = preferences;
        wireframe = p->getBool("wireframe");
        seeThrough = p->getBool("seeThrough");
        alphaRender = p->getBool("alphaRender");
        smoothShade = p->getBool("smoothShade");
        wireframeMesh = p->getBool("wireframeMesh");
        meshColor = p->getColor("meshColor");
        alphaMeshColor = p->getColor("alphaMeshColor");
        meshSpecularColor = p->getColor("meshSpecularColor");
        highlightColor = p->getColor("highlightColor");
        symmetry = p->getBool("symmetry");
        // Stored as a whole number and only converted to float here; the value stays in
        // thousandths, and getSymmetryTolerance gives it in scene units.
        symmetryTolerance = float(p->getInt("symmetryTolerance"));
        symmetryZeroSnap = float(p->getInt("symmetryZeroSnap"));
        snapDistance = float(p->getInt("snapDistance"));
        screenSelectPointSize = float(p->getInt("screenSelectPointSize"));
        highlightPointSize = p->getFloat("highlightPointSize");
        highlightLineWidth = p->getFloat("highlightLineWidth");
        yUp = p->getBool("yUp");
        backgroundGradColor1 = p->getColor("backgroundGradColor1");
        backgroundGradColor2 = p->getColor("backgroundGradColor2");
        darkBackgroundGradColor1 = p->getColor("darkBackgroundGradColor1");
        darkBackgroundGradColor2 = p->getColor("darkBackgroundGradColor2");
        gridColor = p->getColor("gridColor");
        darkGridColor = p->getColor("darkGridColor");
        gradientMode = p->getBool("gradientMode");
        darkMode = p->getBool("darkMode");
    }
    if (interface)
        interface->refresh();
}

void ZpScene::slotOnPreferenceChanged(const QString& preferenceName)
{
    Q_UNUSED(preferenceName);
    // The name is ignored: one changed preference reloads the whole set.
    initPreferences();
}

// --- new scene and shut-down -------------------------------------------------------------------------------

void ZpScene::newScene(bool force)
{
    // The question needs all four conditions: not forced, unsaved, at least one reference loaded,
    // and an interface to ask through. Otherwise the scene is replaced without asking.
    if (!force && !saved && !referenceMeshes.empty() && interface) {
        const QMessageBox::StandardButton answer =
            interface->askQuestion(nullptr, QStringLiteral("Zephran"),
                                   QStringLiteral("The scene is not saved, create a new scene anyway?"),
                                   QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    pivotAtCentralObject = true;
    if (activeCamera)
        activeCamera->frameAll(centralObject);
    if (interface) {
        interface->refresh();
        // Views, refresh, events and undo are held back while the scene is taken apart, so that
        // nothing reacts to a half-deleted state. Each block must be lifted again below.
        interface->blockViews(true);
        interface->blockRefresh(true);
        interface->blockEvents(true);
        interface->blockUndo(true);
    }
    fileName = QStringLiteral("untitled");
    saved = false;
    untitled = true;
    // The cast picks the object overload; a bare nullptr would be ambiguous with the one taking a
    // selection snapshot.
    selectObject(static_cast<ZpObject*>(nullptr));
    // The pointers are dropped before deleteObjects, so that none of them names a destroyed object
    // in the meantime.
    activeCamera = nullptr;
    selectedObject = nullptr;
    activeSymmetryPlane = nullptr;
    selectedMesh = nullptr;
    centralObject = nullptr;
    activeReferenceMesh = nullptr;
    sketch->clear();
    // Deletion has to come before initCameras: with the list empty, the new cameras get the ids 1
    // to 7 again.
    deleteObjects();
    resetSymmetryPlanes();
    initCameras();
    if (interface) {
        // Old undo steps refer to objects by id, and ids start over. A step kept for id 8 could
        // otherwise find the first object added to the new scene.
        interface->clearHistory();
        interface->blockEvents(false);
        interface->blockViews(false);
        interface->blockRefresh(false);
    }
    if (extensionManager)
        extensionManager->selectNoTool();
    if (interface) {
        interface->updateViews();
        interface->refresh();
        // Undo is released last, after the tool has been deselected and the views updated.
        interface->blockUndo(false);
    }
}

void ZpScene::deleteObjects()
{
    while (!objects.empty()) {
        ZpObject* object = objects.front();
        // Copied because the second log line still needs the name once the object is gone.
        const QString objectName = object->name;
        zpLog(interface) << "Delete" << objectName;
        // Removed from the list before the deletion, so the loop moves on and the list never holds
        // a destroyed object.
        objects.erase(objects.begin());
        delete object;
        zpLog(interface) << "Done delete" << objectName;
    }
    referenceMeshes.clear();
    cameras.clear();
}

// Unlike newScene, this makes no new cameras or built-in planes, asks nothing and blocks nothing.
// The extension manager is told first, while the objects still exist.
void ZpScene::clear()
{
    if (extensionManager)
        extensionManager->onNewScene();
    sketch->clear();
    selectedObject = nullptr;
    centralObject = nullptr;
    activeReferenceMesh = nullptr;
    selectedMesh = nullptr;
    activeCamera = nullptr;
    deleteObjects();
    clearSymmetryPlanes();
}

// --- title and small forwards --------------------------------------------------------------------------------

void ZpScene::updateTitle()
{
    // An unsaved scene named "untitled" shows as "untitled*".
    if (interface)
        interface->setTitle(saved ? fileName : fileName + QStringLiteral("*"));
}

// Any change of the history counts as unsaved work, and the title gets its star at once.
void ZpScene::notifyHistoryChange()
{
    saved = false;
    updateTitle();
}

void ZpScene::unBind()
{
    // The GL call is made only when ensureGl succeeds.
    if (ensureGl(interface))
        glUseProgram(0);
}

void ZpScene::resetMouse()
{
    // The viewport is assigned after construction, so it can still be null here.
    if (viewport)
        viewport->resetMouse();
}

void ZpScene::updateCursor()
{
    if (viewport)
        viewport->updateCursor();
}

void ZpScene::refreshActiveTool()
{
    if (extensionManager)
        extensionManager->refreshActiveTool();
}
