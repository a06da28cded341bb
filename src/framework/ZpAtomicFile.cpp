// Whole-file replacement for the user's files (see ZpAtomicFile.h).
#include "framework/ZpAtomicFile.h"

#include <QByteArray>
#include <QSaveFile>

#include <algorithm>

ZpAtomicFile::ZpAtomicFile(const QString& path) : file(new QSaveFile(path))
{
}

ZpAtomicFile::~ZpAtomicFile()
{
    cancel();
}

bool ZpAtomicFile::open()
{
    failed = false;
    // Unbuffered: a buffered write that the disk took only in part would be flushed by commit(), which
    // then replaces the file with the truncated copy as if it were whole.
    if (file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return true;
    failed = true;
    error = file->errorString();
    return false;
}

bool ZpAtomicFile::write(const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    // One huge array goes in pieces, well within what a single write call takes.
    while (!failed && size > 0) {
        const size_t piece = std::min<size_t>(size, size_t(1) << 30);
        failed = !file->isOpen() || file->write(p, qint64(piece)) != qint64(piece);
        if (failed)
            error = file->errorString();
        p += piece;
        size -= piece;
    }
    return !failed;
}

bool ZpAtomicFile::write(const QByteArray& bytes)
{
    return write(bytes.constData(), size_t(bytes.size()));
}

bool ZpAtomicFile::commit()
{
    if (failed || !file->isOpen()) {
        cancel();
        return false;
    }
    failed = !file->commit();
    if (failed)
        error = file->errorString();
    return !failed;
}

void ZpAtomicFile::cancel()
{
    if (file->isOpen()) {
        file->cancelWriting();
        file->commit();
    }
}

QString ZpAtomicFile::errorString() const
{
    return error.isEmpty() ? file->errorString() : error;
}
