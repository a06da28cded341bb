// Parse caches: four raw binary files per reference in the private temporary folder, the staging buffers
// that fill them in blocks, fan triangulation into cache records, and readCache, which turns the caches
// into the mesh arrays after checking every index against the counts.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "objects/referencemesh/ZpReferenceMesh.h"

#include "app/ZpInterface.h"
#include "framework/ZpLog.h"
#include "objects/referencemesh/ZpCacheFiles.h"
#include "objects/referencemesh/ZpReferenceMeshDetail.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

// Records read from the triangle cache per block.
constexpr size_t kTriangleBlock = 16384;
// Starting value for the minimum search over rejected record indices: a real index is smaller and
// replaces it, so finding it unchanged afterwards means that no record was rejected.
constexpr uint32_t kNoTriangle = 0xFFFFFFFFu;

// Reads exactly `bytes` at `offset`; false on a short read.
bool readAt(int fd, void* data, size_t bytes, off_t offset)
{
    // pread takes its own offset and leaves the descriptor's position alone, so tasks running at
    // the same time can share one descriptor.
    char* p = static_cast<char*>(data);
    while (bytes > 0) {
        const ssize_t n = ::pread(fd, p, bytes, offset);
        // A signal that arrives before any data was read is not an error; the same range is asked
        // for again.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file and a negative value any other error; both mean that the
        // wanted bytes cannot be had.
        if (n <= 0)
            return false;
        // A single call may return fewer bytes than asked, so pointer, remainder and offset move
        // on together and the loop asks for the rest.
        p += n;
        bytes -= size_t(n);
        offset += n;
    }
    return true;
}

// Reads `count` elements; logs the shortfall the way every cache read reports it.
bool readElements(ZpInterface* ui, std::FILE* file, void* data, size_t size, size_t count)
{
    // For a count of zero fread is not called and 0 == 0 counts as success, so data may then be
    // null.
    const size_t read = count ? std::fread(data, size, count, file) : 0;
    if (read == count)
        return true;
    zpLog(ui) << "FAILED";
    // The last number is the expected size in bytes: 100 positions of 12 bytes print 1200.
    zpLog(ui) << "Warning:" << "Read" << qulonglong(read) << "elements, instead of " << qulonglong(count)
              << qulonglong(count * size);
    return false;
}

} // namespace

// Writing and reading both get their paths here, so fileBaseName must not change between filling
// the caches and readCache.
QString ZpReferenceMesh::cacheFilePath(const char* suffix) const
{
    return zpCacheFilePath(interface, fileBaseName, suffix);
}

// The message ends in an open bracket; the path and the closing bracket are added here. The handle
// is stored in the caller's member even when it is null.
bool ZpReferenceMesh::openCacheForWriting(const char* suffix, std::FILE*& file, const char* message)
{
    const QString path = cacheFilePath(suffix);
    file = zpCreateCacheFile(path);
    if (file)
        return true;
    // Only the positions file has its message prefixed as a warning.
    if (std::strcmp(suffix, "_positions") == 0)
        zpLog(interface) << "Warning:" << message << path << ")";
    else
        zpLog(interface) << message << path << ")";
    return false;
}

bool ZpReferenceMesh::openTempFilesForWriting()
{
    // The chain stops at the first file that cannot be created, so the later ones are not tried;
    // those opened before it are closed again below.
    const bool ok = openCacheForWriting("_positions", positionsCacheFile, "Couldn't write vertex positions cache file! (")
                    && openCacheForWriting("_texCoords", texCoordsCacheFile, "Couldn't write texture coordinates cache file! (")
                    && openCacheForWriting("_colors", colorsCacheFile, "Couldn't write vertex colors cache file! (")
                    && openCacheForWriting("_triangles", trianglesCacheFile, "Couldn't write triangles cache file! (");
    if (ok)
        return true;
    closeTempFiles();
    if (interface) {
        interface->restoreCursor();
        interface->progress();
    }
    return false;
}

// Runs on failure paths too, also from failRead at a point where none of the four caches has been
// opened for reading yet.
void ZpReferenceMesh::closeTempFiles()
{
    zpCloseCacheFile(positionsCacheFile);
    zpCloseCacheFile(texCoordsCacheFile);
    zpCloseCacheFile(colorsCacheFile);
    zpCloseCacheFile(trianglesCacheFile);
}

// --- staging ----------------------------------------------------------------------------------------------

uint32_t ZpReferenceMesh::writePositionsBuffer(const float* p)
{
    // 12 bytes are three floats. readCache reads positions back with the same element size, so
    // both places must change together.
    return zpStageElement(staging->positions, staging->numPositions, kStagingSize, 12, p, positionsCacheFile);
}

uint32_t ZpReferenceMesh::writeTexCoordsBuffer(const float* t)
{
    // 8 bytes are the two floats of one coordinate pair, the size readCache uses for this cache.
    return zpStageElement(staging->texCoords, staging->numTexCoords, kStagingSize, 8, t, texCoordsCacheFile);
}

uint32_t ZpReferenceMesh::writeColorsBuffer(const uint8_t* c)
{
    // 3 bytes, one per channel, matching the element size in readCache.
    return zpStageElement(staging->colors, staging->numColors, kStagingSize, 3, c, colorsCacheFile);
}

// Without flush, staging->current is appended, after a full buffer has been written out to make
// room. With flush, only the waiting records are written and current is not appended. A last call
// with flush is therefore needed after the final polygon, or the tail of the triangles never
// reaches the file.
void ZpReferenceMesh::writeTrianglesBuffer(bool flush)
{
    ZpReferenceCacheStaging& s = *staging;
    if (flush || s.numTriangles == kStagingSize) {
        if (trianglesCacheFile && s.numTriangles)
            std::fwrite(s.triangles, sizeof(ZpReferenceCacheTriangle), s.numTriangles, trianglesCacheFile);
        s.numTriangles = 0;
        if (flush)
            return;
    }
    // A full buffer was emptied above, so the index used here is at most kStagingSize - 1.
    s.triangles[s.numTriangles++] = s.current;
}

// Splits a polygon into a fan around its first corner: c corners give c - 2 records, so five
// corners give (0,1,2), (0,2,3) and (0,3,4). Both counters belong to the caller and run on from
// one polygon to the next.
void ZpReferenceMesh::writePolygon(const std::vector<int>& vertexIndices, const std::vector<int>& normalIndices,
                                   const std::vector<int>& texCoordIndices, uint32_t group,
                                   uint32_t& groupTriangleCount, uint32_t& triangleCount)
{
    const size_t c = vertexIndices.size();
    // Points and lines leave no record and do not move the counters, so the numbering stays
    // without gaps.
    if (c < 3)
        return;
    ZpReferenceCacheTriangle& r = staging->current;
    // Normals and texture coordinates count only when there is exactly one per corner. Four
    // corners with three normals are written as a polygon without normals.
    r.hasNormals = normalIndices.size() == c ? 1 : 0;
    r.hasTexCoords = texCoordIndices.size() == c ? 1 : 0;
    for (size_t k = 2; k < c; ++k) {
        const size_t corner[3] = {0, k - 1, k};
        for (int i = 0; i < 3; ++i) {
            r.v[i] = vertexIndices[corner[i]];
            // The 0 is only a filler; the flags tell a reader whether the index means anything.
            r.n[i] = r.hasNormals ? normalIndices[corner[i]] : 0;
            r.t[i] = r.hasTexCoords ? texCoordIndices[corner[i]] : 0;
        }
        r.group = group;
        // Both numbers are taken before the increments below, so they start at 0.
        // readTriangleRecords uses groupTriangleIndex as the slot in the group's list, which is
        // why it has to stay below the group's numTriangles.
        r.groupTriangleIndex = groupTriangleCount;
        r.triangleIndex = triangleCount;
        writeTrianglesBuffer(false);
        ++groupTriangleCount;
        ++triangleCount;
    }
}

void ZpReferenceMesh::writePolygon(const std::vector<int>& vertexIndices, uint32_t group,
                                   uint32_t& groupTriangleCount, uint32_t& triangleCount)
{
    // An empty list can never match a corner count of three or more, so both flags become 0. Being
    // static, it is built once and not for each polygon.
    static const std::vector<int> none;
    writePolygon(vertexIndices, none, none, group, groupTriangleCount, triangleCount);
}

// Takes the next record from the file's current position, so repeated calls walk through the
// cache. It returns false at the end of the file, or when the file is not open, and then leaves
// the outputs untouched.
bool ZpReferenceMesh::readTriangle(int32_t* v, int32_t* n, int32_t* t, uint32_t& group, uint32_t& groupTriangleIndex,
                                   uint32_t& triangleIndex, int32_t& hasNormals, int32_t& hasTexCoords)
{
    ZpReferenceCacheTriangle r;
    if (!trianglesCacheFile || std::fread(&r, sizeof(r), 1, trianglesCacheFile) != 1)
        return false;
    for (int i = 0; i < 3; ++i) {
        v[i] = r.v[i];
        n[i] = r.n[i];
        t[i] = r.t[i];
    }
    // The same clamp as in readTriangleRecords, so both readers see a triangle in the same group.
    // The other indices are returned as stored.
    group = std::min<uint32_t>(r.group, kMaxGroups - 1);
    groupTriangleIndex = r.groupTriangleIndex;
    triangleIndex = r.triangleIndex;
    hasNormals = r.hasNormals;
    hasTexCoords = r.hasTexCoords;
    return true;
}

// --- reading the caches back -----------------------------------------------------------------------------

bool ZpReferenceMesh::allocateTriangleArrays()
{
    // Nothing is released here on failure; readCache answers a false result with failRead, which
    // clears the mesh.
    zpLog(interface) << "Alloc triangles...";
    triangles = static_cast<ZpReferenceTriangle*>(allocate(numTriangles, sizeof(ZpReferenceTriangle)));
    if (!triangles) {
        zpLog(interface) << "FAILED";
        return false;
    }
    zpLog(interface) << "Done";
    zpLog(interface) << "Alloc triangle normals...";
    // Room for one normal of three floats per triangle; the values are filled in by
    // buildTriangleNormals.
    triangleNormals = static_cast<float*>(allocate(numTriangles, 3 * sizeof(float)));
    if (!triangleNormals) {
        zpLog(interface) << "FAILED";
        return false;
    }
    zpLog(interface) << "Done";
    return true;
}

// Common way out for a failed read. The result is always false, so callers can return it directly;
// timed says that the timer was started and has to be ended.
bool ZpReferenceMesh::failRead(bool timed)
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

// Allocates by the counts first, then opens the four caches and fills the arrays. The counts and
// each group's numTriangles must already match what was written, since they give both the array
// sizes and the limits for the index checks.
bool ZpReferenceMesh::readCache()
{
    zpLog(interface) << "Read cache...";
    if (interface)
        interface->startTimer();

    // Without vertices no triangle index could be valid, so the read ends before anything is
    // allocated.
    if (numVertices == 0) {
        zpLog(interface) << "No vertices to load, aborting...";
        return failRead(true);
    }

    zpLog(interface) << "Alloc groups...";
    for (ZpReferenceMeshGroup* group : groups) {
        zpLog(interface) << "Alloc group" << group->name << group->numTriangles;
        // Releases a list left by an earlier read before its pointer is overwritten.
        std::free(group->triangles);
        group->triangles = static_cast<uint32_t*>(allocate(group->numTriangles, sizeof(uint32_t), true));
        if (!group->triangles) {
            zpLog(interface) << "FAILED";
            return failRead(true);
        }
        zpLog(interface) << "Done";
    }
    zpLog(interface) << "Done";

    zpLog(interface) << "Alloc vertices...";
    vertices = static_cast<float*>(allocate(numVertices, 3 * sizeof(float)));
    // The mask, one byte per vertex, is tried only once the vertices exist, so a single test
    // covers both.
    mask = vertices ? static_cast<uint8_t*>(allocate(numVertices, 1, true)) : nullptr;
    if (!vertices || !mask) {
        zpLog(interface) << "FAILED";
        return failRead(true);
    }
    zpLog(interface) << "Done";

    if (hasVertexColors) {
        // Colours are used only with exactly one per vertex. With 8 vertices and 5 colours they
        // are dropped with a warning and the load goes on.
        if (numVertexColors == numVertices) {
            zpLog(interface) << "Alloc colors...";
            vertexColors = static_cast<uint8_t*>(allocate(numVertexColors, 3));
            if (!vertexColors) {
                zpLog(interface) << "FAILED";
                return failRead(true);
            }
            zpLog(interface) << "Done";
        } else {
            zpLog(interface) << "Warning:" << "Invalid number of vertex colors!";
            hasVertexColors = false;
            // The zero count also keeps the colour cache from being read further down, where no
            // array exists for it.
            numVertexColors = 0;
        }
    }

    // None of the four caches holds normals; buildVertexNormals sets this count when it creates
    // them.
    numVertexNormals = 0;

    if (numTexCoords != 0) {
        hasTexCoords = true;
        zpLog(interface) << "Alloc texture coordinates...";
        texCoords = static_cast<float*>(allocate(numTexCoords, 2 * sizeof(float)));
        if (!texCoords) {
            zpLog(interface) << "FAILED";
            return failRead(true);
        }
        zpLog(interface) << "Done";
    }

    if (numTriangles != 0) {
        if (!allocateTriangleArrays())
            return failRead(true);
    }

    struct CacheFile
    {
        // Points at the member handle, so the loop can store the opened file where the reads and
        // closeTempFiles find it.
        std::FILE** file;
        const char* suffix;
        const char* message;
    };
    const CacheFile files[4] = {
        {&positionsCacheFile, "_positions", "Couldn't read vertex positions cache file! ("},
        {&texCoordsCacheFile, "_texCoords", "Couldn't read texture coordinates cache file! ("},
        {&colorsCacheFile, "_colors", "Couldn't read vertex colors cache file! ("},
        {&trianglesCacheFile, "_triangles", "Couldn't read triangles cache file! ("},
    };
    // All four caches are opened, even when there are no colours or texture coordinates to read.
    // Writing creates all four, so a missing one means an incomplete set and fails the load.
    for (const CacheFile& f : files) {
        const QString path = cacheFilePath(f.suffix);
        *f.file = zpOpenCacheFile(path);
        if (!*f.file) {
            zpLog(interface) << "Warning:" << f.message << path << ")";
            return failRead(true);
        }
    }

    zpLog(interface) << "Read vertices...";
    if (!readElements(interface, positionsCacheFile, vertices, 12, numVertices))
        return failRead(true);
    zpLog(interface) << "Done";

    if (numVertexColors != 0) {
        zpLog(interface) << "Read vertex colors...";
        if (!readElements(interface, colorsCacheFile, vertexColors, 3, numVertexColors))
            return failRead(true);
        zpLog(interface) << "Done";
    }

    if (numTexCoords != 0) {
        zpLog(interface) << "Read texture coordinates";
        if (!readElements(interface, texCoordsCacheFile, texCoords, 8, numTexCoords))
            return failRead(true);
        zpLog(interface) << "Done";
    }

    // Exchanges y and z, so (1, 2, 3) becomes (1, 3, 2). This mirrors the mesh, which is why
    // readTriangleRecords reverses the corner order under the same condition.
    if (!yUp) {
        float* p = vertices;
        tbb::parallel_for(tbb::blocked_range<uint32_t>(0, numVertices, 4096), [p](const tbb::blocked_range<uint32_t>& r) {
            for (uint32_t i = r.begin(); i != r.end(); ++i)
                std::swap(p[3 * i + 1], p[3 * i + 2]);
        });
    }

    if (numTriangles != 0) {
        zpLog(interface) << "Read triangles...";
        uint32_t firstInvalid = kNoTriangle;
        switch (readTriangleRecords(firstInvalid)) {
        case TriangleRecords::Sound:
            break;
        case TriangleRecords::OutOfMemory:
            if (interface)
                interface->memoryError();
            zpLog(interface) << "FAILED";
            return failRead(true);
        case TriangleRecords::ShortRead:
            zpLog(interface) << "FAILED";
            return failRead(true);
        case TriangleRecords::Invalid:
            zpLog(interface) << "Warning:" << "Invalid index in triangle" << firstInvalid;
            zpLog(interface) << "FAILED";
            return failRead(true);
        }
    }

    zpLog(interface) << "Done";
    closeTempFiles();
    if (interface)
        interface->logDoneTimer();
    return true;
}

// Record i of the file becomes triangles[i], so file order is kept and each task writes only its
// own entries. The cache must be open and the triangle and group arrays allocated.
ZpReferenceMesh::TriangleRecords ZpReferenceMesh::readTriangleRecords(uint32_t& firstInvalidRecord)
{
    // Blocks of records are read and checked in parallel; the first bad record (in file order) is the
    // one reported.
    const int fd = ::fileno(trianglesCacheFile);
    const uint32_t numGroups = uint32_t(groups.size());
    // Rounded up so that a partial block counts: 40000 triangles give 3 blocks, the last one with
    // 7232 records.
    const size_t blocks = (size_t(numTriangles) + kTriangleBlock - 1) / kTriangleBlock;
    std::atomic<uint32_t> firstInvalid(kNoTriangle);
    std::atomic<bool> shortRead(false);
    std::atomic<bool> outOfMemory(false);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, blocks, 1), [&](const tbb::blocked_range<size_t>& r) {
        // Declared inside the task, so no two tasks share a buffer, and one buffer serves all
        // blocks of the range.
        std::vector<ZpReferenceCacheTriangle> block;
        try {
            block.resize(kTriangleBlock);
        } catch (const std::bad_alloc&) {
            // Turned into a flag so that the caller gets a result value instead of an exception
            // out of the parallel loop.
            outOfMemory = true;
            return;
        }
        for (size_t b = r.begin(); b != r.end(); ++b) {
            const uint32_t first = uint32_t(b * kTriangleBlock);
            const size_t count = std::min<size_t>(kTriangleBlock, numTriangles - first);
            const size_t bytes = count * sizeof(ZpReferenceCacheTriangle);
            // The records lie one after another from the start of the file with no header, so
            // record number times record size is the position.
            if (!readAt(fd, block.data(), bytes, off_t(first) * off_t(sizeof(ZpReferenceCacheTriangle)))) {
                shortRead = true;
                return;
            }
            for (size_t j = 0; j < count; ++j) {
                const uint32_t i = first + uint32_t(j);
                const ZpReferenceCacheTriangle& record = block[j];
                // A group number above the limit falls into the last permitted group, and is still
                // rejected below if the mesh has fewer groups.
                const uint32_t g = std::min<uint32_t>(record.group, kMaxGroups - 1);
                // Only indices that name existing entries are taken: anything else rejects the file.
                bool valid = g < numGroups && record.groupTriangleIndex < groups[g]->numTriangles;
                // Filled while the checks are still running; a half-filled entry does no harm,
                // because one bad record discards the whole mesh.
                ZpReferenceTriangle& tri = triangles[i];
                for (int k = 0; k < 3 && valid; ++k) {
                    // With z up the corners are taken as 2, 1, 0, so vertices (7, 8, 9) are stored
                    // as (9, 8, 7). This undoes the flip in facing caused by the axis exchange.
                    // Normals and texture coordinates use the same corner and stay with their
                    // vertex.
                    const int corner = yUp ? k : 2 - k;
                    const int32_t v = record.v[corner];
                    // A triangle without texture coordinates gets index 0, which is not checked
                    // against numTexCoords because that count may be 0.
                    const int32_t t = record.hasTexCoords == 1 ? record.t[corner] : 0;
                    if (v < 0 || uint32_t(v) >= numVertices)
                        valid = false;
                    if (record.hasTexCoords == 1 && (t < 0 || uint32_t(t) >= numTexCoords))
                        valid = false;
                    tri.v[k] = uint32_t(v);
                    tri.n[k] = record.hasNormals == 1 ? uint32_t(record.n[corner]) : 0;
                    tri.t[k] = uint32_t(t);
                }
                if (!valid) {
                    // Keeps the smallest index across tasks. A failed exchange reloads seen, and
                    // the loop ends once i is stored or a smaller index is there: if 20000 and 5
                    // are rejected in either order, 5 remains.
                    uint32_t seen = firstInvalid.load();
                    while (i < seen && !firstInvalid.compare_exchange_weak(seen, i)) {
                    }
                    // The group's list must not be touched for a bad record, as g or the slot may
                    // be out of range.
                    continue;
                }
                tri.group = uint8_t(g);
                groups[g]->triangles[record.groupTriangleIndex] = i;
            }
        }
    });
    firstInvalidRecord = firstInvalid.load();
    // Lack of memory and short reads come first: blocks given up for those reasons were not
    // checked, so the smallest bad index found may not be the first in the file.
    if (outOfMemory)
        return TriangleRecords::OutOfMemory;
    if (shortRead)
        return TriangleRecords::ShortRead;
    return firstInvalidRecord == kNoTriangle ? TriangleRecords::Sound : TriangleRecords::Invalid;
}
