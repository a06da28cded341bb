/*
 * Works on finished per-texel maps: measures their range, spreads covered values into empty
 * texels, rescales them, prepares normals and converts floats to bytes. Most functions change the
 * caller's buffer in place, while dilation alternates between two buffers. Normals must go through
 * bkPrepareNormals before a scaled byte conversion, which expects values from 0 to 1. Uncovered
 * texels are recognised by a mask or, for normals, by a marker value.
 */
#include "bake/BkMapPost.h"

#include "bake/BkAllocate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

size_t texel(int x, int y, int width)
{
    return size_t(x) + size_t(y) * size_t(width);
}

// Low byte of the integer part, without the undefined cast of a value outside the int range.
uint8_t lowByte(double value)
{
    // True only for NaN, which has no integer part to take.
    if (!(value == value))
        return 0;
    const double limit = 2147483647.0;
    const double truncated = std::trunc(std::max(-limit - 1.0, std::min(limit, value)));
    return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(truncated)) & 0xFFu);
}

} // namespace

// Covers masked texels only. When there are none, the range keeps its default and `covered` is
// false.
BkValueRange bkRangeScan(const float* values, const uint8_t* mask, int width, int height)
{
    BkValueRange r;
    bool any = false;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = texel(x, y, width);
            if (!mask[i])
                continue;
            const float v = values[i];
            if (v < r.minimum)
                r.minimum = v;
            // With v as the second argument a NaN leaves the maximum unchanged, just as the
            // comparison above leaves the minimum.
            r.maximum = std::max(r.maximum, v);
            any = true;
        }
    r.covered = any;
    if (any)
        r.range = std::fabs(double(r.maximum) - double(r.minimum));
    return r;
}

// Grows the covered area by one texel in every direction per pass, giving each new texel the mean
// of its filled neighbours: 0.2 and 0.6 make 0.4. The two pointers are swapped after each pass, so
// `image` ends on the newest result and may be the buffer passed as `scratch`. False means no
// memory or a stop; after a stop `image` holds the last complete pass. The caller's mask is not
// changed.
bool bkDilate(float*& image, float*& scratch, const uint8_t* mask, int width, int height, int channels, int passes,
              const std::function<bool(float)>& stopAt)
{
    // The sum array in the loop holds eight channels; a larger count returns true with nothing
    // done.
    if (passes <= 0 || width <= 0 || height <= 0 || channels <= 0 || channels > 8)
        return true;
    const size_t texels = bkTexelCount(width, height, 1);
    std::unique_ptr<uint8_t[]> current = bkAllocate<uint8_t>("dilation mask", texels);
    std::unique_ptr<uint8_t[]> next = bkAllocate<uint8_t>("dilation mask", texels);
    if (!current || !next)
        return false;
    std::memcpy(current.get(), mask, texels);
    std::memcpy(next.get(), mask, texels);
    const auto c = size_t(channels);
    // About four million texels a band: a few hundredths of a second on a few cores, many bands at once
    // for the threads. Without a stop check a round is one band.
    const int bandRows = stopAt ? std::max(16, int((size_t(1) << 22) / size_t(width))) : height;
    for (int pass = 0; pass < passes; ++pass) {
        const float* in = image;
        float* out = scratch;
        const uint8_t* filled = current.get();
        uint8_t* grown = next.get();
        // Each texel reads the previous round only and writes itself: rows may run in any order, and a
        // round may be cut into bands with a stop check between them.
        for (int band = 0; band < height; band += bandRows) {
            // Progress runs from 0 towards 1: halfway through the second of four passes it is (1 +
            // 0.5) / 4 = 0.375.
            if (stopAt && stopAt((float(pass) + float(band) / float(height)) / float(passes)))
                return false;
            const int bandEnd = std::min(height, band + bandRows);
            tbb::parallel_for(tbb::blocked_range<int>(band, bandEnd, 16), [&](const tbb::blocked_range<int>& rows) {
                float sum[8];
                for (int y = rows.begin(); y < rows.end(); ++y)
                    for (int x = 0; x < width; ++x) {
                        const size_t i = texel(x, y, width);
                        if (!filled[i]) {
                            std::fill(sum, sum + c, 0.0f);
                            int count = 0;
                            for (int k = 0; k < 8; ++k) {
                                int nx = x + kBkNeighbourX[k];
                                int ny = y + kBkNeighbourY[k];
                                // Neighbours wrap around the edges, so colour at the left border
                                // also spreads to the right one.
                                nx = nx < 0 ? width - 1 : (nx >= width ? 0 : nx);
                                ny = ny < 0 ? height - 1 : (ny >= height ? 0 : ny);
                                const size_t j = texel(nx, ny, width);
                                if (!filled[j])
                                    continue;
                                for (size_t ch = 0; ch < c; ++ch)
                                    sum[ch] += in[c * j + ch];
                                ++count;
                            }
                            if (count > 0) {
                                for (size_t ch = 0; ch < c; ++ch)
                                    out[c * i + ch] = sum[ch] / float(count);
                                // The loop only tests for zero, so any nonzero value marks the
                                // texel as filled.
                                grown[i] = 50;
                                continue;
                            }
                        }
                        // Scratch holds older data, so filled texels and those still empty must be
                        // carried over as well.
                        std::copy(in + c * i, in + c * i + c, out + c * i);
                    }
            });
        }
        std::swap(image, scratch);
        // Copied rather than swapped: `grown` receives only the new texels, so `next` must already
        // contain all earlier ones.
        std::memcpy(current.get(), next.get(), texels);
    }
    return true;
}

void bkClampNegative(float* values, int width, int height, int channels)
{
    const auto c = size_t(channels);
    bkForColumns(width, [&](int x0, int x1) {
        for (int y = 0; y < height; ++y)
            for (size_t i = c * texel(x0, y, width), end = c * texel(x1, y, width); i < end; ++i)
                if (values[i] < 0.0f)
                    values[i] = 0.0f;
    });
}

// Maps offset to 0 and offset + range to 1 without clamping: with offset 2 and range 4, 3 becomes
// 0.25. The caller must not pass a range of 0.
void bkNormalizeCovered(float* values, const uint8_t* mask, int width, int height, float offset, double range)
{
    bkForTexels(width, height, [&](size_t i) {
        if (mask[i])
            values[i] = float((double(values[i]) - double(offset)) / range);
    });
}

// 0.5 gives 127 and 1.0 gives 255. Values outside wrap instead of saturating: 1.01 gives 257 and
// so 1.
uint8_t bkScaledByte(float value)
{
    return lowByte(double(value) * 255.0);
}

// For values already on the byte scale: 200.7 gives 200, and 256 wraps to 0.
uint8_t bkUnscaledByte(float value)
{
    return lowByte(double(value));
}

void bkGrayToBytes(const float* values, uint8_t* rgb, int width, int height, bool scaled)
{
    bkForTexels(width, height, [&](size_t i) {
        const uint8_t b = scaled ? bkScaledByte(values[i]) : bkUnscaledByte(values[i]);
        rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = b;
    });
}

void bkRgbToBytes(const float* values, uint8_t* rgb, int width, int height, bool scaled)
{
    bkForColumns(width, [&](int x0, int x1) {
        for (int y = 0; y < height; ++y)
            for (size_t i = 3 * texel(x0, y, width), end = 3 * texel(x1, y, width); i < end; ++i)
                rgb[i] = scaled ? bkScaledByte(values[i]) : bkUnscaledByte(values[i]);
    });
}

// Fills empty texels, applies flips, then the swap, and finally maps [-1, 1] to [0, 1]. With
// flipRed and the swap, (0.6, 0.8, 0) becomes (0.8, -0.6, 0) and is stored as (0.9, 0.2, 0.5). A
// second call would remap the values again.
void bkPrepareNormals(float* normals, int width, int height, bool tangentSpace, bool flipRed, bool flipGreen,
                      bool swapRedGreen)
{
    bkForTexels(width, height, [&](size_t i) {
        float* n = normals + 3 * i;
        // An exact comparison, so the marker must arrive unaltered, and the test has to precede
        // the flips and the remapping.
        if (n[0] == kBkUncovered && n[1] == kBkUncovered && n[2] == kBkUncovered) {
            // Tangent space: the flat normal. Object space has no neutral direction: the zero vector
            // (mid grey) says "no data" to whoever reads the map.
            n[0] = 0.0f;
            n[1] = 0.0f;
            n[2] = tangentSpace ? 1.0f : 0.0f;
        }
        if (flipRed)
            n[0] = -n[0];
        if (flipGreen)
            n[1] = -n[1];
        // Comes after the flips, so flipRed refers to the incoming first component even though it
        // ends up second.
        if (swapRedGreen)
            std::swap(n[0], n[1]);
        for (int k = 0; k < 3; ++k)
            n[k] = float((double(n[k]) + 1.0) * 0.5);
    });
}

// Scales the first three floats of each texel to unit length; further floats in the stride stay as
// they are. No mask is consulted.
void bkNormalizeVectors(float* image, int width, int height, int stride)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float* v = image + size_t(stride) * texel(x, y, width);
            // A vector this short is left alone, which avoids dividing by zero.
            if (std::fabs(double(v[0])) < 1e-10 && std::fabs(double(v[1])) < 1e-10 && std::fabs(double(v[2])) < 1e-10)
                continue;
            const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            v[0] /= length;
            v[1] /= length;
            v[2] /= length;
        }
}

// Sums blocks of 2 x 2 vectors and normalizes the sum, so no division by four is needed: two
// (1,0,0) and two (0,1,0) give about (0.707, 0.707, 0).
void bkBoxFilter(float* destination, const float* source, int sourceRowLength, int width, int height, int stride)
{
    // Equal row lengths select overlapping blocks, and the result is one texel smaller each way,
    // packed in rows of width - 1. Otherwise width and height are the destination's size, and the
    // source needs at least twice as many columns and rows.
    const bool sameSize = sourceRowLength == width;
    const int outWidth = sameSize ? width - 1 : width;
    const int outHeight = sameSize ? height - 1 : height;
    const int step = sameSize ? 1 : 2;
    const auto s = size_t(stride);
    for (int y = 0; y < outHeight; ++y)
        for (int x = 0; x < outWidth; ++x) {
            const int sx = step * x;
            const int sy = step * y;
            const float* a = source + s * texel(sx, sy, sourceRowLength);
            const float* b = source + s * texel(sx, sy + 1, sourceRowLength);
            const float* c = source + s * texel(sx + 1, sy + 1, sourceRowLength);
            const float* d = source + s * texel(sx + 1, sy, sourceRowLength);
            float sum[3];
            for (int k = 0; k < 3; ++k)
                sum[k] = a[k] + b[k] + c[k] + d[k];
            const float length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
            float* out = destination + s * texel(x, y, outWidth);
            // Opposing vectors can cancel out; the result is then the zero vector.
            for (int k = 0; k < 3; ++k)
                out[k] = double(length) < 1e-10 ? 0.0f : sum[k] / length;
        }
}
