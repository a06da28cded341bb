/*
 * Converts normals to bytes before the ambient-occlusion pass and turns its sums into the finished
 * map afterwards. Both functions go over the texels one by one and let the mask decide which carry
 * data.
 */
#include "bake/BkHaoSteps.h"

#include "bake/BkMapPost.h"

#include <algorithm>
#include <cmath>
#include <limits>

void bkHaoNormalBytes(const float* normals, const uint8_t* mask, int width, int height, uint8_t* rgb)
{
    const size_t texels = size_t(width) * size_t(height);
    for (size_t i = 0; i < texels; ++i)
        for (size_t k = 0; k < 3; ++k) {
            uint8_t byte = 0;
            if (mask[i]) {
                const double scaled = (double(normals[4 * i + k]) + 1.0) * 0.5 * 255.0;
                // 0 gives 127.5 and so 127, and 1 gives 255. Values outside wrap: 1.01 gives 256
                // and so 0. Limiting to the int range first keeps the cast defined.
                byte = std::isfinite(scaled) ? uint8_t(uint32_t(int32_t(std::max(-2147483648.0, std::min(2147483647.0, std::trunc(scaled))))) & 0xFFu) : 0;
            }
            rgb[3 * i + k] = byte;
        }
}

void bkHaoFinish(const float* sums, const uint8_t* mask, int width, int height, int n, bool normalize, float* out)
{
    if (n <= 0)
        return;
    const size_t texels = size_t(width) * size_t(height);
    float minimum = std::numeric_limits<float>::infinity();
    float maximum = -std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < texels; ++i) {
        const float v = sums[4 * i] / float(n);
        out[i] = v;
        // Uncovered texels must not widen the range.
        if (mask[i]) {
            minimum = std::min(minimum, v);
            maximum = std::max(maximum, v);
        }
    }
    const double range = std::fabs(double(maximum) - double(minimum));
    // With no covered texel the minimum stays above the maximum, which rules out stretching.
    const bool stretch = normalize && minimum <= maximum && range > 1e-10;
    const double offset = std::fabs(double(minimum));
    for (size_t i = 0; i < texels; ++i) {
        // For a range of 0.2 to 0.6, a mean of 0.4 becomes 0.5.
        if (!mask[i])
            out[i] = kBkUncovered;
        else if (stretch)
            out[i] = float(std::min(1.0, std::max(0.0, (double(out[i]) - offset) / range)));
    }
}
