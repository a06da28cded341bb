// Sparse Cholesky, simplicial through Eigen or supernodal through CHOLMOD: the ordering and the symbolic
// factor are kept while the pattern holds, the numeric factor is redone per matrix, and every CHOLMOD
// solve works with its own workspace so that solves may run side by side on one factor. Complex
// matrices go to CHOLMOD as Eigen stores them (real and imaginary parts interleaved). CHOLMOD comes from
// the sparse factorisation module, loaded by the first factorisation that uses it.
#include "sparse/SparseCholesky.h"

#include "sparse/ZpCholmodModule.h"

#include "kernel/ZpModuleLoader.h"
#include "log/KernelLog.h"

#include <Eigen/SparseCholesky>

#include <algorithm>
#include <limits>
#include <mutex>
#include <type_traits>

#ifndef ZP_CHOLMOD_MODULE_FILE
#error "ZP_CHOLMOD_MODULE_FILE names the sparse factorisation module's file (set by the build)"
#endif

namespace zp {

namespace {

ZpModuleOnce& cholmodModuleOnce()
{
    static ZpModuleOnce module(ZP_CHOLMOD_MODULE_FILE, "sparse factorisation", kCholmodModuleEntry,
                               kCholmodModuleVersion,
                               [](const void* entries) { static_cast<const ZpCholmodEntries*>(entries)->keepSerial(); });
    return module;
}

template <typename Scalar>
constexpr int cholmodXtype()
{
    return std::is_same<Scalar, double>::value ? CHOLMOD_REAL : CHOLMOD_COMPLEX;
}

// The real part of entry k of a CHOLMOD array of Scalar.
template <typename Scalar>
double realPartAt(const void* x, size_t k)
{
    return static_cast<const double*>(x)[std::is_same<Scalar, double>::value ? k : 2 * k];
}

// CHOLMOD's view of an Eigen vector or column block, without copying.
template <typename Scalar>
cholmod_dense denseView(const Scalar* data, Eigen::Index rows, Eigen::Index cols, Eigen::Index stride)
{
    cholmod_dense d{};
    d.nrow = static_cast<size_t>(rows);
    d.ncol = static_cast<size_t>(cols);
    d.nzmax = static_cast<size_t>(stride) * d.ncol;
    d.d = static_cast<size_t>(stride);
    d.x = const_cast<Scalar*>(data);
    d.z = nullptr;
    d.xtype = cholmodXtype<Scalar>();
    d.dtype = CHOLMOD_DOUBLE;
    return d;
}

// A serial OpenBLAS (the one installed) keeps its buffers unlocked: two threads in it at once corrupt
// each other's results. Supernodal factors are the ones that reach the BLAS; their factorisations and
// solves take turns, the simplicial ones (small systems) run side by side.
std::mutex& blasTurn()
{
    static std::mutex turn;
    return turn;
}

// One workspace per solving thread: CHOLMOD's common block is scratch and status, not shared state.
struct Common {
    const ZpCholmodEntries& lib;
    cholmod_common c;
    explicit Common(const ZpCholmodEntries& entries) : lib(entries)
    {
        lib.start(&c);
        // Errors are reported by the callers' own checks and log lines, not printed by the library.
        c.print = 0;
        c.error_handler = nullptr;
    }
    ~Common() { lib.finish(&c); }
    Common(const Common&) = delete;
    Common& operator=(const Common&) = delete;
};

// Eigen's LDL', able to take another's analysis (ordering, elimination tree, the factor's pattern) as its
// own: the analysis is a function of the pattern alone, so a copy of it is what its own would compute.
template <typename Scalar>
class SharedLdlt : public Eigen::SimplicialLDLT<Eigen::SparseMatrix<Scalar>> {
public:
    bool analysed() const { return this->m_analysisIsOk; }
    void takeAnalysis(const SharedLdlt& other)
    {
        this->m_P = other.m_P;
        this->m_Pinv = other.m_Pinv;
        this->m_parent = other.m_parent;
        this->m_nonZerosPerCol = other.m_nonZerosPerCol;
        const Eigen::Index n = other.m_matrix.rows();
        this->m_matrix.resize(n, n);
        std::copy(other.m_matrix.outerIndexPtr(), other.m_matrix.outerIndexPtr() + n + 1, this->m_matrix.outerIndexPtr());
        this->m_matrix.resizeNonZeros(other.m_matrix.outerIndexPtr()[n]);
        // Named through the solver base: the Cholesky base keeps the flag's name to itself.
        this->Eigen::SparseSolverBase<Eigen::SimplicialLDLT<Eigen::SparseMatrix<Scalar>>>::m_isInitialized = true;
        this->m_info = Eigen::Success;
        this->m_analysisIsOk = true;
        this->m_factorizationIsOk = false;
    }
};

} // namespace

std::string cholmodModulePath()
{
    return cholmodModuleOnce().path();
}

const ZpCholmodEntries* cholmodModule(std::string& error)
{
    return static_cast<const ZpCholmodEntries*>(cholmodModuleOnce().entries(error));
}

void setCholmodModulePathForTesting(const std::string& path)
{
    cholmodModuleOnce().setPathForTesting(path);
}

template <typename Scalar>
struct ZpSparseCholeskyOf<Scalar>::Impl {
    std::unique_ptr<SharedLdlt<Scalar>> ldlt;
    // Made by the first CHOLMOD factorisation, once the module is loaded.
    std::unique_ptr<Common> common;
    cholmod_factor* L = nullptr;
    std::vector<int> outer, inner; // the lower-triangle pattern the ordering was computed for
    ~Impl() { freeFactor(); }
    void freeFactor()
    {
        if (L)
            common->lib.freeFactor(&L, &common->c);
        L = nullptr;
        outer.clear();
        outer.shrink_to_fit();
        inner.clear();
        inner.shrink_to_fit();
    }
};

template <typename Scalar>
ZpSparseCholeskyOf<Scalar>::ZpSparseCholeskyOf(Method method) : m_impl(std::make_unique<Impl>()), m_method(method)
{
}
template <typename Scalar>
ZpSparseCholeskyOf<Scalar>::~ZpSparseCholeskyOf() = default;

template <typename Scalar>
void ZpSparseCholeskyOf<Scalar>::release()
{
    m_impl->freeFactor();
    m_impl->ldlt.reset();
    m_n = 0;
    m_factored = false;
}

template <typename Scalar>
void ZpSparseCholeskyOf<Scalar>::shareOrdering(const ZpSparseCholeskyOf& other)
{
    if (&other == this || m_method != Method::Simplicial || other.m_method != Method::Simplicial || !other.m_impl->ldlt ||
        !other.m_impl->ldlt->analysed() || other.m_impl->outer.empty())
        return;
    // Already ordered for that pattern: the factor in hand stays.
    if (m_impl->ldlt && m_impl->ldlt->analysed() && m_impl->outer == other.m_impl->outer && m_impl->inner == other.m_impl->inner)
        return;
    if (!m_impl->ldlt)
        m_impl->ldlt = std::make_unique<SharedLdlt<Scalar>>();
    m_impl->ldlt->takeAnalysis(*other.m_impl->ldlt);
    m_impl->outer = other.m_impl->outer;
    m_impl->inner = other.m_impl->inner;
    m_n = other.m_n;
    m_factored = false;
}

template <typename Scalar>
bool ZpSparseCholeskyOf<Scalar>::compute(const Eigen::SparseMatrix<Scalar>& A)
{
    m_factored = false;
    if (A.rows() != A.cols() || A.rows() == 0)
        return false;
    // The lower triangle, compressed, with sorted rows: the form CHOLMOD reads without a copy of its own.
    Eigen::SparseMatrix<Scalar> lower = A.template triangularView<Eigen::Lower>();
    lower.makeCompressed();
    const Eigen::Index n = lower.rows();
    const bool samePattern = m_n == n && m_impl->outer.size() == static_cast<size_t>(n + 1) &&
                             std::equal(m_impl->outer.begin(), m_impl->outer.end(), lower.outerIndexPtr()) &&
                             m_impl->inner.size() == static_cast<size_t>(lower.nonZeros()) &&
                             std::equal(m_impl->inner.begin(), m_impl->inner.end(), lower.innerIndexPtr());
    const auto keepPattern = [&] {
        m_impl->outer.assign(lower.outerIndexPtr(), lower.outerIndexPtr() + n + 1);
        m_impl->inner.assign(lower.innerIndexPtr(), lower.innerIndexPtr() + lower.nonZeros());
        m_n = n;
        ++m_analyses;
    };
    if (m_method == Method::Simplicial) {
        if (!m_impl->ldlt)
            m_impl->ldlt = std::make_unique<SharedLdlt<Scalar>>();
        SharedLdlt<Scalar>& ldlt = *m_impl->ldlt;
        if (!samePattern) {
            ldlt.analyzePattern(lower);
            keepPattern();
        }
        ldlt.factorize(lower);
        m_factored = ldlt.info() == Eigen::Success && ldlt.vectorD().size() > 0 &&
                     ldlt.vectorD().real().minCoeff() > 0.0;
        return m_factored;
    }
    cholmod_sparse view{};
    view.nrow = static_cast<size_t>(n);
    view.ncol = static_cast<size_t>(n);
    view.nzmax = static_cast<size_t>(lower.nonZeros());
    view.p = lower.outerIndexPtr();
    view.i = lower.innerIndexPtr();
    view.x = lower.valuePtr();
    view.stype = -1;
    view.itype = CHOLMOD_INT;
    view.xtype = cholmodXtype<Scalar>();
    view.dtype = CHOLMOD_DOUBLE;
    view.sorted = 1;
    view.packed = 1;

    if (!m_impl->common) {
        std::string error;
        const ZpCholmodEntries* lib = cholmodModule(error);
        if (!lib) {
            kernelLog("Error: " + error);
            return false;
        }
        m_impl->common = std::make_unique<Common>(*lib);
        // CHOLMOD chooses between its two factorisations by the work per entry of the factor, unless told.
        if (m_method == Method::CholmodSimplicial)
            m_impl->common->c.supernodal = CHOLMOD_SIMPLICIAL;
    }
    const ZpCholmodEntries& lib = m_impl->common->lib;
    cholmod_common& c = m_impl->common->c;
    if (!samePattern || !m_impl->L) {
        m_impl->freeFactor();
        m_impl->L = lib.analyze(&view, &c);
        if (!m_impl->L || c.status != CHOLMOD_OK) {
            m_impl->freeFactor();
            m_n = 0;
            return false;
        }
        keepPattern();
    }
    std::unique_lock<std::mutex> turn(blasTurn(), std::defer_lock);
    if (m_impl->L->is_super)
        turn.lock();
    const int ok = lib.factorize(&view, m_impl->L, &c);
    // A matrix that is not positive definite stops at the failing column (minor < n).
    if (!ok || c.status != CHOLMOD_OK || m_impl->L->minor < static_cast<size_t>(n))
        return false;
    // A small system gets a simplicial LDL' factor, which goes through an indefinite matrix: its
    // pivots (D, on the diagonal of L; real for a Hermitian matrix) say whether the matrix was positive
    // definite.
    const cholmod_factor& L = *m_impl->L;
    if (!L.is_super && !L.is_ll) {
        const int* p = static_cast<const int*>(L.p);
        for (Eigen::Index j = 0; j < n; ++j)
            if (!(realPartAt<Scalar>(L.x, static_cast<size_t>(p[j])) > 0.0))
                return false;
    }
    m_factored = true;
    return true;
}

template <typename Scalar>
typename ZpSparseCholeskyOf<Scalar>::Matrix ZpSparseCholeskyOf<Scalar>::solve(const Eigen::Ref<const Matrix>& B) const
{
    Matrix X;
    if (!m_factored || B.rows() != m_n || B.cols() == 0) {
        X.setConstant(B.rows(), B.cols(), std::numeric_limits<double>::quiet_NaN());
        return X;
    }
    if (m_method == Method::Simplicial)
        return m_impl->ldlt->solve(B);
    std::unique_lock<std::mutex> turn(blasTurn(), std::defer_lock);
    if (m_impl->L->is_super)
        turn.lock();
    // A factored CHOLMOD factor means the module is loaded.
    const ZpCholmodEntries& lib = m_impl->common->lib;
    Common common(lib);
    cholmod_dense b = denseView(B.data(), B.rows(), B.cols(), B.outerStride());
    cholmod_dense* x = lib.solve(CHOLMOD_A, m_impl->L, &b, &common.c);
    if (!x) {
        X.setConstant(B.rows(), B.cols(), std::numeric_limits<double>::quiet_NaN());
        return X;
    }
    X = Eigen::Map<const Matrix, 0, Eigen::OuterStride<>>(static_cast<const Scalar*>(x->x), B.rows(), B.cols(),
                                                           Eigen::OuterStride<>(static_cast<Eigen::Index>(x->d)));
    lib.freeDense(&x, &common.c);
    return X;
}

template class ZpSparseCholeskyOf<double>;
template class ZpSparseCholeskyOf<std::complex<double>>;

} // namespace zp
