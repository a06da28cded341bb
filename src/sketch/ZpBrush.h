// ZpBrush: the circular screen brush of the brushing tools. It projects its two pixel circles (full strength
// inside, fading to nothing at the outer one) onto the reference under the cursor, weighs world points by
// where they fall, and draws itself and a strength gauge as window overlays. It keeps the start values of
// the tools' right-drag resizing and middle-drag strength changes.
#pragma once

#include "scene/ZpGeometryTypes.h"
#include "scene/ZpGlFunctions.h"
#include "scene/ZpRayTraceIntersectInfo.h"

#include "geometry/ZpGeometry.h"

#include <QObject>
#include <QPoint>
#include <QVector>

class QOpenGLContext;
class ZpConnection;
class ZpInterface;
class ZpPreferences;
class ZpScene;
class ZpSketchSceneQueries;

class ZpBrush : public QObject, public ZpGlFunctions
{
    Q_OBJECT
public:
    ZpBrush(ZpConnection* connection, QObject* parent);
    // The same with other scene answers than the connection's scene (a headless stand-in).
    ZpBrush(ZpConnection* connection, ZpSketchSceneQueries* queries, QObject* parent);
    ~ZpBrush() override;

    ZpConnection* connection = nullptr;
    ZpSketchSceneQueries* scene = nullptr;
    ZpInterface* interface = nullptr;
    ZpPreferences* preferences = nullptr;
    // Window pixels, y counted from the top.
    QPoint screenPos{0, 0};
    QPoint lastScreenPos{0, 0};
    int screenRadius = 0;
    // Width of the fading ring beyond the inner circle.
    int screenFalloff = 0;
    // Where the running resize or strength drag began; (-1, -1) before any.
    QPoint startPos{-1, -1};
    int startStrength = 0;
    int startScreenRadius = 0;
    int startScreenFalloff = 0;
    ZpRayTraceIntersectInfo hitInfo;
    Vec3 pos;
    Vec3 lastPos;
    // World distances from pos to the inner and to the outer circle, in the plane facing the viewer.
    float radius = 0.f;
    float falloffRadius = 0.f;
    ZpRay centerRay;
    ZpRay radiusRay;
    ZpRay falloffRay;
    bool valid = false;
    bool pressed = false;
    // Unit circle and upper half circle, compiled at the first draw; 0 until then.
    unsigned circleList = 0;
    unsigned halfCircleList = 0;

    void setScreenPos(int x, int y);
    void setScreenRadius(int radius, int falloff);
    void setStartScreenRadius();
    void setStartScreenRadius(int radius, int falloff);
    void setStartStrength(int strength) { startStrength = strength; }
    void setStartPos(int x, int y) { startPos = QPoint(x, y); }
    void setStartPos() { startPos = screenPos; }
    int getScreenOffsetX(int x) const;
    int getScreenOffsetY(int y) const;
    int getScreenOffset(int x, int y) const;
    bool brushMoved() const;
    // Finds the centre on the visible references and the world radii at its depth.
    void calc();
    bool isValid() const { return valid; }
    Vec3 getPos() const { return pos; }
    Vec3 getLastPos() const { return lastPos; }
    float getRadius() const { return radius; }
    float getFalloffRadius() const { return falloffRadius; }
    ZpRay getViewRay() const { return centerRay; }
    // The centre is `center` when given (a mirrored one), else pos.
    bool inRadius(const Vec3& p, Vec3* center = nullptr) const;
    bool inFalloff(const Vec3& p, float& weight, Vec3* center = nullptr) const;
    float value(const Vec3& p, Vec3* center = nullptr) const;
    void press(bool value) { pressed = value; }
    bool isPressed() const { return pressed; }

    // Window-pixel overlays (the caller sets the projection with y up, the colour and the line width).
    void drawBrush();
    // The outline as the tools show it: thin, unlit and unshaded, red while the brush lies on the surface,
    // faint grey otherwise.
    void drawOutline(ZpScene* scene);
    void drawStrength(float strength, bool rest);
    void drawCircle(float x, float y, float r);
    void drawHalfCircle(float x, float y, float r);
    void drawArch(float x, float y, float r, int from, int to, int step);
    // The angles drawArch visits (lo, lo + step, ... below hi, then hi), and the gauge's split angle.
    static QVector<int> archAngles(int from, int to, int step);
    static int strengthSplit(float strength);

private:
    bool ensureLists();
    QOpenGLContext* listContext = nullptr;
    bool glFailed = false;
};
