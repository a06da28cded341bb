// Slab test of a ray against an axis-aligned box.
#include "image/Box.h"

// Tests a ray against a box by narrowing one parameter interval axis by axis. Intersect relies on
// the inverse and signs computed here, so changing a ray's direction means building it anew.
BkRay::BkRay(const float o[3], const float d[3])
{
    for (int a = 0; a < 3; ++a) {
        origin[a] = o[a];
        direction[a] = d[a];
        inverseDirection[a] = 1.0f / d[a];
        // Taken from the inverse, so that a direction of -0.0, whose inverse is minus infinity,
        // counts as negative.
        sign[a] = inverseDirection[a] < 0.0f ? 1 : 0;
    }
}

bool Box::intersect(const BkRay& ray, float t0, float t1) const
{
    const float* o = ray.origin;
    const float* i = ray.inverseDirection;
    const int* s = ray.sign;
    float tmin = (bounds[s[0]][0] - o[0]) * i[0];
    float tmax = (bounds[1 - s[0]][0] - o[0]) * i[0];
    const float tymin = (bounds[s[1]][1] - o[1]) * i[1];
    const float tymax = (bounds[1 - s[1]][1] - o[1]) * i[1];
    // The ray leaves one slab before it enters the other.
    if (tymin > tmax || tmin > tymax)
        return false;
    if (tymin > tmin)
        tmin = tymin;
    if (tymax < tmax)
        tmax = tymax;
    const float tzmin = (bounds[s[2]][2] - o[2]) * i[2];
    const float tzmax = (bounds[1 - s[2]][2] - o[2]) * i[2];
    if (tzmin > tmax || tmin > tzmax)
        return false;
    if (tzmin > tmin)
        tmin = tzmin;
    if (tzmax < tmax)
        tmax = tzmax;
    // Strict on both ends: a box spanning 1 to 2 is missed with t1 = 1.
    return tmin < t1 && tmax > t0;
}
