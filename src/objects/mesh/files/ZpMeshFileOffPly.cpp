// OFF, PLY and STL readers of the editable mesh: polygons keep all their corners. Every count is checked
// against the bytes the file has left before it sizes anything, so a forged header cannot ask for memory
// the file could never fill.
#include "objects/mesh/files/ZpMeshFile.h"

#include "objects/referencemesh/ZpMappedFile.h"
#include "objects/referencemesh/ZpPlyFormat.h"
#include "objects/referencemesh/ZpStlReader.h"
#include "objects/referencemesh/ZpTextScan.h"

#include <cmath>
#include <limits>
#include <new>

namespace {

// The largest index a corner can store. Being 64 bits wide, it can be compared with a count or
// index before that is narrowed.
constexpr int64_t kMaxIndex = std::numeric_limits<int32_t>::max();

// A stream of numbers over lines; '#' starts a comment that runs to the line end.
class Tokens
{
public:
    Tokens(const char* p, const char* e) : p(p), e(e) {}

    void skipSpace()
    {
        // Loops because blank space and comments can alternate over many lines; it ends at the
        // first character of a value or at the end.
        while (p < e) {
            p = zpSkipSpace(p, e);
            if (p < e && *p == '#')
                p = zpLineEnd(p, e);
            else
                break;
        }
    }
    bool integer(int64_t& value)
    {
        skipSpace();
        const char* q = p;
        // The whole word must be an integer, so "3.5" is refused rather than read as 3. The
        // position moves only on success.
        if (!zpScanInt(q, e, value) || (q < e && !zpIsSpace(*q)))
            return false;
        p = q;
        return true;
    }
    bool real(float& value)
    {
        skipSpace();
        const char* q = p;
        // Text that scans as a number but is infinite or not a number is refused here, so OFF
        // positions need no later test.
        if (!zpScanFloat(q, e, value) || !std::isfinite(value))
            return false;
        while (q < e && !zpIsSpace(*q))
            ++q;
        p = q;
        return true;
    }
    // Past the rest of the current line (colours and other values after a record).
    void nextLine() { p = zpNextLine(zpLineEnd(p, e), e); }
    size_t left() const { return size_t(e - p); }
    bool atEnd()
    {
        skipSpace();
        return p >= e;
    }
    const char* p;
    const char* e;
};

// Returns false so that a reader can set the reason and leave in one statement.
bool refuse(QString& reason, const QString& text)
{
    reason = text;
    return false;
}

} // namespace

bool zpReadMeshOff(const QString& path, ZpMeshFileData& data, QString& reason)
{
    data.clear();
    ZpMappedFile file;
    if (!file.open(path))
        return refuse(reason, QStringLiteral("Cannot open the file"));
    const char* const text = file.data();
    const char* const e = text + file.size();
    // The header keyword, with its optional prefixes (COFF, NOFF, STOFF, ...).
    Tokens t(text, e);
    t.skipSpace();
    const char* headerEnd = zpLineEnd(t.p, e);
    // At most 256 bytes of the line are searched, which bounds the copy when the file has no line
    // ends.
    const QByteArray header(t.p, int(std::min<ptrdiff_t>(headerEnd - t.p, 256)));
    const int keyword = header.indexOf("OFF");
    if (keyword < 0)
        return refuse(reason, QStringLiteral("Invalid file header (no OFF)"));
    // Goes on right after the keyword, so the counts may stand on the same line ("OFF 8 6 12") or
    // on a later one. In "COFF" the keyword is found at 1 and reading resumes at 4.
    t.p += keyword + 3;
    int64_t counts[3] = {0, 0, 0};
    if (!t.integer(counts[0]) || !t.integer(counts[1]))
        return refuse(reason, QStringLiteral("Invalid element counts"));
    t.integer(counts[2]);
    t.nextLine();
    // A vertex takes at least six bytes ("0 0 0\n"), a face at least two.
    if (counts[0] < 0 || counts[1] < 0 || counts[0] > kMaxIndex || counts[1] > kMaxIndex
        || uint64_t(counts[0]) * 6 + uint64_t(counts[1]) * 2 > uint64_t(t.left()) + 1)
        return refuse(reason, QStringLiteral("Invalid element counts %1 %2").arg(counts[0]).arg(counts[1]));
    try {
        // Sized in full here and filled by index. The corner list below can only be guessed at, as
        // triangles, and grows when faces have more corners.
        data.positions.resize(size_t(counts[0]) * 3);
        for (int64_t v = 0; v < counts[0]; ++v) {
            float* xyz = &data.positions[size_t(v) * 3];
            if (!t.real(xyz[0]) || !t.real(xyz[1]) || !t.real(xyz[2]))
                return refuse(reason, QStringLiteral("Invalid vertex %1").arg(v));
            // Whatever follows z, such as a normal or colour, is dropped with its line, so the
            // next vertex has to begin on a new line.
            t.nextLine();
        }
        data.faceStarts.reserve(size_t(counts[1]) + 1);
        data.corners.reserve(size_t(counts[1]) * 3);
        for (int64_t f = 0; f < counts[1]; ++f) {
            int64_t n = 0;
            // Each index takes at least a separator and a digit, so n corners need 2n bytes. The
            // product is unsigned because twice the largest int64_t still fits in uint64_t.
            if (!t.integer(n) || n < 0 || uint64_t(n) * 2 > t.left())
                return refuse(reason, QStringLiteral("Invalid corner count of face %1").arg(f));
            for (int64_t k = 0; k < n; ++k) {
                int64_t index = 0;
                if (!t.integer(index) || index < 0 || index > kMaxIndex)
                    return refuse(reason, QStringLiteral("Invalid index in face %1").arg(f));
                data.corners.push_back(int32_t(index));
            }
            if (data.corners.size() > size_t(std::numeric_limits<uint32_t>::max()))
                return refuse(reason, QStringLiteral("The mesh has too many elements"));
            // Stores the end of this face, which is the start of the next; the leading 0 comes
            // from clear(). A face with n = 0 repeats the offset and stays as an empty polygon.
            data.faceStarts.push_back(uint32_t(data.corners.size()));
            t.nextLine();
        }
    } catch (const std::bad_alloc&) {
        data.clear();
        return refuse(reason, QStringLiteral("Out of memory"));
    }
    return true;
}

namespace {

// Walks the records of one PLY element, ASCII or binary, one value at a time.
class PlyValues
{
public:
    PlyValues(const ZpPlyHeader& header, const char* p, const char* e)
        : ascii(header.encoding == ZpPlyEncoding::Ascii), swap(zpPlyNeedsSwap(header.encoding)), t(p, e)
    {
    }

    // Gives every type as a double, so the caller needs one path for both encodings. In ASCII the
    // declared type decides the syntax: a property of an integer type refuses "3.0". False when
    // the data ends, the text does not fit or the value is not finite.
    bool value(ZpPlyType type, double& out)
    {
        if (ascii) {
            int64_t i = 0;
            if (zpPlyIsFloat(type)) {
                t.skipSpace();
                const char* q = t.p;
                if (!zpScanDouble(q, t.e, out) || !std::isfinite(out))
                    return false;
                t.p = q;
                return true;
            }
            if (!t.integer(i))
                return false;
            out = double(i);
            return true;
        }
        const size_t size = zpPlyTypeSize(type);
        // Must come before the decode, which reads size bytes from the position.
        if (t.left() < size)
            return false;
        out = zpPlyDecode(reinterpret_cast<const unsigned char*>(t.p), type, swap);
        t.p += size;
        return std::isfinite(out);
    }
    size_t left() const { return t.left(); }

    const bool ascii;
    const bool swap;
    Tokens t;
};

} // namespace

bool zpReadMeshPly(const QString& path, ZpMeshFileData& data, QString& reason)
{
    data.clear();
    ZpMappedFile file;
    if (!file.open(path))
        return refuse(reason, QStringLiteral("Cannot open the file"));
    ZpPlyHeader header;
    std::string why;
    if (!zpReadPlyHeader(file.data(), file.size(), header, why))
        return refuse(reason, QString::fromStdString(why));
    const ZpPlyElement* vertexElement = header.find("vertex");
    if (!vertexElement)
        return refuse(reason, QStringLiteral("The file has no vertex element"));
    // Places of the coordinates among the vertex properties, negative when missing. They need not
    // come first or in order: with three other properties ahead of x, y and z they are 3, 4 and 5.
    const int axes[3] = {vertexElement->find("x"), vertexElement->find("y"), vertexElement->find("z")};
    if (axes[0] < 0 || axes[1] < 0 || axes[2] < 0)
        return refuse(reason, QStringLiteral("The vertices have no x, y and z"));

    PlyValues values(header, file.data() + header.dataOffset, file.data() + file.size());
    try {
        // PLY stores its elements one after another without offsets, so elements of no interest
        // are walked value by value too, just to reach the next one.
        for (const ZpPlyElement& element : header.elements) {
            // Compared by address, so only the element that find() returned fills positions, even
            // if another has the same name. The header must not change during the loop.
            const bool isVertex = &element == vertexElement;
            const bool isFace = element.name == "face";
            int indexList = -1;
            if (isFace) {
                indexList = element.find("vertex_indices");
                if (indexList < 0)
                    indexList = element.find("vertex_index");
                // A plain property with the right name holds no corner list. The face records are
                // then read through without making polygons.
                if (indexList >= 0 && !element.properties[size_t(indexList)].list)
                    indexList = -1;
            }
            // A record without properties takes no room: however many the header claims, there is nothing
            // to walk (as the reference reader also skips them).
            if (element.properties.empty())
                continue;
            // Every record takes at least its fixed bytes (binary) or two bytes per value (ASCII).
            const uint64_t least = values.ascii ? 2 * uint64_t(element.properties.size()) : uint64_t(element.minimumSize);
            // The 1 allows for a last ASCII record without a line end. With 100 bytes left and 12
            // per record, 9 records pass and 10 are refused; a ninth that does not fit is caught
            // when its values are read.
            if (element.count > uint64_t(kMaxIndex) || (least > 0 && element.count > uint64_t(values.left()) / least + 1))
                return refuse(reason, QStringLiteral("Invalid count of element %1").arg(QString::fromStdString(element.name)));
            if (isVertex)
                data.positions.resize(size_t(element.count) * 3);
            if (isFace && indexList >= 0) {
                data.faceStarts.reserve(size_t(element.count) + 1);
                data.corners.reserve(size_t(element.count) * 3);
            }
            for (uint64_t r = 0; r < element.count; ++r) {
                for (size_t k = 0; k < element.properties.size(); ++k) {
                    const ZpPlyProperty& property = element.properties[k];
                    if (!property.list) {
                        double v = 0.0;
                        if (!values.value(property.type, v))
                            return refuse(reason, QStringLiteral("Invalid value in element %1 %2")
                                                      .arg(QString::fromStdString(element.name))
                                                      .arg(r));
                        if (isVertex)
                            for (int a = 0; a < 3; ++a)
                                if (int(k) == axes[a])
                                    data.positions[size_t(r) * 3 + size_t(a)] = float(v);
                        continue;
                    }
                    double count = 0.0;
                    // Every list entry takes at least one byte, so a length above the bytes left
                    // cannot be true. This bounds the loop below before it starts.
                    if (!values.value(property.countType, count) || count < 0 || count > double(values.left()))
                        return refuse(reason, QStringLiteral("Invalid list length in element %1 %2")
                                                  .arg(QString::fromStdString(element.name))
                                                  .arg(r));
                    // Other lists, such as texture coordinates per face, still have to be read to
                    // keep the position right, but their values are dropped.
                    const bool corners = isFace && int(k) == indexList;
                    for (int64_t i = 0; i < int64_t(count); ++i) {
                        double v = 0.0;
                        if (!values.value(property.type, v))
                            return refuse(reason, QStringLiteral("Invalid value in element %1 %2")
                                                      .arg(QString::fromStdString(element.name))
                                                      .arg(r));
                        if (corners) {
                            // The index list may be declared with a float type, so a fraction such
                            // as 3.5 has to be refused before the cast, along with values outside
                            // int32_t.
                            if (v < 0 || v > double(kMaxIndex) || v != std::floor(v))
                                return refuse(reason, QStringLiteral("Invalid index in face %1").arg(r));
                            data.corners.push_back(int32_t(v));
                        }
                    }
                    if (corners) {
                        if (data.corners.size() > size_t(std::numeric_limits<uint32_t>::max()))
                            return refuse(reason, QStringLiteral("The mesh has too many elements"));
                        // An empty list repeats the last offset, so polygon numbers keep matching
                        // the face records.
                        data.faceStarts.push_back(uint32_t(data.corners.size()));
                    }
                }
                // Drops extra values at the end of an ASCII record. Binary data has no lines, and
                // skipping there would lose records.
                if (values.ascii)
                    values.t.nextLine();
                // Each coordinate on its own: a sum of large finite ones overflows.
                const float* xyz = isVertex ? &data.positions[size_t(r) * 3] : nullptr;
                // Needed although each value was already tested as a double: 1e300 is finite as a
                // double but not once stored as a float.
                if (xyz && (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2])))
                    return refuse(reason, QStringLiteral("Invalid vertex %1").arg(r));
            }
        }
    } catch (const std::bad_alloc&) {
        data.clear();
        return refuse(reason, QStringLiteral("Out of memory"));
    }
    return true;
}

// The parsing and the merging of corners happen in zpReadSTL; this turns its status into a reason
// and its matrices into the flat lists.
bool zpReadMeshStl(const QString& path, ZpMeshFileData& data, QString& reason)
{
    data.clear();
    Eigen::MatrixXf vertices;
    Eigen::MatrixXi triangles;
    // Required by the call but not passed on, so the result has no normals.
    Eigen::MatrixXf normals;
    ZpStlReadStatus status;
    if (!zpReadSTL(path, vertices, triangles, normals, &status)) {
        switch (status.error) {
        case ZpStlError::Open:
            return refuse(reason, QStringLiteral("Cannot open the file"));
        case ZpStlError::Count:
            return refuse(reason, QStringLiteral("The file is too short for a triangle count"));
        case ZpStlError::Truncated:
            return refuse(reason, QStringLiteral("The file ends before its last triangle"));
        case ZpStlError::Syntax:
            return refuse(reason, QStringLiteral("Invalid vertex line %1").arg(status.where + 1));
        case ZpStlError::NotFinite:
            // A binary file is reported by facet with the number as given, a text file by line
            // with 1 added to the 0-based number.
            return refuse(reason, QStringLiteral("Invalid vertex coordinate in %1 %2")
                                      .arg(status.binary ? QStringLiteral("facet") : QStringLiteral("line"))
                                      .arg(status.where + (status.binary ? 0 : 1)));
        case ZpStlError::TooLarge:
            return refuse(reason, QStringLiteral("The mesh has too many elements"));
        default:
            return refuse(reason, QStringLiteral("Out of memory"));
        }
    }
    try {
        // Copied value by value because the matrix keeps each axis together, while positions wants
        // x, y and z of one vertex side by side.
        data.positions.resize(size_t(vertices.rows()) * 3);
        for (Eigen::Index i = 0; i < vertices.rows(); ++i)
            for (int a = 0; a < 3; ++a)
                data.positions[size_t(i) * 3 + size_t(a)] = vertices(i, a);
        data.corners.resize(size_t(triangles.rows()) * 3);
        data.faceStarts.resize(size_t(triangles.rows()) + 1);
        for (Eigen::Index t = 0; t < triangles.rows(); ++t) {
            for (int k = 0; k < 3; ++k)
                data.corners[size_t(t) * 3 + size_t(k)] = triangles(t, k);
            // Every polygon has three corners, so the ends are 3, 6, 9 and so on. Entry 0 keeps
            // the 0 from clear(), as resize does not touch existing entries.
            data.faceStarts[size_t(t) + 1] = uint32_t(t + 1) * 3;
        }
    } catch (const std::bad_alloc&) {
        data.clear();
        return refuse(reason, QStringLiteral("Out of memory"));
    }
    return true;
}
