// Sketch line drawing in immediate mode; colours, point size, line width and lighting are the caller's.
#include "sketch/ZpSketchGl.h"
#include "sketch/ZpSketchLine.h"

#include "geometry/ZpGeometry.h"
#include "scene/ZpGlFunctions.h"

#include <QOpenGLContext>

ZpGlFunctions* zpSketchGl()
{
    // One table for all sketches: drawing happens on the GUI thread only, and the table re-resolves itself
    // when another context is current.
    static ZpGlFunctions functions;
    if (!QOpenGLContext::currentContext() || !functions.ensureGl(nullptr))
        return nullptr;
    return &functions;
}

namespace {

void emitPoints(ZpGlFunctions* gl, const QVector<ZpSketchLinePoint>& points)
{
    for (const ZpSketchLinePoint& p : points) {
        gl->glNormal3f(p.normal.x, p.normal.y, p.normal.z);
        gl->glVertex3f(p.position.x, p.position.y, p.position.z);
    }
}

} // namespace

void ZpSketchLine::render(ZpSketchLineRenderMode mode) const
{
    ZpGlFunctions* gl = zpSketchGl();
    if (!gl)
        return;
    gl->glBegin(mode == 0 ? GL_POINTS : GL_LINE_STRIP);
    emitPoints(gl, points);
    gl->glEnd();
}

void ZpSketchLine::renderGradient(const ZpColor& first, const ZpColor& second, ZpSketchLineRenderMode mode) const
{
    ZpGlFunctions* gl = zpSketchGl();
    if (!gl)
        return;
    const int n = points.size();
    gl->glBegin(mode == 0 ? GL_POINTS : GL_LINE_STRIP);
    for (int k = 0; k < n; ++k) {
        // The first two points share the second colour; the weight then grows by 1/n per point.
        const float w = k == 0 ? 0.f : float(k - 1) / float(n);
        gl->glColor3f(blend(first.r, second.r, w), blend(first.g, second.g, w), blend(first.b, second.b, w));
        const ZpSketchLinePoint& p = points[k];
        gl->glNormal3f(p.normal.x, p.normal.y, p.normal.z);
        gl->glVertex3f(p.position.x, p.position.y, p.position.z);
    }
    gl->glEnd();
}

void ZpSketchLine::renderParamPoints() const
{
    ZpGlFunctions* gl = zpSketchGl();
    if (!gl)
        return;
    gl->glBegin(GL_POINTS);
    emitPoints(gl, paramPoints);
    gl->glEnd();
}

void ZpSketchLine::renderNormals(float length) const
{
    ZpGlFunctions* gl = zpSketchGl();
    if (!gl)
        return;
    gl->glBegin(GL_LINES);
    for (const ZpSketchLinePoint& p : points) {
        const Vec3 tip = p.position + length * p.normal;
        gl->glVertex3f(p.position.x, p.position.y, p.position.z);
        gl->glVertex3f(tip.x, tip.y, tip.z);
    }
    gl->glEnd();
}
