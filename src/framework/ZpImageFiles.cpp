// The built-in formats are named, so that reading them never loads the plug-ins.
#include "framework/ZpImageFiles.h"

#include <QFileInfo>
#include <QImageReader>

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
} // namespace

QImage zpReadImage(const QString& path)
{
    const QByteArray format = builtInFormat(path);
    if (!format.isEmpty()) {
        QImageReader named(path, format);
        named.setAutoDetectImageFormat(false);
        const QImage image = named.read();
        if (!image.isNull() || !QFileInfo(path).isFile())
            return image;
    }
    return QImageReader(path).read();
}

QSize zpImageFileSize(const QString& path)
{
    const QByteArray format = builtInFormat(path);
    if (!format.isEmpty()) {
        QImageReader named(path, format);
        named.setAutoDetectImageFormat(false);
        const QSize size = named.size();
        if (size.isValid() || !QFileInfo(path).isFile())
            return size;
    }
    return QImageReader(path).size();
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
