// The sparse factorisation module's entry table: CHOLMOD (with the BLAS, LAPACK, Fortran and OpenMP runtimes
// behind it) lives in a module of its own beside the program, loaded by the first factorisation that needs
// it, so that those libraries' pages are not part of every start-up. The entries are CHOLMOD's own C
// functions, which throw nothing; the program reads CHOLMOD's structures through its header.
#pragma once

#include <suitesparse/cholmod.h>

#include <cstdint>
#include <string>

extern "C" {

struct ZpCholmodEntries
{
    uint32_t version;
    int (*start)(cholmod_common* common);
    int (*finish)(cholmod_common* common);
    cholmod_factor* (*analyze)(cholmod_sparse* A, cholmod_common* common);
    int (*factorize)(cholmod_sparse* A, cholmod_factor* L, cholmod_common* common);
    cholmod_dense* (*solve)(int system, cholmod_factor* L, cholmod_dense* B, cholmod_common* common);
    int (*freeFactor)(cholmod_factor** L, cholmod_common* common);
    int (*freeDense)(cholmod_dense** X, cholmod_common* common);
    // The program's parallelism is TBB's: the OpenMP teams CHOLMOD would open inside a task only
    // oversubscribe the cores, and their idle threads spin for milliseconds after every supernode.
    void (*keepSerial)(void);
};

typedef const ZpCholmodEntries* (*ZpCholmodEntryFunction)(uint32_t version);

} // extern "C"

namespace zp {

constexpr uint32_t kCholmodModuleVersion = 1;
constexpr const char* kCholmodModuleEntry = "zpCholmodEntries";

// The module's file in the running program's own folder.
std::string cholmodModulePath();
// The module's entries, loaded (and told to keep serial) by the first call from any thread; null, with
// `error` set, when it can't be loaded ("Couldn't load the sparse factorisation module <path>: <reason>",
// at every later call too).
const ZpCholmodEntries* cholmodModule(std::string& error);
// Tests only: the file the first call loads instead of cholmodModulePath(); no effect after it.
void setCholmodModulePathForTesting(const std::string& path);

} // namespace zp
