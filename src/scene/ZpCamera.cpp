// Camera navigation steps, framing, the projection and model-view set-up, the grid and the screen axes.
#include "scene/ZpCamera.h"

#include "app/ZpConnection.h"
#include "framework/ZpObject.h"
#include "framework/ZpPreferences.h"
#include "geometry/ZpGeometry.h"
#include "scene/ZpDraw.h"
#include "scene/ZpScene.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace {

// Holds a view as turns, pan, pivot and a signed zoom, and turns these into matrices and
// fixed-function drawing. The navigation steps change the fields, and setup builds the matrices
// from them. In perspective the zoom is the eye's shift along z, normally negative; in an
// orthographic view zoom / -10 is half the visible height. Orthographic paths that size the view
// pass through applyOrthoZoomLimit first, which may rewrite the stored zoom. The pivot does not
// enter the model-view matrix; here only drawGrid reads it.
constexpr float kOrthoNear = 0.f;
constexpr float kOrthoFar = 500.f;
constexpr float kPerspectiveNear = 0.01f;
constexpr float kPerspectiveFar = 60.f;

// Each correction once: exactly 360 stays 360, 800 becomes 440.
float wrapDegrees(float v)
{
    // Inputs from -360 to 720 land in 0..360. Further out one correction is not enough: -800
    // becomes -440.
    if (v > 360.f)
        v -= 360.f;
    if (v < 0.f)
        v += 360.f;
    return v;
}

} // namespace

ZpCamera::ZpCamera(const QString& cameraName, const QString& cameraCaption, ZpConnection* c)
    : ZpObject(cameraName, c), caption(cameraCaption)
{
    className = QStringLiteral("ZpCamera");
    friendlyClassName = QStringLiteral("Camera");
    contextKey = QStringLiteral("camera");
    label = QStringLiteral("camera");
    labelPlural = QStringLiteral("cameras");
    saveToScene = false;
    sceneOrder = 2;
    setObjectName(cameraName);
    // Without preferences the field of view keeps its default of 45 degrees.
    if (preferences)
        fov = float(preferences->getInt("fov"));
}

ZpCamera::~ZpCamera() = default;

void ZpCamera::setRotationX(float degrees) { rotationX = wrapDegrees(degrees); }
void ZpCamera::setRotationY(float degrees) { rotationY = wrapDegrees(degrees); }
void ZpCamera::addRotationX(float degrees) { rotationX = wrapDegrees(rotationX + degrees); }
void ZpCamera::addRotationY(float degrees) { rotationY = wrapDegrees(rotationY + degrees); }

void ZpCamera::addPanX(float step)
{
    // The factor grows linearly from 0 at distance 0.3 to 1 at 5 and beyond, so a zoom of -2.65
    // halves the step. The floor of 0.05 keeps a very close camera movable.
    const float a = std::min(std::max(std::fabs(zoom), 0.3f), 5.f);
    panX += std::max(0.05f, (a - 0.3f) / 4.7f) * step;
}

void ZpCamera::addPanY(float step)
{
    const float a = std::min(std::max(std::fabs(zoom), 0.3f), 5.f);
    panY += std::max(0.05f, (a - 0.3f) / 4.7f) * step;
}

void ZpCamera::addZoom(float step)
{
    // Same scheme as the pan, with its own range: a zoom of -2.6 gives (2.6 - 0.2) / 4.8 = 0.5.
    // Without the floor of 0.01, steps at a distance of 0.2 or less would do nothing.
    const float a = std::min(std::max(std::fabs(zoom), 0.2f), 5.f);
    zoom += std::max(0.01f, (a - 0.2f) / 4.8f) * step;
    if (zoom > 0.f && zoom < 0.01f)
        zoom = 0.01f;
    else if (zoom < 0.f && zoom > -0.01f)
        zoom = -0.01f;
}

void ZpCamera::rotateOrthoFrame()
{
    const Vec3 axes[3] = {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
    const float angles[3] = {orthoRotation.x, orthoRotation.y, orthoRotation.z};
    // Starts again from the unturned axes on each call, so repeated calls do not add up turns or
    // rounding errors. All three vectors take the same turns, about x, then y, then z.
    orthoDirection = Vec3(0, 0, 1);
    orthoUp = Vec3(0, 1, 0);
    orthoRight = Vec3(1, 0, 0);
    for (int k = 0; k < 3; ++k) {
        orthoDirection = rotate(orthoDirection, axes[k], angles[k]);
        orthoUp = rotate(orthoUp, axes[k], angles[k]);
        orthoRight = rotate(orthoRight, axes[k], angles[k]);
    }
}

void ZpCamera::setOrthoRotation(const Vec3& degrees)
{
    // Must be stored first, because rotateOrthoFrame reads the angles from this field.
    orthoRotation = degrees;
    rotateOrthoFrame();
}

void ZpCamera::setOrtho(bool on)
{
    ortho = on;
    rotateOrthoFrame();
}

void ZpCamera::applyOrthoZoomLimit()
{
    // Keeps half the visible height at 0.005 or more. A zero or positive zoom would give an empty
    // or mirrored view volume.
    if (zoom >= -0.05f)
        zoom = -0.05f;
}

void ZpCamera::getSize(float& visibleWidth, float& visibleHeight)
{
    if (!ortho)
        return;
    applyOrthoZoomLimit();
    // With a zoom of -5 and an aspect of 2, h is 0.5, so the view is 1 high and 2 wide.
    const float h = zoom / -10.f;
    visibleHeight = 2.f * h;
    visibleWidth = 2.f * h * aspect;
}

void ZpCamera::frameAll(ZpObject* object)
{
    pivot = Vec3();
    panX = panY = 0.f;
    zoom = frameAllZoom(object);
}

float ZpCamera::frameAllZoom(const ZpObject* object) const
{
    const double half = fov / 2.0 * 3.14159265 / 180.0;
    // The object's bounding sphere in view units (the view scales it by its unit scale about its box centre),
    // held with a margin in the view's width and height alike.
    const double radius = object ? 0.5 * double(len(object->bbSize)) * double(object->unitScale) : 0.0;
    const double margin = 1.1;
    // In a view taller than wide the width is the limit: an aspect of 0.5 doubles the orthographic
    // zoom. An aspect that is not positive counts as 1.
    const double narrow = aspect > 0.f && aspect < 1.f ? double(aspect) : 1.0;
    if (radius > 0.0 && std::isfinite(radius)) {
        if (ortho)
            return float(-10.0 * margin * radius / narrow);
        // The narrower of the two half angles decides.
        const double limit = std::atan(std::tan(half) * narrow);
        // The sine, not the tangent, because the view's edge touches the sphere in front of its
        // centre. For radius 1, 45 degrees and a square view the zoom is -1.1 / 0.383, about
        // -2.87.
        const double s = std::sin(limit);
        if (s > 0.0)
            return float(-margin * radius / s);
    }
    // Reached without an object, or when its radius is zero or not finite.
    if (ortho)
        return object ? -6.f : -5.f;
    // Distance at which half the visible height is 1.1: about -2.66 at 45 degrees. A zero field of
    // view would divide by zero and gets -6.
    const double s = std::sin(half);
    return s == 0.0 ? -6.f : float(-1.1 * std::cos(half) / s);
}

void ZpCamera::framePos(Vec3 point, float distance)
{
    pivot = point;
    // An infinite or NaN distance also falls back to 1.
    zoom = distance > 0.f && std::isfinite(distance) ? -distance : -1.f;
    panX = panY = 0.f;
}

namespace {

float tanHalfFov(float fovDegrees)
{
    return float(std::tan(double(fovDegrees) / 2.0 * 3.14159265 / 180.0));
}

} // namespace

void ZpCamera::panByPixels(float dx, float dy, int viewHeight, float speed)
{
    // A view without height has no pixel size, and the division below needs one.
    if (viewHeight <= 0)
        return;
    // View units per pixel at the pivot: the visible height there over the pixels that show it.
    float height = 0.f;
    if (ortho) {
        applyOrthoZoomLimit();
        height = 2.f * zoom / -10.f;
    } else {
        height = 2.f * std::fabs(zoom) * tanHalfFov(fov);
    }
    const float perPixel = height / float(viewHeight) * speed;
    // The scene moves with the cursor: right on screen is +x of the view, down on screen is -y.
    panX -= dx * perPixel;
    // Raising the pan lowers the scene on screen, since modelViewMatrix subtracts it and the
    // orthographic projection adds it to its bounds.
    panY += dy * perPixel;
}

void ZpCamera::zoomTowards(float ndcX, float ndcY, float step, float pointDepth)
{
    const float before = zoom;
    if (ortho) {
        // Limited before and after the step, so that h and h2 are the sizes projectionMatrix
        // really shows and the pan makes up for exactly that change.
        applyOrthoZoomLimit();
        const float h = zoom / -10.f;
        addZoom(step);
        applyOrthoZoomLimit();
        const float h2 = zoom / -10.f;
        // The window point's view position panX + ndc * w stays: the pan takes up the change of w.
        panX += ndcX * aspect * (h - h2);
        panY += ndcY * (h - h2);
        return;
    }
    addZoom(step);
    float dz = zoom - before;
    // Applies only when moving nearer; zooming out has a negative dz. With a depth of 2, a move of
    // 3 is cut to 1, and the zoom is rewritten so that it matches the dz used for the pan.
    if (pointDepth > 0.f && dz > 0.5f * pointDepth) {
        dz = 0.5f * pointDepth;
        zoom = before + dz;
    }
    // A point on the cursor's ray at view depth d shows at x / d; moving the eye dz nearer and the view by
    // ndc * tan(fov / 2) * dz keeps that ratio for every depth.
    const float t = tanHalfFov(fov);
    panX += ndcX * t * aspect * dz;
    panY += ndcY * t * dz;
}

void ZpCamera::matchOrtho(const ZpCamera& o)
{
    // The turn about z is dropped, as a perspective camera has only two turns.
    rotationX = wrapDegrees(o.orthoRotation.x);
    rotationY = wrapDegrees(o.orthoRotation.y);
    panX = o.panX;
    panY = o.panY;
    pivot = Vec3();
    // The limit is applied to a copy, since the other camera is const. A zoom of -5 gives h = 0.5,
    // and at 45 degrees this camera needs a distance of 0.5 / 0.414, about 1.21, to show the same
    // height.
    const float h = std::min(o.zoom, -0.05f) / -10.f;
    const float t = tanHalfFov(fov);
    zoom = t > 0.f ? -h / t : -5.f;
}

QMatrix4x4 ZpCamera::projectionMatrix()
{
    QMatrix4x4 m;
    if (ortho) {
        applyOrthoZoomLimit();
        const float h = zoom / -10.f;
        const float w = aspect * h;
        // The pan shifts the bounds here, which is why modelViewMatrix applies none for an
        // orthographic camera.
        m.ortho(panX - w, panX + w, panY - h, panY + h, kOrthoNear, kOrthoFar);
    } else {
        m.perspective(fov, aspect, kPerspectiveNear, kPerspectiveFar);
    }
    return m;
}

QMatrix4x4 ZpCamera::modelViewMatrix() const
{
    QMatrix4x4 m;
    if (ortho) {
        // Pushes the model in front of the eye, into the 0 to 500 depth range. The distance does
        // not affect its size, so the zoom is absent here.
        m.translate(0.f, 0.f, -10.f);
        m.rotate(orthoRotation.z, 0.f, 0.f, 1.f);
        m.rotate(orthoRotation.x, 1.f, 0.f, 0.f);
        m.rotate(orthoRotation.y, 0.f, 1.f, 0.f);
    } else {
        // Each call multiplies on the right, so a point is turned about y, then x, then panned,
        // then moved by the zoom. Panning after the turns keeps it along the screen axes.
        m.translate(0.f, 0.f, zoom);
        m.translate(-panX, -panY, 0.f);
        m.rotate(rotationX, 1.f, 0.f, 0.f);
        m.rotate(rotationY, 0.f, 1.f, 0.f);
    }
    return m;
}

void ZpCamera::setup(bool camera)
{
    Q_UNUSED(camera);
    // Built before the context check, so the orthographic zoom limit takes hold even when nothing
    // can be loaded.
    const QMatrix4x4 projection = projectionMatrix();
    if (!ensureGl(interface))
        return;
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection.constData());
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(modelViewMatrix().constData());
    if (ortho)
        glClearDepth(kOrthoFar);
}

void ZpCamera::drawGrid()
{
    if (!gridVisible || !ensureGl(interface))
        return;
    if (scene)
        scene->unBind();
    // Pairs with glPopAttrib at the end, so the line, blend and lighting changes do not reach
    // later drawing.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glDisable(GL_LIGHTING);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const QColor colour = scene ? (scene->darkMode ? scene->darkGridColor : scene->gridColor) : QColor(Qt::gray);
    glLineWidth(0.05f);
    glHint(GL_LINE_SMOOTH_HINT, GL_FASTEST);
    glPushMatrix();

    if (ortho) {
        glEnable(GL_COLOR_MATERIAL);
        zpColor3(colour);
        glRotatef(orthoRotation.z, 0.f, 0.f, -1.f);
        glRotatef(orthoRotation.x, -1.f, 0.f, 0.f);
        glRotatef(orthoRotation.y, 0.f, -1.f, 0.f);
        glTranslatef(0.f, 0.f, -10.f);
        glBegin(GL_LINES);
        // Gives 21 positions from -3 to 3. The bound of 3.2 absorbs the rounding of the repeated
        // 0.3 steps, so the last line is not lost.
        for (float v = -3.0f; v <= 3.2f; v += 0.3f) {
            glVertex3f(v, -3.f, 0.f);
            glVertex3f(v, 3.f, 0.f);
            glVertex3f(-3.f, v, 0.f);
            glVertex3f(3.f, v, 0.f);
        }
        glEnd();
    } else {
        // An alpha of exactly 1 makes zpColor4 use the grid colour's own alpha.
        zpColor4(colour, 1.0f);
        glEnable(GL_COLOR_MATERIAL);
        Vec3 centre;
        float scale = 1.f;
        if (scene && !scene->pivotAtCentralObject && scene->getCentralObjectFrame(centre, scale)) {
            // Moves the grid against the pivot's distance from the object's centre, in view units:
            // pivot 3, centre 1 and scale 0.5 give -1.
            const Vec3 offset = -(pivot - centre) * scale;
            glTranslatef(offset.x, offset.y, offset.z);
        }
        // Relies on the wrapped angle: a tilt of -30 is stored as 330 and hides the grid.
        if (rotationX < 180.f) {
            glBegin(GL_LINES);
            for (float v = -3.0f; v <= 3.2f; v += 0.3f) {
                glVertex3f(v, -1.f, -3.f);
                glVertex3f(v, -1.f, 3.f);
                glVertex3f(-3.f, -1.f, v);
                glVertex3f(3.f, -1.f, v);
            }
            glEnd();
        }
    }
    glPopMatrix();
    glPopAttrib();
}

void ZpCamera::drawCoordinateSystem()
{
    if (!ensureGl(interface))
        return;
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glPushMatrix();
    if (scene)
        scene->unBind();
    // These are pixel positions, so the caller must have a matching pixel projection loaded.
    glTranslatef(float(width - 30), 30.f, 1.f);
    glEnable(GL_COLOR_MATERIAL);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(2.f);
    // Same turn order as modelViewMatrix, but without its pan and zoom, so the axes show only the
    // orientation.
    if (ortho) {
        glRotatef(orthoRotation.z, 0.f, 0.f, 1.f);
        glRotatef(orthoRotation.x, 1.f, 0.f, 0.f);
        glRotatef(orthoRotation.y, 0.f, 1.f, 0.f);
    } else {
        glRotatef(rotationX, 1.f, 0.f, 0.f);
        glRotatef(rotationY, 0.f, 1.f, 0.f);
    }
    glBegin(GL_LINES);
    glColor4f(0.f, 1.f, 0.f, 0.7f);
    glVertex3f(0.f, 0.f, 0.f);
    glVertex3f(0.f, 20.f, 0.f);
    glColor4f(1.f, 0.f, 0.f, 0.7f);
    glVertex3f(0.f, 0.f, 0.f);
    glVertex3f(20.f, 0.f, 0.f);
    glColor4f(0.f, 0.f, 1.f, 0.7f);
    glVertex3f(0.f, 0.f, 0.f);
    glVertex3f(0.f, 0.f, 20.f);
    glEnd();
    glPopMatrix();
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
}

void ZpCamera::onPreference(const QString& preferenceName)
{
    if (!preferences)
        return;
    // A new value shows at the next draw or setup; the zoom is not adapted to a changed field of
    // view.
    if (preferenceName == QLatin1String("showGrid"))
        gridVisible = preferences->getBool("showGrid");
    else if (preferenceName == QLatin1String("fov"))
        fov = float(preferences->getInt("fov"));
}
