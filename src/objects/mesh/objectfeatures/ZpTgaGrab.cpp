// Screen grab into the TGA series: read the pixels of the current framebuffer, write them as 32 bits.
#include "objects/mesh/objectfeatures/ZpTgaGrab.h"

#include "image/ZpTga.h"
#include "image/ZpTgaFile.h"
#include "log/KernelLog.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <string>
#include <vector>

// Refuses a missing context or a bad size before anything else, then reads the rectangle into
// memory and only after that takes a series number for the file name.
int tgaGrabScreenSeries(const char* prefix, int x, int y, int width, int height)
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context || width <= 0 || height <= 0 || width > int(kZpTgaMaxSide) || height > int(kZpTgaMaxSide)) {
        zp::kernelLog("TGA: no framebuffer to grab");
        return -1;
    }
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    QOpenGLFunctions* gl = context->functions();
    // Alignment 1 keeps rows unpadded, matching the buffer: at 8, a row of 3 pixels (12 bytes)
    // would take 16 and run past its end.
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl->glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // A std::string must not be built from null, so a null prefix leaves the number alone, as in
    // "7.tga".
    const std::string name = std::string(prefix ? prefix : "") + std::to_string(tgaNextSeriesNumber()) + ".tga";
    return tgaSave(name.c_str(), int16_t(width), int16_t(height), 32, pixels.data());
}
