// Matrix mesh: directed edges of its own face matrix and the long-edge subdivision built on them.
#include "objects/eigenmesh/ZpEigenMesh.h"

#include "dedge/ZpDEdge.h"
#include "dedge/ZpEdgeSubdivision.h"
#include "framework/ZpLog.h"

#include <QDebug>

#include <algorithm>
#include <string>

namespace {

// The returned callback keeps the interface pointer, so it must not be used after the interface is
// gone. noquote() stops QDebug from wrapping each line in quotation marks.
zp::ZpProgress logTo(ZpInterface* interface)
{
    zp::ZpProgress progress;
    progress.log = [interface](const std::string& line) { zpLog(interface).noquote() << QString::fromStdString(line); };
    return progress;
}

} // namespace

bool ZpEigenMesh::buildDEdge(zp::VectorXu& vertexEdge, zp::VectorXu& oppositeEdge, zp::VectorXb& boundary,
                             zp::VectorXb& nonManifold)
{
    zp::ZpDEdgeCounts counts;
    if (!zp::buildDEdgeRows(F, (size_t)V.rows(), vertexEdge, oppositeEdge, boundary, nonManifold, &counts,
                            logTo(interface)))
        return false;
    // These counts are only reported: boundary, isolated or non-manifold vertices do not make the
    // call fail.
    if (counts.nonManifold)
        zpLog(interface) << counts.nonManifold << " non-manifold vertices, ";
    if (counts.boundary)
        zpLog(interface) << counts.boundary << " boundary vertices, ";
    if (counts.isolated)
        zpLog(interface) << counts.isolated << " isolated vertices, ";
    return true;
}

bool ZpEigenMesh::subdivide(float maxLength, bool serial)
{
    deleteRenderer();
    // An empty face matrix passes whatever its width.
    if (F.rows() > 0 && F.cols() != 3) {
        zpLog(interface) << "Error:" << "Only a triangle mesh can be subdivided; the face matrix is" << F.cols()
                         << "wide";
        return false;
    }
    zp::VectorXu vertexEdge, oppositeEdge;
    zp::VectorXb boundary, nonManifold;
    if (!buildDEdge(vertexEdge, oppositeEdge, boundary, nonManifold))
        return false;
    const bool done = zp::subdivideLongEdgesRows(F, V, vertexEdge, oppositeEdge, boundary, nonManifold, maxLength,
                                                 serial, logTo(interface));
    // The call above changed F and V directly, so the counters are brought up to date first and
    // what depends on them is rebuilt after. This also happens when done is false.
    numFacesPerVertex.clear();
    valid = false;
    updateNumFaces();
    updateNumVertices();
    // F is three columns wide here, so each face has three corners.
    std::fill(faceNumVertices.begin(), faceNumVertices.end(), 3u);
    calcNumFacesPerVertices();
    buildNormals();
    return done;
}
