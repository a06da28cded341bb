// Bitmap font: glyph cells read from a TGA image, one display list per glyph holding its bitmap and its
// advance (one pixel past the glyph's rightmost lit column; 3 for an empty glyph such as the space).
#include "scene/ZpFont.h"

#include "app/ZpLogDevice.h"
#include "image/ZpRegularFile.h"
#include "image/ZpTga.h"
#include "scene/ZpGlFunctions.h"

#include <QOpenGLContext>
#include <QPointer>

#include <cstdio>

// Builds one display list per character from a glyph sheet and draws text by calling them in turn.
// FontInit records the first list and the context it was made in; FontDraw and FontCleanup touch
// the lists only while that context is current.
int g_iFontStart = 0;

namespace {

constexpr int kGlyphs = 96;
constexpr char kFontPath[] = "textures/font.tga";

ZpGlFunctions& fontGl()
{
    static ZpGlFunctions functions;
    return functions;
}

// The pointer turns null by itself when the context is destroyed, so a dead context is never
// compared.
QPointer<QOpenGLContext>& fontContext()
{
    static QPointer<QOpenGLContext> context;
    return context;
}

// With four bytes per pixel alpha alone decides; otherwise one channel above 127 is enough.
bool isLit(const ZpTgaImage& image, uint32_t x, uint32_t y)
{
    const uint8_t* p = image.pixels.data() + (size_t(y) * image.width + x) * image.bytesPerPixel;
    if (image.bytesPerPixel == 4)
        return p[3] > 127;
    return p[0] > 127 || p[1] > 127 || p[2] > 127;
}

} // namespace

bool FontInit(ZpInterface* interface)
{
    ZpGlFunctions& gl = fontGl();
    if (!gl.ensureGl(interface))
        return false;
    // Frees the lists of an earlier call, so a failure below leaves no font.
    FontCleanup();

    ZpTgaImage image;
    std::FILE* file = zpOpenRegularFile(kFontPath);
    const bool read = readTga(file, image);
    if (file)
        std::fclose(file);
    // The sheet must measure exactly 128 by 72 pixels, or the cell arithmetic below would leave
    // it.
    if (!read || image.width != uint32_t(kZpFontColumns * kZpFontCellWidth)
        || image.height != uint32_t(kZpFontRows * kZpFontCellHeight)) {
        zpLog(interface) << "Error:" << "Couldn't load font texture" << kFontPath;
        return false;
    }

    const int start = int(gl.glGenLists(kGlyphs));
    if (start == 0)
        return false;
    // Each bitmap row is a single byte; the default alignment of 4 would skip rows.
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    uint8_t bitmap[kZpFontCellHeight];
    for (int k = 0; k < kGlyphs; ++k) {
        // For "A", code 65, k is 33: column 1 and row 2, so cellX is 8 and cellY is 36.
        const uint32_t cellX = uint32_t(k % kZpFontColumns) * kZpFontCellWidth;
        // Image rows are stored bottom first: the top row of cells holds the first glyphs.
        const uint32_t cellY = uint32_t(kZpFontRows - 1 - k / kZpFontColumns) * kZpFontCellHeight;
        int rightmost = -1;
        for (int row = 0; row < kZpFontCellHeight; ++row) {
            uint8_t bits = 0;
            for (int column = 0; column < kZpFontCellWidth; ++column) {
                if (isLit(image, cellX + uint32_t(column), cellY + uint32_t(row))) {
                    // The leftmost pixel is the highest bit, as glBitmap expects.
                    bits |= uint8_t(0x80u >> column);
                    rightmost = column > rightmost ? column : rightmost;
                }
            }
            bitmap[row] = bits;
        }
        // If column 5 is the last lit one, the advance is 7, leaving column 6 blank.
        const float advance = rightmost < 0 ? 3.f : float(rightmost + 2);
        gl.glNewList(GLuint(start + k), GL_COMPILE);
        gl.glBitmap(kZpFontCellWidth, kZpFontCellHeight, 0.f, 0.f, advance, 0.f, bitmap);
        gl.glEndList();
    }
    g_iFontStart = start;
    fontContext() = QOpenGLContext::currentContext();
    return true;
}

void FontDraw(const char* text, int x, int y)
{
    if (g_iFontStart == 0 || !text || !ZpGlFunctions::isCurrent(fontContext().data()))
        return;
    ZpGlFunctions& gl = fontGl();
    if (!gl.ensureGl(nullptr))
        return;
    gl.glPushAttrib(GL_LIST_BIT);
    gl.glRasterPos2i(x, y);
    // Unsigned, so codes above 127 do not turn negative.
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        if (*c >= 32 && *c <= 127)
            gl.glCallList(GLuint(g_iFontStart + *c - 32));
    }
    gl.glPopAttrib();
}

void FontCleanup()
{
    // In another context the same numbers could belong to other lists.
    if (g_iFontStart != 0 && ZpGlFunctions::isCurrent(fontContext().data()) && fontGl().ensureGl(nullptr))
        fontGl().glDeleteLists(GLuint(g_iFontStart), kGlyphs);
    g_iFontStart = 0;
    fontContext().clear();
}
