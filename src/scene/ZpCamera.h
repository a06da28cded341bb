// ZpCamera: the viewport's orbit camera. Perspective cameras turn about x and y; orthographic ones look
// along a fixed direction given by three rotations. The camera also draws the reference grid and the
// screen axes. The scene makes seven of them and keeps one active.
#pragma once

#include "framework/ZpObject.h"
#include "scene/ZpGeometryTypes.h"

#include <QMatrix4x4>
#include <QString>

// A scene object like any other: the scene registers its cameras and finds them by id. Cameras are not
// written to scene files.
class ZpCamera : public ZpObject
{
    Q_OBJECT
public:
    ZpCamera(const QString& name, const QString& caption, ZpConnection* connection);
    ~ZpCamera() override;

    QString caption;

    void setRotationX(float degrees);
    void setRotationY(float degrees);
    void addRotationX(float degrees);
    void addRotationY(float degrees);
    float getRotationX() const { return rotationX; }
    float getRotationY() const { return rotationY; }

    void setPanX(float value) { panX = value; }
    void setPanY(float value) { panY = value; }
    // Finer steps the closer the camera is.
    void addPanX(float step);
    void addPanY(float step);
    float getPanX() const { return panX; }
    float getPanY() const { return panY; }

    void setZoom(float value) { zoom = value; }
    // Proportional to the distance; a result strictly inside (-0.01, 0.01) but not 0 is pushed to +-0.01.
    void addZoom(float step);
    float getZoom() const { return zoom; }

    void setAspect(float value) { aspect = value; }
    void setWidth(int value) { width = value; }
    void setHeight(int value) { height = value; }
    float getAspect() const { return aspect; }
    float getFov() const { return fov; }
    bool isOrtho() const { return ortho; }
    const Vec3& getPivot() const { return pivot; }
    void setPivot(const Vec3& point) { pivot = point; }
    const Vec3& getOrthoRotation() const { return orthoRotation; }
    const Vec3& getOrthoDirection() const { return orthoDirection; }
    const Vec3& getOrthoUp() const { return orthoUp; }
    const Vec3& getOrthoRight() const { return orthoRight; }
    bool isGridVisible() const { return gridVisible; }
    void setGridVisible(bool visible) { gridVisible = visible; }

    void setOrtho(bool on);
    void setOrthoRotation(const Vec3& degrees);
    // Orthographic cameras only: the visible width and height in scene units (a perspective camera leaves
    // both untouched).
    void getSize(float& visibleWidth, float& visibleHeight);

    // Pivot at the origin, no pan, and a zoom that holds the object's bounding sphere (after its unit
    // scale) with a margin; without an object, the unit-sized scene.
    void frameAll(ZpObject* object);
    // The zoom frameAll gives for the object, leaving the camera as it is.
    float frameAllZoom(const ZpObject* object) const;
    // Pivot on the point (scene units), no pan; the eye `distance` view units in front of it (1 when not
    // given or not positive).
    void framePos(Vec3 point, float distance = 0.f);

    // --- navigation in window pixels ---------------------------------------------------------------------
    // Moves the view so that what lies at the pivot's depth follows the cursor: dx, dy window pixels (y
    // down) in a view `viewHeight` pixels high, times `speed` (1 follows the cursor exactly).
    void panByPixels(float dx, float dy, int viewHeight, float speed);
    // A wheel step of addZoom that keeps the point under the cursor where it is on the screen: ndcX, ndcY
    // are the cursor's normalised device coordinates (-1..1, y up). `pointDepth` is the view-axis distance
    // from the eye to the point under the cursor, when there is one (0 otherwise): one step never takes
    // the eye more than half the way to it.
    void zoomTowards(float ndcX, float ndcY, float step, float pointDepth);
    // A perspective camera takes the view of an orthographic one: its turns, its pan and a zoom that shows
    // the same height at the central object's depth.
    void matchOrtho(const ZpCamera& orthoCamera);

    // Loads the projection and model-view matrices for the current aspect (the flag has no effect).
    void setup(bool camera = true);
    // The matrices setup loads; an orthographic camera first keeps its zoom at -0.05 or below.
    QMatrix4x4 projectionMatrix();
    QMatrix4x4 modelViewMatrix() const;

    // The grid below the model (perspective, hidden when seen from below) or in the view plane.
    void drawGrid();
    // Three 20-pixel axes 30 pixels from the bottom right corner, turned like the view.
    void drawCoordinateSystem();

    // "showGrid" and "fov" are read again when they change; other names are ignored.
    void onPreference(const QString& preferenceName) override;

private:
    void applyOrthoZoomLimit();
    void rotateOrthoFrame();

    float rotationX = 15.f;
    float rotationY = 65.f;
    float zoom = -5.f;
    float panX = 0.f;
    float panY = 0.f;
    Vec3 pivot;
    float aspect = 1.f;
    float fov = 45.f;
    bool ortho = false;
    int width = 0;
    int height = 0;
    Vec3 orthoDirection = Vec3(0, 0, 1);
    Vec3 orthoUp = Vec3(0, 1, 0);
    Vec3 orthoRight = Vec3(1, 0, 0);
    Vec3 orthoRotation;
    bool gridVisible = true;
};
