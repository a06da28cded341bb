// Orders the half-edges around every node of the iso-line graph, merges grid points smeared over
// collapsed triangles, walks the regions between the iso-lines and writes those bounded by four grid
// edges as quads, keeping every edge shared by at most two consistently oriented quads.
#include "ZpQuadexDetail.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace zp {
namespace quadex {
namespace {

constexpr size_t kGrain = 1024;

uint32_t findRoot(std::vector<uint32_t>& parent, uint32_t x)
{
    uint32_t root = x;
    while (parent[root] != root) {
        root = parent[root];
    }
    while (parent[x] != root) {
        uint32_t next = parent[x];
        parent[x] = root;
        x = next;
    }
    return root;
}

bool distinctCorners(const std::vector<uint32_t>& c)
{
    for (size_t i = 0; i < c.size(); ++i) {
        for (size_t j = i + 1; j < c.size(); ++j) {
            if (c[i] == c[j]) {
                return false;
            }
        }
    }
    return true;
}

// Removes dead ends from a cyclic corner list: a corner repeated next to itself, and a walk out to a
// corner and straight back (a, x, a becomes a).
void dropSpurs(std::vector<uint32_t>& c)
{
    bool changed = true;
    while (changed && c.size() >= 3) {
        changed = false;
        const size_t n = c.size();
        for (size_t i = 0; i < n && !changed; ++i) {
            if (c[i] == c[(i + 1) % n]) {
                c.erase(c.begin() + std::ptrdiff_t((i + 1) % n));
                changed = true;
            } else if (c[i] == c[(i + 2) % n]) {
                // Erase x and the second a, the later index first.
                const size_t x = (i + 1) % n, a = (i + 2) % n;
                c.erase(c.begin() + std::ptrdiff_t(std::max(x, a)));
                c.erase(c.begin() + std::ptrdiff_t(std::min(x, a)));
                changed = true;
            }
        }
    }
}

double distance(const std::vector<double>& position, uint32_t a, uint32_t b)
{
    double d = 0.0;
    for (size_t k = 0; k < 3; ++k) {
        const double t = position[3 * size_t(a) + k] - position[3 * size_t(b) + k];
        d += t * t;
    }
    return d;
}

// Quads over a quad, a hexagon (cut along its shortest main diagonal) or an octagon (cut along the
// shorter of its two pairs of parallel diagonals), keeping the polygon's orientation.
void splitIntoQuads(const std::vector<uint32_t>& c, const std::vector<double>& position, std::vector<uint32_t>& quads)
{
    const size_t n = c.size();
    if (n == 4) {
        quads.insert(quads.end(), c.begin(), c.end());
        return;
    }
    size_t best = 0;
    double bestLength = -1.0;
    const size_t choices = n == 6 ? 3 : 2;
    for (size_t s = 0; s < choices; ++s) {
        const double length = n == 6 ? distance(position, c[s], c[s + 3])
                                     : distance(position, c[s], c[s + 3]) + distance(position, c[s + 4], c[(s + 7) % 8]);
        if (bestLength < 0.0 || length < bestLength) {
            bestLength = length;
            best = s;
        }
    }
    auto at = [&](size_t i) { return c[(best + i) % n]; };
    if (n == 6) {
        quads.insert(quads.end(), {at(0), at(1), at(2), at(3), at(3), at(4), at(5), at(0)});
    } else {
        quads.insert(quads.end(), {at(0), at(1), at(2), at(3), at(0), at(3), at(4), at(7), at(4), at(5), at(6), at(7)});
    }
}

} // namespace

// Where folds make more than two quads meet at an edge, or two run the same way along it, the quads
// there cannot belong to one surface: they are dropped so that the result stays edge-manifold.
std::vector<uint8_t> manifoldQuads(const std::vector<uint32_t>& quads)
{
    const size_t quadCount = quads.size() / 4;
    std::vector<uint8_t> keep(quadCount, 1);
    struct Side {
        uint64_t edge;
        uint32_t quad;
        uint32_t forward;
        bool operator<(const Side& o) const { return edge != o.edge ? edge < o.edge : quad < o.quad; }
    };
    std::vector<Side> sides(quads.size());
    tbb::parallel_for(tbb::blocked_range<size_t>(0, quadCount, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t q = r.begin(); q != r.end(); ++q) {
            for (size_t k = 0; k < 4; ++k) {
                uint64_t a = quads[4 * q + k], b = quads[4 * q + (k + 1) % 4];
                sides[4 * q + k] = {(std::min(a, b) << 32) | std::max(a, b), uint32_t(q), a < b ? 1u : 0u};
            }
        }
    });
    tbb::parallel_sort(sides.begin(), sides.end());
    for (size_t i = 0; i < sides.size();) {
        size_t j = i + 1;
        while (j < sides.size() && sides[j].edge == sides[i].edge) {
            ++j;
        }
        if (j - i > 2 || (j - i == 2 && sides[i].forward == sides[i + 1].forward)) {
            for (size_t k = i; k < j; ++k) {
                keep[sides[k].quad] = 0;
            }
        }
        i = j;
    }
    return keep;
}

bool buildQuads(IsoGraph& graph, ZpQuadexQuadMesh& out, ZpQuadexReport& report)
{
    const size_t halfEdges = graph.origin.size();
    const size_t nodes = graph.nodeGrid.size();

    // Half-edges of every node sorted by their angular key: the counter-clockwise order on the surface.
    std::vector<uint32_t> start(nodes + 1, 0);
    for (size_t h = 0; h < halfEdges; ++h) {
        ++start[graph.origin[h] + 1];
    }
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<uint32_t> around(halfEdges);
    {
        std::vector<uint32_t> fill(start.begin(), start.end() - 1);
        for (size_t h = 0; h < halfEdges; ++h) {
            around[fill[graph.origin[h]]++] = uint32_t(h);
        }
    }
    std::vector<uint32_t> next(halfEdges), prev(halfEdges);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, nodes, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t n = r.begin(); n != r.end(); ++n) {
            uint32_t* b = around.data() + start[n];
            uint32_t* e = around.data() + start[n + 1];
            // Ties only occur inside collapsed triangles, between segments that get merged away;
            // the half-edge index keeps the order repeatable.
            std::sort(b, e, [&](uint32_t x, uint32_t y) {
                return graph.key[x] != graph.key[y] ? graph.key[x] < graph.key[y] : x < y;
            });
            const size_t degree = size_t(e - b);
            for (size_t i = 0; i < degree; ++i) {
                next[b[i]] = b[(i + 1) % degree];
                prev[b[i]] = b[(i + degree - 1) % degree];
            }
        }
    });
    std::vector<uint32_t>().swap(around);
    std::vector<uint32_t>().swap(start);

    // Merge the two ends of every zero-length grid segment (contracting an edge of an embedded graph
    // splices the two rotations), and drop the segments that became loops.
    std::vector<uint32_t> parent(nodes);
    std::iota(parent.begin(), parent.end(), 0u);
    std::vector<uint8_t> removed(halfEdges, 0);
    for (uint32_t pair : graph.zeroPairs) {
        const uint32_t h = 2 * pair, t = h + 1;
        const uint32_t a = findRoot(parent, graph.origin[h]), b = findRoot(parent, graph.origin[t]);
        const uint32_t hn = next[h], hp = prev[h], tn = next[t], tp = prev[t];
        if (a == b) {
            // Unlink h, then t (which may have been h's neighbour).
            next[prev[h]] = next[h];
            prev[next[h]] = prev[h];
            next[prev[t]] = next[t];
            prev[next[t]] = prev[t];
        } else {
            if (hn != h && tn != t) {
                next[hp] = tn;
                prev[tn] = hp;
                next[tp] = hn;
                prev[hn] = tp;
            } else if (hn != h) {
                next[hp] = hn;
                prev[hn] = hp;
            } else if (tn != t) {
                next[tp] = tn;
                prev[tn] = tp;
            }
            parent[std::max(a, b)] = std::min(a, b);
        }
        removed[h] = removed[t] = 1;
    }

    // Walk every region: the region left of half-edge h continues with the half-edge just before h's
    // twin around h's end.
    std::vector<uint8_t> visited(halfEdges, 0);
    std::vector<uint32_t> quads;
    std::vector<uint32_t> cornersOfFace;
    // The region's grid corners, walking from h0; false when it reaches outside the surface.
    const auto walkRegion = [&](uint32_t h0, std::vector<uint32_t>& corners, size_t* length) {
        bool outside = false;
        corners.clear();
        size_t steps = 0;
        uint32_t h = h0;
        do {
            visited[h] = 1;
            const uint32_t node = findRoot(parent, graph.origin[h]);
            outside = outside || graph.nodeOutside[node];
            if (graph.nodeGrid[node]) {
                corners.push_back(node);
            }
            h = prev[h ^ 1u];
        } while (h != h0 && ++steps <= halfEdges);
        if (length) {
            *length = steps + 1;
        }
        return !outside;
    };
    // A region that is not a quad leaves a hole. Beside a fold or a crowded cone it is most often a
    // quad with a dead-end spur into a stray grid point, a hexagon or an octagon: those close with one,
    // two or three quads (an odd polygon cannot).
    const auto closeRegion = [&](std::vector<uint32_t>& corners) {
        dropSpurs(corners);
        const size_t n = corners.size();
        if ((n == 4 || n == 6 || n == 8) && distinctCorners(corners)) {
            splitIntoQuads(corners, graph.nodePosition, quads);
            ++report.splitRegions;
            return true;
        }
        return false;
    };
    std::vector<uint32_t> rejectedStarts;
    for (size_t h0 = 0; h0 < halfEdges; ++h0) {
        if (removed[h0] || visited[h0]) {
            continue;
        }
        if (!walkRegion(uint32_t(h0), cornersOfFace, nullptr)) {
            continue;
        }
        bool quad = cornersOfFace.size() == 4 && distinctCorners(cornersOfFace);
        if (!quad) {
            if (!closeRegion(cornersOfFace)) {
                rejectedStarts.push_back(uint32_t(h0));
            }
            continue;
        }
        quads.insert(quads.end(), cornersOfFace.begin(), cornersOfFace.end());
    }
    // Two odd regions side by side (a fold most often splits a hexagon into a pentagon and a
    // triangle, or two pentagons): without the segments between them they are one even polygon,
    // which closes like the others. Taken only where the two make one simple loop.
    size_t rejected = rejectedStarts.size();
    if (rejectedStarts.size() >= 2) {
        std::vector<uint32_t> regionOf(halfEdges, kNone);
        for (size_t r = 0; r < rejectedStarts.size(); ++r) {
            uint32_t h = rejectedStarts[r];
            size_t steps = 0;
            do {
                regionOf[h] = uint32_t(r);
                h = prev[h ^ 1u];
            } while (h != rejectedStarts[r] && ++steps <= halfEdges);
        }
        std::vector<uint8_t> merged(rejectedStarts.size(), 0);
        std::vector<uint32_t> shared, kept;
        for (size_t r = 0; r < rejectedStarts.size(); ++r) {
            if (merged[r]) {
                continue;
            }
            // The first other rejected region across one of r's segments, and every segment between them.
            uint32_t other = kNone;
            shared.clear();
            kept.clear();
            uint32_t h = rejectedStarts[r];
            size_t steps = 0;
            do {
                const uint32_t across = regionOf[h ^ 1u];
                if (across != kNone && across != r && !merged[across] && (other == kNone || across == other)) {
                    other = across;
                    shared.push_back(h);
                } else {
                    kept.push_back(h);
                }
                h = prev[h ^ 1u];
            } while (h != rejectedStarts[r] && ++steps <= halfEdges);
            if (other == kNone || kept.empty()) {
                continue;
            }
            size_t otherLength = 0;
            h = rejectedStarts[other];
            steps = 0;
            do {
                ++otherLength;
                h = prev[h ^ 1u];
            } while (h != rejectedStarts[other] && ++steps <= halfEdges);
            // Splice the shared segments out of both rotations, then walk the union once; undone when
            // the union is not one loop of both regions' other segments or does not close.
            const auto splice = [&](uint32_t e) {
                next[prev[e]] = next[e];
                prev[next[e]] = prev[e];
            };
            std::vector<std::array<uint32_t, 3>> undo; // half-edge, its prev and next
            for (uint32_t e : shared) {
                for (uint32_t x : {e, e ^ 1u}) {
                    undo.push_back({x, prev[x], next[x]});
                    splice(x);
                }
            }
            size_t length = 0;
            const bool inside = walkRegion(kept.front(), cornersOfFace, &length);
            const size_t expected = kept.size() + otherLength - shared.size();
            if (inside && length == expected && closeRegion(cornersOfFace)) {
                merged[r] = merged[other] = 1;
                rejected -= 2;
                for (uint32_t e : shared) {
                    removed[e] = removed[e ^ 1u] = 1;
                }
                continue;
            }
            for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
                const uint32_t x = (*it)[0];
                prev[x] = (*it)[1];
                next[x] = (*it)[2];
                next[prev[x]] = x;
                prev[next[x]] = x;
            }
        }
    }
    report.rejectedFaces = rejected;
    std::vector<uint8_t>().swap(visited);
    std::vector<uint8_t>().swap(removed);
    std::vector<uint32_t>().swap(next);
    std::vector<uint32_t>().swap(prev);

    const size_t quadCount = quads.size() / 4;
    const std::vector<uint8_t> keep = manifoldQuads(quads);

    std::vector<uint32_t> newIndex(nodes, kNone);
    size_t kept = 0;
    for (size_t q = 0; q < quadCount; ++q) {
        if (!keep[q]) {
            continue;
        }
        ++kept;
        for (size_t k = 0; k < 4; ++k) {
            newIndex[quads[4 * q + k]] = 0;
        }
    }
    report.droppedQuads = quadCount - kept;
    uint32_t vertexCount = 0;
    for (size_t n = 0; n < nodes; ++n) {
        if (newIndex[n] != kNone) {
            newIndex[n] = vertexCount++;
        }
    }

    double* vertices = vertexCount ? static_cast<double*>(std::malloc(3 * sizeof(double) * vertexCount)) : nullptr;
    uint32_t* faces = kept ? static_cast<uint32_t*>(std::malloc(4 * sizeof(uint32_t) * kept)) : nullptr;
    if ((vertexCount && !vertices) || (kept && !faces)) {
        std::free(vertices);
        std::free(faces);
        report.error = "Quad extraction: out of memory";
        return false;
    }
    for (size_t n = 0; n < nodes; ++n) {
        if (newIndex[n] != kNone) {
            std::memcpy(vertices + 3 * size_t(newIndex[n]), &graph.nodePosition[3 * n], 3 * sizeof(double));
        }
    }
    size_t written = 0;
    for (size_t q = 0; q < quadCount; ++q) {
        if (keep[q]) {
            for (size_t k = 0; k < 4; ++k) {
                faces[4 * written + k] = newIndex[quads[4 * q + k]];
            }
            ++written;
        }
    }
    out.vertexCount = vertexCount;
    out.quadCount = uint32_t(kept);
    out.vertices = vertices;
    out.quads = faces;
    return true;
}

} // namespace quadex
} // namespace zp
