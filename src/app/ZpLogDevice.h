// ZpLogDevice: the device behind every log statement. A statement is one QDebug on the device:
//     QDebug(interface->logDevice) << "Loaded mesh" << name << "from file" << path;
// Each write is appended to "zephran_log.txt" in the working directory (the data folder), followed by a
// line feed while autoEOL is on, and sent to the log view. Safe to write from worker threads.
#pragma once

#include "framework/ZpLog.h"

#include <QDebug>
#include <QIODevice>
#include <QMutex>
#include <QStringList>

class ZpLogWidget;
class ZpInterface;

class ZpLogDevice : public QIODevice
{
    Q_OBJECT
public:
    ZpLogDevice(ZpLogWidget* logWidget, QObject* parent);
    ~ZpLogDevice() override;

    ZpLogWidget* logWidget = nullptr;
    bool autoEOL = true;
    // While set, statements that begin with "Warning:" or "Error:" are also appended here (a load
    // gathering the reasons it may have to show; see ZpInterface::beginLoadReport).
    QStringList* problemLines = nullptr;

    bool isSequential() const override { return true; }
    bool open(OpenMode mode) override;
    void close() override;

signals:
    void signalAddLogWidgetText(QString text);

protected:
    qint64 readData(char* data, qint64 maxLength) override;
    qint64 writeData(const char* data, qint64 length) override;

private:
    QMutex mutex;
};
