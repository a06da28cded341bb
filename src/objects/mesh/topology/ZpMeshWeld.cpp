// Welds in sequence with one renumbering: each weld runs as a single weld does, but the face, edge and vertex
// arrays keep their removed records (unlinked, so nothing reaches them) until one compaction at the end, so a
// seam of hundreds of welds on a large mesh costs what the welds touch, not hundreds of passes over the mesh.
#include "objects/mesh/ZpMesh.h"

#include <algorithm>
#include <limits>

namespace {

void sortUnique(std::vector<int>& list)
{
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

} // namespace

void ZpMesh::flushDeferredCompaction()
{
    compactionDeferred = false;
    sortUnique(deferredFaces);
    sortUnique(deferredEdges);
    sortUnique(deferredVertices);
    // Removal keeps the survivors' order, and every index comparison the welds made between survivors holds
    // after a monotonic renumbering, so renumbering once gives the arrays of renumbering after each weld.
    compactionFlushing = true;
    compactFaces(deferredFaces);
    compactEdges(deferredEdges);
    compactVertices(deferredVertices);
    compactionFlushing = false;
    deferredFaces.clear();
    deferredEdges.clear();
    deferredVertices.clear();
}

int ZpMesh::weldVerticesInOrder(const std::vector<WeldStep>& steps)
{
    if (steps.empty())
        return 0;
    if (vertexEdgeSetsStale)
        rebuildVertexEdgeSets();
    // Dropping inner faces scans the whole face array, which would see the removed records: weld one by one.
    const bool canDefer = !rejectInner && !compactionDeferred;
    const size_t n = vertices.size();
    std::vector<uint8_t> gone(n, 0);
    // Where each vertex of the call stands in the arrays (removed records stay until a compaction).
    std::vector<int> at(n);
    for (size_t v = 0; v < n; ++v)
        at[v] = int(v);
    // Per deferred weld: the end of the face array after it and the vertex it removed.
    size_t segmentFaces = faces.size();
    std::vector<size_t> facesAfter;
    std::vector<int> removedAt;

    const auto flush = [&](bool more) {
        if (!compactionDeferred)
            return;
        // A triangle keeps its fourth corner slot as made (its first or third corner) until a compaction renumbers
        // the face, which sets it to the third. One by one, a triangle found by a weld is renumbered only by later
        // welds; here the compaction may reach it for a weld made before it was found: keep the slot's corner.
        std::vector<int> deadFaces = deferredFaces;
        sortUnique(deadFaces);
        std::vector<int> later(removedAt.size() + 1, std::numeric_limits<int>::max());
        for (size_t k = removedAt.size(); k-- > 0;)
            later[k] = std::min(later[k + 1], removedAt[k]);
        const int firstRemoved = later[0];
        std::vector<std::pair<int, int>> keep;
        size_t begin = segmentFaces;
        for (size_t k = 0; k < facesAfter.size(); ++k) {
            for (size_t g = begin; g < facesAfter[k] && g < faces.size(); ++g) {
                const ZpMeshFace& face = faces[g];
                if (face.nv != 3 || face.v4 == face.v3 || std::binary_search(deadFaces.begin(), deadFaces.end(), int(g)))
                    continue;
                const int top = std::max(face.v1, std::max(face.v2, face.v3));
                if (top > firstRemoved && top <= later[k + 1])
                    keep.emplace_back(int(g), face.v4 == face.v1 ? 0 : 1);
            }
            begin = std::max(begin, facesAfter[k]);
        }
        std::vector<int> deadVertices = deferredVertices;
        sortUnique(deadVertices);
        flushDeferredCompaction();
        for (const std::pair<int, int>& k : keep) {
            const int g = k.first - int(std::lower_bound(deadFaces.begin(), deadFaces.end(), k.first) - deadFaces.begin());
            faces[size_t(g)].v4 = faces[size_t(g)].corners()[k.second];
        }
        // Where the vertices stand now, for the welds still to come.
        if (more)
            for (size_t v = 0; v < n; ++v)
                if (!gone[v])
                    at[v] -= int(std::lower_bound(deadVertices.begin(), deadVertices.end(), at[v]) - deadVertices.begin());
        facesAfter.clear();
        removedAt.clear();
    };

    int welded = 0;
    for (const WeldStep& step : steps) {
        const bool valid = step.from >= 0 && size_t(step.from) < n && step.to >= 0 && size_t(step.to) < n;
        if (valid && (gone[size_t(step.from)] || gone[size_t(step.to)]))
            continue;
        int from = valid ? at[size_t(step.from)] : step.from;
        int to = valid ? at[size_t(step.to)] : step.to;
        // A weld that deletes a joining edge, or whose vertex keeps an edge the weld does not move, searches for
        // faces before its vertex goes: it runs on compacted arrays.
        bool plain = valid && from != to && isEdge(from, to) < 0;
        if (plain)
            for (int e : vertices[size_t(from)].edges)
                plain = plain && e >= 0 && size_t(e) < edges.size()
                        && ((edges[size_t(e)].v1 == from) != (edges[size_t(e)].v2 == from));
        if (plain && canDefer && !compactionDeferred) {
            compactionDeferred = true;
            segmentFaces = faces.size();
        } else if (!plain && compactionDeferred) {
            flush(true);
            from = valid ? at[size_t(step.from)] : step.from;
            to = valid ? at[size_t(step.to)] : step.to;
        }
        if (step.place && valid) {
            for (int v : {from, to}) {
                vertices[size_t(v)].position = step.position;
                vertices[size_t(v)].normal = step.normal;
            }
        }
        const size_t before = vertices.size() - deferredVertices.size();
        weldInto(from, to, nullptr, nullptr, 0);
        if (!valid || vertices.size() - deferredVertices.size() == before)
            continue;
        ++welded;
        gone[size_t(step.from)] = 1;
        if (compactionDeferred) {
            facesAfter.push_back(faces.size());
            removedAt.push_back(from);
        } else {
            for (size_t v = 0; v < n; ++v)
                if (!gone[v] && at[v] > from)
                    --at[v];
        }
    }
    flush(false);
    return welded;
}

void ZpMesh::deleteEdgesInOrder(const std::vector<int>& list, bool update)
{
    if (list.empty())
        return;
    if (vertexEdgeSetsStale)
        rebuildVertexEdgeSets();
    const size_t n = edges.size();
    std::vector<uint8_t> gone(n, 0);
    const bool defer = !rejectInner && !compactionDeferred;
    // Deleting edges removes no vertex, so no triangle's fourth corner slot is renumbered: nothing to keep.
    compactionDeferred = defer;
    std::vector<int> removed;
    for (int e : list) {
        if (e < 0 || size_t(e) >= n || gone[size_t(e)])
            continue;
        gone[size_t(e)] = 1;
        int now = e;
        if (!defer)
            now -= int(std::count_if(removed.begin(), removed.end(), [e](int r) { return r < e; }));
        deleteEdge(now, update);
        removed.push_back(e);
    }
    if (defer)
        flushDeferredCompaction();
}
