// Multi-resolution hierarchy of the remeshing input: the finest level is the input mesh, each coarser level
// pairs up neighbouring vertices of the one below. Every level holds positions, normals, dual areas, its
// adjacency, the orientation field Q, the position field O, the per-vertex constraints and a colouring of
// its vertices into independent sets for parallel Gauss-Seidel sweeps.
#pragma once

#include "remesh/ZpMeshAttributes.h"

#include <vector>

namespace zp {

class MultiResolutionHierarchy
{
public:
    MultiResolutionHierarchy();

    // The input is handed over (moved), only the dual areas are copied.
    void setE2E(VectorXu&& E2E) { mE2E = std::move(E2E); }
    void setAdj(AdjacencyMatrix&& adj);
    void setF(MatrixXu&& F) { mF = std::move(F); }
    void setV(MatrixXf&& V);
    void setN(MatrixXf&& N);
    void setA(const VectorXf& A);
    void setScale(float scale) { mScale = scale; }

    // Builds the coarser levels; false when the input is empty or inconsistent, or when aborted.
    bool build(bool deterministic = true, const ZpProgress& progress = {});
    // Random (but reproducible) orientations and positions on every level.
    void resetSolution();
    // No constraint anywhere.
    void clearConstraints();
    // Holds the finest level's fields along its borders (cut edges): each border vertex keeps its
    // position, along the border's direction over about a lattice step each way, so that the zigzag
    // of a scan's cut does not tilt the lattice vertex by vertex.
    void constrainToBorders();
    // Carries the finest level's constraints to every coarser level, reporting its share and polling the
    // abort check between its passes; false when aborted (the coarser constraints are then incomplete).
    bool propagateConstraints(int rosy, int posy, const ZpProgress& progress = {});

    size_t levels() const { return mLevels.size(); }
    size_t size(size_t level = 0) const { return mLevels.empty() ? 0 : (size_t)mLevels[level].V.cols(); }
    float scale() const { return mScale; }

    const MatrixXu& F() const { return mF; }
    const VectorXu& E2E() const { return mE2E; }
    const MatrixXf& V(size_t level = 0) const { return mLevels[level].V; }
    const MatrixXf& N(size_t level = 0) const { return mLevels[level].N; }
    const VectorXf& A(size_t level = 0) const { return mLevels[level].A; }
    const AdjacencyMatrix& adj(size_t level = 0) const { return mLevels[level].adj; }
    MatrixXf& Q(size_t level = 0) { return mLevels[level].Q; }
    MatrixXf& O(size_t level = 0) { return mLevels[level].O; }
    const MatrixXf& Q(size_t level = 0) const { return mLevels[level].Q; }
    const MatrixXf& O(size_t level = 0) const { return mLevels[level].O; }

    // Constraints. Orientation: a tangent direction CQ with weight CQw in [0, 1]. Position: a point CO
    // with weight COw; the lattice is pulled onto the line through CO along CQ, or onto CO itself where
    // constrained lines meet at an angle (corners, found by propagateConstraints).
    MatrixXf& CQ(size_t level = 0) { return mLevels[level].CQ; }
    VectorXf& CQw(size_t level = 0) { return mLevels[level].CQw; }
    MatrixXf& CO(size_t level = 0) { return mLevels[level].CO; }
    VectorXf& COw(size_t level = 0) { return mLevels[level].COw; }
    const MatrixXf& CQ(size_t level = 0) const { return mLevels[level].CQ; }
    const VectorXf& CQw(size_t level = 0) const { return mLevels[level].CQw; }
    const MatrixXf& CO(size_t level = 0) const { return mLevels[level].CO; }
    const VectorXf& COw(size_t level = 0) const { return mLevels[level].COw; }
    const std::vector<uint8_t>& pinned(size_t level = 0) const { return mLevels[level].pinned; }

    // Vertex i of level l + 1 stands for toUpper(0, i) and, unless INVALID, toUpper(1, i) of level l.
    const MatrixXu& toUpper(size_t level) const { return mLevels[level + 1].toUpper; }
    // The level l + 1 vertex that stands for vertex i of level l.
    const VectorXu& toLower(size_t level) const { return mLevels[level].toLower; }
    const std::vector<std::vector<uint32_t>>& phases(size_t level) const { return mLevels[level].phases; }

private:
    struct Level
    {
        MatrixXf V, N, Q, O, CQ, CO;
        VectorXf A, CQw, COw;
        AdjacencyMatrix adj;
        MatrixXu toUpper; // of this level's vertices into the finer level
        VectorXu toLower; // of this level's vertices into the coarser level
        std::vector<std::vector<uint32_t>> phases;
        std::vector<uint8_t> pinned;
    };

    bool coarsen(size_t level, bool deterministic);
    void colour(size_t level);

    std::vector<Level> mLevels;
    MatrixXu mF;
    VectorXu mE2E;
    float mScale = 0.f;
};

} // namespace zp
