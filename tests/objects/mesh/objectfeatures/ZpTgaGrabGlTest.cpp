// Screen grabs into the TGA series on a real framebuffer: the rectangle's pixels bottom row first as
// 32-bit colour, the series number shared with the saved series, and no file without a context.
#include "image/ZpTgaFile.h"
#include "objects/mesh/objectfeatures/ZpTgaGrab.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

TEST(TgaGrabGl, RectangleOfTheFramebufferBottomRowFirst)
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    ASSERT_TRUE(context.create());
    ASSERT_TRUE(context.makeCurrent(&surface));
    QOpenGLFramebufferObject framebuffer(64, 64);
    ASSERT_TRUE(framebuffer.bind());
    QOpenGLFunctions* f = context.functions();
    // Red everywhere, then green on the bottom row only.
    f->glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    f->glClear(GL_COLOR_BUFFER_BIT);
    f->glEnable(GL_SCISSOR_TEST);
    f->glScissor(0, 0, 64, 1);
    f->glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    f->glClear(GL_COLOR_BUFFER_BIT);
    f->glDisable(GL_SCISSOR_TEST);
    f->glFinish();

    QTemporaryDir dir;
    const std::string prefix = dir.filePath("grab").toStdString();
    const int number = tgaNextSeriesNumber() + 1;
    ASSERT_EQ(tgaGrabScreenSeries(prefix.c_str(), 2, 0, 3, 2), 0);
    tgaInfo* info = tgaLoad((prefix + std::to_string(number) + ".tga").c_str());
    ASSERT_EQ(info->status, 0);
    EXPECT_EQ(info->width, 3);
    EXPECT_EQ(info->height, 2);
    EXPECT_EQ(info->pixelDepth, 32);
    const uint8_t green[4] = {0, 255, 0, 255}, red[4] = {255, 0, 0, 255};
    for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(info->imageData[size_t(4 * x + c)], green[c]);
            EXPECT_EQ(info->imageData[size_t(12 + 4 * x + c)], red[c]);
        }
    tgaDestroy(info);

    // Without a current context nothing is read, written or numbered.
    framebuffer.release();
    context.doneCurrent();
    const int next = tgaNextSeriesNumber() + 1;
    EXPECT_EQ(tgaGrabScreenSeries(prefix.c_str(), 0, 0, 2, 2), -1);
    EXPECT_EQ(tgaNextSeriesNumber(), next);
}
