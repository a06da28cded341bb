// The cut tool's state, settings, buttons and keys, the mouse protocol of both modes and the highlighting.
#include "tools/cut/ZpCut.h"

#include "app/ZpInterface.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"
#include "tools/simplecreate/ZpMirrorPartner.h"
#include "tools/cut/ZpCutHighlight.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
// A free-hand stroke in progress takes an edge only this near (square pixels).
constexpr float kFreeHandEdgeDistance = 10.f;

} // namespace

// The flags set here hold only until clear() at the end, which overwrites quads, relax and xRay
// with the values getBool returns for cut_quads, cut_relax and cut_xRay. clear() leaves cutMode
// alone, so line mode stays the starting mode.
ZpCut::ZpCut(const QString& name, const QString& friendly, ZpConnection* connection, QObject* parent)
    : ZpTool(name, friendly, connection, parent)
{
    compatibleClassName = QStringLiteral("ZpMesh");
    cutMode = 1;
    quads = relax = true;
    xRay = false;
    propertiesFromControls();
    clear();
}

// --- state -----------------------------------------------------------------------------------------------------

ZpMesh* ZpCut::liveMesh() const
{
    // The tool's target is cleared when the mesh leaves the scene; the stored pointer must not outlive it.
    if (!mesh || !active || target != static_cast<ZpObject*>(mesh))
        return nullptr;
    return mesh;
}

bool ZpCut::symmetryOn() const { return scene && scene->symmetry; }

bool ZpCut::navigating() const { return interface && interface->navigating; }

// A missing scene counts as blind, so callers that have passed this test may use scene without
// checking it again.
bool ZpCut::blind() const { return navigating() || !scene || !scene->cursorHitValid; }

void ZpCut::refresh()
{
    if (interface)
        interface->refresh();
}

// The sign test comes before the cast: -1, which means no element, would otherwise turn into a
// huge size_t. Without a mesh no index is valid.
bool ZpCut::validVertex(int v) const { return mesh && v >= 0 && size_t(v) < mesh->vertices.size(); }

bool ZpCut::validEdge(int e) const { return mesh && e >= 0 && size_t(e) < mesh->edges.size(); }

// Handlers call this before they use stored indices. Highlights are dropped one by one, but a
// single bad index in either path discards both paths and both strokes, since a path with a point
// taken out would no longer describe what the user laid.
void ZpCut::dropStaleIndices()
{
    for (int* v : {&highlightedVertex, &symHighlightedVertex})
        if (!validVertex(*v))
            *v = -1;
    for (int* e : {&highlightedEdge, &symHighlightedEdge})
        if (!validEdge(*e))
            *e = -1;
    // The same index field names a vertex or an edge depending on isVertex, so each point is
    // checked against the matching array.
    const auto stale = [this](const std::vector<ZpCutPoint>& path) {
        for (const ZpCutPoint& p : path)
            if (p.isVertex ? !validVertex(p.index) : !validEdge(p.index))
                return true;
        return false;
    };
    if (stale(cutPoints) || stale(symCutPoints)) {
        cutPoints.clear();
        symCutPoints.clear();
        freeHandLine.clear();
        symFreeHandLine.clear();
        closed = false;
    }
    // edgeRefs is indexed by edge number, so a count that differs from the mesh's edges means the
    // records belong to an earlier state. They are built again by the next stroke.
    if (mesh && edgeRefs.size() != mesh->edges.size())
        edgeRefs.clear();
}

// Leaves mesh and cutMode as they are. Besides emptying the paths it reads the three options
// again, so whatever they were set to directly is replaced by the stored settings.
void ZpCut::clear()
{
    cutPoints.clear();
    symCutPoints.clear();
    freeHandLine.clear();
    symFreeHandLine.clear();
    edgeRefs.clear();
    highlightDistance = kInfinity;
    closed = false;
    highlightedVertex = highlightedEdge = -1;
    symHighlightedVertex = symHighlightedEdge = -1;
    quads = getBool(QStringLiteral("cut_quads"));
    relax = getBool(QStringLiteral("cut_relax"));
    xRay = getBool(QStringLiteral("cut_xRay"));
    // This also ends a drag in progress. Pressing Escape during a free-hand drag comes through
    // here, so the later button release finds dragState 0 and does not cut.
    dragState = 0;
}

void ZpCut::reset() { dragState = 0; }

void ZpCut::onActivate()
{
    // The class name is compared before the static_cast, which checks nothing itself. Any other
    // target leaves mesh null, and liveMesh() then turns the mouse handlers and the cut into
    // no-ops on the mesh.
    mesh = target && target->className == QLatin1String("ZpMesh") ? static_cast<ZpMesh*>(target) : nullptr;
    clear();
    reset();
    refresh();
}

void ZpCut::onDeactivate()
{
    reset();
    clear();
}

void ZpCut::onUndoRedo(bool undo)
{
    Q_UNUSED(undo);
    if (!active)
        return;
    // A range check as in dropStaleIndices() could not notice an index that is still in range but
    // now names another element, so everything is dropped without a test.
    clear();
    refresh();
}

void ZpCut::onPreference(const QString& name)
{
    // The mirrored path grows beside the first one, point by point. A path begun under the other
    // symmetry setting would have no matching partner, so both start over.
    if (name == QLatin1String("symmetry"))
        clear();
    refresh();
}

// --- settings, buttons, keys -------------------------------------------------------------------------------------

void ZpCut::onBool(const QString& name, bool value)
{
    // The form reports the mode pair as exclusive radio buttons: the newly chosen one reports last.
    if (name == QLatin1String("cut_lines")) {
        // The value is ignored, because the report that comes last decides the mode. The path is
        // dropped as well, as the two modes build it in different ways.
        cutMode = 1;
        reset();
        clear();
    } else if (name == QLatin1String("cut_freeHand")) {
        cutMode = 0;
        reset();
        clear();
    } else if (name == QLatin1String("cut_quads")) {
        quads = value;
    } else if (name == QLatin1String("cut_relax")) {
        relax = value;
    } else if (name == QLatin1String("cut_xRay")) {
        xRay = value;
    }
    refresh();
}

void ZpCut::onButton(const QString& name)
{
    if (name == QLatin1String("cut_reset")) {
        clear();
    } else if (name == QLatin1String("cut_undo")) {
        if (!cutPoints.empty()) {
            cutPoints.pop_back();
            if (symmetryOn() && !symCutPoints.empty())
                symCutPoints.pop_back();
            // The last point of a closed path repeats the first, so removing it opens the path
            // again: A, B, C, A becomes A, B, C and can take further points.
            closed = false;
        }
    } else if (name == QLatin1String("cut_cut")) {
        cut();
    }
    refresh();
}

void ZpCut::onDeletePressed() { onButton(QStringLiteral("cut_undo")); }

void ZpCut::onEscapePressed() { onButton(QStringLiteral("cut_reset")); }

void ZpCut::onEnterPressed() { onButton(QStringLiteral("cut_cut")); }

// Takes the snapshot, cuts the first path, then the mirrored one, and stores the undo step only if
// the first cut changed the mesh. If it changed nothing, the mirrored path is not tried and the
// user gets a notice. Every outcome ends in clear(), because path indices do not outlive a cut.
void ZpCut::cut()
{
    ZpMesh* m = liveMesh();
    if (m) {
        dropStaleIndices();
        // Must precede performCut(), so that the snapshot holds the mesh as it was before either
        // path was cut.
        m->createUndoSnapshot();
        // Noted before the call because performCut() may modify the path it is given; the notice
        // depends on what the user had laid.
        const bool empty = cutPoints.empty();
        if (!performCut(cutPoints)) {
            if (interface)
                interface->notice(empty ? QStringLiteral("Cut: nothing to cut. Click the edges or vertices to cut "
                                                         "through first.")
                                        : QStringLiteral("Cut: the path changes nothing (its points are joined "
                                                         "already)."));
        } else {
            if (symmetryOn() && !symCutPoints.empty()) {
                // Where the mirrored path runs over points of the first one (a path across the symmetry plane),
                // those points are already cut: the mirrored path passes through the vertices made for them
                // instead of splitting the same edges a second time.
                for (ZpCutPoint& s : symCutPoints) {
                    // Points compare by element, not by position. If both paths cross edge 40 and
                    // the first cut made vertex 91 there, the mirrored point changes from edge 40
                    // to vertex 91.
                    const auto same = std::find(cutPoints.begin(), cutPoints.end(), s);
                    if (same != cutPoints.end() && validVertex(same->vertex)) {
                        s.index = same->vertex;
                        s.isVertex = true;
                        s.closing = false;
                    }
                }
                // The result is not needed: the first cut already changed the mesh, so the undo
                // step below is stored either way and covers both paths.
                performCut(symCutPoints);
            }
            m->storeUndo(QStringLiteral("Cut Geometry"));
        }
    }
    clear();
    refresh();
}

// --- mouse -------------------------------------------------------------------------------------------------------

void ZpCut::buildStroke(int x, int y)
{
    if (cutPoints.empty() || !scene)
        return;
    const Vec3 last = scene->projectOnScreen(cutPoints.back().position, true, false);
    lastScreenX = int(last.x);
    lastScreenY = scene->invertY(int(last.y));
    clickScreenX = x;
    // Mouse y counts from the top and the stored value from the bottom: in a viewport 800 high, y
    // 200 becomes 600.
    clickScreenY = scene->viewportHeight - y;
    // A click on the last point's own pixel spans no plane: the previous references stay.
    if (lastScreenX == clickScreenX && lastScreenY == clickScreenY)
        return;
    scene->calcViewPlane(lastScreenX, lastScreenY, clickScreenX, clickScreenY, planePoint, planeNormal);
    if (symmetryOn()) {
        // The mirrored plane is reflected from the first one instead of being built from a second
        // projection, so both sides follow the same stroke.
        symPlanePoint = scene->getSymmetryPosition(planePoint, false);
        symPlaneNormal = scene->getSymmetryVector(planeNormal, false);
    }
    createRefs();
}

void ZpCut::onLeftMouseDown(int x, int y)
{
    ZpMesh* m = liveMesh();
    if (m && !blind()) {
        dropStaleIndices();
        const Vec3 p = scene->cursorHitPosition;
        const Vec3 n = scene->cursorHitNormal;
        if (cutMode == 1) {
            // Comes before addCutPoint(), which bridges a gap through the edge references built
            // here.
            buildStroke(x, y);
            if (!closed) {
                // addCutPoint() also returns false for reasons that need no message, such as a
                // repeated point; bridgeRefused singles out the case worth telling the user.
                if (!addCutPoint(p, n, highlightedVertex, highlightedEdge, cutPoints, true, false) && bridgeRefused
                    && interface)
                    interface->notice(QStringLiteral("Cut: no way across the faces from the last point to this one "
                                                     "(it would leave the mesh or pass faces turned away)."));
                if (symmetryOn())
                    addCutPoint(scene->mirroredCursorHitPosition, scene->mirroredCursorHitNormal, symHighlightedVertex,
                                symHighlightedEdge, symCutPoints, true, false);
            }
        } else if (!closed && (highlightedEdge != -1 || !freeHandLine.empty())) {
            addFreeHandPoint(p, n);
        }
        refresh();
    }
    // Set even when the press missed the mesh. In free-hand mode such a drag adds no points,
    // because onMouseMove() only extends a stroke that already has a sample.
    dragState = 1;
}

void ZpCut::onLeftMouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    const bool dragging = dragState == 1;
    if (cutMode == 0 && dragging && !navigating()) {
        // The mirrored points are moved before the cut, which uses up the paths and clears them.
        if (symmetryOn())
            alignSymmetricPath();
        onButton(QStringLiteral("cut_cut"));
    }
    dragState = 0;
    refresh();
}

void ZpCut::onMiddleMouseDown(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    dragState = 3;
}

void ZpCut::onMiddleMouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    dragState = 0;
}

void ZpCut::onRightMouseDown(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    dragState = 2;
}

void ZpCut::onRightMouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    dragState = 0;
    // The right release cuts in line mode only; free-hand mode cuts on the left release. While
    // navigating, the release belongs to the view and must not cut.
    if (cutMode == 1 && !navigating())
        onButton(QStringLiteral("cut_cut"));
}

void ZpCut::onMouseMove(int x, int y, bool left, bool right, bool middle)
{
    Q_UNUSED(left);
    Q_UNUSED(right);
    Q_UNUSED(middle);
    // Cleared before the early return below, so a cursor that leaves the mesh or starts navigating
    // keeps no old highlight that a click could pick up.
    highlightedVertex = highlightedEdge = -1;
    symHighlightedVertex = symHighlightedEdge = -1;
    mouseX = x;
    mouseY = y;
    ZpMesh* m = liveMesh();
    if (!m || blind())
        return;
    dropStaleIndices();
    const bool symmetric = symmetryOn();
    if (cutMode == 1) {
        if (dragState == 0) {
            highlightVertexEdge();
            if (symmetric)
                symHighlightVertexEdge();
        } else if (dragState == 1 || dragState == 3) {
            updateLastCutPoint(cutPoints, scene->cursorHitPosition);
            if (symmetric && !symCutPoints.empty())
                updateLastCutPoint(symCutPoints, scene->mirroredCursorHitPosition);
        }
    } else if (dragState == 0) {
        freehandHighlightVertexEdge();
    } else if (dragState == 1) {
        // Runs before the sample is added: addFreeHandPoint() is passed only a position and a
        // normal, so the highlighted edge has to be up to date by then.
        freehandHighlightVertexEdge();
        if (!closed && !freeHandLine.empty())
            addFreeHandPoint(scene->cursorHitPosition, scene->cursorHitNormal);
    }
    refresh();
}

// Pairs points through symEdge, not by their place in the path. A first-path point with symEdge 57
// moves the first mirrored edge point whose index is 57 onto its own mirror image. Mirrored vertex
// points stay where they are.
void ZpCut::alignSymmetricPath()
{
    if (!scene)
        return;
    for (const ZpCutPoint& p : cutPoints) {
        if (p.symEdge == -1)
            continue;
        for (ZpCutPoint& s : symCutPoints)
            if (!s.isVertex && s.index == p.symEdge) {
                s.position = scene->getSymmetryPosition(p.position, false);
                s.normal = scene->getSymmetryVector(p.normal, false);
                break;
            }
    }
}

// --- highlighting ------------------------------------------------------------------------------------------------

void ZpCut::highlightVertexEdge()
{
    highlightedVertex = highlightedEdge = -1;
    ZpMesh* m = liveMesh();
    if (!m || !scene)
        return;
    highlightCutVertexEdge(*m, *scene, scene->cursorHitPosition, scene->screenSelectPointSize, {}, highlightedVertex,
                           highlightedEdge);
}

void ZpCut::symHighlightVertexEdge()
{
    symHighlightedVertex = symHighlightedEdge = -1;
    ZpMesh* m = liveMesh();
    if (!m || !scene)
        return;
    const float tolerance = scene->getSymmetryTolerance();
    const Vec3 mirrored = scene->mirroredCursorHitPosition;
    // The counterparts are the mirror partners of what the cursor picked (the pick radius is wider than the
    // tolerance, and on an asymmetric scan mirrored vertices sit where the projection put them); the nearest
    // element to the mirrored cursor stands in where the partners are not joined.
    if (highlightedVertex != -1)
        symHighlightedVertex = zpMirrorPartner(*m, *scene, highlightedVertex, tolerance);
    // Only edges have a fallback. The nearest edge to the mirrored cursor is accepted only if
    // cutMirrorEdgeMatches() confirms it; a vertex simply takes what zpMirrorPartner() returns.
    if (highlightedEdge != -1) {
        symHighlightedEdge = zpMirrorEdge(*m, *scene, highlightedEdge, tolerance);
        if (symHighlightedEdge == -1) {
            const int e = m->findClosestEdge(mirrored, kInfinity, -1);
            if (cutMirrorEdgeMatches(*m, *scene, highlightedEdge, e, tolerance))
                symHighlightedEdge = e;
        }
    }
}

// Picks the closest edge, then decides whether the stroke may take it. The first sample is held to
// a limit based on the pick size, later ones to a fixed distance and to the faces around the last
// crossing, so that a fast drag cannot jump to an unconnected edge.
void ZpCut::freehandHighlightVertexEdge()
{
    highlightedVertex = highlightedEdge = -1;
    ZpMesh* m = liveMesh();
    if (!m || !scene)
        return;
    const Vec3 hit = scene->cursorHitPosition;
    const ZpCutPick best = pickCutEdge(*m, prepareCutPick(*m, *scene, hit));
    if (best.index == -1)
        return;
    bool taken = false;
    if (freeHandLine.empty()) {
        // Strictly a quarter of the pick size: with a size of 40 the limit is 10, so a score of 9
        // starts a stroke and 10 does not.
        taken = 0.25f * scene->screenSelectPointSize > best.score;
    } else if (best.score < kFreeHandEdgeDistance) {
        // A stroke without a crossing so far has nothing to connect to, so any edge within the
        // distance will do.
        taken = cutPoints.empty();
        if (!taken) {
            // Only a neighbour of the last crossing continues the stroke: an edge of the faces around it.
            facesAround(cutPoints.back(), scratchFaces);
            for (int f : scratchFaces) {
                const ZpMeshFace& face = m->faces[size_t(f)];
                // A triangle stops at three slots and no face is read past four. The edge of the
                // last crossing belongs to these faces too, so resting on it keeps it highlighted.
                for (int k = 0; k < face.nv && k < 4 && !taken; ++k)
                    taken = face.edgeSlots()[k] == best.index;
            }
        }
    }
    if (!taken)
        return;
    highlightedEdge = best.index;
    highlightDistance = best.score;
    if (symmetryOn()) {
        symHighlightedEdge = zpMirrorEdge(*m, *scene, highlightedEdge);
        if (symHighlightedEdge == -1) {
            const Vec3 mirrored = scene->getSymmetryPosition(hit, false);
            const int e = m->findClosestEdge(mirrored, kInfinity, -1);
            if (cutMirrorEdgeMatches(*m, *scene, highlightedEdge, e, scene->getSymmetryTolerance()))
                symHighlightedEdge = e;
        }
    }
}

// Slides the last point along its own edge to the spot closest to the cursor, without ever
// changing which edge is cut. Vertex points are fixed, and if no closest point is found the old
// position stays.
void ZpCut::updateLastCutPoint(std::vector<ZpCutPoint>& path, const Vec3& hit)
{
    if (path.empty() || path.back().isVertex || !mesh)
        return;
    float distance = 0.f;
    Vec3 closest;
    if (!mesh->getClosestPointOnEdge(path.back().index, hit, distance, closest))
        return;
    path.back().position = closest;
    // The first and last points of a closed path are the same point, so both must move together or
    // the loop would end away from where it began.
    if (closed)
        path.front().position = closest;
}
