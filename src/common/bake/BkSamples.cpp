/*
 * Supplies the numeric patterns of a bake: seeds, sub-texel offsets, direction sets and the
 * rotation that aims a set. Both direction builders start from the points of sphereHammersley;
 * saoGenDirs squeezes them towards +Y, genHaoDirs cuts them at a height and thins them out. Their
 * randomness comes from the BkRandom passed in alone, so equal generator states give equal sets.
 */
#include "bake/BkSamples.h"

#include "geometry/ZpGeometry.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

uint64_t BkRandom::freshSeed()
{
    // The standard allows random_device to be deterministic, so the clock is mixed in to keep two
    // runs apart even then.
    std::random_device device;
    const uint64_t high = device();
    const uint64_t low = device();
    const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return ((high << 32) | low) ^ now;
}

int bkGetSamples(int setting, std::vector<Vec2>& offsets)
{
    // Clamping comes before the + 1, which would overflow for the largest int.
    setting = std::clamp(setting, 0, 255);
    const int n = setting + 1;
    offsets.assign(setting == 0 ? 1 : static_cast<size_t>(n) * n, Vec2(0.0f, 0.0f));
    if (setting > 0) {
        // Setting 2 gives n = 3 and b = 0.25, so the offsets along an axis are -0.25, 0 and 0.25.
        const double b = 1.0 / (static_cast<double>(static_cast<float>(n)) + 1.0);
        auto offset = [b](int k) {
            return static_cast<float>((static_cast<double>(static_cast<float>(k)) + 1.0) * b - 0.5);
        };
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                offsets[static_cast<size_t>(i) * n + j] = Vec2(offset(j), offset(i));
    }
    return static_cast<int>(offsets.size());
}

void sphereHammersley(float* points, int n)
{
    const float twoPi = 6.28318530717958647692f;
    for (int k = 0; k < n; ++k) {
        // Base-2 radical inverse: the bits of k mirrored behind the point.
        float inverse = 0.0f;
        float bit = 0.5f;
        for (unsigned rest = static_cast<unsigned>(k); rest != 0; rest >>= 1, bit *= 0.5f)
            if (rest & 1u)
                inverse += bit;
        // k = 0, 1, 2, 3 have the inverses 0, 0.5, 0.25, 0.75 and so the heights -1, 0, -0.5, 0.5.
        const float z = 2.0f * inverse - 1.0f;
        const float fraction = static_cast<float>((static_cast<double>(k) + 0.5) / static_cast<double>(n));
        const float phi = twoPi * fraction;
        const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
        points[3 * k] = r * std::cos(phi);
        points[3 * k + 1] = r * std::sin(phi);
        points[3 * k + 2] = z;
    }
}

void saoGenDirs(int count, float halfSpread, std::vector<Vec3>& directions, std::vector<float>& weights,
                BkRandom& random)
{
    directions.clear();
    weights.clear();
    count = std::max(count, 0);
    directions.reserve(count);
    weights.reserve(count);
    std::vector<float> points(static_cast<size_t>(count) * 3, 0.0f);
    sphereHammersley(points.data(), count);
    const float s = halfSpread / 180.0f;
    // The sphere of radius s around this centre touches (0, 1, 0). A halfSpread of 90 gives s =
    // 0.5 and heights from 0 to 1, the upper half once normalised.
    const Vec3 centre(0.0f, 1.0f - s, 0.0f);
    for (int i = 0; i < count; ++i) {
        Vec3 d = s * Vec3(points[3 * i], points[3 * i + 1], points[3 * i + 2]) + centre;
        const float length = len(d);
        // A point landing on the origin, as (0, -1, 0) does for s = 0.5, stays a zero vector with
        // weight 0 instead of turning into NaNs.
        if (length != 0.0f)
            d = d / length;
        directions.push_back(d);
        weights.push_back(std::fabs(d.y));
    }
    // Turning about the vertical keeps every y, so the weights stay valid.
    const float degrees = static_cast<float>(random.next() % 360u);
    const Vec3 up(0.0f, 1.0f, 0.0f);
    for (Vec3& d : directions)
        d = rotate(d, up, degrees);
}

void genHaoDirs(int count, float length, bool skylight, int coverage, BkRandom& random, std::vector<Vec3>& out)
{
    out.clear();
    count = std::max(count, 0);
    std::vector<float> points(static_cast<size_t>(count) * 3, 0.0f);
    sphereHammersley(points.data(), count);
    // Coverage 100 gives -1, 50 gives 0 and 25 gives 0.5. These are heights on the unit sphere, so
    // the comparison has to come before the scaling to length.
    const auto threshold = static_cast<float>(
        ((100.0 - static_cast<double>(static_cast<float>(coverage))) / 100.0 - 0.5) * 2.0);
    for (int i = 0; i < count; ++i) {
        const Vec3 p(points[3 * i], points[3 * i + 1], points[3 * i + 2]);
        if (!skylight || p.y > threshold)
            out.push_back(p);
    }
    for (Vec3& d : out) {
        const float l = len(d);
        if (l != 0.0f)
            d = d / l;
        d = d * length;
    }
    // 250 directions give r = 50 and lose 49, leaving 201; 200 or 201 stay as they are.
    const size_t r = out.size() % 100;
    if (r >= 2)
        for (size_t k = 0; k + 1 < r; ++k)
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(random.next() % out.size()));
}

void fromToRotation(float* matrix, const float* from, const float* to)
{
    float m[3][3];
    const float e = from[0] * to[0] + from[1] * to[1] + from[2] * to[2];
    // The general formula divides by the squared cross product, which vanishes here. From (0, 1,
    // 0) to (0, -1, 0) the reflections give diag(1, -1, -1), a half turn about x.
    if (std::fabs(static_cast<double>(e)) > 0.9999999999) {
        // Nearly parallel or opposite: reflect through an axis far from `from` twice.
        float x[3];
        // Picks the axis on which `from` has its smallest component, so u and v keep a clear
        // length and c1 and c2 stay finite.
        const float ax = std::fabs(from[0]);
        const float ay = std::fabs(from[1]);
        const float az = std::fabs(from[2]);
        if (ay > ax) {
            if (az > ax) {
                x[0] = 1.0f; x[1] = 0.0f; x[2] = 0.0f;
            } else {
                x[0] = 0.0f; x[1] = 0.0f; x[2] = 1.0f;
            }
        } else if (az > ay) {
            x[0] = 0.0f; x[1] = 1.0f; x[2] = 0.0f;
        } else {
            x[0] = 0.0f; x[1] = 0.0f; x[2] = 1.0f;
        }
        float u[3];
        float v[3];
        for (int i = 0; i < 3; ++i) {
            u[i] = x[i] - from[i];
            v[i] = x[i] - to[i];
        }
        const float c1 = 2.0f / (u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        const float c2 = 2.0f / (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        const float c3 = c1 * c2 * (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                m[i][j] = -c1 * u[i] * u[j] - c2 * v[i] * v[j] + c3 * v[i] * u[j];
            m[i][i] += 1.0f;
        }
    } else {
        const float vx = from[1] * to[2] - from[2] * to[1];
        const float vy = from[2] * to[0] - from[0] * to[2];
        const float vz = from[0] * to[1] - from[1] * to[0];
        const float h = (1.0f - e) / (vx * vx + vy * vy + vz * vz);
        m[0][0] = e + h * vx * vx;
        m[0][1] = h * vx * vy - vz;
        m[0][2] = h * vx * vz + vy;
        m[1][0] = h * vx * vy + vz;
        m[1][1] = e + h * vy * vy;
        m[1][2] = h * vy * vz - vx;
        m[2][0] = h * vx * vz - vy;
        m[2][1] = h * vy * vz + vx;
        m[2][2] = e + h * vz * vz;
    }
    // m is indexed row first, the output column first, which is the order rotateByMatrix reads.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            matrix[4 * c + r] = (r < 3 && c < 3) ? m[r][c] : (r == 3 && c == 3 ? 1.0f : 0.0f);
}
