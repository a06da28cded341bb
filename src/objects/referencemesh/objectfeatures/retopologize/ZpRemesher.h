// ZpRemesher: a self-contained triangle remesher. It takes a triangle mesh vertex by vertex and triangle by
// triangle, optionally checks and cleans it (reporting what it finds), and remeshes it into an isotropic,
// field-aligned triangle mesh of about a requested number of triangles. No command uses it; it needs only
// the interface it is given, for its log lines and step timer 3.
#pragma once

#include "kernel/ZpColumnMatrices.h"

#include <Eigen/Core>

class ZpInterface;

class ZpRemesher
{
public:
    // Sizes the mesh to the counts; every vertex starts at the origin and every triangle at (0, 0, 0).
    ZpRemesher(unsigned numVertices, unsigned numTriangles, ZpInterface* iface);
    ~ZpRemesher();
    ZpRemesher(const ZpRemesher&) = delete;
    ZpRemesher& operator=(const ZpRemesher&) = delete;

    ZpInterface* iface = nullptr;
    // The findings of the latest check.
    bool edgeManifold = true;
    bool vertexManifold = true;
    // One column per triangle (corner indices) and per vertex (x, y, z).
    zp::MatrixXu triangles;
    zp::MatrixXf vertices;

    // Out-of-range indices (and corners naming no vertex) are logged and ignored.
    void setVertex(unsigned i, float x, float y, float z);
    void setTriangle(unsigned i, unsigned a, unsigned b, unsigned c);
    unsigned getNumVertices() const;
    unsigned getNumTriangles() const;

    // Checks the mesh when asked, then remeshes it to about targetTriangles triangles (at least 1). A crease
    // angle of 0 or less (degrees) means no creases, smoothIterations of 0 or less no smoothing. The output
    // has one row per vertex (x, y, z) and one row per triangle; empty, after a logged message, when the
    // mesh cannot be remeshed. The held mesh is handed to the remeshing: a second call has no input.
    void remesh(unsigned targetTriangles, double creaseAngle, int smoothIterations, bool checkMesh,
                Eigen::MatrixXd& outVertices, Eigen::MatrixXi& outFaces);
    // The check remesh runs first when asked: drops unreferenced vertices and duplicated triangles, reports
    // non-manifold edges and vertices, turns faces to agree with their neighbours. A clean mesh stays as it is.
    void check();
};
