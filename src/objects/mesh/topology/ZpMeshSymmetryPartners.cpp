// Mirror partners through a grid over the vertex positions (see ZpMeshSymmetryPartners.h).
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "objects/mesh/topology/ZpMeshSymmetryPartners.h"

#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Slices of the passes that read large records for a few words.
constexpr size_t kRecordSlice = 4096;

inline bool inRange(int index, size_t size)
{
    return index >= 0 && size_t(index) < size;
}

// Whether vertex v is one of the face's corners (a triangle's fourth slot is not one).
inline bool namesCorner(const ZpMeshHotFields::Corners& face, int v)
{
    return face.v[0] == v || face.v[1] == v || face.v[2] == v || (face.nv == 4 && face.v[3] == v);
}

// Flat adjacency: for each vertex the records listing it, in record order.
template <class Visit>
void buildStar(size_t vertexCount, size_t recordCount, Visit visit, std::vector<int>& start, std::vector<int>& list)
{
    start.assign(vertexCount + 1, 0);
    for (size_t r = 0; r < recordCount; ++r)
        visit(r, [&](int v) { ++start[size_t(v) + 1]; });
    for (size_t v = 0; v < vertexCount; ++v)
        start[v + 1] += start[v];
    list.resize(size_t(start[vertexCount]));
    // Each vertex's start serves as its fill position and ends at the next one's start: shifted back afterwards,
    // instead of filling through a second table.
    for (size_t r = 0; r < recordCount; ++r)
        visit(r, [&](int v) { list[size_t(start[size_t(v)]++)] = int(r); });
    for (size_t v = vertexCount; v > 0; --v)
        start[v] = start[v - 1];
    start[0] = 0;
}

// The least squared distance d2 whose square root is not below `limit`: sqrt(d2) < limit exactly when d2 is
// below it (float square roots are correctly rounded and monotone), so a test against the limit needs no root.
float squaredBound(float limit)
{
    if (!(limit > 0.f))
        return 0.f;
    float bound = limit * limit;
    // The square is within a few units in the last place of the answer; the steps are bounded all the same.
    for (int step = 0; step < 64 && bound > 0.f && std::sqrt(std::nextafter(bound, 0.f)) >= limit; ++step)
        bound = std::nextafter(bound, 0.f);
    for (int step = 0; step < 64 && std::sqrt(bound) < limit; ++step)
        bound = std::nextafter(bound, std::numeric_limits<float>::infinity());
    return bound;
}

// The candidate nearest to m within the squared tolerance t2, the lowest index among equally near ones; -1 when
// none is that near.
int nearestCandidate(const std::vector<Vec3>& positions, const int* candidates, size_t count, const Vec3& m, float t2)
{
    int best = -1;
    float bestD = std::numeric_limits<float>::infinity();
    for (size_t k = 0; k < count; ++k) {
        const int w = candidates[k];
        const float d = squareDistance(positions[size_t(w)], m);
        if (d > t2)
            continue;
        if (best < 0 || d < bestD || (d == bestD && w < best)) {
            best = w;
            bestD = d;
        }
    }
    return best;
}

} // namespace

// A uniform grid of columns along z, with cells no smaller than the tolerance across x and y: each column holds
// its points in one run sorted by z, so that a radius query within the tolerance reads the few columns its box
// reaches and, in each, the points whose z lies within reach. The columns are a dense table (a surface's worth
// of points gives a few per occupied column), which a query reads without hashing. Vertices with coordinates
// that are not finite are never near anything (their distances are not below any bound), so they are left out.
struct ZpMeshSymmetryPartners::Grid
{
    static constexpr float kMaxCellsPerAxis = 1.0e6f;
    // Columns longer than this are entered by binary search on z instead of from their first point.
    static constexpr uint32_t kShortColumn = 16;

    Grid(const std::vector<Vec3>& positions, float tolerance) : points(positions)
    {
        Vec3 lo(std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
        Vec3 hi = -lo;
        size_t finite = 0;
        for (size_t v = 0; v < points.size(); ++v) {
            const Vec3& p = points[v];
            if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)))
                continue;
            lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
            hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
            ++finite;
        }
        if (finite == 0)
            return;
        const float extent = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
        if (!std::isfinite(extent))
            return;
        // A few points per cell on a surface's worth of points, and never smaller than the tolerance (with the
        // slack of the searches), so that the columns a query's box reaches hold every candidate.
        const float surfaceCell = 2.f * extent / std::sqrt(float(finite));
        cell = std::max({tolerance * 1.001f, extent / kMaxCellsPerAxis, surfaceCell, std::numeric_limits<float>::min() * 1024.f});
        if (!std::isfinite(cell))
            return;
        origin = lo;
        // The cell size bounds the table by about a quarter of the points; coarser cells only if rounding says
        // otherwise.
        for (;;) {
            const Cell top = cellOf(hi);
            nx = size_t(top.x) + 1;
            ny = size_t(top.y) + 1;
            if (nx * ny <= 4 * finite + 64)
                break;
            cell *= 2.f;
            if (!std::isfinite(cell))
                return;
        }
        const size_t columns = nx * ny;
        // Points counted into their columns, then placed column by column in index order.
        std::vector<uint32_t> column(points.size(), 0);
        start.assign(columns + 1, 0);
        for (size_t v = 0; v < points.size(); ++v) {
            const Vec3& p = points[v];
            if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)))
                continue;
            const Cell c = cellOf(p);
            column[v] = uint32_t(columnOf(size_t(c.x), size_t(c.y)));
            ++start[column[v] + 1];
        }
        for (size_t c = 0; c < columns; ++c)
            start[c + 1] += start[c];
        std::vector<uint32_t> order(finite);
        std::vector<uint32_t> fill(start.begin(), start.end() - 1);
        for (size_t v = 0; v < points.size(); ++v) {
            const Vec3& p = points[v];
            if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))
                order[fill[column[v]]++] = uint32_t(v);
        }
        // Each column sorted by z (then index): most hold a handful of points.
        const auto before = [this](uint32_t a, uint32_t b) {
            return points[a].z < points[b].z || (points[a].z == points[b].z && a < b);
        };
        for (size_t c = 0; c < columns; ++c) {
            uint32_t* first = order.data() + start[c];
            uint32_t* last = order.data() + start[c + 1];
            if (last - first <= std::ptrdiff_t(kShortColumn)) {
                for (uint32_t* i = first + 1; i < last; ++i)
                    for (uint32_t* j = i; j > first && before(*j, *(j - 1)); --j)
                        std::swap(*j, *(j - 1));
            } else {
                std::sort(first, last, before);
            }
        }
        sorted.resize(finite);
        for (size_t k = 0; k < finite; ++k) {
            const Vec3& p = points[order[k]];
            sorted[k] = Point{p.x, p.y, p.z, order[k]};
        }
        gridded = true;
    }

    struct Cell
    {
        int64_t x, y, z;
    };
    // A point as a query reads it: its position and its vertex in one record.
    struct Point
    {
        float x, y, z;
        uint32_t index;
    };
    // Columns along y follow one another, so that a query reads one run per x.
    size_t columnOf(size_t x, size_t y) const { return x * ny + y; }
    // Cell coordinates clamped just outside the stored range, so that far queries convert safely.
    Cell cellOf(const Vec3& p) const
    {
        const auto axis = [this](float v, float o) {
            const float c = std::floor((v - o) / cell);
            return int64_t(std::min(std::max(c, -2.f), kMaxCellsPerAxis + 2.f));
        };
        return Cell{axis(p.x, origin.x), axis(p.y, origin.y), 0};
    }

    // Every vertex whose squared distance to p is at most `radius2` (each once, in no particular order), and with
    // `where` its position beside it.
    void near(const Vec3& p, float radius2, std::vector<int>& out, std::vector<Vec3>* where) const
    {
        const float reach = std::sqrt(radius2);
        if (!gridded || !(reach <= 2.f * cell)) {
            // No grid for these sizes, or a reach the cells do not bound (a tolerance whose square is beyond
            // float range): the plain test on every vertex.
            for (size_t v = 0; v < points.size(); ++v)
                if (squareDistance(points[v], p) <= radius2) {
                    out.push_back(int(v));
                    if (where)
                        where->push_back(points[v]);
                }
            return;
        }
        if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) || !(radius2 >= 0.f))
            return;
        // The box widened for rounding in the cell coordinates.
        const float wide = reach * 1.01f
                           + (std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z) + std::fabs(origin.x)
                              + std::fabs(origin.y) + std::fabs(origin.z))
                                 * 1.0e-6f;
        const Cell lo = cellOf(p - Vec3(wide, wide, wide));
        const Cell hi = cellOf(p + Vec3(wide, wide, wide));
        // Columns outside the table hold nothing.
        if (hi.x < 0 || hi.y < 0 || lo.x >= int64_t(nx) || lo.y >= int64_t(ny))
            return;
        const size_t x0 = size_t(std::max<int64_t>(lo.x, 0));
        const size_t x1 = size_t(std::min<int64_t>(hi.x, int64_t(nx) - 1));
        const size_t y0 = size_t(std::max<int64_t>(lo.y, 0));
        const size_t y1 = size_t(std::min<int64_t>(hi.y, int64_t(ny) - 1));
        const float zLo = p.z - wide;
        const float zHi = p.z + wide;
        for (size_t x = x0; x <= x1; ++x) {
            // The columns y0 .. y1 follow one another: a run of few points is tested whole (a point beyond
            // the z range is beyond reach), a longer one column by column from the low end of the z range.
            const size_t c0 = columnOf(x, y0);
            const size_t c1 = columnOf(x, y1);
            const uint32_t runEnd = start[c1 + 1];
            if (runEnd - start[c0] <= kShortColumn) {
                for (uint32_t k = start[c0]; k < runEnd; ++k) {
                    const Point& q = sorted[k];
                    if (squareDistance(Vec3(q.x, q.y, q.z), p) <= radius2) {
                        out.push_back(int(q.index));
                        if (where)
                            where->push_back(Vec3(q.x, q.y, q.z));
                    }
                }
                continue;
            }
            for (size_t c = c0; c <= c1; ++c) {
                uint32_t k = start[c];
                const uint32_t end = start[c + 1];
                if (end - k > kShortColumn)
                    k = uint32_t(std::lower_bound(sorted.begin() + k, sorted.begin() + end, zLo,
                                                  [](const Point& q, float z) { return q.z < z; })
                                 - sorted.begin());
                for (; k < end && !(sorted[k].z > zHi); ++k) {
                    const Point& q = sorted[k];
                    if (squareDistance(Vec3(q.x, q.y, q.z), p) <= radius2) {
                        out.push_back(int(q.index));
                        if (where)
                            where->push_back(Vec3(q.x, q.y, q.z));
                    }
                }
            }
        }
    }

    const std::vector<Vec3>& points;
    Vec3 origin;
    // The points in column order: a query reads its columns' points in runs.
    std::vector<Point> sorted;
    float cell = 1.f;
    bool gridded = false;
    size_t nx = 0, ny = 0;
    // Column c = columnOf(x, y) holds sorted[start[c]] .. sorted[start[c + 1] - 1].
    std::vector<uint32_t> start;
};

ZpMeshSymmetryPartners::ZpMeshSymmetryPartners(const ZpMesh& m, float t) : mesh(m), positions(ownPositions)
{
    tolerance = t < 0.0f ? (mesh.scene ? mesh.scene->getSymmetryTolerance() : 0.0f) : t;
    const size_t nv = mesh.vertices.size();
    ownPositions.resize(nv);
    const std::vector<ZpMeshVertex>& vertices = mesh.vertices.plain();
    // Each large record read for a few words: the slices run on the worker threads.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, nv, kRecordSlice), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t v = r.begin(); v != r.end(); ++v)
            ownPositions[v] = vertices[v].position;
    });
    buildGrid();
}

ZpMeshSymmetryPartners::ZpMeshSymmetryPartners(const ZpMesh& m, float t, std::vector<Vec3>&& vertexPositions)
    : mesh(m), ownPositions(std::move(vertexPositions)), positions(ownPositions)
{
    tolerance = t < 0.0f ? (mesh.scene ? mesh.scene->getSymmetryTolerance() : 0.0f) : t;
    buildGrid();
}

ZpMeshSymmetryPartners::ZpMeshSymmetryPartners(const ZpMesh& m, float t, const ZpMeshHotFields& hot)
    : mesh(m), positions(hot.positions)
{
    tolerance = t;
    buildGrid();
}

ZpMeshSymmetryPartners& ZpMeshSymmetryPartners::kept(const ZpMesh& mesh, ZpMeshHotFields& hot, float t)
{
    const float resolved = t < 0.0f ? (mesh.scene ? mesh.scene->getSymmetryTolerance() : 0.0f) : t;
    std::unique_ptr<ZpMeshSymmetryPartners>& lookup = hot.partners;
    // A tolerance compared bit for bit: the grid's cells follow it.
    if (lookup && &lookup->mesh == &mesh && lookup->positionsVersion == hot.positionsVersion
        && std::memcmp(&lookup->builtTolerance, &resolved, sizeof(float)) == 0) {
        lookup->reuse();
        return *lookup;
    }
    // On the copy's positions in place: the copy holds the lookup, and a changed position builds it again.
    lookup.reset(new ZpMeshSymmetryPartners(mesh, resolved, hot));
    lookup->positionsVersion = hot.positionsVersion;
    lookup->builtTolerance = resolved;
    return *lookup;
}

void ZpMeshSymmetryPartners::reuse()
{
    tolerance = builtTolerance;
    const size_t nv = positions.size();
    // The images are asked again; those of the last use stay to compare with.
    for (unsigned char& known : imageKnown)
        known = known ? 2 : 0;
    // Searches dropped for changed images leave their hits behind: past a few per vertex, start afresh.
    if (hits.size() > 8 * nv + 4096) {
        hits.clear();
        hitStart.assign(nv, -1);
        hitCount.assign(nv, 0);
    }
}

void ZpMeshSymmetryPartners::takeEdgeEnds(const ZpMeshHotFields& hot)
{
    if (edgesRead && edgeEndsVersion == hot.edgeEndsVersion && ends == &hot.edgeEnds)
        return;
    // Read in place: the copy outlives the lookup it holds, and a change to its ends moves the version on.
    std::vector<int>().swap(ownEdgeEnds);
    ends = &hot.edgeEnds;
    buildEdgeStar();
    edgeEndsVersion = hot.edgeEndsVersion;
}

void ZpMeshSymmetryPartners::takeFaceCorners(const ZpMeshHotFields& hot)
{
    if (facesRead && faceCornersVersion == hot.faceCornersVersion && corners == &hot.faceCorners)
        return;
    std::vector<Corners>().swap(ownFaceCorners);
    corners = &hot.faceCorners;
    buildFaceStar();
    faceCornersVersion = hot.faceCornersVersion;
}

void ZpMeshSymmetryPartners::buildGrid()
{
    const size_t nv = positions.size();
    if (nv)
        grid = std::make_unique<Grid>(positions, tolerance);
    hitStart.assign(nv, -1);
    hitCount.assign(nv, 0);
    mirrorNear.resize(nv);
    images.resize(nv);
    imageKnown.assign(nv, 0);
}

void ZpMeshSymmetryPartners::takeEdgeEnds(std::vector<int>&& taken)
{
    edgeEndsVersion = 0;
    ownEdgeEnds = std::move(taken);
    this->ends = &ownEdgeEnds;
    buildEdgeStar();
}

void ZpMeshSymmetryPartners::takeFaceCorners(std::vector<Corners>&& taken)
{
    faceCornersVersion = 0;
    ownFaceCorners = std::move(taken);
    this->corners = &ownFaceCorners;
    buildFaceStar();
}

void ZpMeshSymmetryPartners::refreshAdjacency()
{
    edgesRead = false;
    facesRead = false;
    edgeEndsVersion = 0;
    faceCornersVersion = 0;
}

void ZpMeshSymmetryPartners::readEdges() const
{
    const std::vector<ZpMeshEdge>& edges = mesh.edges.plain();
    // One pass over the records; the star is built from the compact ends.
    ownEdgeEnds.resize(edges.size() * 2);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, edges.size(), kRecordSlice), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t e = r.begin(); e != r.end(); ++e) {
            ownEdgeEnds[2 * e] = edges[e].v1;
            ownEdgeEnds[2 * e + 1] = edges[e].v2;
        }
    });
    ends = &ownEdgeEnds;
    buildEdgeStar();
}

void ZpMeshSymmetryPartners::buildEdgeStar() const
{
    const size_t nv = positions.size();
    const std::vector<int>& edgeEnds = *ends;
    buildStar(
        nv, edgeEnds.size() / 2,
        [&](size_t e, auto&& add) {
            const int v1 = edgeEnds[2 * e];
            const int v2 = edgeEnds[2 * e + 1];
            if (!inRange(v1, nv) || !inRange(v2, nv))
                return;
            add(v1);
            if (v2 != v1)
                add(v2);
        },
        edgeStart, edgeList);
    edgesRead = true;
    ++edgeGeneration;
}

void ZpMeshSymmetryPartners::readFaces() const
{
    const std::vector<ZpMeshFace>& faces = mesh.faces.plain();
    ownFaceCorners.resize(faces.size());
    tbb::parallel_for(tbb::blocked_range<size_t>(0, faces.size(), kRecordSlice), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t f = r.begin(); f != r.end(); ++f) {
            const ZpMeshFace& face = faces[f];
            ownFaceCorners[f] = Corners{{face.v1, face.v2, face.v3, face.v4}, face.nv};
        }
    });
    corners = &ownFaceCorners;
    buildFaceStar();
}

void ZpMeshSymmetryPartners::buildFaceStar() const
{
    const size_t nv = positions.size();
    const std::vector<Corners>& faceCorners = *corners;
    buildStar(
        nv, faceCorners.size(),
        [&](size_t f, auto&& add) {
            const Corners& face = faceCorners[f];
            const int n = face.nv == 4 ? 4 : 3;
            for (int k = 0; k < n; ++k) {
                const int c = face.v[k];
                if (!inRange(c, nv))
                    return;
            }
            // A corner named twice is listed once, so a face is visited once per distinct corner.
            for (int k = 0; k < n; ++k) {
                const int c = face.v[k];
                bool seen = false;
                for (int j = 0; j < k; ++j)
                    seen = seen || face.v[j] == c;
                if (!seen)
                    add(c);
            }
        },
        faceStart, faceList);
    facesRead = true;
    ++faceGeneration;
}

ZpMeshSymmetryPartners::~ZpMeshSymmetryPartners() = default;

const Vec3& ZpMeshSymmetryPartners::image(int v) const
{
    if (imageKnown[size_t(v)] != 1) {
        const Vec3 m = mesh.scene ? mesh.scene->getSymmetryPosition(positions[size_t(v)], false) : positions[size_t(v)];
        // A search (and an answer) kept from an earlier use holds for the image it was made for only.
        if (imageKnown[size_t(v)] == 2 && std::memcmp(&m, &images[size_t(v)], sizeof(Vec3)) != 0) {
            hitStart[size_t(v)] = -1;
            ++imageEpoch;
        }
        images[size_t(v)] = m;
        imageKnown[size_t(v)] = 1;
    }
    return images[size_t(v)];
}

void ZpMeshSymmetryPartners::updateBound() const
{
    faceBound = squaredBound(tolerance);
    boundTolerance = tolerance;
    exactBound = std::sqrt(faceBound) >= tolerance
                 && !(faceBound > 0.f && std::sqrt(std::nextafter(faceBound, 0.f)) >= tolerance);
}

std::vector<int> ZpMeshSymmetryPartners::partnersOf(Kind kind, const std::vector<uint8_t>& asked)
{
    std::vector<int> found(asked.size(), -1);
    // Nothing asked reads no edges or faces.
    if (std::none_of(asked.begin(), asked.end(), [](uint8_t a) { return a != 0; }))
        return found;
    std::vector<int> list;
    searchAsked(kind, asked, list, found);
    return found;
}

void ZpMeshSymmetryPartners::searchAsked(Kind kind, const std::vector<uint8_t>& which, std::vector<int>& vertexList,
                                         std::vector<int>& out)
{
    vertexList.clear();
    if (kind == Kind::Vertex)
        for (size_t v = 0; v < which.size(); ++v)
            if (which[v])
                vertexList.push_back(int(v));
    prepare(kind == Kind::Vertex ? &vertexList : nullptr, kind == Kind::Edge ? &which : nullptr,
            kind == Kind::Face ? &which : nullptr);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, which.size(), 1024), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i != r.end(); ++i)
            if (which[i])
                out[i] = partnerOf(kind, int(i));
    });
}

const std::vector<int>& ZpMeshSymmetryPartners::keptPartnersOf(Kind kind, const std::vector<uint8_t>& asked)
{
    KeptAnswers& kept = keptAnswers[int(kind)];
    // Nothing asked reads no edges or faces.
    if (std::none_of(asked.begin(), asked.end(), [](uint8_t a) { return a != 0; }))
        return kept.partner;
    const size_t nv = positions.size();
    if (kind == Kind::Edge && !edgesRead)
        readEdges();
    if (kind == Kind::Face && !facesRead)
        readFaces();
    // The images first, each asked of the scene in the order prepare() would ask (the same calls, the same last
    // one), so that whether the kept answers still hold is known before anything is searched.
    if (kind == Kind::Vertex) {
        for (size_t v = 0; v < asked.size() && v < nv; ++v)
            if (asked[v])
                image(int(v));
    } else if (kind == Kind::Edge) {
        const std::vector<int>& edgeEnds = *ends;
        for (size_t e = 0; e < asked.size() && e < edgeEnds.size() / 2; ++e) {
            const int s1 = edgeEnds[2 * e];
            const int s2 = edgeEnds[2 * e + 1];
            if (asked[e] && inRange(s1, nv) && inRange(s2, nv)) {
                image(s1);
                image(s2);
            }
        }
    } else {
        const std::vector<Corners>& faceCorners = *corners;
        for (size_t f = 0; f < asked.size() && f < faceCorners.size(); ++f) {
            if (!asked[f])
                continue;
            const Corners& face = faceCorners[f];
            for (int k = 0; k < (face.nv == 4 ? 4 : 3) && inRange(face.v[k], nv); ++k)
                image(face.v[k]);
        }
    }
    // An answer reads the images of its record's vertices (all worked out by now, any change counted), the
    // positions the lookup was built on, the kind's adjacency and the tolerance.
    const uint64_t adjacency = kind == Kind::Edge ? edgeGeneration : kind == Kind::Face ? faceGeneration : 0;
    const size_t records = kind == Kind::Edge ? mesh.edges.size() : kind == Kind::Face ? mesh.faces.size() : nv;
    constexpr int kUnknown = std::numeric_limits<int>::min();
    if (!kept.valid || kept.imageEpoch != imageEpoch || kept.adjacency != adjacency || kept.records != records
        || std::memcmp(&kept.tolerance, &tolerance, sizeof(float)) != 0 || kept.partner.size() != asked.size()) {
        kept.partner.assign(asked.size(), kUnknown);
        kept.imageEpoch = imageEpoch;
        kept.adjacency = adjacency;
        kept.records = records;
        kept.tolerance = tolerance;
        kept.valid = true;
    }
    std::vector<int>& partner = kept.partner;
    // Only the asked records without a kept answer are searched for.
    pending.resize(asked.size());
    bool any = false;
    for (size_t i = 0; i < asked.size(); ++i) {
        pending[i] = asked[i] && partner[i] == kUnknown ? 1 : 0;
        any = any || pending[i];
    }
    if (!any)
        return partner;
    searchAsked(kind, pending, askedVertices, partner);
    return partner;
}

int ZpMeshSymmetryPartners::partnerOf(Kind kind, int index) const
{
    switch (kind) {
    case Kind::Vertex:
        return vertexPartnerOf(index);
    case Kind::Edge:
        return edgePartner(index, -1);
    case Kind::Face:
        return facePartner(index, -2);
    }
    return -1;
}

void ZpMeshSymmetryPartners::prepare(const std::vector<int>* vertices, const std::vector<uint8_t>* edges,
                                     const std::vector<uint8_t>* faces)
{
    const size_t nv = positions.size();
    if (edges && !edgesRead)
        readEdges();
    if (faces && !facesRead)
        readFaces();
    if (!(boundTolerance == tolerance))
        updateBound();
    const std::vector<int>& edgeEnds = *ends;
    const std::vector<Corners>& faceCorners = *corners;
    // The images to work out in the order the queries would first ask for them, and the vertices still to
    // search, each once (a face query searches at its first corner only).
    std::vector<int> imaged, searched, todo;
    listed.resize(nv, 0);
    const auto add = [&](int v, bool search = true) {
        if (imageKnown[size_t(v)] != 1 && !(listed[size_t(v)] & 1)) {
            listed[size_t(v)] |= 1;
            imaged.push_back(v);
        }
        if (search && !(listed[size_t(v)] & 2)) {
            listed[size_t(v)] |= 2;
            searched.push_back(v);
        }
    };
    if (vertices)
        for (int v : *vertices)
            if (inRange(v, nv))
                add(v);
    if (edges)
        for (size_t e = 0; e < edges->size() && e < edgeEnds.size() / 2; ++e) {
            const int s1 = edgeEnds[2 * e];
            const int s2 = edgeEnds[2 * e + 1];
            if ((*edges)[e] && inRange(s1, nv) && inRange(s2, nv)) {
                add(s1);
                add(s2);
            }
        }
    if (faces)
        for (size_t f = 0; f < faces->size() && f < faceCorners.size(); ++f) {
            if (!(*faces)[f])
                continue;
            const Corners& face = faceCorners[f];
            // As the face query: the corners up to the first one out of range.
            for (int k = 0; k < (face.nv == 4 ? 4 : 3) && inRange(face.v[k], nv); ++k)
                add(face.v[k], k == 0);
        }
    // The images through the scene, in order, as the queries would ask for them; then the searches not kept for
    // the same images.
    for (int v : imaged)
        image(v);
    for (int v : imaged)
        listed[size_t(v)] = 0;
    for (int v : searched) {
        listed[size_t(v)] = 0;
        if (hitStart[size_t(v)] < 0)
            todo.push_back(v);
    }
    // Each slice searches its vertices into a list of its own; the lists are then laid end to end.
    constexpr size_t kSlice = 2048;
    const size_t slices = (todo.size() + kSlice - 1) / kSlice;
    std::vector<std::vector<int>> found(slices);
    const float t2 = tolerance * tolerance;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, slices, 1), [&](const tbb::blocked_range<size_t>& r) {
        std::vector<int> local;
        std::vector<Vec3> localWhere;
        for (size_t s = r.begin(); s != r.end(); ++s) {
            std::vector<int>& list = found[s];
            for (size_t k = s * kSlice; k < std::min(todo.size(), (s + 1) * kSlice); ++k) {
                const size_t v = size_t(todo[k]);
                near(images[v], t2, local, &localWhere);
                findMirrorNear(v, local.data(), localWhere.data(), local.size());
                // Counts and starts relative to the slice until the slices are laid out.
                hitStart[v] = int(list.size());
                hitCount[v] = int(local.size());
                list.insert(list.end(), local.begin(), local.end());
            }
        }
    });
    std::vector<size_t> offset(slices + 1, hits.size());
    for (size_t s = 0; s < slices; ++s)
        offset[s + 1] = offset[s] + found[s].size();
    hits.resize(offset[slices]);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, slices, 1), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t s = r.begin(); s != r.end(); ++s) {
            std::copy(found[s].begin(), found[s].end(), hits.begin() + std::ptrdiff_t(offset[s]));
            for (size_t k = s * kSlice; k < std::min(todo.size(), (s + 1) * kSlice); ++k)
                hitStart[size_t(todo[k])] += int(offset[s]);
        }
    });
}

void ZpMeshSymmetryPartners::mirrorHits(int v, size_t& begin, size_t& count) const
{
    // The image first: a search kept from an earlier use holds only while it is the same.
    const Vec3& m = image(v);
    if (hitStart[size_t(v)] < 0) {
        near(m, tolerance * tolerance, scratch, &scratchWhere);
        if (!(boundTolerance == tolerance))
            updateBound();
        findMirrorNear(size_t(v), scratch.data(), scratchWhere.data(), scratch.size());
        hitStart[size_t(v)] = int(hits.size());
        hitCount[size_t(v)] = int(scratch.size());
        hits.insert(hits.end(), scratch.begin(), scratch.end());
    }
    begin = size_t(hitStart[size_t(v)]);
    count = size_t(hitCount[size_t(v)]);
}

void ZpMeshSymmetryPartners::findMirrorNear(size_t v, const int* found, const Vec3* where, size_t count) const
{
    // The tests of the edge and face searches, on the same candidates they read (their positions as the search
    // read them: the same values).
    const Vec3& m = images[v];
    const float t2 = tolerance * tolerance;
    MirrorNear one{-1, -1, tolerance};
    for (size_t k = 0; k < count; ++k) {
        const int w = found[k];
        const Vec3& p = where[k];
        if (squareDistance(p, m) < t2)
            one.edge = one.edge == -1 ? w : -2;
        if (exactBound ? squareDistance(m, p) < faceBound : distance(m, p) < tolerance)
            one.face = one.face == -1 ? w : -2;
    }
    mirrorNear[v] = one;
}

const ZpMeshSymmetryPartners::MirrorNear* ZpMeshSymmetryPartners::knownMirrorNear(int v) const
{
    const MirrorNear& one = mirrorNear[size_t(v)];
    if (hitStart[size_t(v)] < 0 || std::memcmp(&one.tolerance, &tolerance, sizeof(float)) != 0
        || !(boundTolerance == tolerance))
        return nullptr;
    return &one;
}

void ZpMeshSymmetryPartners::near(const Vec3& p, float bound2, std::vector<int>& out, std::vector<Vec3>* where) const
{
    out.clear();
    if (where)
        where->clear();
    if (!grid)
        return;
    // Slack over the exact bound so that rounding never drops a vertex the exact tests accept.
    grid->near(p, bound2 * 1.0001f + std::numeric_limits<float>::min(), out, where);
}

int ZpMeshSymmetryPartners::vertexPartner(const Vec3& point) const
{
    const Vec3 m = mesh.scene ? mesh.scene->getSymmetryPosition(point, false) : point;
    const float t2 = tolerance * tolerance;
    near(m, t2, scratch);
    return nearestCandidate(positions, scratch.data(), scratch.size(), m, t2);
}

int ZpMeshSymmetryPartners::vertexPartnerOf(int v) const
{
    if (!inRange(v, positions.size()))
        return -1;
    size_t begin = 0, count = 0;
    mirrorHits(v, begin, count);
    const Vec3& m = image(v);
    return nearestCandidate(positions, hits.data() + begin, count, m, tolerance * tolerance);
}

int ZpMeshSymmetryPartners::edgePartner(int e, int skip) const
{
    const size_t nv = positions.size();
    if (!inRange(e, mesh.edges.size()))
        return -1;
    if (!edgesRead)
        readEdges();
    const std::vector<int>& edgeEnds = *ends;
    if (!inRange(e, edgeEnds.size() / 2))
        return -1;
    const int s1 = edgeEnds[2 * size_t(e)];
    const int s2 = edgeEnds[2 * size_t(e) + 1];
    if (!inRange(s1, nv) || !inRange(s2, nv))
        return -1;
    const float t2 = tolerance * tolerance;
    const Vec3 m1 = image(s1);
    const Vec3 m2 = image(s2);
    size_t beginA = 0, countA = 0, beginB = 0, countB = 0;
    mirrorHits(s1, beginA, countA);
    mirrorHits(s2, beginB, countB);
    const MirrorNear* oneA = knownMirrorNear(s1);
    const MirrorNear* oneB = knownMirrorNear(s2);
    if (oneA && oneB) {
        // With no vertex near a mirrored end no edge qualifies; with one near each, the qualifying edges join
        // those two, and the first is the lowest among the edges at the first (listed in index order).
        const int a = oneA->edge;
        const int b = oneB->edge;
        if (a == -1 || b == -1)
            return -1;
        if (a >= 0 && b >= 0) {
            for (int k = edgeStart[size_t(a)]; k < edgeStart[size_t(a) + 1]; ++k) {
                const int candidate = edgeList[size_t(k)];
                if (candidate == e)
                    continue;
                const int c1 = edgeEnds[2 * size_t(candidate)];
                const int c2 = edgeEnds[2 * size_t(candidate) + 1];
                if (c1 == skip || c2 == skip)
                    continue;
                if ((c1 == a && c2 == b) || (c2 == a && c1 == b))
                    return candidate;
            }
            return -1;
        }
    }
    const int* hitsA = hits.data() + beginA;
    const int* hitsB = hits.data() + beginB;
    int result = -1;
    // Every qualifying edge has an end near the first mirrored end.
    const auto search = [&](const auto& nearA, const auto& nearB) {
        for (size_t h = 0; h < countA; ++h) {
            const int v = hitsA[h];
            if (!nearA(v))
                continue;
            for (int k = edgeStart[size_t(v)]; k < edgeStart[size_t(v) + 1]; ++k) {
                const int candidate = edgeList[size_t(k)];
                if (candidate == e || (result >= 0 && candidate >= result))
                    continue;
                const int c1 = edgeEnds[2 * size_t(candidate)];
                const int c2 = edgeEnds[2 * size_t(candidate) + 1];
                if (c1 == skip || c2 == skip)
                    continue;
                if ((nearA(c1) && nearB(c2)) || (nearA(c2) && nearB(c1)))
                    result = candidate;
            }
        }
    };
    // The vertices near each mirrored end: usually one or none, looked through directly (nothing shared is
    // written, so that searches may run side by side); flags of the calling thread for long lists.
    constexpr size_t kFew = 16;
    if (countA <= kFew && countB <= kFew) {
        int listA[kFew], listB[kFew];
        size_t nA = 0, nB = 0;
        for (size_t k = 0; k < countA; ++k)
            if (squareDistance(positions[size_t(hitsA[k])], m1) < t2)
                listA[nA++] = hitsA[k];
        for (size_t k = 0; k < countB; ++k)
            if (squareDistance(positions[size_t(hitsB[k])], m2) < t2)
                listB[nB++] = hitsB[k];
        search([&](int v) { return std::find(listA, listA + nA, v) != listA + nA; },
               [&](int v) { return std::find(listB, listB + nB, v) != listB + nB; });
        return result;
    }
    static thread_local std::vector<unsigned char> flagA, flagB;
    if (flagA.size() < nv) {
        flagA.resize(nv, 0);
        flagB.resize(nv, 0);
    }
    for (size_t k = 0; k < countA; ++k)
        flagA[size_t(hitsA[k])] = squareDistance(positions[size_t(hitsA[k])], m1) < t2 ? 1 : 0;
    for (size_t k = 0; k < countB; ++k)
        flagB[size_t(hitsB[k])] = squareDistance(positions[size_t(hitsB[k])], m2) < t2 ? 1 : 0;
    search([&](int v) { return flagA[size_t(v)] != 0; }, [&](int v) { return flagB[size_t(v)] != 0; });
    for (size_t k = 0; k < countA; ++k)
        flagA[size_t(hitsA[k])] = 0;
    for (size_t k = 0; k < countB; ++k)
        flagB[size_t(hitsB[k])] = 0;
    return result;
}

int ZpMeshSymmetryPartners::facePartner(int f, int skip) const
{
    const size_t nv = positions.size();
    if (!inRange(f, mesh.faces.size()))
        return -1;
    if (!facesRead)
        readFaces();
    const std::vector<Corners>& faceCorners = *corners;
    if (!inRange(f, faceCorners.size()))
        return -1;
    const Corners& source = faceCorners[size_t(f)];
    const int n = source.nv == 4 ? 4 : 3;
    // As the mesh's own search: a triangle's fourth tested point is the origin, and a triangle candidate is
    // tested against the first three points only.
    Vec3 m[4];
    for (int k = 0; k < n; ++k) {
        const int c = source.v[k];
        if (!inRange(c, nv))
            return -1;
        m[k] = image(c);
    }
    if (n == 3)
        m[3] = Vec3(0.f, 0.f, 0.f);
    // distance < tolerance tested as squareDistance < bound, the same answers without a root per test.
    if (!(boundTolerance == tolerance))
        updateBound();
    const float bound = faceBound;
    const bool exact = exactBound;
    const float t = tolerance;
    const auto within = [bound, exact, t](const Vec3& a, const Vec3& b) {
        return exact ? squareDistance(a, b) < bound : distance(a, b) < t;
    };
    size_t begin = 0, count = 0;
    mirrorHits(source.v[0], begin, count);
    int result = -1;
    // The corners tested of face g as a candidate (0 for the face itself or one naming the skipped vertex).
    const auto candidateCorners = [&](int g) {
        if (g == f)
            return 0;
        const Corners& face = faceCorners[size_t(g)];
        if (namesCorner(face, skip))
            return 0;
        return face.nv == 4 ? 4 : 3;
    };
    // A quad whose mirrored corners each have one vertex (or none) near them, where every corner was searched: a
    // corner tests as near exactly when it is that vertex, so a candidate qualifies when it holds the near
    // vertex of each point it is tested against, and the last qualifying one is the first from the end of the
    // faces at the first near vertex (listed in index order).
    if (n == 4) {
        int one[4];
        bool known = true;
        for (int k = 0; k < 4 && known; ++k) {
            const MirrorNear* near = knownMirrorNear(source.v[k]);
            known = near && near->face != -2;
            one[k] = known ? near->face : -1;
        }
        if (known) {
            if (one[0] < 0)
                return -1;
            for (int k = faceStart[size_t(one[0]) + 1]; k-- > faceStart[size_t(one[0])];) {
                const int g = faceList[size_t(k)];
                const int corners = candidateCorners(g);
                if (corners == 0)
                    continue;
                const Corners& face = faceCorners[size_t(g)];
                bool match = true;
                for (int s = 0; s < corners && match; ++s)
                    match = one[s] >= 0 && std::find(face.v, face.v + corners, one[s]) != face.v + corners;
                if (match)
                    return g;
            }
            return -1;
        }
    }
    // Every qualifying face has a corner closer than the tolerance to the first mirrored corner.
    for (size_t h = begin; h < begin + count; ++h) {
        const int v = hits[h];
        if (!within(m[0], positions[size_t(v)]))
            continue;
        for (int k = faceStart[size_t(v)]; k < faceStart[size_t(v) + 1]; ++k) {
            const int g = faceList[size_t(k)];
            if (g <= result)
                continue;
            const int corners = candidateCorners(g);
            if (corners == 0)
                continue;
            const Corners& face = faceCorners[size_t(g)];
            // Each tested point needs some corner closer than the tolerance (the nearest one is, exactly when
            // any is).
            bool match = true;
            for (int s = 0; s < corners && match; ++s) {
                bool any = false;
                for (int c = 0; c < corners && !any; ++c)
                    any = within(m[s], positions[size_t(face.v[c])]);
                match = any;
            }
            if (match)
                result = g;
        }
    }
    return result;
}
