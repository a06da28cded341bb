// Minimisation of a convex quadratic energy over real and integer unknowns by greedy rounding: the
// relaxed optimum first, then the integer quantities nearest to integers are fixed step by step, the
// rest of the relaxed optimum following every step exactly; a last solve places the real unknowns.
#pragma once

#include "kernel/ZpProgress.h"

#include <Eigen/Core>
#include <Eigen/SparseCore>

#include <functional>
#include <memory>
#include <vector>

namespace zp {

template <typename Scalar>
class ZpSparseCholeskyOf;
using ZpSparseCholesky = ZpSparseCholeskyOf<double>;

// What a solve derives from H alone while the integer unknowns' joint energy is dense (the real block's
// factor, the joint energy's factor and inverse, the block of solutions behind it), kept for the next call
// with the same H: the rounding passes that change only g (other targets, the same weights) then skip
// the factorisation and every solve but g's own. A call whose H or integer flags differ in any bit
// computes them anew and keeps those instead.
class ZpMixedIntegerReuse {
public:
    // supernodal: the method of the real block's factorisation (see ZpMixedIntegerOptions::supernodal).
    explicit ZpMixedIntegerReuse(bool supernodal = false);
    ~ZpMixedIntegerReuse();
    ZpMixedIntegerReuse(const ZpMixedIntegerReuse&) = delete;
    ZpMixedIntegerReuse& operator=(const ZpMixedIntegerReuse&) = delete;
    // Calls that found their H kept.
    int reuses() const;
    // Frees everything kept; the next call computes anew.
    void release();
    // The real block's factorisation of the matrix kept (its ordering can serve other factorisations).
    const ZpSparseCholesky& factorisation() const;

    struct State;
    State& state() { return *m_state; }

private:
    std::unique_ptr<State> m_state;
};

struct ZpMixedIntegerOptions {
    bool round = true;              // false: the relaxed optimum, integers left as they fall
    bool directRounding = false;    // fix every quantity in one pass, nearest first, without a choice
    // A step fixes the quantity nearest to an integer and, with it, every quantity whose distance to
    // its nearest integer is at most roundingThreshold times that smallest distance.
    double roundingThreshold = 0.5;
    // Beyond denseLimit integer unknowns (see also denseWork) the rounding no longer works on their dense joint energy
    // (quadratic memory, cubic time) but on the sparse system itself: after every rounding the
    // unknowns around the fixed one follow by local Gauss-Seidel updates (at most maxLocalIterations
    // updates, down to localError), now and then the whole free part by conjugate gradients (at most
    // maxCgIterations, down to cgError), and the real unknowns are solved exactly at the end.
    // The dense joint energy also costs one sparse solve per integer unknown: it is used only while
    // integer unknowns x real unknowns stay within denseWork.
    int denseLimit = 2000;
    double denseWork = 2e8;
    int maxLocalIterations = 100000;
    int maxCgIterations = 100;
    double localError = 0.01;
    double cgError = 0.01;
    // Polled now and then on the calling thread; an abort makes the solve fail with "aborted".
    const ZpProgress* progress = nullptr;
    // Given the relaxed optimum, a factor to scale the linear term g by (and with it the optimum)
    // before rounding; unset or not positive and finite: 1.
    std::function<double(const Eigen::VectorXd&)> relaxedScale;
    // Rounding is chaotic: a slightly larger or smaller grid can round much better. With a score
    // (lower is better; 0 stops the search), the relaxed optimum is also rounded scaled by each of
    // candidateScales, in order, and the best-scoring solution kept (the first among equals). Only
    // while the integers' joint energy is dense (see denseLimit): every try is then one rounding and
    // one back-substitution.
    std::vector<double> candidateScales;
    std::function<double(const Eigen::VectorXd&)> score;
    // The score may be called from several threads at once: the candidates are then scored side by
    // side as they are rounded (all of them, also those that a score of 0 leaves untried); otherwise in
    // turn, on the calling thread, in the order tried. The solution is the same either way.
    bool scoreConcurrently = false;
    // After the candidates, given the best scale and its solution: one more scale to try, or 0. Asked
    // again after each try (with that try when it did not win), up to rescaleTries times, until it
    // gives 0 or a scale already tried.
    std::function<double(double, const Eigen::VectorXd&)> rescale;
    int rescaleTries = 1;
    // The candidates that lost, solved and handed back in the stats (otherCandidates); without, they
    // are only scored, which costs no solve of their own.
    bool keepOtherCandidates = true;
    // Kept between calls whose systems share a pattern (the same unknowns, other weights): the real
    // block's ordering is then computed once. Null: a factorisation of the call's own, supernodal
    // when asked.
    ZpSparseCholesky* factorisation = nullptr;
    bool supernodal = false;
    // With it, the dense path works on the H-derived state it keeps (see ZpMixedIntegerReuse) and
    // factorisation is not used; the sparse path ignores it.
    ZpMixedIntegerReuse* reuse = nullptr;
};

struct ZpMixedIntegerStats {
    int integerUnknowns = 0;
    int roundingSteps = 0;  // batches of quantities fixed together
    int fixedQuantities = 0; // quantities that a rounding fixed (the others followed from them)
    bool aborted = false;    // the progress hook asked to stop
    // With a score: the other candidate roundings, best-scoring first (the one returned is not here).
    std::vector<Eigen::VectorXd> otherCandidates;
};

// Minimises 1/2 y'Hy - g'y with y(i) integer where isInteger[i] != 0. H must be symmetric positive
// definite. `quantities` (rows over the unknowns of H, using integer unknowns only) are the integer
// combinations that the rounding fixes one by one; with none, the integer unknowns themselves. They
// should span the integer unknowns; whatever they leave free is rounded after them. Fails with a log
// line (naming `caller`) when H cannot be factorised.
bool solveMixedInteger(const Eigen::SparseMatrix<double>& H, const Eigen::VectorXd& g,
                       const std::vector<char>& isInteger,
                       const Eigen::SparseMatrix<double, Eigen::RowMajor>& quantities,
                       const ZpMixedIntegerOptions& options, Eigen::VectorXd& y, ZpMixedIntegerStats* stats,
                       const char* caller);

// The real unknowns' optimum with the integer unknowns held at the values they have in y (y is read
// for them and written for the real ones). Fails with a log line when H cannot be factorised.
bool solveWithIntegersFixed(const Eigen::SparseMatrix<double>& H, const Eigen::VectorXd& g,
                            const std::vector<char>& isInteger, Eigen::VectorXd& y, const char* caller);

} // namespace zp
