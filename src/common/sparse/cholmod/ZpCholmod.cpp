// The sparse factorisation module: CHOLMOD's functions behind the entry table of sparse/ZpCholmodModule.h.
// Built as a module of its own and loaded by the first factorisation that needs CHOLMOD.
#include "sparse/ZpCholmodModule.h"

#include <omp.h>

namespace {

void keepSerial()
{
    omp_set_max_active_levels(0);
}

const ZpCholmodEntries kEntries = {
    zp::kCholmodModuleVersion, cholmod_start,       cholmod_finish,    cholmod_analyze, cholmod_factorize,
    cholmod_solve,             cholmod_free_factor, cholmod_free_dense, keepSerial,
};

} // namespace

extern "C" __attribute__((visibility("default"))) const ZpCholmodEntries* zpCholmodEntries(uint32_t version)
{
    return version == zp::kCholmodModuleVersion ? &kEntries : nullptr;
}
