// Reading true-colour TGA images (uncompressed and run-length, 24 and 32 bits) into memory. Sizes are
// computed in size_t and capped, run-length packets are checked against the image, and every accepted
// variant comes out in one channel order: red, green, blue (and alpha).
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
    uint32_t bytesPerPixel = 0; // 3 or 4
    // Rows in file order (the origin bits of the descriptor are not applied), channels R, G, B(, A).
    std::vector<uint8_t> pixels;
};

enum class ZpTgaError
{
    None,
    NoFile,
    ShortHeader,
    Unsupported, // not true colour, not 24 to 39 bits per pixel, or a zero side
    TooLarge,
    OutOfMemory,
    ShortRead,
    RunOverflow, // a run-length packet that reaches past the last pixel
};

// The largest side accepted; larger images cannot be textures on the drivers we run on, and a hostile
// header could otherwise ask for many gigabytes.
constexpr uint32_t kZpTgaMaxSide = 16384;

// Reads the image from the file's current position. The file is not closed. On failure the image is left
// empty and the reason is stored when `error` is given.
bool readTga(std::FILE* file, ZpTgaImage& image, ZpTgaError* error = nullptr);
