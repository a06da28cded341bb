// Start-up subset of the scene: title, history flag, event hand-out, backup lookup, shut-down clear, and
// the object registry with selection and the central object.
#include "scene/ZpScene.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "app/ZpPreferences.h"
#include "app/ZpUtils.h"
#include "framework/ZpObject.h"
#include "framework/ZpObjectCommands.h"
#include "scene/ZpExtensionManager.h"
#include "ui/ZpBakeView.h"
#include "ui/ZpInspectorView.h"

#include <algorithm>

ZpScene::ZpScene(ZpInterface* ui, ZpPreferences* prefs, QObject* parent)
    : QObject(parent), interface(ui), preferences(prefs)
{
}

ZpScene::~ZpScene() = default;

void ZpScene::init()
{
    if (initialised)
        return;
    initialised = true;
    zpLog(interface) << "Zephran ready";
}

void ZpScene::initPreferences()
{
    if (!preferences)
        return;
    gridColor = preferences->getColor("gridColor");
    darkGridColor = preferences->getColor("darkGridColor");
    darkMode = preferences->getBool("darkMode");
}

void ZpScene::clear()
{
    selectedObject = nullptr;
    centralObject = nullptr;
    activeReferenceMesh = nullptr;
    selectedMesh = nullptr;
    referenceMeshes.clear();
    const std::vector<ZpObject*> list = objects;
    objects.clear();
    for (ZpObject* object : list)
        delete object;
}

void ZpScene::updateTitle()
{
    if (interface)
        interface->setTitle(saved ? fileName : fileName + QStringLiteral("*"));
}

void ZpScene::notifyHistoryChange()
{
    saved = false;
    updateTitle();
}

void ZpScene::processEvent(const ZpEvent& event)
{
    // A copy: an object may add or delete objects while it handles the event.
    const std::vector<ZpObject*> list = objects;
    for (ZpObject* object : list)
        object->processEvent(event);
}

void ZpScene::backupScene()
{
}

bool ZpScene::loadBackup(const QString& path)
{
    zpLog(interface) << "Load backup file" << path;
    // No scene-file reader is registered yet, so a backup cannot be read back.
    zpLog(interface) << "Error:" << path << "Couldn't load scene backup file";
    if (interface)
        interface->alert("Couldn't load scene backup file!");
    return false;
}

void ZpScene::loadFile(const QString& path)
{
    zpLog(interface) << "Load file" << path;
    const QString ext = getFileExtension(path);
    zpLog(interface) << "Warning:" << "No reader for files of type" << ext;
}

void ZpScene::fileDropped(const QString& path)
{
    const QString ext = getFileExtension(path);
    zpLog(interface) << "File dropped on scene" << path << ext;
    if (ext == QLatin1String("zps") || ext == QLatin1String("obj") || ext == QLatin1String("zpr"))
        loadFile(path);
}

ZpReferenceMesh* ZpScene::loadReferenceMesh(const QString& path)
{
    Q_UNUSED(path);
    return nullptr;
}

ZpMesh* ZpScene::loadMesh(const QString& path, bool select)
{
    Q_UNUSED(path);
    Q_UNUSED(select);
    return nullptr;
}

void ZpScene::escapePressed()
{
}

void ZpScene::enterPressed()
{
}

void ZpScene::updateCursor()
{
}

void ZpScene::unBind()
{
    if (ensureGl(interface))
        glUseProgram(0);
}

bool ZpScene::getCentralObjectFrame(Vec3& centre, float& scale) const
{
    if (!centralObject)
        return false;
    centre = centralObject->bbCentre;
    scale = centralObject->unitScale;
    return true;
}

// --- object registry -------------------------------------------------------------------------------------

unsigned long ZpScene::generateId() const
{
    unsigned long largest = 0;
    for (const ZpObject* object : objects)
        largest = std::max(largest, object->id);
    return largest + 1;
}

void ZpScene::addObject(ZpObject* object, unsigned long id)
{
    if (!object)
        return;
    object->id = id;
    objects.push_back(object);
    if (extensionManager)
        extensionManager->onAddObject(object);
    if (interface)
        interface->emitEvent(ZpEventObjectsChanged, object);
    zpLog(interface) << "Object" << object->name << object->className << id;
}

ZpObject* ZpScene::getObject(unsigned long id)
{
    for (ZpObject* object : objects)
        if (object->id == id)
            return object;
    zpLog(interface) << "Warning:" << "Can't find object with id" << id;
    return nullptr;
}

void ZpScene::deleteObject(unsigned long id, bool keepBlocked)
{
    zpLog(interface) << "Delete object id" << id;
    auto it = std::find_if(objects.begin(), objects.end(), [id](const ZpObject* o) { return o->id == id; });
    if (it == objects.end()) {
        zpLog(interface) << "Warning:" << "Couldn't find object!";
        return;
    }
    ZpObject* object = *it;
    if (extensionManager)
        extensionManager->selectNoTool();
    zpLog(interface) << "Object found:" << object->name << object->className;
    if (interface) {
        interface->blockViews(true);
        interface->blockEvents(true);
        interface->blockRefresh(true);
    }
    if (selectedObject == object)
        selectedObject = nullptr;
    if (centralObject == object)
        centralObject = nullptr;
    object->disconnect();
    object->onDeleteObject(true);
    objects.erase(std::find(objects.begin(), objects.end(), object));
    delete object;
    if (keepBlocked || !interface)
        return;
    interface->blockViews(false);
    interface->blockEvents(false);
    interface->blockRefresh(false);
    interface->updateViews();
    interface->refresh();
    interface->emitEvent(ZpEventObjectsChanged, nullptr);
}

// --- selection and central object ----------------------------------------------------------------------

void ZpScene::selectObject(ZpObject* object)
{
    if (selectionBlocked)
        return;
    for (ZpObject* o : objects)
        o->setSelected(false);
    selectedObject = object;
    selectedMesh = nullptr;
    // (A reference mesh also becomes the active reference mesh once reference meshes exist.)
    if (object)
        object->setSelected(true);
    else if (extensionManager)
        extensionManager->selectNoTool();
    if (inspectorView)
        inspectorView->onSelectObject(object);
    if (bakeView)
        bakeView->onSelectObject(object);
    if (extensionManager)
        extensionManager->onSelectObject(object);
    if (interface)
        interface->setContext(object ? object->contextKey : QStringLiteral("none"));
}

void ZpScene::selectObject(unsigned long id)
{
    for (ZpObject* object : objects) {
        if (object->id == id) {
            selectObject(object);
            return;
        }
    }
}

void ZpScene::selectObject(ZpObjectSelectionData* snapshot)
{
    if (!snapshot || selectionBlocked)
        return;
    for (ZpObject* object : objects) {
        if (object->id == snapshot->objectId) {
            object->processSelectData(snapshot->data);
            return;
        }
    }
    if (extensionManager)
        extensionManager->selectNoTool();
}

ZpObjectSelectionData* ZpScene::getSelectionData()
{
    return new ZpObjectSelectionData(selectedObject);
}

void ZpScene::getSelectionData(ZpObjectSelectionData& snapshot)
{
    snapshot.init(selectedObject);
}

void ZpScene::setCentralObject(ZpObject* object)
{
    centralObject = object;
    for (ZpObject* o : objects)
        o->setCentral(false);
    if (object)
        object->setCentral(true);
    if (interface)
        interface->refresh();
}

float ZpScene::toWorld(float length, bool thousandths) const
{
    if (thousandths)
        length /= 1000.0f;
    if (centralObject && centralObject->unitScale != 0.0f)
        length /= centralObject->unitScale;
    return length;
}

float ZpScene::fromWorld(float length, bool thousandths) const
{
    if (thousandths)
        length *= 1000.0f;
    if (centralObject)
        length *= centralObject->unitScale;
    return length;
}
