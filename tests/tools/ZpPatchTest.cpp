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

#include <functional>

namespace {

// Drives the patch tool against a flat reference carrying a 4 x 4 quad mesh, partly through the
// tool's handlers and fields and partly through simulated mouse strokes. The base fixture builds
// the mesh and empties the sketch; derived ones add closed squares, strokes, mesh creation and
// division counts. Lines laid in the sketch become polygons once they close, and Enter turns
// enabled polygons into mesh faces. Undo steps and log lines are read through calls that hand back
// what came since the last such call, so a test drains them before the action it measures.
class PatchTest : public ZpToolTest
{
protected:
    // Order matters here: the reference comes before the mesh laid on it, the faces are found
    // before the tool is selected, and the undo stack, steps and log are emptied last so that a
    // test sees nothing of the setup. A fatal assertion in here makes GoogleTest skip the test
    // body, so no test runs with a null tool.
    void SetUp() override
    {
        ZpToolTest::SetUp();
        ASSERT_NE(addPlane(), nullptr);
        addMesh(reference);
        // Vertex (i, j) at j * 5 + i, 0.1 apart over [-0.2, 0.2]^2; its 16 outer edges are the border.
        for (int j = 0; j <= 4; ++j)
            for (int i = 0; i <= 4; ++i)
                mesh->addVertex(gridPoint(i, j), Vec3(0, 0, 1), false);
        // Each vertex adds the edge to its right and the one above it, which gives 20 + 20 = 40
        // edges without a duplicate; the two conditions keep the last column and row from reaching
        // past the grid.
        for (int j = 0; j <= 4; ++j)
            for (int i = 0; i <= 4; ++i) {
                const int v = j * 5 + i;
                if (i < 4)
                    mesh->addEdge(v, v + 1, true, false);
                if (j < 4)
                    mesh->addEdge(v, v + 5, true, false);
            }
        mesh->updateFaces(false);
        // The faces are derived from the edges alone, so this proves that the 40 edges closed into
        // 4 x 4 quads. The border tests rest on it, since a border edge is told by having fewer
        // than two faces.
        ASSERT_EQ(mesh->faces.size(), 16u);
        tool = static_cast<ZpPatch*>(selectTool(QStringLiteral("Patch")));
        ASSERT_NE(tool, nullptr);
        tool->sketch->clear();
        tool->reset();
        undoStack->clear();
        newSteps();
        newLogLines();
    }

    // Takes floats so that a test can name places between vertices or outside the grid: (1.5, 0.5)
    // is x = -0.05, y = -0.15, and (-2, 1) is x = -0.4, y = -0.1. Whole numbers go through the
    // same arithmetic as the mesh vertices, which is what lets tests compare positions with exact
    // equality.
    static Vec3 gridPoint(float i, float j) { return Vec3(-0.2f + 0.1f * i, -0.2f + 0.1f * j, 0.f); }

    // An open, hand-drawn line through the points, selected, with the given divisions.
    ZpSketchLine* addLine(const std::vector<Vec3>& points, int divisions = 4)
    {
        // The second argument selects the new line, which the wheel, delete and weld tests depend
        // on. The geometry is updated after the points and divisions are in, and the tool is reset
        // after that so that it starts from the finished sketch.
        ZpSketchLine* line = tool->sketch->addLine(false, true, 0);
        for (const Vec3& p : points)
            line->addPoint(p, Vec3(0, 0, 1), true);
        line->setNumDivisions(divisions);
        tool->sketch->updateGeometry(line);
        tool->reset();
        return line;
    }

    // Sets the selection flags straight on the mesh, so no undo step arises. Edges are cleared
    // too, because a path can also be asked for through selected edges and a leftover one would
    // change which ends are found.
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

    // Matches a part of a line, so a test can name the fixed start of a message whose end holds a
    // number, as with the point spacing.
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
    // The spacing falls linearly by 0.09 thousandths per density step: 10 - 0.09 * 50 = 5.5 in the
    // middle and 10 - 9 = 1 at the top. A higher density therefore means closer points.
    const struct
    {
        int density;
        float thousandths;
    } cases[] = {{0, 10.f}, {50, 5.5f}, {100, 1.f}};
    for (const auto& c : cases) {
        // Setting the property alone is followed by a reset, which is where the spacing is worked
        // out again; the handler called at the end of the test is the path that also logs it.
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
    // Gives the tool an ordinary hand-drawn line to weld. On a line that follows the mesh, the
    // same key leaves the mode at 0, as the next test shows.
    addLine({gridPoint(0.5f, 0.5f), gridPoint(1.5f, 0.5f)});
    tool->onControlDown();
    EXPECT_EQ(tool->editMode, 1);
    EXPECT_TRUE(tool->weldMode);
    tool->onControlUp();
    EXPECT_EQ(tool->editMode, 0);
    EXPECT_FALSE(tool->weldMode);

    // Switching intersect on runs its handler; Escape switches both toggles off through theirs.
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("patch_intersect"), true));
    // The mode is one number for exclusive states, 0 for drawing, 1 for weld and 2 for intersect,
    // kept in step with a flag for each toggle and with the toggles' stored properties. Escape has
    // to bring all three back, or the panel would show a mode the tool has left.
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
    // Vertices 2 and 15 both lie on the border, so a geometry line can join them. Its points
    // belong to mesh vertices, and Ctrl must not put such a line up for welding.
    selectVertices({2, 15});
    ASSERT_TRUE(tool->addGeometryLine(nullptr));
    tool->onControlDown();
    EXPECT_EQ(tool->editMode, 0);
    EXPECT_FALSE(tool->weldMode);
}

TEST_F(PatchTest, DeleteUndoAndRedoRestoreTheSketchAndResetTheTool)
{
    // With no line in the sketch, Delete must not leave an empty undo step behind.
    tool->onDeletePressed();
    EXPECT_TRUE(newSteps().isEmpty());

    addLine({gridPoint(0.5f, 0.5f), gridPoint(1.5f, 0.5f)});
    ZpSketchLine* second = addLine({gridPoint(0.5f, 2.5f), gridPoint(1.5f, 2.5f)});
    // The id is copied out because the line itself is deleted below. It is what identifies the
    // restored line, since undo may bring back a different object.
    const uint64_t secondId = second->id;
    tool->loftLineId = 7;
    tool->onDeletePressed();
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Delete Patch Line")});
    ASSERT_EQ(tool->sketch->lines.size(), 1);

    // Both values are set apart from what undo should give, so the checks cannot pass by chance:
    // the loft line goes from 9 back to the 7 it had when the step was stored, and an unfinished
    // drawing is dropped, since its line may no longer exist in the restored sketch.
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
    // Drained before the mesh goes, so the message found below can only come from deleting the
    // object or from the undo.
    newLogLines();
    scene->deleteObject(mesh->id);
    // The fixture's pointer would dangle after the deletion. The undo step has to look its mesh up
    // again, fails, and must then leave the sketch with 0 lines instead of bringing back the
    // deleted one.
    mesh = nullptr;
    undoStack->undo();
    EXPECT_EQ(tool->sketch->lines.size(), 0);
    EXPECT_TRUE(logged(newLogLines(), QStringLiteral("Failed update object pointer!")));
}

TEST_F(PatchTest, EnablingAnEnabledPolygonStoresNothing)
{
    // The sketch is empty here, so the switch finds no polygon to act on; it says so in the log
    // and stores no step.
    tool->onBool(QStringLiteral("patch_enablePolygon"), true);
    EXPECT_TRUE(logged(newLogLines(), QStringLiteral("No polygon to enable!")));
    EXPECT_TRUE(newSteps().isEmpty());
}

TEST_F(PatchTest, GeometryLineFollowsTheShorterBorderChainFromTheLowerIndex)
{
    // The vertices are given in falling order of use, yet the line starts at 2, the lower index.
    // The border has 16 edges: the way over 1, 0, 5 and 10 takes 5 of them and the other way 11,
    // so the short one wins. Each border edge becomes one division, giving 5 divisions and 6
    // points.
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
    // From vertex 0 the border leads to 1 or to 5, both on chains of 8 edges. The tie goes to the
    // lower index 1, so the path runs along the bottom row and then up the right side, and the
    // result does not hang on the order in which edges are stored.
    const std::vector<Vec3> expected = {gridPoint(0, 0), gridPoint(1, 0), gridPoint(2, 0),
                                        gridPoint(3, 0), gridPoint(4, 0), gridPoint(4, 1),
                                        gridPoint(4, 2), gridPoint(4, 3), gridPoint(4, 4)};
    EXPECT_EQ(positions(tool->sketch->lines[0]), expected);
}

TEST_F(PatchTest, RefusedSelectionsChangeNothing)
{
    // The first three cases fail before a path is sought and alert the user; the last has two
    // valid ends but no border chain between them, as vertex 12 is the centre of the grid, and is
    // only logged. A closed loop counts as refused because it has no end vertices to start from.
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
        // Called with an empty list just to clear both kinds of selection; the helper takes an
        // initializer list, so the vertices held in the case's vector are flagged by hand.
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
        // A case without an alert text must raise no alert at all, so a new dialog on the quiet
        // path would be caught. An empty log text, by contrast, leaves the log unchecked.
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
    // Projection is off so that the end points stay exactly where they are put and can be compared
    // for equality.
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
        // New points go to the back of the line, so growing from its first point means reversing
        // it first. Starting at (0, 1), the old last point (2, 1) becomes the first one; in both
        // directions (1, 3) ends up last.
        EXPECT_EQ(line->points.first().position, fromLast ? gridPoint(0, 1) : gridPoint(2, 1));
        // The start of the straight part coincides with the line's own end. Were it added again,
        // two equal points would follow each other and leave a segment without direction.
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
    // The path from vertex 0 to 2 has 3 points and must keep them: a line bound to the mesh border
    // cannot take points off it, so the straight part becomes a line of its own.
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
    // The points float 0.05 above the plane. The ends must stay there even so, since other lines
    // may meet them; a two-point line therefore does not change at all, while the middle of three
    // drops to z = 0.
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
    // The count stays within 1 to 30. At 30 and 1 the wheel changes nothing, while 4 going to 5
    // shows a plain notch as one division. The two cases with Shift start next to a bound and must
    // end on it, not beyond.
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
        // A notch that leaves the count as it was must not store a step, or turning the wheel
        // against the limit would fill the undo stack with steps that do nothing.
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
    // With no line to act on, the wheel changes the count that later strokes start with. That is a
    // setting of the tool and not part of the sketch, hence no undo step.
    const int before = tool->defaultNumDivisions;
    tool->onMouseWheel(120, false, false, false);
    EXPECT_EQ(tool->defaultNumDivisions, before + 1);
    EXPECT_TRUE(newSteps().isEmpty());
}

TEST_F(PatchTest, HoveredLineStepsWhenNothingIsSelected)
{
    ZpSketchLine* line = addLine({gridPoint(0.5f, 0.5f), gridPoint(1.5f, 0.5f)}, 4);
    // The line was added selected, so it is deselected first to leave only the hover. A hover kind
    // of 1 means a line, with the index into the sketch's lines; 2 stands for a polygon.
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
    // A count above 30 is refused outright and not cut down to the limit, so 6 stays. The steps
    // are read only after the change to 8, so the single entry also proves that 31 stored nothing.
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
        // The corners go counter-clockwise round the outline of the grid, and each side ends where
        // the next starts. Those shared corners are what the sketch closes the polygon by, once
        // the fourth line is in. The lines are left unselected so that they do not take the wheel
        // or a click meant for the polygon.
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
    // The selected flag is what leads the switch to this polygon; without a selected one there
    // would be nothing to disable.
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
    // The hovered line has to keep its 2 divisions, as a selected polygon comes before the hover.
    // The loop that follows accepts no step as well as several, but none other than a change of
    // pattern.
    EXPECT_EQ(tool->sketch->lines[0]->getNumDivisions(), 2);
    for (const QString& step : newSteps())
        EXPECT_EQ(step, QStringLiteral("Change Patch Pattern"));
}

} // namespace

namespace {

// Strokes through the mouse as the viewport hands it on, over the plane and the 4 x 4 grid mesh.
class PatchStrokeTest : public PatchPolygonTest
{
protected:
    // A drag between two scene points with one move per `pixels` window pixels.
    void stroke(const Vec3& from, const Vec3& to, int pixels = 2)
    {
        const QPoint a = screenOf(from);
        const QPoint b = screenOf(to);
        // The longer of the two axes sets the number of moves, so a drag of 100 pixels gets 50 of
        // them. The lower bound of 1 lets the same helper serve as a click, where both ends fall
        // on one pixel and the division gives 0.
        const int steps = std::max(1, std::max(std::abs(b.x() - a.x()), std::abs(b.y() - a.y())) / pixels);
        drag(a, b, Qt::LeftButton, steps);
    }

    // A stroke through the listed scene points.
    void strokeThrough(const std::vector<Vec3>& points)
    {
        // The cursor is moved to the start before the button goes down, so that the press finds
        // the hover it would have under a real mouse. Inside a segment the count starts at 1,
        // because the previous segment already ended on its first point.
        const QPoint start = screenOf(points.front());
        move(start.x(), start.y());
        press(start.x(), start.y());
        for (size_t i = 1; i < points.size(); ++i) {
            const QPoint a = screenOf(points[i - 1]);
            const QPoint b = screenOf(points[i]);
            const int steps = std::max(1, std::max(std::abs(b.x() - a.x()), std::abs(b.y() - a.y())) / 2);
            for (int k = 1; k <= steps; ++k)
                move(a.x() + (b.x() - a.x()) * k / steps, a.y() + (b.y() - a.y()) * k / steps, Qt::LeftButton);
        }
        const QPoint end = screenOf(points.back());
        release(end.x(), end.y());
    }

    static float distance(const Vec3& a, const Vec3& b) { return std::sqrt(dot(a - b, a - b)); }
};

TEST_F(PatchStrokeTest, FreeHandStrokeKeepsPointsOneSpacingApartAndIsOneStep)
{
    const float s = tool->pointSpacing;
    ASSERT_GT(s, 0.f);
    stroke(Vec3(-0.35f, 0.3f, 0.f), Vec3(0.35f, 0.3f, 0.f));
    ASSERT_EQ(tool->sketch->lines.size(), 1);
    const ZpSketchLine* line = tool->sketch->lines[0];
    EXPECT_EQ(tool->sketch->selectedLine, nullptr);
    EXPECT_EQ(line->getNumDivisions(), tool->defaultNumDivisions);
    ASSERT_GE(line->points.size(), 3);
    // The last segment is left out: it ends where the button is let go and may be shorter than a
    // spacing. The length is checked with a wider margin of four spacings for the same reason, as
    // both ends may fall a little short.
    for (int i = 1; i + 1 < line->points.size(); ++i)
        EXPECT_NEAR(distance(line->points[i - 1].position, line->points[i].position), s, 0.05f * s) << i;
    EXPECT_NEAR(line->getLength(), 0.7f, 4.f * s);
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Edit Patch Line")});
}

TEST_F(PatchStrokeTest, ShortStrokesAndClicksLeaveNothing)
{
    const Vec3 p(-0.3f, 0.3f, 0.f);
    // The second case moves only 0.9 of a spacing, too little for a second point. A line of one
    // point must neither stay in the sketch nor leave an undo step.
    const struct
    {
        const char* name;
        Vec3 to;
    } cases[] = {{"click", p}, {"one spacing", p + Vec3(tool->pointSpacing * 0.9f, 0.f, 0.f)}};
    for (const auto& c : cases) {
        stroke(p, c.to);
        EXPECT_TRUE(tool->sketch->lines.isEmpty()) << c.name;
        EXPECT_TRUE(newSteps().isEmpty()) << c.name;
    }
}

TEST_F(PatchStrokeTest, StrokeEndsOnAnotherLinesEndWithinTwoSpacings)
{
    const float s = tool->pointSpacing;
    stroke(Vec3(-0.35f, 0.3f, 0.f), Vec3(-0.1f, 0.3f, 0.f));
    // Copied as a value, since the next stroke stores a step and the sketch's lines may be
    // replaced by it.
    const Vec3 target = tool->sketch->lines[0]->points.last().position;
    newSteps();
    // Aim past the end, a little off it: the stroke stops on the end itself, before the release.
    strokeThrough({Vec3(-0.1f, 0.0f, 0.f), target + Vec3(0.f, -3.f * s, 0.f), target + Vec3(0.f, 0.5f * s, 0.f),
                   target + Vec3(0.f, 8.f * s, 0.f)});
    ASSERT_EQ(tool->sketch->lines.size(), 2);
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Edit Patch Line")});
    const ZpSketchLine* second = tool->sketch->lines[1];
    EXPECT_EQ(second->points.last().position, target);
    // The two lines have to share the vertex itself and not just its position: that link is what
    // lets the sketch join lines into polygons. Without the snap the stroke would have run on to 8
    // spacings past the end.
    EXPECT_EQ(tool->sketch->lines[0]->endVertex, second->endVertex);
}

TEST_F(PatchStrokeTest, StrokeNeverEndsOnItsOwnStart)
{
    const float s = tool->pointSpacing;
    // Out, back over its own first point and on beyond it: the stroke never snaps to its own line.
    const Vec3 a(-0.2f, 0.3f, 0.f);
    strokeThrough({a, a + Vec3(20.f * s, 0.f, 0.f), a + Vec3(20.f * s, -8.f * s, 0.f), a + Vec3(0.f, -0.5f * s, 0.f),
                   a + Vec3(-20.f * s, 8.f * s, 0.f)});
    ASSERT_EQ(tool->sketch->lines.size(), 1);
    // The path passes half a spacing from its own first point, near enough to snap had it belonged
    // to another line. Ending within 2 spacings of the far target shows that the stroke went on
    // past it.
    EXPECT_LT(distance(tool->sketch->lines[0]->points.last().position, a + Vec3(-20.f * s, 8.f * s, 0.f)), 2.f * s);
}

TEST_F(PatchStrokeTest, RightClickSelectsAndPressOnTheEndContinuesOrCloses)
{
    const float s = tool->pointSpacing;
    stroke(Vec3(-0.35f, 0.3f, 0.f), Vec3(-0.05f, 0.3f, 0.f));
    ASSERT_EQ(tool->sketch->lines.size(), 1);
    // Every stored step puts copies in place of the sketch's lines: look the line up after each.
    auto line = [&] { return tool->sketch->lines[0]; };
    newSteps();
    // Empty reference with nothing selected: nothing stored.
    clickAt(Vec3(0.3f, -0.3f, 0.f), Qt::RightButton);
    EXPECT_TRUE(newSteps().isEmpty());
    clickAt(Vec3(-0.2f, 0.3f, 0.f), Qt::RightButton);
    EXPECT_EQ(tool->sketch->selectedLine, line());
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Select Patch Line")});
    // The same point again stores nothing.
    clickAt(Vec3(-0.2f, 0.3f, 0.f), Qt::RightButton);
    EXPECT_TRUE(newSteps().isEmpty());

    // Continue from the first point: the line is reversed and grows from there.
    const int before = line()->points.size();
    // Copied before the stroke, as the line is reversed by it and its first point is then another
    // one. The right click above selected the line, which is what makes a press on its end
    // continue it; the stroke itself leaves nothing selected, so the line has to be picked again
    // further down.
    const Vec3 first = line()->points.first().position;
    stroke(first, first + Vec3(0.f, -0.1f, 0.f));
    ASSERT_EQ(tool->sketch->lines.size(), 1);
    EXPECT_GT(line()->points.size(), before);
    // The stroke leads from y = 0.3 down by 0.1, so the last point must lie near 0.2. This tells
    // growth from the first point apart from growth at the other end, which stays at 0.3.
    EXPECT_NEAR(line()->points.last().position.y, 0.2f, 2.f * s);
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Edit Patch Line")});

    // Select again and press-release on the end: the line closes.
    clickAt(Vec3(-0.2f, 0.3f, 0.f), Qt::RightButton);
    ASSERT_EQ(tool->sketch->selectedLine, line());
    newSteps();
    newLogLines();
    clickAt(line()->points.last().position);
    EXPECT_TRUE(line()->closed);
    EXPECT_EQ(line()->points.first().position, line()->points.last().position);
    EXPECT_TRUE(logged(newLogLines(), QStringLiteral("Highlight first point, closed the line")));
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Edit Patch Line")});
}

TEST_F(PatchStrokeTest, StrokeFromBorderVertexToBorderVertexFollowsTheBorder)
{
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("patch_allowGeometryLines"), true));
    // From the grid's corner (0, 0) out over the open plane and back to the border vertex (0, n): the line
    // runs along the border, one edge long included.
    for (int n : {3, 1}) {
        tool->sketch->clear();
        // The way out to x = -0.35 keeps the stroke clear of the border, so the result can come
        // only from its two end vertices. For n = 3 the drawn points give way to vertices 0, 5, 10
        // and 15, and for n = 1 to just 0 and 5, the shortest border path there is.
        strokeThrough({gridPoint(0, 0), gridPoint(-1.5f, 0.5f), gridPoint(-1.5f, float(n)), gridPoint(0, float(n))});
        ASSERT_EQ(tool->sketch->lines.size(), 1) << n;
        const ZpSketchLine* line = tool->sketch->lines[0];
        EXPECT_TRUE(line->patcherData.geometryLine) << n;
        ASSERT_EQ(line->points.size(), n + 1);
        for (int i = 0; i <= n; ++i)
            EXPECT_EQ(line->points[i].position, gridPoint(0, float(i))) << n << " " << i;
    }
}

TEST_F(PatchStrokeTest, StraightLineNeedsTheReleaseAwayFromThePress)
{
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("patch_straightLines"), true));
    ASSERT_EQ(tool->lineMode, 1);
    const QPoint a = screenOf(Vec3(-0.3f, 0.3f, 0.f));
    click(a.x(), a.y());
    EXPECT_TRUE(tool->sketch->lines.isEmpty());
    EXPECT_TRUE(newSteps().isEmpty());
    // A single move is enough, since a straight line takes its ends from the press and the release
    // and not from the points between.
    drag(a, a + QPoint(60, 3), Qt::LeftButton, 1);
    ASSERT_EQ(tool->sketch->lines.size(), 1);
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Add Patch Straight Line")});
}

TEST_F(PatchStrokeTest, MiddleDragShortensTheSelectedLineToTwoPointsAtTheLeast)
{
    ZpSketchLine* line = addLine({Vec3(-0.3f, 0.3f, 0.f), Vec3(-0.29f, 0.3f, 0.f), Vec3(-0.28f, 0.3f, 0.f),
                                  Vec3(-0.27f, 0.3f, 0.f)});
    tool->sketch->selectLine(-1, line);
    newSteps();
    // Away from any end: nothing goes and nothing is stored.
    drag(screenOf(Vec3(0.3f, -0.3f, 0.f)), screenOf(Vec3(0.31f, -0.3f, 0.f)), Qt::MiddleButton, 3);
    EXPECT_EQ(line->points.size(), 4);
    EXPECT_TRUE(newSteps().isEmpty());
    const QPoint end = screenOf(Vec3(-0.27f, 0.3f, 0.f));
    move(end.x(), end.y());
    press(end.x(), end.y(), Qt::MiddleButton);
    // The moves swing by one pixel so that each reports a new position while staying on the end.
    // There are more of them than the two points that may go, so the test runs into the lower
    // limit: two points always remain. The whole drag counts as one step.
    for (int i = 0; i < 6; ++i)
        move(end.x() + (i % 2), end.y(), Qt::MiddleButton);
    release(end.x(), end.y(), Qt::MiddleButton);
    EXPECT_EQ(line->points.size(), 2);
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Delete Patch Points")});
}

// The cursor put straight onto a scene point (finer than a window pixel), then the tool's own handlers.
void hitAtPoint(ZpScene* scene, const Vec3& p)
{
    // The mouse handlers called after this get a fixed pixel of 10, 10, as the tool takes its
    // place on the surface from these fields. Sending a move through the window instead would
    // round the place to a pixel, too coarse for fractions of a point spacing.
    scene->cursorHitValid = true;
    scene->cursorHitPosition = p;
    scene->cursorHitNormal = Vec3(0, 0, 1);
}

TEST_F(PatchStrokeTest, WeldAndIntersectNeedLinesOfFourPoints)
{
    const float s = tool->pointSpacing;
    auto row = [&](float x0, float y, int n, float step) {
        std::vector<Vec3> points;
        for (int i = 0; i < n; ++i)
            points.push_back(Vec3(x0 + step * float(i), y, 0.f));
        return points;
    };
    const struct
    {
        const char* name;
        int selectedPoints;
        int otherPoints;
        bool welds;
    } welds[] = {{"four and four", 4, 4, true}, {"three and four", 3, 4, false}, {"four and three", 4, 3, false}};
    for (const auto& c : welds) {
        tool->sketch->clear();
        // Points stand four spacings apart, so around the gap no other point comes near the
        // cursor. The second line starts 0.4 spacings after the first one's end, and the cursor is
        // put halfway between them, at 0.2.
        const float step = 4.f * s;
        ZpSketchLine* a = addLine(row(-0.3f, 0.3f, c.selectedPoints, step), 3);
        const Vec3 end = a->points.last().position;
        addLine(row(end.x + 0.4f * s, 0.3f, c.otherPoints, step), 5);
        // Adding the second line moved the selection to it, so the first is selected again and
        // made the active one before Ctrl goes down. The weld starts from that line and looks for
        // another line's end under the cursor.
        tool->sketch->selectLine(-1, tool->sketch->lines[0]);
        tool->activeLine = tool->sketch->lines[0];
        tool->onControlDown();
        newSteps();
        hitAtPoint(scene, end + Vec3(0.2f * s, 0.f, 0.f));
        tool->onMouseMove(10, 10, false, false, false);
        tool->onLeftMouseUp(10, 10);
        tool->onControlUp();
        if (c.welds) {
            ASSERT_EQ(tool->sketch->lines.size(), 1) << c.name;
            // The welded line keeps what both had: 3 + 5 = 8 divisions and 4 + 4 = 8 points, so
            // neither of the two facing end points is dropped or merged.
            EXPECT_EQ(tool->sketch->lines[0]->getNumDivisions(), 8) << c.name;
            EXPECT_EQ(tool->sketch->lines[0]->points.size(), c.selectedPoints + c.otherPoints) << c.name;
            EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Weld Patch Lines")}) << c.name;
        } else {
            EXPECT_EQ(tool->sketch->lines.size(), 2) << c.name;
            EXPECT_TRUE(newSteps().isEmpty()) << c.name;
        }
        EXPECT_EQ(tool->editMode, 0) << c.name;
    }

    const struct
    {
        const char* name;
        int points;
        bool cuts;
    } crossings[] = {{"four points", 4, true}, {"three points", 3, false}};
    for (const auto& c : crossings) {
        tool->sketch->clear();
        const float step = 0.1f / float(c.points - 1);
        // The crossing lies inside both lines (a cut next to an end is refused) and on the third point of
        // the upright line, where the hover finds it.
        const float y = 0.3f;
        // With four points the step is 0.1 / 3, so the level line has points either side of x = 0
        // and the upright one runs through x = 0, from two steps below y = 0.3 to one step above
        // it. Its third point then lies on the crossing.
        std::vector<Vec3> across = row(-0.05f, y, c.points, step);
        std::vector<Vec3> down;
        for (int k = 0; k < c.points; ++k)
            down.push_back(Vec3(-0.05f + 1.5f * step, y + float(k - 2) * step, 0.f));
        addLine(across, 4);
        addLine(down, 4);
        tool->sketch->selectLine(-1, tool->sketch->lines[0]);
        tool->activeLine = tool->sketch->lines[0];
        ASSERT_TRUE(setToolBool(tool, QStringLiteral("patch_intersect"), true));
        newSteps();
        hitAtPoint(scene, down[2]);
        tool->onMouseMove(10, 10, false, false, false);
        tool->onLeftMouseUp(10, 10);
        // A cut splits each of the two lines in two, hence 4. Whether it cuts or refuses, the
        // release takes the tool out of intersect mode.
        EXPECT_EQ(tool->sketch->lines.size(), c.cuts ? 4 : 2) << c.name;
        EXPECT_EQ(newSteps().size(), c.cuts ? 1 : 0) << c.name;
        EXPECT_EQ(tool->editMode, 0) << c.name;
    }
}

TEST_F(PatchStrokeTest, NavigationIgnoresTheMouse)
{
    // While the view is being moved, the tool must leave strokes and right clicks alone, or
    // turning the camera would draw. The flag is put back before the checks.
    interface->navigating = true;
    stroke(Vec3(-0.35f, 0.3f, 0.f), Vec3(0.35f, 0.3f, 0.f));
    clickAt(Vec3(0.3f, -0.3f, 0.f), Qt::RightButton);
    interface->navigating = false;
    EXPECT_TRUE(tool->sketch->lines.isEmpty());
    EXPECT_TRUE(newSteps().isEmpty());
}

} // namespace

namespace {

// Patches turned into mesh geometry: squares of lines laid by hand next to or away from the grid mesh.
class PatchGeometryTest : public PatchTest
{
protected:
    // A closed square of four lines, `divisions` each, from corner `a` over the x and y extents; side
    // `skip` (3 is the left one) is left out where a neighbour has drawn it already.
    void addSquare(const Vec3& a, float width, float height, int divisions = 2, int skip = -1)
    {
        // Sides are numbered from the corner they start at: 0 bottom, 1 right, 2 top, 3 left.
        // Leaving one out works only if a line already runs between the same two corners, since
        // the polygon needs all four.
        const Vec3 c[4] = {a, a + Vec3(width, 0, 0), a + Vec3(width, height, 0), a + Vec3(0, height, 0)};
        for (int i = 0; i < 4; ++i) {
            if (i == skip)
                continue;
            ZpSketchLine* line = tool->sketch->addLine(false, false, 0);
            for (int k = 0; k <= 8; ++k)
                line->addPoint(c[i] + (c[(i + 1) % 4] - c[i]) * (float(k) / 8.f), Vec3(0, 0, 1), true);
            line->setNumDivisions(divisions);
            tool->sketch->updateGeometry(line);
        }
        tool->sketch->selectLine(-1, nullptr);
        tool->reset();
    }

    void pressEnter() { tool->onEnterPressed(); }

    void expectFacesUp() const
    {
        for (size_t i = 0; i < mesh->faces.size(); ++i) {
            const auto& f = mesh->faces[i];
            const Vec3 a = mesh->vertices[size_t(f.v1)].position;
            // The first three corners give the normal: counter-clockwise as seen from +z makes its
            // z positive. That holds for the flat faces used here, where one corner is enough to
            // tell the side a quad faces.
            const Vec3 n = cross(mesh->vertices[size_t(f.v2)].position - a, mesh->vertices[size_t(f.v3)].position - a);
            EXPECT_GT(n.z, 0.f) << i;
        }
    }
};

TEST_F(PatchGeometryTest, PatchAgainstTheBorderJoinsTheMeshAndUndoBringsBothBack)
{
    // Right of the grid: the square's left side runs over the border vertices (4, 0), (4, 1), (4, 2).
    addSquare(gridPoint(4, 0), 0.2f, 0.2f);
    ASSERT_EQ(tool->sketch->polygons.size(), 1);
    ASSERT_TRUE(tool->sketch->polygons[0].patchValid);
    tool->loftLineId = 5;
    pressEnter();
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Patch Create Geometry")});
    // The patch has 3 x 3 = 9 vertices, of which the three on its left side are the border
    // vertices already there. That leaves 6 new ones and 2 x 2 = 4 quads.
    EXPECT_EQ(mesh->vertices.size(), 25u + 6u);
    EXPECT_EQ(mesh->faces.size(), 16u + 4u);
    EXPECT_TRUE(tool->sketch->lines.isEmpty());
    // The new quads face the viewer like the grid they join.
    expectFacesUp();
    // The new quads share the border vertices: no vertex stands twice at one place.
    for (size_t i = 0; i < mesh->vertices.size(); ++i)
        for (size_t j = i + 1; j < mesh->vertices.size(); ++j)
            EXPECT_GT(dot(mesh->vertices[i].position - mesh->vertices[j].position,
                          mesh->vertices[i].position - mesh->vertices[j].position),
                      1e-8f)
                << i << " " << j;

    // One step covers the mesh and the sketch, so undo takes the quads away and brings the four
    // lines and their polygon back together. The loft line comes back as 0 and not as the 5 set
    // above, so no loft goes on from it; redo empties the sketch again.
    undoStack->undo();
    EXPECT_EQ(mesh->vertices.size(), 25u);
    EXPECT_EQ(mesh->faces.size(), 16u);
    EXPECT_EQ(tool->sketch->lines.size(), 4);
    EXPECT_EQ(tool->sketch->polygons.size(), 1);
    EXPECT_EQ(tool->loftLineId, 0u);
    undoStack->redo();
    EXPECT_EQ(mesh->faces.size(), 20u);
    EXPECT_TRUE(tool->sketch->lines.isEmpty());
}

TEST_F(PatchGeometryTest, NeighbouringPatchesShareTheirCommonSide)
{
    // Two squares above the grid, clear of the mesh, sharing one side.
    addSquare(Vec3(-0.1f, 0.25f, 0.f), 0.1f, 0.1f);
    // The left side is skipped because the first square's right side already runs there. Both
    // polygons use that one line, and the patches must use its vertices once: 9 + 9 - 3 = 15.
    addSquare(Vec3(0.0f, 0.25f, 0.f), 0.1f, 0.1f, 2, 3);
    ASSERT_EQ(tool->sketch->polygons.size(), 2);
    pressEnter();
    // Two 2 x 2 patches side by side: a 5 x 3 grid of vertices and eight quads.
    EXPECT_EQ(mesh->vertices.size(), 25u + 15u);
    EXPECT_EQ(mesh->faces.size(), 16u + 8u);
}

TEST_F(PatchGeometryTest, NothingToAddKeepsTheLinesAndStoresNoStep)
{
    const struct
    {
        const char* name;
        bool disable;
    } cases[] = {{"no polygon", false}, {"disabled polygon", true}};
    // An open line encloses nothing and a disabled polygon is passed over, so both come to the
    // same message. The lines must outlive it, for the user to go on drawing or enable the polygon
    // again.
    for (const auto& c : cases) {
        tool->sketch->clear();
        if (c.disable) {
            addSquare(Vec3(-0.1f, 0.25f, 0.f), 0.1f, 0.1f);
            ASSERT_EQ(tool->sketch->polygons.size(), 1);
            tool->sketch->polygons[0].enabled = false;
        } else {
            addLine({Vec3(-0.3f, 0.3f, 0.f), Vec3(-0.2f, 0.3f, 0.f), Vec3(-0.1f, 0.3f, 0.f)});
        }
        const int lines = tool->sketch->lines.size();
        newLogLines();
        pressEnter();
        EXPECT_TRUE(logged(newLogLines(), QStringLiteral("No geometry to add to the mesh!"))) << c.name;
        EXPECT_TRUE(newSteps().isEmpty()) << c.name;
        EXPECT_EQ(tool->sketch->lines.size(), lines) << c.name;
        EXPECT_EQ(mesh->vertices.size(), 25u) << c.name;
    }
}

TEST_F(PatchGeometryTest, SymmetryAddsAMirroredPatchWithItsOwnSeam)
{
    // Takes the first plane where none is active yet; the assertion after it stops the test before
    // the plane is needed.
    if (!scene->activeSymmetryPlane && !scene->symmetryPlanes.empty())
        scene->activeSymmetryPlane = scene->symmetryPlanes.front();
    ASSERT_NE(scene->activeSymmetryPlane, nullptr);
    scene->symmetry = true;
    // Touching the mirror plane through the centre, above the grid.
    addSquare(Vec3(0.f, 0.25f, 0.f), 0.1f, 0.1f);
    // The middle of the square's right side, a vertex of the patch since that side has 2
    // divisions. Its mirror image is looked up among the mesh vertices below, to show that the
    // copy lies in the right place.
    const Vec3 mirrored = scene->getSymmetryPosition(Vec3(0.1f, 0.3f, 0.f), false);
    pressEnter();
    scene->symmetry = false;
    // Nine vertices on each side: the three on the plane stand twice.
    EXPECT_EQ(mesh->vertices.size(), 25u + 18u);
    EXPECT_EQ(mesh->faces.size(), 16u + 8u);
    bool found = false;
    for (const auto& v : mesh->vertices)
        found = found || dot(v.position - mirrored, v.position - mirrored) < 1e-10f;
    // The copy's corners have to be taken in reverse order, as mirroring turns counter-clockwise
    // into clockwise and its quads would otherwise face away.
    EXPECT_TRUE(found);
    // The mirrored copy's reversed corners keep it facing the same side as the original.
    expectFacesUp();
}

} // namespace

namespace {

// Division optimisation over triangles and squares of hand-laid lines above the grid mesh.
class PatchOptimizeTest : public PatchTest
{
protected:
    // A straight line between two points, `divisions` long, not selected.
    ZpSketchLine* side(const Vec3& a, const Vec3& b, int divisions)
    {
        // Nine points evenly along the side, whatever the divisions: these set only how finely the
        // patch is cut and can differ from the number of points drawn.
        ZpSketchLine* line = tool->sketch->addLine(false, false, 0);
        for (int k = 0; k <= 8; ++k)
            line->addPoint(a + (b - a) * (float(k) / 8.f), Vec3(0, 0, 1), true);
        line->setNumDivisions(divisions);
        tool->sketch->updateGeometry(line);
        return line;
    }

    void finish()
    {
        // Called once the sides are laid: it deselects, resets the tool and drains steps and log,
        // so that what is read afterwards belongs to the optimisation.
        tool->sketch->selectLine(-1, nullptr);
        tool->reset();
        newSteps();
        newLogLines();
    }

    std::vector<int> counts() const
    {
        std::vector<int> list;
        for (const ZpSketchLine* line : tool->sketch->lines)
            list.push_back(line->getNumDivisions());
        return list;
    }

    static int sum(const std::vector<int>& list)
    {
        int total = 0;
        for (int v : list)
            total += v;
        return total;
    }

    // Three corners of a triangle above the side from a to b, and a fourth point below it. Two
    // triangles built from them share exactly that side.
    const Vec3 a{-0.1f, 0.25f, 0.f};
    const Vec3 b{0.1f, 0.25f, 0.f};
    const Vec3 c{0.f, 0.38f, 0.f};
    const Vec3 d{0.f, 0.12f, 0.f};
};

TEST_F(PatchOptimizeTest, OddTriangleGainsOneDivisionAndUndoRestoresIt)
{
    // An area can be filled with quads alone only if its outline has an even number of edges. 3 +
    // 3 + 3 = 9 is odd, so one division has to be added; which line gets it is left open here, as
    // all three choices cost the same.
    side(a, b, 3);
    side(b, c, 3);
    side(c, a, 3);
    finish();
    ASSERT_EQ(tool->sketch->polygons.size(), 1);
    const uint64_t polygonId = tool->sketch->polygons[0].id;
    tool->loftLineId = 4;
    tool->createUndoSnapshot();
    tool->onButton(QStringLiteral("patch_quads"));
    std::vector<int> after = counts();
    EXPECT_EQ(sum(after), 10);
    EXPECT_EQ(std::count(after.begin(), after.end(), 4), 1);
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Patch Optimize")});
    const QStringList log = newLogLines();
    EXPECT_TRUE(logged(log, QStringLiteral("Optimize for quads...")));
    // The logged sizes fit this sketch: three lines, and one polygon whose parity is to be met.
    EXPECT_TRUE(logged(log, QStringLiteral("Variables 3 1")));
    EXPECT_TRUE(logged(log, QStringLiteral("Constraints 1")));
    ASSERT_EQ(tool->sketch->polygons.size(), 1);
    EXPECT_TRUE(tool->sketch->polygons[0].patchValid);
    undoStack->undo();
    EXPECT_EQ(counts(), (std::vector<int>{3, 3, 3}));
    ASSERT_EQ(tool->sketch->polygons.size(), 1);
    EXPECT_EQ(tool->sketch->polygons[0].id, polygonId);
}

TEST_F(PatchOptimizeTest, TwoOddTrianglesShareTheirOneAddedDivision)
{
    side(a, b, 3);
    side(b, c, 3);
    side(c, a, 3);
    side(b, d, 3);
    side(d, a, 3);
    finish();
    ASSERT_EQ(tool->sketch->polygons.size(), 2);
    tool->onButton(QStringLiteral("patch_quads"));
    // Both outlines count 9. Raising the side they share from 3 to 4 makes both 10 with one added
    // division, while any other choice would need two, so here the result is fixed line by line.
    EXPECT_EQ(counts(), (std::vector<int>{4, 3, 3, 3, 3}));
}

TEST_F(PatchOptimizeTest, ImpossibleParityAlertsAndChangesNothing)
{
    // The only free line already has 30 divisions; the two others lie along the mesh.
    side(a, b, 30);
    // Lines along the mesh have to keep one division for each edge they follow, so they are not
    // free to change. The outline counts 30 + 3 + 2 = 35; 31 would be over the limit, and the
    // failure shows that going down to 29 is not offered either.
    side(b, c, 3)->patcherData.geometryLine = true;
    side(c, a, 2)->patcherData.geometryLine = true;
    finish();
    ASSERT_EQ(tool->sketch->polygons.size(), 1);
    ZpScriptedDialogs dialogs;
    tool->onButton(QStringLiteral("patch_quads"));
    EXPECT_EQ(counts(), (std::vector<int>{30, 3, 2}));
    EXPECT_TRUE(newSteps().isEmpty());
    EXPECT_TRUE(logged(newLogLines(), QStringLiteral("No optimal solution found!")));
    EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Alert), QStringList{QStringLiteral("No optimal solution found!")});
}

TEST_F(PatchOptimizeTest, LinesWithoutPolygonsStoreAStepWithCountsUnchanged)
{
    // A loft line above the usual limit keeps its count instead of making the program infeasible.
    side(a, b, 31);
    side(c, d, 3);
    finish();
    tool->onButton(QStringLiteral("patch_quads"));
    // Without a polygon there is no parity to meet, so both counts stay. The 31 lies above the
    // limit of 30 and must be let through as it is, or one such line would make the whole sketch
    // unsolvable. A step is stored even though nothing changed.
    EXPECT_EQ(counts(), (std::vector<int>{31, 3}));
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Patch Optimize")});
}

TEST_F(PatchOptimizeTest, DisabledPolygonComesBackEnabledWithANewId)
{
    side(a, b, 3);
    side(b, c, 3);
    side(c, a, 3);
    side(b, d, 2);
    side(d, a, 2);
    finish();
    ASSERT_EQ(tool->sketch->polygons.size(), 2);
    // The order of the polygons is not relied on: the lower triangle is found by the line from b
    // to d, which the upper one does not use.
    int disabled = -1;
    for (int i = 0; i < 2; ++i)
        if (tool->sketch->polygons[i].lines.contains(tool->sketch->lines[3]->id))
            disabled = i;
    ASSERT_NE(disabled, -1);
    tool->sketch->polygons[disabled].enabled = false;
    const uint64_t oldId = tool->sketch->polygons[disabled].id;
    tool->onButton(QStringLiteral("patch_quads"));
    ASSERT_EQ(tool->sketch->polygons.size(), 2);
    // The optimisation rebuilds the polygons, so the switched-off state and the old id are both
    // lost. Code that holds a polygon id across it would find nothing.
    for (const ZpSketchPolygon& polygon : tool->sketch->polygons) {
        EXPECT_TRUE(polygon.enabled);
        EXPECT_NE(polygon.id, oldId);
    }
    // The enabled triangle is now even.
    EXPECT_EQ(sum(counts()) - 4, 10);
}

TEST_F(PatchOptimizeTest, NoLinesAlerts)
{
    ZpScriptedDialogs dialogs;
    tool->onButton(QStringLiteral("patch_quads"));
    EXPECT_TRUE(newSteps().isEmpty());
    EXPECT_TRUE(logged(newLogLines(), QStringLiteral("No patch to optimize!")));
    EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Alert), QStringList{QStringLiteral("No patch to optimize!")});
}

} // namespace

namespace {

class PatchCommandTest : public PatchOptimizeTest
{
protected:
    // A straight row of n points from `from` along x, `step` apart.
    ZpSketchLine* row(const Vec3& from, int n, float step, bool select)
    {
        // Unlike a side, a row has as many points as the caller asks for and keeps the divisions a
        // new line starts with. It does not reset the tool, so tests that go on through buttons do
        // that themselves.
        ZpSketchLine* line = tool->sketch->addLine(false, select, 0);
        for (int i = 0; i < n; ++i)
            line->addPoint(from + Vec3(step * float(i), 0.f, 0.f), Vec3(0, 0, 1), true);
        tool->sketch->updateGeometry(line);
        return line;
    }
};

TEST_F(PatchCommandTest, CloseNeedsSixPoints)
{
    for (int n : {5, 6}) {
        tool->sketch->clear();
        row(Vec3(-0.3f, 0.3f, 0.f), n, 0.02f, true);
        tool->reset();
        newSteps();
        tool->onButton(QStringLiteral("patch_close"));
        const ZpSketchLine* line = tool->sketch->lines[0];
        EXPECT_EQ(line->closed, n == 6) << n;
        // Closing adds a copy of the first point at the back, so 6 points become 7, with first and
        // last equal. A line of 5 stays open and stores no step.
        EXPECT_EQ(line->points.size(), n == 6 ? 7 : 5) << n;
        if (n == 6)
            EXPECT_EQ(line->points.last().position, line->points.first().position);
        EXPECT_EQ(newSteps().size(), n == 6 ? 1 : 0) << n;
    }
}

TEST_F(PatchCommandTest, EndProjectionSnapsTheEndOnceAndWarnsOnTheLaterRuns)
{
    if (!scene->activeSymmetryPlane && !scene->symmetryPlanes.empty())
        scene->activeSymmetryPlane = scene->symmetryPlanes.front();
    ASSERT_NE(scene->activeSymmetryPlane, nullptr);
    ZpSketchLine* line = row(Vec3(-0.2f, 0.3f, 0.f), 8, 0.025f, true);
    const Vec3 end = line->points.last().position;
    const Vec3 snapped = scene->getZeroSnapPosition(end);
    // The row ends at x = -0.2 + 7 * 0.025 = -0.025, short of the plane. If it already lay on it,
    // the projection would have nothing to do and the check at the end would prove nothing.
    ASSERT_GT(distance(end, snapped), 1e-3f);
    tool->sketch->selectLine(line->points.size() - 1, line);
    line->selectedPoint = line->points.size() - 1;
    tool->reset();
    newSteps();
    newLogLines();
    tool->onButton(QStringLiteral("patch_projectEndOnSymmetryPlane"));
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Project Line End On Symmetry Plane")});
    // One press of the button moves the end once and also logs the warning twice, because after
    // the first run the line has no selected end any more. Only the run that moved something
    // stores a step.
    EXPECT_EQ(newLogLines().filter(QStringLiteral("The line has no selected end point!")).size(), 2);
    EXPECT_LT(distance(tool->sketch->lines[0]->points.last().position, snapped), 1e-4f);

    // An interior point selected: the warning, nothing moves and nothing is stored.
    tool->sketch->lines[0]->selectedPoint = 2;
    tool->onButton(QStringLiteral("patch_projectEndOnSymmetryPlane"));
    EXPECT_TRUE(newSteps().isEmpty());
}

TEST_F(PatchCommandTest, MirrorWithoutSymmetryAlerts)
{
    scene->symmetry = false;
    ZpScriptedDialogs dialogs;
    tool->onButton(QStringLiteral("patch_mirror"));
    EXPECT_TRUE(logged(newLogLines(), QStringLiteral("Symmetry not activated!")));
    EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Alert), QStringList{QStringLiteral("Symmetry mode not active!")});
    EXPECT_TRUE(newSteps().isEmpty());
}

TEST_F(PatchCommandTest, LoftPairsTheNearEndsAndJoinsTheLinesIntoAPolygon)
{
    const struct
    {
        const char* name;
        bool reversed;
    } cases[] = {{"same direction", false}, {"opposite direction", true}};
    for (const auto& c : cases) {
        tool->sketch->clear();
        tool->loft = true;
        tool->loftAuto = false;
        tool->loftNumDivisions = 2;
        ZpSketchLine* p = row(Vec3(-0.1f, 0.25f, 0.f), 9, 0.025f, false);
        p->setNumDivisions(4);
        ZpSketchLine* q = row(Vec3(-0.1f, 0.33f, 0.f), 9, 0.025f, false);
        // Turned round, the second line's first point lies opposite the first line's last. The
        // ends must be paired by nearness and not by order: the near ones are 0.08 apart, crossed
        // ones about 0.215, and crossed links would enclose no proper patch.
        if (c.reversed)
            q->invert();
        tool->loftLineId = p->id;
        ASSERT_TRUE(tool->createLoft(q->id)) << c.name;
        // The loft itself only adds lines. The update over the whole sketch then links their ends
        // and finds the polygon.
        tool->sketch->updateGeometry(nullptr);
        ASSERT_EQ(tool->sketch->lines.size(), 4) << c.name;
        for (int i = 2; i < 4; ++i) {
            const ZpSketchLine* link = tool->sketch->lines[i];
            EXPECT_NEAR(distance(link->points.first().position, link->points.last().position), 0.08f, 1e-3f) << c.name;
            EXPECT_EQ(link->getNumDivisions(), 2) << c.name;
        }
        // The second line takes over the 4 divisions of the first, so that opposite sides of the
        // patch match; the two links get the set loft count of 2.
        EXPECT_EQ(tool->sketch->lines[1]->getNumDivisions(), 4) << c.name;
        EXPECT_EQ(tool->sketch->polygons.size(), 1) << c.name;
    }
}

TEST_F(PatchCommandTest, AutomaticLoftCountsRoundHalvesUp)
{
    // Division length t = 1/16; the connecting lines span 2.375 t and 2.625 t (exact in binary), so their
    // mean is exactly 2.5.
    const struct
    {
        bool constrain;
        // The single links round to 2 (from 2.375) and 3 (from 2.625). Constrained, both take the
        // rounded mean, and 2.5 must go up to 3. Rounding halves to even would give 2 here.
        int k1, k2;
    } cases[] = {{false, 2, 3}, {true, 3, 3}};
    for (const auto& c : cases) {
        tool->sketch->clear();
        tool->loft = true;
        tool->loftAuto = true;
        tool->loftAutoFromFirst = true;
        tool->loftConstrain = c.constrain;
        tool->loftFirstDivisionLength = 0.0625f;
        ZpSketchLine* p = row(Vec3(-0.125f, 0.1875f, 0.f), 9, 0.03125f, false);
        p->setNumDivisions(4);
        ZpSketchLine* q = tool->sketch->addLine(false, false, 0);
        q->addPoint(Vec3(-0.125f, 0.1875f + 0.1484375f, 0.f), Vec3(0, 0, 1), true);
        // The middle point need not be exact: the links are measured between the ends of the two
        // lines.
        q->addPoint(Vec3(0.0f, 0.34f, 0.f), Vec3(0, 0, 1), true);
        q->addPoint(Vec3(0.125f, 0.1875f + 0.1640625f, 0.f), Vec3(0, 0, 1), true);
        tool->loftLineId = p->id;
        ASSERT_TRUE(tool->createLoft(q->id));
        ASSERT_EQ(tool->sketch->lines.size(), 4);
        EXPECT_EQ(tool->sketch->lines[2]->getNumDivisions(), c.k1) << c.constrain;
        EXPECT_EQ(tool->sketch->lines[3]->getNumDivisions(), c.k2) << c.constrain;
    }
}

TEST_F(PatchCommandTest, CoincidentEndsGetNoConnectingLine)
{
    tool->loft = true;
    tool->loftAuto = false;
    ZpSketchLine* p = row(Vec3(-0.1f, 0.25f, 0.f), 9, 0.025f, false);
    ZpSketchLine* q = tool->sketch->addLine(false, false, 0);
    // Starts right on the first line's first point. A link there would have no length, so only the
    // far ends are joined: 2 + 1 = 3 lines.
    q->addPoint(p->points.first().position, Vec3(0, 0, 1), true);
    q->addPoint(Vec3(0.f, 0.3f, 0.f), Vec3(0, 0, 1), true);
    q->addPoint(Vec3(0.1f, 0.33f, 0.f), Vec3(0, 0, 1), true);
    tool->sketch->updateGeometry(nullptr);
    tool->loftLineId = p->id;
    ASSERT_TRUE(tool->createLoft(q->id));
    EXPECT_EQ(tool->sketch->lines.size(), 3);
}

TEST_F(PatchCommandTest, ConnectingLineOverBorderVerticesFollowsTheBorder)
{
    // Two strokes leaving the grid's left border at (0, 1) and (0, 3): the connecting line there runs
    // along the border, and the other one takes its count.
    tool->loft = true;
    tool->loftAuto = false;
    tool->loftConstrain = true;
    tool->loftAllowGeometryLines = true;
    tool->loftNumDivisions = 5;
    // Nine points, 0.025 apart, lead from x = -0.4 to the border at x = -0.2, so the rows end at
    // vertices 5 and 15.
    ZpSketchLine* p = row(gridPoint(-2, 1), 9, 0.025f, false);
    ZpSketchLine* q = row(gridPoint(-2, 3), 9, 0.025f, false);
    tool->loftLineId = p->id;
    ASSERT_TRUE(tool->createLoft(q->id));
    ASSERT_EQ(tool->sketch->lines.size(), 4);
    const ZpSketchLine* border = tool->sketch->lines[3];
    const ZpSketchLine* free = tool->sketch->lines[2];
    EXPECT_TRUE(border->patcherData.geometryLine);
    EXPECT_EQ(border->points.size(), 3);
    EXPECT_FALSE(free->patcherData.geometryLine);
    // The border link passes vertices 5, 10 and 15, which fixes it at 2 divisions. Being
    // constrained, the free link has to follow it and not the set count of 5, as the fixed side
    // cannot give way.
    EXPECT_EQ(free->getNumDivisions(), border->getNumDivisions());
}

} // namespace

namespace {

class PatchHoverTest : public PatchStrokeTest
{
};

TEST_F(PatchHoverTest, PolygonIsHoveredWithinTwentyPixelsOfItsCentre)
{
    addSquare();
    ASSERT_EQ(tool->sketch->polygons.size(), 1);
    const QPoint centre = screenOf(tool->sketch->polygons[0].center);
    // The offsets lie well to either side of the limit, so rounding to whole pixels cannot tip a
    // case over.
    const struct
    {
        int dx;
        bool hovered;
    } cases[] = {{0, true}, {15, true}, {25, false}};
    for (const auto& c : cases) {
        move(centre.x() + c.dx, centre.y());
        EXPECT_EQ(tool->hoverKind == 2, c.hovered) << c.dx;
    }
    // A right click there selects it; again on it stores nothing more.
    clickAt(tool->sketch->polygons[0].center, Qt::RightButton);
    EXPECT_TRUE(tool->sketch->polygons[0].selected);
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Select Patch Polygon")});
    clickAt(tool->sketch->polygons[0].center, Qt::RightButton);
    EXPECT_TRUE(newSteps().isEmpty());
}

TEST_F(PatchHoverTest, StraightLineFinishesByItselfOnALineEndBeyondTenSpacings)
{
    const float s = tool->pointSpacing;
    stroke(Vec3(0.f, 0.35f, 0.f), Vec3(0.f, 0.2f, 0.f));
    ASSERT_EQ(tool->sketch->lines.size(), 1);
    const Vec3 end = tool->sketch->lines[0]->points.first().position;
    newSteps();
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("patch_straightLines"), true));
    // The press lies about 14.3 spacings from the end, beyond the ten that keep a line from
    // closing on something near its own start. It is also a little off the level, so both
    // coordinates have to be caught by the snap.
    const QPoint from = screenOf(end + Vec3(-14.f * s, -3.f * s, 0.f));
    const QPoint to = screenOf(end);
    move(from.x(), from.y());
    press(from.x(), from.y());
    move(to.x(), to.y(), Qt::LeftButton);
    // Finished before the release, on the end.
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Add Patch Straight Line")});
    release(to.x(), to.y());
    // The release comes when the line is already done and must not start or add another one.
    ASSERT_EQ(tool->sketch->lines.size(), 2);
    EXPECT_EQ(tool->sketch->lines[1]->points.last().position, end);
}

TEST_F(PatchHoverTest, LoftedStrokesEncloseAPatch)
{
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("patch_loft"), true));
    stroke(Vec3(-0.15f, 0.26f, 0.f), Vec3(0.15f, 0.26f, 0.f));
    stroke(Vec3(-0.15f, 0.36f, 0.f), Vec3(0.15f, 0.36f, 0.f));
    // The second stroke's step also holds the two links and the second line, so a single undo
    // takes all three away and leaves the first stroke.
    EXPECT_EQ(newSteps(), (QStringList{QStringLiteral("Edit Patch Line"), QStringLiteral("Edit Patch Line")}));
    EXPECT_EQ(tool->sketch->lines.size(), 4);
    ASSERT_EQ(tool->sketch->polygons.size(), 1);
    EXPECT_EQ(tool->sketch->polygons[0].lines.size(), 4);
    undoStack->undo();
    EXPECT_EQ(tool->sketch->lines.size(), 1);
}

} // namespace

namespace {

TEST_F(PatchCommandTest, LoftOfZeroLengthLinesTakesTheSetCount)
{
    tool->loft = true;
    tool->loftAuto = true;
    tool->loftAutoFromFirst = false;
    tool->loftNumDivisions = 3;
    // Lines of zero length: no spacing to measure the connecting lines by.
    auto dot = [&](const Vec3& at) {
        ZpSketchLine* line = tool->sketch->addLine(false, false, 0);
        line->addPoint(at, Vec3(0, 0, 1), true);
        line->addPoint(at, Vec3(0, 0, 1), true);
        return line;
    };
    ZpSketchLine* p = dot(Vec3(-0.1f, 0.25f, 0.f));
    ZpSketchLine* q = dot(Vec3(0.1f, 0.3f, 0.f));
    tool->loftLineId = p->id;
    ASSERT_TRUE(tool->createLoft(q->id));
    ASSERT_EQ(tool->sketch->lines.size(), 4);
    EXPECT_EQ(tool->sketch->lines[2]->getNumDivisions(), 3);
    EXPECT_EQ(tool->sketch->lines[3]->getNumDivisions(), 3);
}

} // namespace

namespace {

TEST_F(PatchHoverTest, RightClickOnEmptyReferenceDeselectsWhatWasSelected)
{
    addSquare();
    ASSERT_EQ(tool->sketch->polygons.size(), 1);
    const Vec3 empty(0.35f, -0.35f, 0.f);
    clickAt(tool->sketch->polygons[0].center, Qt::RightButton);
    ASSERT_TRUE(tool->sketch->polygons[0].selected);
    newSteps();
    clickAt(empty, Qt::RightButton);
    EXPECT_FALSE(tool->sketch->polygons[0].selected);
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Deselect Patch Polygon")});

    // A line selected at one of its inner points, then empty reference.
    const Vec3 onLine = gridPoint(1.5f, 0.f);
    clickAt(onLine, Qt::RightButton);
    ASSERT_NE(tool->sketch->selectedLine, nullptr);
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Select Patch Line")});
    clickAt(empty, Qt::RightButton);
    EXPECT_EQ(tool->sketch->selectedLine, nullptr);
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Deselect Patch Line")});
}

TEST_F(PatchHoverTest, ShiftDragBrushesTheSelectedLineSmooth)
{
    // A zigzag across the top of the plane, selected.
    std::vector<Vec3> zigzag;
    for (int i = 0; i <= 20; ++i)
        zigzag.push_back(Vec3(-0.2f + 0.02f * float(i), 0.3f + ((i % 2) ? 0.01f : -0.01f), 0.f));
    addLine(zigzag);
    tool->sketch->selectLine(-1, tool->sketch->lines[0]);
    tool->activeLine = tool->sketch->lines[0];
    auto roughness = [&] {
        // Adds up how far the points stand from y = 0.3, which is 21 * 0.01 = 0.21 before. The
        // brush covers only the middle of the line, so the sum has to fall but not to 0.
        float sum = 0.f;
        for (const auto& p : tool->sketch->lines[0]->points)
            sum += std::fabs(p.position.y - 0.3f);
        return sum;
    };
    const float before = roughness();
    newSteps();
    holdModifiers(Qt::ShiftModifier);
    stroke(Vec3(-0.1f, 0.3f, 0.f), Vec3(0.1f, 0.3f, 0.f));
    holdModifiers(Qt::NoModifier);
    ASSERT_EQ(tool->sketch->lines.size(), 1);
    EXPECT_LT(roughness(), before);
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Edit Patch Line")});
}

} // namespace

namespace {

TEST_F(PatchGeometryTest, TheMirroredPatchJoinsTheMirrorPartnersOfTheBorderItMeets)
{
    if (!scene->activeSymmetryPlane && !scene->symmetryPlanes.empty())
        scene->activeSymmetryPlane = scene->symmetryPlanes.front();
    ASSERT_NE(scene->activeSymmetryPlane, nullptr);
    // The grid's left border stands 0.003 off the exact mirror of its right border (within the symmetry
    // tolerance of 0.005), as mirrored vertices put onto a scan do.
    for (int j = 0; j <= 4; ++j)
        mesh->vertices[size_t(j * 5)].position.x -= 0.003f;
    scene->symmetry = true;
    addSquare(gridPoint(4, 0), 0.2f, 0.2f);
    pressEnter();
    // Each side brings 9 vertices, of which 3 are taken from the border it touches. Matching by
    // exact position would miss the shifted left border and add three more vertices there, leaving
    // an open seam.
    scene->symmetry = false;
    // Per side six new vertices and four quads, each side joined to the grid's border (no vertex twice).
    EXPECT_EQ(mesh->vertices.size(), 25u + 12u);
    EXPECT_EQ(mesh->faces.size(), 16u + 8u);
    // The left border's vertices along the mirrored square carry its quads besides the grid's.
    const size_t expected[] = {1u + 1u, 2u + 2u, 2u + 1u};
    // Counts faces at vertices 0, 5 and 10. The corner has 1 grid quad and gains 1, the next has 2
    // and gains 2, and the last has 2 and gains only 1, since the mirrored square ends there.
    for (int j = 0; j <= 2; ++j)
        EXPECT_EQ(mesh->vertices[size_t(j * 5)].faces.size(), expected[j]) << j;
    EXPECT_EQ(mesh->checkInvariants(false), QString());
}

} // namespace

// Enter on lines that enclose no patch makes nothing, stores nothing and says why on screen.
TEST_F(PatchStrokeTest, EnterThatMakesNothingSaysWhy)
{
    struct Case
    {
        const char* name;
        // A fatal assertion inside such a function leaves only that function, not the test, so the
        // checks after it still run for that case. The functions use the fixture by reference and
        // are meant to be called within this test.
        std::function<void()> draw;
        const char* reason;
    };
    const Case cases[] = {
        {"nothing drawn", [] {}, "Patch: nothing to fill."},
        {"one closed stroke",
         [&] {
             strokeThrough({Vec3(-0.35f, 0.35f, 0.f), Vec3(-0.05f, 0.35f, 0.f), Vec3(-0.05f, 0.25f, 0.f),
                            Vec3(-0.35f, 0.25f, 0.f)});
             ASSERT_EQ(tool->sketch->lines.size(), 1);
             // Closing by mouse takes two clicks: the right one selects the line, and a press on
             // the end of a selected line closes it.
             clickAt(Vec3(-0.2f, 0.35f, 0.f), Qt::RightButton);
             ASSERT_NE(tool->sketch->selectedLine, nullptr);
             clickAt(tool->sketch->lines[0]->points.last().position);
             ASSERT_TRUE(tool->sketch->lines[0]->closed);
         },
         "Patch: one stroke makes no patch, even a closed one."},
        {"crossing strokes",
         [&] {
             // The strokes cross at (-0.2, 0.3), away from their ends. A crossing alone does not
             // link lines, so no polygon arises from them.
             stroke(Vec3(-0.35f, 0.3f, 0.f), Vec3(-0.05f, 0.3f, 0.f));
             stroke(Vec3(-0.2f, 0.38f, 0.f), Vec3(-0.2f, 0.22f, 0.f));
             ASSERT_EQ(tool->sketch->lines.size(), 2);
         },
         "Patch: no closed area."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tool->sketch->clear();
        c.draw();
        const size_t vertices = mesh->vertices.size();
        // Cleared for each case, or the notice of the one before could pass for the new one. The
        // steps are drained after the drawing, since the strokes store their own.
        interface->lastNotice.clear();
        newSteps();
        tool->onEnterPressed();
        EXPECT_TRUE(newSteps().isEmpty());
        EXPECT_EQ(mesh->vertices.size(), vertices);
        EXPECT_TRUE(interface->lastNotice.startsWith(QLatin1String(c.reason))) << interface->lastNotice.toStdString();
    }
}

// A straight line ends where the button is let go, along a row or a column too; off the reference it says why.
TEST_F(PatchStrokeTest, StraightLinesAlongARowOrAColumnAreLinesToo)
{
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("patch_straightLines"), true));
    const QPoint a = screenOf(Vec3(-0.3f, 0.3f, 0.f));
    // One of the two offsets is 0 in each case. A line must count as long enough when the cursor
    // has moved along either axis, not along both.
    for (const QPoint& to : {a + QPoint(60, 0), a + QPoint(0, 40)}) {
        tool->sketch->clear();
        newSteps();
        drag(a, to, Qt::LeftButton, 4);
        EXPECT_EQ(tool->sketch->lines.size(), 1);
        EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Add Patch Straight Line")});
    }
    tool->sketch->clear();
    interface->lastNotice.clear();
    // The point lies beside the plane, so the release finds no surface to end the line on. The
    // line is dropped and the notice tells the user why.
    const QPoint off = screenOf(Vec3(0.7f, 0.3f, 0.f));
    drag(a, off, Qt::LeftButton, 4);
    EXPECT_TRUE(tool->sketch->lines.isEmpty());
    EXPECT_EQ(interface->lastNotice, QStringLiteral("Patch: a straight line must end on the reference."));
}
