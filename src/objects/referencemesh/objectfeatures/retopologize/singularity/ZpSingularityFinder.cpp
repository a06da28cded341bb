// The singularity finder: edge transport angles, period jumps, vertex indices and their valences.
#include "objects/referencemesh/objectfeatures/retopologize/singularity/ZpSingularityFinder.h"

#include "app/ZpInterface.h"
#include "geometry/Adjacency.h"

#include <Eigen/Geometry>

#include <QString>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;

} // namespace

// Hands the condition back unchanged, so it can wrap a test; a failure is reported only when an
// interface is attached.
bool ZpSingularityFinder::check(const char* text, bool condition, int line) const
{
    if (!condition && iface)
        iface->uiAssert(text, condition, __FILE__, line, QString::fromLatin1(text), false);
    return condition;
}

// Prepares normals, frames and edge tables, then runs the three stages in a fixed order:
// computeJumps reads the angles k from computek, and findCones reads both. The lists are cleared
// first, so a refused mesh leaves them empty.
bool ZpSingularityFinder::findSingularities()
{
    singularVertices.clear();
    singularValences.clear();
    const Eigen::Index nV = V.rows();
    const Eigen::Index nF = F.rows();
    if (nF == 0 || V.cols() != 3 || F.cols() != 3 || faceDirections.rows() != nF || faceDirections.cols() != 3
        || !zp::edgeTopology(V, F, edgeVertices, faceEdges, edgeFaces))
        return false;
    const Eigen::Index nE = edgeVertices.rows();
    borderEdges.assign(size_t(nE), false);
    for (Eigen::Index e = 0; e < nE; ++e)
        borderEdges[size_t(e)] = edgeFaces(e, 0) == -1 || edgeFaces(e, 1) == -1;

    faceNormals.setZero(nF, 3);
    // Each frame has its first axis along the triangle's edge from corner 0 to 1 and its second at
    // a right angle in the plane. transportAngle measures from the same edge, which is what makes
    // its angles fit these frames.
    localFrames.assign(size_t(nF), Eigen::Matrix<double, 2, 3>::Zero());
    used.assign(size_t(nV), 0);
    for (Eigen::Index f = 0; f < nF; ++f) {
        const Eigen::Vector3d a = V.row(F(f, 0)).transpose();
        const Eigen::Vector3d b = V.row(F(f, 1)).transpose();
        const Eigen::Vector3d c = V.row(F(f, 2)).transpose();
        const Eigen::Vector3d n = (b - a).cross(c - a);
        const double length = n.norm();
        const Eigen::Vector3d unit = length != 0.0 ? Eigen::Vector3d(n / length) : Eigen::Vector3d::Zero();
        faceNormals.row(f) = unit.transpose();
        const Eigen::Vector3d e1 = (b - a).normalized();
        const Eigen::Vector3d e2 = unit.cross(e1).normalized();
        localFrames[size_t(f)].row(0) = e1.transpose();
        localFrames[size_t(f)].row(1) = e2.transpose();
        for (int j = 0; j < 3; ++j)
            used[size_t(F(f, j))] = 1;
    }
    jumps.setZero(nE);
    // Zeroed in advance, because transportAngle writes nothing for border edges and for edges that
    // fail its checks.
    k.setZero(nE);
    singularityIndex.setZero(nV);
    computek();
    computeJumps();
    findCones();

    for (Eigen::Index v = 0; v < nV; ++v) {
        const double index = singularityIndex(v);
        // Indices are built from whole numbers and quarters, so the tolerance only separates zero
        // from the rest. An index of 0.25 gives valence 5 and -0.25 gives 3; the size of the index
        // plays no part.
        if (!(std::abs(index) > 1e-4))
            continue;
        singularVertices.push_back(int(v));
        singularValences.push_back(index > 0.0 ? 5 : 3);
    }
    return true;
}

void ZpSingularityFinder::computek()
{
    // Edges are independent: they run in parallel, and the failed checks are reported afterwards in
    // edge order, from this thread.
    const Eigen::Index nE = edgeVertices.rows();
    // One byte per edge lets the threads write their results without sharing an element.
    std::vector<unsigned char> failed(size_t(nE), 0);
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, nE, 1024), [&](const tbb::blocked_range<Eigen::Index>& range) {
        for (Eigen::Index e = range.begin(); e != range.end(); ++e)
            failed[size_t(e)] = transportAngle(e);
    });
    // The order has to match the bits set in transportAngle: text c belongs to bit c. A result of
    // 9 (1 + 8) reports the first and the fourth text.
    static const char* const kChecks[] = {"V0(0,2) < 10e-10", "V0(1,2) < 10e-10", "V0(2,2) < 10e-10",
                                          "V1(fid1_vc,2) < 10e-10", "V1((fid1_vc+1)%3,2) < 10e-10"};
    for (Eigen::Index e = 0; e < nE; ++e)
        for (int c = 0; c < 5 && failed[size_t(e)]; ++c)
            if (failed[size_t(e)] & (1u << c))
                check(kChecks[c], false, __LINE__);
}

// Computes the angle k(e) that carries a direction over the edge: an angle f in the first face's
// frame becomes f + k(e) in the second's. Returns a bit mask of failed flatness checks, or 0. It
// writes k(e) alone, which allows the parallel calls.
unsigned char ZpSingularityFinder::transportAngle(Eigen::Index e)
{
    if (borderEdges[size_t(e)])
        return 0;
    const int fid0 = edgeFaces(e, 0), fid1 = edgeFaces(e, 1);
    int fid0_vc = -1, fid1_vc = -1;
    // The corners are looked up from opposite ends of the edge, because consistently wound
    // neighbours run along their shared edge in opposite directions. In both faces the next corner
    // is then the edge's other end.
    for (int i = 0; i < 3; ++i) {
        if (F(fid0, i) == edgeVertices(e, 0))
            fid0_vc = i;
        if (F(fid1, i) == edgeVertices(e, 1))
            fid1_vc = i;
    }
    if (fid0_vc < 0 || fid1_vc < 0)
        return 0;
    const Eigen::Vector3d N0 = faceNormals.row(fid0).transpose();
    const Eigen::Vector3d o = V.row(F(fid0, fid0_vc)).transpose();
    const Eigen::Vector3d c = (V.row(F(fid0, (fid0_vc + 1) % 3)).transpose() - o).normalized();
    // The y axis points away from the first face, toward the side where the second will be
    // unfolded. This makes the frame left-handed, so angles measured in it have the opposite sign
    // to those in the local frames.
    const Eigen::Vector3d s = -(N0.cross(c));
    Eigen::Matrix3d P;
    P.row(0) = c.transpose();
    P.row(1) = s.transpose();
    P.row(2) = N0.transpose();
    Eigen::Matrix3d V0, V1;
    for (int i = 0; i < 3; ++i) {
        V0.row(i) = (P * (V.row(F(fid0, i)).transpose() - o)).transpose();
        V1.row(i) = (P * (V.row(F(fid1, i)).transpose() - o)).transpose();
    }
    // The shared edge and the first face must lie in the first face's plane; an edge that fails is
    // left without a transport angle.
    unsigned char failed = 0;
    // Each test sets its bit unless the height is provably small, so a NaN height counts as a
    // failure too.
    failed |= std::abs(V0(0, 2)) < 1e-9 ? 0 : 1;
    failed |= std::abs(V0(1, 2)) < 1e-9 ? 0 : 2;
    failed |= std::abs(V0(2, 2)) < 1e-9 ? 0 : 4;
    failed |= std::abs(V1(fid1_vc, 2)) < 1e-9 ? 0 : 8;
    failed |= std::abs(V1((fid1_vc + 1) % 3, 2)) < 1e-9 ? 0 : 16;
    if (failed)
        return failed;
    // Unfold the second face about the shared edge into the first face's plane.
    const int r = (fid1_vc + 2) % 3;
    // The angle is taken at the corner off the shared edge. A corner at y = 1, z = 1 is turned by
    // -45 degrees to y = 1.414, z = 0, so the second face ends up flat on the positive y side.
    const double alpha = -std::atan2(V1(r, 2), V1(r, 1));
    Eigen::Matrix3d R;
    R << 1, 0, 0, 0, std::cos(alpha), -std::sin(alpha), 0, std::sin(alpha), std::cos(alpha);
    for (int i = 0; i < 3; ++i)
        V1.row(i) = (R * V1.row(i).transpose()).transpose();
    const Eigen::Vector3d ref0 = (V0.row(1) - V0.row(0)).normalized().transpose();
    const Eigen::Vector3d ref1 = (V1.row(1) - V1.row(0)).normalized().transpose();
    // The order, second minus first, makes up for the mirrored frame: with ref0 at 0 and ref1 at
    // 30 degrees here, a direction along ref0 reads 30 degrees in the second face's frame.
    k(e) = std::atan2(ref1.y(), ref1.x()) - std::atan2(ref0.y(), ref0.x());
    return 0;
}

// Counts the quarter turns between the field on one face and the transported field of its
// neighbour. Border edges keep 0.
void ZpSingularityFinder::computeJumps()
{
    jumps.setZero(edgeVertices.rows());
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, edgeVertices.rows(), 1024),
                      [&](const tbb::blocked_range<Eigen::Index>& range) {
                          for (Eigen::Index e = range.begin(); e != range.end(); ++e) {
                              const int f0 = edgeFaces(e, 0), f1 = edgeFaces(e, 1);
                              if (f0 == -1 || f1 == -1)
                                  continue;
                              const double f = convert3DtoLocal(unsigned(f0), faceDirections.row(f0).transpose());
                              const double g = convert3DtoLocal(unsigned(f1), faceDirections.row(f1).transpose());
                              // With f = 0.1, k = 0.3 and g = 2.0 the difference is 1.6, about
                              // 1.02 quarter turns, which rounds to a jump of 1.
                              const double turns = std::round((g - (f + k(e))) / kHalfPi);
                              // Converting a NaN or infinity to int is undefined in C++, so such
                              // an edge gets no jump.
                              jumps(e) = std::isfinite(turns) ? int(turns) : 0;
                          }
                      });
}

// Returns the angle sum minus a full turn, the negative of the usual defect: 0 at a flat interior
// vertex and -90 degrees at a cube corner, where three right angles meet.
Eigen::VectorXd ZpSingularityFinder::angleDefect() const
{
    // The corner angles side by side; each vertex then adds its corners' in face order, so that its sum
    // does not depend on the threads.
    Eigen::MatrixXd cornerAngle(F.rows(), 3);
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, F.rows(), 1024), [&](const tbb::blocked_range<Eigen::Index>& r) {
        for (Eigen::Index f = r.begin(); f != r.end(); ++f)
            for (int j = 0; j < 3; ++j) {
                const Eigen::Vector3d p = V.row(F(f, j)).transpose();
                const Eigen::Vector3d a = V.row(F(f, (j + 1) % 3)).transpose() - p;
                const Eigen::Vector3d b = V.row(F(f, (j + 2) % 3)).transpose() - p;
                // Rounding can push the cosine of a flat corner past 1.
                const double cosine = std::clamp(a.dot(b) / (a.norm() * b.norm()), -1.0, 1.0);
                cornerAngle(f, j) = std::acos(cosine);
            }
    });
    Eigen::VectorXd defect = Eigen::VectorXd::Constant(V.rows(), -kTwoPi);
    for (Eigen::Index f = 0; f < F.rows(); ++f)
        for (int j = 0; j < 3; ++j)
            defect(F(f, j)) += cornerAngle(f, j);
    return defect;
}

// Adds up, around each vertex, the transport angles and the surface's angle term to a whole number
// of turns, then the jumps as quarter turns. It runs serially because edges share vertices.
void ZpSingularityFinder::findCones()
{
    const Eigen::Index nV = V.rows();
    Eigen::VectorXd I0 = Eigen::VectorXd::Zero(nV);
    for (Eigen::Index e = 0; e < edgeVertices.rows(); ++e) {
        if (borderEdges[size_t(e)])
            continue;
        // An edge is crossed in opposite senses when circling its two ends, hence the opposite
        // signs. The jumps below must use the same signs.
        I0(edgeVertices(e, 0)) -= k(e);
        I0(edgeVertices(e, 1)) += k(e);
    }
    I0 += angleDefect();
    // Rounding removes the numerical error of the angle sums before the quarters are added, so the
    // indices come out exact.
    for (Eigen::Index v = 0; v < nV; ++v)
        I0(v) = std::round(I0(v) / kTwoPi);
    Eigen::VectorXd I = I0;
    for (Eigen::Index e = 0; e < edgeVertices.rows(); ++e) {
        if (borderEdges[size_t(e)])
            continue;
        I(edgeVertices(e, 0)) -= jumps(e) * 0.25;
        I(edgeVertices(e, 1)) += jumps(e) * 0.25;
    }
    // Has to follow the loop over the jumps, because interior edges that end at a border vertex
    // would otherwise add to it again.
    for (Eigen::Index e = 0; e < edgeVertices.rows(); ++e) {
        if (!borderEdges[size_t(e)])
            continue;
        I(edgeVertices(e, 0)) = 0.0;
        I(edgeVertices(e, 1)) = 0.0;
    }
    // A vertex in no triangle has no field around it.
    for (Eigen::Index v = 0; v < nV; ++v)
        if (size_t(v) >= used.size() || !used[size_t(v)])
            I(v) = 0.0;
    singularityIndex = I;
}

// Gives the angle from the frame's first axis, between -pi and pi. A part of v along the normal
// drops out, and its length does not matter: e1 + e2 gives pi/4 at any scale.
double ZpSingularityFinder::convert3DtoLocal(unsigned triangle, const Eigen::Vector3d& v) const
{
    const Eigen::Matrix<double, 2, 3>& frame = localFrames[triangle];
    return std::atan2(frame.row(1).dot(v.transpose()), frame.row(0).dot(v.transpose()));
}

// The inverse of convert3DtoLocal for directions within the triangle's plane; the original length
// is not restored, since the result has unit length.
Eigen::Vector3d ZpSingularityFinder::convertLocalto3D(unsigned triangle, double angle) const
{
    const Eigen::Matrix<double, 2, 3>& frame = localFrames[triangle];
    return (std::cos(angle) * frame.row(0) + std::sin(angle) * frame.row(1)).transpose();
}
