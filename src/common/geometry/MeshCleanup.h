// Clean-up of vertex and face matrices: unreferenced vertices, duplicate vertices within a tolerance
// and duplicated faces.
#pragma once

#include <Eigen/Core>

namespace zp {

// Drops the vertices that no face uses, keeping the order of the others, and renumbers F.
// I (#V): new index of every old vertex, -1 for a dropped one; J (#NV): old index of every kept vertex.
bool removeUnreferenced(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::MatrixXd& NV,
                        Eigen::MatrixXi& NF, Eigen::VectorXi& I, Eigen::VectorXi& J);

// Merges vertices closer than `epsilon` (Euclidean distance, <=). Vertices are visited in index
// order and each joins the lowest-indexed earlier kept vertex within reach, so the kept vertices
// keep their order. SVI (#V): kept index of every old vertex; SVJ (#SV): old index of every kept
// vertex; SF: F renumbered (faces that collapse are kept; clean them separately). Works for any
// number of corners per face.
bool removeDuplicateVertices(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, double epsilon,
                             Eigen::MatrixXd& SV, Eigen::VectorXi& SVI, Eigen::VectorXi& SVJ,
                             Eigen::MatrixXi& SF);

// Resolves sets of triangles on the same three vertices. Copies that face opposite ways cancel out
// in pairs: a set keeps one triangle (its first copy of the prevailing orientation) when one
// orientation outnumbers the other, and none when both are equally many. F2 keeps the original
// order; J holds the index in F of every kept triangle.
bool resolveDuplicatedFaces(const Eigen::MatrixXi& F, Eigen::MatrixXi& F2, Eigen::VectorXi& J);

} // namespace zp
