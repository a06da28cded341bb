// Editable mesh: midpoint subdivision of the whole mesh or of the selected faces (new vertices snapped to
// the reference), conforming onto the reference, splitting an edge, relaxing, and collapsing selected
// edges. The subdivisions build all their edges first and let the face finder run once at the end.
#include "objects/mesh/ZpMesh.h"

#include "app/ZpInterface.h"
#include "framework/ZpLog.h"
#include "geometry/ZpGeometry.h"
#include "objects/referencemesh/ZpBVH.h"
#include "scene/ZpScene.h"

#include <algorithm>

namespace {

// Refines, splits, smooths and collapses the mesh by editing vertices and edges and then letting
// updateFaces find the faces. The subdivisions clear the vertex selection, append vertices that
// are born selected, and call conform(-1), which snaps the selected ones; the selection is thus
// the channel that tells conform which vertices are new. Faces whose outline changes are removed,
// and their vertices are flagged with flagFaceUpdate before updateFaces runs. New elements are
// appended at the end of the arrays, and much of the code relies on old indices staying valid
// until faces or edges are deleted.
inline bool inRange(int index, size_t size)
{
    return index >= 0 && size_t(index) < size;
}

void sortUnique(std::vector<int>& list)
{
    // std::unique drops only adjacent repeats, so the list has to be sorted first.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

} // namespace

// --- building blocks without the face finder ----------------------------------------------------------------------

int ZpMesh::appendEdgeQuiet(int a, int b)
{
    // An existing edge on the pair is handed back, so this never adds a second edge between two
    // vertices.
    const int existing = isEdge(a, b);
    if (existing >= 0)
        return existing;
    ZpMeshEdge edge;
    edge.v1 = a;
    edge.v2 = b;
    // The edge has no face yet, so it starts as border.
    edge.border = 1;
    const int index = int(edges.size());
    edges.push_back(std::move(edge));
    // Both ends' sets and numEdges are brought along here, which lets isEdge and the star queries
    // be used between appends.
    vectorAdd(vertices[size_t(a)].edges, index);
    vectorAdd(vertices[size_t(b)].edges, index);
    numEdges = uint32_t(edges.size());
    return index;
}

// Moves the second end only; v1 stays. The edge must leave the old end's set before v2 is
// overwritten, since that index is not kept elsewhere. Faces are not touched: callers remove or
// refresh those that ran along the edge.
void ZpMesh::repointEdgeEnd(int e, int vertex)
{
    ZpMeshEdge& edge = edges[size_t(e)];
    if (inRange(edge.v2, vertices.size()))
        vectorDel(vertices[size_t(edge.v2)].edges, e);
    edge.v2 = vertex;
    vectorAdd(vertices[size_t(vertex)].edges, e);
}

int ZpMesh::appendPendingVertex(const Vec3& position, const Vec3& normal)
{
    pendingVertex.position = position;
    pendingVertex.normal = normal;
    addVertex(false);
    // Selected so that the later conform(-1) snaps it onto the reference.
    vertices.back().selected = 1;
    return int(vertices.size()) - 1;
}

// --- subdivision -------------------------------------------------------------------------------------------------------

void ZpMesh::subdivide()
{
    if (!parentReferenceMesh) {
        emitEdited();
        return;
    }
    const QString text = QStringLiteral("Subdividing...");
    if (interface)
        interface->progress(text, 0);
    cleanMesh(false);
    updateFaces(true);
    // Anything still selected here would be snapped along with the new vertices, so old vertices
    // keep their place only because of this.
    for (ZpMeshVertex& v : vertices)
        v.selected = 0;
    generateRenderData();

    // Counted after the clean-up, which may change the arrays. The new vertices follow in a fixed
    // layout: the centre of face f at v0 + f, the midpoint of edge e at v0 + faceCount + e. A cube
    // with 8 vertices, 6 faces and 12 edges gets its centres at 8 to 13 and its midpoints at 14 to
    // 25.
    const int v0 = int(vertices.size());
    const int edgeCount = int(edges.size());
    const int faceCount = int(faces.size());
    // The side edges of every face, recorded before the faces go.
    std::vector<int> sides(size_t(faceCount) * 4, -1);
    std::vector<int> sideCount(size_t(faceCount), 0);
    for (int f = 0; f < faceCount; ++f) {
        const ZpMeshFace& face = faces[size_t(f)];
        int* s = &sides[size_t(f) * 4];
        s[0] = isEdge(face.v1, face.v2);
        s[1] = isEdge(face.v2, face.v3);
        if (face.nv == 3) {
            s[2] = isEdge(face.v1, face.v3);
            sideCount[size_t(f)] = 3;
        } else {
            s[2] = isEdge(face.v3, face.v4);
            s[3] = isEdge(face.v1, face.v4);
            sideCount[size_t(f)] = 4;
        }
    }
    // Every old face loses its cycle once its sides are split: all of them go now, in one compaction.
    std::vector<int> all(static_cast<size_t>(faceCount));
    for (int f = 0; f < faceCount; ++f)
        all[size_t(f)] = f;
    // The centres are computed from the old corners, which are gone from the mesh after the
    // deletion.
    const std::vector<ZpMeshFace> oldFaces(faces.plain());
    deleteFaces(all);

    // Every record the subdivision appends, reserved once: growing the arrays step by step would copy them
    // again and again.
    vertices.reserve(size_t(v0 + faceCount + edgeCount));
    // Each edge becomes two halves and each face gets up to four spokes. For the cube that is 12 *
    // 2 + 6 * 4 = 48 edges, and 6 * 4 = 24 faces.
    edges.reserve(size_t(edgeCount) * 2 + size_t(faceCount) * 4);
    faces.reserve(size_t(faceCount) * 4);
    for (int f = 0; f < faceCount; ++f) {
        const ZpMeshFace& face = oldFaces[size_t(f)];
        Vec3 p, n;
        for (int k = 0; k < face.nv; ++k) {
            p += vertices[size_t(face.corners()[k])].position;
            n += vertices[size_t(face.corners()[k])].normal;
        }
        // The centres must be appended before any midpoint, in face order, or the index layout
        // breaks. The mean normal is not normalised; a successful snap replaces it.
        appendPendingVertex(p / float(face.nv), n / float(face.nv));
        if (interface && faceCount)
            interface->progress(text, 50 * f / faceCount);
    }
    // Runs to the old edge count, since the loop itself appends edges.
    for (int e = 0; e < edgeCount; ++e) {
        const int a = edges[size_t(e)].v1;
        const int b = edges[size_t(e)].v2;
        const int m = appendPendingVertex((vertices[size_t(a)].position + vertices[size_t(b)].position) * 0.5f,
                                          (vertices[size_t(a)].normal + vertices[size_t(b)].normal) * 0.5f);
        // The edge keeps its first half; a new edge continues from the midpoint to the old second end.
        appendEdgeQuiet(b, m);
        repointEdgeEnd(e, m);
        if (interface && edgeCount)
            interface->progress(text, 50 + 45 * e / edgeCount);
    }
    for (int f = 0; f < faceCount; ++f) {
        for (int k = 0; k < sideCount[size_t(f)]; ++k) {
            const int e = sides[size_t(f) * 4 + size_t(k)];
            // Joins the centre of the face to the midpoint of each side, both found through the
            // index layout.
            if (e >= 0)
                appendEdgeQuiet(v0 + f, v0 + faceCount + e);
        }
        if (interface && faceCount)
            interface->progress(text, 95 + 5 * f / faceCount);
    }
    for (int v = 0; v < int(vertices.size()); ++v)
        flagFaceUpdate(v);
    if (interface)
        interface->progress(text, 100);
    // Has to come before the selection is cleared, as it moves the selected vertices only.
    conform(-1, false);
    for (ZpMeshVertex& v : vertices)
        v.selected = 0;
    updateFaces(false);
    generateRenderData();
    emitEdited();
}

void ZpMesh::subdivideSelected(bool closeNeighbours)
{
    if (!parentReferenceMesh) {
        emitEdited();
        return;
    }
    const QString text = QStringLiteral("Subdividing Selection...");
    if (interface)
        interface->progress(text, 0);
    cleanMesh(false);
    updateFaces(true);
    for (ZpMeshVertex& v : vertices)
        v.selected = 0;
    generateRenderData();

    const int edgeCount = int(edges.size());
    const int faceCount = int(faces.size());
    // An unselected quad next to an edge that will be split, with its two corners that are not on
    // that edge.
    struct Neighbour
    {
        int face;
        int far[2];
    };
    std::vector<std::vector<int>> selectedFacesOf(static_cast<size_t>(edgeCount));
    std::vector<std::vector<Neighbour>> neighboursOf(static_cast<size_t>(edgeCount));
    // The -1 entries carry meaning later on: an edge without a midpoint was not split, and a face
    // without a centre was not selected.
    std::vector<int> midpoint(size_t(edgeCount), -1);
    std::vector<int> centre(size_t(faceCount), -1);
    std::vector<std::vector<int>> midpointsOf(static_cast<size_t>(faceCount));
    std::vector<uint8_t> processed(size_t(faceCount), 0);
    unmarkEdges();
    size_t selectedCount = 0;
    for (const ZpMeshFace& f : faces)
        selectedCount += f.selected ? 1 : 0;
    // Upper bounds for one selected quad: a centre and four midpoints, four extra edge halves and
    // four spokes, four faces. Edges that close neighbouring quads come on top.
    vertices.reserve(vertices.size() + selectedCount * 5);
    edges.reserve(edges.size() + selectedCount * 8);
    faces.reserve(faces.size() + selectedCount * 4);

    for (int f = 0; f < faceCount; ++f) {
        if (interface && faceCount)
            interface->progress(text, 50 * f / faceCount);
        if (!faces[size_t(f)].selected)
            continue;
        const ZpMeshFace face = faces[size_t(f)];
        Vec3 p, n;
        for (int k = 0; k < face.nv; ++k) {
            p += vertices[size_t(face.corners()[k])].position;
            n += vertices[size_t(face.corners()[k])].normal;
        }
        centre[size_t(f)] = appendPendingVertex(p / float(face.nv), n / float(face.nv));
        for (int k = 0; k < face.nv; ++k) {
            const int e = face.edgeSlots()[k];
            if (!inRange(e, size_t(edgeCount)))
                continue;
            // The mark stands for an edge to be split. An edge between two selected faces is
            // marked twice but split once, and both faces are listed to receive its midpoint.
            edges[size_t(e)].mark = 1;
            selectedFacesOf[size_t(e)].push_back(f);
            for (int g : edges[size_t(e)].faces) {
                const ZpMeshFace& other = faces[size_t(g)];
                if (other.selected || other.nv != 4)
                    continue;
                // For a split edge 1-2 and a neighbouring quad 1, 2, 5, 6 the far corners are 5
                // and 6.
                Neighbour entry{g, {-1, -1}};
                int found = 0;
                for (int c = 0; c < 4 && found < 2; ++c) {
                    const int corner = other.corners()[c];
                    if (corner != edges[size_t(e)].v1 && corner != edges[size_t(e)].v2)
                        entry.far[found++] = corner;
                }
                neighboursOf[size_t(e)].push_back(entry);
            }
        }
    }

    // Splitting refreshes the corners of the faces around each split edge: their faces are found again.
    std::vector<int> refreshed;
    for (int e = 0; e < edgeCount; ++e) {
        if (interface && edgeCount)
            interface->progress(text, 50 + 45 * e / edgeCount);
        if (!edges[size_t(e)].mark)
            continue;
        const int a = edges[size_t(e)].v1;
        const int b = edges[size_t(e)].v2;
        const int m = appendPendingVertex((vertices[size_t(a)].position + vertices[size_t(b)].position) * 0.5f,
                                          (vertices[size_t(a)].normal + vertices[size_t(b)].normal) * 0.5f);
        // Unselected faces along the edge are included, because their outline gains the midpoint
        // as well.
        for (int f : edges[size_t(e)].faces) {
            const ZpMeshFace& face = faces[size_t(f)];
            for (int k = 0; k < face.nv; ++k)
                refreshed.push_back(face.corners()[k]);
        }
        refreshed.push_back(a);
        refreshed.push_back(b);
        refreshed.push_back(m);
        repointEdgeEnd(e, m);
        appendEdgeQuiet(m, b);
        for (int f : selectedFacesOf[size_t(e)])
            midpointsOf[size_t(f)].push_back(m);
        midpoint[size_t(e)] = m;
    }
    for (int f = 0; f < faceCount; ++f)
        if (centre[size_t(f)] >= 0)
            for (int m : midpointsOf[size_t(f)]) {
                appendEdgeQuiet(centre[size_t(f)], m);
                refreshed.push_back(centre[size_t(f)]);
                refreshed.push_back(m);
            }
    // Joining the midpoint m of edge 1-2 to the far corners 5 and 6 turns the quad 1, 2, 5, 6 into
    // the triangles 1-m-6, m-2-5 and m-5-6. Without this the quad is left with five vertices on
    // its outline.
    if (closeNeighbours)
        for (int e = 0; e < edgeCount; ++e) {
            if (midpoint[size_t(e)] < 0)
                continue;
            for (const Neighbour& g : neighboursOf[size_t(e)]) {
                // A quad beside several split edges is closed from the first of them only.
                if (processed[size_t(g.face)])
                    continue;
                for (int corner : g.far)
                    if (corner >= 0) {
                        appendEdgeQuiet(midpoint[size_t(e)], corner);
                        refreshed.push_back(corner);
                    }
                refreshed.push_back(midpoint[size_t(e)]);
                processed[size_t(g.face)] = 1;
            }
        }
    sortUnique(refreshed);
    std::vector<int> doomed;
    // Takes every face touching a refreshed vertex, which reaches beyond the faces that were
    // split. A face can be listed several times, once for each such corner.
    for (int v : refreshed)
        for (int f : vertices[size_t(v)].faces)
            doomed.push_back(f);
    // Deletion waits until here because the loops above look faces up by their old index.
    deleteFaces(doomed);
    for (int v : refreshed) {
        flagFaceUpdate(v);
        // Worked out after the deletion, so that it reflects the faces still there.
        vertices[size_t(v)].border = vertexBorderNow(v);
    }

    conform(-1, false);
    for (ZpMeshVertex& v : vertices)
        v.selected = 0;
    updateFaces(false);
    generateRenderData();
    if (interface)
        interface->progress(QStringLiteral("Subdividing..."), 100);
    emitEdited();
}

// --- conform and split ----------------------------------------------------------------------------------------------------

bool ZpMesh::conform(int vertex, bool)
{
    // Position and normal change together and only when a surface point is found. On a miss, or
    // without a scene, the vertex keeps what it had.
    auto snap = [this](int v) {
        if (!scene)
            return;
        Vec3 point, normal;
        unsigned reference = 0;
        unsigned triangle = 0;
        if (scene->findClosestPointOnSurface(vertices[size_t(v)].position, point, normal, reference, triangle, true,
                                             ZpBVHGroupFilterVisible, -1.0f)) {
            vertices[size_t(v)].position = point;
            vertices[size_t(v)].normal = normal;
        }
    };
    // The result says that there was something to conform, not that a surface point was found. It
    // is false when -1 is passed with nothing selected, and for a bad index. The update event goes
    // out in each case.
    bool result = true;
    if (vertex == -1) {
        if (getNumSelectedVertices() == 0) {
            result = false;
        } else {
            if (interface)
                interface->progress(QStringLiteral("Conforming..."), 0);
            for (size_t v = 0; v < vertices.size(); ++v)
                if (vertices[v].selected)
                    snap(int(v));
            if (interface)
                interface->progress(QStringLiteral("Conforming..."), 100);
        }
    } else if (inRange(vertex, vertices.size())) {
        snap(vertex);
    } else {
        result = false;
    }
    if (interface)
        interface->emitEvent(ZpEventMeshUpdated, nullptr);
    return result;
}

// Splits at a vertex that exists already: the edge becomes v1 to vertex, and a second edge runs
// from vertex to the old v2. With edge (1, 2) and vertex 9 the outcome is (1, 9) and (9, 2).
void ZpMesh::splitEdge(int edge, int vertex)
{
    if (!inRange(edge, edges.size()) || !inRange(vertex, vertices.size()))
        return;
    const int keptEnd = edges[size_t(edge)].v1;
    const int oldEnd = edges[size_t(edge)].v2;
    // At one of its own ends the split would join that end to itself.
    if (vertex == keptEnd || vertex == oldEnd) {
        zpLog(interface) << "Edge split at its own end, skipped" << edge << vertex;
        return;
    }
    // The repointing below edits the edge sets of the vertices, so they must be current first.
    if (vertexEdgeSetsStale)
        rebuildVertexEdgeSets();
    std::vector<int> corners;
    // Gathered before the edge changes, because deleting it takes its faces along and their
    // corners could not be read any more.
    for (int f : edges[size_t(edge)].faces) {
        const ZpMeshFace& face = faces[size_t(f)];
        for (int k = 0; k < face.nv && k < 4; ++k)
            corners.push_back(face.corners()[k]);
    }
    // Where the vertex is joined to the kept end already, that edge is the first half of the split (repointing
    // would make a second edge on the pair): the split edge goes, with its faces.
    const int joined = isEdge(vertex, keptEnd);
    if (joined >= 0) {
        // Selection is only passed on, never taken away: an already selected first half stays
        // selected.
        if (edges[size_t(edge)].selected)
            edges[size_t(joined)].selected = edges[size_t(edge)].selected;
        deleteEdge(edge, false);
    } else {
        repointEdgeEnd(edge, vertex);
    }
    addEdge(vertex, oldEnd, false, true);
    corners.push_back(vertex);
    corners.push_back(oldEnd);
    corners.push_back(keptEnd);
    sortUnique(corners);
    for (int v : corners)
        refreshVertex(v);
    updateFaces(false);
}

// Same split with a vertex made for it at the given position; no check for an existing first half
// is needed, since the new vertex has no edges yet.
void ZpMesh::splitEdge(int edge, const Vec3& position, const Vec3& normal)
{
    if (!inRange(edge, edges.size()))
        return;
    std::vector<int> corners;
    const std::vector<int> around = edges[size_t(edge)].faces.toVector();
    for (int f : around) {
        const ZpMeshFace& face = faces[size_t(f)];
        for (int k = 0; k < face.nv && k < 4; ++k)
            corners.push_back(face.corners()[k]);
    }
    sortUnique(corners);
    addVertex(position, normal, true);
    const int added = int(vertices.size()) - 1;
    // Read before repointing, which overwrites v2.
    const int oldEnd = edges[size_t(edge)].v2;
    repointEdgeEnd(edge, added);
    addEdge(added, oldEnd, false, true);
    refreshVertex(added);
    refreshVertex(oldEnd);
    refreshVertex(edges[size_t(edge)].v1);
    for (int v : corners)
        refreshVertex(v);
    updateFaces(false);
}

// For many splits in a row: it flags the three vertices but leaves the call of updateFaces to the
// caller. Until then the faces that lay along the edge are missing. Returns the index of the new
// vertex, or -1 for a bad edge.
int ZpMesh::splitEdgeQuiet(int edge, const Vec3& position, const Vec3& normal)
{
    if (!inRange(edge, edges.size()))
        return -1;
    // The faces go first, as their outline no longer holds once the edge ends at the new vertex.
    if (!edges[size_t(edge)].faces.empty())
        deleteFaces(edges[size_t(edge)].faces.toVector());
    addVertex(position, normal, false);
    const int added = int(vertices.size()) - 1;
    const int oldEnd = edges[size_t(edge)].v2;
    repointEdgeEnd(edge, added);
    addEdge(added, oldEnd, false, false);
    for (int v : {added, oldEnd, edges[size_t(edge)].v1}) {
        flagFaceUpdate(v);
        vertices[size_t(v)].border = vertexBorderNow(v);
    }
    return added;
}

// --- relax and collapse ------------------------------------------------------------------------------------------------

Vec3 ZpMesh::relaxedPos(int vertex, bool selectedNeighboursOnly) const
{
    // Mean position of the vertices joined by an edge, all weighted alike: neighbours at x = 0, 2
    // and 4 give 2. With no neighbour that counts, the vertex's own position comes back, which
    // also avoids dividing by zero. The index must be valid; relax checks it before calling.
    const ZpMeshVertex& v = vertices[size_t(vertex)];
    Vec3 sum;
    int n = 0;
    for (int e : v.edges) {
        const int other = getEdgeOtherVertex(vertex, e);
        if (!inRange(other, vertices.size()))
            continue;
        if (selectedNeighboursOnly && !vertices[size_t(other)].selected)
            continue;
        sum += vertices[size_t(other)].position;
        ++n;
    }
    return n ? sum / float(n) : v.position;
}

void ZpMesh::relax(float factor, bool selectedNeighboursOnly)
{
    std::vector<int> all(vertices.size());
    for (size_t v = 0; v < all.size(); ++v)
        all[v] = int(v);
    relax(factor, all, selectedNeighboursOnly);
}

void ZpMesh::relax(float factor, const std::vector<int>& list, bool selectedNeighboursOnly)
{
    const QString text = QStringLiteral("Relaxing Vertices...");
    if (interface)
        interface->progress(text, 0);
    // One Jacobi step: every target from the unmoved positions.
    std::vector<Vec3> targets(list.size());
    for (size_t k = 0; k < list.size(); ++k)
        if (inRange(list[k], vertices.size()))
            targets[k] = relaxedPos(list[k], selectedNeighboursOnly);
    // A bad index is skipped in both loops, so its unset target is never used. A vertex listed
    // twice is blended twice with the same target.
    for (size_t k = 0; k < list.size(); ++k) {
        const int v = list[k];
        if (!inRange(v, vertices.size()))
            continue;
        vertices[size_t(v)].position = blend(targets[k], vertices[size_t(v)].position, factor);
        calcVertexNormal(v);
    }
    // Only positions and normals changed and the topology is the same, so the render data needs no
    // full rebuild.
    updateRenderDataPositions();
    emitEdited();
    if (interface)
        interface->progress(text, 100);
}

// Collapses each selected edge to its middle by moving one end there and welding the two. Old
// vertex and face selections are cleared first, because conform(-1) at the end would also snap
// vertices left selected from before.
void ZpMesh::collapseEdges()
{
    for (ZpMeshVertex& v : vertices)
        v.selected = 0;
    for (ZpMeshFace& f : faces)
        f.selected = 0;
    // Deleting and welding change the edge array during the scan, so an edge can slip into a slot
    // already passed. The scan is repeated until a whole pass meets no selected edge.
    for (bool found = true; found;) {
        found = false;
        for (size_t e = 0; e < edges.size(); ++e) {
            if (!edges[e].selected)
                continue;
            found = true;
            // The ends are copied because the edge record is deleted before they are used for the
            // weld.
            const int a = edges[e].v1;
            const int b = edges[e].v2;
            ZpMeshVertex& end = vertices[size_t(b)];
            // With the ends at x = 0 and x = 4 the second one moves to 2.
            end.position = vertices[size_t(a)].position + (end.position - vertices[size_t(a)].position) * 0.5f;
            // The edge goes before the weld, since it would otherwise run between two vertices
            // that are being made one.
            deleteEdge(int(e), false);
            weldVertices(a, b, 0);
        }
    }
    conform(-1, false);
    cleanMesh(true);
    updateFaces(false);
    generateRenderData();
    if (interface)
        interface->refresh();
}
