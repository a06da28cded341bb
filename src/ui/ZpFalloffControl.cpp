// Falloff curve control: the curve, its painting as a mirrored bump and the dragging of its two handles.
#include "ui/ZpFalloffControl.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

// Keeps a cubic Bezier falloff curve, paints it as a mirrored bump and lets the user drag its two
// inner points. Painting does more than draw: it records the curve area, the sample count and the
// handle positions, and the mouse handlers work from those values. Moving without a button picks
// the handle under the pointer, which needs mouse tracking; a left press freezes the starting
// parameters, further moves shift the picked point from them, and the release emits the result.
// The setters store values and repaint without emitting.
ZpFalloffControl::ZpFalloffControl(QWidget* parent) : QWidget(parent)
{
    setMinimumWidth(150);
    setMinimumHeight(80);
    setMouseTracking(true);
    const QPalette pal = palette();
    baseColor = pal.color(QPalette::Base);
    fillColor = pal.color(QPalette::Highlight);
    handleColor = fillColor.lighter(150);
    lineColor = fillColor.lighter(150);

    caption = new QLabel(QStringLiteral("Falloff Control"), this);
    caption->setMargin(0);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(caption);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
}

void ZpFalloffControl::setText(const QString& text)
{
    caption->setText(text);
}

QString ZpFalloffControl::text() const
{
    return caption->text();
}

// The point is stored in curve units as given; only dragging clamps it to 0 to 1. The repaint also
// refreshes the handle position that hover picking compares against.
void ZpFalloffControl::setP1(float x, float y)
{
    p1 = Vec2(x, y);
    repaint();
}

void ZpFalloffControl::setP1(const QPoint& p)
{
    setP1(float(p.x()), float(p.y()));
}

void ZpFalloffControl::setP2(float x, float y)
{
    p2 = Vec2(x, y);
    repaint();
}

void ZpFalloffControl::setP2(const QPoint& p)
{
    setP2(float(p.x()), float(p.y()));
}

// Both points are stored before the single repaint, so no frame shows one new point with one old.
void ZpFalloffControl::setParams(float p1x, float p1y, float p2x, float p2y)
{
    p1 = Vec2(p1x, p1y);
    p2 = Vec2(p2x, p2y);
    repaint();
}

void ZpFalloffControl::setParams(const ZpFalloffControlParams& params)
{
    setParams(params.p1x, params.p1y, params.p2x, params.p2y);
}

void ZpFalloffControl::getParams(float& p1x, float& p1y, float& p2x, float& p2y) const
{
    p1x = p1.x;
    p1y = p1.y;
    p2x = p2.x;
    p2y = p2.y;
}

void ZpFalloffControl::getParams(ZpFalloffControlParams& params) const
{
    getParams(params.p1x, params.p1y, params.p2x, params.p2y);
}

ZpFalloffControlParams ZpFalloffControl::params() const
{
    ZpFalloffControlParams p;
    getParams(p);
    return p;
}

// Weights the four points with the cubic Bernstein terms, which add up to 1. With the default
// points and t = 0.5 the weights are 0.125, 0.375, 0.375 and 0.125, which gives (0.5, 0.5).
void ZpFalloffControl::bezier(float t)
{
    const float s = 1.0f - t;
    const float b0 = s * s * s;
    const float b1 = 3.0f * t * s * s;
    const float b2 = 3.0f * t * t * s;
    const float b3 = t * t * t;
    // Must come before the new point is stored: paintEvent spans each strip between these two
    // points.
    previous = current;
    current = Vec2(b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x, b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y);
}

// Not a pure query: it moves `current` and `previous` on, unlike the static overload, which
// touches no state.
float ZpFalloffControl::eval(float t)
{
    bezier(t);
    return current.y;
}

// The end points' heights are fixed at 1 and 0, so the first term needs no factor and the fourth
// drops out. With p1y = 1, p2y = 0 and t = 0.25 the result is 0.421875 + 0.421875 = 0.84375.
float ZpFalloffControl::eval(const ZpFalloffControlParams& params, float t)
{
    const float s = 1.0f - t;
    return s * s * s + 3.0f * t * s * s * params.p1y + 3.0f * t * t * s * params.p2y;
}

QSize ZpFalloffControl::sizeHint() const
{
    return QSize(100, 50);
}

void ZpFalloffControl::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // 10 is the 5-pixel inset on both sides; the translate below moves the origin by the same 5,
    // which storeMouse subtracts again.
    drawWidth = width() - 10;
    drawHeight = height() - 10;
    painter.translate(5, 5);
    painter.setPen(Qt::NoPen);
    // Half the width is both the number of samples and the pixel length of one curve unit in x. In
    // a very narrow widget it is 0 or less, and the sampling loop, with its division by n, doesn't
    // run.
    const int n = int(float(drawWidth) * 0.5f);
    const int h = drawHeight;
    steps = n;

    // The curve's x runs from the middle (full weight) out to both sides: one strip per sample and its
    // mirror image about x = n.
    painter.setBrush(QBrush(fillColor, Qt::SolidPattern));
    for (int i = 0; i < n; ++i) {
        bezier(float(i) / float(n));
        // The first sample only sets the starting point: `previous` still holds whatever an
        // earlier paint or eval left behind.
        if (i < 1)
            continue;
        const int cx = int(float(n) * current.x);
        const int px = int(float(n) * previous.x);
        // Widget y grows downwards, so the height is subtracted from the bottom: with h = 70 a
        // curve y of 0.25 gives 70 - 17 = 53.
        const int cy = h - int(float(h) * current.y);
        const int py = h - int(float(h) * previous.y);
        const QPoint right[4] = {QPoint(n + cx, cy), QPoint(n + px, py), QPoint(n + px, h), QPoint(n + cx, h)};
        const QPoint left[4] = {QPoint(n - cx, cy), QPoint(n - px, py), QPoint(n - px, h), QPoint(n - cx, h)};
        painter.drawPolygon(right, 4);
        painter.drawPolygon(left, 4);
    }

    // The handles belong to the right half alone; the mirrored left half has none.
    handle1 = QPoint(n + int(float(n) * p1.x), h - int(float(h) * p1.y));
    handle2 = QPoint(n + int(float(n) * p2.x), h - int(float(h) * p2.y));

    QPen dashed(lineColor, 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(dashed);
    painter.setBrush(Qt::NoBrush);
    // Each dashed line ties a handle to its end of the curve: the peak in the middle, and the foot
    // at the bottom right.
    painter.drawLine(QPoint(n, 0), handle1);
    painter.drawLine(QPoint(drawWidth, h), handle2);

    painter.setPen(Qt::NoPen);
    painter.setBrush(activePoint == ActivePoint::First ? activeColor : handleColor);
    painter.drawEllipse(QRect(handle1 - QPoint(3, 3), handle1 + QPoint(3, 3)));
    painter.setBrush(activePoint == ActivePoint::Second ? activeColor : handleColor);
    painter.drawEllipse(QRect(handle2 - QPoint(3, 3), handle2 + QPoint(3, 3)));
}

void ZpFalloffControl::storeMouse(const QMouseEvent* event)
{
    const QPoint p = event->localPos().toPoint();
    mouse = QPoint(p.x() - 5, p.y() - 5);
}

// The press picks nothing itself: it drags the handle that the last move without a button marked
// as active.
void ZpFalloffControl::mousePressEvent(QMouseEvent* event)
{
    storeMouse(event);
    if (event->button() == Qt::LeftButton) {
        pressed = true;
        dragStart = mouse;
        // Moves are measured from this snapshot, not from the previous move, so rounding and
        // clamping don't build up during a drag.
        dragStartParams = params();
        grabMouse();
    }
    repaint();
}

void ZpFalloffControl::mouseReleaseEvent(QMouseEvent* event)
{
    storeMouse(event);
    if (event->button() == Qt::LeftButton) {
        releaseMouse();
        pressed = false;
        // A click on a handle without any movement is announced too.
        if (activePoint != ActivePoint::None)
            emit signalChanged(params());
    }
    repaint();
}

void ZpFalloffControl::mouseMoveEvent(QMouseEvent* event)
{
    storeMouse(event);
    if (!pressed) {
        // The handles are in curve coordinates, the pointer in the widget's: the 5-pixel inset makes the
        // comparison a reach of 5 pixels in both axes. The second handle wins where both are in reach.
        const QPoint p = event->localPos().toPoint();
        const auto near = [&p](const QPoint& handle) {
            // For a handle at x = 40, drawn at widget x = 45, pointer positions 40 to 50 are
            // accepted.
            return p.x() >= handle.x() && p.x() - 5 < handle.x() + 6 && p.y() >= handle.y() &&
                   p.y() - 5 < handle.y() + 6;
        };
        activePoint = ActivePoint::None;
        if (near(handle1))
            activePoint = ActivePoint::First;
        if (near(handle2))
            activePoint = ActivePoint::Second;
    } else if (activePoint != ActivePoint::None && steps > 0 && drawHeight > 0) {
        // Pixels become curve units: with 70 steps, 35 pixels to the right add 0.5.
        const float dx = float(mouse.x() - dragStart.x()) / float(steps);
        const float dy = float(mouse.y() - dragStart.y()) / float(drawHeight);
        const bool first = activePoint == ActivePoint::First;
        const float startX = first ? dragStartParams.p1x : dragStartParams.p2x;
        const float startY = first ? dragStartParams.p1y : dragStartParams.p2y;
        // dy is subtracted because up is a negative pixel distance: 14 pixels up at a height of 70
        // raises 0.5 to 0.7. The clamp keeps the point in the unit square however far the pointer
        // goes.
        const Vec2 moved(std::clamp(startX + dx, 0.0f, 1.0f), std::clamp(startY - dy, 0.0f, 1.0f));
        (first ? p1 : p2) = moved;
    }
    repaint();
}
