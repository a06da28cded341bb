// Per-face measures and tangent-space helpers of a triangle mesh.
#include "geometry/MeshMeasures.h"

#include "geometry/MeshChecks.h"
#include "log/KernelLog.h"

#include <Eigen/Geometry>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace zp {

namespace {
// Computes per-face and per-vertex quantities from a vertex matrix V and a corner index matrix F,
// and turns vectors within face planes. The functions share no state; those that take a mesh pass
// it to checkMesh first and return before writing any output if it refuses. Most row loops go
// through forEachRow, whose bodies may run at the same time, so a body must write to nothing but
// its own row or slots. The B1 and B2 that localBasis fills have the layout rotateVectors expects,
// one row per vector to turn.
template <typename Body>
void forEachRow(Eigen::Index n, Body body)
{
    // A range of 1024 rows or fewer is not divided further, which keeps small meshes free of task
    // overhead; n = 0 runs nothing.
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, n, 1024), [&](const auto& r) {
        for (Eigen::Index i = r.begin(); i != r.end(); ++i)
            body(i);
    });
}
} // namespace

bool doubleArea(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::VectorXd& dblA)
{
    if (!checkMesh(V, F, "doubleArea", 3, true))
        return false;
    dblA.resize(F.rows());
    if (V.cols() == 2) {
        forEachRow(F.rows(), [&](Eigen::Index f) {
            const Eigen::RowVector2d a = V.row(F(f, 0));
            const Eigen::RowVector2d u = V.row(F(f, 1)) - a;
            const Eigen::RowVector2d w = V.row(F(f, 2)) - a;
            // Corners (0,0), (1,0), (0,1) give 1 * 1 - 0 * 0 = 1; swapping the last two gives -1.
            dblA(f) = u.x() * w.y() - u.y() * w.x();
        });
    } else {
        forEachRow(F.rows(), [&](Eigen::Index f) {
            const Eigen::RowVector3d a = V.row(F(f, 0));
            const Eigen::RowVector3d u = V.row(F(f, 1)) - a;
            const Eigen::RowVector3d w = V.row(F(f, 2)) - a;
            // The norm discards the sign, since a triangle in space has no reference side to
            // measure it against.
            dblA(f) = u.cross(w).norm();
        });
    }
    return true;
}

bool barycenters(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::MatrixXd& BC)
{
    if (!checkMesh(V, F, "barycenters", static_cast<int>(F.cols()), true))
        return false;
    // The loop below accumulates with +=, so the rows must start at zero.
    BC.setZero(F.rows(), V.cols());
    // Without corners the division below would be 0 / 0 and fill BC with NaN.
    if (F.cols() == 0)
        return true;
    forEachRow(F.rows(), [&](Eigen::Index f) {
        for (Eigen::Index k = 0; k < F.cols(); ++k)
            BC.row(f) += V.row(F(f, k));
        BC.row(f) /= static_cast<double>(F.cols());
    });
    return true;
}

double averageEdgeLength(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F)
{
    if (!checkMesh(V, F, "averageEdgeLength") || F.rows() == 0)
        return 0.0;
    // Every undirected edge once: sort the half-edges by their vertex pair and keep the first of each.
    std::vector<std::uint64_t> keys(static_cast<size_t>(F.rows()) * 3);
    forEachRow(F.rows(), [&](Eigen::Index f) {
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = static_cast<std::uint32_t>(F(f, k));
            const std::uint32_t b = static_cast<std::uint32_t>(F(f, (k + 1) % 3));
            // The smaller index goes in the high half, so 5 -> 2 and 2 -> 5 both become (2 << 32)
            // | 5.
            keys[static_cast<size_t>(f) * 3 + k] =
                (static_cast<std::uint64_t>(std::min(a, b)) << 32) | std::max(a, b);
        }
    });
    tbb::parallel_sort(keys.begin(), keys.end());
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        // Sorting made equal keys adjacent, so one look back is enough: two triangles sharing an
        // edge give 6 keys but 5 lengths.
        if (i > 0 && keys[i] == keys[i - 1])
            continue;
        const Eigen::Index a = static_cast<Eigen::Index>(keys[i] >> 32);
        const Eigen::Index b = static_cast<Eigen::Index>(keys[i] & 0xffffffffu);
        sum += (V.row(a) - V.row(b)).norm();
        ++count;
    }
    return count > 0 ? sum / static_cast<double>(count) : 0.0;
}

bool localBasis(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::MatrixXd& B1,
                Eigen::MatrixXd& B2, Eigen::MatrixXd& B3)
{
    if (!checkMesh(V, F, "localBasis"))
        return false;
    B1.resize(F.rows(), 3);
    B2.resize(F.rows(), 3);
    B3.resize(F.rows(), 3);
    forEachRow(F.rows(), [&](Eigen::Index f) {
        const Eigen::RowVector3d a = V.row(F(f, 0));
        const Eigen::RowVector3d e1 = V.row(F(f, 1)) - a;
        const Eigen::RowVector3d e2 = V.row(F(f, 2)) - a;
        const double l1 = e1.norm();
        const Eigen::RowVector3d n = e1.cross(e2);
        const double ln = n.norm();
        // A zero-length first edge yields a zero B1 instead of NaN.
        const Eigen::RowVector3d b1 = l1 > 0.0 ? Eigen::RowVector3d(e1 / l1) : Eigen::RowVector3d::Zero();
        B1.row(f) = b1;
        // Collinear corners have no normal, yet B1 stays valid as long as the first edge has
        // length.
        if (ln > 0.0 && l1 > 0.0) {
            const Eigen::RowVector3d b3 = n / ln;
            B3.row(f) = b3;
            // For corners (0,0,0), (2,0,0), (0,3,0), b1 = (1,0,0), n = (0,0,6) and b3 = (0,0,1),
            // so B2 = (0,1,0). The factors are already unit and perpendicular; normalizing only
            // removes rounding.
            B2.row(f) = b3.cross(b1).normalized();
        } else {
            B2.row(f).setZero();
            B3.row(f).setZero();
        }
    });
    return true;
}

bool rotateVectors(const Eigen::MatrixXd& X, const Eigen::VectorXd& angles, const Eigen::MatrixXd& B1,
                   const Eigen::MatrixXd& B2, Eigen::MatrixXd& rotated)
{
    const Eigen::Index n = X.rows();
    if (X.cols() != 3 || B1.cols() != 3 || B2.cols() != 3 || B1.rows() != n || B2.rows() != n ||
        angles.size() != n) {
        kernelLog("Error: rotateVectors: vectors, angles and bases differ in size");
        return false;
    }
    // Filled apart from rotated, so a caller may pass the same matrix as input and output.
    Eigen::MatrixXd out(n, 3);
    forEachRow(n, [&](Eigen::Index i) {
        const double x = X.row(i).dot(B1.row(i));
        const double y = X.row(i).dot(B2.row(i));
        const double c = std::cos(angles(i));
        const double s = std::sin(angles(i));
        // Standard plane rotation: x = 1, y = 0 at a quarter turn gives B2. It keeps lengths only
        // where B1 and B2 are orthonormal.
        out.row(i) = (c * x - s * y) * B1.row(i) + (s * x + c * y) * B2.row(i);
    });
    rotated = std::move(out);
    return true;
}

bool rotateVectors(const Eigen::MatrixXd& X, double angle, const Eigen::MatrixXd& B1,
                   const Eigen::MatrixXd& B2, Eigen::MatrixXd& rotated)
{
    // One angle per row of X satisfies the size check in the overload above.
    return rotateVectors(X, Eigen::VectorXd::Constant(X.rows(), angle), B1, B2, rotated);
}

bool averageOntoVertices(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXd& S,
                         Eigen::MatrixXd& SV)
{
    if (!checkMesh(V, F, "averageOntoVertices", static_cast<int>(F.cols()), true))
        return false;
    if (S.rows() != F.rows()) {
        kernelLog("Error: averageOntoVertices: " + std::to_string(S.rows()) + " values for " +
                  std::to_string(F.rows()) + " faces");
        return false;
    }
    // Accumulating in a local matrix keeps S and V readable to the end even if SV is one of them.
    Eigen::MatrixXd sum = Eigen::MatrixXd::Zero(V.rows(), S.cols());
    Eigen::VectorXd count = Eigen::VectorXd::Zero(V.rows());
    // Serial, because faces that share a vertex add to the same row.
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
        for (Eigen::Index k = 0; k < F.cols(); ++k) {
            sum.row(F(f, k)) += S.row(f);
            // Each corner weighs 1 whatever the face's size: faces with values 1 and 4 meeting at
            // a vertex give 5 / 2 = 2.5.
            count(F(f, k)) += 1.0;
        }
    }
    for (Eigen::Index v = 0; v < V.rows(); ++v)
        if (count(v) > 0.0)
            sum.row(v) /= count(v);
    SV = std::move(sum);
    return true;
}

} // namespace zp
