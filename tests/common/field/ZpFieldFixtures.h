// Cross fields on the generated test meshes, built the way the retopology drives the field kernels:
// principal directions on a sparse set of faces as hard constraints, or a single constraint.
#pragma once

#include "common/ZpTestMeshes.h"
#include "curvature/PrincipalCurvature.h"
#include "field/NRosy.h"
#include "geometry/MeshMeasures.h"

namespace zptest {

struct CrossField {
    Eigen::MatrixXd X1, X2;
    Eigen::VectorXd S;
};

// constraintStride > 0: every constraintStride-th face follows the mean maximal principal direction
// of its corners; 0: face 0 follows its first edge.
inline bool crossFieldOn(const Mesh& m, int constraintStride, CrossField& out)
{
    Eigen::VectorXi b;
    Eigen::MatrixXd bc;
    if (constraintStride > 0) {
        Eigen::MatrixXd PD1, PD2;
        Eigen::VectorXd PV1, PV2;
        if (!zp::principalCurvature(m.V, m.F, PD1, PD2, PV1, PV2, 2))
            return false;
        const Eigen::Index n = (m.F.rows() + constraintStride - 1) / constraintStride;
        b.resize(n);
        bc.resize(n, 3);
        for (Eigen::Index i = 0; i < n; ++i) {
            const int f = static_cast<int>(i * constraintStride);
            b(i) = f;
            bc.row(i) = PD1.row(m.F(f, 0)) + PD1.row(m.F(f, 1)) + PD1.row(m.F(f, 2));
        }
    } else {
        b.resize(1);
        b << 0;
        bc = m.V.row(m.F(0, 1)) - m.V.row(m.F(0, 0));
    }
    if (!zp::nrosy(m.V, m.F, b, bc, 4, out.X1, out.S))
        return false;
    Eigen::MatrixXd B1, B2, B3;
    zp::localBasis(m.V, m.F, B1, B2, B3);
    return zp::rotateVectors(out.X1, 1.57079632679489661923, B1, B2, out.X2);
}

} // namespace zptest
