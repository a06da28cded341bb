// Sketch line: construction and copying, the point list, arc length and lengths, smoothing, resampling,
// cut marks, divisions and the line-to-line intersection query.
#include "sketch/ZpSketchLine.h"

#include "geometry/ZpGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Holds a sketch line as an ordered list of points and offers the operations that edit, measure,
// resample, smooth, divide and intersect it. Everything that places points by arc length goes
// through ParamWalker, which turns a fraction from 0 to 1 into an interpolated point. The patch
// divisions and the param points are derived from the point list and are not refreshed by an edit;
// some edits empty the divisions, and otherwise they stay as they were until generated again.
// Operations that move, add or remove points set the modified flag. A closed line holds its
// starting point twice, at the front and at the back, and smoothing and reindexing rely on that.
constexpr float kTiny = 1e-10f;
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Resampling never makes more points than this per line, however fine the spacing.
constexpr int kMaxResamplePoints = 100000;

// A computed point starts without a cut mark and open to smoothing, whatever flags the points
// around it carry.
ZpSketchLinePoint freshPoint(const Vec3& position, const Vec3& normal)
{
    ZpSketchLinePoint p;
    p.position = position;
    p.normal = normal;
    p.cutMark = false;
    p.smoothable = true;
    return p;
}

// Adds the segments from first to last. ParamWalker repeats these sums in the same order, so
// changing the order here would let its running sum drift from the total.
float pointsLength(const QVector<ZpSketchLinePoint>& points)
{
    float length = 0.f;
    for (int i = 1; i < points.size(); ++i)
        length += distance(points[i - 1].position, points[i].position);
    return length;
}

// Shortest or longest segment (squared with the flag) above 1e-10, ends skipped on request.
float segmentExtreme(const QVector<ZpSketchLinePoint>& points, bool ignoreEnds, bool squared, bool longest)
{
    // With no segment left to judge, the shortest comes out as infinity and the longest as 0, so
    // callers of the minimum must expect infinity. Skipping the ends of a line of two or three
    // points leaves nothing.
    const int n = points.size();
    float result = longest ? 0.f : kInfinity;
    for (int i = 1; i < n; ++i) {
        if (ignoreEnds && (i == 1 || i == n - 1))
            continue;
        const float d2 = squareDistance(points[i - 1].position, points[i].position);
        const float value = squared ? d2 : std::sqrt(d2);
        // The threshold applies to the value being compared, so the squared form drops more: a
        // segment of length 1e-6 counts when lengths are compared, but its square, 1e-12, is
        // skipped. Written as a negation, the test also skips NaN.
        if (!(value > kTiny))
            continue;
        result = longest ? std::max(result, value) : std::min(result, value);
    }
    return result;
}

// Position and normal of point `centre` smoothed towards the mean of its neighbours a and b.
void smoothedValues(const ZpSketchLinePoint& centre, const ZpSketchLinePoint& a, const ZpSketchLinePoint& b,
                    float factor, Vec3& position, Vec3& normal)
{
    // Both values use the same factor. The mean normal is brought to unit length before the blend,
    // so that neighbours whose normals differ do not weigh less, and the blended normal is
    // normalized again.
    position = blend((a.position + b.position) / 2.f, centre.position, factor);
    normal = normalize(blend(normalize((a.normal + b.normal) / 2.f), centre.normal, factor));
}

} // namespace

namespace {

// Points at increasing arc-length fractions in one sweep: the segment search resumes where the last one
// ended, with the same sums in the same order as a search from the first segment, so the results equal
// single lookups while a whole resampling stays linear.
class ParamWalker
{
public:
    // Keeps a reference, not a copy: the list must outlive the walker and stay unchanged while it
    // is used. Callers therefore collect their results in a separate list.
    explicit ParamWalker(const QVector<ZpSketchLinePoint>& p) : points(p), length(pointsLength(p)) {}

    float totalLength() const { return length; }

    // t must not decrease between calls.
    ZpSketchLinePoint at(float t)
    {
        // Points at x = 0, 1 and 3 have length 3. For t = 0.5, s is 1.5; the first segment ends at
        // 1, so the walk moves on with before = 1, h becomes (1.5 - 1) / 2 = 0.25, and the result
        // is x = 1.5.
        const int n = points.size();
        // A single point gives its position but not its normal; the fixed x direction is returned
        // instead, as it is for an empty list.
        if (n < 2)
            return freshPoint(n == 1 ? points[0].position : Vec3(), Vec3(1.f, 0.f, 0.f));
        // NaN falls to the first point with the clamp.
        if (!(t > 0.f))
            t = 0.f;
        if (t > 1.f)
            t = 1.f;
        // Both ends are returned directly, so they match the stored points exactly, with no
        // rounding and no renormalized normal.
        if (t == 0.f)
            return freshPoint(points[0].position, points[0].normal);
        if (t == 1.f)
            return freshPoint(points[n - 1].position, points[n - 1].normal);

        const float s = t * length;
        // The first segment at whose end the sum reaches s; the last one when rounding leaves s beyond it.
        while (k < n - 2) {
            const float l = distance(points[k].position, points[k + 1].position);
            if (before + l >= s)
                break;
            before += l;
            ++k;
        }
        const float segment = distance(points[k].position, points[k + 1].position);
        // Coinciding points make a segment of length 0; its start is taken, which avoids a
        // division by zero.
        const float h = segment == 0.f ? 0.f : (s - before) / segment;
        const ZpSketchLinePoint& a = points[k];
        const ZpSketchLinePoint& b = points[k + 1];
        return freshPoint(a.position + h * (b.position - a.position), normalize((1.f - h) * a.normal + h * b.normal));
    }

private:
    const QVector<ZpSketchLinePoint>& points;
    const float length;
    // The two change together: before is the length of all segments ahead of segment k. Since k
    // never moves back, a smaller t than in the last call would make h negative and put the point
    // outside the segment.
    int k = 0;
    float before = 0.f;
};

} // namespace

// Measures the line and searches from its first segment on each call, so t may come in any order.
// Loops over many fractions should share one ParamWalker instead, or their cost grows with points
// times lookups.
ZpSketchLinePoint zpSketchParamPoint(const QVector<ZpSketchLinePoint>& points, float t)
{
    return ParamWalker(points).at(t);
}

// --- patch divisions --------------------------------------------------------------------------------------

void ZpSketchLinePatcherData::setNumDivisions(int count)
{
    divisionPoints.clear();
    numDivisions = count;
    generateDivisionPoints();
}

ZpSketchDivisionPoint ZpSketchLinePatcherData::getParamPoint(float t) const
{
    ZpSketchDivisionPoint d;
    d.normal = Vec3(1.f, 0.f, 0.f);
    if (!line || line->points.isEmpty())
        return d;
    const ZpSketchLinePoint p = zpSketchParamPoint(line->points, t);
    d.position = p.position;
    d.normal = p.normal;
    return d;
}

// Fills divisionPoints with one more entry than there are divisions, both line ends included. The
// list stays empty when there is no line, fewer than two points, or a count below 1 on a line that
// is not a geometry line.
void ZpSketchLinePatcherData::generateDivisionPoints()
{
    divisionPoints.clear();
    if (!line || line->points.size() < 2)
        return;
    const QVector<ZpSketchLinePoint>& points = line->points;
    // A geometry line is divided exactly at its own points, so 5 points give 4 divisions, and the
    // points are copied without interpolation.
    if (geometryLine) {
        numDivisions = points.size() - 1;
        divisionPoints.reserve(points.size());
        for (const ZpSketchLinePoint& p : points)
            divisionPoints.append(ZpSketchDivisionPoint{p.position, p.normal});
        return;
    }
    const int d = numDivisions;
    if (d < 1)
        return;
    ParamWalker walker(points);
    const float length = walker.totalLength();
    divisionPoints.reserve(d + 1);
    for (int k = 0; k <= d; ++k) {
        // A line of length 0 would give 0/0; its points all coincide, so any fraction gives the same point.
        float t = k == d ? 1.f : (length > 0.f ? ((length / float(d)) * float(k)) / length : float(k) / float(d));
        const ZpSketchLinePoint p = walker.at(t);
        divisionPoints.append(ZpSketchDivisionPoint{p.position, p.normal});
    }
}

// --- construction and copying -----------------------------------------------------------------------------

ZpSketchLine::ZpSketchLine(ZpInterface* ui, QObject* parent) : ZpProperties(parent), interface(ui)
{
    // Values hung on a line by tools are not announced.
    silent = true;
    patcherData.interface = ui;
    patcherData.line = this;
}

ZpSketchLine::ZpSketchLine() : ZpSketchLine(nullptr, nullptr)
{
}

// The copy keeps the id of the source, so within one sketch the two could not be told apart by id.
// It starts out modified.
ZpSketchLine::ZpSketchLine(const ZpSketchLine& other, ZpInterface* ui, QObject* parent)
    : ZpProperties(&other, parent), interface(ui)
{
    silent = true;
    copyLineData(other);
    patcherData.interface = ui;
    id = other.id;
    points = other.points;
    modified = true;
}

// The copy gets no parent, so whoever makes it has to see to its deletion.
ZpSketchLine::ZpSketchLine(const ZpSketchLine& other) : ZpSketchLine(other, other.interface, nullptr)
{
}

// Takes over everything but the points, the id and the interface pointers, which are left to the
// callers.
void ZpSketchLine::copyLineData(const ZpSketchLine& other)
{
    crease = other.crease;
    closed = other.closed;
    selectedPoint = other.selectedPoint;
    patcherData.divisionPoints = other.patcherData.divisionPoints;
    patcherData.geometryLine = other.patcherData.geometryLine;
    patcherData.numDivisions = other.patcherData.numDivisions;
    // Must point to this line and not be copied, or later divisions would be computed from the
    // points of the source.
    patcherData.line = this;
    polygons = other.polygons;
    startVertex = other.startVertex;
    endVertex = other.endVertex;
    paramPoints = other.paramPoints;
}

void ZpSketchLine::copyFromLine(const ZpSketchLine* other)
{
    if (!other || other == this)
        return;
    copyLineData(*other);
    copyFrom(other);
    points += other->points;
    modified = true;
}

// --- point list -------------------------------------------------------------------------------------------

void ZpSketchLine::addPoint(const ZpSketchLinePoint& point)
{
    points.append(point);
    modified = true;
}

void ZpSketchLine::addPoint(const Vec3& position, const Vec3& normal, bool smoothable)
{
    ZpSketchLinePoint point;
    point.position = position;
    point.normal = normal;
    point.smoothable = smoothable;
    addPoint(point);
}

// Lists of different sizes leave the line untouched. Otherwise the divisions and the polygon list
// are emptied with the old points, since they described the former shape.
void ZpSketchLine::fill(const QVector<Vec3>& positions, const QVector<Vec3>& normals)
{
    if (positions.size() != normals.size())
        return;
    points.clear();
    patcherData.divisionPoints.clear();
    polygons.clear();
    points.reserve(positions.size());
    for (int i = 0; i < positions.size(); ++i) {
        ZpSketchLinePoint p;
        p.position = positions[i];
        p.normal = normals[i];
        points.append(p);
    }
    modified = true;
}

bool ZpSketchLine::insertPoint(unsigned index, const Vec3& position)
{
    // The size test has to come first: on an empty list, size minus one is -1, which as unsigned
    // is the largest value and would let any smaller index through. With 4 points, index 2 inserts
    // at position 3, and index 3 is refused because no segment follows it.
    if (points.size() < 2 || index >= unsigned(points.size() - 1))
        return false;
    const Vec3 normal = normalize((points[int(index)].normal + points[int(index) + 1].normal) / 2.f);
    // Inserting shifts the points behind it, so a stored selection could mean another point; it is
    // dropped.
    points.insert(int(index) + 1, freshPoint(position, normal));
    selectedPoint = -1;
    modified = true;
    return true;
}

void ZpSketchLine::deletePoint(bool last)
{
    if (points.isEmpty())
        return;
    if (last)
        points.removeLast();
    else
        points.removeFirst();
    modified = true;
}

void ZpSketchLine::invert()
{
    std::reverse(points.begin(), points.end());
    modified = true;
}

// Appends the other points in their order without comparing the ends. A joint that both lines hold
// is therefore stored twice, with a zero-length segment between, and the caller must have turned
// the lines the right way round.
void ZpSketchLine::fuse(const ZpSketchLine* other)
{
    if (!other)
        return;
    // A copy first: appending a line to itself would read the list it grows.
    const QVector<ZpSketchLinePoint> added = other->points;
    points += added;
    modified = true;
}

// Makes the point at the index the new start of a closed line and repeats it at the end, so the
// line stays closed. Open lines and indices out of range are left alone. The selection, divisions
// and polygon list referred to the old order and are dropped.
void ZpSketchLine::reIndex(int index)
{
    const int n = points.size();
    if (!closed || index < 0 || index >= n)
        return;
    selectedPoint = -1;
    patcherData.divisionPoints.clear();
    polygons.clear();
    QVector<ZpSketchLinePoint> rotated;
    rotated.reserve(n + 1);
    for (int i = index; i < n; ++i)
        rotated.append(points[i]);
    for (int i = 0; i <= index; ++i)
        rotated.append(points[i]);
    points.swap(rotated);
    modified = true;
}

void ZpSketchLine::clear()
{
    points.clear();
    patcherData.divisionPoints.clear();
    polygons.clear();
    modified = true;
}

// The middle is taken by index, not by arc length, so uneven spacing shifts it. For an even count
// it is the later of the two middle points: index 2 of 4.
Vec3 ZpSketchLine::getCenter() const
{
    if (points.isEmpty())
        return Vec3();
    return points[points.size() / 2].position;
}

Vec3 ZpSketchLine::getVector(unsigned from, unsigned to) const
{
    if (from >= unsigned(points.size()) || to >= unsigned(points.size()))
        return Vec3();
    return normalize(points[int(to)].position - points[int(from)].position);
}

// --- arc length and lengths -------------------------------------------------------------------------------

ZpSketchLinePoint ZpSketchLine::getParamPoint(float t) const
{
    return zpSketchParamPoint(points, t);
}

// Creates count points evenly spaced by arc length with both ends included; a count of 5 gives the
// fractions 0, 0.25, 0.5, 0.75 and 1. The last is set to 1 outright so that rounding cannot miss
// the end.
void ZpSketchLine::generateParamPoints(int count)
{
    paramPoints.clear();
    if (count < 2 || points.size() < 2)
        return;
    ParamWalker walker(points);
    const float length = walker.totalLength();
    paramPoints.reserve(count);
    for (int j = 0; j < count; ++j) {
        const float t = j == count - 1
                            ? 1.f
                            : (length > 0.f ? (float(j) * (length / float(count - 1))) / length
                                            : float(j) / float(count - 1));
        paramPoints.append(walker.at(t));
    }
}

// Replaces the points by samples at equal arc-length steps, then appends the original last point.
// An open line of length 10 with spacing 3 has step 0.3 and samples at 0, 0.3, 0.6 and 0.9, so its
// last segment is only 1 long. The samples lose their cut marks and smoothing locks. Geometry
// lines are never resampled.
void ZpSketchLine::resample(float spacing)
{
    if (patcherData.geometryLine || points.isEmpty())
        return;
    // Zero, negative, tiny and NaN spacings all fail this test and are replaced by the shortest
    // segment length.
    if (!(spacing >= kTiny))
        spacing = getMinLength(false);
    float step = spacing / getLength();

    QVector<ZpSketchLinePoint> resampled;
    if (!(step > 0.f)) {
        resampled.append(getParamPoint(0.f));
    } else {
        // The steps are counted, never summed: a step too small to change a float sum cannot loop forever,
        // and a spacing finer than the cap allows takes the cap's, whose last step lands on 1 exactly.
        const bool capped = float(kMaxResamplePoints - 1) * step < 1.f;
        // Room for the whole steps, the sample at 0 and the up to two points appended after the
        // loop.
        if (!capped)
            resampled.reserve(int(std::min(1.f / step, float(kMaxResamplePoints))) + 3);
        ParamWalker walker(points);
        for (int j = 0; j < kMaxResamplePoints; ++j) {
            const float t = capped ? float(double(j) / double(kMaxResamplePoints - 1)) : float(j) * step;
            // On a line of length 0 the step is infinite and t is NaN at once, so the loop adds
            // nothing and the end points appended below are all that remain.
            if (!(t <= 1.f))
                break;
            resampled.append(walker.at(t));
        }
    }
    if (closed)
        resampled.append(points.first());
    resampled.append(points.last());
    points.swap(resampled);
    selectedPoint = -1;
    modified = true;
}

float ZpSketchLine::getLength() const
{
    return pointsLength(points);
}

// The sum of the squared segment lengths, not the square of getLength: segments of 3 and 4 give
// 25, while the squared length is 49.
float ZpSketchLine::getSquareLength() const
{
    float sum = 0.f;
    for (int i = 1; i < points.size(); ++i)
        sum += squareDistance(points[i - 1].position, points[i].position);
    return sum;
}

float ZpSketchLine::getMinLength(bool ignoreEnds) const
{
    return segmentExtreme(points, ignoreEnds, false, false);
}

float ZpSketchLine::getMaxLength(bool ignoreEnds) const
{
    return segmentExtreme(points, ignoreEnds, false, true);
}

float ZpSketchLine::getMinSquareLength(bool ignoreEnds) const
{
    return segmentExtreme(points, ignoreEnds, true, false);
}

float ZpSketchLine::getMaxSquareLength(bool ignoreEnds) const
{
    return segmentExtreme(points, ignoreEnds, true, true);
}

// --- smoothing --------------------------------------------------------------------------------------------

template <typename Weight, typename Kept>
void ZpSketchLine::smoothPass(Weight weight, Kept kept, bool smoothClosing)
{
    // The smooth overloads share this pass and differ in the weight per point and in which points
    // are kept. Interior points are skipped when locked or kept; the ends of an open line never
    // move.
    const int n = points.size();
    // Every value comes from the points as they were before the pass.
    QVector<ZpSketchLinePoint> result = points;
    for (int i = 1; i + 1 < n; ++i) {
        const ZpSketchLinePoint& p = points[i];
        if (!p.smoothable || kept(i))
            continue;
        smoothedValues(p, points[i - 1], points[i + 1], weight(i), result[i].position, result[i].normal);
    }
    // Five points are not enough for the closing point: its neighbours 1 and n - 2 would be interior
    // points that are themselves neighbours of each other.
    if (closed && n >= 6 && smoothClosing) {
        // Point 0 and point n - 1 are the same place on a closed line, so one result, taken from
        // neighbours 1 and n - 2, is written to both; separate results would open the line. The
        // kept test is not asked here, so callers decide through smoothClosing.
        Vec3 position, normal;
        smoothedValues(points[0], points[1], points[n - 2], weight(0), position, normal);
        if (result[0].smoothable) {
            result[0].position = position;
            result[0].normal = normal;
        }
        if (result[n - 1].smoothable) {
            result[n - 1].position = position;
            result[n - 1].normal = normal;
        }
    }
    points.swap(result);
    modified = true;
}

void ZpSketchLine::smooth(float factor)
{
    if (patcherData.geometryLine)
        return;
    smoothPass([factor](int) { return factor; }, [](int) { return false; }, true);
}

// Each point is smoothed with the weight at its own index, and the closing point uses weight 0.
// Too few weights leave the line unchanged; surplus ones are ignored.
void ZpSketchLine::smooth(float, const QVector<float>& weights)
{
    if (patcherData.geometryLine || weights.size() < points.size())
        return;
    smoothPass([&weights](int i) { return weights[i]; }, [](int) { return false; }, true);
}

void ZpSketchLine::smooth(float factor, const QVector<unsigned>& keep)
{
    if (patcherData.geometryLine)
        return;
    const unsigned last = points.isEmpty() ? 0u : unsigned(points.size() - 1);
    // Both indices name the closing point, so keeping either one holds it in place.
    const bool closing = !keep.contains(0u) && !keep.contains(last);
    smoothPass([factor](int) { return factor; }, [&keep](int i) { return keep.contains(unsigned(i)); }, closing);
}

// Works in place, unlike a full pass: calls on successive points see neighbours that have already
// moved, so the order of calls affects the result.
void ZpSketchLine::smoothPoint(unsigned index, float factor)
{
    const int n = points.size();
    if (patcherData.geometryLine || n < 5 || index >= unsigned(n) || !points[int(index)].smoothable)
        return;
    const int i = int(index);
    const bool end = i == 0 || i == n - 1;
    if (end && !closed)
        return;
    Vec3 position, normal;
    // Either end index of a closed line updates both copies of the closing point.
    if (end) {
        smoothedValues(points[i], points[1], points[n - 2], factor, position, normal);
        points[0].position = points[n - 1].position = position;
        points[0].normal = points[n - 1].normal = normal;
    } else {
        smoothedValues(points[i], points[i - 1], points[i + 1], factor, position, normal);
        points[i].position = position;
        points[i].normal = normal;
    }
    modified = true;
}

// --- cut marks and divisions ------------------------------------------------------------------------------

bool ZpSketchLine::setCutMark(unsigned index, bool mark)
{
    if (index >= unsigned(points.size()))
        return false;
    points[int(index)].cutMark = mark;
    return true;
}

void ZpSketchLine::clearCutMarks()
{
    for (ZpSketchLinePoint& p : points)
        p.cutMark = false;
}

// Counts in point indices, not in length. With marks at 2 and 7, index 4 gives 2; without marks
// the result is the number of points, which is more than any real distance from a valid index.
int ZpSketchLine::getClosestCutMarkDistance(int index) const
{
    int best = points.size();
    for (int i = 0; i < points.size(); ++i)
        if (points[i].cutMark)
            best = std::min(best, std::abs(index - i));
    return best;
}

// Marks on the two end points are passed over, as a cut there would split nothing off. That leaves
// 0 free to mean that there is no cut point.
int ZpSketchLine::getFirstCutPointIndex() const
{
    for (int i = 1; i + 1 < points.size(); ++i)
        if (points[i].cutMark)
            return i;
    return 0;
}

void ZpSketchLine::setNumDivisions(int count)
{
    // Set again before dividing, so that the points read are those of this line even if
    // patcherData was assigned from another one.
    patcherData.line = this;
    patcherData.setNumDivisions(count);
    modified = true;
}

void ZpSketchLine::generateDivisions()
{
    patcherData.line = this;
    patcherData.generateDivisionPoints();
}

// Shares the divisions between the two parts by point index. Both shares round up, so a part with
// any share gets at least one division, and the sum may exceed the total: 10 divisions over 8
// points at index 3 give 3.75 and 6.25, hence 4 and 7.
void ZpSketchLine::splitNumDivisions(int index, int& first, int& second) const
{
    const int d = patcherData.numDivisions;
    if (points.isEmpty()) {
        first = 0;
        second = d;
        return;
    }
    const float f = float(index) / float(points.size());
    first = int(std::ceil(float(d) * f));
    second = int(std::ceil(float(d) * (1.f - f)));
}

// --- intersection -----------------------------------------------------------------------------------------

namespace {

// The segment of `points` nearest to the position whose perpendicular foot lies on it, within `limit`.
bool nearestSegment(const QVector<ZpSketchLinePoint>& points, const Vec3& position, float limit, int& first,
                    Vec3& closest)
{
    bool found = false;
    float best = kInfinity;
    for (int i = 0; i + 1 < points.size(); ++i) {
        float d = 0.f;
        Vec3 c;
        if (!distancePointSegment(position, points[i].position, points[i + 1].position, d, &c) || d > limit)
            continue;
        if (!found || d < best) {
            found = true;
            best = d;
            first = i;
            closest = c;
        }
    }
    return found;
}

} // namespace

// Picks on each line the segment nearest to the position and intersects only those two, so a
// crossing elsewhere on the lines is not found. The unnamed parameter has no effect.
bool ZpSketchLine::getIntersectionPoint(const ZpSketchLine* other, const Vec3& position, float, int& i0, int& i1,
                                        int& j0, int& j1, Vec3& onThis, Vec3& onOther, Vec3& crossing) const
{
    if (!other || points.isEmpty() || other->points.isEmpty())
        return false;
    float limit2 = 0.f;
    limit2 = std::max(limit2, getMaxSquareLength(false));
    if (other->points.size() >= 2)
        limit2 = std::max(limit2, other->getMaxSquareLength(false));
    // The search reach is the longest segment of either line: with longest segments of 2 and 3, it
    // is 3.
    const float limit = std::sqrt(limit2);

    int a = -1, b = -1;
    Vec3 closestA, closestB;
    const bool hasThis = points.size() > 1 && nearestSegment(points, position, limit, a, closestA);
    const bool hasOther = other->points.size() > 1 && nearestSegment(other->points, position, limit, b, closestB);
    if (hasThis) {
        i0 = a;
        i1 = a + 1;
        onThis = closestA;
    }
    if (hasOther) {
        j0 = b;
        j1 = b + 1;
        onOther = closestB;
    }
    // A false result can still have filled the indices and closest point of one line, or of both
    // when only the final intersection fails, so callers must go by the return value.
    if (!hasThis || !hasOther)
        return false;
    float d2 = 0.f;
    return segmentSegmentIntersect3D(points[a].position, points[a + 1].position, other->points[b].position,
                                     other->points[b + 1].position, crossing, limit, d2);
}
