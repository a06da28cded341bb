// Builds the graph of the integer iso-lines of u and v on the surface: grid points and iso-line
// crossings of mesh edges and vertices as nodes, the iso-line segments between them as half-edge pairs,
// each half-edge keyed by its angular place around its node on the surface.
#include "ZpQuadexDetail.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

namespace zp {
namespace quadex {
namespace {

constexpr size_t kGrain = 1024;
constexpr double kTwoPi = 6.283185307179586476925;
constexpr uint32_t kSubBits = 10;
constexpr uint32_t kMaxFanSize = (uint32_t(1) << 20) - 1;

// Angular slots around a node on a mesh edge: along the edge towards its second vertex, the
// triangle on the edge's left, along the edge towards its first vertex, the triangle on its right.
constexpr uint32_t kSlotTowardB = 0;
constexpr uint32_t kSlotLeft = 1;
constexpr uint32_t kSlotTowardA = 2;
constexpr uint32_t kSlotRight = 3;

// The value of the other coordinate where an iso-line meets a triangle's border: num / den, den > 0.
struct Frac {
    i128 num = 0;
    i64 den = 1;
};

int compare(const Frac& a, const Frac& b)
{
    i128 qa = floorDiv128(a.num, a.den), qb = floorDiv128(b.num, b.den);
    if (qa != qb) {
        return qa < qb ? -1 : 1;
    }
    i128 l = (a.num - qa * a.den) * b.den, r = (b.num - qb * b.den) * a.den;
    return l < r ? -1 : (l > r ? 1 : 0);
}

inline bool isInteger(const Frac& a) { return a.num % (i128(a.den) * kOne) == 0; }
// Smallest integer strictly above a (in grid cells), and largest strictly below.
inline i64 firstAbove(const Frac& a) { return i64(floorDiv128(a.num, i128(a.den) * kOne)) + 1; }
inline i64 lastBelow(const Frac& a) { return -i64(floorDiv128(-a.num, i128(a.den) * kOne)) - 1; }

inline i64 coord(const Uv& x, int family) { return family == 0 ? x.u : x.v; }
inline i64 other(const Uv& x, int family) { return family == 0 ? x.v : x.u; }

// Where an iso-line meets the border of a triangle: at one of its corners, or inside one of its edges
// (the edge from corner `index` to the next one, at `s` of its length from corner `index`).
struct ChordEnd {
    bool atCorner = false;
    int index = 0;
    EdgeParam s;
    Frac value; // the other coordinate there
};

// One iso-line across a triangle: coordinate `family` equals `level` grid cells between the two ends,
// ends[0] having the smaller other coordinate. Grid points strictly inside lie at other = first..last.
struct Chord {
    int family = 0;
    i64 level = 0;
    ChordEnd ends[2];
    i64 first = 0;
    i64 last = -1;
};

// Calls visit(chord) for every iso-line of the family crossing the triangle from border to border.
// Lines that only touch a corner, or run along an edge, are not chords: edges carry those.
template <typename Visit>
void forEachChord(const Uv* q, int family, Visit&& visit)
{
    i64 lo = std::min({coord(q[0], family), coord(q[1], family), coord(q[2], family)});
    i64 hi = std::max({coord(q[0], family), coord(q[1], family), coord(q[2], family)});
    i64 from = -floorDiv(-lo, kOne), to = floorDiv(hi, kOne);
    for (i64 level = from; level <= to; ++level) {
        const i64 line = level * kOne;
        int sign[3], positive = 0, negative = 0;
        for (int k = 0; k < 3; ++k) {
            i64 d = coord(q[k], family) - line;
            sign[k] = d > 0 ? 1 : (d < 0 ? -1 : 0);
            positive += sign[k] > 0;
            negative += sign[k] < 0;
        }
        if (positive == 0 || negative == 0) {
            continue;
        }
        Chord chord;
        chord.family = family;
        chord.level = level;
        int found = 0;
        for (int k = 0; k < 3 && found < 2; ++k) {
            int n = (k + 1) % 3;
            if (sign[k] == 0) {
                ChordEnd& end = chord.ends[found++];
                end.atCorner = true;
                end.index = k;
                end.value = {i128(other(q[k], family)), 1};
            } else if (sign[k] * sign[n] < 0) {
                ChordEnd& end = chord.ends[found++];
                i64 ck = coord(q[k], family), cn = coord(q[n], family);
                i64 ok = other(q[k], family), on = other(q[n], family);
                i64 num = line - ck, den = cn - ck;
                if (den < 0) {
                    num = -num;
                    den = -den;
                }
                end.atCorner = false;
                end.index = k;
                end.s = {num, den};
                i128 value = i128(ok) * (cn - ck) + i128(line - ck) * (on - ok);
                i64 valueDen = cn - ck;
                if (valueDen < 0) {
                    value = -value;
                    valueDen = -valueDen;
                }
                end.value = {value, valueDen};
            }
        }
        if (compare(chord.ends[1].value, chord.ends[0].value) < 0) {
            std::swap(chord.ends[0], chord.ends[1]);
        }
        chord.first = firstAbove(chord.ends[0].value);
        chord.last = lastBelow(chord.ends[1].value);
        visit(chord);
    }
}

// Calls visit(s, grid) for every node strictly inside the edge A -> B, in order along it.
template <typename Visit>
void forEachEdgeNode(const Uv& a, const Uv& b, Visit&& visit)
{
    struct Crossings {
        i64 next = 0, last = 0, step = 0, start = 0, den = 0;
        bool done() const { return step == 0 || (step > 0 ? next > last : next < last); }
        EdgeParam param() const
        {
            i64 num = next * kOne - start, d = den;
            if (d < 0) {
                num = -num;
                d = -d;
            }
            return {num, d};
        }
    };
    auto crossings = [](i64 ca, i64 cb) {
        Crossings c;
        if (ca == cb) {
            return c;
        }
        i64 lo = std::min(ca, cb), hi = std::max(ca, cb);
        i64 first = floorDiv(lo, kOne) + 1, last = -floorDiv(-hi, kOne) - 1;
        if (first > last) {
            return c;
        }
        c.step = cb > ca ? 1 : -1;
        c.next = cb > ca ? first : last;
        c.last = cb > ca ? last : first;
        c.start = ca;
        c.den = cb - ca;
        return c;
    };
    Crossings cu = crossings(a.u, b.u), cv = crossings(a.v, b.v);
    // Along an integer line of one coordinate, every crossing of the other is a grid point.
    const bool onU = a.u == b.u && quadex::isInteger(a.u);
    const bool onV = a.v == b.v && quadex::isInteger(a.v);
    while (!cu.done() || !cv.done()) {
        int order = cu.done() ? 1 : (cv.done() ? -1 : compare(cu.param(), cv.param()));
        if (order == 0) {
            visit(cu.param(), true);
            cu.next += cu.step;
            cv.next += cv.step;
        } else if (order < 0) {
            visit(cu.param(), onV);
            cu.next += cu.step;
        } else {
            visit(cv.param(), onU);
            cv.next += cv.step;
        }
    }
}

inline bool edgeOnIsoLine(const Uv& a, const Uv& b)
{
    return (a.u == b.u && quadex::isInteger(a.u)) || (a.v == b.v && quadex::isInteger(a.v));
}

// Sub-slot of direction d inside a triangle, by its angle from the reference direction measured in the
// surface's counter-clockwise sense (reversed in (u, v) where the triangle is flipped). Two iso-line
// directions in one triangle differ by a right angle, so double precision orders them safely.
uint32_t angleSub(double refU, double refV, double du, double dv, int orientation)
{
    double a = std::atan2(refU * dv - refV * du, refU * du + refV * dv);
    if (a < 0.0) {
        a += kTwoPi;
    }
    if (orientation < 0 && a > 0.0) {
        a = kTwoPi - a;
    }
    uint32_t sub = uint32_t(a / kTwoPi * double(1u << kSubBits));
    return std::min(sub, (1u << kSubBits) - 1);
}

inline uint32_t makeKey(uint32_t slot, uint32_t sub) { return (slot << kSubBits) | sub; }

inline double toDouble(i64 x) { return std::ldexp(double(x), -kFracBits); }

void interpolate(const Charts& charts, uint32_t f, double u, double v, double* out)
{
    const Uv* q = &charts.uv[3 * size_t(f)];
    double qu[3], qv[3];
    for (int k = 0; k < 3; ++k) {
        qu[k] = toDouble(q[k].u);
        qv[k] = toDouble(q[k].v);
    }
    auto area = [](double au, double av, double bu, double bv, double cu, double cv) {
        return (bu - au) * (cv - av) - (bv - av) * (cu - au);
    };
    double w[3] = {area(u, v, qu[1], qv[1], qu[2], qv[2]), area(qu[0], qv[0], u, v, qu[2], qv[2]),
                   area(qu[0], qv[0], qu[1], qv[1], u, v)};
    double total = w[0] + w[1] + w[2];
    // The point is strictly inside; rounding may still push a weight a hair below zero.
    for (double& x : w) {
        x = total != 0.0 ? std::clamp(x / total, 0.0, 1.0) : 1.0 / 3.0;
    }
    total = w[0] + w[1] + w[2];
    for (int c = 0; c < 3; ++c) {
        out[c] = 0.0;
    }
    for (int k = 0; k < 3; ++k) {
        const double* p = charts.positions + 3 * size_t(charts.triangles[3 * size_t(f) + k]);
        for (int c = 0; c < 3; ++c) {
            out[c] += w[k] / total * p[c];
        }
    }
}

} // namespace

bool buildIsoGraph(const Charts& charts, IsoGraph& graph, ZpQuadexReport& report)
{
    const uint32_t nt = charts.triangleCount;
    const size_t nc = 3 * size_t(nt);
    const size_t fans = charts.fanSize.size();
    const uint32_t* tri = charts.triangles;

    for (size_t fan = 0; fan < fans; ++fan) {
        if (charts.fanSize[fan] > kMaxFanSize) {
            report.error = "Quad extraction: vertex " + std::to_string(tri[charts.fanCorner[fan]]) +
                           " has too many triangles";
            return false;
        }
    }

    // A cheap bound on the size of the graph before enumerating anything: a parametrisation far too
    // dense for memory must fail here rather than exhaust it or run for hours.
    double bound = tbb::parallel_reduce(
        tbb::blocked_range<size_t>(0, nt, kGrain), 0.0,
        [&](const tbb::blocked_range<size_t>& r, double sum) {
            for (size_t f = r.begin(); f != r.end(); ++f) {
                const Uv* q = &charts.uv[3 * f];
                double su = toDouble(std::max({q[0].u, q[1].u, q[2].u}) - std::min({q[0].u, q[1].u, q[2].u}));
                double sv = toDouble(std::max({q[0].v, q[1].v, q[2].v}) - std::min({q[0].v, q[1].v, q[2].v}));
                double area = 0.5 * std::fabs(toDouble(q[1].u - q[0].u) * toDouble(q[2].v - q[0].v) -
                                              toDouble(q[1].v - q[0].v) * toDouble(q[2].u - q[0].u));
                // Grid points inside: at most the area plus the perimeter plus one; chords: su + sv + 2.
                sum += area + 5.0 * (su + sv + 2.0);
            }
            return sum;
        },
        [](double a, double b) { return a + b; });
    if (bound > double(kMaxHalfEdges) * 4.0) {
        report.error = "Quad extraction: the parametrisation is too dense for the mesh size";
        return false;
    }

    // Edge records: one per mesh edge, or one per side of a border or cut edge. The record's first
    // half-edge fixes its direction (from its vertex a to b) and the chart its nodes are found in.
    std::vector<uint32_t> recordOf(nc, kNone);
    std::vector<uint32_t> recordHalf;
    recordHalf.reserve(nc / 2 + 16);
    for (size_t h = 0; h < nc; ++h) {
        uint32_t o = charts.opposite[h];
        if (o == kNone || h < o) {
            recordOf[h] = uint32_t(recordHalf.size());
            recordHalf.push_back(uint32_t(h));
        }
    }
    for (size_t h = 0; h < nc; ++h) {
        uint32_t o = charts.opposite[h];
        if (o != kNone && o < h) {
            recordOf[h] = recordOf[o];
        }
    }
    const size_t records = recordHalf.size();
    auto recordEnds = [&](size_t rec, Uv& a, Uv& b) {
        uint32_t h = recordHalf[rec];
        a = charts.uv[h];
        b = charts.uv[3 * (h / 3) + (h % 3 + 1) % 3];
    };

    // Nodes at mesh vertices: one per fan lying on an iso-line.
    std::vector<uint32_t> vertexNode(fans, kNone);
    uint32_t nodeCount = 0;
    for (size_t fan = 0; fan < fans; ++fan) {
        const Uv& x = charts.uv[charts.fanCorner[fan]];
        if (quadex::isInteger(x.u) || quadex::isInteger(x.v)) {
            vertexNode[fan] = nodeCount++;
        }
    }
    const uint32_t vertexNodes = nodeCount;

    // Count pass: nodes on edges, segments along edges, grid points inside and segments across triangles.
    std::vector<uint64_t> edgeNodeStart(records + 1, 0), alongStart(records + 1, 0), outsideStart(records + 1, 0);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, records, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t rec = r.begin(); rec != r.end(); ++rec) {
            Uv a, b;
            recordEnds(rec, a, b);
            uint64_t n = 0;
            forEachEdgeNode(a, b, [&](const EdgeParam&, bool) { ++n; });
            edgeNodeStart[rec + 1] = n;
            alongStart[rec + 1] = edgeOnIsoLine(a, b) ? n + 1 : 0;
            outsideStart[rec + 1] = charts.opposite[recordHalf[rec]] == kNone ? n : 0;
        }
    });
    std::vector<uint64_t> interiorStart(size_t(nt) + 1, 0), segmentStart(size_t(nt) + 1, 0);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, nt, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t f = r.begin(); f != r.end(); ++f) {
            const Uv* q = &charts.uv[3 * f];
            uint64_t interior = 0, segments = 0;
            forEachChord(q, 0, [&](const Chord& c) {
                uint64_t inside = c.last >= c.first ? uint64_t(c.last - c.first + 1) : 0;
                interior += inside;
                segments += inside + 1;
            });
            forEachChord(q, 1, [&](const Chord& c) { segments += c.last >= c.first ? uint64_t(c.last - c.first + 2) : 1; });
            interiorStart[f + 1] = interior;
            segmentStart[f + 1] = segments;
        }
    });
    for (size_t rec = 0; rec < records; ++rec) {
        edgeNodeStart[rec + 1] += edgeNodeStart[rec];
        alongStart[rec + 1] += alongStart[rec];
        outsideStart[rec + 1] += outsideStart[rec];
    }
    for (size_t f = 0; f < nt; ++f) {
        interiorStart[f + 1] += interiorStart[f];
        segmentStart[f + 1] += segmentStart[f];
    }
    uint64_t openFans = 0;
    for (size_t fan = 0; fan < fans; ++fan) {
        openFans += vertexNode[fan] != kNone && !charts.fanClosed[fan];
    }
    const uint64_t edgeNodes = edgeNodeStart[records];
    const uint64_t interiorNodes = interiorStart[nt];
    const uint64_t outsideCount = outsideStart[records] + openFans;
    const uint64_t pairs = segmentStart[nt] + alongStart[records] + outsideCount;
    const uint64_t totalNodes = uint64_t(vertexNodes) + edgeNodes + interiorNodes + outsideCount;
    if (2 * pairs > kMaxHalfEdges || totalNodes >= kNone) {
        report.error = "Quad extraction: the parametrisation is too dense for the mesh size";
        return false;
    }
    const uint32_t edgeNodeBase = vertexNodes;
    const uint32_t interiorBase = uint32_t(edgeNodeBase + edgeNodes);
    const uint32_t outsideBase = uint32_t(interiorBase + interiorNodes);
    const uint64_t alongBase = segmentStart[nt];
    const uint64_t outsidePairBase = alongBase + alongStart[records];

    graph.nodeGrid.assign(totalNodes, 0);
    graph.nodeOutside.assign(totalNodes, 0);
    graph.nodePosition.assign(3 * totalNodes, 0.0);
    graph.origin.assign(2 * pairs, kNone);
    graph.key.assign(2 * pairs, 0);
    std::fill(graph.nodeOutside.begin() + outsideBase, graph.nodeOutside.end(), 1);

    auto setPair = [&](uint64_t pair, uint32_t from, uint32_t fromKey, uint32_t to, uint32_t toKey) {
        graph.origin[2 * pair] = from;
        graph.key[2 * pair] = fromKey;
        graph.origin[2 * pair + 1] = to;
        graph.key[2 * pair + 1] = toKey;
    };

    // Vertex nodes.
    for (size_t fan = 0; fan < fans; ++fan) {
        uint32_t node = vertexNode[fan];
        if (node == kNone) {
            continue;
        }
        const Uv& x = charts.uv[charts.fanCorner[fan]];
        graph.nodeGrid[node] = quadex::isInteger(x.u) && quadex::isInteger(x.v);
        const double* p = charts.positions + 3 * size_t(tri[charts.fanCorner[fan]]);
        std::copy(p, p + 3, &graph.nodePosition[3 * size_t(node)]);
    }

    // Edge nodes, the segments along edges that lie on an iso-line, and the outside markers of border edges.
    std::vector<EdgeParam> edgeParam(edgeNodes);
    std::vector<uint8_t> zeroFlag(pairs, 0);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, records, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t rec = r.begin(); rec != r.end(); ++rec) {
            Uv a, b;
            recordEnds(rec, a, b);
            const uint32_t h = recordHalf[rec];
            const uint32_t ca = h, cb = 3 * (h / 3) + (h % 3 + 1) % 3;
            const double* pa = charts.positions + 3 * size_t(tri[ca]);
            const double* pb = charts.positions + 3 * size_t(tri[cb]);
            uint64_t index = edgeNodeStart[rec];
            forEachEdgeNode(a, b, [&](const EdgeParam& s, bool grid) {
                edgeParam[index] = s;
                uint32_t node = uint32_t(edgeNodeBase + index);
                graph.nodeGrid[node] = grid;
                if (grid) {
                    double t = double(s.num) / double(s.den);
                    for (int c = 0; c < 3; ++c) {
                        graph.nodePosition[3 * size_t(node) + c] = pa[c] + t * (pb[c] - pa[c]);
                    }
                }
                ++index;
            });
            const uint64_t first = edgeNodeStart[rec], count = edgeNodeStart[rec + 1] - first;
            if (alongStart[rec + 1] != alongStart[rec]) {
                const uint32_t fanA = charts.fanOf[ca], fanB = charts.fanOf[cb];
                uint32_t slotA = 2 * charts.fanPos[ca];
                uint32_t slotB = 2 * charts.fanPos[cb] + 2;
                if (charts.fanClosed[fanB]) {
                    slotB %= 2 * charts.fanSize[fanB];
                }
                uint64_t pair = alongBase + alongStart[rec];
                uint32_t prev = vertexNode[fanA], prevKey = makeKey(slotA, 0);
                for (uint64_t i = 0; i <= count; ++i) {
                    bool last = i == count;
                    uint32_t node = last ? vertexNode[fanB] : uint32_t(edgeNodeBase + first + i);
                    uint32_t nodeKey = last ? makeKey(slotB, 0) : makeKey(kSlotTowardA, 0);
                    setPair(pair++, prev, prevKey, node, nodeKey);
                    prev = node;
                    prevKey = makeKey(kSlotTowardB, 0);
                }
                // A segment with no length in (u, v) between two grid points is one grid point smeared
                // over a collapsed part of the surface: its ends are merged later.
                if (count == 0 && a == b && quadex::isInteger(a.u) && quadex::isInteger(a.v)) {
                    zeroFlag[alongBase + alongStart[rec]] = 1;
                }
            }
            if (outsideStart[rec + 1] != outsideStart[rec]) {
                uint64_t pair = outsidePairBase + outsideStart[rec];
                uint32_t outside = uint32_t(outsideBase + outsideStart[rec]);
                for (uint64_t i = 0; i < count; ++i) {
                    setPair(pair + i, uint32_t(edgeNodeBase + first + i), makeKey(kSlotRight, 0),
                            uint32_t(outside + i), makeKey(0, 0));
                }
            }
        }
    });

    // Outside markers of vertex nodes on a border: after the last edge of their fan.
    {
        uint64_t pair = outsidePairBase + outsideStart[records];
        uint32_t outside = uint32_t(outsideBase + outsideStart[records]);
        for (size_t fan = 0; fan < fans; ++fan) {
            if (vertexNode[fan] != kNone && !charts.fanClosed[fan]) {
                setPair(pair++, vertexNode[fan], makeKey(2 * charts.fanSize[fan] + 1, 0), outside++, makeKey(0, 0));
            }
        }
    }

    // Grid points inside triangles and the iso-line segments across triangles.
    std::atomic<bool> inconsistent{false};
    tbb::parallel_for(tbb::blocked_range<size_t>(0, nt, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        struct Row {
            i64 first = 0;
            i64 count = 0;
            uint32_t base = 0;
        };
        std::vector<Row> rows;
        for (size_t f = r.begin(); f != r.end(); ++f) {
            const Uv* q = &charts.uv[3 * f];
            const int orientation = charts.orientation[f] < 0 ? -1 : 1;
            uint64_t pair = segmentStart[f];
            uint32_t nextInterior = uint32_t(interiorBase + interiorStart[f]);
            const i64 rowFrom = -floorDiv(-std::min({q[0].u, q[1].u, q[2].u}), kOne);
            rows.clear();

            // The node and the key of a chord's end on the triangle's border.
            auto endNode = [&](const ChordEnd& end, double du, double dv, uint32_t& node, uint32_t& key) {
                const int k = end.index;
                const Uv& from = q[k];
                const Uv& to = q[(k + 1) % 3];
                double refU = toDouble(to.u - from.u), refV = toDouble(to.v - from.v);
                uint32_t sub = angleSub(refU, refV, du, dv, orientation);
                const size_t c = 3 * f + k;
                if (end.atCorner) {
                    node = vertexNode[charts.fanOf[c]];
                    key = makeKey(2 * charts.fanPos[c] + 1, sub);
                    return node != kNone;
                }
                const uint32_t rec = recordOf[c];
                const bool canonical = recordHalf[rec] == c;
                EdgeParam s = canonical ? end.s : EdgeParam{end.s.den - end.s.num, end.s.den};
                const EdgeParam* lo = edgeParam.data() + edgeNodeStart[rec];
                const EdgeParam* hi = edgeParam.data() + edgeNodeStart[rec + 1];
                const EdgeParam* it =
                    std::lower_bound(lo, hi, s, [](const EdgeParam& x, const EdgeParam& y) { return compare(x, y) < 0; });
                if (it == hi || compare(*it, s) != 0) {
                    return false;
                }
                node = uint32_t(edgeNodeBase + (it - edgeParam.data()));
                key = makeKey(canonical ? kSlotLeft : kSlotRight, sub);
                return true;
            };

            for (int family = 0; family < 2 && !inconsistent.load(std::memory_order_relaxed); ++family) {
                // Direction of increasing other coordinate along this family's lines, in (u, v).
                const double du = family == 0 ? 0.0 : 1.0, dv = family == 0 ? 1.0 : 0.0;
                const uint32_t keyUp = makeKey(0, angleSub(1.0, 0.0, du, dv, orientation));
                const uint32_t keyDown = makeKey(0, angleSub(1.0, 0.0, -du, -dv, orientation));
                forEachChord(q, family, [&](const Chord& chord) {
                    uint32_t startNode, startKey, endNodeId, endKey;
                    if (!endNode(chord.ends[0], du, dv, startNode, startKey) ||
                        !endNode(chord.ends[1], -du, -dv, endNodeId, endKey)) {
                        inconsistent.store(true, std::memory_order_relaxed);
                        return;
                    }
                    const i64 inside = chord.last >= chord.first ? chord.last - chord.first + 1 : 0;
                    uint32_t base = 0;
                    if (family == 0) {
                        // Rows of u-lines own the grid points; v-lines find them again by (u, v).
                        base = nextInterior;
                        nextInterior += uint32_t(inside);
                        size_t row = size_t(chord.level - rowFrom);
                        if (rows.size() <= row) {
                            rows.resize(row + 1);
                        }
                        rows[row] = {chord.first, inside, base};
                        for (i64 j = 0; j < inside; ++j) {
                            uint32_t node = base + uint32_t(j);
                            graph.nodeGrid[node] = 1;
                            interpolate(charts, uint32_t(f), double(chord.level), double(chord.first + j),
                                        &graph.nodePosition[3 * size_t(node)]);
                        }
                    }
                    auto interiorNode = [&](i64 j) -> uint32_t {
                        if (family == 0) {
                            return base + uint32_t(j - chord.first);
                        }
                        // On the v-line v = level, the grid point with u = j.
                        size_t row = size_t(j - rowFrom);
                        if (j < rowFrom || row >= rows.size() || chord.level < rows[row].first ||
                            chord.level >= rows[row].first + rows[row].count) {
                            inconsistent.store(true, std::memory_order_relaxed);
                            return kNone;
                        }
                        return rows[row].base + uint32_t(chord.level - rows[row].first);
                    };
                    uint32_t prev = startNode, prevKey = startKey;
                    // By count, not by j: a chord with both ends on one grid point has first > last + 1.
                    for (i64 step = 0; step <= inside; ++step) {
                        bool last = step == inside;
                        uint32_t node = last ? endNodeId : interiorNode(chord.first + step);
                        if (node == kNone) {
                            return;
                        }
                        setPair(pair, prev, prevKey, node, last ? endKey : keyDown);
                        if (inside == 0 && compare(chord.ends[0].value, chord.ends[1].value) == 0 &&
                            isInteger(chord.ends[0].value)) {
                            zeroFlag[pair] = 1;
                        }
                        ++pair;
                        prev = node;
                        prevKey = keyUp;
                    }
                });
            }
        }
    });
    if (inconsistent.load()) {
        report.error = "Quad extraction: internal inconsistency between the sides of an edge";
        return false;
    }
    graph.zeroPairs.clear();
    for (uint64_t p = 0; p < pairs; ++p) {
        if (zeroFlag[p]) {
            graph.zeroPairs.push_back(uint32_t(p));
        }
    }
    return true;
}

} // namespace quadex
} // namespace zp
