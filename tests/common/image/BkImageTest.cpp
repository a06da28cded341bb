// Bake image buffer (typed, checked pixel access) and the slab test of a ray against a box.
#include "image/BkImage.h"
#include "image/Box.h"

#include <gtest/gtest.h>

TEST(BkImage, AccessFollowsTheTypeAndStaysInside)
{
    BkImage rgb(3, 2, 1);
    EXPECT_EQ(rgb.valid, 1);
    // Type 1 stores three bytes a pixel with no row padding: 3 * 2 * 3 = 18.
    EXPECT_EQ(rgb.rgbData.size(), 18u);
    rgb.SetPixel(2, 1, 1, 2, 3);
    // The packed value holds the first channel in its lowest byte.
    EXPECT_EQ(rgb.GetRGBPixel(2, 1), 1u + 2u * 256u + 3u * 65536u);
    EXPECT_EQ(rgb.GetRGBPixel(0, 0), 0u);
    // Wrong type and outside pixels: nothing written, zero read.
    rgb.SetPixel(0, 0, 5.0f);
    EXPECT_EQ(rgb.GetFLOATPixel(0, 0), 0.0f);
    // Each pair breaks one bound only. (3, 0) matters most: as a flat index it would land on pixel
    // (0, 1), so x and y must be checked separately.
    for (auto xy : {std::make_pair(3, 0), std::make_pair(0, 2), std::make_pair(-1, 0), std::make_pair(0, -1)}) {
        rgb.SetPixel(xy.first, xy.second, 9, 9, 9);
        EXPECT_EQ(rgb.GetRGBPixel(xy.first, xy.second), 0u);
    }
    // Pixel (2, 1) starts at byte (1 * 3 + 2) * 3 = 15, so the refused writes left it alone.
    EXPECT_EQ(rgb.rgbData[15], 1);

    BkImage floats(2, 2, 2);
    floats.SetPixel(1, 1, -1000.0f);
    EXPECT_EQ(floats.GetFLOATPixel(1, 1), -1000.0f);
    floats.SetPixel(1, 1, 1, 2, 3);
    EXPECT_EQ(floats.GetRGBPixel(1, 1), 0u);

    BkImage none(4, 4, 3);
    // Type 3 counts as valid yet has no storage, so valid alone does not promise pixels.
    EXPECT_EQ(none.valid, 1);
    EXPECT_TRUE(none.rgbData.empty() && none.floatData.empty());
    none.SetPixel(0, 0, 1.0f);
    EXPECT_EQ(none.GetFLOATPixel(0, 0), 0.0f);

    // Re-initialising releases the old storage; a cleared image answers nothing.
    rgb.Init(1, 1, 2);
    EXPECT_TRUE(rgb.rgbData.empty());
    EXPECT_EQ(rgb.floatData.size(), 1u);
    rgb.Clear();
    EXPECT_EQ(rgb.valid, 0);
    EXPECT_EQ(rgb.GetFLOATPixel(0, 0), 0.0f);
    // Clearing twice must be harmless.
    rgb.Clear();
}

TEST(Box, SlabTestOnTheOpenInterval)
{
    Box box;
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    for (int a = 0; a < 3; ++a) {
        box.bounds[0][a] = lo[a];
        box.bounds[1][a] = hi[a];
    }
    struct Case { const char* what; float origin[3]; float direction[3]; float t0, t1; bool hit; };
    // A hit needs one t inside all three slabs and t0..t1. For "disjoint slabs", x gives 1..2 but
    // y gives -2.5..-1.5; for "missing along z", z gives -300..-200.
    const Case cases[] = {
        {"starting inside", {0.5f, 0.5f, 0.5f}, {1, 0, 0}, 0.0f, 100.0f, true},
        {"from outside, towards", {-1, 0.5f, 0.5f}, {1, 0, 0}, 0.0f, 100.0f, true},
        {"from outside, away", {-1, 0.5f, 0.5f}, {-1, 0, 0}, 0.0f, 100.0f, false},
        {"interval ends before the box", {-1, 0.5f, 0.5f}, {1, 0, 0}, 0.0f, 0.5f, false},
        {"disjoint slabs", {-1, 2.5f, 0.5f}, {1, 1, 0}, 0.0f, 100.0f, false},
        {"diagonal through", {-1, -1, -1}, {1, 1, 1}, 0.0f, 100.0f, true},
        {"missing along z", {0.5f, 0.5f, 3}, {1, 0, 0.01f}, 0.0f, 100.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(box.intersect(BkRay(c.origin, c.direction), c.t0, c.t1), c.hit);
    }
}
