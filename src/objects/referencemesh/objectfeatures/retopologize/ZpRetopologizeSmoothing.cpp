// Smoothing around the retopology meshes: Laplacian and tangential smoothing of the work mesh, its display
// copy, the final smoothing of the quads with projection back onto the work mesh, the work-mesh statistics,
// and the checks and helpers that work on the work mesh.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "objects/referencemesh/objectfeatures/retopologize/ZpRetopologize.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "app/ZpProperties.h"
#include "bvh/ZpEigenBVH.h"
#include "dedge/ZpPlaneSplit.h"
#include "geometry/Adjacency.h"
#include "geometry/MatrixFunctions.h"
#include "geometry/Normals.h"
#include "geometry/ZpGeometry.h"
#include "kernel/ZpProgress.h"
#include "objects/referencemesh/ZpReferenceMesh.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <limits>

namespace {

// The mean of the listed vertices' positions, summed and divided in floats.
Eigen::Vector3f meanOf(const Eigen::MatrixXd& V, const std::vector<int>& list)
{
    Eigen::Vector3f sum = Eigen::Vector3f::Zero();
    for (int j : list)
        sum += Eigen::Vector3f(float(V(j, 0)), float(V(j, 1)), float(V(j, 2)));
    return sum / float(list.size());
}

// Whether every neighbour index names a row of V (lists built for another mesh are not read).
bool listsFit(const std::vector<std::vector<int>>& lists, Eigen::Index rows)
{
    for (const std::vector<int>& list : lists)
        for (int j : list)
            if (j < 0 || j >= rows)
                return false;
    return true;
}

} // namespace

void ZpRetopologize::smoothMesh()
{
    zpLog(interface) << "Smooth steps" << smoothSteps;
    restVertices = workVertices;
    const Eigen::Index n = workVertices.rows();
    if (adjacency.size() == size_t(n) && borderVertex.size() == size_t(n) && listsFit(adjacency, n)) {
        Eigen::MatrixXd next = workVertices;
        for (int step = 0; step < smoothSteps; ++step) {
            tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, n, 1024),
                              [&](const tbb::blocked_range<Eigen::Index>& r) {
                                  for (Eigen::Index i = r.begin(); i != r.end(); ++i) {
                                      const std::vector<int>& list = adjacency[size_t(i)];
                                      if (list.empty() || borderVertex[size_t(i)])
                                          continue;
                                      next.row(i) = meanOf(workVertices, list).cast<double>().transpose();
                                  }
                              });
            workVertices = next;
        }
    }
    updateWorkMesh();
}

void ZpRetopologize::updateWorkMesh()
{
    workMesh->valid = false;
    workMesh->clearRenderData();
    const Eigen::Index rows = std::min<Eigen::Index>(workVertices.rows(), Eigen::Index(workMesh->numVertices));
    for (Eigen::Index i = 0; i < rows; ++i)
        workMesh->setVertex(unsigned(i), float(workVertices(i, 0)), float(workVertices(i, 1)),
                            float(workVertices(i, 2)));
    workMesh->buildNormals();
    workMesh->valid = true;
}

void ZpRetopologize::smoothQuadMesh()
{
    if (object) {
        finalSmooth = object->getBool(QStringLiteral("retopologize_finalSmooth"));
        finalSmoothFactor = object->getFloat(QStringLiteral("retopologize_finalSmoothFactor"));
    }
    if (interface)
        interface->startTimer(0, QStringLiteral("Smooth quad mesh..."));
    zpLog(interface) << (finalSmooth ? "true" : "false") << finalSmoothFactor;
    quadMesh->valid = false;
    quadMesh->clearRenderData();

    zpLog(interface) << "Init";
    std::vector<std::vector<int>> neighbours;
    quadMesh->getVerticesNeighbours(neighbours);
    Eigen::MatrixXd& Q = quadMesh->V;
    const Eigen::Index n = Q.rows();
    const float reach = float(10.0 * targetEdgeLength);
    const bool fits = neighbours.size() == size_t(n) && listsFit(neighbours, n) && Q.cols() >= 3;

    // One iteration: the selected vertices move towards their neighbours' mean by `weight` and onto the
    // work mesh. Pass 1 projects the mean itself; the blend is only its fallback.
    std::vector<char> missed(size_t(std::max<Eigen::Index>(n, 0)), 0);
    const auto iterate = [&](auto selects, float weight, bool projectMean) {
        Eigen::MatrixXd next = Q;
        std::fill(missed.begin(), missed.end(), char(0));
        tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, n, 256), [&](const tbb::blocked_range<Eigen::Index>& r) {
            for (Eigen::Index i = r.begin(); i != r.end(); ++i) {
                const std::vector<int>& list = neighbours[size_t(i)];
                if (list.empty() || !selects(i, list.size()))
                    continue;
                const Eigen::Vector3f c = meanOf(Q, list);
                const Eigen::Vector3f p(float(Q(i, 0)), float(Q(i, 1)), float(Q(i, 2)));
                const Eigen::Vector3f q = weight * c + (1.f - weight) * p;
                Eigen::Vector3f onSurface;
                uint32_t triangle = 0;
                if (bvh && bvh->bvh && bvh->bvh->findNearestPointOnSurface(projectMean ? c : q, onSurface, triangle, reach)) {
                    next.row(i) << onSurface.x(), onSurface.y(), onSurface.z();
                } else {
                    next.row(i) << q.x(), q.y(), q.z();
                    missed[size_t(i)] = 1;
                }
            }
        });
        Q = std::move(next);
        // In index order, whatever the threads did.
        for (Eigen::Index i = 0; i < n; ++i)
            if (missed[size_t(i)])
                zpLog(interface) << "Warning:" << "Couldn't project vertex" << int(i);
    };

    // Folded quads (the halves of either diagonal facing opposite ways) are counted for the log. Moving
    // their corners to their neighbours' mean would unfold most of them, but it also pulls thin rims
    // and tips inwards, which costs more than the fold.
    const auto countFolds = [&]() {
        int folded = 0;
        for (unsigned f = 0; f < quadMesh->numFaces; ++f) {
            if (quadMesh->cornerCount(f) != 4)
                continue;
            Eigen::Vector3d p[4];
            bool inside = true;
            for (unsigned k = 0; k < 4 && inside; ++k) {
                const int c = quadMesh->getFaceVertex(f, k);
                inside = c >= 0 && c < n;
                if (inside)
                    p[k] = Q.row(c).transpose();
            }
            if (!inside)
                continue;
            const auto normal = [&](int a, int b, int d) { return (p[b] - p[a]).cross(p[d] - p[a]); };
            folded += normal(0, 1, 2).dot(normal(0, 2, 3)) < 0.0 || normal(1, 2, 3).dot(normal(1, 3, 0)) < 0.0;
        }
        return folded;
    };
    // The vertices that closed holes sit at their loop's centre, off the surface: they move to their
    // neighbours' mean on the surface a few times over before the smoothing proper.
    const auto added = [this, n](Eigen::Index i, size_t) { return i >= firstAddedQuadVertex && i < n; };

    zpLog(interface) << "Pass 1";
    if (fits) {
        for (int it = 0; firstAddedQuadVertex < n && it < 8; ++it)
            iterate(added, 1.f, true);
        for (int it = 0; it < 20; ++it)
            iterate([](Eigen::Index, size_t count) { return count == 6; }, 0.025f, true);
    }
    if (finalSmooth) {
        zpLog(interface) << "Pass 2";
        for (int it = 0; fits && it < 20; ++it)
            iterate([](Eigen::Index, size_t count) { return count != 8; }, finalSmoothFactor * 0.5f / 20.f, false);
        zpLog(interface) << "Pass 3";
        for (int it = 0; fits && it < 20; ++it)
            iterate([](Eigen::Index, size_t count) { return count == 8; }, finalSmoothFactor / 20.f, false);
    }
    if (fits)
        zpLog(interface) << "Folded quads" << countFolds();
    if (!finalSmooth) {
        if (interface)
            interface->logDoneTimer(0);
        quadMesh->buildNormals();
        quadMesh->valid = true;
        return;
    }
    quadMesh->buildNormals();
    quadMesh->valid = true;
    if (interface) {
        interface->logDoneTimer(0);
        interface->refresh();
    }
}

ZpMeshStats ZpRetopologize::getStats() const
{
    ZpMeshStats result;
    if (workVertices.rows() == 0 || workFaces.rows() == 0 || workFaces.cols() < 3) {
        const float inf = std::numeric_limits<float>::infinity();
        result.bboxMin = Vec3(inf, inf, inf);
        result.bboxMax = Vec3(-inf, -inf, -inf);
        return result;
    }
    zp::ZpEigenMeshStats s;
    zp::calcStats(workVertices, workFaces.leftCols(3), s);
    result.totalArea = s.totalArea;
    result.minArea = s.minArea;
    result.maxArea = s.maxArea;
    result.meanArea = s.meanArea;
    result.minPerimeter = s.minPerimeter;
    result.maxPerimeter = s.maxPerimeter;
    result.meanPerimeter = s.meanPerimeter;
    result.minEdgeLength = s.minEdgeLength;
    result.maxEdgeLength = s.maxEdgeLength;
    result.meanEdgeLength = s.meanEdgeLength;
    const auto vec = [](const double* d) { return Vec3(float(d[0]), float(d[1]), float(d[2])); };
    result.centroid = vec(s.centroid);
    result.extent = vec(s.extent);
    result.bboxMin = vec(s.bboxMin);
    result.bboxMax = vec(s.bboxMax);
    result.bboxCenter = vec(s.bboxCenter);
    result.bboxSize = vec(s.bboxSize);
    return result;
}

void ZpRetopologize::tanSmoothMesh()
{
    if (interface)
        interface->startTimer(0, QStringLiteral("Tan Smooth mesh..."));
    // The line names the passes that actually run.
    zpLog(interface) << "Tan smooth steps" << tanSmoothPasses;
    restVertices = workVertices;
    const Eigen::Index n = workVertices.rows();
    if (adjacency.size() == size_t(n) && borderVertex.size() == size_t(n) && listsFit(adjacency, n)) {
        for (int pass = 0; pass < tanSmoothPasses; ++pass) {
            if (vertexNormals.rows() != n)
                zp::perVertexNormals(workVertices, workFaces, vertexNormals);
            Eigen::MatrixXd next = workVertices;
            for (Eigen::Index i = 0; i < n; ++i) {
                const std::vector<int>& list = adjacency[size_t(i)];
                if (list.empty() || borderVertex[size_t(i)])
                    continue;
                const Eigen::Vector3f c = meanOf(workVertices, list);
                Vec3 moved(c.x(), c.y(), c.z());
                const Vec3 normal(float(vertexNormals(i, 0)), float(vertexNormals(i, 1)), float(vertexNormals(i, 2)));
                if (dot(normal, normal) > 1e-10f) {
                    const Vec3 at(float(workVertices(i, 0)), float(workVertices(i, 1)), float(workVertices(i, 2)));
                    float distance = 0.f;
                    moved = projectPointOnPlane(moved, at, normal, distance);
                }
                next.row(i) << moved.x, moved.y, moved.z;
            }
            workVertices = std::move(next);
            zp::perFaceNormals(workVertices, workFaces, faceNormals);
            zp::perVertexNormals(workVertices, workFaces, vertexNormals);
        }
    }
    updateWorkMesh();
    if (interface)
        interface->logDoneTimer(0);
}

void ZpRetopologize::subdivideMesh(float maxLength)
{
    // A length of zero or less would split without end.
    if (!(maxLength > 0.f))
        return;
    zp::subdivideMesh(workVertices, workFaces, maxLength, kernelHooks());
}

void ZpRetopologize::snapWorkMeshBorders()
{
    if (interface)
        interface->startTimer(1, QStringLiteral("Fix work mesh borders..."));
    Eigen::MatrixXi triangles;
    if (owner)
        owner->getActiveTriangles(triangles);
    Eigen::MatrixXi adjacent, adjacentEdges;
    zp::triangleTriangleAdjacency(triangles, adjacent, adjacentEdges);
    long long count = 0;
    for (Eigen::Index f = 0; f < adjacent.rows(); ++f)
        for (int k = 0; k < 3; ++k)
            count += adjacent(f, k) == -1 ? 1 : 0;
    zpLog(interface) << "Built" << count << "reference border edges";
    if (interface)
        interface->logDoneTimer(1);
}

bool ZpRetopologize::checkMesh()
{
    if (interface)
        interface->startTimer(0, QStringLiteral("Check mesh integrity..."));
    int count = 0;
    for (Eigen::Index v = 0; v < workVertices.rows(); ++v) {
        if (size_t(v) < VF.size() && !VF[size_t(v)].empty())
            continue;
        zpLog(interface) << "Warning:" << "Found singular vertex" << int(v);
        ++count;
    }
    zpLog(interface) << "Unconnected vertices" << count;
    if (count > 0)
        return false;
    if (interface)
        interface->logDoneTimer(0);
    return true;
}
