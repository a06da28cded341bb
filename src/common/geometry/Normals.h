// Face and vertex normals of a triangle mesh (V: #V x 3 doubles, F: #F x 3 ints).
#pragma once

#include <Eigen/Core>

namespace zp {

enum class NormalWeighting {
    Uniform, // every incident face counts the same
    Area,    // faces count by their area (the default)
    Angle    // faces count by their corner angle at the vertex
};

// Unit normal of every face from its winding; the zero vector for a face of zero area.
bool perFaceNormals(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::MatrixXd& N);

// Unit normal of every vertex: the weighted sum of its faces' normals, normalised. A vertex that no
// face uses (or whose faces cancel out) gets the zero vector.
bool perVertexNormals(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::MatrixXd& N,
                      NormalWeighting weighting = NormalWeighting::Area);

} // namespace zp
