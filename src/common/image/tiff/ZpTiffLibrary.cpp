// The TIFF module: libtiff's functions behind the entry table of image/ZpTiffModule.h. Built as a module of
// its own and loaded by the first TIFF map written.
#include "image/ZpTiffModule.h"

namespace {

const ZpTiffEntries kEntries = {
    zp::kTiffModuleVersion,
    TIFFOpenOptionsAlloc,
    TIFFOpenOptionsFree,
    TIFFOpenOptionsSetErrorHandlerExtR,
    TIFFOpenOptionsSetWarningHandlerExtR,
    TIFFFdOpenExt,
    TIFFClose,
    TIFFFlush,
    TIFFFileno,
    TIFFSetField,
    TIFFWriteRawStrip,
};

} // namespace

extern "C" __attribute__((visibility("default"))) const ZpTiffEntries* zpTiffEntries(uint32_t version)
{
    return version == zp::kTiffModuleVersion ? &kEntries : nullptr;
}
