// A second way to the cross field and its constraints, for inspection and comparison with the main path:
// a polyvector interpolation turned into its closest cross field, a ready-made raw field, a filter that
// frees every face at a singular vertex, border tagging, and the per-vertex gradient of a scalar.
#include "objects/referencemesh/objectfeatures/retopologize/ZpRetopologize.h"

#include "app/ZpInterface.h"
#include "field/PolyVector.h"
#include "framework/ZpLog.h"
#include "geometry/Gradient.h"
#include "geometry/MatrixFunctions.h"
#include "geometry/MeshMeasures.h"

#include <Eigen/Geometry>

// Fills the cross field X1/X2 with one row per work face, either by interpolating the face
// constraints or by copying a ready-made matrix. The interpolation packs each constraint as six
// numbers, the direction followed by a perpendicular, and then replaces the resulting frame by a
// cross. Two further methods edit faceTags in place, so their order matters: filtering after
// border tagging frees border faces that touch a singular vertex. The gradient is computed per
// face and then averaged onto the vertices.
Eigen::MatrixXd ZpRetopologize::nPolyConstraints() const
{
    const Eigen::Index count = std::min<Eigen::Index>(constrainedFaces.size(), constraintDirs.rows());
    Eigen::MatrixXd rows(count, 6);
    for (Eigen::Index i = 0; i < count; ++i) {
        const int f = constrainedFaces(i);
        const Eigen::Vector3d d = constraintDirs.row(i).transpose();
        Eigen::Vector3f second = Eigen::Vector3f::Zero();
        if (f >= 0 && f < faceNormals.rows()) {
            // The cross product with the face normal gives the second direction: d = (1,0,0) on a
            // face with normal (0,0,1) yields (0,-1,0).
            second = d.cast<float>().cross(Eigen::Vector3f(faceNormals.row(f).transpose().cast<float>()));
            const float length = second.norm();
            // A direction that is zero or parallel to the normal has no perpendicular; its second
            // half stays zero instead of becoming NaN.
            if (length != 0.f)
                second /= length;
        }
        rows.row(i) << d.transpose(), second.cast<double>().transpose();
    }
    return rows;
}

void ZpRetopologize::calcNPolyField()
{
    if (interface)
        interface->startTimer(2, QStringLiteral("Interpolate NPoly"));
    const Eigen::Index nF = workFaces.rows();
    Eigen::MatrixXd field;
    // The interpolation reads a normal per constrained face; constraints of another mesh are not used.
    const bool fits = nF > 0 && faceNormals.rows() == nF && constraintDirs.rows() == constrainedFaces.size()
                      && (constrainedFaces.array() >= 0).all() && (constrainedFaces.array() < nF).all();
    // The size and index checks come first, so the interpolation never runs on mismatched input.
    // Six columns are required because two blocks of three are sliced out below.
    if (!fits || !zp::nPolyVector(workVertices, workFaces, constrainedFaces, nPolyConstraints(), field)
        || field.rows() != nF || field.cols() < 6) {
        zpLog(interface) << "Warning:" << "The polyvector field could not be interpolated";
        if (interface)
            interface->logDoneTimer(2);
        // The result went into a local matrix, so X1 and X2 still hold the previous field.
        return;
    }
    X1 = field.leftCols(3);
    X2 = field.middleCols(3, 3);
    Eigen::MatrixXd B1, B2, B3, cross;
    zp::localBasis(workVertices, workFaces, B1, B2, B3);
    // The cross is written to its own matrix because X1 and X2 are inputs of the call. If it
    // fails, X1 keeps the interpolated first direction.
    if (zp::frameToCrossField(workVertices, workFaces, X1, X2, cross))
        X1 = cross;
    // X2 is rebuilt as X1 turned by a quarter turn (pi/2), so this must follow the replacement of
    // X1.
    zp::rotateVectors(X1, 1.5707963267948966, B1, B2, X2);
    zp::normalizeRowsOrZero(X1);
    zp::normalizeRowsOrZero(X2);
    if (interface)
        interface->logDoneTimer(2);
}

void ZpRetopologize::transferRawFieldToX1X2(const Eigen::MatrixXd& raw)
{
    const Eigen::Index nF = workFaces.rows();
    // Extra columns are accepted and ignored; a mismatch leaves the current field untouched.
    if (raw.rows() != nF || raw.cols() < 6) {
        zpLog(interface) << "Warning:" << "Raw field of" << int(raw.rows()) << "x" << int(raw.cols())
                         << "does not fit" << int(nF) << "faces";
        return;
    }
    X1 = raw.leftCols(3);
    X2 = raw.middleCols(3, 3);
    zp::normalizeRowsOrZero(X1);
    zp::normalizeRowsOrZero(X2);
    fieldReady = true;
}

int ZpRetopologize::filterSingularities()
{
    const Eigen::Index nF = std::min<Eigen::Index>(faceTags.size(), workFaces.rows());
    const int before = int((faceTags.array() != 0).count());
    // One singular corner is enough to free a face. With 10 tagged faces of which 3 touch a
    // singular vertex, 7 remain and 3 is returned; faces already at 0 do not count.
    for (Eigen::Index f = 0; f < nF; ++f)
        if (isSingularity(workFaces(f, 0)) || isSingularity(workFaces(f, 1)) || isSingularity(workFaces(f, 2)))
            faceTags(f) = 0;
    const int after = int((faceTags.array() != 0).count());
    zpLog(interface) << "Filtered" << before - after << "singular triangles" << before << after;
    return before - after;
}

void ZpRetopologize::calcBorderDirections()
{
    // Tag 1 overwrites whatever a border face carried, while other faces keep their tag.
    for (Eigen::Index f = 0; f < faceTags.size(); ++f)
        if (isBorderTriangle(int(f)))
            faceTags(f) = 1;
}

void ZpRetopologize::calcGradient(Eigen::VectorXd& scalar, Eigen::MatrixXd& out)
{
    const Eigen::Index nV = workVertices.rows();
    Eigen::SparseMatrix<double> G;
    if (scalar.size() != nV || !zp::gradientOperator(workVertices, workFaces, G)) {
        zpLog(interface) << "Warning:" << "No gradient for a scalar of" << int(scalar.size()) << "values on"
                         << int(nV) << "vertices";
        // Callers still get one row per vertex on failure, all zero.
        out.setZero(nV, 3);
        return;
    }
    const Eigen::MatrixXd perFace = zp::gradientRows(G * scalar, workFaces.rows());
    zp::averageOntoVertices(workVertices, workFaces, perFace, out);
}
