// Bounding-volume hierarchy over the triangles of a column-per-element mesh (or over its vertices as small
// oriented disks when it has no triangles): a parallel binned surface-area build, compaction, and the
// ray and proximity queries of the automatic features and the remeshing kit.
#pragma once

#include "bvh/ZpAABB.h"
#include "kernel/ZpColumnMatrices.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zp {

using ProgressCallback = std::function<void(const std::string&, float)>;
// Polled between chunks of a long build, from whichever thread runs the chunk; true ends the build.
using CancelCallback = std::function<bool()>;

// One triangle cut by a plane: its cut edges in increasing order (edge 0 joins corners 0 and 1, edge 1
// corners 1 and 2, edge 2 corners 2 and 0) with, parallel to them, the edge's vertices, the crossing and a
// flag that the consumer sets on the crossings it has used.
struct BVHPlaneIntersectData
{
    uint32_t triangle = 0;
    uint32_t tag = 0;
    std::vector<int> edges;
    std::vector<std::pair<uint32_t, uint32_t>> edgeVertices;
    std::vector<Eigen::Vector3f> points;
    std::vector<bool> flags;
};

class BVH
{
public:
    struct Node
    {
        // word0: bit 0 leaf flag, bits 1..31 the leaf's element count; word1: a leaf's first index-array
        // entry or an inner node's right child. The left child of node k is node k + 1.
        uint32_t word0 = 0;
        uint32_t word1 = 0;
        AABB aabb;

        bool isLeaf() const { return (word0 & 1u) != 0; }
        bool isVacant() const { return word0 == 0 && word1 == 0; }
        uint32_t size() const { return word0 >> 1; }
        uint32_t start() const { return word1; }
        uint32_t rightChild() const { return word1; }
    };

    // The matrices stay the caller's and must outlive the hierarchy unchanged.
    BVH(const MatrixXu* F, const MatrixXf* V, const MatrixXf* N, const AABB& aabb);
    ~BVH();
    BVH(const BVH&) = delete;
    BVH& operator=(const BVH&) = delete;

    // False when `cancelled` ended the build early; the hierarchy is then empty and finds nothing.
    bool build(const ProgressCallback& progress = ProgressCallback(), const CancelCallback& cancelled = CancelCallback());

    // (cost, node count) of the subtree at the node.
    std::pair<float, uint32_t> statistics(uint32_t node = 0) const;
    void refitBoundingBoxes(uint32_t node = 0);
    void printStatistics() const;

    // Nearest hit, two-sided; uv gets the barycentrics of the hit.
    bool rayIntersect(Ray ray, uint32_t& idx, float& t, Eigen::Vector2f* uv = nullptr) const;
    // Whether anything is hit.
    bool rayIntersect(Ray ray) const;
    bool rayIntersectTri(const Ray& ray, uint32_t i, float& t, Eigen::Vector2f& uv) const;
    bool rayIntersectTri(const Ray& ray, uint32_t i, float& t, float& u, float& v) const;
    bool rayIntersectDisk(const Ray& ray, uint32_t i, float& t) const;

    // Nearest hit with options. Ray modes count hits with t > 0; line modes count crossings with
    // |t| <= |tMax| on either side of the origin and return the signed t of the one nearest to it (of equal
    // |t|, the element tested later). `cull` keeps front faces only. Vertex mode ignores both flags.
    bool rayIntersect(Ray ray, uint32_t& idx, float& t, float& u, float& v, bool cull, bool line) const;
    // Front faces only: (p1 - p0) x (p2 - p0) must point against the ray.
    bool rayIntersectTriCull(const Ray& ray, uint32_t i, float& t, float& u, float& v) const;
    // Both sides of the origin: the range test is |t| <= |tMax|; tMin is not used.
    bool lineIntersectTri(const Ray& ray, uint32_t i, float& t, float& u, float& v) const;
    bool lineIntersectTriCull(const Ray& ray, uint32_t i, float& t, float& u, float& v) const;

    // The element nearest to p strictly within radius (in: search radius, out: distance found), or INVALID.
    uint32_t findNearest(const Eigen::Vector3f& p, float& radius, bool includeSelf = false) const;
    void findNearestWithRadius(const Eigen::Vector3f& p, float radius, std::vector<uint32_t>& result,
                               bool includeSelf = false) const;
    void findKNearest(const Eigen::Vector3f& p, uint32_t k, float& radius,
                      std::vector<std::pair<float, uint32_t>>& result, bool includeSelf = false) const;
    void findKNearest(const Eigen::Vector3f& p, const Eigen::Vector3f& n, uint32_t k, float& radius,
                      std::vector<std::pair<float, uint32_t>>& result, float angleThreshold = 30.f,
                      bool includeSelf = false) const;
    // Closest point on the triangles within maxDistance (negative: no limit).
    bool findNearestPointOnSurface(const Eigen::Vector3f& p, Eigen::Vector3f& point, uint32_t& tri,
                                   float maxDistance = -1.f) const;

    // Appends one record carrying the tag for every triangle the plane cuts (the list is not cleared);
    // whether any was appended. Vertex sets are never cut.
    bool planeIntersect(const Eigen::Vector3f& planePoint, const Eigen::Vector3f& planeNormal,
                        std::vector<BVHPlaneIntersectData>& records, uint32_t tag) const;
    // Which of the triangle's edges 0-1, 1-2 and 2-0 the plane crosses, and where.
    bool triangleIntersectPlane(const Eigen::Vector3f& planePoint, const Eigen::Vector3f& planeNormal, uint32_t tri,
                                bool& cut01, bool& cut12, bool& cut20, Eigen::Vector3f& p01, Eigen::Vector3f& p12,
                                Eigen::Vector3f& p20) const;
    // t: distance from a along the segment. Parallel (|unit(b - a) . n| <= 1e-10) or zero-length segments do
    // not cross; otherwise the crossing counts when 0 <= t <= |b - a|, ends included.
    static bool intersectSegmentPlane(const Eigen::Vector3f& a, const Eigen::Vector3f& b,
                                      const Eigen::Vector3f& planePoint, const Eigen::Vector3f& planeNormal, float& t,
                                      Eigen::Vector3f& hit);
    // False only for a direction parallel to the plane (|d . n| <= 1e-10); t may be negative.
    static bool intersectRayPlane(const Eigen::Vector3f& origin, const Eigen::Vector3f& direction,
                                  const Eigen::Vector3f& planePoint, const Eigen::Vector3f& planeNormal, float& t,
                                  Eigen::Vector3f& hit);

    const std::vector<Node>& nodes() const { return mNodes; }
    const MatrixXu* F() const { return mF; }
    const MatrixXf* V() const { return mV; }
    const MatrixXf* N() const { return mN; }
    const uint32_t* indices() const { return mIndices; }
    float diskRadius() const { return mDiskRadius; }
    bool triangleMode() const { return mF && mF->size() > 0; }
    // Longest root-to-leaf path, which bounds the pending nodes of a traversal.
    uint32_t depth() const { return mDepth; }

private:
    friend struct BVHBuildTask;

    uint32_t elementCount() const;
    float sortKey(uint32_t element, int axis) const;
    void expandByElement(AABB& box, uint32_t element) const;
    Eigen::Vector3f elementPosition(uint32_t element) const;
    void buildSerial(uint32_t node, uint32_t start, uint32_t end, float* areas);
    void buildTask(uint32_t node, uint32_t start, uint32_t end, uint32_t* scratch);
    void reportBuild(uint32_t start, uint32_t end) const;
    // A chunk of `count` elements of one of the root split's two passes is done; `done` counts the pass's.
    void reportRootPass(std::atomic<uint32_t>& done, uint32_t count) const;
    bool buildCancelled(uint32_t size);
    void compact();

    std::vector<Node> mNodes;
    // The elements' sort keys along the three axes, held while the tree is built: its sorts compare
    // them many times over, and a triangle's would take three reads from places far apart each time.
    std::vector<float> mSortKeys;
    uint32_t* mIndices = nullptr;
    const MatrixXu* mF;
    const MatrixXf* mV;
    const MatrixXf* mN;
    ProgressCallback mProgress;
    CancelCallback mCancel;
    std::atomic<bool> mCancelled{false};
    float mDiskRadius = 0.f;
    uint32_t mDepth = 0;
};

// The point of triangle a, b, c nearest to p (the program's one closest-point routine, on Eigen vectors).
Eigen::Vector3f closestPointOnTriangle(const Eigen::Vector3f& a, const Eigen::Vector3f& b, const Eigen::Vector3f& c,
                                       const Eigen::Vector3f& p);

} // namespace zp
