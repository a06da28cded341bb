// ZpSimpleCreate: the "Create" tool. Each left click puts a vertex on the reference under the cursor and joins
// it to the chain's last vertex (or connects to the highlighted vertex, or splits the highlighted edge); the
// mesh finds the triangles and quads the new edges close. With symmetry on every step is repeated on the
// mirror side. The middle button drags the chain's end, the right button ends the chain and hands over to the
// edit tool. While no button is held the tool highlights what a click would act on and draws it (pass 5).
#pragma once

#include "framework/ZpTool.h"
#include "geometry/ZpVec.h"
#include "objects/mesh/selection/ZpMeshScreenIndex.h"
#include "tools/simplecreate/ZpWindowPositions.h"

#include <cstdint>
#include <vector>

class ZpMesh;

class ZpSimpleCreate : public ZpTool
{
public:
    // What the current left or middle press did.
    enum Action
    {
        ActionNone = 0,
        ActionJoinedAlready = 1,
        ActionMoveVertex = 2,
        ActionCreateVertex = 3,
        ActionConnectVertices = 4,
        ActionSplitEdge = 5,
    };

    ZpSimpleCreate(const QString& name, const QString& friendlyName, ZpConnection* connection, QObject* parent);

    void onBool(const QString& name, bool value) override;
    void onProperty(const QString& name) override { Q_UNUSED(name); }
    void onActivate() override;
    void onDeactivate() override;
    void onEnterPressed() override;
    void onLeftMouseDown(int x, int y) override;
    void onLeftMouseUp(int x, int y) override;
    void onMiddleMouseDown(int x, int y) override;
    void onMiddleMouseUp(int x, int y) override;
    void onRightMouseDown(int x, int y) override;
    void onRightMouseUp(int x, int y) override;
    void onMouseMove(int x, int y, bool left, bool right, bool middle) override;
    void onRender(ZpRenderPass pass) override;
    void reset() override;

    void forceFaces(int unused);
    void symForceFaces(int unused);
    // The searches behind the highlighting (see the .cpp).
    void highlightVertex(const Vec3& point, int exclude);
    void highlightVertexEdge(int x, int y);
    void symHighlightVertexEdge(const Vec3& point, int exclude);
    void highlightForceVertices();
    void calcIntersectedSplitEdgePos();
    // Whether the cursor's hit lies farther from the chain's end than a stroke over one surface reaches: more
    // than kStrokeSlopeReach times the on-screen distance (at least two pixels) at the end's depth. Such a hit
    // is on a surface behind a silhouette (the collar behind the chin); false without a chain end or a hit.
    bool hitBeyondStroke();
    // A surface turned up to 75 degrees from the view (1 / cos 75 = 3.9) is still reached from the chain's end.
    static constexpr float kStrokeSlopeReach = 4.0f;
    // Linear pass in index order (lowest index wins ties); squared distances.
    int findClosestVertex(const Vec3& point, float& squaredDistance, int exclude) const;
    int findClosestVertex(const Vec3& point, float& squaredDistance, float maxSquaredDistance, int exclude) const;

    ZpMesh* mesh = nullptr;
    int dragState = 0;
    int mouseX = 0;
    int mouseY = 0;
    int action = ActionNone;
    bool makeFaces = false;
    bool autoSelect = true;
    bool intersectedSplitEdge = false;
    // The hover's hit lies behind a silhouette (hitBeyondStroke): drawn as a warning, and a click there makes
    // nothing.
    bool hitBehind = false;
    int activeVertex = -1;
    int symActiveVertex = -1;
    int forceVertex = -1;
    int symForceVertex = -1;
    int highlightedVertex = -1;
    int highlightedEdge = -1;
    int symHighlightedVertex = -1;
    int symHighlightedEdge = -1;
    bool moved = false;
    bool edgeSplit = false;
    bool symEdgeSplit = false;
    Vec3 splitPosition;
    Vec3 symSplitPosition;
    // The hover's picks go through a grid of the stored window positions, which are projected again only
    // where records were written or the view moved, and the force vertex through a compact copy of the
    // positions; off, the mesh's own passes over every record (the same answers: the tests' reference).
    bool useSpatialIndex = true;

private:
    // The vertex positions as a compact array, following the records written since it was last brought up to
    // date (a pass over it reads a tenth of what a pass over the records does).
    const std::vector<Vec3>& currentPositions();
    // The target mesh while it is still in the scene (the tool's target is cleared when it goes).
    ZpMesh* liveMesh() const;
    bool symmetryOn() const;
    bool navigating() const;
    // The edge joining the mirror partners of the edge's two ends (itself for an edge across the plane); -1
    // when either end has no partner or they are not joined.
    int mirrorEdge(int edge) const;
    bool validVertex(int v) const;
    bool validEdge(int e) const;
    // Every stored index that no longer names a record (after an undo, a delete) becomes -1.
    void dropStaleIndices();
    // One vertex on the plane from a mirrored pair that lies within the zero-snap distance.
    void mergeOnPlane();
    void refresh();

    ZpWindowPositions windowPositions;
    ZpMeshScreenIndex screenIndex;
    std::vector<Vec3> positions;
    const ZpMesh* positionsMesh = nullptr;
    uint64_t positionsStamp = 0;
    // Hovers in a row that picked by the linear passes while the mesh kept its record counts and layout.
    const ZpMesh* linearMesh = nullptr;
    uint64_t linearLayout[6] = {0, 0, 0, 0, 0, 0};
    int linearHovers = 0;
};
