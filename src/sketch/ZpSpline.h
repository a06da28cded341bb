// Natural cubic splines through control points, one coordinate at a time, evaluated at a parameter that
// runs from 0 at the first control point to 1 at the last (uniform spacing between control points).
#pragma once

#include "geometry/ZpVec.h"

#include <vector>

// a + b u + c u^2 + d u^3 over u in [0, 1].
struct ZpCubic
{
    float a = 0.f;
    float b = 0.f;
    float c = 0.f;
    float d = 0.f;

    float eval(float u) const { return ((d * u + c) * u + b) * u + a; }
};

// The natural cubic segments through the values (none below two values).
std::vector<ZpCubic> zpNaturalCubic(const std::vector<float>& values);

class ZpSpline3D
{
public:
    std::vector<Vec3> points;
    std::vector<ZpCubic> xCubics;
    std::vector<ZpCubic> yCubics;
    std::vector<ZpCubic> zCubics;

    void addPoint(const Vec3& point) { points.push_back(point); }
    void calcSpline();
    // t in [0, 1]; t = 1 ends the last segment. Without segments: the origin.
    Vec3 getPoint(float t) const;
    void clear();
};

class ZpSpline2D
{
public:
    std::vector<Vec2> points;
    std::vector<ZpCubic> xCubics;
    std::vector<ZpCubic> yCubics;

    void addPoint(const Vec2& point) { points.push_back(point); }
    void calcSpline();
    Vec2 getPoint(float t) const;
    void clear();
};

class ZpBasicSpline
{
public:
    ZpBasicSpline() {}
};
