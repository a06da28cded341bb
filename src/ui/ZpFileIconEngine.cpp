// The file icon engine: the header read once for the size, the picture decoded per request.
#include "ui/ZpFileIconEngine.h"

#include "framework/ZpImageFiles.h"


#include <QImage>
#include <QPainter>
#include <QPixmap>

// Serves an icon from an image file, holding just the path and the size found at construction.
// Painting asks for a pixmap, which first works out the fitting size and then decodes the file
// again. A file whose size couldn't be read leaves the stored size empty, and every request then
// yields nothing.
ZpFileIconEngine::ZpFileIconEngine(const QString& file) : path(file)
{
    const QSize size = zpImageFileSize(path);
    if (size.isValid() && !size.isEmpty())
        fileSize = size;
}

void ZpFileIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    const QPixmap picture = pixmap(rect.size(), mode, state);
    if (picture.isNull())
        return;
    // Centred in the rectangle, as the toolkit's own icons are drawn.
    QRect target(QPoint(0, 0), picture.size());
    target.moveCenter(rect.center());
    painter->drawPixmap(target, picture);
}

QSize ZpFileIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State)
{
    if (fileSize.isEmpty())
        return QSize();
    // A picture that fits is used at its own size. Otherwise a 256 x 256 file asked for at 48 x 32
    // gives 32 x 32.
    if (fileSize.width() <= size.width() && fileSize.height() <= size.height())
        return fileSize;
    return fileSize.scaled(size, Qt::KeepAspectRatio);
}

QPixmap ZpFileIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    const QSize target = actualSize(size, mode, state);
    if (target.isEmpty())
        return QPixmap();
    QImage picture = zpReadImage(path);
    // The file may have gone since its size was read.
    if (picture.isNull())
        return QPixmap();
    // The target already has the right proportions, so the exact size can be forced.
    if (picture.size() != target)
        picture = picture.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return QPixmap::fromImage(picture);
}

QList<QSize> ZpFileIconEngine::availableSizes(QIcon::Mode, QIcon::State) const
{
    return fileSize.isEmpty() ? QList<QSize>() : QList<QSize>{fileSize};
}

QIconEngine* ZpFileIconEngine::clone() const
{
    return new ZpFileIconEngine(*this);
}

QString ZpFileIconEngine::key() const
{
    return QStringLiteral("ZpFileIconEngine");
}
