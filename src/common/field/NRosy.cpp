// N-RoSy design: with u_f = exp(i N theta_f) per face, an N-direction field is smooth where
// u_g = exp(i N kappa) u_f across every edge (kappa the transport from f to g). Minimising
// sum |u_g - exp(i N kappa) u_f|^2 with the constrained u fixed is a Hermitian positive definite
// linear system in the free faces.
#include "field/NRosy.h"

#include "field/FaceFrames.h"
#include "log/KernelLog.h"

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

#include <complex>
#include <string>
#include <vector>

namespace zp {

bool nrosy(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::VectorXi& b,
           const Eigen::MatrixXd& bc, int N, Eigen::MatrixXd& R, Eigen::VectorXd& S)
{
    using Complex = std::complex<double>;
    if (N < 1) {
        kernelLog("Error: nrosy: the number of directions must be at least 1");
        return false;
    }
    if (bc.rows() != b.size() || (b.size() > 0 && bc.cols() != 3)) {
        kernelLog("Error: nrosy: constraints need one direction row (x, y, z) per constrained face");
        return false;
    }
    ZpFaceFrames fr;
    if (!buildFaceFrames(V, F, fr, "nrosy"))
        return false;
    const Eigen::Index nF = F.rows();

    // Constrained faces (a later entry for the same face wins) and their angles.
    std::vector<char> fixed(static_cast<size_t>(nF), 0);
    Eigen::VectorXd theta = Eigen::VectorXd::Zero(nF);
    int ignored = 0;
    for (Eigen::Index i = 0; i < b.size(); ++i) {
        if (b(i) < 0 || b(i) >= nF) {
            kernelLog("Error: nrosy: constrained face " + std::to_string(b(i)) + " is outside the mesh");
            return false;
        }
        const Eigen::RowVector3d d = bc.row(i);
        const double x = d.dot(fr.B1.row(b(i))), y = d.dot(fr.B2.row(b(i)));
        if (!std::isfinite(x) || !std::isfinite(y) || (x == 0.0 && y == 0.0)) {
            ++ignored;
            continue;
        }
        fixed[b(i)] = 1;
        theta(b(i)) = std::atan2(y, x);
    }
    if (ignored > 0)
        kernelLog("Warning: nrosy: " + std::to_string(ignored) +
                  " constraint directions have no part in their face's plane and were ignored");

    std::vector<int> freeIndex;
    const int freeCount = anchorPartsAndNumberFree(fr, fixed, [&](int f) { theta(f) = 0.0; }, freeIndex);

    if (freeCount > 0) {
        Eigen::VectorXcd fixedValues(nF);
        for (Eigen::Index f = 0; f < nF; ++f)
            fixedValues(f) = fixed[f] ? std::polar(1.0, N * theta(f)) : Complex(0.0);
        std::vector<Eigen::Triplet<Complex>> triplets;
        triplets.reserve(static_cast<size_t>(freeCount) * 4);
        Eigen::VectorXcd rhs = Eigen::VectorXcd::Zero(freeCount);
        addTransportTerms(fr, freeIndex, N, fixedValues, triplets, rhs);
        Eigen::SparseMatrix<Complex> H(freeCount, freeCount);
        H.setFromTriplets(triplets.begin(), triplets.end());
        Eigen::SimplicialLDLT<Eigen::SparseMatrix<Complex>> solver(H);
        Eigen::VectorXcd u;
        if (solver.info() == Eigen::Success)
            u = solver.solve(rhs);
        if (solver.info() != Eigen::Success || !u.allFinite()) {
            kernelLog("Error: nrosy: the field system could not be solved");
            return false;
        }
        for (Eigen::Index f = 0; f < nF; ++f)
            if (freeIndex[f] >= 0)
                theta(f) = std::abs(u(freeIndex[f])) > 0.0 ? std::arg(u(freeIndex[f])) / N : 0.0;
    }

    R.resize(nF, 3);
    for (Eigen::Index f = 0; f < nF; ++f)
        R.row(f) = fr.vectorAt(static_cast<int>(f), theta(f));
    S = fieldIndices(fr, F, theta, N);
    return true;
}

} // namespace zp
