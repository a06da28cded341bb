// Factorisation of the parametrisation's sparse symmetric positive definite systems, in one place so
// that every solve of the parametrisation uses the same factorisation and the same failure test.
// Simplicial (column by column) or supernodal (dense kernels on blocks of columns, several times
// faster on work meshes of tens of thousands of vertices). Either keeps its ordering while the
// matrices given keep one pattern (the stiffened solves change the weights only), so that a repeated
// factorisation is numeric alone.
#pragma once

#include <Eigen/Core>
#include <Eigen/SparseCore>

#include <memory>
#include <vector>

namespace zp {

class ZpSparseCholesky {
public:
    enum class Method { Simplicial, Supernodal };
    explicit ZpSparseCholesky(Method method = Method::Simplicial);
    ~ZpSparseCholesky();
    ZpSparseCholesky(const ZpSparseCholesky&) = delete;
    ZpSparseCholesky& operator=(const ZpSparseCholesky&) = delete;

    // Factorises A (its lower triangle is read). False when A is not positive definite or the
    // factorisation runs out of memory. The ordering of the last matrix is reused when A has its pattern.
    bool compute(const Eigen::SparseMatrix<double>& A);
    // A^-1 B for one or more right-hand sides; safe to call from several threads at once (supernodal
    // factors solve one at a time). A column's result may depend on the width of the block it is in
    // (supernodal).
    // NaN when the last compute failed.
    Eigen::MatrixXd solve(const Eigen::Ref<const Eigen::MatrixXd>& B) const;
    // Frees the factor (the ordering too); the next compute starts anew.
    void release();
    Eigen::Index rows() const { return m_n; }
    // Times the ordering was computed: once for a run of matrices of one pattern.
    int analyses() const { return m_analyses; }
    Method method() const { return m_method; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    Method m_method;
    Eigen::Index m_n = 0;
    int m_analyses = 0;
    bool m_factored = false;
};

} // namespace zp
