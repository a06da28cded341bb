// The crash backup written off the GUI thread: after every mesh edit of a named, unsaved scene the whole scene
// is written again, which at production size (a 100k-quad mesh inline) takes about a second. The GUI thread
// builds the document and captures the mesh arrays as shared chunks (what changed since the last capture);
// a thread of its own fills the record lists, prints the file and names it in "recovery.dat".
#pragma once

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ZpInterface;
namespace tinyxml2 {
class XMLDocument;
}

// Work an object left to the thread that finishes the file (ZpObject::writeToSceneLater).
struct ZpSceneDeferredWrites
{
    // Run in order before the document is printed; they read only their own copies of the scene's data.
    std::vector<std::function<void()>> fills;
    // The records the fills will write: the measure of the work left.
    size_t records = 0;
};

// One backup to write: the document as the GUI thread built it, the fills that complete it and the file.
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

// Prints the document into the file, replacing it only once all of it is written. False, with the reason in
// `error` (when given), when the file could not be opened or written; `opened` (when given) tells which.
bool zpWriteSceneDocument(tinyxml2::XMLDocument& document, const QString& path, QString* error = nullptr,
                          bool* opened = nullptr);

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
