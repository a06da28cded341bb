// Parametrised triangle meshes built from analytic maps for the quad extraction tests, and the
// topology and distance checks run on the extracted quads.
#pragma once

#include "quadex/ZpQuadExtractor.h"

#include <cstdint>
#include <map>
#include <vector>

namespace zp {
namespace quadextest {

struct ParamMesh {
    std::vector<double> vertices;  // x, y, z
    std::vector<uint32_t> triangles;
    std::vector<double> uv;        // u, v per corner
    ZpQuadexTriMesh record() const;
    size_t triangleCount() const { return triangles.size() / 3; }
    double diagonal() const;
};

// Torus (radii 2 and 0.7) meshed with meshU x meshV cells, (u, v) the angles scaled to gridU x gridV cells.
ParamMesh makeTorus(int meshU, int meshV, int gridU, int gridV);
// Unit sphere projected from a cube whose faces are meshed with meshN x meshN cells and carry gridN x
// gridN grid cells each, every face in its own chart: rotations across the cube's edges and eight
// valence-3 singularities at its corners.
ParamMesh makeCubeSphere(int meshN, int gridN);
// Rectangle [0, width] x [0, height] in the plane z = 0, meshed with nx x ny cells; (u, v) is the position
// rotated by `angle`, scaled by `scale` and moved by (offsetU, offsetV).
ParamMesh makePlane(int nx, int ny, double width, double height, double scale, double angle, double offsetU,
                    double offsetV);
// Disk of the given radius in the plane z = 0, `rings` rings of `segments` vertices; (u, v) as for the plane.
ParamMesh makeDisk(int rings, int segments, double radius, double scale, double angle, double offsetU, double offsetV);

// Gives every triangle its own chart: rotates its (u, v) by a random multiple of 90 degrees and moves
// it by a random integer vector, which changes the charts but not the grid they describe.
void scrambleCharts(ParamMesh& mesh, unsigned seed);

// Number of unit grid cells whose four corners lie strictly inside the planar mesh's (u, v) image,
// for the convex plane and disk meshes above (boundary given as a polygon in the plane).
size_t cellsInsideConvexPolygon(const std::vector<double>& polygonXY, double scale, double angle, double offsetU,
                                double offsetV);
std::vector<double> planeOutline(double width, double height);
std::vector<double> diskOutline(int segments, double radius);

struct QuadStats {
    size_t vertices = 0;
    size_t quads = 0;
    size_t edges = 0;
    size_t borderEdges = 0;
    bool edgeManifold = true;       // every edge in at most two quads, running opposite ways
    bool indicesValid = true;       // every quad has four distinct indices below the vertex count
    long euler = 0;
    std::map<int, size_t> valences; // valence -> number of vertices
    double largestDistance = 0.0;   // farthest quad vertex from the input surface
    size_t reversedQuads = 0;       // quads facing against the input triangle nearest to them
};

QuadStats analyse(const ZpQuadexQuadMesh& quads, const ParamMesh& surface);

// Moves every corner of vertex v by (du, dv) in (u, v): for vertices whose triangles share one chart.
void moveVertexUv(ParamMesh& mesh, uint32_t v, double du, double dv);
// Moves the (u, v) of each listed vertex (at all its corners alike) by a uniform random amount of up to
// `amplitude` cells in u and in v, drawn vertex by vertex in list order, u first; without a list, every
// vertex in index order.
void shakeVertexUvs(ParamMesh& mesh, const std::vector<uint32_t>& vertices, double amplitude, unsigned seed);
void shakeVertexUvs(ParamMesh& mesh, double amplitude, unsigned seed);
// Adds uniform noise of the given amplitude to every (u, v) value.
void addUvNoise(ParamMesh& mesh, double amplitude, unsigned seed);
// Vertices of the cube sphere whose triangles all lie on one cube face (so in one chart).
std::vector<uint32_t> cubeFaceInteriorVertices(const ParamMesh& sphere, int meshN);

// Owns an extraction result for the length of a test.
struct Extracted {
    ZpQuadexQuadMesh mesh;
    ZpQuadexReport report;
    bool ok = false;
    explicit Extracted(const ParamMesh& in, const ZpQuadexOptions& options = ZpQuadexOptions());
    ~Extracted() { freeQuadMesh(mesh); }
    Extracted(const Extracted&) = delete;
    Extracted& operator=(const Extracted&) = delete;
};

} // namespace quadextest
} // namespace zp
