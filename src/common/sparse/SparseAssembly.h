// Assembly of an energy's sparse matrices whose patterns stay while their values change (the
// parametrisation's stiffened solves reweigh the same triangles): summing triplets and the product
// C' K C, side by side over the threads, to the very bits Eigen's setFromTriplets and sparse products
// give, since the solves that follow round whatever the last bits make of the map.
#pragma once

#include <Eigen/SparseCore>

#include <vector>

namespace zp {

// Sums triplets whose positions never change into a sparse matrix, every entry the sum of its
// triplets in their order, as setFromTriplets sums them.
class ZpTripletSum {
public:
    // The positions (values are not read); the order given is the order of every later call. Without
    // byColumns only the row-major sums below can be asked for.
    void setPattern(const std::vector<Eigen::Triplet<double>>& triplets, Eigen::Index rows, Eigen::Index cols,
                    bool byColumns = true);
    bool hasPattern() const { return !m_byRow.outer.empty(); }
    // The matrix of triplets at the positions given to setPattern (their values are read); column-major
    // (a pattern set with byColumns), or its row-major copy (the same entries, stored by rows).
    void sum(const std::vector<Eigen::Triplet<double>>& triplets, Eigen::SparseMatrix<double>& out) const;
    void sum(const std::vector<Eigen::Triplet<double>>& triplets, Eigen::SparseMatrix<double, Eigen::RowMajor>& out) const;

private:
    struct Order {
        std::vector<int> outer, inner; // the matrix's pattern in one storage order
        std::vector<int> entryStart;   // per entry, where its triplets start in `sources`
        std::vector<int> sources;      // triplet indices, entry by entry, in the triplets' order
    };
    static void build(const std::vector<Eigen::Triplet<double>>& triplets, Eigen::Index outerSize, Eigen::Index innerSize,
                      bool byRow, Order& o);
    static void fill(const Order& o, const std::vector<Eigen::Triplet<double>>& triplets, double* values);
    Eigen::Index m_rows = 0, m_cols = 0;
    Order m_byCol, m_byRow; // m_byRow.outer is non-empty once a pattern is set
};

// C' K C, as Eigen computes `C.transpose() * K * C`: every entry summed over the shared index in
// increasing order, first term first. Cr and Kr: row-major copies of C and K (K's entries by rows).
Eigen::SparseMatrix<double> congruence(const Eigen::SparseMatrix<double>& C,
                                       const Eigen::SparseMatrix<double, Eigen::RowMajor>& Cr,
                                       const Eigen::SparseMatrix<double, Eigen::RowMajor>& Kr);

} // namespace zp
