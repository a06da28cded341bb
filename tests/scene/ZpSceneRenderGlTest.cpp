// A whole frame on a real display: the background gradient (or plain colour) under the scene, the world
// transform and its inverse cancelling out for every camera kind, and frames and hovers that write no mesh record.
#include "ZpSceneFixture.h"

#include "app/ZpInterface.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpCamera.h"
#include "scene/ZpExtensionManager.h"
#include "scene/ZpScene.h"
#include "scene/ZpViewport.h"
#include "framework/ZpTool.h"

#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_0>
#include <QProgressBar>
#include <QTest>

#include <cmath>

#include <gtest/gtest.h>

namespace {

class SceneRenderGlTest : public ZpSceneTest
{
protected:
    void SetUp() override
    {
        ZpSceneTest::SetUp();
        window->resize(900, 700);
        window->show();
        // Bounded wait for the window system; only a broken display runs into it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return folder->read("zephran_log.txt").contains("Zephran ready"); }, 20000));
        viewport = window->viewport;
        ASSERT_TRUE(QTest::qWaitFor([&] { return viewport->surfaceHeight > 50; }, 20000));
    }
    static int difference(QRgb pixel, const QColor& colour)
    {
        return std::abs(qRed(pixel) - colour.red()) + std::abs(qGreen(pixel) - colour.green())
               + std::abs(qBlue(pixel) - colour.blue());
    }
    // An OBJ text of a unit sphere of rings x segments, its cells written as quads or as two triangles.
    static QByteArray sphereObj(int rings, int segments, bool quads)
    {
        QByteArray obj;
        for (int i = 0; i <= rings; ++i)
            for (int j = 0; j < segments; ++j) {
                const double theta = M_PI * i / rings, phi = 2 * M_PI * j / segments;
                obj += "v " + QByteArray::number(std::sin(theta) * std::cos(phi)) + " "
                       + QByteArray::number(std::cos(theta)) + " "
                       + QByteArray::number(std::sin(theta) * std::sin(phi)) + "\n";
            }
        for (int i = 0; i < rings; ++i)
            for (int j = 0; j < segments; ++j) {
                const int a = 1 + i * segments + j, b = 1 + i * segments + (j + 1) % segments;
                const QByteArray na = QByteArray::number(a), nb = QByteArray::number(b);
                const QByteArray nbs = QByteArray::number(b + segments), nas = QByteArray::number(a + segments);
                if (quads)
                    obj += "f " + na + " " + nb + " " + nbs + " " + nas + "\n";
                else
                    obj += "f " + na + " " + nb + " " + nbs + "\nf " + na + " " + nbs + " " + nas + "\n";
            }
        return obj;
    }

    ZpViewport* viewport = nullptr;
};

} // namespace

TEST_F(SceneRenderGlTest, AFrameShowsTheBackgroundColoursOfTheMode)
{
    const QColor light1(200, 40, 40), light2(40, 40, 200), dark1(10, 120, 10), dark2(90, 90, 0);
    scene->backgroundGradColor1 = light1;
    scene->backgroundGradColor2 = light2;
    scene->darkBackgroundGradColor1 = dark1;
    scene->darkBackgroundGradColor2 = dark2;
    for (ZpCamera* camera : scene->cameras)
        camera->setGridVisible(false);
    struct Case
    {
        bool dark;
        bool gradient;
        QColor bottom;
        QColor top;
    };
    const Case cases[] = {
        {false, true, light1, light2},
        {false, false, light1, light1},
        {true, true, dark1, dark2},
        {true, false, dark1, dark1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dark " << c.dark << " gradient " << c.gradient);
        scene->darkMode = c.dark;
        scene->gradientMode = c.gradient;
        const QImage frame = viewport->grabFramebuffer();
        ASSERT_GT(frame.height(), 50);
        const int h = frame.height();
        // The left edge: away from the axes in the bottom right corner.
        EXPECT_LE(difference(frame.pixel(3, h - 1), c.bottom), 12);
        EXPECT_LE(difference(frame.pixel(3, 0), c.top), 12);
        const QColor middle((c.bottom.red() + c.top.red()) / 2, (c.bottom.green() + c.top.green()) / 2,
                            (c.bottom.blue() + c.top.blue()) / 2);
        EXPECT_LE(difference(frame.pixel(3, h / 2), middle), 12);
    }
    // The grid shows over the background once it is back.
    scene->darkMode = false;
    scene->gradientMode = false;
    scene->activeCamera->setGridVisible(true);
    const QImage withGrid = viewport->grabFramebuffer();
    int differing = 0;
    for (int y = withGrid.height() / 2; y < withGrid.height(); y += 3)
        for (int x = 0; x < withGrid.width() - 80; x += 3)
            differing += difference(withGrid.pixel(x, y), light1) > 12;
    EXPECT_GT(differing, 100);
}

TEST_F(SceneRenderGlTest, CancellingTheViewTransformUndoesItForEveryCamera)
{
    ZpReferenceMesh* reference = addReference("ref");
    reference->bbCentre = Vec3(1.f, 2.f, 3.f);
    reference->unitScale = 2.5f;
    viewport->makeCurrent();
    auto* gl = QOpenGLContext::currentContext()->versionFunctions<QOpenGLFunctions_2_0>();
    ASSERT_NE(gl, nullptr);
    for (const char* name : {"perspective", "front", "top"}) {
        for (bool central : {false, true}) {
            for (bool pivotAtCentral : {false, true}) {
                SCOPED_TRACE(testing::Message() << name << " central " << central << " pivot at central "
                                                << pivotAtCentral);
                scene->setActiveCamera(name);
                scene->activeCamera->setPivot(Vec3(-0.5f, 0.25f, 4.f));
                scene->centralObject = central ? reference : nullptr;
                scene->pivotAtCentralObject = pivotAtCentral;
                gl->glMatrixMode(GL_MODELVIEW);
                gl->glLoadIdentity();
                scene->applyViewTransform();
                GLfloat applied[16];
                gl->glGetFloatv(GL_MODELVIEW_MATRIX, applied);
                EXPECT_TRUE(qFuzzyCompare(QMatrix4x4(applied).transposed(), scene->viewTransform()));
                scene->cancelViewTransform();
                GLfloat m[16];
                gl->glGetFloatv(GL_MODELVIEW_MATRIX, m);
                for (int i = 0; i < 16; ++i)
                    EXPECT_NEAR(m[i], i % 5 == 0 ? 1.f : 0.f, 1e-5f) << i;
            }
        }
    }
    scene->centralObject = nullptr;
    viewport->doneCurrent();
}

TEST_F(SceneRenderGlTest, RetopologyFacesLyingOnTheReferenceShowInFrontOfIt)
{
    // A flat square reference and a quad of the editable mesh lying exactly in its plane, seen from the top.
    folder->write("plane.obj", "v -1 0 -1\nv 1 0 -1\nv 1 0 1\nv -1 0 1\nf 1 3 2\nf 1 4 3\n");
    ASSERT_TRUE(scene->loadReferenceMesh(folder->filePath("plane.obj")));
    ASSERT_FALSE(scene->referenceMeshes.empty());
    ZpReferenceMesh* reference = scene->referenceMeshes.back();
    ZpMesh* mesh = addMesh(reference, "quad");
    for (const Vec3& p : {Vec3(-0.5f, 0.f, -0.5f), Vec3(0.5f, 0.f, -0.5f), Vec3(0.5f, 0.f, 0.5f), Vec3(-0.5f, 0.f, 0.5f)})
        mesh->addVertex(p, Vec3(0.f, 1.f, 0.f), false);
    for (int i = 0; i < 4; ++i)
        mesh->addEdge(i, (i + 1) % 4, true, false);
    mesh->updateFaces(false);
    mesh->generateRenderData();
    ASSERT_EQ(mesh->faces.size(), 1u);
    for (ZpCamera* camera : scene->cameras)
        camera->setGridVisible(false);
    scene->setActiveCamera("top");
    scene->setCentralObject(reference);
    scene->wireframeMesh = true;
    scene->alphaRender = false;
    mesh->selected = true;

    const auto centre = [&] {
        const QImage frame = viewport->grabFramebuffer();
        EXPECT_GT(frame.height(), 50);
        return frame.pixel(frame.width() / 2, frame.height() / 2);
    };
    mesh->visible = false;
    const QRgb surface = centre();
    mesh->visible = true;
    const QRgb face = centre();
    // The face's own colour, not the reference's grey, shows where both lie in one plane.
    EXPECT_GT(difference(face, QColor(surface)), 60)
        << QColor(face).name().toStdString() << " over " << QColor(surface).name().toStdString();
}

TEST_F(SceneRenderGlTest, AQuadOnASphereShowsItsEdgesAndFaceOverTheSurfaceWithoutSeeThrough)
{
    // A unit sphere and one quad whose corners lie on it: the flat quad and its straight edges sink under the
    // curved surface (by 0.005 at the edges' middles, 0.01 at the centre; the view is about 1.2 high).
    const QByteArray obj = sphereObj(48, 96, false);
    folder->write("sphere.obj", obj);
    ASSERT_TRUE(scene->loadReferenceMesh(folder->filePath("sphere.obj")));
    ZpReferenceMesh* reference = scene->referenceMeshes.back();
    ZpMesh* mesh = addMesh(reference, "quad");
    for (ZpCamera* camera : scene->cameras)
        camera->setGridVisible(false);
    scene->setCentralObject(reference);
    scene->wireframeMesh = true;
    scene->alphaRender = false;
    scene->seeThrough = false;
    scene->meshColor = QColor(0, 0, 255);
    mesh->selected = true;
    mesh->edgeColor = QColor(0, 255, 0);
    mesh->edgeOpacity = 1.f;
    mesh->edgeWidth = 3.f;

    mesh->borderEdgeColor = mesh->edgeColor;
    mesh->borderEdgeWidth = mesh->edgeWidth;
    // Pixels of the edges (green) and of the shaded face (blue over the other two).
    const auto count = [&](bool edges) {
        const QImage frame = viewport->grabFramebuffer();
        int n = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x) {
                const QRgb p = frame.pixel(x, y);
                n += edges ? qGreen(p) > qRed(p) + 60 && qGreen(p) > qBlue(p) + 60
                           : qBlue(p) > qRed(p) + 40 && qBlue(p) > qGreen(p) + 20;
            }
        return n;
    };
    for (const char* camera : {"front", "perspective"}) {
        SCOPED_TRACE(camera);
        scene->setActiveCamera(camera);
        scene->activeCamera->frameAll(reference);
        // The quad faces the viewer where the view's central ray meets the sphere.
        ZpRay ray = scene->calcViewRay(viewport->surfaceWidth / 2, viewport->surfaceHeight / 2);
        const Vec3 d = normalize(ray.direction);
        const float b = dot(ray.origin, d);
        const float disc = b * b - (dot(ray.origin, ray.origin) - 1.f);
        ASSERT_GT(disc, 0.f);
        const Vec3 hit = ray.origin + d * (-b - std::sqrt(disc));
        const Vec3 u = normalize(cross(hit, std::fabs(hit.y) < 0.9f ? Vec3(0, 1, 0) : Vec3(1, 0, 0)));
        const Vec3 v = cross(hit, u);
        mesh->clear();
        for (const Vec3& corner : {hit - u * 0.1f - v * 0.1f, hit + u * 0.1f - v * 0.1f,
                                   hit + u * 0.1f + v * 0.1f, hit - u * 0.1f + v * 0.1f})
            mesh->addVertex(normalize(corner), normalize(corner), false);
        for (int i = 0; i < 4; ++i)
            mesh->addEdge(i, (i + 1) % 4, true, false);
        mesh->updateFaces(false);
        mesh->generateRenderData();
        ASSERT_EQ(mesh->faces.size(), 1u);

        // What shows through the reference is what must show over it.
        scene->seeThrough = true;
        const int edgesAlone = count(true);
        const int faceAlone = count(false);
        scene->seeThrough = false;
        const int edgesOver = count(true);
        const int faceOver = count(false);
        ASSERT_GT(edgesAlone, 60);
        ASSERT_GT(faceAlone, 150);
        EXPECT_GT(edgesOver, edgesAlone * 9 / 10) << edgesOver << " of " << edgesAlone;
        EXPECT_GT(faceOver, faceAlone * 9 / 10) << faceOver << " of " << faceAlone;
    }
}

// One large quad over a convex bump of a flat scan, its corners on the flat part: its middle lies the bump's
// height under the surface. Seen from the front, the quad's middle shows the face while the bump stays within an
// eighth of the quad's diagonal (the pull a face's size gives it), and the scan where the bump rises far above.
TEST_F(SceneRenderGlTest, ALargeQuadOverAConvexBumpShowsOverItWithinItsSizesTolerance)
{
    for (ZpCamera* camera : scene->cameras)
        camera->setGridVisible(false);
    scene->wireframeMesh = true;
    scene->alphaRender = false;
    scene->seeThrough = false;
    scene->meshColor = QColor(0, 0, 255);
    struct Case
    {
        float height;  // of the bump, under the quad's middle; the quad's diagonal is 1.41, an eighth 0.18
        bool faceShows;
    };
    const Case cases[] = {{0.15f, true}, {0.6f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        scene->newScene(true);
        // A 2 x 2 grid in z = 0 facing +z with a cosine bump of radius 0.4 at the centre.
        QByteArray obj;
        const int n = 80;
        for (int y = 0; y <= n; ++y)
            for (int x = 0; x <= n; ++x) {
                const double px = -1.0 + 2.0 * x / n, py = -1.0 + 2.0 * y / n;
                const double r = std::hypot(px, py) / 0.4;
                const double z = r < 1.0 ? c.height * 0.5 * (1.0 + std::cos(M_PI * r)) : 0.0;
                obj += "v " + QByteArray::number(px) + " " + QByteArray::number(py) + " " + QByteArray::number(z) + "\n";
            }
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const int a = y * (n + 1) + x + 1;
                obj += "f " + QByteArray::number(a) + " " + QByteArray::number(a + 1) + " " + QByteArray::number(a + n + 2)
                       + "\nf " + QByteArray::number(a) + " " + QByteArray::number(a + n + 2) + " "
                       + QByteArray::number(a + n + 1) + "\n";
            }
        folder->write("bump.obj", obj);
        ASSERT_TRUE(scene->loadReferenceMesh(folder->filePath("bump.obj")));
        ZpReferenceMesh* reference = scene->referenceMeshes.back();
        ZpMesh* mesh = addMesh(reference, "quad");
        mesh->selected = true;
        for (const Vec3& p : {Vec3(-0.5f, -0.5f, 0.f), Vec3(0.5f, -0.5f, 0.f), Vec3(0.5f, 0.5f, 0.f), Vec3(-0.5f, 0.5f, 0.f)})
            mesh->addVertex(p, Vec3(0.f, 0.f, 1.f), false);
        for (int i = 0; i < 4; ++i)
            mesh->addEdge(i, (i + 1) % 4, true, false);
        mesh->updateFaces(false);
        mesh->generateRenderData();
        ASSERT_EQ(mesh->faces.size(), 1u);
        scene->setCentralObject(reference);
        for (const char* camera : {"front", "perspective"}) {
            SCOPED_TRACE(camera);
            scene->setActiveCamera(camera);
            if (std::string(camera) == "perspective") {
                scene->activeCamera->setRotationX(0.f);
                scene->activeCamera->setRotationY(0.f);
            }
            scene->activeCamera->frameAll(reference);
            const QPoint middle = [&] {
                const Vec3 w = scene->projectToWindow(Vec3(0.f, 0.f, 0.f), false);
                return QPoint(int(w.x), int(w.y));
            }();
            const QImage frame = viewport->grabFramebuffer();
            ASSERT_TRUE(frame.rect().contains(middle));
            // A 5 x 5 block about the quad's middle: blue where the face shows, grey where the scan does.
            int blue = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const QRgb p = frame.pixel(middle + QPoint(dx, dy));
                    blue += qBlue(p) > qRed(p) + 40 && qBlue(p) > qGreen(p) + 20;
                }
            if (c.faceShows)
                EXPECT_EQ(blue, 25);
            else
                EXPECT_EQ(blue, 0);
        }
    }
}

// With the symmetry panel open the plane is drawn over the mesh, translucent: from an angled view the half of
// the mesh behind the plane is drawn as well as the half in front of it.
TEST_F(SceneRenderGlTest, TheMeshIsDrawnWholeWhileTheSymmetryPanelIsOpen)
{
    folder->write("sphere.obj", sphereObj(24, 48, false));
    ASSERT_TRUE(scene->loadReferenceMesh(folder->filePath("sphere.obj")));
    ZpReferenceMesh* reference = scene->referenceMeshes.back();
    ZpMesh* mesh = addMesh(reference, "shell");
    // Quads on the sphere between its rings, poles left out.
    const int rings = 12, segments = 24;
    for (int i = 1; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const double theta = M_PI * i / rings, phi = 2 * M_PI * j / segments;
            const Vec3 p(float(std::sin(theta) * std::cos(phi)), float(std::cos(theta)), float(std::sin(theta) * std::sin(phi)));
            mesh->addVertex(p, p, false);
        }
    for (int i = 0; i + 1 < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const int a = i * segments + j, b = i * segments + (j + 1) % segments;
            mesh->addEdge(a, b, true, false);
            if (i + 2 < rings)
                mesh->addEdge(a, a + segments, true, false);
        }
    mesh->updateFaces(false);
    mesh->generateRenderData();
    ASSERT_GT(mesh->faces.size(), 100u);
    for (ZpCamera* camera : scene->cameras)
        camera->setGridVisible(false);
    scene->setCentralObject(reference);
    scene->wireframeMesh = true;
    scene->alphaRender = false;
    scene->seeThrough = false;
    scene->meshColor = QColor(0, 0, 255);
    mesh->selected = true;
    scene->setActiveCamera("perspective");
    scene->activeCamera->setRotationX(20.f);
    scene->activeCamera->setRotationY(40.f);
    scene->activeCamera->frameAll(reference);
    scene->resetSymmetryPlanes();
    const auto faces = [&] {
        const QImage frame = viewport->grabFramebuffer();
        int n = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x) {
                const QRgb p = frame.pixel(x, y);
                n += qBlue(p) > qRed(p) + 40 && qBlue(p) > qGreen(p) + 20;
            }
        return n;
    };
    scene->symmetryViewShown = false;
    const int closed = faces();
    scene->symmetryViewShown = true;
    const int open = faces();
    scene->symmetryViewShown = false;
    ASSERT_GT(closed, 2000);
    // Tinted by the plane where it lies in front, never hidden by it.
    EXPECT_GT(open, closed * 19 / 20) << open << " of " << closed;
}

// Drawing and hovering read the mesh and write none of its records: a frame that marked them written would make
// the next undo step compare, and the render lists and the statistics read again, every record of a large
// mesh. Each tool is active in turn (its own drawing and hover over the mesh), with normals and index labels
// shown; once a tool has drawn and hovered, the same frames and hovers again must leave every chunk unwritten.
TEST_F(SceneRenderGlTest, FramesAndHoversWriteNoRecordOfTheMeshWhateverTheTool)
{
    folder->write("plane.obj", "v -2 0 -2\nv 2 0 -2\nv 2 0 2\nv -2 0 2\nf 1 3 2\nf 1 4 3\n");
    ASSERT_TRUE(scene->loadReferenceMesh(folder->filePath("plane.obj")));
    ZpReferenceMesh* reference = scene->referenceMeshes.back();
    ZpMesh* mesh = addMesh(reference, "grid");
    constexpr int n = 6;
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x)
            mesh->addVertex(Vec3(float(x) / n - 0.5f, 0.f, float(z) / n - 0.5f), Vec3(0.f, 1.f, 0.f), false);
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x < n; ++x) {
            mesh->addEdge(z * (n + 1) + x, z * (n + 1) + x + 1, true, false);
            mesh->addEdge(x * (n + 1) + z, (x + 1) * (n + 1) + z, true, false);
        }
    mesh->updateFaces(false);
    ASSERT_EQ(mesh->faces.size(), size_t(n * n));
    mesh->addTexCoord(0.5f, 0.5f);
    for (size_t v = 0; v < mesh->vertices.size(); v += 3)
        mesh->vertices[v].selected = 1;
    mesh->faces[4].selected = 1;
    mesh->generateRenderData();
    scene->setActiveCamera("top");
    scene->setCentralObject(reference);
    scene->selectObject(mesh);
    scene->wireframeMesh = true;
    mesh->setBool(QStringLiteral("mesh_showNormals"), true);
    mesh->setBool(QStringLiteral("mesh_showVertexIndices"), false);

    // Hovering over the mesh, then a frame with what the hover found highlighted.
    const auto hoverAndDraw = [&] {
        for (const QPoint& at : {QPoint(viewport->width() / 2, viewport->height() / 2),
                                 QPoint(viewport->width() / 2 + 7, viewport->height() / 2 + 5)})
            QTest::mouseMove(viewport, at);
        viewport->grabFramebuffer();
    };
    const auto stampsNow = [mesh](uint64_t* stamps) {
        stamps[0] = mesh->vertices.nextWriteStamp();
        stamps[1] = mesh->edges.nextWriteStamp();
        stamps[2] = mesh->faces.nextWriteStamp();
        stamps[3] = mesh->texCoords.nextWriteStamp();
    };
    // The bridge tool marks the two border vertices its hover finds (the marks are the tools' scratch).
    const auto expectUnwritten = [mesh](const uint64_t* stamps, bool vertices) {
        if (vertices)
            EXPECT_TRUE(mesh->vertices.unwrittenSince(stamps[0]));
        EXPECT_TRUE(mesh->edges.unwrittenSince(stamps[1]));
        EXPECT_TRUE(mesh->faces.unwrittenSince(stamps[2]));
        EXPECT_TRUE(mesh->texCoords.unwrittenSince(stamps[3]));
    };
    int drawn = 0;
    for (ZpTool* tool : scene->extensionManager->tools) {
        if (!scene->extensionManager->selectTool(tool->name))
            continue;
        SCOPED_TRACE(tool->name.toStdString());
        viewport->grabFramebuffer();
        hoverAndDraw();
        uint64_t stamps[4];
        stampsNow(stamps);
        viewport->grabFramebuffer();
        expectUnwritten(stamps, true);
        stampsNow(stamps);
        hoverAndDraw();
        expectUnwritten(stamps, tool->name != QLatin1String("Bridge"));
        ++drawn;
    }
    EXPECT_GE(drawn, 2);
}

// A reload whose file turned bad, or that Escape stops, leaves the reference drawn exactly as before: its
// batches are the ones the view drew, not an emptied reference.
TEST_F(SceneRenderGlTest, AFailedOrStoppedReloadDrawsTheSameFrame)
{
    const QByteArray obj = sphereObj(12, 24, true);
    folder->write("ball.obj", obj);
    ZpReferenceMesh* reference = scene->loadReferenceMesh(folder->filePath("ball.obj"));
    ASSERT_NE(reference, nullptr);
    scene->setCentralObject(reference);
    scene->activeCamera->frameAll(reference);
    const QImage before = viewport->grabFramebuffer();
    const QColor background = before.pixelColor(2, before.height() / 2);
    // The ball covers the middle of the view.
    ASSERT_GT(difference(before.pixel(before.width() / 2, before.height() / 2), background), 30);

    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "broken file");
        folder->write("ball.obj", escape ? obj : QByteArray("v 0 0 0\nf 1 2 9\n"));
        bool pressed = false;
        const QMetaObject::Connection connection = QObject::connect(
            interface->progressBar, &QProgressBar::valueChanged, interface,
            [&](int value) {
                if (escape && !pressed && value >= 30) {
                    pressed = true;
                    interface->setAbort();
                }
            },
            Qt::QueuedConnection);
        EXPECT_FALSE(scene->reloadReferenceMesh(reference));
        QObject::disconnect(connection);
        EXPECT_EQ(pressed, escape);
        EXPECT_TRUE(viewport->grabFramebuffer() == before);
    }
}
