// Bounding-volume hierarchy over the triangles of one reference mesh, or over its vertices as small
// disks when it has none: parallel binned build, then ray, proximity, plane and circle queries.
#pragma once

#include "geometry/ZpGeometry.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class QString;
class ZpInterface;
struct ZpReferenceTriangle;
struct ZpReferenceMeshGroup;

// Which triangles the queries see. Triangles of group 0 (the world group) always pass; any other mode
// value behaves like ZpBVHGroupFilterAll.
enum ZpBVHGroupFilter : int32_t
{
    ZpBVHGroupFilterAll = 0,
    ZpBVHGroupFilterVisible = 1,
    ZpBVHGroupFilterList = 2,
};

// Axis-aligned box; the empty box has every minimum at +infinity and every maximum at -infinity.
struct ZpBVHAABB
{
    float min[3];
    float max[3];
};

// One node, 32 bytes. Word 0: bit 0 is the leaf flag, bits 1..31 a leaf's element count (a leaf stores
// count * 2 + 1, an inner node 0). Word 1: a leaf's first index-array position, or an inner node's right
// child. The left child of node k is node k + 1.
struct alignas(32) ZpBVHNode
{
    uint32_t word0;
    uint32_t word1;
    ZpBVHAABB box;

    bool isLeaf() const { return (word0 & 1u) != 0; }
    uint32_t count() const { return word0 >> 1; }
};

// A ray or circle crossing: the element (triangle, or vertex of a vertex-mode hierarchy), the ray
// parameter, the weights of the triangle's second and third corner, and (circle query) the point.
struct ZpBVHIntersectData
{
    uint32_t triangle = 0;
    float t = 0.f;
    float u = 0.f;
    float v = 0.f;
    bool valid = false;
    Vec3 point;
};

// One triangle cut by a plane: its cut edges (0: corner 0-1, 1: corner 1-2, 2: corner 2-0) in that order,
// with their vertex pairs, crossing points and consumption flags (all false when made).
struct ZpBVHPlaneIntersectData
{
    uint32_t triangle = 0;
    uint32_t tag = 0;
    std::vector<int32_t> edges;
    std::vector<std::pair<uint32_t, uint32_t>> vertexPairs;
    std::vector<Vec3> points;
    std::vector<bool> flags;
};

// Build progress: a text and a value; a negative value asks the receiver to advance by that fraction of
// the whole. Called from worker threads.
using ZpBVHProgress = std::function<void(const QString& text, float value)>;

// Queries are const and keep their working state locally, so several threads may query one hierarchy at
// once as long as nobody changes groupFilter or allowedGroups meanwhile.
class ZpBVH
{
public:
    // "Not found" for element indices.
    static constexpr uint32_t none = 0xFFFFFFFFu;
    // Most elements one hierarchy takes (its node indices are 32-bit); above it nothing is built.
    static constexpr uint32_t maxElements = 0x7FFFFFFFu;

    // The arrays stay owned by the reference mesh and must stay alive and unchanged while the hierarchy
    // exists; the group list is copied (not the groups). With no triangles the vertices are the elements.
    ZpBVH(ZpInterface* interface, uint32_t triangleCount, uint32_t vertexCount, uint32_t normalCount,
          const ZpReferenceTriangle* triangles, const float* positions, const float* normals,
          const std::vector<ZpReferenceMeshGroup*>& groups, const ZpBVHAABB& sceneBox);
    ~ZpBVH();
    ZpBVH(const ZpBVH&) = delete;
    ZpBVH& operator=(const ZpBVH&) = delete;

    // Builds the tree on the TBB workers and blocks until it is done; called once per hierarchy. `stop`,
    // when given, is read between nodes and passes: once it is set the build ends early and returns false,
    // and the hierarchy is unusable (only to be deleted).
    bool build(const ZpBVHProgress& progress, const std::atomic<bool>* stop = nullptr);
    // (SAH cost, node count) of the subtree under the node.
    std::pair<float, uint32_t> statistics(uint32_t node) const;
    // Recomputes the boxes of the subtree from the vertex disks (vertex mode).
    void refitBoundingBoxes(uint32_t node);
    void printStatistics() const {}

    // Group filter, applied by every triangle test and triangle visit.
    bool isGroupAllowed(uint8_t group) const;

    // Ray queries. The ray is taken by value; its [tMin, tMax] bounds the search. Without line mode only
    // hits with t > 0 count; with line mode the crossing nearest to the origin on either side wins
    // (tMin <= t, |t| <= |tMax|) and t is returned signed. Cull keeps front faces only. Ties go to the
    // element later in the index array. Outputs are written only on a hit (t is set to +infinity first,
    // in vertex mode also u = v = 0). Vertex disks follow the same range rules; cull does not apply.
    bool rayIntersect(ZpRay ray, uint32_t& triangle, float& t, float& u, float& v, bool cull, bool line) const;
    // Every hit, in index-array order; the list is emptied first.
    bool rayIntersect(ZpRay ray, std::vector<ZpBVHIntersectData>& hits, bool cull, bool line) const;
    // The farthest hit.
    bool rayIntersectLast(ZpRay ray, uint32_t& triangle, float& t, float& u, float& v, bool cull,
                          bool line) const;
    // Whether anything within [tMin, tMax] is hit.
    bool rayIntersect(ZpRay ray) const;

    // Single-triangle tests (group filter first). Ray forms need tMin <= t <= tMax, line forms |t| <= |tMax|.
    bool rayIntersectTri(const ZpRay& ray, uint32_t triangle, float& t, float& u, float& v) const;
    bool rayIntersectTriCull(const ZpRay& ray, uint32_t triangle, float& t, float& u, float& v) const;
    bool lineIntersectTri(const ZpRay& ray, uint32_t triangle, float& t, float& u, float& v) const;
    bool lineIntersectTriCull(const ZpRay& ray, uint32_t triangle, float& t, float& u, float& v) const;
    bool rayIntersectTriBackface(const ZpRay& ray, uint32_t triangle, float& t, float& u, float& v) const;
    bool rayIntersectTriCullBackface(const ZpRay& ray, uint32_t triangle, float& t, float& u, float& v) const;
    // The vertex's disk (radius diskRadius, perpendicular to its normal); t is not range-checked.
    bool rayIntersectDisk(const ZpRay& ray, uint32_t vertex, float& t) const;

    // Proximity queries. "Position" is a triangle's centroid, or a vertex in vertex mode.
    // Element whose position is strictly nearest within the radius; includeSelf false skips distance 0.
    uint32_t findNearestTriangle(const Vec3& p, float radius, bool includeSelf) const;
    // Nearest corner of the allowed triangles (or nearest vertex), at any distance / within the radius.
    bool findNearestVertex(const Vec3& p, uint32_t& vertex) const;
    bool findNearestVertexWithRadius(const Vec3& p, float radius, uint32_t& vertex) const;
    // Appends every vertex (corner of an allowed triangle) strictly within the radius, each once, in the
    // order found. The last flag has no effect.
    void findNearestVerticesWithRadius(const Vec3& p, float radius, std::vector<uint32_t>& vertices,
                                       bool clearList, bool flag) const;
    void resetVerticesMark() const;
    // Elements whose position (Precise: whose closest triangle point) lies strictly within the radius.
    void findNearestTrianglesWithRadius(const Vec3& p, float radius, std::vector<uint32_t>& elements,
                                        bool includeSelf) const;
    void findNearestTrianglesWithRadiusPrecise(const Vec3& p, float radius, std::vector<uint32_t>& elements,
                                               bool includeSelf) const;
    // The k nearest elements within the radius as (squared distance, element), in no particular order;
    // radius becomes the distance of the k-th once k were found. The second form keeps only elements
    // whose normal lies within `angle` degrees of the direction.
    void findKNearestTriangles(const Vec3& p, uint32_t k, float& radius,
                               std::vector<std::pair<float, uint32_t>>& result, bool includeSelf) const;
    void findKNearestTriangles(const Vec3& p, const Vec3& direction, uint32_t k, float& radius,
                               std::vector<std::pair<float, uint32_t>>& result, float angle,
                               bool includeSelf) const;
    // Closest point of the allowed triangles within maxDistance (negative: unlimited). A vertex-mode
    // hierarchy has no surface and finds nothing.
    bool findNearestPointOnSurface(const Vec3& p, Vec3& point, uint32_t& triangle, float maxDistance) const;

    // Plane and circle queries.
    bool triangleIntersectPlane(const Vec3& planePoint, const Vec3& planeNormal, uint32_t triangle, bool& cut01,
                                bool& cut12, bool& cut20, Vec3& p01, Vec3& p12, Vec3& p20) const;
    // Appends one record per cut triangle, each carrying the tag; the list is not emptied.
    bool planeIntersect(const Vec3& planePoint, const Vec3& planeNormal,
                        std::vector<ZpBVHPlaneIntersectData>& records, uint32_t tag) const;
    float circleIntersectTri(const Vec3& centre, const Vec3& a, const Vec3& b, float radius, uint32_t triangle,
                             bool& in1, bool& in2, Vec3& q1, Vec3& q2, float& t1, float& u1, float& v1,
                             float& t2, float& u2, float& v2, bool flag) const;
    // The circle's crossings with the triangles near its centre. Each triangle's crossing nearer to
    // direction a competes for `first`, its other crossing for `second`; each keeps the crossing with the
    // smallest angle from a (its t). Returns the smaller of the two, +infinity when there is none (0 on a
    // hierarchy without nodes).
    float sphereIntersect(const Vec3& centre, const Vec3& a, const Vec3& b, float radius,
                          ZpBVHIntersectData& first, ZpBVHIntersectData& second, bool flag) const;

    // Read-only views for callers that walk the tree themselves (and for tests).
    const std::vector<ZpBVHNode>& getNodes() const { return nodes; }
    const std::vector<uint32_t>& getIndices() const { return indices; }
    bool isVertexMode() const { return numTriangles == 0; }
    uint32_t getElementCount() const { return numTriangles != 0 ? numTriangles : numVertices; }
    // Inner nodes on the longest root-to-leaf path.
    uint32_t getDepth() const { return depth; }

    // Whether the ray walks may use AVX2 where the processor has it (they answer the same either way);
    // tests switch it off to check the portable walk. Process-wide, true by default.
    static void allowWideVectors(bool allowed);

    // Where the log lines go; a hierarchy built away from the GUI thread gets its interface afterwards.
    void setInterface(ZpInterface* interface) { zpInterface = interface; }

    // Caller-set state read by the queries.
    ZpBVHGroupFilter groupFilter = ZpBVHGroupFilterAll;
    std::vector<uint8_t> allowedGroups;
    float diskRadius = 0.f;

private:
    friend struct ZpBVHBuilder;
    friend struct ZpBVHRayQuery;
    friend struct ZpBVHPointQuery;
    friend struct ZpBVHShapeQuery;

    // The nodes of the subtree under `node` in pre-order: every parent before its children.
    std::vector<uint32_t> subtreeOrder(uint32_t node) const;

    // The only places that talk to the interface.
    void logLine(const char* text) const;
    void startStepTimer() const;
    void logStepDone() const;

    void compactNodes();
    void computeDepth();
    void gatherLeafTriangles();
    void computeDiskRadius();
    uint32_t stackCapacity() const { return depth + 2; }

    ZpInterface* zpInterface;
    std::vector<ZpBVHNode> nodes;
    std::vector<uint32_t> indices;
    uint32_t numVertices;
    uint32_t numNormals;
    uint32_t numTriangles;
    const ZpReferenceTriangle* triangles;
    std::vector<ZpReferenceMeshGroup*> groups;
    const float* positions;
    const float* normals;
    mutable std::vector<uint8_t> vertexMarks;
    ZpBVHProgress progress;
    // Set while a build that may be stopped runs.
    const std::atomic<bool>* stopFlag = nullptr;
    bool stopRequested() const { return stopFlag && stopFlag->load(std::memory_order_relaxed); }

    // Triangle mode: for every index-array position, its triangle's three vertex indices, and its group
    // byte when the mesh has groups. A leaf's triangles then lie together in index order instead of behind
    // the index array and scattered records, and the walks know where to prefetch them. Valid because the
    // records never change while the hierarchy exists.
    std::vector<uint32_t> leafCorners;
    std::vector<uint8_t> leafGroups;

    // Build-time node array of 2 * n records (zero pages until touched), compacted into `nodes`.
    void* buildBlock = nullptr;
    ZpBVHNode* buildNodes = nullptr;
    ZpBVHAABB sceneBox;
    uint32_t depth = 0;
    // The vertex marks serve one radius query at a time; a concurrent one brings its own.
    mutable std::atomic<bool> marksBusy{false};
};
