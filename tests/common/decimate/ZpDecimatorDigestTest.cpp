// The decimator's results to the bit: every option and schedule on closed, open and dirty meshes gives the
// same corners, positions, log lines and progress as the recorded digests, so that a faster layout or
// schedule of the same collapses cannot pass while changing a single one; on one thread and on all.
#include "decimate/ZpDecimator.h"

#include "common/ZpFingerprint.h"
#include "common/ZpScanMeshes.h"
#include "common/ZpTestMeshes.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using zp::ZpDecimator;

namespace {

// The digests below were recorded with this seed.
struct Fnv : zptest::Fingerprint
{
    Fnv() : zptest::Fingerprint(1469598103934665603ull) {}
    void bytes(const void* data, size_t size) { add(data, size); }
    void text(const std::string& s) { add(s.data(), s.size() + 1); }
};

struct Options
{
    bool uniform = false;
    bool mask = false;
    bool edgeFactor = false;
    bool edgeLength = false;
    int percent = 10;
    int iterations = 100;
    int cleanup = 5;
};

// Runs the decimator and digests all it hands back: the return value, the counts, every corner and every
// position bit for bit, the schedule's extremes, the log lines and the progress reports.
uint64_t digestOf(const zptest::Mesh& m, const Options& o)
{
    ZpDecimator d;
    d.allocate(uint32_t(m.V.rows()), uint32_t(m.F.rows()));
    for (Eigen::Index i = 0; i < m.V.rows(); ++i)
        d.addVertex(m.V(i, 0), m.V(i, 1), m.V(i, 2), float((i * 7919) % 13) / 12.f);
    for (Eigen::Index i = 0; i < m.F.rows(); ++i)
        d.addTriangle(m.F(i, 0), m.F(i, 1), m.F(i, 2));
    d.makeIso = o.uniform;
    d.useMask = o.mask;
    d.maskMultiplier = 3.0;
    d.useEdgeFactor = o.edgeFactor;
    d.edgeFactor = 0.5;
    d.useEdgeLength = o.edgeLength;
    d.edgeLength = 0.05;
    d.iterations = o.iterations;
    d.cleanup = o.cleanup;
    Fnv f;
    d.interface.log = [&](const std::string& line) { f.text(line); };
    d.interface.report = [&](const std::string& text, float fraction) {
        f.text(text);
        f.bytes(&fraction, sizeof fraction);
    };
    const bool done = d.decimate(int(m.F.rows()) * o.percent / 100);
    f.bytes(&done, sizeof done);
    f.bytes(&d.triangleCount, sizeof d.triangleCount);
    f.bytes(&d.vertexCount, sizeof d.vertexCount);
    for (uint32_t i = 0; i < d.triangleCount; ++i)
        f.bytes(d.triangles[i].v, sizeof d.triangles[i].v);
    for (uint32_t i = 0; i < d.vertexCount; ++i)
        f.bytes(d.vertices[i].p, sizeof d.vertices[i].p);
    f.bytes(&d.minError, sizeof d.minError);
    f.bytes(&d.maxError, sizeof d.maxError);
    f.bytes(&d.step, sizeof d.step);
    return f.value;
}

zptest::Mesh fromScan(const zptest::scan::TriMesh& scan)
{
    zptest::Mesh m;
    m.V = scan.V;
    m.F = scan.F;
    return m;
}

} // namespace

TEST(DecimatorDigest, EveryOptionGivesTheRecordedResultToTheBit)
{
    using namespace zptest::scan;
    struct Shape
    {
        const char* name;
        zptest::Mesh mesh;
    };
    const std::vector<Shape> shapes = {
        {"noisy sphere", zptest::noisySphere(1.0, 16, 0.3)},
        {"curved cap", zptest::openDisk(1.0, 24, 2.0)},
        {"dirty blob", fromScan(dirtyScan(zptest::scan::Shape::Blob, 8000, Noise | ZeroArea | Slivers | Holes, 3, 40))},
    };
    std::vector<Options> options;
    for (int uniform = 0; uniform < 2; ++uniform)
        for (int mask = 0; mask < 2; ++mask)
            for (int factor = 0; factor < 2; ++factor)
                for (int length = 0; length < 2; ++length) {
                    Options o;
                    o.uniform = uniform;
                    o.mask = mask;
                    o.edgeFactor = factor;
                    o.edgeLength = length;
                    o.percent = (uniform + mask + factor + length) % 2 ? 3 : 10;
                    options.push_back(o);
                }
    Options shortSchedule;
    shortSchedule.iterations = 11;
    shortSchedule.cleanup = 1;
    options.push_back(shortSchedule);
    Options sparseRebuilds;
    sparseRebuilds.uniform = true;
    sparseRebuilds.iterations = 30;
    sparseRebuilds.cleanup = 7;
    sparseRebuilds.percent = 5;
    options.push_back(sparseRebuilds);

    // One row per shape, one digest per option in the order above.
    const std::vector<std::vector<uint64_t>> expected = {
        {0xeb169faf93070e5cull, 0xbedeb20d471f659cull, 0xd7620a4c0f83ba61ull, 0x34780ba67b04ed90ull,
         0x3ad7cc3f66fd1406ull, 0x3dd03c69063038baull, 0x3248b17dc3339cc5ull, 0x34a24f62240fc1beull,
         0xb3634c0169178fa2ull, 0x9869f1503cd95803ull, 0xe9f191241d5c1a0aull, 0x6a36ae1d15f5ba85ull,
         0x2297c1e52b4252ecull, 0x7f94671e926f2e53ull, 0xb8ba235a76e076cfull, 0xef3a59def2c03c78ull,
         0x9d4b0899e717ea51ull, 0xd4225fe9d8227e80ull},
        {0xa998b3a1cd2e6152ull, 0x42fbff9d05754eacull, 0x19580ce15e5107f9ull, 0x6868212e3b4d3447ull,
         0xb1ec1a03af4ae118ull, 0xac0e6f4f7332cb3dull, 0x90cbeecc0a33f735ull, 0xa6a95377cf00cbd2ull,
         0x3f59345ef97e9ed0ull, 0xbfcb15bfb3f82a38ull, 0x2946aa4bbee5bee2ull, 0x8f8bc56239c7bbc2ull,
         0x9fd2ba3cafb778bdull, 0x55fd4155dfbd1752ull, 0xeb595e8a038ea279ull, 0x8b2aaad5949fd3b0ull,
         0xd3875a42c6a1e98cull, 0x9dcb3c0eb66ae62dull},
        {0xd96acd26e6627bbeull, 0xea9b85c11f38caf7ull, 0xd28a7c4840b17520ull, 0x2213c5f522542e03ull,
         0xec944bbb761df042ull, 0xe8cea7c443a4f973ull, 0x6d21fc3566ed4ae7ull, 0x8d44b344a7e94adcull,
         0xf3cfb3e4298eef9aull, 0x52e0d9d3682bc9a4ull, 0x9b2d65047c4a6fbbull, 0xf5f7bb9003961814ull,
         0x110a3785e6521cc0ull, 0xf128cd7f390f226eull, 0x0649cd330e3b3144ull, 0xd2862596425b61a5ull,
         0x892e3e4a4b481114ull, 0xcdc386d0fd2b0a87ull},
    };
    ASSERT_EQ(expected.size(), shapes.size());
    // The set-up passes run in parallel unless one thread is allowed, a path of their own.
    for (const bool oneThread : {true, false}) {
        SCOPED_TRACE(oneThread ? "one thread" : "all threads");
        std::unique_ptr<tbb::global_control> limit;
        if (oneThread)
            limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, 1);
        for (size_t s = 0; s < shapes.size(); ++s) {
            std::string row;
            for (size_t k = 0; k < options.size(); ++k) {
                const uint64_t digest = digestOf(shapes[s].mesh, options[k]);
                char hex[32];
                std::snprintf(hex, sizeof hex, "0x%016llxull, ", static_cast<unsigned long long>(digest));
                row += hex;
                EXPECT_TRUE(k < expected[s].size() && expected[s][k] == digest)
                    << shapes[s].name << ", option " << k << ": digest " << hex;
            }
            SCOPED_TRACE(row);
            EXPECT_EQ(expected[s].size(), options.size()) << shapes[s].name << " {" << row << "}";
        }
    }
}

TEST(DecimatorDigest, AMeshOfManyBlocksGivesTheSameResultOnOneThreadAsOnAll)
{
    // Large enough that the set-up passes split into many blocks, with borders, noise and degenerate
    // triangles, so that edges shared across blocks, border marks set from two blocks and invalid
    // triangles all occur.
    using namespace zptest::scan;
    const zptest::Mesh m = fromScan(dirtyScan(zptest::scan::Shape::TwoHandles, 120000,
                                              Noise | ZeroArea | Slivers | Holes, 5, 200));
    ASSERT_GT(m.F.rows(), 100000);
    Options plain, masked, uniform;
    masked.mask = true;
    uniform.uniform = true;
    for (const Options& o : {plain, masked, uniform}) {
        uint64_t one = 0;
        {
            tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
            one = digestOf(m, o);
        }
        EXPECT_EQ(digestOf(m, o), one) << "mask " << o.mask << ", uniform " << o.uniform;
    }
}
