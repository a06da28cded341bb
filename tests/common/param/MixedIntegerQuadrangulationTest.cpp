// The seamless integer-grid parametrisation on generated meshes: fold-overs, seam transitions,
// singular vertices and hard-feature edges on the grid, the fit to the field, and bad input.
#include "common/ZpLogCapture.h"
#include "common/param/ZpParamFixtures.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using zptest::Mesh;

TEST(MixedIntegerQuadrangulation, ChainGivesGridAlignedMapWithoutFolds)
{
    using FieldMaker = void (*)(const Mesh&, Eigen::MatrixXd&, Eigen::MatrixXd&);
    struct Case {
        const char* name;
        Mesh mesh;
        FieldMaker field;
        int quads;
        bool direct;
    };
    const Case cases[] = {
        {"sphere 100", zptest::geodesicSphere(1.0, 12), zptest::cubeField, 100, false},
        {"sphere 1000", zptest::geodesicSphere(1.0, 16), zptest::cubeField, 1000, false},
        {"sphere 1000 direct rounding", zptest::geodesicSphere(1.0, 16), zptest::cubeField, 1000, true},
        {"torus 100", zptest::torus(1.0, 0.4, 60, 24), zptest::ringField, 100, false},
        {"torus 1000", zptest::torus(1.0, 0.4, 80, 32), zptest::ringField, 1000, false},
        {"noisy sphere 100", zptest::noisySphere(1.0, 12, 0.1), zptest::cubeField, 100, false},
        {"noisy sphere 1000", zptest::noisySphere(1.0, 16, 0.1), zptest::cubeField, 1000, false},
        {"open disk 100", zptest::openDisk(1.0, 14, 1.5), zptest::constantField, 100, false},
        {"open disk 1000", zptest::openDisk(1.0, 24, 1.5), zptest::constantField, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Eigen::MatrixXd X1, X2;
        c.field(c.mesh, X1, X2);
        zp::ZpMiqSettings settings = zptest::retopologySettings();
        settings.directRound = c.direct;
        // As the retopology does, every border edge is a hard feature.
        Eigen::MatrixXi TT, TTi;
        zp::triangleTriangleAdjacency(c.mesh.F, TT, TTi);
        for (Eigen::Index f = 0; f < c.mesh.F.rows(); ++f)
            for (int k = 0; k < 3; ++k)
                if (TT(f, k) < 0)
                    settings.hardFeatures.push_back({static_cast<int>(f), k});
        zptest::Param p;
        ASSERT_TRUE(zptest::parametrize(c.mesh, X1, X2, c.quads, settings, p));
        ASSERT_EQ(p.FUV.rows(), c.mesh.F.rows());
        ASSERT_TRUE(p.UV.allFinite());

        const int folded = zptest::foldedTriangles(p.UV, p.FUV);
        EXPECT_LE(folded, c.mesh.F.rows() / 1000) << folded << " folded of " << c.mesh.F.rows();
        EXPECT_EQ(zptest::badTransitions(c.mesh.F, p.UV, p.FUV), 0);

        // The grid has about as many cells as asked for.
        Eigen::VectorXd dblA;
        zp::doubleArea(p.UV, p.FUV, dblA);
        EXPECT_NEAR(0.5 * dblA.sum() / c.quads, 1.0, 0.2);

        // Every copy of a singular vertex on an integer point.
        for (Eigen::Index f = 0; f < c.mesh.F.rows(); ++f)
            for (int k = 0; k < 3; ++k)
                if (p.singular(c.mesh.F(f, k))) {
                    const Eigen::RowVector2d uv = p.UV.row(p.FUV(f, k));
                    EXPECT_TRUE(zptest::isInteger(uv.x()) && zptest::isInteger(uv.y()))
                        << "singular vertex " << c.mesh.F(f, k) << " at " << uv;
                }
        // Every hard-feature edge on an integer iso-line of u or v.
        for (const auto& h : settings.hardFeatures) {
            const Eigen::RowVector2d a = p.UV.row(p.FUV(h[0], h[1]));
            const Eigen::RowVector2d b = p.UV.row(p.FUV(h[0], (h[1] + 1) % 3));
            bool onLine = false;
            for (int comp = 0; comp < 2; ++comp)
                onLine |= std::abs(a(comp) - b(comp)) <= 1e-6 && zptest::isInteger(a(comp));
            EXPECT_TRUE(onLine) << "hard edge (" << h[0] << ", " << h[1] << ") from " << a << " to " << b;
        }
    }
}

} // namespace
