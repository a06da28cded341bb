// The prepared sample patterns of a bake: the random source every bake draw comes from, the sub-texel
// offsets of the supersampling, the sets of ray directions of the occlusion-style passes, the view
// directions of the hardware occlusion pass, and the rotation that turns a set built around the vertical
// towards a surface normal. Built once per bake, before the texels are traced.
#pragma once

#include "geometry/ZpVec.h"

#include <cstdint>
#include <vector>

// Uniform integers from 0 to 2^31 - 1. Every stream is a pure function of (seed, stream index), so each
// bake triangle draws from its own stream without a lock and a seeded bake gives the same draws on any
// number of threads.
class BkRandom
{
public:
    BkRandom(uint64_t seed, uint64_t stream) : state(mix(seed ^ mix(stream + 0x632BE59BD9B4E019ull))) {}

    uint32_t next()
    {
        state += 0x9E3779B97F4A7C15ull;
        return static_cast<uint32_t>(mix(state) >> 33);
    }
    // The integer times 2^-31: a float in [0, 1).
    float nextFloat() { return static_cast<float>(next()) * (1.0f / 2147483648.0f); }

    // A seed nobody chose, for bakes that are not asked to be reproducible.
    static uint64_t freshSeed();

private:
    static uint64_t mix(uint64_t z)
    {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint64_t state;
};

// The sub-sample offsets, in texels from the texel's point, for the "bake_sampling" setting: 0 gives the
// single offset (0, 0); s > 0 an (s + 1) x (s + 1) grid whose outermost samples lie 1 / (s + 2) inside
// the texel's borders. A negative setting counts as 0; a setting beyond 255 as 255, so that a hostile
// scene cannot ask for billions of rays per texel. Returns the number of offsets.
int bkGetSamples(int setting, std::vector<Vec2>& offsets);

// The Hammersley point set of n points on the unit sphere, three floats a point.
void sphereHammersley(float* points, int n);

// One direction set of `count` unit directions around the vertical (0, 1, 0): the sphere squeezed by
// halfSpread / 180 towards the top (180 keeps the whole sphere, 90 the upper half, 0 the vertical only),
// turned about the vertical by a random whole number of degrees. The weights are |y| of each direction.
void saoGenDirs(int count, float halfSpread, std::vector<Vec3>& directions, std::vector<float>& weights,
                BkRandom& random);

// The view directions of the hardware occlusion pass, each of the given length: the Hammersley points,
// with the skylight on only those above the height the coverage (percent) sets, trimmed by random removals
// to a hundred times a whole number plus one.
void genHaoDirs(int count, float length, bool skylight, int coverage, BkRandom& random, std::vector<Vec3>& out);

// The 4 x 4 rotation matrix (column by column) turning the unit vector `from` onto the unit vector `to`.
void fromToRotation(float* matrix, const float* from, const float* to);

// matrix x d for the rotation part of a matrix from fromToRotation.
inline Vec3 rotateByMatrix(const float* m, const Vec3& d)
{
    return Vec3(m[0] * d.x + m[4] * d.y + m[8] * d.z, m[1] * d.x + m[5] * d.y + m[9] * d.z,
                m[2] * d.x + m[6] * d.y + m[10] * d.z);
}
