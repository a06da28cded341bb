// The rays of a bake cast into the scene: the main and occlusion rays against the bake's reference lists
// (their hierarchies), the curvature rays against the curvature work mesh, and the corner normals of a
// hit through the bake feature.
#pragma once

#include "bake/BkTexelTracer.h"

#include <vector>

class ZpBake;
class ZpReferenceMesh;

class ZpBakeRayCaster : public BkRayCaster
{
public:
    // Reads the bake's reference lists and curvature work mesh, which must stay unchanged while tracing.
    explicit ZpBakeRayCaster(const ZpBake& bake);

    // Sets every listed hierarchy to visible groups only. The tracing threads then only read the
    // hierarchies; call before tracing, on one thread.
    void prepare() const;

    bool nearest(const ZpRay& ray, bool line, BkRayHit& hit) const override;
    bool blocked(Targets targets, const ZpRay& ray, bool cull) const override;
    bool curvature(const ZpRay& ray, float& value) const override;
    void cornerNormals(const BkRayHit& hit, Vec3 normals[3]) const override;
    Vec3 color(const BkRayHit& hit, const ZpRay& ray) const override;

private:
    const ZpBake& bake;
};
