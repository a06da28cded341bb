// Matrix-mesh hierarchy plane queries: the triangles a plane cuts, with their cut edges and crossings, as the
// laser's mesh scan reads them, and the single-precision segment and ray tests behind them.
#include "bvh/ZpMatrixBVH.h"

#include <cmath>
#include <cstdio>

namespace zp {

// Measures along the unit direction u, so t is a length; the scale of planeNormal cancels in the
// quotient and matters only to the parallel test. With a = (0,0,0), b = (0,0,4) and the plane z =
// 1, u is (0,0,1), dn is 1, t is 1 and the crossing is (0,0,1). With b = (0,0,0.5) the same t = 1
// exceeds the length 0.5: the result is false although hit has been written.
bool BVH::intersectSegmentPlane(const Eigen::Vector3f& a, const Eigen::Vector3f& b, const Eigen::Vector3f& planePoint,
                                const Eigen::Vector3f& planeNormal, float& t, Eigen::Vector3f& hit)
{
    // Gives t a value for the early returns below; it is no distance then, and hit stays as the
    // caller had it.
    t = -planeNormal.dot(planePoint);
    const float length = (b - a).norm();
    // A zero-length segment has no direction (its unit vector would be 0/0).
    if (!(length > 0.f))
        return false;
    const Eigen::Vector3f u = (b - a) / length;
    const float dn = u.dot(planeNormal);
    if (!((double)std::abs(dn) > 1e-10))
        return false;
    t = (planeNormal.dot(planePoint) - planeNormal.dot(a)) / dn;
    hit = a + t * u;
    return t >= 0.f && t <= length;
}

bool BVH::intersectRayPlane(const Eigen::Vector3f& origin, const Eigen::Vector3f& direction,
                            const Eigen::Vector3f& planePoint, const Eigen::Vector3f& planeNormal, float& t,
                            Eigen::Vector3f& hit)
{
    t = -planeNormal.dot(planePoint);
    const float dn = direction.dot(planeNormal);
    if (!((double)std::abs(dn) > 1e-10))
        return false;
    // s runs against the direction, hence the change of sign: origin z = 5, plane z = 2 and
    // direction (0,0,-1) give dn = -1, s = -3 and t = 3. The direction is not normalised, so t
    // counts multiples of it.
    const float s = (planeNormal.dot(origin) - planeNormal.dot(planePoint)) / dn;
    t = -s;
    hit = origin + t * direction;
    return true;
}

bool BVH::triangleIntersectPlane(const Eigen::Vector3f& planePoint, const Eigen::Vector3f& planeNormal, uint32_t tri,
                                 bool& cut01, bool& cut12, bool& cut20, Eigen::Vector3f& p01, Eigen::Vector3f& p12,
                                 Eigen::Vector3f& p20) const
{
    const MatrixXu& F = *mF;
    const Eigen::Vector3f a = mV->col(F(0, tri)), b = mV->col(F(1, tri)), c = mV->col(F(2, tri));
    float t;
    // All three edges are tested even after a hit, because the caller reads every flag; a point is
    // meaningful only where its flag is true. A plane through a corner cuts both edges that meet
    // there, while a triangle lying in the plane has no cut edge.
    cut01 = intersectSegmentPlane(a, b, planePoint, planeNormal, t, p01);
    cut12 = intersectSegmentPlane(b, c, planePoint, planeNormal, t, p12);
    cut20 = intersectSegmentPlane(c, a, planePoint, planeNormal, t, p20);
    return cut01 || cut12 || cut20;
}

bool BVH::planeIntersect(const Eigen::Vector3f& planePoint, const Eigen::Vector3f& planeNormal,
                         std::vector<BVHPlaneIntersectData>& records, uint32_t tag) const
{
    if (mNodes.empty()) {
        std::printf("No nodes!\n");
        return false;
    }
    if (!triangleMode())
        return false;
    const MatrixXu& F = *mF;
    const float offset = planeNormal.dot(planePoint);
    const size_t before = records.size();
    // The walk needs at most one pending node per level.
    std::vector<uint32_t> stack;
    stack.reserve(mDepth + 1);
    uint32_t node = 0;
    while (true) {
        const Node& n = mNodes[node];
        const float centre = planeNormal.dot(n.aabb.center()) - offset;
        // The value is a signed distance only for a planeNormal of unit length; a longer one
        // inflates it and would drop boxes that the plane passes through. Squaring it treats both
        // sides of the plane alike.
        if (centre * centre <= 0.5f * n.aabb.extents().squaredNorm()) {
            if (!n.isLeaf()) {
                stack.push_back(n.rightChild());
                ++node;
                continue;
            }
            for (uint32_t k = n.start(); k < n.start() + n.size(); ++k) {
                const uint32_t tri = mIndices[k];
                bool cut[3];
                Eigen::Vector3f p[3];
                if (!triangleIntersectPlane(planePoint, planeNormal, tri, cut[0], cut[1], cut[2], p[0], p[1], p[2]))
                    continue;
                BVHPlaneIntersectData record;
                record.triangle = tri;
                record.tag = tag;
                for (int e = 0; e < 3; ++e) {
                    if (!cut[e])
                        continue;
                    record.edges.push_back(e);
                    // The modulo closes the loop: edge 2 runs from corner 2 to corner (2 + 1) % 3
                    // = 0.
                    record.edgeVertices.emplace_back(F(e, tri), F((e + 1) % 3, tri));
                    record.points.push_back(p[e]);
                    record.flags.push_back(false);
                }
                records.push_back(std::move(record));
            }
        }
        if (stack.empty())
            break;
        node = stack.back();
        stack.pop_back();
    }
    return records.size() > before;
}

} // namespace zp
