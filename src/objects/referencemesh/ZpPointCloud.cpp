// Point cloud: reading the points of an OBJ file through its cache files, measuring and drawing them
// (see ZpPointCloud.h).
#include "objects/referencemesh/ZpPointCloud.h"

#include "app/ZpInterface.h"
#include "app/ZpUtils.h"
#include "framework/ZpFeature.h"
#include "framework/ZpLog.h"
#include "framework/ZpPreferences.h"
#include "objects/referencemesh/ZpCacheFiles.h"
#include "objects/referencemesh/ZpMappedFile.h"

#include <QCryptographicHash>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

// Collects points and colours before they go to the cache files. Capacity and counters are in
// whole elements of three components, not in single floats or bytes. The two counters are separate
// because colours come on lines of their own and can run ahead of or behind the points.
struct ZpPointCloud::Staging
{
    float positions[kStagingSize * 3];
    uint32_t numPositions = 0;
    uint8_t colors[kStagingSize * 3];
    uint32_t numColors = 0;
};

namespace {

inline bool isBlankOrTab(char c)
{
    return c == ' ' || c == '\t';
}

// One number of a point line: a sign, digits, and a '.' with more digits; no exponent, reading stops at any
// other character and a word without digits is 0. False when the number is too large to be finite.
bool readNumber(const char* p, const char* e, float& value)
{
    // `q` only marks where the number ends, and the conversion below is limited to that range. For
    // "-1.5e3" it stops at the 'e', so the result is -1.5.
    const char* q = p;
    if (q < e && (*q == '+' || *q == '-'))
        ++q;
    const char* digits = q;
    while (q < e && *q >= '0' && *q <= '9')
        ++q;
    // Digits on either side of the point are enough, so "5." and ".5" are numbers while "-" and
    // "." are not.
    bool any = q > digits;
    if (q < e && *q == '.') {
        const char* fraction = ++q;
        while (q < e && *q >= '0' && *q <= '9')
            ++q;
        any = any || q > fraction;
    }
    value = 0.f;
    if (!any)
        return true;
    // std::from_chars accepts a leading minus but not a plus, so the plus is stepped over.
    const char* from = *p == '+' ? p + 1 : p;
    double v = 0.0;
    const std::from_chars_result r = std::from_chars(from, q, v);
    if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)
        return true;
    if (r.ec == std::errc::result_out_of_range) {
        // Only a huge number is out of range here (there is no exponent to make one tiny).
        return false;
    }
    // The value can fit a double and still be too large for a float, for example a one followed by
    // 39 zeros. The check after narrowing catches that.
    value = float(v);
    return std::isfinite(value);
}

// Gives 0 to 15, or -1 for a character that is no hex digit, so callers can tell it from the digit
// 0.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Two characters as a hexadecimal number; a pair that does not start with a hex digit reads as 0.
uint8_t hexPair(const char* p)
{
    // "80" gives 8 * 16 + 0 = 128. When only the first character is a digit it counts alone, so
    // "7x" gives 7.
    const int high = hexDigit(p[0]);
    if (high < 0)
        return 0;
    const int low = hexDigit(p[1]);
    return uint8_t(low < 0 ? high : high * 16 + low);
}

} // namespace

ZpPointCloud::ZpPointCloud(const QString& nameArgument, const QString& path, ZpConnection* c)
    : ZpObject(nameArgument, c), staging(new Staging())
{
    className = QStringLiteral("ZpPointCloud");
    friendlyClassName = QStringLiteral("Point Cloud");
    label = QStringLiteral("pointcloud");
    contextKey = QStringLiteral("pointcloud");
    labelPlural = QStringLiteral("pointclouds");

    name = getFileBaseName(nameArgument);
    // Name, time and a random number go into the key so that clouds of the same name get different
    // cache file names. The hash turns them into a fixed-length hex string fit for a file name.
    const QString seed = name + ZpInterface::now() + QString::number(std::rand());
    fileKey = QString::fromLatin1(QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Md5).toHex());
    filePath = path;
    fileBasePath = getFilePath(path) + QLatin1Char('/');
    zpLog(interface) << "File base path:" << fileBasePath;
    fileBaseName = zpFileNameSafe(name) + QLatin1Char('_') + fileKey;

    unitScale = 1.0f;
    color = preferences ? preferences->getColor("referenceColor") : QColor(Qt::white);
    visible = true;
    selected = true;
    showBoundingBox = true;
    setToolTip(filePath);
    loadDefaults();
    initPreferences();
}

// The vertex and colour arrays come from malloc and are raw pointers, so clear() has to release
// them here.
ZpPointCloud::~ZpPointCloud()
{
    clear();
}

// `yUp` decides the axis order while points are parsed, so it must be set before load(). Changing
// it later does not reorder points already read.
void ZpPointCloud::initPreferences()
{
    if (preferences)
        yUp = preferences->getBool("yUp");
}

QString ZpPointCloud::getCounts() const
{
    return QString::asprintf("numVertices: %d", int(numVertices));
}

QString ZpPointCloud::cacheFilePath(const char* suffix) const
{
    return zpCacheFilePath(interface, fileBaseName, suffix);
}

// An OBJ goes through two stages: loadObj() parses the text into cache files and counts the
// elements, then readCache() allocates arrays of exactly that size and fills them. The && keeps
// the second stage from running after a failed first one. An extension other than the three listed
// fails without a message from here.
bool ZpPointCloud::load()
{
    const QString extension = getFileExtension(filePath);
    bool read = false;
    if (extension == QLatin1String("obj"))
        read = loadObj() && readCache();
    else if (extension == QLatin1String("ply"))
        read = loadPly();
    else if (extension == QLatin1String("off"))
        read = loadOff();
    if (!read)
        return false;
    // A cloud without points is no cloud: nothing to measure or draw.
    if (numVertices == 0) {
        zpLog(interface) << "No vertices to load, aborting...";
        clear();
        return false;
    }
    if (interface)
        interface->progress(QStringLiteral("Processing pointcloud..."), 10);
    // Runs last because it measures the finished vertex array and needs at least one point.
    unitize();
    if (interface)
        interface->progress();
    return true;
}

// Creates both files or reports failure. If the second cannot be created, the first is closed
// again, and the wait cursor and progress display that loadObj() started are reset here, as
// loadObj() just returns false.
bool ZpPointCloud::openTempFilesForWriting()
{
    struct Cache
    {
        // The address of the member, so that the loop stores the opened file in the object itself.
        std::FILE** file;
        const char* suffix;
        const char* message;
    };
    const Cache caches[2] = {
        {&positionsCacheFile, "_positions", "Couldn't write vertex positions cache file"},
        {&colorsCacheFile, "_colors", "Couldn't write vertex colors cache file"},
    };
    for (const Cache& c : caches) {
        const QString path = cacheFilePath(c.suffix);
        *c.file = zpCreateCacheFile(path);
        if (!*c.file) {
            zpLog(interface) << "Warning:" << c.message << path;
            closeTempFiles();
            if (interface) {
                interface->restoreCursor();
                interface->progress();
            }
            return false;
        }
    }
    return true;
}

void ZpPointCloud::closeTempFiles()
{
    zpCloseCacheFile(positionsCacheFile);
    zpCloseCacheFile(colorsCacheFile);
}

// An element is 12 bytes, three floats. The capacity passed on counts points and must match the
// array size in Staging.
uint32_t ZpPointCloud::writePositionsBuffer(const float* p)
{
    return zpStageElement(staging->positions, staging->numPositions, kStagingSize, 12, p, positionsCacheFile);
}

uint32_t ZpPointCloud::writeColorsBuffer(const uint8_t* c)
{
    return zpStageElement(staging->colors, staging->numColors, kStagingSize, 3, c, colorsCacheFile);
}

// Reads up to three numbers and ignores further words on the line. Two are enough, the third then
// staying 0; fewer than two fail, as does a number too large for a float. Nothing is staged on
// failure.
bool ZpPointCloud::parseObjComponentLine(const char* p, const char* e)
{
    float xyz[3] = {0.f, 0.f, 0.f};
    int n = 0;
    while (n < 3) {
        while (p < e && isBlankOrTab(*p))
            ++p;
        if (p == e)
            break;
        const char* word = p;
        while (p < e && !isBlankOrTab(*p))
            ++p;
        if (!readNumber(word, p, xyz[n]))
            return false;
        ++n;
    }
    if (n < 2)
        return false;
    // Without `yUp` the second and third coordinates trade places: "v 1 2 3" is stored as 1, 3, 2.
    const float point[3] = {xyz[0], yUp ? xyz[1] : xyz[2], yUp ? xyz[2] : xyz[1]};
    writePositionsBuffer(point);
    return true;
}

// Returns the number of colours staged, which the caller adds to its total. A rest shorter than
// eight characters, such as the line end, is dropped by the division. For "#MRGB ffff8000" one
// block remains after the blank: "ff" is skipped and the colour is 255, 128, 0.
uint32_t ZpPointCloud::readZBrushColors(const char* p, const char* e)
{
    // The blank after "#MRGB", then blocks of eight characters: two skipped, then red, green and blue.
    if (p < e)
        ++p;
    const uint32_t blocks = uint32_t(size_t(e - p) / 8);
    for (uint32_t b = 0; b < blocks; ++b, p += 8) {
        const uint8_t rgb[3] = {hexPair(p + 2), hexPair(p + 4), hexPair(p + 6)};
        writeColorsBuffer(rgb);
    }
    return blocks;
}

// Common way out of a failed read; it returns false so that callers can return its result
// directly. `timed` is true where the running timer should also be reported, as in readCache().
// After clear() the counts are zero and the arrays are gone.
bool ZpPointCloud::failRead(bool timed)
{
    closeTempFiles();
    if (interface) {
        interface->restoreCursor();
        interface->progress();
    }
    clear();
    if (timed && interface)
        interface->logDoneTimer();
    return false;
}

// Makes a single pass over the mapped text and keeps no points in the object, only their counts.
// Points and colours go through the staging buffers to the cache files, so the number of points
// need not be known in advance.
bool ZpPointCloud::loadObj()
{
    ZpMappedFile file;
    if (!file.open(filePath)) {
        zpLog(interface) << "Warning:" << "Couldn't read" << filePath;
        return false;
    }
    zpLog(interface) << "Read" << filePath << " (" << fileBaseName << ")";
    if (interface)
        interface->progress(QStringLiteral("Reading reference mesh..."), 1);
    zpLog(interface) << "Parsing file...";
    if (interface) {
        interface->startTimer();
        interface->setWaitCursor();
    }
    if (!openTempFilesForWriting())
        return false;

    const QString progressText = QStringLiteral("Reading point cloud...") + QStringLiteral(" (press ESC to abort)");
    const char* const begin = file.data();
    const char* const end = begin + file.size();
    // Starts below every possible step so that 0 percent is shown as well.
    int shown = -1;
    uint64_t lineIndex = 0;
    numVertices = 0;
    numVertexColors = 0;
    for (const char* p = begin; p < end; ++lineIndex) {
        // Abort and progress are looked at once every 4096 lines, beginning with the first, to
        // keep their cost out of the parsing loop.
        if ((lineIndex & 0xFFF) == 0) {
            if (interface && interface->isAbort())
                return failRead(false);
            // The division comes before the last multiplication, which rounds down to tens: at 37
            // percent of the bytes the step is 30. The display thus changes at most ten times.
            const int step = int(uint64_t(p - begin) * 10 / uint64_t(file.size())) * 10;
            if (interface && step != shown && step <= 90) {
                interface->progress(progressText, step);
                shown = step;
            }
        }
        const void* lf = std::memchr(p, '\n', size_t(end - p));
        const char* lineEnd = lf ? static_cast<const char*>(lf) : end;
        // The line as a line buffer holds it: with its line end.
        const char* withEnd = lf ? lineEnd + 1 : end;
        const char* line = p;
        p = withEnd;
        const size_t length = size_t(withEnd - line);
        // The length includes the line feed, so this also guarantees that line[1] can be read
        // below.
        if (length < 3)
            continue;
        if (line[0] == 'v') {
            // Normals and texture coordinates play no part in a point cloud.
            if (line[1] == 'n' || line[1] == 't')
                continue;
            const char* q = line + 1;
            while (q < lineEnd && isBlankOrTab(*q))
                ++q;
            if (!parseObjComponentLine(q, lineEnd)) {
                zpLog(interface) << "Warning:" << "Error reading component from line" << qulonglong(lineIndex);
                return failRead(false);
            }
            // Tested before counting, which caps the count at 2147483647. It therefore still fits
            // the signed int used by getCounts() and the GLsizei used for drawing.
            if (numVertices == UINT32_MAX >> 1) {
                zpLog(interface) << "Warning:" << "The point cloud has too many points!";
                return failRead(false);
            }
            ++numVertices;
        } else if (length >= 13 && std::memcmp(line, "#MRGB", 5) == 0) {
            // Thirteen characters are the five of "#MRGB" plus one block of eight. The line end is
            // passed along as part of the range.
            const uint32_t read = readZBrushColors(line + 5, withEnd);
            // The sum is formed in 64 bits so that it cannot wrap around before it is compared.
            if (uint64_t(numVertexColors) + read > UINT32_MAX >> 1) {
                zpLog(interface) << "Warning:" << "The point cloud has too many points!";
                return failRead(false);
            }
            numVertexColors += read;
        }
    }

    hasVertexColors = numVertexColors != 0;
    // Both calls hand on the cache file pointers, so they have to come before the files are
    // closed.
    writePositionsBuffer(nullptr);
    writeColorsBuffer(nullptr);
    closeTempFiles();
    zpLog(interface) << getCounts();
    if (interface) {
        interface->restoreCursor();
        interface->logDoneTimer();
    }
    return true;
}

// Relies on the counts left by loadObj() and on the same two suffixes that were used for writing.
// The arrays are sized from those counts, and a file that holds fewer elements makes the whole
// read fail.
bool ZpPointCloud::readCache()
{
    zpLog(interface) << "Read cache...";
    if (interface)
        interface->startTimer();
    if (numVertices == 0) {
        zpLog(interface) << "No vertices to load, aborting...";
        return failRead(true);
    }
    zpLog(interface) << "Alloc vertices...";
    // Twelve bytes per point, three floats. The size_t cast keeps the product out of 32-bit
    // arithmetic, which would wrap above 357913941 points. Memory from malloc matches the free()
    // in clear().
    vertices = static_cast<float*>(std::malloc(size_t(numVertices) * 12));
    if (!vertices) {
        if (interface)
            interface->memoryError();
        return failRead(true);
    }
    zpLog(interface) << "Done";
    if (hasVertexColors) {
        // Colours are matched to points by position alone, so a differing total makes them
        // unusable. They are dropped and the cloud still loads, drawn in its single colour.
        if (numVertexColors != numVertices) {
            zpLog(interface) << "Invalid number of vertex colors!";
            hasVertexColors = false;
            numVertexColors = 0;
        } else {
            zpLog(interface) << "Alloc colors...";
            vertexColors = static_cast<uint8_t*>(std::malloc(size_t(numVertexColors) * 3));
            if (!vertexColors) {
                if (interface)
                    interface->memoryError();
                return failRead(true);
            }
            zpLog(interface) << "Done";
        }
    }

    const QString positionsPath = cacheFilePath("_positions");
    const QString colorsPath = cacheFilePath("_colors");
    positionsCacheFile = zpOpenCacheFile(positionsPath);
    if (!positionsCacheFile) {
        zpLog(interface) << "Couldn't read vertex positions cache file! (" << positionsPath << ")";
        return failRead(true);
    }
    // The colour file is opened even when there are no colours to read, since
    // openTempFilesForWriting() creates both files in every case.
    colorsCacheFile = zpOpenCacheFile(colorsPath);
    if (!colorsCacheFile) {
        zpLog(interface) << "Couldn't read vertex colors cache file! (" << colorsPath << ")";
        return failRead(true);
    }

    // Counts in elements of `size` bytes, so positions are requested as single floats, three per
    // point. A short read is logged with the number obtained and expected.
    const auto readAll = [this](std::FILE* f, void* data, size_t size, size_t count) {
        const size_t read = std::fread(data, size, count, f);
        if (read == count)
            return true;
        zpLog(interface) << "Warning:" << "Read" << qulonglong(read) << "elements, instead of " << qulonglong(count)
                         << qulonglong(count * size);
        return false;
    };
    zpLog(interface) << "Read vertices...";
    if (!readAll(positionsCacheFile, vertices, 4, 3 * size_t(numVertices)))
        return failRead(true);
    zpLog(interface) << "Done";
    if (hasVertexColors) {
        zpLog(interface) << "Read vertex colors...";
        if (!readAll(colorsCacheFile, vertexColors, 1, 3 * size_t(numVertexColors)))
            return failRead(true);
    }
    zpLog(interface) << "Done";
    closeTempFiles();
    if (interface)
        interface->logDoneTimer();
    return true;
}

// Finds the bounding box and the scale that brings its longest side to 2. The vertices themselves
// stay as they are; only `bbCentre`, `bbSize` and `unitScale` are set. For a cloud reaching from 0
// to 10 on its longest axis, the centre there is 5, the size 10 and the scale 0.2.
void ZpPointCloud::unitize()
{
    zpLog(interface) << "Unitize...";
    if (interface)
        interface->startTimer();
    double lo[3] = {0.0, 0.0, 0.0};
    double hi[3] = {0.0, 0.0, 0.0};
    for (uint32_t i = 0; i < numVertices; ++i) {
        for (int a = 0; a < 3; ++a) {
            const double v = vertices[3 * size_t(i) + a];
            // The first point sets both limits. Starting from the zeros above would pull the
            // origin into the box of a cloud that lies away from it.
            lo[a] = i == 0 ? v : std::min(lo[a], v);
            hi[a] = i == 0 ? v : std::max(hi[a], v);
        }
    }
    double centre[3];
    double size[3];
    double largest = 0.0;
    for (int a = 0; a < 3; ++a) {
        // The sum is taken in doubles, where two large float coordinates cannot overflow.
        centre[a] = (lo[a] + hi[a]) * 0.5;
        size[a] = std::fabs(hi[a] - centre[a]) + std::fabs(lo[a] - centre[a]);
        largest = std::max(largest, size[a]);
    }
    // A cloud without extent keeps the unit scale.
    const double scale = largest > 0.0 ? 2.0 / largest : 1.0;
    bbCentre = Vec3(float(centre[0]), float(centre[1]), float(centre[2]));
    bbSize = Vec3(float(size[0]), float(size[1]), float(size[2]));
    // A tiny extent can give a scale beyond the float range: 2 / 1e-40 would become infinite. Such
    // a cloud gets the scale 1 as well.
    unitScale = std::isfinite(float(scale)) && float(scale) > 0.f ? float(scale) : 1.f;
    zpLog(interface) << "Scale:" << unitScale << "Center:" << bbCentre.x << bbCentre.y << bbCentre.z << "Size:" << bbSize.x
                     << bbSize.y << bbSize.z;
    if (interface)
        interface->logDoneTimer();
}

// Draws the points in pass 2 only, while the features are handed every pass, exactly once on
// either path. ensureGl() stands last in the condition, so it is asked only when there is
// something to draw. The early return comes before the state is pushed and so has nothing to
// restore.
void ZpPointCloud::render(ZpRenderPass pass)
{
    const bool centralOnly = preferences && preferences->getBool("centralVisible");
    if (isBlockObjectRender() || pass != 2 || !visible || (centralOnly && !central) || !vertices
        || !ensureGl(interface)) {
        renderFeatures(pass);
        return;
    }
    // Server and client state are saved separately, and each push needs its pop at the end. The
    // vertex and colour array settings belong to the client part.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glDisable(GL_NORMALIZE);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHTING);
    if (selected && showBoundingBox)
        drawBoundingBox();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    // Stride 0 means tightly packed triples, the layout readCache() fills. OpenGL is given the
    // address only and reads the memory at the draw call, so the array must still exist then.
    glVertexPointer(3, GL_FLOAT, 0, vertices);
    if (hasVertexColors && vertexColors) {
        glColor4f(1.f, 1.f, 1.f, 1.f);
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(3, GL_UNSIGNED_BYTE, 0, vertexColors);
    } else {
        glColor4ub(GLubyte(color.red()), GLubyte(color.green()), GLubyte(color.blue()), 255);
    }
    glDrawArrays(GL_POINTS, 0, GLsizei(numVertices));
    // Called before the pops, so the features are drawn with the state set above still in force,
    // including disabled lighting.
    renderFeatures(pass);
    glPopClientAttrib();
    glPopAttrib();
}

// Returns the object to its empty state and may run repeatedly, as it does when a failed load is
// followed by destruction: free() accepts null, and the pointers are nulled after release.
void ZpPointCloud::clear()
{
    // Elements staged by an interrupted read are discarded here; otherwise they would end up at
    // the front of the next cache file.
    staging->numPositions = 0;
    staging->numColors = 0;
    closeTempFiles();
    zpLog(interface) << "Clear render data...";
    clearVBO();
    zpLog(interface) << "Done";
    zpLog(interface) << "Clear vertices...";
    std::free(vertices);
    vertices = nullptr;
    numVertices = 0;
    zpLog(interface) << "Done";
    zpLog(interface) << "Clear vertex colors...";
    std::free(vertexColors);
    vertexColors = nullptr;
    numVertexColors = 0;
    // Cleared together with the array and the count, since render() and readCache() take this flag
    // as the sign that colours exist.
    hasVertexColors = false;
    zpLog(interface) << "Done";
}
