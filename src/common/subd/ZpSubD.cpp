// The subdivision engine: building the edges and adjacency of a filled level, the Catmull-Clark rules,
// and the three numberings of the new points and child faces.
#include "subd/ZpSubD.h"

#include "kernel/ZpPages.h"
#include "kernel/ZpProgress.h"
#include "log/KernelLog.h"

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace {

constexpr size_t kGrain = 1024;
// Offsets are 32-bit: keep every list total (twice the corner count for the neighbour lists) below it.
constexpr size_t kMaxFaces = size_t(1) << 27;
// With progress hooks, the long passes run in slices of this many elements, polling for an abort between
// them: a few milliseconds of work on one core.
constexpr size_t kSlice = size_t(1) << 16;

template <typename Body>
void parallelRange(size_t count, const Body& body)
{
    tbb::parallel_for(tbb::blocked_range<size_t>(0, count, kGrain), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i != r.end(); ++i)
            body(i);
    });
}

// body(i) for i in [0, count) in parallel; with hooks slice by slice, adding each slice to `done` (of an
// estimated `total`), reporting the share on a large run and polling for an abort between the slices. False
// when the hooks asked to stop.
template <typename Body>
bool parallelSliced(size_t count, const zp::ZpProgress* hooks, size_t& done, size_t total, const Body& body)
{
    if (!hooks) {
        parallelRange(count, body);
        return true;
    }
    for (size_t first = 0; first < count; first += kSlice) {
        const size_t n = std::min(kSlice, count - first);
        parallelRange(n, [&](size_t i) { body(first + i); });
        done += n;
        if (total > 4 * kSlice)
            (*hooks)("Subdividing...", std::min(0.99f, float(double(done) / double(total))));
        if (hooks->aborted())
            return false;
    }
    return true;
}

// Large lists are filled once and read a few times: backing them with 2 MB pages saves most of the cost of
// touching fresh memory, which on some machines outweighs the subdivision itself (a virtual machine may pay a
// trip to its host for every fresh 4 kB page). The page layer offers a fresh block's whole 2 MB runs before the
// records are written; the records move only once the new block is offered, so that the copy lands on them too.
constexpr size_t kLargeList = size_t(512) << 10;

template <typename T>
void reserveLarge(std::vector<T>& list, size_t count)
{
    if (count <= list.capacity())
        return;
    if (count <= std::numeric_limits<size_t>::max() / sizeof(T) && count * sizeof(T) >= kLargeList) {
        std::vector<T> moved;
        moved.swap(list);
        try {
            list.reserve(count);
        } catch (...) {
            list.swap(moved);
            throw;
        }
        zp::pages::offerHuge(list.data(), list.capacity() * sizeof(T));
        list.insert(list.end(), std::make_move_iterator(moved.begin()), std::make_move_iterator(moved.end()));
        return;
    }
    list.reserve(count);
}

template <typename T>
void resizeLarge(std::vector<T>& list, size_t count)
{
    reserveLarge(list, count);
    list.resize(count);
}

// One thread: records are appended one by one, so each is written once (a resize would first write every
// record with its default values). Several: the list is resized and the records are made in parallel.
bool oneThread()
{
    return tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism) <= 1
        || tbb::this_task_arena::max_concurrency() <= 1;
}

// Appends `count` records, record i made by `make(i)`; the same records either way. With `serial` the records
// are made in order on the calling thread (make may then add to shared sums). Flattened: the one-thread
// loop's appends are inlined rather than called per record.
template <typename T, typename Make>
__attribute__((flatten)) void appendMade(std::vector<T>& list, size_t count, const Make& make, bool serial = false)
{
    const size_t first = list.size();
    reserveLarge(list, first + count);
    if (serial || oneThread()) {
        for (size_t i = 0; i < count; ++i)
            list.push_back(make(i));
        return;
    }
    list.resize(first + count);
    T* out = list.data() + first;
    parallelRange(count, [&](size_t i) { out[i] = make(i); });
}

bool buildsEdges(const ZpSubDFace& face)
{
    return face.count == 3 || face.count == 4;
}

ZpSubDVertex pointAt(float x, float y, float z)
{
    ZpSubDVertex p;
    p.x = x;
    p.y = y;
    p.z = z;
    return p;
}

ZpSubDUV uvAt(float u, float v)
{
    ZpSubDUV p;
    p.u = u;
    p.v = v;
    return p;
}

ZpSubDVertex faceMean(const ZpSubDFace& face, const ZpSubDVertex* vertices)
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
    for (int k = 0; k < face.count; ++k) {
        const ZpSubDVertex& p = vertices[face.vertices[k]];
        x += p.x;
        y += p.y;
        z += p.z;
    }
    const float n = float(face.count);
    ZpSubDVertex point = pointAt(x / n, y / n, z / n);
    point.wire = 0;
    return point;
}

ZpSubDUV faceMeanUV(const ZpSubDFace& face, const ZpSubDUV* uvs)
{
    float u = 0.0f, v = 0.0f;
    for (int k = 0; k < face.count; ++k) {
        const ZpSubDUV& t = uvs[face.uvs[k]];
        u += t.u;
        v += t.v;
    }
    const float n = float(face.count);
    return uvAt(u / n, v / n);
}

// Edge point: the midpoint on a border, else the midpoint averaged with the mean of the faces' points.
ZpSubDVertex edgeRule(const ZpSubDEdge& edge, const ZpSubDVertex* vertices, const ZpSubDLists& faces, int e,
                      const ZpSubDVertex* facePoints)
{
    const ZpSubDVertex& a = vertices[edge.a];
    const ZpSubDVertex& b = vertices[edge.b];
    float x = (a.x + b.x) * 0.5f, y = (a.y + b.y) * 0.5f, z = (a.z + b.z) * 0.5f;
    const int n = faces.size(e);
    if (n >= 2) {
        float fx = 0.0f, fy = 0.0f, fz = 0.0f;
        for (const int* f = faces.begin(e); f != faces.end(e); ++f) {
            fx += facePoints[*f].x;
            fy += facePoints[*f].y;
            fz += facePoints[*f].z;
        }
        const float m = float(n);
        x = (x + fx / m) * 0.5f;
        y = (y + fy / m) * 0.5f;
        z = (z + fz / m) * 0.5f;
    }
    ZpSubDVertex point = pointAt(x, y, z);
    point.wire = (a.wire != 0 && b.wire != 0) ? 1 : 0;
    point.source = e;
    return point;
}

ZpSubDUV edgeRuleUV(const ZpSubDEdge& edge, const ZpSubDUV* uvs, const ZpSubDLists& faces, int g,
                    const ZpSubDUV* facePoints)
{
    const ZpSubDUV& a = uvs[edge.a];
    const ZpSubDUV& b = uvs[edge.b];
    float u = (a.u + b.u) * 0.5f, v = (a.v + b.v) * 0.5f;
    const int n = faces.size(g);
    if (n >= 2) {
        float fu = 0.0f, fv = 0.0f;
        for (const int* f = faces.begin(g); f != faces.end(g); ++f) {
            fu += facePoints[*f].u;
            fv += facePoints[*f].v;
        }
        const float m = float(n);
        u = (u + fu / m) * 0.5f;
        v = (v + fv / m) * 0.5f;
    }
    ZpSubDUV point = uvAt(u, v);
    point.mark = g;
    return point;
}

// Mean of the midpoints of an element's edges; with `borderOnly` only of those with fewer than two faces.
template <typename Record, typename Add>
int meanMidpoint(const ZpSubDLists& elementEdges, const ZpSubDLists& edgeFaces, const std::vector<ZpSubDEdge>& edges,
                 const Record* old, int element, bool borderOnly, const Add& add)
{
    int used = 0;
    for (const int* e = elementEdges.begin(element); e != elementEdges.end(element); ++e) {
        if (borderOnly && edgeFaces.size(*e) >= 2)
            continue;
        add(old[edges[size_t(*e)].a], old[edges[size_t(*e)].b]);
        ++used;
    }
    return used;
}

ZpSubDVertex midpointMean(const ZpSubDLists& elementEdges, const ZpSubDLists& edgeFaces,
                          const std::vector<ZpSubDEdge>& edges, const ZpSubDVertex* old, int vertex, bool borderOnly)
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
    const int used = meanMidpoint(elementEdges, edgeFaces, edges, old, vertex, borderOnly,
                                  [&](const ZpSubDVertex& a, const ZpSubDVertex& b) {
                                      x += (a.x + b.x) * 0.5f;
                                      y += (a.y + b.y) * 0.5f;
                                      z += (a.z + b.z) * 0.5f;
                                  });
    if (used == 0)
        return pointAt(0.0f, 0.0f, 0.0f);
    const float n = float(used);
    return pointAt(x / n, y / n, z / n);
}

ZpSubDUV midpointMeanUV(const ZpSubDLists& elementEdges, const ZpSubDLists& edgeFaces,
                        const std::vector<ZpSubDEdge>& edges, const ZpSubDUV* old, int uv, bool borderOnly)
{
    float u = 0.0f, v = 0.0f;
    const int used = meanMidpoint(elementEdges, edgeFaces, edges, old, uv, borderOnly,
                                  [&](const ZpSubDUV& a, const ZpSubDUV& b) {
                                      u += (a.u + b.u) * 0.5f;
                                      v += (a.v + b.v) * 0.5f;
                                  });
    if (used == 0)
        return uvAt(0.0f, 0.0f);
    const float n = float(used);
    return uvAt(u / n, v / n);
}

// Q: the mean of the points of the vertex's faces, or the vertex itself with fewer than two.
ZpSubDVertex faceAverage(const ZpSubDLists& vertexFaces, const ZpSubDVertex* facePoints, int vertex,
                         const ZpSubDVertex& self)
{
    const int n = vertexFaces.size(vertex);
    if (n < 2)
        return pointAt(self.x, self.y, self.z);
    float x = 0.0f, y = 0.0f, z = 0.0f;
    for (const int* f = vertexFaces.begin(vertex); f != vertexFaces.end(vertex); ++f) {
        x += facePoints[*f].x;
        y += facePoints[*f].y;
        z += facePoints[*f].z;
    }
    const float m = float(n);
    return pointAt(x / m, y / m, z / m);
}

ZpSubDUV faceAverageUV(const ZpSubDLists& uvFaces, const ZpSubDUV* facePoints, int uv)
{
    const int n = uvFaces.size(uv);
    if (n == 0)
        return uvAt(0.0f, 0.0f);
    float u = 0.0f, v = 0.0f;
    for (const int* f = uvFaces.begin(uv); f != uvFaces.end(uv); ++f) {
        u += facePoints[*f].u;
        v += facePoints[*f].v;
    }
    const float m = float(n);
    return uvAt(u / m, v / m);
}

bool touchesBorder(const ZpSubDLists& elementEdges, const ZpSubDLists& edgeFaces, int element)
{
    for (const int* e = elementEdges.begin(element); e != elementEdges.end(element); ++e)
        if (edgeFaces.size(*e) < 2)
            return true;
    return false;
}

// The sums of an element's edge midpoints in its edge order, over all its edges and over its border edges
// (fewer than two faces), and of its faces' points in face order: each sum adds the same terms in the same
// order whether one walk of the element's lists takes it or passes over all edges and faces add to it.
template <int N>
struct MidpointSums
{
    float all[N] = {};
    float border[N] = {};
    float face[N] = {};
    int count = 0;
    int borderCount = 0;
    int faceCount = 0;
};

inline void coordinatesOf(const ZpSubDVertex& p, float* c)
{
    c[0] = p.x;
    c[1] = p.y;
    c[2] = p.z;
}

inline void coordinatesOf(const ZpSubDUV& p, float* c)
{
    c[0] = p.u;
    c[1] = p.v;
}

// What a one-thread level adds up per old element while it makes the points, in two thirds of the room of
// MidpointSums: the face sums, and one sum of edge midpoints with its count, over all edges until the first
// border edge comes and over the border edges from then on (a negative count says so). The rules read no
// other: an element with a border edge reads its border sums only.
template <int N>
struct RunningSums
{
    float face[N] = {};
    int faceCount = 0;
    float mid[N] = {};
    int count = 0; // minus the border edges, once one came
};

template <int N>
MidpointSums<N> expanded(const RunningSums<N>& s)
{
    MidpointSums<N> sums;
    for (int c = 0; c < N; ++c)
        sums.face[c] = s.face[c];
    sums.faceCount = s.faceCount;
    if (s.count < 0) {
        for (int c = 0; c < N; ++c)
            sums.border[c] = s.mid[c];
        sums.borderCount = -s.count;
        sums.count = -s.count;
    } else {
        for (int c = 0; c < N; ++c)
            sums.all[c] = s.mid[c];
        sums.count = s.count;
    }
    return sums;
}

// An edge's midpoint (the edge point's first term) added to the sums of its ends, once for an edge from an
// element to itself: what each end's walk of its edges adds for it.
template <int N, typename Record>
inline void addMidpoint(RunningSums<N>* sums, const ZpSubDEdge& edge, const Record* old, bool onBorder)
{
    float a[N], b[N], mid[N];
    coordinatesOf(old[edge.a], a);
    coordinatesOf(old[edge.b], b);
    for (int c = 0; c < N; ++c)
        mid[c] = (a[c] + b[c]) * 0.5f;
    const auto add = [&](RunningSums<N>& s) {
        if (onBorder && s.count >= 0) {
            // The border sum starts here, from zero as the walk's own border sum does.
            for (int c = 0; c < N; ++c)
                s.mid[c] = 0.0f + mid[c];
            s.count = -1;
        } else if (onBorder) {
            for (int c = 0; c < N; ++c)
                s.mid[c] += mid[c];
            --s.count;
        } else if (s.count >= 0) {
            for (int c = 0; c < N; ++c)
                s.mid[c] += mid[c];
            ++s.count;
        }
    };
    add(sums[edge.a]);
    if (edge.b != edge.a)
        add(sums[edge.b]);
}

template <int N, typename Record>
MidpointSums<N> midpointSums(const ZpSubDLists& elementEdges, const ZpSubDLists& edgeFaces, const ZpSubDEdge* edges,
                             const Record* old, int element)
{
    float all[N] = {};
    float border[N] = {};
    int count = 0;
    int borderCount = 0;
    const int* offsets = edgeFaces.offsets.data();
    for (const int* e = elementEdges.begin(element); e != elementEdges.end(element); ++e) {
        const ZpSubDEdge& edge = edges[*e];
        float a[N], b[N];
        coordinatesOf(old[edge.a], a);
        coordinatesOf(old[edge.b], b);
        const bool onBorder = offsets[*e + 1] - offsets[*e] < 2;
#pragma GCC unroll 3
        for (int c = 0; c < N; ++c) {
            const float mid = (a[c] + b[c]) * 0.5f;
            all[c] += mid;
            if (onBorder)
                border[c] += mid;
        }
        ++count;
        borderCount += onBorder ? 1 : 0;
    }
    MidpointSums<N> sums;
    for (int c = 0; c < N; ++c) {
        sums.all[c] = all[c];
        sums.border[c] = border[c];
    }
    sums.count = count;
    sums.borderCount = borderCount;
    return sums;
}

// The vertex rule on an old vertex's sums, into `out` (its x, y and z only): a kept border vertex and one no
// face uses stay. The face sums are read for an inner vertex only.
// Lanes of one vertex's coordinates: the rules divide all of them by one count in one instruction, each lane
// rounded as the same division of that coordinate alone would be.
typedef float Floats4 __attribute__((vector_size(16)));
typedef double Doubles4 __attribute__((vector_size(32)));

void moveVertex(const MidpointSums<3>& sums, const ZpSubDVertex& V, bool keepMeshBorder, ZpSubDVertex& out)
{
    const Floats4 self = {V.x, V.y, V.z, 0.0f};
    Floats4 moved;
    if (sums.borderCount > 0) {
        if (keepMeshBorder)
            return;
        const float n = float(sums.borderCount);
        const Floats4 border = {sums.border[0], sums.border[1], sums.border[2], 0.0f};
        moved = (self + border / n) * 0.5f;
    } else {
        const int n = sums.count;
        // A vertex no face uses has no neighbourhood to average: it stays where it is.
        if (n == 0)
            return;
        const float m = float(n);
        const Floats4 all = {sums.all[0], sums.all[1], sums.all[2], 0.0f};
        const Floats4 R = all / m;
        // Q: the mean of the points of the vertex's faces, or the vertex itself with fewer than two.
        Floats4 Q = self;
        if (sums.faceCount >= 2) {
            const Floats4 face = {sums.face[0], sums.face[1], sums.face[2], 0.0f};
            Q = face / float(sums.faceCount);
        }
        const Floats4 scaled = float(n - 3) * self;
        const Doubles4 sum = __builtin_convertvector(scaled, Doubles4)
                             + (2.0 * __builtin_convertvector(R, Doubles4) + __builtin_convertvector(Q, Doubles4));
        moved = __builtin_convertvector(sum / double(n), Floats4);
    }
    out.x = moved[0];
    out.y = moved[1];
    out.z = moved[2];
}

// The smoothed UV rule on an old UV's sums: a kept border UV and one no face uses stay.
void moveUV(const MidpointSums<2>& sums, const ZpSubDUV& T, bool keepUVBorder, float& u, float& v)
{
    u = T.u;
    v = T.v;
    if (sums.borderCount > 0) {
        if (!keepUVBorder) {
            const float n = float(sums.borderCount);
            const Floats4 border = {sums.border[0], sums.border[1], 0.0f, 0.0f};
            const Floats4 self = {T.u, T.v, 0.0f, 0.0f};
            const Floats4 moved = (self + border / n) * 0.5f;
            u = moved[0];
            v = moved[1];
        }
    } else if (const int m = sums.count) {
        const float dm = float(m);
        // R in the first two lanes, Q in the last two (0 without faces, as the face sums then are).
        const float f = sums.faceCount > 0 ? float(sums.faceCount) : 1.0f;
        const Floats4 sum = {sums.all[0], sums.all[1], sums.faceCount > 0 ? sums.face[0] : 0.0f,
                             sums.faceCount > 0 ? sums.face[1] : 0.0f};
        const Floats4 count = {dm, dm, f, f};
        const Floats4 RQ = sum / count;
        const Floats4 R = {RQ[0], RQ[1], 0.0f, 0.0f};
        const Floats4 Q = {RQ[2], RQ[3], 0.0f, 0.0f};
        const Floats4 self = {T.u, T.v, 0.0f, 0.0f};
        const Floats4 moved = (float(m - 3) * self + Q + 2.0f * R) / dm;
        u = moved[0];
        v = moved[1];
    }
}

// The sums of element i taken from its lists (a walk of its edges, and of its faces where the rule reads them).
template <int N, typename Record, typename Point>
MidpointSums<N> gatheredSums(const ZpSubDLists& elementEdges, const ZpSubDLists& edgeFaces, const ZpSubDEdge* edges,
                             const ZpSubDLists& elementFaces, const Record* old, const Point* facePoints, int i)
{
    MidpointSums<N> sums = midpointSums<N>(elementEdges, edgeFaces, edges, old, i);
    if (sums.borderCount > 0 || sums.count == 0)
        return sums;
    float face[N] = {};
    for (const int* f = elementFaces.begin(i); f != elementFaces.end(i); ++f) {
        float p[N];
        coordinatesOf(facePoints[*f], p);
        for (int c = 0; c < N; ++c)
            face[c] += p[c];
    }
    for (int c = 0; c < N; ++c)
        sums.face[c] = face[c];
    sums.faceCount = elementFaces.size(i);
    return sums;
}

// Moves old vertex v into `out` from its lists.
void vertexRule(const ZpSubDLists& elementEdges, const ZpSubDLists& edgeFaces, const std::vector<ZpSubDEdge>& edges,
                const ZpSubDLists& elementFaces, const ZpSubDVertex* old, const ZpSubDVertex* facePoints, int v,
                bool keepMeshBorder, ZpSubDVertex& out)
{
    moveVertex(gatheredSums<3>(elementEdges, edgeFaces, edges.data(), elementFaces, old, facePoints, v), old[v],
               keepMeshBorder, out);
}

// Corner codes of the child tables: 0-3 the parent's corner k, 4-7 the edge point of side k, 8 the face point.
constexpr int kF = 8;
const int kDefaultTriangle[3][4] = {{0, 4, kF, 6}, {1, 5, kF, 4}, {2, 6, kF, 5}};
const int kDefaultQuad[4][4] = {{0, 4, kF, 7}, {1, 5, kF, 4}, {2, 6, kF, 5}, {3, 7, kF, 6}};
const int kMudboxQuad[4][4] = {{0, 4, kF, 7}, {4, 1, 5, kF}, {7, kF, 6, 3}, {kF, 5, 2, 6}};
const int kZBrushTriangle[3][4] = {{0, 4, kF, 6}, {4, 1, 5, kF}, {6, kF, 5, 2}};
const int kZBrushQuad[4][4] = {{0, 4, kF, 7}, {4, 1, 5, kF}, {kF, 5, 2, 6}, {7, kF, 6, 3}};
const int kZBrushNoUVTriangle[3][4] = {{6, 2, 5, kF}, {4, kF, 5, 1}, {0, 6, kF, 4}};
const int kZBrushNoUVQuad[4][4] = {{0, 7, kF, 4}, {7, 3, 6, kF}, {kF, 6, 2, 5}, {4, kF, 5, 1}};

enum NumberingCode { kDefaultNumbering, kMudboxNumbering, kZBrushNumbering, kZBrushNoUVNumbering };

const int (*childTable(int numbering, bool triangle, bool grid))[4]
{
    switch (numbering) {
    case kMudboxNumbering:
        return triangle ? kDefaultTriangle : (grid ? kMudboxQuad : kDefaultQuad);
    case kZBrushNumbering:
        return triangle ? kZBrushTriangle : kZBrushQuad;
    case kZBrushNoUVNumbering:
        return triangle ? kZBrushNoUVTriangle : kZBrushNoUVQuad;
    default:
        return triangle ? kDefaultTriangle : kDefaultQuad;
    }
}

// Where a child side's edge is kept while a level's edges are named from the old level's: a child side is
// half of an old edge (an old corner to the edge's point) or joins a face's point to the point of one of its
// sides. The first child side that is such a piece makes its edge, the later ones find it in the half entries
// (two per old edge, one per end) or in the old face's own inner entries. Sides of no such piece: none.
struct ChildSideSlot
{
    enum Kind : unsigned char { kNone, kHalf, kInner };
    Kind kind = kNone;
    unsigned char side = 0;   // the old face's side
    unsigned char corner = 0; // of a half: the old corner it ends at
};

ChildSideSlot childSideSlot(const int (*table)[4], int child, int k)
{
    const int x = table[child][k];
    const int y = table[child][(k + 1) & 3];
    ChildSideSlot slot;
    if (x < 4 && y >= 4 && y < 8) {
        slot.kind = ChildSideSlot::kHalf;
        slot.side = static_cast<unsigned char>(y - 4);
        slot.corner = static_cast<unsigned char>(x);
    } else if (y < 4 && x >= 4 && x < 8) {
        slot.kind = ChildSideSlot::kHalf;
        slot.side = static_cast<unsigned char>(x - 4);
        slot.corner = static_cast<unsigned char>(y);
    } else if (x == kF && y >= 4 && y < 8) {
        slot.kind = ChildSideSlot::kInner;
        slot.side = static_cast<unsigned char>(y - 4);
    } else if (y == kF && x >= 4 && x < 8) {
        slot.kind = ChildSideSlot::kInner;
        slot.side = static_cast<unsigned char>(x - 4);
    }
    return slot;
}

// Faces per edge, in face order, from the edges' face counts (offsets[e + 1] holds edge e's) and the side
// list (four entries per face, -1 past its sides). False when `stop` asks to.
template <typename Stop>
bool listEdgeFaces(ZpSubDLists& edgeFaces, const int* sides, size_t faceCount, size_t edgeCount, const Stop& stop)
{
    std::vector<int>& edgeOffsets = edgeFaces.offsets;
    for (size_t e = 0; e < edgeCount; ++e)
        edgeOffsets[e + 1] += edgeOffsets[e];
    resizeLarge(edgeFaces.entries, size_t(edgeOffsets[edgeCount]));
    int* edgeEntries = edgeFaces.entries.data();
    for (size_t f = 0; f < faceCount; ++f) {
        if (stop(f))
            return false;
        for (int k = 0; k < 4 && sides[4 * f + size_t(k)] >= 0; ++k)
            edgeEntries[edgeOffsets[size_t(sides[4 * f + size_t(k)])]++] = int(f);
    }
    for (size_t e = edgeCount; e > 0; --e)
        edgeOffsets[e] = edgeOffsets[e - 1];
    edgeOffsets[0] = 0;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Progress and abort

bool ZpSubD::stopAfter(size_t work)
{
    if (m_aborted)
        return true;
    if (!m_progress)
        return false;
    m_workDone += work;
    // A small level is over before the bar could show it: it only polls.
    if (m_workTotal > 4 * kSlice)
        (*m_progress)("Subdividing...", std::min(0.99f, float(double(m_workDone) / double(m_workTotal))));
    m_aborted = m_progress->aborted();
    return m_aborted;
}

template <typename T, typename Make>
bool ZpSubD::appendSliced(std::vector<T>& list, size_t count, const Make& make, bool serial)
{
    if (m_aborted)
        return false;
    if (!m_progress) {
        appendMade(list, count, make, serial);
        return true;
    }
    reserveLarge(list, list.size() + count);
    for (size_t first = 0; first < count; first += kSlice) {
        const size_t n = std::min(kSlice, count - first);
        appendMade(
            list, n, [&](size_t i) { return make(first + i); }, serial);
        if (stopAfter(n))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Filling

void ZpSubDLevelLink::clear()
{
    *this = ZpSubDLevelLink();
}

void ZpSubD::Layer::clear()
{
    edges.clear();
    edges.shrink_to_fit();
    sides.clear();
    sides.shrink_to_fit();
    faceEdges.clear();
    faceEdges.shrink_to_fit();
    neighbours.clear();
    neighbourEdges.clear();
    elementEdges.clear();
    elementFaces.clear();
    edgeFaces.clear();
    built = false;
    neighboursBuilt = false;
    listsBuilt = false;
    facesListed = false;
    elementCount = 0;
}

void ZpSubD::reserve(size_t vertexCount, size_t uvCount, size_t faceCount)
{
    // A level appends a face point per face and at most four edge points per face to both lists, and a
    // chained level keeps room for the next level's points after them, at most sixteen per face (see
    // computePoints): room for them now saves moving the old ones, and room never written costs no memory.
    reserveLarge(vertices, vertexCount + 21 * faceCount);
    reserveLarge(uvs, uvCount + 21 * faceCount);
    reserveLarge(faces, faceCount);
}

void ZpSubD::addVertex(float x, float y, float z, int wire)
{
    ZpSubDVertex vertex = pointAt(x, y, z);
    vertex.wire = wire;
    vertex.generated = 0;
    vertices.push_back(vertex);
}

void ZpSubD::addUV(float u, float v)
{
    uvs.push_back(uvAt(u, v));
}

bool ZpSubD::addFace(int count, const unsigned int* vertexIndices, const unsigned int* uvIndices, int attribute)
{
    if (count < 1 || count > 4 || !vertexIndices || !uvIndices) {
        zp::kernelLog("Subdivision: a face of " + std::to_string(count) + " corners was refused");
        return false;
    }
    if (faces.size() >= kMaxFaces) {
        zp::kernelLog("Subdivision: too many faces for one level");
        return false;
    }
    ZpSubDFace face;
    face.count = count;
    for (int k = 0; k < count; ++k) {
        if (vertexIndices[k] >= vertices.size() || uvIndices[k] >= uvs.size()) {
            zp::kernelLog("Subdivision: a face names a vertex or texture coordinate that does not exist");
            return false;
        }
        face.vertices[k] = int(vertexIndices[k]);
        face.uvs[k] = int(uvIndices[k]);
    }
    face.attribute = attribute;
    faces.push_back(face);
    if (count == 3)
        hasTriangles = 1;
    // The adjacency follows the faces: it is rebuilt on its next use.
    m_geometry.built = false;
    m_uv.built = false;
    m_cleaned = false;
    return true;
}

ZpSubD::Layer& ZpSubD::geometry()
{
    if (!m_geometry.built && !m_cleaned && !deriveLayer(m_geometry, false, vertices.size()) && !m_aborted)
        buildLayer(m_geometry, false, vertices.size());
    return m_geometry;
}

ZpSubD::Layer& ZpSubD::uvLayer()
{
    if (!m_uv.built && !m_cleaned && !deriveLayer(m_uv, true, uvs.size()) && !m_aborted)
        buildLayer(m_uv, true, uvs.size());
    return m_uv;
}

// The layer from the link fillLevel kept, when the faces are the link's children; false (nothing kept) when
// there is no link or the faces are not what it describes.
bool ZpSubD::deriveLayer(Layer& layer, bool uvSide, size_t)
{
    if (!derivable(uvSide))
        return false;
    Layer* layers[2] = {uvSide ? nullptr : &layer, uvSide ? &layer : nullptr};
    deriveChildEdges(layers);
    return layer.built;
}

bool ZpSubD::derivable(bool uvSide) const
{
    return !m_aborted && m_link.numbering >= 0 && faces.size() == m_link.childCount
           && !(uvSide && m_link.uvSides.empty());
}

// Both layers in one walk of the faces: named from the link where it can name both (a layer it cannot name
// then waits for the search alone), searched for where there is no link.
void ZpSubD::buildBothLayers()
{
    if (m_geometry.built || m_uv.built || m_cleaned || m_aborted)
        return;
    Layer* layers[2] = {&m_geometry, &m_uv};
    const bool geometryDerivable = derivable(false);
    const bool uvDerivable = derivable(true);
    if (geometryDerivable && uvDerivable)
        deriveChildEdges(layers);
    else if (!geometryDerivable && !uvDerivable)
        searchLayers(layers);
}

// What building a layer by a search gives for the link's children, face by face and side by side: each
// child side's edge is looked up where its piece of the old face keeps it (see ChildSideSlot). Old faces
// that run an edge twice or from a corner to itself would give two pieces one edge, and children that are
// not the link's put a piece between other ends: the layer is then left cleared and not built, as for faces
// past the link's children. layers[0] is the geometry layer, layers[1] the UV layer; either may be null.
void ZpSubD::deriveChildEdges(Layer* const* layers)
{
    struct Walk
    {
        Layer* layer = nullptr;
        bool uvSide = false;
        const ZpSubDEdge* oldEdges = nullptr;
        const int* oldSides = nullptr;
        std::vector<int> half; // two entries per old edge, one per end
        int inner[4] = {-1, -1, -1, -1};
    };
    const ZpSubDLevelLink& link = m_link;
    const size_t faceCount = faces.size();
    Walk walks[2];
    int walkCount = 0;
    for (int w = 0; w < 2; ++w) {
        if (!layers[w])
            continue;
        Walk& walk = walks[walkCount++];
        walk.layer = layers[w];
        walk.uvSide = w == 1;
        const std::vector<ZpSubDEdge>& oldEdgeList = walk.uvSide ? link.uvEdges : link.edges;
        walk.oldEdges = oldEdgeList.data();
        walk.oldSides = walk.uvSide ? link.uvSides.data() : link.sides.data();
        reserveLarge(walk.half, 2 * oldEdgeList.size());
        walk.half.assign(2 * oldEdgeList.size(), -1);
        walk.layer->clear();
        reserveLarge(walk.layer->edges, 4 * faceCount + 4);
        reserveLarge(walk.layer->sides, 4 * faceCount);
    }
    // A walk that gives up drops out; the others go on.
    const auto giveUp = [&](int w) {
        walks[w].layer->clear();
        if (w != --walkCount)
            walks[w] = std::move(walks[walkCount]);
    };
    ChildSideSlot slots[2][4][4]; // of a quad's and of a triangle's children
    for (int triangle = 0; triangle < 2; ++triangle) {
        const int(*table)[4] = childTable(link.numbering, triangle == 1, link.grid);
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                slots[triangle][c][k] = childSideSlot(table, c, k);
    }
    const ZpSubDFace* faceList = faces.data();
    const auto stop = [this](size_t i) { return i % kSlice == kSlice - 1 && stopAfter(kSlice); };
    size_t f = 0;
    for (size_t p = 0; p < link.faces.size() && f < faceCount && walkCount > 0; ++p) {
        const ZpSubDFace& parent = link.faces[p];
        if (!buildsEdges(parent))
            continue;
        const ChildSideSlot(*childSlots)[4] = slots[parent.count == 3 ? 1 : 0];
        for (int w = 0; w < walkCount; ++w)
            for (int& inner : walks[w].inner)
                inner = -1;
        for (int c = 0; c < parent.count && f < faceCount && walkCount > 0; ++c, ++f) {
            if (stop(f)) {
                while (walkCount > 0)
                    giveUp(walkCount - 1);
                return;
            }
            const ZpSubDFace& face = faceList[f];
            for (int w = 0; w < walkCount;) {
                Walk& walk = walks[w];
                const int* parentSides = walk.oldSides + 4 * p;
                const ZpSubDEdge* oldEdges = walk.oldEdges;
                bool going = face.count == 4;
                if (c == 0)
                    for (int s = 0; s < parent.count && going; ++s) {
                        const int e = parentSides[s];
                        going = e >= 0 && oldEdges[e].a != oldEdges[e].b;
                        for (int t = 0; t < s && going; ++t)
                            going = parentSides[t] != e;
                    }
                const int* parentCorners = walk.uvSide ? parent.uvs : parent.vertices;
                const int* corners = walk.uvSide ? face.uvs : face.vertices;
                std::vector<ZpSubDEdge>& edges = walk.layer->edges;
                int record[4];
                for (int k = 0; k < 4 && going; ++k) {
                    const int a = corners[k];
                    const int b = corners[(k + 1) & 3];
                    const ChildSideSlot& piece = childSlots[c][k];
                    int* slot = nullptr;
                    if (piece.kind == ChildSideSlot::kHalf) {
                        const int e = parentSides[piece.side];
                        const int end = parentCorners[piece.corner];
                        if (end == oldEdges[e].a)
                            slot = &walk.half[2 * size_t(e)];
                        else if (end == oldEdges[e].b)
                            slot = &walk.half[2 * size_t(e) + 1];
                    } else if (piece.kind == ChildSideSlot::kInner) {
                        slot = &walk.inner[piece.side];
                    }
                    if (!slot) {
                        going = false;
                        break;
                    }
                    // Each edge counts its faces in its own record's spare field while the walk reads the record
                    // anyway; the counts move to the edge-face offsets after the walk.
                    int e = *slot;
                    if (e < 0) {
                        e = int(edges.size());
                        *slot = e;
                        edges.push_back(ZpSubDEdge{a, b, 1});
                    } else {
                        ZpSubDEdge& edge = edges[size_t(e)];
                        going = (edge.a == a && edge.b == b) || (edge.a == b && edge.b == a);
                        ++edge.reserved;
                    }
                    record[k] = e;
                }
                if (!going) {
                    giveUp(w);
                    continue;
                }
                std::vector<int>& sideList = walk.layer->sides;
                for (int k = 0; k < 4; ++k)
                    sideList.push_back(record[k]);
                ++w;
            }
        }
    }
    if (f < faceCount)
        while (walkCount > 0)
            giveUp(walkCount - 1);
    for (int w = 0; w < walkCount; ++w) {
        Layer& layer = *walks[w].layer;
        std::vector<ZpSubDEdge>& edges = layer.edges;
        std::vector<int>& edgeOffsets = layer.edgeFaces.offsets;
        resizeLarge(edgeOffsets, edges.size() + 1);
        for (size_t e = 0; e < edges.size(); ++e) {
            edgeOffsets[e + 1] = edges[e].reserved;
            edges[e].reserved = 0;
        }
        if (!listEdgeFaces(layer.edgeFaces, layer.sides.data(), faceCount, edges.size(), stop)) {
            for (int v = 0; v < walkCount; ++v)
                walks[v].layer->clear();
            return;
        }
        layer.elementCount = walks[w].uvSide ? uvs.size() : vertices.size();
        layer.facesListed = false;
        layer.built = true;
    }
}

bool ZpSubD::fillLevel(std::vector<ZpSubDVertex>&& levelVertices, std::vector<ZpSubDUV>&& levelUVs,
                       std::vector<ZpSubDFace>&& levelFaces, ZpSubDLevelLink&& link)
{
    vertices.clear();
    uvs.clear();
    faces.clear();
    m_link.clear();
    if (levelFaces.size() > kMaxFaces) {
        zp::kernelLog("Subdivision: too many faces for one level");
        return false;
    }
    const size_t vertexCount = levelVertices.size();
    const size_t uvCount = levelUVs.size();
    bool quads = true;
    int triangles = 0;
    for (ZpSubDFace& face : levelFaces) {
        if (face.count < 1 || face.count > 4) {
            zp::kernelLog("Subdivision: a face of " + std::to_string(face.count) + " corners was refused");
            return false;
        }
        for (int k = 0; k < 4; ++k) {
            if (k >= face.count) {
                face.vertices[k] = 0;
                face.uvs[k] = 0;
            } else if (face.vertices[k] < 0 || size_t(face.vertices[k]) >= vertexCount || face.uvs[k] < 0
                       || size_t(face.uvs[k]) >= uvCount) {
                zp::kernelLog("Subdivision: a face names a vertex or texture coordinate that does not exist");
                return false;
            }
        }
        face.reserved = 0;
        quads = quads && face.count == 4;
        triangles |= face.count == 3 ? 1 : 0;
    }
    for (ZpSubDVertex& vertex : levelVertices) {
        ZpSubDVertex record = pointAt(vertex.x, vertex.y, vertex.z);
        record.wire = vertex.wire;
        record.generated = 0;
        vertex = record;
    }
    for (ZpSubDUV& uv : levelUVs)
        uv = uvAt(uv.u, uv.v);
    vertices = std::move(levelVertices);
    uvs = std::move(levelUVs);
    faces = std::move(levelFaces);
    hasTriangles = triangles;
    // Children are quads; the link names no edges of other faces.
    if (quads)
        m_link = std::move(link);
    link.clear();
    m_geometry.built = false;
    m_uv.built = false;
    m_cleaned = false;
    return true;
}

void ZpSubD::buildLayer(Layer& layer, bool uvSide, size_t)
{
    Layer* layers[2] = {uvSide ? nullptr : &layer, uvSide ? &layer : nullptr};
    searchLayers(layers);
}

// Builds in one walk of the faces what adding them one by one defines: an edge is numbered when the first
// face side meets it and keeps that side's direction; every list holds its entries in face and side order.
// A side's edge exists when an earlier side joined the same two elements: each edge is kept, with its other
// end, in the list of its lower end, where a later side joining the same two finds it. A side adds at most
// one entry to its lower end's list, so counting the sides per lower end sizes the lists before the walk.
// layers[0] is the geometry layer, layers[1] the UV layer; either may be null, and one walk serves both.
void ZpSubD::searchLayers(Layer* const* layers)
{
    struct Kept
    {
        int other;
        int edge;
    };
    struct Walk
    {
        Layer* layer = nullptr;
        bool uvSide = false;
        size_t elementCount = 0;
        std::vector<int> start; // each lower end's list
        std::vector<int> used;  // and its end so far
        std::vector<Kept> kept;
    };
    const size_t faceCount = faces.size();
    const ZpSubDFace* faceList = faces.data();
    const auto stop = [this](size_t i) { return i % kSlice == kSlice - 1 && stopAfter(kSlice); };
    Walk walks[2];
    int walkCount = 0;
    for (int w = 0; w < 2; ++w) {
        if (!layers[w])
            continue;
        Walk& walk = walks[walkCount++];
        walk.layer = layers[w];
        walk.uvSide = w == 1;
        walk.elementCount = walk.uvSide ? uvs.size() : vertices.size();
        walk.layer->clear();
        resizeLarge(walk.start, walk.elementCount + 1);
    }
    for (size_t f = 0; f < faceCount; ++f) {
        if (stop(f))
            return;
        const ZpSubDFace& face = faceList[f];
        if (!buildsEdges(face))
            continue;
        for (int w = 0; w < walkCount; ++w) {
            const int* c = walks[w].uvSide ? face.uvs : face.vertices;
            int* start = walks[w].start.data();
            for (int k = 0; k < face.count; ++k)
                ++start[size_t(std::min(c[k], c[k + 1 == face.count ? 0 : k + 1])) + 1];
        }
    }
    for (int w = 0; w < walkCount; ++w) {
        Walk& walk = walks[w];
        for (size_t i = 0; i < walk.elementCount; ++i)
            walk.start[i + 1] += walk.start[i];
        reserveLarge(walk.used, walk.elementCount);
        walk.used.assign(walk.start.begin(), walk.start.end() - 1);
        resizeLarge(walk.kept, size_t(walk.start[walk.elementCount]));
        // Room for an edge per side: on borders and UV seams there are more than half as many, and room never
        // written costs nothing, while growing the list would copy it.
        reserveLarge(walk.layer->edges, 4 * faceCount + 4);
        reserveLarge(walk.layer->sides, 4 * faceCount);
        reserveLarge(walk.layer->edgeFaces.offsets, 4 * faceCount + 5);
        walk.layer->edgeFaces.offsets.push_back(0);
    }
    // Filled face by face (each entry written once); the same walk counts each edge's faces for its lists.
    for (size_t f = 0; f < faceCount; ++f) {
        if (stop(f)) {
            for (int w = 0; w < walkCount; ++w)
                walks[w].layer->clear();
            return;
        }
        const ZpSubDFace& face = faceList[f];
        const int faceSides = buildsEdges(face) ? face.count : 0;
        for (int w = 0; w < walkCount; ++w) {
            Walk& walk = walks[w];
            std::vector<ZpSubDEdge>& edges = walk.layer->edges;
            std::vector<int>& edgeOffsets = walk.layer->edgeFaces.offsets;
            const int* c = walk.uvSide ? face.uvs : face.vertices;
            Kept* kept = walk.kept.data();
            int record[4] = {-1, -1, -1, -1};
            for (int k = 0; k < faceSides; ++k) {
                const int a = c[k];
                const int b = c[k + 1 == face.count ? 0 : k + 1];
                const size_t low = size_t(std::min(a, b));
                const int high = std::max(a, b);
                Kept* end = kept + walk.used[low];
                int e = -1;
                for (const Kept* i = kept + walk.start[low]; i != end; ++i)
                    if (i->other == high) {
                        e = i->edge;
                        break;
                    }
                if (e < 0) {
                    e = int(edges.size());
                    *end = Kept{high, e};
                    ++walk.used[low];
                    edges.push_back(ZpSubDEdge{a, b, 0});
                    edgeOffsets.push_back(0);
                }
                ++edgeOffsets[size_t(e) + 1];
                record[k] = e;
            }
            std::vector<int>& sideList = walk.layer->sides;
            for (int k = 0; k < 4; ++k)
                sideList.push_back(record[k]);
        }
    }
    for (int w = 0; w < walkCount; ++w) {
        Layer& layer = *walks[w].layer;
        walks[w].kept = std::vector<Kept>();
        if (!listEdgeFaces(layer.edgeFaces, layer.sides.data(), faceCount, layer.edges.size(), stop)) {
            for (int v = 0; v < walkCount; ++v)
                walks[v].layer->clear();
            return;
        }
        layer.elementCount = walks[w].elementCount;
        layer.facesListed = false;
        layer.built = true;
    }
}

// The per-face edge records the accessors and the ZBRUSH3 numbering read, made from the compact side list on
// first use: side k's edge in vertices[k] (-1 past the face's sides), uvs free for the numbering.
std::vector<ZpSubDFace>& ZpSubD::faceRecords(Layer& layer)
{
    if (!layer.faceEdges.empty() || layer.sides.size() != 4 * faces.size())
        return layer.faceEdges;
    resizeLarge(layer.faceEdges, faces.size());
    for (size_t f = 0; f < faces.size(); ++f) {
        ZpSubDFace& record = layer.faceEdges[f];
        record.count = faces[f].count;
        for (int k = 0; k < 4; ++k)
            record.vertices[k] = layer.sides[4 * f + size_t(k)];
    }
    return layer.faceEdges;
}

// The other end of each of an element's edges, in creation order; an edge from an element to itself puts
// the element in its own list twice, once for each end.
ZpSubD::Layer& ZpSubD::withNeighbours(Layer& layer)
{
    if (layer.neighboursBuilt)
        return layer;
    withElementLists(layer);
    const ZpSubDLists& own = layer.elementEdges;
    const size_t count = own.count();
    ZpSubDLists& nb = layer.neighbours;
    ZpSubDLists& nbEdges = layer.neighbourEdges;
    nb.offsets.assign(count + 1, 0);
    nb.entries.clear();
    nbEdges.entries.clear();
    nb.entries.reserve(own.entries.size());
    nbEdges.entries.reserve(own.entries.size());
    for (size_t i = 0; i < count; ++i) {
        for (const int* e = own.begin(int(i)); e != own.end(int(i)); ++e) {
            const ZpSubDEdge& edge = layer.edges[size_t(*e)];
            const int other = edge.a == int(i) ? edge.b : edge.a;
            const int times = edge.a == edge.b ? 2 : 1;
            for (int t = 0; t < times; ++t) {
                nb.entries.push_back(other);
                nbEdges.entries.push_back(*e);
            }
        }
        nb.offsets[i + 1] = int(nb.entries.size());
    }
    nbEdges.offsets = nb.offsets;
    layer.neighboursBuilt = true;
    return layer;
}

// Each element's faces (one entry per corner, in face order) and edges (in creation order), for a layer built
// without them: from the faces and edges it was built for.
ZpSubD::Layer& ZpSubD::withElementLists(Layer& layer)
{
    if (!layer.built || layer.listsBuilt)
        return layer;
    const bool uvSide = &layer == &m_uv;
    const size_t count = layer.elementCount;
    ZpSubDLists& elementFaces = layer.elementFaces;
    if (!layer.facesListed) {
        reserveLarge(elementFaces.offsets, count + 1);
        elementFaces.offsets.assign(count + 1, 0);
        int* faceOffsets = elementFaces.offsets.data();
        for (const ZpSubDFace& face : faces) {
            if (!buildsEdges(face))
                continue;
            const int* c = uvSide ? face.uvs : face.vertices;
            for (int k = 0; k < face.count; ++k)
                ++faceOffsets[size_t(c[k]) + 1];
        }
        for (size_t i = 0; i < count; ++i)
            faceOffsets[i + 1] += faceOffsets[i];
        resizeLarge(elementFaces.entries, size_t(faceOffsets[count]));
        int* faceEntries = elementFaces.entries.data();
        for (size_t f = 0; f < faces.size(); ++f) {
            const ZpSubDFace& face = faces[f];
            if (!buildsEdges(face))
                continue;
            const int* c = uvSide ? face.uvs : face.vertices;
            for (int k = 0; k < face.count; ++k)
                faceEntries[faceOffsets[size_t(c[k])]++] = int(f);
        }
        for (size_t i = count; i > 0; --i)
            faceOffsets[i] = faceOffsets[i - 1];
        faceOffsets[0] = 0;
        layer.facesListed = true;
    }

    ZpSubDLists& own = layer.elementEdges;
    reserveLarge(own.offsets, count + 1);
    own.offsets.assign(count + 1, 0);
    int* ownOffsets = own.offsets.data();
    for (const ZpSubDEdge& edge : layer.edges) {
        ++ownOffsets[size_t(edge.a) + 1];
        if (edge.b != edge.a)
            ++ownOffsets[size_t(edge.b) + 1];
    }
    for (size_t i = 0; i < count; ++i)
        ownOffsets[i + 1] += ownOffsets[i];
    resizeLarge(own.entries, size_t(ownOffsets[count]));
    int* ownEntries = own.entries.data();
    for (size_t e = 0; e < layer.edges.size(); ++e) {
        const ZpSubDEdge& edge = layer.edges[e];
        ownEntries[ownOffsets[size_t(edge.a)]++] = int(e);
        if (edge.b != edge.a)
            ownEntries[ownOffsets[size_t(edge.b)]++] = int(e);
    }
    for (size_t i = count; i > 0; --i)
        ownOffsets[i] = ownOffsets[i - 1];
    ownOffsets[0] = 0;
    layer.listsBuilt = true;
    return layer;
}

// ---------------------------------------------------------------------------------------------------
// Queries

namespace {

// The edge joining a and b in either direction, from a's own edge list; -1 when there is none.
int findEdge(const ZpSubDLists& elementEdges, const std::vector<ZpSubDEdge>& edges, int a, int b)
{
    for (const int* e = elementEdges.begin(a); e != elementEdges.end(a); ++e) {
        const ZpSubDEdge& edge = edges[size_t(*e)];
        if ((edge.a == a && edge.b == b) || (edge.a == b && edge.b == a))
            return *e;
    }
    return -1;
}

} // namespace

int ZpSubD::isEdge(int a, int b)
{
    const Layer& layer = withElementLists(geometry());
    return findEdge(layer.elementEdges, layer.edges, a, b);
}

int ZpSubD::isUVEdge(int a, int b)
{
    const Layer& layer = withElementLists(uvLayer());
    return findEdge(layer.elementEdges, layer.edges, a, b);
}

bool ZpSubD::vertHasEdge(int vertex, int edge)
{
    const ZpSubDLists& list = withElementLists(geometry()).elementEdges;
    for (const int* e = list.begin(vertex); e != list.end(vertex); ++e)
        if (*e == edge)
            return true;
    return false;
}

bool ZpSubD::UVHasUVEdge(int uv, int uvEdge)
{
    const ZpSubDLists& list = withElementLists(uvLayer()).elementEdges;
    for (const int* e = list.begin(uv); e != list.end(uv); ++e)
        if (*e == uvEdge)
            return true;
    return false;
}

bool ZpSubD::isBorderEdge(int edge)
{
    return geometry().edgeFaces.size(edge) < 2;
}

bool ZpSubD::isBorderUVEdge(int uvEdge)
{
    return uvLayer().edgeFaces.size(uvEdge) < 2;
}

bool ZpSubD::isBorderVert(int vertex)
{
    const Layer& layer = withElementLists(geometry());
    return touchesBorder(layer.elementEdges, layer.edgeFaces, vertex);
}

bool ZpSubD::isBorderUV(int uv)
{
    const Layer& layer = withElementLists(uvLayer());
    return touchesBorder(layer.elementEdges, layer.edgeFaces, uv);
}

bool ZpSubD::vertInFace(int vertex, int face) const
{
    if (face < 0 || size_t(face) >= faces.size())
        return false;
    const ZpSubDFace& f = faces[size_t(face)];
    for (int k = 0; k < f.count; ++k)
        if (f.vertices[k] == vertex)
            return true;
    return false;
}

bool ZpSubD::UVInFace(int uv, int face) const
{
    if (face < 0 || size_t(face) >= faces.size())
        return false;
    const ZpSubDFace& f = faces[size_t(face)];
    for (int k = 0; k < f.count; ++k)
        if (f.uvs[k] == uv)
            return true;
    return false;
}

bool ZpSubD::edgeInFace(int edge, int face)
{
    const std::vector<ZpSubDEdge>& list = geometry().edges;
    if (edge < 0 || size_t(edge) >= list.size())
        return false;
    return vertInFace(list[size_t(edge)].a, face) && vertInFace(list[size_t(edge)].b, face);
}

bool ZpSubD::UVEdgeInFace(int uvEdge, int face)
{
    const std::vector<ZpSubDEdge>& list = uvLayer().edges;
    if (uvEdge < 0 || size_t(uvEdge) >= list.size())
        return false;
    return UVInFace(list[size_t(uvEdge)].a, face) && UVInFace(list[size_t(uvEdge)].b, face);
}

// ---------------------------------------------------------------------------------------------------
// Rules on single elements. Outside a level they read the current lists; during one, the old copies.

ZpSubDVertex ZpSubD::facePoint(int face) const
{
    if (face < 0 || size_t(face) >= faces.size())
        return ZpSubDVertex();
    return faceMean(faces[size_t(face)], vertices.data());
}

ZpSubDUV ZpSubD::UVFacePoint(int face) const
{
    if (face < 0 || size_t(face) >= faces.size())
        return ZpSubDUV();
    return faceMeanUV(faces[size_t(face)], uvs.data());
}

ZpSubDVertex ZpSubD::edgePoint(int edge)
{
    const Layer& layer = geometry();
    if (edge < 0 || size_t(edge) >= layer.edges.size())
        return ZpSubDVertex();
    std::vector<ZpSubDVertex> points;
    const ZpSubDVertex* pointList = facePoints.data();
    if (facePoints.size() != faces.size()) {
        points.resize(faces.size());
        for (const int* f = layer.edgeFaces.begin(edge); f != layer.edgeFaces.end(edge); ++f)
            points[size_t(*f)] = facePoint(*f);
        pointList = points.data();
    }
    ZpSubDVertex point = edgeRule(layer.edges[size_t(edge)], vertices.data(), layer.edgeFaces, edge, pointList);
    point.source = 0;
    return point;
}

ZpSubDUV ZpSubD::UVEdgePoint(int uvEdge)
{
    const Layer& layer = uvLayer();
    if (uvEdge < 0 || size_t(uvEdge) >= layer.edges.size())
        return ZpSubDUV();
    std::vector<ZpSubDUV> points;
    const ZpSubDUV* pointList = uvFacePoints.data();
    if (uvFacePoints.size() != faces.size()) {
        points.resize(faces.size());
        for (const int* f = layer.edgeFaces.begin(uvEdge); f != layer.edgeFaces.end(uvEdge); ++f)
            points[size_t(*f)] = UVFacePoint(*f);
        pointList = points.data();
    }
    ZpSubDUV point = edgeRuleUV(layer.edges[size_t(uvEdge)], uvs.data(), layer.edgeFaces, uvEdge, pointList);
    point.mark = 0;
    return point;
}

ZpSubDVertex ZpSubD::getQ(int vertex)
{
    const Layer& layer = withElementLists(geometry());
    const std::vector<ZpSubDVertex>& level = oldVertices.empty() ? vertices : oldVertices;
    if (vertex < 0 || size_t(vertex) >= level.size())
        return ZpSubDVertex();
    std::vector<ZpSubDVertex> points;
    const ZpSubDVertex* pointList = facePoints.data();
    if (facePoints.size() != faces.size()) {
        points.resize(faces.size());
        for (const int* f = layer.elementFaces.begin(vertex); f != layer.elementFaces.end(vertex); ++f)
            points[size_t(*f)] = facePoint(*f);
        pointList = points.data();
    }
    return faceAverage(layer.elementFaces, pointList, vertex, level[size_t(vertex)]);
}

ZpSubDUV ZpSubD::getUVQ(int uv)
{
    const Layer& layer = withElementLists(uvLayer());
    std::vector<ZpSubDUV> points;
    const ZpSubDUV* pointList = uvFacePoints.data();
    if (uvFacePoints.size() != faces.size()) {
        points.resize(faces.size());
        for (const int* f = layer.elementFaces.begin(uv); f != layer.elementFaces.end(uv); ++f)
            points[size_t(*f)] = UVFacePoint(*f);
        pointList = points.data();
    }
    return faceAverageUV(layer.elementFaces, pointList, uv);
}

ZpSubDVertex ZpSubD::getR(int vertex)
{
    const Layer& layer = withElementLists(geometry());
    const std::vector<ZpSubDVertex>& level = oldVertices.empty() ? vertices : oldVertices;
    return midpointMean(layer.elementEdges, layer.edgeFaces, layer.edges, level.data(), vertex, false);
}

ZpSubDVertex ZpSubD::getBorderR(int vertex)
{
    const Layer& layer = withElementLists(geometry());
    const std::vector<ZpSubDVertex>& level = oldVertices.empty() ? vertices : oldVertices;
    return midpointMean(layer.elementEdges, layer.edgeFaces, layer.edges, level.data(), vertex, true);
}

ZpSubDUV ZpSubD::getUVR(int uv)
{
    const Layer& layer = withElementLists(uvLayer());
    const std::vector<ZpSubDUV>& level = oldUvs.empty() ? uvs : oldUvs;
    return midpointMeanUV(layer.elementEdges, layer.edgeFaces, layer.edges, level.data(), uv, false);
}

ZpSubDUV ZpSubD::getBorderUVR(int uv)
{
    const Layer& layer = withElementLists(uvLayer());
    const std::vector<ZpSubDUV>& level = oldUvs.empty() ? uvs : oldUvs;
    return midpointMeanUV(layer.elementEdges, layer.edgeFaces, layer.edges, level.data(), uv, true);
}

// ---------------------------------------------------------------------------------------------------
// One level

void ZpSubD::subdiv(int smoothUV, int keepMeshBorder, int keepUVBorder)
{
    level(true, smoothUV != 0, keepMeshBorder != 0, keepUVBorder != 0, Numbering::Default);
}

void ZpSubD::subdivNoUV(int keepMeshBorder)
{
    level(false, false, keepMeshBorder != 0, false, Numbering::Default);
}

void ZpSubD::subdivMUDBOX(int smoothUV, int keepMeshBorder, int keepUVBorder)
{
    level(true, smoothUV != 0, keepMeshBorder != 0, keepUVBorder != 0, Numbering::Mudbox);
}

void ZpSubD::subdivNoUVMUDBOX(int keepMeshBorder)
{
    level(false, false, keepMeshBorder != 0, false, Numbering::Mudbox);
}

void ZpSubD::subdivZBRUSH3(int smoothUV, int keepMeshBorder, int keepUVBorder)
{
    level(true, smoothUV != 0, keepMeshBorder != 0, keepUVBorder != 0, Numbering::ZBrush3);
}

void ZpSubD::subdivNoUVZBRUSH3(int keepMeshBorder)
{
    level(false, false, keepMeshBorder != 0, false, Numbering::ZBrush3NoUV);
}

void ZpSubD::level(bool withUV, bool smoothUV, bool keepMeshBorder, bool keepUVBorder, Numbering numbering)
{
    // The adjacency describes the faces given for this level: a second run would read it against the new
    // points, and a cleaned engine has none left.
    if (m_cleaned || !childFaces.empty() || !facePoints.empty() || m_pointsMade || m_aborted) {
        zp::kernelLog("Subdivision: an engine runs one level; fill a new one for the next");
        return;
    }
    const int oldVertexCount = int(vertices.size());
    const int oldUVCount = int(uvs.size());
    const bool zbrush = numbering == Numbering::ZBrush3 || numbering == Numbering::ZBrush3NoUV;
    // The level's element visits, roughly: the adjacency, the points and the children per face, as many
    // again for the UV layer and its renumbering.
    m_workDone = 0;
    m_workTotal = faces.size() * (withUV ? 23 : 10);
    // Room for the children before the points are made: until the children are written, the level keeps its
    // sums there (see computePoints).
    childFaces.clear();
    size_t childCount = 0;
    for (const ZpSubDFace& face : faces)
        childCount += buildsEdges(face) ? size_t(face.count) : 0;
    reserveLarge(childFaces, childCount);
    computePoints(withUV, smoothUV, keepMeshBorder, keepUVBorder, !zbrush);
    m_pointsMade = !faces.empty();
    if (m_aborted)
        return;
    if (zbrush)
        numberZBrush(withUV, numbering == Numbering::ZBrush3NoUV);
    if (m_aborted)
        return;

    // Vertex and UV indices of the new points of face f: edge point of side k, face point.
    const int faceCount = int(faces.size());
    const std::vector<ZpSubDFace>& numbered = m_geometry.faceEdges;
    const std::vector<ZpSubDFace>& uvNumbered = m_uv.faceEdges;
    const int* sides = m_geometry.sides.data();
    const int* uvSides = m_uv.sides.data();
    const auto edgeIndex = [&](size_t f, int k) {
        return zbrush ? numbered[f].uvs[k] : oldVertexCount + faceCount + sides[4 * f + size_t(k)];
    };
    const auto faceIndex = [&](size_t f) { return zbrush ? facePoints[f].selected : oldVertexCount + int(f); };
    const auto uvEdgeIndex = [&](size_t f, int k) {
        return zbrush ? uvNumbered[f].uvs[k] : oldUVCount + faceCount + uvSides[4 * f + size_t(k)];
    };
    const auto uvFaceIndex = [&](size_t f) { return zbrush ? uvFacePoints[f].index : oldUVCount + int(f); };

    const bool grid = numbering == Numbering::Mudbox && hasTriangles == 0;
    // The children of face f into `out`, as many as the face has sides (none for a face without edges).
    const auto makeChildren = [&](size_t f, ZpSubDFace* out) {
        const ZpSubDFace& face = faces[f];
        if (!buildsEdges(face))
            return 0;
        const bool triangle = face.count == 3;
        const int(*table)[4] = nullptr;
        switch (numbering) {
        case Numbering::Default:
            table = triangle ? kDefaultTriangle : kDefaultQuad;
            break;
        case Numbering::Mudbox:
            table = triangle ? kDefaultTriangle : (grid ? kMudboxQuad : kDefaultQuad);
            break;
        case Numbering::ZBrush3:
            table = triangle ? kZBrushTriangle : kZBrushQuad;
            break;
        case Numbering::ZBrush3NoUV:
            table = triangle ? kZBrushNoUVTriangle : kZBrushNoUVQuad;
            break;
        }
        int vertexOf[9];
        int uvOf[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
        for (int k = 0; k < face.count; ++k) {
            vertexOf[k] = face.vertices[k];
            vertexOf[4 + k] = edgeIndex(f, k);
            if (withUV) {
                uvOf[k] = face.uvs[k];
                uvOf[4 + k] = uvEdgeIndex(f, k);
            }
        }
        vertexOf[kF] = faceIndex(f);
        if (withUV)
            uvOf[kF] = uvFaceIndex(f);
        for (int c = 0; c < face.count; ++c) {
            ZpSubDFace& child = out[c];
            child.count = 4;
            for (int k = 0; k < 4; ++k) {
                child.vertices[k] = vertexOf[table[c][k]];
                child.uvs[k] = uvOf[table[c][k]];
            }
            child.reserved = 0;
            child.attribute = face.attribute;
        }
        return face.count;
    };

    if (oneThread()) {
        ZpSubDFace children[4];
        for (size_t f = 0; f < faces.size(); ++f) {
            if (f % kSlice == kSlice - 1 && stopAfter(kSlice))
                return;
            const int n = makeChildren(f, children);
            for (int c = 0; c < n; ++c)
                childFaces.push_back(children[c]);
        }
    } else {
        std::vector<size_t> firstChild(faces.size() + 1, 0);
        for (size_t f = 0; f < faces.size(); ++f)
            firstChild[f + 1] = firstChild[f] + (buildsEdges(faces[f]) ? size_t(faces[f].count) : 0);
        // Slice by slice, so that the list's growth is polled too.
        for (size_t first = 0; first < faces.size(); first += kSlice) {
            const size_t n = std::min(kSlice, faces.size() - first);
            childFaces.resize(firstChild[first + n]);
            parallelRange(n, [&](size_t i) { makeChildren(first + i, childFaces.data() + firstChild[first + i]); });
            if (stopAfter(n))
                return;
        }
    }

    if (m_chained)
        keepLink(withUV, numbering, grid);
    if (withUV && numbering != Numbering::Default)
        reindexUVs();
}

// Steps shared by every numbering: face and edge points from the old level, then the old vertices (and
// with `smoothUV` the old UVs) moved. With `appended` the new points go straight after the old elements, in
// the default order (face points, then edge points); otherwise into the point lists for a numbering to place.
// On one thread the passes that make the face and edge points also add them, in face and edge order, to the
// sums of the elements they touch, and the old elements are then moved in place from those sums; on several,
// each old element's sums are gathered from its lists and the moved positions wait in a compact list until
// every rule has read the old ones. Both add the same terms in the same order, and every element's
// arithmetic is fixed, so either gives the same bits.
void ZpSubD::computePoints(bool withUV, bool smoothUV, bool keepMeshBorder, bool keepUVBorder, bool appended)
{
    facePoints.clear();
    edgePoints.clear();
    uvFacePoints.clear();
    uvEdgePoints.clear();
    childFaces.clear();
    const bool serial = oneThread();
    // On one thread the UV layer is built right after the geometry layer (see below): derived, both come
    // from one walk of the faces.
    if (serial && withUV)
        buildBothLayers();
    Layer& g = geometry();
    if (m_aborted)
        return;
    if (!serial)
        withElementLists(g);
    const size_t vertexCount = vertices.size();
    const size_t faceCount = faces.size();
    const size_t edgeCount = g.edges.size();
    // A chained level's result becomes the next level's old vertices: room for that level's points too, which
    // are at most a face point per side (each a child face) and, per edge, two halves and a side's inner edge.
    size_t sideCount = 0;
    if (m_chained)
        for (const ZpSubDFace& face : faces)
            sideCount += buildsEdges(face) ? size_t(face.count) : 0;
    const auto nextRoom = [&](size_t edges) { return m_chained ? 2 * sideCount + 2 * edges : 0; };
    // Room for the new points first: the old vertices stay where the rules read them.
    reserveLarge(vertices, vertexCount + faceCount + edgeCount + nextRoom(edgeCount));
    const ZpSubDVertex* old = vertices.data();
    // The sums live in the children's room when they fit: the pages they touch are the ones the children are
    // written to next, so the level asks the system for that much fresh memory once instead of twice.
    const size_t uvCount = uvs.size();
    const bool uvSerial = serial && smoothUV && withUV;
    // They start on a cache line: a vertex's sums then never straddle two.
    const size_t sumBytes = vertexCount * sizeof(RunningSums<3>);
    const size_t uvSumBytes = uvSerial ? uvCount * sizeof(RunningSums<2>) : 0;
    constexpr uintptr_t kLine = 64;
    const uintptr_t roomStart = reinterpret_cast<uintptr_t>(childFaces.data() + childFaces.size());
    const size_t lineSkip = size_t(((roomStart + kLine - 1) & ~(kLine - 1)) - roomStart);
    const bool inRoom = serial
                        && (childFaces.capacity() - childFaces.size()) * sizeof(ZpSubDFace)
                               >= lineSkip + sumBytes + uvSumBytes;
    unsigned char* room = reinterpret_cast<unsigned char*>(childFaces.data() + childFaces.size()) + lineSkip;
    std::vector<RunningSums<3>> sums;
    std::vector<RunningSums<2>> uvSums;
    RunningSums<3>* vertexSums = nullptr;
    RunningSums<2>* uvSumList = nullptr;
    if (inRoom) {
        vertexSums = reinterpret_cast<RunningSums<3>*>(room);
        std::uninitialized_value_construct_n(vertexSums, vertexCount);
        if (uvSumBytes > 0) {
            uvSumList = reinterpret_cast<RunningSums<2>*>(room + sumBytes);
            std::uninitialized_value_construct_n(uvSumList, uvCount);
        }
    } else if (serial) {
        resizeLarge(sums, vertexCount);
        vertexSums = sums.data();
        if (uvSumBytes > 0) {
            resizeLarge(uvSums, uvCount);
            uvSumList = uvSums.data();
        }
    }
    // The UV layer and the room for the UV points: its edges size the list.
    Layer* t = nullptr;
    const ZpSubDUV* oldUV = nullptr;
    std::vector<ZpSubDUV>& uvFaceTarget = appended ? uvs : uvFacePoints;
    const auto prepareUV = [&]() {
        t = &uvLayer();
        if (m_aborted)
            return false;
        if (smoothUV && !serial)
            withElementLists(*t);
        const size_t uvEdgeCount = t->edges.size();
        reserveLarge(uvs, uvCount + faceCount + uvEdgeCount + nextRoom(uvEdgeCount));
        reserveLarge(uvFaceTarget, uvFaceTarget.size() + faceCount);
        oldUV = uvs.data();
        return true;
    };
    const auto uvFacePoint = [&](size_t f) {
        const ZpSubDFace& face = faces[f];
        ZpSubDUV point = faceMeanUV(face, oldUV);
        point.mark = int(f);
        if (uvSerial && buildsEdges(face))
            for (int k = 0; k < face.count; ++k) {
                RunningSums<2>& s = uvSumList[face.uvs[k]];
                s.face[0] += point.u;
                s.face[1] += point.v;
                ++s.faceCount;
            }
        return point;
    };
    // On one thread one walk of the faces makes both kinds of face point, in face order either way.
    const bool uvWithFaces = serial && withUV;
    if (uvWithFaces && !prepareUV())
        return;
    std::vector<ZpSubDVertex>& facePointTarget = appended ? vertices : facePoints;
    const bool madeFacePoints = appendSliced(
        facePointTarget, faceCount,
        [&](size_t f) {
            const ZpSubDFace& face = faces[f];
            ZpSubDVertex point = faceMean(face, old);
            point.source = int(f);
            if (serial && buildsEdges(face))
                for (int k = 0; k < face.count; ++k) {
                    RunningSums<3>& s = vertexSums[face.vertices[k]];
                    s.face[0] += point.x;
                    s.face[1] += point.y;
                    s.face[2] += point.z;
                    ++s.faceCount;
                }
            if (uvWithFaces)
                uvFaceTarget.push_back(uvFacePoint(f));
            return point;
        },
        serial);
    if (!madeFacePoints)
        return;
    const ZpSubDVertex* facePointList = appended ? vertices.data() + vertexCount : facePoints.data();
    const int* edgeFaceOffsets = g.edgeFaces.offsets.data();
    const bool madeEdgePoints = appendSliced(
        appended ? vertices : edgePoints, edgeCount,
        [&](size_t e) {
            if (serial)
                addMidpoint<3>(vertexSums, g.edges[e], old, edgeFaceOffsets[e + 1] - edgeFaceOffsets[e] < 2);
            return edgeRule(g.edges[e], old, g.edgeFaces, int(e), facePointList);
        },
        serial);
    if (!madeEdgePoints)
        return;

    const ZpSubDUV* uvFacePointList = nullptr;
    if (withUV) {
        if (!uvWithFaces && (!prepareUV() || !appendSliced(uvFaceTarget, faceCount, uvFacePoint, serial)))
            return;
        const size_t uvEdgeCount = t->edges.size();
        uvFacePointList = appended ? uvs.data() + uvCount : uvFacePoints.data();
        const int* uvEdgeFaceOffsets = t->edgeFaces.offsets.data();
        const bool madeUVEdgePoints = appendSliced(
            appended ? uvs : uvEdgePoints, uvEdgeCount,
            [&](size_t e) {
                if (uvSerial)
                    addMidpoint<2>(uvSumList, t->edges[e], oldUV, uvEdgeFaceOffsets[e + 1] - uvEdgeFaceOffsets[e] < 2);
                return edgeRuleUV(t->edges[e], oldUV, t->edgeFaces, int(e), uvFacePointList);
            },
            serial);
        if (!madeUVEdgePoints)
            return;
    }

    if (serial) {
        // Every rule has read the old elements: they move in place.
        for (size_t first = 0; first < vertexCount; first += kSlice) {
            const size_t n = std::min(kSlice, vertexCount - first);
            for (size_t i = first; i < first + n; ++i)
                moveVertex(expanded(vertexSums[i]), vertices[i], keepMeshBorder, vertices[i]);
            if (stopAfter(n))
                return;
        }
        if (uvSerial)
            for (size_t first = 0; first < uvCount; first += kSlice) {
                const size_t n = std::min(kSlice, uvCount - first);
                for (size_t i = first; i < first + n; ++i) {
                    ZpSubDUV& uv = uvs[i];
                    float u = 0.0f, v = 0.0f;
                    moveUV(expanded(uvSumList[i]), uv, keepUVBorder, u, v);
                    uv.u = u;
                    uv.v = v;
                }
                if (stopAfter(n))
                    return;
            }
        return;
    }

    struct Moved
    {
        float x, y, z;
    };
    std::vector<Moved> moved;
    if (!appendSliced(moved, vertexCount, [&](size_t i) {
            ZpSubDVertex p = old[i];
            vertexRule(g.elementEdges, g.edgeFaces, g.edges, g.elementFaces, old, facePointList, int(i),
                       keepMeshBorder, p);
            return Moved{p.x, p.y, p.z};
        }))
        return;
    parallelRange(vertexCount, [&](size_t i) {
        vertices[i].x = moved[i].x;
        vertices[i].y = moved[i].y;
        vertices[i].z = moved[i].z;
    });

    if (withUV && smoothUV) {
        struct MovedUV
        {
            float u, v;
        };
        std::vector<MovedUV> movedUV;
        const ZpSubDUV* oldUV = uvs.data();
        const bool made = appendSliced(movedUV, uvCount, [&](size_t i) {
            MovedUV m{0.0f, 0.0f};
            moveUV(gatheredSums<2>(t->elementEdges, t->edgeFaces, t->edges.data(), t->elementFaces, oldUV,
                                   uvFacePointList, int(i)),
                   oldUV[i], keepUVBorder, m.u, m.v);
            return m;
        });
        if (!made)
            return;
        parallelRange(uvCount, [&](size_t i) {
            uvs[i].u = movedUV[i].u;
            uvs[i].v = movedUV[i].v;
        });
    }
}

// Each face numbers its edge points not numbered yet, then its face point. The face and side that
// numbered an edge point are kept in its record, so a later face finds the index without a search.
void ZpSubD::numberZBrush(bool withUV, bool trianglesFirstToLast)
{
    std::vector<ZpSubDFace>& records = faceRecords(m_geometry);
    reserveLarge(vertices, vertices.size() + facePoints.size() + edgePoints.size());
    for (ZpSubDVertex& point : edgePoints)
        point.source = -1;
    for (size_t f = 0; f < faces.size(); ++f) {
        if (f % kSlice == kSlice - 1 && stopAfter(kSlice))
            return;
        const ZpSubDFace& face = faces[f];
        ZpSubDFace& sides = records[f];
        if (buildsEdges(face)) {
            const bool forward = trianglesFirstToLast && face.count == 3;
            for (int step = 0; step < face.count; ++step) {
                const int k = forward ? step : face.count - 1 - step;
                ZpSubDVertex& point = edgePoints[size_t(sides.vertices[k])];
                if (point.source == -1) {
                    sides.uvs[k] = int(vertices.size());
                    vertices.push_back(point);
                    point.source = int(f);
                    point.selected = k;
                } else {
                    sides.uvs[k] = records[size_t(point.source)].uvs[point.selected];
                }
            }
        }
        vertices.push_back(facePoints[f]);
        facePoints[f].selected = int(vertices.size()) - 1;
    }
    if (!withUV)
        return;

    std::vector<ZpSubDFace>& uvRecords = faceRecords(m_uv);
    reserveLarge(uvs, uvs.size() + uvFacePoints.size() + uvEdgePoints.size());
    for (ZpSubDUV& point : uvEdgePoints)
        point.mark = -1;
    for (size_t f = 0; f < faces.size(); ++f) {
        if (f % kSlice == kSlice - 1 && stopAfter(kSlice))
            return;
        const ZpSubDFace& face = faces[f];
        ZpSubDFace& sides = uvRecords[f];
        if (buildsEdges(face)) {
            for (int k = face.count - 1; k >= 0; --k) {
                ZpSubDUV& point = uvEdgePoints[size_t(sides.vertices[k])];
                if (point.mark == -1) {
                    sides.uvs[k] = int(uvs.size());
                    uvs.push_back(point);
                    point.mark = int(f);
                    point.index = k;
                } else {
                    sides.uvs[k] = uvRecords[size_t(point.mark)].uvs[point.index];
                }
            }
        }
        uvs.push_back(uvFacePoints[f]);
        uvFacePoints[f].index = int(uvs.size()) - 1;
    }
}

// ---------------------------------------------------------------------------------------------------
// Clean-up

void ZpSubD::preReindexClean()
{
    if (!m_cleaned)
        geometry(); // the old level's edges stay readable
    std::vector<ZpSubDEdge> keptEdges;
    keptEdges.swap(m_geometry.edges);
    m_geometry.clear();
    m_geometry.edges.swap(keptEdges);
    m_uv.clear();
    m_geometry.built = true;
    m_uv.built = true;
    m_geometry.neighboursBuilt = true;
    m_uv.neighboursBuilt = true;
    m_geometry.listsBuilt = true;
    m_uv.listsBuilt = true;
    m_cleaned = true;
    facePoints.clear();
    facePoints.shrink_to_fit();
    uvFacePoints.clear();
    uvFacePoints.shrink_to_fit();
    edgePoints.clear();
    edgePoints.shrink_to_fit();
    uvEdgePoints.clear();
    uvEdgePoints.shrink_to_fit();
}

void ZpSubD::reindexUVs()
{
    preReindexClean();
    for (ZpSubDUV& uv : uvs) {
        uv.mark = 0;
        uv.index = 0;
    }
    // Entries past the used ones stay (0, 0); a chained level keeps the room for the next level's points.
    std::vector<ZpSubDUV> renumbered;
    if (m_chained)
        reserveLarge(renumbered, uvs.capacity());
    renumbered.resize(uvs.size());
    int next = 0;
    for (size_t c = 0; c < childFaces.size(); ++c) {
        if (c % kSlice == kSlice - 1 && stopAfter(kSlice))
            return;
        ZpSubDFace& child = childFaces[c];
        for (int k = 0; k < child.count && k < 4; ++k) {
            const int old = child.uvs[k];
            if (old < 0 || size_t(old) >= uvs.size())
                continue;
            ZpSubDUV& uv = uvs[size_t(old)];
            if (uv.mark != 1) {
                renumbered[size_t(next)] = uvAt(uv.u, uv.v);
                uv.mark = 1;
                uv.index = next++;
            }
            child.uvs[k] = uv.index;
        }
    }
    uvs.swap(renumbered);
}

// ---------------------------------------------------------------------------------------------------
// Kept topology

void ZpSubD::keepLink(bool withUV, Numbering numbering, bool grid)
{
    m_link.clear();
    m_link.numbering = numbering == Numbering::Mudbox    ? kMudboxNumbering
                       : numbering == Numbering::ZBrush3 ? kZBrushNumbering
                       : numbering == Numbering::ZBrush3NoUV ? kZBrushNoUVNumbering
                                                             : kDefaultNumbering;
    m_link.grid = grid;
    m_link.childCount = childFaces.size();
    m_link.sides = std::move(m_geometry.sides);
    m_geometry.faceEdges.clear();
    if (withUV) {
        m_link.uvEdges = std::move(m_uv.edges);
        m_link.uvSides = std::move(m_uv.sides);
        m_uv.clear();
        m_uv.built = true;
        m_uv.neighboursBuilt = true;
        m_uv.listsBuilt = true;
    }
}

void ZpSubD::takeLevelLink(ZpSubDLevelLink& link)
{
    if (m_link.numbering < 0 || !m_pointsMade || m_aborted) {
        link.clear();
        preReindexClean();
        return;
    }
    m_link.faces = std::move(faces);
    m_link.edges = std::move(m_geometry.edges);
    faces.clear();
    preReindexClean();
    m_geometry.edges.clear();
    link = std::move(m_link);
    m_link.clear();
}

void ZpSubD::takeTopology(ZpSubDTopology& out)
{
    Layer& g = withElementLists(geometry());
    // A level appended one face point per face and one edge point per edge to the old vertices.
    const size_t added = faces.size() + g.edges.size();
    out.vertexCount = vertices.size() >= added ? vertices.size() - added : 0;
    out.faces = std::move(faces);
    out.edges = std::move(g.edges);
    out.edgeFaces = std::move(g.edgeFaces);
    out.elementEdges = std::move(g.elementEdges);
    out.elementFaces = std::move(g.elementFaces);
    faces.clear();
    preReindexClean();
    m_geometry.edges.clear();
}

bool ZpSubD::subdivNoUVPositions(const ZpSubDTopology& t, const std::vector<ZpSubDVertex>& old, int keepMeshBorder,
                                 std::vector<ZpSubDVertex>& out, const zp::ZpProgress* hooks)
{
    if (old.size() != t.vertexCount)
        return false;
    const size_t vertexCount = old.size();
    const size_t faceCount = t.faces.size();
    const size_t edgeCount = t.edges.size();
    resizeLarge(out, vertexCount + faceCount + edgeCount);
    // Four passes: the old records, the face points, the edge points, the moved vertices.
    const size_t total = 2 * vertexCount + faceCount + edgeCount;
    size_t done = 0;
    // The records addVertex makes of the old vertices, which the rules read.
    const bool filled = parallelSliced(vertexCount, hooks, done, total, [&](size_t i) {
        ZpSubDVertex v = pointAt(old[i].x, old[i].y, old[i].z);
        v.wire = old[i].wire;
        v.generated = 0;
        out[i] = v;
    });
    if (!filled)
        return false;
    ZpSubDVertex* facePoints = out.data() + vertexCount;
    ZpSubDVertex* edgePoints = facePoints + faceCount;
    const ZpSubDVertex* input = old.data();
    return parallelSliced(faceCount, hooks, done, total,
                          [&](size_t f) {
                              facePoints[f] = faceMean(t.faces[f], input);
                              facePoints[f].source = int(f);
                          })
           && parallelSliced(edgeCount, hooks, done, total,
                             [&](size_t e) {
                                 edgePoints[e] = edgeRule(t.edges[e], input, t.edgeFaces, int(e), facePoints);
                             })
           && parallelSliced(vertexCount, hooks, done, total, [&](size_t i) {
                  vertexRule(t.elementEdges, t.edgeFaces, t.edges, t.elementFaces, input, facePoints, int(i),
                             keepMeshBorder != 0, out[i]);
              });
}
