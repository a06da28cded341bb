// The brush tool driven by the mouse over a quad grid on the plane: settings and modes, the exact amounts of move,
// pinch, relax and standard per move step, symmetry, the stroke's undo step and its name, strokes that change
// nothing, a stroke begun off the reference, select, pen pressure and the right and middle drags.
#include "ZpToolFixture.h"

#include "app/ZpInterface.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpExtensionManager.h"
#include "scene/ZpScene.h"
#include "sketch/ZpBrush.h"
#include "tools/brushedit/ZpBrushEdit.h"

#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

class BrushEditTest : public ZpToolTest
{
protected:
    void SetUp() override
    {
        ZpToolTest::SetUp();
        ASSERT_NE(addPlane(), nullptr);
        addMesh(reference);
        addQuadGrid();
        mesh->buildNormals();
        mesh->generateRenderData();
        ASSERT_EQ(mesh->faces.size(), 16u);
        tool = static_cast<ZpBrushEdit*>(selectTool(QStringLiteral("BrushEdit")));
        ASSERT_NE(tool, nullptr);
        scene->symmetry = false;
        tool->setInt("brushEdit_brushStrength", 100);
        tool->setInt("brushEdit_brushFalloff", 0);
        tool->setInt("brushEdit_brushSize", 40);
        ASSERT_TRUE(setToolBool(tool, "brushEdit_keepBorder", false));
        undoStack->clear();
        newSteps();
    }

    Vec3 at(int v) const { return mesh->vertices[size_t(v)].position; }
    std::vector<Vec3> positions() const
    {
        std::vector<Vec3> list;
        for (const ZpMeshVertex& v : mesh->vertices)
            list.push_back(v.position);
        return list;
    }
    void setMode(const char* key) { tool->onBool(QString::fromLatin1(key), true); }
    // Hover at p, press, one move step of `dx` pixels to the right, release.
    void stepAt(const QPoint& p, int dx)
    {
        move(p.x(), p.y());
        press(p.x(), p.y());
        move(p.x() + dx, p.y(), Qt::LeftButton);
        release(p.x() + dx, p.y());
    }

    ZpBrushEdit* tool = nullptr;
};

TEST_F(BrushEditTest, SettingsReachTheToolAndModeKeysSelectWhateverTheirValue)
{
    tool->setInt("brushEdit_brushStrength", 35);
    tool->setInt("brushEdit_tabletSize", 40);
    tool->setInt("brushEdit_tabletStrength", 70);
    tool->setInt("brushEdit_brushSize", 55);
    tool->setInt("brushEdit_brushFalloff", 12);
    EXPECT_FLOAT_EQ(tool->strength, 0.35f);
    EXPECT_EQ(tool->strengthValue, 35);
    EXPECT_FLOAT_EQ(tool->tabletSize, 0.4f);
    EXPECT_FLOAT_EQ(tool->tabletStrength, 0.7f);
    EXPECT_EQ(tool->brush->screenRadius, 55);
    EXPECT_EQ(tool->brush->screenFalloff, 12);
    ASSERT_TRUE(setToolBool(tool, "brushEdit_useSelection", true));
    EXPECT_TRUE(tool->useSelection);

    struct Case
    {
        const char* key;
        bool value;
        int mode;
    };
    const Case cases[] = {{"brushEdit_pinch", true, ZpBrushEdit::Pinch},
                          {"brushEdit_inflate", false, ZpBrushEdit::Inflate},
                          {"brushEdit_standard", true, ZpBrushEdit::Standard},
                          {"brushEdit_select", true, ZpBrushEdit::Select},
                          {"brushEdit_relax", false, ZpBrushEdit::Relax},
                          {"brushEdit_screenProject", true, ZpBrushEdit::ScreenProject},
                          {"brushEdit_conform", true, ZpBrushEdit::Conform},
                          {"brushEdit_move", false, ZpBrushEdit::Move}};
    newLogLines();
    for (const Case& c : cases) {
        tool->onBool(QString::fromLatin1(c.key), c.value);
        EXPECT_EQ(tool->mode, c.mode) << c.key;
        EXPECT_TRUE(newLogLines().join('\n').contains(QStringLiteral("Brush mode set to ") + c.key)) << c.key;
    }
    // The form's buttons are one exclusive group: checking one reports it last.
    ASSERT_TRUE(setToolBool(tool, "brushEdit_relax", true));
    EXPECT_EQ(tool->mode, ZpBrushEdit::Relax);
}

TEST_F(BrushEditTest, MoveCarriesTheVertexUnderTheBrushExactly)
{
    const QPoint from = screenOf(gridPoint(2, 2));
    const QPoint to = screenOf(gridPoint(3, 2));
    drag(from, to, Qt::LeftButton, 6);
    EXPECT_NEAR(at(12).x, gridPoint(3, 2).x, 1e-5);
    EXPECT_NEAR(at(12).y, gridPoint(3, 2).y, 1e-5);
    EXPECT_EQ(newSteps(), QStringList({"Brush (Move)"}));
}

TEST_F(BrushEditTest, OneStepMovesByTheOperationsFactor)
{
    // With weight 1 and strength 1: pinch 1 % of the way to the brush centre, relax 10 % of the way to the
    // neighbours' mean (the origin for the centre vertex, moved off it first).
    struct Case
    {
        const char* key;
        int vertex;
        Vec3 start;
        double factor;
        bool toCentre;
    };
    const Case cases[] = {{"brushEdit_pinch", 13, Vec3(0.1f, 0.f, 0.f), 0.01, true},
                          {"brushEdit_relax", 12, Vec3(0.03f, 0.02f, 0.f), 0.1, false}};
    tool->setInt("brushEdit_brushSize", 100);
    for (const Case& c : cases) {
        mesh->vertices[size_t(c.vertex)].position = c.start;
        setMode(c.key);
        const QPoint p = screenOf(Vec3(0.f, 0.f, 0.f));
        move(p.x(), p.y());
        press(p.x(), p.y());
        const Vec3 before = at(c.vertex);
        move(p.x() + 1, p.y(), Qt::LeftButton);
        const Vec3 goal = c.toCentre ? tool->centre : Vec3(0.f, 0.f, 0.f);
        EXPECT_NEAR(at(c.vertex).x, before.x + c.factor * (goal.x - before.x), 1e-6) << c.key;
        EXPECT_NEAR(at(c.vertex).y, before.y + c.factor * (goal.y - before.y), 1e-6) << c.key;
        release(p.x() + 1, p.y());
        undoStack->undo();
        EXPECT_NEAR(at(c.vertex).x, c.start.x, 1e-7) << c.key;
    }
}

TEST_F(BrushEditTest, AVertexInBothListsMovesTwice)
{
    setMode("brushEdit_standard");
    scene->resetSymmetryPlanes();
    const float step = scene->toWorld(1.f, true) * tool->multiplier;
    for (bool symmetric : {false, true}) {
        scene->symmetry = symmetric;
        const Vec3 start = at(12);
        // The brush centre stays on the plane x = 0, where it and its mirror gather the same vertices.
        const QPoint p = screenOf(Vec3(0.f, 0.f, 0.f));
        move(p.x(), p.y());
        press(p.x(), p.y());
        move(p.x(), p.y() + 1, Qt::LeftButton);
        release(p.x(), p.y() + 1);
        // Towards the viewer (+z for the front view), once per list.
        EXPECT_NEAR(at(12).z - start.z, (symmetric ? 2.f : 1.f) * step, 1e-6) << symmetric;
    }
}

TEST_F(BrushEditTest, ShiftRelaxesAndNamesTheStepAfterTheLastOperation)
{
    mesh->vertices[12].position = Vec3(0.03f, 0.02f, 0.f);
    const std::vector<Vec3> before = positions();
    holdModifiers(Qt::ShiftModifier);
    drag(screenOf(gridPoint(2, 2)), screenOf(gridPoint(2.2f, 2)), Qt::LeftButton, 3);
    holdModifiers(Qt::NoModifier);
    EXPECT_EQ(newSteps(), QStringList({"Brush (Relax)"}));
    EXPECT_LT(std::abs(at(12).x), 0.03f);
    undoStack->undo();
    EXPECT_EQ(positions(), before);
}

TEST_F(BrushEditTest, StrokesThatChangeNothingStoreNothing)
{
    const std::vector<Vec3> before = positions();
    const QPoint empty = screenOf(Vec3(0.35f, 0.35f, 0.f));
    const QPoint grid = screenOf(gridPoint(2, 2));
    // Over the plane beyond the mesh; on the mesh without moving.
    drag(empty, QPoint(empty.x() + 6, empty.y()));
    stepAt(grid, 0);
    // With symmetry on, hovering over the mesh gathers a mirrored list; once symmetry is off that list must not
    // make a stroke over nothing count as a change.
    scene->resetSymmetryPlanes();
    scene->symmetry = true;
    move(grid.x() + 2, grid.y());
    ASSERT_FALSE(tool->symVertices.empty());
    scene->symmetry = false;
    drag(empty, QPoint(empty.x() + 6, empty.y()));
    EXPECT_TRUE(newSteps().isEmpty());
    EXPECT_EQ(positions(), before);
}

TEST_F(BrushEditTest, AStrokeBegunOffTheReferenceUndoesToTheMeshBeforeIt)
{
    const std::vector<Vec3> before = positions();
    // Left of the plane: the press misses the reference.
    const QPoint off(20, screenOf(gridPoint(2, 2)).y());
    drag(off, screenOf(gridPoint(2, 2)), Qt::LeftButton, 12);
    ASSERT_EQ(newSteps(), QStringList({"Brush (Move)"}));
    ASSERT_NE(positions(), before);
    undoStack->undo();
    EXPECT_EQ(positions(), before);
}

TEST_F(BrushEditTest, ComingBackOntoTheReferenceElsewhereDragsNothingAcrossTheGap)
{
    const std::vector<Vec3> before = positions();
    // Pressed at the grid's corner (0.2, 0.2), off the plane above it, back on at the opposite corner.
    const QPoint corner = screenOf(gridPoint(4, 4));
    const QPoint opposite = screenOf(gridPoint(0, 0));
    move(corner.x(), corner.y());
    press(corner.x(), corner.y());
    move(corner.x(), 5, Qt::LeftButton);
    move(opposite.x(), 5, Qt::LeftButton);
    move(opposite.x(), opposite.y(), Qt::LeftButton);
    release(opposite.x(), opposite.y());
    EXPECT_EQ(positions(), before);
}

TEST_F(BrushEditTest, SelectTakesEveryGatheredVertexWhateverItsWeight)
{
    setMode("brushEdit_select");
    // Radius 10 pixels, falloff out to 40: the centre vertex weighs 1, its four neighbours (30 pixels) less.
    tool->setInt("brushEdit_brushSize", 10);
    tool->setInt("brushEdit_brushFalloff", 30);
    stepAt(screenOf(gridPoint(2, 2)), 1);
    std::vector<int> selected;
    for (size_t i = 0; i < mesh->vertices.size(); ++i)
        if (mesh->vertices[i].selected)
            selected.push_back(int(i));
    EXPECT_EQ(selected, std::vector<int>({7, 11, 12, 13, 17}));
    EXPECT_EQ(newSteps(), QStringList({"Brush (Select)"}));
    holdModifiers(Qt::ControlModifier);
    stepAt(screenOf(gridPoint(2, 2)), 1);
    for (const ZpMeshVertex& v : mesh->vertices)
        EXPECT_EQ(v.selected, 0);
}

TEST_F(BrushEditTest, GatheringHonoursBorderAndSelection)
{
    tool->setInt("brushEdit_brushSize", 200);
    mesh->vertices[0].selected = 1;
    mesh->vertices[6].selected = 1;
    mesh->vertices[12].selected = 1;
    struct Case
    {
        bool keepBorder;
        bool useSelection;
        std::vector<unsigned> expected;
    };
    const Case cases[] = {{false, true, {0, 6, 12}}, {true, true, {6, 12}}};
    for (const Case& c : cases) {
        tool->keepBorder = c.keepBorder;
        tool->useSelection = c.useSelection;
        std::vector<unsigned> list;
        tool->findVertices(Vec3(0.f, 0.f, 0.f), 1.f, list);
        EXPECT_EQ(list, c.expected);
    }
    tool->keepBorder = true;
    tool->useSelection = false;
    std::vector<unsigned> inner;
    tool->findVertices(Vec3(0.f, 0.f, 0.f), 1.f, inner);
    EXPECT_EQ(inner, std::vector<unsigned>({6, 7, 8, 11, 12, 13, 16, 17, 18}));
}

TEST_F(BrushEditTest, PressureZeroScalesByOneMinusTheFactor)
{
    ASSERT_TRUE(setToolBool(tool, "brushEdit_useTablet", true));
    tool->setInt("brushEdit_tabletSize", 40);
    tool->setInt("brushEdit_tabletStrength", 25);
    interface->penPressure = 0.f;
    const QPoint p = screenOf(gridPoint(2, 2));
    move(p.x(), p.y());
    press(p.x(), p.y());
    move(p.x() + 1, p.y(), Qt::LeftButton);
    EXPECT_EQ(tool->brush->screenRadius, int(40 * 0.6f));
    EXPECT_FLOAT_EQ(tool->strengthFactor, 0.75f);
    release(p.x() + 1, p.y());
    EXPECT_EQ(tool->brush->screenRadius, 40);
}

TEST_F(BrushEditTest, RightAndMiddleDragsSetTheBrushThroughItsControls)
{
    struct Case
    {
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        int dx;
        const char* key;
        int expected;
    };
    // Start values: size 40, falloff 0, strength 100 (which its control caps), so the strength drag goes left.
    const Case cases[] = {{Qt::RightButton, Qt::NoModifier, 30, "brushEdit_brushSize", 50},
                          {Qt::RightButton, Qt::ShiftModifier, 32, "brushEdit_brushFalloff", 10},
                          {Qt::MiddleButton, Qt::NoModifier, -60, "brushEdit_brushStrength", 90}};
    for (const Case& c : cases) {
        holdModifiers(c.modifiers);
        const QPoint p = screenOf(gridPoint(2, 2));
        drag(p, QPoint(p.x() + c.dx, p.y()), c.button, 3);
        holdModifiers(Qt::NoModifier);
        EXPECT_EQ(tool->getInt(QString::fromLatin1(c.key)), c.expected) << c.key;
        ASSERT_NE(manager->activeTool, nullptr);
        EXPECT_EQ(manager->activeTool->name, QStringLiteral("BrushEdit"));
    }
    EXPECT_FLOAT_EQ(tool->strength, 0.9f);
    EXPECT_TRUE(newSteps().isEmpty());
}

} // namespace
