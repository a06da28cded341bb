// The brush's circles and the gizmo's handles on a real context: circles lit where they should be, handle
// colours, and the selection pass answering the nearest handle under the pick region.
#include "ZpLaserFakeScene.h"

#include "scene/ZpGlTestContext.h"
#include "sketch/ZpBrush.h"
#include "sketch/ZpManipulator.h"
#include "sketch/ZpManipulatorPick.h"

#include <QOpenGLFunctions_2_0>

#include <gtest/gtest.h>

namespace {

bool lit(const QImage& image, int x, int y)
{
    // Any of the pixel and its four neighbours: a one-pixel line may round to either side.
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (std::abs(dx) + std::abs(dy) <= 1 && (image.pixel(x + dx, y + dy) & 0xffffff) != 0u)
                return true;
    return false;
}

} // namespace

TEST(BrushGl, CirclesAtTheRadiusAndTheOuterRadius)
{
    ZpGlTestContext gl;
    ASSERT_TRUE(gl.isValid());
    gl.beginPixelSpace();
    ZpLaserFakeScene scene;
    scene.height = 64;
    ZpBrush brush(nullptr, &scene, nullptr);
    brush.setScreenRadius(10, 8);
    // y from the top: 30 is row 34 counted from the bottom.
    brush.setScreenPos(32, 30);
    gl.context.versionFunctions<QOpenGLFunctions_2_0>()->glColor3f(1, 1, 1);
    brush.drawBrush();
    // Framebuffer rows run bottom up: after the mirror, image row = GL row, and the centre's is 34.
    const QImage image = gl.image().mirrored();
    EXPECT_TRUE(lit(image, 42, 34));
    EXPECT_TRUE(lit(image, 22, 34));
    EXPECT_TRUE(lit(image, 50, 34));
    EXPECT_TRUE(lit(image, 32, 34 + 18));
    EXPECT_TRUE(lit(image, 32, 34 - 10));
    EXPECT_FALSE(lit(image, 32, 34));
    EXPECT_FALSE(lit(image, 46, 34));
    EXPECT_FALSE(lit(image, 32, 34 + 14));
    EXPECT_NE(brush.circleList, 0u);
}

TEST(ManipulatorGl, PickAnswersTheNearestHandle)
{
    ZpGlTestContext gl;
    ASSERT_TRUE(gl.isValid());
    ZpManipulator m(nullptr, nullptr);
    auto* a = new ZpMoveManipulatorWidget(nullptr, "a", nullptr);
    auto* b = new ZpMoveManipulatorWidget(nullptr, "b", nullptr);
    m.addWidget(a);
    m.addWidget(b);
    QMatrix4x4 projection;
    projection.ortho(0, 64, 0, 64, -10, 10);
    const QMatrix4x4 modelView;
    struct Case
    {
        float zA, zB;
        int x, y;
        unsigned expected;
    };
    // Larger z is nearer the viewer under this projection.
    const Case cases[] = {
        {1, -1, 30, 32, 0u}, {-1, 1, 30, 32, 1u}, {1, -1, 30, 5, 0xFFFFFFFFu}, {1, -1, 60, 32, 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        a->setPos(10, 32, c.zA);
        a->setDir(40, 0, 0);
        b->setPos(10, 32, c.zB);
        b->setDir(40, 0, 0);
        EXPECT_EQ(zpManipulatorPick(&m, projection, modelView, c.x, c.y, 20, 64, 64), c.expected) << c.zA << c.y;
    }
    // A hidden handle cannot be picked.
    a->setPos(10, 32, 1);
    b->setPos(10, 32, -1);
    m.show("a", 0);
    EXPECT_EQ(zpManipulatorPick(&m, projection, modelView, 30, 32, 20, 64, 64), 1u);
}

TEST(ManipulatorGl, HandleColours)
{
    ZpGlTestContext gl;
    ASSERT_TRUE(gl.isValid());
    ZpManipulator m(nullptr, nullptr);
    auto* y = new ZpMoveManipulatorWidget(nullptr, "moveY", nullptr);
    y->setPos(20, 10, 0);
    y->setDir(0, 40, 0);
    y->normalColor[0] = 0, y->normalColor[1] = 1, y->normalColor[2] = 0;
    m.addWidget(y);
    struct Case
    {
        int selected, hovered;
        QRgb colour;
    };
    for (const Case& c : {Case{0, 0, qRgb(0, 255, 0)}, Case{1, 0, qRgb(255, 255, 0)}, Case{1, 1, qRgb(255, 255, 255)}}) {
        gl.beginPixelSpace();
        m.select(c.selected ? 0 : -1);
        m.hover(c.hovered ? 0 : -1);
        m.render();
        const QImage image = gl.image().mirrored();
        QRgb found = 0;
        for (int dx = -1; dx <= 1 && !found; ++dx)
            found = image.pixel(20 + dx, 30) & 0xffffff;
        EXPECT_EQ(found, c.colour & 0xffffff) << c.selected << c.hovered;
    }
    m.showAll(0);
    gl.beginPixelSpace();
    m.render();
    EXPECT_EQ(gl.litPixels(), 0);
}
