// The TIFF module's entry table: libtiff (with the compression libraries it links: JPEG, WebP, LERC, zstd,
// LZMA, JBIG, deflate) lives in a module of its own beside the program, loaded by the first TIFF map written,
// so that those libraries' pages are not part of every start-up. The entries are libtiff's own C functions;
// the program reads libtiff's types through its header.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>

extern "C" {

struct ZpTiffEntries
{
    uint32_t version;
    TIFFOpenOptions* (*openOptionsAlloc)(void);
    void (*openOptionsFree)(TIFFOpenOptions* options);
    void (*openOptionsSetErrorHandler)(TIFFOpenOptions* options, TIFFErrorHandlerExtR handler, void* data);
    void (*openOptionsSetWarningHandler)(TIFFOpenOptions* options, TIFFErrorHandlerExtR handler, void* data);
    TIFF* (*fdOpen)(int fd, const char* name, const char* mode, TIFFOpenOptions* options);
    void (*close)(TIFF* tif);
    int (*flush)(TIFF* tif);
    int (*fileno)(TIFF* tif);
    int (*setField)(TIFF* tif, uint32_t tag, ...);
    tmsize_t (*writeRawStrip)(TIFF* tif, uint32_t strip, void* data, tmsize_t size);
};

typedef const ZpTiffEntries* (*ZpTiffEntryFunction)(uint32_t version);

} // extern "C"

namespace zp {

constexpr uint32_t kTiffModuleVersion = 1;
constexpr const char* kTiffModuleEntry = "zpTiffEntries";

// The module's file in the running program's own folder.
std::string tiffModulePath();
// The module's entries, loaded by the first call from any thread; null, with `error` set, when it can't be
// loaded ("Couldn't load the TIFF module <path>: <reason>", at every later call too).
const ZpTiffEntries* tiffModule(std::string& error);
// Tests only: the file the first call loads instead of tiffModulePath(); no effect after it.
void setTiffModulePathForTesting(const std::string& path);

} // namespace zp
