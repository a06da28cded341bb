// The direction of a straight rim under a quad vertex, and the quads that show a rim turning beside it.
#include "objects/referencemesh/objectfeatures/retopologize/ZpRimSliding.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The unit vector in the x-y plane at the given angle from x, in degrees.
Eigen::Vector3d inPlane(double degrees)
{
    const double a = degrees * M_PI / 180.0;
    return {std::cos(a), std::sin(a), 0.0};
}

// The unit vector turned from z towards x by the given angle, in degrees.
Eigen::Vector3d fromUp(double degrees)
{
    const double a = degrees * M_PI / 180.0;
    return {std::sin(a), 0.0, std::cos(a)};
}

// The surface under the vertex faces up (z); two quads lie on it, the others are given. A rim along y is
// wrapped by quads facing x; where those turn apart round z, the rim turns under the vertex.
TEST(RimSliding, TheRimRunsAlongTheSurfaceCrossedWithTheQuadsThatWrapIt)
{
    const Eigen::Vector3d up = Eigen::Vector3d::UnitZ();
    struct Case
    {
        const char* name;
        std::vector<Eigen::Vector3d> quads;
        bool straight;
    };
    const Case cases[] = {
        {"a straight rim", {up, up, inPlane(0), 2.0 * inPlane(0)}, true},
        {"a rim turning by 40 degrees", {up, up, inPlane(20), inPlane(-20)}, true},
        {"a rim turning by 50 degrees", {up, up, inPlane(25), inPlane(-25)}, false},
        {"a right-angled corner of the rim", {up, inPlane(0), inPlane(90)}, false},
        {"a quad turned 65 degrees wraps a rim", {up, up, fromUp(65), fromUp(65)}, true},
        {"a quad turned 55 degrees lies on the surface", {up, up, fromUp(55), fromUp(55)}, false},
        {"every quad wraps the rim", {inPlane(0), inPlane(0), inPlane(10)}, false},
        {"no quad wraps a rim", {up, up, up, up}, false},
        {"a quad without area", {up, Eigen::Vector3d::Zero(), inPlane(0)}, false},
        {"no quads", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Eigen::Vector3d along = rimDirectionAt(up, c.quads);
        if (!c.straight) {
            EXPECT_EQ(along, Eigen::Vector3d::Zero());
            continue;
        }
        EXPECT_NEAR(along.norm(), 1.0, 1e-12);
        EXPECT_NEAR(std::abs(along.y()), 1.0, 1e-12);
    }
}

// Quads round a vertex on a rim along y face up or out (x); one more quad leans along the rim. The line
// the normals lie furthest from takes some of the lean: 20 degrees leaves 13 against it, 40 leaves 28,
// on either side of 22.5.
TEST(RimSliding, AQuadLeaningAlongTheRimShowsItTurning)
{
    const Eigen::Vector3d up = Eigen::Vector3d::UnitZ(), out = Eigen::Vector3d::UnitX();
    struct Case
    {
        const char* name;
        std::vector<Eigen::Vector3d> quads;
        bool square;
    };
    const Case cases[] = {
        {"a straight rim", {up, up, out, 3.0 * out}, true},
        {"a quad leaning 20 degrees", {up, up, out, out, inPlane(20)}, true},
        {"a quad leaning 40 degrees", {up, up, out, out, inPlane(40)}, false},
        {"a cube's corner", {up, out, Eigen::Vector3d::UnitY()}, false},
        {"a flat grid", {up, up, up, up}, true},
        {"a quad without area beside a straight rim", {up, Eigen::Vector3d::Zero(), out}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quadsFaceSquareToALine(c.quads), c.square);
    }
}

} // namespace
