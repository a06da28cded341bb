// The file icon engine: sizes from the file's header, pictures decoded per request and scaled down (never up)
// with their proportions, and nothing from a file that can't be read.
#include "ui/ZpFileIconEngine.h"

#include "support/ZpTestDataFolder.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

TEST(FileIconEngine, PicturesComeFromTheFileScaledDownToFit)
{
    ZpTestDataFolder folder;
    // 40 x 20, left half red, right half blue.
    QImage picture(40, 20, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    for (int y = 0; y < 20; ++y)
        for (int x = 20; x < 40; ++x)
            picture.setPixel(x, y, qRgb(0, 0, 255));
    ASSERT_TRUE(picture.save(folder.filePath("icon.png"), "PNG"));

    const QIcon icon(new ZpFileIconEngine(folder.filePath("icon.png")));
    EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(40, 20)});
    struct Case
    {
        QSize asked;
        QSize given;
    };
    const Case cases[] = {
        {QSize(40, 20), QSize(40, 20)},
        {QSize(64, 64), QSize(40, 20)},  // never scaled up
        {QSize(16, 16), QSize(16, 8)},   // proportions kept
        {QSize(20, 20), QSize(20, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 x %2").arg(c.asked.width()).arg(c.asked.height()).toStdString());
        EXPECT_EQ(icon.actualSize(c.asked), c.given);
        const QImage drawn = icon.pixmap(c.asked).toImage();
        ASSERT_EQ(drawn.size(), c.given);
        EXPECT_EQ(QColor(drawn.pixel(1, c.given.height() / 2)), QColor(Qt::red));
        EXPECT_EQ(QColor(drawn.pixel(c.given.width() - 2, c.given.height() / 2)), QColor(Qt::blue));
    }

    // Nothing is kept: a file changed on disk is what the next request shows.
    picture.fill(Qt::green);
    ASSERT_TRUE(picture.save(folder.filePath("icon.png"), "PNG"));
    EXPECT_EQ(QColor(icon.pixmap(QSize(40, 20)).toImage().pixel(30, 10)), QColor(Qt::green));
}

TEST(FileIconEngine, AFileThatCantBeReadGivesNothing)
{
    ZpTestDataFolder folder;
    ASSERT_TRUE(folder.write("broken.png", "not a picture"));
    for (const char* name : {"missing.png", "broken.png"}) {
        SCOPED_TRACE(name);
        const QIcon icon(new ZpFileIconEngine(folder.filePath(name)));
        EXPECT_TRUE(icon.availableSizes().isEmpty());
        EXPECT_TRUE(icon.actualSize(QSize(32, 32)).isEmpty());
        EXPECT_TRUE(icon.pixmap(QSize(32, 32)).isNull());
    }
}
