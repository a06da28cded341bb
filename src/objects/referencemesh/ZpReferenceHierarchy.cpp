// The reference mesh's hierarchy built on a thread of its own (see ZpReferenceHierarchy.h).
#include "objects/referencemesh/ZpReferenceHierarchy.h"

#include "app/ZpInterface.h"
#include "framework/ZpLog.h"
#include "objects/referencemesh/ZpBVH.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <utility>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct ZpReferenceHierarchy::Build
{
    std::thread worker;
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    std::atomic<ZpBVH*> result{nullptr};
    std::atomic<bool> reported{false};
    std::atomic<bool> stop{false};
    double seconds = 0.0;
    ZpInterface* interface = nullptr;
    // What started it, to start it again after a suspension.
    Maker make;
    QPointer<QObject> context;

    void waitForEnd()
    {
        std::unique_lock<std::mutex> lock(mutex);
        ended.wait(lock, [this]() { return finished; });
    }

    // False when the build is still running after `limit`.
    bool waitForEnd(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return ended.wait_for(lock, limit, [this]() { return finished; });
    }

    void stopAndJoin()
    {
        stop.store(true);
        join();
    }

    bool hasEnded()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return finished;
    }

    // The step's line, once, on the GUI thread; a stopped build was not wanted and says nothing.
    void report()
    {
        if (reported.exchange(true) || stop.load())
            return;
        if (!result.load()) {
            if (interface)
                interface->memoryError();
            return;
        }
        zpLog(interface) << "Done in" << float(seconds) << "seconds";
    }

    void join()
    {
        if (worker.joinable())
            worker.join();
    }
};

namespace {

bool onGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

struct ZpReferenceHierarchy::Suspended
{
    Maker make;
    ZpInterface* interface = nullptr;
    QPointer<QObject> context;
};

ZpReferenceHierarchy::ZpReferenceHierarchy() = default;

ZpReferenceHierarchy::~ZpReferenceHierarchy()
{
    if (build)
        build->stopAndJoin();
}

ZpReferenceHierarchy& ZpReferenceHierarchy::operator=(ZpBVH* value)
{
    if (build) {
        build->stopAndJoin();
        build.reset();
    }
    suspended.reset();
    tree = value;
    return *this;
}

void ZpReferenceHierarchy::buildInBackground(Maker make, ZpInterface* interface, QObject* context)
{
    *this = nullptr;
    build = start(std::move(make), interface, context);
}

std::shared_ptr<ZpReferenceHierarchy::Build> ZpReferenceHierarchy::start(Maker make, ZpInterface* interface,
                                                                          QObject* context)
{
    auto job = std::make_shared<Build>();
    job->interface = interface;
    job->make = std::move(make);
    job->context = context;
    QPointer<QObject> receiver(context);
    Build* raw = job.get();
    // The job outlives the worker (it is joined before the job goes); the queued report may come after the
    // hierarchy was replaced, and then has nothing to say.
    const std::weak_ptr<Build> weak = job;
    job->worker = std::thread([raw, weak, interface, receiver]() {
        const auto start = std::chrono::steady_clock::now();
        ZpBVH* made = nullptr;
        try {
            made = raw->make(raw->stop);
        } catch (const std::bad_alloc&) {
            made = nullptr;
        }
        if (made)
            made->setInterface(interface);
        {
            std::lock_guard<std::mutex> lock(raw->mutex);
            // Whole milliseconds, as the step timer of the other lines gives them.
            raw->seconds = double(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count())
                           / 1000.0;
            raw->result.store(made);
            raw->finished = true;
        }
        raw->ended.notify_all();
        if (receiver)
            QMetaObject::invokeMethod(
                receiver.data(),
                [weak]() {
                    if (const std::shared_ptr<Build> ended = weak.lock())
                        ended->report();
                },
                Qt::QueuedConnection);
    });
    return job;
}

bool ZpReferenceHierarchy::isBuilding() const
{
    return build && !build->hasEnded();
}

void ZpReferenceHierarchy::wait() const
{
    if (build)
        build->waitForEnd();
}

void ZpReferenceHierarchy::stop() const
{
    if (build)
        build->stopAndJoin();
}

void ZpReferenceHierarchy::suspend()
{
    if (!build || build->hasEnded() || !build->make)
        return;
    build->stopAndJoin();
    // A build that ended just before the stop keeps its hierarchy; one that was cut short starts again.
    if (build->result.load())
        return;
    auto recipe = std::make_shared<Suspended>();
    recipe->make = build->make;
    recipe->interface = build->interface;
    recipe->context = build->context;
    build.reset();
    suspended = std::move(recipe);
}

void ZpReferenceHierarchy::resume()
{
    if (!suspended)
        return;
    const std::shared_ptr<Suspended> recipe = std::move(suspended);
    suspended.reset();
    build = start(recipe->make, recipe->interface, recipe->context.data());
}

void ZpReferenceHierarchy::swap(ZpReferenceHierarchy& other)
{
    build.swap(other.build);
    std::swap(tree, other.tree);
    suspended.swap(other.suspended);
}

ZpBVH* ZpReferenceHierarchy::waitAndReport(bool showBusy) const
{
    const bool busy = showBusy && !build->hasEnded() && qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // A job whose bar shows reads Escape (and lets the window repaint) while it waits; Escape hands the job
    // no hierarchy and stays set for the job to see. The build goes on for the next job.
    ZpInterface* ui = showBusy ? build->interface : nullptr;
    bool escaped = false;
    if (ui && ui->progressValue > 0) {
        while (!build->waitForEnd(std::chrono::milliseconds(20))) {
            if (ui->isAbort()) {
                ui->setAbort();
                escaped = true;
                break;
            }
        }
    } else {
        build->waitForEnd();
    }
    if (busy)
        QGuiApplication::restoreOverrideCursor();
    if (escaped)
        return nullptr;
    if (showBusy)
        build->report();
    return build->result.load();
}

ZpBVH* ZpReferenceHierarchy::get() const
{
    if (!build)
        return tree;
    return waitAndReport(onGuiThread());
}
