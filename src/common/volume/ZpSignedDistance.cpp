// The signed-distance round trip on OpenVDB's float grids.
#include "volume/ZpSignedDistance.h"

#include <openvdb/openvdb.h>
#include <openvdb/tools/MeshToVolume.h>
#include <openvdb/tools/VolumeToMesh.h>
#include <openvdb/util/NullInterrupter.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

namespace zp {

namespace {

const char* const kMemoryMessage = "Couldn't allocate enough memory!";

void initialiseOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { openvdb::initialize(); });
}

// OpenVDB's interrupter over the progress hooks. The conversion asks from its worker threads too: only the
// thread that started it reports and polls, and an abort it sees stops every thread. Passed as the library's
// own interrupter type, so that its compiled conversion is used.
//
// The conversion gives its own percentages only from the end of the triangles' rasterisation on (30 %), yet
// that rasterisation is most of its time (four fifths on large scans); it asks twice per triangle (before it
// and in its flood fill), from every thread, so the asks counted against the triangle count tell how far it
// is. The bar gives the rasterisation the first kRasterShare of the voxelisation and the library's
// percentages the rest.
class ProgressInterrupter : public openvdb::util::NullInterrupter
{
public:
    ProgressInterrupter(const ZpProgress& hooks, size_t triangleCount)
        : progress(hooks), caller(std::this_thread::get_id()), triangles(std::max<size_t>(triangleCount, 1))
    {
    }
    bool wasInterrupted(int percent = -1) override
    {
        if (stopped.load(std::memory_order_relaxed))
            return true;
        if (percent >= 0)
            rasterised.store(true, std::memory_order_relaxed);
        else if (!rasterised.load(std::memory_order_relaxed))
            count();
        if (std::this_thread::get_id() != caller)
            return false;
        if (percent >= 0) {
            const float rest = float(std::min(std::max(percent, 30), 99) - 30) / 69.f;
            report(kRasterShare + (0.99f - kRasterShare) * rest);
        } else if (!rasterised.load(std::memory_order_relaxed)) {
            const double done = double(asks.load(std::memory_order_relaxed)) / (2.0 * double(triangles));
            report(kRasterShare * float(std::min(done, 1.0)));
        }
        if (progress.aborted())
            stopped.store(true, std::memory_order_relaxed);
        return stopped.load(std::memory_order_relaxed);
    }
    bool aborted() const { return stopped.load(std::memory_order_relaxed); }

private:
    static constexpr float kRasterShare = 0.8f;
    // Each thread hands its asks over in batches, so that the threads do not queue on one counter per triangle
    // (a batch left over from an earlier conversion only shifts the bar by a few triangles).
    void count()
    {
        thread_local size_t pending = 0;
        if (++pending >= 64) {
            asks.fetch_add(pending, std::memory_order_relaxed);
            pending = 0;
        }
    }
    // Forward only, in steps of half a percent: the calls come once per triangle.
    void report(float fraction)
    {
        if (fraction < reported + 0.005f)
            return;
        reported = fraction;
        progress("Voxelising", fraction);
    }

    const ZpProgress& progress;
    const std::thread::id caller;
    const size_t triangles;
    std::atomic<size_t> asks{0};
    std::atomic<bool> rasterised{false};
    std::atomic<bool> stopped{false};
    float reported = -1.f;
};

} // namespace

struct ZpSignedDistanceVolume::Grid
{
    openvdb::FloatGrid::Ptr grid;
};

double signedDistanceVoxelEstimate(double surfaceArea, double voxelSize, double halfWidth)
{
    if (!(voxelSize > 0.0))
        return INFINITY;
    return surfaceArea / (voxelSize * voxelSize) * 2.0 * std::max(1.0, halfWidth);
}

ZpSignedDistanceVolume::ZpSignedDistanceVolume() : grid(std::make_unique<Grid>()) {}

ZpSignedDistanceVolume::~ZpSignedDistanceVolume() = default;

bool ZpSignedDistanceVolume::build(const std::vector<std::array<float, 3>>& points,
                                   const std::vector<std::array<uint32_t, 3>>& triangles, double voxelSize,
                                   float halfWidth, std::string& error, const ZpProgress& progress)
{
    release();
    if (!(voxelSize > 0.0) || !std::isfinite(voxelSize)) {
        error = "Error: the voxel size must be positive";
        return false;
    }
    if (triangles.empty()) {
        error = "Error: no triangles to voxelise";
        return false;
    }
    try {
        initialiseOnce();
        std::vector<openvdb::Vec3s> vdbPoints;
        vdbPoints.reserve(points.size());
        for (const auto& p : points)
            vdbPoints.emplace_back(p[0], p[1], p[2]);
        std::vector<openvdb::Vec3I> vdbTriangles;
        vdbTriangles.reserve(triangles.size());
        for (const auto& t : triangles) {
            if (t[0] >= points.size() || t[1] >= points.size() || t[2] >= points.size()) {
                error = "Error: a triangle names a point that does not exist";
                return false;
            }
            vdbTriangles.emplace_back(t[0], t[1], t[2]);
        }
        const std::vector<openvdb::Vec4I> noQuads;
        const openvdb::math::Transform::Ptr transform = openvdb::math::Transform::createLinearTransform(voxelSize);
        ProgressInterrupter polling(progress, vdbTriangles.size());
        openvdb::util::NullInterrupter& interrupter = polling;
        grid->grid = openvdb::tools::meshToSignedDistanceField<openvdb::FloatGrid>(
            interrupter, *transform, vdbPoints, vdbTriangles, noQuads, halfWidth, halfWidth);
        // A stopped conversion hands back a partial grid: no volume at all is the honest result.
        if (polling.aborted() || progress.aborted()) {
            release();
            error = kSignedDistanceAborted;
            return false;
        }
        return bool(grid->grid);
    } catch (const std::bad_alloc&) {
        release();
        error = kMemoryMessage;
    } catch (const std::exception& e) {
        release();
        error = std::string("Error: ") + e.what();
    }
    return false;
}

bool ZpSignedDistanceVolume::extract(double isovalue, double adaptivity, std::vector<std::array<float, 3>>& points,
                                     std::vector<std::array<uint32_t, 3>>& triangles,
                                     std::vector<std::array<uint32_t, 4>>& quads, std::string& error) const
{
    points.clear();
    triangles.clear();
    quads.clear();
    if (!grid->grid) {
        error = "Error: no volume to extract from";
        return false;
    }
    try {
        std::vector<openvdb::Vec3s> vdbPoints;
        std::vector<openvdb::Vec3I> vdbTriangles;
        std::vector<openvdb::Vec4I> vdbQuads;
        openvdb::tools::volumeToMesh(*grid->grid, vdbPoints, vdbTriangles, vdbQuads, isovalue, adaptivity);
        points.reserve(vdbPoints.size());
        for (const auto& p : vdbPoints)
            points.push_back({p.x(), p.y(), p.z()});
        triangles.reserve(vdbTriangles.size());
        for (const auto& t : vdbTriangles)
            triangles.push_back({t.x(), t.y(), t.z()});
        quads.reserve(vdbQuads.size());
        for (const auto& q : vdbQuads)
            quads.push_back({q[0], q[1], q[2], q[3]});
        return true;
    } catch (const std::bad_alloc&) {
        points.clear();
        triangles.clear();
        quads.clear();
        error = kMemoryMessage;
    } catch (const std::exception& e) {
        error = std::string("Error: ") + e.what();
    }
    return false;
}

size_t ZpSignedDistanceVolume::activeVoxels() const
{
    return grid->grid ? size_t(grid->grid->activeVoxelCount()) : 0;
}

void ZpSignedDistanceVolume::release()
{
    grid->grid.reset();
}

} // namespace zp
