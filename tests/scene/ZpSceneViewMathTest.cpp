// The scene's view maths against a reference built here from the camera's matrices and the documented
// world transform: view rays through window pixels for every camera kind, with and without a central
// object and an own pivot; projection to the window with clamping; camera selection; view planes.
#include "ZpSceneFixture.h"

#include "framework/ZpObject.h"
#include "geometry/ZpGeometry.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpCamera.h"
#include "scene/ZpScene.h"

#include <QMatrix4x4>
#include <QPointF>
#include <QVector4D>

#include <gtest/gtest.h>

namespace {

// Width and height differ, so swapped axes or a wrong aspect ratio would show in the results.
constexpr int kWidth = 320;
constexpr int kHeight = 200;

class SceneViewMathTest : public ZpSceneTest
{
protected:
    // The base set-up has to run first because it provides the scene. The cameras come next, since
    // construction makes none and the tests select them by name.
    void SetUp() override
    {
        ZpSceneTest::SetUp();
        scene->initCameras();
        scene->viewportWidth = kWidth;
        scene->viewportHeight = kHeight;
    }

    // The world transform as documented: the central object scaled to its unit size and moved so the
    // view turns about its centre (orthographic views and a pivot at the central object) or about the
    // camera's own pivot.
    QMatrix4x4 expectedWorldTransform() const
    {
        QMatrix4x4 m;
        const ZpCamera* camera = scene->activeCamera;
        if (ZpObject* central = scene->centralObject) {
            // QMatrix4x4 multiplies on the right, so the translation written last acts on a point
            // first: p becomes unitScale * (p - t). With scale 0.25 and centre (1, -2, 0.5), the
            // point (5, -2, 0.5) ends at (1, 0, 0).
            m.scale(central->unitScale);
            const Vec3 t = camera->isOrtho() || scene->pivotAtCentralObject ? central->bbCentre : camera->getPivot();
            m.translate(-t.x, -t.y, -t.z);
        } else if (!scene->pivotAtCentralObject) {
            // Without a central object there is no unit size to scale to, only the camera's pivot
            // to move to the origin. With pivotAtCentralObject set, the matrix stays the identity.
            const Vec3 t = camera->getPivot();
            m.translate(-t.x, -t.y, -t.z);
        }
        return m;
    }

    // The GL window position (y up) and depth of a scene point in the reference transform.
    QVector3D window(const Vec3& p) const
    {
        ZpCamera* camera = scene->activeCamera;
        // The projection depends on the aspect ratio, so it is set before the matrices are read.
        camera->setAspect(float(kWidth) / kHeight);
        // Read from right to left: world transform, then model view, then projection.
        const QVector4D clip =
            camera->projectionMatrix() * camera->modelViewMatrix() * expectedWorldTransform() * QVector4D(p.x, p.y, p.z, 1.f);
        const QVector3D ndc = clip.toVector3DAffine();
        // Maps the range -1 to 1 on each axis to pixels and to a depth of 0 to 1. The middle (0,
        // 0, 0) gives (160, 100, 0.5), and y grows upwards, unlike the pixel rows passed to
        // calcViewRay.
        return QVector3D((ndc.x() + 1.f) * 0.5f * kWidth, (ndc.y() + 1.f) * 0.5f * kHeight, (ndc.z() + 1.f) * 0.5f);
    }

    // Checks the name afterwards because setActiveCamera keeps the former camera when the name is
    // unknown, and the test would then run on the wrong view.
    void useCamera(const QString& name)
    {
        scene->setActiveCamera(name);
        ASSERT_EQ(scene->activeCamera->objectName(), name);
    }
};

struct ViewSetup
{
    const char* camera;
    bool central;
    bool pivotAtCentral;
};

// Perspective appears with all four flag combinations, since there the pivot flag matters both
// with and without a central object. The orthographic views take a selection.
const ViewSetup kSetups[] = {
    {"perspective", false, true}, {"perspective", false, false}, {"perspective", true, true},
    {"perspective", true, false}, {"front", false, true},        {"front", true, false},
    {"left", true, true},         {"top", false, false},          {"bottom", true, false},
};

// Two opposite corners, the centre and two uneven points, so that a flipped or swapped axis cannot
// pass by symmetry.
const QPoint kPixels[] = {{0, 0}, {160, 100}, {319, 199}, {37, 151}, {290, 12}};

} // namespace

TEST_F(SceneViewMathTest, ViewRaysRunThroughTheirPixelForEveryCamera)
{
    ZpReferenceMesh* reference = addReference("ref");
    // A centre off the origin and a scale other than 1 make a missing translation or scaling
    // visible.
    reference->bbCentre = Vec3(1.f, -2.f, 0.5f);
    reference->unitScale = 0.25f;
    for (const ViewSetup& setup : kSetups) {
        SCOPED_TRACE(std::string(setup.camera) + (setup.central ? " central" : "") + (setup.pivotAtCentral ? " pivot at central" : ""));
        useCamera(setup.camera);
        ZpCamera* camera = scene->activeCamera;
        // Values that are non-zero on each setting used, so that a ray calculation ignoring one of
        // them would miss its pixel.
        camera->setRotationX(30.f);
        camera->setRotationY(-40.f);
        camera->setPanX(0.1f);
        camera->setPanY(-0.05f);
        camera->setZoom(-3.f);
        camera->setPivot(Vec3(0.3f, 0.2f, -0.4f));
        scene->centralObject = setup.central ? reference : nullptr;
        scene->pivotAtCentralObject = setup.pivotAtCentral;

        Vec3 firstOrigin;
        Vec3 firstDirection;
        for (size_t k = 0; k < std::size(kPixels); ++k) {
            const QPoint pixel = kPixels[k];
            Vec3 origin;
            Vec3 direction;
            scene->calcViewRay(pixel.x(), pixel.y(), origin, direction);
            // The distances along the ray below are true lengths only if the direction has length
            // one.
            EXPECT_NEAR(len(direction), 1.f, 1e-5f);
            // Points along the ray land on the pixel (GL rows count up), further away the further along.
            float lastDepth = -1.f;
            for (float distanceAlong : {0.5f, 2.f, 6.f}) {
                const QVector3D w = window(origin + direction * distanceAlong);
                EXPECT_NEAR(w.x(), pixel.x(), 0.05f);
                // The reference has y up, the pixel has y down: row 151 is expected at 200 - 151 =
                // 49.
                EXPECT_NEAR(w.y(), kHeight - pixel.y(), 0.05f);
                // Depth must grow along the ray, which fails if the direction points backwards.
                // The start value -1 lies below the whole depth range of 0 to 1.
                EXPECT_GT(w.z(), lastDepth);
                lastDepth = w.z();
            }
            // The first pixel's ray is kept as the one the later rays are compared with.
            if (k == 0) {
                firstOrigin = origin;
                firstDirection = direction;
            } else if (camera->isOrtho()) {
                // Parallel rays from the view plane.
                EXPECT_NEAR(distance(direction, firstDirection), 0.f, 1e-5f);
            } else {
                // Every ray leaves the eye.
                EXPECT_NEAR(distance(origin, firstOrigin), 0.f, 1e-4f);
            }
        }
        if (camera->isOrtho()) {
            // The view plane is the near plane: the origin projects at depth 0.
            EXPECT_NEAR(window(firstOrigin).z(), 0.f, 1e-4f);
        }
    }
}

TEST_F(SceneViewMathTest, SubPixelViewRaysRunThroughTheirPointBetweenPixels)
{
    for (const ViewSetup& setup : kSetups) {
        SCOPED_TRACE(setup.camera);
        useCamera(setup.camera);
        scene->activeCamera->setRotationY(25.f);
        scene->centralObject = nullptr;
        scene->pivotAtCentralObject = setup.pivotAtCentral;
        // Fractional points on purpose: if the coordinates were cut to whole pixels, 10.25 would
        // come out as 10, well outside the tolerance of 0.02.
        for (const QPointF point : {QPointF(10.25, 20.5), QPointF(300.75, 180.4), QPointF(160.5, 99.5)}) {
            Vec3 origin;
            Vec3 direction;
            scene->calcSubPixelViewRay(point.x(), point.y(), origin, direction);
            EXPECT_NEAR(len(direction), 1.f, 1e-5f);
            const QVector3D w = window(origin + direction * 2.f);
            EXPECT_NEAR(w.x(), point.x(), 0.02);
            EXPECT_NEAR(w.y(), kHeight - point.y(), 0.02);
        }
    }
}

TEST_F(SceneViewMathTest, ViewRayRecordsDrawFreshRandomValues)
{
    useCamera("perspective");
    const ZpRay a = scene->calcViewRay(10, 20);
    const ZpRay b = scene->calcViewRay(10, 20);
    // The record starts without limits in both directions; the sign is tested as well, because
    // isinf alone accepts either infinity.
    EXPECT_TRUE(std::isinf(a.tMin) && a.tMin < 0.f);
    EXPECT_TRUE(std::isinf(a.tMax) && a.tMax > 0.f);
    EXPECT_EQ(a.origin, b.origin);
    EXPECT_EQ(a.direction, b.direction);
    // Two rays through one pixel share origin and direction but not their random values. One
    // differing component out of three is enough, so a chance match in a single one does no harm.
    bool differs = false;
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(a.random[i], 0.f);
        EXPECT_LT(a.random[i], 1.f);
        differs = differs || a.random[i] != b.random[i];
    }
    EXPECT_TRUE(differs);
}

TEST_F(SceneViewMathTest, ProjectionLandsOnThePixelAndClampingKeepsEveryRowInsideTheWindow)
{
    for (const ViewSetup& setup : kSetups) {
        SCOPED_TRACE(setup.camera);
        useCamera(setup.camera);
        scene->pivotAtCentralObject = setup.pivotAtCentral;
        for (const QPoint& pixel : kPixels) {
            Vec3 origin;
            Vec3 direction;
            scene->calcViewRay(pixel.x(), pixel.y(), origin, direction);
            // The result has y down like the pixel, so it is compared with pixel.y() directly.
            // This makes the call the inverse of calcViewRay.
            const Vec3 p = scene->projectOnScreen(origin + direction * 3.f, false, false);
            EXPECT_NEAR(p.x, pixel.x(), 0.05f);
            EXPECT_NEAR(p.y, pixel.y(), 0.05f);
            EXPECT_GT(p.z, 0.f);
            EXPECT_LT(p.z, 1.f);
        }
        // Far off to every side: clamped onto the border pixels, never one row or column beyond them.
        const Vec3 centreOrigin = scene->calcViewRay(kWidth / 2, kHeight / 2).origin;
        const Vec3 centreDirection = scene->calcViewRay(kWidth / 2, kHeight / 2).direction;
        // A point in front of the camera, so that moving it sideways leaves the view through the
        // border and not through the eye.
        const Vec3 ahead = centreOrigin + centreDirection * 3.f;
        Vec3 position;
        Vec3 up;
        scene->getCameraPosAndUp(position, up);
        // Right and upward are built from the central ray and the camera's up vector, so the four
        // offsets follow the screen axes in whichever view is active.
        const Vec3 right = normalize(cross(centreDirection, up));
        const Vec3 upward = normalize(cross(right, centreDirection));
        struct Side
        {
            Vec3 offset;
            float x;
            float y;
        };
        // A value of -1 marks an axis that is not compared. Going down must end at row 199 and
        // going right at column 319, since 200 and 320 would already lie outside.
        const Side sides[] = {{upward * -500.f, -1.f, kHeight - 1.f},
                              {upward * 500.f, -1.f, 0.f},
                              {right * 500.f, kWidth - 1.f, -1.f},
                              {right * -500.f, 0.f, -1.f}};
        for (const Side& side : sides) {
            const Vec3 clamped = scene->projectOnScreen(ahead + side.offset, false, true);
            EXPECT_GE(clamped.x, 0.f);
            EXPECT_LE(clamped.x, kWidth - 1.f);
            EXPECT_GE(clamped.y, 0.f);
            EXPECT_LE(clamped.y, kHeight - 1.f);
            if (side.x >= 0.f)
                EXPECT_FLOAT_EQ(clamped.x, side.x);
            if (side.y >= 0.f)
                EXPECT_FLOAT_EQ(clamped.y, side.y);
        }
    }
}

TEST_F(SceneViewMathTest, PointsOutsideTheDepthRangeGetDepthMinusOne)
{
    useCamera("perspective");
    const ZpRay ray = scene->calcViewRay(kWidth / 2, kHeight / 2);
    // One point lies behind the ray's origin, the other far beyond the visible depth. Clamping
    // applies to the position, while z reports -1 for both.
    EXPECT_EQ(scene->projectOnScreen(ray.origin - ray.direction * 2.f, false, true).z, -1.f);
    EXPECT_EQ(scene->projectOnScreen(ray.origin + ray.direction * 1000.f, false, true).z, -1.f);
}

TEST_F(SceneViewMathTest, ScreenDistanceMeasuresBetweenClampedPositions)
{
    useCamera("front");
    const ZpRay a = scene->calcViewRay(10, 100);
    const ZpRay b = scene->calcViewRay(70, 20);
    // The pixels are 60 columns and 80 rows apart, which makes a distance of sqrt(3600 + 6400) =
    // 100.
    EXPECT_NEAR(scene->screenDistance(a.origin + a.direction, b.origin + b.direction, false), 100.f, 0.05f);
    const ZpRay c = scene->calcViewRay(0, 100);
    // In an orthographic view neighbouring rays start side by side, so the difference of two
    // origins gives the direction to the right. Going 100 units against it leaves the window, the
    // position is clamped to column 0, and the distance to column 10 is 10.
    const Vec3 farLeft = c.origin - normalize(scene->calcViewRay(1, 100).origin - c.origin) * 100.f;
    EXPECT_NEAR(scene->screenDistance(farLeft + c.direction, a.origin + a.direction, false), 10.f, 0.05f);
}

TEST_F(SceneViewMathTest, AnUnknownCameraNameKeepsTheActiveCamera)
{
    ZpCamera* before = scene->activeCamera;
    // Reads off the lines of the set-up, so that exactly one line is expected from the failed
    // selection.
    newLogLines();
    scene->setActiveCamera("nowhere");
    EXPECT_EQ(scene->activeCamera, before);
    const QStringList lines = newLogLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.front().contains("Select camera \"nowhere\"")) << lines.front().toStdString();
    scene->setActiveCamera("top");
    EXPECT_EQ(scene->activeCamera->objectName(), "top");
    EXPECT_EQ(newLogLines().filter("Done").size(), 1);
}

TEST_F(SceneViewMathTest, ViewPlanesContainBothViewRays)
{
    for (const char* name : {"perspective", "front", "right"}) {
        SCOPED_TRACE(name);
        useCamera(name);
        Vec3 point;
        Vec3 normal;
        // y up, as invertY gives it.
        scene->calcViewPlane(40, kHeight - 30, 250, kHeight - 170, point, normal);
        EXPECT_NEAR(len(normal), 1.f, 1e-5f);
        for (const QPoint& pixel : {QPoint(40, 30), QPoint(250, 170)}) {
            const ZpRay ray = scene->calcViewRay(pixel.x(), pixel.y());
            // A ray lies in the plane when its start has no distance from the plane and its
            // direction has no part along the normal, so both are tested.
            EXPECT_NEAR(dot(ray.origin - point, normal), 0.f, 1e-4f);
            EXPECT_NEAR(dot(ray.direction, normal), 0.f, 1e-4f);
        }
    }
    // The same point twice spans no plane in a perspective view.
    useCamera("perspective");
    Vec3 point;
    // Starts as a non-zero vector, so the zero normal below must have been written by the call.
    Vec3 normal(1.f, 1.f, 1.f);
    scene->calcViewPlane(50, 50, 50, 50, point, normal);
    EXPECT_EQ(normal, Vec3());
}

TEST_F(SceneViewMathTest, TheViewRayMeetsACameraPlaneWhereTheCursorPoints)
{
    useCamera("perspective");
    const ZpRay ray = scene->calcViewRay(200, 60);
    // The plane is laid through a point known to be on the ray, which makes that point the
    // expected hit.
    const Vec3 planePoint = ray.origin + ray.direction * 2.5f;
    Vec3 out;
    ASSERT_TRUE(scene->projectVecOnCamPlane(QPoint(200, 60), Vec3(0.f, 1.f, 0.f), planePoint, out));
    EXPECT_NEAR(out.y, planePoint.y, 1e-4f);
    EXPECT_NEAR(distance(out, planePoint), 0.f, 1e-3f);
    // A plane the ray runs along is not met; the output stays as it was.
    useCamera("front");
    const Vec3 direction = scene->calcViewRay(100, 100).direction;
    // The cross product is perpendicular to the ray, so a plane with this normal runs along the
    // ray and there is no single point to return.
    const Vec3 sideways = normalize(cross(direction, Vec3(0.f, 1.f, 0.f)));
    Vec3 untouched(7.f, 7.f, 7.f);
    EXPECT_FALSE(scene->projectVecOnCamPlane(QPoint(100, 100), sideways, Vec3(), untouched));
    EXPECT_EQ(untouched, Vec3(7.f, 7.f, 7.f));
}

TEST_F(SceneViewMathTest, WithoutACameraTheRayIsLeftAlone)
{
    scene->activeCamera = nullptr;
    // Recognisable values in both outputs, so that a write by the call would show even if it only
    // set them to zero.
    Vec3 origin(1.f, 2.f, 3.f);
    Vec3 direction(4.f, 5.f, 6.f);
    scene->calcViewRay(5, 5, origin, direction);
    EXPECT_EQ(origin, Vec3(1.f, 2.f, 3.f));
    EXPECT_EQ(direction, Vec3(4.f, 5.f, 6.f));
    newLogLines();
    Vec3 point;
    Vec3 normal;
    scene->calcViewPlane(1, 2, 3, 4, point, normal);
    // Unlike the ray, the view plane reports the missing camera in the log.
    EXPECT_TRUE(newLogLines().join("\n").contains("No active camera to get view plane!"));
}
