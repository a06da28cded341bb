// STL reference reader, ASCII or binary. A file whose size is exactly that of its binary facet count is
// binary whatever its header says (many binary writers start the header with "solid"); otherwise a first
// line holding "solid" marks ASCII. The facets are collected, then corners that are exactly equal are
// merged into one vertex: the vertices come out sorted by x, then y, then z. Both encodings are parsed
// on all cores.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/parallel_sort.h>

#include "objects/referencemesh/ZpReferenceMesh.h"

#include "app/ZpInterface.h"
#include "app/ZpLogDevice.h"
#include "objects/referencemesh/ZpMappedFile.h"
#include "objects/referencemesh/ZpReferenceMeshDetail.h"
#include "objects/referencemesh/ZpTextScan.h"

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

constexpr uint64_t kMaxElements = 0x7FFFFFFFu;
// Text parsed by one task.
constexpr size_t kRunBytes = size_t(1) << 20;
constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();

// What one line of an ASCII file does to the facet being read.
enum Event : uint8_t
{
    kOuter,
    kVertex,
    kEndLoop,
};

// The events of one run of lines, with the corners of its "vertex" lines.
struct Run
{
    std::vector<uint8_t> events;
    std::vector<float> corners;
    // Line (counted from the start of the run) of the first "vertex" line that is not four words, or of
    // the first coordinate that is not finite.
    uint64_t badLine = kNone;
    bool notFinite = false;
    uint64_t lines = 0;
};

bool wordIs(const char* w, const char* we, const char* keyword)
{
    const size_t n = std::strlen(keyword);
    return size_t(we - w) == n && std::memcmp(w, keyword, n) == 0;
}

// A number as the C library's text-to-double conversion reads it, any text that is none being 0.
double wordValue(const char* w, const char* we)
{
    double value = 0.0;
    const char* p = w;
    if (!zpScanDouble(p, we, value))
        return 0.0;
    return value;
}

void parseRun(const char* p, const char* e, Run& run)
{
    const char* words[5][2];
    while (p < e) {
        const char* lineEnd = zpLineEnd(p, e);
        const uint64_t line = run.lines++;
        int n = 0;
        const char* q = p;
        while (n < 5) {
            q = zpSkipBlanks(q, lineEnd);
            if (q == lineEnd)
                break;
            words[n][0] = q;
            while (q < lineEnd && !zpIsBlank(*q))
                ++q;
            words[n][1] = q;
            ++n;
        }
        p = lineEnd < e ? lineEnd + 1 : e;
        if (n == 0)
            continue;
        if (wordIs(words[0][0], words[0][1], "outer")) {
            run.events.push_back(kOuter);
        } else if (wordIs(words[0][0], words[0][1], "endloop")) {
            run.events.push_back(kEndLoop);
        } else if (wordIs(words[0][0], words[0][1], "vertex")) {
            if (n != 4) {
                run.badLine = line;
                return;
            }
            float xyz[3];
            for (int k = 0; k < 3; ++k) {
                const double v = wordValue(words[k + 1][0], words[k + 1][1]);
                xyz[k] = float(v);
                if (!std::isfinite(xyz[k])) {
                    run.badLine = line;
                    run.notFinite = true;
                    return;
                }
            }
            run.events.push_back(kVertex);
            run.corners.insert(run.corners.end(), xyz, xyz + 3);
        }
    }
}

// A corner's position as a key that sorts like the floats (0 and -0 being one key), with its corner
// number last, so that equal positions sort by their order in the file: x and y in the high word, z and
// the corner in the low one.
struct CornerKey
{
    uint64_t high;
    uint64_t low;

    bool operator<(const CornerKey& o) const { return high != o.high ? high < o.high : low < o.low; }
    bool samePosition(const CornerKey& o) const { return high == o.high && (low >> 32) == (o.low >> 32); }
    uint32_t corner() const { return uint32_t(low); }
};

uint32_t orderedKey(float f)
{
    if (f == 0.0f)
        f = 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

} // namespace

bool ZpReferenceMesh::loadStl()
{
    if (interface) {
        interface->startTimer();
        interface->setWaitCursor();
    }
    zpLog(interface) << "Read " << filePath << "(" << fileBaseName << ")";
    const auto endProgress = [this]() {
        if (interface) {
            interface->progress();
            interface->restoreCursor();
        }
    };
    // Failures once the reference holds something: it is emptied again.
    const auto fail = [this]() {
        zpLog(interface) << "FAILED";
        return failRead(true);
    };
    if (interface)
        interface->progress(QStringLiteral("Reading reference mesh..."), 1);

    ZpMappedFile file;
    if (!file.open(filePath)) {
        zpLog(interface) << "Couldn't load" << filePath;
        endProgress();
        return false;
    }
    if (interface)
        interface->progress(QStringLiteral("Reading reference mesh..."), 50);

    const size_t size = file.size();
    uint32_t binaryCount = 0;
    if (size >= 84)
        binaryCount = qFromLittleEndian<uint32_t>(file.udata() + 80);
    bool binary = size >= 84 && uint64_t(size) == 84 + 50 * uint64_t(binaryCount);
    if (!binary) {
        // The first line, up to 255 characters, a zero byte or its line end.
        const size_t limit = std::min<size_t>(size, 255);
        const char* first = file.data();
        size_t n = 0;
        while (n < limit && first[n] != 0 && first[n] != '\n')
            ++n;
        const QByteArray line = QByteArray(first, int(n)).toLower();
        binary = !line.contains("solid");
    }

    // Three corners (nine floats) per facet, in file order.
    std::vector<float> facets;
    try {
        if (binary) {
            if (size < 84) {
                zpLog(interface) << "Couldn't read STL triangle count!";
                zpLog(interface) << "Couldn't load binary STL" << filePath;
                endProgress();
                return false;
            }
            if (84 + 50 * uint64_t(binaryCount) > uint64_t(size)) {
                zpLog(interface) << "EOF!!!!!!";
                zpLog(interface) << "Couldn't load binary STL" << filePath;
                endProgress();
                return false;
            }
            facets.resize(size_t(binaryCount) * 9);
            const unsigned char* data = file.udata() + 84;
            float* out = facets.data();
            std::atomic<uint64_t> firstBad(kNone);
            tbb::parallel_for(tbb::blocked_range<uint32_t>(0, binaryCount, 1024), [&](const tbb::blocked_range<uint32_t>& r) {
                for (uint32_t i = r.begin(); i != r.end(); ++i) {
                    // The facet normal (12 bytes) and the attribute word at the end are not used.
                    const unsigned char* record = data + 50 * size_t(i) + 12;
                    float* corner = out + 9 * size_t(i);
                    for (int k = 0; k < 9; ++k) {
                        const uint32_t bits = qFromLittleEndian<uint32_t>(record + 4 * k);
                        std::memcpy(corner + k, &bits, 4);
                        if (!std::isfinite(corner[k])) {
                            uint64_t seen = firstBad.load();
                            while (i < seen && !firstBad.compare_exchange_weak(seen, i)) {
                            }
                        }
                    }
                }
            });
            if (firstBad != kNone) {
                zpLog(interface) << "Warning:" << "Invalid vertex coordinate in facet" << qulonglong(firstBad.load());
                zpLog(interface) << "Couldn't load binary STL" << filePath;
                endProgress();
                return false;
            }
        } else {
            // Runs of whole lines are turned into events on all cores; the facets are then assembled from
            // the events in file order.
            const char* text = file.data();
            const char* const end = text + size;
            std::vector<const char*> cuts{text};
            while (cuts.back() < end) {
                const char* next = cuts.back() + std::min(kRunBytes, size_t(end - cuts.back()));
                const char* lineEnd = zpLineEnd(next, end);
                cuts.push_back(lineEnd < end ? lineEnd + 1 : end);
            }
            std::vector<Run> runs(cuts.size() - 1);
            tbb::parallel_for(tbb::blocked_range<size_t>(0, runs.size(), 1), [&](const tbb::blocked_range<size_t>& r) {
                for (size_t i = r.begin(); i != r.end(); ++i)
                    parseRun(cuts[i], cuts[i + 1], runs[i]);
            });
            uint64_t linesBefore = 0;
            for (const Run& run : runs) {
                if (run.badLine != kNone) {
                    if (run.notFinite)
                        zpLog(interface) << "Warning:" << "Invalid vertex coordinate in line" << qulonglong(linesBefore + run.badLine);
                    zpLog(interface) << "Couldn't load ASCII STL" << filePath;
                    endProgress();
                    return false;
                }
                linesBefore += run.lines;
            }
            size_t corners = 0;
            for (const Run& run : runs)
                corners += run.corners.size();
            facets.reserve(corners);
            // The loop being read: how many corners it has had, and its first three.
            float loop[9];
            size_t loopCorners = 0;
            for (Run& run : runs) {
                const float* corner = run.corners.data();
                for (const uint8_t event : run.events) {
                    if (event == kVertex) {
                        if (loopCorners < 3)
                            std::memcpy(loop + 3 * loopCorners, corner, 12);
                        ++loopCorners;
                        corner += 3;
                    } else {
                        if (event == kEndLoop && loopCorners == 3)
                            facets.insert(facets.end(), loop, loop + 9);
                        loopCorners = 0;
                    }
                }
                std::vector<uint8_t>().swap(run.events);
                std::vector<float>().swap(run.corners);
            }
        }
    } catch (const std::bad_alloc&) {
        if (interface)
            interface->memoryError();
        return fail();
    }
    file.close();

    const uint64_t facetCount = facets.size() / 9;
    if (facetCount > kMaxElements) {
        zpLog(interface) << "Warning:" << "The mesh has too many elements!";
        return fail();
    }
    const uint32_t cornerCount = uint32_t(facetCount * 3);

    // Equal corners: sorted by position (then by their order in the file), each run of equal positions
    // is one vertex, which keeps the position of the run's first corner.
    zpLog(interface) << "Remove duplicate vertices...";
    std::vector<uint32_t> vertexOfCorner;
    std::vector<uint32_t> firstCorner;
    try {
        std::vector<CornerKey> keys(cornerCount);
        const float* f = facets.data();
        tbb::parallel_for(tbb::blocked_range<uint32_t>(0, cornerCount, 4096), [&](const tbb::blocked_range<uint32_t>& r) {
            for (uint32_t c = r.begin(); c != r.end(); ++c)
                keys[c] = CornerKey{uint64_t(orderedKey(f[3 * size_t(c)])) << 32 | orderedKey(f[3 * size_t(c) + 1]),
                                    uint64_t(orderedKey(f[3 * size_t(c) + 2])) << 32 | c};
        });
        tbb::parallel_sort(keys.begin(), keys.end());
        vertexOfCorner.resize(cornerCount);
        firstCorner.reserve(cornerCount / 4 + 16);
        for (uint32_t i = 0; i < cornerCount; ++i) {
            if (i == 0 || !keys[i].samePosition(keys[i - 1]))
                firstCorner.push_back(keys[i].corner());
            vertexOfCorner[keys[i].corner()] = uint32_t(firstCorner.size() - 1);
        }
    } catch (const std::bad_alloc&) {
        if (interface)
            interface->memoryError();
        return fail();
    }
    zpLog(interface) << cornerCount << uint32_t(firstCorner.size());

    if (interface)
        interface->progress(QStringLiteral("Reading reference mesh..."), 90);
    ZpReferenceMeshGroup* world = addGroup("world");
    hasVertexColors = false;
    useVertexColors = false;
    numVertexNormals = 0;

    zpLog(interface) << "Alloc vertices...";
    numVertices = uint32_t(firstCorner.size());
    if (numVertices == 0) {
        zpLog(interface) << "The file has no vertices!";
        return fail();
    }
    zpLog(interface) << "Alloc vertices...";
    vertices = static_cast<float*>(allocate(numVertices, 3 * sizeof(float)));
    mask = vertices ? static_cast<uint8_t*>(allocate(numVertices, 1, true)) : nullptr;
    if (!vertices || !mask)
        return fail();
    zpLog(interface) << "Done";

    zpLog(interface) << "Transfer vertices...";
    {
        float* const out = vertices;
        const float* const in = facets.data();
        const uint32_t* const source = firstCorner.data();
        const bool up = yUp;
        tbb::parallel_for(tbb::blocked_range<uint32_t>(0, numVertices, 4096), [&](const tbb::blocked_range<uint32_t>& r) {
            for (uint32_t i = r.begin(); i != r.end(); ++i) {
                const float* p = in + 3 * size_t(source[i]);
                float* v = out + 3 * size_t(i);
                v[0] = p[0];
                v[1] = up ? p[1] : p[2];
                v[2] = up ? p[2] : p[1];
            }
        });
    }
    zpLog(interface) << "Done";
    std::vector<float>().swap(facets);

    numTriangles = uint32_t(facetCount);
    zpLog(interface) << "Alloc triangles...";
    if (numTriangles == 0) {
        zpLog(interface) << "The file has no triangles!";
        return fail();
    }
    triangles = static_cast<ZpReferenceTriangle*>(allocate(numTriangles, sizeof(ZpReferenceTriangle), true));
    if (!triangles)
        return fail();
    zpLog(interface) << "Done";
    zpLog(interface) << "Alloc triangle normals...";
    triangleNormals = static_cast<float*>(allocate(numTriangles, 3 * sizeof(float)));
    if (!triangleNormals)
        return fail();
    zpLog(interface) << "Done";
    world->numTriangles = numTriangles;
    zpLog(interface) << "Alloc group" << world->name << world->numTriangles;
    world->triangles = static_cast<uint32_t*>(allocate(numTriangles, sizeof(uint32_t)));
    if (!world->triangles)
        return fail();
    zpLog(interface) << "Done";

    zpLog(interface) << "Transfer triangles...";
    {
        ZpReferenceTriangle* const out = triangles;
        uint32_t* const list = world->triangles;
        const uint32_t* const vertexOf = vertexOfCorner.data();
        const bool up = yUp;
        tbb::parallel_for(tbb::blocked_range<uint32_t>(0, numTriangles, 4096), [&](const tbb::blocked_range<uint32_t>& r) {
            for (uint32_t i = r.begin(); i != r.end(); ++i) {
                ZpReferenceTriangle& t = out[i];
                for (int k = 0; k < 3; ++k)
                    t.v[k] = vertexOf[3 * size_t(i) + size_t(up ? k : 2 - k)];
                t.group = 0;
                list[i] = i;
            }
        });
    }
    zpLog(interface) << "Done";
    zpLog(interface) << getCounts();
    if (interface) {
        interface->logDoneTimer();
        interface->restoreCursor();
        interface->progress();
    }
    return true;
}
