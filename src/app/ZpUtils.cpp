// Free utility functions: paths, colours, tokenisers, small sets, number and size texts, folder
// listings, compression and atomic file replacement.
#include "app/ZpUtils.h"

#include "framework/ZpAtomicFile.h"
#include "framework/ZpImageFiles.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QMenu>
#include <QPalette>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

// --- paths ----------------------------------------------------------------------------------------------------

QString getFileExtension(const QString& path) { return QFileInfo(path).suffix().toLower(); }
// Keeps the letter case, unlike the QString overload: "Mesh.OBJ" gives "OBJ" here and "obj" there.
QString getFileExtension(const char* path) { return QFileInfo(QString::fromUtf8(path)).suffix(); }
QString getFileName(const QString& path) { return QFileInfo(path).fileName(); }
QString getFileName(const char* path) { return QFileInfo(QString::fromUtf8(path)).fileName(); }
// Cuts at the first dot, while the extension starts after the last one: "a.tar.gz" has the base
// name "a" and the extension "gz".
QString getFileBaseName(const QString& path) { return QFileInfo(path).baseName(); }
QString getFileBaseName(const char* path) { return QFileInfo(QString::fromUtf8(path)).baseName(); }
// The folder without the file name; a relative path is resolved against the current working
// directory.
QString getFilePath(const QString& path) { return QFileInfo(path).absolutePath(); }
QString getFilePath(const char* path) { return QFileInfo(QString::fromUtf8(path)).absolutePath(); }
QString getShortPathName(const QString& path) { return path; }
QString getLongPathName(const QString& path) { return path; }

// --- colours --------------------------------------------------------------------------------------------------

void convertHSVToRGB(const QColor& hsv, QColor& rgb)
{
    // The input carries hue, saturation and value in its red, green and blue channels, each from 0
    // to 1; it is not a QColor in Qt's own HSV form.
    const double s = hsv.greenF();
    const double v = hsv.blueF();
    double h = hsv.redF() * 360.0;
    // Turns the hue into a sector of 60 degrees plus a fraction, with 360 wrapping to 0. A hue of
    // 90 gives 1.5, so sector 1 and f = 0.5; at full saturation and value q is 0.5 and p is 0,
    // which makes (127, 255, 0).
    h = (h == 360.0) ? 0.0 : h / 60.0;
    const int i = int(std::floor(h));
    const double f = h - i;
    const double p = v * (1.0 - s);
    const double q = v * (1.0 - s * f);
    const double t = v * (1.0 - s * (1.0 - f));
    double r, g, b;
    switch (i) {
    case 0: r = v; g = t; b = p; break;
    case 1: r = q; g = v; b = p; break;
    case 2: r = p; g = v; b = t; break;
    case 3: r = p; g = q; b = v; break;
    case 4: r = t; g = p; b = v; break;
    default: r = v; g = p; b = q; break;
    }
    // The output colour is read before it is written: its alpha survives, and an invalid colour
    // becomes opaque.
    const int alpha = rgb.isValid() ? rgb.alpha() : 255;
    rgb.setRgb(int(r * 255.0), int(g * 255.0), int(b * 255.0), alpha);
}

// With `saturated` set, a whole-degree hue at full saturation and value; otherwise three
// independent channels from 0 to 254.
QColor randomColor(int saturated)
{
    if (saturated) {
        QColor hsv;
        hsv.setRgbF(double(std::rand() % 360) / 360.0, 1.0, 1.0);
        QColor rgb(0, 0, 0, 255);
        convertHSVToRGB(hsv, rgb);
        return rgb;
    }
    const int r = std::rand() % 255;
    const int g = std::rand() % 255;
    const int b = std::rand() % 255;
    return QColor(r, g, b, 255);
}

// Sets the colour twice: in the palette, where getButtonColor() reads it back, and in a style
// sheet, which takes precedence over the palette when the button is drawn.
void setButtonColor(QPushButton* button, const QColor& colour)
{
    if (!button)
        return;
    setButtonColor(*button, colour);
    button->setStyleSheet(QStringLiteral("color: %1; background-color: %2")
                              .arg(QStringLiteral("#313132"), colour.name(QColor::HexRgb)));
}

void setButtonColor(QPushButton& button, const QColor& colour)
{
    QPalette palette = button.palette();
    palette.setBrush(QPalette::All, QPalette::Button, QBrush(colour));
    button.setPalette(palette);
}

// No button gives an invalid colour, which callers can test with isValid().
QColor getButtonColor(QPushButton* button)
{
    return button ? getButtonColor(*button) : QColor();
}

QColor getButtonColor(QPushButton& button)
{
    return button.palette().color(QPalette::Button);
}

void setupPalette(QPalette& palette)
{
    // The entries for the group All write every colour group, so the Disabled ones have to follow
    // them or they would be overwritten.
    auto set = [&palette](QPalette::ColorGroup group, QPalette::ColorRole role, const char* name) {
        palette.setBrush(group, role, QBrush(QColor(QLatin1String(name))));
    };
    set(QPalette::All, QPalette::Window, "#29292b");
    set(QPalette::All, QPalette::Base, "#29292b");
    set(QPalette::All, QPalette::AlternateBase, "#353538");
    set(QPalette::All, QPalette::Button, "#2C2C2E");
    set(QPalette::All, QPalette::Highlight, "#858585");
    set(QPalette::All, QPalette::WindowText, "#929292");
    set(QPalette::All, QPalette::ButtonText, "#F5F5F5");
    set(QPalette::All, QPalette::Text, "#B2B2B2");
    set(QPalette::Disabled, QPalette::WindowText, "#858585");
    set(QPalette::Disabled, QPalette::Text, "#858585");
}

ZpColor toZpColor(const QColor& colour)
{
    ZpColor c;
    c.r = float(colour.redF());
    c.g = float(colour.greenF());
    c.b = float(colour.blueF());
    c.a = float(colour.alphaF());
    return c;
}

// --- text splitting -------------------------------------------------------------------------------------------

static char* tokenise(char* text, const char* delimiters, char*& position)
{
    // A text starts a new split; null goes on from `position`, and a null position means the split
    // is finished. The text is changed in place and the tokens point into it, so it must outlive
    // them.
    char* s = text ? text : position;
    if (!s)
        return nullptr;
    // Leading delimiters are skipped as a run, so there are no empty tokens: ",,a,b" gives "a" and
    // "b".
    s += std::strspn(s, delimiters);
    if (*s == '\0') {
        position = nullptr;
        return nullptr;
    }
    char* end = s + std::strcspn(s, delimiters);
    // The last token already ends with the text's own zero, so nothing is written and the next
    // call returns null.
    if (*end == '\0') {
        position = nullptr;
    } else {
        *end = '\0';
        position = end + 1;
    }
    return s;
}

// Keeps its place per thread between calls. strToK1() has a place of its own, so one can split
// words inside a loop in which the other splits lines.
char* strToK(char* text, const char* delimiters)
{
    static thread_local char* position = nullptr;
    return tokenise(text, delimiters, position);
}

char* strToK1(char* text, const char* delimiters)
{
    static thread_local char* position = nullptr;
    return tokenise(text, delimiters, position);
}

void tokenize(char* text, const char* delimiters, QStringList& list)
{
    list.clear();
    if (!text)
        return;
    // A local position, so a split in progress with strToK() or strToK1() is not disturbed.
    char* position = nullptr;
    for (char* t = tokenise(text, delimiters, position); t; t = tokenise(nullptr, delimiters, position))
        list.append(QString::fromUtf8(t));
}

void tokenize(const QString& text, const char* delimiters, QStringList& list)
{
    // A copy of the whole text: no fixed-size buffer, so long texts are split in full.
    QByteArray bytes = text.toUtf8();
    tokenize(bytes.data(), delimiters, list);
}

// Reads one line with its line feed, at most size - 1 characters, and adds a zero. A longer line
// continues at the next call. A null file behaves like one at its end.
char* fGetS(char* buffer, int size, std::FILE* file)
{
    if (!buffer || size <= 0)
        return nullptr;
    int n = 0;
    bool ended = false;
    while (n < size - 1) {
        const int c = file ? std::fgetc(file) : EOF;
        // A byte of value 255 ends the reading just as the end of the file does.
        if (c == EOF || c == 255) {
            ended = true;
            break;
        }
        buffer[n++] = char(c);
        if (c == '\n')
            break;
    }
    buffer[n] = '\0';
    // A buffer of one byte has room for the zero alone; the empty string comes back without a
    // read.
    if (size < 2)
        return buffer;
    // Null means that the end came before a single character. A last line without a line feed is
    // returned first, and null follows at the next call.
    return (n == 0 && ended) ? nullptr : buffer;
}

// Records where each line starts and how long it is, without copying: the entries point into
// `text`, carry no zero at their end and are valid as long as it is. "a\n\nb\n" gives three lines
// of lengths 1, 0 and 1.
int zpSplits(const char* text, ZpStringLine* lines, int maxLines)
{
    if (!text || !lines || maxLines <= 0)
        return 0;
    int count = 0;
    const char* start = text;
    for (const char* p = text;; ++p) {
        if (*p == '\n' || *p == '\0') {
            if (*p == '\0' && p == start)
                break;  // no empty last line after a final line feed
            lines[count].start = start;
            lines[count].length = int(p - start);
            // Text beyond maxLines lines is left out, so a result equal to maxLines may mean that
            // more follows.
            if (++count == maxLines || *p == '\0')
                break;
            start = p + 1;
        }
    }
    return count;
}

// --- small sets -------------------------------------------------------------------------------------------------

bool vectorFind(const std::vector<int>& vector, int value)
{
    return std::find(vector.begin(), vector.end(), value) != vector.end();
}

// Returns true also when the value was already there, so the result doesn't tell whether the
// vector grew.
bool vectorAdd(std::vector<int>& vector, int value)
{
    if (!vectorFind(vector, value))
        vector.push_back(value);
    return true;
}

// Removes every occurrence and keeps the order of the rest.
bool vectorDel(std::vector<int>& vector, int value)
{
    vector.erase(std::remove(vector.begin(), vector.end(), value), vector.end());
    return true;
}

// --- widgets ----------------------------------------------------------------------------------------------------

bool popupMenu(const QStringList& items, const QPoint& position, int& index)
{
    return popupMenu(items, QList<bool>(), QList<bool>(), position, index);
}

// Shows the menu and waits for the choice. Flags missing at the end of the shorter lists count as
// false. When the menu is dismissed, the result is false and `index` keeps its value.
bool popupMenu(const QStringList& items, const QList<bool>& checkable, const QList<bool>& checked,
               const QPoint& position, int& index)
{
    QMenu menu;
    for (int i = 0; i < items.size(); ++i) {
        QAction* action = menu.addAction(items[i]);
        action->setObjectName(items[i]);
        if (i < checkable.size() && checkable[i]) {
            action->setCheckable(true);
            action->setChecked(i < checked.size() && checked[i]);
        }
    }
    QAction* chosen = menu.exec(position);
    if (!chosen)
        return false;
    // The index is found by the item's text, so texts must differ for the result to tell two items
    // apart.
    index = items.indexOf(chosen->objectName());
    return true;
}

// Empties a layout, nested ones included. Without deleteWidgets the widgets stay alive with their
// parent widget and merely lose their place in the layout.
void clearLayout(QLayout* layout, bool deleteWidgets)
{
    if (!layout)
        return;
    while (QLayoutItem* item = layout->takeAt(0)) {
        // The widget goes first, while the item can still name it; deleting an item does not
        // delete its widget.
        if (deleteWidgets && item->widget())
            delete item->widget();
        // A nested layout is its own item, so it is emptied here and then deleted as `item` below.
        if (QLayout* child = item->layout())
            clearLayout(child, deleteWidgets);
        delete item;
    }
}

// The caller owns the new cursor.
QCursor* loadCursor(const QString& imagePath, int hotX, int hotY)
{
    return new QCursor(zpReadPixmap(imagePath), hotX, hotY);
}

// --- numbers ----------------------------------------------------------------------------------------------------

float zpAbs(float value) { return value < 0.0f ? -value : value; }
float zpMin(float a, float b) { return a < b ? a : b; }
float zpMax(float a, float b) { return a > b ? a : b; }

// The factor is rand() divided by 2 to the power 31, below 1 where rand() stays under that;
// rounding to float can still make the result equal to `high`.
float randomFloat(float low, float high)
{
    return low + float(double(std::rand()) * (1.0 / 2147483648.0)) * (high - low);
}

static const int kScaleBufferSize = 32;
// The length of both unit tables below; scale() limits its index to it.
static const int kNumUnits = 9;

// Shortens a number to thousands, millions and so on: 12300 with 2 decimals and the short units
// gives "12.30K". The result lies in a buffer of the calling thread and lasts until its next call.
const char* scale(double x, int decimals, const char** units)
{
    static thread_local char buffer[kScaleBufferSize];
    // Infinity and NaN have no usable digit count, so they are printed as they are.
    if (!std::isfinite(x)) {
        std::snprintf(buffer, sizeof(buffer), "%g", x);
        return buffer;
    }
    decimals = std::max(0, std::min(decimals, 16));
    int power = 0;
    if (x != 0.0) {
        // Counts the digits before the decimal point. Below five the number stays unscaled, so
        // 1234 is shown in full; 1234567 has seven, which gives (6 / 3) * 3 = 6 and thus millions.
        const long double digits = std::floor(std::log10(std::fabs(static_cast<long double>(x)))) + 1;
        power = digits < 5 ? 0 : ((int(digits) - 1) / 3) * 3;
        // Beyond the last unit the number is shown in that unit.
        power = std::min(power, (kNumUnits - 1) * 3);
    }
    const double y = x / std::pow(10.0, power);
    // A result without a fraction drops its decimals: 20000 becomes "20K", not "20.00K".
    const int used = (y != std::trunc(x)) ? decimals : 0;
    if (power < 3 || !units)
        std::snprintf(buffer, sizeof(buffer), "%1.*lf", used, y);
    else
        std::snprintf(buffer, sizeof(buffer), "%1.*lf%s", used, y, units[power / 3]);
    return buffer;
}

static const char* kShortUnits[kNumUnits] = {"",         "K",           "M",           "B",         "trillion",
                                              "quadrillion", "quintillion", "sextillion", "septillion"};
// The long scale names the same powers differently: ten to the ninth is "B" in the table above and
// "milliard" here.
static const char* kLongUnits[kNumUnits] = {"",        "thousand", "million",   "milliard",   "billion",
                                             "billiard", "trillion", "trilliard", "quadrillion"};

// Copies into a buffer of its own, so the text survives a later scale() or lscale() on this
// thread, though not another sscale().
const char* sscale(double x, int decimals)
{
    static thread_local char buffer[kScaleBufferSize];
    std::snprintf(buffer, sizeof(buffer), "%s", scale(x, decimals, kShortUnits));
    return buffer;
}

const char* lscale(double x, int decimals)
{
    static thread_local char buffer[kScaleBufferSize];
    std::snprintf(buffer, sizeof(buffer), "%s", scale(x, decimals, kLongUnits));
    return buffer;
}

// Full digits below 100000, negative numbers included. From there whole thousands, so 123456 gives
// "123K", and from a million two decimals, so 1234567 gives "1.23M". Rounding can show 999999 as
// "1000K".
QString friendlyInt(int n)
{
    if (n < 100000)
        return QString::number(n);
    if (n < 1000000)
        return QString::fromLatin1(sscale(n, 0));
    return QString::fromLatin1(sscale(n, 2));
}

QString friendlyUInt(unsigned n)
{
    if (n < 100000u)
        return QString::number(n);
    if (n < 1000000u)
        return QString::fromLatin1(sscale(n, 0));
    return QString::fromLatin1(sscale(n, 2));
}

// Stretches the values in place so that the smallest becomes 0 and the largest 1: 2, 4, 6 turn
// into 0, 0.5, 1. Entries whose mask is zero are neither measured nor changed.
void normalizeBuffer(int count, float* values, const unsigned char* mask)
{
    if (count <= 0 || !values)
        return;
    bool any = false;
    float lo = 0.0f, hi = 0.0f;
    for (int i = 0; i < count; ++i) {
        if (mask && !mask[i])
            continue;
        // The limits start from the first value used; starting from 0 would pull the range down to
        // 0 for values that are all positive.
        if (!any) {
            lo = hi = values[i];
            any = true;
        } else {
            lo = std::min(lo, values[i]);
            hi = std::max(hi, values[i]);
        }
    }
    const float range = hi - lo;
    // Equal values leave no range to divide by and stay as they are. The negated test also catches
    // a NaN range.
    if (!any || !(range > 0.0f))
        return;
    for (int i = 0; i < count; ++i)
        if (!mask || mask[i])
            values[i] = (values[i] - lo) / range;
}

// --- time, memory, process ----------------------------------------------------------------------------------------

QString zpTimeString(double milliseconds, bool precise)
{
    // NaN is shown as "inf" too.
    if (!std::isfinite(milliseconds))
        return QStringLiteral("inf");
    double value = milliseconds;
    const char* unit = "ms";
    // Each unit is left when its limit is exceeded, not reached: 1000 stays "1000.0ms", while
    // 90000 becomes 90 seconds and then "1.5m".
    if (value > 1000.0) {
        value /= 1000.0;
        unit = "s";
        if (value > 60.0) {
            value /= 60.0;
            unit = "m";
            if (value > 60.0) {
                value /= 60.0;
                unit = "h";
                if (value > 24.0) {
                    value /= 24.0;
                    unit = "d";
                }
            }
        }
    }
    return QString::number(value, 'f', precise ? 4 : 1) + QLatin1String(unit);
}

QString zpMemString(unsigned long bytes, bool precise)
{
    // Besides plain bytes, this ensures that the loop below divides at least once, so units[i - 1]
    // never reads before the table. 1536 gives "1.5 KB".
    if (bytes <= 1024ul)
        return QString::number(bytes) + QStringLiteral(" B");
    static const char* units[] = {"KB", "MB", "GB", "TB", "PB"};
    double value = double(bytes);
    int i = 0;
    while (value > 1024.0 && i < 5) {
        value /= 1024.0;
        ++i;
    }
    return QString::number(value, 'f', precise ? 4 : 1) + QLatin1Char(' ') + QLatin1String(units[i - 1]);
}

// Runs an external program and blocks the caller meanwhile, up to 30 seconds for its start and
// again for its end. The text is empty if it can't be started.
QString memoryUsage()
{
    QProcess process;
    process.start(QStringLiteral("sysctl"), {QStringLiteral("kern.version"), QStringLiteral("hw.physmem")});
    if (!process.waitForStarted(30000))
        return QString();
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// --- folders ----------------------------------------------------------------------------------------------------------

static QFileInfoList folderFiles(const QString& folder)
{
    QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::NoSort);
    // Smallest file first, and equal sizes in descending name order: with a and b of 10 bytes and
    // c of 5, the order is c, b, a.
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        if (a.size() != b.size())
            return a.size() < b.size();
        return a.fileName() > b.fileName();
    });
    return files;
}

void getFolderFileNames(const QString& folder, std::vector<QString>& names)
{
    names.clear();
    for (const QFileInfo& info : folderFiles(folder))
        names.push_back(info.fileName());
}

// Uses the same order as getFolderFileNames(), so equal indices name the same file as long as the
// folder doesn't change between the calls. A relative folder gives relative paths.
void getFolderFilePaths(const QString& folder, std::vector<QString>& paths)
{
    paths.clear();
    for (const QFileInfo& info : folderFiles(folder))
        paths.push_back(info.filePath());
}

// --- compression ------------------------------------------------------------------------------------------------------

bool compressMemoryBlock(const unsigned char* data, unsigned size, unsigned char*& out, unsigned& outSize,
                         int level)
{
    // The outputs are cleared first, so every failure leaves null and 0. After success the caller
    // releases the block with free().
    out = nullptr;
    outSize = 0;
    const unsigned long long s = size;
    // Room for data that doesn't shrink, computed in 64 bits so that it can't wrap before the test
    // against UINT_MAX. A million bytes get 1100128; an empty block gets 133 from the first
    // formula.
    const unsigned long long bound = std::max(s + 5ull * (s / 31744ull + 1ull) + 128ull, s * 110ull / 100ull + 128ull);
    if (bound > UINT_MAX || (!data && size))
        return false;
    out = static_cast<unsigned char*>(std::malloc(size_t(bound)));
    if (!out)
        return false;
    uLongf produced = uLongf(bound);
    // `produced` goes in as the capacity and comes back as the packed length. A level that zlib
    // doesn't know fails here too.
    if (compress2(out, &produced, data, uLong(size), level) != Z_OK) {
        std::free(out);
        out = nullptr;
        return false;
    }
    outSize = unsigned(produced);
    return true;
}

// outSize must hold the capacity of `out` on entry and receives the unpacked length. The packed
// data doesn't state that length, so the caller has to know a sufficient size. On failure outSize
// is unchanged, but `out` may be partly written.
bool uncompressMemoryBlock(const unsigned char* data, unsigned size, unsigned char* out, unsigned& outSize)
{
    if (!data || !out)
        return false;
    uLongf produced = outSize;
    if (uncompress(out, &produced, data, uLong(size)) != Z_OK)
        return false;
    outSize = unsigned(produced);
    return true;
}

// Loads a whole file into a block that the caller releases with free(). An empty file succeeds
// with size 0 and a block that is not null.
bool loadFileToMemory(const QString& path, unsigned char*& buffer, unsigned& size)
{
    buffer = nullptr;
    size = 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 fileSize = file.size();
    // The size has to fit the unsigned result.
    if (fileSize < 0 || quint64(fileSize) >= quint64(UINT_MAX))
        return false;
    buffer = static_cast<unsigned char*>(std::malloc(size_t(fileSize) + 1));
    if (!buffer)
        return false;
    if (file.read(reinterpret_cast<char*>(buffer), fileSize) != fileSize) {
        std::free(buffer);
        buffer = nullptr;
        return false;
    }
    // The extra zero, not counted in `size`, lets a text file be used as a C string.
    buffer[fileSize] = 0;
    size = unsigned(fileSize);
    return true;
}

bool saveFileFromMemory(const QString& path, const unsigned char* data, unsigned size)
{
    ZpAtomicFile file(path);
    // The chain stops at the first failure, so commit() is reached after a complete write and not
    // otherwise.
    return file.open() && file.write(data, size) && file.commit();
}

bool compressFile(const QString& source, const QString& destination, int level)
{
    unsigned char* data = nullptr;
    unsigned size = 0;
    if (!loadFileToMemory(source, data, size))
        return false;
    unsigned char* packed = nullptr;
    unsigned packedSize = 0;
    // Nothing is written unless the compression succeeded.
    const bool ok = compressMemoryBlock(data, size, packed, packedSize, level)
                    && saveFileFromMemory(destination, packed, packedSize);
    // Both blocks are released on success and failure alike; free() accepts the null that a failed
    // compression leaves.
    std::free(data);
    std::free(packed);
    return ok;
}

bool zpWriteFileAtomically(const QString& path, const QByteArray& bytes)
{
    ZpAtomicFile file(path);
    return file.open() && file.write(bytes) && file.commit();
}
