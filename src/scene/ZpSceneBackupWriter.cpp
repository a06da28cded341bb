#include "scene/ZpSceneBackupWriter.h"

#include "app/ZpLogDevice.h"
#include "app/ZpUtils.h"
#include "framework/ZpAtomicFile.h"

#include <QByteArray>

#include <tinyxml2.h>

ZpSceneBackupJob::ZpSceneBackupJob() : document(new tinyxml2::XMLDocument(true, tinyxml2::PRESERVE_WHITESPACE)) {}

ZpSceneBackupJob::~ZpSceneBackupJob() = default;

namespace {

// The document's printer, which writes the children left to the deferred writes as it reaches their elements:
// the same text as printing them from the document, without building tens of thousands of elements first.
class ZpSceneDocumentPrinter : public tinyxml2::XMLPrinter
{
public:
    explicit ZpSceneDocumentPrinter(const ZpSceneDeferredWrites* later) : tinyxml2::XMLPrinter(nullptr, false), later(later)
    {
    }
    bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* attribute) override
    {
        const bool enter = tinyxml2::XMLPrinter::VisitEnter(element, attribute);
        if (later) {
            const auto found = later->children.find(&element);
            if (found != later->children.end())
                found->second(*this);
        }
        return enter;
    }
    // The base's VisitEnter for the document itself stays in view.
    using tinyxml2::XMLPrinter::VisitEnter;

private:
    const ZpSceneDeferredWrites* later;
};

} // namespace

bool zpWriteSceneDocument(const tinyxml2::XMLDocument& document, const ZpSceneDeferredWrites* later, const QString& path,
                          QString* error, bool* opened)
{
    ZpSceneDocumentPrinter printer(later);
    document.Print(&printer);
    // The new content replaces the file only once all of it is on disk.
    ZpAtomicFile file(path);
    const bool open = file.open();
    if (opened)
        *opened = open;
    if (!open) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const size_t size = size_t(printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0);
    if (file.write(printer.CStr(), size) && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

ZpSceneBackupWriter::~ZpSceneBackupWriter()
{
    {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [this] { return pending.empty() && !busy; });
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

std::unique_ptr<ZpSceneBackupJob> ZpSceneBackupWriter::takeWaiting(const QString& path)
{
    for (auto it = pending.begin(); it != pending.end(); ++it)
        if ((*it)->path == path) {
            std::unique_ptr<ZpSceneBackupJob> taken = std::move(*it);
            pending.erase(it);
            return taken;
        }
    return nullptr;
}

void ZpSceneBackupWriter::writeNow(std::unique_ptr<ZpSceneBackupJob> job)
{
    // A job for the same file waiting on the thread holds an older state: this one is written in its place,
    // after everything before it, so that the file ends with the latest state.
    std::unique_ptr<ZpSceneBackupJob> replaced;
    {
        std::unique_lock<std::mutex> lock(mutex);
        replaced = takeWaiting(job->path);
        done.wait(lock, [this] { return pending.empty() && !busy; });
        busy = true;
    }
    replaced.reset();
    writeAndRelease(std::move(job));
}

void ZpSceneBackupWriter::writeLater(std::unique_ptr<ZpSceneBackupJob> job)
{
    std::unique_ptr<ZpSceneBackupJob> replaced;
    {
        std::lock_guard<std::mutex> lock(mutex);
        replaced = takeWaiting(job->path);
        pending.push_back(std::move(job));
        if (!thread.joinable())
            thread = std::thread([this] { run(); });
    }
    wake.notify_all();
    // The replaced job's copies are let go here, outside the lock.
}

void ZpSceneBackupWriter::finish()
{
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [this] { return pending.empty() && !busy; });
}

size_t ZpSceneBackupWriter::written() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return count;
}

void ZpSceneBackupWriter::run()
{
    for (;;) {
        std::unique_ptr<ZpSceneBackupJob> job;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this] { return stopping || (!pending.empty() && !busy); });
            if (pending.empty())
                return;
            job = std::move(pending.front());
            pending.pop_front();
            busy = true;
        }
        writeAndRelease(std::move(job));
    }
}

void ZpSceneBackupWriter::writeAndRelease(std::unique_ptr<ZpSceneBackupJob> job)
{
    execute(*job);
    job.reset();
    {
        std::lock_guard<std::mutex> lock(mutex);
        busy = false;
        ++count;
    }
    done.notify_all();
}

void ZpSceneBackupWriter::execute(ZpSceneBackupJob& job)
{
    // The backup's own failure is not reported (an older backup stays whole), only the recovery file's.
    zpWriteSceneDocument(*job.document, &job.later, job.path);
    if (!zpWriteFileAtomically(QStringLiteral("recovery.dat"), job.path.toUtf8() + '\n'))
        zpLog(job.interface) << "Warning:" << "Failed to open recovery file for writing!";
}
