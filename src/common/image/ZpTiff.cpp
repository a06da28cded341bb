// TIFF writing through libtiff, from the TIFF module loaded by the first map written: tags, the strip written
// row by row, and every library step checked.
#include "image/ZpTiff.h"

#include "image/ZpReplacingFile.h"
#include "image/ZpTiffModule.h"
#include "kernel/ZpModuleLoader.h"
#include "log/KernelLog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef ZP_TIFF_MODULE_FILE
#error "ZP_TIFF_MODULE_FILE names the TIFF module's file (set by the build)"
#endif

namespace zp {

namespace {

ZpModuleOnce& tiffModuleOnce()
{
    static ZpModuleOnce module(ZP_TIFF_MODULE_FILE, "TIFF", kTiffModuleEntry, kTiffModuleVersion);
    return module;
}

} // namespace

std::string tiffModulePath()
{
    return tiffModuleOnce().path();
}

const ZpTiffEntries* tiffModule(std::string& error)
{
    return static_cast<const ZpTiffEntries*>(tiffModuleOnce().entries(error));
}

void setTiffModulePathForTesting(const std::string& path)
{
    tiffModuleOnce().setPathForTesting(path);
}

} // namespace zp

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
    const ZpTiffEntries* lib = nullptr;
    void operator()(TIFF* tif) const { lib->close(tif); }
};

// Opens the temporary file of `target` for libtiff, with its messages routed to the kernel log.
std::unique_ptr<TIFF, TiffCloser> openTiff(const ZpTiffEntries& lib, ZpReplacingFile& target, const char* path)
{
    const TiffCloser closer{&lib};
    if (!target.isOpen())
        return std::unique_ptr<TIFF, TiffCloser>(nullptr, closer);
    TIFFOpenOptions* options = lib.openOptionsAlloc();
    if (!options)
        return std::unique_ptr<TIFF, TiffCloser>(nullptr, closer);
    lib.openOptionsSetErrorHandler(options, logTiffMessage, nullptr);
    lib.openOptionsSetWarningHandler(options, logTiffMessage, nullptr);
    TIFF* tif = lib.fdOpen(target.descriptor(), path, "w", options);
    lib.openOptionsFree(options);
    if (tif)
        target.released(); // TIFFClose closes the descriptor
    return std::unique_ptr<TIFF, TiffCloser>(tif, closer);
}

// The module, or null after the reason was logged.
const ZpTiffEntries* library()
{
    std::string error;
    const ZpTiffEntries* lib = zp::tiffModule(error);
    if (!lib)
        zp::kernelLog("Error: " + error);
    return lib;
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
bool finish(const ZpTiffEntries& lib, std::unique_ptr<TIFF, TiffCloser>& tif, ZpReplacingFile& target)
{
    bool ok = lib.flush(tif.get()) == 1;
    ok = fsync(lib.fileno(tif.get())) == 0 && ok;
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
bool blockDone(const ZpTiffEntries& lib, TIFF* tif, const std::function<bool(float)>& stop, int row, int rows)
{
    if (row > 0)
        ZpReplacingFile::startWriteback(lib.fileno(tif));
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
    const ZpTiffEntries* lib = library();
    if (!lib)
        return false;
    const size_t rowBytes = size_t(width) * 3;
    ZpReplacingFile target(path);
    auto tif = openTiff(*lib, target, path);
    if (!tif) {
        zp::kernelLog(std::string("TIFF: cannot create ") + path);
        return false;
    }
    TIFF* t = tif.get();
    bool ok = lib->setField(t, TIFFTAG_IMAGEWIDTH, uint32_t(width)) == 1;
    ok = ok && lib->setField(t, TIFFTAG_IMAGELENGTH, uint32_t(height)) == 1;
    ok = ok && lib->setField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3)) == 1;
    ok = ok && lib->setField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8)) == 1;
    ok = ok && lib->setField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG)) == 1;
    ok = ok && lib->setField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB)) == 1;
    // Successive raw writes to strip 0 follow each other in the file and form the one strip.
    const int blockRows = rowsPerBlock(rowBytes);
    for (int row = height - 1; ok && row >= 0; --row) {
        if ((height - 1 - row) % blockRows == 0 && !blockDone(*lib, t, stop, height - 1 - row, height))
            return false;
        const uint8_t* source = rgb + size_t(row) * rowBytes;
        ok = lib->writeRawStrip(t, 0, const_cast<uint8_t*>(source), tmsize_t(rowBytes)) == tmsize_t(rowBytes);
    }
    if (!ok || !finish(*lib, tif, target))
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
    const ZpTiffEntries* lib = library();
    if (!lib)
        return false;
    const size_t rowBytes = row.size() * sizeof(float);
    ZpReplacingFile target(path);
    auto tif = openTiff(*lib, target, path);
    if (!tif) {
        zp::kernelLog(std::string("TIFF: cannot create ") + path);
        return false;
    }
    TIFF* t = tif.get();
    bool ok = lib->setField(t, TIFFTAG_IMAGEWIDTH, uint32_t(width)) == 1;
    ok = ok && lib->setField(t, TIFFTAG_IMAGELENGTH, uint32_t(height)) == 1;
    ok = ok && lib->setField(t, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT)) == 1;
    ok = ok && lib->setField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(32)) == 1;
    ok = ok && lib->setField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(height)) == 1;
    ok = ok && lib->setField(t, TIFFTAG_SAMPLEFORMAT, uint16_t(SAMPLEFORMAT_IEEEFP)) == 1;
    ok = ok && lib->setField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG)) == 1;
    ok = ok && lib->setField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3)) == 1;
    ok = ok && lib->setField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB)) == 1;
    const int blockRows = rowsPerBlock(rowBytes);
    for (int y = height - 1; ok && y >= 0; --y) {
        if ((height - 1 - y) % blockRows == 0 && !blockDone(*lib, t, stop, height - 1 - y, height))
            return false;
        const float* source = values + size_t(y) * size_t(width);
        // Copied as bits, so that NaN payloads and -0 reach the file unchanged.
        for (size_t x = 0; x < size_t(width); ++x)
            for (size_t c = 0; c < 3; ++c)
                std::memcpy(&row[3 * x + c], &source[x], sizeof(float));
        ok = lib->writeRawStrip(t, 0, row.data(), tmsize_t(rowBytes)) == tmsize_t(rowBytes);
    }
    if (!ok || !finish(*lib, tif, target))
        return failed(path);
    return true;
}
