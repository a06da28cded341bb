// Face frames and the discrete transport between neighbouring triangles, shared by the field kernels
// (N-RoSy and polyvector design, combing, mismatch, singularities, cutting). A direction in a face is
// an angle in that face's local basis (B1, B2); unfolding two faces about their shared edge maps an
// angle phi of face f to phi + transport(f, k) in the face across edge k.
#pragma once

#include <Eigen/Core>
#include <Eigen/SparseCore>

#include <cmath>
#include <complex>
#include <functional>
#include <vector>

namespace zp {

struct ZpFaceFrames {
    Eigen::MatrixXd B1, B2, B3;       // local basis of every face (see localBasis)
    Eigen::MatrixXi EV, FE, EF;       // edge topology (see edgeTopology)
    Eigen::MatrixXi TT, TTi;          // face across edge k and its edge index, -1 on borders
    Eigen::VectorXd kappa;            // per edge: transport from EF(e, 0) to EF(e, 1), in (-pi, pi]
    Eigen::VectorXd angleDefect;      // per vertex: 2 pi minus the sum of its corner angles
    std::vector<char> borderVertex;   // per vertex: lies on an open-border edge
    std::vector<char> usedVertex;     // per vertex: some face uses it

    // Angle to add to an angle of face f to express it in the face across edge k (0 on a border).
    double transport(int f, int k) const
    {
        const int e = FE(f, k);
        return EF(e, 0) == f ? kappa(e) : -kappa(e);
    }
    // Angle of a 3D vector in the basis of face f.
    double angleOf(int f, const Eigen::RowVector3d& v) const
    {
        return std::atan2(v.dot(B2.row(f)), v.dot(B1.row(f)));
    }
    Eigen::RowVector3d vectorAt(int f, double angle) const
    {
        return std::cos(angle) * B1.row(f) + std::sin(angle) * B2.row(f);
    }
};

// Builds the frames of (V, F). Fails with a log line naming `caller` on bad indices, zero-area
// triangles, edges shared by more than two triangles and inconsistently oriented neighbours, on which
// directions cannot be carried from face to face.
bool buildFaceFrames(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, ZpFaceFrames& frames,
                     const char* caller);

// a wrapped into (-period / 2, period / 2].
double wrapAngle(double a, double period);

// Angle of row f of a per-face vector field in every face's basis.
Eigen::VectorXd faceAngles(const ZpFaceFrames& frames, const Eigen::MatrixXd& X);

// Index of an N-direction field (given by one representative angle per face) at every vertex, in
// turns: (angle defect + the field's turning relative to the transport around the vertex) / 2 pi,
// rounded to a multiple of 1/N. Open-border vertices and unused vertices get 0.
Eigen::VectorXd fieldIndices(const ZpFaceFrames& frames, const Eigen::MatrixXi& F, const Eigen::VectorXd& theta,
                             int N);

// A field whose values are fixed nowhere on a connected part of the dual graph (faces joined across
// shared edges) is determined there only up to a rotation: fixes the first face of every such part,
// telling `anchor` which face it fixed, then numbers the free faces (freeIndex, -1 for fixed ones).
// Returns the number of free faces.
int anchorPartsAndNumberFree(const ZpFaceFrames& frames, std::vector<char>& fixed,
                             const std::function<void(int face)>& anchor, std::vector<int>& freeIndex);

// Adds the smoothness energy sum |u_g - exp(i power kappa) u_f|^2 over the interior edges to the
// Hermitian system (triplets, rhs) in the free faces' values; a fixed face's value comes from
// fixedValues and moves to the right-hand side.
void addTransportTerms(const ZpFaceFrames& frames, const std::vector<int>& freeIndex, double power,
                       const Eigen::Ref<const Eigen::VectorXcd>& fixedValues,
                       std::vector<Eigen::Triplet<std::complex<double>>>& triplets, Eigen::VectorXcd& rhs);

} // namespace zp
