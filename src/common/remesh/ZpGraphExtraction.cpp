// Graph extraction: every input edge is classified by the lattice offset between its two vertices' nearest
// lattice points (same point: collapse; one lattice step: an output edge); collapses are joined cheapest
// first with a union-find that refuses to chain distinct lattice points, and the graph is then cleaned.
#include "remesh/ZpExtraction.h"

#include "remesh/ZpFieldMath.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zp {

using field::Vec3;

namespace {

constexpr size_t kGrain = 1024;

struct Candidate
{
    float error;
    uint32_t i, j;
    bool operator<(const Candidate& o) const
    {
        if (error != o.error)
            return error < o.error;
        if (i != o.i)
            return i < o.i;
        return j < o.j;
    }
};

// Union-find whose roots carry the weighted position sums of their members, ranked so that a border or
// crease member decides where the merged vertex lies.
struct Clusters
{
    std::vector<uint32_t> parent;
    std::vector<Eigen::Vector3d> sum;
    std::vector<double> weight;
    std::vector<uint8_t> rank;

    explicit Clusters(size_t n) : parent(n), sum(n, Eigen::Vector3d::Zero()), weight(n, 0.0), rank(n, 0)
    {
        std::iota(parent.begin(), parent.end(), 0u);
    }
    uint32_t find(uint32_t x)
    {
        while (parent[x] != x) {
            parent[x] = parent[parent[x]];
            x = parent[x];
        }
        return x;
    }
    Eigen::Vector3f position(uint32_t root) const
    {
        return weight[root] > 0 ? Eigen::Vector3f((sum[root] / weight[root]).cast<float>()) : Eigen::Vector3f::Zero();
    }
    void unite(uint32_t a, uint32_t b)
    {
        if (a > b)
            std::swap(a, b);
        parent[b] = a;
        if (rank[b] > rank[a]) {
            sum[a] = sum[b];
            weight[a] = weight[b];
            rank[a] = rank[b];
        } else if (rank[b] == rank[a]) {
            sum[a] += sum[b];
            weight[a] += weight[b];
        }
    }
};

// Serial loops poll for an abort every this many elements: a few milliseconds of work at most.
constexpr size_t kPollEvery = size_t(1) << 15;

// Reports the graph step's share done and polls for an abort, both from the calling thread only (the
// parallel loops run in blocks between the polls). True when the run is to stop.
bool stepDone(const ZpProgress& progress, float share)
{
    progress("Extracting graph", share);
    return progress.aborted();
}

bool isUnitStep(int x, int y, int posy)
{
    if (posy == 3)
        return (std::abs(x) + std::abs(y) == 1) || (x == 1 && y == -1) || (x == -1 && y == 1);
    return std::abs(x) + std::abs(y) == 1;
}

// Each free output vertex is the mean of its members' lattice points, and those drift a little from
// member to member: the vertices jitter about the lattice and the quads lose their right angles. The
// input edges between two output vertices know the lattice step that joins them (a side of one target
// length along the field); the free vertices are moved, in their tangent planes, towards where their
// neighbours and those steps put them, held lightly at the members' mean.
void relaxToLatticeSteps(const MultiResolutionHierarchy& mRes, int posy, const std::vector<int8_t>& kind,
                         const std::vector<int8_t>& stepX, const std::vector<int8_t>& stepY,
                         const std::vector<uint32_t>& outIndex, const std::vector<uint32_t>& finalIndex,
                         const std::vector<std::vector<uint32_t>>& graph, const std::vector<uint8_t>& finalRank,
                         const std::vector<Vec3>& finalNormal, std::vector<Vec3>& position)
{
    constexpr int kIterations = 40;
    constexpr float kHold = 0.1f; // the weight of the members' mean against one neighbour's
    constexpr float kMaxShift = 0.15f; // the farthest a vertex goes from its members' mean, in steps
    const size_t n = mRes.size(), count = position.size();
    const MatrixXf &N = mRes.N(), &Q = mRes.Q();
    const AdjacencyMatrix& adj = mRes.adj();
    const float scale = mRes.scale();

    // The steps of every input edge between two output vertices still joined, from the lower output
    // vertex to the higher, averaged per pair. The steps of a pair are ordered too: the parallel sort
    // leaves equal keys in an order that depends on the thread count, and so would their float sum.
    struct Step
    {
        uint32_t a, b;
        Vec3 e;
        bool operator<(const Step& o) const
        {
            if (a != o.a)
                return a < o.a;
            if (b != o.b)
                return b < o.b;
            return std::lexicographical_compare(e.data(), e.data() + 3, o.e.data(), o.e.data() + 3);
        }
    };
    std::vector<Step> steps;
    for (size_t i = 0; i < n; ++i) {
        const field::Lattice lattice(Q.col((Eigen::Index)i), N.col((Eigen::Index)i), posy, scale);
        for (uint32_t k = adj.offsets[i]; k < adj.offsets[i + 1]; ++k) {
            if (kind[k] != 1)
                continue;
            const uint32_t a = finalIndex[outIndex[i]], b = finalIndex[outIndex[adj.links[k].id]];
            if (a == b || (finalRank[a] != 0 && finalRank[b] != 0) ||
                !std::binary_search(graph[a].begin(), graph[a].end(), b))
                continue;
            const Vec3 e = lattice.offset((float)stepX[k], (float)stepY[k]);
            steps.push_back(a < b ? Step{a, b, e} : Step{b, a, Vec3(-e)});
        }
    }
    if (steps.empty())
        return;
    tbb::parallel_sort(steps.begin(), steps.end());
    // Per output vertex, its neighbours with the step that leads from them to it.
    std::vector<uint32_t> offsets(count + 1, 0);
    std::vector<Step> pairs;
    for (size_t k = 0; k < steps.size();) {
        size_t end = k;
        Vec3 sum = Vec3::Zero();
        while (end < steps.size() && steps[end].a == steps[k].a && steps[end].b == steps[k].b)
            sum += steps[end++].e;
        pairs.push_back(Step{steps[k].a, steps[k].b, sum / float(end - k)});
        ++offsets[steps[k].a + 1];
        ++offsets[steps[k].b + 1];
        k = end;
    }
    for (size_t v = 0; v < count; ++v)
        offsets[v + 1] += offsets[v];
    std::vector<std::pair<uint32_t, Vec3>> from(offsets[count]);
    std::vector<uint32_t> fill(offsets.begin(), offsets.end() - 1);
    for (const Step& p : pairs) {
        from[fill[p.b]++] = {p.a, p.e};
        from[fill[p.a]++] = {p.b, Vec3(-p.e)};
    }

    const std::vector<Vec3> mean = position;
    // Where the lattice is coarse against the curvature, the steps (in tangent planes) and the sides
    // (chords) part: a vertex goes no farther than kMaxShift steps from its members' mean, which lies
    // on the surface's lattice point.
    const float maxShift = kMaxShift * scale;
    std::vector<Vec3> next(count);
    for (int it = 0; it < kIterations; ++it) {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, count, kGrain), [&](const tbb::blocked_range<size_t>& r) {
            for (size_t v = r.begin(); v != r.end(); ++v) {
                next[v] = position[v];
                if (finalRank[v] != 0 || offsets[v] == offsets[v + 1])
                    continue;
                Vec3 target = kHold * mean[v];
                for (uint32_t k = offsets[v]; k < offsets[v + 1]; ++k)
                    target += position[from[k].first] + from[k].second;
                target /= kHold + float(offsets[v + 1] - offsets[v]);
                const float length = finalNormal[v].norm();
                const Vec3 normal = length > 1e-20f ? Vec3(finalNormal[v] / length) : Vec3::Zero();
                const Vec3 move = target - position[v];
                Vec3 p = position[v] + move - normal * normal.dot(move);
                const Vec3 shift = p - mean[v];
                if (shift.squaredNorm() > maxShift * maxShift)
                    p = mean[v] + shift * (maxShift / shift.norm());
                if (p.allFinite())
                    next[v] = p;
            }
        });
        position.swap(next);
    }
}

} // namespace

bool extract_graph(const MultiResolutionHierarchy& mRes, bool extrinsic, int rosy, int posy,
                   std::vector<std::vector<TaggedLink>>& adj_new, MatrixXf& O_new, MatrixXf& N_new,
                   const std::set<uint32_t>& crease_in, std::set<uint32_t>& crease_out, bool deterministic,
                   bool remove_spurious_vertices, bool remove_unnecessary_edges, bool snap_vertices,
                   const ZpProgress& progress)
{
    (void)extrinsic;
    (void)rosy;
    (void)deterministic; // the extraction is deterministic in every case
    adj_new.clear();
    O_new.resize(3, 0);
    N_new.resize(3, 0);
    crease_out.clear();
    if (mRes.levels() == 0 || mRes.size() == 0 || !(mRes.scale() > 0.f)) {
        progress.message("Error: nothing to extract");
        return false;
    }
    progress("Extracting graph", 0.f);
    const size_t n = mRes.size();
    const MatrixXf &V = mRes.V(), &N = mRes.N(), &Q = mRes.Q(), &O = mRes.O();
    const VectorXf& A = mRes.A();
    const AdjacencyMatrix& adj = mRes.adj();
    const MatrixXu& F = mRes.F();
    const VectorXu& E2E = mRes.E2E();
    const float scale = mRes.scale();

    // Rank 2: corner, 1: on a border or crease line, 0: free. Border: on a cut edge that is not a crease.
    // The cut edges themselves are kept per vertex: output vertices on them are put back onto them.
    std::vector<uint8_t> rank(n, 0), onBorder(n, 0);
    std::vector<std::pair<uint32_t, uint32_t>> cutEdges; // (vertex, other end), sorted by vertex
    for (size_t e = 0; e < (size_t)E2E.size() && e < (size_t)F.size(); ++e) {
        if (E2E[(Eigen::Index)e] != INVALID)
            continue;
        const uint32_t f = (uint32_t)(e / 3), k = (uint32_t)(e % 3);
        const uint32_t a = F(k, f), b = F((k + 1) % 3, f);
        if (a != b && a < n && b < n) {
            rank[a] = rank[b] = 1;
            if (!crease_in.count(a) || !crease_in.count(b))
                onBorder[a] = onBorder[b] = 1;
            cutEdges.emplace_back(a, b);
            cutEdges.emplace_back(b, a);
        }
    }
    std::sort(cutEdges.begin(), cutEdges.end());
    for (uint32_t v : crease_in)
        if (v < n)
            rank[v] = std::max<uint8_t>(rank[v], 1);
    const std::vector<uint8_t>& pinned = mRes.pinned();
    for (size_t v = 0; v < n && v < pinned.size(); ++v)
        if (pinned[v])
            rank[v] = 2;

    // Classify every undirected input edge once (from its lower end).
    // Kind per link and, for a lattice step, the step in the lower end's lattice coordinates.
    std::vector<int8_t> kind(adj.links.size(), -1), stepX(adj.links.size(), 0), stepY(adj.links.size(), 0);
    std::vector<float> error(adj.links.size(), 0.f);
    const size_t block = std::max<size_t>(kPollEvery * 4, n / 8);
    for (size_t first = 0; first < n; first += block) {
        tbb::parallel_for(tbb::blocked_range<size_t>(first, std::min(n, first + block), kGrain),
                          [&](const tbb::blocked_range<size_t>& r) {
            for (size_t i = r.begin(); i != r.end(); ++i) {
                const Vec3 vi = V.col((Eigen::Index)i), ni = N.col((Eigen::Index)i), oi = O.col((Eigen::Index)i);
                const field::Lattice li(Q.col((Eigen::Index)i), ni, posy, scale);
                for (uint32_t k = adj.offsets[i]; k < adj.offsets[i + 1]; ++k) {
                    const uint32_t j = adj.links[k].id;
                    if (j <= i || j >= n)
                        continue;
                    const Vec3 oj = O.col(j);
                    const field::Lattice lj(Q.col(j), N.col(j), posy, scale);
                    const auto match = field::compatPosition(vi, ni, li, oi, V.col(j), N.col(j), lj, oj);
                    const Vec3 d = (match.first - oi) - (match.second - oj);
                    const Eigen::Vector2f c = li.coords(d);
                    if (!c.allFinite())
                        continue;
                    const int x = (int)std::lround(c.x()), y = (int)std::lround(c.y());
                    if (x == 0 && y == 0) {
                        kind[k] = 0;
                        error[k] = d.norm();
                    } else if (isUnitStep(x, y, posy)) {
                        kind[k] = 1;
                        stepX[k] = (int8_t)x;
                        stepY[k] = (int8_t)y;
                    }
                }
            }
        });
        if (stepDone(progress, 0.3f * float(std::min(n, first + block)) / float(n)))
            return false;
    }

    std::vector<Candidate> collapses;
    for (size_t i = 0; i < n; ++i)
        for (uint32_t k = adj.offsets[i]; k < adj.offsets[i + 1]; ++k)
            if (kind[k] == 0)
                collapses.push_back(Candidate{error[k], (uint32_t)i, adj.links[k].id});
    tbb::parallel_sort(collapses.begin(), collapses.end());
    if (stepDone(progress, 0.4f))
        return false;

    Clusters clusters(n);
    for (size_t i = 0; i < n; ++i) {
        const double w = std::max(1e-12, (double)A[(Eigen::Index)i]);
        clusters.sum[i] = O.col((Eigen::Index)i).cast<double>() * w;
        clusters.weight[i] = w;
        clusters.rank[i] = rank[i];
    }
    // Members of one lattice point agree to within about half a lattice step (0.6 here, as members on
    // either side of a small drift of the field would otherwise stay two vertices, a triangle and a
    // valence 5 in the result); anything farther is a different point reached through a chain of
    // collapses.
    const float maxMergeSq = 0.36f * scale * scale;
    for (size_t k = 0; k < collapses.size(); ++k) {
        if (k % kPollEvery == kPollEvery - 1 && progress.aborted())
            return false;
        const Candidate& c = collapses[k];
        const uint32_t a = clusters.find(c.i), b = clusters.find(c.j);
        if (a != b && (clusters.position(a) - clusters.position(b)).squaredNorm() < maxMergeSq)
            clusters.unite(a, b);
    }

    // Output vertices in the order of their first member.
    std::vector<uint32_t> outIndex(n, INVALID), rootIndex(n, INVALID);
    std::vector<uint32_t> roots;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t root = clusters.find((uint32_t)i);
        if (rootIndex[root] == INVALID) {
            rootIndex[root] = (uint32_t)roots.size();
            roots.push_back(root);
        }
        outIndex[i] = rootIndex[root];
    }
    size_t m = roots.size();
    std::vector<Vec3> position(m), normal(m, Vec3::Zero());
    std::vector<uint8_t> outRank(m, 0), outBorder(m, 0);
    std::vector<double> area(m, 0.0);
    for (size_t v = 0; v < m; ++v) {
        position[v] = clusters.position(roots[v]);
        outRank[v] = clusters.rank[roots[v]];
    }
    for (size_t i = 0; i < n; ++i) {
        normal[outIndex[i]] += N.col((Eigen::Index)i) * std::max(1e-12f, A[(Eigen::Index)i]);
        area[outIndex[i]] += A[(Eigen::Index)i];
        if (onBorder[i])
            outBorder[outIndex[i]] = 1;
    }

    if (stepDone(progress, 0.55f))
        return false;

    // Output edges; each vertex's neighbours sorted and unique.
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    for (size_t i = 0; i < n; ++i)
        for (uint32_t k = adj.offsets[i]; k < adj.offsets[i + 1]; ++k)
            if (kind[k] == 1) {
                const uint32_t a = outIndex[i], b = outIndex[adj.links[k].id];
                if (a != b)
                    edges.emplace_back(std::min(a, b), std::max(a, b));
            }

    // Merging: nearly coincident output vertices (snap) and specks too small to be a lattice cell.
    Clusters merged(m);
    for (size_t v = 0; v < m; ++v) {
        merged.sum[v] = position[v].cast<double>() * std::max(1e-12, area[v]);
        merged.weight[v] = std::max(1e-12, area[v]);
        merged.rank[v] = outRank[v];
    }
    if (snap_vertices) {
        std::vector<Candidate> pairs;
        auto consider = [&](uint32_t a, uint32_t b) {
            if (a == b)
                return;
            const float d = (position[a] - position[b]).norm();
            if (d < scale / 3.f)
                pairs.push_back(Candidate{d, std::min(a, b), std::max(a, b)});
        };
        // Any input edge between two output vertices: lattice points seen from either side of a crease or
        // of a mismatch in the field may round apart without a collapse or a lattice step between them.
        for (size_t i = 0; i < n; ++i)
            for (uint32_t k = adj.offsets[i]; k < adj.offsets[i + 1]; ++k) {
                const uint32_t j = adj.links[k].id;
                if (j > i && j < n)
                    consider(outIndex[i], outIndex[j]);
            }
        if (stepDone(progress, 0.6f))
            return false;
        std::sort(pairs.begin(), pairs.end());
        pairs.erase(std::unique(pairs.begin(), pairs.end(),
                                [](const Candidate& a, const Candidate& b) { return a.i == b.i && a.j == b.j; }),
                    pairs.end());
        for (const Candidate& c : pairs) {
            const uint32_t a = merged.find(c.i), b = merged.find(c.j);
            if (a != b && (merged.position(a) - merged.position(b)).norm() < scale / 3.f)
                merged.unite(a, b);
        }
    }
    if (stepDone(progress, 0.65f))
        return false;
    if (remove_spurious_vertices) {
        const double cellArea = (posy == 3 ? 0.8660254 : 1.0) * (double)scale * scale;
        std::vector<std::vector<uint32_t>> neighbours(m);
        for (const auto& e : edges) {
            neighbours[e.first].push_back(e.second);
            neighbours[e.second].push_back(e.first);
        }
        for (size_t v = 0; v < m; ++v) {
            if (outRank[v] != 0 || area[v] >= 0.05 * cellArea || neighbours[v].empty())
                continue;
            uint32_t best = INVALID;
            float bestDist = std::numeric_limits<float>::infinity();
            for (uint32_t w : neighbours[v]) {
                const float d = (position[w] - position[v]).squaredNorm();
                if (d < bestDist) {
                    bestDist = d;
                    best = w;
                }
            }
            const uint32_t a = merged.find((uint32_t)v), b = merged.find(best);
            if (a != b)
                merged.unite(a, b);
        }
    }

    // Final numbering after the merges.
    std::vector<uint32_t> finalIndex(m, INVALID), finalRoot;
    for (size_t v = 0; v < m; ++v) {
        const uint32_t root = merged.find((uint32_t)v);
        if (finalIndex[root] == INVALID) {
            finalIndex[root] = (uint32_t)finalRoot.size();
            finalRoot.push_back(root);
        }
        finalIndex[v] = finalIndex[root];
    }
    const size_t count = finalRoot.size();
    std::vector<std::vector<uint32_t>> graph(count);
    for (const auto& e : edges) {
        const uint32_t a = finalIndex[e.first], b = finalIndex[e.second];
        if (a != b) {
            graph[a].push_back(b);
            graph[b].push_back(a);
        }
    }
    std::vector<Vec3> finalPosition(count), finalNormal(count, Vec3::Zero());
    std::vector<uint8_t> finalRank(count, 0), finalBorder(count, 0);
    for (size_t v = 0; v < count; ++v) {
        finalPosition[v] = merged.position(finalRoot[v]);
        finalRank[v] = merged.rank[finalRoot[v]];
    }
    for (size_t v = 0; v < m; ++v) {
        finalNormal[finalIndex[v]] += normal[v];
        if (outBorder[v])
            finalBorder[finalIndex[v]] = 1;
    }
    for (auto& list : graph) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }

    if (stepDone(progress, 0.7f))
        return false;

    // A vertex on a border or crease line lies on the lattice line through its members, which only
    // touches a curved line: it is put on the nearest cut edge of its members. A free vertex within a
    // quarter step of a cut edge next to its members is the same lattice point seen from the other side of
    // the line, and joins it.
    {
        std::vector<float> best(count, std::numeric_limits<float>::infinity());
        std::vector<Vec3> snapped(count);
        std::vector<uint8_t> snappedBorder(count, 0);
        auto tryEdges = [&](uint32_t vertex, uint32_t v) {
            const Vec3 p = finalPosition[v];
            auto it = std::lower_bound(cutEdges.begin(), cutEdges.end(), std::make_pair(vertex, 0u));
            for (; it != cutEdges.end() && it->first == vertex; ++it) {
                const Vec3 a = V.col(it->first), b = V.col(it->second);
                const Vec3 ab = b - a;
                const float t = std::clamp(ab.dot(p - a) / std::max(1e-30f, ab.squaredNorm()), 0.f, 1.f);
                const Vec3 q = a + t * ab;
                const float d = (q - p).squaredNorm();
                if (d < best[v]) {
                    best[v] = d;
                    snapped[v] = q;
                    snappedBorder[v] = onBorder[vertex];
                }
            }
        };
        for (size_t i = 0; i < n; ++i) {
            if (i % kPollEvery == kPollEvery - 1 && stepDone(progress, 0.7f + 0.2f * float(i) / float(n)))
                return false;
            const uint32_t v = finalIndex[outIndex[i]];
            if (finalRank[v] == 2)
                continue;
            if (finalRank[v] == 1) {
                if (rank[i] == 1)
                    tryEdges((uint32_t)i, v);
                continue;
            }
            // Two rings of input edges reach the line from anywhere within a quarter step of it.
            for (const Link* l = adj.begin(i); l != adj.end(i); ++l) {
                if (l->id >= n)
                    continue;
                if (rank[l->id] == 1)
                    tryEdges(l->id, v);
                for (const Link* m = adj.begin(l->id); m != adj.end(l->id); ++m)
                    if (m->id < n && rank[m->id] == 1)
                        tryEdges(m->id, v);
            }
        }
        const float reachSq = 0.0625f * scale * scale;
        for (size_t v = 0; v < count; ++v) {
            if (!std::isfinite(best[v]) || (finalRank[v] == 0 && best[v] > reachSq))
                continue;
            finalPosition[v] = snapped[v];
            if (finalRank[v] == 0)
                finalBorder[v] = snappedBorder[v];
            finalRank[v] = std::max<uint8_t>(finalRank[v], 1);
        }
    }

    if (stepDone(progress, 0.9f))
        return false;
    if (remove_unnecessary_edges && posy == 4) {
        // An edge between two vertices that already share two common neighbours lying on either side of
        // it is the diagonal of a quad; dropping it leaves the quad.
        std::vector<std::pair<uint32_t, uint32_t>> diagonals;
        for (size_t a = 0; a < count; ++a) {
            for (uint32_t b : graph[a]) {
                if (b <= a)
                    continue;
                const Vec3 axis = finalPosition[b] - finalPosition[a];
                const Vec3 up = (finalNormal[a] + finalNormal[b]).normalized();
                bool left = false, right = false;
                for (uint32_t c : graph[a]) {
                    if (c == b || !std::binary_search(graph[b].begin(), graph[b].end(), c))
                        continue;
                    const float side = axis.cross(finalPosition[c] - finalPosition[a]).dot(up);
                    (side > 0.f ? left : right) = true;
                }
                // Only long edges: a genuine side of two triangles is about one scale long.
                if (left && right && axis.norm() > 1.2f * scale)
                    diagonals.emplace_back((uint32_t)a, b);
            }
        }
        for (const auto& d : diagonals) {
            if (graph[d.first].size() <= 2 || graph[d.second].size() <= 2)
                continue;
            auto& ga = graph[d.first];
            ga.erase(std::find(ga.begin(), ga.end(), d.second));
            auto& gb = graph[d.second];
            gb.erase(std::find(gb.begin(), gb.end(), d.first));
        }
    }

    // Measured on quad lattices only: on triangle lattices it squares some shapes and skews others.
    if (posy == 4)
        relaxToLatticeSteps(mRes, posy, kind, stepX, stepY, outIndex, finalIndex, graph, finalRank, finalNormal,
                            finalPosition);

    adj_new.assign(count, {});
    O_new.resize(3, (Eigen::Index)count);
    N_new.resize(3, (Eigen::Index)count);
    for (size_t v = 0; v < count; ++v) {
        O_new.col((Eigen::Index)v) = finalPosition[v];
        const float length = finalNormal[v].norm();
        N_new.col((Eigen::Index)v) = length > 1e-20f ? Vec3(finalNormal[v] / length) : Vec3::UnitZ();
        adj_new[v].reserve(graph[v].size());
        for (uint32_t w : graph[v]) {
            adj_new[v].emplace_back(w);
            if (finalBorder[v])
                adj_new[v].back().flag = 2;
        }
        if (finalRank[v] > 0)
            crease_out.insert((uint32_t)v);
    }
    if (progress.aborted())
        return false;
    progress("Extracting graph", 1.f);
    return count > 0;
}

} // namespace zp
