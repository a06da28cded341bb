// The sparse Cholesky, simplicial and supernodal, real and complex: solves to the system's accuracy,
// refuses matrices that are not positive definite, orders a pattern once, gives the same answers
// whether its solves run one after the other or side by side, and its CHOLMOD factors solve a field
// system as Eigen's does.
#include "sparse/SparseCholesky.h"

#include <Eigen/SparseCholesky>
#include <gtest/gtest.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

namespace {

using zp::ZpSparseCholesky;
using Method = ZpSparseCholesky::Method;

// Calls edge(a, b) once for each pair of neighbouring cells of a side x side grid, row by row.
template <class Edge>
void forEachGridEdge(int side, Edge&& edge)
{
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            if (x + 1 < side)
                edge(y * side + x, y * side + x + 1);
            if (y + 1 < side)
                edge(y * side + x, (y + 1) * side + x);
        }
}

// A grid Laplacian with a pull to 0 of `pull` on the diagonal and edge weights from `seed`: the
// pattern of a parametrisation's energy (both triangles stored), large enough at 120 x 120 for the
// supernodal factor to work on blocks of columns.
Eigen::SparseMatrix<double> gridEnergy(int side, double pull, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> weight(0.5, 2.0);
    const int n = side * side;
    std::vector<Eigen::Triplet<double>> t;
    Eigen::VectorXd diagonal = Eigen::VectorXd::Constant(n, pull);
    const auto edge = [&](int a, int b) {
        const double w = weight(rng);
        t.emplace_back(a, b, -w);
        t.emplace_back(b, a, -w);
        diagonal(a) += w;
        diagonal(b) += w;
    };
    forEachGridEdge(side, edge);
    for (int i = 0; i < n; ++i)
        t.emplace_back(i, i, diagonal(i));
    Eigen::SparseMatrix<double> A(n, n);
    A.setFromTriplets(t.begin(), t.end());
    return A;
}

Eigen::MatrixXd randomColumns(Eigen::Index rows, Eigen::Index cols, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    Eigen::MatrixXd B(rows, cols);
    for (Eigen::Index i = 0; i < B.size(); ++i)
        B.data()[i] = value(rng);
    return B;
}

// Every method, for the real and the complex factorisations alike.
template <class M>
struct MethodCaseOf {
    const char* name;
    M method;
};
template <class M>
const MethodCaseOf<M> kMethodsOf[] = {
    {"simplicial", M::Simplicial}, {"supernodal", M::Supernodal}, {"cholmod simplicial", M::CholmodSimplicial}};
using MethodCase = MethodCaseOf<Method>;
const auto& kMethods = kMethodsOf<Method>;

TEST(SparseCholesky, SolvesToTheSystemsAccuracy)
{
    const Eigen::SparseMatrix<double> A = gridEnergy(120, 1e-3, 1);
    const Eigen::MatrixXd B = randomColumns(A.rows(), 5, 2);
    for (const MethodCase& c : kMethods) {
        SCOPED_TRACE(c.name);
        ZpSparseCholesky llt(c.method);
        ASSERT_TRUE(llt.compute(A));
        const Eigen::MatrixXd X = llt.solve(B);
        ASSERT_EQ(X.rows(), B.rows());
        ASSERT_EQ(X.cols(), B.cols());
        // Backward stable: the residual is a small multiple of the rounding error of A x.
        EXPECT_LT((A * X - B).norm(), 1e-10 * (A.norm() * X.norm() + B.norm()));
        // One column alone, as a vector, is the same solution.
        const Eigen::VectorXd x = llt.solve(B.col(3));
        EXPECT_LT((x - X.col(3)).norm(), 1e-10 * X.col(3).norm());
    }
}

TEST(SparseCholesky, RefusesWhatIsNotPositiveDefinite)
{
    Eigen::SparseMatrix<double> indefinite = gridEnergy(30, 1e-3, 3);
    indefinite.coeffRef(17, 17) = -1.0;
    for (const MethodCase& c : kMethods) {
        SCOPED_TRACE(c.name);
        ZpSparseCholesky llt(c.method);
        EXPECT_FALSE(llt.compute(indefinite));
        EXPECT_FALSE(llt.solve(Eigen::VectorXd::Ones(indefinite.rows())).allFinite()) << "a failed factor gives no numbers";
        // The same factorisation recovers on a matrix that is positive definite.
        EXPECT_TRUE(llt.compute(gridEnergy(30, 1e-3, 3)));
        EXPECT_TRUE(llt.solve(Eigen::VectorXd::Ones(indefinite.rows())).allFinite());
        EXPECT_FALSE(llt.compute(Eigen::SparseMatrix<double>(3, 4)));
    }
}

TEST(SparseCholesky, OrdersAPatternOnceAndRefactorsItsValues)
{
    const Eigen::SparseMatrix<double> first = gridEnergy(60, 1e-3, 4);
    const Eigen::SparseMatrix<double> reweighted = gridEnergy(60, 1e-2, 5); // same pattern, other values
    const Eigen::SparseMatrix<double> other = gridEnergy(61, 1e-3, 4);
    const Eigen::VectorXd b = randomColumns(first.rows(), 1, 6).col(0);
    for (const MethodCase& c : kMethods) {
        SCOPED_TRACE(c.name);
        ZpSparseCholesky llt(c.method);
        ASSERT_TRUE(llt.compute(first));
        ASSERT_TRUE(llt.compute(reweighted));
        EXPECT_EQ(llt.analyses(), 1);
        // The refactored values are the new matrix's, not the first one's.
        const Eigen::VectorXd x = llt.solve(b);
        EXPECT_LT((reweighted * x - b).norm(), 1e-10 * b.norm() * 100.0);
        ZpSparseCholesky fresh(c.method);
        ASSERT_TRUE(fresh.compute(reweighted));
        EXPECT_LT((fresh.solve(b) - x).norm(), 1e-12 * x.norm());
        ASSERT_TRUE(llt.compute(other));
        EXPECT_EQ(llt.analyses(), 2);
        llt.release();
        EXPECT_FALSE(llt.solve(b).allFinite()) << "a released factor solves nothing";
        ASSERT_TRUE(llt.compute(first));
        EXPECT_EQ(llt.analyses(), 3);
    }
}

// A matrix that is the last one factorised, in every bit, keeps the factor in hand; any other (other
// values, or the same after another), a released factor or a failed one is factorised anew.
TEST(SparseCholesky, TheMatrixFactorisedLastKeepsItsFactor)
{
    const Eigen::SparseMatrix<double> first = gridEnergy(60, 1e-3, 4);
    const Eigen::SparseMatrix<double> reweighted = gridEnergy(60, 1e-2, 5);
    Eigen::SparseMatrix<double> indefinite = first;
    indefinite.coeffRef(17, 17) = -1.0;
    const Eigen::MatrixXd B = randomColumns(first.rows(), 2, 6);
    for (const MethodCase& c : kMethods) {
        SCOPED_TRACE(c.name);
        ZpSparseCholesky llt(c.method), fresh(c.method);
        ASSERT_TRUE(llt.compute(first));
        const Eigen::MatrixXd X = llt.solve(B);
        const Eigen::SparseMatrix<double> copy = first;
        ASSERT_TRUE(llt.compute(copy));
        EXPECT_EQ(llt.factorisations(), 1);
        EXPECT_EQ(llt.solve(B), X);
        Eigen::SparseMatrix<double> nudged = first;
        nudged.coeffRef(3, 3) = std::nextafter(nudged.coeff(3, 3), 10.0);
        ASSERT_TRUE(llt.compute(nudged));
        EXPECT_EQ(llt.factorisations(), 2) << "one bit off is another matrix";
        ASSERT_TRUE(llt.compute(reweighted));
        ASSERT_TRUE(fresh.compute(reweighted));
        EXPECT_EQ(llt.solve(B), fresh.solve(B)) << "the factor is the new matrix's";
        ASSERT_TRUE(llt.compute(first));
        EXPECT_EQ(llt.factorisations(), 4);
        EXPECT_FALSE(llt.compute(indefinite));
        EXPECT_FALSE(llt.compute(indefinite)) << "a failed factorisation is not kept";
        EXPECT_EQ(llt.factorisations(), 6);
        ASSERT_TRUE(llt.compute(first));
        llt.release();
        ASSERT_TRUE(llt.compute(first));
        EXPECT_EQ(llt.factorisations(), 8);
        EXPECT_EQ(llt.solve(B), X);
    }
}

// A simplicial factor that takes another's ordering factorises a matrix of that pattern without an
// ordering of its own, to the very bits of a factor that ordered it itself; a matrix of another pattern
// is ordered anew. Other methods, and a factor with nothing to share, leave the ordering to compute.
TEST(SparseCholesky, SharedOrderingGivesTheFactorItsOwnWould)
{
    const Eigen::SparseMatrix<double> first = gridEnergy(60, 1e-3, 4);
    const Eigen::SparseMatrix<double> reweighted = gridEnergy(60, 1e-2, 5);
    const Eigen::SparseMatrix<double> other = gridEnergy(61, 1e-3, 4);
    const Eigen::MatrixXd B = randomColumns(first.rows(), 2, 6);
    for (const MethodCase& c : kMethods) {
        SCOPED_TRACE(c.name);
        const int ownOrderings = c.method == Method::Simplicial ? 0 : 1;
        ZpSparseCholesky source(c.method), shared(c.method), fresh(c.method), empty(c.method);
        shared.shareOrdering(empty);
        ASSERT_TRUE(source.compute(first));
        shared.shareOrdering(source);
        ASSERT_TRUE(shared.compute(reweighted));
        EXPECT_EQ(shared.analyses(), ownOrderings);
        ASSERT_TRUE(fresh.compute(reweighted));
        EXPECT_EQ(shared.solve(B), fresh.solve(B));
        ASSERT_TRUE(shared.compute(other));
        EXPECT_EQ(shared.analyses(), ownOrderings + 1);
        const Eigen::VectorXd b = randomColumns(other.rows(), 1, 7).col(0);
        EXPECT_LT((other * shared.solve(b) - b).norm(), 1e-8 * b.norm());
    }
}

// The simplicial factor shares its rows out over the threads and solves several right-hand sides
// together, yet gives Eigen's own LDL' results in every bit: the maps the parametrisation rounds
// depend on the last bits. Right-hand sides as the parametrisation solves them: columns that are zero
// but for a few entries (whose leading zeros skip columns of the factor), a column of zeros, full ones,
// in blocks that do not divide evenly; a single column goes through Eigen's own solve.
TEST(SparseCholesky, SimplicialFactorAndSolvesAreEigensInEveryBit)
{
    struct Case {
        const char* name;
        int side;
        int columns;
    };
    const Case cases[] = {{"shared out", 120, 13}, {"small, factorised in one pass", 30, 3}, {"one column", 120, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Eigen::SparseMatrix<double> A = gridEnergy(c.side, 1e-3, 11);
        Eigen::MatrixXd B = randomColumns(A.rows(), c.columns, 12);
        for (int j = 0; j + 1 < c.columns; ++j)
            for (Eigen::Index i = 0; i < B.rows(); ++i)
                if ((i + 7 * j) % 97 != 0)
                    B(i, j) = 0.0;
        if (c.columns > 2)
            B.col(1).setZero();
        Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> eigen(A);
        ASSERT_EQ(eigen.info(), Eigen::Success);
        const Eigen::MatrixXd expected = eigen.solve(B);
        ZpSparseCholesky llt(Method::Simplicial);
        ASSERT_TRUE(llt.compute(A));
        const Eigen::MatrixXd X = llt.solve(B);
        ASSERT_EQ(X.rows(), expected.rows());
        ASSERT_EQ(X.cols(), expected.cols());
        EXPECT_EQ(std::memcmp(X.data(), expected.data(), sizeof(double) * size_t(X.size())), 0);
        // Refactorised with other values on the ordering it keeps.
        const Eigen::SparseMatrix<double> reweighted = gridEnergy(c.side, 1e-2, 13);
        eigen.compute(reweighted);
        ASSERT_TRUE(llt.compute(reweighted));
        const Eigen::MatrixXd again = llt.solve(B), expectedAgain = eigen.solve(B);
        EXPECT_EQ(std::memcmp(again.data(), expectedAgain.data(), sizeof(double) * size_t(again.size())), 0);
    }
}

// The dense kernels under the supernodal factor keep buffers of their own: solves (and factorisations)
// running side by side on the program's threads must not mix them up.
TEST(SparseCholesky, SolvesSideBySideGiveTheAnswersOfSolvesInTurn)
{
    const Eigen::SparseMatrix<double> A = gridEnergy(120, 1e-3, 7);
    const Eigen::MatrixXd B = randomColumns(A.rows(), 64, 8);
    for (const MethodCase& c : kMethods) {
        SCOPED_TRACE(c.name);
        ZpSparseCholesky llt(c.method);
        ASSERT_TRUE(llt.compute(A));
        constexpr int kWidth = 4;
        const int blocks = int(B.cols()) / kWidth;
        Eigen::MatrixXd inTurn(B.rows(), B.cols()), sideBySide(B.rows(), B.cols());
        for (int k = 0; k < blocks; ++k)
            inTurn.middleCols(k * kWidth, kWidth) = llt.solve(B.middleCols(k * kWidth, kWidth));
        // Each task also factorises a matrix of its own, as the parallel local solves do.
        std::vector<char> ownFactorised(size_t(blocks), 0);
        tbb::parallel_for(tbb::blocked_range<int>(0, blocks, 1), [&](const tbb::blocked_range<int>& r) {
            for (int k = r.begin(); k != r.end(); ++k) {
                ZpSparseCholesky own(c.method);
                ownFactorised[size_t(k)] = own.compute(gridEnergy(40, 1e-3, uint32_t(100 + k))) ? 1 : 0;
                sideBySide.middleCols(k * kWidth, kWidth) = llt.solve(B.middleCols(k * kWidth, kWidth));
            }
        });
        EXPECT_EQ(std::count(ownFactorised.begin(), ownFactorised.end(), 1), blocks);
        EXPECT_EQ((sideBySide - inTurn).cwiseAbs().maxCoeff(), 0.0);
    }
}

// The energy of a 4-direction field on the faces of a side x side grid: sum over the edges of
// |u_g - exp(4 i kappa) u_f|^2 with a random transport kappa per edge, plus `pull` on the diagonal (as
// the faces next to held ones get). Hermitian; its eigenvalues lie in [pull, pull + 8] (at most four
// edges per face), so with pull > 0 it is positive definite with condition number at most (pull + 8) / pull.
Eigen::SparseMatrix<std::complex<double>> fieldEnergy(int side, double pull, uint32_t seed)
{
    using Complex = std::complex<double>;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> kappa(-0.3, 0.3);
    const int n = side * side;
    std::vector<Eigen::Triplet<Complex>> t;
    const auto edge = [&](int f, int g) {
        const Complex r = std::polar(1.0, 4.0 * kappa(rng));
        t.emplace_back(f, f, 1.0);
        t.emplace_back(g, g, 1.0);
        t.emplace_back(g, f, -r);
        t.emplace_back(f, g, -std::conj(r));
    };
    forEachGridEdge(side, edge);
    for (int i = 0; i < n; ++i)
        t.emplace_back(i, i, pull);
    Eigen::SparseMatrix<Complex> H(n, n);
    H.setFromTriplets(t.begin(), t.end());
    return H;
}

Eigen::MatrixXcd randomComplexColumns(Eigen::Index rows, Eigen::Index cols, uint32_t seed)
{
    return randomColumns(rows, cols, seed).cast<std::complex<double>>() +
           std::complex<double>(0.0, 1.0) * randomColumns(rows, cols, seed + 1).cast<std::complex<double>>();
}

using ComplexMethod = zp::ZpComplexSparseCholesky::Method;
using ComplexMethodCase = MethodCaseOf<ComplexMethod>;
const auto& kComplexMethods = kMethodsOf<ComplexMethod>;

// The field solves moved from Eigen's factor to CHOLMOD's: the same system gives the same field up to
// rounding. pull = 1e-3 bounds the condition number by 8001; two backward stable solutions (residual
// about 1e-16 relative) then differ by at most about 8001 x 1e-16 ~ 1e-12 relative, which 1e-10 bounds
// with room. The bound is not loose enough to pass a solve of another system: one transport of the
// grid turned by 1e-6 moves the solution by more.
TEST(SparseCholesky, ComplexFactorsSolveAFieldSystemAsEigensSimplicialDoes)
{
    const Eigen::SparseMatrix<std::complex<double>> H = fieldEnergy(120, 1e-3, 11);
    const Eigen::MatrixXcd B = randomComplexColumns(H.rows(), 3, 12);
    zp::ZpComplexSparseCholesky reference(ComplexMethod::Simplicial);
    ASSERT_TRUE(reference.compute(H));
    const Eigen::MatrixXcd expected = reference.solve(B);
    constexpr double kTolerance = 1e-10;
    for (const ComplexMethodCase& c : kComplexMethods) {
        SCOPED_TRACE(c.name);
        zp::ZpComplexSparseCholesky llt(c.method);
        ASSERT_TRUE(llt.compute(H));
        const Eigen::MatrixXcd X = llt.solve(B);
        ASSERT_EQ(X.rows(), B.rows());
        ASSERT_EQ(X.cols(), B.cols());
        EXPECT_LT((H * X - B).norm(), 1e-12 * (H.norm() * X.norm() + B.norm()));
        EXPECT_LT((X - expected).norm(), kTolerance * expected.norm());
    }
    Eigen::SparseMatrix<std::complex<double>> turned = H;
    const std::complex<double> turn = std::polar(1.0, 1e-6);
    turned.coeffRef(1, 0) *= turn;
    turned.coeffRef(0, 1) *= std::conj(turn);
    zp::ZpComplexSparseCholesky other(ComplexMethod::CholmodSimplicial);
    ASSERT_TRUE(other.compute(turned));
    EXPECT_GT((other.solve(B) - expected).norm(), kTolerance * expected.norm());
}

TEST(SparseCholesky, ComplexFactorsRefuseWhatIsNotPositiveDefinite)
{
    // One negative diagonal entry (indefinite), and a pull below -8 (every eigenvalue negative).
    Eigen::SparseMatrix<std::complex<double>> indefinite = fieldEnergy(40, 1e-3, 13);
    indefinite.coeffRef(17, 17) = -1.0;
    for (const ComplexMethodCase& c : kComplexMethods) {
        SCOPED_TRACE(c.name);
        zp::ZpComplexSparseCholesky llt(c.method);
        EXPECT_FALSE(llt.compute(indefinite));
        EXPECT_FALSE(llt.solve(Eigen::VectorXcd::Ones(indefinite.rows())).allFinite()) << "a failed factor gives no numbers";
        EXPECT_FALSE(llt.compute(fieldEnergy(40, -9.0, 13)));
        // The same factorisation recovers on a matrix that is positive definite.
        ASSERT_TRUE(llt.compute(fieldEnergy(40, 1e-3, 13)));
        EXPECT_TRUE(llt.solve(Eigen::VectorXcd::Ones(indefinite.rows())).allFinite());
    }
}

} // namespace
