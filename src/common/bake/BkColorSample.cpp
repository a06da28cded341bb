/*
 * Turns coordinates into pixel or texel positions and copies or blends the values found there. The
 * two image samplers share the same steps: check the image, wrap the coordinates, then clamp the
 * pixel index. The buffer readers build on each other, the neighbour mean calling the single texel
 * reader for each neighbour and counting those the mask covers.
 */
#include "bake/BkColorSample.h"

#include "bake/BkMapPost.h"

#include <algorithm>
#include <cmath>

namespace {

// Maps 1.25 to 0.25 and -0.25 to 0.75, while 1.0 stays 1.0. NaN and infinity become 0, so the
// later cast to int gets a finite value.
float wrapCoordinate(float c)
{
    if (!std::isfinite(c))
        return 0.0f;
    if (c >= 0.0f && c <= 1.0f)
        return c;
    const float wrapped = c - std::floor(c);
    // A tiny negative value rounds up to 1 after the subtraction: that is the first pixel again.
    return wrapped >= 1.0f ? 0.0f : wrapped;
}

int pixelIndex(float c, int size)
{
    const auto p = static_cast<int>(std::floor(float(size) * c));
    // For size 4, a coordinate of 1.0 gives 4 and is clamped to 3.
    return std::min(std::max(p, 0), size - 1);
}

bool usable(const uint8_t* pixels, int width, int height, int channels)
{
    return pixels && width > 0 && height > 0 && channels >= 1 && channels <= 4;
}

// Compares once instead of taking a remainder, so only an index one step outside wraps correctly;
// anything farther out lands on the opposite edge.
int wrapIndex(int i, int size)
{
    if (i >= size)
        i = 0;
    if (i < 0)
        i = size - 1;
    return i;
}

} // namespace

void bkSampleColorBilinear(float u, float v, float* out, const uint8_t* pixels, int width, int height, int channels)
{
    if (!usable(pixels, width, height, channels))
        return;
    u = wrapCoordinate(u);
    v = wrapCoordinate(v);
    const int x0 = pixelIndex(u, width);
    const int y0 = pixelIndex(v, height);
    auto p = [&](int x, int y, int c) {
        return float(pixels[size_t(channels) * (size_t(x) + size_t(width) * size_t(y)) + size_t(c)]);
    };
    // Keeps x0 + 1 and y0 + 1 inside the image. An image under three pixels wide or high is
    // therefore never interpolated.
    if (x0 > 0 && x0 < width - 1 && y0 > 0 && y0 < height - 1) {
        // With width 4 and u 0.4 the position is 1.6, so pixel 1 weighs 0.4 and pixel 2 weighs
        // 0.6.
        const float fx = float(width) * u - float(x0);
        const float fy = float(height) * v - float(y0);
        for (int c = 0; c < channels; ++c)
            out[c] = (p(x0 + 1, y0 + 1, c) * fx + p(x0, y0 + 1, c) * (1.0f - fx)) * fy
                     + (p(x0 + 1, y0, c) * fx + p(x0, y0, c) * (1.0f - fx)) * (1.0f - fy);
        return;
    }
    for (int c = 0; c < channels; ++c)
        out[c] = p(x0, y0, c);
}

void bkSampleColor(float u, float v, float* out, const uint8_t* pixels, int width, int height, int channels)
{
    if (!usable(pixels, width, height, channels))
        return;
    u = wrapCoordinate(u);
    v = wrapCoordinate(v);
    const int x = std::min(std::max(static_cast<int>(float(width - 1) * u), 0), width - 1);
    const int y = std::min(std::max(static_cast<int>(float(height - 1) * v), 0), height - 1);
    const uint8_t* pixel = pixels + size_t(channels) * (size_t(x) + size_t(width) * size_t(y));
    // Three floats are written whatever the channel count; with two channels the second fills the
    // third.
    for (int c = 0; c < 3; ++c)
        out[c] = float(pixel[std::min(c, channels - 1)]);
}

bool bkGetTexel(const float* source, const uint8_t* mask, int width, int height, int x, int y, int channels,
                float* destination)
{
    if (!source || !mask || width <= 0 || height <= 0 || channels <= 0)
        return false;
    x = wrapIndex(x, width);
    y = wrapIndex(y, height);
    const size_t i = size_t(x) + size_t(y) * size_t(width);
    if (!mask[i])
        return false;
    std::copy(source + size_t(channels) * i, source + size_t(channels) * (i + 1), destination);
    return true;
}

bool bkGetTexelNeigh(const float* source, const uint8_t* mask, int width, int height, int x, int y, int channels,
                     float* destination)
{
    // The limit is the size of the local array below.
    if (channels < 1 || channels > 5)
        return false;
    float value[5];
    int count = 0;
    for (int k = 0; k < 8; ++k)
        if (bkGetTexel(source, mask, width, height, x + kBkNeighbourX[k], y + kBkNeighbourY[k], channels, value)) {
            for (int c = 0; c < channels; ++c)
                destination[c] += value[c];
            ++count;
        }
    if (count == 0)
        return false;
    // Divides the whole destination, so anything it held before the call would be averaged in too.
    for (int c = 0; c < channels; ++c)
        destination[c] /= float(count);
    return true;
}
