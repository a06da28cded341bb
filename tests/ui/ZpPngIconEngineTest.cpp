// The PNG icon engine, as the toolkit uses it: an icon made from a PNG file's name in a program of this
// folder gets it, and draws every size and mode as the toolkit's own engine draws the same pictures.
#include "support/ZpTestDataFolder.h"

#include <QColor>
#include <QDataStream>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

QImage square(int size, QRgb colour)
{
    QImage picture(size, size, QImage::Format_ARGB32);
    picture.fill(colour);
    return picture;
}

// QIcon's stream operator writes the engine's key as a string ahead of the engine's own data.
// Reading one QString back therefore names the engine, though QIcon gives no direct access to it.
QString engineKey(const QIcon& icon)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << icon;
    QDataStream in(bytes);
    QString key;
    in >> key;
    return key;
}

} // namespace

TEST(PngIconEngine, DrawsPngFilesAsTheToolkitsOwnEngineDoes)
{
    ZpTestDataFolder folder;
    const QImage small = square(16, qRgb(200, 40, 40));
    const QImage large = square(32, qRgb(40, 40, 200));
    ASSERT_TRUE(small.save(folder.filePath("small.png"), "PNG"));
    ASSERT_TRUE(large.save(folder.filePath("large.png"), "PNG"));
    ASSERT_TRUE(small.save(folder.filePath("small.bmp"), "BMP"));

    QIcon ours(folder.filePath("small.png"));
    ours.addFile(folder.filePath("large.png"), QSize(32, 32));
    EXPECT_EQ(engineKey(ours), "ZpPngIconEngine");
    // Any other format keeps the toolkit's engine.
    EXPECT_NE(engineKey(QIcon(folder.filePath("small.bmp"))), "ZpPngIconEngine");

    QIcon toolkits;
    toolkits.addPixmap(QPixmap::fromImage(small));
    toolkits.addPixmap(QPixmap::fromImage(large));
    EXPECT_FALSE(ours.isNull());
    EXPECT_EQ(ours.availableSizes(), toolkits.availableSizes());
    // 16 and 32 match a picture exactly, 8 is smaller than both, 24 lies between them and 64 is
    // larger than either. The choice of picture and the scaling are thus compared, not just the
    // exact hits.
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected})
        for (const int size : {8, 16, 24, 32, 64}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " size " << size);
            EXPECT_EQ(ours.actualSize(QSize(size, size), mode), toolkits.actualSize(QSize(size, size), mode));
            EXPECT_EQ(ours.pixmap(size, mode).toImage(), toolkits.pixmap(size, mode).toImage());
        }
    // Pictures added later join the files'.
    ours.addPixmap(QPixmap::fromImage(square(48, qRgb(0, 200, 0))));
    // 16 and 32 from the files, and 48 from the pixmap just added.
    EXPECT_EQ(ours.availableSizes().size(), 3);
    EXPECT_EQ(QColor(ours.pixmap(48).toImage().pixel(3, 3)), QColor(0, 200, 0));
}

TEST(PngIconEngine, FilesAreReadWhenAPictureIsFirstAskedFor)
{
    ZpTestDataFolder folder;
    // The file doesn't exist yet. An engine that read it in the constructor would find nothing,
    // and the checks below would see a null icon.
    const QIcon icon(folder.filePath("later.png"));
    ASSERT_TRUE(square(16, qRgb(10, 200, 10)).save(folder.filePath("later.png"), "PNG"));
    EXPECT_FALSE(icon.isNull());
    EXPECT_EQ(QColor(icon.pixmap(16).toImage().pixel(2, 2)), QColor(10, 200, 10));
}

TEST(PngIconEngine, AFileThatCantBeReadMakesANullIcon)
{
    ZpTestDataFolder folder;
    ASSERT_TRUE(folder.write("broken.png", "not a picture"));
    // The first file exists but holds no PNG data, the second was never written. Both must end as
    // the same null icon, with no sizes and a null pixmap.
    for (const char* name : {"broken.png", "missing.png"}) {
        SCOPED_TRACE(name);
        const QIcon icon(folder.filePath(name));
        EXPECT_TRUE(icon.isNull());
        EXPECT_TRUE(icon.availableSizes().isEmpty());
        EXPECT_TRUE(icon.pixmap(16).isNull());
    }
}
