// Editable mesh: the component selection kept in the records' flags: change detection, counts and lists,
// the centre, grow and shrink through the membership sets, shells, conversions between kinds, and the
// two selection-driven edits (merging selected vertices, deleting selected edges); the copy of the selection
// renumbered among itself (the clipboard's and the shell tool's).
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/records/ZpMeshHotFields.h"

#include "app/ZpInterface.h"

#include <algorithm>

namespace {

inline bool inRange(int index, size_t size)
{
    return index >= 0 && size_t(index) < size;
}

// Records of chunks not written since `kept` (a stamp taken when every kept selection equalled its flag) still
// have it equal. The others are read from the compact copy where it holds their chunk as it stands (`flags`,
// null for an array it does not cover), from the records otherwise.
template <class T>
bool changed(const ZpRecordArray<T>& records, const ZpMeshHotFields::Flags* flags, uint64_t kept)
{
    const std::vector<T>& plain = records.plain();
    const size_t chunks = records.chunkCount();
    constexpr size_t kChunk = ZpRecordArray<T>::kChunkRecords;
    const bool copied = flags && flags->known && flags->layout == records.layoutCount()
                        && flags->selected.size() == plain.size();
    for (size_t c = 0; c < chunks; ++c) {
        if (!records.contentWrittenSince(c, kept))
            continue;
        const size_t end = std::min(plain.size(), (c + 1) * kChunk);
        if (copied && !records.writtenSince(c, flags->stamp)) {
            for (size_t i = c * kChunk; i < end; ++i)
                if (flags->selected[i] != flags->kept[i])
                    return true;
            continue;
        }
        for (size_t i = c * kChunk; i < end; ++i)
            if (plain[i].selected != plain[i].prevSelected)
                return true;
    }
    return false;
}

template <class Records>
bool collect(const Records& records, size_t count, std::vector<int>& list)
{
    list.clear();
    count = std::min(count, records.size());
    for (size_t i = 0; i < count; ++i)
        if (records[i].selected)
            list.push_back(int(i));
    return !list.empty();
}

} // namespace

// --- change detection -------------------------------------------------------------------------------------------

namespace {

// Only records whose kept selection differs are written, so that the others' chunks stay shared with the undo
// captures, and only in chunks written since `kept` (which then takes a fresh stamp). Each record is read whole
// from memory for one flag on a large mesh: the slices run on the worker threads.
template <class T>
void keepSelection(ZpRecordArray<T>& records, uint64_t& kept)
{
    const std::vector<T>& plain = records.plain();
    constexpr size_t kChunk = ZpRecordArray<T>::kChunkRecords;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, records.chunkCount(), 128), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t c = r.begin(); c != r.end(); ++c) {
            if (!records.contentWrittenSince(c, kept))
                continue;
            for (size_t i = c * kChunk; i < std::min(plain.size(), (c + 1) * kChunk); ++i)
                if (plain[i].prevSelected != plain[i].selected)
                    records.flag(i, &T::prevSelected) = plain[i].selected;
        }
    });
    kept = records.nextWriteStamp();
}

// The same for one chunk from the compact copy, which holds the chunk exactly when this runs: the copy's kept
// flags are written with the records', so that it stays exact. With `mark`, the chunk's marks are set to the flags
// as well, in every chunk (a mark may differ from its flag in a chunk not written since the selection was kept).
template <class T>
void keepChunk(ZpRecordArray<T>& records, ZpMeshHotFields::Flags& flags, uint64_t kept, size_t c, bool mark)
{
    constexpr size_t kChunk = ZpRecordArray<T>::kChunkRecords;
    const size_t end = std::min(flags.selected.size(), (c + 1) * kChunk);
    if (mark)
        for (size_t i = c * kChunk; i < end; ++i)
            if (flags.marks[i] != flags.selected[i]) {
                records.flag(i, &T::mark) = flags.selected[i];
                flags.marks[i] = flags.selected[i];
            }
    if (!records.contentWrittenSince(c, kept))
        return;
    for (size_t i = c * kChunk; i < end; ++i)
        if (flags.kept[i] != flags.selected[i]) {
            records.flag(i, &T::prevSelected) = flags.selected[i];
            flags.kept[i] = flags.selected[i];
        }
}

} // namespace

void ZpMesh::initSelectionChange() { initSelectionChange(0); }

void ZpMesh::initSelectionChange(int marks)
{
    // The flags are compared in the compact copy, whose refresh reads the records written since it was last
    // refreshed (the same chunks the comparison would read, on a mesh whose selection commands refresh it) and
    // leaves it current for the selection command that follows. Each chunk is kept right after its refresh, while
    // its records are in the caches.
    if (!hot)
        hot = std::make_unique<ZpMeshHotFields>();
    ZpMeshHotFields* copy = hot.get();
    const std::function<void(int, size_t)> keep = [&](int kind, size_t c) {
        if (kind == 0)
            keepChunk(vertices, copy->vertexFlags, keptSelectionStamps[0], c, (marks & 1) != 0);
        else if (kind == 1)
            keepChunk(edges, copy->edgeFlags, keptSelectionStamps[1], c, (marks & 2) != 0);
        else
            keepChunk(faces, copy->faceFlags, keptSelectionStamps[2], c, (marks & 4) != 0);
    };
    ZpMeshHotFields& h = refreshHotFields(&keep);
    keepSelection(texCoords, keptSelectionStamps[3]);
    keptSelectionStamps[0] = h.vertexFlags.stamp;
    keptSelectionStamps[1] = h.edgeFlags.stamp;
    keptSelectionStamps[2] = h.faceFlags.stamp;
}

bool ZpMesh::selectionChanged() const
{
    return vertexSelectionChanged() || texCoordSelectionChanged() || edgeSelectionChanged() || faceSelectionChanged();
}

bool ZpMesh::vertexSelectionChanged() const
{
    return changed(vertices, hot ? &hot->vertexFlags : nullptr, keptSelectionStamps[0]);
}
bool ZpMesh::texCoordSelectionChanged() const
{
    return changed(texCoords, static_cast<const ZpMeshHotFields::Flags*>(nullptr), keptSelectionStamps[3]);
}
bool ZpMesh::edgeSelectionChanged() const { return changed(edges, hot ? &hot->edgeFlags : nullptr, keptSelectionStamps[1]); }
bool ZpMesh::faceSelectionChanged() const { return changed(faces, hot ? &hot->faceFlags : nullptr, keptSelectionStamps[2]); }

// --- counts and lists --------------------------------------------------------------------------------------------------

unsigned int ZpMesh::getNumTriangles() const
{
    unsigned int n = 0;
    for (const ZpMeshFace& f : faces)
        n += f.nv == 3 ? 1 : 0;
    return n;
}

bool ZpMesh::getVertexSelection(std::vector<int>& list) const { return collect(vertices, numVertices, list); }
bool ZpMesh::getEdgeSelection(std::vector<int>& list) const { return collect(edges, numEdges, list); }
bool ZpMesh::getFaceSelection(std::vector<int>& list) const { return collect(faces, numFaces, list); }

Vec3 ZpMesh::getSelectionCenter()
{
    Vec3 sum;
    unsigned int n = 0;
    for (const ZpMeshVertex& v : vertices)
        if (v.selected) {
            sum += v.position;
            ++n;
        }
    // Both ends of every selected edge count, so an edge weighs twice a vertex.
    for (const ZpMeshEdge& e : edges)
        if (e.selected && inRange(e.v1, vertices.size()) && inRange(e.v2, vertices.size())) {
            sum += vertices[size_t(e.v1)].position;
            sum += vertices[size_t(e.v2)].position;
            n += 2;
        }
    for (int f = 0; f < int(faces.size()); ++f)
        if (faces[size_t(f)].selected) {
            sum += getFaceCenter(f);
            ++n;
        }
    return n ? sum / float(n) : Vec3();
}

// The selection commands read the records through the plain arrays and write only the flags and marks that
// change, through the flag accessor: the records they leave as they were stay shared with the undo captures,
// and those whose flags change are captured as their flags alone.
namespace {

template <class T>
void clearSelection(ZpRecordArray<T>& records)
{
    zpAssignChanged(records, &T::selected, [](const T&) { return 0; });
}

// Record i selected exactly when flag i is set.
template <class T>
void assignSelection(ZpRecordArray<T>& records, const std::vector<uint8_t>& flags)
{
    for (size_t i = 0; i < flags.size(); ++i)
        zpSetChanged(records, i, &T::selected, flags[i] ? 1 : 0);
}

} // namespace

void ZpMesh::filterVertexSelection()
{
    clearSelection(edges);
    clearSelection(faces);
}

void ZpMesh::filterEdgeSelection()
{
    clearSelection(vertices);
    clearSelection(faces);
}

void ZpMesh::filterFaceSelection()
{
    clearSelection(vertices);
    clearSelection(edges);
}

// --- grow and shrink -----------------------------------------------------------------------------------------------------

void ZpMesh::growVertexSelection()
{
    // Through each selected vertex's edge set: every edge at it flags both its ends.
    const std::vector<ZpMeshVertex>& vertexRecords = vertices.plain();
    const std::vector<ZpMeshEdge>& edgeRecords = edges.plain();
    std::vector<uint8_t> flag(vertexRecords.size(), 0);
    for (size_t v = 0; v < vertexRecords.size(); ++v) {
        if (!vertexRecords[v].selected)
            continue;
        for (int e : vertexRecords[v].edges) {
            const ZpMeshEdge& edge = edgeRecords[size_t(e)];
            if (inRange(edge.v1, flag.size()))
                flag[size_t(edge.v1)] = 1;
            if (inRange(edge.v2, flag.size()))
                flag[size_t(edge.v2)] = 1;
        }
    }
    for (size_t v = 0; v < vertexRecords.size(); ++v)
        if (flag[v])
            zpSetChanged(vertices, v, &ZpMeshVertex::selected, 1);
}

void ZpMesh::shrinkVertexSelection()
{
    const std::vector<ZpMeshVertex>& vertexRecords = vertices.plain();
    const std::vector<ZpMeshEdge>& edgeRecords = edges.plain();
    std::vector<uint8_t> flag(vertexRecords.size(), 0);
    std::vector<uint8_t> onBorder(vertexRecords.size(), 0);
    for (size_t v = 0; v < vertexRecords.size(); ++v)
        for (int e : vertexRecords[v].edges) {
            const ZpMeshEdge& edge = edgeRecords[size_t(e)];
            const int other = edge.v1 == int(v) ? edge.v2 : edge.v1;
            if (inRange(other, vertexRecords.size()) && !vertexRecords[size_t(other)].selected)
                flag[v] = 1;
            if (edge.faces.size() < 2)
                onBorder[v] = 1;
        }
    for (size_t v = 0; v < vertexRecords.size(); ++v)
        if (onBorder[v] || flag[v])
            zpSetChanged(vertices, v, &ZpMeshVertex::selected, 0);
}

void ZpMesh::growEdgeSelection()
{
    unmarkEdges();
    const std::vector<ZpMeshVertex>& vertexRecords = vertices.plain();
    const std::vector<ZpMeshEdge>& edgeRecords = edges.plain();
    for (size_t i = 0; i < edgeRecords.size(); ++i) {
        if (!edgeRecords[i].selected)
            continue;
        for (int end : {edgeRecords[i].v1, edgeRecords[i].v2})
            if (inRange(end, vertexRecords.size()))
                for (int e : vertexRecords[size_t(end)].edges)
                    zpSetChanged(edges, size_t(e), &ZpMeshEdge::mark, 1);
    }
    for (size_t i = 0; i < edgeRecords.size(); ++i)
        if (edgeRecords[i].mark)
            zpSetChanged(edges, i, &ZpMeshEdge::selected, 1);
}

void ZpMesh::shrinkEdgeSelection()
{
    unmarkEdges();
    const std::vector<ZpMeshVertex>& vertexRecords = vertices.plain();
    const std::vector<ZpMeshEdge>& edgeRecords = edges.plain();
    for (size_t i = 0; i < edgeRecords.size(); ++i) {
        const ZpMeshEdge& edge = edgeRecords[i];
        if (!edge.selected)
            continue;
        bool drop = edge.border != 0;
        for (int end : {edge.v1, edge.v2})
            if (!drop && inRange(end, vertexRecords.size()))
                for (int e : vertexRecords[size_t(end)].edges)
                    if (!edgeRecords[size_t(e)].selected) {
                        drop = true;
                        break;
                    }
        zpSetChanged(edges, i, &ZpMeshEdge::mark, drop ? 1 : 0);
    }
    for (size_t i = 0; i < edgeRecords.size(); ++i)
        if (edgeRecords[i].mark)
            zpSetChanged(edges, i, &ZpMeshEdge::selected, 0);
}

void ZpMesh::growFaceSelection()
{
    unmarkFaces();
    const std::vector<ZpMeshVertex>& vertexRecords = vertices.plain();
    const std::vector<ZpMeshFace>& faceRecords = faces.plain();
    for (size_t i = 0; i < faceRecords.size(); ++i) {
        const ZpMeshFace& face = faceRecords[i];
        if (!face.selected)
            continue;
        for (int k = 0; k < face.nv && k < 4; ++k) {
            const int c = face.corners()[k];
            if (inRange(c, vertexRecords.size()))
                for (int f : vertexRecords[size_t(c)].faces)
                    zpSetChanged(faces, size_t(f), &ZpMeshFace::mark, 1);
        }
    }
    for (size_t i = 0; i < faceRecords.size(); ++i)
        if (faceRecords[i].mark)
            zpSetChanged(faces, i, &ZpMeshFace::selected, 1);
}

void ZpMesh::shrinkFaceSelection()
{
    unmarkFaces();
    const std::vector<ZpMeshVertex>& vertexRecords = vertices.plain();
    const std::vector<ZpMeshEdge>& edgeRecords = edges.plain();
    const std::vector<ZpMeshFace>& faceRecords = faces.plain();
    for (size_t i = 0; i < faceRecords.size(); ++i) {
        const ZpMeshFace& face = faceRecords[i];
        if (!face.selected)
            continue;
        bool drop = false;
        for (int k = 0; k < face.nv && k < 4 && !drop; ++k) {
            const int c = face.corners()[k];
            if (inRange(c, vertexRecords.size()))
                for (int f : vertexRecords[size_t(c)].faces)
                    if (!faceRecords[size_t(f)].selected) {
                        drop = true;
                        break;
                    }
            const int e = face.edgeSlots()[k];
            if (inRange(e, edgeRecords.size()) && edgeRecords[size_t(e)].border)
                drop = true;
        }
        zpSetChanged(faces, i, &ZpMeshFace::mark, drop ? 1 : 0);
    }
    for (size_t i = 0; i < faceRecords.size(); ++i)
        if (faceRecords[i].mark)
            zpSetChanged(faces, i, &ZpMeshFace::selected, 0);
}

bool ZpMesh::growVertices(std::vector<int>& list)
{
    const std::vector<int> snapshot = list;
    const size_t before = list.size();
    // A flag per vertex answers "already listed" without searching the list.
    std::vector<uint8_t> listed(vertices.size(), 0);
    for (int v : list)
        if (inRange(v, listed.size()))
            listed[size_t(v)] = 1;
    auto append = [&](int v) {
        if (!inRange(v, listed.size()) || listed[size_t(v)])
            return;
        listed[size_t(v)] = 1;
        list.push_back(v);
    };
    for (int v : snapshot) {
        if (!inRange(v, vertices.size()))
            continue;
        for (int e : vertices[size_t(v)].edges) {
            append(edges[size_t(e)].v1);
            append(edges[size_t(e)].v2);
        }
        append(v);
    }
    return list.size() != before;
}

bool ZpMesh::shrinkVertices(std::vector<int>& list)
{
    const std::vector<int> snapshot = list;
    const size_t before = list.size();
    std::vector<uint8_t> inSnapshot(vertices.size(), 0);
    for (int v : snapshot)
        if (inRange(v, inSnapshot.size()))
            inSnapshot[size_t(v)] = 1;
    std::vector<uint8_t> drop(vertices.size(), 0);
    for (int v : snapshot) {
        if (!inRange(v, vertices.size()))
            continue;
        for (int e : vertices[size_t(v)].edges) {
            const int a = edges[size_t(e)].v1;
            const int b = edges[size_t(e)].v2;
            const bool ina = inRange(a, inSnapshot.size()) && inSnapshot[size_t(a)];
            const bool inb = inRange(b, inSnapshot.size()) && inSnapshot[size_t(b)];
            if (ina != inb)
                drop[size_t(ina ? a : b)] = 1;
        }
    }
    // Each dropped vertex loses its first occurrence in the list.
    std::vector<int> kept;
    kept.reserve(list.size());
    for (int v : list) {
        if (inRange(v, drop.size()) && drop[size_t(v)]) {
            drop[size_t(v)] = 0;
            continue;
        }
        kept.push_back(v);
    }
    list.swap(kept);
    return list.size() != before;
}

void ZpMesh::selectVertexShell()
{
    for (unsigned int count = getNumSelectedVertices();;) {
        growVertexSelection();
        const unsigned int now = getNumSelectedVertices();
        if (now == count)
            return;
        count = now;
    }
}

bool ZpMesh::isShellBorder(int vertex) const
{
    if (!inRange(vertex, vertices.size()))
        return false;
    for (int e : vertices[size_t(vertex)].edges)
        if (edges[size_t(e)].faces.size() < 2)
            return true;
    return false;
}

// --- conversions ------------------------------------------------------------------------------------------------------

bool ZpMesh::convertSelectionToVertices()
{
    const std::vector<ZpMeshEdge>& edgeRecords = edges.plain();
    const std::vector<ZpMeshFace>& faceRecords = faces.plain();
    std::vector<uint8_t> selectedNow(vertices.size(), 0);
    for (const ZpMeshEdge& e : edgeRecords)
        if (e.selected) {
            selectedNow[size_t(e.v1)] = 1;
            selectedNow[size_t(e.v2)] = 1;
        }
    for (const ZpMeshFace& f : faceRecords)
        if (f.selected)
            for (int k = 0; k < f.nv && k < 4; ++k)
                selectedNow[size_t(f.corners()[k])] = 1;
    assignSelection(vertices, selectedNow);
    clearSelection(edges);
    clearSelection(faces);
    generateRenderData();
    if (interface)
        interface->emitEvent(ZpEventMeshUpdated, nullptr);
    return getNumSelectedVertices() > 0;
}

bool ZpMesh::convertSelectionToEdges(bool contained)
{
    const std::vector<ZpMeshVertex>& vertexRecords = vertices.plain();
    const std::vector<ZpMeshEdge>& edgeRecords = edges.plain();
    std::vector<uint8_t> source(vertexRecords.size(), 0);
    for (size_t v = 0; v < vertexRecords.size(); ++v)
        source[v] = vertexRecords[v].selected ? 1 : 0;
    for (const ZpMeshFace& f : faces.plain())
        if (f.selected)
            for (int k = 0; k < f.nv && k < 4; ++k)
                source[size_t(f.corners()[k])] = 1;
    std::vector<uint8_t> selectedNow(edgeRecords.size(), 0);
    for (size_t i = 0; i < edgeRecords.size(); ++i) {
        const bool a = source[size_t(edgeRecords[i].v1)] != 0;
        const bool b = source[size_t(edgeRecords[i].v2)] != 0;
        selectedNow[i] = (contained ? (a && b) : (a || b)) ? 1 : 0;
    }
    assignSelection(edges, selectedNow);
    clearSelection(vertices);
    clearSelection(faces);
    generateRenderData();
    if (interface)
        interface->emitEvent(ZpEventMeshUpdated, nullptr);
    return getNumSelectedEdges() > 0;
}

bool ZpMesh::convertSelectionToFaces(bool contained)
{
    const std::vector<ZpMeshVertex>& vertexRecords = vertices.plain();
    const std::vector<ZpMeshFace>& faceRecords = faces.plain();
    std::vector<uint8_t> edgeEnd(vertexRecords.size(), 0);
    for (const ZpMeshEdge& e : edges.plain())
        if (e.selected) {
            edgeEnd[size_t(e.v1)] = 1;
            edgeEnd[size_t(e.v2)] = 1;
        }
    std::vector<uint8_t> selectedNow(faceRecords.size(), 0);
    for (size_t i = 0; i < faceRecords.size(); ++i) {
        const ZpMeshFace& f = faceRecords[i];
        const int nv = std::min(f.nv, 4);
        int selectedCorners = 0;
        int endCorners = 0;
        bool side = false;
        for (int k = 0; k < nv; ++k) {
            const int c = f.corners()[k];
            const int next = f.corners()[(k + 1) % nv];
            selectedCorners += vertexRecords[size_t(c)].selected ? 1 : 0;
            endCorners += edgeEnd[size_t(c)];
            side = side || (edgeEnd[size_t(c)] && edgeEnd[size_t(next)]);
        }
        const bool fromVertices = contained ? selectedCorners == nv : selectedCorners > 0;
        const bool fromEdges = contained ? endCorners == nv : side;
        selectedNow[i] = fromVertices || fromEdges ? 1 : 0;
    }
    assignSelection(faces, selectedNow);
    clearSelection(vertices);
    clearSelection(edges);
    generateRenderData();
    if (interface)
        interface->emitEvent(ZpEventMeshUpdated, nullptr);
    return getNumSelectedFaces(false) > 0;
}

// --- edits ---------------------------------------------------------------------------------------------------------------

unsigned int ZpMesh::mergeSelectedVertices()
{
    int first = -1;
    for (size_t v = 0; v < vertices.size(); ++v) {
        if (!vertices[v].selected)
            continue;
        if (first < 0) {
            first = int(v);
            continue;
        }
        weldVertices(first, int(v), 1);
        return unsigned(v) + 1;
    }
    if (interface)
        interface->emitEvent(ZpEventMeshEdited, nullptr);
    return 0;
}

void ZpMesh::deleteEdges()
{
    unmarkVertices();
    // All selected edges go in one compaction (their faces with them, their ends refreshed).
    std::vector<int> doomed;
    for (size_t e = 0; e < edges.size(); ++e)
        if (edges[e].selected) {
            doomed.push_back(int(e));
            vertices[size_t(edges[e].v1)].mark = 1;
            vertices[size_t(edges[e].v2)].mark = 1;
        }
    deleteRecords({}, doomed, {}, true);
    // Each marked end is looked at once, in ascending order: with one or two edges left it is dissolved
    // (two neighbours are joined); ends left with no edge go together in one compaction at the end.
    std::vector<int> ends;
    for (size_t v = 0; v < vertices.size(); ++v)
        if (vertices[v].mark)
            ends.push_back(int(v));
    std::vector<int> bare;
    int removed = 0;
    for (int original : ends) {
        const int v = original - removed;
        vertices[size_t(v)].mark = 0;
        const size_t count = vertices[size_t(v)].edges.size();
        if (count == 0) {
            bare.push_back(v);
        } else if (count <= 2) {
            deleteVertex(v, true);
            for (int& b : bare)
                if (b > v)
                    --b;
            ++removed;
        }
    }
    deleteRecords({}, {}, bare, true);
    generateRenderData();
    if (interface)
        interface->refresh();
}

// --- copying -------------------------------------------------------------------------------------------------------

void ZpMesh::copySelection(ZpMeshSnapshot& copy)
{
    copy = ZpMeshSnapshot();
    unmarkVertices();
    unmarkTexCoords();
    unmarkEdges();
    unmarkFaces();
    for (ZpMeshVertex& v : vertices)
        if (v.selected)
            v.mark = 1;
    for (ZpMeshEdge& e : edges)
        if (e.selected)
            e.mark = 1;
    for (const ZpMeshFace& f : faces) {
        if (!f.selected)
            continue;
        for (int k = 0; k < 4; ++k)
            if (inRange(f.uvs()[k], texCoords.size()))
                texCoords[size_t(f.uvs()[k])].mark = 1;
    }
    for (const ZpMeshEdge& e : edges) {
        if (!e.selected)
            continue;
        if (inRange(e.v1, vertices.size()))
            vertices[size_t(e.v1)].mark = 1;
        if (inRange(e.v2, vertices.size()))
            vertices[size_t(e.v2)].mark = 1;
    }
    for (const ZpMeshFace& f : faces) {
        if (!f.selected)
            continue;
        for (int k = 0; k < f.nv && k < 4; ++k) {
            if (inRange(f.corners()[k], vertices.size()))
                vertices[size_t(f.corners()[k])].mark = 1;
            if (inRange(f.edgeSlots()[k], edges.size()))
                edges[size_t(f.edgeSlots()[k])].mark = 1;
        }
    }
    // New numbers by array order; -1 for what is not copied.
    std::vector<int> vertexNumber(vertices.size(), -1);
    std::vector<int> texNumber(texCoords.size(), -1);
    std::vector<int> edgeNumber(edges.size(), -1);
    for (size_t i = 0; i < vertices.size(); ++i)
        if (vertices[i].mark) {
            vertexNumber[i] = int(copy.vertices.size());
            copy.vertices.push_back(vertices[i]);
        }
    for (size_t i = 0; i < texCoords.size(); ++i)
        if (texCoords[i].mark) {
            texNumber[i] = int(copy.texCoords.size());
            copy.texCoords.push_back(texCoords[i]);
        }
    for (size_t i = 0; i < edges.size(); ++i)
        if (edges[i].mark) {
            edgeNumber[i] = int(copy.edges.size());
            copy.edges.push_back(edges[i]);
        }
    for (const ZpMeshFace& f : faces)
        if (f.selected)
            copy.faces.push_back(f);
    const auto renumber = [](int index, const std::vector<int>& numbers) {
        return inRange(index, numbers.size()) ? numbers[size_t(index)] : -1;
    };
    for (ZpMeshEdge& e : copy.edges) {
        e.v1 = renumber(e.v1, vertexNumber);
        e.v2 = renumber(e.v2, vertexNumber);
    }
    for (ZpMeshFace& f : copy.faces) {
        for (int k = 0; k < 4; ++k) {
            f.corners()[k] = renumber(f.corners()[k], vertexNumber);
            f.edgeSlots()[k] = renumber(f.edgeSlots()[k], edgeNumber);
            if (f.uvs()[k] != -1)
                f.uvs()[k] = renumber(f.uvs()[k], texNumber);
        }
    }
}
