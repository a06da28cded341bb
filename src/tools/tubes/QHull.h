// QHull: the tubes tool's small 2D convex hull of a section seen in its plane. Quickhull from the two x
// extremes; each point keeps the index it had in the caller's list, so that the hull can be read back
// as the caller's points.
#pragma once

#include <vector>

struct Point2D
{
    float x = 0.f;
    float y = 0.f;
    // The point's position in the caller's list.
    int index = 0;
};

// The directed edge from a to b.
struct edge2D
{
    Point2D a;
    Point2D b;
};

class QHull
{
public:
    // Filled by the caller.
    std::vector<Point2D> points;
    std::vector<Point2D> hull;

    // The hull of the points, each extreme point once, sorted by falling index. A set whose points all share
    // one x gives that first point twice.
    void initialize();
    // The point of the set farthest outside e (strictly left of it), then the same on the two edges it makes
    // with e's ends, the first of them with all its descendants first. Each edge only searches the points
    // outside its parent edge, so a section of many points costs about n log n, and the edges wait on a
    // list of their own instead of the call stack.
    void generateHull(const edge2D& e);
    // Drops from the set every point inside or on the triangle of e and f, f included.
    static void removePoints(std::vector<Point2D>& set, const edge2D& e, const Point2D& f);

    static bool isLeft(const edge2D& e, const Point2D& p);
    static float sign(const Point2D& p1, const Point2D& p2, const Point2D& p3);
    static bool pointInTriangle(const Point2D& p, const Point2D& v1, const Point2D& v2, const Point2D& v3);
    // Distance from p to the segment ab (to a when a and b coincide).
    static float segmentDistance(const Point2D& a, const Point2D& b, const Point2D& p);

    // The number of hull points at pairwise different positions.
    int distinctCount() const;
    // Whether the hull in its stored order, closed back to its first point, runs around the hull (either way),
    // so that it does not cross itself. A section in two pieces lists its extreme points out of turn, and the
    // falling-index order then jumps across.
    bool followsHull() const;
    // Re-sorts the hull around its centroid, counter-clockwise from the first hull point.
    void sortAroundHull();
};
