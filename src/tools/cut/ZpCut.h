// ZpCut: the "Cut" tool. The user lays a path of cut points across the retopology mesh, either by clicking vertices
// and edges one after another (line mode; clicks that are not neighbours are bridged across the faces the stroke
// between them crosses) or by dragging over the mesh (free-hand mode; every edge passed over becomes a point), and
// then cuts along it: crossed edges are split, the points are joined in path order, corners cut off a quad are
// completed into quads, and the faces are found again. With symmetry on a mirrored path is built beside the first
// and both are cut in one undo step, "Cut Geometry".
//
// Files: ZpCut.cpp (state, settings, input), ZpCutPath.cpp (edge references, adding points, the bridging search,
// free-hand samples), ZpCutPerform.cpp (the cut and the overlay), ZpCutHighlight.cpp (the highlighting).
#pragma once

#include "framework/ZpTool.h"
#include "geometry/ZpVec.h"

#include <limits>
#include <vector>

class ZpMesh;

// One point of a cut path: a mesh vertex the path runs through, or a mesh edge it crosses.
struct ZpCutPoint
{
    int index = -1;          // the vertex (vertex point) or the crossed edge (edge point)
    int vertex = -1;         // the mesh vertex the point becomes, assigned by the cut
    bool isVertex = false;
    int oppositeVertex = -1; // corner joined by the quad completion of the face up to the next point
    Vec3 position;
    Vec3 normal;
    bool closing = false;    // only on the last point of a closed path, which repeats the first
    int symEdge = -1;        // free-hand: the mirror-side edge highlighted when the point was added

    // Points are the same point when they name the same element.
    bool operator==(const ZpCutPoint& o) const { return index == o.index && isVertex == o.isVertex; }
    bool operator!=(const ZpCutPoint& o) const { return !(*this == o); }
};

// One cursor sample of a free-hand stroke.
struct ZpCutFreeHandLinePoint
{
    Vec3 position;
    Vec3 normal;
    int edge = -1;
    float distance = std::numeric_limits<float>::infinity(); // the edge's squared window distance
};

// Where one mesh edge crosses the stroke plane of the last line-mode click, indexed by edge.
struct ZpCutEdgeRef
{
    bool valid = false;
    Vec3 position;
    Vec3 normal;
    Vec3 viewDirection;
    bool mirrored = false;
};

class ZpCut : public ZpTool
{
public:
    ZpCut(const QString& name, const QString& friendlyName, ZpConnection* connection, QObject* parent);

    void onButton(const QString& name) override;
    void onBool(const QString& name, bool value) override;
    void onProperty(const QString& name) override { Q_UNUSED(name); }
    void onActivate() override;
    void onDeactivate() override;
    void onDeletePressed() override;
    void onEscapePressed() override;
    void onEnterPressed() override;
    void onLeftMouseDown(int x, int y) override;
    void onLeftMouseUp(int x, int y) override;
    void onMiddleMouseDown(int x, int y) override;
    void onMiddleMouseUp(int x, int y) override;
    void onRightMouseDown(int x, int y) override;
    void onRightMouseUp(int x, int y) override;
    void onMouseMove(int x, int y, bool left, bool right, bool middle) override;
    void onPreference(const QString& name) override;
    void onRender(ZpRenderPass pass) override;
    void reset() override;
    // Undo and redo replace the mesh's arrays: a path of their indices means nothing afterwards.
    void onUndoRedo(bool undo) override;

    // Empties both paths, the strokes and the references and re-reads the settings; the mode stays.
    void clear();

    // --- highlighting (ZpCut.cpp) ---------------------------------------------------------------------------------
    void highlightVertexEdge();
    void symHighlightVertexEdge();
    void freehandHighlightVertexEdge();
    // Line mode with the left or middle button held: the last edge point follows the cursor along its edge.
    void updateLastCutPoint(std::vector<ZpCutPoint>& path, const Vec3& hit);

    // --- path building (ZpCutPath.cpp) -----------------------------------------------------------------------------
    // Rebuilds edgeRefs for the stroke plane; the number of valid records.
    int createRefs();
    // True when the path grew. `useRefs` bridges a gap through edgeRefs; `positionGiven` keeps the passed position
    // for an edge point instead of projecting it onto the edge.
    bool addCutPoint(const Vec3& position, const Vec3& normal, int vertex, int edge, std::vector<ZpCutPoint>& path,
                     bool useRefs, bool positionGiven);
    // A chain of crossed edges from startEdge to endEdge, written from endEdge back to startEdge; false (and
    // `edges` empty) when there is none. `edge`, when set, is taken out of the references for good.
    bool getMultiSplitEdgePath(int edge, int startEdge, int endEdge, std::vector<int>& edges,
                               const std::vector<ZpCutPoint>& path);
    // The same search the slow way, as first written: the least hop count taken by a pass over all edges and every
    // face of the mesh tested for each taken edge. The reference the tests and benchmarks compare against.
    bool getMultiSplitEdgePathByScan(int edge, int startEdge, int endEdge, std::vector<int>& edges,
                                     const std::vector<ZpCutPoint>& path);
    // What both searches do first; false when the ends are not edges of the current mesh.
    bool startEdgePath(int edge, int startEdge, int endEdge, std::vector<int>& edges);
    void addFreeHandPoint(const Vec3& position, const Vec3& normal);

    // --- the cut and the overlay (ZpCutPerform.cpp) ---------------------------------------------------------------
    // Cuts the mesh along one path (assigning each point's vertex); true when the mesh changed.
    bool performCut(std::vector<ZpCutPoint>& path);
    void renderCutPoints(const std::vector<ZpCutPoint>& path);
    void renderFreeHandPoints(const std::vector<ZpCutFreeHandLinePoint>& line);

    ZpMesh* mesh = nullptr;
    int dragState = 0;
    int mouseX = 0;
    int mouseY = 0;
    int cutMode = 1; // 1 line mode, 0 free-hand mode
    std::vector<ZpCutPoint> cutPoints;
    std::vector<ZpCutPoint> symCutPoints;
    bool closed = false;
    std::vector<ZpCutEdgeRef> edgeRefs;
    std::vector<ZpCutFreeHandLinePoint> freeHandLine;
    std::vector<ZpCutFreeHandLinePoint> symFreeHandLine;
    int highlightedVertex = -1;
    int highlightedEdge = -1;
    int symHighlightedVertex = -1;
    int symHighlightedEdge = -1;
    Vec3 planePoint;
    Vec3 planeNormal;
    Vec3 symPlanePoint;
    Vec3 symPlaneNormal;
    // Window positions with y counted from the bottom.
    int lastScreenX = 0;
    int lastScreenY = 0;
    int clickScreenX = 0;
    int clickScreenY = 0;
    bool multiSplit = false;
    // The last addCutPoint found no chain of faces to bridge to the point: the click was refused.
    bool bridgeRefused = false;
    bool quads = true;
    bool relax = true;
    bool xRay = false;
    float highlightDistance = std::numeric_limits<float>::infinity();

private:
    // The target mesh while it is still the active tool's target in the scene.
    ZpMesh* liveMesh() const;
    bool symmetryOn() const;
    bool navigating() const;
    // Input is ignored while navigating or while the cursor misses the references.
    bool blind() const;
    void refresh();
    void cut();
    // Builds the stroke plane from the last cut point to the click and the edge references (line-mode press).
    void buildStroke(int x, int y);
    // Free-hand release: the mirrored edge points move onto the exact mirror images of their primary points.
    void alignSymmetricPath();
    // Every stored index that no longer names a record (after the mesh changed elsewhere) is dropped; a path
    // with such an index is discarded whole.
    void dropStaleIndices();
    bool validVertex(int v) const;
    bool validEdge(int e) const;
    // The faces around a path point: its vertex's faces or its edge's faces.
    void facesAround(const ZpCutPoint& point, std::vector<int>& faces) const;
    // Appends a point by the path rules (no repeat, closing on the first point); false when it was not appended.
    bool appendPoint(const ZpCutPoint& point, std::vector<ZpCutPoint>& path, bool dropWhenLast);

    // Scratch of the bridging search, kept between clicks so that a click allocates nothing per edge.
    std::vector<int> hops;
    std::vector<int> predecessor;
    std::vector<int> touched;
    std::vector<int> frontier;
    std::vector<int> nextFrontier;
    std::vector<int> pathEdges;
    std::vector<int> scratchFaces;
};
