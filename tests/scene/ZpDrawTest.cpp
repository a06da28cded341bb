// The symmetry-plane square: its corners, size and texture coordinates, also for a zero normal.
#include "geometry/ZpGeometry.h"
#include "scene/ZpDraw.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Draw, PlaneSquareCoversTheSquareAroundThePoint)
{
    struct Case { Vec3 point, normal; float size; };
    const Case cases[] = {
        {{0, 0, 3}, {0, 0, 1}, 2},
        {{1, -2, 5}, {1, 0, 0}, 0.5f},
        {{0, 0, 0}, normalize(Vec3(1, 1, 1)), 10},
    };
    for (const Case& c : cases) {
        const ZpPlaneSquare s = planeSquare(c.point, c.normal, c.size);
        // Two quads with one repeated corner each: distinct corners 0, 1, 3, 5.
        const Vec3 corners[4] = {s.vertices[0], s.vertices[1], s.vertices[3], s.vertices[5]};
        for (const Vec3& v : corners) {
            EXPECT_NEAR(dot(v - c.point, c.normal), 0.f, 1e-4f * c.size);
            EXPECT_NEAR(distance(v, c.point), c.size * std::sqrt(2.f), 1e-4f * c.size);
        }
        EXPECT_NEAR(distance(corners[0], corners[1]), 2 * c.size, 1e-4f * c.size);
        EXPECT_NEAR(distance(corners[1], corners[2]), 2 * c.size, 1e-4f * c.size);
        EXPECT_NEAR(dot(corners[1] - corners[0], corners[2] - corners[1]), 0.f, 1e-3f * c.size * c.size);
        EXPECT_EQ(s.vertices[1], s.vertices[2]);
        EXPECT_EQ(s.vertices[3], s.vertices[4]);
        EXPECT_EQ(s.vertices[5], s.vertices[6]);
        EXPECT_EQ(s.vertices[7], s.vertices[0]);
        const Vec2 tex[8] = {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 0}};
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(s.texCoords[k], tex[k]);
    }
    // Without a normal the in-plane direction is that of (10, 20, 30) and the square collapses to a line.
    const ZpPlaneSquare line = planeSquare(Vec3(), Vec3(), 1);
    const Vec3 u = normalize(Vec3(10, 20, 30));
    EXPECT_NEAR(line.vertices[1].x, u.x, 1e-6f);
    EXPECT_NEAR(line.vertices[1].y, u.y, 1e-6f);
    EXPECT_NEAR(line.vertices[1].z, u.z, 1e-6f);
    EXPECT_EQ(line.vertices[3], line.vertices[1]);
}
