// OFF reference reader: the header line, the counts, one vertex per line (parsed on all cores) and the
// faces, fanned into the triangle cache and read back like the PLY reader's. Comment and blank lines may
// stand anywhere after the header. Faces are parsed line by line on all cores when each stands on a line
// of its own, and as one stream of numbers otherwise (a face may then run over several lines).
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "objects/referencemesh/ZpReferenceMesh.h"

#include "app/ZpInterface.h"
#include "framework/ZpLog.h"
#include "objects/referencemesh/ZpMappedFile.h"
#include "objects/referencemesh/ZpReferenceMeshDetail.h"
#include "objects/referencemesh/ZpTextScan.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

constexpr uint64_t kMaxElements = 0x7FFFFFFFu;
constexpr uint64_t kLinesPerChunk = 8192;
// Progress steps per section (vertices from 0 to 50 percent, faces from 50 to 100).
constexpr size_t kSlices = 5;
constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();

// A line without anything but blanks, or whose first word starts with '#'.
bool isSkipped(const char* p, const char* lineEnd)
{
    p = zpSkipBlanks(p, lineEnd);
    return p == lineEnd || *p == '#';
}

// A line of the vertex or face section: anything but blanks, and no comment.
bool isRecordLine(const char* p, const char* lineEnd)
{
    return !isSkipped(p, lineEnd);
}

void lowerTo(std::atomic<uint64_t>& first, uint64_t value)
{
    uint64_t seen = first.load();
    while (value < seen && !first.compare_exchange_weak(seen, value)) {
    }
}

// Three numbers at the start of a vertex line, as "%f %f %f" reads them (blanks between are optional).
bool parseVertexLine(const char* p, const char* lineEnd, float* xyz)
{
    for (int k = 0; k < 3; ++k) {
        p = zpSkipBlanks(p, lineEnd);
        if (!zpScanFloat(p, lineEnd, xyz[k]))
            return false;
    }
    return true;
}

// The first error of the faces, in file order.
enum class FaceError
{
    None,
    // A corner count or index that is no number, or the file ended inside a face.
    Syntax,
    NegativeCount,
    BadIndex,
};

} // namespace

bool ZpReferenceMesh::loadOff()
{
    ZpMappedFile file;
    if (!file.open(filePath)) {
        zpLog(interface) << "Couldn't read" << filePath;
        return false;
    }
    zpLog(interface) << "Read" << filePath << "(" << fileBaseName << ")";
    if (interface) {
        interface->progress(QStringLiteral("Reading reference mesh..."), 1);
        interface->startTimer();
        interface->setWaitCursor();
    }
    if (!openTempFilesForWriting())
        return false;
    const QString progressText = QStringLiteral("Reading reference mesh...") + QStringLiteral(" (press ESC to abort)");
    addGroup("world");

    const auto aborted = [this]() { return interface && interface->isAbort(); };

    const char* const text = file.data();
    const char* const e = text + file.size();
    if (file.size() == 0) {
        zpLog(interface) << "Warning:" << "Invalid file header! (couldn't read it)";
        return failRead(false);
    }
    const char* headerEnd = zpLineEnd(text, e);
    // As a line buffer of 8192 bytes holds it.
    const QByteArray headerLine = QByteArray(text, int(std::min<ptrdiff_t>(headerEnd - text, 8191))).trimmed();
    zpLog(interface) << QString::fromLatin1(headerLine);
    const int keyword = headerLine.indexOf("OFF");
    if (keyword < 0) {
        zpLog(interface) << "Warning:" << "Invalid file header! (no OFF)";
        return failRead(false);
    }
    if (headerLine.contains('N'))
        zpLog(interface) << "File has normals";
    if (headerLine.contains('C'))
        zpLog(interface) << "File has vertex colors";

    // The counts: on the header line after the keyword when some writer put them there, else on the first
    // line after it that is no comment and not blank.
    const char* p = zpNextLine(headerEnd, e);
    const char* countsBegin = text + keyword + 3;
    const char* countsEnd = headerEnd;
    {
        const char* q = zpSkipBlanks(countsBegin, countsEnd);
        if (q == countsEnd || *q == '#') {
            while (p < e && isSkipped(p, zpLineEnd(p, e)))
                p = zpNextLine(zpLineEnd(p, e), e);
            countsBegin = p;
            countsEnd = zpLineEnd(p, e);
            p = zpNextLine(countsEnd, e);
        }
    }
    int64_t counts[2] = {-1, -1};
    {
        const char* q = countsBegin;
        for (int64_t& count : counts) {
            q = zpSkipBlanks(q, countsEnd);
            if (!zpScanInt(q, countsEnd, count))
                count = -1;
        }
    }
    if (counts[0] < 0 || counts[1] < 0) {
        zpLog(interface) << "Warning:" << "Invalid file header! (no vertex and face counts)";
        zpLog(interface) << "FAILED";
        return failRead(true);
    }
    if (uint64_t(counts[0]) > kMaxElements || uint64_t(counts[1]) > kMaxElements) {
        zpLog(interface) << "Warning:" << "The mesh has too many elements!";
        zpLog(interface) << "FAILED";
        return failRead(true);
    }
    const uint32_t vertexCount = uint32_t(counts[0]);
    const uint64_t faceCount = uint64_t(counts[1]);

    zpLog(interface) << "Alloc vertices...";
    if (vertexCount == 0) {
        if (interface)
            interface->memoryError();
        zpLog(interface) << "FAILED";
        return failRead(true);
    }
    // A vertex line holds at least five characters and a line end: a count the rest of the file cannot
    // hold ends the read before anything is allocated for it.
    if (uint64_t(vertexCount) > (uint64_t(e - p) + 1) / 6) {
        zpLog(interface) << "FAILED";
        return failRead(true);
    }
    numVertices = vertexCount;
    vertices = static_cast<float*>(allocate(numVertices, 3 * sizeof(float)));
    mask = vertices ? static_cast<uint8_t*>(allocate(numVertices, 1, true)) : nullptr;
    if (!vertices || !mask) {
        zpLog(interface) << "FAILED";
        return failRead(true);
    }
    zpLog(interface) << "Done";

    try {
        zpLog(interface) << "Reading vertices...";
        std::vector<const char*> starts;
        const char* sectionEnd = p;
        if (!zpFindLineChunks(p, e, vertexCount, kLinesPerChunk, isRecordLine, starts, sectionEnd)) {
            zpLog(interface) << "FAILED";
            return failRead(true);
        }
        std::atomic<uint64_t> firstBad(kNone);
        std::atomic<uint64_t> firstNotFinite(kNone);
        float* const positions = vertices;
        const bool up = yUp;
        for (size_t slice = 0; slice < kSlices; ++slice) {
            if (aborted())
                return failRead(false);
            if (interface)
                interface->progress(progressText, int(10 * slice));
            const size_t from = starts.size() * slice / kSlices;
            const size_t to = starts.size() * (slice + 1) / kSlices;
            tbb::parallel_for(tbb::blocked_range<size_t>(from, to, 1), [&](const tbb::blocked_range<size_t>& r) {
                for (size_t c = r.begin(); c != r.end(); ++c) {
                    const uint64_t first = uint64_t(c) * kLinesPerChunk;
                    const uint64_t last = std::min<uint64_t>(vertexCount, first + kLinesPerChunk);
                    const char* q = starts[c];
                    for (uint64_t i = first; i < last;) {
                        const char* lineEnd = zpLineEnd(q, e);
                        if (!isSkipped(q, lineEnd)) {
                            float xyz[3];
                            if (!parseVertexLine(q, lineEnd, xyz)) {
                                lowerTo(firstBad, i);
                                return;
                            }
                            if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2]))
                                lowerTo(firstNotFinite, i);
                            float* v = positions + 3 * size_t(i);
                            v[0] = xyz[0];
                            v[1] = up ? xyz[1] : xyz[2];
                            v[2] = up ? xyz[2] : xyz[1];
                            ++i;
                        }
                        q = zpNextLine(lineEnd, e);
                    }
                }
            });
        }
        if (firstBad != kNone || firstNotFinite != kNone) {
            if (firstBad == kNone || firstNotFinite < firstBad)
                zpLog(interface) << "Warning:" << "Invalid vertex coordinate in vertex" << qulonglong(firstNotFinite.load());
            else
                zpLog(interface) << "Warning:" << "Couldn't read vertex" << qulonglong(firstBad.load());
            zpLog(interface) << "FAILED";
            return failRead(true);
        }
        p = sectionEnd;
        zpLog(interface) << "Done";

        // Faces, fanned into triangles (three corners each) per chunk of lines, joined in file order.
        std::vector<std::vector<int32_t>> chunkTriangles;
        std::vector<int32_t> corners;
        FaceError error = FaceError::None;
        uint64_t errorFace = kNone;
        bool lines = zpFindLineChunks(p, e, faceCount, kLinesPerChunk, isRecordLine, starts, sectionEnd);
        if (lines) {
            chunkTriangles.resize(starts.size());
            std::atomic<bool> regular(true);
            std::atomic<uint64_t> firstNegative(kNone);
            std::atomic<uint64_t> firstBadIndex(kNone);
            for (size_t slice = 0; slice < kSlices && regular; ++slice) {
                if (aborted())
                    return failRead(false);
                if (interface)
                    interface->progress(progressText, int(50 + 10 * slice));
                const size_t from = starts.size() * slice / kSlices;
                const size_t to = starts.size() * (slice + 1) / kSlices;
                tbb::parallel_for(tbb::blocked_range<size_t>(from, to, 1), [&](const tbb::blocked_range<size_t>& r) {
                    std::vector<int32_t> face;
                    for (size_t c = r.begin(); c != r.end() && regular; ++c) {
                        std::vector<int32_t>& out = chunkTriangles[c];
                        const uint64_t first = uint64_t(c) * kLinesPerChunk;
                        const uint64_t last = std::min<uint64_t>(faceCount, first + kLinesPerChunk);
                        const char* q = starts[c];
                        for (uint64_t f = first; f < last;) {
                            const char* lineEnd = zpLineEnd(q, e);
                            if (isSkipped(q, lineEnd)) {
                                q = zpNextLine(lineEnd, e);
                                continue;
                            }
                            int64_t n = 0;
                            q = zpSkipBlanks(q, lineEnd);
                            if (!zpScanInt(q, lineEnd, n)) {
                                regular = false;
                                return;
                            }
                            if (n < 0) {
                                lowerTo(firstNegative, f);
                                n = 0;
                            }
                            face.clear();
                            bool bad = false;
                            for (int64_t k = 0; k < n; ++k) {
                                int64_t index = 0;
                                q = zpSkipBlanks(q, lineEnd);
                                // A face that goes on on the next line is read as a stream below.
                                if (!zpScanInt(q, lineEnd, index)) {
                                    regular = false;
                                    return;
                                }
                                bad = bad || index < 0 || index >= int64_t(vertexCount);
                                face.push_back(int32_t(bad ? 0 : index));
                            }
                            if (bad)
                                lowerTo(firstBadIndex, f);
                            for (size_t k = 1; k + 1 < face.size(); ++k) {
                                out.push_back(face[0]);
                                out.push_back(face[k]);
                                out.push_back(face[k + 1]);
                            }
                            ++f;
                            q = zpNextLine(lineEnd, e);
                        }
                    }
                });
            }
            lines = regular;
            if (lines) {
                const uint64_t negative = firstNegative;
                const uint64_t badIndex = firstBadIndex;
                if (negative != kNone || badIndex != kNone) {
                    errorFace = std::min(negative, badIndex);
                    error = negative < badIndex ? FaceError::NegativeCount : FaceError::BadIndex;
                }
                size_t total = 0;
                for (const std::vector<int32_t>& t : chunkTriangles)
                    total += t.size();
                corners.reserve(total);
                for (std::vector<int32_t>& t : chunkTriangles) {
                    corners.insert(corners.end(), t.begin(), t.end());
                    std::vector<int32_t>().swap(t);
                }
            }
        }
        if (!lines) {
            // The faces as one stream: a count, that many indices (line ends between them allowed), and
            // whatever follows the last index on its line (face colours) is skipped; a '#' where a count is
            // due comments out the rest of its line.
            std::vector<std::vector<int32_t>>().swap(chunkTriangles);
            std::vector<int32_t> face;
            for (uint64_t f = 0; f < faceCount && error == FaceError::None;) {
                if ((f & 0xFFFF) == 0) {
                    if (aborted())
                        return failRead(false);
                    if (interface)
                        interface->progress(progressText, int(50 + (f * 5 / faceCount) * 10));
                }
                p = zpSkipSpace(p, e);
                if (p < e && *p == '#') {
                    p = zpNextLine(zpLineEnd(p, e), e);
                    continue;
                }
                int64_t n = 0;
                if (!zpScanInt(p, e, n)) {
                    error = FaceError::Syntax;
                    errorFace = f;
                    break;
                }
                if (n < 0) {
                    error = FaceError::NegativeCount;
                    errorFace = f;
                    break;
                }
                // Every index takes at least a digit and a separator.
                if (uint64_t(n) > uint64_t(e - p) / 2 + 1) {
                    error = FaceError::Syntax;
                    errorFace = f;
                    break;
                }
                face.clear();
                for (int64_t k = 0; k < n; ++k) {
                    int64_t index = 0;
                    p = zpSkipSpace(p, e);
                    if (!zpScanInt(p, e, index)) {
                        error = FaceError::Syntax;
                        break;
                    }
                    if (index < 0 || index >= int64_t(vertexCount)) {
                        error = FaceError::BadIndex;
                        break;
                    }
                    face.push_back(int32_t(index));
                }
                if (error != FaceError::None) {
                    errorFace = f;
                    break;
                }
                p = zpNextLine(zpLineEnd(p, e), e);
                for (size_t k = 1; k + 1 < face.size(); ++k) {
                    corners.push_back(face[0]);
                    corners.push_back(face[k]);
                    corners.push_back(face[k + 1]);
                }
                ++f;
            }
        }
        if (error != FaceError::None) {
            if (error == FaceError::NegativeCount)
                zpLog(interface) << "Warning:" << "Invalid corner count in face" << qulonglong(errorFace);
            else if (error == FaceError::BadIndex)
                zpLog(interface) << "Warning:" << "Invalid vertex index in face" << qulonglong(errorFace);
            else
                zpLog(interface) << "Warning:" << "Couldn't read face" << qulonglong(errorFace);
            zpLog(interface) << "FAILED";
            return failRead(true);
        }
        zpLog(interface) << "Done";
        if (corners.size() / 3 > kMaxElements) {
            zpLog(interface) << "Warning:" << "The mesh has too many elements!";
            zpLog(interface) << "FAILED";
            return failRead(true);
        }
        // The one-list form of the cache's polygon writer, a triangle at a time.
        ZpReferenceMeshGroup* world = groups[0];
        polygonVertexIndices.resize(3);
        for (size_t i = 0; i < corners.size(); i += 3) {
            std::copy(corners.begin() + ptrdiff_t(i), corners.begin() + ptrdiff_t(i) + 3, polygonVertexIndices.begin());
            writePolygon(polygonVertexIndices, world->index, world->numTriangles, numTriangles);
        }
        polygonVertexIndices.clear();
    } catch (const std::bad_alloc&) {
        if (interface)
            interface->memoryError();
        zpLog(interface) << "FAILED";
        return failRead(true);
    }
    writeTrianglesBuffer(true);
    closeTempFiles();
    return readTriangleCacheBack(false);
}
