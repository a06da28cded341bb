// Sparse Gaussian elimination of linear equality constraints, keeping every expression reduced to the
// unknowns that are still free.
#include "param/ConstraintElimination.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zp {

namespace {
// Turns linear equations, one at a time, into a form where every unknown is written over the free
// ones. addConstraint() rewrites the new row with reduce(), lets choosePivot() pick the unknown to
// solve for, then substitutes it into the earlier expressions, so that m_expr names free unknowns
// only. m_users is the reverse index that finds those expressions without a scan. finish() gives
// the free unknowns their columns and changes nothing, so it can follow any number of constraints.
constexpr double kDrop = 1e-12;

bool nearInteger(double x)
{
    // The tolerance is relative above 1: a value near 1e6 may be off by 1e-3.
    return std::abs(x - std::round(x)) <= 1e-9 * std::max(1.0, std::abs(x));
}

// Sorts by unknown, adds up equal unknowns and drops vanishing coefficients.
void compact(std::vector<ZpConstraintEliminator::Term>& terms)
{
    std::sort(terms.begin(), terms.end(), [](const auto& a, const auto& b) { return a.var < b.var; });
    size_t out = 0;
    for (size_t i = 0; i < terms.size();) {
        ZpConstraintEliminator::Term t = terms[i++];
        while (i < terms.size() && terms[i].var == t.var)
            t.coef += terms[i++].coef;
        // Writing in place works because `out` stays behind `i`. Terms {3, 1}, {1, 2}, {3, -1}
        // leave just {1, 2}.
        if (std::abs(t.coef) > kDrop)
            terms[out++] = t;
    }
    terms.resize(out);
}
} // namespace

// The other members take their size from m_isInteger, as the parameter has been moved from by
// then; m_isInteger must stay declared first.
ZpConstraintEliminator::ZpConstraintEliminator(std::vector<char> isInteger)
    : m_isInteger(std::move(isInteger)),
      m_eliminated(m_isInteger.size(), 0),
      m_expr(m_isInteger.size()),
      m_constant(m_isInteger.size(), 0.0),
      m_users(m_isInteger.size())
{
}

void ZpConstraintEliminator::reduce(const std::vector<Term>& terms, double rhs, std::vector<Term>& out,
                                    double& outRhs) const
{
    out.clear();
    outRhs = rhs;
    for (const Term& t : terms) {
        if (!m_eliminated[static_cast<size_t>(t.var)]) {
            out.push_back(t);
            continue;
        }
        // One level of substitution is enough, since stored expressions hold no eliminated
        // unknowns. With x0 = 2 x1 + 3, the row 4 x0 + x1 = 20 becomes 9 x1 = 8.
        for (const Term& e : m_expr[static_cast<size_t>(t.var)])
            out.push_back({e.var, t.coef * e.coef});
        outRhs -= t.coef * m_constant[static_cast<size_t>(t.var)];
    }
    compact(out);
}

int ZpConstraintEliminator::choosePivot(const std::vector<Term>& row, double rhs, bool& integerSafe) const
{
    integerSafe = true;
    // A real unknown with the fewest users keeps the fill-in small.
    int best = -1;
    size_t bestUsers = 0;
    for (size_t i = 0; i < row.size(); ++i) {
        if (m_isInteger[static_cast<size_t>(row[i].var)])
            continue;
        // The size is an estimate: the list may hold duplicates and expressions from which the
        // unknown has since cancelled.
        const size_t users = m_users[static_cast<size_t>(row[i].var)].size();
        if (best < 0 || users < bestUsers || (users == bestUsers && std::abs(row[i].coef) > std::abs(row[best].coef))) {
            best = static_cast<int>(i);
            bestUsers = users;
        }
    }
    if (best >= 0)
        return best;
    // All integer: the pivot's coefficient must divide every other one and the right-hand side.
    for (size_t i = 0; i < row.size(); ++i) {
        const double c = row[i].coef;
        // For 2a + 4b = 6, a qualifies (6/2 and 4/2 are whole) and gives a = 3 - 2b; b fails on
        // 6/4. Division is fine because compact() has dropped coefficients near zero.
        bool divides = nearInteger(rhs / c);
        for (size_t j = 0; j < row.size() && divides; ++j)
            divides = nearInteger(row[j].coef / c);
        if (!divides)
            continue;
        const size_t users = m_users[static_cast<size_t>(row[i].var)].size();
        if (best < 0 || users < bestUsers) {
            best = static_cast<int>(i);
            bestUsers = users;
        }
    }
    if (best >= 0)
        return best;
    // Nothing divides, as in 2a + 3b = 6. The largest coefficient is taken, giving b = 2 - (2/3)a,
    // which need not be whole for a whole a.
    integerSafe = false;
    for (size_t i = 0; i < row.size(); ++i)
        if (best < 0 || std::abs(row[i].coef) > std::abs(row[best].coef))
            best = static_cast<int>(i);
    return best;
}

void ZpConstraintEliminator::addConstraint(const std::vector<Term>& terms, double rhs)
{
    std::vector<Term> row;
    double r = 0.0;
    reduce(terms, rhs, row, r);
    // Every unknown cancelled, leaving 0 = r: redundant when r is about zero, a contradiction
    // otherwise.
    if (row.empty()) {
        if (std::abs(r) > 1e-9)
            ++m_contradictions;
        return;
    }
    bool integerSafe = true;
    const int pi = choosePivot(row, r, integerSafe);
    const int p = row[static_cast<size_t>(pi)].var;
    const double cp = row[static_cast<size_t>(pi)].coef;
    if (!integerSafe)
        ++m_relaxedIntegers;

    // x_p = (r - sum_{j != p} c_j x_j) / c_p
    std::vector<Term> expr;
    expr.reserve(row.size() - 1);
    for (const Term& t : row)
        if (t.var != p)
            expr.push_back({t.var, -t.coef / cp});
    const double constant = r / cp;

    // Keep every earlier expression reduced: replace p in the expressions that use it.
    std::vector<int>& users = m_users[static_cast<size_t>(p)];
    std::sort(users.begin(), users.end());
    users.erase(std::unique(users.begin(), users.end()), users.end());
    for (int q : users) {
        std::vector<Term>& eq = m_expr[static_cast<size_t>(q)];
        auto it = std::find_if(eq.begin(), eq.end(), [p](const Term& t) { return t.var == p; });
        // A stale entry: p cancelled out of this expression in an earlier substitution.
        if (it == eq.end())
            continue;
        // Copied first, because the erase and the push_backs below invalidate `it`.
        const double a = it->coef;
        eq.erase(it);
        for (const Term& t : expr) {
            eq.push_back({t.var, a * t.coef});
            // The new terms leave out p, so this never grows the list being looped over.
            // Duplicates are harmless and go when t.var becomes a pivot itself.
            m_users[static_cast<size_t>(t.var)].push_back(q);
        }
        // With q = 2p + 1 and p = 5 - s, q becomes -2s + 11: the constant grows by 2 * 5.
        m_constant[static_cast<size_t>(q)] += a * constant;
        compact(eq);
    }
    // Reduced rows no longer name p, so its list has no further use.
    users.clear();
    users.shrink_to_fit();

    m_eliminated[static_cast<size_t>(p)] = 1;
    // Must run before expr is moved from below.
    for (const Term& t : expr)
        m_users[static_cast<size_t>(t.var)].push_back(p);
    m_expr[static_cast<size_t>(p)] = std::move(expr);
    m_constant[static_cast<size_t>(p)] = constant;
}

void ZpConstraintEliminator::finish(Eigen::SparseMatrix<double>& C, Eigen::VectorXd& d,
                                    std::vector<int>& freeVars) const
{
    const size_t n = m_isInteger.size();
    std::vector<int> column(n, -1);
    freeVars.clear();
    for (size_t i = 0; i < n; ++i)
        if (!m_eliminated[i]) {
            // Columns follow the order of the unknowns: with unknown 1 of three eliminated,
            // freeVars is {0, 2} and unknown 2 gets column 1.
            column[i] = static_cast<int>(freeVars.size());
            freeVars.push_back(static_cast<int>(i));
        }
    std::vector<Eigen::Triplet<double>> triplets;
    triplets.reserve(n + n / 4);
    d.setZero(static_cast<Eigen::Index>(n));
    for (size_t i = 0; i < n; ++i) {
        if (!m_eliminated[i]) {
            // A free unknown is itself: a single 1 in its row, and d stays zero there.
            triplets.emplace_back(static_cast<int>(i), column[i], 1.0);
            continue;
        }
        for (const Term& t : m_expr[i])
            triplets.emplace_back(static_cast<int>(i), column[static_cast<size_t>(t.var)], t.coef);
        d(static_cast<Eigen::Index>(i)) = m_constant[i];
    }
    C.resize(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(freeVars.size()));
    C.setFromTriplets(triplets.begin(), triplets.end());
}

} // namespace zp
