// The PNG icon engine: files noted, read with their format named, then served by the toolkit's own engine.
#include "ui/pngicons/ZpPngIconEngine.h"

#include "framework/ZpImageFiles.h"

#include <QPixmap>

// Puts off reading PNG files until an icon is used. addFile only notes a file; the methods that
// draw, measure or list pictures go through read(), which loads the noted files into a QIcon and
// empties the list, so later requests find the pictures ready. Both members are mutable because
// const queries may trigger that reading.
void ZpPngIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    read().paint(painter, rect, Qt::AlignCenter, mode, state);
}

QSize ZpPngIconEngine::actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    return read().actualSize(size, mode, state);
}

QPixmap ZpPngIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    return read().pixmap(size, mode, state);
}

void ZpPngIconEngine::addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state)
{
    // Files noted earlier go in first, so pictures keep the order in which they were added.
    read();
    pictures.addPixmap(pixmap, mode, state);
}

void ZpPngIconEngine::addFile(const QString& fileName, const QSize&, QIcon::Mode mode, QIcon::State state)
{
    // The size a caller gives is only a hint of the file's; the picture's own size is what the toolkit's
    // engine picks by.
    if (!fileName.isEmpty())
        files.append({fileName, mode, state});
}

QString ZpPngIconEngine::key() const
{
    return QStringLiteral("ZpPngIconEngine");
}

QIconEngine* ZpPngIconEngine::clone() const
{
    // The copy takes the unread files along and reads them itself when first asked.
    return new ZpPngIconEngine(*this);
}

QList<QSize> ZpPngIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state) const
{
    return read().availableSizes(mode, state);
}

void ZpPngIconEngine::virtual_hook(int id, void* data)
{
    switch (id) {
    case AvailableSizesHook: {
        auto& argument = *static_cast<AvailableSizesArgument*>(data);
        argument.sizes = availableSizes(argument.mode, argument.state);
        return;
    }
    // An icon whose files all failed to load counts as null, which can only be known after
    // reading.
    case IsNullHook:
        *static_cast<bool*>(data) = read().isNull();
        return;
    default:
        QIconEngine::virtual_hook(id, data);
    }
}

const QIcon& ZpPngIconEngine::read() const
{
    for (const File& file : files) {
        const QPixmap picture = zpReadPixmap(file.name);
        if (!picture.isNull())
            pictures.addPixmap(picture, file.mode, file.state);
    }
    // Failed files are dropped too, so they are not tried again at each repaint.
    files.clear();
    return pictures;
}

QIconEngine* ZpPngIconPlugin::create(const QString& fileName)
{
    auto* engine = new ZpPngIconEngine;
    engine->addFile(fileName, QSize(), QIcon::Normal, QIcon::Off);
    return engine;
}
