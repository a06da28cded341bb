// The field chain that the automatic retopology runs before the mixed-integer quadrangulation, and
// checks of the finished map (fold-overs, seam transitions, integer points and iso-lines).
#pragma once

#include "common/ZpTestMeshes.h"
#include "field/CrossField.h"
#include "field/CutMesh.h"
#include "field/FaceFrames.h"
#include "field/NRosy.h"
#include "geometry/Adjacency.h"
#include "geometry/MeshMeasures.h"
#include "geometry/Normals.h"
#include "param/MixedIntegerQuadrangulation.h"

#include <Eigen/Geometry>

#include <Eigen/LU>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace zptest {

struct Param {
    Eigen::MatrixXd X1c, X2c, UV;
    Eigen::MatrixXi mismatch, seams, FUV;
    Eigen::VectorXi singular;
    zp::ZpMiqReport report;
};

// A cross field of a chosen direction per face: dir(centroid) projected onto the face, and its
// quarter turn about the face normal.
template <class Direction>
void fieldFrom(const Mesh& m, Direction dir, Eigen::MatrixXd& X1, Eigen::MatrixXd& X2)
{
    Eigen::MatrixXd N;
    zp::perFaceNormals(m.V, m.F, N);
    X1.resize(m.F.rows(), 3);
    X2.resize(m.F.rows(), 3);
    for (Eigen::Index f = 0; f < m.F.rows(); ++f) {
        const Eigen::RowVector3d c = (m.V.row(m.F(f, 0)) + m.V.row(m.F(f, 1)) + m.V.row(m.F(f, 2))) / 3.0;
        const Eigen::RowVector3d n = N.row(f);
        Eigen::RowVector3d d = dir(c);
        d = (d - d.dot(n) * n).normalized();
        X1.row(f) = d;
        X2.row(f) = n.cross(d);
    }
}

// Spheres: the grid of the cube seen from the centre, with its eight corners as singularities.
inline void cubeField(const Mesh& m, Eigen::MatrixXd& X1, Eigen::MatrixXd& X2)
{
    fieldFrom(m, [](const Eigen::RowVector3d& c) {
        Eigen::Index axis;
        c.cwiseAbs().maxCoeff(&axis);
        return Eigen::RowVector3d::Unit((axis + 1) % 3);
    }, X1, X2);
}

// Tori around the z axis: along the big circles, without singularities.
inline void ringField(const Mesh& m, Eigen::MatrixXd& X1, Eigen::MatrixXd& X2)
{
    fieldFrom(m, [](const Eigen::RowVector3d& c) { return Eigen::RowVector3d(-c.y(), c.x(), 0.0); }, X1, X2);
}

// Anything nearly flat: one direction everywhere.
inline void constantField(const Mesh& m, Eigen::MatrixXd& X1, Eigen::MatrixXd& X2)
{
    fieldFrom(m, [](const Eigen::RowVector3d&) { return Eigen::RowVector3d(1.0, 0.3, 0.0); }, X1, X2);
}

// The smoothest field through a single constrained face, as the field kernel makes it.
inline bool smoothField(const Mesh& m, Eigen::MatrixXd& X1, Eigen::MatrixXd& X2)
{
    Eigen::VectorXi b(1);
    b << 0;
    Eigen::MatrixXd bc = m.V.row(m.F(0, 1)) - m.V.row(m.F(0, 0));
    Eigen::VectorXd S;
    if (!zp::nrosy(m.V, m.F, b, bc, 4, X1, S))
        return false;
    Eigen::MatrixXd B1, B2, B3;
    zp::localBasis(m.V, m.F, B1, B2, B3);
    return zp::rotateVectors(X1, 1.57079632679489661923, B1, B2, X2);
}

// Total area of the mesh.
inline double surfaceArea(const Mesh& m)
{
    Eigen::VectorXd dblA;
    zp::doubleArea(m.V, m.F, dblA);
    return 0.5 * dblA.sum();
}

// Bisectors, combing, mismatch, singularities, seams, the combed frame, then the quadrangulation,
// with the gradient size that makes about `quads` grid cells on the surface.
inline bool parametrize(const Mesh& m, const Eigen::MatrixXd& X1, const Eigen::MatrixXd& X2, int quads,
                        zp::ZpMiqSettings settings, Param& p)
{
    Eigen::MatrixXd BIS1, BIS2, BIS1c, BIS2c;
    Eigen::VectorXd index;
    if (!zp::frameFieldBisectors(m.V, m.F, X1, X2, BIS1, BIS2) ||
        !zp::combCrossField(m.V, m.F, BIS1, BIS2, BIS1c, BIS2c) ||
        !zp::crossFieldMismatch(m.V, m.F, BIS1c, BIS2c, true, p.mismatch) ||
        !zp::findCrossFieldSingularities(m.V, m.F, p.mismatch, p.singular, index) ||
        !zp::cutMeshFromSingularities(m.V, m.F, p.mismatch, p.seams) ||
        !zp::combFrameField(m.V, m.F, X1, X2, BIS1c, BIS2c, p.X1c, p.X2c))
        return false;
    const double edge = std::sqrt(surfaceArea(m) / quads);
    const double diagonal = (m.V.colwise().maxCoeff() - m.V.colwise().minCoeff()).norm();
    settings.gradientSize = diagonal / edge;
    return zp::mixedIntegerQuadrangulation(m.V, m.F, p.X1c, p.X2c, p.mismatch, p.singular, p.seams, settings,
                                           p.UV, p.FUV, &p.report);
}

// The retopology's solver settings with a single solve (the retopology also stiffens; the stiffening
// loop is tested against this single solve), greedy rounding of everything.
inline zp::ZpMiqSettings retopologySettings()
{
    zp::ZpMiqSettings s;
    s.stiffness = 0.0;
    s.stiffeningIterations = 0;
    s.directRound = false;
    s.maxLocalIterations = 100000;
    s.maxCgIterations = 150;
    s.localError = 0.01;
    s.cgError = 0.01;
    s.roundingThreshold = 0.5;
    return s;
}

inline bool isInteger(double x, double tol = 1e-6)
{
    return std::abs(x - std::round(x)) <= tol;
}

// Triangles of zero or negative area in (u, v).
inline int foldedTriangles(const Eigen::MatrixXd& UV, const Eigen::MatrixXi& FUV)
{
    Eigen::VectorXd dblA;
    zp::doubleArea(UV, FUV, dblA);
    return static_cast<int>((dblA.array() <= 0.0).count());
}

// Interior edges whose two sides are not related by a quarter-turn rotation plus an integer
// translation (to tol); with integerTranslation false any translation counts.
inline int badTransitions(const Eigen::MatrixXi& F, const Eigen::MatrixXd& UV, const Eigen::MatrixXi& FUV,
                          bool integerTranslation = true, double tol = 1e-6)
{
    Eigen::MatrixXi TT, TTi;
    zp::triangleTriangleAdjacency(F, TT, TTi);
    int bad = 0;
    for (Eigen::Index f = 0; f < F.rows(); ++f)
        for (int k = 0; k < 3; ++k) {
            const int g = TT(f, k);
            if (g < f)
                continue;
            const int kg = TTi(f, k);
            const Eigen::Vector2d a0 = UV.row(FUV(f, k)).transpose(), a1 = UV.row(FUV(f, (k + 1) % 3)).transpose();
            const Eigen::Vector2d b0 = UV.row(FUV(g, (kg + 1) % 3)).transpose(), b1 = UV.row(FUV(g, kg)).transpose();
            bool ok = false;
            Eigen::Matrix2d R = Eigen::Matrix2d::Identity(), quarter;
            quarter << 0, -1, 1, 0;
            for (int r = 0; r < 4 && !ok; ++r, R = quarter * R) {
                const Eigen::Vector2d t = b0 - R * a0;
                ok = (b1 - R * a1 - t).norm() <= tol &&
                     (!integerTranslation || (isInteger(t.x(), tol) && isInteger(t.y(), tol)));
            }
            bad += ok ? 0 : 1;
        }
    return bad;
}

} // namespace zptest
