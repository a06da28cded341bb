// Sketch polygons: the cycle search over welded line ends (squares, diagonals, two-sided and too-long
// cycles), orientation against the surface normal, reversed sides, validity by the division total,
// updating and deleting; then undo snapshots, copies and the log dump.
#include "ZpSketchFakeScene.h"

#include "app/ZpInterface.h"
#include "framework/ZpPreferences.h"
#include "sketch/ZpSketch.h"
#include "sketch/ZpSketchLine.h"
#include "support/ZpTestDataFolder.h"
#include "ui/ZpLogWidget.h"

#include <QMainWindow>
#include <QProgressBar>

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A straight line from a to b of `count` points with normals (0, 0, 1), cut into `divisions`.
ZpSketchLine* edge(ZpSketch& sketch, const Vec3& a, const Vec3& b, int divisions = 4, int count = 5)
{
    ZpSketchLine* line = sketch.addLine(false, false);
    for (int i = 0; i < count; ++i)
        line->addPoint(a + (b - a) * (float(i) / float(count - 1)), Vec3(0, 0, 1), true);
    line->setNumDivisions(divisions);
    return line;
}

// A line through the points, normals (0, 0, 1).
ZpSketchLine* path(ZpSketch& sketch, const std::vector<Vec3>& points, int divisions = 4)
{
    ZpSketchLine* line = sketch.addLine(false, false);
    for (const Vec3& p : points)
        line->addPoint(p, Vec3(0, 0, 1), true);
    line->setNumDivisions(divisions);
    return line;
}

const Vec3 A(0, 0, 0), B(1, 0, 0), C(1, 1, 0), D(0, 1, 0);

class SketchPolygonsTest : public ::testing::Test
{
protected:
    SketchPolygonsTest() { sketch.scene = &scene; }
    ZpSketchFakeScene scene;
    ZpSketch sketch;
};

} // namespace

TEST_F(SketchPolygonsTest, CyclesBecomePolygons)
{
    struct Case {
        const char* name;
        std::vector<std::pair<Vec3, Vec3>> edges;
        std::vector<int> sides; // side count of every polygon, in list order
    };
    std::vector<std::pair<Vec3, Vec3>> heptagon;
    for (int i = 0; i < 7; ++i) {
        const float a0 = 2.f * 3.14159265f * float(i) / 7.f, a1 = 2.f * 3.14159265f * float(i + 1) / 7.f;
        heptagon.push_back({Vec3(std::cos(a0), std::sin(a0), 0), Vec3(std::cos(a1), std::sin(a1), 0)});
    }
    const Case cases[] = {
        {"square", {{A, B}, {B, C}, {C, D}, {D, A}}, {4}},
        // Three shared vertices make the quad a duplicate of a triangle.
        {"square with a diagonal", {{A, B}, {B, C}, {C, D}, {D, A}, {A, C}}, {3, 3}},
        {"triangle and a square sharing a side", {{A, B}, {B, C}, {C, A}, {A, Vec3(0, -1, 0)},
                                                  {Vec3(0, -1, 0), Vec3(1, -1, 0)}, {Vec3(1, -1, 0), B}},
         {3, 4}},
        {"seven lines", heptagon, {}},
        {"open chain", {{A, B}, {B, C}, {C, D}}, {}},
    };
    for (const Case& c : cases) {
        sketch.clear();
        for (const auto& e : c.edges)
            edge(sketch, e.first, e.second);
        sketch.updateGeometry(nullptr);
        ASSERT_EQ(sketch.polygons.size(), int(c.sides.size())) << c.name;
        for (size_t i = 0; i < c.sides.size(); ++i) {
            const ZpSketchPolygon& p = sketch.polygons[int(i)];
            EXPECT_EQ(p.vertices.size(), c.sides[i]) << c.name;
            EXPECT_EQ(p.sidePoints.size(), c.sides[i]) << c.name;
            EXPECT_EQ(p.id, uint64_t(i + 1)) << c.name;
            for (uint64_t lineId : p.lines)
                EXPECT_TRUE(sketch.getLine(lineId)->polygons.contains(p.id)) << c.name;
            for (const QVector<Vec3>& side : p.sidePoints)
                EXPECT_EQ(side.size(), 5) << c.name;
        }
    }

    // Updating the graph again finds nothing new.
    sketch.clear();
    for (const auto& e : std::vector<std::pair<Vec3, Vec3>>{{A, B}, {B, C}, {C, D}, {D, A}})
        edge(sketch, e.first, e.second);
    sketch.updateGeometry(nullptr);
    sketch.updateGeometry(nullptr);
    EXPECT_EQ(sketch.polygons.size(), 1);
    EXPECT_EQ(sketch.nextPolygonId, 2u);
}

TEST_F(SketchPolygonsTest, TwoSidedPolygons)
{
    edge(sketch, A, B);
    path(sketch, {A, Vec3(0.5f, 0.5f, 0), B});
    sketch.updateGeometry(nullptr);
    ASSERT_EQ(sketch.polygons.size(), 1);
    EXPECT_EQ(sketch.polygons[0].vertices.size(), 2);
    EXPECT_EQ(sketch.polygons[0].lines, (QList<uint64_t>{1, 2}));

    // A third line between the same vertices adds nothing.
    path(sketch, {B, Vec3(0.5f, -0.5f, 0), A});
    sketch.updateGeometry(nullptr);
    EXPECT_EQ(sketch.polygons.size(), 1);
}

TEST_F(SketchPolygonsTest, OrientationAndReversedSides)
{
    // Welding order makes the search walk A, D, C, B: clockwise seen from the normal (0, 0, 1). The second
    // line runs from C back to D.
    ZpSketchLine* ad = edge(sketch, A, D);
    ZpSketchLine* cd = edge(sketch, C, D);
    ZpSketchLine* cb = edge(sketch, C, B);
    ZpSketchLine* ba = edge(sketch, B, A);
    sketch.updateGeometry(nullptr);
    ASSERT_EQ(sketch.polygons.size(), 1);
    const ZpSketchPolygon& p = sketch.polygons[0];
    const uint64_t vA = ad->startVertex, vD = ad->endVertex, vC = cd->startVertex, vB = cb->endVertex;
    EXPECT_EQ(p.foundVertices, (QList<uint64_t>{vA, vD, vC, vB}));
    EXPECT_EQ(p.foundLines, (QList<uint64_t>{ad->id, cd->id, cb->id, ba->id}));
    EXPECT_EQ(p.vertices, (QList<uint64_t>{vB, vC, vD, vA}));
    EXPECT_EQ(p.lines, (QList<uint64_t>{ba->id, cb->id, cd->id, ad->id}));
    EXPECT_EQ(p.sideReversed, (QVector<bool>{false, true, false, false}));
    EXPECT_EQ(p.sideIndices[1], (QVector<int>{4, 3, 2, 1, 0}));
    // After the flip the sides run counter-clockwise: the first one from A to B.
    ASSERT_EQ(p.sidePoints.size(), 4);
    EXPECT_EQ(p.sidePoints[0].first(), A);
    EXPECT_EQ(p.sidePoints[0].last(), B);
    EXPECT_EQ(p.sidePoints[1].first(), B);
    EXPECT_NEAR(p.center.x, 0.5f, 1e-6f);
    EXPECT_NEAR(p.center.y, 0.5f, 1e-6f);
    EXPECT_EQ(p.normal, Vec3(0, 0, 1));
}

TEST_F(SketchPolygonsTest, ValidityFollowsTheDivisionTotal)
{
    struct Case { std::vector<int> divisions; bool valid; };
    const Case cases[] = {{{3, 4, 4}, false}, {{1, 1, 1}, false}, {{2, 2, 2}, true}, {{4, 4, 4}, true}};
    for (const Case& c : cases) {
        sketch.clear();
        edge(sketch, A, B, c.divisions[0]);
        edge(sketch, B, C, c.divisions[1]);
        edge(sketch, C, A, c.divisions[2]);
        sketch.updateGeometry(nullptr);
        ASSERT_EQ(sketch.polygons.size(), 1);
        const uint64_t id = sketch.polygons[0].id;
        EXPECT_EQ(sketch.isPolygonValid(id), c.valid);
        sketch.deleteInvalidPolygons();
        EXPECT_EQ(sketch.isPolygon(id), c.valid);
        EXPECT_EQ(sketch.lines[0]->polygons.isEmpty(), !c.valid);
    }

    // A failed patching makes any polygon invalid.
    sketch.polygons[0].patchValid = false;
    EXPECT_FALSE(sketch.isPolygonValid(sketch.polygons[0].id));
    EXPECT_FALSE(sketch.isPolygonValid(uint64_t(999)));

    QVector<ZpSketchPatchSide> sides(2);
    EXPECT_TRUE(ZpSketch::isPolygonValid(QVector<ZpSketchPatchSide>()));
    sides[0].points = {A, B, C};
    sides[1].points = {C, D};
    EXPECT_FALSE(ZpSketch::isPolygonValid(sides));
    sides[1].points.append(A);
    EXPECT_TRUE(ZpSketch::isPolygonValid(sides));
    // The longest single segment among sides of three or more points.
    sides[0].points = {A, B, Vec3(3, 0, 0)};
    sides[1].points = {A, Vec3(9, 0, 0)};
    EXPECT_EQ(ZpSketch::getLongestSide(sides), 0);
    sides[1].points.append(Vec3(9, 0.5f, 0));
    EXPECT_EQ(ZpSketch::getLongestSide(sides), 1);
}

TEST_F(SketchPolygonsTest, LookupsUpdatesAndDeletion)
{
    ZpSketchLine* ab = edge(sketch, A, B);
    edge(sketch, B, C);
    ZpSketchLine* ca = edge(sketch, C, A);
    ZpSketchLine* cd = edge(sketch, C, D);
    edge(sketch, D, A);
    sketch.updateGeometry(nullptr);
    ASSERT_EQ(sketch.polygons.size(), 2);
    const uint64_t first = sketch.polygons[0].id, second = sketch.polygons[1].id;
    EXPECT_EQ(sketch.getPolygonIndex(second), 1);
    EXPECT_EQ(sketch.getPolygonIndex(77), -1);
    EXPECT_EQ(sketch.getSelectedPolygonId(), 0u);
    sketch.polygons[1].selected = true;
    EXPECT_EQ(sketch.getSelectedPolygonId(), second);
    EXPECT_TRUE(ZpSketch::isVertexInPolygon(cd->startVertex, sketch.getPolygon(second)));
    EXPECT_FALSE(ZpSketch::isVertexInPolygon(cd->endVertex, sketch.getPolygon(first)));
    // An unknown id gives an empty record.
    EXPECT_EQ(sketch.getPolygon(77).id, 0u);
    EXPECT_TRUE(sketch.getPolygon(77).vertices.isEmpty());

    // Updating rebuilds the sides from the lines' new divisions and keeps the flags.
    ab->setNumDivisions(2);
    sketch.polygons[0].enabled = false;
    sketch.updateLinePolygonData(ab);
    const ZpSketchPolygon& updated = sketch.getPolygon(first);
    EXPECT_FALSE(updated.enabled);
    int sizes = 0;
    for (const QVector<Vec3>& side : updated.sidePoints)
        sizes += side.size();
    EXPECT_EQ(sizes, 3 + 5 + 5);

    // The diagonal goes: both triangles go with it, and its id leaves its vertices.
    const uint64_t a = ca->endVertex, c = ca->startVertex, caId = ca->id;
    EXPECT_TRUE(sketch.deleteLine(ca));
    EXPECT_TRUE(sketch.polygons.isEmpty());
    for (const ZpSketchLine* line : sketch.lines)
        EXPECT_TRUE(line->polygons.isEmpty());
    EXPECT_FALSE(sketch.getVertex(a)->lines.contains(caId));
    EXPECT_FALSE(sketch.getVertex(c)->lines.contains(caId));
    EXPECT_FALSE(sketch.deletePolygon(first));

    // Rebuilding now finds the square.
    sketch.updateGeometry(nullptr);
    ASSERT_EQ(sketch.polygons.size(), 1);
    EXPECT_EQ(sketch.polygons[0].vertices.size(), 4);
    EXPECT_EQ(sketch.polygons[0].id, 3u);

    EXPECT_EQ(sketch.addPolygon({a, 0, c}, {1, 2, 3}), 0u);
    EXPECT_EQ(sketch.addPolygon({a, c}, {0, 2}), 0u);
    EXPECT_EQ(sketch.polygons.size(), 1);

    EXPECT_TRUE(sketch.deletePolygons());
    EXPECT_FALSE(sketch.deletePolygons());
    EXPECT_TRUE(sketch.lines[0]->polygons.isEmpty());
}

TEST_F(SketchPolygonsTest, SnapshotsAndCopies)
{
    for (const auto& e : std::vector<std::pair<Vec3, Vec3>>{{A, B}, {B, C}, {C, D}, {D, A}})
        edge(sketch, e.first, e.second);
    sketch.lines[2]->setInt("type", 3);
    sketch.updateGeometry(nullptr);
    sketch.selectLine(-1, sketch.lines[1]);
    sketch.createUndoSnapshot();
    EXPECT_EQ(sketch.snapshotLines.size(), 4);
    EXPECT_EQ(sketch.snapshotSelectedIndex, 1);
    EXPECT_EQ(sketch.snapshotLines[0]->sketch, nullptr);
    EXPECT_FALSE(sketch.snapshotLines[1]->selected);

    // The edit: a side goes and a diagonal comes, which closes a triangle.
    sketch.deleteLine(sketch.lines[3]);
    const uint64_t editedId = edge(sketch, A, C)->id;
    sketch.updateGeometry(nullptr);
    ASSERT_EQ(sketch.polygons.size(), 1);
    EXPECT_EQ(sketch.polygons[0].vertices.size(), 3);

    ZpSketch before;
    sketch.copySnapshotTo(&before);
    ASSERT_EQ(before.lines.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(before.lines[i]->id, uint64_t(i + 1));
        EXPECT_EQ(before.lines[i]->sketch, &before);
        EXPECT_EQ(before.lines[i]->points.size(), 5);
        EXPECT_EQ(before.lines[i]->patcherData.divisionPoints.size(), 5);
        EXPECT_EQ(before.lines[i]->polygons, QList<uint64_t>{1});
    }
    EXPECT_EQ(before.lines[2]->getInt("type"), 3);
    EXPECT_EQ(before.vertices.size(), 4);
    ASSERT_EQ(before.polygons.size(), 1);
    EXPECT_EQ(before.polygons[0].vertices.size(), 4);
    EXPECT_EQ(before.selectedLine, before.lines[1]);
    EXPECT_FALSE(before.lines[1]->selected);
    // The next line gets the id the edit's first new line got.
    EXPECT_EQ(before.addLine(false, false)->id, editedId);
    EXPECT_EQ(sketch.snapshotLines.size(), 4); // the snapshot stays with its sketch

    // copyTo onto a sketch that has lines and a snapshot of its own.
    ZpSketch target;
    edge(target, Vec3(5, 5, 5), Vec3(6, 6, 6));
    target.createUndoSnapshot();
    sketch.copyTo(&target);
    EXPECT_TRUE(target.snapshotLines.isEmpty());
    ASSERT_EQ(target.lines.size(), 4);
    EXPECT_EQ(target.lines[3]->id, editedId);
    EXPECT_EQ(target.polygons.size(), 1);
    EXPECT_EQ(target.nextLineId, sketch.nextLineId);
    EXPECT_EQ(target.nextPolygonId, sketch.nextPolygonId);
    EXPECT_EQ(target.selectedLine, target.lines[1]);
    EXPECT_FALSE(target.selectedLine->selected);
    EXPECT_EQ(target.scene, nullptr); // the target keeps its own scene

    // Copying onto itself changes nothing; restoring the snapshot into itself works.
    sketch.copyTo(&sketch);
    EXPECT_EQ(sketch.lines.size(), 4);
    EXPECT_EQ(sketch.lines[3]->id, editedId);
    sketch.copySnapshotTo(&sketch);
    ASSERT_EQ(sketch.lines.size(), 4);
    EXPECT_EQ(sketch.lines[3]->id, 4u);
    ASSERT_EQ(sketch.polygons.size(), 1);
    EXPECT_EQ(sketch.polygons[0].vertices.size(), 4);
    EXPECT_TRUE(sketch.snapshotLines.isEmpty());

    // clear keeps the snapshot and restarts the ids.
    sketch.createUndoSnapshot();
    sketch.clear();
    EXPECT_EQ(sketch.snapshotLines.size(), 4);
    EXPECT_TRUE(sketch.vertices.isEmpty());
    EXPECT_TRUE(sketch.polygons.isEmpty());
    EXPECT_EQ(sketch.addLine(false, false)->id, 1u);
    sketch.clearUndoSnapshot();
    EXPECT_TRUE(sketch.snapshotLines.isEmpty());
    EXPECT_EQ(sketch.snapshotSelectedIndex, -1);
    EXPECT_EQ(sketch.snapshotNextLineId, 1u);

    // An empty snapshot restores an empty sketch with counters at 1.
    ZpSketch restored;
    edge(restored, A, B);
    sketch.copySnapshotTo(&restored);
    EXPECT_TRUE(restored.lines.isEmpty());
    EXPECT_EQ(restored.nextLineId, 1u);
}

namespace {

class SketchPolygonLogTest : public ::testing::Test
{
protected:
    SketchPolygonLogTest()
    {
        bar = new QProgressBar(&window);
        prefs = new ZpPreferences(nullptr, &window);
        ui = new ZpInterface(&window, new ZpLogWidget(&window), bar, prefs);
        prefs->interface = ui;
        start = folder.read("zephran_log.txt").size();
    }
    ~SketchPolygonLogTest() override { delete ui; }

    QString newText() const { return QString::fromUtf8(folder.read("zephran_log.txt").mid(start)); }
    QStringList newLines() const
    {
        QStringList lines;
        for (const QString& line : newText().split('\n'))
            if (!line.trimmed().isEmpty())
                lines << line.trimmed();
        return lines;
    }

    ZpTestDataFolder folder{{"ui"}};
    QMainWindow window;
    QProgressBar* bar = nullptr;
    ZpPreferences* prefs = nullptr;
    ZpInterface* ui = nullptr;
    int start = 0;
};

} // namespace

TEST_F(SketchPolygonLogTest, UpdatingAnUnknownPolygonWarns)
{
    ZpSketch sketch(ui, nullptr);
    edge(sketch, A, B);
    edge(sketch, B, C);
    edge(sketch, C, A);
    sketch.updateGeometry(nullptr);
    const uint64_t id = sketch.polygons[0].id;
    sketch.deletePolygon(id);
    sketch.updatePolygon(id);
    EXPECT_EQ(newLines(), QStringList{"Warning: Invalid polygon id, can't update it"});
    EXPECT_TRUE(sketch.polygons.isEmpty());
}

TEST_F(SketchPolygonLogTest, TracesAndTheDump)
{
    ZpSketch sketch(ui, nullptr);
    sketch.debugSketch();
    EXPECT_EQ(newLines(), (QStringList{"Vertices lines", "Lines", "Polygons"}));

    start = folder.read("zephran_log.txt").size();
    edge(sketch, A, B);
    edge(sketch, B, C);
    edge(sketch, C, A);
    sketch.polygonTrace = true;
    sketch.quiet = false;
    sketch.updateGeometry(nullptr);
    sketch.quiet = true;
    const QStringList traced = newLines();
    EXPECT_TRUE(traced.contains("polyIterate 1 2 3")) << traced.join('|').toStdString();
    EXPECT_TRUE(traced.contains("Generated 1 new polygons, out of 1")) << traced.join('|').toStdString();

    start = folder.read("zephran_log.txt").size();
    sketch.polygonTrace = false;
    sketch.debugSketch();
    const QStringList dump = newLines();
    EXPECT_TRUE(dump.contains("vertex 1 lines 1 3")) << dump.join('|').toStdString();
    EXPECT_TRUE(dump.contains("line 2 vertices 2 3")) << dump.join('|').toStdString();
    EXPECT_TRUE(dump.contains("line 2 polygons 1")) << dump.join('|').toStdString();
    EXPECT_TRUE(dump.contains("polygon 1 vertices 1 2 3")) << dump.join('|').toStdString();
    EXPECT_TRUE(dump.contains("polygon 1 edges 1 2 3")) << dump.join('|').toStdString();
}

TEST(SketchPolygonSearch, QuietSearchFindsWhatTheTracedOneFinds)
{
    // A 4 x 4 grid with a diagonal in every other cell and a doubled edge: triangles, quads, two-sided
    // polygons and many longer cycles that the duplicate test rejects. The quiet search skips walks that
    // cannot return in time; the traced one walks them all (its trace goes nowhere without an interface).
    auto build = [](ZpSketch& sketch) {
        for (int j = 0; j <= 4; ++j)
            for (int i = 0; i < 4; ++i) {
                edge(sketch, Vec3(float(i), float(j), 0), Vec3(float(i + 1), float(j), 0));
                edge(sketch, Vec3(float(j), float(i), 0), Vec3(float(j), float(i + 1), 0));
            }
        for (int j = 0; j < 4; ++j)
            for (int i = (j % 2); i < 4; i += 2)
                edge(sketch, Vec3(float(i), float(j), 0), Vec3(float(i + 1), float(j + 1), 0));
        path(sketch, {Vec3(0, 0, 0), Vec3(0.5f, -0.3f, 0), Vec3(1, 0, 0)});
        sketch.updateGeometry(nullptr);
    };
    ZpSketch quiet, traced;
    traced.quiet = false;
    build(quiet);
    build(traced);
    ASSERT_GT(quiet.polygons.size(), 16);
    ASSERT_EQ(quiet.polygons.size(), traced.polygons.size());
    for (int i = 0; i < quiet.polygons.size(); ++i) {
        EXPECT_EQ(quiet.polygons[i].foundVertices, traced.polygons[i].foundVertices) << i;
        EXPECT_EQ(quiet.polygons[i].foundLines, traced.polygons[i].foundLines) << i;
    }
}
