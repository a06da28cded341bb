// From a cross field to quads: the parametrisation's per-corner (u, v) feed the quad extraction, which
// must close the grid into a quad mesh of about the asked size.
#include "common/param/ZpParamFixtures.h"
#include "quadex/ZpQuadExtractor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(QuadExtractionChain, FieldToParametrisationToQuads)
{
    using FieldMaker = void (*)(const zptest::Mesh&, Eigen::MatrixXd&, Eigen::MatrixXd&);
    struct Case {
        const char* name;
        zptest::Mesh mesh;
        FieldMaker field;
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
        std::vector<uint32_t> triangles(static_cast<size_t>(c.mesh.F.size()));
        for (Eigen::Index f = 0; f < c.mesh.F.rows(); ++f)
            for (int k = 0; k < 3; ++k)
                triangles[static_cast<size_t>(f * 3 + k)] = static_cast<uint32_t>(c.mesh.F(f, k));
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
        EXPECT_NEAR(static_cast<double>(out.quadCount) / c.quads, 1.0, 0.2) << out.quadCount << " quads";
        zp::freeQuadMesh(out);
    }
}

} // namespace
