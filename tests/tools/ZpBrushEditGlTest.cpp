// The brush overlays on a real OpenGL 2.0 context: the outline of the brush tool and of the mask tool red while the
// brush lies on the reference and grey off it, nothing under an open pie menu, and the brush tool's gathered
// vertices as red points.
#include "ZpToolGlFixture.h"

#include "app/ZpInterface.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "tools/brushedit/ZpBrushEdit.h"

#include <QImage>
#include <QMatrix4x4>

#include <gtest/gtest.h>

namespace {

class BrushOverlayGlTest : public ZpToolGlTest
{
protected:
    void SetUp() override
    {
        ZpToolGlTest::SetUp();
        ASSERT_NE(addPlane(), nullptr);
        addMesh(reference);
        mesh->addVertex(Vec3(0.f, 0.f, 0.f), Vec3(0, 0, 1), false);
        mesh->generateRenderData();
        scene->symmetry = false;
        startGl();
    }

    // Pass 5 in the scene's view, pass 6 in window pixels with y up, as the viewport sets them.
    QImage render(ZpTool* tool, int pass)
    {
        f->glViewport(0, 0, kViewWidth, kViewHeight);
        f->glClearColor(0.f, 0.f, 0.f, 1.f);
        f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        f->glMatrixMode(GL_PROJECTION);
        f->glLoadIdentity();
        f->glMatrixMode(GL_MODELVIEW);
        f->glLoadIdentity();
        if (pass == 5) {
            QMatrix4x4 projection, modelView;
            EXPECT_TRUE(scene->getViewMatrices(projection, modelView));
            f->glMatrixMode(GL_PROJECTION);
            f->glLoadMatrixf(projection.constData());
            f->glMatrixMode(GL_MODELVIEW);
            f->glLoadMatrixf(modelView.constData());
        } else {
            f->glMatrixMode(GL_PROJECTION);
            f->glOrtho(0, kViewWidth, 0, kViewHeight, -1, 1);
            f->glMatrixMode(GL_MODELVIEW);
        }
        f->glPushAttrib(GL_ALL_ATTRIB_BITS);
        tool->onRender(pass);
        f->glPopAttrib();
        EXPECT_EQ(f->glGetError(), GLenum(GL_NO_ERROR));
        return framebuffer->toImage().convertToFormat(QImage::Format_RGB32);
    }

    // The brightest pixel around a window point (y from the top).
    static QColor brightestAround(const QImage& image, const QPoint& p)
    {
        QColor best(Qt::black);
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const QColor c(image.pixel(p.x() + dx, p.y() + dy));
                if (c.value() > best.value())
                    best = c;
            }
        return best;
    }
};

} // namespace

TEST_F(BrushOverlayGlTest, OutlineIsRedOnTheReferenceAndGreyOffIt)
{
    struct Case
    {
        const char* tool;
        bool onMesh;
    };
    const Case cases[] = {{"BrushEdit", true}, {"ReferenceMask", false}};
    for (const Case& c : cases) {
        scene->selectObject(c.onMesh ? static_cast<ZpObject*>(mesh) : static_cast<ZpObject*>(reference));
        ZpTool* tool = selectTool(QString::fromLatin1(c.tool));
        ASSERT_NE(tool, nullptr) << c.tool;
        tool->setInt(tool->name.left(1).toLower() + tool->name.mid(1) + QStringLiteral("_brushSize"), 40);
        tool->setInt(tool->name.left(1).toLower() + tool->name.mid(1) + QStringLiteral("_brushFalloff"), 20);

        move(200, 150);
        const QImage on = render(tool, 6);
        const QColor red = brightestAround(on, QPoint(240, 150));
        EXPECT_GT(red.red(), 150) << c.tool;
        EXPECT_LT(red.green(), 60) << c.tool;
        // The falloff circle too.
        EXPECT_GT(brightestAround(on, QPoint(260, 150)).red(), 150) << c.tool;

        // Left of the plane the brush finds no reference.
        move(30, 150);
        const QColor grey = brightestAround(render(tool, 6), QPoint(70, 150));
        EXPECT_GT(grey.value(), 40) << c.tool;
        EXPECT_LT(grey.hsvSaturation(), 40) << c.tool;

        interface->pieMenuOpen = true;
        move(200, 150);
        EXPECT_EQ(brightestAround(render(tool, 6), QPoint(240, 150)).value(), 0) << c.tool;
        interface->pieMenuOpen = false;
    }
}

TEST_F(BrushOverlayGlTest, GatheredVerticesAreDrawnRed)
{
    auto* tool = static_cast<ZpBrushEdit*>(selectTool(QStringLiteral("BrushEdit")));
    ASSERT_NE(tool, nullptr);
    tool->setInt("brushEdit_brushSize", 40);
    // A lone vertex counts as a border one.
    ASSERT_TRUE(setToolBool(tool, "brushEdit_keepBorder", false));
    move(201, 150);
    move(200, 151);
    ASSERT_EQ(tool->vertices, std::vector<unsigned>({0}));
    const QColor point = brightestAround(render(tool, 5), screenOf(Vec3(0.f, 0.f, 0.f)));
    EXPECT_GT(point.red(), 150);
    EXPECT_LT(point.green(), 60);
}
