// Thin parts against a quad length: the width a tube's faces measure, shells that are no part, the
// density that keeps a ring of four quads round parts wider than a third of a quad, and the sections that
// tell a part thin round an axis from a shell's rim.
#include "common/ZpScanMeshes.h"
#include "common/ZpTestMeshes.h"
#include "field/ThinParts.h"
#include "kernel/ZpProgress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A closed disc of radius R and thickness 2 r whose rim is a half circle of radius r (nRim segments),
// turned about the z axis in nAround steps; flat rings about `spacing` apart up to the rim.
zptest::Mesh roundedDisc(double R, double r, int nAround, int nRim, double spacing)
{
    std::vector<std::pair<double, double>> profile; // (distance from the axis, z), top pole to bottom pole
    const int nFlat = std::max(1, int(std::lround(R / spacing)));
    for (int k = 0; k <= nFlat; ++k)
        profile.emplace_back(R * k / nFlat, r);
    for (int k = 1; k < nRim; ++k) {
        const double a = kPi / 2 - kPi * k / nRim;
        profile.emplace_back(R + r * std::cos(a), r * std::sin(a));
    }
    for (int k = nFlat; k >= 0; --k)
        profile.emplace_back(R * k / nFlat, -r);
    std::vector<Eigen::Vector3d> v;
    std::vector<std::vector<int>> rings;
    for (const auto& [rho, z] : profile) {
        std::vector<int> ring;
        for (int j = 0; j < nAround; ++j) {
            if (rho == 0.0 && j > 0) {
                ring.push_back(ring.front());
                continue;
            }
            const double a = 2 * kPi * j / nAround;
            ring.push_back(int(v.size()));
            v.emplace_back(rho * std::cos(a), rho * std::sin(a), z);
        }
        rings.push_back(ring);
    }
    // Down the profile and round the axis: the normals point outwards; the poles' quads are triangles.
    std::vector<std::array<int, 3>> f;
    for (size_t i = 0; i + 1 < rings.size(); ++i)
        for (int j = 0; j < nAround; ++j) {
            const int a = rings[i][size_t(j)], b = rings[i][size_t((j + 1) % nAround)];
            const int d = rings[i + 1][size_t(j)], c = rings[i + 1][size_t((j + 1) % nAround)];
            if (d != c)
                f.push_back({a, d, c});
            if (a != b)
                f.push_back({a, c, b});
        }
    return zptest::fromLists(v, f);
}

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

TEST(ThinParts, OnlyPartsThinRoundAnAxisCloseTheirSectionsOnThinFaces)
{
    using zptest::scan::dirtyScan;
    using zptest::scan::Noise;
    using zptest::scan::Shape;
    const auto all = [](const Eigen::Vector3d&) { return true; };
    struct Case
    {
        const char* name;
        zptest::Mesh mesh;
        double quadLength;
        bool round; // every vertex in `checked` on a face round an axis; else no face at all
        std::function<bool(const Eigen::Vector3d&)> checked;
    };
    const auto scan = [](Shape shape) {
        const zptest::scan::TriMesh m = dirtyScan(shape, 20000, Noise, 7);
        return zptest::Mesh{m.V, m.F};
    };
    // Tubes 0.1 across with a quad of 0.17 (a ring of four would be 0.68 round): 24 and 8 edges round.
    // The coarse scan's horns are 0.1 across too, about eight edges round, at 300 quads; away from their
    // feet (on the ball) and their tips. A disc 0.07 thick with a rim four edges round, and the scan of a
    // plate as thick with rounded rims and corners, at quads of 0.09: thin across, never round an axis.
    const Case cases[] = {
        {"fine tube", zptest::cappedCylinder(0.05, 1.0, 24, 40), 0.17, true,
         [](const Eigen::Vector3d& p) { return std::abs(p.z()) < 0.4; }},
        {"coarse tube", zptest::cappedCylinder(0.05, 1.0, 8, 25), 0.17, true,
         [](const Eigen::Vector3d& p) { return std::abs(p.z()) < 0.4; }},
        {"coarse horns", scan(Shape::TwoHorns), 0.17, true,
         [](const Eigen::Vector3d& p) { return p.z() > 0.9 && p.z() < 1.3; }},
        {"disc with a round rim", roundedDisc(1.0, 0.035, 160, 4, 0.04), 0.09, false, all},
        {"plate scan", scan(Shape::Plate), 0.09, false, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double maxWidth = 8.0 * c.quadLength / kPi;
        Eigen::VectorXd widths;
        ASSERT_TRUE(zp::thinPartWidths(c.mesh.V, c.mesh.F, maxWidth, widths));
        std::vector<char> thin(size_t(c.mesh.F.rows()), 0);
        int thinCount = 0;
        for (Eigen::Index f = 0; f < c.mesh.F.rows(); ++f)
            thinCount += thin[size_t(f)] = zp::thinPartDensity(widths(f), c.quadLength) > 1.0 ? 1 : 0;
        // The widths take every case for a thin part: the rims measure thin across.
        EXPECT_GT(thinCount, 20);
        std::vector<char> round;
        ASSERT_TRUE(zp::facesRoundAnAxis(c.mesh.V, c.mesh.F, 4.0 * c.quadLength / std::cos(kPi / 8.0), thin, round));
        ASSERT_EQ(round.size(), size_t(c.mesh.F.rows()));
        std::vector<char> onRound(size_t(c.mesh.V.rows()), 0);
        int roundCount = 0;
        for (Eigen::Index f = 0; f < c.mesh.F.rows(); ++f) {
            EXPECT_TRUE(!round[size_t(f)] || thin[size_t(f)]) << f;
            roundCount += round[size_t(f)];
            for (int k = 0; k < 3 && round[size_t(f)]; ++k)
                onRound[size_t(c.mesh.F(f, k))] = 1;
        }
        if (!c.round) {
            EXPECT_EQ(roundCount, 0);
            continue;
        }
        int checked = 0, missed = 0;
        for (Eigen::Index v = 0; v < c.mesh.V.rows(); ++v)
            if (c.checked(c.mesh.V.row(v).transpose())) {
                ++checked;
                missed += onRound[size_t(v)] ? 0 : 1;
            }
        EXPECT_GT(checked, 50);
        EXPECT_EQ(missed, 0);
    }
}

// One loop of faces per part round an axis, round its middle: the sections at a part's end close round
// the cones that will cap it and those at its foot round the ones where it grows from the surface. On
// the coarse scan a band of one horn's faces closes no section, between its shaft and its foot: still
// one part.
TEST(ThinParts, OneLoopRoundTheMiddleOfEveryPartRoundAnAxis)
{
    using zptest::scan::Noise;
    using zptest::scan::Shape;
    struct Case
    {
        const char* name;
        zptest::Mesh mesh;
        double quadLength;
        // Per part, the middle of its axis and its direction; no loop when empty.
        std::vector<std::array<Eigen::Vector3d, 2>> middles;
        double reach; // how far along the axis from that middle the loop may lie
    };
    const auto scan = [](Shape shape) {
        const zptest::scan::TriMesh m = dirtyScan(shape, 20000, Noise, 7);
        return zptest::Mesh{m.V, m.F};
    };
    // The horns rise from (+-0.3, 0, 0.6) to tips at (+-0.75, 0, 1.45): a quarter of their length either
    // way of their middles. The tube's own length is 1.
    const Eigen::Vector3d left(-0.4, 0.0, 0.8), right(0.4, 0.0, 0.8);
    const Case cases[] = {
        {"tube", zptest::cappedCylinder(0.05, 1.0, 24, 40), 0.17, {{{Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitZ()}}}, 0.25},
        {"coarse horns", scan(Shape::TwoHorns), 0.17,
         {{{Eigen::Vector3d(-0.5, 0.0, 1.0), left.normalized()}}, {{Eigen::Vector3d(0.5, 0.0, 1.0), right.normalized()}}}, 0.22},
        {"plate scan", scan(Shape::Plate), 0.09, {}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Eigen::VectorXd widths;
        ASSERT_TRUE(zp::thinPartWidths(c.mesh.V, c.mesh.F, 8.0 * c.quadLength / kPi, widths));
        std::vector<char> thin(size_t(c.mesh.F.rows()), 0);
        for (Eigen::Index f = 0; f < c.mesh.F.rows(); ++f)
            thin[size_t(f)] = zp::thinPartDensity(widths(f), c.quadLength) > 1.0 ? 1 : 0;
        std::vector<std::vector<int>> loops;
        ASSERT_TRUE(zp::roundPartLoops(c.mesh.V, c.mesh.F, 4.0 * c.quadLength / std::cos(kPi / 8.0), thin, loops));
        if (c.middles.empty()) {
            EXPECT_TRUE(loops.empty());
            continue;
        }
        EXPECT_EQ(loops.size(), c.middles.size());
        std::vector<char> atMiddle(c.middles.size(), 0);
        for (const std::vector<int>& loop : loops) {
            ASSERT_GE(loop.size(), 3u);
            Eigen::Vector3d centre = Eigen::Vector3d::Zero();
            for (size_t i = 0; i < loop.size(); ++i) {
                const int f = loop[i], g = loop[(i + 1) % loop.size()];
                int shared = 0;
                for (int k = 0; k < 3; ++k)
                    for (int j = 0; j < 3; ++j)
                        shared += c.mesh.F(f, k) == c.mesh.F(g, j) ? 1 : 0;
                EXPECT_EQ(shared, 2) << "faces " << f << " and " << g << " are not neighbours";
                centre += (c.mesh.V.row(c.mesh.F(f, 0)) + c.mesh.V.row(c.mesh.F(f, 1)) + c.mesh.V.row(c.mesh.F(f, 2)))
                              .transpose() / (3.0 * double(loop.size()));
            }
            // The part whose axis passes nearest, the loop near its middle, and once round that axis.
            size_t part = 0;
            const auto offAxis = [&](size_t p) {
                const Eigen::Vector3d d = centre - c.middles[p][0];
                return (d - d.dot(c.middles[p][1]) * c.middles[p][1]).norm();
            };
            for (size_t p = 1; p < c.middles.size(); ++p)
                part = offAxis(p) < offAxis(part) ? p : part;
            const Eigen::Vector3d axis = c.middles[part][1], middle = c.middles[part][0];
            EXPECT_LT(offAxis(part), 0.05) << centre.transpose();
            atMiddle[part] |= std::abs((centre - middle).dot(axis)) < c.reach ? 1 : 0;
            double turned = 0.0;
            for (size_t i = 0; i < loop.size(); ++i) {
                const auto around = [&](int f) {
                    const Eigen::Vector3d p = (c.mesh.V.row(c.mesh.F(f, 0)) + c.mesh.V.row(c.mesh.F(f, 1)) +
                                               c.mesh.V.row(c.mesh.F(f, 2))).transpose() / 3.0 - centre;
                    return Eigen::Vector3d(p - p.dot(axis) * axis);
                };
                const Eigen::Vector3d a = around(loop[i]), b = around(loop[(i + 1) % loop.size()]);
                turned += std::atan2(a.cross(b).dot(axis), a.dot(b));
            }
            EXPECT_NEAR(std::abs(turned), 2.0 * kPi, 1e-6);
        }
        EXPECT_EQ(std::count(atMiddle.begin(), atMiddle.end(), char(1)), std::ptrdiff_t(c.middles.size()));
    }
}

TEST(ThinParts, SectionsRefuseBadInput)
{
    const zptest::Mesh tube = zptest::cappedCylinder(0.05, 1.0, 8, 25);
    std::vector<char> round = {7};
    EXPECT_FALSE(zp::facesRoundAnAxis(tube.V, tube.F, 0.0, {}, round));
    EXPECT_FALSE(zp::facesRoundAnAxis(tube.V, tube.F, 1.0, std::vector<char>(3, 1), round));
    Eigen::MatrixXi outside = tube.F;
    outside(0, 1) = int(tube.V.rows());
    EXPECT_FALSE(zp::facesRoundAnAxis(tube.V, outside, 1.0, {}, round));
    zp::ZpProgress stop;
    stop.abortCheck = [] { return true; };
    EXPECT_FALSE(zp::facesRoundAnAxis(tube.V, tube.F, 1.0, {}, round, &stop));
    EXPECT_EQ(round, std::vector<char>{7});
    std::vector<std::vector<int>> loops = {{7}};
    EXPECT_FALSE(zp::roundPartLoops(tube.V, tube.F, 0.0, {}, loops));
    EXPECT_FALSE(zp::roundPartLoops(tube.V, tube.F, 1.0, std::vector<char>(3, 1), loops));
    EXPECT_FALSE(zp::roundPartLoops(tube.V, outside, 1.0, {}, loops));
    EXPECT_FALSE(zp::roundPartLoops(tube.V, tube.F, 1.0, {}, loops, &stop));
    EXPECT_EQ(loops, std::vector<std::vector<int>>{{7}});
    // Every face a candidate: the tube's sections close; none: no face is round an axis.
    ASSERT_TRUE(zp::facesRoundAnAxis(tube.V, tube.F, 1.0, {}, round));
    EXPECT_GT(std::count(round.begin(), round.end(), char(1)), 100);
    ASSERT_TRUE(zp::facesRoundAnAxis(tube.V, tube.F, 1.0, std::vector<char>(size_t(tube.F.rows()), 0), round));
    EXPECT_EQ(round, std::vector<char>(size_t(tube.F.rows()), 0));
}

} // namespace
