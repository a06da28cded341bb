// The idle trim: one single-shot timer restarted by every history change.
#include "app/ZpIdleTrim.h"

#include "kernel/ZpBlockPool.h"
#include "kernel/ZpPages.h"

#include <utility>

void zpGiveBackMemory()
{
    ZpBlockPool::giveBack();
    zp::pages::trimHeap();
}

ZpIdleTrim::ZpIdleTrim(QObject* parent, int idleMs, std::function<void()> trimCall)
    : QObject(parent), trim(std::move(trimCall))
{
    timer.setSingleShot(true);
    timer.setInterval(idleMs);
    // Minutes need no precision: the coarse timer lets the system group its wake-ups.
    timer.setTimerType(idleMs >= 1000 ? Qt::VeryCoarseTimer : Qt::CoarseTimer);
    connect(&timer, &QTimer::timeout, this, &ZpIdleTrim::slotIdle);
}

void ZpIdleTrim::slotActivity()
{
    timer.start();
}

void ZpIdleTrim::slotIdle()
{
    // Nothing changed since the last trim until the next activity: one trim per pause.
    ++trimCount;
    if (trim)
        trim();
}
