// The curvature work mesh of a bake: the visible references decimated to the detail setting, a principal
// curvature value per vertex smoothed over one-rings and rescaled to [0, 1], and a ray hierarchy over it.
#include "objects/mesh/objectfeatures/ZpBake.h"

#include "app/ZpInterface.h"
#include "bvh/ZpEigenBVH.h"
#include "curvature/PrincipalCurvature.h"
#include "decimate/ZpDecimator.h"
#include "framework/ZpLog.h"
#include "geometry/MatrixFunctions.h"
#include "scene/ZpScene.h"

#include <climits>

namespace {

// Turns the visible references into a smaller mesh that holds one curvature value per vertex and
// can be hit by rays. The stages depend on each other in order: gather, decimate, copy to
// matrices, compute, smooth, rescale, build the hierarchy. Without a surface, or when the
// computation fails, generateCurvature is cleared and the bake goes on without this map.
const char* const kNoWorkMesh = "There is no visible reference surface for the curvature map, skipping curvature "
                                "map baking.";
const char* const kNoCurvature = "Couldn't compute the curvature of the work mesh, skipping curvature map baking.";

} // namespace

void ZpBake::initCurvatureMesh()
{
    if (interface)
        interface->startTimer(5, QStringLiteral("Init Curvature Mesh..."));
    const int detail = settingInt("bake_curvature_detail");
    curvatureRadius = settingInt("bake_curvature_radius");
    curvatureSmooth = settingInt("bake_curvature_smooth");
    curvatureType = settingInt("bake_curvature_type");
    if (curvatureType < 0 || curvatureType > 2)
        curvatureType = 0;
    // Dropped before anything can fail, so an early exit leaves no hierarchy of an earlier bake
    // behind.
    curvatureBvh.reset();

    // A map from nothing would read every texel as flat; say so and leave the map out of this bake.
    auto skip = [this](const char* message) {
        // Clearing the flag is what takes the map out of the bake. Each caller returns right
        // after, so the timer started above is closed here.
        generateCurvature = false;
        curvatureVertices.resize(0, 0);
        curvatureTriangles.resize(0, 0);
        warn(message);
        if (interface)
            interface->logDoneTimer(5);
    };

    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    if (scene)
        scene->getVisibleReferenceTriangles(V, F);
    // Three columns are required because the loops below read columns 0 to 2 of both matrices.
    if (V.rows() == 0 || F.rows() == 0 || F.cols() != 3 || V.cols() != 3 || detail <= 0) {
        skip(kNoWorkMesh);
        return;
    }

    zp::ZpDecimator decimator;
    decimator.allocate(uint32_t(V.rows()), uint32_t(F.rows()));
    for (Eigen::Index i = 0; i < V.rows(); ++i)
        decimator.addVertex(V(i, 0), V(i, 1), V(i, 2), 1.0f);
    for (Eigen::Index i = 0; i < F.rows(); ++i)
        decimator.addTriangle(F(i, 0), F(i, 1), F(i, 2));
    decimator.makeIso = true;
    decimator.useEdgeLength = false;
    decimator.useMask = false;
    decimator.useEdgeFactor = false;
    decimator.iterations = 200;
    decimator.cleanup = 5;
    zpLog(interface) << "Create work mesh...";
    // A detail of 50 aims for 50000. Above 2147483 the product would overflow int, so the target
    // stays at INT_MAX.
    const int target = detail > INT_MAX / 1000 ? INT_MAX : detail * 1000;
    if (decimator.decimate(target)) {
        zpLog(interface) << "Scene num vertices" << V.rows();
        zpLog(interface) << "Scene num triangles" << F.rows();
        zpLog(interface) << "Work mesh num vertices" << decimator.vertexCount;
        zpLog(interface) << "Work mesh num triangles" << decimator.triangleCount;
    } else {
        zpLog(interface) << "Warning:" << "Couldn't create work mesh!";
    }

    // The decimator is local to this method, so its result is copied into members that outlive it.
    curvatureVertices.resize(decimator.vertexCount, 3);
    for (uint32_t i = 0; i < decimator.vertexCount; ++i)
        for (int k = 0; k < 3; ++k)
            curvatureVertices(i, k) = decimator.vertices[i].p[k];
    curvatureTriangles.resize(decimator.triangleCount, 3);
    for (uint32_t i = 0; i < decimator.triangleCount; ++i)
        for (int k = 0; k < 3; ++k)
            curvatureTriangles(i, k) = decimator.triangles[i].v[k];
    // A failed decimation is only logged above; this check decides whether what it left can be
    // used.
    if (curvatureVertices.rows() == 0 || curvatureTriangles.rows() == 0) {
        skip(kNoWorkMesh);
        return;
    }

    zpLog(interface) << "Calc curvature..." << curvatureRadius;
    if (!zp::principalCurvature(curvatureVertices, curvatureTriangles, principalDirectionMax, principalDirectionMin,
                                principalValueMax, principalValueMin, curvatureRadius, true)) {
        skip(kNoCurvature);
        return;
    }
    switch (curvatureType) {
    case 1:
        curvatureValues = principalValueMin;
        break;
    case 2:
        curvatureValues = principalValueMax;
        break;
    default:
        // The mean of both principal values: 3 and -1 give 1.
        curvatureValues = (principalValueMax + principalValueMin) * 0.5;
        break;
    }
    Eigen::VectorXd smoothed;
    for (int pass = 0; pass < curvatureSmooth; ++pass) {
        // Written to a separate vector, so a pass reads only values of the pass before. With a
        // count of 0 the raw values stay.
        zp::averageOverNeighbours(curvatureValues, curvatureTriangles, smoothed);
        curvatureValues = smoothed;
    }
    // All-equal values become 0 everywhere rather than 0 / 0.
    zp::unitizeVectorXd(curvatureValues);
    // Built last, so once it is set the values per vertex are finished too.
    curvatureBvh = std::make_unique<ZpEigenBVH>(curvatureVertices, curvatureTriangles);
    if (interface)
        interface->logDoneTimer(5);
}
