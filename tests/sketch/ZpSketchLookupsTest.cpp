// Sketch lookups: the snapping rules (strict radius, first in scan order on ties, ends only, end weights,
// listed and excluded lines), the nearest point on segments, and the length statistics.
#include "ZpSketchFakeScene.h"

#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

ZpSketchLine* addLine(ZpSketch& sketch, const std::vector<Vec3>& positions)
{
    ZpSketchLine* line = sketch.addLine(false, false);
    for (const Vec3& p : positions)
        line->addPoint(p, Vec3(0, 0, 1), true);
    return line;
}

} // namespace

TEST(SketchLookups, EndWeightAndEndsOnly)
{
    // Query at the origin: the first point at squared distance 0.8, an interior point at 0.5.
    ZpSketch sketch;
    const float r8 = std::sqrt(0.8f), r5 = std::sqrt(0.5f);
    ZpSketchLine* line = addLine(sketch, {Vec3(r8, 0, 0), Vec3(0, r5, 0), Vec3(0, 0, 3)});
    struct Case { float endWeight; bool endsOnly; int point; };
    const Case cases[] = {{1.f, false, 1}, {2.f, false, 0}, {1.f, true, 0}};
    for (const Case& c : cases) {
        int lineIndex = -1, pointIndex = -1;
        ASSERT_TRUE(sketch.getClosestPoint(Vec3(), lineIndex, pointIndex, 2.f, c.endsOnly, c.endWeight));
        EXPECT_EQ(lineIndex, 0);
        EXPECT_EQ(pointIndex, c.point) << c.endWeight << " " << c.endsOnly;
        pointIndex = -1;
        ASSERT_TRUE(sketch.getClosestPoint(Vec3(), pointIndex, 2.f, c.endsOnly, line, c.endWeight));
        EXPECT_EQ(pointIndex, c.point);
    }

    // Ends only, both ends equally far: the first point.
    ZpSketch tie;
    addLine(tie, {Vec3(1, 0, 0), Vec3(0, 0, 0.1f), Vec3(-1, 0, 0)});
    int lineIndex = -1, pointIndex = -1;
    ASSERT_TRUE(tie.getClosestPoint(Vec3(), lineIndex, pointIndex, 5.f, true, 1.f));
    EXPECT_EQ(pointIndex, 0);
}

TEST(SketchLookups, RadiusTiesAndEmptyLines)
{
    ZpSketch sketch;
    addLine(sketch, {}); // no points: passed over, also with ends only
    addLine(sketch, {Vec3(5, 0, 0), Vec3(0, 2, 0)});
    addLine(sketch, {Vec3(0, -2, 0), Vec3(9, 9, 9)});

    int lineIndex = -1, pointIndex = -1;
    // Equal distances on two lines: the first line in the list.
    for (bool endsOnly : {false, true}) {
        ASSERT_TRUE(sketch.getClosestPoint(Vec3(), lineIndex, pointIndex, 3.f, endsOnly, 1.f));
        EXPECT_EQ(lineIndex, 1);
        EXPECT_EQ(pointIndex, 1);
    }
    // A point exactly at the radius does not qualify, and the outputs stay untouched.
    lineIndex = pointIndex = 77;
    EXPECT_FALSE(sketch.getClosestPoint(Vec3(), lineIndex, pointIndex, 2.f, false, 1.f));
    EXPECT_EQ(lineIndex, 77);
    EXPECT_EQ(pointIndex, 77);

    ZpSketchLine* found = sketch.closestLine(Vec3(0, -1.9f, 0), 1.f);
    EXPECT_EQ(found, sketch.lines[2]);
    EXPECT_EQ(sketch.closestPointIndex, 0);
    EXPECT_EQ(sketch.closestLine(Vec3(100, 0, 0), 1.f), nullptr);
    EXPECT_EQ(sketch.closestPointIndex, -1);

    ZpSketch empty;
    empty.closestPointIndex = 3;
    EXPECT_EQ(empty.closestLine(Vec3(), 10.f), nullptr);
    EXPECT_EQ(empty.closestPointIndex, -1);
    EXPECT_FALSE(empty.getClosestPoint(Vec3(), lineIndex, pointIndex, 10.f, true, 1.f));
}

TEST(SketchLookups, ListedAndExcludedLines)
{
    ZpSketch sketch;
    ZpSketchLine* near = addLine(sketch, {Vec3(0.1f, 0, 0), Vec3(5, 0, 0)});
    ZpSketchLine* middle = addLine(sketch, {Vec3(0.5f, 0, 0), Vec3(6, 0, 0)});
    addLine(sketch, {Vec3(0.9f, 0, 0), Vec3(7, 0, 0)});
    struct Case { bool listed; QList<ZpSketchLine*> chosen; int line; };
    const Case cases[] = {
        {true, {middle}, 1},
        {false, {near}, 1},
        {false, {near, middle}, 2},
        {true, {}, -1},
    };
    for (const Case& c : cases) {
        int lineIndex = -1, pointIndex = -1;
        const bool found = sketch.getClosestPoint(Vec3(), lineIndex, pointIndex, 2.f, false, c.listed, c.chosen, 1.f);
        EXPECT_EQ(found, c.line >= 0);
        EXPECT_EQ(lineIndex, c.line);
    }

    // By id: only that line, or every other one. Excluded lines are never returned.
    struct Except { bool only; uint64_t id; int line; };
    const Except excepts[] = {{true, middle->id, 1}, {false, near->id, 1}, {true, 99, -1}, {false, 99, 0}};
    for (const Except& e : excepts) {
        int lineIndex = -1, pointIndex = -1;
        sketch.getClosestPointExcept(Vec3(), lineIndex, pointIndex, 2.f, false, e.only, e.id, 1.f);
        EXPECT_EQ(lineIndex, e.line) << e.only << " " << e.id;
    }
}

TEST(SketchLookups, ClosestPositionOnSegments)
{
    ZpSketch sketch;
    addLine(sketch, {Vec3(0, 3, 0), Vec3(4, 3, 0)});
    ZpSketchLine* second = addLine(sketch, {Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(2, 2, 0)});
    addLine(sketch, {Vec3(1, 1, 0)}); // one point: no segment

    Vec3 closest;
    int lineIndex = -5, start = -5, end = -5;
    ASSERT_TRUE(sketch.getClosestPosition(Vec3(1.5f, 1.8f, 0), closest, lineIndex, start, end, nullptr, 0.f));
    EXPECT_EQ(lineIndex, 1);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 2);
    EXPECT_EQ(closest, Vec3(2, 1.8f, 0));

    ASSERT_TRUE(sketch.getClosestPosition(Vec3(1.5f, 1.5f, 0), closest, lineIndex, start, end, second, 0.f));
    EXPECT_EQ(lineIndex, -1);
    EXPECT_EQ(start, 1);

    // A position beyond every segment's ends projects onto none.
    lineIndex = 42;
    EXPECT_FALSE(sketch.getClosestPosition(Vec3(-5, -5, 0), closest, lineIndex, start, end, nullptr, 0.f));
    EXPECT_EQ(lineIndex, 42);
}

TEST(SketchLookups, LengthStatistics)
{
    ZpSketchFakeScene scene;
    ZpSketch sketch;
    sketch.scene = &scene;
    for (float value : {sketch.getLength(), sketch.getSquareLength(), sketch.getMinLength(), sketch.getMinSquareLength(),
                        sketch.getMaxLength(), sketch.getMaxSquareLength()})
        EXPECT_EQ(value, 0.f);

    // Only line: two coincident points.
    addLine(sketch, {Vec3(1, 1, 1), Vec3(1, 1, 1)});
    EXPECT_EQ(sketch.getMinLength(), kInf);
    EXPECT_EQ(sketch.getMinSquareLength(), kInf);

    addLine(sketch, {Vec3(0, 0, 0), Vec3(3, 0, 0), Vec3(3, 4, 0)});  // length 7, square 25
    addLine(sketch, {Vec3(0, 0, 0), Vec3(0, 2, 0)});                 // two points: not in the square minimum
    addLine(sketch, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0)});  // length 2, square 2
    EXPECT_FLOAT_EQ(sketch.getLength(), 11.f);
    EXPECT_FLOAT_EQ(sketch.getSquareLength(), 31.f);
    EXPECT_FLOAT_EQ(sketch.getMinLength(), 1.f);
    EXPECT_FLOAT_EQ(sketch.getMinSquareLength(), 2.f);
    EXPECT_FLOAT_EQ(sketch.getMaxLength(), 7.f);
    EXPECT_FLOAT_EQ(sketch.getMaxSquareLength(), 25.f);

    // The floor of the square minimum follows the scene's units.
    scene.scale = 1e-8f; // a thousandth of a thousandth of a display unit is now 10 world units
    EXPECT_FLOAT_EQ(sketch.getMinSquareLength(), 25.f);
}
