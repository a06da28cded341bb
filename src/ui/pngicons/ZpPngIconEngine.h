// The icon engine for PNG files: the toolkit asks it for every icon made from a ".png" file (its own
// style's pictures, the style sheet's and the forms' images, QIcon(path) in the code), in place of its
// default engine. That engine reads each file with its format guessed, and guessing asks every
// image-format plug-in in turn, loading all of them into the process on the first icon; this one names
// the format. Files are read when a picture is first asked for, as the default engine reads them.
#pragma once

#include <QIcon>
#include <QIconEngine>
#include <QIconEnginePlugin>
#include <QList>
#include <QSize>
#include <QString>

class ZpPngIconEngine : public QIconEngine
{
public:
    ZpPngIconEngine() = default;
    ZpPngIconEngine(const ZpPngIconEngine& other) = default;

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    void addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state) override;
    // Noted, and read with the others on the first request.
    void addFile(const QString& fileName, const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QString key() const override;
    QIconEngine* clone() const override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) const override;
    void virtual_hook(int id, void* data) override;

private:
    struct File
    {
        QString name;
        QIcon::Mode mode;
        QIcon::State state;
    };
    // The files not read yet go into `pictures`, the default engine that holds and scales them.
    const QIcon& read() const;

    mutable QList<File> files;
    mutable QIcon pictures;
};

class ZpPngIconPlugin : public QIconEnginePlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QIconEngineFactoryInterface" FILE "ZpPngIcons.json")

public:
    QIconEngine* create(const QString& fileName) override;
};
