// ZpFalloffControl: the falloff curve control of the forms ("ZpFalloffControl"): a cubic Bezier curve in the
// unit square from (0, 1) to (1, 0) whose two inner control points are the parameters. It is drawn as a
// symmetric bump (full weight in the middle, none at both sides) with the two handles, which the user
// drags. Setting the points from code emits nothing; only the release that ends a drag announces them
// (signalChanged).
#pragma once

#include "common/geometry/ZpVec.h"
#include "framework/ZpFalloffControlParams.h"

#include <QColor>
#include <QPoint>
#include <QSize>
#include <QWidget>

class QLabel;

class ZpFalloffControl : public QWidget
{
    Q_OBJECT
public:
    enum class ActivePoint
    {
        None,
        First,
        Second
    };

    explicit ZpFalloffControl(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    void setP1(float x, float y);
    void setP1(const QPoint& p);
    void setP2(float x, float y);
    void setP2(const QPoint& p);
    void setParams(const ZpFalloffControlParams& params);
    void setParams(float p1x, float p1y, float p2x, float p2y);
    void getParams(float& p1x, float& p1y, float& p2x, float& p2y) const;
    void getParams(ZpFalloffControlParams& params) const;
    ZpFalloffControlParams params() const;

    // The curve point at parameter t goes into `current` (the old one into `previous`); returns its y.
    float eval(float t);
    void bezier(float t);
    // The curve's weight at parameter t: 1 at t = 0, 0 at t = 1; the x coordinates play no part.
    static float eval(const ZpFalloffControlParams& params, float t);
    // Not the toolkit's virtual size hint: the control sizes from its layout and minimum size.
    QSize sizeHint() const;

    const Vec2 p0 = Vec2(0.0f, 1.0f);
    const Vec2 p3 = Vec2(1.0f, 0.0f);
    Vec2 p1 = Vec2(0.5f, 1.0f);
    Vec2 p2 = Vec2(0.5f, 0.0f);
    Vec2 current = Vec2(0.0f, 1.0f);
    Vec2 previous = Vec2(0.0f, 1.0f);

    // From the last paint: curve area, samples and handle positions (curve coordinates).
    int drawWidth = 0;
    int drawHeight = 0;
    int steps = 0;
    QPoint handle1;
    QPoint handle2;

    bool pressed = false;
    ActivePoint activePoint = ActivePoint::None;
    QPoint mouse;
    QPoint dragStart;
    ZpFalloffControlParams dragStartParams;

    QColor fillColor;
    QColor handleColor;
    QColor lineColor;
    QColor activeColor = QColor(255, 183, 89);
    QColor baseColor;

signals:
    void signalChanged(ZpFalloffControlParams paramsValues);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QLabel* caption = nullptr;
    void storeMouse(const QMouseEvent* event);
};
