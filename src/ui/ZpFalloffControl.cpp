// Falloff curve control: caption, stored points and a read-only drawing of the weight curve.
#include "ui/ZpFalloffControl.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

ZpFalloffControl::ZpFalloffControl(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(150, 80);
    caption = new QLabel(QStringLiteral("Falloff Control"), this);
    caption->setMargin(0);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(caption);
    row->addStretch(1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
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

void ZpFalloffControl::setParams(const ZpFalloffControlParams& params)
{
    current = params;
    repaint();
}

void ZpFalloffControl::setParams(float p1x, float p1y, float p2x, float p2y)
{
    ZpFalloffControlParams p;
    p.p1x = p1x;
    p.p1y = p1y;
    p.p2x = p2x;
    p.p2y = p2y;
    setParams(p);
}

float ZpFalloffControl::eval(const ZpFalloffControlParams& params, float t)
{
    const float s = 1.0f - t;
    return s * s * s + 3.0f * t * s * s * params.p1y + 3.0f * t * t * s * params.p2y;
}

void ZpFalloffControl::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    const int w = width() - 10;
    const int h = height() - 10;
    if (w <= 0 || h <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(5, 5);
    // The weight as a symmetric bump: full weight in the middle, none at both sides.
    const int steps = qMax(2, w / 2);
    QPainterPath path;
    path.moveTo(0, h);
    for (int i = -steps; i <= steps; ++i) {
        const float t = float(qAbs(i)) / float(steps);
        path.lineTo(double(w) * 0.5 * (1.0 + double(i) / steps), double(h) * (1.0 - eval(current, t)));
    }
    path.lineTo(w, h);
    path.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Highlight));
    painter.drawPath(path);
}
