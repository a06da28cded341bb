// Editable mesh: deleting faces, edges, vertices and texture coordinates with the renumbering of every
// index the records store, the batch removal that compacts each array once, welding and merging, and the
// clean-ups of duplicate edges, close vertices and repeated faces.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/records/ZpMeshPrefetch.h"

#include "framework/ZpLog.h"
#include "geometry/ZpGeometry.h"
#include "objects/referencemesh/ZpBVH.h"
#include "scene/ZpScene.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

namespace {

inline bool inRange(int index, size_t size)
{
    return index >= 0 && size_t(index) < size;
}

template <class Set>
inline void replaceValue(Set& set, int from, int to)
{
    for (int& x : set)
        if (x == from) {
            x = to;
            return;
        }
}

void sortUnique(std::vector<int>& list)
{
    // Most lists come in order already (built by walking an array); checking costs less than sorting them again.
    if (!std::is_sorted(list.begin(), list.end()))
        std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

// The flagged indices in ascending order with the values outside the flags' range (`outside`, any order,
// repeats allowed) sorted into place, without repeats: what sorting the whole list would give.
void collectFlagged(const std::vector<uint8_t>& flagged, std::vector<int>& outside, std::vector<int>& out)
{
    sortUnique(outside);
    const auto firstAbove = std::lower_bound(outside.begin(), outside.end(), 0);
    out.clear();
    out.insert(out.end(), outside.begin(), firstAbove);
    for (size_t i = 0; i < flagged.size(); ++i)
        if (flagged[i])
            out.push_back(int(i));
    out.insert(out.end(), firstAbove, outside.end());
}

inline uint64_t pairKey(int a, int b)
{
    return (uint64_t(uint32_t(std::min(a, b))) << 32) | uint32_t(std::max(a, b));
}

} // namespace

// --- compaction ------------------------------------------------------------------------------------------------------
// Each removes the listed records (ascending, no repeats) in one pass: the survivors move down and every index
// the mesh stores to them is lowered by the number of removed records below it. Survivors are renumbered in
// ascending order, so a lowered index never meets one not yet lowered.

namespace {

// The corners of face g and its edges (by slot, and every edge joining two consecutive corners, so that a stale
// slot leaves no link behind), each handed to `link` in turn: a vertex as its index, an edge as ~index. What it
// reads (corners, slots, the corners' edge sets, edge ends) is left as it is by removing and renumbering faces.
// The ends come from `edgeEnds` where given (two per edge, as the records hold them).
template <class Link>
void readFaceLinks(const ZpMesh& mesh, size_t g, const int* edgeEnds, Link&& link)
{
    const std::vector<ZpMeshVertex>& vertexRecords = mesh.vertices.plain();
    const std::vector<ZpMeshEdge>& edgeRecords = mesh.edges.plain();
    const size_t nVert = vertexRecords.size();
    const size_t nEdge = edgeRecords.size();
    const ZpMeshFace& face = mesh.faces.plain()[g];
    const int nv = std::min(face.nv, 4);
    for (int k = 0; k < nv; ++k) {
        const int v = face.corners()[k];
        if (inRange(v, nVert))
            link(v);
    }
    for (int k = 0; k < nv; ++k) {
        const int e = face.edgeSlots()[k];
        if (inRange(e, nEdge))
            link(~e);
        const int a = face.corners()[k];
        const int b = face.corners()[(k + 1) % nv];
        if (!inRange(a, nVert) || !inRange(b, nVert))
            continue;
        for (int x : vertexRecords[size_t(a)].edges)
            if (x != e && inRange(x, nEdge)) {
                const int v1 = edgeEnds ? edgeEnds[2 * size_t(x)] : edgeRecords[size_t(x)].v1;
                const int v2 = edgeEnds ? edgeEnds[2 * size_t(x) + 1] : edgeRecords[size_t(x)].v2;
                if ((v1 == a && v2 == b) || (v1 == b && v2 == a))
                    link(~x);
            }
    }
}

// The links of every face from `first` on, read side by side on the worker threads before a compaction that
// walks many faces uses them one face after the other: the reads of scattered vertex and edge records are what
// such a walk spends most of its time on.
class FaceLinkLists
{
public:
    FaceLinkLists(const ZpMesh& mesh, size_t first, const int* edgeEnds) : first(first)
    {
        const size_t count = mesh.faces.size() - first;
        ends.resize(count);
        lists.resize((count + kBlock - 1) / kBlock);
        tbb::parallel_for(tbb::blocked_range<size_t>(0, lists.size(), 1), [&](const tbb::blocked_range<size_t>& r) {
            for (size_t block = r.begin(); block != r.end(); ++block) {
                std::vector<int>& out = lists[block];
                out.reserve(kBlock * 8);
                const size_t last = std::min(count, (block + 1) * kBlock);
                for (size_t i = block * kBlock; i < last; ++i) {
                    readFaceLinks(mesh, first + i, edgeEnds, [&out](int code) { out.push_back(code); });
                    ends[i] = uint32_t(out.size());
                }
            }
        });
    }
    template <class Link>
    void forFace(size_t g, Link&& link) const
    {
        const size_t i = g - first;
        const std::vector<int>& list = lists[i / kBlock];
        for (uint32_t x = i % kBlock ? ends[i - 1] : 0; x < ends[i]; ++x)
            link(list[x]);
    }

private:
    static constexpr size_t kBlock = 1024;
    size_t first;
    std::vector<std::vector<int>> lists;
    std::vector<uint32_t> ends;
};

// The records readFaceLinks will read for the faces a compaction walk reaches next, asked for in two steps on
// one thread: the corners' sets and the slot edges of the face `kRecordsAhead` on, then, once those corners
// have arrived, the ends of every edge at the corners of the face `kEdgesAhead` on (in `edgeEnds` where given).
// A large mesh's scattered records then come from memory several at a time instead of one after the other.
class FaceLinkPrefetch
{
public:
    FaceLinkPrefetch(const ZpMesh& mesh, const int* edgeEnds)
        : vertexRecords(mesh.vertices.plain()), edgeRecords(mesh.edges.plain()), faceRecords(mesh.faces.plain()),
          edgeEnds(edgeEnds)
    {
    }
    void ahead(size_t g) const
    {
        if (g + kRecordsAhead < faceRecords.size()) {
            const ZpMeshFace& face = faceRecords[g + kRecordsAhead];
            for (int k = 0; k < std::min(face.nv, 4); ++k) {
                const int v = face.corners()[k];
                if (inRange(v, vertexRecords.size())) {
                    prefetchObject(vertexRecords[size_t(v)].faces);
                    prefetchObject(vertexRecords[size_t(v)].edges);
                }
                const int e = face.edgeSlots()[k];
                if (inRange(e, edgeRecords.size())) {
                    __builtin_prefetch(&edgeRecords[size_t(e)]);
                    prefetchObject(edgeRecords[size_t(e)].faces);
                }
            }
        }
        if (g + kEdgesAhead < faceRecords.size()) {
            const ZpMeshFace& face = faceRecords[g + kEdgesAhead];
            for (int k = 0; k < std::min(face.nv, 4); ++k) {
                const int v = face.corners()[k];
                if (inRange(v, vertexRecords.size()))
                    for (int x : vertexRecords[size_t(v)].edges)
                        if (inRange(x, edgeRecords.size()))
                            __builtin_prefetch(edgeEnds ? static_cast<const void*>(edgeEnds + 2 * size_t(x))
                                                        : static_cast<const void*>(&edgeRecords[size_t(x)]));
            }
        }
    }

private:
    static constexpr size_t kRecordsAhead = 16;
    static constexpr size_t kEdgesAhead = 8;
    const std::vector<ZpMeshVertex>& vertexRecords;
    const std::vector<ZpMeshEdge>& edgeRecords;
    const std::vector<ZpMeshFace>& faceRecords;
    const int* edgeEnds;
};

// readFaceLinks with each link handed as its record (from `gathered` when given). A template so that the
// per-face renumbering of a compaction makes no indirect call. With `renumberOnly` the callbacks only renumber
// the face, which is not a write the arrays stamp (ZpRecordArray::renumbering).
template <bool renumberOnly = false, class OnVertex, class OnEdge>
void faceLinks(ZpMesh& mesh, int g, OnVertex&& onVertex, OnEdge&& onEdge, const FaceLinkLists* gathered = nullptr,
               const int* edgeEnds = nullptr)
{
    auto& vertices = mesh.vertices;
    auto& edges = mesh.edges;
    const auto link = [&](int code) {
        if (code >= 0)
            onVertex(renumberOnly ? vertices.renumbering(size_t(code)) : vertices[size_t(code)]);
        else
            onEdge(renumberOnly ? edges.renumbering(size_t(~code)) : edges[size_t(~code)]);
    };
    if (gathered)
        gathered->forFace(size_t(g), link);
    else
        readFaceLinks(mesh, size_t(g), edgeEnds, link);
}

} // namespace

void ZpMesh::forFaceLinks(int g, const std::function<void(ZpMeshVertex&)>& onVertex,
                          const std::function<void(ZpMeshEdge&)>& onEdge)
{
    faceLinks(*this, g, onVertex, onEdge);
}

void ZpMesh::compactFaces(const std::vector<int>& doomed, std::vector<uint8_t>* bordersSet, const int* edgeEnds)
{
    if (doomed.empty())
        return;
    const size_t walked = faces.size() - size_t(doomed.front());
    std::unique_ptr<FaceLinkLists> gathered;
    // (Alone on one thread, reading ahead is only the same reads twice over, through lists that cost memory
    // traffic of their own. The arena's concurrency does not see a limit set for the whole program.)
    const bool workers = tbb::this_task_arena::max_concurrency() > 1
                         && tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism) > 1;
    if (walked >= 4096 && !(compactionDeferred && !compactionFlushing) && workers)
        gathered = std::make_unique<FaceLinkLists>(*this, size_t(doomed.front()), edgeEnds);
    // The corners and edges that lose a face get their border flags recomputed, so that a hole left behind
    // shows as a border even before the face finder runs again.
    const bool removing = !compactionFlushing;
    // The corners that lose a face, by index: each once, marked in a flag per vertex, where many faces go (a
    // corner of several of them is looked at once: its flag depends on the links left after all of them, so
    // looking again gives the same); with repeats where few do, which then cost no pass over the vertices.
    const ZpMeshVertex* firstVertex = vertices.plain().data();
    std::vector<uint8_t> ownSeen;
    std::vector<uint8_t>* seen = nullptr;
    if (removing && (bordersSet || doomed.size() > 64)) {
        seen = bordersSet ? bordersSet : &ownSeen;
        seen->assign(vertices.size(), 0);
    }
    std::vector<int> touchedVertices;
    if (removing && !seen)
        touchedVertices.reserve(doomed.size() * 4);
    // An edge's flag is set at each removal from its set: the last one leaves it as it ends up.
    const auto removeLinks = [&](int f) {
        faceLinks(
            *this, f,
            [&](ZpMeshVertex& v) {
                vectorDel(v.faces, f);
                const size_t i = size_t(&v - firstVertex);
                if (!seen) {
                    touchedVertices.push_back(int(i));
                } else if (!(*seen)[i]) {
                    (*seen)[i] = 1;
                    touchedVertices.push_back(int(i));
                }
            },
            [&](ZpMeshEdge& e) {
                vectorDel(e.faces, f);
                e.border = e.faces.size() < 2 ? 1 : 0;
            },
            gathered.get(), edgeEnds);
    };
    const auto setBorders = [&] {
        if (seen) {
            const std::vector<int>& distinct = touchedVertices;
            // Each flag reads the edges, which are settled now, and is written to its own vertex.
            ZpMeshVertex* records = const_cast<ZpMeshVertex*>(firstVertex);
            tbb::parallel_for(tbb::blocked_range<size_t>(0, distinct.size(), 2048), [&](const tbb::blocked_range<size_t>& r) {
                const std::vector<ZpMeshEdge>& edgeRecords = edges.plain();
                for (size_t j = r.begin(); j != r.end(); ++j) {
                    // The vertices a few ahead, then their edges' face sets, asked for before they are read.
                    if (j + 16 < r.end())
                        prefetchObject(records[distinct[j + 16]].edges);
                    if (j + 8 < r.end())
                        for (int e : records[distinct[j + 8]].edges)
                            if (inRange(e, edgeRecords.size()))
                                prefetchObject(edgeRecords[size_t(e)].faces);
                    records[distinct[j]].border = vertexBorderNow(distinct[j]);
                }
            });
        } else {
            for (int v : touchedVertices)
                vertices[size_t(v)].border = vertexBorderNow(v);
        }
    };
    if (removing && compactionDeferred) {
        for (int f : doomed)
            removeLinks(f);
        setBorders();
        deferredFaces.insert(deferredFaces.end(), doomed.begin(), doomed.end());
        return;
    }
    // The removals and the renumbering share one walk, so that a large mesh's records come from memory once:
    // removing face f takes the value f out of its links' sets and renumbering survivor g turns g into a lower
    // value no face still to be removed has, so the two commute and the sets end as after two walks. Neither
    // changes the sizes of the edges' sets, which are all the borders read.
    size_t k = 0;
    size_t write = size_t(doomed.front());
    // Without the links read beforehand, the walk asks for the records of the faces ahead as it goes (the
    // arrays it reads do not move during it: faces move down only to places already walked).
    const FaceLinkPrefetch prefetch(*this, edgeEnds);
    const bool readAhead = !gathered && walked >= 1024;
    for (size_t g = size_t(doomed.front()); g < faces.size(); ++g) {
        if (readAhead)
            prefetch.ahead(g);
        if (k < doomed.size() && size_t(doomed[k]) == g) {
            if (removing)
                removeLinks(int(g));
            ++k;
            continue;
        }
        const int from = int(g);
        const int to = int(g - k);
        // The links name the same face under its new index, and the face moves unchanged: neither is a
        // change of what the records hold, so neither counts as a write.
        faceLinks<true>(
            *this, from, [=](ZpMeshVertex& v) { replaceValue(v.faces, from, to); },
            [=](ZpMeshEdge& e) { replaceValue(e.faces, from, to); }, gathered.get(), edgeEnds);
        if (write != g)
            faces.moveRecord(write, g);
        ++write;
    }
    if (removing)
        setBorders();
    // The survivors keep their ids, so that undo captures share what only moved down.
    faces.dropIds(doomed);
    faces.resize(write);
    numFaces = uint32_t(faces.size());
}

void ZpMesh::compactEdges(const std::vector<int>& doomed)
{
    if (doomed.empty())
        return;
    const size_t nVert = vertices.size();
    for (int e : doomed) {
        if (compactionFlushing)
            break;
        ZpMeshEdge& edge = edges[size_t(e)];
        edge.faces.clear();
        if (inRange(edge.v1, nVert))
            vectorDel(vertices[size_t(edge.v1)].edges, e);
        if (inRange(edge.v2, nVert))
            vectorDel(vertices[size_t(edge.v2)].edges, e);
        // A face still naming a removed edge forgets it.
        if (inRange(edge.v1, nVert))
            for (int f : vertices[size_t(edge.v1)].faces)
                for (int s = 0; s < 4; ++s)
                    if (faces[size_t(f)].edgeSlots()[s] == e)
                        faces[size_t(f)].edgeSlots()[s] = -1;
    }
    if (compactionDeferred && !compactionFlushing) {
        deferredEdges.insert(deferredEdges.end(), doomed.begin(), doomed.end());
        return;
    }
    // The survivors move down unchanged and the ends and faces naming them follow under their new indices:
    // none of it changes what the records hold, so undo captures (which keep references by id) see no write;
    // readers by index still do.
    const std::vector<ZpMeshVertex>& vertexRecords = vertices.plain();
    const std::vector<ZpMeshFace>& faceRecords = faces.plain();
    const std::vector<ZpMeshEdge>& edgeRecords = edges.plain();
    // A long walk asks for what it reads of the edges ahead: the ends' sets of the edge kRecordsAhead on, then,
    // once those have arrived, the slots of the faces at the first end of the edge kFacesAhead on. The records lie
    // all over their arrays (the arrays do not move during the walk: edges move down only to places walked).
    constexpr size_t kRecordsAhead = 16;
    constexpr size_t kFacesAhead = 8;
    const bool readAhead = edges.size() - size_t(doomed.front()) >= 1024;
    const auto ahead = [&](size_t g) {
        if (g + kRecordsAhead < edgeRecords.size()) {
            const ZpMeshEdge& edge = edgeRecords[g + kRecordsAhead];
            if (inRange(edge.v1, nVert)) {
                prefetchObject(vertexRecords[size_t(edge.v1)].faces);
                prefetchObject(vertexRecords[size_t(edge.v1)].edges);
            }
            if (inRange(edge.v2, nVert))
                prefetchObject(vertexRecords[size_t(edge.v2)].edges);
        }
        if (g + kFacesAhead < edgeRecords.size()) {
            const int v1 = edgeRecords[g + kFacesAhead].v1;
            if (inRange(v1, nVert))
                for (int f : vertexRecords[size_t(v1)].faces)
                    if (inRange(f, faceRecords.size()))
                        __builtin_prefetch(faceRecords[size_t(f)].edgeSlots());
        }
    };
    size_t k = 0;
    size_t write = size_t(doomed.front());
    for (size_t g = size_t(doomed.front()); g < edges.size(); ++g) {
        if (readAhead)
            ahead(g);
        if (k < doomed.size() && size_t(doomed[k]) == g) {
            ++k;
            continue;
        }
        const int from = int(g);
        const int to = int(g - k);
        if (from != to) {
            const ZpMeshEdge& edge = edgeRecords[g];
            for (int end : {edge.v1, edge.v2}) {
                if (!inRange(end, nVert))
                    continue;
                if (vertexRecords[size_t(end)].edges.contains(from))
                    replaceValue(vertices.renumbering(size_t(end), true).edges, from, to);
                if (end == edge.v2 && edge.v1 == edge.v2)
                    break;
            }
            // A face holding the edge in a slot has both its ends as corners.
            if (inRange(edge.v1, nVert))
                for (int f : vertexRecords[size_t(edge.v1)].faces)
                    if (inRange(f, faces.size()))
                        for (int s = 0; s < 4; ++s)
                            if (faceRecords[size_t(f)].edgeSlots()[s] == from)
                                faces.renumbering(size_t(f), true).edgeSlots()[s] = to;
        }
        if (write != g)
            edges.moveRecord(write, g, true);
        ++write;
    }
    edges.dropIds(doomed);
    edges.resize(write);
    numEdges = uint32_t(edges.size());
}

void ZpMesh::compactVertices(const std::vector<int>& doomed)
{
    if (doomed.empty())
        return;
    // A vertex is removed only once nothing links to it any more, so until the renumbering it just lies unused.
    if (compactionDeferred && !compactionFlushing) {
        deferredVertices.insert(deferredVertices.end(), doomed.begin(), doomed.end());
        return;
    }
    // As for the edges: moving the survivors down and renumbering the ends and corners naming them is no write.
    const std::vector<ZpMeshEdge>& edgeRecords = edges.plain();
    const std::vector<ZpMeshFace>& faceRecords = faces.plain();
    size_t k = 0;
    size_t write = size_t(doomed.front());
    for (size_t u = size_t(doomed.front()); u < vertices.size(); ++u) {
        if (k < doomed.size() && size_t(doomed[k]) == u) {
            ++k;
            continue;
        }
        const int from = int(u);
        const int to = int(u - k);
        if (from != to) {
            const ZpMeshVertex& vertex = vertices.plain()[u];
            for (int e : vertex.edges) {
                if (!inRange(e, edges.size()))
                    continue;
                if (edgeRecords[size_t(e)].v1 == from)
                    edges.renumbering(size_t(e), true).v1 = to;
                if (edgeRecords[size_t(e)].v2 == from)
                    edges.renumbering(size_t(e), true).v2 = to;
            }
            for (int f : vertex.faces) {
                if (!inRange(f, faces.size()))
                    continue;
                const ZpMeshFace& face = faceRecords[size_t(f)];
                const int nv = std::min(face.nv, 4);
                bool names = false;
                for (int s = 0; s < nv; ++s)
                    names = names || face.corners()[s] == from;
                // A triangle's fourth corner repeats its third and follows it.
                const bool fourth = face.nv == 3 && face.v4 == from;
                if (names || fourth) {
                    ZpMeshFace& renumbered = faces.renumbering(size_t(f), true);
                    for (int s = 0; s < nv; ++s)
                        if (renumbered.corners()[s] == from)
                            renumbered.corners()[s] = to;
                    if (fourth)
                        renumbered.v4 = to;
                }
                if (face.nv == 3 && face.v4 != face.v3)
                    faces[size_t(f)].v4 = face.v3;
            }
        }
        if (write != u)
            vertices.moveRecord(write, u, true);
        ++write;
    }
    vertices.dropIds(doomed);
    vertices.resize(write);
    numVertices = uint32_t(vertices.size());
    // The vertex lists the mesh keeps between calls follow the renumbering.
    for (std::vector<int>* list : {&faceUpdateQueue, &duplicateSuspects}) {
        std::vector<int> kept;
        kept.reserve(list->size());
        for (int v : *list) {
            const auto it = std::lower_bound(doomed.begin(), doomed.end(), v);
            if (it == doomed.end() || *it != v)
                kept.push_back(v - int(it - doomed.begin()));
        }
        list->swap(kept);
    }
}

namespace {

// How far ahead a walk over a list of vertices asks for their records.
constexpr size_t kListAhead = 24;

// The valid face indices of a list, ascending and distinct.
void keepFaceIndices(std::vector<int>& list, size_t faceCount)
{
    sortUnique(list);
    while (!list.empty() && !inRange(list.back(), faceCount))
        list.pop_back();
    list.erase(list.begin(), std::lower_bound(list.begin(), list.end(), 0));
}

} // namespace

void ZpMesh::deleteFaces(std::vector<int> list)
{
    keepFaceIndices(list, faces.size());
    compactFaces(list);
}

void ZpMesh::refreshVertices(const std::vector<int>& list)
{
    const std::vector<ZpMeshVertex>& records = vertices.plain();
    if (refreshFlagsFaces(list.size())) {
        // Many vertices: the faces are flagged and read back in order instead of sorting every link.
        std::vector<uint8_t> flagged(faces.size(), 0);
        for (size_t k = 0; k < list.size(); ++k) {
            // The sets a few vertices ahead asked for early: a long list reaches records all over the array.
            if (k + kListAhead < list.size() && inRange(list[k + kListAhead], records.size()))
                prefetchObject(records[size_t(list[k + kListAhead])].faces);
            const int v = list[k];
            if (inRange(v, records.size()))
                for (int f : records[size_t(v)].faces)
                    if (inRange(f, flagged.size()))
                        flagged[size_t(f)] = 1;
        }
        refreshVertices(list, flagged);
        return;
    }
    std::vector<int> around;
    for (int v : list)
        if (inRange(v, records.size()))
            for (int f : records[size_t(v)].faces)
                around.push_back(f);
    keepFaceIndices(around, faces.size());
    refreshAround(list, around);
}

void ZpMesh::refreshVertices(const std::vector<int>& list, const std::vector<uint8_t>& around)
{
    std::vector<int> faceList;
    for (size_t f = 0; f < around.size() && f < faces.size(); ++f)
        if (around[f])
            faceList.push_back(int(f));
    refreshAround(list, faceList);
}

void ZpMesh::noteEdgeEnds(const std::vector<int>* ends)
{
    notedEdgeEnds = ends;
    notedEdgeEndsStamp = ends ? edges.nextWriteStamp() : 0;
}

const std::vector<int>* ZpMesh::currentEdgeEnds() const
{
    if (!notedEdgeEnds || notedEdgeEnds->size() != 2 * edges.size() || !edges.unwrittenSince(notedEdgeEndsStamp))
        return nullptr;
    return notedEdgeEnds;
}

void ZpMesh::refreshAround(const std::vector<int>& list, const std::vector<int>& around)
{
    // The removals below write the edges' face sets and border flags, never an end: a noted copy of the ends
    // that held before them holds after them.
    const std::vector<int>* ends = currentEdgeEnds();
    // The compaction sets the border of every corner of a removed face from the links left after all of them;
    // until something else changes the links, refreshing such a vertex would set the same flag again.
    std::vector<uint8_t> settled;
    const bool bordersSet = !compactionFlushing && !around.empty();
    compactFaces(around, bordersSet ? &settled : nullptr, ends ? ends->data() : nullptr);
    bool unchanged = bordersSet;
    const std::vector<ZpMeshVertex>& records = vertices.plain();
    for (size_t k = 0; k < list.size(); ++k) {
        // The flag written and the set read a few vertices ahead asked for early.
        if (k + kListAhead < list.size() && inRange(list[k + kListAhead], records.size())) {
            __builtin_prefetch(&records[size_t(list[k + kListAhead])].needsFaceUpdate);
            prefetchObject(records[size_t(list[k + kListAhead])].faces);
        }
        const int v = list[k];
        if (!inRange(v, vertices.size()))
            continue;
        // A vertex still holding faces (links naming it without it being a corner) removes them now, which can
        // change any flag after it.
        if (!vertices.plain()[size_t(v)].faces.empty())
            unchanged = false;
        if (unchanged && settled[size_t(v)])
            flagFaceUpdate(v);
        else
            refreshVertex(v);
    }
    if (ends)
        notedEdgeEndsStamp = edges.nextWriteStamp();
}

// --- deleting ------------------------------------------------------------------------------------------------------

void ZpMesh::deleteEdge(int e, bool update)
{
    if (!inRange(e, edges.size())) {
        zpLog(interface) << "Invalid edge, aborting...\n";
        return;
    }
    if (vertexEdgeSetsStale)
        rebuildVertexEdgeSets();
    const int a = edges[size_t(e)].v1;
    const int b = edges[size_t(e)].v2;
    edges[size_t(e)].faces.clear();
    if (inRange(a, vertices.size()))
        vectorDel(vertices[size_t(a)].edges, e);
    if (inRange(b, vertices.size()))
        vectorDel(vertices[size_t(b)].edges, e);
    std::vector<int> holding;
    if (inRange(a, vertices.size()))
        for (int f : vertices[size_t(a)].faces) {
            const ZpMeshFace& face = faces[size_t(f)];
            for (int s = 0; s < face.nv && s < 4; ++s)
                if (face.edgeSlots()[s] == e)
                    holding.push_back(f);
        }
    deleteFaces(holding);
    refreshVertex(a);
    refreshVertex(b);
    compactEdges({e});
    if (update)
        updateFaces(false);
}

void ZpMesh::deleteVertex(int v, bool update)
{
    if (v < 0 || uint32_t(v) >= numVertices || size_t(v) >= vertices.size()) {
        zpLog(interface) << "Invalid vertex, aborting...\n";
        return;
    }
    if (vertexEdgeSetsStale)
        rebuildVertexEdgeSets();
    // The faces using v go first (what refreshing v does), then its sets are emptied.
    deleteFaces(vertices[size_t(v)].faces.toVector());
    std::vector<int> incident = vertices[size_t(v)].edges.toVector();
    sortUnique(incident);
    vertices[size_t(v)].faces.clear();
    vertices[size_t(v)].edges.clear();
    for (int e : incident) {
        refreshVertex(edges[size_t(e)].v1);
        refreshVertex(edges[size_t(e)].v2);
    }
    if (incident.size() == 2) {
        const int a = incident[0];
        const int b = incident[1];
        const int w = getEdgeOtherVertex(v, b);
        const int u = getEdgeOtherVertex(v, a);
        // When the far ends are joined already (the apex of a triangle), joining them again would make a
        // second edge on one pair: both edges go and nothing is joined.
        const bool joined = u == w || isEdge(u, w) >= 0;
        deleteEdge(b, update);
        if (joined) {
            deleteEdge(a, update);
        } else {
            ZpMeshEdge& kept = edges[size_t(a)];
            if (kept.v1 == v)
                kept.v1 = w;
            else
                kept.v2 = w;
            vectorAdd(vertices[size_t(w)].edges, a);
            kept.border = kept.faces.size() < 2 ? 1 : 0;
            refreshVertex(w);
            refreshVertex(u);
        }
    } else {
        for (size_t k = 0; k < incident.size(); ++k) {
            // Each deletion lowers the later incident edges by one.
            const int e = incident[k] - int(k);
            const int a = edges[size_t(e)].v1;
            const int b = edges[size_t(e)].v2;
            deleteEdge(e, update);
            refreshVertex(a);
            refreshVertex(b);
        }
    }
    compactVertices({v});
    if (update)
        updateFaces(false);
}

void ZpMesh::removeVertex(int v, bool update)
{
    if (v < 0 || uint32_t(v) >= numVertices || size_t(v) >= vertices.size()) {
        zpLog(interface) << "Invalid vertex, aborting...\n";
        return;
    }
    if (vertexEdgeSetsStale)
        rebuildVertexEdgeSets();
    const std::vector<int> around = vertices[size_t(v)].faces.toVector();
    for (int f : around)
        for (int k = 0; k < faces[size_t(f)].nv && k < 4; ++k)
            flagFaceUpdate(faces[size_t(f)].corners()[k]);
    deleteFaces(around);
    std::vector<int> incident = vertices[size_t(v)].edges.toVector();
    sortUnique(incident);
    vertices[size_t(v)].faces.clear();
    vertices[size_t(v)].edges.clear();
    for (size_t k = 0; k < incident.size(); ++k) {
        const int e = incident[k] - int(k);
        const int a = edges[size_t(e)].v1;
        const int b = edges[size_t(e)].v2;
        deleteEdge(e, update);
        refreshVertex(a);
        refreshVertex(b);
    }
    compactVertices({v});
    if (update)
        updateFaces(false);
}

void ZpMesh::deleteUV(int t)
{
    if (t < 0 || uint32_t(t) >= numTexCoords || size_t(t) >= texCoords.size()) {
        zpLog(interface) << "Invalid uv, aborting...\n";
        return;
    }
    texCoords.erase(texCoords.begin() + t);
    numTexCoords = uint32_t(texCoords.size());
    for (ZpMeshFace& face : faces)
        for (int k = 0; k < face.nv && k < 4; ++k) {
            int& slot = face.uvs()[k];
            if (slot == t)
                slot = -1;
            else if (slot > t)
                --slot;
        }
}

void ZpMesh::deleteRecords(std::vector<int> faceList, std::vector<int> edgeList, std::vector<int> vertexList,
                           bool update)
{
    if (vertexEdgeSetsStale)
        rebuildVertexEdgeSets();
    sortUnique(faceList);
    sortUnique(edgeList);
    sortUnique(vertexList);
    auto valid = [](std::vector<int>& list, size_t size) {
        list.erase(std::remove_if(list.begin(), list.end(), [size](int i) { return !inRange(i, size); }), list.end());
    };
    valid(faceList, faces.size());
    valid(edgeList, edges.size());
    vertexList.erase(std::remove_if(vertexList.begin(), vertexList.end(),
                                    [this](int i) { return i < 0 || uint32_t(i) >= numVertices || size_t(i) >= vertices.size(); }),
                     vertexList.end());

    // A removed vertex takes its edges; the corners of its faces are searched again.
    for (int v : vertexList) {
        for (int e : vertices[size_t(v)].edges)
            edgeList.push_back(e);
        for (int f : vertices[size_t(v)].faces) {
            faceList.push_back(f);
            const ZpMeshFace& face = faces[size_t(f)];
            for (int k = 0; k < face.nv && k < 4; ++k)
                flagFaceUpdate(face.corners()[k]);
        }
    }
    sortUnique(edgeList);
    // Both ends of every removed edge are refreshed: their faces go and they are searched again. The ends and
    // faces are flagged and read back in index order instead of sorted: tens of thousands of edges name twice as
    // many ends. Only what lies outside the arrays (which the passes below skip) is still sorted into place.
    const std::vector<ZpMeshEdge>& edgeRecords = edges.plain();
    const std::vector<ZpMeshVertex>& vertexRecords = vertices.plain();
    std::vector<int> refreshed;
    std::vector<int> outside;
    {
        std::vector<uint8_t> flagged(vertexRecords.size(), 0);
        for (int e : edgeList)
            for (int end : {edgeRecords[size_t(e)].v1, edgeRecords[size_t(e)].v2}) {
                if (inRange(end, flagged.size()))
                    flagged[size_t(end)] = 1;
                else
                    outside.push_back(end);
            }
        collectFlagged(flagged, outside, refreshed);
    }
    {
        std::vector<uint8_t> flagged(faces.size(), 0);
        outside.clear();
        const auto flag = [&](int f) {
            if (inRange(f, flagged.size()))
                flagged[size_t(f)] = 1;
            else
                outside.push_back(f);
        };
        for (int f : faceList)
            flag(f);
        for (size_t k = 0; k < refreshed.size(); ++k) {
            // The sets a few vertices ahead asked for early: the ends lie all over the array.
            if (k + kListAhead < refreshed.size() && inRange(refreshed[k + kListAhead], vertexRecords.size()))
                prefetchObject(vertexRecords[size_t(refreshed[k + kListAhead])].faces);
            if (inRange(refreshed[k], vertexRecords.size()))
                for (int f : vertexRecords[size_t(refreshed[k])].faces)
                    flag(f);
        }
        collectFlagged(flagged, outside, faceList);
    }
    compactFaces(faceList);
    compactEdges(edgeList);
    for (int v : vertexList) {
        vertices[size_t(v)].edges.clear();
        vertices[size_t(v)].faces.clear();
    }
    // Flags and borders of the refreshed vertices, then the vertices go (which renumbers `refreshed`).
    for (int v : refreshed)
        if (inRange(v, vertices.size())) {
            flagFaceUpdate(v);
            vertices[size_t(v)].border = vertexBorderNow(v);
        }
    compactVertices(vertexList);
    if (update)
        updateFaces(false);
}

// --- welding and merging ---------------------------------------------------------------------------------------------

void ZpMesh::weldVertices(int from, int to, int update)
{
    weldInto(from, to, nullptr, nullptr, update);
}

void ZpMesh::weldVertices(int from, int to, const Vec3& position, const Vec3& normal, int update)
{
    weldInto(from, to, &position, &normal, update);
}

void ZpMesh::weldInto(int from, int to, const Vec3* position, const Vec3* normal, int update)
{
    if (from == to || !inRange(from, vertices.size()) || !inRange(to, vertices.size())) {
        zpLog(interface) << "Invalid vertex, aborting...\n";
        return;
    }
    if (vertexEdgeSetsStale)
        rebuildVertexEdgeSets();
    // Every edge joining the two goes (a second one would be left joining `to` to itself).
    for (int joining = isEdge(from, to); joining >= 0; joining = isEdge(from, to))
        deleteEdge(joining, true);
    refreshVertex(from);
    refreshVertex(to);
    std::vector<int> moved = vertices[size_t(from)].edges.toVector();
    sortUnique(moved);
    // Edges of `from` to a vertex `to` is joined to already: redirected they would make a second edge on one
    // pair, which a face found before the clean-up would hold in a slot while the other does not list it.
    std::vector<int> merged;
    for (int e : moved) {
        ZpMeshEdge& edge = edges[size_t(e)];
        const int other = edge.v1 == from ? edge.v2 : edge.v2 == from ? edge.v1 : -1;
        if (other < 0)
            continue;
        const int kept = other == from ? -1 : isEdge(to, other);
        if (kept >= 0) {
            // Both lost their faces with the refreshes above; `to` keeps its own edge, and the selection.
            if (edge.selected)
                edges[size_t(kept)].selected = edge.selected;
            merged.push_back(e);
            continue;
        }
        if (edge.v1 == from)
            edge.v1 = to;
        else
            edge.v2 = to;
        vectorDel(vertices[size_t(from)].edges, e);
        vectorAdd(vertices[size_t(to)].edges, e);
        // The clean-up still looks around the survivor, for repeats the weld did not make (edges added blind).
        duplicateSuspects.push_back(to);
        refreshVertex(from);
        refreshVertex(to);
    }
    if (!merged.empty()) {
        std::vector<int> ends;
        for (int e : merged)
            ends.push_back(edges[size_t(e)].v1 == from ? edges[size_t(e)].v2 : edges[size_t(e)].v1);
        compactEdges(merged);
        for (int v : ends)
            vertices[size_t(v)].border = vertexBorderNow(v);
    }
    if (position)
        vertices[size_t(to)].position = *position;
    if (normal)
        vertices[size_t(to)].normal = *normal;
    refreshVertex(to);
    deleteVertex(from, true);
    if (update) {
        cleanMesh(true);
        generateRenderData();
    }
    emitEdited();
}

void ZpMesh::mergeVertices(int a, int b, int mode, int update)
{
    if (mode < 1 || mode > 3 || a == b || !inRange(a, vertices.size()) || !inRange(b, vertices.size())) {
        zpLog(interface) << "Invalid merge, aborting..." << a << b << mode;
        return;
    }
    Vec3 position = mode == 1 ? vertices[size_t(a)].position : vertices[size_t(b)].position;
    Vec3 normal = mode == 1 ? vertices[size_t(a)].normal : vertices[size_t(b)].normal;
    const Vec3 middle = (vertices[size_t(a)].position + vertices[size_t(b)].position) * 0.5f;
    unmarkVertices();
    vertices[size_t(b)].mark = 1;
    weldVertices(a, b, 1);
    if (mode == 3) {
        // Without a surface point the survivor keeps b's place instead of jumping to the origin.
        Vec3 p, n;
        if (getClosestPointToReference(middle, p, n)) {
            position = p;
            normal = n;
        }
    }
    for (ZpMeshVertex& v : vertices)
        if (v.mark) {
            v.position = position;
            v.normal = normal;
        }
    if (update) {
        cleanMesh(true);
        generateRenderData();
    }
    emitEdited();
}

// --- clean-up --------------------------------------------------------------------------------------------------------

void ZpMesh::cleanMesh(bool update)
{
    if (vertexEdgeSetsStale)
        rebuildVertexEdgeSets();
    std::vector<int> doomed;
    if (edgesUnchecked) {
        // Every pair is a candidate: sort the edges by their vertex pair; of equal ones the last survives.
        unmarkEdges();
        std::vector<std::pair<uint64_t, int>> keys;
        keys.reserve(edges.size());
        for (size_t e = 0; e < edges.size(); ++e)
            keys.push_back({pairKey(edges[e].v1, edges[e].v2), int(e)});
        std::sort(keys.begin(), keys.end());
        for (size_t k = 0; k < keys.size(); ++k) {
            const ZpMeshEdge& edge = edges[size_t(keys[k].second)];
            if (edge.v1 == edge.v2 || (k + 1 < keys.size() && keys[k + 1].first == keys[k].first))
                doomed.push_back(keys[k].second);
        }
    } else {
        // Only welds make duplicates between full checks: look around the vertices they redirected edges to.
        sortUnique(duplicateSuspects);
        std::unordered_map<uint64_t, int> last;
        for (int v : duplicateSuspects) {
            if (!inRange(v, vertices.size()))
                continue;
            last.clear();
            for (int e : vertices[size_t(v)].edges) {
                const ZpMeshEdge& edge = edges[size_t(e)];
                if (edge.v1 == edge.v2) {
                    doomed.push_back(e);
                    continue;
                }
                auto it = last.find(pairKey(edge.v1, edge.v2));
                if (it == last.end()) {
                    last.emplace(pairKey(edge.v1, edge.v2), e);
                } else {
                    doomed.push_back(std::min(it->second, e));
                    it->second = std::max(it->second, e);
                }
            }
        }
        if (!doomed.empty())
            unmarkEdges();
    }
    duplicateSuspects.clear();
    edgesUnchecked = false;
    sortUnique(doomed);
    for (int e : doomed)
        edges[size_t(e)].mark = 1;
    if (!doomed.empty())
        deleteRecords({}, doomed, {}, false);
    if (update)
        updateFaces(false);
}

void ZpMesh::cleanVerts(bool update)
{
    if (weldDistance > 0.0f) {
        // Passes restart after every weld; each pass finds the first pair (i, then the lowest later j)
        // through a grid of cells one weld distance wide.
        const float cell = weldDistance;
        auto key = [cell](const Vec3& p) {
            const int64_t x = int64_t(std::floor(p.x / cell)) & 0x1fffff;
            const int64_t y = int64_t(std::floor(p.y / cell)) & 0x1fffff;
            const int64_t z = int64_t(std::floor(p.z / cell)) & 0x1fffff;
            return uint64_t((x << 42) | (y << 21) | z);
        };
        for (bool welded = true; welded;) {
            welded = false;
            std::unordered_map<uint64_t, std::vector<int>> grid;
            for (size_t i = 0; i < vertices.size(); ++i)
                grid[key(vertices[i].position)].push_back(int(i));
            for (int i = 0; i < int(vertices.size()) && !welded; ++i) {
                const Vec3 p = vertices[size_t(i)].position;
                int best = -1;
                for (int dx = -1; dx <= 1; ++dx)
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dz = -1; dz <= 1; ++dz) {
                            const auto it = grid.find(key(p + Vec3(dx * cell, dy * cell, dz * cell)));
                            if (it == grid.end())
                                continue;
                            for (int j : it->second)
                                if (j > i && (best < 0 || j < best)
                                    && distance(p, vertices[size_t(j)].position) < weldDistance)
                                    best = j;
                        }
                if (best >= 0) {
                    weldVertices(i, best, 0);
                    welded = true;
                }
            }
        }
    }
    if (update)
        updateFaces(false);
    generateRenderData();
}

int ZpMesh::cleanUpFaces()
{
    unmarkFaces();
    // A face j repeats an earlier face i when every corner of i is a corner of j and j has at least as many
    // corners; i shares its first corner with j, so j is found through that corner's faces.
    for (size_t j = 0; j < faces.size(); ++j) {
        const ZpMeshFace& fj = faces[j];
        const int nj = std::min(fj.nv, 4);
        for (int k = 0; k < nj && !faces[j].mark; ++k) {
            const int c = fj.corners()[k];
            if (!inRange(c, vertices.size()))
                continue;
            for (int i : vertices[size_t(c)].faces) {
                if (i >= int(j))
                    continue;
                const ZpMeshFace& fi = faces[size_t(i)];
                const int ni = std::min(fi.nv, 4);
                if (nj < ni)
                    continue;
                bool subset = true;
                for (int m = 0; m < ni && subset; ++m)
                    subset = std::find(fj.corners(), fj.corners() + nj, fi.corners()[m]) != fj.corners() + nj;
                if (subset) {
                    faces[j].mark = 1;
                    break;
                }
            }
        }
    }
    std::vector<int> doomed;
    for (size_t f = 0; f < faces.size(); ++f)
        if (faces[f].mark)
            doomed.push_back(int(f));
    compactFaces(doomed);
    return int(doomed.size());
}

void ZpMesh::cleanupEdges()
{
}

void ZpMesh::forceFace(int vertex, int skip)
{
    if (vertices.empty() || numVertices == 0 || skip || !forceFaceEnabled || !inRange(vertex, vertices.size()))
        return;
    const int found = findClosestNotConnectedVertexOnTwoFaces(vertex);
    if (found >= 0 && found != vertex)
        addEdge(found, vertex, true, true);
    refreshVertex(found);
    refreshVertex(vertex);
}
