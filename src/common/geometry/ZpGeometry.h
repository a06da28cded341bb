// Vector and geometry functions on Vec3 and Vec2 used across the program: normalising, rotating, angles,
// distances, blends, plane projections, and the intersection and closest-point tests between rays, lines,
// segments, planes and triangles. Plain functions without state; the ones called from inner loops
// (hierarchy traversal, per-pixel bake rays) are inline. A zero vector is never divided by its length.
#pragma once

#include "geometry/ZpVec.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

// A ray o + t d for t in [tMin, tMax]; d need not have unit length. View rays carry the extra fields.
struct ZpRay
{
    Vec3 origin;
    Vec3 direction;
    float tMin = -std::numeric_limits<float>::infinity();
    float tMax = std::numeric_limits<float>::infinity();
    uint8_t flag = 0;
    Vec3 secondPoint;
    float random[3] = {0.f, 0.f, 0.f};

    ZpRay() = default;
    ZpRay(const Vec3& o, const Vec3& d, float minimum = -std::numeric_limits<float>::infinity(),
          float maximum = std::numeric_limits<float>::infinity())
        : origin(o), direction(d), tMin(minimum), tMax(maximum), secondPoint(o)
    {
    }
};

struct ZpSegment
{
    Vec3 first;
    Vec3 second;
};

// --- vectors -------------------------------------------------------------------------------------------

inline float squareLen(const Vec3& a) { return dot(a, a); }
inline float len(const Vec3& a) { return std::sqrt(dot(a, a)); }
inline float squareDistance(const Vec3& a, const Vec3& b) { return squareLen(a - b); }
inline float distance(const Vec3& a, const Vec3& b) { return len(a - b); }
inline float distance(const Vec2& a, const Vec2& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// A vector of length exactly 0 stays the zero vector. Lengths whose square under- or overflows a float
// are measured after scaling by the largest component, so that tiny and huge vectors still become unit.
inline Vec3 normalize(const Vec3& a)
{
    const float l = len(a);
    if (l > 0.f && l < std::numeric_limits<float>::infinity())
        return Vec3(a.x / l, a.y / l, a.z / l);
    const float m = std::fmax(std::fabs(a.x), std::fmax(std::fabs(a.y), std::fabs(a.z)));
    if (!(m > 0.f) || !(m < std::numeric_limits<float>::infinity()))
        return a;
    const Vec3 s(a.x / m, a.y / m, a.z / m);
    const float ls = len(s);
    return Vec3(s.x / ls, s.y / ls, s.z / ls);
}
inline void normalize(Vec3* a) { *a = normalize(*a); }
void normalize(float* x, float* y, float* z);

// v turned about the unit axis; clockwise when the axis points at the viewer, so that (1, 0, 0) turned
// about (0, 0, 1) by 90 degrees gives (0, -1, 0).
Vec3 rotate(const Vec3& v, const Vec3& axis, float degrees);
Vec3 radRotate(const Vec3& v, const Vec3& axis, float radians);

// Signed angle in radians between a and b, negative when (a x b) . n < 0.
float getAngle(const Vec3& a, const Vec3& b, const Vec3& n);
// Unsigned angle in radians; exact 0 and pi where rounding pushes the cosine past +-1.
float getAngle(const Vec3& a, const Vec3& b);
// Angle in radians between two unit vectors, without normalising them; the cosine is clamped to [-1, 1]
// so that rounding never yields NaN.
inline float fastGetAngle(const Vec3& a, const Vec3& b)
{
    const float c = dot(a, b);
    return std::acos(c > 1.f ? 1.f : (c < -1.f ? -1.f : c));
}

// unit(unit(b - a) x unit(c - a)).
Vec3 triangleNormal(const Vec3& a, const Vec3& b, const Vec3& c);
// unit(v - (v . n) n) for a unit n: zero when v is parallel to n.
Vec3 projectVectorOnPlane(const Vec3& v, const Vec3& n);
// Orthogonal projection onto the plane; d receives the signed distance for a unit normal (positive on the
// normal's side). A normal with n . n <= 1e-10 gives p itself and d = -(n . planePoint).
Vec3 projectPointOnPlane(const Vec3& p, const Vec3& planePoint, const Vec3& n, float& d);

inline Vec3 blend(const Vec3& a, const Vec3& b, float t) { return a * t + b * (1.f - t); }
inline float blend(const float& a, const float& b, float t) { return t * a + (1.f - t) * b; }
// The coordinates of v in the basis a, b, c.
inline Vec3 changeBasis(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& v)
{
    return Vec3(dot(a, v), dot(b, v), dot(c, v));
}
inline bool isBackFace(const Vec3& a, const Vec3& b) { return dot(a, b) > 0.f; }

// Index of the point nearest to p (the lowest index among equally near ones); d receives its distance.
// An empty list gives -1 and leaves d alone.
int closestPos(Vec3 p, const std::vector<Vec3>& points, float& d);
// For a point on the segment's line: whether it lies between the ends, judged on x when the ends' x
// differ, otherwise on y (inclusive).
bool inSegment(Vec3 p, ZpSegment s);

// --- rays, planes, segments, triangles --------------------------------------------------------------------

// Ray and triangle on both sides (Moeller-Trumbore). u and v are the weights of the second and third
// corner and hold partial values after a miss; t is written on a hit in [tMin, tMax]. Edges count.
inline bool intersectRayTriangle(const ZpRay& ray, const Vec3& k0, const Vec3& k1, const Vec3& k2, float& t,
                                 float& u, float& v)
{
    const Vec3 e1 = k1 - k0;
    const Vec3 e2 = k2 - k0;
    const Vec3 p = cross(ray.direction, e2);
    const float det = dot(e1, p);
    if (det == 0.f || det != det)
        return false;
    const Vec3 s = ray.origin - k0;
    u = dot(s, p) / det;
    if (u < 0.f || u > 1.f)
        return false;
    const Vec3 q = cross(s, e1);
    v = dot(ray.direction, q) / det;
    if (v < 0.f || u + v > 1.f)
        return false;
    const float hit = dot(e2, q) / det;
    if (!(hit >= ray.tMin && hit <= ray.tMax))
        return false;
    t = hit;
    return true;
}

// The front side only: the normal (k1 - k0) x (k2 - k0) faces against the ray.
inline bool intersectRayTriangleCull(const ZpRay& ray, const Vec3& k0, const Vec3& k1, const Vec3& k2, float& t,
                                     float& u, float& v)
{
    const Vec3 e1 = k1 - k0;
    const Vec3 e2 = k2 - k0;
    const Vec3 p = cross(ray.direction, e2);
    const float det = dot(e1, p);
    if (!(det > 0.f))
        return false;
    const Vec3 s = ray.origin - k0;
    u = dot(s, p);
    if (u < 0.f || u > det)
        return false;
    const Vec3 q = cross(s, e1);
    v = dot(ray.direction, q);
    if (v < 0.f || u + v > det)
        return false;
    t = dot(e2, q) / det;
    u /= det;
    v /= det;
    return t >= ray.tMin && t <= ray.tMax;
}

// Ray parameter of the crossing with the plane, -1 when d . n is exactly 0.
float intersectRayPlane(const Vec3& o, const Vec3& d, const Vec3& planePoint, const Vec3& n);
// t is first set to -(n . planePoint); false when |d . n| <= 1e-10; otherwise t and the hit whatever the
// sign of t.
bool intersectRayPlane(const Vec3& o, const Vec3& d, const Vec3& planePoint, const Vec3& n, float& t, Vec3& hit);
// t is the distance from a along the segment (not a fraction); true when the crossing lies on the segment,
// ends included. A zero-length segment never crosses.
bool intersectSegmentPlane(const Vec3& a, const Vec3& b, const Vec3& planePoint, const Vec3& n, float& t,
                           Vec3& hit);
// Whether the plane cuts the triangle; a triangle parallel to the plane (or lying in it) is not cut.
bool intersectTrianglePlane(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& planePoint, const Vec3& n);

// Distance from p to the segment a-b; true when p's projection falls inside the segment. A segment of
// zero length is the point a (true, distance to a).
bool distancePointSegment(const Vec3& p, const Vec3& a, const Vec3& b, float& d, Vec3* closest);
// The squared twin; outputs are written only when the projection falls inside (always for a = b).
bool squareDistancePointSegment(const Vec3& p, const Vec3& a, const Vec3& b, float& d2, Vec3* closest);
// The point of the segment a-b nearest to p.
Vec3 closestPointOnLine(const Vec3& a, const Vec3& b, const Vec3& p);

// The point of triangle a, b, c nearest to p, found in the triangle's parameter plane (region method): the
// unconstrained minimiser when it lies inside, otherwise the nearest point of the nearest edge. A
// degenerate triangle (a segment or a point) gives the nearest point of its edges.
inline Vec3 closestPointOnTriangle(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& p)
{
    const Vec3 e0 = b - a;
    const Vec3 e1 = c - a;
    const Vec3 w = a - p;
    const float a00 = dot(e0, e0);
    const float a01 = dot(e0, e1);
    const float a11 = dot(e1, e1);
    const float b0 = dot(e0, w);
    const float b1 = dot(e1, w);
    const float det = a00 * a11 - a01 * a01;
    if (!(det > 0.f)) {
        // Zero area: every division below would be 0/0.
        const Vec3 onAB = closestPointOnLine(a, b, p);
        const Vec3 onBC = closestPointOnLine(b, c, p);
        const Vec3 onCA = closestPointOnLine(c, a, p);
        const float dAB = squareDistance(onAB, p), dBC = squareDistance(onBC, p), dCA = squareDistance(onCA, p);
        if (dAB <= dBC && dAB <= dCA)
            return onAB;
        return dBC <= dCA ? onBC : onCA;
    }
    float s = a01 * b1 - a11 * b0;
    float t = a01 * b0 - a00 * b1;
    auto clamp01 = [](float x) { return x < 0.f ? 0.f : (x > 1.f ? 1.f : x); };

    if (s + t < det) {
        if (s < 0.f) {
            if (t < 0.f) {
                if (b0 < 0.f) {
                    s = clamp01(-b0 / a00);
                    t = 0.f;
                } else {
                    s = 0.f;
                    t = clamp01(-b1 / a11);
                }
            } else {
                s = 0.f;
                t = clamp01(-b1 / a11);
            }
        } else if (t < 0.f) {
            s = clamp01(-b0 / a00);
            t = 0.f;
        } else {
            s /= det;
            t /= det;
        }
    } else {
        if (s < 0.f) {
            const float m0 = a01 + b0;
            const float m1 = a11 + b1;
            if (m1 > m0) {
                s = clamp01((m1 - m0) / (a00 - 2.f * a01 + a11));
                t = 1.f - s;
            } else {
                s = 0.f;
                t = clamp01(-b1 / a11);
            }
        } else if (t < 0.f) {
            if (a00 + b0 > a01 + b1) {
                s = clamp01((a11 + b1 - a01 - b0) / (a00 - 2.f * a01 + a11));
                t = 1.f - s;
            } else {
                s = clamp01(-b0 / a00);
                t = 0.f;
            }
        } else {
            s = clamp01((a11 + b1 - a01 - b0) / (a00 - 2.f * a01 + a11));
            t = 1.f - s;
        }
    }
    return a + s * e0 + t * e1;
}

// Squared distance between the segments p0-p1 and q0-q1; closest receives the nearest point on the first.
float squareDistanceSegmentToSegment(Vec3 p0, Vec3 p1, Vec3 q0, Vec3 q1, Vec3& closest);
// True when tolerance squared is strictly above the squared distance of the segments.
bool segmentSegmentIntersect3D(Vec3 p0, Vec3 p1, Vec3 q0, Vec3 q1, Vec3& closest, float tolerance, float& d2);
// On x and y only: 0 no intersection, 1 one point, 2 a shared collinear piece (out is its start measured
// along the second segment). out.z is left as it was.
int segmentSegmentIntersect2D(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3& out);
// Infinite lines through p1-p2 and p3-p4; with the flag, collinear lines whose segments overlap count as
// intersecting (out is then not written).
bool lineLineIntersect2D(Vec2 p1, Vec2 p2, Vec2 p3, Vec2 p4, Vec2& out, bool collinearOverlap);

// Intersects the circle centre + radius (cos w a + sin w b) (a and b orthonormal) with the plane of the
// triangle p0, p1, p2. q1 and q2 receive the two crossings with that plane, q1 being the one nearer to
// direction a (larger cos w); in1 and in2 tell whether each lies inside the triangle (barycentric
// tolerance 0.005). Per crossing, t receives the angle in radians between a and the crossing as seen from
// the centre, and u and v its weights of the triangle's second and third corner: f1, f2, f3 for the first
// crossing and f4, f5, f6 for the second. Returns the t of the crossing inside the triangle (the smaller
// when both are), +infinity when neither is; nothing crosses when the circle misses the plane or the
// triangle is degenerate. The flag has no effect.
float intersectCircleTriangle(const Vec3& centre, const Vec3& a, const Vec3& b, float radius, const Vec3& p0,
                              const Vec3& p1, const Vec3& p2, bool& in1, bool& in2, Vec3& q1, Vec3& q2,
                              float& f1, float& f2, float& f3, float& f4, float& f5, float& f6, bool flag);
