// Edge-based curvature tensors, averaged over a neighbourhood of the quad size by repeated
// area-weighted averaging across edges, and the faces where their directions can be trusted.
#include "field/CurvatureConstraints.h"

#include "geometry/Adjacency.h"
#include "geometry/MeshChecks.h"
#include "log/KernelLog.h"

#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zp {

// Estimates per face how the surface bends and keeps the directions that are distinct enough to
// guide a field. Each inner edge adds its bend to a tensor on both of its faces, repeated
// averaging with the neighbours spreads these tensors to the scale of the quads, and an
// eigenvector in the face plane gives the direction. The tensors stay integrated over the face
// area until that last step, which divides by the area. b and bc are emptied before the checks, so
// they are empty on failure, while dir and report are then left alone.
bool curvatureConstraints(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, double targetEdgeLength,
                          const ZpCurvatureConstraintSettings& settings, Eigen::VectorXi& b, Eigen::MatrixXd& bc,
                          Eigen::MatrixXd* dir, ZpCurvatureConstraintReport* report)
{
    constexpr const char* kCaller = "curvatureConstraints";
    b.resize(0);
    bc.resize(0, 3);
    // Written as a negation so that NaN is refused too.
    if (!(targetEdgeLength > 0.0) || !std::isfinite(targetEdgeLength)) {
        kernelLog(std::string("Error: ") + kCaller + ": the target edge length must be positive");
        return false;
    }
    if (!checkNonDegenerateTriangles(V, F, kCaller))
        return false;
    Eigen::MatrixXi EV, FE, EF;
    if (!edgeTopology(V, F, EV, FE, EF)) {
        kernelLog(std::string("Error: ") + kCaller + ": the mesh has edges shared by more than two triangles");
        return false;
    }
    const Eigen::Index nF = F.rows(), nE = EV.rows();
    std::vector<Eigen::Vector3d> normal(static_cast<size_t>(nF));
    std::vector<double> area(static_cast<size_t>(nF));
    for (Eigen::Index f = 0; f < nF; ++f) {
        const Eigen::Vector3d a = V.row(F(f, 0)), bb = V.row(F(f, 1)), c = V.row(F(f, 2));
        const Eigen::Vector3d n = (bb - a).cross(c - a);
        area[static_cast<size_t>(f)] = 0.5 * n.norm();
        normal[static_cast<size_t>(f)] = n.normalized();
    }
    // Integrated tensor per face: half of every edge's signed bend along the edge.
    std::vector<Eigen::Matrix3d> T(static_cast<size_t>(nF), Eigen::Matrix3d::Zero());
    double edgeSum = 0.0;
    for (Eigen::Index e = 0; e < nE; ++e) {
        const Eigen::Vector3d d = V.row(EV(e, 1)) - V.row(EV(e, 0));
        const double len = d.norm();
        edgeSum += len;
        const int f0 = EF(e, 0), f1 = EF(e, 1);
        // Border edges have no bend, but their length has already entered the mean above.
        if (f0 < 0 || f1 < 0 || !(len > 0.0))
            continue;
        const Eigen::Vector3d u = d / len;
        const Eigen::Vector3d& n0 = normal[static_cast<size_t>(f0)];
        const Eigen::Vector3d& n1 = normal[static_cast<size_t>(f1)];
        // Signed angle between the normals about the edge. Reversing u or swapping the faces flips
        // the sign, so bends can only cancel or add up properly if edgeTopology orders both
        // consistently.
        const double beta = std::atan2(n0.cross(n1).dot(u), n0.dot(n1));
        // The surface turns across the edge but the tensor points along it, so on a cylinder the
        // large eigenvalue belongs to the axis. An edge of length 2 bent by 90 degrees gives each
        // face 0.5 * 1.571 * 2 = 1.571.
        const Eigen::Matrix3d t = (0.5 * beta * len) * (u * u.transpose());
        T[static_cast<size_t>(f0)] += t;
        T[static_cast<size_t>(f1)] += t;
    }
    const double meanEdge = nE > 0 ? edgeSum / static_cast<double>(nE) : 0.0;
    // Averaging over neighbours spreads about one edge per square-root step.
    const double reach = settings.smoothingRadius * targetEdgeLength / std::max(meanEdge, 1e-300);
    // With radius 3, target 2 and mean edge 1 the reach is 6 edges and takes 36 steps. The cap of
    // 200 limits the reach to about 14 edges.
    const int steps = std::clamp(static_cast<int>(std::ceil(reach * reach)), 1, 200);
    std::vector<Eigen::Matrix3d> next(T.size());
    std::vector<double> weight(area), nextWeight(area.size());
    Eigen::MatrixXi TT, TTi;
    triangleTriangleAdjacency(F, TT, TTi);
    for (int s = 0; s < steps; ++s) {
        tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, nF, 1024), [&](const auto& r) {
            for (Eigen::Index f = r.begin(); f != r.end(); ++f) {
                Eigen::Matrix3d sum = T[static_cast<size_t>(f)];
                double w = weight[static_cast<size_t>(f)];
                for (int k = 0; k < 3; ++k) {
                    const int g = TT(f, k);
                    if (g < 0)
                        continue;
                    sum += T[static_cast<size_t>(g)];
                    w += weight[static_cast<size_t>(g)];
                }
                // Sums of integrated tensors and areas grow alike: scale both back to the face's area.
                const double scale = area[static_cast<size_t>(f)] / w;
                // Written to a second buffer, so that neighbours still read the previous step
                // whatever the thread order.
                next[static_cast<size_t>(f)] = scale * sum;
                nextWeight[static_cast<size_t>(f)] = area[static_cast<size_t>(f)];
            }
        });
        T.swap(next);
        weight.swap(nextWeight);
    }

    Eigen::MatrixXd D = Eigen::MatrixXd::Zero(nF, 3);
    // char and not bool, because vector<bool> packs bits and parallel writes to neighbouring faces
    // would collide.
    std::vector<char> reliable(static_cast<size_t>(nF), 0);
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, nF, 1024), [&](const auto& r) {
        for (Eigen::Index f = r.begin(); f != r.end(); ++f) {
            const Eigen::Vector3d& n = normal[static_cast<size_t>(f)];
            const Eigen::Vector3d b1 = (V.row(F(f, 1)) - V.row(F(f, 0))).transpose().normalized();
            const Eigen::Vector3d b2 = n.cross(b1);
            const Eigen::Matrix3d K = T[static_cast<size_t>(f)] / area[static_cast<size_t>(f)];
            Eigen::Matrix2d M;
            // Averaging mixes in tensors of tilted neighbours; the projection onto b1 and b2 drops
            // the part outside this face's plane.
            M << b1.dot(K * b1), b1.dot(K * b2), b2.dot(K * b1), b2.dot(K * b2);
            const Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> es(M);
            const Eigen::Vector2d k = es.eigenvalues();
            // Eigenvalues come in ascending order, so the larger magnitude can be either one: for
            // -0.9 and 0.1 it is column 0.
            const int major = std::abs(k(1)) >= std::abs(k(0)) ? 1 : 0;
            const Eigen::Vector2d e = es.eigenvectors().col(major);
            D.row(f) = (e.x() * b1 + e.y() * b2).transpose();
            const double spread = std::abs(k(1) - k(0));
            // For 0.1 and 0.5 the spread 0.4 passes the default ratio (0.4 >= 0.3), but at target
            // edge 0.1 the bend 0.04 stays below 0.08. A flat face passes the first test with 0 >=
            // 0 and is held back by the second.
            reliable[static_cast<size_t>(f)] = spread >= settings.minAnisotropy * (std::abs(k(0)) + std::abs(k(1))) &&
                                               spread * targetEdgeLength >= settings.minBend && D.row(f).allFinite();
        }
    });
    int count = 0;
    for (char c : reliable)
        count += c;
    b.resize(count);
    bc.resize(count, 3);
    int at = 0;
    for (Eigen::Index f = 0; f < nF; ++f)
        if (reliable[static_cast<size_t>(f)]) {
            b(at) = static_cast<int>(f);
            bc.row(at++) = D.row(f);
        }
    // Comes after bc is filled, since the move empties D.
    if (dir)
        *dir = std::move(D);
    if (report) {
        report->smoothingSteps = steps;
        report->constrainedFaces = count;
    }
    return true;
}

} // namespace zp
