// Internals of the quad extractor shared by its stages: exact fixed-point (u, v), grid transitions,
// the chart data of the triangle mesh and the iso-line graph. Not for use outside src/common/quadex.
#pragma once

#include "ZpQuadExtractor.h"

#include <cstdint>
#include <vector>

namespace zp {
namespace quadex {

using i64 = int64_t;
using i128 = __int128;

// (u, v) are held as integers in units of 2^-30 grid cells: grid transitions and the predicates on
// them are then exact, and both sides of a seam agree bit for bit on where an iso-line crosses it.
constexpr int kFracBits = 30;
constexpr i64 kOne = i64(1) << kFracBits;
// Largest |u|, |v| accepted, in grid cells; keeps every product of differences inside 128 bits.
constexpr double kMaxParam = double(1 << 24);
// Largest number of graph half-edges built; guards memory against absurdly dense parametrisations.
constexpr uint64_t kMaxHalfEdges = uint64_t(1) << 27;
constexpr uint32_t kNone = 0xffffffffu;

struct Uv {
    i64 u = 0;
    i64 v = 0;
};

inline bool operator==(const Uv& a, const Uv& b) { return a.u == b.u && a.v == b.v; }

inline i64 floorDiv(i64 a, i64 b) // b > 0
{
    i64 q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

inline i128 floorDiv128(i128 a, i128 b) // b > 0
{
    i128 q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

inline bool isInteger(i64 x) { return (x & (kOne - 1)) == 0; }

// Rotation by r quarter turns counter-clockwise.
inline Uv rotate(const Uv& x, int r)
{
    switch (r & 3) {
    case 1: return {-x.v, x.u};
    case 2: return {-x.u, -x.v};
    case 3: return {x.v, -x.u};
    default: return x;
    }
}

// x -> R^r x + t, with t in whole grid cells.
struct Transition {
    int r = 0;
    i64 tu = 0;
    i64 tv = 0;
};

inline Uv apply(const Transition& t, const Uv& x)
{
    Uv y = rotate(x, t.r);
    y.u += t.tu * kOne;
    y.v += t.tv * kOne;
    return y;
}

// second after first.
inline Transition compose(const Transition& second, const Transition& first)
{
    Uv t = rotate({first.tu, first.tv}, second.r);
    return {(first.r + second.r) & 3, t.u + second.tu, t.v + second.tv};
}

inline Transition inverse(const Transition& t)
{
    Uv m = rotate({-t.tu, -t.tv}, -t.r);
    return {(4 - t.r) & 3, m.u, m.v};
}

// Sign of the doubled signed area of (a, b, c), exact.
inline int orient(const Uv& a, const Uv& b, const Uv& c)
{
    i128 d = i128(b.u - a.u) * i128(c.v - a.v) - i128(b.v - a.v) * i128(c.u - a.u);
    return d > 0 ? 1 : (d < 0 ? -1 : 0);
}

// A position along a mesh edge as an exact fraction num / den of the way from its first vertex, den > 0.
struct EdgeParam {
    i64 num = 0;
    i64 den = 1;
};

inline int compare(const EdgeParam& a, const EdgeParam& b)
{
    i128 l = i128(a.num) * b.den;
    i128 r = i128(b.num) * a.den;
    return l < r ? -1 : (l > r ? 1 : 0);
}

// The mesh with its connectivity, its seam transitions resolved and its (u, v) made exactly seamless.
struct Charts {
    uint32_t vertexCount = 0;
    uint32_t triangleCount = 0;
    const double* positions = nullptr;
    const uint32_t* triangles = nullptr;

    std::vector<uint32_t> opposite;    // per half-edge (3 f + k, from corner k to k + 1): kNone on a border or cut
    std::vector<Uv> uv;                // per corner, exactly seamless
    std::vector<int8_t> orientation;   // per triangle: sign of its (u, v) area
    std::vector<uint32_t> fanOf;       // per corner: the fan (one side of a vertex) it belongs to
    std::vector<uint32_t> fanPos;      // per corner: its place in the fan, counter-clockwise
    std::vector<uint32_t> fanSize;     // per fan: number of triangles
    std::vector<uint8_t> fanClosed;    // per fan: 1 when it goes all around the vertex
    std::vector<uint32_t> fanCorner;   // per fan: its first corner
};

bool buildCharts(const ZpQuadexTriMesh& in, bool unfold, Charts& charts, ZpQuadexReport& report);

// The graph of the integer iso-lines on the surface. Nodes are grid points and the points where a
// single iso-line meets a mesh edge or vertex; segments of iso-lines between them are the edges, as
// pairs of half-edges (2 p, 2 p + 1). Every node lists its half-edges counter-clockwise on the surface,
// so that the regions between the iso-lines can be walked. Nodes on a border get an extra half-edge to
// a private outside node, which marks the regions that reach the border.
struct IsoGraph {
    std::vector<uint8_t> nodeGrid;       // 1 when both u and v are integer there
    std::vector<uint8_t> nodeOutside;    // 1 for the outside nodes
    std::vector<double> nodePosition;    // x, y, z per node (grid nodes only)
    std::vector<uint32_t> origin;        // per half-edge
    std::vector<uint32_t> key;           // per half-edge: its angular place around its origin
    std::vector<uint32_t> zeroPairs;     // pairs joining two grid nodes with the same (u, v)
};

bool buildIsoGraph(const Charts& charts, IsoGraph& graph, ZpQuadexReport& report);

// Flags (0) the quads, four vertex indices each, that share an edge with more than one other quad or
// run along an edge the same way as another quad; the rest keep 1.
std::vector<uint8_t> manifoldQuads(const std::vector<uint32_t>& quads);

// Walks the regions of the graph and writes every region bounded by four grid edges as a quad.
bool buildQuads(IsoGraph& graph, ZpQuadexQuadMesh& out, ZpQuadexReport& report);

} // namespace quadex
} // namespace zp
