// Points, directions and rays of the whole program, and the free geometry functions on them: lengths,
// closest points, ray, segment and circle crossings. Plain functions without state; hot ones are inline.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

struct Vec2
{
    float x = 0.f;
    float y = 0.f;

    constexpr Vec2() = default;
    constexpr Vec2(float xValue, float yValue) : x(xValue), y(yValue) {}
};

struct Vec3
{
    float x = 0.f;
    float y = 0.f;
    float z = 0.f;

    constexpr Vec3() = default;
    constexpr Vec3(float xValue, float yValue, float zValue) : x(xValue), y(yValue), z(zValue) {}

    float& operator[](int axis) { return (&x)[axis]; }
    float operator[](int axis) const { return (&x)[axis]; }

    Vec3& operator+=(const Vec3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vec3& operator-=(const Vec3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vec3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
};

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return Vec3(a.x + b.x, a.y + b.y, a.z + b.z); }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return Vec3(a.x - b.x, a.y - b.y, a.z - b.z); }
inline Vec3 operator-(const Vec3& a) { return Vec3(-a.x, -a.y, -a.z); }
inline Vec3 operator*(const Vec3& a, float s) { return Vec3(a.x * s, a.y * s, a.z * s); }
inline Vec3 operator*(float s, const Vec3& a) { return Vec3(a.x * s, a.y * s, a.z * s); }
inline bool operator==(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
inline bool operator!=(const Vec3& a, const Vec3& b) { return !(a == b); }

inline float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(const Vec3& a, const Vec3& b)
{
    return Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float squareLen(const Vec3& a) { return dot(a, a); }
inline float len(const Vec3& a) { return std::sqrt(dot(a, a)); }
inline float squareDistance(const Vec3& a, const Vec3& b) { return squareLen(a - b); }
inline float distance(const Vec3& a, const Vec3& b) { return len(a - b); }

// A vector of length exactly 0 stays the zero vector: nothing is ever divided by zero.
inline Vec3 normalize(const Vec3& a)
{
    const float l = len(a);
    return l == 0.f ? a : Vec3(a.x / l, a.y / l, a.z / l);
}
inline void normalize(Vec3* a) { *a = normalize(*a); }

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
    ZpRay(const Vec3& o, const Vec3& d,
          float minimum = -std::numeric_limits<float>::infinity(),
          float maximum = std::numeric_limits<float>::infinity())
        : origin(o), direction(d), tMin(minimum), tMax(maximum), secondPoint(o)
    {
    }
};

// The point of triangle a, b, c nearest to p, found in the triangle's parameter plane (region method):
// the unconstrained minimiser when it lies inside, otherwise the nearest point of the nearest edge.
// A degenerate triangle gives a value without meaning.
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

// Crossing of segment a-b with the plane: t is the distance from a (not a fraction). False, with
// `point` untouched, when the segment is parallel to the plane or the crossing lies outside it.
bool intersectSegmentPlane(const Vec3& a, const Vec3& b, const Vec3& planePoint, const Vec3& planeNormal,
                           float& t, Vec3& point);

// Ray and triangle on both sides (Moeller-Trumbore); t, u, v written on a hit inside [tMin, tMax].
// u and v are the weights of the second and third corner. No epsilon: edges and corners count.
bool intersectRayTriangle(const ZpRay& ray, const Vec3& a, const Vec3& b, const Vec3& c, float& t, float& u,
                          float& v);
// The same for the front side only (the normal (b - a) x (c - a) faces against the ray).
bool intersectRayTriangleCull(const ZpRay& ray, const Vec3& a, const Vec3& b, const Vec3& c, float& t,
                              float& u, float& v);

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
