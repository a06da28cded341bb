// ZpQuadLayout: the ground for a quad layout of the retopologize feature's triangle work mesh. From the work
// mesh, its cross field and its singular vertices it builds a graph G of sample points on the mesh edges and
// per-triangle records, analyses the one-ring of every singular vertex into separatrix directions and
// sectors, grows a weighted search graph H along the field from one singularity and traces the cheapest
// field-following paths from it to the other singularities. Everything runs on the calling thread.
#pragma once

#include "geometry/ZpVec.h"
#include "scene/ZpGlFunctions.h"

#include <Eigen/Core>
#include <QColor>
#include <QObject>

#include <array>
#include <vector>

class ZpInterface;

// One sample point of G: on a mesh edge, or the point of a singular vertex.
struct ZpGPoint
{
    int meshEdge = -1;
    int singularity = -1;
    int face0 = -1;
    int face1 = -1;
    // Slot of the edge in face0 / face1 and the point's place in that slot's list; -1 until the
    // local-direction step sets them (and always for singularity points).
    int edgeSlot0 = -1;
    int edgeSlot1 = -1;
    int listIndex0 = -1;
    int listIndex1 = -1;
    Vec3 position;
    Vec3 normal;
    Vec3 mapPosition;
    int isSingular = 0;
};

// The G points of one mesh edge, ordered from its first end vertex.
struct ZpGEdge
{
    std::vector<int> points;
    std::vector<Vec3> mapPositions;
};

struct ZpGTriangle
{
    // X1, X2, -X1, -X2.
    std::array<Vec3, 4> dirs;
    Vec3 centre;
    Vec3 normal;
    bool hasSingularVertex = false;
    int vertices[3] = {-1, -1, -1};
    int edges[3] = {-1, -1, -1};
    int adjacent[3] = {-1, -1, -1};
    float edgeAngle[3] = {0.f, 0.f, 0.f};
    Vec3 edgeDir[3];
    int matching[3][4] = {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}};
    int opposite[4] = {2, 3, 0, 1};
    std::vector<int> edgePoints[3];
    // Per point of edgePoints: the neighbour's four directions turned into this triangle's plane.
    std::vector<std::array<Vec3, 4>> edgePointDirs[3];
};

// The analysis of one singular vertex. Star slot i is bounded by ring[i] and ring[(i + 1) % n]; "map"
// values lie in the plane of the one-ring's conformal map (z = 0).
struct ZpGSingularity
{
    int vertex = -1;
    int index = -1;
    int gPoint = -1;
    Vec3 position;
    Vec3 normal;
    std::vector<int> star;
    std::vector<int> ring;
    std::vector<int> oppositeEdges;
    std::vector<Vec3> starFieldDirs;
    std::vector<int> starFieldDirIndex;
    std::vector<Vec3> starCentreDirs;
    std::vector<Vec3> starCentres;
    std::vector<Vec3> starNormals;
    std::vector<Vec3> separatrixDirs;
    std::vector<int> separatrixSlots;
    std::vector<Vec3> mapSeparatrixDirs;
    std::vector<std::vector<int>> sectorPoints;
    std::vector<std::vector<Vec3>> sectorDirs;
    std::vector<Vec3> mapRing;
    std::vector<Vec3> mapFieldDirs;
    std::vector<Vec3> mapCentreDirs;
    std::vector<Vec3> mapCentres;
    std::vector<int> sampleEdges;
    std::vector<double> sampleEdgeLengths;
    std::vector<double> sampleSteps;
    std::vector<Vec3> samplePoints;
    std::vector<Vec3> sampleFieldDirs;
    std::vector<Vec3> sampleRadialDirs;
    std::vector<Vec3> sampleMidpoints;
    float frame[16] = {};
};

// One entry of a node's edge list in H.
struct ZpHEdge
{
    int to = -1;
    float cost = 0.f;
    Vec3 dir;
};

struct ZpHPath
{
    int source = -1;
    int target = -1;
    std::vector<int> nodes;
    QColor color;
};

class ZpQuadLayout : public QObject, public ZpGlFunctions
{
    Q_OBJECT
public:
    explicit ZpQuadLayout(ZpInterface* iface);
    ~ZpQuadLayout() override;

    ZpInterface* iface = nullptr;
    float alpha = 5.0f;
    int divs = 3;
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    Eigen::MatrixXd X1;
    Eigen::MatrixXd X2;
    std::vector<int> singularVertices;
    std::vector<int> singularValences;
    double avgEdgeLength = 0.0;
    std::vector<ZpGPoint> gPoints;
    std::vector<ZpGEdge> gEdges;
    std::vector<ZpGTriangle> gTriangles;
    std::vector<ZpGSingularity> gSingularities;
    Eigen::VectorXi vertexValence;
    Eigen::VectorXi vertexSingularity;
    Eigen::MatrixXd vertexNormals;
    Eigen::MatrixXd faceNormals;
    Eigen::MatrixXd faceCentres;
    Eigen::MatrixXi edgeVertices;
    Eigen::MatrixXi faceEdges;
    Eigen::MatrixXi edgeFaces;
    Eigen::MatrixXi triangleAdjacency;
    Eigen::MatrixXi triangleAdjacencyEdge;
    std::vector<std::vector<int>> vertexTriangles;
    std::vector<std::vector<int>> vertexTriangleCorners;
    std::vector<std::vector<ZpHEdge>> H;
    std::vector<ZpHPath> paths;

    void clear() { clearData(); }
    // Empties the mesh, its tables and G; H, paths, alpha, divs and avgEdgeLength stay.
    void clearData();
    // Derives the mesh tables from V, F and the singular vertices. False (after a log line) when the
    // input is inconsistent: field rows that do not match the triangles, a vertex index out of range, an
    // edge of more than two triangles.
    bool initData();
    void genG();
    void genGPointsAndEdges();
    void genGTriangles();
    void genGSingularities();
    void genLocalDirs();

    // --- topology queries --------------------------------------------------------------------------------
    void buildEdgeStar(int vertex, std::vector<int>& out) const;
    int otherEdge(int edge, int triangle, int vertex) const;
    int otherTriangle(int edge, int triangle) const;
    bool isBorderEdge(int edge) const;
    int commonEdge(int triangleA, int triangleB) const;

    // --- singularities -------------------------------------------------------------------------------------
    void genGSingularity(int vertex);
    // The vertex's triangles counter-clockwise about its normal, starting at a border edge when it has one.
    void getSortedVTriStar(int vertex, std::vector<int>& out) const;
    // Flattens the closed fan of centre and vStar in place (centre to the origin, vStar[0] on +x at its
    // true distance). False after a log line, vStar untouched, when the fan cannot be mapped.
    bool conformalMap(Vec3& centre, std::vector<Vec3>& vStar);
    std::vector<Vec3> optimizeSeparatrices(int valence, const std::vector<Vec3>& ports,
                                           const std::vector<float>& weights);

    // --- separatrix tracing --------------------------------------------------------------------------------
    void genH(int traceSingIndex, int traceSepIndex, std::vector<std::vector<ZpHEdge>>& H,
              std::vector<ZpHPath>& paths);
    static void addEdge(std::vector<std::vector<ZpHEdge>>& H, int a, int b, float cost, const Vec3& dir);
    // Shortest paths from source to every reachable target, appended to paths in the order they are reached.
    static void dijkstra(const std::vector<std::vector<ZpHEdge>>& H, int source, std::vector<int> targets,
                         std::vector<ZpHPath>& paths);
    static int isPath(int a, int b, const std::vector<ZpHPath>& paths);
    static int closestVector(const Vec3& v, const std::vector<Vec3>& candidates, float& unused, float maxAngle);

    // --- debug drawing (needs a current GL context) --------------------------------------------------------
    void renderGPoints();
    void renderGraph(const std::vector<std::vector<ZpHEdge>>& H);
    void renderPaths(const std::vector<ZpHPath>& paths);
    void renderGTriDirs();
    void renderGTriBisPoints();
    void renderGSingularities();

private:
    void startTimer(int index, const char* text);
    void doneTimer(int index);
    // The slot of triangle t whose point list holds point p (the last such slot) and p's place; false
    // when no slot lists it.
    bool findEdgePoint(int t, int p, int& slot, int& place) const;
    Vec3 vertexPosition(int v) const { return Vec3(float(V(v, 0)), float(V(v, 1)), float(V(v, 2))); }
};
