// The extrude tool: its gizmo and settings, the mouse protocol (border highlighting, selection clicks and double
// clicks, the gizmo drag), the undo steps of each gesture and the overlay. The extrude data and the row itself
// are made and moved in ZpExtrudeGeometry.cpp.
// TBB first: Qt's keyword macros clash with its headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include "tools/extrude/ZpExtrude.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpDraw.h"
#include "scene/ZpScene.h"
#include "sketch/ZpManipulator.h"
#include "tools/simplecreate/ZpMirrorPartner.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr unsigned kNoPart = 0xFFFFFFFFu;
// Squared window pixels within which a border edge is highlighted.
constexpr float kEdgePick = 20.f;
// Window pixels of the gizmo pick region.
constexpr int kPartPick = 20;
// Window pixels the gizmo's handles are at least long (across the view), whatever the zoom.
constexpr float kHandlePixels = 60.f;

inline bool inRange(int index, size_t size) { return index >= 0 && size_t(index) < size; }

} // namespace

ZpExtrude::ZpExtrude(const QString& name, const QString& friendlyName, ZpConnection* connection, QObject* parent)
    : ZpTool(name, friendlyName, connection, parent)
{
    compatibleClassName = QStringLiteral("ZpMesh");
    manipulator = new ZpManipulator(connection, nullptr);
    auto* moveY = new ZpMoveManipulatorWidget(connection, QStringLiteral("moveY"), this);
    moveY->setDir(0.f, 1.f, 0.f);
    moveY->normalColor[0] = 0.f, moveY->normalColor[1] = 1.f, moveY->normalColor[2] = 0.f;
    manipulator->addWidget(moveY);
    auto* moveZ = new ZpMoveManipulatorWidget(connection, QStringLiteral("moveZ"), this);
    moveZ->setDir(0.f, 0.f, 1.f);
    moveZ->normalColor[0] = 0.f, moveZ->normalColor[1] = 0.f, moveZ->normalColor[2] = 1.f;
    manipulator->addWidget(moveZ);
    manipulator->scale = scene ? scene->toWorld(100.f, true) : 0.1f;
    manipulator->setLineWidth(2.f);
    action = 0;
    propertiesFromControls();
}

ZpExtrude::~ZpExtrude()
{
    // The gizmo deletes its parts, which leave the tool's children as they go.
    delete manipulator;
    manipulator = nullptr;
}

// --- state ---------------------------------------------------------------------------------------------------------

ZpMesh* ZpExtrude::liveMesh() const
{
    if (!mesh || !active || target != static_cast<ZpObject*>(mesh))
        return nullptr;
    return mesh;
}

bool ZpExtrude::navigating() const { return interface && interface->navigating; }

bool ZpExtrude::symmetryOn() const { return scene && scene->symmetry; }

void ZpExtrude::refresh()
{
    if (interface)
        interface->refresh();
}

unsigned ZpExtrude::pickPart(int x, int y, int size)
{
    if (pickOverride)
        return pickOverride(x, y, size);
    if (!scene || x < 0 || y < 0)
        return kNoPart;
    return scene->manipulatorPick(manipulator, unsigned(x), unsigned(y), unsigned(size));
}

void ZpExtrude::fitGizmoToView()
{
    if (!scene || !manipulator)
        return;
    const float least = scene->toWorld(100.f, true);
    manipulator->scale = least;
    if (!dataReady)
        return;
    // The world length of kHandlePixels at the gizmo, measured across the view so that zoom, not the handles'
    // direction, decides it.
    const Vec3 at(manipulator->frame[12], manipulator->frame[13], manipulator->frame[14]);
    const Vec3 view = normalize(scene->getCameraDir());
    Vec3 across = cross(view, std::fabs(view.y) < 0.9f ? Vec3(0, 1, 0) : Vec3(1, 0, 0));
    const float acrossLength = len(across);
    if (!(acrossLength > 0.f))
        return;
    across = across / acrossLength;
    const Vec3 a = scene->projectToWindow(at, false);
    const Vec3 b = scene->projectToWindow(at + across * least, false);
    const float pixels = std::hypot(b.x - a.x, b.y - a.y);
    if (pixels > 0.f && std::isfinite(pixels) && pixels < kHandlePixels)
        manipulator->scale = least * kHandlePixels / pixels;
}

Vec3 ZpExtrude::actionPointFor(const ZpRay& viewRay, const Vec3& fallback)
{
    manipulator->rayOrigin[0] = viewRay.origin.x;
    manipulator->rayOrigin[1] = viewRay.origin.y;
    manipulator->rayOrigin[2] = viewRay.origin.z;
    manipulator->rayDir[0] = viewRay.direction.x;
    manipulator->rayDir[1] = viewRay.direction.y;
    manipulator->rayDir[2] = viewRay.direction.z;
    float x = fallback.x;
    float y = fallback.y;
    float z = fallback.z;
    manipulator->calcActionPos(x, y, z, scene ? scene->cursorHitPosition : Vec3());
    return Vec3(x, y, z);
}

bool ZpExtrude::edgeSelected(int edge) const
{
    return mesh && inRange(edge, mesh->edges.size()) && mesh->edges[size_t(edge)].selected != 0;
}

void ZpExtrude::setEdgeSelected(int edge, int value)
{
    if (mesh && inRange(edge, mesh->edges.size()))
        mesh->selectEdge(edge, value);
}

void ZpExtrude::deselectAllEdges(bool clearMarks, bool* changed)
{
    for (ZpMeshEdge& e : mesh->edges) {
        if (e.selected && changed)
            *changed = true;
        e.selected = 0;
        if (clearMarks)
            e.mark = 0;
    }
}

void ZpExtrude::reset()
{
    mesh = target && target->className == QLatin1String("ZpMesh") ? static_cast<ZpMesh*>(target) : nullptr;
    dragState = 0;
    manipulator->select(-1);
    manipulator->hover(-1);
    dataReady = false;
    geometryCreated = false;
    highlightedEdge = -1;
    symHighlightedEdge = -1;
    edgeInfos.clear();
    vertexInfos.clear();
    if (!mesh)
        return;
    int highest = -1;
    for (int e = int(mesh->edges.size()) - 1; e >= 0 && highest == -1; --e)
        if (mesh->edges[size_t(e)].selected && mesh->isBorderEdge(e))
            highest = e;
    if (highest != -1)
        initExtrudeData(highest);
    mesh->generateRenderData();
    refresh();
}

// --- settings --------------------------------------------------------------------------------------------------------

void ZpExtrude::onBool(const QString& name, bool value)
{
    // The radio buttons report both the button turned off and the one turned on (in that order): the key alone
    // says which action, and the last report is the button now checked.
    Q_UNUSED(value);
    if (name == QLatin1String("extrude_crawl")) {
        action = 0;
        zpLog(interface) << "Action set to Crawl";
    } else if (name == QLatin1String("extrude_project")) {
        action = 1;
        zpLog(interface) << "Action set to Project Back";
    } else if (name == QLatin1String("extrude_free")) {
        action = 2;
        zpLog(interface) << "Action set to Free Move";
    }
}

void ZpExtrude::onProperty(const QString& name) { Q_UNUSED(name); }

void ZpExtrude::onActivate()
{
    // The scene's scale may have changed since the tool was made.
    if (scene)
        manipulator->scale = scene->toWorld(100.f, true);
    reset();
}

void ZpExtrude::onDeactivate() {}

void ZpExtrude::onStoreUndo() {}

void ZpExtrude::onUndoRedo(bool undo)
{
    // The mesh's arrays were swapped back: the gizmo and the extrude data must describe the restored border.
    // A redo leaves the tool as the gesture that stored the step left it.
    if (undo && active)
        reset();
}

// --- highlighting ----------------------------------------------------------------------------------------------------

void ZpExtrude::highlight(const Vec3& hit)
{
    highlightedEdge = -1;
    symHighlightedEdge = -1;
    highlightedEdge = closestEdge(hit);
    if (highlightedEdge != -1 && symmetryOn()) {
        // The border edge joining the mirror partners of the edge's ends (found also where an asymmetric scan
        // moved them), else the border edge under the mirrored cursor.
        const int partner = mesh ? zpMirrorEdge(*mesh, *scene, highlightedEdge) : -1;
        symHighlightedEdge = partner != -1 && mesh->isBorderEdge(partner)
                                 ? partner
                                 : closestEdge(scene->getSymmetryPosition(hit, false));
    }
}

int ZpExtrude::closestEdge(const Vec3& point)
{
    ZpMesh* m = mesh;
    if (!m || !scene || m->edges.empty())
        return -1;
    const Vec3 s = scene->projectOnScreen(point, true, false);
    const float px = std::trunc(s.x);
    const float py = std::trunc(s.y);
    m->projectVerticesOnScreen(true, false);
    const ZpRay view = scene->calcViewRay(int(px), int(py));
    const Vec3 c(px, py, 0.f);
    const size_t vertexCount = m->vertices.size();
    using Candidate = std::pair<float, int>;
    const Candidate none(std::numeric_limits<float>::infinity(), -1);
    // The smallest distance wins; of equal ones the lowest index, as an ordered pass would decide.
    const auto better = [](const Candidate& a, const Candidate& b) {
        if (a.second == -1)
            return b;
        if (b.second == -1)
            return a;
        return (b.first < a.first || (b.first == a.first && b.second < a.second)) ? b : a;
    };
    const Candidate best = tbb::parallel_reduce(
        tbb::blocked_range<size_t>(0, m->edges.size(), 1024), none,
        [&](const tbb::blocked_range<size_t>& r, Candidate found) {
            for (size_t e = r.begin(); e != r.end(); ++e) {
                // Read through plain views: a hover writes no record.
                const ZpMeshEdge& edge = m->edges.plain()[e];
                if (edge.faces.size() >= 2 || !inRange(edge.v1, vertexCount) || !inRange(edge.v2, vertexCount))
                    continue;
                const ZpMeshVertex& a = m->vertices.plain()[size_t(edge.v1)];
                const ZpMeshVertex& b = m->vertices.plain()[size_t(edge.v2)];
                if (isBackFace(view.direction, a.normal) || isBackFace(view.direction, b.normal) || a.screen.z < 0.f
                    || b.screen.z < 0.f)
                    continue;
                float d2 = 0.f;
                if (!squareDistancePointSegment(c, Vec3(std::trunc(a.screen.x), std::trunc(a.screen.y), 0.f),
                                                Vec3(std::trunc(b.screen.x), std::trunc(b.screen.y), 0.f), d2,
                                                nullptr)
                    || !(d2 < kEdgePick))
                    continue;
                found = better(found, Candidate(d2, int(e)));
            }
            return found;
        },
        better);
    return best.second;
}

void ZpExtrude::iterateBorder(int edge)
{
    ZpMesh* m = mesh;
    if (!m || !inRange(edge, m->edges.size()))
        return;
    // Depth first through the edges sharing an end, with an explicit stack: a border may run over a great many
    // edges. Only the edges around the two ends are looked at, never the whole edge array.
    std::vector<int> stack{edge};
    m->edges[size_t(edge)].mark = 1;
    std::vector<int> around;
    while (!stack.empty()) {
        const int current = stack.back();
        stack.pop_back();
        const ZpMeshEdge& record = m->edges[size_t(current)];
        around.clear();
        for (int end : {record.v1, record.v2})
            if (inRange(end, m->vertices.size()))
                for (int e : m->vertices[size_t(end)].edges)
                    around.push_back(e);
        // Highest first onto the stack, so that the lowest index is followed first.
        std::sort(around.begin(), around.end(), std::greater<int>());
        around.erase(std::unique(around.begin(), around.end()), around.end());
        for (int e : around) {
            if (e == current || !inRange(e, m->edges.size()) || m->edges[size_t(e)].mark || !m->isBorderEdge(e))
                continue;
            const ZpMeshEdge& next = m->edges[size_t(e)];
            if (next.v1 != record.v1 && next.v1 != record.v2 && next.v2 != record.v1 && next.v2 != record.v2)
                continue;
            m->edges[size_t(e)].mark = 1;
            m->selectEdge(e, 1);
            stack.push_back(e);
        }
    }
}

// --- mouse -----------------------------------------------------------------------------------------------------------

void ZpExtrude::onDoubleClick(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    dragState = 0;
    selectionChanged = false;
    ZpMesh* m = liveMesh();
    if (m && scene && !navigating()) {
        if (!m->edges.empty() && scene->cursorHitValid)
            highlight(scene->cursorHitPosition);
        if (inRange(highlightedEdge, m->edges.size())) {
            m->createUndoSnapshot();
            // Marks left by an earlier walk or another tool would stop the run short.
            m->unmarkEdges();
            if (symmetryOn() && inRange(symHighlightedEdge, m->edges.size())) {
                m->selectEdge(symHighlightedEdge, 1);
                iterateBorder(symHighlightedEdge);
            }
            m->selectEdge(highlightedEdge, 1);
            iterateBorder(highlightedEdge);
            m->storeUndo(QStringLiteral("Extrude Border Select"));
            initExtrudeData(highlightedEdge);
            m->generateRenderData();
            refresh();
        }
    }
    doubleClicked = true;
}

void ZpExtrude::onLeftMouseDown(int x, int y)
{
    selectionChanged = false;
    doubleClicked = false;
    ZpMesh* m = liveMesh();
    if (!m || !scene) {
        dragState = 1;
        return;
    }
    m->createUndoSnapshot();
    int part = -1;
    fitGizmoToView();
    if (!navigating()) {
        const unsigned picked = pickPart(x, y, kPartPick);
        if (picked != kNoPart && picked < unsigned(manipulator->widgets.size()) && dataReady)
            part = int(picked);
    }
    manipulator->select(part);

    if (part == -1 && !navigating()) {
        const bool hasEdge = inRange(highlightedEdge, m->edges.size());
        const bool hasSym = symmetryOn() && inRange(symHighlightedEdge, m->edges.size());
        if (!hasEdge) {
            bool any = false;
            deselectAllEdges(true, &any);
            if (any) {
                selectionChanged = true;
                m->storeUndo(QStringLiteral("Extrude Deselect"));
            }
            m->generateRenderData();
            symHighlightedEdge = -1;
        } else {
            const bool ctrl = ZpInterface::isCtrlPressed();
            const bool shift = ZpInterface::isShiftPressed();
            if (!ctrl && !shift) {
                bool any = false;
                deselectAllEdges(true, &any);
                setEdgeSelected(highlightedEdge, 1);
                if (hasSym)
                    setEdgeSelected(symHighlightedEdge, 1);
                selectionChanged = true;
            } else if (shift && !ctrl) {
                const int value = edgeSelected(highlightedEdge) ? 0 : 1;
                setEdgeSelected(highlightedEdge, value);
                if (hasSym)
                    setEdgeSelected(symHighlightedEdge, value);
                selectionChanged = true;
            } else if (ctrl && !shift) {
                if (edgeSelected(highlightedEdge)) {
                    setEdgeSelected(highlightedEdge, 0);
                    selectionChanged = true;
                }
                if (hasSym)
                    setEdgeSelected(symHighlightedEdge, 0);
            } else {
                if (!edgeSelected(highlightedEdge))
                    selectionChanged = true;
                setEdgeSelected(highlightedEdge, 1);
                if (hasSym)
                    setEdgeSelected(symHighlightedEdge, 1);
            }
            // Ctrl+Shift on the view would otherwise also pick the reference under the click.
            if (ctrl && shift)
                scene->setSkipPickReference(true);
            if (edgeSelected(highlightedEdge))
                initExtrudeData(highlightedEdge);
            if (selectionChanged)
                m->generateRenderData();
        }
    }

    if (!navigating() && dataReady) {
        if (geometryCreated && part == -1)
            finishRow(false);
        previousRay = scene->calcViewRay(x, y);
        previousActionPoint = actionPointFor(previousRay, Vec3(manipulator->frame[12], manipulator->frame[13],
                                                               manipulator->frame[14]));
        actionPoint = previousActionPoint;
    }
    refresh();
    dragState = 1;
}

void ZpExtrude::onMouseMove(int x, int y, bool left, bool right, bool middle)
{
    Q_UNUSED(left);
    Q_UNUSED(right);
    Q_UNUSED(middle);
    ZpMesh* m = liveMesh();
    if (!m || !scene)
        return;
    const int before = highlightedEdge;
    const int symBefore = symHighlightedEdge;
    if (!navigating() && !m->edges.empty() && scene->cursorHitValid)
        highlight(scene->cursorHitPosition);
    const bool highlightMoved = before != highlightedEdge || symBefore != symHighlightedEdge;
    if (!dataReady || navigating()) {
        if (highlightMoved)
            refresh();
        return;
    }
    if (dragState != 1 || !manipulator->isSelected()) {
        fitGizmoToView();
        const unsigned picked = pickPart(x, y, kPartPick);
        const int hovered = picked != kNoPart && picked < unsigned(manipulator->widgets.size()) ? int(picked) : -1;
        int wasHovered = -1;
        for (int i = 0; i < manipulator->widgets.size(); ++i)
            if (manipulator->widgets[i]->hovered)
                wasHovered = i;
        manipulator->hover(hovered);
        if (highlightMoved || hovered != wasHovered)
            refresh();
        return;
    }

    ray = scene->calcViewRay(x, y);
    // A ray the part cannot act on leaves the point where it was: no motion.
    actionPoint = actionPointFor(ray, previousActionPoint);
    float transform[16];
    manipulator->calcTransform(&previousActionPoint.x, &actionPoint.x, transform);
    const Vec3 d = actionPoint - previousActionPoint;
    const float length = len(d);
    if (length > 0.f) {
        const Vec3 direction = d / length;
        if (!geometryCreated) {
            updateExtrudeData();
            deselectAllEdges(false, nullptr);
            // The row starts on the border and the step below moves it out, so that its width is the
            // cursor's travel along the handle (placing it a step out as well would count the first step twice).
            createExtrudeGeometry(0.f);
        }
        if (geometryCreated)
            updateExtrudeGeometry(direction, length);
        lastDirection = direction;
        manipulator->applyTransform(transform);
    }
    previousActionPoint = actionPoint;
    previousRay = ray;
    refresh();
}

void ZpExtrude::finishRow(bool storeStep)
{
    ZpMesh* m = mesh;
    geometryCreated = false;
    dataReady = false;
    if (!m)
        return;
    if (action == 0 || action == 1) {
        projectVerts();
        recalcVertInfo();
    }
    if (storeStep)
        m->storeUndo(QStringLiteral("Extrude"));
}

void ZpExtrude::onLeftMouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    dragState = 0;
    ZpMesh* m = liveMesh();
    if (!m || !scene)
        return;
    if (!navigating()) {
        if (m->getNumSelectedEdges() == 0) {
            geometryCreated = false;
            dataReady = false;
        } else if (!doubleClicked) {
            m->storeUndo(selectionChanged ? QStringLiteral("Extrude Select") : QStringLiteral("Extrude Deselect"));
        }
    }
    if (!navigating() && dataReady && geometryCreated) {
        finishRow(true);
        highlightedEdge = nextEdge;
        edgeInfos.clear();
        vertexInfos.clear();
        if (inRange(nextEdge, m->edges.size())) {
            initExtrudeData(nextEdge);
        } else {
            // The picked edge was not among the extruded ones, so no new edge stands for it: the gizmo goes where
            // an undo would put it, on the highest selected border edge of the new row.
            for (int e = int(m->edges.size()) - 1; e >= 0; --e)
                if (m->edges[size_t(e)].selected && m->isBorderEdge(e)) {
                    initExtrudeData(e);
                    break;
                }
        }
        m->generateRenderData();
    }
    manipulator->select(-1);
    refresh();
}

void ZpExtrude::onMiddleMouseDown(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    dragState = 3;
}

void ZpExtrude::onMiddleMouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    dragState = 0;
}

void ZpExtrude::onRightMouseDown(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    // While a row is pending, the snapshot of its left press must stay the step's "before": a new one here
    // would hold the row, and its "Extrude" step could never take the row away again.
    if (ZpMesh* m = liveMesh())
        if (!geometryCreated)
            m->createUndoSnapshot();
    dragState = 2;
}

void ZpExtrude::onRightMouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    dragState = 0;
    if (navigating())
        return;
    ZpMesh* m = liveMesh();
    if (m && dataReady && geometryCreated)
        finishRow(true);
    manipulator->select(-1);
    if (interface)
        interface->selectTool(QStringLiteral("SimpleEdit"));
    if (m)
        m->generateRenderData();
    refresh();
}

// --- overlay ---------------------------------------------------------------------------------------------------------

void ZpExtrude::onRender(ZpRenderPass pass)
{
    ZpMesh* m = liveMesh();
    if (pass != 5 || !m || !scene || m->isBlockObjectRender() || !ensureGl(interface))
        return;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glColor3f(1.f, 0.f, 0.f);
    glLineWidth(1.f);
    glDisable(GL_LIGHTING);
    glUseProgram(0);

    const size_t vertexCount = m->vertices.size();
    const auto edgeEnds = [&](int e) {
        if (!inRange(e, m->edges.size()))
            return;
        const ZpMeshEdge& edge = m->edges[size_t(e)];
        if (!inRange(edge.v1, vertexCount) || !inRange(edge.v2, vertexCount))
            return;
        zpVertex3f(m->vertices[size_t(edge.v1)].position);
        zpVertex3f(m->vertices[size_t(edge.v2)].position);
    };
    if (inRange(highlightedEdge, m->edges.size())) {
        glLineWidth(std::max(1.f, scene->highlightLineWidth));
        glColor3f(1.f, 0.2f, 0.2f);
        glDisable(GL_LIGHTING);
        glBegin(GL_LINES);
        edgeEnds(highlightedEdge);
        if (symmetryOn())
            edgeEnds(symHighlightedEdge);
        glEnd();
    }
    if (dataReady) {
        fitGizmoToView();
        manipulator->render(1.f);
    }
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
    glPopAttrib();
}
