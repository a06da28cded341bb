// Cutting a mesh along a seam graph that turns it into a topological disk through the singularities
// of a cross field, and splitting the mesh along those seams.
#pragma once

#include <Eigen/Core>

namespace zp {

// seams(f, k) = 1 where edge k of face f (corner k to corner (k + 1) % 3) is cut, on both sides of
// the edge; open-border edges are never marked. The seams are the edges that a spanning tree of the
// faces (walked across edges without mismatch wherever possible) does not cross, with every branch
// that ends at a regular interior vertex pruned away. What is left joins the singular vertices of the
// mismatch to each other, to the open borders and to the loops around the handles, so that the cut
// mesh of every connected part is a disk. Across every interior edge that is not a seam the mismatch
// is 0 when the mismatch is that of a combed field (crossFieldMismatch).
bool cutMeshFromSingularities(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                              const Eigen::MatrixXi& mismatch, Eigen::MatrixXi& seams);

// Splits the mesh along the marked seams: every vertex gets one copy per wedge of faces between
// seams (or open borders) around it. Vcut/Fcut is the cut mesh, cutToOriginal(i) the vertex that copy
// i came from. Copies are numbered by original vertex, then by lowest face corner; vertices that no
// face uses get no copy. An edge marked on one side only is cut as well.
bool cutMeshAlongSeams(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXi& seams,
                       Eigen::MatrixXd& Vcut, Eigen::MatrixXi& Fcut, Eigen::VectorXi& cutToOriginal);

} // namespace zp
