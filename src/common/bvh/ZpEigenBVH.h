// ZpEigenBVH: a matrix-mesh hierarchy over a vertex and triangle matrix of the automatic features, with its
// own float copies of positions, area-weighted vertex normals and triangles. One is built per operation (a
// laser scan, a retopology run, a bake) and queried through `bvh` from any number of threads.
#pragma once

#include "bvh/ZpMatrixBVH.h"
#include "kernel/ZpProgress.h"

#include <Eigen/Core>

class ZpEigenBVH
{
public:
    // V: one row per vertex, x, y, z in its first three columns; F: one row of three vertex indices per
    // triangle. A face matrix that is not three wide, or that names a missing vertex, is refused with one
    // log line: the hierarchy is then empty and every query finds nothing.
    ZpEigenBVH(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const zp::ZpProgress& progress = {});
    ~ZpEigenBVH();
    ZpEigenBVH(const ZpEigenBVH&) = delete;
    ZpEigenBVH& operator=(const ZpEigenBVH&) = delete;

    zp::BVH* bvh = nullptr;
    zp::MatrixXf V; // 3 x vertices
    zp::MatrixXf N; // 3 x vertices, unit (zero for a vertex without area around it)
    zp::MatrixXu F; // 3 x triangles
};
