// Camera maths against hand-computed values: rotation wrap, pan and zoom steps with their bands, framing,
// orthographic frames and sizes, and the matrices the set-up loads.
#include "app/ZpConnection.h"
#include "framework/ZpPreferences.h"
#include "scene/ZpCamera.h"

#include <QMatrix4x4>
#include <QVector3D>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace {

void expectNear(const Vec3& actual, const Vec3& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

void expectNear(const QVector3D& actual, const QVector3D& expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-5f);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-5f);
    EXPECT_NEAR(actual.z(), expected.z(), 1e-5f);
}

} // namespace

TEST(Camera, RotationWrapsOnceIntoZeroTo360)
{
    struct Case { float start; bool add; float value; float expected; };
    const Case cases[] = {
        {355, true, 10, 5},
        {0, false, -10, 350},
        {0, false, 360, 360},
        {0, false, 800, 440},
        {10, true, -30, 340},
        {0, false, 0, 0},
    };
    for (const Case& c : cases) {
        ZpCamera camera("perspective", "Perspective", nullptr);
        camera.setRotationX(c.start);
        camera.setRotationY(c.start);
        if (c.add) {
            camera.addRotationX(c.value);
            camera.addRotationY(c.value);
        } else {
            camera.setRotationX(c.value);
            camera.setRotationY(c.value);
        }
        EXPECT_FLOAT_EQ(camera.getRotationX(), c.expected);
        EXPECT_FLOAT_EQ(camera.getRotationY(), c.expected);
    }
}

TEST(Camera, PanStepsAreFinerCloserToThePivot)
{
    struct Case { float zoom; float step; float moved; };
    const Case cases[] = {
        {-10, 1, 1},      // clamped at 5
        {-5, 2, 2},
        {-0.1f, 1, 0.05f}, // the minimum factor
        {-2.65f, 1, 0.5f},
    };
    for (const Case& c : cases) {
        ZpCamera camera("perspective", "Perspective", nullptr);
        camera.setZoom(c.zoom);
        camera.setPanX(1);
        camera.addPanX(c.step);
        camera.addPanY(-c.step);
        EXPECT_NEAR(camera.getPanX(), 1 + c.moved, 1e-6f);
        EXPECT_NEAR(camera.getPanY(), -c.moved, 1e-6f);
    }
}

TEST(Camera, ZoomStepsKeepOffThePivotButLeaveExactZero)
{
    struct Case { float zoom; float step; float expected; };
    const Case cases[] = {
        {-0.5f, 7.9f, -0.01f},   // lands at -0.00625
        {-0.5f, 8, 0},           // lands exactly on 0
        {-0.5f, 8.1f, 0.01f},    // lands at +0.00625
        {-10, 1, -9},            // factor clamped at 1
        {-0.1f, 1, -0.09f},      // minimum factor 0.01
        {-2, 1, -1.625f},        // (2 - 0.2) / 4.8 = 0.375
    };
    for (const Case& c : cases) {
        ZpCamera camera("perspective", "Perspective", nullptr);
        camera.setZoom(c.zoom);
        camera.addZoom(c.step);
        EXPECT_NEAR(camera.getZoom(), c.expected, 1e-6f);
    }
}

TEST(Camera, FramingByProjection)
{
    ZpCamera perspective("perspective", "Perspective", nullptr);
    perspective.framePos(Vec3(1, 2, 3));
    perspective.addPanX(1);
    perspective.frameAll(nullptr);
    EXPECT_NEAR(perspective.getZoom(), -2.6556f, 1e-3f); // 45 degrees
    EXPECT_EQ(perspective.getPanX(), 0.f);
    expectNear(perspective.getPivot(), Vec3());

    perspective.framePos(Vec3(1, 2, 3));
    EXPECT_EQ(perspective.getZoom(), -1.f);
    expectNear(perspective.getPivot(), Vec3(1, 2, 3));

    ZpCamera front("front", "Front", nullptr);
    front.setOrtho(true);
    front.frameAll(nullptr);
    EXPECT_EQ(front.getZoom(), -5.f);
    // Any object: frameAll only asks whether one is given.
    front.frameAll(reinterpret_cast<ZpObject*>(&perspective));
    EXPECT_EQ(front.getZoom(), -6.f);
}

TEST(Camera, FieldOfViewFromThePreferencesAndItsZeroCase)
{
    ZpPreferences preferences(nullptr, nullptr);
    preferences.setInt("fov", 90);
    preferences.setBool("showGrid", false);
    ZpConnection connection(nullptr, nullptr, &preferences, nullptr);
    ZpCamera camera("perspective", "Perspective", &connection);
    EXPECT_EQ(camera.getFov(), 90.f);
    camera.frameAll(nullptr);
    EXPECT_NEAR(camera.getZoom(), -1.1f, 1e-5f);

    // A zero field of view would divide by sin(0).
    preferences.setInt("fov", 0);
    camera.onPreference("fov");
    camera.frameAll(nullptr);
    EXPECT_EQ(camera.getZoom(), -6.f);

    EXPECT_TRUE(camera.isGridVisible());
    camera.onPreference("somethingElse");
    EXPECT_TRUE(camera.isGridVisible());
    camera.onPreference("showGrid");
    EXPECT_FALSE(camera.isGridVisible());
}

TEST(Camera, OrthographicFramesOfTheSixViews)
{
    struct Case { Vec3 rotation; Vec3 direction, up, right; };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}},      // front
        {{0, 180, 0}, {0, 0, -1}, {0, 1, 0}, {-1, 0, 0}},  // back
        {{0, -90, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}},   // left
        {{0, 90, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},    // right
        {{90, 0, 0}, {0, 1, 0}, {0, 0, -1}, {1, 0, 0}},    // top
        {{-90, 0, 0}, {0, -1, 0}, {0, 0, 1}, {1, 0, 0}},   // bottom
    };
    for (const Case& c : cases) {
        ZpCamera camera("view", "View", nullptr);
        camera.setOrthoRotation(c.rotation);
        camera.setOrtho(true);
        expectNear(camera.getOrthoDirection(), c.direction);
        expectNear(camera.getOrthoUp(), c.up);
        expectNear(camera.getOrthoRight(), c.right);
    }
}

TEST(Camera, OrthographicSizeKeepsTheZoomOffThePivot)
{
    ZpCamera camera("front", "Front", nullptr);
    float w = -1, h = -1;
    camera.getSize(w, h); // perspective: untouched
    EXPECT_EQ(w, -1.f);
    EXPECT_EQ(h, -1.f);

    camera.setOrtho(true);
    camera.setAspect(2);
    camera.setZoom(-10);
    camera.getSize(w, h);
    EXPECT_FLOAT_EQ(h, 2.f);
    EXPECT_FLOAT_EQ(w, 4.f);

    camera.setZoom(-0.01f);
    camera.getSize(w, h);
    EXPECT_FLOAT_EQ(camera.getZoom(), -0.05f);
    EXPECT_FLOAT_EQ(h, 0.01f);
    EXPECT_FLOAT_EQ(w, 0.02f);

    camera.setZoom(-0.01f);
    camera.projectionMatrix();
    EXPECT_FLOAT_EQ(camera.getZoom(), -0.05f);
}

TEST(Camera, PerspectiveMatrices)
{
    ZpCamera camera("perspective", "Perspective", nullptr);
    camera.setRotationX(0);
    camera.setRotationY(0);
    camera.setZoom(-2);
    camera.setPanX(0.5f);
    camera.setAspect(2);
    expectNear(camera.modelViewMatrix().map(QVector3D(0, 0, 0)), QVector3D(-0.5f, 0, -2));
    camera.setRotationX(90);
    // Turned about x by 90 degrees (counter-clockwise seen from +x): +z goes to -y.
    expectNear(camera.modelViewMatrix().map(QVector3D(0, 0, 1)), QVector3D(-0.5f, -1, -2));
    camera.setRotationX(0);
    camera.setRotationY(90);
    expectNear(camera.modelViewMatrix().map(QVector3D(1, 0, 0)), QVector3D(-0.5f, 0, -3));

    // 45 degrees vertical: cot(22.5) = 2.41421; divided by the aspect horizontally.
    const QMatrix4x4 p = camera.projectionMatrix();
    EXPECT_NEAR(p(1, 1), 2.41421f, 1e-4f);
    EXPECT_NEAR(p(0, 0), 1.20711f, 1e-4f);
    // Near 0.01 maps to depth -1, far 60 to +1.
    EXPECT_NEAR(p.map(QVector3D(0, 0, -0.01f)).z(), -1.f, 1e-4f);
    EXPECT_NEAR(p.map(QVector3D(0, 0, -60)).z(), 1.f, 1e-4f);
}

TEST(Camera, OrthographicMatrices)
{
    ZpCamera camera("top", "Top", nullptr);
    camera.setOrtho(true);
    camera.setOrthoRotation(Vec3(90, 0, 0));
    camera.setAspect(2);
    camera.setZoom(-10);
    camera.setPanX(1);
    camera.setPanY(0.5f);
    // Half height 1, half width 2, shifted by the pan.
    const QMatrix4x4 p = camera.projectionMatrix();
    expectNear(p.map(QVector3D(3, 1.5f, -10)), QVector3D(1, 1, -0.96f));
    expectNear(p.map(QVector3D(-1, -0.5f, -10)), QVector3D(-1, -1, -0.96f));
    // Seen from the top: +y comes towards the viewer, +z goes down the screen.
    expectNear(camera.modelViewMatrix().map(QVector3D(0, 1, 0)), QVector3D(0, 0, -9));
    expectNear(camera.modelViewMatrix().map(QVector3D(0, 0, 1)), QVector3D(0, -1, -10));
}

TEST(Camera, FrameAllHoldsTheObjectsBoundingSphereWithAMarginInWidthAndHeight)
{
    // An animal-like box, 2 x 1.2 x 0.8 after the unit scale: its bounding sphere reaches 1.23 from the centre,
    // beyond the unit the old frame held.
    ZpCamera object("object", "Object", nullptr);
    object.bbSize = Vec3(20.f, 12.f, 8.f);
    object.unitScale = 0.1f;
    const float radius = 0.5f * std::sqrt(4.f + 1.44f + 0.64f);
    struct Case
    {
        bool ortho;
        float aspect;
    };
    for (const Case& c : {Case{false, 1.6f}, Case{false, 0.6f}, Case{true, 1.6f}, Case{true, 0.6f}}) {
        SCOPED_TRACE(testing::Message() << (c.ortho ? "ortho" : "perspective") << " aspect " << c.aspect);
        ZpCamera camera("view", "View", nullptr);
        camera.setOrtho(c.ortho);
        camera.setAspect(c.aspect);
        camera.setRotationX(25.f);
        camera.setRotationY(40.f);
        camera.frameAll(&object);
        const QMatrix4x4 m = camera.projectionMatrix() * camera.modelViewMatrix();
        // Every point of the sphere lies inside the view, none nearer its sides than 4 % of the half size; and
        // the sphere is not lost in the middle either.
        float reach = 0.f;
        for (int i = 0; i <= 24; ++i)
            for (int j = 0; j < 48; ++j) {
                const double theta = M_PI * i / 24, phi = 2 * M_PI * j / 48;
                const QVector3D p(float(radius * std::sin(theta) * std::cos(phi)), float(radius * std::cos(theta)),
                                  float(radius * std::sin(theta) * std::sin(phi)));
                const QVector3D ndc = m.map(p);
                EXPECT_LT(std::fabs(ndc.x()), 0.96f);
                EXPECT_LT(std::fabs(ndc.y()), 0.96f);
                reach = std::max({reach, std::fabs(ndc.x()), std::fabs(ndc.y())});
            }
        EXPECT_GT(reach, 0.8f);
    }
}

namespace {

// Where a view-space position shows: normalised device x and y (y up).
QVector3D ndcOf(ZpCamera& camera, const QVector3D& p)
{
    return (camera.projectionMatrix() * camera.modelViewMatrix()).map(p);
}

// The scene point at normalised device (x, y) and depth z (-1 near .. 1 far).
QVector3D pointAt(ZpCamera& camera, float x, float y, float z)
{
    return (camera.projectionMatrix() * camera.modelViewMatrix()).inverted().map(QVector3D(x, y, z));
}

} // namespace

TEST(Camera, WheelStepTowardsTheCursorKeepsWhatIsUnderItInPlace)
{
    struct Case
    {
        bool ortho;
        float step;
    };
    for (const Case& c : {Case{false, 0.6f}, Case{false, -0.6f}, Case{true, 0.6f}, Case{true, -0.6f}}) {
        SCOPED_TRACE(testing::Message() << (c.ortho ? "ortho" : "perspective") << " step " << c.step);
        ZpCamera camera("view", "View", nullptr);
        camera.setOrtho(c.ortho);
        camera.setAspect(1.6f);
        camera.setRotationX(20.f);
        camera.setRotationY(35.f);
        camera.setPanX(0.1f);
        camera.setPanY(-0.05f);
        camera.setZoom(-3.f);
        const float x = 0.45f, y = -0.3f;
        // Two points on the cursor's ray, one nearer and one beyond the pivot: both stay under the cursor.
        const QVector3D nearPoint = pointAt(camera, x, y, 0.9f);
        const QVector3D farPoint = pointAt(camera, x, y, 0.99f);
        const float zoomBefore = camera.getZoom();
        camera.zoomTowards(x, y, c.step, 0.f);
        EXPECT_NE(camera.getZoom(), zoomBefore);
        for (const QVector3D& p : {nearPoint, farPoint}) {
            const QVector3D ndc = ndcOf(camera, p);
            EXPECT_NEAR(ndc.x(), x, 1e-4f);
            EXPECT_NEAR(ndc.y(), y, 1e-4f);
        }
        // The view's centre zoom would have moved it.
        ZpCamera plain("plain", "Plain", nullptr);
        plain.setOrtho(c.ortho);
        plain.setAspect(1.6f);
        plain.setRotationX(20.f);
        plain.setRotationY(35.f);
        plain.setPanX(0.1f);
        plain.setPanY(-0.05f);
        plain.setZoom(-3.f);
        plain.addZoom(c.step);
        EXPECT_GT(std::fabs(ndcOf(plain, nearPoint).x() - x), 0.01f);
    }
}

TEST(Camera, WheelStepTowardsANearPointGoesAtMostHalfWayThere)
{
    ZpCamera camera("view", "View", nullptr);
    camera.setAspect(1.f);
    camera.setZoom(-4.f);
    // A big step towards a surface 0.2 in front of the eye.
    camera.zoomTowards(0.f, 0.f, 10.f, 0.2f);
    EXPECT_NEAR(camera.getZoom(), -3.9f, 1e-5f);
    // Without a point under the cursor the step is addZoom's.
    ZpCamera free("free", "Free", nullptr);
    free.setZoom(-4.f);
    free.zoomTowards(0.f, 0.f, 1.f, 0.f);
    ZpCamera expected("expected", "Expected", nullptr);
    expected.setZoom(-4.f);
    expected.addZoom(1.f);
    EXPECT_FLOAT_EQ(free.getZoom(), expected.getZoom());
}

TEST(Camera, PanByPixelsMovesWhatLiesAtThePivotsDepthWithTheCursor)
{
    const int height = 600;
    const float width = 960.f;
    for (bool ortho : {false, true}) {
        SCOPED_TRACE(ortho ? "ortho" : "perspective");
        ZpCamera camera("view", "View", nullptr);
        camera.setOrtho(ortho);
        camera.setAspect(width / float(height));
        camera.setRotationX(30.f);
        camera.setRotationY(50.f);
        camera.setZoom(ortho ? -12.f : -2.5f);
        // The pivot and a point beside it at its depth (the scene origin is the pivot here).
        const QVector3D points[] = {QVector3D(0, 0, 0), pointAt(camera, 0.5f, 0.2f, ndcOf(camera, QVector3D()).z())};
        QVector3D before[2];
        for (int i = 0; i < 2; ++i)
            before[i] = ndcOf(camera, points[i]);
        const float dx = 37.f, dy = -21.f;
        camera.panByPixels(dx, dy, height, 1.f);
        for (int i = 0; i < 2; ++i) {
            const QVector3D after = ndcOf(camera, points[i]);
            // Window pixels: x right, y down.
            EXPECT_NEAR((after.x() - before[i].x()) * 0.5f * width, dx, 1e-2f) << i;
            EXPECT_NEAR(-(after.y() - before[i].y()) * 0.5f * float(height), dy, 1e-2f) << i;
        }
    }
}

TEST(Camera, APerspectiveCameraTakesAnOrthographicViewAsItIs)
{
    struct Case
    {
        const char* name;
        Vec3 rotation;
    };
    for (const Case& c : {Case{"front", Vec3(0, 0, 0)}, Case{"left", Vec3(0, -90, 0)}, Case{"top", Vec3(90, 0, 0)}}) {
        SCOPED_TRACE(c.name);
        ZpCamera ortho("ortho", "Ortho", nullptr);
        ortho.setOrtho(true);
        ortho.setOrthoRotation(c.rotation);
        ortho.setAspect(1.5f);
        ortho.setZoom(-14.f);
        ortho.setPanX(0.2f);
        ortho.setPanY(-0.1f);
        ZpCamera perspective("perspective", "Perspective", nullptr);
        perspective.setAspect(1.5f);
        perspective.matchOrtho(ortho);
        // The pivot's plane shows alike in both: its middle and a point off it land on the same spots.
        const QVector3D pivotNdc = ndcOf(ortho, QVector3D());
        for (const QVector3D& ndc : {QVector3D(0.f, 0.f, 0.f), QVector3D(0.6f, -0.4f, 0.f)}) {
            const QVector3D p = pointAt(ortho, ndc.x(), ndc.y(), pivotNdc.z());
            const QVector3D seen = ndcOf(perspective, p);
            EXPECT_NEAR(seen.x(), ndc.x(), 1e-4f);
            EXPECT_NEAR(seen.y(), ndc.y(), 1e-4f);
        }
    }
}
