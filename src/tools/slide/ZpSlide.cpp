// The slide tool: settings and buttons, the mouse protocol, the selection it builds by clicks and double
// clicks, the highlight under the cursor, the slide of a chain while dragging, the drop at the release and
// the overlay. The points and chains themselves are made in ZpSlidePoints.cpp.
#include "tools/slide/ZpSlide.h"

#include "app/ZpInterface.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpDraw.h"
#include "scene/ZpScene.h"
#include "tools/cut/ZpCutHighlight.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// The -1 that stands for "none" in this tool fails the test, and so does an index left over from a
// longer array; with an empty array nothing passes.
inline bool inRange(int index, size_t size) { return index >= 0 && size_t(index) < size; }

} // namespace

ZpSlide::ZpSlide(const QString& name, const QString& friendlyName, ZpConnection* connection, QObject* parent)
    : ZpTool(name, friendlyName, connection, parent)
{
    compatibleClassName = QStringLiteral("ZpMesh");
    xRay = false;
    propertiesFromControls();
    // Ends by reading "slide_xRay" through getBool(), so the false set above lasts only until
    // here.
    clear();
}

// --- state ---------------------------------------------------------------------------------------------------------

ZpMesh* ZpSlide::liveMesh() const
{
    // Null once the tool is inactive or the target is no longer the mesh that onActivate() took,
    // so callers need to test only one pointer. Only addresses are compared; nothing is read from
    // the mesh.
    if (!mesh || !active || target != static_cast<ZpObject*>(mesh))
        return nullptr;
    return mesh;
}

bool ZpSlide::navigating() const { return interface && interface->navigating; }

bool ZpSlide::symmetryOn() const { return scene && scene->symmetry; }

void ZpSlide::refresh()
{
    if (interface)
        interface->refresh();
}

// Leaves the mesh's edge selection alone, which is why a rebuild() afterwards can make the points
// again.
void ZpSlide::clear()
{
    highlightedVertex = -1;
    highlightedEdge = -1;
    xRay = getBool(QStringLiteral("slide_xRay"));
    slidePoints.clear();
    chains.clear();
    dragState = 0;
    activePoint = -1;
}

void ZpSlide::reset()
{
    dragState = 0;
    clear();
}

// The order matters: chains are strung from the points, and the directions are compared along the
// finished chains. The old activePoint goes first because it indexes the array being replaced. The
// mesh's selection can change here too, since createPoints() calls canSlide(), which deselects the
// two edges of a corner.
void ZpSlide::rebuild()
{
    slidePoints.clear();
    chains.clear();
    activePoint = -1;
    if (!liveMesh())
        return;
    createPoints();
    createChains();
    calcChainsDirections();
}

void ZpSlide::recordSelection()
{
    recordedSelection.clear();
    if (!mesh)
        return;
    recordedSelection.reserve(mesh->edges.size());
    for (const ZpMeshEdge& e : mesh->edges)
        recordedSelection.push_back(e.selected ? 1 : 0);
}

// A missing mesh or a changed edge count counts as a difference, since the record is matched to
// the edges by index.
bool ZpSlide::selectionDiffers() const
{
    if (!mesh || recordedSelection.size() != mesh->edges.size())
        return true;
    for (size_t e = 0; e < mesh->edges.size(); ++e)
        if ((mesh->edges[e].selected ? 1 : 0) != recordedSelection[e])
            return true;
    return false;
}

int ZpSlide::pointOfVertex(int v) const
{
    if (!mesh || !inRange(v, mesh->vertices.size()))
        return -1;
    // The mark is only a hint and is believed when the point it names also names v: a mark of 3
    // counts only if slidePoints[3].vertex is v. Otherwise the search below decides.
    const int mark = mesh->vertices[size_t(v)].mark;
    if (inRange(mark, slidePoints.size()) && slidePoints[size_t(mark)].vertex == v)
        return mark;
    // The marks are scratch space other code may have used since the points were made.
    for (size_t p = 0; p < slidePoints.size(); ++p)
        if (slidePoints[p].vertex == v)
            return int(p);
    return -1;
}

// --- settings, buttons, keys ------------------------------------------------------------------------------------

void ZpSlide::onBool(const QString& name, bool value)
{
    if (name == QLatin1String("slide_xRay"))
        xRay = value;
    refresh();
}

void ZpSlide::onButton(const QString& name)
{
    if (name == QLatin1String("cut_reset"))
        clear();
    refresh();
}

void ZpSlide::onProperty(const QString& name) { Q_UNUSED(name); }

void ZpSlide::onPreference(const QString& name) { Q_UNUSED(name); }

void ZpSlide::onEnterPressed() {}

// Like Escape and the reset button, this drops the points, chains and highlight but deselects no
// edge and stores no undo step.
void ZpSlide::onDeletePressed()
{
    clear();
    refresh();
}

void ZpSlide::onEscapePressed()
{
    clear();
    refresh();
}

void ZpSlide::onActivate()
{
    // The class name is checked before the downcast; a target of another class leaves mesh null,
    // and liveMesh() then returns null to the handlers.
    mesh = target && target->className == QLatin1String("ZpMesh") ? static_cast<ZpMesh*>(target) : nullptr;
    clear();
    reset();
    // Comes last because clear() and reset() both empty the points. Edges already selected on the
    // mesh get their points at once.
    rebuild();
    refresh();
}

void ZpSlide::onDeactivate()
{
    reset();
    clear();
}

void ZpSlide::onUndoRedo(bool undo)
{
    Q_UNUSED(undo);
    if (!active)
        return;
    // The stack replaced or extended the mesh's arrays: the points must describe the current selection.
    rebuild();
}

// --- mouse ---------------------------------------------------------------------------------------------------------

void ZpSlide::onLeftMouseDown(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    // The release drops a slide whenever activePoint is not -1, so an old index must not survive a
    // press that meets no point or comes while navigating.
    activePoint = -1;
    ZpMesh* m = liveMesh();
    if (m && scene && !navigating()) {
        // Taken before any flag changes. It serves the drag as well: dropSlide() stores its step
        // without taking a snapshot of its own.
        m->createUndoSnapshot();
        recordSelection();
        bool deselectAll = true;
        if (scene->cursorHitValid) {
            highlightVertexEdge();
            if (highlightedEdge != -1) {
                deselectAll = false;
                const bool ctrl = ZpInterface::isCtrlPressed();
                const bool shift = ZpInterface::isShiftPressed();
                ZpMeshEdge& edge = m->edges[size_t(highlightedEdge)];
                // A plain click selects this edge alone, Ctrl removes it, Shift toggles it, and
                // both together add it. With edges 4 and 7 selected and 7 under the cursor, the
                // results are 7 alone, 4 alone, 4 alone, and 4 with 7.
                if (!ctrl && !shift) {
                    for (ZpMeshEdge& e : m->edges)
                        e.selected = 0;
                    edge.selected = 1;
                } else if (ctrl && !shift) {
                    edge.selected = 0;
                } else if (shift && !ctrl) {
                    edge.selected = edge.selected ? 0 : 1;
                } else {
                    edge.selected = 1;
                }
                // Ctrl+Shift on the view would otherwise also pick the reference under the click.
                scene->setSkipPickReference(true);
                m->storeUndo(QStringLiteral("Change Selection"));
            } else if (highlightedVertex != -1) {
                deselectAll = false;
                // A press on a point leaves the selection as it is and stores nothing yet; the
                // undo step comes with the drop at the release.
                activePoint = pointOfVertex(highlightedVertex);
                if (activePoint != -1)
                    scene->setSkipPickReference(true);
            }
        }
        if (deselectAll) {
            clear();
            for (ZpMeshEdge& e : m->edges)
                e.selected = 0;
            // Clicking beside the mesh with nothing selected changes no flag and so adds no undo
            // step.
            if (selectionDiffers())
                m->storeUndo(QStringLiteral("Change Selection"));
        }
        m->generateRenderData();
    }
    // 1 is the left button held, 2 the right, 3 the middle, 0 none. Set after the work above
    // because clear() puts it back to 0. The move handler slides only at 1 and highlights only at
    // 0.
    dragState = 1;
    refresh();
}

void ZpSlide::onLeftMouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    // activePoint is reset only after the drop, which finds the slid chain through it.
    if (!navigating() && activePoint != -1 && liveMesh())
        dropSlide();
    activePoint = -1;
    dragState = 0;
    refresh();
}

void ZpSlide::onMiddleMouseDown(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    dragState = 3;
}

void ZpSlide::onMiddleMouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    dragState = 0;
}

void ZpSlide::onRightMouseDown(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    dragState = 2;
}

void ZpSlide::onRightMouseUp(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    dragState = 0;
}

void ZpSlide::onMouseMove(int x, int y, bool left, bool right, bool middle)
{
    Q_UNUSED(left);
    Q_UNUSED(right);
    Q_UNUSED(middle);
    // Forgotten before the early return, so that moving off the mesh or starting to navigate
    // leaves no stale highlight on screen.
    highlightedVertex = -1;
    highlightedEdge = -1;
    mouseX = x;
    mouseY = y;
    ZpMesh* m = liveMesh();
    if (!m || !scene || navigating() || !scene->cursorHitValid)
        return;
    if (dragState == 1 && activePoint != -1) {
        // If the point or its vertex no longer exists, the slide ends here: with activePoint at -1
        // the release drops nothing.
        if (inRange(activePoint, slidePoints.size())
            && inRange(slidePoints[size_t(activePoint)].vertex, m->vertices.size()))
            updateSlide();
        else
            activePoint = -1;
    } else if (dragState == 0) {
        highlightVertexEdge();
    }
}

void ZpSlide::onDoubleClick(int x, int y)
{
    Q_UNUSED(x);
    Q_UNUSED(y);
    ZpMesh* m = liveMesh();
    if (!m || !scene || navigating())
        return;
    // Must precede the deselection in the branch without a hit, which compares against it.
    // selectLoop() makes its own record.
    recordSelection();
    if (scene->cursorHitValid) {
        // With the points emptied, no vertex is a candidate in the pick that follows, so it can
        // only yield an edge, which is what selectLoop() works from.
        clear();
        highlightVertexEdge();
        selectLoop();
    } else {
        m->createUndoSnapshot();
        clear();
        for (ZpMeshEdge& e : m->edges)
            e.selected = 0;
        if (selectionDiffers())
            m->storeUndo(QStringLiteral("Change Selection"));
        m->generateRenderData();
    }
    // A double click that changed nothing stored no step, so nothing else brings the cleared points back.
    rebuild();
    refresh();
}

// --- highlighting and loops --------------------------------------------------------------------------------------

void ZpSlide::highlightVertexEdge()
{
    highlightedVertex = -1;
    highlightedEdge = -1;
    ZpMesh* m = liveMesh();
    if (!m || !scene || !scene->cursorHitValid)
        return;
    // Only slide points' vertices are vertex candidates. A table of them rather than the vertices' marks, which
    // other code may have reused since the points were made.
    std::vector<char> isPointVertex(m->vertices.size(), 0);
    // The predicate below indexes the table without a range check, which is why it has an entry
    // for every mesh vertex and not just for the points.
    for (const ZpSlidePoint& point : slidePoints)
        if (inRange(point.vertex, isPointVertex.size()))
            isPointVertex[size_t(point.vertex)] = 1;
    highlightCutVertexEdge(*m, *scene, scene->cursorHitPosition, scene->screenSelectPointSize,
                           [&isPointVertex](int v) { return isPointVertex[size_t(v)] != 0; }, highlightedVertex,
                           highlightedEdge);
}

void ZpSlide::selectLoop()
{
    ZpMesh* m = liveMesh();
    if (!m || highlightedEdge == -1)
        return;
    m->createUndoSnapshot();
    recordSelection();
    m->edges[size_t(highlightedEdge)].selected = 1;
    m->unmarkEdges();
    for (size_t e = 0; e < m->edges.size(); ++e)
        if (m->edges[e].selected && !m->isBorderEdge(int(e)))
            m->iterateLoop(int(e));
    // The marks replace the selection instead of adding to it. Border edges start no loop above,
    // so a selected border edge stays selected only if a loop from another edge has marked it.
    for (ZpMeshEdge& e : m->edges)
        e.selected = e.mark ? 1 : 0;
    m->generateRenderData();
    refresh();
    // A double click on a loop that is already the whole selection changes no flag and stores no
    // step.
    if (selectionDiffers())
        m->storeUndo(QStringLiteral("Select Edge Loop"));
    m->generateRenderData();
}

// --- sliding and dropping ---------------------------------------------------------------------------------------

void ZpSlide::updateSlide()
{
    if (!scene || !inRange(activePoint, slidePoints.size()))
        return;
    ZpSlidePoint& a = slidePoints[size_t(activePoint)];
    const Vec3& hit = scene->cursorHitPosition;
    float dA = 0.f;
    float dB = 0.f;
    Vec3 cA;
    Vec3 cB;
    distancePointSegment(hit, a.position, a.sideA, dA, &cA);
    distancePointSegment(hit, a.position, a.sideB, dB, &cB);
    // The side whose segment lies nearer to the hit wins. On a tie, as when the closest place on
    // both is the point itself, side B is taken and the fraction below is 0.
    const bool sideA = dB > dA;
    a.slidPosition = sideA ? cA : cB;
    const Vec3& end = sideA ? a.sideA : a.sideB;
    const float length = distance(a.position, end);
    // The fraction of the way to the side's end, from 0 to 1. If the end is 4 units away and the
    // point has slid 1, t is 0.25, and a chain point whose own end is 8 away moves 2. A side of
    // length 0 gives 0 instead of a division by zero.
    const float t = length > 0.f ? distance(a.position, a.slidPosition) / length : 0.f;
    // A point without a chain has already moved by itself at this stage; there is nothing to take
    // along.
    if (!inRange(a.chain, chains.size()))
        return;
    for (int p : chains[size_t(a.chain)].points) {
        if (!inRange(p, slidePoints.size()))
            continue;
        ZpSlidePoint& point = slidePoints[size_t(p)];
        if (point.vertex == a.vertex)
            continue;
        const Vec3& own = sideA ? point.sideA : point.sideB;
        // Measured from the starting position, not from the last slid one, so repeated mouse moves
        // do not add up and going back to t = 0 restores the chain. Using the same side letter for
        // all points relies on calcChainsDirections() having made the sides agree.
        point.slidPosition = point.position + t * (own - point.position);
    }
}

void ZpSlide::dropSlide()
{
    ZpMesh* m = liveMesh();
    if (!m || !scene)
        return;
    const bool symmetric = symmetryOn();
    const int activeChain = inRange(activePoint, slidePoints.size()) ? slidePoints[size_t(activePoint)].chain : -1;
    std::vector<int> moved;
    moved.reserve(slidePoints.size() * 2);
    // Every point is written, not just the slid chain. A chain that no drag has touched still has
    // the slidPosition that createPoints() copied from its vertex.
    for (const ZpSlidePoint& point : slidePoints) {
        if (!inRange(point.vertex, m->vertices.size()))
            continue;
        m->vertices[size_t(point.vertex)].position = point.slidPosition;
        m->conform(point.vertex);
        moved.push_back(point.vertex);
    }
    // The mirrors of the slid chain go last and only from that chain: a point of a chain left in place must not
    // put back a vertex that mirrors the slide (a loop selected on each side), whatever the points' order.
    if (symmetric)
        for (size_t p = 0; p < slidePoints.size(); ++p) {
            const ZpSlidePoint& point = slidePoints[p];
            // The index test covers an active point that has no chain. The -1 test keeps other
            // chainless points from matching it through their equal chain value.
            const bool slid = int(p) == activePoint || (activeChain != -1 && point.chain == activeChain);
            if (!slid || !inRange(point.symVertex, m->vertices.size()))
                continue;
            // Mirrors the slid position as it was before conform() and conforms the partner
            // separately, so each side is fitted on its own.
            m->vertices[size_t(point.symVertex)].position = scene->getSymmetryPosition(point.slidPosition, false);
            m->conform(point.symVertex);
            moved.push_back(point.symVertex);
        }
    // Faces around the moved vertices face and centre where the vertices now are.
    m->updateVerticesNeighbourFacesNormals(moved, false);
    m->updateFaceCenters();
    m->storeUndo(QStringLiteral("Slide Edges"));
    m->generateRenderData();
    clear();
    // The points hold copies of positions, normals and side ends, all outdated by the move, so
    // they are made again from the mesh.
    rebuild();
}

// --- overlay ---------------------------------------------------------------------------------------------------------

void ZpSlide::onRender(ZpRenderPass pass)
{
    ZpMesh* m = liveMesh();
    if (pass != 5 || !m || !scene || !m->isVisible() || !ensureGl(interface))
        return;
    // Saves the state changed below until glPopAttrib(), so no return may come in between.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    // Program 0 selects the fixed pipeline, which the immediate-mode colours, normals and vertices
    // below are written for.
    glUseProgram(0);
    glDisable(GL_LIGHTING);
    // X-ray shows the points and chains through the reference and the mesh, where a loop runs round the back.
    glDepthFunc(xRay ? GL_ALWAYS : GL_LEQUAL);
    if (!xRay)
        scene->alphaShader.bind();
    renderPoints();
    // Tests the same flag as the bind above, so the two stay paired; xRay must not change in
    // between.
    if (!xRay)
        scene->unBind();
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
    glPopAttrib();
}

// Relies on onRender() having checked the mesh and the scene; neither is tested again here.
void ZpSlide::renderPoints()
{
    ZpMesh* m = mesh;
    // Read through plain views: drawing writes no record.
    const std::vector<ZpMeshVertex>& vertices = m->vertices.plain();
    const std::vector<ZpMeshEdge>& edges = m->edges.plain();
    const size_t vertexCount = vertices.size();
    // The floor of 1 matters because OpenGL rejects a line width or point size of 0 or less with
    // an error and keeps the previous one.
    glLineWidth(std::max(1.f, m->borderEdgeWidth));
    glPointSize(std::max(1.f, scene->highlightPointSize));

    glColor3f(0.2f, 1.f, 1.f);
    glBegin(GL_POINTS);
    // These dots use the starting position and so stay put during a drag; the red dot and the
    // chain lines below use slidPosition and show where the points would go.
    for (const ZpSlidePoint& point : slidePoints) {
        zpNormal3f(point.normal);
        zpVertex3f(point.position);
        if (symmetryOn() && inRange(point.symVertex, vertexCount)) {
            const ZpMeshVertex& mirror = vertices[size_t(point.symVertex)];
            zpNormal3f(mirror.normal);
            zpVertex3f(mirror.position);
        }
    }
    glEnd();

    if (dragState == 1 && inRange(activePoint, slidePoints.size())) {
        const ZpSlidePoint& point = slidePoints[size_t(activePoint)];
        glColor3f(1.f, 0.2f, 0.2f);
        glBegin(GL_POINTS);
        zpNormal3f(point.normal);
        zpVertex3f(point.slidPosition);
        glEnd();
    }

    glColor3f(1.f, 0.6f, 0.35f);
    for (const ZpSlideChain& chain : chains) {
        // A single point makes no line, and the test also keeps front() and back() away from an
        // empty chain.
        if (chain.points.size() < 2)
            continue;
        // A chain that runs round a loop is drawn closed, as the selection it stands for.
        const int first = slidePoints[size_t(chain.points.front())].vertex;
        const int last = slidePoints[size_t(chain.points.back())].vertex;
        // Asked only for three points or more, since with two the edge between the ends is the
        // line already drawn. A chain over vertices 3, 4, 5, 6 is closed if edge 6-3 exists and is
        // selected; otherwise it stays an open strip.
        const int closing = chain.points.size() > 2 ? m->isEdge(first, last) : -1;
        const bool closed = closing >= 0 && edges[size_t(closing)].selected;
        glBegin(closed ? GL_LINE_LOOP : GL_LINE_STRIP);
        for (int p : chain.points) {
            zpNormal3f(slidePoints[size_t(p)].normal);
            zpVertex3f(slidePoints[size_t(p)].slidPosition);
        }
        glEnd();
    }

    glColor3f(1.f, 0.2f, 0.2f);
    // Slightly larger than the marks above and drawn last, so that the highlight covers them:
    // GL_LEQUAL lets a later mark at equal depth through.
    glLineWidth(std::max(1.f, m->borderEdgeWidth + 0.1f));
    glPointSize(std::max(1.f, scene->highlightPointSize + 0.1f));
    // A highlighted vertex takes precedence; the edge is drawn only when there is no valid vertex.
    if (inRange(highlightedVertex, vertexCount)) {
        const ZpMeshVertex& vertex = vertices[size_t(highlightedVertex)];
        glBegin(GL_POINTS);
        zpNormal3f(vertex.normal);
        zpVertex3f(vertex.position);
        glEnd();
    } else if (inRange(highlightedEdge, m->edges.size())) {
        const ZpMeshEdge& edge = edges[size_t(highlightedEdge)];
        if (inRange(edge.v1, vertexCount) && inRange(edge.v2, vertexCount)) {
            glBegin(GL_LINES);
            zpNormal3f(vertices[size_t(edge.v1)].normal);
            zpVertex3f(vertices[size_t(edge.v1)].position);
            zpNormal3f(vertices[size_t(edge.v2)].normal);
            zpVertex3f(vertices[size_t(edge.v2)].position);
            glEnd();
        }
    }
}
