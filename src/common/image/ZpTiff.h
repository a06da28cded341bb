// TIFF map files: an 8-bit RGB image and a one-value-per-texel float map stored as 32-bit float RGB. Both
// are classic uncompressed TIFF with one strip, the buffer's last row first (buffer row 0 is the bottom of
// the picture, as in the TGA maps). The file replaces the target only when complete; libtiff's messages
// go to the kernel log.
#pragma once

#include <cstdint>
#include <functional>

// `stop`, when given, is asked between blocks of rows with the share written so far; true ends the write
// with false and leaves no file (no message: the caller asked for it).

// `rgb` holds width x height pixels of `samples` bytes (red, green, blue), row 0 first; samples must be 3.
bool saveByteTiff(const char* path, int width, int height, const uint8_t* rgb, int samples,
                  const std::function<bool(float)>& stop = nullptr);
// `values` holds width x height floats, row 0 first; each is stored three times, bit for bit.
bool saveFloatTiff(const char* path, int width, int height, const float* values,
                   const std::function<bool(float)>& stop = nullptr);
