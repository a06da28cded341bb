// Editable mesh: the compact copy of the record words whole-mesh passes read, refreshed from the written chunks.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "objects/mesh/records/ZpMeshHotFields.h"

#include "objects/mesh/records/ZpFreshArray.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/topology/ZpMeshSymmetryPartners.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>

namespace {

// Chunks of records read per slice on the worker threads.
constexpr size_t kChunkSlice = 64;
// Records read this many ahead are asked for early: the refresh waits on memory, not on arithmetic.
constexpr size_t kAhead = 8;

// Brings `flags` (and the kind's own words through `read(i, record)`) up to date with `records`: every record
// of a chunk written since the copy was last made exact, or of the whole array after records moved (a move
// within the array does not always stamp its destination for readers by index). `resize(n)` sizes the kind's
// own words; `visit(c)`, when given, runs for every chunk right after it (while its records are in the caches).
template <class T, class Resize, class Read>
void refreshKind(const ZpRecordArray<T>& records, ZpMeshHotFields::Flags& flags, const Resize& resize, const Read& read,
                 const std::function<void(size_t)>* visit)
{
    const std::vector<T>& plain = records.plain();
    const size_t n = plain.size();
    const bool whole = !flags.known || records.layoutCount() != flags.layout;
    zpResizeFresh(flags.selected, n);
    zpResizeFresh(flags.kept, n);
    zpResizeFresh(flags.marks, n);
    resize(n);
    constexpr size_t kChunk = ZpRecordArray<T>::kChunkRecords;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, records.chunkCount(), kChunkSlice), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t c = r.begin(); c != r.end(); ++c) {
            if (whole || records.writtenSince(c, flags.stamp)) {
                const size_t end = std::min(n, (c + 1) * kChunk);
                for (size_t i = c * kChunk; i < end; ++i) {
                    // Records a few ahead asked for early, their first and last lines (the flags sit at both ends).
                    if (i + kAhead < n) {
                        __builtin_prefetch(&plain[i + kAhead]);
                        __builtin_prefetch(&plain[i + kAhead].prevSelected);
                    }
                    const T& record = plain[i];
                    flags.selected[i] = record.selected;
                    flags.kept[i] = record.prevSelected;
                    flags.marks[i] = record.mark;
                    read(i, record);
                }
            }
            if (visit)
                (*visit)(c);
        }
    });
    flags.stamp = records.nextWriteStamp();
    flags.layout = records.layoutCount();
    flags.known = true;
}

} // namespace

ZpMeshHotFields::ZpMeshHotFields() = default;
ZpMeshHotFields::~ZpMeshHotFields() = default;

ZpMeshHotFields& ZpMesh::hotFieldsForWriting() { return refreshHotFields(nullptr); }

ZpMeshHotFields& ZpMesh::refreshHotFields(const std::function<void(int, size_t)>* visit)
{
    if (!hot)
        hot = std::make_unique<ZpMeshHotFields>();
    ZpMeshHotFields& h = *hot;
    // A changed position or number of vertices moves the version on, so that what was built on the positions
    // (a partner grid) knows to build again.
    const size_t oldVertices = h.positions.size();
    const size_t oldEdges = h.edgeEnds.size();
    const size_t oldFaces = h.faceCorners.size();
    std::atomic<bool> moved{false}, ended{false}, cornered{false};
    const std::function<void(size_t)> visitVertices = [&](size_t c) { (*visit)(0, c); };
    const std::function<void(size_t)> visitEdges = [&](size_t c) { (*visit)(1, c); };
    const std::function<void(size_t)> visitFaces = [&](size_t c) { (*visit)(2, c); };
    refreshKind(
        vertices, h.vertexFlags, [&](size_t n) { zpResizeFresh(h.positions, n); },
        [&](size_t i, const ZpMeshVertex& v) {
            // Compared bit for bit: a zero changing its sign is a change to the copy.
            if (std::memcmp(&h.positions[i], &v.position, sizeof(Vec3)) != 0) {
                h.positions[i] = v.position;
                moved.store(true, std::memory_order_relaxed);
            }
        },
        visit ? &visitVertices : nullptr);
    if (moved.load() || oldVertices != h.positions.size())
        ++h.positionsVersion;
    refreshKind(
        edges, h.edgeFlags, [&](size_t n) { zpResizeFresh(h.edgeEnds, 2 * n); },
        [&](size_t i, const ZpMeshEdge& e) {
            if (h.edgeEnds[2 * i] != e.v1 || h.edgeEnds[2 * i + 1] != e.v2) {
                h.edgeEnds[2 * i] = e.v1;
                h.edgeEnds[2 * i + 1] = e.v2;
                ended.store(true, std::memory_order_relaxed);
            }
        },
        visit ? &visitEdges : nullptr);
    refreshKind(
        faces, h.faceFlags, [&](size_t n) { zpResizeFresh(h.faceCorners, n); },
        [&](size_t i, const ZpMeshFace& f) {
            ZpMeshHotFields::Corners& c = h.faceCorners[i];
            if (c.v[0] != f.v1 || c.v[1] != f.v2 || c.v[2] != f.v3 || c.v[3] != f.v4 || c.nv != f.nv) {
                c = ZpMeshHotFields::Corners{{f.v1, f.v2, f.v3, f.v4}, f.nv};
                cornered.store(true, std::memory_order_relaxed);
            }
        },
        visit ? &visitFaces : nullptr);
    if (ended.load() || oldEdges != h.edgeEnds.size())
        ++h.edgeEndsVersion;
    if (cornered.load() || oldFaces != h.faceCorners.size())
        ++h.faceCornersVersion;
    return h;
}

const ZpMeshHotFields& ZpMesh::hotFields() { return hotFieldsForWriting(); }

const ZpMeshHotFields::Flags* ZpMesh::hotFlags(int kind) const
{
    if (!hot)
        return nullptr;
    return kind == 0 ? &hot->vertexFlags : kind == 1 ? &hot->edgeFlags : &hot->faceFlags;
}

void ZpMesh::hotFieldsWritten()
{
    if (!hot)
        return;
    // The writes since the refresh are in the copy: it is exact up to now.
    hot->vertexFlags.stamp = vertices.nextWriteStamp();
    hot->edgeFlags.stamp = edges.nextWriteStamp();
    hot->faceFlags.stamp = faces.nextWriteStamp();
}
