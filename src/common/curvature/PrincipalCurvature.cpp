// Principal curvature by local quadric fitting. Around every vertex the neighbours are expressed in
// a frame (t1, t2, n) of the vertex normal and fitted with z = a x^2 + b xy + c y^2 + d x + e y by
// least squares; the linear terms absorb the error of the estimated normal. The shape operator of
// that height field at the vertex gives the principal curvatures and directions.
#include "curvature/PrincipalCurvature.h"

#include "geometry/MeshChecks.h"
#include "geometry/MeshMeasures.h"
#include "geometry/Normals.h"
#include "log/KernelLog.h"

#include <Eigen/Geometry>
#include <Eigen/Cholesky>
#include <Eigen/Eigenvalues>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace zp {

namespace {

// Unique vertex neighbours in compressed rows.
void buildVertexNeighbours(Eigen::Index nV, const Eigen::MatrixXi& F, std::vector<int>& start,
                           std::vector<int>& adj)
{
    std::vector<int> count(static_cast<size_t>(nV) + 1, 0);
    for (Eigen::Index f = 0; f < F.rows(); ++f)
        for (int k = 0; k < 3; ++k)
            count[F(f, k) + 1] += 2;
    for (Eigen::Index v = 0; v < nV; ++v)
        count[v + 1] += count[v];
    std::vector<int> raw(static_cast<size_t>(count[nV]));
    std::vector<int> fill(count.begin(), count.end() - 1);
    for (Eigen::Index f = 0; f < F.rows(); ++f)
        for (int k = 0; k < 3; ++k) {
            const int v = F(f, k);
            raw[fill[v]++] = F(f, (k + 1) % 3);
            raw[fill[v]++] = F(f, (k + 2) % 3);
        }
    start.assign(static_cast<size_t>(nV) + 1, 0);
    adj.clear();
    adj.reserve(raw.size() / 2);
    for (Eigen::Index v = 0; v < nV; ++v) {
        auto b = raw.begin() + count[v], e = raw.begin() + count[v + 1];
        std::sort(b, e);
        for (auto it = b; it != e; ++it)
            if ((it == b || *it != *(it - 1)) && *it != v)
                adj.push_back(*it);
        start[v + 1] = static_cast<int>(adj.size());
    }
}

struct Scratch {
    std::vector<int> stamp;
    std::vector<int> ring;
    std::vector<Eigen::Vector3d> pts;
};

struct Fit {
    bool ok = false;
    Eigen::Vector3d d1, d2;
    double k1 = 0.0, k2 = 0.0;
};

// Fits the height field to the neighbours (given relative to the vertex, in units of h) and returns
// curvatures in the same units.
Fit fitQuadric(const std::vector<Eigen::Vector3d>& pts, const Eigen::Vector3d& n)
{
    Fit fit;
    const Eigen::Vector3d helper = std::abs(n.x()) < 0.9 ? Eigen::Vector3d::UnitX() : Eigen::Vector3d::UnitY();
    const Eigen::Vector3d t1 = n.cross(helper).normalized();
    const Eigen::Vector3d t2 = n.cross(t1);

    Eigen::Matrix<double, 5, 5> M = Eigen::Matrix<double, 5, 5>::Zero();
    Eigen::Matrix<double, 5, 1> rhs = Eigen::Matrix<double, 5, 1>::Zero();
    for (const Eigen::Vector3d& p : pts) {
        const double x = p.dot(t1), y = p.dot(t2), z = p.dot(n);
        Eigen::Matrix<double, 5, 1> r;
        r << x * x, x * y, y * y, x, y;
        M.noalias() += r * r.transpose();
        rhs.noalias() += r * z;
    }
    double a = 0, b = 0, c = 0, d = 0, e = 0;
    bool solved = false;
    if (pts.size() >= 5) {
        const Eigen::LDLT<Eigen::Matrix<double, 5, 5>> ldlt(M);
        if (ldlt.info() == Eigen::Success && ldlt.isPositive() && ldlt.rcond() > 1e-10) {
            const Eigen::Matrix<double, 5, 1> s = ldlt.solve(rhs);
            a = s(0), b = s(1), c = s(2), d = s(3), e = s(4);
            solved = s.allFinite();
        }
    }
    if (!solved && pts.size() >= 3) {
        // Too few or too one-sided neighbours for the linear terms: trust the vertex normal.
        const Eigen::Matrix3d M3 = M.topLeftCorner<3, 3>();
        const Eigen::LDLT<Eigen::Matrix3d> ldlt(M3);
        if (ldlt.info() == Eigen::Success && ldlt.isPositive() && ldlt.rcond() > 1e-10) {
            const Eigen::Vector3d s = ldlt.solve(rhs.head<3>());
            a = s(0), b = s(1), c = s(2), d = 0, e = 0;
            solved = s.allFinite();
        }
    }
    if (!solved)
        return fit;

    // Shape operator S = I^-1 II of (x, y) -> (x, y, f(x, y)) at the origin; solve II w = k I w.
    const double w = std::sqrt(1.0 + d * d + e * e);
    Eigen::Matrix2d I, II;
    I << 1.0 + d * d, d * e, d * e, 1.0 + e * e;
    II << 2.0 * a, b, b, 2.0 * c;
    II /= w;
    const Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::Matrix2d> es(II, I);
    if (es.info() != Eigen::Success)
        return fit;
    // The fitted height rises along +n where the surface bends toward the normal; that is negative
    // curvature in our convention (a sphere with outward normals curves away from them).
    const Eigen::Vector2d lambda = es.eigenvalues();
    const Eigen::Matrix2d vecs = es.eigenvectors();
    const Eigen::Vector3d tx = t1 + d * n, ty = t2 + e * n;
    // -lambda(0) >= -lambda(1) since the eigenvalues come in increasing order.
    fit.k1 = -lambda(0);
    fit.k2 = -lambda(1);
    fit.d1 = (vecs(0, 0) * tx + vecs(1, 0) * ty).normalized();
    fit.d2 = (vecs(0, 1) * tx + vecs(1, 1) * ty).normalized();
    fit.ok = fit.d1.allFinite() && fit.d2.allFinite() && std::isfinite(fit.k1) && std::isfinite(fit.k2);
    return fit;
}

} // namespace

bool principalCurvature(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::MatrixXd& PD1,
                        Eigen::MatrixXd& PD2, Eigen::VectorXd& PV1, Eigen::VectorXd& PV2, int radius,
                        bool useKring)
{
    if (!checkMesh(V, F, "principalCurvature"))
        return false;
    if (radius < 2) {
        kernelLog("Warning: principalCurvature: radius " + std::to_string(radius) + " raised to 2");
        radius = 2;
    }
    const Eigen::Index nV = V.rows();
    PD1.setZero(nV, 3);
    PD2.setZero(nV, 3);
    PV1.setZero(nV);
    PV2.setZero(nV);
    const double h = averageEdgeLength(V, F);
    if (nV == 0 || F.rows() == 0 || !(h > 0.0)) {
        kernelLog("Error: principalCurvature: the mesh has no edge of non-zero length");
        return false;
    }
    Eigen::MatrixXd N;
    perVertexNormals(V, F, N);
    std::vector<int> start, adj;
    buildVertexNeighbours(nV, F, start, adj);

    const double ball2 = (useKring ? 0.0 : static_cast<double>(radius) * radius * h * h);
    tbb::enumerable_thread_specific<Scratch> scratch;
    std::atomic<Eigen::Index> fitted{0};
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, nV, 1024), [&](const auto& r) {
        Scratch& s = scratch.local();
        if (s.stamp.size() != static_cast<size_t>(nV))
            s.stamp.assign(static_cast<size_t>(nV), -1);
        std::vector<Eigen::Vector3d>& pts = s.pts;
        Eigen::Index localFitted = 0;
        for (Eigen::Index v = r.begin(); v != r.end(); ++v) {
            const Eigen::Vector3d n = N.row(v).transpose();
            if (n.squaredNorm() == 0.0)
                continue;
            const Eigen::Vector3d p = V.row(v).transpose();
            // Breadth-first gathering; the stamp (this vertex's index) marks what was seen without
            // clearing the array between vertices.
            s.ring.clear();
            s.ring.push_back(static_cast<int>(v));
            s.stamp[v] = static_cast<int>(v);
            size_t levelBegin = 0;
            for (int level = 0; useKring ? level < radius : levelBegin < s.ring.size(); ++level) {
                const size_t levelEnd = s.ring.size();
                for (size_t i = levelBegin; i < levelEnd; ++i) {
                    const int u = s.ring[i];
                    for (int j = start[u]; j < start[u + 1]; ++j) {
                        const int w = adj[j];
                        if (s.stamp[w] == static_cast<int>(v))
                            continue;
                        s.stamp[w] = static_cast<int>(v);
                        if (!useKring && (V.row(w).transpose() - p).squaredNorm() > ball2)
                            continue;
                        s.ring.push_back(w);
                    }
                }
                levelBegin = levelEnd;
                if (levelBegin == s.ring.size())
                    break;
            }
            pts.clear();
            for (size_t i = 1; i < s.ring.size(); ++i)
                pts.push_back((V.row(s.ring[i]).transpose() - p) / h);
            const Fit fit = fitQuadric(pts, n);
            if (!fit.ok)
                continue;
            PD1.row(v) = fit.d1.transpose();
            PD2.row(v) = fit.d2.transpose();
            PV1(v) = fit.k1 / h;
            PV2(v) = fit.k2 / h;
            ++localFitted;
        }
        fitted += localFitted;
    });
    if (fitted.load() == 0) {
        kernelLog("Error: principalCurvature: no vertex has enough neighbours for a quadric fit");
        return false;
    }
    return true;
}

} // namespace zp
