// TGA reading: header checks, uncompressed and run-length pixel data, 16-bit widening, channel order and
// row order.
#include "image/ZpTga.h"

#include <algorithm>
#include <new>

namespace {

bool fail(ZpTgaImage& image, ZpTgaError* error, ZpTgaError reason)
{
    image.pixels.clear();
    image.pixels.shrink_to_fit();
    if (error)
        *error = reason;
    return false;
}

// Bytes left between the current position and the end, or SIZE_MAX when the stream cannot tell. A
// position past the end (a skip longer than the file) leaves nothing.
size_t remainingBytes(std::FILE* file)
{
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return SIZE_MAX;
    const long end = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    if (end < 0)
        return SIZE_MAX;
    return end >= here ? static_cast<size_t>(end - here) : 0;
}

} // namespace

bool readTga(std::FILE* file, ZpTgaImage& image, ZpTgaError* error, bool acceptGrey)
{
    image = ZpTgaImage();
    if (error)
        *error = ZpTgaError::None;
    if (!file)
        return fail(image, error, ZpTgaError::NoFile);

    uint8_t header[18];
    if (std::fread(header, 1, sizeof(header), file) != sizeof(header))
        return fail(image, error, ZpTgaError::ShortHeader);
    const uint32_t idLength = header[0];
    const uint32_t colourMapType = header[1];
    const uint32_t type = header[2];
    const uint32_t colourMapLength = header[5] | (uint32_t(header[6]) << 8);
    const uint32_t colourMapEntryBits = header[7];
    const uint32_t width = header[12] | (uint32_t(header[13]) << 8);
    const uint32_t height = header[14] | (uint32_t(header[15]) << 8);
    const uint32_t depth = header[16];
    const bool topFirst = (header[17] & 0x20) != 0;
    const bool grey = type == 3 || type == 11;
    const bool runLength = type == 10 || type == 11;
    // Bytes per pixel in the file and in memory: 16-bit colour is widened to three bytes.
    uint32_t fileBytes = depth / 8;
    if (grey) {
        if (!acceptGrey || depth != 8)
            return fail(image, error, ZpTgaError::Unsupported);
    } else if (type != 2 && type != 10) {
        return fail(image, error, ZpTgaError::Unsupported);
    } else if (depth != 16 && fileBytes != 3 && fileBytes != 4) {
        return fail(image, error, ZpTgaError::Unsupported);
    }
    if (width == 0 || height == 0)
        return fail(image, error, ZpTgaError::Unsupported);
    if (width > kZpTgaMaxSide || height > kZpTgaMaxSide)
        return fail(image, error, ZpTgaError::TooLarge);
    const uint32_t bytes = depth == 16 ? 3 : fileBytes;

    const size_t pixelCount = size_t(width) * size_t(height);
    const size_t fileByteCount = pixelCount * fileBytes;
    // The image ID and a colour map (allowed beside true-colour data) come before the pixels.
    size_t skip = idLength;
    if (colourMapType == 1)
        skip += size_t(colourMapLength) * ((colourMapEntryBits + 7) / 8);
    if (skip > 0 && std::fseek(file, long(skip), SEEK_CUR) != 0)
        return fail(image, error, ZpTgaError::ShortRead);
    // An uncompressed file must hold every pixel, and a run-length one at least a packet (a count and one
    // pixel) per 128 pixels: a truncated or lying header is refused before anything is allocated for it.
    const size_t leastBytes = runLength ? (pixelCount + 127) / 128 * (1 + size_t(fileBytes)) : fileByteCount;
    if (remainingBytes(file) < leastBytes)
        return fail(image, error, ZpTgaError::ShortRead);

    try {
        image.pixels.resize(pixelCount * bytes);
    } catch (const std::bad_alloc&) {
        return fail(image, error, ZpTgaError::OutOfMemory);
    }
    // 16-bit pixels are read into the upper part of the buffer and widened forwards in place.
    uint8_t* out = image.pixels.data() + (pixelCount * bytes - fileByteCount);

    if (!runLength) {
        if (std::fread(out, 1, fileByteCount, file) != fileByteCount)
            return fail(image, error, ZpTgaError::ShortRead);
    } else {
        size_t stored = 0;
        uint8_t pixel[4];
        while (stored < pixelCount) {
            const int h = std::fgetc(file);
            if (h == EOF)
                return fail(image, error, ZpTgaError::ShortRead);
            const size_t count = h < 128 ? size_t(h) + 1 : size_t(h) - 127;
            if (count > pixelCount - stored)
                return fail(image, error, ZpTgaError::RunOverflow);
            if (h < 128) {
                if (std::fread(out + stored * fileBytes, 1, count * fileBytes, file) != count * fileBytes)
                    return fail(image, error, ZpTgaError::ShortRead);
            } else {
                if (std::fread(pixel, 1, fileBytes, file) != fileBytes)
                    return fail(image, error, ZpTgaError::ShortRead);
                for (size_t k = 0; k < count; ++k)
                    for (uint32_t c = 0; c < fileBytes; ++c)
                        out[(stored + k) * fileBytes + c] = pixel[c];
            }
            stored += count;
        }
    }

    uint8_t* pixels = image.pixels.data();
    if (depth == 16) {
        // Five bits per channel, little-endian A RRRRR GGGGG BBBBB; each widened by repeating its top bits.
        const auto widen = [](uint32_t five) { return uint8_t((five << 3) | (five >> 2)); };
        for (size_t k = 0; k < pixelCount; ++k) {
            const uint32_t v = out[2 * k] | (uint32_t(out[2 * k + 1]) << 8);
            uint8_t* p = pixels + 3 * k;
            p[0] = widen((v >> 10) & 0x1f);
            p[1] = widen((v >> 5) & 0x1f);
            p[2] = widen(v & 0x1f);
        }
    } else if (bytes >= 3) {
        // Files store blue, green, red (alpha): one order for every variant.
        for (size_t k = 0; k < pixelCount; ++k) {
            uint8_t* p = pixels + k * bytes;
            const uint8_t blue = p[0];
            p[0] = p[2];
            p[2] = blue;
        }
    }
    if (topFirst) {
        // Rows bottom first for every file, as OpenGL and the texture coordinates take them.
        const size_t rowBytes = size_t(width) * bytes;
        for (size_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(pixels + top * rowBytes, pixels + (top + 1) * rowBytes, pixels + bottom * rowBytes);
    }
    image.width = width;
    image.height = height;
    image.bitsPerPixel = depth;
    image.bytesPerPixel = bytes;
    return true;
}
