// ZpPatch: the "Patch" tool. The user draws patch lines with division counts on the reference; the tool's own
// sketch welds their ends into sketch vertices, finds closed polygons and fills them with quad patches that
// later become faces of the target mesh. Lines can also be laid along open borders of the mesh (geometry
// lines) or drawn straight. Every sketch change is one undo step holding two whole copies of the sketch
// (ZpPatchToolUndoCommand). The sketch lives in memory only: scenes do not save it.
#pragma once

#include "framework/ZpTool.h"
#include "framework/ZpUndoCommand.h"
#include "geometry/ZpVec.h"

#include <QColor>
#include <QVector>

#include <cstdint>
#include <vector>

class QCursor;
class ZpBrush;
class ZpMesh;
class ZpSketch;
class ZpSketchLine;
struct ZpSketchLinePoint;

class ZpPatch : public ZpTool
{
public:
    ZpPatch(const QString& name, const QString& caption, ZpConnection* connection, QObject* parent);
    ~ZpPatch() override;

    void onButton(const QString& name) override;
    void onBool(const QString& name, bool value) override;
    void onInt(const QString& name, int value) override;
    void onProperty(const QString& name) override;
    void onActivate() override;
    void onDeactivate() override;
    void onControlDown() override;
    void onControlUp() override;
    void onDeletePressed() override;
    void onEscapePressed() override;
    void onEnterPressed() override;
    void onLeftMouseDown(int x, int y) override;
    void onLeftMouseUp(int x, int y) override;
    void onMiddleMouseDown(int x, int y) override;
    void onMiddleMouseUp(int x, int y) override;
    void onRightMouseDown(int x, int y) override;
    // The right button selects; it never switches tools here.
    void onRightMouseUp(int x, int y) override { Q_UNUSED(x); Q_UNUSED(y); }
    void onMouseMove(int x, int y, bool left, bool right, bool middle) override;
    void onMouseWheel(int delta, bool left, bool right, bool middle) override;
    void onRender(ZpRenderPass pass) override;
    void reset() override;

    void init();
    void onPolygonSelectionChanged();
    void createUndoSnapshot();
    // Hands a step holding the snapshot and the present sketch to the undo stack.
    void storeUndo(const QString& text);
    uint64_t getActiveLineId() const;
    void updateParamPoints(ZpSketchLine* line);
    void updateControlsOnLineSelect() {}
    bool mirrorLine(ZpSketchLine* line)
    {
        Q_UNUSED(line);
        return false;
    }
    // Keeps the loft line up to date after a selection or a new line.
    void loftStuff();
    // Joins the loft line and the line with the id by connecting lines; false when nothing was built.
    bool createLoft(uint64_t lineId);
    // One connecting line of a loft from a to b with n divisions; null when a and b are too close.
    ZpSketchLine* addLoftLine(const Vec3& a, const Vec3& aNormal, const Vec3& b, const Vec3& bNormal, int divisions);
    // Puts a count into "patch_loftNumDivisions"; -1 takes it from the selected or hovered line.
    void loftSetNumDivisions(int count);

    // --- symmetry projections: true when the line was moved onto the reference after the snap ------------
    bool projectLineOnSymmetryPlane(ZpSketchLine* line);
    bool projectLineEndsOnSymmetryPlane(ZpSketchLine* line);
    bool projectLineEndOnSymmetryPlane(ZpSketchLine* line);

    // --- mouse editing ------------------------------------------------------------------------------------
    void brushStuff(int x, int y, bool left = false, bool right = false, bool middle = false);
    // Smooths the line (the selected one when null) under the brush; false without a line.
    bool brushSmoothLine(ZpSketchLine* line, float value);
    // Welds line `lineIndex`, entered at its point `pointIndex`, onto the end of the selected line.
    bool fuse(int lineIndex, int pointIndex);
    // The border vertex of the mesh nearest to the cursor hit within `radius`, into the highlight members.
    void calcMeshHighlight(float radius);

    // Raises division counts so that every enabled polygon has an even total, with the fewest added.
    void optimize();

    // --- mesh geometry ------------------------------------------------------------------------------------
    // Turns the valid, enabled patches into mesh vertices and edges; false only without a target mesh.
    bool createGeometry();
    // True when the last createGeometry added vertices to the mesh.
    bool geometryAdded = false;
    // Why the sketch as it stands gives the mesh nothing, in words for the artist.
    QString nothingToCreateReason() const;

    // --- division counts --------------------------------------------------------------------------------
    void setSelectionNumDivisions(int count, bool hovered);
    void increaseSelectionNumDivisions(bool twoSteps);
    void decreaseSelectionNumDivisions(bool twoSteps);
    void updateSelectedNumDivisionsControl();

    // --- geometry and straight lines ----------------------------------------------------------------------
    bool addGeometryLine(ZpSketchLine* line, int first, int second);
    bool addGeometryLineFromEdges(ZpSketchLine* line);
    bool addGeometryLine(ZpSketchLine* line);
    bool addStraightLine(bool fromEdges);
    void projectLineOnReference(ZpSketchLine* line);
    // Shortest chain of usable edges from `first` to `second` (each edge costs 1); of equal chains every
    // step goes to the lowest-index neighbour one step nearer to `second`. Fewer than two vertices: none.
    std::vector<int> borderPath(int first, int second, const std::vector<char>& usable) const;

    float computePointSpacing() const;

    ZpMesh* mesh = nullptr;
    ZpSketch* sketch = nullptr;
    ZpBrush* brush = nullptr;
    int editMode = 0;
    bool quiet = true;
    Vec3 hitPosition;
    Vec3 hitNormal;
    Vec3 lastPointPosition;
    bool alwaysShow = false;
    bool allowGeometryLines = false;
    bool screenProject = false;
    bool projectLines = false;
    int defaultNumDivisions = 4;
    int strokeStartVertex = -1;
    int strokeEndVertex = -1;
    int lineMode = 0;
    Vec2 straightStartScreen;
    Vec2 straightEndScreen;
    Vec2 straightCursorScreen;
    Vec3 straightStart;
    Vec3 straightEnd;
    Vec3 straightStartNormal;
    Vec3 straightEndNormal;
    int straightState = 0;
    int straightStartLine = -1;
    int straightStartPoint = -1;
    int hoverKind = 0;
    int hoverIndex = -1;
    int hoverPoint = -1;
    ZpSketchLine* activeLine = nullptr;
    bool drawing = false;
    bool deletingPoints = false;
    bool shiftStroke = false;
    bool hoverPointValid = false;
    bool shiftHoverValid = false;
    int shiftHoverLine = -1;
    int shiftHoverPoint = -1;
    int hoverPointLine = -1;
    int hoverPointIndex = -1;
    int strokeStartLine = -1;
    int strokeStartPoint = -1;
    bool snappedToPoint = false;
    bool weldMode = false;
    bool intersectMode = false;
    int crossLine = -1;
    bool crossFound = false;
    Vec3 crossPoint;
    Vec3 crossNearestOnSelected;
    Vec3 crossNearestOnOther;
    Vec3 crossSegmentSelected;
    Vec3 crossSegmentSelectedEnd;
    Vec3 crossSegmentOther;
    Vec3 crossSegmentOtherEnd;
    // Indices of the first point of the crossing segment on the selected line and on `crossLine`.
    int crossSelectedIndex = 0;
    int crossOtherIndex = 0;
    int meshHighlightVertex = -1;
    int deletedPointCount = 0;
    // Points of the stroke's line that keep their place when the stroke is smoothed.
    QVector<unsigned> fixedPointIndices;
    Vec2 cursorScreen;
    bool meshHighlightValid = false;
    Vec3 meshHighlightPosition;
    Vec3 meshHighlightNormal;
    float cursorDistance = 0.f;
    float pointSpacing = 0.1f;
    float smoothing = 0.f;
    float brushSmoothing = 0.f;
    int brushRadius = 50;
    bool brushShown = false;
    QCursor* drawCursor = nullptr;
    QCursor* weldCursor = nullptr;
    QCursor* intersectCursor = nullptr;
    QColor guideLinesColor;
    QColor selectedGuideLinesColor;
    QColor loftGuideLinesColor;
    QColor guidePointsColor;
    QColor selectedGuidePointsColor;
    QColor guideSelectedPointsColor;
    float guidesPointSize = 0.f;
    float guidesSelectedPointSize = 0.f;
    float guidesSelectedEndsPointSize = 0.f;
    float guidesLineWidth = 0.f;
    float guidesSelectedLineWidth = 0.f;
    float highlightPointSize = 0.f;
    float highlightLineWidth = 0.f;
    bool loft = false;
    bool loftAuto = false;
    bool loftConstrain = true;
    bool loftAllowGeometryLines = true;
    bool loftAutoFromFirst = true;
    int loftNumDivisions = 2;
    uint64_t snapshotLoftLineId = 0;
    uint64_t loftLineId = 0;
    float loftFirstDivisionLength = -1.f;
    // Window positions of the sketch vertices and polygon centres at the last world-space drawing; the
    // debug labels of the screen-space pass use them.
    QVector<Vec3> vertexScreen;
    QVector<Vec3> polygonScreen;

private:
    bool navigating() const;
    void hoverMove(const Vec3& hit);
    void strokeMove(int x, int y, const Vec3& hit, const Vec3& normal);
    void straightMove(int x, int y, const Vec3& hit, const Vec3& normal);
    void weldMove(const Vec3& hit, const Vec3& normal);
    void intersectMove(const Vec3& hit, const Vec3& normal);
    void updateShiftHover(const Vec3& hit);
    void regenerateDivisions();
    void splitPolygonsAfterLine();
    void smoothStroke();
    void finishLeftRelease();
    void freeHandRelease(int x, int y);
    void straightRelease(int x, int y);
    void createGeometryCommand();
    void clearHover();
    // Snaps the point onto the symmetry plane, then onto the nearest reference; false when no reference
    // point was found (the snap stays).
    bool projectPointOnSymmetryPlane(ZpSketchLinePoint& point);
    bool finishSymmetryProjection(ZpSketchLine* line, float spacing);
    void runSymmetryProjection(bool (ZpPatch::*projection)(ZpSketchLine*), const QString& undoText);
    // The mesh border vertex nearest to the position within the radius, or -1.
    int nearestBorderVertex(const Vec3& position, float radius) const;
    void refresh();
    void backToDrawing();
    int selectedPolygonIndex() const;
    bool validLine(int index) const;
    // Steps a line's divisions by delta within 1..30; false when the count stays.
    bool stepLineDivisions(ZpSketchLine* line, int delta, const char* logText, const QString& undoText);
    void stepPolygonPattern(int polygonIndex, bool next);
    void stepDefaultDivisions(int delta);
    void stepSelection(int delta, bool next, const QString& undoText);
    void setLineDivisions(ZpSketchLine* line, int count, const char* logText, const QString& undoText);
};

class ZpPatchToolUndoCommand : public ZpToolUndoCommand
{
public:
    ZpPatchToolUndoCommand(const QString& text, ZpTool* tool, ZpSketch* sketch);
    ~ZpPatchToolUndoCommand() override;

    void undo() override;
    void redo() override;

    ZpSketch* sketch = nullptr;
    ZpObject* targetObject = nullptr;
    ZpTool* targetTool = nullptr;
    ZpSketch* before = nullptr;
    ZpSketch* after = nullptr;
    uint64_t loftLineIdBefore = 0;
    uint64_t loftLineIdAfter = 0;

private:
    void restore(ZpSketch* source, uint64_t loftId);
};
