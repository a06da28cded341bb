// Generates resources/textures/font.tga, the viewport's 8 x 12 bitmap font, from the monospaced
// DejaVu Sans Mono (Debian package fonts-dejavu-core). Run once when the glyphs should change:
//   g++ -std=c++17 -fPIC scripts/make-font-texture.cpp $(pkg-config --cflags --libs Qt5Gui) -o /tmp/fontgen
//   QT_QPA_PLATFORM=offscreen /tmp/fontgen resources/textures/font.tga
// Layout: 16 x 6 cells of 8 x 12 pixels, codes 32..127 from the top left; white glyphs on transparent
// black, 32-bit uncompressed TGA stored bottom row first. Glyphs are rendered without anti-aliasing,
// baseline on the third row from the bottom, and moved to the cell's left edge so that the program's
// advance rule (one pixel past the rightmost lit column) spaces them evenly.
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s output.tga\n", argv[0]);
        return 2;
    }
    const int id = QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    if (id < 0) {
        std::fprintf(stderr, "DejaVu Sans Mono not found (install fonts-dejavu-core)\n");
        return 1;
    }
    QFont font(QFontDatabase::applicationFontFamilies(id).value(0));
    font.setPixelSize(11);
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);

    const int cw = 8, ch = 12, columns = 16, rows = 6;
    QImage atlas(cw * columns, ch * rows, QImage::Format_ARGB32);
    atlas.fill(Qt::transparent);
    for (int k = 0; k < 96; ++k) {
        const int code = 32 + k;
        QImage cell(16, ch, QImage::Format_ARGB32);
        cell.fill(Qt::transparent);
        if (code != 127) {
            QPainter painter(&cell);
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(2, ch - 2 - 1, QString(QChar(code))); // baseline: 2 rows of descender below
        }
        int left = cell.width(), right = -1;
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cell.width(); ++x)
                if (qAlpha(cell.pixel(x, y)) > 127) {
                    left = qMin(left, x);
                    right = qMax(right, x);
                }
        const int ox = (k % columns) * cw, oy = (k / columns) * ch;
        for (int y = 0; right >= 0 && y < ch; ++y)
            for (int x = left; x <= right && x - left < cw; ++x)
                if (qAlpha(cell.pixel(x, y)) > 127)
                    atlas.setPixel(ox + x - left, oy + y, qRgba(255, 255, 255, 255));
    }

    QByteArray tga(18, '\0');
    tga[2] = 2; // uncompressed true colour
    tga[12] = char(atlas.width() & 0xff);
    tga[13] = char(atlas.width() >> 8);
    tga[14] = char(atlas.height() & 0xff);
    tga[15] = char(atlas.height() >> 8);
    tga[16] = 32;
    tga[17] = 8; // eight alpha bits, bottom-left origin
    for (int y = atlas.height() - 1; y >= 0; --y)
        for (int x = 0; x < atlas.width(); ++x) {
            const QRgb p = atlas.pixel(x, y);
            tga.append(char(qBlue(p))).append(char(qGreen(p))).append(char(qRed(p))).append(char(qAlpha(p)));
        }
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly) || out.write(tga) != tga.size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
