// The colour bake's samplers and texel access on tiny images: interpolation inside, border pixels as they
// are, wrapped and out-of-range coordinates, and buffers read only where they are covered.
#include "bake/BkColorSample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// 4 x 4 pixels (10x, 10y, 7).
std::vector<uint8_t> ramp()
{
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            pixels.insert(pixels.end(), {uint8_t(10 * x), uint8_t(10 * y), 7});
    return pixels;
}

} // namespace

TEST(BkColorSample, BilinearInterpolatesInsideAndTakesBorderPixelsAsTheyAre)
{
    const std::vector<uint8_t> image = ramp();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        float u, v;
        float red, green;
    };
    const Case cases[] = {
        {"interior", 0.375f, 0.375f, 15.0f, 15.0f},
        {"interior off centre", 0.3125f, 0.5f, 12.5f, 20.0f}, // x0 1 with fx 0.25, y0 2 with fy 0
        {"first row", 0.375f, 0.1f, 10.0f, 0.0f},
        {"last column", 0.9f, 0.375f, 30.0f, 10.0f},
        {"u = 1.0 is the last pixel", 1.0f, 0.5f, 30.0f, 20.0f},
        {"v = 1.0 is the last row", 0.5f, 1.0f, 20.0f, 30.0f},
        {"negative wraps", -0.625f, 0.375f, 15.0f, 15.0f},
        {"above one wraps", 1.375f, 2.375f, 15.0f, 15.0f},
        {"tiny negative wraps to the first pixel", -1e-9f, 0.0f, 0.0f, 0.0f},
        {"not a number reads the first pixel", nan, nan, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        float out[4] = {-1, -1, -1, -1};
        bkSampleColorBilinear(c.u, c.v, out, image.data(), 4, 4, 3);
        EXPECT_FLOAT_EQ(out[0], c.red) << c.what;
        EXPECT_FLOAT_EQ(out[1], c.green) << c.what;
        EXPECT_FLOAT_EQ(out[2], 7.0f) << c.what;
        EXPECT_FLOAT_EQ(out[3], -1.0f) << c.what; // three channels written, no more
    }

    // A single pixel answers every coordinate; grey images give one channel.
    const uint8_t one[1] = {200};
    for (float u : {0.0f, 0.5f, 1.0f, -3.2f, 7.9f}) {
        float out[2] = {0, -1};
        bkSampleColorBilinear(u, u, out, one, 1, 1, 1);
        EXPECT_FLOAT_EQ(out[0], 200.0f) << u;
        EXPECT_FLOAT_EQ(out[1], -1.0f) << u;
    }
    // Nothing usable to read: nothing written.
    float untouched[3] = {-1, -1, -1};
    bkSampleColorBilinear(0.5f, 0.5f, untouched, image.data(), 4, 4, 0);
    bkSampleColorBilinear(0.5f, 0.5f, untouched, nullptr, 4, 4, 3);
    bkSampleColorBilinear(0.5f, 0.5f, untouched, image.data(), 0, 4, 3);
    EXPECT_FLOAT_EQ(untouched[0], -1.0f);

    float nearest[3] = {};
    bkSampleColor(1.0f, 0.5f, nearest, image.data(), 4, 4, 3);
    EXPECT_EQ(std::vector<float>(nearest, nearest + 3), (std::vector<float>{30, 10, 7}));
}

TEST(BkColorSample, TexelAccessWrapsAndReadsCoveredTexelsOnly)
{
    // 4 x 3 buffer of two channels; texels (0, 0) = (1, 2), (2, 1) = (3, 6) and (3, 2) = (5, 10) covered.
    std::vector<float> buffer(24, -1000.0f);
    std::vector<uint8_t> mask(12, 0);
    buffer[0] = 1.0f, buffer[1] = 2.0f, mask[0] = 255;
    buffer[12] = 3.0f, buffer[13] = 6.0f, mask[6] = 255;
    buffer[22] = 5.0f, buffer[23] = 10.0f, mask[11] = 255;

    float value[2] = {9, 9};
    EXPECT_FALSE(bkGetTexel(buffer.data(), mask.data(), 4, 3, 1, 0, 2, value));
    EXPECT_FLOAT_EQ(value[0], 9.0f);
    EXPECT_TRUE(bkGetTexel(buffer.data(), mask.data(), 4, 3, 4, 0, 2, value)); // column 4 wraps to 0
    EXPECT_FLOAT_EQ(value[1], 2.0f);
    EXPECT_TRUE(bkGetTexel(buffer.data(), mask.data(), 4, 3, -1, -1, 2, value)); // to (3, 2)
    EXPECT_FLOAT_EQ(value[0], 5.0f);

    // Texel (1, 0) neighbours both covered texels: their mean.
    float mean[2] = {0, 0};
    EXPECT_TRUE(bkGetTexelNeigh(buffer.data(), mask.data(), 4, 3, 1, 0, 2, mean));
    EXPECT_FLOAT_EQ(mean[0], 2.0f);
    EXPECT_FLOAT_EQ(mean[1], 4.0f);
    // More channels than its scratch space: refused, destination untouched.
    std::vector<float> wide(72, 1.0f);
    float six[6] = {0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(bkGetTexelNeigh(wide.data(), mask.data(), 4, 3, 1, 0, 6, six));
    EXPECT_FLOAT_EQ(six[0], 0.0f);
    // No covered neighbour.
    std::vector<uint8_t> none(12, 0);
    float kept[2] = {5, 5};
    EXPECT_FALSE(bkGetTexelNeigh(buffer.data(), none.data(), 4, 3, 1, 0, 2, kept));
    EXPECT_FLOAT_EQ(kept[0], 5.0f);
}
