// Mirror partners of a mesh's vertices, edges and faces across the scene's symmetry plane, found through a
// hashed grid over the vertex positions instead of a pass over the whole mesh per query. Each query gives
// exactly what the mesh's findSymClosestVertex / findSymClosestEdge / findSymClosestFace give (same
// tolerance tests, same ties), so whole-selection commands stay linear on large meshes.
// The lookup reads the vertex positions when it is built and the edges and faces at the first query that needs
// them; build it again after the vertices change.
#pragma once

#include "geometry/ZpVec.h"

#include <memory>
#include <vector>

class ZpMesh;

class ZpMeshSymmetryPartners
{
public:
    // A negative tolerance stands for the scene's symmetry tolerance (world units).
    ZpMeshSymmetryPartners(const ZpMesh& mesh, float tolerance);
    ~ZpMeshSymmetryPartners();
    ZpMeshSymmetryPartners(const ZpMeshSymmetryPartners&) = delete;
    ZpMeshSymmetryPartners& operator=(const ZpMeshSymmetryPartners&) = delete;

    // The vertex nearest to the mirror image of the point (lowest index on ties), or -1 when its squared
    // distance exceeds the squared tolerance. May be a vertex at the point itself.
    int vertexPartner(const Vec3& point) const;
    // The first edge other than `edge`, without `skip` as an end, whose ends lie closer than the tolerance
    // to the mirror images of the edge's ends, in either order; -1 when none.
    int edgePartner(int edge, int skip) const;
    // The last face other than `face`, without `skip` as a corner, such that the mirrored corners of the face
    // lie closer than the tolerance to its corners (tested as the mesh's own search tests them); -1 when none.
    int facePartner(int face, int skip) const;

    // Reads the edges and faces again after records were deleted or added; valid only while the vertices (their
    // number and positions) are those the lookup was built on. Each is read at its first query after this (a
    // lookup for vertices alone reads neither).
    void refreshAdjacency();

    float tolerance = 0.0f;

private:
    struct Grid;
    // The vertices whose squared distance to p is at most `bound2` (a superset of the exact tests, which
    // the callers apply themselves).
    void near(const Vec3& p, float bound2, std::vector<int>& out) const;

    const ZpMesh& mesh;
    std::unique_ptr<Grid> grid;
    // Edges and faces at each vertex, as offsets into flat lists (built from the edge and face arrays when first
    // asked for).
    void readEdges() const;
    void readFaces() const;
    mutable std::vector<int> edgeStart, edgeList, faceStart, faceList;
    mutable bool edgesRead = false;
    mutable bool facesRead = false;
    // The vertices near the mirror image of vertex v (within the tolerance, with the search's slack): asked once
    // per vertex, however many edges and faces ask.
    void mirrorHits(int v, const Vec3& image, std::vector<int>& out) const;
    mutable std::vector<int> hitStart, hitCount, hits;
    mutable std::vector<int> scratchA, scratchB;
    mutable std::vector<unsigned char> flagA, flagB;
};
