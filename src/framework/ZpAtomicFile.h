// ZpAtomicFile: the one way a file that holds the user's work or state is written. The content goes into
// a temporary file beside it, unbuffered, so that a write the disk takes only in part (a full disk, a
// size limit) is seen at once; only a complete copy replaces the file, and a failed write keeps the old one.
#pragma once

#include <QString>

#include <cstddef>
#include <memory>

class QByteArray;
class QSaveFile;

class ZpAtomicFile
{
public:
    explicit ZpAtomicFile(const QString& path);
    // An uncommitted file is dropped: the previous content stays.
    ~ZpAtomicFile();
    ZpAtomicFile(const ZpAtomicFile&) = delete;
    ZpAtomicFile& operator=(const ZpAtomicFile&) = delete;

    // False when the temporary file cannot be made (a missing folder, no right to write there).
    bool open();
    // Writes all of the block (a huge one in pieces). After a short write this and every later write
    // return false and the commit fails; callers may write on and check once at the end.
    bool write(const void* data, size_t size);
    bool write(const QByteArray& bytes);
    bool ok() const { return !failed; }
    // Replaces the file with what was written; false when a write failed or the replacement did.
    bool commit();
    // Drops what was written; the previous file stays.
    void cancel();
    // Why the open, a write or the commit failed.
    QString errorString() const;

private:
    std::unique_ptr<QSaveFile> file;
    bool failed = false;
    QString error;
};
