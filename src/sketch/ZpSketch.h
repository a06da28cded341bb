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
#include "sketch/ZpSketchLine.h"
#include "sketch/ZpSketchPolygon.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QVector>

#include <cstdint>
#include <vector>

class QColor;
class ZpInterface;
class ZpSketchLine;
class ZpSketchSceneQueries;

// Which lines the drawing calls draw: 0 all, 1 the selected line only, anything else all but it.
typedef int ZpSketchRenderWho;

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

    // --- polygons --------------------------------------------------------------------------------------
    void polygonIterate(uint64_t previous, uint64_t current, uint64_t start, int depth, int sides,
                        QList<uint64_t>& V, QList<uint64_t>& L);
    void generateTwoSidedPolygons();
    // The first polygon the candidate duplicates, or 0.
    uint64_t isPolygon(const QList<uint64_t>& vertexIds) const;
    bool isPolygon(uint64_t id) const;
    uint64_t addPolygon(const QList<uint64_t>& vertexIds, const QList<uint64_t>& lineIds);
    void updatePolygon(uint64_t id);
    void updatePolygons();
    void updateLinePolygonData(ZpSketchLine* line);
    bool deletePolygon(uint64_t id);
    void deleteInvalidPolygons();
    bool isPolygonValid(uint64_t id) const;
    // An even number of segments over all sides (true for none).
    static bool isPolygonValid(const QVector<ZpSketchPatchSide>& sides);
    // The polygon with the id; an empty record for an unknown id.
    ZpSketchPolygon& getPolygon(uint64_t id);
    int getPolygonIndex(uint64_t id) const;
    uint64_t getSelectedPolygonId() const;
    static bool isVertexInPolygon(uint64_t vertexId, const ZpSketchPolygon& polygon);
    static int getLongestSide(const QVector<ZpSketchPatchSide>& sides);
    void createPolygonConnectivityData(ZpSketchPolygon& polygon);
    // --- polygon patches -------------------------------------------------------------------------------
    // Patches the polygon from scratch with the default pattern; nothing once its patching has failed.
    void patchPolygon(uint64_t id);
    // Rebuilds the patch with the stored pattern, so that a chosen pattern survives an edit.
    void rePatchPolygon(uint64_t id);
    void rePatchPolygons();
    // Steps the pattern to the next (or previous) variation the pattern layer can realise; false, with
    // the pattern unchanged, when there is no polygon, no computed pattern or no other variation.
    bool changePolygonPattern(uint64_t id, bool next);
    // Boundary vertices take their side normals; the others go onto the reference (with projectGeometry).
    void projectPolygon(ZpSketchPolygon& polygon);
    void buildPatchAdjacency(ZpSketchPolygon& polygon) const;
    void updatePatchNormals(ZpSketchPolygon& polygon) const;
    // One pass: interior vertices next to the border move towards right angles with it (by factor), then
    // every interior vertex takes the mean of its neighbours.
    void relaxPatch(ZpSketchPolygon& polygon, float factor) const;
    // The point at p's distance from boundary vertex b on the perpendicular that leaves the border there.
    Vec3 orthogonalBorderPoint(const ZpSketchPolygon& polygon, int b, const Vec3& p) const;

    // --- snapshots, copies, clearing ------------------------------------------------------------------
    // Deletes every line, vertex and polygon; the id counters start again at 1; the snapshot stays.
    void clear();
    bool deletePolygons();
    void createUndoSnapshot();
    void clearUndoSnapshot();
    // Makes the target an independent copy of this sketch (ids kept); nothing for this sketch itself.
    void copyTo(ZpSketch* target) const;
    void copySnapshotTo(ZpSketch* target);

    // --- drawing (current OpenGL context; nothing without one) and the log dump ------------------------
    void render(ZpSketchLineRenderMode mode, ZpSketchRenderWho who) const;
    void renderExcept(ZpSketchLineRenderMode mode, const QList<ZpSketchLine*>& except, bool only) const;
    void renderGradient(ZpSketchLineRenderMode mode, const QColor& first, const QColor& second,
                        ZpSketchRenderWho who) const;
    void renderGradientExcept(ZpSketchLineRenderMode mode, const QColor& first, const QColor& second,
                              const ZpSketchLine* line, bool only) const;
    void renderGradientExcept(ZpSketchLineRenderMode mode, const QColor& first, const QColor& second,
                              const QList<ZpSketchLine*>& except, bool only) const;
    void renderPolygonCenters() const;
    // Leaves the front-face polygon mode at lines.
    void renderPolygonFans(const ZpSketchPolygon& polygon) const;
    void renderPolygonFansById(uint64_t id);
    void renderPolygonPatch(const ZpSketchPolygon& polygon) const;
    void renderPolygonPatchById(uint64_t id);
    void debugSketch();

private:
    // Id indexes used while the polygon search runs (it changes no line or vertex): they answer the same
    // as the list scans, in constant time.
    struct SearchIndex
    {
        QHash<uint64_t, int> vertexById;
        QHash<uint64_t, int> lineById;
        // Per vertex id, the indices of the polygons that hold it, ascending.
        QHash<uint64_t, QVector<int>> polygonsByVertex;
        // Per vertex index, the vertices one line away, and the number of lines from the start vertex of
        // the running walk (a lower bound of what any walk needs): a walk that cannot get back within its
        // remaining steps is not followed.
        std::vector<std::vector<int>> neighbours;
        std::vector<int> distance;
        std::vector<int> reached;
        bool pruning = false;
    };
    void measureDistances(int start, int limit);
    SearchIndex* searchIndex = nullptr;
    void buildSearchIndex(SearchIndex& index) const;
    // Centre, normal, sides and orientation from the polygon's vertices and lines.
    void buildPolygonGeometry(ZpSketchPolygon& polygon) const;
    ZpSketchPolygon unknownPolygon;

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
