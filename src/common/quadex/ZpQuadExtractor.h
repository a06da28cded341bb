// Quad extraction from a seamless integer-grid parametrisation: triangles with per-corner (u, v) in,
// the quads bounded by the integer iso-lines of u and v out, stitched across seams and singularities.
#pragma once

#include "kernel/ZpProgress.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace zp {

// Triangle mesh with one (u, v) pair per triangle corner. The arrays stay owned by the caller.
// Triangles are counter-clockwise seen from outside; across every interior edge the (u, v) of the
// two triangles must be related by a grid transition (a rotation by a multiple of 90 degrees plus an
// integer translation), and singular vertices should sit on integer points.
struct ZpQuadexTriMesh {
    uint32_t vertexCount = 0;
    uint32_t triangleCount = 0;
    const double* vertices = nullptr;    // x, y, z per vertex
    const uint32_t* triangles = nullptr; // three vertex indices per triangle
    const double* uvTriangles = nullptr; // u, v per corner: six values per triangle, in corner order
};

// Quad mesh made by the extractor. Both arrays are allocated by the extractor and owned by the caller
// afterwards, who releases them with freeQuadMesh.
struct ZpQuadexQuadMesh {
    uint32_t vertexCount = 0;
    uint32_t quadCount = 0;
    double* vertices = nullptr; // x, y, z per vertex
    uint32_t* quads = nullptr;  // four vertex indices per quad, oriented like the input triangles
};

// What an extraction met on its way; error is empty when it succeeded.
struct ZpQuadexReport {
    std::string error;
    size_t singularVertices = 0;    // interior vertices whose charts turn around them
    size_t cutEdges = 0;            // edges whose two sides are not related by a grid transition
    size_t flippedTriangles = 0;    // negative area in (u, v) as given: fold-overs
    size_t movedVertices = 0;       // vertices relaxed in (u, v) to unfold the fold-overs
    size_t remainingFlips = 0;      // fold-overs left after that (their regions may be left open)
    size_t degenerateTriangles = 0; // zero area in (u, v)
    size_t gridPoints = 0;          // grid points found on the surface (before dropping faces)
    size_t rejectedFaces = 0;       // regions inside the surface that are not quads (folds, bad cones)
    size_t splitRegions = 0;        // such regions closed with quads after all (a quad with a dead-end spur
                                    // into a stray grid point, a hexagon, an octagon)
    size_t droppedQuads = 0;        // quads dropped to keep every edge shared by at most two quads
    // The quad mesh as it came out: its open-border edges and the loops they form, and the vertices
    // where separate fans of quads met (each fan got a vertex of its own), beside the open-border
    // edges of the triangle mesh that went in. A closed input whose output has border edges has holes.
    size_t inputBorderEdges = 0;
    size_t borderEdges = 0;
    size_t holes = 0;
    size_t pinchedVertices = 0;
    // Whether the quads cover the input as it is: no region left out (rejected or dropped quads,
    // fold-overs left), and no open border that the input did not have.
    bool complete() const
    {
        return error.empty() && rejectedFaces == 0 && droppedQuads == 0 && remainingFlips == 0 &&
               (inputBorderEdges > 0 || borderEdges == 0);
    }
};

struct ZpQuadexOptions {
    // Relax (u, v) around fold-overs before extracting, so that the grid closes over them. Off, the
    // folded grid is extracted as it lies (layered quads where the parametrisation overlaps itself).
    bool unfold = true;
    // Called at the end of every stage with the stage's name; for timing and memory probes.
    std::function<void(const char* stage)> onStage;
    // Polled between the stages on the calling thread: an abort ends the extraction with the error
    // "aborted" and no quads.
    const ZpProgress* progress = nullptr;
};

// Extracts the quads of the integer grid. A result that is not complete (see ZpQuadexReport) still
// returns true with the quads that could be made: the report says what is missing. Returns false, with the reason in report->error, on an empty
// mesh, indices out of range, non-finite values, zero-area triangles, isolated vertices, non-manifold
// or inconsistently oriented edges, a parametrisation that is out of range or too dense, or a vertex
// around which the charts do not close. On failure `out` is left empty.
bool extractQuadMesh(const ZpQuadexTriMesh& in, ZpQuadexQuadMesh& out, ZpQuadexReport* report = nullptr,
                     const ZpQuadexOptions& options = ZpQuadexOptions());

// Releases the arrays of a quad mesh made by extractQuadMesh and empties the record.
void freeQuadMesh(ZpQuadexQuadMesh& mesh);

} // namespace zp
