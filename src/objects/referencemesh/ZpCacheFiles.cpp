// Parse-cache files of the reference readers and the point cloud (see ZpCacheFiles.h).
#include "objects/referencemesh/ZpCacheFiles.h"

#include "framework/ZpLog.h"
#include "framework/ZpTempFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// Builds cache file paths and creates, opens and closes those files as C streams. A safe base name
// and a suffix joined to the temporary folder give the path, which the create or open call turns
// into a descriptor and then a stream. The caller owns that stream and passes it to the close
// call, which also nulls the caller's pointer.
QString zpFileNameSafe(const QString& text)
{
    constexpr int kMaxBytes = 120;
    QString out;
    int bytes = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            continue;
        // The limit counts UTF-8 bytes: 120 ASCII letters fit, but just 60 letters of two bytes
        // each.
        const int size = QString(c).toUtf8().size();
        if (bytes + size > kMaxBytes)
            break;
        bytes += size;
        out.append(c);
    }
    return out;
}

QString zpCacheFilePath(ZpInterface* ui, const QString& baseName, const char* suffix)
{
    QString folder = zpTempFolder();
    if (!QDir(folder).exists()) {
        bool created = false;
        QString note;
        if (zpPrepareTempFolder(created, note) && !note.isEmpty())
            zpLog(ui) << "Warning:" << note;
        folder = zpTempFolder();
    }
    return folder + baseName + QLatin1String(suffix);
}

std::FILE* zpCreateCacheFile(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (::unlink(encoded.constData()) != 0 && errno != ENOENT)
        return nullptr;
    // O_EXCL makes this fail if something appears at the path after the unlink.
    const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    // A failed fdopen leaves the descriptor open, so it is closed here.
    if (!file && fd >= 0)
        ::close(fd);
    return file;
}

std::FILE* zpOpenCacheFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!file && fd >= 0)
        ::close(fd);
    return file;
}

void zpCloseCacheFile(std::FILE*& file)
{
    if (file)
        std::fclose(file);
    file = nullptr;
}
