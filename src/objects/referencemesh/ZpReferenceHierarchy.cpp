// The reference mesh's hierarchy built on a thread of its own (see ZpReferenceHierarchy.h).
#include "objects/referencemesh/ZpReferenceHierarchy.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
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
    double seconds = 0.0;
    ZpInterface* interface = nullptr;

    void waitForEnd()
    {
        std::unique_lock<std::mutex> lock(mutex);
        ended.wait(lock, [this]() { return finished; });
    }

    bool hasEnded()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return finished;
    }

    // The step's line, once, on the GUI thread.
    void report()
    {
        if (reported.exchange(true))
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

ZpReferenceHierarchy::ZpReferenceHierarchy() = default;

ZpReferenceHierarchy::~ZpReferenceHierarchy()
{
    if (build)
        build->join();
}

ZpReferenceHierarchy& ZpReferenceHierarchy::operator=(ZpBVH* value)
{
    if (build) {
        build->join();
        build.reset();
    }
    tree = value;
    return *this;
}

void ZpReferenceHierarchy::buildInBackground(std::function<ZpBVH*()> make, ZpInterface* interface, QObject* context)
{
    *this = nullptr;
    auto job = std::make_shared<Build>();
    job->interface = interface;
    QPointer<QObject> receiver(context);
    Build* raw = job.get();
    // The job outlives the worker (it is joined before the job goes); the queued report may come after the
    // hierarchy was replaced, and then has nothing to say.
    const std::weak_ptr<Build> weak = job;
    job->worker = std::thread([raw, weak, make = std::move(make), interface, receiver]() {
        const auto start = std::chrono::steady_clock::now();
        ZpBVH* made = nullptr;
        try {
            made = make();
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
    build = std::move(job);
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

void ZpReferenceHierarchy::swap(ZpReferenceHierarchy& other)
{
    build.swap(other.build);
    std::swap(tree, other.tree);
}

ZpBVH* ZpReferenceHierarchy::waitAndReport(bool showBusy) const
{
    const bool busy = showBusy && !build->hasEnded() && qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    build->waitForEnd();
    if (busy)
        QGuiApplication::restoreOverrideCursor();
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
