// The built-in formats are named, so that reading them never loads the plug-ins.
#include "framework/ZpImageFiles.h"

#include <QFileInfo>
#include <QImageReader>

#include <utility>

namespace {
// The file's suffix when QtGui decodes that format itself (every other one comes from a plug-in), else empty.
QByteArray builtInFormat(const QString& path)
{
    const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
    for (const char* format : {"png", "bmp", "ppm", "pgm", "pbm", "xbm", "xpm"})
        if (suffix == format)
            return suffix;
    return QByteArray();
}

bool found(const QImage& image)
{
    return !image.isNull();
}

bool found(const QSize& size)
{
    return size.isValid();
}

// `read` on a reader of the built-in format the suffix names, and on a guessing reader when that finds
// nothing. A missing file is not read at all: a reader on it only warns that its device is not open.
template <typename Read>
auto readNamedFirst(const QString& path, Read read) -> decltype(read(std::declval<QImageReader&>()))
{
    if (!QFileInfo(path).isFile())
        return {};
    const QByteArray format = builtInFormat(path);
    if (!format.isEmpty()) {
        QImageReader named(path, format);
        named.setAutoDetectImageFormat(false);
        const auto result = read(named);
        if (found(result))
            return result;
    }
    QImageReader guessing(path);
    return read(guessing);
}
} // namespace

QImage zpReadImage(const QString& path)
{
    return readNamedFirst(path, [](QImageReader& reader) { return reader.read(); });
}

QSize zpImageFileSize(const QString& path)
{
    return readNamedFirst(path, [](QImageReader& reader) { return reader.size(); });
}

QPixmap zpReadPixmap(const QString& path)
{
    return QPixmap::fromImage(zpReadImage(path));
}

QIcon zpFileIcon(const QString& path)
{
    const QPixmap picture = zpReadPixmap(path);
    return picture.isNull() ? QIcon() : QIcon(picture);
}
