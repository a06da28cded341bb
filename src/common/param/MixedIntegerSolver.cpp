// Greedy rounding on the integer unknowns' own energy: the real unknowns are eliminated exactly (Schur
// complement through one sparse factorisation), so that every rounding step works on a small dense
// system whose relaxed optimum stands for the whole one.
#include "param/MixedIntegerSolver.h"

#include "log/KernelLog.h"
#include "sparse/SparseCholesky.h"

#include <Eigen/Cholesky>
#include <Eigen/IterativeLinearSolvers>
#include <Eigen/SparseCholesky>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <queue>
#include <string>
#include <utility>

namespace zp {

namespace {

double relaxedScaleOf(const ZpMixedIntegerOptions& options, const Eigen::VectorXd& relaxed)
{
    if (!options.relaxedScale)
        return 1.0;
    const double scale = options.relaxedScale(relaxed);
    return scale > 0.0 && std::isfinite(scale) ? scale : 1.0;
}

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
        if (options.progress && options.progress->aborted()) {
            st.aborted = true;
            return;
        }
        order.clear();
        for (size_t k = 0; k < qs.size(); ++k)
            if (!qs[k].done)
                order.emplace_back(roundingDistance(rounder.value(qs[k])), static_cast<int>(k));
        if (order.empty())
            return;
        if (options.directRounding) {
            std::sort(order.begin(), order.end());
            for (const auto& [d, k] : order)
                st.fixedQuantities += rounder.fix(qs[static_cast<size_t>(k)]) ? 1 : 0;
            ++st.roundingSteps;
            return;
        }
        // A step takes the quantities nearest first, and only the few it reaches: they come off a heap in
        // the order a sort would give them (distance, then position) without ordering the rest.
        const std::greater<std::pair<double, int>> later;
        std::make_heap(order.begin(), order.end(), later);
        const auto nearest = [&]() {
            std::pop_heap(order.begin(), order.end(), later);
            const std::pair<double, int> e = order.back();
            order.pop_back();
            return e;
        };
        // The nearest quantity that is still free sets the reach of this step; quantities that the
        // earlier steps determined already are passed over.
        std::pair<double, int> e{0.0, -1};
        while (!order.empty()) {
            e = nearest();
            if (!rounder.determined(qs[static_cast<size_t>(e.second)]))
                break;
            qs[static_cast<size_t>(e.second)].done = true;
            e.second = -1;
        }
        if (e.second < 0)
            return;
        const double dmin = e.first;
        const double reach = std::max(dmin, options.roundingThreshold * dmin) + 1e-12;
        st.fixedQuantities += rounder.fix(qs[static_cast<size_t>(e.second)]) ? 1 : 0;
        while (!order.empty() && order.front().first <= reach)
            st.fixedQuantities += rounder.fix(qs[static_cast<size_t>(nearest().second)]) ? 1 : 0;
        ++st.roundingSteps;
    }
}

// The real unknowns split from the integer ones: H's real block, its coupling to the integers.
struct RealBlock {
    std::vector<int> idxC, pos;
    Eigen::SparseMatrix<double> HCC, HCI;
};

void splitReal(const Eigen::SparseMatrix<double>& H, const std::vector<char>& isInteger, RealBlock& rb,
               std::vector<int>& idxI)
{
    const Eigen::Index n = H.rows();
    rb.pos.assign(static_cast<size_t>(n), 0);
    rb.idxC.clear();
    idxI.clear();
    for (Eigen::Index i = 0; i < n; ++i) {
        std::vector<int>& list = isInteger[static_cast<size_t>(i)] ? idxI : rb.idxC;
        rb.pos[static_cast<size_t>(i)] = static_cast<int>(list.size());
        list.push_back(static_cast<int>(i));
    }
    std::vector<Eigen::Triplet<double>> tCC, tCI;
    tCC.reserve(static_cast<size_t>(H.nonZeros()));
    for (Eigen::Index c = 0; c < H.outerSize(); ++c)
        for (Eigen::SparseMatrix<double>::InnerIterator it(H, c); it; ++it) {
            const Eigen::Index r = it.row();
            if (isInteger[static_cast<size_t>(r)])
                continue;
            if (isInteger[static_cast<size_t>(c)])
                tCI.emplace_back(rb.pos[static_cast<size_t>(r)], rb.pos[static_cast<size_t>(c)], it.value());
            else
                tCC.emplace_back(rb.pos[static_cast<size_t>(r)], rb.pos[static_cast<size_t>(c)], it.value());
        }
    rb.HCC.resize(static_cast<Eigen::Index>(rb.idxC.size()), static_cast<Eigen::Index>(rb.idxC.size()));
    rb.HCI.resize(static_cast<Eigen::Index>(rb.idxC.size()), static_cast<Eigen::Index>(idxI.size()));
    rb.HCC.setFromTriplets(tCC.begin(), tCC.end());
    rb.HCI.setFromTriplets(tCI.begin(), tCI.end());
}

// Rounding on the sparse system, for more integer unknowns than a dense joint energy can hold: the
// nearest-to-integer unknown is fixed, the unknowns around it follow by queued Gauss-Seidel updates,
// and every so often the free unknowns are brought back to their optimum by conjugate gradients.
bool roundSparse(const Eigen::SparseMatrix<double>& H, Eigen::VectorXd& g, const std::vector<char>& isInteger,
                 const ZpMixedIntegerOptions& options, Eigen::VectorXd& y, ZpMixedIntegerStats& st, const char* caller)
{
    const Eigen::Index n = H.rows();
    // The relaxed optimum through the real block alone: the integer unknowns (seam translations)
    // couple to long rows of vertices, which a factorisation of the whole system would fill in.
    // Their own energy (the Schur complement) is applied without forming it, in conjugate gradients.
    {
        RealBlock rb;
        std::vector<int> idxI;
        splitReal(H, isInteger, rb, idxI);
        const Eigen::Index nC = static_cast<Eigen::Index>(rb.idxC.size());
        const Eigen::Index nI = static_cast<Eigen::Index>(idxI.size());
        ZpSparseCholesky own(options.supernodal ? ZpSparseCholesky::Method::Supernodal : ZpSparseCholesky::Method::Simplicial);
        ZpSparseCholesky& llt = options.factorisation ? *options.factorisation : own;
        if (nC > 0 && !llt.compute(rb.HCC)) {
            kernelLog(std::string("Error: ") + caller + ": the parametrisation system cannot be factorised");
            return false;
        }
        Eigen::VectorXd gC(nC), gI(nI);
        for (Eigen::Index i = 0; i < nC; ++i)
            gC(i) = g(rb.idxC[static_cast<size_t>(i)]);
        for (Eigen::Index i = 0; i < nI; ++i)
            gI(i) = g(idxI[static_cast<size_t>(i)]);
        Eigen::SparseMatrix<double> HII(nI, nI);
        {
            std::vector<int> posI(static_cast<size_t>(n), -1);
            for (Eigen::Index i = 0; i < nI; ++i)
                posI[static_cast<size_t>(idxI[static_cast<size_t>(i)])] = static_cast<int>(i);
            std::vector<Eigen::Triplet<double>> t;
            for (Eigen::Index c = 0; c < n; ++c)
                if (posI[static_cast<size_t>(c)] >= 0)
                    for (Eigen::SparseMatrix<double>::InnerIterator it(H, c); it; ++it)
                        if (posI[static_cast<size_t>(it.row())] >= 0)
                            t.emplace_back(posI[static_cast<size_t>(it.row())], posI[static_cast<size_t>(c)], it.value());
            HII.setFromTriplets(t.begin(), t.end());
        }
        auto schur = [&](const Eigen::VectorXd& x) -> Eigen::VectorXd {
            Eigen::VectorXd r = HII * x;
            if (nC > 0)
                r.noalias() -= rb.HCI.transpose() * llt.solve(Eigen::VectorXd(rb.HCI * x));
            return r;
        };
        Eigen::VectorXd h = gI;
        if (nC > 0)
            h.noalias() -= rb.HCI.transpose() * llt.solve(gC);
        // Conjugate gradients with a Jacobi preconditioner on the integer block's diagonal.
        Eigen::VectorXd yI = Eigen::VectorXd::Zero(nI);
        if (nI > 0) {
            Eigen::VectorXd diagI = HII.diagonal().cwiseMax(1e-300);
            Eigen::VectorXd r = h, z = r.cwiseQuotient(diagI), d = z;
            double rz = r.dot(z);
            const double stop = 1e-8 * std::max(h.norm(), 1e-300);
            for (int it = 0; it < std::max(50, 4 * options.maxCgIterations) && r.norm() > stop; ++it) {
                const Eigen::VectorXd Sd = schur(d);
                const double dSd = d.dot(Sd);
                if (!(dSd > 0.0))
                    break;
                const double alpha = rz / dSd;
                yI += alpha * d;
                r -= alpha * Sd;
                z = r.cwiseQuotient(diagI);
                const double rzNext = r.dot(z);
                d = z + (rzNext / rz) * d;
                rz = rzNext;
            }
        }
        y.resize(n);
        for (Eigen::Index i = 0; i < nI; ++i)
            y(idxI[static_cast<size_t>(i)]) = yI(i);
        if (nC > 0) {
            const Eigen::VectorXd yC = llt.solve(gC - rb.HCI * yI);
            for (Eigen::Index i = 0; i < nC; ++i)
                y(rb.idxC[static_cast<size_t>(i)]) = yC(i);
        }
    }
    if (!y.allFinite()) {
        kernelLog(std::string("Error: ") + caller + ": the relaxed parametrisation is not finite");
        return false;
    }
    const double scale = relaxedScaleOf(options, y);
    y *= scale;
    g *= scale;
    std::vector<char> fixed(static_cast<size_t>(n), 0);
    if (options.directRounding) {
        for (Eigen::Index i = 0; i < n; ++i)
            if (isInteger[static_cast<size_t>(i)]) {
                y(i) = std::round(y(i));
                ++st.fixedQuantities;
            }
        ++st.roundingSteps;
        return true;
    }
    const Eigen::VectorXd diag = H.diagonal();
    using Entry = std::pair<double, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
    auto refill = [&]() {
        heap = decltype(heap)();
        for (Eigen::Index i = 0; i < n; ++i)
            if (isInteger[static_cast<size_t>(i)] && !fixed[static_cast<size_t>(i)])
                heap.emplace(roundingDistance(y(i)), static_cast<int>(i));
    };
    refill();
    std::deque<int> queue;
    std::vector<char> queued(static_cast<size_t>(n), 0);
    auto enqueueNeighbours = [&](int i) {
        for (Eigen::SparseMatrix<double>::InnerIterator it(H, i); it; ++it) {
            const int j = static_cast<int>(it.row());
            if (!fixed[static_cast<size_t>(j)] && !queued[static_cast<size_t>(j)]) {
                queued[static_cast<size_t>(j)] = 1;
                queue.push_back(j);
            }
        }
    };
    // The free unknowns' optimum with the fixed ones held, by conjugate gradients from where they are.
    auto relaxFree = [&]() {
        std::vector<int> map(static_cast<size_t>(n), -1), freeVars;
        for (Eigen::Index i = 0; i < n; ++i)
            if (!fixed[static_cast<size_t>(i)]) {
                map[static_cast<size_t>(i)] = static_cast<int>(freeVars.size());
                freeVars.push_back(static_cast<int>(i));
            }
        const Eigen::Index m = static_cast<Eigen::Index>(freeVars.size());
        if (m == 0)
            return;
        std::vector<Eigen::Triplet<double>> t;
        t.reserve(static_cast<size_t>(H.nonZeros()));
        Eigen::VectorXd rhs(m), guess(m);
        for (Eigen::Index k = 0; k < m; ++k) {
            const int c = freeVars[static_cast<size_t>(k)];
            rhs(k) = g(c);
            guess(k) = y(c);
        }
        for (Eigen::Index c = 0; c < n; ++c)
            for (Eigen::SparseMatrix<double>::InnerIterator it(H, c); it; ++it) {
                const int r = map[static_cast<size_t>(it.row())];
                if (r < 0)
                    continue;
                const int cc = map[static_cast<size_t>(c)];
                if (cc >= 0)
                    t.emplace_back(r, cc, it.value());
                else
                    rhs(r) -= it.value() * y(c);
            }
        Eigen::SparseMatrix<double> A(m, m);
        A.setFromTriplets(t.begin(), t.end());
        Eigen::ConjugateGradient<Eigen::SparseMatrix<double>, Eigen::Lower | Eigen::Upper> cg(A);
        cg.setMaxIterations(std::max(1, options.maxCgIterations));
        cg.setTolerance(options.cgError);
        const Eigen::VectorXd x = cg.solveWithGuess(rhs, guess);
        if (x.allFinite())
            for (Eigen::Index k = 0; k < m; ++k)
                y(freeVars[static_cast<size_t>(k)]) = x(k);
    };
    const int integers = st.integerUnknowns;
    const int relaxEvery = std::max(64, integers / 8);
    int sinceRelax = 0;
    int sincePoll = 0;
    while (!heap.empty()) {
        if (++sincePoll >= 256) {
            sincePoll = 0;
            if (options.progress && options.progress->aborted()) {
                st.aborted = true;
                kernelLog(std::string("Error: ") + caller + ": aborted");
                return false;
            }
        }
        const auto [d, i] = heap.top();
        heap.pop();
        if (fixed[static_cast<size_t>(i)] || d != roundingDistance(y(i)))
            continue; // stale: fixed already, or moved since (its newer entry is in the heap)
        y(i) = std::round(y(i));
        fixed[static_cast<size_t>(i)] = 1;
        ++st.fixedQuantities;
        ++st.roundingSteps;
        enqueueNeighbours(i);
        for (int budget = options.maxLocalIterations; !queue.empty() && budget > 0; --budget) {
            const int j = queue.front();
            queue.pop_front();
            queued[static_cast<size_t>(j)] = 0;
            if (fixed[static_cast<size_t>(j)])
                continue;
            double r = g(j);
            for (Eigen::SparseMatrix<double>::InnerIterator it(H, j); it; ++it)
                r -= it.value() * y(it.row());
            const double delta = r / diag(j);
            if (!(std::abs(delta) > options.localError * 1e-2))
                continue;
            y(j) += delta;
            if (isInteger[static_cast<size_t>(j)])
                heap.emplace(roundingDistance(y(j)), j);
            enqueueNeighbours(j);
        }
        for (int j : queue)
            queued[static_cast<size_t>(j)] = 0;
        queue.clear();
        if (++sinceRelax >= relaxEvery && !heap.empty()) {
            sinceRelax = 0;
            relaxFree();
            refill();
        }
    }
    return true;
}

} // namespace

struct ZpMixedIntegerReuse::State {
    explicit State(bool supernodal)
        : llt(supernodal ? ZpSparseCholesky::Method::Supernodal : ZpSparseCholesky::Method::Simplicial)
    {
    }
    bool valid = false;
    int reuses = 0;
    // What it was computed from, compressed, to be compared bit for bit.
    Eigen::SparseMatrix<double> H;
    std::vector<char> isInteger;
    ZpSparseCholesky llt;
    Eigen::SparseMatrix<double> HCI;
    Eigen::MatrixXd W;
    Eigen::LDLT<Eigen::MatrixXd> dense;
    std::vector<Eigen::Index> unbound; // integer unknowns that no energy depends on: held at 0
    Eigen::MatrixXd P;                 // the joint energy's inverse, once a rounding asked for it
    bool hasInverse = false;

    // Whether H and isInteger are the ones kept, in every bit.
    bool holds(const Eigen::SparseMatrix<double>& A, const std::vector<char>& flags) const
    {
        if (!valid || flags != isInteger || A.rows() != H.rows() || A.cols() != H.cols() || A.nonZeros() != H.nonZeros())
            return false;
        Eigen::SparseMatrix<double> copy;
        const Eigen::SparseMatrix<double>* a = &A;
        if (!A.isCompressed()) {
            copy = A;
            copy.makeCompressed();
            a = &copy;
        }
        const size_t nnz = static_cast<size_t>(H.nonZeros());
        return std::equal(a->outerIndexPtr(), a->outerIndexPtr() + a->outerSize() + 1, H.outerIndexPtr()) &&
               std::equal(a->innerIndexPtr(), a->innerIndexPtr() + nnz, H.innerIndexPtr()) &&
               std::memcmp(a->valuePtr(), H.valuePtr(), nnz * sizeof(double)) == 0;
    }
    void clear()
    {
        valid = false;
        hasInverse = false;
        H = Eigen::SparseMatrix<double>();
        isInteger.clear();
        HCI = Eigen::SparseMatrix<double>();
        W = Eigen::MatrixXd();
        P = Eigen::MatrixXd();
        unbound.clear();
    }
};

ZpMixedIntegerReuse::ZpMixedIntegerReuse(bool supernodal) : m_state(std::make_unique<State>(supernodal)) {}
ZpMixedIntegerReuse::~ZpMixedIntegerReuse() = default;

int ZpMixedIntegerReuse::reuses() const
{
    return m_state->reuses;
}

const ZpSparseCholesky& ZpMixedIntegerReuse::factorisation() const
{
    return m_state->llt;
}

void ZpMixedIntegerReuse::release()
{
    m_state->clear();
    m_state->llt.release();
}

bool solveWithIntegersFixed(const Eigen::SparseMatrix<double>& H, const Eigen::VectorXd& g,
                            const std::vector<char>& isInteger, Eigen::VectorXd& y, const char* caller)
{
    RealBlock rb;
    std::vector<int> idxI;
    splitReal(H, isInteger, rb, idxI);
    const Eigen::Index nC = static_cast<Eigen::Index>(rb.idxC.size());
    if (nC == 0)
        return true;
    Eigen::VectorXd yI(static_cast<Eigen::Index>(idxI.size())), gC(nC);
    for (size_t i = 0; i < idxI.size(); ++i)
        yI(static_cast<Eigen::Index>(i)) = y(idxI[i]);
    for (Eigen::Index i = 0; i < nC; ++i)
        gC(i) = g(rb.idxC[static_cast<size_t>(i)]);
    ZpSparseCholesky llt;
    if (!llt.compute(rb.HCC)) {
        kernelLog(std::string("Error: ") + caller + ": the parametrisation system cannot be factorised");
        return false;
    }
    const Eigen::VectorXd yC = llt.solve(gC - rb.HCI * yI);
    if (!yC.allFinite()) {
        kernelLog(std::string("Error: ") + caller + ": the parametrisation is not finite");
        return false;
    }
    for (Eigen::Index i = 0; i < nC; ++i)
        y(rb.idxC[static_cast<size_t>(i)]) = yC(i);
    return true;
}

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
    // The dense joint energy costs one solve per integer unknown: beyond the limits the sparse rounding.
    if (options.round && (nI > options.denseLimit || double(nI) * double(n - nI) > options.denseWork)) {
        Eigen::VectorXd scaled = g;
        if (!roundSparse(H, scaled, isInteger, options, y, st, caller) ||
            !solveWithIntegersFixed(H, scaled, isInteger, y, caller))
            return false;
        if (stats)
            *stats = st;
        return true;
    }

    // Everything derived from H alone is kept in (or taken from) the reuse state when there is one.
    ZpMixedIntegerReuse::State* kept = options.reuse ? &options.reuse->state() : nullptr;
    const bool reusing = kept && kept->holds(H, isInteger);
    if (kept && !reusing)
        kept->clear();
    if (reusing)
        ++kept->reuses;
    Eigen::SparseMatrix<double> ownHCI;
    Eigen::SparseMatrix<double>& HCI = kept ? kept->HCI : ownHCI;
    Eigen::MatrixXd ownW, ownP;
    Eigen::MatrixXd& W = kept ? kept->W : ownW;
    Eigen::LDLT<Eigen::MatrixXd> ownDense;
    Eigen::LDLT<Eigen::MatrixXd>& dense = kept ? kept->dense : ownDense;
    std::vector<Eigen::Index> ownUnbound;
    std::vector<Eigen::Index>& unbound = kept ? kept->unbound : ownUnbound;
    ZpSparseCholesky own(options.supernodal ? ZpSparseCholesky::Method::Supernodal : ZpSparseCholesky::Method::Simplicial);
    ZpSparseCholesky& ldlt = kept ? kept->llt : options.factorisation ? *options.factorisation : own;

    // Split H into its real block, the real-integer coupling and the (dense) integer block.
    Eigen::MatrixXd HII;
    if (!reusing) {
        // H's columns, taken in order, give both blocks column by column with their rows increasing (pos
        // keeps the order within each kind): stored as they come, each entry as it is in H, which holds
        // every position once. No triplets to sort, on every factorisation of every pass.
        Eigen::SparseMatrix<double> HCC(nC, nC);
        HCI.resize(nC, nI);
        HII = Eigen::MatrixXd::Zero(nI, nI);
        const auto splitInto = [&](Eigen::SparseMatrix<double>& block, bool integerColumns) {
            Eigen::Index count = 0;
            for (Eigen::Index c = 0; c < H.outerSize(); ++c)
                if ((isInteger[static_cast<size_t>(c)] != 0) == integerColumns)
                    for (Eigen::SparseMatrix<double>::InnerIterator it(H, c); it; ++it)
                        count += isInteger[static_cast<size_t>(it.row())] ? 0 : 1;
            block.resizeNonZeros(count);
            int* outer = block.outerIndexPtr();
            int* inner = block.innerIndexPtr();
            double* values = block.valuePtr();
            Eigen::Index at = 0, column = 0;
            outer[0] = 0;
            for (Eigen::Index c = 0; c < H.outerSize(); ++c) {
                if ((isInteger[static_cast<size_t>(c)] != 0) != integerColumns)
                    continue;
                for (Eigen::SparseMatrix<double>::InnerIterator it(H, c); it; ++it)
                    if (!isInteger[static_cast<size_t>(it.row())]) {
                        inner[at] = pos[static_cast<size_t>(it.row())];
                        values[at] = it.value();
                        ++at;
                    }
                outer[++column] = static_cast<int>(at);
            }
        };
        splitInto(HCC, false);
        splitInto(HCI, true);
        for (const Eigen::Index c : idxI)
            for (Eigen::SparseMatrix<double>::InnerIterator it(H, c); it; ++it)
                if (isInteger[static_cast<size_t>(it.row())])
                    HII(pos[static_cast<size_t>(it.row())], pos[static_cast<size_t>(c)]) += it.value();
        if (nC > 0) {
            if (!ldlt.compute(HCC)) {
                kernelLog(std::string("Error: ") + caller + ": the parametrisation system cannot be factorised");
                return false;
            }
        }
    }
    Eigen::VectorXd gC(nC), gI(nI);
    for (Eigen::Index i = 0; i < nC; ++i)
        gC(i) = g(idxC[i]);
    for (Eigen::Index i = 0; i < nI; ++i)
        gI(i) = g(idxI[i]);

    Eigen::VectorXd yI = Eigen::VectorXd::Zero(nI);
    // The real unknowns are linear in the integers and in the scale of g: HCC^-1 (s gC - HCI yI) =
    // s yC0 - W yI. W is the block of solutions the integers' joint energy needs anyway; kept when one
    // block holds it, a rounding that is only scored is placed by a product instead of a solve. What
    // is returned or measured further (the relaxed optimum, the solution, the kept candidates, the
    // rescales) is solved, as the product differs from the solve in the last bits.
    Eigen::VectorXd yC0;
    double gScale = 1.0; // gC now is gC as given times gScale
    // The roundings' placements are solved more than once (a rescale asks with the best, which is then
    // the solution or a kept candidate): a right-hand side met before, in every bit, takes its solution.
    std::vector<std::pair<Eigen::VectorXd, Eigen::VectorXd>> placed;
    bool remember = true; // off while solves run side by side
    const auto realsFor = [&](double scale, const Eigen::VectorXd& ints, bool solved) -> Eigen::VectorXd {
        if (!solved && nI > 0 && W.rows() == nC && W.cols() == nI && yC0.size() == nC)
            return (gScale * scale) * yC0 - W * ints;
        Eigen::VectorXd rhs = scale * gC - HCI * ints;
        for (const auto& [b, x] : placed)
            if (std::memcmp(b.data(), rhs.data(), static_cast<size_t>(rhs.size()) * sizeof(double)) == 0)
                return x;
        Eigen::VectorXd x = ldlt.solve(rhs);
        if (remember)
            placed.emplace_back(std::move(rhs), x);
        return x;
    };
    if (nI > 0) {
        // Energy of the integer unknowns with the real ones at their optimum: S yI = h.
        Eigen::VectorXd h = gI;
        if (nC > 0) {
            yC0 = ldlt.solve(gC);
            h.noalias() -= HCI.transpose() * yC0;
        }
        if (!reusing) {
            Eigen::MatrixXd S = HII;
            if (nC > 0) {
                // Blocks of right-hand sides, within about 200 MB.
                const Eigen::Index block =
                    std::clamp<Eigen::Index>(Eigen::Index(25000000) / std::max<Eigen::Index>(nC, 1), 1, 256);
                for (Eigen::Index j0 = 0; j0 < nI; j0 += block) {
                    if (options.progress && options.progress->aborted()) {
                        kernelLog(std::string("Error: ") + caller + ": aborted");
                        return false;
                    }
                    const Eigen::Index cols = std::min(block, nI - j0);
                    const Eigen::MatrixXd rhs = Eigen::MatrixXd(HCI.middleCols(j0, cols));
                    // At once: a supernodal factor through its dense kernels, a simplicial one in blocks of
                    // columns side by side.
                    Eigen::MatrixXd w = ldlt.solve(rhs);
                    S.middleCols(j0, cols).noalias() -= HCI.transpose() * w;
                    if (cols == nI)
                        W = std::move(w);
                }
                S = (0.5 * (S + S.transpose())).eval();
            }
            // An integer unknown that no energy depends on stays at 0.
            const double maxDiag = S.diagonal().cwiseAbs().maxCoeff();
            for (Eigen::Index i = 0; i < nI; ++i)
                if (!(S(i, i) > 1e-12 * maxDiag)) {
                    S.row(i).setZero();
                    S.col(i).setZero();
                    S(i, i) = 1.0;
                    unbound.push_back(i);
                }
            dense.compute(S);
            if (kept) {
                kept->H = H;
                kept->H.makeCompressed();
                kept->isInteger = isInteger;
                kept->valid = true;
            }
        }
        for (const Eigen::Index i : unbound)
            h(i) = 0.0;
        yI = dense.solve(h);
        if (!yI.allFinite()) {
            kernelLog(std::string("Error: ") + caller + ": the relaxed parametrisation is not finite");
            return false;
        }
        if (options.relaxedScale) {
            Eigen::VectorXd relaxed(n);
            const Eigen::VectorXd reals = nC > 0 ? realsFor(1.0, yI, true) : Eigen::VectorXd();
            for (Eigen::Index i = 0; i < nC; ++i)
                relaxed(idxC[i]) = reals(i);
            for (Eigen::Index i = 0; i < nI; ++i)
                relaxed(idxI[i]) = yI(i);
            const double scale = relaxedScaleOf(options, relaxed);
            yI *= scale;
            gC *= scale;
            gScale *= scale;
        }
        if (options.round) {
            Eigen::MatrixXd& P = kept ? kept->P : ownP;
            if (!kept || !kept->hasInverse) {
                P = dense.solve(Eigen::MatrixXd::Identity(nI, nI));
                P = (0.5 * (P + P.transpose())).eval();
                if (kept)
                    kept->hasInverse = true;
            }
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
                        (*qs)[k].initialSpread = Rounder::spread(P, (*qs)[k], scratch);
                });
            // The integers rounded from the relaxed optimum scaled by `scale`.
            // The integers rounded from the relaxed optimum scaled by `scale`, the steps counted in stats.
            auto roundAt = [&](double scale, Eigen::VectorXd& rounded, ZpMixedIntegerStats& stats,
                               const ZpMixedIntegerOptions& with) {
                rounded = scale * yI;
                Rounder rounder(P, rounded);
                std::vector<Quantity> g1 = given, g2 = own;
                roundGreedily(g1, rounder, with, stats);
                if (!stats.aborted)
                    roundGreedily(g2, rounder, with, stats);
                for (Eigen::Index i = 0; i < nI; ++i)
                    rounded(i) = std::round(rounded(i));
                return !stats.aborted;
            };
            // The real unknowns placed for integers `ints` at `scale`: the factorisation and the integers'
            // joint energy are shared.
            auto full = [&](double scale, const Eigen::VectorXd& ints, bool solved) {
                Eigen::VectorXd whole(n);
                const Eigen::VectorXd reals = nC > 0 ? realsFor(scale, ints, solved) : Eigen::VectorXd();
                for (Eigen::Index i = 0; i < nC; ++i)
                    whole(idxC[i]) = reals(i);
                for (Eigen::Index i = 0; i < nI; ++i)
                    whole(idxI[i]) = ints(i);
                return whole;
            };
            // The roundings at 1 and at every candidate scale the search below may reach depend on
            // nothing but the relaxed optimum: they run side by side, each counting its own steps, which
            // count once the search takes them. The progress hook is polled here, around them. Scored
            // side by side too when the score allows it and a placement is a product (no solve).
            std::vector<double> scales{1.0};
            if (options.score)
                for (const double scale : options.candidateScales) {
                    if (!(scale > 0.0))
                        break;
                    scales.push_back(scale);
                }
            struct Rounding {
                Eigen::VectorXd ints;
                ZpMixedIntegerStats stats;
                double score = 0.0;
            };
            std::vector<Rounding> roundings(scales.size());
            const bool scoreSideBySide = options.score && options.scoreConcurrently && nI > 0 && W.rows() == nC &&
                                         W.cols() == nI && yC0.size() == nC;
            bool ok = !(options.progress && options.progress->aborted());
            if (ok) {
                ZpMixedIntegerOptions quiet = options;
                quiet.progress = nullptr;
                tbb::parallel_for(tbb::blocked_range<size_t>(0, scales.size(), 1), [&](const auto& range) {
                    for (size_t k = range.begin(); k != range.end(); ++k) {
                        Rounding& r = roundings[k];
                        roundAt(scales[k], r.ints, r.stats, quiet);
                        if (scoreSideBySide)
                            r.score = options.score(full(scales[k], r.ints, false));
                    }
                });
                ok = !(options.progress && options.progress->aborted());
            }
            st.aborted = !ok;
            const auto take = [&](size_t k) {
                st.roundingSteps += roundings[k].stats.roundingSteps;
                st.fixedQuantities += roundings[k].stats.fixedQuantities;
                return scoreSideBySide ? roundings[k].score : options.score(full(scales[k], roundings[k].ints, false));
            };
            Eigen::VectorXd best = roundings[0].ints;
            double bestScale = 1.0;
            if (ok && !(options.score && !options.candidateScales.empty())) {
                st.roundingSteps += roundings[0].stats.roundingSteps;
                st.fixedQuantities += roundings[0].stats.fixedQuantities;
            }
            if (ok && options.score && !options.candidateScales.empty()) {
                struct Tried {
                    double score, scale;
                    Eigen::VectorXd ints;
                };
                std::vector<Tried> tried; // best first
                tried.push_back({take(0), 1.0, best});
                // Keeps the rounding at `scale` at the front when its score beats the best.
                auto keep = [&](double score, double scale, const Eigen::VectorXd& rounded) {
                    tried.push_back({score, scale, rounded});
                    if (score < tried.front().score) {
                        std::swap(tried.front(), tried.back());
                        best = rounded;
                        bestScale = scale;
                    }
                };
                // Rounds at `scale` (a rescale's), scores it and keeps it.
                auto tryScale = [&](double scale) {
                    Eigen::VectorXd rounded;
                    if (!roundAt(scale, rounded, st, options))
                        return false;
                    keep(options.score(full(scale, rounded, false)), scale, rounded);
                    return true;
                };
                for (size_t k = 1; k < scales.size() && tried.front().score > 0.0; ++k)
                    keep(take(k), scales[k], roundings[k].ints);
                // More scales where the best so far asks for them (its rounded area far off), each
                // asked of the best after the last try.
                // A try that did not win is asked from instead: its area is nearer the
                // target's, so its scale corrects the last one's.
                std::vector<double> scalesTried = options.candidateScales;
                scalesTried.push_back(1.0);
                double askScale = bestScale;
                size_t askWith = 0;
                for (int r = 0; ok && options.rescale && r < options.rescaleTries; ++r) {
                    const double again = options.rescale(askScale, full(tried[askWith].scale, tried[askWith].ints, true));
                    if (!(again > 0.0) || !std::isfinite(again) ||
                        std::find(scalesTried.begin(), scalesTried.end(), again) != scalesTried.end())
                        break;
                    scalesTried.push_back(again);
                    ok = tryScale(again);
                    askScale = again;
                    askWith = bestScale == again ? 0 : tried.size() - 1;
                }
                std::stable_sort(tried.begin() + 1, tried.end(),
                                 [](const Tried& a, const Tried& b) { return a.score < b.score; });
                // Each is a solve of its own on the shared factor: side by side, each in its own slot.
                if (options.keepOtherCandidates && tried.size() > 1) {
                    remember = false;
                    const size_t first = st.otherCandidates.size();
                    st.otherCandidates.resize(first + tried.size() - 1);
                    tbb::parallel_for(tbb::blocked_range<size_t>(1, tried.size(), 1), [&](const auto& r) {
                        for (size_t i = r.begin(); i != r.end(); ++i)
                            st.otherCandidates[first + i - 1] = full(tried[i].scale, tried[i].ints, true);
                    });
                    remember = true;
                }
            }
            if (!ok) {
                kernelLog(std::string("Error: ") + caller + ": aborted");
                if (stats)
                    *stats = st;
                return false;
            }
            yI = best;
            gC *= bestScale;
        }
    }

    if (nI == 0 && nC > 0 && options.relaxedScale) {
        Eigen::VectorXd relaxed(n);
        const Eigen::VectorXd reals = ldlt.solve(gC);
        for (Eigen::Index i = 0; i < nC; ++i)
            relaxed(idxC[i]) = reals(i);
        gC *= relaxedScaleOf(options, relaxed);
    }
    // Final full solution of the real unknowns with the integers where they ended.
    Eigen::VectorXd yC;
    if (nC > 0) {
        yC = realsFor(1.0, yI, true);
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
