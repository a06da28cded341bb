// The signed-distance round trip: checks the input and hands the conversions to the volume module, loaded
// on the first voxelisation.
#include "volume/ZpSignedDistance.h"

#include "volume/ZpVolumeModule.h"

#include "kernel/ZpModuleLoader.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <new>

#ifndef ZP_VOLUME_MODULE_FILE
#error "ZP_VOLUME_MODULE_FILE names the volume module's file (set by the build)"
#endif

namespace zp {

namespace {

// Used by build and extract both, whether the module returned ZpVolumeOutOfMemory or a bad_alloc
// was caught on this side, so callers see one text for either.
const char* const kMemoryMessage = "Couldn't allocate enough memory!";

// The reinterpret_casts in build and allocateHook rest on these three checks: padding in an
// element would shift every value after the first.
static_assert(sizeof(std::array<float, 3>) == 3 * sizeof(float), "points are passed as packed floats");
static_assert(sizeof(std::array<uint32_t, 3>) == 3 * sizeof(uint32_t), "triangles are passed as packed indices");
static_assert(sizeof(std::array<uint32_t, 4>) == 4 * sizeof(uint32_t), "quads are passed as packed indices");

// Read once, inside volumeModule's call_once. Nothing guards the string, so it must be set before
// another thread can start a build.
std::string& testingModulePath()
{
    static std::string path;
    return path;
}

struct LoadedModule
{
    // Null after the load means that it failed and `error` holds the reason.
    const ZpVolumeEntries* entries = nullptr;
    std::string error;
};

// Loaded once for the whole process, by whichever thread voxelises first; a failure stays the answer.
const LoadedModule& volumeModule()
{
    static LoadedModule module;
    static std::once_flag once;
    // Threads that arrive during the load wait here until it is done. Both fields are only read
    // afterwards, so the returned reference needs no lock.
    std::call_once(once, [] {
        const std::string& testing = testingModulePath();
        module.entries = loadVolumeModule(testing.empty() ? volumeModulePath() : testing, module.error);
    });
    return module;
}

// The progress hooks and the caller's arrays as the module's C callbacks. Nothing is thrown through the
// module: what the hooks throw is kept and thrown again once the module has returned.
struct HookContext
{
    const ZpProgress& progress;
    // Set by either hook, and read by abortedHook to stop the conversion and by build to throw it
    // again.
    std::exception_ptr thrown;
};

void reportHook(void* context, float fraction)
{
    HookContext& hooks = *static_cast<HookContext*>(context);
    try {
        hooks.progress("Voxelising", fraction);
    } catch (...) {
        // The conversion isn't stopped from here: the next abortedHook call sees the kept
        // exception and answers 1.
        hooks.thrown = std::current_exception();
    }
}

int abortedHook(void* context)
{
    HookContext& hooks = *static_cast<HookContext*>(context);
    if (hooks.thrown)
        return 1;
    try {
        return hooks.progress.aborted() ? 1 : 0;
    } catch (...) {
        hooks.thrown = std::current_exception();
    }
    // Reached only when aborted() threw: the conversion is stopped, as its result would be dropped
    // anyway.
    return 1;
}

struct MeshArrays
{
    std::vector<std::array<float, 3>>& points;
    std::vector<std::array<uint32_t, 3>>& triangles;
    std::vector<std::array<uint32_t, 4>>& quads;
};

int allocateHook(void* context, size_t points, size_t triangles, size_t quads, float** pointData,
                 uint32_t** triangleData, uint32_t** quadData)
{
    MeshArrays& mesh = *static_cast<MeshArrays*>(context);
    try {
        // The module writes through the pointers after this returns, so the vectors must keep
        // their size until extract is done with it. For 4 points, 2 triangles and 1 quad there is
        // room for 12 floats, 6 indices and 4 indices.
        mesh.points.resize(points);
        mesh.triangles.resize(triangles);
        mesh.quads.resize(quads);
    } catch (const std::bad_alloc&) {
        // Some arrays may already have been resized; extract clears all three when the module
        // passes the failure on.
        return 0;
    }
    *pointData = reinterpret_cast<float*>(mesh.points.data());
    *triangleData = reinterpret_cast<uint32_t*>(mesh.triangles.data());
    *quadData = reinterpret_cast<uint32_t*>(mesh.quads.data());
    return 1;
}

} // namespace

std::string volumeModulePath()
{
    return moduleBesideProgram(ZP_VOLUME_MODULE_FILE);
}

const ZpVolumeEntries* loadVolumeModule(const std::string& path, std::string& error)
{
    return static_cast<const ZpVolumeEntries*>(
        loadModuleEntries(path, "volume", kVolumeModuleEntry, kVolumeModuleVersion, error));
}

void setVolumeModulePathForTesting(const std::string& path)
{
    testingModulePath() = path;
}

// Owns the module's handle. `entries` has to be set along with it, because only the module that
// made the volume can free it.
struct ZpSignedDistanceVolume::Grid
{
    const ZpVolumeEntries* entries = nullptr;
    void* handle = nullptr;

    ~Grid() { reset(); }
    void reset()
    {
        // A Grid that never got a volume has null `entries` too, so the handle is tested first.
        // Clearing it afterwards makes a second reset harmless.
        if (handle)
            entries->release(handle);
        handle = nullptr;
    }
};

double signedDistanceVoxelEstimate(double surfaceArea, double voxelSize, double halfWidth)
{
    // Written as a negation so that NaN is caught along with zero and negative sizes; infinity
    // then exceeds any finite limit it is compared with.
    if (!(voxelSize > 0.0))
        return INFINITY;
    // Area over voxel area gives the voxels in one layer, times the layers on both sides. Area 100
    // at size 0.5 with half width 3 gives 400 * 2 * 3 = 2400; a half width below 1 counts as 1.
    return surfaceArea / (voxelSize * voxelSize) * 2.0 * std::max(1.0, halfWidth);
}

ZpSignedDistanceVolume::ZpSignedDistanceVolume() : grid(std::make_unique<Grid>()) {}

// Defined here because unique_ptr can delete Grid only where the type is complete.
ZpSignedDistanceVolume::~ZpSignedDistanceVolume() = default;

bool ZpSignedDistanceVolume::build(const std::vector<std::array<float, 3>>& points,
                                   const std::vector<std::array<uint32_t, 3>>& triangles, double voxelSize,
                                   float halfWidth, std::string& error, const ZpProgress& progress)
{
    // Dropped before the checks, so a refused build leaves no volume either, and the old and new
    // grids are never held together.
    release();
    if (!(voxelSize > 0.0) || !std::isfinite(voxelSize)) {
        error = "Error: the voxel size must be positive";
        return false;
    }
    if (triangles.empty()) {
        error = "Error: no triangles to voxelise";
        return false;
    }
    // The module copies the indices without checking them. With 3 points, 0 to 2 pass and 3 is
    // refused.
    for (const auto& t : triangles)
        if (t[0] >= points.size() || t[1] >= points.size() || t[2] >= points.size()) {
            error = "Error: a triangle names a point that does not exist";
            return false;
        }
    const LoadedModule& module = volumeModule();
    if (!module.entries) {
        error = module.error;
        return false;
    }
    try {
        HookContext context{progress, nullptr};
        const ZpVolumeHooks hooks{&context, reportHook, abortedHook};
        char message[512] = "";
        void* handle = nullptr;
        const int status = module.entries->build(reinterpret_cast<const float*>(points.data()), points.size(),
                                                 reinterpret_cast<const uint32_t*>(triangles.data()),
                                                 triangles.size(), voxelSize, halfWidth, &hooks, &handle, message,
                                                 sizeof(message));
        // Stored before any outcome is looked at, so that release() or the destructor can free the
        // volume on every path below.
        grid->entries = module.entries;
        grid->handle = handle;
        // Tested before the status: a throwing hook also makes the module report an abort, which
        // would hide the hook's own error.
        if (context.thrown)
            std::rethrow_exception(context.thrown);
        // An abort seen after the conversion's last poll still leaves no volume.
        if (status == ZpVolumeAborted || (status == ZpVolumeOk && progress.aborted())) {
            // Needed for the late abort, where the status was ZpVolumeOk and the handle holds a
            // finished volume.
            release();
            error = kSignedDistanceAborted;
            return false;
        }
        if (status == ZpVolumeOutOfMemory) {
            error = kMemoryMessage;
            return false;
        }
        if (status != ZpVolumeOk) {
            error = std::string("Error: ") + message;
            return false;
        }
        return grid->handle != nullptr;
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
    // Cleared first, so the arrays come back empty from every failure, the missing volume
    // included.
    points.clear();
    triangles.clear();
    quads.clear();
    if (!grid->handle) {
        error = "Error: no volume to extract from";
        return false;
    }
    MeshArrays mesh{points, triangles, quads};
    const ZpVolumeMeshSink sink{&mesh, allocateHook};
    char message[512] = "";
    const int status = grid->entries->extract(grid->handle, isovalue, adaptivity, &sink, message, sizeof(message));
    if (status == ZpVolumeOk)
        return true;
    // The sink may have sized the arrays before the module failed.
    points.clear();
    triangles.clear();
    quads.clear();
    error = status == ZpVolumeOutOfMemory ? std::string(kMemoryMessage) : std::string("Error: ") + message;
    return false;
}

size_t ZpSignedDistanceVolume::activeVoxels() const
{
    return grid->handle ? size_t(grid->entries->activeVoxels(grid->handle)) : 0;
}

void ZpSignedDistanceVolume::release()
{
    // Only the contents go: the Grid object stays, so the other methods can use `grid` without a
    // null check and build can fill it again.
    grid->reset();
}

} // namespace zp
