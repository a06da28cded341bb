// The bridge tool's state, its mouse protocol and the edges and faces modes: the nearest free border vertices
// under the cursor, rungs laid along a drag, quads closed over four border vertices, and their mirrors.
// TBB before Qt: Qt defines emit, which a TBB header uses as a name.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "tools/bridge/ZpBridge.h"

#include "app/ZpInterface.h"
#include "framework/ZpPreferences.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"
#include "tools/simplecreate/ZpMirrorPartner.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Starting distance of the nearest-vertex search. A finite distance compares smaller, so the first
// unmarked border vertex is accepted whatever its distance.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Indexed by mode when a drag is stored, so the order has to follow the Mode enum: 0 edges, 1
// faces, 2 line, 3 straight line.
const char* const kUndoTexts[] = {"Bridge Edges", "Bridge Faces", "Bridge Line", "Bridge Straight Line"};

} // namespace

ZpBridge::ZpBridge(const QString& name, const QString& friendly, ZpConnection* connection, QObject* parent)
    : ZpTool(name, friendly, connection, parent)
{
    compatibleClassName = QStringLiteral("ZpMesh");
    friendlyName = QStringLiteral("Bridge");
    mode = ModeEdges;
    if (preferences)
        lineColor = preferences->getColor("guideLinesColor");
    reset();
    propertiesFromControls();
}

// --- state -----------------------------------------------------------------------------------------------------

ZpMesh* ZpBridge::liveMesh() const
{
    // The tool's target is cleared when the mesh leaves the scene; the stored pointer must not outlive it.
    if (!mesh || !active || target != static_cast<ZpObject*>(mesh))
        return nullptr;
    return mesh;
}

bool ZpBridge::symmetryOn() const { return scene && scene->symmetry; }

bool ZpBridge::navigating() const { return interface && interface->navigating; }

// The sign is tested before the cast, since -1 turned into size_t would be a huge index. With 10
// vertices, 0 to 9 pass while -1 and 10 fail. Without a mesh no index is valid.
bool ZpBridge::validVertex(int v) const { return mesh && v >= 0 && size_t(v) < mesh->vertices.size(); }

void ZpBridge::refresh()
{
    if (interface)
        interface->refresh();
}

// Forgets the drag and the highlighted vertices but keeps the mesh, the mode and the changed flag.
// Clearing snapshotTaken makes the next change take a snapshot of its own.
void ZpBridge::reset()
{
    linePoints.clear();
    symLinePoints.clear();
    splitPoints.clear();
    symSplitPoints.clear();
    startPredecessors.clear();
    symStartPredecessors.clear();
    bridgedPairs.clear();
    currentVertex = currentSymVertex = previousVertex = previousSymVertex = -1;
    startVertex = symStartVertex = endVertex = symEndVertex = -1;
    for (int k = 0; k < 4; ++k)
        candidates[k] = symCandidates[k] = -1;
    snapped = startSnapped = endSnapped = false;
    straightDragging = 0;
    buttonState = 0;
    snapshotTaken = false;
}

// The test is by range alone: when an undo shrinks the mesh from 100 to 90 vertices, a stored 95
// becomes -1 and a stored 42 stays. The vertices held in line points and split records are not
// visited here; the strip builder checks those of the split records itself.
void ZpBridge::dropStaleIndices()
{
    for (int* v : {&currentVertex, &currentSymVertex, &previousVertex, &previousSymVertex, &startVertex,
                   &symStartVertex, &endVertex, &symEndVertex})
        if (!validVertex(*v))
            *v = -1;
    for (int k = 0; k < 4; ++k) {
        if (!validVertex(candidates[k]))
            candidates[k] = -1;
        if (!validVertex(symCandidates[k]))
            symCandidates[k] = -1;
    }
}

void ZpBridge::onBool(const QString& name, bool value)
{
    Q_UNUSED(value);
    // The form's four choices are exclusive and the newly chosen one reports last, so the value is not read.
    if (name == QLatin1String("bridge_edges"))
        mode = ModeEdges;
    else if (name == QLatin1String("bridge_faces"))
        mode = ModeFaces;
    else if (name == QLatin1String("bridge_line"))
        mode = ModeLine;
    else if (name == QLatin1String("bridge_straightLine"))
        mode = ModeStraightLine;
    // closestVert2 skips marked vertices and the two line modes do not clear the marks before each
    // search, so marks left by an edges or faces highlight would hide those vertices from them.
    unMark();
}

// The class name is tested before the cast. With another kind of target the mesh becomes null,
// liveMesh() then returns null and the mouse handlers leave the geometry alone.
void ZpBridge::onActivate()
{
    mesh = target && target->className == QLatin1String("ZpMesh") ? static_cast<ZpMesh*>(target) : nullptr;
}

void ZpBridge::onUndoRedo(bool undo)
{
    Q_UNUSED(undo);
    // The highlighted vertices may name records that the step took away; a drag in progress keeps its state
    // (its own indices are checked where they are used).
    if (buttonState == 0)
        reset();
    // After a reset the indices are -1 already, so this matters for a drag still in progress,
    // whose vertices may now lie past the end of the shortened array.
    dropStaleIndices();
}

void ZpBridge::unMark()
{
    if (!mesh)
        return;
    // Only the marks set are cleared: a hover over a large mesh leaves the other records unwritten.
    auto& vertices = mesh->vertices;
    const std::vector<ZpMeshVertex>& records = vertices.plain();
    // Each index falls into exactly one range, so no two tasks write the same record. Meshes of up
    // to 4096 vertices stay in a single range.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, records.size(), 4096), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t v = r.begin(); v < r.end(); ++v)
            if (records[v].mark != 0)
                vertices[v].mark = 0;
    });
}

// Has to run before the first edit of a drag, so that the snapshot holds the mesh as it was. The
// flag turns later calls in the same drag into no-ops, which keeps all the rungs of one drag in
// one step.
void ZpBridge::ensureSnapshot()
{
    if (snapshotTaken || !liveMesh())
        return;
    mesh->createUndoSnapshot();
    snapshotTaken = true;
}

// --- mouse -----------------------------------------------------------------------------------------------------

void ZpBridge::onMouseMove(int x, int y, bool left, bool right, bool middle)
{
    Q_UNUSED(left);
    Q_UNUSED(right);
    Q_UNUSED(middle);
    if (navigating()) {
        straightDragging = 0;
        return;
    }
    ZpMesh* m = liveMesh();
    if (!m || m->vertices.empty() || !scene || !scene->cursorHitValid)
        return;
    // The searches below index the vertex array with the stored vertices, so outdated ones have to
    // go first.
    dropStaleIndices();
    // Refreshes the screen positions that faces mode reads in rearange() and pointInPoly() and
    // that the line modes need for snapping, so it precedes the mode's own work.
    m->projectVerticesOnScreen(true, false);
    const Vec3 point = scene->cursorHitPosition;
    const Vec3 normal = scene->cursorHitNormal;
    // A move with the left button held counts as a click, which is how one drag lays several rungs
    // or quads. It also lets a drag that was pressed beside the surface start building once the
    // cursor reaches it.
    const bool click = buttonState == 1;
    switch (mode) {
    case ModeEdges:
        // The flag is only raised here: a later move that adds nothing must not cancel the undo
        // step owed to an earlier rung.
        if (processEdge(x, y, point, click))
            changed = true;
        break;
    case ModeFaces:
        if (processFace(x, y, point, click))
            changed = true;
        break;
    case ModeLine:
        // The search comes before the new point is added. When the current vertex changes, it
        // records a split for the vertex just left from the points gathered so far, and the new
        // point then belongs to the new vertex.
        calcLineClosestVertex(point);
        if (buttonState == 1)
            addLinePoint(point, normal);
        refresh();
        break;
    case ModeStraightLine:
        calcStraightLineClosestVertex(point);
        // With Ctrl held the end of the line stays where the last move without Ctrl put it.
        if (buttonState == 1 && !ZpInterface::isCtrlPressed()) {
            endScreen = rubberEnd = Vec2(float(x), float(scene->invertY(y)));
            endPosition = point;
            endNormal = normal;
        }
        refresh();
        break;
    default:
        break;
    }
}

void ZpBridge::onLeftMouseDown(int x, int y)
{
    straightDragging = 0;
    if (buttonState != 0 || navigating())
        return;
    // Both flags are cleared before the mesh and the cursor are tested, so a press that hits no
    // surface still starts a fresh drag, and its first change takes the snapshot.
    changed = false;
    snapshotTaken = false;
    buttonState = 1;
    ZpMesh* m = liveMesh();
    if (!m || m->vertices.empty() || !scene || !scene->cursorHitValid)
        return;
    dropStaleIndices();
    ensureSnapshot();
    unMark();
    bridgedPairs.clear();
    const Vec3 point = scene->cursorHitPosition;
    const Vec3 normal = scene->cursorHitNormal;
    switch (mode) {
    case ModeEdges:
        if (processEdge(x, y, point, true))
            changed = true;
        break;
    case ModeFaces:
        // The outline tests of faces mode use screen positions, which have to be current for this
        // click. Edges mode picks its two vertices by distance in space and needs no projection
        // for that.
        m->projectVerticesOnScreen(true, false);
        if (processFace(x, y, point, true))
            changed = true;
        break;
    case ModeLine:
        linePoints.clear();
        symLinePoints.clear();
        splitPoints.clear();
        symSplitPoints.clear();
        // The press gives the first point to the vertex that the last move made current. The split
        // call after it records previousVertex from this single point, or does nothing when there
        // is no such vertex.
        addLinePoint(point, normal);
        addSplitLine(false);
        break;
    case ModeStraightLine:
        // The line starts from the vertex found by the last move; without one no straight drag
        // begins.
        if (currentVertex != -1) {
            straightDragging = 1;
            startScreen = rubberEnd = endScreen = Vec2(float(x), float(scene->invertY(y)));
            startPosition = endPosition = point;
            startNormal = endNormal = normal;
            startVertex = currentVertex;
            startSnapped = snapped;
            // Built once per drag and used twice: moves reject an end vertex that the start cannot
            // reach along the border, and the release walks the map back. For a border chain 5-6-7
            // started at 5, vertex 7 stores 6 and 6 stores 5, so a release at 7 gives the path 7,
            // 6, 5.
            borderPredecessors(*m, startVertex, startPredecessors);
            if (currentSymVertex != -1) {
                symStartVertex = currentSymVertex;
                borderPredecessors(*m, symStartVertex, symStartPredecessors);
            }
        }
        break;
    default:
        break;
    }
    refresh();
}

void ZpBridge::onLeftMouseUp(int x, int y)
{
    buttonState = 0;
    unMark();
    if (navigating())
        return;
    ZpMesh* m = liveMesh();
    dropStaleIndices();
    if (m && mode == ModeLine) {
        changed = false;
        if (!linePoints.empty()) {
            // With true the newest line point becomes the source for previousVertex, whereas the
            // calls during a longer stroke take the point nearest the mean of that vertex's
            // points. A vertex that already has a record gets no second one.
            addSplitLine(true);
            // Up to here only the tool's own lists have changed. The strip builder adds vertices
            // and edges, so the snapshot must exist before it runs.
            ensureSnapshot();
            changed = processSplitLines();
        }
        currentVertex = currentSymVertex = previousVertex = previousSymVertex = -1;
        snapped = false;
    } else if (m && mode == ModeStraightLine) {
        if (startVertex == -1)
            return;
        straightDragging = 0;
        // A release off the surface drops the line: nothing is built, changed is still false from
        // the press, and reset() below clears the drag.
        if (scene && scene->cursorHitValid) {
            endSnapped = false;
            if (!ZpInterface::isCtrlPressed()) {
                endScreen = Vec2(float(x), float(scene->invertY(y)));
                endPosition = scene->cursorHitPosition;
                endNormal = scene->cursorHitNormal;
                endSnapped = snapped;
            }
            endVertex = currentVertex;
            if (endVertex != -1) {
                endSnapped = snapped;
                if (symmetryOn())
                    symEndVertex = currentSymVertex;
            }
            if (startVertex != -1 && currentVertex != -1)
                addStraightLinePointsAndSplits();
            // A line that found no path or no samples builds nothing and leaves no empty step behind.
            changed = false;
            if (!splitPoints.empty() || !symSplitPoints.empty()) {
                ensureSnapshot();
                changed = processSplitLines();
            }
            startVertex = symStartVertex = endVertex = symEndVertex = -1;
            snapped = false;
        }
    }
    if (m && changed) {
        // A mode of 4 or more would read past the table, so it falls back to the first text.
        m->storeUndo(QString::fromLatin1(kUndoTexts[mode < 4 ? mode : 0]));
        m->generateRenderData();
        refresh();
    }
    // reset() does not touch this flag, so it is cleared separately.
    changed = false;
    reset();
}

void ZpBridge::onMiddleMouseDown(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    // A middle press during a left drag must not replace state 1, which marks the moves as part of
    // the drag.
    if (buttonState == 0)
        buttonState = 3;
}

void ZpBridge::onMiddleMouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    buttonState = 0;
}

void ZpBridge::onRightMouseDown(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    if (buttonState == 0)
        buttonState = 2;
}

void ZpBridge::onRightMouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    buttonState = 0;
    // Releasing the right button at the end of a camera movement keeps the bridge tool selected.
    if (!navigating() && interface)
        interface->selectTool(QStringLiteral("SimpleEdit"));
}

// --- searches --------------------------------------------------------------------------------------------------

void ZpBridge::collectBorderVertices()
{
    // Emptied before the mesh test, so without a mesh closestVert2() finds nothing to visit and
    // returns -1.
    borderVertices.clear();
    if (!mesh)
        return;
    // The border test reads every vertex's edges: done in parallel into flags, gathered in index order.
    const size_t n = mesh->vertices.size();
    // One char per vertex lets the tasks write neighbouring flags at the same time; the packed
    // bits of a vector<bool> would share storage and race.
    borderFlags.assign(n, 0);
    const ZpMesh* m = mesh;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 1024), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t v = r.begin(); v < r.end(); ++v)
            borderFlags[v] = m->isBorderVert(int(v)) ? 1 : 0;
    });
    // Gathering serially keeps the list in ascending order whatever the task timing, and
    // closestVert2() relies on that order for its tie rule.
    for (size_t v = 0; v < n; ++v)
        if (borderFlags[v])
            borderVertices.push_back(int(v));
}

// Needs collectBorderVertices() first. Callers mark the result and call again to get the next
// nearest. If vertices 3, 8 and 9 have squared distances 4, 1 and 1, the strict comparison returns
// 8, and once 8 is marked the next call returns 9.
int ZpBridge::closestVert2(const Vec3& point)
{
    int best = -1;
    float bestDistance = kInfinity;
    for (int v : borderVertices) {
        const ZpMeshVertex& vertex = mesh->vertices.plain()[size_t(v)];
        if (vertex.mark != 0)
            continue;
        const float d2 = squareDistance(vertex.position, point);
        if (d2 < bestDistance) {
            bestDistance = d2;
            best = v;
        }
    }
    return best;
}

// In edges and faces mode the candidates are marked by now, and both ways of finding a partner
// refuse marked vertices. A candidate therefore never comes back as a mirror, not even a vertex
// lying on its own mirror image.
int ZpBridge::getSym(int v)
{
    if (!validVertex(v) || !scene)
        return -1;
    const Vec3 mirror = scene->getSymmetryPosition(mesh->vertices[size_t(v)].position, false);
    const float t = scene->getSymmetryTolerance();
    const int found = closestVert2(mirror);
    // Both sides are squared to avoid a root: a tolerance of 0.1 accepts squared distances below
    // 0.01.
    if (found != -1 && squareDistance(mesh->vertices[size_t(found)].position, mirror) < t * t)
        return found;
    // On an asymmetric scan the mirrored vertex sits where the projection onto the reference put it; it counts
    // when it is one of the candidates the search above looks at.
    const int partner = zpMirrorPartner(*mesh, *scene, v, t);
    if (partner == -1 || partner == v || mesh->vertices[size_t(partner)].mark != 0
        || std::find(borderVertices.begin(), borderVertices.end(), partner) == borderVertices.end())
        return -1;
    return partner;
}

void ZpBridge::getSyms()
{
    for (int& s : symCandidates)
        s = -1;
    if (!symmetryOn())
        return;
    for (int k = 0; k < 4; ++k) {
        // Searches fill the candidates from the front, so the first -1 ends the list. The
        // remaining mirrors keep the -1 set above.
        if (candidates[k] == -1)
            break;
        symCandidates[k] = getSym(candidates[k]);
    }
}

// Sharing one vertex is enough: after 4-9 was joined, 9-12 is refused and 5-10 is allowed.
bool ZpBridge::isBlocked(int a, int b) const
{
    for (const auto& pair : bridgedPairs)
        if (pair.first == a || pair.first == b || pair.second == a || pair.second == b)
            return true;
    return false;
}

float ZpBridge::dist(int a, int b) const
{
    return std::sqrt(squareDistance(mesh->vertices[size_t(a)].position, mesh->vertices[size_t(b)].position));
}

// --- edges mode ------------------------------------------------------------------------------------------------

bool ZpBridge::processEdge(int x, int y, const Vec3& point, bool click)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    ZpMesh* m = liveMesh();
    if (!m)
        return false;
    // Marks serve both as the highlight and as the note of vertices already taken, so the previous
    // event's marks must go before the search. Marking the first hit below is what makes the
    // second search return another vertex.
    unMark();
    collectBorderVertices();
    candidates[0] = closestVert2(point);
    if (candidates[0] != -1)
        m->vertices[size_t(candidates[0])].mark = 1;
    candidates[1] = closestVert2(point);
    if (candidates[1] != -1)
        m->vertices[size_t(candidates[1])].mark = 1;
    if (!click || candidates[0] == -1 || candidates[1] == -1) {
        refresh();
        return false;
    }
    // Within one drag no vertex receives a second rung: the highlight goes out until fresh vertices are near.
    if (isBlocked(candidates[0], candidates[1])) {
        candidates[0] = candidates[1] = -1;
        refresh();
        return false;
    }
    if (symmetryOn())
        getSyms();
    ensureSnapshot();
    // The faces and the render data are brought up to date once for the whole rung and its mirror.
    m->addEdge(candidates[0], candidates[1], true, false);
    bridgedPairs.emplace_back(candidates[0], candidates[1]);
    const int s0 = symCandidates[0];
    const int s1 = symCandidates[1];
    // Two candidates may share one mirror vertex, which gives no edge. The rung just added is
    // already in bridgedPairs, so a mirror touching it or an earlier rung is refused too. The
    // mirrored pair is recorded as well, so a drag that crosses to the other side does not join it
    // again.
    if (symmetryOn() && s0 != -1 && s1 != -1 && s0 != s1 && !isBlocked(s0, s1)) {
        m->addEdge(s0, s1, true, false);
        bridgedPairs.emplace_back(s0, s1);
    }
    m->updateFaces(false);
    m->generateRenderData();
    refresh();
    return true;
}

// --- faces mode ------------------------------------------------------------------------------------------------

void ZpBridge::rearange()
{
    // Expects four valid candidates, nearest to the cursor first. Each step puts the closer of two
    // corners next in the outline and sees the swaps made before it. Corners (0,0), (1,1), (1,0),
    // (0,1) become (0,0), (1,0), (1,1), (0,1) in the first step, because 1.41 is more than 1; the
    // other three steps change nothing.
    int* c = candidates;
    const auto swapIf = [this, c](int from, int nearer, int farther, int i, int j) {
        if (dist(c[from], c[nearer]) > dist(c[from], c[farther]))
            std::swap(c[i], c[j]);
    };
    swapIf(0, 1, 2, 1, 2);
    swapIf(1, 2, 3, 2, 3);
    swapIf(2, 3, 0, 3, 0);
    swapIf(3, 0, 1, 0, 1);
    const auto screen = [this, c](int k) {
        const Vec3& s = mesh->vertices[size_t(c[k])].screen;
        return Vec3(s.x, s.y, 0.f);
    };
    Vec3 crossing;
    // Distances alone can still leave a bow tie. When sides 0-1 and 2-3 cross on screen,
    // exchanging corners 0 and 3 replaces them with 3-1 and 2-0.
    if (segmentSegmentIntersect2D(screen(0), screen(1), screen(2), screen(3), crossing) != 0)
        std::swap(c[0], c[3]);
    // Sides 3-0 and 1-2 crossing: exchanging the last two corners untangles them (exchanging corners 0 and 2
    // would only walk the same outline backwards).
    if (segmentSegmentIntersect2D(screen(0), screen(3), screen(1), screen(2), crossing) != 0)
        std::swap(c[2], c[3]);
}

bool ZpBridge::pointInPoly(int x, int y) const
{
    bool inside = false;
    const float px = float(x);
    const float py = float(y);
    for (int k = 0; k < 4; ++k) {
        const Vec3& a = mesh->vertices[size_t(candidates[k])].screen;
        const Vec3& b = mesh->vertices[size_t(candidates[(k + 1) % 4])].screen;
        // Each side includes its lower y and excludes its upper one, so a corner shared by two
        // sides is not counted twice. A horizontal side never passes, which keeps the division
        // below away from zero. In a square from 0 to 10, point (5,5) has one crossing to its
        // right and is inside; (-5,5) has two and is outside.
        if ((a.y <= py && py < b.y) || (b.y <= py && py < a.y)) {
            const float crossingX = a.x + (b.x - a.x) * (py - a.y) / (b.y - a.y);
            if (px < crossingX)
                inside = !inside;
        }
    }
    return inside;
}

bool ZpBridge::checkIntersections()
{
    if (!scene || !mesh)
        return false;
    Vec3 hit;
    float distance = 0.f;
    int face = -1;
    return mesh->rayIntersect(scene->cursorRayOrigin, scene->cursorRayDirection, hit, distance, face, true);
}

bool ZpBridge::processFace(int x, int y, const Vec3& point, bool click)
{
    ZpMesh* m = liveMesh();
    if (!m)
        return false;
    unMark();
    collectBorderVertices();
    for (int& s : symCandidates)
        s = -1;
    // Marking each hit makes the next pass find the next nearest vertex. With fewer than four
    // border vertices the last entries stay -1 and no quad is offered.
    for (int& c : candidates) {
        c = closestVert2(point);
        if (c != -1)
            m->vertices[size_t(c)].mark = 1;
    }
    const auto clear = [](int* list) {
        for (int k = 0; k < 4; ++k)
            list[k] = -1;
    };
    const auto allSet = [](const int* list) {
        return list[0] != -1 && list[1] != -1 && list[2] != -1 && list[3] != -1;
    };
    if (allSet(candidates)) {
        rearange();
        // The cursor must be inside the outline and over no existing face, so a quad is offered
        // for an opening and not on top of a filled area.
        if (!pointInPoly(x, y) || checkIntersections()) {
            clear(candidates);
        } else {
            // If this quad exists already, the candidates are cleared, and getSyms() then stops at
            // its first entry. A mirrored quad is therefore never added without the one under the
            // cursor.
            if (m->isFace(candidates[0], candidates[1], candidates[2], candidates[3]) != -1)
                clear(candidates);
            if (symmetryOn()) {
                getSyms();
                const int* s = symCandidates;
                // Mirrors found for two candidates may coincide: such an outline is no quad.
                const bool distinct = s[0] != s[1] && s[0] != s[2] && s[0] != s[3] && s[1] != s[2] && s[1] != s[3]
                                      && s[2] != s[3];
                if (allSet(s) && (!distinct || m->isFace(s[0], s[1], s[2], s[3]) != -1))
                    clear(symCandidates);
            }
        }
    }
    if (!click || !allSet(candidates)) {
        refresh();
        return false;
    }
    ensureSnapshot();
    // The remainder closes the outline: corners are joined 0-1, 1-2, 2-3 and 3-0.
    for (int k = 0; k < 4; ++k)
        m->addEdge(candidates[k], candidates[(k + 1) % 4], true, false);
    // The mirror needs all four of its corners; if one has no partner, the quad under the cursor
    // is still built alone.
    if (symmetryOn() && allSet(symCandidates))
        for (int k = 0; k < 4; ++k)
            m->addEdge(symCandidates[k], symCandidates[(k + 1) % 4], true, false);
    m->updateFaces(false);
    m->generateRenderData();
    refresh();
    return true;
}
