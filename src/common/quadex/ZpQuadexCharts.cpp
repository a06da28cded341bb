// Checks the input triangle mesh, pairs its edges, resolves the grid transition across every seam and
// rewrites the per-corner (u, v) so that the two sides of every edge agree exactly.
#include "ZpQuadexDetail.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

namespace zp {
namespace quadex {
namespace {

constexpr size_t kGrain = 1024;
// Largest mismatch, in grid cells, between the two sides of an edge that still counts as seamless.
constexpr double kSeamTolerance = 0.125;
// Coordinates this close to an integer are taken as lying on the iso-line: solvers leave such noise
// on vertices that belong on a grid line, and a border a hair off its line would lose a row of quads.
constexpr double kSnapTolerance = 1e-6;

// Keeps the failure with the smallest index found by parallel loops, so that messages are repeatable.
class FirstFailure {
public:
    void record(uint64_t index, uint32_t code)
    {
        uint64_t packed = (index << 8) | code;
        uint64_t seen = m_packed.load(std::memory_order_relaxed);
        while (packed < seen && !m_packed.compare_exchange_weak(seen, packed, std::memory_order_relaxed)) {
        }
    }
    bool failed() const { return m_packed.load() != kNoFailure; }
    uint64_t index() const { return m_packed.load() >> 8; }
    uint32_t code() const { return uint32_t(m_packed.load() & 0xff); }

private:
    static constexpr uint64_t kNoFailure = ~uint64_t(0);
    std::atomic<uint64_t> m_packed{kNoFailure};
};

enum TriangleFault : uint32_t { IndexOutOfRange = 1, NonFiniteUv, UvOutOfRange, ZeroArea };

struct Vec3 {
    double x, y, z;
};

inline Vec3 position(const double* p, uint32_t v) { return {p[3 * size_t(v)], p[3 * size_t(v) + 1], p[3 * size_t(v) + 2]}; }
inline Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 cross(const Vec3& a, const Vec3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 scaled(const Vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 added(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

uint32_t checkTriangle(const ZpQuadexTriMesh& in, uint32_t f)
{
    const uint32_t* t = in.triangles + 3 * size_t(f);
    for (int k = 0; k < 3; ++k) {
        if (t[k] >= in.vertexCount) {
            return IndexOutOfRange;
        }
    }
    const double* uv = in.uvTriangles + 6 * size_t(f);
    for (int k = 0; k < 6; ++k) {
        if (!std::isfinite(uv[k])) {
            return NonFiniteUv;
        }
        if (std::fabs(uv[k]) > kMaxParam) {
            return UvOutOfRange;
        }
    }
    if (t[0] == t[1] || t[1] == t[2] || t[2] == t[0]) {
        return ZeroArea;
    }
    Vec3 p0 = position(in.vertices, t[0]);
    Vec3 e1 = sub(position(in.vertices, t[1]), p0);
    Vec3 e2 = sub(position(in.vertices, t[2]), p0);
    Vec3 e3 = sub(e2, e1);
    double longest = std::max(dot(e1, e1), std::max(dot(e2, e2), dot(e3, e3)));
    Vec3 n = cross(e1, e2);
    // Relative test: a sliver whose area vanishes next to its longest edge has no usable tangent plane.
    if (!(std::sqrt(dot(n, n)) > 1e-12 * longest)) {
        return ZeroArea;
    }
    return 0;
}

// Gradients of u and v over triangle f in space; they tell how the charts of two triangles turn
// against each other where their shared edge has no length in (u, v).
void uvGradients(const ZpQuadexTriMesh& in, uint32_t f, Vec3& gu, Vec3& gv)
{
    const uint32_t* t = in.triangles + 3 * size_t(f);
    const double* uv = in.uvTriangles + 6 * size_t(f);
    Vec3 p0 = position(in.vertices, t[0]);
    Vec3 e1 = sub(position(in.vertices, t[1]), p0);
    Vec3 e2 = sub(position(in.vertices, t[2]), p0);
    Vec3 n = cross(e1, e2);
    double nn = dot(n, n);
    Vec3 a = scaled(cross(e2, n), 1.0 / nn);
    Vec3 b = scaled(cross(n, e1), 1.0 / nn);
    gu = added(scaled(a, uv[2] - uv[0]), scaled(b, uv[4] - uv[0]));
    gv = added(scaled(a, uv[3] - uv[1]), scaled(b, uv[5] - uv[1]));
}

inline void rotateDouble(double& x, double& y, int r)
{
    for (int i = 0; i < (r & 3); ++i) {
        double t = x;
        x = -y;
        y = t;
    }
}

// The transition from the chart of half-edge h's triangle to the chart of the triangle across it;
// false when the two sides are not related by a grid transition.
bool seamTransition(const ZpQuadexTriMesh& in, uint32_t h, uint32_t o, Transition& result)
{
    uint32_t f = h / 3, k = h % 3, g = o / 3, l = o % 3;
    const double* uf = in.uvTriangles + 6 * size_t(f);
    const double* ug = in.uvTriangles + 6 * size_t(g);
    // h runs a -> b in f, o runs b -> a in g.
    double afu = uf[2 * k], afv = uf[2 * k + 1];
    double bfu = uf[2 * ((k + 1) % 3)], bfv = uf[2 * ((k + 1) % 3) + 1];
    double agu = ug[2 * ((l + 1) % 3)], agv = ug[2 * ((l + 1) % 3) + 1];
    double bgu = ug[2 * l], bgv = ug[2 * l + 1];

    double dfu = bfu - afu, dfv = bfv - afv, dgu = bgu - agu, dgv = bgv - agv;
    int best = 0;
    if (std::max(std::hypot(dfu, dfv), std::hypot(dgu, dgv)) > 1e-6) {
        double bestError = 0.0;
        for (int r = 0; r < 4; ++r) {
            double x = dfu, y = dfv;
            rotateDouble(x, y, r);
            double error = (x - dgu) * (x - dgu) + (y - dgv) * (y - dgv);
            if (r == 0 || error < bestError) {
                bestError = error;
                best = r;
            }
        }
    } else {
        Vec3 fu, fv, gu, gv;
        uvGradients(in, f, fu, fv);
        uvGradients(in, g, gu, gv);
        double bestScore = 0.0;
        for (int r = 0; r < 4; ++r) {
            // Rotating the chart rotates the pair (grad u, grad v) the same way.
            Vec3 pu = fu, pv = fv;
            for (int i = 0; i < r; ++i) {
                Vec3 t = pu;
                pu = scaled(pv, -1.0);
                pv = t;
            }
            double score = dot(pu, gu) + dot(pv, gv);
            if (r == 0 || score > bestScore) {
                bestScore = score;
                best = r;
            }
        }
    }
    double rau = afu, rav = afv, rbu = bfu, rbv = bfv;
    rotateDouble(rau, rav, best);
    rotateDouble(rbu, rbv, best);
    double tu = std::round(agu - rau), tv = std::round(agv - rav);
    double worst = std::max(std::max(std::fabs(agu - rau - tu), std::fabs(agv - rav - tv)),
                            std::max(std::fabs(bgu - rbu - tu), std::fabs(bgv - rbv - tv)));
    if (!(worst <= kSeamTolerance)) {
        return false;
    }
    result = {best, i64(tu), i64(tv)};
    return true;
}

inline i64 quantize(double x)
{
    double nearest = std::round(x);
    if (std::fabs(x - nearest) < kSnapTolerance) {
        x = nearest;
    }
    return std::llround(std::ldexp(x, kFracBits));
}

inline uint32_t nextInFan(const std::vector<uint32_t>& opposite, uint32_t c)
{
    uint32_t f = c / 3, k = c % 3;
    uint32_t o = opposite[3 * f + (k + 2) % 3];
    return o; // corner l of the triangle across is the same vertex, and o = 3 g + l
}

inline uint32_t edgeInFanStep(uint32_t c)
{
    return 3 * (c / 3) + (c % 3 + 2) % 3;
}

std::string vertexPair(const uint32_t* t, uint32_t h)
{
    uint32_t f = h / 3, k = h % 3;
    return "(" + std::to_string(t[3 * f + k]) + ", " + std::to_string(t[3 * f + (k + 1) % 3]) + ")";
}


// Signs of the (u, v) areas into charts.orientation; returns the number of flipped triangles.
size_t countOrientations(Charts& charts, size_t& degenerate)
{
    const size_t nt = charts.orientation.size();
    std::atomic<size_t> flipped{0}, flat{0};
    tbb::parallel_for(tbb::blocked_range<size_t>(0, nt, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        size_t localFlipped = 0, localFlat = 0;
        for (size_t f = r.begin(); f != r.end(); ++f) {
            int s = orient(charts.uv[3 * f], charts.uv[3 * f + 1], charts.uv[3 * f + 2]);
            charts.orientation[f] = int8_t(s);
            localFlipped += s < 0;
            localFlat += s == 0;
        }
        flipped.fetch_add(localFlipped, std::memory_order_relaxed);
        flat.fetch_add(localFlat, std::memory_order_relaxed);
    });
    degenerate = flat.load();
    return flipped.load();
}

// A transition as an integer matrix and a shift in (u, v) units: applied without a branch on the turn,
// with the very results of apply (the matrix holds 0 and +-1, the shift whole cells).
struct Carry {
    int8_t m[4];
    i64 shiftU, shiftV;
};

Carry carryFrom(const Transition& t)
{
    const Uv u = rotate({1, 0}, t.r), v = rotate({0, 1}, t.r);
    return {{int8_t(u.u), int8_t(v.u), int8_t(u.v), int8_t(v.v)}, t.tu * kOne, t.tv * kOne};
}

inline Uv carried(const Carry& c, const Uv& x)
{
    return {i64(c.m[0]) * x.u + i64(c.m[1]) * x.v + c.shiftU, i64(c.m[2]) * x.u + i64(c.m[3]) * x.v + c.shiftV};
}

// A corner of a fan with the other two corners of its triangle (the neighbour across the fan's edge
// from it, then the one across the edge into it) and the transitions from the fan's chart to the
// triangle's and back.
struct FanCorner {
    uint32_t corner;
    uint32_t after;
    uint32_t before;
    Carry carry;
    Carry back;
};

// The corners of every fan in counter-clockwise order from its first, fan after fan, each fan's from
// fanStart to fanEnd: the relaxation walks them thousands of times over, and the half-edge steps that
// find them stay the same throughout.
void listFanCorners(const Charts& charts, const std::vector<Transition>& carryOf, std::vector<uint32_t>& fanStart,
                    std::vector<uint32_t>& fanEnd, std::vector<FanCorner>& list)
{
    const size_t fans = charts.fanCorner.size();
    fanStart.assign(fans + 1, 0);
    fanEnd.assign(fans, 0);
    for (size_t fan = 0; fan < fans; ++fan) {
        fanStart[fan + 1] = fanStart[fan] + charts.fanSize[fan];
    }
    list.resize(fanStart[fans]);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, fans, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t fan = r.begin(); fan != r.end(); ++fan) {
            // The size was counted along this same walk; the bound only keeps the writes inside the run.
            const uint32_t first = charts.fanCorner[fan], end = fanStart[fan + 1];
            uint32_t at = fanStart[fan];
            for (uint32_t c = first; at < end;) {
                const uint32_t f = c / 3, k = c % 3;
                list[at++] = {c, 3 * f + (k + 1) % 3, 3 * f + (k + 2) % 3, carryFrom(carryOf[c]),
                              carryFrom(inverse(carryOf[c]))};
                c = nextInFan(charts.opposite, c);
                if (c == first || c == kNone) {
                    break;
                }
            }
            fanEnd[fan] = at;
        }
    });
}

// Whether at most `limit` triangles of the fan (its corners from `begin` to `end`) are flipped when its
// vertex sits at `at` (in the fan's chart); the count stops once it is past the limit.
bool flipsAtMost(const Charts& charts, const FanCorner* begin, const FanCorner* end, const Uv& at, uint32_t limit)
{
    uint32_t flips = 0;
    for (const FanCorner* e = begin; e != end; ++e) {
        flips += orient(carried(e->carry, at), charts.uv[e->after], charts.uv[e->before]) < 0;
        if (flips > limit) {
            return false;
        }
    }
    return true;
}

// Moves one vertex (all corners of one fan, from `begin` to `end`) towards the mean of its neighbours,
// taken in the fan's chart, as far as it can without flipping more of its triangles than before: the
// relaxation then never spoils a region that was fine (next to a cone the plain mean would).
void relaxFan(Charts& charts, const FanCorner* begin, const FanCorner* end)
{
    if (begin == end) {
        return;
    }
    const Uv here = carried(begin->back, charts.uv[begin->corner]);
    // One walk round the fan sums the neighbours and counts the triangles flipped where the vertex is.
    double su = 0.0, sv = 0.0;
    uint32_t n = 0, before = 0;
    for (const FanCorner* e = begin; e != end; ++e) {
        const Uv& w = charts.uv[e->after];
        Uv local = carried(e->back, w);
        su += double(local.u);
        sv += double(local.v);
        ++n;
        before += orient(carried(e->carry, here), w, charts.uv[e->before]) < 0;
    }
    const double du = su / n - double(here.u), dv = sv / n - double(here.v);
    for (double step = 1.0; step >= 1.0 / 16.0; step *= 0.5) {
        const Uv to{here.u + std::llround(step * du), here.v + std::llround(step * dv)};
        if (flipsAtMost(charts, begin, end, to, before)) {
            for (const FanCorner* e = begin; e != end; ++e) {
                charts.uv[e->corner] = carried(e->carry, to);
            }
            return;
        }
    }
}

// Fold-overs make the iso-lines double back, which leaves holes where the grid cannot close. Relax
// the regular interior vertices around flipped triangles towards their neighbours' mean (a local
// barycentric embedding, which unfolds a region bounded by a convex ring), widening the region ring
// by ring while flips remain. Border and singular vertices stay put, so the grid's structure does
// not change. Returns the number of vertices moved.
size_t untangleFolds(Charts& charts, const std::vector<Transition>& carryOf, const std::vector<uint8_t>& movable)
{
    constexpr int kRounds = 10;
    const size_t nt = charts.orientation.size();
    const size_t fans = charts.fanCorner.size();
    const size_t maxRegion = std::max<size_t>(4096, fans / 4);
    // Total relaxation steps allowed: enough for any local fold, bounded for a hopeless input.
    const size_t budget = 50 * fans + 1000000;
    size_t spent = 0;
    std::vector<uint8_t> inRegion(fans, 0);
    std::vector<uint32_t> region;
    std::vector<uint32_t> fanStart, fanEnd;
    std::vector<FanCorner> fanCorners;
    listFanCorners(charts, carryOf, fanStart, fanEnd, fanCorners);
    auto addFansOf = [&](size_t f) {
        for (int k = 0; k < 3; ++k) {
            uint32_t fan = charts.fanOf[3 * f + k];
            if (movable[fan] && !inRegion[fan]) {
                inRegion[fan] = 1;
                region.push_back(fan);
            }
        }
    };
    for (size_t f = 0; f < nt; ++f) {
        if (charts.orientation[f] < 0) {
            addFansOf(f);
        }
    }
    size_t degenerate = 0;
    for (int round = 0; round < kRounds && !region.empty(); ++round) {
        std::sort(region.begin(), region.end());
        // A wider region needs more sweeps for the relaxation to cross it (about its width squared).
        const int sweeps = 20 + 10 * round * round;
        for (int sweep = 0; sweep < sweeps && spent < budget; ++sweep) {
            for (uint32_t fan : region) {
                relaxFan(charts, fanCorners.data() + fanStart[fan], fanCorners.data() + fanEnd[fan]);
            }
            spent += region.size();
        }
        if (countOrientations(charts, degenerate) == 0 || region.size() >= maxRegion || spent >= budget) {
            break;
        }
        // Grow by one ring: every triangle touching the region, and the flipped ones left.
        const size_t before = region.size();
        for (size_t f = 0; f < nt; ++f) {
            bool touches = charts.orientation[f] < 0;
            for (int k = 0; k < 3 && !touches; ++k) {
                touches = inRegion[charts.fanOf[3 * f + k]];
            }
            if (touches) {
                addFansOf(f);
            }
        }
        if (region.size() == before) {
            break;
        }
    }
    return region.size();
}

} // namespace

bool buildCharts(const ZpQuadexTriMesh& in, bool unfold, Charts& charts, ZpQuadexReport& report)
{
    if (in.triangleCount == 0 || in.vertexCount == 0) {
        report.error = "Quad extraction: the mesh is empty";
        return false;
    }
    if (!in.vertices || !in.triangles || !in.uvTriangles) {
        report.error = "Quad extraction: the vertex, triangle or (u, v) array is missing";
        return false;
    }
    if (in.triangleCount > (kNone - 1) / 3) {
        report.error = "Quad extraction: too many triangles (" + std::to_string(in.triangleCount) + ")";
        return false;
    }
    const uint32_t nt = in.triangleCount, nv = in.vertexCount;
    const size_t nc = 3 * size_t(nt);
    charts.vertexCount = nv;
    charts.triangleCount = nt;
    charts.positions = in.vertices;
    charts.triangles = in.triangles;

    // Positions first, so that the triangle checks compute areas from finite numbers.
    FirstFailure badVertex;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, nv, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t v = r.begin(); v != r.end(); ++v) {
            for (int k = 0; k < 3; ++k) {
                if (!std::isfinite(in.vertices[3 * v + k])) {
                    badVertex.record(v, 1);
                    return;
                }
            }
        }
    });
    if (badVertex.failed()) {
        report.error = "Quad extraction: vertex " + std::to_string(badVertex.index()) + " has a non-finite position";
        return false;
    }
    FirstFailure badTriangle;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, nt, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t f = r.begin(); f != r.end(); ++f) {
            if (uint32_t fault = checkTriangle(in, uint32_t(f))) {
                badTriangle.record(f, fault);
                return;
            }
        }
    });
    if (badTriangle.failed()) {
        std::string which = "Quad extraction: triangle " + std::to_string(badTriangle.index());
        switch (badTriangle.code()) {
        case IndexOutOfRange: report.error = which + " refers to a vertex that does not exist"; break;
        case NonFiniteUv: report.error = which + " has a non-finite (u, v)"; break;
        case UvOutOfRange: report.error = which + " has a (u, v) out of range"; break;
        default: report.error = which + " has zero area"; break;
        }
        return false;
    }

    // Corners of every vertex, in corner order.
    std::vector<uint32_t> cornerStart(size_t(nv) + 1, 0);
    for (size_t c = 0; c < nc; ++c) {
        ++cornerStart[in.triangles[c] + 1];
    }
    for (uint32_t v = 0; v < nv; ++v) {
        if (cornerStart[v + 1] == 0) {
            report.error = "Quad extraction: vertex " + std::to_string(v) + " belongs to no triangle";
            return false;
        }
        cornerStart[v + 1] += cornerStart[v];
    }
    std::vector<uint32_t> corners(nc);
    {
        std::vector<uint32_t> fill(cornerStart.begin(), cornerStart.end() - 1);
        for (size_t c = 0; c < nc; ++c) {
            corners[fill[in.triangles[c]]++] = uint32_t(c);
        }
    }

    // Pair half-edges through a sort on their undirected vertex pair.
    std::vector<std::pair<uint64_t, uint32_t>> edgeKeys(nc);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, nc, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t h = r.begin(); h != r.end(); ++h) {
            uint64_t a = in.triangles[h], b = in.triangles[3 * (h / 3) + (h % 3 + 1) % 3];
            edgeKeys[h] = {(std::min(a, b) << 32) | std::max(a, b), uint32_t(h)};
        }
    });
    tbb::parallel_sort(edgeKeys.begin(), edgeKeys.end());
    charts.opposite.assign(nc, kNone);
    for (size_t i = 0; i < nc;) {
        size_t j = i + 1;
        while (j < nc && edgeKeys[j].first == edgeKeys[i].first) {
            ++j;
        }
        if (j - i > 2) {
            report.error = "Quad extraction: edge " + vertexPair(in.triangles, edgeKeys[i].second) + " is shared by " +
                           std::to_string(j - i) + " triangles (non-manifold)";
            return false;
        }
        if (j - i == 2) {
            uint32_t h = edgeKeys[i].second, o = edgeKeys[i + 1].second;
            if (in.triangles[h] == in.triangles[o]) {
                report.error = "Quad extraction: triangles " + std::to_string(h / 3) + " and " + std::to_string(o / 3) +
                               " are oriented inconsistently along edge " + vertexPair(in.triangles, h);
                return false;
            }
            charts.opposite[h] = o;
            charts.opposite[o] = h;
        }
        i = j;
    }

    // Seam transitions; an edge whose sides disagree is cut open and acts as a border on both sides.
    std::vector<Transition> transition(nc);
    std::vector<uint8_t> cut(nc, 0);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, nc, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t h = r.begin(); h != r.end(); ++h) {
            uint32_t o = charts.opposite[h];
            if (o == kNone || o < h) {
                continue;
            }
            Transition t;
            if (seamTransition(in, uint32_t(h), o, t)) {
                transition[h] = t;
                transition[o] = inverse(t);
            } else {
                cut[h] = 1;
            }
        }
    });
    for (size_t h = 0; h < nc; ++h) {
        if (cut[h]) {
            charts.opposite[charts.opposite[h]] = kNone;
            charts.opposite[h] = kNone;
            ++report.cutEdges;
        }
    }

    // Fans: the triangles around each vertex in counter-clockwise order. A border (or a cut, or a
    // non-manifold vertex) splits a vertex into several open fans, each of which becomes its own node.
    charts.fanPos.assign(nc, kNone);
    std::vector<uint32_t> fanCount(size_t(nv) + 1, 0);
    FirstFailure badFan;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, nv, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t v = r.begin(); v != r.end(); ++v) {
            const uint32_t b = cornerStart[v], e = cornerStart[v + 1], limit = e - b;
            uint32_t fans = 0;
            for (int pass = 0; pass < 2; ++pass) {
                for (uint32_t i = b; i < e; ++i) {
                    uint32_t c = corners[i];
                    bool start = pass == 0 ? charts.opposite[c] == kNone : charts.fanPos[c] == kNone;
                    if (!start || charts.fanPos[c] != kNone) {
                        continue;
                    }
                    uint32_t pos = 0, cur = c;
                    while (cur != kNone && pos <= limit) {
                        charts.fanPos[cur] = pos++;
                        cur = nextInFan(charts.opposite, cur);
                        if (cur == c) {
                            break;
                        }
                    }
                    if (pos > limit || (pass == 1 && cur != c)) {
                        badFan.record(v, 1);
                        return;
                    }
                    ++fans;
                }
            }
            fanCount[v + 1] = fans;
        }
    });
    if (badFan.failed()) {
        report.error = "Quad extraction: the triangles around vertex " + std::to_string(badFan.index()) +
                       " do not form fans";
        return false;
    }
    for (uint32_t v = 0; v < nv; ++v) {
        fanCount[v + 1] += fanCount[v];
    }
    const uint32_t fanTotal = fanCount[nv];
    charts.fanOf.assign(nc, kNone);
    charts.fanSize.assign(fanTotal, 0);
    charts.fanClosed.assign(fanTotal, 0);
    charts.fanCorner.assign(fanTotal, kNone);
    charts.uv.assign(nc, Uv());

    // Make the (u, v) exactly seamless: every fan takes the (u, v) of its first corner and carries it
    // to the others through the exact seam transitions. Around a singular vertex the charts turn, and
    // the only consistent place for the vertex is the fixed point of the turn.
    std::atomic<size_t> singular{0};
    FirstFailure badLoop;
    std::vector<Transition> carryOf(nc);      // from the fan's chart to the corner's triangle's chart
    std::vector<uint8_t> movable(fanTotal, 0); // regular interior vertices, free to move in (u, v)
    const double* uvIn = in.uvTriangles;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, nv, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t v = r.begin(); v != r.end(); ++v) {
            uint32_t fan = fanCount[v];
            for (uint32_t i = cornerStart[v]; i < cornerStart[v + 1]; ++i) {
                uint32_t c = corners[i];
                if (charts.fanPos[c] != 0) {
                    continue;
                }
                bool closed = charts.opposite[c] != kNone;
                charts.fanCorner[fan] = c;
                charts.fanClosed[fan] = closed ? 1 : 0;
                uint32_t size = 0;
                Transition loop;
                for (uint32_t cur = c;;) {
                    charts.fanOf[cur] = fan;
                    ++size;
                    uint32_t next = nextInFan(charts.opposite, cur);
                    if (next == kNone) {
                        break;
                    }
                    loop = compose(transition[edgeInFanStep(cur)], loop);
                    if (std::llabs(loop.tu) > (i64(1) << 26) || std::llabs(loop.tv) > (i64(1) << 26)) {
                        badLoop.record(v, 1);
                        return;
                    }
                    if (next == c) {
                        break;
                    }
                    cur = next;
                }
                charts.fanSize[fan] = size;

                Uv master{quantize(uvIn[2 * size_t(c)]), quantize(uvIn[2 * size_t(c) + 1])};
                if (closed && loop.r != 0) {
                    singular.fetch_add(1, std::memory_order_relaxed);
                    i64 tu = loop.tu * (kOne / 2), tv = loop.tv * (kOne / 2);
                    if (loop.r == 1) {
                        master = {tu - tv, tu + tv};
                    } else if (loop.r == 2) {
                        master = {tu, tv};
                    } else {
                        master = {tu + tv, tv - tu};
                    }
                } else if (closed && (loop.tu != 0 || loop.tv != 0)) {
                    // Going around the vertex shifts the grid: no (u, v) of the vertex fits all its triangles.
                    badLoop.record(v, 1);
                    return;
                }
                movable[fan] = closed && loop.r == 0;
                Transition carry;
                for (uint32_t cur = c;;) {
                    charts.uv[cur] = apply(carry, master);
                    carryOf[cur] = carry;
                    uint32_t next = nextInFan(charts.opposite, cur);
                    if (next == kNone || next == c) {
                        break;
                    }
                    carry = compose(transition[edgeInFanStep(cur)], carry);
                    cur = next;
                }
                ++fan;
            }
        }
    });
    if (badLoop.failed()) {
        report.error = "Quad extraction: the parametrisation is not seamless around vertex " +
                       std::to_string(badLoop.index());
        return false;
    }
    report.singularVertices = singular.load();

    charts.orientation.assign(nt, 0);
    size_t degenerate = 0;
    report.flippedTriangles = countOrientations(charts, degenerate);
    report.degenerateTriangles = degenerate;
    if (unfold && report.flippedTriangles > 0) {
        report.movedVertices = untangleFolds(charts, carryOf, movable);
        report.remainingFlips = countOrientations(charts, degenerate);
        report.degenerateTriangles = degenerate;
    } else {
        report.remainingFlips = report.flippedTriangles;
    }

    return true;
}

} // namespace quadex
} // namespace zp
