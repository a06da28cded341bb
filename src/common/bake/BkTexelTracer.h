// The texel tracer of the map baker: for each bake triangle it finds the texels its UV triangle covers
// (integer edge walk with a two-texel margin), places the sub-samples in each, casts from the cage through
// them towards the references, and writes the per-texel values of every requested map. Window-free: the
// rays go through BkRayCaster, which the scene implements over the reference hierarchies and the tests
// over analytic surfaces.
#pragma once

#include "bake/BkRawTriangle.h"
#include "bake/BkSamples.h"
#include "geometry/ZpGeometry.h"
#include "geometry/ZpVec.h"
#include "kernel/ZpProgress.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

// How many prepared direction sets each ray pass picks from.
constexpr int kBkDirectionSets = 1000;

// One edge of a UV triangle during the edge walk: texel rows and columns of its ends and its stepping state.
struct BkEdge
{
    int32_t top = 0;    // corner with the smaller v
    int32_t bottom = 0; // the other corner
    int32_t yStart = 0;
    int32_t yEnd = 0;
    int32_t x = 0; // current column
    int32_t xEnd = 0;
    int32_t error = 0;
    int32_t dx = 0;
    int32_t dy = 0;
};

// The edge between corners i and j of a triangle whose texture coordinates lie within the texel range
// (the tracer checks that first).
void getEdge(BkEdge* edge, const BkRawTriangle& triangle, int i, int j, int width, int height);
// Edges (0, 1), (0, 2), (1, 2), ordered by their top row.
void getSortedEdges(BkEdge* edges, const BkRawTriangle& triangle, int width, int height);
void getYMinMax(const BkEdge* edges, int* yMin, int* yMax);
// The span of row y, stepping every edge that covers the row on to the next one.
void getXMinMax(BkEdge* edges, int y, int* xMin, int* xMax);
// The column of an edge after `steps` rows of getXMinMax, without walking them.
int64_t edgeColumnAfter(const BkEdge& edge, int64_t steps);

// A hit of a scene ray: distance along the cast direction, barycentrics of the second and third corner,
// the triangle, its group and the hit reference's position in the list searched.
struct BkRayHit
{
    float t = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
    uint32_t triangle = 0;
    uint32_t group = 0;
    uint32_t reference = 0xFFFFFFFFu;
};

// The rays of the tracer. Every query sees visible references and visible groups only, keeps no state and
// may be called from many threads at once. Without line mode a hit counts when 0 < t, tMin <= t <= tMax;
// in line mode the nearest hit by |t| with tMin <= t <= tMax counts, on either side of the origin.
class BkRayCaster
{
public:
    enum Targets
    {
        Sources,  // the references whose colours and normals are baked
        Occluders // every visible reference, for software occlusion
    };
    virtual ~BkRayCaster() = default;
    // The nearest hit on the sources, culling off.
    virtual bool nearest(const ZpRay& ray, bool line, BkRayHit& hit) const = 0;
    // Whether anything of the targets lies on the ray (line mode off); with `cull` only front faces count.
    virtual bool blocked(Targets targets, const ZpRay& ray, bool cull) const = 0;
    // The nearest curvature value (0 to 1) in line mode on the curvature work mesh; false on a miss.
    virtual bool curvature(const ZpRay& ray, float& value) const
    {
        (void)ray;
        (void)value;
        return false;
    }
    // The corner normals of a hit triangle.
    virtual void cornerNormals(const BkRayHit& hit, Vec3 normals[3]) const = 0;
    // The colour of a hit, 0 to 255 a channel; black until the colour sources fill it.
    virtual Vec3 color(const BkRayHit& hit, const ZpRay& ray) const
    {
        (void)hit;
        (void)ray;
        return Vec3();
    }
};

struct BkTraceSettings
{
    int mapWidth = 0;
    int mapHeight = 0;
    float cageDistance = 0.0f;
    float searchDistance = 0.0f;
    int searchMethod = 0; // 0 both sides, 1 along -normal, 2 along +normal
    bool generateNormal = false;
    bool generateDisplacement = false;
    bool generateHardwareAO = false;
    bool generateSoftwareAO = false;
    bool generateColor = false;
    bool generateCavity = false;
    bool generateCurvature = false;
    bool generateTransmission = false;
    bool tangentSpace = false;
    int saoSamples = 0;
    bool saoSkylight = false;
    bool saoSkylightLambertian = false;
    float saoSearchDistance = 0.0f;
    int transmissionSamples = 0;
    float transmissionSearchDistance = 0.0f;
    int cavitySamples = 0;
    float cavitySearchDistance = 0.0f;
    float cavityOffset = 0.0f;
    // The small lift off the surface of the occlusion-style rays, in world units (half a thousandth of a
    // display unit in the scene).
    float surfaceOffset = 0.0f;
    // Every triangle's draws come from the stream (seed, triangle index).
    uint64_t seed = 0;
};

// The output buffers, mapWidth x mapHeight texels, row-major; null for maps not baked.
struct BkTraceBuffers
{
    uint8_t* texelMask = nullptr;
    float* normalMap = nullptr;       // 3 a texel
    float* displacementMap = nullptr; // 1
    float* colorMap = nullptr;        // 3
    float* haoAccumulator = nullptr;  // 4
    float* haoMap = nullptr;          // 4
    float* saoMap = nullptr;          // 1
    float* curvatureMap = nullptr;    // 1
    float* transmissionMap = nullptr; // 1
    float* cavityValues = nullptr;    // 1
};

// A pass's prepared direction sets: kBkDirectionSets sets of directions and their weights.
struct BkDirectionSets
{
    const std::vector<Vec3>* directions = nullptr;
    const std::vector<float>* weights = nullptr;
};

class BkTexelTracer
{
public:
    BkTexelTracer(const BkTraceSettings& settings, const BkTraceBuffers& buffers,
                  const std::vector<BkRawTriangle>& triangles, const std::vector<Vec2>& sampleOffsets,
                  const BkRayCaster& caster);

    BkDirectionSets saoSets;
    BkDirectionSets cavitySets;
    BkDirectionSets transmissionSets;

    // Traces one triangle. False when its UVs cannot be traced (a corner not finite or beyond the texel
    // range): it then writes nothing.
    bool traceMaps(int triangle) const;
    // Every triangle, in parallel over the scheduler's threads; returns how many had untraceable UVs.
    // The calling thread reports the share of map rows traced and polls the abort check between rows
    // (about every 50 ms; the hooks are only ever called from that thread). On an abort every thread stops
    // at its next row, aborted() turns true and the buffers hold a partial trace.
    int traceAllTriangles(const zp::ZpProgress& progress = {});
    bool aborted() const { return stopped.load(std::memory_order_relaxed); }

private:
    // The map rows triangle `index` visits; 0 when it traces nothing.
    int64_t rowsOf(int index) const;
    // Called after each traced row: counts it and, on the polling thread, reports and polls.
    void rowDone() const;
    void traceTexel(const BkRawTriangle& triangle, const float* X, const float* Y, float area,
                    const Vec3* cage, int x, int y, BkRandom& random) const;

    BkTraceSettings settings;
    BkTraceBuffers buffers;
    const std::vector<BkRawTriangle>& triangles;
    const std::vector<Vec2>& offsets;
    const BkRayCaster& caster;

    // The run's polling state: only traceAllTriangles sets the hooks and the polling thread.
    const zp::ZpProgress* hooks = nullptr;
    std::thread::id pollingThread;
    int64_t totalRows = 0;
    mutable std::atomic<int64_t> rowsTraced{0};
    mutable std::atomic<bool> stopped{false};
    mutable int64_t lastPollNanoseconds = 0;
};
