// The circle tool driven by the mouse over a plane reference: the rings, fills and fans it creates and their
// undo step, the clockwise order from the margin, the wheel's ranges, the inverted drag, the right and middle
// buttons, points off the reference, the mirrored ring, the circle of radius 0 and what drops a circle.
#include "ZpToolFixture.h"

#include "app/ZpInterface.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"
#include "tools/circle/ZpCircle.h"

#include <QSpinBox>
#include <QUndoStack>

#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace {

// The view maps 300 pixels to one scene unit, the origin to the window's centre (200, 150).
constexpr float kPixel = 1.f / 300.f;

// Drives the circle tool with scripted mouse input and checks both the tool's own state and the
// mesh it writes. A drag places a circle, which the tool holds as rings of points projected onto
// the reference; nothing reaches the mesh until Enter, which turns the points that hit into
// vertices, edges and faces and then drops the circle. SetUp leaves each test an empty mesh on a
// plane, with symmetry off and no pending steps or log lines. The step and log checks compare only
// what is new since the last read, so a test discards earlier entries before the action it
// measures.
class CircleTest : public ZpToolTest
{
protected:
    // Symmetry is switched off so that the vertex counts are those of a single circle. The undo
    // stack is cleared after the plane and mesh are added, and the two reads at the end discard
    // what the setup produced, so a later check for exactly one step sees the tool's work alone.
    void SetUp() override
    {
        ZpToolTest::SetUp();
        ASSERT_NE(addPlane(), nullptr);
        addMesh(reference);
        tool = static_cast<ZpCircle*>(selectTool(QStringLiteral("Circle")));
        ASSERT_NE(tool, nullptr);
        scene->symmetry = false;
        undoStack->clear();
        newSteps();
        newLogLines();
    }

    // Sets the options by key, then checks that the tool's fields followed, so a wrong count later
    // cannot come from a setting that was not taken. A failed assertion leaves only this helper,
    // not the test that called it.
    void configure(bool fill, int rings, int divisions)
    {
        ASSERT_TRUE(setToolBool(tool, QStringLiteral("circle_enableGeo"), fill));
        tool->setInt(QStringLiteral("circle_geoSteps"), rings);
        tool->setInt(QStringLiteral("circle_numDivisions"), divisions);
        ASSERT_EQ(tool->enableGeo, fill);
        ASSERT_EQ(tool->geoSteps, rings);
        ASSERT_EQ(tool->numDivisions, divisions);
    }

    // Each comparison adds 1 or 0, so the sum is the number of faces with exactly that many
    // corners.
    int facesWith(int corners) const
    {
        int n = 0;
        for (const ZpMeshFace& f : mesh->faces)
            n += f.nv == corners;
        return n;
    }

    ZpCircle* tool = nullptr;
};

// The tolerance is in scene units: 1e-3 is about a third of a pixel in this view.
bool near(const Vec3& a, const Vec3& b, float tolerance) { return distance(a, b) < tolerance; }

bool logged(const QStringList& lines, const QString& text)
{
    for (const QString& line : lines)
        if (line.contains(text))
            return true;
    return false;
}

} // namespace

TEST_F(CircleTest, CreatedGeometryPerFillAndRings)
{
    // With fill, r rings of d points and the centre give r * d + 1 vertices, r * d ring edges plus
    // r * d spokes, (r - 1) * d quads and d triangles around the centre. For 3 rings of 8 that is
    // 25 vertices, 48 edges, 16 quads and 8 triangles. Without fill there is one ring of d
    // vertices and d edges, and only the ring of four closes into a face.
    const struct
    {
        const char* name;
        bool fill;
        int rings;
        int divisions;
        int vertices;
        int edges;
        int quads;
        int triangles;
    } cases[] = {
        {"ring of eight", false, 3, 8, 8, 8, 0, 0},
        {"ring of four is one quad", false, 1, 4, 4, 4, 1, 0},
        {"rings are ignored without fill", false, 5, 6, 6, 6, 0, 0},
        {"three filled rings", true, 3, 8, 25, 48, 16, 8},
        {"one filled ring is a fan", true, 1, 8, 9, 16, 0, 8},
        {"two filled rings of twelve", true, 2, 12, 25, 48, 12, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        configure(c.fill, c.rings, c.divisions);
        drag(QPoint(200, 150), QPoint(260, 150));
        ASSERT_TRUE(tool->placed);
        tool->onEnterPressed();
        EXPECT_EQ(int(mesh->vertices.size()), c.vertices);
        EXPECT_EQ(int(mesh->edges.size()), c.edges);
        EXPECT_EQ(facesWith(4), c.quads);
        EXPECT_EQ(facesWith(3), c.triangles);
        // Together with the two counts above, this rules out faces with any other number of
        // corners.
        EXPECT_EQ(int(mesh->faces.size()), c.quads + c.triangles);
        EXPECT_EQ(mesh->checkInvariants(false), QString());
        for (const ZpMeshVertex& v : mesh->vertices)
            EXPECT_NEAR(v.position.z, 0.f, 1e-5f);
        // One step, and the tool is ready for the next circle.
        EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Circle Create Geometry")});
        EXPECT_FALSE(tool->placed);
        EXPECT_TRUE(tool->rings.empty());
        // A single undo has to take back the whole circle. The stack is cleared afterwards because
        // the undone step would otherwise still be there for the next case.
        undoStack->undo();
        EXPECT_TRUE(mesh->vertices.empty());
        EXPECT_TRUE(mesh->edges.empty());
        EXPECT_TRUE(mesh->faces.empty());
        undoStack->clear();
        newSteps();
    }
}

TEST_F(CircleTest, RingStartsAtTheMarginAndRunsClockwiseOnScreen)
{
    configure(false, 1, 8);
    drag(QPoint(200, 150), QPoint(260, 150));
    // Drops the lines logged by the drag, so the message found below comes from Enter.
    newLogLines();
    tool->onEnterPressed();
    ASSERT_EQ(mesh->vertices.size(), 8u);
    EXPECT_TRUE(logged(newLogLines(), QStringLiteral("Create circle geaometry...")));
    const float r = 60.f * kPixel;
    // The radius is 60 / 300 = 0.2 units. At i = 2 the angle is 90 degrees and the expected point
    // is (0, -0.2, 0), below the centre on screen.
    for (int i = 0; i < 8; ++i) {
        // Clockwise with y up on screen: from +x towards -y.
        const double a = 2.0 * M_PI * i / 8.0;
        const Vec3 expected(float(r * std::cos(a)), float(-r * std::sin(a)), 0.f);
        EXPECT_TRUE(near(mesh->vertices[size_t(i)].position, expected, 1e-3f)) << i;
        // The modulo also checks the closing edge from vertex 7 back to vertex 0.
        EXPECT_GE(mesh->isEdge(i, (i + 1) % 8), 0) << i;
        EXPECT_EQ(mesh->vertices[size_t(i)].edges.size(), 2u) << i;
    }
}

TEST_F(CircleTest, WheelStepsSettingsWithinTheirRanges)
{
    // Ctrl steps the divisions within 3 to 64 and Shift the rings within 1 to 32. A step past
    // either end leaves the value where it was.
    const struct
    {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        const char* key;
        int start;
        int step;
        int expected;
    } cases[] = {
        {"divisions down at the minimum", Qt::ControlModifier, "circle_numDivisions", 3, -1, 3},
        {"divisions up at the maximum", Qt::ControlModifier, "circle_numDivisions", 64, 1, 64},
        {"divisions up", Qt::ControlModifier, "circle_numDivisions", 12, 1, 13},
        {"divisions down", Qt::ControlModifier, "circle_numDivisions", 12, -1, 11},
        {"rings down at the minimum", Qt::ShiftModifier, "circle_geoSteps", 1, -1, 1},
        {"rings up at the maximum", Qt::ShiftModifier, "circle_geoSteps", 32, 1, 32},
        {"rings up", Qt::ShiftModifier, "circle_geoSteps", 2, 1, 3},
        {"no modifier leaves divisions", Qt::NoModifier, "circle_numDivisions", 12, 1, 12},
        {"Shift leaves divisions", Qt::ShiftModifier, "circle_numDivisions", 12, 1, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = QString::fromLatin1(c.key);
        tool->setInt(key, c.start);
        holdModifiers(c.modifiers);
        move(200, 150);
        wheel(c.step);
        holdModifiers(Qt::NoModifier);
        EXPECT_EQ(tool->getInt(key), c.expected);
        // The stored setting, the spin box and the tool's field must all agree after the wheel, so
        // each is read separately.
        auto* spin = qobject_cast<QSpinBox*>(tool->getControl(key));
        ASSERT_NE(spin, nullptr);
        EXPECT_EQ(spin->value(), c.expected);
        EXPECT_EQ(key == QLatin1String("circle_numDivisions") ? tool->numDivisions : tool->geoSteps, c.expected);
    }
}

TEST_F(CircleTest, WheelRecastsAPlacedCircle)
{
    configure(false, 1, 8);
    drag(QPoint(200, 150), QPoint(260, 150));
    holdModifiers(Qt::ControlModifier);
    wheel(1);
    ASSERT_EQ(tool->rings.size(), 1u);
    // One wheel step takes the divisions from 8 to 9, and the ring follows without a new drag.
    EXPECT_EQ(tool->rings[0].size(), 9u);
    holdModifiers(Qt::NoModifier);
}

TEST_F(CircleTest, InvertedDragGoesFromTheRimToTheCentre)
{
    // Set before the drag, because changing this option drops a placed circle.
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("circle_invert"), true));
    configure(false, 1, 8);
    const QPoint rim(260, 120);
    const QPoint centre(200, 120);
    drag(rim, centre);
    ASSERT_TRUE(tool->placed);
    // Window positions with y up.
    EXPECT_EQ(tool->getCenter(), Vec2(200.f, 180.f));
    // The window is 300 pixels high, so the mouse's y of 120 becomes 180. The press point is the
    // margin here and the release point the centre.
    EXPECT_EQ(tool->getMargin(), Vec2(260.f, 180.f));
    ASSERT_TRUE(tool->centerHit);
    EXPECT_TRUE(near(tool->centerPosition, Vec3(0.f, 30.f * kPixel, 0.f), 1e-4f));
    ASSERT_FALSE(tool->rings.empty());
    EXPECT_TRUE(near(tool->rings[0][0].position, Vec3(60.f * kPixel, 30.f * kPixel, 0.f), 1e-4f));
}

TEST_F(CircleTest, RightButtonSetsTheRadiusAndMiddleButtonTurnsTheStart)
{
    configure(false, 1, 8);
    drag(QPoint(200, 150), QPoint(260, 150));
    ASSERT_FLOAT_EQ(tool->radius, 60.f);
    // Right: 30 pixels from the centre, the margin stays on its direction.
    drag(QPoint(200, 120), QPoint(200, 110), Qt::RightButton);
    // The release point decides: 150 - 110 = 40 pixels from the centre, although the press was 30
    // away.
    EXPECT_FLOAT_EQ(tool->radius, 40.f);
    EXPECT_EQ(tool->getMargin(), Vec2(240.f, 150.f));
    // Middle: the start turns towards the cursor (straight up) at the same radius.
    drag(QPoint(180, 150), QPoint(200, 50), Qt::MiddleButton);
    EXPECT_FLOAT_EQ(tool->radius, 40.f);
    // The cursor is released 100 pixels above the centre, but only its direction counts: the
    // margin lies 40 above, at 150 + 40 = 190.
    EXPECT_EQ(tool->getMargin(), Vec2(200.f, 190.f));
    ASSERT_FALSE(tool->rings.empty());
    EXPECT_EQ(tool->rings[0][0].window, Vec2(200.f, 190.f));
    tool->onEnterPressed();
    ASSERT_EQ(mesh->vertices.size(), 8u);
    EXPECT_TRUE(near(mesh->vertices[0].position, Vec3(0.f, 40.f * kPixel, 0.f), 1e-3f));
}

TEST_F(CircleTest, PointsOffTheReferenceLeaveTheRingOpen)
{
    configure(false, 1, 8);
    // The plane ends at x = 320 pixels: the points at 0 and +-45 degrees fall beyond it.
    drag(QPoint(300, 150), QPoint(360, 150));
    ASSERT_EQ(tool->rings.size(), 1u);
    int missed = 0;
    for (const ZpCirclePoint& p : tool->rings[0])
        missed += !p.hit;
    // The point at 0 degrees lies at x = 360 and those at 45 degrees either way at about 342, all
    // beyond 320. The next ones, at 90 degrees, lie at 300 and hit.
    EXPECT_EQ(missed, 3);
    tool->onEnterPressed();
    EXPECT_EQ(mesh->vertices.size(), 5u);
    // The missed points are neighbours, so the five left form one chain: four edges and two ends
    // with a single edge each.
    EXPECT_EQ(mesh->edges.size(), 4u);
    int ends = 0;
    for (const ZpMeshVertex& v : mesh->vertices)
        ends += v.edges.size() == 1;
    EXPECT_EQ(ends, 2);
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Circle Create Geometry")});
    // The open ring is said, not only seen.
    EXPECT_EQ(interface->lastNotice,
              QStringLiteral("Circle: 3 of 8 points missed the reference; the rings are open there."));
}

TEST_F(CircleTest, SymmetryMakesTheMirroredRing)
{
    scene->resetSymmetryPlanes();
    scene->symmetry = true;
    configure(false, 1, 8);
    // The centre is 0.2 units right of the symmetry plane and the radius is 0.1, so the ring keeps
    // clear of the plane and the two rings share no vertex.
    drag(QPoint(260, 150), QPoint(290, 150));
    tool->onEnterPressed();
    ASSERT_EQ(mesh->vertices.size(), 16u);
    EXPECT_EQ(mesh->edges.size(), 16u);
    // Vertices come in pairs, the original at 2k and its mirror image at 2k + 1. The mirrored ring
    // therefore steps by two, and for k = 7 the modulo joins vertex 15 to vertex 1.
    for (size_t k = 0; k < 8; ++k) {
        const Vec3 p = mesh->vertices[2 * k].position;
        const Vec3 q = mesh->vertices[2 * k + 1].position;
        EXPECT_GT(p.x, 0.05f) << k;
        EXPECT_TRUE(near(q, Vec3(-p.x, p.y, p.z), 1e-4f)) << k;
        EXPECT_GE(mesh->isEdge(int(2 * k + 1), int((2 * k + 3) % 16)), 0) << k;
    }
}

TEST_F(CircleTest, CircleOfRadiusZeroCreatesNothing)
{
    configure(true, 3, 8);
    click(200, 150);
    EXPECT_TRUE(logged(newLogLines(), QStringLiteral("Overlapping points!")));
    // A click still places a circle; it is refused only on Enter, which also discards it.
    EXPECT_TRUE(tool->placed);
    EXPECT_FLOAT_EQ(tool->radius, 0.f);
    tool->onEnterPressed();
    EXPECT_TRUE(mesh->vertices.empty());
    EXPECT_TRUE(newSteps().isEmpty());
    EXPECT_FALSE(tool->placed);
    EXPECT_TRUE(interface->lastNotice.startsWith("Circle: the circle has no size"));
    // With the circle gone, Enter asks for one.
    tool->onEnterPressed();
    EXPECT_EQ(interface->lastNotice, QStringLiteral("Circle: drag a circle on the reference first."));

    // A right drag grows it along the default direction, to the right.
    click(200, 150);
    // Centre and margin coincide after a click, so there is no direction to keep. The drag gives
    // only the length, 30 pixels, and the margin goes to the right although the cursor went up.
    drag(QPoint(200, 150), QPoint(200, 120), Qt::RightButton);
    EXPECT_FLOAT_EQ(tool->radius, 30.f);
    EXPECT_EQ(tool->getMargin(), Vec2(230.f, 150.f));
}

TEST_F(CircleTest, NothingHitCreatesNoStep)
{
    configure(true, 2, 8);
    // Wholly beside the plane.
    drag(QPoint(20, 20), QPoint(40, 20));
    EXPECT_FALSE(tool->centerHit);
    tool->onEnterPressed();
    EXPECT_TRUE(mesh->vertices.empty());
    EXPECT_TRUE(newSteps().isEmpty());
    EXPECT_EQ(interface->lastNotice, QStringLiteral("Circle: no point of the circle lies on the reference."));
}

// Without the fill there is one ring: the ring count is greyed out, and comes back with the fill.
TEST_F(CircleTest, TheRingCountIsOnlyOfferedWithTheFill)
{
    QWidget* rings = tool->getControl(QStringLiteral("circle_geoSteps"));
    ASSERT_NE(rings, nullptr);
    // The check inside configure also shows that the ring count is still stored while its control
    // is disabled.
    configure(false, 2, 8);
    EXPECT_FALSE(rings->isEnabled());
    configure(true, 2, 8);
    EXPECT_TRUE(rings->isEnabled());
}

TEST_F(CircleTest, DiscardingDropsTheCircle)
{
    // The invert case leaves the option flipped, so a case added after it would drag from the rim
    // to the centre.
    const struct
    {
        const char* name;
        std::function<void(ZpCircle*)> discard;
    } cases[] = {
        {"Escape", [](ZpCircle* t) { t->onEscapePressed(); }},
        {"Delete", [](ZpCircle* t) { t->onDeletePressed(); }},
        {"reset button", [](ZpCircle* t) { t->onButton(QStringLiteral("circle_reset")); }},
        {"symmetry preference", [](ZpCircle* t) { t->onPreference(QStringLiteral("symmetry")); }},
        {"invert", [this](ZpCircle* t) { setToolBool(t, QStringLiteral("circle_invert"), !t->invert); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drag(QPoint(200, 150), QPoint(260, 150));
        ASSERT_TRUE(tool->placed);
        c.discard(tool);
        EXPECT_FALSE(tool->placed);
        EXPECT_TRUE(tool->rings.empty());
        // Enter must find nothing left to create. The step check below covers the discarding as
        // well, which may not store a step of its own.
        tool->onEnterPressed();
        EXPECT_TRUE(mesh->vertices.empty());
        EXPECT_TRUE(newSteps().isEmpty());
    }
}
