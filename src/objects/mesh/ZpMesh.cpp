// Editable mesh: construction under its reference, its arrays, marks and snapshots, the counts the scene
// reads, its buttons and deletion.
#include "objects/mesh/ZpMesh.h"

#include "app/ZpInterface.h"
#include "framework/ZpLog.h"
#include "framework/ZpPreferences.h"
#include "objects/mesh/records/ZpMeshHotFields.h"
#include "objects/mesh/objectfeatures/ZpMeshSubdivision.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "ui/ZpObjectTreeWidgetItem.h"

#include <algorithm>
#include <atomic>

// Equality takes in working state as well as geometry: two vertices at the same position with the
// same normal still differ when their marks, kept selection, window positions or scratch words do.
bool operator==(const ZpMeshVertex& a, const ZpMeshVertex& b)
{
    return a.position == b.position && a.normal == b.normal && a.selected == b.selected
           && a.needsFaceUpdate == b.needsFaceUpdate && a.screen == b.screen && a.mark == b.mark
           && a.border == b.border && a.faces == b.faces && a.edges == b.edges
           && std::equal(std::begin(a.scratchWords), std::end(a.scratchWords), std::begin(b.scratchWords))
           && a.prevSelected == b.prevSelected;
}

bool operator==(const ZpMeshEdge& a, const ZpMeshEdge& b)
{
    return a.v1 == b.v1 && a.v2 == b.v2 && a.selected == b.selected && a.mark == b.mark && a.border == b.border
           && std::equal(std::begin(a.scratchWords), std::end(a.scratchWords), std::begin(b.scratchWords))
           && a.faces == b.faces && a.scratchWord == b.scratchWord && a.prevSelected == b.prevSelected;
}

// Four slots of corners, texture coordinates and edges are compared whatever nv is, so two
// triangles with the same three corners are unequal if their fourth slots differ.
bool operator==(const ZpMeshFace& a, const ZpMeshFace& b)
{
    return a.nv == b.nv && a.mark == b.mark && std::equal(a.corners(), a.corners() + 4, b.corners())
           && std::equal(a.uvs(), a.uvs() + 4, b.uvs()) && std::equal(a.edgeSlots(), a.edgeSlots() + 4, b.edgeSlots())
           && a.normal == b.normal && a.center == b.center && a.conformed == b.conformed
           && a.needsFlip == b.needsFlip && a.selected == b.selected && a.screen == b.screen
           && std::equal(std::begin(a.scratchWords), std::end(a.scratchWords), std::begin(b.scratchWords))
           && a.prevSelected == b.prevSelected;
}

bool operator==(const ZpMeshTexCoord& a, const ZpMeshTexCoord& b)
{
    return a.u == b.u && a.v == b.v && a.selected == b.selected && a.mark == b.mark
           && std::equal(std::begin(a.scratchWords), std::end(a.scratchWords), std::begin(b.scratchWords))
           && a.prevSelected == b.prevSelected;
}

ZpMesh::ZpMesh(const QString& n, ZpReferenceMesh* reference, unsigned int group, ZpConnection* c)
    : ZpObject(n, c), parentReferenceMesh(reference), groupIndex(group)
{
    className = QStringLiteral("ZpMesh");
    friendlyClassName = QStringLiteral("Mesh");
    contextKey = QStringLiteral("mesh");
    label = QStringLiteral("mesh");
    labelPlural = QStringLiteral("meshes");
    saveToScene = true;
    sceneOrder = 1;
    // The id is kept beside the pointer because onDeleteObject finds the parent by id. Without a
    // reference it stays 0.
    if (reference)
        parentReferenceMeshId = reference->id;
    setupObject();
}

ZpMesh::~ZpMesh()
{
    clear();
}

void ZpMesh::touchPickStamp()
{
    // Shared by all meshes and atomic, so no two calls draw the same number, even from different
    // threads. The first stamp drawn is 1, which leaves the initial 0 of pickStamp to meshes that
    // have not drawn one yet.
    static std::atomic<uint64_t> next{0};
    pickStamp = ++next;
}

void ZpMesh::emitEdited()
{
    // Moved on before the event goes out, so a listener that checks the stamp while handling it
    // already finds its cached window positions outdated. Without an interface only the stamp
    // moves.
    touchPickStamp();
    if (interface)
        interface->emitEvent(ZpEventMeshEdited, nullptr);
}

void ZpMesh::clear()
{
    touchPickStamp();
    zpLog(interface) << "Clearing mesh...";
    // The record arrays' clear() gives the memory back.
    vertices.clear();
    edges.clear();
    faces.clear();
    texCoords.clear();
    dropUndoCaptures();
    // The compact copy and the partner lookup kept on it give their memory back as well.
    hot.reset();
    numVertices = numEdges = numFaces = numTexCoords = 0;
    // The queue and the suspects name vertices by index, so they must go with the records. An
    // empty mesh has nothing to scan or check, hence the two flags are false here where
    // arraysReplaced sets them to true.
    faceUpdateQueue.clear();
    faceUpdateScanAll = false;
    vertexEdgeSetsStale = false;
    edgesUnchecked = false;
    duplicateSuspects.clear();
    clearRenderData();
    zpLog(interface) << "Done";
}

void ZpMesh::createSnapshot(ZpMeshSnapshot& snapshot) const
{
    snapshot.vertices = vertices;
    snapshot.edges = edges;
    snapshot.faces = faces;
    snapshot.texCoords = texCoords;
}

// The arrays come by value and are moved on, so a caller that moves its own in pays for no copy of
// the records. The render lists are not touched here: they describe the old records until they are
// cleared or generated again.
void ZpMesh::replaceArrays(std::vector<ZpMeshVertex> newVertices, std::vector<ZpMeshEdge> newEdges,
                           std::vector<ZpMeshFace> newFaces, std::vector<ZpMeshTexCoord> newTexCoords)
{
    touchPickStamp();
    vertices = std::move(newVertices);
    edges = std::move(newEdges);
    faces = std::move(newFaces);
    texCoords = std::move(newTexCoords);
    arraysReplaced();
}

void ZpMesh::arraysReplaced()
{
    // invalidVertex tests against numVertices and not the array's size, so the counts have to
    // follow before any index is checked.
    numVertices = uint32_t(vertices.size());
    numEdges = uint32_t(edges.size());
    numFaces = uint32_t(faces.size());
    numTexCoords = uint32_t(texCoords.size());
    // Flags in the new records are not in the queue: the next face search looks at every vertex once.
    faceUpdateQueue.clear();
    faceUpdateScanAll = true;
    // The vertices' edge sets are taken as complete as they arrive, while the edges may hold
    // duplicates or self edges and are marked as unchecked.
    vertexEdgeSetsStale = false;
    edgesUnchecked = true;
    duplicateSuspects.clear();
}

namespace {

// Only marked records are written, so that the chunks of the others stay shared with the undo captures. Once
// every mark was cleared, only the chunks written since can hold a mark again: a clear after a clear looks at
// those alone instead of at the whole array.
template <class T>
void clearMarks(ZpRecordArray<T>& records, bool& known, uint64_t& stamp)
{
    const std::vector<T>& plain = records.plain();
    constexpr size_t kShift = ZpRecordArray<T>::kChunkShift;
    for (size_t c = 0; c < records.chunkCount(); ++c) {
        // Skipping relies on every mark being set through the record array, which is what dates a
        // chunk as written. On the first call `known` is false and every chunk is read.
        if (known && !records.writtenSince(c, stamp))
            continue;
        // A chunk covers the indices from c << kShift up to the next chunk's start, cut off at the
        // array's end for the last one. With a shift of 10, for example, chunk 2 of 2500 records
        // runs from 2048 to 2499.
        for (size_t i = c << kShift; i < std::min(plain.size(), (c + 1) << kShift); ++i)
            if (plain[i].mark != 0)
                records.flag(i, &T::mark) = 0;
    }
    known = true;
    // Taken after the loop, so that the zeros just written do not count as later writes and make
    // the next clear read those chunks again.
    stamp = records.nextWriteStamp();
}

} // namespace

// Each of the four unmark methods has its own slot in marksCleared and marksClearedStamps:
// vertices 0, edges 1, faces 2, texture coordinates 3. A shared slot would let the clearing of one
// array excuse chunks of another.
void ZpMesh::unmarkVertices()
{
    clearMarks(vertices, marksCleared[0], marksClearedStamps[0]);
}

void ZpMesh::unmarkEdges()
{
    clearMarks(edges, marksCleared[1], marksClearedStamps[1]);
}

void ZpMesh::unmarkFaces()
{
    clearMarks(faces, marksCleared[2], marksClearedStamps[2]);
}

void ZpMesh::unmarkTexCoords()
{
    clearMarks(texCoords, marksCleared[3], marksClearedStamps[3]);
}

// Reads the whole array on each call, and any nonzero flag counts as one. statusCounts is the
// cheaper way for figures wanted every frame.
unsigned int ZpMesh::getNumSelectedVertices() const
{
    unsigned int n = 0;
    for (const ZpMeshVertex& v : vertices)
        n += v.selected ? 1 : 0;
    return n;
}

unsigned int ZpMesh::getNumSelectedEdges() const
{
    unsigned int n = 0;
    for (const ZpMeshEdge& e : edges)
        n += e.selected ? 1 : 0;
    return n;
}

unsigned int ZpMesh::getNumSelectedFaces(bool trianglesOnly) const
{
    unsigned int n = 0;
    // The conditional operator binds more loosely than && and ||, so the whole test decides
    // between 1 and 0.
    for (const ZpMeshFace& f : faces)
        n += f.selected && (!trianglesOnly || f.nv == 3) ? 1 : 0;
    return n;
}

void ZpMesh::getTriangleCounts(unsigned int& threeCornerFaces, unsigned int& triangles) const
{
    threeCornerFaces = 0;
    triangles = 0;
    for (const ZpMeshFace& f : faces) {
        if (f.nv == 3)
            ++threeCornerFaces;
        // A face of n corners splits into n - 2 triangles: two quads and one triangle give 2 + 2 +
        // 1 = 5. Faces with fewer than three corners are left out, as the subtraction would go
        // negative and wrap when made unsigned.
        if (f.nv > 2)
            triangles += unsigned(f.nv - 2);
    }
}

void ZpMesh::onDeleteObject(bool deleting)
{
    ZpObject::onDeleteObject(deleting);
    zpLog(interface) << QStringLiteral("\"%1\"").arg(name) << "deleting...";
    // A subdivision preview may hide references: they come back when its mesh goes.
    for (ZpObjectFeature* feature : features)
        if (feature && feature->className == QLatin1String("ZpMeshSubdivision"))
            static_cast<ZpMeshSubdivision*>(feature)->reset();
    // Looked up by id instead of through parentReferenceMesh, which may point to a reference
    // deleted and re-created since. The class name is checked before the cast, and if nothing fits
    // the deletion goes on with a warning.
    ZpReferenceMesh* reference = nullptr;
    if (scene) {
        ZpObject* found = scene->getObject(parentReferenceMeshId);
        if (found && found->className == QLatin1String("ZpReferenceMesh"))
            reference = static_cast<ZpReferenceMesh*>(found);
    }
    if (!reference) {
        zpLog(interface) << "Warning:" << "Reference mesh not found for object" << name;
    } else {
        // The first occurrence only: the other entries keep their places.
        auto& list = reference->meshes;
        const auto found = std::find(list.begin(), list.end(), this);
        if (found != list.end())
            list.erase(found);
    }
    if (scene) {
        auto& objects = scene->objects;
        // Erasing only takes the pointer out of the scene's list; the mesh itself lives on through
        // the rest of this method.
        const auto found = std::find(objects.begin(), objects.end(), static_cast<ZpObject*>(this));
        if (found != objects.end())
            objects.erase(found);
    }
    zpDeleteObjectTreeItem(sceneTreeItem);
    parentReferenceMesh = reference;
    // Comes last, when both lists and the tree no longer hold this mesh, so that whatever the
    // selection triggers does not meet it there.
    if (reference && scene)
        scene->selectReferenceMesh(reference);
}
