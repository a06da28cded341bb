// ZpFalloffControl: the falloff curve control of the forms ("ZpFalloffControl"): a caption and the two
// inner control points of a cubic falloff curve. Setting the points from code emits nothing; an edit by
// the user announces them (signalChanged). This plain version shows the caption and the curve; dragging
// the points is added by the dock views' work.
#pragma once

#include "app/ZpFalloffControlParams.h"

#include <QWidget>

class QLabel;

class ZpFalloffControl : public QWidget
{
    Q_OBJECT
public:
    explicit ZpFalloffControl(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    void setParams(const ZpFalloffControlParams& params);
    void setParams(float p1x, float p1y, float p2x, float p2y);
    ZpFalloffControlParams params() const { return current; }
    // The curve's weight at parameter t (1 at t = 0, 0 at t = 1).
    static float eval(const ZpFalloffControlParams& params, float t);

signals:
    void signalChanged(ZpFalloffControlParams paramsValues);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* caption = nullptr;
    ZpFalloffControlParams current;
};
