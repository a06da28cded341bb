// ZpEigenMesh: the polygon mesh of the automatic features, held as dense matrices (positions, normals,
// colours, texture coordinates, and faces as rows of a matrix as wide as the widest face with a corner count
// per face). The features fill it, preview it in the viewport, reshape it (triangulate, quadrangulate, cut,
// subdivide) and export it as OBJ, PLY, OFF, STL or FBX. The geometry kernels it calls live in src/common.
#pragma once

#include "geometry/ZpVec.h"
#include "kernel/ZpColumnMatrices.h"
#include "scene/ZpGlFunctions.h"

#include <Eigen/Core>
#include <QColor>
#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

class ZpConnection;
class ZpInterface;
class ZpMeshRenderer;
class ZpPreferences;
class ZpScene;

// The normals-type argument of render; the drawing does not depend on it.
enum ZpEigenMeshRenderNormalsType
{
    ZpEigenMeshRenderNoNormals = 0,
    ZpEigenMeshRenderVertexNormals = 1,
    ZpEigenMeshRenderFaceNormals = 2,
};

// Statistics of the triangles made by the first three corners of every face.
struct ZpMeshStats
{
    float totalArea = 0.f;
    float minArea = 0.f;
    float maxArea = 0.f;
    float meanArea = 0.f;
    float minPerimeter = 0.f;
    float maxPerimeter = 0.f;
    float meanPerimeter = 0.f;
    float minEdgeLength = 0.f;
    float maxEdgeLength = 0.f;
    float meanEdgeLength = 0.f;
    Vec3 centroid;
    Vec3 extent;
    Vec3 bboxMin;
    Vec3 bboxMax;
    Vec3 bboxCenter;
    Vec3 bboxSize;
};

// An edge record: the first two integers are its vertices.
struct ZpEigenMeshEdge
{
    int32_t v[7] = {0, 0, 0, 0, 0, 0, 0};
};

// One face edge crossed by the plane of splitByPlane.
struct ZpEdgeCut
{
    uint32_t face = 0;
    uint32_t vertex0 = 0;
    uint32_t vertex1 = 0;
    Vec3 point;
    int newVertex = -1;
    uint32_t corner = 0;
};

using ZpEigenMatrixXuc = Eigen::Matrix<unsigned char, Eigen::Dynamic, Eigen::Dynamic>;

class ZpEigenMesh : public QObject, public ZpGlFunctions
{
public:
    ZpEigenMesh(ZpConnection* connection, QObject* parent);
    ~ZpEigenMesh() override;

    ZpConnection* connection = nullptr;
    ZpScene* scene = nullptr;
    ZpInterface* interface = nullptr;
    ZpPreferences* preferences = nullptr;
    uint32_t numVertices = 0;
    uint32_t numFaces = 0;
    uint32_t numVerticesPerFace = 3;
    QString fileName;
    // Complete and drawable; the owner sets it after filling the mesh and building its normals.
    bool valid = false;
    bool hasVertexColors = false;
    bool hasTextureCoords = false;
    ZpMeshRenderer* renderer = nullptr;
    Eigen::MatrixXd V;
    Eigen::MatrixXd N;
    Eigen::MatrixXd FN;
    Eigen::MatrixXd TC;
    ZpEigenMatrixXuc VC;
    Eigen::MatrixXi F;
    Eigen::MatrixXi FTC;
    std::vector<uint32_t> faceNumVertices;
    std::vector<int> numFacesPerVertex;
    std::vector<ZpEigenMeshEdge> edges;
    bool renderDataBuilt = false;

    // --- data and sizing (new rows of a keeping resize are zero, new face corners -1) -----------------------
    void clear();
    void setNumVertices(unsigned n, bool keep);
    void updateNumVertices();
    void setNumFaces(unsigned count, unsigned width, bool keep);
    void updateNumFaces();
    void addFace(unsigned);
    void enableVertexColors(bool on);
    void enableTextureCoords(bool on, unsigned n);

    void setVertex(unsigned i, const Vec3& p);
    void setVertex(unsigned i, float x, float y, float z);
    void setVertexNormal(unsigned i, const Vec3& n);
    void setVertexNormal(unsigned i, float x, float y, float z);
    void setVertexColor(unsigned i, unsigned char r, unsigned char g, unsigned char b);
    void setVertexRed(unsigned i, unsigned char r);
    void setVertexGreen(unsigned i, unsigned char g);
    void setVertexBlue(unsigned i, unsigned char b);
    void setTextureCoord(unsigned i, float u, float v);
    void setFaceNormal(unsigned f, const Vec3& n);
    void setFaceNormal(unsigned f, float x, float y, float z);
    // Ignores a vertex index outside the mesh.
    void setFaceVertex(unsigned f, unsigned k, int v);
    void setFaceNumVertices(unsigned f, unsigned n);
    // Fills the rest of the row with the last corner. Refuses (false, logged) an empty list or one longer
    // than the face matrix is wide.
    bool setFaceVertices(unsigned f, const std::vector<int>& corners);
    void setFaceTextureCoord(unsigned f, unsigned k, int t);

    void getVertexPosition(unsigned i, Vec3& p) const;
    Vec3 getVertexPosition(unsigned i) const;
    void getVertexNormal(unsigned i, Vec3& n) const;
    Vec3 getVertexNormal(unsigned i) const;
    int getFaceVertex(unsigned f, unsigned k) const;
    void getFaceVertex(unsigned f, unsigned k, int& v) const;
    void getFaceVertices(unsigned f, std::vector<int>& corners) const;
    // numVertices x 3 floats from malloc, released by the caller with free.
    float* mallocVertices() const;
    float* mallocNormals() const;
    // The corner i of face f whose edge to the next corner joins the two vertices of edge record e, or -1.
    int getLocalEdgeIndex(unsigned f, unsigned e) const;
    // The corner count of face f, never more than the face matrix is wide.
    unsigned cornerCount(unsigned f) const;

    // --- normals, statistics and drawing -----------------------------------------------------------------
    // Face and vertex normals. A preview of a scan passes countDegenerate: a zero-area face (repeated or
    // collinear corners) then takes the zero normal quietly and all such faces are counted in one log line,
    // instead of a failed check each.
    void buildNormals(bool countDegenerate = false);
    void flipNormals();
    void calcNumFacesPerVertices();
    void getVerticesNeighbours(std::vector<std::vector<int>>& out);
    void calcStats(ZpMeshStats& stats);
    void buildRenderData();
    void clearRenderData();
    void render(ZpEigenMeshRenderNormalsType type, bool colors);
    void renderVertices(bool normals, bool colors);
    void renderEdges();
    // The preview look: the faces lit per fragment by the scene's specular shader (smooth or flat) with the
    // colours as materials (vertex colours tinted by the diffuse one with `colors`), and its wireframe over
    // them (lines pulled towards the viewer, the scene's wireframe shader, GL state restored). Neither
    // changes the depth test or the culling the caller set.
    void renderShaded(bool smooth, const QColor& diffuse, const QColor& specular, bool colors);
    void renderWireframeOverlay(const QColor& colour);

    // --- polygon operations ------------------------------------------------------------------------------
    void triangulate();
    void quadrangulate();
    void buildEdges() {}
    void splitEdge(unsigned, Vec3) {}
    void splitFace(unsigned f, Vec3 p);
    bool splitFace(const std::vector<int>& poly, std::vector<int>& a, std::vector<int>& b, unsigned i, unsigned j,
                   int vi, int vj);
    void makeFaceSplitIndices(int a, int b, int n, std::vector<int>& x, std::vector<int>& y);
    void splitByPlane(const Vec3& point, const Vec3& normal);
    unsigned deleteUnusedVertices();

    // --- writers -------------------------------------------------------------------------------------------
    bool saveDialog(const QString& caption, bool colors);
    bool save(const QString& path, bool colors);
    bool saveObj(const QString& path, bool colors);
    bool savePly(const QString& path, bool colors);
    bool saveOff(const QString& path);
    bool saveStl(const QString& path);
    bool saveFbx(const QString& path);

    // --- long-edge subdivision ------------------------------------------------------------------------------
    // Directed edges of the face matrix (all its columns per row); false after the out-of-bounds message.
    bool buildDEdge(zp::VectorXu& vertexEdge, zp::VectorXu& oppositeEdge, zp::VectorXb& boundary,
                    zp::VectorXb& nonManifold);
    // Splits every edge longer than maxLength, longest first; the same result with serial on or off.
    bool subdivide(float maxLength, bool serial);

private:
    void deleteRenderer();
};

// Appends poly[i], poly[i + 1], ... up to but not including poly[j] (modulo the size) to a; b stays empty.
// False when the polygon has fewer than i or j entries.
bool splitFace(const std::vector<unsigned>& poly, std::vector<unsigned>& a, std::vector<unsigned>& b, unsigned i,
               unsigned j);
