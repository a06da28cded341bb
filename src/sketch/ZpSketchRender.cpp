// Sketch drawing in immediate mode inside the owning tool's render pass: lines (all, the selected one or
// all but it, plain or with a colour gradient), polygon centres, polygon outlines as fans, and patches.
#include "sketch/ZpSketch.h"

#include "scene/ZpGlFunctions.h"
#include "sketch/ZpSketchGl.h"
#include "sketch/ZpSketchLine.h"

#include <QColor>

namespace {

// Only red, green and blue: the colours' own alpha is not used.
ZpColor toColor(const QColor& c)
{
    return ZpColor{float(c.redF()), float(c.greenF()), float(c.blueF()), 1.f};
}

// The value 0 accepts every line, 1 only the selected one, and any other value all lines but the
// selected one. With no selection the pointer is null, so 1 draws nothing and the last case draws
// everything.
bool chosen(const ZpSketchLine* line, const ZpSketchLine* selected, ZpSketchRenderWho who)
{
    if (who == 0)
        return true;
    if (who == 1)
        return line == selected;
    return line != selected;
}

} // namespace

void ZpSketch::render(ZpSketchLineRenderMode mode, ZpSketchRenderWho who) const
{
    for (const ZpSketchLine* line : lines)
        if (chosen(line, selectedLine, who))
            line->render(mode);
}

// With only set, the list itself is drawn, in its own order and without checking that its lines
// belong to this sketch; a line listed twice is drawn twice. Otherwise the sketch's lines are
// drawn in their stored order, skipping those in the list.
void ZpSketch::renderExcept(ZpSketchLineRenderMode mode, const QList<ZpSketchLine*>& except, bool only) const
{
    if (only) {
        for (const ZpSketchLine* line : except)
            if (line)
                line->render(mode);
        return;
    }
    for (ZpSketchLine* line : lines)
        if (!except.contains(line))
            line->render(mode);
}

void ZpSketch::renderGradient(ZpSketchLineRenderMode mode, const QColor& first, const QColor& second,
                              ZpSketchRenderWho who) const
{
    const ZpColor a = toColor(first), b = toColor(second);
    for (const ZpSketchLine* line : lines)
        if (chosen(line, selectedLine, who))
            line->renderGradient(a, b, mode);
}

// A null line is a legal argument: with only set nothing is drawn, and without it no line is left
// out, so the whole sketch is drawn.
void ZpSketch::renderGradientExcept(ZpSketchLineRenderMode mode, const QColor& first, const QColor& second,
                                    const ZpSketchLine* line, bool only) const
{
    const ZpColor a = toColor(first), b = toColor(second);
    if (only) {
        if (line)
            line->renderGradient(a, b, mode);
        return;
    }
    for (const ZpSketchLine* l : lines)
        if (l != line)
            l->renderGradient(a, b, mode);
}

void ZpSketch::renderGradientExcept(ZpSketchLineRenderMode mode, const QColor& first, const QColor& second,
                                    const QList<ZpSketchLine*>& except, bool only) const
{
    const ZpColor a = toColor(first), b = toColor(second);
    if (only) {
        for (const ZpSketchLine* line : except)
            if (line)
                line->renderGradient(a, b, mode);
        return;
    }
    for (ZpSketchLine* line : lines)
        if (!except.contains(line))
            line->renderGradient(a, b, mode);
}

void ZpSketch::renderPolygonCenters() const
{
    ZpGlFunctions* gl = zpSketchGl();
    if (!gl)
        return;
    gl->glBegin(GL_POINTS);
    for (const ZpSketchPolygon& p : polygons) {
        // OpenGL attaches the current normal to a vertex when the vertex is sent, so the normal
        // has to come first here and in the other immediate mode loops.
        gl->glNormal3f(p.normal.x, p.normal.y, p.normal.z);
        gl->glVertex3f(p.center.x, p.center.y, p.center.z);
    }
    gl->glEnd();
}

// The fan starts at the centre, walks the points of every side in order and ends on the first side
// point again, which closes the outline. Three sides of two points each send 1 + 6 + 1 = 8
// vertices, which make 6 triangles.
void ZpSketch::renderPolygonFans(const ZpSketchPolygon& polygon) const
{
    ZpGlFunctions* gl = zpSketchGl();
    // A polygon without side points has nothing to close the fan with.
    if (!gl || polygon.sidePoints.isEmpty() || polygon.sidePoints[0].isEmpty())
        return;
    // Polygon mode must be set before glBegin, since OpenGL rejects state changes of this kind
    // between glBegin and glEnd. GL_LINE makes front faces show as edges instead of filled
    // triangles.
    gl->glPolygonMode(GL_FRONT, GL_LINE);
    gl->glBegin(GL_TRIANGLE_FAN);
    gl->glNormal3f(polygon.normal.x, polygon.normal.y, polygon.normal.z);
    gl->glVertex3f(polygon.center.x, polygon.center.y, polygon.center.z);
    for (int s = 0; s < polygon.sidePoints.size(); ++s) {
        const QVector<Vec3>& points = polygon.sidePoints[s];
        // Normals may be missing for a whole side or for the tail of one; the polygon's own normal
        // stands in for each missing one, so no index runs past the shorter list.
        const QVector<Vec3> normals = s < polygon.sideNormals.size() ? polygon.sideNormals[s] : QVector<Vec3>();
        for (int k = 0; k < points.size(); ++k) {
            const Vec3 n = k < normals.size() ? normals[k] : polygon.normal;
            gl->glNormal3f(n.x, n.y, n.z);
            gl->glVertex3f(points[k].x, points[k].y, points[k].z);
        }
    }
    // The closing vertex repeats the normal choice made for side 0, point 0, so both copies of
    // that point are lit alike. The check at the top guarantees that this point exists.
    const Vec3 first = polygon.sidePoints[0][0];
    const Vec3 firstNormal =
        !polygon.sideNormals.isEmpty() && !polygon.sideNormals[0].isEmpty() ? polygon.sideNormals[0][0] : polygon.normal;
    gl->glNormal3f(firstNormal.x, firstNormal.y, firstNormal.z);
    gl->glVertex3f(first.x, first.y, first.z);
    gl->glEnd();
}

void ZpSketch::renderPolygonFansById(uint64_t id)
{
    // A negative index means that no polygon has this id, and then nothing is drawn.
    const int index = getPolygonIndex(id);
    if (index >= 0)
        renderPolygonFans(polygons[index]);
}

// Draws nothing unless the patch is marked valid. Each quad is checked and compacted into a local
// array before any of its vertices is sent, because a face abandoned halfway would shift the
// grouping by four of all later vertices in the batch.
void ZpSketch::renderPolygonPatch(const ZpSketchPolygon& polygon) const
{
    ZpGlFunctions* gl = zpSketchGl();
    if (!gl || !polygon.patchValid)
        return;
    const int n = polygon.patchVertices.size();
    gl->glBegin(GL_QUADS);
    for (const ZpSketchPatchQuad& quad : polygon.patchQuads) {
        // A face with an absent corner is a triangle: its last present corner is sent again, so that the
        // quad batch draws it without reading a corner -1.
        int corners[4];
        int present = 0;
        bool broken = false;
        for (int c = 0; c < 4; ++c) {
            const int v = quad.corners[c];
            if (v < 0)
                continue;
            // An index past the vertex list condemns the whole face, not just the corner. The loop
            // still runs on, which is harmless, as at most four entries are stored.
            if (v >= n)
                broken = true;
            corners[present++] = v;
        }
        // Fewer than three corners span no area, so such a face is dropped.
        if (broken || present < 3)
            continue;
        // Corners 4, -1, 7, 9 were packed to 4, 7, 9 and become 4, 7, 9, 9 here. The order of the
        // corners is kept, and with it the side the face is seen from.
        while (present < 4) {
            corners[present] = corners[present - 1];
            ++present;
        }
        for (int c = 0; c < 4; ++c) {
            const ZpSketchPatchVertex& v = polygon.patchVertices[corners[c]];
            gl->glNormal3f(v.normal.x, v.normal.y, v.normal.z);
            gl->glVertex3f(v.position.x, v.position.y, v.position.z);
        }
    }
    gl->glEnd();
}

void ZpSketch::renderPolygonPatchById(uint64_t id)
{
    const int index = getPolygonIndex(id);
    if (index >= 0)
        renderPolygonPatch(polygons[index]);
}
