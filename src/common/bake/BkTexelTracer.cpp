/*
 * Traces rays for the map texels that the bake triangles cover in UV space and writes the averaged
 * results into shared map buffers. traceAllTriangles spreads the triangles over TBB threads;
 * traceMaps finds a triangle's rows and columns from its edges, and traceTexel casts the
 * sub-sample rays, averages their hits and starts the cavity, occlusion and transmission rays from
 * that average. The threads share the maps, the coverage mask, the row counter and the stop flag.
 * A texel belongs to the triangle that first sets its mask byte, so texels already marked before
 * the run are left alone.
 */
#include "bake/BkTexelTracer.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

namespace {

// How often the calling thread reports the traced share and polls the abort check.
constexpr int64_t kPollNanoseconds = 50'000'000;

int64_t steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Texel-space coordinates beyond this are refused: rows, columns and the edge walk's products then stay
// far inside 64-bit integers, and every row or column number inside 32 bits.
constexpr float kTexelLimit = 1073741824.0f; // 2^30

inline Vec3 toVec(const BkRawPoint& p) { return Vec3(p.x, p.y, p.z); }

// A direction with no length becomes (1, 0, 0) so that no frame or ray is left without one.
inline Vec3 unitOrX(const Vec3& v)
{
    const float l = std::sqrt(dot(v, v));
    if (!(l > 0.0f) || !std::isfinite(l))
        return Vec3(1.0f, 0.0f, 0.0f);
    return Vec3(v.x / l, v.y / l, v.z / l);
}

// Barycentric weights of the texel-space point (px, py).
inline void weightsAt(const float* X, const float* Y, float area, float px, float py, float* w)
{
    // Each weight is the signed area opposite a corner over the signed area of the whole, so the
    // winding cancels out. Corners (0, 0), (4, 0), (0, 4) have area 16, and the point (1, 1) gets
    // 0.5, 0.25 and 0.25. The caller has to rule out a zero area.
    w[0] = ((X[1] - px) * (Y[2] - py) - (X[2] - px) * (Y[1] - py)) / area;
    w[1] = ((Y[0] - py) * (X[2] - px) - (X[0] - px) * (Y[2] - py)) / area;
    w[2] = ((X[0] - px) * (Y[1] - py) - (X[1] - px) * (Y[0] - py)) / area;
}

// Rounds towards plus infinity, where plain division truncates towards zero: 5 by 2 gives 3, -5 by
// 2 gives -2.
inline int64_t ceilDiv(int64_t a, int64_t b) // b > 0
{
    return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}

// The triangle's corners in texels of a W x H map; false when one lies too far off the map to trace.
bool texelCorners(const BkRawTriangle& triangle, int W, int H, float X[3], float Y[3])
{
    for (int i = 0; i < 3; ++i) {
        X[i] = static_cast<float>(static_cast<double>(W - 1) * static_cast<double>(triangle.texCoord[i].u));
        Y[i] = static_cast<float>(static_cast<double>(H - 1) * static_cast<double>(triangle.texCoord[i].v));
        // The negated comparison also refuses a NaN coordinate, which a plain >= test would let
        // through.
        if (!(std::fabs(X[i]) < kTexelLimit) || !(std::fabs(Y[i]) < kTexelLimit))
            return false;
    }
    return true;
}

} // namespace

// Orders the edge's corners by v and rounds them to whole texels, ready for its first row. The
// error starts at dy, the upper end of the range (0, dy] that the stepping keeps.
void getEdge(BkEdge* edge, const BkRawTriangle& triangle, int i, int j, int width, int height)
{
    const bool iOnTop = triangle.texCoord[i].v <= triangle.texCoord[j].v;
    edge->top = iOnTop ? i : j;
    edge->bottom = iOnTop ? j : i;
    const float w = static_cast<float>(width - 1);
    const float h = static_cast<float>(height - 1);
    const BkRawTexCoord& top = triangle.texCoord[edge->top];
    const BkRawTexCoord& bottom = triangle.texCoord[edge->bottom];
    edge->yStart = static_cast<int32_t>(top.v * h + 0.5f);
    edge->yEnd = static_cast<int32_t>(bottom.v * h + 0.5f);
    edge->x = static_cast<int32_t>(top.u * w + 0.5f);
    edge->xEnd = static_cast<int32_t>(bottom.u * w + 0.5f);
    edge->dx = edge->xEnd - edge->x;
    edge->dy = edge->yEnd - edge->yStart;
    edge->error = edge->dy;
}

void getSortedEdges(BkEdge* edges, const BkRawTriangle& triangle, int width, int height)
{
    getEdge(&edges[0], triangle, 0, 1, width, height);
    getEdge(&edges[1], triangle, 0, 2, width, height);
    getEdge(&edges[2], triangle, 1, 2, width, height);
    // The two swaps bring the smallest yStart to edges[0], which is what getYMinMax relies on; the
    // other two may stay out of order. Starts 7, 5, 3 become 7, 3, 5 and then 3, 7, 5.
    if (edges[2].yStart < edges[1].yStart)
        std::swap(edges[2], edges[1]);
    if (edges[1].yStart < edges[0].yStart)
        std::swap(edges[1], edges[0]);
}

void getYMinMax(const BkEdge* edges, int* yMin, int* yMax)
{
    *yMin = edges[0].yStart;
    *yMax = std::max(edges[0].yEnd, std::max(edges[1].yEnd, edges[2].yEnd));
}

// Reads the span at row y and then advances the edges crossing that row, so it has to be called
// once per row, in order from yMin. When no edge crosses the row, xMin stays above xMax and the
// span is empty.
void getXMinMax(BkEdge* edges, int y, int* xMin, int* xMax)
{
    *xMin = 0x7FFF;
    *xMax = 0;
    for (int k = 0; k < 3; ++k) {
        BkEdge& e = edges[k];
        if (y < e.yStart || y > e.yEnd)
            continue;
        *xMin = std::min(*xMin, e.x);
        *xMax = std::max(*xMax, e.x);
        // Adds one row's share of dx, and the loops below carry whole columns into x. With dx = 3
        // and dy = 2 the error goes from 2 to 5, x gains 2 and the error ends at 1.
        e.error += e.dx;
        // A level edge would loop forever below, since adding or subtracting a dy of 0 never
        // changes the error.
        if (e.dy == 0)
            continue;
        if (e.dx < 0) {
            while (e.error <= 0) {
                e.x -= 1;
                e.error += e.dy;
            }
        } else {
            while (e.error > e.dy) {
                e.x += 1;
                e.error -= e.dy;
            }
        }
    }
}

// Gives directly the column that `steps` advances in getXMinMax would reach. For a fresh edge with
// x = 0, dx = 3 and dy = 2, one step makes the sum 0 + 2 + 3 = 5, its ceiling by 2 is 3 and the
// column is 2. After dy steps a fresh edge is at xEnd.
int64_t edgeColumnAfter(const BkEdge& edge, int64_t steps)
{
    if (edge.dy == 0)
        return edge.x;
    // Stepping keeps x * dy + error and moves the error into (0, dy]; each row adds dx to that sum.
    const int64_t sum = static_cast<int64_t>(edge.x) * edge.dy + edge.error + steps * edge.dx;
    // The error lies in (0, dy] and not in [0, dy), so the column is the ceiling less one and not
    // the floor.
    return ceilDiv(sum, edge.dy) - 1;
}

BkTexelTracer::BkTexelTracer(const BkTraceSettings& traceSettings, const BkTraceBuffers& traceBuffers,
                             const std::vector<BkRawTriangle>& bakeTriangles,
                             const std::vector<Vec2>& sampleOffsets, const BkRayCaster& rayCaster)
    : settings(traceSettings), buffers(traceBuffers), triangles(bakeTriangles), offsets(sampleOffsets),
      caster(rayCaster)
{
}

// Returns false only when texelCorners refuses the triangle. A bad index, a missing mask, no area
// or no offsets count as done, with nothing to trace.
bool BkTexelTracer::traceMaps(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= triangles.size())
        return true;
    const BkRawTriangle& triangle = triangles[index];
    const int W = settings.mapWidth;
    const int H = settings.mapHeight;
    if (W <= 0 || H <= 0 || !buffers.texelMask)
        return true;

    float X[3];
    float Y[3];
    // Has to come before getSortedEdges, whose casts to 32-bit integers need coordinates within
    // the limit.
    if (!texelCorners(triangle, W, H, X, Y))
        return false;
    // Twice the signed area in texels. weightsAt divides by it, so a triangle without area has to
    // leave here.
    const float area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (std::fabs(static_cast<double>(area)) < 1e-10)
        return true;
    if (offsets.empty())
        return true;

    BkEdge edges[3];
    getSortedEdges(edges, triangle, W, H);
    int yMin = 0;
    int yMax = 0;
    getYMinMax(edges, &yMin, &yMax);

    Vec3 cage[3];
    for (int i = 0; i < 3; ++i)
        cage[i] = toVec(triangle.position[i]) + settings.cageDistance * toVec(triangle.normal[i]);

    BkRandom random(settings.seed, static_cast<uint64_t>(index));
    // Rows and columns off the map are not visited: each traced row takes the edges' columns at its walk
    // row directly (the same columns the row-by-row walk reaches), so a far-away island costs only its
    // rows on the map.
    const int64_t rowFirst = std::max<int64_t>(static_cast<int64_t>(yMin) - 2, 0);
    // The margin of two rows takes in texels that only a sub-sample offset or the rounding of the
    // edges brings into reach; the weight test in traceTexel drops the samples that miss the
    // triangle.
    const int64_t rowLast = std::min<int64_t>(static_cast<int64_t>(yMax) + 2, H - 1);
    for (int64_t row = rowFirst; row <= rowLast; ++row) {
        if (stopped.load(std::memory_order_relaxed))
            return true;
        // Margin rows have no edge columns of their own and borrow those of the nearest edge row:
        // with yMin = 10, row 8 uses the columns at 10 and 11.
        const int64_t walkRow = std::clamp<int64_t>(row, yMin, yMax);
        int64_t xMin = 0x7FFF;
        int64_t xMax = 0;
        // The row's span also takes each edge's columns of the rows above and below: an edge that moves
        // more than the margin per row would otherwise leave inside texels of the row unvisited.
        for (const BkEdge& e : edges) {
            for (int64_t at = walkRow - 1; at <= walkRow + 1; ++at) {
                if (at < e.yStart || at > e.yEnd)
                    continue;
                const int64_t x = edgeColumnAfter(e, at - e.yStart);
                xMin = std::min(xMin, x);
                xMax = std::max(xMax, x);
            }
        }
        const int64_t columnFirst = std::max<int64_t>(xMin - 2, 0);
        const int64_t columnLast = std::min<int64_t>(xMax + 2, W - 1);
        for (int64_t column = columnFirst; column <= columnLast; ++column)
            traceTexel(triangle, X, Y, area, cage, static_cast<int>(column), static_cast<int>(row), random);
        if (hooks)
            rowDone();
    }
    return true;
}

// Counts the rows traceMaps will visit, for the progress total, so its early returns and margins
// have to stay in step with traceMaps. On a map 256 high, an outline over rows 0 to 5 gives 8, and
// one starting at row 300 gives 0.
int64_t BkTexelTracer::rowsOf(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= triangles.size())
        return 0;
    const BkRawTriangle& triangle = triangles[index];
    const int W = settings.mapWidth;
    const int H = settings.mapHeight;
    if (W <= 0 || H <= 0 || !buffers.texelMask || offsets.empty())
        return 0;
    float X[3];
    float Y[3];
    if (!texelCorners(triangle, W, H, X, Y))
        return 0;
    const float area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (std::fabs(static_cast<double>(area)) < 1e-10)
        return 0;
    BkEdge edges[3];
    getSortedEdges(edges, triangle, W, H);
    int yMin = 0;
    int yMax = 0;
    getYMinMax(edges, &yMin, &yMax);
    const int64_t rowFirst = std::max<int64_t>(static_cast<int64_t>(yMin) - 2, 0);
    const int64_t rowLast = std::min<int64_t>(static_cast<int64_t>(yMax) + 2, H - 1);
    return std::max<int64_t>(rowLast - rowFirst + 1, 0);
}

void BkTexelTracer::rowDone() const
{
    // Every traced row is counted, but only the polling thread goes on to the hooks. The callbacks
    // therefore run on the thread that called traceAllTriangles, and lastPollNanoseconds needs no
    // lock.
    const int64_t done = rowsTraced.fetch_add(1, std::memory_order_relaxed) + 1;
    if (std::this_thread::get_id() != pollingThread)
        return;
    const int64_t now = steadyNanoseconds();
    if (now - lastPollNanoseconds < kPollNanoseconds)
        return;
    lastPollNanoseconds = now;
    // One is reported only once every thread is done, by traceAllTriangles.
    const float share =
        totalRows > 0 ? std::min(0.999f, static_cast<float>(done) / static_cast<float>(totalRows)) : 0.0f;
    (*hooks)("Tracing", share);
    // traceMaps reads the flag before each row, so the other threads finish their current row and
    // then stop.
    if (hooks->aborted())
        stopped.store(true, std::memory_order_relaxed);
}

// Averages the sub-sample hits, claims the texel and then fills the enabled maps. A texel without
// a hit keeps its mask byte at 0 and stays open to other triangles.
void BkTexelTracer::traceTexel(const BkRawTriangle& triangle, const float* X, const float* Y, float area,
                               const Vec3* cage, int x, int y, BkRandom& random) const
{
    const size_t texel = static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(settings.mapWidth);
    // A texel another triangle already owns is decided; its rays would be cast for nothing.
    if (__atomic_load_n(&buffers.texelMask[texel], __ATOMIC_RELAXED) != 0)
        return;

    const BkTraceSettings& s = settings;
    const bool needPosition = s.generateHardwareAO || s.generateSoftwareAO || s.generateTransmission ||
                              s.generateCavity;
    int hits = 0;
    float distanceSum = 0.0f;
    Vec3 normalSum;
    Vec3 positionSum;
    Vec3 colorSum;
    float curvatureSum = 0.0f;
    int curvatureHits = 0;
    Vec3 lastDirection(1.0f, 0.0f, 0.0f);

    for (const Vec2& offset : offsets) {
        float w[3];
        weightsAt(X, Y, area, static_cast<float>(x) + offset.x, static_cast<float>(y) + offset.y, w);
        if (w[0] < 0.0f || w[0] > 1.0f || w[1] < 0.0f || w[1] > 1.0f || w[2] < 0.0f || w[2] > 1.0f)
            continue;
        const Vec3 origin = w[0] * cage[0] + w[1] * cage[1] + w[2] * cage[2];
        const Vec3 direction = unitOrX(w[0] * toVec(triangle.normal[0]) + w[1] * toVec(triangle.normal[1]) +
                                       w[2] * toVec(triangle.normal[2]));
        // Set before the ray is cast, so it is the direction of the last sample inside the
        // triangle even if that ray hits nothing. The tangent-space normal uses it as its third
        // axis.
        lastDirection = direction;

        if (s.generateCurvature) {
            const ZpRay ray(origin, direction, -s.searchDistance, s.searchDistance);
            float k = 0.0f;
            if (caster.curvature(ray, k)) {
                // Curvature keeps its own hit count because its query can succeed for a sample
                // whose main ray misses, and the other way round.
                curvatureSum = static_cast<float>(static_cast<double>(curvatureSum) + static_cast<double>(k) * 255.0);
                ++curvatureHits;
            }
        }

        const Vec3 cast = s.searchMethod == 1 ? -direction : direction;
        ZpRay ray(origin, cast, -s.searchDistance, s.searchDistance);
        for (float& r : ray.random)
            r = random.nextFloat();
        BkRayHit hit;
        if (!caster.nearest(ray, s.searchMethod == 0, hit))
            continue;
        Vec3 corner[3];
        caster.cornerNormals(hit, corner);
        const auto w0 = static_cast<float>(1.0 - static_cast<double>(hit.u) - static_cast<double>(hit.v));
        const Vec3 hitNormal = unitOrX(w0 * corner[0] + hit.u * corner[1] + hit.v * corner[2]);
        if (s.generateColor)
            colorSum += caster.color(hit, ray);
        if (needPosition)
            positionSum += origin + hit.t * cast;
        ++hits;
        distanceSum += hit.t;
        normalSum += hitNormal;
    }
    if (hits == 0)
        return;
    // One step decides between triangles covering this texel at the same moment: only the one that
    // turns the byte from 0 writes the texel's values.
    if (__atomic_exchange_n(&buffers.texelMask[texel], static_cast<uint8_t>(255), __ATOMIC_ACQ_REL) != 0)
        return;

    // The mask byte is set before the values below are written, so a non-zero byte does not yet
    // mean finished maps; read them only after the parallel loop has ended.
    const float count = static_cast<float>(hits);
    const Vec3 meanNormal = normalSum / count;
    const Vec3 n = unitOrX(meanNormal);
    const Vec3 meanPosition = positionSum / count;
    const Vec3 up(0.0f, 1.0f, 0.0f);
    const float o = s.surfaceOffset;

    if (s.generateCurvature && buffers.curvatureMap)
        buffers.curvatureMap[texel] = curvatureHits > 0 ? curvatureSum / static_cast<float>(curvatureHits) : 0.0f;

    if (s.generateNormal && buffers.normalMap) {
        Vec3 value = n;
        if (s.tangentSpace) {
            float w[3];
            // These weights are for the texel's own point, without an offset. When only a
            // sub-sample lies inside the triangle they can leave 0 to 1 and extrapolate the frame.
            weightsAt(X, Y, area, static_cast<float>(x), static_cast<float>(y), w);
            const Vec3 t = unitOrX(w[0] * toVec(triangle.tangent[0]) + w[1] * toVec(triangle.tangent[1]) +
                                   w[2] * toVec(triangle.tangent[2]));
            const Vec3 b = unitOrX(w[0] * toVec(triangle.bitangent[0]) + w[1] * toVec(triangle.bitangent[1]) +
                                   w[2] * toVec(triangle.bitangent[2]));
            // The dot products express n in the frame of tangent, bitangent and ray direction;
            // with perpendicular axes, an n equal to the ray direction gives (0, 0, 1).
            value = unitOrX(Vec3(dot(t, n), dot(b, n), dot(lastDirection, n)));
        }
        buffers.normalMap[3 * texel] = value.x;
        buffers.normalMap[3 * texel + 1] = value.y;
        buffers.normalMap[3 * texel + 2] = value.z;
    }

    if (s.generateCavity && buffers.cavityValues) {
        float value = 0.0f;
        const int c = s.cavitySamples;
        if (c > 0 && cavitySets.directions) {
            // This pass and the two further down that pick a set draw from the triangle's one
            // stream, so adding or reordering draws changes the later results of a seeded bake.
            const std::vector<Vec3>& set = cavitySets.directions[random.next() % kBkDirectionSets];
            // The lift keeps the mean normal as averaged; the rotation needs its unit form (a short mean
            // normal along +Y would otherwise give a matrix of NaNs).
            const Vec3 origin = meanPosition + (o + s.cavityOffset * s.cavitySearchDistance) * meanNormal;
            const auto maximum = static_cast<float>(static_cast<double>(o) + 1.42 * static_cast<double>(s.cavitySearchDistance));
            const Vec3 to = n;
            float rotation[16];
            fromToRotation(rotation, &up.x, &to.x);
            const size_t cast = std::min(static_cast<size_t>(c), set.size());
            int misses = 0;
            for (size_t i = 0; i < cast; ++i) {
                ZpRay ray(origin, rotateByMatrix(rotation, set[i]), 0.0f, maximum);
                for (float& r : ray.random)
                    r = random.nextFloat();
                if (!caster.blocked(BkRayCaster::Sources, ray, false))
                    ++misses;
            }
            // The unblocked share of c: 48 misses with c = 64 give 0.75.
            value = static_cast<float>(misses) / static_cast<float>(c);
        }
        buffers.cavityValues[texel] = value;
    }

    // The mean is measured from the cage along the cast direction, which searchMethod 1 reverses.
    if (s.generateDisplacement && buffers.displacementMap)
        buffers.displacementMap[texel] = distanceSum / count;

    if (s.generateHardwareAO && buffers.haoAccumulator && buffers.haoMap) {
        float* a = buffers.haoAccumulator + 4 * texel;
        a[0] = meanPosition.x;
        a[1] = meanPosition.y;
        a[2] = meanPosition.z;
        a[3] = 1.0f;
        float* h = buffers.haoMap + 4 * texel;
        h[0] = n.x;
        h[1] = n.y;
        h[2] = n.z;
        h[3] = 1.0f;
    }

    if (s.generateSoftwareAO && s.saoSamples > 0 && buffers.saoMap && saoSets.directions) {
        const int c = s.saoSamples;
        const uint32_t pick = random.next() % kBkDirectionSets;
        const std::vector<Vec3>& set = saoSets.directions[pick];
        const std::vector<float>* weights = saoSets.weights ? &saoSets.weights[pick] : nullptr;
        const Vec3 origin = meanPosition + o * n;
        float rotation[16];
        fromToRotation(rotation, &up.x, &n.x);
        const size_t cast = std::min(static_cast<size_t>(c), set.size());
        float sum = 0.0f;
        for (size_t i = 0; i < cast; ++i) {
            const Vec3 d = rotateByMatrix(rotation, set[i]);
            // The set is turned towards n, so part of it can point below the horizon. Those rays
            // are skipped but still count in the divisor: with c = 64, 16 below and 8 blocked, the
            // unweighted result is 40 / 64 = 0.625.
            if (s.saoSkylight && d.y < 0.0f)
                continue;
            const ZpRay ray(origin, d, o, s.saoSearchDistance);
            if (caster.blocked(BkRayCaster::Occluders, ray, s.saoSkylight))
                continue;
            // The weight is |y| before the turn. As the turn takes +Y to n, it equals the absolute
            // cosine between ray and normal.
            const double add = s.saoSkylightLambertian
                                   ? (weights && i < weights->size() ? static_cast<double>((*weights)[i]) : 1.0)
                                   : 1.0;
            sum = static_cast<float>(static_cast<double>(sum) + add);
        }
        buffers.saoMap[texel] = sum / static_cast<float>(c);
    }

    if (s.generateTransmission && s.transmissionSamples > 0 && buffers.transmissionMap &&
        transmissionSets.directions) {
        const int c = s.transmissionSamples;
        const std::vector<Vec3>& set = transmissionSets.directions[random.next() % kBkDirectionSets];
        // Looks from the far side of the surface: both the directions and the offset of the origin
        // follow -n.
        const Vec3 m = -n;
        const Vec3 origin = meanPosition + o * m;
        float rotation[16];
        fromToRotation(rotation, &up.x, &m.x);
        const size_t cast = std::min(static_cast<size_t>(c), set.size());
        int misses = 0;
        for (size_t i = 0; i < cast; ++i) {
            const ZpRay ray(origin, rotateByMatrix(rotation, set[i]), o, s.transmissionSearchDistance);
            if (!caster.blocked(BkRayCaster::Sources, ray, false))
                ++misses;
        }
        // The blocked share, the reverse of the cavity value: 10 misses with c = 40 give 0.75.
        buffers.transmissionMap[texel] = 1.0f - static_cast<float>(misses) / static_cast<float>(c);
    }

    if (s.generateColor && buffers.colorMap) {
        buffers.colorMap[3 * texel] = colorSum.x / count;
        buffers.colorMap[3 * texel + 1] = colorSum.y / count;
        buffers.colorMap[3 * texel + 2] = colorSum.z / count;
    }
}

int BkTexelTracer::traceAllTriangles(const zp::ZpProgress& progress)
{
    stopped.store(false, std::memory_order_relaxed);
    rowsTraced.store(0, std::memory_order_relaxed);
    const int count = static_cast<int>(triangles.size());
    if (count == 0)
        return 0;
    const bool polled = progress.report || progress.abortCheck;
    totalRows = 0;
    if (polled) {
        for (int i = 0; i < count; ++i)
            totalRows += rowsOf(i);
        // rowDone reads these fields on the worker threads, so they are set before the parallel
        // loop starts, and hooks is cleared only once it has ended.
        hooks = &progress;
        pollingThread = std::this_thread::get_id();
        lastPollNanoseconds = steadyNanoseconds();
        if (progress.aborted()) {
            stopped.store(true, std::memory_order_relaxed);
            hooks = nullptr;
            return 0;
        }
    }
    // With 1600 triangles and a concurrency of 8 the grain is 12 when polling and 200 otherwise.
    // It is kept at 1 or more because blocked_range needs a positive grain.
    const int concurrency = std::max(1, tbb::this_task_arena::max_concurrency());
    // While polling, smaller blocks keep the calling thread tracing (and so polling) until near the end.
    const int grain = polled ? std::max(1, count / (16 * concurrency)) : std::max(1, count / concurrency);
    std::atomic<int> refused{0};
    tbb::parallel_for(tbb::blocked_range<int>(0, count, grain), [&](const tbb::blocked_range<int>& range) {
        int local = 0;
        for (int i = range.begin(); i != range.end(); ++i) {
            if (stopped.load(std::memory_order_relaxed))
                break;
            if (!traceMaps(i))
                ++local;
        }
        if (local)
            refused.fetch_add(local, std::memory_order_relaxed);
    });
    if (polled && !aborted()) {
        // An Escape pressed while the last rows ran still counts.
        if (progress.aborted())
            stopped.store(true, std::memory_order_relaxed);
        else
            progress("Tracing", 1.0f);
    }
    hooks = nullptr;
    // The number of triangles refused by traceMaps; after an abort, those never reached are not in
    // it.
    return refused.load();
}
