// The patch tool on a 4 x 4 quad grid over the plane: point spacing, the weld keys, undo steps of the sketch
// (and their restore after the mesh is gone), geometry lines along the grid's border, straight lines that
// continue a line, projection onto the reference and the stepping of division counts.
#include "ZpToolFixture.h"

#include "app/ZpInterface.h"
#include "objects/mesh/ZpMesh.h"
#include "scene/ZpScene.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"
#include "support/ZpScriptedDialogs.h"
#include "tools/patch/ZpPatch.h"

#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

class PatchTest : public ZpToolTest
{
protected:
    void SetUp() override
    {
        ZpToolTest::SetUp();
        ASSERT_NE(addPlane(), nullptr);
        addMesh(reference);
        // Vertex (i, j) at j * 5 + i, 0.1 apart over [-0.2, 0.2]^2; its 16 outer edges are the border.
        for (int j = 0; j <= 4; ++j)
            for (int i = 0; i <= 4; ++i)
                mesh->addVertex(gridPoint(i, j), Vec3(0, 0, 1), false);
        for (int j = 0; j <= 4; ++j)
            for (int i = 0; i <= 4; ++i) {
                const int v = j * 5 + i;
                if (i < 4)
                    mesh->addEdge(v, v + 1, true, false);
                if (j < 4)
                    mesh->addEdge(v, v + 5, true, false);
            }
        mesh->updateFaces(false);
        ASSERT_EQ(mesh->faces.size(), 16u);
        tool = static_cast<ZpPatch*>(selectTool(QStringLiteral("Patch")));
        ASSERT_NE(tool, nullptr);
        tool->sketch->clear();
        tool->reset();
        undoStack->clear();
        newSteps();
        newLogLines();
    }

    static Vec3 gridPoint(float i, float j) { return Vec3(-0.2f + 0.1f * i, -0.2f + 0.1f * j, 0.f); }

    // An open, hand-drawn line through the points, selected, with the given divisions.
    ZpSketchLine* addLine(const std::vector<Vec3>& points, int divisions = 4)
    {
        ZpSketchLine* line = tool->sketch->addLine(false, true, 0);
        for (const Vec3& p : points)
            line->addPoint(p, Vec3(0, 0, 1), true);
        line->setNumDivisions(divisions);
        tool->sketch->updateGeometry(line);
        tool->reset();
        return line;
    }

    void selectVertices(std::initializer_list<int> list)
    {
        for (auto& v : mesh->vertices)
            v.selected = 0;
        for (auto& e : mesh->edges)
            e.selected = 0;
        for (int v : list)
            mesh->vertices[size_t(v)].selected = 1;
    }

    std::vector<Vec3> positions(const ZpSketchLine* line) const
    {
        std::vector<Vec3> list;
        for (const auto& p : line->points)
            list.push_back(p.position);
        return list;
    }

    bool logged(const QStringList& lines, const QString& text) const
    {
        for (const QString& line : lines)
            if (line.contains(text))
                return true;
        return false;
    }

    ZpPatch* tool = nullptr;
};

TEST_F(PatchTest, PointSpacingRunsFromTenToOneThousandthOverTheDensityRange)
{
    const struct
    {
        int density;
        float thousandths;
    } cases[] = {{0, 10.f}, {50, 5.5f}, {100, 1.f}};
    for (const auto& c : cases) {
        tool->setInt(QStringLiteral("patch_density"), c.density);
        tool->reset();
        EXPECT_FLOAT_EQ(tool->pointSpacing, tool->toWorld(c.thousandths, true)) << c.density;
    }
    tool->setInt(QStringLiteral("patch_density"), 0);
    tool->onProperty(QStringLiteral("patch_density"));
    EXPECT_TRUE(logged(newLogLines(), QStringLiteral("Point spacing:")));
}

TEST_F(PatchTest, ControlUpClearsOnlyTheWeldToggleWhileEscapeClearsBoth)
{
    addLine({gridPoint(0.5f, 0.5f), gridPoint(1.5f, 0.5f)});
    tool->onControlDown();
    EXPECT_EQ(tool->editMode, 1);
    EXPECT_TRUE(tool->weldMode);
    tool->onControlUp();
    EXPECT_EQ(tool->editMode, 0);
    EXPECT_FALSE(tool->weldMode);

    // Switching intersect on runs its handler; Escape switches both toggles off through theirs.
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("patch_intersect"), true));
    EXPECT_EQ(tool->editMode, 2);
    EXPECT_TRUE(tool->intersectMode);
    tool->onEscapePressed();
    EXPECT_EQ(tool->editMode, 0);
    EXPECT_FALSE(tool->weldMode);
    EXPECT_FALSE(tool->intersectMode);
    EXPECT_FALSE(tool->getBool(QStringLiteral("patch_weld")));
    EXPECT_FALSE(tool->getBool(QStringLiteral("patch_intersect")));
}

TEST_F(PatchTest, ControlDownOnAGeometryLineKeepsDrawing)
{
    selectVertices({2, 15});
    ASSERT_TRUE(tool->addGeometryLine(nullptr));
    tool->onControlDown();
    EXPECT_EQ(tool->editMode, 0);
    EXPECT_FALSE(tool->weldMode);
}

TEST_F(PatchTest, DeleteUndoAndRedoRestoreTheSketchAndResetTheTool)
{
    tool->onDeletePressed();
    EXPECT_TRUE(newSteps().isEmpty());

    addLine({gridPoint(0.5f, 0.5f), gridPoint(1.5f, 0.5f)});
    ZpSketchLine* second = addLine({gridPoint(0.5f, 2.5f), gridPoint(1.5f, 2.5f)});
    const uint64_t secondId = second->id;
    tool->loftLineId = 7;
    tool->onDeletePressed();
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Delete Patch Line")});
    ASSERT_EQ(tool->sketch->lines.size(), 1);

    tool->loftLineId = 9;
    tool->drawing = true;
    undoStack->undo();
    ASSERT_EQ(tool->sketch->lines.size(), 2);
    EXPECT_EQ(tool->sketch->lines[1]->id, secondId);
    EXPECT_EQ(tool->loftLineId, 7u);
    EXPECT_FALSE(tool->drawing);

    undoStack->redo();
    ASSERT_EQ(tool->sketch->lines.size(), 1);
    EXPECT_NE(tool->sketch->lines[0]->id, secondId);
}

TEST_F(PatchTest, UndoAfterTheMeshIsDeletedLeavesTheSketchAlone)
{
    addLine({gridPoint(0.5f, 0.5f), gridPoint(1.5f, 0.5f)});
    tool->onDeletePressed();
    ASSERT_EQ(tool->sketch->lines.size(), 0);
    newLogLines();
    scene->deleteObject(mesh->id);
    mesh = nullptr;
    undoStack->undo();
    EXPECT_EQ(tool->sketch->lines.size(), 0);
    EXPECT_TRUE(logged(newLogLines(), QStringLiteral("Failed update object pointer!")));
}

TEST_F(PatchTest, EnablingAnEnabledPolygonStoresNothing)
{
    tool->onBool(QStringLiteral("patch_enablePolygon"), true);
    EXPECT_TRUE(logged(newLogLines(), QStringLiteral("No polygon to enable!")));
    EXPECT_TRUE(newSteps().isEmpty());
}

TEST_F(PatchTest, GeometryLineFollowsTheShorterBorderChainFromTheLowerIndex)
{
    selectVertices({15, 2});
    ASSERT_TRUE(tool->addGeometryLine(nullptr));
    ASSERT_EQ(tool->sketch->lines.size(), 1);
    const ZpSketchLine* line = tool->sketch->lines[0];
    EXPECT_TRUE(line->patcherData.geometryLine);
    EXPECT_EQ(line->getNumDivisions(), 5);
    const std::vector<Vec3> expected = {gridPoint(2, 0), gridPoint(1, 0), gridPoint(0, 0),
                                        gridPoint(0, 1), gridPoint(0, 2), gridPoint(0, 3)};
    EXPECT_EQ(positions(line), expected);
}

TEST_F(PatchTest, EqualBorderChainsStepToTheLowestIndexNeighbour)
{
    // Corners 0 and 24 lie eight border edges apart both ways round.
    ASSERT_TRUE(tool->addGeometryLine(nullptr, 0, 24));
    const std::vector<Vec3> expected = {gridPoint(0, 0), gridPoint(1, 0), gridPoint(2, 0),
                                        gridPoint(3, 0), gridPoint(4, 0), gridPoint(4, 1),
                                        gridPoint(4, 2), gridPoint(4, 3), gridPoint(4, 4)};
    EXPECT_EQ(positions(tool->sketch->lines[0]), expected);
}

TEST_F(PatchTest, RefusedSelectionsChangeNothing)
{
    const QString twoExtremes = QStringLiteral("You need to have two extrema vertices in order to create an edge path!");
    const struct
    {
        const char* name;
        std::vector<int> vertices;
        bool allBorderEdges;
        QString alert;
        QString log;
    } cases[] = {
        {"one vertex", {3}, false, twoExtremes, QString()},
        {"closed border loop", {}, true, twoExtremes, QString()},
        {"nothing", {}, false, QStringLiteral("Invalid selection, select at least two vertices or one edge!"), QString()},
        {"inner vertex", {0, 12}, false, QString(), QStringLiteral("No vertex path found!")},
    };
    for (const auto& c : cases) {
        ZpScriptedDialogs dialogs;
        selectVertices({});
        for (int v : c.vertices)
            mesh->vertices[size_t(v)].selected = 1;
        if (c.allBorderEdges)
            for (auto& e : mesh->edges)
                e.selected = e.faces.size() < 2;
        newLogLines();
        EXPECT_FALSE(tool->addGeometryLine(nullptr)) << c.name;
        EXPECT_TRUE(tool->sketch->lines.isEmpty()) << c.name;
        const QStringList alerts = dialogs.textsOf(ZpDialogRequest::Kind::Alert);
        if (c.alert.isEmpty())
            EXPECT_TRUE(alerts.isEmpty()) << c.name;
        else
            EXPECT_TRUE(alerts.join(QLatin1Char('\n')).contains(c.alert)) << c.name;
        if (!c.log.isEmpty())
            EXPECT_TRUE(logged(newLogLines(), c.log)) << c.name;
    }
}

TEST_F(PatchTest, StraightLineFromEitherEndContinuesTheSelectedLine)
{
    tool->setBool(QStringLiteral("patch_projectLines"), false);
    for (bool fromLast : {true, false}) {
        tool->sketch->clear();
        ZpSketchLine* line = addLine({gridPoint(0, 1), gridPoint(1, 1), gridPoint(2, 1)});
        tool->straightState = 2;
        tool->straightStartLine = 0;
        tool->straightStartPoint = fromLast ? 2 : 0;
        tool->straightStart = fromLast ? gridPoint(2, 1) : gridPoint(0, 1);
        tool->straightEnd = gridPoint(1, 3);
        ASSERT_TRUE(tool->addStraightLine(false));
        ASSERT_EQ(tool->sketch->lines.size(), 1) << fromLast;
        EXPECT_EQ(tool->sketch->lines[0], line);
        EXPECT_EQ(line->points.last().position, gridPoint(1, 3)) << fromLast;
        EXPECT_EQ(line->points.first().position, fromLast ? gridPoint(0, 1) : gridPoint(2, 1));
        for (int i = 1; i < line->points.size(); ++i) {
            const Vec3 d = line->points[i].position - line->points[i - 1].position;
            EXPECT_GT(dot(d, d), 0.f) << "zero-length segment at " << i;
        }
    }
}

TEST_F(PatchTest, StraightLineFromAGeometryLineStartsANewLine)
{
    tool->setBool(QStringLiteral("patch_projectLines"), false);
    ASSERT_TRUE(tool->addGeometryLine(nullptr, 0, 2));
    const int before = tool->sketch->lines[0]->points.size();
    tool->straightState = 2;
    tool->straightStartLine = 0;
    tool->straightStartPoint = before - 1;
    tool->straightStart = gridPoint(2, 0);
    tool->straightEnd = gridPoint(2, 2);
    ASSERT_TRUE(tool->addStraightLine(false));
    EXPECT_EQ(tool->sketch->lines.size(), 2);
    EXPECT_EQ(tool->sketch->lines[0]->points.size(), before);
}

TEST_F(PatchTest, ProjectionMovesOnlyInnerPoints)
{
    const Vec3 a(-0.1f, 0.f, 0.05f), b(0.f, 0.f, 0.05f), c(0.1f, 0.f, 0.05f);
    ZpSketchLine* two = addLine({a, c});
    tool->projectLineOnReference(two);
    EXPECT_EQ(positions(two), (std::vector<Vec3>{a, c}));
    ZpSketchLine* three = addLine({a, b, c});
    tool->projectLineOnReference(three);
    const std::vector<Vec3> moved = positions(three);
    EXPECT_EQ(moved[0], a);
    EXPECT_EQ(moved[2], c);
    EXPECT_NEAR(moved[1].z, 0.f, 1e-5f);
    EXPECT_NEAR(moved[1].x, 0.f, 1e-5f);
}

TEST_F(PatchTest, WheelStepsTheSelectedLineWithinOneToThirty)
{
    const struct
    {
        int divisions;
        int delta;
        bool shift;
        int expected;
    } cases[] = {{30, 120, false, 30}, {29, 120, true, 30}, {2, -120, true, 1}, {1, -120, false, 1}, {4, 120, false, 5}};
    for (const auto& c : cases) {
        tool->sketch->clear();
        ZpSketchLine* line = addLine({gridPoint(0.5f, 0.5f), gridPoint(1.5f, 0.5f)}, c.divisions);
        undoStack->clear();
        newSteps();
        holdModifiers(c.shift ? Qt::ShiftModifier : Qt::NoModifier);
        tool->onMouseWheel(c.delta, false, false, false);
        EXPECT_EQ(line->getNumDivisions(), c.expected) << c.divisions;
        const QStringList steps = newSteps();
        if (c.expected == c.divisions)
            EXPECT_TRUE(steps.isEmpty()) << c.divisions;
        else
            EXPECT_EQ(steps, QStringList{c.delta > 0 ? QStringLiteral("Increase Patch Divisions")
                                                     : QStringLiteral("Decrease Patch Divisions")});
    }
    holdModifiers(Qt::NoModifier);
}

TEST_F(PatchTest, WheelOverNothingStepsTheDefaultDivisions)
{
    const int before = tool->defaultNumDivisions;
    tool->onMouseWheel(120, false, false, false);
    EXPECT_EQ(tool->defaultNumDivisions, before + 1);
    EXPECT_TRUE(newSteps().isEmpty());
}

TEST_F(PatchTest, HoveredLineStepsWhenNothingIsSelected)
{
    ZpSketchLine* line = addLine({gridPoint(0.5f, 0.5f), gridPoint(1.5f, 0.5f)}, 4);
    tool->sketch->selectLine(-1, nullptr);
    tool->hoverKind = 1;
    tool->hoverIndex = 0;
    tool->increaseSelectionNumDivisions(false);
    EXPECT_EQ(line->getNumDivisions(), 5);
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Increase Patch Divisions")});
}

TEST_F(PatchTest, SettingTheSameDivisionsStoresNothing)
{
    ZpSketchLine* line = addLine({gridPoint(0.5f, 0.5f), gridPoint(1.5f, 0.5f)}, 6);
    tool->setSelectionNumDivisions(6, false);
    EXPECT_TRUE(newSteps().isEmpty());
    tool->setSelectionNumDivisions(31, false);
    EXPECT_EQ(line->getNumDivisions(), 6);
    tool->setSelectionNumDivisions(8, false);
    EXPECT_EQ(line->getNumDivisions(), 8);
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Patch Num Divisions")});
}

} // namespace

namespace {

class PatchPolygonTest : public PatchTest
{
protected:
    // A square of four lines (two divisions each) over the grid, which the sketch closes into a polygon.
    void addSquare()
    {
        const Vec3 c[4] = {gridPoint(0, 0), gridPoint(4, 0), gridPoint(4, 4), gridPoint(0, 4)};
        for (int i = 0; i < 4; ++i) {
            ZpSketchLine* line = tool->sketch->addLine(false, false, 0);
            for (int k = 0; k <= 8; ++k)
                line->addPoint(c[i] + (c[(i + 1) % 4] - c[i]) * (float(k) / 8.f), Vec3(0, 0, 1), true);
            line->setNumDivisions(2);
            tool->sketch->updateGeometry(line);
        }
        tool->sketch->selectLine(-1, nullptr);
        tool->reset();
    }
};

TEST_F(PatchPolygonTest, DisablingAPolygonIsOneStepAndRepeatingItNone)
{
    addSquare();
    ASSERT_EQ(tool->sketch->polygons.size(), 1);
    tool->sketch->polygons[0].selected = true;
    tool->onBool(QStringLiteral("patch_enablePolygon"), false);
    EXPECT_FALSE(tool->sketch->polygons[0].enabled);
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Disable Patch Polygon")});
    tool->onBool(QStringLiteral("patch_enablePolygon"), false);
    EXPECT_TRUE(newSteps().isEmpty());
    undoStack->undo();
    ASSERT_EQ(tool->sketch->polygons.size(), 1);
    EXPECT_TRUE(tool->sketch->polygons[0].enabled);
}

TEST_F(PatchPolygonTest, ASelectedPolygonTakesTheWheelFromAHoveredLine)
{
    addSquare();
    ASSERT_EQ(tool->sketch->polygons.size(), 1);
    tool->sketch->polygons[0].selected = true;
    tool->hoverKind = 1;
    tool->hoverIndex = 0;
    tool->onMouseWheel(120, false, false, false);
    EXPECT_EQ(tool->sketch->lines[0]->getNumDivisions(), 2);
    for (const QString& step : newSteps())
        EXPECT_EQ(step, QStringLiteral("Change Patch Pattern"));
}

} // namespace
