// Where a quad vertex sits on a rim that runs straight (a thin part's edge, wrapped by its quads): the
// rim's direction, along which the evening of the corners slides it, and the quads that show the rim
// turning beside it, where it stays.
#pragma once

#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>

#include <cmath>
#include <vector>

// A quad turned more than 60 degrees from the surface under a vertex wraps a rim there (the turn that
// marks the vertices on rims and tips).
constexpr double kRimTurnCosine = 0.5;
// A rim turns under a vertex by the largest angle between the normals of two quads that wrap it; more
// than 45 degrees, halfway from running straight (the normals alike) to a corner of the rim (a quad's
// turn, 90 degrees), marks a corner of the rim, as for a border's corners.
constexpr double kRimCornerCosine = M_SQRT1_2;
// The quads round a vertex on a straight rim all face square to it. One that leans along the rim by more
// than 22.5 degrees (halfway to the 45 degrees of a quad cut across a right-angled corner of the rim)
// shows the rim turning there.
const double kRimLeanSine = std::sin(M_PI / 8.0);

// The unit direction of the straight rim under a vertex, from its surface normal (unit) and its quads'
// normals (any length), or zero where there is none: no quad wraps a rim there, every quad does (no side
// of the rim to stand on), a quad has no area, or the wrapping quads' normals spread as at a corner of the
// rim or a tip (see kRimCornerCosine). The rim runs along the surface normal crossed with the wrapping
// quads' mean normal.
inline Eigen::Vector3d rimDirectionAt(const Eigen::Vector3d& normal, const std::vector<Eigen::Vector3d>& quadNormals)
{
    std::vector<Eigen::Vector3d> wrapping;
    wrapping.reserve(quadNormals.size());
    for (const Eigen::Vector3d& q : quadNormals) {
        const double length = q.norm();
        if (!(length > 0.0))
            return Eigen::Vector3d::Zero();
        if (!(q.dot(normal) > kRimTurnCosine * length))
            wrapping.push_back(q / length);
    }
    if (wrapping.empty() || wrapping.size() == quadNormals.size())
        return Eigen::Vector3d::Zero();
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    for (size_t a = 0; a < wrapping.size(); ++a) {
        sum += wrapping[a];
        for (size_t b = a + 1; b < wrapping.size(); ++b)
            if (!(wrapping[a].dot(wrapping[b]) >= kRimCornerCosine))
                return Eigen::Vector3d::Zero();
    }
    const Eigen::Vector3d along = normal.cross(sum);
    return along.norm() > 0.0 ? Eigen::Vector3d(along.normalized()) : Eigen::Vector3d::Zero();
}

// Whether the quads round a vertex (their normals, any length; those without area left out) all face
// square to one line, the line their normals lie furthest from, within kRimLeanSine.
inline bool quadsFaceSquareToALine(const std::vector<Eigen::Vector3d>& quadNormals)
{
    Eigen::Matrix3d spread = Eigen::Matrix3d::Zero();
    for (const Eigen::Vector3d& q : quadNormals)
        if (q.norm() > 0.0)
            spread += q.normalized() * q.normalized().transpose();
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(spread);
    const Eigen::Vector3d line = solver.eigenvectors().col(0);
    for (const Eigen::Vector3d& q : quadNormals)
        if (q.norm() > 0.0 && std::abs(q.normalized().dot(line)) > kRimLeanSine)
            return false;
    return true;
}
