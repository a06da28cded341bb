// OBJ reference reader: the file is mapped and cut into runs of whole lines that are parsed in parallel;
// the runs are then joined in file order into the parse caches, which is where groups are made, triangles
// numbered and relative indices completed. Progress and the abort check come between blocks of runs.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include "objects/referencemesh/ZpReferenceMesh.h"

#include "app/ZpInterface.h"
#include "framework/ZpLog.h"
#include "objects/referencemesh/ZpMappedFile.h"
#include "objects/referencemesh/ZpObjParser.h"
#include "objects/referencemesh/ZpReferenceMeshDetail.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Lines parsed by one task, and the bytes between two progress and abort checks.
constexpr size_t kRunBytes = size_t(512) << 10;
// These bound the block size, which is a tenth of the file. A 100 MiB file gets 10 MiB blocks, a
// 10 MiB file is raised to 4 MiB and a 2 GiB file is held at 64 MiB, so abort checks stay
// frequent.
constexpr size_t kMinBlockBytes = size_t(4) << 20;
constexpr size_t kMaxBlockBytes = size_t(64) << 20;
// Elements a reference may have: its indices are 32-bit and its hierarchy's node indices 31-bit.
constexpr uint64_t kMaxElements = 0x7FFFFFFFu;

// The position after the first line feed at or after `from` (or the end of the text).
size_t lineStartAfter(const char* data, size_t size, size_t from)
{
    // Callers add a block or run length to an offset, so `from` may lie past the end, and the
    // length given to memchr would wrap around.
    if (from >= size)
        return size;
    const void* lf = std::memchr(data + from, '\n', size - from);
    return lf ? size_t(static_cast<const char*>(lf) - data) + 1 : size;
}

// Writing zero elements succeeds without touching the data pointer, which may be null for an empty
// vector. A short write counts as failure.
bool writeAll(std::FILE* file, const void* data, size_t size, size_t count)
{
    return count == 0 || std::fwrite(data, size, count, file) == count;
}

} // namespace

// Fills the parse caches and the element counts; load() then turns them into the mesh arrays
// through readCache(). On false, load() clears whatever was left behind.
bool ZpReferenceMesh::loadObj()
{
    ZpMappedFile file;
    if (!file.open(filePath)) {
        zpLog(interface) << "Couldn't read " << filePath;
        return false;
    }
    zpLog(interface) << "Read " << filePath << "(" << fileBaseName << ")";
    if (interface)
        interface->progress(QStringLiteral("Reading reference mesh..."), 1);
    zpLog(interface) << "Parsing file...";
    if (interface) {
        interface->startTimer();
        interface->setWaitCursor();
    }
    if (!openTempFilesForWriting())
        return false;

    const QString progressText = QStringLiteral("Reading reference mesh...") + QStringLiteral(" (press ESC to abort)");

    // Blocks of the file are parsed on the workers while the block before is joined into the caches here.
    struct Block
    {
        // Run i covers the bytes from cuts[i] up to cuts[i + 1], so n runs need n + 1 offsets.
        std::vector<size_t> cuts;
        // Grows but never shrinks, so that later blocks can reuse the storage. It may hold stale
        // runs past runCount(), which is therefore the only valid loop bound.
        std::vector<ZpObjRun> runs;
        size_t end = 0;
        size_t runCount() const { return cuts.empty() ? 0 : cuts.size() - 1; }
    };
    Block blocks[2];
    const size_t blockBytes = std::clamp(file.size() / 10, kMinBlockBytes, kMaxBlockBytes);
    const auto cutBlock = [&file, blockBytes](Block& block, size_t start) {
        // The end is moved to a line start, so no line is split between blocks; a very long line
        // just makes the block larger.
        block.end = lineStartAfter(file.data(), file.size(), start + blockBytes);
        block.cuts.clear();
        block.cuts.push_back(start);
        // Each cut lies beyond the one before it, so the loop ends. A 4 MiB block of short lines
        // gives about eight runs.
        while (block.cuts.back() < block.end)
            block.cuts.push_back(std::min(block.end, lineStartAfter(file.data(), file.size(), block.cuts.back() + kRunBytes)));
        if (block.runs.size() < block.runCount())
            block.runs.resize(block.runCount());
    };
    const auto parseBlock = [&file](Block& block) {
        // Each task writes only to its own run, so no locking is needed. Numbering that depends on
        // earlier runs is left to joinBlock.
        tbb::parallel_for(tbb::blocked_range<size_t>(0, block.runCount(), 1), [&](const tbb::blocked_range<size_t>& r) {
            for (size_t i = r.begin(); i != r.end(); ++i) {
                block.runs[i].reset();
                zpParseObjRun(file.data() + block.cuts[i], file.data() + block.cuts[i + 1], block.runs[i]);
            }
        });
    };

    // Kept across runs and blocks, because a face at the start of a run belongs to the group last
    // named in an earlier one.
    ZpReferenceMeshGroup* current = nullptr;
    uint64_t linesBefore = 0;
    // Joins the runs of a block in file order; false when the read must end.
    const auto joinBlock = [&](Block& block) {
        for (size_t i = 0; i < block.runCount(); ++i) {
            ZpObjRun& run = block.runs[i];
            if (run.error != ZpObjParseError::None) {
                const qulonglong line = linesBefore + run.errorLine;
                if (run.error == ZpObjParseError::Component)
                    zpLog(interface) << "Warning:" << "Error reading component from line" << line;
                else
                    zpLog(interface) << "Warning:" << "Error reading face from line" << line;
                return false;
            }
            const uint64_t runVertices = run.positions.size() / 3;
            const uint64_t runTexCoords = run.texCoords.size() / 2;
            const uint64_t runColors = run.colors.size() / 3;
            // The sums are made in 64 bits, so they can't wrap before the comparison. Passing it
            // also makes the 32-bit casts of the counts below lossless.
            if (numVertices + runVertices > kMaxElements || numTexCoords + runTexCoords > kMaxElements
                || numVertexColors + runColors > kMaxElements || numVertexNormals + uint64_t(run.numNormals) > kMaxElements
                || numTriangles + uint64_t(run.triangles.size()) > kMaxElements) {
                zpLog(interface) << "Warning:" << "The mesh has too many elements!";
                return false;
            }
            // The bases are the counts before this run, so they must be taken before the counts
            // are advanced at the end of the loop.
            const int64_t vertexBase = numVertices;
            const int64_t texCoordBase = numTexCoords;
            const int64_t normalBase = numVertexNormals;

            size_t nextSwitch = 0;
            for (size_t t = 0; t < run.triangles.size(); ++t) {
                // Switches must be in triangle order. Several may precede the same triangle, and
                // each still makes its group; the last one receives the triangle.
                while (nextSwitch < run.groups.size() && run.groups[nextSwitch].triangle == t) {
                    const ZpObjGroupSwitch& s = run.groups[nextSwitch++];
                    current = addGroup(QString::fromUtf8(s.name, int(s.length)));
                }
                ZpReferenceCacheTriangle& record = run.triangles[t];
                if (!run.relative.empty() && run.relative[t] != 0) {
                    const uint16_t bits = run.relative[t];
                    // Relative indices count back from the entries read before the face.
                    const auto complete = [](int32_t& value, int64_t base) {
                        const int64_t v = int64_t(value) + base;
                        // With a base of 100, a stored -3 becomes 97. With a base of 2 it would
                        // point before the first entry, so it becomes -1.
                        value = v >= 0 && v <= std::numeric_limits<int32_t>::max() ? int32_t(v) : -1;
                    };
                    // The flag of each index kind is shifted by the corner number, so a face may
                    // mix absolute and relative indices.
                    for (int k = 0; k < 3; ++k) {
                        if (bits & (ZpObjRelativeVertex << k))
                            complete(record.v[k], vertexBase);
                        if (bits & (ZpObjRelativeNormal << k))
                            complete(record.n[k], normalBase);
                        if (bits & (ZpObjRelativeTexCoord << k))
                            complete(record.t[k], texCoordBase);
                    }
                }
                // `current` is never null here, because the "world" group is added before the
                // first join.
                record.group = current->index;
                record.groupTriangleIndex = current->numTriangles++;
                record.triangleIndex = numTriangles++;
            }
            // Switches after the run's last triangle still take effect, and carry over to the
            // faces of the next run.
            while (nextSwitch < run.groups.size()) {
                const ZpObjGroupSwitch& s = run.groups[nextSwitch++];
                current = addGroup(QString::fromUtf8(s.name, int(s.length)));
            }

            // The triangle records are written as they stand in memory, so their indices and
            // numbers must be complete by now.
            if (!writeAll(positionsCacheFile, run.positions.data(), 12, size_t(runVertices))
                || !writeAll(texCoordsCacheFile, run.texCoords.data(), 8, size_t(runTexCoords))
                || !writeAll(colorsCacheFile, run.colors.data(), 3, size_t(runColors))
                || !writeAll(trianglesCacheFile, run.triangles.data(), sizeof(ZpReferenceCacheTriangle),
                             run.triangles.size())) {
                zpLog(interface) << "Warning:" << "Couldn't write the parse caches!";
                return false;
            }
            // Triangles are missing here because they were already counted one by one above.
            numVertices += uint32_t(runVertices);
            numTexCoords += uint32_t(runTexCoords);
            numVertexColors += uint32_t(runColors);
            numVertexNormals += run.numNormals;
            hadNegativeIndices = hadNegativeIndices || run.hadRelative;
            linesBefore += run.numLines;
        }
        return true;
    };

    // Also catches an allocation failure in the background parse, which wait() rethrows on this
    // thread.
    try {
        current = addGroup("world");
        if (file.size() != 0) {
            cutBlock(blocks[0], 0);
            parseBlock(blocks[0]);
        }
        // The two blocks swap roles on each pass. An empty file skips the loop and ends at the "no
        // vertices" check below.
        for (size_t b = 0; file.size() != 0; b ^= 1) {
            Block& ready = blocks[b];
            Block& next = blocks[b ^ 1];
            const bool more = ready.end < file.size();
            tbb::task_group parsing;
            if (more) {
                // Cut before the task starts, since this resizes the vectors that the task then
                // reads and fills.
                cutBlock(next, ready.end);
                parsing.run([&parseBlock, &next]() { parseBlock(next); });
            }
            const bool joined = joinBlock(ready);
            // The next block's parse must end before anything here returns (it may also throw).
            parsing.wait();
            if (!joined)
                return failRead(false);
            // The product is made in 64 bits to avoid overflow. The bar moves in tens: 37 percent
            // is shown as 30, and below 10 it is left alone.
            const int percentage = int(uint64_t(ready.end) * 100 / file.size());
            if (interface && percentage >= 10 && percentage <= 99)
                interface->progress(progressText, percentage - percentage % 10);
            if (interface && interface->isAbort())
                return failRead(false);
            if (!more)
                break;
        }
    } catch (const std::bad_alloc&) {
        if (interface)
            interface->memoryError();
        return failRead(false);
    }

    hasVertexColors = numVertexColors != 0;
    zpLog(interface) << "Has vertex colors" << hasVertexColors;
    writePositionsBuffer(nullptr);
    writeColorsBuffer(nullptr);
    writeTexCoordsBuffer(nullptr);
    writeTrianglesBuffer(true);
    closeTempFiles();
    zpLog(interface) << getCounts();
    if (interface) {
        interface->restoreCursor();
        interface->logDoneTimer();
    }

    // Checked after the caches are closed and the cursor is restored, so a plain return is enough
    // and the alert appears with the normal cursor.
    if (numVertices == 0) {
        zpLog(interface) << "Warning:" << "The mesh has no vertices!";
        if (interface)
            interface->alert("The mesh has no vertices!");
        return false;
    }
    if (numTriangles == 0) {
        zpLog(interface) << "Warning:" << "The mesh has no faces!";
        if (interface)
            interface->alert("The mesh has no faces!");
        return false;
    }
    return true;
}
