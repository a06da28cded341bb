// The texel tracer and its sample patterns, against analytic surfaces: planes parallel to a flat quad
// whose UVs fill the map.
#include "bake/BkSamples.h"
#include "bake/BkTexelTracer.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

// Infinite planes z = height facing +z, plus an optional wall x = wallX facing -x that only occludes.
class PlaneCaster : public BkRayCaster
{
public:
    std::vector<float> heights;
    // NaN stands for no wall: blocked() tests isfinite before it divides, so a caster that leaves
    // this alone has planes only.
    float wallX = std::numeric_limits<float>::quiet_NaN();
    Vec3 hitNormal{0.0f, 0.0f, 1.0f};

    // A line may be hit behind its origin, at negative t or at exactly 0, while a plain ray needs
    // t above 0; both keep to tMin and tMax. The finite test has to come first, because a ray
    // parallel to the plane divides by zero, and a NaN would slip through both range comparisons.
    static bool accept(float t, const ZpRay& ray, bool line)
    {
        if (!std::isfinite(t) || t < ray.tMin || t > ray.tMax)
            return false;
        return line || t > 0.0f;
    }
    // Keeps the hit with the smallest |t|, so on a line a plane 0.1 behind wins over one 0.3
    // ahead. On a tie the lower index stays, and hit is left unwritten when no plane is met.
    bool nearest(const ZpRay& ray, bool line, BkRayHit& hit) const override
    {
        bool found = false;
        for (size_t i = 0; i < heights.size(); ++i) {
            const float t = (heights[i] - ray.origin.z) / ray.direction.z;
            // The found test guards hit.t, which holds nothing of this search until a first plane
            // has been accepted.
            if (!accept(t, ray, line) || (found && std::fabs(t) >= std::fabs(hit.t)))
                continue;
            found = true;
            hit.t = t;
            hit.reference = static_cast<uint32_t>(i);
        }
        return found;
    }
    // Reports a block at the first surface met, with no search for the nearest. Culling drops hits
    // from behind: the planes face +z, so a ray climbing in z meets their back, and the wall faces
    // -x, so a ray with negative x meets its back.
    bool blocked(Targets targets, const ZpRay& ray, bool cull) const override
    {
        for (float h : heights) {
            const float t = (h - ray.origin.z) / ray.direction.z;
            if (accept(t, ray, false) && !(cull && ray.direction.z > 0.0f))
                return true;
        }
        // The wall exists only for the Occluders target, so it can shade a texel but cannot be
        // what nearest() finds for it.
        if (targets == Occluders && std::isfinite(wallX)) {
            const float t = (wallX - ray.origin.x) / ray.direction.x;
            if (accept(t, ray, false) && !(cull && ray.direction.x < 0.0f))
                return true;
        }
        return false;
    }
    // All three corners get the same normal, so interpolating gives hitNormal wherever the hit
    // lies. It need not match the +z facing of the planes, which lets a test pick the normal on
    // its own.
    void cornerNormals(const BkRayHit&, Vec3 normals[3]) const override
    {
        normals[0] = normals[1] = normals[2] = hitNormal;
    }
    // The colour tells which cage the ray came from.
    Vec3 color(const BkRayHit&, const ZpRay& ray) const override { return Vec3(ray.origin.z * 100.0f, 0.0f, 0.0f); }
};

// Position equals UV in x and y, so a place on the map is also a place in space, and z is the
// height the rays start from. The axis-aligned basis makes a tangent-space normal read the same as
// a world-space one.
BkRawTriangle uvTriangle(Vec2 a, Vec2 b, Vec2 c, float z = 0.0f)
{
    BkRawTriangle t;
    const Vec2 uv[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        t.position[i] = {uv[i].x, uv[i].y, z};
        t.normal[i] = {0.0f, 0.0f, 1.0f};
        t.tangent[i] = {1.0f, 0.0f, 0.0f};
        t.bitangent[i] = {0.0f, 1.0f, 0.0f};
        t.texCoord[i] = {uv[i].x, uv[i].y};
    }
    return t;
}

// The two halves share the diagonal from (0,0) to (1,1) and wind the same way. Together they span
// UV 0 to 1, so each texel of the map has a sample point on the quad.
std::vector<BkRawTriangle> quad(float z = 0.0f)
{
    return {uvTriangle({0, 0}, {1, 0}, {1, 1}, z), uvTriangle({0, 0}, {1, 1}, {0, 1}, z)};
}

// All maps of a small bake, initialised as the driver does (sao and transmission to -1000 so that an
// untouched value shows).
struct Maps
{
    int w;
    int h;
    std::vector<uint8_t> mask;
    // Normal and colour take three floats a texel, the two hardware occlusion maps four, the
    // others one; the tests index with those strides.
    std::vector<float> normal, displacement, color, haoAcc, hao, sao, curvature, transmission, cavity;
    explicit Maps(int size)
        : w(size), h(size), mask(size * size, 0), normal(size * size * 3, 0.0f), displacement(size * size, 0.0f),
          color(size * size * 3, 0.0f), haoAcc(size * size * 4, 0.0f), hao(size * size * 4, 0.0f),
          sao(size * size, -1000.0f), curvature(size * size, 0.0f), transmission(size * size, -1000.0f),
          cavity(size * size, -1000.0f)
    {
    }
    // The result holds bare pointers into these vectors, so the Maps object must outlive the
    // tracer and its vectors must not be resized meanwhile.
    BkTraceBuffers buffers()
    {
        BkTraceBuffers b;
        b.texelMask = mask.data();
        b.normalMap = normal.data();
        b.displacementMap = displacement.data();
        b.colorMap = color.data();
        b.haoAccumulator = haoAcc.data();
        b.haoMap = hao.data();
        b.saoMap = sao.data();
        b.curvatureMap = curvature.data();
        b.transmissionMap = transmission.data();
        b.cavityValues = cavity.data();
        return b;
    }
};

// Turns on each kind of map with a fixed seed; tests then override single fields. The sample
// counts and the attached direction sets are given separately, so a test that attaches occlusion
// sets builds them with saoSamples directions each.
BkTraceSettings allMaps(int size)
{
    BkTraceSettings s;
    s.mapWidth = s.mapHeight = size;
    s.searchDistance = 10.0f;
    s.generateNormal = s.generateDisplacement = s.generateHardwareAO = s.generateSoftwareAO = true;
    s.generateColor = s.generateCavity = s.generateCurvature = s.generateTransmission = true;
    s.saoSamples = 16;
    s.saoSearchDistance = 100.0f;
    s.transmissionSamples = 16;
    s.transmissionSearchDistance = 100.0f;
    s.cavitySamples = 0;
    s.surfaceOffset = 0.001f;
    s.seed = 7;
    return s;
}

struct Sets
{
    // The braces still choose the size constructor, giving kBkDirectionSets empty inner vectors,
    // because an integer does not convert implicitly to a vector.
    std::vector<std::vector<Vec3>> directions{kBkDirectionSets};
    std::vector<std::vector<float>> weights{kBkDirectionSets};
    Sets(int count, float halfSpread, uint64_t seed)
    {
        // One generator runs through all sets in turn, so each set takes its own draws while the
        // same seed rebuilds the same collection.
        BkRandom random(seed, 0);
        for (int i = 0; i < kBkDirectionSets; ++i)
            saoGenDirs(count, halfSpread, directions[i], weights[i], random);
    }
    // Hands out pointers to the inner vectors without copying them; the Sets object has to stay
    // alive while a tracer uses the view.
    BkDirectionSets view() const { return {directions.data(), weights.data()}; }
};

} // namespace

// --- sample patterns -------------------------------------------------------------------------------------

TEST(BkSamples, SubSampleOffsets)
{
    struct Case
    {
        int setting;
        std::vector<float> axis; // offsets along one axis
    };
    // A setting s above 0 gives k = s + 1 offsets an axis, spaced 1 / (k + 1) about the texel
    // centre; 0 and below give the centre alone. For s = 1, k is 2 and the offsets are 1/3 - 1/2 =
    // -1/6 and 2/3 - 1/2 = 1/6.
    const Case cases[] = {{-3, {0.0f}}, {0, {0.0f}}, {1, {-1.0f / 6, 1.0f / 6}}, {2, {-0.25f, 0.0f, 0.25f}}};
    for (const Case& c : cases) {
        std::vector<Vec2> offsets;
        const int n = bkGetSamples(c.setting, offsets);
        const size_t k = c.axis.size();
        ASSERT_EQ(static_cast<size_t>(n), k * k) << c.setting;
        for (size_t i = 0; i < k; ++i)
            for (size_t j = 0; j < k; ++j) {
                // The offsets run along x first: entry i * k + j takes column j and row i.
                EXPECT_NEAR(offsets[i * k + j].x, c.axis[j], 1e-6f) << c.setting;
                EXPECT_NEAR(offsets[i * k + j].y, c.axis[i], 1e-6f) << c.setting;
            }
    }
    std::vector<Vec2> offsets;
    EXPECT_EQ(bkGetSamples(1 << 30, offsets), 256 * 256); // hostile settings cannot overflow
}

TEST(BkSamples, RotationTurnsFromOntoTo)
{
    const Vec3 up(0, 1, 0);
    // Besides ordinary turns the list holds the identity, the exact opposite of up, and a vector a
    // millionth away from that opposite. Near the opposite the cross product that would give the
    // axis almost vanishes, so precision is easiest to lose there.
    const Vec3 targets[] = {{0, 1, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}, Vec3(1, 2, -3) / std::sqrt(14.0f),
                            Vec3(1e-6f, -1.0f, 0.0f) / std::sqrt(1.0f + 1e-12f)};
    for (const Vec3& to : targets) {
        float m[16];
        // The vectors go in as pointers to their first component, which relies on x, y and z lying
        // next to each other in Vec3.
        fromToRotation(m, &up.x, &to.x);
        const Vec3 r = rotateByMatrix(m, up);
        EXPECT_NEAR(r.x, to.x, 1e-5f);
        EXPECT_NEAR(r.y, to.y, 1e-5f);
        EXPECT_NEAR(r.z, to.z, 1e-5f);
        // A rotation: columns orthonormal, determinant +1, last row and column of the 4 x 4 untouched.
        const Vec3 c0(m[0], m[1], m[2]), c1(m[4], m[5], m[6]), c2(m[8], m[9], m[10]);
        EXPECT_NEAR(dot(c0, c1), 0.0f, 1e-5f);
        EXPECT_NEAR(dot(c0, c2), 0.0f, 1e-5f);
        // Lengths and right angles would also hold for a mirror image; the positive determinant
        // rules that out.
        EXPECT_NEAR(dot(cross(c0, c1), c2), 1.0f, 1e-5f);
        EXPECT_EQ(m[3], 0.0f);
        EXPECT_EQ(m[12], 0.0f);
        EXPECT_EQ(m[15], 1.0f);
    }
    float m[16];
    const Vec3 down(0, -1, 0);
    // For exact opposites any axis at right angles to up would do. The expected matrix pins the
    // choice to x: x stays, while y and z change sign.
    fromToRotation(m, &up.x, &down.x);
    const float halfTurnAboutX[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m[i], halfTurnAboutX[i], 1e-6f) << i;
}

TEST(BkSamples, DirectionSetsFollowTheSpread)
{
    BkRandom random(3, 0);
    std::vector<Vec3> d;
    std::vector<float> w;
    struct Case
    {
        float halfSpread;
        float minY; // every direction's y at least this
    };
    // The half spread is an angle in degrees from +y. At 180, 90 and 0 the bound is its cosine,
    // -1, 0 and 1, less a little rounding for the last two; at 45 it is looser than the cosine of
    // about 0.707. Since d and w are reused, the size checks also show that each call replaces the
    // old contents.
    for (const Case& c : {Case{180.0f, -1.0f}, Case{90.0f, -1e-6f}, Case{45.0f, 0.4f}, Case{0.0f, 1.0f - 1e-6f}}) {
        saoGenDirs(64, c.halfSpread, d, w, random);
        ASSERT_EQ(d.size(), 64u);
        ASSERT_EQ(w.size(), 64u);
        for (size_t i = 0; i < d.size(); ++i) {
            EXPECT_NEAR(len(d[i]), 1.0f, 1e-5f);
            EXPECT_GE(d[i].y, c.minY) << c.halfSpread;
            // The weight is the cosine between the direction and the +y pole, without its sign, so
            // directions below the horizon weigh as much as their mirror images.
            EXPECT_NEAR(w[i], std::fabs(d[i].y), 1e-5f);
        }
    }
    // The whole-sphere set is the Hammersley set turned about the vertical: the same heights.
    std::vector<float> points(64 * 3);
    sphereHammersley(points.data(), 64);
    saoGenDirs(64, 180.0f, d, w, random);
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR(d[i].y, points[3 * i + 1], 1e-5f);
}

TEST(BkSamples, HardwareDirectionsTrimToHundredsPlusOne)
{
    BkRandom random(5, 0);
    std::vector<Vec3> d;
    // With the flag off the coverage of 50 has no effect: all 1001 directions come back, scaled to
    // the length 10 passed in.
    genHaoDirs(1001, 10.0f, false, 50, random, d);
    EXPECT_EQ(d.size(), 1001u);
    for (const Vec3& v : d)
        EXPECT_NEAR(len(v), 10.0f, 1e-4f);

    // The threshold is the height above which a cap holds that percentage of the sphere's area, 1
    // - coverage / 50: a coverage of 25 gives 0.5, 50 gives 0 and 100 gives -1.
    struct Case
    {
        int coverage;
        float threshold;
    };
    for (const Case& c : {Case{50, 0.0f}, Case{100, -1.0f}, Case{25, 0.5f}}) {
        genHaoDirs(1001, 10.0f, true, c.coverage, random, d);
        ASSERT_FALSE(d.empty());
        // With 100k + 1 directions the last index is 100k, so the final read-back of
        // bkHaoReadsBack falls on a hundredth one: 101 directions read back once, at 100, while
        // 102 read back at 100 and again at 101.
        EXPECT_TRUE(d.size() % 100 == 1 || d.size() % 100 == 0) << d.size();
        for (const Vec3& v : d)
            EXPECT_GT(v.y / 10.0f, c.threshold - 1e-6f) << c.coverage;
    }
}

// --- scan conversion --------------------------------------------------------------------------------------

TEST(BkTexelTracer, EdgeColumnJumpMatchesTheWalk)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coord(-0.5f, 1.5f);
    for (int trial = 0; trial < 300; ++trial) {
        const BkRawTriangle t = uvTriangle({coord(rng), coord(rng)}, {coord(rng), coord(rng)}, {coord(rng), coord(rng)});
        BkEdge walked[3];
        // Width and height differ so that mixing them up would show. The coordinates reach half a
        // map beyond each border, so many edges start or end outside.
        getSortedEdges(walked, t, 97, 61);
        // Copied before the walk begins, because getXMinMax moves the edges on as it goes and the
        // jump must start from the untouched state.
        const BkEdge initial[3] = {walked[0], walked[1], walked[2]};
        int yMin = 0, yMax = 0;
        getYMinMax(walked, &yMin, &yMax);
        for (int row = yMin; row <= yMax; ++row) {
            // An edge is compared only on the rows it spans. The test is for exact equality:
            // jumping straight to a row has to land on the same column as stepping there row by
            // row.
            for (int e = 0; e < 3; ++e)
                if (row >= initial[e].yStart && row <= initial[e].yEnd)
                    ASSERT_EQ(edgeColumnAfter(initial[e], row - initial[e].yStart), walked[e].x) << trial;
            // Called to advance the walked edges to the next row; the span it returns is not used.
            // It has to come after the comparison, or walked would be one row ahead of the jump.
            int xMin = 0, xMax = 0;
            getXMinMax(walked, row, &xMin, &xMax);
        }
    }
}

// Checks the scan conversion against a brute-force reference: a texel must be marked exactly when
// at least one of its sample points lies in the triangle, borders included.
TEST(BkTexelTracer, CoverageEqualsTheInsideSamplePoints)
{
    constexpr int size = 48;
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> coord(-0.2f, 1.2f);
    PlaneCaster caster;
    // The plane lies above the whole map and well within the search distance, so each covered
    // sample finds a hit and the mask shows coverage alone.
    caster.heights = {0.5f};
    for (int setting : {0, 1}) {
        std::vector<Vec2> offsets;
        bkGetSamples(setting, offsets);
        for (int trial = 0; trial < 200; ++trial) {
            const Vec2 a(coord(rng), coord(rng)), b(coord(rng), coord(rng)), c(coord(rng), coord(rng));
            // Both windings of the same triangle.
            for (const BkRawTriangle& t : {uvTriangle(a, b, c), uvTriangle(a, c, b)}) {
                Maps maps(size);
                BkTraceSettings s;
                s.mapWidth = s.mapHeight = size;
                s.searchDistance = 10.0f;
                const std::vector<BkRawTriangle> triangles{t};
                BkTexelTracer tracer(s, maps.buffers(), triangles, offsets, caster);
                ASSERT_TRUE(tracer.traceMaps(0));
                float X[3], Y[3];
                for (int i = 0; i < 3; ++i) {
                    // UV 0 falls on the centre of texel 0 and UV 1 on that of the last one, so at
                    // size 48 a u of 0.5 gives column 23.5. The product is formed in double and
                    // rounded once to float.
                    X[i] = static_cast<float>(double(size - 1) * double(t.texCoord[i].u));
                    Y[i] = static_cast<float>(double(size - 1) * double(t.texCoord[i].v));
                }
                // Twice the signed area. Dividing by it cancels the sign of the winding, so one
                // inside test serves both orders of the corners.
                const float A = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
                for (int y = 0; y < size; ++y)
                    for (int x = 0; x < size; ++x) {
                        bool inside = false;
                        for (const Vec2& o : offsets) {
                            const float px = x + o.x, py = y + o.y;
                            const float w0 = ((X[1] - px) * (Y[2] - py) - (X[2] - px) * (Y[1] - py)) / A;
                            const float w1 = ((Y[0] - py) * (X[2] - px) - (X[0] - px) * (Y[2] - py)) / A;
                            const float w2 = ((X[0] - px) * (Y[1] - py) - (X[1] - px) * (Y[0] - py)) / A;
                            inside = inside || (w0 >= 0 && w0 <= 1 && w1 >= 0 && w1 <= 1 && w2 >= 0 && w2 <= 1);
                        }
                        ASSERT_EQ(maps.mask[x + y * size] != 0, inside)
                            << "trial " << trial << " texel " << x << "," << y << " setting " << setting;
                    }
            }
        }
    }
}

// --- per-texel values ---------------------------------------------------------------------------------------

TEST(BkTexelTracer, PlaneInFrontOrBehindGivesDistanceAndOpenValues)
{
    constexpr int size = 16;
    struct Case
    {
        float plane;   // height of the reference plane over the flat quad
        int method;    // search method
        bool hit;      // whether the method sees it
        float distance;
    };
    // Method 2 looks only ahead and method 1 only behind, where it reports the distance as
    // positive; method 0 looks both ways and keeps the sign, so the plane at -0.3 gives 0.3 under
    // method 1 and -0.3 under method 0. The plane at 20 lies beyond the search distance of 10.
    const Case cases[] = {{0.3f, 2, true, 0.3f},  {0.3f, 1, false, 0.0f}, {0.3f, 0, true, 0.3f},
                          {-0.3f, 1, true, 0.3f}, {-0.3f, 2, false, 0.0f}, {-0.3f, 0, true, -0.3f},
                          {20.0f, 0, false, 0.0f}};
    // A half spread of 90 covers the hemisphere around the hit normal, so with a flat plane the
    // directions lead away from it and nothing blocks them.
    const Sets sets(16, 90.0f, 1);
    for (const Case& c : cases) {
        PlaneCaster caster;
        caster.heights = {c.plane};
        Maps maps(size);
        BkTraceSettings s = allMaps(size);
        s.searchMethod = c.method;
        std::vector<Vec2> offsets;
        bkGetSamples(1, offsets);
        const std::vector<BkRawTriangle> triangles = quad();
        BkTexelTracer tracer(s, maps.buffers(), triangles, offsets, caster);
        tracer.saoSets = sets.view();
        tracer.transmissionSets = sets.view();
        tracer.traceAllTriangles();
        for (int i = 0; i < size * size; ++i) {
            SCOPED_TRACE(testing::Message() << "plane " << c.plane << " method " << c.method << " texel " << i);
            ASSERT_EQ(maps.mask[i] != 0, c.hit);
            if (!c.hit) {
                EXPECT_EQ(maps.sao[i], -1000.0f);
                continue;
            }
            // Averages run over the samples that hit, not over all four. At texel (0,0) the
            // offsets of -1/6 fall outside the quad, yet the full distance is expected there too.
            EXPECT_NEAR(maps.displacement[i], c.distance, 1e-5f);
            EXPECT_NEAR(maps.normal[3 * i], 0.0f, 1e-6f);
            EXPECT_NEAR(maps.normal[3 * i + 2], 1.0f, 1e-6f);
            // The first three floats of the accumulator hold the hit position, so z is the plane's
            // height even when the hit lies behind the quad.
            EXPECT_NEAR(maps.haoAcc[4 * i + 2], c.plane, 1e-5f);
            EXPECT_EQ(maps.haoAcc[4 * i + 3], 1.0f);
            EXPECT_NEAR(maps.hao[4 * i + 2], 1.0f, 1e-6f);
            EXPECT_NEAR(maps.sao[i], 1.0f, 1e-6f);          // nothing above the plane
            EXPECT_NEAR(maps.transmission[i], 0.0f, 1e-6f); // nothing behind it
            EXPECT_EQ(maps.cavity[i], 0.0f);                 // no cavity samples
            EXPECT_EQ(maps.curvature[i], 0.0f);              // hits without a curvature hit
        }
    }
}

TEST(BkTexelTracer, OcclusionEdgeCases)
{
    constexpr int size = 8;
    std::vector<Vec2> offsets;
    bkGetSamples(0, offsets);
    const std::vector<BkRawTriangle> triangles = quad();

    // A hit normal along +y keeps the sets as built; sets pointing straight down are all skipped under
    // the skylight, yet the divisor stays the full sample count.
    Sets down(8, 0.0f, 2);
    // Only the directions are replaced; a spread of 0 built them pointing up, so their weights
    // stay near 1. With all eight skipped the result is 0 / 8 = 0, where dividing by the number
    // used would be 0 / 0.
    for (auto& set : down.directions)
        for (Vec3& d : set)
            d = Vec3(0.0f, -1.0f, 0.0f);
    PlaneCaster caster;
    caster.heights = {0.2f};
    caster.hitNormal = Vec3(0.0f, 1.0f, 0.0f);
    {
        Maps maps(size);
        BkTraceSettings s = allMaps(size);
        s.saoSamples = 8;
        s.saoSkylight = true;
        BkTexelTracer tracer(s, maps.buffers(), triangles, offsets, caster);
        tracer.saoSets = down.view();
        tracer.traceAllTriangles();
        for (int i = 0; i < size * size; ++i)
            ASSERT_EQ(maps.sao[i], 0.0f);
    }
    // Zero occlusion and transmission samples leave their maps alone on covered texels.
    {
        Maps maps(size);
        BkTraceSettings s = allMaps(size);
        s.saoSamples = 0;
        s.transmissionSamples = 0;
        BkTexelTracer tracer(s, maps.buffers(), triangles, offsets, caster);
        tracer.traceAllTriangles();
        for (int i = 0; i < size * size; ++i) {
            // The mask shows that the texel was hit, so the -1000 below means the map was left
            // alone and not that the texel was missed.
            ASSERT_NE(maps.mask[i], 0);
            EXPECT_EQ(maps.sao[i], -1000.0f);
            EXPECT_EQ(maps.transmission[i], -1000.0f);
        }
    }
    // A mean normal that is short and along +y (normals cancelling) still gives a finite cavity value.
    {
        // Three zero corner normals interpolate to a vector of no length, and normalising that
        // without a guard would divide by zero and spread NaN into the cavity value.
        caster.hitNormal = Vec3(0.0f, 0.0f, 0.0f);
        Sets full(8, 180.0f, 4);
        Maps maps(size);
        BkTraceSettings s = allMaps(size);
        s.cavitySamples = 8;
        s.cavitySearchDistance = 1.0f;
        BkTexelTracer tracer(s, maps.buffers(), triangles, offsets, caster);
        tracer.cavitySets = full.view();
        tracer.traceAllTriangles();
        for (int i = 0; i < size * size; ++i) {
            EXPECT_TRUE(std::isfinite(maps.cavity[i]));
            EXPECT_GE(maps.cavity[i], 0.0f);
            EXPECT_LE(maps.cavity[i], 1.0f);
        }
    }
}

TEST(BkTexelTracer, OverlappingTrianglesLeaveEachTexelWhollyFromOne)
{
    constexpr int size = 64;
    PlaneCaster caster;
    caster.heights = {1.0f};
    std::vector<Vec2> offsets;
    bkGetSamples(1, offsets);
    // Many copies of the same UV quad at different heights: distance and colour tell the copy.
    std::vector<BkRawTriangle> triangles;
    // The copies lie at heights 0 to 0.35 in steps of 0.05 and cover the same texels, so threads
    // compete for each one.
    for (int copy = 0; copy < 8; ++copy)
        for (const BkRawTriangle& t : quad(0.05f * copy))
            triangles.push_back(t);
    tbb::task_arena arena(4);
    // The outcome depends on how the threads interleave, so several rounds give a mix of two
    // triangles more chances to appear.
    for (int round = 0; round < 5; ++round) {
        Maps maps(size);
        BkTraceSettings s = allMaps(size);
        s.searchMethod = 2;
        s.saoSamples = s.transmissionSamples = 0;
        BkTexelTracer tracer(s, maps.buffers(), triangles, offsets, caster);
        arena.execute([&] { tracer.traceAllTriangles(); });
        for (int i = 0; i < size * size; ++i) {
            ASSERT_NE(maps.mask[i], 0);
            // Distance and colour must name the same copy. The one at 0.15 gives a distance of
            // 0.85 and a colour of 15; a colour from its neighbour would be off by 5, far beyond
            // the tolerance.
            const float cageZ = 1.0f - maps.displacement[i];
            ASSERT_NEAR(maps.color[3 * i], cageZ * 100.0f, 1e-3f) << i;
            ASSERT_NEAR(maps.haoAcc[4 * i + 2], 1.0f, 1e-5f) << i;
        }
    }
}

TEST(BkTexelTracer, SeededTraceRepeatsOnAnyThreadCount)
{
    constexpr int size = 64;
    PlaneCaster caster;
    // The plane coincides with the quad, so hits lie at t = 0, which accept() admits only for a
    // line.
    caster.heights = {0.0f};
    caster.wallX = 0.6f; // a wall that occludes part of each set, so the chosen sets show
    std::vector<Vec2> offsets;
    bkGetSamples(1, offsets);
    // A grid of small quads: no texel is shared, so the result must not depend on the threads.
    std::vector<BkRawTriangle> triangles;
    const int cells = 8;
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            const float u0 = float(i) / cells, u1 = float(i + 1) / cells, v0 = float(j) / cells, v1 = float(j + 1) / cells;
            triangles.push_back(uvTriangle({u0, v0}, {u1, v0}, {u1, v1}));
            triangles.push_back(uvTriangle({u0, v0}, {u1, v1}, {u0, v1}));
        }
    const Sets sets(16, 90.0f, 9);
    auto run = [&](int threads, uint64_t seed) {
        Maps maps(size);
        BkTraceSettings s = allMaps(size);
        s.seed = seed;
        BkTexelTracer tracer(s, maps.buffers(), triangles, offsets, caster);
        tracer.saoSets = sets.view();
        tracer.transmissionSets = sets.view();
        tbb::task_arena arena(threads);
        arena.execute([&] { tracer.traceAllTriangles(); });
        return maps.sao;
    };
    // The maps are compared without tolerance, so even a change in rounding between thread counts
    // would fail.
    const std::vector<float> once = run(1, 42);
    EXPECT_EQ(run(1, 42), once);
    EXPECT_EQ(run(4, 42), once);
    EXPECT_NE(run(1, 43), once); // the draws do reach the result
}

TEST(BkTexelTracer, BadUVsAreRefusedAndFarIslandsCostNothing)
{
    constexpr int size = 32;
    PlaneCaster caster;
    caster.heights = {0.5f};
    std::vector<Vec2> offsets;
    bkGetSamples(0, offsets);
    BkTraceSettings s = allMaps(size);
    s.saoSamples = s.transmissionSamples = 0;

    Maps plain(size);
    const std::vector<BkRawTriangle> base = quad();
    BkTexelTracer(s, plain.buffers(), base, offsets, caster).traceAllTriangles();

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<BkRawTriangle> triangles = base;
    triangles.push_back(uvTriangle({nan, 0}, {1, 0}, {1, 1}));
    triangles.push_back(uvTriangle({0, 0}, {inf, 0}, {1, 1}));
    // This v is finite but larger than a 32-bit int can hold, so a check for NaN and infinity
    // alone would let it through.
    triangles.push_back(uvTriangle({0, 0}, {1, 0}, {1, 3e9f}));
    // Far islands within the range: a huge span of rows and columns, none on the map.
    triangles.push_back(uvTriangle({-1e6f, -1e6f}, {1e6f, -1e6f}, {0, -9e5f}));
    // This island's rows do lie on the map and only its columns are far off, at about 15.5 million
    // on a map 32 wide.
    triangles.push_back(uvTriangle({5e5f, 0}, {6e5f, 0}, {5e5f, 1}));
    Maps maps(size);
    // The return value counts the refused triangles: the NaN, the infinite and the oversized one.
    // The two far islands are accepted and simply leave no mark.
    EXPECT_EQ(BkTexelTracer(s, maps.buffers(), triangles, offsets, caster).traceAllTriangles(), 3);
    EXPECT_EQ(maps.mask, plain.mask);
    EXPECT_EQ(maps.displacement, plain.displacement);
}

// A plane that takes a while per ray, so that a trace lasts long enough to be polled several times.
class SlowPlaneCaster : public PlaneCaster
{
public:
    // At four samples a texel the map needs nearly 16,000 rays, about four seconds over four
    // threads, which leaves ample time for an abort to land midway. Only the aborted case uses
    // this caster.
    bool nearest(const ZpRay& ray, bool line, BkRayHit& hit) const override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return PlaneCaster::nearest(ray, line, hit);
    }
};

// The calling thread reports a growing share of rows and polls the abort check; an abort stops every
// thread at its next row, leaving most of the map untraced. Without an abort the run ends at 1.
TEST(BkTexelTracer, ReportsRowsTracedAndStopsOnAbort)
{
    constexpr int size = 64;
    std::vector<Vec2> offsets;
    bkGetSamples(1, offsets);
    const std::vector<BkRawTriangle> triangles = quad();
    struct Case
    {
        bool abortAfterReports; // abort once three shares were reported
    };
    for (const Case c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.abortAfterReports ? "aborted" : "whole");
        SlowPlaneCaster slow;
        PlaneCaster fast;
        // A reference, so the slow override still runs through the base type, and the heights set
        // on the next line are seen through it.
        const PlaneCaster& caster = c.abortAfterReports ? static_cast<const PlaneCaster&>(slow) : fast;
        slow.heights = fast.heights = {0.0f};
        Maps maps(size);
        BkTraceSettings s = allMaps(size);
        s.saoSamples = s.transmissionSamples = 0;
        std::vector<float> shares;
        std::vector<std::thread::id> callers;
        // The callbacks lock in case they are called from another thread; the test can then report
        // a wrong caller instead of racing on the vectors.
        std::mutex mutex;
        zp::ZpProgress progress;
        progress.report = [&](const std::string&, float share) {
            std::lock_guard<std::mutex> lock(mutex);
            shares.push_back(share);
            callers.push_back(std::this_thread::get_id());
        };
        // Records its thread as well, so the check below covers polls and reports alike. From the
        // third report on it keeps answering true.
        progress.abortCheck = [&]() {
            std::lock_guard<std::mutex> lock(mutex);
            callers.push_back(std::this_thread::get_id());
            return c.abortAfterReports && shares.size() >= 3;
        };
        BkTexelTracer tracer(s, maps.buffers(), triangles, offsets, caster);
        tbb::task_arena arena(4);
        // The arena is new and has a free slot, so execute runs the lambda on this thread, which
        // is what makes the thread comparison below meaningful.
        arena.execute([&] { tracer.traceAllTriangles(progress); });

        for (const std::thread::id& id : callers)
            EXPECT_EQ(id, std::this_thread::get_id());
        ASSERT_FALSE(shares.empty());
        for (size_t i = 1; i < shares.size(); ++i)
            EXPECT_GE(shares[i], shares[i - 1]);
        size_t traced = 0;
        for (uint8_t m : maps.mask)
            traced += m != 0;
        EXPECT_EQ(tracer.aborted(), c.abortAfterReports);
        if (c.abortAfterReports) {
            ASSERT_GE(shares.size(), 3u);
            EXPECT_GT(shares.back(), 0.0f);
            EXPECT_LT(shares.back(), 1.0f);
            // Less than half the map shows that the other threads stopped too, and not just the
            // one that polled.
            EXPECT_LT(traced, maps.mask.size() / 2);
        } else {
            // The final share must be exactly 1, so a progress display driven by it ends full.
            EXPECT_EQ(shares.back(), 1.0f);
            EXPECT_EQ(traced, maps.mask.size());
        }
    }
}
