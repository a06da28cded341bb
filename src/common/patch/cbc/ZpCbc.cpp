// The CBC module: Clp relaxations under CBC's branch and bound, behind the entry table of
// patch/ZpCbcModule.h. Built as a module of its own and loaded by the first program solved with CBC.
#include "patch/ZpCbcModule.h"

#include <coin/CbcModel.hpp>
#include <coin/CoinMessageHandler.hpp>
#include <coin/CoinPackedMatrix.hpp>
#include <coin/CoinPackedVector.hpp>
#include <coin/OsiClpSolverInterface.hpp>

#include <cstring>
#include <exception>
#include <new>
#include <vector>

namespace {

// Cuts the text to fit and adds the closing zero itself, since strncpy leaves it out when the text
// fills the space: with messageSize 8, "CBC failed" becomes "CBC fai". Without a buffer only the
// status goes back.
int fail(const char* text, char* message, size_t messageSize)
{
    if (message && messageSize > 0) {
        std::strncpy(message, text, messageSize - 1);
        message[messageSize - 1] = '\0';
    }
    return ZpCbcFailed;
}

// Writes to values only when it returns ZpCbcOptimal. Exceptions become status codes here, so none
// crosses the entry table.
int solve(const ZpCbcProgram* program, double* values, char* message, size_t messageSize)
{
    if (!program || !values || program->columns < 0 || program->rows < 0)
        return fail("no program to solve", message, messageSize);
    const ZpCbcProgram& p = *program;
    try {
        const int n = p.columns;
        CoinPackedMatrix matrix(false, 0, 0);
        // Fixing the width first keeps columns that appear in no row, so the matrix matches the n
        // bounds and costs passed to loadProblem.
        matrix.setDimensions(0, n);
        for (int r = 0; r < p.rows; ++r) {
            CoinPackedVector row;
            // rowStarts needs rows + 1 entries, because row r ends where row r + 1 starts.
            for (int k = p.rowStarts[r]; k < p.rowStarts[r + 1]; ++k) {
                if (p.rowColumns[k] < 0 || p.rowColumns[k] >= n)
                    return fail("a row names a column the program does not have", message, messageSize);
                row.insert(p.rowColumns[k], p.rowValues[k]);
            }
            matrix.appendRow(row);
        }
        OsiClpSolverInterface solver;
        solver.messageHandler()->setLogLevel(0);
        // Clp minimises; the program maximises.
        std::vector<double> objective(p.objective, p.objective + n);
        // Only the costs change sign: maximising 3x and minimising -3x pick the same x, so the
        // solution is copied out unchanged.
        for (double& c : objective)
            c = -c;
        solver.loadProblem(matrix, p.columnLower, p.columnUpper, objective.data(), p.rowLower, p.rowUpper);
        for (int j = 0; j < n; ++j)
            solver.setInteger(j);
        CbcModel model(solver);
        model.setLogLevel(0);
        model.messageHandler()->setLogLevel(0);
        // The model works on its own clone of the solver, which is silenced separately.
        model.solver()->messageHandler()->setLogLevel(0);
        model.setMaximumSeconds(p.timeLimitSeconds);
        model.branchAndBound();
        // A solution found before the time limit but not proven best also counts as no optimum.
        if (!model.isProvenOptimal() || model.bestSolution() == nullptr)
            return ZpCbcNoOptimum;
        std::memcpy(values, model.bestSolution(), sizeof(double) * size_t(n));
        return ZpCbcOptimal;
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base class, to keep a status of its own; message
        // stays untouched.
        return ZpCbcOutOfMemory;
    } catch (const std::exception& e) {
        return fail(e.what(), message, messageSize);
    } catch (...) {
        // COIN throws its own CoinError, which is no std::exception.
        return fail("CBC failed", message, messageSize);
    }
}

const ZpCbcEntries kEntries = {zp::patch::kCbcModuleVersion, solve};

} // namespace

extern "C" __attribute__((visibility("default"))) const ZpCbcEntries* zpCbcEntries(uint32_t version)
{
    // A caller built for another version gets null instead of a table whose layout it might
    // misread.
    return version == zp::patch::kCbcModuleVersion ? &kEntries : nullptr;
}
