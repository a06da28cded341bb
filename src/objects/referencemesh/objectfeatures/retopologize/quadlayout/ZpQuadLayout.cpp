// The quad layout graph G: mesh tables, sample points on the edges between regular vertices, per-triangle
// cross directions with their matchings to the neighbours, and the local directions of the edge points.
#include "objects/referencemesh/objectfeatures/retopologize/quadlayout/ZpQuadLayout.h"

#include "app/ZpInterface.h"
#include "framework/ZpLog.h"
#include "geometry/Adjacency.h"
#include "geometry/MeshMeasures.h"
#include "geometry/Normals.h"
#include "geometry/ZpGeometry.h"

#include <algorithm>

ZpQuadLayout::ZpQuadLayout(ZpInterface* interface) : QObject(nullptr), iface(interface)
{
    // The layout stays usable without a table; only its drawing needs one.
    ensureGl(iface);
    alpha = 5.0f;
    divs = 3;
}

ZpQuadLayout::~ZpQuadLayout()
{
    clearData();
}

// Timer indices nest: initData and genG run stage 0, and the generation steps called inside genG
// run as stage 1, so an inner step doesn't restart the outer clock. Without an interface the call
// does nothing.
void ZpQuadLayout::startTimer(int index, const char* text)
{
    if (iface)
        iface->startTimer(index, QString::fromLatin1(text));
}

void ZpQuadLayout::doneTimer(int index)
{
    if (iface)
        iface->logDoneTimer(index);
}

// The tables are resized to zero rows but keep their column counts, so an emptied layout still
// passes the column checks at the start of initData.
void ZpQuadLayout::clearData()
{
    V.resize(0, 3);
    F.resize(0, 3);
    X1.resize(0, 3);
    X2.resize(0, 3);
    singularVertices.clear();
    singularValences.clear();
    edgeVertices.resize(0, 2);
    faceEdges.resize(0, 3);
    edgeFaces.resize(0, 2);
    triangleAdjacency.resize(0, 3);
    triangleAdjacencyEdge.resize(0, 3);
    vertexTriangles.clear();
    vertexTriangleCorners.clear();
    faceCentres.resize(0, 3);
    vertexNormals.resize(0, 3);
    faceNormals.resize(0, 3);
    vertexValence.resize(0);
    vertexSingularity.resize(0);
    gPoints.clear();
    gEdges.clear();
    gTriangles.clear();
    gSingularities.clear();
}

bool ZpQuadLayout::initData()
{
    startTimer(0, "Init quad layout data");
    // Each early exit goes through this lambda, so timer 0 is closed on failure as well as on
    // success. A refusal after the checks leaves the normals already overwritten.
    const auto refuse = [this](const char* why) {
        zpLog(iface) << "Warning:" << why;
        doneTimer(0);
        return false;
    };
    // A default-constructed matrix has no columns and is refused here; one with three columns and
    // no rows passes.
    if (V.cols() != 3 || F.cols() != 3)
        return refuse("Work mesh without vertices or triangles");
    if (X1.rows() != F.rows() || X2.rows() != F.rows() || X1.cols() != 3 || X2.cols() != 3)
        return refuse("Cross field does not match the work mesh");
    // The size test must come first, because Eigen's minCoeff and maxCoeff may not be called on an
    // empty matrix.
    if (F.size() > 0 && (F.minCoeff() < 0 || F.maxCoeff() >= V.rows()))
        return refuse("Triangle vertex out of range");
    if (singularValences.size() != singularVertices.size())
        return refuse("Singular vertices and valences differ in number");
    // These indices are written through below, into vectors with one entry per vertex, so a bad
    // one has to be caught before that.
    for (int v : singularVertices)
        if (v < 0 || v >= V.rows())
            return refuse("Singular vertex out of range");

    zp::perFaceNormals(V, F, faceNormals);
    zp::perVertexNormals(V, F, vertexNormals);
    // Later steps pair column j of faceEdges with column j of triangleAdjacency and with the side
    // from corner j to corner j + 1, so the tables must agree on that numbering.
    if (!zp::edgeTopology(V, F, edgeVertices, faceEdges, edgeFaces))
        return refuse("Edge topology of the work mesh failed");
    zp::vertexTriangleAdjacency(V.rows(), F, vertexTriangles, vertexTriangleCorners);
    zp::triangleTriangleAdjacency(F, triangleAdjacency, triangleAdjacencyEdge);
    zp::barycenters(V, F, faceCentres);
    avgEdgeLength = zp::averageEdgeLength(V, F);

    // Valence 0 stands for a regular vertex and -1 for no singularity. With singular vertices {7,
    // 12} and valences {3, 5}, vertex 12 gets valence 5 and singularity index 1. If a vertex is
    // listed twice, the later entry wins.
    vertexValence.setZero(V.rows());
    vertexSingularity.setConstant(V.rows(), -1);
    for (size_t i = 0; i < singularVertices.size(); ++i) {
        vertexValence(singularVertices[i]) = singularValences[i];
        vertexSingularity(singularVertices[i]) = int(i);
    }
    doneTimer(0);
    return true;
}

// Needs the tables of a successful initData. The points come first because that step empties
// gPoints, and the local directions come last because they read the edges' point lists and write
// into both triangles and points.
void ZpQuadLayout::genG()
{
    startTimer(0, "Init G");
    genGPointsAndEdges();
    genGTriangles();
    genGSingularities();
    genLocalDirs();
    doneTimer(0);
}

void ZpQuadLayout::genGPointsAndEdges()
{
    startTimer(1, "Generate G points and edges");
    gPoints.clear();
    gEdges.clear();
    const int edgeCount = int(edgeVertices.rows());
    // One entry per mesh edge, including those that get no points, so a mesh edge index is also an
    // index into gEdges.
    gEdges.resize(size_t(edgeCount));
    // A negative divs cast to size_t would ask for an enormous reserve. The extra room is one
    // point per singular vertex.
    if (divs > 0)
        gPoints.reserve(size_t(edgeCount) * size_t(divs) + singularVertices.size());
    for (int e = 0; e < edgeCount; ++e) {
        const int a = edgeVertices(e, 0);
        const int b = edgeVertices(e, 1);
        ZpGEdge& gEdge = gEdges[size_t(e)];
        // An edge touching a singular vertex keeps an empty point list, which genLocalDirs takes
        // as a reason to skip it.
        if (vertexValence(a) != 0 || vertexValence(b) != 0)
            continue;
        const Vec3 p0 = vertexPosition(a);
        const Vec3 p1 = vertexPosition(b);
        const Vec3 na(float(vertexNormals(a, 0)), float(vertexNormals(a, 1)), float(vertexNormals(a, 2)));
        const Vec3 nb(float(vertexNormals(b, 0)), float(vertexNormals(b, 1)), float(vertexNormals(b, 2)));
        const Vec3 n = normalize((na + nb) * 0.5f);
        // Dividing by divs + 1 keeps the samples off both end vertices: with divs = 3, an edge of
        // length 10 gets points at 2.5, 5 and 7.5 from its first vertex.
        const Vec3 step = (p1 - p0) / float(divs + 1);
        for (int j = 0; j < divs; ++j) {
            ZpGPoint g;
            g.meshEdge = e;
            g.face0 = edgeFaces(e, 0);
            g.face1 = edgeFaces(e, 1);
            g.position = p0 + step * float(j + 1);
            g.normal = n;
            // The current size is the index the point receives on the next line, so the two pushes
            // must stay in this order.
            gEdge.points.push_back(int(gPoints.size()));
            gPoints.push_back(g);
        }
    }
    zpLog(iface) << "Generated" << int(gPoints.size()) << "G points and" << int(gEdges.size()) << edgeCount
                 << "edges";
    doneTimer(1);
}

void ZpQuadLayout::genGTriangles()
{
    startTimer(1, "Generate G triangles");
    gTriangles.clear();
    zpLog(iface) << "Gen G cross field...";
    const int faceCount = int(F.rows());
    gTriangles.resize(size_t(faceCount));
    for (int f = 0; f < faceCount; ++f) {
        ZpGTriangle& t = gTriangles[size_t(f)];
        const Vec3 x1(float(X1(f, 0)), float(X1(f, 1)), float(X1(f, 2)));
        const Vec3 x2(float(X2(f, 0)), float(X2(f, 1)), float(X2(f, 2)));
        // Reverse directions lie two places apart, which is what the opposite table {2, 3, 0, 1}
        // relies on.
        t.dirs = {x1, x2, -x1, -x2};
        t.centre = Vec3(float(faceCentres(f, 0)), float(faceCentres(f, 1)), float(faceCentres(f, 2)));
        t.normal = Vec3(float(faceNormals(f, 0)), float(faceNormals(f, 1)), float(faceNormals(f, 2)));
        for (int c = 0; c < 3; ++c) {
            t.vertices[c] = F(f, c);
            t.edges[c] = faceEdges(f, c);
            t.adjacent[c] = triangleAdjacency(f, c);
            if (vertexValence(F(f, c)) != 0)
                t.hasSingularVertex = true;
        }
    }
    zpLog(iface) << "Calc matchings...";
    // A second pass is needed because matching reads the neighbour's directions, and the neighbour
    // may have a higher index than f.
    for (int f = 0; f < faceCount; ++f) {
        ZpGTriangle& t = gTriangles[size_t(f)];
        for (int j = 0; j < 3; ++j) {
            const int m = t.adjacent[j];
            // A border side keeps its defaults: angle 0 and the identity matching.
            if (m < 0)
                continue;
            t.edgeDir[j] = normalize(vertexPosition(F(f, (j + 1) % 3)) - vertexPosition(F(f, j)));
            const Vec3 nm(float(faceNormals(m, 0)), float(faceNormals(m, 1)), float(faceNormals(m, 2)));
            t.edgeAngle[j] = getAngle(t.normal, nm, t.edgeDir[j]);
            const ZpGTriangle& other = gTriangles[size_t(m)];
            // For each direction k, the neighbour's direction with the largest dot product is
            // taken. Dot products of 0.1, 0.97, -0.1 and -0.97 give matching[j][k] = 1. The start
            // value lies below any dot product of unit vectors, and a tie keeps the lower index.
            for (int k = 0; k < 4; ++k) {
                float best = -10.f;
                int choice = k;
                for (int l = 0; l < 4; ++l) {
                    const Vec3 turned = normalize(radRotate(other.dirs[size_t(l)], t.edgeDir[j], -t.edgeAngle[j]));
                    const float d = dot(turned, t.dirs[size_t(k)]);
                    if (d > best) {
                        best = d;
                        choice = l;
                    }
                }
                t.matching[j][k] = choice;
            }
        }
    }
    zpLog(iface) << "Generated" << faceCount << "triangles";
    doneTimer(1);
}

// Visits an interior edge once from each of its triangles, so both sides list its points. The
// lists are appended to, so they must be empty beforehand, as genGTriangles leaves them.
void ZpQuadLayout::genLocalDirs()
{
    startTimer(1, "Generate local dirs");
    for (size_t b = 0; b < gTriangles.size(); ++b) {
        ZpGTriangle& t = gTriangles[b];
        for (int i = 0; i < 3; ++i) {
            const int e = t.edges[i];
            const int d = t.adjacent[i];
            // Points on a border edge are therefore in no triangle's list, and their slots and
            // list indices stay -1.
            if (e < 0 || d < 0 || gEdges[size_t(e)].points.empty())
                continue;
            const ZpGTriangle& other = gTriangles[size_t(d)];
            const std::vector<int>& points = gEdges[size_t(e)].points;
            for (size_t p = 0; p < points.size(); ++p) {
                std::array<Vec3, 4> turned;
                for (int l = 0; l < 4; ++l)
                    turned[size_t(l)] = normalize(radRotate(other.dirs[size_t(l)], t.edgeDir[i], t.edgeAngle[i]));
                // Pushed together with the point index below, so edgePointDirs[i] and
                // edgePoints[i] stay parallel.
                t.edgePointDirs[i].push_back(turned);
                const int g = points[p];
                t.edgePoints[i].push_back(g);
                ZpGPoint& point = gPoints[size_t(g)];
                // If an edge has face0 = 4 and face1 = 9, the pass over triangle 4 fills edgeSlot0
                // and listIndex0, and the pass over triangle 9 fills the other pair. Since the
                // list began empty, p is also the point's place in it.
                if (int(b) == point.face0) {
                    point.edgeSlot0 = i;
                    point.listIndex0 = int(p);
                } else if (int(b) == point.face1) {
                    point.edgeSlot1 = i;
                    point.listIndex1 = int(p);
                }
            }
        }
    }
    doneTimer(1);
}

// --- topology queries ----------------------------------------------------------------------------------------

void ZpQuadLayout::buildEdgeStar(int vertex, std::vector<int>& out) const
{
    out.clear();
    if (vertex < 0 || size_t(vertex) >= vertexTriangles.size())
        return;
    for (int t : vertexTriangles[size_t(vertex)])
        for (int c = 0; c < 3; ++c) {
            const int e = faceEdges(t, c);
            if (edgeVertices(e, 0) != vertex && edgeVertices(e, 1) != vertex)
                continue;
            // An interior edge turns up in two triangles: six triangles closed round a vertex give
            // twelve hits but six edges.
            if (std::find(out.begin(), out.end(), e) == out.end())
                out.push_back(e);
        }
}

// In a triangle with sides 5 (a-b), 8 (b-c) and 9 (c-a), edge 5 and vertex b give 8. Alternating
// this with otherTriangle steps round a vertex. A vertex outside the triangle gives -1.
int ZpQuadLayout::otherEdge(int edge, int triangle, int vertex) const
{
    for (int c = 0; c < 3; ++c) {
        const int e = faceEdges(triangle, c);
        if (e != edge && (edgeVertices(e, 0) == vertex || edgeVertices(e, 1) == vertex))
            return e;
    }
    return -1;
}

// The result -1 has two meanings: the edge is a border, or the triangle doesn't lie on it.
int ZpQuadLayout::otherTriangle(int edge, int triangle) const
{
    if (edgeFaces(edge, 0) == triangle)
        return edgeFaces(edge, 1);
    if (edgeFaces(edge, 1) == triangle)
        return edgeFaces(edge, 0);
    return -1;
}

bool ZpQuadLayout::isBorderEdge(int edge) const
{
    return edgeFaces(edge, 0) == -1 || edgeFaces(edge, 1) == -1;
}

// If the triangles share more than one edge, the first in triangleA's order is returned.
int ZpQuadLayout::commonEdge(int triangleA, int triangleB) const
{
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            if (faceEdges(triangleA, a) == faceEdges(triangleB, b))
                return faceEdges(triangleA, a);
    return -1;
}

// On success, place indexes both edgePoints[slot] and edgePointDirs[slot]; on failure both outputs
// are -1. Needs the lists filled by genLocalDirs.
bool ZpQuadLayout::findEdgePoint(int t, int p, int& slot, int& place) const
{
    slot = -1;
    place = -1;
    const ZpGTriangle& tri = gTriangles[size_t(t)];
    for (int u = 0; u < 3; ++u) {
        const std::vector<int>& list = tri.edgePoints[u];
        const auto it = std::find(list.begin(), list.end(), p);
        if (it != list.end()) {
            slot = u;
            place = int(it - list.begin());
        }
    }
    return slot >= 0;
}
