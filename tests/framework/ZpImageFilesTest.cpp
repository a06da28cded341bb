// Pictures read with their format named from the suffix: every file still reads whatever its name says, and
// reading the built-in formats loads no image-format plug-in.
#include "framework/ZpImageFiles.h"

#include "support/ZpTestDataFolder.h"

#include <QBuffer>
#include <QColor>
#include <QIcon>
#include <QImageWriter>
#include <QStringList>

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace {

QImage redOverBlue()
{
    QImage picture(6, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    for (int x = 0; x < 6; ++x)
        for (int y = 2; y < 4; ++y)
            picture.setPixel(x, y, qRgb(0, 0, 255));
    return picture;
}

QByteArray encoded(const QImage& picture, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    return bytes;
}

QStringList& warnings()
{
    static QStringList noted;
    return noted;
}

void noteWarning(QtMsgType, const QMessageLogContext&, const QString& text)
{
    warnings().append(text);
}

} // namespace

TEST(ImageFiles, EveryPictureReadsWhateverItsSuffixSays)
{
    ZpTestDataFolder folder;
    const QImage picture = redOverBlue();
    const bool jpeg = QImageWriter::supportedImageFormats().contains("jpeg");
    struct Case
    {
        const char* name;
        const char* format;
    };
    // A JPEG named .png is read by guessing once the named reading fails; a PNG named .jpg is guessed.
    const Case cases[] = {{"a.png", "PNG"}, {"b.bmp", "BMP"}, {"c.ppm", "PPM"}, {"d.PNG", "PNG"},
                          {"e.jpg", "JPEG"}, {"f.png", "JPEG"}, {"g.jpg", "PNG"}, {"h", "PNG"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.format) == "JPEG" && !jpeg)
            continue;
        ASSERT_TRUE(folder.write(c.name, encoded(picture, c.format)));
        const QString path = folder.filePath(c.name);
        EXPECT_EQ(zpImageFileSize(path), QSize(6, 4));
        const QImage read = zpReadImage(path);
        ASSERT_EQ(read.size(), QSize(6, 4));
        // JPEG is lossy: the colours are near, not equal.
        EXPECT_GT(QColor(read.pixel(1, 0)).red(), 200);
        EXPECT_GT(QColor(read.pixel(1, 3)).blue(), 200);
        EXPECT_EQ(zpReadPixmap(path).size(), QSize(6, 4));
        EXPECT_EQ(zpFileIcon(path).availableSizes(), QList<QSize>{QSize(6, 4)});
    }
    ASSERT_TRUE(folder.write("broken.png", "not a picture"));
    // A missing picture is simply absent: the toolkit's reader on it would warn of a device not open.
    warnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(noteWarning);
    for (const char* name : {"broken.png", "missing.png", "missing.jpg", "missing"}) {
        SCOPED_TRACE(name);
        const QString path = folder.filePath(name);
        EXPECT_TRUE(zpReadImage(path).isNull());
        EXPECT_FALSE(zpImageFileSize(path).isValid());
        EXPECT_TRUE(zpReadPixmap(path).isNull());
        EXPECT_TRUE(zpFileIcon(path).isNull());
    }
    qInstallMessageHandler(previous);
    for (const QString& warning : warnings())
        EXPECT_FALSE(warning.contains("device not open")) << warning.toStdString();
}

// Run in a freshly started copy of the test program, where no picture has been read or written yet (writing a
// picture asks the plug-ins too, so the files are the program's own).
TEST(ImageFiles, BuiltInFormatsLoadNoImageFormatPlugIn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto check = [] {
        ZpTestDataFolder folder({"icons/blank.png", "icons/locked.png"});
        const QString blank = folder.filePath("icons/blank.png");
        const QString locked = folder.filePath("icons/locked.png");
        const bool read = !zpReadImage(blank).isNull() && zpImageFileSize(locked).isValid() &&
                          !zpReadPixmap(locked).isNull() && !zpFileIcon(blank).isNull() &&
                          // An icon made from a PNG's name, as the toolkit's own style and the forms make them.
                          !QIcon(locked).pixmap(QSize(16, 16)).isNull() &&
                          // A missing file is not guessed at either.
                          zpReadImage(folder.filePath("icons/missing.png")).isNull();
        std::ifstream maps("/proc/self/maps");
        const std::string mapped{std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
        const bool plugIns = mapped.find("plugins/imageformats/") != std::string::npos;
        std::fprintf(stderr, "read %d image-format plug-ins mapped %d\n", read, plugIns);
        std::_Exit(read && !plugIns ? 0 : 1);
    };
    EXPECT_EXIT(check(), testing::ExitedWithCode(0), "");
}
