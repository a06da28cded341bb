// Reading colours out of images and per-texel buffers for the colour bake: the bilinear and the nearest
// pixel sampler of an 8-bit image, and the covered texel or the mean of its covered neighbours in a float
// buffer. None of them ever reads outside its image.
#pragma once

#include <cstdint>

// Texture coordinates outside [0, 1] wrap (as the viewport's textures repeat); 1.0 itself is the last
// pixel. Pixel (x, y) of `channels` bytes (1 to 4) sits at channels x (x + width x y). Writes `channels`
// floats to out: interpolated between four pixels inside the image, the pixel itself on the first or
// last row or column. Writes nothing for an image without pixels or an unsupported channel count.
void bkSampleColorBilinear(float u, float v, float* out, const uint8_t* pixels, int width, int height, int channels);
// The first three channels (one for a grey image, repeated) of the pixel at trunc((size - 1) x coordinate).
void bkSampleColor(float u, float v, float* out, const uint8_t* pixels, int width, int height, int channels);

// Texel (x, y) of a width x height buffer of `channels` floats; a coordinate one past either edge wraps to
// the other. False when the mask says the texel is not covered (destination untouched).
bool bkGetTexel(const float* source, const uint8_t* mask, int width, int height, int x, int y, int channels,
                float* destination);
// Adds the covered of the eight neighbours into destination (zero-filled by the caller) and divides by their
// number. False, destination untouched, when none is covered or channels is outside 1 to 5.
bool bkGetTexelNeigh(const float* source, const uint8_t* mask, int width, int height, int x, int y, int channels,
                     float* destination);
