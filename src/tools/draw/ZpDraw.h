// ZpDraw: the "Draw" tool. The user draws lines on the reference into the tool's own sketch (the shared line
// editor with the draw profile), types each line as a line, a loft or a sweep, previews and applies: lofts
// become quad grids across the lines they cross, crossing lines chains through their crossings, lone lines
// rows of vertices, sweeps rings walked around the reference; new vertices weld to each other and to the mesh.
// Files: ZpDraw.cpp (settings, buttons, keys), ZpDrawEval.cpp (the evaluation), ZpDrawSweeps.cpp (sweeps),
// ZpDrawRender.cpp (overlay).
#pragma once

#include "framework/ZpTool.h"
#include "geometry/ZpVec.h"
#include "tools/referenceguides/ZpGuideLineEditor.h"

#include <QColor>

#include <vector>

class ZpMesh;
class ZpSketchLine;
class ZpSketchLineOld;
class ZpSketchOld;

// Line types, stored in each sketch line's "type" property.
enum ZpDrawCreateType
{
    ZpDrawLine = 0,
    ZpDrawLoft = 1,
    ZpDrawSweep = 2,
};

// One walk of a sweep: a path over the reference in the plane through a sample of the sweep line that is
// perpendicular to the line.
struct ZpSweepWalk
{
    Vec3 position;
    Vec3 normal;
    Vec3 direction;
    Vec3 side;
    bool stopped = false;
    int index = 0;
    int group = 0;
    Vec3 planePoint;
    Vec3 planeNormal;
    std::vector<Vec3> directions;
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    bool valid = true;
};

class ZpDraw : public ZpTool
{
public:
    ZpDraw(const QString& name, const QString& friendlyName, ZpConnection* connection, QObject* parent);
    ~ZpDraw() override;

    void onButton(const QString& name) override;
    void onBool(const QString& name, bool value) override;
    void onInt(const QString& name, int value) override;
    void onProperty(const QString& name) override;
    void onActivate() override;
    void onDeactivate() override;
    void onControlDown() override { editor->onControlDown(); }
    void onControlUp() override { editor->onControlUp(); }
    void onDeletePressed() override;
    void onEscapePressed() override { editor->onEscapePressed(); }
    void onEnterPressed() override { onButton(QStringLiteral("draw_apply")); }
    void onLeftMouseDown(int x, int y) override { editor->onLeftMouseDown(x, y); }
    void onLeftMouseUp(int x, int y) override { editor->onLeftMouseUp(x, y); }
    void onMiddleMouseDown(int x, int y) override { editor->onMiddleMouseDown(x, y); }
    void onMiddleMouseUp(int x, int y) override { editor->onMiddleMouseUp(x, y); }
    void onRightMouseDown(int x, int y) override;
    void onRightMouseUp(int x, int y) override { Q_UNUSED(x); Q_UNUSED(y); }
    void onMouseMove(int x, int y, bool left, bool right, bool middle) override;
    void onRender(ZpRenderPass pass) override;
    void reset() override;

    // Re-reads the colours, sizes and numeric settings; ends a stab and clears the right-button pick.
    void init();

    // --- line types --------------------------------------------------------------------------------------------
    // 0 line, 1 loft, 2 sweep; a line without a type is given 0.
    static int getLineType(ZpSketchLine* line);
    static void setLineType(ZpSketchLine* line, int type);
    // Every line's parameter points with `points` (at least two).
    void regenerateParamPoints();

    // --- evaluation (ZpDrawEval.cpp, ZpDrawSweeps.cpp) -------------------------------------------------------
    // Turns the typed lines into mesh vertices and edges (with `create`) or only fills the work buffers;
    // true when a vertex or an edge was made.
    bool process(bool create);
    void transferSketch();
    void evalLofts(bool create);
    void loft(int previous, int line);
    void evalIntersections(bool create);
    void applyIntersections();
    void evalPoints(bool create);
    void evalSweeps(bool create);
    void mergeResults();
    void stitchResults();
    void clearBuffers();
    // Runs the evaluation without geometry while the preview is on.
    void refreshPreview();
    // `points` as the rows use it: never below two, so no row divides by zero.
    int rowPoints() const { return points < 2 ? 2 : points; }

    // --- sweeps -----------------------------------------------------------------------------------------------
    void genSweepStartPoints();
    void genSweepDirs();
    void sweepWalkPass();
    bool shouldStopSweepWalk(int walk);
    int numSweepWalksAlive() const;
    float sweepStepsAvg(int group, int except) const;
    // Most steps a walk may take: twice the reference's size in steps, at least a thousand.
    int maxWalkSteps() const;

    ZpGuideLineEditor* editor = nullptr;
    ZpMesh* mesh = nullptr;
    int lineType = ZpDrawLine;
    int points = 10;
    int sweepSteps = 10;
    QColor selectedGuideLinesColor;
    QColor guideLinesGradientColor1;
    QColor guideLinesGradientColor2;
    QColor guideLinesLoftColor;
    QColor guideLinesSweepColor;
    QColor guidePointsColor;
    QColor selectedGuidePointsColor;
    QColor guideSelectedPointsColor;
    float pointSize = 4.f;
    float selectedPointSize = 5.f;
    float selectedEndsPointSize = 8.f;
    float lineWidth = 1.f;
    float selectedLineWidth = 2.f;
    float highlightPointSize = 8.f;
    float highlightLineWidth = 2.f;
    bool autoInvert = false;
    bool forceStartEnd = false;

    ZpSketchOld* linesBuffer = nullptr;
    ZpSketchOld* loftBuffer = nullptr;
    ZpSketchOld* intersectionsBuffer = nullptr;
    ZpSketchOld* directionsBuffer = nullptr;
    ZpSketchOld* startsBuffer = nullptr;
    ZpSketchOld* pathsBuffer = nullptr;
    ZpSketchOld* ringsBuffer = nullptr;
    std::vector<ZpSweepWalk> walks;
    int verticesBefore = 0;
    int verticesAfter = 0;
    float intersectThreshold = 0.f;
    float mergeThreshold = 0.f;
    float walkStep = 0.f;
    bool created = false;

private:
    ZpSketchOld* buffers(int i) const;
    // `rowPoints` vertices spread evenly along the polyline, chained by edges; the first one's index.
    int addRow(const ZpSketchLineOld* polyline);
    void sketchStep(const QString& text);
    void renderScene();
};
