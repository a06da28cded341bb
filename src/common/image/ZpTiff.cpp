// TIFF writing through libtiff: tags, the strip written row by row, and every library step checked.
#include "image/ZpTiff.h"

#include "image/ZpReplacingFile.h"
#include "log/KernelLog.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int logTiffMessage(TIFF*, void*, const char* module, const char* format, va_list arguments)
{
    char text[512];
    std::vsnprintf(text, sizeof(text), format, arguments);
    zp::kernelLog(std::string("TIFF: ") + (module ? module : "") + (module ? ": " : "") + text);
    return 1; // handled: libtiff prints nothing itself
}

struct TiffCloser
{
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

// Opens the temporary file of `target` for libtiff, with its messages routed to the kernel log.
std::unique_ptr<TIFF, TiffCloser> openTiff(ZpReplacingFile& target, const char* path)
{
    if (!target.isOpen())
        return nullptr;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, logTiffMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, logTiffMessage, nullptr);
    TIFF* tif = TIFFFdOpenExt(target.descriptor(), path, "w", options);
    TIFFOpenOptionsFree(options);
    if (tif)
        target.released(); // TIFFClose closes the descriptor
    return std::unique_ptr<TIFF, TiffCloser>(tif);
}

bool validSize(const char* what, const char* path, int width, int height, const void* data)
{
    if (width > 0 && height > 0 && data && path)
        return true;
    zp::kernelLog(std::string("TIFF: refused to write ") + what + " of " + std::to_string(width) + " x "
                  + std::to_string(height) + " texels");
    return false;
}

// Flushes the data and directory, syncs and closes; then the file replaces the target.
bool finish(std::unique_ptr<TIFF, TiffCloser>& tif, ZpReplacingFile& target)
{
    bool ok = TIFFFlush(tif.get()) == 1;
    ok = fsync(TIFFFileno(tif.get())) == 0 && ok;
    tif.reset();
    return ok && target.commit();
}

// Rows of about 8 MB: the stop poll comes between such blocks, and each block is handed to the disk as
// the next is written, so that a map of 16k x 16k texels can be stopped and ends with a short sync.
int rowsPerBlock(size_t rowBytes)
{
    return int(std::max<size_t>(1, std::min<size_t>((size_t(8) << 20) / std::max<size_t>(rowBytes, 1), 1u << 30)));
}

// Before the block that starts at `row` (of `rows`): the rows so far go to the disk, and false when the
// write is to stop.
bool blockDone(TIFF* tif, const std::function<bool(float)>& stop, int row, int rows)
{
    if (row > 0)
        ZpReplacingFile::startWriteback(TIFFFileno(tif));
    return !(stop && stop(float(row) / float(rows)));
}

bool failed(const char* path)
{
    zp::kernelLog(std::string("TIFF: writing ") + path + " failed");
    return false;
}

} // namespace

bool saveByteTiff(const char* path, int width, int height, const uint8_t* rgb, int samples,
                  const std::function<bool(float)>& stop)
{
    if (!validSize("an RGB image", path, width, height, rgb))
        return false;
    if (samples != 3) {
        zp::kernelLog("TIFF: an RGB image has three samples per pixel, not " + std::to_string(samples));
        return false;
    }
    const size_t rowBytes = size_t(width) * 3;
    ZpReplacingFile target(path);
    auto tif = openTiff(target, path);
    if (!tif) {
        zp::kernelLog(std::string("TIFF: cannot create ") + path);
        return false;
    }
    TIFF* t = tif.get();
    bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(width)) == 1;
    ok = ok && TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(height)) == 1;
    ok = ok && TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3)) == 1;
    ok = ok && TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8)) == 1;
    ok = ok && TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG)) == 1;
    ok = ok && TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB)) == 1;
    // Successive raw writes to strip 0 follow each other in the file and form the one strip.
    const int blockRows = rowsPerBlock(rowBytes);
    for (int row = height - 1; ok && row >= 0; --row) {
        if ((height - 1 - row) % blockRows == 0 && !blockDone(t, stop, height - 1 - row, height))
            return false;
        const uint8_t* source = rgb + size_t(row) * rowBytes;
        ok = TIFFWriteRawStrip(t, 0, const_cast<uint8_t*>(source), tmsize_t(rowBytes)) == tmsize_t(rowBytes);
    }
    if (!ok || !finish(tif, target))
        return failed(path);
    return true;
}

bool saveFloatTiff(const char* path, int width, int height, const float* values,
                   const std::function<bool(float)>& stop)
{
    if (!validSize("a float map", path, width, height, values))
        return false;
    // One row at a time: the file is the same as from one write of the whole image, without holding
    // 12 bytes per texel (3 GiB for a 16384 x 16384 map) in memory.
    std::vector<float> row;
    try {
        row.resize(size_t(width) * 3);
    } catch (const std::bad_alloc&) {
        zp::kernelLog("TIFF: no memory for a row of the float map");
        return false;
    }
    const size_t rowBytes = row.size() * sizeof(float);
    ZpReplacingFile target(path);
    auto tif = openTiff(target, path);
    if (!tif) {
        zp::kernelLog(std::string("TIFF: cannot create ") + path);
        return false;
    }
    TIFF* t = tif.get();
    bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(width)) == 1;
    ok = ok && TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(height)) == 1;
    ok = ok && TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT)) == 1;
    ok = ok && TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(32)) == 1;
    ok = ok && TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(height)) == 1;
    ok = ok && TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, uint16_t(SAMPLEFORMAT_IEEEFP)) == 1;
    ok = ok && TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG)) == 1;
    ok = ok && TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3)) == 1;
    ok = ok && TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB)) == 1;
    const int blockRows = rowsPerBlock(rowBytes);
    for (int y = height - 1; ok && y >= 0; --y) {
        if ((height - 1 - y) % blockRows == 0 && !blockDone(t, stop, height - 1 - y, height))
            return false;
        const float* source = values + size_t(y) * size_t(width);
        // Copied as bits, so that NaN payloads and -0 reach the file unchanged.
        for (size_t x = 0; x < size_t(width); ++x)
            for (size_t c = 0; c < 3; ++c)
                std::memcpy(&row[3 * x + c], &source[x], sizeof(float));
        ok = TIFFWriteRawStrip(t, 0, row.data(), tmsize_t(rowBytes)) == tmsize_t(rowBytes);
    }
    if (!ok || !finish(tif, target))
        return failed(path);
    return true;
}
