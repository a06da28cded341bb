// Value-vector, neighbourhood, tag and statistics functions over vertex and face matrices.
#include "geometry/MatrixFunctions.h"

#include "geometry/Adjacency.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zp {

// Normalises value vectors and matrix rows, averages vertex values over faces and neighbours,
// lists vertex neighbours, relabels faces and measures a mesh. The functions keep no state between
// calls, and results go back through the reference arguments. reRangeVectorXd builds on
// unitizeVectorXd; the others do not call each other. Entries of F are used directly as
// subscripts, so callers must pass indices that fit S or V.
void normalizeRowsOrZero(Eigen::MatrixXd& X)
{
    for (Eigen::Index r = 0; r < X.rows(); ++r) {
        const double length = X.row(r).norm();
        if (length > 0.0)
            X.row(r) /= length;
    }
}

void unitizeVectorXd(Eigen::VectorXd& v)
{
    if (v.size() == 0)
        return;
    const double lo = v.minCoeff();
    const double range = std::abs(v.maxCoeff() - lo);
    // A flat field has no spread to normalise; it lies at the bottom of the range rather than becoming NaN.
    if (!(range > 0.0)) {
        v.setZero();
        return;
    }
    // For (2, 4, 6), lo is 2 and range is 4, which gives (0, 0.5, 1).
    v = (v.array() - lo) / range;
}

void reRangeVectorXd(double a, double b, Eigen::VectorXd& v)
{
    unitizeVectorXd(v);
    // Unit values are stretched by b - a and shifted by a: (0, 0.5, 1) with a = 10 and b = 20
    // becomes (10, 15, 20). A constant vector arrives as zeros and so ends at a, and a b below a
    // reverses the order.
    v = v.array() * (b - a) + a;
}

void averageOntoFaces(const Eigen::MatrixXi& F, const Eigen::VectorXd& S, Eigen::VectorXd& SF)
{
    // SF is cleared before S is read, so the two must be separate vectors.
    SF.setZero(F.rows());
    if (F.cols() == 0)
        return;
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
        double sum = 0.0;
        for (Eigen::Index k = 0; k < F.cols(); ++k)
            sum += S[F(f, k)];
        SF[f] = sum / (double)F.cols();
    }
}

// Sums and counts are gathered per triangle and divided at the end. With triangles (0, 1, 2) and
// (0, 2, 3) and S = (1, 2, 3, 4), vertex 0 collects 2 + 3 + 3 + 4 = 12 over a count of 4, giving
// 3; vertex 2 weighs double because both triangles hold it.
void averageOverNeighbours(const Eigen::VectorXd& S, const Eigen::MatrixXi& F, Eigen::VectorXd& out)
{
    out.setZero(S.size());
    Eigen::VectorXi count = Eigen::VectorXi::Zero(S.size());
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
        const int a = F(f, 0), b = F(f, 1), c = F(f, 2);
        out[a] += S[b] + S[c];
        out[b] += S[c] + S[a];
        out[c] += S[a] + S[b];
        count[a] += 2;
        count[b] += 2;
        count[c] += 2;
    }
    for (Eigen::Index i = 0; i < out.size(); ++i)
        out[i] = count[i] > 0 ? out[i] / count[i] : 0.0;
}

void adjacencyList(const Eigen::MatrixXi& F, std::vector<std::vector<int>>& A)
{
    A.clear();
    if (F.size() == 0)
        return;
    // Only the first three columns set the size, as only they are read below. Vertices above the
    // largest index used get no list, so A can be shorter than the vertex count.
    A.resize((size_t)F.leftCols(std::min<Eigen::Index>(3, F.cols())).maxCoeff() + 1);
    for (Eigen::Index f = 0; f < F.rows(); ++f)
        for (int k = 0; k < 3; ++k) {
            const int a = F(f, k), b = F(f, (k + 1) % 3);
            A[a].push_back(b);
            A[b].push_back(a);
        }
    // An edge shared by two triangles was pushed twice in each direction. Sorting comes first
    // because std::unique removes only adjacent repeats.
    for (std::vector<int>& list : A) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
}

int expandTag(int key, int value, const Eigen::MatrixXi& F, Eigen::VectorXi& tags, int passes)
{
    if (tags.size() != F.rows())
        return 0;
    Eigen::MatrixXi TT, TTi;
    triangleTriangleAdjacency(F, TT, TTi);
    for (int pass = 0; pass < passes; ++pass) {
        for (Eigen::Index f = 0; f < TT.rows(); ++f) {
            if (tags[f] != key && tags[f] != -1)
                continue;
            for (int k = 0; k < 3; ++k) {
                const int g = TT(f, k);
                // Testing g >= 0 first keeps a negative adjacency entry from being used as a
                // subscript.
                if (g >= 0 && tags[g] != key && tags[g] != -2)
                    tags[g] = -2;
            }
        }
        // The mark -2 is temporary: it turns back into -1 before the next pass and before the
        // final relabelling, which looks for -1 only.
        for (Eigen::Index f = 0; f < tags.size(); ++f)
            if (tags[f] == -2)
                tags[f] = -1;
    }
    int given = 0;
    // Every face at -1 takes the value and is counted, wherever it lies, so this also happens when
    // passes is 0.
    for (Eigen::Index f = 0; f < tags.size(); ++f)
        if (tags[f] == -1) {
            tags[f] = value;
            ++given;
        }
    return given;
}

void calcStats(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, ZpEigenMeshStats& stats)
{
    if (V.rows() == 0 || F.rows() == 0)
        return;
    const float inf = std::numeric_limits<float>::infinity();
    double sum[3] = {0, 0, 0};
    float lo[3], hi[3];
    for (int a = 0; a < 3; ++a)
        lo[a] = hi[a] = (float)V(0, a);
    for (Eigen::Index i = 0; i < V.rows(); ++i)
        for (int a = 0; a < 3; ++a) {
            const float x = (float)V(i, a);
            sum[a] += V(i, a);
            lo[a] = std::min(lo[a], x);
            hi[a] = std::max(hi[a], x);
        }
    float totalArea = 0.f, maxArea = 0.f, maxPerimeter = 0.f, maxEdge = 0.f, perimeterSum = 0.f, edgeSum = 0.f;
    // True minima: starting from the extents would report 0 for every flat mesh.
    float minArea = inf, minPerimeter = inf, minEdge = inf;
    // This box grows from triangle corners only, while the centroid sum and lo and hi run over all
    // rows of V. A vertex that no triangle uses therefore moves the centroid but not the box.
    Eigen::Vector3f boxMin = Eigen::Vector3f::Constant(inf), boxMax = Eigen::Vector3f::Constant(-inf);
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
        const Eigen::Vector3f a = V.row(F(f, 0)).head<3>().transpose().cast<float>();
        const Eigen::Vector3f b = V.row(F(f, 1)).head<3>().transpose().cast<float>();
        const Eigen::Vector3f c = V.row(F(f, 2)).head<3>().transpose().cast<float>();
        const float lengths[3] = {(b - a).norm(), (c - b).norm(), (c - a).norm()};
        float perimeter = 0.f;
        for (float l : lengths) {
            // Edges without length are left out so that minEdge is the shortest edge with a real
            // length.
            if (!(l > 0.f))
                continue;
            perimeter += l;
            edgeSum += l;
            minEdge = std::min(minEdge, l);
            maxEdge = std::max(maxEdge, l);
        }
        const float area = 0.5f * (b - a).cross(c - a).norm();
        totalArea += area;
        minArea = std::min(minArea, area);
        maxArea = std::max(maxArea, area);
        perimeterSum += perimeter;
        minPerimeter = std::min(minPerimeter, perimeter);
        maxPerimeter = std::max(maxPerimeter, perimeter);
        boxMin = boxMin.cwiseMin(a).cwiseMin(b).cwiseMin(c);
        boxMax = boxMax.cwiseMax(a).cwiseMax(b).cwiseMax(c);
    }
    const float faces = (float)F.rows();
    stats.totalArea = totalArea;
    stats.minArea = minArea;
    stats.maxArea = maxArea;
    stats.meanArea = totalArea / faces;
    stats.minPerimeter = minPerimeter;
    stats.maxPerimeter = maxPerimeter;
    stats.meanPerimeter = perimeterSum / faces;
    // A mesh whose every edge has length 0 has no shortest edge; 0 reads better than infinity.
    stats.minEdgeLength = minEdge == inf ? 0.f : minEdge;
    stats.maxEdgeLength = maxEdge;
    // The divisor counts three edges per face, including zero-length ones, and an edge shared by
    // two faces enters twice. A single 3-4-5 triangle gives 12 / 3 = 4.
    stats.meanEdgeLength = edgeSum / (3.f * faces);
    for (int a = 0; a < 3; ++a) {
        stats.centroid[a] = sum[a] / (double)V.rows();
        stats.extent[a] = (double)std::abs(hi[a]) + (double)std::abs(lo[a]);
        stats.bboxMin[a] = boxMin[a];
        stats.bboxMax[a] = boxMax[a];
        stats.bboxCenter[a] = (stats.bboxMin[a] + stats.bboxMax[a]) / 2.0;
        stats.bboxSize[a] = std::abs(stats.bboxMax[a] - stats.bboxMin[a]);
    }
}

} // namespace zp
