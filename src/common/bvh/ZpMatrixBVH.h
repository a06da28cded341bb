// Bounding-volume hierarchy over the triangles of a column-per-element mesh (or over its vertices as small
// oriented disks when it has no triangles): a parallel binned surface-area build, compaction, and the
// ray and proximity queries of the automatic features and the remeshing kit.
#pragma once

#include "bvh/ZpAABB.h"
#include "kernel/ZpColumnMatrices.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zp {

using ProgressCallback = std::function<void(const std::string&, float)>;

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

    void build(const ProgressCallback& progress = ProgressCallback());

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
    void compact();

    std::vector<Node> mNodes;
    uint32_t* mIndices = nullptr;
    const MatrixXu* mF;
    const MatrixXf* mV;
    const MatrixXf* mN;
    ProgressCallback mProgress;
    float mDiskRadius = 0.f;
    uint32_t mDepth = 0;
};

// The point of triangle a, b, c nearest to p (the program's one closest-point routine, on Eigen vectors).
Eigen::Vector3f closestPointOnTriangle(const Eigen::Vector3f& a, const Eigen::Vector3f& b, const Eigen::Vector3f& c,
                                       const Eigen::Vector3f& p);

} // namespace zp
