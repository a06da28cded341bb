// The CPU steps of the hardware ambient-occlusion pass: when the GPU sum comes back, the normals bytes and
// the final per-texel values.
#include "bake/BkHaoSteps.h"
#include "bake/BkMapPost.h"

#include <gtest/gtest.h>

#include <vector>

TEST(BkHaoSteps, SumsComeBackAfterDirection100EveryHundredAndTheLast)
{
    struct Case
    {
        int n;
        std::vector<int> readBacks;
    };
    for (const Case& c : {Case{1, {0}}, Case{2, {1}}, Case{101, {100}}, Case{102, {100, 101}},
                          Case{250, {100, 200, 249}}}) {
        std::vector<int> got;
        for (int i = 0; i < c.n; ++i)
            if (bkHaoReadsBack(i, c.n))
                got.push_back(i);
        EXPECT_EQ(got, c.readBacks) << c.n;
    }
}

TEST(BkHaoSteps, NormalBytesTruncateAndLeaveUncoveredTexelsBlack)
{
    // Two texels: covered (-1, 0, 1) and (0.999, -0.5, 0.2); one uncovered.
    const std::vector<float> normals = {-1, 0, 1, 1, 0.999f, -0.5f, 0.2f, 1, 0.3f, 0.3f, 0.3f, 1};
    const std::vector<uint8_t> mask = {255, 1, 0};
    std::vector<uint8_t> rgb(9, 77);
    bkHaoNormalBytes(normals.data(), mask.data(), 3, 1, rgb.data());
    EXPECT_EQ(rgb, (std::vector<uint8_t>{0, 127, 255, 254, 63, 153, 0, 0, 0}));
}

TEST(BkHaoSteps, FinishAveragesStretchesAndMarksUncoveredTexels)
{
    // Sums over n = 4 directions in the first of four floats a texel.
    const std::vector<uint8_t> mask = {255, 255, 255, 0};
    const std::vector<float> sums = {1, 9, 9, 9, 2, 9, 9, 9, 4, 9, 9, 9, 3, 9, 9, 9};
    struct Case
    {
        bool normalize;
        std::vector<float> sums;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {false, sums, {0.25f, 0.5f, 1.0f, kBkUncovered}},
        // (v - |min|) / |max - min| over the covered texels only.
        {true, sums, {0.0f, 1.0f / 3.0f, 1.0f, kBkUncovered}},
        // Equal covered values: no range to stretch over; they stay as they are.
        {true, {2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 8, 0, 0, 0}, {0.5f, 0.5f, 0.5f, kBkUncovered}},
    };
    for (const Case& c : cases) {
        std::vector<float> out(16, -5.0f);
        bkHaoFinish(c.sums.data(), mask.data(), 2, 2, 4, c.normalize, out.data());
        for (size_t i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(out[i], c.expected[i]) << c.normalize << " texel " << i;
        EXPECT_EQ(out[4], -5.0f); // only the first quarter is the map
    }
    // No directions: nothing is divided by zero, nothing written.
    std::vector<float> untouched(16, -5.0f);
    bkHaoFinish(sums.data(), mask.data(), 2, 2, 0, true, untouched.data());
    EXPECT_EQ(untouched[0], -5.0f);
}
