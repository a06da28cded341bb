// Test support for the tools' overlays on a real OpenGL 2.0 context: the tool fixture with an offscreen
// framebuffer of the fixed view's size, one pass of a tool drawn into it as the viewport sets it up, and a look
// for a colour around a window point of the read-back image.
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
    // Makes the context current on the framebuffer; call from SetUp after the tool fixture's own.
    void startGl()
    {
        QSurfaceFormat format;
        format.setVersion(2, 0);
        context.setFormat(format);
        ASSERT_TRUE(context.create());
        surface.setFormat(context.format());
        surface.create();
        ASSERT_TRUE(context.makeCurrent(&surface));
        framebuffer.reset(new QOpenGLFramebufferObject(kViewWidth, kViewHeight,
                                                       QOpenGLFramebufferObject::CombinedDepthStencil));
        ASSERT_TRUE(framebuffer->bind());
        f = context.versionFunctions<QOpenGLFunctions_2_0>();
        ASSERT_NE(f, nullptr);
        f->initializeOpenGLFunctions();
    }
    void TearDown() override
    {
        if (framebuffer)
            framebuffer->release();
        framebuffer.reset();
        context.doneCurrent();
        ZpToolTest::TearDown();
    }

    // Clears to black and draws the tool's pass: the scene's view for pass 5, window pixels (y up) for pass 6.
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

    QOpenGLContext context;
    QOffscreenSurface surface;
    std::unique_ptr<QOpenGLFramebufferObject> framebuffer;
    QOpenGLFunctions_2_0* f = nullptr;
};
