// ZpTubes: the "Tubes" tool. Each stroke across an elongated part of the reference cuts it with the stroke's
// view plane (the laser); the section becomes a closed loop (its convex outline, or with "tubes_precise" the
// nearest closed section line). Create turns the loops into rings of mesh vertices joined into a quad tube,
// stitched to border loops of the mesh picked with Ctrl (start, then end) and mirrored with symmetry; with no
// loops it bridges the two picked border loops. One Create is one undo step; the loops themselves are not.
#pragma once

#include "framework/ZpTool.h"
#include "geometry/ZpVec.h"

#include <QColor>

#include <vector>

class ZpLaser;
class ZpMesh;
class ZpSketch;

struct ZpTubesPoint
{
    Vec3 position;
    Vec3 normal;
};

class ZpTubes : public ZpTool
{
public:
    ZpTubes(const QString& name, const QString& friendlyName, ZpConnection* connection, QObject* parent);
    ~ZpTubes() override;

    void onButton(const QString& name) override;
    void onBool(const QString& name, bool value) override;
    void onInt(const QString& name, int value) override;
    void onProperty(const QString& name) override { Q_UNUSED(name); }
    void onActivate() override;
    void onDeactivate() override;
    void onControlDown() override {}
    void onControlUp() override {}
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
    void onMouseWheel(int delta, bool left, bool right, bool middle) override;
    void onPreference(const QString& name) override;
    void onRender(ZpRenderPass pass) override;
    void reset() override;
    void onUndoRedo(bool undo) override;

    // Reads the three settings from the tool's values.
    void init();
    // The border loop nearest to p (by its edges' end vertices) becomes the hovered loop; only while Ctrl is held.
    void calcClosestLoop(const Vec3& p);
    void renderLoops();

    // --- loops from sections -----------------------------------------------------------------------------------
    // Turns the laser's last section into at most one new loop.
    void processLaser();

    // --- geometry ------------------------------------------------------------------------------------------------
    // Rings, their bands and the stitching to the chosen border loops; true when the mesh changed.
    bool createGeometry();
    void updateSymSketch();
    void calcSymLoops();
    bool connectLoops(bool bridge, int startLoop, int endLoop, int s);

    ZpMesh* mesh = nullptr;
    ZpLaser* laser = nullptr;
    ZpSketch* loopSketch = nullptr;
    ZpSketch* mirrorSketch = nullptr;
    QColor guideLinesColor;
    QColor guidePointsColor;
    float guidesLineWidth = 1.f;
    float guidesPointSize = 1.f;
    bool precise = true;
    std::vector<std::vector<int>> borderLoops;
    int hoveredLoop = -1;
    int startLoop = -1;
    int endLoop = -1;
    int symStartLoop = -1;
    int symEndLoop = -1;
    Vec3 sectionCentroid;
    Vec3 cameraAxis;
    Vec3 planeAxis;
    Vec3 thirdAxis;
    std::vector<ZpTubesPoint> sectionPoints;
    std::vector<ZpTubesPoint> hullPoints;
    bool xRay = true;
    int buttonState = 0;
    // Window pixels, y counted from the bottom of the viewport.
    int strokeStart[2] = {0, 0};
    int strokeEnd[2] = {0, 0};
    int dragged = 0;
    int divisions = 8;

private:
    ZpMesh* liveMesh() const;
    bool navigating() const;
    bool symmetryOn() const;
    void refresh();
    void readBorderLoops();
    // Every loop's parameter points again, divisions + 1 of them.
    void regenerateParamPoints(ZpSketch* sketch);
    // The vertex list of a border loop: both ends of each edge in edge order, each once.
    std::vector<int> loopVertices(int loop) const;
    int mirrorPartner(int loop) const;
    // The rings of a sketch's loops with tag s; true when a loop gave vertices.
    bool buildRings(ZpSketch* sketch, int s);
    void hullLoop();
    void preciseLoop();
};
