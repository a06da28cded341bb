// Face and vertex normals of a triangle mesh.
#include "geometry/Normals.h"

#include "geometry/MeshChecks.h"

#include <Eigen/Geometry>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

namespace zp {

// Normals come from the cross product of two triangle edges, taken directly for faces and summed
// with weights for vertices. Both functions return false before touching N when checkMesh refuses
// the mesh. The parallel loops write only rows belonging to their own index and so need no locks;
// the sum onto vertices, where faces share rows, is serial. Vectors of zero length stay zero
// instead of being divided.
bool perFaceNormals(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::MatrixXd& N)
{
    if (!checkMesh(V, F, "perFaceNormals"))
        return false;
    N.resize(F.rows(), 3);
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, F.rows(), 1024), [&](const auto& r) {
        for (Eigen::Index f = r.begin(); f != r.end(); ++f) {
            const Eigen::RowVector3d a = V.row(F(f, 0));
            const Eigen::RowVector3d u = V.row(F(f, 1)) - a;
            const Eigen::RowVector3d w = V.row(F(f, 2)) - a;
            const Eigen::RowVector3d n = u.cross(w);
            const double len = n.norm();
            // The RowVector3d around n / len gives the conditional one result type; two bare Eigen
            // expressions would have different types.
            N.row(f) = len > 0.0 ? Eigen::RowVector3d(n / len) : Eigen::RowVector3d::Zero();
        }
    });
    return true;
}

bool perVertexNormals(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::MatrixXd& N,
                      NormalWeighting weighting)
{
    if (!checkMesh(V, F, "perVertexNormals"))
        return false;
    // Weighted face normals per corner first (parallel), then a serial scatter onto the vertices:
    // the scatter is cheap and keeps the sums deterministic.
    Eigen::MatrixXd corner(F.rows() * 3, 3);
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, F.rows(), 1024), [&](const auto& r) {
        for (Eigen::Index f = r.begin(); f != r.end(); ++f) {
            const Eigen::RowVector3d p[3] = {V.row(F(f, 0)), V.row(F(f, 1)), V.row(F(f, 2))};
            const Eigen::RowVector3d n = (p[1] - p[0]).cross(p[2] - p[0]);
            const double len = n.norm();
            for (int k = 0; k < 3; ++k) {
                double w = 0.0;
                // A face of zero area keeps w at 0, which also guards the divisions by len below.
                if (len > 0.0) {
                    switch (weighting) {
                    case NormalWeighting::Uniform:
                        // n still has length len, so this makes each face add a unit vector.
                        w = 1.0 / len;
                        break;
                    case NormalWeighting::Area:
                        w = 1.0; // |n| is twice the area already
                        break;
                    case NormalWeighting::Angle: {
                        const Eigen::RowVector3d e1 = p[(k + 1) % 3] - p[k];
                        const Eigen::RowVector3d e2 = p[(k + 2) % 3] - p[k];
                        // atan2 needs no unit vectors and no clamping: edges (3,0,0) and (0,4,0)
                        // give atan2(12, 0), a quarter turn.
                        const double angle = std::atan2(e1.cross(e2).norm(), e1.dot(e2));
                        w = angle / len;
                        break;
                    }
                    }
                }
                corner.row(f * 3 + k) = w * n;
            }
        }
    });
    // This sizes N as well as clearing it, and the sums below rely on both.
    N.setZero(V.rows(), 3);
    for (Eigen::Index f = 0; f < F.rows(); ++f)
        for (int k = 0; k < 3; ++k)
            N.row(F(f, k)) += corner.row(f * 3 + k);
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, N.rows(), 1024), [&](const auto& r) {
        for (Eigen::Index v = r.begin(); v != r.end(); ++v) {
            const double len = N.row(v).norm();
            if (len > 0.0)
                N.row(v) /= len;
        }
    });
    return true;
}

} // namespace zp
