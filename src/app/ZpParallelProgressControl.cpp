// Progress relay from worker threads to the interface.
#include "app/ZpParallelProgressControl.h"

#include "app/ZpInterface.h"

#include <QDebug>
#include <QThread>

ZpParallelProgressControl::ZpParallelProgressControl(ZpInterface* ui, QObject* parent) : QObject(parent)
{
    setUI(ui);
}

ZpParallelProgressControl::ZpParallelProgressControl() : QObject(nullptr)
{
}

void ZpParallelProgressControl::setUI(ZpInterface* ui)
{
    interface = ui;
    if (ui)
        connect(this, &ZpParallelProgressControl::signalUpdateProgress, ui, &ZpInterface::slotProgress,
                Qt::BlockingQueuedConnection);
}

void ZpParallelProgressControl::updateProgress(const QString& text, int value)
{
    qDebug() << "UPDATE PROGRESS" << text << value;
    // A blocking queued call from the interface's own thread would wait for itself forever.
    if (interface && QThread::currentThread() == interface->thread()) {
        interface->slotProgress(text, value);
        return;
    }
    emit signalUpdateProgress(text, value);
}
