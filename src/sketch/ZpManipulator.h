// ZpManipulator: a move gizmo, a frame (three axes and an origin) carrying handles the user hovers, picks and
// drags. Each handle turns the mouse ray into an action point on itself (on its axis, or on a plane) and
// two action points into a translation, which the caller applies to the gizmo and to its own geometry.
#pragma once

#include "scene/ZpGeometryTypes.h"
#include "scene/ZpGlFunctions.h"

#include <QList>
#include <QObject>
#include <QString>

class QOpenGLContext;
class ZpConnection;
class ZpInterface;
class ZpPreferences;
class ZpScene;

enum ZpManipulatorWidgetType
{
    ZpManipulatorWidgetMove = 0,
    ZpManipulatorWidgetPlanarMove = 1,
    ZpManipulatorWidgetScreenMove = 2,
};

class ZpManipulatorWidget : public QObject, public ZpGlFunctions
{
    Q_OBJECT
public:
    ZpManipulatorWidget(ZpConnection* connection, const QString& name, ZpManipulatorWidgetType type,
                        QObject* parent);

    ZpConnection* connection = nullptr;
    ZpScene* scene = nullptr;
    ZpInterface* interface = nullptr;
    ZpPreferences* preferences = nullptr;
    ZpManipulatorWidgetType type = ZpManipulatorWidgetMove;
    int selected = 0;
    int hovered = 0;
    // Anchor and axis (or plane normal) in frame coordinates.
    float pos[3] = {0.f, 0.f, 0.f};
    float dir[3] = {1.f, 0.f, 0.f};
    float lineWidth = 1.f;
    QString name;
    int visible = 1;
    // The gizmo's shared values, given by addWidget; null before.
    float* frame = nullptr;
    float* scale = nullptr;
    float* rayOrigin = nullptr;
    float* rayDir = nullptr;
    float* handleScale = nullptr;
    float normalColor[3] = {1.f, 1.f, 1.f};
    float selectedColor[3] = {1.f, 1.f, 0.f};
    float hoveredColor[3] = {1.f, 1.f, 1.f};

    virtual void render() {}
    virtual void pickRender() {}
    // The translation by to − from, column-major.
    virtual void calcTransform(float* from, float* to, float* matrix);

    void setPos(float x, float y, float z);
    void setDir(float x, float y, float z);
    QString getName() const { return name; }
    Vec3 getPos() const;
    Vec3 getXAxis() const;
    Vec3 getYAxis() const;
    Vec3 getZAxis() const;
    // The action point for the ray; false (outputs untouched) when the ray runs parallel to the part's plane.
    bool calcActionPos(float* rayDirection, float* rayStart, float* matrix, float& x, float& y, float& z,
                       Vec3 cursorHit);
    void billboard(float x, float y, float z);

protected:
    // The colour by the hover-over-selection rule; false (nothing to draw) when the part is hidden or GL
    // cannot be used.
    bool beginDraw(bool coloured);
};

class ZpMoveManipulatorWidget : public ZpManipulatorWidget
{
    Q_OBJECT
public:
    ZpMoveManipulatorWidget(ZpConnection* connection, const QString& name, QObject* parent);
    void render() override { draw(true); }
    void pickRender() override { draw(false); }

private:
    void draw(bool coloured);
};

class ZpPlanarMoveManipulatorWidget : public ZpManipulatorWidget
{
    Q_OBJECT
public:
    ZpPlanarMoveManipulatorWidget(ZpConnection* connection, const QString& name, QObject* parent);
    float uAxis[3] = {1.f, 0.f, 0.f};
    float vAxis[3] = {0.f, 0.f, 1.f};
    void render() override { draw(true); }
    void pickRender() override { draw(false); }

private:
    void draw(bool coloured);
};

class ZpScreenMoveManipulatorWidget : public ZpManipulatorWidget
{
    Q_OBJECT
public:
    ZpScreenMoveManipulatorWidget(ZpConnection* connection, const QString& name, QObject* parent);
    void render() override { draw(true); }
    void pickRender() override { draw(false); }

private:
    void draw(bool coloured);
};

class ZpWarpMoveManipulatorWidget : public ZpManipulatorWidget
{
    Q_OBJECT
public:
    ZpWarpMoveManipulatorWidget(ZpConnection* connection, const QString& name, QObject* parent);
    ~ZpWarpMoveManipulatorWidget() override;
    // A filled unit disc in the x-y plane, compiled at the first draw.
    unsigned discList = 0;
    void render() override { draw(true); }
    void pickRender() override { draw(false); }

private:
    void draw(bool coloured);
    QOpenGLContext* listContext = nullptr;
};

class ZpManipulator : public QObject, public ZpGlFunctions
{
    Q_OBJECT
public:
    ZpManipulator(ZpConnection* connection, QObject* parent);
    ~ZpManipulator() override;

    ZpConnection* connection = nullptr;
    ZpScene* scene = nullptr;
    ZpInterface* interface = nullptr;
    ZpPreferences* preferences = nullptr;
    // Column-major: x axis, y axis, z axis (w = 0) and the origin (w = 1).
    float frame[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float scale = 1.f;
    // Owned; a part's index is its pick name.
    QList<ZpManipulatorWidget*> widgets;
    float rayOrigin[3] = {0.f, 0.f, 0.f};
    float rayDir[3] = {0.f, 0.f, 0.f};
    float handleScale = 1.f;

    void addWidget(ZpManipulatorWidget* widget);
    void setPos(float x, float y, float z);
    void setXAxis(float x, float y, float z);
    void setYAxis(float x, float y, float z);
    void setZAxis(float x, float y, float z);
    void getPos(float& x, float& y, float& z) const;
    void getXAxis(float& x, float& y, float& z) const;
    void getYAxis(float& x, float& y, float& z) const;
    void getZAxis(float& x, float& y, float& z) const;
    void setTransform(const float* m);
    void setOrientation(const float* xAxis, const float* yAxis, const float* zAxis, const float* pos,
                        float* matrix = nullptr);
    // frame = m × frame.
    void applyTransform(const float* m);
    void vertTransform(float x, float y, float z, float& ox, float& oy, float& oz, int unused,
                       const float* matrix = nullptr) const;
    // -1 clears; an index outside the list only clears.
    void hover(int i);
    void select(int i);
    bool isSelected() const;
    int getSelected() const;
    void setLineWidth(float width);
    void render(float unused = 0.f);
    void pickRender(float unused = 0.f);
    // False, outputs untouched, when no selected part produced a point.
    bool calcActionPos(float& x, float& y, float& z, const Vec3& cursorHit);
    void calcTransform(float* from, float* to, float* matrix);
    void show(const QString& name, int visible);
    int isVisible(const QString& name) const;
    void select(const QString& name);
    int getIndex(const QString& name) const;
    ZpManipulatorWidget* widget(const QString& name) const;
    ZpManipulatorWidget* widget(int i) const;
    void showAll(int visible);
};
