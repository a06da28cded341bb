// ZpVector3DControl: three number fields x, y, z ("ZpVec3Control" in forms), and ZpDoubleSpinBox, the
// number field it uses. Setting the value from code emits nothing; a committed edit of any field
// announces all three numbers (signalValueChanged). The fields' own line edits are marked
// "ignoredByInterfaceHandler" so that form bindings see the control as one.
#pragma once

#include <QDoubleSpinBox>
#include <QVector3D>
#include <QWidget>

class QLabel;

class ZpDoubleSpinBox : public QDoubleSpinBox
{
    Q_OBJECT
public:
    explicit ZpDoubleSpinBox(QWidget* parent = nullptr);
};

class ZpVector3DControl : public QWidget
{
    Q_OBJECT
public:
    explicit ZpVector3DControl(QWidget* parent = nullptr);

    void setValue(float x, float y, float z);
    QVector3D value() const { return QVector3D(x, y, z); }
    void setLimits(float min, float max);
    void setStep(float step);
    void setDecimals(int decimals);

    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    QLabel* xLabel = nullptr;
    QLabel* yLabel = nullptr;
    QLabel* zLabel = nullptr;
    ZpDoubleSpinBox* xBox = nullptr;
    ZpDoubleSpinBox* yBox = nullptr;
    ZpDoubleSpinBox* zBox = nullptr;

signals:
    void signalValueChanged(QVector3D val);

public slots:
    void slotValueChanged(double d);
};
