// Closing the holes of an extracted quad mesh with quads: odd loops paired through strips of split
// quads, even loops filled by one quad or a fan round their centre.
#include "quadex/ZpQuadHoles.h"

#include "geometry/ZpVertexSets.h"

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_map>
#include <utility>

namespace zp {

namespace {

uint64_t directedKey(int a, int b)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
}

// The open loops of a quad mesh: per loop its border half-edges (4 q + k, corner k to k + 1) in order.
struct Borders {
    std::unordered_map<uint64_t, int> halfEdges;
    std::vector<std::vector<int>> loops;
    std::vector<char> closedLoop;   // false where the walk met a vertex with two open fans
    std::vector<int> loopOf;        // per half-edge, its loop or -1

    void build(const std::vector<std::array<int, 4>>& quads)
    {
        halfEdges.clear();
        halfEdges.reserve(quads.size() * 4);
        for (size_t q = 0; q < quads.size(); ++q)
            for (int k = 0; k < 4; ++k)
                halfEdges[directedKey(quads[q][static_cast<size_t>(k)], quads[q][static_cast<size_t>((k + 1) % 4)])] =
                    static_cast<int>(4 * q + static_cast<size_t>(k));
        loopOf.assign(quads.size() * 4, -1);
        std::vector<char> isBorder(quads.size() * 4, 0);
        std::vector<int> border;
        for (size_t q = 0; q < quads.size(); ++q)
            for (int k = 0; k < 4; ++k) {
                const int a = quads[q][static_cast<size_t>(k)], b = quads[q][static_cast<size_t>((k + 1) % 4)];
                if (halfEdges.count(directedKey(b, a)))
                    continue;
                const int h = static_cast<int>(4 * q + static_cast<size_t>(k));
                isBorder[static_cast<size_t>(h)] = 1;
                border.push_back(h);
            }
        // The border half-edge after h: round h's end vertex through the fan of quads h belongs to, so
        // that two loops touching at a vertex stay apart.
        const auto next = [&](int h) {
            int cur = 4 * (h / 4) + (h % 4 + 1) % 4;
            for (size_t steps = 0; steps < quads.size() * 4 + 4; ++steps) {
                if (isBorder[static_cast<size_t>(cur)])
                    return cur;
                const std::array<int, 4>& c = quads[static_cast<size_t>(cur / 4)];
                const int b = c[static_cast<size_t>(cur % 4)], d = c[static_cast<size_t>((cur % 4 + 1) % 4)];
                const int twin = halfEdges.at(directedKey(d, b));
                cur = 4 * (twin / 4) + (twin % 4 + 1) % 4;
            }
            return -1;
        };
        loops.clear();
        closedLoop.clear();
        for (int start : border) {
            if (loopOf[static_cast<size_t>(start)] >= 0)
                continue;
            const int id = static_cast<int>(loops.size());
            loops.emplace_back();
            bool closed = true;
            int h = start;
            for (size_t steps = 0; steps <= border.size(); ++steps) {
                loopOf[static_cast<size_t>(h)] = id;
                loops.back().push_back(h);
                const int n = next(h);
                if (n < 0) {
                    closed = false;
                    break;
                }
                if (n == start)
                    break;
                if (loopOf[static_cast<size_t>(n)] >= 0) {
                    closed = false;
                    break;
                }
                h = n;
            }
            closedLoop.push_back(closed ? 1 : 0);
        }
    }

    std::vector<int> vertices(const std::vector<std::array<int, 4>>& quads, int loop) const
    {
        std::vector<int> v;
        for (int h : loops[static_cast<size_t>(loop)])
            v.push_back(quads[static_cast<size_t>(h / 4)][static_cast<size_t>(h % 4)]);
        return v;
    }
};

int addVertex(std::vector<double>& vertices, const double* p)
{
    const int id = static_cast<int>(vertices.size() / 3);
    vertices.insert(vertices.end(), p, p + 3);
    return id;
}

int midpoint(std::vector<double>& vertices, const std::vector<int>& corners)
{
    double p[3] = {0.0, 0.0, 0.0};
    for (int v : corners)
        for (int a = 0; a < 3; ++a)
            p[a] += vertices[3 * static_cast<size_t>(v) + static_cast<size_t>(a)] / double(corners.size());
    return addVertex(vertices, p);
}

// Distance from p to the triangle a b c (to its nearest edge where p projects outside it).
double distanceToTriangle(const Eigen::Vector3d& p, const Eigen::Vector3d& a, const Eigen::Vector3d& b,
                          const Eigen::Vector3d& c)
{
    const Eigen::Vector3d n = (b - a).cross(c - a);
    const auto toSegment = [&p](const Eigen::Vector3d& s, const Eigen::Vector3d& e) {
        const Eigen::Vector3d d = e - s;
        const double length2 = d.squaredNorm();
        const double t = length2 > 0.0 ? std::clamp((p - s).dot(d) / length2, 0.0, 1.0) : 0.0;
        return (s + t * d - p).norm();
    };
    const double nearestEdge = std::min({toSegment(a, b), toSegment(b, c), toSegment(c, a)});
    const double area2 = n.squaredNorm();
    if (!(area2 > 0.0))
        return nearestEdge;
    // Inside when p lies on the inner side of all three edges.
    const bool inside = (b - a).cross(p - a).dot(n) >= 0.0 && (c - b).cross(p - b).dot(n) >= 0.0 &&
                        (a - c).cross(p - c).dot(n) >= 0.0;
    return inside ? std::abs((p - a).dot(n)) / std::sqrt(area2) : nearestEdge;
}

// Distance from p to a quad that need not be flat: to the nearer of its two splits into triangles.
double distanceToQuad(const Eigen::Vector3d& p, const std::array<Eigen::Vector3d, 4>& c)
{
    return std::min({distanceToTriangle(p, c[0], c[1], c[2]), distanceToTriangle(p, c[0], c[2], c[3]),
                     distanceToTriangle(p, c[0], c[1], c[3]), distanceToTriangle(p, c[1], c[2], c[3])});
}

// Splits quad q between the midpoints of its edges ke (entry) and kx (exit): two quads across
// opposite edges, three round the quad's centre where the path turns.
size_t splitQuad(std::vector<double>& vertices, std::vector<std::array<int, 4>>& quads, size_t q, int ke, int me,
                 int kx, int mx)
{
    const std::array<int, 4> p = quads[q];
    const int P0 = p[static_cast<size_t>(ke)], P1 = p[static_cast<size_t>((ke + 1) % 4)];
    const int P2 = p[static_cast<size_t>((ke + 2) % 4)], P3 = p[static_cast<size_t>((ke + 3) % 4)];
    const int d = (kx - ke + 4) % 4;
    if (d == 2) {
        quads[q] = {P0, me, mx, P3};
        quads.push_back({me, P1, P2, mx});
        return 1;
    }
    const int c = midpoint(vertices, {P0, P1, P2, P3});
    if (d == 1) {
        quads[q] = {me, P1, mx, c};
        quads.push_back({mx, P2, P3, c});
        quads.push_back({c, P3, P0, me});
    } else {
        quads[q] = {mx, P0, me, c};
        quads.push_back({me, P1, P2, c});
        quads.push_back({c, P2, P3, mx});
    }
    return 2;
}

// Joins odd hole `from` to another odd loop by the shortest path of quads between them and splits
// the quads along it. False when no other odd loop can be reached.
bool pairOddLoop(std::vector<double>& vertices, std::vector<std::array<int, 4>>& quads, const Borders& borders,
                 const std::vector<char>& odd, int from, ZpQuadHolesReport& report)
{
    const size_t nQ = quads.size();
    std::vector<int> prev(nQ, -2), entry(nQ, -1), exitOfPrev(nQ, -1);
    std::deque<int> queue;
    for (int h : borders.loops[static_cast<size_t>(from)]) {
        const size_t q = static_cast<size_t>(h / 4);
        if (prev[q] != -2)
            continue;
        prev[q] = -1;
        entry[q] = h % 4;
        queue.push_back(static_cast<int>(q));
    }
    int last = -1, lastExit = -1;
    while (!queue.empty() && last < 0) {
        const int q = queue.front();
        queue.pop_front();
        for (int k = 0; k < 4 && last < 0; ++k) {
            if (k == entry[static_cast<size_t>(q)])
                continue;
            const int h = 4 * q + k;
            const int loop = borders.loopOf[static_cast<size_t>(h)];
            if (loop >= 0) {
                if (loop != from && odd[static_cast<size_t>(loop)]) {
                    last = q;
                    lastExit = k;
                }
                continue;
            }
            const int a = quads[static_cast<size_t>(q)][static_cast<size_t>(k)];
            const int b = quads[static_cast<size_t>(q)][static_cast<size_t>((k + 1) % 4)];
            const auto twin = borders.halfEdges.find(directedKey(b, a));
            if (twin == borders.halfEdges.end())
                continue;
            const size_t g = static_cast<size_t>(twin->second / 4);
            if (prev[g] != -2)
                continue;
            prev[g] = q;
            entry[g] = twin->second % 4;
            exitOfPrev[g] = k;
            queue.push_back(static_cast<int>(g));
        }
    }
    if (last < 0)
        return false;
    // The path from its end back to the start: every quad with its entry and exit edge.
    struct Step {
        int quad, entry, exit;
    };
    std::vector<Step> path;
    for (int q = last, exit = lastExit; q >= 0;) {
        path.push_back({q, entry[static_cast<size_t>(q)], exit});
        const int p = prev[static_cast<size_t>(q)];
        exit = exitOfPrev[static_cast<size_t>(q)];
        q = p;
    }
    std::reverse(path.begin(), path.end());
    // One new vertex per crossed edge, shared by the two quads on it.
    const auto edgeMid = [&](const Step& s, int k) {
        const std::array<int, 4>& c = quads[static_cast<size_t>(s.quad)];
        return midpoint(vertices, {c[static_cast<size_t>(k)], c[static_cast<size_t>((k + 1) % 4)]});
    };
    std::vector<int> mids;
    mids.push_back(edgeMid(path.front(), path.front().entry));
    for (const Step& s : path)
        mids.push_back(edgeMid(s, s.exit));
    for (size_t i = 0; i < path.size(); ++i)
        report.quadsAdded += splitQuad(vertices, quads, static_cast<size_t>(path[i].quad), path[i].entry, mids[i],
                                       path[i].exit, mids[i + 1]);
    return true;
}

} // namespace

ZpQuadHolesReport fillQuadHoles(std::vector<double>& vertices, std::vector<std::array<int, 4>>& quads,
                                const std::function<bool(const std::vector<int>& loop)>& isHole)
{
    ZpQuadHolesReport report;
    Borders borders;
    std::vector<char> hole, odd;
    const auto classify = [&]() {
        borders.build(quads);
        hole.assign(borders.loops.size(), 0);
        odd.assign(borders.loops.size(), 0);
        for (size_t l = 0; l < borders.loops.size(); ++l) {
            odd[l] = borders.loops[l].size() % 2;
            hole[l] = borders.closedLoop[l] && isHole(borders.vertices(quads, static_cast<int>(l)));
        }
    };
    // Odd holes first, one pair at a time: every split changes the loops.
    std::vector<std::vector<int>> unpaired;
    for (size_t round = 0;; ++round) {
        classify();
        int from = -1;
        for (size_t l = 0; l < borders.loops.size() && from < 0; ++l) {
            if (!hole[l] || !odd[l])
                continue;
            std::vector<int> v = borders.vertices(quads, static_cast<int>(l));
            std::sort(v.begin(), v.end());
            if (!std::binary_search(unpaired.begin(), unpaired.end(), v))
                from = static_cast<int>(l);
        }
        if (from < 0 || round > 4 * borders.loops.size() + 16)
            break;
        ++report.oddLoops;
        if (!pairOddLoop(vertices, quads, borders, odd, from, report)) {
            std::vector<int> v = borders.vertices(quads, from);
            std::sort(v.begin(), v.end());
            unpaired.insert(std::upper_bound(unpaired.begin(), unpaired.end(), v), v);
        }
    }
    // Even holes: one quad, or a fan of quads round the centre, on the side the border quads leave open.
    for (size_t l = 0; l < borders.loops.size(); ++l) {
        if (!hole[l])
            continue;
        std::vector<int> v = borders.vertices(quads, static_cast<int>(l));
        std::vector<int> sorted = v;
        std::sort(sorted.begin(), sorted.end());
        const bool repeats = std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
        if (v.size() % 2 || v.size() < 4 || repeats) {
            ++report.leftOpen;
            continue;
        }
        std::reverse(v.begin(), v.end());
        ++report.holes;
        if (v.size() == 4) {
            quads.push_back({v[0], v[1], v[2], v[3]});
            ++report.quadsAdded;
            continue;
        }
        const int c = midpoint(vertices, v);
        for (size_t i = 0; i < v.size(); i += 2) {
            quads.push_back({v[i], v[i + 1], v[(i + 2) % v.size()], c});
            ++report.quadsAdded;
        }
    }
    return report;
}

size_t dissolveQuadDoublets(const std::vector<double>& vertices, std::vector<std::array<int, 4>>& quads)
{
    const size_t vertexCount = vertices.size() / 3;
    const auto known = [&](int v) { return v >= 0 && static_cast<size_t>(v) < vertexCount; };
    const auto point = [&](int v) {
        return Eigen::Vector3d(vertices[3 * static_cast<size_t>(v)], vertices[3 * static_cast<size_t>(v) + 1],
                               vertices[3 * static_cast<size_t>(v) + 2]);
    };
    std::vector<char> gone(quads.size(), 0);
    // Per quad, the vertices of the doublets dissolved into it; per vertex, the quads round it now.
    std::vector<std::vector<int>> carried(quads.size()), around(vertexCount);
    for (size_t q = 0; q < quads.size(); ++q)
        for (int v : quads[q])
            if (known(v))
                around[static_cast<size_t>(v)].push_back(static_cast<int>(q));

    // A doublet at v: its quads (the first in quad order keeps the merged one) turned to start at v,
    // a = (v, p, x, r) and b = (v, r, y, p), both edges of v shared the same way round.
    struct Doublet {
        size_t q1 = 0, q2 = 0;
        std::array<int, 4> a{}, b{};
    };
    const auto doubletAt = [&](size_t v, Doublet& d) {
        if (around[v].size() != 2)
            return false;
        d.q1 = static_cast<size_t>(std::min(around[v][0], around[v][1]));
        d.q2 = static_cast<size_t>(std::max(around[v][0], around[v][1]));
        const auto turned = [&](size_t q) {
            std::array<int, 4> c = quads[q];
            while (c[0] != static_cast<int>(v))
                std::rotate(c.begin(), c.begin() + 1, c.end());
            return c;
        };
        d.a = turned(d.q1);
        d.b = turned(d.q2);
        return d.b[1] == d.a[3] && d.b[3] == d.a[1] && d.a[2] != d.b[2];
    };

    // What a chain of dissolves changed, to put back when the chain is refused.
    struct SavedQuad {
        size_t q;
        std::array<int, 4> corners;
        char gone;
        std::vector<int> carried;
    };
    std::vector<SavedQuad> savedQuads;
    std::vector<std::pair<size_t, std::vector<int>>> savedAround;
    std::vector<size_t> quadSavedIn(quads.size(), 0), vertexSavedIn(vertexCount, 0);
    size_t chain = 0;
    const auto saveQuad = [&](size_t q) {
        if (quadSavedIn[q] != chain) {
            quadSavedIn[q] = chain;
            savedQuads.push_back({q, quads[q], gone[q], carried[q]});
        }
    };
    const auto saveAround = [&](int v) {
        if (known(v) && vertexSavedIn[static_cast<size_t>(v)] != chain) {
            vertexSavedIn[static_cast<size_t>(v)] = chain;
            savedAround.emplace_back(static_cast<size_t>(v), around[static_cast<size_t>(v)]);
        }
    };
    const auto drop = [&](int v, size_t q) {
        if (!known(v))
            return;
        std::vector<int>& list = around[static_cast<size_t>(v)];
        list.erase(std::remove(list.begin(), list.end(), static_cast<int>(q)), list.end());
    };

    size_t dissolved = 0;
    std::vector<size_t> pending;
    for (bool again = true; again;) {
        again = false;
        for (size_t start = 0; start < vertexCount; ++start) {
            Doublet d;
            if (!doubletAt(start, d))
                continue;
            // Dissolving a doublet can leave p or r a doublet in turn, which is dissolved with it; the
            // chain is taken whole or not at all, as a doublet it stops at would stay anyway.
            ++chain;
            savedQuads.clear();
            savedAround.clear();
            pending.assign(1, start);
            size_t steps = 0;
            bool refused = false;
            while (!pending.empty() && !refused) {
                const size_t v = pending.back();
                pending.pop_back();
                if (!doubletAt(v, d))
                    continue;
                const std::array<int, 4> merged = {{d.a[1], d.a[2], d.a[3], d.b[2]}};
                std::vector<int> removed = carried[d.q1];
                removed.insert(removed.end(), carried[d.q2].begin(), carried[d.q2].end());
                removed.push_back(static_cast<int>(v));
                // The merged quad stands for the surface its removed vertices carried. Within one of its
                // edges' length that surface is finer than the quads can show; farther, it is a part
                // the quads can show (the end of a tube too thin for more quads round, which dissolving
                // after dissolving walks down until none of it is left), and it stays.
                std::array<Eigen::Vector3d, 4> corner;
                bool placed = true;
                for (size_t k = 0; k < 4; ++k) {
                    placed = placed && known(merged[k]);
                    corner[k] = placed ? point(merged[k]) : Eigen::Vector3d::Zero();
                }
                if (placed) {
                    double edge = 0.0;
                    for (size_t k = 0; k < 4; ++k)
                        edge += (corner[(k + 1) % 4] - corner[k]).norm() / 4.0;
                    for (int u : removed)
                        refused = refused || distanceToQuad(point(u), corner) > edge;
                    if (refused)
                        break;
                }
                saveQuad(d.q1);
                saveQuad(d.q2);
                for (int u : {static_cast<int>(v), d.a[1], d.a[3], d.b[2]})
                    saveAround(u);
                quads[d.q1] = merged;
                gone[d.q2] = 1;
                carried[d.q1] = std::move(removed);
                carried[d.q2].clear();
                around[v].clear();
                drop(d.a[1], d.q2);
                drop(d.a[3], d.q2);
                if (known(d.b[2]))
                    std::replace(around[static_cast<size_t>(d.b[2])].begin(),
                                 around[static_cast<size_t>(d.b[2])].end(), static_cast<int>(d.q2),
                                 static_cast<int>(d.q1));
                ++steps;
                // Only p and r lose a quad: x and y keep both their edges in the merged quad.
                for (int w : {d.a[1], d.a[3]})
                    if (known(w))
                        pending.push_back(static_cast<size_t>(w));
            }
            if (refused) {
                for (auto it = savedQuads.rbegin(); it != savedQuads.rend(); ++it) {
                    quads[it->q] = it->corners;
                    gone[it->q] = it->gone;
                    carried[it->q] = std::move(it->carried);
                }
                for (auto it = savedAround.rbegin(); it != savedAround.rend(); ++it)
                    around[it->first] = std::move(it->second);
                continue;
            }
            dissolved += steps;
            again = again || steps > 0;
        }
    }
    size_t out = 0;
    for (size_t q = 0; q < quads.size(); ++q)
        if (!gone[q])
            quads[out++] = quads[q];
    quads.resize(out);
    return dissolved;
}

size_t bridgeQuadPieces(const std::vector<double>& vertices, std::vector<std::array<int, 4>>& quads,
                        const std::function<int(int vertex)>& surfaceOf)
{
    const auto at = [&vertices](int v) {
        const size_t i = 3 * static_cast<size_t>(v);
        return Eigen::Vector3d(vertices[i], vertices[i + 1], vertices[i + 2]);
    };
    size_t joined = 0;
    // Every join makes one piece of two, so this ends.
    for (;;) {
        VertexSets pieces(vertices.size() / 3);
        for (const auto& q : quads)
            for (size_t k = 1; k < 4; ++k)
                pieces.join(q[0], q[k]);
        const auto find = [&pieces](int v) { return pieces.find(v); };
        // Per piece its size and the surface it lies on.
        std::unordered_map<int, size_t> size;
        std::unordered_map<int, int> surface;
        for (const auto& q : quads) {
            const int r = find(q[0]);
            if (size[r]++ == 0)
                surface[r] = surfaceOf(q[0]);
        }
        if (size.size() < 2)
            return joined;
        // The smallest piece that shares its surface with another goes on to the nearest of those.
        int from = -1;
        for (const auto& [r, n] : size) {
            bool shared = false;
            for (const auto& [o, m] : size)
                shared = shared || (o != r && surface[o] == surface[r]);
            if (shared && (from < 0 || n < size[from] || (n == size[from] && r < from)))
                from = r;
        }
        if (from < 0)
            return joined;
        std::vector<size_t> mine, others;
        for (size_t q = 0; q < quads.size(); ++q) {
            const int r = find(quads[q][0]);
            if (r == from)
                mine.push_back(q);
            else if (surface[r] == surface[from])
                others.push_back(q);
        }
        const auto centre = [&](size_t q) -> Eigen::Vector3d {
            return (at(quads[q][0]) + at(quads[q][1]) + at(quads[q][2]) + at(quads[q][3])) / 4.0;
        };
        size_t bestA = 0, bestB = 0;
        double best = -1.0;
        for (size_t a : mine) {
            const Eigen::Vector3d ca = centre(a);
            for (size_t b : others) {
                const double score = (centre(b) - ca).squaredNorm();
                if (best >= 0.0 && score >= best)
                    continue;
                // Two copies of a pinched vertex would make a tube side of no length.
                bool apart = true;
                for (int u : quads[a])
                    for (int w : quads[b])
                        apart = apart && at(u) != at(w);
                if (apart) {
                    best = score;
                    bestA = a;
                    bestB = b;
                }
            }
        }
        if (best < 0.0)
            return joined;
        // Quad i of the tube runs along A's edge i and B's edge s - i, so that each shares its sides
        // with the next; s pairs the corners nearest each other.
        const std::array<int, 4> A = quads[bestA], B = quads[bestB];
        size_t bestS = 0;
        double bestLength = 0.0;
        for (size_t s = 0; s < 4; ++s) {
            double length = 0.0;
            for (size_t i = 0; i < 4; ++i)
                length += (at(A[i]) - at(B[(s + 5 - i) % 4])).norm();
            if (s == 0 || length < bestLength) {
                bestLength = length;
                bestS = s;
            }
        }
        std::vector<std::array<int, 4>> tube;
        for (size_t i = 0; i < 4; ++i)
            tube.push_back({A[i], A[(i + 1) % 4], B[(bestS + 4 - i) % 4], B[(bestS + 5 - i) % 4]});
        quads[bestA] = tube[0];
        quads[bestB] = tube[1];
        quads.push_back(tube[2]);
        quads.push_back(tube[3]);
        ++joined;
    }
}

} // namespace zp
