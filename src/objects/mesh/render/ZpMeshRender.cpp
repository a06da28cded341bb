// Editable mesh drawing: the client-memory arrays it is drawn from (positions, normals and the eight vertex
// and edge lists by selection and border), rebuilt from the records after every topology or selection
// change; the wireframe, the normals and index overlays, and the faces as depth-sorted X-ray elements.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <QMatrix4x4>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "objects/mesh/records/ZpFreshArray.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/topology/ZpMeshBuildSlices.h"
#include "objects/mesh/records/ZpMeshHotFields.h"

#include "framework/ZpFeature.h"
#include "geometry/ZpGeometry.h"
#include "scene/ZpFont.h"
#include "scene/ZpScene.h"
#include "scene/ZpViewerDepthBias.h"
#include "scene/ZpXRayElementVector.h"

namespace {

// The list a vertex or edge goes into: border lists only while borders are drawn apart.
inline int listOf(bool selected, bool border, bool showBorders)
{
    const bool b = showBorders && border;
    return (b ? ZpMeshRenderData::Border : ZpMeshRenderData::Plain) + (selected ? 1 : 0);
}

void releaseList(std::vector<uint32_t>& list)
{
    std::vector<uint32_t>().swap(list);
}

// Copies a vertex's position and normal into the render arrays' slot of that vertex.
inline void writeVertexAttributes(const ZpMeshVertex& v, std::vector<float>& positions, std::vector<float>& normals,
                                  size_t i)
{
    float* p = &positions[i * 3];
    float* n = &normals[i * 3];
    p[0] = v.position.x;
    p[1] = v.position.y;
    p[2] = v.position.z;
    n[0] = v.normal.x;
    n[1] = v.normal.y;
    n[2] = v.normal.z;
}

// A face's centre (mean of its first four corners) and, for a triangle or quad, its normal (mean of its corners'
// normals, normalised), from `position(v)` and `normal(v)` of its valid corners (`count` vertices); faces of
// other corner counts keep their normal. Written only where they differ, so that unchanged faces keep their
// chunks shared with the undo captures.
template <class Position, class Normal>
void refreshFace(ZpRecordArray<ZpMeshFace>& faces, size_t f, size_t count, const Position& position, const Normal& normal)
{
    const ZpMeshFace& face = faces.plain()[f];
    const auto valid = [count](int v) { return v >= 0 && size_t(v) < count; };
    const int nv = std::min(face.nv, 4);
    Vec3 sum;
    for (int k = 0; k < nv; ++k)
        if (valid(face.corners()[k]))
            sum += position(face.corners()[k]);
    const Vec3 center = nv > 0 ? sum / float(nv) : Vec3();
    Vec3 faceNormal = face.normal;
    if (face.nv == 3 || face.nv == 4) {
        Vec3 m;
        for (int k = 0; k < face.nv; ++k)
            if (valid(face.corners()[k]))
                m += normal(face.corners()[k]);
        faceNormal = normalize(m / float(face.nv));
    }
    if (std::memcmp(&center, &face.center, sizeof(Vec3)) != 0 || std::memcmp(&faceNormal, &face.normal, sizeof(Vec3)) != 0) {
        ZpMeshFace& out = faces[f];
        out.center = center;
        out.normal = faceNormal;
    }
}

// As ZpMesh::refreshFaceCenterAndNormal, from the corners' positions and normals as the render arrays hold them
// (copies of the records' own): reading the compact arrays instead of the corner records spares the rebuild a
// second walk over the vertex records.
inline void refreshFaceFromArrays(ZpRecordArray<ZpMeshFace>& faces, size_t f, const float* positions,
                                  const float* normals, size_t vertexCount)
{
    const auto at = [](const float* array, int v) { return Vec3(array[3 * size_t(v)], array[3 * size_t(v) + 1], array[3 * size_t(v) + 2]); };
    refreshFace(faces, f, vertexCount, [&](int v) { return at(positions, v); }, [&](int v) { return at(normals, v); });
}

// How many of codes[first, last) name each of the four lists. The counts stay in registers: an increment of a
// count picked by the code in memory waits for the store of the one before whenever two records share a list.
inline std::array<uint32_t, 4> countListCodes(const uint8_t* codes, size_t first, size_t last)
{
    uint32_t c1 = 0, c2 = 0, c3 = 0;
    for (size_t i = first; i < last; ++i) {
        const uint8_t k = codes[i];
        c1 += k == 1 ? 1u : 0u;
        c2 += k == 2 ? 1u : 0u;
        c3 += k == 3 ? 1u : 0u;
    }
    return {uint32_t(last - first) - c1 - c2 - c3, c1, c2, c3};
}

// `write(k, slot, i)` for each record i of [first, last) in index order, `slot` counting on from `cursor[k]` in
// its list k = codes[i]; the cursors are kept in registers, as the counts above.
template <class Write>
inline void fillByListCode(const uint8_t* codes, size_t first, size_t last, const std::array<uint32_t, 4>& cursor,
                           const Write& write)
{
    uint32_t f0 = cursor[0], f1 = cursor[1], f2 = cursor[2], f3 = cursor[3];
    for (size_t i = first; i < last; ++i) {
        const uint8_t k = codes[i];
        const uint32_t slot = k == 0 ? f0 : k == 1 ? f1 : k == 2 ? f2 : f3;
        write(k, slot, i);
        f0 += k == 0 ? 1u : 0u;
        f1 += k == 1 ? 1u : 0u;
        f2 += k == 2 ? 1u : 0u;
        f3 += k == 3 ? 1u : 0u;
    }
}

} // namespace

void ZpMesh::initRenderData()
{
    touchPickStamp();
    renderData.valid = false;
    for (uint32_t& c : renderData.vertexCounts)
        c = 0;
    for (uint32_t& c : renderData.edgeCounts)
        c = 0;
}

void ZpMesh::clearRenderData()
{
    touchPickStamp();
    std::vector<float>().swap(renderData.positions);
    std::vector<float>().swap(renderData.normals);
    for (int k = 0; k < 4; ++k) {
        releaseList(renderData.vertexLists[k]);
        releaseList(renderData.edgeLists[k]);
        releaseList(renderData.edgeIds[k]);
    }
    std::vector<uint8_t>().swap(renderData.vertexListOf);
    std::vector<uint8_t>().swap(renderData.edgeListOf);
    releaseList(renderData.edgeEnds);
    renderData.vertexStamp = renderData.edgeStamp = renderData.faceStamp = 0;
    initRenderData();
}

bool ZpMesh::generateRenderData(const ZpMeshBuildPoll& poll)
{
    touchPickStamp();
    ++renderDataBuilds;
    numVertices = uint32_t(vertices.size());
    numEdges = uint32_t(edges.size());
    numFaces = uint32_t(faces.size());
    numTexCoords = uint32_t(texCoords.size());
    if (!updateRenderData() && !rebuildRenderData(poll)) {
        // Half-filled lists: the next build starts afresh, reading every record.
        initRenderData();
        renderData.vertexStamp = renderData.edgeStamp = renderData.faceStamp = 0;
        return false;
    }
    // Writes from here on are what the next update looks at.
    renderData.vertexStamp = vertices.nextWriteStamp();
    renderData.edgeStamp = edges.nextWriteStamp();
    renderData.faceStamp = faces.nextWriteStamp();
    return true;
}

void ZpMesh::refreshFaceCenterAndNormal(size_t f)
{
    const std::vector<ZpMeshVertex>& corners = vertices.plain();
    refreshFace(faces, f, corners.size(), [&](int v) { return corners[size_t(v)].position; },
                [&](int v) { return corners[size_t(v)].normal; });
}

bool ZpMesh::updateRenderData()
{
    ZpMeshRenderData& data = renderData;
    const size_t oldVertices = data.vertexListOf.size();
    const size_t oldEdges = data.edgeListOf.size();
    if (!data.valid || data.bordersApart != showBorders || oldVertices != data.positions.size() / 3
        || data.edgeEnds.size() != 2 * oldEdges || numVertices < oldVertices || numEdges < oldEdges)
        return false;
    using Vertices = ZpRecordArray<ZpMeshVertex>;
    const size_t vertexChunks = vertices.chunkCount();
    const size_t edgeChunks = edges.chunkCount();
    const size_t faceChunks = faces.chunkCount();
    std::vector<size_t> dirtyVertexChunks, dirtyEdgeChunks, dirtyFaceChunks;
    // More than this many written vertex and edge chunks cost more to follow one by one than to rebuild in
    // parallel. Written faces cost the update what they cost a rebuild, which does every face.
    const size_t limit = 64 + (vertexChunks + edgeChunks + faceChunks) / 32;
    for (size_t c = 0; c < vertexChunks; ++c)
        if (vertices.writtenSince(c, data.vertexStamp))
            dirtyVertexChunks.push_back(c);
    for (size_t c = 0; c < edgeChunks; ++c)
        if (edges.writtenSince(c, data.edgeStamp))
            dirtyEdgeChunks.push_back(c);
    for (size_t c = 0; c < faceChunks; ++c)
        if (faces.writtenSince(c, data.faceStamp))
            dirtyFaceChunks.push_back(c);
    if (dirtyVertexChunks.size() + dirtyEdgeChunks.size() > limit)
        return false;

    const std::vector<ZpMeshVertex>& vertexRecords = vertices.plain();
    const std::vector<ZpMeshEdge>& edgeRecords = edges.plain();
    const bool borders = showBorders;
    // Moving a record between lists shifts the lists' tails: past this many moves a rebuild is cheaper.
    size_t moves = 0;
    constexpr size_t kMaxMoves = 256;
    const auto moveEntry = [&moves](std::vector<uint32_t>& from, std::vector<uint32_t>& to, uint32_t value) {
        ++moves;
        from.erase(std::lower_bound(from.begin(), from.end(), value));
        to.insert(std::lower_bound(to.begin(), to.end(), value), value);
    };

    // Faces whose corners moved or whose records were written get their centre and normal again.
    std::vector<uint32_t> dirtyFaces;
    for (size_t c : dirtyFaceChunks)
        for (size_t f = c << Vertices::kChunkShift; f < std::min(size_t(numFaces), (c + 1) << Vertices::kChunkShift); ++f)
            dirtyFaces.push_back(uint32_t(f));
    for (size_t c : dirtyVertexChunks)
        for (size_t i = c << Vertices::kChunkShift; i < std::min(size_t(numVertices), (c + 1) << Vertices::kChunkShift); ++i)
            for (int f : vertexRecords[i].faces)
                if (f >= 0 && size_t(f) < numFaces)
                    dirtyFaces.push_back(uint32_t(f));
    std::sort(dirtyFaces.begin(), dirtyFaces.end());
    dirtyFaces.erase(std::unique(dirtyFaces.begin(), dirtyFaces.end()), dirtyFaces.end());
    if (dirtyFaces.size() > 4096) {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, dirtyFaces.size(), 1024), [&](const tbb::blocked_range<size_t>& r) {
            for (size_t k = r.begin(); k != r.end(); ++k)
                refreshFaceCenterAndNormal(dirtyFaces[k]);
        });
    } else {
        for (uint32_t f : dirtyFaces)
            refreshFaceCenterAndNormal(f);
    }

    data.positions.resize(size_t(numVertices) * 3);
    data.normals.resize(size_t(numVertices) * 3);
    data.vertexListOf.resize(numVertices);
    for (size_t c : dirtyVertexChunks) {
        const size_t last = std::min(size_t(numVertices), (c + 1) << Vertices::kChunkShift);
        for (size_t i = c << Vertices::kChunkShift; i < last; ++i) {
            const ZpMeshVertex& v = vertexRecords[i];
            writeVertexAttributes(v, data.positions, data.normals, i);
            const uint8_t k = uint8_t(listOf(v.selected != 0, v.border != 0, borders));
            // Records past the old end come in index order after every listed one.
            if (i >= oldVertices)
                data.vertexLists[k].push_back(uint32_t(i));
            else if (data.vertexListOf[i] != k)
                moveEntry(data.vertexLists[data.vertexListOf[i]], data.vertexLists[k], uint32_t(i));
            data.vertexListOf[i] = k;
            if (moves > kMaxMoves)
                return false;
        }
    }
    data.edgeListOf.resize(numEdges);
    data.edgeEnds.resize(size_t(numEdges) * 2);
    for (size_t c : dirtyEdgeChunks) {
        const size_t last = std::min(size_t(numEdges), (c + 1) << Vertices::kChunkShift);
        for (size_t i = c << Vertices::kChunkShift; i < last; ++i) {
            const ZpMeshEdge& e = edgeRecords[i];
            const uint8_t k = uint8_t(listOf(e.selected != 0, e.border != 0, borders));
            std::vector<uint32_t>& ids = data.edgeIds[k];
            std::vector<uint32_t>& ends = data.edgeLists[k];
            if (i < oldEdges && data.edgeListOf[i] != k) {
                std::vector<uint32_t>& oldIds = data.edgeIds[data.edgeListOf[i]];
                std::vector<uint32_t>& oldEnds = data.edgeLists[data.edgeListOf[i]];
                const size_t at = size_t(std::lower_bound(oldIds.begin(), oldIds.end(), uint32_t(i)) - oldIds.begin());
                oldIds.erase(oldIds.begin() + std::ptrdiff_t(at));
                oldEnds.erase(oldEnds.begin() + std::ptrdiff_t(2 * at), oldEnds.begin() + std::ptrdiff_t(2 * at + 2));
                ++moves;
            }
            const size_t at = size_t(std::lower_bound(ids.begin(), ids.end(), uint32_t(i)) - ids.begin());
            if (at == ids.size() || ids[at] != uint32_t(i)) {
                ids.insert(ids.begin() + std::ptrdiff_t(at), uint32_t(i));
                ends.insert(ends.begin() + std::ptrdiff_t(2 * at), 2, 0u);
            }
            ends[2 * at] = uint32_t(e.v1);
            ends[2 * at + 1] = uint32_t(e.v2);
            data.edgeEnds[2 * i] = uint32_t(e.v1);
            data.edgeEnds[2 * i + 1] = uint32_t(e.v2);
            data.edgeListOf[i] = k;
            if (moves > kMaxMoves)
                return false;
        }
    }
    for (int k = 0; k < 4; ++k) {
        data.vertexCounts[k] = uint32_t(data.vertexLists[k].size());
        data.edgeCounts[k] = uint32_t(data.edgeIds[k].size());
    }
    return true;
}

bool ZpMesh::rebuildRenderData(const ZpMeshBuildPoll& poll)
{
    ZpMeshRenderData& data = renderData;
    constexpr size_t kShift = ZpRecordArray<ZpMeshVertex>::kChunkShift;
    const size_t oldVertices = data.vertexListOf.size();
    const size_t oldEdges = data.edgeListOf.size();
    // What the last build left stands for the records not written since (positions, normals, the list of every
    // vertex and edge, the edge ends the lists hold, the centres and normals of faces whose corners and own
    // records were not written), while the arrays are those of a whole build made with the same border
    // setting: only the written records are read again, and the lists are refilled only where they change.
    bool known = data.vertexStamp != 0 && data.bordersApart == showBorders && data.positions.size() == oldVertices * 3
                 && data.normals.size() == oldVertices * 3 && data.edgeEnds.size() == oldEdges * 2;
    size_t listedVertices = 0;
    size_t listedEdges = 0;
    for (int k = 0; k < 4; ++k) {
        listedVertices += data.vertexLists[k].size();
        listedEdges += data.edgeIds[k].size();
        known = known && data.edgeLists[k].size() == 2 * data.edgeIds[k].size();
    }
    known = known && listedVertices == oldVertices && listedEdges == oldEdges;

    // Chunks whose records are read again (kWhole): written since the last build, or holding records it did not
    // have. A chunk written in its selected flags and marks alone (a selection) while the mesh's compact copy of
    // the flags stands exact for it (kFlags) takes the selected flags from the copy: its positions, normals,
    // borders and ends are as the last build left them, and its records are not read.
    enum : uint8_t
    {
        kClean = 0,
        kWhole = 1,
        kFlags = 2,
    };
    const size_t vertexChunks = vertices.chunkCount();
    const size_t edgeChunks = edges.chunkCount();
    std::vector<uint8_t> vertexDirty(vertexChunks, kWhole);
    std::vector<uint8_t> edgeDirty(edgeChunks, kWhole);
    size_t dirtyVertexChunks = vertexChunks;
    size_t dirtyEdgeChunks = edgeChunks;
    // Chunks read whole: only those can move a face's corners.
    size_t wholeVertexChunks = vertexChunks;
    const ZpMeshHotFields::Flags* hotVertexFlags = hot ? &hot->vertexFlags : nullptr;
    const ZpMeshHotFields::Flags* hotEdgeFlags = hot ? &hot->edgeFlags : nullptr;
    const bool vertexCopyFollows = hotVertexFlags && hotVertexFlags->follows(vertices);
    const bool edgeCopyFollows = hotEdgeFlags && hotEdgeFlags->follows(edges);
    const auto code = [](const auto& records, const ZpMeshHotFields::Flags* copy, bool follows, size_t c,
                         uint64_t stamp, size_t count, size_t old) {
        if (std::min(count, (c + 1) << kShift) > old || records.writtenBesidesFlagsSince(c, stamp))
            return kWhole;
        if (!records.writtenSince(c, stamp))
            return kClean;
        return follows && !records.writtenSince(c, copy->stamp) ? kFlags : kWhole;
    };
    if (known) {
        dirtyVertexChunks = dirtyEdgeChunks = wholeVertexChunks = 0;
        for (size_t c = 0; c < vertexChunks; ++c) {
            vertexDirty[c] = code(vertices, hotVertexFlags, vertexCopyFollows, c, data.vertexStamp, numVertices, oldVertices);
            dirtyVertexChunks += vertexDirty[c] != kClean;
            wholeVertexChunks += vertexDirty[c] == kWhole;
        }
        for (size_t c = 0; c < edgeChunks; ++c) {
            edgeDirty[c] = code(edges, hotEdgeFlags, edgeCopyFollows, c, data.edgeStamp, numEdges, oldEdges);
            dirtyEdgeChunks += edgeDirty[c] != kClean;
        }
    }

    // Passes over the faces once, the vertices twice and the edges twice; the face pass reads eight corner
    // positions and normals per face and weighs as much as the other four together.
    ZpMeshBuildSlices passes(poll, 4.0 * double(numFaces) + 2.0 * double(numVertices) + 2.0 * double(numEdges));

    // The arrays are refilled in place (keeping their memory between edits); the border lists are released
    // while borders are not drawn apart. Blocks of records are read once each in parallel (positions, normals
    // and the list of every record), counted, and then the lists are filled block by block at the offsets the
    // counts give, so the order within each list is the records' order.
    data.valid = false;
    zpResizeFresh(data.positions, size_t(numVertices) * 3);
    zpResizeFresh(data.normals, size_t(numVertices) * 3);
    constexpr size_t kBlock = 8192;
    // Records read this many ahead are asked for early, every cache line of the fields read: the passes wait on
    // memory, not on arithmetic, and the records (150 to 220 bytes) are read in part, which the processor's
    // own read-ahead does not follow as it follows a plain array. On a mesh larger than the caches this many
    // lines in flight keep the reads near the memory's streaming rate.
    constexpr size_t kAhead = 32;
    const size_t vertexBlocks = (size_t(numVertices) + kBlock - 1) / kBlock;
    const size_t edgeBlocks = (size_t(numEdges) + kBlock - 1) / kBlock;
    std::vector<uint8_t>& vertexList = data.vertexListOf;
    std::vector<uint8_t>& edgeList = data.edgeListOf;
    zpResizeFresh(vertexList, numVertices);
    zpResizeFresh(edgeList, numEdges);
    const std::vector<ZpMeshVertex>& vertices = this->vertices.plain();
    const std::vector<ZpMeshEdge>& edges = this->edges.plain();
    const bool borders = showBorders;
    // Blocks where a record entered or changed lists.
    std::vector<uint8_t> vertexBlockChanged(vertexBlocks, 0);
    std::vector<uint8_t> edgeBlockChanged(edgeBlocks, 0);
    if (dirtyVertexChunks > 0
        && !passes.parallel(vertexBlocks, 1, [&](const tbb::blocked_range<size_t>& r) {
               for (size_t b = r.begin(); b != r.end(); ++b) {
                   const size_t last = std::min(size_t(numVertices), (b + 1) * kBlock);
                   bool changed = false;
                   for (size_t c = (b * kBlock) >> kShift; c << kShift < last; ++c) {
                       if (vertexDirty[c] == kClean)
                           continue;
                       const size_t end = std::min(last, (c + 1) << kShift);
                       if (vertexDirty[c] == kFlags) {
                           // The list's border part stands; its selected part is the copy's.
                           for (size_t i = c << kShift; i < end; ++i) {
                               const uint8_t k = uint8_t((vertexList[i] & ZpMeshRenderData::Border)
                                                         | (hotVertexFlags->selected[i] != 0 ? 1 : 0));
                               changed = changed || vertexList[i] != k;
                               vertexList[i] = k;
                           }
                           continue;
                       }
                       float* p = data.positions.data() + (c << kShift) * 3;
                       float* n = data.normals.data() + (c << kShift) * 3;
                       for (size_t i = c << kShift; i < end; ++i) {
                           const ZpMeshVertex& v = vertices[i];
                           if (i + kAhead < last) {
                               __builtin_prefetch(&vertices[i + kAhead]);
                               __builtin_prefetch(&vertices[i + kAhead].border);
                           }
                           *p++ = v.position.x;
                           *p++ = v.position.y;
                           *p++ = v.position.z;
                           *n++ = v.normal.x;
                           *n++ = v.normal.y;
                           *n++ = v.normal.z;
                           const uint8_t k = uint8_t(listOf(v.selected != 0, v.border != 0, borders));
                           changed = changed || i >= oldVertices || vertexList[i] != k;
                           vertexList[i] = k;
                       }
                   }
                   vertexBlockChanged[b] = uint8_t(changed);
               }
           }, kBlock))
        return false;
    const bool vertexListsChanged = !known || numVertices != oldVertices
                                    || std::find(vertexBlockChanged.begin(), vertexBlockChanged.end(), 1)
                                           != vertexBlockChanged.end();

    // Each face reads its corners from the arrays just filled (the records' own values) and writes only itself.
    // With the last build known, only the faces written since and those around written vertices can differ.
    const bool compactCorners = vertices.size() == size_t(numVertices);
    const auto refreshOne = [&](size_t f) {
        if (compactCorners)
            refreshFaceFromArrays(faces, f, data.positions.data(), data.normals.data(), numVertices);
        else
            refreshFaceCenterAndNormal(f);
    };
    const size_t faceChunks = faces.chunkCount();
    std::vector<uint32_t> dirtyFaces;
    bool allFaces = !known;
    if (known) {
        size_t dirtyFaceChunks = 0;
        for (size_t c = 0; c < faceChunks; ++c)
            dirtyFaceChunks += faces.writtenBesidesFlagsSince(c, data.faceStamp) ? 1 : 0;
        // Past a share of the mesh the faces are all looked at in parallel, as a build without a known one does.
        allFaces = (wholeVertexChunks + dirtyFaceChunks) * 8 > vertexChunks + faceChunks;
        if (!allFaces) {
            for (size_t c = 0; c < faceChunks; ++c)
                if (faces.writtenBesidesFlagsSince(c, data.faceStamp))
                    for (size_t f = c << kShift; f < std::min(size_t(numFaces), (c + 1) << kShift); ++f)
                        dirtyFaces.push_back(uint32_t(f));
            for (size_t c = 0; c < vertexChunks; ++c)
                if (vertexDirty[c] == kWhole)
                    for (size_t i = c << kShift; i < std::min(size_t(numVertices), (c + 1) << kShift); ++i)
                        for (int f : vertices[i].faces)
                            if (f >= 0 && size_t(f) < numFaces)
                                dirtyFaces.push_back(uint32_t(f));
            std::sort(dirtyFaces.begin(), dirtyFaces.end());
            dirtyFaces.erase(std::unique(dirtyFaces.begin(), dirtyFaces.end()), dirtyFaces.end());
        }
    }
    // A face refreshed from the arrays, asking early for the fields of the faces ahead up to `last`.
    const auto refreshSpan = [&](size_t first, size_t last) {
        for (size_t f = first; f != last; ++f) {
            if (f + kAhead < last) {
                const ZpMeshFace& ahead = faces.plain()[f + kAhead];
                __builtin_prefetch(&ahead);
                __builtin_prefetch(&ahead.normal);
                __builtin_prefetch(&ahead.center.z);
            }
            refreshOne(f);
        }
    };

    // The edge ends are kept by edge beside the list codes, so that filling does not read the records again and
    // those of the edges not written since stand from the last build (kept between builds: no fresh pages).
    std::vector<uint32_t>& ends = data.edgeEnds;
    zpResizeFresh(ends, size_t(numEdges) * 2);
    // The written edges of [first, last) read into their codes and ends, asking early for those ahead up to
    // `ahead`; true where one entered or changed lists.
    const auto readEdges = [&](size_t first, size_t last, size_t aheadLast) {
        bool changed = false;
        for (size_t c = first >> kShift; c << kShift < last; ++c) {
            if (edgeDirty[c] == kClean)
                continue;
            const size_t end = std::min(last, (c + 1) << kShift);
            if (edgeDirty[c] == kFlags) {
                for (size_t i = std::max(first, c << kShift); i < end; ++i) {
                    const uint8_t k = uint8_t((edgeList[i] & ZpMeshRenderData::Border)
                                              | (hotEdgeFlags->selected[i] != 0 ? 1 : 0));
                    changed = changed || edgeList[i] != k;
                    edgeList[i] = k;
                }
                continue;
            }
            for (size_t i = std::max(first, c << kShift); i < end; ++i) {
                const ZpMeshEdge& e = edges[i];
                if (i + kAhead < aheadLast) {
                    __builtin_prefetch(&edges[i + kAhead]);
                    __builtin_prefetch(&edges[i + kAhead].border);
                }
                const uint8_t k = uint8_t(listOf(e.selected != 0, e.border != 0, borders));
                changed = changed || i >= oldEdges || edgeList[i] != k || ends[2 * i] != uint32_t(e.v1)
                          || ends[2 * i + 1] != uint32_t(e.v2);
                edgeList[i] = k;
                ends[2 * i] = uint32_t(e.v1);
                ends[2 * i + 1] = uint32_t(e.v2);
            }
        }
        return changed;
    };

    if (allFaces && dirtyEdgeChunks > 0 && edgeBlocks > 0) {
        // Every face and the written edges in one pass, a few hundred edges beside their share of the faces by
        // turns: the faces' arithmetic runs while the edge records stream in from memory, instead of one pass
        // waiting on memory after the other.
        constexpr size_t kStep = 256;
        const size_t facesPerBlock = (size_t(numFaces) + edgeBlocks - 1) / edgeBlocks;
        if (!passes.parallel(edgeBlocks, 1, [&](const tbb::blocked_range<size_t>& r) {
                for (size_t b = r.begin(); b != r.end(); ++b) {
                    const size_t first = b * kBlock;
                    const size_t last = std::min(size_t(numEdges), first + kBlock);
                    const size_t faceFirst = size_t(numFaces) * b / edgeBlocks;
                    const size_t faceLast = size_t(numFaces) * (b + 1) / edgeBlocks;
                    const size_t steps = (last - first + kStep - 1) / kStep;
                    bool changed = false;
                    for (size_t s = 0; s < steps; ++s) {
                        changed = readEdges(first + s * kStep, std::min(last, first + (s + 1) * kStep), last) || changed;
                        refreshSpan(faceFirst + (faceLast - faceFirst) * s / steps,
                                    faceFirst + (faceLast - faceFirst) * (s + 1) / steps);
                    }
                    edgeBlockChanged[b] = uint8_t(changed);
                }
            }, kBlock + 4 * facesPerBlock))
            return false;
    } else {
        if (allFaces) {
            if (!passes.parallel(numFaces, 1024, [&](const tbb::blocked_range<size_t>& r) { refreshSpan(r.begin(), r.end()); },
                                 4))
                return false;
        } else if (!passes.parallel(dirtyFaces.size(), 1024, [&](const tbb::blocked_range<size_t>& r) {
                       for (size_t k = r.begin(); k != r.end(); ++k)
                           refreshOne(dirtyFaces[k]);
                   }, 4)) {
            return false;
        }
        if (dirtyEdgeChunks > 0 && !passes.parallel(edgeBlocks, 1, [&](const tbb::blocked_range<size_t>& r) {
                for (size_t b = r.begin(); b != r.end(); ++b) {
                    const size_t last = std::min(size_t(numEdges), (b + 1) * kBlock);
                    edgeBlockChanged[b] = uint8_t(readEdges(b * kBlock, last, last));
                }
            }, kBlock))
            return false;
    }
    const bool edgeListsChanged = !known || numEdges != oldEdges
                                  || std::find(edgeBlockChanged.begin(), edgeBlockChanged.end(), 1)
                                         != edgeBlockChanged.end();

    // Lists whose members and ends stand as they were are kept; the others are counted block by block from the
    // codes, and the counts become each block's first slot in every list.
    std::vector<std::array<uint32_t, 4>> vertexBlockCounts(vertexListsChanged ? vertexBlocks : 0,
                                                           std::array<uint32_t, 4>{});
    std::vector<std::array<uint32_t, 4>> edgeBlockCounts(edgeListsChanged ? edgeBlocks : 0, std::array<uint32_t, 4>{});
    const auto countCodes = [&](const std::vector<uint8_t>& codes, size_t count,
                                std::vector<std::array<uint32_t, 4>>& blockCounts) {
        return passes.parallel(blockCounts.size(), 1, [&](const tbb::blocked_range<size_t>& r) {
            for (size_t b = r.begin(); b != r.end(); ++b)
                blockCounts[b] = countListCodes(codes.data(), b * kBlock, std::min(count, (b + 1) * kBlock));
        }, kBlock);
    };
    if (!countCodes(vertexList, numVertices, vertexBlockCounts) || !countCodes(edgeList, numEdges, edgeBlockCounts))
        return false;
    uint32_t vertexCount[4] = {};
    uint32_t edgeCount[4] = {};
    for (std::array<uint32_t, 4>& counts : vertexBlockCounts)
        for (size_t k = 0; k < 4; ++k) {
            const uint32_t c = counts[k];
            counts[k] = vertexCount[k];
            vertexCount[k] += c;
        }
    for (std::array<uint32_t, 4>& counts : edgeBlockCounts)
        for (size_t k = 0; k < 4; ++k) {
            const uint32_t c = counts[k];
            counts[k] = edgeCount[k];
            edgeCount[k] += c;
        }
    for (int k = 0; k < 4; ++k) {
        if (k >= ZpMeshRenderData::Border && !showBorders) {
            releaseList(data.vertexLists[k]);
            releaseList(data.edgeLists[k]);
            releaseList(data.edgeIds[k]);
            continue;
        }
        if (vertexListsChanged)
            zpResizeFresh(data.vertexLists[k], vertexCount[k]);
        if (edgeListsChanged) {
            zpResizeFresh(data.edgeLists[k], size_t(edgeCount[k]) * 2);
            zpResizeFresh(data.edgeIds[k], edgeCount[k]);
        }
    }

    if (vertexListsChanged && !passes.parallel(vertexBlocks, 1, [&](const tbb::blocked_range<size_t>& r) {
            for (size_t b = r.begin(); b != r.end(); ++b) {
                uint32_t* const lists[4] = {data.vertexLists[0].data(), data.vertexLists[1].data(),
                                            data.vertexLists[2].data(), data.vertexLists[3].data()};
                fillByListCode(vertexList.data(), b * kBlock, std::min(size_t(numVertices), (b + 1) * kBlock),
                               vertexBlockCounts[b],
                               [&](uint8_t k, uint32_t slot, size_t i) { lists[k][slot] = uint32_t(i); });
            }
        }, kBlock))
        return false;
    if (edgeListsChanged && !passes.parallel(edgeBlocks, 1, [&](const tbb::blocked_range<size_t>& r) {
            for (size_t b = r.begin(); b != r.end(); ++b) {
                uint32_t* const lists[4] = {data.edgeLists[0].data(), data.edgeLists[1].data(), data.edgeLists[2].data(),
                                            data.edgeLists[3].data()};
                uint32_t* const ids[4] = {data.edgeIds[0].data(), data.edgeIds[1].data(), data.edgeIds[2].data(),
                                          data.edgeIds[3].data()};
                const uint32_t* const edgeEnds = ends.data();
                fillByListCode(edgeList.data(), b * kBlock, std::min(size_t(numEdges), (b + 1) * kBlock),
                               edgeBlockCounts[b], [&](uint8_t k, uint32_t slot, size_t i) {
                                   uint32_t* out = lists[k] + 2 * size_t(slot);
                                   out[0] = edgeEnds[2 * i];
                                   out[1] = edgeEnds[2 * i + 1];
                                   ids[k][slot] = uint32_t(i);
                               });
            }
        }, kBlock))
        return false;
    for (int k = 0; k < 4; ++k) {
        data.vertexCounts[k] = uint32_t(data.vertexLists[k].size());
        data.edgeCounts[k] = uint32_t(data.edgeIds[k].size());
    }
    data.bordersApart = borders;
    data.valid = true;
    return true;
}

void ZpMesh::updateRenderDataPositions()
{
    touchPickStamp();
    updateFaceCenters();
    // The arrays follow the vertex count they were built for; a vertex added since needs a rebuild.
    const size_t n = std::min(vertices.size(), renderData.positions.size() / 3);
    const std::vector<ZpMeshVertex>& records = vertices.plain();
    for (size_t i = 0; i < n; ++i)
        writeVertexAttributes(records[i], renderData.positions, renderData.normals, i);
}

void ZpMesh::updateRenderDataPosition(int v)
{
    touchPickStamp();
    // The arrays follow the vertex count they were built for (a vertex added since waits for a rebuild).
    if (v < 0 || size_t(v) >= vertices.size() || size_t(v) >= renderData.positions.size() / 3
        || size_t(v) >= renderData.normals.size() / 3)
        return;
    writeVertexAttributes(vertices.plain()[size_t(v)], renderData.positions, renderData.normals, size_t(v));
}

// --- drawing ---------------------------------------------------------------------------------------------------

bool ZpMesh::isBlockObjectRender()
{
    return ZpObject::isBlockObjectRender() || blockRender;
}

void ZpMesh::render(ZpRenderPass pass)
{
    if (isBlockObjectRender()) {
        renderFeatures(pass);
        return;
    }
    if (!scene || !scene->wireframeMesh)
        return;
    if (!ensureGl(interface)) {
        renderFeatures(pass);
        return;
    }
    if (pass == 5 && isVisible())
        renderRenderData();
    if (pass == 6 && showVertexIndices && isVisible())
        renderIndexLabels();
    if (pass == 1 && showNormals && isVisible()) {
        glLineWidth(1.0f);
        glUseProgram(0);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_POINT_SMOOTH);
        glEnable(GL_LINE_SMOOTH);
        glDisable(GL_LIGHTING);
        glColor3f(0.0f, 1.0f, 0.0f);
        renderVertexNormals();
        glColor3f(0.0f, 0.0f, 1.0f);
        renderFaceNormals();
        glDisable(GL_POINT_SMOOTH);
        glDisable(GL_LINE_SMOOTH);
    }
    renderFeatures(pass);
}

void ZpMesh::updateDrawnPositions()
{
    const std::vector<float>& positions = renderData.positions;
    const size_t count = positions.size() / 3;
    drawnReach.assign(count, 0.f);
    const std::vector<ZpMeshFace>& records = faces.plain();
    const float* p = positions.data();
    const auto corner = [p](int c) { return Vec3(p[3 * c], p[3 * c + 1], p[3 * c + 2]); };
    for (const ZpMeshFace& f : records) {
        if (f.nv != 3 && f.nv != 4)
            continue;
        const int* c = f.corners();
        bool valid = true;
        for (int k = 0; k < f.nv; ++k)
            valid = valid && c[k] >= 0 && size_t(c[k]) < count;
        if (!valid)
            continue;
        const float longest = f.nv == 4 ? std::max(distance(corner(c[0]), corner(c[2])), distance(corner(c[1]), corner(c[3])))
                                        : std::max({distance(corner(c[0]), corner(c[1])), distance(corner(c[1]), corner(c[2])),
                                                    distance(corner(c[2]), corner(c[0]))});
        const float reach = kZpFaceSagShare * longest;
        for (int k = 0; k < f.nv; ++k)
            drawnReach[size_t(c[k])] = std::max(drawnReach[size_t(c[k])], reach);
    }
    GLfloat modelView[16];
    GLfloat projection[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    zpPullTowardsEye(positions.data(), drawnReach.data(), count, modelView, projection, drawnPositions);
}

Vec3 ZpMesh::drawnPosition(int v) const
{
    if (v >= 0 && size_t(v) < drawnPositions.size() / 3 && size_t(v) < vertices.size()) {
        const float* p = drawnPositions.data() + 3 * size_t(v);
        return Vec3(p[0], p[1], p[2]);
    }
    return v >= 0 && size_t(v) < vertices.size() ? vertices.plain()[size_t(v)].position : Vec3();
}

void ZpMesh::renderRenderData()
{
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (antialiasing) {
        glEnable(GL_POINT_SMOOTH);
        glEnable(GL_LINE_SMOOTH);
    }
    glEnable(GL_POLYGON_OFFSET_POINT);
    glPolygonOffset(-1.0f, -1.0f);
    glUseProgram(0);
    if (!renderData.valid || renderData.positions.empty())
        return;
    if (scene)
        scene->alphaShader.bind();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // Edges and points between points of the reference lie under its curved surface: drawn towards the viewer.
    zpPushViewerDepthBias(*this, kZpMeshDepthBias);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    // Where the faces were drawn this frame: the edges lie on them, pulled as far as their corners.
    updateDrawnPositions();
    glVertexPointer(3, GL_FLOAT, 0, drawnPositions.data());
    glNormalPointer(GL_FLOAT, 0, renderData.normals.data());

    const auto color = [this](const QColor& c, float opacity) {
        glColor4f(float(c.redF()), float(c.greenF()), float(c.blueF()), float(c.alphaF()) * opacity);
    };
    const auto drawPoints = [this](int list) {
        if (renderData.vertexCounts[list] && !renderData.vertexLists[list].empty())
            glDrawElements(GL_POINTS, GLsizei(renderData.vertexLists[list].size()), GL_UNSIGNED_INT,
                           renderData.vertexLists[list].data());
    };
    const auto drawLines = [this](int list) {
        if (renderData.edgeCounts[list] && !renderData.edgeLists[list].empty())
            glDrawElements(GL_LINES, GLsizei(renderData.edgeLists[list].size()), GL_UNSIGNED_INT,
                           renderData.edgeLists[list].data());
    };

    glPointSize(vertexSize);
    color(selected ? vertexColor : inactiveVertexColor, vertexOpacity);
    drawPoints(ZpMeshRenderData::Plain);
    color(selected ? selectedVertexColor : inactiveVertexColor, vertexOpacity);
    drawPoints(ZpMeshRenderData::PlainSelected);
    if (showBorders) {
        glPointSize(borderVertexSize);
        color(selected ? borderVertexColor : inactiveVertexColor, vertexOpacity);
        drawPoints(ZpMeshRenderData::Border);
        color(selected ? selectedVertexColor : inactiveVertexColor, vertexOpacity);
        drawPoints(ZpMeshRenderData::BorderSelected);
    }
    glDisable(GL_POLYGON_OFFSET_POINT);

    glLineWidth(edgeWidth);
    color(selected ? edgeColor : inactiveEdgeColor, edgeOpacity);
    drawLines(ZpMeshRenderData::Plain);
    color(selected ? selectedEdgeColor : inactiveEdgeColor, edgeOpacity);
    drawLines(ZpMeshRenderData::PlainSelected);
    if (showBorders) {
        glLineWidth(borderEdgeWidth);
        color(selected ? borderEdgeColor : inactiveEdgeColor, edgeOpacity);
        drawLines(ZpMeshRenderData::Border);
        color(selected ? selectedEdgeColor : inactiveEdgeColor, edgeOpacity);
        drawLines(ZpMeshRenderData::BorderSelected);
    }

    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    zpPopViewerDepthBias(*this);
    if (antialiasing) {
        glDisable(GL_POINT_SMOOTH);
        glDisable(GL_LINE_SMOOTH);
    }
    glUseProgram(0);
}

void ZpMesh::renderVertexNormals()
{
    for (const ZpMeshVertex& v : vertices.plain()) {
        glBegin(GL_LINES);
        glVertex3d(double(v.position.x), double(v.position.y), double(v.position.z));
        glVertex3d(double(v.position.x + v.normal.x * normalsSize), double(v.position.y + v.normal.y * normalsSize),
                   double(v.position.z + v.normal.z * normalsSize));
        glEnd();
    }
}

void ZpMesh::renderFaceNormals()
{
    for (const ZpMeshFace& f : faces.plain()) {
        glBegin(GL_LINES);
        glVertex3d(double(f.center.x), double(f.center.y), double(f.center.z));
        glVertex3d(double(f.center.x + f.normal.x * normalsSize), double(f.center.y + f.normal.y * normalsSize),
                   double(f.center.z + f.normal.z * normalsSize));
        glEnd();
    }
}

void ZpMesh::renderIndexLabels()
{
    const int h = scene ? scene->viewportHeight : 0;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glColor3f(1.0f, 1.0f, 1.0f);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(0);
    char text[16];
    // Read through plain views: drawing writes no record.
    const std::vector<ZpMeshVertex>& vertices = this->vertices.plain();
    const std::vector<ZpMeshEdge>& edges = this->edges.plain();
    const std::vector<ZpMeshFace>& faces = this->faces.plain();
    glColor3f(1.0f, 0.0f, 0.0f);
    for (size_t i = 0; i < vertices.size(); ++i) {
        const Vec3& s = vertices[i].screen;
        std::snprintf(text, sizeof(text), "%d", int(i));
        FontDraw(text, int(s.x + 10.0f), int(float(h) - s.y - 10.0f));
    }
    glColor3f(0.0f, 1.0f, 0.0f);
    for (size_t i = 0; i < edges.size(); ++i) {
        const ZpMeshEdge& e = edges[i];
        if (e.v1 < 0 || e.v2 < 0 || size_t(e.v1) >= vertices.size() || size_t(e.v2) >= vertices.size())
            continue;
        const Vec3& a = vertices[size_t(e.v1)].screen;
        const Vec3& b = vertices[size_t(e.v2)].screen;
        std::snprintf(text, sizeof(text), "%d", int(i));
        FontDraw(text, int((a.x + b.x) * 0.5f + 10.0f), int(((float(h) - a.y) + (float(h) - b.y)) * 0.5f - 10.0f));
    }
    glColor3f(0.0f, 0.0f, 1.0f);
    for (size_t i = 0; i < faces.size(); ++i) {
        const Vec3& s = faces[i].screen;
        std::snprintf(text, sizeof(text), "%d", int(i));
        FontDraw(text, int(s.x + 10.0f), int(float(h) - s.y - 10.0f));
    }
    glPopAttrib();
}

unsigned int ZpMesh::getNumXRayElements()
{
    return isVisible() ? unsigned(faces.size()) : 0u;
}

void ZpMesh::getXRayElements(ZpXRayElementVector& elements, unsigned int objectIndex, unsigned int& offset)
{
    touchPickStamp();
    if (!scene)
        return;
    scene->makeCurrent();
    // The faces drawn right after this are drawn from these.
    if (ensureGl(interface))
        updateDrawnPositions();
    // One projection per face: the camera matrices are the same for all, and each face writes only itself.
    const unsigned int count = unsigned(faces.size());
    if (size_t(offset) + count > elements.size())
        return;
    // The camera matrices are taken once; each face then projects itself as the scene's projection does
    // (window x, row from the top, depth in [0, 1] or -1 outside the depth range).
    QMatrix4x4 projection;
    QMatrix4x4 modelView;
    const bool haveView = scene->getViewMatrices(projection, modelView);
    const QMatrix4x4 combined = projection * modelView;
    double m[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r * 4 + c] = double(combined(r, c));
    const double width = scene->viewportWidth;
    const double height = scene->viewportHeight;
    const std::vector<ZpMeshFace>& records = faces.plain();
    tbb::parallel_for(tbb::blocked_range<unsigned int>(0, count, 1024), [&](const tbb::blocked_range<unsigned int>& r) {
        for (unsigned int i = r.begin(); i != r.end(); ++i) {
            const ZpMeshFace& f = records[i];
            Vec3 screen(0.0f, 0.0f, -1.0f);
            const double x = f.center.x, y = f.center.y, z = f.center.z;
            const double w = m[12] * x + m[13] * y + m[14] * z + m[15];
            if (haveView && w != 0.0) {
                const double nx = (m[0] * x + m[1] * y + m[2] * z + m[3]) / w;
                const double ny = (m[4] * x + m[5] * y + m[6] * z + m[7]) / w;
                const double nz = (m[8] * x + m[9] * y + m[10] * z + m[11]) / w;
                double depth = (nz + 1.0) * 0.5;
                if (depth > 1.0 || depth < 0.0)
                    depth = -1.0;
                screen = Vec3(float((nx + 1.0) * 0.5 * width), float(height - (ny + 1.0) * 0.5 * height), float(depth));
            }
            // A face whose window position did not change is not written: its chunk stays shared with the undo
            // captures and the pick grid keeps it.
            if (std::memcmp(&screen, &f.screen, sizeof(Vec3)) != 0)
                faces[i].screen = screen;
            ZpXRayElement& element = elements[offset + i];
            element.element = i;
            element.object = objectIndex;
            element.depth = screen.z;
        }
    });
    offset += count;
}

void ZpMesh::renderXRayElement(unsigned int element)
{
    if (isBlockObjectRender() || !scene || scene->wireframe || element >= faces.size() || !ensureGl(interface))
        return;
    // Read through plain views: a frame draws every face this way, and writes no record.
    const ZpMeshFace& f = faces.plain()[element];
    const std::vector<ZpMeshVertex>& vertices = this->vertices.plain();
    const bool alpha = scene->alphaRender;
    const QColor& c = !selected ? (alpha ? inactiveAlphaMeshColor : inactiveMeshColor)
                      : f.selected ? (alpha ? selectedAlphaMeshColor : selectedMeshColor)
                                   : (alpha ? alphaMeshColor : meshColor);
    glColor4f(float(c.redF()), float(c.greenF()), float(c.blueF()), float(c.alphaF()));
    const bool smooth = scene->smoothShade;
    if (!smooth)
        glNormal3f(f.normal.x, f.normal.y, f.normal.z);
    if (f.nv != 3 && f.nv != 4)
        return;
    const int* corners = f.corners();
    for (int k = 0; k < f.nv; ++k)
        if (corners[k] < 0 || size_t(corners[k]) >= vertices.size())
            return;
    const bool pulled = drawnPositions.size() == 3 * vertices.size();
    glBegin(f.nv == 3 ? GL_TRIANGLES : GL_QUADS);
    for (int k = 0; k < f.nv; ++k) {
        const ZpMeshVertex& v = vertices[size_t(corners[k])];
        if (smooth)
            glNormal3f(v.normal.x, v.normal.y, v.normal.z);
        if (pulled) {
            const float* p = drawnPositions.data() + 3 * size_t(corners[k]);
            glVertex3f(p[0], p[1], p[2]);
        } else {
            glVertex3f(v.position.x, v.position.y, v.position.z);
        }
    }
    glEnd();
}
