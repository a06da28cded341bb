// The decimator's run: reference runs per vertex in one array, border marks, plane quadrics, the sweeps
// on a rising threshold with the flip and fold tests, and the final compaction.
#include "decimate/ZpDecimator.h"

#include "kernel/ZpPages.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>


namespace zp {

namespace {

#if defined(__GNUC__)
#define ZP_DECIMATOR_INLINE __attribute__((always_inline))
#else
#define ZP_DECIMATOR_INLINE
#endif

// Candidates queued ahead in a sweep, and how far ahead of the one worked on each fetch stage runs.
const int queueSize = 16;
const int queueDepth[4] = {queueSize - 1, 8, 4, 2};
// How many blocks of 32 floors ahead a sweep fetches them.
const int floorsAhead = 8;

const char* const progressText = "Decimating mesh...";

// Shortest squared edge below which a triangle is degenerate (2^-52).
const double degenerateEdge = 2.220446049250313e-16;

inline void sub(const double a[3], const double b[3], double r[3])
{
    r[0] = a[0] - b[0];
    r[1] = a[1] - b[1];
    r[2] = a[2] - b[2];
}

inline double dot(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline void cross(const double a[3], const double b[3], double r[3])
{
    r[0] = a[1] * b[2] - a[2] * b[1];
    r[1] = a[2] * b[0] - a[0] * b[2];
    r[2] = a[0] * b[1] - a[1] * b[0];
}

// The bit trick of zpFastInverseSqrt, inlined into the normalisations of the flip test.
inline double fastInverseSqrt(double x)
{
    const float xf = float(x);
    int32_t bits;
    std::memcpy(&bits, &xf, sizeof bits);
    bits = 0x5F3759DF - (bits >> 1);
    float y;
    std::memcpy(&y, &bits, sizeof y);
    y = y * (1.5f - 0.5f * xf * y * y);
    return double(y);
}

#if defined(__SSE2__)
// fastInverseSqrt on two lanes, each with the scalar one's operations in its order.
inline __m128d fastInverseSqrt2(__m128d x)
{
    const __m128 xf = _mm_cvtpd_ps(x);
    const __m128i bits = _mm_sub_epi32(_mm_set1_epi32(0x5F3759DF), _mm_srai_epi32(_mm_castps_si128(xf), 1));
    const __m128 y = _mm_castsi128_ps(bits);
    const __m128 t = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), xf), y), y);
    return _mm_cvtps_pd(_mm_mul_ps(y, _mm_sub_ps(_mm_set1_ps(1.5f), t)));
}

// dot on two lanes: (ax * bx + ay * by) + az * bz.
inline __m128d dot2(__m128d ax, __m128d ay, __m128d az, __m128d bx, __m128d by, __m128d bz)
{
    return _mm_add_pd(_mm_add_pd(_mm_mul_pd(ax, bx), _mm_mul_pd(ay, by)), _mm_mul_pd(az, bz));
}
#endif

// r = a + b for two quadrics, element by element (r may be a).
inline void addQuadric(const double* a, const double* b, double* r)
{
#if defined(__SSE2__)
    for (int i = 0; i < 10; i += 2)
        _mm_storeu_pd(r + i, _mm_add_pd(_mm_loadu_pd(a + i), _mm_loadu_pd(b + i)));
#else
    for (int i = 0; i < 10; ++i)
        r[i] = a[i] + b[i];
#endif
}

inline void normalise(double v[3])
{
    const double s = fastInverseSqrt(dot(v, v));
    v[0] *= s;
    v[1] *= s;
    v[2] *= s;
}

inline double squaredDistance(const double a[3], const double b[3])
{
    double d[3];
    sub(a, b, d);
    return dot(d, d);
}

inline double quadricValue(const double q[10], double x, double y, double z)
{
    return q[0] * x * x + 2 * q[1] * x * y + 2 * q[2] * x * z + 2 * q[3] * x + q[4] * y * y + 2 * q[5] * y * z +
           2 * q[6] * y + q[7] * z * z + 2 * q[8] * z + q[9];
}

// A reference as the flip test gathers it: its 32 bits in an int, as they stand.
static_assert(sizeof(ZpDecimatorRef) == sizeof(int), "a reference packs into an int");
inline int packedRef(ZpDecimatorRef r)
{
    int packed;
    std::memcpy(&packed, &r, sizeof packed);
    return packed;
}

inline ZpDecimatorRef unpackedRef(int packed)
{
    ZpDecimatorRef r;
    std::memcpy(&r, &packed, sizeof r);
    return r;
}

// The corner after and the corner before each corner of a triangle.
const int nextCorner[4] = {1, 2, 0, 1};
const int previousCorner[4] = {2, 0, 1, 2};

// The largest float not above x (a NaN stays one, so that no comparison with it skips anything).
inline float floatFloor(double x)
{
    // Where x rounds to a positive finite float, that float or the one below it is the answer (the tests
    // below give the same): the step taken without a branch, as x rounds up about as often as down.
    const float rounded = float(x);
    if (rounded > 0.f && rounded <= std::numeric_limits<float>::max()) {
        uint32_t bits;
        std::memcpy(&bits, &rounded, sizeof bits);
        bits -= uint32_t(double(rounded) > x);
        float below;
        std::memcpy(&below, &bits, sizeof below);
        return below;
    }
    if (std::isfinite(rounded) && double(rounded) <= x)
        return rounded;
    const float largest = std::numeric_limits<float>::max();
    if (std::isnan(x) || std::isinf(x))
        return float(x);
    if (x > double(largest))
        return largest;
    if (x < -double(largest))
        return -std::numeric_limits<float>::infinity();
    float f = float(x);
    if (double(f) > x) {
        // One step down: toward zero for a positive, away from it for a negative, below zero from zero.
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        bits = f > 0.f ? bits - 1 : f == 0.f ? 0x80000001u : bits + 1;
        std::memcpy(&f, &bits, sizeof f);
    }
    return f;
}

// Bit i set where floors[i] (i below count, at most 32) is not above the threshold's floor t, that is (as
// t is the largest float not above the threshold) where the float, widened, is not above the threshold.
inline uint32_t floorsAtMost(const float* floors, int count, float t)
{
    uint32_t mask = 0;
    int i = 0;
#if defined(__SSE2__)
    const __m128 threshold = _mm_set1_ps(t);
    for (; i + 4 <= count; i += 4)
        mask |= uint32_t(_mm_movemask_ps(_mm_cmpngt_ps(_mm_loadu_ps(floors + i), threshold))) << i;
#endif
    for (; i < count; ++i)
        mask |= uint32_t(!(floors[i] > t)) << i;
    return mask;
}

// A triangle's first error: its floor, and the set-up's lowest, minimum and maximum errors.
inline void noteFirstError(double e, float& floor, double& lowest, double& minimum, double& maximum)
{
    floor = floatFloor(e);
    if (lowest > e)
        lowest = e;
    if (minimum > e)
        minimum = e;
    if (e >= maximum)
        maximum = e;
}

inline bool finite3(const double p[3])
{
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// The quadric placement of an edge (ends pa and pb, summed quadric q): the optimum where the system is
// regular, finite and the edge is not on a border, else the best of the ends and the midpoint. Writes
// the point and whether the error is the same with the ends swapped; returns the error.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline double quadricPlacement(const double q[10], const double pa[3], const double pb[3], bool borderEdge,
                               double p[3], bool& symmetric)
{
    const double det = q[0] * (q[4] * q[7] - q[5] * q[5]) - q[1] * (q[1] * q[7] - q[5] * q[2]) +
                       q[2] * (q[1] * q[5] - q[4] * q[2]);
    if (det != 0.0 && !borderEdge) {
        const double inv = -1.0 / det;
        p[0] = inv * (q[3] * (q[4] * q[7] - q[5] * q[5]) - q[1] * (q[6] * q[7] - q[5] * q[8]) +
                      q[2] * (q[6] * q[5] - q[4] * q[8]));
        p[1] = inv * (q[0] * (q[6] * q[7] - q[5] * q[8]) - q[3] * (q[1] * q[7] - q[5] * q[2]) +
                      q[2] * (q[1] * q[8] - q[6] * q[2]));
        p[2] = inv * (q[0] * (q[4] * q[8] - q[6] * q[5]) - q[1] * (q[1] * q[8] - q[6] * q[2]) +
                      q[3] * (q[1] * q[5] - q[4] * q[2]));
        // A determinant that is tiny but not zero can throw the optimum to infinity; such an edge is
        // placed as if the system were singular.
        if (finite3(p)) {
            symmetric = true;
            return quadricValue(q, p[0], p[1], p[2]);
        }
    }
    double mid[3];
    for (int c = 0; c < 3; ++c)
        mid[c] = (pa[c] + pb[c]) * 0.5;
    const double ea = quadricValue(q, pa[0], pa[1], pa[2]);
    const double eb = quadricValue(q, pb[0], pb[1], pb[2]);
    const double em = quadricValue(q, mid[0], mid[1], mid[2]);
    const double error = std::min(ea, std::min(eb, em));
    // The minimum of three numbers is the same whichever end comes first; with a NaN it is not.
    symmetric = !std::isnan(ea) && !std::isnan(eb) && !std::isnan(em);
    std::copy(pa, pa + 3, p);
    if (eb == error)
        std::copy(pb, pb + 3, p);
    if (em == error)
        std::copy(mid, mid + 3, p);
    return error;
}

#if defined(__SSE2__)
// The optimum (x, y, z) of the summed quadrics q[0..9], its determinant det and its error e, lane by lane,
// with the scalar placement's operations in their order. Written once for the two- and four-lane forms: the
// caller names its register type V and defines mul, add, sub, quo and splat for that width (functions or
// lambdas would not take the caller's instruction set).
#define ZP_QUADRIC_OPTIMUM_LANES(V)                                                                            \
    const V m4757 = sub(mul(q[4], q[7]), mul(q[5], q[5]));                                                     \
    const V m1752 = sub(mul(q[1], q[7]), mul(q[5], q[2]));                                                     \
    const V m1542 = sub(mul(q[1], q[5]), mul(q[4], q[2]));                                                     \
    const V m6758 = sub(mul(q[6], q[7]), mul(q[5], q[8]));                                                     \
    const V m1862 = sub(mul(q[1], q[8]), mul(q[6], q[2]));                                                     \
    const V det = add(sub(mul(q[0], m4757), mul(q[1], m1752)), mul(q[2], m1542));                              \
    const V inv = quo(splat(-1.0), det);                                                                       \
    const V m6548 = sub(mul(q[6], q[5]), mul(q[4], q[8]));                                                     \
    const V x = mul(inv, add(sub(mul(q[3], m4757), mul(q[1], m6758)), mul(q[2], m6548)));                      \
    const V y = mul(inv, add(sub(mul(q[0], m6758), mul(q[3], m1752)), mul(q[2], m1862)));                      \
    const V m4865 = sub(mul(q[4], q[8]), mul(q[6], q[5]));                                                     \
    const V z = mul(inv, add(sub(mul(q[0], m4865), mul(q[1], m1862)), mul(q[3], m1542)));                      \
    const V two = splat(2.0);                                                                                  \
    V e = mul(mul(q[0], x), x);                                                                                \
    e = add(e, mul(mul(mul(two, q[1]), x), y));                                                                \
    e = add(e, mul(mul(mul(two, q[2]), x), z));                                                                \
    e = add(e, mul(mul(two, q[3]), x));                                                                        \
    e = add(e, mul(mul(q[4], y), y));                                                                          \
    e = add(e, mul(mul(mul(two, q[5]), y), z));                                                                \
    e = add(e, mul(mul(two, q[6]), y));                                                                        \
    e = add(e, mul(mul(q[7], z), z));                                                                          \
    e = add(e, mul(mul(two, q[8]), z));                                                                        \
    e = add(e, q[9]);

// quadricPlacement's optimum and error for two edges from one end (quadric qa) at once, one to a lane, each
// lane with the scalar operations in their order. Bit i of the result is set where lane i's system is
// regular and its optimum finite, so that errors[i] is the scalar one (before the mask weight); a border
// edge or a clear bit is left to the scalar placement.
inline int quadricOptimumErrors2(const double qa[10], const double* qb0, const double* qb1, double errors[2])
{
    __m128d q[10];
    for (int k = 0; k < 10; ++k)
        q[k] = _mm_add_pd(_mm_set1_pd(qa[k]), _mm_setr_pd(qb0[k], qb1[k]));
#define mul _mm_mul_pd
#define add _mm_add_pd
#define sub _mm_sub_pd
#define quo _mm_div_pd
#define splat _mm_set1_pd
    ZP_QUADRIC_OPTIMUM_LANES(__m128d)
    const __m128d zero = _mm_setzero_pd();
    // As the scalar det != 0.0, true for a NaN.
    const __m128d regular = _mm_cmpneq_pd(det, zero);
    // x - x is zero for a finite x and a NaN otherwise.
    const __m128d finite = _mm_and_pd(_mm_and_pd(_mm_cmpeq_pd(sub(x, x), zero), _mm_cmpeq_pd(sub(y, y), zero)),
                                      _mm_cmpeq_pd(sub(z, z), zero));
#undef mul
#undef add
#undef sub
#undef quo
#undef splat
    _mm_storeu_pd(errors, e);
    return _mm_movemask_pd(_mm_and_pd(regular, finite));
}
#endif

#if defined(__SSE2__)
// A quadric summed plane by plane in registers, two elements to each, each element with the additions of
// addQuadric in their order: a plane written to memory in pieces and read back in pairs would wait for the
// stores to drain.
struct QuadricSum
{
    __m128d q[5];

    QuadricSum()
    {
        for (__m128d& x : q)
            x = _mm_setzero_pd();
    }
    explicit QuadricSum(const double* from)
    {
        for (int i = 0; i < 5; ++i)
            q[i] = _mm_loadu_pd(from + 2 * i);
    }
    // Adds the plane's aa, ab, ac, ad, bb, bc, bd, cc, cd, dd.
    void add(const double n[3], double d)
    {
        const double a = n[0], b = n[1], c = n[2];
        const __m128d aa = _mm_set1_pd(a), bb = _mm_set1_pd(b);
        const __m128d ab = _mm_setr_pd(a, b), cd = _mm_setr_pd(c, d), bc = _mm_setr_pd(b, c);
        q[0] = _mm_add_pd(q[0], _mm_mul_pd(aa, ab));
        q[1] = _mm_add_pd(q[1], _mm_mul_pd(aa, cd));
        q[2] = _mm_add_pd(q[2], _mm_mul_pd(bb, bc));
        q[3] = _mm_add_pd(q[3], _mm_mul_pd(bc, _mm_setr_pd(d, c)));
        q[4] = _mm_add_pd(q[4], _mm_mul_pd(cd, _mm_set1_pd(d)));
    }
    void store(double* to) const
    {
        for (int i = 0; i < 5; ++i)
            _mm_storeu_pd(to + 2 * i, q[i]);
    }
};

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define ZP_DECIMATOR_AVX 1
// Whether the processor and the system run AVX, asked once.
bool hasAvx()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return has;
}

// quadricOptimumErrors2 on four lanes (without fused multiply-adds, which AVX alone does not have, so
// that each lane rounds as the scalar placement does): bit i set where lane i's optimum holds.
__attribute__((target("avx"))) int quadricOptimumErrors4(const double qa[10], const double* const qb[4],
                                                          double errors[4])
{
    __m256d q[10];
    for (int k = 0; k < 10; ++k)
        q[k] = _mm256_add_pd(_mm256_set1_pd(qa[k]), _mm256_setr_pd(qb[0][k], qb[1][k], qb[2][k], qb[3][k]));
#define mul _mm256_mul_pd
#define add _mm256_add_pd
#define sub _mm256_sub_pd
#define quo _mm256_div_pd
#define splat _mm256_set1_pd
    ZP_QUADRIC_OPTIMUM_LANES(__m256d)
    const __m256d zero = _mm256_setzero_pd();
    // As the scalar det != 0.0, true for a NaN.
    const __m256d regular = _mm256_cmp_pd(det, zero, _CMP_NEQ_UQ);
    // x - x is zero for a finite x and a NaN otherwise.
    const __m256d finite = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(sub(x, x), zero, _CMP_EQ_OQ), _mm256_cmp_pd(sub(y, y), zero, _CMP_EQ_OQ)),
        _mm256_cmp_pd(sub(z, z), zero, _CMP_EQ_OQ));
    _mm256_storeu_pd(errors, e);
#undef mul
#undef add
#undef sub
#undef quo
#undef splat
    return _mm256_movemask_pd(_mm256_and_pd(regular, finite));
}
#endif

#if defined(ZP_DECIMATOR_AVX)
// Four vertex positions, loaded whole from the records they start and transposed to one register per axis.
static_assert(offsetof(ZpDecimatorVertex, p) == 0 && sizeof(ZpDecimatorVertex) >= 4 * sizeof(double),
              "a vertex record starts with its position and holds four doubles");
__attribute__((target("avx"), always_inline)) inline void transposed4(const double* const r[4], __m256d& vx,
                                                                       __m256d& vy, __m256d& vz)
{
    const __m256d r0 = _mm256_loadu_pd(r[0]), r1 = _mm256_loadu_pd(r[1]);
    const __m256d r2 = _mm256_loadu_pd(r[2]), r3 = _mm256_loadu_pd(r[3]);
    const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
    const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
    vx = _mm256_permute2f128_pd(t0, t2, 0x20);
    vy = _mm256_permute2f128_pd(t1, t3, 0x20);
    vz = _mm256_permute2f128_pd(t0, t2, 0x31);
}

// fastInverseSqrt on four lanes, each with the scalar one's operations in its order.
__attribute__((target("avx"), always_inline)) inline __m256d fastInverseSqrt4(__m256d x)
{
    const __m128 xf = _mm256_cvtpd_ps(x);
    const __m128i bits = _mm_sub_epi32(_mm_set1_epi32(0x5F3759DF), _mm_srai_epi32(_mm_castps_si128(xf), 1));
    const __m128 y = _mm_castsi128_ps(bits);
    const __m128 t = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), xf), y), y);
    return _mm256_cvtps_pd(_mm_mul_ps(y, _mm_sub_ps(_mm_set1_ps(1.5f), t)));
}

// dot on four lanes: (ax * bx + ay * by) + az * bz.
__attribute__((target("avx"), always_inline)) inline __m256d dot4(__m256d ax, __m256d ay, __m256d az, __m256d bx,
                                                                  __m256d by, __m256d bz)
{
    return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ax, bx), _mm256_mul_pd(ay, by)), _mm256_mul_pd(az, bz));
}

// Scales the four vectors by fastInverseSqrt4 of their squared lengths (the scalar normalise, lane by lane).
__attribute__((target("avx"), always_inline)) inline void normalised4(__m256d& x, __m256d& y, __m256d& z)
{
    const __m256d s = fastInverseSqrt4(dot4(x, y, z, x, y, z));
    x = _mm256_mul_pd(x, s);
    y = _mm256_mul_pd(y, s);
    z = _mm256_mul_pd(z, s);
}

// The flip test of four triangles at once, one to a lane (x and y the positions of their two other corners,
// n their normals at the start), each lane with the scalar test's operations in their order (AVX alone has
// no fused multiply-add to round differently): true where any lane flips or is refused.
__attribute__((target("avx"))) bool flips4(const double p[3], const double* const x[4], const double* const y[4],
                                           const double* const n[4])
{
    const __m256d px = _mm256_set1_pd(p[0]), py = _mm256_set1_pd(p[1]), pz = _mm256_set1_pd(p[2]);
    __m256d ax, ay, az, bx, by, bz;
    transposed4(x, ax, ay, az);
    transposed4(y, bx, by, bz);
    ax = _mm256_sub_pd(ax, px);
    ay = _mm256_sub_pd(ay, py);
    az = _mm256_sub_pd(az, pz);
    normalised4(ax, ay, az);
    bx = _mm256_sub_pd(bx, px);
    by = _mm256_sub_pd(by, py);
    bz = _mm256_sub_pd(bz, pz);
    normalised4(bx, by, bz);
    // Written so that a comparison with a NaN refuses rather than accepts.
    const __m256d cosine = _mm256_andnot_pd(_mm256_set1_pd(-0.0), dot4(ax, ay, az, bx, by, bz));
    const __m256d apart = _mm256_cmp_pd(cosine, _mm256_set1_pd(0.9999999999), _CMP_LE_OQ);
    __m256d nx = _mm256_sub_pd(_mm256_mul_pd(ay, bz), _mm256_mul_pd(az, by));
    __m256d ny = _mm256_sub_pd(_mm256_mul_pd(az, bx), _mm256_mul_pd(ax, bz));
    __m256d nz = _mm256_sub_pd(_mm256_mul_pd(ax, by), _mm256_mul_pd(ay, bx));
    normalised4(nx, ny, nz);
    const __m256d facing = dot4(nx, ny, nz, _mm256_setr_pd(n[0][0], n[1][0], n[2][0], n[3][0]),
                                _mm256_setr_pd(n[0][1], n[1][1], n[2][1], n[3][1]),
                                _mm256_setr_pd(n[0][2], n[1][2], n[2][2], n[3][2]));
    const __m256d kept = _mm256_cmp_pd(facing, _mm256_set1_pd(1e-7), _CMP_GE_OQ);
    return _mm256_movemask_pd(_mm256_and_pd(apart, kept)) != 15;
}
#endif

// Whether quadricOptimumErrorsOf goes four edges at a time, leftovers included.
inline bool useFourLanes()
{
#if defined(ZP_DECIMATOR_AVX)
    return hasAvx();
#else
    return false;
#endif
}

// The optimum errors of edges from one end (quadric qa) to the ends whose quadrics are qb, four at a time
// where the processor has AVX (lanes past count repeat the last edge), else two: count of them, returned
// through lanes. Bit i set where lane i's optimum holds, as quadricOptimumErrors2.
inline int quadricOptimumErrorsOf(const double qa[10], const double* qb[4], int count, int& lanes,
                                  double errors[4])
{
#if defined(ZP_DECIMATOR_AVX)
    if (useFourLanes()) {
        lanes = std::min(count, 4);
        for (int l = lanes; l < 4; ++l)
            qb[l] = qb[lanes - 1];
        return quadricOptimumErrors4(qa, qb, errors);
    }
#endif
    lanes = 2;
    return quadricOptimumErrors2(qa, qb[0], qb[1], errors);
}
#endif

std::string number(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

double zpFastInverseSqrt(double x)
{
    return fastInverseSqrt(x);
}

bool ZpDecimator::allocate(uint32_t vertexTotal, uint32_t triangleTotal, const std::function<bool(float)>& poll)
{
    vertexFill = 0;
    triangleFill = 0;
    vertexCount = 0;
    triangleCount = 0;
    // Every record starts as a default one, as assign would make it; the slices only let the poll in.
    constexpr size_t kSlice = size_t(1) << 16;
    const double bytes =
        double(vertexTotal) * sizeof(ZpDecimatorVertex) + double(triangleTotal) * sizeof(ZpDecimatorTriangle);
    double done = 0.0;
    const auto grow = [&](auto& array, size_t total) {
        array.clear();
        array.reserve(total);
        // A large scan's records are tens of megabytes of fresh memory: its pages are made present on all
        // cores before the records are made, instead of faulting as the slices below write them one by one.
        pages::prefault(array.data(), total * sizeof(array[0]));
        while (array.size() < total) {
            const size_t from = array.size();
            array.resize(std::min(total, from + kSlice));
            done += double(array.size() - from) * sizeof(array[0]);
            if (poll && poll(float(done / bytes)))
                return false;
        }
        return true;
    };
    if (!grow(triangles, triangleTotal) || !grow(vertices, vertexTotal)) {
        Array<ZpDecimatorTriangle>().swap(triangles);
        Array<ZpDecimatorVertex>().swap(vertices);
        return false;
    }
    vertexCount = vertexTotal;
    triangleCount = triangleTotal;
    return true;
}

bool ZpDecimator::addVertex(double x, double y, double z, float mask)
{
    if (vertexFill >= vertices.size())
        return false;
    ZpDecimatorVertex& v = vertices[vertexFill++];
    v.p[0] = x;
    v.p[1] = y;
    v.p[2] = z;
    v.mask = mask;
    return true;
}

bool ZpDecimator::addTriangle(int a, int b, int c)
{
    if (triangleFill >= triangles.size())
        return false;
    ZpDecimatorTriangle& t = triangles[triangleFill++];
    t.v[0] = a;
    t.v[1] = b;
    t.v[2] = c;
    t.valid = 1;
    return true;
}

bool ZpDecimator::inputIsValid()
{
    if (triangleCount > triangles.size() || vertexCount > vertices.size()) {
        interface.message("Decimate: the triangle or vertex count exceeds its array");
        return false;
    }
    // The reference array holds three entries per triangle, addressed by int.
    if (uint64_t(triangleCount) * 3u > uint64_t(std::numeric_limits<int>::max()) ||
        vertexCount > uint32_t(std::numeric_limits<int>::max())) {
        interface.message("Decimate: the mesh is too large");
        return false;
    }
    // The usual case in two straight passes: every corner in range and every vertex finite. Otherwise the
    // corners are walked in order, to name the first that fails (a vertex no triangle uses may be anything).
    // The pass over the corners counts each vertex's triangles for the first references as it goes, which
    // spares those a pass of their own over the triangle records.
    bool allFinite = true;
    for (uint32_t i = 0; i < vertexCount; ++i)
        allFinite = allFinite && finite3(vertices[i].p);
    runs.assign(vertexCount, ZpDecimatorRun());
    // The corners are kept aside as they are read, in the room the references leave for the collapses:
    // the first references read them again, and 12 bytes a triangle stream faster than the whole record.
    const size_t cornerTotal = size_t(triangleCount) * 3;
    refs.clear();
    refs.reserve(2 * cornerTotal);
    refs.resize(2 * cornerTotal);
    ZpDecimatorRef* corners = refs.data() + cornerTotal;
    bool inRange = true;
    uint32_t flagged = 0;
    for (uint32_t i = 0; i < triangleCount; ++i) {
        const ZpDecimatorTriangle& t = triangles[i];
        const int* v = t.v;
        if (!(uint32_t(v[0]) < vertexCount && uint32_t(v[1]) < vertexCount && uint32_t(v[2]) < vertexCount)) {
            inRange = false;
            break;
        }
        flagged |= uint32_t(t.deleted) | uint32_t(t.dirty);
        corners[3 * size_t(i)] = unpackedRef(v[0]);
        corners[3 * size_t(i) + 1] = unpackedRef(v[1]);
        corners[3 * size_t(i) + 2] = unpackedRef(v[2]);
        ++runs[size_t(v[0])].count;
        ++runs[size_t(v[1])].count;
        ++runs[size_t(v[2])].count;
    }
    runsCounted = inRange;
    cornersKept = inRange && flagged == 0;
    if (!cornersKept)
        refs.clear();
    if (!inRange) {
        runs.clear();
        runs.shrink_to_fit();
    }
    if (allFinite && inRange)
        return true;
    for (uint32_t i = 0; i < triangleCount; ++i) {
        const ZpDecimatorTriangle& t = triangles[i];
        for (int j = 0; j < 3; ++j) {
            if (t.v[j] < 0 || uint32_t(t.v[j]) >= vertexCount) {
                interface.message("Decimate: triangle " + std::to_string(i) + " names vertex " +
                                  std::to_string(t.v[j]) + " outside the " + std::to_string(vertexCount) +
                                  " vertices");
                releaseRunData();
                return false;
            }
            // A coordinate that is not a number would make every error around it meaningless.
            if (!finite3(vertices[size_t(t.v[j])].p)) {
                interface.message("Decimate: vertex " + std::to_string(t.v[j]) + " has a coordinate that is not finite");
                releaseRunData();
                return false;
            }
        }
    }
    return true;
}

bool ZpDecimator::decimate(int target)
{
    if (!inputIsValid())
        return false;
    // The threshold step divides by iterations - 10 and the rebuild test takes the sweep modulo cleanup.
    iterations = std::max(iterations, 11);
    cleanup = std::max(cleanup, 1);

    // The triangles' deleted and dirty flags are cleared by the first pass of rebuildReferences.
    dirtyMark = 0;
    collapsed = false;
    stepStale = false;
    deletedCount = 0;
    removeA.clear();
    removeB.clear();
    scratchCapacity = 0;
    scratch.clear();
    marks.assign(vertexCount, 0u);
    mark = 0;

    const int64_t total = int64_t(triangleCount);
    // The working buffers go with the fold test's; the arrays the caller reads stay.
    auto releaseScratch = [this]() {
        scratch.clear();
        scratch.shrink_to_fit();
        spokeEnds.clear();
        spokeEnds.shrink_to_fit();
        flipCorners.clear();
        flipCorners.shrink_to_fit();
        gatheredA.clear();
        gatheredA.shrink_to_fit();
        gatheredB.clear();
        gatheredB.shrink_to_fit();
        scratchCapacity = 0;
        centroids.clear();
        centroids.shrink_to_fit();
        marks.clear();
        marks.shrink_to_fit();
    };
    auto endProgress = [this]() { interface(progressText, 1.f); };
    auto targetMet = [&]() { return total - deletedCount <= int64_t(target); };

    interface(progressText, 0.01f);
    setupStopped = false;
    rebuildReferences(0);
    size_t refsAtCheck = refs.size();
    if (setupStopped) {
        releaseScratch();
        releaseRunData();
        endProgress();
        return false;
    }
    step = std::fabs(maxError - minError) / double(iterations - 10);

    if (targetMet()) {
        releaseScratch();
        releaseRunData();
        endProgress();
        return true;
    }

    double threshold = minError;
    const int64_t toRemove = total - int64_t(target);
    for (int k = 0;; ++k) {
        const float share = float(deletedCount) / float(toRemove);
        const int percent = int(double(share) * 90.0 + 10.0);
        interface(progressText, float(percent) / 100.f);
        if (interface.aborted()) {
            releaseScratch();
            releaseRunData();
            endProgress();
            return false;
        }
        if (targetMet())
            break;
        // With the quadric placement nothing reads a run in an order that could change a result (the
        // tests count, the spokes' errors are functions of two ends), so the runs the collapses wrote
        // serve as well as rebuilt ones: they are rebuilt only when the array's spare room would not take
        // another interval's growth like the last one. The other placements sum over a run in its order.
        if (k != 0 && k % cleanup == 0) {
            const size_t grown = refs.size() > refsAtCheck ? refs.size() - refsAtCheck : 0;
            if (!placesByEndsAlone() || refs.size() + grown > refs.capacity())
                rebuildReferences(k);
            refsAtCheck = refs.size();
        }
        // A new mark leaves every triangle relinked in an earlier sweep clean.
        if (++dirtyMark == 0) {
            for (uint32_t i = 0; i < triangleCount; ++i)
                triangles[i].dirty = 0;
            dirtyMark = 1;
        }

        // Until the first collapse every error is at least the lowest of the start, and an edge must be
        // strictly below the threshold: a sweep at or under it (the first ones) would find nothing.
        const int count = !collapsed && !(threshold > lowestError) ? 0 : int(triangleCount);
        // The candidates of the sweep (floor at most the threshold) are queued a few ahead of the one being
        // worked on, and what their tests read is fetched in stages while the ones before are worked on,
        // each stage reading what the one before fetched: their own records, then their corners' records,
        // then the corners' references, then the triangles named. A collapse only changes triangles it
        // deletes or marks dirty, which are skipped below, so the queue finds the candidates the sweep
        // would have met itself.
        //
        // The floors are compared in blocks of 32, a bit per triangle, and the queue takes the set bits in
        // the sweep's direction. Reading a block before its triangles' turn finds the same candidates: a
        // floor changes within a sweep only where a collapse deletes the triangle or relinks it (marking
        // it), and either is passed over below whenever it was read.
        const float* floors = errorFloor.data();
        const bool forward = (k & 1) != 0;
        const int blocks = (count + 31) / 32;
        int nextBlock = forward ? 0 : blocks - 1;
        int blocksLeft = blocks;
        uint32_t pending = 0;
        int pendingBase = 0;
        const float floorThreshold = floatFloor(threshold);
        int queue[queueSize];
        // Per queued candidate, the ends of the edge its look-ahead fetches for, found by the first stage
        // that comes to it (-1 where there is none, -2 until then), so that the later stages do not read
        // its record again.
        int aheadA[queueSize], aheadB[queueSize];
        int queued = 0, taken = 0;
        auto fill = [&]() {
            while (queued - taken < queueSize) {
                if (pending == 0) {
                    if (blocksLeft == 0)
                        break;
                    pendingBase = 32 * nextBlock;
                    // The floors a few blocks on: between blocks the collapses read elsewhere, and the
                    // streaming from memory does not keep ahead of a sweep by itself.
                    const int ahead = pendingBase + (forward ? 32 : -32) * floorsAhead;
                    if (ahead >= 0 && ahead < count)
                        __builtin_prefetch(floors + ahead);
                    if (ahead >= 0 && ahead + 16 < count)
                        __builtin_prefetch(floors + ahead + 16);
                    pending = floorsAtMost(floors + pendingBase, std::min(32, count - pendingBase), floorThreshold);
                    nextBlock += forward ? 1 : -1;
                    --blocksLeft;
                    continue;
                }
                const int bit = forward ? __builtin_ctz(pending) : 31 - __builtin_clz(pending);
                pending &= ~(1u << bit);
                const int at = pendingBase + bit;
                queue[queued % queueSize] = at;
                aheadA[queued % queueSize] = -2;
                // Stage 0 at the tail.
                __builtin_prefetch(&triangles[size_t(at)]);
                ++queued;
            }
        };
        fill();
        while (taken < queued) {
            const int ti = queue[taken % queueSize];
            ++taken;
            fill();
            for (int stage = 1; stage < 4; ++stage) {
                const int depth = queueDepth[stage];
                if (taken - 1 + depth >= queued)
                    continue;
                const int slot = (taken - 1 + depth) % queueSize;
                if (aheadA[slot] == -2)
                    firstEdgeAhead(size_t(queue[slot]), threshold, aheadA[slot], aheadB[slot]);
                if (aheadA[slot] >= 0)
                    prefetchAhead(stage, aheadA[slot], aheadB[slot]);
            }
            // A collapse may have raised the floor (a deletion sets it infinite) or marked the triangle.
            if (floors[ti] > threshold)
                continue;
            {
                const ZpDecimatorTriangle& t = triangles[size_t(ti)];
                if (t.deleted || t.dirty == dirtyMark || t.minError() > threshold)
                    continue;
            }
            for (int j = 0; j < 3; ++j) {
                const ZpDecimatorTriangle& t = triangles[size_t(ti)];
                if (!(t.err[j] < threshold))
                    continue;
                const int a = t.v[j];
                const int b = t.v[nextCorner[j]];
                const ZpDecimatorVertex& va = vertices[size_t(a)];
                const ZpDecimatorVertex& vb = vertices[size_t(b)];
                if (useEdgeLength &&
                    (edgeLength < 0.0 || squaredDistance(va.p, vb.p) > edgeLength * edgeLength))
                    continue;
                if (va.border != vb.border)
                    continue;
                // Two border vertices joined across the surface (a triangle on both sides of the edge):
                // collapsing would pinch the surface where two stretches of border meet.
                if (va.border && isChord(a, b))
                    continue;
                // Both ends' triangles are gathered first, so that the positions of their corners, which
                // the gathering fetches, arrive while the tests that read the gathered corners alone (the
                // fold and manifold tests) and the placement are worked out; the flip tests, which read
                // the positions, come last. The edge is refused where any test refuses, whatever the order.
                removeA.resize(size_t(runs[size_t(a)].count));
                removeB.resize(size_t(runs[size_t(b)].count));
                int testedA = 0, testedB = 0, touchedA = 0, touchedB = 0;
                gatherAround(a, b, removeA, gatheredA, testedA, touchedA);
                gatherAround(b, a, removeB, gatheredB, testedB, touchedB);
                if (foldsOfGathered(a, b, testedA, testedB) ||
                    pinchesOfGathered(a, b, testedA, touchedA, testedB, touchedB))
                    continue;
                double p[3];
                edgeError(a, b, p);
                if (flipsOfGathered(p, gatheredA.data(), testedA) || flipsOfGathered(p, gatheredB.data(), testedB))
                    continue;
                collapse(a, b, p, testedA, touchedA, testedB);
                break;
            }
            if (targetMet())
                break;
        }
        if (stepStale) {
            step = (maxError - minError) / double(iterations - 10);
            stepStale = false;
        }

        if (k >= iterations + 9)
            break;
        threshold = minError + double(k) * step;
        // When every error is the same (a flat mesh has only zeros) the threshold would never rise above
        // them, and an edge must be strictly below it: let equal errors pass.
        if (!(step > 0.0))
            threshold = std::nextafter(threshold, std::numeric_limits<double>::infinity());
    }

    releaseScratch();
    // The rebuilds dropped total - triangleCount deleted triangles; the rest are still in the array.
    compact(deletedCount - (total - int64_t(triangleCount)));
    endProgress();
    return true;
}

uint32_t ZpDecimator::nextMarkStamp()
{
    if (++mark == (1u << 24)) {
        // The counter wrapped: old marks could match again.
        std::fill(marks.begin(), marks.end(), 0u);
        mark = 1;
    }
    return mark << 8;
}

bool ZpDecimator::isChord(int a, int b) const
{
    const ZpDecimatorRun& ra = runs[size_t(a)];
    int shared = 0;
    for (int k = 0; k < ra.count; ++k) {
        const ZpDecimatorRef& r = refs[size_t(ra.start + k)];
        const ZpDecimatorTriangle& t = triangles[size_t(r.tid)];
        if (!t.deleted && (t.v[nextCorner[r.tvertex]] == b || t.v[previousCorner[r.tvertex]] == b))
            ++shared;
    }
    return shared > 1;
}

bool ZpDecimator::pinchesOfGathered(int a, int b, int testedA, int touchedA, int testedB, int touchedB)
{
    // Read from the two corners after the end of every live triangle the flip tests gathered (three
    // entries each): those on the edge from the end of each buffer, the others from its start. Each test
    // below depends on these pairs alone, not on their order. First a's neighbours are marked, and the
    // third corners of the triangles on the edge, which the collapse removes, found.
    const uint32_t stamp = nextMarkStamp();
    const int* edgeA = gatheredA.data() + gatheredA.size();
    const int* edgeB = gatheredB.data() + gatheredB.size();
    int opposite[2] = {-1, -1};
    int sides = 0;
    for (int i = 1; i <= touchedA; ++i) {
        const int x = edgeA[-3 * i], y = edgeA[-3 * i + 1];
        // A spoke of more than two triangles is non-manifold already: leave it as it is.
        if (sides == 2)
            return true;
        marks[size_t(x)] = stamp;
        marks[size_t(y)] = stamp;
        opposite[sides++] = x == b ? y : x;
    }
    if (sides == 0 || (sides == 2 && opposite[0] == opposite[1]))
        return true;
    for (int i = 0; i < testedA; ++i) {
        marks[size_t(gatheredA[size_t(3 * i + 1)])] = stamp;
        marks[size_t(gatheredA[size_t(3 * i + 2)])] = stamp;
    }
    // Every vertex both ends see must be a third corner of the edge: any other would get two spokes
    // merged into one with four triangles, or two fans meeting at a point.
    auto seenByBoth = [&](int w) {
        return w != a && marks[size_t(w)] == stamp && w != opposite[0] && w != opposite[1];
    };
    for (int i = 0; i < testedB; ++i)
        if (seenByBoth(gatheredB[size_t(3 * i + 1)]) || seenByBoth(gatheredB[size_t(3 * i + 2)]))
            return true;
    for (int i = 1; i <= touchedB; ++i)
        if (seenByBoth(edgeB[-3 * i]) || seenByBoth(edgeB[-3 * i + 1]))
            return true;
    // A lone triangle (all three edges on the border) would shrink to a line.
    if (sides == 1)
        return spokeTriangles(a, opposite[0]) == 1 && spokeTriangles(b, opposite[0]) == 1;
    // A tetrahedron-like cap (a triangle on a and one on b across the two third corners) would fold into
    // two triangles back to back. Whether a gathered triangle has the two third corners after its
    // gathered corner:
    auto hasRim = [&](const std::vector<int>& gathered, int tested, const int* edge, int touched) {
        const int c = opposite[0], d = opposite[1];
        for (int i = 0; i < tested; ++i) {
            const int x = gathered[size_t(3 * i + 1)], y = gathered[size_t(3 * i + 2)];
            if ((x == c && y == d) || (x == d && y == c))
                return true;
        }
        for (int i = 1; i <= touched; ++i) {
            const int x = edge[-3 * i], y = edge[-3 * i + 1];
            if ((x == c && y == d) || (x == d && y == c))
                return true;
        }
        return false;
    };
    return hasRim(gatheredA, testedA, edgeA, touchedA) && hasRim(gatheredB, testedB, edgeB, touchedB);
}

int ZpDecimator::spokeTriangles(int v, int w) const
{
    int count = 0;
    const ZpDecimatorRun& vv = runs[size_t(v)];
    for (int k = 0; k < vv.count; ++k) {
        const ZpDecimatorRef& r = refs[size_t(vv.start + k)];
        const ZpDecimatorTriangle& t = triangles[size_t(r.tid)];
        if (!t.deleted && (t.v[nextCorner[r.tvertex]] == w || t.v[previousCorner[r.tvertex]] == w))
            ++count;
    }
    return count;
}

void ZpDecimator::collapse(int a, int b, const double p[3], int testedA, int touchedA, int testedB)
{
    ZpDecimatorVertex& va = vertices[size_t(a)];
    const ZpDecimatorVertex& vb = vertices[size_t(b)];
    ZpDecimatorRun& ra = runs[size_t(a)];
    collapsed = true;
    va.p[0] = p[0];
    va.p[1] = p[1];
    va.p[2] = p[2];
    double* qa = quadrics[size_t(a)].q;
    const double* qb = quadrics[size_t(b)].q;
    addQuadric(qa, qb, qa);

    ZpDecimatorRun& rb = runs[size_t(b)];
    // Each live triangle around the edge names at most two spokes of the survivor.
    const size_t room = 2 * size_t(ra.count + rb.count);
    if (spokes.size() < room)
        spokes.resize(room);
    spokeCount = 0;
    if (placesByEndsAlone()) {
        // Every error the relinking writes is a function of two ends alone, so the triangles go straight
        // from the flip tests' gatherings, in the order of their runs: the ones on the edge (all on a's
        // side, as each has a for a corner) are deleted, the others relinked, a's then b's. Their
        // references, one each, go to the survivor's run where they fit, else to the removed end's, which
        // nothing reads again, else to the two together where one follows the other (as the runs of
        // neighbours often do), else to the end of the array.
        spokeErrorsOfGathered(a, testedA, testedB);
        deleteGatheredOnEdge(gatheredA, touchedA);
        const int fresh = testedA + testedB;
        const bool adjoining = rb.start == ra.start + ra.count || ra.start == rb.start + rb.count;
        int to = ra.start;
        if (fresh > ra.count && fresh <= rb.count) {
            to = rb.start;
            rb.count = 0;
        } else if (fresh > ra.count && adjoining && fresh <= ra.count + rb.count) {
            to = std::min(ra.start, rb.start);
            rb.count = 0;
        } else if (fresh > ra.count) {
            to = int(refs.size());
            refs.resize(refs.size() + size_t(fresh));
        }
        ZpDecimatorRef* out = refs.data() + to;
        relinkGathered(a, gatheredA.data(), testedA, spokeOfGathered.data(), out);
        relinkGathered(a, gatheredB.data(), testedB, spokeOfGathered.data() + 2 * testedA, out + testedA);
        ra.start = to;
        ra.count = fresh;
        // Nothing in a sweep reads the step: once after it is as good as after every triangle.
        if (fresh > 0)
            stepStale = true;
        return;
    }
    // The relinking reads the references of the spoke ends' runs (in uniform mode, for their centroids),
    // whose runs the gathering fetched: these go out together before the first is needed.
    if (makeIso)
        for (const std::vector<int>* gathered : {&gatheredA, &gatheredB})
            for (int i = 0, n = gathered == &gatheredA ? testedA : testedB; i < n; ++i) {
                const ZpDecimatorRun& run = runs[size_t((*gathered)[size_t(3 * i + 1)])];
                if (run.count > 0) {
                    __builtin_prefetch(refs.data() + run.start);
                    __builtin_prefetch(refs.data() + run.start + run.count - 1);
                }
            }
    const size_t start = refs.size();
    relinkTriangles(a, a, removeA);
    relinkTriangles(a, b, removeB);
    const size_t appended = refs.size() - start;
    if (appended <= size_t(ra.count)) {
        // The survivor's own run has room: reuse it and drop the tail again.
        std::copy(refs.begin() + std::ptrdiff_t(start), refs.end(), refs.begin() + ra.start);
        refs.resize(start);
    } else {
        ra.start = int(start);
    }
    ra.count = int(appended);
}

void ZpDecimator::spokeErrorsOfGathered(int a, int testedA, int testedB)
{
    // The survivor's spokes after the collapse run to the other two corners of the live triangles off the
    // edge, which the flip tests gathered around both ends; their errors are worked out here, two at a time
    // where the quadric optimum holds, before the relinking asks for them. Each is a function of the two
    // ends alone, which the relinking does not change.
    // Where each gathered corner's spoke went, two per triangle, a's triangles first.
    if (spokeOfGathered.size() < 2 * size_t(testedA + testedB))
        spokeOfGathered.resize(2 * size_t(testedA + testedB));
    // A spoke end's mark holds its place among the spokes, where that fits the low byte; the places
    // beyond are looked up.
    const uint32_t stamp = nextMarkStamp();
    auto note = [this, stamp](int w) {
        const uint32_t m = marks[size_t(w)];
        if ((m & ~0xFFu) == stamp) {
            if ((m & 0xFFu) != 0xFFu)
                return int(m & 0xFFu);
            for (size_t i = 0xFF; i < spokeCount; ++i)
                if (spokes[i].first == w)
                    return int(i);
        }
        marks[size_t(w)] = stamp | uint32_t(std::min(spokeCount, size_t(0xFF)));
        spokes[spokeCount].first = w;
        return int(spokeCount++);
    };
    for (int i = 0; i < testedA; ++i) {
        spokeOfGathered[size_t(2 * i)] = note(gatheredA[size_t(3 * i + 1)]);
        spokeOfGathered[size_t(2 * i + 1)] = note(gatheredA[size_t(3 * i + 2)]);
    }
    for (int i = 0; i < testedB; ++i) {
        spokeOfGathered[size_t(2 * (testedA + i))] = note(gatheredB[size_t(3 * i + 1)]);
        spokeOfGathered[size_t(2 * (testedA + i) + 1)] = note(gatheredB[size_t(3 * i + 2)]);
    }
    double p[3];
    bool symmetric = false;
    size_t i = 0;
#if defined(__SSE2__)
    const ZpDecimatorVertex& va = vertices[size_t(a)];
    const bool fours = useFourLanes();
    for (int lanes = 0; fours ? i < spokeCount : i + 1 < spokeCount; i += size_t(lanes)) {
        int w[4];
        const double* qb[4];
        const int count = int(std::min(spokeCount - i, size_t(4)));
        for (int l = 0; l < count; ++l) {
            w[l] = spokes[i + size_t(l)].first;
            qb[l] = quadrics[size_t(w[l])].q;
        }
        double e[4];
        const int optimum = quadricOptimumErrorsOf(quadrics[size_t(a)].q, qb, count, lanes, e);
        for (int lane = 0; lane < lanes; ++lane) {
            const ZpDecimatorVertex& vw = vertices[size_t(w[lane])];
            double& error = spokes[i + size_t(lane)].second;
            if (!(optimum >> lane & 1) || (va.border && vw.border)) {
                error = plainEdgeError(a, w[lane], p, symmetric);
                continue;
            }
            error = e[lane];
            if (useMask)
                error *= double(va.mask + vw.mask) * 0.5 * maskMultiplier + 1.0;
        }
    }
#endif
    for (; i < spokeCount; ++i)
        spokes[i].second = plainEdgeError(a, spokes[i].first, p, symmetric);
}

void ZpDecimator::firstEdgeAhead(size_t t, double threshold, int& a, int& b) const
{
    // Only the ends of the edge the sweep will try first, the first below the threshold of a triangle it
    // will not pass over (a collapse in between can only make it pass over more): nearly every such try
    // collapses, so the ends of the later edges would mostly be fetched for nothing, crowding out the
    // fetches that are needed. Edge j runs from corner j to the next.
    a = -1;
    b = -1;
    const ZpDecimatorTriangle& tri = triangles[t];
    if (tri.deleted || tri.dirty == dirtyMark)
        return;
    const int first = tri.err[0] < threshold ? 0 : tri.err[1] < threshold ? 1 : tri.err[2] < threshold ? 2 : -1;
    if (first < 0)
        return;
    a = tri.v[first];
    b = tri.v[nextCorner[first]];
}

void ZpDecimator::prefetchAhead(int stage, int a, int b) const
{
    for (const int v : {a, b}) {
        const ZpDecimatorRun& run = runs[size_t(v)];
        if (stage == 1) {
            __builtin_prefetch(&run);
            __builtin_prefetch(&vertices[size_t(v)]);
            prefetchQuadric(v);
        } else if (stage == 2) {
            if (run.count > 0) {
                __builtin_prefetch(refs.data() + run.start);
                __builtin_prefetch(refs.data() + run.start + run.count - 1);
            }
        } else {
            // In uniform mode the placement reads the triangles' centroids as well.
            for (int k = 0; k < run.count; ++k) {
                const size_t tid = refs[size_t(run.start + k)].tid;
                __builtin_prefetch(&triangles[tid]);
                if (makeIso)
                    __builtin_prefetch(centroidOf(tid));
            }
        }
    }
}

void ZpDecimator::updateCentroid(size_t t)
{
    const int* v = triangles[t].v;
    const double* p0 = vertices[size_t(v[0])].p;
    const double* p1 = vertices[size_t(v[1])].p;
    const double* p2 = vertices[size_t(v[2])].p;
    double* c = centroidOf(t);
    for (int k = 0; k < 3; ++k)
        c[k] = (p0[k] + p1[k] + p2[k]) / 3.0;
    // Only a live triangle's centroid is worked out: at the set-up and when a collapse moves a corner.
    c[3] = 1.0;
}

void ZpDecimator::relinkTriangles(int survivor, int v, const std::vector<int>& flags)
{
    // With the quadric placement an edge's error depends on its two ends alone, and the same either way
    // round: the edge facing the moved corner keeps its error, and each spoke of the survivor is shared
    // by two of its triangles, so it is computed once. The other placements read the neighbourhood.
    const bool ownEnds = !makeIso && !(useEdgeFactor && edgeFactor > 0.0);
    const bool uniformAlone = makeIso && !(useEdgeFactor && edgeFactor > 0.0);
    // References are appended while the run is read: index, never hold a pointer into refs.
    const int start = runs[size_t(v)].start;
    const int count = runs[size_t(v)].count;
    double p[3];
    auto spokeError = [&](int other) { return spokeErrorOf(survivor, other); };
    bool changed = false;
    for (int k = 0; k < count; ++k) {
        const ZpDecimatorRef r = refs[size_t(start + k)];
        ZpDecimatorTriangle& t = triangles[size_t(r.tid)];
        if (t.deleted)
            continue;
        if (flags[size_t(k)]) {
            t.deleted = 1;
            if (makeIso)
                centroidOf(r.tid)[3] = 0.0;
            errorFloor[r.tid] = std::numeric_limits<float>::infinity();
            ++deletedCount;
            continue;
        }
        const int c = int(r.tvertex);
        t.v[c] = survivor;
        if (makeIso)
            updateCentroid(size_t(r.tid));
        t.dirty = dirtyMark;
        // Edge c runs from the survivor to the next corner, edge c + 2 from the corner before it back.
        const int next = nextCorner[c], before = previousCorner[c];
        if (ownEnds) {
            t.err[c] = spokeError(t.v[next]);
            t.err[before] = spokeError(t.v[before]);
        } else if (uniformAlone) {
            // Nothing changes between the three errors: each corner's mean centroid is worked out once,
            // and only for a corner on an inner edge.
            double centroid[3][3];
            bool known[3] = {false, false, false};
            for (int j = 0; j < 3; ++j) {
                const int e0 = j, e1 = nextCorner[j];
                if (!(vertices[size_t(t.v[e0])].border && vertices[size_t(t.v[e1])].border))
                    for (const int corner : {e0, e1})
                        if (!known[corner]) {
                            meanCentroid(t.v[corner], centroid[corner]);
                            known[corner] = true;
                        }
                t.err[j] = uniformEdgeError(t.v[e0], t.v[e1], centroid[e0], centroid[e1], p);
            }
        } else {
            t.err[0] = edgeError(t.v[0], t.v[1], p);
            t.err[1] = edgeError(t.v[1], t.v[2], p);
            t.err[2] = edgeError(t.v[2], t.v[0], p);
        }
        const double e = t.minError();
        errorFloor[r.tid] = floatFloor(e);
        refs.push_back(r);
        if (minError > e)
            minError = e;
        if (e > maxError)
            maxError = e;
        changed = true;
    }
    // Nothing in a sweep reads the step: once after it is as good as after every triangle.
    if (changed)
        stepStale = true;
}

double ZpDecimator::spokeErrorOf(int survivor, int other)
{
    for (size_t i = 0; i < spokeCount; ++i)
        if (spokes[i].first == other)
            return spokes[i].second;
    double p[3];
    bool symmetric = false;
    const double e = plainEdgeError(survivor, other, p, symmetric);
    if (spokeCount == spokes.size())
        spokes.resize(spokeCount + 1);
    spokes[spokeCount++] = {other, e};
    return e;
}

void ZpDecimator::deleteGatheredOnEdge(const std::vector<int>& gathered, int touched)
{
    const int* edge = gathered.data() + gathered.size();
    for (int i = 1; i <= touched; ++i) {
        const uint32_t tid = unpackedRef(edge[-3 * i + 2]).tid;
        ZpDecimatorTriangle& t = triangles[tid];
        // A triangle that holds an end twice is gathered once per corner.
        if (t.deleted)
            continue;
        t.deleted = 1;
        errorFloor[tid] = std::numeric_limits<float>::infinity();
        ++deletedCount;
    }
}

void ZpDecimator::relinkGathered(int survivor, const int* gathered, int tested, const int* spokeOf,
                                 ZpDecimatorRef* out)
{
    for (int i = 0; i < tested; ++i) {
        const ZpDecimatorRef r = unpackedRef(gathered[3 * i]);
        ZpDecimatorTriangle& t = triangles[r.tid];
        const int c = int(r.tvertex);
        t.v[c] = survivor;
        t.dirty = dirtyMark;
        // Edge c runs from the survivor to the next corner, edge c + 2 from the corner before it back.
        // Where the corners are still those gathered (a triangle that repeats the removed end has
        // changed), the spokes' places are known.
        const int next = nextCorner[c], before = previousCorner[c];
        const int* known = spokeOf + 2 * i;
        if (spokes[size_t(known[0])].first == t.v[next] && spokes[size_t(known[1])].first == t.v[before]) {
            t.err[c] = spokes[size_t(known[0])].second;
            t.err[before] = spokes[size_t(known[1])].second;
        } else {
            t.err[c] = spokeErrorOf(survivor, t.v[next]);
            t.err[before] = spokeErrorOf(survivor, t.v[before]);
        }
        const double e = t.minError();
        errorFloor[r.tid] = floatFloor(e);
        out[i] = r;
        if (minError > e)
            minError = e;
        if (e > maxError)
            maxError = e;
    }
}

void ZpDecimator::rebuildReferences(int sweep)
{
    if (sweep > 0) {
        runs.assign(vertexCount, ZpDecimatorRun());
        // A deleted triangle's floor is infinite: most of them are passed over without their records. The
        // kept ones' corners are counted as they move.
        uint32_t kept = 0;
        const float* floors = errorFloor.data();
        for (uint32_t i = 0; i < triangleCount; ++i)
            if (floors[i] != std::numeric_limits<float>::infinity() || !triangles[i].deleted) {
                if (kept != i) {
                    triangles[kept] = triangles[i];
                    errorFloor[kept] = errorFloor[i];
                    if (makeIso)
                        centroids[kept] = centroids[i];
                }
                const int* v = triangles[kept].v;
                for (int j = 0; j < 3; ++j)
                    ++runs[size_t(v[j])].count;
                ++kept;
            }
        triangleCount = kept;
        triangles.resize(kept);
        errorFloor.resize(kept);
        if (makeIso)
            centroids.resize(kept);
    } else if (!runsCounted) {
        runs.assign(vertexCount, ZpDecimatorRun());
        for (uint32_t i = 0; i < triangleCount; ++i)
            for (int j = 0; j < 3; ++j)
                ++runs[size_t(triangles[i].v[j])].count;
    }
    runsCounted = false;
    int running = 0;
    for (uint32_t i = 0; i < vertexCount; ++i) {
        runs[i].start = running;
        running += runs[i].count;
        runs[i].count = 0;
    }
    // Collapses append the survivors' new runs until the next rebuild; room for them up front spares
    // the growing array its copies. With the quadric placement rebuilds are rare, so the room is ample
    // (pages never written cost no memory).
    const bool fromKept = sweep == 0 && cornersKept && refs.size() == size_t(triangleCount) * 6;
    cornersKept = false;
    if (sweep == 0)
        refs.reserve(size_t(triangleCount) * 6);
    if (!fromKept)
        refs.resize(size_t(triangleCount) * 3);
    // The first pass clears the deleted and dirty flags of the triangles it reads, writing only where one
    // is set: a record left clean is not written back to memory before the set-up fills it in.
    auto fill = [this](uint32_t i) {
        for (int j = 0; j < 3; ++j) {
            ZpDecimatorRun& run = runs[size_t(triangles[i].v[j])];
            ZpDecimatorRef& r = refs[size_t(run.start + run.count)];
            r.tid = int(i);
            r.tvertex = j;
            ++run.count;
        }
    };
    if (fromKept) {
        // No record had a flag set: the corners the input check kept aside are all the pass needs. They
        // lie past the references written here.
        const ZpDecimatorRef* corners = refs.data() + size_t(triangleCount) * 3;
        for (uint32_t i = 0; i < triangleCount; ++i)
            for (int j = 0; j < 3; ++j) {
                ZpDecimatorRun& run = runs[size_t(packedRef(corners[3 * size_t(i) + size_t(j)]))];
                ZpDecimatorRef& r = refs[size_t(run.start + run.count)];
                r.tid = int(i);
                r.tvertex = j;
                ++run.count;
            }
        refs.resize(size_t(triangleCount) * 3);
        releaseSpareRefs();
    } else if (sweep == 0) {
        for (uint32_t i = 0; i < triangleCount; ++i) {
            ZpDecimatorTriangle& t = triangles[i];
            if (t.deleted != 0 || t.dirty != 0) {
                t.deleted = 0;
                t.dirty = 0;
            }
            fill(i);
        }
    } else {
        for (uint32_t i = 0; i < triangleCount; ++i)
            fill(i);
    }

    if (sweep == 0) {
        centroids.clear();
        if (makeIso)
            centroids.resize(triangleCount);
        markBorders();
        if (!setupStopped)
            initQuadrics();
    }
}

bool ZpDecimator::setupAborted(float fraction)
{
    interface(progressText, 0.01f + 0.09f * std::clamp(fraction, 0.f, 1.f));
    if (!setupStopped && interface.aborted())
        setupStopped = true;
    return setupStopped;
}

template <typename Share, typename Block>
bool ZpDecimator::inSetupSlices(uint32_t count, const Share& share, const Block& block)
{
    // The abort poll and the bar are the calling thread's: the parallel blocks run between two polls. The
    // polls fall where a loop of one thread polls (before every element i with i & 0xFFFF == 0xFFFF), with
    // the same shares, so that a run shows the same bar whatever the number of threads.
    uint32_t first = 0;
    while (first < count) {
        const uint32_t end = std::min(count, (first | 0xFFFFu) == first ? first + 0x10000u : (first | 0xFFFFu));
        block(first, end);
        first = end;
        if (first < count && setupAborted(share(first)))
            return false;
    }
    return true;
}

void ZpDecimator::markBorders()
{
    for (uint32_t i = 0; i < vertexCount; ++i)
        vertices[i].border = 0;
    // A neighbour seen in only one of a vertex's triangles is across a border edge. Vertices are looked at
    // in blocks at once: a mark only ever sets a flag, so the marks are the same whoever sets them first.
    auto setBorder = [this](size_t v) { __atomic_store_n(&vertices[v].border, 1, __ATOMIC_RELAXED); };
    const auto share = [this](uint32_t i) { return 0.2f * float(i) / float(vertexCount); };
    inSetupSlices(vertexCount, share, [&](uint32_t sliceBegin, uint32_t sliceEnd) {
        tbb::parallel_for(tbb::blocked_range<uint32_t>(sliceBegin, sliceEnd, 4096),
                          [&](const tbb::blocked_range<uint32_t>& range) {
            // The distinct corners of a vertex's triangles and their counts, grown to the longest run.
            std::vector<int> ids, counts;
            for (uint32_t i = range.begin(); i != range.end(); ++i) {
                const ZpDecimatorRun& run = runs[i];
                // The vertex itself is a corner of every triangle of its run, once more where a triangle
                // repeats it: it is seen once only when its run holds one triangle, which cannot repeat it.
                // Its other corners are counted below.
                if (run.count == 1)
                    setBorder(i);
                if (ids.size() < 2 * size_t(run.count)) {
                    ids.resize(2 * size_t(run.count));
                    counts.resize(2 * size_t(run.count));
                }
                int distinct = 0;
                for (int k = 0; k < run.count; ++k) {
                    const ZpDecimatorRef r = refs[size_t(run.start + k)];
                    const ZpDecimatorTriangle& t = triangles[size_t(r.tid)];
                    for (int c = 1; c < 3; ++c) {
                        const int id = t.v[c == 1 ? nextCorner[r.tvertex] : previousCorner[r.tvertex]];
                        if (id == int(i))
                            continue;
                        int at = 0;
                        while (at < distinct && ids[size_t(at)] != id)
                            ++at;
                        if (at == distinct) {
                            ids[size_t(distinct)] = id;
                            counts[size_t(distinct++)] = 1;
                        } else {
                            ++counts[size_t(at)];
                        }
                    }
                }
                for (int at = 0; at < distinct; ++at)
                    if (counts[size_t(at)] == 1)
                        setBorder(size_t(ids[size_t(at)]));
            }
        });
    });
}

void ZpDecimator::initQuadrics()
{
    if (interface.log)
        interface.log("Init mesh");

    // A triangle's validity (its shortest edge), its centroid where kept and its normal; false for an
    // invalid one. The plane's offset goes to d, and degenerate counts a triangle found too short here
    // (one the caller made invalid is not counted).
    auto planeOf = [this](uint32_t i, double& d, int& degenerate) ZP_DECIMATOR_INLINE {
        ZpDecimatorTriangle& t = triangles[i];
        const double* p0 = vertices[size_t(t.v[0])].p;
        const double* p1 = vertices[size_t(t.v[1])].p;
        const double* p2 = vertices[size_t(t.v[2])].p;
        double shortest = std::numeric_limits<double>::max();
        shortest = std::min(shortest, squaredDistance(p0, p1));
        shortest = std::min(shortest, squaredDistance(p1, p2));
        shortest = std::min(shortest, squaredDistance(p2, p0));
        if (shortest < degenerateEdge) {
            t.valid = 0;
            ++degenerate;
        }
        if (makeIso)
            updateCentroid(i);
        if (!t.valid) {
            // The flip test compares with this normal: zero refuses collapses around a degenerate triangle.
            t.n[0] = t.n[1] = t.n[2] = 0.0;
            return false;
        }
        double e1[3], e2[3];
        sub(p1, p0, e1);
        sub(p2, p0, e2);
        cross(e1, e2, t.n);
        normalise(t.n);
        d = -dot(t.n, p0);
        return true;
    };
    auto addPlane = [](const double n[3], double d, double q[10]) {
#if defined(__SSE2__)
        QuadricSum sum(q);
        sum.add(n, d);
        sum.store(q);
#else
        const double a = n[0], b = n[1], c = n[2];
        const double plane[10] = {a * a, a * b, a * c, a * d, b * b, b * c, b * d, c * c, c * d, d * d};
        addQuadric(q, plane, q);
#endif
    };
    const uint32_t triangleTotal = triangleCount;
    // One thread runs the same passes as many. (A walk of its own over the vertices for one thread did the
    // set-up in one pass: on one core 7 % faster at 4M triangles and 14 % at 1M, within the spread of the runs
    // of a shared machine, for a second path of some 230 lines; it went.)
    const bool ownEnds = placesByEndsAlone();
    const auto planeShare = [triangleTotal](uint32_t i) { return 0.2f + 0.3f * float(i) / float(triangleTotal); };
    const auto errorShare = [triangleTotal](uint32_t i) { return 0.5f + 0.5f * float(i) / float(triangleTotal); };
    int invalid = 0;
    // The planes at once, their offsets kept in the first error slot, which the error pass below
    // writes; then each vertex sums the planes of its valid triangles in triangle order (the order of
    // its run here), to the same sums.
    const bool planned = inSetupSlices(triangleTotal, planeShare, [&](uint32_t sliceBegin, uint32_t sliceEnd) {
        invalid += tbb::parallel_reduce(
            tbb::blocked_range<uint32_t>(sliceBegin, sliceEnd, 4096), 0,
            [&](const tbb::blocked_range<uint32_t>& range, int found) {
                for (uint32_t i = range.begin(); i != range.end(); ++i) {
                    double d = 0.0;
                    if (planeOf(i, d, found))
                        triangles[i].err[0] = d;
                }
                return found;
            },
            [](int x, int y) { return x + y; });
    });
    if (!planned)
        return;
    quadrics.resize(vertexCount);
    const tbb::blocked_range<uint32_t> all(0, vertexCount, 4096);
    tbb::parallel_for(all, [&](const tbb::blocked_range<uint32_t>& range) {
        for (uint32_t v = range.begin(); v != range.end(); ++v) {
            double q[10] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
            const ZpDecimatorRun& run = runs[v];
            for (int k = 0; k < run.count; ++k) {
                const ZpDecimatorTriangle& t = triangles[refs[size_t(run.start + k)].tid];
                if (t.valid)
                    addPlane(t.n, t.err[0], q);
            }
            std::copy(q, q + 10, quadrics[v].q);
        }
    });

    // With the quadric placement an edge's error is the same from either end (where no quadric value is
    // a NaN), so an edge shared with an earlier triangle of the same block takes the error computed
    // there; a block computes the edges it shares with earlier blocks itself, to the same bits. The runs
    // are in triangle order here, so the earlier triangles come first in them. The other placements read
    // the neighbourhood.
    // Per triangle, bit j set when err[j] is such an error.
    std::vector<uint8_t> shareable(ownEnds ? triangleCount : 0u, 0);
    // With the edge factor (its rings are the decimator's own buffers) the errors are one block that polls
    // as it goes; a stop leaves the run unfinished.
    auto errorsOf = [&](uint32_t first, uint32_t end, bool poll) {
        double p[3];
        for (uint32_t i = first; i < end; ++i) {
            if (poll && (i & 0xFFFFu) == 0xFFFFu && setupAborted(errorShare(i)))
                return;
            ZpDecimatorTriangle& t = triangles[i];
            double e[3];
            for (int j = 0; j < 3; ++j) {
                const int a = t.v[j], b = t.v[nextCorner[j]];
                bool known = false;
                if (ownEnds) {
                    const ZpDecimatorRun& run = runs[size_t(a)];
                    for (int k = 0; k < run.count && !known; ++k) {
                        const ZpDecimatorRef r = refs[size_t(run.start + k)];
                        if (r.tid >= i)
                            break;
                        if (r.tid < first)
                            continue;
                        const ZpDecimatorTriangle& u = triangles[r.tid];
                        // Edge c of u runs from its corner c to the next one.
                        const int edge = u.v[previousCorner[r.tvertex]] == b ? previousCorner[r.tvertex]
                                         : u.v[nextCorner[r.tvertex]] == b   ? int(r.tvertex)
                                                                              : -1;
                        if (edge >= 0 && (shareable[r.tid] >> edge & 1)) {
                            e[j] = u.err[edge];
                            known = true;
                        }
                    }
                }
                if (!known) {
                    bool symmetric = false;
                    e[j] = ownEnds ? plainEdgeError(a, b, p, symmetric) : edgeError(a, b, p);
                    known = ownEnds && symmetric;
                }
                if (known)
                    shareable[i] |= uint8_t(1u << j);
            }
            t.err[0] = e[0];
            t.err[1] = e[1];
            t.err[2] = e[2];
        }
    };
    if (ownEnds) {
        const bool found = inSetupSlices(triangleTotal, errorShare, [&](uint32_t sliceBegin, uint32_t sliceEnd) {
            tbb::parallel_for(tbb::blocked_range<uint32_t>(sliceBegin, sliceEnd, 8192),
                              [&](const tbb::blocked_range<uint32_t>& range) {
                                  errorsOf(range.begin(), range.end(), false);
                              });
        });
        if (!found)
            return;
    } else if (makeIso && !(useEdgeFactor && edgeFactor > 0.0)) {
        // Uniform mode alone reads each vertex's mean centroid, which nothing changes until the sweeps:
        // worked out once per vertex, not once per edge end, and then every error on the run's threads,
        // each error the same function of the same numbers as on one.
        Array<Centroid> centres(vertexCount);
        tbb::parallel_for(all, [&](const tbb::blocked_range<uint32_t>& range) {
            for (uint32_t v = range.begin(); v != range.end(); ++v)
                meanCentroid(int(v), centres[v].c);
        });
        const bool found = inSetupSlices(triangleTotal, errorShare, [&](uint32_t sliceBegin, uint32_t sliceEnd) {
            tbb::parallel_for(tbb::blocked_range<uint32_t>(sliceBegin, sliceEnd, 8192),
                              [&](const tbb::blocked_range<uint32_t>& range) {
                double p[3];
                for (uint32_t i = range.begin(); i != range.end(); ++i) {
                    ZpDecimatorTriangle& t = triangles[i];
                    double e[3];
                    for (int j = 0; j < 3; ++j) {
                        const size_t a = size_t(t.v[j]), b = size_t(t.v[nextCorner[j]]);
                        e[j] = uniformEdgeError(int(a), int(b), centres[a].c, centres[b].c, p);
                    }
                    t.err[0] = e[0];
                    t.err[1] = e[1];
                    t.err[2] = e[2];
                }
            });
        });
        if (!found)
            return;
    } else {
        errorsOf(0, triangleTotal, true);
        if (setupStopped)
            return;
    }
    lowestError = std::numeric_limits<double>::infinity();
    errorFloor.resize(triangleCount);
    for (uint32_t i = 0; i < triangleCount; ++i)
        noteFirstError(triangles[i].minError(), errorFloor[i], lowestError, minError, maxError);

    if (interface.log) {
        interface.log("Found " + std::to_string(invalid) + " invalid edges");
        interface.log("Min error " + number(minError));
        interface.log("Max error " + number(maxError));
    }
}

inline double ZpDecimator::plainEdgeError(int a, int b, double p[3], bool& symmetric) const
{
    const ZpDecimatorVertex& va = vertices[size_t(a)];
    const ZpDecimatorVertex& vb = vertices[size_t(b)];
    const double* qa = quadrics[size_t(a)].q;
    const double* qb = quadrics[size_t(b)].q;
    double q[10];
    addQuadric(qa, qb, q);
    double error = quadricPlacement(q, va.p, vb.p, va.border && vb.border, p, symmetric);
    if (useMask)
        error *= double(va.mask + vb.mask) * 0.5 * maskMultiplier + 1.0;
    return error;
}

void ZpDecimator::meanCentroid(int v, double m[3]) const
{
    const ZpDecimatorRun& run = runs[size_t(v)];
    const ZpDecimatorRef* r = refs.data() + run.start;
    // Summed in locals: m may lie anywhere, and stores through it would be kept in the run's order.
    double x = 0.0, y = 0.0, z = 0.0;
    int n = 0;
    for (int k = 0; k < run.count; ++k) {
        const double* centroid = centroidOf(r[k].tid);
        if (centroid[3] == 0.0)
            continue;
        x += centroid[0];
        y += centroid[1];
        z += centroid[2];
        ++n;
    }
    if (n == 0) {
        for (int c = 0; c < 3; ++c)
            m[c] = vertices[size_t(v)].p[c];
        return;
    }
    m[0] = x / double(n);
    m[1] = y / double(n);
    m[2] = z / double(n);
}

namespace {

// The uniform placement of an inner edge pa-pb: the foot on the edge, clamped to its ends, of the midpoint
// of its ends' mean centroids ca and cb.
inline void uniformPlacement(const double pa[3], const double pb[3], const double ca[3], const double cb[3],
                             double p[3])
{
    double m[3], u[3], d[3];
    for (int c = 0; c < 3; ++c)
        m[c] = (ca[c] + cb[c]) * 0.5;
    sub(pb, pa, u);
    const double length = std::sqrt(dot(u, u));
    normalise(u);
    sub(m, pa, d);
    const float t = float(dot(u, d));
    if (t < 0.f) {
        std::copy(pa, pa + 3, p);
    } else if (t > float(length)) {
        std::copy(pb, pb + 3, p);
    } else {
        for (int c = 0; c < 3; ++c)
            p[c] = pa[c] + double(t) * u[c];
    }
}

} // namespace

double ZpDecimator::uniformEdgeError(int a, int b, const double* ca, const double* cb, double p[3]) const
{
    const ZpDecimatorVertex& va = vertices[size_t(a)];
    const ZpDecimatorVertex& vb = vertices[size_t(b)];
    double q[10];
    addQuadric(quadrics[size_t(a)].q, quadrics[size_t(b)].q, q);
    if (va.border && vb.border) {
        for (int c = 0; c < 3; ++c)
            p[c] = (va.p[c] + vb.p[c]) * 0.5;
    } else {
        uniformPlacement(va.p, vb.p, ca, cb, p);
    }
    double error = quadricValue(q, p[0], p[1], p[2]);
    if (useMask)
        error *= double(va.mask + vb.mask) * 0.5 * maskMultiplier + 1.0;
    return error;
}

double ZpDecimator::edgeError(int a, int b, double p[3])
{
    if (!makeIso && !(useEdgeFactor && edgeFactor > 0.0)) {
        bool symmetric = false;
        return plainEdgeError(a, b, p, symmetric);
    }
    const ZpDecimatorVertex& va = vertices[size_t(a)];
    const ZpDecimatorVertex& vb = vertices[size_t(b)];
    const bool borderEdge = va.border && vb.border;
    const bool weighLength = useEdgeFactor && edgeFactor > 0.0;
    if (!weighLength) {
        // Uniform mode alone: a border edge's midpoint reads no centroid.
        double ca[3], cb[3];
        if (!borderEdge) {
            meanCentroid(a, ca);
            meanCentroid(b, cb);
        }
        return uniformEdgeError(a, b, ca, cb, p);
    }
    const double* qa = quadrics[size_t(a)].q;
    const double* qb = quadrics[size_t(b)].q;
    double q[10];
    addQuadric(qa, qb, q);

    double before = 0.0;
    ringA.clear();
    ringB.clear();
    collectRing(a, ringA);
    collectRing(b, ringB);
    for (int r : ringA)
        before = std::max(before, squaredDistance(va.p, vertices[size_t(r)].p));
    for (int r : ringB)
        before = std::max(before, squaredDistance(vb.p, vertices[size_t(r)].p));

    double error = 0.0;
    if (makeIso && borderEdge) {
        for (int c = 0; c < 3; ++c)
            p[c] = (va.p[c] + vb.p[c]) * 0.5;
        error = quadricValue(q, p[0], p[1], p[2]);
    } else if (makeIso) {
        double ca[3], cb[3];
        meanCentroid(a, ca);
        meanCentroid(b, cb);
        uniformPlacement(va.p, vb.p, ca, cb, p);
        error = quadricValue(q, p[0], p[1], p[2]);
    } else {
        bool symmetric = false;
        error = quadricPlacement(q, va.p, vb.p, borderEdge, p, symmetric);
    }

    double after = 0.0;
    for (int r : ringA)
        after = std::max(after, squaredDistance(p, vertices[size_t(r)].p));
    for (int r : ringB)
        after = std::max(after, squaredDistance(p, vertices[size_t(r)].p));
    const double f = edgeFactor;
    error *= std::fabs(1.0 - f + std::fabs(after - before) * f);
    if (useMask)
        error *= double(va.mask + vb.mask) * 0.5 * maskMultiplier + 1.0;
    return error;
}

void ZpDecimator::collectRing(int v, std::vector<int>& ring) const
{
    const ZpDecimatorRun& vv = runs[size_t(v)];
    for (int k = 0; k < vv.count; ++k) {
        const ZpDecimatorTriangle& t = triangles[size_t(refs[size_t(vv.start + k)].tid)];
        if (t.deleted)
            continue;
        for (int j = 0; j < 3; ++j)
            if (std::find(ring.begin(), ring.end(), t.v[j]) == ring.end())
                ring.push_back(t.v[j]);
    }
}

bool ZpDecimator::collapseFlips(const double p[3], int v, int other, std::vector<int>& flags) const
{
    int tested = 0, touched = 0;
    gatherAround(v, other, flags, flipCorners, tested, touched);
    return flipsOfGathered(p, flipCorners.data(), tested);
}

void ZpDecimator::gatherAround(int v, int other, std::vector<int>& flags, std::vector<int>& gathered, int& tested,
                               int& touched) const
{
    // The corners of the live triangles, whose loads do not wait on one another; the arithmetic on them
    // follows in flipsOfGathered.
    // The counts and pointers in locals, which the stores below cannot be taken to change.
    const ZpDecimatorRun run = runs[size_t(v)];
    // Room for every triangle both ways (three entries from the start, three from the end), so that each
    // is written to both places and counted in the one it belongs to, without a branch: which of a run's
    // triangles are deleted or on the edge follows no pattern. A deleted triangle's flag is left as
    // written (every reader skips deleted triangles first).
    if (gathered.size() < 6 * size_t(run.count))
        gathered.resize(6 * size_t(run.count));
    int* corners = gathered.data();
    // The triangles on the edge fill the buffer from its end: two corners and the triangle each.
    int* onEdge = gathered.data() + gathered.size();
    int* flag = flags.data();
    const ZpDecimatorRef* ref = refs.data() + run.start;
    int live = 0, onEdgeCount = 0;
    for (int k = 0; k < run.count; ++k) {
        const ZpDecimatorRef r = ref[k];
        const ZpDecimatorTriangle& t = triangles[size_t(r.tid)];
        const int x = t.v[nextCorner[r.tvertex]];
        const int y = t.v[previousCorner[r.tvertex]];
        // Around a closed fan every spoke end is some triangle's next corner: fetching those covers them,
        // in the order of need. The flip tests read their positions, the manifold test marks them, and
        // the collapse that may follow computes the errors of the spokes to them.
        __builtin_prefetch(&vertices[size_t(x)]);
        __builtin_prefetch(&marks[size_t(x)]);
        prefetchQuadric(x);
        // In uniform mode those errors read the spoke ends' runs as well.
        if (makeIso)
            __builtin_prefetch(&runs[size_t(x)]);
        const int edge = int(x == other) | int(y == other);
        const int alive = int(t.deleted == 0);
        flag[k] = edge;
        const int packed = packedRef(r);
        corners[3 * live] = packed;
        corners[3 * live + 1] = x;
        corners[3 * live + 2] = y;
        onEdge[-3 * onEdgeCount - 3] = x;
        onEdge[-3 * onEdgeCount - 2] = y;
        onEdge[-3 * onEdgeCount - 1] = packed;
        live += alive & (edge ^ 1);
        onEdgeCount += alive & edge;
    }
    tested = live;
    touched = onEdgeCount;
}

bool ZpDecimator::flipsOfGathered(const double p[3], const int* corners, int live) const
{
    // The tests go four triangles at a time where the processor has AVX (the last lanes repeating the
    // last triangle), else two, one to a lane, each lane with the same operations in the same order as
    // the scalar test (which takes an odd one left over): whether any triangle fails is the same.
    int i = 0;
#if defined(ZP_DECIMATOR_AVX)
    if (live > 0 && useFourLanes()) {
        for (; i < live; i += 4) {
            const double* x[4];
            const double* y[4];
            const double* n[4];
            for (int l = 0; l < 4; ++l) {
                const int* c = corners + 3 * std::min(i + l, live - 1);
                x[l] = vertices[size_t(c[1])].p;
                y[l] = vertices[size_t(c[2])].p;
                n[l] = triangles[unpackedRef(c[0]).tid].n;
            }
            if (flips4(p, x, y, n))
                return true;
        }
        return false;
    }
#endif
#if defined(__SSE2__)
    const __m128d px = _mm_set1_pd(p[0]), py = _mm_set1_pd(p[1]), pz = _mm_set1_pd(p[2]);
    for (; i + 1 < live; i += 2) {
        const int* c0 = corners + 3 * i;
        const int* c1 = c0 + 3;
        const double* x0 = vertices[size_t(c0[1])].p;
        const double* x1 = vertices[size_t(c1[1])].p;
        const double* y0 = vertices[size_t(c0[2])].p;
        const double* y1 = vertices[size_t(c1[2])].p;
        __m128d ax = _mm_sub_pd(_mm_setr_pd(x0[0], x1[0]), px);
        __m128d ay = _mm_sub_pd(_mm_setr_pd(x0[1], x1[1]), py);
        __m128d az = _mm_sub_pd(_mm_setr_pd(x0[2], x1[2]), pz);
        const __m128d sa = fastInverseSqrt2(dot2(ax, ay, az, ax, ay, az));
        ax = _mm_mul_pd(ax, sa);
        ay = _mm_mul_pd(ay, sa);
        az = _mm_mul_pd(az, sa);
        __m128d bx = _mm_sub_pd(_mm_setr_pd(y0[0], y1[0]), px);
        __m128d by = _mm_sub_pd(_mm_setr_pd(y0[1], y1[1]), py);
        __m128d bz = _mm_sub_pd(_mm_setr_pd(y0[2], y1[2]), pz);
        const __m128d sb = fastInverseSqrt2(dot2(bx, by, bz, bx, by, bz));
        bx = _mm_mul_pd(bx, sb);
        by = _mm_mul_pd(by, sb);
        bz = _mm_mul_pd(bz, sb);
        const __m128d cosine = _mm_andnot_pd(_mm_set1_pd(-0.0), dot2(ax, ay, az, bx, by, bz));
        const __m128d apart = _mm_cmple_pd(cosine, _mm_set1_pd(0.9999999999));
        __m128d nx = _mm_sub_pd(_mm_mul_pd(ay, bz), _mm_mul_pd(az, by));
        __m128d ny = _mm_sub_pd(_mm_mul_pd(az, bx), _mm_mul_pd(ax, bz));
        __m128d nz = _mm_sub_pd(_mm_mul_pd(ax, by), _mm_mul_pd(ay, bx));
        const __m128d sn = fastInverseSqrt2(dot2(nx, ny, nz, nx, ny, nz));
        nx = _mm_mul_pd(nx, sn);
        ny = _mm_mul_pd(ny, sn);
        nz = _mm_mul_pd(nz, sn);
        const double* n0 = triangles[unpackedRef(c0[0]).tid].n;
        const double* n1 = triangles[unpackedRef(c1[0]).tid].n;
        const __m128d facing = dot2(nx, ny, nz, _mm_setr_pd(n0[0], n1[0]), _mm_setr_pd(n0[1], n1[1]),
                                    _mm_setr_pd(n0[2], n1[2]));
        const __m128d kept = _mm_cmpge_pd(facing, _mm_set1_pd(1e-7));
        if (_mm_movemask_pd(_mm_and_pd(apart, kept)) != 3)
            return true;
    }
#endif
    for (; i < live; ++i) {
        const int* c = corners + 3 * i;
        double d1[3], d2[3];
        sub(vertices[size_t(c[1])].p, p, d1);
        normalise(d1);
        sub(vertices[size_t(c[2])].p, p, d2);
        normalise(d2);
        // Written so that a comparison with a NaN refuses rather than accepts.
        if (!(std::fabs(dot(d1, d2)) <= 0.9999999999))
            return true;
        double n[3];
        cross(d1, d2, n);
        normalise(n);
        if (!(dot(n, triangles[unpackedRef(c[0]).tid].n) >= 1e-7))
            return true;
    }
    return false;
}

bool ZpDecimator::foldsOfGathered(int a, int b, int testedA, int testedB)
{
    // The candidates of the fold test are the triangles the flip tests gathered (a's, then b's with b
    // become a), each with a at the gathered corner and its other two corners (x, y) after it. Where
    // every candidate has three distinct corners, this is the spoke count of collapseFolds without
    // reading the triangles again; otherwise collapseFolds decides.
    const int candidates = testedA + testedB;
    if (spokeEnds.size() < 2 * size_t(candidates))
        spokeEnds.resize(2 * size_t(candidates));
    int* ends = spokeEnds.data();
    for (int i = 0; i < candidates; ++i) {
        const bool fromA = i < testedA;
        const int* g = fromA ? gatheredA.data() + 3 * i : gatheredB.data() + 3 * (i - testedA);
        const int own = fromA ? a : b;
        const int x = g[1], y = g[2];
        if (x == own || y == own || x == y)
            return collapseFolds(a, b, removeA, removeB);
        ends[2 * i] = x;
        ends[2 * i + 1] = y;
    }
    return spokesFold(ends, candidates);
}

bool ZpDecimator::spokesFold(const int* ends, int candidates) const
{
    int shared = 0;
    for (int i = 0; i < candidates; ++i) {
        const int xi = ends[2 * i], yi = ends[2 * i + 1];
        for (int j = i + 1; j < candidates; ++j) {
            const int xj = ends[2 * j], yj = ends[2 * j + 1];
            // One end shared and not the other (both shared is the same spoke pair, twice).
            shared += int((xi == xj) != (yi == yj));
        }
        if (shared >= 2)
            return true;
    }
    return false;
}

bool ZpDecimator::collapseFolds(int a, int b, const std::vector<int>& flagsA, const std::vector<int>& flagsB)
{
    const ZpDecimatorRun& ra = runs[size_t(a)];
    const ZpDecimatorRun& rb = runs[size_t(b)];
    const int needed = ra.count + rb.count;
    if (needed > scratchCapacity) {
        scratchCapacity = needed;
        scratch.resize(3 * size_t(needed));
        spokeEnds.resize(2 * size_t(needed));
    }
    // Only the corners of a candidate are read, so only they are copied.
    int candidates = 0;
    int* corners = scratch.data();
    for (int k = 0; k < ra.count; ++k) {
        const ZpDecimatorTriangle& t = triangles[size_t(refs[size_t(ra.start + k)].tid)];
        if (flagsA[size_t(k)] == 0 && !t.deleted)
            std::copy(t.v, t.v + 3, corners + 3 * candidates++);
    }
    for (int k = 0; k < rb.count; ++k) {
        const ZpDecimatorTriangle& t = triangles[size_t(refs[size_t(rb.start + k)].tid)];
        if (flagsB[size_t(k)] != 0 || t.deleted)
            continue;
        int* c = corners + 3 * candidates++;
        std::copy(t.v, t.v + 3, c);
        for (int j = 0; j < 3; ++j)
            if (c[j] == b) {
                c[j] = a;
                break;
            }
    }

    // Two oriented edges shared by candidates (with different third corners) mean the collapse would fold
    // the surface onto itself or make it non-manifold.
    //
    // Every candidate normally has the survivor a as one of three distinct corners: rotated to (a, x, y),
    // only spokes can match, since a rim x -> y shared by two candidates has a beyond it in both and a
    // spoke never equals a rim. The out-spoke a -> x matches where x repeats with another y, the in-spoke
    // y -> a where y repeats with another x. The general test below counts the same, at nine times the
    // comparisons; it stays for candidates with repeated corners.
    bool plain = true;
    for (int i = 0; i < candidates; ++i) {
        int* c = corners + 3 * i;
        int x, y;
        if (c[0] == a) {
            x = c[1];
            y = c[2];
        } else if (c[1] == a) {
            x = c[2];
            y = c[0];
        } else if (c[2] == a) {
            x = c[0];
            y = c[1];
        } else {
            plain = false;
            break;
        }
        if (x == a || y == a || x == y) {
            plain = false;
            break;
        }
        spokeEnds[2 * size_t(i)] = x;
        spokeEnds[2 * size_t(i) + 1] = y;
    }
    if (plain)
        return spokesFold(spokeEnds.data(), candidates);

    int shared = 0;
    for (int i = 0; i < candidates; ++i) {
        const int* ci = corners + 3 * i;
        for (int e = 0; e < 3; ++e) {
            const int g = ci[e], h = ci[(e + 1) % 3], m = ci[(e + 2) % 3];
            for (int j = i + 1; j < candidates; ++j) {
                const int* cj = corners + 3 * j;
                for (int r = 0; r < 3; ++r)
                    if (cj[r] == g && cj[(r + 1) % 3] == h && cj[(r + 2) % 3] != m) {
                        if (++shared >= 2)
                            return true;
                    }
            }
        }
    }
    return false;
}

void ZpDecimator::compact(int64_t deletedHere)
{
    // The runs become the vertex remap: count marks a used vertex, start its new index.
    runs.assign(vertexCount, ZpDecimatorRun());
    // A deletion sets the triangle's floor infinite. Where no live triangle's floor is infinite as well
    // (as many infinite floors as deleted triangles), the floors alone tell the deleted ones, and the
    // records of the many deleted ones are not read.
    const float infinite = std::numeric_limits<float>::infinity();
    const float* floors = errorFloor.size() == triangleCount ? errorFloor.data() : nullptr;
    if (floors) {
        int64_t infinites = 0;
        for (uint32_t i = 0; i < triangleCount; ++i)
            infinites += floors[i] == infinite;
        if (infinites != deletedHere)
            floors = nullptr;
    }
    uint32_t kept = 0;
    // The few kept records lie apart, beyond the reach of the streaming fetches: each is fetched a few
    // ahead, and so is the slot it moves to.
    constexpr uint32_t ahead = 192;
    for (uint32_t i = 0; i < triangleCount; ++i) {
        if (floors && i + ahead < triangleCount && floors[i + ahead] != infinite)
            __builtin_prefetch(&triangles[i + ahead]);
        if (floors ? floors[i] == infinite : triangles[i].deleted != 0)
            continue;
        if (floors && kept + 16 < i)
            __builtin_prefetch(&triangles[kept + 16], 1);
        if (kept != i)
            triangles[kept] = triangles[i];
        for (int j = 0; j < 3; ++j)
            runs[size_t(triangles[kept].v[j])].count = 1;
        ++kept;
    }
    triangleCount = kept;
    triangles.resize(kept);

    uint32_t used = 0;
    for (uint32_t i = 0; i < vertexCount; ++i) {
        if (!runs[i].count)
            continue;
        runs[i].start = int(used);
        if (used != i)
            std::copy(vertices[i].p, vertices[i].p + 3, vertices[used].p);
        ++used;
    }
    for (uint32_t i = 0; i < triangleCount; ++i)
        for (int j = 0; j < 3; ++j)
            triangles[i].v[j] = runs[size_t(triangles[i].v[j])].start;
    vertexCount = used;
    vertices.resize(used);
    refs.clear();
    refs.shrink_to_fit();
    releaseRunData();
}

// The pages of the references' spare room that held the kept corners go back to the system, as if
// never written: the collapses may not need them all.
void ZpDecimator::releaseSpareRefs()
{
    const char* used = reinterpret_cast<const char*>(refs.data() + refs.size());
    const char* end = reinterpret_cast<const char*>(refs.data() + refs.capacity());
    pages::release(const_cast<char*>(used), size_t(end - used));
}

// The runs go too where the run ends without the compaction, which reuses them.
void ZpDecimator::releaseRunData()
{
    // Corners still kept aside mean the input was refused before any reference was made.
    if (cornersKept) {
        refs.clear();
        refs.shrink_to_fit();
        cornersKept = false;
    }
    runs.clear();
    runs.shrink_to_fit();
    quadrics.clear();
    quadrics.shrink_to_fit();
    errorFloor.clear();
    errorFloor.shrink_to_fit();
}

} // namespace zp
