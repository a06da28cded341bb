// ZpParallelProgressControl: lets a worker thread show progress on the GUI thread; the worker waits
// until the interface has shown the value (blocking queued connection). Called on the GUI thread itself it
// shows the value directly.
#pragma once

#include <QObject>

class ZpInterface;

class ZpParallelProgressControl : public QObject
{
    Q_OBJECT
public:
    ZpParallelProgressControl(ZpInterface* interface, QObject* parent);
    ZpParallelProgressControl();

    void setUI(ZpInterface* interface);
    void updateProgress(const QString& text, int value);

    ZpInterface* interface = nullptr;

signals:
    void signalUpdateProgress(QString text, int value);
};
