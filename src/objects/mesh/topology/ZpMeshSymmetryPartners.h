// Mirror partners of a mesh's vertices, edges and faces across the scene's symmetry plane, found through a
// hashed grid over the vertex positions instead of a pass over the whole mesh per query. Each query gives
// exactly what the mesh's findSymClosestVertex / findSymClosestEdge / findSymClosestFace give (same
// tolerance tests, same ties), so whole-selection commands stay linear on large meshes.
// The lookup reads the vertex positions when it is built and the edges and faces at the first query that needs
// them; build it again after the vertices change.
#pragma once

#include "geometry/ZpVec.h"
#include "objects/mesh/records/ZpMeshHotFields.h"

#include <cstdint>
#include <memory>
#include <vector>

class ZpMesh;

class ZpMeshSymmetryPartners
{
public:
    // A negative tolerance stands for the scene's symmetry tolerance (world units).
    ZpMeshSymmetryPartners(const ZpMesh& mesh, float tolerance);
    // The lookup the mesh keeps between commands, on the positions, edge ends and face corners of its compact copy,
    // which the caller has just refreshed (ZpMesh::hotFields) and which it reads in place (the copy holds it): built
    // again when a position, the number of vertices or the tolerance changed. Each use asks the scene for the mirror
    // images again, in the order a lookup built afresh asks (the scene keeps the last one it made), and keeps a
    // vertex's search only while its image is the same; hand it the edges and faces with takeEdgeEnds(hot) and
    // takeFaceCorners(hot). The answers and the scene's state are those of a lookup built afresh.
    static ZpMeshSymmetryPartners& kept(const ZpMesh& mesh, ZpMeshHotFields& hot, float tolerance);
    // The same lookup on the mesh's vertex positions as the caller read them (one per vertex, in index order),
    // for a caller that reads the vertex records for other words in the same pass.
    ZpMeshSymmetryPartners(const ZpMesh& mesh, float tolerance, std::vector<Vec3>&& vertexPositions);
    ~ZpMeshSymmetryPartners();
    ZpMeshSymmetryPartners(const ZpMeshSymmetryPartners&) = delete;
    ZpMeshSymmetryPartners& operator=(const ZpMeshSymmetryPartners&) = delete;

    // The vertex nearest to the mirror image of the point (lowest index on ties), or -1 when its squared
    // distance exceeds the squared tolerance. May be a vertex at the point itself.
    int vertexPartner(const Vec3& point) const;
    // vertexPartner of vertex v's position, with its mirror search kept for the edges and faces at v.
    int vertexPartnerOf(int v) const;
    // The first edge other than `edge`, without `skip` as an end, whose ends lie closer than the tolerance
    // to the mirror images of the edge's ends, in either order; -1 when none.
    int edgePartner(int edge, int skip) const;
    // The last face other than `face`, without `skip` as a corner, such that the mirrored corners of the face
    // lie closer than the tolerance to its corners (tested as the mesh's own search tests them); -1 when none.
    int facePartner(int face, int skip) const;

    // Works out at once the mirror image and the mirror search of every vertex the queries to come need: the
    // listed vertices (for vertexPartnerOf), the ends of the flagged edges (edgePartner) and the corners of the
    // flagged faces (facePartner), each asked of the scene in the order the queries would first ask; the searches
    // run in slices on the worker threads. Those queries then only read, so they may run side by side.
    void prepare(const std::vector<int>* vertices, const std::vector<uint8_t>* edges,
                 const std::vector<uint8_t>* faces);

    enum class Kind
    {
        Vertex,
        Edge,
        Face
    };
    // The partner of record `index` of one kind: vertexPartnerOf, edgePartner(index, -1) or facePartner(index, -2).
    int partnerOf(Kind kind, int index) const;
    // partnerOf every asked record of one kind by index, -1 for the others: every search worked out at once
    // (prepare), then the queries side by side on the worker threads.
    std::vector<int> partnersOf(Kind kind, const std::vector<uint8_t>& asked);
    // The same kept by the lookup between uses: entry i is partnerOf(kind, i) for every asked i (the other entries
    // are unspecified). An answer worked out before is given again while the mirror images, the edges or faces
    // and the tolerance it came from stand, so that asking again on an unchanged mesh searches nothing; every
    // image is still asked of the scene as partnersOf asks.
    const std::vector<int>& keptPartnersOf(Kind kind, const std::vector<uint8_t>& asked);

    // Reads the edges and faces again after records were deleted or added; valid only while the vertices (their
    // number and positions) are those the lookup was built on. Each is read at its first query after this (a
    // lookup for vertices alone reads neither).
    void refreshAdjacency();

    // A face's corners as the lookup keeps them.
    using Corners = ZpMeshHotFields::Corners;
    // The edges' ends (v1, v2 of every edge in index order) and the faces' corners (every face in index order)
    // as the caller read them from the mesh's current records, taken instead of reading the records again.
    void takeEdgeEnds(std::vector<int>&& taken);
    void takeFaceCorners(std::vector<Corners>&& taken);
    // The same from the mesh's compact copy, read in place (the copy must outlive the lookup, as the one it keeps
    // does) and taken again only when its ends (corners) changed since they were last taken from it; take them
    // again before asking after the copy was refreshed.
    void takeEdgeEnds(const ZpMeshHotFields& hot);
    void takeFaceCorners(const ZpMeshHotFields& hot);

    float tolerance = 0.0f;

private:
    struct Grid;
    // The vertices whose squared distance to p is at most `bound2` (a superset of the exact tests, which
    // the callers apply themselves).
    void near(const Vec3& p, float bound2, std::vector<int>& out, std::vector<Vec3>* where = nullptr) const;
    // Sets out[i] = partnerOf(kind, i) for every i marked in `which`, each search worked out at once first;
    // `vertexList` is scratch for the vertices' list.
    void searchAsked(Kind kind, const std::vector<uint8_t>& which, std::vector<int>& vertexList, std::vector<int>& out);

    // The kept lookup, on the compact copy's positions.
    ZpMeshSymmetryPartners(const ZpMesh& mesh, float tolerance, const ZpMeshHotFields& hot);

    const ZpMesh& mesh;
    // The vertex positions the lookup was built on, read by every test instead of the whole vertex records: its
    // own copy, or the compact copy's (for the lookup that copy keeps, built again when they change).
    std::vector<Vec3> ownPositions;
    const std::vector<Vec3>& positions;
    std::unique_ptr<Grid> grid;
    // Edges and faces at each vertex, as offsets into flat lists, and compact copies of the edges' ends and the
    // faces' corners (built from the edge and face arrays when first asked for).
    void readEdges() const;
    void readFaces() const;
    // The adjacency built from edgeEnds and faceCorners.
    void buildEdgeStar() const;
    void buildFaceStar() const;
    void buildGrid();
    mutable std::vector<int> edgeStart, edgeList, faceStart, faceList;
    // The ends and corners read: the lookup's own copies, or the mesh's compact copy, which the lookup then reads
    // in place (taken again from it after they changed).
    mutable std::vector<int> ownEdgeEnds;
    mutable std::vector<Corners> ownFaceCorners;
    mutable const std::vector<int>* ends = &ownEdgeEnds;
    mutable const std::vector<Corners>* corners = &ownFaceCorners;
    // Move on whenever the adjacency is built again.
    mutable uint64_t edgeGeneration = 0;
    mutable uint64_t faceGeneration = 0;
    mutable bool edgesRead = false;
    mutable bool facesRead = false;
    // The mirror image of vertex v's position, worked out once per vertex.
    const Vec3& image(int v) const;
    // The vertices near the mirror image of vertex v (within the tolerance, with the search's slack), as a run of
    // `hits`: searched once per vertex, however many edges and faces ask.
    void mirrorHits(int v, size_t& begin, size_t& count) const;
    mutable std::vector<Vec3> images;
    // 0: never worked out, 1: worked out in this use, 2: in an earlier use (checked again when next asked).
    mutable std::vector<unsigned char> imageKnown;
    // Moves on whenever a vertex's image is found changed from the one of an earlier use.
    mutable uint64_t imageEpoch = 0;
    // keptPartnersOf's answers of one kind (kUnknown where not worked out) and what they were worked out on.
    struct KeptAnswers
    {
        std::vector<int> partner;
        uint64_t imageEpoch = 0;
        uint64_t adjacency = 0;
        size_t records = 0;
        float tolerance = 0.0f;
        bool valid = false;
    };
    KeptAnswers keptAnswers[3];
    // The records keptPartnersOf searches for (asked, without a kept answer) and their vertices, and prepare's
    // marks of the vertices it listed (all clear between uses).
    std::vector<uint8_t> pending;
    std::vector<int> askedVertices;
    std::vector<unsigned char> listed;
    mutable std::vector<int> hitStart, hitCount, hits;
    // Worked out with each vertex's search: the one vertex near its mirror image by the edge search's test
    // (`edge`) and by the face search's (`face`), -1 when none is, -2 when several are, for `tolerance`. Most
    // vertices of a symmetric mesh have exactly one, which the edge and face searches then follow directly.
    struct MirrorNear
    {
        int edge;
        int face;
        float tolerance;
    };
    mutable std::vector<MirrorNear> mirrorNear;
    // From the vertices a search found and their positions.
    void findMirrorNear(size_t v, const int* found, const Vec3* where, size_t count) const;
    // mirrorNear of vertex v when it holds for v's current search and the current tolerance, else null.
    const MirrorNear* knownMirrorNear(int v) const;
    mutable std::vector<int> scratch;
    mutable std::vector<Vec3> scratchWhere;
    // For a lookup kept by the mesh: the versions of the compact copy's positions, edge ends and face corners it
    // holds (0: not taken from the copy), and the tolerance it was built for.
    uint64_t positionsVersion = 0;
    uint64_t edgeEndsVersion = 0;
    uint64_t faceCornersVersion = 0;
    float builtTolerance = 0.0f;
    // The images are asked of the scene again; searches stay while the images they were made for do.
    void reuse();
    // The face search's bound worked out for the current tolerance.
    void updateBound() const;
    // The face search's squared bound for the tolerance it was worked out for (and whether it is exact).
    mutable float boundTolerance = -1.0f;
    mutable float faceBound = 0.0f;
    mutable bool exactBound = false;
};
