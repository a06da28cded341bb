// Factorisation of the parametrisation's sparse symmetric positive definite systems, in one place so
// that every solve of the parametrisation uses the same factorisation and the same failure test.
#pragma once

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>

namespace zp {

class ZpSparseCholesky {
public:
    // False when the matrix is not positive definite.
    bool compute(const Eigen::SparseMatrix<double>& A)
    {
        m_ldlt.compute(A);
        return m_ldlt.info() == Eigen::Success && m_ldlt.vectorD().size() > 0 && m_ldlt.vectorD().minCoeff() > 0.0;
    }
    template <class Rhs>
    auto solve(const Eigen::MatrixBase<Rhs>& b) const
    {
        return m_ldlt.solve(b);
    }

private:
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> m_ldlt;
};

} // namespace zp
