// Frame-field deformation by alternating a local fit (closest orthonormal pair per face) and a global
// Poisson solve for the vertex positions. The system matrix (1 + lambda) G^T A G does not change
// between iterations, so it is factorised once.
#include "field/FrameFieldDeformation.h"

#include "geometry/Gradient.h"
#include "geometry/MeshChecks.h"
#include "geometry/MeshMeasures.h"
#include "log/KernelLog.h"
#include "sparse/SparseCholesky.h"

#include <Eigen/Geometry>
#include <Eigen/LU>
#include <Eigen/SVD>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace zp {

struct ZpFrameFieldDeformer::Prepared
{
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    int iterations = 0;
    double lambda = 0.0;
    bool perturb = false;
    Eigen::MatrixXd B1, B2, B3;
    Eigen::SparseMatrix<double> G, GtA, Pt;
    std::vector<int> freeIndex;
    int freeCount = 0;
    Eigen::MatrixXd start; // the rest shape, perturbed when asked
    // Simplicial: the factor is made beside the field solves, which would otherwise wait for its turn in
    // the dense kernels (and on a work mesh its fronts are small).
    ZpSparseCholesky solver{ZpSparseCholesky::Method::CholmodSimplicial};
    Eigen::MatrixXd pinnedPull;
    Eigen::MatrixXd restGradient;
};

ZpFrameFieldDeformer::ZpFrameFieldDeformer() = default;
ZpFrameFieldDeformer::~ZpFrameFieldDeformer() = default;

bool ZpFrameFieldDeformer::prepare(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, int iterations, double lambda,
                                   bool perturb, bool quiet)
{
    prepared.reset();
    failureLine.clear();
    const auto fail = [&](const std::string& line) {
        if (quiet)
            failureLine = line;
        else
            kernelLog(line);
        return false;
    };
    if (quiet) {
        // The checks of checkNonDegenerateTriangles, which logs its own lines.
        const bool indices = F.size() == 0 || (F.minCoeff() >= 0 && F.maxCoeff() < V.rows());
        if (V.cols() != 3 || F.cols() != 3 || !V.allFinite() || !indices || firstDegenerateTriangle(V, F) >= 0)
            return fail("Error: frameFieldDeformation: the mesh has bad corners or zero-area triangles");
    } else if (!checkNonDegenerateTriangles(V, F, "frameFieldDeformation")) {
        return false;
    }
    if (!(lambda >= 0.0) || !std::isfinite(lambda) || iterations < 0)
        return fail("Error: frameFieldDeformation: the weight must be finite and not negative, the iterations not negative");
    auto d = std::make_unique<Prepared>();
    d->V = V;
    d->F = F;
    d->iterations = iterations;
    d->lambda = lambda;
    d->perturb = perturb;
    const Eigen::Index nF = F.rows(), nV = V.rows();

    localBasis(V, F, d->B1, d->B2, d->B3);
    gradientOperator(V, F, d->G);
    Eigen::VectorXd dblA;
    doubleArea(V, F, dblA);

    // Vertices that no face uses are left alone; the first used vertex of every connected part is
    // pinned, which removes the free translation.
    std::vector<int> root(static_cast<size_t>(nV));
    std::iota(root.begin(), root.end(), 0);
    auto find = [&](int x) {
        while (root[x] != x) {
            root[x] = root[root[x]];
            x = root[x];
        }
        return x;
    };
    std::vector<char> used(static_cast<size_t>(nV), 0);
    for (Eigen::Index f = 0; f < nF; ++f)
        for (int k = 0; k < 3; ++k) {
            used[F(f, k)] = 1;
            const int a = find(F(f, k)), b = find(F(f, (k + 1) % 3));
            if (a != b)
                root[std::max(a, b)] = std::min(a, b);
        }
    d->freeIndex.assign(static_cast<size_t>(nV), -1);
    int freeCount = 0;
    for (Eigen::Index v = 0; v < nV; ++v)
        if (used[v] && find(static_cast<int>(v)) != v)
            d->freeIndex[v] = freeCount++;
    d->freeCount = freeCount;

    Eigen::MatrixXd X = V;
    if (perturb && iterations > 0) {
        const double h = averageEdgeLength(V, F);
        std::mt19937 rng(12345u);
        std::uniform_real_distribution<double> noise(-1e-4 * h, 1e-4 * h);
        for (Eigen::Index v = 0; v < nV; ++v)
            if (d->freeIndex[v] >= 0)
                for (int c = 0; c < 3; ++c)
                    X(v, c) += noise(rng);
    }

    // Normal equations restricted to the free vertices: L_ff x_f = rhs - L_fp x_p.
    Eigen::VectorXd area(3 * nF);
    area << 0.5 * dblA, 0.5 * dblA, 0.5 * dblA;
    d->GtA = d->G.transpose() * area.asDiagonal();
    const Eigen::SparseMatrix<double> L = (d->GtA * d->G).pruned();
    std::vector<Eigen::Triplet<double>> sel;
    sel.reserve(static_cast<size_t>(freeCount));
    for (Eigen::Index v = 0; v < nV; ++v)
        if (d->freeIndex[v] >= 0)
            sel.emplace_back(static_cast<int>(v), d->freeIndex[v], 1.0);
    Eigen::SparseMatrix<double> P(nV, freeCount);
    P.setFromTriplets(sel.begin(), sel.end());
    const Eigen::SparseMatrix<double> Lff = (1.0 + lambda) * (P.transpose() * L * P);
    if (freeCount > 0) {
        if (!d->solver.compute(Lff))
            return fail("Error: frameFieldDeformation: the deformation system could not be factorised");
    }
    Eigen::MatrixXd pinned = Eigen::MatrixXd::Zero(nV, 3); // positions of the pinned vertices only
    for (Eigen::Index v = 0; v < nV; ++v)
        if (d->freeIndex[v] < 0)
            pinned.row(v) = X.row(v);
    // The pull of the pinned vertices is the same in every iteration.
    d->pinnedPull = (1.0 + lambda) * (L * pinned);
    d->Pt = P.transpose();
    d->restGradient = d->G * V; // (3#F x 3): row a*#F+f, column c = d x_c / d axis a
    d->start = std::move(X);
    prepared = std::move(d);
    return true;
}

bool ZpFrameFieldDeformer::preparedFor(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, int iterations,
                                       double lambda, bool perturb) const
{
    return prepared && prepared->iterations == iterations && prepared->lambda == lambda &&
           prepared->perturb == perturb && prepared->V.rows() == V.rows() && prepared->V.cols() == V.cols() &&
           prepared->F.rows() == F.rows() && prepared->F.cols() == F.cols() && prepared->V == V && prepared->F == F;
}

bool ZpFrameFieldDeformer::deform(const Eigen::MatrixXd& FF1, const Eigen::MatrixXd& FF2, Eigen::MatrixXd& Vdeformed,
                                  Eigen::MatrixXd& FF1deformed, Eigen::MatrixXd& FF2deformed,
                                  const ZpProgress* progress)
{
    if (!prepared) {
        kernelLog("Error: frameFieldDeformation: the mesh was not prepared");
        return false;
    }
    const Prepared& d = *prepared;
    const Eigen::MatrixXi& F = d.F;
    const Eigen::MatrixXd& B1 = d.B1;
    const Eigen::MatrixXd& B2 = d.B2;
    const Eigen::SparseMatrix<double>& G = d.G;
    const Eigen::SparseMatrix<double>& GtA = d.GtA;
    const Eigen::SparseMatrix<double>& Pt = d.Pt;
    const Eigen::MatrixXd& restGradient = d.restGradient;
    const Eigen::MatrixXd& pinnedPull = d.pinnedPull;
    const std::vector<int>& freeIndex = d.freeIndex;
    const int freeCount = d.freeCount;
    const int iterations = d.iterations;
    const double lambda = d.lambda;
    const Eigen::Index nF = F.rows(), nV = d.V.rows();
    if (FF1.rows() != nF || FF2.rows() != nF || FF1.cols() != 3 || FF2.cols() != 3 || !FF1.allFinite() ||
        !FF2.allFinite()) {
        kernelLog("Error: frameFieldDeformation: the frame field needs two finite vectors (x, y, z) per face");
        return false;
    }

    // Per face: the frame in face coordinates (columns FF1, FF2) and its inverse; faces whose frame
    // cannot be inverted keep their rest shape.
    std::vector<Eigen::Matrix2d> frame(static_cast<size_t>(nF)), frameInverse(static_cast<size_t>(nF));
    std::vector<char> usable(static_cast<size_t>(nF), 0);
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, nF, 1024), [&](const auto& r) {
        for (Eigen::Index f = r.begin(); f != r.end(); ++f) {
            Eigen::Matrix2d A;
            A << FF1.row(f).dot(B1.row(f)), FF2.row(f).dot(B1.row(f)), FF1.row(f).dot(B2.row(f)),
                FF2.row(f).dot(B2.row(f));
            const double scale = A.col(0).norm() * A.col(1).norm();
            frame[f] = A;
            if (scale > 0.0 && std::abs(A.determinant()) > 1e-9 * scale) {
                usable[f] = 1;
                frameInverse[f] = A.inverse();
            }
        }
    });

    Eigen::MatrixXd X = d.start;

    Eigen::MatrixXd target(3 * nF, 3);
    // Images of B1 and B2 under the current map of face f: J(:, 0) and J(:, 1) (J is 3 x 2).
    auto currentMap = [&](const Eigen::MatrixXd& grad, Eigen::Index f) {
        Eigen::Matrix<double, 3, 2> J;
        for (int c = 0; c < 3; ++c) {
            const Eigen::RowVector3d g(grad(f, c), grad(nF + f, c), grad(2 * nF + f, c));
            J(c, 0) = g.dot(B1.row(f));
            J(c, 1) = g.dot(B2.row(f));
        }
        return J;
    };
    for (int it = 0; it < iterations && freeCount > 0; ++it) {
        if (progress && progress->aborted()) {
            kernelLog("Error: frameFieldDeformation: aborted");
            return false;
        }
        // The sparse products are serial in Eigen; their three columns are independent.
        Eigen::MatrixXd grad(G.rows(), 3);
        tbb::parallel_for(0, 3, [&](int c) { grad.col(c) = G * X.col(c); });
        tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, nF, 1024), [&](const auto& r) {
            for (Eigen::Index f = r.begin(); f != r.end(); ++f) {
                Eigen::Matrix<double, 3, 2> T; // wanted images of B1 and B2
                if (usable[f]) {
                    const Eigen::Matrix<double, 3, 2> M = currentMap(grad, f) * frame[f];
                    const Eigen::JacobiSVD<Eigen::Matrix<double, 3, 2>> svd(M, Eigen::ComputeFullU | Eigen::ComputeFullV);
                    const Eigen::Matrix<double, 3, 2> R =
                        svd.matrixU().leftCols<2>() * svd.matrixV().transpose();
                    T = R * frameInverse[f];
                } else {
                    T = currentMap(restGradient, f);
                }
                // Gradient of coordinate c in the rest face: T(c, 0) B1 + T(c, 1) B2.
                for (int c = 0; c < 3; ++c) {
                    const Eigen::RowVector3d g = T(c, 0) * B1.row(f) + T(c, 1) * B2.row(f);
                    const Eigen::RowVector3d rest(restGradient(f, c), restGradient(nF + f, c),
                                                  restGradient(2 * nF + f, c));
                    const Eigen::RowVector3d wanted = g + lambda * rest;
                    for (int a = 0; a < 3; ++a)
                        target(a * nF + f, c) = wanted(a);
                }
            }
        });
        Eigen::MatrixXd rhs(freeCount, 3);
        tbb::parallel_for(0, 3, [&](int c) {
            rhs.col(c) = Pt * (GtA * target.col(c) - pinnedPull.col(c));
        });
        // The three coordinates are independent back-substitutions with the same factor.
        Eigen::MatrixXd xf(freeCount, 3);
        tbb::parallel_for(0, 3, [&](int c) { xf.col(c) = d.solver.solve(rhs.col(c)); });
        if (!xf.allFinite()) {
            kernelLog("Error: frameFieldDeformation: the deformation system could not be solved");
            return false;
        }
        for (Eigen::Index v = 0; v < nV; ++v)
            if (freeIndex[v] >= 0)
                X.row(v) = xf.row(freeIndex[v]);
    }

    Eigen::MatrixXd grad(G.rows(), 3);
    tbb::parallel_for(0, 3, [&](int c) { grad.col(c) = G * X.col(c); });
    FF1deformed.resize(nF, 3);
    FF2deformed.resize(nF, 3);
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, nF, 1024), [&](const auto& r) {
        for (Eigen::Index f = r.begin(); f != r.end(); ++f) {
            const Eigen::Matrix<double, 3, 2> J = currentMap(grad, f);
            FF1deformed.row(f) = (J * frame[f].col(0)).transpose();
            FF2deformed.row(f) = (J * frame[f].col(1)).transpose();
        }
    });
    Vdeformed = std::move(X);
    return true;
}

bool frameFieldDeformation(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXd& FF1,
                           const Eigen::MatrixXd& FF2, Eigen::MatrixXd& Vdeformed, Eigen::MatrixXd& FF1deformed,
                           Eigen::MatrixXd& FF2deformed, int iterations, double lambda, bool perturb,
                           const ZpProgress* progress)
{
    ZpFrameFieldDeformer deformer;
    return deformer.prepare(V, F, iterations, lambda, perturb) &&
           deformer.deform(FF1, FF2, Vdeformed, FF1deformed, FF2deformed, progress);
}

} // namespace zp
