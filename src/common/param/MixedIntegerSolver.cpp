// Greedy rounding on the integer unknowns' own energy: the real unknowns are eliminated exactly (Schur
// complement through one sparse factorisation), so that every rounding step works on a small dense
// system whose relaxed optimum stands for the whole one.
#include "param/MixedIntegerSolver.h"

#include "log/KernelLog.h"

#include <Eigen/Cholesky>
#include <Eigen/SparseCholesky>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace zp {

namespace {

double roundingDistance(double x)
{
    return std::abs(x - std::round(x));
}

// An integer combination of the integer unknowns (positions among them) that the rounding fixes.
struct Quantity {
    std::vector<std::pair<int, double>> terms;
    double initialSpread = 0.0; // a'Pa of the relaxed problem: how free the quantity was
    bool done = false;
};

// Greedy rounding with exact updates: P is the inverse of the integer unknowns' energy, y their
// current optimum. Fixing a'y = r moves y along Pa and takes the direction out of P.
class Rounder {
public:
    Rounder(Eigen::MatrixXd P, Eigen::VectorXd& y) : m_P(std::move(P)), m_y(y), m_Pa(m_P.rows()) {}

    double value(const Quantity& q) const
    {
        double v = 0.0;
        for (const auto& [i, c] : q.terms)
            v += c * m_y(i);
        return v;
    }
    // a'Pa, leaving Pa in scratch.
    static double spread(const Eigen::MatrixXd& P, const Quantity& q, Eigen::VectorXd& scratch)
    {
        scratch.setZero(P.rows());
        for (const auto& [i, c] : q.terms)
            scratch += c * P.col(i);
        double s = 0.0;
        for (const auto& [i, c] : q.terms)
            s += c * scratch(i);
        return s;
    }
    double spread(const Quantity& q) { return spread(m_P, q, m_Pa); }
    const Eigen::MatrixXd& inverse() const { return m_P; }
    // Whether the quantities fixed so far already determine q.
    bool determined(Quantity& q)
    {
        return !(spread(q) > 1e-10 * q.initialSpread);
    }
    // Fixes q at the integer nearest to its current value; false when it was determined already.
    bool fix(Quantity& q)
    {
        q.done = true;
        const double s = spread(q); // leaves P a in m_Pa
        if (!(s > 1e-10 * q.initialSpread))
            return false;
        const double v = value(q);
        m_y += m_Pa * ((std::round(v) - v) / s);
        m_P.noalias() -= (m_Pa / s) * m_Pa.transpose();
        return true;
    }

private:
    Eigen::MatrixXd m_P;
    Eigen::VectorXd& m_y;
    Eigen::VectorXd m_Pa;
};

void roundGreedily(std::vector<Quantity>& qs, Rounder& rounder, const ZpMixedIntegerOptions& options,
                   ZpMixedIntegerStats& st)
{
    std::vector<std::pair<double, int>> order;
    order.reserve(qs.size());
    for (;;) {
        order.clear();
        for (size_t k = 0; k < qs.size(); ++k)
            if (!qs[k].done)
                order.emplace_back(roundingDistance(rounder.value(qs[k])), static_cast<int>(k));
        if (order.empty())
            return;
        std::sort(order.begin(), order.end());
        if (options.directRounding) {
            for (const auto& [d, k] : order)
                st.fixedQuantities += rounder.fix(qs[static_cast<size_t>(k)]) ? 1 : 0;
            ++st.roundingSteps;
            return;
        }
        // The nearest quantity that is still free sets the reach of this step; quantities that the
        // earlier steps determined already are passed over.
        size_t first = 0;
        while (first < order.size() && rounder.determined(qs[static_cast<size_t>(order[first].second)]))
            qs[static_cast<size_t>(order[first++].second)].done = true;
        if (first == order.size())
            return;
        const double dmin = order[first].first;
        const double reach = std::max(dmin, options.roundingThreshold * dmin) + 1e-12;
        for (size_t i = first; i < order.size() && order[i].first <= reach; ++i)
            st.fixedQuantities += rounder.fix(qs[static_cast<size_t>(order[i].second)]) ? 1 : 0;
        ++st.roundingSteps;
    }
}

} // namespace

bool solveMixedInteger(const Eigen::SparseMatrix<double>& H, const Eigen::VectorXd& g,
                       const std::vector<char>& isInteger,
                       const Eigen::SparseMatrix<double, Eigen::RowMajor>& quantities,
                       const ZpMixedIntegerOptions& options, Eigen::VectorXd& y, ZpMixedIntegerStats* stats,
                       const char* caller)
{
    const Eigen::Index n = H.rows();
    ZpMixedIntegerStats st;
    std::vector<int> pos(static_cast<size_t>(n));
    std::vector<int> idxC, idxI;
    for (Eigen::Index i = 0; i < n; ++i) {
        if (isInteger[static_cast<size_t>(i)]) {
            pos[i] = static_cast<int>(idxI.size());
            idxI.push_back(static_cast<int>(i));
        } else {
            pos[i] = static_cast<int>(idxC.size());
            idxC.push_back(static_cast<int>(i));
        }
    }
    const Eigen::Index nC = static_cast<Eigen::Index>(idxC.size());
    const Eigen::Index nI = static_cast<Eigen::Index>(idxI.size());
    st.integerUnknowns = static_cast<int>(nI);

    // Split H into its real block, the real-integer coupling and the (dense) integer block.
    std::vector<Eigen::Triplet<double>> tCC, tCI;
    tCC.reserve(static_cast<size_t>(H.nonZeros()));
    Eigen::MatrixXd HII = Eigen::MatrixXd::Zero(nI, nI);
    for (Eigen::Index c = 0; c < H.outerSize(); ++c)
        for (Eigen::SparseMatrix<double>::InnerIterator it(H, c); it; ++it) {
            const Eigen::Index r = it.row();
            const bool ri = isInteger[static_cast<size_t>(r)] != 0;
            const bool ci = isInteger[static_cast<size_t>(c)] != 0;
            if (!ri && !ci)
                tCC.emplace_back(pos[r], pos[c], it.value());
            else if (!ri && ci)
                tCI.emplace_back(pos[r], pos[c], it.value());
            else if (ri && ci)
                HII(pos[r], pos[c]) += it.value();
        }
    Eigen::SparseMatrix<double> HCC(nC, nC), HCI(nC, nI);
    HCC.setFromTriplets(tCC.begin(), tCC.end());
    HCI.setFromTriplets(tCI.begin(), tCI.end());
    Eigen::VectorXd gC(nC), gI(nI);
    for (Eigen::Index i = 0; i < nC; ++i)
        gC(i) = g(idxC[i]);
    for (Eigen::Index i = 0; i < nI; ++i)
        gI(i) = g(idxI[i]);

    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> ldlt;
    if (nC > 0) {
        ldlt.compute(HCC);
        if (ldlt.info() != Eigen::Success || !(ldlt.vectorD().minCoeff() > 0.0)) {
            kernelLog(std::string("Error: ") + caller + ": the parametrisation system cannot be factorised");
            return false;
        }
    }

    Eigen::VectorXd yI = Eigen::VectorXd::Zero(nI);
    if (nI > 0) {
        // Energy of the integer unknowns with the real ones at their optimum: S yI = h.
        Eigen::MatrixXd S = HII;
        Eigen::VectorXd h = gI;
        if (nC > 0) {
            const Eigen::VectorXd yC0 = ldlt.solve(gC);
            h.noalias() -= HCI.transpose() * yC0;
            tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, nI, 4), [&](const auto& range) {
                Eigen::VectorXd rhs(nC), w(nC);
                for (Eigen::Index j = range.begin(); j != range.end(); ++j) {
                    rhs = HCI.col(j);
                    w = ldlt.solve(rhs);
                    S.col(j).noalias() -= HCI.transpose() * w;
                }
            });
            S = (0.5 * (S + S.transpose())).eval();
        }
        // An integer unknown that no energy depends on stays at 0.
        const double maxDiag = S.diagonal().cwiseAbs().maxCoeff();
        for (Eigen::Index i = 0; i < nI; ++i)
            if (!(S(i, i) > 1e-12 * maxDiag)) {
                S.row(i).setZero();
                S.col(i).setZero();
                S(i, i) = 1.0;
                h(i) = 0.0;
            }

        const Eigen::LDLT<Eigen::MatrixXd> dense(S);
        yI = dense.solve(h);
        if (!yI.allFinite()) {
            kernelLog(std::string("Error: ") + caller + ": the relaxed parametrisation is not finite");
            return false;
        }
        if (options.round) {
            Eigen::MatrixXd P = dense.solve(Eigen::MatrixXd::Identity(nI, nI));
            P = (0.5 * (P + P.transpose())).eval();
            Rounder rounder(std::move(P), yI);
            // The given quantities first, then the integer unknowns themselves for whatever they left.
            std::vector<Quantity> given, own(static_cast<size_t>(nI));
            for (Eigen::Index k = 0; k < quantities.rows(); ++k) {
                Quantity q;
                for (Eigen::SparseMatrix<double, Eigen::RowMajor>::InnerIterator it(quantities, k); it; ++it)
                    if (isInteger[static_cast<size_t>(it.col())])
                        q.terms.emplace_back(pos[it.col()], it.value());
                if (!q.terms.empty())
                    given.push_back(std::move(q));
            }
            for (Eigen::Index i = 0; i < nI; ++i)
                own[static_cast<size_t>(i)].terms.emplace_back(static_cast<int>(i), 1.0);
            for (std::vector<Quantity>* qs : {&given, &own})
                tbb::parallel_for(tbb::blocked_range<size_t>(0, qs->size(), 64), [&](const auto& range) {
                    Eigen::VectorXd scratch;
                    for (size_t k = range.begin(); k != range.end(); ++k)
                        (*qs)[k].initialSpread = Rounder::spread(rounder.inverse(), (*qs)[k], scratch);
                });
            roundGreedily(given, rounder, options, st);
            roundGreedily(own, rounder, options, st);
            for (Eigen::Index i = 0; i < nI; ++i)
                yI(i) = std::round(yI(i));
        }
    }

    // Final full solution of the real unknowns with the integers where they ended.
    Eigen::VectorXd yC;
    if (nC > 0) {
        yC = ldlt.solve(gC - HCI * yI);
        if (!yC.allFinite()) {
            kernelLog(std::string("Error: ") + caller + ": the parametrisation is not finite");
            return false;
        }
    }
    y.resize(n);
    for (Eigen::Index i = 0; i < nC; ++i)
        y(idxC[i]) = yC(i);
    for (Eigen::Index i = 0; i < nI; ++i)
        y(idxI[i]) = yI(i);
    if (stats)
        *stats = st;
    return true;
}

} // namespace zp
