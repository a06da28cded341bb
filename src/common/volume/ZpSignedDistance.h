// Round trip of a triangle soup through a narrow-band signed-distance volume: the soup is voxelised into
// signed distances (OpenVDB) and the zero surface is extracted again as quads and triangles. It closes small
// gaps and merges overlapping pieces into one surface. Two steps, so that callers can time and log each.
#pragma once

#include "kernel/ZpProgress.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zp {

// About how many voxels a narrow band of `halfWidth` voxels on each side of a surface of `surfaceArea`
// holds at `voxelSize`: what a voxelisation costs, known before it starts.
double signedDistanceVoxelEstimate(double surfaceArea, double voxelSize, double halfWidth);
// Bytes a voxel of the band costs, trees and extraction included, roughly.
constexpr double kSignedDistanceBytesPerVoxel = 24.0;
// The error of a voxelisation stopped by the abort check.
constexpr const char* kSignedDistanceAborted = "Error: the voxelisation was aborted";

class ZpSignedDistanceVolume
{
public:
    ZpSignedDistanceVolume();
    ~ZpSignedDistanceVolume();
    ZpSignedDistanceVolume(const ZpSignedDistanceVolume&) = delete;
    ZpSignedDistanceVolume& operator=(const ZpSignedDistanceVolume&) = delete;

    // Voxelises the triangles (vertex indices into `points`) at `voxelSize` with a band of `halfWidth` voxels
    // on both sides. False, with `error` set, for a voxel size that is not positive and finite, an index out
    // of range, no triangle, when memory runs out ("Couldn't allocate enough memory!"), or when the volume
    // module (ZpVolumeModule.h), loaded by the first build that gets this far, is missing or unusable
    // ("Couldn't load the volume module <path>: <reason>", at every later build too). The calling thread
    // reports the voxelisation's share and polls the abort check while it runs; an abort leaves no volume,
    // sets `error` to kSignedDistanceAborted and returns false.
    bool build(const std::vector<std::array<float, 3>>& points, const std::vector<std::array<uint32_t, 3>>& triangles,
               double voxelSize, float halfWidth, std::string& error, const ZpProgress& progress = {});
    // The surface at `isovalue` (adaptivity 0 keeps every cell): points, triangles and quads as the volume
    // gives them. False, with `error` set, without a volume or when memory runs out.
    bool extract(double isovalue, double adaptivity, std::vector<std::array<float, 3>>& points,
                 std::vector<std::array<uint32_t, 3>>& triangles, std::vector<std::array<uint32_t, 4>>& quads,
                 std::string& error) const;
    // Voxels holding a distance.
    size_t activeVoxels() const;
    void release();

private:
    struct Grid;
    std::unique_ptr<Grid> grid;
};

} // namespace zp
