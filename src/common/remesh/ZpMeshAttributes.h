// Per-vertex attributes of the remeshing input: the uniform vertex adjacency, smooth and crease-aware
// vertex normals and dual vertex areas. Every vertex gathers from all triangles that use it, so boundary,
// non-manifold and pinched vertices are handled alike.
#pragma once

#include "kernel/ZpColumnMatrices.h"
#include "kernel/ZpProgress.h"

#include <set>
#include <vector>

namespace zp {

struct Link
{
    uint32_t id = 0;
    float weight = 1.f;
};

// Compressed rows: the neighbours of vertex i are links[offsets[i]] .. links[offsets[i + 1] - 1], sorted
// by id, each neighbour once.
struct AdjacencyMatrix
{
    std::vector<uint32_t> offsets;
    std::vector<Link> links;

    size_t size() const { return offsets.empty() ? 0 : offsets.size() - 1; }
    const Link* begin(size_t i) const { return links.data() + offsets[i]; }
    const Link* end(size_t i) const { return links.data() + offsets[i + 1]; }
    uint32_t degree(size_t i) const { return offsets[i + 1] - offsets[i]; }
};

AdjacencyMatrix generate_adjacency_matrix_uniform(const MatrixXu& F, const VectorXu& V2E, const VectorXu& E2E,
                                                  const VectorXb& nonManifold, const ZpProgress& progress = {});

// Angle-weighted unit vertex normals; a vertex on no usable triangle gets +z.
bool generate_smooth_normals(const MatrixXu& F, const MatrixXf& V, const VectorXu& V2E, const VectorXu& E2E,
                             const VectorXb& nonManifold, MatrixXf& N, const ZpProgress& progress = {});

// As generate_smooth_normals, and finds the crease edges (two triangles whose normals differ by more than
// `angle` degrees). Their end vertices go into `creases` and are flagged in `boundary`, and the crease
// edges lose their opposite in E2E: the fields are then aligned to creases exactly as to borders, by the
// boundary constraints that the caller sets from E2E afterwards.
bool generate_crease_normals(const MatrixXu& F, const MatrixXf& V, const VectorXu& V2E, VectorXu& E2E,
                             VectorXb& boundary, const VectorXb& nonManifold, float angle, MatrixXf& N,
                             std::set<uint32_t>& creases, const ZpProgress& progress = {});

// A third of the area of every triangle goes to each of its corners.
bool compute_dual_vertex_areas(const MatrixXu& F, const MatrixXf& V, const VectorXu& V2E, const VectorXu& E2E,
                               const VectorXb& nonManifold, VectorXf& A, const ZpProgress& progress = {});

} // namespace zp
