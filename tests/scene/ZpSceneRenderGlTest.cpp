// A whole frame on a real display: the background gradient (or plain colour) under the scene, and the
// world transform and its inverse cancelling out for every camera kind.
#include "ZpSceneFixture.h"

#include "app/ZpInterface.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpCamera.h"
#include "scene/ZpScene.h"
#include "scene/ZpViewport.h"

#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_0>
#include <QTest>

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
