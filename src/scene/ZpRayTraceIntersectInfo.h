// The hit record of the scene's ray and walk queries against the reference meshes. Callers make it on
// the stack, choose the group filter, hand it to a query and read it back.
#pragma once

#include "scene/ZpGeometryTypes.h"

#include <cstdint>

// Declared with its underlying type, so that this record needs no hierarchy header (ZpBVH.h defines it).
enum ZpBVHGroupFilter : int32_t;

struct ZpRayTraceIntersectInfo
{
    // The filter every queried hierarchy is set to before it is asked; visible groups only at first.
    ZpBVHGroupFilter groupFilter = ZpBVHGroupFilter(1);
    bool hit = false;
    // Ray origin + t times the ray direction.
    Vec3 position;
    // The hit triangle's stored unit normal.
    Vec3 normal;
    float t = 0.0f;
    // Barycentric weights of the second and third corner (the first corner's is 1 - u - v).
    float u = 0.0f;
    float v = 0.0f;
    uint32_t triangle = 0;
    uint32_t group = 0;
    // Position of the hit reference in the list that was searched; 0xFFFFFFFF while nothing is hit.
    uint32_t referenceIndex = 0xFFFFFFFFu;
};
