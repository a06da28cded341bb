// The shell tool: highlighting and picking a vertex shell, the offset copy and its preview, the offset's
// settings and drags, the creation of the copy with its band, and the overlay.
#include "tools/shell/ZpShell.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpPreferences.h"
#include "geometry/ZpGeometry.h"
#include "objects/eigenmesh/ZpEigenMesh.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpDraw.h"
#include "scene/ZpRayTraceIntersectInfo.h"
#include "scene/ZpScene.h"

#include <algorithm>
#include <limits>

namespace {

// These strings key the tool's data file and its stored settings, and onBool and onFloat compare
// incoming names against them, so a renamed key has to change in all of those places together.
const QString kOffset = QStringLiteral("shell_offset");
const QString kIncrement = QStringLiteral("shell_increment");
const QString kUniform = QStringLiteral("shell_uniform");
const QString kAuto = QStringLiteral("shell_auto");
const QString kXRay = QStringLiteral("shell_xRay");

// The offset control's range, in thousandths of the display unit: the whole model's size either way.
constexpr float kOffsetLimit = 1000.f;

} // namespace

ZpShell::ZpShell(const QString& name, const QString& friendly, ZpConnection* connection, QObject* parent)
    : ZpTool(name, friendly, connection, parent)
{
    compatibleClassName = QStringLiteral("ZpMesh");
    friendlyName = friendly;
    // The data file's values are the settings' start values; the form only shows them.
    if (toolData) {
        // A key absent from the data file is skipped, which leaves that setting with the value it
        // already had.
        for (const QString& key : {kOffset, kIncrement})
            if (toolData->hasProperty(key))
                setFloatSilent(key, toolData->getFloat(key.toLatin1().constData()));
        for (const QString& key : {kUniform, kAuto, kXRay})
            if (toolData->hasProperty(key))
                setBoolSilent(key, toolData->getBool(key.toLatin1().constData()));
    }
    propertiesFromControls();
    if (preferences) {
        workMeshColor = preferences->getColor("workMeshColor");
        workMeshSpecular = preferences->getColor("workMeshSpecular");
        workMeshWireColor = preferences->getColor("workMeshWireColor");
    }
    // The work mesh has to exist before clear() empties it. The settings must also be loaded by
    // now, because clear() derives offset, increment and the flags from them.
    workMesh = new ZpEigenMesh(connection, this);
    clear();
}

// --- state -----------------------------------------------------------------------------------------------------

ZpMesh* ZpShell::liveMesh() const
{
    // The tool's target is cleared when the mesh leaves the scene; the stored pointer must not outlive it.
    if (!mesh || !active || target != static_cast<ZpObject*>(mesh))
        return nullptr;
    // The comparison with target looks at the pointer value alone, so a mesh that has left the
    // scene is rejected without being dereferenced. Callers treat null as "nothing to work on" and
    // return.
    return mesh;
}

// Mirroring needs a plane: without one every mirror image would be the point itself.
bool ZpShell::symmetryOn() const { return scene && scene->symmetry && scene->activeSymmetryPlane; }

bool ZpShell::navigating() const { return interface && interface->navigating; }

void ZpShell::refresh()
{
    if (interface)
        interface->refresh();
}

bool ZpShell::validVertex(int v) const { return mesh && v >= 0 && size_t(v) < mesh->vertices.size(); }

// This is a range check and no more: an index that is still in range after an edit may name a
// different vertex, which is why onUndoRedo drops the whole pick instead of relying on it. Code
// that indexes the vertices directly, such as onRender, calls this first.
void ZpShell::dropStaleIndices()
{
    for (int* v : {&highlightedVertex, &symHighlightedVertex, &pickedVertex})
        if (!validVertex(*v))
            *v = -1;
}

void ZpShell::clear()
{
    highlightedVertex = symHighlightedVertex = pickedVertex = -1;
    shellVertices.clear();
    shellCopy = ZpMeshSnapshot();
    offsetPositions.clear();
    inwardDirections.clear();
    intersections.clear();
    if (workMesh)
        workMesh->clear();
    // The working fields are re-read from the settings, so forgetting a pick keeps the user's
    // offset and switches. The offset field holds world units while the setting holds thousandths
    // of the display unit, hence the conversion.
    xRay = getBool(kXRay);
    autoMode = getBool(kAuto);
    uniform = getBool(kUniform);
    offset = toWorld(getFloat(kOffset), true);
    increment = getFloat(kIncrement);
}

// Beyond clear(), this ends any drag in progress, so the next mouse move goes back to
// highlighting. Face selection on the mesh is not touched; callers that want it gone call
// deselectFaces themselves.
void ZpShell::reset()
{
    dragState = 0;
    clear();
}

// Only the flags change here. Callers follow with generateRenderData, at once or after selecting
// other faces, so that the display catches up.
void ZpShell::deselectFaces()
{
    if (ZpMesh* m = liveMesh())
        for (ZpMeshFace& face : m->faces)
            face.selected = 0;
}

void ZpShell::onActivate()
{
    // The class name is tested before the downcast; any other target leaves mesh null, and
    // liveMesh() then turns the tool's mesh operations into no-ops.
    mesh = target && target->className == QLatin1String("ZpMesh") ? static_cast<ZpMesh*>(target) : nullptr;
    if (ZpMesh* m = liveMesh()) {
        deselectFaces();
        m->generateRenderData();
    }
    reset();
    refresh();
}

void ZpShell::onDeactivate() { reset(); }

// --- settings, buttons and keys ------------------------------------------------------------------------------------

void ZpShell::onButton(const QString& name)
{
    if (name == QLatin1String("shell_reset")) {
        reset();
        if (ZpMesh* m = liveMesh()) {
            deselectFaces();
            m->generateRenderData();
        }
    } else if (name == QLatin1String("shell_createGeometry")) {
        ZpMesh* m = liveMesh();
        // Without copied faces there is nothing to create, so a press before a successful pick
        // records no undo step. The snapshot must precede process(), which edits the mesh, and
        // reset() must follow it, because process() reads the copy and the offset positions that
        // reset() discards.
        if (m && !shellCopy.faces.empty()) {
            m->createUndoSnapshot();
            process();
            m->storeUndo(QStringLiteral("Create Shell"));
            reset();
        }
    }
    refresh();
}

void ZpShell::onBool(const QString& name, bool value)
{
    if (name == kUniform) {
        uniform = value;
        rebuildPreview();
    } else if (name == kAuto) {
        autoMode = value;
        rebuildPreview();
    } else if (name == kXRay) {
        // X-ray changes just the depth test in onRender, so a redraw is enough and the preview
        // geometry stays as it is.
        xRay = value;
    }
    refresh();
}

void ZpShell::onFloat(const QString& name, float value)
{
    if (name == kOffset) {
        offset = toWorld(value, true);
        rebuildPreview();
    } else if (name == kIncrement) {
        // The increment scales later right-button drags and has no effect on the present offset,
        // so nothing is rebuilt.
        increment = value;
    }
}

void ZpShell::onControlDown()
{
    dropStaleIndices();
    if (pickedVertex != -1) {
        // The hits are gathered once when Ctrl goes down and kept for onRender, which shows them
        // while Ctrl is held, so no ray is traced per frame.
        calcIntersections();
        refresh();
    }
}

void ZpShell::onEscapePressed()
{
    reset();
    refresh();
}

// Going through the button handler gives the key the same check for an existing copy and the same
// single undo step.
void ZpShell::onEnterPressed() { onButton(QStringLiteral("shell_createGeometry")); }

void ZpShell::onUndoRedo(bool undo)
{
    Q_UNUSED(undo);
    // The copy names its source vertices by index: after the mesh changed under it they may name others.
    if (pickedVertex != -1 || !shellCopy.vertices.empty() || !shellCopy.edges.empty())
        reset();
}

// The world offset is converted to the control's unit, clamped, and converted back, so the field
// and the setting agree even at the limit. Without a scene the factor is 1000: 0.25 becomes 250,
// while 1.5 becomes 1500 and is cut to 1000.
void ZpShell::setOffsetSetting(float worldOffset)
{
    const float value = std::clamp(scene ? scene->fromWorld(worldOffset, true) : worldOffset * 1000.f, -kOffsetLimit,
                                   kOffsetLimit);
    // The control shows the value rounded; the setting keeps it whole and the preview is built once from it.
    settingOffset = true;
    // If this write comes back through onFloat, rebuildPreview returns early because settingOffset
    // is set; the one rebuild is the call at the end of this method.
    setFloat(kOffset, value);
    settingOffset = false;
    offset = toWorld(value, true);
    rebuildPreview();
}

void ZpShell::rebuildPreview()
{
    if (settingOffset || !liveMesh())
        return;
    // The order matters: generateWorkMesh reads the positions that offsetMesh has just computed.
    // With nothing picked the copy is empty and the result is an empty preview.
    offsetMesh();
    generateWorkMesh();
    refresh();
}

// --- mouse -------------------------------------------------------------------------------------------------------

int ZpShell::nearestVertex(const Vec3& point) const
{
    // A linear scan over squared distances, which order the same way as distances and need no
    // square root. The strict comparison keeps the lowest index on a tie, and an empty mesh gives
    // -1.
    int best = -1;
    float bestDistance = std::numeric_limits<float>::infinity();
    if (!mesh)
        return best;
    const std::vector<ZpMeshVertex>& vertices = mesh->vertices;
    for (size_t i = 0; i < vertices.size(); ++i) {
        const float d2 = squareDistance(vertices[i].position, point);
        if (d2 < bestDistance) {
            bestDistance = d2;
            best = int(i);
        }
    }
    return best;
}

void ZpShell::onMouseMove(int x, int y, bool left, bool right, bool middle)
{
    Q_UNUSED(y);
    Q_UNUSED(left);
    Q_UNUSED(right);
    Q_UNUSED(middle);
    ZpMesh* m = liveMesh();
    if (!m || !scene || navigating())
        return;
    dropStaleIndices();
    // The offset is computed from the values stored at the press, not accumulated per move, so
    // returning the cursor to its start restores the starting offset. With a start x of 100, a
    // start offset of 2 and an increment of 0.5, moving to x 140 gives 40 * 0.5 + 2 = 22 world
    // units, before the clamp in setOffsetSetting.
    if (dragState == 2) {
        if (pickedVertex != -1)
            setOffsetSetting(float(x - dragStartX) * increment + dragStartOffset);
        return;
    }
    // While the left or middle button is held the highlight stays frozen on its last vertex.
    if (dragState != 0)
        return;
    highlightedVertex = symHighlightedVertex = -1;
    if (!scene->cursorHitValid)
        return;
    highlightedVertex = nearestVertex(scene->cursorHitPosition);
    // The mirror partner is the vertex nearest to the reflected position, so the mesh need not be
    // exactly symmetric. Both highlights can land on the same vertex.
    if (highlightedVertex != -1 && symmetryOn())
        symHighlightedVertex
            = nearestVertex(scene->getSymmetryPosition(m->vertices[size_t(highlightedVertex)].position, false));
}

void ZpShell::onLeftMouseDown(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    ZpMesh* m = liveMesh();
    if (navigating() || !m || !scene)
        return;
    dropStaleIndices();
    // A click beside the surface cancels the pick and clears the face selection. On the surface,
    // Ctrl measures from the existing pick and never picks anew, while a plain click picks the
    // highlighted vertex.
    if (!scene->cursorHitValid) {
        deselectFaces();
        m->generateRenderData();
        reset();
    } else if (ZpInterface::isCtrlPressed()) {
        if (pickedVertex != -1)
            measure();
    } else if (highlightedVertex != -1) {
        pick();
    }
    // Set after the branches because reset(), reached on a miss or a refused pick, puts dragState
    // back to 0. The states are 0 for idle, 1 for left, 2 for right and 3 for middle.
    dragState = 1;
    refresh();
}

void ZpShell::onLeftMouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    if (!navigating())
        dragState = 0;
}

void ZpShell::onRightMouseDown(int x, int y)
{
    Q_UNUSED(y);
    if (navigating())
        return;
    // State 2 makes onMouseMove change the offset instead of the highlight. The start column and
    // start offset stay fixed for the whole drag, and the increment is read afresh from its
    // setting.
    dragState = 2;
    dragStartX = x;
    dragStartOffset = offset;
    increment = getFloat(kIncrement);
}

void ZpShell::onRightMouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    if (!navigating())
        dragState = 0;
}

void ZpShell::onMiddleMouseDown(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    if (!navigating())
        dragState = 3;
}

void ZpShell::onMiddleMouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    if (!navigating())
        dragState = 0;
}

// --- picking -----------------------------------------------------------------------------------------------------

bool ZpShell::hasBorder(const std::vector<int>& shell) const
{
    // Each border edge counts once at each of its ends: more than two means at least two border edges.
    int ends = 0;
    for (int v : shell) {
        if (!validVertex(v))
            continue;
        for (int e : mesh->vertices[size_t(v)].edges)
            if (e >= 0 && size_t(e) < mesh->edges.size() && mesh->isBorderEdge(e))
                ++ends;
    }
    // A closed shell counts 0 and is refused, as is a lone border edge, which counts 2. A
    // triangular opening has three border edges and counts 6.
    return ends > 2;
}

// Selects each face touching a listed vertex and clears nothing, so the second call in pick() adds
// the mirrored shell to the first. A face reached from several of its corners is simply set again.
void ZpShell::selectFacesAround(const std::vector<int>& shell)
{
    for (int v : shell) {
        if (!validVertex(v))
            continue;
        for (int f : mesh->vertices[size_t(v)].faces)
            if (f >= 0 && size_t(f) < mesh->faces.size())
                mesh->faces[size_t(f)].selected = 1;
    }
}

// Turns the highlighted vertex into a pick: its shell is gathered, checked for a border, selected
// and copied, and the preview is built from that copy. The caller makes sure that a vertex is
// highlighted. The selection is the link to generateMesh, which copies whatever faces are selected
// at that moment.
void ZpShell::pick()
{
    ZpMesh* m = liveMesh();
    if (!m)
        return;
    m->createUndoSnapshot();
    pickedVertex = highlightedVertex;
    m->getVertexShell(pickedVertex, shellVertices);
    if (shellVertices.empty() || !hasBorder(shellVertices)) {
        if (interface)
            interface->alert("You must select a shell with border edges!");
        // A refused shell also clears pickedVertex, which was assigned before the check.
        reset();
        return;
    }
    deselectFaces();
    selectFacesAround(shellVertices);
    if (symmetryOn() && validVertex(symHighlightedVertex)) {
        std::vector<int> mirrored;
        m->getVertexShell(symHighlightedVertex, mirrored);
        if (mirrored.empty() || !hasBorder(mirrored)) {
            // An unsuitable mirror shell drops only the mirrored half; the pick itself goes on
            // without an alert.
            symHighlightedVertex = -1;
        } else {
            shellVertices = mirrored;
            selectFacesAround(mirrored);
        }
    }
    m->generateRenderData();
    if (generateMesh())
        rebuildPreview();
}

// Uses the straight-line distance from the picked vertex to the surface point under the cursor as
// the offset, so a measured offset is never negative. The caller has already checked that the
// cursor hit is valid.
void ZpShell::measure()
{
    ZpMesh* m = liveMesh();
    if (!m || !validVertex(pickedVertex))
        return;
    setOffsetSetting(distance(m->vertices[size_t(pickedVertex)].position, scene->cursorHitPosition));
}

// --- the copy and its offset ---------------------------------------------------------------------------------------

bool ZpShell::generateMesh()
{
    shellCopy = ZpMeshSnapshot();
    inwardDirections.clear();
    ZpMesh* m = liveMesh();
    if (!m)
        return false;
    // The copies carry their source's index, which the band joins them to.
    for (size_t i = 0; i < m->vertices.size(); ++i)
        m->vertices[i].scratchWords[0] = int(i);
    m->copySelection(shellCopy);
    // The copy stands on the mesh's vertices: no texture coordinates of its own.
    shellCopy.texCoords.clear();
    // With the coordinate list emptied, the copied corner references would point at nothing, so
    // all four slots are set to -1.
    for (ZpMeshFace& face : shellCopy.faces)
        for (int k = 0; k < 4; ++k)
            face.uvs()[k] = -1;
    // The border flags as the records are now (the stored ones may lag behind the last edit).
    for (ZpMeshVertex& vertex : shellCopy.vertices)
        vertex.border = m->isBorderVert(vertex.scratchWords[0]) ? 1 : 0;

    // Each copied vertex gets the negated, normalized mean of the normals of its copied faces,
    // with every face weighing the same whatever its size. Normals (0,0,1) and (0,1,0) average to
    // (0,0.5,0.5), giving roughly (0,-0.71,-0.71). Corner indices here refer to the copy's own
    // vertices, not to the mesh's.
    const size_t n = shellCopy.vertices.size();
    std::vector<Vec3> sums(n);
    std::vector<int> counts(n, 0);
    for (const ZpMeshFace& face : shellCopy.faces)
        for (int k = 0; k < face.nv && k < 4; ++k) {
            const int v = face.corners()[k];
            if (v < 0 || size_t(v) >= n)
                continue;
            sums[size_t(v)] = sums[size_t(v)] + face.normal;
            ++counts[size_t(v)];
        }
    // A vertex used by no copied face keeps this unit X direction, which avoids a division by zero
    // and leaves a usable ray direction.
    inwardDirections.resize(n, Vec3(1.f, 0.f, 0.f));
    for (size_t i = 0; i < n; ++i)
        if (counts[i] > 0)
            inwardDirections[i] = -normalize(sums[i] / float(counts[i]));
    return !shellCopy.vertices.empty() || !shellCopy.edges.empty() || !shellCopy.faces.empty();
}

// Computes one position per copied vertex, in the same order, so a shared index links shellCopy,
// offsetPositions and inwardDirections. The offset is taken from the setting again, so typed,
// dragged and measured values all arrive by the same route.
void ZpShell::offsetMesh()
{
    offset = toWorld(getFloat(kOffset), true);
    const size_t n = shellCopy.vertices.size();
    offsetPositions.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const ZpMeshVertex& vertex = shellCopy.vertices[i];
        // A positive offset moves against the vertex normal. A vertex at z = 5 with normal (0,0,1)
        // and offset 0.5 lands at z = 4.5; a negative offset moves it the other way.
        offsetPositions[i] = vertex.position - vertex.normal * offset;
    }
    if (uniform || !scene)
        return;
    // Snapping starts from the offset point, not from the source vertex. A hit along the inward
    // direction wins; if the ray misses, the closest surface point is used; if that fails too, the
    // vertex keeps its plain offset position.
    for (size_t i = 0; i < n && i < inwardDirections.size(); ++i) {
        Vec3& p = offsetPositions[i];
        ZpRayTraceIntersectInfo info;
        if (scene->rayIntersect(ZpRay(p, inwardDirections[i]), info, true, false, true)) {
            p = info.position;
            continue;
        }
        Vec3 closest;
        Vec3 normal;
        unsigned reference = 0;
        unsigned triangle = 0;
        if (scene->findClosestPointOnSurface(p, closest, normal, reference, triangle, true, ZpBVHGroupFilter(1), -1.f))
            p = closest;
    }
}

// Rebuilds the preview from scratch out of the offset positions and the copy's faces. The vertex
// count is the smaller of the two lists, so no vertex is read without a position.
void ZpShell::generateWorkMesh()
{
    workMesh->clear();
    const unsigned vertexCount = unsigned(std::min(shellCopy.vertices.size(), offsetPositions.size()));
    const unsigned faceCount = unsigned(shellCopy.faces.size());
    zpLog(interface) << "Init work mesh" << vertexCount << faceCount;
    workMesh->setNumVertices(vertexCount, false);
    for (unsigned i = 0; i < vertexCount; ++i)
        workMesh->setVertex(i, offsetPositions[i]);
    workMesh->setNumFaces(faceCount, 4, false);
    for (unsigned f = 0; f < faceCount; ++f) {
        const ZpMeshFace& face = shellCopy.faces[f];
        const int corners = std::clamp(face.nv, 0, 4);
        // A face is taken over only when all its corners name preview vertices. Its slot stays
        // reserved, so face numbers in the preview match those in the copy.
        bool complete = true;
        for (int k = 0; k < corners; ++k)
            complete = complete && face.corners()[k] >= 0 && unsigned(face.corners()[k]) < vertexCount;
        if (!complete)
            continue;
        workMesh->setFaceNumVertices(f, unsigned(corners));
        for (int k = 0; k < corners; ++k)
            workMesh->setFaceVertex(f, unsigned(k), face.corners()[k]);
    }
    // Turned to face away from the picked shell, as the created copy will.
    workMesh->buildNormals();
    // Flipping comes after building, since it reverses the normals that buildNormals has just
    // produced.
    workMesh->flipNormals();
    // onRender draws the preview only while this is set, so it goes last, once vertices, faces and
    // normals are in place.
    workMesh->valid = true;
}

void ZpShell::calcIntersections()
{
    intersections.clear();
    ZpMesh* m = liveMesh();
    if (!m || !scene || !validVertex(pickedVertex))
        return;
    const ZpMeshVertex& vertex = m->vertices[size_t(pickedVertex)];
    const Vec3 direction = -normalize(vertex.normal);
    // Written as a negated comparison so that both a zero direction and a NaN one stop here; a
    // plain test for <= 0 would let NaN through to the ray query.
    if (!(dot(direction, direction) > 0.f))
        return;
    ZpRayTraceIntersectInfo filter;
    std::vector<ZpRayTraceIntersectInfo> hits;
    scene->rayIntersect(ZpRay(vertex.position, direction), filter, hits, false, false, true);
    intersections.reserve(hits.size());
    for (const ZpRayTraceIntersectInfo& hit : hits)
        intersections.push_back(hit.position);
}

// --- creation ------------------------------------------------------------------------------------------------------

void ZpShell::process()
{
    ZpMesh* m = liveMesh();
    if (!m)
        return;
    const size_t copied = std::min(shellCopy.vertices.size(), std::min(offsetPositions.size(), inwardDirections.size()));
    // Taken before any vertex is added, this is both the index of the first new vertex and the
    // bound for valid sources. In a mesh of 100 vertices, copy vertex 3 becomes mesh vertex 103.
    const int first = int(m->vertices.size());
    for (size_t i = 0; i < copied; ++i)
        m->addVertex(offsetPositions[i], inwardDirections[i], false);
    const auto copyIndex = [copied](int v) { return v >= 0 && size_t(v) < copied; };
    // The copied faces are not inserted directly: the copy's edges are added between the new
    // vertices, and updateFaces is called once they are all there.
    for (const ZpMeshEdge& edge : shellCopy.edges)
        if (copyIndex(edge.v1) && copyIndex(edge.v2))
            m->addEdge(first + edge.v1, first + edge.v2, false, false);
    m->updateFaces(false);
    // From here on an edge mark means "rung". Old marks must go before the rungs are added, or the
    // band test below would count unrelated edges.
    m->unmarkEdges();

    // Rungs from the copy's border back to the sources close the gap with a band of faces.
    std::vector<int> rim;
    for (size_t i = 0; i < copied; ++i) {
        const ZpMeshVertex& vertex = shellCopy.vertices[i];
        // The source index was stored in the scratch word by generateMesh before copying. It holds
        // as long as the mesh's vertices keep their numbering, which is why onUndoRedo discards
        // the copy.
        const int source = vertex.scratchWords[0];
        if (!vertex.border || source < 0 || source >= first)
            continue;
        // A negative result means there is no edge to mark, so that vertex gets no rung and stays
        // out of the rim list.
        const int rung = m->addEdge(first + int(i), source, true, false);
        if (rung < 0)
            continue;
        m->edges[size_t(rung)].mark = 1;
        rim.push_back(first + int(i));
        rim.push_back(source);
    }
    m->updateFaces(false);
    m->unmarkFaces();
    // Faces touching a rung are marked before the refresh, which receives both ends of every rung.
    for (const ZpMeshEdge& edge : m->edges)
        if (edge.mark)
            for (int f : edge.faces)
                if (f >= 0 && size_t(f) < m->faces.size())
                    m->faces[size_t(f)].mark = 1;
    m->forceRefresh(rim);

    // A band face has two rungs; it is turned away from the faces beyond its other edges.
    const auto markedEdges = [m](const ZpMeshFace& face) {
        int count = 0;
        for (int k = 0; k < face.nv && k < 4; ++k) {
            const int e = face.edgeSlots()[k];
            if (e >= 0 && size_t(e) < m->edges.size() && m->edges[size_t(e)].mark)
                ++count;
        }
        return count;
    };
    // In a quad of the band, two edges are rungs and the other two run along the source rim and
    // the copy's rim. Faces of the shell and of the copy meet a rung only at a corner, so they
    // have no marked edge.
    const auto isBand = [&markedEdges](const ZpMeshFace& face) { return face.nv >= 2 && markedEdges(face) == 2; };
    for (int f = 0; f < int(m->faces.size()); ++f) {
        if (!isBand(m->faces[size_t(f)]))
            continue;
        Vec3 sum;
        int count = 0;
        const ZpMeshFace face = m->faces[size_t(f)];
        for (int k = 0; k < face.nv && k < 4; ++k) {
            const int e = face.edgeSlots()[k];
            // Rungs are skipped because they lead to the next band face. The edges along the two
            // rims lead to the shell and the copy, which tell where the body lies.
            if (e < 0 || size_t(e) >= m->edges.size() || m->edges[size_t(e)].mark)
                continue;
            const Vec3 edgeCenter = m->getEdgeCenter(e);
            const std::vector<int> around = m->edges[size_t(e)].faces.toVector();
            for (int g : around) {
                if (g == f || g < 0 || size_t(g) >= m->faces.size() || isBand(m->faces[size_t(g)]))
                    continue;
                // Adds the unit direction from the rim edge towards the neighbouring face. If the
                // shell and its copy both extend towards negative x from a band at x = 0, each
                // contributes about (-1,0,0), and so does their mean. With no such neighbour,
                // count stays 0 and the face keeps its winding.
                sum = sum + normalize(m->getFaceCenter(g) - edgeCenter);
                ++count;
            }
        }
        // The winding decides: a band face's stored normal is the mean of its corners' normals, which cancel
        // between the source rim and the copy's.
        if (count > 0 && isBackFace(normalize(sum / float(count)), m->getFaceNormal(f)))
            m->flipFace(f);
    }
    // The picked faces have been selected since pick(); the selection is dropped before the render
    // data is rebuilt so that the new geometry appears unselected.
    deselectFaces();
    m->generateRenderData();
}

// --- drawing -----------------------------------------------------------------------------------------------------

void ZpShell::onRender(ZpRenderPass pass)
{
    ZpMesh* m = liveMesh();
    // Pass 3 draws the preview and the search line, pass 5 the points and the cursor line on top.
    // All early exits come before glPushAttrib; a return added further down would have to pop the
    // attributes first.
    if ((pass != 3 && pass != 5) || !m || !scene || m->isBlockObjectRender() || !ensureGl(interface))
        return;
    // Must run before any drawing, because the position helper below indexes the vertices without
    // a range check.
    dropStaleIndices();
    const bool ctrl = ZpInterface::isCtrlPressed();
    // Read through plain views: drawing writes no record.
    const auto position = [m](int v) { return m->vertices.plain()[size_t(v)].position; };
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    if (pass == 3) {
        if (pickedVertex != -1 && scene->cursorHitValid && ctrl) {
            // One display unit along the search direction of the intersections.
            scene->unBind();
            glDisable(GL_LIGHTING);
            glLineWidth(1.f);
            glDepthFunc(GL_LEQUAL);
            glColor3f(0.5f, 0.5f, 0.5f);
            glBegin(GL_LINES);
            zpVertex3f(position(pickedVertex));
            zpVertex3f(position(pickedVertex) - m->vertices[size_t(pickedVertex)].normal * toWorld(1000.f, true));
            glEnd();
        }
        if (workMesh->valid) {
            // With x-ray on, the depth test passes everywhere, so the preview shows through the
            // model; otherwise nearer surfaces hide it.
            glDepthFunc(xRay ? GL_ALWAYS : GL_LEQUAL);
            // The copy faces away from the picked shell, so from where the shell is seen it shows its back:
            // both sides are drawn (and lit), whatever the view's culling.
            glDisable(GL_CULL_FACE);
            workMesh->renderShaded(true, workMeshColor, workMeshSpecular, false);
            workMesh->renderWireframeOverlay(workMeshWireColor);
            scene->unBind();
        }
    } else {
        scene->unBind();
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Point size and colour have to be set before this helper is called, since glPointSize is
        // not allowed between glBegin and glEnd.
        const auto point = [&](int v) {
            glBegin(GL_POINTS);
            zpVertex3f(position(v));
            glEnd();
        };
        if (highlightedVertex != -1) {
            glDepthFunc(GL_ALWAYS);
            zpColor4(scene->highlightColor, 1.f);
            glPointSize(m->borderVertexSize + 1.f);
            glDisable(GL_LIGHTING);
            point(highlightedVertex);
            if (symmetryOn() && symHighlightedVertex != -1)
                point(symHighlightedVertex);
        }
        if (pickedVertex != -1) {
            glDepthFunc(GL_ALWAYS);
            glDisable(GL_LIGHTING);
            glPointSize(m->borderVertexSize + 2.f);
            glColor3f(0.2f, 1.f, 1.f);
            point(pickedVertex);
            if (scene->cursorHitValid) {
                glLineWidth(1.f);
                // The stored hits are shown only with Ctrl down, when a click measures; the line
                // below then spans the very distance that measure() would take as the offset.
                if (ctrl) {
                    glColor3f(1.f, 0.2f, 0.2f);
                    glBegin(GL_POINTS);
                    for (const Vec3& p : intersections)
                        zpVertex3f(p);
                    glEnd();
                }
                glBegin(GL_LINES);
                zpVertex3f(position(pickedVertex));
                zpVertex3f(scene->cursorHitPosition);
                glEnd();
            }
        }
    }
    // Restores the state saved at the start, including depth function, culling, lighting and
    // sizes, so later drawing does not inherit them.
    glPopAttrib();
}
