// Editable mesh: nearest-element searches, symmetric partners across the scene's symmetry plane, point
// queries, adjacency through the membership sets and the border loops. Everything reads world positions;
// ties go to the lowest index unless a query says otherwise.
#include "objects/mesh/ZpMesh.h"

#include "framework/ZpLog.h"
#include "geometry/ZpGeometry.h"
#include "objects/referencemesh/ZpBVH.h"
#include "scene/ZpScene.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Answers index and distance questions about the mesh; the queries that return an index give -1
// for no match. The nearest-vertex variants share one linear scan and differ in the test that
// admits a candidate, and the symmetric vertex search mirrors its point and then goes through the
// same scan. Adjacency starts from the edge and face sets kept on vertices and edges, so those
// sets must be current before a call. The border walk at the end is the one query that writes to
// the mesh: it uses the edge marks as visited flags.
inline bool inRange(int index, size_t size)
{
    return index >= 0 && size_t(index) < size;
}

// The nearest vertex to p among those `accept` admits; lowest index on ties.
template <class Accept>
int nearestVertex(const std::vector<ZpMeshVertex>& vertices, size_t count, const Vec3& p, Accept accept)
{
    int best = -1;
    float bestD = std::numeric_limits<float>::infinity();
    // The list-excluding searches pass numVertices, the others the array size; the clamp keeps the
    // scan inside the array for both.
    count = std::min(count, vertices.size());
    for (size_t i = 0; i < count; ++i) {
        if (!accept(int(i)))
            continue;
        const float d = squareDistance(vertices[i].position, p);
        // The first admitted vertex is taken whatever its distance, so -1 means that nothing was
        // admitted. The strict comparison keeps the earlier vertex when two are equally far.
        if (best < 0 || d < bestD) {
            best = int(i);
            bestD = d;
        }
    }
    return best;
}

} // namespace

// --- nearest elements ------------------------------------------------------------------------------------------

int ZpMesh::findClosestVertex(const Vec3& point) const
{
    return nearestVertex(vertices, vertices.size(), point, [](int) { return true; });
}

// The vertex itself is left out, since it would win at distance 0. Another vertex at the same
// position is still found, and a mesh of one vertex gives -1.
int ZpMesh::findClosestVertex(int v) const
{
    if (!inRange(v, vertices.size()))
        return -1;
    return nearestVertex(vertices, vertices.size(), vertices[size_t(v)].position, [v](int i) { return i != v; });
}

// The mark is compared for equality, so passing 0 searches the unmarked vertices.
int ZpMesh::findClosestMarkVertex(int v, int mark) const
{
    if (!inRange(v, vertices.size()))
        return -1;
    return nearestVertex(vertices, vertices.size(), vertices[size_t(v)].position,
                         [&](int i) { return i != v && vertices[size_t(i)].mark == mark; });
}

int ZpMesh::findClosestSelectedVertex(int v) const
{
    if (!inRange(v, vertices.size()))
        return -1;
    return nearestVertex(vertices, vertices.size(), vertices[size_t(v)].position,
                         [&](int i) { return i != v && vertices[size_t(i)].selected; });
}

// A negative isEdge means that no edge joins the pair. It is tested last, so the lookup runs only
// for selected candidates.
int ZpMesh::findClosestSelectedNotConnectedVertex(int v) const
{
    if (!inRange(v, vertices.size()))
        return -1;
    return nearestVertex(vertices, vertices.size(), vertices[size_t(v)].position,
                         [&](int i) { return i != v && vertices[size_t(i)].selected && isEdge(v, i) < 0; });
}

int ZpMesh::findClosestNotConnectedVertex(int v) const
{
    if (!inRange(v, vertices.size()))
        return -1;
    return nearestVertex(vertices, vertices.size(), vertices[size_t(v)].position,
                         [&](int i) { return i != v && isEdge(v, i) < 0; });
}

// The two faces are an upper limit: a vertex on one face or on none is admitted as well.
int ZpMesh::findClosestNotConnectedVertexOnTwoFaces(int v) const
{
    if (!inRange(v, vertices.size()))
        return -1;
    // The face sets count the faces using a vertex (a face naming a corner twice counts once there).
    return nearestVertex(vertices, vertices.size(), vertices[size_t(v)].position, [&](int i) {
        return i != v && vertices[size_t(i)].faces.size() <= 2 && isEdge(v, i) < 0;
    });
}

// A null list or a negative count gives n = 0. The find over that empty range returns its end at
// once, so every vertex is admitted.
int ZpMesh::findClosestVertexDifferentThen(float x, float y, float z, int count, const int* list) const
{
    const int n = list ? std::max(count, 0) : 0;
    return nearestVertex(vertices, numVertices, Vec3(x, y, z),
                         [&](int i) { return std::find(list, list + n, i) == list + n; });
}

int ZpMesh::findClosestVertexDifferentThen(int v, int count, const int* list) const
{
    if (!inRange(v, vertices.size()))
        return -1;
    const int n = list ? std::max(count, 0) : 0;
    return nearestVertex(vertices, numVertices, vertices[size_t(v)].position,
                         [&](int i) { return i != v && std::find(list, list + n, i) == list + n; });
}

// Measures to the stored face centre, not to the surface, so a small face nearby can win over a
// large one that contains the point. The centres must be up to date.
int ZpMesh::findClosestFace(const Vec3& point) const
{
    int best = -1;
    float bestD = 0.0f;
    for (size_t f = 0; f < faces.size(); ++f) {
        const float d = squareDistance(faces[f].center, point);
        if (best < 0 || d < bestD) {
            best = int(f);
            bestD = d;
        }
    }
    return best;
}

int ZpMesh::findClosestEdge(const Vec3& point, float maxDistance, int skip) const
{
    float distance = 0.0f;
    return findClosestEdge(point, maxDistance, distance, skip);
}

// The search starts from the squared limit and needs a strictly smaller value, so an edge exactly
// at maxDistance is not found. With a limit of 0.5 the start is 0.25; an edge at squared distance
// 0.16 wins and reports 0.4. With no edge found the result is -1 and the distance reported is the
// limit, 0.5. Edges that have `skip` as an end are passed over.
int ZpMesh::findClosestEdge(const Vec3& point, float maxDistance, float& distance, int skip) const
{
    float best = maxDistance * maxDistance;
    int result = -1;
    for (size_t e = 0; e < edges.size(); ++e) {
        const ZpMeshEdge& edge = edges[e];
        if (edge.v1 == skip || edge.v2 == skip || !inRange(edge.v1, vertices.size()) || !inRange(edge.v2, vertices.size()))
            continue;
        float d2 = 0.0f;
        if (!squareDistancePointSegment(point, vertices[size_t(edge.v1)].position, vertices[size_t(edge.v2)].position, d2,
                                        nullptr))
            continue;
        if (d2 < best) {
            best = d2;
            result = int(e);
        }
    }
    distance = std::sqrt(best);
    return result;
}

// --- symmetric partners ----------------------------------------------------------------------------------------

float ZpMesh::resolveTolerance(float tolerance) const
{
    // A negative tolerance asks for the scene's own setting, or 0 when there is no scene. Zero and
    // above are used as given.
    if (tolerance < 0.0f)
        return scene ? scene->getSymmetryTolerance() : 0.0f;
    return tolerance;
}

// Without a scene a point is its own mirror image.
Vec3 ZpMesh::mirrored(const Vec3& p) const
{
    return scene ? scene->getSymmetryPosition(p, false) : p;
}

// Only the vertex nearest to the mirrored point is considered, and it is then held against the
// tolerance. The source is not excluded, so a vertex whose mirrored position falls on itself is
// returned as its own partner.
int ZpMesh::findSymClosestVertex(const Vec3& point, float tolerance) const
{
    tolerance = resolveTolerance(tolerance);
    const Vec3 m = mirrored(point);
    const int found = findClosestVertex(m);
    if (found < 0)
        return -1;
    return squareDistance(vertices[size_t(found)].position, m) <= tolerance * tolerance ? found : -1;
}

int ZpMesh::findSymClosestVertex(int v, float tolerance) const
{
    if (!inRange(v, vertices.size()))
        return -1;
    return findSymClosestVertex(vertices[size_t(v)].position, tolerance);
}

// Returns the first edge in index order whose two ends both lie within the tolerance, not the
// closest one. The edge itself is excluded, unlike in the vertex search. The comparison is strict,
// so a tolerance of 0 matches nothing.
int ZpMesh::findSymClosestEdge(int e, float tolerance, int skip) const
{
    if (!inRange(e, edges.size()))
        return -1;
    tolerance = resolveTolerance(tolerance);
    const float t2 = tolerance * tolerance;
    const ZpMeshEdge& source = edges[size_t(e)];
    if (!inRange(source.v1, vertices.size()) || !inRange(source.v2, vertices.size()))
        return -1;
    const Vec3 m1 = mirrored(vertices[size_t(source.v1)].position);
    const Vec3 m2 = mirrored(vertices[size_t(source.v2)].position);
    for (size_t k = 0; k < edges.size(); ++k) {
        const ZpMeshEdge& edge = edges[k];
        if (int(k) == e || edge.v1 == skip || edge.v2 == skip)
            continue;
        const Vec3& a = vertices[size_t(edge.v1)].position;
        const Vec3& b = vertices[size_t(edge.v2)].position;
        // The partner may store its ends in either order, so both pairings are tried.
        if ((squareDistance(a, m1) < t2 && squareDistance(b, m2) < t2)
            || (squareDistance(b, m1) < t2 && squareDistance(a, m2) < t2))
            return int(k);
    }
    return -1;
}

int ZpMesh::findSymClosestFace(int f, float tolerance, int skip) const
{
    if (!inRange(f, faces.size()))
        return -1;
    tolerance = resolveTolerance(tolerance);
    const ZpMeshFace& source = faces[size_t(f)];
    Vec3 m[4];
    for (int k = 0; k < 3; ++k)
        m[k] = mirrored(vertices[size_t(source.corners()[k])].position);
    m[3] = source.nv == 4 ? mirrored(vertices[size_t(source.v4)].position) : Vec3();
    int result = -1;
    for (size_t g = 0; g < faces.size(); ++g) {
        const ZpMeshFace& face = faces[g];
        if (int(g) == f || face.v1 == skip || face.v2 == skip || face.v3 == skip || (face.nv == 4 && face.v4 == skip))
            continue;
        const int n = face.nv == 4 ? 4 : 3;
        bool match = true;
        for (int k = 0; k < n && match; ++k) {
            // Corners are matched by position and not by order, since mirroring reverses the
            // winding and the partner may start at another corner.
            float nearest = std::numeric_limits<float>::infinity();
            for (int c = 0; c < n; ++c)
                nearest = std::min(nearest, distance(m[k], vertices[size_t(face.corners()[c])].position));
            match = nearest < tolerance;
        }
        // The scan goes on after a match, so among several matching faces the highest index is
        // returned.
        if (match)
            result = int(g);
    }
    zpLog(interface) << "Returning" << result;
    return result;
}

// --- point queries -------------------------------------------------------------------------------------------------

bool ZpMesh::getClosestPointOnEdge(int e, const Vec3& point, float& distanceOut, Vec3& closest) const
{
    if (!inRange(e, edges.size()))
        return false;
    const ZpMeshEdge& edge = edges[size_t(e)];
    return distancePointSegment(point, vertices[size_t(edge.v1)].position, vertices[size_t(edge.v2)].position,
                                distanceOut, &closest);
}

// Without a scene the outputs are left untouched. Which reference and triangle were hit is
// dropped; callers get only the position and the normal.
bool ZpMesh::getClosestPointToReference(const Vec3& point, Vec3& position, Vec3& normal) const
{
    if (!scene)
        return false;
    unsigned reference = 0;
    unsigned triangle = 0;
    return scene->findClosestPointOnSurface(point, position, normal, reference, triangle, true,
                                            ZpBVHGroupFilterVisible, -1.0f);
}

Vec3 ZpMesh::getEdgeCenter(int e) const
{
    // A bad index gives the zero vector, which cannot be told from an edge centred on the origin,
    // so check the index first where that matters.
    if (!inRange(e, edges.size()))
        return Vec3();
    const ZpMeshEdge& edge = edges[size_t(e)];
    return (vertices[size_t(edge.v1)].position + vertices[size_t(edge.v2)].position) * 0.5f;
}

// --- adjacency ----------------------------------------------------------------------------------------------------------

int ZpMesh::getEdgeOtherVertex(int v, int e) const
{
    if (!inRange(e, edges.size()))
        return -1;
    const ZpMeshEdge& edge = edges[size_t(e)];
    if (edge.v1 == v)
        return edge.v2;
    if (edge.v2 == v)
        return edge.v1;
    return -1;
}

bool ZpMesh::inEdge(int v, int e) const
{
    return inRange(e, edges.size()) && (edges[size_t(e)].v1 == v || edges[size_t(e)].v2 == v);
}

// Collects all edges on the pair, duplicates of the same edge included. Only the set of `a` is
// searched, so an unknown `b` simply gives an empty list. Sorting makes the result independent of
// the order of the set.
void ZpMesh::getEdges(int a, int b, std::vector<int>& list) const
{
    list.clear();
    if (!inRange(a, vertices.size()))
        return;
    for (int e : vertices[size_t(a)].edges) {
        const ZpMeshEdge& edge = edges[size_t(e)];
        if ((edge.v1 == a && edge.v2 == b) || (edge.v1 == b && edge.v2 == a))
            list.push_back(e);
    }
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

// For edges (3, 7) and (7, 9) the fourth test matches and gives 7. Two edges on the same pair
// share both ends, and the order of the tests then decides: (3, 7) and (7, 3) give 3.
int ZpMesh::getEdgesCommonVertex(int e1, int e2) const
{
    if (!inRange(e1, edges.size()) || !inRange(e2, edges.size()))
        return -1;
    const ZpMeshEdge& a = edges[size_t(e1)];
    const ZpMeshEdge& b = edges[size_t(e2)];
    if (a.v1 == b.v1)
        return a.v1;
    if (a.v2 == b.v2)
        return a.v2;
    if (a.v1 == b.v2)
        return a.v1;
    if (a.v2 == b.v1)
        return a.v2;
    return -1;
}

int ZpMesh::getEdgesCommonFace(int e1, int e2) const
{
    if (!inRange(e1, edges.size()) || !inRange(e2, edges.size()))
        return -1;
    // A face holding e1 lists it in e1's face set, so the lowest such face that also holds e2 is the first.
    int best = -1;
    for (int f : edges[size_t(e1)].faces)
        if ((best < 0 || f < best) && edgeInFace(e1, f) && edgeInFace(e2, f))
            best = f;
    return best;
}

// Gives the first corner of the face that lies on neither edge. In a quad 0, 1, 2, 3 with edges
// 0-1 and 1-2 that is 3; with the opposite edges 0-1 and 2-3 no corner is left and the result is
// -1. An invalid edge index rules out no corner.
int ZpMesh::getEdgesNotCommonVertex(int e1, int e2, int f) const
{
    if (!inRange(f, faces.size()))
        return -1;
    const ZpMeshFace& face = faces[size_t(f)];
    for (int k = 0; k < face.nv && k < 4; ++k) {
        const int c = face.corners()[k];
        if (!inEdge(c, e1) && !inEdge(c, e2))
            return c;
    }
    return -1;
}

// The order of the three vertices does not matter, since each is looked for among all the corners.
// Only the faces around `a` are visited, and the lowest matching index is kept because the set
// need not be in index order.
int ZpMesh::isTriangle(int a, int b, int c) const
{
    if (!inRange(a, vertices.size()))
        return -1;
    int best = -1;
    for (int f : vertices[size_t(a)].faces) {
        const ZpMeshFace& face = faces[size_t(f)];
        const int* k = face.corners();
        if (face.nv == 3 && (best < 0 || f < best) && std::find(k, k + 3, a) != k + 3 && std::find(k, k + 3, b) != k + 3
            && std::find(k, k + 3, c) != k + 3)
            best = f;
    }
    return best;
}

int ZpMesh::isFace(int a, int b, int c, int d) const
{
    if (!inRange(a, vertices.size()))
        return -1;
    int best = -1;
    for (int f : vertices[size_t(a)].faces) {
        const ZpMeshFace& face = faces[size_t(f)];
        const int* k = face.corners();
        if (face.nv == 4 && (best < 0 || f < best) && std::find(k, k + 4, b) != k + 4 && std::find(k, k + 4, c) != k + 4
            && std::find(k, k + 4, d) != k + 4)
            best = f;
    }
    return best;
}

int ZpMesh::facesPerVertex(int v) const
{
    if (!inRange(v, vertices.size()))
        return 0;
    int n = 0;
    for (int f : vertices[size_t(v)].faces)
        n += inFace(v, f) ? 1 : 0;
    return n;
}

void ZpMesh::getVertexEdgeStar(int v, std::vector<int>& list) const
{
    list.clear();
    if (inRange(v, vertices.size()))
        list.assign(vertices[size_t(v)].edges.begin(), vertices[size_t(v)].edges.end());
}

// Neighbours are gathered through the faces, not the edges. In the middle of four quads this gives
// eight vertices, the four diagonal corners included, while a neighbour joined only by an edge
// without faces is missing.
void ZpMesh::getVertexVertexStar(int v, std::vector<int>& list) const
{
    list.clear();
    if (!inRange(v, vertices.size()))
        return;
    for (int f : vertices[size_t(v)].faces) {
        const ZpMeshFace& face = faces[size_t(f)];
        for (int k = 0; k < face.nv && k < 4; ++k) {
            const int c = face.corners()[k];
            if (c != v && std::find(list.begin(), list.end(), c) == list.end())
                list.push_back(c);
        }
    }
}

// Finds the edges that run round the vertex: both ends in its star, neither end the vertex itself.
// In the middle of four quads each of the four edge neighbours contributes its two edges to the
// diagonal corners, eight in all.
void ZpMesh::getVertexEdgeRing(int v, std::vector<int>& list) const
{
    list.clear();
    if (!inRange(v, vertices.size()))
        return;
    std::vector<int> star;
    getVertexVertexStar(v, star);
    auto inStar = [&](int x) { return std::find(star.begin(), star.end(), x) != star.end(); };
    for (int e : vertices[size_t(v)].edges) {
        const int w = getEdgeOtherVertex(v, e);
        if (!inRange(w, vertices.size()))
            continue;
        for (int k : vertices[size_t(w)].edges) {
            const ZpMeshEdge& edge = edges[size_t(k)];
            if (edge.v1 != v && edge.v2 != v && inStar(edge.v1) && inStar(edge.v2)
                && std::find(list.begin(), list.end(), k) == list.end())
                list.push_back(k);
        }
    }
}

bool ZpMesh::isBorderEdge(int e) const
{
    // Decided from the face count and not from the stored border flag, so an edge with no face
    // counts as border.
    return inRange(e, edges.size()) && edges[size_t(e)].faces.size() < 2;
}

bool ZpMesh::isBorderVert(int v) const
{
    if (v < 0 || uint32_t(v) >= numVertices || size_t(v) >= vertices.size())
        return false;
    const ZpMeshVertex& vertex = vertices[size_t(v)];
    // A vertex without edges counts as border too.
    if (vertex.edges.empty())
        return true;
    for (int e : vertex.edges)
        if (inRange(e, edges.size()) && edges[size_t(e)].faces.size() <= 1)
            return true;
    return false;
}

// An index of -1 means that the corner has no texture coordinate. The fourth index is looked at
// for quads only.
bool ZpMesh::faceHasValidTexCoords(int f) const
{
    if (!inRange(f, faces.size()))
        return false;
    const ZpMeshFace& face = faces[size_t(f)];
    if (face.nv == 4)
        return face.uv1 != -1 && face.uv2 != -1 && face.uv3 != -1 && face.uv4 != -1;
    if (face.nv == 3)
        return face.uv1 != -1 && face.uv2 != -1 && face.uv3 != -1;
    return false;
}

int ZpMesh::getFirstMarkedVertex() const
{
    for (size_t i = 0; i < vertices.size(); ++i)
        if (vertices[i].mark)
            return int(i);
    return -1;
}

int ZpMesh::getFirstMarkedEdge() const
{
    for (size_t i = 0; i < edges.size(); ++i)
        if (edges[i].mark)
            return int(i);
    return -1;
}

int ZpMesh::getFirstMarkedFace() const
{
    for (size_t i = 0; i < faces.size(); ++i)
        if (faces[i].mark)
            return int(i);
    return -1;
}

// Chains edges by their stored border flag, so the flags must be current. A closed border comes
// back as one chain. An open one can come back in pieces: with edges 4, 2, 7 in a row the walk
// starts at 2, runs out to one side, say to 4, and 7 becomes a chain of its own. Earlier edge
// marks are lost, and the visited ones stay set afterwards.
void ZpMesh::getBorderEdgeLoops(std::vector<std::vector<int>>& loops)
{
    loops.clear();
    unmarkEdges();
    size_t next = 0;
    // Chains are walked edge by edge with no recursion, so a long imported border cannot exhaust the stack.
    for (;;) {
        // `next` never moves back: marks are only set during the walk, so an edge passed over once
        // stays unsuitable.
        while (next < edges.size() && (edges[next].mark || !edges[next].border))
            ++next;
        if (next >= edges.size())
            return;
        std::vector<int> chain;
        int c = int(next);
        while (c >= 0) {
            chain.push_back(c);
            // Marked before the next edge is looked for; otherwise the edge would find itself in
            // its own end's set and the walk would not end.
            edges[size_t(c)].mark = 1;
            int following = -1;
            for (int end : {edges[size_t(c)].v1, edges[size_t(c)].v2}) {
                if (!inRange(end, vertices.size()))
                    continue;
                for (int k : vertices[size_t(end)].edges)
                    if (inRange(k, edges.size()) && !edges[size_t(k)].mark && edges[size_t(k)].border) {
                        // Where several border edges meet at a vertex, the first unvisited one in
                        // its set is followed, and the others are left for later chains.
                        following = k;
                        break;
                    }
                if (following >= 0)
                    break;
            }
            c = following;
        }
        loops.push_back(std::move(chain));
    }
}
