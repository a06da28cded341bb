// Plane cut of the editable mesh: crossings per edge, splits in order, then the joins across the faces.
#include "objects/mesh/topology/ZpMeshPlaneSplit.h"

#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"

#include <algorithm>
#include <cmath>

namespace {

Vec3 meanNormal(const Vec3& a, const Vec3& b)
{
    Vec3 n = (a + b) * 0.5f;
    const float length = std::sqrt(dot(n, n));
    return length > 0.0f ? n / length : n;
}

} // namespace

ZpPlaneCrossing planeCrossingOfEdge(const ZpMesh& mesh, int edge, const Vec3& planePoint, const Vec3& planeNormal)
{
    ZpPlaneCrossing entry;
    const ZpMeshEdge& e = mesh.edges[size_t(edge)];
    const ZpMeshVertex& a = mesh.vertices[size_t(e.v1)];
    const ZpMeshVertex& b = mesh.vertices[size_t(e.v2)];
    float t = 0.0f;
    Vec3 hit;
    if (intersectSegmentPlane(a.position, b.position, planePoint, planeNormal, t, hit)) {
        entry.crosses = true;
        entry.position = hit;
        entry.normal = meanNormal(a.normal, b.normal);
    }
    return entry;
}

bool splitMeshByPlane(ZpMesh& mesh, const Vec3& planePoint, const Vec3& planeNormal, bool forceFaces,
                      std::vector<ZpPlaneCrossing>& crossings)
{
    crossings.clear();
    crossings.reserve(mesh.edges.size());
    for (size_t i = 0; i < mesh.edges.size(); ++i)
        crossings.push_back(planeCrossingOfEdge(mesh, int(i), planePoint, planeNormal));

    std::vector<int> finish;
    const bool result = splitMeshAtCrossings(mesh, crossings, forceFaces, finish);
    for (int v : finish) {
        if (v < 0 || size_t(v) >= mesh.vertices.size())
            continue;
        mesh.flagFaceUpdate(v);
        Vec3 position, normal;
        if (mesh.getClosestPointToReference(mesh.vertices[size_t(v)].position, position, normal)) {
            mesh.vertices[size_t(v)].position = position;
            mesh.vertices[size_t(v)].normal = normal;
        }
        mesh.refreshVertex(v);
    }
    mesh.updateFaces(false);
    mesh.generateRenderData();
    crossings.clear();
    return result;
}

bool splitMeshAtCrossings(ZpMesh& mesh, std::vector<ZpPlaneCrossing>& crossings, bool forceFaces,
                          std::vector<int>& finish)
{
    const std::vector<ZpMeshFace> faceCopy = mesh.faces;
    const std::vector<ZpMeshEdge> edgeCopy = mesh.edges;
    crossings.resize(edgeCopy.size());
    // Each face's sides as they are before the cut; a side without an edge stays -1 and is skipped.
    std::vector<int> faceSides(faceCopy.size() * 4, -1);
    for (size_t f = 0; f < faceCopy.size(); ++f)
        for (int k = 0; k < faceCopy[f].nv && k < 4; ++k)
            faceSides[f * 4 + size_t(k)] = mesh.getEdge(int(f), k);

    int n = int(mesh.vertices.size());
    for (size_t i = 0; i < edgeCopy.size(); ++i) {
        // A tag that finds the edge again whatever the splits do to the numbering.
        mesh.edges[i].scratchWords[0] = int(i) + 1;
        crossings[i].vertex = crossings[i].crosses ? n++ : -1;
    }

    bool result = false;
    for (size_t i = 0; i < crossings.size(); ++i) {
        if (!crossings[i].crosses)
            continue;
        const int tag = int(i) + 1;
        int edge = -1;
        // Splits only append, so the edge is normally still where it was.
        if (i < mesh.edges.size() && mesh.edges[i].scratchWords[0] == tag) {
            edge = int(i);
        } else {
            for (size_t e = 0; e < mesh.edges.size(); ++e)
                if (mesh.edges[e].scratchWords[0] == tag) {
                    edge = int(e);
                    break;
                }
        }
        if (edge < 0) {
            // Nothing was made here, so no face may join to the number it was promised.
            crossings[i].crosses = false;
            continue;
        }
        mesh.splitEdge(edge, crossings[i].position, crossings[i].normal);
        // The half appended by the split must not answer for the tag of the edge it came from.
        mesh.edges.back().scratchWords[0] = 0;
        crossings[i].vertex = int(mesh.vertices.size()) - 1;
        result = true;
    }

    for (size_t f = 0; f < faceCopy.size(); ++f) {
        int cut[4];
        int cutEdge[4];
        int count = 0;
        for (int k = 0; k < faceCopy[f].nv && k < 4; ++k) {
            const int e = faceSides[f * 4 + size_t(k)];
            if (e < 0 || size_t(e) >= crossings.size() || !crossings[size_t(e)].crosses)
                continue;
            cut[count] = crossings[size_t(e)].vertex;
            cutEdge[count] = e;
            ++count;
        }
        if (count < 2)
            continue;
        mesh.addEdge(cut[0], cut[1], true, false);
        mesh.updateFaces(false);
        if (forceFaces) {
            const ZpMeshEdge& e0 = edgeCopy[size_t(cutEdge[0])];
            const ZpMeshEdge& e1 = edgeCopy[size_t(cutEdge[1])];
            for (int k = 0; k < faceCopy[f].nv && k < 4; ++k) {
                const int c = faceCopy[f].corners()[k];
                if (c == e0.v1 || c == e0.v2 || c == e1.v1 || c == e1.v2)
                    continue;
                mesh.addEdge(cut[0], c, true, false);
                mesh.updateFaces(false);
                break;
            }
        }
        for (int k = 0; k < count; ++k)
            if (std::find(finish.begin(), finish.end(), cut[k]) == finish.end())
                finish.push_back(cut[k]);
    }

    return result;
}
