// Test support for the handler framework: a main window built in a temporary data folder (so that undo
// steps reach a real undo stack and log lines reach the log file), forms made from .ui text, and a
// handler that records the order of its typed calls.
#pragma once

#include "framework/ZpInterfaceHandler.h"
#include "support/ZpWindowFixture.h"

#include <QStringList>

// Wraps widget XML in a form: formXml("<widget class=\"QSpinBox\" name=\"a\"/>"). The program's own
// controls are declared, so their class names can be used.
QByteArray formXml(const QByteArray& widgets);
// Loads form XML through the program's form loader; the caller owns the form.
QWidget* loadForm(const QByteArray& xml);

class ZpFrameworkTest : public ZpWindowTest
{
protected:
    void SetUp() override;
};

// Records every typed call it receives as "onInt name 5", in call order.
class RecordingHandler : public ZpInterfaceHandler
{
public:
    RecordingHandler(const QString& name, ZpConnection* connection) : ZpInterfaceHandler(name, connection, nullptr) {}

    QStringList calls;

    void onButton(const QString& n) override { calls << "onButton " + n; }
    void onString(const QString& n, const QString& v) override { calls << "onString " + n + " " + v; }
    void onBool(const QString& n, bool v) override { calls << "onBool " + n + (v ? " true" : " false"); }
    void onInt(const QString& n, int v) override { calls << "onInt " + n + " " + QString::number(v); }
    void onFloat(const QString& n, float v) override { calls << "onFloat " + n + " " + QString::number(double(v), 'g', 9); }
    void onColor(const QString& n, const QColor& v) override { calls << "onColor " + n + " " + v.name(); }
    void onFalloff(const QString& n, const ZpFalloffControlParams& v) override
    {
        calls << "onFalloff " + n + " " + QString::number(double(v.p1x));
    }
    void onVector3D(const QString& n, const QVector3D& v) override
    {
        calls << QString("onVector3D %1 %2 %3 %4").arg(n).arg(double(v.x())).arg(double(v.y())).arg(double(v.z()));
    }
    void onProperty(const QString& n) override { calls << "onProperty " + n; }
    void onButtonBroadCast(const QString& n) override { calls << "onButtonBroadCast " + n; }
    void onBoolBroadCast(const QString& n, bool v) override { calls << "onBoolBroadCast " + n + (v ? " true" : " false"); }
    void onIntBroadCast(const QString& n, int v) override { calls << "onIntBroadCast " + n + " " + QString::number(v); }
    void onPropertyBroadCast(const QString& n) override { calls << "onPropertyBroadCast " + n; }
};
