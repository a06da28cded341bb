// Gradient operator of piecewise-linear functions on a triangle or tetrahedral mesh.
#include "geometry/Gradient.h"

#include "geometry/MeshChecks.h"
#include "log/KernelLog.h"

#include <Eigen/Geometry>
#include <Eigen/LU>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zp {

namespace {

// Gradients of the hat functions of one triangle: grad phi_i = n x e_i / (2A), e_i the edge opposite
// corner i taken counter-clockwise.
bool triangleGradients(const Eigen::Vector3d p[3], Eigen::Vector3d g[3])
{
    const Eigen::Vector3d n = (p[1] - p[0]).cross(p[2] - p[0]);
    const double dblA = n.norm();
    const double longest =
        std::max({(p[1] - p[0]).squaredNorm(), (p[2] - p[1]).squaredNorm(), (p[0] - p[2]).squaredNorm()});
    if (!(dblA > 1e-12 * longest))
        return false;
    const Eigen::Vector3d u = n / dblA;
    for (int i = 0; i < 3; ++i)
        g[i] = u.cross(p[(i + 2) % 3] - p[(i + 1) % 3]) / dblA;
    return true;
}

// Gradients of the barycentric coordinates of one tetrahedron: rows of the inverse edge matrix.
bool tetGradients(const Eigen::Vector3d p[4], Eigen::Vector3d g[4])
{
    Eigen::Matrix3d D;
    D.col(0) = p[1] - p[0];
    D.col(1) = p[2] - p[0];
    D.col(2) = p[3] - p[0];
    const double det = D.determinant();
    const double scale = std::pow(std::max({D.col(0).norm(), D.col(1).norm(), D.col(2).norm()}), 3);
    if (!(std::abs(det) > 1e-12 * scale))
        return false;
    const Eigen::Matrix3d inv = D.inverse();
    g[1] = inv.row(0).transpose();
    g[2] = inv.row(1).transpose();
    g[3] = inv.row(2).transpose();
    g[0] = -(g[1] + g[2] + g[3]);
    return true;
}

} // namespace

bool gradientOperator(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::SparseMatrix<double>& G)
{
    if (F.cols() != 3 && F.cols() != 4) {
        kernelLog("Error: gradientOperator: elements have " + std::to_string(F.cols()) +
                  " corners, expected 3 (triangles) or 4 (tetrahedra)");
        return false;
    }
    if (!checkMesh(V, F, "gradientOperator", static_cast<int>(F.cols())))
        return false;
    const Eigen::Index nF = F.rows();
    const int c = static_cast<int>(F.cols());
    // Fixed slots per element (c corners x 3 axes), zero for degenerate elements and dropped by
    // setFromTriplets' summation, keep the assembly parallel without per-element allocation.
    std::vector<Eigen::Triplet<double>> triplets(static_cast<size_t>(nF) * c * 3);
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, nF, 1024), [&](const auto& r) {
        Eigen::Vector3d p[4];
        Eigen::Vector3d g[4];
        for (Eigen::Index f = r.begin(); f != r.end(); ++f) {
            for (int i = 0; i < c; ++i)
                p[i] = V.row(F(f, i)).transpose();
            const bool ok = (c == 3) ? triangleGradients(p, g) : tetGradients(p, g);
            for (int i = 0; i < c; ++i) {
                for (int axis = 0; axis < 3; ++axis) {
                    const double value = ok ? g[i](axis) : 0.0;
                    triplets[(static_cast<size_t>(f) * c + i) * 3 + axis] =
                        Eigen::Triplet<double>(static_cast<int>(axis * nF + f), F(f, i), value);
                }
            }
        }
    });
    G.resize(3 * nF, V.rows());
    G.setFromTriplets(triplets.begin(), triplets.end());
    G.prune(0.0);
    return true;
}

Eigen::MatrixXd gradientRows(const Eigen::VectorXd& stacked, Eigen::Index faceCount)
{
    Eigen::MatrixXd rows = Eigen::MatrixXd::Zero(faceCount, 3);
    if (faceCount < 0 || stacked.size() != 3 * faceCount)
        return rows;
    for (int k = 0; k < 3; ++k)
        rows.col(k) = stacked.segment(k * faceCount, faceCount);
    return rows;
}

Eigen::Vector3d triangleGradient(const Eigen::Vector3d p[3], const double u[3])
{
    Eigen::Vector3d g[3];
    if (!triangleGradients(p, g))
        return Eigen::Vector3d::Zero();
    return u[0] * g[0] + u[1] * g[1] + u[2] * g[2];
}

} // namespace zp
