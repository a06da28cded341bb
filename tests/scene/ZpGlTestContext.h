// Test support for OpenGL tests: an OpenGL 2.0 context current on an offscreen surface with a colour and
// depth framebuffer to draw into and read back, and an interface whose log lines land in the test's data
// folder ("zephran_log.txt").
#pragma once

#include <QImage>
#include <QMainWindow>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>

#include <memory>

class QProgressBar;
class ZpInterface;
class ZpLogWidget;
class ZpPreferences;

class ZpGlTestContext
{
public:
    ZpGlTestContext(int width = 64, int height = 64);
    ~ZpGlTestContext();

    bool isValid() const { return valid; }
    // Clears to black, sets a pixel-space projection (origin bottom left) and an identity model-view.
    void beginPixelSpace();
    QImage image() const;
    // Pixels brighter than black in the framebuffer.
    int litPixels() const;

    QOpenGLContext context;
    QOffscreenSurface surface;
    std::unique_ptr<QOpenGLFramebufferObject> framebuffer;

private:
    bool valid = false;
    int width = 0;
    int height = 0;
};

// An interface with a log device, built the way the main window builds it.
class ZpTestInterface
{
public:
    ZpTestInterface();
    ~ZpTestInterface();

    QMainWindow window;
    ZpPreferences* preferences = nullptr;
    ZpLogWidget* logWidget = nullptr;
    QProgressBar* progressBar = nullptr;
    ZpInterface* interface = nullptr;
};
