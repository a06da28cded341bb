// Editable mesh: adding vertices, edges, faces and texture coordinates. The validating adders keep the
// membership sets and border flags current and flag vertices for the face finder; the blind adders append
// records for bulk builds that end with buildEdges or calcBorders.
#include "objects/mesh/ZpMesh.h"

#include "framework/ZpLog.h"
#include "geometry/ZpGeometry.h"
#include "scene/ZpScene.h"

namespace {

// False for -1, which edge slots use for no edge, and for an index equal to the size: with 3
// records, 0 to 2 pass.
inline bool inRange(int index, size_t size)
{
    return index >= 0 && size_t(index) < size;
}

} // namespace

// --- vertices ------------------------------------------------------------------------------------------------

void ZpMesh::addVertex(const Vec3& position, const Vec3& normal, bool update)
{
    ZpMeshVertex v;
    v.position = position;
    v.normal = normal;
    v.needsFaceUpdate = 1;
    // Without a scene the record keeps its default window position; nothing else in the add
    // depends on one.
    if (scene)
        v.screen = scene->projectOnScreen(position, true, false);
    vertices.push_back(std::move(v));
    ++numVertices;
    // Flagging goes by index, so it has to follow the push: the new vertex is the last record,
    // size - 1.
    flagFaceUpdate(int(vertices.size()) - 1);
    if (update) {
        updateFaces(false);
        generateRenderData();
    }
}

void ZpMesh::addVertex(const Vec3& position, bool update)
{
    addVertex(position, Vec3(1.0f, 0.0f, 0.0f), update);
}

void ZpMesh::addVertex(bool update)
{
    // Added with update off so that the border flag is set before the face search and the render
    // data run. Passing update on would run both on a vertex that does not carry the flag yet.
    addVertex(pendingVertex.position, pendingVertex.normal, false);
    vertices.back().border = 1;
    if (update) {
        updateFaces(false);
        generateRenderData();
    }
}

void ZpMesh::addSymVertex(int update)
{
    addVertex(pendingSymVertex.position, pendingSymVertex.normal, update != 0);
}

// --- edges ---------------------------------------------------------------------------------------------------------

bool ZpMesh::shareFace(int a, int b) const
{
    // Looks only through the faces in a's set for b as a corner. That is enough because the face
    // adders list a face at each of its corners.
    const size_t n = vertices.size();
    if (a < 0 || b < 0 || a == b || size_t(a) >= n || size_t(b) >= n)
        return false;
    const size_t nf = faces.size();
    for (int f : vertices[size_t(a)].faces) {
        // An index outside the face array is skipped rather than followed.
        if (f < 0 || size_t(f) >= nf)
            continue;
        const ZpMeshFace& face = faces[size_t(f)];
        const int* corners = face.corners();
        for (int k = 0; k < face.nv; ++k)
            if (corners[k] == b)
                return true;
    }
    return false;
}

int ZpMesh::isEdge(int a, int b) const
{
    // Finds the edge in either direction, so (3, 7) and (7, 3) give the same index. It reads the
    // vertices' edge sets, not the edge array: an edge from addEdgeBlind is missed until
    // rebuildVertexEdgeSets has run, which is why callers check vertexEdgeSetsStale.
    const size_t n = vertices.size();
    if (a < 0 || b < 0 || a == b || size_t(a) >= n || size_t(b) >= n)
        return -1;
    const int ne = int(edges.size());
    // Both ends are searched, so an edge listed at only one of them is still found.
    for (int side = 0; side < 2; ++side) {
        for (int e : vertices[size_t(side ? b : a)].edges) {
            if (e < 0 || e >= ne)
                continue;
            const ZpMeshEdge& edge = edges[size_t(e)];
            if ((edge.v1 == a && edge.v2 == b) || (edge.v1 == b && edge.v2 == a))
                return e;
        }
    }
    return -1;
}

int ZpMesh::addEdge(int a, int b, bool refresh, bool update)
{
    return insertEdge(a, b, -1, refresh, update);
}

int ZpMesh::insertEdge(int a, int b, int position, bool refresh, bool update)
{
    numVertices = uint32_t(vertices.size());
    if (a < 0 || b < 0 || uint32_t(a) >= numVertices || uint32_t(b) >= numVertices || a == b) {
        zpLog(interface) << "Invalid edge, aborting..." << a << b << numVertices << vertices.size();
        return -1;
    }
    // position -1 is the plain addEdge. An edge is always appended: inserting it in the middle would leave
    // every stored edge index above it pointing at the wrong record.
    if (position >= 0)
        zpLog(interface) << "Insert edge" << a << b << position;
    // Must come before isEdge below: an edge added blind on this pair would otherwise go unseen
    // and a second one would be appended.
    if (vertexEdgeSetsStale)
        rebuildVertexEdgeSets();

    const int existing = isEdge(a, b);
    if (existing >= 0) {
        // The search may have found the edge through one end's set only; here it is entered at
        // both.
        vectorAdd(vertices[size_t(a)].edges, existing);
        vectorAdd(vertices[size_t(b)].edges, existing);
        if (refresh) {
            refreshVertex(a);
            refreshVertex(b);
        }
        // Read after the refreshes, which remove the faces around both ends, so the flag counts
        // what is left: with 0 or 1 face the edge is a border, with 2 or more it is not.
        ZpMeshEdge& edge = edges[size_t(existing)];
        edge.border = edge.faces.size() < 2 ? 1 : 0;
        if (update) {
            updateFaces(false);
            generateRenderData();
        }
        emitEdited();
        return existing;
    }

    ZpMeshEdge edge;
    edge.v1 = a;
    edge.v2 = b;
    edge.border = 1;
    // Taken before the push, so it is the new record's index: with 12 edges stored the new one is
    // 12 and numEdges becomes 13.
    const int result = int(edges.size());
    edges.push_back(std::move(edge));
    vectorAdd(vertices[size_t(a)].edges, result);
    vectorAdd(vertices[size_t(b)].edges, result);
    numEdges = uint32_t(edges.size());
    if (refresh) {
        refreshVertex(a);
        refreshVertex(b);
    }
    if (update) {
        updateFaces(false);
        generateRenderData();
    }
    emitEdited();
    return result;
}

void ZpMesh::addEdgeBlind(int a, int b)
{
    // Only the range is checked. A self-edge or a repeated pair is stored as given and stays until
    // cleanMesh removes it.
    if (a < 0 || b < 0 || uint32_t(a) >= numVertices || uint32_t(b) >= numVertices
        || size_t(a) >= vertices.size() || size_t(b) >= vertices.size()) {
        zpLog(interface) << "Invalid edge, aborting...\n";
        return;
    }
    ZpMeshEdge edge;
    edge.v1 = a;
    edge.v2 = b;
    edges.push_back(std::move(edge));
    ++numEdges;
    // The ends' edge sets do not list this edge yet. The flag makes the next method that needs the
    // sets rebuild them, once for a whole run of blind adds.
    vertexEdgeSetsStale = true;
    // Makes the next cleanMesh compare the vertex pairs of all edges, instead of looking only
    // around the vertices that welds have touched.
    edgesUnchecked = true;
    emitEdited();
}

void ZpMesh::setEdge(int edge, int a, int b)
{
    zpLog(interface) << "Set edge" << edge << "of" << numEdges;
    setEdgeQuiet(edge, a, b);
}

void ZpMesh::setEdgeQuiet(int edge, int a, int b)
{
    if (!inRange(edge, edges.size())) {
        zpLog(interface) << "Invalid edge, aborting...\n";
        return;
    }
    // New ends from a file or a tool are checked like addEdge's: no self-edge, no second edge on a pair.
    const int other = isEdge(a, b);
    // Finding this same edge on the pair is allowed, so a call may swap its ends or set them again
    // unchanged.
    if (!inRange(a, vertices.size()) || !inRange(b, vertices.size()) || a == b || (other >= 0 && other != edge)) {
        zpLog(interface) << "Invalid edge, aborting...\n";
        return;
    }
    if (vertexEdgeSetsStale)
        rebuildVertexEdgeSets();
    ZpMeshEdge& e = edges[size_t(edge)];
    // A face holding the edge in a slot has both ends as corners, so the first end's face set lists it.
    if (inRange(e.v1, vertices.size())) {
        // Gathered first and deleted afterwards, because a deletion changes the face set this loop
        // walks.
        std::vector<int> doomed;
        for (int f : vertices[size_t(e.v1)].faces) {
            const ZpMeshFace& face = faces[size_t(f)];
            for (int s = 0; s < face.nv && s < 4; ++s)
                if (face.edgeSlots()[s] == edge) {
                    doomed.push_back(f);
                    break;
                }
        }
        std::sort(doomed.begin(), doomed.end());
        // Highest index first: deleting a face lowers the indices above it. With 4 and 9 listed,
        // removing 4 first would turn 9 into 8 and the next call would hit the wrong face.
        for (size_t k = doomed.size(); k-- > 0;)
            deleteFace(doomed[k]);
    }
    edges[size_t(edge)].faces.clear();
    // The old ends are kept before they are overwritten; their sets must drop this edge, or they
    // would go on naming an edge that no longer touches them.
    const int oldA = edges[size_t(edge)].v1;
    const int oldB = edges[size_t(edge)].v2;
    if (inRange(oldA, vertices.size()))
        vectorDel(vertices[size_t(oldA)].edges, edge);
    if (inRange(oldB, vertices.size()))
        vectorDel(vertices[size_t(oldB)].edges, edge);
    refreshVertex(oldA);
    refreshVertex(oldB);
    edges[size_t(edge)].v1 = a;
    edges[size_t(edge)].v2 = b;
    vectorAdd(vertices[size_t(a)].edges, edge);
    vectorAdd(vertices[size_t(b)].edges, edge);
    refreshVertex(a);
    refreshVertex(b);
    updateFaces(false);
}

int ZpMesh::getEdge(int face, int slot) const
{
    if (!inRange(face, faces.size()) || slot < 0 || slot > 3)
        return -1;
    const ZpMeshFace& f = faces[size_t(face)];
    // Slots follow the corners round the face, and the edge is looked up from the corners rather
    // than read from the stored slot. A triangle closes in slot 2 (v3 to v1) and gives -1 for slot
    // 3; a quad closes in slot 3 (v4 to v1).
    switch (slot) {
    case 0:
        return isEdge(f.v1, f.v2);
    case 1:
        return isEdge(f.v2, f.v3);
    case 2:
        if (f.nv == 3)
            return isEdge(f.v3, f.v1);
        if (f.nv == 4)
            return isEdge(f.v3, f.v4);
        return -1;
    default:
        return f.nv == 4 ? isEdge(f.v4, f.v1) : -1;
    }
}

// --- faces -----------------------------------------------------------------------------------------------------------

void ZpMesh::addFace(int nv, int a, int b, int c, int d, bool orient)
{
    const size_t n = vertices.size();
    // A fourth corner is a corner too: an index from a file must never reach the arrays unchecked.
    if ((nv != 3 && nv != 4) || !inRange(a, n) || !inRange(b, n) || !inRange(c, n) || (nv == 4 && !inRange(d, n))) {
        zpLog(interface) << "Invalid face to add, aborting...\n";
        return;
    }
    // The edge slots below come from isEdge, which needs the sets up to date.
    if (vertexEdgeSetsStale)
        rebuildVertexEdgeSets();
    ZpMeshFace face;
    face.nv = nv;
    face.v1 = a;
    face.v2 = b;
    face.v3 = c;
    // A triangle's fourth corner repeats its third; compactVertices keeps to the same rule when it
    // renumbers corners.
    face.v4 = nv == 4 ? d : c;
    // Edges are only looked up, not created: a side without one stores -1 and is skipped when the
    // face is entered into its edges.
    face.e1 = isEdge(a, b);
    face.e2 = isEdge(b, c);
    face.e3 = nv == 3 ? isEdge(c, a) : isEdge(c, d);
    face.e4 = nv == 4 ? isEdge(d, a) : -1;
    const Vec3 sum = vertices[size_t(a)].position + vertices[size_t(b)].position + vertices[size_t(c)].position;
    face.center = nv == 4 ? (sum + vertices[size_t(d)].position) * 0.25f : sum / 3.0f;
    const int f = int(faces.size());
    faces.push_back(face);

    for (int s = 0; s < nv; ++s) {
        const int e = face.edgeSlots()[s];
        if (e < 0)
            continue;
        ZpMeshEdge& edge = edges[size_t(e)];
        vectorAdd(edge.faces, f);
        edge.border = edge.faces.size() < 2 ? 1 : 0;
    }
    // Runs after the edge loop, since a vertex's border flag is worked out from its edges' face
    // sets, which must already include this face.
    for (int s = 0; s < nv; ++s) {
        const int v = face.corners()[s];
        vectorAdd(vertices[size_t(v)].faces, f);
        vertices[size_t(v)].border = vertexBorderNow(v);
    }
    calcFaceNormal(f);
    getFaceCenter(f);
    if (orient) {
        ZpMeshFace& added = faces[size_t(f)];
        // The mean of the corner normals decides the side: with a mean of (0, 0, 1) and a face
        // normal of (0, 0, -1) the dot product is -1 and the face is flipped. A dot product of
        // exactly 0 leaves it as it is.
        Vec3 m;
        for (int s = 0; s < nv; ++s)
            m += vertices[size_t(added.corners()[s])].normal;
        m = normalize(m / float(nv));
        if (dot(m, added.normal) < 0.0f)
            flipFace(f);
        neighbourCheck(f, f);
    }
    if (scene) {
        scene->makeCurrent();
        faces[size_t(f)].screen = scene->projectOnScreen(faces[size_t(f)].center, false, false);
    }
    ++numFaces;
    emitEdited();
}

void ZpMesh::addFace(int nv, int a, int b, int c, int d, int t1, int t2, int t3, int t4, bool orient)
{
    // addFace returns nothing, so an unchanged face count is how a refused face is noticed;
    // without the test, faces.back() would be some earlier face.
    const size_t before = faces.size();
    addFace(nv, a, b, c, d, orient);
    if (faces.size() == before)
        return;
    ZpMeshFace& face = faces.back();
    const int t[4] = {t1, t2, t3, t4};
    // An index that is negative, past the last texture coordinate or meant for a triangle's fourth
    // corner is passed over, and that slot keeps its default.
    for (int k = 0; k < 4; ++k)
        if (t[k] >= 0 && k < face.nv && uint32_t(t[k]) < numTexCoords)
            face.uvs()[k] = t[k];
}

void ZpMesh::addFaceBlind(int nv, int a, int b, int c, int d)
{
    const size_t n = vertices.size();
    // The corners are tested before the corner count, so the number in the message tells which
    // corner was out of range, and the message without a number means that nv was neither 3 nor 4.
    const char* fault = nullptr;
    if (!inRange(a, n))
        fault = "Invalid face to add, aborting 1...";
    else if (!inRange(b, n))
        fault = "Invalid face to add, aborting 2...";
    else if (!inRange(c, n))
        fault = "Invalid face to add, aborting 3...";
    else if (nv == 4 && !inRange(d, n))
        fault = "Invalid face to add, aborting 4...";
    else if (nv != 3 && nv != 4)
        fault = "Invalid face to add, aborting...";
    if (fault) {
        zpLog(interface) << fault << n << nv << a << b << c << d;
        return;
    }
    // No edge is looked up and no border flag is set here; only the corners' face sets learn of
    // the face.
    ZpMeshFace face;
    face.nv = nv;
    face.v1 = a;
    face.v2 = b;
    face.v3 = c;
    face.v4 = nv == 4 ? d : c;
    const int f = int(faces.size());
    faces.push_back(face);
    // The new face has the highest index, so only the last entry of a corner's set can already be it (a
    // face naming a vertex twice): no search through a set that a fan's hub makes thousands long.
    for (int s = 0; s < nv; ++s) {
        ZpVertexIntSet& set = vertices[size_t(faces.back().corners()[s])].faces;
        if (set.empty() || set.back() != f)
            set.push_back(f);
    }
    calcFaceNormal(f);
    getFaceCenter(f);
    if (scene) {
        scene->makeCurrent();
        faces[size_t(f)].screen = scene->projectOnScreen(faces[size_t(f)].center, false, false);
    }
    ++numFaces;
    emitEdited();
}

void ZpMesh::addFaceBlind(int nv, int a, int b, int c, int d, int t1, int t2, int t3, int t4)
{
    const size_t before = faces.size();
    addFaceBlind(nv, a, b, c, d);
    if (faces.size() == before)
        return;
    // Stored as given, without a test against numTexCoords, so the caller answers for the indices.
    ZpMeshFace& face = faces.back();
    face.uv1 = t1;
    face.uv2 = t2;
    face.uv3 = t3;
    face.uv4 = t4;
}

void ZpMesh::setFaceTexCoord(int face, int slot, int texCoord)
{
    if (face < 0 || uint32_t(face) >= numFaces || size_t(face) >= faces.size())
        return;
    ZpMeshFace& f = faces[size_t(face)];
    // The slot must be below the face's corner count: slot 3 is accepted on a quad and ignored on
    // a triangle.
    if (slot < 0 || slot >= f.nv || slot > 3 || texCoord < 0 || uint32_t(texCoord) >= numTexCoords)
        return;
    f.uvs()[slot] = texCoord;
}

void ZpMesh::addTexCoord(float u, float v)
{
    ZpMeshTexCoord t;
    t.u = u;
    t.v = v;
    // Always appended, even when an equal pair exists, so the new index is the count before the
    // call.
    texCoords.push_back(t);
    ++numTexCoords;
}
