// Connectivity of a triangle mesh, built from one sorted list of half-edges.
#include "geometry/Adjacency.h"

#include "geometry/MeshChecks.h"
#include "log/KernelLog.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace zp {

namespace {

// Answers connectivity queries on a triangle mesh from its face indices. The edge-based functions
// turn the faces into three half-edges each, sort them by undirected edge and walk the runs of
// equal keys, where a run of one is an open border, two an inner edge and more a non-manifold
// edge. The vertex-based ones group triangle corners by vertex instead, and the orientation pass
// floods across the adjacency tables. The public functions share no state, and those taking only
// faces check the indices before reading any, since the indices are used directly as array
// positions.
struct HalfEdge {
    std::uint64_t key; // (smaller vertex << 32) | larger vertex
    int face;
    int corner;
    // Face and corner break ties so that the order is total and the unstable parallel sort gives
    // the same list on every run. The corner matters for a triangle such as (4, 4, 9), whose edges
    // 1 and 2 both have the key of 4 and 9.
    bool operator<(const HalfEdge& o) const
    {
        if (key != o.key)
            return key < o.key;
        if (face != o.face)
            return face < o.face;
        return corner < o.corner;
    }
};

// A negative vertexCount means the upper bound is unknown and only negative indices are rejected.
// A matrix without rows passes whatever its column count.
bool checkFaceIndices(const Eigen::MatrixXi& F, Eigen::Index vertexCount, const char* caller)
{
    if (F.rows() > 0 && F.cols() != 3) {
        kernelLog(std::string("Error: ") + caller + ": face matrix has " + std::to_string(F.cols()) +
                  " columns, expected 3");
        return false;
    }
    // The size test comes first because minCoeff and maxCoeff need at least one coefficient.
    if (F.size() > 0 && (F.minCoeff() < 0 || (vertexCount >= 0 && F.maxCoeff() >= vertexCount))) {
        kernelLog(std::string("Error: ") + caller + ": face index outside the vertex range");
        return false;
    }
    return true;
}

// Half-edges of F sorted so that the sides of one edge are adjacent, lowest triangle first.
std::vector<HalfEdge> sortedHalfEdges(const Eigen::MatrixXi& F)
{
    // Half-edge k of face f has the fixed slot 3f + k, so the parallel loop writes disjoint
    // elements and needs no lock.
    std::vector<HalfEdge> h(static_cast<size_t>(F.rows()) * 3);
    tbb::parallel_for(tbb::blocked_range<Eigen::Index>(0, F.rows(), 1024), [&](const auto& r) {
        for (Eigen::Index f = r.begin(); f != r.end(); ++f) {
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t a = static_cast<std::uint32_t>(F(f, k));
                const std::uint32_t b = static_cast<std::uint32_t>(F(f, (k + 1) % 3));
                // Ordering the two ends makes both directions of an edge share a key: 7 to 3 and 3
                // to 7 both give (3 << 32) | 7. The direction is not lost, as face and corner lead
                // back to it in F.
                h[static_cast<size_t>(f) * 3 + k] = {
                    (static_cast<std::uint64_t>(std::min(a, b)) << 32) | std::max(a, b),
                    static_cast<int>(f), k};
            }
        }
    });
    tbb::parallel_sort(h.begin(), h.end());
    return h;
}

std::string edgeText(std::uint64_t key)
{
    return "(" + std::to_string(key >> 32) + ", " + std::to_string(key & 0xffffffffu) + ")";
}

} // namespace

bool edgeTopology(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::MatrixXi& EV,
                  Eigen::MatrixXi& FE, Eigen::MatrixXi& EF)
{
    // Emptied before any check, so that each failing return leaves no stale result behind.
    EV.resize(0, 2);
    FE.resize(0, 3);
    EF.resize(0, 2);
    if (!checkFaceIndices(F, V.rows(), "edgeTopology"))
        return false;
    const std::vector<HalfEdge> h = sortedHalfEdges(F);
    // The edge count is not known yet, so the tables take one row per half-edge, the most there
    // can be. Two triangles sharing an edge fill 5 of 6 rows, and the rest is cut off at the end.
    Eigen::MatrixXi ev(h.size(), 2), ef(h.size(), 2), fe(F.rows(), 3);
    int edges = 0;
    for (size_t i = 0; i < h.size();) {
        size_t j = i + 1;
        while (j < h.size() && h[j].key == h[i].key)
            ++j;
        if (j - i > 2) {
            kernelLog("Error: edgeTopology: edge " + edgeText(h[i].key) + " is shared by " +
                      std::to_string(j - i) + " triangles");
            return false;
        }
        // The lowest triangle of the run sets the direction of the edge, which is what ties EV's
        // column order to EF's column 0.
        const HalfEdge& first = h[i];
        ev(edges, 0) = F(first.face, first.corner);
        ev(edges, 1) = F(first.face, (first.corner + 1) % 3);
        ef(edges, 0) = first.face;
        ef(edges, 1) = (j - i == 2) ? h[i + 1].face : -1;
        for (size_t s = i; s < j; ++s)
            fe(h[s].face, h[s].corner) = edges;
        ++edges;
        i = j;
    }
    EV = ev.topRows(edges);
    EF = ef.topRows(edges);
    FE = std::move(fe);
    return true;
}

bool triangleTriangleAdjacency(const Eigen::MatrixXi& F, Eigen::MatrixXi& TT, Eigen::MatrixXi& TTi)
{
    TT.resize(0, 3);
    TTi.resize(0, 3);
    if (!checkFaceIndices(F, -1, "triangleTriangleAdjacency"))
        return false;
    const std::vector<HalfEdge> h = sortedHalfEdges(F);
    // Open borders and edges of more than two triangles are not written below, so they keep this
    // -1.
    TT.setConstant(F.rows(), 3, -1);
    TTi.setConstant(F.rows(), 3, -1);
    bool manifold = true;
    for (size_t i = 0; i < h.size();) {
        size_t j = i + 1;
        while (j < h.size() && h[j].key == h[i].key)
            ++j;
        if (j - i == 2) {
            const HalfEdge& a = h[i];
            const HalfEdge& b = h[i + 1];
            // Both sides are linked in one step, which keeps the tables symmetric: stepping over
            // an edge and back through TTi returns to the same face and corner.
            TT(a.face, a.corner) = b.face;
            TTi(a.face, a.corner) = b.corner;
            TT(b.face, b.corner) = a.face;
            TTi(b.face, b.corner) = a.corner;
        } else if (j - i > 2) {
            // Only the first such edge is logged, so a badly broken mesh does not flood the log.
            if (manifold)
                kernelLog("Error: triangleTriangleAdjacency: edge " + edgeText(h[i].key) +
                          " is shared by " + std::to_string(j - i) +
                          " triangles; such edges are left without neighbours");
            manifold = false;
        }
        i = j;
    }
    return manifold;
}

bool vertexTriangleAdjacency(Eigen::Index vertexCount, const Eigen::MatrixXi& F,
                             std::vector<std::vector<int>>& VF, std::vector<std::vector<int>>& VFi)
{
    VF.clear();
    VFi.clear();
    if (vertexCount < 0 || !checkFaceIndices(F, vertexCount, "vertexTriangleAdjacency"))
        return false;
    // A counting pass lets each list be reserved at its exact length, so the filling pass does not
    // reallocate.
    std::vector<int> count(static_cast<size_t>(vertexCount), 0);
    for (Eigen::Index f = 0; f < F.rows(); ++f)
        for (int k = 0; k < 3; ++k)
            ++count[F(f, k)];
    VF.resize(static_cast<size_t>(vertexCount));
    VFi.resize(static_cast<size_t>(vertexCount));
    for (size_t v = 0; v < VF.size(); ++v) {
        VF[v].reserve(count[v]);
        VFi[v].reserve(count[v]);
    }
    // Walking the faces upwards is what puts each vertex's triangles in ascending order. VF and
    // VFi are pushed together, so equal positions belong to the same corner.
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
        for (int k = 0; k < 3; ++k) {
            VF[F(f, k)].push_back(static_cast<int>(f));
            VFi[F(f, k)].push_back(k);
        }
    }
    return true;
}

bool borderVertices(Eigen::Index vertexCount, const Eigen::MatrixXi& F, std::vector<bool>& isBorder)
{
    isBorder.clear();
    if (vertexCount < 0 || !checkFaceIndices(F, vertexCount, "borderVertices"))
        return false;
    isBorder.assign(static_cast<size_t>(vertexCount), false);
    const std::vector<HalfEdge> h = sortedHalfEdges(F);
    for (size_t i = 0; i < h.size();) {
        size_t j = i + 1;
        while (j < h.size() && h[j].key == h[i].key)
            ++j;
        if (j - i == 1) {
            // The key holds the smaller vertex in its upper half and the larger in its lower half.
            isBorder[h[i].key >> 32] = true;
            isBorder[h[i].key & 0xffffffffu] = true;
        }
        i = j;
    }
    return true;
}

bool boundaryLoops(const Eigen::MatrixXi& F, std::vector<std::vector<int>>& loops)
{
    loops.clear();
    if (!checkFaceIndices(F, -1, "boundaryLoops"))
        return false;
    if (F.rows() == 0)
        return true;
    const std::vector<HalfEdge> h = sortedHalfEdges(F);
    // Open-border half-edges as (from, to), grouped by their start vertex.
    std::vector<std::pair<int, int>> border;
    for (size_t i = 0; i < h.size();) {
        size_t j = i + 1;
        while (j < h.size() && h[j].key == h[i].key)
            ++j;
        // Taken from F rather than from the key, because the loops need the direction in which the
        // triangle runs.
        if (j - i == 1)
            border.emplace_back(F(h[i].face, h[i].corner), F(h[i].face, (h[i].corner + 1) % 3));
        i = j;
    }
    // Sorting groups the edges by start vertex, which the binary search below relies on.
    std::sort(border.begin(), border.end());
    std::vector<bool> used(border.size(), false);
    auto firstUnusedFrom = [&](int v) -> long {
        // No vertex is -1, so this pair sorts before each edge leaving v and the search lands on
        // the first of them.
        auto it = std::lower_bound(border.begin(), border.end(), std::make_pair(v, -1));
        for (; it != border.end() && it->first == v; ++it) {
            const size_t idx = static_cast<size_t>(it - border.begin());
            if (!used[idx])
                return static_cast<long>(idx);
        }
        return -1;
    };
    for (size_t s = 0; s < border.size(); ++s) {
        if (used[s])
            continue;
        std::vector<int> loop;
        const int start = border[s].first;
        long cur = static_cast<long>(s);
        while (cur >= 0) {
            used[cur] = true;
            loop.push_back(border[cur].first);
            const int next = border[cur].second;
            // A loop ends on its first return to the start vertex. Edges (0, 1), (1, 2), (2, 0)
            // give the loop 0, 1, 2, with the start not repeated.
            if (next == start)
                break;
            // Where several borders meet at a vertex, the unused edge with the smallest end vertex
            // is taken, so a loop may pass through such a vertex more than once.
            cur = firstUnusedFrom(next);
            if (cur < 0) {
                kernelLog("Error: boundaryLoops: the open border at vertex " + std::to_string(next) +
                          " does not close (edges of more than two triangles or inconsistently oriented triangles)");
                loops.clear();
                return false;
            }
        }
        loops.push_back(std::move(loop));
    }
    return true;
}

} // namespace zp

namespace zp {

bool isEdgeManifold(const Eigen::MatrixXi& F)
{
    if (!checkFaceIndices(F, -1, "isEdgeManifold"))
        return false;
    const std::vector<HalfEdge> h = sortedHalfEdges(F);
    // Equal keys are adjacent after sorting, so a third side of an edge shows up as a key equal to
    // the one two places before it.
    for (size_t i = 2; i < h.size(); ++i)
        if (h[i].key == h[i - 2].key)
            return false;
    return true;
}

namespace {

// Calls `failed(v)` for every vertex whose triangles do not form one fan, in ascending order, and stops
// early when it returns false.
template <typename Failed>
void visitNonManifoldVertices(const Eigen::MatrixXi& F, Eigen::Index numVertices, const Failed& failed)
{
    // Corners of every vertex, grouped by vertex (counting sort).
    std::vector<int> start((size_t)numVertices + 1, 0);
    // Counts are stored one place up so that the running sum turns them into start offsets: 2, 3
    // and 1 corners give 0, 2, 5, 6, and vertex 1 owns places 2 to 4.
    for (Eigen::Index i = 0; i < F.size(); ++i)
        ++start[(size_t)F.data()[i] + 1];
    for (size_t v = 0; v < (size_t)numVertices; ++v)
        start[v + 1] += start[v];
    std::vector<int> corners((size_t)F.size());
    {
        // The write positions advance in a copy, since start is still needed to delimit each
        // vertex's range.
        std::vector<int> fill(start.begin(), start.end() - 1);
        for (Eigen::Index f = 0; f < F.rows(); ++f)
            for (int k = 0; k < 3; ++k)
                corners[(size_t)fill[(size_t)F(f, k)]++] = (int)(f * 3 + k);
    }
    // Per vertex: the triangles of its star are joined when they share a vertex across an edge at it; one
    // fan means one component. Union-find on the star's local slots, small and reused.
    std::vector<int> parent;
    std::vector<std::pair<int, int>> spokes; // (far vertex, local slot)
    for (Eigen::Index v = 0; v < numVertices; ++v) {
        const int b = start[(size_t)v], e = start[(size_t)v + 1];
        const int n = e - b;
        if (n <= 1)
            continue;
        parent.resize((size_t)n);
        for (int i = 0; i < n; ++i)
            parent[(size_t)i] = i;
        auto find = [&](int x) {
            // Each step points x at its grandparent, which shortens the chains while searching and
            // leaves the roots as they are.
            while (parent[(size_t)x] != x)
                x = parent[(size_t)x] = parent[(size_t)parent[(size_t)x]];
            return x;
        };
        spokes.clear();
        for (int i = 0; i < n; ++i) {
            const int c = corners[(size_t)(b + i)];
            const Eigen::Index f = c / 3;
            const int k = c % 3;
            spokes.emplace_back(F(f, (k + 1) % 3), i);
            spokes.emplace_back(F(f, (k + 2) % 3), i);
        }
        std::sort(spokes.begin(), spokes.end());
        int components = n;
        for (size_t s = 1; s < spokes.size(); ++s) {
            // Sorting put slots with the same far vertex side by side, so comparing neighbours
            // joins them all. A far vertex equal to v comes from a triangle that repeats v, and
            // joining on it could merge separate fans.
            if (spokes[s].first != spokes[s - 1].first || spokes[s].first == v)
                continue;
            const int x = find(spokes[s].second), y = find(spokes[s - 1].second);
            if (x != y) {
                parent[(size_t)x] = y;
                --components;
            }
        }
        if (components != 1 && !failed(v))
            return;
    }
}

} // namespace

bool isVertexManifold(const Eigen::MatrixXi& F)
{
    if (!checkFaceIndices(F, -1, "isVertexManifold"))
        return false;
    if (F.rows() == 0)
        return true;
    bool manifold = true;
    // The largest index used bounds the vertex range, and returning false ends the search at the
    // first failure.
    visitNonManifoldVertices(F, (Eigen::Index)F.maxCoeff() + 1, [&](Eigen::Index) {
        manifold = false;
        return false;
    });
    return manifold;
}

bool isVertexManifold(const Eigen::MatrixXi& F, Eigen::Index vertexCount, std::vector<bool>& manifold)
{
    manifold.assign((size_t)std::max<Eigen::Index>(vertexCount, 0), true);
    if (!checkFaceIndices(F, vertexCount, "isVertexManifold"))
        return false;
    bool all = true;
    visitNonManifoldVertices(F, vertexCount, [&](Eigen::Index v) {
        manifold[(size_t)v] = false;
        all = false;
        // Returning true keeps the search going, so that every failing vertex gets its flag.
        return true;
    });
    return all;
}

bool bfsOrient(const Eigen::MatrixXi& F, Eigen::MatrixXi& FF, Eigen::VectorXi& C)
{
    if (!checkFaceIndices(F, -1, "bfsOrient")) {
        FF = F;
        C.setConstant(F.rows(), -1);
        return false;
    }
    Eigen::MatrixXi TT, TTi;
    // The result can be ignored: edges of more than two triangles hold -1 in TT, so a patch just
    // ends there.
    triangleTriangleAdjacency(F, TT, TTi);
    return bfsOrient(F, TT, TTi, FF, C);
}

bool bfsOrient(const Eigen::MatrixXi& F, const Eigen::MatrixXi& TT, const Eigen::MatrixXi& TTi, Eigen::MatrixXi& FF,
               Eigen::VectorXi& C)
{
    FF = F;
    C.setConstant(F.rows(), -1);
    if (TT.rows() != F.rows() || TTi.rows() != F.rows() || (F.rows() > 0 && (TT.cols() != 3 || TTi.cols() != 3)))
        return false;
    std::vector<int> queue;
    queue.reserve((size_t)F.rows());
    std::vector<char> flipped((size_t)F.rows(), 0);
    int patch = 0;
    // Seeds are tried in ascending order, so each one is the lowest triangle of its patch and
    // keeps its winding.
    for (Eigen::Index seed = 0; seed < F.rows(); ++seed) {
        if (C[seed] >= 0)
            continue;
        C[seed] = patch;
        queue.clear();
        queue.push_back((int)seed);
        // The queue grows during this loop, hence the index and the size read afresh on each pass.
        for (size_t q = 0; q < queue.size(); ++q) {
            const int f = queue[q];
            for (int k = 0; k < 3; ++k) {
                const int g = TT(f, k);
                if (g < 0 || C[g] >= 0)
                    continue;
                C[g] = patch;
                // Where the shared edge starts in f as oriented so far; a consistent neighbour starts its
                // side at the other end.
                const int start = flipped[(size_t)f] ? F(f, (k + 1) % 3) : F(f, k);
                // F is read rather than FF because TTi's corners refer to the unflipped faces.
                // With f = (0, 1, 2) and g = (0, 1, 3) both sides start at 0, so g becomes (0, 3,
                // 1) and runs from 1 to 0.
                if (F(g, TTi(f, k)) == start) {
                    flipped[(size_t)g] = 1;
                    std::swap(FF(g, 1), FF(g, 2));
                }
                queue.push_back(g);
            }
        }
        ++patch;
    }
    return true;
}

} // namespace zp
