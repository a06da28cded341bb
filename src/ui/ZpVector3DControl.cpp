// Three-number control and its spin box.
#include "ui/ZpVector3DControl.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

// Keeps three spin boxes and the floats x, y and z in step. A change in a box runs
// slotValueChanged, which rereads the three boxes and emits one vector; setValue goes the other
// way, with the control's own signal held back. Limits, step and decimals are passed straight to
// the boxes.
ZpDoubleSpinBox::ZpDoubleSpinBox(QWidget* parent) : QDoubleSpinBox(parent)
{
    lineEdit()->setProperty("ignoredByInterfaceHandler", true);
    // Typing 12.5 gives one valueChanged on Enter or loss of focus, not one per keystroke.
    setKeyboardTracking(false);
}

ZpVector3DControl::ZpVector3DControl(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    const char* texts[3] = {"x:", "y:", "z:"};
    QLabel** labels[3] = {&xLabel, &yLabel, &zLabel};
    ZpDoubleSpinBox** boxes[3] = {&xBox, &yBox, &zBox};
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(QString::fromLatin1(texts[i]), this);
        label->setMinimumWidth(10);
        label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
        auto* box = new ZpDoubleSpinBox(this);
        box->setMinimumWidth(20);
        box->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
        box->setProperty("ignoredByInterfaceHandler", true);
        auto* form = new QFormLayout();
        form->setContentsMargins(0, 0, 0, 0);
        form->setSpacing(1);
        form->addRow(label, box);
        row->addLayout(form);
        connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &ZpVector3DControl::slotValueChanged);
        *labels[i] = label;
        *boxes[i] = box;
    }
}

void ZpVector3DControl::setValue(float vx, float vy, float vz)
{
    // This silences the control, not its boxes, so slotValueChanged still runs inside this method.
    const bool wasBlocked = blockSignals(true);
    x = vx;
    y = vy;
    z = vz;
    // The boxes take the arguments, not the members: going from (0, 0, 0) to (1, 2, 3), the change
    // of xBox makes the slot set the members to (1, 0, 0).
    xBox->setValue(double(vx));
    yBox->setValue(double(vy));
    zBox->setValue(double(vz));
    blockSignals(wasBlocked);
}

void ZpVector3DControl::setLimits(float min, float max)
{
    // A box holding 5 is pulled to 2 by a range of 0 to 2, and that change is announced.
    for (ZpDoubleSpinBox* box : {xBox, yBox, zBox})
        box->setRange(double(min), double(max));
}

void ZpVector3DControl::setStep(float step)
{
    for (ZpDoubleSpinBox* box : {xBox, yBox, zBox})
        box->setSingleStep(double(step));
}

void ZpVector3DControl::setDecimals(int decimals)
{
    for (ZpDoubleSpinBox* box : {xBox, yBox, zBox})
        box->setDecimals(decimals);
}

void ZpVector3DControl::slotValueChanged(double d)
{
    Q_UNUSED(d);
    x = float(xBox->value());
    y = float(yBox->value());
    z = float(zBox->value());
    emit signalValueChanged(QVector3D(x, y, z));
}
