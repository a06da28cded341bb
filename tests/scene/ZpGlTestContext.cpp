// OpenGL test context and logging interface.
#include "scene/ZpGlTestContext.h"

#include "app/ZpInterface.h"
#include "framework/ZpPreferences.h"
#include "ui/ZpLogWidget.h"

#include <QOpenGLFunctions_2_0>
#include <QProgressBar>

// Gives a test an offscreen OpenGL context to draw into and read back, and builds an interface
// object with its widgets. The constructor makes the context current and binds a framebuffer; a
// failed step leaves valid false, so a test checks isValid() before calling beginPixelSpace() or
// image(), which use the context and framebuffer without checking. Drawing goes between
// beginPixelSpace() and image() or litPixels().
ZpGlTestContext::ZpGlTestContext(int w, int h) : width(w), height(h)
{
    QSurfaceFormat format;
    format.setVersion(2, 0);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    context.setFormat(format);
    surface.setFormat(format);
    surface.create();
    if (!context.create() || !context.makeCurrent(&surface))
        return;
    QOpenGLFramebufferObjectFormat fboFormat;
    fboFormat.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    framebuffer.reset(new QOpenGLFramebufferObject(width, height, fboFormat));
    valid = framebuffer->isValid() && framebuffer->bind();
}

ZpGlTestContext::~ZpGlTestContext()
{
    // The framebuffer's GL objects can only be deleted with their context current, so it is
    // released here, before the members are destroyed.
    if (context.isValid() && context.makeCurrent(&surface)) {
        framebuffer.reset();
        context.doneCurrent();
    }
}

void ZpGlTestContext::beginPixelSpace()
{
    QOpenGLFunctions_2_0* gl = context.versionFunctions<QOpenGLFunctions_2_0>();
    gl->glViewport(0, 0, width, height);
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl->glMatrixMode(GL_PROJECTION);
    gl->glLoadIdentity();
    gl->glOrtho(0, width, 0, height, -1, 1);
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glLoadIdentity();
}

QImage ZpGlTestContext::image() const
{
    return framebuffer->toImage();
}

int ZpGlTestContext::litPixels() const
{
    const QImage picture = image();
    int lit = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            lit += (picture.pixel(x, y) & 0xffffff) != 0;
    return lit;
}

ZpTestInterface::ZpTestInterface()
{
    progressBar = new QProgressBar(&window);
    progressBar->hide();
    preferences = new ZpPreferences(nullptr, &window);
    logWidget = new ZpLogWidget(&window);
    interface = new ZpInterface(&window, logWidget, progressBar, preferences);
    // The preferences are built first, with a null interface, because ZpInterface takes them in
    // its constructor; the link back is set afterwards.
    preferences->interface = interface;
}

ZpTestInterface::~ZpTestInterface()
{
    delete interface;
}
