// Functions over per-vertex and per-face value vectors and face matrices that the retopology and the bake
// use to normalise and smooth curvature, build vertex neighbourhoods and grow face tags, and the statistics
// record of a triangle mesh. Sequential and reentrant; no log.
#pragma once

#include <Eigen/Core>

#include <vector>

namespace zp {

struct ZpEigenMeshStats
{
    float totalArea = 0.f;
    float minArea = 0.f;
    float maxArea = 0.f;
    float meanArea = 0.f;
    float minPerimeter = 0.f;
    float maxPerimeter = 0.f;
    float meanPerimeter = 0.f;
    float minEdgeLength = 0.f;
    float maxEdgeLength = 0.f;
    float meanEdgeLength = 0.f;
    double centroid[3] = {0, 0, 0};
    double extent[3] = {0, 0, 0};
    double bboxMin[3] = {0, 0, 0};
    double bboxMax[3] = {0, 0, 0};
    double bboxCenter[3] = {0, 0, 0};
    double bboxSize[3] = {0, 0, 0};
};

// (v - min) / |max - min| in place; a constant vector becomes all zeros.
void unitizeVectorXd(Eigen::VectorXd& v);
// Every row divided by its length; a zero row has no direction and stays zero instead of becoming NaN.
void normalizeRowsOrZero(Eigen::MatrixXd& X);
// unitizeVectorXd, then mapped onto [a, b].
void reRangeVectorXd(double a, double b, Eigen::VectorXd& v);
// SF: per face row of F, the mean of S over the row's columns.
void averageOntoFaces(const Eigen::MatrixXi& F, const Eigen::VectorXd& S, Eigen::VectorXd& SF);
// out: per vertex, the mean of S over the other two corners of every triangle it is in (a neighbour of two
// triangles counts twice); 0 for a vertex in no triangle.
void averageOverNeighbours(const Eigen::VectorXd& S, const Eigen::MatrixXi& F, Eigen::VectorXd& out);
// A[v]: the vertices joined to v by a triangle edge, ascending and without repeats; sized to the largest
// index plus one. An empty F gives an empty list.
void adjacencyList(const Eigen::MatrixXi& F, std::vector<std::vector<int>>& A);
// Grows the region around faces tagged `key` over `passes` passes: untagged faces (-1) and the key's faces
// untag the other labels next to them; then every untagged face takes `value`. Returns how many did.
int expandTag(int key, int value, const Eigen::MatrixXi& F, Eigen::VectorXi& tags, int passes);
// Fills the record for a triangle mesh; an empty V or F leaves it as it was. Minima are true minima.
void calcStats(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, ZpEigenMeshStats& stats);

} // namespace zp
