// Input checks shared by the geometry, curvature and field kernels.
#include "geometry/MeshChecks.h"

#include "log/KernelLog.h"

#include <Eigen/Geometry>
#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace zp {

// Tests mesh matrices before a kernel computes with them, and logs the first problem under the
// caller's name. Shape comes first, then finite coordinates, then the index range, and the first
// failure ends the check. The triangle variant runs these tests before the area scan, because the
// scan reads V through the indices in F without testing them.
bool checkMesh(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const char* caller, int corners,
               bool allow2d)
{
    const std::string who = std::string("Error: ") + caller + ": ";
    if (V.cols() != 3 && !(allow2d && V.cols() == 2)) {
        kernelLog(who + "vertex matrix has " + std::to_string(V.cols()) + " columns, expected 3");
        return false;
    }
    // A matrix without rows passes whatever its column count, so an empty F needs no particular
    // shape.
    if (F.rows() > 0 && F.cols() != corners) {
        kernelLog(who + "face matrix has " + std::to_string(F.cols()) + " columns, expected " +
                  std::to_string(corners));
        return false;
    }
    if (!V.allFinite()) {
        kernelLog(who + "vertex coordinates are not finite");
        return false;
    }
    // minCoeff and maxCoeff need at least one entry, hence the guard for an empty F.
    if (F.size() > 0) {
        const int lo = F.minCoeff();
        const int hi = F.maxCoeff();
        if (lo < 0 || hi >= V.rows()) {
            // One index is reported: the smallest if it is negative, otherwise the largest. With
            // 10 vertices, index 10 is already outside.
            kernelLog(who + "face index " + std::to_string(lo < 0 ? lo : hi) + " is outside the " +
                      std::to_string(V.rows()) + " vertices");
            return false;
        }
    }
    return true;
}

int firstDegenerateTriangle(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F)
{
    const int nF = static_cast<int>(F.rows());
    return tbb::parallel_reduce(
        tbb::blocked_range<int>(0, nF, 1024), -1,
        [&](const tbb::blocked_range<int>& r, int found) {
            for (int f = r.begin(); f != r.end(); ++f) {
                // The running result may come from an earlier subrange; once it lies below f, no
                // later triangle here can lower it.
                if (found >= 0 && found < f)
                    break;
                const Eigen::Vector3d a = V.row(F(f, 0)).transpose();
                const Eigen::Vector3d b = V.row(F(f, 1)).transpose();
                const Eigen::Vector3d c = V.row(F(f, 2)).transpose();
                const double dbl = (b - a).cross(c - a).norm();
                const double longest =
                    std::max({(b - a).squaredNorm(), (c - b).squaredNorm(), (a - c).squaredNorm()});
                // Both sides grow with the square of the length, so the verdict does not depend on
                // the mesh's units: a longest edge of 1000 gives a limit of 1e-6. The <= also
                // catches three coincident corners, where both sides are 0.
                if (!std::isfinite(dbl) || dbl <= 1e-12 * longest) {
                    found = (found < 0) ? f : std::min(found, f);
                    break;
                }
            }
            return found;
        },
        [](int a, int b) { return a < 0 ? b : (b < 0 ? a : std::min(a, b)); });
}

bool checkNonDegenerateTriangles(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const char* caller)
{
    if (!checkMesh(V, F, caller))
        return false;
    const int f = firstDegenerateTriangle(V, F);
    if (f >= 0) {
        kernelLog(std::string("Error: ") + caller + ": triangle " + std::to_string(f) +
                  " has zero area");
        return false;
    }
    return true;
}

} // namespace zp
