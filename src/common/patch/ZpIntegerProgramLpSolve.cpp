// The lp_solve back end of the integer-program call (kept apart: lp_solve's header defines macros
// that clash with CBC's).
#include "ZpIntegerProgramDetail.h"

#include <algorithm>
#include <cmath>

#include <lpsolve/lp_lib.h>

namespace zp::patch::detail {

namespace {

// Making an lp_solve model costs far more than solving one of these programs (it looks for an
// outside BLAS library and allocates its work arrays every time), so each thread keeps one model and
// empties it before every program.
struct ThreadModel
{
    lprec* lp = nullptr;
    ~ThreadModel()
    {
        if (lp)
            delete_lp(lp);
    }
};

lprec* emptyModel(int columns)
{
    thread_local ThreadModel model;
    if (!model.lp) {
        model.lp = make_lp(0, 0);
        if (!model.lp)
            return nullptr;
    }
    lprec* m = model.lp;
    if (!resize_lp(m, 0, 0))
        return nullptr;
    for (int j = 0; j < columns; ++j)
        if (!add_columnex(m, 0, nullptr, nullptr))
            return nullptr;
    if (get_Nrows(m) != 0 || get_Ncolumns(m) != columns)
        return nullptr;
    default_basis(m);
    return m;
}

} // namespace

bool solveWithLpSolve(const IntegerProgram& ip, std::vector<int>& solution, double timeLimit)
{
    const int n = ip.numVariables;
    lprec* m = emptyModel(n);
    if (!m)
        return false;
    set_verbose(m, NEUTRAL);
    set_add_rowmode(m, TRUE);
    std::vector<int> cols;
    std::vector<REAL> vals;
    for (const IntegerProgram::Row& r : ip.rows) {
        cols.clear();
        vals.clear();
        for (const auto& t : r.terms) {
            cols.push_back(t.first + 1);
            vals.push_back(t.second);
        }
        bool ok;
        if (r.lower == r.upper) {
            ok = add_constraintex(m, static_cast<int>(cols.size()), vals.data(), cols.data(), EQ, r.lower);
        } else {
            ok = add_constraintex(m, static_cast<int>(cols.size()), vals.data(), cols.data(), GE, r.lower);
            if (ok)
                ok = add_constraintex(m, static_cast<int>(cols.size()), vals.data(), cols.data(), LE, r.upper);
        }
        if (!ok)
            return false;
    }
    set_add_rowmode(m, FALSE);
    cols.clear();
    vals.clear();
    for (int j = 0; j < n; ++j) {
        set_int(m, j + 1, TRUE);
        set_bounds(m, j + 1, ip.lower[j], ip.upper[j]);
        cols.push_back(j + 1);
        vals.push_back(ip.objective[j]);
    }
    set_obj_fnex(m, n, vals.data(), cols.data());
    set_maxim(m);
    // lp_solve counts whole seconds; anything shorter still gets one.
    set_timeout(m, std::max(1L, static_cast<long>(std::ceil(timeLimit))));
    const int status = solve(m);
    if (status != OPTIMAL && status != PRESOLVED)
        return false;
    std::vector<REAL> x(static_cast<size_t>(n));
    if (!get_variables(m, x.data()))
        return false;
    return acceptSolution(ip, x.data(), solution);
}

} // namespace zp::patch::detail
