// ZpSketch: an owned, ordered set of sketch lines drawn on the reference surface, turned into a graph:
// line ends that lie close together are welded into sketch vertices, and closed cycles of lines become
// polygons that are filled with quad patches. Tools edit lines point by point and then call
// updateGeometry. The scene keeps one as its guide-line sketch (saved in scene files); tools and the laser
// keep their own.
//
// Lines, vertices and polygons are named by 64-bit ids that start at 1 and only grow until clear; 0 means
// none. The sketch reaches the scene only through ZpSketchSceneQueries, so it runs headless; without a
// scene, lengths in display units are converted as if the scene had no central object.
#pragma once

#include "scene/ZpGeometryTypes.h"
#include "sketch/ZpSketchPolygon.h"

#include <QList>
#include <QObject>

#include <cstdint>

class ZpInterface;
class ZpSketchLine;
class ZpSketchSceneQueries;

struct ZpSketchVertex
{
    // Position and normal of the first line end that created the vertex.
    Vec3 position;
    Vec3 normal;
    uint64_t id = 0;
    // Ids of the lines that end here, each at most once.
    QList<uint64_t> lines;
};

class ZpSketch : public QObject
{
    Q_OBJECT
public:
    ZpSketch(ZpInterface* interface, QObject* parent);
    ZpSketch();
    ~ZpSketch() override;

    ZpInterface* interface = nullptr;
    // Assigned by the owner after construction; vertex generation, disconnection, centerLine and
    // getMinSquareLength ask it.
    ZpSketchSceneQueries* scene = nullptr;
    // Owned, in insertion order.
    QList<ZpSketchLine*> lines;
    ZpSketchLine* selectedLine = nullptr;
    // Point index found by the last closestLine, -1 for none.
    int closestPointIndex = -1;
    // Undo snapshot (owned line copies).
    QList<ZpSketchLine*> snapshotLines;
    int snapshotSelectedIndex = -1;
    bool projectGeometry = true;
    QList<ZpSketchVertex> vertices;
    QList<ZpSketchVertex> snapshotVertices;
    QList<ZpSketchPolygon> polygons;
    QList<ZpSketchPolygon> snapshotPolygons;
    // Squared distance below which a line end joins an existing vertex; set by generateVertices.
    float weldTolerance = 0.0f;
    uint64_t nextLineId = 1;
    uint64_t snapshotNextLineId = 1;
    uint64_t nextVertexId = 1;
    uint64_t snapshotNextVertexId = 1;
    uint64_t nextPolygonId = 1;
    uint64_t snapshotNextPolygonId = 1;
    bool polygonTrace = false;
    // Suppresses the trace lines.
    bool quiet = true;
    bool allowTriangles = true;
    int relaxPasses = 10;
    float borderBlend = 1.0f;

    // --- lines -----------------------------------------------------------------------------------------
    // A new line owned by the sketch with the given id (0: the next automatic id). An explicit id raises
    // the counter above it, so that an automatic id never repeats one.
    ZpSketchLine* addLine(bool crease, bool select, uint64_t id = 0);
    // Takes ownership of an existing line, leaving its id and back pointer alone.
    void addLine(ZpSketchLine* line, bool select);
    // A line not in the list (null included) only clears selectedLine.
    void selectLine(int pointIndex, ZpSketchLine* line);
    int selectedLineIndex() const;
    ZpSketchLine* getLine(uint64_t id) const;
    // Deletes the line (the selected one when null); false when there is none or it is not this sketch's.
    bool deleteLine(ZpSketchLine* line = nullptr);
    int deleteLinesWithLessPoints(int n);
    int deleteUnconnectedLines();
    // Splits the line at a point; the new second part, or null when nothing was cut.
    ZpSketchLine* cutLine(ZpSketchLine* line, int index);
    bool performCuts();
    void fuseLines(float threshold);
    bool fuseLines(ZpSketchLine* a, ZpSketchLine* b, float threshold);
    // Starts a closed line at the point under the window position and lets it run towards increasing x.
    void centerLine(const Vec2& windowPosition, ZpSketchLine* line = nullptr);

    // --- vertices --------------------------------------------------------------------------------------
    uint64_t addVertex(const Vec3& position, const Vec3& normal, uint64_t lineId, bool flag);
    // The first vertex (list order) closer than the weld tolerance (squared), or 0.
    uint64_t isVertex(const Vec3& position, unsigned int& index) const;
    // The first vertex closer than 1e-10 (squared), or 0.
    uint64_t isVertex(const Vec3& position) const;
    ZpSketchVertex* getVertex(uint64_t id);
    Vec3 getVertexPos(uint64_t id) const;
    uint64_t getNeighbour(uint64_t vertexId, const ZpSketchLine* line) const;
    bool deleteUnconnectedVertices();
    void generateVertices();
    // The rebuild after an edit of `line` (null: no line in particular).
    void updateGeometry(ZpSketchLine* line);
    // Before a line changes or goes: its polygons go and its ends leave their vertices.
    void clearLinePolygonData(ZpSketchLine* line);
    void generatePolygons();

    // --- lookups and statistics ------------------------------------------------------------------------
    ZpSketchLine* closestLine(const Vec3& position, float radius);
    bool getClosestPoint(const Vec3& position, int& lineIndex, int& pointIndex, float radius, bool endsOnly,
                         float endWeight) const;
    bool getClosestPoint(const Vec3& position, int& pointIndex, float radius, bool endsOnly,
                         const ZpSketchLine* line, float endWeight) const;
    // Over the listed lines (listed set) or over every other line (listed clear).
    bool getClosestPoint(const Vec3& position, int& lineIndex, int& pointIndex, float radius, bool endsOnly,
                         bool listed, const QList<ZpSketchLine*>& lines, float endWeight) const;
    // Over the line with the id (only set) or over every other line (only clear).
    bool getClosestPointExcept(const Vec3& position, int& lineIndex, int& pointIndex, float radius, bool endsOnly,
                               bool only, uint64_t lineId, float endWeight) const;
    // The nearest point on the segments of the line (null: of every line); the radius has no effect.
    bool getClosestPosition(const Vec3& position, Vec3& closest, int& lineIndex, int& segmentStart,
                            int& segmentEnd, const ZpSketchLine* line, float radius) const;
    float getLength() const;
    float getSquareLength() const;
    float getMinLength() const;
    float getMinSquareLength() const;
    float getMaxLength() const;
    float getMaxSquareLength() const;

    // --- whole sketch ----------------------------------------------------------------------------------
    // Copies every line into the other sketch (as new lines of that sketch).
    void copyTo(ZpSketch* other) const;
    // Deletes every line, vertex and polygon; the id counters start again at 1; the snapshot stays.
    void clear();

private:
    // A length in display units in world units, through the scene when there is one.
    float toWorld(float length, bool thousandths) const;
    int vertexIndex(uint64_t id) const;
    // Scans one line for the point nearest to the position; best holds the value to beat (radius² at
    // first) and is lowered on a find.
    static bool scanLine(const ZpSketchLine* line, const Vec3& position, bool endsOnly, float endWeight, float& best,
                         int& pointIndex);
    template <typename Accept>
    bool closestOver(const Vec3& position, int& lineIndex, int& pointIndex, float radius, bool endsOnly,
                     float endWeight, Accept accept) const;
};
