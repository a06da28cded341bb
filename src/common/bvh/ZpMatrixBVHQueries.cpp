// Matrix-mesh hierarchy queries: nearest and any ray hits, nearest elements and k-nearest elements of a
// point, and the closest point on the surface.
#include "bvh/ZpMatrixBVH.h"
#include "geometry/ZpGeometry.h"

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <limits>

namespace zp {

namespace {

// Pending nodes of a traversal: a fixed array for ordinary trees, a heap buffer only for trees deeper
// than it (degenerate input), so that no query can overrun its stack.
class NodeStack
{
public:
    // A walk leaves at most one sibling pending per level, so depth + 1 entries are enough. Depth
    // 63 still fits the 64 fixed entries; depth 64 needs 65 and moves to the heap buffer.
    explicit NodeStack(uint32_t depth)
    {
        if (depth + 1 > kFixed) {
            mHeap.resize(depth + 1);
            mData = mHeap.data();
        }
    }
    // No bounds check here: the capacity chosen in the constructor is the only limit, so a walk
    // that pushes both children of a node would need a larger one.
    void push(uint32_t node) { mData[mSize++] = node; }
    bool pop(uint32_t& node)
    {
        if (mSize == 0)
            return false;
        node = mData[--mSize];
        return true;
    }

private:
    static constexpr uint32_t kFixed = 64;
    uint32_t mFixed[kFixed];
    std::vector<uint32_t> mHeap;
    // Points into the object itself unless the heap buffer is used, so a NodeStack has to stay
    // where it was constructed; a copy would go on using the source's array.
    uint32_t* mData = mFixed;
    uint32_t mSize = 0;
};

} // namespace

bool BVH::rayIntersectTri(const Ray& ray, uint32_t i, float& t, float& u, float& v) const
{
    const auto& F = *mF;
    const Eigen::Vector3f p0 = mV->col(F(0, i)), p1 = mV->col(F(1, i)), p2 = mV->col(F(2, i));
    const Eigen::Vector3f e1 = p1 - p0, e2 = p2 - p0;
    // Moeller-Trumbore: u and v are the weights of p1 and p2, and p0 has the rest, 1 - u - v. For
    // corners (0,0,0), (1,0,0), (0,1,0) and a ray from (0.25,0.25,2) along (0,0,-1), P is (1,0,0),
    // det is 1, u is 0.25, Q is (0,2,-0.25), v is 0.25 and t is 2.
    const Eigen::Vector3f P = ray.d.cross(e2);
    const float det = e1.dot(P);
    // Zero means that the ray runs parallel to the triangle's plane or that the triangle has no
    // area. Either sign passes, which makes the test two-sided.
    if (det == 0.f)
        return false;
    const float inv = 1.f / det;
    const Eigen::Vector3f T = ray.o - p0;
    u = T.dot(P) * inv;
    if (u < 0.f || u > 1.f)
        return false;
    const Eigen::Vector3f Q = T.cross(e1);
    v = ray.d.dot(Q) * inv;
    if (v < 0.f || u + v > 1.f)
        return false;
    // The outputs are written as they are computed, so after a false return t, u and v may hold
    // values of a rejected hit.
    t = e2.dot(Q) * inv;
    return t >= ray.mint && t <= ray.maxt;
}

// Moeller-Trumbore on both sides without the range test; false for an edge-on triangle or a miss.
static inline bool triangleTwoSided(const MatrixXf& V, const MatrixXu& F, const Ray& ray, uint32_t i, float& t,
                                    float& u, float& v)
{
    const Eigen::Vector3f p0 = V.col(F(0, i)), p1 = V.col(F(1, i)), p2 = V.col(F(2, i));
    const Eigen::Vector3f e1 = p1 - p0, e2 = p2 - p0;
    const Eigen::Vector3f P = ray.d.cross(e2);
    const float det = e1.dot(P);
    if (det == 0.f)
        return false;
    const float inv = 1.f / det;
    const Eigen::Vector3f T = ray.o - p0;
    u = T.dot(P) * inv;
    if (u < 0.f || u > 1.f)
        return false;
    const Eigen::Vector3f Q = T.cross(e1);
    v = ray.d.dot(Q) * inv;
    if (v < 0.f || u + v > 1.f)
        return false;
    t = e2.dot(Q) * inv;
    return true;
}

// The front side only, tested on the unscaled barycentrics.
static inline bool triangleFront(const MatrixXf& V, const MatrixXu& F, const Ray& ray, uint32_t i, float& t,
                                 float& u, float& v)
{
    const Eigen::Vector3f p0 = V.col(F(0, i)), p1 = V.col(F(1, i)), p2 = V.col(F(2, i));
    const Eigen::Vector3f e1 = p1 - p0, e2 = p2 - p0;
    const Eigen::Vector3f P = ray.d.cross(e2);
    const float det = e1.dot(P);
    // det equals -d . (e1 x e2), so it is positive just when the face normal points against the
    // ray. Back faces, edge-on faces and a NaN all fail this one comparison.
    if (!(det > 0.f))
        return false;
    const Eigen::Vector3f T = ray.o - p0;
    // While u and v are still scaled by det, the limits are 0 and det instead of 0 and 1; this
    // puts the division off until the hit is certain. A miss can leave the scaled values in u and
    // v.
    u = T.dot(P);
    if (u < 0.f || u > det)
        return false;
    const Eigen::Vector3f Q = T.cross(e1);
    v = ray.d.dot(Q);
    if (v < 0.f || u + v > det)
        return false;
    const float inv = 1.f / det;
    t = e2.dot(Q) * inv;
    u *= inv;
    v *= inv;
    return true;
}

bool BVH::rayIntersectTriCull(const Ray& ray, uint32_t i, float& t, float& u, float& v) const
{
    // The range test has to come second: t is set only once triangleFront has returned true.
    return triangleFront(*mV, *mF, ray, i, t, u, v) && t >= ray.mint && t <= ray.maxt;
}

bool BVH::lineIntersectTri(const Ray& ray, uint32_t i, float& t, float& u, float& v) const
{
    return triangleTwoSided(*mV, *mF, ray, i, t, u, v) && std::abs(t) <= std::abs(ray.maxt);
}

bool BVH::lineIntersectTriCull(const Ray& ray, uint32_t i, float& t, float& u, float& v) const
{
    return triangleFront(*mV, *mF, ray, i, t, u, v) && std::abs(t) <= std::abs(ray.maxt);
}

bool BVH::rayIntersectTri(const Ray& ray, uint32_t i, float& t, Eigen::Vector2f& uv) const
{
    return rayIntersectTri(ray, i, t, uv.x(), uv.y());
}

bool BVH::rayIntersectDisk(const Ray& ray, uint32_t i, float& t) const
{
    const Eigen::Vector3f p = mV->col(i);
    const Eigen::Vector3f n = mN->col(i);
    const float dn = ray.d.dot(n);
    if (std::abs(dn) < 2.9387359e-39f)
        return false;
    // Solves n . (o + t d) = n . p for the plane through the vertex at right angles to its normal;
    // the crossing then counts if it lies strictly closer to the vertex than the disk radius.
    t = (n.dot(p) - n.dot(ray.o)) / dn;
    return (ray(t) - p).squaredNorm() < mDiskRadius * mDiskRadius;
}

// The ray's origin and reciprocal direction, computed once per query so that a box test multiplies instead
// of dividing. An axis the ray does not move along keeps the slab test on the origin.
struct RaySlabs
{
    float o[3];
    float inv[3];
    bool still[3];

    explicit RaySlabs(const Ray& ray)
    {
        for (int a = 0; a < 3; ++a) {
            o[a] = ray.o[a];
            still[a] = ray.d[a] == 0.f;
            // The 0 is only a filler, since hits() does not read inv on a still axis; dividing
            // there would give an infinity, and a NaN for an origin lying on a box face.
            inv[a] = still[a] ? 0.f : 1.f / ray.d[a];
        }
    }

    inline bool hits(const AABB& box, float mint, float maxt) const
    {
        float key;
        return hits(box, mint, maxt, key);
    }

    // key: how far along the ray, on either side of its origin, the box begins (0 when it holds the origin).
    inline bool hits(const AABB& box, float mint, float maxt, float& key) const
    {
        float nearT = -std::numeric_limits<float>::infinity();
        float farT = std::numeric_limits<float>::infinity();
        for (int a = 0; a < 3; ++a) {
            if (still[a]) {
                // Without movement along this axis the origin's own coordinate decides, faces
                // included: outside the slab the ray can never enter the box, inside it the axis
                // sets no limit.
                if (!(o[a] >= box.min[a] && o[a] <= box.max[a]))
                    return false;
                continue;
            }
            float t1 = (box.min[a] - o[a]) * inv[a];
            float t2 = (box.max[a] - o[a]) * inv[a];
            if (t1 > t2)
                std::swap(t1, t2);
            nearT = t1 > nearT ? t1 : nearT;
            farT = t2 < farT ? t2 : farT;
            if (!(nearT <= farT))
                return false;
        }
        // The reciprocal may round differently from a division: widen by a few ulps so that no box that a
        // divided test would enter is skipped.
        nearT -= std::abs(nearT) * 4e-7f;
        farT += std::abs(farT) * 4e-7f;
        // An interval of 2 to 6 gives key 2, one of -5 to -3 gives 3, and one of -1 to 4 gives 0.
        // Measuring both sides alike lets line queries order boxes behind the origin too.
        key = nearT > 0.f ? nearT : (farT < 0.f ? -farT : 0.f);
        return farT >= mint && nearT <= maxt;
    }
};

// Nearer child first: the walk of the nearest-hit queries, which shrink the ray as they find hits, so that a
// near hit found early prunes the far boxes. Children are tested at their parent.
template <typename Visit>
static void traverseRayNearFirst(const std::vector<BVH::Node>& nodes, const uint32_t* indices, uint32_t depth,
                                 const Ray& ray, const Visit& visit)
{
    // Only the origin and direction are copied. The range is read from ray at each box test, so
    // `visit` must shorten this same object, not a copy, for its hits to prune anything.
    const RaySlabs slabs(ray);
    NodeStack stack(depth);
    float key;
    // Sets up the loop's rule that the current node's box has already passed the test; from here
    // on children are tested before they are entered. The node list must not be empty.
    if (!slabs.hits(nodes[0].aabb, ray.mint, ray.maxt, key))
        return;
    uint32_t node = 0;
    while (true) {
        const BVH::Node& n = nodes[node];
        if (n.isLeaf()) {
            for (uint32_t k = n.start(); k < n.start() + n.size(); ++k)
                visit(indices[k]);
        } else {
            const uint32_t left = node + 1, right = n.rightChild();
            float keyLeft, keyRight;
            const bool hitLeft = slabs.hits(nodes[left].aabb, ray.mint, ray.maxt, keyLeft);
            const bool hitRight = slabs.hits(nodes[right].aabb, ray.mint, ray.maxt, keyRight);
            if (hitLeft && hitRight) {
                // The farther child waits and the nearer one is entered at once; equal keys, as
                // when both boxes hold the origin, go left.
                stack.push(keyLeft <= keyRight ? right : left);
                node = keyLeft <= keyRight ? left : right;
                continue;
            }
            if (hitLeft || hitRight) {
                node = hitLeft ? left : right;
                continue;
            }
        }
        // A pending box is tested again: the ray may have shrunk since it was pushed.
        do {
            if (!stack.pop(node))
                return;
        } while (!slabs.hits(nodes[node].aabb, ray.mint, ray.maxt, key));
    }
}

// Left-first walk over the boxes the ray crosses; `visit` examines one element of a reached leaf and
// may shorten the ray (it is read again at every box test). The walk stops as soon as `visit` says so.
template <typename Visit>
static bool traverseRay(const std::vector<BVH::Node>& nodes, const uint32_t* indices, uint32_t depth,
                        const Ray& ray, const Visit& visit)
{
    const RaySlabs slabs(ray);
    NodeStack stack(depth);
    uint32_t node = 0;
    while (true) {
        const BVH::Node& n = nodes[node];
        // Here a box is tested on arrival, not at its parent, so a right child pushed earlier is
        // measured against the range as it is when its turn comes.
        if (slabs.hits(n.aabb, ray.mint, ray.maxt)) {
            if (!n.isLeaf()) {
                stack.push(n.rightChild());
                ++node;
                continue;
            }
            for (uint32_t k = n.start(); k < n.start() + n.size(); ++k)
                if (visit(indices[k]))
                    return true;
        }
        if (!stack.pop(node))
            return false;
    }
}

// Works on its own copy of the ray, which the lambda and the walk share by reference: lowering
// ray.maxt in the lambda narrows the box tests that follow. On a miss idx is left alone and t is
// infinity; with no nodes t is not written either.
bool BVH::rayIntersect(Ray ray, uint32_t& idx, float& t, Eigen::Vector2f* uv) const
{
    if (mNodes.empty())
        return false;
    t = std::numeric_limits<float>::infinity();
    const bool triangles = triangleMode();
    if (!triangles && uv)
        uv->setZero();
    bool hit = false;
    traverseRay(mNodes, mIndices, mDepth, ray, [&](uint32_t element) {
        float hitT, u, v;
        if (triangles ? rayIntersectTri(ray, element, hitT, u, v) : rayIntersectDisk(ray, element, hitT)) {
            idx = element;
            // For triangles, a first hit at 5 sets the limit to 5, a later one at 3 lowers it to
            // 3, and one at 4 then fails the range test. An equally distant triangle still passes
            // and replaces the earlier one.
            t = ray.maxt = hitT;
            if (triangles && uv)
                *uv = Eigen::Vector2f(u, v);
            hit = true;
        }
        // Returning false keeps the walk going, since a nearer element may still follow.
        return false;
    });
    return hit;
}

bool BVH::rayIntersect(Ray ray, uint32_t& idx, float& t, float& u, float& v, bool cull, bool line) const
{
    if (mNodes.empty())
        return false;
    t = std::numeric_limits<float>::infinity();
    bool hit = false;
    if (!triangleMode()) {
        u = v = 0.f;
        traverseRay(mNodes, mIndices, mDepth, ray, [&](uint32_t element) {
            float hitT;
            if (rayIntersectDisk(ray, element, hitT)) {
                idx = element;
                t = ray.maxt = hitT;
                hit = true;
            }
            return false;
        });
        return hit;
    }
    const MatrixXf& V = *mV;
    const MatrixXu& F = *mF;
    // The box tests use ray.mint and ray.maxt as they stand, so the caller's range has to reach
    // behind the origin, say from -10 to 10, if crossings on that side are to be found.
    if (line) {
        traverseRayNearFirst(mNodes, mIndices, mDepth, ray, [&](uint32_t element) {
            float hitT, hitU, hitV;
            const bool found = cull ? triangleFront(V, F, ray, element, hitT, hitU, hitV)
                                    : triangleTwoSided(V, F, ray, element, hitT, hitU, hitV);
            if (found && std::abs(hitT) <= std::abs(ray.maxt)) {
                idx = element;
                t = hitT;
                u = hitU;
                v = hitV;
                // The limit becomes a distance without sign: a crossing at t = -3 in a range from
                // -10 to 10 leaves the range -3 to 3, while t itself keeps the sign.
                ray.maxt = std::abs(hitT);
                // Nothing farther than |t| behind the origin can win any more, so those boxes need no visit.
                ray.mint = std::max(ray.mint, -ray.maxt);
                hit = true;
            }
            return false;
        });
        return hit;
    }
    traverseRayNearFirst(mNodes, mIndices, mDepth, ray, [&](uint32_t element) {
        float hitT, hitU, hitV;
        const bool found = cull ? triangleFront(V, F, ray, element, hitT, hitU, hitV)
                                : triangleTwoSided(V, F, ray, element, hitT, hitU, hitV);
        // The separate test against 0 is needed because ray.mint may be 0 or negative; a triangle
        // touching the origin is not a hit in this mode.
        if (found && hitT >= ray.mint && hitT <= ray.maxt && hitT > 0.f) {
            idx = element;
            t = ray.maxt = hitT;
            u = hitU;
            v = hitV;
            hit = true;
        }
        return false;
    });
    return hit;
}

bool BVH::rayIntersect(Ray ray) const
{
    if (mNodes.empty())
        return false;
    const bool triangles = triangleMode();
    // The lambda's result is passed straight on, so the walk ends at the first element hit,
    // whichever that is; its distance and barycentrics are discarded.
    return traverseRay(mNodes, mIndices, mDepth, ray, [&](uint32_t element) {
        float t, u, v;
        return triangles ? rayIntersectTri(ray, element, t, u, v) : rayIntersectDisk(ray, element, t);
    });
}

// Nearest-first traversal with a shrinking squared bound; `visit` examines one element and may lower it.
template <typename Visit>
static void traverseNearest(const std::vector<BVH::Node>& nodes, const uint32_t* indices, uint32_t depth,
                            const Eigen::Vector3f& p, float& bound, const Visit& visit)
{
    if (nodes.empty())
        return;
    NodeStack stack(depth);
    uint32_t node = 0;
    while (true) {
        const BVH::Node& n = nodes[node];
        bool descended = false;
        // Tested at each visit, not just when pushed, because `visit` may have lowered the bound
        // while the box was pending.
        if (n.aabb.squaredDistanceTo(p) <= bound) {
            if (n.isLeaf()) {
                for (uint32_t k = n.start(); k < n.start() + n.size(); ++k)
                    visit(indices[k]);
            } else {
                const uint32_t left = node + 1, right = n.rightChild();
                const float dl = nodes[left].aabb.squaredDistanceTo(p);
                const float dr = nodes[right].aabb.squaredDistanceTo(p);
                if (dl < dr) {
                    // A box no closer than the bound is not worth keeping. The nearer child needs
                    // no such check, since the test at the top of the loop rejects it if it is too
                    // far.
                    if (dr < bound)
                        stack.push(right);
                    node = left;
                } else {
                    if (dl < bound)
                        stack.push(left);
                    node = right;
                }
                descended = true;
            }
        }
        if (!descended && !stack.pop(node))
            break;
    }
}

uint32_t BVH::findNearest(const Eigen::Vector3f& p, float& radius, bool includeSelf) const
{
    float bound = radius * radius;
    uint32_t best = INVALID;
    traverseNearest(mNodes, mIndices, mDepth, p, bound, [&](uint32_t element) {
        const float e = (elementPosition(element) - p).squaredNorm();
        // Self is recognised by a distance of exactly zero, not by index: without includeSelf,
        // every other element at the same position as p is passed over as well.
        if (e < bound && (includeSelf || e != 0.f)) {
            best = element;
            bound = e;
        }
    });
    // radius changes only on success; a failed search leaves the caller's value in place.
    if (best != INVALID)
        radius = std::sqrt(bound);
    return best;
}

void BVH::findNearestWithRadius(const Eigen::Vector3f& p, float radius, std::vector<uint32_t>& result,
                                bool includeSelf) const
{
    result.clear();
    if (mNodes.empty())
        return;
    // Every element within the radius is wanted, so the bound stays fixed and a plain left-first
    // walk does. The result comes in leaf order, not sorted by distance.
    const float bound = radius * radius;
    NodeStack stack(mDepth);
    uint32_t node = 0;
    while (true) {
        const Node& n = mNodes[node];
        if (n.aabb.squaredDistanceTo(p) <= bound) {
            if (!n.isLeaf()) {
                stack.push(n.rightChild());
                ++node;
                continue;
            }
            for (uint32_t k = n.start(); k < n.start() + n.size(); ++k) {
                const uint32_t element = mIndices[k];
                const float e = (elementPosition(element) - p).squaredNorm();
                if (e < bound && (includeSelf || e != 0.f))
                    result.push_back(element);
            }
        }
        if (!stack.pop(node))
            break;
    }
}

namespace {

// Collects the k nearest admitted elements in one pass, as squared distances. The pairs are not
// sorted: they stay in visiting order up to k candidates and in heap order after that.
template <typename Admit>
void kNearest(const BVH& bvh, const std::vector<BVH::Node>& nodes, const uint32_t* indices, uint32_t depth,
              const Eigen::Vector3f& p, uint32_t k, float& radius, std::vector<std::pair<float, uint32_t>>& result,
              bool includeSelf, const Admit& admit)
{
    (void)bvh;
    result.clear();
    if (k == 0)
        return;
    float bound = radius * radius;
    bool heap = false;
    traverseNearest(nodes, indices, depth, p, bound, [&](uint32_t element) {
        const float e = admit.distanceSq(element, p);
        // The distance tests come first so that the filter, which may have to read normals, runs
        // only for elements that could enter the result.
        if (!(e < bound) || (!includeSelf && e == 0.f) || !admit(element))
            return;
        if (result.size() < k) {
            result.emplace_back(e, element);
            return;
        }
        // The heap is built only when candidate k + 1 arrives; until then the bound is still the
        // full search radius, even with k entries held.
        if (!heap) {
            std::make_heap(result.begin(), result.end());
            heap = true;
        }
        // Insert, then drop the farthest. With k = 2 and squared distances 9 and 4 held, a 1
        // pushes out the 9 and the bound becomes 4; a 16 arriving instead would be dropped again
        // itself, leaving the bound at 9. Of equal distances the larger index goes first.
        result.emplace_back(e, element);
        std::push_heap(result.begin(), result.end());
        std::pop_heap(result.begin(), result.end());
        result.pop_back();
        bound = result.front().first;
    });
    // The distance of the farthest entry kept, once more than k candidates have turned up;
    // otherwise the search radius comes back, even if exactly k were found.
    radius = std::sqrt(bound);
}

} // namespace

void BVH::findKNearest(const Eigen::Vector3f& p, uint32_t k, float& radius,
                       std::vector<std::pair<float, uint32_t>>& result, bool includeSelf) const
{
    struct
    {
        const BVH* bvh;
        float distanceSq(uint32_t element, const Eigen::Vector3f& q) const
        {
            return (bvh->elementPosition(element) - q).squaredNorm();
        }
        bool operator()(uint32_t) const { return true; }
    } admit{this};
    kNearest(*this, mNodes, mIndices, mDepth, p, k, radius, result, includeSelf, admit);
}

void BVH::findKNearest(const Eigen::Vector3f& p, const Eigen::Vector3f& n, uint32_t k, float& radius,
                       std::vector<std::pair<float, uint32_t>>& result, float angleThreshold, bool includeSelf) const
{
    // The angle is in degrees and is compared as a cosine: 30 gives about 0.866 and 60 gives 0.5,
    // so a wider angle lowers the threshold and admits more elements. The filter reads mN for each
    // candidate that passes the distance tests, so normals must have been supplied.
    const float cosThreshold = (float)std::cos((double)angleThreshold * M_PI / 180.0);
    struct
    {
        const BVH* bvh;
        const MatrixXf* F;
        const MatrixXf* N;
        Eigen::Vector3f n;
        float cosThreshold;
        bool triangles;
        const MatrixXu* faces;
        float distanceSq(uint32_t element, const Eigen::Vector3f& q) const
        {
            return (bvh->elementPosition(element) - q).squaredNorm();
        }
        bool operator()(uint32_t element) const
        {
            Eigen::Vector3f normal;
            if (triangles)
                normal = N->col((*faces)(0, element)) + N->col((*faces)(1, element)) + N->col((*faces)(2, element));
            else
                normal = N->col(element);
            return normal.dot(n) > cosThreshold;
        }
    } admit{this, nullptr, mN, n, cosThreshold, triangleMode(), mF};
    kNearest(*this, mNodes, mIndices, mDepth, p, k, radius, result, includeSelf, admit);
}

bool BVH::findNearestPointOnSurface(const Eigen::Vector3f& p, Eigen::Vector3f& point, uint32_t& tri,
                                    float maxDistance) const
{
    tri = INVALID;
    if (!triangleMode())
        return false;
    // Squaring a negative distance would turn "no limit" into a real one, hence the separate case.
    // A maxDistance of 0 finds nothing, not even a triangle that p lies on, because the comparison
    // with the bound is strict.
    float bound = maxDistance < 0.f ? std::numeric_limits<float>::infinity() : maxDistance * maxDistance;
    bool found = false;
    const auto& F = *mF;
    traverseNearest(mNodes, mIndices, mDepth, p, bound, [&](uint32_t element) {
        const Eigen::Vector3f q =
            closestPointOnTriangle(mV->col(F(0, element)), mV->col(F(1, element)), mV->col(F(2, element)), p);
        const float e = (q - p).squaredNorm();
        // A zero distance counts here, unlike in the element searches: a point on the surface gets
        // its own triangle. If nothing is found, point is not written and tri stays INVALID.
        if (e < bound) {
            point = q;
            tri = element;
            bound = e;
            found = true;
        }
    });
    return found;
}

Eigen::Vector3f closestPointOnTriangle(const Eigen::Vector3f& a, const Eigen::Vector3f& b, const Eigen::Vector3f& c,
                                       const Eigen::Vector3f& p)
{
    const auto vec = [](const Eigen::Vector3f& v) { return Vec3(v.x(), v.y(), v.z()); };
    // The leading :: selects the global routine on Vec3; this function only converts the vectors
    // on the way in and out.
    const Vec3 q = ::closestPointOnTriangle(vec(a), vec(b), vec(c), vec(p));
    return Eigen::Vector3f(q.x, q.y, q.z);
}

} // namespace zp
