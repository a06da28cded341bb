// Sketch line: point list edits, the arc-length parametrisation, divisions, smoothing, resampling,
// rotation of closed lines, segment statistics, cut marks and the line-to-line intersection.
#include "geometry/ZpGeometry.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"

#include <QColor>

#include <cmath>
#include <memory>
#include <limits>

#include <gtest/gtest.h>

namespace {

// The value the minimum-length queries give when no segment qualifies, so an unmeasurable line
// never reports a length of 0.
constexpr float kInf = std::numeric_limits<float>::infinity();

// A line through the positions, every normal (0, 0, 1), smoothable as asked.
std::unique_ptr<ZpSketchLine> makeLine(const std::vector<Vec3>& positions, bool smoothable = true)
{
    // The line lives on the heap because patcherData.line holds its address, which has to stay the
    // same after the helper returns.
    auto line = std::make_unique<ZpSketchLine>(nullptr, nullptr);
    for (const Vec3& p : positions)
        line->addPoint(p, Vec3(0, 0, 1), smoothable);
    return line;
}

// Points 0, 1, ..., count - 1 along x.
std::unique_ptr<ZpSketchLine> straight(int count, float step = 1.f)
{
    // The length comes out as (count - 1) * step: five points with step 2 lie at x = 0, 2, 4, 6, 8
    // and give 8.
    std::vector<Vec3> positions;
    for (int i = 0; i < count; ++i)
        positions.push_back(Vec3(step * float(i), 0, 0));
    return makeLine(positions);
}

// Compares by component within a tolerance, for results that went through arithmetic; values that
// are copied unchanged are compared with EXPECT_EQ instead. A NaN component fails here, which the
// tests on degenerate lines rely on.
void expectVec(const Vec3& actual, const Vec3& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

} // namespace

// The source line gets a non-default value in each field that is copied or deliberately dropped,
// so a field lost in copying shows up as its default.
TEST(SketchLine, ConstructionDefaultsAndCopies)
{
    ZpSketchLine line;
    EXPECT_TRUE(line.silent);
    EXPECT_EQ(line.selectedPoint, -1);
    EXPECT_EQ(line.patcherData.numDivisions, 4);
    // patcherData points back at the line that owns it. A memberwise copy would leave it pointing
    // at the source, hence the same check after both kinds of copying below.
    EXPECT_EQ(line.patcherData.line, &line);
    EXPECT_FALSE(line.modified);
    EXPECT_FALSE(line.patcherData.geometryLine);

    line.addPoint(Vec3(0, 0, 0), Vec3(0, 0, 1), true);
    line.addPoint(Vec3(4, 0, 0), Vec3(0, 0, 1), true);
    line.crease = true;
    line.closed = true;
    line.selected = true;
    line.id = 9;
    line.startVertex = 3;
    line.polygons << 5;
    line.setInt("centerIndex", 7);
    // Two divisions need three division points, one more than the count; the copy is expected to
    // carry all three.
    line.setNumDivisions(2);
    line.generateParamPoints(3);
    ZpSketch sketch;
    line.sketch = &sketch;

    ZpSketchLine copy(line);
    EXPECT_EQ(copy.patcherData.line, &copy);
    EXPECT_EQ(copy.points.size(), 2);
    EXPECT_EQ(copy.paramPoints.size(), 3);
    EXPECT_EQ(copy.patcherData.divisionPoints.size(), 3);
    EXPECT_TRUE(copy.crease);
    EXPECT_TRUE(copy.closed);
    // Selection and sketch membership describe the original's place in a sketch, so the copy
    // starts unselected and without a sketch, while id, start vertex and polygons come along.
    EXPECT_FALSE(copy.selected);
    EXPECT_EQ(copy.sketch, nullptr);
    EXPECT_EQ(copy.id, 9u);
    EXPECT_EQ(copy.startVertex, 3u);
    EXPECT_EQ(copy.polygons, QList<uint64_t>{5});
    EXPECT_EQ(copy.getInt("centerIndex"), 7);
    EXPECT_TRUE(copy.silent);

    // copyFromLine keeps the target's own id, selection and sketch and appends the points.
    ZpSketchLine target;
    target.id = 2;
    target.selected = true;
    target.addPoint(Vec3(9, 9, 9), Vec3(0, 1, 0), false);
    // A property the source lacks. It shows below that the properties are replaced as a whole, not
    // merged: "type" disappears and "centerIndex" arrives.
    target.setInt("type", 1);
    target.copyFromLine(&line);
    EXPECT_EQ(target.id, 2u);
    EXPECT_TRUE(target.selected);
    // One point of its own plus two appended, with its own point still in front.
    EXPECT_EQ(target.points.size(), 3);
    EXPECT_EQ(target.points[0].position, Vec3(9, 9, 9));
    EXPECT_EQ(target.patcherData.line, &target);
    EXPECT_EQ(target.getInt("centerIndex"), 7);
    EXPECT_FALSE(target.hasProperty("type"));
    EXPECT_EQ(target.patcherData.numDivisions, 2);
}

TEST(SketchLine, ParamPointEndsClampingAndInterpolation)
{
    auto line = std::make_unique<ZpSketchLine>();
    line->addPoint(Vec3(0, 0, 0), Vec3(0, 0, 1), false);
    line->addPoint(Vec3(2, 0, 0), Vec3(0, 1, 0), false);
    struct Case { float t; Vec3 position; Vec3 normal; };
    // Parameters outside 0 to 1 are clamped to the nearer end, and NaN has to land on the start.
    // At t = 0.25 the position is 0.25 * 2 = 0.5; the normal blends to (0, 0.25, 0.75) with length
    // 0.7906, which normalises to (0, 0.3162, 0.9487).
    const Case cases[] = {
        {0.f, Vec3(0, 0, 0), Vec3(0, 0, 1)},    {1.f, Vec3(2, 0, 0), Vec3(0, 1, 0)},
        {-0.5f, Vec3(0, 0, 0), Vec3(0, 0, 1)},  {2.f, Vec3(2, 0, 0), Vec3(0, 1, 0)},
        {0.25f, Vec3(0.5f, 0, 0), Vec3(0, 0.3162278f, 0.9486833f)},
        {std::nanf(""), Vec3(0, 0, 0), Vec3(0, 0, 1)},
    };
    for (const Case& c : cases) {
        const ZpSketchLinePoint p = line->getParamPoint(c.t);
        expectVec(p.position, c.position);
        expectVec(p.normal, c.normal);
        // The computed point is smoothable even though both source points were added with the flag
        // clear: it does not inherit the flag.
        EXPECT_TRUE(p.smoothable);
        EXPECT_FALSE(p.cutMark);
    }

    // One point: its position and the normal (1, 0, 0) whatever t is; no point: the origin.
    auto one = makeLine({Vec3(3, 4, 5)});
    for (float t : {0.f, 0.5f, 1.f}) {
        expectVec(one->getParamPoint(t).position, Vec3(3, 4, 5));
        expectVec(one->getParamPoint(t).normal, Vec3(1, 0, 0));
    }
    ZpSketchLine empty;
    expectVec(empty.getParamPoint(0.5f).position, Vec3());
    expectVec(empty.getParamPoint(0.5f).normal, Vec3(1, 0, 0));
    // The same fallback has to hold when patcherData is asked directly rather than through the
    // line.
    expectVec(empty.patcherData.getParamPoint(0.5f).normal, Vec3(1, 0, 0));

    // A zero-length segment weighs 0: the point of its first end.
    auto doubled = std::make_unique<ZpSketchLine>();
    // Both ends share a position and differ only in their normal, so the normal alone tells which
    // end was taken.
    doubled->addPoint(Vec3(0, 0, 0), Vec3(0, 0, 1), false);
    doubled->addPoint(Vec3(0, 0, 0), Vec3(0, 1, 0), false);
    expectVec(doubled->getParamPoint(0.5f).normal, Vec3(0, 0, 1));
}

TEST(SketchLine, ParamPointsAndDivisionPoints)
{
    auto line = straight(5, 2.f); // length 8
    struct Case { int count; std::vector<float> xs; };
    // n points are spaced length / (n - 1) apart, so 5 points on length 8 lie 2 apart. A count of
    // 1 leaves no interval and yields nothing. One line serves all cases, so going from 2 to 5
    // points also shows that the old list is replaced rather than extended.
    const Case cases[] = {{1, {}}, {0, {}}, {2, {0, 8}}, {5, {0, 2, 4, 6, 8}}};
    for (const Case& c : cases) {
        line->generateParamPoints(c.count);
        ASSERT_EQ(line->paramPoints.size(), int(c.xs.size())) << c.count;
        for (size_t i = 0; i < c.xs.size(); ++i)
            EXPECT_NEAR(line->paramPoints[int(i)].position.x, c.xs[i], 1e-5f);
    }

    struct Division { int divisions; std::vector<float> xs; };
    // n divisions give n + 1 points spaced 8 / n apart. Counts of 0 and -1 are stored as given but
    // leave the list empty; they come after a filled case, so old points must be cleared.
    const Division divisions[] = {{4, {0, 2, 4, 6, 8}}, {0, {}}, {-1, {}}, {1, {0, 8}}, {3, {0, 8.f / 3, 16.f / 3, 8}}};
    for (const Division& d : divisions) {
        line->setNumDivisions(d.divisions);
        EXPECT_EQ(line->getNumDivisions(), d.divisions);
        // Stops the test on a wrong size, because the loop below indexes by the expected count.
        ASSERT_EQ(line->patcherData.divisionPoints.size(), int(d.xs.size())) << d.divisions;
        for (size_t i = 0; i < d.xs.size(); ++i)
            EXPECT_NEAR(line->patcherData.divisionPoints[int(i)].position.x, d.xs[i], 1e-5f);
    }

    // A geometry line of 7 points: 6 divisions, its own points as division points.
    auto geometry = straight(7, 0.5f);
    geometry->points[3].position.y = 1.f;
    // The flag is a plain field and setting it recomputes nothing, so generateDivisions has to
    // follow. It then overwrites the division count with points - 1.
    geometry->patcherData.geometryLine = true;
    geometry->generateDivisions();
    EXPECT_EQ(geometry->getNumDivisions(), 6);
    ASSERT_EQ(geometry->patcherData.divisionPoints.size(), 7);
    EXPECT_EQ(geometry->patcherData.divisionPoints[3].position, geometry->points[3].position);

    // A line whose points coincide still divides into real points (no 0/0).
    auto collapsed = makeLine({Vec3(1, 1, 1), Vec3(1, 1, 1), Vec3(1, 1, 1)});
    // With a total length of 0, dividing by that length would produce NaN positions. All five
    // points must sit on the shared position instead.
    collapsed->setNumDivisions(4);
    ASSERT_EQ(collapsed->patcherData.divisionPoints.size(), 5);
    for (const ZpSketchDivisionPoint& p : collapsed->patcherData.divisionPoints)
        expectVec(p.position, Vec3(1, 1, 1));
}

// The first line is carried through several edits, so the order of the steps matters: two points,
// three after the insertion, then two and one after the deletions.
TEST(SketchLine, PointListEdits)
{
    auto line = makeLine({Vec3(0, 0, 0), Vec3(2, 0, 0)});
    line->points[1].normal = Vec3(0, 1, 0);
    // Insertion goes between the given index and the next one, so the last index has no segment to
    // split and the call is refused.
    EXPECT_FALSE(line->insertPoint(1, Vec3(5, 5, 5))); // the last index
    // Index 1 will name the inserted point after the next call, so the selection has to be dropped
    // rather than kept on a different point.
    line->selectedPoint = 1;
    ASSERT_TRUE(line->insertPoint(0, Vec3(1, 0, 0)));
    ASSERT_EQ(line->points.size(), 3);
    EXPECT_EQ(line->points[1].position, Vec3(1, 0, 0));
    // The new normal is the normalised sum of the neighbours' normals (0, 0, 1) and (0, 1, 0).
    expectVec(line->points[1].normal, normalize(Vec3(0, 1, 1)));
    EXPECT_TRUE(line->points[1].smoothable);
    EXPECT_EQ(line->selectedPoint, -1);

    ZpSketchLine empty;
    EXPECT_FALSE(empty.insertPoint(0, Vec3()));
    // The value that size - 1 yields in unsigned arithmetic on an empty line; it must be refused,
    // not used as an index.
    EXPECT_FALSE(empty.insertPoint(unsigned(-1), Vec3()));
    empty.deletePoint(true);
    empty.deletePoint(false);
    EXPECT_TRUE(empty.points.isEmpty());
    EXPECT_EQ(empty.getCenter(), Vec3());
    EXPECT_EQ(empty.getVector(0, 1), Vec3());

    // false removes from the front: (0, 0, 0) goes and the inserted point becomes the first.
    line->deletePoint(false);
    EXPECT_EQ(line->points.first().position, Vec3(1, 0, 0));
    line->deletePoint(true);
    EXPECT_EQ(line->points.size(), 1);

    // fill: equal lengths only; empties polygons and division points; points not smoothable.
    auto filled = straight(3);
    // Gives the line division points, so that finding them empty after the accepted fill means
    // something.
    filled->setNumDivisions(2);
    filled->polygons << 4;
    // Three positions against two normals: the whole call is refused, and both the points and the
    // polygon list stay.
    filled->fill({Vec3(0, 0, 0), Vec3(1, 1, 1), Vec3(2, 2, 2)}, {Vec3(0, 0, 1), Vec3(0, 0, 1)});
    EXPECT_EQ(filled->polygons.size(), 1);
    EXPECT_EQ(filled->points[1].position, Vec3(1, 0, 0));
    filled->fill({Vec3(0, 0, 0), Vec3(1, 1, 1)}, {Vec3(0, 0, 1), Vec3(0, 1, 0)});
    EXPECT_TRUE(filled->polygons.isEmpty());
    EXPECT_TRUE(filled->patcherData.divisionPoints.isEmpty());
    ASSERT_EQ(filled->points.size(), 2);
    EXPECT_FALSE(filled->points[1].smoothable);

    // invert, fuse (also with itself), centre, vector.
    auto a = straight(3);
    // The mark has to travel with its point, from index 0 to index 2, when the order is reversed.
    a->points[0].cutMark = true;
    a->invert();
    EXPECT_EQ(a->points[0].position, Vec3(2, 0, 0));
    EXPECT_TRUE(a->points[2].cutMark);
    // Source and target are the same list here, so the number of points to append must not grow
    // while appending: 3 become 6.
    a->fuse(a.get());
    EXPECT_EQ(a->points.size(), 6);
    // The centre is the middle entry of the list, index 6 / 2 = 3, not the mean position: the x
    // values are 2, 1, 0, 2, 1, 0, so the centre is at 2 while the mean is 1.
    EXPECT_EQ(a->getCenter(), a->points[3].position);
    // The vector runs from the first index to the second, here from x = 2 to x = 1.
    expectVec(a->getVector(0, 1), Vec3(-1, 0, 0));
}

TEST(SketchLine, ReIndexRotatesClosedLinesOnly)
{
    const Vec3 a(0, 0, 0), b(1, 0, 0), c(1, 1, 0), d(0, 1, 0);
    auto line = makeLine({a, b, c, d, a});
    line->reIndex(2);
    ASSERT_EQ(line->points.size(), 5); // open: unchanged
    EXPECT_EQ(line->points[0].position, a);

    line->closed = true;
    line->polygons << 1;
    line->selectedPoint = 3;
    // Below the range, one past the end and far beyond: none may touch the points or the polygon
    // list.
    for (int bad : {-1, 5, 99})
        line->reIndex(bad);
    EXPECT_EQ(line->points.size(), 5);
    EXPECT_EQ(line->polygons.size(), 1);

    line->reIndex(2);
    // The new list is the points from index 2 to the end (c, d, a) followed by those from the
    // start through index 2 (a, b, c). The old closing copy of a stays, so a appears twice in a
    // row and 5 points become 6.
    const std::vector<Vec3> expected = {c, d, a, a, b, c};
    ASSERT_EQ(line->points.size(), int(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(line->points[int(i)].position, expected[i]) << i;
    EXPECT_TRUE(line->polygons.isEmpty());
    EXPECT_EQ(line->selectedPoint, -1);
}

TEST(SketchLine, SmoothingPasses)
{
    // A zig-zag whose interior points lie off the line through their neighbours.
    const std::vector<Vec3> zig = {Vec3(0, 0, 0), Vec3(1, 1, 0), Vec3(2, 0, 0), Vec3(3, 1, 0), Vec3(4, 0, 0)};
    // Each interior y becomes (1 - factor) * old + factor * midpoint of the neighbours; the ends
    // stay. Factor 1 takes point 2 to (1 + 1) / 2 = 1. Had point 1 already been replaced by its
    // new value 0, the result would be 0.5, so the pass must read the old positions.
    struct Case {
        const char* name;
        bool smoothable;
        bool geometry;
        float factor;
        std::vector<float> ys; // expected y of every point after one pass
    };
    const Case cases[] = {
        {"factor 1: midpoints of the old neighbours", true, false, 1.f, {0, 0, 1, 0, 0}},
        {"factor 0: nothing moves", true, false, 0.f, {0, 1, 0, 1, 0}},
        {"half", true, false, 0.5f, {0, 0.5f, 0.5f, 0.5f, 0}},
        {"flag clear", false, false, 1.f, {0, 1, 0, 1, 0}},
        {"geometry line", true, true, 1.f, {0, 1, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        auto line = makeLine(zig, c.smoothable);
        line->patcherData.geometryLine = c.geometry;
        line->smooth(c.factor);
        for (size_t i = 0; i < zig.size(); ++i)
            EXPECT_NEAR(line->points[int(i)].position.y, c.ys[i], 1e-6f) << c.name << " point " << i;
    }

    // Weights per point; fewer weights than points change nothing.
    auto weighted = makeLine(zig);
    // The weights take the place of the factor: it is 0 here and points still move. Point 3 with
    // weight 0.5 goes from 1 halfway to its midpoint 0.
    weighted->smooth(0.f, QVector<float>{0, 1, 0, 0.5f, 0});
    EXPECT_NEAR(weighted->points[1].position.y, 0.f, 1e-6f);
    EXPECT_NEAR(weighted->points[2].position.y, 0.f, 1e-6f);
    EXPECT_NEAR(weighted->points[3].position.y, 0.5f, 1e-6f);
    auto shortWeights = makeLine(zig);
    // Point 1 has a weight of 1 and would drop to 0, but a list that is too short cancels the
    // whole pass.
    shortWeights->smooth(1.f, QVector<float>{1, 1});
    EXPECT_NEAR(shortWeights->points[1].position.y, 1.f, 1e-6f);

    // keep: listed interior points stay.
    auto kept = makeLine(zig);
    // The element type picks the overload: floats are weights, unsigned values are indices to
    // keep. Point 2 still moves to the midpoint of its neighbours.
    kept->smooth(1.f, QVector<unsigned>{1});
    EXPECT_NEAR(kept->points[1].position.y, 1.f, 1e-6f);
    EXPECT_NEAR(kept->points[2].position.y, 1.f, 1e-6f);
}

TEST(SketchLine, SmoothingTheClosingPoint)
{
    // A closed ring whose first (= last) point sticks out.
    auto ring = [](int count) {
        std::vector<Vec3> positions;
        for (int i = 0; i < count - 1; ++i) {
            const float a = 2.f * 3.14159265f * float(i) / float(count - 1);
            positions.push_back(Vec3(std::cos(a), std::sin(a), 0));
        }
        // The first point is moved out before its copy is appended, so that both ends of the ring
        // start out equal.
        positions[0] = Vec3(3, 0, 0);
        positions.push_back(positions[0]);
        auto line = makeLine(positions);
        line->closed = true;
        return line;
    };
    struct Case { int count; bool keepZero; bool moves; };
    // The closing point moves with six points but not with five, and listing index 0 as kept holds
    // it in place in a longer ring.
    const Case cases[] = {{5, false, false}, {6, false, true}, {8, false, true}, {8, true, false}};
    for (const Case& c : cases) {
        auto line = ring(c.count);
        if (c.keepZero)
            line->smooth(1.f, QVector<unsigned>{0});
        else
            line->smooth(1.f);
        const Vec3 first = line->points.first().position;
        const Vec3 last = line->points.last().position;
        // Both copies have to stay identical whether or not they move, otherwise the ring would
        // open.
        EXPECT_EQ(first, last) << c.count;
        EXPECT_EQ(first.x != 3.f, c.moves) << c.count;
    }

    // smoothPoint: one point in place, an end of a closed line moves both copies.
    auto line = ring(8);
    line->smoothPoint(0, 1.f);
    EXPECT_EQ(line->points.first().position, line->points.last().position);
    EXPECT_LT(line->points.first().position.x, 3.f);
    auto open = straight(6);
    // Points 0 and 2 are both raised: the open end has to keep its height, while the interior
    // point falls to its neighbours' midpoint at 0.
    open->points[0].position.y = 1.f;
    open->points[2].position.y = 1.f;
    open->smoothPoint(0, 1.f); // an end of an open line
    EXPECT_EQ(open->points[0].position.y, 1.f);
    open->smoothPoint(2, 1.f);
    EXPECT_EQ(open->points[2].position.y, 0.f);
    // Point 1 has both neighbours at y = 0 and would drop to 0 if the line were long enough.
    auto four = straight(4);
    four->points[1].position.y = 1.f;
    four->smoothPoint(1, 1.f); // fewer than five points
    EXPECT_EQ(four->points[1].position.y, 1.f);
}

TEST(SketchLine, Resampling)
{
    // 2.5 on a straight line of length 10: 0, 2.5, 5, 7.5, 10 and a copy of the last point.
    auto line = makeLine({Vec3(0, 0, 0), Vec3(4, 0, 0), Vec3(10, 0, 0)});
    // The mark on the last point shows whether the appended end is a full copy or only a position.
    line->points.last().cutMark = true;
    line->selectedPoint = 1;
    line->resample(2.5f);
    const std::vector<float> xs = {0, 2.5f, 5, 7.5f, 10, 10};
    ASSERT_EQ(line->points.size(), int(xs.size()));
    for (size_t i = 0; i < xs.size(); ++i)
        EXPECT_NEAR(line->points[int(i)].position.x, xs[i], 1e-5f);
    EXPECT_TRUE(line->points.last().cutMark); // the copy is the whole record
    EXPECT_EQ(line->selectedPoint, -1);

    // 0 takes the shortest segment above 1e-10.
    auto zero = makeLine({Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(4, 0, 0)});
    // The segments measure 0, 1 and 3, so the spacing becomes 1: five points from x = 0 to 4 plus
    // the end copy make 6. Counting the zero-length segment would give a spacing of 0.
    zero->resample(0.f);
    EXPECT_EQ(zero->points.size(), 6);

    // A closed line ends with copies of its first and its last point.
    auto closed = makeLine({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 0, 0)});
    closed->closed = true;
    closed->resample(0.3f);
    const int n = closed->points.size();
    EXPECT_EQ(closed->points[n - 1].position, closed->points[n - 2].position);

    // A spacing far below the float resolution of the line still ends, with at most the cap of points.
    auto tiny = straight(3, 1000.f);
    tiny->resample(1e-9f);
    // The requested spacing would need about 2e12 points, and adding 1e-9 to a float near 1000
    // changes nothing. The cap must not cut the line short either: the point before the end copy
    // still has to reach x = 2000.
    EXPECT_LE(tiny->points.size(), 100002);
    EXPECT_GE(tiny->points.size(), 1000);
    EXPECT_NEAR(tiny->points[tiny->points.size() - 2].position.x, 2000.f, 1e-2f);

    // Geometry lines and lines without points stay as they are.
    auto geometry = straight(3);
    geometry->patcherData.geometryLine = true;
    geometry->resample(0.1f);
    EXPECT_EQ(geometry->points.size(), 3);
    ZpSketchLine empty;
    empty.resample(1.f);
    EXPECT_TRUE(empty.points.isEmpty());
}

TEST(SketchLine, LengthsAndSegmentExtremes)
{
    // The segments measure 1, 0, 3 and 2, one of them empty, which the minimum has to skip.
    auto line = makeLine({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 0, 0), Vec3(4, 0, 0), Vec3(6, 0, 0)});
    EXPECT_FLOAT_EQ(line->getLength(), 6.f);
    // The squares of the segments are summed, giving 14, not the square of the total length.
    EXPECT_FLOAT_EQ(line->getSquareLength(), 1.f + 9.f + 4.f);
    EXPECT_FLOAT_EQ(line->getMinLength(false), 1.f);
    // true leaves out the first and last segments; of the remaining 0 and 3 the empty one is
    // skipped.
    EXPECT_FLOAT_EQ(line->getMinLength(true), 3.f);
    EXPECT_FLOAT_EQ(line->getMaxLength(false), 3.f);
    EXPECT_FLOAT_EQ(line->getMaxLength(true), 3.f);
    EXPECT_FLOAT_EQ(line->getMinSquareLength(false), 1.f);
    EXPECT_FLOAT_EQ(line->getMaxSquareLength(false), 9.f);

    auto two = straight(2);
    EXPECT_EQ(two->getMinLength(true), kInf); // its only segment is first and last
    auto flat = makeLine({Vec3(1, 1, 1), Vec3(1, 1, 1), Vec3(1, 1, 1)});
    // The maximum starts from 0, so a line with only empty segments gives 0, while its minimum
    // stays at infinity.
    EXPECT_EQ(flat->getMaxLength(false), 0.f);
    EXPECT_EQ(flat->getMinLength(false), kInf);
    ZpSketchLine empty;
    EXPECT_EQ(empty.getLength(), 0.f);
    EXPECT_EQ(empty.getSquareLength(), 0.f);
}

TEST(SketchLine, CutMarksAndDivisionSplits)
{
    auto line = straight(10);
    // Without marks the answer is the point count, which is larger than any distance between two
    // indices of the line.
    EXPECT_EQ(line->getClosestCutMarkDistance(4), 10);
    EXPECT_FALSE(line->setCutMark(10, true));
    EXPECT_TRUE(line->setCutMark(2, true));
    EXPECT_TRUE(line->setCutMark(7, true));
    // The distance counts indices, not length: index 6 is 1 from the mark at 7 and 4 from the mark
    // at 2.
    EXPECT_EQ(line->getClosestCutMarkDistance(6), 1);
    EXPECT_EQ(line->getClosestCutMarkDistance(0), 2);
    EXPECT_EQ(line->getFirstCutPointIndex(), 2);
    line->clearCutMarks();
    // 0 also stands for "no interior mark", so the result alone does not prove that point 0 is
    // marked.
    EXPECT_EQ(line->getFirstCutPointIndex(), 0);
    line->setCutMark(0, true);
    line->setCutMark(9, true);
    EXPECT_EQ(line->getFirstCutPointIndex(), 0); // end marks are ignored
    ZpSketchLine empty;
    EXPECT_EQ(empty.getClosestCutMarkDistance(3), 0);

    struct Case { int index; int first; int second; };
    // With 10 points and 4 divisions the shares are index * 4 / 10 and (10 - index) * 4 / 10, each
    // rounded up by itself. Index 2 gives 0.8 and 3.2, hence 1 and 4, so the two may add up to
    // more than 4. Index 10, one past the last point, is accepted.
    const Case cases[] = {{2, 1, 4}, {5, 2, 2}, {0, 0, 4}, {10, 4, 0}};
    for (const Case& c : cases) {
        int first = -1, second = -1;
        line->splitNumDivisions(c.index, first, second);
        EXPECT_EQ(first, c.first) << c.index;
        EXPECT_EQ(second, c.second) << c.index;
    }
}

TEST(SketchLine, IntersectionNearAPosition)
{
    // A horizontal and a vertical line crossing at (2, 0).
    auto horizontal = makeLine({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(3, 0, 0), Vec3(4, 0, 0)});
    auto vertical = makeLine({Vec3(2, -2, 0), Vec3(2, -0.5f, 0), Vec3(2, 0.5f, 0), Vec3(2, 2, 0)});
    int i0 = -1, i1 = -1, j0 = -1, j1 = -1;
    Vec3 onThis, onOther, crossing;
    // The position lies slightly off both lines. Each line is searched for its own nearest point,
    // (2.1, 0, 0) and (2, 0.1, 0), and the index pairs name the segments these lie on; the
    // crossing is then worked out from those segments.
    ASSERT_TRUE(horizontal->getIntersectionPoint(vertical.get(), Vec3(2.1f, 0.1f, 0), 0.f, i0, i1, j0, j1, onThis,
                                                 onOther, crossing));
    EXPECT_EQ(i0, 1);
    EXPECT_EQ(i1, 2);
    EXPECT_EQ(j0, 1);
    EXPECT_EQ(j1, 2);
    expectVec(onThis, Vec3(2.1f, 0, 0));
    expectVec(onOther, Vec3(2, 0.1f, 0));
    expectVec(crossing, Vec3(2, 0, 0));

    // Lines apart by more than the longest segment: the sides are found, the crossing is not.
    auto far = makeLine({Vec3(2, -2, 5), Vec3(2, 2, 5)});
    // Cleared so that the results of the first call cannot satisfy the checks below.
    i0 = j0 = -1;
    EXPECT_FALSE(horizontal->getIntersectionPoint(far.get(), Vec3(2, 0, 2.f), 0.f, i0, i1, j0, j1, onThis, onOther,
                                                  crossing));
    // The indices are written even though the call returns false, so a caller has to go by the
    // return value and not by changed outputs.
    EXPECT_EQ(i0, 1);
    EXPECT_EQ(j0, 0);

    ZpSketchLine empty;
    // An empty line on either side has no segment to search and must give false.
    EXPECT_FALSE(empty.getIntersectionPoint(horizontal.get(), Vec3(), 0.f, i0, i1, j0, j1, onThis, onOther, crossing));
    EXPECT_FALSE(horizontal->getIntersectionPoint(&empty, Vec3(), 0.f, i0, i1, j0, j1, onThis, onOther, crossing));
}
