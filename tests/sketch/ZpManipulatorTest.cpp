// The move gizmo without a window: action points on axis and plane parts, hover and selection, frames and
// transforms, and the by-name operations.
#include "sketch/ZpManipulator.h"

#include "geometry/ZpGeometry.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

struct Gizmo
{
    Gizmo()
    {
        auto* y = new ZpMoveManipulatorWidget(nullptr, "moveY", nullptr);
        y->setDir(0, 1, 0);
        auto* z = new ZpMoveManipulatorWidget(nullptr, "moveZ", nullptr);
        z->setDir(0, 0, 1);
        auto* plane = new ZpPlanarMoveManipulatorWidget(nullptr, "planeXZ", nullptr);
        plane->setDir(0, 1, 0);
        auto* screen = new ZpScreenMoveManipulatorWidget(nullptr, "screen", nullptr);
        m.addWidget(y);
        m.addWidget(z);
        m.addWidget(plane);
        m.addWidget(screen);
    }
    void ray(const Vec3& o, const Vec3& d)
    {
        m.rayOrigin[0] = o.x, m.rayOrigin[1] = o.y, m.rayOrigin[2] = o.z;
        m.rayDir[0] = d.x, m.rayDir[1] = d.y, m.rayDir[2] = d.z;
    }
    ZpManipulator m{nullptr, nullptr};
};

} // namespace

TEST(Manipulator, ActionPointsOnTheSelectedPart)
{
    Gizmo g;
    g.m.setPos(1, 0, 0);
    struct Case
    {
        int part;
        Vec3 origin;
        Vec3 direction;
        Vec3 hit;
        bool produced;
        Vec3 expected;
    };
    const Case cases[] = {
        // Straight down onto the y axis at height 3.
        {0, Vec3(1, 3, 10), Vec3(0, 0, -1), Vec3(1, 3, 0), true, Vec3(1, 3, 0)},
        // The nearest axis point would lie behind the anchor: the anchor.
        {0, Vec3(1, -3, 10), Vec3(0, 0, -1), Vec3(1, -3, 0), true, Vec3(1, 0, 0)},
        // The cursor hit on the eye: no length, the anchor.
        {0, Vec3(1, 3, 10), Vec3(0, 0, -1), Vec3(1, 3, 10), true, Vec3(1, 0, 0)},
        // Looking down the y axis onto the horizontal plane part.
        {2, Vec3(2, 5, 3), Vec3(0, -1, 0), Vec3(), true, Vec3(2, 0, 3)},
        // Parallel to the plane: nothing.
        {2, Vec3(2, 5, 3), Vec3(1, 0, 0), Vec3(), false, Vec3(7, 7, 7)},
        // The plane facing the viewer through the anchor.
        {3, Vec3(4, 5, 10), Vec3(0, 0, -1), Vec3(), true, Vec3(4, 5, 0)},
        {3, Vec3(4, 5, 10), Vec3(0, 0, 0), Vec3(), false, Vec3(7, 7, 7)},
    };
    for (const Case& c : cases) {
        g.m.select(c.part);
        g.ray(c.origin, c.direction);
        float x = 7, y = 7, z = 7;
        EXPECT_EQ(g.m.calcActionPos(x, y, z, c.hit), c.produced) << c.part;
        EXPECT_NEAR(x, c.expected.x, 1e-4f) << c.part;
        EXPECT_NEAR(y, c.expected.y, 1e-4f) << c.part;
        EXPECT_NEAR(z, c.expected.z, 1e-4f) << c.part;
    }
    // Nothing selected: untouched.
    g.m.select(-1);
    float x = 7, y = 7, z = 7;
    EXPECT_FALSE(g.m.calcActionPos(x, y, z, Vec3()));
    EXPECT_EQ(x, 7.f);
}

TEST(Manipulator, HoverAndSelection)
{
    Gizmo g;
    g.m.select(0);
    g.m.select(1);
    EXPECT_EQ(g.m.widgets[0]->selected, 0);
    EXPECT_EQ(g.m.widgets[1]->selected, 1);
    EXPECT_EQ(g.m.getSelected(), 1);
    g.m.select(-1);
    EXPECT_FALSE(g.m.isSelected());
    g.m.select(2);
    g.m.select(99);
    EXPECT_FALSE(g.m.isSelected());
    g.m.hover(3);
    EXPECT_EQ(g.m.widgets[3]->hovered, 1);
    g.m.hover(-1);
    for (const ZpManipulatorWidget* w : g.m.widgets)
        EXPECT_EQ(w->hovered, 0);
    g.m.setLineWidth(2);
    for (const ZpManipulatorWidget* w : g.m.widgets)
        EXPECT_EQ(w->lineWidth, 2.f);
    EXPECT_EQ(g.m.widgets[0]->selectedColor[2], 0.f);
    EXPECT_EQ(g.m.widgets[0]->hoveredColor[2], 1.f);
}

TEST(Manipulator, TransformsMoveTheFrame)
{
    Gizmo g;
    float from[3] = {1, 1, 1};
    float matrix[16];
    g.m.select(0);
    g.m.calcTransform(from, from, matrix);
    const float before[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    g.m.setTransform(before);
    g.m.applyTransform(matrix);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(g.m.frame[i], before[i]) << i;

    float to[3] = {2, 3, 4};
    g.m.calcTransform(from, to, matrix);
    g.m.applyTransform(matrix);
    float x, y, z;
    g.m.getPos(x, y, z);
    EXPECT_EQ(Vec3(x, y, z), Vec3(6, 8, 10));
    g.m.getXAxis(x, y, z);
    EXPECT_EQ(Vec3(x, y, z), Vec3(0, 1, 0));
    g.m.getYAxis(x, y, z);
    EXPECT_EQ(Vec3(x, y, z), Vec3(-1, 0, 0));

    // A rotation turns the axes and the origin.
    const float turn[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    g.m.applyTransform(turn);
    g.m.getPos(x, y, z);
    EXPECT_EQ(Vec3(x, y, z), Vec3(-8, 6, 10));
    g.m.getXAxis(x, y, z);
    EXPECT_EQ(Vec3(x, y, z), Vec3(-1, 0, 0));

    float own[16];
    const float ax[3] = {1, 0, 0}, ay[3] = {0, 0, 1}, az[3] = {0, -1, 0}, p[3] = {1, 2, 3};
    g.m.setOrientation(ax, ay, az, p, own);
    EXPECT_EQ(own[4 * 1 + 2], 1.f);
    EXPECT_EQ(own[15], 1.f);
    EXPECT_EQ(own[13], 2.f);
    // Expressed along the axes, without the translation.
    g.m.vertTransform(0, 5, 1, x, y, z, 0, own);
    EXPECT_EQ(Vec3(x, y, z), Vec3(0, 1, -5));
}

TEST(Manipulator, ByName)
{
    Gizmo g;
    EXPECT_EQ(g.m.getIndex("moveZ"), 1);
    EXPECT_EQ(g.m.getIndex("movez"), -1);
    EXPECT_EQ(g.m.widget("nothing"), nullptr);
    EXPECT_EQ(g.m.widget(-1), nullptr);
    EXPECT_EQ(g.m.widget(1)->getName(), QString("moveZ"));
    g.m.show("moveY", 0);
    EXPECT_EQ(g.m.isVisible("moveY"), 0);
    EXPECT_EQ(g.m.isVisible("moveZ"), 1);
    EXPECT_EQ(g.m.isVisible("nothing"), 0);
    g.m.showAll(1);
    EXPECT_EQ(g.m.isVisible("moveY"), 1);
    g.m.select("moveZ");
    EXPECT_EQ(g.m.getSelected(), 1);
    g.m.select("nothing");
    EXPECT_FALSE(g.m.isSelected());
}

// The drag the extrude tool runs: press selects the handle and takes the first point; each move takes the
// next, and the translation between them moves the gizmo along that handle's axis only.
TEST(Manipulator, DragFollowsTheCursorAlongTheSelectedAxis)
{
    Gizmo g;
    g.m.scale = 0.1f;
    g.m.setPos(0, 0, 0);
    g.m.select(0);
    const Vec3 eye(0, 0, 10);
    auto rayTo = [&](const Vec3& target) { g.ray(eye, normalize(target - eye)); };
    rayTo(Vec3(0.f, 0.5f, 0));
    float from[3];
    ASSERT_TRUE(g.m.calcActionPos(from[0], from[1], from[2], Vec3(0.f, 0.5f, 0)));
    for (const Vec3& target : {Vec3(0.f, 1.5f, 0), Vec3(0.f, 2.5f, 0), Vec3(0.4f, 3.f, 0), Vec3(-0.3f, 3.5f, 0)}) {
        rayTo(target);
        float to[3];
        ASSERT_TRUE(g.m.calcActionPos(to[0], to[1], to[2], target));
        float matrix[16];
        g.m.calcTransform(from, to, matrix);
        g.m.applyTransform(matrix);
        std::copy(to, to + 3, from);
        float x, y, z;
        g.m.getPos(x, y, z);
        EXPECT_EQ(x, 0.f);
        EXPECT_EQ(z, 0.f);
        // Beside the axis the nearest axis point lies a little off the cursor's height (perspective).
        EXPECT_NEAR(y, target.y - 0.5f, target.x == 0.f ? 1e-4f : 0.05f);
    }
}
