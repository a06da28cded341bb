// The screen brush: projection of its circles onto the reference, point weights, and its overlays.
#include "sketch/ZpBrush.h"

#include "app/ZpConnection.h"
#include "geometry/ZpGeometry.h"
#include "scene/ZpScene.h"
#include "sketch/ZpSketchSceneQueries.h"

#include <QOpenGLContext>

#include <cmath>

namespace {

constexpr float kDegrees = 3.14159f / 180.f;

} // namespace

ZpBrush::ZpBrush(ZpConnection* c, QObject* parent)
    : ZpBrush(c, c ? static_cast<ZpSketchSceneQueries*>(c->scene) : nullptr, parent)
{
}

ZpBrush::ZpBrush(ZpConnection* c, ZpSketchSceneQueries* queries, QObject* parent)
    : QObject(parent), connection(c), scene(queries)
{
    if (connection) {
        interface = connection->interface;
        preferences = connection->preferences;
    }
}

ZpBrush::~ZpBrush()
{
    // The lists belong to the context they were made in; with it gone they went with it.
    if (listContext && isCurrent(listContext) && ensureGl(nullptr)) {
        if (circleList)
            glDeleteLists(circleList, 1);
        if (halfCircleList)
            glDeleteLists(halfCircleList, 1);
    }
}

void ZpBrush::setScreenPos(int x, int y)
{
    // The previous position is kept for brushMoved, so setting one position twice makes the brush
    // count as unmoved.
    lastScreenPos = screenPos;
    screenPos = QPoint(x, y);
}

void ZpBrush::setScreenRadius(int r, int falloff)
{
    screenRadius = r;
    screenFalloff = falloff;
}

void ZpBrush::setStartScreenRadius()
{
    startScreenRadius = screenRadius;
    startScreenFalloff = screenFalloff;
}

void ZpBrush::setStartScreenRadius(int r, int falloff)
{
    startScreenRadius = r;
    startScreenFalloff = falloff;
}

int ZpBrush::getScreenOffsetX(int x) const
{
    // An x of -1 marks a drag that has not started, which counts as no offset.
    return startPos.x() == -1 ? 0 : x - startPos.x();
}

int ZpBrush::getScreenOffsetY(int y) const
{
    return startPos.y() == -1 ? 0 : y - startPos.y();
}

int ZpBrush::getScreenOffset(int x, int y) const
{
    if (startPos.x() == -1 || startPos.y() == -1)
        return 0;
    // The larger signed difference wins, not the larger length: from (100, 100) to (70, 110) the
    // result is 10.
    return std::max(x - startPos.x(), y - startPos.y());
}

bool ZpBrush::brushMoved() const
{
    return screenPos != lastScreenPos;
}

void ZpBrush::calc()
{
    if (!scene) {
        valid = false;
        return;
    }
    centerRay = scene->calcViewRay(screenPos.x(), screenPos.y());
    // Done even when the ray then misses; pos stays at the last hit, so after a miss both are
    // equal.
    lastPos = pos;
    valid = true;
    hitInfo = ZpRayTraceIntersectInfo();
    // A miss leaves pos and the world radii at their old values, so isValid has to be asked before
    // they are used.
    if (!scene->rayIntersect(centerRay, hitInfo, false, scene->viewCullsBackFaces(), true)) {
        valid = false;
        return;
    }
    pos = hitInfo.position;
    // Both rays pass left of the centre, one at the edge of the inner circle and one at the outer:
    // for x 400, radius 30 and falloff 20 they go through x 370 and 350.
    radiusRay = scene->calcViewRay(screenPos.x() - screenRadius, screenPos.y());
    falloffRay = scene->calcViewRay(screenPos.x() - screenRadius - screenFalloff, screenPos.y());
    // Cutting the rays with a plane through pos that faces the viewer turns pixel radii into world
    // lengths at that depth, whatever the slope of the surface.
    const Vec3 facing = -centerRay.direction;
    float t = 0.f;
    Vec3 inner;
    Vec3 outer;
    if (!intersectRayPlane(radiusRay.origin, radiusRay.direction, pos, facing, t, inner) ||
        !intersectRayPlane(falloffRay.origin, falloffRay.direction, pos, facing, t, outer)) {
        valid = false;
        return;
    }
    radius = distance(pos, inner);
    falloffRadius = distance(pos, outer);
}

bool ZpBrush::inRadius(const Vec3& p, Vec3* center) const
{
    return distance(center ? *center : pos, p) <= radius;
}

bool ZpBrush::inFalloff(const Vec3& p, float& weight, Vec3* center) const
{
    // Squared lengths save the roots, but they also make the fade follow the squared distance:
    // with radii 3 and 5 and a distance of 4 the weight is (16 - 7) / 16 = 0.5625, not 0.5.
    const float d2 = squareDistance(center ? *center : pos, p);
    const float R2 = radius * radius;
    const float F2 = falloffRadius * falloffRadius;
    if (d2 <= R2) {
        weight = 1.f;
        return true;
    }
    // The width check keeps a brush without falloff from dividing by zero.
    if (d2 <= F2 && F2 - R2 > 0.f) {
        weight = ((F2 - R2) - (d2 - R2)) / (F2 - R2);
        return true;
    }
    weight = 0.f;
    return false;
}

float ZpBrush::value(const Vec3& p, Vec3* center) const
{
    float weight = 0.f;
    inFalloff(p, weight, center);
    return weight;
}

// --- overlays -------------------------------------------------------------------------------------------

QVector<int> ZpBrush::archAngles(int from, int to, int step)
{
    // The order of the two ends does not matter. From 180 to 135 by 4 gives 135, 139 and so on to
    // 179, then 180, so the arc ends exactly on its limit.
    const int lo = std::min(from, to);
    const int hi = std::max(from, to);
    QVector<int> angles;
    // A step that does not advance would never reach the end.
    if (step > 0)
        for (int a = lo; a < hi; a += step)
            angles.append(a);
    angles.append(hi);
    return angles;
}

int ZpBrush::strengthSplit(float strength)
{
    // Strength 0.25 gives 135: drawStrength then draws 135 to 180 for the strength itself and 0 to
    // 135 for the rest.
    return 180 - int(double(strength) * 180.0);
}

bool ZpBrush::ensureLists()
{
    if (!QOpenGLContext::currentContext() || !ensureGl(interface))
        return false;
    // Lists made in another context cannot be relied on here, so a changed context compiles both
    // again.
    if (circleList && listContext == QOpenGLContext::currentContext())
        return true;
    listContext = QOpenGLContext::currentContext();
    circleList = glGenLists(1);
    glNewList(circleList, GL_COMPILE);
    glBegin(GL_LINE_STRIP);
    for (int a = 0; a <= 360; a += 5)
        glVertex2f(std::cos(float(a) * kDegrees), std::sin(float(a) * kDegrees));
    // kDegrees is rounded, so the exact start point is added to close the circle without a gap.
    glVertex2f(1.f, 0.f);
    glEnd();
    glEndList();
    halfCircleList = glGenLists(1);
    glNewList(halfCircleList, GL_COMPILE);
    glBegin(GL_LINE_STRIP);
    for (int a = 0; a <= 180; a += 5)
        glVertex2f(std::cos(float(a) * kDegrees), std::sin(float(a) * kDegrees));
    glEnd();
    glEndList();
    return true;
}

void ZpBrush::drawOutline(ZpScene* scene)
{
    if (!QOpenGLContext::currentContext() || !ensureGl(interface))
        return;
    glLineWidth(1.f);
    glDisable(GL_LIGHTING);
    scene->unBind();
    if (isValid())
        glColor4f(1.f, 0.f, 0.f, 0.8f);
    else
        glColor4f(0.7f, 0.7f, 0.7f, 0.4f);
    drawBrush();
}

void ZpBrush::drawBrush()
{
    if (!ensureLists())
        return;
    // The overlay has y up while screenPos counts from the top, hence the inversion; without a
    // scene y is used as it is.
    const float y = float(scene ? scene->invertY(screenPos.y()) : screenPos.y());
    for (int r : {screenRadius, screenRadius + screenFalloff}) {
        glPushMatrix();
        glTranslatef(float(screenPos.x()), y, 0.f);
        glScalef(float(r), float(r), 1.f);
        glCallList(circleList);
        glPopMatrix();
    }
}

void ZpBrush::drawCircle(float x, float y, float r)
{
    if (!ensureLists())
        return;
    glPushMatrix();
    glTranslatef(x, y, 0.f);
    glScalef(r, r, 1.f);
    glCallList(circleList);
    glPopMatrix();
}

void ZpBrush::drawHalfCircle(float x, float y, float r)
{
    if (!ensureLists())
        return;
    glPushMatrix();
    glTranslatef(x, y, 0.f);
    glScalef(r, r, 1.f);
    glCallList(halfCircleList);
    glPopMatrix();
}

void ZpBrush::drawArch(float x, float y, float r, int from, int to, int step)
{
    // The angles change from call to call, so the vertices are sent directly; this needs the GL
    // functions but not the lists.
    if (!QOpenGLContext::currentContext() || !ensureGl(interface))
        return;
    glPushMatrix();
    glTranslatef(x, y, 0.f);
    glScalef(r, r, 1.f);
    glBegin(GL_LINE_STRIP);
    for (int a : archAngles(from, to, step))
        glVertex2f(std::cos(float(a) * kDegrees), std::sin(float(a) * kDegrees));
    glEnd();
    glPopMatrix();
}

void ZpBrush::drawStrength(float strength, bool rest)
{
    // The gauge runs 10 pixels outside the outer circle, so the two do not overlap.
    const double r = double(screenRadius) + double(screenFalloff) + 10.0;
    const float y = float(scene ? scene->invertY(screenPos.y()) : screenPos.y());
    const int split = strengthSplit(strength);
    if (rest)
        drawArch(float(screenPos.x()), y, float(r), split, 0, 4);
    else
        drawArch(float(screenPos.x()), y, float(r), 180, split, 4);
}
