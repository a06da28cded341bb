// The old polyline buffers: colours, arc-length points, distances, crossings, sorting, directions,
// thinning, the active-line bookkeeping and the closest-line queries.
#include "sketch/ZpSketchOld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Builds a point with the normal (0, 0, 1); the fields not set here keep the type's own defaults.
ZpSketchPointOld at(float x, float y = 0.f, float z = 0.f)
{
    ZpSketchPointOld p;
    p.x = x, p.y = y, p.z = z;
    p.nz = 1.f;
    return p;
}

// Starts a line through the sketch, which also makes it the active one, then appends the points to
// the line itself, so the sketch's own AddPoint and its active-line rule stay out of the setup.
ZpSketchLineOld* lineOf(ZpSketchOld& sketch, std::initializer_list<Vec3> points)
{
    ZpSketchLineOld* line = sketch.StartNewLine(2.f, 3, nullptr);
    for (const Vec3& p : points)
        line->AddPoint(at(p.x, p.y, p.z));
    return line;
}

} // namespace

TEST(SketchOldLine, GradientColourAndParamPoints)
{
    ZpSketchLineOld line(nullptr, 3, nullptr);
    for (int i = 0; i < 4; ++i)
        line.AddPoint(at(float(i)));
    // The first colour is weighted by the point index over the number of points, the second by the
    // rest. Point 0 is therefore pure blue, and the last point, 3 of 4, reaches only 3/4 red.
    line.SetGradColor(1, 0, 0, 0, 0, 1);
    EXPECT_EQ(line.points[0].r, 0.f);
    EXPECT_EQ(line.points[0].b, 1.f);
    EXPECT_FLOAT_EQ(line.points[3].r, 0.75f);
    EXPECT_FLOAT_EQ(line.points[3].b, 0.25f);

    ZpSketchLineOld two(nullptr, 3, nullptr);
    two.AddPoint(at(0));
    two.AddPoint(at(2));
    // On a line from x = 0 to x = 2, t = 0.5 gives x = 1 on segment 0. At t = 1 the end point
    // comes back but the tag slot is not written, so 42 survives. Outside 0 to 1 the call returns
    // false and both x and the tag stay as they were.
    struct Case
    {
        float t;
        bool found;
        float x;
        int tag;
    };
    for (const Case& c : {Case{0.5f, true, 1.f, 0}, Case{1.f, true, 2.f, 42}, Case{1.5f, false, 9.f, 42},
                          Case{-0.1f, false, 9.f, 42}}) {
        ZpSketchPointOld out = at(9);
        out.tags[3] = 42;
        EXPECT_EQ(two.GetParamPoint(c.t, out, 3), c.found) << c.t;
        EXPECT_EQ(out.x, c.x) << c.t;
        EXPECT_EQ(out.tags[3], c.tag) << c.t;
    }
    // The tag slot names the segment.
    ZpSketchPointOld out;
    // 0.8 of the total length 3 is 2.4, which falls on the segment from x = 2 to x = 3, number 2.
    EXPECT_TRUE(line.GetParamPoint(0.8f, out, 2));
    EXPECT_FLOAT_EQ(out.x, 2.4f);
    EXPECT_EQ(out.tags[2], 2);
    EXPECT_FLOAT_EQ(line.GetLength(), 3.f);
    EXPECT_FLOAT_EQ(line.GetSquareLength(), 3.f);
}

TEST(SketchOldLine, DistancesAreCapped)
{
    ZpSketchLineOld line(nullptr, 3, nullptr);
    int index = 5;
    // With no points the plain query returns its cap and resets the index to -1, whereas the
    // ends-only query returns infinity and leaves the index alone.
    EXPECT_EQ(line.GetSquareDist(0, 0, 0, index), 1000.f);
    EXPECT_EQ(index, -1);
    index = 5;
    EXPECT_TRUE(std::isinf(line.GetSquareDistExtreme(0, 0, 0, index)));
    EXPECT_EQ(index, 5);
    for (float x : {0.f, 1.f, 2.f, 100.f})
        line.AddPoint(at(x));
    // The nearest point is x = 1, 0.2 away. The ends-only query sees just x = 0 and x = 100, hence
    // 1.2 squared, and the interior query made from 0 passes over the coincident end and finds x =
    // 1.
    EXPECT_NEAR(line.GetSquareDist(1.2f, 0, 0, index), 0.04f, 1e-6f);
    EXPECT_EQ(index, 1);
    EXPECT_FLOAT_EQ(line.GetSquareDistExtreme(1.2f, 0, 0, index), 1.44f);
    EXPECT_EQ(index, 0);
    EXPECT_FLOAT_EQ(line.GetSquareDistNotExtreme(0.f, 0, 0, index), 1.f);
    EXPECT_EQ(index, 1);
    // Far from every point: the cap.
    EXPECT_EQ(line.GetSquareDist(500, 0, 0, index), 1000.f);
    EXPECT_EQ(index, -1);
}

TEST(SketchOldLine, IntersectSortDirOptimize)
{
    ZpSketchLineOld a(nullptr, 3, nullptr), b(nullptr, 3, nullptr), out(nullptr, 0, nullptr);
    a.AddPoint(at(-1, 0));
    a.AddPoint(at(1, 0));
    b.AddPoint(at(0, -1));
    b.AddPoint(at(0, 1));
    // The output is cleared in each round so that its size counts one crossing. Tags 8 and 9 hold
    // 0 both times, so a 7 requested for slot 8 does not remain there; the requested value is
    // checked for slot 2 alone.
    for (int slot : {2, 8}) {
        out.points.clear();
        ASSERT_TRUE(a.Intersect(&b, 0.01f, &out, slot, 7));
        ASSERT_EQ(out.points.size(), 1u);
        const ZpSketchPointOld& p = out.points[0];
        EXPECT_NEAR(p.x, 0.f, 1e-6f);
        EXPECT_EQ(p.r, 1.f);
        EXPECT_EQ(p.g, 0.f);
        EXPECT_EQ(p.tags[8], 0);
        EXPECT_EQ(p.tags[9], 0);
        EXPECT_EQ(p.tags[0], -1);
        if (slot == 2)
            EXPECT_EQ(p.tags[2], 7);
    }
    b.points[0].x = b.points[1].x = 5.f;
    out.points.clear();
    EXPECT_FALSE(a.Intersect(&b, 0.01f, &out, 0, 1));

    ZpSketchLineOld s(nullptr, 3, nullptr);
    // x repeats the tag, so the order of x after sorting shows that whole points moved, ascending
    // by slot 4.
    for (int tag : {3, 1, 2}) {
        ZpSketchPointOld p = at(float(tag));
        p.tags[4] = tag;
        s.AddPoint(p);
    }
    s.Sort(4);
    EXPECT_EQ(s.points[0].x, 1.f);
    EXPECT_EQ(s.points[2].x, 3.f);

    // Points within 0.01 of the first are stepped over.
    ZpSketchLineOld d(nullptr, 3, nullptr);
    for (const Vec3& p : {Vec3(0, 0, 0), Vec3(0.001f, 0, 0), Vec3(0.002f, 0, 0), Vec3(0.003f, 0, 0),
                          Vec3(0.004f, 0, 0), Vec3(0.005f, 0, 0), Vec3(0.005f, 1, 0)})
        d.AddPoint(at(p.x, p.y, p.z));
    // Point 5 is only 0.005 from point 0 and would give a direction along x. The first point far
    // enough away is (0.005, 1, 0), whose direction is almost exactly +y.
    const Vec3 dir = d.GetDir(0, 5);
    EXPECT_NEAR(dir.y, 1.f, 1e-2f);
    // Every point on the first: no direction at all.
    for (ZpSketchPointOld& p : d.points)
        p = at(0.f);
    EXPECT_EQ(d.GetDir(0, 5), Vec3());
    ZpSketchLineOld shortLine(nullptr, 3, nullptr);
    shortLine.AddPoint(at(0));
    // A single point gives the fixed direction (1, 0, 0), unlike coincident points, which give the
    // zero vector.
    EXPECT_EQ(shortLine.GetDir(0, 5), Vec3(1, 0, 0));

    ZpSketchLineOld o(nullptr, 3, nullptr);
    for (float x : {0.f, 0.1f, 0.15f, 1.f})
        o.AddPoint(at(x));
    // 0.1 and 0.15 both lie less than 0.2 from the kept point at 0, so they go; 1 is far enough to
    // stay.
    o.Optimize(0.2f);
    ASSERT_EQ(o.points.size(), 2u);
    EXPECT_EQ(o.points[0].x, 0.f);
    EXPECT_EQ(o.points[1].x, 1.f);
}

TEST(SketchOld, ActiveLineBookkeeping)
{
    ZpSketchOld sketch;
    // Without an active line nothing happens.
    sketch.AddPoint(at(1));
    sketch.SetLineWidth(4);
    sketch.Duplicate();
    sketch.Split(1, -1);
    sketch.DeletePoint(0, -1);
    sketch.Clear(3);
    EXPECT_EQ(sketch.GetLine(3), nullptr);
    EXPECT_EQ(sketch.GetNumLines(), 0);

    ZpSketchLineOld* a = lineOf(sketch, {Vec3(0, 0, 0), Vec3(1, 0, 0)});
    ZpSketchLineOld* b = lineOf(sketch, {Vec3(0, 5, 0)});
    EXPECT_EQ(a->active, 0);
    EXPECT_EQ(sketch.activeLine, b);
    EXPECT_EQ(sketch.Selected(), 1);
    // -1 marks both lines active, so Selected counts 2, but activeLine still names b and the next
    // point goes to b alone.
    sketch.SetActive(-1);
    EXPECT_EQ(sketch.Selected(), 2);
    sketch.AddPoint(at(7));
    EXPECT_EQ(b->points.size(), 2u);
    sketch.SetActive(0);
    sketch.AddPoint(1, 1, 1, 0, 0, 1, 1, 1, 1, 0, nullptr);
    EXPECT_EQ(a->points.size(), 3u);

    // Split the active line at point 1: the duplicate takes point 0 and becomes active.
    sketch.Split(1, -1);
    // The three points of a divide as 1 + 2: the cut point stays with a and is not copied to the
    // new line.
    ASSERT_EQ(sketch.GetNumLines(), 3);
    EXPECT_EQ(sketch.GetNumPoints(2), 1);
    EXPECT_EQ(a->points.size(), 2u);
    EXPECT_EQ(sketch.activeLine, sketch.GetLine(2));
    EXPECT_EQ(sketch.IsLineActive(2), 1);

    // Far from every line, Select still chooses the first.
    sketch.Select(1e6f, 0, 0, 0);
    EXPECT_EQ(sketch.activeLine, a);
    sketch.Clear(0);
    EXPECT_EQ(sketch.activeLine, sketch.GetLine(1));
    sketch.ClearLast();
    EXPECT_EQ(sketch.GetNumLines(), 1);
    EXPECT_EQ(sketch.activeLine, sketch.GetLine(0));
    sketch.ClearActive();
    EXPECT_EQ(sketch.activeLine, nullptr);
    EXPECT_EQ(sketch.GetNumLines(), 0);

    // Cleanup removes lines under two points; the active one hands over to the one before it.
    lineOf(sketch, {Vec3(0, 0, 0), Vec3(1, 0, 0)});
    lineOf(sketch, {Vec3(0, 0, 0)});
    sketch.Cleanup();
    ASSERT_EQ(sketch.GetNumLines(), 1);
    EXPECT_EQ(sketch.activeLine, sketch.GetLine(0));
    EXPECT_EQ(sketch.IsLineActive(0), 1);
    sketch.Duplicate();
    EXPECT_EQ(sketch.GetNumLines(), 2);
    EXPECT_EQ(sketch.GetNumPoints(1), 2);
    EXPECT_EQ(sketch.GetPointIndex(1, 0.5f), 1);
}

TEST(SketchOld, ClosestQueries)
{
    ZpSketchOld sketch;
    int line = 9, point = 9;
    EXPECT_EQ(sketch.GetClosestDist(0, 0, 0, line, point, 1, 0, nullptr), 100.f);
    EXPECT_EQ(line, 9);
    lineOf(sketch, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2, 0, 0)});
    lineOf(sketch, {Vec3(0, 3, 0), Vec3(1, 3, 0), Vec3(2, 3, 0)});
    // The measure picks the query: 0 for all points, 1 for ends, 2 for interior points. Mode 1
    // considers both lines, 0 the active one, -1 the inactive one, and 7 matches none. With no
    // candidate left the result is 100 and the outputs keep their 9.
    struct Case
    {
        int measure;
        int mode;
        int excluded;
        float expected;
        int line;
        int point;
    };
    // Squared distances from (0.5, 0.5): line 0's points 0.5, 0.5, 2.5; line 1's 6.5, 6.5, 8.5. Line 1 is active.
    const float near0 = std::sqrt(0.5f), near1 = std::sqrt(6.5f);
    const Case cases[] = {
        {0, 1, -1, near0, 0, 0},   {0, 1, 0, near1, 1, 0},    {0, 0, -1, near1, 1, 0}, {0, 0, 1, 100.f, 9, 9},
        {1, 1, -1, near0, 0, 0},   {1, -1, -1, near0, 0, 0},  {1, 7, -1, 100.f, 9, 9}, {2, 1, -1, 0.5f, 0, 1},
        {2, -1, 0, 100.f, 9, 9},
    };
    for (const Case& c : cases) {
        line = 9, point = 9;
        const int exclude[1] = {c.excluded};
        const int count = c.excluded == -1 ? 0 : 1;
        float d = 0.f;
        // From x = 0.5, points 0 and 1 of a line are equally far and the lower index wins. The
        // interior query starts at x = 1 instead, straight above its only candidate.
        if (c.measure == 0)
            d = sketch.GetClosestDist(0.5f, 0.5f, 0, line, point, c.mode, count, exclude);
        else if (c.measure == 1)
            d = sketch.GetClosestDistExtreme(0.5f, 0.5f, 0, line, point, c.mode, count, exclude);
        else
            d = sketch.GetClosestDistNotExtreme(1.f, 0.5f, 0, line, point, c.mode, count, exclude);
        EXPECT_NEAR(d, c.expected, 1e-4f) << c.measure << c.mode << c.excluded;
        EXPECT_EQ(line, c.line) << c.measure << c.mode << c.excluded;
        EXPECT_EQ(point, c.point) << c.measure << c.mode << c.excluded;
    }
    // The count bounds the search: with 1 the 3 in second place is not reached, and with 0 a null
    // list is accepted.
    EXPECT_TRUE(IntFind(3, 2, std::vector<int>{1, 3}.data()));
    EXPECT_FALSE(IntFind(3, 1, std::vector<int>{1, 3}.data()));
    EXPECT_FALSE(IntFind(3, 0, nullptr));
}
