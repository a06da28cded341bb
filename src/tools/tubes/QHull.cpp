// The tubes tool's 2D hull: quickhull by recursion on the edges between extreme points.
#include "tools/tubes/QHull.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Builds the convex hull of a 2D point set and answers questions about the order of the result.
// initialize splits the set along the line between its two x extremes, lets generateHull append
// the outer points of each side to hull, then sorts hull by index. The static tests feed that
// search: isLeft picks the points still outside an edge, segmentDistance the farthest of them, and
// pointInTriangle those that can be dropped. distinctCount, followsHull and sortAroundHull work on
// hull alone, so it must be filled first.
bool QHull::isLeft(const edge2D& e, const Point2D& p)
{
    return (e.b.x - e.a.x) * (p.y - e.a.y) > (e.b.y - e.a.y) * (p.x - e.a.x);
}

// Twice the signed area of the triangle, positive when p1, p2, p3 turn counter-clockwise: (0,0),
// (1,0), (0,1) gives 1.
float QHull::sign(const Point2D& p1, const Point2D& p2, const Point2D& p3)
{
    return (p1.x - p3.x) * (p2.y - p3.y) - (p2.x - p3.x) * (p1.y - p3.y);
}

bool QHull::pointInTriangle(const Point2D& p, const Point2D& v1, const Point2D& v2, const Point2D& v3)
{
    // A zero counts as not negative, so a point on an edge is inside a counter-clockwise triangle.
    // removePoints gets such a triangle from generateHull, where f lies left of e.
    const bool b1 = sign(p, v1, v2) < 0.f;
    const bool b2 = sign(p, v2, v3) < 0.f;
    const bool b3 = sign(p, v3, v1) < 0.f;
    return b1 == b2 && b2 == b3;
}

float QHull::segmentDistance(const Point2D& a, const Point2D& b, const Point2D& p)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float l2 = dx * dx + dy * dy;
    float cx = a.x, cy = a.y;
    if (l2 > 0.f) {
        // t is the foot of p along ab, and below 0 the closest point stays a. With a (0,0), b
        // (4,0) and p (6,0), t is 8 / 16 * 3 = 1.5, so the distance is measured to b and is 2.
        const float t = (dx * (p.x - a.x) + dy * (p.y - a.y)) / l2;
        if (t > 1.f) {
            cx = b.x;
            cy = b.y;
        } else if (t >= 0.f) {
            cx = a.x + t * dx;
            cy = a.y + t * dy;
        }
    }
    return std::hypot(p.x - cx, p.y - cy);
}

void QHull::removePoints(std::vector<Point2D>& set, const edge2D& e, const Point2D& f)
{
    set.erase(std::remove_if(set.begin(), set.end(), [&](const Point2D& p) { return pointInTriangle(p, e.a, e.b, f); }),
              set.end());
}

namespace {

struct PendingEdge
{
    edge2D edge;
    // The points strictly left of the edge, in the caller's order (so the first wins a tie).
    std::vector<Point2D> outside;
};

std::vector<Point2D> outsideOf(const std::vector<Point2D>& set, const edge2D& e)
{
    std::vector<Point2D> outside;
    for (const Point2D& p : set)
        if (QHull::isLeft(e, p))
            outside.push_back(p);
    return outside;
}

} // namespace

void QHull::generateHull(const edge2D& e)
{
    std::vector<PendingEdge> pending;
    pending.push_back({e, outsideOf(points, e)});
    while (!pending.empty()) {
        // Moved into a local because the pushes below may reallocate pending while ab still refers
        // to this edge.
        PendingEdge current = std::move(pending.back());
        pending.pop_back();
        if (current.outside.empty())
            continue;
        const edge2D& ab = current.edge;
        size_t farthest = 0;
        float best = segmentDistance(ab.a, ab.b, current.outside[0]);
        for (size_t i = 1; i < current.outside.size(); ++i) {
            const float d = segmentDistance(ab.a, ab.b, current.outside[i]);
            if (d > best) {
                best = d;
                farthest = i;
            }
        }
        // A copy, since removePoints shifts the elements of the vector it came from.
        const Point2D f = current.outside[farthest];
        removePoints(current.outside, ab, f);
        hull.push_back(f);
        // f is an end of both new edges and isLeft is strict, so f is in neither outside set. Each
        // step therefore works on fewer points and the loop ends.
        const edge2D af{ab.a, f}, fb{f, ab.b};
        // Last in, first out: the edge from A to F and everything below it come before the edge from F to B.
        pending.push_back({fb, outsideOf(current.outside, fb)});
        pending.push_back({af, outsideOf(current.outside, af)});
    }
}

void QHull::initialize()
{
    hull.clear();
    if (points.empty())
        return;
    size_t largest = 0, smallest = 0;
    for (size_t i = 1; i < points.size(); ++i) {
        if (points[i].x > points[largest].x)
            largest = i;
        if (points[i].x < points[smallest].x)
            smallest = i;
    }
    const Point2D a = points[largest];
    const Point2D b = points[smallest];
    hull.push_back(a);
    hull.push_back(b);
    // The first edge runs from the rightmost point to the leftmost and collects the points below
    // it, the second those above. When all x are equal, a and b are the same point, isLeft is
    // false for every point and neither call adds anything.
    generateHull(edge2D{a, b});
    generateHull(edge2D{b, a});
    std::stable_sort(hull.begin(), hull.end(), [](const Point2D& p, const Point2D& q) { return p.index > q.index; });
}

int QHull::distinctCount() const
{
    int count = 0;
    for (size_t i = 0; i < hull.size(); ++i) {
        bool seen = false;
        // Positions are compared exactly, and only the first point at a position is counted.
        for (size_t j = 0; j < i && !seen; ++j)
            seen = hull[j].x == hull[i].x && hull[j].y == hull[i].y;
        count += seen ? 0 : 1;
    }
    return count;
}

bool QHull::followsHull() const
{
    if (hull.size() < 4)
        return true;
    QHull around;
    around.hull = hull;
    around.sortAroundHull();
    const size_t n = hull.size();
    bool forward = true, backward = true;
    // sortAroundHull leaves hull[0] in place, so both walks start at the same point. With n = 4
    // the backward walk compares hull[1] with around.hull[3]. The match is by index, so the points
    // need distinct indices.
    for (size_t i = 1; i < n; ++i) {
        forward = forward && hull[i].index == around.hull[i].index;
        backward = backward && hull[i].index == around.hull[n - i].index;
    }
    return forward || backward;
}

void QHull::sortAroundHull()
{
    if (hull.size() < 3)
        return;
    float cx = 0.f, cy = 0.f;
    for (const Point2D& p : hull) {
        cx += p.x;
        cy += p.y;
    }
    cx /= float(hull.size());
    cy /= float(hull.size());
    constexpr float kTurn = 6.28318530718f;
    const float start = std::atan2(hull.front().y - cy, hull.front().x - cx);
    std::vector<std::pair<float, Point2D>> around;
    around.reserve(hull.size() - 1);
    for (size_t i = 1; i < hull.size(); ++i) {
        float a = std::atan2(hull[i].y - cy, hull[i].x - cx) - start;
        // The difference of two atan2 angles can be negative: -3.0 minus a start of 3.0 is -6.0,
        // which becomes about 0.28. Without the turn added, that point would sort ahead of its
        // place.
        while (a < 0.f)
            a += kTurn;
        around.emplace_back(a, hull[i]);
    }
    std::stable_sort(around.begin(), around.end(),
                     [](const std::pair<float, Point2D>& p, const std::pair<float, Point2D>& q) { return p.first < q.first; });
    for (size_t i = 0; i < around.size(); ++i)
        hull[i + 1] = around[i].second;
}
