// The volume module's entry table: the OpenVDB conversions live in a module of their own beside the program,
// loaded on the first voxelisation, so that the library's pages are not part of every start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {

// Progress from the calling thread only: the voxelisation's share in [0, 1], and the abort poll (non-zero stops).
struct ZpVolumeHooks
{
    void* context;
    void (*report)(void* context, float fraction);
    int (*aborted)(void* context);
};

// Sizes the caller's arrays for an extracted surface and says where to write them: three floats a point, three
// and four indices a triangle and a quad. Zero when memory runs out.
struct ZpVolumeMeshSink
{
    void* context;
    int (*allocate)(void* context, size_t points, size_t triangles, size_t quads, float** pointData,
                    uint32_t** triangleData, uint32_t** quadData);
};

enum ZpVolumeStatus
{
    ZpVolumeOk = 0,
    ZpVolumeAborted = 1,
    ZpVolumeOutOfMemory = 2,
    // The library's own message is in the caller's buffer.
    ZpVolumeFailed = 3,
};

// Every call catches what the library throws: nothing but a status leaves the module. `message` receives a
// zero-terminated text of at most `messageSize` bytes with ZpVolumeFailed.
struct ZpVolumeEntries
{
    uint32_t version;
    // Voxelises checked input (indices in range, voxel size positive) into a new grid, kept in `grid`.
    int (*build)(const float* points, size_t pointCount, const uint32_t* triangles, size_t triangleCount,
                 double voxelSize, float halfWidth, const ZpVolumeHooks* hooks, void** grid, char* message,
                 size_t messageSize);
    int (*extract)(const void* grid, double isovalue, double adaptivity, const ZpVolumeMeshSink* sink, char* message,
                   size_t messageSize);
    uint64_t (*activeVoxels)(const void* grid);
    void (*release)(void* grid);
};

// The one symbol the module exports: its entries for `version`, or null when it has none of that version.
typedef const ZpVolumeEntries* (*ZpVolumeEntryFunction)(uint32_t version);

} // extern "C"

namespace zp {

constexpr uint32_t kVolumeModuleVersion = 1;
constexpr const char* kVolumeModuleEntry = "zpVolumeEntries";

// The module's file in the running program's own folder (an absolute path; never a search path, which the
// environment or the working directory could steer).
std::string volumeModulePath();
// Loads the module at `path` and asks for this version's entries; null, with `error` set, when it can't.
// A loaded module stays loaded.
const ZpVolumeEntries* loadVolumeModule(const std::string& path, std::string& error);
// Tests only: the file the first voxelisation loads instead of volumeModulePath(); no effect after it.
void setVolumeModulePathForTesting(const std::string& path);

} // namespace zp
