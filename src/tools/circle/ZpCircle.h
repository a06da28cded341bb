// ZpCircle: the "Circle" tool. The user drags a circle on screen (centre to rim, or rim to centre when
// inverted); its evenly spaced division points, optionally with inner rings, are cast onto the reference from
// the current view at every move. The right button changes the radius, the middle button turns the start
// point, Ctrl + wheel the divisions and Shift + wheel the rings. Creating adds the points hit as vertices
// joined into rings, radial edges and a centre fan (mirrored with symmetry on), one undo step.
#pragma once

#include "framework/ZpTool.h"
#include "geometry/ZpVec.h"

#include <vector>

class ZpMesh;

// One division point of a ring.
struct ZpCirclePoint
{
    // Window position, y up.
    Vec2 window;
    Vec3 position;
    Vec3 normal;
    Vec3 symPosition;
    Vec3 symNormal;
    bool hit = false;
    int vertex = -1;
    int symVertex = -1;
};

class ZpCircle : public ZpTool
{
public:
    static constexpr int kMinDivisions = 3;
    static constexpr int kMaxDivisions = 64;
    static constexpr int kMinGeoSteps = 1;
    static constexpr int kMaxGeoSteps = 32;

    ZpCircle(const QString& name, const QString& friendlyName, ZpConnection* connection, QObject* parent);

    void onButton(const QString& name) override;
    void onBool(const QString& name, bool value) override;
    void onInt(const QString& name, int value) override;
    void onProperty(const QString& name) override { Q_UNUSED(name); }
    void onActivate() override;
    void onDeactivate() override {}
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

    void init();
    // Re-casts every ring and the centre from the current view.
    void updateDivisions();
    // numDivisions points at radius r around the centre (r 0: `radius`), clockwise from the margin's
    // direction, each cast onto the visible references.
    void generateDivisionPoints(std::vector<ZpCirclePoint>& points, float r);
    // The margin moves along its direction from the centre to the point's distance.
    void recalcRadius(const Vec2& point);
    // The margin turns toward the point at the same radius.
    void recalcMargin(const Vec2& point);
    void calcRadius();
    // Adds the vertices and edges; true when any vertex was made. Otherwise `notMadeReason` says why; when
    // some points missed the reference `missedPoints` counts them (their ring is open there).
    bool createGometry();
    QString notMadeReason;
    int missedPoints = 0;
    int castPoints = 0;
    void renderDivisions(int pass);
    void clearDivisions();
    void enableRingCount();

    Vec2 getCenter() const { return invert ? dragPoint : pressPoint; }
    Vec2 getMargin() const { return invert ? pressPoint : dragPoint; }
    void setCenter(const Vec2& p) { (invert ? dragPoint : pressPoint) = p; }
    void setMargin(const Vec2& p) { (invert ? pressPoint : dragPoint) = p; }

    ZpMesh* mesh = nullptr;
    int dragState = 0;
    Vec2 pressPoint;
    Vec2 dragPoint;
    int leftDragPhase = 0;
    bool centerHit = false;
    Vec3 centerPosition;
    Vec3 centerNormal;
    Vec3 symCenterPosition;
    Vec3 symCenterNormal;
    int centerVertex = -1;
    int symCenterVertex = -1;
    bool invert = false;
    bool placed = false;
    int numDivisions = 12;
    int geoSteps = 2;
    bool enableGeo = true;
    float radius = 0.f;
    std::vector<std::vector<ZpCirclePoint>> rings;

private:
    ZpMesh* liveMesh() const;
    bool symmetryOn() const;
    bool navigating() const;
    void refresh();
    // The event's window point with y up.
    Vec2 windowPoint(int x, int y) const;
    // Casts the view ray through a window point (y up); true on a hit.
    bool castWindowPoint(const Vec2& window, Vec3& position, Vec3& normal);
};
