// Test support for the tools' overlays on a real OpenGL 2.0 context: the tool fixture with an offscreen
// framebuffer of the fixed view's size, one pass of a tool drawn into it as the viewport sets it up (the scene's
// view, or window pixels with y up), and looks at the read-back image.
#pragma once

#include "ZpToolFixture.h"

#include "framework/ZpTool.h"
#include "scene/ZpScene.h"

#include <QColor>
#include <QImage>
#include <QMatrix4x4>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_2_0>

#include <memory>

#include <gtest/gtest.h>

class ZpToolGlTest : public ZpToolTest
{
protected:
    void SetUp() override
    {
        ZpToolTest::SetUp();
        startGl();
    }

    // Creates the context and framebuffer the first time and makes them current again afterwards, so a test
    // that builds its scene in its own SetUp can call it once the scene is ready.
    void startGl()
    {
        if (!f) {
            QSurfaceFormat format;
            format.setVersion(2, 0);
            context.setFormat(format);
            ASSERT_TRUE(context.create());
            surface.setFormat(context.format());
            surface.create();
        }
        ASSERT_TRUE(context.makeCurrent(&surface));
        if (!framebuffer)
            framebuffer.reset(new QOpenGLFramebufferObject(kViewWidth, kViewHeight,
                                                           QOpenGLFramebufferObject::CombinedDepthStencil));
        ASSERT_TRUE(framebuffer->bind());
        if (!f) {
            f = context.versionFunctions<QOpenGLFunctions_2_0>();
            ASSERT_NE(f, nullptr);
            f->initializeOpenGLFunctions();
        }
    }
    void TearDown() override
    {
        if (framebuffer)
            framebuffer->release();
        framebuffer.reset();
        context.doneCurrent();
        ZpToolTest::TearDown();
    }

    // Clears to transparent black (the inverting blend also inverts the destination's alpha, and the read-back
    // keeps only what is opaque) and draws one pass of the tool, in the scene's view or in window pixels.
    QImage render(ZpTool* tool, int pass, bool windowPixels)
    {
        f->glViewport(0, 0, kViewWidth, kViewHeight);
        f->glClearColor(0.f, 0.f, 0.f, 0.f);
        f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        f->glMatrixMode(GL_PROJECTION);
        if (windowPixels) {
            f->glLoadIdentity();
            f->glOrtho(0, kViewWidth, 0, kViewHeight, -1, 1);
            f->glMatrixMode(GL_MODELVIEW);
            f->glLoadIdentity();
        } else {
            QMatrix4x4 projection, modelView;
            EXPECT_TRUE(scene->getViewMatrices(projection, modelView));
            f->glLoadMatrixf(projection.constData());
            f->glMatrixMode(GL_MODELVIEW);
            f->glLoadMatrixf(modelView.constData());
        }
        f->glPushAttrib(GL_ALL_ATTRIB_BITS);
        tool->onRender(pass);
        f->glPopAttrib();
        EXPECT_EQ(f->glGetError(), GLenum(GL_NO_ERROR));
        return framebuffer->toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Clears to opaque black and draws the tool's pass as the viewport arranges it: the scene's view for pass 5,
    // window pixels (y up) for pass 6.
    QImage renderPass(ZpTool* tool, int pass)
    {
        f->glViewport(0, 0, kViewWidth, kViewHeight);
        f->glClearColor(0.f, 0.f, 0.f, 1.f);
        f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        QMatrix4x4 projection, modelView;
        if (pass == 6)
            projection.ortho(0.f, float(kViewWidth), 0.f, float(kViewHeight), -1.f, 1.f);
        else
            EXPECT_TRUE(scene->getViewMatrices(projection, modelView));
        f->glMatrixMode(GL_PROJECTION);
        f->glLoadMatrixf(projection.constData());
        f->glMatrixMode(GL_MODELVIEW);
        f->glLoadMatrixf(modelView.constData());
        // The viewport keeps each tool's state changes to its own pass.
        f->glPushAttrib(GL_ALL_ATTRIB_BITS);
        tool->onRender(pass);
        f->glPopAttrib();
        EXPECT_EQ(f->glGetError(), GLenum(GL_NO_ERROR));
        return framebuffer->toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Whether a pixel within `reach` of the window point (y from the top) has the colour.
    static bool colourNear(const QImage& image, const QPoint& p, bool (*colour)(const QColor&), int reach = 2)
    {
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx)
                if (image.valid(p.x() + dx, p.y() + dy) && colour(QColor(image.pixel(p.x() + dx, p.y() + dy))))
                    return true;
        return false;
    }

    static bool lit(QRgb pixel) { return (pixel & 0xffffff) != 0; }

    static int litPixels(const QImage& image)
    {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += lit(image.pixel(x, y));
        return n;
    }

    QOpenGLContext context;
    QOffscreenSurface surface;
    std::unique_ptr<QOpenGLFramebufferObject> framebuffer;
    QOpenGLFunctions_2_0* f = nullptr;
};
