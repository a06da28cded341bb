// The scene's view maths: the active camera, view rays and planes through window points, projections to
// the window and window distances. Everything is computed from the camera's matrices and the view
// transform, the same ones the frame is drawn with, so a ray through a pixel meets what that pixel shows.
#include "scene/ZpScene.h"

#include "app/ZpLogDevice.h"
#include "framework/ZpObject.h"
#include "geometry/ZpGeometry.h"
#include "scene/ZpCamera.h"
#include "scene/ZpViewport.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QVector3D>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Turns window points into rays, planes and hits in scene coordinates, and scene points back into
// window positions, depths and pixel sizes. Rays and projections start at getViewMatrices, which
// fits the active camera to the window and puts the view transform before the camera; the matrices
// are then multiplied and inverted in double precision. The camera's position, up and direction
// come instead from the model-view loaded in GL while a context is current. Rays and projections
// count window rows from the top and GL from the bottom, so y is flipped on the way in and out.
Eigen::Matrix4d toEigen(const QMatrix4x4& m)
{
    // Both store column-major.
    return Eigen::Map<const Eigen::Matrix4f>(m.constData()).cast<double>();
}

// The standard GL unprojection of a window point (y up, depth 0..1) through the inverse of P x MV.
Vec3 unproject(const Eigen::Matrix4d& inverse, double x, double y, double depth, int width, int height)
{
    // Maps the window to -1 .. 1 on each axis: in a window 800 wide, x = 600 gives 2 * 600 / 800 -
    // 1 = 0.5. Width and height must not be zero, so callers check them first.
    const Eigen::Vector4d ndc(2.0 * x / width - 1.0, 2.0 * y / height - 1.0, 2.0 * depth - 1.0, 1.0);
    Eigen::Vector4d p = inverse * ndc;
    // The inverse of a perspective matrix leaves w different from 1, and only the division gives
    // the real point. With w = 0 the point stays undivided.
    if (p.w() != 0.0)
        p /= p.w();
    return Vec3(float(p.x()), float(p.y()), float(p.z()));
}

// A pseudo-random value in [0, 1): a draw from 0 .. 2^31 - 1 divided by 2^31.
float randomUnit()
{
    return float(double(std::rand() & 0x7FFFFFFF) / 2147483648.0);
}

} // namespace

// The first camera with the name wins. An unknown name leaves the active camera as it was, and the
// log then shows no "Done".
void ZpScene::setActiveCamera(const QString& name)
{
    zpLog(interface) << "Select camera" << name;
    for (ZpCamera* camera : cameras) {
        if (camera->objectName() == name) {
            activeCamera = camera;
            zpLog(interface) << "Done";
            return;
        }
    }
}

bool ZpScene::getViewMatrices(QMatrix4x4& projection, QMatrix4x4& modelView)
{
    // On false both matrices keep the caller's values. An empty viewport is no failure here: the
    // camera keeps its earlier aspect and size, so callers that divide by the window size test it
    // themselves.
    if (!activeCamera)
        return false;
    // The camera as the last frame set it up: the view's aspect and size.
    if (viewportWidth > 0 && viewportHeight > 0) {
        activeCamera->setAspect(float(viewportWidth) / float(viewportHeight));
        activeCamera->setWidth(viewportWidth);
        activeCamera->setHeight(viewportHeight);
    }
    projection = activeCamera->projectionMatrix();
    // Scene points pass through the view transform first and the camera second. Inverting this
    // product therefore leads straight back to scene coordinates.
    modelView = activeCamera->modelViewMatrix() * viewTransform();
    return true;
}

void ZpScene::calcViewRay(int x, int y, Vec3& origin, Vec3& direction)
{
    // No half pixel is added: (0, 0) is the top left corner of the window, not the centre of the
    // first pixel.
    calcSubPixelViewRay(double(x), double(y), origin, direction);
}

void ZpScene::calcSubPixelViewRay(double x, double y, Vec3& origin, Vec3& direction)
{
    QMatrix4x4 projection;
    QMatrix4x4 modelView;
    // Without a camera or a window size, origin and direction are left untouched.
    if (!getViewMatrices(projection, modelView) || viewportWidth <= 0 || viewportHeight <= 0)
        return;
    const Eigen::Matrix4d mv = toEigen(modelView);
    const Eigen::Matrix4d inverse = (toEigen(projection) * mv).inverse();
    const double wx = x;
    const double wy = double(viewportHeight) - y;
    const Vec3 nearPoint = unproject(inverse, wx, wy, 0.0, viewportWidth, viewportHeight);
    const Vec3 farPoint = unproject(inverse, wx, wy, 1.0, viewportWidth, viewportHeight);
    if (activeCamera->isOrtho()) {
        // The orthographic near plane lies at the eye: rays start there and share one direction.
        origin = nearPoint;
        direction = normalize(farPoint - nearPoint);
        return;
    }
    // The eye is the origin of view space, so the inverse model-view carries it into scene
    // coordinates. All perspective rays start there, not on the near plane.
    const Eigen::Vector4d eye = mv.inverse() * Eigen::Vector4d(0.0, 0.0, 0.0, 1.0);
    origin = Vec3(float(eye.x() / eye.w()), float(eye.y() / eye.w()), float(eye.z() / eye.w()));
    direction = normalize(farPoint - origin);
}

void ZpScene::calcViewRay(int x, int y, ZpRay& ray)
{
    Vec3 origin;
    Vec3 direction;
    calcViewRay(x, y, origin, direction);
    // The assignment replaces the whole ray, random values included, so those are drawn
    // afterwards.
    ray = ZpRay(origin, direction);
    for (float& value : ray.random)
        value = randomUnit();
}

ZpRay ZpScene::calcViewRay(int x, int y)
{
    ZpRay ray;
    calcViewRay(x, y, ray);
    return ray;
}

void ZpScene::calcViewPlane(int x1, int y1, int x2, int y2, Vec3& point, Vec3& normal)
{
    if (!activeCamera) {
        zpLog(interface) << "No active camera to get view plane!";
        return;
    }
    // The rays count rows from the top, so y1 and y2 are taken here as counted from the bottom. In
    // a window 600 high, y1 = 100 becomes row 500, which the ray turns back into GL y = 100.
    const ZpRay ray1 = calcViewRay(x1, viewportHeight - y1);
    const ZpRay ray2 = calcViewRay(x2, viewportHeight - y2);
    point = ray1.origin;
    // Orthographic rays are parallel and their cross product would vanish, so the plane is spanned
    // by the shared direction and the line between the two origins. The sign of this normal
    // follows the order of the points: swapping them reverses it.
    if (activeCamera->isOrtho()) {
        normal = normalize(cross(ray1.direction, normalize(ray2.origin - ray1.origin)));
        return;
    }
    // Both perspective rays leave the eye, so their directions span the plane. The normal is then
    // turned to the camera's up side, whichever point came first.
    normal = normalize(cross(ray1.direction, ray2.direction));
    Vec3 position;
    Vec3 up;
    getCameraPosAndUp(position, up);
    if (dot(normal, up) < 0.f)
        normal = -normal;
}

bool ZpScene::projectVecOnCamPlane(QPoint p, Vec3 normal, Vec3 point, Vec3& out)
{
    QMatrix4x4 projection;
    QMatrix4x4 modelView;
    if (!getViewMatrices(projection, modelView) || viewportWidth <= 0 || viewportHeight <= 0)
        return false;
    const Eigen::Matrix4d inverse = (toEigen(projection) * toEigen(modelView)).inverse();
    const double wy = double(viewportHeight - p.y());
    const Vec3 nearPoint = unproject(inverse, p.x(), wy, 0.0, viewportWidth, viewportHeight);
    const Vec3 farPoint = unproject(inverse, p.x(), wy, 1.0, viewportWidth, viewportHeight);
    // The line starts on the near plane for both kinds of camera, unlike the view rays, which
    // start at the eye in perspective. Only its hit with the plane matters, and out is written
    // only when there is one.
    const Vec3 dir = normalize(farPoint - nearPoint);
    float t = 0.f;
    Vec3 hit;
    if (!intersectRayPlane(nearPoint, dir, point, normal, t, hit))
        return false;
    out = hit;
    return true;
}

namespace {

// The model-view loaded in GL when a context is current, else the one the frame would load.
QMatrix4x4 currentModelView(ZpScene* scene)
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (context && context->functions()) {
        GLfloat values[16];
        context->functions()->glGetFloatv(GL_MODELVIEW_MATRIX, values);
        // GL fills the array column by column while this QMatrix4x4 constructor reads it row by
        // row, so the transpose restores the matrix.
        return QMatrix4x4(values).transposed();
    }
    QMatrix4x4 projection;
    QMatrix4x4 modelView;
    // With no active camera the call fails and modelView stays the identity it was constructed as.
    scene->getViewMatrices(projection, modelView);
    return modelView;
}

} // namespace

void ZpScene::getCameraPosAndUp(Vec3& position, Vec3& up)
{
    const QMatrix4x4 m = currentModelView(this);
    const float* e = m.constData();
    // -R^T t: the eye in the matrix's own space.
    const Vec3 t(e[12], e[13], e[14]);
    // With no rotation and t = (0, 0, -5) this gives the eye at (0, 0, 5).
    position = -Vec3(e[0] * t.x + e[1] * t.y + e[2] * t.z, e[4] * t.x + e[5] * t.y + e[6] * t.z,
                     e[8] * t.x + e[9] * t.y + e[10] * t.z);
    // Storage is column-major, so elements 1, 5 and 9 form the second row: the view's y axis in
    // scene coordinates.
    up = Vec3(e[1], e[5], e[9]);
}

Vec3 ZpScene::getCameraDir()
{
    const QMatrix4x4 m = currentModelView(this);
    const float* e = m.constData();
    const Vec3 right = normalize(Vec3(e[0], e[4], e[8]));
    const Vec3 up = normalize(Vec3(e[1], e[5], e[9]));
    // The camera looks along its negative z axis, hence up x right and not right x up: (0, 1, 0) x
    // (1, 0, 0) = (0, 0, -1).
    return cross(up, right);
}

void ZpScene::getScreenSpace(float* matrix)
{
    const QMatrix4x4 m = currentModelView(this);
    const float* e = m.constData();
    const Vec3 right = normalize(Vec3(e[0], e[4], e[8]));
    const Vec3 up(e[1], e[5], e[9]);
    const Vec3 dir = getCameraDir();
    // The caller provides room for 16 floats. Right, up and direction each fill four in a row,
    // which makes them the first three columns of a column-major matrix without translation.
    const float values[16] = {right.x, right.y, right.z, 0.f, up.x, up.y, up.z, 0.f,
                              dir.x,   dir.y,   dir.z,   0.f, 0.f,  0.f,  0.f,  1.f};
    std::copy(values, values + 16, matrix);
}

Vec3 ZpScene::projectToWindow(const Vec3& p, bool clamp)
{
    QMatrix4x4 projection;
    QMatrix4x4 modelView;
    if (!getViewMatrices(projection, modelView))
        return Vec3(0.f, 0.f, -1.f);
    const Eigen::Vector4d clip = toEigen(projection) * toEigen(modelView) * Eigen::Vector4d(p.x, p.y, p.z, 1.0);
    // A point with w = 0 has no window position. It gets the same answer as a missing camera, a
    // depth of -1, so callers test the depth and not x or y.
    if (clip.w() == 0.0)
        return Vec3(0.f, 0.f, -1.f);
    const Eigen::Vector3d ndc = clip.head<3>() / clip.w();
    // In an 800 x 600 window, ndc (0, 0.5) gives wx = 400 and row = 600 - 0.75 * 600 = 150.
    double wx = (ndc.x() + 1.0) * 0.5 * viewportWidth;
    // Window rows count down from the top: row = height - GL y, as invertY does.
    double row = viewportHeight - (ndc.y() + 1.0) * 0.5 * viewportHeight;
    double depth = (ndc.z() + 1.0) * 0.5;
    if (clamp) {
        // Every pixel of the window, rows included: 0 .. width - 1 and 0 .. height - 1.
        wx = std::min(std::max(wx, 0.0), double(std::max(viewportWidth - 1, 0)));
        row = std::min(std::max(row, 0.0), double(std::max(viewportHeight - 1, 0)));
    }
    // A point outside the near and far planes keeps its x and row; only the depth marks it.
    if (depth > 1.0 || depth < 0.0)
        depth = -1.0;
    return Vec3(float(wx), float(row), float(depth));
}

float ZpScene::worldLengthOfPixel(const Vec3& p)
{
    QMatrix4x4 projection;
    QMatrix4x4 modelView;
    if (!getViewMatrices(projection, modelView) || viewportWidth <= 0 || viewportHeight <= 0)
        return 0.f;
    const Eigen::Matrix4d mv = toEigen(modelView);
    const Eigen::Matrix4d m = toEigen(projection) * mv;
    const Eigen::Vector4d clip = m * Eigen::Vector4d(p.x, p.y, p.z, 1.0);
    // The view's right axis in scene coordinates: the model-view's first row (a rotation times a scale).
    Eigen::Vector3d right = mv.block<1, 3>(0, 0).transpose();
    if (clip.w() == 0.0 || right.norm() == 0.0)
        return 0.f;
    right.normalize();
    // The fourth component 0 makes this a direction, so translation drops out: step is the change
    // of the clip position per scene unit along right.
    const Eigen::Vector4d step = m * Eigen::Vector4d(right.x(), right.y(), right.z(), 0.0);
    // The derivative of the window position along that axis, exact for both kinds of projection.
    const double w2 = clip.w() * clip.w();
    // Quotient rule on clip.x / clip.w, times half the width because ndc spans 2 units across the
    // window.
    const double dx = (step.x() * clip.w() - clip.x() * step.w()) / w2 * 0.5 * viewportWidth;
    const double dy = (step.y() * clip.w() - clip.y() * step.w()) / w2 * 0.5 * viewportHeight;
    const double pixels = std::hypot(dx, dy);
    // The negated comparison also catches NaN. Zero tells the caller that no length could be
    // found.
    if (!(pixels > 0.0) || !std::isfinite(pixels))
        return 0.f;
    // The derivative counts pixels per scene unit and the result is its inverse: 50 pixels per
    // unit give 0.02 units per pixel.
    return float(1.0 / pixels);
}

float ZpScene::viewDepth(const Vec3& point)
{
    QMatrix4x4 projection;
    QMatrix4x4 modelView;
    if (!getViewMatrices(projection, modelView))
        return 0.f;
    // The camera looks along negative z, so the sign is turned to make points in front of it
    // positive.
    return -modelView.map(QVector3D(point.x, point.y, point.z)).z();
}

void ZpScene::zoomAtWindowPoint(double x, double y, float step)
{
    ZpCamera* camera = activeCamera;
    if (!camera)
        return;
    // Without a window size the point cannot be placed, so the zoom is a plain one.
    if (viewportWidth <= 0 || viewportHeight <= 0) {
        camera->addZoom(step);
        return;
    }
    // Depth stays 0 for an orthographic camera and when the ray hits nothing; zoomTowards gets
    // that 0 as its depth.
    float depth = 0.f;
    if (!camera->isOrtho()) {
        Vec3 origin;
        Vec3 direction;
        calcSubPixelViewRay(x, y, origin, direction);
        ZpRayTraceIntersectInfo hit;
        hit.groupFilter = ZpBVHGroupFilter(1);
        if (rayIntersect(ZpRay(origin, direction), hit, false, viewCullsBackFaces(), true))
            depth = viewDepth(hit.position);
    }
    const float ndcX = float(2.0 * x / double(viewportWidth) - 1.0);
    // Rows count down and ndc y counts up: row 0 gives 1 and the bottom edge gives -1.
    const float ndcY = float(1.0 - 2.0 * y / double(viewportHeight));
    camera->zoomTowards(ndcX, ndcY, step, depth);
}

ZpCamera* ZpScene::perspectiveFromOrtho()
{
    // An orthographic camera is the only case that switches. Otherwise the caller gets the active
    // camera back, which may be null.
    if (!activeCamera || !activeCamera->isOrtho())
        return activeCamera;
    ZpCamera* perspective = nullptr;
    for (ZpCamera* camera : cameras)
        if (!camera->isOrtho() && camera->objectName() == QLatin1String("perspective"))
            perspective = camera;
    if (!perspective)
        return activeCamera;
    perspective->setAspect(activeCamera->getAspect());
    // This must come before setActiveCamera, while activeCamera is still the orthographic one to
    // be matched.
    perspective->matchOrtho(*activeCamera);
    // The orthographic view turned about the central object: so does the orbit that follows.
    pivotAtCentralObject = true;
    setActiveCamera(perspective->objectName());
    return activeCamera;
}

Vec3 ZpScene::projectOnScreen(const Vec3& p, bool makeCurrentFirst, bool clamp)
{
    if (viewport)
        return viewport->projectOnScreen(p, makeCurrentFirst, clamp);
    // Without a viewport there is no context to make current, so makeCurrentFirst has no effect.
    return projectToWindow(p, clamp);
}

float ZpScene::screenDistance(const Vec3& a, const Vec3& b, bool makeCurrentFirst)
{
    // Both points are projected with clamping on and their depths are ignored: (10, 20) and (13,
    // 24) are 5 pixels apart.
    const Vec3 pa = projectOnScreen(a, makeCurrentFirst, true);
    const Vec3 pb = projectOnScreen(b, makeCurrentFirst, true);
    return distance(Vec2(pa.x, pa.y), Vec2(pb.x, pb.y));
}

void ZpScene::getViewportMatrix(int* rect)
{
    // The viewport's own rectangle goes first; the fallback starts at 0, 0 and spans the whole
    // window. The caller provides four ints.
    if (viewport) {
        std::copy(viewport->viewportRect, viewport->viewportRect + 4, rect);
        return;
    }
    rect[0] = 0;
    rect[1] = 0;
    rect[2] = viewportWidth;
    rect[3] = viewportHeight;
}

void ZpScene::makeCurrent()
{
    if (viewport)
        viewport->makeCurrent();
}
