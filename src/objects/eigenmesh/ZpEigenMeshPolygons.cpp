// Matrix mesh: polygon operations that change the faces in place (triangulation, quadrangulation, face
// splits, the cut along a plane) and the compaction of unused vertices.
#include "objects/eigenmesh/ZpEigenMesh.h"

#include "framework/ZpLog.h"
#include "geometry/ZpGeometry.h"
#include "geometry/ZpPolygon.h"

#include <QDebug>

#include <algorithm>
#include <array>
#include <unordered_map>

// Rebuilds the polygons held in F, where row f lists the vertex indices of face f and
// faceNumVertices[f] tells how many of them count. When a face is broken up, one piece takes over
// its row and the others are appended, so the numbers of existing faces stay valid. New vertices
// are appended in the same way; only deleteUnusedVertices renumbers them, and it rewrites F to
// match. splitByPlane collects its crossings first, then cuts each face through the vector form of
// splitFace, which needs the two cuts in corner order.
void ZpEigenMesh::triangulate()
{
    zpLog(interface) << "Triangulate...";
    deleteRenderer();
    valid = false;
    numFacesPerVertex.clear();

    const uint32_t previous = numFaces;
    uint32_t triangulated = 0;
    // Further triangles wait here until the loop ends, so F is resized once and not while its rows
    // are being read. If a hexagon comes back as four triangles, one overwrites its row and three
    // land in this list.
    std::vector<std::array<int, 3>> added;
    std::vector<Vec3> points;
    std::vector<unsigned> indices;
    std::vector<ZpTriangle> triangles;
    const auto validVertex = [this](uint32_t v) { return v < numVertices; };
    for (uint32_t f = 0; f < previous; ++f) {
        const unsigned n = cornerCount(f);
        if (n <= 3)
            continue;
        points.clear();
        indices.clear();
        triangles.clear();
        for (unsigned k = 0; k < n; ++k) {
            const int v = F(f, k);
            // An index without a vertex still adds a placeholder point, which keeps points and
            // indices the same length and in step.
            indices.push_back((unsigned)v);
            points.push_back(v >= 0 && (uint32_t)v < numVertices && v < V.rows() ? getVertexPosition(v) : Vec3());
        }
        triangulatePolygon(points, indices, triangles);
        if (!triangles.empty()) {
            // Entries third to first keep the polygon's winding.
            const ZpTriangle& first = triangles[0];
            for (int k = 0; k < 3; ++k)
                if (validVertex(first.v[2 - k]))
                    F(f, k) = (int)first.v[2 - k];
            faceNumVertices[f] = 3;
            for (size_t t = 1; t < triangles.size(); ++t)
                added.push_back({(int)triangles[t].v[2], (int)triangles[t].v[1], (int)triangles[t].v[0]});
        }
        ++triangulated;
    }
    zpLog(interface) << "Found" << triangulated << "out of" << previous << "faces to triangulate, leading to"
                     << added.size() << "new triangles.";
    // The width can drop to three columns only now, after the loop has read every corner of the
    // wider faces.
    setNumFaces(previous + (uint32_t)added.size(), 3, true);
    for (size_t t = 0; t < added.size(); ++t) {
        const uint32_t f = previous + (uint32_t)t;
        faceNumVertices[f] = 3;
        for (int k = 0; k < 3; ++k)
            if (added[t][k] >= 0 && validVertex((uint32_t)added[t][k]))
                F(f, k) = added[t][k];
    }
    zpLog(interface) << "Done";
}

void ZpEigenMesh::quadrangulate()
{
    zpLog(interface) << "Quadrangulate...";
    deleteRenderer();
    valid = false;
    int pass = 0;
    std::vector<uint32_t> listed;
    std::vector<unsigned> starts;
    std::vector<int> corners;
    // Each pass cuts one quad off every face with five or more corners and leaves that face two
    // corners fewer, so the loop ends. Seven corners become a quad and a pentagon, then the
    // pentagon becomes a quad and a triangle; an even count ends in quads alone.
    while (true) {
        // The cuts of the previous pass added faces at their end corners, so the counts are taken
        // afresh. The last pass changes nothing after this call, which leaves the counts matching
        // the finished mesh.
        calcNumFacesPerVertices();
        listed.clear();
        for (uint32_t f = 0; f < numFaces; ++f) {
            const unsigned n = cornerCount(f);
            if (n >= 5)
                listed.push_back(f);
            else if (faceNumVertices[f] == 0)
                zpLog(interface) << "Warning:" << "Face" << f << "has 0 vertices!";
        }
        zpLog(interface) << "Quadrangulate step" << pass << ": found" << listed.size() << "faces to quadrangulate out of"
                         << numFaces;
        if (listed.empty())
            break;
        // Start where the quad does not close a regular vertex (one with four faces), so that cuts go
        // through irregular vertices and leave the regular ones regular.
        starts.clear();
        for (uint32_t f : listed) {
            const unsigned n = cornerCount(f);
            // A face whose corners are all regular keeps start 0.
            unsigned s = 0;
            for (unsigned k = 0; k < n; ++k) {
                const int v = F(f, k);
                const bool regular = v >= 0 && (size_t)v < numFacesPerVertex.size() && numFacesPerVertex[v] == 4;
                if (!regular) {
                    s = k;
                    break;
                }
            }
            starts.push_back(s);
        }
        zpLog(interface) << "Process" << listed.size() << "faces...";
        const uint32_t previous = numFaces;
        setNumFaces(previous + (uint32_t)listed.size(), numVerticesPerFace, true);
        const auto write = [this](uint32_t f, unsigned k, int v) {
            if (v >= 0 && (uint32_t)v < numVertices)
                F(f, k) = v;
        };
        for (size_t i = 0; i < listed.size(); ++i) {
            const uint32_t f = listed[i];
            const unsigned n = cornerCount(f);
            const unsigned s = starts[i];
            // The corners are copied because row f is overwritten below while its old order is
            // still needed.
            getFaceVertices(f, corners);
            const uint32_t quad = previous + (uint32_t)i;
            for (unsigned k = 0; k < 4; ++k)
                write(quad, k, corners[(s + k) % n]);
            faceNumVertices[quad] = 4;
            // The rest of the face runs from the quad's last corner round to its first, so both
            // share that edge. With n = 7 and s = 2 the quad takes corners 2, 3, 4, 5 and the face
            // keeps 5, 6, 0, 1, 2.
            for (unsigned k = 0; k < n - 2; ++k)
                write(f, k, corners[(s + 3 + k) % n]);
            faceNumVertices[f] = n - 2;
        }
        ++pass;
    }
    zpLog(interface) << "Done";
}

// Fans the face around a new vertex at p, giving one triangle per edge. A quad c0 c1 c2 c3 keeps
// (c0, c1, v) in its own row and appends (c1, c2, v), (c2, c3, v) and (c3, c0, v), all in the old
// winding. A face without corners is left alone and adds no vertex.
void ZpEigenMesh::splitFace(unsigned f, Vec3 p)
{
    const unsigned n = cornerCount(f);
    if (n == 0)
        return;
    std::vector<int> corners;
    getFaceVertices(f, corners);
    const unsigned v = numVertices;
    setNumVertices(numVertices + 1, true);
    setVertex(v, p);
    // The normals are copied from the face, not recomputed, which is exact when p lies in the
    // plane of a flat face.
    N.row(v) = FN.row(f);
    F(f, 0) = corners[0];
    F(f, 1) = corners[1 % n];
    F(f, 2) = (int)v;
    faceNumVertices[f] = 3;
    const uint32_t previous = numFaces;
    // The width stays: the other faces keep their corners.
    setNumFaces(previous + n - 1, numVerticesPerFace, true);
    for (unsigned i = 1; i < n; ++i) {
        const uint32_t g = previous + i - 1;
        F(g, 0) = corners[i];
        F(g, 1) = corners[(i + 1) % n];
        F(g, 2) = (int)v;
        faceNumVertices[g] = 3;
        FN.row(g) = FN.row(f);
    }
}

// Cuts a polygon along the line from vi to vj, where vi lies on the edge that starts at corner i
// and vj on the one that starts at corner j. Pass i below j: vi is placed at the lower corner
// whichever argument named it. For a quad with i = 0 and j = 2, a becomes vi, p1, p2, vj and b
// becomes vj, p3, p0, vi.
bool ZpEigenMesh::splitFace(const std::vector<int>& poly, std::vector<int>& a, std::vector<int>& b, unsigned i,
                            unsigned j, int vi, int vj)
{
    const size_t n = poly.size();
    if (n == 0 || n < i || n < j) {
        zpLog(interface) << "Error:" << "Case 2" << n << i << j;
        return false;
    }
    const size_t lo = std::min(i, j) % n, hi = std::max(i, j) % n;
    a.clear();
    b.clear();
    // Each run goes from the corner after its start to its end corner inclusive.
    const auto run = [&](size_t from, size_t to, std::vector<int>& out) {
        size_t k = (from + 1) % n;
        // The end test follows the push, so equal start and end give the full circle, not an empty
        // run.
        while (true) {
            out.push_back(poly[k]);
            if (k == to)
                break;
            k = (k + 1) % n;
        }
    };
    a.push_back(vi);
    run(lo, hi, a);
    a.push_back(vj);
    b.push_back(vj);
    run(hi, lo, b);
    b.push_back(vi);
    return true;
}

// Lists the corner numbers of both halves when a polygon of n corners is cut from corner a to
// corner b; both end corners appear in each half. With n = 6, a = 1 and b = 4, x is 1, 2, 3, 4 and
// y is 4, 5, 0, 1.
void ZpEigenMesh::makeFaceSplitIndices(int a, int b, int n, std::vector<int>& x, std::vector<int>& y)
{
    x.clear();
    y.clear();
    if (n <= 0)
        return;
    // The double modulo brings negative corners into range: -1 with n = 6 becomes 5.
    const int from = ((a % n) + n) % n, to = ((b % n) + n) % n;
    const auto run = [n](int start, int end, std::vector<int>& out) {
        for (int k = start;; k = (k + 1) % n) {
            out.push_back(k);
            if (k == end)
                break;
        }
    };
    run(from, to, x);
    run(to, from, y);
}

bool splitFace(const std::vector<unsigned>& poly, std::vector<unsigned>& a, std::vector<unsigned>& b, unsigned i,
               unsigned j)
{
    const size_t n = poly.size();
    if (n < i || n < j)
        return false;
    a.clear();
    b.clear();
    // An empty polygon gets this far only with i and j both 0, so this return also keeps the
    // modulo below from dividing by zero.
    if (i == j)
        return true;
    for (size_t k = i % n; k != j % n; k = (k + 1) % n)
        a.push_back(poly[k]);
    return true;
}

void ZpEigenMesh::splitByPlane(const Vec3& point, const Vec3& normal)
{
    if (numVertices == 0)
        return;
    edges.clear();

    std::vector<ZpEdgeCut> cuts;
    std::vector<std::pair<uint32_t, uint32_t>> faceCuts; // (first record, record count) per split face
    const auto position = [this](int v) {
        return v >= 0 && (uint32_t)v < numVertices && v < V.rows() ? getVertexPosition(v) : Vec3();
    };
    for (uint32_t f = 0; f < numFaces; ++f) {
        const unsigned n = cornerCount(f);
        // Records of one face lie next to each other and in rising corner order, which the pairs
        // in faceCuts and the later call of splitFace rely on.
        const size_t first = cuts.size();
        for (unsigned j = 0; j < n; ++j) {
            const int a = F(f, j), b = F(f, (j + 1) % n);
            float t;
            Vec3 hit;
            // A crossing at the edge's start is the previous edge's end: it is counted there.
            if (intersectSegmentPlane(position(a), position(b), point, normal, t, hit) && t > 1e-10f) {
                ZpEdgeCut cut;
                cut.face = f;
                cut.vertex0 = (uint32_t)a;
                cut.vertex1 = (uint32_t)b;
                cut.point = hit;
                cut.corner = j;
                cuts.push_back(cut);
            }
        }
        if (cuts.size() > first)
            faceCuts.emplace_back((uint32_t)first, (uint32_t)(cuts.size() - first));
    }
    zpLog(interface) << "Got" << faceCuts.size() << "split faces";

    // Existing vertices turn black here and the new ones on the cut are painted red below.
    if (hasVertexColors)
        VC.setZero();

    // One new vertex per crossed edge, shared by the faces on both sides of it.
    std::unordered_map<uint64_t, int> vertexOfEdge;
    vertexOfEdge.reserve(cuts.size());
    std::vector<Vec3> points;
    for (ZpEdgeCut& cut : cuts) {
        // The smaller index goes into the high half, so direction does not matter: 7 to 3 in one
        // face and 3 to 7 in its neighbour give the same key and the same new vertex.
        const uint64_t key = ((uint64_t)std::min(cut.vertex0, cut.vertex1) << 32) | std::max(cut.vertex0, cut.vertex1);
        auto found = vertexOfEdge.find(key);
        if (found != vertexOfEdge.end()) {
            cut.newVertex = found->second;
            continue;
        }
        // This number holds only while numVertices stays unchanged, so the vertices are added
        // after the loop.
        cut.newVertex = (int)(numVertices + points.size());
        vertexOfEdge.emplace(key, cut.newVertex);
        points.push_back(cut.point);
    }
    const uint32_t firstNew = numVertices;
    setNumVertices(numVertices + (uint32_t)points.size(), true);
    for (size_t k = 0; k < points.size(); ++k) {
        setVertex(firstNew + (uint32_t)k, points[k]);
        if (hasVertexColors)
            setVertexColor(firstNew + (uint32_t)k, 255, 0, 0);
    }

    std::vector<int> corners, a, b;
    std::vector<std::vector<int>> pieces;
    std::vector<std::pair<uint32_t, std::vector<int>>> kept;
    size_t widest = numVerticesPerFace;
    for (const auto& fc : faceCuts) {
        // Only a face crossed exactly twice has one clear cut line; others, such as a concave face
        // crossed four times, stay whole.
        if (fc.second != 2)
            continue;
        const ZpEdgeCut& r0 = cuts[fc.first];
        const ZpEdgeCut& r1 = cuts[fc.first + 1];
        getFaceVertices(r0.face, corners);
        if (!splitFace(corners, a, b, r0.corner, r1.corner, r0.newVertex, r1.newVertex)) {
            zpLog(interface) << "Couldn't split face";
            continue;
        }
        // Cutting two neighbouring edges of a quad gives pieces of three and five corners, so the
        // matrix may have to grow from four columns to five.
        widest = std::max({widest, a.size(), b.size()});
        // The pieces are held back until the matrix is wide enough for the largest of them.
        kept.emplace_back(r0.face, a);
        pieces.push_back(b);
    }
    // A piece can have one corner more than its face: the matrix widens rather than losing corners.
    if (widest > numVerticesPerFace)
        setNumFaces(numFaces, (unsigned)widest, true);
    for (const auto& piece : kept)
        setFaceVertices(piece.first, piece.second);
    const uint32_t previous = numFaces;
    setNumFaces(previous + (uint32_t)pieces.size(), numVerticesPerFace, true);
    for (size_t k = 0; k < pieces.size(); ++k) {
        const uint32_t f = previous + (uint32_t)k;
        faceNumVertices[f] = (uint32_t)pieces[k].size();
        for (size_t c = 0; c < pieces[k].size(); ++c)
            setFaceVertex(f, (unsigned)c, pieces[k][c]);
    }
    buildNormals();
}

unsigned ZpEigenMesh::deleteUnusedVertices()
{
    std::vector<uint32_t> uses(numVertices, 0);
    for (uint32_t f = 0; f < numFaces; ++f) {
        const unsigned n = cornerCount(f);
        for (unsigned k = 0; k < n; ++k) {
            const int v = F(f, k);
            if (v >= 0 && (uint32_t)v < numVertices)
                ++uses[v];
        }
    }
    // Numbers the used vertices in their old order and marks the rest -1. If 1 and 3 of five
    // vertices are unused, the list reads 0, -1, 1, -1, 2.
    std::vector<int> newIndex(numVertices, -1);
    uint32_t kept = 0;
    for (uint32_t v = 0; v < numVertices; ++v)
        if (uses[v] != 0)
            newIndex[v] = (int)kept++;
    // The kept rows pass through single precision, so doubles come back rounded to float.
    Eigen::MatrixXf positions(kept, 3), normals(kept, 3);
    for (uint32_t v = 0; v < numVertices; ++v) {
        if (newIndex[v] < 0)
            continue;
        positions.row(newIndex[v]) = V.row(v).cast<float>();
        normals.row(newIndex[v]) = (v < N.rows() ? Eigen::RowVector3d(N.row(v)) : Eigen::RowVector3d::Zero()).cast<float>();
    }
    const uint32_t removed = numVertices - kept;
    VC.resize(0, 0);
    hasVertexColors = false;
    // The resize need not keep any rows: V and N have been read already and are replaced just
    // below.
    setNumVertices(kept, false);
    V = positions.cast<double>();
    N = normals.cast<double>();
    for (uint32_t f = 0; f < numFaces; ++f) {
        const unsigned n = cornerCount(f);
        for (unsigned k = 0; k < n; ++k) {
            const int v = F(f, k);
            // The bound is the old vertex count, since F still holds old indices while numVertices
            // is already the new count. A corner within it was counted above, so it never maps to
            // -1.
            if (v >= 0 && (size_t)v < newIndex.size())
                F(f, k) = newIndex[v];
        }
    }
    buildNormals();
    return removed;
}
