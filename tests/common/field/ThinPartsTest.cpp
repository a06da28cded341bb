// Thin parts against a quad length: the width a tube's faces measure, shells that are no part, and the
// density that keeps a ring of four quads round parts wider than a third of a quad.
#include "common/ZpTestMeshes.h"
#include "field/ThinParts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(ThinParts, ATubeMeasuresItsDiameterAndAFlatShellIsNoPart)
{
    struct Case
    {
        const char* name;
        zptest::Mesh mesh;
        double width; // expected on the faces away from the ends (0: none of them is on a part)
    };
    // A tube 0.1 across and 1 long; a disc 2 across and 0.05 thick, thinner still but a shell.
    const Case cases[] = {
        {"tube", zptest::cappedCylinder(0.05, 1.0, 24, 40), 0.1},
        {"flat shell", zptest::cappedCylinder(1.0, 0.05, 96, 2), 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Eigen::VectorXd widths;
        ASSERT_TRUE(zp::thinPartWidths(c.mesh.V, c.mesh.F, 0.5, widths));
        ASSERT_EQ(widths.size(), c.mesh.F.rows());
        int checked = 0;
        for (Eigen::Index f = 0; f < c.mesh.F.rows(); ++f) {
            Eigen::Vector3d centre = Eigen::Vector3d::Zero();
            for (int k = 0; k < 3; ++k)
                centre += c.mesh.V.row(c.mesh.F(f, k)).transpose() / 3.0;
            // The tube's middle, the shell's faces well inside its rim.
            const bool middle = c.width > 0.0 ? std::abs(centre.z()) < 0.3 : centre.head<2>().norm() < 0.8;
            if (!middle)
                continue;
            ++checked;
            if (c.width > 0.0)
                EXPECT_NEAR(widths(f), c.width, 0.03 * c.width) << f;
            else
                EXPECT_EQ(widths(f), 0.0) << f;
        }
        EXPECT_GT(checked, 100);
    }
    // Nothing to measure against.
    Eigen::VectorXd widths;
    const zptest::Mesh tube = zptest::cappedCylinder(0.05, 1.0, 24, 40);
    EXPECT_FALSE(zp::thinPartWidths(tube.V, tube.F, 0.0, widths));
    EXPECT_EQ(widths.size(), 0);
}

TEST(ThinParts, DensityKeepsFourQuadsRoundPartsWiderThanAThirdOfAQuad)
{
    struct Case
    {
        double widthInQuads;
        double expected;
    };
    const Case cases[] = {
        {0.34, 4.0 / (kPi * 0.34)}, // just wider than a third of a quad: 3.7 times as dense
        {0.32, 1.0},                // just narrower: left to the quads
        {1.0, 4.0 / kPi},           // a quad wide: a quad round it is not four
        {1.25, 4.0 / (kPi * 1.25)}, // four quads round it only just fit
        {1.3, 1.0},                 // four quads of the asked length go round it
        {0.0, 1.0},                 // no part
    };
    for (const Case& c : cases)
        EXPECT_NEAR(zp::thinPartDensity(c.widthInQuads * 0.2, 0.2), c.expected, 1e-12) << c.widthInQuads;

    // A horn just wider and just narrower than a third of a quad, as the tube measures it.
    const zptest::Mesh tube = zptest::cappedCylinder(0.05, 1.0, 24, 40);
    Eigen::VectorXd widths;
    ASSERT_TRUE(zp::thinPartWidths(tube.V, tube.F, 0.5, widths));
    Eigen::Index middle = -1;
    for (Eigen::Index f = 0; f < tube.F.rows() && middle < 0; ++f)
        if (std::abs(tube.V(tube.F(f, 0), 2)) < 0.1 && widths(f) > 0.0)
            middle = f;
    ASSERT_GE(middle, 0);
    EXPECT_GT(zp::thinPartDensity(widths(middle), 0.1 / 0.34), 3.0);
    EXPECT_EQ(zp::thinPartDensity(widths(middle), 0.1 / 0.32), 1.0);
}

} // namespace
