// A stand-in for the scene under a sketch: a plain unit conversion (with an optional central-object
// scale), a fixed view ray, an optional ray hit, a closest-point answer, and a projection that takes world
// x and y as window x and y. It records what the sketch asked.
#pragma once

#include "sketch/ZpSketchSceneQueries.h"

#include <vector>

class ZpSketchFakeScene : public ZpSketchSceneQueries
{
public:
    float scale = 1.f;
    int height = 100;
    ZpRay viewRay{Vec3(0, 0, 10), Vec3(0, 0, -1)};
    bool hits = false;
    Vec3 hitPosition;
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
    bool rayIntersect(const ZpRay& ray, ZpRayTraceIntersectInfo& info, bool, bool, bool) override
    {
        castRays.push_back(ray);
        if (!hits)
            return false;
        info.hit = true;
        info.position = hitPosition;
        return true;
    }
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
