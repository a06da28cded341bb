// Scene files at production size (a 100k-quad mesh inline is a file of tens of megabytes). The mesh records are
// not built into the document: the document holds their list elements empty, and the records are written
// straight into the printed text from a capture of the arrays, which the writing of a scene file asks for as
// the printer reaches each list. The crash backup, asked for after every mesh edit of a named, unsaved scene,
// is finished that way off the GUI thread: the GUI thread builds the document and captures the mesh arrays
// as shared chunks (what changed since the last capture); a thread of its own prints the file and names it in
// "recovery.dat".
#pragma once

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

class ZpInterface;
namespace tinyxml2 {
class XMLDocument;
class XMLElement;
class XMLPrinter;
}

// The children objects leave to the printing of the document (ZpObject::writeToSceneLater).
struct ZpSceneDeferredWrites
{
    // Per element of the document (left without children), what writes its children into the printer
    // (OpenElement, PushAttribute, CloseElement) once the printer has opened it. They read only their own copies
    // of the scene's data, so that the printing may run on another thread.
    std::unordered_map<const tinyxml2::XMLElement*, std::function<void(tinyxml2::XMLPrinter&)>> children;
    // The records they will write: the measure of the work left.
    size_t records = 0;
};

// One backup to write: the document as the GUI thread built it, the children left to its printing and the file.
struct ZpSceneBackupJob
{
    ZpSceneBackupJob();
    ~ZpSceneBackupJob();
    std::unique_ptr<tinyxml2::XMLDocument> document;
    ZpSceneDeferredWrites later;
    QString path;
    // The log the recovery file's warning goes to (it takes lines from any thread); may be null.
    ZpInterface* interface = nullptr;
};

// Prints the document with the children left to `later` (may be null) into the file, replacing it only once
// all of it is written. False, with the reason in `error` (when given), when the file could not be opened or
// written; `opened` (when given) tells which.
bool zpWriteSceneDocument(const tinyxml2::XMLDocument& document, const ZpSceneDeferredWrites* later, const QString& path,
                          QString* error = nullptr, bool* opened = nullptr);

class ZpSceneBackupWriter
{
public:
    ZpSceneBackupWriter() = default;
    // Writes what is pending before it goes: the last edit's backup is not dropped.
    ~ZpSceneBackupWriter();
    ZpSceneBackupWriter(const ZpSceneBackupWriter&) = delete;
    ZpSceneBackupWriter& operator=(const ZpSceneBackupWriter&) = delete;

    // Writes the backup on the calling thread, after every backup handed over earlier.
    void writeNow(std::unique_ptr<ZpSceneBackupJob> job);
    // Hands the backup to the writer's thread and returns. A job for the same file still waiting there is
    // dropped: it held an older state of the scene, which this one makes useless.
    void writeLater(std::unique_ptr<ZpSceneBackupJob> job);
    // Returns once every backup handed over is written.
    void finish();
    // Backups written since the writer was made (on either thread).
    size_t written() const;

private:
    void run();
    static void execute(ZpSceneBackupJob& job);
    // Writes the job that made the writer busy (either thread), lets it go and marks the writer free.
    void writeAndRelease(std::unique_ptr<ZpSceneBackupJob> job);
    // Takes out the waiting job for the file, if any (under the lock).
    std::unique_ptr<ZpSceneBackupJob> takeWaiting(const QString& path);

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    // In the order they were handed over, at most one per file.
    std::deque<std::unique_ptr<ZpSceneBackupJob>> pending;
    bool busy = false;
    bool stopping = false;
    size_t count = 0;
    std::thread thread;
};
