// Connectivity of a triangle mesh: edge topology, triangle-triangle and vertex-triangle adjacency,
// border vertices and boundary loops. Edge k of a triangle runs from corner k to corner (k + 1) % 3.
#pragma once

#include <Eigen/Core>

#include <vector>

namespace zp {

// Unique edges of F. EV (#E x 2): the vertices of every edge, in the direction in which its first
// triangle runs along it. FE (#F x 3): edge index of every triangle edge. EF (#E x 2): EF(e, 0) is the
// triangle in which edge e runs from EV(e, 0) to EV(e, 1), EF(e, 1) the other one or -1 on an open
// border. Edges are numbered by their (smaller, larger) vertex pair. Fails (outputs emptied) when an
// edge is shared by more than two triangles.
bool edgeTopology(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::MatrixXi& EV,
                  Eigen::MatrixXi& FE, Eigen::MatrixXi& EF);

// TT(f, k): the triangle across edge k of f, -1 on an open border; TTi(f, k): that triangle's edge
// index of the shared edge, -1 on an open border. An edge shared by more than two triangles gets -1
// on all of its sides and the call returns false after a log line (the outputs are still filled).
bool triangleTriangleAdjacency(const Eigen::MatrixXi& F, Eigen::MatrixXi& TT, Eigen::MatrixXi& TTi);

// VF[v]: the triangles that use vertex v in ascending order; VFi[v][i]: the corner of v in VF[v][i].
bool vertexTriangleAdjacency(Eigen::Index vertexCount, const Eigen::MatrixXi& F,
                             std::vector<std::vector<int>>& VF, std::vector<std::vector<int>>& VFi);

// One flag per vertex: true for the vertices of edges that belong to exactly one triangle.
bool borderVertices(Eigen::Index vertexCount, const Eigen::MatrixXi& F, std::vector<bool>& isBorder);

// The closed loops of open-border edges, each as its vertices in the direction the triangles run
// along them (the mesh lies to the left when seen from the normals' side). Fails when a border does
// not close into a loop, which happens with inconsistently oriented triangles and at edges of more
// than two triangles.
bool boundaryLoops(const Eigen::MatrixXi& F, std::vector<std::vector<int>>& loops);

// Whether no edge belongs to more than two triangles (as an undirected vertex pair).
bool isEdgeManifold(const Eigen::MatrixXi& F);
// Whether the triangles around every vertex form one fan, joined through the edges at the vertex: false for
// two cones touching at a vertex. Vertices that no triangle uses count as manifold.
bool isVertexManifold(const Eigen::MatrixXi& F);
// The same, with one flag per vertex (true: manifold) for vertexCount vertices; false, every flag left
// true, when an index lies outside that range.
bool isVertexManifold(const Eigen::MatrixXi& F, Eigen::Index vertexCount, std::vector<bool>& manifold);

// Consistent orientation by breadth-first search over the triangles sharing an edge with exactly one other
// triangle: each connected patch keeps the winding of its lowest-index triangle, and a neighbour running the
// same way along the shared edge is flipped (its corners 1 and 2 swapped). FF: the oriented faces; C: the
// patch of every triangle, numbered in the order of their lowest triangles.
bool bfsOrient(const Eigen::MatrixXi& F, Eigen::MatrixXi& FF, Eigen::VectorXi& C);
// The same on the adjacency of triangleTriangleAdjacency, for callers that have it already.
bool bfsOrient(const Eigen::MatrixXi& F, const Eigen::MatrixXi& TT, const Eigen::MatrixXi& TTi, Eigen::MatrixXi& FF,
               Eigen::VectorXi& C);

} // namespace zp
