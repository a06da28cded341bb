// The scene queries a sketch needs, and nothing more: unit conversion, view rays, ray casts and closest
// points on the references, and projection to the window. ZpScene answers them; tests answer them with
// a fake reference, so the whole sketch runs headless.
#pragma once

#include "scene/ZpGeometryTypes.h"
#include "scene/ZpRayTraceIntersectInfo.h"

#include "geometry/ZpGeometry.h"

class ZpSketchSceneQueries
{
public:
    virtual ~ZpSketchSceneQueries() = default;

    // A length in display units (thousandths of one with the flag) in world units.
    virtual float toWorld(float length, bool thousandths) const = 0;
    // Window y counted from the top turned into one counted from the bottom, and back.
    virtual int invertY(int y) const = 0;
    // The view ray through a window pixel (y from the top), unit direction.
    virtual ZpRay calcViewRay(int x, int y) = 0;
    // The nearest hit on the references; note the order: line mode before back-face culling.
    virtual bool rayIntersect(const ZpRay& ray, ZpRayTraceIntersectInfo& info, bool line, bool cull,
                              bool visibleOnly) = 0;
    // The closest point on the references' triangles; a negative distance sets no limit.
    virtual bool findClosestPointOnSurface(const Vec3& p, Vec3& closest, Vec3& normal, unsigned& referenceIndex,
                                           unsigned& triangle, bool visibleOnly, ZpBVHGroupFilter filter,
                                           float maxDistance) = 0;
    // Window x, y (from the top) and depth of a world point; depth -1 outside the depth range.
    virtual Vec3 projectOnScreen(const Vec3& p, bool makeCurrent, bool clamp) = 0;
};
