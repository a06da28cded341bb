// Reference mesh object: construction, clearing, small state operations, the panel properties and
// buttons that steer drawing and masking, and the allocation every array goes through.
#include "objects/referencemesh/ZpReferenceMesh.h"

#include "app/ZpInterface.h"
#include "app/ZpUtils.h"
#include "framework/ZpImageFiles.h"
#include "framework/ZpLog.h"
#include "framework/ZpPreferences.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpBVH.h"
#include "objects/referencemesh/ZpCacheFiles.h"
#include "objects/referencemesh/ZpReferenceMeshDetail.h"
#include "objects/referencemesh/ZpReferenceMeshUndo.h"
#include "scene/ZpScene.h"
#include "scene/ZpTexture.h"
#include "scene/ZpVisibilityUndoCommands.h"
#include "ui/ZpBakeView.h"
#include "ui/ZpInspectorView.h"
#include "ui/ZpObjectTreeWidgetItem.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QPushButton>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Sets up, empties, exchanges and removes a reference mesh, and turns panel properties and buttons
// into its drawing and masking state. Arrays are allocated through a replaceable hook that falls
// back to malloc, and clear() gives them back with free. Clearing and exchanging first deal with a
// hierarchy build on another thread, because it reads the same arrays. onProperty() copies a
// changed value into its field and asks for a repaint where needed, while onButton() runs commands
// and puts mask edits between a snapshot and an undo step. The hook is a function-local static, so
// it is ready at its first use, whatever the order of static initialisation.
ZpReferenceAllocator& allocatorHook()
{
    static ZpReferenceAllocator hook = nullptr;
    return hook;
}

} // namespace

// Null brings malloc back. A hook must return blocks that std::free accepts, because clear()
// releases the arrays with it, or null to report that memory ran out.
void zpSetReferenceAllocator(ZpReferenceAllocator allocator)
{
    allocatorHook() = allocator;
}

void* zpReferenceAlloc(size_t bytes)
{
    // Test and call use one local copy of the hook.
    ZpReferenceAllocator hook = allocatorHook();
    return hook ? hook(bytes) : std::malloc(bytes);
}

// Returns null after the memory alert has been given, so a caller has to handle the null but need
// not alert again. The block belongs to the caller, and its contents are undefined unless `zero`
// is set.
void* ZpReferenceMesh::allocate(size_t count, size_t size, bool zero)
{
    // A zero count still gets a real block, so that "allocated" and "null" stay distinct.
    const size_t n = count == 0 ? 1 : count;
    // Dividing the limit finds an overflow without causing one. A product that wrapped would give
    // a block far too small for the count. The test for size 0 guards the division.
    if (size != 0 && n > SIZE_MAX / size) {
        if (interface)
            interface->memoryError();
        return nullptr;
    }
    // Uses n and not count: a count of 0 with a size of 12 asks for 12 bytes.
    void* block = zpReferenceAlloc(n * size);
    if (!block) {
        if (interface)
            interface->memoryError();
        return nullptr;
    }
    if (zero)
        std::memset(block, 0, n * size);
    return block;
}

// Goes from identity and cache names to preferences and then to the panels with their first
// values. No geometry is read here: the path is stored, split for the base path and shown as the
// tool tip.
ZpReferenceMesh::ZpReferenceMesh(const QString& nameArgument, const QString& path, ZpConnection* c)
    : ZpObject(nameArgument, c), staging(new ZpReferenceCacheStaging())
{
    className = QStringLiteral("ZpReferenceMesh");
    friendlyClassName = QStringLiteral("Reference Mesh");
    label = QStringLiteral("referencemesh");
    contextKey = QStringLiteral("referencemesh");
    labelPlural = QStringLiteral("referencemeshes");
    saveToScene = true;
    sceneOrder = 0;
    texture = nullptr;
    hasTexture = false;
    useTexture = false;

    name = getFileBaseName(nameArgument);
    // Name, time and a random number make the key differ between references that share a name, so
    // their cache files do not collide. MD5 serves here to turn the seed into 32 hex digits that
    // fit a file name, not to protect anything.
    const QString seed = name + ZpInterface::now() + QString::number(std::rand());
    fileKey = QString::fromLatin1(QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Md5).toHex());

    filePath = path;
    fileBasePath = getFilePath(path) + QLatin1Char('/');
    zpLog(interface) << "File base path:" << fileBasePath;
    // The name may hold characters that a file name cannot, hence the cleaned form, while `name`
    // itself stays as it is shown.
    fileBaseName = zpFileNameSafe(name) + QLatin1Char('_') + fileKey;

    staging->reset();
    // No preferences, or a value of 0 or less, selects the default. This test must precede the
    // cast to unsigned below, where -1 would turn into 4294967295 and end up as the maximum
    // instead of the default.
    int preferredBatch = preferences ? preferences->getInt("batchSize") : 0;
    if (preferredBatch <= 0)
        preferredBatch = int(kDefaultBatchSize);
    if (uint32_t(preferredBatch) > kMaxBatchSize) {
        zpLog(interface) << "Warning:" << "Batch size" << preferredBatch << "too large, using" << kMaxBatchSize;
        preferredBatch = int(kMaxBatchSize);
    }
    batchSize = uint32_t(preferredBatch);
    // Has to run before the panels are filled, since the colour put into the panel below is read
    // from the preferences here.
    initPreferences();

    visible = true;
    selected = false;
    bvh = nullptr;
    showWireframe = true;
    central = false;
    smoothShade = true;
    // Kept apart from `name`, so that the "resetName" button can go back to it after a rename.
    initialName = name;

    loadIcon(QStringLiteral("referencemesh.png"));
    groupIcon = zpFileIcon(QStringLiteral("icons/referencemeshgroup.png"));

    addPanel(QStringLiteral("common"), QStringLiteral("ui/common.ui"), true);
    addPanel(QStringLiteral("color"), QStringLiteral("ui/referencemesh/stats.ui"), true);
    addDropPanel(QStringLiteral("masking"), QStringLiteral("Masking"), QString(),
                 QStringLiteral("ui/referencemesh/masking.ui"), true);
    addPanel(QStringLiteral("Name"), QStringLiteral("ui/referencemesh/bake.ui"), false);

    // Setting up the panels is no user change: no undo step.
    const bool recording = undoRecording;
    undoRecording = false;
    setBool(QStringLiteral("visible"), true);
    setBool(QStringLiteral("central"), false);
    setString(QStringLiteral("name"), name);
    setString(QStringLiteral("friendlyClassName"), friendlyClassName);
    setString(QStringLiteral("initialName"), name);
    setColor(QStringLiteral("color"), color);
    // The panel holds a percentage, which onProperty() divides by 100: 70 becomes an intensity of
    // 0.7. The "masking_intensityReset" button sets the same number, so change both together.
    setInt(QStringLiteral("masking_intensity"), 70);
    setBool(QStringLiteral("masking_showInViewport"), true);
    setInt(QStringLiteral("masking_curvatureRadius"), 2);
    setBool(QStringLiteral("masking_curvatureValley"), true);
    setFalloffText(QStringLiteral("masking_curvatureFalloff"), QStringLiteral("Masking Curve"));

    centralVisible = preferences ? preferences->getBool("centralVisible") : false;
    setToolTip(filePath);
    active = false;
    ancestors = nullptr;

    loadDefaults();
    propertiesFromControls();
    // Puts back the former state instead of plain true, so a caller that had recording off keeps
    // it off.
    undoRecording = recording;
}

// clear() releases the geometry but only detaches the meshes from their rows. The ZpMesh objects
// themselves are deleted in onDeleteObject(), which has to run first if they are to go too.
ZpReferenceMesh::~ZpReferenceMesh()
{
    zpLog(interface) << "Clear reference mesh:" << name;
    clear();
    zpLog(interface) << "Done";
}

// Without preferences the fields keep the values they had. White is fixed and does not come from a
// preference.
void ZpReferenceMesh::initPreferences()
{
    if (!preferences)
        return;
    yUp = preferences->getBool("yUp");
    color = preferences->getColor("referenceColor");
    colorSelectedGroup = preferences->getColor("referenceColorSelectedGroup");
    colorSpecular = preferences->getColor("referenceColorSpecular");
    colorOutline = preferences->getColor("referenceColorOutline");
    colorWhite = QColor(255, 255, 255, 255);
    colorWireframe = preferences->getColor("referenceWireframeColor");
}

// --- clearing -----------------------------------------------------------------------------------------------

void ZpReferenceMesh::clear()
{
    // The object stays usable after this: the array pointers freed below are set to null and their
    // counts to 0. A second call then frees no array twice, as free() ignores null.
    sketchDirections.clear();
    hadNegativeIndices = false;
    staging->reset();
    closeTempFiles();
    releaseTexture();

    zpLog(interface) << "Clear render data...";
    clearVBO();

    zpLog(interface) << "Clear refs...";
    splitVertexGpuRefs.clear();
    vertexGpuRefs.clear();
    // Assigning an empty vector gives the storage back, where clear() on the vector would keep its
    // capacity.
    flushVertices = std::vector<uint32_t>();
    flushRefs = std::vector<ZpGpuRef>();
    numGpuVertices = 0;

    // A build still running reads the arrays freed below, and its hierarchy is no longer wanted.
    bvh.stop();
    // After the stop this does not wait. It still finds a hierarchy when the build ended before
    // the stop or when one was assigned directly, and this object has to delete it, since the
    // holder does not.
    if (ZpBVH* tree = bvh.get()) {
        zpLog(interface) << "Clear bvh...";
        delete tree;
    }
    // Drops the finished build together with the pointer. Without this the holder would go on
    // handing out the deleted hierarchy.
    bvh = nullptr;

    // The meshes' rows are children of the reference's row, which goes below.
    for (ZpMesh* mesh : meshes)
        mesh->sceneTreeItem = nullptr;

    zpLog(interface) << "Clear groups...";
    // A group owns its triangle list, which is freed before the group itself. The groups' rows go
    // before the reference's own row, the order onDeleteObject() uses as well.
    for (ZpReferenceMeshGroup* group : groups) {
        std::free(group->triangles);
        group->triangles = nullptr;
        zpDeleteObjectTreeItem(group->treeItem);
        delete group;
    }
    groups.clear();
    // Comes after the loops over meshes and groups, which still deal with rows that belong below
    // this one.
    zpDeleteObjectTreeItem(sceneTreeItem);

    zpLog(interface) << "Clear ancestors...";
    std::free(ancestors);
    ancestors = nullptr;
    zpLog(interface) << "Clear triangles per vertex...";
    zpLog(interface) << "Clear vertex neighbours...";
    vertexNeighbours.clear();

    zpLog(interface) << "Clear vertices...";
    std::free(vertices);
    vertices = nullptr;
    numVertices = 0;
    zpLog(interface) << "Clear mask...";
    std::free(mask);
    mask = nullptr;
    // The snapshot is a block of its own beside the mask, so a mask edit that was begun but not
    // stored leaves nothing behind.
    std::free(maskSnapshot);
    maskSnapshot = nullptr;
    zpLog(interface) << "Clear vertex colors...";
    std::free(vertexColors);
    vertexColors = nullptr;
    numVertexColors = 0;
    hasVertexColors = false;
    zpLog(interface) << "Clear vertex normals...";
    std::free(vertexNormals);
    vertexNormals = nullptr;
    numVertexNormals = 0;
    zpLog(interface) << "Clear triangle normals...";
    std::free(triangleNormals);
    triangleNormals = nullptr;
    zpLog(interface) << "Clear bounding boxes...";
    zpLog(interface) << "Clear texture coordinates...";
    std::free(texCoords);
    texCoords = nullptr;
    numTexCoords = 0;
    hasTexCoords = false;
    zpLog(interface) << "Clear triangles...";
    std::free(triangles);
    triangles = nullptr;
    numTriangles = 0;
}

// Sets the fields to the state of an empty mesh without freeing anything. The arrays, groups and
// hierarchy must already have been released or handed to another object, or their memory is lost.
void ZpReferenceMesh::reinit()
{
    staging->reset();
    maskSnapshot = nullptr;
    hasMask = false;
    hasVertexColors = false;
    useVertexColors = true;
    numVertices = 0;
    numVertexColors = 0;
    numVertexNormals = 0;
    numTexCoords = 0;
    numTriangles = 0;
    vertices = nullptr;
    mask = nullptr;
    vertexColors = nullptr;
    vertexNormals = nullptr;
    texCoords = nullptr;
    triangles = nullptr;
    triangleNormals = nullptr;
    ancestors = nullptr;
    hasTexCoords = false;
    highlightSelectedGroups = false;
    // This assignment also stops a build still running and waits for it, but does not delete a
    // hierarchy.
    bvh = nullptr;
}

// Exchanges pointers, counts and measurements, so the cost does not depend on the size of the
// meshes and nothing can run out of memory on the way. Name, paths, panels and the list of ZpMesh
// objects stay with their object. A new field that describes the geometry has to be added here, or
// it would stay behind and describe the wrong arrays.
void ZpReferenceMesh::swapGeometry(ZpReferenceMesh& other)
{
    // A build still running reads the arrays that change hands: they stay alive, but the side that puts
    // them aside (a reload keeps the old geometry while the new file is read) needs no hierarchy for them
    // unless they come back, which starts their build again.
    bvh.suspend();
    // Both sides can have a build running, and both sets of arrays change owner.
    other.bvh.suspend();
    // The rows belong to the tree of the object they were made for; the tree is made anew after a load.
    for (ZpReferenceMesh* owner : {this, &other}) {
        // The meshes are not exchanged, so they merely forget their rows. The groups do move to
        // the other object, and their rows are deleted before that.
        for (ZpMesh* mesh : owner->meshes)
            mesh->sceneTreeItem = nullptr;
        for (ZpReferenceMeshGroup* group : owner->groups)
            zpDeleteObjectTreeItem(group->treeItem);
    }

    using std::swap;
    swap(sketchDirections, other.sketchDirections);
    swap(hadNegativeIndices, other.hadNegativeIndices);
    swap(highlightSelectedGroups, other.highlightSelectedGroups);
    swap(texture, other.texture);
    swap(hasTexture, other.hasTexture);

    // The GPU bookkeeping travels with the arrays it was made for. Left behind, its references
    // would be applied to the vertices of the other geometry.
    swap(gpuContext, other.gpuContext);
    swap(flushVertices, other.flushVertices);
    swap(flushRefs, other.flushRefs);
    swap(numGpuVertices, other.numGpuVertices);
    swap(gpuSplit, other.gpuSplit);
    swap(maskOutOfDate, other.maskOutOfDate);
    swap(vertexGpuRefs, other.vertexGpuRefs);
    swap(splitVertexGpuRefs, other.splitVertexGpuRefs);
    // A suspended build's recipe moves along with the hierarchy. If this object was building, the
    // recipe now waits in `other`, and only this side is resumed at the end. Swapping back returns
    // the recipe here, and the resume then starts the build again.
    bvh.swap(other.bvh);
    swap(groups, other.groups);
    swap(ancestors, other.ancestors);
    swap(vertexNeighbours, other.vertexNeighbours);

    // A count and its array must change hands together, or loops would run past the end of the
    // shorter array.
    swap(numVertices, other.numVertices);
    swap(vertices, other.vertices);
    swap(mask, other.mask);
    swap(hasMask, other.hasMask);
    swap(maskSnapshot, other.maskSnapshot);
    swap(hasVertexColors, other.hasVertexColors);
    swap(useVertexColors, other.useVertexColors);
    swap(numVertexColors, other.numVertexColors);
    swap(vertexColors, other.vertexColors);
    swap(numVertexNormals, other.numVertexNormals);
    swap(vertexNormals, other.vertexNormals);
    swap(numTexCoords, other.numTexCoords);
    swap(texCoords, other.texCoords);
    swap(hasTexCoords, other.hasTexCoords);
    swap(numTriangles, other.numTriangles);
    swap(triangles, other.triangles);
    swap(triangleNormals, other.triangleNormals);

    // The measurements belong to the exchanged arrays and need not be computed again after the
    // swap.
    swap(totalArea, other.totalArea);
    swap(minArea, other.minArea);
    swap(maxArea, other.maxArea);
    swap(meanArea, other.meanArea);
    swap(minPerimeter, other.minPerimeter);
    swap(maxPerimeter, other.maxPerimeter);
    swap(meanPerimeter, other.meanPerimeter);
    swap(minEdgeLength, other.minEdgeLength);
    swap(maxEdgeLength, other.maxEdgeLength);
    swap(meanEdgeLength, other.meanEdgeLength);
    swap(statsCenter, other.statsCenter);
    swap(statsSize, other.statsSize);
    swap(bboxMin, other.bboxMin);
    swap(bboxMax, other.bboxMax);
    swap(bboxCenter, other.bboxCenter);
    swap(bboxSize, other.bboxSize);
    swap(bbCentre, other.bbCentre);
    swap(bbSize, other.bbSize);
    swap(unitScale, other.unitScale);
    // Arrays that come back (a reload that failed or was stopped) have their hierarchy built again.
    bvh.resume();
}

// --- small state operations --------------------------------------------------------------------------------

bool ZpReferenceMesh::isBlockObjectRender()
{
    // A feature's preview replaces the drawing; otherwise the subdivision feature may hide references.
    if (ZpObject::isBlockObjectRender())
        return true;
    return blockRender;
}

// A negative position, or one at or past the end, appends. With three meshes, position 1 makes the
// new mesh the second, and position 3 makes it the last. The list keeps the mesh until
// onDeleteObject() deletes it.
ZpMesh* ZpReferenceMesh::createMesh(const QString& meshName, unsigned int groupIndex, int position)
{
    auto* mesh = new ZpMesh(meshName, this, groupIndex, connection);
    if (position < 0 || size_t(position) >= meshes.size())
        meshes.push_back(mesh);
    else
        meshes.insert(meshes.begin() + position, mesh);
    return mesh;
}

void ZpReferenceMesh::notifyReferenceMeshChange()
{
    // A copy: a mesh's features may add or remove meshes while they re-fit to the new surface.
    const std::vector<ZpMesh*> list = meshes;
    for (ZpMesh* mesh : list)
        mesh->onReferenceMeshChanged();
}

// Gives the first selected group. 0 is returned both when group 0 is selected and when no group
// is, so callers treat 0 as the reference as a whole.
uint32_t ZpReferenceMesh::getSelectedGroupIndex() const
{
    for (size_t i = 0; i < groups.size(); ++i)
        if (groups[i]->selected)
            return uint32_t(i);
    return 0;
}

void ZpReferenceMesh::getSelectData(QVariant& data)
{
    data = QVariant(int(getSelectedGroupIndex()));
}

// Selects again what getSelectData() stored. Without a scene it does nothing and sends no event.
void ZpReferenceMesh::processSelectData(const QVariant& data)
{
    if (!scene)
        return;
    // A value that cannot be read as a number gives 0. A negative one is raised to 0 below,
    // because the cast to unsigned would make it a huge group index.
    const int group = data.toInt();
    scene->selectObject(this);
    scene->selectReferenceMeshGroup(this, group < 0 ? 0u : unsigned(group));
    scene->setActiveReferenceMesh(this, true);
    if (interface)
        interface->emitEvent(ZpEventSelectionChanged, nullptr);
}

// Takes the reference out of the scene, the views and the tree and deletes its meshes, but not the
// reference itself, which stays with the caller. Undo is blocked from the first step to the last.
// There is no return in between, so the two blockUndo() calls stay paired, and an early return
// added here would have to unblock first.
void ZpReferenceMesh::onDeleteObject(bool deleting)
{
    Q_UNUSED(deleting);
    zpLog(interface) << name << "deleting...";
    if (interface)
        interface->blockUndo(true);
    // Loops over a copy, so that a change to `meshes` during a mesh's own removal cannot upset the
    // iteration.
    const std::vector<ZpMesh*> list = meshes;
    for (ZpMesh* mesh : list) {
        // The views and the selection let go of the mesh before it is deleted, as they would
        // otherwise be left with a dangling pointer.
        if (mesh->selected && scene) {
            if (scene->inspectorView)
                scene->inspectorView->onDeleteObject();
            if (scene->bakeView)
                scene->bakeView->onDeleteObject();
            scene->selectObject(static_cast<ZpObject*>(nullptr));
        }
        // Its signals are cut first, so that nothing connected to them is called while the mesh is
        // being taken apart.
        mesh->disconnect();
        mesh->onDeleteObject(true);
        delete mesh;
    }
    // Until here the list can still hold pointers to the meshes deleted above.
    meshes.clear();
    if (scene) {
        if ((active || selected) && scene->inspectorView)
            scene->inspectorView->onDeleteObject();
        if ((active || selected) && scene->bakeView)
            scene->bakeView->onDeleteObject();
        auto& refs = scene->referenceMeshes;
        // The scene lists a reference both among its references and among its objects, so it has
        // to leave both lists before another one is selected below.
        refs.erase(std::remove(refs.begin(), refs.end(), this), refs.end());
        auto& objects = scene->objects;
        objects.erase(std::remove(objects.begin(), objects.end(), static_cast<ZpObject*>(this)), objects.end());
        scene->selectReferenceMesh(nullptr);
        scene->setCentralObject(nullptr);
        scene->selectObject(static_cast<ZpObject*>(nullptr));
        // Selection and central object were emptied above, so removing the last reference leaves
        // both empty. Otherwise the first one remaining takes over both roles.
        if (!refs.empty()) {
            ZpReferenceMesh* first = refs.front();
            scene->selectReferenceMesh(first);
            scene->setCentralObject(first);
        }
    }
    if (sceneTreeItem) {
        // Starts at 1, leaving group 0 out, and runs before the reference's own row is deleted.
        for (size_t g = 1; g < groups.size(); ++g)
            zpDeleteObjectTreeItem(groups[g]->treeItem);
        zpDeleteObjectTreeItem(sceneTreeItem);
    }
    if (interface)
        interface->blockUndo(false);
}

QString ZpReferenceMesh::getStatus()
{
    return QStringLiteral("Vertices:\t") + QString::number(numVertices) + QStringLiteral("\nTriangles:\t")
           + QString::number(numTriangles);
}

// --- panels -------------------------------------------------------------------------------------------------

void ZpReferenceMesh::onProperty(const QString& property)
{
    // Branches that need no new picture clear this flag. An unknown property returns before the
    // refresh at the end, so it costs no repaint.
    bool repaint = true;
    if (property == QLatin1String("reference_useTexture")) {
        useTexture = getBool(property);
        repaint = false;
    } else if (property == QLatin1String("visible")) {
        // The visibility can be changed from the panel as well as from the tree, so the row's
        // check box is brought into line with the field.
        setVisible(getBool(property));
        if (sceneTreeItem && sceneTreeItem->visibleCheckBox)
            sceneTreeItem->visibleCheckBox->setChecked(visible);
    } else if (property == QLatin1String("name")) {
        name = getString(property);
        if (sceneTreeItem)
            sceneTreeItem->setText(0, name);
    } else if (property == QLatin1String("initialName")) {
        initialName = getString(property);
        repaint = false;
    } else if (property == QLatin1String("reference_contour")) {
        showContour = getBool(property);
    } else if (property == QLatin1String("central")) {
        central = getBool(property);
    } else if (property == QLatin1String("reference_smoothShade")) {
        smoothShade = getBool(property);
    } else if (property == QLatin1String("reference_boundingBox")) {
        showBoundingBox = getBool(property);
    } else if (property == QLatin1String("reference_useVertexColors")) {
        useVertexColors = getBool(property);
    } else if (property == QLatin1String("reference_wireframe")) {
        showWireframe = getBool(property);
    } else if (property == QLatin1String("color")) {
        color = getColor(property);
        if (sceneTreeItem && sceneTreeItem->colorButton)
            setButtonColor(sceneTreeItem->colorButton, color);
    } else if (property == QLatin1String("masking_intensity")) {
        // Percent to fraction: 70 becomes 0.7.
        maskIntensity = float(getInt(property)) / 100.0f;
    } else if (property == QLatin1String("masking_showInViewport")) {
        showMask = getBool(property);
    } else if (property == QLatin1String("masking_curvatureValley") || property == QLatin1String("masking_curvatureCrease")
               || property == QLatin1String("masking_curvatureCombined")) {
        // The three radio buttons form one exclusive group: the bag follows all of them.
        propertyFromControl(QStringLiteral("masking_curvatureValley"));
        // Switching one radio button on switches another off, so the stored values of the other
        // two would go stale if only the reported one were read.
        propertyFromControl(QStringLiteral("masking_curvatureCrease"));
        propertyFromControl(QStringLiteral("masking_curvatureCombined"));
    } else {
        return;
    }
    if (repaint && interface)
        interface->refresh();
}

// The names are compared one after another without else, so a new button needs no place in a
// chain. The parts that need the interface test it themselves, and the others work without one.
void ZpReferenceMesh::onButton(const QString& button)
{
    if (button == QLatin1String("isolate") && interface)
        interface->storeUndo(new ZpIsolateUndoCommand(QStringLiteral("Isolate Reference"), id,
                                                      uint8_t(getSelectedGroupIndex()), connection));
    if (button == QLatin1String("setTextureFile")) {
        QString path;
        // The path is recorded only after the dialog was accepted and the texture loaded. A
        // cancelled dialog or an unreadable file leaves the former path in place.
        if (interface
            && interface->fileOpenDialog(path, QStringLiteral("Load Reference Mesh Texture"), QString(),
                                         QStringLiteral("Targa Image Files (*.tga)"))
            && loadTexture(path))
            setStringSilent(QStringLiteral("textureFilePath"), path);
    }
    if (button == QLatin1String("referenceMesh_delete") && interface)
        interface->execCommand(QStringLiteral("deleteSelectedObject"));
    if (button == QLatin1String("resetTexture")) {
        releaseTexture();
        setBool(QStringLiteral("useTexture"), false);
        setString(QStringLiteral("textureFilePath"), QString());
    }
    if ((button == QLatin1String("replaceReference") || button == QLatin1String("reloadReference")) && interface)
        interface->execCommand(button);
    if (button == QLatin1String("resetName")) {
        const uint32_t g = getSelectedGroupIndex();
        // Group 0 stands for the reference itself, whose name is a property of this object. Other
        // groups keep their name in the group and need an undo command of their own.
        if (g != 0) {
            ZpReferenceMeshGroup* group = groups[g];
            // Made while the group still has its old name. The new name is handed over separately,
            // before the group is changed below.
            auto* command = new ZpReferenceMeshGroupUndoCommand(QStringLiteral("Reset Group Name"), id, uint8_t(g),
                                                                 connection);
            command->afterName = group->initialName;
            // The interface takes the command over. Without one nobody else would free it, so it
            // is deleted here, and the name is reset without an undo step.
            if (interface)
                interface->storeUndo(command);
            else
                delete command;
            group->name = group->initialName;
            if (group->treeItem)
                group->treeItem->setText(0, group->name);
        } else {
            // The undo step is stored by hand while the old name is still in place. Recording is
            // then off during setString(), so that the reset does not add a second step.
            storePropertyUndo1(QStringLiteral("Reset Reference Name"), QStringLiteral("name"), QVariant(initialName));
            const bool recording = undoRecording;
            undoRecording = false;
            setString(QStringLiteral("name"), initialName);
            undoRecording = recording;
        }
    }
    if (button == QLatin1String("resetColor"))
        resetColor();
    // Mask edits follow one pattern: take a snapshot, change the mask, store the undo step. The
    // snapshot must come first, as the old values are gone after the edit. When it fails, the mask
    // is left unchanged, so no edit happens that could not be undone.
    if (button == QLatin1String("masking_invert") && takeMaskSnapshot()) {
        invertMask();
        saveMaskUndo(QStringLiteral("Invert Mask"));
    }
    if (button == QLatin1String("masking_blur") && takeMaskSnapshot()) {
        blurMask();
        saveMaskUndo(QStringLiteral("Blur Mask"));
    }
    if (button == QLatin1String("masking_intensityReset"))
        setInt(QStringLiteral("masking_intensity"), 70);
    if (button == QLatin1String("masking_clear") && takeMaskSnapshot()) {
        clearMask();
        saveMaskUndo(QStringLiteral("Clear Mask"));
    }
    if (button == QLatin1String("referenceMesh_export") || button == QLatin1String("exportReference")) {
        QString path;
        // Nothing is written when the dialog is cancelled. The suggested name drops what follows
        // the base name and offers "zpr", and save() receives the path the user chose.
        if (interface
            && interface->fileSaveDialog(path, QStringLiteral("Export Reference Mesh"),
                                         interface->suggestedFile(getFileBaseName(name), QStringLiteral("zpr")),
                                         QStringLiteral("Zephran Reference Mesh Files (*.zpr);;Obj Files (*.obj);;Fbx Files (*.fbx)")))
            save(path);
    }
}

void ZpReferenceMesh::onPreference(const QString& preference)
{
    // This is the one preference followed while the reference exists. The colours and yUp are read
    // in initPreferences() and do not change here.
    if (preference == QLatin1String("centralVisible") && preferences)
        centralVisible = preferences->getBool("centralVisible");
}
