// Per-texel steps that turn a bake's float buffers into map images: the range of the covered texels,
// dilation of the covered texels past the UV island borders, clamping, normalising, the normal-map
// remapping and the conversion to 8-bit RGB. Buffers are row-major, texel (x, y) at x + y x width, with
// `channels` floats a texel; `mask` is the coverage mask (non-zero where the tracing wrote the texel).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>

// The value at which the per-texel float buffers start: a texel still holding it was never written.
constexpr float kBkUncovered = -1000.0f;

// The eight neighbours of a texel in the order every neighbourhood walk of the bake visits them.
constexpr int kBkNeighbourX[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
constexpr int kBkNeighbourY[8] = {1, 1, 1, 0, 0, -1, -1, -1};

struct BkValueRange
{
    float minimum = std::numeric_limits<float>::infinity();
    float maximum = -std::numeric_limits<float>::infinity();
    double range = 0.0; // |maximum - minimum|, 0 without a covered texel
    bool covered = false;
    bool nonZero() const { return range > 1e-10; }
};

// Minimum and maximum over the covered texels of a one-value buffer.
BkValueRange bkRangeScan(const float* values, const uint8_t* mask, int width, int height);

// `passes` rounds of growing the covered area by one texel (eight neighbours, wrapping around the map's
// edges): an uncovered texel with covered neighbours takes their average and counts as covered for the
// following rounds. After the call `image` designates the result and `scratch` the other buffer (the two
// swap every round). `mask` itself is not changed. False, with the image untouched, when the working
// masks cannot be allocated. `stopAt`, when given, hears the share of the work done between bands of rows
// on the caller's thread; when it returns true the dilation ends there and returns false, `image` and
// `scratch` then holding no finished result.
bool bkDilate(float*& image, float*& scratch, const uint8_t* mask, int width, int height, int channels, int passes,
              const std::function<bool(float)>& stopAt = {});

// Runs body(xBegin, xEnd) over blocks of whole columns in parallel; a block walks all rows of its columns.
template <typename Body>
void bkForColumns(int width, const Body& body);
// body(i) for every texel index, each exactly once, in blocks of whole columns.
template <typename Body>
void bkForTexels(int width, int height, const Body& body);

// Every negative value becomes 0 (this also clears the uncovered markers).
void bkClampNegative(float* values, int width, int height, int channels);
// Every covered texel of a one-value buffer becomes (v - offset) / range.
void bkNormalizeCovered(float* values, const uint8_t* mask, int width, int height, float offset, double range);

// Byte of a value: scaled takes the low eight bits of trunc(v x 255), unscaled of trunc(v). No rounding, no
// clamping: 0.999 gives 254, 256 gives 0. A value that is not a number gives 0.
uint8_t bkScaledByte(float value);
uint8_t bkUnscaledByte(float value);
// `rgb` receives width x height x 3 bytes: each value as grey, or three channels per texel.
void bkGrayToBytes(const float* values, uint8_t* rgb, int width, int height, bool scaled);
void bkRgbToBytes(const float* values, uint8_t* rgb, int width, int height, bool scaled);

// The normal map before its conversion: uncovered texels become (0, 0, 1) in tangent space and the zero
// vector in object space; then the channel flips and the swap; then each channel v becomes (v + 1) / 2.
void bkPrepareNormals(float* normals, int width, int height, bool tangentSpace, bool flipRed, bool flipGreen,
                      bool swapRedGreen);

// Unit length for every texel's first three floats (of `stride`) whose largest component reaches 1e-10.
void bkNormalizeVectors(float* image, int width, int height, int stride);
// Averaged direction of four source texels per output texel. With sourceRowLength == width the output is
// (width - 1) x (height - 1) texels from the 2 x 2 blocks at (x, y); otherwise it is width x height texels
// from the blocks at (2x, 2y) of a source of rows sourceRowLength long. Degenerate sums give (0, 0, 0).
void bkBoxFilter(float* destination, const float* source, int sourceRowLength, int width, int height, int stride);

// --- inline --------------------------------------------------------------------------------------------------

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

template <typename Body>
void bkForColumns(int width, const Body& body)
{
    if (width <= 0)
        return;
    tbb::parallel_for(
        tbb::blocked_range<int>(0, width, 1024),
        [&](const tbb::blocked_range<int>& columns) { body(columns.begin(), columns.end()); },
        tbb::auto_partitioner());
}

template <typename Body>
void bkForTexels(int width, int height, const Body& body)
{
    bkForColumns(width, [&](int x0, int x1) {
        for (int y = 0; y < height; ++y) {
            const size_t row = size_t(y) * size_t(width);
            for (size_t i = row + size_t(x0), end = row + size_t(x1); i < end; ++i)
                body(i);
        }
    });
}
