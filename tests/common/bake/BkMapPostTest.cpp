// The per-texel steps of map post-processing on small buffers: dilation, ranges, clamping, bytes, the
// normal-map remapping, the vector helpers and the allocation seam.
#include "bake/BkAllocate.h"
#include "bake/BkMapPost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

struct Map
{
    int width;
    int height;
    int channels;
    std::vector<float> values;
    std::vector<uint8_t> mask;
    Map(int w, int h, int c) : width(w), height(h), channels(c), values(size_t(w * h * c), kBkUncovered), mask(size_t(w * h), 0) {}
    void set(int x, int y, std::vector<float> v)
    {
        const size_t i = size_t(x + y * width);
        mask[i] = 255;
        for (int k = 0; k < channels; ++k)
            values[size_t(channels) * i + size_t(k)] = v[size_t(k)];
    }
    float at(const std::vector<float>& image, int x, int y, int k = 0) const
    {
        return image[size_t(channels) * size_t(x + y * width) + size_t(k)];
    }
};

// Runs the dilation the way the bake does (the result ends in whichever buffer `image` designates).
std::vector<float> dilate(const Map& map, int passes)
{
    std::vector<float> a = map.values;
    std::vector<float> b(a.size(), 0.0f);
    float* image = a.data();
    float* scratch = b.data();
    EXPECT_TRUE(bkDilate(image, scratch, map.mask.data(), map.width, map.height, map.channels, passes));
    return image == a.data() ? a : b;
}

} // namespace

TEST(BkMapPost, DilationWrapsAroundTheEdgesAndAveragesFilledNeighbours)
{
    // A texel in column 0 reaches column width - 1, one in row 0 reaches row height - 1.
    Map edge(6, 5, 1);
    edge.set(0, 0, {0.7f});
    const auto grown = dilate(edge, 1);
    EXPECT_FLOAT_EQ(edge.at(grown, 5, 0), 0.7f);
    EXPECT_FLOAT_EQ(edge.at(grown, 0, 4), 0.7f);
    EXPECT_FLOAT_EQ(edge.at(grown, 5, 4), 0.7f);
    EXPECT_FLOAT_EQ(edge.at(grown, 2, 2), kBkUncovered); // two texels away
    // The coverage mask is the caller's and stays as it was.
    EXPECT_EQ(std::count(edge.mask.begin(), edge.mask.end(), 255), 1);

    // Between 0.2 and 0.4 sits their mean, per channel.
    Map between(5, 3, 3);
    between.set(1, 1, {0.2f, 1.0f, -1.0f});
    between.set(3, 1, {0.4f, 3.0f, -3.0f});
    const auto mean = dilate(between, 1);
    EXPECT_FLOAT_EQ(between.at(mean, 2, 1, 0), 0.3f);
    EXPECT_FLOAT_EQ(between.at(mean, 2, 1, 1), 2.0f);
    EXPECT_FLOAT_EQ(between.at(mean, 2, 1, 2), -2.0f);
    EXPECT_FLOAT_EQ(between.at(mean, 1, 1, 0), 0.2f); // covered texels keep their values
}

TEST(BkMapPost, DilatedTexelsFeedOnlyTheFollowingPasses)
{
    // A row of 12 covered at 2 (value 1) and 8 (value 3): the gap fills from both sides, one texel a pass.
    Map row(12, 1, 1);
    row.set(2, 0, {1.0f});
    row.set(8, 0, {3.0f});
    struct Case
    {
        int passes;
        int x;
        float expected;
    };
    for (const Case& c : {Case{1, 3, 1.0f}, Case{1, 4, kBkUncovered}, Case{2, 4, 1.0f}, Case{3, 5, 2.0f},
                          Case{0, 3, kBkUncovered}}) {
        const auto out = dilate(row, c.passes);
        EXPECT_FLOAT_EQ(row.at(out, c.x, 0), c.expected) << c.passes << " passes at " << c.x;
    }
}

TEST(BkMapPost, DilationWithoutItsWorkingMasksLeavesTheImage)
{
    Map map(4, 4, 1);
    map.set(1, 1, {0.5f});
    bkAllocationGate() = [](const char* what, size_t) { return std::string(what) != "dilation mask"; };
    std::vector<float> a = map.values, b(a.size(), 0.0f);
    float* image = a.data();
    float* scratch = b.data();
    EXPECT_FALSE(bkDilate(image, scratch, map.mask.data(), 4, 4, 1, 2));
    bkAllocationGate() = nullptr;
    EXPECT_EQ(image, a.data());
    EXPECT_EQ(a, map.values);
}

// A stop check cuts a large map's rounds into bands of rows: polled to the end the result is the one of an
// unpolled dilation; told to stop it ends at once with false, the shares it heard rising below 1.
TEST(BkMapPost, DilationPolledBetweenBandsGivesTheSameMapOrStops)
{
    // More than four million texels: each round takes several bands.
    Map map(4096, 1100, 1);
    for (int k = 0; k < 40; ++k)
        map.set((k * 997) % map.width, (k * 389) % map.height, {float(k)});
    const std::vector<float> unpolled = dilate(map, 3);
    struct Case
    {
        int stopAtCall; // 0: never
    };
    for (const Case c : {Case{0}, Case{4}}) {
        SCOPED_TRACE(c.stopAtCall);
        std::vector<float> a = map.values, b(a.size(), 0.0f);
        float* image = a.data();
        float* scratch = b.data();
        std::vector<float> shares;
        const auto stopAt = [&](float share) {
            shares.push_back(share);
            return int(shares.size()) == c.stopAtCall;
        };
        const bool done = bkDilate(image, scratch, map.mask.data(), map.width, map.height, 1, 3, stopAt);
        EXPECT_EQ(done, c.stopAtCall == 0);
        EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
        EXPECT_LT(shares.back(), 1.0f);
        if (c.stopAtCall) {
            EXPECT_EQ(int(shares.size()), c.stopAtCall);
        } else {
            EXPECT_GT(shares.size(), 3u);
            EXPECT_EQ(image == a.data() ? a : b, unpolled);
        }
    }
}

TEST(BkMapPost, RangeScanSeesCoveredTexelsOnly)
{
    Map map(3, 3, 1);
    EXPECT_FALSE(bkRangeScan(map.values.data(), map.mask.data(), 3, 3).nonZero());
    map.set(0, 0, {0.25f});
    map.set(2, 1, {0.25f});
    map.values[4] = 99.0f; // uncovered
    BkValueRange equal = bkRangeScan(map.values.data(), map.mask.data(), 3, 3);
    EXPECT_FLOAT_EQ(equal.minimum, 0.25f);
    EXPECT_FALSE(equal.nonZero());
    map.set(1, 2, {-0.5f});
    const BkValueRange r = bkRangeScan(map.values.data(), map.mask.data(), 3, 3);
    EXPECT_FLOAT_EQ(r.minimum, -0.5f);
    EXPECT_FLOAT_EQ(r.maximum, 0.25f);
    EXPECT_DOUBLE_EQ(r.range, 0.75);

    bkNormalizeCovered(map.values.data(), map.mask.data(), 3, 3, r.minimum, r.range);
    EXPECT_FLOAT_EQ(map.values[0], 1.0f);
    EXPECT_FLOAT_EQ(map.values[7], 0.0f);
    EXPECT_FLOAT_EQ(map.values[4], 99.0f);
    bkClampNegative(map.values.data(), 3, 3, 1);
    EXPECT_FLOAT_EQ(map.values[1], 0.0f); // the marker is gone
}

TEST(BkMapPost, BytesTruncateAndKeepTheLowEightBits)
{
    struct Case
    {
        float value;
        uint8_t scaled;
        uint8_t unscaled;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c : {Case{1.0f, 255, 1}, Case{0.999f, 254, 0}, Case{0.5f, 127, 0}, Case{0.0f, 0, 0},
                          Case{1.5f, 126, 1}, Case{-0.5f, 129, 0}, Case{255.9f, 230, 255}, Case{256.0f, 0, 0},
                          Case{nan, 0, 0}, Case{1e30f, 255, 255}}) {
        EXPECT_EQ(int(bkScaledByte(c.value)), int(c.scaled)) << c.value;
        EXPECT_EQ(int(bkUnscaledByte(c.value)), int(c.unscaled)) << c.value;
    }
    const float grey[2] = {0.5f, 1.0f};
    uint8_t rgb[6] = {};
    bkGrayToBytes(grey, rgb, 2, 1, true);
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 6), (std::vector<uint8_t>{127, 127, 127, 255, 255, 255}));
}

TEST(BkMapPost, UncoveredNormalsBecomeNeutralAndFlipsApplyBeforeTheRemapping)
{
    struct Case
    {
        bool tangentSpace, flipRed, flipGreen, swap;
        std::vector<float> in;
        std::vector<uint8_t> out;
    };
    const float u = kBkUncovered;
    const Case cases[] = {
        {true, false, false, false, {u, u, u}, {127, 127, 255}},
        {false, false, false, false, {u, u, u}, {127, 127, 127}},
        {false, true, true, false, {u, u, u}, {127, 127, 127}},
        {true, true, false, false, {1, 0, 0}, {0, 127, 127}},
        {true, false, true, false, {0, 1, 0}, {127, 0, 127}},
        {true, false, false, true, {1, -1, 0}, {0, 255, 127}},
    };
    for (const Case& c : cases) {
        std::vector<float> n = c.in;
        bkPrepareNormals(n.data(), 1, 1, c.tangentSpace, c.flipRed, c.flipGreen, c.swap);
        uint8_t bytes[3];
        bkRgbToBytes(n.data(), bytes, 1, 1, true);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 3), c.out)
            << c.tangentSpace << c.flipRed << c.flipGreen << c.swap;
    }
}

TEST(BkMapPost, VectorHelpersAverageAndNormalise)
{
    // stride 4: the fourth float is never touched.
    std::vector<float> image = {3, 0, 4, 9, 0, 0, 0, 9};
    bkNormalizeVectors(image.data(), 2, 1, 4);
    EXPECT_EQ(image, (std::vector<float>{0.6f, 0, 0.8f, 9, 0, 0, 0, 9}));

    // Same size: a 2 x 2 source gives one texel, the mean direction of its four.
    std::vector<float> source = {1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0};
    std::vector<float> out(3, -1.0f);
    bkBoxFilter(out.data(), source.data(), 2, 2, 2, 3);
    EXPECT_NEAR(out[0], 1.0f / std::sqrt(2.0f), 1e-6f);
    EXPECT_NEAR(out[1], 1.0f / std::sqrt(2.0f), 1e-6f);
    // Halving: opposite vectors cancel to zero instead of dividing by nothing.
    std::vector<float> opposite = {1, 0, 0, -1, 0, 0, 1, 0, 0, -1, 0, 0};
    bkBoxFilter(out.data(), opposite.data(), 2, 1, 1, 3);
    EXPECT_EQ(out, (std::vector<float>{0, 0, 0}));
}

TEST(BkAllocate, CountsOverflowToNothingAndTheGateRefusesByName)
{
    EXPECT_EQ(bkTexelCount(16384, 16384, 4), size_t(16384) * 16384 * 4);
    EXPECT_EQ(bkTexelCount(0, 5, 1), 0u);
    EXPECT_EQ(bkTexelCount(-1, 5, 1), 0u);
    EXPECT_EQ(bkTexelCount(1LL << 40, 1LL << 40, 1), 0u);
    EXPECT_EQ(bkAllocate<float>("x", std::numeric_limits<size_t>::max() / 2), nullptr);
    EXPECT_EQ(bkAllocate<float>("x", 0), nullptr);

    bkAllocationGate() = [](const char* what, size_t) { return std::strcmp(what, "normal map") != 0; };
    EXPECT_EQ(bkAllocate<float>("normal map", 4), nullptr);
    auto filled = bkAllocateFilled<float>("saoMap", 4, -1000.0f);
    bkAllocationGate() = nullptr;
    ASSERT_NE(filled, nullptr);
    EXPECT_EQ(filled[3], -1000.0f);
}
