// Remesher input clean-up: only the triangles at non-manifold vertices are looked at closely (copies,
// edges of more than two triangles); everywhere else the directed edges already join the pieces.
#include "remesh/ZpInputCleanup.h"

#include <Eigen/Geometry>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <vector>

namespace zp {

namespace {

// Strips duplicate triangles and small separate pieces from a triangle mesh, in place. Half-edges
// that touch a non-manifold vertex go into one list sorted by edge, which serves twice: to choose
// the surviving copy of a triangle, and to tell which triangles join there. A union-find over the
// triangles then forms the pieces, and their areas decide which ones go. Verdicts collect in the
// shared drop flags, which later stages skip, so copies must be settled before pieces are joined.
// F and V are compacted last, once nothing needs the old columns.
constexpr size_t kGrain = 1024;

uint64_t edgeKey(uint32_t a, uint32_t b)
{
    // The smaller vertex takes the high half, so (7, 2) and (2, 7) share the key 2 * 2^32 + 7. The
    // cast must precede the shift, as shifting a 32-bit value by 32 is undefined.
    return (uint64_t(std::min(a, b)) << 32) | std::max(a, b);
}

// A half-edge from `from` to `to` of face `face`, keyed by its undirected edge.
struct Half
{
    uint64_t key;
    uint32_t face;
    uint32_t from;
    bool operator<(const Half& o) const { return key != o.key ? key < o.key : face < o.face; }
};

} // namespace

// F may only refer to columns of V, and entry 3 * f + k of E2E belongs to the edge from corner k
// to corner k + 1 of triangle f.
ZpInputCleanupReport cleanupInput(MatrixXf& V, MatrixXu& F, const VectorXu& E2E, const VectorXb& nonManifold,
                                  double minPieceAreaFraction, std::vector<uint32_t>* vertexRemap,
                                  std::vector<uint32_t>* faceOrigin, double minPieceArea)
{
    ZpInputCleanupReport rep;
    const size_t m = size_t(F.cols()), n = size_t(V.cols());
    // Nothing removed: every vertex and triangle keeps its column.
    auto unchanged = [&]() {
        if (vertexRemap) {
            vertexRemap->resize(n);
            for (size_t v = 0; v < n; ++v)
                (*vertexRemap)[v] = uint32_t(v);
        }
        if (faceOrigin) {
            faceOrigin->resize(m);
            for (size_t f = 0; f < m; ++f)
                (*faceOrigin)[f] = uint32_t(f);
        }
        return rep;
    };
    if (m == 0 || F.rows() != 3 || size_t(E2E.size()) != 3 * m || size_t(nonManifold.size()) != n)
        return unchanged();
    auto corner = [&](size_t f, size_t k) { return F(Eigen::Index(k % 3), Eigen::Index(f)); };

    // Half-edges with a non-manifold end: the edges that may have more or fewer than two triangles, or
    // copies of one triangle. All triangles on such an edge have that end, so the list holds them all.
    std::vector<Half> halves;
    std::vector<uint32_t> suspects;
    for (size_t f = 0; f < m; ++f) {
        bool any = false;
        for (size_t k = 0; k < 3; ++k) {
            const uint32_t a = corner(f, k), b = corner(f, k + 1);
            if (a != b && (nonManifold[a] || nonManifold[b])) {
                halves.push_back({edgeKey(a, b), uint32_t(f), a});
                any = true;
            }
        }
        if (any)
            suspects.push_back(uint32_t(f));
    }
    std::sort(halves.begin(), halves.end());
    // The lookup compares keys alone, which works because the sort puts the key before the face.
    auto halvesOf = [&](uint32_t a, uint32_t b) {
        return std::equal_range(halves.begin(), halves.end(), Half{edgeKey(a, b), 0, 0},
                                [](const Half& x, const Half& y) { return x.key < y.key; });
    };

    std::vector<char> drop(m, 0);
    // Copies of one triangle: the one whose edges run against those of the other triangles on them (as
    // neighbours in a consistently oriented surface do) stays.
    {
        std::vector<std::pair<std::array<uint32_t, 3>, uint32_t>> keys;
        keys.reserve(suspects.size());
        for (uint32_t f : suspects) {
            std::array<uint32_t, 3> k = {corner(f, 0), corner(f, 1), corner(f, 2)};
            std::sort(k.begin(), k.end());
            // In a sorted key equal vertices are adjacent, so two tests find any repeat. Such
            // degenerate triangles take no part in the search for copies.
            if (k[0] != k[1] && k[1] != k[2])
                keys.emplace_back(k, f);
        }
        std::sort(keys.begin(), keys.end());
        for (size_t i = 0; i < keys.size();) {
            size_t j = i + 1;
            while (j < keys.size() && keys[j].first == keys[i].first)
                ++j;
            if (j - i > 1) {
                auto inGroup = [&](uint32_t f) {
                    for (size_t g = i; g < j; ++g)
                        if (keys[g].second == f)
                            return true;
                    return false;
                };
                size_t best = i;
                int bestAgreement = 0;
                for (size_t g = i; g < j; ++g) {
                    const uint32_t f = keys[g].second;
                    int agreement = 0;
                    for (size_t k = 0; k < 3; ++k) {
                        // Example: copies (1, 2, 3) and (3, 2, 1) with an outside neighbour
                        // running 2 to 1. The first copy runs 1 to 2 and gains a point, the second
                        // runs 2 to 1 and loses one, so the first stays. Copies in the group do
                        // not vote on each other.
                        const auto range = halvesOf(corner(f, k), corner(f, k + 1));
                        for (auto it = range.first; it != range.second; ++it)
                            if (!inGroup(it->face))
                                agreement += it->from == corner(f, k) ? -1 : 1;
                    }
                    // Seeding with the first copy leaves a survivor even when every score is
                    // negative. The strict comparison gives a tie to the lowest input column,
                    // since the keys are sorted by face within a group.
                    if (g == i || agreement > bestAgreement) {
                        best = g;
                        bestAgreement = agreement;
                    }
                }
                for (size_t g = i; g < j; ++g)
                    if (g != best) {
                        drop[keys[g].second] = 1;
                        ++rep.duplicatedFaces;
                    }
            }
            i = j;
        }
    }

    // Pieces across edges of two triangles running opposite ways.
    std::vector<uint32_t> parent(m);
    std::iota(parent.begin(), parent.end(), 0u);
    auto find = [&](uint32_t x) {
        while (parent[x] != x)
            x = parent[x] = parent[parent[x]];
        return x;
    };
    auto unite = [&](uint32_t a, uint32_t b) {
        a = find(a);
        b = find(b);
        // The smaller index becomes the root, so a piece is represented by its lowest triangle
        // whatever the order of the unions.
        if (a != b)
            parent[std::max(a, b)] = std::min(a, b);
    };
    for (size_t f = 0; f < m; ++f) {
        if (drop[f])
            continue;
        for (size_t k = 0; k < 3; ++k) {
            const uint32_t a = corner(f, k), b = corner(f, k + 1);
            if (a == b)
                continue;
            if (!nonManifold[a] && !nonManifold[b]) {
                const uint32_t o = E2E[Eigen::Index(3 * f + k)];
                if (o != INVALID && size_t(o) < 3 * m && !drop[o / 3])
                    unite(uint32_t(f), o / 3);
                continue;
            }
            const auto range = halvesOf(a, b);
            const Half* other = nullptr;
            size_t alive = 0;
            for (auto it = range.first; it != range.second; ++it) {
                if (drop[it->face])
                    continue;
                ++alive;
                if (it->face != f)
                    other = &*it;
            }
            // The count includes this triangle's own half-edge. A triangle with corners (5, 9, 5)
            // puts two half-edges on edge 5-9 by itself; other then stays null and nothing is
            // joined.
            if (alive == 2 && other && other->from == b)
                unite(uint32_t(f), other->face);
        }
    }

    std::vector<double> faceArea(m, 0.0);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, m, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t f = r.begin(); f != r.end(); ++f) {
            const Eigen::Vector3f a = V.col(corner(f, 0)), b = V.col(corner(f, 1)), c = V.col(corner(f, 2));
            faceArea[f] = 0.5 * double((b - a).cross(c - a).norm());
        }
    });
    std::vector<double> pieceArea(m, 0.0);
    for (size_t f = 0; f < m; ++f)
        if (!drop[f])
            pieceArea[find(uint32_t(f))] += faceArea[f];
    const auto largestAt = std::max_element(pieceArea.begin(), pieceArea.end());
    const double largest = *largestAt;
    const size_t largestRoot = size_t(largestAt - pieceArea.begin());
    // With a fraction of 0.01, a largest piece of area 50 and an absolute minimum of 0.2, the
    // threshold is max(0.5, 0.2) = 0.5.
    const double threshold = std::max(minPieceAreaFraction * largest, minPieceArea);
    // Each piece counted once, at its first live triangle (the root itself may be a dropped copy).
    std::vector<char> counted(m, 0);
    for (size_t f = 0; f < m; ++f) {
        if (drop[f])
            continue;
        const uint32_t root = find(uint32_t(f));
        const bool first = !counted[root];
        counted[root] = 1;
        // The negated comparison also keeps a piece whose area is NaN, because any comparison with
        // NaN is false.
        if (root == largestRoot || !(pieceArea[root] < threshold)) {
            rep.keptPieces += first;
            continue;
        }
        drop[f] = 1;
        ++rep.droppedFaces;
        rep.droppedPieces += first;
    }
    if (!rep.changed())
        return unchanged();

    std::vector<uint32_t> remap(n, INVALID);
    size_t kept = 0;
    if (faceOrigin)
        faceOrigin->clear();
    // Compacting in place works because kept never exceeds f, so a write cannot reach a column
    // still to be read. The 0 put into remap only marks a vertex as used; its real column follows
    // below.
    for (size_t f = 0; f < m; ++f) {
        if (drop[f])
            continue;
        for (size_t k = 0; k < 3; ++k)
            remap[corner(f, k)] = 0;
        F.col(Eigen::Index(kept++)) = F.col(Eigen::Index(f));
        if (faceOrigin)
            faceOrigin->push_back(uint32_t(f));
    }
    F.conservativeResize(3, Eigen::Index(kept));
    uint32_t used = 0;
    // Example: if vertices 1 and 3 of five are unused, 0, 2 and 4 move to columns 0, 1 and 2, and
    // remap keeps INVALID for the other two.
    for (size_t v = 0; v < n; ++v)
        if (remap[v] != INVALID) {
            V.col(used) = V.col(Eigen::Index(v));
            remap[v] = used++;
        }
    V.conservativeResize(3, used);
    // F still holds the old indices here, so this has to wait until remap is complete and come
    // before remap is moved out.
    for (Eigen::Index i = 0; i < F.size(); ++i)
        F.data()[i] = remap[F.data()[i]];
    if (vertexRemap)
        *vertexRemap = std::move(remap);
    return rep;
}

} // namespace zp
