// Polyvector fields: N lines per face as the roots of a monic polynomial in w = z^2, z the complex
// coordinate in the face basis. Turning the face by kappa multiplies the roots w by exp(2i kappa) and
// the coefficient of w^k by exp(2i (N - k) kappa), so each coefficient is a smooth field of its own
// and is designed like an N-RoSy field.
#include "field/PolyVector.h"

#include "field/FaceFrames.h"
#include "geometry/MeshChecks.h"
#include "geometry/MeshMeasures.h"
#include "log/KernelLog.h"
#include "sparse/SparseCholesky.h"

#include <Eigen/Eigenvalues>
#include <Eigen/SparseCore>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <complex>
#include <string>
#include <vector>

namespace zp {

namespace {
using Complex = std::complex<double>;

// Coefficients c_0 .. c_{N-1} of prod (w - roots_i) (monic, leading coefficient left out).
Eigen::VectorXcd polynomialFromRoots(const Eigen::VectorXcd& roots)
{
    const Eigen::Index n = roots.size();
    Eigen::VectorXcd c = Eigen::VectorXcd::Zero(n + 1);
    c(0) = 1.0; // running product, c(j) the coefficient of w^j
    for (Eigen::Index i = 0; i < n; ++i) {
        for (Eigen::Index j = i + 1; j > 0; --j)
            c(j) = c(j - 1) - roots(i) * c(j);
        c(0) = -roots(i) * c(0);
    }
    return c.head(n);
}

Eigen::VectorXcd rootsOf(const Eigen::VectorXcd& c)
{
    const Eigen::Index n = c.size();
    Eigen::VectorXcd roots(n);
    if (n == 1) {
        roots(0) = -c(0);
    } else if (n == 2) {
        const Complex s = std::sqrt(c(1) * c(1) - 4.0 * c(0));
        roots(0) = (-c(1) + s) / 2.0;
        roots(1) = (-c(1) - s) / 2.0;
    } else {
        Eigen::MatrixXcd companion = Eigen::MatrixXcd::Zero(n, n);
        companion.bottomRows(n - 1).leftCols(n - 1).setIdentity();
        companion.col(n - 1) = -c;
        roots = Eigen::ComplexEigenSolver<Eigen::MatrixXcd>(companion, false).eigenvalues();
    }
    return roots;
}
} // namespace

bool nPolyVector(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::VectorXi& b,
                 const Eigen::MatrixXd& bc, Eigen::MatrixXd& output)
{
    if (bc.cols() < 3 || bc.cols() % 3 != 0 || bc.rows() != b.size() || !bc.allFinite()) {
        kernelLog("Error: nPolyVector: constraints need one row of 3N finite numbers per constrained face");
        return false;
    }
    const int N = static_cast<int>(bc.cols() / 3);
    ZpFaceFrames fr;
    if (!buildFaceFrames(V, F, fr, "nPolyVector"))
        return false;
    const Eigen::Index nF = F.rows();

    // Coefficients of the constrained faces (later entries win).
    std::vector<char> fixed(static_cast<size_t>(nF), 0);
    Eigen::MatrixXcd coeff = Eigen::MatrixXcd::Zero(nF, N);
    for (Eigen::Index i = 0; i < b.size(); ++i) {
        if (b(i) < 0 || b(i) >= nF) {
            kernelLog("Error: nPolyVector: constrained face " + std::to_string(b(i)) + " is outside the mesh");
            return false;
        }
        Eigen::VectorXcd roots(N);
        for (int j = 0; j < N; ++j) {
            const Eigen::RowVector3d u = bc.block(i, 3 * j, 1, 3);
            const Complex z(u.dot(fr.B1.row(b(i))), u.dot(fr.B2.row(b(i))));
            roots(j) = z * z;
        }
        coeff.row(b(i)) = polynomialFromRoots(roots).transpose();
        fixed[b(i)] = 1;
    }
    std::vector<int> freeIndex;
    const int freeCount = anchorPartsAndNumberFree(fr, fixed,
                                                   [&](int f) {
                                                       // w^N - 1: N lines evenly spread from the first axis.
                                                       coeff.row(f).setZero();
                                                       coeff(f, 0) = -1.0;
                                                   },
                                                   freeIndex);

    if (freeCount > 0) {
        // The coefficients' systems share one pattern: the ordering is made once.
        ZpComplexSparseCholesky solver(ZpComplexSparseCholesky::Method::CholmodSimplicial);
        std::vector<Eigen::Triplet<Complex>> triplets;
        triplets.reserve(static_cast<size_t>(freeCount) * 4);
        for (int k = 0; k < N; ++k) {
            const double power = 2.0 * (N - k);
            triplets.clear();
            Eigen::VectorXcd rhs = Eigen::VectorXcd::Zero(freeCount);
            addTransportTerms(fr, freeIndex, power, coeff.col(k), triplets, rhs);
            Eigen::SparseMatrix<Complex> H(freeCount, freeCount);
            H.setFromTriplets(triplets.begin(), triplets.end());
            const bool factored = solver.compute(H);
            Eigen::VectorXcd x;
            if (factored)
                x = solver.solve(rhs);
            if (!factored || !x.allFinite()) {
                kernelLog("Error: nPolyVector: the field system could not be solved");
                return false;
            }
            for (Eigen::Index f = 0; f < nF; ++f)
                if (freeIndex[f] >= 0)
                    coeff(f, k) = x(freeIndex[f]);
        }
    }

    output.resize(nF, 3 * N);
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, nF, 1024), [&](const auto& r) {
        for (Eigen::Index f = r.begin(); f != r.end(); ++f) {
            const Eigen::VectorXcd roots = rootsOf(coeff.row(f).transpose());
            for (int j = 0; j < N; ++j) {
                const Complex z = std::sqrt(roots(j));
                output.block(f, 3 * j, 1, 3) = z.real() * fr.B1.row(f) + z.imag() * fr.B2.row(f);
            }
        }
    });
    return true;
}

bool frameToCrossField(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXd& FF1,
                       const Eigen::MatrixXd& FF2, Eigen::MatrixXd& X)
{
    if (!checkMesh(V, F, "frameToCrossField"))
        return false;
    if (FF1.rows() != F.rows() || FF2.rows() != F.rows() || FF1.cols() != 3 || FF2.cols() != 3) {
        kernelLog("Error: frameToCrossField: the frame field needs one row (x, y, z) per face for both directions");
        return false;
    }
    Eigen::MatrixXd B1, B2, B3;
    localBasis(V, F, B1, B2, B3);
    X.resize(F.rows(), 3);
    constexpr double halfPi = 1.57079632679489661923;
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, F.rows(), 1024), [&](const auto& r) {
        for (Eigen::Index f = r.begin(); f != r.end(); ++f) {
            const Complex z1(FF1.row(f).dot(B1.row(f)), FF1.row(f).dot(B2.row(f)));
            const Complex z2(FF2.row(f).dot(B1.row(f)), FF2.row(f).dot(B2.row(f)));
            Complex sum(0.0, 0.0);
            double theta1 = 0.0;
            if (std::abs(z1) > 0.0) {
                theta1 = std::arg(z1);
                sum += std::polar(1.0, 4.0 * theta1);
            }
            if (std::abs(z2) > 0.0) {
                if (std::abs(z1) == 0.0)
                    theta1 = std::arg(z2) - halfPi;
                sum += std::polar(1.0, 4.0 * std::arg(z2)); // (theta2 - pi/2) in the 4th power
            }
            if (std::abs(z1) == 0.0 && std::abs(z2) == 0.0) {
                X.row(f).setZero();
                continue;
            }
            // A frame exactly half-way between two crosses has no preferred one: keep FF1.
            double theta = std::abs(sum) > 1e-12 ? std::arg(sum) / 4.0 : theta1;
            theta += halfPi * std::round((theta1 - theta) / halfPi);
            X.row(f) = std::cos(theta) * B1.row(f) + std::sin(theta) * B2.row(f);
        }
    });
    return true;
}

} // namespace zp
