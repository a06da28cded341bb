// Benchmark support: the retopology meshes the tool benchmarks work on, a square grid of quads over the scan.
#pragma once

#include "geometry/ZpVec.h"

#include <functional>

class ZpBenchProgram;
class ZpMesh;
class ZpReferenceMesh;

// n x n quads over [-6, 6]^2 of the xz-plane, vertex (i, j) at index j (n + 1) + i, registered in the scene under
// the reference; `place` may move each vertex (given at height 0 with the normal up) before it is added. The faces
// are found once at the end.
ZpMesh* zpBenchGridMesh(ZpBenchProgram& program, ZpReferenceMesh* reference, int n,
                        const std::function<void(Vec3& position, Vec3& normal)>& place);

// The tool benchmarks' scene: the 2M-triangle scan loaded as the reference of a width x height view, the
// screen pick size 100 pixels. Null when the scan cannot be loaded.
ZpReferenceMesh* zpBenchToolScene(ZpBenchProgram& program, int width, int height);

// zpBenchGridMesh flat at height 0.5, just above the scan, made once per n and kept for later calls.
ZpMesh* zpBenchFlatGrid(ZpBenchProgram& program, ZpReferenceMesh* reference, int n);
