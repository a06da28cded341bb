// Data derived from a reference mesh's triangles after a load: triangle and vertex normals, size
// statistics with the bounding box, per-vertex neighbour lists, and the small accessors the tools, the
// scene's queries and the features read single vertices and triangles through.
// TBB before Qt: Qt's "emit" keyword breaks the TBB headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include "objects/referencemesh/ZpReferenceMesh.h"

#include "app/ZpInterface.h"
#include "framework/ZpLog.h"
#include "geometry/ZpGeometry.h"
#include "objects/referencemesh/ZpReferenceMeshDetail.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

// Reads entry v of any array packed as three floats, normals included; v must lie within the
// array. The index is widened first because 3 * v would wrap in 32 bits from v = 1431655766 on.
inline Vec3 vertexAt(const float* vertices, uint32_t v)
{
    return Vec3(vertices[3 * size_t(v)], vertices[3 * size_t(v) + 1], vertices[3 * size_t(v) + 2]);
}

// Partial result of one range of triangles. The starting values are neutral for join: infinity for
// minima, and 0 for sums and for maxima of lengths and areas, which cannot be negative.
struct ZpStatsSums
{
    // The sums are doubles because a float total would lose small triangles once it had grown
    // large.
    double area = 0.0;
    float minArea = std::numeric_limits<float>::infinity();
    float maxArea = 0.f;
    double perimeter = 0.0;
    float minPerimeter = std::numeric_limits<float>::infinity();
    float maxPerimeter = 0.f;
    double edges = 0.0;
    float minEdge = std::numeric_limits<float>::infinity();
    float maxEdge = 0.f;
    // The box starts inside out, so the first corner sets both ends.
    Vec3 lo = Vec3(std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                   std::numeric_limits<float>::infinity());
    Vec3 hi = Vec3(-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                   -std::numeric_limits<float>::infinity());

    // Minima and maxima do not depend on how the triangles were split among tasks; the sums may
    // differ in their last digits, as the order of additions varies.
    void join(const ZpStatsSums& o)
    {
        area += o.area;
        minArea = std::min(minArea, o.minArea);
        maxArea = std::max(maxArea, o.maxArea);
        perimeter += o.perimeter;
        minPerimeter = std::min(minPerimeter, o.minPerimeter);
        maxPerimeter = std::max(maxPerimeter, o.maxPerimeter);
        edges += o.edges;
        minEdge = std::min(minEdge, o.minEdge);
        maxEdge = std::max(maxEdge, o.maxEdge);
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], o.lo[a]);
            hi[a] = std::max(hi[a], o.hi[a]);
        }
    }
};

} // namespace

// --- normals ------------------------------------------------------------------------------------------------

void ZpReferenceMesh::buildTriangleNormals()
{
    zpLog(interface) << "Calculate triangle normals...";
    if (interface)
        interface->startTimer();
    // Vertices and triangles must be loaded by now. Without an output array only the log lines and
    // the timer run.
    const float* p = vertices;
    const ZpReferenceTriangle* tris = triangles;
    float* out = triangleNormals;
    if (out) {
        tbb::parallel_for(tbb::blocked_range<uint32_t>(0, numTriangles, 1024), [=](const tbb::blocked_range<uint32_t>& r) {
            for (uint32_t i = r.begin(); i != r.end(); ++i) {
                const ZpReferenceTriangle& t = tris[i];
                const Vec3 a = vertexAt(p, t.v[0]);
                // The edges are brought to unit length before the cross product so that tiny
                // triangles keep a direction. With edges of 1e-12 the raw product is near 1e-24,
                // and its square, needed for the length, is too small for a float.
                const Vec3 e1 = normalize(vertexAt(p, t.v[1]) - a);
                const Vec3 e2 = normalize(vertexAt(p, t.v[2]) - a);
                // The corner order decides which way the normal points, so reversing a triangle's
                // corners turns it round.
                const Vec3 n = normalize(cross(e1, e2));
                out[3 * size_t(i)] = n.x;
                out[3 * size_t(i) + 1] = n.y;
                out[3 * size_t(i) + 2] = n.z;
            }
        });
    }
    if (interface)
        interface->logDoneTimer();
}

// Averages the triangle normals around each vertex, so buildTriangleNormals must have run. It also
// leaves the triangle lists in vertexNeighbours, which buildNeighbourLists can then reuse. After a
// false result the mesh has been cleared and its arrays must not be used.
bool ZpReferenceMesh::buildVertexNormals()
{
    zpLog(interface) << "Calculate vertex normals...";
    if (interface)
        interface->startTimer();
    // Kept in a local until the lists are built, so the member never points at an array that is
    // given up again.
    float* normals = static_cast<float*>(allocate(numVertices, 3 * sizeof(float), true));
    if (!normals || !buildTriangleLists()) {
        // The load fails instead of ending the program.
        if (normals && interface)
            interface->memoryError();
        // normals may be null here, which free accepts.
        std::free(normals);
        clear();
        return false;
    }
    std::free(vertexNormals);
    vertexNormals = normals;
    numVertexNormals = numVertices;

    // There is now one normal per vertex, so each corner's normal index becomes its vertex index;
    // getNormal looks normals up through n.
    ZpReferenceTriangle* tris = triangles;
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, numTriangles, 4096), [tris](const tbb::blocked_range<uint32_t>& r) {
        for (uint32_t i = r.begin(); i != r.end(); ++i)
            for (int k = 0; k < 3; ++k)
                tris[i].n[k] = tris[i].v[k];
    });
    // Each vertex sums its triangles in triangle order (a triangle naming it twice counts twice), so the
    // result does not depend on how the work is split.
    const float* tn = triangleNormals;
    const ZpPackedLists<uint32_t>& around = vertexNeighbours.triangles;
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, numVertices, 4096), [=, &around](const tbb::blocked_range<uint32_t>& r) {
        for (uint32_t v = r.begin(); v != r.end(); ++v) {
            const ZpListSpan<uint32_t> list = around[v];
            // A vertex that no triangle uses has no average, and dividing by its count would
            // divide by zero.
            if (list.empty())
                continue;
            float sum[3] = {0.f, 0.f, 0.f};
            for (uint32_t t : list) {
                sum[0] += tn[3 * size_t(t)];
                sum[1] += tn[3 * size_t(t) + 1];
                sum[2] += tn[3 * size_t(t) + 2];
            }
            // Every triangle weighs the same, whatever its size. Normals (1,0,0) and (0,1,0)
            // average to (0.5,0.5,0) and come out as about (0.707,0.707,0).
            const float count = float(list.size());
            const Vec3 n = normalize(Vec3(sum[0] / count, sum[1] / count, sum[2] / count));
            normals[3 * size_t(v)] = n.x;
            normals[3 * size_t(v) + 1] = n.y;
            normals[3 * size_t(v) + 2] = n.z;
        }
    });
    if (interface)
        interface->logDoneTimer();
    return true;
}

// --- statistics ---------------------------------------------------------------------------------------------

void ZpReferenceMesh::calcStats()
{
    // All results are reset first, so a mesh without triangles reports zeros instead of the
    // figures of an earlier call.
    const float inf = std::numeric_limits<float>::infinity();
    totalArea = minArea = maxArea = meanArea = 0.f;
    minPerimeter = maxPerimeter = meanPerimeter = 0.f;
    minEdgeLength = maxEdgeLength = meanEdgeLength = 0.f;
    statsCenter = statsSize = bboxCenter = bboxSize = Vec3();
    // Without triangles the box stays inside out, with its minimum above its maximum; code that
    // reads it must allow for that.
    bboxMin = Vec3(inf, inf, inf);
    bboxMax = Vec3(-inf, -inf, -inf);
    if (numTriangles == 0 || !triangles || !vertices)
        return;

    const float* p = vertices;
    const ZpReferenceTriangle* tris = triangles;
    // Each task adds its triangles to its own ZpStatsSums and join merges them, so no locking is
    // needed.
    const ZpStatsSums sums = tbb::parallel_reduce(
        tbb::blocked_range<uint32_t>(0, numTriangles, 1024), ZpStatsSums(),
        [=](const tbb::blocked_range<uint32_t>& r, ZpStatsSums s) {
            for (uint32_t i = r.begin(); i != r.end(); ++i) {
                const ZpReferenceTriangle& t = tris[i];
                const Vec3 c[3] = {vertexAt(p, t.v[0]), vertexAt(p, t.v[1]), vertexAt(p, t.v[2])};
                // Half the length of the cross product: legs of 3 and 4 at a right angle give 12 /
                // 2 = 6.
                const float area = 0.5f * len(cross(c[1] - c[0], c[2] - c[0]));
                s.area += area;
                s.minArea = std::min(s.minArea, area);
                s.maxArea = std::max(s.maxArea, area);
                const float edges[3] = {distance(c[1], c[0]), distance(c[2], c[1]), distance(c[2], c[0])};
                float perimeter = 0.f;
                for (float e : edges) {
                    // Collapsed edges are left out, or one of them would pull the shortest edge
                    // down to 0. Written this way, the test also skips a length that is not a
                    // number.
                    if (!(e > 0.f))
                        continue;
                    perimeter += e;
                    s.edges += e;
                    s.minEdge = std::min(s.minEdge, e);
                    s.maxEdge = std::max(s.maxEdge, e);
                }
                s.perimeter += perimeter;
                // Unlike the shortest edge, the smallest perimeter can be 0, when all three
                // corners coincide.
                s.minPerimeter = std::min(s.minPerimeter, perimeter);
                s.maxPerimeter = std::max(s.maxPerimeter, perimeter);
                // The box grows by triangle corners, so a vertex that no triangle uses does not
                // widen it.
                for (const Vec3& corner : c) {
                    for (int a = 0; a < 3; ++a) {
                        s.lo[a] = std::min(s.lo[a], corner[a]);
                        s.hi[a] = std::max(s.hi[a], corner[a]);
                    }
                }
            }
            return s;
        },
        [](ZpStatsSums a, const ZpStatsSums& b) {
            a.join(b);
            return a;
        });

    const float count = float(numTriangles);
    totalArea = float(sums.area);
    minArea = sums.minArea;
    maxArea = sums.maxArea;
    meanArea = float(sums.area / double(numTriangles));
    minPerimeter = sums.minPerimeter;
    maxPerimeter = sums.maxPerimeter;
    meanPerimeter = float(sums.perimeter / double(numTriangles));
    // No edge of non-zero length: the edge extremes stay 0.
    minEdgeLength = sums.minEdge < inf ? sums.minEdge : 0.f;
    maxEdgeLength = sums.maxEdge;
    // Divides by three edges per triangle: a single triangle with sides 3, 4 and 5 gives 12 / 3 =
    // 4. An edge shared by two triangles enters twice, and skipped edges still count in the
    // divisor.
    meanEdgeLength = float(sums.edges / (3.0 * double(count)));
    // These two come from the members bbCentre and bbSize and not from the sums, so those must be
    // set before this call.
    statsCenter = bbCentre;
    statsSize = bbSize;
    bboxMin = sums.lo;
    bboxMax = sums.hi;
    // Centre and size follow from the corner box just found: 2 to 6 along one axis gives centre 4
    // and size 4.
    bboxCenter = (bboxMin + bboxMax) * 0.5f;
    bboxSize = Vec3(std::fabs(bboxMax.x - bboxMin.x), std::fabs(bboxMax.y - bboxMin.y), std::fabs(bboxMax.z - bboxMin.z));
}

// --- neighbours ---------------------------------------------------------------------------------------------

bool ZpReferenceMesh::buildTriangleLists()
{
    // Packs all lists into one array, with list v running from offsets[v] up to offsets[v + 1].
    // Triangles (0,1,2) and (0,2,3) give counts 2, 1, 2, 1, offsets 0, 2, 3, 5, 6 and entries 0 1,
    // 0, 0 1, 1.
    ZpPackedLists<uint32_t>& around = vertexNeighbours.triangles;
    try {
        // Counted and filled in parallel, then each list sorted: every list is in triangle order. A triangle
        // that names one vertex at two or three corners is listed once at that vertex: both walks below
        // skip a corner that repeats an earlier one, so that counting and filling agree.
        const auto repeatsEarlier = [](const ZpReferenceTriangle& t, int k) {
            return (k > 0 && t.v[k] == t.v[0]) || (k > 1 && t.v[k] == t.v[1]);
        };
        // The counters are atomic because triangles handled by different tasks can share a vertex.
        // They are set to 0 explicitly below, as new does not do so for them in every language
        // version.
        std::unique_ptr<std::atomic<uint32_t>[]> counts(new std::atomic<uint32_t>[size_t(numVertices) + 1]);
        const ZpReferenceTriangle* tris = triangles;
        tbb::parallel_for(tbb::blocked_range<uint32_t>(0, numVertices + 1, 8192), [&](const tbb::blocked_range<uint32_t>& r) {
            for (uint32_t v = r.begin(); v != r.end(); ++v)
                counts[v].store(0, std::memory_order_relaxed);
        });
        // Relaxed order is enough: only the totals matter, and each parallel loop has finished
        // before the next step reads them.
        tbb::parallel_for(tbb::blocked_range<uint32_t>(0, numTriangles, 4096), [&](const tbb::blocked_range<uint32_t>& r) {
            for (uint32_t i = r.begin(); i != r.end(); ++i)
                for (int k = 0; k < 3; ++k)
                    if (!repeatsEarlier(tris[i], k))
                        counts[tris[i].v[k]].fetch_add(1, std::memory_order_relaxed);
        });
        around.offsets.resize(size_t(numVertices) + 1);
        uint32_t total = 0;
        for (uint32_t v = 0; v < numVertices; ++v) {
            around.offsets[v] = total;
            total += counts[v].load(std::memory_order_relaxed);
            // From here on the counter serves as the write position of its list, starting at the
            // list's first slot.
            counts[v].store(around.offsets[v], std::memory_order_relaxed);
        }
        // The extra last offset closes the final list, so the end of any list can be read as
        // offsets[v + 1].
        around.offsets[numVertices] = total;
        around.entries.resize(total);
        uint32_t* entries = around.entries.data();
        // fetch_add hands out each slot once, so tasks never write to the same entry. Which
        // triangle gets which slot depends on timing, and the sort below removes that.
        tbb::parallel_for(tbb::blocked_range<uint32_t>(0, numTriangles, 4096), [&](const tbb::blocked_range<uint32_t>& r) {
            for (uint32_t i = r.begin(); i != r.end(); ++i)
                for (int k = 0; k < 3; ++k)
                    if (!repeatsEarlier(tris[i], k))
                        entries[counts[tris[i].v[k]].fetch_add(1, std::memory_order_relaxed)] = i;
        });
        tbb::parallel_for(tbb::blocked_range<uint32_t>(0, numVertices, 4096), [&](const tbb::blocked_range<uint32_t>& r) {
            for (uint32_t v = r.begin(); v != r.end(); ++v)
                std::sort(entries + around.offsets[v], entries + around.offsets[v + 1]);
        });
    } catch (const std::bad_alloc&) {
        // A half-built set must not remain, because buildNeighbourLists takes a matching size to
        // mean finished lists.
        around.clear();
        return false;
    }
    return true;
}

bool ZpReferenceMesh::buildNeighbourLists()
{
    try {
        ZpPackedLists<uint32_t>& around = vertexNeighbours.triangles;
        // Lists left by buildVertexNormals are reused. Only their number is compared, so lists
        // that belong to other triangles have to be cleared before this call.
        if (around.size() != numVertices && !buildTriangleLists())
            return false;
        ZpPackedLists<uint32_t>& near = vertexNeighbours.vertices;
        // All offsets start at 0, which already describes an empty list for every vertex; a mesh
        // without triangles is therefore complete at the return below.
        near.offsets.assign(size_t(numVertices) + 1, 0);
        near.entries.clear();
        if (numTriangles == 0)
            return true;

        // For every triangle of the vertex, the other corners of the triangle from the vertex's first corner
        // on, each vertex once and never the vertex itself: at most two per triangle, also when a triangle
        // names the vertex twice. Counted first, then written, each vertex on its own so that no list is shared.
        const ZpReferenceTriangle* tris = triangles;
        // Writes the neighbours of v to out, which needs room for two entries per listed triangle,
        // and returns how many there are. For v = 0 with triangles (0,1,2) and (0,2,3) it finds 1,
        // 2, then skips the known 2 and adds 3.
        const auto collect = [&around, tris](uint32_t v, uint32_t* out) {
            // A short list is searched; a long one (a fan around one vertex) is sorted, so that a vertex
            // of a million triangles costs no more than its triangles.
            const bool longList = around[v].size() > 32;
            uint32_t count = 0;
            for (uint32_t t : around[v]) {
                const ZpReferenceTriangle& tri = tris[t];
                // The list holds only triangles that name v, so if neither of the first two
                // corners matches, it is the third. For (5,7,9) and v = 7, k is 1 and the others
                // are 9 and 5.
                const int k = tri.v[0] == v ? 0 : (tri.v[1] == v ? 1 : 2);
                const uint32_t others[2] = {tri.v[(k + 1) % 3], tri.v[(k + 2) % 3]};
                for (uint32_t o : others) {
                    // Happens when a triangle names v more than once, as (4,4,6) does for v = 4.
                    if (o == v)
                        continue;
                    bool known = false;
                    for (uint32_t i = 0; i < count && !known && !longList; ++i)
                        known = out[i] == o;
                    if (!known)
                        out[count++] = o;
                }
            }
            // Repeats were let through for a long list and are removed here. Its neighbours end up
            // in ascending order, while a short list keeps the order in which they were found.
            if (longList) {
                std::sort(out, out + count);
                count = uint32_t(std::unique(out, out + count) - out);
            }
            return count;
        };
        std::vector<uint32_t> counts(numVertices);
        tbb::parallel_for(tbb::blocked_range<uint32_t>(0, numVertices, 1024), [&](const tbb::blocked_range<uint32_t>& r) {
            // One buffer per task, resized for each vertex, so tasks do not share it and memory is
            // mostly reused.
            std::vector<uint32_t> scratch;
            for (uint32_t v = r.begin(); v != r.end(); ++v) {
                scratch.resize(2 * size_t(around[v].size()));
                counts[v] = collect(v, scratch.data());
            }
        });
        // Running sum over the counts: 3, 2, 3 become offsets 0, 3, 5, 8. Each step needs the one
        // before it, so this loop is serial.
        for (uint32_t v = 0; v < numVertices; ++v)
            near.offsets[v + 1] = near.offsets[v] + counts[v];
        near.entries.resize(near.offsets.back());
        tbb::parallel_for(tbb::blocked_range<uint32_t>(0, numVertices, 1024), [&](const tbb::blocked_range<uint32_t>& r) {
            std::vector<uint32_t> scratch;
            for (uint32_t v = r.begin(); v != r.end(); ++v) {
                scratch.resize(2 * size_t(around[v].size()));
                // Must find the same number as the first pass, since the offsets were laid out
                // from it; collect therefore may depend only on v and the unchanged lists.
                const uint32_t n = collect(v, scratch.data());
                // A vertex without triangles has an empty list: nothing to copy, and no buffer to copy from.
                if (n != 0)
                    std::memcpy(near.entries.data() + near.offsets[v], scratch.data(), n * sizeof(uint32_t));
            }
        });
    } catch (const std::bad_alloc&) {
        // Drops the triangle lists as well, so neither half of the neighbour data outlives a
        // failure.
        vertexNeighbours.clear();
        return false;
    }
    return true;
}

bool ZpReferenceMesh::buildVertexNeighbours()
{
    // Reports a lack of memory but, unlike buildVertexNormals, leaves the mesh itself loaded.
    if (buildNeighbourLists())
        return true;
    if (interface)
        interface->memoryError();
    return false;
}

// With clearFirst false the triangles are added to those already in the list, each once, so a
// caller can gather the surroundings of several vertices. The search is linear and slows down as
// the list grows.
void ZpReferenceMesh::getVertexNeighbourTriangles(uint32_t vertex, std::vector<uint32_t>& list, bool clearFirst) const
{
    if (clearFirst)
        list.clear();
    // A vertex without stored lists adds nothing; entries already there stay.
    if (vertex >= vertexNeighbours.size())
        return;
    for (uint32_t t : vertexNeighbours.neighbourTriangles(vertex))
        if (std::find(list.begin(), list.end(), t) == list.end())
            list.push_back(t);
}

// Computed on each call from the triangle normals and the neighbour lists, not from vertexNormals.
// A vertex without triangles gets the fixed direction (1, 0, 0).
Vec3 ZpReferenceMesh::getVertexSmoothNormal(uint32_t vertex) const
{
    if (vertex >= vertexNeighbours.size() || vertexNeighbours.neighbourTriangles(vertex).empty())
        return Vec3(1.f, 0.f, 0.f);
    Vec3 sum;
    for (uint32_t t : vertexNeighbours.neighbourTriangles(vertex))
        sum += getTriangleNormal(t);
    const float l = len(sum);
    // Opposite normals can cancel out; the zero vector is then returned undivided, so callers
    // cannot rely on unit length.
    return l == 0.f ? sum : sum / l;
}

// There is no range check: triangle must be below numTriangles and the arrays must be loaded.
void ZpReferenceMesh::getTriangleVertices(uint32_t triangle, Vec3& a, Vec3& b, Vec3& c) const
{
    const ZpReferenceTriangle& t = triangles[triangle];
    a = vertexAt(vertices, t.v[0]);
    b = vertexAt(vertices, t.v[1]);
    c = vertexAt(vertices, t.v[2]);
}

// An index out of range gives the default vector, which a caller cannot tell from a vertex at that
// position.
Vec3 ZpReferenceMesh::getVertex(uint32_t vertex) const
{
    if (vertex >= numVertices || !vertices)
        return Vec3();
    return vertexAt(vertices, vertex);
}

// Goes through the corner's normal index, so vertexNormals must exist and corner must be 0, 1 or
// 2.
Vec3 ZpReferenceMesh::getNormal(uint32_t triangle, int corner) const
{
    return vertexAt(vertexNormals, triangles[triangle].n[corner]);
}

// Meaningful only after buildTriangleNormals; the index is not checked.
Vec3 ZpReferenceMesh::getTriangleNormal(uint32_t triangle) const
{
    return vertexAt(triangleNormals, triangle);
}
