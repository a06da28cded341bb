// The whole field-aligned remeshing run over the kit's calls, in the order the remesh features drive
// them: directed edges and the input clean-up, statistics, pre-subdivision, adjacency, normals, areas,
// hierarchy with border constraints, orientation and position optimisation, graph and face extraction,
// face clean-up. Also turns the kit's face matrix into plain polygons.
#pragma once

#include "kernel/ZpColumnMatrices.h"
#include "kernel/ZpProgress.h"
#include "remesh/ZpFaceCleanup.h"
#include "remesh/ZpInputCleanup.h"
#include "remesh/ZpMeshStats.h"

#include <set>
#include <string>
#include <vector>

namespace zp {

struct ZpRemeshSettings
{
    uint32_t targetFaces = 1000; // at least 1
    bool quads = true;           // off: triangles (orientation symmetry 6, position symmetry 3)
    bool allowTriangles = true;  // off with quads: pure quad output at twice the edge length
    float creaseAngle = 0.f;     // degrees; 0 or less: smooth normals, no crease
    bool extrinsic = true;
    int smoothIterations = 0;
};

struct ZpRemeshResult
{
    MatrixXf O;                                 // output vertices, one column each
    MatrixXu F;                                 // the kit's face matrix (4 rows with quads, 3 with triangles)
    std::vector<std::vector<uint32_t>> polygons; // the faces as vertex loops
    std::set<uint32_t> creases;                 // output vertices on creases, borders and corners
    size_t singularities = 0;
    float scale = 0.f;                          // target edge length used
    ZpInputCleanupReport input;                 // copies and specks of the input removed first, pieces kept
    ZpFaceCleanupReport cleanup;                // orientation, tiny pieces and folds mended at the end
};

// Target edge length for a surface area and settings.
float remeshScale(double surfaceArea, const ZpRemeshSettings& settings);

// The smallest separate piece of the input that is remeshed: room for two target faces across (four
// times a target face's area). Smaller specks are dropped before the fields are built.
double remeshMinimumPieceArea(double surfaceArea, uint32_t targetFaces);
// The smallest separate piece of the output that is kept: half the input's minimum, so that a kept piece
// that comes out a little smaller survives while lattice specks of a face or two go.
double remeshMinimumOutputPieceArea(double surfaceArea, uint32_t targetFaces);

// Input coarser than the lattice is refined before the hierarchy is built: when an edge is longer than
// half the scale, or than twice the average edge.
bool remeshNeedsRefinement(const MeshStats& stats, float scale);
// The longest edge the refinement leaves: min(2 x average edge, scale / 2).
float remeshRefinementLength(const MeshStats& stats, float scale);
// About how many triangles a surface has once refined to `maxLength`.
double remeshRefinedTriangles(double surfaceArea, float maxLength);
// Peak bytes of a run per triangle of its (refined) input, with some margin.
constexpr double kRemeshBytesPerTriangle = 600.0;
// The largest refined input accepted, whatever memory the machine has.
constexpr double kRemeshMaxTriangles = 2e8;
// The message of a target whose refined input is too large to build.
extern const char* const ZpRemeshTooFineMessage;

// False, with a message through the progress log hook, for input without usable triangles, with an index
// out of range or a coordinate that is not finite, or when aborted.
bool remeshTriangleMesh(const MatrixXf& V, const MatrixXu& F, const ZpRemeshSettings& settings, ZpRemeshResult& result,
                        const ZpProgress& progress = {});

// Polygons of a kit face matrix: repeated neighbouring corners are dropped, and fan pieces (a, b, c, c)
// around one centre c are chained back into the polygon they stand for (the centre itself is not part
// of it).
std::vector<std::vector<uint32_t>> polygonsFromFaces(const MatrixXu& F);

} // namespace zp
