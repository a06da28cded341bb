// Mesh sanitising: the clean-up, manifold and orientation kernels of the geometry layer in one logged pass.
#include "geometry/MeshSanitize.h"

#include "geometry/Adjacency.h"
#include "geometry/MeshChecks.h"
#include "geometry/MeshCleanup.h"

#include <string>

namespace zp {

// Each step works on what the step before it left in V and F: vertex compaction, then duplicate
// removal, then one adjacency built from the remaining faces and used again for orientation. The
// two manifold tests only lower the result; they neither change the mesh nor stop the pass. The
// result tells whether the input needed no change, so a mesh that was mended also gives false.
bool sanitizeMesh(Eigen::MatrixXd& V, Eigen::MatrixXi& F, const ZpProgress& progress)
{
    const auto log = [&](const std::string& line) { progress.message(line); };
    log("Sanitize mesh...");
    log("Vertices " + std::to_string(V.rows()));
    log("Triangles " + std::to_string(F.rows()));
    // minCoeff and maxCoeff need at least one coefficient, hence the size test ahead of them. An
    // empty F passes whatever its width.
    if (V.cols() != 3 || (F.rows() > 0 && F.cols() != 3) || !V.allFinite() ||
        (F.size() > 0 && (F.minCoeff() < 0 || F.maxCoeff() >= V.rows()))) {
        log("Error: The mesh cannot be sanitized: it needs three finite coordinates per vertex and three "
            "valid vertex indices per triangle");
        return false;
    }
    bool result = true;

    log("Remove unreferenced vertices...");
    Eigen::MatrixXd NV;
    Eigen::MatrixXi NF;
    Eigen::VectorXi I, J;
    removeUnreferenced(V, F, NV, NF, I, J);
    log("Removed " + std::to_string(V.rows() - NV.rows()) + " unreferenced vertices");
    // Both matrices are replaced together, since face indices only fit the vertex matrix they were
    // made for.
    if (NV.rows() != V.rows()) {
        V = std::move(NV);
        F = std::move(NF);
        result = false;
    }

    log("Remove duplicated triangles...");
    Eigen::MatrixXi RF;
    resolveDuplicatedFaces(F, RF, J);
    log("Removed " + std::to_string(F.rows() - RF.rows()) + " duplicated triangles");
    if (RF.rows() != F.rows()) {
        F = std::move(RF);
        result = false;
    }

    // One adjacency serves the edge test (no edge of more than two triangles) and the orientation.
    Eigen::MatrixXi TT, TTi;
    // TT and TTi describe the rows of F as they stand here, so F must not change before bfsOrient
    // has read them.
    if (triangleTriangleAdjacency(F, TT, TTi)) {
        log("Mesh is edge manifold.");
    } else {
        log("Mesh is not edge manifold!");
        result = false;
    }
    if (isVertexManifold(F)) {
        log("Mesh is vertex manifold.");
    } else {
        log("Mesh is not vertex manifold!");
        result = false;
    }

    Eigen::MatrixXi oriented;
    Eigen::VectorXi patches;
    bfsOrient(F, TT, TTi, oriented, patches);
    int flipped = 0;
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
        if (oriented.row(f) != F.row(f)) {
            F.row(f) = oriented.row(f);
            ++flipped;
        }
    }
    log("Found " + std::to_string(flipped) + " flipped faces");
    log("Done");
    return result && flipped == 0;
}

} // namespace zp
