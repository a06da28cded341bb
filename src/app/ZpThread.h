// ZpThread: base of cooperating worker threads that take items in turn (item mod workers == parity) and
// report through queued signals. Subclasses implement run().
#pragma once

#include <QThread>

class ZpThread : public QThread
{
    Q_OBJECT
public:
    explicit ZpThread(QObject* parent = nullptr) : QThread(parent) {}

    void setNumThreads(unsigned n) { numThreads = n; }
    void setParity(unsigned p) { parity = p; }
    void setData(void* d) { data = d; }

    bool isMyTurn(unsigned item) const { return numThreads != 0 && item % numThreads == parity; }
    void log(const QString& text) { emit signalLog(text); }
    // Only the worker of parity 0 reports, so that a message appears once.
    void logSafe(const QString& text)
    {
        if (parity == 0)
            emit signalLog(text);
    }
    void progress(const QString& text, unsigned value) { emit signalProgress(text, value); }
    void progressSave(const QString& text, unsigned value)
    {
        if (parity == 0)
            emit signalProgress(text, value);
    }

    unsigned numThreads = 1;
    unsigned parity = 0;
    void* data = nullptr;

signals:
    void signalProgress(QString message, unsigned progressValue);
    void signalLog(QString message);

protected:
    void run() override = 0;
};
