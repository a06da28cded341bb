// From a cross field to quads: the parametrisation's per-corner (u, v) feed the quad extraction, which
// must close the grid into a quad mesh of about the asked size.
#include "common/param/ZpParamFixtures.h"
#include "field/FrameFieldDeformation.h"
#include "kernel/ZpProgress.h"
#include "quadex/ZpQuadExtractor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Each case makes a frame field on its mesh, parametrises it for the asked number of quads, then
// hands the extractor flat arrays of corners, positions and per-corner (u, v). The two ASSERTs
// leave the test at once because nothing after them has a usable input; the checks on the report
// and the count are EXPECTs, so the loop still reaches the release of the quads and the next mesh.
TEST(QuadExtractionChain, FieldToParametrisationToQuads)
{
    using FieldMaker = void (*)(const zptest::Mesh&, Eigen::MatrixXd&, Eigen::MatrixXd&);
    struct Case {
        const char* name;
        zptest::Mesh mesh;
        FieldMaker field;
        // The target given to the parametrisation, and the divisor of the count check.
        int quads;
    };
    const Case cases[] = {
        {"sphere", zptest::geodesicSphere(1.0, 16), zptest::cubeField, 300},
        {"torus", zptest::torus(1.0, 0.4, 80, 32), zptest::ringField, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Eigen::MatrixXd X1, X2;
        c.field(c.mesh, X1, X2);
        zptest::Param p;
        ASSERT_TRUE(zptest::parametrize(c.mesh, X1, X2, c.quads, zptest::retopologySettings(), p));

        const std::vector<double> uv = zp::perCornerUv(p.UV, p.FUV);
        // F.size() counts coefficients, three per triangle, so corner k of triangle f lands at f *
        // 3 + k.
        std::vector<uint32_t> triangles(static_cast<size_t>(c.mesh.F.size()));
        for (Eigen::Index f = 0; f < c.mesh.F.rows(); ++f)
            for (int k = 0; k < 3; ++k)
                triangles[static_cast<size_t>(f * 3 + k)] = static_cast<uint32_t>(c.mesh.F(f, k));
        // The row-major copy puts the x, y and z of a vertex side by side for the bare pointer
        // below. The input struct is given only pointers, so V, triangles and uv must outlive the
        // extraction.
        const Eigen::Matrix<double, Eigen::Dynamic, 3, Eigen::RowMajor> V = c.mesh.V;
        zp::ZpQuadexTriMesh in;
        in.vertexCount = static_cast<uint32_t>(V.rows());
        in.triangleCount = static_cast<uint32_t>(c.mesh.F.rows());
        in.vertices = V.data();
        in.triangles = triangles.data();
        in.uvTriangles = uv.data();
        zp::ZpQuadexQuadMesh out;
        zp::ZpQuadexReport report;
        ASSERT_TRUE(zp::extractQuadMesh(in, out, &report)) << report.error;
        EXPECT_EQ(report.cutEdges, 0u) << "every edge continues by a grid transition";
        EXPECT_EQ(report.rejectedFaces, 0u);
        // A fifth either way: for 300 asked quads, 240 to 360 pass.
        EXPECT_NEAR(static_cast<double>(out.quadCount) / c.quads, 1.0, 0.2) << out.quadCount << " quads";
        zp::freeQuadMesh(out);
    }
}

} // namespace

namespace {

// Escape while a long kernel runs: each polls its hook on the calling thread and stops with nothing.
TEST(QuadExtractionChain, AbortHooksStopTheLongKernels)
{
    const zptest::Mesh mesh = zptest::geodesicSphere(1.0, 12);
    Eigen::MatrixXd X1, X2;
    zptest::cubeField(mesh, X1, X2);
    int polls = 0;
    bool stopNow = false;
    zp::ZpProgress hooks;
    // The lambda holds both locals by reference, so setting stopNow later changes the answer of
    // the hooks already handed to the settings and options.
    hooks.abortCheck = [&]() {
        ++polls;
        return stopNow;
    };

    // Not asked to stop: the hooks are polled and the results come.
    zp::ZpMiqSettings settings = zptest::retopologySettings();
    settings.progress = &hooks;
    zptest::Param p;
    ASSERT_TRUE(zptest::parametrize(mesh, X1, X2, 200, settings, p));
    EXPECT_GT(polls, 0);
    const std::vector<double> uv = zp::perCornerUv(p.UV, p.FUV);
    std::vector<uint32_t> triangles(static_cast<size_t>(mesh.F.size()));
    for (Eigen::Index f = 0; f < mesh.F.rows(); ++f)
        for (int k = 0; k < 3; ++k)
            triangles[static_cast<size_t>(f * 3 + k)] = static_cast<uint32_t>(mesh.F(f, k));
    // V, triangles and uv must stay alive and unchanged to the end of the test, since the stopped
    // extraction reads the same input again.
    const Eigen::Matrix<double, Eigen::Dynamic, 3, Eigen::RowMajor> V = mesh.V;
    zp::ZpQuadexTriMesh in;
    in.vertexCount = static_cast<uint32_t>(V.rows());
    in.triangleCount = static_cast<uint32_t>(mesh.F.rows());
    in.vertices = V.data();
    in.triangles = triangles.data();
    in.uvTriangles = uv.data();
    zp::ZpQuadexOptions options;
    options.progress = &hooks;
    zp::ZpQuadexQuadMesh out;
    zp::ZpQuadexReport report;
    ASSERT_TRUE(zp::extractQuadMesh(in, out, &report, options)) << report.error;
    EXPECT_GT(out.quadCount, 0u);
    // The stopped extraction is given this same struct, so the first result is released before it.
    zp::freeQuadMesh(out);

    // Asked to stop: each fails, leaving nothing.
    stopNow = true;
    // A fresh result, so that zero rows can't be confused with the map p still holds.
    zptest::Param stopped;
    EXPECT_FALSE(zptest::parametrize(mesh, X1, X2, 200, settings, stopped));
    EXPECT_EQ(stopped.UV.rows(), 0);
    // The input is the one that gave quads above, so the stop request is the only thing that has
    // changed, and the error text confirms it as the cause.
    EXPECT_FALSE(zp::extractQuadMesh(in, out, &report, options));
    EXPECT_EQ(report.error, "aborted");
    EXPECT_EQ(out.quadCount, 0u);
    EXPECT_EQ(out.quads, nullptr);
    Eigen::MatrixXd Vd, FF1d, FF2d;
    EXPECT_FALSE(zp::frameFieldDeformation(mesh.V, mesh.F, X1, X2, Vd, FF1d, FF2d, 20, 0.2, true, &hooks));
}

} // namespace
