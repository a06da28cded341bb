// The scene's object registry: ids, adding, finding and deleting objects, events; the selection, the active
// reference mesh and the central object; framing the view; the Control+Shift reference pick.
#include "scene/ZpScene.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpObject.h"
#include "framework/ZpObjectCommands.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpCamera.h"
#include "scene/ZpExtensionManager.h"
#include "ui/ZpBakeView.h"
#include "ui/ZpInspectorView.h"
#include "ui/ZpObjectTreeWidgetItem.h"
#include "ui/ZpSceneView.h"

#include <QRadioButton>
#include <QVector3D>

#include <algorithm>
#include <limits>

namespace {

// These strings are compared with an object's className before a static_cast to the matching type.
// The cast itself checks nothing, so the names must stay equal to what the classes report.
const QLatin1String kMeshClass("ZpMesh");
const QLatin1String kReferenceMeshClass("ZpReferenceMesh");

// A linear search that returns null for an unknown id and logs nothing, so callers that can live
// with a miss use it directly instead of getObject.
ZpObject* findObject(const std::vector<ZpObject*>& objects, unsigned long id)
{
    for (ZpObject* object : objects)
        if (object->id == id)
            return object;
    return nullptr;
}

} // namespace

// --- registry ------------------------------------------------------------------------------------------------

unsigned long ZpScene::generateId() const
{
    // Starting from 0 makes the first id in an empty scene 1. The value 0 stays free for
    // addObject, where it means that no id was asked for.
    unsigned long largest = 0;
    for (const ZpObject* object : objects)
        largest = std::max(largest, object->id);
    // At the largest value the addition would wrap round to 0, so this path is taken only below
    // it.
    if (largest < std::numeric_limits<unsigned long>::max())
        return largest + 1;
    // A file or a command handed out the largest id there is: take the smallest one still free.
    std::vector<unsigned long> ids;
    ids.reserve(objects.size());
    for (const ZpObject* object : objects)
        ids.push_back(object->id);
    // The search below relies on ascending order: with ids 1, 2, 4 and the maximum, candidate
    // moves to 2, then 3, and the loop stops at 4 with 3 as the answer. An id below candidate,
    // such as 0 or a duplicate, matches neither branch and is passed over.
    std::sort(ids.begin(), ids.end());
    unsigned long candidate = 1;
    for (unsigned long id : ids) {
        if (id == candidate)
            ++candidate;
        else if (id > candidate)
            break;
    }
    return candidate;
}

// The id is a wish: 0 asks for a new one, and one already taken is replaced. From here on the
// registry holds the raw pointer, and deleteObject later deletes the object. The separate lists of
// reference meshes and cameras are not filled here.
void ZpScene::addObject(ZpObject* object, unsigned long id)
{
    if (!object)
        return;
    if (std::find(objects.begin(), objects.end(), object) != objects.end()) {
        // A second entry would be deleted twice.
        zpLog(interface) << "Warning:" << "Object" << object->name << "is already in the scene";
        return;
    }
    if (id != 0 && findObject(objects, id)) {
        // The new object is not in the list yet, so the id it carries does not count among those
        // taken.
        const unsigned long free = generateId();
        zpLog(interface) << "Warning:" << "Object id" << id << "is in use, object" << object->name << "gets id"
                         << free;
        id = free;
    }
    object->id = id != 0 ? id : generateId();
    // The id is set before the object enters the list, and the list is complete before the
    // extension manager and the event hear of it, so a lookup by id made from there finds the
    // object.
    objects.push_back(object);
    if (extensionManager)
        extensionManager->onAddObject(object);
    if (interface)
        interface->emitEvent(ZpEventObjectsChanged, nullptr);
    zpLog(interface) << "Object" << object->name << "(" << object->friendlyClassName << ":" << object->id << ")"
                     << "was added to the scene";
}

ZpObject* ZpScene::getObject(unsigned long id)
{
    // Adds a logged warning to the plain search; the result may still be null, so callers must
    // test it.
    if (ZpObject* object = findObject(objects, id))
        return object;
    zpLog(interface) << "Warning:" << "Can't find object with id" << id;
    return nullptr;
}

// Takes the object out of three lists and clears the five single pointers that may name it,
// without deleting it. A further member of ZpScene that points to an object needs its own step
// here, or it would dangle after deleteObject.
void ZpScene::forgetObject(ZpObject* object)
{
    if (!object)
        return;
    objects.erase(std::remove(objects.begin(), objects.end(), object), objects.end());
    referenceMeshes.erase(std::remove_if(referenceMeshes.begin(), referenceMeshes.end(),
                                         [object](ZpReferenceMesh* r) { return static_cast<ZpObject*>(r) == object; }),
                          referenceMeshes.end());
    // Walks from the end so that removeAt shifts only entries already visited; going forward would
    // step over the camera after a removed one.
    for (int i = cameras.size() - 1; i >= 0; --i)
        if (static_cast<ZpObject*>(cameras[i]) == object)
            cameras.removeAt(i);
    if (selectedObject == object)
        selectedObject = nullptr;
    if (centralObject == object)
        centralObject = nullptr;
    // A null typed pointer stays null in the cast and cannot match, because object was tested
    // above.
    if (static_cast<ZpObject*>(selectedMesh) == object)
        selectedMesh = nullptr;
    if (static_cast<ZpObject*>(activeReferenceMesh) == object)
        activeReferenceMesh = nullptr;
    if (static_cast<ZpObject*>(activeCamera) == object)
        activeCamera = nullptr;
}

// The order matters: the tool is dropped, updates are blocked, the selection is cleared, the
// object cleans up after itself, the scene forgets it, and only then is it deleted. With
// keepBlocked the views, events and refresh are still blocked on return, so a caller that deletes
// several objects must lift the blocks itself.
void ZpScene::deleteObject(unsigned long id, bool keepBlocked)
{
    zpLog(interface) << "Delete object id" << id;
    ZpObject* object = getObject(id);
    if (!object) {
        zpLog(interface) << "Warning:" << "Couldn't find object!";
        return;
    }
    if (extensionManager)
        extensionManager->selectNoTool();
    zpLog(interface) << "Object found:" << object->name << "(" << object->className << ")";
    if (interface) {
        interface->blockViews(true);
        interface->blockEvents(true);
        interface->blockRefresh(true);
    }
    // Cleared before the object's own clean-up, so code called from onDeleteObject no longer finds
    // it as the selected object.
    if (selectedObject == object) {
        selectedObject = nullptr;
        if (sceneView) {
            sceneView->clearSelection();
            sceneView->setSelectionMode(QAbstractItemView::NoSelection);
        }
    }
    object->disconnect();
    object->onDeleteObject(true);
    // Whatever the object's own clean-up left behind: no list or pointer of the scene may name it.
    forgetObject(object);
    delete object;
    // This return also skips the change event, so a caller using keepBlocked has to announce the
    // change once it is done.
    if (keepBlocked || !interface)
        return;
    // The blocks are lifted before the update, the redraw and the event below, which are the very
    // things they hold back.
    interface->blockViews(false);
    interface->blockRefresh(false);
    interface->blockEvents(false);
    interface->updateViews();
    interface->refresh();
    interface->emitEvent(ZpEventObjectsChanged, nullptr);
}

void ZpScene::processEvent(const ZpEvent& event)
{
    // A copy: an object may add or delete objects while it handles the event.
    const std::vector<ZpObject*> list = objects;
    for (ZpObject* object : list)
        object->processEvent(event);
}

// --- selection -------------------------------------------------------------------------------------------------

void ZpScene::selectObject(ZpObject* object)
{
    // Puts back the single selection mode that deleteObject switches off.
    if (sceneView)
        sceneView->setSelectionMode(QAbstractItemView::SingleSelection);
    // This typed pointer is only a cache beside selectedObject; getSelectedMesh and frameSelection
    // fill it again.
    selectedMesh = nullptr;
    const std::vector<ZpObject*> list = objects;
    for (ZpObject* o : list)
        o->setSelected(false);
    selectedObject = object;
    if (object) {
        // A reference mesh becomes the active one by being selected. Selecting another kind of
        // object, or nothing, leaves the active reference as it was.
        if (object->className == kReferenceMeshClass)
            setActiveReferenceMesh(static_cast<ZpReferenceMesh*>(object), true);
        object->setSelected(true);
    } else if (extensionManager) {
        extensionManager->selectNoTool();
    }
    // The views and the extension manager are told after selectedObject and the flags are set, so
    // they read the new state. They are called with null when the selection is cleared.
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
    // An unknown id is no error here: the current selection stays and only the tool is dropped.
    if (ZpObject* object = findObject(objects, id))
        selectObject(object);
    else if (extensionManager)
        extensionManager->selectNoTool();
}

void ZpScene::selectObject(ZpObjectSelectionData* snapshot)
{
    if (!snapshot)
        return;
    // The object applies the stored data itself. The scene finds it by id, not by pointer, so a
    // snapshot still works for an object that was deleted and added again under the same id.
    if (ZpObject* object = findObject(objects, snapshot->objectId))
        object->processSelectData(snapshot->data);
    else if (extensionManager)
        extensionManager->selectNoTool();
}

ZpObjectSelectionData* ZpScene::getSelectionData()
{
    // The caller owns the new snapshot and must delete it; the overload below fills one the caller
    // already has. The selected object may be null in both.
    return new ZpObjectSelectionData(selectedObject);
}

void ZpScene::getSelectionData(ZpObjectSelectionData& snapshot)
{
    snapshot.init(selectedObject);
}

ZpMesh* ZpScene::getSelectedMesh()
{
    // Besides answering, this method refreshes the selectedMesh cache. When nothing or something
    // other than a mesh is selected, it returns null and leaves the cache alone.
    if (!selectedObject || selectedObject->className != kMeshClass)
        return nullptr;
    selectedMesh = static_cast<ZpMesh*>(selectedObject);
    return selectedMesh;
}

void ZpScene::setActiveReferenceMesh(ZpReferenceMesh* mesh, bool active)
{
    // Switching off the whole list first keeps at most one of these references active. Passing a
    // mesh with active set to false therefore leaves none active, whichever it was before.
    for (ZpReferenceMesh* r : referenceMeshes)
        r->setActive(false);
    if (mesh) {
        mesh->setActive(active);
        activeReferenceMesh = active ? mesh : nullptr;
    } else {
        activeReferenceMesh = nullptr;
    }
}

void ZpScene::selectReferenceMesh(ZpReferenceMesh* mesh)
{
    // The old state is cleared before the new mesh is looked at, so a null mesh simply deselects
    // everything.
    setActiveReferenceMesh(nullptr, false);
    // The cast picks the overload: a bare nullptr would fit both pointer versions and not compile.
    selectObject(static_cast<ZpObject*>(nullptr));
    for (ZpReferenceMesh* r : referenceMeshes) {
        r->setSelected(false);
        r->highlightSelectedGroups = false;
        for (ZpReferenceMeshGroup* group : r->groups)
            group->selected = false;
    }
    if (mesh) {
        if (!mesh->groups.empty())
            mesh->groups.front()->selected = true;
        setActiveReferenceMesh(mesh, true);
        selectObject(mesh);
        mesh->setSelected(true);
        zpLog(interface) << "Select reference mesh" << mesh->name;
    }
    if (interface) {
        interface->emitEvent(ZpEventSelectionChanged, nullptr);
        interface->refresh();
    }
}

void ZpScene::selectReferenceMeshGroup(ZpReferenceMesh* mesh, unsigned int groupIndex)
{
    // This moves only the group marks; the selected object and the active reference are not
    // touched. A null mesh clears the marks and returns without an event or a redraw.
    for (ZpReferenceMesh* r : referenceMeshes) {
        r->highlightSelectedGroups = false;
        for (ZpReferenceMeshGroup* group : r->groups)
            group->selected = false;
    }
    if (!mesh)
        return;
    // Index 0 stands for the reference as a whole, so nothing is highlighted. Index 2 in a mesh of
    // four groups turns highlighting on and marks groups[2].
    if (groupIndex != 0) {
        mesh->highlightSelectedGroups = true;
        if (groupIndex < mesh->groups.size())
            mesh->groups[groupIndex]->selected = true;
    }
    if (interface) {
        interface->emitEvent(ZpEventSelectionChanged, nullptr);
        interface->refresh();
    }
}

// --- central object and framing -------------------------------------------------------------------------------

void ZpScene::setCentralObject(ZpObject* object)
{
    // Null is allowed and leaves the scene without a central object.
    centralObject = object;
    for (ZpObject* o : objects)
        o->setCentral(false);
    if (object) {
        object->setCentral(true);
        if (object->sceneTreeItem && object->sceneTreeItem->centralRadioButton)
            object->sceneTreeItem->centralRadioButton->setChecked(true);
    }
    if (interface)
        interface->refresh();
}

bool ZpScene::getCentralObjectFrame(Vec3& centre, float& scale) const
{
    // On false both outputs keep what the caller put in them.
    if (!centralObject)
        return false;
    centre = centralObject->bbCentre;
    scale = centralObject->unitScale;
    return true;
}

void ZpScene::frameAll()
{
    // framePoint clears this flag in a perspective view, so framing everything has to set it
    // again.
    pivotAtCentralObject = true;
    if (activeCamera)
        activeCamera->frameAll(centralObject);
    if (interface)
        interface->refresh();
}

void ZpScene::frameAllCameras()
{
    pivotAtCentralObject = true;
    // The conversion to float before dividing keeps the fraction: 1920 by 1080 gives about 1.78,
    // where an integer division would give 1. A view without a size leaves the aspect alone.
    for (ZpCamera* camera : cameras) {
        // A camera not shown yet has no aspect of its own: it takes the view's.
        if (viewportWidth > 0 && viewportHeight > 0)
            camera->setAspect(float(viewportWidth) / float(viewportHeight));
        camera->frameAll(centralObject);
    }
    if (interface)
        interface->refresh();
}

void ZpScene::centerSelection()
{
    // Works on the active reference, not on selectedObject. Making it the central object also
    // changes the unit scale that toWorld and fromWorld use.
    if (!activeReferenceMesh)
        return;
    setCentralObject(activeReferenceMesh);
    pivotAtCentralObject = true;
    if (activeCamera)
        activeCamera->frameAll(centralObject);
    if (interface)
        interface->refresh();
}

void ZpScene::frameSelection()
{
    ZpMesh* mesh = selectedObject && selectedObject->className == kMeshClass ? static_cast<ZpMesh*>(selectedObject)
                                                                              : nullptr;
    if (mesh)
        selectedMesh = mesh;
    // A selected mesh without a selected vertex, edge or face counts as no selection and falls
    // through to framing everything.
    const bool selection = mesh
                           && (mesh->getNumSelectedVertices() > 0 || mesh->getNumSelectedEdges() > 0
                               || mesh->getNumSelectedFaces(false) > 0);
    // The point under the cursor first: the artist points at what to look at. Without one, the selection
    // of the selected mesh, else everything.
    if (cursorHitValid && activeCamera) {
        zpLog(interface) << "Frame mouse position";
        framePoint(cursorHitPosition);
    } else if (selection && activeCamera) {
        zpLog(interface) << "Frame selection center";
        framePoint(mesh->getSelectionCenter());
    } else {
        zpLog(interface) << "Frame all";
        pivotAtCentralObject = true;
        if (activeCamera)
            activeCamera->frameAll(centralObject);
    }
    if (interface)
        interface->refresh();
}

void ZpScene::framePoint(const Vec3& point)
{
    ZpCamera* camera = activeCamera;
    if (!camera)
        return;
    // Close enough to work on the spot and still see around it: a third of the zoom that frames the whole
    // central object; never farther than the view is now (F does not back away).
    const float target = kFramePointShare * camera->frameAllZoom(centralObject);
    // The sign of target depends on the camera: an orthographic zoom grows as the view closes in,
    // so the larger value wins, while a perspective zoom is a negative distance and is negated
    // further down.
    if (camera->isOrtho()) {
        // An orthographic view turns about the central object: the pan brings the point to the middle.
        QMatrix4x4 projection;
        QMatrix4x4 modelView;
        if (getViewMatrices(projection, modelView)) {
            const QVector3D q = modelView.map(QVector3D(point.x, point.y, point.z));
            camera->setPanX(q.x());
            camera->setPanY(q.y());
        }
        camera->setZoom(std::max(camera->getZoom(), target));
        return;
    }
    const float now = viewDepth(point);
    // With a frameAllZoom of -12 and a share of a third, target is -4 and distance 4. A point 2.5
    // deep keeps 2.5, and one 9 deep is brought to 4. A depth of zero or less is ignored.
    float distance = -target;
    if (now > 0.f && now < distance)
        distance = now;
    pivotAtCentralObject = false;
    camera->framePos(point, distance);
}

// --- reference pick ---------------------------------------------------------------------------------------------

void ZpScene::pickReference()
{
    if (!cursorHitValid)
        return;
    // The flag swallows one pick and is then spent. A click that hits no reference returns earlier
    // and does not use it up.
    if (skipPickReference) {
        zpLog(interface) << "Skip pick reference";
        skipPickReference = false;
        return;
    }
    skipPickReference = false;
    // The hit may name a reference that has gone since the cursor last moved.
    if (cursorHit.referenceIndex >= referenceMeshes.size())
        return;
    ZpReferenceMesh* reference = referenceMeshes[cursorHit.referenceIndex];
    const bool withGroup = ZpInterface::isAltPressed();
    // Without Alt the snapshot carries group 0, the reference as a whole.
    const int group = withGroup ? int(cursorHit.group) : 0;
    ZpObjectSelectionData snapshot(QVariant(group), reference);
    QString text;
    if (withGroup) {
        // The group index dates from the last cursor hit, so it is tested against the list; out of
        // range, the undo text gets an empty name.
        const QString groupName =
            cursorHit.group < reference->groups.size() ? reference->groups[cursorHit.group]->name : QString();
        text = QStringLiteral("Pick Select Group (") + reference->name + QStringLiteral(", ") + groupName
               + QStringLiteral(")");
    } else {
        text = QStringLiteral("Pick Select Reference (") + reference->name + QStringLiteral(")");
    }
    if (interface) {
        // Nothing is selected directly in this method: the selection is left to the undo command
        // built from the snapshot, which makes the pick undoable. Without an interface the pick
        // has no effect.
        interface->storeUndo(new ZpObjectSelectUndoCommand(text, snapshot, connection));
        interface->updateViews();
    }
}

void ZpScene::escapePressed()
{
    zpLog(interface) << "Scene Escape Pressed";
}

void ZpScene::enterPressed()
{
    zpLog(interface) << "Scene Enter Pressed";
}

// --- display units ----------------------------------------------------------------------------------------------

float ZpScene::toWorld(float length, bool thousandths) const
{
    // With thousandths set and a unit scale of 10, a length of 250 becomes 0.25 and then 0.025. A
    // scale of zero skips the division.
    if (thousandths)
        length /= 1000.0f;
    if (centralObject && centralObject->unitScale != 0.0f)
        length /= centralObject->unitScale;
    return length;
}

float ZpScene::fromWorld(float length, bool thousandths) const
{
    // The reverse of toWorld for a scale other than zero: with thousandths and a scale of 10,
    // 0.025 becomes 25 and then 250.
    if (thousandths)
        length *= 1000.0f;
    if (centralObject)
        length *= centralObject->unitScale;
    return length;
}
