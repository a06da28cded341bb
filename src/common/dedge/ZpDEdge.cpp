// Directed-edge structure: linking of outgoing half-edges by compare-and-swap, pairing of opposite
// half-edges, and a vertex pass that picks each vertex's outgoing half-edge and finds the boundary.
#include "dedge/ZpDEdge.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <vector>

namespace zp {

// Turns a face list into half-edge adjacency in three passes over shared arrays. The first chains
// the half-edges leaving a vertex into a lock-free list, the second searches the list at a
// half-edge's far end for the one running back, and the third walks around a vertex over those
// opposites. The second pass relies on finished lists and checked corners, the third on finished
// opposites and flags. The public functions size the outputs and supply a corner accessor for
// their layout, then run the same core.
const char* const ZpDEdgeOutOfBoundsMessage = "Mesh data contains an out-of-bounds vertex reference!";

namespace {

constexpr size_t kGrain = 1024;

// The comparison is strong, so failure means that the target held another value. That value lands
// in the local copy of expected and is dropped, which is why callers reload. Release on success
// pairs with the acquire in loadU32.
bool casU32(uint32_t* target, uint32_t expected, uint32_t desired)
{
    return __atomic_compare_exchange_n(target, &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

uint32_t loadU32(const uint32_t* source)
{
    return __atomic_load_n(source, __ATOMIC_ACQUIRE);
}

// Keeps the smallest writer, so that a half-edge claimed by several others ends the same on every run.
void storeMinU32(uint32_t* target, uint32_t value)
{
    // INVALID has all bits set, so a first claim is smaller. With claims 7 and 4 the slot ends at
    // 4 in either order.
    uint32_t current = loadU32(target);
    while (value < current && !casU32(target, current, value))
        current = loadU32(target);
}

struct Link
{
    uint32_t target;
    uint32_t next;
};

// Corner access and flag storage differ between the three public layouts; the passes are shared.
template <typename Corner, typename Flag>
bool buildCore(size_t numFaces, uint32_t d, size_t numVertices, const Corner& corner, uint32_t* vertexEdge,
               uint32_t* oppositeEdge, Flag* boundary, Flag* nonManifold, ZpDEdgeCounts* counts,
               const ZpProgress& progress)
{
    const size_t numEdges = numFaces * d;
    // Half-edge and vertex ids are 32-bit with all bits set reserved for "none".
    if (numEdges >= INVALID || numVertices >= INVALID) {
        progress.message("Error: mesh too large for 32-bit edge indices");
        return false;
    }
    for (size_t i = 0; i < numVertices; ++i)
        vertexEdge[i] = INVALID;
    std::vector<Link> links(numEdges, Link{0, 0});
    std::atomic<bool> outOfBounds(false);

    tbb::parallel_for(tbb::blocked_range<size_t>(0, numFaces, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t f = r.begin(); f != r.end(); ++f) {
            for (uint32_t i = 0; i < d; ++i) {
                // Widening to 64 bits lets one test serve signed and unsigned faces: -1 stays
                // negative, while an unsigned id with all bits set becomes 4294967295 and fails
                // the upper bound.
                const int64_t cur = corner(f, i);
                const int64_t next = corner(f, (i + 1) % d);
                if (cur < 0 || next < 0 || (uint64_t)cur >= numVertices || (uint64_t)next >= numVertices) {
                    outOfBounds = true;
                    continue;
                }
                if (cur == next)
                    continue;
                const uint32_t e = (uint32_t)(f * d + i);
                // The link must be complete before the swap below publishes e, because another
                // thread may follow it at once.
                links[e] = Link{(uint32_t)next, INVALID};
                if (casU32(&vertexEdge[cur], INVALID, e))
                    continue;
                // The vertex already has a first half-edge, so e goes to the tail of its list. A
                // failed swap means that idx has a successor by now, and the walk moves on to it.
                uint32_t idx = loadU32(&vertexEdge[cur]);
                while (!casU32(&links[idx].next, INVALID, e))
                    idx = loadU32(&links[idx].next);
            }
        }
    });
    if (outOfBounds) {
        progress.message(ZpDEdgeOutOfBoundsMessage);
        return false;
    }

    for (size_t i = 0; i < numVertices; ++i)
        nonManifold[i] = 0;
    for (size_t e = 0; e < numEdges; ++e)
        oppositeEdge[e] = INVALID;

    tbb::parallel_for(tbb::blocked_range<size_t>(0, numFaces, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t f = r.begin(); f != r.end(); ++f) {
            for (uint32_t i = 0; i < d; ++i) {
                const uint32_t cur = (uint32_t)corner(f, i);
                const uint32_t next = (uint32_t)corner(f, (i + 1) % d);
                if (cur == next)
                    continue;
                const uint32_t e = (uint32_t)(f * d + i);
                uint32_t candidate = INVALID;
                bool several = false;
                // A single match is the opposite. A second one means that several half-edges run
                // from next to cur, so none is chosen and both end vertices are flagged.
                for (uint32_t idx = vertexEdge[next]; idx != INVALID; idx = links[idx].next) {
                    if (links[idx].target != cur)
                        continue;
                    if (candidate == INVALID) {
                        candidate = idx;
                    } else {
                        several = true;
                        break;
                    }
                }
                if (several) {
                    nonManifold[cur] = 1;
                    nonManifold[next] = 1;
                    continue;
                }
                // The lower id of a pair writes both entries. For faces (0,1,2) and (0,2,3),
                // half-edge 2 runs from 2 to 0 and half-edge 3 from 0 to 2, so 2 does the storing
                // and 3 stores nothing.
                if (candidate != INVALID && e < candidate) {
                    oppositeEdge[e] = candidate;
                    storeMinU32(&oppositeEdge[candidate], e);
                }
            }
        }
    });

    for (size_t i = 0; i < numVertices; ++i)
        boundary[i] = 0;
    std::atomic<size_t> numNonManifold(0), numBoundary(0), numIsolated(0);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, numVertices, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i != r.end(); ++i) {
            const uint32_t h = vertexEdge[i];
            if (h == INVALID) {
                ++numIsolated;
                continue;
            }
            // INVALID in the result thus means isolated or non-manifold, and the flag tells the
            // two apart.
            if (nonManifold[i]) {
                vertexEdge[i] = INVALID;
                ++numNonManifold;
                continue;
            }
            uint32_t current = h, best = h;
            // A consistent structure returns to h within the vertex's degree; the bound only guards
            // against opposite links that were claimed by several half-edges.
            for (size_t steps = 0; steps <= numEdges; ++steps) {
                // The half-edge before current in its face ends at vertex i, so its opposite
                // leaves i in the neighbouring face. With d = 3, current = 3 gives 5 and current =
                // 4 gives 3.
                const uint32_t prev = (current % d == 0) ? current + d - 1 : current - 1;
                const uint32_t opposite = oppositeEdge[prev];
                // The walk has reached the open end of the fan, and a later walk in the other
                // direction can cover the fan from here. In the two-triangle example vertex 0 gets
                // half-edge 3, whether the walk starts at 0 or 3.
                if (opposite == INVALID) {
                    boundary[i] = 1;
                    best = current;
                    ++numBoundary;
                    break;
                }
                current = opposite;
                if (current == h)
                    break;
                // In a closed ring the lowest id wins, so the choice does not depend on which
                // half-edge headed the list.
                if (current < best)
                    best = current;
            }
            vertexEdge[i] = best;
        }
    });
    if (counts) {
        counts->nonManifold = numNonManifold;
        counts->boundary = numBoundary;
        counts->isolated = numIsolated;
    }
    return true;
}

} // namespace

bool buildDEdge(const Eigen::MatrixXi& F, const Eigen::MatrixXd& V, Eigen::VectorXi& vertexEdge,
                Eigen::VectorXi& oppositeEdge, Eigen::VectorXi& boundary, Eigen::VectorXi& nonManifold,
                ZpDEdgeCounts* counts, const ZpProgress& progress)
{
    const size_t numVertices = (size_t)V.cols();
    const uint32_t d = (uint32_t)F.rows();
    // Without rows there are no corners; counting zero faces keeps d from being used as a divisor.
    const size_t numFaces = d == 0 ? 0 : (size_t)F.cols();
    vertexEdge.resize((Eigen::Index)numVertices);
    oppositeEdge.resize((Eigen::Index)(numFaces * d));
    boundary.resize((Eigen::Index)numVertices);
    nonManifold.resize((Eigen::Index)numVertices);
    auto corner = [&F](size_t f, uint32_t i) -> int64_t { return F((Eigen::Index)i, (Eigen::Index)f); };
    // The core works on unsigned ids. The int storage is accessed through its unsigned
    // counterpart, and INVALID reads back as -1.
    return buildCore(numFaces, d, numVertices, corner, reinterpret_cast<uint32_t*>(vertexEdge.data()),
                     reinterpret_cast<uint32_t*>(oppositeEdge.data()), boundary.data(), nonManifold.data(), counts,
                     progress);
}

bool buildDEdgeRows(const Eigen::MatrixXi& F, size_t numVertices, VectorXu& vertexEdge, VectorXu& oppositeEdge,
                    VectorXb& boundary, VectorXb& nonManifold, ZpDEdgeCounts* counts, const ZpProgress& progress)
{
    const uint32_t d = (uint32_t)F.cols();
    const size_t numFaces = d == 0 ? 0 : (size_t)F.rows();
    vertexEdge.resize((Eigen::Index)numVertices);
    oppositeEdge.resize((Eigen::Index)(numFaces * d));
    boundary.resize((Eigen::Index)numVertices);
    nonManifold.resize((Eigen::Index)numVertices);
    auto corner = [&F](size_t f, uint32_t i) -> int64_t { return F((Eigen::Index)f, (Eigen::Index)i); };
    return buildCore(numFaces, d, numVertices, corner, vertexEdge.data(), oppositeEdge.data(), boundary.data(),
                     nonManifold.data(), counts, progress);
}

bool build_dedge(const MatrixXu& F, const MatrixXf& V, VectorXu& V2E, VectorXu& E2E, VectorXb& boundary,
                 VectorXb& nonManifold, const ZpProgress& progress)
{
    const size_t numVertices = (size_t)V.cols();
    const uint32_t d = (uint32_t)F.rows();
    const size_t numFaces = d == 0 ? 0 : (size_t)F.cols();
    V2E.resize((Eigen::Index)numVertices);
    E2E.resize((Eigen::Index)(numFaces * d));
    boundary.resize((Eigen::Index)numVertices);
    nonManifold.resize((Eigen::Index)numVertices);
    progress("Building directed edge structure", 0.f);
    auto corner = [&F](size_t f, uint32_t i) -> int64_t { return F((Eigen::Index)i, (Eigen::Index)f); };
    const bool ok = buildCore(numFaces, d, numVertices, corner, V2E.data(), E2E.data(), boundary.data(),
                              nonManifold.data(), nullptr, progress);
    // Completion is reported on failure too; the return value tells whether the lists can be used.
    progress("Building directed edge structure", 1.f);
    return ok;
}

} // namespace zp
