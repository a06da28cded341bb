// PLY reference reader. The header says what the file holds; the vertices go straight into the arrays and
// the faces are fanned into the triangle cache in file order, which is read back at the end (also for the
// OFF reader). Binary data of either byte order is decoded in place from the mapped file, fixed-size
// vertex records on all cores. ASCII data is parsed line by line on all cores when every record stands
// on a line of its own (as writers put them), and as one stream of words otherwise.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include "objects/referencemesh/ZpReferenceMesh.h"

#include "app/ZpInterface.h"
#include "framework/ZpLog.h"
#include "objects/referencemesh/ZpCacheFiles.h"
#include "objects/referencemesh/ZpMappedFile.h"
#include "objects/referencemesh/ZpPlyFormat.h"
#include "objects/referencemesh/ZpReferenceMeshDetail.h"
#include "objects/referencemesh/ZpTextScan.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace {

// Elements a reference may have: its indices are 32-bit and its hierarchy's node indices 31-bit.
constexpr uint64_t kMaxElements = 0x7FFFFFFFu;
// Records parsed by one task.
constexpr uint64_t kRecordsPerChunk = 8192;
// Larger than any record index, so an atomic that starts here means "nothing reported" and lowerTo
// replaces it with the first index it is given.
constexpr uint64_t kNoRecord = std::numeric_limits<uint64_t>::max();

// These texts double as error codes: the parsers return one of them, or null for success. failData
// appends the element's name and a record number, so each has to read well in front of "vertex
// 12".
const char* const kEndOfFile = "Unexpected end of the file in element";
const char* const kBadValue = "Invalid value in element";
const char* const kBadList = "Invalid list length in element";
const char* const kBadIndex = "Invalid vertex index in element";
const char* const kNotFinite = "Invalid vertex coordinate in element";

// What a vertex property is used for.
enum Slot : int8_t
{
    // From kX on the values are used as array positions: x, y and z index xyz directly, and the
    // colours index rgb after kRed is taken off. The order must match the names table in loadPly,
    // and kSkip has to stay below kX.
    kSkip = -1,
    kX,
    kY,
    kZ,
    kRed,
    kGreen,
    kBlue,
};

// The first error of a read, in file order.
struct DataError
{
    // Null means no error so far; record has a meaning only once this is set.
    const char* what = nullptr;
    uint64_t record = 0;

    // Keeps the report with the lowest record, whatever order the calls come in: after record 40,
    // a report for 900 changes nothing and one for 12 replaces it. On a tie the earlier call wins.
    void set(const char* text, uint64_t at)
    {
        if (!what || at < record) {
            what = text;
            record = at;
        }
    }
};

// The lowest record index reported by any task.
void lowerTo(std::atomic<uint64_t>& first, uint64_t value)
{
    // A failed exchange reloads `seen` with the current value, so the loop ends either when this
    // value is stored or when another task has stored one that is as low. Tasks reporting 900 and
    // 40 leave 40 in either order.
    uint64_t seen = first.load();
    while (value < seen && !first.compare_exchange_weak(seen, value)) {
    }
}

// Turns a decoded colour value into a byte, clamped to 0 to 255. A unit-range 0.5 becomes 0.5 *
// 255 + 0.5 = 128 and 1.0 becomes 255.5, which the upper clamp makes 255. An integer channel wider
// than a byte is clamped and not scaled, so 300 gives 255.
uint8_t colourByte(double value, bool unitRange)
{
    // Floating-point colours run from 0 to 1, integer ones from 0 to 255.
    const double c = unitRange ? value * 255.0 + 0.5 : value;
    // Written as a negation so that NaN, which fails every comparison, ends here as 0 and never
    // reaches the cast below.
    if (!(c > 0.0))
        return 0;
    if (c >= 255.0)
        return 255;
    return uint8_t(c);
}

// An index read as a double: a whole number naming one of the vertices, else -1.
int32_t vertexIndex(double value, uint32_t numVertices)
{
    // The negated test also refuses NaN. With 8 vertices, 7.0 gives 7, while 8.0, 2.5 and -1.0
    // give -1. The vertex count was held to kMaxElements, so an index that passes fits in 31 bits.
    if (!(value >= 0.0) || value >= double(numVertices) || value != std::floor(value))
        return -1;
    return int32_t(value);
}

// Appends the fan of one face (corners 0, k, k + 1) to `triangles`.
void fan(const std::vector<int32_t>& face, std::vector<int32_t>& triangles)
{
    // A face of n corners gives n - 2 triangles: corners 4 5 6 7 8 give (4,5,6), (4,6,7) and
    // (4,7,8). Faces with fewer than three corners, empty ones included, add nothing. The fan
    // follows the polygon's shape only when the polygon is convex.
    for (size_t k = 1; k + 1 < face.size(); ++k) {
        triangles.push_back(face[0]);
        triangles.push_back(face[k]);
        triangles.push_back(face[k + 1]);
    }
}

// --- ASCII --------------------------------------------------------------------------------------------------

// A value must end at a blank, a line end or the end of the text.
inline bool atWordEnd(const char* p, const char* e)
{
    // Without this test a word such as "12abc" would pass as 12, and the rest of it would be taken
    // for the next value.
    return p == e || zpIsSpace(*p);
}

// Parses one record from [p, e), moving p past it: value(property, v) for each scalar; for each list
// listStart(property, n), then item(property, v) per item. Returns the error, or null.
template <typename Value, typename ListStart, typename Item>
const char* parseAsciiRecord(const char*& p, const char* e, const ZpPlyElement& element, Value&& value,
                             ListStart&& listStart, Item&& item)
{
    // Properties are read in header order, because a PLY record has no field names. zpSkipSpace
    // also crosses line ends, so `e` decides how far a record may reach: callers pass the end of
    // the line to hold it to one line, or the end of the text to let it run over several. On an
    // error p stays in the middle of the record, and callbacks may already have run, so the caller
    // must drop what they gathered.
    for (size_t k = 0; k < element.properties.size(); ++k) {
        const ZpPlyProperty& property = element.properties[k];
        p = zpSkipSpace(p, e);
        if (p == e)
            return kEndOfFile;
        if (property.list) {
            int64_t n = 0;
            if (!zpScanInt(p, e, n) || !atWordEnd(p, e))
                return kBadValue;
            if (n < 0)
                return kBadList;
            // Every item takes at least one character and a separator.
            if (uint64_t(n) > uint64_t(e - p) / 2 + 1)
                return kEndOfFile;
            // The length was checked against the remaining text just above, so a callback may
            // reserve memory by n without a huge count in the file causing a huge allocation.
            listStart(k, size_t(n));
            for (int64_t j = 0; j < n; ++j) {
                p = zpSkipSpace(p, e);
                if (p == e)
                    return kEndOfFile;
                double v = 0.0;
                if (!zpScanDouble(p, e, v) || !atWordEnd(p, e))
                    return kBadValue;
                item(k, v);
            }
        } else {
            double v = 0.0;
            if (!zpScanDouble(p, e, v) || !atWordEnd(p, e))
                return kBadValue;
            value(k, v);
        }
    }
    return nullptr;
}

// Runs parseLine(record, begin, end) over every record of a section laid out one record per non-blank
// line, on all cores; false when the lines are not laid out so (or parseLine refused one), leaving `p`.
template <typename ParseLine>
bool forEachRecordLine(const char*& p, const char* e, uint64_t count, ParseLine&& parseLine)
{
    // Each entry of `starts` is the line where a chunk of kRecordsPerChunk records begins. With
    // 20000 records, chunk 0 has records 0 to 8191, chunk 1 has 8192 to 16383 and chunk 2 has
    // 16384 to 19999. parseLine is called from several threads at once, but in record order within
    // a chunk, and gets the chunk number so that it can keep its output apart.
    std::vector<const char*> starts;
    const char* sectionEnd = p;
    // The same test for a blank line is repeated in the loop below. The two must agree, or the
    // record numbers in a chunk would drift away from the lines they stand for.
    const auto isRecord = [](const char* line, const char* lineEnd) {
        return zpSkipBlanks(line, lineEnd) != lineEnd;
    };
    if (!zpFindLineChunks(p, e, count, kRecordsPerChunk, isRecord, starts, sectionEnd))
        return false;
    // Cleared by the first refused line; other tasks look at it before each chunk and stop early.
    // Records parsed up to then have already had their effect, so a caller that gets false must be
    // able to start the section again.
    std::atomic<bool> regular(true);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, starts.size(), 1), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t c = r.begin(); c != r.end() && regular; ++c) {
            const uint64_t first = uint64_t(c) * kRecordsPerChunk;
            const uint64_t last = std::min(count, first + kRecordsPerChunk);
            const char* q = starts[c];
            // The loop ends on the record count and not at `e`. It relies on zpFindLineChunks
            // having found enough non-blank lines for all `count` records.
            for (uint64_t i = first; i < last;) {
                const char* lineEnd = zpLineEnd(q, e);
                if (zpSkipBlanks(q, lineEnd) != lineEnd) {
                    if (!parseLine(c, i, q, lineEnd)) {
                        regular = false;
                        return;
                    }
                    ++i;
                }
                q = lineEnd < e ? lineEnd + 1 : e;
            }
        }
    });
    if (!regular)
        return false;
    // Moved only on success, so after a false return the stream parser starts at the section's
    // first record.
    p = sectionEnd;
    return true;
}

// --- binary -------------------------------------------------------------------------------------------------

// Walks `count` records from p, calling scalar(record, property, bytes) for each scalar and
// list(record, property, n, items) for each list. Returns the error, or null; p ends past the records.
template <typename Scalar, typename List>
const char* walkBinary(const unsigned char*& p, const unsigned char* e, const ZpPlyElement& element, bool swap,
                       Scalar&& scalar, List&& list)
{
    // Goes through the records one after another on the calling thread: where a record starts
    // depends on the list lengths before it, so the work cannot be split by index. The callbacks
    // get pointers to raw file bytes, possibly unaligned and in the file's byte order, to be
    // decoded with zpPlyDecode.
    for (uint64_t i = 0; i < element.count; ++i) {
        for (size_t k = 0; k < element.properties.size(); ++k) {
            const ZpPlyProperty& property = element.properties[k];
            if (!property.list) {
                const size_t size = zpPlyTypeSize(property.type);
                if (size_t(e - p) < size)
                    return kEndOfFile;
                scalar(i, k, p);
                p += size;
                continue;
            }
            const size_t countSize = zpPlyTypeSize(property.countType);
            if (size_t(e - p) < countSize)
                return kEndOfFile;
            const double n = zpPlyDecode(p, property.countType, swap);
            p += countSize;
            if (n < 0.0)
                return kBadList;
            const size_t itemSize = zpPlyTypeSize(property.type);
            // The length is compared as a double, against whole items, before it is converted or
            // multiplied, so a large count cannot overflow the byte offset. With 10 bytes left and
            // 4-byte items there is room for 2, and a length of 3 is an end of file.
            if (n > double(size_t(e - p) / itemSize))
                return kEndOfFile;
            list(i, k, size_t(n), p);
            p += size_t(n) * itemSize;
        }
    }
    return nullptr;
}

// Skips the records of an element this reader does not use.
const char* skipBinary(const unsigned char*& p, const unsigned char* e, const ZpPlyElement& element, bool swap)
{
    // Without lists every record has the same size, so the whole element is passed over in one
    // step. The bound divides and does not multiply, as count * size could wrap around and pass
    // the test.
    if (!element.hasList) {
        const size_t size = element.minimumSize;
        if (size != 0 && element.count > uint64_t(e - p) / size)
            return kEndOfFile;
        p += size_t(element.count * size);
        return nullptr;
    }
    // List lengths are known only from the data, so the records have to be walked, with callbacks
    // that do nothing.
    return walkBinary(
        p, e, element, swap, [](uint64_t, size_t, const unsigned char*) {},
        [](uint64_t, size_t, size_t, const unsigned char*) {});
}


} // namespace

// Writes one face to the triangle cache as a fan around its first corner, through the staging
// record that writeTrianglesBuffer sends on. The temporary files must be open, and the indices
// must already have been checked, as nothing is tested here. A count below three writes nothing.
void ZpReferenceMesh::writePLYPolygon(int count, const int* indices)
{
    ZpReferenceCacheTriangle& r = staging->current;
    for (int k = 1; k + 1 < count; ++k) {
        r.v[0] = indices[0];
        r.v[1] = indices[k];
        r.v[2] = indices[k + 1];
        for (int i = 0; i < 3; ++i) {
            r.n[i] = 0;
            r.t[i] = 0;
        }
        r.group = 0;
        // All triangles belong to group 0, so the number within the group and the number within
        // the mesh are the same. numTriangles goes up only after the record is written, which
        // numbers the first triangle 0.
        r.groupTriangleIndex = numTriangles;
        r.triangleIndex = numTriangles;
        r.hasNormals = 0;
        r.hasTexCoords = 0;
        writeTrianglesBuffer(false);
        ++numTriangles;
    }
}

bool ZpReferenceMesh::loadPly()
{
    zpLog(interface) << "Read " << filePath << "(" << fileBaseName << ")";
    if (interface) {
        interface->progress(QStringLiteral("Reading reference mesh..."), 1);
        interface->startTimer();
        interface->setWaitCursor();
    }
    // The cache has to be open before the first writePLYPolygon call. That comes at the very end,
    // when all elements have been read and checked.
    if (!openTempFilesForWriting())
        return false;
    // The only group this reader adds; writePLYPolygon files every triangle under it as group 0.
    addGroup("world");

    // Every way out after the caches were opened: nothing of the file stays in the reference.
    const auto failData = [this](const char* what, const std::string& element, uint64_t record) {
        // `record` is the failing record's index, counted from 0 within its element.
        zpLog(interface) << "Warning:" << what << QString::fromStdString(element) << qulonglong(record);
        zpLog(interface) << "FAILED";
        return failRead(true);
    };

    ZpMappedFile file;
    if (!file.open(filePath)) {
        zpLog(interface) << "Warning:" << "Couldn't open" << filePath;
        return failRead(false);
    }
    ZpPlyHeader header;
    std::string reason;
    if (!zpReadPlyHeader(file.data(), file.size(), header, reason)) {
        zpLog(interface) << "Warning:" << "Couldn't read" << filePath;
        zpLog(interface) << "Warning:" << QString::fromStdString(reason);
        return failRead(false);
    }
    // Unknown header lines give a warning and do not stop the load. The text comes from the file,
    // so at most 64 characters of it are logged.
    for (const std::string& key : header.skippedLines)
        zpLog(interface) << "Warning:" << "Unknown PLY header line skipped:" << QString::fromStdString(key).left(64);
    const bool ascii = header.encoding == ZpPlyEncoding::Ascii;
    const bool swap = zpPlyNeedsSwap(header.encoding);
    // These point into the mapped file, as do the cursors made from them later, and are valid only
    // until file.close().
    const char* const text = file.data();
    const char* const textEnd = text + file.size();

    // The vertex element: which property goes where.
    hasVertexColors = false;
    // The pointer leads into header.elements and is compared by address in the element loop, so
    // the header must not be copied or changed in between.
    const ZpPlyElement* vertexElement = header.find("vertex");
    std::vector<int8_t> roles;
    if (vertexElement) {
        static const char* const names[6] = {"x", "y", "z", "red", "green", "blue"};
        // One role per property in file order, with kSkip for what is not used. Properties x y z
        // nx ny nz red give 0 1 2 -1 -1 -1 3. A list property never gets a role, even when its
        // name matches.
        roles.assign(vertexElement->properties.size(), kSkip);
        for (int s = 0; s < 6; ++s) {
            const int k = vertexElement->find(names[s]);
            const bool scalar = k >= 0 && !vertexElement->properties[size_t(k)].list;
            if (scalar)
                roles[size_t(k)] = int8_t(s);
            if (s < 3 && !scalar) {
                zpLog(interface) << "Warning:" << "The vertex element has no property" << names[s];
                zpLog(interface) << "FAILED";
                return failRead(true);
            }
            // Any one colour channel gives the mesh colours; a channel the file lacks reads as 0.
            if (s >= kRed && scalar)
                hasVertexColors = true;
        }
        // Tested on the 64-bit count, before the conversion to 32 bits could cut a large count
        // down to a small, plausible one.
        if (vertexElement->count > kMaxElements) {
            zpLog(interface) << "Warning:" << "The mesh has too many elements!";
            zpLog(interface) << "FAILED";
            return failRead(true);
        }
        numVertices = uint32_t(vertexElement->count);
        numVertexColors = hasVertexColors ? numVertices : 0;
    }

    zpLog(interface) << "Alloc" << numVertices << "vertices...";
    if (numVertices == 0) {
        if (interface)
            interface->memoryError();
        zpLog(interface) << "FAILED";
        return failRead(true);
    }
    // A count the rest of the file cannot hold is refused before anything is allocated for it.
    {
        // An ASCII value takes at least a character and a separator.
        const uint64_t left = uint64_t(file.size() - header.dataOffset);
        // The last ASCII value needs no separator after it, hence the one added to `left`. With
        // three properties, "1 2 3" is 5 characters and (5 + 1) / 6 leaves room for one vertex.
        // Binary records count with their minimum size. The division cannot be by zero, as x, y
        // and z are known to exist here.
        const uint64_t perRecord = ascii ? 2 * uint64_t(vertexElement->properties.size()) : vertexElement->minimumSize;
        const uint64_t room = ascii ? (left + 1) / perRecord : left / perRecord;
        if (numVertices > room)
            return failData(kEndOfFile, vertexElement->name, room);
    }
    vertices = static_cast<float*>(allocate(numVertices, 3 * sizeof(float)));
    // The mask is tried only once the positions have their memory, so the test below covers both
    // allocations.
    mask = vertices ? static_cast<uint8_t*>(allocate(numVertices, 1, true)) : nullptr;
    if (!vertices || !mask) {
        zpLog(interface) << "FAILED";
        return failRead(true);
    }
    zpLog(interface) << "Done";
    if (hasVertexColors) {
        zpLog(interface) << "Alloc colors...";
        vertexColors = static_cast<uint8_t*>(allocate(numVertices, 3, true));
        if (!vertexColors) {
            zpLog(interface) << "FAILED";
            return failRead(true);
        }
        zpLog(interface) << "Done";
    }

    // Per vertex property: whether a colour value runs from 0 to 1.
    std::vector<uint8_t> unitColour(roles.size(), 0);
    // Decided by each channel's own type, so a file may mix float and integer channels. The flags
    // of properties that are no colours are filled in too but not read.
    for (size_t k = 0; k < roles.size(); ++k)
        unitColour[k] = zpPlyIsFloat(vertexElement->properties[k].type) ? 1 : 0;
    float* const positions = vertices;
    uint8_t* const colours = vertexColors;
    const bool up = yUp;
    // Stores one vertex's values by the axis rule.
    const auto storeVertex = [positions, colours, up](uint64_t i, const double* xyz, const uint8_t* rgb) {
        // With yUp unset the second and third coordinates change places, so (1, 2, 3) is stored as
        // (1, 3, 2). Only the slots of vertex i are written, which lets tasks working on different
        // vertices call this without a lock. `colours` is null when the file has no colour
        // channel, and rgb is then ignored.
        float* v = positions + 3 * size_t(i);
        v[0] = float(xyz[0]);
        v[1] = float(up ? xyz[1] : xyz[2]);
        v[2] = float(up ? xyz[2] : xyz[1]);
        if (colours)
            std::copy(rgb, rgb + 3, colours + 3 * size_t(i));
    };

    // The vectors below grow with the file's content, so running out of memory can happen at many
    // points. TBB passes an exception from a task on to the calling thread, so the handler at the
    // end covers the parallel loops as well.
    try {
        // Three vertex indices per triangle, in file order. They are held here until every element
        // has been read and the positions are checked, so a file that fails on the way writes no
        // triangle to the cache.
        std::vector<int32_t> corners;
        bool facesRead = false;
        // Both cursors start at the first byte after the header. Only one of them moves from
        // there: p for ASCII data, b for binary data.
        const char* p = text + header.dataOffset;
        const unsigned char* b = file.udata() + header.dataOffset;
        const unsigned char* const bEnd = file.udata() + file.size();
        // Known from the header, so face indices can be checked even when the file puts its faces
        // before its vertices.
        const uint32_t vertexCount = numVertices;
        size_t elementsRead = 0;
        for (const ZpPlyElement& element : header.elements) {
            DataError error;
            // An element without properties takes no room; any other count the rest of the file cannot
            // hold is refused before anything is sized by it.
            if (element.properties.empty())
                continue;
            // Escape between the vertices and the faces stops the load with nothing kept.
            if (interface) {
                // Grows with the elements already handled: for three elements with properties the
                // values are 1, 31 and 61.
                interface->progress(QStringLiteral("Reading reference mesh..."),
                                    int(std::min<size_t>(90, 1 + 90 * elementsRead / header.elements.size())));
                if (interface->isAbort()) {
                    zpLog(interface) << "Warning:" << "Reading aborted";
                    return failRead(true);
                }
            }
            ++elementsRead;
            {
                // The earlier test covered the vertices against the whole data section; this one
                // holds each element against what the elements before it have left. The vectors
                // sized by element.count further down depend on it.
                const uint64_t left = ascii ? uint64_t(textEnd - p) : uint64_t(bEnd - b);
                const uint64_t perRecord =
                    ascii ? 2 * uint64_t(element.properties.size()) : uint64_t(element.minimumSize);
                const uint64_t room = ascii ? (left + 1) / perRecord : left / perRecord;
                if (element.count > room)
                    return failData(kEndOfFile, element.name, room);
            }
            // Compared by address and not by name: should the header declare another element
            // called "vertex", it is stepped over like any unused one.
            if (&element == vertexElement) {
                zpLog(interface) << "Read" << numVertices << "vertices...";
                if (ascii) {
                    // Used by both the line and the stream mode; only the end passed in differs. A
                    // channel the file lacks keeps its 0, and list properties are parsed but
                    // dropped. The vertex is stored only after its whole record has parsed.
                    const auto parseVertex = [&](const char*& q, const char* e, uint64_t i) {
                        double xyz[3] = {0.0, 0.0, 0.0};
                        uint8_t rgb[3] = {0, 0, 0};
                        const char* failed = parseAsciiRecord(
                            q, e, element,
                            [&](size_t k, double v) {
                                const int s = roles[k];
                                // Colours are tested first because their slots are the highest.
                                // kSkip fails both tests, so an unused property is parsed and then
                                // ignored.
                                if (s >= kRed)
                                    rgb[s - kRed] = colourByte(v, unitColour[k]);
                                else if (s >= kX)
                                    xyz[s] = v;
                            },
                            [](size_t, size_t) {}, [](size_t, double) {});
                        if (!failed)
                            storeVertex(i, xyz, rgb);
                        return failed;
                    };
                    const bool lines = forEachRecordLine(p, textEnd, element.count,
                                                         [&](size_t, uint64_t i, const char* q, const char* lineEnd) {
                                                             // A line must hold exactly one record. If "0 0 0 1"
                                                             // turns up where three values are due, the line mode
                                                             // is given up, and the stream mode then takes the 1
                                                             // as the first value of the next vertex.
                                                             return !parseVertex(q, lineEnd, i)
                                                                    && zpSkipSpace(q, lineEnd) == lineEnd;
                                                         });
                    // Runs only when the lines were not regular. p has not moved, so this begins
                    // again at vertex 0 and overwrites what the parallel attempt had stored.
                    for (uint64_t i = 0; !lines && i < element.count; ++i) {
                        if (const char* failed = parseVertex(p, textEnd, i)) {
                            error.set(failed, i);
                            break;
                        }
                    }
                } else if (!element.hasList) {
                    const size_t size = element.minimumSize;
                    if (element.count > uint64_t(bEnd - b) / size) {
                        error.set(kEndOfFile, uint64_t(bEnd - b) / size);
                    } else {
                        // Byte offset of each property within a record. Float x y z followed by
                        // uchar red green blue gives 0, 4, 8, 12, 13, 14 in a record of 15 bytes.
                        std::vector<size_t> offsets(element.properties.size(), 0);
                        for (size_t k = 1; k < offsets.size(); ++k)
                            offsets[k] = offsets[k - 1] + zpPlyTypeSize(element.properties[k - 1].type);
                        const unsigned char* base = b;
                        // A record's address follows from its index alone, and each vertex has its
                        // own output slots, so the ranges can run in any order.
                        tbb::parallel_for(tbb::blocked_range<uint64_t>(0, element.count, 1024),
                                          [&](const tbb::blocked_range<uint64_t>& r) {
                                              for (uint64_t i = r.begin(); i != r.end(); ++i) {
                                                  const unsigned char* record = base + size_t(i) * size;
                                                  double xyz[3] = {0.0, 0.0, 0.0};
                                                  uint8_t rgb[3] = {0, 0, 0};
                                                  for (size_t k = 0; k < roles.size(); ++k) {
                                                      const int s = roles[k];
                                                      if (s == kSkip)
                                                          continue;
                                                      const double v = zpPlyDecode(record + offsets[k],
                                                                                   element.properties[k].type, swap);
                                                      if (s >= kRed)
                                                          rgb[s - kRed] = colourByte(v, unitColour[k]);
                                                      else
                                                          xyz[s] = v;
                                                  }
                                                  storeVertex(i, xyz, rgb);
                                              }
                                          });
                        b += size_t(element.count) * size;
                    }
                } else {
                    // walkBinary does not announce the end of a record. A vertex is therefore
                    // stored when the first scalar of the next one arrives, and the last is stored
                    // after the walk. This works because every vertex has at least the scalars x,
                    // y and z, which also overwrite the values of the record before.
                    double xyz[3] = {0.0, 0.0, 0.0};
                    uint8_t rgb[3] = {0, 0, 0};
                    uint64_t current = 0;
                    const char* failed = walkBinary(
                        b, bEnd, element, swap,
                        [&](uint64_t i, size_t k, const unsigned char* value) {
                            if (i != current) {
                                storeVertex(current, xyz, rgb);
                                current = i;
                            }
                            const int s = roles[k];
                            if (s == kSkip)
                                return;
                            const double v = zpPlyDecode(value, element.properties[k].type, swap);
                            if (s >= kRed)
                                rgb[s - kRed] = colourByte(v, unitColour[k]);
                            else
                                xyz[s] = v;
                        },
                        [](uint64_t, size_t, size_t, const unsigned char*) {});
                    if (failed)
                        error.set(failed, current);
                    else
                        storeVertex(current, xyz, rgb);
                }
                if (!error.what)
                    zpLog(interface) << "Done";
            } else if (element.name == "face" && !facesRead) {
                // Only the first face element is read into triangles; a later one falls through to
                // the branches that step over unused data.
                facesRead = true;
                int indexProperty = element.find("vertex_indices");
                if (indexProperty < 0)
                    indexProperty = element.find("vertex_index");
                if (indexProperty >= 0 && !element.properties[size_t(indexProperty)].list)
                    indexProperty = -1;
                // An element without faces may lack the list, since nothing will be read from it.
                if (indexProperty < 0 && element.count != 0) {
                    zpLog(interface) << "Warning:" << "The face element has no list of vertex indices";
                    zpLog(interface) << "FAILED";
                    return failRead(true);
                }
                // When there is no list, -1 becomes the largest size_t, which equals no property's
                // index. That happens only with a count of 0, so no record is parsed with it.
                const size_t wanted = size_t(indexProperty);
                zpLog(interface) << "Read" << qulonglong(element.count) << "faces...";
                if (ascii) {
                    // Per task: its triangles in order, and the face being read.
                    struct Chunk
                    {
                        std::vector<int32_t> triangles;
                    };
                    // Rounded up: 20000 faces give (20000 + 8191) / 8192 = 3 chunks.
                    // forEachRecordLine numbers its chunks by the same kRecordsPerChunk, so the
                    // two must change together. One task handles a given chunk, so its vector
                    // needs no lock.
                    std::vector<Chunk> chunks(size_t((element.count + kRecordsPerChunk - 1) / kRecordsPerChunk));
                    std::atomic<uint64_t> firstBadIndex(kNoRecord);
                    const auto parseFace = [&](const char*& q, const char* e, std::vector<int32_t>& face,
                                               bool& badIndex) {
                        // An index out of range does not stop the parse; it is only flagged, and
                        // the rest of the record is still consumed. The return value tells of
                        // malformed text alone, which lets the caller treat the two cases
                        // differently.
                        face.clear();
                        badIndex = false;
                        return parseAsciiRecord(
                            q, e, element, [](size_t, double) {},
                            [&](size_t k, size_t n) {
                                if (k == wanted)
                                    face.reserve(n);
                            },
                            [&](size_t k, double v) {
                                if (k != wanted)
                                    return;
                                const int32_t index = vertexIndex(v, vertexCount);
                                badIndex = badIndex || index < 0;
                                face.push_back(index);
                            });
                    };
                    const bool lines = forEachRecordLine(
                        p, textEnd, element.count, [&](size_t c, uint64_t i, const char* q, const char* lineEnd) {
                            // Kept between lines so its memory is reused; parseFace empties it
                            // before each face.
                            thread_local std::vector<int32_t> face;
                            bool badIndex = false;
                            // Only a wrong layout returns false and leads to the stream mode. A
                            // bad index still returns true, as reading the same text again as a
                            // stream would not mend it; its record number is noted, and the face
                            // is not fanned because it contains a -1.
                            if (parseFace(q, lineEnd, face, badIndex) || zpSkipSpace(q, lineEnd) != lineEnd)
                                return false;
                            if (badIndex)
                                lowerTo(firstBadIndex, i);
                            else
                                fan(face, chunks[c].triangles);
                            return true;
                        });
                    if (lines) {
                        // Tasks finish in any order, but lowerTo kept the lowest number, so the
                        // face reported is the first bad one in the file.
                        if (firstBadIndex != kNoRecord)
                            error.set(kBadIndex, firstBadIndex);
                        size_t total = 0;
                        for (const Chunk& c : chunks)
                            total += c.triangles.size();
                        corners.reserve(total);
                        // Chunks are joined by number, which restores the file's order of faces
                        // whatever order the tasks ran in. Each is freed as soon as it is copied,
                        // so that not all triangles stay in memory twice.
                        for (Chunk& c : chunks) {
                            corners.insert(corners.end(), c.triangles.begin(), c.triangles.end());
                            std::vector<int32_t>().swap(c.triangles);
                        }
                    } else {
                        // Drops the triangles of the abandoned line mode, as the loop below reads
                        // every face again from the first.
                        std::vector<Chunk>().swap(chunks);
                        std::vector<int32_t> face;
                        for (uint64_t i = 0; i < element.count; ++i) {
                            bool badIndex = false;
                            if (const char* failed = parseFace(p, textEnd, face, badIndex)) {
                                error.set(failed, i);
                                break;
                            }
                            if (badIndex) {
                                error.set(kBadIndex, i);
                                break;
                            }
                            fan(face, corners);
                        }
                    }
                } else {
                    std::vector<int32_t> face;
                    const ZpPlyProperty* list = indexProperty >= 0 ? &element.properties[wanted] : nullptr;
                    const size_t itemSize = list ? zpPlyTypeSize(list->type) : 0;
                    uint64_t current = 0;
                    const char* failed = walkBinary(
                        b, bEnd, element, swap, [](uint64_t, size_t, const unsigned char*) {},
                        [&](uint64_t i, size_t k, size_t n, const unsigned char* items) {
                            current = i;
                            // walkBinary cannot be stopped from a callback, so after the first bad
                            // index the remaining lists are passed over without being decoded.
                            if (k != wanted || error.what)
                                return;
                            face.clear();
                            for (size_t j = 0; j < n; ++j) {
                                const int32_t index = vertexIndex(zpPlyDecode(items + j * itemSize, list->type, swap),
                                                                  vertexCount);
                                if (index < 0) {
                                    error.set(kBadIndex, i);
                                    return;
                                }
                                face.push_back(index);
                            }
                            // Reached only when every corner has passed; a face with a bad index
                            // returned above and adds no triangle.
                            fan(face, corners);
                        });
                    if (failed)
                        error.set(failed, current);
                }
                if (!error.what)
                    zpLog(interface) << "Done";
            } else if (ascii) {
                // The values are not used, but the text has to be parsed to bring p to the start
                // of the next element.
                for (uint64_t i = 0; i < element.count; ++i) {
                    if (const char* failed = parseAsciiRecord(
                            p, textEnd, element, [](size_t, double) {}, [](size_t, size_t) {}, [](size_t, double) {})) {
                        error.set(failed, i);
                        break;
                    }
                }
            } else if (const char* failed = skipBinary(b, bEnd, element, swap)) {
                error.set(failed, 0);
            }
            // An error ends the load at once: the next element starts where this one ends, and
            // after a failed parse that place is not known.
            if (error.what)
                return failData(error.what, element.name, error.record);
        }

        // Positions must be numbers the hierarchy and the drawing can use.
        const uint32_t firstBad = tbb::parallel_reduce(
            tbb::blocked_range<uint32_t>(0, numVertices, 4096), numVertices,
            [positions](const tbb::blocked_range<uint32_t>& r, uint32_t found) {
                // Each range starts from the lowest bad index known to it and stops there, and the
                // join takes the smaller of two results, so the outcome does not depend on how TBB
                // splits the work. numVertices stands for "none found". The stored floats are
                // tested and not the file's values, so a double too large for a float is caught as
                // infinity.
                for (uint32_t i = r.begin(); i != r.end() && i < found; ++i)
                    if (!std::isfinite(positions[3 * size_t(i)]) || !std::isfinite(positions[3 * size_t(i) + 1])
                        || !std::isfinite(positions[3 * size_t(i) + 2]))
                        return i;
                return found;
            },
            [](uint32_t a, uint32_t c) { return std::min(a, c); });
        if (firstBad != numVertices)
            return failData(kNotFinite, vertexElement->name, firstBad);

        // Everything needed has been copied into the arrays and `corners`, so the mapping is given
        // up before the cache is written. p, b, text and textEnd must not be used from here on.
        file.close();
        zpLog(interface) << "Done";
        if (corners.size() / 3 > kMaxElements) {
            zpLog(interface) << "Warning:" << "The mesh has too many elements!";
            zpLog(interface) << "FAILED";
            return failRead(true);
        }
        // `corners` grows by whole triangles, so its size is a multiple of three and the last step
        // stays inside it. Each call has three corners and thus writes exactly one record.
        for (size_t i = 0; i < corners.size(); i += 3)
            writePLYPolygon(3, corners.data() + i);
    } catch (const std::bad_alloc&) {
        if (interface)
            interface->memoryError();
        zpLog(interface) << "FAILED";
        return failRead(true);
    }
    // The true marks the last call, after the final triangle. Writing must be finished and the
    // files closed before readTriangleCacheBack opens the triangle cache again by its path.
    writeTrianglesBuffer(true);
    closeTempFiles();
    return readTriangleCacheBack(true);
}

// Second half of both readers: gives the groups their triangle lists, then loads the cached
// triangles into the mesh's arrays. The cache must be complete and closed, and numTriangles must
// be its number of records. `ply` changes only the wording of the log.
bool ZpReferenceMesh::readTriangleCacheBack(bool ply)
{
    zpLog(interface) << "Alloc groups...";
    for (ZpReferenceMeshGroup* group : groups) {
        // Every group gets the count of the whole mesh, which is right only because both callers
        // put all triangles into the single group "world".
        group->numTriangles = numTriangles;
        zpLog(interface) << "Alloc group" << group->name << group->numTriangles;
        // Releases an earlier list before the pointer is replaced; std::free accepts null, so a
        // group without a list needs no test.
        std::free(group->triangles);
        group->triangles = static_cast<uint32_t*>(allocate(numTriangles, sizeof(uint32_t), true));
        if (!group->triangles) {
            zpLog(interface) << "FAILED";
            return failRead(true);
        }
        zpLog(interface) << "Done";
    }

    // A file with vertices but no triangles is a valid result: the cache is not opened, no
    // triangle arrays are made, and the load still succeeds.
    if (numTriangles != 0) {
        const QString path = cacheFilePath("_triangles");
        trianglesCacheFile = zpOpenCacheFile(path);
        if (!trianglesCacheFile) {
            if (ply)
                zpLog(interface) << "Warning:" << "Couldn't read triangles cache file! (" << path;
            else
                zpLog(interface) << "Warning:" << "Couldn't read triangles cache file! (" << path << ")";
            return failRead(true);
        }
        // The arrays must exist before readTriangleRecords runs, as the records are read into
        // them.
        if (!allocateTriangleArrays())
            return failRead(true);

        if (ply)
            zpLog(interface) << "Read" << numTriangles << "triangles...";
        else
            zpLog(interface) << "Reading triangles...";
        // Any record that names something outside the arrays refuses the file.
        uint32_t firstInvalid = 0;
        const TriangleRecords read = readTriangleRecords(firstInvalid);
        // Any result but Sound refuses the whole mesh; only a lack of memory is also shown to the
        // user through the interface.
        if (read != TriangleRecords::Sound) {
            if (read == TriangleRecords::OutOfMemory && interface)
                interface->memoryError();
            zpLog(interface) << "FAILED";
            return failRead(true);
        }
        zpLog(interface) << "Done";
        closeTempFiles();
    }

    zpLog(interface) << getCounts();
    if (interface) {
        interface->logDoneTimer();
        interface->restoreCursor();
    }
    return true;
}
