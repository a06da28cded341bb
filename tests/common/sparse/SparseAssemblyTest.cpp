// The energy assembly kernels: triplet sums and C' K C give Eigen's setFromTriplets and sparse
// products in every bit, over the patterns of a parametrisation's energy (per-triangle blocks that
// overlap along shared vertices; constraint rows of one, two or three terms).
#include "sparse/SparseAssembly.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Per triangle of a side x side grid of squares (two triangles each), the 3 x 3 block of every
// component over its corners, weights random: entries shared by up to six triangles.
std::vector<Eigen::Triplet<double>> triangleBlocks(int side, uint32_t seed, Eigen::Index& unknowns)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    const int corners = side + 1;
    unknowns = 2 * corners * corners;
    std::vector<Eigen::Triplet<double>> t;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int a = y * corners + x, b = a + 1, c = a + corners, d = c + 1;
            for (const std::array<int, 3> tri : {std::array<int, 3>{a, b, d}, std::array<int, 3>{a, d, c}}) {
                const double w = 0.1 + value(rng) * value(rng);
                for (int comp = 0; comp < 2; ++comp)
                    for (int i = 0; i < 3; ++i)
                        for (int j = 0; j < 3; ++j)
                            t.emplace_back(2 * tri[i] + comp, 2 * tri[j] + comp, w * value(rng));
            }
        }
    return t;
}

// Rows of one to three terms over `cols` free unknowns: a copy of one, a turned copy, a copy plus an
// integer offset; integer and fractional coefficients.
Eigen::SparseMatrix<double> constraintMap(Eigen::Index rows, Eigen::Index cols, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<Eigen::Index> column(0, cols - 1);
    std::uniform_int_distribution<int> terms(1, 3);
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    std::vector<Eigen::Triplet<double>> t;
    for (Eigen::Index r = 0; r < rows; ++r) {
        const int n = terms(rng);
        for (int k = 0; k < n; ++k)
            t.emplace_back(r, column(rng), k == 0 ? 1.0 : k == 1 ? -1.0 : value(rng));
    }
    Eigen::SparseMatrix<double> C(rows, cols);
    C.setFromTriplets(t.begin(), t.end());
    return C;
}

template <class M>
bool sameInEveryBit(const M& a, const M& b)
{
    return a.rows() == b.rows() && a.cols() == b.cols() && a.nonZeros() == b.nonZeros() && a.isCompressed() &&
           std::equal(a.outerIndexPtr(), a.outerIndexPtr() + a.outerSize() + 1, b.outerIndexPtr()) &&
           std::equal(a.innerIndexPtr(), a.innerIndexPtr() + a.nonZeros(), b.innerIndexPtr()) &&
           std::memcmp(a.valuePtr(), b.valuePtr(), sizeof(double) * size_t(a.nonZeros())) == 0;
}

TEST(SparseAssembly, TripletSumsAndCongruenceAreEigensInEveryBit)
{
    struct Case {
        const char* name;
        int side;
        double freeShare; // free unknowns per unknown of K
    };
    const Case cases[] = {{"tiny", 1, 0.9}, {"many rows per chunk", 40, 0.8}, {"few free unknowns", 25, 0.3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Eigen::Index n = 0;
        std::vector<Eigen::Triplet<double>> t = triangleBlocks(c.side, 3, n);
        zp::ZpTripletSum sum;
        sum.setPattern(t, n, n);
        // The values change between calls, the positions do not.
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> scale(0.5, 2.0);
        for (Eigen::Triplet<double>& e : t)
            e = Eigen::Triplet<double>(e.row(), e.col(), e.value() * scale(rng));
        Eigen::SparseMatrix<double> expectedK(n, n), K;
        expectedK.setFromTriplets(t.begin(), t.end());
        Eigen::SparseMatrix<double, Eigen::RowMajor> Kr;
        sum.sum(t, K);
        sum.sum(t, Kr);
        EXPECT_TRUE(sameInEveryBit(K, expectedK));
        EXPECT_TRUE(sameInEveryBit(Kr, Eigen::SparseMatrix<double, Eigen::RowMajor>(expectedK)));
        // A pattern kept by rows alone sums by rows as the full one does.
        zp::ZpTripletSum rowsOnly;
        rowsOnly.setPattern(t, n, n, false);
        Eigen::SparseMatrix<double, Eigen::RowMajor> KrOnly;
        rowsOnly.sum(t, KrOnly);
        EXPECT_TRUE(sameInEveryBit(KrOnly, Kr));
        const Eigen::SparseMatrix<double> C = constraintMap(n, std::max<Eigen::Index>(1, Eigen::Index(c.freeShare * double(n))), 7);
        const Eigen::SparseMatrix<double, Eigen::RowMajor> Cr = C;
        const Eigen::SparseMatrix<double> expectedH = C.transpose() * expectedK * C;
        EXPECT_TRUE(sameInEveryBit(zp::congruence(C, Cr, Kr), expectedH));
    }
}

} // namespace
