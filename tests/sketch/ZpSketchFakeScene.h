// A stand-in for the scene under a sketch: a plain unit conversion (with an optional central-object
// scale), a fixed view ray, an optional ray hit, a closest-point answer, and a projection that takes world
// x and y as window x and y. It records what the sketch asked. Ray hits follow the real scene's flags: a
// plain ray meets only what lies ahead of its origin, a line meets both sides and keeps the nearest, and
// culling drops the faces the ray sees from behind.
#pragma once

#include "sketch/ZpSketchSceneQueries.h"

#include <cmath>
#include <vector>

class ZpSketchFakeScene : public ZpSketchSceneQueries
{
public:
    float scale = 1.f;
    int height = 100;
    ZpRay viewRay{Vec3(0, 0, 10), Vec3(0, 0, -1)};
    bool hits = false;
    Vec3 hitPosition;
    // The facing of the fixed hit; zero: seen as a front face from every side.
    Vec3 hitNormal;
    bool closestFound = false;
    Vec3 closestPosition;
    Vec3 closestNormal{0, 0, 1};

    // What was asked.
    int rayX = -1;
    int rayY = -1;
    std::vector<ZpRay> castRays;
    int projections = 0;

    float toWorld(float length, bool thousandths) const override
    {
        if (thousandths)
            length /= 1000.f;
        return length / scale;
    }
    int invertY(int y) const override { return height - y; }
    ZpRay calcViewRay(int x, int y) override
    {
        rayX = x;
        rayY = y;
        return viewRay;
    }
    bool rayIntersect(const ZpRay& ray, ZpRayTraceIntersectInfo& info, bool line, bool cull, bool) override
    {
        castRays.push_back(ray);
        if (!hits)
            return false;
        const float dd = dot(ray.direction, ray.direction);
        const float t = dd > 0.f ? dot(hitPosition - ray.origin, ray.direction) / dd : 0.f;
        if (!accepts(ray, t, hitNormal, line, cull))
            return false;
        info.hit = true;
        info.position = hitPosition;
        info.normal = hitNormal;
        info.t = t;
        return true;
    }
    // Whether a surface point at parameter t with the given outward normal counts as a hit, as the scene's
    // hierarchies decide it.
    static bool accepts(const ZpRay& ray, float t, const Vec3& normal, bool line, bool cull)
    {
        if (cull && dot(ray.direction, normal) > 0.f)
            return false;
        if (line)
            return t >= ray.tMin && std::fabs(t) <= std::fabs(ray.tMax);
        return t > 0.f && t >= ray.tMin && t <= ray.tMax;
    }
    // Of two accepted candidates, the one the scene keeps: nearest by |t| for a line, the first ahead
    // for a ray.
    static bool nearer(float t, float best, bool line) { return line ? std::fabs(t) < std::fabs(best) : t < best; }
    bool findClosestPointOnSurface(const Vec3&, Vec3& closest, Vec3& normal, unsigned& referenceIndex,
                                   unsigned& triangle, bool, ZpBVHGroupFilter, float) override
    {
        if (!closestFound)
            return false;
        closest = closestPosition;
        normal = closestNormal;
        referenceIndex = 0;
        triangle = 0;
        return true;
    }
    Vec3 projectOnScreen(const Vec3& p, bool, bool) override
    {
        ++projections;
        return Vec3(p.x, p.y, 0.5f);
    }
};
