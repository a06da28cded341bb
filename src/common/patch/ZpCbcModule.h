// The CBC module's entry table: CBC, Clp and the COIN libraries behind them (with LAPACK and the BLAS) live in
// a module of their own beside the program, loaded by the first integer program solved with CBC, so that
// their pages are not part of every start-up (lp_solve is the default solver). The program crosses as plain
// arrays; nothing but a status comes back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {

// Integer variables with finite bounds, rows in compressed form (row r's terms are entries
// rowStarts[r] to rowStarts[r + 1] - 1 of rowColumns and rowValues), the objective maximised.
struct ZpCbcProgram
{
    int columns;
    const double* columnLower;
    const double* columnUpper;
    const double* objective;
    int rows;
    const int* rowStarts;
    const int* rowColumns;
    const double* rowValues;
    const double* rowLower;
    const double* rowUpper;
    double timeLimitSeconds;
};

enum ZpCbcStatus
{
    // `values` holds a proven optimum.
    ZpCbcOptimal = 0,
    // Infeasible, unbounded or not proven optimal within the time limit.
    ZpCbcNoOptimum = 1,
    ZpCbcOutOfMemory = 2,
    // The reason is in the caller's buffer.
    ZpCbcFailed = 3,
};

// Every call catches what the libraries throw. `values` has room for one value a column; `message` receives a
// zero-terminated text of at most `messageSize` bytes with ZpCbcFailed.
struct ZpCbcEntries
{
    uint32_t version;
    int (*solve)(const ZpCbcProgram* program, double* values, char* message, size_t messageSize);
};

typedef const ZpCbcEntries* (*ZpCbcEntryFunction)(uint32_t version);

} // extern "C"

namespace zp::patch {

constexpr uint32_t kCbcModuleVersion = 1;
constexpr const char* kCbcModuleEntry = "zpCbcEntries";

// The module's file in the running program's own folder.
std::string cbcModulePath();
// The module's entries, loaded by the first call from any thread; null, with `error` set, when it can't be
// loaded ("Couldn't load the CBC module <path>: <reason>", at every later call too).
const ZpCbcEntries* cbcModule(std::string& error);
// Tests only: the file the first call loads instead of cbcModulePath(); no effect after it.
void setCbcModulePathForTesting(const std::string& path);

} // namespace zp::patch
