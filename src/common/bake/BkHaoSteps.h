// The CPU steps of the hardware ambient-occlusion pass around its GPU work: the normals byte image the
// shader reads, when the running sum comes back from the GPU, and the final per-texel values.
#pragma once

#include <cstdint>

// The GPU keeps a running sum of 0.01 x each direction's contribution and hands it back after direction
// 100, every 100 directions after that and after the last one: whether direction i of n ends with a
// read-back.
inline bool bkHaoReadsBack(int i, int n)
{
    return i == n - 1 || (i != 0 && i % 100 == 0);
}

// RGB bytes of the covered texels' normals (four floats a texel in `normals`), each component c as the low
// byte of trunc((c + 1) x 0.5 x 255); uncovered texels 0.
void bkHaoNormalBytes(const float* normals, const uint8_t* mask, int width, int height, uint8_t* rgb);

// The map from the summed contributions (the first of four floats a texel in `sums`) over n directions,
// written to the first width x height floats of `out`: the mean, stretched to [0, 1] over the covered
// texels when `normalize` is set and their range exceeds 1e-10 (v - |min|) / |max - min|, clamped); every
// uncovered texel -1000. `out` may be the four-float buffer whose first quarter it overwrites, as long as
// it is not `sums`. Nothing is written when n is not positive.
void bkHaoFinish(const float* sums, const uint8_t* mask, int width, int height, int n, bool normalize, float* out);
