// The draw tool over a generated plane: line types and their buttons, Apply and Enter as one undo step, the
// grids lofts make, crossing chains, direct rows, preview, merge and stitch (against a restart-scan welder),
// and the fault mends (auto invert read from its own box, fewer than two points per row).
#include "ZpToolFixture.h"

#include "app/ZpInterface.h"
#include "geometry/ZpGeometry.h"
#include "objects/mesh/ZpMesh.h"
#include "objects/referencemesh/ZpReferenceMesh.h"
#include "scene/ZpScene.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"
#include "sketch/ZpSketchOld.h"
#include "tools/draw/ZpDraw.h"

#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>

#include <gtest/gtest.h>

namespace {

// Provides a flat reference, an empty mesh and the Draw tool with known thresholds, together with
// helpers that build rows, columns and polylines in the sketch. Tests go through buttons and mouse
// drags, or call process() and single stages directly, then compare mesh counts, undo steps and
// log text. Settings and sketch lines stay in the tool between evaluations, so tests with several
// cases clear them first.
class DrawTest : public ZpToolTest
{
protected:
    void SetUp() override
    {
        ZpToolTest::SetUp();
        ASSERT_NE(addPlane(), nullptr);
        ASSERT_NE(addMesh(reference), nullptr);
        scene->symmetry = false;
        tool = static_cast<ZpDraw*>(selectTool(QStringLiteral("Draw")));
        ASSERT_NE(tool, nullptr);
        // Crossings and welds within 0.005 scene units (less than half the point step of the lines below).
        const float unit = tool->toWorld(1.f, true);
        tool->setFloat(QStringLiteral("draw_intersectThresh"), 0.005f / unit);
        tool->setFloat(QStringLiteral("draw_mergeThresh"), 0.005f / unit);
        setPoints(5);
        // Clears the undo stack and then drains the recorded step names, so a test sees only the
        // steps it causes itself.
        undoStack->clear();
        newSteps();
    }

public:
    ZpSketch* sketch() const { return tool->editor->sketch; }

    // Writes both the setting and the tool's field, so they agree whichever one is read.
    void setPoints(int n)
    {
        tool->setInt(QStringLiteral("draw_points"), n);
        tool->points = n;
    }

    // A polyline through the corners, with a point every 0.02 along each leg.
    ZpSketchLine* addLine(const std::vector<Vec3>& corners, int type, bool select = false)
    {
        ZpSketchLine* line = sketch()->addLine(false, select);
        for (size_t c = 0; c + 1 < corners.size(); ++c) {
            // Takes the leg length over 0.02, rounded up, as the number of points, with at least
            // two so that the division by n - 1 stays valid. A leg of 0.05 gives 3 points, 0.025
            // apart.
            const int n = std::max(2, int(std::ceil(distance(corners[c], corners[c + 1]) / 0.02f)));
            // Later legs start at 1 because their first corner was already added as the end of the
            // leg before. Starting at 0 would store that corner twice.
            for (int i = c == 0 ? 0 : 1; i < n; ++i)
                line->addPoint(corners[c] + (corners[c + 1] - corners[c]) * (float(i) / float(n - 1)),
                               Vec3(0, 0, 1), true);
        }
        // A negative type leaves the line without a type property.
        if (type >= 0)
            ZpDraw::setLineType(line, type);
        tool->reset();
        return line;
    }

    // With forward false the row covers the same place but its points run from right to left,
    // which matters for how rungs connect to it.
    ZpSketchLine* addRow(float y, int type = ZpDrawLine, bool forward = true)
    {
        const Vec3 a(-0.3f, y, 0.f), b(0.3f, y, 0.f);
        return addLine(forward ? std::vector<Vec3>{a, b} : std::vector<Vec3>{b, a}, type);
    }

    // Vertical line, a loft unless told otherwise. Its y range decides which rows it crosses.
    ZpSketchLine* addColumn(float x, float y0, float y1, int type = ZpDrawLoft)
    {
        return addLine({Vec3(x, y0, 0.f), Vec3(x, y1, 0.f)}, type);
    }

    int quads() const
    {
        int n = 0;
        for (const ZpMeshFace& f : mesh->faces)
            n += f.nv == 4 ? 1 : 0;
        return n;
    }

    std::tuple<size_t, size_t, size_t> counts() const
    {
        return std::make_tuple(mesh->vertices.size(), mesh->edges.size(), mesh->faces.size());
    }

    ZpDraw* tool = nullptr;
};

} // namespace

// --- line types and buttons ----------------------------------------------------------------------------------------

TEST_F(DrawTest, ALineWithoutTypeReadsAsLineAndKeepsTheType)
{
    ZpSketchLine* line = sketch()->addLine(false, false);
    line->addPoint(Vec3(0, 0, 0), Vec3(0, 0, 1), true);
    EXPECT_FALSE(line->hasProperty(QStringLiteral("type")));
    // Reading the type has a side effect: a line without one gets the default stored on it, as the
    // next check shows.
    EXPECT_EQ(ZpDraw::getLineType(line), ZpDrawLine);
    EXPECT_TRUE(line->hasProperty(QStringLiteral("type")));
    // 7 is not a known line type and must read as a plain line.
    line->setInt("type", 7);
    EXPECT_EQ(ZpDraw::getLineType(line), ZpDrawLine);
}

TEST_F(DrawTest, SetTypeButtonsChangeTheSelectedLineAsOneUndoStepAndSkipNoOps)
{
    ZpSketchLine* line = addLine({Vec3(-0.2f, 0, 0), Vec3(0.2f, 0, 0)}, ZpDrawLoft, true);
    // The line is already a loft, so pressing the loft button must not leave an empty step on the
    // undo stack.
    tool->onButton(QStringLiteral("draw_setLoft"));
    EXPECT_TRUE(newSteps().isEmpty());
    struct Case
    {
        const char* button;
        int type;
    };
    // The type goes from loft to sweep to line, one step for each press, so the two undos below
    // lead back through sweep to loft.
    for (const Case& c : {Case{"draw_setSweep", ZpDrawSweep}, Case{"draw_setLine", ZpDrawLine}}) {
        tool->onButton(QString::fromLatin1(c.button));
        EXPECT_EQ(ZpDraw::getLineType(sketch()->selectedLine), c.type) << c.button;
        EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Change Line Type")}) << c.button;
    }
    undoStack->undo();
    // Fetches the line from the sketch again, so the check does not depend on undo keeping the
    // same line object.
    EXPECT_EQ(ZpDraw::getLineType(sketch()->lines.first()), ZpDrawSweep);
    undoStack->undo();
    EXPECT_EQ(ZpDraw::getLineType(sketch()->lines.first()), ZpDrawLoft);
    Q_UNUSED(line);
}

TEST_F(DrawTest, TheTypeForNewLinesFollowsTheTypeBoxes)
{
    for (const auto& c : {std::make_pair("draw_loft", int(ZpDrawLoft)), std::make_pair("draw_sweep", int(ZpDrawSweep)),
                          std::make_pair("draw_line", int(ZpDrawLine))}) {
        tool->onBool(QString::fromLatin1(c.first), false);  // the value is not looked at
        // The height follows from the type value, which keeps the three strokes apart.
        const QPoint a = screenOf(Vec3(-0.2f, 0.1f * c.second, 0));
        const QPoint b = screenOf(Vec3(0.2f, 0.1f * c.second, 0));
        drag(a, b, Qt::LeftButton, 40);
        ASSERT_NE(sketch()->selectedLine, nullptr);
        EXPECT_EQ(ZpDraw::getLineType(sketch()->selectedLine), c.second) << c.first;
        // Every line carries its parameter points at once.
        EXPECT_EQ(sketch()->selectedLine->paramPoints.size(), 5) << c.first;
    }
}

TEST_F(DrawTest, CloseNeedsMoreThanFivePointsAndInvertTurnsTheLine)
{
    // 5 and 6 lie on either side of the limit. Five points must leave the line and the undo stack
    // alone; six become seven, the last a copy of the first.
    for (int n : {5, 6}) {
        sketch()->clear();
        ZpSketchLine* line = sketch()->addLine(false, true);
        for (int i = 0; i < n; ++i)
            line->addPoint(Vec3(0.05f * float(i), 0.02f * float(i % 2), 0), Vec3(0, 0, 1), true);
        tool->reset();
        // Drains the step names, so the check after the button sees only what closing recorded.
        newSteps();
        tool->onButton(QStringLiteral("draw_close"));
        if (n == 5) {
            EXPECT_EQ(line->points.size(), 5);
            EXPECT_FALSE(line->closed);
            EXPECT_TRUE(newSteps().isEmpty());
        } else {
            ASSERT_EQ(line->points.size(), 7);
            EXPECT_TRUE(line->closed);
            EXPECT_EQ(line->points.last().position, line->points.first().position);
            EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Close Draw Line")});
        }
    }
    ZpSketchLine* line = sketch()->selectedLine;
    // Opens the line left over from the six-point case by clearing the flag and dropping the
    // repeated point. While both ends are equal, the check after inverting would pass without any
    // inversion.
    line->closed = false;
    line->points.removeLast();
    const Vec3 first = line->points.first().position;
    tool->onButton(QStringLiteral("draw_invert"));
    EXPECT_EQ(line->points.last().position, first);
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Invert Draw Line")});
}

TEST_F(DrawTest, AutoInvertIsReadFromItsOwnBoxNotFromTheInvertButton)
{
    addLine({Vec3(-0.2f, 0, 0), Vec3(0.2f, 0, 0)}, ZpDrawLine, true);
    tool->onBool(QStringLiteral("draw_autoInvert"), true);
    EXPECT_TRUE(tool->autoInvert);
    // The invert name arrives with false while auto invert is on. If the tool took the value from
    // the wrong name, auto invert would be lost here.
    tool->onBool(QStringLiteral("draw_invert"), false);
    EXPECT_TRUE(tool->autoInvert);
    // The box is set to true first because the direct onBool calls above need not have changed the
    // box itself. The false that follows is then a real change.
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("draw_autoInvert"), true));
    ASSERT_TRUE(setToolBool(tool, QStringLiteral("draw_autoInvert"), false));
    EXPECT_FALSE(tool->autoInvert);
}

TEST_F(DrawTest, TheCreaseSwitchRecordsItsStepEvenWithoutASelectedLine)
{
    tool->onBool(QStringLiteral("draw_creaseSelected"), true);
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Crease Draw Line")});
    // The new line is added as selected, so the same switch now has a line to act on.
    ZpSketchLine* line = addLine({Vec3(-0.2f, 0, 0), Vec3(0.2f, 0, 0)}, ZpDrawLine, true);
    tool->onBool(QStringLiteral("draw_creaseSelected"), true);
    EXPECT_TRUE(line->crease);
    tool->onBool(QStringLiteral("draw_creaseSelected"), false);
    EXPECT_FALSE(line->crease);
    // Both steps are read together, in the order they were recorded, since nothing drained them
    // between the two calls.
    EXPECT_EQ(newSteps(), (QStringList{QStringLiteral("Crease Draw Line"), QStringLiteral("Uncrease Draw Line")}));
    EXPECT_TRUE(newLogLines().join("\n").contains("Draw Crease"));
}

// --- evaluation ------------------------------------------------------------------------------------------------------

TEST_F(DrawTest, ALoftAcrossThreeLinesBecomesAGridAndEnterAppliesItAsOneStep)
{
    // Three rows of 5 points give 15 vertices. The column crosses all three, so two bands of 4
    // quads lie between them.
    addRow(-0.2f);
    addRow(0.f);
    addRow(0.2f);
    addColumn(0.f, -0.3f, 0.3f);
    tool->onEnterPressed();
    EXPECT_EQ(mesh->vertices.size(), 15u);
    EXPECT_EQ(mesh->edges.size(), 22u);  // 12 along the rows, 10 rungs
    EXPECT_EQ(quads(), 8);
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Draw Create Geometry")});
    const QString log = newLogLines().join("\n");
    for (const char* text : {"Detect Lofts...", "Start Loft Patch", "End Loft Patch", "Merge results...",
                             "Stitch Results..."})
        EXPECT_TRUE(log.contains(QLatin1String(text))) << text;
    // The sketch stays, the work buffers are emptied.
    EXPECT_EQ(sketch()->lines.size(), 4);
    EXPECT_EQ(tool->linesBuffer->GetNumLines(), 0);
    // A single undo must remove the whole grid, rungs and faces included.
    undoStack->undo();
    EXPECT_EQ(mesh->vertices.size(), 0u);
}

TEST_F(DrawTest, EvaluationTable)
{
    struct Case
    {
        const char* name;
        // Builds the sketch for one case. It receives the test as a DrawTest pointer, and C++ does
        // not allow protected members to be reached through a base class pointer, so the helpers
        // and the tool are public.
        std::function<void(DrawTest*)> build;
        size_t vertices;
        size_t edges;
        int quads;
    };
    const std::vector<Case> cases = {
        {"one direct line", [](DrawTest* t) { t->addRow(0.f); }, 5, 4, 0},
        {"two lofts sharing a line merge its rows",
         [](DrawTest* t) {
             t->addRow(-0.2f), t->addRow(0.f), t->addRow(0.2f);
             // This loft crosses the rows at -0.2 and 0, the next one those at 0 and 0.2. The
             // middle row belongs to both lofts, and merging leaves 3 x 5 = 15 vertices.
             t->addColumn(-0.1f, -0.3f, 0.05f);
             t->addColumn(0.1f, -0.05f, 0.3f);
         },
         15, 22, 8},
        {"an S-shaped loft makes one row per crossed line",
         [](DrawTest* t) {
             t->addRow(-0.2f), t->addRow(0.f), t->addRow(0.2f);
             // The path climbs to 0.05, drops to -0.05 and climbs again, so it crosses the row at
             // y = 0 three times. That row must still be made once, or there would be more than 15
             // vertices.
             t->addLine({Vec3(0.f, -0.3f, 0), Vec3(0.f, 0.05f, 0), Vec3(0.05f, -0.05f, 0), Vec3(0.1f, 0.3f, 0)},
                        ZpDrawLoft);
         },
         15, 22, 8},
        {"a loft crossing nothing adds nothing", [](DrawTest* t) { t->addColumn(0.f, 0.25f, 0.35f); }, 0, 0, 0},
        {"two crossing lines meet in one vertex",
         [](DrawTest* t) {
             // The row and the column share one crossing and their ends are not used, so each line
             // yields only that point. The two points become one vertex, and there is nothing to
             // join with an edge.
             t->addRow(0.f);
             t->addLine({Vec3(0.f, -0.3f, 0), Vec3(0.f, 0.3f, 0)}, ZpDrawLine);
         },
         1, 0, 0},
        {"two crossing lines with their ends make a cross",
         [](DrawTest* t) {
             // With the ends included each line gives three points: start, crossing and end. The
             // crossing is shared, which leaves 5 vertices and 4 edges.
             t->tool->forceStartEnd = true;
             t->addRow(0.f);
             t->addLine({Vec3(0.f, -0.3f, 0), Vec3(0.f, 0.3f, 0)}, ZpDrawLine);
             t->tool->forceStartEnd = true;
         },
         5, 4, 0},
        {"one point per row is taken as two",
         [](DrawTest* t) {
             // One point cannot form an edge, so the tool works with two, here the vertices of a
             // single edge.
             t->setPoints(1);
             t->addRow(0.f);
         },
         2, 1, 0},
    };
    for (const Case& c : cases) {
        // Cases change the point count and the start and end flag as well as the sketch, so all of
        // these go back to known values before the next one is built.
        sketch()->clear();
        mesh->clear();
        tool->forceStartEnd = false;
        setPoints(5);
        c.build(this);
        tool->mesh = mesh;
        tool->process(true);
        EXPECT_EQ(mesh->vertices.size(), c.vertices) << c.name;
        EXPECT_EQ(mesh->edges.size(), c.edges) << c.name;
        EXPECT_EQ(quads(), c.quads) << c.name;
        for (const ZpMeshVertex& v : mesh->vertices)
            EXPECT_TRUE(std::isfinite(v.position.x) && std::isfinite(v.position.y)) << c.name;
        EXPECT_TRUE(mesh->checkInvariants().isEmpty()) << c.name << " " << mesh->checkInvariants().toStdString();
    }
}

TEST_F(DrawTest, CrossingWithItsEndsLeavesAVertexOfValenceFour)
{
    tool->forceStartEnd = true;
    addRow(0.f);
    addLine({Vec3(0.f, -0.3f, 0), Vec3(0.f, 0.3f, 0)}, ZpDrawLine);
    tool->forceStartEnd = true;
    ASSERT_TRUE(tool->process(true));
    // The centre is found by position because the order of the vertices after merging is not fixed
    // by this test. The index is checked before it is used.
    const int centre = mesh->findClosestVertex(Vec3(0, 0, 0));
    ASSERT_GE(centre, 0);
    // Each of the two lines contributes one edge on either side of the crossing.
    EXPECT_EQ(mesh->vertices[size_t(centre)].edges.size(), 4u);
}

TEST_F(DrawTest, AutoInvertDecidesWhetherRungsCross)
{
    for (bool invert : {true, false}) {
        sketch()->clear();
        mesh->clear();
        addRow(-0.2f, ZpDrawLine, true);
        // Only the middle row runs the other way. With 5 points from -0.3 to 0.3, joining equal
        // indices without inversion links x = -0.3 to x = 0.3, a rung 0.6 wide. Once the row is
        // turned, each rung is vertical.
        addRow(0.f, ZpDrawLine, false);
        addRow(0.2f, ZpDrawLine, true);
        addColumn(0.f, -0.3f, 0.3f);
        tool->autoInvert = invert;
        tool->process(true);
        ASSERT_EQ(mesh->vertices.size(), 15u) << invert;
        // A rung joins two rows; a twisted one runs across the rows instead of along the loft.
        float widest = 0.f;
        for (const ZpMeshEdge& e : mesh->edges) {
            const Vec3 d = mesh->vertices[size_t(e.v1)].position - mesh->vertices[size_t(e.v2)].position;
            // Edges along a row have no height and rungs span 0.2, so 0.1 separates the two kinds.
            if (std::fabs(d.y) > 0.1f)
                widest = std::max(widest, std::fabs(d.x));
        }
        if (invert)
            EXPECT_LT(widest, 1e-3f);
        else
            EXPECT_GT(widest, 0.5f);
    }
    EXPECT_TRUE(newLogLines().join("\n").contains("Closest extreme"));
}

TEST_F(DrawTest, PreviewFillsTheBuffersWithoutTouchingTheMesh)
{
    // A vertex away from both lines makes the mesh non-empty, so the checks on counts and marks
    // have something to compare.
    mesh->addVertex(Vec3(0.35f, 0.35f, 0), Vec3(0, 0, 1), true);
    addRow(0.f);
    addLine({Vec3(0.f, -0.3f, 0), Vec3(0.f, 0.3f, 0)}, ZpDrawLine);
    const auto before = counts();
    tool->onBool(QStringLiteral("draw_preview"), true);
    EXPECT_EQ(counts(), before);
    // One list of crossings per line, each at the origin.
    ASSERT_EQ(tool->intersectionsBuffer->GetNumLines(), 2);
    for (const ZpSketchLineOld* l : tool->intersectionsBuffer->lines) {
        EXPECT_FALSE(l->points.empty());
        for (const ZpSketchPointOld& p : l->points)
            EXPECT_LT(len(p.position()), 0.005f);
    }
    // Evaluation tells new vertices from old by their marks, so a mark left behind by the preview
    // would show that it had worked on the real mesh.
    for (const ZpMeshVertex& v : mesh->vertices)
        EXPECT_EQ(v.mark, 0);
    tool->onBool(QStringLiteral("draw_preview"), false);
    EXPECT_EQ(tool->intersectionsBuffer->GetNumLines(), 0);
    // Neither switching the preview on nor switching it off may record a step.
    EXPECT_TRUE(newSteps().isEmpty());
}

TEST_F(DrawTest, ANewVertexReplacesAnExistingOneWithinTheMergeDistance)
{
    // Two old vertices joined by an edge. The edge shows whether connections survive when one of
    // its ends is replaced.
    mesh->addVertex(Vec3(-0.3f, 0.f, 0), Vec3(0, 0, 1), false);
    mesh->addVertex(Vec3(-0.3f, 0.1f, 0), Vec3(0, 0, 1), false);
    mesh->addEdge(0, 1, true, true);
    // The row starts 0.002 away from the old vertex.
    addLine({Vec3(-0.298f, 0.f, 0), Vec3(0.3f, 0.f, 0)}, ZpDrawLine);
    ASSERT_TRUE(tool->process(true));
    // The row brings 5 vertices and 4 edges. One of the 2 old vertices is replaced, which leaves 5
    // + 2 - 1 = 6 vertices, and the old edge makes 5.
    EXPECT_EQ(mesh->vertices.size(), 6u);
    EXPECT_EQ(mesh->edges.size(), 5u);
    const int kept = mesh->findClosestVertex(Vec3(-0.3f, 0.f, 0));
    ASSERT_GE(kept, 0);
    // The new vertex keeps its own position and takes the old edge.
    EXPECT_NEAR(mesh->vertices[size_t(kept)].position.x, -0.298f, 1e-5f);
    // A result of zero or more means that the two vertices are joined, so the old edge now hangs
    // on the new vertex.
    EXPECT_GE(mesh->isEdge(kept, mesh->findClosestVertex(Vec3(-0.3f, 0.1f, 0))), 0);
}

TEST_F(DrawTest, NothingToMakeStoresNoStepAndWarns)
{
    // With an empty sketch Apply must not store a step, or undo would appear to do nothing.
    tool->onButton(QStringLiteral("draw_apply"));
    EXPECT_TRUE(newSteps().isEmpty());
    EXPECT_TRUE(newLogLines().join("\n").contains("No lines to intersect!"));
}

// --- merge and stitch against the welder that rescans after every weld ------------------------------------------

namespace {

// Slow but simple model for the tool's merge and stitch. For each marked vertex it looks up the
// closest vertex with the candidate mark and welds the pair if it lies within the threshold.
// Candidate mark 1 joins new vertices to each other, 0 joins them to old ones.
void restartScanWeld(ZpMesh* m, int candidateMark, float threshold)
{
    for (bool again = true; again;) {
        again = false;
        for (int i = 0; i < int(m->vertices.size()); ++i) {
            if (m->vertices[size_t(i)].mark == 0)
                continue;
            const int j = m->findClosestMarkVertex(i, candidateMark);
            if (j >= 0 && distance(m->vertices[size_t(i)].position, m->vertices[size_t(j)].position) <= threshold) {
                m->weldVertices(j, i, true);
                // Starts again from the first vertex after each weld, because a weld changes the
                // vertex list and the indices and closest pairs found before it may no longer
                // hold. The loop ends after a full pass without a weld.
                again = true;
                break;
            }
        }
    }
    // Faces are refreshed once at the end, since the search itself uses only vertices and marks.
    m->updateFaces(false);
}

// Vertices by position and edges as sorted position pairs, so that two meshes compare whatever their order.
std::pair<std::vector<std::vector<float>>, std::vector<std::vector<float>>> shape(const ZpMesh* m)
{
    std::vector<std::vector<float>> vs, es;
    for (const ZpMeshVertex& v : m->vertices)
        vs.push_back({v.position.x, v.position.y, v.position.z});
    for (const ZpMeshEdge& e : m->edges) {
        // Puts the smaller end first, so an edge reads the same whichever way round its two
        // vertices are stored.
        std::vector<float> a = vs[size_t(e.v1)], b = vs[size_t(e.v2)];
        if (b < a)
            std::swap(a, b);
        a.insert(a.end(), b.begin(), b.end());
        es.push_back(a);
    }
    // The vertices may be sorted only now. The edges above look them up by index, so sorting
    // earlier would pair the wrong positions.
    std::sort(vs.begin(), vs.end());
    std::sort(es.begin(), es.end());
    return {vs, es};
}

} // namespace

TEST_F(DrawTest, MergeAndStitchMatchTheRestartScanWelder)
{
    // An old 6 x 6 grid of quads, and new rows over it: duplicated rows, rows near old vertices, a row between.
    ZpMesh* oracle = addMesh(reference);
    // Both meshes are built by the same steps, so any difference at the end comes from the
    // welding.
    for (ZpMesh* m : {mesh, oracle}) {
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 7; ++x)
                m->addVertex(Vec3(-0.3f + 0.1f * x, -0.3f + 0.1f * y, 0), Vec3(0, 0, 1), false);
        // The second call swaps the roles of x and y, so one pair of loops makes both directions:
        // 42 edges along the rows and 42 along the columns.
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 6; ++x) {
                m->addEdge(y * 7 + x, y * 7 + x + 1, true, false);
                m->addEdge(x * 7 + y, (x + 1) * 7 + y, true, false);
            }
        m->updateFaces(false);
        const int before = int(m->vertices.size());
        // Two copies of three rows with 7 vertices each add 42 vertices. The second copy is
        // shifted by 0.001 and 0.0005, well within the weld distance of 0.005. The row at -0.298
        // is 0.002 from the grid's first row, while 0.05 and 0.15 lie halfway between grid rows,
        // too far to weld.
        for (int copy = 0; copy < 2; ++copy)
            for (float y : {-0.298f, 0.05f, 0.15f}) {
                const int b = int(m->vertices.size());
                for (int x = 0; x < 7; ++x)
                    m->addVertex(Vec3(-0.3f + 0.1f * x + 0.001f * copy, y + 0.0005f * copy, 0), Vec3(0, 0, 1), false);
                for (int x = 1; x < 7; ++x)
                    m->addEdge(b + x, b + x - 1, true, false);
            }
        m->updateFaces(false);
        // Marks the added rows with 1 and the old grid with 0, which is how both welders tell new
        // vertices from existing ones.
        for (size_t i = 0; i < m->vertices.size(); ++i)
            m->vertices[i].mark = int(i) >= before ? 1 : 0;
    }
    // The two stages are called without process(), so the state they work from is set by hand: the
    // mesh, the weld distance and the vertex counts before and after the new rows, 49 and 91.
    tool->mesh = mesh;
    tool->mergeThreshold = 0.005f;
    tool->verticesBefore = 49;
    tool->verticesAfter = int(mesh->vertices.size());
    tool->mergeResults();
    tool->stitchResults();
    // The same order as the tool's stages: first new vertices among themselves, then new against
    // old.
    restartScanWeld(oracle, 1, 0.005f);
    restartScanWeld(oracle, 0, 0.005f);
    EXPECT_EQ(mesh->vertices.size(), oracle->vertices.size());
    EXPECT_EQ(mesh->faces.size(), oracle->faces.size());
    // Positions are compared exactly, so the tool must keep the same vertex of each welded pair as
    // the model does, not merely one nearby.
    EXPECT_EQ(shape(mesh), shape(oracle));
    EXPECT_TRUE(mesh->checkInvariants().isEmpty()) << mesh->checkInvariants().toStdString();
    // The duplicated rows merged (21 gone) and the row on the grid's first row stitched (7 old ones gone).
    EXPECT_EQ(mesh->vertices.size(), size_t(49 + 42 - 21 - 7));
}

TEST_F(DrawTest, WithSymmetryAStrokeIsMirroredAndTheCopyTypedLikeIt)
{
    // SetUp switches symmetry off, so this test puts the planes in their default state and turns
    // it on before drawing.
    scene->resetSymmetryPlanes();
    scene->symmetry = true;
    tool->onBool(QStringLiteral("draw_loft"), true);
    drag(screenOf(Vec3(0.1f, 0.1f, 0)), screenOf(Vec3(0.3f, 0.1f, 0)), Qt::LeftButton, 30);
    // The stroke comes first in the sketch and its mirrored copy second. The checks below rely on
    // that order.
    ASSERT_EQ(sketch()->lines.size(), 2);
    const ZpSketchLine* drawn = sketch()->lines[0];
    const ZpSketchLine* copy = sketch()->lines[1];
    // The cast is needed because getLineType takes a line it may write to: it stores the default
    // type on a line that has none.
    EXPECT_EQ(ZpDraw::getLineType(const_cast<ZpSketchLine*>(drawn)), ZpDrawLoft);
    EXPECT_EQ(ZpDraw::getLineType(const_cast<ZpSketchLine*>(copy)), ZpDrawLoft);
    ASSERT_EQ(copy->points.size(), drawn->points.size());
    // Checks that the copy keeps the point order as well as the shape, since its first point must
    // be the mirror image of the stroke's first point.
    EXPECT_LT(distance(copy->points[0].position, scene->getSymmetryPosition(drawn->points[0].position, false)), 1e-5f);
    // The stroke and its copy share one step, so a single undo covers both.
    EXPECT_EQ(newSteps(), QStringList{QStringLiteral("Edit Draw Line")});
}
