// lp_solve and CBC behind one integer-program call: checks the program, dispatches, and keeps the
// process-wide choice of solver.
#include "ZpIntegerProgram.h"
#include "ZpIntegerProgramDetail.h"

#include <atomic>
#include <cmath>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zp::patch {

namespace {

std::atomic<IlpSolver> g_defaultSolver{IlpSolver::LpSolve};

bool wellFormed(const IntegerProgram& ip)
{
    const size_t n = static_cast<size_t>(ip.numVariables);
    if (ip.numVariables <= 0 || ip.lower.size() != n || ip.upper.size() != n || ip.objective.size() != n)
        return false;
    for (size_t j = 0; j < n; ++j)
        if (!std::isfinite(ip.lower[j]) || !std::isfinite(ip.upper[j]) || ip.lower[j] > ip.upper[j])
            return false;
    for (const IntegerProgram::Row& r : ip.rows) {
        if (!(r.lower <= r.upper))
            return false;
        for (const auto& t : r.terms)
            if (t.first < 0 || t.first >= ip.numVariables)
                return false;
    }
    return true;
}

// Both solvers allocate and free work arrays of a few hundred kilobytes in every solve. With the C
// library's default limits each free hands the pages back to the system and the next solve faults them
// in again, which costs ten times the solve itself; the pattern search runs hundreds of programs after
// one sketch edit. Keeping up to a few tens of megabytes of freed heap avoids that.
void keepSolverMemory()
{
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    });
#endif
}

} // namespace

namespace detail {

bool acceptSolution(const IntegerProgram& ip, const double* values, std::vector<int>& solution)
{
    std::vector<int> s(static_cast<size_t>(ip.numVariables));
    for (int j = 0; j < ip.numVariables; ++j) {
        const double r = std::round(values[j]);
        if (!std::isfinite(r) || std::fabs(values[j] - r) > 1e-6 || r < ip.lower[j] || r > ip.upper[j])
            return false;
        s[j] = static_cast<int>(r);
    }
    for (const IntegerProgram::Row& row : ip.rows) {
        double sum = 0.0;
        for (const auto& t : row.terms)
            sum += t.second * s[t.first];
        if (sum < row.lower - 1e-9 || sum > row.upper + 1e-9)
            return false;
    }
    solution = std::move(s);
    return true;
}

} // namespace detail

int IntegerProgram::addVariable(double lo, double hi, double objectiveCoefficient)
{
    lower.push_back(lo);
    upper.push_back(hi);
    objective.push_back(objectiveCoefficient);
    return numVariables++;
}

void IntegerProgram::addRow(std::vector<std::pair<int, double>> terms, double lo, double hi)
{
    rows.push_back(Row{std::move(terms), lo, hi});
}

bool solveIntegerProgram(const IntegerProgram& program, IlpSolver solver, std::vector<int>& solution,
                         double timeLimitSeconds)
{
    solution.clear();
    if (!wellFormed(program) || !(timeLimitSeconds > 0.0))
        return false;
    keepSolverMemory();
    if (solver == IlpSolver::Cbc)
        return detail::solveWithCbc(program, solution, timeLimitSeconds);
    return detail::solveWithLpSolve(program, solution, timeLimitSeconds);
}

IlpSolver defaultIlpSolver()
{
    return g_defaultSolver.load();
}

void setDefaultIlpSolver(IlpSolver solver)
{
    g_defaultSolver.store(solver);
}

} // namespace zp::patch
