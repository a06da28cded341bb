// Sketch lookups: the line point nearest to a position within a radius (the tools' snapping, run on every
// mouse move), the nearest point on the lines' segments, and the length statistics of the sketch.
#include "sketch/ZpSketch.h"

#include "geometry/ZpGeometry.h"
#include "sketch/ZpSketchLine.h"
#include "sketch/ZpSketchSceneQueries.h"

#include <algorithm>
#include <limits>

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

} // namespace

// Tests one line against the running limit `best` (a squared distance) and lowers it on success,
// so a caller can pass the same `best` through several lines and end with the overall winner. The
// comparison is strict: a point exactly at the limit is refused, and between equal candidates the
// earlier one stays. `pointIndex` is written only when something was accepted. With `endsOnly`,
// `endWeight` plays no part.
bool ZpSketch::scanLine(const ZpSketchLine* line, const Vec3& position, bool endsOnly, float endWeight, float& best,
                        int& pointIndex)
{
    const QVector<ZpSketchLinePoint>& points = line->points;
    const int n = points.size();
    // A line without points has no ends to read.
    if (n == 0)
        return false;
    bool found = false;
    auto consider = [&](int i, float value) {
        if (value < best) {
            best = value;
            pointIndex = i;
            found = true;
        }
    };
    if (endsOnly) {
        consider(0, squareDistance(points[0].position, position));
        consider(n - 1, squareDistance(points[n - 1].position, position));
        return found;
    }
    const bool weighted = endWeight > 0.f;
    for (int i = 0; i < n; ++i) {
        float value = squareDistance(points[i].position, position);
        // The weight divides a squared distance, and the divided value is also what meets the
        // limit. With weight 4 an end 1.5 away counts as 2.25 / 4 = 0.5625, so it passes a radius
        // of 1 and beats an inner point 0.8 away (0.64). Weights below 1 push the ends back.
        if (weighted && (i == 0 || i == n - 1))
            value /= endWeight;
        consider(i, value);
    }
    return found;
}

// Shared search behind the multi-line lookups: `accept` picks the candidate lines, and `scanLine`
// narrows one common limit across them. The outputs stay untouched on failure, so callers must
// test the result before using the indices. A zero radius finds nothing, not even an exact hit,
// because the limit is exclusive.
template <typename Accept>
bool ZpSketch::closestOver(const Vec3& position, int& lineIndex, int& pointIndex, float radius, bool endsOnly,
                           float endWeight, Accept accept) const
{
    float best = radius * radius;
    int bestLine = -1;
    int bestPoint = -1;
    for (int l = 0; l < lines.size(); ++l) {
        if (!accept(lines[l]))
            continue;
        int point = -1;
        if (scanLine(lines[l], position, endsOnly, endWeight, best, point)) {
            bestLine = l;
            bestPoint = point;
        }
    }
    if (bestLine < 0)
        return false;
    lineIndex = bestLine;
    pointIndex = bestPoint;
    return true;
}

ZpSketchLine* ZpSketch::closestLine(const Vec3& position, float radius)
{
    int lineIndex = -1;
    int pointIndex = -1;
    // Reset before the search so that a miss does not leave the index of an earlier hit behind.
    closestPointIndex = -1;
    if (!closestOver(position, lineIndex, pointIndex, radius, false, 1.f, [](const ZpSketchLine*) { return true; }))
        return nullptr;
    closestPointIndex = pointIndex;
    return lines[lineIndex];
}

bool ZpSketch::getClosestPoint(const Vec3& position, int& lineIndex, int& pointIndex, float radius, bool endsOnly,
                               float endWeight) const
{
    return closestOver(position, lineIndex, pointIndex, radius, endsOnly, endWeight,
                       [](const ZpSketchLine*) { return true; });
}

// Scans just the given line and does not read `lines`, so the line need not belong to this sketch.
bool ZpSketch::getClosestPoint(const Vec3& position, int& pointIndex, float radius, bool endsOnly,
                               const ZpSketchLine* line, float endWeight) const
{
    if (!line)
        return false;
    float best = radius * radius;
    int point = -1;
    if (!scanLine(line, position, endsOnly, endWeight, best, point))
        return false;
    pointIndex = point;
    return true;
}

// `listed` chooses which side of `chosen` is searched: true keeps the lines in it, false the lines
// outside it. An empty list with `listed` false therefore searches the whole sketch.
bool ZpSketch::getClosestPoint(const Vec3& position, int& lineIndex, int& pointIndex, float radius, bool endsOnly,
                               bool listed, const QList<ZpSketchLine*>& chosen, float endWeight) const
{
    return closestOver(position, lineIndex, pointIndex, radius, endsOnly, endWeight,
                       [&](const ZpSketchLine* line) { return chosen.contains(const_cast<ZpSketchLine*>(line)) == listed; });
}

// With `only` true the search is limited to the line with `lineId`; with false it covers the lines
// with other ids.
bool ZpSketch::getClosestPointExcept(const Vec3& position, int& lineIndex, int& pointIndex, float radius,
                                     bool endsOnly, bool only, uint64_t lineId, float endWeight) const
{
    return closestOver(position, lineIndex, pointIndex, radius, endsOnly, endWeight,
                       [&](const ZpSketchLine* line) { return (line->id == lineId) == only; });
}

// Unlike the point lookups this has no radius, so the nearest segment wins at whatever distance.
// When a line is passed in, `lineIndex` comes back as -1, since its place in `lines` is not looked
// up. On failure no output is changed.
bool ZpSketch::getClosestPosition(const Vec3& position, Vec3& closest, int& lineIndex, int& segmentStart,
                                  int& segmentEnd, const ZpSketchLine* line, float) const
{
    bool found = false;
    float best = kInfinity;
    Vec3 bestPoint;
    int bestLine = -1;
    int bestSegment = -1;
    auto scan = [&](const ZpSketchLine* l, int index) {
        const QVector<ZpSketchLinePoint>& points = l->points;
        for (int i = 0; i + 1 < points.size(); ++i) {
            float d2 = 0.f;
            Vec3 c;
            // Segments for which the helper reports no result are skipped, so they cannot win with
            // the placeholder distance 0.
            if (!squareDistancePointSegment(position, points[i].position, points[i + 1].position, d2, &c))
                continue;
            if (!found || d2 < best) {
                found = true;
                best = d2;
                bestPoint = c;
                bestLine = index;
                bestSegment = i;
            }
        }
    };
    if (line) {
        scan(line, -1);
    } else {
        for (int l = 0; l < lines.size(); ++l)
            if (lines[l]->points.size() >= 2)
                scan(lines[l], l);
    }
    if (!found)
        return false;
    closest = bestPoint;
    lineIndex = bestLine;
    segmentStart = bestSegment;
    segmentEnd = bestSegment + 1;
    return true;
}

// --- statistics -------------------------------------------------------------------------------------------

float ZpSketch::getLength() const
{
    float sum = 0.f;
    for (const ZpSketchLine* line : lines)
        sum += line->getLength();
    return sum;
}

float ZpSketch::getSquareLength() const
{
    float sum = 0.f;
    for (const ZpSketchLine* line : lines)
        sum += line->getSquareLength();
    return sum;
}

// Takes the smallest `getMinLength(false)` of the lines, whereas `getMaxLength` compares their
// full lengths.
float ZpSketch::getMinLength() const
{
    if (lines.isEmpty())
        return 0.f;
    float result = kInfinity;
    for (const ZpSketchLine* line : lines)
        result = std::min(result, line->getMinLength(false));
    return result;
}

// Lines with fewer than three points, or with a value at or below the floor, do not count. If that
// rules out every line of a non-empty sketch the result is infinity, which callers must expect; an
// empty sketch gives 0.
float ZpSketch::getMinSquareLength() const
{
    if (lines.isEmpty())
        return 0.f;
    const float floor = toWorld(1e-4f, true);
    float result = kInfinity;
    for (const ZpSketchLine* line : lines) {
        if (line->points.size() < 3)
            continue;
        const float s = line->getSquareLength();
        if (s > floor)
            result = std::min(result, s);
    }
    return result;
}

float ZpSketch::getMaxLength() const
{
    float result = 0.f;
    for (const ZpSketchLine* line : lines)
        result = std::max(result, line->getLength());
    return result;
}

float ZpSketch::getMaxSquareLength() const
{
    float result = 0.f;
    for (const ZpSketchLine* line : lines)
        result = std::max(result, line->getSquareLength());
    return result;
}
