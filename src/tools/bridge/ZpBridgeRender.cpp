// The bridge tool's overlay: the highlighted rung, quad outline or current vertex, the drawn line and the split
// records over the meshes (pass 5), and the straight line's inverting rubber band in window space (pass 6).
#include "tools/bridge/ZpBridge.h"

#include "app/ZpInterface.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpDraw.h"
#include "scene/ZpScene.h"

#include <initializer_list>

// Every draw goes through a chain of guards: the mesh test precedes the first use of m, and the GL
// setup in ensureGl is reached only for passes 5 and 6. Pass 5 then chooses what to draw by mode;
// the line mode hands its strip and split records to the two methods below.
void ZpBridge::onRender(ZpRenderPass pass)
{
    ZpMesh* m = liveMesh();
    if ((pass != 5 && pass != 6) || !m || !scene || m->isBlockObjectRender() || !ensureGl(interface))
        return;
    // Comes before any drawing because position() below indexes the vertex array without a range
    // check, and the drawing helpers filter out -1 alone.
    dropStaleIndices();

    if (pass == 6) {
        // The rubber band exists only while a straight line is being dragged, whatever the mode;
        // otherwise pass 6 ends here with no GL state touched.
        if (straightDragging != 1)
            return;
        glEnable(GL_POINT_SMOOTH);
        glEnable(GL_LINE_SMOOTH);
        glDisable(GL_LIGHTING);
        scene->unBind();
        zpDrawInvertedLine(startScreen, rubberEnd);
        glDisable(GL_POINT_SMOOTH);
        glDisable(GL_LINE_SMOOTH);
        return;
    }

    const bool symmetric = symmetryOn();
    // Read through plain views: drawing writes no record.
    const auto position = [m](int v) { return m->vertices.plain()[size_t(v)].position; };
    // The colour, width and depth state set here carries over to the points, rungs and outlines
    // that follow, including the mirrored ones, since those helpers set no colour. GL_ALWAYS lets
    // the overlay show through surfaces lying in front of it.
    const auto highlight = [this]() {
        glLineWidth(scene->highlightLineWidth);
        glDepthFunc(GL_ALWAYS);
        glColor4f(1.f, 0.2f, 0.2f, 1.f);
        glPointSize(scene->highlightPointSize);
        glDisable(GL_LIGHTING);
    };
    // Entries of -1 are skipped, so a caller can pass -1 for a mirrored vertex that is absent or
    // not wanted. The size is set before glBegin because GL rejects glPointSize inside a begin/end
    // pair.
    const auto points = [&](std::initializer_list<int> list, float size) {
        glPointSize(size);
        glBegin(GL_POINTS);
        for (int v : list)
            if (v != -1)
                zpVertex3f(position(v));
        glEnd();
    };
    // Separate segments that close on themselves: with count 4 the modulo gives 0-1, 1-2, 2-3 and
    // 3-0.
    const auto outline = [&](const int* c, int count) {
        glBegin(GL_LINES);
        for (int k = 0; k < count; ++k) {
            zpVertex3f(position(c[k]));
            zpVertex3f(position(c[(k + 1) % count]));
        }
        glEnd();
    };
    const auto rung = [&](const int* c) {
        glBegin(GL_LINES);
        zpVertex3f(position(c[0]));
        zpVertex3f(position(c[1]));
        glEnd();
    };
    // Guards rung and outline, which look up each index directly: a -1 cast to size_t would become
    // a huge index. A partly filled candidate is therefore not drawn.
    const auto allSet = [](const int* c, int count) {
        for (int k = 0; k < count; ++k)
            if (c[k] == -1)
                return false;
        return true;
    };

    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    // Smoothed points and lines carry their edge coverage in alpha, and these factors let blending
    // turn it into soft edges.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    scene->unBind();
    const float pointSize = scene->highlightPointSize;

    switch (mode) {
    case ModeEdges:
        if (allSet(candidates, 2)) {
            highlight();
            points({candidates[0], candidates[1]}, pointSize);
            rung(candidates);
            // The mirrored rung is nested under the main one: it needs a complete main candidate,
            // and it reuses the state highlight() has just set.
            if (symmetric && allSet(symCandidates, 2)) {
                points({symCandidates[0], symCandidates[1]}, pointSize);
                rung(symCandidates);
            }
        }
        break;
    case ModeFaces:
        if (allSet(candidates, 4)) {
            highlight();
            outline(candidates, 4);
            if (symmetric && allSet(symCandidates, 4))
                outline(symCandidates, 4);
        }
        break;
    case ModeLine:
        if (currentVertex != -1) {
            highlight();
            // A snapped vertex is drawn at double size, so a highlight size of 6 becomes 12. With
            // symmetry off the second entry is -1 and points() drops it.
            points({currentVertex, symmetric ? currentSymVertex : -1}, snapped ? 2.f * pointSize : pointSize);
        }
        renderLinePoints();
        // Drawn after the line so that the split marks, which ignore depth, end up on top of it.
        renderLineSplits();
        break;
    case ModeStraightLine:
        highlight();
        if (currentVertex != -1)
            points({currentVertex, symmetric ? currentSymVertex : -1}, snapped ? 2.f * pointSize : pointSize);
        // The start vertex is shown during the drag alone, and its size follows its own snap flag,
        // independent of the vertex under the cursor.
        if (straightDragging == 1 && startVertex != -1)
            points({startVertex, symmetric ? symStartVertex : -1}, startSnapped ? 2.f * pointSize : pointSize);
        break;
    default:
        break;
    }
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
}

// Draws the stored points as a strip, then adds loose segments that tie the strip's ends to mesh
// vertices. Without stored points the strip is empty, and a single segment from the current vertex
// to the cursor hit stands in for it.
void ZpBridge::renderLinePoints()
{
    ZpMesh* m = liveMesh();
    if (!m || !scene)
        return;
    const bool symmetric = symmetryOn();
    // Immediate mode attaches the current normal to a vertex when glVertex is called, so each
    // normal has to precede its own position.
    const auto segment = [](const Vec3& na, const Vec3& a, const Vec3& nb, const Vec3& b) {
        zpNormal3f(na);
        zpVertex3f(a);
        zpNormal3f(nb);
        zpVertex3f(b);
    };
    const auto strip = [this](const std::vector<ZpBridgeLinePoint>& list) {
        glBegin(GL_LINE_STRIP);
        for (const ZpBridgeLinePoint& p : list) {
            zpNormal3f(p.normal);
            zpVertex3f(p.position);
        }
        glEnd();
    };
    const auto vertexAt = [m](int v) -> const ZpMeshVertex& { return m->vertices.plain()[size_t(v)]; };

    scene->alphaShader.bind();
    zpColor4(lineColor, 1.f);
    glLineWidth(1.f);
    strip(linePoints);
    if (symmetric)
        strip(symLinePoints);
    glBegin(GL_LINES);
    // The empty case is split off first because front() and back() on an empty vector are
    // undefined.
    if (linePoints.empty()) {
        if (currentVertex != -1) {
            segment(vertexAt(currentVertex).normal, vertexAt(currentVertex).position, scene->cursorHitNormal,
                    scene->cursorHitPosition);
            if (symmetric && currentSymVertex != -1)
                segment(vertexAt(currentSymVertex).normal, vertexAt(currentSymVertex).position,
                        scene->mirroredCursorHitNormal, scene->mirroredCursorHitPosition);
        }
    } else {
        const ZpBridgeLinePoint& first = linePoints.front();
        const ZpBridgeLinePoint& last = linePoints.back();
        if (currentVertex != -1)
            segment(vertexAt(currentVertex).normal, vertexAt(currentVertex).position, last.normal, last.position);
        // The first point may not refer to an existing mesh vertex; the line then starts at its
        // own first point with no connecting segment.
        if (validVertex(first.vertex))
            segment(vertexAt(first.vertex).normal, vertexAt(first.vertex).position, first.normal, first.position);
        // The mirrored list is tested separately, as symmetry being on does not guarantee that it
        // holds points.
        if (symmetric && !symLinePoints.empty()) {
            const ZpBridgeLinePoint& symFirst = symLinePoints.front();
            const ZpBridgeLinePoint& symLast = symLinePoints.back();
            if (validVertex(currentSymVertex))
                segment(vertexAt(currentSymVertex).normal, vertexAt(currentSymVertex).position, symLast.normal,
                        symLast.position);
            if (validVertex(symFirst.vertex))
                segment(vertexAt(symFirst.vertex).normal, vertexAt(symFirst.vertex).position, symFirst.normal,
                        symFirst.position);
        }
    }
    glEnd();
    scene->unBind();
}

void ZpBridge::renderLineSplits()
{
    ZpMesh* m = liveMesh();
    if (!m || !scene)
        return;
    const float pointSize = scene->highlightPointSize;
    // Sets its whole state itself, because onRender runs highlight() in line mode only when there
    // is a current vertex, and renderLinePoints changes the colour and width in between.
    const auto draw = [&](const std::vector<ZpBridgeLinePoint>& records) {
        glLineWidth(scene->highlightLineWidth);
        glDepthFunc(GL_ALWAYS);
        glColor4f(1.f, 0.2f, 0.2f, 1.f);
        glDisable(GL_LIGHTING);
        for (size_t i = 0; i < records.size(); ++i) {
            // Only the first and last records can be enlarged for a snap: of five records, those
            // at 0 and 4. A single record counts as an end.
            const bool end = i == 0 || i + 1 == records.size();
            // Point size cannot change between glBegin and glEnd, so each record gets its own
            // pair.
            glPointSize(records[i].snapped && end ? 2.f * pointSize : pointSize);
            glBegin(GL_POINTS);
            zpVertex3f(records[i].position);
            glEnd();
        }
        glBegin(GL_LINES);
        // Ties each record to the mesh vertex it refers to; records without a valid vertex keep
        // their point but get no segment.
        for (const ZpBridgeLinePoint& r : records)
            if (validVertex(r.vertex)) {
                zpVertex3f(r.position);
                zpVertex3f(m->vertices[size_t(r.vertex)].position);
            }
        glEnd();
    };
    draw(splitPoints);
    if (symmetryOn())
        draw(symSplitPoints);
}
