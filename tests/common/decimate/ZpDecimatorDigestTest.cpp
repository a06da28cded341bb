// The decimator's results to the bit: every option and schedule on closed, open and dirty meshes gives the
// same corners, positions, log lines and progress as the recorded digests, so that a faster layout or
// schedule of the same collapses cannot pass while changing a single one; on one thread and on all.
#include "decimate/ZpDecimator.h"

#include "common/ZpScanMeshes.h"
#include "common/ZpTestMeshes.h"
#include "kernel/ZpFnv.h"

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

struct Fnv : ZpFnv
{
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
        {0x6b73bada40a2a02eull, 0xd0c568fe59cfc3caull, 0x90719f198c5fa447ull, 0xe6a2ebdf7bf7396eull,
         0x48c5422a28bd8c2cull, 0x5ad94d088664df74ull, 0xe495d7af4a7d0827ull, 0xb7d702aecd12a7e4ull,
         0xf4a61a0d0339ee74ull, 0x48f5016cf6c41addull, 0x841e3c686ba7e668ull, 0xd02883a77ffe37f7ull,
         0x9eaac7960bbb9716ull, 0x46154e1ac63a39f1ull, 0x1371db1c80cbb9cdull, 0xbc5c058f9e2163f6ull,
         0xd47918748eaa3c33ull, 0x6847c18140a736d2ull},
        {0xe2cb609d8411e6b4ull, 0xf6a910d476d11beaull, 0x2cd9b96773598537ull, 0x566bfc5c43938fbdull,
         0xb1a95e9e2417bcb6ull, 0x74f516daff73b5ffull, 0xf5c9592179c1c25bull, 0xfbb39004c676aed0ull,
         0x35b21afc03e9d95aull, 0x5ba8b22dff117b72ull, 0x9cc1f16cebc77d34ull, 0xeb866d6a94ba3408ull,
         0xdc61f3b2c4131707ull, 0x38292fd4ec3a6b38ull, 0xe90d250151def3d7ull, 0x57cc81e09835837eull,
         0xeecf9d29cc2f0956ull, 0x760eed4d08d5a4bbull},
        {0x8ee46addd87356a0ull, 0x3c0835b41ab77dddull, 0xbd11d869d2700662ull, 0x1066e321dd5f1db5ull,
         0xbc5c160830cf39c0ull, 0x7e570c6119d0384dull, 0x463dde4caf70edc5ull, 0x8f777d5b0372e4feull,
         0x4fb95fad822a84ecull, 0x1975545c6717f862ull, 0xd5303edbccc07119ull, 0xa9e3372ac889dc8aull,
         0x8ebb35c0ab344cfeull, 0x257c9a6255117614ull, 0xf14d14e7fcaef342ull, 0xd8b5486419d45e3bull,
         0x0d81499f23340e3aull, 0x6c8ed87a3bb9df59ull},
    };
    ASSERT_EQ(expected.size(), shapes.size());
    // The set-up passes run on the worker threads: one thread must give what many give.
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
