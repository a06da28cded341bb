// TGA files of the map baker: status codes over the shared reader, the checked writer, grey conversion
// and numbered series.
#include "image/ZpTgaFile.h"

#include "image/ZpRegularFile.h"
#include "image/ZpReplacingFile.h"
#include "image/ZpTga.h"
#include "log/KernelLog.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>

namespace {

// Loads, saves and converts TGA images for callers that work with integer status codes. Loading
// checks the header first, then lets readTga decode the pixels from the start of the file; saving
// writes through a temporary file that takes the target's place only at the commit. Pixels are red
// first in memory and blue first on disk, so the raw read and the writer both reorder them. Series
// names draw on this one counter, atomic so that two threads never get the same number.
std::atomic<int> g_seriesNumber{0};

// Needs at least three bytes a pixel, as it touches p[2]; a fourth byte stays in place. Applying
// it twice restores the data.
void swapRedBlue(uint8_t* pixels, size_t count, size_t bytes)
{
    for (size_t k = 0; k < count; ++k) {
        uint8_t* p = pixels + k * bytes;
        const uint8_t first = p[0];
        p[0] = p[2];
        p[2] = first;
    }
}

} // namespace

// Success (0) and the stop code of tgaSave (-7) have no word and give an empty string, like
// unknown codes.
const char* tgaStatusWord(int32_t status)
{
    switch (status) {
    case -1: return "COMPRESSED FILE";
    case -2: return "MEMORY ERROR";
    case -3: return "INDEXED COLOR";
    case -4: return "FILE READ ERROR";
    case -5: return "FILE OPEN ERROR";
    default: return "";
    }
}

// Reads from the current position, so the stream must stand at the start of the file; it is left
// just after the 18 header bytes, before any image ID or colour map.
int tgaLoadHeader(std::FILE* file, tgaInfo* info)
{
    uint8_t header[18];
    if (!file || !info || std::fread(header, 1, sizeof(header), file) != sizeof(header))
        return -4;
    info->type = header[2];
    // Little-endian and signed: a stored width of 40000 becomes -25536, which tgaLoad refuses with
    // its test for sides of 0 or less.
    info->width = int16_t(uint16_t(header[12] | (header[13] << 8)));
    info->height = int16_t(uint16_t(header[14] | (header[15] << 8)));
    info->pixelDepth = header[16];
    return 0;
}

// Null means the record itself could not be allocated; other failures come back in its status, so
// a caller checks both and hands the record to tgaDestroy.
tgaInfo* tgaLoad(const char* fileName)
{
    tgaInfo* info = new (std::nothrow) tgaInfo;
    if (!info)
        return nullptr;
    // Only a regular file opens: a device or a pipe given as a texture counts as a file that cannot be opened.
    std::FILE* file = zpOpenRegularFile(fileName);
    if (!file) {
        info->status = -5;
        return info;
    }
    if (tgaLoadHeader(file, info) != 0) {
        info->status = -4;
    } else if (info->type == 1) {
        info->status = -3;
    } else if (info->type != 2 && info->type != 3) {
        // Run-length files (types 10 and 11) end here, although readTga can decode them.
        info->status = -1;
    } else if (info->width <= 0 || info->height <= 0 || uint32_t(info->width) > kZpTgaMaxSide
               || uint32_t(info->height) > kZpTgaMaxSide || (info->type == 3 && info->pixelDepth != 8)
               || (info->type == 2 && info->pixelDepth != 16 && info->pixelDepth != 24 && info->pixelDepth != 32)) {
        // Checked before anything is allocated for the pixels.
        info->status = -1;
    } else {
        // readTga reads the header again from the current position.
        std::rewind(file);
        ZpTgaImage image;
        ZpTgaError error = ZpTgaError::None;
        if (readTga(file, image, &error, true)) {
            info->imageData = std::move(image.pixels);
            // Follows the decoded data, not the file: a 16-bit image comes out with three bytes a
            // pixel and is recorded as 24.
            info->pixelDepth = uint8_t(image.bytesPerPixel * 8);
            info->status = 0;
        } else if (error == ZpTgaError::OutOfMemory) {
            info->status = -2;
        } else if (error == ZpTgaError::ShortHeader || error == ZpTgaError::ShortRead) {
            info->status = -4;
        } else {
            info->status = -1;
        }
    }
    std::fclose(file);
    return info;
}

// Fills a buffer the caller has already sized to match exactly, for example 24 bytes for 4 x 2
// pixels at 24 bits. The stream must stand at the first pixel. Rows stay in file order and 16-bit
// pixels stay packed, unlike in tgaLoad.
int tgaLoadImageData(std::FILE* file, tgaInfo* info)
{
    if (!file || !info || info->width <= 0 || info->height <= 0)
        return -1;
    const size_t bytes = info->pixelDepth / 8;
    const size_t count = size_t(info->width) * size_t(info->height);
    if (bytes == 0 || info->imageData.size() != count * bytes)
        return -1;
    if (std::fread(info->imageData.data(), 1, info->imageData.size(), file) != info->imageData.size())
        return -4;
    if (bytes >= 3)
        swapRedBlue(info->imageData.data(), count, bytes);
    return 0;
}

// Reorders the caller's buffer in place and does not turn it back: after a 24 or 32-bit save the
// pixels are blue first, and after a stop just the blocks already handled are.
int tgaSave(const char* fileName, int16_t width, int16_t height, uint8_t pixelDepth, uint8_t* imageData,
            const std::function<bool(float)>& stop)
{
    if (width <= 0 || height <= 0 || (pixelDepth != 8 && pixelDepth != 24 && pixelDepth != 32) || !imageData) {
        zp::kernelLog("TGA: refused to write an image of " + std::to_string(width) + " x " + std::to_string(height)
                      + " pixels at " + std::to_string(pixelDepth) + " bits");
        return -1;
    }
    // A null name becomes an empty path, for which no file is created, so the call ends with -5.
    ZpReplacingFile target(fileName ? fileName : "");
    std::FILE* file = target.stream();
    if (!file) {
        zp::kernelLog(std::string("TGA: cannot create ") + (fileName ? fileName : "(no name)"));
        return -5;
    }
    uint8_t header[18] = {};
    header[2] = pixelDepth >= 24 ? 2 : 3;
    header[12] = uint8_t(uint16_t(width) & 0xff);
    header[13] = uint8_t(uint16_t(width) >> 8);
    header[14] = uint8_t(uint16_t(height) & 0xff);
    header[15] = uint8_t(uint16_t(height) >> 8);
    header[16] = pixelDepth;
    const size_t bytes = pixelDepth / 8;
    const size_t rowBytes = size_t(width) * bytes;
    // Blocks of about 8 MB, each reordered just before it goes out: a map of 16k x 16k texels is about
    // a hundred of them, so that a stop asked for lands within one block's write.
    const size_t blockRows = std::max<size_t>(1, (size_t(8) << 20) / rowBytes);
    bool ok = std::fwrite(header, 1, sizeof(header), file) == sizeof(header);
    for (size_t row = 0; ok && row < size_t(height); row += blockRows) {
        // Asked before each block with the share of rows done, starting at 0. Returning here
        // leaves the target uncommitted, so its destructor closes and removes the temporary file
        // and an existing map stays.
        if (stop && stop(float(row) / float(height)))
            return -7;
        // The last block may be shorter: rows of 3072 bytes give blocks of 2730, so 4096 rows go
        // out as 2730 and 1366.
        const size_t rows = std::min(blockRows, size_t(height) - row);
        uint8_t* block = imageData + row * rowBytes;
        if (bytes >= 3)
            swapRedBlue(block, rows * size_t(width), bytes);
        ok = std::fwrite(block, 1, rows * rowBytes, file) == rows * rowBytes;
        // The flush comes first because writeback only covers data that has left the stdio buffer.
        if (ok && std::fflush(file) == 0)
            ZpReplacingFile::startWriteback(fileno(file));
    }
    // finishStream stands on the left so that it runs even after a failed write; commit refuses
    // while the stream is open.
    ok = target.finishStream() && ok;
    ok = ok && target.commit();
    if (!ok) {
        zp::kernelLog(std::string("TGA: writing ") + fileName + " failed");
        return -4;
    }
    return 0;
}

void tgaDestroy(tgaInfo* info)
{
    delete info;
}

void tgaRGBtoGreyscale(tgaInfo* info)
{
    if (!info || (info->pixelDepth != 24 && info->pixelDepth != 32) || info->width <= 0 || info->height <= 0)
        return;
    const size_t bytes = info->pixelDepth / 8;
    const size_t count = size_t(info->width) * size_t(info->height);
    if (info->imageData.size() < count * bytes)
        return;
    // Built apart from the image, so that a failed allocation leaves the colour data, type and
    // depth unchanged.
    std::vector<uint8_t> grey;
    try {
        grey.resize(count);
    } catch (const std::bad_alloc&) {
        return;
    }
    for (size_t k = 0; k < count; ++k) {
        const uint8_t* p = info->imageData.data() + k * bytes;
        // The weights add up to 1 and the fraction is cut off: (200, 100, 50) gives 60 + 59 + 5.5
        // = 124.5, stored as 124. Alpha is dropped.
        grey[k] = uint8_t(int(0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2]));
    }
    info->imageData = std::move(grey);
    info->type = 3;
    info->pixelDepth = 8;
}

int tgaNextSeriesNumber()
{
    return g_seriesNumber.fetch_add(1);
}

// The number is used up even when the save fails, which leaves a gap in the series. With the
// prefix "map" the first name is map0.tga.
int tgaSaveSeries(const char* prefix, int16_t width, int16_t height, uint8_t pixelDepth, uint8_t* imageData)
{
    const std::string name = std::string(prefix ? prefix : "") + std::to_string(tgaNextSeriesNumber()) + ".tga";
    return tgaSave(name.c_str(), width, height, pixelDepth, imageData);
}
