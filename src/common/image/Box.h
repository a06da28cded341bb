// Axis-aligned box of the bake module and the slab test of a ray against it.
#pragma once

// A ray with its precomputed inverse direction and, per axis, the index (0 or 1) of the box corner whose
// plane it enters first.
struct BkRay
{
    float origin[3] = {0.0f, 0.0f, 0.0f};
    float direction[3] = {0.0f, 0.0f, 1.0f};
    float inverseDirection[3] = {0.0f, 0.0f, 1.0f};
    int sign[3] = {0, 0, 0};

    BkRay() = default;
    // Fills the inverse direction and the signs from the direction.
    BkRay(const float o[3], const float d[3]);
};

struct Box
{
    float bounds[2][3] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}}; // minimum, maximum

    // True when the ray meets the box at a parameter inside the open interval (t0, t1).
    bool intersect(const BkRay& ray, float t0, float t1) const;
};
