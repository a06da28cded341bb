// The native reference file (".zpr"): a little-endian dump of a loaded reference, header, groups (name,
// colour, triangle list), positions, normals, mask, colours, texture coordinates, 37-byte triangle
// records and triangle normals, so that reading it needs no parsing and no normals. The writer replaces
// the file only once all of it is written; the reader checks every count against the file's size before
// allocating and every index against the counts before the reference uses it.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include "objects/referencemesh/ZpReferenceMesh.h"

#include "app/ZpInterface.h"
#include "framework/ZpAtomicFile.h"
#include "framework/ZpLog.h"
#include "objects/referencemesh/ZpMappedFile.h"
#include "objects/referencemesh/ZpReferenceMeshDetail.h"

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr uint32_t kVersion = 1;
// loadBinary refuses a file when one of its four element counts is above this, before any array is
// sized from them.
constexpr uint32_t kMaxElements = 0x7FFFFFFFu;
// One group byte and nine 32-bit indices: 1 + 9 * 4 = 37. Records are packed with no padding, so
// they are encoded and decoded field by field and not copied as structs.
constexpr size_t kTriangleRecord = 37;
// Triangle records packed per write.
constexpr size_t kRecordsPerBlock = 1 << 16;
// The reading's slices, between which the bar moves and Escape is polled: a few milliseconds each.
constexpr size_t kSliceWords = size_t(1) << 20;
// Triangles, group entries or vertices a slice.
constexpr uint32_t kSliceElements = uint32_t(1) << 18;

// Writes the file through one buffer; every write is checked and the first failure is kept.
class BinaryWriter
{
public:
    // The full capacity is reserved once. append() never lets the buffer grow beyond it, so the
    // inserts do not reallocate.
    explicit BinaryWriter(ZpAtomicFile& f) : file(f) { buffer.reserve(kBufferSize); }

    void u32(uint32_t value)
    {
        uchar bytes[4];
        qToLittleEndian(value, bytes);
        append(bytes, 4);
    }
    void i32(int32_t value) { u32(uint32_t(value)); }
    void u8(uint8_t value) { append(&value, 1); }

    void append(const void* data, size_t size)
    {
        // The buffered bytes go out before a block that would not fit, which keeps the file in
        // call order even when the block itself bypasses the buffer. With 600,000 bytes held,
        // adding 500,000 would pass 1,048,576, so the 600,000 are written first and the 500,000
        // are then buffered.
        if (buffer.size() + size > kBufferSize)
            flush();
        // A block at least as large as the buffer is written straight from the caller's memory,
        // which saves a copy of the big arrays.
        if (size >= kBufferSize) {
            ok = file.write(data, size);
            return;
        }
        buffer.insert(buffer.end(), static_cast<const uchar*>(data), static_cast<const uchar*>(data) + size);
    }

    // An array of 32-bit words (floats or integers), little-endian in the file.
    void words(const void* data, size_t count)
    {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        // The memory layout already is the file's layout on such a machine, so the whole array
        // goes out in one append. The other branch converts word by word.
        append(data, 4 * count);
#else
        const uint32_t* w = static_cast<const uint32_t*>(data);
        for (size_t i = 0; i < count; ++i)
            u32(w[i]);
#endif
    }

    // Writes what is still buffered and returns the write state. saveBinary has to call it before
    // commit(), or the last part of the file would stay in memory.
    bool flush()
    {
        if (!buffer.empty())
            ok = file.write(buffer.data(), buffer.size());
        buffer.clear();
        return ok;
    }

    bool ok = true;

private:
    static constexpr size_t kBufferSize = size_t(1) << 20;

    ZpAtomicFile& file;
    std::vector<uchar> buffer;
};

// A group name: its UTF-16 length, then one byte per unit (0 for a unit above U+00FF).
void binaryWriteString(const QString& text, BinaryWriter& out)
{
    // The length counts UTF-16 units, and as each unit becomes one byte it is also the number of
    // bytes that follow.
    out.u32(uint32_t(text.size()));
    QByteArray bytes(text.size(), 0);
    for (int i = 0; i < text.size(); ++i) {
        const ushort unit = text.at(i).unicode();
        // A unit above U+00FF ends the name when it is read back: "Ab", U+4E00, "c" is written as
        // length 4 and the bytes 41 62 00 63, and binaryReadString returns "Ab".
        bytes[i] = char(unit <= 0xFF ? unit : 0);
    }
    out.append(bytes.constData(), size_t(bytes.size()));
}

// Reads the mapped file front to back; every read checks that the bytes are there.
struct BinaryReader
{
    // The next unread byte; `e` is one past the last. p must not pass e, since left() turns the
    // difference into an unsigned size.
    const uchar* p = nullptr;
    const uchar* e = nullptr;

    size_t left() const { return size_t(e - p); }
    bool u32(uint32_t& value)
    {
        // On a short read neither p nor the value changes, so the caller can report the field and
        // stop.
        if (left() < 4)
            return false;
        value = qFromLittleEndian<uint32_t>(p);
        p += 4;
        return true;
    }
    bool i32(int32_t& value)
    {
        uint32_t v = 0;
        if (!u32(v))
            return false;
        value = int32_t(v);
        return true;
    }
    // An array of 32-bit words.
    bool words(void* data, size_t count)
    {
        // Dividing what is left, not multiplying the count, keeps a huge count from overflowing
        // and passing the test.
        if (count > left() / 4)
            return false;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        std::memcpy(data, p, 4 * count);
#else
        uint32_t* w = static_cast<uint32_t*>(data);
        for (size_t i = 0; i < count; ++i)
            w[i] = qFromLittleEndian<uint32_t>(p + 4 * i);
#endif
        p += 4 * count;
        return true;
    }
    bool bytes(void* data, size_t count)
    {
        if (count > left())
            return false;
        std::memcpy(data, p, count);
        p += count;
        return true;
    }
};

// A group name as written by binaryWriteString: each byte is the character of its code, and the name
// ends at the first 0 byte (the group is named as a zero-terminated string). Reads what is there.
QString binaryReadString(BinaryReader& in, bool& complete)
{
    uint32_t length = 0;
    complete = in.u32(length);
    if (!complete)
        return QString();
    // A length beyond the end of the file is cut to what is left and reported through `complete`.
    // The partial name is still returned, so that the warning can show it.
    const size_t available = std::min<size_t>(length, in.left());
    complete = available == length;
    const char* text = reinterpret_cast<const char*>(in.p);
    const size_t end = size_t(std::find(text, text + available, '\0') - text);
    // Skips the whole stored field, including bytes after a 0, because the group's triangle count
    // starts right behind it.
    in.p += available;
    return QString::fromLatin1(text, int(std::min<size_t>(end, size_t(std::numeric_limits<int>::max()))));
}

// The file stores colour channels as signed 32-bit numbers. They are brought into QColor's range
// here: -5 becomes 0 and 300 becomes 255.
int clampColour(int32_t value)
{
    return std::max(0, std::min(255, int(value)));
}

} // namespace

// Writes the sections in exactly the order loadBinary reads them; there are no section tags or
// offsets, so a change of order or size in one must be made in the other. On failure `reason`, if
// given, receives the message.
bool ZpReferenceMesh::saveBinary(const QString& path, bool showProgress, QString* reason)
{
    // What the header promises must be there to write.
    const bool complete = (numVertices == 0 || vertices) && (numVertexNormals == 0 || vertexNormals)
                          && (numTriangles == 0 || (triangles && triangleNormals)) && groups.size() <= kMaxGroups;
    ZpAtomicFile file(path);
    // Incomplete mesh data is refused before open() is called, so nothing is started for a mesh
    // that cannot be written.
    if (!complete || !file.open()) {
        const QString why = complete ? file.errorString() : QStringLiteral("The mesh data is incomplete");
        zpLog(interface) << "Error:" << "Couldn't open file for writing binary mesh:" << path << why;
        if (reason)
            *reason = why;
        return false;
    }
    if (interface)
        interface->progressBlocked = !showProgress;

    // A mask of zeros only is left out of the file and clears hasMask. The member has to be
    // settled before the header, which announces whether the mask section follows.
    hasMask = mask && std::any_of(mask, mask + numVertices, [](uint8_t m) { return m != 0; });
    // The header flag and the section below both depend on this one value, so the file never
    // announces colours without holding them. texCoordCount does the same for the texture
    // coordinates.
    const bool withColors = hasVertexColors && vertexColors;
    const uint32_t texCoordCount = hasTexCoords && texCoords ? numTexCoords : 0;

    zpLog(interface) << "Saving binary mesh to" << path;
    if (interface) {
        interface->startTimer();
        interface->progress(QStringLiteral("Saving binary mesh..."), 1);
    }
    BinaryWriter out(file);
    zpLog(interface) << "Write header...";
    // Eight 32-bit fields, 32 bytes in all, which the reader takes in this order.
    out.u32(kVersion);
    out.u32(numVertices);
    out.u32(numVertexNormals);
    out.u32(texCoordCount);
    out.u32(numTriangles);
    out.i32(withColors ? 1 : 0);
    out.i32(hasMask ? 1 : 0);
    out.u32(uint32_t(groups.size()));

    zpLog(interface) << "Write groups...";
    for (size_t g = 0; g < groups.size(); ++g) {
        const ZpReferenceMeshGroup* group = groups[g];
        // A group without a list is written with count 0, so no words are taken from a null
        // pointer.
        const uint32_t count = group->triangles ? group->numTriangles : 0;
        zpLog(interface) << group->name << "(" << qulonglong(uint64_t(count) * 4 / 1024) << "KB )";
        binaryWriteString(group->name, out);
        out.u32(count);
        // The first group's colour is taken from the mesh itself; loadBinary sets both the group's
        // and the mesh's colour from it.
        const QColor& c = g == 0 ? color : group->color;
        out.i32(c.red());
        out.i32(c.green());
        out.i32(c.blue());
        out.words(group->triangles, count);
    }

    if (interface)
        interface->progress(QStringLiteral("Saving binary mesh..."), 30);
    zpLog(interface) << "Write vertices (" << numVertices << qulonglong(uint64_t(numVertices) * 12 / 1024) << "KB )";
    out.words(vertices, 3 * size_t(numVertices));
    zpLog(interface) << "Write vertex normals (" << numVertexNormals << qulonglong(uint64_t(numVertexNormals) * 12 / 1024)
                     << "KB )";
    out.words(vertexNormals, 3 * size_t(numVertexNormals));
    if (hasMask) {
        zpLog(interface) << "Write mask (" << qulonglong(numVertices / 1024) << "KB )";
        out.append(mask, numVertices);
    }
    if (withColors) {
        zpLog(interface) << "Write vertex colors (" << numVertexColors << qulonglong(uint64_t(numVertices) * 3 / 1024)
                         << "KB )";
        // Three bytes per vertex: the file has no colour count of its own, and the reader sizes
        // this section by numVertices.
        out.append(vertexColors, 3 * size_t(numVertices));
    }
    if (interface)
        interface->progress(QStringLiteral("Saving binary mesh..."), 60);
    if (texCoordCount != 0) {
        zpLog(interface) << "Write texture coordinates (" << qulonglong(uint64_t(texCoordCount) * 8 / 1024) << "KB )";
        out.words(texCoords, 2 * size_t(texCoordCount));
    }
    if (interface)
        interface->progress(QStringLiteral("Saving binary mesh..."), 80);
    zpLog(interface) << "Write triangles (" << qulonglong(uint64_t(numTriangles) * 40 / 1024) << "KB )";
    {
        // A full block is 65,536 * 37 = 2,424,832 bytes, more than the writer's buffer, so it goes
        // to the file directly. Only a short last block may be buffered.
        std::vector<uchar> block(kRecordsPerBlock * kTriangleRecord);
        // Stops packing further blocks once the writer reports a failure.
        for (uint32_t first = 0; first < numTriangles && out.ok; first += uint32_t(kRecordsPerBlock)) {
            const uint32_t count = std::min<uint32_t>(uint32_t(kRecordsPerBlock), numTriangles - first);
            uchar* r = block.data();
            for (uint32_t i = first; i < first + count; ++i, r += kTriangleRecord) {
                const ZpReferenceTriangle& t = triangles[i];
                // Byte 0 is the group, bytes 1 to 12 the vertex indices, 13 to 24 the normal
                // indices and 25 to 36 the texture indices. For k = 2 the normal index starts at
                // 13 + 8 = 21. The decoder in loadBinary uses the same offsets.
                r[0] = t.group;
                for (int k = 0; k < 3; ++k) {
                    qToLittleEndian(t.v[k], r + 1 + 4 * k);
                    qToLittleEndian(t.n[k], r + 13 + 4 * k);
                    qToLittleEndian(t.t[k], r + 25 + 4 * k);
                }
            }
            out.append(block.data(), size_t(count) * kTriangleRecord);
        }
    }
    zpLog(interface) << "Write triangle normals (" << qulonglong(uint64_t(numTriangles) * 12 / 1024) << "KB )";
    out.words(triangleNormals, 3 * size_t(numTriangles));

    if (interface)
        interface->progress(QStringLiteral("Saving binary mesh..."), 100);
    // Only a file written to its end replaces the one of that name.
    const bool written = out.flush() && file.commit();
    if (interface) {
        interface->progress();
        interface->progressBlocked = false;
    }
    if (!written) {
        zpLog(interface) << "Error:" << "Couldn't write binary mesh file:" << path << file.errorString();
        if (reason)
            *reason = file.errorString();
        return false;
    }
    if (interface)
        interface->logDoneTimer();
    return true;
}

// Reads the header, then the groups, then compares the remaining size with what the header
// promises before the large arrays are allocated. Triangle indices, group lists and positions are
// checked next, and the triangle normals are read last. True is returned only after all of these
// steps.
bool ZpReferenceMesh::loadBinary(bool silent)
{
    ZpMappedFile file;
    if (!file.open(filePath)) {
        zpLog(interface) << "Warning:" << "Couldn't read " << filePath;
        return false;
    }
    if (interface) {
        interface->startTimer();
        interface->setWaitCursor();
        interface->progressBlocked = silent;
    }
    zpLog(interface) << "Read " << filePath;
    if (interface)
        interface->progress(QStringLiteral("Reading reference mesh..."), 1);
    zpLog(interface) << "Read header";

    // The reader walks the mapping itself, so the mapping has to stay open until the last section
    // has been copied out.
    BinaryReader in{file.udata(), file.udata() + file.size()};
    // Between slices of the reading the bar shows how far into the file the work is, and Escape ends the
    // read with nothing kept.
    const uchar* const start = file.udata();
    // At least 1, since the progress below divides by it.
    const uint64_t fileSize = std::max<uint64_t>(1, file.size());
    const auto stopped = [&](const uchar* at) {
        if (!interface)
            return false;
        const uint64_t done = uint64_t(at - start);
        // Runs from 1 to 90: halfway through the file it gives 1 + 44 = 45 in whole numbers.
        interface->progress(QStringLiteral("Reading reference mesh..."),
                            int(1 + 89 * std::min(done, fileSize) / fileSize));
        if (!interface->isAbort())
            return false;
        zpLog(interface) << "Warning:" << "Reading aborted";
        return true;
    };
    // `count` words or bytes the file was checked to hold, copied in slices; false when Escape ended it.
    const auto readWords = [&](void* data, size_t count) {
        // At most 1,048,576 words a round: 2,500,000 words are copied as two full slices and one
        // of 402,848. The result of in.words is not looked at, so the caller must have checked the
        // size first. A count of 0 returns true without polling.
        for (size_t done = 0; done < count;) {
            const size_t n = std::min(kSliceWords, count - done);
            in.words(static_cast<uchar*>(data) + 4 * done, n);
            done += n;
            if (stopped(in.p))
                return false;
        }
        return true;
    };
    const auto readBytes = [&](void* data, size_t count) {
        for (size_t done = 0; done < count;) {
            // The same slice size as for words, 4 MiB, here counted in bytes.
            const size_t n = std::min(4 * kSliceWords, count - done);
            in.bytes(static_cast<uchar*>(data) + done, n);
            done += n;
            if (stopped(in.p))
                return false;
        }
        return true;
    };
    // Returns false, so a caller can log the field and leave in one statement.
    const auto missing = [this](const char* field) {
        zpLog(interface) << "Warning:" << QStringLiteral("Couldn't read data from file! (%1)").arg(QLatin1String(field));
        return false;
    };
    uint32_t version = 0;
    if (!in.u32(version))
        return missing("version");
    zpLog(interface) << "Version:" << version;
    // Only the exact version is accepted, since the layout that follows is fixed by it.
    if (version != kVersion) {
        zpLog(interface) << "Warning:" << "Invalid file version:" << version << "instead of" << kVersion;
        return false;
    }
    uint32_t counts[4] = {0, 0, 0, 0};
    static const char* const countNames[4] = {"numVertices", "numVertexNormals", "numTexCoords", "numTriangles"};
    static const char* const countLabels[4] = {"Vertices:", "Vertex normals:", "Texture coordinates:", "Triangles:"};
    for (int k = 0; k < 4; ++k) {
        if (!in.u32(counts[k]))
            return missing(countNames[k]);
        zpLog(interface) << countLabels[k] << counts[k];
    }
    numVertices = counts[0];
    numVertexNormals = counts[1];
    numTexCoords = counts[2];
    numTriangles = counts[3];
    // The header has no flag for texture coordinates; their count alone decides.
    hasTexCoords = numTexCoords > 0;
    int32_t colorsField = 0;
    int32_t maskField = 0;
    if (!in.i32(colorsField))
        return missing("hasVertexColors");
    // Only the value 1 means that the section is there; any other number counts as absent.
    hasVertexColors = colorsField == 1;
    zpLog(interface) << "hasVertexColors" << hasVertexColors;
    if (!in.i32(maskField))
        return missing("hasMask");
    hasMask = maskField == 1;
    zpLog(interface) << "hasMask:" << hasMask;
    uint32_t numGroups = 0;
    if (!in.u32(numGroups))
        return missing("numGroups");
    zpLog(interface) << "Groups:" << numGroups;

    // Counts the rest of the reference cannot hold are refused before anything is allocated.
    if (numVertices > kMaxElements || numVertexNormals > kMaxElements || numTexCoords > kMaxElements
        || numTriangles > kMaxElements) {
        zpLog(interface) << "Warning:" << "The mesh has too many elements!";
        return false;
    }
    // At least one group is required: the first one carries the mesh's colour, and numGroups - 1
    // in the log below would wrap at 0.
    if (numGroups == 0 || numGroups > kMaxGroups) {
        zpLog(interface) << "Warning:" << "Invalid number of groups:" << numGroups;
        return false;
    }
    if (numVertices == 0) {
        zpLog(interface) << "Warning:" << "The mesh has no vertices!";
        return false;
    }
    // The drawing and the hierarchy read one normal per vertex.
    if (numVertexNormals < numVertices) {
        zpLog(interface) << "Warning:" << "Invalid number of vertex normals:" << numVertexNormals;
        return false;
    }

    // Shared exit for a failed allocation: drops what was loaded so far, gives back the cursor and
    // the progress bar, and returns false for the caller to pass on.
    const auto failMemory = [this]() {
        zpLog(interface) << "FAILED";
        clear();
        if (interface) {
            interface->restoreCursor();
            interface->progress();
            interface->logDoneTimer();
        }
        return false;
    };

    for (uint32_t k = 0; k < numGroups; ++k) {
        zpLog(interface) << k << "/" << numGroups - 1;
        bool nameRead = false;
        const QString groupName = binaryReadString(in, nameRead);
        uint32_t count = 0;
        if (!nameRead || !in.u32(count)) {
            zpLog(interface) << "Warning:" << "Couldn't read data from file! (group" << groupName.left(256) << " numTriangles)";
            return false;
        }
        zpLog(interface) << "Group" << groupName << "with" << count << "triangles.";
        // Room is needed for the list and for the 12 bytes of colour before it: 10 triangles need
        // 40 + 12 = 52 bytes. The first test also keeps the subtraction in the second from
        // wrapping. Once this has passed, the colour and list reads below cannot run short.
        if (size_t(count) > in.left() / 4 || in.left() - 4 * size_t(count) < 12) {
            zpLog(interface) << "Warning:" << "Couldn't read data from file! (group" << groupName << "triangles)";
            return false;
        }
        // Each entry is its own group: the triangles' group bytes name groups by position.
        ZpReferenceMeshGroup* group = appendGroup(groupName);
        group->numTriangles = count;
        group->triangles = static_cast<uint32_t*>(allocate(count, sizeof(uint32_t)));
        if (!group->triangles)
            return failMemory();
        int32_t rgb[3] = {0, 0, 0};
        for (int32_t& c : rgb)
            in.i32(c);
        // The file stores no alpha, so the new group keeps the one it was created with.
        const int alpha = group->color.alpha();
        group->color = QColor(clampColour(rgb[0]), clampColour(rgb[1]), clampColour(rgb[2]), alpha);
        if (k == 0) {
            // Reading a file is no change of the user's: no undo step.
            const bool recording = undoRecording;
            undoRecording = false;
            setColor(QStringLiteral("color"), QColor(clampColour(rgb[0]), clampColour(rgb[1]), clampColour(rgb[2])));
            color = QColor(clampColour(rgb[0]), clampColour(rgb[1]), clampColour(rgb[2]));
            // Puts back the earlier setting rather than true, as recording may already have been
            // off.
            undoRecording = recording;
        }
        if (!readWords(group->triangles, count))
            return failRead(true);
    }

    // Where the arrays would end, section by section; a file that ends before is refused as the sections
    // are read in turn would find it: at the first triangle normal it cannot read.
    const uint64_t sections[7] = {
        12 * uint64_t(numVertices),
        12 * uint64_t(numVertexNormals),
        hasMask ? uint64_t(numVertices) : 0,
        hasVertexColors ? 3 * uint64_t(numVertices) : 0,
        8 * uint64_t(numTexCoords),
        kTriangleRecord * uint64_t(numTriangles),
        12 * uint64_t(numTriangles),
    };
    static const char* const sectionNames[6] = {"vertices", "vertexNormals", "mask", "vertexColors", "texCoords",
                                                 "triangles"};
    {
        uint64_t need = 0;
        for (const uint64_t s : sections)
            need += s;
        // Counted from behind the groups, whose sizes were checked one by one.
        const uint64_t left = in.left();
        if (left < need) {
            const uint64_t beforeNormals = need - sections[6];
            if (numTriangles != 0) {
                // With 3 vertices, 3 normals, 1 triangle and no optional sections, 36 + 36 + 37 =
                // 109 bytes come before the triangle normals and 121 are needed. If 113 are left,
                // 4 reach into the normals, so the log names normal 0, component 1. A file ending
                // earlier is reported as normal 0, component 0.
                const uint64_t into = left > beforeNormals ? left - beforeNormals : 0;
                zpLog(interface) << "Warning:" << "Couldn't read triangle normal" << qulonglong(into / 12)
                                 << qulonglong((into % 12) / 4);
            } else {
                uint64_t at = 0;
                int s = 0;
                // Without triangles the last two sections are empty, so the walk stops at the
                // first section that does not fit. With 2 vertices, 2 normals and 30 bytes left,
                // the vertices take 24 and the vertex normals are named.
                while (s < 5 && at + sections[s] <= left)
                    at += sections[s++];
                missing(sectionNames[s]);
            }
            return false;
        }
    }

    vertices = static_cast<float*>(allocate(numVertices, 3 * sizeof(float)));
    // Each allocation is tried only if the one before succeeded, so the single test of `mask`
    // covers all three.
    vertexNormals = vertices ? static_cast<float*>(allocate(numVertexNormals, 3 * sizeof(float))) : nullptr;
    // Allocated even when the file has no mask section; only the reading below depends on hasMask.
    mask = vertexNormals ? static_cast<uint8_t*>(allocate(numVertices, 1, true)) : nullptr;
    if (!mask)
        return failMemory();
    if (!readWords(vertices, 3 * size_t(numVertices)) || !readWords(vertexNormals, 3 * size_t(numVertexNormals)))
        return failRead(true);
    if (hasMask && !readBytes(mask, numVertices))
        return failRead(true);
    if (hasVertexColors) {
        numVertexColors = numVertices;
        vertexColors = static_cast<uint8_t*>(allocate(numVertices, 3));
        if (!vertexColors)
            return failMemory();
        if (!readBytes(vertexColors, 3 * size_t(numVertices)))
            return failRead(true);
    }
    if (numTexCoords > 0) {
        texCoords = static_cast<float*>(allocate(numTexCoords, 2 * sizeof(float)));
        if (!texCoords)
            return failMemory();
        if (!readWords(texCoords, 2 * size_t(numTexCoords)))
            return failRead(true);
    }
    triangles = static_cast<ZpReferenceTriangle*>(allocate(numTriangles, sizeof(ZpReferenceTriangle), true));
    if (!triangles)
        return failMemory();
    // The records are decoded in parallel straight from the mapping, so their start is kept and
    // the reader moves on to the triangle normals at once. The size check above covers the whole
    // range.
    const uchar* records = in.p;
    in.p += kTriangleRecord * size_t(numTriangles);

    // Every index must name an entry of its array, every position must be a number.
    std::atomic<uint32_t> badTriangle(numTriangles);
    {
        ZpReferenceTriangle* const out = triangles;
        const uint32_t v = numVertices;
        const uint32_t n = numVertexNormals;
        const uint32_t t = numTexCoords;
        const uint32_t g = numGroups;
        // Runs on several threads. Each call writes only the triangles of its own range, so
        // badTriangle is the only thing they change together.
        const auto decode = [&](const tbb::blocked_range<uint32_t>& r) {
            for (uint32_t i = r.begin(); i != r.end(); ++i) {
                const uchar* record = records + kTriangleRecord * size_t(i);
                ZpReferenceTriangle& tri = out[i];
                tri.group = record[0];
                bool valid = tri.group < g;
                for (int k = 0; k < 3; ++k) {
                    tri.v[k] = qFromLittleEndian<uint32_t>(record + 1 + 4 * k);
                    tri.n[k] = qFromLittleEndian<uint32_t>(record + 13 + 4 * k);
                    tri.t[k] = qFromLittleEndian<uint32_t>(record + 25 + 4 * k);
                    // Without texture coordinates the texture indices mean nothing and are not used.
                    valid = valid && tri.v[k] < v && tri.n[k] < n && (t == 0 || tri.t[k] < t);
                }
                if (!valid) {
                    uint32_t seen = badTriangle.load();
                    // Lowers the shared value to i unless it is already as low. A failed exchange
                    // reloads `seen`: if triangle 500 meets 900 but another thread has just stored
                    // 300, the loop ends and 300 stays.
                    while (i < seen && !badTriangle.compare_exchange_weak(seen, i)) {
                    }
                }
            }
        };
        // Slice after slice: the lowest bad index is the same as from one pass.
        for (uint32_t first = 0; first < numTriangles;) {
            // The remainder is taken first, so the sum cannot pass numTriangles: 600,000 triangles
            // give slices of 262,144, 262,144 and 75,712.
            const uint32_t last = first + std::min(kSliceElements, numTriangles - first);
            // Returns only when the whole slice is decoded, so progress and Escape are handled
            // between slices and not from inside the parallel work.
            tbb::parallel_for(tbb::blocked_range<uint32_t>(first, last, 4096), decode);
            first = last;
            if (stopped(records + kTriangleRecord * size_t(last)))
                return failRead(true);
        }
    }
    if (badTriangle != numTriangles) {
        zpLog(interface) << "Warning:" << "Invalid index in triangle" << badTriangle.load();
        return false;
    }
    // The group lists must list every triangle exactly once, in the group its group byte names: the batches
    // and the group commands walk the lists, the hierarchy and the writers the group bytes.
    {
        // One mark per triangle, set when a group list names it. The walk below is serial, so
        // plain bytes are enough.
        std::vector<uint8_t> listed(numTriangles, 0);
        for (size_t g = 0; g < groups.size(); ++g) {
            const ZpReferenceMeshGroup* group = groups[g];
            const uint32_t* list = group->triangles;
            bool valid = true;
            for (uint32_t first = 0; valid && first < group->numTriangles;) {
                const uint32_t last = first + std::min(kSliceElements, group->numTriangles - first);
                valid = std::all_of(list + first, list + last, [&](uint32_t i) {
                    // The range test must come first, as the other two index with i. A set mark
                    // means a second listing: with lists {0, 2} and {2}, the second list is
                    // refused at triangle 2.
                    if (i >= numTriangles || listed[i] || triangles[i].group != g)
                        return false;
                    listed[i] = 1;
                    return true;
                });
                first = last;
                if (valid && stopped(in.p))
                    return failRead(true);
            }
            if (!valid) {
                zpLog(interface) << "Warning:" << "Invalid triangle index in group" << group->name;
                return false;
            }
        }
        // The loop has ruled out duplicates and wrong groups; a mark still 0 is a triangle that no
        // list names, and the first such is reported.
        const auto unlisted = std::find(listed.begin(), listed.end(), uint8_t(0));
        if (unlisted != listed.end()) {
            zpLog(interface) << "Warning:" << "Triangle in no group:" << qulonglong(unlisted - listed.begin());
            return false;
        }
    }
    {
        const float* const p = vertices;
        // numVertices stands for "none found". The loop ends with the first slice that has a bad
        // vertex, since later slices could only give higher indices.
        uint32_t firstBad = numVertices;
        for (uint32_t first = 0; first < numVertices && firstBad == numVertices;) {
            const uint32_t last = first + std::min(kSliceElements, numVertices - first);
            // Ranges that find nothing return numVertices and the join takes the minimum, so the
            // lowest bad index comes out however the threads split the work.
            firstBad = tbb::parallel_reduce(
                tbb::blocked_range<uint32_t>(first, last, 4096), numVertices,
                [p](const tbb::blocked_range<uint32_t>& r, uint32_t found) {
                    // Stops early once i reaches an index already found, as nothing beyond it
                    // could lower the result.
                    for (uint32_t i = r.begin(); i != r.end() && i < found; ++i)
                        if (!std::isfinite(p[3 * size_t(i)]) || !std::isfinite(p[3 * size_t(i) + 1])
                            || !std::isfinite(p[3 * size_t(i) + 2]))
                            return i;
                    return found;
                },
                [](uint32_t a, uint32_t b) { return std::min(a, b); });
            first = last;
            if (stopped(in.p))
                return failRead(true);
        }
        if (firstBad != numVertices) {
            zpLog(interface) << "Warning:" << "Invalid vertex coordinate in vertex" << firstBad;
            return false;
        }
    }

    zpLog(interface) << "Alloc triangle normals...";
    // Allocated only after the checks above, so a refused file does not cost this array.
    triangleNormals = static_cast<float*>(allocate(numTriangles, 3 * sizeof(float)));
    if (!triangleNormals)
        return failMemory();
    zpLog(interface) << "Read triangle normals...";
    if (!readWords(triangleNormals, 3 * size_t(numTriangles)))
        return failRead(true);

    // Everything needed has been copied into the mesh's own arrays by now; `in` and `records`
    // point into the mapping and must not be used after this.
    file.close();
    if (interface)
        interface->logDoneTimer();
    return true;
}
