// The mixed-integer solver's two roundings: on the integer unknowns' dense energy, and on the sparse
// system for more integer unknowns than that can hold. Both must land every integer unknown on an
// integer, and the sparse one must come close to the dense one's energy.
#include "param/MixedIntegerSolver.h"
#include "sparse/SparseCholesky.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>
#include <vector>

namespace {

// A chain of springs (a path Laplacian plus a weak pull to 0), every third unknown integer, with a
// pull towards random targets: the relaxed optimum falls between integers everywhere.
struct Problem {
    Eigen::SparseMatrix<double> H;
    Eigen::VectorXd g;
    std::vector<char> isInteger;
};

Problem chain(int n, uint32_t seed)
{
    Problem p;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> target(-20.0, 20.0);
    std::vector<Eigen::Triplet<double>> t;
    p.g = Eigen::VectorXd::Zero(n);
    for (int i = 0; i < n; ++i) {
        t.emplace_back(i, i, 0.3 + 1e-6);
        p.g(i) = 0.3 * target(rng);
        if (i + 1 < n) {
            t.emplace_back(i, i, 1.0);
            t.emplace_back(i + 1, i + 1, 1.0);
            t.emplace_back(i, i + 1, -1.0);
            t.emplace_back(i + 1, i, -1.0);
        }
    }
    p.H.resize(n, n);
    p.H.setFromTriplets(t.begin(), t.end());
    p.isInteger.assign(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; i += 3)
        p.isInteger[static_cast<size_t>(i)] = 1;
    return p;
}

double energy(const Problem& p, const Eigen::VectorXd& y)
{
    return 0.5 * y.dot(p.H * y) - p.g.dot(y);
}

TEST(MixedIntegerSolver, SparseRoundingLandsOnIntegersNearTheDenseOne)
{
    const Problem p = chain(600, 9);
    const Eigen::SparseMatrix<double, Eigen::RowMajor> none;
    Eigen::VectorXd relaxed, dense, sparse;
    zp::ZpMixedIntegerOptions o;
    o.round = false;
    ASSERT_TRUE(zp::solveMixedInteger(p.H, p.g, p.isInteger, none, o, relaxed, nullptr, "test"));
    o.round = true;
    zp::ZpMixedIntegerStats denseStats, sparseStats;
    ASSERT_TRUE(zp::solveMixedInteger(p.H, p.g, p.isInteger, none, o, dense, &denseStats, "test"));
    o.denseLimit = 10; // 200 integer unknowns: the sparse rounding
    ASSERT_TRUE(zp::solveMixedInteger(p.H, p.g, p.isInteger, none, o, sparse, &sparseStats, "test"));
    EXPECT_EQ(denseStats.integerUnknowns, 200);
    EXPECT_EQ(sparseStats.integerUnknowns, 200);
    EXPECT_EQ(sparseStats.fixedQuantities, 200);
    int offGrid = 0;
    for (Eigen::Index i = 0; i < sparse.size(); ++i)
        if (p.isInteger[static_cast<size_t>(i)])
            offGrid += std::abs(sparse(i) - std::round(sparse(i))) > 1e-9 || std::abs(dense(i) - std::round(dense(i))) > 1e-9;
    EXPECT_EQ(offGrid, 0);
    const double e0 = energy(p, relaxed), eDense = energy(p, dense), eSparse = energy(p, sparse);
    EXPECT_GE(eDense, e0 - 1e-9);
    EXPECT_GE(eSparse, e0 - 1e-9);
    // The rounding's cost above the relaxed optimum: the sparse one within half again of the dense one.
    EXPECT_LE(eSparse - e0, 1.5 * (eDense - e0) + 1e-9);
    // The real unknowns are at their exact optimum for the integers chosen.
    Eigen::VectorXd y = sparse;
    ASSERT_TRUE(zp::solveWithIntegersFixed(p.H, p.g, p.isInteger, y, "test"));
    EXPECT_LT((y - sparse).cwiseAbs().maxCoeff(), 1e-8);
}

} // namespace

namespace {

TEST(MixedIntegerSolver, TensOfThousandsOfIntegerUnknowns)
{
    const Problem p = chain(60000, 3); // 20,000 integer unknowns
    const Eigen::SparseMatrix<double, Eigen::RowMajor> none;
    Eigen::VectorXd y;
    zp::ZpMixedIntegerStats stats;
    ASSERT_TRUE(zp::solveMixedInteger(p.H, p.g, p.isInteger, none, zp::ZpMixedIntegerOptions(), y, &stats, "test"));
    EXPECT_EQ(stats.integerUnknowns, 20000);
    EXPECT_EQ(stats.fixedQuantities, 20000);
    int offGrid = 0;
    for (Eigen::Index i = 0; i < y.size(); ++i)
        offGrid += p.isInteger[static_cast<size_t>(i)] && std::abs(y(i) - std::round(y(i))) > 1e-9;
    EXPECT_EQ(offGrid, 0);
    EXPECT_TRUE(y.allFinite());
}

} // namespace

namespace {

// The relaxed optimum scaled before rounding is the optimum of the scaled problem, on both roundings;
// the candidate scales are rounded too and the best-scoring solution kept.
TEST(MixedIntegerSolver, ScaledAndCandidateRoundings)
{
    const Problem p = chain(300, 4);
    const Eigen::SparseMatrix<double, Eigen::RowMajor> none;
    for (int denseLimit : {2000, 10}) {
        SCOPED_TRACE(denseLimit == 10 ? "sparse" : "dense");
        zp::ZpMixedIntegerOptions o;
        o.denseLimit = denseLimit;
        Eigen::VectorXd doubled, scaled;
        Problem twice = p;
        twice.g *= 2.0;
        ASSERT_TRUE(zp::solveMixedInteger(twice.H, twice.g, twice.isInteger, none, o, doubled, nullptr, "test"));
        double seen = 0.0;
        o.relaxedScale = [&](const Eigen::VectorXd& y) {
            seen = y.norm();
            return 2.0;
        };
        ASSERT_TRUE(zp::solveMixedInteger(p.H, p.g, p.isInteger, none, o, scaled, nullptr, "test"));
        EXPECT_GT(seen, 0.0);
        EXPECT_LT((scaled - doubled).norm(), 1e-6 * doubled.norm());
    }
    // Candidates: the score prefers the solution whose first integer unknown is largest.
    zp::ZpMixedIntegerOptions o;
    Eigen::VectorXd plain, picked;
    ASSERT_TRUE(zp::solveMixedInteger(p.H, p.g, p.isInteger, none, o, plain, nullptr, "test"));
    std::vector<double> scales;
    o.candidateScales = {0.5, 3.0, 1.5};
    o.score = [&](const Eigen::VectorXd& y) {
        scales.push_back(y(0));
        return 1000.0 - y(0);
    };
    double askedAt = 0.0;
    o.rescale = [&](double scale, const Eigen::VectorXd& y) {
        askedAt = scale;
        EXPECT_EQ(y(0), *std::max_element(scales.begin(), scales.end())) << "asked with the best so far";
        return 5.0;
    };
    ASSERT_TRUE(zp::solveMixedInteger(p.H, p.g, p.isInteger, none, o, picked, nullptr, "test"));
    ASSERT_EQ(scales.size(), 5u) << "the first rounding, every candidate and the rescale are scored";
    EXPECT_EQ(askedAt, 3.0);
    const double best = *std::max_element(scales.begin(), scales.end());
    EXPECT_EQ(picked(0), best);
    EXPECT_EQ(best, scales.back()) << "the rescaled rounding, five times the relaxed optimum, wins";
    EXPECT_EQ(scales[0], plain(0));
    for (size_t i = 0; i < p.isInteger.size(); ++i)
        if (p.isInteger[i])
            EXPECT_EQ(picked(Eigen::Index(i)), std::round(picked(Eigen::Index(i))));
}

// The candidates are rounded side by side, but count as the search takes them: their rounding steps
// are those of the roundings it tries (every candidate scale up to a perfect score or a scale that is
// not positive), each as many as a plain solve at that scale takes; and a score called side by side
// picks what a score called in turn picks.
TEST(MixedIntegerSolver, CandidateRoundingsCountAsTheSearchTakesThem)
{
    const Problem p = chain(300, 4);
    const Eigen::SparseMatrix<double, Eigen::RowMajor> none;
    const auto plainSteps = [&](double scale) {
        zp::ZpMixedIntegerOptions o;
        o.relaxedScale = [scale](const Eigen::VectorXd&) { return scale; };
        Eigen::VectorXd y;
        zp::ZpMixedIntegerStats stats;
        EXPECT_TRUE(zp::solveMixedInteger(p.H, p.g, p.isInteger, none, o, y, &stats, "test"));
        return stats.roundingSteps;
    };
    struct Case {
        const char* name;
        std::vector<double> scales;
        bool perfect; // the first rounding scores 0
        std::vector<double> counted;
    };
    const Case cases[] = {
        {"every candidate", {0.5, 3.0}, false, {1.0, 0.5, 3.0}},
        {"a perfect score stops the search", {0.5, 3.0}, true, {1.0}},
        {"a scale not positive ends the candidates", {0.5, -1.0, 3.0}, false, {1.0, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int expected = 0;
        for (const double scale : c.counted)
            expected += plainSteps(scale);
        ASSERT_GT(expected, 0);
        Eigen::VectorXd inTurn, sideBySide;
        zp::ZpMixedIntegerStats inTurnStats, sideBySideStats;
        zp::ZpMixedIntegerOptions o;
        o.candidateScales = c.scales;
        const bool perfect = c.perfect;
        o.score = [perfect](const Eigen::VectorXd& y) { return perfect ? 0.0 : 1000.0 - y(0); };
        ASSERT_TRUE(zp::solveMixedInteger(p.H, p.g, p.isInteger, none, o, inTurn, &inTurnStats, "test"));
        o.scoreConcurrently = true;
        ASSERT_TRUE(zp::solveMixedInteger(p.H, p.g, p.isInteger, none, o, sideBySide, &sideBySideStats, "test"));
        EXPECT_EQ(inTurnStats.roundingSteps, expected);
        EXPECT_EQ(sideBySideStats.roundingSteps, expected);
        EXPECT_EQ(sideBySide, inTurn);
        EXPECT_EQ(inTurnStats.otherCandidates.size(), c.counted.size() - 1);
        ASSERT_EQ(sideBySideStats.otherCandidates.size(), inTurnStats.otherCandidates.size());
        for (size_t i = 0; i < inTurnStats.otherCandidates.size(); ++i)
            EXPECT_EQ(sideBySideStats.otherCandidates[i], inTurnStats.otherCandidates[i]);
    }
}

// The roundings that are only scored get their real unknowns from the integers' block of solutions
// instead of a solve of their own: the same to within rounding error. What is handed back is solved:
// the solution does not depend on whether the losing candidates are kept, and the kept ones are those a
// solve with their integers held gives.
TEST(MixedIntegerSolver, ScoredRoundingsArePlacedAsASolveWould)
{
    const Problem p = chain(300, 4);
    const Eigen::SparseMatrix<double, Eigen::RowMajor> none;
    zp::ZpMixedIntegerOptions o;
    o.candidateScales = {0.5, 3.0, 1.5};
    std::vector<Eigen::VectorXd> scored;
    o.score = [&](const Eigen::VectorXd& y) {
        scored.push_back(y);
        return 1000.0 - y(1); // a real unknown decides
    };
    Eigen::VectorXd kept, notKept;
    zp::ZpMixedIntegerStats withCandidates, without;
    ASSERT_TRUE(zp::solveMixedInteger(p.H, p.g, p.isInteger, none, o, kept, &withCandidates, "test"));
    ASSERT_EQ(scored.size(), 4u);
    const double scales[] = {1.0, 0.5, 3.0, 1.5};
    for (size_t k = 0; k < scored.size(); ++k) {
        Eigen::VectorXd solved = scored[k];
        ASSERT_TRUE(zp::solveWithIntegersFixed(p.H, scales[k] * p.g, p.isInteger, solved, "test"));
        EXPECT_LT((scored[k] - solved).norm(), 1e-9 * solved.norm()) << scales[k];
    }
    ASSERT_EQ(withCandidates.otherCandidates.size(), 3u);
    for (const Eigen::VectorXd& y : withCandidates.otherCandidates) {
        const auto at = std::find_if(std::begin(scales), std::end(scales), [&](double s) {
            Eigen::VectorXd solved = y;
            return zp::solveWithIntegersFixed(p.H, s * p.g, p.isInteger, solved, "test") && solved == y;
        });
        EXPECT_NE(at, std::end(scales)) << "a kept candidate is exactly a solve with its integers held";
    }
    o.keepOtherCandidates = false;
    ASSERT_TRUE(zp::solveMixedInteger(p.H, p.g, p.isInteger, none, o, notKept, &without, "test"));
    EXPECT_TRUE(without.otherCandidates.empty());
    EXPECT_EQ(notKept, kept);
}

// With several rescale tries the rescale is asked again after every try: from the try itself when it
// lost (its scale corrects the last), from the winner when it won, and never for a scale already tried.
TEST(MixedIntegerSolver, RescaleAskedAgainFromTheLastTry)
{
    const Problem p = chain(300, 4);
    const Eigen::SparseMatrix<double, Eigen::RowMajor> none;
    zp::ZpMixedIntegerOptions o;
    o.candidateScales = {0.9};
    // The score prefers a first integer unknown near 1.2 times the plain one.
    Eigen::VectorXd plain;
    ASSERT_TRUE(zp::solveMixedInteger(p.H, p.g, p.isInteger, none, o, plain, nullptr, "test"));
    const double wanted = 1.2 * plain(0);
    o.score = [&](const Eigen::VectorXd& y) { return std::abs(y(0) - wanted) + 1.0; };
    std::vector<double> asked;
    o.rescale = [&](double scale, const Eigen::VectorXd&) {
        asked.push_back(scale);
        // 0.5 loses, 1.2 wins, then 1.2 again (tried: the search ends).
        return asked.size() == 1 ? 0.5 : 1.2;
    };
    o.rescaleTries = 5;
    Eigen::VectorXd picked;
    ASSERT_TRUE(zp::solveMixedInteger(p.H, p.g, p.isInteger, none, o, picked, nullptr, "test"));
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0], 1.0) << "first asked with the best of the candidates";
    EXPECT_EQ(asked[1], 0.5) << "then with the try that lost";
    EXPECT_EQ(asked[2], 1.2) << "then with the try that won";
    EXPECT_LT(std::abs(picked(0) - wanted), std::abs(plain(0) - wanted));
    // One try only: asked once.
    asked.clear();
    o.rescaleTries = 1;
    ASSERT_TRUE(zp::solveMixedInteger(p.H, p.g, p.isInteger, none, o, picked, nullptr, "test"));
    EXPECT_EQ(asked.size(), 1u);
}

// A kept factor and integer energy serve only the matrix they came from: over a run of calls whose
// matrix changes in one entry, changes back and whose integer flags change, every call gives exactly
// what a call without anything kept gives (the roundings it hands back too), and the kept state is
// reused only by the calls whose matrix and flags are the kept ones in every bit. A matrix that differs
// only between integer unknowns keeps the real block's factor (and nothing else).
TEST(MixedIntegerSolver, KeptStateServesOnlyItsOwnMatrix)
{
    const Problem p = chain(300, 4);
    Problem stiffer = p;
    stiffer.H.coeffRef(150, 150) += 1e-9; // one entry, in its last bits, of an integer unknown
    Problem stifferReal = p;
    stifferReal.H.coeffRef(151, 151) += 1e-9; // the same, of a real unknown
    Problem otherFlags = p;
    otherFlags.isInteger[1] = 1;
    Problem otherTarget = p;
    otherTarget.g *= 1.25;
    const Eigen::SparseMatrix<double, Eigen::RowMajor> none;
    struct Call {
        const Problem* problem;
        bool round;
        int reusesAfter;
        int factorisedAfter; // the real block's numeric factorisations so far
    };
    const Call calls[] = {
        {&p, true, 0, 1},           {&otherTarget, true, 1, 1}, {&p, false, 2, 1},
        {&stiffer, true, 2, 1},     {&stifferReal, true, 2, 2}, {&p, true, 2, 3},
        {&otherFlags, true, 2, 4},  {&otherTarget, false, 2, 5}, {&otherTarget, true, 3, 5},
    };
    zp::ZpMixedIntegerReuse reuse;
    for (size_t k = 0; k < std::size(calls); ++k) {
        SCOPED_TRACE(k);
        const Problem& q = *calls[k].problem;
        zp::ZpMixedIntegerOptions o;
        o.round = calls[k].round;
        o.candidateScales = {0.5, 3.0};
        o.score = [](const Eigen::VectorXd& y) { return 1000.0 - y(0); };
        Eigen::VectorXd fresh, kept;
        zp::ZpMixedIntegerStats freshStats, keptStats;
        ASSERT_TRUE(zp::solveMixedInteger(q.H, q.g, q.isInteger, none, o, fresh, &freshStats, "test"));
        o.reuse = &reuse;
        ASSERT_TRUE(zp::solveMixedInteger(q.H, q.g, q.isInteger, none, o, kept, &keptStats, "test"));
        EXPECT_EQ(reuse.reuses(), calls[k].reusesAfter);
        EXPECT_EQ(reuse.factorisation().factorisations(), calls[k].factorisedAfter);
        EXPECT_EQ(kept, fresh);
        ASSERT_EQ(keptStats.otherCandidates.size(), freshStats.otherCandidates.size());
        for (size_t i = 0; i < freshStats.otherCandidates.size(); ++i)
            EXPECT_EQ(keptStats.otherCandidates[i], freshStats.otherCandidates[i]);
    }
    // Released: nothing kept to reuse.
    reuse.release();
    zp::ZpMixedIntegerOptions o;
    o.reuse = &reuse;
    Eigen::VectorXd y;
    ASSERT_TRUE(zp::solveMixedInteger(p.H, p.g, p.isInteger, none, o, y, nullptr, "test"));
    EXPECT_EQ(reuse.reuses(), 3);
}

} // namespace
