// Factorisation of the sparse symmetric (real) and Hermitian (complex) positive definite systems of the
// field design, the deformation and the parametrisation, in one place so that every such solve uses the
// same factorisation and the same failure test.
// Simplicial (column by column) or supernodal (dense kernels on blocks of columns, several times
// faster on the parametrisation's systems of work meshes of tens of thousands of vertices; not on the
// field's systems of one unknown per face, whose fronts stay small). Either keeps its ordering while the
// matrices given keep one pattern (the stiffened solves change the weights only), so that a repeated
// factorisation is numeric alone.
#pragma once

#include <Eigen/Core>
#include <Eigen/SparseCore>

#include <complex>
#include <memory>
#include <vector>

namespace zp {

// Scalar: double (symmetric systems) or std::complex<double> (Hermitian systems).
template <typename Scalar>
class ZpSparseCholeskyOf {
public:
    using Matrix = Eigen::Matrix<Scalar, Eigen::Dynamic, Eigen::Dynamic>;
    // Simplicial: Eigen's LDL'. Supernodal: CHOLMOD's supernodal LL' where it pays (large fronts), else
    // its simplicial LDL'. CholmodSimplicial: CHOLMOD's simplicial LDL' always (no dense kernels, so
    // never waits for another factor's turn in them; faster than Eigen's on the same ordering).
    enum class Method { Simplicial, Supernodal, CholmodSimplicial };
    explicit ZpSparseCholeskyOf(Method method = Method::Simplicial);
    ~ZpSparseCholeskyOf();
    ZpSparseCholeskyOf(const ZpSparseCholeskyOf&) = delete;
    ZpSparseCholeskyOf& operator=(const ZpSparseCholeskyOf&) = delete;

    // Factorises A (its lower triangle is read). False when A is not positive definite or the
    // factorisation runs out of memory. The ordering of the last matrix is reused when A has its pattern;
    // the factor itself when A is the last matrix factorised, in every bit.
    bool compute(const Eigen::SparseMatrix<Scalar>& A);
    // A^-1 B for one or more right-hand sides; safe to call from several threads at once (supernodal
    // factors solve one at a time). A column's result may depend on the width of the block it is in
    // (supernodal).
    // NaN when the last compute failed.
    Matrix solve(const Eigen::Ref<const Matrix>& B) const;
    // Frees the factor (the ordering too); the next compute starts anew.
    void release();
    // Takes other's ordering (of the last matrix it factorised) instead of computing it again, for a next
    // matrix of that pattern; the factor is then the one an ordering of its own would give, in every
    // bit. Simplicial factors of one method only; otherwise, or when other has none, nothing changes.
    void shareOrdering(const ZpSparseCholeskyOf& other);
    Eigen::Index rows() const { return m_n; }
    // Times the ordering was computed: once for a run of matrices of one pattern.
    int analyses() const { return m_analyses; }
    // Numeric factorisations done (a matrix that was the last one factorised takes none).
    int factorisations() const { return m_factorisations; }
    Method method() const { return m_method; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    Method m_method;
    Eigen::Index m_n = 0;
    int m_analyses = 0;
    int m_factorisations = 0;
    bool m_factored = false;
};

extern template class ZpSparseCholeskyOf<double>;
extern template class ZpSparseCholeskyOf<std::complex<double>>;

using ZpSparseCholesky = ZpSparseCholeskyOf<double>;
using ZpComplexSparseCholesky = ZpSparseCholeskyOf<std::complex<double>>;

} // namespace zp
