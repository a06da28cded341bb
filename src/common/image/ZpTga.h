// Reading TGA images (uncompressed and run-length; true colour of 16, 24 and 32 bits, and 8-bit grey when
// asked for) into memory. Sizes are computed in size_t and capped, run-length packets are checked against
// the image, the image ID and any colour map are skipped, rows come out bottom row first whatever the
// file's origin, and every true-colour variant comes out in one channel order: red, green, blue (and alpha).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

struct ZpTgaImage
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;  // the file's pixel depth
    uint32_t bytesPerPixel = 0; // 1 (grey), 3 (also for 16-bit files, expanded) or 4
    // Bottom row first (a file stored top row first is turned over), channels R, G, B(, A) or one grey byte.
    std::vector<uint8_t> pixels;
};

enum class ZpTgaError
{
    None,
    NoFile,
    ShortHeader,
    Unsupported, // not true colour of 16 or 24 to 39 bits, nor an accepted 8-bit grey, or a zero side
    TooLarge,
    OutOfMemory,
    ShortRead,
    RunOverflow, // a run-length packet that reaches past the last pixel
};

// The largest side accepted; larger images cannot be textures on the drivers we run on, and a hostile
// header could otherwise ask for many gigabytes.
constexpr uint32_t kZpTgaMaxSide = 16384;

// Reads the image from the file's current position. The file is not closed. On failure the image is left
// empty and the reason is stored when `error` is given. Grey images (types 3 and 11, 8 bits) are read only
// with `acceptGrey`: texture uploads expect three or four channels.
bool readTga(std::FILE* file, ZpTgaImage& image, ZpTgaError* error = nullptr, bool acceptGrey = false);
