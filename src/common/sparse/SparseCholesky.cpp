// Sparse Cholesky, simplicial through Eigen or supernodal through CHOLMOD: the ordering and the symbolic
// factor are kept while the pattern holds, the numeric factor is redone per matrix, and every CHOLMOD
// solve works with its own workspace so that solves may run side by side on one factor. Complex
// matrices go to CHOLMOD as Eigen stores them (real and imaginary parts interleaved). CHOLMOD comes from
// the sparse factorisation module, loaded by the first factorisation that uses it.
// Eigen's simplicial factor is computed and solved here in Eigen's own order of operations, to its very
// bits, but with the independent rows of the factorisation and the blocks of right-hand sides shared
// out over the threads.
#include "sparse/SparseCholesky.h"

#include "sparse/ZpCholmodModule.h"

#include "kernel/ZpModuleLoader.h"
#include "log/KernelLog.h"

#include <Eigen/SparseCholesky>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <queue>
#include <type_traits>
#include <utility>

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

    // Eigen's factorisation (up-looking, row by row), with the rows of disjoint subtrees of the
    // elimination tree run side by side and the rows above them after: row k reads and writes only the
    // columns of its own subtree, each with the entries of the rows before it, so every entry of the
    // factor comes from the same operations in the same order as in one pass, and is the same in every
    // bit. Small systems (too few rows to share out) and complex ones take Eigen's own.
    void factorizeBySubtrees(const Eigen::SparseMatrix<Scalar>& a)
    {
        const Eigen::Index n = a.rows();
        if (!std::is_same<Scalar, double>::value || n < kSubtreeRows || this->m_P.size() != n) {
            this->factorize(a);
            return;
        }
        using Cols = Eigen::SparseMatrix<Scalar, Eigen::ColMajor, int>;
        Cols ap(n, n);
        ap.template selfadjointView<Eigen::Upper>() = a.template selfadjointView<Eigen::Lower>().twistedBy(this->m_P);
        const std::vector<int> order = subtreeOrder();
        this->m_diag.resize(n);
        std::atomic<bool> ok{true};
        tbb::enumerable_thread_specific<RowScratch> scratch([n] { return RowScratch(n); });
        // order: the parts, each in increasing rows, then the rows above them (m_partStart.back() on).
        tbb::parallel_for(tbb::blocked_range<size_t>(0, m_partStart.size() - 1, 1), [&](const auto& range) {
            RowScratch& s = scratch.local();
            for (size_t part = range.begin(); part != range.end(); ++part)
                for (int at = m_partStart[part]; at < m_partStart[part + 1]; ++at)
                    if (!factorRow(ap, order[static_cast<size_t>(at)], s))
                        ok = false;
        });
        RowScratch& s = scratch.local();
        for (size_t at = static_cast<size_t>(m_partStart.back()); at < order.size() && ok; ++at)
            if (!factorRow(ap, order[at], s))
                ok = false;
        this->m_info = ok ? Eigen::Success : Eigen::NumericalIssue;
        this->m_factorizationIsOk = true;
    }

    // Eigen's solve of A X = B for several right-hand sides, the columns of a block going together
    // through every column of the factor (read once per block, not once per right-hand side) and the
    // blocks side by side: a column meets the same operations in the same order as alone, so it is the
    // same in every bit, whatever block it is in.
    void solveBlocks(const Eigen::Ref<const Eigen::MatrixXd>& B, Eigen::MatrixXd& X) const
    {
        const Eigen::Index n = B.rows(), cols = B.cols();
        X.resize(n, cols);
        const Eigen::Index blocks = (cols + kSolveBlock - 1) / kSolveBlock;
        tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, blocks, 1), [&](const auto& range) {
            // A block's rows are megabytes: fresh memory for every block would be faulted in anew.
            thread_local std::vector<double> z;
            for (Eigen::Index block = range.begin(); block != range.end(); ++block) {
                const Eigen::Index c0 = block * kSolveBlock, w = std::min<Eigen::Index>(kSolveBlock, cols - c0);
                solveBlock(B.middleCols(c0, w), z);
                for (Eigen::Index i = 0; i < n; ++i) {
                    const Eigen::Index to = this->m_Pinv.indices()(i);
                    for (Eigen::Index c = 0; c < w; ++c)
                        X(to, c0 + c) = z[static_cast<size_t>(i * kSolveBlock + c)];
                }
            }
        });
    }

private:
    // Below this many rows the factorisation is not worth sharing out.
    static constexpr Eigen::Index kSubtreeRows = 4096;
    // Right-hand sides solved together: a row of the block is one cache line.
    static constexpr Eigen::Index kSolveBlock = 8;

    // A row's scratch: Eigen's (zero between rows, the tags naming the row that set them).
    struct RowScratch {
        explicit RowScratch(Eigen::Index n) : y(static_cast<size_t>(n), Scalar(0)), pattern(static_cast<size_t>(n)), tags(static_cast<size_t>(n), -1) {}
        std::vector<Scalar> y;
        std::vector<int> pattern, tags;
    };
    std::vector<int> m_partStart;

    // Row k of the factor, as Eigen's factorize_preordered computes it (LDL'); false where D(k) is 0.
    bool factorRow(const Eigen::SparseMatrix<Scalar, Eigen::ColMajor, int>& ap, int k, RowScratch& s)
    {
        using Real = typename Eigen::NumTraits<Scalar>::Real;
        const int size = static_cast<int>(ap.rows());
        const int* Lp = this->m_matrix.outerIndexPtr();
        int* Li = this->m_matrix.innerIndexPtr();
        Scalar* Lx = this->m_matrix.valuePtr();
        Scalar* y = s.y.data();
        int* pattern = s.pattern.data();
        int* tags = s.tags.data();
        int* count = this->m_nonZerosPerCol.data();
        const int* parent = this->m_parent.data();
        y[k] = Scalar(0);
        int top = size;
        tags[k] = k;
        count[k] = 0;
        for (typename Eigen::SparseMatrix<Scalar, Eigen::ColMajor, int>::InnerIterator it(ap, k); it; ++it) {
            int i = static_cast<int>(it.index());
            if (i <= k) {
                y[i] += Eigen::numext::conj(it.value());
                int len;
                for (len = 0; tags[i] != k; i = parent[i]) {
                    pattern[len++] = i;
                    tags[i] = k;
                }
                while (len > 0)
                    pattern[--top] = pattern[--len];
            }
        }
        Real d = Eigen::numext::real(y[k]) * this->m_shiftScale + this->m_shiftOffset;
        y[k] = Scalar(0);
        for (; top < size; ++top) {
            const int i = pattern[top];
            const Scalar yi = y[i];
            y[i] = Scalar(0);
            const Scalar lki = yi / Eigen::numext::real(this->m_diag[i]);
            const int p2 = Lp[i] + count[i];
            int p;
            for (p = Lp[i]; p < p2; ++p)
                y[Li[p]] -= Eigen::numext::conj(Lx[p]) * yi;
            d -= Eigen::numext::real(lki * Eigen::numext::conj(yi));
            Li[p] = k;
            Lx[p] = lki;
            ++count[i];
        }
        this->m_diag[k] = d;
        return d != Real(0);
    }

    // The rows in the order they are factorised: disjoint subtrees of the elimination tree (parts), each
    // in increasing rows, m_partStart[p] where part p starts; from m_partStart.back() on, the rows above
    // them, in increasing rows. A row's work is taken as its column's length squared; the largest
    // subtree is split (its root goes above) until every part holds at most a share of the whole.
    std::vector<int> subtreeOrder()
    {
        const int n = static_cast<int>(this->m_parent.size());
        const int* Lp = this->m_matrix.outerIndexPtr();
        const int* parent = this->m_parent.data();
        std::vector<double> work(static_cast<size_t>(n));
        std::vector<int> childStart(static_cast<size_t>(n) + 1, 0), children(static_cast<size_t>(n));
        double total = 0.0;
        for (int k = 0; k < n; ++k) {
            const double len = double(Lp[k + 1] - Lp[k]) + 1.0;
            work[static_cast<size_t>(k)] += len * len;
            total += len * len;
            // A parent comes after its children: its subtree's work is whole when its turn comes.
            if (parent[k] >= 0) {
                work[static_cast<size_t>(parent[k])] += work[static_cast<size_t>(k)];
                ++childStart[static_cast<size_t>(parent[k]) + 1];
            }
        }
        for (int k = 0; k < n; ++k)
            childStart[static_cast<size_t>(k) + 1] += childStart[static_cast<size_t>(k)];
        {
            std::vector<int> fill(childStart.begin(), childStart.end() - 1);
            for (int k = 0; k < n; ++k)
                if (parent[k] >= 0)
                    children[static_cast<size_t>(fill[static_cast<size_t>(parent[k])]++)] = k;
        }
        // Parts of at most a 32nd of the work: enough of them to keep every thread busy to the end.
        const double share = total / 32.0;
        std::priority_queue<std::pair<double, int>> largest;
        for (int k = 0; k < n; ++k)
            if (parent[k] < 0)
                largest.emplace(work[static_cast<size_t>(k)], k);
        std::vector<int> part(static_cast<size_t>(n), -2); // -1: above the parts; -2: not a part's root
        while (!largest.empty() && largest.top().first > share) {
            const int r = largest.top().second;
            largest.pop();
            part[static_cast<size_t>(r)] = -1;
            for (int c = childStart[static_cast<size_t>(r)]; c < childStart[static_cast<size_t>(r) + 1]; ++c)
                largest.emplace(work[static_cast<size_t>(children[static_cast<size_t>(c)])], children[static_cast<size_t>(c)]);
        }
        // The largest parts first, so that the small ones fill in at the end.
        std::vector<std::pair<double, int>> roots;
        while (!largest.empty()) {
            roots.push_back(largest.top());
            largest.pop();
        }
        for (size_t p = 0; p < roots.size(); ++p)
            part[static_cast<size_t>(roots[p].second)] = static_cast<int>(p);
        const int parts = static_cast<int>(roots.size());
        // Every other row belongs to its parent's part (a parent comes after its children).
        for (int k = n - 1; k >= 0; --k)
            if (part[static_cast<size_t>(k)] == -2)
                part[static_cast<size_t>(k)] = part[static_cast<size_t>(parent[k])];
        m_partStart.assign(static_cast<size_t>(parts) + 2, 0);
        for (int k = 0; k < n; ++k) {
            const int p = part[static_cast<size_t>(k)];
            ++m_partStart[static_cast<size_t>(p < 0 ? parts : p) + 1];
        }
        for (int p = 0; p <= parts; ++p)
            m_partStart[static_cast<size_t>(p) + 1] += m_partStart[static_cast<size_t>(p)];
        std::vector<int> order(static_cast<size_t>(n));
        std::vector<int> fill(m_partStart.begin(), m_partStart.end() - 1);
        for (int k = 0; k < n; ++k) {
            const int p = part[static_cast<size_t>(k)];
            order[static_cast<size_t>(fill[static_cast<size_t>(p < 0 ? parts : p)]++)] = k;
        }
        m_partStart.pop_back(); // the parts' starts and, last, where the rows above them start
        return order;
    }

    // The permuted right-hand sides of B through L, D and L' (z: row by row, the block's kSolveBlock
    // columns together, those past B's zero).
    void solveBlock(const Eigen::Ref<const Eigen::MatrixXd>& B, std::vector<double>& z) const
    {
        constexpr int W = static_cast<int>(kSolveBlock);
        const Eigen::Index n = B.rows(), w = B.cols();
        z.assign(static_cast<size_t>(n * W), 0.0);
        const auto& P = this->m_P.indices();
        for (Eigen::Index i = 0; i < n; ++i)
            for (Eigen::Index c = 0; c < w; ++c)
                z[static_cast<size_t>(P(i) * W + c)] = B(i, c);
        const int* Lp = this->m_matrix.outerIndexPtr();
        const int* Li = this->m_matrix.innerIndexPtr();
        const double* Lx = this->m_matrix.valuePtr();
        // L, unit lower. Eigen skips a column where the right-hand side is zero; here such a column's
        // products are replaced by +0, which leaves every entry as it was (x - +0 is x, signed zeros too).
        double t[W];
        uint64_t keep[W];
        for (Eigen::Index i = 0; i < n; ++i) {
            int p = Lp[i];
            const int end = Lp[i + 1];
            while (p < end && Li[p] <= i)
                ++p;
            bool any = false;
            for (int c = 0; c < W; ++c) {
                t[c] = z[static_cast<size_t>(i * W + c)];
                keep[c] = t[c] != 0.0 ? ~uint64_t(0) : 0;
                any = any || t[c] != 0.0;
            }
            if (!any)
                continue;
#if defined(__SSE2__)
            __m128d tv[W / 2], kv[W / 2];
            for (int c = 0; c < W; c += 2) {
                tv[c / 2] = _mm_loadu_pd(t + c);
                kv[c / 2] = _mm_castsi128_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + c)));
            }
            for (; p < end; ++p) {
                double* row = &z[static_cast<size_t>(Li[p]) * W];
                const __m128d l = _mm_set1_pd(Lx[p]);
                for (int c = 0; c < W; c += 2)
                    _mm_storeu_pd(row + c, _mm_sub_pd(_mm_loadu_pd(row + c), _mm_and_pd(_mm_mul_pd(tv[c / 2], l), kv[c / 2])));
            }
#else
            for (; p < end; ++p) {
                double* row = &z[static_cast<size_t>(Li[p]) * W];
                const double l = Lx[p];
                for (int c = 0; c < W; ++c) {
                    uint64_t bits;
                    const double product = t[c] * l;
                    std::memcpy(&bits, &product, sizeof bits);
                    bits &= keep[c];
                    double term;
                    std::memcpy(&term, &bits, sizeof term);
                    row[c] -= term;
                }
            }
#endif
        }
        // D: each entry times the inverse of its pivot.
        for (Eigen::Index i = 0; i < n; ++i) {
            const double inverse = 1.0 / this->m_diag(i);
            for (int c = 0; c < W; ++c)
                z[static_cast<size_t>(i * W + c)] = inverse * z[static_cast<size_t>(i * W + c)];
        }
        // L', unit upper: row i of it is column i of L.
        for (Eigen::Index i = n - 1; i >= 0; --i) {
            int p = Lp[i];
            const int end = Lp[i + 1];
            while (p < end && Li[p] <= i)
                ++p;
            for (int c = 0; c < W; ++c)
                t[c] = z[static_cast<size_t>(i * W + c)];
#if defined(__SSE2__)
            __m128d tv[W / 2];
            for (int c = 0; c < W; c += 2)
                tv[c / 2] = _mm_loadu_pd(t + c);
            for (; p < end; ++p) {
                const double* row = &z[static_cast<size_t>(Li[p]) * W];
                const __m128d l = _mm_set1_pd(Lx[p]);
                for (int c = 0; c < W; c += 2)
                    tv[c / 2] = _mm_sub_pd(tv[c / 2], _mm_mul_pd(l, _mm_loadu_pd(row + c)));
            }
            for (int c = 0; c < W; c += 2)
                _mm_storeu_pd(t + c, tv[c / 2]);
#else
            for (; p < end; ++p) {
                const double* row = &z[static_cast<size_t>(Li[p]) * W];
                const double l = Lx[p];
                for (int c = 0; c < W; ++c)
                    t[c] -= l * row[c];
            }
#endif
            for (int c = 0; c < W; ++c)
                z[static_cast<size_t>(i * W + c)] = t[c];
        }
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
    std::vector<Scalar> values;    // the lower triangle's values the factor holds (none: no factor)
    ~Impl() { freeFactor(); }
    void freeFactor()
    {
        values.clear();
        values.shrink_to_fit();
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
    m_impl->values.clear();
    m_n = other.m_n;
    m_factored = false;
}

template <typename Scalar>
bool ZpSparseCholeskyOf<Scalar>::compute(const Eigen::SparseMatrix<Scalar>& A)
{
    const bool hadFactor = m_factored;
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
    // The matrix factorised last, again (a system whose real block the last change left alone): its
    // factor stands, as a factorisation would give it again in every bit.
    const size_t nnz = static_cast<size_t>(lower.nonZeros());
    if (hadFactor && samePattern && m_impl->values.size() == nnz &&
        std::memcmp(m_impl->values.data(), lower.valuePtr(), nnz * sizeof(Scalar)) == 0) {
        m_factored = true;
        return true;
    }
    m_impl->values.clear();
    ++m_factorisations;
    const auto keepValues = [&] { m_impl->values.assign(lower.valuePtr(), lower.valuePtr() + nnz); };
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
        ldlt.factorizeBySubtrees(lower);
        m_factored = ldlt.info() == Eigen::Success && ldlt.vectorD().size() > 0 &&
                     ldlt.vectorD().real().minCoeff() > 0.0;
        if (m_factored)
            keepValues();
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
    keepValues();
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
    if (m_method == Method::Simplicial) {
        if constexpr (std::is_same<Scalar, double>::value) {
            if (B.cols() > 1) {
                m_impl->ldlt->solveBlocks(B, X);
                return X;
            }
        }
        return m_impl->ldlt->solve(B);
    }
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
