// The volume module: the signed-distance round trip on OpenVDB's float grids, behind the entry table of
// volume/ZpVolumeModule.h. Built as a module of its own and loaded on the first voxelisation.
#include "volume/ZpVolumeModule.h"

#include <openvdb/openvdb.h>
#include <openvdb/tools/MeshToVolume.h>
#include <openvdb/tools/VolumeToMesh.h>
#include <openvdb/util/NullInterrupter.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

struct Volume
{
    openvdb::FloatGrid::Ptr grid;
};

void initialiseOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { openvdb::initialize(); });
}

void copyMessage(const char* text, char* message, size_t messageSize)
{
    if (!message || messageSize == 0)
        return;
    std::strncpy(message, text, messageSize - 1);
    message[messageSize - 1] = '\0';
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
    ProgressInterrupter(const ZpVolumeHooks* hooks, size_t triangleCount)
        : hooks(hooks), caller(std::this_thread::get_id()), triangles(std::max<size_t>(triangleCount, 1))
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
        if (hooks && hooks->aborted && hooks->aborted(hooks->context))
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
        if (hooks && hooks->report)
            hooks->report(hooks->context, fraction);
    }

    const ZpVolumeHooks* const hooks;
    const std::thread::id caller;
    const size_t triangles;
    std::atomic<size_t> asks{0};
    std::atomic<bool> rasterised{false};
    std::atomic<bool> stopped{false};
    float reported = -1.f;
};

int build(const float* points, size_t pointCount, const uint32_t* triangles, size_t triangleCount, double voxelSize,
          float halfWidth, const ZpVolumeHooks* hooks, void** grid, char* message, size_t messageSize)
{
    *grid = nullptr;
    try {
        initialiseOnce();
        std::vector<openvdb::Vec3s> vdbPoints;
        vdbPoints.reserve(pointCount);
        for (size_t i = 0; i < pointCount; ++i)
            vdbPoints.emplace_back(points[3 * i], points[3 * i + 1], points[3 * i + 2]);
        std::vector<openvdb::Vec3I> vdbTriangles;
        vdbTriangles.reserve(triangleCount);
        for (size_t i = 0; i < triangleCount; ++i)
            vdbTriangles.emplace_back(triangles[3 * i], triangles[3 * i + 1], triangles[3 * i + 2]);
        const std::vector<openvdb::Vec4I> noQuads;
        const openvdb::math::Transform::Ptr transform = openvdb::math::Transform::createLinearTransform(voxelSize);
        ProgressInterrupter polling(hooks, vdbTriangles.size());
        openvdb::util::NullInterrupter& interrupter = polling;
        auto volume = std::make_unique<Volume>();
        volume->grid = openvdb::tools::meshToSignedDistanceField<openvdb::FloatGrid>(
            interrupter, *transform, vdbPoints, vdbTriangles, noQuads, halfWidth, halfWidth);
        // A stopped conversion hands back a partial grid, dropped here with its holder.
        if (polling.aborted())
            return ZpVolumeAborted;
        if (!volume->grid) {
            copyMessage("the conversion gave no grid", message, messageSize);
            return ZpVolumeFailed;
        }
        *grid = volume.release();
        return ZpVolumeOk;
    } catch (const std::bad_alloc&) {
        return ZpVolumeOutOfMemory;
    } catch (const std::exception& e) {
        copyMessage(e.what(), message, messageSize);
    } catch (...) {
        copyMessage("unknown failure", message, messageSize);
    }
    return ZpVolumeFailed;
}

int extract(const void* grid, double isovalue, double adaptivity, const ZpVolumeMeshSink* sink, char* message,
            size_t messageSize)
{
    const Volume* volume = static_cast<const Volume*>(grid);
    try {
        std::vector<openvdb::Vec3s> vdbPoints;
        std::vector<openvdb::Vec3I> vdbTriangles;
        std::vector<openvdb::Vec4I> vdbQuads;
        openvdb::tools::volumeToMesh(*volume->grid, vdbPoints, vdbTriangles, vdbQuads, isovalue, adaptivity);
        float* p = nullptr;
        uint32_t* t = nullptr;
        uint32_t* q = nullptr;
        if (!sink->allocate(sink->context, vdbPoints.size(), vdbTriangles.size(), vdbQuads.size(), &p, &t, &q))
            return ZpVolumeOutOfMemory;
        for (const auto& v : vdbPoints) {
            *p++ = v.x();
            *p++ = v.y();
            *p++ = v.z();
        }
        for (const auto& v : vdbTriangles) {
            *t++ = v.x();
            *t++ = v.y();
            *t++ = v.z();
        }
        for (const auto& v : vdbQuads)
            for (int k = 0; k < 4; ++k)
                *q++ = v[k];
        return ZpVolumeOk;
    } catch (const std::bad_alloc&) {
        return ZpVolumeOutOfMemory;
    } catch (const std::exception& e) {
        copyMessage(e.what(), message, messageSize);
    } catch (...) {
        copyMessage("unknown failure", message, messageSize);
    }
    return ZpVolumeFailed;
}

uint64_t activeVoxels(const void* grid)
{
    return uint64_t(static_cast<const Volume*>(grid)->grid->activeVoxelCount());
}

void release(void* grid)
{
    delete static_cast<Volume*>(grid);
}

const ZpVolumeEntries kEntries = {zp::kVolumeModuleVersion, build, extract, activeVoxels, release};

} // namespace

extern "C" __attribute__((visibility("default"))) const ZpVolumeEntries* zpVolumeEntries(uint32_t version)
{
    return version == zp::kVolumeModuleVersion ? &kEntries : nullptr;
}
