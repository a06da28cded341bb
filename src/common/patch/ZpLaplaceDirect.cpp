// Uniform Laplacian of the free vertices of a patch, factorised once by sparse Cholesky.
#include "ZpLaplaceDirect.h"

#include <Eigen/SparseCore>

namespace zp::patch {

// Numbers the free vertices, then builds one equation for each: its neighbour count on the
// diagonal and -1 for each free neighbour. The matrix depends only on connectivity and the fixed
// flags, so one factorisation serves repeated solves with different boundary positions.
bool LaplaceDirect::factorize(const Patch& mesh)
{
    // Cleared first, so that after a failed attempt solve refuses to run.
    m_factorized = false;
    const size_t nv = mesh.n_vertices();
    m_unknown.assign(nv, -1);
    m_rows = 0;
    for (Patch::VertexHandle vh : mesh.vertices())
        if (!mesh.data(vh).fixed)
            m_unknown[static_cast<size_t>(vh.idx())] = m_rows++;
    // Without free vertices there is nothing to solve, which counts as success and keeps an empty
    // matrix away from Eigen.
    if (m_rows == 0) {
        m_factorized = true;
        return true;
    }
    std::vector<Eigen::Triplet<double>> triplets;
    // Room for the diagonal and four neighbours, as inside a regular quad grid; higher valences
    // just make the vector grow.
    triplets.reserve(static_cast<size_t>(m_rows) * 5);
    for (Patch::VertexHandle vh : mesh.vertices()) {
        const int row = m_unknown[static_cast<size_t>(vh.idx())];
        if (row < 0)
            continue;
        double degree = 0.0;
        for (Patch::VertexHandle nb : mesh.vv_range(vh)) {
            degree += 1.0;
            const int col = m_unknown[static_cast<size_t>(nb.idx())];
            // A fixed neighbour still counts in the degree but gets no column; solve moves its
            // position to the right-hand side. With four neighbours, one of them fixed, the row
            // holds 4 and three entries of -1.
            if (col >= 0)
                triplets.emplace_back(row, col, -1.0);
        }
        triplets.emplace_back(row, row, degree);
    }
    Eigen::SparseMatrix<double> a(m_rows, m_rows);
    a.setFromTriplets(triplets.begin(), triplets.end());
    m_solver.compute(a);
    // A free part without a fixed neighbour anywhere leaves a zero pivot.
    if (m_solver.info() != Eigen::Success)
        return false;
    const auto& d = m_solver.vectorD();
    // Rounding can turn a zero pivot into a tiny positive one, hence the threshold; the negated
    // comparison also rejects NaN.
    for (Eigen::Index i = 0; i < d.size(); ++i)
        if (!(d[i] > 1e-12))
            return false;
    m_factorized = true;
    return true;
}

bool LaplaceDirect::solve(Patch& mesh) const
{
    // Only the vertex count is compared. After a change of fixed flags or connectivity factorize
    // must run again, since m_unknown and the factor still describe the earlier state.
    if (!m_factorized || mesh.n_vertices() != m_unknown.size())
        return false;
    if (m_rows == 0)
        return true;
    // One column per coordinate, all three solved with the same factor.
    Eigen::MatrixXd rhs = Eigen::MatrixXd::Zero(m_rows, 3);
    for (Patch::VertexHandle vh : mesh.vertices()) {
        const int row = m_unknown[static_cast<size_t>(vh.idx())];
        if (row < 0)
            continue;
        // Sums the fixed neighbours' positions: a vertex whose only two neighbours are fixed at x
        // = 0 and x = 2 gets 2 here, and its degree of 2 then yields x = 1.
        for (Patch::VertexHandle nb : mesh.vv_range(vh)) {
            if (m_unknown[static_cast<size_t>(nb.idx())] >= 0)
                continue;
            const Patch::Point& p = mesh.point(nb);
            rhs(row, 0) += p[0];
            rhs(row, 1) += p[1];
            rhs(row, 2) += p[2];
        }
    }
    const Eigen::MatrixXd x = m_solver.solve(rhs);
    if (m_solver.info() != Eigen::Success)
        return false;
    // Positions are written only after the whole solve succeeded, so a failure leaves the mesh
    // untouched.
    for (Patch::VertexHandle vh : mesh.vertices()) {
        const int row = m_unknown[static_cast<size_t>(vh.idx())];
        if (row >= 0)
            mesh.set_point(vh, Patch::Point(x(row, 0), x(row, 1), x(row, 2)));
    }
    return true;
}

} // namespace zp::patch
