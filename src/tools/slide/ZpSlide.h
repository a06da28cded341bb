// ZpSlide: the "Slide" tool. Clicks (with Ctrl and Shift) and double clicks build an edge selection inside the
// tool; the vertices of that selection that can slide become slide points strung into chains along the
// selected edges. Dragging one point moves it along one of the two edges crossing the selection there, and
// its whole chain follows by the same fraction of each point's own crossing edge; the release puts the
// vertices back onto the reference and mirrors them, as one undo step. The topology never changes.
#pragma once

#include "framework/ZpTool.h"
#include "geometry/ZpVec.h"

#include <QColor>

#include <vector>

class ZpMesh;

// One slidable vertex of the selection and the far ends of the two edges it slides along.
struct ZpSlidePoint
{
    Vec3 position;
    Vec3 normal;
    Vec3 slidPosition;
    Vec3 sideA;
    Vec3 sideB;
    Vec3 sideANormal;
    Vec3 sideBNormal;
    int vertex = -1;
    // The vertex that mirrors this one across the symmetry plane (never the vertex itself); -1 for none.
    int symVertex = -1;
    int chain = -1;
};

// Slide points in order along a run of selected edges.
struct ZpSlideChain
{
    std::vector<int> points;
    QColor color;
};

class ZpSlide : public ZpTool
{
public:
    ZpSlide(const QString& name, const QString& friendlyName, ZpConnection* connection, QObject* parent);

    void onButton(const QString& name) override;
    void onBool(const QString& name, bool value) override;
    void onProperty(const QString& name) override;
    void onActivate() override;
    void onDeactivate() override;
    void onDeletePressed() override;
    void onEscapePressed() override;
    void onEnterPressed() override;
    void onDoubleClick(int x, int y) override;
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
    void onUndoRedo(bool undo) override;

    // Forgets the highlight, the points, the chains and the drag; re-reads "slide_xRay".
    void clear();
    // Empties the points and chains and makes them again from the current selection.
    void rebuild();
    // The vertex or edge under the cursor hit, as the pick preference allows; only slide points' vertices count.
    void highlightVertexEdge();
    // The double click's loop selection through the highlighted edge and every selected inner edge.
    void selectLoop();
    // Moves the active point to the nearer of its two sides under the cursor hit, and its chain with it.
    void updateSlide();
    // Puts every point's vertex at its slid position on the reference (and its mirror), as "Slide Edges".
    void dropSlide();

    // Points and chains (ZpSlidePoints.cpp).
    void createPoints();
    void createChains();
    void calcChainsDirections();
    // Whether vertex v can slide with the current selection; deselects the two edges of a turn through a face.
    bool canSlide(int v);

    ZpMesh* mesh = nullptr;
    int dragState = 0;
    int mouseX = 0;
    int mouseY = 0;
    int highlightedVertex = -1;
    int highlightedEdge = -1;
    int activePoint = -1;
    bool xRay = false;
    std::vector<ZpSlidePoint> slidePoints;
    std::vector<ZpSlideChain> chains;

private:
    ZpMesh* liveMesh() const;
    bool navigating() const;
    bool symmetryOn() const;
    void refresh();
    // Every edge's selection flag, to tell afterwards whether a gesture changed any.
    void recordSelection();
    bool selectionDiffers() const;
    // The point whose vertex is v (through the vertex's mark), -1 for none.
    int pointOfVertex(int v) const;
    void renderPoints();

    std::vector<char> recordedSelection;
};
