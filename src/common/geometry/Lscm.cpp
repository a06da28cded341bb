// Least-squares conformal map: per triangle, the complex residual sum_j W_j (u_j + i v_j) with
// W_j = (z_{j+2} - z_{j+1}) / sqrt(2A) in the triangle's own planar coordinates z vanishes exactly for
// a similarity; the sum of squared residuals is minimised with the pinned vertices fixed.
#include "geometry/Lscm.h"

#include "geometry/MeshChecks.h"
#include "log/KernelLog.h"

#include <Eigen/Geometry>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <string>
#include <vector>

namespace zp {

bool lscm(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::VectorXi& b,
          const Eigen::MatrixXd& bc, Eigen::MatrixXd& UV)
{
    if (!checkNonDegenerateTriangles(V, F, "lscm"))
        return false;
    const Eigen::Index nV = V.rows();
    if (bc.rows() != b.size() || (b.size() > 0 && bc.cols() != 2) || !bc.allFinite()) {
        kernelLog("Error: lscm: pinned positions must be one finite (u, v) row per pinned vertex");
        return false;
    }
    std::vector<int> pinnedAt(static_cast<size_t>(nV), -1);
    for (Eigen::Index i = 0; i < b.size(); ++i) {
        if (b(i) < 0 || b(i) >= nV) {
            kernelLog("Error: lscm: pinned vertex " + std::to_string(b(i)) + " is outside the mesh");
            return false;
        }
        pinnedAt[b(i)] = static_cast<int>(i);
    }
    // Unknowns: u and v of every free vertex that a triangle uses; the others stay at (0, 0).
    std::vector<char> used(static_cast<size_t>(nV), 0);
    for (Eigen::Index i = 0; i < F.size(); ++i)
        used[F.data()[i]] = 1;
    std::vector<int> freeIndex(static_cast<size_t>(nV), -1);
    int freeCount = 0;
    for (Eigen::Index v = 0; v < nV; ++v)
        if (pinnedAt[v] < 0 && used[v])
            freeIndex[v] = freeCount++;

    // Two real residual rows per triangle (real and imaginary part), six entries each.
    const Eigen::Index nF = F.rows();
    std::vector<Eigen::Triplet<double>> triplets(static_cast<size_t>(nF) * 12);
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, nF, 1024), [&](const auto& r) {
        for (Eigen::Index f = r.begin(); f != r.end(); ++f) {
            const Eigen::Vector3d p0 = V.row(F(f, 0)).transpose();
            const Eigen::Vector3d e1 = V.row(F(f, 1)).transpose() - p0;
            const Eigen::Vector3d e2 = V.row(F(f, 2)).transpose() - p0;
            const Eigen::Vector3d n = e1.cross(e2);
            const double dblA = n.norm();
            const Eigen::Vector3d x = e1.normalized();
            const Eigen::Vector3d y = (n / dblA).cross(x);
            const double zx[3] = {0.0, e1.norm(), e2.dot(x)};
            const double zy[3] = {0.0, 0.0, e2.dot(y)};
            const double s = 1.0 / std::sqrt(dblA);
            for (int j = 0; j < 3; ++j) {
                const double a = (zx[(j + 2) % 3] - zx[(j + 1) % 3]) * s;
                const double c = (zy[(j + 2) % 3] - zy[(j + 1) % 3]) * s;
                const int vtx = F(f, j);
                const size_t base = static_cast<size_t>(f) * 12 + j * 4;
                const int re = static_cast<int>(2 * f), im = static_cast<int>(2 * f + 1);
                // (a + ic)(u + iv) = (a u - c v) + i (c u + a v)
                triplets[base + 0] = {re, 2 * vtx, a};
                triplets[base + 1] = {re, 2 * vtx + 1, -c};
                triplets[base + 2] = {im, 2 * vtx, c};
                triplets[base + 3] = {im, 2 * vtx + 1, a};
            }
        }
    });
    Eigen::SparseMatrix<double> A(2 * nF, 2 * nV);
    A.setFromTriplets(triplets.begin(), triplets.end());

    // Split the columns into free and pinned unknowns.
    Eigen::VectorXd xPinned = Eigen::VectorXd::Zero(2 * nV);
    std::vector<Eigen::Triplet<double>> selFree, selPinned;
    selFree.reserve(static_cast<size_t>(freeCount) * 2);
    for (Eigen::Index v = 0; v < nV; ++v) {
        for (int c = 0; c < 2; ++c) {
            if (freeIndex[v] >= 0)
                selFree.emplace_back(static_cast<int>(2 * v + c), 2 * freeIndex[v] + c, 1.0);
            else if (pinnedAt[v] >= 0)
                xPinned(2 * v + c) = bc(pinnedAt[v], c);
        }
    }
    Eigen::SparseMatrix<double> P(2 * nV, 2 * freeCount);
    P.setFromTriplets(selFree.begin(), selFree.end());
    const Eigen::SparseMatrix<double> Af = A * P;
    const Eigen::SparseMatrix<double> Q = Af.transpose() * Af;
    const Eigen::VectorXd rhs = -(Af.transpose() * (A * xPinned));

    Eigen::VectorXd xFree;
    if (freeCount > 0) {
        Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> solver(Q);
        bool ok = solver.info() == Eigen::Success;
        if (ok) {
            // A part of the mesh with fewer than two pins leaves the system singular; the factorisation
            // then shows a (near) zero pivot.
            const Eigen::VectorXd d = solver.vectorD();
            const double scale = d.cwiseAbs().maxCoeff();
            ok = d.minCoeff() > 1e-12 * scale;
        }
        if (ok) {
            xFree = solver.solve(rhs);
            ok = solver.info() == Eigen::Success && xFree.allFinite();
        }
        if (!ok) {
            kernelLog("Error: lscm: the map is not determined; every connected part of the mesh "
                      "needs two distinct pinned vertices");
            return false;
        }
    }
    UV.resize(nV, 2);
    for (Eigen::Index v = 0; v < nV; ++v)
        for (int c = 0; c < 2; ++c)
            UV(v, c) = freeIndex[v] >= 0 ? xFree(2 * freeIndex[v] + c) : xPinned(2 * v + c);
    return true;
}

} // namespace zp
