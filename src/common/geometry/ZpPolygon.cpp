// Polygon normals and recursive diagonal triangulation. The split quality is measured relative to the
// polygon itself (its own centre, its own orientation), so a polygon triangulates the same wherever it
// lies in space.
#include "geometry/ZpPolygon.h"

#include "geometry/ZpGeometry.h"

#include <algorithm>

namespace {

// Weight of an even split against the fold quality: small enough that any visible fold difference wins.
constexpr float kBalanceWeight = 1e-3f;

// A part of the polygon prepared for choosing a diagonal: positions relative to their mean (precision far
// from the origin), the prefix sums of the edge cross products (the doubled vector area of any sub-polygon
// in constant time) and the part's own orientation.
struct PartFrame
{
    std::vector<Vec3> p;
    std::vector<Vec3> crossPrefix; // crossPrefix[k] = sum of p[m] x p[m + 1] for m < k
    Vec3 normal;                   // unit vector area of the whole part
    Vec3 axisU, axisV;             // a frame of the plane perpendicular to normal

    void build(const std::vector<Vec3>& points)
    {
        const size_t n = points.size();
        Vec3 centre;
        for (const Vec3& q : points)
            centre += q;
        centre = centre / static_cast<float>(n);
        p.resize(n);
        for (size_t k = 0; k < n; ++k)
            p[k] = points[k] - centre;
        crossPrefix.resize(n + 1);
        crossPrefix[0] = Vec3();
        for (size_t k = 0; k < n; ++k)
            crossPrefix[k + 1] = crossPrefix[k] + cross(p[k], p[(k + 1) % n]);
        normal = normalize(crossPrefix[n]);
        const Vec3 helper = std::fabs(normal.x) < 0.6f ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
        axisU = normalize(cross(normal, helper));
        axisV = cross(normal, axisU);
    }

    // Vector area (doubled) of the sub-polygon of corners i, i + 1, ..., j (cyclic), closed by j -> i.
    Vec3 subArea(size_t i, size_t j) const
    {
        const size_t n = p.size();
        Vec3 sum = i <= j ? crossPrefix[j] - crossPrefix[i] : (crossPrefix[n] - crossPrefix[i]) + crossPrefix[j];
        return sum + cross(p[j], p[i]);
    }

    float planeX(size_t k) const { return dot(p[k], axisU); }
    float planeY(size_t k) const { return dot(p[k], axisV); }
};

float orient2D(float ax, float ay, float bx, float by, float cx, float cy)
{
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// Whether the diagonal i-j, seen in the part's plane, touches any edge that does not end at i or j.
bool diagonalCrossesBoundary(const PartFrame& f, size_t i, size_t j)
{
    const size_t n = f.p.size();
    const float ax = f.planeX(i), ay = f.planeY(i), bx = f.planeX(j), by = f.planeY(j);
    for (size_t k = 0; k < n; ++k) {
        const size_t l = (k + 1) % n;
        if (k == i || k == j || l == i || l == j)
            continue;
        const float cx = f.planeX(k), cy = f.planeY(k), dx = f.planeX(l), dy = f.planeY(l);
        const float o1 = orient2D(ax, ay, bx, by, cx, cy);
        const float o2 = orient2D(ax, ay, bx, by, dx, dy);
        const float o3 = orient2D(cx, cy, dx, dy, ax, ay);
        const float o4 = orient2D(cx, cy, dx, dy, bx, by);
        if (((o1 > 0.f && o2 < 0.f) || (o1 < 0.f && o2 > 0.f)) && ((o3 > 0.f && o4 < 0.f) || (o3 < 0.f && o4 > 0.f)))
            return true;
        // A corner lying on the diagonal would leave a zero-area triangle behind.
        auto onDiagonal = [&](float px, float py, float o) {
            return o == 0.f && px >= std::min(ax, bx) && px <= std::max(ax, bx) && py >= std::min(ay, by)
                   && py <= std::max(ay, by);
        };
        if (onDiagonal(cx, cy, o1) || onDiagonal(dx, dy, o2))
            return true;
    }
    return false;
}

// Fold cosine of the two sides along the diagonal; -1 when one side turns against the part.
float foldQuality(const PartFrame& f, size_t i, size_t j)
{
    const size_t n = f.p.size();
    if (dot(f.subArea(i, j), f.normal) <= 0.f || dot(f.subArea(j, i), f.normal) <= 0.f)
        return -1.f;
    const size_t prevI = (i + n - 1) % n, nextI = (i + 1) % n;
    const size_t prevJ = (j + n - 1) % n, nextJ = (j + 1) % n;
    const Vec3 middle = (f.p[i] + f.p[j]) * 0.5f;
    const Vec3 d = normalize(f.p[i] - f.p[j]);
    const Vec3 sideB = (f.p[prevI] + f.p[nextJ]) * 0.5f - middle;
    const Vec3 sideA = (f.p[nextI] + f.p[prevJ]) * 0.5f - middle;
    const float q = dot(normalize(cross(sideB, d)), normalize(cross(d, sideA)));
    // Strictly above -1 so that a valid diagonal always beats an invalid one.
    return std::clamp(q, -0.999f, 1.f);
}

bool isDiagonal(size_t i, size_t j, size_t n)
{
    if (i >= n || j >= n || i == j)
        return false;
    return (i + 1) % n != j && (j + 1) % n != i;
}

void appendCorners(const std::vector<Vec3>& points, const std::vector<unsigned>& indices, size_t from, size_t to,
                   std::vector<Vec3>& partPoints, std::vector<unsigned>& partIndices)
{
    const size_t n = indices.size();
    partPoints.clear();
    partIndices.clear();
    for (size_t k = from;; k = (k + 1) % n) {
        partPoints.push_back(points[k]);
        partIndices.push_back(indices[k]);
        if (k == to)
            break;
    }
}

} // namespace

Vec3 quadNormal(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d)
{
    return normalize((triangleNormal(a, b, c) + triangleNormal(c, d, a)) * 0.5f);
}

Vec3 polygonNormal(const std::vector<Vec3>& points)
{
    const size_t n = points.size();
    if (n <= 2)
        return Vec3(1, 0, 0);
    if (n == 3)
        return triangleNormal(points[0], points[1], points[2]);
    if (n == 4)
        return quadNormal(points[0], points[1], points[2], points[3]);
    std::vector<unsigned> indices(n);
    for (size_t k = 0; k < n; ++k)
        indices[k] = static_cast<unsigned>(k);
    std::vector<ZpTriangle> triangles;
    triangulatePolygon(points, indices, triangles);
    if (triangles.empty())
        return Vec3();
    Vec3 sum;
    for (const ZpTriangle& t : triangles)
        sum += triangleNormal(points[t.v[2]], points[t.v[1]], points[t.v[0]]);
    return normalize(sum / static_cast<float>(triangles.size()));
}

Vec3 polygonFanNormal(Vec3 centre, const std::vector<Vec3>& points)
{
    if (points.empty())
        return Vec3(1, 0, 0);
    Vec3 sum;
    const size_t n = points.size();
    for (size_t k = 0; k < n; ++k)
        sum += normalize(cross(normalize(points[k] - centre), normalize(points[(k + 1) % n] - centre)));
    return normalize(sum / static_cast<float>(n));
}

void calcConnectedPointsNormals(const std::vector<Vec3>& points, std::vector<Vec3>& normals)
{
    normals.clear();
    const size_t n = points.size();
    if (n == 0)
        return;
    normals.reserve(n);
    if (n <= 2) {
        normals.assign(n, Vec3(1, 0, 0));
        return;
    }
    for (size_t k = 0; k < n; ++k) {
        const Vec3& previous = points[(k + n - 1) % n];
        const Vec3& next = points[(k + 1) % n];
        normals.push_back(normalize(cross(previous - points[k], next - points[k])));
    }
}

float checkSplitQuality(const std::pair<unsigned, unsigned>& split, const std::vector<Vec3>& points)
{
    const size_t n = points.size();
    const size_t i = split.first, j = split.second;
    if (n < 4 || !isDiagonal(i, j, n))
        return -1.f;
    PartFrame frame;
    frame.build(points);
    const float q = foldQuality(frame, i, j);
    if (q <= -1.f || diagonalCrossesBoundary(frame, i, j))
        return -1.f;
    return q;
}

bool triangulate(const std::vector<Vec3>& points, const std::vector<unsigned>& indices,
                 std::vector<ZpTriangle>& triangles, const std::pair<unsigned, unsigned>& fallbackSplit)
{
    if (points.size() != indices.size())
        return true;

    // Parts still to cut, handled depth first with the first part before the second (an explicit stack:
    // long hole loops would otherwise recurse once per triangle).
    struct Part
    {
        std::vector<Vec3> points;
        std::vector<unsigned> indices;
        std::pair<unsigned, unsigned> fallback;
    };
    std::vector<Part> stack;
    stack.push_back(Part{points, indices, fallbackSplit});
    PartFrame frame;

    while (!stack.empty()) {
        Part part = std::move(stack.back());
        stack.pop_back();
        const size_t n = part.indices.size();
        if (n < 3)
            continue;
        if (n == 3) {
            triangles.push_back(ZpTriangle{{part.indices[2], part.indices[1], part.indices[0]}});
            continue;
        }

        frame.build(part.points);
        // Among diagonals of (nearly) equal quality the one that halves the part wins: the triangles get
        // rounder and the recursion depth stays logarithmic for convex parts.
        float best = -2.f;
        size_t a = part.fallback.first, b = part.fallback.second;
        for (size_t i = 0; i + 3 <= n; ++i) {
            const size_t stop = (i + n - 1) % n;
            for (size_t j = (i + 2) % n; j != stop; j = (j + 1) % n) {
                const float q = foldQuality(frame, i, j);
                if (q <= -1.f)
                    continue;
                const size_t firstSize = (j + n - i) % n + 1;
                const size_t smaller = std::min(firstSize, n + 2 - firstSize);
                const float score = q + kBalanceWeight * float(smaller) / float(n / 2 + 1);
                // The boundary test is the costly one: only a diagonal that would win pays for it.
                if (score > best && !diagonalCrossesBoundary(frame, i, j)) {
                    best = score;
                    a = i;
                    b = j;
                }
            }
        }
        if (!isDiagonal(a, b, n))
            continue;

        Part first, second;
        appendCorners(part.points, part.indices, a, b, first.points, first.indices);
        appendCorners(part.points, part.indices, b, a, second.points, second.indices);
        first.fallback = second.fallback = std::make_pair(0u, 2u);
        stack.push_back(std::move(second));
        stack.push_back(std::move(first));
    }
    return true;
}

bool triangulatePolygon(const std::vector<Vec3>& points, const std::vector<unsigned>& indices,
                        std::vector<ZpTriangle>& triangles)
{
    // Cutting off the first corner's ear is the split of last resort: a polygon too degenerate for any
    // diagonal to qualify (collinear corners, a twisted loop) still gives its n - 2 triangles.
    return triangulate(points, indices, triangles, std::make_pair(0u, 2u));
}
