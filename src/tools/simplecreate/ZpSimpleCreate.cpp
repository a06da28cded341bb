// The create tool: clicks that add, connect and split on the reference, the middle-button drag of the chain's
// end, the right-button hand-over, the highlighting searches and the overlay.
#include "tools/simplecreate/ZpSimpleCreate.h"

#include "app/ZpConnection.h"
#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "framework/ZpPreferences.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpDraw.h"
#include "scene/ZpScene.h"
#include "tools/simplecreate/ZpMirrorPartner.h"

#include <QPoint>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

const char* const kBoolKeys[] = {"simpleCreate_makeFaces", "simpleCreate_intersectedSplitEdge",
                                 "simpleCreate_autoSelect", "simpleCreate_skipFirst"};

} // namespace

ZpSimpleCreate::ZpSimpleCreate(const QString& name, const QString& friendly, ZpConnection* connection,
                               QObject* parent)
    : ZpTool(name, friendly, connection, parent)
{
    compatibleClassName = QStringLiteral("ZpMesh");
    friendlyName = friendly;
    autoSelect = true;
    // The data file's values are the settings' start values; the form only shows them.
    if (toolData)
        for (const char* key : kBoolKeys)
            if (toolData->hasProperty(QString::fromLatin1(key)))
                setBoolSilent(QString::fromLatin1(key), toolData->getBool(key));
    propertiesFromControls();
    reset();
}

// --- state -----------------------------------------------------------------------------------------------------

ZpMesh* ZpSimpleCreate::liveMesh() const
{
    // The tool's target is cleared when the mesh leaves the scene; the stored pointer must not outlive it.
    if (!mesh || !active || target != static_cast<ZpObject*>(mesh))
        return nullptr;
    return mesh;
}

bool ZpSimpleCreate::symmetryOn() const { return scene && scene->symmetry; }

bool ZpSimpleCreate::navigating() const { return interface && interface->navigating; }

bool ZpSimpleCreate::validVertex(int v) const
{
    return mesh && v >= 0 && size_t(v) < mesh->vertices.size();
}

bool ZpSimpleCreate::validEdge(int e) const { return mesh && e >= 0 && size_t(e) < mesh->edges.size(); }

void ZpSimpleCreate::dropStaleIndices()
{
    for (int* v : {&activeVertex, &symActiveVertex, &forceVertex, &symForceVertex, &highlightedVertex,
                   &symHighlightedVertex})
        if (!validVertex(*v))
            *v = -1;
    for (int* e : {&highlightedEdge, &symHighlightedEdge})
        if (!validEdge(*e))
            *e = -1;
}

void ZpSimpleCreate::refresh()
{
    if (interface)
        interface->refresh();
}

void ZpSimpleCreate::reset()
{
    dragState = 0;
    action = ActionNone;
    makeFaces = getBool(QStringLiteral("simpleCreate_makeFaces"));
    intersectedSplitEdge = getBool(QStringLiteral("simpleCreate_intersectedSplitEdge"));
    autoSelect = getBool(QStringLiteral("simpleCreate_autoSelect"));
    activeVertex = symActiveVertex = -1;
    forceVertex = symForceVertex = -1;
    highlightedVertex = highlightedEdge = -1;
    symHighlightedVertex = symHighlightedEdge = -1;
    moved = edgeSplit = symEdgeSplit = false;
}

void ZpSimpleCreate::onBool(const QString& name, bool value)
{
    if (name == QLatin1String("simpleCreate_makeFaces"))
        makeFaces = value;
    else if (name == QLatin1String("simpleCreate_intersectedSplitEdge"))
        intersectedSplitEdge = value;
    else if (name == QLatin1String("simpleCreate_autoSelect"))
        autoSelect = value;
    refresh();
}

void ZpSimpleCreate::onActivate()
{
    mesh = target && target->className == QLatin1String("ZpMesh") ? static_cast<ZpMesh*>(target) : nullptr;
    reset();
}

void ZpSimpleCreate::onDeactivate()
{
    reset();
    // The kept hover data is of the mesh the tool worked on; the next one starts afresh.
    windowPositions.clear();
    screenIndex.clear();
    std::vector<Vec3>().swap(positions);
    positionsMesh = nullptr;
    linearMesh = nullptr;
    linearHovers = 0;
}

void ZpSimpleCreate::onEnterPressed()
{
    reset();
    onActivate();
    onDeactivate();
    // The reset forgot what lies under the cursor, which has not moved: a click there without a move (on the
    // vertex that just closed a face, to start the next chain from it) would put a second vertex on top of it.
    onMouseMove(mouseX, mouseY, false, false, false);
    refresh();
}

// --- left button ---------------------------------------------------------------------------------------------

void ZpSimpleCreate::onLeftMouseDown(int x, int y)
{
    if (dragState != 0)
        return;
    mouseX = x;
    mouseY = y;
    moved = edgeSplit = symEdgeSplit = false;
    action = ActionNone;
    if (navigating())
        return;
    ZpMesh* m = liveMesh();
    if (m && scene) {
        dropStaleIndices();
        const bool symmetric = symmetryOn();
        if (intersectedSplitEdge && highlightedEdge != -1)
            calcIntersectedSplitEdgePos();
        hitBehind = highlightedVertex == -1 && highlightedEdge == -1 && hitBeyondStroke();
        if (hitBehind) {
            // A vertex there would make a long face seen only after orbiting; the hover showed the hit as
            // refused.
            zpLog(interface) << "Warning:" << "The point lies behind a silhouette, far from the chain's end";
            // The red mark alone is easy to miss when the click seemed to do nothing.
            if (interface)
                interface->notice(QStringLiteral("Create: the point lies behind a silhouette, far from the "
                                                 "chain's end. Click on the near surface, or press Return to "
                                                 "start a new chain."));
        }
        if (scene->cursorHitValid && !hitBehind) {
            const Vec3 p = scene->cursorHitPosition;
            const Vec3 n = scene->cursorHitNormal;
            const Vec3 mp = scene->mirroredCursorHitPosition;
            const Vec3 mn = scene->mirroredCursorHitNormal;
            m->createUndoSnapshot();
            std::vector<std::pair<int, int>> joins;

            if (highlightedVertex == -1) {
                if (intersectedSplitEdge && highlightedEdge != -1) {
                    m->addVertex(splitPosition, n, false);
                    const int placed = int(m->vertices.size()) - 1;
                    m->projectVertexOnScreen(placed, true, false);
                    m->screenProjectVertexToReference(placed, true, true);
                    symSplitPosition = scene->getSymmetryPosition(m->vertices[size_t(placed)].position, false);
                } else {
                    m->addVertex(p, n, false);
                }
                const int v = int(m->vertices.size()) - 1;
                if (validVertex(activeVertex) && m->isEdge(activeVertex, v) == -1) {
                    // The split below joins the new vertex to both ends of the highlighted edge.
                    const bool endOfSplit = highlightedEdge != -1
                                            && (m->inEdge(activeVertex, highlightedEdge) || m->inEdge(v, highlightedEdge));
                    if (!endOfSplit)
                        joins.emplace_back(activeVertex, v);
                }
                activeVertex = v;
                if (symmetric) {
                    if (scene->mirrorSnapped) {
                        m->vertices[size_t(v)].position = scene->getZeroSnapPosition(p);
                        m->conform(v, false);
                        m->addVertex(mp, mn, false);
                    } else if (intersectedSplitEdge && highlightedEdge != -1) {
                        m->addVertex(symSplitPosition, mn, false);
                        m->conform(int(m->vertices.size()) - 1, false);
                    } else {
                        m->addVertex(mp, mn, false);
                        m->conform(int(m->vertices.size()) - 1, false);
                    }
                    const int mirror = int(m->vertices.size()) - 1;
                    if (validVertex(symActiveVertex) && m->isEdge(symActiveVertex, mirror) == -1) {
                        const bool endOfSplit
                            = symHighlightedEdge != -1
                              && (m->inEdge(symActiveVertex, symHighlightedEdge) || m->inEdge(mirror, symHighlightedEdge));
                        if (!endOfSplit)
                            joins.emplace_back(symActiveVertex, mirror);
                    }
                    symActiveVertex = mirror;
                }
                action = ActionCreateVertex;
            } else if (highlightedVertex != activeVertex) {
                if (activeVertex != -1) {
                    if (m->isEdge(activeVertex, highlightedVertex) != -1) {
                        action = ActionJoinedAlready;
                    } else {
                        joins.emplace_back(activeVertex, highlightedVertex);
                        action = ActionConnectVertices;
                    }
                }
                activeVertex = highlightedVertex;
                if (symmetric) {
                    if (validVertex(symActiveVertex) && validVertex(symHighlightedVertex)
                        && symActiveVertex != symHighlightedVertex
                        && m->isEdge(symActiveVertex, symHighlightedVertex) == -1) {
                        joins.emplace_back(symActiveVertex, symHighlightedVertex);
                        action = ActionConnectVertices;
                    }
                    symActiveVertex = symHighlightedVertex;
                }
            }

            // The faces and the render data are brought up to date once at the end of the press rather than
            // after each edge: on a large mesh every rebuild walks all of it.
            for (size_t k = 0; k < joins.size(); ++k) {
                const auto& join = joins[k];
                // A chain that crosses to its own mirror queues the same pair from both sides.
                if (join.first == join.second || m->isEdge(join.first, join.second) != -1)
                    continue;
                m->addEdge(join.first, join.second, true, false);
            }
            m->unmarkEdges();
            if (symmetric && validEdge(symHighlightedEdge))
                m->edges[size_t(symHighlightedEdge)].mark = 1;

            bool split = false;
            if (highlightedEdge != -1) {
                split = true;
                if (validVertex(activeVertex) && !m->inEdge(activeVertex, highlightedEdge)) {
                    const int edge = highlightedEdge;
                    m->splitEdge(edge, activeVertex);
                    if (symmetric && symHighlightedEdge != -1 && symActiveVertex != -1
                        && symHighlightedEdge != edge) {
                        // The split may have renumbered the edges: the mark follows the mirrored one.
                        symHighlightedEdge = m->getFirstMarkedEdge();
                        if (validEdge(symHighlightedEdge) && validVertex(symActiveVertex)
                            && !m->inEdge(symActiveVertex, symHighlightedEdge)) {
                            m->splitEdge(symHighlightedEdge, symActiveVertex);
                            symEdgeSplit = true;
                        }
                    }
                    edgeSplit = true;
                    action = ActionSplitEdge;
                }
            }
            if (!split && highlightedVertex == -1 && activeVertex != -1 && !edgeSplit && makeFaces) {
                forceFaces(0);
                symForceFaces(0);
            }
        }
    }
    // A refused click holds nothing: a drag from it must not pull the chain's end onto the far surface.
    dragState = hitBehind ? 0 : 1;
    if (m) {
        m->updateFaces(false);
        if (action >= ActionCreateVertex)
            m->generateRenderData();
        if (intersectedSplitEdge && edgeSplit)
            onLeftMouseUp(x, y);
    }
    refresh();
}

void ZpSimpleCreate::forceFaces(int)
{
    ZpMesh* m = liveMesh();
    if (!m || !validVertex(forceVertex) || !validVertex(activeVertex) || forceVertex == activeVertex)
        return;
    m->addEdge(activeVertex, forceVertex, true, false);
    m->refreshVertex(activeVertex);
    m->refreshVertex(forceVertex);
}

void ZpSimpleCreate::symForceFaces(int)
{
    ZpMesh* m = liveMesh();
    if (!m || !symmetryOn() || symHighlightedEdge != -1 || symHighlightedVertex != -1 || symEdgeSplit)
        return;
    if (!validVertex(symActiveVertex) || !validVertex(symForceVertex) || symActiveVertex == symForceVertex)
        return;
    m->addEdge(symActiveVertex, symForceVertex, true, false);
    m->refreshVertex(symActiveVertex);
    m->refreshVertex(symForceVertex);
}

void ZpSimpleCreate::mergeOnPlane()
{
    ZpMesh* m = liveMesh();
    if (!m || !scene || !symmetryOn() || !scene->mirrorSnapped)
        return;
    if (!validVertex(activeVertex) || !validVertex(symActiveVertex) || activeVertex == symActiveVertex)
        return;
    // Two corners of one face stay apart: the face would fold onto itself.
    if (m->shareFace(activeVertex, symActiveVertex))
        return;
    // The survivor keeps the mirrored copy's place, the midpoint on the plane; the merge marks it, which
    // finds it again after the deleted vertex renumbered those above it.
    m->mergeVertices(symActiveVertex, activeVertex, 1, 1);
    const int survivor = m->getFirstMarkedVertex();
    activeVertex = symActiveVertex = survivor;
}

void ZpSimpleCreate::onLeftMouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    dragState = 0;
    ZpMesh* m = liveMesh();
    // A click that changed the mesh stores its step even when the cursor has left the reference meanwhile:
    // the change is in the mesh and must be undoable.
    const bool changed = action == ActionCreateVertex || action == ActionConnectVertices || action == ActionSplitEdge;
    if (!m || !changed) {
        action = ActionNone;
        refresh();
        return;
    }
    dropStaleIndices();
    const bool mergeable = symmetryOn() && scene && scene->mirrorSnapped && activeVertex != -1
                           && symActiveVertex != -1 && activeVertex != symActiveVertex;
    if (mergeable) {
        mergeOnPlane();
        m->updateFaces(false);
        m->generateRenderData();
    }
    switch (action) {
    case ActionCreateVertex:
        m->storeUndo(QStringLiteral("Create Vertex"));
        break;
    case ActionConnectVertices:
        m->storeUndo(QStringLiteral("Connect Vertices"));
        break;
    case ActionSplitEdge:
        m->storeUndo(QStringLiteral("Split Edge"));
        break;
    default:
        break;
    }
    // The press left the render data current; only the merge above changed the mesh since.
    m->updateFaces(false);
    action = ActionNone;
    refresh();
}

// --- middle and right buttons -------------------------------------------------------------------------------------

void ZpSimpleCreate::onMiddleMouseDown(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    if (dragState != 0)
        return;
    moved = false;
    action = ActionNone;
    ZpMesh* m = liveMesh();
    if (navigating() || !m || !scene || !scene->cursorHitValid)
        return;
    dragState = 3;
    m->createUndoSnapshot();
    action = ActionMoveVertex;
}

void ZpSimpleCreate::onMiddleMouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    const bool dragging = dragState == 3;
    dragState = 0;
    ZpMesh* m = liveMesh();
    // As with a click, a drag that moved the vertex is stored wherever the cursor was let go.
    if (!dragging || !m || !moved || action != ActionMoveVertex) {
        action = ActionNone;
        return;
    }
    dropStaleIndices();
    const bool mergeable = symmetryOn() && scene && scene->mirrorSnapped && activeVertex != -1
                           && symActiveVertex != -1 && activeVertex != symActiveVertex;
    if (mergeable)
        mergeOnPlane();
    m->storeUndo(QStringLiteral("Move Vertex"));
    m->generateRenderData();
    action = ActionNone;
    moved = false;
    refresh();
}

void ZpSimpleCreate::onRightMouseDown(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    if (dragState != 0)
        return;
    moved = false;
    if (!navigating()) {
        reset();
        refresh();
    }
    dragState = 2;
    action = ActionNone;
}

void ZpSimpleCreate::onRightMouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    dragState = 0;
    if (!navigating() && interface)
        interface->selectTool(QStringLiteral("SimpleEdit"));
}

// --- moves and highlighting ------------------------------------------------------------------------------------

void ZpSimpleCreate::onMouseMove(int x, int y, bool left, bool right, bool middle)
{
    Q_UNUSED(left);
    Q_UNUSED(right);
    Q_UNUSED(middle);
    mouseX = x;
    mouseY = y;
    highlightedVertex = highlightedEdge = -1;
    symHighlightedVertex = symHighlightedEdge = -1;
    forceVertex = symForceVertex = -1;
    ZpMesh* m = liveMesh();
    if (!m || !scene || navigating())
        return;
    dropStaleIndices();
    const bool symmetric = symmetryOn();
    const bool hit = scene->cursorHitValid;
    if ((dragState == 1 || dragState == 2) && !m->vertices.empty() && hit && activeVertex != -1
        && !(edgeSplit && intersectedSplitEdge)) {
        ZpMeshVertex& vertex = m->vertices[size_t(activeVertex)];
        vertex.position = scene->cursorHitPosition;
        vertex.normal = scene->cursorHitNormal;
        if (symmetric && symActiveVertex != -1 && symActiveVertex != activeVertex) {
            ZpMeshVertex& mirror = m->vertices[size_t(symActiveVertex)];
            mirror.position = scene->mirroredCursorHitPosition;
            mirror.normal = scene->mirroredCursorHitNormal;
            // Placed as the press placed it: on the reference, which need not be symmetric.
            if (!scene->mirrorSnapped)
                m->conform(symActiveVertex, false);
        }
        m->generateRenderData();
    } else if (dragState == 3 && hit && !m->vertices.empty() && activeVertex != -1) {
        m->vertices[size_t(activeVertex)].position = scene->cursorHitPosition;
        if (symmetric && symActiveVertex != -1 && symActiveVertex != activeVertex) {
            m->vertices[size_t(symActiveVertex)].position = scene->mirroredCursorHitPosition;
            if (!scene->mirrorSnapped) {
                // Onto the reference as a placed vertex, keeping its normal as a move does.
                const Vec3 normal = m->vertices[size_t(symActiveVertex)].normal;
                m->conform(symActiveVertex, false);
                m->vertices[size_t(symActiveVertex)].normal = normal;
            }
        }
        moved = true;
        m->generateRenderData();
    }
    hitBehind = false;
    if (dragState != 0 || !hit)
        return;

    hitBehind = hitBeyondStroke();
    const Vec3 p = scene->cursorHitPosition;
    const Vec3 mp = scene->mirroredCursorHitPosition;
    if (ZpInterface::isCtrlPressed() && !m->vertices.empty()) {
        highlightVertex(p, -1);
        if (symmetric) {
            symHighlightedVertex = validVertex(highlightedVertex) ? zpMirrorPartner(*m, *scene, highlightedVertex) : -1;
            if (symHighlightedVertex == -1) {
                float d2 = 0.f;
                symHighlightedVertex = findClosestVertex(mp, d2, -1);
            }
        }
        refresh();
    }
    if (ZpInterface::isShiftPressed() && !m->edges.empty()) {
        highlightedEdge = m->findClosestEdge(p, kInfinity, -1);
        if (symmetric) {
            symHighlightedEdge = mirrorEdge(highlightedEdge);
            if (symHighlightedEdge == -1)
                symHighlightedEdge = m->findClosestEdge(mp, kInfinity, -1);
        }
        if (intersectedSplitEdge && highlightedEdge != -1)
            calcIntersectedSplitEdgePos();
        refresh();
    }
    if (highlightedVertex == -1 && highlightedEdge == -1 && autoSelect) {
        highlightVertexEdge(x, y);
        if (symmetric)
            symHighlightVertexEdge(mp, -1);
    }
    highlightForceVertices();
}

bool ZpSimpleCreate::hitBeyondStroke()
{
    ZpMesh* m = liveMesh();
    if (!m || !scene || !scene->cursorHitValid || !validVertex(activeVertex))
        return false;
    const Vec3 end = m->vertices.plain()[size_t(activeVertex)].position;
    const Vec3 hit = scene->cursorHitPosition;
    const float pixel = scene->worldLengthOfPixel(end);
    if (!(pixel > 0.f))
        return false;
    const Vec3 a = scene->projectToWindow(end, false);
    const Vec3 b = scene->projectToWindow(hit, false);
    const float onScreen = std::max(std::hypot(a.x - b.x, a.y - b.y), 2.f);
    return distance(end, hit) > kStrokeSlopeReach * onScreen * pixel;
}

int ZpSimpleCreate::findClosestVertex(const Vec3& point, float& squaredDistance, int exclude) const
{
    return findClosestVertex(point, squaredDistance, kInfinity, exclude);
}

int ZpSimpleCreate::findClosestVertex(const Vec3& point, float& squaredDistance, float maxSquaredDistance,
                                      int exclude) const
{
    int best = -1;
    float bestDistance = maxSquaredDistance;
    if (mesh) {
        const std::vector<ZpMeshVertex>& vertices = mesh->vertices;
        for (size_t i = 0; i < vertices.size(); ++i) {
            if (int(i) == exclude)
                continue;
            const float d2 = squareDistance(vertices[i].position, point);
            if (d2 < bestDistance) {
                bestDistance = d2;
                best = int(i);
            }
        }
    }
    squaredDistance = bestDistance;
    return best;
}

void ZpSimpleCreate::highlightVertex(const Vec3& point, int exclude)
{
    float d2 = 0.f;
    highlightedVertex = findClosestVertex(point, d2, exclude);
    const float snap = scene ? scene->snapDistance : 0.f;
    if (highlightedVertex != -1 && d2 > toWorld(snap * snap, true))
        highlightedVertex = -1;
}

void ZpSimpleCreate::highlightVertexEdge(int x, int y)
{
    highlightedVertex = highlightedEdge = -1;
    ZpMesh* m = liveMesh();
    if (!m || !scene)
        return;
    const QPoint point(x, y);
    const float limit = scene->screenSelectPointSize;
    float d2 = kInfinity;
    float e2 = kInfinity;
    // The vertex within the pick size, otherwise the edge within half of it, by the mesh's linear passes over
    // the stored window positions.
    auto linearHighlight = [&] {
        const int v = m->rayPick(point, d2, false, false);
        if (v != -1 && d2 < limit) {
            highlightedVertex = v;
            return;
        }
        const int e = m->edgePick(point, e2, false, false);
        if (e != -1 && e2 < 0.25f * limit)
            highlightedEdge = e;
    };
    if (!useSpatialIndex) {
        m->projectVerticesOnScreen(true, false);
        linearHighlight();
        return;
    }
    // The stored positions as a whole projection would leave them, and the grid over them where it follows the
    // mesh. A grid that cannot follow an edit (records renumbered, as the face finder does) costs several whole
    // passes to build: the picks are the linear passes over the kept positions until the cursor has moved over
    // the unchanged mesh a few times, so that a run of clicks does not pay a build after each.
    windowPositions.projectVertices(*m);
    if (!screenIndex.isCurrent(*m) && !screenIndex.update(*m)) {
        constexpr int kHoversBeforeBuild = 8;
        // The edits a grid cannot follow change the record counts or move records.
        const uint64_t layout[6] = {m->vertices.size(), m->edges.size(), m->faces.size(),
                                    m->vertices.layoutCount(), m->edges.layoutCount(), m->faces.layoutCount()};
        const bool same = m == linearMesh && std::equal(layout, layout + 6, linearLayout);
        linearHovers = same ? linearHovers + 1 : 1;
        linearMesh = m;
        std::copy(layout, layout + 6, linearLayout);
        if (linearHovers < kHoversBeforeBuild) {
            linearHighlight();
            return;
        }
        screenIndex.build(*m);
        linearHovers = 0;
    }
    // The direction the mesh's picks test facing against.
    Vec3 origin;
    Vec3 view;
    scene->calcViewRay(x, y, origin, view);
    const int v = screenIndex.pickVertex(*m, point, d2, false, view);
    if (v != -1 && d2 < limit) {
        highlightedVertex = v;
        return;
    }
    const int e = screenIndex.pickEdge(*m, point, e2, false, view);
    if (e != -1 && e2 < 0.25f * limit)
        highlightedEdge = e;
}

void ZpSimpleCreate::symHighlightVertexEdge(const Vec3& point, int exclude)
{
    Q_UNUSED(point);
    Q_UNUSED(exclude);
    symHighlightedVertex = symHighlightedEdge = -1;
    ZpMesh* m = liveMesh();
    if (!m || !scene)
        return;
    // The counterparts are the mirror partners of what the cursor picked, not whatever lies nearest to the
    // mirrored cursor: the pick radius is wider than the symmetry tolerance, and on an asymmetric scan the
    // mirrored vertices sit where the projection onto the reference put them.
    if (validVertex(highlightedVertex))
        symHighlightedVertex = zpMirrorPartner(*m, *scene, highlightedVertex);
    if (validEdge(highlightedEdge))
        symHighlightedEdge = mirrorEdge(highlightedEdge);
}

int ZpSimpleCreate::mirrorEdge(int edge) const
{
    ZpMesh* m = liveMesh();
    return m && scene ? zpMirrorEdge(*m, *scene, edge) : -1;
}

const std::vector<Vec3>& ZpSimpleCreate::currentPositions()
{
    const ZpRecordArray<ZpMeshVertex>& records = mesh->vertices;
    const std::vector<ZpMeshVertex>& plain = records.plain();
    const size_t count = plain.size();
    if (positionsMesh != mesh || positions.size() > count) {
        positions.resize(count);
        for (size_t i = 0; i < count; ++i)
            positions[i] = plain[i].position;
    } else {
        constexpr size_t kShift = ZpRecordArray<ZpMeshVertex>::kChunkShift;
        const size_t old = positions.size();
        for (size_t c = 0; c < records.chunkCount(); ++c)
            if (records.writtenBesidesFlagsSince(c, positionsStamp))
                for (size_t i = c << kShift; i < std::min(old, (c + 1) << kShift); ++i)
                    positions[i] = plain[i].position;
        positions.resize(count);
        for (size_t i = old; i < count; ++i)
            positions[i] = plain[i].position;
    }
    positionsMesh = mesh;
    positionsStamp = records.nextWriteStamp();
    return positions;
}

void ZpSimpleCreate::highlightForceVertices()
{
    forceVertex = symForceVertex = -1;
    if (!mesh || mesh->vertices.empty() || !makeFaces || !scene)
        return;
    // The nearest vertex other than the chain's two ends, however far: a pass that skips both, in index order
    // with a strict less-than (the lowest index wins a tie).
    const auto nearestIn = [this](const auto& points, size_t count, const auto& positionOf, const Vec3& point) {
        int best = -1;
        float bestDistance = kInfinity;
        for (size_t i = 0; i < count; ++i) {
            const float d2 = squareDistance(positionOf(points[i]), point);
            if (d2 < bestDistance && int(i) != activeVertex && int(i) != symActiveVertex) {
                bestDistance = d2;
                best = int(i);
            }
        }
        return best;
    };
    const auto nearestExcept = [&](const Vec3& point) {
        if (!useSpatialIndex) {
            const std::vector<ZpMeshVertex>& vertices = mesh->vertices;
            return nearestIn(vertices, vertices.size(), [](const ZpMeshVertex& v) { return v.position; }, point);
        }
        const std::vector<Vec3>& compact = currentPositions();
        return nearestIn(compact, compact.size(), [](const Vec3& p) { return p; }, point);
    };
    forceVertex = nearestExcept(scene->cursorHitPosition);
    if (symmetryOn()) {
        // The force vertex's own partner, so that both sides close the same face.
        const int partner = zpMirrorPartner(*mesh, *scene, forceVertex);
        symForceVertex = partner != -1 && partner != activeVertex && partner != symActiveVertex
                             ? partner
                             : nearestExcept(scene->mirroredCursorHitPosition);
    }
}

void ZpSimpleCreate::calcIntersectedSplitEdgePos()
{
    ZpMesh* m = liveMesh();
    if (!m || !scene || !validEdge(highlightedEdge))
        return;
    const ZpMeshEdge& edge = m->edges[size_t(highlightedEdge)];
    const Vec3 end1 = m->vertices[size_t(edge.v1)].position;
    const Vec3 end2 = m->vertices[size_t(edge.v2)].position;
    const Vec3 p = scene->cursorHitPosition;
    if (validVertex(activeVertex)) {
        const Vec3 a = m->projectVertexOnScreen(activeVertex, true, false);
        const Vec3 s1 = m->projectVertexOnScreen(edge.v1, true, false);
        const Vec3 s2 = m->projectVertexOnScreen(edge.v2, true, false);
        const Vec2 from(a.x, float(int(a.y)));
        const Vec2 cursor{float(mouseX), float(mouseY)};
        const Vec2 c(s1.x, float(int(s1.y)));
        const Vec2 d(s2.x, float(int(s2.y)));
        Vec2 crossing;
        if (lineLineIntersect2D(from, cursor, c, d, crossing, false)) {
            ZpRay ray = scene->calcViewRay(int(crossing.x), int(crossing.y));
            ray.direction = normalize(ray.direction);
            ZpRayTraceIntersectInfo info;
            if (scene->rayIntersect(ray, info, false, scene->viewCullsBackFaces(), true)) {
                splitPosition = info.position;
                return;
            }
        }
    }
    splitPosition = closestPointOnLine(end1, end2, p);
}

// --- overlay ---------------------------------------------------------------------------------------------------

void ZpSimpleCreate::onRender(ZpRenderPass pass)
{
    ZpMesh* m = liveMesh();
    if (pass != 5 || !m || !scene || m->isBlockObjectRender() || !ensureGl(interface))
        return;
    dropStaleIndices();
    const bool symmetric = symmetryOn();
    const auto vertexSize = [m](int v) { return (m->isBorderVert(v) ? m->borderVertexSize : m->vertexSize) + 1.f; };
    const auto edgeWidth = [m](int e) { return (m->isBorderEdge(e) ? m->borderEdgeWidth : m->edgeWidth) + 1.f; };
    // Read through plain views: drawing writes no record.
    const std::vector<ZpMeshVertex>& vertices = m->vertices.plain();
    const auto position = [&vertices](int v) { return vertices[size_t(v)].position; };
    const auto point = [&](int v) {
        glPointSize(vertexSize(v));
        glBegin(GL_POINTS);
        zpVertex3f(position(v));
        glEnd();
    };
    const auto edgeLine = [&](int e) {
        const ZpMeshEdge& edge = m->edges.plain()[size_t(e)];
        glLineWidth(edgeWidth(e));
        glBegin(GL_LINES);
        zpVertex3f(position(edge.v1));
        zpVertex3f(position(edge.v2));
        glEnd();
    };
    const auto line = [this](const Vec3& a, const Vec3& b) {
        glBegin(GL_LINES);
        zpVertex3f(a);
        zpVertex3f(b);
        glEnd();
    };
    const Vec3 p = scene->cursorHitPosition;
    const Vec3 mp = scene->mirroredCursorHitPosition;

    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    if (highlightedVertex != -1) {
        glDepthFunc(GL_ALWAYS);
        zpColor4(scene->highlightColor, 1.f);
        glDisable(GL_LIGHTING);
        point(highlightedVertex);
        if (symmetric && symHighlightedVertex != -1)
            point(symHighlightedVertex);
    }
    if (highlightedEdge != -1) {
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glDepthFunc(GL_ALWAYS);
        zpColor4(scene->highlightColor, 1.f);
        glDisable(GL_LIGHTING);
        edgeLine(highlightedEdge);
        if (symmetric && symHighlightedEdge != -1)
            edgeLine(symHighlightedEdge);
        glPopAttrib();
    }
    if (forceVertex != -1) {
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glDepthFunc(GL_ALWAYS);
        glLineWidth(scene->highlightLineWidth);
        glPointSize(scene->highlightPointSize);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        scene->unBind();
        glDisable(GL_LIGHTING);
        glColor4f(1.f, 1.f, 1.f, 1.f);
        if (activeVertex != -1)
            line(p, position(activeVertex));
        line(p, position(forceVertex));
        if (symmetric) {
            if (symForceVertex != -1)
                line(mp, position(symForceVertex));
            if (symActiveVertex != -1)
                line(mp, position(symActiveVertex));
        }
        glPopAttrib();
    }
    if (highlightedVertex != -1 && activeVertex != -1) {
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glDepthFunc(GL_ALWAYS);
        glLineWidth(scene->highlightLineWidth);
        glPointSize(scene->highlightPointSize);
        glColor4f(1.f, 1.f, 1.f, 1.f);
        line(position(highlightedVertex), position(activeVertex));
        if (symHighlightedVertex != -1 && symActiveVertex != -1)
            line(position(symHighlightedVertex), position(symActiveVertex));
        glPopAttrib();
    }
    if (highlightedVertex == -1 && activeVertex != -1 && highlightedEdge != -1) {
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glDepthFunc(GL_ALWAYS);
        glLineWidth(m->highlightLineWidth);
        glPointSize(scene->highlightPointSize);
        glColor4f(1.f, 1.f, 1.f, 1.f);
        line(position(activeVertex), p);
        glPopAttrib();
    }
    if (activeVertex != -1) {
        glDepthFunc(GL_ALWAYS);
        glColor4f(1.f, 1.f, 1.f, 1.f);
        glDisable(GL_LIGHTING);
        point(activeVertex);
        if (symmetric && symActiveVertex != -1)
            point(symActiveVertex);
    }
    if (hitBehind && highlightedVertex == -1 && highlightedEdge == -1 && activeVertex != -1) {
        // The refused hit before any click: a red dashed line from the chain's end and a red point where the
        // ray landed, drawn over everything so it shows behind the silhouette too.
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glDepthFunc(GL_ALWAYS);
        glDisable(GL_LIGHTING);
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(2, 0x00FF);
        glLineWidth(scene->highlightLineWidth);
        glPointSize(scene->highlightPointSize * 1.5f);
        glColor4f(1.f, 0.15f, 0.1f, 1.f);
        line(position(activeVertex), p);
        glBegin(GL_POINTS);
        zpVertex3f(p);
        glEnd();
        glPopAttrib();
    }
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
}
