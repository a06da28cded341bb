// TGA reading: header checks, uncompressed and run-length pixel data, channel order.
#include "image/ZpTga.h"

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

// Bytes left between the current position and the end, or SIZE_MAX when the stream cannot tell.
size_t remainingBytes(std::FILE* file)
{
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return SIZE_MAX;
    const long end = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    return end >= here ? static_cast<size_t>(end - here) : SIZE_MAX;
}

} // namespace

bool readTga(std::FILE* file, ZpTgaImage& image, ZpTgaError* error)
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
    const uint32_t type = header[2];
    const uint32_t width = header[12] | (uint32_t(header[13]) << 8);
    const uint32_t height = header[14] | (uint32_t(header[15]) << 8);
    const uint32_t depth = header[16];
    const uint32_t bytes = depth / 8;
    if ((bytes != 3 && bytes != 4) || (type != 2 && type != 10) || width == 0 || height == 0)
        return fail(image, error, ZpTgaError::Unsupported);
    if (width > kZpTgaMaxSide || height > kZpTgaMaxSide)
        return fail(image, error, ZpTgaError::TooLarge);

    const size_t pixelCount = size_t(width) * size_t(height);
    const size_t byteCount = pixelCount * bytes;
    if (std::fseek(file, long(idLength), SEEK_CUR) != 0)
        return fail(image, error, ZpTgaError::ShortRead);
    // An uncompressed file must hold every pixel; refuse a truncated one before allocating for it.
    if (type == 2 && remainingBytes(file) < byteCount)
        return fail(image, error, ZpTgaError::ShortRead);

    try {
        image.pixels.resize(byteCount);
    } catch (const std::bad_alloc&) {
        return fail(image, error, ZpTgaError::OutOfMemory);
    }
    uint8_t* out = image.pixels.data();

    if (type == 2) {
        if (std::fread(out, 1, byteCount, file) != byteCount)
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
                if (std::fread(out + stored * bytes, 1, count * bytes, file) != count * bytes)
                    return fail(image, error, ZpTgaError::ShortRead);
            } else {
                if (std::fread(pixel, 1, bytes, file) != bytes)
                    return fail(image, error, ZpTgaError::ShortRead);
                for (size_t k = 0; k < count; ++k)
                    for (uint32_t c = 0; c < bytes; ++c)
                        out[(stored + k) * bytes + c] = pixel[c];
            }
            stored += count;
        }
    }

    // Files store blue, green, red (alpha): one order for every variant.
    for (size_t k = 0; k < pixelCount; ++k) {
        uint8_t* p = out + k * bytes;
        const uint8_t blue = p[0];
        p[0] = p[2];
        p[2] = blue;
    }
    image.width = width;
    image.height = height;
    image.bitsPerPixel = depth;
    image.bytesPerPixel = bytes;
    return true;
}
