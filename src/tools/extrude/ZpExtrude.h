// ZpExtrude: the "Extrude" tool. Grows the mesh from its open border: clicks and double clicks select border
// edges, a two-part move gizmo sits on the picked edge, and each drag of the gizmo adds a row of quads that moves
// outward ("moveY") or along the normals ("moveZ"), crawling over, projected onto or free of the reference. The
// new row is selected and carries the gizmo, ready for the next drag.
#pragma once

#include "framework/ZpTool.h"
#include "geometry/ZpGeometry.h"
#include "geometry/ZpVec.h"

#include <functional>
#include <vector>

class ZpManipulator;
class ZpMesh;

// The frame of one selected border edge: E along the edge, S outward in the surface, N the normal.
struct ZpExtrudeEdgeInfo
{
    int edge = -1;
    int face = -1;
    int vertex1 = -1;
    int vertex2 = -1;
    Vec3 centre;
    Vec3 direction;
    Vec3 side;
    Vec3 normal;
};

// One vertex on the selected border: its one or two selected border edges, its frame and its row vertex.
struct ZpExtrudeVertexInfo
{
    int edge1 = -1;
    int edge2 = -1;
    int neighbour1 = -1;
    int neighbour2 = -1;
    int edge1Picked = 0;
    int edge2Picked = 0;
    int vertex = -1;
    int newVertex = -1;
    Vec3 position;
    Vec3 direction;
    Vec3 side;
    Vec3 normal;
    Vec3 offset;
};

class ZpExtrude : public ZpTool
{
public:
    ZpExtrude(const QString& name, const QString& friendlyName, ZpConnection* connection, QObject* parent);
    ~ZpExtrude() override;

    void onBool(const QString& name, bool value) override;
    void onProperty(const QString& name) override;
    void onActivate() override;
    void onDeactivate() override;
    void onDoubleClick(int x, int y) override;
    void onLeftMouseDown(int x, int y) override;
    void onLeftMouseUp(int x, int y) override;
    void onMiddleMouseDown(int x, int y) override;
    void onMiddleMouseUp(int x, int y) override;
    void onRightMouseDown(int x, int y) override;
    void onRightMouseUp(int x, int y) override;
    void onMouseMove(int x, int y, bool left, bool right, bool middle) override;
    void onRender(ZpRenderPass pass) override;
    void reset() override;
    void onUndoRedo(bool undo) override;
    void onStoreUndo() override;

    // Highlighting and selection.
    void highlight(const Vec3& hit);
    // The front-facing border edge nearest to the point on screen, within 20 squared pixels; -1 for none.
    int closestEdge(const Vec3& point);
    // Selects every border edge connected to the edge through shared ends (the edge itself is the caller's).
    void iterateBorder(int edge);

    // Extrude data and row geometry (ZpExtrudeGeometry.cpp).
    // The frame of an edge (E, S, N and its midpoint); false for an index out of range.
    bool getEdgeInfo(int edge, ZpExtrudeEdgeInfo& info) const;
    // The frame of a vertex from its selected border edges; false when it has none.
    bool getVertInfo(int vertex, ZpExtrudeVertexInfo& info) const;
    // The lowest two selected border edges at the vertex (-1 where missing).
    void getConnectedEdges(int vertex, int& edge1, int& edge2) const;
    void initExtrudeData(int edge);
    void updateExtrudeData();
    // Room in the mesh's arrays for a row from the current extrude data (and more), so the drag adds without moving
    // them.
    void reserveRow();
    void createExtrudeGeometry(float length);
    void updateExtrudeGeometry(const Vec3& direction, float length);
    void projectVerts();
    void recalcVertInfo();

    ZpMesh* mesh = nullptr;
    int dragState = 0;
    ZpManipulator* manipulator = nullptr;
    Vec3 previousActionPoint;
    Vec3 actionPoint;
    bool selectionChanged = false;
    bool doubleClicked = false;
    ZpRay previousRay;
    ZpRay ray;
    int highlightedEdge = -1;
    int nextEdge = -1;
    int symHighlightedEdge = -1;
    int pickedEdge = -1;
    bool dataReady = false;
    std::vector<ZpExtrudeEdgeInfo> edgeInfos;
    std::vector<ZpExtrudeVertexInfo> vertexInfos;
    bool geometryCreated = false;
    Vec3 lastDirection;
    int action = 0;

    // Answers the gizmo pick instead of the viewport's pick rendering when set (headless tests have no
    // viewport to render into): the part index under the window point (y down), 0xFFFFFFFF for none.
    std::function<unsigned(int x, int y, int size)> pickOverride;

private:
    ZpMesh* liveMesh() const;
    bool navigating() const;
    bool symmetryOn() const;
    void refresh();
    unsigned pickPart(int x, int y, int size);
    // Sizes the gizmo so that its handles are at least kHandlePixels long on screen at any zoom (never shorter
    // than the scene's 100 thousandths).
    void fitGizmoToView();
    // Hands the ray to the gizmo and returns the selected part's action point for it (unchanged when none acts).
    Vec3 actionPointFor(const ZpRay& viewRay, const Vec3& fallback);
    // The end of a drag that created a row: projection by action, then "Extrude" when asked.
    void finishRow(bool storeStep);
    // The row vertices put on the reference along their normals, without the render rebuild.
    void projectRow();
    // The render data of the row's vertices and faces after a step, the rest of the mesh untouched.
    void refreshRowRender();
    void deselectAllEdges(bool clearMarks, bool* changed);
    void setEdgeSelected(int edge, int value);
    bool edgeSelected(int edge) const;
};
