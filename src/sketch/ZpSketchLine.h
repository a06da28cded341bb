// ZpSketchLine: a polyline traced on the reference surface (ordered points with their surface normals),
// the raw material of the guide lines, the laser and the sketch-based tools. It carries its arc-length
// parametrisation, smoothing, resampling, cut marks, the patch divisions of its sketch polygons, a
// line-to-line intersection query and immediate-mode drawing. A line is also a silent value store, so tools
// hang named values on it ("color", "centerIndex", "type").
//
// Everything but the four drawing calls runs without a window; drawing uses the current OpenGL context and
// does nothing without one. Bad input is refused silently (false or no change), and no operation reads
// outside the point lists, whatever the line holds.
#pragma once

#include "framework/ZpProperties.h"
#include "scene/ZpGeometryTypes.h"

#include <QList>
#include <QVector>

#include <cstdint>

class ZpInterface;
class ZpSketch;
class ZpSketchLine;

struct ZpSketchLinePoint
{
    Vec3 position;
    // Unit surface normal where the point was traced.
    Vec3 normal;
    // The sketch splits the line here when it performs cuts.
    bool cutMark = false;
    // The point takes part in smoothing.
    bool smoothable = false;
};

struct ZpSketchDivisionPoint
{
    Vec3 position;
    Vec3 normal;
};

// How a line is drawn: 0 the points, anything else a line strip.
typedef int ZpSketchLineRenderMode;

// The patch divisions of a line: the points that cut it into `numDivisions` pieces of equal arc length
// (one piece per segment on a geometry line, laid along existing mesh edges).
class ZpSketchLinePatcherData
{
public:
    ZpSketchLinePatcherData() = default;

    ZpInterface* interface = nullptr;
    // The owning line; every line constructor and copy re-points it.
    ZpSketchLine* line = nullptr;
    QVector<ZpSketchDivisionPoint> divisionPoints;
    bool geometryLine = false;
    int numDivisions = 4;

    int getNumDivisions() const { return numDivisions; }
    // Empties the division points, stores the count and regenerates them.
    void setNumDivisions(int count);
    void generateDivisionPoints();
    // The owning line's point at arc-length fraction t; position 0 and normal (1, 0, 0) without a line or
    // without points.
    ZpSketchDivisionPoint getParamPoint(float t) const;
    void clear() { divisionPoints.clear(); }
    void clearTempData() { divisionPoints.clear(); }
};

class ZpSketchLine : public ZpProperties
{
    Q_OBJECT
public:
    ZpSketchLine(ZpInterface* interface, QObject* parent);
    ZpSketchLine();
    // A copy of the other line under the given interface and parent: flags, ids, polygons, divisions,
    // properties, points and parameter points; not its selection and not its sketch.
    ZpSketchLine(const ZpSketchLine& other, ZpInterface* interface, QObject* parent);
    // The same copy under the other's interface, without a parent.
    ZpSketchLine(const ZpSketchLine& other);
    ZpSketchLine& operator=(const ZpSketchLine&) = delete;
    ~ZpSketchLine() override = default;

    // Makes this line (typically one just added to a sketch) a copy of the other, keeping its own id,
    // selection and sketch; the other's points are appended to this line's.
    void copyFromLine(const ZpSketchLine* other);

    ZpInterface* interface = nullptr;
    QVector<ZpSketchLinePoint> points;
    // Points at equal arc-length steps; only generateParamPoints changes them.
    QVector<ZpSketchLinePoint> paramPoints;
    // Set by the sketch that owns the line.
    ZpSketch* sketch = nullptr;
    bool crease = false;
    bool selected = false;
    // A closed line repeats its first point as its last.
    bool closed = false;
    // Window position (x, y, depth) of the line's centre, written by tools that label lines.
    Vec3 screenCenter;
    int selectedPoint = -1;
    // Sketch vertices at the first and the last point; 0 when not welded.
    uint64_t startVertex = 0;
    uint64_t endVertex = 0;
    // The line's id within its sketch; positive once the sketch has added it.
    uint64_t id = 0;
    // Ids of the sketch polygons that use the line.
    QList<uint64_t> polygons;
    ZpSketchLinePatcherData patcherData;
    bool modified = false;
    // Scratch index of the division optimisation (its variable's position); only that run reads it.
    int32_t solverIndex = -1;

    // --- point list ------------------------------------------------------------------------------------
    void addPoint(const ZpSketchLinePoint& point);
    void addPoint(const Vec3& position, const Vec3& normal, bool smoothable);
    // Replaces the points (not smoothable) when both lists have the same length.
    void fill(const QVector<Vec3>& positions, const QVector<Vec3>& normals);
    // A new point between index and index + 1; false when index is not below the last point's index.
    bool insertPoint(unsigned index, const Vec3& position);
    void deletePoint(bool last);
    void invert();
    void fuse(const ZpSketchLine* other);
    // Closed lines only: starts the line at the given point (n + 1 points; the old closing pair stays).
    void reIndex(int index);
    // Empties the points, the division points and the polygon ids.
    void clear();
    Vec3 getCenter() const;
    Vec3 getVector(unsigned from, unsigned to) const;

    // --- arc length, lengths, smoothing ----------------------------------------------------------------
    ZpSketchLinePoint getParamPoint(float t) const;
    void generateParamPoints(int count);
    // Rebuilds the points at equal arc-length spacing (0: the shortest segment's length).
    void resample(float spacing);
    float getLength() const;
    float getSquareLength() const;
    float getMinLength(bool ignoreEnds) const;
    float getMaxLength(bool ignoreEnds) const;
    float getMinSquareLength(bool ignoreEnds) const;
    float getMaxSquareLength(bool ignoreEnds) const;
    void smooth(float factor);
    // One weight per point (weights[0] also for the closing point of a closed line).
    void smooth(float factor, const QVector<float>& weights);
    // The listed points stay where they are.
    void smooth(float factor, const QVector<unsigned>& keep);
    void smoothPoint(unsigned index, float factor);

    // --- cut marks, divisions, intersection ------------------------------------------------------------
    bool setCutMark(unsigned index, bool mark);
    void clearCutMarks();
    int getClosestCutMarkDistance(int index) const;
    // The first interior point with a cut mark; 0 when there is none.
    int getFirstCutPointIndex() const;
    int getNumDivisions() const { return patcherData.numDivisions; }
    void setNumDivisions(int count);
    void generateDivisions();
    void splitNumDivisions(int index, int& first, int& second) const;
    // Where this line and the other cross near the position; the limit is the longest segment of either.
    bool getIntersectionPoint(const ZpSketchLine* other, const Vec3& position, float unused, int& i0, int& i1,
                              int& j0, int& j1, Vec3& onThis, Vec3& onOther, Vec3& crossing) const;

    // --- drawing (current OpenGL context; nothing without one) -----------------------------------------
    void render(ZpSketchLineRenderMode mode) const;
    void renderGradient(const ZpColor& first, const ZpColor& second, ZpSketchLineRenderMode mode) const;
    void renderParamPoints() const;
    void renderNormals(float length) const;

    bool isModified() const { return modified; }
    void setModified(bool value) { modified = value; }

private:
    void copyLineData(const ZpSketchLine& other);
    // The pass shared by the three smoothing forms: weight(i) gives point i's factor, kept(i) leaves it.
    template <typename Weight, typename Kept>
    void smoothPass(Weight weight, Kept kept, bool smoothClosing);
};

// Point at arc-length fraction t of a point list (shared by the line and its division data).
ZpSketchLinePoint zpSketchParamPoint(const QVector<ZpSketchLinePoint>& points, float t);
