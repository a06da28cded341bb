// Remeshing run: validates the input, clears it of scan defects, sizes the lattice from the surface
// area, prepares the input, and drives the hierarchy, the optimiser and the extraction.
#include "remesh/ZpRemeshPipeline.h"

#include "bvh/ZpMatrixBVH.h"
#include "dedge/ZpDEdge.h"
#include "dedge/ZpEdgeSubdivision.h"
#include "remesh/ZpExtraction.h"
#include "remesh/ZpFaceCleanup.h"
#include "remesh/ZpHierarchy.h"
#include "remesh/ZpInputCleanup.h"
#include "remesh/ZpMeshAttributes.h"
#include "remesh/ZpMeshStats.h"
#include "remesh/ZpOptimizer.h"

#include <Eigen/Geometry>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>

namespace zp {

float remeshScale(double surfaceArea, const ZpRemeshSettings& settings)
{
    const float a = (float)(surfaceArea / (double)std::max(1u, settings.targetFaces));
    if (!settings.quads)
        return 2.f * std::sqrt(0.57735026f * a);
    return settings.allowTriangles ? std::sqrt(a) : 2.f * std::sqrt(a);
}

double remeshMinimumPieceArea(double surfaceArea, uint32_t targetFaces)
{
    return 4.0 * surfaceArea / double(std::max(1u, targetFaces));
}

double remeshMinimumOutputPieceArea(double surfaceArea, uint32_t targetFaces)
{
    return 0.5 * remeshMinimumPieceArea(surfaceArea, targetFaces);
}

const char* const ZpRemeshTooFineMessage = "Error: the target face count needs a finer mesh than can be built";

bool remeshNeedsRefinement(const MeshStats& stats, float scale)
{
    return 2.0 * stats.maximumEdgeLength > scale || stats.maximumEdgeLength > 2.0 * stats.averageEdgeLength;
}

float remeshRefinementLength(const MeshStats& stats, float scale)
{
    return std::min(2.f * (float)stats.averageEdgeLength, 0.5f * scale);
}

double remeshRefinedTriangles(double surfaceArea, float maxLength)
{
    // As many as equilateral triangles of side maxLength (area 0.433 maxLength^2) cover: a lower bound,
    // since refined edges end up between half the limit and the limit.
    return surfaceArea / (0.43 * (double)maxLength * (double)maxLength);
}

bool remeshTriangleMesh(const MatrixXf& inV, const MatrixXu& inF, const ZpRemeshSettings& settings, ZpRemeshResult& result,
                        const ZpProgress& progress)
{
    result = ZpRemeshResult();
    if (inF.rows() != 3 || inF.cols() == 0 || inV.rows() != 3 || inV.cols() == 0) {
        progress.message("Error: the mesh has no triangles to remesh");
        return false;
    }
    if ((inF.array() >= (uint32_t)inV.cols()).any()) {
        progress.message(ZpDEdgeOutOfBoundsMessage);
        return false;
    }
    if (!inV.allFinite()) {
        progress.message("Error: the mesh has vertex coordinates that are not numbers");
        return false;
    }
    if (settings.targetFaces == 0) {
        progress.message("Error: the target face count must be at least 1");
        return false;
    }
    MatrixXf V = inV;
    MatrixXu F = inF;
    const int rosy = settings.quads ? 4 : 6;
    const int posy = settings.quads ? 4 : 3;
    const bool pureQuad = settings.quads && !settings.allowTriangles;

    progress("Remeshing", 0.f);
    VectorXu V2E, E2E;
    VectorXb boundary, nonManifold;
    if (!build_dedge(F, V, V2E, E2E, boundary, nonManifold, progress))
        return false;
    // Copies, fins, bow-tie wings and specks of a scan would otherwise be borders that hold the fields
    // and snap the lattice onto themselves. A separate piece with room for two faces across (an eye, a
    // button) is part of the shape and is remeshed; only smaller specks go.
    const double inputArea = compute_mesh_stats(F, V, true).surfaceArea;
    result.input = cleanupInput(V, F, E2E, nonManifold, 0.0, nullptr, nullptr,
                                remeshMinimumPieceArea(inputArea, settings.targetFaces));
    if (result.input.changed() && !build_dedge(F, V, V2E, E2E, boundary, nonManifold, progress))
        return false;
    if (F.cols() == 0) {
        progress.message("Error: the mesh has no surface area");
        return false;
    }
    const MeshStats stats = compute_mesh_stats(F, V, true);
    const float scale = remeshScale(stats.surfaceArea, settings);
    if (!(stats.surfaceArea > 0.0) || !(scale > 0.f) || !std::isfinite(scale)) {
        progress.message("Error: the mesh has no surface area");
        return false;
    }
    result.scale = scale;

    const bool refine = remeshNeedsRefinement(stats, scale);
    const float maxLength = remeshRefinementLength(stats, scale);
    // A target far beyond what the machine can hold is refused rather than run out of memory.
    if (refine && remeshRefinedTriangles(stats.surfaceArea, maxLength) > kRemeshMaxTriangles) {
        progress.message(ZpRemeshTooFineMessage);
        return false;
    }
    if (refine) {
        if (!subdivide(F, V, V2E, E2E, boundary, nonManifold, maxLength, true, progress))
            return false;
        if (!build_dedge(F, V, V2E, E2E, boundary, nonManifold, progress))
            return false;
    }
    progress("Remeshing", 0.2f);
    if (progress.aborted())
        return false;
    AdjacencyMatrix adj = generate_adjacency_matrix_uniform(F, V2E, E2E, nonManifold, progress);
    progress("Remeshing", 0.3f);
    MatrixXf N;
    std::set<uint32_t> creaseIn;
    if (settings.creaseAngle > 0.f) {
        VectorXb boundaryCopy = boundary;
        generate_crease_normals(F, V, V2E, E2E, boundaryCopy, nonManifold, settings.creaseAngle, N, creaseIn, progress);
    } else {
        generate_smooth_normals(F, V, V2E, E2E, nonManifold, N, progress);
    }
    VectorXf A;
    compute_dual_vertex_areas(F, V, V2E, E2E, nonManifold, A, progress);
    if (progress.aborted())
        return false;
    progress("Remeshing", 0.5f);

    MultiResolutionHierarchy mRes;
    mRes.setE2E(std::move(E2E));
    mRes.setAdj(std::move(adj));
    mRes.setF(std::move(F));
    mRes.setV(std::move(V));
    mRes.setA(A);
    mRes.setN(std::move(N));
    mRes.setScale(scale);
    if (!mRes.build(true, progress))
        return false;
    mRes.resetSolution();
    progress("Remeshing", 0.6f);

    // Borders (and creases, which the crease normals cut open) hold the fields along their edges.
    mRes.clearConstraints();
    mRes.constrainToBorders();
    mRes.propagateConstraints(rosy, posy);
    progress("Remeshing", 0.7f);
    if (progress.aborted())
        return false;

    // The surface search places the vertices that the face extraction adds (and the smoothing's moves).
    auto bvh = std::make_unique<BVH>(&mRes.F(), &mRes.V(), &mRes.N(), stats.aabb);
    if (!bvh->build(ProgressCallback(), [&progress]() { return progress.aborted(); }))
        return false;
    progress("Remeshing", 0.8f);
    if (progress.aborted())
        return false;

    {
        Optimizer optimizer(mRes, false);
        optimizer.setRoSy(rosy);
        optimizer.setPoSy(posy);
        optimizer.setExtrinsic(settings.extrinsic);
        // The worker reads the stop as this thread saw it: the caller's abort check may answer only on the
        // caller's own thread (the interface reads Escape there), so this thread asks it while it waits.
        std::atomic<bool> stopped{false};
        optimizer.setProgress(ZpProgress{nullptr, [&stopped]() { return stopped.load(); }, nullptr});
        const auto waitForWorker = [&]() {
            while (!optimizer.waitFor(50))
                if (!stopped && progress.aborted())
                    stopped = true;
            return !stopped && !optimizer.aborted();
        };
        optimizer.optimizeOrientations(-1);
        optimizer.notify();
        if (!waitForWorker()) {
            optimizer.shutdown();
            return false;
        }
        std::map<uint32_t, uint32_t> singularities;
        compute_orientation_singularities(mRes, singularities, settings.extrinsic, rosy);
        result.singularities = singularities.size();
        optimizer.optimizePositions(-1);
        optimizer.notify();
        const bool positioned = waitForWorker();
        optimizer.shutdown();
        if (!positioned || progress.aborted())
            return false;
    }
    progress("Remeshing", 0.85f);

    std::vector<std::vector<TaggedLink>> graph;
    MatrixXf O, ON, Nf;
    if (!extract_graph(mRes, settings.extrinsic, rosy, posy, graph, O, ON, creaseIn, result.creases, true, true, true,
                       true, progress))
        return false;
    MatrixXu faces;
    if (!extract_faces(graph, O, ON, Nf, faces, posy, scale, result.creases, true, pureQuad, bvh.get(),
                       settings.smoothIterations, progress))
        return false;
    // Pieces of a face or two, or of less area than a kept input piece comes out with, are specks of the
    // lattice, not shapes.
    result.cleanup = cleanupFaces(O, ON, faces, result.creases, 2, 0.0,
                                  remeshMinimumOutputPieceArea(stats.surfaceArea, settings.targetFaces));
    if (progress.aborted())
        return false;
    result.O = std::move(O);
    result.F = std::move(faces);
    result.polygons = polygonsFromFaces(result.F);
    progress("Remeshing", 1.f);
    return true;
}

std::vector<std::vector<uint32_t>> polygonsFromFaces(const MatrixXu& F)
{
    std::vector<std::vector<uint32_t>> polygons;
    std::map<uint32_t, std::map<uint32_t, uint32_t>> fans; // centre -> (from -> to)
    for (Eigen::Index f = 0; f < F.cols(); ++f) {
        if (F.rows() == 4 && F(2, f) == F(3, f)) {
            fans[F(2, f)][F(0, f)] = F(1, f);
            continue;
        }
        std::vector<uint32_t> p;
        for (Eigen::Index r = 0; r < F.rows(); ++r)
            if (p.empty() || p.back() != F(r, f))
                p.push_back(F(r, f));
        while (p.size() > 1 && p.front() == p.back())
            p.pop_back();
        polygons.push_back(std::move(p));
    }
    for (const auto& fan : fans) {
        const auto& links = fan.second;
        std::vector<uint32_t> p;
        uint32_t current = links.begin()->first;
        for (size_t steps = 0; steps < links.size(); ++steps) {
            p.push_back(current);
            auto it = links.find(current);
            if (it == links.end())
                break;
            current = it->second;
            if (current == p.front())
                break;
        }
        polygons.push_back(std::move(p));
    }
    return polygons;
}

} // namespace zp
