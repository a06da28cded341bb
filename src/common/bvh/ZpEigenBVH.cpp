// The matrix-mesh hierarchy wrapper: input checks, float copies in the column layout, normals, scene box.
#include "bvh/ZpEigenBVH.h"

#include "geometry/Normals.h"
#include "remesh/ZpMeshStats.h"

#include <string>

namespace {

// Why the matrices cannot be used, or an empty text.
std::string inputProblem(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F)
{
    if (V.rows() > 0 && V.cols() < 3)
        return "the vertex matrix has " + std::to_string(V.cols()) + " columns, expected at least 3";
    if (F.rows() > 0 && F.cols() != 3)
        return "the face matrix has " + std::to_string(F.cols()) + " columns, expected 3";
    if (F.size() > 0 && (F.minCoeff() < 0 || F.maxCoeff() >= V.rows()))
        return "a face names a vertex outside the " + std::to_string(V.rows()) + " vertices";
    return std::string();
}

} // namespace

ZpEigenBVH::ZpEigenBVH(const Eigen::MatrixXd& Vin, const Eigen::MatrixXi& Fin, const zp::ZpProgress& progress)
{
    const std::string problem = inputProblem(Vin, Fin);
    if (!problem.empty()) {
        progress.message("Error: Cannot build the mesh hierarchy: " + problem);
        bvh = new zp::BVH(&F, &V, &N, zp::AABB());
        return;
    }
    const Eigen::MatrixXd positions = Vin.leftCols(3);
    Eigen::MatrixXd normals;
    if (Fin.rows() == 0 || !zp::perVertexNormals(positions, Fin, normals))
        normals.setZero(positions.rows(), 3);

    V = positions.transpose().cast<float>();
    N = normals.transpose().cast<float>();
    F = Fin.transpose().cast<uint32_t>();

    zp::AABB box = zp::compute_mesh_stats(F, V, true).aabb;
    // A vertex set has no triangle corners to bound; its own extent splits it.
    if (F.size() == 0)
        for (Eigen::Index i = 0; i < V.cols(); ++i)
            box.expandBy(V.col(i));
    bvh = new zp::BVH(&F, &V, &N, box);
    bvh->build(progress.report);
}

ZpEigenBVH::~ZpEigenBVH()
{
    delete bvh;
}
