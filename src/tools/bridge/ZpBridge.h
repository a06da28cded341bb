// ZpBridge: the "Bridge" tool, which closes openings of a retopology mesh from its border vertices. Edges mode
// lays rungs between the two nearest border vertices, faces mode joins the four nearest into a quad, line mode
// grows a strip of quads from a chain of border vertices out to a freehand stroke and straight-line mode out to
// a straight screen line. With symmetry on every addition is repeated on the mirrored border. One undo step per
// drag that changed the mesh; the right button hands over to the edit tool.
#pragma once

#include "framework/ZpTool.h"
#include "geometry/ZpVec.h"

#include <QColor>

#include <utility>
#include <vector>

class ZpMesh;

// A point of a drawn or sampled line, or a split record of the strip builder (one per border vertex).
struct ZpBridgeLinePoint
{
    Vec3 position;
    Vec3 normal;
    // The border vertex the point belongs to; -1 for samples of a straight line.
    int vertex = -1;
    // The vertex the strip builder made or reused for this record.
    int newVertex = -1;
    // Taken over a mesh vertex: the point lies on its border vertex.
    bool snapped = false;
};

class ZpBridge : public ZpTool
{
public:
    enum Mode : unsigned int
    {
        ModeEdges = 0,
        ModeFaces = 1,
        ModeLine = 2,
        ModeStraightLine = 3,
    };

    ZpBridge(const QString& name, const QString& friendlyName, ZpConnection* connection, QObject* parent);

    void onBool(const QString& name, bool value) override;
    void onProperty(const QString& name) override { Q_UNUSED(name); }
    void onActivate() override;
    void onDeactivate() override {}
    void onLeftMouseDown(int x, int y) override;
    void onLeftMouseUp(int x, int y) override;
    void onMiddleMouseDown(int x, int y) override;
    void onMiddleMouseUp(int x, int y) override;
    void onRightMouseDown(int x, int y) override;
    void onRightMouseUp(int x, int y) override;
    void onMouseMove(int x, int y, bool left, bool right, bool middle) override;
    void onRender(ZpRenderPass pass) override;
    void onUndoRedo(bool undo) override;
    void reset() override;

    // --- edges and faces (ZpBridge.cpp) ------------------------------------------------------------------------
    // True when edges were added. The two integers of processEdge are not used.
    bool processEdge(int x, int y, const Vec3& point, bool click);
    bool processFace(int x, int y, const Vec3& point, bool click);
    // Orders the four face candidates into an untangled outline.
    void rearange();
    // Even-odd test of a window point (y from the top) against the candidates' screen outline.
    bool pointInPoly(int x, int y) const;
    // A face of the mesh lies under the cursor's view ray.
    bool checkIntersections();
    // Nearest unmarked border vertex to the point (lowest index on ties), -1 when none.
    int closestVert2(const Vec3& point);
    // The unmarked border vertex nearest the mirror image of v within the symmetry tolerance, or -1.
    int getSym(int v);
    void getSyms();
    // A pair joined during this drag shares a vertex with (a, b).
    bool isBlocked(int a, int b) const;
    float dist(int a, int b) const;
    void unMark();

    // --- line and strip builder (ZpBridgeLine.cpp) -------------------------------------------------------------
    void calcLineClosestVertex(const Vec3& point);
    void addLinePoint(const Vec3& position, const Vec3& normal);
    void addSplitLine(bool last);
    int closestLinePoint(int v, const std::vector<ZpBridgeLinePoint>& points) const;
    // Builds both rows from the split records and empties them; true when any record was built.
    bool processSplitLines();

    // --- straight line (ZpBridgeLine.cpp) ----------------------------------------------------------------------
    void calcStraightLineClosestVertex(const Vec3& point);
    void addStraightLinePointsAndSplits();
    // One entry per vertex: the vertex before it on a shortest chain of border edges from `root`, `root` for
    // the root, -1 when unreachable. Of equal chains the lowest-index vertex of the level before wins.
    static void borderPredecessors(const ZpMesh& mesh, int root, std::vector<int>& predecessors);

    // --- drawing (ZpBridgeRender.cpp) --------------------------------------------------------------------------
    void renderLinePoints();
    void renderLineSplits();

    ZpMesh* mesh = nullptr;
    std::vector<ZpBridgeLinePoint> linePoints;
    std::vector<ZpBridgeLinePoint> symLinePoints;
    int previousVertex = -1;
    int previousSymVertex = -1;
    int currentVertex = -1;
    int currentSymVertex = -1;
    bool snapped = false;
    QColor lineColor;
    std::vector<ZpBridgeLinePoint> splitPoints;
    std::vector<ZpBridgeLinePoint> symSplitPoints;
    // Window x and OpenGL-style y (viewport height minus y).
    Vec2 startScreen;
    Vec2 endScreen;
    Vec2 rubberEnd;
    Vec3 startPosition;
    Vec3 endPosition;
    Vec3 startNormal;
    Vec3 endNormal;
    int straightDragging = 0;
    int startVertex = -1;
    int symStartVertex = -1;
    int endVertex = -1;
    int symEndVertex = -1;
    bool startSnapped = false;
    bool endSnapped = false;
    std::vector<int> startPredecessors;
    std::vector<int> symStartPredecessors;
    // 0 none, 1 left, 2 right, 3 middle.
    int buttonState = 0;
    unsigned int mode = ModeEdges;
    int candidates[4] = {-1, -1, -1, -1};
    int symCandidates[4] = {-1, -1, -1, -1};
    bool changed = false;
    std::vector<std::pair<int, int>> bridgedPairs;

private:
    // The target mesh while it is still the tool's target.
    ZpMesh* liveMesh() const;
    bool symmetryOn() const;
    bool navigating() const;
    bool validVertex(int v) const;
    void refresh();
    // The undo snapshot of this drag, taken before its first change (the press may have had no surface).
    void ensureSnapshot();
    // The border vertices in index order, gathered once per search so that each of the several nearest-vertex
    // searches of one event scans the border only.
    void collectBorderVertices();
    // The cursor's surface point is over a mesh vertex on screen (vertices projected beforehand).
    bool snapAt(const Vec3& point);
    // Every stored vertex index that no longer names a vertex becomes -1 (after an undo).
    void dropStaleIndices();
    // One strip row; the mirrored row follows the same rules.
    bool buildRow(std::vector<ZpBridgeLinePoint>& records);
    // A line point or split record of a border vertex for a surface point (mirrored with the flag), taken on
    // the vertex itself while the cursor is snapped.
    ZpBridgeLinePoint pointFor(int vertex, const Vec3& position, const Vec3& normal, bool mirrored) const;

    std::vector<int> borderVertices;
    std::vector<char> borderFlags;
    bool snapshotTaken = false;
};
