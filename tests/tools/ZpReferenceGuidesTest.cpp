// The guide-lines tool driven by the mouse over generated references: stroke spacing, where strokes start,
// junctions kept through smoothing, stab sections, end-point deletion, weld and intersect, the button
// operations, undo of whole steps, the always-show sync and the lines surviving a scene file.
#include "ZpToolFixture.h"

#include "app/ZpInterface.h"
#include "framework/ZpPreferences.h"
#include "framework/ZpTool.h"
#include "geometry/ZpGeometry.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"
#include "support/ZpScriptedDialogs.h"
#include "tools/referenceguides/ZpReferenceGuides.h"

#include <QAbstractButton>
#include <QUndoStack>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace {

// Fixture for the guide-lines tool. A test starts with one visible plane as the reference, the
// tool selected, symmetry off and no undo steps. Mouse input goes through the inherited helpers
// and results are read from the sketch, the tool's editor and the undo stack. Undo and redo
// replace the line objects, so a line pointer must be fetched again from the sketch after either.
class ReferenceGuidesTest : public ZpToolTest
{
protected:
    void SetUp() override
    {
        ZpToolTest::SetUp();
        ASSERT_NE(addPlane(), nullptr);
        useReference(reference);
        // The mirror test relies on this: its first button press expects the refusal given when
        // symmetry is off.
        scene->symmetry = false;
        // Both are emptied last, so the steps a test reads come from its own actions and not from
        // this set-up.
        undoStack->clear();
        newSteps();
    }

    // Makes r the only visible reference, selects it and then selects the tool again, so the tool
    // starts on r. The cylinder test uses it to take the plane out of the way.
    void useReference(ZpReferenceMesh* r)
    {
        for (ZpReferenceMesh* other : scene->referenceMeshes)
            other->visible = other == r;
        scene->selectObject(r);
        // The cast is unchecked and relies on this name giving this tool type. The assert below
        // catches only a null result.
        tool = static_cast<ZpReferenceGuides*>(selectTool(QStringLiteral("ReferenceGuides")));
        ASSERT_NE(tool, nullptr);
    }

    ZpSketch* sketch() const { return scene->sketch; }
    // Read from the editor at each call, because the spacing changes with the density property.
    float spacing() const { return tool->editor->pointSpacing; }

    // A stroke drawn by hand from one scene point to another, a pixel or two per move.
    void stroke(const Vec3& from, const Vec3& to)
    {
        const QPoint a = screenOf(from);
        const QPoint b = screenOf(to);
        // The longer pixel axis sets the number of moves: a stroke 60 pixels wide and 20 high
        // takes 60 moves, one pixel across each. Small moves matter because a move adds at most
        // one point, so a coarse drag would leave too few. Two ends on the same pixel give 0,
        // which is raised to 1 below.
        const int steps = std::max(std::abs(b.x() - a.x()), std::abs(b.y() - a.y()));
        drag(a, b, Qt::LeftButton, std::max(steps, 1));
    }

    // A line built in code, one point per position, as a stroke would leave it.
    ZpSketchLine* addGuide(const QVector<Vec3>& points, bool select)
    {
        // The points go straight into the sketch without a mouse stroke, so their positions are
        // exactly those passed in, with no smoothing. The sketch owns the returned line, and
        // clearing the sketch ends its use.
        ZpSketchLine* line = sketch()->addLine(false, select);
        for (const Vec3& p : points)
            line->addPoint(p, Vec3(0, 0, 1), true);
        // The sketch was changed without the tool taking part, so the tool is reset before a test
        // goes on to use it.
        tool->reset();
        return line;
    }

    // Gives n points at equal steps from x0 to x1, both ends included. For -0.3 to 0.3 with 7
    // points the step is 0.1 and index 3 lies at x = 0. n must be at least 2, since the step
    // divides by n - 1.
    static QVector<Vec3> row(float y, float x0, float x1, int n)
    {
        QVector<Vec3> points;
        for (int i = 0; i < n; ++i)
            points.append(Vec3(x0 + (x1 - x0) * float(i) / float(n - 1), y, 0.f));
        return points;
    }

    // The same along y: -0.3 to 0.3 with 13 points has a step of 0.05 and index 6 at y = 0.
    static QVector<Vec3> column(float x, float y0, float y1, int n)
    {
        QVector<Vec3> points;
        for (int i = 0; i < n; ++i)
            points.append(Vec3(x, y0 + (y1 - y0) * float(i) / float(n - 1), 0.f));
        return points;
    }

    ZpReferenceGuides* tool = nullptr;
};

} // namespace

TEST_F(ReferenceGuidesTest, SpacingFollowsTheDensityInThousandthsOfTheDisplaySize)
{
    struct Case
    {
        int density;
        float thousandths;
    };
    // The three cases lie on one straight line, 20 - 0.12 * density, so density 50 gives 20 - 6 =
    // 14. A higher density means a smaller spacing.
    for (const Case& c : {Case{0, 20.f}, Case{50, 14.f}, Case{100, 8.f}}) {
        tool->setInt(QStringLiteral("referenceGuides_density"), c.density);
        tool->onProperty(QStringLiteral("referenceGuides_density"));
        EXPECT_NEAR(spacing(), scene->toWorld(c.thousandths, true), 1e-6f) << c.density;
    }
    EXPECT_TRUE(newLogLines().join("\n").contains("Point spacing:"));
}

TEST_F(ReferenceGuidesTest, AStrokeDrawsOneLineWithSpacedPointsAndUndoesAsOneStep)
{
    stroke(Vec3(-0.3f, 0.f, 0.f), Vec3(0.3f, 0.f, 0.f));
    ASSERT_EQ(sketch()->lines.size(), 1);
    const ZpSketchLine* line = sketch()->lines.first();
    EXPECT_EQ(sketch()->selectedLine, line);
    // A move adds at most one point, and only past the spacing.
    const int most = int(std::ceil(0.6f / spacing())) + 2;
    // The upper bound is the number of spacings that fit in the 0.6 long stroke, rounded up, plus
    // two. With a spacing of 0.07 that would be 9 + 2 = 11.
    EXPECT_GE(line->points.size(), 10);
    EXPECT_LE(line->points.size(), most);
    for (const ZpSketchLinePoint& p : line->points)
        EXPECT_NEAR(p.position.z, 0.f, 1e-4f);  // projected back on the plane after smoothing
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Edit Guide Line")});
    // The count is copied now because the line it comes from is not valid to read after the undo
    // below.
    const int count = line->points.size();

    undoStack->undo();
    EXPECT_TRUE(sketch()->lines.isEmpty());
    EXPECT_TRUE(tool->editor->editedLines.isEmpty());
    undoStack->redo();
    ASSERT_EQ(sketch()->lines.size(), 1);
    EXPECT_EQ(sketch()->lines.first()->points.size(), count);
    // The tool's edited line is the restored selected line, not the replaced one.
    ASSERT_EQ(tool->editor->editedLines.size(), 1);
    EXPECT_EQ(tool->editor->editedLines.first(), sketch()->selectedLine);
}

TEST_F(ReferenceGuidesTest, WhereAStrokeStartsDecidesContinueReverseOrBranch)
{
    struct Case
    {
        const char* name;
        // Index into the selected line's points where the stroke starts; -1: the other line's middle.
        int start;
        // Lines in the sketch after the stroke. Two exist before it, so 2 means the selected line
        // grew and 3 means a new one was made.
        int lines;
        bool continues;
    };
    const Case cases[] = {
        {"last point continues", 6, 2, true},
        {"first point reverses and continues", 0, 2, true},
        {"interior point branches", 3, 3, false},
        {"other line branches", -1, 3, false},
    };
    for (const Case& c : cases) {
        sketch()->clear();
        // The column's middle point is at (0.25, 0) and the row ends at x = 0.1. The strokes go
        // down and to the right by 0.1, so the one continuing from the row's last point ends at
        // (0.2, -0.1), short of the column.
        ZpSketchLine* other = addGuide(column(0.25f, -0.3f, 0.3f, 7), false);
        ZpSketchLine* line = addGuide(row(0.f, -0.3f, 0.1f, 7), true);
        const Vec3 start = c.start >= 0 ? line->points[c.start].position : other->points[3].position;
        const Vec3 end = start + Vec3(0.1f, -0.1f, 0.f);
        // The point next to the old end, which a continued line keeps in place (the old end and its copy are
        // smoothed with the stroke).
        const Vec3 kept = line->points[c.start == 0 ? 1 : 5].position;
        stroke(start, end);
        EXPECT_EQ(sketch()->lines.size(), c.lines) << c.name;
        const ZpSketchLine* drawn = sketch()->selectedLine;
        ASSERT_NE(drawn, nullptr) << c.name;
        EXPECT_EQ(drawn == line, c.continues) << c.name;
        if (c.continues) {
            // Seven points and the copy of the old end make eight, so more than eight shows that
            // the stroke added points of its own.
            EXPECT_GT(drawn->points.size(), 8) << c.name;
            // Index 5 fits both continuing cases. Continuing from the last point leaves index 5
            // where it was, and reversing seven points moves index 1 to 6 - 1 = 5.
            EXPECT_LT(distance(drawn->points[5].position, kept), 1e-5f) << c.name;
            // The tolerance is wide because a point is added only past the spacing, so the last
            // one can lag behind the pointer.
            EXPECT_LT(distance(drawn->points.last().position, end), 0.05f) << c.name;
        } else {
            // A branch has to begin exactly on the point it starts from, even after smoothing, or
            // the two lines would no longer meet.
            EXPECT_LT(distance(drawn->points.first().position, start), 1e-5f) << c.name;
        }
    }
}

TEST_F(ReferenceGuidesTest, AStrokeThroughAnotherLinesPointCopiesItOnceAndTheyStillMeetAfterSmoothing)
{
    ZpSketchLine* crossed = addGuide(column(0.f, -0.3f, 0.3f, 13), false);
    const Vec3 point = crossed->points[6].position;
    // The height is taken from the middle point of the column, so the stroke passes over a real
    // point and not between two of them.
    stroke(Vec3(-0.3f, point.y, 0.f), Vec3(0.3f, point.y, 0.f));
    ASSERT_EQ(sketch()->lines.size(), 2);
    const ZpSketchLine* drawn = sketch()->selectedLine;
    ASSERT_NE(drawn, crossed);
    // Counts pairs of points at practically the same position. Zero would mean that smoothing
    // pulled the junction apart, and two that the point was copied twice.
    int shared = 0;
    for (const ZpSketchLinePoint& p : drawn->points)
        for (const ZpSketchLinePoint& q : crossed->points)
            if (distance(p.position, q.position) < 1e-6f)
                ++shared;
    EXPECT_EQ(shared, 1);
}

TEST_F(ReferenceGuidesTest, StabAcrossACylinderAddsClosedSectionsAndAScreenStraightStabOnlyDeselects)
{
    ZpReferenceMesh* cylinder = addCylinder(0.3f, 0.8f);
    ASSERT_NE(cylinder, nullptr);
    // Hides the plane, so the drags below start and end beside the cylinder with no reference
    // under the pointer.
    useReference(cylinder);
    newSteps();
    // Off the cylinder on both sides, slightly slanted.
    drag(QPoint(20, 140), QPoint(380, 150), Qt::LeftButton, 4);
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Guide Line Section")});
    ASSERT_EQ(sketch()->lines.size(), 1);
    const ZpSketchLine* section = sketch()->lines.first();
    EXPECT_TRUE(section->closed);
    EXPECT_EQ(sketch()->selectedLine, section);
    // The cylinder's axis runs along y, so the distance of a point from it is taken in x and z
    // alone and should be the radius, 0.3.
    for (const ZpSketchLinePoint& p : section->points)
        EXPECT_NEAR(std::hypot(p.position.x, p.position.z), 0.3f, 0.01f);

    struct Case
    {
        const char* name;
        QPoint from;
        QPoint to;
    };
    for (const Case& c : {Case{"same y", {20, 140}, {380, 140}}, Case{"same x", {20, 10}, {20, 290}}}) {
        // Each case needs a selected line to deselect, and the case before it leaves none
        // selected.
        sketch()->selectLine(-1, sketch()->lines.first());
        tool->reset();
        drag(c.from, c.to, Qt::LeftButton, 4);
        EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Deselect Guide Line")}) << c.name;
        EXPECT_EQ(sketch()->lines.size(), 1) << c.name;
        EXPECT_EQ(sketch()->selectedLine, nullptr) << c.name;
    }
    // A click with nothing selected stores nothing.
    click(20, 140);
    EXPECT_TRUE(newSteps().isEmpty());
}

TEST_F(ReferenceGuidesTest, MiddleDragDeletesEndPointsDownToTwoInOneStep)
{
    ZpSketchLine* line = addGuide(row(0.f, -0.3f, 0.3f, 7), true);
    newSteps();
    QVector<Vec3> points;
    for (const ZpSketchLinePoint& p : line->points)
        points.append(p.position);
    const QPoint last = screenOf(points.last());
    move(last.x(), last.y());
    press(last.x(), last.y(), Qt::MiddleButton);
    // The pointer visits all seven points from the last to the first, more than may be deleted.
    // Five go and the last two are refused.
    for (int i = points.size() - 1; i >= 0; --i) {
        const QPoint p = screenOf(points[i]);
        move(p.x(), p.y(), Qt::MiddleButton);
    }
    release(0, 0, Qt::MiddleButton);
    EXPECT_EQ(line->points.size(), 2);
    // The surviving end is the one the drag reached last, so points were taken only from the end
    // where the button was pressed.
    EXPECT_LT(distance(line->points.first().position, points.first()), 1e-6f);
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Delete Guide Points")});
    undoStack->undo();
    ASSERT_EQ(sketch()->lines.size(), 1);
    EXPECT_EQ(sketch()->lines.first()->points.size(), 7);
}

TEST_F(ReferenceGuidesTest, WeldJoinsEndsByTheRules)
{
    struct Case
    {
        const char* name;
        // The cases fix the rule by point counts: at the last point both lines have to be long
        // enough, where 5 is and 3 is not, while at the first point 3 and 3 still weld.
        int selectedPoints;
        int otherPoints;
        // Weld at the selected line's first point (else at its last).
        bool atFirst;
        bool welds;
    };
    const Case cases[] = {
        {"last point, both long", 5, 5, false, true},
        {"last point, other short", 5, 3, false, false},
        {"last point, selected short", 3, 5, false, false},
        {"first point, both short", 3, 3, true, true},
    };
    for (const Case& c : cases) {
        sketch()->clear();
        undoStack->clear();
        newSteps();
        // The ends to be welded lie a tenth of the spacing apart, close but not at the same
        // position.
        const float gap = spacing() * 0.1f;
        // The selected line runs from x = -0.3 to 0 (or from 0 to -0.3 when welding at its first point);
        // the other starts right next to x = 0 and runs on to the right.
        QVector<Vec3> mine = row(0.f, -0.3f, 0.f, c.selectedPoints);
        // Puts the end at x = 0 first: -0.3, -0.15, 0 becomes 0, -0.15, -0.3. The line covers the
        // same ground, and only the end that meets the other line changes.
        if (c.atFirst)
            std::reverse(mine.begin(), mine.end());
        ZpSketchLine* other = addGuide(row(0.f, gap, 0.3f, c.otherPoints), false);
        ZpSketchLine* line = addGuide(mine, true);
        Q_UNUSED(other);
        holdModifiers(Qt::ControlModifier);
        // The tool's Control handler is called directly, in addition to the modifier held for the
        // click.
        tool->onControlDown();
        click(screenOf(Vec3(0.f, 0.f, 0.f)));
        holdModifiers(Qt::NoModifier);
        if (c.welds) {
            EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Weld Guide Lines")}) << c.name;
            ASSERT_EQ(sketch()->lines.size(), 1) << c.name;
            EXPECT_EQ(sketch()->lines.first(), line) << c.name;
            // Welding keeps every point of both lines, including the two close together at the
            // joint, so 5 and 5 give 10.
            EXPECT_EQ(line->points.size(), c.selectedPoints + c.otherPoints) << c.name;
            // The outer ends must be the far ones, at -0.3 and 0.3. The absolute value allows the
            // welded line to run either way.
            EXPECT_NEAR(std::fabs(line->points.first().position.x - line->points.last().position.x), 0.6f, 1e-4f)
                << c.name;
        } else {
            EXPECT_EQ(sketch()->lines.size(), 2) << c.name;
            // Only the weld step is ruled out, as a refused weld may leave the click to store some
            // other step.
            EXPECT_FALSE(newSteps().contains(QStringLiteral("Weld Guide Lines"))) << c.name;
        }
        EXPECT_EQ(tool->editor->mode, int(ZpGuideLineEditor::ModeDraw)) << c.name;
    }
}

TEST_F(ReferenceGuidesTest, IntersectSplitsTwoCrossingLinesIntoFour)
{
    // The lines cross at (0.05, 0.01), between points of both: the column has points at y = 0 and
    // 0.1, the row at x = 0 and 0.1. The split therefore has to create the crossing point.
    addGuide(column(0.05f, -0.3f, 0.3f, 7), false);
    addGuide(row(0.01f, -0.3f, 0.3f, 7), true);
    newSteps();
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("referenceGuides_intersect"), true));
    EXPECT_EQ(tool->editor->mode, int(ZpGuideLineEditor::ModeIntersect));
    // Clicks 0.006 below the crossing, so the tool has to find it from a nearby position.
    click(screenOf(Vec3(0.05f, 0.004f, 0.f)));
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Intersect Guide Lines")});
    ASSERT_EQ(sketch()->lines.size(), 4);
    const Vec3 crossing(0.05f, 0.01f, 0.f);
    for (const ZpSketchLine* line : sketch()->lines) {
        const bool endsThere = distance(line->points.first().position, crossing) < 1e-3f
                               || distance(line->points.last().position, crossing) < 1e-3f;
        EXPECT_TRUE(endsThere);
    }
    // Intersect mode lasts for one use and then returns to drawing.
    EXPECT_EQ(tool->editor->mode, int(ZpGuideLineEditor::ModeDraw));
    undoStack->undo();
    EXPECT_EQ(sketch()->lines.size(), 2);
}

TEST_F(ReferenceGuidesTest, CloseNeedsSixPoints)
{
    for (int n : {5, 6}) {
        sketch()->clear();
        ZpSketchLine* line = addGuide(column(0.f, -0.3f, 0.3f, n), true);
        newSteps();
        tool->onButton(QStringLiteral("referenceGuides_close"));
        if (n < 6) {
            EXPECT_FALSE(line->closed);
            EXPECT_EQ(line->points.size(), n);
            EXPECT_TRUE(newSteps().isEmpty());
        } else {
            EXPECT_TRUE(line->closed);
            // Closing appends a point at the position of the first, so six become seven.
            EXPECT_EQ(line->points.size(), 7);
            // A column is used because its y values differ: the last point was at 0.3 before
            // closing and must now equal the first at -0.3. The comparison is exact, since the
            // position is copied.
            EXPECT_EQ(line->points.last().position.y, line->points.first().position.y);
            EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Close Guide Line")});
        }
    }
}

TEST_F(ReferenceGuidesTest, MirrorNeedsSymmetryAndEveryCallAddsACopy)
{
    addGuide(row(0.1f, 0.05f, 0.3f, 5), true);
    newSteps();
    newLogLines();
    // Has to exist before the button is pressed, as it receives the alert that the refusal raises.
    ZpScriptedDialogs dialogs;
    tool->onButton(QStringLiteral("referenceGuides_mirror"));
    EXPECT_EQ(dialogs.textsOf(ZpDialogRequest::Kind::Alert), QStringList{QStringLiteral("Symmetry mode not active!")});
    EXPECT_EQ(sketch()->lines.size(), 1);
    EXPECT_TRUE(newSteps().isEmpty());
    EXPECT_TRUE(newLogLines().join("\n").contains("Symmetry not activated!"));

    scene->resetSymmetryPlanes();
    scene->symmetry = true;
    tool->onButton(QStringLiteral("referenceGuides_mirror"));
    tool->onButton(QStringLiteral("referenceGuides_mirror"));
    EXPECT_EQ(newSteps(), QStringList({QStringLiteral("Mirror Guide Line"), QStringLiteral("Mirror Guide Line")}));
    ASSERT_EQ(sketch()->lines.size(), 3);
    for (int i : {1, 2})
        for (int p = 0; p < 5; ++p)
            EXPECT_LT(distance(sketch()->lines[i]->points[p].position,
                               scene->getSymmetryPosition(sketch()->lines[0]->points[p].position, false)),
                      1e-6f);
}

TEST_F(ReferenceGuidesTest, CutSplitsAtTheSelectedPointButNotAtTheEndsOrASecondPoint)
{
    struct Case
    {
        int point;
        int lines;
    };
    // 99: a selected point the line does not have (a stale scene file or undo) counts as none.
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{6, 1}, Case{99, 1}, Case{3, 2}}) {
        sketch()->clear();
        ZpSketchLine* line = addGuide(row(0.f, -0.3f, 0.3f, 7), true);
        // Set directly and not by a click, which could not produce an index such as 99.
        line->selectedPoint = c.point;
        newSteps();
        tool->onButton(QStringLiteral("referenceGuides_cut"));
        EXPECT_EQ(sketch()->lines.size(), c.lines) << c.point;
        // A cut that is made stores one step and a refused one stores none: index 3 gives 2 lines
        // and 1 step, index 0 gives 1 line and 0 steps.
        EXPECT_EQ(newSteps().size(), c.lines - 1) << c.point;
    }
}

TEST_F(ReferenceGuidesTest, RightButtonSelectsAndDeselectsAndDeleteRemovesTheLine)
{
    ZpSketchLine* first = addGuide(row(-0.1f, -0.3f, 0.3f, 7), false);
    addGuide(row(0.1f, -0.3f, 0.3f, 7), true);
    newSteps();
    newLogLines();
    click(screenOf(first->points[2].position), Qt::RightButton);
    EXPECT_EQ(sketch()->selectedLine, first);
    EXPECT_EQ(first->selectedPoint, 2);
    EXPECT_TRUE(newLogLines().join("\n").contains("Select sketch line"));
    click(screenOf(first->points[2].position), Qt::RightButton);  // the same point again: nothing
    click(20, 20, Qt::RightButton);                                 // off the reference: deselect
    EXPECT_EQ(sketch()->selectedLine, nullptr);
    EXPECT_EQ(newSteps(), QStringList({QStringLiteral("Select Guide Line"), QStringLiteral("Deselect Guide Line")}));
    // The click before this left nothing selected, and the delete below acts on the selected line.
    click(screenOf(first->points[2].position), Qt::RightButton);
    tool->onDeletePressed();
    EXPECT_EQ(sketch()->lines.size(), 1);
    EXPECT_EQ(newSteps(), QStringList({QStringLiteral("Select Guide Line"), QStringLiteral("Delete Guide Line")}));
    tool->onButton(QStringLiteral("referenceGuides_clearAll"));
    EXPECT_TRUE(sketch()->lines.isEmpty());
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Clear Guide Lines")});
    // The first undo brings back the line that was cleared and the second the line that was
    // deleted, which makes two.
    undoStack->undo();
    undoStack->undo();
    EXPECT_EQ(sketch()->lines.size(), 2);
}

TEST_F(ReferenceGuidesTest, TheAlwaysShowPreferenceMovesTheCheckBoxWithoutItsHandler)
{
    auto* box = qobject_cast<QAbstractButton*>(tool->getControl(QStringLiteral("referenceGuides_alwaysShow")));
    ASSERT_NE(box, nullptr);
    // The order matters: ending on false leaves the box unchecked, so checking it further down is
    // a real change.
    for (bool value : {true, false}) {
        interface->preferences->setBool("alwaysShowGuides", value);
        tool->onPreference(QStringLiteral("alwaysShowGuides"));
        EXPECT_EQ(tool->alwaysShow, value);
        EXPECT_EQ(box->isChecked(), value);
    }
    // The other way: the box runs the application's command of the same name.
    newLogLines();
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("referenceGuides_alwaysShow"), true));
    EXPECT_TRUE(tool->alwaysShow);
    // Kept in a variable because the new lines are needed three times, twice for the test and once
    // for the failure message.
    const QString log = newLogLines().join("\n");
    EXPECT_TRUE(log.contains("Exec") && log.contains("alwaysShowGuides")) << log.toStdString();
}

TEST_F(ReferenceGuidesTest, GuideLinesSurviveASceneFile)
{
    stroke(Vec3(-0.3f, 0.f, 0.f), Vec3(0.3f, 0.1f, 0.f));
    ASSERT_EQ(sketch()->lines.size(), 1);
    const int count = sketch()->lines.first()->points.size();
    const QString path = folder->filePath(QStringLiteral("guides.zps"));
    ASSERT_TRUE(scene->writeScene(path, true));
    // Empties the sketch, so the line found after reading can only have come from the file.
    scene->newScene(true);
    EXPECT_TRUE(scene->sketch->lines.isEmpty());
    ASSERT_TRUE(scene->readScene(path)) << newLogLines().join("\n").toStdString();
    ASSERT_EQ(scene->sketch->lines.size(), 1);
    EXPECT_EQ(scene->sketch->lines.first()->points.size(), count);
}

TEST_F(ReferenceGuidesTest, AShiftStrokeSmoothsTheSelectedLineUnderTheBrushWithoutAddingPoints)
{
    // Every odd point is raised to 0.03 while the even ones, including both ends, stay at 0.
    QVector<Vec3> zigzag = row(0.f, -0.3f, 0.3f, 13);
    for (int i = 1; i + 1 < zigzag.size(); i += 2)
        zigzag[i].y = 0.03f;
    ZpSketchLine* line = addGuide(zigzag, true);
    newSteps();
    // Sums how far each inner point lies from the midpoint of its neighbours, in y. In the zigzag
    // each of the 11 inner points is off by 0.03, about 0.33 in all, and a straight line gives 0.
    const auto roughness = [line] {
        float sum = 0.f;
        for (int i = 1; i + 1 < line->points.size(); ++i)
            sum += std::fabs(line->points[i].position.y
                             - 0.5f * (line->points[i - 1].position.y + line->points[i + 1].position.y));
        return sum;
    };
    const float before = roughness();
    holdModifiers(Qt::ShiftModifier);
    // Covers only the middle of the line, from index 4 to 8, so the test asks for a lower
    // roughness and not for a flat line.
    stroke(Vec3(-0.1f, 0.f, 0.f), Vec3(0.1f, 0.f, 0.f));
    holdModifiers(Qt::NoModifier);
    EXPECT_EQ(sketch()->lines.size(), 1);
    EXPECT_EQ(line->points.size(), 13);
    EXPECT_LT(roughness(), before);
    // Smoothing is stored under the same step name as drawing.
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Edit Guide Line")});
}
