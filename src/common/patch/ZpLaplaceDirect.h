// Direct solve of the uniform Laplace equation on a patch mesh: the vertices marked fixed keep their
// positions and act as boundary values, every other vertex ends at the mean of its neighbours.
#pragma once

#include "ZpPatchMesh.h"

#include <Eigen/SparseCholesky>

#include <vector>

namespace zp::patch {

class LaplaceDirect
{
public:
    // Assembles and factorises the system of the free vertices. False when some free vertex is not
    // connected to a fixed one (the system is then singular) or the factorisation fails.
    bool factorize(const Patch& mesh);
    // Writes the positions of the free vertices; the fixed ones are read as they are now. False when
    // nothing was factorised or the mesh changed its vertex count since.
    bool solve(Patch& mesh) const;

private:
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> m_solver;
    std::vector<int> m_unknown; // per mesh vertex: its row, or -1 when fixed
    int m_rows = 0;
    bool m_factorized = false;
};

} // namespace zp::patch
