// The interface's side of the kernels' progress hooks.
#include "framework/ZpKernelProgress.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"

#include <QDebug>
#include <QPointer>
#include <QString>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

namespace {

// The share reached so far, in hundredths of a percent: a negative fraction is a step added by one of the
// workers, a positive one the share itself.
int addShare(std::atomic<int>& share, float fraction)
{
    if (fraction < 0.f) {
        const int step = int(std::lround(-fraction * 10000.f));
        return share.fetch_add(step) + step;
    }
    const int value = int(std::lround(std::min(fraction, 1.f) * 10000.f));
    share.store(value);
    return value;
}

} // namespace

zp::ZpProgress zpKernelProgress(ZpInterface* interface)
{
    zp::ZpProgress hooks;
    if (!interface)
        return hooks;
    // The share reached so far, in hundredths of a percent, so that worker threads can add to it.
    auto share = std::make_shared<std::atomic<int>>(0);
    QPointer<ZpInterface> ui(interface);
    auto onInterfaceThread = [ui]() { return ui && QThread::currentThread() == ui->thread(); };

    hooks.report = [ui, share, onInterfaceThread](const std::string& text, float fraction) {
        if (!std::isfinite(fraction))
            return;
        const int value = addShare(*share, fraction);
        if (!onInterfaceThread())
            return;
        if (fraction >= 1.f) {
            ui->progress();
            return;
        }
        // 0 and 100 would hide the bar in the middle of the run.
        const int percent = std::clamp((value + 50) / 100, 1, 99);
        ui->progress(QString::fromStdString(text), percent);
    };
    hooks.abortCheck = [ui, onInterfaceThread]() { return onInterfaceThread() && ui->isAbort(); };
    hooks.log = [ui](const std::string& line) {
        zpLog(ui.data()).noquote() << QString::fromStdString(line);
    };
    return hooks;
}

zp::ZpProgress zpKernelStageProgress(ZpInterface* interface, float from, float to)
{
    zp::ZpProgress hooks = zpKernelProgress(interface);
    if (!interface)
        return hooks;
    auto share = std::make_shared<std::atomic<int>>(0);
    QPointer<ZpInterface> ui(interface);
    hooks.report = [ui, share, from, to](const std::string& text, float fraction) {
        if (!std::isfinite(fraction))
            return;
        const int value = addShare(*share, fraction);
        if (!ui || QThread::currentThread() != ui->thread())
            return;
        const float whole = from + (to - from) * std::clamp(float(value) / 10000.f, 0.f, 1.f);
        const int percent = std::clamp(int(std::lround(whole * 100.f)), 1, 99);
        // The bar keeps the run's own text ("Baking Maps...", "Remeshing..."), not the kernel's step names.
        (void)text;
        ui->progress(percent);
    };
    return hooks;
}
