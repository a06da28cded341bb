// Triplet sums and C' K C with Eigen's order of summation, filled side by side: an entry's sum is the
// same whoever computes it, as long as its terms come in the same order.
#include "sparse/SparseAssembly.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <numeric>

namespace zp {

// Turns the triplets' positions into a compressed pattern: o.outer bounds each row or column,
// o.inner lists its entries' inner indices, and o.sources lists triplet numbers grouped by entry,
// o.entryStart marking where each group begins. Two counting passes take time linear in triplets
// plus dimensions. The row and column indices must lie within the given sizes, since they index
// the counters directly.
void ZpTripletSum::build(const std::vector<Eigen::Triplet<double>>& triplets, Eigen::Index outerSize, Eigen::Index innerSize,
                         bool byRow, Order& o)
{
    // The two keys read once, in the triplets' order: the sorts below then walk plain arrays instead of
    // the triplets.
    const size_t count = triplets.size();
    std::vector<int> outerKey(count), innerKey(count);
    for (size_t k = 0; k < count; ++k) {
        outerKey[k] = static_cast<int>(byRow ? triplets[k].row() : triplets[k].col());
        innerKey[k] = static_cast<int>(byRow ? triplets[k].col() : triplets[k].row());
    }
    // Sorted by inner index, then (stably) by outer index: by position, equal positions in the
    // triplets' order.
    const auto countingSort = [&](const std::vector<int>* from, Eigen::Index size, const std::vector<int>& key,
                                  std::vector<int>& to) {
        // The counts sit one slot up, so that after the running sum start[k] is the first free
        // place for key k: keys 1, 0, 1 give counts 0, 1, 2 and starts 0, 1, 3.
        std::vector<int> start(static_cast<size_t>(size) + 1, 0);
        for (size_t s = 0; s < count; ++s)
            ++start[static_cast<size_t>(key[from ? static_cast<size_t>((*from)[s]) : s]) + 1];
        std::partial_sum(start.begin(), start.end(), start.begin());
        to.resize(count);
        for (size_t s = 0; s < count; ++s) {
            const int k = from ? (*from)[s] : static_cast<int>(s);
            // Advancing the start after each placement keeps equal keys in the order they were
            // scanned. The second pass relies on this to leave the inner order of the first
            // intact.
            to[static_cast<size_t>(start[static_cast<size_t>(key[static_cast<size_t>(k)])]++)] = k;
        }
    };
    std::vector<int> byInner;
    countingSort(nullptr, innerSize, innerKey, byInner);
    countingSort(&byInner, outerSize, outerKey, o.sources);
    o.outer.assign(static_cast<size_t>(outerSize) + 1, 0);
    o.inner.clear();
    o.entryStart.clear();
    // No index is negative, so the first triplet is bound to open an entry.
    int lastOuter = -1, lastInner = -1;
    for (size_t s = 0; s < o.sources.size(); ++s) {
        const size_t k = static_cast<size_t>(o.sources[s]);
        // Duplicates are neighbours by now, so a change of either key opens a new entry. By row,
        // triplets at (1,0), (0,0), (1,0) give sources 1, 0, 2, entryStart 0, 1, 3 and outer 0, 1,
        // 2.
        if (outerKey[k] != lastOuter || innerKey[k] != lastInner) {
            lastOuter = outerKey[k];
            lastInner = innerKey[k];
            o.inner.push_back(lastInner);
            o.entryStart.push_back(static_cast<int>(s));
            ++o.outer[static_cast<size_t>(lastOuter) + 1];
        }
    }
    std::partial_sum(o.outer.begin(), o.outer.end(), o.outer.begin());
    // A closing bound, so that fill can read entryStart[e + 1] for the last entry too.
    o.entryStart.push_back(static_cast<int>(o.sources.size()));
}

// Does the sorting once for later sums over triplets with the same positions in the same order;
// only their values may differ, because the pattern refers to triplets by number.
void ZpTripletSum::setPattern(const std::vector<Eigen::Triplet<double>>& triplets, Eigen::Index rows, Eigen::Index cols,
                              bool byColumns)
{
    m_rows = rows;
    m_cols = cols;
    // Emptied so that a column pattern of an earlier call cannot outlive a call by rows only; sum
    // checks for the empty one.
    m_byCol = Order();
    // The two orders are apart: built side by side.
    if (byColumns)
        tbb::parallel_invoke([&] { build(triplets, cols, rows, false, m_byCol); },
                             [&] { build(triplets, rows, cols, true, m_byRow); });
    else
        build(triplets, rows, cols, true, m_byRow);
}

void ZpTripletSum::fill(const Order& o, const std::vector<Eigen::Triplet<double>>& triplets, double* values)
{
    // A task writes only its own entries and an entry's terms are never divided between tasks, so
    // neither the thread count nor the block size changes a result.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, o.inner.size(), 4096), [&](const tbb::blocked_range<size_t>& range) {
        for (size_t e = range.begin(); e != range.end(); ++e) {
            int s = o.entryStart[e];
            // Each entry has at least one triplet. Starting from its value rather than from zero
            // also keeps the sign of a lone negative zero.
            double v = triplets[static_cast<size_t>(o.sources[static_cast<size_t>(s)])].value();
            for (++s; s < o.entryStart[e + 1]; ++s)
                v += triplets[static_cast<size_t>(o.sources[static_cast<size_t>(s)])].value();
            values[e] = v;
        }
    });
}

namespace {

// out, of the given pattern (its values left to fill).
template <int Options>
void adopt(Eigen::SparseMatrix<double, Options>& out, Eigen::Index rows, Eigen::Index cols, const std::vector<int>& outer,
                  const std::vector<int>& inner)
{
    out.resize(rows, cols);
    // Room for the inner indices and values must exist before they are copied or filled through
    // the raw pointers.
    out.resizeNonZeros(static_cast<Eigen::Index>(inner.size()));
    std::copy(outer.begin(), outer.end(), out.outerIndexPtr());
    std::copy(inner.begin(), inner.end(), out.innerIndexPtr());
}

} // namespace

void ZpTripletSum::sum(const std::vector<Eigen::Triplet<double>>& triplets, Eigen::SparseMatrix<double>& out) const
{
    eigen_assert(!m_byCol.outer.empty() && "the pattern was set by rows only");
    adopt(out, m_rows, m_cols, m_byCol.outer, m_byCol.inner);
    fill(m_byCol, triplets, out.valuePtr());
}

void ZpTripletSum::sum(const std::vector<Eigen::Triplet<double>>& triplets, Eigen::SparseMatrix<double, Eigen::RowMajor>& out) const
{
    adopt(out, m_rows, m_cols, m_byRow.outer, m_byRow.inner);
    fill(m_byRow, triplets, out.valuePtr());
}

// C and Cr must hold the same matrix, by column and by row, and Kr is square with as many rows as
// C. K need not be symmetric, as nothing here mirrors one half of the result.
Eigen::SparseMatrix<double> congruence(const Eigen::SparseMatrix<double>& C,
                                       const Eigen::SparseMatrix<double, Eigen::RowMajor>& Cr,
                                       const Eigen::SparseMatrix<double, Eigen::RowMajor>& Kr)
{
    const Eigen::Index n = C.cols(), m = C.rows();
    // Row j of T = C'K, then row j of H = T C. Eigen sums T(j, i) over k in column j of C and H(j, l)
    // over i in row j of T, both increasing, the first product taken as it is and the next ones added.
    constexpr Eigen::Index kRows = 256;
    // Rounded up, so the last chunk may be short: 600 rows make chunks of 256, 256 and 88. No
    // columns make no chunks and an empty result.
    const Eigen::Index chunks = (n + kRows - 1) / kRows;
    struct Chunk {
        std::vector<int> count, cols;
        std::vector<double> values;
    };
    std::vector<Chunk> out(static_cast<size_t>(chunks));
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, chunks, 1), [&](const tbb::blocked_range<Eigen::Index>& range) {
        std::vector<double> t(static_cast<size_t>(m)), h(static_cast<size_t>(n));
        // The flags tell which slots of t and h belong to the current row; the values there are
        // otherwise leftovers. They must be all zero again when a row ends.
        std::vector<char> inT(static_cast<size_t>(m), 0), inH(static_cast<size_t>(n), 0);
        std::vector<int> tList, hList;
        for (Eigen::Index c = range.begin(); c != range.end(); ++c) {
            Chunk& chunk = out[static_cast<size_t>(c)];
            for (Eigen::Index j = c * kRows; j < std::min(n, (c + 1) * kRows); ++j) {
                tList.clear();
                for (Eigen::SparseMatrix<double>::InnerIterator ck(C, j); ck; ++ck) {
                    const double y = ck.value();
                    // Row k of K, scaled by C(k, j), is added into row j of T.
                    for (Eigen::SparseMatrix<double, Eigen::RowMajor>::InnerIterator ki(Kr, ck.index()); ki; ++ki) {
                        const size_t i = static_cast<size_t>(ki.index());
                        if (!inT[i]) {
                            inT[i] = 1;
                            t[i] = ki.value() * y;
                            tList.push_back(static_cast<int>(i));
                        } else {
                            t[i] += ki.value() * y;
                        }
                    }
                }
                // Indices were listed as they were first met. Sorting them makes the sums for H
                // below run over increasing i, on which their rounding depends.
                std::sort(tList.begin(), tList.end());
                hList.clear();
                for (const int i : tList) {
                    const double x = t[static_cast<size_t>(i)];
                    // Cleared through the list, so resetting costs as much as the row has entries,
                    // not m.
                    inT[static_cast<size_t>(i)] = 0;
                    for (Eigen::SparseMatrix<double, Eigen::RowMajor>::InnerIterator il(Cr, i); il; ++il) {
                        const size_t l = static_cast<size_t>(il.index());
                        if (!inH[l]) {
                            inH[l] = 1;
                            h[l] = x * il.value();
                            hList.push_back(static_cast<int>(l));
                        } else {
                            h[l] += x * il.value();
                        }
                    }
                }
                // This order affects no sum; it gives the compressed row its increasing column
                // indices. An entry whose terms cancel to zero is still stored, so the pattern
                // depends on the patterns of C and K alone.
                std::sort(hList.begin(), hList.end());
                chunk.count.push_back(static_cast<int>(hList.size()));
                for (const int l : hList) {
                    chunk.cols.push_back(l);
                    chunk.values.push_back(h[static_cast<size_t>(l)]);
                    inH[static_cast<size_t>(l)] = 0;
                }
            }
        }
    });
    Eigen::SparseMatrix<double, Eigen::RowMajor> Hr(n, n);
    size_t nnz = 0;
    for (const Chunk& chunk : out)
        nnz += chunk.cols.size();
    Hr.resizeNonZeros(static_cast<Eigen::Index>(nnz));
    int* outer = Hr.outerIndexPtr();
    outer[0] = 0;
    Eigen::Index row = 0;
    size_t at = 0;
    // Chunks are joined in row order, whichever finished first. Row counts 2, 0, 3 become outer
    // bounds 0, 2, 2, 5, an empty row repeating its bound.
    for (const Chunk& chunk : out) {
        for (const int count : chunk.count) {
            outer[row + 1] = outer[row] + count;
            ++row;
        }
        std::copy(chunk.cols.begin(), chunk.cols.end(), Hr.innerIndexPtr() + at);
        std::copy(chunk.values.begin(), chunk.values.end(), Hr.valuePtr() + at);
        at += chunk.cols.size();
    }
    // The conversion to column storage only rearranges the entries; no value is summed again.
    return Eigen::SparseMatrix<double>(Hr);
}

} // namespace zp
