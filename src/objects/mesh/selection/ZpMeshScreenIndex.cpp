// The screen grid behind the edit tool's hover picks (see ZpMeshScreenIndex.h): cells filled in index order,
// searched in rings around the cursor until no nearer record can lie further out.
#include "objects/mesh/selection/ZpMeshScreenIndex.h"

#include "objects/mesh/ZpMesh.h"
#include "objects/mesh/selection/ZpMeshPickScores.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using Grid = ZpMeshScreenIndex::Grid;

// Window positions further out than this are scored on every query instead of widening the grid.
constexpr float kFar = 65536.f;
// Cells per axis at most, and the cells an edge may cover before it is scored on every query instead.
constexpr int kMaxCellsPerAxis = 2048;
constexpr int kMaxEdgeCells = 64;

using Box = ZpMeshScreenIndex::Box;
constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
const Box kNoBox{kNone, kNone, kNone, kNone};

inline bool near(float v)
{
    return std::isfinite(v) && std::fabs(v) <= kFar;
}

// Bounds and cell size for `count` boxes within the bounds; an empty grid when none.
void layout(Grid& g, const Box& bounds, size_t count)
{
    g.nx = g.ny = 0;
    if (count == 0 || !(bounds.x0 <= bounds.x1) || !(bounds.y0 <= bounds.y1))
        return;
    const float w = bounds.x1 - bounds.x0;
    const float h = bounds.y1 - bounds.y0;
    // About two records per cell.
    float cell = std::sqrt(std::max(w * h, 1.f) * 2.f / float(count));
    cell = std::max({cell, 2.f, w / float(kMaxCellsPerAxis - 1), h / float(kMaxCellsPerAxis - 1)});
    g.cell = cell;
    g.x0 = bounds.x0;
    g.y0 = bounds.y0;
    g.nx = std::min(int(w / cell) + 1, kMaxCellsPerAxis);
    g.ny = std::min(int(h / cell) + 1, kMaxCellsPerAxis);
}

Box pointBox(const Vec3& s)
{
    return near(s.x) && near(s.y) ? Box{s.x, s.y, s.x, s.y} : kNoBox;
}

// An edge's box from its ends' point boxes: the pick measures to the segment between the truncated positions.
Box edgeBox(const ZpMeshEdge& edge, const std::vector<Box>& ends)
{
    const size_t n = ends.size();
    if (edge.v1 < 0 || edge.v2 < 0 || size_t(edge.v1) >= n || size_t(edge.v2) >= n)
        return kNoBox;
    const Box& a = ends[size_t(edge.v1)];
    const Box& c = ends[size_t(edge.v2)];
    if (std::isnan(a.x0) || std::isnan(c.x0))
        return kNoBox;
    const float ax = std::trunc(a.x0);
    const float ay = std::trunc(a.y0);
    const float cx = std::trunc(c.x0);
    const float cy = std::trunc(c.y0);
    return Box{std::min(ax, cx), std::min(ay, cy), std::max(ax, cx), std::max(ay, cy)};
}

inline bool sameBox(const Box& a, const Box& b)
{
    return std::memcmp(&a, &b, sizeof(Box)) == 0;
}

inline int cellX(const Grid& g, float x)
{
    const float c = std::floor((x - g.x0) / g.cell);
    return c <= 0.f ? 0 : c >= float(g.nx - 1) ? g.nx - 1 : int(c);
}

inline int cellY(const Grid& g, float y)
{
    const float c = std::floor((y - g.y0) / g.cell);
    return c <= 0.f ? 0 : c >= float(g.ny - 1) ? g.ny - 1 : int(c);
}

// Fills the grid from one box per element (a point is a box of no size); elements without a box (a NaN x0)
// are loose. The boxes are gathered first so that the walks read one compact array.
void fill(Grid& g, const std::vector<Box>& boxes, int maxCells)
{
    g.start.clear();
    g.items.clear();
    g.loose.clear();
    const size_t count = boxes.size();
    Box bounds{kFar, kFar, -kFar, -kFar};
    size_t boxed = 0;
    for (const Box& b : boxes) {
        if (std::isnan(b.x0))
            continue;
        bounds = Box{std::min(bounds.x0, b.x0), std::min(bounds.y0, b.y0), std::max(bounds.x1, b.x1),
                     std::max(bounds.y1, b.y1)};
        ++boxed;
    }
    layout(g, bounds, boxed);
    if (g.nx == 0) {
        for (size_t i = 0; i < count; ++i)
            g.loose.push_back(uint32_t(i));
        return;
    }
    const size_t cells = size_t(g.nx) * size_t(g.ny);
    g.start.assign(cells + 1, 0);
    // Two walks: count per cell, then place; the element's cells are those its box covers.
    const auto walk = [&](const auto& place) {
        for (size_t i = 0; i < count; ++i) {
            const Box& b = boxes[i];
            if (std::isnan(b.x0)) {
                place(i, size_t(-1));
                continue;
            }
            const int ix0 = cellX(g, b.x0);
            const int ix1 = cellX(g, b.x1);
            const int iy0 = cellY(g, b.y0);
            const int iy1 = cellY(g, b.y1);
            if ((ix1 - ix0 + 1) * (iy1 - iy0 + 1) > maxCells) {
                place(i, size_t(-1));
                continue;
            }
            for (int iy = iy0; iy <= iy1; ++iy)
                for (int ix = ix0; ix <= ix1; ++ix)
                    place(i, size_t(iy) * size_t(g.nx) + size_t(ix));
        }
    };
    walk([&](size_t i, size_t c) {
        if (c == size_t(-1))
            g.loose.push_back(uint32_t(i));
        else
            ++g.start[c + 1];
    });
    for (size_t c = 0; c < cells; ++c)
        g.start[c + 1] += g.start[c];
    g.items.resize(g.start[cells]);
    std::vector<uint32_t> next(g.start.begin(), g.start.end() - 1);
    walk([&](size_t i, size_t c) {
        if (c != size_t(-1))
            g.items[next[c]++] = uint32_t(i);
    });
}

// The lowest score and, among equals, the lowest index, as the linear passes decide; rings of cells around the
// point are searched until the next ring lies further than the best score found.
template <class Score>
int query(const Grid& g, QPoint point, const Score& score, float& bestScore)
{
    float best = zpmeshpick::kNoPick;
    int bestIndex = -1;
    const auto consider = [&](uint32_t i) {
        const float d = score(size_t(i));
        if (d < best || (d == best && bestIndex != -1 && int(i) < bestIndex)) {
            best = d;
            bestIndex = int(i);
        }
    };
    for (uint32_t i : g.loose)
        consider(i);
    if (g.nx > 0) {
        const float px = float(point.x());
        const float py = float(point.y());
        const int cx = cellX(g, px);
        const int cy = cellY(g, py);
        const int maxRing = std::max({cx, g.nx - 1 - cx, cy, g.ny - 1 - cy});
        const auto visit = [&](int ix, int iy) {
            if (ix < 0 || iy < 0 || ix >= g.nx || iy >= g.ny)
                return;
            const size_t c = size_t(iy) * size_t(g.nx) + size_t(ix);
            for (uint32_t k = g.start[c]; k < g.start[c + 1]; ++k)
                consider(g.items[k]);
        };
        for (int r = 0; r <= maxRing; ++r) {
            // Whatever lies only in ring r or beyond is at least r - 1 cells away (a pixel less for rounding at
            // cell borders); an equal score may still win by a lower index.
            const float gap = float(r - 1) * g.cell - 1.f;
            if (gap > 0.f && gap * gap > best)
                break;
            if (r == 0) {
                visit(cx, cy);
                continue;
            }
            for (int ix = cx - r; ix <= cx + r; ++ix) {
                visit(ix, cy - r);
                visit(ix, cy + r);
            }
            for (int iy = cy - r + 1; iy <= cy + r - 1; ++iy) {
                visit(cx - r, iy);
                visit(cx + r, iy);
            }
        }
    }
    bestScore = best;
    return bestIndex;
}

} // namespace

void ZpMeshScreenIndex::clear()
{
    *this = ZpMeshScreenIndex();
}

bool ZpMeshScreenIndex::isCurrent(const ZpMesh& mesh) const
{
    return built && owner == &mesh && stamp == mesh.pickStamp && vertexCount == mesh.vertices.size()
           && edgeCount == std::min(size_t(mesh.numEdges), mesh.edges.size()) && faceCount == mesh.faces.size();
}

void ZpMeshScreenIndex::build(const ZpMesh& mesh)
{
    owner = &mesh;
    stamp = mesh.pickStamp;
    vertexStamp = mesh.vertices.nextWriteStamp();
    edgeStamp = mesh.edges.nextWriteStamp();
    faceStamp = mesh.faces.nextWriteStamp();
    faceLayout = mesh.faces.layoutCount();
    vertexCount = mesh.vertices.size();
    edgeCount = std::min(size_t(mesh.numEdges), mesh.edges.size());
    faceCount = mesh.faces.size();
    vertexBoxes.resize(vertexCount);
    for (size_t i = 0; i < vertexCount; ++i)
        vertexBoxes[i] = pointBox(mesh.vertices[i].screen);
    fill(vertexGrid, vertexBoxes, 1);
    // The edges' boxes from the vertices' (each a point box or none), read from the compact array.
    edgeBoxes.resize(edgeCount);
    for (size_t e = 0; e < edgeCount; ++e)
        edgeBoxes[e] = edgeBox(mesh.edges[e], vertexBoxes);
    fill(edgeGrid, edgeBoxes, kMaxEdgeCells);
    faceBoxes.resize(faceCount);
    for (size_t f = 0; f < faceCount; ++f)
        faceBoxes[f] = pointBox(mesh.faces[f].screen);
    fill(faceGrid, faceBoxes, 1);
    vertexLoose.assign(vertexCount, 0);
    edgeLoose.assign(edgeCount, 0);
    faceLoose.assign(faceCount, 0);
    looseAdded = 0;
    built = true;
}

bool ZpMeshScreenIndex::update(const ZpMesh& mesh)
{
    const size_t nv = mesh.vertices.size();
    const size_t ne = std::min(size_t(mesh.numEdges), mesh.edges.size());
    const size_t nf = mesh.faces.size();
    if (!built || owner != &mesh || nv < vertexCount || ne < edgeCount || nf < faceCount
        || mesh.faces.layoutCount() != faceLayout)
        return false;
    // Past this many loose elements a query costs more than a build spread over the next hovers.
    const size_t budget = 256 + (nv + ne + nf) / 256;
    const uint64_t vertexNow = mesh.vertices.nextWriteStamp();
    const uint64_t edgeNow = mesh.edges.nextWriteStamp();
    const uint64_t faceNow = mesh.faces.nextWriteStamp();
    constexpr size_t kShift = ZpRecordArray<ZpMeshVertex>::kChunkShift;
    const auto makeLoose = [this](Grid& grid, std::vector<uint8_t>& flags, size_t i) {
        if (flags[i])
            return;
        flags[i] = 1;
        grid.loose.push_back(uint32_t(i));
        ++looseAdded;
    };
    // Records written since the last update, and those past the old counts (which the counts may have
    // reached without a write).
    const auto forWritten = [](const auto& records, uint64_t since, size_t oldCount, size_t count, const auto& visit) {
        for (size_t c = 0; c < (std::min(oldCount, count) + (size_t(1) << kShift) - 1) >> kShift; ++c)
            if (records.writtenBesidesFlagsSince(c, since))
                for (size_t i = c << kShift; i < std::min(std::min(oldCount, count), (c + 1) << kShift); ++i)
                    visit(i);
        for (size_t i = oldCount; i < count; ++i)
            visit(i);
    };

    std::vector<uint32_t> movedVertices;
    vertexBoxes.resize(nv, kNoBox);
    vertexLoose.resize(nv, 0);
    forWritten(mesh.vertices, vertexStamp, vertexCount, nv, [&](size_t i) {
        const Box box = pointBox(mesh.vertices[i].screen);
        if (i < vertexCount && sameBox(box, vertexBoxes[i]))
            return;
        vertexBoxes[i] = box;
        makeLoose(vertexGrid, vertexLoose, i);
        movedVertices.push_back(uint32_t(i));
    });
    if (looseAdded > budget)
        return false;
    edgeBoxes.resize(ne, kNoBox);
    edgeLoose.resize(ne, 0);
    const auto refreshEdge = [&](size_t e) {
        const Box box = edgeBox(mesh.edges[e], vertexBoxes);
        if (e < edgeCount && sameBox(box, edgeBoxes[e]))
            return;
        edgeBoxes[e] = box;
        makeLoose(edgeGrid, edgeLoose, e);
    };
    forWritten(mesh.edges, edgeStamp, edgeCount, ne, refreshEdge);
    // An edge's box follows its ends.
    for (uint32_t v : movedVertices)
        for (int e : mesh.vertices[v].edges)
            if (e >= 0 && size_t(e) < ne)
                refreshEdge(size_t(e));
    faceBoxes.resize(nf, kNoBox);
    faceLoose.resize(nf, 0);
    forWritten(mesh.faces, faceStamp, faceCount, nf, [&](size_t f) {
        const Box box = pointBox(mesh.faces[f].screen);
        if (f < faceCount && sameBox(box, faceBoxes[f]))
            return;
        faceBoxes[f] = box;
        makeLoose(faceGrid, faceLoose, f);
    });
    if (looseAdded > budget)
        return false;
    vertexCount = nv;
    edgeCount = ne;
    faceCount = nf;
    vertexStamp = vertexNow;
    edgeStamp = edgeNow;
    faceStamp = faceNow;
    stamp = mesh.pickStamp;
    return true;
}

int ZpMeshScreenIndex::pickVertex(const ZpMesh& mesh, QPoint point, float& squaredDistance, bool anyFacing,
                                  const Vec3& view) const
{
    // As the linear pass: no records, no answer and the distance left as it was.
    if (mesh.vertices.empty())
        return -1;
    return query(
        vertexGrid, point, [&](size_t i) { return zpmeshpick::vertexScore(mesh, i, point, anyFacing, view); },
        squaredDistance);
}

int ZpMeshScreenIndex::pickEdge(const ZpMesh& mesh, QPoint point, float& squaredDistance, bool anyFacing,
                                const Vec3& view) const
{
    squaredDistance = zpmeshpick::kNoPick;
    if (mesh.edges.empty())
        return -1;
    const Vec3 p(float(point.x()), float(point.y()), 0.0f);
    return query(
        edgeGrid, point, [&](size_t e) { return zpmeshpick::edgeScore(mesh, e, p, anyFacing, view); },
        squaredDistance);
}

int ZpMeshScreenIndex::pickFace(const ZpMesh& mesh, QPoint point, float& squaredDistance, bool anyFacing,
                                const Vec3& view) const
{
    if (mesh.faces.empty())
        return -1;
    return query(
        faceGrid, point, [&](size_t f) { return zpmeshpick::faceScore(mesh, f, point, anyFacing, view); },
        squaredDistance);
}
