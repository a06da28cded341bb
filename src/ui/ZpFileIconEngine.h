// An icon read from its file each time a picture of it is asked for, and never kept: for the window icon, a
// large picture that the window system copies once a window is shown and that would otherwise stay decoded
// (a quarter of a megabyte) for the whole session. Every mode draws the normal picture.
#pragma once

#include <QIconEngine>
#include <QSize>
#include <QString>

class ZpFileIconEngine : public QIconEngine
{
public:
    explicit ZpFileIconEngine(const QString& path);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    // The file's picture scaled down (never up) to fit `size`, keeping its proportions; null when the file
    // can't be read.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    // The file's own size (read from its header), or none when it can't be read.
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) const override;
    QIconEngine* clone() const override;
    QString key() const override;

private:
    QString path;
    QSize fileSize;
};
