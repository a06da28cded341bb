// Vector and geometry functions that are not hot enough to inline: rotations, angles, plane and segment
// tests, and the segment-segment distance and crossing tests.
#include "geometry/ZpGeometry.h"

#include <algorithm>

namespace {

// Stateless helpers on float vectors, from rotations and angles up to distances and crossings of
// segments, planes and a circle with a triangle. The larger tests build on the smaller ones: the
// triangle-plane test runs the segment-plane test per edge, and the 3D segment crossing is a
// distance compared with a tolerance. Misses are reported by false, 0, -1 or infinity, and output
// arguments may then be unwritten or hold intermediate values.
constexpr double kPi = 3.14159265358979323846;
// An absolute threshold, compared with dot products, squared lengths and determinants alike, so
// its effect depends on the scale of the arguments.
constexpr double kSmall = 1e-10;

// The z component of the cross product: positive when q lies counter-clockwise of p in the xy
// plane.
float perp(const Vec3& p, const Vec3& q) { return p.x * q.y - p.y * q.x; }

} // namespace

void normalize(float* x, float* y, float* z)
{
    const Vec3 n = normalize(Vec3(*x, *y, *z));
    *x = n.x;
    *y = n.y;
    *z = n.z;
}

// Expects a unit axis. A positive angle turns clockwise as seen from the tip of the axis: a
// quarter turn about (0,0,1) takes (1,0,0) to (0,-1,0).
Vec3 radRotate(const Vec3& v, const Vec3& axis, float radians)
{
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    const float k = 1.f - c;
    const float p = axis.x, q = axis.y, r = axis.z;
    return Vec3((p * p * k + c) * v.x + (p * q * k + r * s) * v.y + (p * r * k - q * s) * v.z,
                (p * q * k - r * s) * v.x + (q * q * k + c) * v.y + (q * r * k + p * s) * v.z,
                (p * r * k + q * s) * v.x + (q * r * k - p * s) * v.y + (r * r * k + c) * v.z);
}

Vec3 rotate(const Vec3& v, const Vec3& axis, float degrees)
{
    return radRotate(v, axis, static_cast<float>(degrees * kPi / 180.0));
}

// The sign comes from the side of n on which a x b lies, so n needs no unit length. With n =
// (0,0,1), going from (1,0,0) to (0,1,0) gives plus a quarter turn. That is the opposite sense to
// radRotate, which needs the negated angle to turn a onto b.
float getAngle(const Vec3& a, const Vec3& b, const Vec3& n)
{
    const Vec3 ua = normalize(a);
    const Vec3 ub = normalize(b);
    // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN.
    const float c = std::clamp(dot(ua, ub), -1.f, 1.f);
    const float angle = std::acos(c);
    return dot(cross(ua, ub), n) < 0.f ? -angle : angle;
}

float getAngle(const Vec3& a, const Vec3& b)
{
    const float c = dot(normalize(a), normalize(b));
    if (c >= 1.f)
        return 0.f;
    if (c <= -1.f)
        return static_cast<float>(kPi);
    return std::acos(c);
}

// With unit edges the cross product's length is the sine of the angle at a, whatever the
// triangle's size.
Vec3 triangleNormal(const Vec3& a, const Vec3& b, const Vec3& c)
{
    return normalize(cross(normalize(b - a), normalize(c - a)));
}

// Expects a unit n, and returns only the direction of the projection, not its length.
Vec3 projectVectorOnPlane(const Vec3& v, const Vec3& n)
{
    return normalize(v - dot(v, n) * n);
}

// d counts multiples of n, so it is the signed distance only for a unit n: p = (0,0,6), a plane
// through the origin and n = (0,0,2) give d = 12 / 4 = 3. A near-zero n leaves p where it is.
Vec3 projectPointOnPlane(const Vec3& p, const Vec3& planePoint, const Vec3& n, float& d)
{
    const float nn = dot(n, n);
    if (nn <= kSmall) {
        d = -dot(n, planePoint);
        return p;
    }
    d = dot(n, p - planePoint) / nn;
    return p - d * n;
}

// An empty list gives -1 and leaves d unwritten; among equally near points the first one wins.
int closestPos(Vec3 p, const std::vector<Vec3>& points, float& d)
{
    if (points.empty())
        return -1;
    size_t best = 0;
    float bestD2 = squareDistance(p, points[0]);
    for (size_t i = 1; i < points.size(); ++i) {
        const float d2 = squareDistance(p, points[i]);
        if (d2 < bestD2) {
            bestD2 = d2;
            best = i;
        }
    }
    d = std::sqrt(bestD2);
    return static_cast<int>(best);
}

// Checks the range along one axis only, so p must already be known to lie on the segment's line. y
// decides only when the segment has no extent in x.
bool inSegment(Vec3 p, ZpSegment s)
{
    if (s.first.x != s.second.x) {
        const float lo = std::min(s.first.x, s.second.x), hi = std::max(s.first.x, s.second.x);
        return p.x >= lo && p.x <= hi;
    }
    const float lo = std::min(s.first.y, s.second.y), hi = std::max(s.first.y, s.second.y);
    return p.y >= lo && p.y <= hi;
}

// The result counts multiples of d. It is negative both for a parallel ray and for a plane behind
// o.
float intersectRayPlane(const Vec3& o, const Vec3& d, const Vec3& planePoint, const Vec3& n)
{
    const float dn = dot(d, n);
    if (dn == 0.f)
        return -1.f;
    return dot(n, planePoint - o) / dn;
}

// Accepts planes behind o too, with a negative t. When it returns false, t holds the plane's
// offset and hit is untouched.
bool intersectRayPlane(const Vec3& o, const Vec3& d, const Vec3& planePoint, const Vec3& n, float& t, Vec3& hit)
{
    t = -dot(n, planePoint);
    const float dn = dot(d, n);
    if (!(std::fabs(dn) > kSmall))
        return false;
    t = dot(n, planePoint - o) / dn;
    hit = o + t * d;
    return true;
}

bool intersectSegmentPlane(const Vec3& a, const Vec3& b, const Vec3& planePoint, const Vec3& n, float& t, Vec3& hit)
{
    const Vec3 segment = b - a;
    const Vec3 direction = normalize(segment);
    t = -dot(n, planePoint);
    const float dn = dot(n, direction);
    if (!(std::fabs(dn) > kSmall))
        return false;
    t = dot(n, planePoint - a) / dn;
    hit = a + t * direction;
    // The direction has unit length, so t is a distance from a and can be checked against the
    // squared length. From z = -1 to z = 3 the plane z = 0 gives t = 1, and 1 <= 16. When t is out
    // of range, t and hit are filled in all the same.
    return t >= 0.f && t * t <= squareLen(segment);
}

bool intersectTrianglePlane(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& planePoint, const Vec3& n)
{
    const Vec3 triangle = normalize(cross(normalize(c - a), normalize(b - a)));
    // Needs a unit n. A triangle parallel to the plane is refused here, even one lying in it.
    if (1.0 - std::fabs(static_cast<double>(dot(triangle, n))) <= kSmall)
        return false;
    float t = 0.f;
    Vec3 hit;
    return intersectSegmentPlane(a, b, planePoint, n, t, hit) || intersectSegmentPlane(b, c, planePoint, n, t, hit)
           || intersectSegmentPlane(c, a, planePoint, n, t, hit);
}

bool distancePointSegment(const Vec3& p, const Vec3& a, const Vec3& b, float& d, Vec3* closest)
{
    const Vec3 ab = b - a;
    const float l2 = dot(ab, ab);
    // A segment of zero length is its end point; the projection always lies "inside" it.
    const float k = l2 > 0.f ? dot(p - a, ab) / l2 : 0.f;
    const bool inside = k >= 0.f && k <= 1.f;
    // d is measured to the clamped point even when the result is false: for a = (0,0,0), b =
    // (4,0,0) and p = (7,4,0), k is 1.75, the nearest point is b and d is 5.
    const Vec3 point = a + std::clamp(k, 0.f, 1.f) * ab;
    if (closest)
        *closest = point;
    d = distance(p, point);
    return inside;
}

bool squareDistancePointSegment(const Vec3& p, const Vec3& a, const Vec3& b, float& d2, Vec3* closest)
{
    const Vec3 ab = b - a;
    const float l2 = dot(ab, ab);
    const float k = l2 > 0.f ? dot(p - a, ab) / l2 : 0.f;
    // Unlike distancePointSegment, a projection beyond the ends leaves d2 and closest unwritten.
    if (!(k >= 0.f && k <= 1.f))
        return false;
    const Vec3 point = a + k * ab;
    d2 = squareDistance(p, point);
    if (closest)
        *closest = point;
    return true;
}

// The answer is held between a and b, not on the endless line.
Vec3 closestPointOnLine(const Vec3& a, const Vec3& b, const Vec3& p)
{
    const Vec3 direction = normalize(b - a);
    const float s = dot(p - a, direction);
    if (s < 0.f)
        return a;
    if (s > distance(a, b))
        return b;
    return a + s * direction;
}

float squareDistanceSegmentToSegment(Vec3 p0, Vec3 p1, Vec3 q0, Vec3 q1, Vec3& closest)
{
    const Vec3 u = p1 - p0;
    const Vec3 v = q1 - q0;
    const Vec3 w = p0 - q0;
    const float a = dot(u, u), b = dot(u, v), c = dot(v, v), d = dot(u, w), e = dot(v, w);
    // D equals |u x v| squared, so it vanishes for parallel segments and for those of zero length.
    // The parameters s and t stay as numerator and denominator, so range checks need no division.
    const float D = a * c - b * b;
    float sN, sD, tN, tD;
    if (static_cast<double>(D) < kSmall) {
        if (c == 0.f && a > 0.f) {
            // The second segment is a single point: project it onto the first instead of pinning the
            // answer to the first segment's start.
            sN = std::clamp(-d, 0.f, a);
            sD = a;
            tN = 0.f;
            tD = 1.f;
        } else {
            sN = 0.f;
            sD = 1.f;
            tN = e;
            tD = c;
        }
    } else {
        sN = b * e - c * d;
        sD = D;
        tN = a * e - b * d;
        tD = D;
        // When s leaves 0..1 it is pinned to that end, and t is solved again for that end point: e
        // / c at s = 0, (e + b) / c at s = 1.
        if (sN < 0.f) {
            sN = 0.f;
            tN = e;
            tD = c;
        } else if (sN > sD) {
            sN = sD;
            tN = e + b;
            tD = c;
        }
    }
    // Pinning t requires solving s again. For p from (0,0,0) to (4,0,0) and q from (1,2,0) to
    // (1,5,0), tN is -96, so t becomes 0, s becomes 4 / 16 and the squared distance is 4.
    if (tN < 0.f) {
        tN = 0.f;
        if (-d < 0.f)
            sN = 0.f;
        else if (-d > a)
            sN = sD;
        else {
            sN = -d;
            sD = a;
        }
    } else if (tN > tD) {
        tN = tD;
        if (-d + b < 0.f)
            sN = 0.f;
        else if (-d + b > a)
            sN = sD;
        else {
            sN = -d + b;
            sD = a;
        }
    }
    // Tested before dividing: when both segments are points, tN and tD are both 0 and the quotient
    // would be NaN.
    const float sc = std::fabs(static_cast<double>(sN)) < kSmall ? 0.f : sN / sD;
    const float tc = std::fabs(static_cast<double>(tN)) < kSmall ? 0.f : tN / tD;
    closest = p0 + sc * u;
    return squareLen(w + sc * u - tc * v);
}

bool segmentSegmentIntersect3D(Vec3 p0, Vec3 p1, Vec3 q0, Vec3 q1, Vec3& closest, float tolerance, float& d2)
{
    d2 = squareDistanceSegmentToSegment(p0, p1, q0, q1, closest);
    // The comparison is strict, so a tolerance of 0 refuses even segments that cross exactly.
    return tolerance * tolerance > d2;
}

// Works in x and y and leaves out.z alone. Returns 0 for no contact, 1 for a single point and 2
// for a collinear overlap, of which out receives only the end nearer c.
int segmentSegmentIntersect2D(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3& out)
{
    const Vec3 u = b - a;
    const Vec3 v = d - c;
    const Vec3 w = a - c;
    const float D = perp(u, v);
    if (std::fabs(static_cast<double>(D)) < kSmall) {
        if (perp(u, w) != 0.f || perp(v, w) != 0.f)
            return 0;
        const float uu = u.x * u.x + u.y * u.y;
        const float vv = v.x * v.x + v.y * v.y;
        if (uu == 0.f && vv == 0.f) {
            if (a.x != c.x || a.y != c.y)
                return 0;
            out.x = a.x;
            out.y = a.y;
            return 1;
        }
        if (uu == 0.f) {
            if (!inSegment(a, ZpSegment{c, d}))
                return 0;
            out.x = a.x;
            out.y = a.y;
            return 1;
        }
        if (vv == 0.f) {
            if (!inSegment(c, ZpSegment{a, b}))
                return 0;
            out.x = c.x;
            out.y = c.y;
            return 1;
        }
        const Vec3 w2 = b - c;
        float t0, t1;
        // Places a and b as parameters along c to d, using x unless that segment is vertical. For
        // a = 2, b = 6, c = 0, d = 4 on the x axis they are 0.5 and 1.5, cut to 0.5..1, so out.x
        // is 2 and the result is 2.
        if (v.x != 0.f) {
            t0 = w.x / v.x;
            t1 = w2.x / v.x;
        } else {
            t0 = w.y / v.y;
            t1 = w2.y / v.y;
        }
        if (t0 > t1)
            std::swap(t0, t1);
        if (t0 > 1.f || t1 < 0.f)
            return 0;
        t0 = std::max(t0, 0.f);
        t1 = std::min(t1, 1.f);
        out.x = c.x + t0 * v.x;
        out.y = c.y + t0 * v.y;
        return t0 == t1 ? 1 : 2;
    }
    const float sI = perp(v, w) / D;
    if (sI < 0.f || sI > 1.f)
        return 0;
    const float tI = perp(u, w) / D;
    if (tI < 0.f || tI > 1.f)
        return 0;
    out.x = a.x + sI * u.x;
    out.y = a.y + sI * u.y;
    return 1;
}

// Treats the pairs as endless lines: s is not limited to 0..1. The collinear branch can return
// true without writing out.
bool lineLineIntersect2D(Vec2 p1, Vec2 p2, Vec2 p3, Vec2 p4, Vec2& out, bool collinearOverlap)
{
    const Vec2 e = p2 - p1;
    const Vec2 f = p4 - p3;
    const Vec2 h = p3 - p1;
    const float den = e.x * f.y - e.y * f.x;
    if (std::fabs(den) < kSmall) {
        if (collinearOverlap && std::fabs(e.y * h.x - e.x * h.y) < kSmall) {
            const float he = dot(h, e);
            const float pf = dot(p1 - p3, f);
            return (he >= 0.f && he <= dot(e, e)) || (pf >= 0.f && pf <= dot(f, f));
        }
        return false;
    }
    const float s = (h.x * f.y - h.y * f.x) / den;
    out = p1 + s * e;
    return true;
}

// --- circles -----------------------------------------------------------------------------------------------

namespace {

// Weights of the second and third corner of point q in the plane of triangle p0, p1, p2.
void barycentric(const Vec3& q, const Vec3& p0, const Vec3& p1, const Vec3& p2, float& u, float& v)
{
    // Solves w = u * e1 + v * e2 through dot products. den is zero for collinear corners, which
    // the caller tests for first.
    const Vec3 e1 = p1 - p0;
    const Vec3 e2 = p2 - p0;
    const Vec3 w = q - p0;
    const float d00 = dot(e1, e1);
    const float d01 = dot(e1, e2);
    const float d11 = dot(e2, e2);
    const float d20 = dot(w, e1);
    const float d21 = dot(w, e2);
    const float den = d00 * d11 - d01 * d01;
    u = (d11 * d20 - d01 * d21) / den;
    v = (d00 * d21 - d01 * d20) / den;
}

// The slack is a share of the triangle's own size, so crossings on an edge are not lost to
// rounding.
bool insideWithTolerance(float u, float v)
{
    const float tolerance = 0.005f;
    return u >= -tolerance && v >= -tolerance && u + v <= 1.f + tolerance;
}

} // namespace

// The circle is centre + radius * (a cos w + b sin w), with a and b expected to be perpendicular
// unit vectors. Returns the smallest angle from a to a crossing inside the triangle, or infinity.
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
    if (!(R > 0.0))
        return infinity;
    // The left side equals R cos(w - phi), so k beyond -1..1 means the circle misses the plane.
    // With A = 0, B = 2 and C = 1, k is -0.5, phi 90 and alpha 120 degrees, giving w = -30 and
    // 210.
    const double k = -C / R;
    if (!(k >= -1.0 && k <= 1.0))
        return infinity;
    const double phi = std::atan2(B, A);
    const double alpha = std::acos(k);
    double w1 = phi - alpha;
    double w2 = phi + alpha;
    // The larger cosine is nearer to a, so the first crossing is the one reached by the smaller
    // turn.
    if (std::cos(w2) > std::cos(w1))
        std::swap(w1, w2);

    auto crossing = [&](double w, Vec3& q, float& t, float& u, float& v) {
        const float c = float(std::cos(w));
        const float s = float(std::sin(w));
        q = centre + radius * (c * a + s * b);
        // Wraps the angle and drops its direction, so t lies in 0..pi: 210 degrees becomes 150.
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
