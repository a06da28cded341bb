// TGA textures uploaded on a real context (read back from the GPU in one channel order for every
// variant) and the bitmap font drawn into a framebuffer.
#include "scene/ZpFont.h"
#include "scene/ZpGlTestContext.h"
#include "scene/ZpTexture.h"
#include "support/ZpTestDataFolder.h"

#include <QOpenGLFunctions_2_0>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds small TGA files byte by byte, loads them as textures on a real OpenGL context, and draws
// bitmap text whose pixels are read back. The texture tests write a header and pixel data into the
// fixture's data folder, then compare what the GPU holds with the expected colours. The font tests
// share the global g_iFontStart, which is non-zero while the font is built, so a test that builds
// the font calls FontCleanup before it ends.
QByteArray tga(uint8_t type, uint8_t depth, const QByteArray& data)
{
    // Zeroes mean no image id and no colour map. Width and height are 16-bit little-endian fields,
    // so setting their low bytes at 12 and 14 gives 2 x 2.
    QByteArray h(18, '\0');
    h[2] = char(type);
    h[12] = 2;
    h[14] = 2;
    h[16] = char(depth);
    return h + data;
}

class TextureGlTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(gl.isValid()); }
    QOpenGLFunctions_2_0* functions() { return gl.context.versionFunctions<QOpenGLFunctions_2_0>(); }

    ZpTestDataFolder folder{{"textures"}};
    ZpGlTestContext gl{96, 32};
};

} // namespace

TEST_F(TextureGlTest, EveryVariantUploadsTheFilesColours)
{
    // 2 x 2 pixels stored blue, green, red (alpha): red, green / blue, white.
    const QByteArray bgr("\x00\x00\xff" "\x00\xff\x00" "\xff\x00\x00" "\xff\xff\xff", 12);
    // The explicit lengths matter: the data contains zero bytes, and a length taken from the C
    // string would stop at the first one.
    const QByteArray bgra("\x00\x00\xff\x80" "\x00\xff\x00\x80" "\xff\x00\x00\x80" "\xff\xff\xff\x80", 16);
    struct Case { const char* file; QByteArray content; };
    // In the type 10 files the leading byte 3 announces a raw packet of 3 + 1 = 4 pixels, which
    // covers the whole image.
    const Case cases[] = {
        {"t2_24.tga", tga(2, 24, bgr)},
        {"t2_32.tga", tga(2, 32, bgra)},
        {"t10_24.tga", tga(10, 24, QByteArray(1, '\x03') + bgr)},
        {"t10_32.tga", tga(10, 32, QByteArray(1, '\x03') + bgra)},
    };
    // Reading back as RGB drops the alpha, so one list serves both depths.
    const std::vector<uint8_t> expected = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    for (const Case& c : cases) {
        ASSERT_TRUE(folder.write(c.file, c.content));
        ZpTexture texture(folder.filePath(c.file));
        ASSERT_TRUE(texture.loaded) << c.file;
        EXPECT_EQ(texture.texture.width, 2u);
        EXPECT_NE(texture.texture.textureName, 0u);
        texture.bind();
        EXPECT_TRUE(functions()->glIsEnabled(GL_TEXTURE_2D));
        std::vector<uint8_t> rgb(12, 0);
        // With the default alignment of 4, the 6-byte rows would be padded to 8 and the second row
        // would run past the 12-byte buffer.
        functions()->glPixelStorei(GL_PACK_ALIGNMENT, 1);
        functions()->glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        EXPECT_EQ(rgb, expected) << c.file;
        texture.unBind();
        EXPECT_FALSE(functions()->glIsEnabled(GL_TEXTURE_2D));
    }
    EXPECT_EQ(functions()->glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureGlTest, TheDataFoldersTexturesLoadAndBrokenFilesDoNot)
{
    ZpTexture symmetryPlane("textures/symplane.tga");
    EXPECT_TRUE(symmetryPlane.loaded);
    ZpTexture missing("textures/none.tga");
    EXPECT_FALSE(missing.loaded);
    // Twelve bytes are enough for 2 x 2 pixels at 24 bits, so the refusal does not come from short
    // data.
    folder.write("grey.tga", tga(3, 24, QByteArray(12, '\x40')));
    ZpTexture grey(folder.filePath("grey.tga"));
    EXPECT_FALSE(grey.loaded);
    GLuint name = symmetryPlane.texture.textureName;
    EXPECT_TRUE(functions()->glIsTexture(name));
}

TEST_F(TextureGlTest, TextDrawsOnlyWhileTheFontIsBuilt)
{
    gl.beginPixelSpace();
    functions()->glColor3f(1, 1, 1);
    FontDraw("Zephran 123", 2, 10);
    EXPECT_EQ(gl.litPixels(), 0); // not built yet

    ASSERT_TRUE(FontInit());
    EXPECT_NE(g_iFontStart, 0);
    gl.beginPixelSpace();
    functions()->glColor3f(1, 1, 1);
    FontDraw("Zephran 123", 2, 10);
    const QImage text = gl.image();
    EXPECT_GT(gl.litPixels(), 40);
    // Glyphs stay within their 12-pixel cells above the raster position's descender rows.
    for (int y = 0; y < text.height(); ++y)
        for (int x = 0; x < text.width(); ++x)
            if (text.pixel(x, y) & 0xffffff) {
                EXPECT_GE(text.height() - 1 - y, 10);
                EXPECT_LT(text.height() - 1 - y, 22);
            }

    // Characters outside 32..127 draw nothing and take no room.
    gl.beginPixelSpace();
    functions()->glColor3f(1, 1, 1);
    // The literal is split after \x80 because the hex escape would otherwise swallow the digits
    // 23.
    FontDraw("Zephran\t 1\x80" "23\xff", 2, 10);
    EXPECT_EQ(gl.image(), text);

    FontCleanup();
    EXPECT_EQ(g_iFontStart, 0);
    gl.beginPixelSpace();
    FontDraw("Zephran 123", 2, 10);
    EXPECT_EQ(gl.litPixels(), 0);
}

TEST_F(TextureGlTest, NarrowGlyphsAdvanceLessThanWideOnes)
{
    ASSERT_TRUE(FontInit());
    auto rightmostLit = [&](const char* text) {
        gl.beginPixelSpace();
        functions()->glColor3f(1, 1, 1);
        FontDraw(text, 0, 10);
        const QImage image = gl.image();
        // Stays -1 when no pixel is lit.
        int right = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) & 0xffffff)
                    right = std::max(right, x);
        return right;
    };
    EXPECT_LT(rightmostLit("iiiiiiiiii"), rightmostLit("WWWWWWWWWW"));
    // A space moves the next glyph by three pixels.
    EXPECT_EQ(rightmostLit("i i") - rightmostLit("ii"), 3);
    FontCleanup();
}

TEST_F(TextureGlTest, AMissingGlyphImageLeavesTheFontUnbuilt)
{
    ZpTestDataFolder empty;
    EXPECT_FALSE(FontInit());
    EXPECT_EQ(g_iFontStart, 0);
}
