/*
 * Keeps running selection, three-corner and triangle totals for a mesh's vertices, edges and faces
 * without rereading every record each time. The update passes each array to follow, which recounts
 * the chunks that need it through countOf, swaps their old counts for the new ones in the totals
 * and takes a stamp for the next call. The totals are then narrowed to 32 bits for the caller.
 */
#include "objects/mesh/selection/ZpMeshStatusCounts.h"

#include <algorithm>

namespace {

using Counts = ZpMeshStatusCache::Counts;

Counts countOf(const ZpMeshVertex& v) { return {v.selected ? 1u : 0u, 0, 0, 0}; }
Counts countOf(const ZpMeshEdge& e) { return {e.selected ? 1u : 0u, 0, 0, 0}; }
Counts countOf(const ZpMeshFace& f)
{
    const bool three = f.nv == 3;
    // A selected four-corner face gives {1, 0, 0, 2}. The guard matters at nv 1 or less, where nv
    // - 2 is negative and would become a huge unsigned count.
    return {f.selected ? 1u : 0u, three ? 1u : 0u, three && f.selected ? 1u : 0u, f.nv > 2 ? uint64_t(unsigned(f.nv - 2)) : 0u};
}

void add(Counts& to, const Counts& what)
{
    for (size_t k = 0; k < to.size(); ++k)
        to[k] += what[k];
}

void subtract(Counts& from, const Counts& what)
{
    for (size_t k = 0; k < from.size(); ++k)
        from[k] -= what[k];
}

// Brings the counts of one array up to date: every chunk again after records moved within it (its layout
// changed) or at the first look, else the chunks written since the last one and those the size added or took.
template <class T>
void follow(const ZpRecordArray<T>& records, ZpMeshStatusCache::Followed& followed)
{
    constexpr size_t kChunk = ZpRecordArray<T>::kChunkRecords;
    const std::vector<T>& plain = records.plain();
    const size_t chunks = records.chunkCount();
    const bool whole = !followed.known || followed.layout != records.layoutCount();
    if (whole) {
        followed.chunks.assign(chunks, Counts{});
        followed.totals = Counts{};
    }
    // Chunks past the new end leave the totals before their counts are dropped.
    while (followed.chunks.size() > chunks) {
        subtract(followed.totals, followed.chunks.back());
        followed.chunks.pop_back();
    }
    // Taken before the resize, so that added chunks are counted whatever their stamps say.
    const size_t known = whole ? 0 : followed.chunks.size();
    followed.chunks.resize(chunks, Counts{});
    for (size_t c = 0; c < chunks; ++c) {
        if (!whole && c < known && !records.writtenSince(c, followed.stamp))
            continue;
        Counts counted = {};
        const size_t end = std::min(plain.size(), (c + 1) * kChunk);
        for (size_t i = c * kChunk; i < end; ++i)
            add(counted, countOf(plain[i]));
        // With a total of 12, a chunk going from 5 to 3 gives 12 - 5 + 3 = 10.
        subtract(followed.totals, followed.chunks[c]);
        followed.chunks[c] = counted;
        add(followed.totals, counted);
    }
    followed.stamp = records.nextWriteStamp();
    followed.layout = records.layoutCount();
    followed.known = true;
}

} // namespace

// The result refers to the cache's own counts, which the next update overwrites.
const ZpMeshStatusCounts& ZpMeshStatusCache::update(const ZpRecordArray<ZpMeshVertex>& vertices,
                                                    const ZpRecordArray<ZpMeshEdge>& edges,
                                                    const ZpRecordArray<ZpMeshFace>& faces)
{
    follow(vertices, vertexCounts);
    follow(edges, edgeCounts);
    follow(faces, faceCounts);
    counts.selectedVertices = uint32_t(vertexCounts.totals[0]);
    counts.selectedEdges = uint32_t(edgeCounts.totals[0]);
    counts.selectedFaces = uint32_t(faceCounts.totals[0]);
    counts.threeCornerFaces = uint32_t(faceCounts.totals[1]);
    counts.selectedThreeCornerFaces = uint32_t(faceCounts.totals[2]);
    counts.triangles = uint32_t(faceCounts.totals[3]);
    return counts;
}
