// Editable mesh as a scene object: its panels and display settings, the answers to its controls and
// commands, its status text and visibility under its reference, and the whole-mesh operations other
// parts of the program call (deleting the selection, forced refreshes, the matrix copy).
#include "objects/mesh/ZpMesh.h"

#include "app/ZpInterface.h"
#include "framework/ZpFeature.h"
#include "framework/ZpLog.h"
#include "framework/ZpPreferences.h"
#include "objects/eigenmesh/ZpEigenMesh.h"
#include "objects/mesh/ZpMeshObjectCommands.h"
#include "objects/mesh/topology/ZpMeshSymmetryPartners.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "scene/ZpVisibilityUndoCommands.h"
#include "ui/ZpObjectTreeWidgetItem.h"

#include <QCheckBox>

#include <memory>

namespace {

// One row of the panel table. setupObject walks the rows in order and makes one call for each, so
// the table's order is the order in which panels are added, and a new panel needs only a new row.
struct PanelSpec
{
    const char* name;
    // Also the switch between the two kinds: null sends the row to addPanel, which gets neither
    // title nor description; any other value sends it to addDropPanel. "Stats" takes the first
    // way, "select" the second.
    const char* title;
    const char* description;
    const char* form;
    // Handed on unchanged as the last argument of either call. It is true for the first five rows
    // and false for the rows of the bake forms.
    bool inInspector;
};

// Plain panels have no title; the rest are drop panels.
const PanelSpec kPanels[] = {
    {"Name", nullptr, nullptr, "ui/common.ui", true},
    {"Stats", nullptr, nullptr, "ui/mesh/stats.ui", true},
    {"select", "Select", "Select Components", "ui/mesh/select.ui", true},
    {"modify", "Modify", "Modify Mesh", "ui/mesh/modify.ui", true},
    {"morpher", "Morpher", "Morpher", "ui/mesh/morpher.ui", true},
    {"Bake", nullptr, nullptr, "ui/mesh/bake_general.ui", false},
    {"bakeNormal", "Normals", "Normal Map Settings", "ui/mesh/bake_normal.ui", false},
    {"bakeDisplacement", "Displacement", "Displacement Map Settings", "ui/mesh/bake_displacement.ui", false},
    {"bakeHardwareAO", "Hardware Ambient Occlusion", "Hardware Ambient Occlusion Map Settings", "ui/mesh/bake_hao.ui",
     false},
    {"bakeSoftwareAO", "Software Ambient Occlusion", "Software Ambient Occlusion Map Settings", "ui/mesh/bake_sao.ui",
     false},
    {"bakeColor", "Color", "Color Map Settings", "ui/mesh/bake_color.ui", false},
    {"bakeCurvature", "Curvature", "Curvature Map Settings", "ui/mesh/bake_curvature.ui", false},
    {"bakeTransmission", "Transmission", "Transmission Map Settings", "ui/mesh/bake_transmission.ui", false},
    {"bakeCavity", "Cavity", "Cavity Map Settings", "ui/mesh/bake_cavity.ui", false},
};

// The fallback is used both when there is no preferences object and when the name has no stored
// bool, so callers need no null check. With fallback true, a stored false still wins, because the
// test is for presence and not for the value.
bool readBool(ZpPreferences* p, const char* name, bool fallback)
{
    return p && p->hasBool(QLatin1String(name)) ? p->getBool(name) : fallback;
}

float readFloat(ZpPreferences* p, const char* name, float fallback)
{
    return p && p->hasFloat(QLatin1String(name)) ? p->getFloat(name) : fallback;
}

QColor readColor(ZpPreferences* p, const char* name, const QColor& fallback)
{
    return p && p->hasColor(QLatin1String(name)) ? p->getColor(name) : fallback;
}

} // namespace

// Brings a new mesh to its starting state in a fixed order: display settings first, then the
// panels, then the property values. The sets at the end run onProperty, which works on the fields
// already filled in above.
void ZpMesh::setupObject()
{
    readDisplaySettings();
    // Plain flags: selecting would reach the reference's group selection before the mesh is in the scene.
    selected = false;
    visible = true;
    loadIcon(QStringLiteral("mesh.png"));
    for (const PanelSpec& panel : kPanels) {
        if (panel.title)
            addDropPanel(QLatin1String(panel.name), QLatin1String(panel.title), QLatin1String(panel.description),
                         QLatin1String(panel.form), panel.inInspector);
        else
            addPanel(QLatin1String(panel.name), QLatin1String(panel.form), panel.inInspector);
    }
    // Each set reaches onProperty through the bag, so the mesh ends visible, named and without labels.
    setBool(QStringLiteral("visible"), true);
    // Stores the current name in the property bag; onProperty then reads it back into the same
    // field, so field and bag agree from here on.
    setString(QStringLiteral("name"), name);
    setString(QStringLiteral("friendlyClassName"), friendlyClassName);
    setBool(QStringLiteral("mesh_showVertexIndices"), false);
    propertiesFromControls();
}

// Fills every drawing field from the preferences, each with its own default, so a mesh without
// preferences still ends with a complete set. The normals settings are the exception: they come
// from the mesh's own properties.
void ZpMesh::readDisplaySettings()
{
    ZpPreferences* p = preferences;
    showBorders = readBool(p, "showBorders", true);
    antialiasing = readBool(p, "antialiasing", true);
    // Off unless the user's preferences turn it on.
    rejectInner = readBool(p, "rejectInner", false);
    showNormals = getBool(QStringLiteral("mesh_showNormals"));
    // The property holds a whole number that the scene converts to world units, so the field is
    // only as current as the last conversion. Without a scene the length is 0. onProperty repeats
    // this conversion when either normals property changes.
    normalsSize = scene ? scene->toWorld(float(getInt(QStringLiteral("mesh_normalsSize"))), true) : 0.0f;
    vertexSize = readFloat(p, "vertexSize", 5.0f);
    borderVertexSize = readFloat(p, "borderVertexSize", 6.0f);
    edgeWidth = readFloat(p, "edgeWidth", 1.0f);
    borderEdgeWidth = readFloat(p, "borderEdgeWidth", 2.0f);
    vertexColor = readColor(p, "vertexColor", QColor(40, 40, 60));
    selectedVertexColor = readColor(p, "selectedVertexColor", QColor(255, 120, 20));
    borderVertexColor = readColor(p, "borderVertexColor", QColor(220, 40, 40));
    inactiveVertexColor = readColor(p, "inactiveVertexColor", QColor(90, 90, 100));
    edgeColor = readColor(p, "edgeColor", QColor(30, 50, 90));
    selectedEdgeColor = readColor(p, "selectedEdgeColor", QColor(255, 140, 30));
    borderEdgeColor = readColor(p, "borderEdgeColor", QColor(220, 50, 50));
    inactiveEdgeColor = readColor(p, "inactiveEdgeColor", QColor(100, 100, 110));
    // Opacity has no preference of its own; it is the alpha of the colour just read, so it must
    // come after that colour. The default QColor(40, 40, 60) has alpha 255 and gives 1.0, while a
    // stored colour with alpha 51 would give 0.2.
    vertexOpacity = float(vertexColor.alphaF());
    edgeOpacity = float(edgeColor.alphaF());
    meshColor = readColor(p, "meshColor", QColor(110, 150, 200));
    selectedMeshColor = readColor(p, "selectedMeshColor", QColor(255, 160, 60));
    alphaMeshColor = readColor(p, "alphaMeshColor", QColor(110, 150, 200, 110));
    selectedAlphaMeshColor = readColor(p, "selectedAlphaMeshColor", QColor(255, 160, 60, 110));
    inactiveMeshColor = readColor(p, "inactiveMeshColor", QColor(150, 150, 160));
    inactiveAlphaMeshColor = readColor(p, "inactiveAlphaMeshColor", QColor(150, 150, 160, 80));
    highlightPointSize = readFloat(p, "highlightPointSize", 8.0f);
    highlightLineWidth = readFloat(p, "highlightLineWidth", 2.0f);
    meshesHiddenByReference = readBool(p, "meshesHiddenByReference", true);
}

// --- properties, preferences, commands -----------------------------------------------------------------------

void ZpMesh::onProperty(const QString& property)
{
    if (property == QLatin1String("visible")) {
        // setVisible goes first because the check box below is set from the field, not from the
        // property, and so shows the state the mesh really ended in. QCheckBox signals a toggle
        // only when its state changes, so an already matching box stays quiet.
        setVisible(getBool(QStringLiteral("visible")));
        if (sceneTreeItem && sceneTreeWidget && sceneTreeItem->visibleCheckBox)
            sceneTreeItem->visibleCheckBox->setChecked(visible);
    }
    if (property == QLatin1String("name")) {
        name = getString(QStringLiteral("name"));
        if (sceneTreeItem && sceneTreeWidget)
            sceneTreeItem->setText(0, name);
    }
    if (property == QLatin1String("mesh_showVertexIndices"))
        showVertexIndices = getBool(QStringLiteral("mesh_showVertexIndices"));
    if (property == QLatin1String("mesh_showNormals")) {
        showNormals = getBool(QStringLiteral("mesh_showNormals"));
        // Converted again when the normals are switched, so the length follows the scene's
        // conversion at that moment and not the one made at setup.
        normalsSize = scene ? scene->toWorld(float(getInt(QStringLiteral("mesh_normalsSize"))), true) : 0.0f;
    }
    if (property == QLatin1String("mesh_normalsSize"))
        normalsSize = scene ? scene->toWorld(float(getInt(QStringLiteral("mesh_normalsSize"))), true) : 0.0f;
    // Reached for every property, including those not handled above, so any property change
    // redraws the interface.
    if (interface)
        interface->refresh();
}

void ZpMesh::onPreference(const QString& preference)
{
    // Read again whichever preference changed. The present value serves as the fallback, so an
    // entry that is missing keeps the current setting instead of returning to the default.
    meshesHiddenByReference = readBool(preferences, "meshesHiddenByReference", meshesHiddenByReference);
    if (preference == QLatin1String("showBorders") && preferences) {
        showBorders = readBool(preferences, "showBorders", showBorders);
        // The flag alone does not alter data that is already built, so the render data is made
        // again before the refresh shows it.
        generateRenderData();
        if (interface)
            interface->refresh();
    }
}

// Each command is tested in turn and its branch returns, so an unknown command falls through with
// no effect. Branches that edit the mesh here take createUndoSnapshot before the change and call
// storeUndo only after it succeeded; a failed edit therefore adds no step to the history. Several
// commands answer to two names.
void ZpMesh::onButton(const QString& command)
{
    if (command == QLatin1String("mesh_reload")) {
        createUndoSnapshot();
        // The reload must not record the property changes it makes as steps of their own.
        undoRecording = false;
        if (reload())
            storeUndo(QStringLiteral("Reload Mesh"));
        // Set back whether or not the reload succeeded; otherwise a failed reload would leave
        // recording off for later property changes.
        undoRecording = true;
        return;
    }
    if (command == QLatin1String("exportMesh") || command == QLatin1String("mesh_export")) {
        save(false);
        return;
    }
    if (command == QLatin1String("exportMeshBack") || command == QLatin1String("mesh_export_back")) {
        save(true);
        return;
    }
    if (command == QLatin1String("isolate")) {
        if (interface)
            interface->storeUndo(new ZpIsolateUndoCommand(QStringLiteral("Isolate Mesh"), id, 0, connection));
        return;
    }
    if (command == QLatin1String("duplicateMesh") || command == QLatin1String("mesh_duplicate")) {
        duplicate();
        return;
    }
    if (command == QLatin1String("resetName")) {
        // Goes through the property and not the field, so onProperty also updates the text in the
        // scene tree.
        setString(QStringLiteral("name"), getString(QStringLiteral("initialName")));
        return;
    }
    if (command == QLatin1String("mesh_delete")) {
        if (interface)
            interface->execCommand(QStringLiteral("deleteSelectedObject"));
        return;
    }
    if (command == QLatin1String("select_pathEdges") || command == QLatin1String("select_pathDistance")) {
        const bool byDistance = command == QLatin1String("select_pathDistance");
        createUndoSnapshot();
        if (selectPath(byDistance))
            storeUndo(QStringLiteral("Select Path"));
        else if (byDistance)
            zpLog(interface) << "Warning:" << "Coulcn't select path!";
        else
            zpLog(interface) << "Warning:" << "Couldn't select path!";
        return;
    }
    if (command == QLatin1String("copyGeometry") || command == QLatin1String("modify_copyGeometry")) {
        if (scene)
            scene->copyGeometry(this);
        return;
    }
    if (command == QLatin1String("cutGeometry") || command == QLatin1String("modify_cutGeometry")) {
        createUndoSnapshot();
        // The scene test comes first and short-circuits: with no scene, nothing is cut and no step
        // is stored.
        if (scene && scene->cutGeometry(this))
            storeUndo(QStringLiteral("Cut Geometry"));
        return;
    }
    if (command == QLatin1String("pasteGeometry") || command == QLatin1String("modify_pasteGeometry")) {
        createUndoSnapshot();
        if (scene && scene->pasteGeometry(this))
            storeUndo(QStringLiteral("Paste Geometry"));
        return;
    }
    if (command == QLatin1String("modify_clear") || command == QLatin1String("clearMesh")) {
        // Tested before the snapshot, so clearing an empty mesh leaves a warning and no undo step.
        if (vertices.empty()) {
            zpLog(interface) << "Warning:" << "No geometry to clear!";
            return;
        }
        createUndoSnapshot();
        // All four record arrays are emptied in one call, so no edge or face is left naming a
        // vertex that is gone.
        replaceArrays({}, {}, {}, {});
        clearRenderData();
        storeUndo(QStringLiteral("Clear Mesh"));
        return;
    }
}

// --- selection, status, visibility ------------------------------------------------------------------------------

bool ZpMesh::isVisible()
{
    // A mesh without a reference is hidden whatever its own flag says. With
    // meshesHiddenByReference on, the group index must exist, the reference must be visible and so
    // must the group; with it off, only the mesh's own flag remains to decide.
    if (!parentReferenceMesh)
        return false;
    if (meshesHiddenByReference) {
        // Guards the lookup below: with three groups the valid indices are 0 to 2, so index 3
        // hides the mesh instead of reading past the end.
        if (groupIndex >= parentReferenceMesh->groups.size())
            return false;
        if (!parentReferenceMesh->isVisible())
            return false;
        // Group 0 is exempt: its own visible flag is not consulted, so a mesh in it follows the
        // reference and its own flag alone.
        if (groupIndex != 0 && !parentReferenceMesh->groups[groupIndex]->visible)
            return false;
    }
    return visible;
}

void ZpMesh::processSelectData(const QVariant& data)
{
    Q_UNUSED(data);
    if (!scene)
        return;
    scene->selectObject(this);
    scene->setActiveReferenceMesh(parentReferenceMesh, true);
    // Sent last, so that listeners find both the selected object and the active reference already
    // changed.
    if (interface)
        interface->emitEvent(ZpEventSelectionChanged, nullptr);
}

// Runs the same for selecting and deselecting, since the value is ignored: the group of the
// reference is selected and the views are redrawn in both cases.
void ZpMesh::onSelect(bool value)
{
    Q_UNUSED(value);
    if (scene && parentReferenceMesh)
        scene->selectReferenceMeshGroup(parentReferenceMesh, groupIndex);
    if (interface) {
        interface->updateViews();
        interface->refresh();
    }
}

void ZpMesh::onMouseMove(int x, int y, bool left, bool right, bool middle)
{
    // Done on every move, before the early return, so it does not depend on the index labels being
    // shown.
    touchPickStamp();
    Q_UNUSED(x);
    Q_UNUSED(y);
    Q_UNUSED(left);
    Q_UNUSED(right);
    Q_UNUSED(middle);
    if (!showVertexIndices || !scene)
        return;
    scene->makeCurrent();
    // Written only where the projection moved: a hover under a still view leaves the records unwritten.
    const std::vector<ZpMeshVertex>& records = vertices.plain();
    for (size_t i = 0; i < records.size(); ++i) {
        const Vec3 screen = scene->projectOnScreen(records[i].position, false, false);
        // An undo capture can share chunks that were not written since the last one without
        // comparing them. Writing every record on each move would lose that saving, though no
        // geometry had changed.
        if (!(records[i].screen == screen))
            vertices[i].screen = screen;
    }
}

QString ZpMesh::getStatus()
{
    // Supplies the selected counts and the numbers of three-cornered faces; the totals come from
    // the array sizes. "Triangles" counts faces with three corners and does not split quads: two
    // quads and one triangle show 3 faces and 1 triangle.
    const ZpMeshStatusCounts& counts = statusCounts();
    return QStringLiteral("Vertices:\t%1/%2\nEdges:\t\t%3/%4\nFaces:\t\t%5/%6\nTriangles:\t%7/%8")
        .arg(counts.selectedVertices)
        .arg(vertices.size())
        .arg(counts.selectedEdges)
        .arg(edges.size())
        .arg(counts.selectedFaces)
        .arg(faces.size())
        .arg(counts.selectedThreeCornerFaces)
        .arg(counts.threeCornerFaces);
}

ZpUndoCommand* ZpMesh::getObjectDeleteUndoCommand()
{
    // The command gets the id and not a pointer, because a deleted mesh is rebuilt as a new object
    // under its old id and a pointer would no longer be valid.
    return new ZpMeshDeleteUndoCommand(QStringLiteral("Delete Mesh (") + name + QStringLiteral(")"), id, connection);
}

void ZpMesh::onReferenceMeshChanged()
{
    for (ZpObjectFeature* feature : features)
        feature->onReferenceMeshChanged();
}

// --- whole-mesh operations ----------------------------------------------------------------------------------------

void ZpMesh::deleteGeometry()
{
    // Nothing selected deletes nothing: no empty step in the history.
    bool any = false;
    for (const ZpMeshVertex& v : vertices)
        any = any || v.selected;
    for (const ZpMeshEdge& e : edges)
        any = any || e.selected;
    for (const ZpMeshFace& f : faces)
        any = any || f.selected;
    if (!any)
        return;
    createUndoSnapshot();
    // Marks left by earlier work must go first, since every marked record is deleted below,
    // whether selected or not.
    unmarkVertices();
    unmarkEdges();
    unmarkFaces();
    const bool symmetry = scene && scene->symmetry;
    // Partners are found on the unchanged mesh, before anything is deleted.
    std::unique_ptr<ZpMeshSymmetryPartners> partners;
    if (symmetry)
        partners = std::make_unique<ZpMeshSymmetryPartners>(*this, -1.0f);
    const int vertexCount = int(vertices.size());
    for (int v = 0; v < vertexCount; ++v) {
        if (!vertices[size_t(v)].selected)
            continue;
        vertices[size_t(v)].mark = 1;
        if (symmetry) {
            const int partner = partners->vertexPartner(vertices[size_t(v)].position);
            // A negative partner means none was found. Marking also removes duplicates: if
            // vertices 3 and 7 are partners and both are selected, each is marked twice but enters
            // the list once.
            if (partner >= 0 && partner < vertexCount)
                vertices[size_t(partner)].mark = 1;
        }
    }
    const int edgeCount = int(edges.size());
    for (int e = 0; e < edgeCount; ++e) {
        if (!edges[size_t(e)].selected)
            continue;
        edges[size_t(e)].mark = 1;
        if (symmetry) {
            const int partner = partners->edgePartner(e, -1);
            if (partner >= 0 && partner < edgeCount)
                edges[size_t(partner)].mark = 1;
        }
    }
    const int faceCount = int(faces.size());
    for (int f = 0; f < faceCount; ++f) {
        if (!faces[size_t(f)].selected)
            continue;
        faces[size_t(f)].mark = 1;
        if (symmetry) {
            const int partner = partners->facePartner(f, -2);
            if (partner >= 0 && partner < faceCount)
                faces[size_t(partner)].mark = 1;
        }
    }
    // One compaction per array for the whole selection, with the same arrays as deleting one by one.
    std::vector<int> faceList;
    std::vector<int> edgeList;
    std::vector<int> vertexList;
    // Walking the indices upward gives a sorted list without repeats: marks on 7, 2 and 5 become
    // 2, 5, 7.
    for (int f = 0; f < faceCount; ++f)
        if (faces[size_t(f)].mark)
            faceList.push_back(f);
    for (int e = 0; e < edgeCount; ++e)
        if (edges[size_t(e)].mark)
            edgeList.push_back(e);
    for (int v = 0; v < vertexCount; ++v)
        if (vertices[size_t(v)].mark)
            vertexList.push_back(v);
    deleteRecords(std::move(faceList), std::move(edgeList), std::move(vertexList), false);
    emitEdited();
    updateFaces(false);
    storeUndo(QStringLiteral("Delete Geometry"));
    generateRenderData();
}

// Refreshes all vertices or only the selected ones. It returns false, with nothing rebuilt, when
// the mesh is empty or no vertex qualifies.
bool ZpMesh::forceRefresh(bool selectedOnly)
{
    if (vertices.empty())
        return false;
    std::vector<int> list;
    for (int v = 0; v < int(vertices.size()); ++v)
        if (!selectedOnly || vertices[size_t(v)].selected)
            list.push_back(v);
    if (list.empty())
        return false;
    for (int v : list) {
        flagFaceUpdate(v);
        refreshVertex(v);
    }
    // Called once after the loop, so faces shared by several vertices of the list are not updated
    // again for each of them.
    updateFaces(false);
    generateRenderData();
    return true;
}

// Takes indices from the caller and skips those out of range. Unlike the other overload it does
// not stop on an empty list: the face update and the render data still run.
void ZpMesh::forceRefresh(std::vector<int> list)
{
    // Drops flags left from earlier work, so they do not add to those raised for the listed
    // vertices.
    for (ZpMeshVertex& v : vertices)
        v.needsFaceUpdate = 0;
    for (int v : list) {
        if (v < 0 || size_t(v) >= vertices.size())
            continue;
        flagFaceUpdate(v);
        refreshVertex(v);
    }
    updateFaces(false);
    generateRenderData();
}

void ZpMesh::buildEigenMesh(ZpEigenMesh* target)
{
    if (!target)
        return;
    target->clear();
    target->setNumVertices(unsigned(vertices.size()), true);
    for (size_t i = 0; i < vertices.size(); ++i)
        target->setVertex(unsigned(i), vertices[i].position);
    target->setNumFaces(unsigned(faces.size()), 4, true);
    for (size_t f = 0; f < faces.size(); ++f) {
        const ZpMeshFace& face = faces[f];
        target->setFaceNumVertices(unsigned(f), unsigned(face.nv));
        // All four corner slots are written for every face, triangles included; the vertex count
        // set just above tells how many of them matter.
        for (int k = 0; k < 4; ++k)
            target->setFaceVertex(unsigned(f), unsigned(k), face.corners()[k]);
    }
}

void ZpMesh::duplicate()
{
    if (!interface)
        return;
    QString newName;
    if (!interface->textDialog(QStringLiteral("New Mesh Name:"), name, newName))
        return;
    // Made only after the dialog is accepted, so cancelling leaves no trace. The new mesh is then
    // looked up by the id the command holds, and its class name is checked before the cast.
    auto* command = new ZpMeshCreateUndoCommand(QStringLiteral("Duplicate Mesh"), connection);
    ZpObject* created = scene ? scene->getObject(command->objectId) : nullptr;
    auto* copy = created && created->className == QLatin1String("ZpMesh") ? static_cast<ZpMesh*>(created) : nullptr;
    if (!copy) {
        interface->storeUndo(command);
        return;
    }
    copy->setName(newName, true);
    zpLog(interface) << "Fill mesh...";
    if (vertices.empty()) {
        zpLog(interface) << "Warning:" << "No vertices to add!";
    } else if (faces.empty()) {
        zpLog(interface) << "Warning:" << "No faces to add!";
    } else {
        interface->startTimer();
        zpLog(interface) << "Clear mesh...";
        // The copy must start empty: vertices and texture coordinates are added in source order,
        // and the faces below reuse the source's indices unchanged.
        copy->clear();
        zpLog(interface) << "Done";
        zpLog(interface) << "Add" << int(vertices.size()) << "vertices...";
        interface->progress(QStringLiteral("Adding vertices"), 1);
        for (const ZpMeshVertex& v : vertices) {
            copy->addVertex(v.position, false);
            copy->vertices.back().needsFaceUpdate = 0;
        }
        if (!texCoords.empty()) {
            interface->progress(QStringLiteral("Adding texture coordinates"), 15);
            zpLog(interface) << "Add" << int(texCoords.size()) << "texture coordinates...";
            for (const ZpMeshTexCoord& t : texCoords)
                copy->addTexCoord(t.u, t.v);
        }
        interface->progress(QStringLiteral("Adding faces..."), 35);
        zpLog(interface) << "Add" << int(faces.size()) << "faces...";
        for (const ZpMeshFace& f : faces) {
            // addFaceBlind may add nothing, which shows as an unchanged size. Without this check,
            // a face refused when the copy has 10 faces would put its texture coordinates on face
            // 9, which belongs to an earlier source face.
            const size_t before = copy->faces.size();
            if (f.nv == 3)
                copy->addFaceBlind(3, f.v1, f.v2, f.v3, -1);
            else
                copy->addFaceBlind(4, f.v1, f.v2, f.v3, f.v4);
            if (texCoords.empty() || copy->faces.size() == before)
                continue;
            for (int k = 0; k < f.nv && k < 4; ++k)
                copy->setFaceTexCoord(int(copy->faces.size() - 1), k, f.uvs()[k]);
        }
        interface->progress(QStringLiteral("Creating edges"), 50);
        // Edges are built once all faces are in, and the normals and render data follow, each made
        // from the finished geometry.
        copy->buildEdges();
        zpLog(interface) << "Create normals...";
        interface->progress(QStringLiteral("Creating normals"), 70);
        copy->buildNormals();
        zpLog(interface) << "Generate render data...";
        interface->progress(QStringLiteral("Generating render data"), 80);
        copy->clearRenderData();
        copy->generateRenderData();
        interface->progress();
        zpLog(interface) << "Done in" << interface->getTimer();
    }
    // Called after the copy has its name and records and before the command enters the history. It
    // also runs when the source had no vertices or faces, where the copy has only received its new
    // name.
    command->updateMeshData();
    interface->storeUndo(command);
}
