// Cross fields given as two directions per face (PD1, PD2; PD2 a quarter turn from PD1): bisectors of
// frame fields, combing, mismatch across edges and singular vertices. Edge k of a face runs from
// corner k to corner (k + 1) % 3; all functions need a mesh without zero-area triangles, without
// edges of more than two triangles and with consistently oriented faces, and fail with a log line
// otherwise.
#pragma once

#include <Eigen/Core>

namespace zp {

// Bisectors of a frame field (two directions per face that need not be orthogonal or of unit
// length): BIS1 lies half-way from PD1 to PD2 (turning the short way), BIS2 is BIS1 turned a quarter
// turn counter-clockwise in the face basis (B1, B2). Unit vectors; the bisectors of an orthogonal
// frame are the frame turned by 45 degrees. With the face bases given, or computed by localBasis.
bool frameFieldBisectors(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXd& B1,
                         const Eigen::MatrixXd& B2, const Eigen::MatrixXd& PD1, const Eigen::MatrixXd& PD2,
                         Eigen::MatrixXd& BIS1, Eigen::MatrixXd& BIS2);
bool frameFieldBisectors(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXd& PD1,
                         const Eigen::MatrixXd& PD2, Eigen::MatrixXd& BIS1, Eigen::MatrixXd& BIS2);

// Combs a cross field: per face picks the rotation of (PD1, PD2) among (PD1, PD2), (PD2, -PD1),
// (-PD1, -PD2), (-PD2, PD1) whose first direction best continues its neighbour's across the shared
// edge, by a breadth-first walk over the faces from the lowest face of every connected part. Across
// the edges of the walk the combed field then has no mismatch.
bool combCrossField(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXd& PD1,
                    const Eigen::MatrixXd& PD2, Eigen::MatrixXd& PD1combed, Eigen::MatrixXd& PD2combed);

// Combs a frame field like its combed bisectors: per face the rotation of (PD1, PD2) among the four
// above whose bisector is closest to BIS1combed. Used after combCrossField on the bisectors.
bool combFrameField(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXd& PD1,
                    const Eigen::MatrixXd& PD2, const Eigen::MatrixXd& BIS1combed,
                    const Eigen::MatrixXd& BIS2combed, Eigen::MatrixXd& PD1combed,
                    Eigen::MatrixXd& PD2combed);

// mismatch(f, k) in 0..3: the number of quarter turns, counter-clockwise about the normals, from
// f's first direction carried across edge k to the first direction of the face g across it, so that
// mismatch(g, k') = (4 - mismatch(f, k)) % 4 on the other side; 0 on open borders. The field is
// taken by PD1 alone. When isCombed is false the field is combed first (combCrossField) and the
// mismatch is that of the combed field; with true it is that of the field as given.
bool crossFieldMismatch(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXd& PD1,
                        const Eigen::MatrixXd& PD2, bool isCombed, Eigen::MatrixXi& mismatch);

// Singular vertices from a mismatch: isSingular(v) = 1 where the mismatches counter-clockwise around
// an interior vertex do not add up to a multiple of 4. The mismatch only knows the index up to whole
// turns: singularityIndex(v) is the index in turns brought into (-1/2, 1/2] (... -1/4, 0, 1/4, 1/2).
// Open-border vertices are never singular.
bool findCrossFieldSingularities(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                                 const Eigen::MatrixXi& mismatch, Eigen::VectorXi& isSingular,
                                 Eigen::VectorXd& singularityIndex);

// Singular vertices from the field itself, with the exact index in turns (multiples of 1/4):
// (angle defect + the field's turning around the vertex) / 2 pi. Positive where the field turns with
// the walk around the vertex (a cube corner has +1/4); on a closed mesh the indices sum to its Euler
// characteristic. isSingular(v) = 1 where the index is not 0; open-border vertices have index 0.
bool findCrossFieldSingularities(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXd& PD1,
                                 const Eigen::MatrixXd& PD2, Eigen::VectorXi& isSingular,
                                 Eigen::VectorXd& singularityIndex);

} // namespace zp
