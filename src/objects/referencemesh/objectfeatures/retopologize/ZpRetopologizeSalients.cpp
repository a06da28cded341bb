// Salient feature lines of the work mesh: per vertex the rate of change of each principal curvature along
// its own direction (extremality), its zero crossings inside triangles that pass the gradient and
// dominance tests as straight segments, and one cotangent-weighted smoothing step of the extremality.
#include "objects/referencemesh/objectfeatures/retopologize/ZpRetopologize.h"

#include "app/ZpInterface.h"
#include "curvature/PrincipalCurvature.h"
#include "framework/ZpLog.h"
#include "geometry/Gradient.h"
#include "geometry/MeshMeasures.h"

#include <Eigen/Geometry>

#include <cmath>

namespace {

// Values this close to zero count as zero when crossings are placed, so that a corner on the line is
// taken as the crossing instead of a point a rounding error away from it.
double snapped(double value)
{
    return std::abs(value) < 1e-9 ? 0.0 : value;
}

// Zero belongs to neither side, so an edge with a zero at one end passes this test and goes on to
// the corner cases of its caller.
bool sameStrictSign(double a, double b)
{
    return (a > 0.0 && b > 0.0) || (a < 0.0 && b < 0.0);
}

Eigen::Vector3d position(const Eigen::MatrixXd& V, int v)
{
    return V.row(v).transpose();
}

// What one principal curvature's pass reads and writes.
struct Kind
{
    // The references point at the caller's data, so a Kind must not outlive the matrices, vectors
    // and sets it was built from.
    const Eigen::MatrixXd& dirs;
    const Eigen::VectorXd& ext;
    const Eigen::VectorXd& values;
    const Eigen::VectorXd& otherValues;
    const std::set<int>& regular;
    // -1: the minimal kind wants the gradient against the summed directions, +1 the maximal kind along them.
    double gradientSign;
    // Only appended to here; feature_lines empties the list before the passes run.
    std::vector<Eigen::Matrix<double, 2, 3>>& segments;
    // One flag per face of the mesh, set by regularTriangles and read by irregularTriangles, which
    // is why the regular pass of a kind has to come first.
    std::vector<char> crossed;
};

void appendSegment(std::vector<Eigen::Matrix<double, 2, 3>>& segments, const Eigen::Vector3d& a,
                   const Eigen::Vector3d& b)
{
    Eigen::Matrix<double, 2, 3> s;
    s.row(0) = a.transpose();
    s.row(1) = b.transpose();
    segments.push_back(s);
}

// Treats the extremality as linear inside each regular triangle and cuts the triangle along its
// zero line, once the gradient and dominance tests let it through.
void regularTriangles(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Kind& kind)
{
    const Eigen::Index nF = F.rows();
    for (int f : kind.regular) {
        // The set holds bare face indices, so one that does not name a row of F is passed over
        // rather than read.
        if (f < 0 || f >= nF)
            continue;
        int q[3];
        Eigen::Vector3d x[3], t[3];
        double s[3], u[3];
        for (int j = 0; j < 3; ++j) {
            q[j] = F(f, j);
            x[j] = position(V, q[j]);
            t[j] = kind.dirs.row(q[j]).transpose();
        }
        for (int j = 0; j < 3; ++j) {
            // A principal direction has no preferred sense, so corners 1 and 2 are turned to agree
            // with corner 0. The extremality is a derivative along that direction and changes sign
            // with it: a corner with value 2 whose direction opposes corner 0's enters as -2.
            s[j] = t[j].dot(t[0]) < 0.0 ? -1.0 : 1.0;
            u[j] = s[j] * kind.ext(q[j]);
        }
        const Eigen::Vector3d g = zp::triangleGradient(x, u);
        // Had corner 0 pointed the other way, the gradient and the summed directions would both
        // change sign, so the outcome does not depend on the sense stored in the matrix.
        const double along = g.dot(s[0] * t[0] + s[1] * t[1] + s[2] * t[2]);
        // Written as a negated comparison so that a NaN is rejected along with zero and the wrong
        // sign.
        if (!(kind.gradientSign * along > 0.0))
            continue;
        // Sums stand in for the means over the corners, as the factor of a third would not change
        // the comparison. A tie fails for both kinds.
        const double own = kind.values(q[0]) + kind.values(q[1]) + kind.values(q[2]);
        const double other = kind.otherValues(q[0]) + kind.otherValues(q[1]) + kind.otherValues(q[2]);
        if (!(std::abs(own) > std::abs(other)))
            continue;
        Eigen::Vector3d points[3];
        int count = 0;
        // Walks the three edges and collects at most two points. Corner values 0, 2, -2 give
        // corner 0 from the first edge, the midpoint of the second, and nothing from the third,
        // since it ends at corner 0.
        for (int n = 0; n < 3; ++n) {
            const int a = n, b = (n + 1) % 3, c = (n + 2) % 3;
            const double P = snapped(u[a]), R = snapped(u[b]), T = snapped(u[c]);
            if (P == 0.0 && R == 0.0 && T == 0.0)
                continue;
            if (sameStrictSign(P, R))
                continue;
            if (P == 0.0)
                points[count++] = x[a];
            else if (R == 0.0)
                continue; // b itself: the edge that starts at b adds it
            else
                points[count++] = (P * x[b] - R * x[a]) / (P - R);
            // Reached only when a point was added, so the flag tells irregular neighbours that the
            // line touches this triangle.
            kind.crossed[size_t(f)] = 1;
        }
        if (count == 2)
            appendSegment(kind.segments, points[0], points[1]);
    }
}

// Directions cannot be aligned over an irregular triangle, so it gets no gradient of its own. It
// takes points on the edges it shares with regular triangles that were crossed, and joins them.
void irregularTriangles(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXi& TT,
                        const Eigen::MatrixXd& barycentres, Kind& kind)
{
    const Eigen::Index nF = F.rows();
    for (Eigen::Index f = 0; f < nF; ++f) {
        if (kind.regular.count(int(f)))
            continue;
        Eigen::Vector3d points[3];
        int count = 0;
        for (int l = 0; l < 3; ++l) {
            const int h = TT(f, l);
            // Border edges have no neighbour to take a crossing from, and the range test comes
            // first because the index is then used on the flags.
            if (h < 0 || h >= nF || !kind.regular.count(h) || !kind.crossed[size_t(h)])
                continue;
            const int a = F(f, l), b = F(f, (l + 1) % 3);
            const double o = snapped(kind.ext(a)), t = snapped(kind.ext(b));
            if (sameStrictSign(o, t))
                continue;
            // The corner choice mirrors the one in regularTriangles: with consistent winding the
            // neighbour runs this edge from b to a, so the corner that starts the edge there ends
            // it here.
            if (t == 0.0)
                points[count++] = position(V, b);
            else if (o == 0.0)
                continue;
            else
                points[count++] = (o * position(V, b) - t * position(V, a)) / (o - t);
        }
        // Two points make one segment and three meet at the barycentre; a single point has nothing
        // to join and is dropped.
        if (count == 2) {
            appendSegment(kind.segments, points[0], points[1]);
        } else if (count == 3) {
            const Eigen::Vector3d centre = barycentres.row(f).transpose();
            for (const Eigen::Vector3d& p : points)
                appendSegment(kind.segments, centre, p);
        }
    }
}

} // namespace

void ZpRetopologize::calcSalients()
{
    if (interface)
        interface->startTimer(0, QStringLiteral("Calculate principal directions..."));
    const Eigen::Index nV = workVertices.rows(), nF = workFaces.rows();
    // The extraction walks the adjacency of the work mesh; tables of another mesh would be read out of range.
    if (nF == 0 || workFaces.cols() != 3 || VF.size() != size_t(nV) || adjacency.size() != size_t(nV)
        || TT.rows() != nF) {
        zpLog(interface) << "Warning:" << "No work mesh for feature lines";
        // Closes the timer started above, on this early way out as well.
        if (interface)
            interface->logDoneTimer(0);
        return;
    }
    // Classes left from an earlier extraction may describe a mesh that has moved since (smoothing keeps the
    // tables): a triangle would then count as regular and irregular at once.
    minRegularFaces.clear();
    minIrregularFaces.clear();
    maxRegularFaces.clear();
    maxIrregularFaces.clear();
    // The steps below rebuild these tables only when their sizes do not fit. After a move of the
    // vertices the sizes still match, so it is this recomputation that keeps old areas and
    // gradients out.
    zp::doubleArea(workVertices, workFaces, faceDoubleAreas);
    zp::barycenters(workVertices, workFaces, faceBarycenters);
    zp::gradientOperator(workVertices, workFaces, faceGradient);
    // Also fills the regular and irregular sets, which feature_lines relies on.
    compute_extremality(workVertices, workFaces, minCurvature, maxCurvature, minCurvatureDir, maxCurvatureDir,
                        minExtremality, maxExtremality);
    feature_lines(workVertices, workFaces, minCurvature, maxCurvature, minCurvatureDir, maxCurvatureDir,
                  minExtremality, maxExtremality);
    // Runs after the segments are cut, so it changes the stored extremality values but not the
    // lines.
    smooth_feature_line(workVertices, minCurvatureDir, maxCurvatureDir, minExtremality, maxExtremality);
    if (interface)
        interface->logDoneTimer(0);
}

void ZpRetopologize::compute_extremality(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                                         Eigen::VectorXd& minValues, Eigen::VectorXd& maxValues,
                                         Eigen::MatrixXd& minDirs, Eigen::MatrixXd& maxDirs, Eigen::VectorXd& minExt,
                                         Eigen::VectorXd& maxExt)
{
    const Eigen::Index nV = V.rows(), nF = F.rows();
    // The maximal outputs come before the minimal ones in this call. On failure everything is
    // zeroed: zero directions make every triangle irregular, the extremalities become 0 and no
    // segments follow.
    if (!zp::principalCurvature(V, F, maxDirs, minDirs, maxValues, minValues, curvatureRadius, true)) {
        maxDirs.setZero(nV, 3);
        minDirs.setZero(nV, 3);
        maxValues.setZero(nV);
        minValues.setZero(nV);
    }
    // Has to precede the loop over the vertices, which averages over regular triangles only.
    compute_triangle_regularity(F, minDirs, minRegularFaces, minIrregularFaces);
    compute_triangle_regularity(F, maxDirs, maxRegularFaces, maxIrregularFaces);
    // The operator has three rows per face, one for each gradient component, and one column per
    // vertex.
    if (faceGradient.rows() != 3 * nF || faceGradient.cols() != nV)
        zp::gradientOperator(V, F, faceGradient);
    if (faceDoubleAreas.size() != nF)
        zp::doubleArea(V, F, faceDoubleAreas);
    // The curvature is taken as linear on each triangle, so one gradient row per face describes
    // it.
    const Eigen::MatrixXd minGradients = zp::gradientRows(faceGradient * minValues, nF);
    const Eigen::MatrixXd maxGradients = zp::gradientRows(faceGradient * maxValues, nF);
    minExt.resize(nV);
    maxExt.resize(nV);
    for (Eigen::Index i = 0; i < nV; ++i) {
        minExt(i) = vertex_extremality(int(i), minDirs, minGradients, minRegularFaces);
        maxExt(i) = vertex_extremality(int(i), maxDirs, maxGradients, maxRegularFaces);
    }
}

// Sorts faces by whether signs exist that make the three corner directions agree pairwise. It only
// inserts, so the caller has to empty both sets first.
void ZpRetopologize::compute_triangle_regularity(const Eigen::MatrixXi& F, const Eigen::MatrixXd& dirs,
                                                 std::set<int>& regular, std::set<int>& irregular)
{
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
        // A face naming a vertex without a direction counts as irregular, which keeps its corners
        // from being read below.
        if ((F.row(f).array() < 0).any() || (F.row(f).array() >= dirs.rows()).any()) {
            irregular.insert(irregular.end(), int(f));
            continue;
        }
        const Eigen::Vector3d d0 = dirs.row(F(f, 0)).transpose();
        const Eigen::Vector3d d1 = dirs.row(F(f, 1)).transpose();
        const Eigen::Vector3d d2 = dirs.row(F(f, 2)).transpose();
        const double p01 = d0.dot(d1), p12 = d1.dot(d2), p02 = d0.dot(d2);
        // Flipping a flips the sign of two products at once, so a = +1 covers every choice.
        bool isRegular = false;
        // Products p01 = -0.9, p12 = -0.7, p02 = 0.8 pass with b = -1 and c = 1. With 0.5, 0.5,
        // -0.5 no choice works, and a product of exactly zero fails too.
        for (double b : {1.0, -1.0})
            for (double c : {1.0, -1.0})
                isRegular = isRegular || (b * p01 > 0.0 && b * c * p12 > 0.0 && c * p02 > 0.0);
        std::set<int>& into = isRegular ? regular : irregular;
        // Indices come in ascending order: the end is the place of each.
        into.insert(into.end(), int(f));
    }
}

// The mean derivative of the curvature along the vertex's own direction, weighted by area over its
// regular triangles. Double areas 2 and 6 with derivatives 1 and 3 give (2 + 18) / 8 = 2.5; the
// doubling cancels.
double ZpRetopologize::vertex_extremality(int vertex, const Eigen::MatrixXd& dirs,
                                          const Eigen::MatrixXd& faceGradients, const std::set<int>& regular) const
{
    if (vertex < 0 || size_t(vertex) >= VF.size() || vertex >= dirs.rows())
        return 0.0;
    const Eigen::RowVector3d t = dirs.row(vertex);
    double sum = 0.0, weights = 0.0;
    for (int f : VF[size_t(vertex)]) {
        if (!regular.count(f) || f >= faceDoubleAreas.size() || f >= faceGradients.rows())
            continue;
        const double w = faceDoubleAreas(f);
        sum += w * faceGradients.row(f).dot(t);
        weights += w;
    }
    // A vertex with no regular triangle, or only ones without area, gets 0 instead of a division
    // by zero.
    return weights == 0.0 ? 0.0 : sum / weights;
}

void ZpRetopologize::feature_lines(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F,
                                   const Eigen::VectorXd& minValues, const Eigen::VectorXd& maxValues,
                                   const Eigen::MatrixXd& minDirs, const Eigen::MatrixXd& maxDirs,
                                   const Eigen::VectorXd& minExt, const Eigen::VectorXd& maxExt)
{
    // Emptied before the size checks, so a mismatch leaves no lines rather than those of an
    // earlier run.
    minFeatureSegments.clear();
    maxFeatureSegments.clear();
    const Eigen::Index nV = V.rows(), nF = F.rows();
    if (minDirs.rows() != nV || maxDirs.rows() != nV || minExt.size() != nV || maxExt.size() != nV
        || minValues.size() != nV || maxValues.size() != nV || TT.rows() != nF)
        return;
    if (faceBarycenters.rows() != nF)
        zp::barycenters(V, F, faceBarycenters);
    // Aggregate initialisation follows the member order of Kind; own and other curvature values
    // swap places between the two kinds.
    Kind minimal{minDirs, minExt, minValues, maxValues, minRegularFaces, -1.0, minFeatureSegments,
                 std::vector<char>(size_t(nF), 0)};
    Kind maximal{maxDirs, maxExt, maxValues, minValues, maxRegularFaces, 1.0, maxFeatureSegments,
                 std::vector<char>(size_t(nF), 0)};
    regularTriangles(V, F, minimal);
    regularTriangles(V, F, maximal);
    irregularTriangles(V, F, TT, faceBarycenters, minimal);
    irregularTriangles(V, F, TT, faceBarycenters, maximal);
}

void ZpRetopologize::smooth_feature_line(const Eigen::MatrixXd& V, const Eigen::MatrixXd& minDirs,
                                         const Eigen::MatrixXd& maxDirs, Eigen::VectorXd& minExt,
                                         Eigen::VectorXd& maxExt)
{
    const Eigen::Index nV = V.rows();
    if (minDirs.rows() != nV || maxDirs.rows() != nV || minExt.size() != nV || maxExt.size() != nV
        || adjacency.size() < size_t(nV))
        return;
    // Changes are summed apart and applied after the loop, so each vertex sees its neighbours' old
    // values and the visiting order does not matter.
    Eigen::VectorXd minSum = Eigen::VectorXd::Zero(nV), maxSum = Eigen::VectorXd::Zero(nV);
    for (Eigen::Index i = 0; i < nV; ++i) {
        for (int k : adjacency[size_t(i)]) {
            if (k < 0 || k >= nV)
                continue;
            const double w = double(cotan_weight(int(i), k));
            // Brings the neighbour's value to this vertex's sense of direction. With own value 1,
            // an opposed neighbour at -3 and weight 1, the term is 3 - 1 = 2 and the vertex ends
            // at 1.2.
            const double sigmaMin = minDirs.row(i).dot(minDirs.row(k)) < 0.0 ? -1.0 : 1.0;
            const double sigmaMax = maxDirs.row(i).dot(maxDirs.row(k)) < 0.0 ? -1.0 : 1.0;
            minSum(i) += w * (sigmaMin * minExt(k) - minExt(i));
            maxSum(i) += w * (sigmaMax * maxExt(k) - maxExt(i));
        }
    }
    // The sum is not divided by the total weight, so the size of the step grows with the
    // cotangents round the vertex.
    minExt += 0.1 * minSum;
    maxExt += 0.1 * maxSum;
}

// Half the sum of the cotangents of the two angles facing edge i-j. Edges without exactly two
// triangles, such as border edges, weigh 0.
float ZpRetopologize::cotan_weight(int i, int j) const
{
    if (i < 0 || size_t(i) >= VF.size())
        return 0.f;
    int faces[2];
    int count = 0;
    for (int f : VF[size_t(i)]) {
        if (f < 0 || f >= workFaces.rows())
            continue;
        if (workFaces(f, 0) == j || workFaces(f, 1) == j || workFaces(f, 2) == j) {
            // A third triangle on the edge ends the search before the two-entry array would
            // overflow.
            if (count == 2)
                return 0.f;
            faces[count++] = f;
        }
    }
    if (count != 2)
        return 0.f;
    const Eigen::Vector3d xi = position(workVertices, i), xj = position(workVertices, j);
    double sum = 0.0;
    for (int f : faces) {
        // Looks for the corner that is neither i nor j: for a face (i, o, j) the last column holds
        // j, so the middle one is taken.
        int o = workFaces(f, 2);
        if (o == i || o == j)
            o = workFaces(f, 1);
        if (o == i || o == j)
            o = workFaces(f, 0);
        const Eigen::Vector3d a = xi - position(workVertices, o), b = xj - position(workVertices, o);
        // The length of the cross product is twice the triangle's area, and the dot product over
        // it is the cotangent of the angle at o.
        const double area = a.cross(b).norm();
        // A triangle without area has no finite cotangent; its edge does not pull in the smoothing.
        if (!(area > 0.0))
            return 0.f;
        sum += a.dot(b) / area;
    }
    // Two equilateral triangles give about 0.577, two right angles give 0, and facing angles that
    // add up to more than 180 degrees give a negative weight.
    return float(0.5 * sum);
}
