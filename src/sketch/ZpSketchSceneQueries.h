// The scene queries a sketch needs, and nothing more: unit conversion, view rays, ray casts and closest
// points on the references, and projection to the window. ZpScene answers them; tests answer them with
// a fake reference, so the whole sketch runs headless.
#pragma once

#include "scene/ZpGeometryTypes.h"
#include "scene/ZpRayTraceIntersectInfo.h"

#include "geometry/ZpGeometry.h"

#include <cstdint>
#include <vector>

struct ZpBVHPlaneIntersectData;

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
    // Whether the view hides the faces turned away from it. A cast from the eye passes through what the
    // view hides, so that a click lands on the surface the user sees (an inward-facing reference shows its
    // far side).
    virtual bool viewCullsBackFaces() const { return false; }
    // The nearest hit on the references; note the order: line mode before back-face culling.
    virtual bool rayIntersect(const ZpRay& ray, ZpRayTraceIntersectInfo& info, bool line, bool cull,
                              bool visibleOnly) = 0;
    // The closest point on the references' triangles; a negative distance sets no limit.
    virtual bool findClosestPointOnSurface(const Vec3& p, Vec3& closest, Vec3& normal, unsigned& referenceIndex,
                                           unsigned& triangle, bool visibleOnly, ZpBVHGroupFilter filter,
                                           float maxDistance) = 0;
    // Window x, y (from the top) and depth of a world point; depth -1 outside the depth range.
    virtual Vec3 projectOnScreen(const Vec3& p, bool makeCurrent, bool clamp) = 0;

    // What the laser asks besides. A scene without references answers nothing: no plane, no cuts, no
    // triangles.
    // The plane through the view rays of two window points given with y up; outputs untouched without a view.
    virtual void calcViewPlane(int x1, int y1, int x2, int y2, Vec3& point, Vec3& normal)
    {
        (void)x1, (void)y1, (void)x2, (void)y2, (void)point, (void)normal;
    }
    virtual Vec3 getCameraDir() { return Vec3(0.f, 0.f, -1.f); }
    // Empties the list, then one record per cut triangle of each (visible) reference, tagged with its index.
    virtual bool planeIntersect(const Vec3& point, const Vec3& normal, std::vector<ZpBVHPlaneIntersectData>& cuts,
                                bool visibleOnly)
    {
        (void)point, (void)normal, (void)cuts, (void)visibleOnly;
        return false;
    }
    // Per reference (index in the scene's list): its triangle count, a triangle's unit normal in corner
    // order, and every triangle using a vertex, each once. Indexes outside give 0, a zero vector and nothing.
    virtual uint32_t referenceTriangleCount(unsigned reference) const
    {
        (void)reference;
        return 0;
    }
    virtual Vec3 referenceTriangleNormal(unsigned reference, uint32_t triangle) const
    {
        (void)reference, (void)triangle;
        return Vec3();
    }
    virtual void referenceVertexTriangles(unsigned reference, uint32_t vertex, std::vector<uint32_t>& list,
                                          bool clearFirst) const
    {
        (void)reference, (void)vertex;
        if (clearFirst)
            list.clear();
    }
};
