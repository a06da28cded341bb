// ZpSingularityFinder: the singular vertices of a cross field given by one direction per triangle. Each
// interior edge contributes the angle between its two triangles' local frames (unfolded into one plane) and
// the whole number of quarter turns the field jumps across it; with the angle sum of each vertex they give
// an index in turns. A vertex of positive index becomes a valence-5 vertex of the quad mesh, one of negative
// index a valence-3 vertex. Border vertices are never singular. One finder serves one query.
#pragma once

#include <Eigen/Core>

#include <vector>

class ZpInterface;

class ZpSingularityFinder
{
public:
    ZpSingularityFinder() = default;
    ~ZpSingularityFinder() = default;

    // Receives the reports of the geometry checks; may stay null.
    ZpInterface* iface = nullptr;
    Eigen::MatrixXd V;
    Eigen::MatrixXi F;
    // One direction per triangle; only its part in the triangle's plane counts.
    Eigen::MatrixXd faceDirections;
    // Ascending, with the matching valences (5 or 3).
    std::vector<int> singularVertices;
    std::vector<int> singularValences;
    Eigen::MatrixXi edgeVertices;
    Eigen::MatrixXi faceEdges;
    Eigen::MatrixXi edgeFaces;
    // Index of every vertex in turns (a multiple of a quarter).
    Eigen::VectorXd singularityIndex;
    Eigen::MatrixXd faceNormals;
    // Angle from the first face's frame to the second's across each edge; 0 on borders.
    Eigen::VectorXd k;
    // Quarter turns the field jumps across each edge; 0 on borders.
    Eigen::VectorXi jumps;
    std::vector<Eigen::Matrix<double, 2, 3>> localFrames;
    std::vector<bool> borderEdges;

    // Runs the whole computation; false (nothing listed) when the edge topology cannot be built.
    bool findSingularities();
    void computek();
    // Transport angle of edge e into k(e); the bits of the planarity checks that failed (0: all held).
    unsigned char transportAngle(Eigen::Index e);
    void computeJumps();
    void findCones();
    // Angle sum of every vertex minus 2 pi.
    Eigen::VectorXd angleDefect() const;
    // Angle of the vector in the triangle's local frame.
    double convert3DtoLocal(unsigned triangle, const Eigen::Vector3d& v) const;
    Eigen::Vector3d convertLocalto3D(unsigned triangle, double angle) const;

private:
    // Reports a failed check through the interface; returns the condition.
    bool check(const char* text, bool condition, int line) const;
    // Vertices that a triangle uses.
    std::vector<char> used;
};
