// The CBC back end of the integer-program call: the program as plain arrays for the CBC module, loaded by the
// first program solved with CBC.
#include "ZpIntegerProgramDetail.h"

#include "ZpCbcModule.h"

#include "kernel/ZpModuleLoader.h"
#include "log/KernelLog.h"

#include <limits>
#include <new>

#ifndef ZP_CBC_MODULE_FILE
#error "ZP_CBC_MODULE_FILE names the CBC module's file (set by the build)"
#endif

namespace zp::patch {

namespace {

// Holds the one loader object that the path, entry and test-override functions below share. As a
// function-local static it is built on first use, once even when several threads arrive together,
// so a path set for testing reaches the same object that later loads the module.
ZpModuleOnce& cbcModuleOnce()
{
    static ZpModuleOnce module(ZP_CBC_MODULE_FILE, "CBC", kCbcModuleEntry, kCbcModuleVersion);
    return module;
}

} // namespace

std::string cbcModulePath()
{
    return cbcModuleOnce().path();
}

const ZpCbcEntries* cbcModule(std::string& error)
{
    return static_cast<const ZpCbcEntries*>(cbcModuleOnce().entries(error));
}

void setCbcModulePathForTesting(const std::string& path)
{
    cbcModuleOnce().setPathForTesting(path);
}

namespace detail {

// Flattens the rows into compressed arrays, hands them to the module and accepts only a proven
// optimum that also passes acceptSolution. On every false return `solution` is left as the caller
// passed it; solveIntegerProgram has already cleared it.
bool solveWithCbc(const IntegerProgram& ip, std::vector<int>& solution, double timeLimit)
{
    std::string error;
    const ZpCbcEntries* cbc = cbcModule(error);
    if (!cbc) {
        kernelLog("Error: " + error);
        return false;
    }
    const int n = ip.numVariables;
    // The module receives bare pointers without lengths, so each per-variable array must hold
    // exactly n entries. A negative n is refused first because its conversion to size_t would give
    // a huge number.
    if (n < 0 || ip.lower.size() != size_t(n) || ip.upper.size() != size_t(n) || ip.objective.size() != size_t(n))
        return false;
    // The leading 0 gives each row both a start and an end: rows of two and three terms produce 0,
    // 2, 5.
    std::vector<int> rowStarts{0}, rowColumns;
    std::vector<double> rowValues, rowLower, rowUpper;
    rowStarts.reserve(ip.rows.size() + 1);
    for (const IntegerProgram::Row& r : ip.rows) {
        for (const auto& t : r.terms) {
            rowColumns.push_back(t.first);
            rowValues.push_back(t.second);
        }
        // CBC counts rows and terms in int.
        if (rowColumns.size() > size_t(std::numeric_limits<int>::max()))
            return false;
        // Appended after the row's terms, so it is the end of this row and the start of the next;
        // a row without terms repeats the previous value.
        rowStarts.push_back(int(rowColumns.size()));
        rowLower.push_back(r.lower);
        rowUpper.push_back(r.upper);
    }
    if (ip.rows.size() > size_t(std::numeric_limits<int>::max()))
        return false;
    // Borrows the vectors' storage, so none of them may change or go out of scope before the solve
    // returns.
    const ZpCbcProgram program{n,
                               ip.lower.data(),
                               ip.upper.data(),
                               ip.objective.data(),
                               int(ip.rows.size()),
                               rowStarts.data(),
                               rowColumns.data(),
                               rowValues.data(),
                               rowLower.data(),
                               rowUpper.data(),
                               timeLimit};
    std::vector<double> values(static_cast<size_t>(n));
    char message[256] = "";
    const int status = cbc->solve(&program, values.data(), message, sizeof(message));
    // Memory runs out the way it did when CBC ran in this library: the callers' handlers catch it.
    if (status == ZpCbcOutOfMemory)
        throw std::bad_alloc();
    if (status == ZpCbcFailed)
        kernelLog(std::string("Error: CBC: ") + message);
    if (status != ZpCbcOptimal)
        return false;
    // CBC answers in doubles: 2.9999999 is rounded to 3, while 2.99 is too far from an integer and
    // rejects the whole solution.
    return acceptSolution(ip, values.data(), solution);
}

} // namespace detail

} // namespace zp::patch
