// Geometry functions on points, segments, rays, triangles and circles that are not hot enough to inline.
#include "common/ZpGeometry.h"

#include <algorithm>

// Normalizing the segment makes t a length from a: from (0,0,0) to (0,0,4) with the plane at z =
// 3, t is 3, and 9 <= 16 accepts it. The length of planeNormal cancels in the division, so it need
// not be 1. A segment of zero length gets a zero direction and returns false.
bool intersectSegmentPlane(const Vec3& a, const Vec3& b, const Vec3& planePoint, const Vec3& planeNormal,
                           float& t, Vec3& point)
{
    const Vec3 segment = b - a;
    const Vec3 direction = normalize(segment);
    t = -dot(planeNormal, planePoint);
    const float dn = dot(planeNormal, direction);
    // Written as a negated comparison so that a NaN is rejected together with a parallel segment.
    if (!(std::fabs(dn) > 1e-10f))
        return false;
    t = dot(planeNormal, planePoint - a) / dn;
    point = a + t * direction;
    // The sign is tested separately because squaring t would hide a crossing behind a.
    return t >= 0.f && t * t <= squareLen(segment);
}

// Each weight is tested as soon as it is known, so most misses skip the later cross product. t
// changes only on a hit, but u and v may hold intermediate values after a miss.
bool intersectRayTriangle(const ZpRay& ray, const Vec3& a, const Vec3& b, const Vec3& c, float& t, float& u,
                          float& v)
{
    const Vec3 e1 = b - a;
    const Vec3 e2 = c - a;
    const Vec3 p = cross(ray.direction, e2);
    const float det = dot(e1, p);
    // Zero means the ray runs parallel to the plane or the triangle has no area; det != det
    // catches NaN.
    if (det == 0.f || det != det)
        return false;
    const float inv = 1.f / det;
    const Vec3 s = ray.origin - a;
    u = dot(s, p) * inv;
    if (!(u >= 0.f && u <= 1.f))
        return false;
    const Vec3 q = cross(s, e1);
    v = dot(ray.direction, q) * inv;
    if (!(v >= 0.f && u + v <= 1.f))
        return false;
    const float tHit = dot(e2, q) * inv;
    if (!(tHit >= ray.tMin && tHit <= ray.tMax))
        return false;
    t = tHit;
    return true;
}

// Keeps u and v multiplied by det until the ray is known to pass through the triangle, so the
// division comes last. With det 4, scaled weights 1 and 2 pass (3 <= 4) and become 0.25 and 0.5.
// This needs det > 0, which also selects the front side.
bool intersectRayTriangleCull(const ZpRay& ray, const Vec3& a, const Vec3& b, const Vec3& c, float& t,
                              float& u, float& v)
{
    const Vec3 e1 = b - a;
    const Vec3 e2 = c - a;
    const Vec3 p = cross(ray.direction, e2);
    const float det = dot(e1, p);
    if (!(det > 0.f))
        return false;
    const Vec3 s = ray.origin - a;
    u = dot(s, p);
    if (!(u >= 0.f && u <= det))
        return false;
    const Vec3 q = cross(s, e1);
    v = dot(ray.direction, q);
    if (!(v >= 0.f && u + v <= det))
        return false;
    const float inv = 1.f / det;
    t = dot(e2, q) * inv;
    u *= inv;
    v *= inv;
    return t >= ray.tMin && t <= ray.tMax;
}

namespace {

// Weights of the second and third corner of point q in the plane of triangle p0, p1, p2.
void barycentric(const Vec3& q, const Vec3& p0, const Vec3& p1, const Vec3& p2, float& u, float& v)
{
    const Vec3 e1 = p1 - p0;
    const Vec3 e2 = p2 - p0;
    const Vec3 w = q - p0;
    const float d00 = dot(e1, e1);
    const float d01 = dot(e1, e2);
    const float d11 = dot(e2, e2);
    const float d20 = dot(w, e1);
    const float d21 = dot(w, e2);
    // The squared length of e1 x e2. The caller returns early on a zero normal, before this
    // divides.
    const float den = d00 * d11 - d01 * d01;
    u = (d11 * d20 - d01 * d21) / den;
    v = (d00 * d21 - d01 * d20) / den;
}

bool insideWithTolerance(float u, float v)
{
    const float tolerance = 0.005f;
    return u >= -tolerance && v >= -tolerance && u + v <= 1.f + tolerance;
}

} // namespace

// Solves for the two angles at which the circle meets the triangle's plane, then tests each point
// against the triangle. The early returns clear in1 and in2 but leave the points and f1 to f6
// unwritten.
float intersectCircleTriangle(const Vec3& centre, const Vec3& a, const Vec3& b, float radius, const Vec3& p0,
                              const Vec3& p1, const Vec3& p2, bool& in1, bool& in2, Vec3& q1, Vec3& q2,
                              float& f1, float& f2, float& f3, float& f4, float& f5, float& f6, bool)
{
    const float infinity = std::numeric_limits<float>::infinity();
    in1 = false;
    in2 = false;
    const Vec3 n = cross(p1 - p0, p2 - p0);
    if (squareLen(n) == 0.f)
        return infinity;

    // The circle point at angle w lies on the plane when A cos w + B sin w = -C.
    const double A = double(radius) * dot(n, a);
    const double B = double(radius) * dot(n, b);
    const double C = dot(n, centre - p0);
    const double R = std::sqrt(A * A + B * B);
    // R is 0 when the radius is 0 or the circle's plane is parallel to the triangle's.
    if (!(R > 0.0))
        return infinity;
    const double k = -C / R;
    if (!(k >= -1.0 && k <= 1.0))
        return infinity;
    // The left side equals R cos(w - phi), hence w = phi -+ acos(k). With phi 0 and k 0.5 the
    // angles are -60 and +60 degrees.
    const double phi = std::atan2(B, A);
    const double alpha = std::acos(k);
    double w1 = phi - alpha;
    double w2 = phi + alpha;
    if (std::cos(w2) > std::cos(w1))
        std::swap(w1, w2);

    auto crossing = [&](double w, Vec3& q, float& t, float& u, float& v) {
        const float c = float(std::cos(w));
        const float s = float(std::sin(w));
        q = centre + radius * (c * a + s * b);
        // phi + alpha can exceed pi; atan2 folds it back, so 270 degrees is reported as 90.
        t = float(std::fabs(std::atan2(std::sin(w), std::cos(w))));
        barycentric(q, p0, p1, p2, u, v);
        return insideWithTolerance(u, v);
    };
    in1 = crossing(w1, q1, f1, f2, f3);
    in2 = crossing(w2, q2, f4, f5, f6);
    if (in1 && in2)
        return std::min(f1, f4);
    if (in1)
        return f1;
    if (in2)
        return f4;
    return infinity;
}
